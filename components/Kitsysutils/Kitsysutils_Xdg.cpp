/*
 * Escapes in one pass over the input, so a backslash added for one character is never itself
 * escaped again.
 */
#include "components/Kitsysutils/Kitsysutils_Xdg.h"

namespace Kitsysutils {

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
