// A file name inside a message box's text, kept as the file system spells it (any letters, not
// only the program's code page), between two marks: the window system's box shows the name
// as it is; a box without a window (the headless one, a test's script) gets the text without
// the marks.  Plain functions; any thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <string>

namespace RuntimeHooks {

inline constexpr char kFileNameStart = '\x1c', kFileNameEnd = '\x1d';
// path between the marks.
std::string FileNameInText(const std::string& path);
// text without the marks (the names kept).
std::string WithoutFileNameMarks(const std::string& text);

}  // namespace RuntimeHooks
