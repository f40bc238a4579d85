// Several programs change one shared indexed table at once, and a model of what they did checks
// the outcome.  Each program is tests/engine/programs/RunSharedWorker.cpp (the engine through
// its real interface, in a process of its own): appenders, replacers on overlapping and on
// disjoint records, a deleter and a recaller on records the replacers change too, and a reader
// that walks every tag and compares every tag with the records.  Every writer logs each write
// it tried, with the record as it found it under its record lock and a ticket that orders the
// writes of one record.
//
// While they run, the test stops the writers at intervals (a read section of the index: no
// writer is inside its write section then) and copies the table and its index; afterwards it
// checks the files as they are.  Each copy, and the end, is read by independent readers
// (tests/engine/peers/shared_tags.py: dbfread and python3-dbf for the records, XBase::Index
// for the tags): every tag holds exactly the keys the records make (KEY, CNT, UPPER(KEY) for
// the records that are not deleted).  At the end the model replays the logs: every write of a
// record found the record as the writes before it left it (so no committed write was lost and
// no failed one left a change), the table holds the last committed write of each record and
// each committed append once, and no failed append left a record.
//
// Each mix of programs (Scenarios) is a run of its own.  The short form (three seconds a run)
// runs in CI; FG_TEST_SHARED_WRITERS_SECONDS sets a longer one, e.g.
// FG_TEST_SHARED_WRITERS_SECONDS=120 (docs/crash-safety.md, "A second writer").
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/TestPaths.h"
#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "tests/engine/SharedRecords.h"
#include "tests/engine/WorkAreaFixture.h"

extern char** environ;

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SharedWritersTestSource {

namespace {

using Clock = std::chrono::steady_clock;
using SharedRecords::Values;

const std::string Worker = TestPaths::BinaryDir().string() + "/tests/run_shared_worker";
const std::string Peer = (TestPaths::SourceDir() / "tests/engine/peers/shared_tags.py").string();

// The run's length: FG_TEST_SHARED_WRITERS_SECONDS, else the short form of CI.
double RunSeconds()
{
    const char* text = std::getenv("FG_TEST_SHARED_WRITERS_SECONDS");
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 3;
}

// One program of the run: what it does, to which records.
struct Plan {
    const char* Role;
    int32_t First, Last;  // records it takes (ignored by appenders and readers)
};

// One write as a worker logged it.
struct Write {
    char Op = 0;
    int64_t Ticket = 0;
    int32_t RecNo = 0;
    Values Seen, Written;
    unsigned Code = 0;
    std::string Message;
};

bool ReadValues(std::istream& in, Values& v)
{
    int deleted = 0;
    in >> deleted >> v.Key >> v.Worker >> v.Seq >> v.Cnt;
    v.Deleted = deleted != 0;
    return static_cast<bool>(in);
}

// The writes of a log and the reader's complaints ("V ..." lines).
void ReadLog(const std::string& path, std::vector<Write>& writes, std::vector<std::string>& complaints)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("V ", 0) == 0) {
            complaints.push_back(line);
            continue;
        }
        std::istringstream words(line);
        Write w;
        long long ticket = 0;
        words >> w.Op >> ticket >> w.RecNo;
        w.Ticket = ticket;
        if (!ReadValues(words, w.Seen) || !ReadValues(words, w.Written) || !(words >> w.Code)) {
            ADD_FAILURE() << path << ": unreadable line: " << line;
            continue;
        }
        std::getline(words, w.Message);
        writes.push_back(w);
    }
}

class SharedWriters : public WorkAreaFixture::Fixture {
protected:
    void TearDown() override
    {
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }

    // The table with records 1 to count and its three tags, written afresh.
    void MakeTable(int32_t count)
    {
        DbfFixtures::TableDef def;
        def.Fields = SharedRecords::Fields();
        for (int32_t r = 1; r <= count; ++r)
            def.Records.push_back(SharedRecords::Stored(SharedRecords::Initial(r)));
        table = dir / "shared.dbf";
        mdx = dir / "shared.mdx";
        DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
        Tzcommon::MultiUser = false;
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::MakeIndex(SharedRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = true;
    }

    pid_t Start(const Plan& p, int worker, double seconds)
    {
        const std::string log = dir / ("log-" + std::to_string(worker));
        logs.push_back(log);
        std::vector<std::string> args = {Worker,
                                         p.Role,
                                         table,
                                         std::to_string(worker),
                                         std::to_string(p.First),
                                         std::to_string(p.Last),
                                         std::to_string(seconds),
                                         log,
                                         dir / "tickets"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, Worker.c_str(), nullptr, nullptr, argv.data(), environ), 0) << Worker;
        return pid;
    }

