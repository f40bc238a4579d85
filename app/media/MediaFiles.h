// Where the guide's data lives and how a species' media files are named.  The data folders
// come from the INI file beside the program or this user's settings file (section "Data
// Paths"); every file that belongs
// to one species (photos, sketch, pronunciation, video, description, credits keywords) is
// found by the naming rule of ZELPmedia alone: no table lists them.  Plain functions; any
// thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace MediaFiles {

// The data folders, in the order the INI file lists them.
enum TDataPath : std::size_t {
    dpDatabase, dpText, dpDocumentation, dpSketch, dpGlossary, dpPhoto,
    dpMusic, dpAudio, dpVideo, dpMap, dpSupplement,
};
constexpr std::size_t kDataPathCount = dpSupplement + 1;

// Each entry is a folder name that ends with a separator (when it comes from the defaults),
// so a user appends a file name directly.
using TDataPaths = std::array<std::string, kDataPathCount>;

constexpr const char* kDataPathSection = "Data Paths";
// The INI keys, in TDataPath order.
constexpr std::array<const char*, kDataPathCount> kDataPathKeys = {
    "Database", "Text", "Documentation", "Sketch", "Glossary", "Photo",
    "Music", "Audio", "Video", "Map", "Supplement",
};

// The INI file of a program file: a three-character extension replaced by "ini"
// ("/opt/guide/zelp.exe" -> "/opt/guide/zelp.ini"), or ".ini" appended when the file name
// has no such extension ("/opt/guide/pelorin-guide" -> "/opt/guide/pelorin-guide.ini").
std::string IniFileNameFor(const std::string& programFile);

// This user's settings file, "pelorin-guide/pelorin-guide.ini" under $XDG_CONFIG_HOME
// (~/.config); empty when there is no such folder.  Its "Data Paths" keys name folders in
// place of those of the INI file beside the program.
constexpr const char* kUserSettingsFile = "pelorin-guide/pelorin-guide.ini";
std::string UserSettingsFile();
// The settings file whose value names folder: this user's when it has the key, else the INI
// file beside the program (which may be missing).  Throws as LoadDataPaths.
std::string SettingsFileNaming(const std::string& programFile, TDataPath folder);

// The data folders for a program file: each key of the "Data Paths" section of this user's
// settings file, else of the INI file beside the program, as written there, with "/" added
// when it ends in no separator (no check that the folder exists), and for a missing file,
// section or key, or an empty value, the program's folder plus the key in lower case and "/".
// Throws IniFiles::EIniFileError (unreadable) or EIniFileDamaged (with the line), both
// naming the file.
TDataPaths LoadDataPaths(const std::string& programFile);

// The text ZELPmedia returns for a kind it does not know; it names no file.
constexpr const char* kUnknownMediaKind = "ZELPmedia() Error!";

// The path of a media file of the species code (family number, "-", species number):
// kind "jpg" photo number index; "gif" sketch, "mp3" pronunciation, "rtf" description (index
// 0: the family's file, any other: the species'); "mpg" video; "crd" credits keywords.  The
// kind is compared exactly (case counts); an unknown one gives kUnknownMediaKind.  Where no
// file is spelled exactly so but one differs only in case, that file's name is returned,
// so data copied from a case-blind disk is still found.
std::string ZELPmedia(const TDataPaths& paths, const std::string& code, const std::string& kind, int index);

// Why a media file cannot be read ("the file does not exist", "this user (ann) may not read
// it"), for the message that names it; nullopt when it can.
std::optional<std::string> WhyUnreadable(const std::string& path);

}  // namespace MediaFiles
