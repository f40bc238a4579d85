// Record writes through the work areas: the lock each write needs, append, replace, delete
// and recall, pack and zap (through an exclusive reopen and back), commit, and what
// independent readers make of the results.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "framework/runtime/text/DateTimes.h"
#include "tests/engine/WorkAreaFixture.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RecordWriteTestSource {

using namespace Dbf4;
using WorkAreaFixture::HeaderLength;
using WorkAreaFixture::Record;
using WorkAreaFixture::RecordLength;

namespace {

class RecordWrites : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        DateTimes::SetClock([] { return DateTimes::EncodeDate(2026, 3, 7); });
    }
    void TearDown() override
    {
        DateTimes::SetClock(nullptr);
        WorkAreaFixture::Fixture::TearDown();
    }
    // Puts a name into the typed record's NAME field (shorter than the field, as a caller would).
    static void SetName(const std::string& name)
    {
        auto* p = static_cast<uint8_t*>(FieldAddress(1));
        p[0] = static_cast<uint8_t>(name.size());
        std::memcpy(p + 1, name.data(), name.size());
    }
    static void SetQty(int32_t qty) { std::memcpy(FieldAddress(2), &qty, sizeof qty); }
    std::string Name() { return Tzcommon::Trim(SField(1)); }
    int64_t FileSize(const std::string& p)
    {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
    }
};

// The lock each write needs: on a shared table the file lock or its own (append lock for
// Append, the current record's lock for the others); on an exclusive table none.  A refused
// write changes nothing on disk.
TEST_F(RecordWrites, EachWriteNeedsItsLockOnASharedTable)
{
    std::string path = Table("sighting.dbf");
    const uint16_t R = ecRecordNotLocked, A = FileModel::ioAccessDenied;
    struct Write {
        const char* what;
        void (*run)();
        uint16_t withLock[4];  // none, record lock, append lock, file lock
    };
    const Write writes[] = {
        {"append", Append, {A, A, 0, 0}},
        {"replace", Replace, {R, 0, R, 0}},
        {"delete", DeleteRec, {R, 0, R, 0}},
        {"recall", RecallRec, {R, 0, R, 0}},
    };
    const std::pair<const char*, bool (*)()> locks[] = {
        {"no lock", [] { return true; }}, {"record lock", RLock}, {"append lock", ALock}, {"file lock", FLock}};
    for (const char* mode : {"", " EXCLUSIVE"}) {
        ASSERT_EQ(UseIn(1, path + mode), 0);
        for (const Write& w : writes)
            for (std::size_t l = 0; l < std::size(locks); ++l) {
                SCOPED_TRACE(std::string(w.what) + " with " + locks[l].first + mode);
                Go(1);
                ASSERT_TRUE(locks[l].second());
                const auto before = DbfFixtures::ReadFile(path);
                w.run();
                const uint16_t expected = *mode ? 0 : w.withLock[l];
                EXPECT_EQ(Tzcommon::DBFError, expected) << Tzcommon::ErrorMessage;
                if (expected != 0) {
                    EXPECT_EQ(DbfFixtures::ReadFile(path), before);
                }
                Unlock();
            }
        Use("");
    }

    // The refusals name the table.
    ASSERT_EQ(UseIn(1, path), 0);
    Go(3);
    Replace();
    EXPECT_EQ(Tzcommon::ErrorMessage, "Record #3 in " + path + " [REPLACE]");
    DeleteRec();
    EXPECT_EQ(Tzcommon::ErrorMessage, path + " Record not locked [DeleteRec]");
    RecallRec();
    EXPECT_EQ(Tzcommon::ErrorMessage, "Record not locked [RecallRec]");
    Append();
    EXPECT_EQ(Tzcommon::ErrorMessage, "File must be locked to append: " + path + " [APPEND]");
    // Another record's lock is not this one's.
    Go(2);
    ASSERT_TRUE(RLock());
    Go(3);
    Replace();
    EXPECT_EQ(Tzcommon::DBFError, ecRecordNotLocked);
}

