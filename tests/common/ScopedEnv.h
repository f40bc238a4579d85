// An environment variable set (or, with nullopt, unset) for the life of an object and put back
// as it was afterwards: tests point HOME and the XDG_* folders into their own scratch folders
// with it, so that nothing a test writes lands in the user's own folders.
#pragma once

#include <cstdlib>
#include <filesystem>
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

// A user's home of a test's own (scratch/home) with its Documents folder, named by the default
// (XDG_DOCUMENTS_DIR unset, no user-dirs.dirs), for the life of the object.
class ScopedHomeWithDocuments {
public:
    explicit ScopedHomeWithDocuments(const std::filesystem::path& scratch)
        : home_((scratch / "home").string()), documents_((scratch / "home/Documents").string()),
          homeSet_("HOME", home_), config_("XDG_CONFIG_HOME", (scratch / "no-config").string()),
          named_("XDG_DOCUMENTS_DIR", std::nullopt)
    {
        std::filesystem::create_directories(documents_);
    }
    const std::string& Home() const { return home_; }
    const std::string& Documents() const { return documents_; }

private:
    std::string home_, documents_;
    ScopedEnv homeSet_, config_, named_;
};

}  // namespace TestEnv
