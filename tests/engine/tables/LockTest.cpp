// Record, append, file and header locks: the lock list's rules, and the byte ranges between
// processes (an independent Python peer taking the same OFD locks, and the kernel's list of this
// process's locks), retries that wait on the monotonic clock while pumping events, and the
// faults of waits and reopens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/runtime/text/DateTimes.h"
#include "tests/common/OwnLocks.h"
#include "tests/engine/WorkAreaFixture.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace LockTestSource {

using namespace Dbf4;
using WorkAreaFixture::HeaderLength;
using WorkAreaFixture::RecordLength;

namespace {

// The wait counts whole milliseconds of the monotonic clock; a measurement may fall short of
// them by less than one.
constexpr std::chrono::milliseconds TickSlack{2};

int64_t RecordOffset(int32_t n) { return LockOffset + HeaderLength + int64_t{n - 1} * RecordLength; }
std::string RecordRangeText(int32_t n) { return std::to_string(RecordOffset(n)) + " " + std::to_string(RecordLength); }

class Locks : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        path = Table("sighting.dbf");
    }
    void TearDown() override
    {
        DateTimes::SetTickSource(nullptr);
        WorkAreaFixture::Fixture::TearDown();
    }
    // Starts the peer on the table; false (test skipped by the caller) when it cannot run.
    bool StartPeer()
    {
        if (!PeerProcess::PythonAvailable())
            return false;
        peer = std::make_unique<PeerProcess::TPeer>(PeerProcess::kOfdLockPeer);
        return peer->Running() && peer->Ask("open " + path) == "ok";
    }
    std::string Ask(const std::string& command) { return peer->Ask(command); }

    std::string path;
    std::unique_ptr<PeerProcess::TPeer> peer;
};

#define REQUIRE_PEER()          \
    if (!StartPeer())           \
    GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the lock peer"

TEST_F(Locks, ListRulesOnAnExclusiveTable)
{
    ASSERT_EQ(UseIn(1, path + " EXCLUSIVE"), 0);
    Go(3);
    EXPECT_TRUE(RLock());
    EXPECT_TRUE(RLock());
    EXPECT_EQ(LockCount(), 1);
    Go(5);
    EXPECT_EQ(LockStatus(), OtherRecordsAreLocked);
    EXPECT_TRUE(RLock());
    EXPECT_EQ(LockStatus(), RecordLocked);
    EXPECT_EQ(LockCount(), 2);
    EXPECT_EQ(LockList(1), 3);  // the oldest
    EXPECT_EQ(LockList(2), 5);
    EXPECT_EQ(LockList(-1), 3);
    EXPECT_EQ(LockList(-2), 5);
    EXPECT_EQ(LockList(3), 0);
    EXPECT_TRUE(IsLocked(3));
    EXPECT_FALSE(IsLocked(4));
    EXPECT_FALSE(FLock());
    EXPECT_FALSE(ALock());
    EXPECT_EQ(Tzcommon::DBFError, 0);

    MaxRecordLocks = 2;
    Go(6);
    EXPECT_FALSE(RLock());
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecRequestBeyondRange);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Rovev record lock limit exceeded [RLock]");
    MaxRecordLocks = 0;

    // Errors of UnlockRec go to the error word without the policy.
    int handled = 0;
    Tzcommon::Set_ErrorHandler_To([&] { ++handled; });
    Tzcommon::AutoHalt = true;
    EXPECT_FALSE(UnlockRec(7));
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Record not locked. [UnlockRec(7)]");
    EXPECT_FALSE(UnlockRec(-4));
    EXPECT_EQ(Tzcommon::ErrorMessage, "[UnlockRec(-4)]");
    EXPECT_EQ(handled, 0);
    Tzcommon::AutoHalt = false;
    Tzcommon::Set_ErrorHandler_To(nullptr);

    EXPECT_TRUE(UnlockRec(-2));  // the newest: 5
    EXPECT_EQ(LockList(1), 3);
    EXPECT_TRUE(UnlockRec(3));
    EXPECT_EQ(LockStatus(), NotLocked);
    EXPECT_TRUE(UnlockRec(-1));  // nothing held: nothing touched

    EXPECT_TRUE(ALock());
    EXPECT_TRUE(ALock());
    EXPECT_FALSE(RLock());
    EXPECT_FALSE(FLock());
    EXPECT_EQ(Tzcommon::DBFError, 0);
    Unlock();
    EXPECT_TRUE(FLock());
    EXPECT_TRUE(IsLocked(8));
    Unlock();
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(LockStatus(), NotLocked);
}

