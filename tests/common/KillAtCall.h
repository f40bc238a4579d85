// Runs a program under strace killed at the n-th system call of one name (strace counts
// `when=N` per name, so each call is killed by its own name and ordinal), for the crash tests
// that stop a writer at each of its writing calls in turn.
#pragma once

#include <string>

#include "tests/common/TestCommands.h"

namespace KillAtCall {

// The system calls that change files: a program killed just before one of them leaves what
// it wrote up to there.
inline const char* const kWritingCalls[] = {"write",    "pwrite64", "pwritev", "ftruncate", "fsync",   "fdatasync",
                                            "fchmod",   "fchown",   "linkat",  "rename",    "renameat", "renameat2",
                                            "unlink",   "unlinkat", "flock"};

// Whether a call is one of the renames that put a file in its place.
inline bool IsRename(const std::string& call) { return call.starts_with("rename"); }

// Runs command (a shell command line) killed at the n-th call named call; the run's exit status
// is 0 only when it got through without meeting it.  The leak checker cannot work under ptrace,
// so it is off for the traced run.
inline TestCommands::CommandResult RunKilledAt(const std::string& call, int n, const std::string& command)
{
    return TestCommands::RunCommand("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                                    "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                                    ":signal=KILL:when=" + std::to_string(n) + " " + command + " 2>&1");
}

inline bool StraceAvailable() { return TestCommands::RunCommand("strace -V >/dev/null 2>&1").Status == 0; }

}  // namespace KillAtCall