// When another program (a second handle of this one, or a peer taking the same OFD locks)
// holds a lock, the locks it covers are refused at once, and so is every write needing them.
TEST_F(RecordWrites, LocksHeldElsewhereRefuseTheWritesThatNeedThem)
{
    std::string path = Table("sighting.dbf");
    std::unique_ptr<PeerProcess::TPeer> peer;
    if (PeerProcess::PythonAvailable()) {
        peer = std::make_unique<PeerProcess::TPeer>(PeerProcess::kOfdLockPeer);
        ASSERT_EQ(peer->Ask("open " + path), "ok");
    }
    const std::string record1 = std::to_string(LockOffset + HeaderLength) + " " + std::to_string(RecordLength);
    const std::string appendByte = std::to_string(AppendLockOffset) + " 1";
    const std::string fileRange = std::to_string(AppendLockOffset) + " " + std::to_string(FLockSize);
    struct Held {
        const char* what;
        bool (*take)();           // in the second area
        const std::string& range;  // for the peer
        bool record, append, file;  // what the first area is still granted
    };
    const Held held[] = {
        {"record 1", [] { Go(1); return RLock(); }, record1, false, true, false},
        {"the append lock", ALock, appendByte, true, false, false},
        {"the file lock", FLock, fileRange, false, false, false},
    };
    Set_Retry_To(0, 0);
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(UseIn(2, path + " ALIAS second"), 0);
    for (const char* holder : {"second handle", "peer"}) {
        const bool byPeer = std::string(holder) == "peer";
        if (byPeer && !peer)
            continue;
        for (const Held& h : held) {
            SCOPED_TRACE(std::string(h.what) + " held by the " + holder);
            Select(2);
            if (byPeer)
                ASSERT_EQ(peer->Ask("lock " + h.range), "ok");
            else
                ASSERT_TRUE(h.take());
            Select(1);
            Go(1);
            EXPECT_EQ(RLock(), h.record);
            Unlock();
            EXPECT_EQ(ALock(), h.append);
            Unlock();
            EXPECT_EQ(FLock(), h.file);
            Unlock();
            const auto before = DbfFixtures::ReadFile(path);
            struct Case {
                void (*write)();
                bool (*lock)();
                bool granted;
                uint16_t refusal;
            };
            for (const Case& c : {Case{Append, ALock, h.append, FileModel::ioAccessDenied},
                                  Case{Replace, RLock, h.record, ecRecordNotLocked},
                                  Case{DeleteRec, RLock, h.record, ecRecordNotLocked},
                                  Case{RecallRec, RLock, h.record, ecRecordNotLocked}}) {
                Go(1);
                c.lock();
                c.write();
                EXPECT_EQ(Tzcommon::DBFError, c.granted ? 0 : c.refusal) << Tzcommon::ErrorMessage;
                Unlock();
            }
            if (!h.append) {
                EXPECT_EQ(DbfFixtures::ReadFile(path), before);
            }
            if (byPeer) {
                ASSERT_EQ(peer->Ask("unlock " + h.range), "ok");
            } else {
                Select(2);
                Unlock();
            }
        }
    }
}

TEST_F(RecordWrites, AppendShowsTheStoredRecordAndOthersReadIt)
{
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1), Record(false, "BASS", 2)});
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(ALock());
    ClearRecord();
    SetName("CERO");
    SetQty(31);
    Append();
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(RecNo(), 3);
    EXPECT_EQ(RecCount(), 3);
    EXPECT_EQ(SField(1), "CERO      ");  // padded to the field as stored
    EXPECT_FALSE(dEOF());
    Unlock();
    Use("");
    EXPECT_EQ(FileSize(path), HeaderLength + 3 * RecordLength + 1);
    ExpectPeersRead(path, {{"ANGEL", 1}, {"BASS", 2}, {"CERO", 31}}, {false, false, false});
}

TEST_F(RecordWrites, SharedAppendGoesAfterAnotherProgramsRecord)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the peer";
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1)});
    ASSERT_EQ(UseIn(1, path), 0);
    const std::string appender = R"(
import sys
path, record = sys.argv[1], sys.argv[2]
with open(path, 'r+b') as f:
    f.seek(-1, 2)
    f.write(record.encode('ascii') + b'\x1a')
print('ok')
)";
    int exitCode = -1;
    PeerProcess::RunPython(appender, path + " '" + Record(false, "BASS", 2) + "'", exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_TRUE(ALock());
    SetName("CERO");
    SetQty(3);
    Append();
    EXPECT_EQ(RecNo(), 3);
    Unlock();
    Use("");
    ExpectPeersRead(path, {{"ANGEL", 1}, {"BASS", 2}, {"CERO", 3}}, {false, false, false});
}

