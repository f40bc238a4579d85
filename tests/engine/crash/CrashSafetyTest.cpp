// Programs that die at the worst moment and programs that share a table: a writer killed
// inside its index write section (and the mark it leaves, through read-only programs that
// open and close the table until one that may write mends the tags), two writers and a
// program opening and closing the table at once, a reader killed inside its read section, an append whose
// write section cannot be had, a pack killed at each of its writing system calls, a program
// that flushes while another holds the append lock, writes to a table that a second process
// holds open, and a run of appends killed in the middle.  Each is run with real processes
// (fork, or the dbftool of this build under strace), and every outcome is checked by comparing
// every tag with the records.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/KillAtCall.h"
#include "tests/engine/ChildPrograms.h"
#include "tests/engine/DbfFixtures.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/MemoFixtures.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace CrashSafetyTestSource {

namespace {

using WorkAreaFixture::Record;

// The names of the plain files in folder, sorted: what a run left beside its table.
std::vector<std::string> RegularFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
using Clock = std::chrono::steady_clock;

// Runs command under strace once for each writing system call and each of its ordinals,
// killed there, each call by its own name (strace counts `when=N` per name, so one inject
// naming several calls would never reach the later ones), until a run of that call gets
// through.  restore comes before each run and check after it; stops at the first failure.
// The kill points.
template <class Restore, class Check>
int KillAtEachWritingCall(const std::string& command, Restore restore, Check check)
{
    int kills = 0;
    for (const char* call : KillAtCall::kWritingCalls) {
        bool finished = false;
        for (int n = 1; n <= 400 && !finished; ++n) {
            SCOPED_TRACE(std::string("killed at ") + call + " #" + std::to_string(n));
            restore();
            const auto run = KillAtCall::RunKilledAt(call, n, command);
            finished = run.Status == 0;
            kills += finished ? 0 : 1;
            check();
            if (::testing::Test::HasFailure())
                return kills;
        }
        EXPECT_TRUE(finished) << call << ": no run got through";
    }
    return kills;
}

constexpr int kRecords = 12;
using ChildPrograms::Pipe;

std::string Name(int i) { return "FISH" + std::to_string(i); }

// The records of the fixture's table as independent readers see them (NAME and QTY).
struct PeerRows {
    std::vector<std::pair<std::string, int>> Rows;
    std::vector<bool> Deleted;
    PeerRows()
    {
        for (int i = 1; i <= kRecords; ++i)
            Add(Name(i), i, i % 4 == 0);
    }
    void Add(const std::string& name, int qty, bool deleted = false)
    {
        Rows.emplace_back(name, qty);
        Deleted.push_back(deleted);
    }
};

class CrashSafety : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        MakeTable();
    }
    // The table with its records and its index, written afresh (no semaphore file).
    void MakeTable()
    {
        Tzcommon::MultiUser = false;
        std::filesystem::remove(dir / "fish.@S@");
        std::vector<std::string> records;
        for (int i = 1; i <= kRecords; ++i)
            records.push_back(Record(i % 4 == 0, Name(i), i));
        table = Table("fish.dbf", records);
        // Three tags, one with a condition: a half-written append can leave any of them behind.
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
        ASSERT_TRUE(Tzndx::MakeIndex(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = true;
    }
    void TearDown() override
    {
        Tzndx::WriteSectionSeam = nullptr;
        Tzndx::SetSemaphoreTimeOut(Tzndx::DefaultSemaphoreTimeOut);
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }

    // Opens the table shared with its index in area n; false with the reason recorded.
    bool OpenShared(uint8_t area)
    {
        if (UseIn(area, table) != 0) {
            ADD_FAILURE() << "cannot open: " << Tzcommon::ErrorMessage;
            return false;
        }
        if (!Tzndx::SetIndexTo("")) {
            ADD_FAILURE() << "cannot open the index: " << Tzcommon::ErrorMessage;
            return false;
        }
        return true;
    }
    // Appends a live record named name under the append lock; the error word after it.
    int AppendNamed(const std::string& name, int qty)
    {
        Tzcommon::DBFError = 0;
        if (!Dbf4::ALock())
            return Tzcommon::DBFError ? Tzcommon::DBFError : -1;
        IndexFixtures::SetStored(Record(false, name, qty));
        Dbf4::Append();
        const int code = Tzcommon::DBFError;
        Dbf4::Unlock();
        return code;
    }
    // Runs body in a child process (which opens the table itself: no open file is shared
    // with the test, so the kernel drops the child's locks when it dies).  The child ends
    // with body's status, or is killed by the test before.
    template <class F>
    pid_t Child(F body)
    {
        pid_t pid = fork();
        if (pid == 0) {
            int status = OpenSharedQuietly(2) ? body() : 90;
            _exit(status);
        }
        return pid;
    }
    // A child inherits the test's open areas (and must leave them alone: their locks are the
    // test's), so it opens the table under another alias.
    bool OpenSharedQuietly(uint8_t area)
    {
        Dbf4::Select(area);
        Dbf4::Use(table + " ALIAS CHILD");
        return Tzcommon::DBFError == 0 && Tzndx::SetIndexTo("");
    }
    static void Kill(pid_t pid) { ChildPrograms::Kill(pid); }
    static int Join(pid_t pid) { return ChildPrograms::Join(pid); }
    // Every tag of the table against its records, through the engine and through dbftool.
    void ExpectTagsAgreeWithRecords(int records)
    {
        ASSERT_EQ(UseIn(3, table), 0);
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Dbf4::RecCount(), records);
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseWorkArea();
        auto r = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
        EXPECT_EQ(r.Status, 0) << r.Output;
    }

    void KillWriterAt(const std::string& where);
    // A program that may only read opens the table and its index: 0 when it was refused for a
    // dead writer with the reason (why, then what to do), 1 when served, 2 when refused otherwise.
    int ReadOnlyOpenInAnotherProcess(const char* why = "half-written");

    static constexpr int kDeadQty = 99;
    std::string table;
};

