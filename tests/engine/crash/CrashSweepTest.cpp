// Every writing operation of the engine (appends, replaces, deletions and recalls with tags,
// exclusive and shared; a pack; a zap; an index build; a tag added to an index and a first
// index made by adding a tag; a tag removed, exclusive and shared) run by the writer program (tests/engine/programs/RunWriter.cpp),
// in both flush settings (the engine's flushes off with FlushDbf after each step, as the program
// runs; and on), and stopped at each of its writing calls in turn:
//   - killed there by strace, each system call by its own name and ordinal (strace counts
//     `when=N` per name, so one inject naming several calls never reaches the later ones);
//   - its power cut there, or after the run (the file layer takes back every write no flush has
//     made safe, or tears the write in flight); and again keeping one of those writes while the
//     others are lost, as a disk that writes back in its own order may;
//   - that call failing alone, for every N until the operation gets through (SQLite's I/O-error
//     loop).
// After a power cut the peers must read the table as it lies.  After each stop, with or without
// a program that reads the table first, no lock of the stopped writer is left on any of the
// run's files and the next writer gets through (a lock left would hold it); then every step the
// writer reported is in the table, the tags agree with the records (the engine, dbftool check),
// the peers read the same records, and no scratch file is left.  The sweeps
// take minutes, so they run in CTest entries of their own, beside the other executables:
// test_engine_crash_sweeps samples the stops (each call's first and last, the N-th calls at 0,
// 1, 2, 4, 8..., the newest unsafe write kept after the run; the flushes on for appends and
// replaces only, torn writes with the flushes on; no recalls, no deletions from an exclusive
// table, no tags added to an index and no tag removed from an exclusive table, whose paths
// the others take), alternating with and without the reader; FG_TEST_FULL_SWEEPS=1
// (test_engine_full_sweeps, configured with FG_FULL_SWEEPS) takes every one, the kills each
// with and without the reader, every unsafe write kept alone at every stop and, where there
// are few, every set of them.
// FG_TEST_SWEEP_OPS=TEXT takes only the operations whose name holds TEXT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/TestPaths.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/KillAtCall.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string Writer = TestPaths::BinaryDir().string() + "/tests/run_writer";

constexpr int32_t kBase = 12;  // records of the table before each run
constexpr int32_t kNext = 3;   // records the next writer appends
bool FullSweeps()
{
    const char* full = std::getenv("FG_TEST_FULL_SWEEPS");
    return full && std::string(full) == "1";
}

// FG_TEST_SWEEP_OPS=TEXT sweeps only the operations whose name holds TEXT ("append shared").
bool Chosen(const std::string& name)
{
    const char* only = std::getenv("FG_TEST_SWEEP_OPS");
    return !only || name.find(only) != std::string::npos;
}

struct TOperation {
    const char* Op;
    bool Shared;
    int32_t Count;  // appends, replaces, deletions, recalls, or the records whose every third is deleted
    bool Indexed = true;  // the table has its production index before the run
    bool Sampled = true;  // swept in the sampled sweeps too (the others only in the full ones)
    // The steps the writer reports when it gets through.
    int32_t Steps() const
    {
        const std::string op = Op;
        if (op == "append" || op == "replace" || op == "delete" || op == "recall")
            return Count;
        return op == "pack" ? Count / 3 + 1 : 1;
    }
    std::string Name() const
    {
        return std::string(Op) + (Shared ? " shared" : " exclusive") + (Indexed ? "" : ", no index before");
    }
};

const TOperation kOperations[] = {
    {"append", false, 3}, {"append", true, 3},   {"replace", false, 3},   {"replace", true, 3},
    {"delete", false, 2, true, false}, {"delete", true, 2}, {"recall", false, 2, true, false},
    {"recall", true, 2, true, false}, {"pack", false, kBase}, {"pack", true, kBase}, {"zap", false, 0},
    {"index", false, 0, false}, {"tag", false, 0, true, false}, {"tag", true, 0, true, false}, {"tag", false, 0, false},
    {"untag", false, 0, true, false}, {"untag", true, 0}};

