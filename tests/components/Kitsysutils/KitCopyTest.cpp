// Copying, replacing and removing files and starting programs, in a temporary tree: block
// progress, cancel, failed copies reported with their reason, programs started without a shell,
// replacement through a file beside the target, and the interface-section extract.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/kitClasses/kitClasses_FileVersionInfo.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Utf8.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitCopyTestSource {

namespace {

using namespace Kitsysutils;
namespace fs = std::filesystem;

// A file that is missing reads as an empty string rather than an error, which the wait loop for
// the started program's marker relies on. The stream-buffer iterators copy every byte, blanks and
// line ends included.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& p, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next call already sees the whole file. An existing file keeps its mode, since it is only
    // truncated.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Makes n bytes whose 256-byte cycle drifts, so a block that is dropped, repeated or misplaced
// changes the comparison. Byte 0 is 0, byte 1 is 131 and byte 2 is 262 & 255 = 6. At 65536 the
// product gives 0 again but 65536 / 251 adds 261, so the byte is 5, and a copy that began again at
// the second block would not match.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

// Gives each test a folder of its own, emptied before and removed after. Tests count the entries
// in it, so a file put there by the fixture would break them.
class KitCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart, and the test's name
        // keeps tests of one process apart.
        dir_ = fs::path(::testing::TempDir()) / ("kitcopy-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended early may have left under the same process id. Removing a
        // folder that does not exist is no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Runs after a failed ASSERT too. Links in the tree are removed as links and not followed, so
    // what they name outside would stay.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// What the progress callback saw, as pairs of bytes copied and total, and after how many calls it
// should cancel.
struct Calls {
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    size_t stopAfter = 0;  // 0: never stop
};
// The callback is a plain function and the tests pass null as its object, so it finds its list
// here. It must point to a live Calls before a copy is started with Record, which does not check
// for null.
Calls* gCalls = nullptr;

void Record(Classes::TObject*, uint64_t copied, uint64_t total, bool& terminate)
{
    gCalls->seen.emplace_back(copied, total);
    // The call is counted before the comparison, so stopAfter = 1 cancels on the very first
    // report. terminate is only ever set, never cleared.
    if (gCalls->stopAfter != 0 && gCalls->seen.size() >= gCalls->stopAfter)
        terminate = true;
}

TEST_F(KitCopy, BlocksReportProgressAndCancelStopsAfterTheBlock)
{
    // 150000 bytes are two blocks of 65536 and a rest of 18928, so the last block is a short one.
    const std::string data = Pattern(150000);
    WriteAll(dir_ / "src", data);

    Calls calls;
    gCalls = &calls;
    ASSERT_TRUE(kitCopyFileEx((dir_ / "src").string(), (dir_ / "dst").string(), 0, Record, nullptr));
    // Block size 0 stands for 65536 here. The first number is the running sum and not the block's
    // size: 65536, 131072, then 150000 after the short block.
    const std::vector<std::pair<uint64_t, uint64_t>> want{{65536, 150000}, {131072, 150000}, {150000, 150000}};
    EXPECT_EQ(calls.seen, want);
    EXPECT_EQ(ReadAll(dir_ / "dst"), data);

    Calls stop;
    stop.stopAfter = 1;
    gCalls = &stop;
    errno = 0;
    EXPECT_FALSE(kitCopyFileEx((dir_ / "src").string(), (dir_ / "cut").string(), 0, Record, nullptr));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(stop.seen.size(), 1u);
    // A cancelled copy leaves what it had written: the reported block is in the target, and the
    // target is not removed.
    EXPECT_EQ(ReadAll(dir_ / "cut"), data.substr(0, 65536));
    gCalls = nullptr;

    // Without a callback, and with an odd block size, the copy is still whole.
    ASSERT_TRUE(kitCopyFileEx((dir_ / "src").string(), (dir_ / "odd").string(), 7777, nullptr, nullptr));
    // 7777 does not divide the size: 19 blocks make 147763 bytes and a last one carries 2237.
    EXPECT_EQ(ReadAll(dir_ / "odd"), data);
    // The target exists by now, so this covers copying over an older file as well.
    ASSERT_TRUE(kitCopyFile((dir_ / "src").string(), (dir_ / "odd").string()));
    EXPECT_EQ(ReadAll(dir_ / "odd"), data);
}

TEST_F(KitCopy, FailedCopiesAreReportedWithTheirReason)
{
    WriteAll(dir_ / "src", Pattern(100000));
    // The rows fail at different stages. The first two cannot open a file; /dev/full opens
    // normally and fails only when bytes are written, so that row shows that write errors are
    // reported and not just open errors.
    struct Case {
        const char* what;
        fs::path source, dest;
        int err;
    } cases[] = {
        {"missing source", dir_ / "none", dir_ / "d1", ENOENT},
        {"dest in a missing folder", dir_ / "src", dir_ / "no" / "d2", ENOENT},
        {"source is a folder", dir_, dir_ / "d3", EISDIR},
        {"device is full", dir_ / "src", "/dev/full", ENOSPC},
    };
    for (const auto& c : cases) {
        // Cleared in each round, or a code left by the row before could pass for this one's.
        errno = 0;
        EXPECT_FALSE(kitCopyFileEx(c.source.string(), c.dest.string(), 0, nullptr, nullptr)) << c.what;
        EXPECT_EQ(errno, c.err) << c.what;
    }
    EXPECT_EQ(ReadAll(dir_ / "src"), Pattern(100000));
    // The missing source is noticed without an empty target being left behind.
    EXPECT_FALSE(fs::exists(dir_ / "d1"));

    uint64_t size = 0;
    ASSERT_TRUE(kitGetFileSize((dir_ / "src").string(), size));
    EXPECT_EQ(size, 100000u);
    EXPECT_FALSE(kitGetFileSize((dir_ / "none").string(), size));
}

// Opening the target emptied it before anything was read: a copy onto the file itself, or onto
// a link to it, lost the file and reported success.
TEST_F(KitCopy, ACopyOntoTheFileItselfIsRefusedAndTheFileKeepsItsBytes)
{
    // Longer than one default block of 65536, so a loss after the first block would show too.
    const std::string data = Pattern(70000);
    WriteAll(dir_ / "src", data);
    fs::create_symlink(dir_ / "src", dir_ / "symlink");
    fs::create_hard_link(dir_ / "src", dir_ / "hardlink");
    fs::create_directory(dir_ / "sub");
    // sub/up leads back to the test folder, so sub/up/src is src under a path that shares no link
    // at its last step.
    fs::create_directory_symlink(dir_, dir_ / "sub" / "up");
    const struct {
        const char* what;
        fs::path dest;
    } cases[] = {
        {"the same path", dir_ / "src"},
        {"the same file by another spelling", dir_ / "sub" / ".." / "src"},
        {"a symbolic link to it", dir_ / "symlink"},
        {"a hard link to it", dir_ / "hardlink"},
        {"through a link to its folder", dir_ / "sub" / "up" / "src"},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_FALSE(kitCopyFile((dir_ / "src").string(), c.dest.string())) << c.what;
        EXPECT_EQ(errno, kitSameFileError) << c.what;
        errno = 0;
        // The same refusal has to hold with a callback and a block size given.
        EXPECT_FALSE(kitCopyFileEx((dir_ / "src").string(), c.dest.string(), 4096,
                                   [](Classes::TObject*, uint64_t, uint64_t, bool&) {}, nullptr))
            << c.what;
        EXPECT_EQ(errno, kitSameFileError) << c.what;
        errno = 0;
        EXPECT_FALSE(kitReplaceFile((dir_ / "src").string(), c.dest.string())) << c.what;
        EXPECT_EQ(errno, kitSameFileError) << c.what;
        EXPECT_TRUE(kitSameFile((dir_ / "src").string(), c.dest.string())) << c.what;
        // Fatal, because the later rows compare against this file and mean nothing once it is
        // damaged.
        ASSERT_EQ(ReadAll(dir_ / "src"), data) << c.what;
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "symlink"));
    // Two names still share the file. Had a replacement put a new file at either name, the count
    // would have dropped to 1.
    EXPECT_EQ(fs::hard_link_count(dir_ / "src"), 2u);
    // Another file of the same bytes is no such case.
    ASSERT_TRUE(kitCopyFile((dir_ / "src").string(), (dir_ / "copy").string()));
    // Sameness is a matter of the file and not of its contents, so copies in both directions go
    // through.
    EXPECT_FALSE(kitSameFile((dir_ / "src").string(), (dir_ / "copy").string()));
    ASSERT_TRUE(kitCopyFile((dir_ / "copy").string(), (dir_ / "src").string()));
    EXPECT_EQ(ReadAll(dir_ / "hardlink"), data);
}

TEST_F(KitCopy, ANewTargetTakesTheSourcesPermissionsSoAProgramStaysExecutable)
{
    WriteAll(dir_ / "tool.sh", "#!/bin/sh\n");
    ::chmod((dir_ / "tool.sh").c_str(), 0750);
    // A new file's mode depends on the process's mask, so the mask is pinned. 022 takes away only
    // write for group and others, which 0750 does not grant, so the full 0750 must arrive.
    const mode_t mask = ::umask(022);
    const bool copied = kitCopyFile((dir_ / "tool.sh").string(), (dir_ / "copy.sh").string());
    ::umask(mask);
    // Checked only after the mask is put back: a failed ASSERT leaves the test at once, and the
    // changed mask would stay for the tests that follow.
    ASSERT_TRUE(copied);
    EXPECT_EQ(fs::status(dir_ / "copy.sh").permissions() & fs::perms::all, static_cast<fs::perms>(0750));
}

TEST_F(KitCopy, SizesBeyondFourGibibytesAreReported)
{
    // A sparse file: no disk space is used.
    const fs::path big = dir_ / "big";
    {
        std::ofstream(big, std::ios::binary) << 'x';
    }
    // 4294967301 bytes. A size cut to 32 bits would come out as 5.
    const uint64_t want = (uint64_t{1} << 32) + 5;
    fs::resize_file(big, want);
    uint64_t size = 0;
    ASSERT_TRUE(kitGetFileSize(big.string(), size));
    EXPECT_EQ(size, want);
}

TEST_F(KitCopy, ProgramsStartWithoutAShellAndAFailedStartIsReported)
{
    // The blank and the semicolon are both part of one file name.
    const fs::path odd = dir_ / "a b;touch x";
    ASSERT_TRUE(kitRunEx("touch \"" + odd.string() + "\"", true));
    // Looked for at once, so the start above must have waited for touch to end.
    EXPECT_TRUE(fs::exists(odd));
    // The ";" reached touch as text: no shell ran a second command.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    errno = 0;
    // The failure to find the program has to come back to the caller as false with ENOENT, and not
    // merely show as a child that ended badly.
    EXPECT_FALSE(kitRunEx("pelorin-no-such-program-here --x", true));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(kitRun(""));

    // Quotes group and are dropped: "a b" is one argument, the two blanks after it make no empty
    // argument, and the quotes around q pair up as an empty pair, "q" and another empty pair,
    // which joined with x give qx.
    EXPECT_EQ(kitSplitCommandLine("prog \"a b\"  c \"\"\"q\"\"\"x"), (std::vector<std::string>{"prog", "a b", "c", "qx"}));
}

// Children of this process that have ended but whose exit nobody collected, by program name.
int ZombieChildren(const std::string& name)
{
    int count = 0;
    // Walks all of /proc, including entries that are no processes. Those without a readable stat
    // line, and processes that vanish during the walk, are skipped below.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        // The name stands in parentheses and may itself hold blanks or parentheses, so it runs
        // from the first "(" to the last ")".
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        char state = 0;
        long ppid = 0;
        // The state and the parent's id follow the name. In "812 (zombie-probe) Z 700" the ")" is
        // at 17, so reading starts at 19 with "Z 700". Linux keeps only 15 bytes of a name here,
        // so a longer one passed to this function would never match.
        if (std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &ppid) == 2 && state == 'Z' &&
            ppid == static_cast<long>(::getpid()) && stat.substr(open + 1, close - open - 1) == name)
            ++count;
    }
    return count;
}