// Stops a writer that appends DEAD (QTY 99) at where and kills it there.
void CrashSafety::KillWriterAt(const std::string& where)
{
    Pipe stopped;
    pid_t pid = Child([&] {
        Tzndx::WriteSectionSeam = [&](const std::string& at) {
            if (at != where)
                return;
            stopped.Send();
            for (;;)
                pause();
        };
        return AppendNamed("DEAD", kDeadQty);
    });
    ASSERT_TRUE(stopped.Wait()) << "the writer never reached " << where;
    Kill(pid);
}

// ---- a writer killed inside its write section

// Where the killed writer stops: just inside the section, after the first tag's key, after
// the second's.  The next writer in another program must go on at once (not after the
// 100-second time-out), and every record, the dead writer's too, must be in every tag.
TEST_F(CrashSafety, WriterKilledInsideItsWriteSectionLeavesATableTheNextWriterAppendsToAtOnce)
{
    for (const char* stop : {"enter", "NAME", "QTY"}) {
        SCOPED_TRACE(stop);
        MakeTable();
        const std::string where = stop;
        KillWriterAt(where);

        ASSERT_TRUE(OpenShared(1));
        const auto start = Clock::now();
        EXPECT_EQ(AppendNamed("NEXT", 42), 0) << Tzcommon::ErrorMessage;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the next writer waited for the dead one";
        // The section is free again for later writers.
        EXPECT_EQ(AppendNamed("LATER", 43), 0) << Tzcommon::ErrorMessage;
        const int dead = where == "enter" ? 0 : 1;  // the dead writer's record was on disk
        Dbf4::CloseDatabases();
        ExpectTagsAgreeWithRecords(kRecords + 2 + dead);
    }
}

// ---- the mark a writer leaves when it dies inside its section