// The flush settings a sweep runs each operation in: the program's (FlushDbf after each
// step), and the engine's flushes on.
const bool kDurableSettings[] = {false, true};
std::string SettingName(bool durable) { return durable ? "flushes on" : "flushes off"; }

// Whether a sampled sweep takes op in the setting: the program's setting always, the flushes
// on for the appends and replaces (whose write sections the setting changes); a full sweep
// takes every one.  The recalls, the deletions of an exclusive table, the tags added to an
// index and a tag removed from an exclusive table write as the deletions, the first tag and
// the shared removal do, and are swept in full sweeps only (the
// power-loss states from traced calls take every one in both settings).
bool SweptInSetting(const TOperation& op, bool durable)
{
    const std::string name = op.Op;
    return FullSweeps() || (op.Sampled && (!durable || name == "append" || name == "replace"));
}

class CrashSweep : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        folder = dir / "sweep";
        pristine = dir / "pristine";
        commits = dir / "commits";
        table = (folder / "run.dbf").string();
    }
    void TearDown() override
    {
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }

    // The table with records 1 to kBase and, when asked, its tags, kept as the pristine copy.
    void MakeTable(bool indexed)
    {
        fs::remove_all(folder);
        fs::remove_all(pristine);
        fs::create_directories(folder);
        fs::create_directories(pristine);
        WorkAreaFixture::WriteTable(table, RunRecords::StoredUpTo(kBase));
        if (indexed) {
            Tzcommon::MultiUser = false;
            ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
            ASSERT_TRUE(Tzndx::MakeIndex(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
            Dbf4::CloseDatabases();
        }
        for (const auto& e : fs::directory_iterator(folder))
            fs::copy_file(e.path(), pristine / e.path().filename());
    }
    void Restore()
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(pristine))
            fs::copy_file(e.path(), folder / e.path().filename());
        fs::remove(commits);
    }
    std::string Command(const TOperation& op, bool durable, const std::string& extra = "") const
    {
        return Writer + " " + op.Op + " " + EngineTest::Quote(table) + " " + std::to_string(op.Count) +
               (op.Shared ? " --shared" : "") + (durable ? " --durable" : "") + " --commits " +
               EngineTest::Quote(commits) + extra;
    }
    int32_t Committed() const
    {
        std::ifstream in(commits, std::ios::binary);
        int32_t n = 0;
        in.read(reinterpret_cast<char*>(&n), sizeof n);
        return in ? n : 0;
    }

    // How many times a whole run of op makes each writing system call.
    std::map<std::string, int> CountCalls(const TOperation& op, bool durable)
    {
        Restore();
        const KillAtCall::TCallCounts traced =
            KillAtCall::CountCalls(Command(op, durable), dir / "calls.strace");
        EXPECT_EQ(traced.Run.Status, 0) << traced.Run.Output;
        return traced.Counts;
    }

    // The records a stopped op may have left, checked against what it reported; false (with
    // the failure recorded) when they are not.
    void ExpectLeftByStoppedRun(const TOperation& op, int32_t committed, const std::vector<std::string>& records);
    void ExpectSoundAfterStop(const TOperation& op, bool readerFirst, const std::string& where);
    void ExpectPeersReadAsItLies(const std::string& where);

    fs::path folder, pristine;
    std::string table, commits;
};

