// The file model in one process: opening by mode byte, block transfers, results and the
// exception mode, closed handles, case-insensitive paths, share modes and byte-range locks
// between two handles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/Streams.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace FileModelTestSource {

using namespace FileModel;
using FileHelpers::ReadFile;
using FileHelpers::WriteFile;

TEST(FileModel, BlockTransfersReportTheBytesMoved)
{
    TestPaths::ScratchDir dir("fm");
    TFile f;
    ASSERT_EQ(f.Create(dir / "t.dbf"), ioOk);
    ASSERT_EQ(f.BlockWrite("0123456789", 10), ioOk);
    int64_t size = 0, pos = 0;
    ASSERT_EQ(f.Size(size), ioOk);
    EXPECT_EQ(size, 10);
    ASSERT_EQ(f.Seek(4), ioOk);
    char buf[16] = {};
    int64_t moved = -1;
    ASSERT_EQ(f.BlockRead(buf, 16, &moved), ioOk);  // short read with moved: no error
    EXPECT_EQ(moved, 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    ASSERT_EQ(f.Position(pos), ioOk);
    EXPECT_EQ(pos, 10);
    ASSERT_EQ(f.Seek(8), ioOk);
    EXPECT_EQ(f.BlockRead(buf, 4), ioReadError);  // short read without moved: 100
    ASSERT_EQ(f.Seek(20), ioOk);                  // past the end, then a write extends
    ASSERT_EQ(f.BlockWrite("X", 1), ioOk);
    ASSERT_EQ(f.Size(size), ioOk);
    EXPECT_EQ(size, 21);
    ASSERT_EQ(f.Seek(5), ioOk);
    ASSERT_EQ(f.Truncate(), ioOk);
    ASSERT_EQ(f.Flush(), ioOk);
    ASSERT_EQ(f.Size(size), ioOk);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(f.Seek(-1), ioSeekError);
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_EQ(ReadFile(dir / "t.dbf"), "01234");

    // A read-only open refuses writes and truncation; a write-only open refuses reads.
    ASSERT_EQ(f.Open(dir / "t.dbf", fmReadShared), ioOk);
    EXPECT_EQ(f.BlockWrite("x", 1), ioAccessDenied);
    EXPECT_EQ(f.SetSize(0), ioAccessDenied);
    ASSERT_EQ(f.Open(dir / "t.dbf", fmOpenWrite | fmShareDenyNone), ioOk);
    EXPECT_EQ(f.BlockRead(buf, 1, &moved), ioAccessDenied);
    EXPECT_EQ(ReadFile(dir / "t.dbf"), "01234");
}

TEST(FileModel, FailuresGiveTheirNumericResults)
{
    TestPaths::ScratchDir dir("fm");
    ::mkdir((dir / "sub").c_str(), 0755);
    WriteFile(dir / "a.txt", "a");
    struct Case {
        std::string path;
        uint8_t mode;
        int result;
    } cases[] = {
        {dir / "missing.dbf", fmReadWriteShared, ioFileNotFound},
        {dir / "nofolder/x.dbf", fmReadWriteShared, ioPathNotFound},
        {dir / "a.txt/x.dbf", fmReadWriteShared, ioPathNotFound},
        {dir / "sub", fmReadShared, ioAccessDenied},
        {dir / "a.txt", 0x03, ioInvalidAccessCode},
        {dir / "a.txt", 0x52, ioInvalidAccessCode},
    };
    for (const Case& c : cases) {
        TFile f;
        EXPECT_EQ(f.Open(c.path, c.mode), c.result) << c.path;
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.IOResult(), c.result);
    }
    TFile f;
    EXPECT_EQ(f.Create(dir / "nofolder/new.dbf"), ioPathNotFound);
    EXPECT_EQ(f.Create(dir / "sub"), ioAccessDenied);
    EXPECT_EQ(Erase(dir / "missing"), ioFileNotFound);

    // The exception mode throws the same result with a message that names the file.
    TFile checked(TErrorMode::RaiseException);
    try {
        (void)checked.Open(dir / "missing.dbf", fmReadWriteShared);
        FAIL() << "no exception";
    } catch (const Exceptions::EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ioFileNotFound);
        EXPECT_NE(e.Message.find("missing.dbf"), std::string::npos);
        EXPECT_NE(e.Message.find("File not found"), std::string::npos);
    }
    EXPECT_THROW(Check(ioReadError, f, "read"), Exceptions::EInOutError);
    EXPECT_NO_THROW(Check(ioOk, f, "read"));
}

