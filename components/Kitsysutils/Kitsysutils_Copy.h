// Copying, replacing and removing files and starting programs.  Sizes are 64-bit; every failure
// is reported through the result with errno saying why (ECANCELED for a copy the progress
// callback stopped).  On Linux a file that is open elsewhere can still be unlinked or renamed
// over, so replacing and removing act at once and nothing is left to run later.
//
// Decisions: docs/files-and-shell.md, section "Copying, replacing and removing files, starting programs".
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/visual/core/Classes.h"

namespace Kitsysutils {

// Bytes per block when kitCopyFileEx is given a buffer size of 0.
constexpr uint32_t kitDefaultCopyBlock = 65536;

// Called on the copying thread after every block written (not for the final empty read);
// setting Terminate stops the copy.  Sender is what the caller passed to kitCopyFileEx.
using TkitCopyProgress = void (*)(Classes::TObject* Sender, uint64_t CopiedSize, uint64_t TotalSize,
                                  bool& Terminate);

// Size of the regular file FileName; false (errno set) when it cannot be read.
[[nodiscard]] bool kitGetFileSize(const std::string& FileName, uint64_t& Size);

// errno of a copy or replacement refused because Source and Dest are one file: the same path,
// a symbolic link or a hard link to it (the system's own copy range call answers the same).
constexpr int kitSameFileError = EINVAL;
// Whether both names reach one file (links followed); false when either is missing.
[[nodiscard]] bool kitSameFile(const std::string& A, const std::string& B);

// Copies Source over Dest (created or truncated); the file mode of Source is kept for a new Dest.
// Source and Dest being one file is refused (kitSameFileError) and leaves it untouched; so is
// a Dest that kitCopyFileEx's link and second-name rules refuse (EACCES).
[[nodiscard]] bool kitCopyFile(const std::string& Source, const std::string& Dest);

// Block copy with progress and cancel.  TotalSize is read only when Progress is given (0 when
// unknown).  Partial writes are continued; a failed read, write or close, or a cancel, gives
// false with errno set.  A Dest left by a failed copy is not removed.  Dest is compared with
// Source (device and inode) after both are open and before Dest is cut: one file is refused
// with kitSameFileError and keeps its bytes.  Dest is written in place, so the link rule
// (kitWriteTarget) and the second-name rule hold: a link another user made, or a file with more
// than one name in a folder that others may write, is refused with EACCES before a byte of it
// is cut (kitWriteRefusal says why).
[[nodiscard]] bool kitCopyFileEx(const std::string& Source, const std::string& Dest, uint32_t BufferSize,
                                 TkitCopyProgress Progress, Classes::TObject* Sender);

// The words of a command line: split at blanks, double quotes group (and are dropped).
std::vector<std::string> kitSplitCommandLine(const std::string& CommandLine);

// Starts the program named by the first word of CommandLine (searched on PATH) with the other
// words as its arguments, never through a shell.  false (errno set) when it could not start;
// with Wait, returns once it has ended.  Without Wait a helper thread collects its exit, so
// no zombie process stays behind.
[[nodiscard]] bool kitRunEx(const std::string& CommandLine, bool Wait);
// The same with the words given: Arguments[0] names the program, each further entry reaches it
// as one argument whatever it holds.  false (errno ENOENT) for an empty list.
[[nodiscard]] bool kitRunArguments(const std::vector<std::string>& Arguments, bool Wait);
[[nodiscard]] bool kitRun(const std::string& CommandLine);

// Deletes FileName now; false (errno set) when that fails, also when it is missing.
[[nodiscard]] bool kitRemoveFile(const std::string& FileName);

// The file that a write to Dest reaches, by the one link rule of every writer here: Dest itself
// when it is no symbolic link; through links only where this user, the system or the owner of
// the link's folder made them (FileModel::FinalTarget), as in a folder that others may write
// another user's link could name any file of this user's.  Empty with errno EACCES for a link
// of another user's on the way, ENOENT for a link that names nothing, ELOOP for links that go
// round.
[[nodiscard]] std::string kitWriteTarget(const std::string& Dest);
// Why a write to Dest is refused by the link rule, or, for a write in place (InPlace), by the
// second-name rule of kitCopyFileEx, as a short text for a message ("it is a symbolic link made
// by user 41002", "it has 2 names (hard links) in a folder that other users may write"); empty
// when neither rule refuses it.
std::string kitWriteRefusal(const std::string& Dest, bool InPlace);

// Puts a new file in the place of Dest in one step: Fill writes the bytes into a new file
// (FileModel::CreateReplacementBeside: without a name where the file system allows, else a
// name nobody can foresee that fits every legal name, nothing planted there opened; what
// killed writers left is removed first) beside the file that Dest names, links followed (so a link
// keeps pointing at the new file), which takes that file's mode and owner (a new file NewMode less
// the umask), reaches the disk and is renamed over it.  A failure at any step, Fill's false
// among them (errno as it left it), removes the scratch file and leaves Dest as it was;
// false (errno set) then.  Links are followed by kitWriteTarget's rule (refused: EACCES,
// ENOENT).  A second name of the replaced file is no concern: the rename replaces the name,
// never the file's bytes.
[[nodiscard]] bool kitReplaceWith(const std::string& Dest, mode_t NewMode, const std::function<bool(int Fd)>& Fill);
// kitReplaceWith, the new file holding Bytes.
[[nodiscard]] bool kitReplaceWithBytes(const std::string& Dest, mode_t NewMode, std::string_view Bytes);

// Copies Source to a temporary file beside Dest, then renames it over Dest, so Dest is either
// the old file or the whole new one (kitReplaceWith: through a link the file it names is
// replaced and keeps its mode and owner; a new Dest gets Source's mode less the umask).
// Source is never deleted.  false (errno set) on failure, with Dest untouched and no temporary
// file left; kitSameFileError when both are one file.
[[nodiscard]] bool kitReplaceFile(const std::string& Source, const std::string& Dest);
// kitReplaceFile with kitCopyFileEx's block size, progress and cancel (ECANCELED).
[[nodiscard]] bool kitReplaceFileEx(const std::string& Source, const std::string& Dest, uint32_t BufferSize,
                                    TkitCopyProgress Progress, Classes::TObject* Sender);
// kitReplaceFile, then starts Dest (quoted) with Params; false when either fails.
[[nodiscard]] bool kitReplaceFileAndRun(const std::string& Source, const std::string& Dest,
                                        const std::string& Params);

// Writes to OutDir/<name>.int the lines of the source unit FileName up to the first that holds
// "implementation" in any case, that line cut one character behind the word, in one step
// (kitReplaceWith).  false when FileName is not a file or OutDir not a folder (nothing is
// created then), and kitSameFileError when the output would be FileName itself (a unit named
// "u.int" written into its own folder, or a link to it): the source keeps its bytes.
[[nodiscard]] bool kitCreateIntFile(const std::string& FileName, const std::string& OutDir);

}  // namespace Kitsysutils