// The byte past the semaphore file's record (Tzndx::SemaphoreMarkOffset), or -1 when there is
// no such file.
int SemaphoreMark(const std::string& semaphore)
{
    std::ifstream in(semaphore, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in && bytes.size() > static_cast<std::size_t>(Tzndx::SemaphoreMarkOffset)
               ? static_cast<uint8_t>(bytes[Tzndx::SemaphoreMarkOffset])
               : -1;
}

// The key the QTY tag makes of a quantity.
std::string QtyKey(int qty) { return WorkAreaFixture::Pad(std::to_string(qty), 5, true); }


// A program that may only read the table (as the program opens its species table) opens it
// in a process of its own; its exit status says what SetIndexTo answered: 0 refused with the
// reason, 1 served, 2 refused for another reason.
int CrashSafety::ReadOnlyOpenInAnotherProcess(const char* reason)
{
    pid_t pid = fork();
    if (pid == 0) {
        Tzcommon::TSwitchRestorer<uint16_t> mode(Tzcommon::FileModeOverride, FileModel::fmReadShared);
        Dbf4::Select(2);
        Dbf4::Use(table + " ALIAS READER");
        if (Tzcommon::DBFError != 0)
            _exit(3);
        const bool served = Tzndx::SetIndexTo("");
        const bool why = Tzcommon::DBFError == Tzndx::ecBadIndex &&
                         Tzcommon::ErrorMessage.find(reason) != std::string::npos &&
                         Tzcommon::ErrorMessage.find("once in a program that may write it") != std::string::npos;
        Dbf4::CloseDatabases();
        _exit(served ? 1 : why ? 0 : 2);
    }
    return Join(pid);
}

// A writer dies inside its section (before its record, after one tag's key, after two).  Any
// number of programs that may only read open and close the table afterwards: each is refused
// with the reason, never served the half-written tags, and the mark stays.  The first program
// that may write mends the tags as it opens them (shared: dbftool; or exclusive) and the mark
// goes; it then finds the dead writer's record by the tag that lacked its key, and the next
// writer leaves tags that agree with the records for the engine, dbftool and the peers.
TEST_F(CrashSafety, DeadWritersMarkSurvivesEveryOpenAndCloseUntilAProgramThatMayWriteMendsTheTags)
{
    struct Case {
        const char* Stop;
        bool Exclusive;  // the mending program opens the table exclusive, else shared (dbftool)
    };
    for (const Case& c : {Case{"enter", false}, Case{"NAME", false}, Case{"QTY", false}, Case{"NAME", true}}) {
        SCOPED_TRACE(std::string(c.Stop) + (c.Exclusive ? ", exclusive" : ", shared"));
        MakeTable();
        const std::string semaphore = (std::filesystem::path(table).parent_path() / "fish.@S@").string();
        KillWriterAt(c.Stop);
        EXPECT_EQ(SemaphoreMark(semaphore), 1);
        for (int reader = 1; reader <= 3; ++reader) {
            EXPECT_EQ(ReadOnlyOpenInAnotherProcess(), 0) << "reader " << reader;
            EXPECT_EQ(SemaphoreMark(semaphore), 1) << "after reader " << reader;
        }
        const bool dead = std::string(c.Stop) != "enter";  // the dead writer's record is on disk
        const std::string expected = dead ? std::to_string(kRecords + 1) : "null";
        if (c.Exclusive) {
            ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
            ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
            ASSERT_TRUE(Tzndx::SetOrderToTag("QTY"));
            Tzndx::Find(QtyKey(kDeadQty));
            EXPECT_EQ(Tzndx::Found ? std::to_string(Dbf4::RecNo()) : "null", expected);
            Dbf4::CloseDatabases();
        } else {
            auto found = EngineTest::RunCommand(EngineTest::DbfTool + " find " + EngineTest::Quote(table) + " QTY " +
                                                EngineTest::Quote(QtyKey(kDeadQty)));
            EXPECT_EQ(found.Status, 0) << found.Output;
            EXPECT_EQ(found.Output, expected + "\n");
        }
        EXPECT_LE(SemaphoreMark(semaphore), 0) << "the mark outlived the mending";

        ASSERT_TRUE(OpenShared(1));
        EXPECT_EQ(AppendNamed("NEXT", 42), 0) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        ExpectTagsAgreeWithRecords(kRecords + 1 + (dead ? 1 : 0));
        PeerRows rows;
        if (dead)
            rows.Add("DEAD", kDeadQty);
        rows.Add("NEXT", 42);
        ExpectPeersRead(table, rows.Rows, rows.Deleted);
    }
}

// A writer that appended and lives on leaves the index's mark set on the disk between its
// write sections (its pages are not flushed), and programs that read or write beside it are
// served as the tags stand; the last writer to close flushes every writer's pages and clears
// the mark (the semaphore file goes with the last one out).  One killed between its sections
// leaves writes a power cut might have lost: while another writer lives, that one's close
// flushes them; alone, the next program that may only read is refused, as after any dead
// writer, and the next that may write mends the tags.
TEST_F(CrashSafety, ALiveWritersMarkStaysBetweenItsSectionsAndTheLastWriterOutClearsIt)
{
    struct Case {
        bool Killed;        // the first writer is killed between its sections, else it closes
        bool SecondWriter;  // this program appends beside it before that
    };
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.Killed ? "killed" : "closes") + (c.SecondWriter ? ", a second writer" : ", alone"));
        MakeTable();
        const std::string semaphore = (std::filesystem::path(table).parent_path() / "fish.@S@").string();
        Pipe appended, release;
        pid_t pid = Child([&] {
            if (AppendNamed("LIVE", kDeadQty) != 0)
                return 1;
            appended.Send();
            if (!release.Wait())
                return 2;
            Dbf4::CloseDatabases();
            return Tzcommon::DBFError == 0 ? 0 : 3;
        });
        ASSERT_TRUE(appended.Wait()) << "the writer never appended";
        EXPECT_EQ(SemaphoreMark(semaphore), Tzndx::SemaphoreMarkUnflushed);
        EXPECT_EQ(ReadOnlyOpenInAnotherProcess(), 1) << "a reader beside a live writer was refused";
        if (c.SecondWriter) {
            ASSERT_TRUE(OpenShared(1));
            EXPECT_EQ(AppendNamed("NEXT", 42), 0) << Tzcommon::ErrorMessage;
            EXPECT_EQ(SemaphoreMark(semaphore), Tzndx::SemaphoreMarkUnflushed);
        }
        if (c.Killed) {
            Kill(pid);
        } else {
            release.Send();
            EXPECT_EQ(Join(pid), 0);
        }
        if (c.SecondWriter) {
            EXPECT_EQ(SemaphoreMark(semaphore), Tzndx::SemaphoreMarkUnflushed) << "cleared while a writer lives";
            EXPECT_EQ(ReadOnlyOpenInAnotherProcess(), 1) << "a reader beside the second writer was refused";
            Dbf4::CloseDatabases();
        }
        if (c.Killed && !c.SecondWriter) {
            EXPECT_EQ(SemaphoreMark(semaphore), Tzndx::SemaphoreMarkUnflushed);
            // It died between its sections: its tags are whole, only its unflushed writes in doubt.
            EXPECT_EQ(ReadOnlyOpenInAnotherProcess("ended before its writes were on the disk"), 0)
                << "a reader was served what a power cut may have spoilt, or refused without the reason";
            ASSERT_TRUE(OpenShared(1));
            Dbf4::CloseDatabases();
        }
        EXPECT_EQ(SemaphoreMark(semaphore), -1) << "the last writer out left the semaphore file";
        EXPECT_EQ(ReadOnlyOpenInAnotherProcess(), 1);
        ExpectTagsAgreeWithRecords(kRecords + 1 + (c.SecondWriter ? 1 : 0));
        PeerRows rows;
        rows.Add("LIVE", kDeadQty);
        if (c.SecondWriter)
            rows.Add("NEXT", 42);
        ExpectPeersRead(table, rows.Rows, rows.Deleted);
    }
}

// Tears the root page of the index's first tag as a power loss in the middle of its write
// leaves it: the first sector new (an impossible key count), the second still zeros.
void TearFirstRootPage(const std::string& mdx)
{
    using namespace Mdxformat;
    std::fstream f(mdx, std::ios::in | std::ios::out | std::ios::binary);
    HeaderArea header{};
    f.read(reinterpret_cast<char*>(header.data()), header.size());
    std::array<uint8_t, TagHeader::RootBlock + sizeof(uint32_t)> image{};
    f.seekg(std::streamoff{TagHeaderBlock(header, 1)} * BlockSize);
    f.read(reinterpret_cast<char*>(image.data()), image.size());
    const uint32_t root = Get32(image.data() + TagHeader::RootBlock);
    std::vector<char> page(PageSize, 0);
    page[0] = page[1] = '\x7f';
    f.seekp(std::streamoff{root} * BlockSize);
    f.write(page.data(), static_cast<std::streamsize>(page.size()));
    ASSERT_TRUE(f.good()) << "cannot tear " << mdx;
}

