// Kitsysutils' freedesktop helpers shared by the units that write desktop files (autostart
// entries, shortcuts, file associations) or look up the desktop's folders: the XDG base
// folders, the first folder of an XDG search list, and a Desktop Entry string value.  Plain
// routines over the environment and text; any thread that does not change the environment.
#pragma once

#include <string>
#include <string_view>

namespace Kitsysutils {

// An XDG base folder: the variable's value when it is an absolute path, else $HOME and
// HomeFallback ("$HOME/.config" for "XDG_CONFIG_HOME", ".config"); empty when neither
// names a folder (no absolute value and no $HOME).
std::string kitXdgBaseFolder(const char* Variable, const char* HomeFallback);
// The first absolute folder of the ":"-separated list in Variable ("XDG_CONFIG_DIRS"), else
// the first of DefaultList, the base-directory default ("/etc/xdg"); empty when neither
// holds one.
std::string kitXdgFirstFolder(const char* Variable, const char* DefaultList);
// Text as a Desktop Entry string value: backslash, line feed, tab and carriage return escaped
// ("\\", "\n", "\t", "\r"), so that the value stays on its line and reads back the same.
std::string kitDesktopEntryString(std::string_view Text);

}  // namespace Kitsysutils