TEST_F(RecordWrites, DeleteAndRecallAtTheEnds)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path + " EXCLUSIVE"), 0);
    Go(1);
    DeleteRec();
    EXPECT_TRUE(Deleted());
    Skip(0);
    EXPECT_TRUE(Deleted());  // as read back from the file
    RecallRec();
    Skip(0);
    EXPECT_FALSE(Deleted());
    GoBottom();
    Skip(1);
    ASSERT_TRUE(dEOF());
    DeleteRec();
    EXPECT_EQ(Tzcommon::DBFError, 0);
    RecallRec();
    EXPECT_EQ(Tzcommon::DBFError, ecRecallAtEof);
    EXPECT_EQ(Tzcommon::ErrorMessage, path + " at EOF [RecallRec]");
    Replace();
    EXPECT_EQ(Tzcommon::ErrorMessage, "Database \"" + path + "\" is at EOF. [REPLACE]");
}

TEST_F(RecordWrites, PackOfASharedTableKeepsItsLiveRecordsInOrder)
{
    std::string path = Table("sighting.dbf", {Record(false, "R1", 1), Record(true, "R2", 2), Record(false, "R3", 3),
                                              Record(true, "R4", 4), Record(false, "R5", 5)});
    ASSERT_EQ(UseIn(1, path), 0);
    Go(3);
    ASSERT_TRUE(RLock());  // held across the exclusive reopen and taken again after it
    EXPECT_TRUE(Pack());
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(RecCount(), 3);
    EXPECT_EQ(RecNo(), 1);
    EXPECT_EQ(Name(), "R1");
    EXPECT_FALSE(SelectedArea()->Exclusive);  // shared again
    EXPECT_EQ(LockStatus(), OtherRecordsAreLocked);
    EXPECT_EQ(SelectedArea()->Table.DFile.Locks().size(), 1u);
    Skip(1);
    EXPECT_EQ(Name(), "R3");
    Skip(1);
    EXPECT_EQ(Name(), "R5");
    EXPECT_EQ(UseIn(2, path + " ALIAS other"), 0);  // others may open it again
    Select(1);
    Unlock();
    Use("");
    EXPECT_EQ(FileSize(path), HeaderLength + 3 * RecordLength + 1);
    ExpectPeersRead(path, {{"R1", 1}, {"R3", 3}, {"R5", 5}}, {false, false, false});

    // Nothing to pack.
    std::string empty = Table("empty.dbf", {});
    ASSERT_EQ(UseIn(1, empty), 0);
    EXPECT_TRUE(Pack());
    EXPECT_EQ(FileSize(empty), HeaderLength + 1);
}

TEST_F(RecordWrites, PackIsRefusedWhileAnotherAreaHasTheTable)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_EQ(UseIn(2, path + " ALIAS other"), 0);
    Select(1);
    EXPECT_FALSE(Pack());
    EXPECT_EQ(RecCount(), 8);
    EXPECT_FALSE(SelectedArea()->Exclusive);
    EXPECT_FALSE(Zap());
    EXPECT_EQ(RecCount(), 8);

    // Another program that has the table open shared holds it off just the same.
    Select(2);
    Use("");
    if (!PeerProcess::PythonAvailable())
        return;
    PeerProcess::TPeer peer(PeerProcess::kOfdLockPeer);
    ASSERT_EQ(peer.Ask("open " + path), "ok");
    ASSERT_EQ(peer.Ask("share shared"), "ok");
    const auto before = DbfFixtures::ReadFile(path);
    Select(1);
    EXPECT_FALSE(Pack());
    EXPECT_FALSE(Zap());
    EXPECT_FALSE(SelectedArea()->Exclusive);
    EXPECT_EQ(RecCount(), 8);
    EXPECT_EQ(DbfFixtures::ReadFile(path), before);
    peer.Close();
    EXPECT_TRUE(Pack());
    EXPECT_EQ(RecCount(), 5);
}