    // What the independent readers make of table and index: empty when the tags agree with
    // the records (rows then holds the records), else the problems.
    std::string PeersRead(const std::string& dbf, const std::string& index, std::vector<Values>* rows)
    {
        auto r = EngineTest::RunCommand(EngineTest::DebianPython + " " + EngineTest::Quote(Peer) + " " +
                                        EngineTest::Quote(dbf) + " " + EngineTest::Quote(index));
        if (r.Status != 0)
            return r.Output.empty() ? "the peers did not run" : r.Output;
        if (rows) {
            rows->assign(1, Values{});
            std::istringstream in(r.Output);
            for (int32_t recNo = 0; in >> recNo;) {
                Values v;
                ReadValues(in, v);
                rows->push_back(v);
            }
        }
        return {};
    }

    // A copy of table and index taken while no writer is inside its write section.
    void Snapshot(int n)
    {
        const std::string copy = dir / ("copy-" + std::to_string(n));
        Tzndx::SetReadSemaphore(true);
        std::filesystem::copy_file(table, copy + ".dbf");
        std::filesystem::copy_file(mdx, copy + ".mdx");
        Tzndx::SetReadSemaphore(false);
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        const std::string problems = PeersRead(copy + ".dbf", copy + ".mdx", nullptr);
        EXPECT_EQ(problems, "") << "copy " << n;
    }

    std::string table, mdx;
    std::vector<std::string> logs;
};

// The model: every write of a record found what the writes before it left, and the table holds
// the last committed write of each record and each committed append once.
void ExpectModelHolds(const std::vector<Write>& writes, const std::vector<Values>& rows, int32_t initial)
{
    std::map<int32_t, std::vector<const Write*>> byRecord;
    std::map<std::pair<int, int>, const Write*> appends;  // by (worker, step)
    int committedAppends = 0;
    for (const Write& w : writes) {
        if (w.Op == 'A') {
            appends[{w.Written.Worker, w.Written.Seq}] = &w;
            committedAppends += w.Code == 0 ? 1 : 0;
        } else {
            byRecord[w.RecNo].push_back(&w);
        }
    }
    ASSERT_EQ(static_cast<int32_t>(rows.size()) - 1, initial + committedAppends) << "records in the table";
    int shown = 0;
    for (auto& [recNo, list] : byRecord) {
        std::sort(list.begin(), list.end(), [](const Write* a, const Write* b) { return a->Ticket < b->Ticket; });
        Values state = SharedRecords::Initial(recNo);
        for (const Write* w : list) {
            if (!(w->Seen == state) && shown++ < 5)
                ADD_FAILURE() << "record " << recNo << ": write " << w->Op << " #" << w->Ticket << " found "
                              << w->Seen.Text() << ", the writes before it left " << state.Text();
            if (w->Code == 0)
                state = w->Written;
        }
        if (!(rows[static_cast<std::size_t>(recNo)] == state) && shown++ < 5)
            ADD_FAILURE() << "record " << recNo << " holds " << rows[static_cast<std::size_t>(recNo)].Text()
                          << ", its last committed write " << state.Text();
    }
    std::set<const Write*> placed;
    for (std::size_t r = static_cast<std::size_t>(initial) + 1; r < rows.size(); ++r) {
        auto it = appends.find({rows[r].Worker, rows[r].Seq});
        const bool committed = it != appends.end() && it->second->Code == 0;
        if ((!committed || !(it->second->Written == rows[r]) || it->second->RecNo != static_cast<int32_t>(r) ||
             !placed.insert(it->second).second) &&
            shown++ < 5)
            ADD_FAILURE() << "record " << r << " (" << rows[r].Text() << ") is no committed append of its own";
    }
}

// One run: its name and the programs it starts, on a table of n records.
struct Scenario {
    const char* Name;
    std::vector<Plan> (*Plans)(int32_t n);
};

