// Small file helpers shared by the runtime's file tests.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace FileHelpers {

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs body in a forked child and returns its exit status (body's result), or -1 when the
// child did not exit normally.  The child leaves with _exit, running no destructors.
inline int RunInChild(const std::function<int()>& body)
{
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// RunInChild for a body that might hang (a reader stuck on a pipe): the child is killed after
// patience seconds and the result is kTimedOut.  A body that ends answers at once.
constexpr int kTimedOut = -2;
inline int RunInChildWithin(const std::function<int()>& body, int patience)
{
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(body());
    for (int waited = 0;; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        constexpr int kPollsPerSecond = 20;
        if (waited == patience * kPollsPerSecond) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return kTimedOut;
        }
        ::usleep(1000000 / kPollsPerSecond);
    }
}

// Becomes user uid with the primary group gid and the further groups given, and nothing of
// root's rights, for the rest of a forked child (root reads and writes everything, so a test of
// what another user may do runs as that user); true when that worked.  REQUIRES: root.
inline bool BecomeUser(uid_t uid, gid_t gid, std::initializer_list<gid_t> groups = {})
{
    const std::vector<gid_t> further(groups);
    return ::setgroups(further.size(), further.data()) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// The account GiveUpRoot takes (user and group).
constexpr uid_t kNobody = 65534;

// Gives up root for the "nobody" account, so that permissions bind the rest of a child;
// true when this process is no root afterwards.
inline bool GiveUpRoot()
{
    return ::geteuid() != 0 || BecomeUser(kNobody, kNobody);
}

}  // namespace FileHelpers