// A writer dies inside its section (its mark set) and the power goes with a page of the index
// half-written.  A program that may only read is refused with the reason (not error 222 alone,
// and never served); the next writer builds the index again from its tag definitions, as it
// rebuilds the tags of a marked index whose pages are sound, clears the mark and appends; the
// tags then agree with every record.
TEST_F(CrashSafety, DeadWritersMarkedIndexWithATornPageIsBuiltAgainByTheNextWriter)
{
    MakeTable();
    const std::string semaphore = (std::filesystem::path(table).parent_path() / "fish.@S@").string();
    KillWriterAt("QTY");
    ASSERT_EQ(SemaphoreMark(semaphore), 1);
    TearFirstRootPage((std::filesystem::path(table).parent_path() / "fish.mdx").string());
    EXPECT_EQ(ReadOnlyOpenInAnotherProcess(), 0) << "a reader was served the torn index, or refused without the reason";
    EXPECT_EQ(SemaphoreMark(semaphore), 1);

    ASSERT_TRUE(OpenShared(1));
    EXPECT_LE(SemaphoreMark(semaphore), 0) << "the mark outlived the rebuild";
    EXPECT_EQ(AppendNamed("NEXT", 42), 0) << Tzcommon::ErrorMessage;
    Dbf4::CloseDatabases();
    ExpectTagsAgreeWithRecords(kRecords + 2);
    PeerRows rows;
    rows.Add("DEAD", kDeadQty);
    rows.Add("NEXT", 42);
    ExpectPeersRead(table, rows.Rows, rows.Deleted);
}

// Programs that had the index open when the writer died: one that may only read is refused at
// its next search (not told "not found" for a record that is there), one that may write mends
// the tags and finds the record.
TEST_F(CrashSafety, ProgramsThatHeldTheIndexWhenTheWriterDiedAreNotServedItsHalfWrittenTags)
{
    for (bool mayWrite : {false, true}) {
        SCOPED_TRACE(mayWrite ? "may write" : "reads only");
        MakeTable();
        {
            Tzcommon::TSwitchRestorer<uint16_t> mode(Tzcommon::FileModeOverride,
                                                     mayWrite ? Tzcommon::NoFileModeOverride : FileModel::fmReadShared);
            ASSERT_TRUE(OpenShared(1));
        }
        ASSERT_TRUE(Tzndx::SetOrderToTag("QTY"));
        KillWriterAt("NAME");
        Dbf4::Select(1);
        Tzcommon::DBFError = 0;
        Tzndx::Find(QtyKey(kDeadQty));
        if (mayWrite) {
            EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
            EXPECT_TRUE(Tzndx::Found);
            EXPECT_EQ(Dbf4::RecNo(), kRecords + 1);
            EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        } else {
            EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex);
            EXPECT_NE(Tzcommon::ErrorMessage.find("half-written"), std::string::npos) << Tzcommon::ErrorMessage;
            EXPECT_FALSE(Tzndx::Found);
        }
        Dbf4::CloseDatabases();
        ExpectTagsAgreeWithRecords(kRecords + 1);
    }
}

// A reader that dies inside its read section does not hold writers off; a live one does.
TEST_F(CrashSafety, OnlyALiveReaderKeepsAWriterWaiting)
{
    Pipe inside, release;
    pid_t live = Child([&] {
        Tzndx::SetReadSemaphore(true);
        inside.Send();
        (void)release.Wait();
        Tzndx::SetReadSemaphore(false);
        return Tzcommon::DBFError == 0 ? 0 : 1;
    });
    ASSERT_TRUE(inside.Wait());
    ASSERT_TRUE(OpenShared(1));
    Tzndx::SetSemaphoreTimeOut(1);
    EXPECT_EQ(AppendNamed("WAITS", 50), Tzndx::ecSemaphoreTimeout);
    release.Send();
    EXPECT_EQ(Join(live), 0);

    pid_t dead = Child([&] {
        Tzndx::SetReadSemaphore(true);
        inside.Send();
        for (;;)
            pause();
        return 0;
    });
    ASSERT_TRUE(inside.Wait());
    Kill(dead);
    Tzndx::SetSemaphoreTimeOut(Tzndx::DefaultSemaphoreTimeOut);
    const auto start = Clock::now();
    EXPECT_EQ(AppendNamed("GOES", 51), 0) << Tzcommon::ErrorMessage;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    Dbf4::CloseDatabases();
    ExpectTagsAgreeWithRecords(kRecords + 1);
}

// ---- two writers and a program opening and closing the table

// What one process of the contention run did: operations done and refused, the longest one
// (the engine's waits for the header byte and the semaphore inside it), and the first refusal.
struct Tally {
    int Done = 0;
    int Refused = 0;
    long LongestMs = 0;
    std::string FirstRefusal;

