// The freedesktop base folders (XDG Base Directory rules), the one place that reads their
// variables.  A home variable ($XDG_CONFIG_HOME and the others) counts only when it holds an
// absolute path: unset, empty or relative values are ignored and the default under $HOME is
// used.  A search list ($XDG_DATA_DIRS, $XDG_CONFIG_DIRS) keeps its absolute members; when
// none is left, its default list applies.  Plain reads of the environment: any thread that
// does not change the environment.
#pragma once

#include <string>
#include <vector>

namespace XdgFolders {

// A base folder: the value of Variable when absolute, else $HOME/HomeRelative (HOME itself
// must be absolute); empty when neither gives a folder.
// REQUIRES: Variable and HomeRelative are not null; HomeRelative is relative.
std::string BaseFolder(const char* Variable, const char* HomeRelative);

// $XDG_CONFIG_HOME (~/.config), $XDG_DATA_HOME (~/.local/share), $XDG_CACHE_HOME (~/.cache),
// $XDG_STATE_HOME (~/.local/state); empty without an absolute value and without $HOME.
std::string ConfigHome();
std::string DataHome();
std::string CacheHome();
std::string StateHome();
// $XDG_RUNTIME_DIR when absolute; empty otherwise (the rules give it no default: the caller
// chooses its own, private, replacement).
std::string RuntimeDir();

// The user's home folder: $HOME when absolute, else the home folder the account has in the
// password database (a program started without HOME); empty when neither names one.
std::string Home();

// The user's folder of a kind ("DOCUMENTS", "DESKTOP", "MUSIC"...) by the rules of
// xdg-user-dir: the last XDG_<kind>_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs, its value
// read as the shell reads it (quotes, backslashes, $HOME as Home(), a trailing comment), else the variable XDG_<kind>_DIR when
// absolute; empty when neither names one (the caller then takes its own default).  Read and
// returned as bytes: any name the file system holds.
std::string UserFolder(const std::string& kind);

// Where the user keeps documents, as file dialogs and printouts start: the DOCUMENTS folder
// (UserFolder), else the home folder's "Documents", when it is a folder; else the home folder
// itself (a fresh account has no Documents folder); empty without a home.
std::string DocumentsFolder();

// The absolute members of the ":"-separated list in Variable, in order; DefaultList's when
// the variable holds none.
// REQUIRES: Variable and DefaultList are not null.
std::vector<std::string> SearchList(const char* Variable, const char* DefaultList);
// $XDG_DATA_DIRS ("/usr/local/share:/usr/share") and $XDG_CONFIG_DIRS ("/etc/xdg").
std::vector<std::string> DataDirs();
std::vector<std::string> ConfigDirs();

}  // namespace XdgFolders
