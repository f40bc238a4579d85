// The start's view of its settings file, pelorin-guide.ini beside the program: the data
// folders it names, and what is wrong with it in words that name the file, so that a start
// that cannot find the guide's data says why (the file cannot be read, it is damaged at a
// line, it has no "Data Paths" section, the folder it names is missing) instead of naming a
// table in a folder the user never chose.  A missing file is no fault: the folders beside the
// program are used.  Plain functions; any thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/media/MediaFiles.h"

namespace StartSettings {

// A line of the settings file that is none of what the file may hold (blank, a comment
// starting with ';' or '#', a [section], a name=value line under a section).
struct TDamage {
    int Line;            // from 1
    std::string Reason;  // what is wrong with it, for a message
};

// The first damaged line of settings text (a UTF-8 byte-order mark at its start is no
// damage), or nullopt.
std::optional<TDamage> FindDamage(std::string_view text);

// The data folders for a program file, as MediaFiles::LoadDataPaths reads them.  Throws
// Exceptions::Exception naming the settings file when it exists but cannot be read, or is
// damaged (with the line).
MediaFiles::TDataPaths ReadDataPaths(const std::string& programFile);

// Why the guide's data is not found when the database folder of paths is missing: a message
// that names the settings file and what is wrong with it (missing, no "Data Paths" section,
// no Database key, or the folder it names missing or no folder); nullopt when the folder is
// there.
std::optional<std::string> WhyDatabaseIsMissing(const std::string& programFile, const MediaFiles::TDataPaths& paths);

}  // namespace StartSettings
