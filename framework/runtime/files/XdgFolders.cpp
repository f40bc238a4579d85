#include "framework/runtime/files/XdgFolders.h"

#include "framework/runtime/core/Preconditions.h"

#include <cstdlib>

namespace XdgFolders {

namespace {

constexpr const char* kHomeVariable = "HOME";
constexpr char kListSeparator = ':';

// A value the rules accept: set, not empty, and absolute.
std::string AbsoluteValue(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

std::vector<std::string> AbsoluteMembers(const std::string& list)
{
    std::vector<std::string> folders;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(kListSeparator, start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start && list[start] == '/')
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

}  // namespace

std::string BaseFolder(const char* Variable, const char* HomeRelative)
{
    FG_REQUIRE(Variable != nullptr && HomeRelative != nullptr && HomeRelative[0] != '/');
    if (std::string value = AbsoluteValue(Variable); !value.empty())
        return value;
    const std::string home = AbsoluteValue(kHomeVariable);
    if (home.empty())
        return {};
    return home.back() == '/' ? home + HomeRelative : home + "/" + HomeRelative;
}

std::string ConfigHome() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }
std::string DataHome() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }
std::string CacheHome() { return BaseFolder("XDG_CACHE_HOME", ".cache"); }
std::string StateHome() { return BaseFolder("XDG_STATE_HOME", ".local/state"); }
std::string RuntimeDir() { return AbsoluteValue("XDG_RUNTIME_DIR"); }

std::vector<std::string> SearchList(const char* Variable, const char* DefaultList)
{
    FG_REQUIRE(Variable != nullptr && DefaultList != nullptr);
    const char* value = std::getenv(Variable);
    std::vector<std::string> folders = AbsoluteMembers(value ? value : "");
    return folders.empty() ? AbsoluteMembers(DefaultList) : folders;
}

std::vector<std::string> DataDirs() { return SearchList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }
std::vector<std::string> ConfigDirs() { return SearchList("XDG_CONFIG_DIRS", "/etc/xdg"); }

}  // namespace XdgFolders