TEST(FileModel, ClosedFileAnswers103AndNeverTouchesAReusedDescriptor)
{
    TestPaths::ScratchDir dir("fm");
    WriteFile(dir / "a.dbf", "AAAA");
    WriteFile(dir / "b.dbf", "BBBB");
    TFile a;
    ASSERT_EQ(a.Open(dir / "a.dbf", fmReadWriteShared), ioOk);
    int oldFd = a.Handle();
    ASSERT_EQ(a.Close(), ioOk);
    EXPECT_EQ(a.Close(), ioFileNotOpen);
    // The number of the closed descriptor now belongs to another file.
    int other = ::open((dir / "b.dbf").c_str(), O_RDWR);
    ASSERT_EQ(other, oldFd);
    char c = 0;
    int64_t n = 0;
    EXPECT_EQ(a.BlockWrite("Z", 1), ioFileNotOpen);
    EXPECT_EQ(a.BlockRead(&c, 1, &n), ioFileNotOpen);
    EXPECT_EQ(a.Seek(0), ioFileNotOpen);
    EXPECT_EQ(a.Size(n), ioFileNotOpen);
    EXPECT_EQ(a.Truncate(), ioFileNotOpen);
    EXPECT_EQ(a.Flush(), ioFileNotOpen);
    EXPECT_EQ(a.Lock(0, 1), ioFileNotOpen);
    EXPECT_EQ(a.Unlock(0, 1), ioFileNotOpen);
    int32_t stamp = 0;
    EXPECT_EQ(a.GetDate(stamp), ioFileNotOpen);
    ::close(other);
    EXPECT_EQ(ReadFile(dir / "b.dbf"), "BBBB");

    // A moved-from handle is closed too.
    TFile b;
    ASSERT_EQ(b.Open(dir / "b.dbf", fmReadWriteShared), ioOk);
    TFile moved = std::move(b);
    EXPECT_EQ(b.Seek(0), ioFileNotOpen);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.IsOpen());
}

TEST(FileModel, PathsResolveWithoutRegardToCase)
{
    TestPaths::ScratchDir dir("fm");
    ::mkdir((dir / "database").c_str(), 0755);
    WriteFile(dir / "database/fishdata.dbf", "fish");
    std::string root = dir.path().string();

    TFile f;
    ASSERT_EQ(f.Open(root + "\\DATABASE\\FISHDATA.DBF", fmReadShared), ioOk);
    EXPECT_EQ(f.Name(), root + "/database/fishdata.dbf");
    EXPECT_TRUE(FileExists(root + "/DataBase/FishData.Dbf"));
    EXPECT_FALSE(FileExists(root + "/DATABASE"));  // a folder is no file
    ASSERT_EQ(f.Close(), ioOk);

    // Creating over an existing entry keeps its spelling; a new file keeps the one given.
    ASSERT_EQ(f.Create(root + "/DATABASE/FISHDATA.DBF"), ioOk);
    EXPECT_EQ(f.Name(), root + "/database/fishdata.dbf");
    ASSERT_EQ(f.Create(root + "/DATABASE/NEW.DBF"), ioOk);
    EXPECT_EQ(f.Name(), root + "/database/NEW.DBF");
    ASSERT_EQ(f.Close(), ioOk);

    // An exact match wins; otherwise the first in sorted order.
    WriteFile(dir / "database/Sighting.dbf", "S");
    WriteFile(dir / "database/sighting.dbf", "s");
    EXPECT_EQ(ResolvePath(root + "/DATABASE/sighting.dbf"), root + "/database/sighting.dbf");
    EXPECT_EQ(ResolvePath(root + "/DATABASE/SIGHTING.DBF"), root + "/database/Sighting.dbf");
    // Names the engine upper-cased through code page 1252 still find their file.
    WriteFile(dir / "database/\xE9t\xE9.dbf", "e");
    EXPECT_EQ(ResolvePath(root + "/DATABASE/\xC9T\xC9.DBF"), root + "/database/\xE9t\xE9.dbf");
    EXPECT_EQ(ResolvePath(root + "/nothing/HERE.DBF"), root + "/nothing/HERE.DBF");

    ASSERT_EQ(Rename(root + "/DATABASE/NEW.DBF", root + "/database/renamed.dbf"), ioOk);
    EXPECT_EQ(Rename(root + "/database/renamed.dbf", root + "/database/fishdata.dbf"), ioAccessDenied);
    EXPECT_EQ(Erase(root + "\\Database\\RENAMED.DBF"), ioOk);
    EXPECT_FALSE(FileExists(root + "/database/renamed.dbf"));
}

TEST(FileModel, DiskFullAndReadErrorsAreReported)
{
    TestPaths::ScratchDir dir("fm");
    TFile f;
    ASSERT_EQ(f.Create(dir / "t.dbf"), ioOk);
    TFile::SimulateDiskFull(true);
    int64_t moved = -1;
    EXPECT_EQ(f.BlockWrite("abc", 3), ioWriteError);
    EXPECT_EQ(f.BlockWrite("abc", 3, &moved), ioWriteError);  // nothing written at all
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(f.Truncate(), ioWriteError);
    TFile::SimulateDiskFull(false);
    ASSERT_EQ(f.BlockWrite("abc", 3), ioOk);
    ASSERT_EQ(f.Seek(0), ioOk);
    char buf[3];
    TFile::SimulateReadError(true);
    EXPECT_EQ(f.BlockRead(buf, 3, &moved), ioReadError);
    TFile::SimulateReadError(false);
    EXPECT_EQ(f.BlockRead(buf, 3), ioOk);
}

