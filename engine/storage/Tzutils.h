// The engine's file helpers: existence and in-use tests, copying, erasing with wildcards,
// renaming, free disk space, file dates and ages, long and short path forms, a harmless test
// whether a file could be created, temporary file names and a text search inside a file.
// Failures go through the engine error word (Tzcommon::SetError) with a context naming the
// routine.  Linux stands in for the drives and short names of the original system: there are
// no drive letters, and a short name is the long name.  User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/Tzcommon.h"

namespace Tzutils {

using Tzcommon::TSearchRec;
using Tzcommon::TTzDateTime;

constexpr int32_t MaxDiskFreeKb = 2147483647;
constexpr std::size_t CopyBufferSize = 65520;
constexpr std::size_t MinBufferSize = 4096;
constexpr const char* TempPrefix = "TZP";

// The hook that long loops call once per step; it does nothing.
inline void AdvanceRotor() {}

bool FileExists(std::string_view name);
// True when another holder keeps the file locked against us (a sharing violation).
bool FileInUse(std::string_view name);
// True when the file exists and was last changed today.
bool TodaysFile(std::string_view name);
// Date text, a blank and a time text of the file's last change; empty when not found.
std::string GetFileDate(std::string_view name);
// Sets the file's time stamp from "date time" (date of 8 or 10 characters, time hh:mm:ss).
bool SetFileDate(std::string_view name, std::string_view dateTime);
// Days, hours, minutes and seconds since the file's time stamp.
void FileAge(std::string_view name, TTzDateTime& age, bool& found);
// Copies a file with its time stamp.  Copying a file onto itself (also through another name
// of the same file) is error 220 and touches neither.
void CopyFile(std::string_view source, std::string_view dest);
// Erases a file, or every file matching a pattern with "*" and "?".
void EraseFile(std::string_view name);
// Takes the newest entry off the list of files that EraseFile could not erase.
bool NotErased(TSearchRec& rec);
void RenameFile(std::string_view oldName, std::string_view newName);
// Free space for the caller on the volume of path, in KB, at most 2147483647 (also when it
// cannot be read).
int32_t DiskFreeKbUNC(std::string_view path);
int32_t DiskFreeKb(uint8_t drive);
// The query behind DiskFreeKbUNC (bytes available, false on failure); replaceable for tests.
using TDiskSpaceQuery = std::function<bool(const std::string& path, uint64_t& bytesAvailable)>;
TDiskSpaceQuery SetDiskSpaceQuery(TDiskSpaceQuery query);
std::string LongPathToShortPath(std::string_view path);
std::string ShortPathToLongPath(std::string_view path);
// True when the file exists or could be created.  Probes with an exclusive creation of the
// absolute path and removes only what it created itself.
bool ValidFileName(std::string_view name);
// A new empty file "TZP..." in the temporary folder; empty with an error when that fails.
std::string UniqueFileName();

// Text search in a file.
using TScanRoutine = std::function<void()>;
extern bool ExitSearch;
void Set_Search_To(TScanRoutine routine);
void SetSearchTo(TScanRoutine routine);
// Position (from 1) of pattern in block, compared upper-cased; 0 when absent.
int16_t BlkSearch(const void* pattern, const void* block, uint16_t patternLen, uint16_t blockLen);
// Finds text without regard to case; position counts from 1.  With a scan routine set, it is
// called for each match found (one per block) until it sets ExitSearch.
void SearchFile(std::string_view fileName, std::string_view text, int32_t& position);

std::string VolumeLabel(char drive);
bool NetworkFound();
uint8_t CPUType();

// Maps an errno value to the engine's numeric I/O result.
int IoResultOf(int err);

}  // namespace Tzutils
