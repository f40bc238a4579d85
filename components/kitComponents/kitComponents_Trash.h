// The freedesktop Trash, kept the way file managers and GLib keep it: an entry goes into
// "files/" of the home's Trash ($XDG_DATA_HOME/Trash) when it lies on the home's file system,
// else of its volume's ("$topdir/.Trash/<uid>" where the volume has a sticky ".Trash" folder,
// else "$topdir/.Trash-<uid>"), with "info/<name>.trashinfo" beside it saying where it came
// from (Path=, percent-encoded, so any byte a name may hold is carried) and when
// (DeletionDate=, local time).  File managers and GLib restore entries from the info file.
// A volume's Trash is used only when it is a real folder of this user's with mode 0700 whose
// "files/" and "info/" are real folders of this user's; else the entry stays where it is.
//
// Used by the file operation component.  Any thread (no shared state).
//
// Decisions: docs/files-and-shell.md, section "The file operation component".
#pragma once

#include <string>
#include <string_view>

namespace kitComponents {

// A path as the Path= key of an info file holds it: every byte except letters, digits, "-",
// ".", "_", "~" and "/" as "%XX" (capital hexadecimal digits), as GLib writes it.
std::string TrashInfoPath(std::string_view path);

// Moves the file, folder or link Path (links are moved, never followed) into the Trash.  0, or
// an errno value with Reason saying what failed (the entry is then where it was, and no info
// file is left); EIO when no Trash may take it, Reason naming the volume's folder refused and
// why.  First removes the info files without entries that killed moves left in that Trash
// (a minute old or more, held by no move).  REQUIRES: Path is absolute.
int MoveToTrash(const std::string& Path, std::string& Reason);

}  // namespace kitComponents