// A disk that fills up, a flush or the final rename that fails, at any point of a pack or a
// zap: the table on disk stays the old one byte for byte, no scratch file is left, the area
// still reads the old records, and the independent readers read them too.
TEST_F(RecordWrites, PackAndZapKeepTheTableWholeWhenTheDiskFails)
{
    using FileModel::TFault;
    const std::vector<std::string> records = {Record(false, "R1", 1), Record(true, "R2", 2), Record(false, "R3", 3),
                                              Record(true, "R4", 4), Record(false, "R5", 5)};
    const int64_t packedRecords = 3 * RecordLength;
    struct Case {
        const char* what;
        bool (*run)();
        TFault fault;
        int64_t after;
        uint16_t error;
    };
    const Case cases[] = {
        {"pack, nothing written", Pack, TFault::ShortWrite, 0, FileModel::ioWriteError},
        {"pack, half a record", Pack, TFault::ShortWrite, RecordLength / 2, FileModel::ioWriteError},
        {"pack, records but no end mark", Pack, TFault::ShortWrite, packedRecords, FileModel::ioWriteError},
        {"pack, header one byte short", Pack, TFault::ShortWrite, packedRecords + HeaderLength, FileModel::ioWriteError},
        {"pack, flush fails", Pack, TFault::FlushFails, 0, FileModel::ioWriteError},
        {"pack, rename fails", Pack, TFault::ReplaceFails, 0, FileModel::ioAccessDenied},
        {"zap, nothing written", Zap, TFault::ShortWrite, 0, FileModel::ioWriteError},
        {"zap, header one byte short", Zap, TFault::ShortWrite, HeaderLength, FileModel::ioWriteError},
        {"zap, rename fails", Zap, TFault::ReplaceFails, 0, FileModel::ioAccessDenied},
    };
    std::string path = Table("sighting.dbf", records);
    const auto original = DbfFixtures::ReadFile(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(UseIn(1, path), 0);
        FileModel::InjectFault(c.fault, c.after);
        const bool done = c.run();
        FileModel::InjectFault(TFault::None);
        EXPECT_FALSE(done);
        EXPECT_EQ(Tzcommon::DBFError, c.error) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzcommon::ErrorMessage.rfind(std::string(c.run == Pack ? "Error packing " : "Error zapping ") + path, 0),
                  0u)
            << Tzcommon::ErrorMessage;
        EXPECT_EQ(RecCount(), 5);
        Go(3);
        EXPECT_EQ(Name(), "R3");
        Use("");
        EXPECT_EQ(DbfFixtures::ReadFile(path), original);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a scratch file was left";
    }
    ExpectPeersRead(path, {{"R1", 1}, {"R2", 2}, {"R3", 3}, {"R4", 4}, {"R5", 5}}, {false, true, false, true, false});

    // A table opened exclusive for reading only is never replaced.
    Tzcommon::FileModeOverride = FileModel::fmOpenRead | FileModel::fmShareExclusive;
    ASSERT_EQ(UseIn(1, path + " EXCLUSIVE"), 0);
    ASSERT_TRUE(SelectedArea()->Exclusive);
    EXPECT_FALSE(Pack());
    EXPECT_FALSE(Zap());
    Use("");
    Tzcommon::FileModeOverride = Tzcommon::NoFileModeOverride;
    EXPECT_EQ(DbfFixtures::ReadFile(path), original);

    // The same pack without the fault goes through.
    ASSERT_EQ(UseIn(1, path), 0);
    EXPECT_TRUE(Pack());
    Use("");
    ExpectPeersRead(path, {{"R1", 1}, {"R3", 3}, {"R5", 5}}, {false, false, false});
}

TEST_F(RecordWrites, ZapLeavesAnEmptyTable)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    EXPECT_TRUE(Zap());
    EXPECT_EQ(RecCount(), 0);
    EXPECT_TRUE(dBOF());
    EXPECT_TRUE(dEOF());
    Use("");
    auto bytes = DbfFixtures::ReadFile(path);
    ASSERT_EQ(bytes.size(), HeaderLength + 1u);
    EXPECT_EQ(bytes.back(), 0x1A);
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 0);  // the header's count
    ExpectPeersRead(path, {}, {});
}

