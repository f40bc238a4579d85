// One byte at a time between a test and a child process it forked: the child says where it
// stands (Send), the test waits for it (Wait) and lets it go on the same way, so that two
// programs meet at the point a test names, never by timing.
#pragma once

#include <gtest/gtest.h>

#include <sys/select.h>
#include <unistd.h>

namespace EngineTest {

// How long a test waits for a child to reach a point before it calls the child gone wrong.
constexpr int kChildTimeoutSeconds = 30;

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
    // False when nothing came within the time (the child went wrong).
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

}  // namespace EngineTest
