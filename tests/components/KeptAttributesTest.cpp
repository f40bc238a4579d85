// What a save keeps besides the bytes: every replacing writer of the library and the runtime,
// run as user A of a shared group (a real non-root process), leaves A's file with its extended
// attributes (the library's hidden mark "user.DOSATTRIB" among them), its access ACL (a
// reading right of user B's), its mode, owner and group.  A move across file systems drops the
// set-user and set-group bits that a copy must not hand on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/TestPaths.h"
#include "tests/common/Xattrs.h"
#include "tests/components/FileUsers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KeptAttributesTestSource {

namespace {

namespace fs = std::filesystem;
using namespace FileUsers;

constexpr const char* kOldBytes = "[Keys]\nold=1\n";
constexpr const char* kNewText = "[Keys]\nnew=from the source\n";
constexpr const char* kUnitText = "unit u;\ninterface\nprocedure P;\nimplementation\nend.\n";
// Group bits equal to the ACL's mask below; the set-group bit, which a change of owner or group
// clears, is kept only where the mode is given after them.
constexpr mode_t kKeptFileMode = 02670;
constexpr const char* kHiddenAttribute = "user.DOSATTRIB";
constexpr const char* kHiddenValue = "0x2";
constexpr const char* kTagAttribute = "user.xdg.tags";
constexpr const char* kTagValue = "reef,blennies";
constexpr const char* kAccessAcl = "system.posix_acl_access";

// The access ACL as the kernel stores it: a version word, then (tag, permissions, id) entries
// in the order of their tags.  Owner rw, user B r, group rw, mask rwx, others nothing.
std::vector<char> AclGivingUserBRead() { return Xattrs::AccessAcl(6, kUserB, 4, 6); }

using Xattrs::Attribute;

class KeptAttributes : public UserAFixture {
protected:
    KeptAttributes() : UserAFixture("kept") {}
    void SetUp() override
    {
        UserAFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FolderAs(shared_, 0, kSharedGroup, kSharedFolderMode);
        const fs::path probe = shared_ / "probe";
        WriteAs(probe, "", kUserA, kSharedGroup, kKeptFileMode);
        if (::setxattr(probe.c_str(), kTagAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "the file system of " << shared_ << " keeps no user attributes: " << std::strerror(errno);
        const std::vector<char> acl = AclGivingUserBRead();
        haveAcl_ = ::setxattr(probe.c_str(), kAccessAcl, acl.data(), acl.size(), 0) == 0;
        fs::remove(probe);
    }
    void TearDown() override
    {
        if (!otherFs_.empty()) {
            std::error_code ec;
            fs::remove_all(otherFs_, ec);
        }
        UserAFixture::TearDown();
    }

    // A private folder of user A's on another file system than shared_ (a tmpfs under
    // /dev/shm), removed after the test; empty, with why, where there is none.
    fs::path OtherFileSystem(std::string& why)
    {
        std::string pattern = "/dev/shm/fg-kept-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            why = std::string("no /dev/shm to move from: ") + std::strerror(errno);
            return {};
        }
        otherFs_ = pattern;
        struct stat a {}, b {};
        if (::stat(otherFs_.c_str(), &a) != 0 || ::stat(shared_.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
            why = "/dev/shm and " + shared_.string() + " are one file system";
            return {};
        }
        FolderAs(otherFs_, kUserA, kGroupA, kPrivateMode);
        return otherFs_;
    }

    fs::path shared_ = dir_.path() / "shared";
    bool haveAcl_ = false;
    fs::path otherFs_;
};

struct TReplacingWriter {
    const char* Name;         // run_file_user's word for it
    const char* Target;       // the name of A's file it replaces
    const char* Source;       // the name of what it reads, "" where it reads nothing
    const char* SourceBytes;
};

const TReplacingWriter kReplacingWriters[] = {
    {"replace", "kept.txt", "new.txt", kNewText},
    {"store", "kept.txt", "new.txt", kNewText},
    {"fileop-copy", "kept.txt", "new.txt", kNewText},
    {"strings", "kept.txt", "new.txt", kNewText},
    {"ini", "kept.ini", "", ""},
    {"tini", "kept.ini", "", ""},
    {"help", "kept.cnt", "guide.hlp", ""},
    {"extract", "unit.int", "unit.pas", kUnitText},
};

TEST_F(KeptAttributes, EveryReplacingWriterKeepsAttributesAclModeAndOwner)
{
    if (!haveAcl_) {
        std::fprintf(stderr, "the file system of %s keeps no ACLs: only user attributes are checked\n", shared_.c_str());
    }
    const std::vector<char> acl = AclGivingUserBRead();
    for (const TReplacingWriter& writer : kReplacingWriters) {
        SCOPED_TRACE(writer.Name);
        const fs::path target = shared_ / writer.Target;
        WriteAs(target, kOldBytes, kUserA, kSharedGroup, kKeptFileMode);
        ASSERT_EQ(::setxattr(target.c_str(), kHiddenAttribute, kHiddenValue, std::strlen(kHiddenValue), 0), 0);
        ASSERT_EQ(::setxattr(target.c_str(), kTagAttribute, kTagValue, std::strlen(kTagValue), 0), 0);
        if (haveAcl_) {
            ASSERT_EQ(::setxattr(target.c_str(), kAccessAcl, acl.data(), acl.size(), 0), 0);
        }
        const std::string aclBefore = Attribute(target, kAccessAcl);
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        ASSERT_EQ(before.st_mode & 07777, kKeptFileMode);
        const fs::path source = shared_ / writer.Source;
        if (*writer.Source)
            WriteAs(source, writer.SourceBytes, kUserA, kSharedGroup, 0644);

        const TOutcome outcome =
            RunAsUserA(std::string(writer.Name) + " " + ShellQuote(source.string()) + " " + ShellQuote(target.string()), home_);
        ASSERT_TRUE(outcome.Ok) << outcome.Said;

        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "not replaced: the case is not met";
        EXPECT_NE(ReadAll(target), kOldBytes);
        EXPECT_EQ(Attribute(target, kHiddenAttribute), kHiddenValue) << "a hidden file turns visible";
        EXPECT_EQ(Attribute(target, kTagAttribute), kTagValue);
        if (haveAcl_) {
            EXPECT_EQ(Attribute(target, kAccessAcl), aclBefore) << "user B's right to read is lost";
        }
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, kUserA);
        EXPECT_EQ(after.st_gid, kSharedGroup);
        fs::remove(target);
        if (*writer.Source)
            fs::remove(source);
    }
}

// A program moved from another file system (/dev/shm) keeps its permission bits but not its
// set-user or set-group bit: the copy is a new file of the mover's, which rename() never makes.
TEST_F(KeptAttributes, AMoveAcrossFileSystemsDropsSetIdBits)
{
    std::string why;
    const fs::path otherFs = OtherFileSystem(why);
    if (otherFs.empty())
        GTEST_SKIP() << why;

    struct TCase {
        mode_t Mode;
        mode_t Moved;
    };
    const TCase cases[] = {{04755, 0755}, {02775, 0775}, {06750, 0750}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.Mode);
        const fs::path source = otherFs / "tool";
        const fs::path target = shared_ / "tool";
        WriteAs(source, "#!/bin/sh\n", kUserA, kGroupA, c.Mode);
        ASSERT_EQ(fs::status(source).permissions(), static_cast<fs::perms>(c.Mode));
        const TOutcome outcome =
            RunAsUserA("fileop-move " + ShellQuote(source.string()) + " " + ShellQuote(target.string()), home_);
        ASSERT_TRUE(outcome.Ok) << outcome.Said;
        EXPECT_FALSE(fs::exists(source));
        struct stat moved {};
        ASSERT_EQ(::stat(target.c_str(), &moved), 0);
        EXPECT_EQ(moved.st_mode & 07777, c.Moved);
        fs::remove(target);
    }
}

// A file moved from another file system (/dev/shm) keeps what rename() keeps within one: its
// attributes (a hidden file stays hidden), its ACL and its mode, a read-only one's too.
TEST_F(KeptAttributes, AMoveAcrossFileSystemsKeepsAttributesAclAndMode)
{
    std::string why;
    const fs::path otherFs = OtherFileSystem(why);
    if (otherFs.empty())
        GTEST_SKIP() << why;
    const fs::path probe = otherFs / "probe";
    WriteAs(probe, "", kUserA, kGroupA, 0600);
    if (::setxattr(probe.c_str(), kTagAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "/dev/shm keeps no user attributes: " << std::strerror(errno);
    const std::vector<char> acl = AclGivingUserBRead();
    const bool withAcl = haveAcl_ && ::setxattr(probe.c_str(), kAccessAcl, acl.data(), acl.size(), 0) == 0;
    fs::remove(probe);

    for (const mode_t mode : {mode_t{0640}, mode_t{0440}}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        const fs::path source = otherFs / "notes.txt";
        const fs::path target = shared_ / "notes.txt";
        WriteAs(source, kNewText, kUserA, kGroupA, 0600);
        ASSERT_EQ(::setxattr(source.c_str(), kHiddenAttribute, kHiddenValue, std::strlen(kHiddenValue), 0), 0);
        ASSERT_EQ(::setxattr(source.c_str(), kTagAttribute, kTagValue, std::strlen(kTagValue), 0), 0);
        if (withAcl) {
            ASSERT_EQ(::setxattr(source.c_str(), kAccessAcl, acl.data(), acl.size(), 0), 0);
        }
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        const std::string aclBefore = Attribute(source, kAccessAcl);
        struct stat before {};
        ASSERT_EQ(::stat(source.c_str(), &before), 0);

        const TOutcome outcome =
            RunAsUserA("fileop-move " + ShellQuote(source.string()) + " " + ShellQuote(target.string()), home_);
        ASSERT_TRUE(outcome.Ok) << outcome.Said;
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(ReadAll(target), kNewText);
        EXPECT_EQ(Attribute(target, kHiddenAttribute), kHiddenValue) << "a hidden file turns visible";
        EXPECT_EQ(Attribute(target, kTagAttribute), kTagValue);
        if (withAcl) {
            EXPECT_EQ(Attribute(target, kAccessAcl), aclBefore) << "user B's right to read is lost";
        }
        struct stat moved {};
        ASSERT_EQ(::stat(target.c_str(), &moved), 0);
        EXPECT_EQ(moved.st_mode & 07777, before.st_mode & 07777);
        fs::remove(target);
    }
}

}  // namespace

}  // namespace KeptAttributesTestSource
