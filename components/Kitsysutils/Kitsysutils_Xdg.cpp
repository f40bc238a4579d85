#include "components/Kitsysutils/Kitsysutils_Xdg.h"

#include <cstdlib>
#include <initializer_list>

namespace Kitsysutils {

namespace {

constexpr const char* kHomeVariable = "HOME";
constexpr char kListSeparator = ':';

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string kitXdgBaseFolder(const char* Variable, const char* HomeFallback)
{
    const std::string value = Env(Variable);
    if (!value.empty() && value.front() == '/')
        return value;
    const std::string home = Env(kHomeVariable);
    return home.empty() ? std::string() : home + "/" + HomeFallback;
}

std::string kitXdgFirstFolder(const char* Variable, const char* DefaultList)
{
    for (const std::string& list : {Env(Variable), std::string(DefaultList)}) {
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(kListSeparator, start);
            if (end == std::string::npos)
                end = list.size();
            const std::string dir = list.substr(start, end - start);
            if (!dir.empty() && dir.front() == '/')
                return dir;
            start = end + 1;
        }
    }
    return {};
}

std::string kitDesktopEntryString(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (char c : Text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace Kitsysutils