// The records before the next writer's against what op may leave after committed steps.
void CrashSweep::ExpectLeftByStoppedRun(const TOperation& op, int32_t committed, const std::vector<std::string>& left)
{
    const std::string name = op.Op;
    const auto n = static_cast<int32_t>(left.size());
    auto stored = [](int32_t r, bool deleted = false) {
        std::string s = RunRecords::Stored(r);
        s[0] = deleted ? '*' : ' ';
        return s;
    };
    if (name == "append") {
        EXPECT_GE(n, kBase + committed) << "a reported append is missing";
        EXPECT_LE(n, kBase + op.Count);
        for (int32_t r = 1; r <= n; ++r)
            EXPECT_EQ(left[r - 1], stored(r)) << "record " << r;
    } else if (name == "replace") {
        ASSERT_EQ(n, kBase);
        for (int32_t r = 1; r <= n; ++r) {
            const bool either = r == committed + 1 && r <= op.Count;  // the replace under way
            const bool ok = either ? left[r - 1] == stored(r) || left[r - 1] == RunRecords::Replaced(r)
                                   : left[r - 1] == (r <= committed ? RunRecords::Replaced(r) : stored(r));
            EXPECT_TRUE(ok) << "record " << r << " (" << committed << " replaces reported): " << left[r - 1];
        }
    } else if (name == "delete" || name == "recall") {
        ASSERT_EQ(n, kBase);
        for (int32_t r = 1; r <= n; ++r) {
            const bool done = name == "delete" && r <= committed;
            const bool either = r == committed + 1 && r <= op.Count;  // the step under way
            const bool ok = either ? left[r - 1] == stored(r) || left[r - 1] == stored(r, true)
                                   : left[r - 1] == stored(r, done);
            EXPECT_TRUE(ok) << "record " << r << " (" << committed << " " << name
                            << " steps reported): " << left[r - 1];
        }
    } else if (name == "pack") {
        const int32_t deletions = op.Count / 3;
        if (committed > deletions || n != kBase) {
            ASSERT_EQ(n, kBase - deletions) << "neither the old table nor the packed one";
            int32_t i = 0;
            for (int32_t r = 1; r <= kBase; ++r) {
                if (r % 3 != 0) {
                    EXPECT_EQ(left[i], stored(r)) << "packed record " << i + 1;
                    ++i;
                }
            }
        } else {
            for (int32_t r = 1; r <= n; ++r) {
                const int32_t k = r % 3 == 0 ? r / 3 : 0;  // the deletion step of r
                const bool either = k == committed + 1;  // the deletion under way
                const bool ok = either ? left[r - 1] == stored(r) || left[r - 1] == stored(r, true)
                                       : left[r - 1] == stored(r, k != 0 && k <= committed);
                EXPECT_TRUE(ok) << "record " << r << " (deletion step " << k << ", " << committed
                                << " reported): " << left[r - 1];
            }
        }
    } else {  // zap, index, tag, untag
        if (name == "zap" && (committed > 0 || n == 0)) {
            EXPECT_EQ(n, 0) << "a reported zap left records";
        } else {
            ASSERT_EQ(n, kBase);
            for (int32_t r = 1; r <= n; ++r)
                EXPECT_EQ(left[r - 1], stored(r)) << "record " << r;
        }
        if (name == "index" && committed > 0) {
            EXPECT_TRUE(fs::exists(folder / "run.mdx")) << "a reported index build left no index";
        }
        if (name == "tag" && committed > 0) {
            auto tags = EngineTest::RunCommand(EngineTest::DbfTool + " tags " + EngineTest::Quote(table));
            EXPECT_NE(tags.Output.find(RunRecords::AddedTag().TagName.str()), std::string::npos)
                << "a reported tag is missing: " << tags.Output;
        }
        if (name == "untag") {
            // The old tag set or the new one (the last tag in the removed one's entry); once
            // the removal was reported, the new one.
            const std::vector<std::string> before = {"NAME", "QTY", "LIVE"}, after = {"NAME", "LIVE"};
            const std::vector<std::string> now = EngineTest::TagNames(table);
            EXPECT_TRUE(now == after || (committed == 0 && now == before))
                << committed << " removals reported, tags: " << ::testing::PrintToString(now);
        }
    }
}

