// Small file helpers shared by the runtime's file tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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

// Gives up root for the "nobody" account, so that permissions bind the rest of a child
// (root reads and writes everything); true when this process is no root afterwards.
inline bool GiveUpRoot()
{
    constexpr uid_t kNobody = 65534;
    return ::geteuid() != 0 || (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

}  // namespace FileHelpers