TEST(FileModel, InjectedFaultsStrikeWhenPlanned)
{
    TestPaths::ScratchDir dir("fm");
    TFile f;
    ASSERT_EQ(f.Create(dir / "t.dbf"), ioOk);
    InjectFault(TFault::ShortWrite, 5);
    int64_t moved = -1;
    EXPECT_EQ(f.BlockWrite("abc", 3), ioOk);
    EXPECT_EQ(f.BlockWrite("defg", 4, &moved), ioOk);  // cut short, told by moved
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(f.BlockWrite("h", 1), ioWriteError);   // and full from then on
    InjectFault(TFault::FlushFails, 1);
    EXPECT_EQ(f.Flush(), ioOk);
    EXPECT_EQ(f.Flush(), ioWriteError);
    InjectFault(TFault::None);
    EXPECT_EQ(f.BlockWrite("h", 1), ioOk);
    EXPECT_EQ(f.Flush(), ioOk);
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_EQ(ReadFile(dir / "t.dbf"), "abcdeh");
}

// The crash sweeps' faults.  A power loss takes back what no flush made safe (an extension,
// an overwrite, a cut, in a file later renamed too) and ends the program; a torn one keeps the
// earlier writes and half the write in flight; a failing call fails alone.
TEST(FileModel, SweepFaultsLosePowerTearAndFailOneCall)
{
    TestPaths::ScratchDir dir("fm");
    const std::string a = dir / "a.dbf", b = dir / "b.dbf";
    struct Case {
        TFault Fault;
        std::string A, B;  // the files after the program ends
    };
    for (const Case& c : {Case{TFault::PowerLoss, "safe", "kept"}, Case{TFault::PowerLossTorn, "safeXYZ01234", "ke"}}) {
        SCOPED_TRACE(static_cast<int>(c.Fault));
        WriteFile(a, "");
        const int status = FileHelpers::RunInChild([&] {
            TFile f, g;
            if (f.Open(a, fmOpenReadWrite) != ioOk || g.CreateBeside(b) != ioOk)
                return 1;
            InjectFault(c.Fault, 7);  // calls 0 to 6 go through
            (void)f.BlockWrite("safe", 4);       // 0
            (void)f.Flush();                     // 1
            (void)g.BlockWrite("kept", 4);       // 2
            (void)g.Flush();                     // 3
            (void)g.ReplaceFile(b);              // 4: renamed, flushed before
            (void)f.BlockWrite("XYZ", 3);        // 5: not flushed
            (void)g.SetSize(2);                  // 6: not flushed
            (void)f.BlockWrite("0123456789", 10);  // 7: the power goes
            return 2;
        });
        EXPECT_EQ(status, PowerLossExitStatus);
        EXPECT_EQ(ReadFile(a), c.A);
        EXPECT_EQ(ReadFile(b), c.B);
    }
    // A disk writes back in its own order: the unsafe writes the plan keeps reach it while the
    // others, earlier ones too, are lost (a write past a lost extension leaves zeros before it);
    // a power loss whose call never came goes at the end of the run.
    struct Kept {
        uint64_t Writes;
        int64_t At;
        std::string A;
        int Status;
    };
    for (const Kept& k : {Kept{0b10, 4, std::string("ab") + '\0' + "Z", PowerLossExitStatus},
                          Kept{0b01, 4, "abX", PowerLossExitStatus}, Kept{0b100, 99, "abY", PowerLossAtEndExitStatus},
                          Kept{0b1111, 99, "abYZ", PowerLossAtEndExitStatus}}) {
        SCOPED_TRACE(k.Writes);
        WriteFile(a, "");
        const int status = FileHelpers::RunInChild([&] {
            TFile f;
            if (f.Open(a, fmOpenReadWrite) != ioOk)
                return 1;
            InjectFault(TFault::PowerLoss, k.At);
            KeepAtPowerLoss(k.Writes);
            (void)f.BlockWrite("ab", 2);  // 0
            (void)f.Flush();              // 1: safe
            (void)f.BlockWrite("X", 1);   // 2: unsafe write 0
            if (f.Seek(3) != ioOk || f.BlockWrite("Z", 1) != ioOk)  // 3: unsafe write 1
                return 1;
            if (f.Seek(2) != ioOk || f.BlockWrite("Y", 1) != ioOk)  // 4: unsafe write 2
                return 1;
            (void)f.BlockWrite("Z", 1);   // 5: unsafe write 3
            PowerLossAtEnd();
            return 2;
        });
        EXPECT_EQ(status, k.Status);
        EXPECT_EQ(ReadFile(a), k.A);
    }
    TFile f;
    ASSERT_EQ(f.Create(a), ioOk);
    InjectFault(TFault::CallFails, 2);
    EXPECT_EQ(f.BlockWrite("ab", 2), ioOk);
    EXPECT_EQ(f.Flush(), ioOk);
    EXPECT_FALSE(InjectedFaultStruck());
    EXPECT_EQ(f.BlockWrite("cd", 2), ioWriteError);
    EXPECT_TRUE(InjectedFaultStruck());
    EXPECT_EQ(f.BlockWrite("ef", 2), ioOk);
    EXPECT_EQ(f.SetSize(3), ioOk);
    InjectFault(TFault::None);
    EXPECT_FALSE(InjectedFaultStruck());
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_EQ(ReadFile(a), "abe");
}

