// Without XDG_RUNTIME_DIR the running-copy marker lives in a folder of fixed name in the shared
// temporary folder, where another user could make it first or put a link in its place: it is
// used only as a folder of this user's, mode 0700, with a lock file of this user's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "framework/visual/core/InstanceGuard.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace InstanceFolderTestSource {

namespace {

constexpr uid_t kOtherUser = 41001;
constexpr const char* kVictimBytes = "a file of this user's that nothing may change\n";

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstanceFolder : public ::testing::Test {
protected:
    TestPaths::ScratchDir tmp{"instfolder"};
    TestEnv::ScopedEnv temporary{"TMPDIR", tmp.path().string()};
    TestEnv::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
    const std::string folder = InstanceGuard::SharedTemporaryFolder();
    const std::string victim = tmp / "victim";
};

}  // namespace

// The folder is made private to this user, and one of this user's that an older version left
// open to others is made private; the first copy holds the marker, a second copy sees it.
TEST_F(InstanceFolder, FolderOfThisUsersIsMadePrivateAndKeepsOneCopyRunning)
{
    EXPECT_EQ(InstanceGuard::RuntimeFolder(), folder);
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), tmp.path());
    for (bool older : {false, true}) {
        SCOPED_TRACE(older);
        if (older) {
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        }
        InstanceGuard::TInstanceLock first("guarded");
        EXPECT_TRUE(first.Acquired()) << first.Failure();
        EXPECT_EQ(ModeOf(folder), 0700u);
        InstanceGuard::TInstanceLock second("guarded");
        EXPECT_FALSE(second.Acquired());
        EXPECT_EQ(second.Failure(), "");  // another copy holds it: no fault
    }
}

// Something else in the folder's place, a folder of another user's, or a lock file that is a
// link or another user's: no marker is taken, the message names the folder or file and what
// is wrong, and the file a link names keeps its bytes.
TEST_F(InstanceFolder, FolderOrLockFileNotThisUsersIsRefusedWithTheReason)
{
    std::ofstream(victim) << kVictimBytes;
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void()> plant;
        std::string expected;
    };
    const std::string lockFile = folder + "/" + InstanceGuard::MarkerStem("guarded") + ".lock";
    const std::vector<Case> cases = {
        {"link in the folder's place", false,
         [&] { ASSERT_EQ(::symlink(tmp.path().c_str(), folder.c_str()), 0); }, "a link or a file is in the folder's place"},
        {"file in the folder's place", false, [&] { std::ofstream(folder) << "x"; },
         "a link or a file is in the folder's place"},
        {"folder of another user's", true,
         [&] {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
         },
         "belongs to user 41001"},
        {"lock file that is a link", false,
         [&] {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(::symlink(victim.c_str(), lockFile.c_str()), 0);
         },
         "it is a symbolic link"},
        {"lock file of another user's", true,
         [&] {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             std::ofstream(lockFile) << "";
             ASSERT_EQ(::chown(lockFile.c_str(), kOtherUser, kOtherUser), 0);
         },
         "not a file of this user's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;  // only root can give a file to another user
        std::filesystem::remove_all(folder);
        c.plant();
        InstanceGuard::TInstanceLock lock("guarded");
        EXPECT_FALSE(lock.Acquired());
        EXPECT_NE(lock.Failure().find(c.expected), std::string::npos) << lock.Failure();
        EXPECT_NE(lock.Failure().find(folder), std::string::npos) << lock.Failure();
        EXPECT_EQ(ReadFile(victim), kVictimBytes);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace InstanceFolderTestSource
