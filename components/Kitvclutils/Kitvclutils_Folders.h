// Kitvclutils' folder routines: removing a folder with everything in it, emptying a folder,
// and the paths of the desktop's special folders.  The special folders are the user's XDG
// folders ($XDG_CONFIG_HOME/user-dirs.dirs, read by the rules of xdg-user-dir), the XDG base
// folders and the system folders of Kitsysutils, looked up by the shell's folder numbers
// (CSIDL_*).  User-interface thread.
//
// Decisions: docs/files-and-shell.md, section "Folders, shortcuts, addresses and mail".
#pragma once

#include <string>

namespace Kitvclutils {

// Folder numbers of the shell that have a home here (the others answer "").
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_FAVORITES = 0x0006;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_SENDTO = 0x0009;
constexpr int CSIDL_STARTMENU = 0x000B;
constexpr int CSIDL_MYMUSIC = 0x000D;
constexpr int CSIDL_MYVIDEO = 0x000E;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_STARTUP = 0x0018;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_INTERNET_CACHE = 0x0020;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;

// Deletes the folder Dir (a trailing separator is ignored) and everything in it at once: no
// confirmation, no progress, no waste basket.  Links inside are removed, never followed.
// true when no such folder is left (also when there was none); false, with errno saying why,
// when something could not be removed (what could be is gone) or Dir names the root folder.
[[nodiscard]] bool kitRemoveDir(const std::string& Dir);
// Empties the folder Dir as kitRemoveDir would remove what it holds, keeping the folder itself
// (its mode, owner and group); makes it where there is none (its parent must exist).  Dir is
// reached by the file model's path rule: a link on the way or at its name is followed only
// where the rule trusts it, else refused (errno EACCES).  true when Dir is an empty folder
// afterwards; false with errno set, also for the root folder.
[[nodiscard]] bool kitClearDir(const std::string& Dir);

// The path (without trailing separator) of the special folder Folder (a CSIDL_* number), or
// "" when the desktop has no such folder (favourites, send-to and others) or no home folder
// is known.  The folder need not exist.
std::string kitGetSpecialFolderLocation(int Folder);
// "": the desktop keeps no folder of favourite addresses.
std::string kitGetFavoritesDir();
// "": the desktop has no send-to folder.
std::string kitGetSendToDir();

}  // namespace Kitvclutils
