// The first copy's listener, as another copy (or anything else of the user's) meets it through
// its socket: reachable by its user alone, gone with the server, and brought forward only by a
// whole "come-forward" line, however it arrives.
#include "framework/visual/core/InstanceGuard.h"

#include "tests/common/EventWait.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentity = "guarded";

// A connection of this process to the listener's socket.
class Peer {
public:
    explicit Peer(const fs::path& socket)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Connected() const { return connected_; }
    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Whether the listener has closed this connection (without sending anything).
    bool ClosedByTheListener() const
    {
        char c = 0;
        const ssize_t n = ::recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace

TEST(InstanceListener, ItsSocketIsItsUsersAloneLeavesNoScratchNameAndGoesWithTheServer)
{
    TestPaths::ScratchDir dir("guard");
    InstanceGuard::TInstanceLock lock(kIdentity, dir.path().string());
    ASSERT_TRUE(lock.Acquired());
    const fs::path socket = dir.path() / "guarded.socket";
    {
        InstanceGuard::TInstanceServer server(kIdentity, [] {}, dir.path().string());
        ASSERT_TRUE(server.Listen());
        struct stat st {};
        ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(S_IRWXU));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"guarded.lock", "guarded.socket"}));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST(InstanceListener, OnlyAWholeComeForwardLineBringsTheCopyForward)
{
    TestPaths::ScratchDir dir("guard");
    InstanceGuard::TInstanceLock lock(kIdentity, dir.path().string());
    ASSERT_TRUE(lock.Acquired());
    int requests = 0;
    InstanceGuard::TInstanceServer server(kIdentity, [&] { ++requests; }, dir.path().string());
    ASSERT_TRUE(server.Listen());
    const fs::path socket = dir.path() / "guarded.socket";

    // Lines that are not the request, and a peer that says nothing: each connection is closed,
    // and nothing comes forward.
    for (const std::string& said : {std::string("hello\n"), std::string("come-forward now\n"), std::string(200, 'x'),
                                    std::string()}) {
        SCOPED_TRACE(said.substr(0, 20));
        {
            Peer peer(socket);
            ASSERT_TRUE(peer.Connected());
            if (!said.empty()) {
                peer.Send(said);
                EXPECT_TRUE(EventWait::RunEventsUntil([&] { return peer.ClosedByTheListener(); }));
            }
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(requests, 0);
    }

    // The request in two pieces, with the listener's events between them.
    {
        Peer peer(socket);
        ASSERT_TRUE(peer.Connected());
        peer.Send("come-");
        QCoreApplication::processEvents();
        EXPECT_EQ(requests, 0);
        peer.Send("forward\n");
        EXPECT_TRUE(EventWait::RunEventsUntil([&] { return requests == 1; }));
    }
    // This process's own listener is never taken for another copy.
    EXPECT_FALSE(InstanceGuard::AskRunningCopyToComeForward(kIdentity, dir.path().string()));
    EXPECT_EQ(requests, 1);
}
