// The start's view of its settings file, pelorin-guide.ini beside the program: the data
// folders it names, and what is wrong with it in words that name the file, so that a start
// that cannot find the guide's data says why (the file cannot be read, it is damaged at a
// line, it has no "Data Paths" section, the folder it names is missing) instead of naming a
// table in a folder the user never chose; and a start that finds another data folder missing
// names it, and what will not be shown, before the user meets empty pictures.  A missing file is no fault: the folders beside the
// program are used.  A damaged or unreadable file is refused by IniFiles, whose errors name
// the file (and the line), when MediaFiles::LoadDataPaths reads it.  Plain functions; any
// thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <optional>
#include <string>

#include "app/media/MediaFiles.h"

namespace StartSettings {

// Why the guide's data folder of paths[folder] is missing, when it is: a message that names the
// settings file and what is wrong with it (missing, no "Data Paths" section, no key for the
// folder, or the folder it names missing or no folder); nullopt when the folder is there.
std::optional<std::string> WhyFolderIsMissing(const std::string& programFile, const MediaFiles::TDataPaths& paths,
                                              MediaFiles::TDataPath folder);

// Every data folder but the database folder (without which the guide does not start) that is
// missing, in one notice: for each, what the settings file says of it and what cannot be shown
// without it; nullopt when all are there.
std::optional<std::string> MissingFoldersNotice(const std::string& programFile, const MediaFiles::TDataPaths& paths);

}  // namespace StartSettings
