// Where the sightings log of a start is kept.  A copy of the guide that this user may write
// keeps its log in its Database folder, beside the species table.  An installed copy (its
// folder holds the mark `cmake --install` lays down, kInstalledMark), whose data is shipped,
// never writes its own folder, not even for root: each user's log, root's too, is kept in the
// user's own data folder, "pelorin-guide/" under $XDG_DATA_HOME (~/.local/share), made on the
// first start from the empty tables shipped in the Database folder; so is the log of a copy
// whose Database folder this user may not write.  That folder must be this user's own (owned
// by the user, writable by no other): one that another user made first (a shared
// XDG_DATA_HOME) is refused with the reason and nothing is written there.  Plain functions;
// any thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <optional>
#include <string>

namespace UserLog {

// This user's log folder under $XDG_DATA_HOME, with its closing "/"; empty when there is no
// such folder (neither XDG_DATA_HOME nor HOME is set).
constexpr const char* kUserLogFolder = "pelorin-guide/";
std::string UserLogFolder();

// The file beside the program that marks an installed copy.
constexpr const char* kInstalledMark = "pelorin-guide.installed";
// Whether folder (a data folder of the settings) is the shipped data of an installed copy:
// the program's folder holds kInstalledMark and folder lies inside it.
bool ShippedFolder(const std::string& programFile, const std::string& folder);

struct TLogPlace {
    std::string Folder;                // with its closing "/"
    std::optional<std::string> Notice;  // why the log could not be made this user's, when it could not
};

// The folder of the sightings log for the Database folder database (with its closing "/"):
// database itself when it is not shipped and this user may write both of its sightings tables (and where they are
// missing, so that the open names them); else this user's log folder, made (this user's
// alone) with each table it lacks copied from database, in one step each so that a killed
// start leaves none half-copied.  When that folder cannot be had, database (whose log then
// opens for reading only) and a notice naming the folder and the cause.
// shipped: database is an installed copy's (ShippedFolder), whose log is never written.
TLogPlace SightingsLogFolder(const std::string& database, bool shipped = false);

}  // namespace UserLog