// The runs each mix of key changes gets: two and three replacers, appenders beside replacers,
// a deleter beside a replacer (the FOR .NOT. DELETED() tag), and every kind at once; a reader
// walks and compares the tags in each.
const Scenario Scenarios[] = {
    {"TwoReplacersOnTheSameRecords",
     [](int32_t n) { return std::vector<Plan>{{"replace", 1, n}, {"replace", 1, n}, {"read", 1, n}}; }},
    {"ThreeReplacers",
     [](int32_t n) {
         return std::vector<Plan>{{"replace", 1, n / 2}, {"replace", 1, n / 2}, {"replace", n / 2 + 1, n}, {"read", 1, n}};
     }},
    {"AppendersBesideReplacers",
     [](int32_t n) {
         return std::vector<Plan>{{"append", 0, 0},      {"append", 0, 0},           {"replace", 1, n / 2},
                                  {"replace", 1, n / 2}, {"replace", n / 2 + 1, n}, {"read", 1, n}};
     }},
    {"DeleterBesideReplacer",
     [](int32_t n) { return std::vector<Plan>{{"replace", 1, n}, {"delete", 1, n}, {"read", 1, n}}; }},
    // Appenders, replacers (two on the same records, one on records of its own), a deleter and
    // a recaller on records the replacers take too.
    {"EveryKindAtOnce",
     [](int32_t n) {
         return std::vector<Plan>{{"append", 0, 0},         {"append", 0, 0},
                                  {"replace", 1, n / 2},    {"replace", 1, n / 2},
                                  {"replace", n / 2 + 1, n * 3 / 4}, {"delete", n / 4 + 1, n},
                                  {"recall", n / 4 + 1, n}, {"read", 1, n}};
     }},
};

class SharedWritersRun : public SharedWriters, public ::testing::WithParamInterface<Scenario> {};

// Every tag follows the records during the run and after it, and the model of the logged
// writes holds.
TEST_P(SharedWritersRun, EveryTagFollowsTheRecordsAndNoWriteIsLost)
{
    const double seconds = RunSeconds();
    // A built tag's pages are full, and with this many records its root nearly is: the first
    // leaf splits split the root, and every program that missed that reads the tag anew.
    const int32_t perPage = Mdxformat::KeysPerPage(static_cast<uint16_t>(Mdxformat::Node::EntryNumber + SharedRecords::KeyLength));
    const int32_t n = perPage * (perPage - 1);
    MakeTable(n);
    const std::vector<Plan> plans = GetParam().Plans(n);
    // The test's own view, for stopping the writers while it copies the files.
    ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;

    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < plans.size(); ++i)
        pids.push_back(Start(plans[i], static_cast<int>(i + 1), seconds));
    // Each program opens the table, then all begin at once.
    for (std::size_t i = 0; i < pids.size(); ++i)
        while (!std::filesystem::exists(logs[i] + ".ready")) {
            int status = 0;
            ASSERT_EQ(waitpid(pids[i], &status, WNOHANG), 0) << "worker " << i + 1 << " ended before it began";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    std::ofstream(dir / "tickets.go").put('\n');
    const auto start = Clock::now();
    const auto interval = std::chrono::duration<double>(seconds / 4);
    for (int copy = 1; Clock::now() + interval < start + std::chrono::duration<double>(seconds); ++copy) {
        std::this_thread::sleep_for(interval);
        Snapshot(copy);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
    }
    Dbf4::CloseDatabases();

    std::vector<Write> writes;
    std::vector<std::string> complaints;
    for (const std::string& log : logs)
        ReadLog(log, writes, complaints);
    EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints of the reader, first: " << complaints.front();
    std::map<char, int> done;
    int failed = 0;
    for (const Write& w : writes) {
        done[w.Op] += w.Code == 0 ? 1 : 0;
        // A write may be refused for want of its write section (a time-out), never for its keys.
        if (w.Code != 0 && w.Code != Tzndx::ecSemaphoreTimeout && failed++ < 5)
            ADD_FAILURE() << "write " << w.Op << " #" << w.Ticket << " of record " << w.RecNo << " failed: " << w.Code
                          << w.Message;
    }
    const std::map<std::string, char> opOf = {{"append", 'A'}, {"replace", 'R'}, {"delete", 'D'}, {"recall", 'C'}};
    for (const Plan& p : plans) {
        auto it = opOf.find(p.Role);
        if (it == opOf.end())
            continue;
        const char op = it->second;
        EXPECT_GT(done[op], 0) << "no write " << op << " got through";
        RecordProperty(std::string("writes_") + op, done[op]);
    }

    std::vector<Values> rows;
    const std::string problems = PeersRead(table, mdx, &rows);
    ASSERT_EQ(problems, "");
    ExpectModelHolds(writes, rows, n);
    auto check = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
    EXPECT_EQ(check.Status, 0) << check.Output;
}

// A minute or so under the sanitizers: a test of its own (test_engine_shared_writers) that runs
// beside the other executables.
INSTANTIATE_TEST_SUITE_P(DISABLED_Mixes, SharedWritersRun, ::testing::ValuesIn(Scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.Name); });

}  // namespace

}  // namespace SharedWritersTestSource