TEST_F(RecordWrites, SafetyCancelKeepsEverythingAndTheTableShared)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    Set_Safety_On();
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDCANCEL, RuntimeHooks::IDCANCEL, RuntimeHooks::IDOK});
    EXPECT_FALSE(Pack());
    EXPECT_FALSE(Zap());
    EXPECT_FALSE(SelectedArea()->Exclusive);
    EXPECT_EQ(RecCount(), 8);
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[0].text, "PACK " + path);
    EXPECT_EQ(boxes.Log()[0].caption, "");
    EXPECT_EQ(boxes.Log()[0].flags, 33u);
    EXPECT_EQ(boxes.Log()[1].text, "ZAP " + path);
    EXPECT_TRUE(Pack());
    EXPECT_EQ(RecCount(), 5);
    Set_Safety_Off();
}

TEST_F(RecordWrites, ReplaceAllRecordsRewritesTheAcceptedOnes)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    Go(4);
    ReplaceAllRecords();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(RecNo(), 4);
    EXPECT_FALSE(SelectedArea()->Exclusive);
    ASSERT_EQ(UseIn(2, path + " ALIAS other"), 0);
    Select(1);
    ReplaceAllRecords();
    EXPECT_EQ(Tzcommon::DBFError, ecReopenExclusiveFailed);
    EXPECT_EQ(Tzcommon::ErrorMessage,
              " " + path + ": another program has the table open, and REPLACE ALL needs it alone [ReplaceAllRecords]");
    // Refused, the table is still open shared and reads.
    EXPECT_FALSE(SelectedArea()->Exclusive);
    Go(2);
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(RecNo(), 2);
}

TEST_F(RecordWrites, CommitWritesTheHeaderAndKeepsTheTableOpen)
{
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1)});
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(ALock());
    SetName("BASS");
    Append();
    CommitDbf();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(LockStatus(), NotLocked);
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[4], 2);  // count on disk
    EXPECT_EQ(bytes.size(), HeaderLength + 2u * RecordLength + 1);
    GoTop();
    EXPECT_EQ(Name(), "ANGEL");
    Go(2);
    ASSERT_TRUE(RLock());
    SetName("CERO");
    Replace();
    CommitDbf();
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioAccessDenied);  // a changed shared table needs its lock
    EXPECT_EQ(Tzcommon::ErrorMessage, "File must be locked " + path + " [CommitDbf]");
}

// Another program appended a record while this one changed record 1 of the shared table; it
// has not rewritten the header yet.  Flush and commit write the larger count and leave the
// other program's record and its end mark where they are.
TEST_F(RecordWrites, FlushAndCommitKeepAnotherProgramsAppend)
{
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1)});
    ASSERT_EQ(UseIn(1, path), 0);
    auto bytes = DbfFixtures::ReadFile(path);
    const std::string other = Record(false, "BASS", 2);
    bytes.pop_back();
    bytes.insert(bytes.end(), other.begin(), other.end());
    bytes.push_back(0x1A);
    DbfFixtures::WriteFile(path, bytes);  // the header still counts one record
    for (auto flush : {FlushDbf, CommitDbf}) {
        Go(1);
        ASSERT_TRUE(flush == FlushDbf ? RLock() : FLock());
        SetName(flush == FlushDbf ? "CERO" : "DORY");
        Replace();
        flush();
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        Unlock();
        EXPECT_EQ(RecCount(), 2);
        bytes = DbfFixtures::ReadFile(path);
        EXPECT_EQ(bytes[4], 2);
        EXPECT_EQ(bytes.size(), HeaderLength + 2u * RecordLength + 1);
        ExpectPeersRead(path, {{flush == FlushDbf ? "CERO" : "DORY", 1}, {"BASS", 2}}, {false, false});
    }
}

TEST_F(RecordWrites, LastUpdateInEveryStyle)
{
    DbfFixtures::TableDef def;
    def.Fields = WorkAreaFixture::Fields();
    def.Year = 2009, def.Month = 3, def.Day = 1;
    std::string path = dir / "dated.dbf";
    DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
    ASSERT_EQ(UseIn(1, path), 0);
    EXPECT_EQ(LUpdate().str(), "03/01/09");
    Tzcommon::Set_Date(4);
    Tzcommon::Set_Century_On();
    EXPECT_EQ(LUpdate().str(), "01.03.2009");
    Tzcommon::Set_Date(1);
    EXPECT_EQ(LUpdate().str(), "2009.03.01");
    Tzcommon::Set_Date(3);
    Tzcommon::Set_Century_Off();
    EXPECT_EQ(LUpdate().str(), "01-03-09");
    Select(9);
    EXPECT_EQ(LUpdate().str(), "");
}