TEST_F(Locks, HeldRecordRefusesOnceWhileItsNeighbourIsGranted)
{
    REQUIRE_PEER();
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(Ask("lock " + RecordRangeText(3)), "ok");
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] { ++pumps; });
    int clockReadings = 0;
    DateTimes::SetTickSource([&] { return static_cast<uint32_t>(++clockReadings); });
    Go(3);
    EXPECT_FALSE(RLock());
    EXPECT_EQ(pumps, 0);  // one attempt, no wait
    EXPECT_EQ(clockReadings, 0);
    DateTimes::SetTickSource(nullptr);
    EXPECT_EQ(Tzcommon::DBFError, 0);  // a refused lock is no error
    EXPECT_EQ(LockStatus(), NotLocked);
    Go(4);
    EXPECT_TRUE(RLock());
    EXPECT_EQ(Ask("test " + RecordRangeText(4)), "refused");
    EXPECT_EQ(Ask("test " + RecordRangeText(2)), "ok");
    // The peer's record lock does not stop the append lock, but the file lock covers it.
    EXPECT_EQ(UseIn(2, path + " ALIAS second"), 0);
    EXPECT_FALSE(FLock());
    EXPECT_TRUE(ALock());
    EXPECT_EQ(Ask("test " + std::to_string(AppendLockOffset) + " 1"), "refused");
    Select(1);
    Unlock();
    EXPECT_EQ(Ask("test " + RecordRangeText(4)), "ok");
}

TEST_F(Locks, RetriesLastTheConfiguredSecondsAndPumpEvents)
{
    REQUIRE_PEER();
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(Ask("lock " + RecordRangeText(2)), "ok");
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] { ++pumps; });
    Set_Retry_To(2, 1);
    Go(2);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RLock());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2000) - TickSlack);
    EXPECT_GT(pumps, 20);  // the interface kept running all along
    EXPECT_EQ(Tzcommon::DBFError, 0);

    // No wait more: on a clock that moves a quarter second per reading, two waits of four
    // pumps each (a busy machine cannot stretch this count as it stretches the real clock).
    uint32_t ticks = 0;
    DateTimes::SetTickSource([&] { return ticks += 250; });
    pumps = 0;
    EXPECT_FALSE(RLock());
    EXPECT_EQ(pumps, 2 * 4);
}

TEST_F(Locks, NetworkErrorCallbackStartsTheAttemptsOver)
{
    REQUIRE_PEER();
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(Ask("lock " + RecordRangeText(2)), "ok");
    // A clock that moves a quarter second per reading: the waits pass without real time.
    uint32_t ticks = 0;
    DateTimes::SetTickSource([&] { return ticks += 250; });
    int waits = 0;
    RuntimeHooks::SetEventPump([&] { ++waits; });
    int asked = 0;
    Set_NetError_To([&] { return ++asked == 1; });
    Set_Retry_To(2, 1);
    Go(2);
    EXPECT_FALSE(RLock());
    EXPECT_EQ(asked, 2);
    // Two rounds of three attempts with two waits each; every wait pumps until 1000 ms passed.
    EXPECT_EQ(waits, 4 * 4);

    // A callback that always says yes keeps trying until the lock comes free.
    Set_NetError_To([&] {
        if (++asked == 5)
            Ask("unlock " + RecordRangeText(2));
        return true;
    });
    Set_Retry_To(0, 0);
    EXPECT_TRUE(RLock());
    EXPECT_EQ(asked, 5);
}

TEST_F(Locks, LockReleasedDuringTheWaitIsTaken)
{
    REQUIRE_PEER();
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(Ask("lock " + std::to_string(AppendLockOffset) + " 1"), "ok");
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] {
        if (++pumps == 3)
            Ask("unlock " + std::to_string(AppendLockOffset) + " 1");
    });
    // A clock that moves a quarter second per reading: the wait lasts its second (four
    // pumps), and the attempt after it takes the lock, five waits too early.
    uint32_t ticks = 0;
    DateTimes::SetTickSource([&] { return ticks += 250; });
    Set_Retry_To(5, 1);
    EXPECT_TRUE(ALock());
    EXPECT_EQ(pumps, 4);
    EXPECT_EQ(LockStatus(), AppendLocked);
    EXPECT_EQ(Ask("test " + std::to_string(AppendLockOffset) + " 1"), "refused");
}

