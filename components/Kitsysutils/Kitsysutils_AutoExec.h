// Kitsysutils' automatic start of a program at log-in.  On Linux an entry is an XDG autostart
// file (a Desktop Entry named after the program): the user's kinds in
// $XDG_CONFIG_HOME/autostart, the machine's in the first $XDG_CONFIG_DIRS folder's autostart
// (refused without the right to write there).  A run-once entry removes its own file when it
// runs; the service kinds have no Linux counterpart and answer false.  User-interface thread.
//
// Decisions: docs/linux-platform.md, section "Automatic start".
#pragma once

#include <string>
#include <vector>

#include "framework/runtime/files/Registry.h"

namespace Kitsysutils {

enum TkitAutoExecKind { aekMachineRun, aekMachineRunOnce, aekUserRun, aekUserRunOnce, aekServiceRun, aekServiceRunOnce };

// The root key and key path of a kind on the platform the library was written for
// ("Software\Microsoft\Windows\CurrentVersion\Run" below HKEY_CURRENT_USER and the others).
void kitGetAutoExecKey(TkitAutoExecKind Kind, Registry::HKEY& RootKey, std::string& Key);
// The autostart folder of a kind; empty for the service kinds, and for the user's kinds when
// neither $XDG_CONFIG_HOME nor $HOME names a folder.
std::string kitAutoExecFolder(TkitAutoExecKind Kind);
// The entry file of a program for a kind: its file name (folder removed, characters other than
// letters, digits, "-", "_" and "." made "_"), "-" and 16 hex digits of a digest of the whole
// path as given (so two programs never share an entry), "-run-once" for the run-once kinds,
// ".desktop"; empty when the kind has no folder.
std::string kitAutoExecEntryFile(TkitAutoExecKind Kind, const std::string& FileName);
// Writes the kind's entry for FileName (a full program path, UTF-8); false for the service
// kinds, for a name that is not UTF-8, when the kind has no folder, when the entry cannot be
// written, and (errno EEXIST) when the entry's file starts another program.  Never throws.
bool kitRegisterAutoExec(TkitAutoExecKind Kind, const std::string& FileName);
// Removes the kind's entry for FileName (and one that an earlier version named "<name>.desktop",
// when it starts this program): true when it is gone or was never there, false for the service
// kinds, when the kind's folder does not exist, or when the file cannot be removed.
bool kitUnregisterAutoExec(TkitAutoExecKind Kind, const std::string& FileName);
// An Exec value for a command line, quoted and escaped by the Desktop Entry rules.
std::string kitDesktopExec(const std::vector<std::string>& Arguments);

}  // namespace Kitsysutils