// A file written beside another takes its place in one step, with its permissions; until
// then (and when the step fails) the old file is untouched.
TEST(FileModel, ReplaceFilePutsTheNewFileInPlaceWhole)
{
    TestPaths::ScratchDir dir("fm");
    const std::string target = dir / "t.dbf";
    WriteFile(target, "old contents");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    TFile f;
    ASSERT_EQ(f.CreateBeside(target), ioOk);
    EXPECT_NE(f.Name(), target);
    EXPECT_EQ(f.Name().rfind(target + ".", 0), 0u);  // in the same folder
    ASSERT_EQ(f.BlockWrite("new", 3), ioOk);
    ASSERT_EQ(f.Flush(), ioOk);
    InjectFault(TFault::ReplaceFails);
    EXPECT_EQ(f.ReplaceFile(target), ioAccessDenied);
    InjectFault(TFault::None);
    EXPECT_EQ(ReadFile(target), "old contents");
    ASSERT_EQ(f.ReplaceFile(target), ioOk);
    EXPECT_EQ(f.Name(), target);
    EXPECT_EQ(ReadFile(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    TFile other;
    EXPECT_EQ(other.Open(target, fmReadWriteShared), ioSharingViolation);  // still held exclusive
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // Through a link: the file it names is replaced, the link stays a link.
    const std::string link = dir / "link.dbf";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(f.CreateBeside(link), ioOk);
    ASSERT_EQ(f.BlockWrite("newer", 5), ioOk);
    ASSERT_EQ(f.ReplaceFile(link), ioOk);
    EXPECT_EQ(f.Name(), link);
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "newer");
}

// A file put in the place of one that does not exist yet takes the permissions a plain create
// gives under the umask of the moment (the scratch file itself is made private), so that a
// folder shared by several users stays readable to them.
TEST(FileModel, ReplaceFileGivesANewFileThePermissionsOfAPlainCreate)
{
    TestPaths::ScratchDir dir("fm");
    for (mode_t mask : {mode_t{022}, mode_t{002}, mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        const std::string plain = dir / "plain.dbf";
        const int fd = ::open(plain.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const std::string target = dir / "new.mdx";
        TFile f;
        ASSERT_EQ(f.CreateBeside(target), ioOk);
        ASSERT_EQ(f.Flush(), ioOk);
        ASSERT_EQ(f.ReplaceFile(target), ioOk);
        ASSERT_EQ(f.Close(), ioOk);
        ::umask(old);
        struct stat made {}, created {};
        ASSERT_EQ(::stat(plain.c_str(), &created), 0);
        ASSERT_EQ(::stat(target.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, created.st_mode & 07777);
        EXPECT_EQ(made.st_mode & 07777, 0666 & ~mask);
        std::filesystem::remove(plain);
        std::filesystem::remove(target);
    }
}

// A whole file written in one step: either the new bytes stand there, whole, or the old file
// (or none) with nothing left beside it, whichever step fails.
TEST(FileModel, WholeFileWriteLeavesTheOldFileWhenAStepFails)
{
    TestPaths::ScratchDir dir("fm");
    const std::string target = dir / "show.ply";
    const std::string fresh = dir / "fresh.ply";
    auto entries = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
    WriteFile(target, "old contents");
    struct Case {
        TFault fault;
        int64_t after;
        int result;
    };
    for (const Case& c : {Case{TFault::ShortWrite, 3, ioWriteError}, Case{TFault::FlushFails, 0, ioWriteError},
                          Case{TFault::ReplaceFails, 0, ioAccessDenied}}) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        InjectFault(c.fault, c.after);
        EXPECT_EQ(WriteWholeFile(target, "new contents"), c.result);
        EXPECT_EQ(WriteWholeFile(fresh, "new contents"), c.result);
        InjectFault(TFault::None);
        EXPECT_EQ(ReadFile(target), "old contents");
        EXPECT_FALSE(FileExists(fresh));
        EXPECT_EQ(entries(), 1);
    }
    EXPECT_EQ(WriteWholeFile(dir / "no-such-folder/x.ply", "x"), ioPathNotFound);

    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(WriteWholeFile(target, "new contents"), ioOk);
    EXPECT_EQ(ReadFile(target), "new contents");
    const mode_t mask = ::umask(022);
    ASSERT_EQ(WriteWholeFile(fresh, ""), ioOk);
    ::umask(mask);
    EXPECT_EQ(ReadFile(fresh), "");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // an existing file keeps its permissions
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // a new one gets those of a created file
    EXPECT_EQ(entries(), 2);

    // A file marked read-only is not replaced, by root either; reading it whole still works.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_TRUE(IsReadOnlyFile(target));
    EXPECT_EQ(WriteWholeFile(target, "newer contents"), ioAccessDenied);
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(target, bytes), ioOk);
    EXPECT_EQ(bytes, "new contents");
    EXPECT_EQ(ReadWholeFile(dir / "none.ply", bytes), ioFileNotFound);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(entries(), 2);
}

TEST(FileModel, DateStampsReadAndWriteInTheDosForm)
{
    TestPaths::ScratchDir dir("fm");
    TFile f;
    ASSERT_EQ(f.Create(dir / "t.dbf"), ioOk);
    DateTimes::TDosDateTime when;
    when.Year = 2024;
    when.Month = 2;
    when.Day = 29;
    when.Hour = 13;
    when.Min = 14;
    when.Sec = 16;
    int32_t packed = DateTimes::PackDosDateTime(when);
    ASSERT_EQ(f.SetDate(packed), ioOk);
    int32_t back = 0;
    ASSERT_EQ(f.GetDate(back), ioOk);
    EXPECT_EQ(back, packed);
    EXPECT_EQ(f.SetDate(0), ioInvalidParameter);
}

TEST(FileModel, ShareModesExcludeOtherHandlesInOneProcess)
{
    TestPaths::ScratchDir dir("fm");
    WriteFile(dir / "t.dbf", "table");
    struct Case {
        uint8_t first, second;
        int result;
    } cases[] = {
        {fmReadWriteExclusive, fmReadWriteExclusive, ioSharingViolation},
        {fmReadWriteExclusive, fmReadWriteShared, ioSharingViolation},
        {fmReadWriteShared, fmReadWriteExclusive, ioSharingViolation},
        {fmReadWriteShared, fmReadWriteShared, ioOk},
        {fmReadShared, fmReadWriteShared, ioOk},
        {fmOpenRead, fmReadShared, ioSharingViolation},  // 0: read-only, exclusive
        {fmReadShared, fmOpenRead, ioSharingViolation},
        {fmOpenRead | fmShareDenyWrite, fmReadShared, ioSharingViolation},
    };
    for (const Case& c : cases) {
        TFile a, b;
        ASSERT_EQ(a.Open(dir / "t.dbf", c.first), ioOk);
        EXPECT_EQ(b.Open(dir / "t.dbf", c.second), c.result) << int(c.first) << " then " << int(c.second);
        EXPECT_EQ(b.IsOpen(), c.result == ioOk);
    }
    // Creating over a file that another handle holds is refused and leaves it whole.
    TFile holder, creator;
    ASSERT_EQ(holder.Open(dir / "t.dbf", fmReadShared), ioOk);
    EXPECT_EQ(creator.Create(dir / "T.DBF"), ioSharingViolation);
    EXPECT_EQ(creator.Create(dir / "t.dbf", fmReadWriteShared), ioSharingViolation);
    EXPECT_EQ(ReadFile(dir / "t.dbf"), "table");
    ASSERT_EQ(holder.Close(), ioOk);
    ASSERT_EQ(creator.Create(dir / "t.dbf", fmReadWriteShared), ioOk);
    EXPECT_EQ(ReadFile(dir / "t.dbf"), "");
    TFile another;
    EXPECT_EQ(another.Open(dir / "t.dbf", fmReadWriteShared), ioOk);  // a shared create stays shared

    // An open file can be neither erased nor renamed from under its handles.
    EXPECT_EQ(Erase(dir / "t.dbf"), ioSharingViolation);
    EXPECT_EQ(Rename(dir / "t.dbf", dir / "u.dbf"), ioSharingViolation);
    EXPECT_TRUE(FileExists(dir / "t.dbf"));
    ASSERT_EQ(another.Close(), ioOk);
    ASSERT_EQ(creator.Close(), ioOk);
    EXPECT_EQ(Rename(dir / "t.dbf", dir / "u.dbf"), ioOk);
    EXPECT_EQ(Erase(dir / "U.DBF"), ioOk);
}

TEST(FileModel, ByteRangeLocksBelongToTheirHandle)
{
    TestPaths::ScratchDir dir("fm");
    WriteFile(dir / "t.dbf", "table");
    constexpr int64_t kLockOffset = 0x40000000;
    constexpr int64_t kHigh = int64_t{5} << 32;  // past 4 GB
    TFile a, b, c;
    ASSERT_EQ(a.Open(dir / "t.dbf", fmReadWriteShared), ioOk);
    ASSERT_EQ(b.Open(dir / "t.dbf", fmReadWriteShared), ioOk);
    ASSERT_EQ(c.Open(dir / "t.dbf", fmReadWriteShared), ioOk);
    ASSERT_EQ(a.Lock(kLockOffset + 100, 20), ioOk);
    EXPECT_EQ(b.Lock(kLockOffset + 119, 1), ioLockViolation);
    EXPECT_EQ(b.Lock(kLockOffset + 90, 11), ioLockViolation);
    EXPECT_EQ(b.Lock(kLockOffset + 120, 20), ioOk);  // touching, not overlapping
    EXPECT_EQ(a.Lock(kLockOffset + 100, 20), ioLockViolation);  // not twice on one handle
    ASSERT_EQ(a.Lock(kHigh, 1), ioOk);
    EXPECT_EQ(b.Lock(kHigh, 1), ioLockViolation);
    EXPECT_EQ(a.Unlock(kLockOffset + 100, 10), ioNotLocked);  // only whole ranges
    EXPECT_EQ(a.Lock(-1, 1), ioInvalidParameter);
    EXPECT_EQ(a.Lock(0, 0), ioInvalidParameter);
    EXPECT_EQ(a.Locks().size(), 2u);

    // Closing another handle of this process keeps a's locks (unlike process-wide locks).
    ASSERT_EQ(b.Close(), ioOk);
    EXPECT_EQ(c.Lock(kLockOffset + 100, 1), ioLockViolation);
    EXPECT_EQ(c.Lock(kLockOffset + 120, 1), ioOk);  // b's range went with b
    ASSERT_EQ(a.Unlock(kLockOffset + 100, 20), ioOk);
    EXPECT_EQ(c.Lock(kLockOffset + 100, 1), ioOk);
    ASSERT_EQ(a.Close(), ioOk);
    EXPECT_EQ(c.Lock(kHigh, 1), ioOk);
}

TEST(FileModel, ReadOnlyOpenTakesWriteLocksWherePermissionsAllowWriting)
{
    TestPaths::ScratchDir dir("fm");
    WriteFile(dir / "t.dbf", "table");
    TFile reader, writer;
    ASSERT_EQ(reader.Open(dir / "t.dbf", fmReadShared), ioOk);
    ASSERT_EQ(writer.Open(dir / "t.dbf", fmReadWriteShared), ioOk);
    ASSERT_EQ(reader.Lock(1000, 10), ioOk);
    EXPECT_EQ(writer.Lock(1005, 1), ioLockViolation);
    ASSERT_EQ(writer.Lock(2000, 10), ioOk);
    EXPECT_EQ(reader.Lock(2000, 1), ioLockViolation);

    // Where writing is refused, the open still works and takes read locks.  Root may write
    // anything, so the check runs in a child that gives up root first.
    ::chmod(dir.path().c_str(), 0755);
    WriteFile(dir / "ro.dbf", "read only");
    ::chmod((dir / "ro.dbf").c_str(), 0444);
    TFile holder;
    ASSERT_EQ(holder.Open(dir / "ro.dbf", fmReadWriteShared), ioOk);
    ASSERT_EQ(holder.Lock(500, 1), ioOk);
    int failedStep = FileHelpers::RunInChild([&] {
        if (!FileHelpers::GiveUpRoot())
            return 10;
        TFile ro;
        if (ro.Open(dir / "ro.dbf", fmReadShared) != ioOk)
            return 11;
        if (ro.Lock(0, 1) != ioOk)  // a read lock
            return 12;
        if (ro.Lock(500, 1) != ioLockViolation)  // still kept out of a write-locked range
            return 13;
        if (ro.BlockWrite("x", 1) != ioAccessDenied)
            return 14;
        if (TFile().Open(dir / "ro.dbf", fmReadWriteShared) != ioAccessDenied)
            return 15;
        return 0;
    });
    EXPECT_EQ(failedStep, 0) << "child step that failed (10 = could not drop root)";
}

// Whether a file or folder may be written, as a user who may not (a child that gives up root:
// root writes past modes): a folder and a file of another user's that are no one else's to
// write, and one's own, and a name that is not there yet (its open then says what is wrong).
TEST(FileModel, WritableTellsWhatThisUserMayWrite)
{
    TestPaths::ScratchDir dir("fm-writable");
    ::chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directories(dir / "theirs");
    std::filesystem::create_directories(dir / "shared");
    WriteFile(dir / "theirs.txt", "root's");
    ::chmod((dir / "theirs").c_str(), 0755);
    ::chmod((dir / "shared").c_str(), 0777);
    ::chmod((dir / "theirs.txt").c_str(), 0644);
    struct Case {
        std::string path;
        bool writable;
    };
    const std::vector<Case> cases = {
        {dir / "theirs", false},          {dir / "theirs.txt", false}, {dir / "shared", true},
        {dir / "shared/new.dbf", true},   {dir / "missing.dbf", true},
    };
    const int failed = FileHelpers::RunInChild([&] {
        if (!FileHelpers::GiveUpRoot() || ::geteuid() == 0)
            return 100;
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (Writable(cases[i].path) != cases[i].writable)
                return static_cast<int>(i) + 1;
        return 0;
    });
    EXPECT_EQ(failed, 0) << "the case that failed, from 1 (100: could not give up root): "
                         << (failed > 0 && failed <= static_cast<int>(cases.size()) ? cases[failed - 1].path : "");
}

TEST(FileModel, FileStreamsFollowTheFileModel)
{
    TestPaths::ScratchDir dir("fm");
    WriteFile(dir / "notes.txt", "notes");
    {
        Streams::TFileStream s(dir / "NOTES.TXT", Streams::fmOpenRead);  // any case, shared
        Streams::TFileStream t(dir / "notes.txt", Streams::fmOpenReadWrite);
        EXPECT_EQ(s.ReadAll(), "notes");
        try {
            Streams::TFileStream c(dir / "notes.txt", Streams::fmCreate);
            FAIL() << "created over an open file";
        } catch (const Exceptions::EFCreateError& e) {
            EXPECT_EQ(e.ErrorCode, ioSharingViolation);
        }
        EXPECT_EQ(ReadFile(dir / "notes.txt"), "notes");
    }
    Streams::TFileStream x(dir / "notes.txt", Streams::fmOpenReadWrite | Streams::fmShareExclusive);
    EXPECT_THROW(Streams::TFileStream(dir / "notes.txt", Streams::fmOpenRead), Exceptions::EFOpenError);
    EXPECT_EQ(x.Seek(-2, Streams::TSeekOrigin::soEnd), 3);
    EXPECT_EQ(x.ReadAll(), "es");
}

// Reads through a mapping give what a read gives at that moment: every write of another
// handle or another program shows at once, nothing past the size this handle has seen is
// offered, and the position moves as a read would move it.
TEST(FileModel, ReadsThroughAMappingShowEveryWriteAtOnce)
{
    TestPaths::ScratchDir dir("fm");
    const std::string path = dir / "m.dbf";
    WriteFile(path, std::string(5000, 'a'));
    TFile reader, writer;
    ASSERT_EQ(reader.Open(path, fmReadShared), ioOk);
    ASSERT_EQ(writer.Open(path, fmReadWriteShared), ioOk);
    char buf[8] = {};
    ASSERT_TRUE(reader.ReadThroughMapping(4090, buf, 8)) << "this test needs a file system with one page cache";
    EXPECT_EQ(std::string(buf, 8), "aaaaaaaa");
    int64_t pos = 0;
    ASSERT_EQ(reader.Position(pos), ioOk);
    EXPECT_EQ(pos, 4098);

    ASSERT_EQ(writer.Seek(4094), ioOk);
    ASSERT_EQ(writer.BlockWrite("WXYZ", 4), ioOk);  // across the first page's end
    ASSERT_TRUE(reader.ReadThroughMapping(4090, buf, 8));
    EXPECT_EQ(std::string(buf, 8), "aaaaWXYZ");
    {
        std::fstream other(path, std::ios::in | std::ios::out | std::ios::binary);  // another program, no locks
        other.seekp(10);
        other << "peer";
    }
    ASSERT_TRUE(reader.ReadThroughMapping(8, buf, 8));
    EXPECT_EQ(std::string(buf, 8), "aapeeraa");

    // Bytes appended elsewhere are offered once this handle has asked the size.
    ASSERT_EQ(writer.Seek(5000), ioOk);
    ASSERT_EQ(writer.BlockWrite("tail", 4), ioOk);
    EXPECT_FALSE(reader.ReadThroughMapping(5000, buf, 4));
    EXPECT_FALSE(reader.ReadThroughMapping(4999, buf, 2));
    int64_t size = 0;
    ASSERT_EQ(reader.Size(size), ioOk);
    ASSERT_TRUE(reader.ReadThroughMapping(5000, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "tail");
    // A handle's own appends are offered at once, past the length it mapped first.
    ASSERT_TRUE(writer.ReadThroughMapping(0, buf, 4));
    ASSERT_EQ(writer.Seek(5004), ioOk);
    std::string big(100000, 'b');
    ASSERT_EQ(writer.BlockWrite(big.data(), static_cast<int64_t>(big.size())), ioOk);
    ASSERT_TRUE(writer.ReadThroughMapping(5004 + 99990, buf, 8));
    EXPECT_EQ(std::string(buf, 8), "bbbbbbbb");

    TFile::SimulateReadError(true);
    EXPECT_FALSE(reader.ReadThroughMapping(0, buf, 4));
    TFile::SimulateReadError(false);
    ASSERT_EQ(reader.Close(), ioOk);
    EXPECT_FALSE(reader.ReadThroughMapping(0, buf, 4));
    ASSERT_EQ(reader.Open(path, fmOpenWrite | fmShareDenyNone), ioOk);
    EXPECT_FALSE(reader.ReadThroughMapping(0, buf, 4)) << "a handle that may not read gets nothing";
}

// A program that cuts the file while this handle has it mapped costs a refused read, never a
// bus error, however often it happens: pages wholly past the new end are refused, and the
// rest of the last page reads as zeros.
TEST(FileModel, PagesCutOffByAnotherProgramAreRefused)
{
    TestPaths::ScratchDir dir("fm");
    const std::string path = dir / "cut.dbf";
    WriteFile(path, std::string(3 * 4096, 'c'));
    TFile f, fresh;
    ASSERT_EQ(f.Open(path, fmReadWriteShared), ioOk);
    ASSERT_EQ(fresh.Open(path, fmReadShared), ioOk);
    char buf[16] = {};
    // Read through from the start, so that the mapping serves these pages from now on.
    for (int64_t at = 0; at < 3 * 4096; at += 16)
        ASSERT_TRUE(f.ReadThroughMapping(at, buf, 16));
    const uint64_t calls = f.ReadCalls();
    ASSERT_TRUE(f.ReadThroughMapping(3 * 4096 - 16, buf, 16));
    ASSERT_EQ(f.ReadCalls(), calls) << "the mapping serves a page read before";
    int64_t size = 0;
    ASSERT_EQ(fresh.Size(size), ioOk);
    ASSERT_EQ(::truncate(path.c_str(), 4096 + 100), 0);
    // A handle that reads these pages for the first time reads them by system calls, which
    // come back short.
    EXPECT_FALSE(fresh.ReadThroughMapping(2 * 4096 + 8, buf, 8));
    EXPECT_FALSE(fresh.ReadThroughMapping(4096 + 96, buf, 8));
    EXPECT_GT(fresh.ReadCalls(), 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(f.ReadThroughMapping(2 * 4096 + 8, buf, 8));
        EXPECT_FALSE(f.ReadThroughMapping(2 * 4096 - 8, buf, 16)) << "a copy that reaches the next page";
    }
    ASSERT_TRUE(f.ReadThroughMapping(4096 + 96, buf, 8));
    EXPECT_EQ(std::string(buf, 8), std::string("cccc") + std::string(4, '\0'));
    ASSERT_TRUE(f.ReadThroughMapping(0, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "cccc");
}

// Reads scattered over a file are system calls (a mapping's first touch of a page costs more);
// a stretch read again and again, and reads that go on through the file, come from the
// mapping without any; every way gives the file's bytes.
TEST(FileModel, ScatteredReadsAreSystemCallsAndRepeatedOrOnwardReadsComeFromTheMapping)
{
    TestPaths::ScratchDir dir("fm");
    const std::string path = dir / "spread.dbf";
    constexpr int64_t Stretches = 16, StretchBytes = 65536, Bytes = Stretches * StretchBytes;
    std::string bytes(Bytes, '\0');
    for (int64_t i = 0; i < Bytes; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    WriteFile(path, bytes);
    constexpr std::size_t Count = 100;
    std::vector<int64_t> scattered, again, onward;
    for (int64_t s = Stretches - 1; s >= 0; s -= 2)  // backwards, a stretch apart
        scattered.push_back(s * StretchBytes + 1000);
    for (int i = 0; i < 40; ++i)
        again.push_back(5 * StretchBytes + 333);
    for (int64_t at = 0; at + int64_t{Count} <= Bytes; at += int64_t{Count})
        onward.push_back(at);
    struct Case {
        const char* Name;
        const std::vector<int64_t>& Positions;
        uint64_t MinCalls, MaxCalls;  // read system calls in all
    };
    const Case cases[] = {
        {"scattered", scattered, scattered.size(), scattered.size()},
        {"one place again and again", again, 1, 16},
        {"on through the file", onward, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFile f;
        ASSERT_EQ(f.Open(path, fmReadShared), ioOk);
        int64_t size = 0;
        ASSERT_EQ(f.Size(size), ioOk);
        const uint64_t before = f.ReadCalls();
        uint64_t lastCalls = before;
        for (int64_t at : c.Positions) {
            char buf[Count] = {};
            ASSERT_TRUE(f.ReadThroughMapping(at, buf, Count)) << "this test needs a file system with one page cache";
            ASSERT_EQ(std::string(buf, Count), bytes.substr(static_cast<std::size_t>(at), Count)) << at;
            int64_t pos = 0;
            ASSERT_EQ(f.Position(pos), ioOk);
            EXPECT_EQ(pos, at + int64_t{Count});
            lastCalls = f.ReadCalls();
        }
        EXPECT_GE(lastCalls - before, c.MinCalls);
        EXPECT_LE(lastCalls - before, c.MaxCalls);
    }
}

namespace {

// Which file systems keep their locks on this computer while other computers reach the files.
TEST(FileModelMounts, LocksThatStayOnThisComputerAreToldByFileSystemAndOptions)
{
    struct Case {
        FileModel::TMountFacts Facts;
        const char* Why;  // empty: the locks reach every program that can open the file
    };
    const Case cases[] = {
        {{0xEF53, "ext4", "rw,relatime"}, ""},
        {{0x01021994, "tmpfs", "rw"}, ""},
        {{0x65735546, "fuse.sshfs", "rw,nosuid,user_id=0"}, "locks on fuse.sshfs stay on this computer"},
        {{0x65735546, "fuse.rclone", "rw"}, "locks on fuse.rclone stay on this computer"},
        {{0x65735546, "fuseblk", "rw,user_id=0"}, ""},
        {{0x6969, "nfs4", "rw,vers=4.2,local_lock=none"}, ""},
        {{0x6969, "nfs", "rw,vers=3,nolock"}, "locks on nfs stay on this computer (mounted with nolock)"},
        {{0x6969, "nfs4", "rw,local_lock=all"}, "locks on nfs4 stay on this computer (mounted with local_lock=all)"},
        {{0x6969, "nfs", "rw,local_lock=posix"}, "locks on nfs stay on this computer (mounted with local_lock=posix)"},
        {{0x6969, "nfs", "rw,local_lock=flock"}, ""},
        {{0xFF534D42, "cifs", "rw,vers=3.1.1,cache=strict"}, ""},
        {{0xFF534D42, "cifs", "rw,nobrl"}, "locks on cifs stay on this computer (mounted with nobrl)"},
        {{0xFE534D42, "smb3", "rw,nobrl"}, "locks on smb3 stay on this computer (mounted with nobrl)"},
        {{0x5346414F, "afs", "rw"}, "locks on afs stay on this computer"},
        {{0x73757245, "coda", "rw"}, "locks on coda stay on this computer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Facts.Type + " " + c.Facts.Options);
        EXPECT_EQ(FileModel::WhyLocksStayLocal(c.Facts), c.Why);
    }
}

// The system's own answer for a file of the scratch folder (a local file system here), and
// the probe's answer in its place.
TEST(FileModelMounts, AnOpenFileIsJudgedByTheSystemsFactsOrTheProbes)
{
    TestPaths::ScratchDir dir{"mounts"};
    const std::string path = dir / "t.bin";
    FileModel::TFile f;
    ASSERT_EQ(f.Create(path), 0);
    EXPECT_EQ(FileModel::WhyLocksStayLocal(f), "") << "the scratch folder is on a local file system";
    FileModel::SetMountFactsProbe([](const FileModel::TFile&) -> std::optional<FileModel::TMountFacts> {
        return FileModel::TMountFacts{0x65735546, "fuse.sshfs", "rw"};
    });
    EXPECT_EQ(FileModel::WhyLocksStayLocal(f), "locks on fuse.sshfs stay on this computer");
    FileModel::SetMountFactsProbe(nullptr);
    EXPECT_EQ(FileModel::WhyLocksStayLocal(f), "");
    (void)f.Close();
}

}  // namespace

}  // namespace FileModelTestSource
