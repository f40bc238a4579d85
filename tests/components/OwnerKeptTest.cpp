// Saves and moves that keep files their owners': the library's and the runtime's replacing
// writers, run as user A of a shared group (a real non-root process), leave user B's
// group-writable file B's, and B still writes it; killed at each of their writing calls while
// they write such a file in place, what they leave reads old or new, whole, and the next
// writer puts it right.  A move across file systems (a tmpfs mounted here) keeps the owner,
// mode, attributes and ACL of every file and folder it carries, a 2770 subfolder's too, or
// says what it could not keep and leaves the original.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "tests/common/KillAtCall.h"
#include "tests/common/TestPaths.h"
#include "tests/common/Xattrs.h"
#include "tests/components/FileUsers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace OwnerKeptTestSource {

namespace {

namespace fs = std::filesystem;
using namespace FileUsers;

constexpr mode_t kGroupFile = 0660;
constexpr const char* kOld = "[Keys]\nold=1\nnotes=a longer line than the new text has, so a cut write shows\n";
constexpr const char* kTagAttribute = "user.xdg.tags";
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// Runs run_file_user as uid (its own group, and the shared one as a further group).
TOutcome RunAs(uid_t uid, const std::string& arguments, const fs::path& home)
{
    const auto r = RunCommand("setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                              " --groups=" + std::to_string(kSharedGroup) + " -- env HOME=" +
                              ShellQuote(home.string()) + " " + ShellQuote(TestPaths::ForOtherUsers(FileUser).string()) +
                              " " + arguments + " 2>&1");
    TOutcome outcome;
    outcome.Said = r.Output;
    outcome.Ok = r.Status == 0 && r.Output.find("ok\n") != std::string::npos;
    return outcome;
}

std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

using Xattrs::Attribute;

// An ACL as the kernel stores it: owner rwx, user A rw-, group rwx, mask rwx, others none.
std::vector<char> AclGivingUserA() { return Xattrs::AccessAcl(7, kUserA, 6, 7); }

class OwnerKept : public UserAFixture {
protected:
    OwnerKept() : UserAFixture("owner-kept") {}
    void SetUp() override
    {
        UserAFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FolderAs(shared_, 0, kSharedGroup, kSharedFolderMode);
        FolderAs(homeB_, kUserB, kUserB, kPrivateMode);
        WriteAs(source_, "[Keys]\nnew=1\n", kUserA, kSharedGroup, 0644);
    }
    void TearDown() override
    {
        if (mounted_)
            (void)::umount2(mount_.c_str(), MNT_DETACH);
        if (fuse_)
            (void)RunCommand("fusermount -u " + ShellQuote(mount_.string()) + " 2>/dev/null || umount -l " +
                             ShellQuote(mount_.string()));
        UserAFixture::TearDown();
    }

    // B's file, group-writable, holding kOld.
    void OwnersFile() { WriteAs(file_, kOld, kUserB, kSharedGroup, kGroupFile); }

