// One environment variable set, or removed, for as long as its owner lives, and then put
// back as it was: a test's QLXKV_PREFIX or QLXKV_SLEEP_SCALE does not leak into the next
// test of the same program.
#pragma once

#include <cstdlib>
#include <optional>
#include <utility>
#include <string>

namespace testsupport {

class ScopedEnv {
public:
    // Sets name to value; a null value removes the variable.
    ScopedEnv(std::string name, const char* value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
        if (value != nullptr)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name), value.c_str()) {}
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace testsupport
