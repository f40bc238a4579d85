// Runs a program under strace killed at the n-th system call of one name (strace counts
// `when=N` per name, so each call is killed by its own name and ordinal), for the crash tests
// that stop a writer at each of its writing calls in turn.
#pragma once

#include <fstream>
#include <map>
#include <span>
#include <string>

#include "tests/common/TestCommands.h"

namespace KillAtCall {

// The system calls that change files: a program killed just before one of them leaves what
// it wrote up to there.
inline const char* const kWritingCalls[] = {"write",  "pwrite64", "pwritev", "pwritev2", "ftruncate", "fsync",
                                            "fdatasync", "fchmod", "fchown",  "linkat",   "rename",    "renameat",
                                            "renameat2", "unlink", "unlinkat", "flock"};

// The leak checker cannot work under ptrace, so it is off for every traced run.
inline const std::string kNoLeakCheck = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";

// Whether a call is one of the renames that put a file in its place.
inline bool IsRename(const std::string& call) { return call.starts_with("rename"); }

// Runs command (a shell command line) killed at the n-th call named call; the run's exit status
// is 0 only when it got through without meeting it.
inline TestCommands::CommandResult RunKilledAt(const std::string& call, int n, const std::string& command)
{
    return TestCommands::RunCommand(kNoLeakCheck + "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" +
                                    call + ":signal=KILL:when=" + std::to_string(n) + " " + command + " 2>&1");
}

// A whole run under strace: its exit status and output, and how often it made each traced call.
struct TCallCounts {
    TestCommands::CommandResult Run;
    std::map<std::string, int> Counts;
};

// How often each call stands in a log of strace -f ("PID name(...").  A call that another
// process cut in two ("<... name resumed>") counts once, at its start.
inline std::map<std::string, int> CountCallsInLog(const std::string& log)
{
    std::map<std::string, int> counts;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("resumed>") != std::string::npos)
            continue;
        const std::size_t name = line.find_first_not_of("0123456789 ");
        const std::size_t paren = line.find('(', name);
        if (name != std::string::npos && paren != std::string::npos)
            ++counts[line.substr(name, paren - name)];
    }
    return counts;
}

// Runs command (a shell command line) whole under strace with its children, tracing calls into
// the file log, and counts the calls it made: the ordinals a sweep of RunKilledAt walks.
inline TCallCounts CountCalls(const std::string& command, const std::string& log,
                              std::span<const char* const> calls = kWritingCalls)
{
    std::string traced;
    for (const char* c : calls)
        traced += std::string(traced.empty() ? "" : ",") + c;
    TCallCounts result;
    result.Run = TestCommands::RunCommand(kNoLeakCheck + "strace -f -qq -o " + TestCommands::ShellQuote(log) +
                                          " -e trace=" + traced + " " + command + " 2>&1");
    result.Counts = CountCallsInLog(log);
    return result;
}

inline bool StraceAvailable() { return TestCommands::RunCommand("strace -V >/dev/null 2>&1").Status == 0; }

}  // namespace KillAtCall