TEST_F(Locks, WaitEndsAtOnceWhenTheApplicationTerminates)
{
    REQUIRE_PEER();
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(Ask("lock " + RecordRangeText(1)), "ok");
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] {
        ++pumps;
        RuntimeHooks::SetApplicationTerminating(true);
    });
    Set_Retry_To(10, 5);
    EXPECT_FALSE(RLock());
    EXPECT_EQ(pumps, 1);  // no attempt and no wait after the first pump
}

TEST_F(Locks, TwoAreasOfOneProcessExcludeEachOther)
{
    ASSERT_EQ(UseIn(1, path + " ALIAS one"), 0);
    ASSERT_EQ(UseIn(2, path + " ALIAS two"), 0);
    ASSERT_EQ(UseIn(3, path + " ALIAS three"), 0);
    Select(1);
    Go(2);
    ASSERT_TRUE(RLock());
    Select(2);
    Go(2);
    EXPECT_FALSE(RLock());
    Go(3);
    EXPECT_TRUE(RLock());
    Select(3);
    EXPECT_FALSE(FLock());
    Select(1);
    Unlock();
    Select(2);
    Unlock();
    Select(3);
    EXPECT_TRUE(FLock());
    Select(1);
    EXPECT_FALSE(ALock());
    EXPECT_FALSE(RLock());
    Select(3);
    Use("");  // closing an area releases its locks
    Select(1);
    EXPECT_TRUE(ALock());
}

// As the kernel lists this process's own locks (what lslocks shows machine-wide, but read where
// no other process's locks come and go).
TEST_F(Locks, TheKernelListsTheRangesAtTheirOffsets)
{
    ASSERT_EQ(UseIn(1, path), 0);
    Go(3);
    ASSERT_TRUE(RLock());
    ASSERT_TRUE(SLockDbfFile());
    const std::vector<std::string> listed = OwnLocks::On(path);
    const std::string listing = ::testing::PrintToString(listed);
    const std::string expected[] = {
        "OFDLCK WRITE " + std::to_string(RecordOffset(3)) + " " + std::to_string(RecordOffset(3) + RecordLength - 1),
        "OFDLCK WRITE " + std::to_string(HeaderLockOffset) + " " + std::to_string(HeaderLockOffset),
    };
    for (const std::string& line : expected)
        EXPECT_NE(std::find(listed.begin(), listed.end(), line), listed.end()) << "no \"" << line << "\" in " << listing;
    SUnLockDbfFile();
    EXPECT_EQ(Tzcommon::DBFError, 0);
    const std::vector<std::string> after = OwnLocks::On(path);
    EXPECT_EQ(std::count(after.begin(), after.end(), expected[0]), 1) << "the record's lock stays";
    EXPECT_EQ(std::count(after.begin(), after.end(), expected[1]), 0) << "the header's goes";
}

TEST_F(Locks, ReadOnlyTableTakesItsHeaderAndRecordLocks)
{
    REQUIRE_PEER();
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    Tzcommon::FileModeOverride = FileModel::fmReadShared;  // as the species table is opened
    ASSERT_EQ(UseIn(1, path), 0);
    Go(2);
    EXPECT_TRUE(RLock());
    EXPECT_TRUE(SLockDbfFile());
    EXPECT_EQ(Ask("test " + RecordRangeText(2)), "refused");
    EXPECT_EQ(Ask("test " + std::to_string(HeaderLockOffset) + " 1"), "refused");
    SUnLockDbfFile();
    Unlock();
    EXPECT_EQ(Ask("test " + RecordRangeText(2)), "ok");
    EXPECT_EQ(Ask("test " + std::to_string(HeaderLockOffset) + " 1"), "ok");
}

TEST_F(Locks, SingleUserModeTakesNoRanges)
{
    REQUIRE_PEER();
    Tzcommon::MultiUser = false;
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(Ask("lock " + RecordRangeText(1)), "ok");
    EXPECT_TRUE(RLock());
    EXPECT_TRUE(IsLocked(1));
    EXPECT_TRUE(SLockDbfFile());
    EXPECT_EQ(LockUnlock(0, SelectedArea()->Table.DFile, RecordOffset(1), RecordLength), 0);
    Unlock();
    EXPECT_EQ(Tzcommon::DBFError, 0);
}

