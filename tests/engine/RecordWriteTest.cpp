// Record writes through the work areas: the lock each write needs, append, replace, delete
// and recall, pack and zap (through an exclusive reopen and back), commit, and what
// independent readers make of the results.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "framework/runtime/DateTimes.h"
#include "tests/engine/WorkAreaFixture.h"
#include "tests/framework/PeerProcess.h"

using namespace Dbf4;
using WorkAreaFixture::HeaderLength;
using WorkAreaFixture::Record;
using WorkAreaFixture::RecordLength;

namespace {

// The fixture holds what the write tests share: a fixed date, setters that fill the typed record
// in memory, and a check that reads a finished file with a separate Python program. The setters
// change memory only; a test has to call Append or Replace afterwards to send the values to the
// table.
class RecordWrites : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        // With the date fixed, the date stamped in a rewritten header can be compared exactly:
        // 2026 is stored as 2026 - 1900 = 126.
        DateTimes::SetClock([] { return DateTimes::EncodeDate(2026, 3, 7); });
    }
    void TearDown() override
    {
        // The clock is dropped before the base class tears down, the reverse of the order in
        // SetUp.
        DateTimes::SetClock(nullptr);
        WorkAreaFixture::Fixture::TearDown();
    }
    // Puts a name into the typed record's NAME field (shorter than the field, as a caller would).
    static void SetName(const std::string& name)
    {
        // The typed text field is a length byte followed by the characters, so "CERO" is stored as
        // 4 and then four letters. Bytes after the name keep their old content, and nothing checks
        // the length: the name must fit the field's 10 characters.
        auto* p = static_cast<uint8_t*>(FieldAddress(1));
        p[0] = static_cast<uint8_t>(name.size());
        std::memcpy(p + 1, name.data(), name.size());
    }
    // QTY is a four-byte integer in the typed record, not the five digits of the file. Copying the
    // bytes makes no demand on the field's alignment.
    static void SetQty(int32_t qty) { std::memcpy(FieldAddress(2), &qty, sizeof qty); }
    // SField gives the field padded to its full width, so the blanks go before names are compared.
    std::string Name() { return Tzcommon::Trim(SField(1)); }
    int64_t FileSize(const std::string& p)
    {
        // A file that cannot be examined gives -1, which no expected size can equal, so the
        // comparison fails instead of passing by chance.
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
    }
    // The records as independent readers see them: NAME and QTY of each, with the flag.
    void ExpectPeersRead(const std::string& p, const std::vector<std::pair<std::string, int>>& rows,
                         const std::vector<bool>& deleted)
    {
        // Without Python this check is passed over and the calling test goes on with its other
        // expectations; tests that need the peer for their own steps skip themselves.
        if (!PeerProcess::PythonAvailable())
            return;
        std::string expected = dir / "expected.jsonl";
        {
            // The inner block closes the stream, so the whole file is on disk before the peer
            // opens it.
            std::ofstream out(expected);
            // One JSON line per record, such as {"deleted": false, "values": {"NAME": "BASS",
            // "QTY": 2}}. The flags are read by the same index as the rows, so both lists need the
            // same length, and names go in unescaped, so they may hold no quotes or backslashes.
            for (std::size_t i = 0; i < rows.size(); ++i)
                out << R"({"deleted": )" << (deleted[i] ? "true" : "false") << R"(, "values": {"NAME": ")"
                    << rows[i].first << R"(", "QTY": )" << rows[i].second << "}}\n";
        }
        std::string script = (TestPaths::SourceDir() / "tests/engine/peers/dbf_peers.py").string();
        // The peer's error output is joined to its normal output, so that a failed comparison
        // shows its reason in the test's message. The paths stand in single quotes and must not
        // contain one.
        std::string cmd = "/usr/bin/python3 '" + script + "' read '" + p + "' '" + expected + "' 2>&1";
        FILE* f = ::popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string out;
        char buf[512];
        // The output is read to its end before pclose, so the peer cannot block on a full pipe
        // while the test waits for it to exit.
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        EXPECT_EQ(::pclose(f), 0) << out;
    }
};

