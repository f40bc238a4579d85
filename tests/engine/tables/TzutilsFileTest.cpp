// The engine's file helpers on real files in a scratch folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TzutilsFileTestSource {

using namespace Tzcommon;
using namespace Tzutils;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the engine opens the file. Existing contents are replaced.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened also reads as an empty string, so comparing with known contents
// catches a lost file as well.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directory iteration has no fixed order, so the names are sorted to make two listings comparable.
// Going into subfolders makes folders left behind show up too.
std::vector<std::string> Listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps a file open as another program would (a shared handle of the file model).
class HeldOpen {
public:
    explicit HeldOpen(const std::string& path)
    {
        // Open returns 0 on success. googletest's fatal assertions cannot be used in a
        // constructor, so a failure is recorded and the test goes on.
        if (file_.Open(path, FileModel::fmReadShared) != 0)
            ADD_FAILURE() << "cannot open " << path;
    }

private:
    FileModel::TFile file_;
};

class FileHelpersTest : public EngineTest::EngineFixture {
protected:
    // googletest builds a new fixture for each test, so each test has its own ScratchDir object.
    // The / operator gives a string for the engine's calls, path() a filesystem path.
    TestPaths::ScratchDir dir{"tzutils"};
};

TEST_F(FileHelpersTest, CopyOntoItselfIsRefusedAndTruncatesNothing)
{
    std::string a = dir / "a.dbf";
    WriteFile(a, "table bytes");
    fs::create_symlink(a, dir / "link.dbf");
    // Different spellings of one file: the plain path, a "." step, a detour through a folder the
    // test never creates, a symbolic link, and other letter case. Comparing the texts alone would
    // not recognise them as the same file.
    std::string sameNames[] = {a, dir / "./a.dbf", dir / "sub/../a.dbf", dir / "link.dbf", dir / "A.DBF",
                               (dir.path() / "A.dbf").string()};
    for (const std::string& dest : sameNames) {
        SCOPED_TRACE(dest);
        CopyFile(a, dest);
        EXPECT_EQ(DBFError, 220);
        EXPECT_EQ(TzLastErrorMessage(),
                  "Error # 220 (Invalid parameter)\r\nFile cannot be copied onto itself. [CopyFile(" + a + "," + dest + ")]");
        // Opening the destination for writing would empty the source at once, so the refusal has
        // to come before that.
        EXPECT_EQ(ReadFile(a), "table bytes");
    }
    // On a file system that ignores case A.DBF exists but is the same file as a.dbf. What must not
    // appear is a second, separate file.
    EXPECT_FALSE(fs::exists(dir / "A.DBF") && !fs::equivalent(dir / "A.DBF", a));
}

TEST_F(FileHelpersTest, CopyKeepsBytesAndTimeStamp)
{
    std::string a = dir / "a.dbf", b = dir / "b.dbf";
    // Longer than three blocks of 65520 bytes (196560), so a copy in such blocks ends with a
    // partial one. The pattern below repeats every 256 bytes, which does not divide 65520, so
    // blocks in the wrong order would not match.
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    WriteFile(a, bytes);
    // An old, fixed time keeps the stamp comparison from succeeding just because both files were
    // written at the same moment.
    ASSERT_EQ(std::system(("touch -d '2009-01-05 14:30:00' " + a).c_str()), 0);
    WriteFile(b, "old longer contents that must go away entirely .............");
    CopyFile(a, b);
    EXPECT_EQ(DBFError, 0);
    EXPECT_EQ(ReadFile(b), bytes);
    EXPECT_EQ(fs::last_write_time(a), fs::last_write_time(b));

    CopyFile(dir / "missing.dbf", b);
    EXPECT_EQ(DBFError, 2);
    EXPECT_EQ(ReadFile(b), bytes);  // the destination is not touched when the source fails
    CopyFile(a, dir / "no/such/folder/c.dbf");
    // A missing folder in the destination gives 3, as distinct from 2 for the missing source file.
    EXPECT_EQ(DBFError, 3);  // path not found
}

