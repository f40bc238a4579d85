#include "components/Kitsysutils/Kitsysutils_Xdg.h"

#include "framework/runtime/XdgFolders.h"

#include <vector>

namespace Kitsysutils {

std::string kitXdgBaseFolder(const char* Variable, const char* HomeFallback)
{
    return XdgFolders::BaseFolder(Variable, HomeFallback);
}

std::string kitXdgFirstFolder(const char* Variable, const char* DefaultList)
{
    const std::vector<std::string> folders = XdgFolders::SearchList(Variable, DefaultList);
    return folders.empty() ? std::string() : folders.front();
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