// The bookkeeping after a wait belongs to the area and record of the call, whatever an event
// handler selected or moved meanwhile; closing or reopening the waiting area fails loudly.
TEST_F(Locks, WaitKeepsTheLockOnItsOwnAreaAndRecord)
{
    REQUIRE_PEER();
    std::string other = Table("date-loc.dbf");
    ASSERT_EQ(UseIn(2, other), 0);
    Go(5);
    ASSERT_EQ(UseIn(1, path), 0);
    Go(3);
    ASSERT_EQ(Ask("lock " + RecordRangeText(3)), "ok");

    std::vector<std::string> refused;
    Tzcommon::Set_ErrorHandler_To([&] { refused.push_back(Tzcommon::ErrorMessage); });
    Tzcommon::AutoHalt = true;
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] {
        if (++pumps != 1)
            return;
        // A handler moves the waiting area, works in another one, tries to close and reopen
        // the waiting one, and leaves another area selected.
        Go(6);
        Select(2);
        Go(7);
        Select(1);
        Use("");
        CloseDatabases();
        Select(1);
        EXPECT_EQ(ReOpenDbf(true), FileModel::ioAccessDenied);
        Select(2);
        Ask("unlock " + RecordRangeText(3));
    });
    Set_Retry_To(3, 1);
    EXPECT_TRUE(RLock());
    Tzcommon::AutoHalt = false;
    Tzcommon::Set_ErrorHandler_To(nullptr);

    EXPECT_EQ(CurrentArea(), 1);
    ASSERT_NE(SelectedArea(), nullptr);  // the close was refused
    EXPECT_EQ(RecNo(), 6);
    EXPECT_EQ(LockList(1), 3);
    EXPECT_TRUE(IsLocked(3));
    EXPECT_FALSE(IsLocked(6));
    EXPECT_EQ(Ask("test " + RecordRangeText(3)), "refused");
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_NE(refused[0].find("waiting for a lock"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find("[USE]"), std::string::npos);
    EXPECT_NE(refused[1].find("[CloseWorkArea]"), std::string::npos);
    EXPECT_NE(refused[2].find("[ReOpenDbf]"), std::string::npos);
    Select(2);
    EXPECT_EQ(SelectedArea(), nullptr);  // CloseDatabases closed the other area
    EXPECT_EQ(LockCount(), 0);
}

TEST_F(Locks, ReopenTakesTheHeldRangesAgain)
{
    REQUIRE_PEER();
    ASSERT_EQ(UseIn(1, path), 0);
    Go(2);
    ASSERT_TRUE(RLock());
    Go(4);
    ASSERT_TRUE(RLock());
    ASSERT_TRUE(SLockDbfFile());
    ASSERT_EQ(ReOpenDbf(false), 0);
    EXPECT_EQ(LockStatus(), RecordLocked);
    EXPECT_EQ(Ask("test " + RecordRangeText(2)), "refused");
    EXPECT_EQ(Ask("test " + RecordRangeText(4)), "refused");
    EXPECT_EQ(Ask("test " + std::to_string(HeaderLockOffset) + " 1"), "refused");

    // Exclusive: no ranges, but the lock state stays for the write rules.
    ASSERT_EQ(ReOpenDbf(true), 0);
    EXPECT_EQ(LockCount(), 2);
    EXPECT_EQ(Ask("test " + RecordRangeText(2)), "ok");
    // Back to shared while the peer took record 4 meanwhile: nothing half-held remains.
    ASSERT_EQ(Ask("lock " + RecordRangeText(4)), "ok");
    ASSERT_EQ(ReOpenDbf(false), 0);
    EXPECT_EQ(LockStatus(), NotLocked);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_EQ(Ask("test " + RecordRangeText(2)), "ok");
    EXPECT_EQ(Ask("test " + std::to_string(HeaderLockOffset) + " 1"), "ok");
    EXPECT_TRUE(SelectedArea()->Table.DFile.Locks().empty());
}

}  // namespace