// An event handler that runs while a lock is retried cannot write the waiting area.
TEST_F(RecordWrites, WritesOfTheWaitingAreaFailLoudly)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the lock peer";
    std::string path = Table("sighting.dbf");
    PeerProcess::TPeer peer(PeerProcess::kOfdLockPeer);
    ASSERT_EQ(peer.Ask("open " + path), "ok");
    const int64_t appendByte = AppendLockOffset;
    ASSERT_EQ(peer.Ask("lock " + std::to_string(appendByte) + " 1"), "ok");
    ASSERT_EQ(UseIn(1, path), 0);
    std::vector<std::string> refused;
    Tzcommon::Set_ErrorHandler_To([&] { refused.push_back(Tzcommon::ErrorMessage); });
    Tzcommon::AutoHalt = true;
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] {
        if (++pumps != 1)
            return;
        Replace();
        DeleteRec();
        EXPECT_FALSE(Pack());
        EXPECT_FALSE(Zap());
        peer.Ask("unlock " + std::to_string(appendByte) + " 1");
    });
    Set_Retry_To(2, 1);
    EXPECT_TRUE(ALock());
    Tzcommon::AutoHalt = false;
    Tzcommon::Set_ErrorHandler_To(nullptr);
    ASSERT_EQ(refused.size(), 4u);
    for (const char* context : {"[REPLACE]", "[DeleteRec]", "[Pack]", "[Zap]"})
        EXPECT_NE(std::find_if(refused.begin(), refused.end(),
                               [&](const std::string& m) {
                                   return m.find("waiting for a lock") != std::string::npos &&
                                          m.find(context) != std::string::npos;
                               }),
                  refused.end())
            << context;
    EXPECT_EQ(RecCount(), 8);
}

}  // namespace

namespace {

// The header's record count of a shared table is rewritten under the append byte, so that it
// never races another program's append.
// The header rewrite at close takes the header byte, which programs hold only for a moment:
// another program's append lock does not hold it up, a held header byte is waited for, and
// when it stays held the close reports nothing (the record is on the disk; the count waits for
// the next flush).
TEST_F(RecordWrites, HeaderRewriteWaitsForTheHeaderByteNotForAnotherProgramsAppend)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the lock peer";
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1)});
    PeerProcess::TPeer peer(PeerProcess::kOfdLockPeer);
    ASSERT_EQ(peer.Ask("open " + path), "ok");
    const std::string appendByte = std::to_string(AppendLockOffset) + " 1";
    const std::string headerByte = std::to_string(HeaderLockOffset) + " 1";

    // Another program appending: the close goes through at once.
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(RLock());
    SetName("BASS");
    Replace();  // the header will be rewritten at close
    Unlock();
    ASSERT_EQ(peer.Ask("lock " + appendByte), "ok");
    Use("");
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(DbfFixtures::ReadFile(path)[1], 126);  // the update date (2026) was written
    ASSERT_EQ(peer.Ask("unlock " + appendByte), "ok");

    // The header byte held for a moment: the close waits for it.
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(RLock());
    Replace();
    Unlock();
    ASSERT_EQ(peer.Ask("lock " + headerByte), "ok");
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] {
        if (++pumps == 1)
            peer.Ask("unlock " + headerByte);
    });
    Set_Retry_To(1, 1);
    Use("");
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_GE(pumps, 1);  // it waited for the peer
    RuntimeHooks::SetEventPump(nullptr);

    // Held for good: the close reports no failure for the record that is on the disk.
    {
        auto bytes = DbfFixtures::ReadFile(path);
        bytes[1] = 99;  // an old update year, to see that the header stays unwritten
        DbfFixtures::WriteFile(path, bytes);
    }
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(RLock());
    SetName("CHROMIS");
    Replace();
    Unlock();
    ASSERT_EQ(peer.Ask("lock " + headerByte), "ok");
    Set_Retry_To(0, 0);
    Use("");
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(SelectedArea(), nullptr);
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[1], 99);
    EXPECT_EQ(std::string(bytes.begin() + HeaderLength + 1, bytes.begin() + HeaderLength + 8), "CHROMIS");
}

}  // namespace

}  // namespace RecordWriteTestSource
