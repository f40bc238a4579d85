// The shared-memory channel: bytes shared between objects and between processes, a block that
// goes with its last user, and the refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "components/kitClasses/kitClasses_Channel.h"
#include "tests/common/TestCommands.h"

using kitClasses::EkitChannel;
using kitClasses::TkitChannel;

namespace {

constexpr int32_t kSize = 64;
constexpr size_t kPeerOffset = 32;
constexpr const char* kPeerEnv = "FG_CHANNEL_PEER";
constexpr const char* kPeerModeEnv = "FG_CHANNEL_PEER_MODE";

// A name of this test run alone, so that runs side by side do not meet.
std::string UniqueName(const std::string& what)
{
    return "pelorin test/" + what + "." + std::to_string(::getpid());
}

// The message of the EkitChannel that opening raises, or "".
std::string OpenError(const std::string& name, int32_t size)
{
    void* data = reinterpret_cast<void*>(1);
    try {
        TkitChannel channel(name, data, size);
    } catch (const EkitChannel& e) {
        EXPECT_EQ(data, nullptr) << "a failed channel leaves the caller's pointer null";
        return e.what();
    }
    return "";
}

// Runs this test program again as the other process, with the channel's name and a mode;
// its exit status (0 when its own checks held).
int RunPeer(const std::string& name, const std::string& mode)
{
    const std::string command = std::string(kPeerEnv) + "=" + TestCommands::ShellQuote(name) + " " + kPeerModeEnv + "=" +
                                mode + " /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=KitChannelPeer.* --gtest_brief=1 >/dev/null 2>&1";
    return TestCommands::RunCommand(command).Status;
}

}  // namespace

// The other process of the two-process tests; it does nothing unless started by RunPeer.
TEST(KitChannelPeer, AttachesReadsAndWrites)
{
    const char* name = std::getenv(kPeerEnv);
    if (!name)
        GTEST_SKIP() << "runs only as the peer process of the channel tests";
    const std::string mode = std::getenv(kPeerModeEnv) ? std::getenv(kPeerModeEnv) : "";
    void* data = nullptr;
    auto* channel = new TkitChannel(name, data, kSize);
    auto* bytes = static_cast<char*>(data);
    if (mode == "write") {
        // The first process wrote its greeting before starting this one.
        ASSERT_STREQ(bytes, "from the first");
        std::strcpy(bytes + kPeerOffset, "from the second");
        delete channel;
    } else if (mode == "vanish") {
        std::strcpy(bytes, "left behind");
        // Ends without closing, as a crashed program would.
        ::_exit(0);
    }
}

TEST(KitChannel, TwoProcessesShareBytesAndTheBlockGoesWithItsLastUser)
{
    const std::string name = UniqueName("two processes");
    {
        void* data = nullptr;
        TkitChannel first(name, data, kSize);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(first.Data(), data);
        EXPECT_EQ(first.Name(), name);
        std::strcpy(static_cast<char*>(data), "from the first");
        ASSERT_EQ(RunPeer(name, "write"), 0);
        EXPECT_STREQ(static_cast<char*>(data) + kPeerOffset, "from the second");
    }
    // All users closed: a new channel of the name starts zeroed.
    void* data = nullptr;
    TkitChannel again(name, data, kSize);
    const std::string zeros(kSize, '\0');
    EXPECT_EQ(std::memcmp(data, zeros.data(), kSize), 0);
}

TEST(KitChannel, ABlockLeftByAProcessThatEndedWithoutClosingStartsAfresh)
{
    const std::string name = UniqueName("vanished user");
    ASSERT_EQ(RunPeer(name, "vanish"), 0);
    void* data = nullptr;
    TkitChannel channel(name, data, kSize);
    const std::string zeros(kSize, '\0');
    EXPECT_EQ(std::memcmp(data, zeros.data(), kSize), 0);
}

