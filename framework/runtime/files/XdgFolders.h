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

// The absolute members of the ":"-separated list in Variable, in order; DefaultList's when
// the variable holds none.
// REQUIRES: Variable and DefaultList are not null.
std::vector<std::string> SearchList(const char* Variable, const char* DefaultList);
// $XDG_DATA_DIRS ("/usr/local/share:/usr/share") and $XDG_CONFIG_DIRS ("/etc/xdg").
std::vector<std::string> DataDirs();
std::vector<std::string> ConfigDirs();

}  // namespace XdgFolders
