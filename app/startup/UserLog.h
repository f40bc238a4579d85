// Where the sightings log of a start is kept.  A copy of the guide that this user may write
// keeps its log in its Database folder, beside the species table.  An installed copy, whose
// data folder belongs to whoever installed it, keeps each user's log in the user's own data
// folder, "pelorin-guide/" under $XDG_DATA_HOME (~/.local/share), made on the first start
// from the empty tables shipped in the Database folder.  Plain functions; any thread.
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

struct TLogPlace {
    std::string Folder;                // with its closing "/"
    std::optional<std::string> Notice;  // why the log could not be made this user's, when it could not
};

// The folder of the sightings log for the Database folder database (with its closing "/"):
// database itself when this user may write both of its sightings tables (and where they are
// missing, so that the open names them); else this user's log folder, made (this user's
// alone) with each table it lacks copied from database, in one step each so that a killed
// start leaves none half-copied.  When that folder cannot be had, database (whose log then
// opens for reading only) and a notice naming the folder and the cause.
TLogPlace SightingsLogFolder(const std::string& database);

}  // namespace UserLog