namespace {

// A table on a file system whose locks stay on this computer (the probe says sshfs): opened
// shared for writing it is refused, saying why and what allows it; exclusive, read-only or
// with the setting it opens.
TEST_F(Locks, SharedWritesWhereLocksStayOnThisComputerAreRefusedAtTheOpen)
{
    FileModel::SetMountFactsProbe([](const FileModel::TFile&) -> std::optional<FileModel::TMountFacts> {
        return FileModel::TMountFacts{0x65735546, "fuse.sshfs", "rw,nosuid"};
    });
    struct Case {
        const char* Name;
        std::string Spec;
        uint16_t Override;
        bool Allowed;  // AllowSharedWritesWithLocalLocks
        int Error;
    };
    const Case cases[] = {
        {"shared for writing", path, Tzcommon::NoFileModeOverride, false, FileModel::ioAccessDenied},
        {"exclusive", path + " EXCLUSIVE", Tzcommon::NoFileModeOverride, false, 0},
        {"shared, reading only", path, FileModel::fmReadShared, false, 0},
        {"shared for writing, allowed", path, Tzcommon::NoFileModeOverride, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Tzcommon::TSwitchRestorer<uint16_t> mode(Tzcommon::FileModeOverride, c.Override);
        Tzcommon::TSwitchRestorer<bool> allowed(Tzcommon::AllowSharedWritesWithLocalLocks, c.Allowed);
        EXPECT_EQ(UseIn(1, c.Spec), c.Error);
        if (c.Error != 0) {
            EXPECT_NE(Tzcommon::ErrorMessage.find("locks on fuse.sshfs stay on this computer"), std::string::npos)
                << Tzcommon::ErrorMessage;
            EXPECT_NE(Tzcommon::ErrorMessage.find("AllowSharedWritesWithLocalLocks"), std::string::npos);
            EXPECT_EQ(Dbf4::DBF(), "") << "no table is open";
        }
        CloseDatabases();
    }
    FileModel::SetMountFactsProbe(nullptr);
    EXPECT_EQ(UseIn(1, path), 0) << "on the real file system";
}

}  // namespace

namespace {

// A real FUSE file system (bindfs) mounting one folder twice, as sshfs does on two computers:
// a lock taken through one mount is not seen through the other, and the engine refuses to
// open the table there shared for writing (exclusive it opens).
TEST_F(Locks, SharedWritesAreRefusedOnAFuseMountWhoseLocksAnotherMountDoesNotSee)
{
    if (EngineTest::RunCommand("command -v bindfs && command -v fusermount").Status != 0)
        GTEST_SKIP() << "bindfs is not installed (tools/packages/test.txt)";
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::filesystem::path one = folder / "one", two = folder / "two", src = folder / "src";
    for (const auto& d : {one, two, src})
        std::filesystem::create_directories(d);
    std::filesystem::copy_file(path, src / "sighting.dbf");
    struct Mounts {
        std::vector<std::string> Points;
        ~Mounts()
        {
            for (const std::string& p : Points)
                (void)EngineTest::RunCommand("fusermount -u " + EngineTest::Quote(p));
        }
    } mounts;
    for (const auto& point : {one, two}) {
        auto r = EngineTest::RunCommand("bindfs " + EngineTest::Quote(src.string()) + " " + EngineTest::Quote(point.string()));
        if (r.Status != 0)
            GTEST_SKIP() << "no FUSE mount here: " << r.Output;
        mounts.Points.push_back(point.string());
    }
    const std::string throughOne = (one / "sighting.dbf").string();
    FileModel::TFile a, b;
    ASSERT_EQ(a.Open(throughOne, FileModel::fmReadWriteShared), 0);
    ASSERT_EQ(b.Open((two / "sighting.dbf").string(), FileModel::fmReadWriteShared), 0);
    ASSERT_EQ(a.Lock(AppendLockOffset, 1), 0);
    bool held = true;
    ASSERT_EQ(b.HeldByOthers(AppendLockOffset, 1, held), 0);
    EXPECT_FALSE(held) << "the two mounts shared a lock after all";
    (void)a.Close();
    (void)b.Close();

    EXPECT_EQ(UseIn(1, throughOne), FileModel::ioAccessDenied);
    EXPECT_NE(Tzcommon::ErrorMessage.find("locks on fuse"), std::string::npos) << Tzcommon::ErrorMessage;
    EXPECT_EQ(UseIn(1, throughOne + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
    CloseDatabases();
}

}  // namespace

}  // namespace LockTestSource