TEST_F(KitCopy, ProgramsStartedWithoutWaitingLeaveNoZombies)
{
    // A copy under its own name, so that other children of the test program are not counted.
    const fs::path probe = dir_ / "zombie-probe";
    fs::copy_file("/bin/true", probe);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(kitRun(probe.string()));
    int left = -1;
    // Ended children may be collected a little later, so this polls every 10 ms, for about 5
    // seconds at most, and stops at the first count of 0. Starting at -1 ensures one count.
    for (int i = 0; i < 500 && left != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = ZombieChildren("zombie-probe");
    }
    EXPECT_EQ(left, 0);
}

TEST_F(KitCopy, ReplaceGoesThroughAFileBesideTheTarget)
{
    WriteAll(dir_ / "new", "new contents");
    ::chmod((dir_ / "new").c_str(), 0750);
    WriteAll(dir_ / "old", "old contents");
    ::chmod((dir_ / "old").c_str(), 0640);

    // A reader holding the old file keeps seeing it.
    std::ifstream reader(dir_ / "old", std::ios::binary);
    ASSERT_TRUE(kitReplaceFile((dir_ / "new").string(), (dir_ / "old").string()));
    EXPECT_EQ(ReadAll(dir_ / "old"), "new contents");
    EXPECT_EQ(ReadAll(dir_ / "new"), "new contents");  // the source stays
    EXPECT_EQ(fs::status(dir_ / "old").permissions() & fs::perms::all, static_cast<fs::perms>(0640))
        << "the replaced file keeps its own mode";
    // Read only now, after the replacement. The open stream still belongs to the old file, which
    // would not be so if the target had been rewritten in place.
    std::string held((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(held, "old contents");

    // A failed replacement keeps the target and leaves nothing behind.
    errno = 0;
    EXPECT_FALSE(kitReplaceFile((dir_ / "missing").string(), (dir_ / "old").string()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ReadAll(dir_ / "old"), "new contents");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    // Folder order is unspecified, hence the sort. A scratch file left by the failed replacement
    // would be a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new", "old"}));

    EXPECT_TRUE(kitRemoveFile((dir_ / "new").string()));
    EXPECT_FALSE(fs::exists(dir_ / "new"));
    errno = 0;
    EXPECT_FALSE(kitRemoveFile((dir_ / "new").string()));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(KitCopy, ReplacingThroughALinkReplacesTheFileItNamesWithItsModeAndOwner)
{
    constexpr uid_t kNobody = 65534;
    fs::create_directories(dir_ / "data");
    WriteAll(dir_ / "data/real.cfg", "old settings");
    ::chmod((dir_ / "data/real.cfg").c_str(), 0600);
    const bool root = ::geteuid() == 0;
    // Only root may give files away, so ownership is prepared and checked just when the test runs
    // as root; the mode is checked for everyone.
    if (root) {
        ASSERT_EQ(::chown((dir_ / "data/real.cfg").c_str(), kNobody, kNobody), 0);
    }
    // A relative link counts from the folder that holds it and not from the working folder, so the
    // replacement has to resolve it that way.
    fs::create_symlink("data/real.cfg", dir_ / "link.cfg");
    WriteAll(dir_ / "new.cfg", "new settings");
    ::chmod((dir_ / "new.cfg").c_str(), 0755);

    ASSERT_TRUE(kitReplaceFile((dir_ / "new.cfg").string(), (dir_ / "link.cfg").string())) << std::strerror(errno);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.cfg")) << "the link is still a link";
    EXPECT_EQ(fs::read_symlink(dir_ / "link.cfg"), "data/real.cfg");
    EXPECT_EQ(ReadAll(dir_ / "data/real.cfg"), "new settings");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "data/real.cfg").c_str(), &st), 0);
    // 07777 drops the file type but keeps the special bits, so the new file may not gain those
    // either. The source's 0755 must not come through.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a 0600 file stays 0600";
    if (root) {
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
    }

    // A link that names no file is refused and stays as it was.
    fs::create_symlink("data/none.cfg", dir_ / "dangling.cfg");
    errno = 0;
    EXPECT_FALSE(kitReplaceFile((dir_ / "new.cfg").string(), (dir_ / "dangling.cfg").string()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.cfg"));
    // Refusing also means not creating the file the link names.
    EXPECT_FALSE(fs::exists(dir_ / "data/none.cfg"));
}

// In a folder others may write to, another user's link at the name would otherwise send the
// new bytes into whatever file of this user's it names.  Not even the folder's owner's link is
// followed to this user's file; a link to its maker's own file is.
TEST_F(KitCopy, ALinkThatAnotherUserMadeIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    constexpr uid_t kOther = 65534;
    fs::create_directories(dir_ / "shared");
    WriteAll(dir_ / "mine.cfg", "my settings");
    WriteAll(dir_ / "new.cfg", "new settings");
    const fs::path planted = dir_ / "shared" / "guide.cfg";
    fs::create_symlink(dir_ / "mine.cfg", planted);
    // lchown changes the link itself. chown would follow it and give mine.cfg away, and then link
    // and file would have the same owner, which is the allowed case at the end.
    ASSERT_EQ(::lchown(planted.c_str(), kOther, kOther), 0);
    // Through a link of this user's to the planted one, too.
    fs::create_symlink(planted, dir_ / "via.cfg");

    // via.cfg belongs to this user and leads to the planted link, so looking at the owner of the
    // first link alone would not be enough.
    for (const fs::path& dest : {planted, dir_ / "via.cfg"}) {
        SCOPED_TRACE(dest.string());
        errno = 0;
        EXPECT_FALSE(kitReplaceFile((dir_ / "new.cfg").string(), dest.string()));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(ReadAll(dir_ / "mine.cfg"), "my settings");
        EXPECT_TRUE(fs::is_symlink(planted));
    }

    // Owning the folder gives no right to what the link names; a link to a file of its
    // maker's own is followed.
    ASSERT_EQ(::chown((dir_ / "shared").c_str(), kOther, kOther), 0);
    errno = 0;
    EXPECT_FALSE(kitReplaceFile((dir_ / "new.cfg").string(), planted.string()));
    EXPECT_EQ(errno, EACCES);
    // From here the link and the file it names have one owner, which is the only thing changed
    // since the refusal above.
    ASSERT_EQ(::chown((dir_ / "mine.cfg").c_str(), kOther, kOther), 0);
    ASSERT_TRUE(kitReplaceFile((dir_ / "new.cfg").string(), planted.string())) << std::strerror(errno);
    EXPECT_EQ(ReadAll(dir_ / "mine.cfg"), "new settings");
    EXPECT_TRUE(fs::is_symlink(planted));
}

TEST_F(KitCopy, NamesUpToTheLimitAreReplacedAndCopiedThroughAScratchNameThatFits)
{
    // Every legal length near the limit, in one-byte and two-byte characters.
    std::vector<std::string> names;
    // 255 bytes is the usual limit for one name on Linux. The four bytes of ".txt" are taken off
    // first, so each name has exactly the length listed.
    for (size_t length : {244, 245, 250, 254, 255})
        names.push_back(std::string(length - 4, 'n') + ".txt");
    std::string accented;
    // Stops at 127 characters, 254 bytes, as two more would make 256. The "x" added below brings
    // the name to exactly 255.
    while (accented.size() + 2 <= 255)
        accented += "\xc3\xa9";  // an "e" with an accent: two bytes
    names.push_back(accented + "x");
    WriteAll(dir_ / "source", "fresh bytes");
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        WriteAll(dir_ / name, "old bytes");
        ASSERT_TRUE(kitReplaceFile((dir_ / "source").string(), (dir_ / name).string())) << std::strerror(errno);
        EXPECT_EQ(ReadAll(dir_ / name), "fresh bytes");
        fs::remove(dir_ / name);
        // A scratch name cut short (the one kitReplaceWith draws) keeps whole characters.
        std::string scratch;
        // Called directly because the scratch name has to be looked at, and a replacement leaves
        // none behind. The call returns an open descriptor, or a negative number on failure, and
        // the caller closes it and removes the file.
        const int fd = FileModel::CreateScratchBeside((dir_ / name).string(), scratch, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
        const std::string scratchName = fs::path(scratch).filename().string();
        EXPECT_LE(scratchName.size(), 255u);
        // A cut through the middle of a two-byte character would leave a name that is not UTF-8.
        EXPECT_TRUE(Utf8::IsValid(scratchName)) << scratchName;
        fs::remove(scratch);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the source stays";
}

TEST_F(KitCopy, AnInterfaceFileThatWouldBeItsOwnSourceIsRefused)
{
    const std::string unit = "unit U;\ninterface\nimplementation\nend.\n";
    WriteAll(dir_ / "u.int", unit);
    errno = 0;
    // The output takes the unit's name with the ending .int, so with this folder as the output
    // folder it is the source itself.
    EXPECT_FALSE(kitCreateIntFile((dir_ / "u.int").string(), dir_.string()));
    EXPECT_EQ(errno, kitSameFileError);
    EXPECT_EQ(ReadAll(dir_ / "u.int"), unit) << "the source keeps its bytes";

    // The same through a link in the output folder.
    fs::create_directories(dir_ / "out");
    WriteAll(dir_ / "v.pas", unit);
    fs::create_symlink(dir_ / "v.pas", dir_ / "out/v.int");
    EXPECT_FALSE(kitCreateIntFile((dir_ / "v.pas").string(), (dir_ / "out").string()));
    EXPECT_EQ(ReadAll(dir_ / "v.pas"), unit);
}

TEST_F(KitCopy, ReplaceAndRunStartsTheNewProgramWithItsParameters)
{
    const fs::path marker = dir_ / "ran marker";
    // The script writes each parameter followed by "|" into the file its first parameter names, so
    // the file shows both that it ran and how its parameters were split.
    WriteAll(dir_ / "new.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$1\"\n");
    ::chmod((dir_ / "new.sh").c_str(), 0755);
    WriteAll(dir_ / "tool", "old");
    ::chmod((dir_ / "tool").c_str(), 0755);  // the program it replaces, whose mode it keeps
    ASSERT_TRUE(kitReplaceFileAndRun((dir_ / "new.sh").string(), (dir_ / "tool").string(),
                                     "\"" + marker.string() + "\" two"));
    // The program is not waited for, so this polls for about 10 seconds at most. Empty covers both
    // a marker not yet made and one made but not yet written.
    for (int i = 0; i < 500 && ReadAll(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The marker's path holds a blank and still arrives as one parameter, because it was quoted.
    EXPECT_EQ(ReadAll(marker), marker.string() + "|two|");

    EXPECT_FALSE(kitReplaceFileAndRun((dir_ / "gone").string(), (dir_ / "tool").string(), ""));
}

TEST_F(KitCopy, InterfaceSectionEndsAtTheWordImplementation)
{
    fs::create_directories(dir_ / "out");
    struct Case {
        const char* what;
        // The text is kept up to and including the word, whatever its case and indent, plus one
        // character behind it on the same line: "Implementation; uses B" ends as
        // "Implementation;". Without the word the whole text is kept.
        std::string text, want;
    } cases[] = {
        {"line is the word", "unit A;\ninterface\nimplementation\nend.\n", "unit A;\ninterface\nimplementation\n"},
        {"one character behind", "x\n  Implementation; uses B\ny\n", "x\n  Implementation;\n"},
        {"no word", "unit A;\nend.\n", "unit A;\nend.\n"},
    };
    for (const auto& c : cases) {
        // Each round writes the same unit.pas and so the same unit.int; a shorter result must not
        // keep the tail of the one before.
        WriteAll(dir_ / "unit.pas", c.text);
        ASSERT_TRUE(kitCreateIntFile((dir_ / "unit.pas").string(), (dir_ / "out").string())) << c.what;
        EXPECT_EQ(ReadAll(dir_ / "out" / "unit.int"), c.want) << c.what;
    }
    // A missing output folder is a failure and is not created on the way.
    EXPECT_FALSE(kitCreateIntFile((dir_ / "unit.pas").string(), (dir_ / "nowhere").string()));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_FALSE(kitCreateIntFile((dir_ / "none.pas").string(), (dir_ / "out").string()));
}

// A named pipe at a copy's source or target, or at a file whose version is read, is refused at
// once (the open never waits for a writer or reader that never comes), and nothing is written.
TEST_F(KitCopy, APipeAtTheSourceOrTargetIsRefusedAtOnce)
{
    constexpr int kPatienceSeconds = 120;  // a child that takes longer hangs
    const fs::path pipe = dir_ / "pipe";
    const fs::path plain = dir_ / "plain.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    WriteAll(plain, "plain bytes");
    struct TCall {
        const char* Name;
        std::function<bool()> Call;
        int Code;  // errno of the refusal; 0: any failure
    };
    // Each entry returns true when the operation went through, which is the failure here. They
    // capture by reference and run while this test's paths are alive.
    const std::vector<TCall> calls = {
        {"copy from a pipe", [&] { return kitCopyFile(pipe.string(), (dir_ / "out1").string()); }, ENOTSUP},
        {"copy into a pipe", [&] { return kitCopyFile(plain.string(), pipe.string()); }, 0},
        {"replace from a pipe", [&] { return kitReplaceFile(pipe.string(), (dir_ / "out2").string()); }, ENOTSUP},
        {"replace a pipe", [&] { return kitReplaceFile(plain.string(), pipe.string()); }, EACCES},
        {"version of a pipe",
         [&] {
             // The constructor has no result to return, so an exception is its refusal and is
             // turned into false.
             try {
                 kitClasses::TkitFileVersionInfo info(pipe.string());
                 return true;
             } catch (const std::exception&) {
                 return false;
             }
         },
         0},
        {"interface part of a pipe", [&] { return kitCreateIntFile(pipe.string(), dir_.string()); }, ENOTSUP},
    };
    for (const TCall& c : calls) {
        SCOPED_TRACE(c.Name);
        // Opening a pipe can block until the other end is opened, so each call runs in a child
        // process with a time limit; otherwise one blocked open would hold up the whole test
        // program.
        const int step = FileHelpers::RunInChildWithin(
            [&] {
                errno = 0;
                if (c.Call())
                    return 10;
                // The child's answer becomes step: 0 for a refusal with the expected errno, or
                // with any errno where Code is 0.
                return c.Code == 0 || errno == c.Code ? 0 : 11;
            },
            kPatienceSeconds);
        EXPECT_EQ(step, 0) << "10: it succeeded, 11: another errno, -2: it hung";
        // The child works in the same folder, so whatever it wrote is visible here.
        EXPECT_FALSE(fs::exists(dir_ / "out1"));
        EXPECT_FALSE(fs::exists(dir_ / "out2"));
        EXPECT_FALSE(fs::exists(dir_ / "pipe.int"));
        EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe was replaced";
    }
}

}  // namespace

}  // namespace KitCopyTestSource
