// OwnedText: the text field of the configuration classes. Unset until its setter is first
// called; get() hands out the held text as a C string, or nullptr while unset, which is how
// callers tell "not given in the INI" from "given as empty". set() keeps its own copy, so the
// caller's buffer may go away right after the call; set(nullptr) returns the field to unset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class OwnedText {
public:
    const char* get() const { return text_ ? text_->c_str() : nullptr; }
    void set(const char* text)
    {
        if (text == nullptr) {
            text_.reset();
        } else {
            text_.emplace(text);
        }
    }
    void set(std::string_view text) { text_.emplace(text); }
    bool isSet() const { return text_.has_value(); }

private:
    std::optional<std::string> text_;
};