// The files of the run on which another program still holds a lock (a byte range or a share
// mode).  None once a stopped writer is gone: its locks end with it, and one left behind would
// make the next writer wait for it and then fail.  Asked of the kernel, so a busy machine
// cannot change the answer.
std::vector<std::string> FilesLockedByOthers(const fs::path& folder)
{
    std::vector<std::string> locked;
    for (const auto& e : fs::directory_iterator(folder)) {
        FileModel::TFile file;
        bool held = false;
        if (file.Open(e.path().string(), FileModel::fmOpenRead | FileModel::fmShareDenyNone) != 0 ||
            file.HeldByOthers(0, std::numeric_limits<int64_t>::max(), held) != 0 || held)
            locked.push_back(e.path().filename().string());
        (void)file.Close();
    }
    return locked;
}

// The table's records as stored (flag and fields), read by the engine's low layer.
std::vector<std::string> StoredRecords(const std::string& table)
{
    Tzdbflow::dbfRecord t;
    t.FileName = table;
    const uint8_t mode = FileModel::FileMode;
    FileModel::FileMode = FileModel::fmReadShared;
    Tzdbflow::OpenDbf(t);
    FileModel::FileMode = mode;
    std::vector<std::string> records;
    if (Tzcommon::DBFError != 0) {
        ADD_FAILURE() << "cannot read the table: " << Tzcommon::ErrorMessage;
        return records;
    }
    for (int32_t r = 1; r <= t.NumRecs; ++r) {
        Tzdbflow::GetDbfRecord(t, r);
        records.emplace_back(t.RecBuf.begin(), t.RecBuf.end());
    }
    Tzdbflow::CloseDbf(t);
    return records;
}

// After a stop at where: the reader (when asked), no lock left, the next writer through, and then
// everybody agreeing on every record the runs reported.
void CrashSweep::ExpectSoundAfterStop(const TOperation& op, bool readerFirst, const std::string& where)
{
    SCOPED_TRACE(op.Name() + ", stopped at " + where + (readerFirst ? ", reader first" : ""));
    const int32_t committed = Committed();
    const bool indexed = fs::exists(folder / "run.mdx");
    if (readerFirst) {
        // A reader may be refused (tags a dead writer left half-written) but never fails otherwise.
        auto read = EngineTest::RunCommand(EngineTest::DbfTool + (indexed ? " walk " : " dump ") +
                                           EngineTest::Quote(table) + (indexed ? " NAME" : ""));
        EXPECT_TRUE(read.Status == 0 || read.Status == 1) << read.Status << " " << read.Output;
    }
    fs::remove(commits);
    EXPECT_EQ(FilesLockedByOthers(folder), std::vector<std::string>{}) << "a lock outlived the stopped writer";
    auto next = EngineTest::RunCommand(Writer + " append " + EngineTest::Quote(table) + " " + std::to_string(kNext) +
                                       (op.Shared ? " --shared" : "") + " --commits " + EngineTest::Quote(commits));
    ASSERT_EQ(next.Status, 0) << "the next writer: " << next.Output;
    EXPECT_EQ(Committed(), kNext);

    std::vector<std::string> records = StoredRecords(table);
    ASSERT_GE(records.size(), static_cast<std::size_t>(kNext));
    const auto total = static_cast<int32_t>(records.size());
    for (int32_t r = total - kNext + 1; r <= total; ++r)
        EXPECT_EQ(records[r - 1], RunRecords::Stored(r)) << "the next writer's record " << r;
    records.resize(records.size() - kNext);
    ExpectLeftByStoppedRun(op, committed, records);

    if (indexed || fs::exists(folder / "run.mdx")) {
        Tzcommon::MultiUser = false;
        ExpectTagsWhole(table, total);
    }
    std::vector<std::pair<std::string, int>> rows;
    std::vector<bool> deleted;
    for (const std::string& s : StoredRecords(table)) {
        std::string name = s.substr(1, 10);
        name.erase(name.find_last_not_of(' ') + 1);
        rows.emplace_back(name, std::stoi(s.substr(11, 5)));
        deleted.push_back(s[0] == '*');
    }
    ExpectPeersRead(table, rows, deleted, "dbfread,dbf");
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << "scratch file left: " << e.path();
}

