// Kitsysutils' file search, times and attributes: a walk over the files that match a mask
// (optionally through subfolders), conversions between local date-times and UTC file times,
// a file's attributes and its creation, last-access and last-write times, and the build time
// that build tools write into an executable's resource section.
//
// Attributes on Linux: read-only is the owner's write bit (setting it clears every write bit,
// clearing it gives the owner's back);
// hidden, system and archive live in the "user.DOSATTRIB" extended attribute that Samba keeps,
// so a share served by Samba shows the same attributes; a name that starts with "." is hidden
// too, as Samba shows it.  A file without that attribute counts as archive (a file that was
// made or changed), so plain Linux files are found by a search for any file.  Times come from
// statx and are set with utimensat.  Plain routines without state; any thread.
//
// Decisions: docs/files-and-shell.md, section "File search, times and attributes".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"

namespace Kitsysutils {

// File attribute bits.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faVolumeID = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faNormal = 0x80;
// Every bit a search can ask for (not faNormal).
constexpr int32_t faAnyFile = 0x3F;

// The extended attribute that holds hidden, system and archive.
constexpr const char* kitDosAttribName = "user.DOSATTRIB";

// A system call failed on a file; ErrorCode is the errno it gave.
class EOSError : public Exceptions::Exception {
public:
    EOSError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// A UTC file time: 100-nanosecond intervals since 1601-01-01, in two 32-bit halves.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// One entry found by a search.
struct TSearchRec {
    int32_t Time = 0;    // last write as a local DOS date-time; 0 outside the DOS years
    int64_t Size = 0;    // bytes
    int32_t Attr = 0;    // attribute bits
    std::string Name;    // the entry's name without folder
    int32_t ExcludeAttr = 0;  // the bits the search leaves out: hidden, system, volume, folder not asked for
};

// Called for each entry a walk passes on; clearing Continue ends the listing of that folder's
// own entries (its subfolders are still walked).  Folder ends in "/" or is empty.
using TkitForEachFileCallback =
    std::function<void(const std::string& Folder, const TSearchRec& SearchRec, bool& Continue)>;

// Calls Callback for each entry of Mask's folder whose name matches Mask's name part ("*" any
// run, "?" one character, "*.*" everything) and whose attributes share a bit with Attr (or have
// none while Attr asks for read-only, hidden, system, archive or normal); entries with hidden,
// system or folder bits Attr does not ask for are never seen.  With Recursive, then does the
// same in every subfolder whose name does not start with "." (links to folders are not
// entered, so a link loop ends), after the folder's own entries; names in byte order.
// Returns the number of calls; 0 without searching when Callback is empty.
int kitForEachFile(const std::string& Mask, int32_t Attr, bool Recursive, const TkitForEachFileCallback& Callback);

// Local date-time to UTC file time and back, to the millisecond; the local time zone's rules
// at that date apply.  A date before 1601 gives a zero file time.
FILETIME kitDateTimeToFileTime(DateTimes::TDateTime DateTime);
DateTimes::TDateTime kitFileTimeToDateTime(const FILETIME& FileTime);

// The attribute bits of FileName (following links); -1 with errno when it cannot be read.
int32_t kitFileGetAttr(const std::string& FileName);
// Sets the attributes to Attr (folder and normal bits are ignored): the write bits for
// read-only, "user.DOSATTRIB" for hidden, system and archive, written only when those change.
// 0, or the errno of the failure: ENOTSUP when the file system keeps no extended attributes.
[[nodiscard]] int kitFileSetAttr(const std::string& FileName, int32_t Attr);
// Attributes become (current AND NOT RemoveAttr) OR AddAttr; 0 or the errno of the failure.
[[nodiscard]] int kitModifyFileAttr(const std::string& FileName, int32_t RemoveAttr, int32_t AddAttr);

// The last-write time as a local DOS date-time (2-second steps) read with stat, also for
// read-only files; the current date and time when the file cannot be read.
DateTimes::TDateTime kitGetFileDateTime(const std::string& FileName);
// Sets the last-write time to DateTime in DOS steps; false (errno set) when the file cannot be
// changed or DateTime lies outside the DOS years 1980 to 2107 (EINVAL).
[[nodiscard]] bool kitSetFileDateTime(const std::string& FileName, DateTimes::TDateTime DateTime);

// The creation (birth), last-access and last-write times, to the millisecond, of a file or
// folder.  Throw EOSError with the errno: ENOENT for a missing file, ENOTSUP for a creation
// time the file system does not keep.
DateTimes::TDateTime kitGetFileCreation(const std::string& FileName);
DateTimes::TDateTime kitGetFileLastAccess(const std::string& FileName);
DateTimes::TDateTime kitGetFileLastWrite(const std::string& FileName);
// Set one time of a file or folder, leaving the others; false (errno set) on failure.  Linux
// cannot set a birth time: kitSetFileCreation always answers false with ENOTSUP.
[[nodiscard]] bool kitSetFileCreation(const std::string& FileName, DateTimes::TDateTime DateTime);
[[nodiscard]] bool kitSetFileLastAccess(const std::string& FileName, DateTimes::TDateTime DateTime);
[[nodiscard]] bool kitSetFileLastWrite(const std::string& FileName, DateTimes::TDateTime DateTime);

// The build time that build tools leave in an executable image: the time stamp of the
// resource directory at the start of its ".rsrc" section, a local DOS date-time.  False for
// anything else (missing file, text, ELF files, no ".rsrc" section, an invalid stamp); never
// throws.  The image's headers are read with every offset checked.
[[nodiscard]] bool kitGetFileBuildDateTime(const std::string& FileName, DateTimes::TDateTime& DateTime);
// The same on an image held in memory.
[[nodiscard]] bool kitGetImageBuildDateTime(std::span<const uint8_t> Image, DateTimes::TDateTime& DateTime);

// Samba's "user.DOSATTRIB" value: the attribute bits it holds (its leading "0x" hex text, or
// the binary record behind it), or nothing when Value is no such record.
std::optional<uint32_t> kitParseDosAttrib(std::string_view Value);
// Value with its attribute bits set to Attr, keeping what else Samba stored in it (its
// creation time); a fresh value when Value is empty or not understood.
std::string kitUpdateDosAttrib(std::string_view Value, uint32_t Attr);

}  // namespace Kitsysutils
