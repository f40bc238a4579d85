// Strict UTF-8 (the one check of the project).  The runtime's text is single-byte; UTF-8
// matters only where text leaves for the desktop (Desktop Entry files, addresses, file names
// that must survive a round trip), and there a byte string either is well-formed UTF-8 or is
// refused: no surrogates (U+D800 to U+DFFF), no overlong forms, nothing above U+10FFFF, no
// cut sequence.  Pure functions: any thread.
//
// Decisions: docs/framework.md, section "The runtime's files, code pages, numbers and dates".
#pragma once

#include <cstddef>
#include <string_view>

namespace Utf8 {

// The code point of the sequence at s[i], advancing i past it; -1 for a byte that starts no
// well-formed sequence (i then points behind that byte, so a scan goes on).
// REQUIRES: i < s.size().
long NextCodePoint(std::string_view s, std::size_t& i);

// Whether all of s is well-formed UTF-8.
bool IsValid(std::string_view s);

// The longest head of s within limit bytes that cuts no character of it in two (a name cut
// short to fit a limit stays as readable as it was).
std::string_view HeadWithin(std::string_view s, std::size_t limit);

}  // namespace Utf8