TEST_F(FileHelpersTest, TodaysFileFollowsTheClock)
{
    std::string f = dir / "t.dbf";
    WriteFile(f, "x");
    ASSERT_EQ(std::system(("touch -d '2009-01-05 14:30:00' " + f).c_str()), 0);
    // The fraction is the part of the day gone by: 0.9 of 24 hours is 21:36.
    DateTimes::TClock previous = DateTimes::SetClock([] { return DateTimes::EncodeDate(2009, 1, 5) + 0.9; });
    EXPECT_TRUE(TodaysFile(f));
    TTzDateTime age;
    bool found = false;
    FileAge(f, age, found);
    EXPECT_TRUE(found);
    // FileAge fills the record with a time span, not a date, so year, month and day are 0 here.
    EXPECT_EQ(age, (TTzDateTime{0, 0, 0, 7, 6, 0}));  // 21:36 - 14:30
    // It is now 02:24 on the next day, less than twelve hours after the stamp. TodaysFile goes by
    // the calendar date, not by the age.
    DateTimes::SetClock([] { return DateTimes::EncodeDate(2009, 1, 6) + 0.1; });
    EXPECT_FALSE(TodaysFile(f));
    DateTimes::SetClock(previous);
}

TEST_F(FileHelpersTest, TodaysFileAndAge)
{
    std::string f = dir / "t.dbf";
    WriteFile(f, "x");
    EXPECT_TRUE(TodaysFile(f));
    ASSERT_EQ(std::system(("touch -d yesterday " + f).c_str()), 0);
    EXPECT_FALSE(TodaysFile(f));
    EXPECT_FALSE(TodaysFile(dir / "missing"));

    TTzDateTime age;
    bool found = false;
    FileAge(f, age, found);
    EXPECT_TRUE(found);
    // About a day: stamps keep even seconds and the clock moves on between touch and FileAge,
    // so the age may land a second or two either side of 24 hours.
    const long seconds = ((age.Day * 24L + age.Hour) * 60L + age.Min) * 60L + age.Sec;
    // The upper limit leaves more room because a slow run can only make the file older.
    EXPECT_GE(seconds, 24L * 3600 - 4);
    EXPECT_LE(seconds, 24L * 3600 + 10);
    FileAge(dir / "missing", age, found);
    EXPECT_FALSE(found);
    // The record still held the age of the other file, so a file that is not found must clear it
    // to zeros.
    EXPECT_EQ(age, TTzDateTime{});
}

