// Kitsysutils' freedesktop helper shared by the units that write desktop files (autostart
// entries, shortcuts, file associations): a Desktop Entry string value.  The XDG base folders
// come from the runtime's one helper (framework/runtime/files/XdgFolders.h).  Plain text routine;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace Kitsysutils {

// Text as a Desktop Entry string value: backslash, line feed, tab and carriage return escaped
// ("\\", "\n", "\t", "\r"), so that the value stays on its line and reads back the same.
std::string kitDesktopEntryString(std::string_view Text);

}  // namespace Kitsysutils