    fs::path shared_ = dir_.path() / "shared";
    fs::path homeB_ = dir_.path() / "homeB";
    fs::path file_ = shared_ / "owners.ini";
    fs::path source_ = dir_.path() / "new.txt";
    fs::path mount_ = dir_.path() / "other";
    bool mounted_ = false;
    bool fuse_ = false;
};

// run_file_user's writers that replace a file, with what they leave there from source_.
struct TWriter {
    const char* Word;
    bool FromSource;  // its SOURCE is source_, else a help file's name
};
const TWriter kWriters[] = {{"replace", true}, {"store", true}, {"strings", true}, {"fileop-copy", true},
                            {"ini", false},    {"tini", false}, {"help", false}};

std::string Arguments(const TWriter& w, const fs::path& source, const fs::path& target)
{
    return std::string(w.Word) + " " + ShellQuote(w.FromSource ? source.string() : "guide.hlp") + " " +
           ShellQuote(target.string());
}

TEST_F(OwnerKept, EveryWriterLeavesAGroupWritableFileOfAnotherUserItsOwnersWhoStillWritesIt)
{
    for (const TWriter& w : kWriters) {
        SCOPED_TRACE(w.Word);
        OwnersFile();
        const TOutcome a = RunAs(kUserA, Arguments(w, source_, file_), home_);
        ASSERT_TRUE(a.Ok) << a.Said;
        struct stat st {};
        ASSERT_EQ(::stat(file_.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUserB) << "the save took the file over";
        EXPECT_EQ(st.st_gid, kSharedGroup);
        EXPECT_EQ(st.st_mode & 07777, kGroupFile);
        EXPECT_NE(ReadAll(file_), kOld) << "nothing was written";
        EXPECT_EQ(Entries(shared_), std::set<std::string>{"owners.ini"}) << "a copy was left beside it";
        const TOutcome b = RunAs(kUserB, Arguments(w, source_, file_), homeB_);
        EXPECT_TRUE(b.Ok) << "the owner may no longer write it: " << b.Said;
        fs::remove(file_);
    }
}

// Killed at each writing call while it writes B's file in place, a writer leaves it reading as
// it was or as written, whole (a reader reads the kept copy while one stands), and the next
// writer, A's again, puts the file right and leaves no copy.
TEST_F(OwnerKept, AKillDuringAWriteInPlaceIsMendedByTheNextOpen)
{
    if (!KillAtCall::StraceAvailable())
        GTEST_SKIP() << "strace is not installed (tools/packages/test.txt)";
    for (const char* word : {"tini", "replace"}) {
        SCOPED_TRACE(word);
        const TWriter w{word, std::string(word) == "replace"};
        const std::string command = "setpriv --reuid=" + std::to_string(kUserA) + " --regid=" + std::to_string(kUserA) +
                                    " --groups=" + std::to_string(kSharedGroup) + " -- env HOME=" +
                                    ShellQuote(home_.string()) + " " +
                                    ShellQuote(TestPaths::ForOtherUsers(FileUser).string()) + " " +
                                    Arguments(w, source_, file_);
        OwnersFile();
        const KillAtCall::TCallCounts traced = KillAtCall::CountCalls(command, (dir_.path() / "calls.strace").string());
        ASSERT_EQ(traced.Run.Status, 0) << traced.Run.Output;
        const std::string written = ReadAll(file_);
        ASSERT_NE(written, kOld);
        ASSERT_GT(traced.Counts.count("ftruncate"), 0u) << "no write in place";
        int kills = 0;
        for (const auto& [call, count] : traced.Counts) {
            for (int n = 1; n <= count; ++n) {
                SCOPED_TRACE("killed at " + call + " #" + std::to_string(n));
                OwnersFile();
                const auto run = KillAtCall::RunKilledAt(call, n, command);
                kills += run.Status != 0;
                // The next open reads the file whole, as it was or as written.
                std::string text;
                ASSERT_EQ(FileModel::ReadWholeFile(file_.string(), text), FileModel::ioOk);
                EXPECT_TRUE(text == kOld || text == written) << text;
                const TOutcome next = RunAs(kUserA, Arguments(w, source_, file_), home_);
                ASSERT_TRUE(next.Ok) << next.Said;
                EXPECT_EQ(ReadAll(file_), written);
                EXPECT_EQ(Entries(shared_), std::set<std::string>{"owners.ini"}) << "a copy was left beside it";
                struct stat st {};
                ASSERT_EQ(::stat(file_.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, kUserB);
                if (HasFailure())
                    return;
            }
        }
        EXPECT_GE(kills, 6) << "too few kill points met";
    }
}

// Root moves a tree of B's from a tmpfs mounted here to the scratch file system: every folder
// and file arrives with B as owner, its group, mode (a 2770 subfolder 2770), user attributes
// and ACL (a folder's default ACL too).  User A, who may not give a copy away, moving B's
// file across is refused with the owner named, and the original stays.
TEST_F(OwnerKept, AMoveAcrossFileSystemsKeepsOwnerModeAttributesAndAclOfEverything)
{
    fs::create_directory(mount_);
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs to move from: " << std::strerror(errno);
    mounted_ = true;
    const fs::path tree = mount_ / "proj";
    const fs::path sub = tree / "sub";
    const fs::path file = sub / "notes.txt";
    FolderAs(tree, kUserB, kSharedGroup, 02770);
    FolderAs(sub, kUserB, kSharedGroup, 02770);
    WriteAs(file, "notes\n", kUserB, kSharedGroup, 0640);
    const std::vector<char> acl = AclGivingUserA();
    for (const fs::path& p : {tree, sub, file}) {
        ASSERT_EQ(::setxattr(p.c_str(), kTagAttribute, "reef", 4, 0), 0) << std::strerror(errno);
        ASSERT_EQ(::setxattr(p.c_str(), kAccessAcl, acl.data(), acl.size(), 0), 0) << std::strerror(errno);
    }
    ASSERT_EQ(::setxattr(sub.c_str(), kDefaultAcl, acl.data(), acl.size(), 0), 0) << std::strerror(errno);
    struct TBefore {
        fs::path Relative;
        struct stat St;
        std::string Acl, DefaultAcl;
    };
    std::vector<TBefore> before;
    for (const fs::path& p : {tree, sub, file}) {
        TBefore b{fs::relative(p, mount_), {}, Attribute(p, kAccessAcl), Attribute(p, kDefaultAcl)};
        ASSERT_EQ(::lstat(p.c_str(), &b.St), 0);
        before.push_back(b);
    }
    const fs::path target = shared_ / "proj";
    const auto moved =
        RunCommand(ShellQuote(FileUser.string()) + " fileop-move " + ShellQuote(tree.string()) + " " + ShellQuote(target.string()) + " 2>&1");
    ASSERT_EQ(moved.Status, 0) << moved.Output;
    EXPECT_FALSE(fs::exists(tree));
    for (const TBefore& b : before) {
        SCOPED_TRACE(b.Relative.string());
        const fs::path p = shared_ / b.Relative;
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, b.St.st_uid) << "the owner is lost";
        EXPECT_EQ(st.st_gid, b.St.st_gid);
        EXPECT_EQ(st.st_mode & 07777, b.St.st_mode & 07777) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(Attribute(p, kTagAttribute), "reef");
        EXPECT_EQ(Attribute(p, kAccessAcl), b.Acl);
        EXPECT_EQ(Attribute(p, kDefaultAcl), b.DefaultAcl);
    }

    // A may write B's file and its folder, but may not make a copy of it B's.
    const fs::path bs = mount_ / "bs.txt";
    ASSERT_EQ(::chmod(mount_.c_str(), 0777), 0);
    WriteAs(bs, "B's\n", kUserB, kSharedGroup, kGroupFile);
    const TOutcome a = RunAs(kUserA, "fileop-move " + ShellQuote(bs.string()) + " " + ShellQuote((shared_ / "bs.txt").string()), home_);
    EXPECT_FALSE(a.Ok);
    EXPECT_NE(a.Said.find("could not keep its owner user " + std::to_string(kUserB)), std::string::npos) << a.Said;
    EXPECT_EQ(ReadAll(bs), "B's\n") << "the original went";
}

// A mount that shows every file as user B's and the group's to write (bindfs --force-user):
// user A's writers make new files there and write them again, as the system lets them, never
// refused for the owner it shows.
TEST_F(OwnerKept, OnAMountThatShowsEveryFileAsAnotherUsersAWriterMakesAndWritesFiles)
{
    if (RunCommand("command -v bindfs >/dev/null 2>&1").Status != 0)
        GTEST_SKIP() << "no bindfs (tools/packages/test.txt)";
    const fs::path real = dir_.path() / "real";
    FolderAs(real, kUserA, kSharedGroup, kSharedFolderMode);
    fs::create_directory(mount_);
    const auto mounted = RunCommand("bindfs --force-user=" + std::to_string(kUserB) + " --force-group=" +
                                    std::to_string(kSharedGroup) + " --perms=g+rw -o allow_other " + ShellQuote(real.string()) +
                                    " " + ShellQuote(mount_.string()) + " 2>&1");
    if (mounted.Status != 0)
        GTEST_SKIP() << "cannot mount bindfs: " << mounted.Output;
    fuse_ = true;
    for (const TWriter& w : kWriters) {
        if (std::string(w.Word) == "fileop-copy" || std::string(w.Word) == "help")
            continue;  // a copy, no save; a contents file to add to must be there
        SCOPED_TRACE(w.Word);
        const fs::path target = mount_ / (std::string(w.Word) + ".ini");
        const TOutcome made = RunAs(kUserA, Arguments(w, source_, target), home_);
        EXPECT_TRUE(made.Ok) << "a new file was refused: " << made.Said;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUserB) << "the mount shows its files as B's";
        const TOutcome again = RunAs(kUserA, Arguments(w, source_, target), home_);
        EXPECT_TRUE(again.Ok) << "the file made was refused: " << again.Said;
    }
}

}  // namespace

}  // namespace OwnerKeptTestSource
