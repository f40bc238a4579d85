// Programs that the engine's tests run beside themselves as forked children: a pipe that
// carries one byte at a time between the test and a child (a child says it reached a point, the
// test lets it go on), and joining or killing a child.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ChildPrograms {

// How long a test waits for a child to say something before taking it for gone wrong.
constexpr int kChildTimeoutSeconds = 30;

// One byte each way between the test and a child process.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(fd_), 0); }
    ~Pipe()
    {
        close(fd_[0]);
        close(fd_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void Send()
    {
        char c = 1;
        EXPECT_EQ(write(fd_[1], &c, 1), 1);
    }
    // False when nothing came within the time (the child went wrong); 0 seconds only looks.
    bool Wait(int seconds = kChildTimeoutSeconds)
    {
        fd_set in;
        FD_ZERO(&in);
        FD_SET(fd_[0], &in);
        timeval limit{seconds, 0};
        if (select(fd_[0] + 1, &in, nullptr, nullptr, &limit) != 1)
            return false;
        char c;
        return read(fd_[0], &c, 1) == 1;
    }
    // For a child: the write end only.
    int WriteEnd() const { return fd_[1]; }

private:
    int fd_[2];
};

inline void Kill(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The child's exit status, 99 when it did not exit.
inline int Join(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace ChildPrograms