TEST_F(RecordWrites, EachWriteNeedsItsLockOnASharedTable)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    struct Case {
        const char* what;
        std::function<bool()> lock;  // takes the lock (or none)
        std::function<void()> write;
        uint16_t error;
    };
    // Append accepts the append lock but no record lock, and reports a file error. Replace, delete
    // and recall need the current record's lock or the file lock, and report ecRecordNotLocked.
    // The case with another record's lock takes record 2 and then moves to 3, to show that the
    // lock must be on the record being written.
    const Case cases[] = {
        {"append without lock", [] { return true; }, [] { Append(); }, FileModel::ioAccessDenied},
        {"append with record lock", [] { return RLock(); }, [] { Append(); }, FileModel::ioAccessDenied},
        {"append with append lock", [] { return ALock(); }, [] { Append(); }, 0},
        {"replace without lock", [] { return true; }, [] { Replace(); }, ecRecordNotLocked},
        {"replace with append lock", [] { return ALock(); }, [] { Replace(); }, ecRecordNotLocked},
        {"replace another record's lock", [] { Go(2); bool ok = RLock(); Go(3); return ok; }, [] { Replace(); },
         ecRecordNotLocked},
        {"replace with record lock", [] { return RLock(); }, [] { Replace(); }, 0},
        {"replace with file lock", [] { return FLock(); }, [] { Replace(); }, 0},
        {"delete with append lock", [] { return ALock(); }, [] { DeleteRec(); }, ecRecordNotLocked},
        {"delete with file lock", [] { return FLock(); }, [] { DeleteRec(); }, 0},
        {"recall without lock", [] { return true; }, [] { RecallRec(); }, ecRecordNotLocked},
        {"recall with record lock", [] { return RLock(); }, [] { RecallRec(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts on record 1 and ends with Unlock, so neither the position nor a lock
        // carries over to the next one.
        Go(1);
        ASSERT_TRUE(c.lock());
        c.write();
        EXPECT_EQ(Tzcommon::DBFError, c.error) << Tzcommon::ErrorMessage;
        Unlock();
    }
    // No lock is left from the loop, so all three writes are refused, and the messages can be
    // compared word for word.
    Go(3);
    Replace();
    EXPECT_EQ(Tzcommon::ErrorMessage, "Record #3 in " + path + " [REPLACE]");
    DeleteRec();
    EXPECT_EQ(Tzcommon::ErrorMessage, path + " Record not locked [DeleteRec]");
    Append();
    EXPECT_EQ(Tzcommon::ErrorMessage, "File must be locked to append: " + path + " [APPEND]");

    // Exclusive tables need no lock.
    Use(path + " EXCLUSIVE");
    Go(2);
    Replace();
    DeleteRec();
    Append();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
}

TEST_F(RecordWrites, AppendShowsTheStoredRecordAndOthersReadIt)
{
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1), Record(false, "BASS", 2)});
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(ALock());
    // The record is blanked first, so the fields this test does not set take nothing over from the
    // record shown before.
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
    // The file is the header, three records and one end-of-file byte; a doubled or lost end byte
    // would show here as a size off by one.
    EXPECT_EQ(FileSize(path), HeaderLength + 3 * RecordLength + 1);
    ExpectPeersRead(path, {{"ANGEL", 1}, {"BASS", 2}, {"CERO", 31}}, {false, false, false});
}

TEST_F(RecordWrites, SharedAppendGoesAfterAnotherProgramsRecord)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the peer";
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1)});
    ASSERT_EQ(UseIn(1, path), 0);
    // The other program overwrites the last byte, the end mark, with its record and a new end
    // mark. It leaves the header's count at 1, as a program that has not yet rewritten the header
    // would.
    const std::string appender = R"(
import sys
path, record = sys.argv[1], sys.argv[2]
with open(path, 'r+b') as f:
    f.seek(-1, 2)
    f.write(record.encode('ascii') + b'\x1a')
print('ok')
)";
    int exitCode = -1;
    // The quotes keep the record, which begins with a blank flag and has blanks inside, together
    // as one argument.
    PeerProcess::RunPython(appender, path + " '" + Record(false, "BASS", 2) + "'", exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_TRUE(ALock());
    SetName("CERO");
    SetQty(3);
    Append();
    // The count in the header and the count at opening are both 1, so record 3 shows that the
    // append found the other program's record in the file itself. Relying on either count would
    // have overwritten BASS.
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
    // At the end of the file the three writes differ: delete does nothing and reports no error,
    // recall sets ecRecallAtEof, and replace fails with its own message.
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
    // The pointer is on record 1 and the lock is on another record, hence this status. Exactly one
    // lock in the file's list shows that the reopen neither lost it nor took it twice.
    EXPECT_EQ(LockStatus(), OtherRecordsAreLocked);
    EXPECT_EQ(SelectedArea()->Table.DFile.Locks().size(), 1u);
    Skip(1);
    EXPECT_EQ(Name(), "R3");
    Skip(1);
    EXPECT_EQ(Name(), "R5");
    EXPECT_EQ(UseIn(2, path + " ALIAS other"), 0);  // others may open it again
    // Unlock and Use work on the selected area, so the first area has to be selected again after
    // the open in area 2.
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
    // Pack and Zap need the table exclusively, and the second area's open prevents that. Both must
    // return false with all 8 records in place and the first area still shared.
    EXPECT_FALSE(Pack());
    EXPECT_EQ(RecCount(), 8);
    EXPECT_FALSE(SelectedArea()->Exclusive);
    EXPECT_FALSE(Zap());
    EXPECT_EQ(RecCount(), 8);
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
    // The count is stored low byte first from offset 4; the two low bytes are enough for a table
    // this small.
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 0);  // the header's count
    ExpectPeersRead(path, {}, {});
}

