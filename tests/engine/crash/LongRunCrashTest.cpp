// Long runs of appends to an exclusive table, killed at a chosen system call: the index keeps
// the pages its key changes rewrite and writes them back in batches, so the kills that matter
// fall right after a write-back and inside the close; a table without an index writes its
// header only at the close.  Each run is the appender program (tests/engine/programs) under
// strace, killed at one pwrite64 by its ordinal, found from a first run traced whole.  After
// the kill a reader opens the table (dbftool dump, then a search through the index), then
// the next writer appends; every record a write put in the table must be there, in its
// place, with tags that agree (the engine, dbftool check) and peers that read the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/TestPaths.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzdbflow.h"
#include "tests/common/KillAtCall.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"

namespace {

const std::string Appender = TestPaths::BinaryDir().string() + "/tests/run_appender";
using KillAtCall::kNoLeakCheck;

// One pwrite64 of a run, in order: the file's extension and the bytes asked for.
struct Write {
    std::string Ext;
    long Bytes = 0;
};

// What a run of appends does, and where it can be killed.
struct Plan {
    std::vector<Write> Writes;
    std::vector<std::size_t> WriteBackEnds;  // index of the last page write of each write-back
    std::size_t LastRecord = 0;              // index of the last record write
};

class LongRunCrash : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        if (EngineTest::RunCommand("strace -V").Status != 0)
            GTEST_SKIP() << "strace is not installed (tools/packages/test.txt)";
        table = dir / "run.dbf";
    }
    void TearDown() override
    {
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }

    // The table with records 1 to base and, when asked, its tags; a pristine copy of both
    // files to start each run from.
    void MakeTable(int32_t base, bool indexed)
    {
        WorkAreaFixture::WriteTable(table, RunRecords::StoredUpTo(base));
        if (indexed) {
            ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
            ASSERT_TRUE(Tzndx::MakeIndex(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
            Dbf4::CloseDatabases();
        }
        this->base = base;
        this->indexed = indexed;
        for (const std::string& f : Files())
            std::filesystem::copy_file(f, f + ".pristine", std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> files{table};
        if (indexed)
            files.push_back(dir / "run.mdx");
        return files;
    }
    void Restore()
    {
        for (const std::string& f : Files())
            std::filesystem::copy_file(f + ".pristine", f, std::filesystem::copy_options::overwrite_existing);
    }
    std::string AppendCommand(int32_t first, int32_t count, std::size_t pages) const
    {
        return Appender + " " + EngineTest::Quote(table) + " " + std::to_string(first) + " " + std::to_string(count) +
               (pages ? " " + std::to_string(pages) : std::string());
    }

    // Runs the appender whole under strace and reads its writes in order.
    Plan Trace(int32_t count, std::size_t pages)
    {
        Restore();
        const std::string log = dir / "writes.strace";
        auto run = EngineTest::RunCommand(kNoLeakCheck + "strace -qq -y -e trace=pwrite64 -o " + EngineTest::Quote(log) +
                                          " " + AppendCommand(base + 1, count, pages));
        EXPECT_EQ(run.Status, 0) << run.Output;
        Plan plan;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (auto w = ParseWrite(line))
                plan.Writes.push_back(*w);
        // A write-back: a run of page writes to the index that a record write follows.
        for (std::size_t i = 0; i < plan.Writes.size(); ++i) {
            const Write& w = plan.Writes[i];
            if (IsRecord(w))
                plan.LastRecord = i;
            const bool page = w.Ext == "mdx" && w.Bytes >= 1024;
            const bool runEnds = i + 1 == plan.Writes.size() || !(plan.Writes[i + 1].Ext == "mdx" && plan.Writes[i + 1].Bytes >= 1024);
            if (page && runEnds)
                plan.WriteBackEnds.push_back(i);
        }
        while (!plan.WriteBackEnds.empty() && plan.WriteBackEnds.back() > plan.LastRecord)
            plan.WriteBackEnds.pop_back();
        return plan;
    }
    // One line of strace -y: pwrite64(3</dir/run.mdx>, "..."..., 1024, 12288) = 1024.  The
    // bytes asked for are the second number from the end (the data may hold anything).
    static std::optional<Write> ParseWrite(const std::string& line)
    {
        const std::size_t open = line.find('<'), close = line.find('>');
        const std::size_t end = line.rfind(") = ");
        if (line.rfind("pwrite64(", 0) != 0 || open == std::string::npos || close < open || end == std::string::npos)
            return std::nullopt;
        const std::string path = line.substr(open + 1, close - open - 1);
        const std::size_t offset = line.rfind(", ", end);
        const std::size_t bytes = offset == std::string::npos ? std::string::npos : line.rfind(", ", offset - 1);
        if (bytes == std::string::npos || path.rfind('.') == std::string::npos)
            return std::nullopt;
        return Write{path.substr(path.rfind('.') + 1), std::stol(line.substr(bytes + 2, offset - bytes - 2))};
    }
    static bool IsRecord(const Write& w) { return w.Ext == "dbf" && w.Bytes == WorkAreaFixture::RecordLength; }

    // Kills a run of count appends at its pwrite64 number ordinal (1-based); the records
    // whose write came before.
    int32_t KillAt(const Plan& plan, std::size_t ordinal, int32_t count, std::size_t pages)
    {
        Restore();
        auto run = EngineTest::RunCommand(kNoLeakCheck + "strace -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=" +
                                          std::to_string(ordinal) + " " + AppendCommand(base + 1, count, pages));
        EXPECT_NE(run.Status, 0) << "the run was not killed at write " << ordinal;
        int32_t written = 0;
        for (std::size_t i = 0; i + 1 < ordinal && i < plan.Writes.size(); ++i)
            written += IsRecord(plan.Writes[i]) ? 1 : 0;
        return written;
    }

    // After a kill that left the run's first `written` records: a reader, the next writer,
    // then every record in its place and everybody agreeing on them.
    void ExpectEveryRecordAfterReaderAndNextWriter(int32_t written)
    {
        const int32_t left = base + written;
        auto dump = EngineTest::RunCommand(EngineTest::DbfTool + " dump " + EngineTest::Quote(table));
        ASSERT_EQ(dump.Status, 0) << dump.Output;
        EXPECT_EQ(std::count(dump.Output.begin(), dump.Output.end(), '\n'), left) << "records the reader sees";
        if (indexed && written > 0) {
            auto find = EngineTest::RunCommand(EngineTest::DbfTool + " find " + EngineTest::Quote(table) + " NAME " +
                                               RunRecords::Name(base + 1));
            EXPECT_EQ(find.Output, std::to_string(base + 1) + "\n");
        }
        constexpr int32_t kNext = 5;
        auto next = EngineTest::RunCommand(AppendCommand(left + 1, kNext, 0));
        ASSERT_EQ(next.Status, 0) << next.Output;
        ExpectRecords(left + kNext);
    }

    void ExpectRecords(int32_t total)
    {
        Tzdbflow::dbfRecord t;
        t.FileName = table;
        FileModel::FileMode = FileModel::fmReadShared;
        Tzdbflow::OpenDbf(t);
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_EQ(t.NumRecs, total);
        const std::vector<uint8_t> bytes = DbfFixtures::ReadFile(table);
        EXPECT_EQ(DbfFixtures::Get32(bytes, 4), static_cast<uint32_t>(total)) << "the header's count";
        for (int32_t r = 1; r <= t.NumRecs && !HasFailure(); ++r) {
            Tzdbflow::GetDbfRecord(t, r);
            EXPECT_EQ(std::string(t.RecBuf.begin(), t.RecBuf.end()), RunRecords::Stored(r)) << "record " << r;
        }
        Tzdbflow::CloseDbf(t);
        if (indexed) {
            ExpectTagsWhole(table, total);
        }
        std::vector<std::pair<std::string, int>> rows;
        for (int32_t r = 1; r <= total; ++r)
            rows.emplace_back(RunRecords::Name(r), RunRecords::Qty(r));
        ExpectPeersRead(table, rows, std::vector<bool>(rows.size(), false), "dbfread,dbf");
    }

    // Kills the run after write-backs (the write-back's number and the how-manieth write after
    // it) and inside its close, each point in turn.
    void KillAroundWriteBacks(int32_t count, std::size_t pages,
                              const std::vector<std::pair<std::size_t, std::size_t>>& afterWriteBacks)
    {
        const Plan plan = Trace(count, pages);
        struct Point {
            std::string What;
            std::size_t Ordinal;
        };
        std::vector<Point> points;
        for (const auto& [k, o] : afterWriteBacks) {
            ASSERT_GE(plan.WriteBackEnds.size(), k) << "the run made too few write-backs";
            points.push_back({"write " + std::to_string(o) + " after write-back " + std::to_string(k),
                              plan.WriteBackEnds[k - 1] + 1 + o});
        }
        // The close: its first page write, the table's header, the rebuild mark (the last write).
        points.push_back({"the close's first write", plan.LastRecord + 2});
        for (std::size_t i = plan.LastRecord + 1; i < plan.Writes.size(); ++i)
            if (plan.Writes[i].Ext == "dbf" && plan.Writes[i].Bytes == 32)
                points.push_back({"the close's table header", i + 1});
        points.push_back({"the close's last write", plan.Writes.size()});
        for (const Point& p : points) {
            SCOPED_TRACE(p.What + " (pwrite64 " + std::to_string(p.Ordinal) + ")");
            const int32_t written = KillAt(plan, p.Ordinal, count, pages);
            ExpectEveryRecordAfterReaderAndNextWriter(written);
            if (HasFailure())
                return;
        }
    }

    std::string table;
    int32_t base = 0;
    bool indexed = false;
};

// A run whose index keeps few pages (so that it writes back every few appends), killed right
// after its 1st, 2nd and 4th write-back (and once at the write after), and at three points of
// its close.
TEST_F(LongRunCrash, IndexedRunKilledAroundItsWriteBacksKeepsEveryRecordItWrote)
{
    MakeTable(1000, true);
    KillAroundWriteBacks(200, 8, {{1, 1}, {1, 2}, {2, 1}, {4, 1}});
}

// The same at full size: 200,000 records, three tags, 8,000 appends and a budget of 4,096
// pages, whose first write-back comes after about 1,100 appends (two to three minutes under
// the sanitizers: CTest runs it apart, as test_engine_full_size_runs).  The engine's own
// budget, sixteen times that, would write nothing back before the close in a run of this
// length.
TEST_F(LongRunCrash, DISABLED_IndexedRunAtFullSizeKilledAroundItsWriteBacksKeepsEveryRecordItWrote)
{
    MakeTable(200000, true);
    KillAroundWriteBacks(8000, 4096, {{1, 1}, {2, 1}, {4, 1}});
}

// A table without an index has its header written at the close only: killed before the first
// record, after it, and after 99, the next open counts what the file holds before anyone
// appends.
TEST_F(LongRunCrash, UnindexedRunKilledKeepsEveryRecordItWrote)
{
    MakeTable(200, false);
    const Plan plan = Trace(150, 0);
    for (std::size_t ordinal : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
        SCOPED_TRACE("killed at pwrite64 " + std::to_string(ordinal));
        const int32_t written = KillAt(plan, ordinal, 150, 0);
        EXPECT_EQ(written, static_cast<int32_t>(ordinal) - 1);
        ExpectEveryRecordAfterReaderAndNextWriter(written);
        if (HasFailure())
            return;
    }
}

}  // namespace
