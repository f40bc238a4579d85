// The engine's string and number helpers and its file helpers.
//
// Strings: case conversion and character classes over the code page 1252 tables (never the C
// locale), trims and pads, n-th occurrences, word replacement, clauses, number reading and
// writing with the engine's DecimalSymbol and ThousandsSeparator (locale-free; exact ties round
// away from zero), fractions, plurals and amounts in English or German words.  The hot ones
// (SReal, Upper) have forms that write into a caller's buffer without allocating.
//
// Files: existence and in-use tests, copying, erasing with wildcards,
// renaming, free disk space, file dates and ages, long and short path forms, a harmless test
// whether a file could be created, temporary file names and a text search inside a file.
// Failures go through the engine error word (Tzcommon::SetError) with a context naming the
// routine.  Linux stands in for the drives and short names of the original system: there are
// no drive letters, and a short name is the long name.  User-interface thread only.
//
// Decisions: docs/engine.md, section "The engine's base".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/Tzcommon.h"

namespace FileModel {
class TFile;
}

namespace Tzutils {

using Tzcommon::TSearchRec;
using Tzcommon::TTzDateTime;

constexpr int32_t MaxDiskFreeKb = 2147483647;
constexpr std::size_t CopyBufferSize = 65520;
constexpr std::size_t MinBufferSize = 4096;
constexpr const char* TempPrefix = "TZP";

// The hook that long loops call once per step; it does nothing.
inline void AdvanceRotor() {}

// The one way the engine opens a file of a data folder (a table, memo file, index, the target
// of a copy or an export) with a mode byte: as FileModel::TFile::Open, where the mode lets the
// handle write with FileModel::TLinks::Trusted, so that a link or a second name that another
// user may have planted there is refused with 5 (Tzcommon::RefusedBecause says why) and never
// written through; links, at the name or on its way, are followed by the runtime's path rule
// (FileModel::Reach: this user's, the administrator's, or to what the link's maker owns).  An open for reading follows links as any reader does.
[[nodiscard]] int OpenDataFile(FileModel::TFile& file, const std::string& path, uint8_t mode);
// Creates (or empties) such a file under the same rule (FileModel::TFile::Create).
[[nodiscard]] int CreateDataFile(FileModel::TFile& file, const std::string& path, uint8_t mode);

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
// The temporary folder ($TMPDIR, else /tmp), ending in "/".
std::string TemporaryFolder();
// Removes sort-run files (TempPrefix names) that killed index builds of earlier versions left
// in the temporary folder: this user's, unchanged for an hour and open nowhere.
void RemoveAbandonedSortRuns();

// Text search in a file.
using TScanRoutine = std::function<void()>;
extern bool ExitSearch;
void Set_Search_To(TScanRoutine routine);
void SetSearchTo(TScanRoutine routine);
// The installed search callback (empty when none).
const TScanRoutine& SearchRoutine();
// Position (from 1) of pattern in block, compared upper-cased; 0 when absent.
int16_t BlkSearch(const void* pattern, const void* block, uint16_t patternLen, uint16_t blockLen);
// Finds text without regard to case; position counts from 1.  With a scan routine set, it is
// called for each match found (one per block) until it sets ExitSearch.
void SearchFile(std::string_view fileName, std::string_view text, int32_t& position);

std::string VolumeLabel(char drive);
bool NetworkFound();
uint8_t CPUType();

// ---- strings -------------------------------------------------------------------------------

// Types of an untyped value passed to Commas.
enum class VarTypes : uint8_t {
    _Undefined, _l, _b, _c, _d, _t, _r, _s, _w, _i, _si, _li, _M, _Static, _Password, _H, _P, _UDF,
    _Single, _Double, _Extended, _Comp
};

std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// Upper-cases s into out (same length); no allocation.
void UpperTo(std::string_view s, char* out);
bool IsAlpha(std::string_view s);
bool IsUpper(std::string_view s);
bool IsLower(std::string_view s);
char TzUpCase(char c);
char TzLoCase(char c);

int32_t CountOf(std::string_view sub, std::string_view s);
// Position (from 1) of the n-th occurrence (overlapping), counted from the end when n < 0.
int32_t PosOf(int32_t n, std::string_view sub, std::string_view s);
std::string Replicate(char c, int32_t n);
std::string Space(int32_t n);
std::string Ltrim(std::string_view s);
using Tzcommon::Trim;
std::string LeftPad(std::string_view s, int32_t n);
std::string LPad(std::string_view s, int32_t n);
std::string RightPad(std::string_view s, int32_t n);
std::string Pad(std::string_view s, int32_t n);
uint8_t Indent(std::string_view s, uint8_t width);
std::string Center(std::string_view s, uint8_t width);
std::string IIF(bool cond, std::string_view a, std::string_view b);
std::string Before(std::string_view sub, std::string_view s);
std::string After(std::string_view sub, std::string_view s);
std::string Between(std::string_view left, std::string_view right, std::string_view s);

std::string SInteger(int32_t value, uint8_t width);
// value rounded to decimals places (exact ties away from zero; at most 60), right-aligned in
// width, with DecimalSymbol.  SRealTo writes at most cap bytes into out and returns the length.
std::string SReal(double value, uint8_t width, uint8_t decimals);
std::size_t SRealTo(char* out, std::size_t cap, double value, uint8_t width, uint8_t decimals);
char SBoolean(bool value);
// Number text with thousands separators; an unsupported type is error 220 and "".
std::string Commas(const void* value, VarTypes type, uint8_t width, uint8_t decimals);
std::string FractString(double value, int32_t denominator);
std::string Plural(int32_t n, std::string_view word);
// The amount in words, English or (Country 5) German in code page 437 bytes.
std::string Dollars(double amount);
// Replaces occurrences of oldText in s by newText; count is the number of replaced runs, or
// its negative (s unchanged) when the result would be longer than maxLen (0 = no limit).
void ReplaceStr(std::string_view oldText, std::string_view newText, std::string& s, bool caseSensitive,
                bool wholeWords, bool unused, uint8_t maxLen, int32_t& count);
std::string ProperCase(std::string_view s);
// Removes the clause word (not when it starts a longer word) from s, upper-casing s.  When
// sameCase holds s as it was before upper-casing, the same bytes are removed from it too.
bool StripClause(std::string_view clause, std::string& s, std::string* sameCase = nullptr);

int32_t IntegerVal(std::string_view s);
double RealVal(std::string_view s);
double DoubleVal(std::string_view s);
float SingleVal(std::string_view s);
long double ExtendedVal(std::string_view s);
int32_t LongVal(std::string_view s);

}  // namespace Tzutils