TEST_F(RecordWrites, SafetyCancelKeepsEverythingAndTheTableShared)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    Set_Safety_On();
    // The answers are used in order: the first Pack and the Zap are cancelled, and the second Pack
    // is confirmed.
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
    // Three of the table's 8 records are marked deleted, so the confirmed pack leaves 5.
    EXPECT_TRUE(Pack());
    EXPECT_EQ(RecCount(), 5);
    Set_Safety_Off();
}

TEST_F(RecordWrites, ReplaceAllRecordsRewritesTheAcceptedOnes)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    Go(4);
    // No lock is taken here: the call gets the table exclusively for itself, then returns it to
    // shared use and to record 4. That is why it fails below once a second area has the table
    // open.
    ReplaceAllRecords();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(RecNo(), 4);
    EXPECT_FALSE(SelectedArea()->Exclusive);
    ASSERT_EQ(UseIn(2, path + " ALIAS other"), 0);
    Select(1);
    ReplaceAllRecords();
    EXPECT_EQ(Tzcommon::DBFError, ecReopenExclusiveFailed);
    EXPECT_EQ(Tzcommon::ErrorMessage, " " + path + " [ReplaceAllRecords]");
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
    // The file is read while the table is still open, so the new count and size come from the
    // commit and not from a close.
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[4], 2);  // count on disk
    EXPECT_EQ(bytes.size(), HeaderLength + 2u * RecordLength + 1);
    GoTop();
    EXPECT_EQ(Name(), "ANGEL");
    Go(2);
    // The commit above went through under the append lock. A record lock is enough for Replace,
    // but not for writing the header of the table it changed.
    ASSERT_TRUE(RLock());
    SetName("CERO");
    Replace();
    CommitDbf();
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioAccessDenied);  // a changed shared table needs its lock
    EXPECT_EQ(Tzcommon::ErrorMessage, "File must be locked " + path + " [CommitDbf]");
}

TEST_F(RecordWrites, LastUpdateInEveryStyle)
{
    DbfFixtures::TableDef def;
    def.Fields = WorkAreaFixture::Fields();
    // Day and month differ, so each style shows its order, and a year other than the fixed clock's
    // shows that the date comes from the header and was not restamped on opening.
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
    // An area without a table gives an empty date.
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
    // The peer holds the byte that ALock needs, which forces the engine to wait and so to run the
    // event pump.
    ASSERT_EQ(peer.Ask("lock " + std::to_string(appendByte) + " 1"), "ok");
    ASSERT_EQ(UseIn(1, path), 0);
    std::vector<std::string> refused;
    Tzcommon::Set_ErrorHandler_To([&] { refused.push_back(Tzcommon::ErrorMessage); });
    Tzcommon::AutoHalt = true;
    int pumps = 0;
    // Only the first pump acts. It tries the four writes while area 1 is waiting, then has the
    // peer release the byte, so that a later attempt gets the lock and ALock returns true.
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
    // The handler refers to the local list, so it is removed before that list goes away.
    Tzcommon::Set_ErrorHandler_To(nullptr);
    // One message for each of the four calls; the loop then looks for each call's name together
    // with the reason, in whatever order they came.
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
TEST_F(RecordWrites, HeaderRewriteWaitsForAnotherProgramsAppend)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the lock peer";
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 1)});
    PeerProcess::TPeer peer(PeerProcess::kOfdLockPeer);
    ASSERT_EQ(peer.Ask("open " + path), "ok");
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(RLock());
    SetName("BASS");
    Replace();  // the header will be rewritten at close
    Unlock();
    const std::string appendByte = std::to_string(AppendLockOffset) + " 1";
    // The lock is taken only after Replace, so what has to wait is the header rewrite at close and
    // not the record write.
    ASSERT_EQ(peer.Ask("lock " + appendByte), "ok");
    int pumps = 0;
    RuntimeHooks::SetEventPump([&] {
        if (++pumps == 1)
            peer.Ask("unlock " + appendByte);
    });
    Set_Retry_To(1, 1);
    Use("");
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_GE(pumps, 1);  // it waited for the peer
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[1], 126);  // the update date (2026) was written

    // Refused for good: the rewrite is cancelled and the failure reported.
    ASSERT_EQ(UseIn(1, path), 0);
    ASSERT_TRUE(RLock());
    Replace();
    Unlock();
    ASSERT_EQ(peer.Ask("lock " + appendByte), "ok");
    // Without retries the close cannot outlast the peer, and the pump no longer helps, since it
    // released the byte only on its first call.
    Set_Retry_To(0, 0);
    Use("");
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioLockViolation);
    EXPECT_NE(Tzcommon::ErrorMessage.find("[CloseDbf("), std::string::npos) << Tzcommon::ErrorMessage;
    // The area is closed even though the header could not be written; the failure is reported
    // through the error word and does not leave the table open.
    EXPECT_EQ(SelectedArea(), nullptr);
}

}  // namespace
