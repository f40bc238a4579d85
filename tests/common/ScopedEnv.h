// An environment variable set (or, with nullopt, unset) for the life of an object and put back
// as it was afterwards: tests point HOME and the XDG_* folders into their own scratch folders
// with it, so that nothing a test writes lands in the user's own folders.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace TestEnv {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (saved_)
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace TestEnv