TEST_F(FileHelpersTest, FileDatesRoundTrip)
{
    std::string f = dir / "d.dbf";
    WriteFile(f, "x");
    EXPECT_TRUE(SetFileDate(f, "01/05/09 14:30:00"));
    EXPECT_EQ(GetFileDate(f), "01/05/09 14:30:00");
    Set_Century_On();
    // The century flag changes only how the year is shown; the stamp itself is the same as before.
    EXPECT_EQ(GetFileDate(f), "01/05/2009 14:30:00");
    Set_Century_Off();
    // Extra blanks and a four-digit year are accepted even with the century off, and the flag must
    // still be off after the call.
    EXPECT_TRUE(SetFileDate(f, " 12/31/2010  23:59:58 "));
    EXPECT_EQ(GetFileDate(f), "12/31/10 23:59:58");
    EXPECT_FALSE(CenturyOn);

    // The seconds are required. The report quotes the rejected text, not the file name.
    EXPECT_FALSE(SetFileDate(f, "01/05/09 14:30"));
    EXPECT_EQ(TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\n [SetFileDate(01/05/09 14:30)]");
    EXPECT_FALSE(SetFileDate(f, "02/30/09 14:30:00"));  // an impossible date is an error, not a crash
    EXPECT_EQ(DBFError, 220);
    EXPECT_EQ(GetFileDate(dir / "missing"), "");
}

TEST_F(FileHelpersTest, ErrorUnwindingSetFileDateRestoresTheCentury)
{
    // With these two settings an engine error throws ERovevError, where the other tests read
    // DBFError after the call.
    AutoHalt = true;
    SetTzException(true);
    CenturyOn = false;
    EXPECT_THROW(SetFileDate(dir / "missing.dbf", "01/05/09 14:30:00"), ERovevError);
    // SetFileDate has to leave the flag as it found it even when an exception carries control out
    // of it.
    EXPECT_FALSE(CenturyOn);
    SetTzException(false);
}

TEST_F(FileHelpersTest, UniqueFileNameIsANewEmptyTzpFile)
{
    // The names are made in the folder TMPDIR points to, so the files land in the scratch folder.
    EngineTest::ScopedEnv tmp("TMPDIR", dir.path().c_str());
    std::string a = UniqueFileName(), b = UniqueFileName();
    EXPECT_EQ(a.rfind(dir / "TZP", 0), 0u) << a;
    // The first file already exists when the second name is chosen, so that name is taken.
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(fs::file_size(a), 0u);
    EngineTest::ScopedEnv gone("TMPDIR", (dir / "no-such-folder").c_str());
    // When no file can be created the name is empty, and callers must check for that before using
    // it.
    EXPECT_EQ(UniqueFileName(), "");
    EXPECT_EQ(DBFError, 2);
}

TEST_F(FileHelpersTest, ValidFileNameLeavesNoTrace)
{
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    std::string existing = dir / "kept.dbf";
    WriteFile(existing, "keep me");
    // Taken after kept.dbf was written, so anything the probes leave behind makes the later
    // listing differ.
    auto listing = Listing(dir.path());

    EXPECT_TRUE(ValidFileName(dir / "new.dbf"));
    EXPECT_TRUE(ValidFileName(dir / "x/y/z/new.dbf"));  // folders that could be created
    EXPECT_TRUE(ValidFileName(existing));
    // Finds kept.dbf in spite of the letter case, so the existing file must survive this check as
    // well.
    EXPECT_TRUE(ValidFileName(dir / "KEPT.DBF"));
    EXPECT_FALSE(ValidFileName(""));
    EXPECT_FALSE(ValidFileName("   "));
    // These three fail for different reasons: no file name after the separator, a plain file used
    // as a folder, and a name of 300 characters where Linux file systems commonly allow 255 bytes.
    EXPECT_FALSE(ValidFileName(dir / "folder\\"));
    EXPECT_FALSE(ValidFileName(existing + "/under-a-file.dbf"));
    EXPECT_FALSE(ValidFileName(dir / std::string(300, 'n')));

    EXPECT_EQ(Listing(dir.path()), listing);
    EXPECT_EQ(ReadFile(existing), "keep me");
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    // Checking a path must not leave the process in another working folder.
    EXPECT_STREQ(before, after);
}

TEST_F(FileHelpersTest, ValidFileNameNeverCreatesOrDeletesThroughAName)
{
    // A name that the existence test does not see (a dangling link) stands for a file that
    // appears between the test and the probe: the probe must neither create nor remove it.
    fs::create_symlink(dir / "target.dbf", dir / "link.dbf");
    EXPECT_TRUE(ValidFileName(dir / "link.dbf"));
    // Removing the probe file by name would delete the link, and creating it through the link
    // would make target.dbf. This line and the next rule out both.
    EXPECT_TRUE(fs::is_symlink(dir / "link.dbf"));
    EXPECT_FALSE(fs::exists(dir / "target.dbf"));
}

TEST_F(FileHelpersTest, DiskFreeSaturates)
{
    std::string asked;
    uint64_t bytes = 0;
    bool answer = true;
    // The replacement query holds references to this test's local variables, so it must be taken
    // out again before the test ends.
    SetDiskSpaceQuery([&](const std::string& path, uint64_t& b) {
        asked = path;
        b = bytes;
        return answer;
    });
    constexpr uint64_t TiB = uint64_t{1} << 40;
    // 3 TiB is 3221225472 KB, more than a signed 32-bit number holds, so the answer stops at
    // 2147483647.
    bytes = 3 * TiB;
    EXPECT_EQ(DiskFreeKbUNC(dir.path().string()), 2147483647);
    EXPECT_EQ(asked, dir.path().string() + "/");
    // 2 TiB is 2^31 KB, one more than the largest result. The value after it, 1 KB smaller, is the
    // last one that fits without being capped.
    bytes = 2 * TiB;
    EXPECT_EQ(DiskFreeKbUNC("/"), 2147483647);
    bytes = 2 * TiB - 1024;
    EXPECT_EQ(DiskFreeKbUNC("/"), 2147483647 - 0);  // 2^31 - 1 KB
    bytes = 100 << 20;
    // 100 MiB is 102400 KB. The blanks around the path are dropped and a final slash is added
    // before the query sees it.
    EXPECT_EQ(DiskFreeKbUNC(" /data "), 102400);
    EXPECT_EQ(asked, "/data/");
    EXPECT_EQ(DiskFreeKb(0), 102400);
    // Drive 0 stands for the current folder.
    EXPECT_EQ(asked, "./");
    answer = false;
    // A query that fails also gives the largest value, so this number does not prove that the
    // space is there.
    EXPECT_EQ(DiskFreeKbUNC("/"), 2147483647);
    SetDiskSpaceQuery(nullptr);
    EXPECT_GT(DiskFreeKbUNC(dir.path().string()), 0);
}

TEST_F(FileHelpersTest, SearchFileFindsMatchesAcrossBlocks)
{
    std::string f = dir / "s.txt";
    WriteFile(f, "xxABCxx");
    int32_t pos = -1;
    SearchFile(f, "abc", pos);
    // Positions count from 1, which leaves 0 free to mean no match.
    EXPECT_EQ(pos, 3);
    SearchFile(f, "abd", pos);
    EXPECT_EQ(pos, 0);

    // Matches straddling the 65520-byte block boundary, and one at the very end.
    for (std::size_t start : {CopyBufferSize - 3, CopyBufferSize - 1, CopyBufferSize - 6, 2 * CopyBufferSize - 10}) {
        // The starts put "nee" before the boundary and "dle" after it, then a single letter before
        // it, then the whole word right up to it, and last the word inside the second block, four
        // bytes before its end.
        std::string bytes(2 * CopyBufferSize + 100, '.');
        bytes.replace(start, 6, "needle");
        WriteFile(f, bytes);
        SearchFile(f, "NEEDLE", pos);
        EXPECT_EQ(pos, static_cast<int32_t>(start + 1)) << start;
    }
    std::string tail(CopyBufferSize + 5, '.');
    // The word begins at offset CopyBufferSize + 5, so its position is one more, and it ends with
    // the last byte of the file.
    tail += "needle";
    WriteFile(f, tail);
    SearchFile(f, "needle", pos);
    EXPECT_EQ(pos, static_cast<int32_t>(CopyBufferSize + 6));

    SearchFile(dir / "missing.txt", "x", pos);
    EXPECT_EQ(DBFError, 2);
    EXPECT_EQ(TzLastErrorMessage(), "Error # 2 (File not found)\r\n[SearchFile(" + (dir / "missing.txt") + ",x)]");
}

TEST_F(FileHelpersTest, SearchFileCallsTheScanRoutinePerBlockUntilStopped)
{
    std::string f = dir / "s.txt";
    std::string bytes(3 * CopyBufferSize, '.');
    for (std::size_t at : {std::size_t{10}, std::size_t{20}, CopyBufferSize + 5, 2 * CopyBufferSize + 7})
        bytes.replace(at, 3, "abc");
    WriteFile(f, bytes);
    std::vector<int32_t> seen;
    int32_t pos = 0;
    // The routine takes no arguments and reads pos through its reference, so SearchFile must store
    // the position before each call.
    Set_Search_To([&] { seen.push_back(pos); });
    SearchFile(f, "ABC", pos);
    // The hit at offset 20 is missing because only the first one in a block is reported. Offset 10
    // gives 11, and the other blocks add their own start.
    EXPECT_EQ(seen, (std::vector<int32_t>{11, static_cast<int32_t>(CopyBufferSize + 6),
                                          static_cast<int32_t>(2 * CopyBufferSize + 8)}));
    seen.clear();
    Set_Search_To([&] {
        seen.push_back(pos);
        // Setting ExitSearch inside the routine ends the search, so the hits in the second and
        // third blocks are never reported.
        ExitSearch = true;
    });
    SearchFile(f, "ABC", pos);
    EXPECT_EQ(seen, std::vector<int32_t>{11});
    // The routine refers to seen and pos, which end with this test, so it must not stay installed.
    Set_Search_To(nullptr);
}

TEST_F(FileHelpersTest, BlockSearchIgnoresCase)
{
    EXPECT_EQ(BlkSearch("\xE9t\xE9", "L'\xC9T\xC9", 3, 5), 3);  // 1252 letters too
    // A pattern longer than the block cannot match and gives 0.
    EXPECT_EQ(BlkSearch("ab", "a", 2, 1), 0);
}

TEST_F(FileHelpersTest, EraseSingleFilesAndPatterns)
{
    std::string a = dir / "a.dbf", b = dir / "b.dbf", c = dir / "c.txt", d = dir / "noext";
    for (auto& f : {a, b, c, d})
        WriteFile(f, "x");
    EraseFile(a);
    EXPECT_EQ(DBFError, 0);
    EXPECT_FALSE(fs::exists(a));
    EraseFile(a);
    EXPECT_EQ(TzLastErrorMessage(), "Error # 2 (File not found)\r\nError erasing " + a);

    EraseFile(dir / "*.xyz");
    EXPECT_EQ(DBFError, 2);  // nothing matched: the search's code, and no report
    EXPECT_EQ(TzLastErrorMessage(), "");

    // Brackets are no wildcards: "a[1]*" names a[1].dbf and never a1.dbf.
    const std::string bracketed = dir / "A[1].DBF", plain = dir / "a1.dbf";
    WriteFile(bracketed, "x");
    WriteFile(plain, "x");
    // Letter case is ignored in patterns too, so "a[1]*" finds A[1].DBF.
    EraseFile(dir / "a[1]*");
    EXPECT_EQ(DBFError, 0);
    EXPECT_FALSE(fs::exists(bracketed));
    EXPECT_TRUE(fs::exists(plain));

    EraseFile(dir / "*.*");  // also names without an extension
    EXPECT_EQ(DBFError, 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(FileHelpersTest, FilesHeldByOthersAreListedAsNotErased)
{
    std::string a = dir / "a.dbf", b = dir / "b.dbf", c = dir / "c.dbf";
    for (auto& f : {a, b, c})
        WriteFile(f, "x");
    {
        // a.dbf and c.dbf are held until the end of the block, while b.dbf stays free.
        HeldOpen la(a), lc(c);
        EXPECT_TRUE(FileInUse(a));
        EXPECT_FALSE(FileInUse(b));
        EraseFile(a);
        EXPECT_EQ(TzLastErrorMessage(), "Error # 32 (File sharing violation)\r\nError erasing " + a);
        EraseFile(dir / "?.DBF");
        // A single file is reported with its own code, 32. A pattern goes on past files it cannot
        // erase and ends with code 5 and their number, which is why b.dbf is gone below.
        EXPECT_EQ(TzLastErrorMessage(), "Error # 5 (File access denied)\r\nCould not erase 2 files like " + (dir / "?.DBF"));
    }
    EXPECT_FALSE(fs::exists(b));
    TSearchRec rec;
    // Each call hands out one failed file of the last pattern. When none are left it returns false
    // and clears the record.
    ASSERT_TRUE(NotErased(rec));
    EXPECT_EQ(rec.Name, "c.dbf");  // the later failure first
    ASSERT_TRUE(NotErased(rec));
    EXPECT_EQ(rec.Name, "a.dbf");
    EXPECT_FALSE(NotErased(rec));
    EXPECT_EQ(rec.Name, "");
}

TEST_F(FileHelpersTest, RenameReportsTheSystemCode)
{
    std::string a = dir / "a.dbf", b = dir / "b.dbf";
    WriteFile(a, "x");
    RenameFile(a, b);
    EXPECT_EQ(DBFError, 0);
    EXPECT_TRUE(fs::exists(b));
    // a.dbf has already moved, so the source is missing. The report names both paths.
    RenameFile(a, b);
    EXPECT_EQ(TzLastErrorMessage(), "Error # 2 (File not found)\r\nError renaming " + a + " to " + b);
}

TEST_F(FileHelpersTest, LongAndShortPaths)
{
    fs::create_directories(dir.path() / "Data" / "Fish");
    WriteFile(dir / "Data/Fish/Table.DBF", "x");
    std::string full = (dir.path() / "Data/Fish/Table.DBF").string();
    EXPECT_EQ(LongPathToShortPath(full), full);
    // The result carries the letter case found on disk and forward slashes, whatever the caller
    // typed.
    EXPECT_EQ(ShortPathToLongPath(dir / "data\\fish\\table.dbf"), full);
    // The final separator is dropped, and a path with a part that does not exist gives an empty
    // string.
    EXPECT_EQ(LongPathToShortPath(dir / "Data/Fish/"), (dir.path() / "Data/Fish").string());
    EXPECT_EQ(LongPathToShortPath(dir / "Data/Nothing/Table.DBF"), "");
    EXPECT_EQ(LongPathToShortPath("\\Data\\Fish"), "");
    EXPECT_EQ(LongPathToShortPath(""), "");
}

TEST_F(FileHelpersTest, EnvironmentQueries)
{
    // A blank drive letter is no error; the label is just empty.
    EXPECT_EQ(VolumeLabel(' '), "");
    EXPECT_EQ(DBFError, 0);
    // A digit is no drive letter and gives 220. The letter c is well formed, so it gets as far as
    // 15 and is shown in upper case.
    VolumeLabel('1');
    EXPECT_EQ(TzLastErrorMessage(), "Error # 220 (Invalid parameter)\r\nDrive \"1:\" not found. [VolumeLabel]");
    VolumeLabel('c');
    EXPECT_EQ(TzLastErrorMessage(), "Error # 15 (Invalid drive number)\r\nDrive \"C:\" failure. [VolumeLabel]");
    EXPECT_TRUE(NetworkFound());
    // -1 marks a drive that cannot be queried, so it cannot be mistaken for a full disk with 0
    // free.
    EXPECT_EQ(SecureDiskFree(3), -1);
    EXPECT_GT(SecureDiskFree(0), 0);
}

}  // namespace

}  // namespace TzutilsFileTestSource
