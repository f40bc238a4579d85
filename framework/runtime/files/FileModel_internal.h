// The crash sweeps' seam inside the file layer (FileModel_Faults.cpp): each writing call of a
// handle asks it first.  Inert unless a test plans a fault: one test of a flag per call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/files/FileModel.h"

namespace FileModel::Faults {

extern bool Armed;  // a fault of the sweeps is planned

// What a writing call does when asked.
enum class TVerdict { Go, Fail };

void Plan(TFault fault, int64_t after);
// Before a write of count bytes of data at offset through fd; a torn power loss writes part of
// them and ends the program here.
TVerdict BeforeWrite(int fd, int64_t offset, int64_t count, const void* data);
TVerdict BeforeResize(int fd, int64_t size);
TVerdict BeforeFlush(int fd);
// After a flush of fd that succeeded: its writes are safe from a power loss.
void Flushed(int fd);
TVerdict BeforeReplace(int fd);
bool Struck();
void Keep(uint64_t writes);
void PowerGoesAtEnd();
// What a power loss prints on the standard error before the count of writes it found unsafe.
constexpr const char* kUnsafeWritesReport = "unsafe writes: ";
// Writes a plan can keep: one bit each.
constexpr std::size_t kKeepableWrites = 64;

}  // namespace FileModel::Faults

namespace FileModel::Scratch {

// Gives the unnamed replacement fd (CreateReplacementBeside) a scratch name beside target (its
// place, reached by the path rule), so that it can be renamed over it: target's name + ".part-"
// + kNamedReplacementSuffix, or a random suffix where that is taken.  0 with scratchName set
// (the path beside target), or errno.
int NameUnnamed(int fd, const TPlace& place, const std::string& target, std::string& scratchName);
// Flushes the folder of file (reached by the path rule), or the place's folder, so that a name
// just given there outlives a crash.
void FlushFolderOf(const std::string& file);
void FlushFolder(const TPlace& place);
// Test seam: hook(scratchPath) runs when CreateScratchBeside has made a scratch file and not
// yet locked it (null: nothing runs), so that a test can sweep at that moment.
using TScratchMadeHook = void (*)(const std::string& scratchPath);
void SetScratchMadeHook(TScratchMadeHook hook);
// The kept copy of a write in place beside the file path names (links followed by the path
// rule), opened for reading, where one stands that a user who may write the file made: what
// the file held before a write in place that is under way or was killed.  -1 where none.
int OpenKeptCopy(const std::string& path);
// Links the unnamed file fd in at name in folder; 0 or errno.  Through /proc, which any user
// may; where /proc is missing, through the descriptor itself (which needs a privilege).
int LinkUnnamed(int fd, int folder, const std::string& name);

}  // namespace FileModel::Scratch

namespace FileModel {

// Adds the execute bit of each class that may read the file open as fd (WriteWholeFile's
// Runnable): ioOk, or ioAccessDenied.
int MakeRunnable(int fd);

}  // namespace FileModel

namespace FileModel::Paths {
// The steps of path, without empty ones and ".", as views into path.
std::vector<std::string_view> StepsOf(std::string_view path);

// The folder part of a path ("." for a bare name, "/" for a file at the root).
std::string FolderOf(const std::string& path);
// "user NAME (UID)", or "user UID" for an id the system has no name for.
std::string UserText(uid_t uid);
// The name part of a path (all of it where it has no "/").
std::string NamePart(const std::string& path);

}  // namespace FileModel::Paths