// The peers read the table as a power loss left it, before any program of ours opened it: the
// records its header counts, each as the engine's low layer reads it.
void CrashSweep::ExpectPeersReadAsItLies(const std::string& where)
{
    SCOPED_TRACE("peers after " + where);
    std::ifstream in(table, std::ios::binary);
    char prolog[8] = {};
    ASSERT_TRUE(in.read(prolog, sizeof prolog)) << "the table has no header";
    uint32_t counted = 0;
    std::memcpy(&counted, prolog + 4, sizeof counted);
    std::vector<std::string> records = StoredRecords(table);
    ASSERT_LE(counted, records.size()) << "the header counts records the file does not hold";
    records.resize(counted);
    std::vector<std::pair<std::string, int>> rows;
    std::vector<bool> deleted;
    for (const std::string& s : records) {
        ASSERT_TRUE(s[0] == ' ' || s[0] == '*') << "record " << rows.size() + 1 << " is no record: " << s;
        std::string name = s.substr(1, 10);
        name.erase(name.find_last_not_of(' ') + 1);
        rows.emplace_back(name, std::stoi(s.substr(11, 5)));
        deleted.push_back(s[0] == '*');
    }
    ExpectPeersRead(table, rows, deleted, "dbfread,dbf");
}

// The ordinals of a call made count times that a sweep stops at: every one in a full sweep,
// else the first and the last.
std::vector<int> Ordinals(int count)
{
    std::vector<int> all;
    for (int n = 1; n <= count; ++n)
        if (FullSweeps() || n == 1 || n == count)
            all.push_back(n);
    return all;
}

// The next writing call a sweep stops at after n: every one in a full sweep, else twice as
// far on (until the operation gets through all the same).
int NextCall(int n) { return FullSweeps() ? n + 1 : std::max(1, 2 * n); }


TEST_F(CrashSweep, DISABLED_EveryOperationKilledAtEachWritingCallByItsOwnNameLeavesWhatItReported)
{
    if (EngineTest::RunCommand("strace -V").Status != 0)
        GTEST_SKIP() << "strace is not installed (tools/packages/test.txt)";
    for (bool durable : kDurableSettings) {
        for (const TOperation& op : kOperations) {
            if (!SweptInSetting(op, durable) || !Chosen(op.Name()))
                continue;
            SCOPED_TRACE(op.Name() + ", " + SettingName(durable));
            MakeTable(op.Indexed);
            const std::map<std::string, int> counts = CountCalls(op, durable);
            ASSERT_FALSE(counts.empty()) << "the writer made no writing call";
            int kills = 0;
            bool alternate = false;
            for (const auto& [call, count] : counts) {
                for (int n : Ordinals(count)) {
                    alternate = !alternate;
                    for (bool readerFirst : {false, true}) {
                        if (!FullSweeps() && readerFirst != alternate)
                            continue;
                        Restore();
                        const auto run = KillAtCall::RunKilledAt(call, n, Command(op, durable));
                        EXPECT_NE(run.Status, 0) << call << " #" << n << " was never reached";
                        kills += run.Status != 0 ? 1 : 0;
                        ExpectSoundAfterStop(op, readerFirst, call + " #" + std::to_string(n));
                        if (HasFailure())
                            return;
                    }
                }
            }
            RecordProperty("kill_points_" + op.Name() + "_" + SettingName(durable), kills);
        }
    }
}