    void Note(bool ok, Clock::duration took)
    {
        (ok ? Done : Refused) += 1;
        LongestMs = std::max<long>(LongestMs, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        if (!ok && FirstRefusal.empty())
            FirstRefusal = std::to_string(Tzcommon::DBFError) + " " + Tzcommon::ErrorMessage;
    }
    void Save(const std::string& path) const
    {
        std::ofstream(path) << Done << " " << Refused << " " << LongestMs << " " << FirstRefusal;
    }
    static Tally Load(const std::string& path)
    {
        Tally t;
        std::ifstream in(path);
        in >> t.Done >> t.Refused >> t.LongestMs;
        std::getline(in, t.FirstRefusal);
        return t;
    }
};

// How long the contention runs: FG_TEST_CONTENTION_SECONDS (a minute for a full check), else
// 15 seconds, long enough for thousands of lock hand-overs.
int ContentionSeconds()
{
    const char* text = std::getenv("FG_TEST_CONTENTION_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 15;
}

// Two programs append to the table as fast as they can while a third opens it, searches it
// and closes it again, over and over.  The writers get shares of the appends within a factor
// of four of each other.  Login and logout take the table's header byte and then
// the semaphore's bytes, a writer takes both for its section and recounts inside it: in one
// order everywhere, and waited for in turn, no open and no append is refused and none takes
// 10 seconds; the tags agree with every record afterwards.
TEST_F(CrashSafety, TwoWritersAndAProgramOpeningAndClosingTheTableAreNeverRefused)
{
    const auto end = Clock::now() + std::chrono::seconds(ContentionSeconds());
    const std::string folder = std::filesystem::path(table).parent_path().string();
    auto writer = [&](const std::string& name) {
        return Child([&, name] {
            Tally tally;
            // The append lock is waited for until it comes, in turn with the other writer
            // (a program that retries whenever the engine gives up, a millisecond apart).
            Dbf4::Set_NetError_To([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return true;
            });
            for (int i = 1; Clock::now() < end; ++i) {
                const auto start = Clock::now();
                Tzcommon::DBFError = 0;
                if (Dbf4::ALock()) {
                    IndexFixtures::SetStored(Record(false, name + std::to_string(i), i % 90000));
                    Dbf4::Append();
                }
                tally.Note(Dbf4::LockStatus() == Dbf4::AppendLocked && Tzcommon::DBFError == 0, Clock::now() - start);
                Dbf4::Unlock();
            }
            Dbf4::CloseDatabases();
            tally.Save(folder + "/tally-" + name);
            return 0;
        });
    };
    const pid_t first = writer("W");
    const pid_t second = writer("V");
    const pid_t opener = fork();
    if (opener == 0) {
        Tally tally;
        while (Clock::now() < end) {
            const auto start = Clock::now();
            Tzcommon::DBFError = 0;
            Dbf4::Select(2);
            Dbf4::Use(table + " ALIAS OPENER");
            bool ok = Tzcommon::DBFError == 0 && Tzndx::SetIndexTo("") && Tzndx::SetOrderToTag("NAME");
            if (ok) {
                Tzndx::Find(Name(3));
                ok = Tzcommon::DBFError == 0 && Tzndx::Found;
            }
            Dbf4::CloseWorkArea();
            tally.Note(ok && Tzcommon::DBFError == 0, Clock::now() - start);
        }
        tally.Save(folder + "/tally-opener");
        _exit(0);
    }
    for (pid_t pid : {first, second, opener})
        EXPECT_EQ(Join(pid), 0);

    int appended = 0;
    std::vector<int> shares;
    for (const char* who : {"W", "V", "opener"}) {
        SCOPED_TRACE(who);
        const Tally t = Tally::Load(folder + "/tally-" + who);
        EXPECT_GT(t.Done, 0);
        EXPECT_EQ(t.Refused, 0) << t.FirstRefusal;
        EXPECT_LT(t.LongestMs, 10000) << "an operation stalled";
        RecordProperty(std::string("done_") + who, t.Done);
        if (std::string(who) != "opener") {
            appended += t.Done;
            shares.push_back(t.Done);
        }
    }
    // Waiting in turn: neither writer is shut out by the other taking the lock back at once.
    EXPECT_GE(4 * std::min(shares[0], shares[1]), std::max(shares[0], shares[1])) << shares[0] << " : " << shares[1];
    ExpectTagsAgreeWithRecords(kRecords + appended);
}

// ---- an append without its write section

// While another program holds the index for writing, an append times out and writes nothing:
// the table never holds a record its tags do not list.  The same holds for a replace.
TEST_F(CrashSafety, AppendWhoseWriteSectionIsRefusedWritesNoRecord)
{
    Pipe inside, release;
    // Everything that needs the semaphore's bytes is done before the writer holds them.
    ASSERT_TRUE(OpenShared(1));
    Dbf4::Go(1);
    ASSERT_TRUE(Dbf4::RLock());
    const auto sizeBefore = std::filesystem::file_size(table);
    pid_t writer = Child([&] {
        Tzndx::SetLockSemaphore(true);
        inside.Send();
        (void)release.Wait();
        Tzndx::SetLockSemaphore(false);
        return Tzcommon::DBFError == 0 ? 0 : 1;
    });
    ASSERT_TRUE(inside.Wait());
    Tzndx::SetSemaphoreTimeOut(1);

    IndexFixtures::SetStored(Record(false, "CHANGED", 61));
    Tzcommon::DBFError = 0;
    Dbf4::Replace();
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecSemaphoreTimeout);
    Dbf4::Unlock();
    EXPECT_EQ(AppendNamed("REFUSED", 60), Tzndx::ecSemaphoreTimeout);
    EXPECT_EQ(std::filesystem::file_size(table), sizeBefore);
    release.Send();
    EXPECT_EQ(Join(writer), 0);
    Dbf4::CloseDatabases();
    ExpectTagsAgreeWithRecords(kRecords);
    // Record 1 is as it was.
    Tzdbflow::dbfRecord t;
    t.FileName = table;
    Tzdbflow::OpenDbf(t);
    Tzdbflow::GetDbfRecord(t, 1);
    EXPECT_EQ(std::string(t.RecBuf.begin(), t.RecBuf.end()), Record(false, Name(1), 1));
    Tzdbflow::CloseDbf(t);
}

// An append whose header count or keys cannot be written (the disk fills up as they go in)
// takes its record back: the table keeps only records its header counts and its tags list,
// and the index, where a page write failed, is rebuilt by its next open.
TEST_F(CrashSafety, AppendWhoseHeaderOrKeysCannotBeWrittenTakesItsRecordBack)
{
    // A shared append writes the record and the header's first 32 bytes (the count), then
    // the keys.
    constexpr int64_t kHeaderBytes = 32;
    struct Case {
        const char* Where;
        int64_t Budget;  // bytes that reach the file before the disk is full
    };
    for (const Case& c : {Case{"header", WorkAreaFixture::RecordLength},
                          Case{"keys", WorkAreaFixture::RecordLength + kHeaderBytes}}) {
        SCOPED_TRACE(c.Where);
        MakeTable();
        ASSERT_TRUE(OpenShared(1));
        const auto sizeBefore = std::filesystem::file_size(table);
        const int64_t budget = c.Budget;
        Tzndx::WriteSectionSeam = [budget](const std::string& at) {
            if (at == "enter")
                FileModel::InjectFault(FileModel::TFault::ShortWrite, budget);
        };
        ASSERT_TRUE(Dbf4::ALock());
        IndexFixtures::SetStored(Record(false, "NOKEYS", 80));
        Tzcommon::DBFError = 0;
        Dbf4::Append();
        const int code = Tzcommon::DBFError;
        FileModel::InjectFault(FileModel::TFault::None);
        Tzndx::WriteSectionSeam = nullptr;
        EXPECT_EQ(code, FileModel::ioWriteError) << Tzcommon::ErrorMessage;
        if (std::string(c.Where) == "keys") {
            EXPECT_TRUE(Dbf4::dEOF());
        }
        Dbf4::Unlock();
        Dbf4::CloseDatabases();
        EXPECT_LE(std::filesystem::file_size(table), sizeBefore);
        Tzdbflow::dbfRecord t;
        t.FileName = table;
        Tzdbflow::OpenDbf(t);
        EXPECT_EQ(t.NumRecs, kRecords);
        Tzdbflow::CloseDbf(t);
        ExpectTagsAgreeWithRecords(kRecords);
    }
}

// A replace, deletion or recall of a shared table whose N-th writing call after it entered
// its write section fails (the record's write, a page of a tag, the semaphore file at the
// end), for every N until one gets through: a write that reports the failure of its record or
// keys has put the record back as it was, bytes and tags; one that fails only at the end of
// its section (its record and keys both written) reports that, and the mark it leaves makes
// the next program check the tags.  Either way the tags agree with the records afterwards.
TEST_F(CrashSafety, ReplaceDeleteOrRecallWhoseRecordOrKeysCannotBeWrittenLeavesTheRecordAsItWas)
{
    struct Case {
        const char* Op;
        int32_t RecNo;
        std::string Changed;  // the record as the write leaves it
    };
    const Case cases[] = {{"replace", 1, Record(false, "CHANGED", 61)},
                          {"delete", 2, Record(true, Name(2), 2)},
                          {"recall", 4, Record(false, Name(4), 4)}};
    auto stored = [&](int32_t recNo) {
        Tzdbflow::dbfRecord t;
        t.FileName = table;
        Tzdbflow::OpenDbf(t);
        Tzdbflow::GetDbfRecord(t, recNo);
        std::string bytes(t.RecBuf.begin(), t.RecBuf.end());
        Tzdbflow::CloseDbf(t);
        return bytes;
    };
    for (const Case& c : cases) {
        bool through = false;
        for (int64_t n = 0; n < 40 && !through; ++n) {
            SCOPED_TRACE(std::string(c.Op) + ", writing call " + std::to_string(n) + " fails");
            MakeTable();
            const std::string before = stored(c.RecNo);
            ASSERT_TRUE(OpenShared(1));
            Dbf4::Go(c.RecNo);
            ASSERT_TRUE(Dbf4::RLock());
            Tzndx::WriteSectionSeam = [n](const std::string& at) {
                if (at == "enter")
                    FileModel::InjectFault(FileModel::TFault::CallFails, n);
            };
            Tzcommon::DBFError = 0;
            if (std::string(c.Op) == "replace") {
                IndexFixtures::SetStored(c.Changed);
                Dbf4::Replace();
            } else if (std::string(c.Op) == "delete") {
                Dbf4::DeleteRec();
            } else {
                Dbf4::RecallRec();
            }
            const int code = Tzcommon::DBFError;
            const std::string message = Tzcommon::ErrorMessage;
            through = !FileModel::InjectedFaultStruck();
            FileModel::InjectFault(FileModel::TFault::None);
            Tzndx::WriteSectionSeam = nullptr;
            Dbf4::Unlock();
            Dbf4::CloseDatabases();
            const std::string after = stored(c.RecNo);
            if (code == 0) {
                EXPECT_TRUE(through) << "a failed call was not reported";
                EXPECT_EQ(after, c.Changed);
            } else if (message.find("(the record was not changed)") != std::string::npos) {
                EXPECT_EQ(after, before) << message;
            } else {
                EXPECT_NE(message.find("UNLOCKSEMAPHORE"), std::string::npos) << code << " " << message;
                EXPECT_EQ(after, c.Changed) << message;
            }
            ExpectTagsAgreeWithRecords(kRecords);
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(through) << c.Op << ": no run got through";
    }
}

// ---- shared writers and the header

// Two programs append to one table; while one holds the append lock, the other flushes and
// closes: neither reports an error for records that reached the file, and afterwards the
// header counts every record.
TEST_F(CrashSafety, FlushAndCloseWhileAnotherHoldsTheAppendLockReportNoError)
{
    Pipe go, holding, release;
    pid_t other = Child([&] {
        if (!go.Wait())
            return 4;
        if (!Dbf4::ALock())
            return 1;
        IndexFixtures::SetStored(Record(false, "OTHER", 70));
        Dbf4::Append();
        if (Tzcommon::DBFError != 0)
            return 2;
        holding.Send();
        (void)release.Wait();
        Dbf4::Unlock();
        Dbf4::CloseDatabases();
        return Tzcommon::DBFError == 0 ? 0 : 3;
    });
    ASSERT_TRUE(OpenShared(1));
    EXPECT_EQ(AppendNamed("MINE", 71), 0) << Tzcommon::ErrorMessage;
    go.Send();
    ASSERT_TRUE(holding.Wait());
    Tzcommon::DBFError = 0;
    Dbf4::FlushDbf();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Dbf4::CloseWorkArea();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    release.Send();
    EXPECT_EQ(Join(other), 0);

    Tzdbflow::dbfRecord t;
    t.FileName = table;
    Tzdbflow::OpenDbf(t);
    EXPECT_EQ(t.NumRecs, kRecords + 2) << "the header counts every record";
    std::set<std::string> names;
    for (int32_t r = kRecords + 1; r <= t.NumRecs; ++r) {
        Tzdbflow::GetDbfRecord(t, r);
        names.insert(WorkAreaFixture::Pad(std::string(t.RecBuf.begin() + 1, t.RecBuf.begin() + 11), 10));
    }
    Tzdbflow::CloseDbf(t);
    EXPECT_EQ(names, (std::set<std::string>{WorkAreaFixture::Pad("MINE", 10), WorkAreaFixture::Pad("OTHER", 10)}));
    ExpectTagsAgreeWithRecords(kRecords + 2);
}

// ---- pack killed at each of its writing system calls

// strace kills dbftool's pack at each writing system call, each by its own name and ordinal.
// After every kill the table is the old one or the packed one, whole; the next open (dbftool
// check) finds tags that agree with it, and no scratch file of the pack is left.
TEST_F(CrashSafety, PackKilledAtEachWritingSystemCallLeavesATableAndIndexThatAgree)
{
    if (EngineTest::RunCommand("strace -V").Status != 0)
        GTEST_SKIP() << "strace is not installed (tools/packages/test.txt)";
    const std::filesystem::path folder = std::filesystem::path(table).parent_path();
    const std::string pristine = (folder / "pristine").string();
    std::filesystem::create_directories(pristine);
    std::filesystem::copy_file(table, pristine + "/fish.dbf");
    std::filesystem::copy_file(folder / "fish.mdx", pristine + "/fish.mdx");
    const int live = kRecords - kRecords / 4;
    auto restore = [&] {
        for (const char* f : {"fish.dbf", "fish.mdx"})
            std::filesystem::copy_file(pristine + "/" + f, folder / f, std::filesystem::copy_options::overwrite_existing);
    };
    auto check = [&] {
        auto inspected = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
        EXPECT_EQ(inspected.Status, 0) << inspected.Output;
        Tzdbflow::dbfRecord t;
        t.FileName = table;
        Tzdbflow::OpenDbf(t);
        EXPECT_TRUE(t.NumRecs == kRecords || t.NumRecs == live) << t.NumRecs << " records";
        Tzdbflow::CloseDbf(t);
        const std::vector<std::string> left = RegularFilesIn(folder);
        EXPECT_EQ(left, (std::vector<std::string>{"fish.dbf", "fish.mdx"})) << "scratch files left";
    };
    const int kills = KillAtEachWritingCall(EngineTest::DbfTool + " pack " + EngineTest::Quote(table), restore, check);
    EXPECT_GT(kills, 5) << "the pack was not killed at its writes";
    RecordProperty("kill_points", kills);
}

// ---- a memo table's pack killed at each of its writing system calls

// The memo file is packed after the table: its memos move to new block numbers, so the table's
// numbers and the memo file must change together.  strace kills dbftool's pack at each writing
// system call, each by its own name and ordinal; after every kill the next open finds each
// record (all of them, or the live ones) with its own memo, and no scratch file.
TEST_F(CrashSafety, MemoTablePackKilledAtEachWritingSystemCallKeepsEveryRecordsOwnMemo)
{
    if (EngineTest::RunCommand("strace -V").Status != 0)
        GTEST_SKIP() << "strace is not installed (tools/packages/test.txt)";
    const std::filesystem::path folder = std::filesystem::path(table).parent_path() / "memo";
    std::filesystem::create_directories(folder);
    const std::string base = (folder / "NOTES").string();
    MemoFixtures::CreateTable(base, Memo::MemoDbase4, 64)->Close();
    // Records with memos of different lengths, every third deleted: the live records' memos
    // move down over the deleted ones'.
    std::map<std::string, std::string> memoOf;
    std::set<std::string> live;
    ASSERT_EQ(UseIn(1, base + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
    for (int i = 1; i <= kRecords; ++i) {
        const std::string id = "N" + std::to_string(i);
        const std::string text = "memo of " + id + " " + MemoFixtures::Letters(static_cast<std::size_t>(40 + 90 * (i % 5)));
        auto* idField = static_cast<uint8_t*>(Dbf4::FieldAddress(1));
        idField[0] = static_cast<uint8_t>(id.size());
        std::memcpy(idField + 1, id.data(), id.size());
        const int32_t block = Memo::AddMemo(*Memo::MemoFileOfArea(1), text);
        std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
        Dbf4::Append();
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        memoOf[id] = text;
        if (i % 3 != 0)
            live.insert(id);
    }
    for (int i = 3; i <= kRecords; i += 3) {
        Dbf4::Go(i);
        Dbf4::DeleteRec();
    }
    Dbf4::CloseDatabases();
    const std::filesystem::path pristine = folder.parent_path() / "memo-pristine";
    std::filesystem::create_directories(pristine);
    for (const char* f : {"NOTES.DBF", "NOTES.DBT"})
        std::filesystem::copy_file(folder / f, pristine / f, std::filesystem::copy_options::overwrite_existing);

    auto restore = [&] {
        for (const char* f : {"NOTES.DBF", "NOTES.DBT"})
            std::filesystem::copy_file(pristine / f, folder / f, std::filesystem::copy_options::overwrite_existing);
    };
    auto check = [&] {
        // The next open: each record's own memo, on all records or on the live ones only.
        ASSERT_EQ(UseIn(1, base + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        std::set<std::string> seen;
        for (int32_t r = 1; r <= Dbf4::RecCount(); ++r) {
            Dbf4::Go(r);
            const auto* idField = static_cast<const uint8_t*>(Dbf4::FieldAddress(1));
            std::string id(reinterpret_cast<const char*>(idField + 1), idField[0]);
            id.erase(id.find_last_not_of(' ') + 1);
            int32_t block = 0;
            std::memcpy(&block, Dbf4::FieldAddress(2), sizeof block);
            std::string text;
            EXPECT_TRUE(Memo::ReadMemo(*Memo::MemoFileOfArea(1), block, text)) << id << ": " << Tzcommon::ErrorMessage;
            EXPECT_EQ(text, memoOf.at(id)) << "record " << r << " (" << id << ", block " << block << ")";
            seen.insert(id);
        }
        Dbf4::CloseDatabases();
        if (seen.size() != memoOf.size()) {
            EXPECT_EQ(seen, live);
        }
        const std::vector<std::string> left = RegularFilesIn(folder);
        EXPECT_EQ(left, (std::vector<std::string>{"NOTES.DBF", "NOTES.DBT"})) << "scratch files left";
    };
    const int kills =
        KillAtEachWritingCall(EngineTest::DbfTool + " pack " + EngineTest::Quote(base + ".DBF"), restore, check);
    EXPECT_GT(kills, 5) << "the pack was not killed at its writes";
    RecordProperty("kill_points", kills);
}

// ---- writes that other programs see at once, and a run of appends killed


// The table open shared here and in a second process: every append, replace and deletion is
// in the file for independent readers at once (the header counts the new records while both
// still hold the table), the tags follow, and the second process finds the new records
// through its own open index.
TEST_F(CrashSafety, WritesToASharedTableReachPeersWhileASecondProcessHoldsItOpen)
{
    Pipe ready, go;
    pid_t pid = Child([&] {
        ready.Send();
        if (!go.Wait())
            return 80;
        if (Dbf4::RecCount() != kRecords + 2)
            return 81;
        if (!Tzndx::SetOrderToTag("NAME"))
            return 82;
        Tzndx::Find("NEW2");
        if (!Tzndx::Found || Dbf4::RecNo() != kRecords + 2)
            return 83;
        Tzndx::Find("CHANGED");
        return Tzndx::Found && Dbf4::RecNo() == 2 ? 0 : 84;
    });
    ASSERT_TRUE(ready.Wait()) << "the second process could not open the table";

    ASSERT_TRUE(OpenShared(1));
    EXPECT_EQ(AppendNamed("NEW1", 101), 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(AppendNamed("NEW2", 102), 0) << Tzcommon::ErrorMessage;
    Dbf4::Go(2);
    ASSERT_TRUE(Dbf4::RLock()) << Tzcommon::ErrorMessage;
    IndexFixtures::SetStored(Record(false, "CHANGED", 2));
    Dbf4::Replace();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Dbf4::Unlock();
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
    Dbf4::Go(3);
    ASSERT_TRUE(Dbf4::RLock()) << Tzcommon::ErrorMessage;
    Dbf4::DeleteRec();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Dbf4::Unlock();

    PeerRows expected;
    expected.Rows[1].first = "CHANGED";
    expected.Deleted[2] = true;
    expected.Add("NEW1", 101);
    expected.Add("NEW2", 102);
    const std::vector<uint8_t> bytes = DbfFixtures::ReadFile(table);
    EXPECT_EQ(Mdxformat::Get32(bytes.data() + 4), static_cast<uint32_t>(kRecords + 2)) << "the header's count";
    ExpectPeersRead(table, expected.Rows, expected.Deleted);

    go.Send();
    EXPECT_EQ(Join(pid), 0) << "the second process did not see the writes";
}

// A program appending with its tags open, the table exclusive, is killed in the middle of a
// run.  What the header counts is in the file whole and independent readers read it; the
// engine's next open counts every whole record the run left (the header of an exclusive table
// is written when it is flushed or closed), builds the tags again and then agrees with them,
// and so do the readers.
TEST_F(CrashSafety, AppendsKilledInTheMiddleOfARunLeaveATablePeersReadWhole)
{
    constexpr int kRunning = 300;  // appends made before the kill may come
    constexpr int kMost = 90000;   // QTY holds five digits
    Pipe running;
    pid_t pid = fork();
    if (pid == 0) {
        Dbf4::Select(2);
        Dbf4::Use(table + " EXCLUSIVE ALIAS CHILD");
        if (Tzcommon::DBFError != 0 || !Tzndx::SetIndexTo(""))
            _exit(90);
        for (int i = 1; i <= kMost; ++i) {
            IndexFixtures::SetStored(Record(false, "RUN" + std::to_string(i), i));
            Dbf4::Append();
            if (Tzcommon::DBFError != 0)
                _exit(91);
            if (i == kRunning)
                running.Send();
        }
        for (;;)
            pause();
    }
    ASSERT_TRUE(running.Wait()) << "the appends never got going";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Kill(pid);

    // The file as the run left it: whole records up to its size, a header that counts some.
    std::vector<uint8_t> bytes = DbfFixtures::ReadFile(table);
    const uint32_t counted = Mdxformat::Get32(bytes.data() + 4);
    const uint16_t headerLength = Mdxformat::Get16(bytes.data() + 8);
    const uint16_t recordLength = Mdxformat::Get16(bytes.data() + 10);
    const auto whole = static_cast<uint32_t>((bytes.size() - headerLength) / recordLength);
    ASSERT_GE(counted, static_cast<uint32_t>(kRecords));
    ASSERT_GE(whole, counted) << "the header counts records that are not there";
    ASSERT_GT(whole, static_cast<uint32_t>(kRecords + kRunning)) << "the run did not reach the file";
    auto expectPeersRead = [&](uint32_t records) {
        PeerRows expected;
        for (uint32_t n = kRecords + 1; n <= records; ++n)
            expected.Add("RUN" + std::to_string(n - kRecords), static_cast<int>(n - kRecords));
        ExpectPeersRead(table, expected.Rows, expected.Deleted);
    };
    expectPeersRead(counted);

    Tzcommon::MultiUser = false;
    ASSERT_EQ(UseIn(3, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Dbf4::RecCount(), static_cast<int32_t>(whole));
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
    Dbf4::CloseWorkArea();
    auto check = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
    EXPECT_EQ(check.Status, 0) << check.Output;
    bytes = DbfFixtures::ReadFile(table);
    EXPECT_EQ(Mdxformat::Get32(bytes.data() + 4), whole);
    expectPeersRead(whole);
}

}  // namespace

}  // namespace CrashSafetyTestSource
