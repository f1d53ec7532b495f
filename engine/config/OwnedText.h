// OwnedText: the text field of the configuration classes. Unset until its setter is first
// called; get() hands out the held text as a C string, or nullptr while unset, which is how
// callers tell "not given in the INI" from "given as empty". set() keeps its own copy, so the
// caller's buffer may go away right after the call; set(nullptr) returns the field to unset.
#pragma once

#include <string>
#include <string_view>

class OwnedText {
public:
    const char* get() const { return set_ ? text_.c_str() : nullptr; }
    void set(const char* text)
    {
        set_ = text != nullptr;
        text_ = set_ ? text : "";
    }
    void set(std::string_view text)
    {
        set_ = true;
        text_ = text;
    }
    bool isSet() const { return set_; }

private:
    // A string and a flag rather than std::optional<std::string>: the compiler's
    // uninitialised-use analysis misreads copies of the latter.
    std::string text_;
    bool set_ = false;
};