TEST(KitChannel, ChannelsOfOneNameInOneProcessShareTheBlock)
{
    const std::string name = UniqueName("one process");
    void* a = nullptr;
    void* b = nullptr;
    auto first = std::make_unique<TkitChannel>(name, a, kSize);
    static_cast<unsigned char*>(a)[5] = 0xA5;
    auto second = std::make_unique<TkitChannel>(name, b, kSize);
    EXPECT_NE(a, b) << "two views";
    EXPECT_EQ(static_cast<unsigned char*>(b)[5], 0xA5) << "the second opening does not clear the block";
    static_cast<unsigned char*>(b)[6] = 0x5A;
    EXPECT_EQ(static_cast<unsigned char*>(a)[6], 0x5A);

    // The first user leaving keeps the block for the second.
    first.reset();
    auto third = std::make_unique<TkitChannel>(name, a, kSize);
    EXPECT_EQ(static_cast<unsigned char*>(a)[5], 0xA5);

    // Clean zeroes Size bytes; a smaller channel's Clean leaves the rest of a larger block.
    void* small = nullptr;
    TkitChannel smaller(name, small, 4);
    static_cast<unsigned char*>(a)[3] = 0x33;
    smaller.Clean();
    EXPECT_EQ(static_cast<unsigned char*>(a)[3], 0);
    EXPECT_EQ(static_cast<unsigned char*>(a)[5], 0xA5);
    third->Clean();
    EXPECT_EQ(static_cast<unsigned char*>(b)[5], 0);
    EXPECT_EQ(static_cast<unsigned char*>(b)[6], 0);

    // Close empties the name and is harmless twice.
    second->Close();
    EXPECT_EQ(second->Name(), "");
    EXPECT_EQ(second->Data(), nullptr);
    second->Close();
}

TEST(KitChannel, AnEmptyNameGivesAPrivateZeroedBlock)
{
    void* a = nullptr;
    void* b = nullptr;
    TkitChannel first("", a, kSize);
    TkitChannel second("", b, kSize);
    const std::string zeros(kSize, '\0');
    EXPECT_EQ(std::memcmp(a, zeros.data(), kSize), 0);
    static_cast<char*>(a)[0] = 'x';
    EXPECT_EQ(static_cast<char*>(b)[0], '\0');
}

TEST(KitChannel, RefusesAttachingToASmallerBlockAndImpossibleSizes)
{
    const std::string name = UniqueName("smaller");
    void* data = nullptr;
    TkitChannel existing(name, data, 16);
    // Attaching with a larger Size would write past the block's end.
    EXPECT_EQ(OpenError(name, 4096), "Channel mapping is failed");
    EXPECT_EQ(OpenError(name, 16), "");
    EXPECT_EQ(OpenError(UniqueName("zero"), 0), "Channel creation is failed");
    EXPECT_EQ(OpenError(UniqueName("negative"), -5), "Channel creation is failed");
    EXPECT_EQ(OpenError(std::string(300, 'n'), kSize), "Channel creation is failed");
    // The refusals left the block as it was.
    static_cast<char*>(data)[0] = 'k';
    void* again = nullptr;
    TkitChannel other(name, again, 16);
    EXPECT_EQ(static_cast<char*>(again)[0], 'k');
}

namespace {

// Runs body in a forked child as user uid (no root's rights); its result, or -1.
int AsUser(uid_t uid, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Objects another user made first at a channel's names (open to everyone) are refused: the
// channel is not opened on them, and what that user put there is neither read nor changed.
TEST(KitChannel, RefusesObjectsAnotherUserMadeFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the two users as children, which needs root";
    constexpr uid_t kPlanter = 41001, kUser = 41002;
    const std::string name = "pelorin planted." + std::to_string(::getpid());
    const std::string block = "/kitChannel." + name, lock = "/kitChannel-lock." + name;
    struct TCase {
        const char* Planted;
        bool Block, Lock;
    };
    for (const TCase& c : {TCase{"the block", true, false}, TCase{"the lock", false, true}, TCase{"both", true, true}}) {
        SCOPED_TRACE(c.Planted);
        const int planted = AsUser(kPlanter, [&] {
            for (const auto& [path, wanted] : {std::pair{block, c.Block}, std::pair{lock, c.Lock}}) {
                if (!wanted)
                    continue;
                const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, kSize) != 0 || ::write(fd, "p", 1) != 1)
                    return 91;
                ::close(fd);
            }
            return 0;
        });
        ASSERT_EQ(planted, 0);
        const int opened = AsUser(kUser, [&] {
            try {
                void* data = nullptr;
                TkitChannel channel(name, data, kSize);
                static_cast<char*>(data)[1] = 'u';
                return 10;
            } catch (const EkitChannel& e) {
                return std::string(e.what()) == "Channel creation is failed" ? 0 : 11;
            }
        });
        EXPECT_EQ(opened, 0) << "10: opened on another user's object, 11: another message";
        if (c.Block) {
            const int fd = ::shm_open(block.c_str(), O_RDONLY, 0);
            ASSERT_GE(fd, 0);
            char bytes[2] = {};
            EXPECT_EQ(::pread(fd, bytes, 2, 0), 2);
            ::close(fd);
            EXPECT_EQ(bytes[0], 'p') << "the planter's data was cleared";
            EXPECT_EQ(bytes[1], '\0') << "the planter's data was changed";
        }
        ::shm_unlink(block.c_str());
        ::shm_unlink(lock.c_str());
    }
}
