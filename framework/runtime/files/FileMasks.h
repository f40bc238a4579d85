// File name masks, the one matcher of the program: "*" stands for any run of characters (none
// too), "?" for exactly one; every other character, "[", "]" and "\" among them, stands for
// itself, so a name such as "photo[1].jpg" is a mask for itself alone.  A mask ending in ".*"
// also matches names without a dot ("*.*" matches every name, "READ.*" also "READ"), as the
// file searches of the platform the library comes from do.  Pure functions: any thread.
//
// Decisions: docs/framework.md, section "The runtime's files, code pages, numbers and dates".
#pragma once

#include <string_view>

namespace FileMasks {

struct TMaskRules {
    bool IgnoreCase = false;      // ASCII letters match either case
    bool DotsExplicit = false;    // a name's leading "." is matched only by a "." in the mask
};

// Whether s holds a wildcard ("*" or "?").
bool HasWildcards(std::string_view s);

// Whether name matches mask.  "?" takes one character: a whole UTF-8 sequence where the name
// holds one, else one byte.
bool MatchesMask(std::string_view name, std::string_view mask, TMaskRules rules = {});

}  // namespace FileMasks