// The writes a power loss at a stop that found `unsafe` writes no flush had made safe keeps,
// each run's as a bit set: each one alone (the newest alone in a sampled sweep, the case where
// the most of the order is lost), and in a full sweep every set of them where there are few.
std::vector<uint64_t> KeptWrites(std::size_t unsafe)
{
    constexpr std::size_t kEverySetUpTo = 6;
    std::vector<uint64_t> keep;
    if (unsafe == 0)
        return keep;
    unsafe = std::min<std::size_t>(unsafe, 64);
    if (!FullSweeps()) {
        keep.push_back(uint64_t{1} << (unsafe - 1));
        return keep;
    }
    if (unsafe <= kEverySetUpTo) {
        for (uint64_t set = 1; set < (uint64_t{1} << unsafe); ++set)
            keep.push_back(set);
        return keep;
    }
    for (std::size_t i = 0; i < unsafe; ++i)
        keep.push_back(uint64_t{1} << i);
    return keep;
}

// How many unsafe writes a power loss found, from the writer's report.
std::size_t UnsafeWrites(const std::string& output)
{
    const std::string mark = "unsafe writes: ";
    const std::size_t at = output.rfind(mark);
    return at == std::string::npos ? 0 : std::stoul(output.substr(at + mark.size()));
}

// The power goes at the writer's N-th writing call (every N until the writer gets through, and
// once after the run), in both flush settings: the writes no flush made safe are lost, or the
// one in flight is torn; and again with each of the lost writes kept alone.  The peers read the
// table as it lies; every step the writer reported survives.
TEST_F(CrashSweep, DISABLED_EveryOperationLosingPowerAtEachWritingCallLeavesWhatItReported)
{
    for (bool durable : kDurableSettings) {
        for (const char* kind : {"power", "torn"}) {
            for (const TOperation& op : kOperations) {
                // A sampled sweep tears writes with the flushes on, where every step is flushed
                // as it is made.
                const bool torn = std::string(kind) == "torn";
                if (!SweptInSetting(op, durable) || (torn && !durable && !FullSweeps()) || !Chosen(op.Name()))
                    continue;
                SCOPED_TRACE(std::string(kind) + ", " + op.Name() + ", " + SettingName(durable));
                MakeTable(op.Indexed);
                bool through = false;
                int stops = 0;
                for (int n = 0; n < 2000 && !through; n = NextCall(n)) {
                    const std::string at = std::to_string(n);
                    Restore();
                    auto run = EngineTest::RunCommand(Command(op, durable, " --fault " + std::string(kind) + ":" + at));
                    // Torn: no tear after the run, so a run that got through ends as usual.
                    through = run.Status == 0 || run.Status == FileModel::PowerLossAtEndExitStatus;
                    ASSERT_TRUE(through || run.Status == FileModel::PowerLossExitStatus) << run.Output;
                    if (through) {
                        EXPECT_EQ(Committed(), op.Steps());
                    }
                    stops += run.Status != 0 ? 1 : 0;
                    const std::string where = std::string(kind) + (run.Status == FileModel::PowerLossAtEndExitStatus
                                                                       ? " after the run"
                                                                       : " at call " + at);
                    const std::size_t unsafe =
                        std::string(kind) == "power" && run.Status != 0 ? UnsafeWrites(run.Output) : 0;
                    ExpectPeersReadAsItLies(where);
                    ExpectSoundAfterStop(op, stops % 2 == 1, where);
                    if (HasFailure())
                        return;
                    // A sampled sweep keeps writes after the run, where a flush setting's last
                    // writes are left unflushed; a full one at every stop.
                    const bool keepHere = FullSweeps() || run.Status == FileModel::PowerLossAtEndExitStatus;
                    for (uint64_t keep : keepHere ? KeptWrites(unsafe) : std::vector<uint64_t>{}) {
                        const std::string kept = where + ", unsafe writes kept: " + std::to_string(keep) + " of " +
                                                 std::to_string(unsafe);
                        Restore();
                        auto again = EngineTest::RunCommand(
                            Command(op, durable, " --fault power:" + at + ":" + std::to_string(keep)));
                        ASSERT_EQ(again.Status, run.Status) << kept << ": " << again.Output;
                        ExpectPeersReadAsItLies(kept);
                        ExpectSoundAfterStop(op, false, kept);
                        if (HasFailure())
                            return;
                    }
                }
                EXPECT_TRUE(through) << "the writer never got through";
                EXPECT_GT(stops, 1);
            }
        }
    }
}

