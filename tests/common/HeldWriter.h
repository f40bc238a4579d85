// Forces the race of two writers of one file: the first is held in its WriteWholeFile (after it
// read the file, inside whatever lock it took) while the second is started; the second must
// then wait for a lock rather than read the file before the first's change is in it.  Through
// the file model's seam (FileModel::SetWholeFileWriteHook); the writers are forked children.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/runtime/files/FileModel.h"

namespace HeldWriter {

constexpr int kPatienceSeconds = 120;  // a child that takes longer hangs

namespace Detail {
inline int gHeldPipe = -1, gGoPipe = -1;
inline std::string gHoldAt;

// The seam: at the first write of a file named gHoldAt, says "held" and waits for "go".
inline void Hold(const std::string& path)
{
    if (gHoldAt.empty() || !path.ends_with("/" + gHoldAt))
        return;
    gHoldAt.clear();  // once: a writer may write the file again afterwards
    char c = 1;
    (void)!::write(gHeldPipe, &c, 1);
    (void)!::read(gGoPipe, &c, 1);
}
}  // namespace Detail

// Whether process pid waits for a lock another holds (/proc/locks marks waiters with "->").
inline bool WaitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, mode, access, owner;
        if (words >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" &&
            owner == std::to_string(pid))
            return true;
    }
    return false;
}

// A child running body (its result is the exit status).
inline pid_t Start(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// The two writers' run.  first and second are the children's bodies; first is held at its
// write of the file named fileName.  Returns whether the second waited for a lock while the
// first was held (false: it ended meanwhile, having read the file before the first's change),
// with both children's exit statuses.
struct TOutcome {
    bool SecondWaited = false;
    int First = -1, Second = -1;
};
inline TOutcome Race(const std::string& fileName, const std::function<int()>& first,
                     const std::function<int()>& second)
{
    TOutcome out;
    int held[2], go[2];
    if (::pipe(held) != 0 || ::pipe(go) != 0) {
        ADD_FAILURE() << "no pipes";
        return out;
    }
    Detail::gHeldPipe = held[1];
    Detail::gGoPipe = go[0];
    Detail::gHoldAt = fileName;
    FileModel::SetWholeFileWriteHook(Detail::Hold);
    const pid_t a = Start(first);
    FileModel::SetWholeFileWriteHook(nullptr);
    Detail::gHoldAt.clear();
    char c = 0;
    const bool reached = ::read(held[0], &c, 1) == 1;
    EXPECT_TRUE(reached) << "the first writer never reached its write of " << fileName;
    int status = 0;
    pid_t b = -1;
    bool secondEnded = false;
    if (reached) {
        b = Start(second);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPatienceSeconds);
        for (;;) {
            if (::waitpid(b, &status, WNOHANG) == b) {
                secondEnded = true;
                break;
            }
            if (WaitsForALock(b)) {
                out.SecondWaited = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the second writer neither ended nor waited";
                ::kill(b, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    c = 1;
    (void)!::write(go[1], &c, 1);
    int firstStatus = 0;
    ::waitpid(a, &firstStatus, 0);
    out.First = WIFEXITED(firstStatus) ? WEXITSTATUS(firstStatus) : -1;
    if (b > 0 && !secondEnded)
        ::waitpid(b, &status, 0);
    if (b > 0)
        out.Second = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (int fd : {held[0], held[1], go[0], go[1]})
        ::close(fd);
    return out;
}

}  // namespace HeldWriter