// SQLite's I/O-error loop: the writer's N-th writing call fails (alone), for every N until the
// operation gets through, in both flush settings.  A failed step is reported as failed, never
// as done, and leaves nothing the next writer or the peers trip on.
TEST_F(CrashSweep, DISABLED_EveryOperationWhoseNthWritingCallFailsReportsItAndLeavesASoundTable)
{
    for (bool durable : kDurableSettings) {
        for (const TOperation& op : kOperations) {
            if (!SweptInSetting(op, durable) || !Chosen(op.Name()))
                continue;
            SCOPED_TRACE(op.Name() + ", " + SettingName(durable));
            MakeTable(op.Indexed);
            bool through = false;
            int failures = 0;
            for (int n = 0; n < 2000 && !through; n = NextCall(n)) {
                Restore();
                // 3: the engine got past the failed call and reported every step done; the checks
                // below find out whether they are.
                auto run = EngineTest::RunCommand(Command(op, durable, " --fault calls:" + std::to_string(n)));
                ASSERT_TRUE(run.Status == 0 || run.Status == 1 || run.Status == 3) << run.Status << " " << run.Output;
                through = run.Status == 0;
                if (run.Status != 1) {
                    EXPECT_EQ(Committed(), op.Steps());
                }
                failures += run.Status != 0 ? 1 : 0;
                ExpectSoundAfterStop(op, failures % 2 == 1, "failed call " + std::to_string(n));
                if (HasFailure())
                    return;
            }
            EXPECT_TRUE(through) << "the writer never got through";
            EXPECT_GT(failures, 1);
        }
    }
}

// The flushes a change of a shared table costs, in both flush settings: a run of 11 steps
// against a run of 1, traced whole, so that what a run pays once (the mark at its first write
// section, the index and table flushed at its close) drops out.  An append with FlushDbf
// flushes its record before the header counts it and the header; the index's mark stays on
// the disk between write sections, so neither it nor the index pages cost a flush per change.
TEST_F(CrashSweep, ASharedChangeFlushesOnlyWhatItsOrderNeeds)
{
    if (!KillAtCall::StraceAvailable())
        GTEST_SKIP() << "strace is not installed";
    static const char* const kFlushCalls[] = {"fsync", "fdatasync", "syncfs", "sync_file_range"};
    struct Case {
        const char* Op;
        bool Durable;
        int PerChange;  // the most flushes a change may make
    };
    constexpr int32_t kShort = 1, kLong = 11;
    MakeTable(true);
    for (const Case& c : {Case{"append", false, 2}, Case{"append", true, 2}, Case{"replace", false, 1},
                          Case{"replace", true, 2}}) {
        SCOPED_TRACE(std::string(c.Op) + ", " + SettingName(c.Durable));
        int flushes[2] = {};
        for (int32_t count : {kShort, kLong}) {
            Restore();
            const TOperation op{c.Op, true, count};
            const KillAtCall::TCallCounts traced =
                KillAtCall::CountCalls(Command(op, c.Durable), dir / "flushes.strace", kFlushCalls);
            ASSERT_EQ(traced.Run.Status, 0) << traced.Run.Output;
            int& total = flushes[count == kShort ? 0 : 1];
            for (const auto& [call, n] : traced.Counts)
                total += n;
        }
        EXPECT_LE(flushes[1] - flushes[0], c.PerChange * (kLong - kShort))
            << flushes[0] << " flushes for " << kShort << ", " << flushes[1] << " for " << kLong;
    }
}

}  // namespace
