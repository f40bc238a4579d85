// The index write-back at scale: 50,000 appends into an indexed table that already holds N
// records (one tag or three), the engine's side beside SQLite's, each timed from the open to
// the close, so that what an append leaves in memory is paid for inside the time.
//
//   bench_Writeback prepare DIR N             indexed copies of DIR/tN.dbf and DIR/tN.sqlite
//                                             (bench/make-data writes those), made once
//   bench_Writeback run DIR N TAGS KEYS SIDE [PAGES]
//                                             a fresh copy of the prepared files, flushed to
//                                             the disk (not timed), then the appends; prints
//                                             "ms <milliseconds>";
//                                             PAGES: the engine's kept-page budget
//
// TAGS is 1 (UPPER(K)) or 3 (and NAME, CITY).  KEYS is random (odd keys spread over the whole
// index, each falling between two of the table's) or ascending (each above every key there).
// SIDE is ours (the engine as the program has it write: no flush after each append; on the
// disk at its close), sqlite-wal or sqlite-transaction (the two SQLite settings of
// bench/SqliteSide.h with the same durability).  bench/writeback runs the sides in turn, one
// process per repetition, and prints min, median and max.  The appends are out of line
// with the closes (TimedAppends, TimedInserts) so that callgrind can count them alone.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/EngineSide.h"
#include "bench/SqliteSide.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"

namespace {

namespace fs = std::filesystem;
using BenchData::AppendRow;
using EngineSide::CheckEngine;
using SqliteSide::TDurability;

struct Setup {
    std::string Dir;
    long Records = 0;
    int Tags = 1;
    bool Ascending = false;
    std::string Prepared(const char* ext) const
    {
        return Dir + "/wb/t" + std::to_string(Records) + "-" + std::to_string(Tags) + "." + ext;
    }
    std::string Run(const char* ext) const { return Dir + "/wb/run." + std::string(ext); }
    BenchData::Options Data() const { return {Dir, Records, {}}; }
};

const std::string& KeyOf(const Setup& s, const AppendRow& r) { return s.Ascending ? r.AscendingKey : r.RandomKey; }

// ---- the engine

// The appends and the close, which writes back the index pages kept and syncs (SQLite's
// count holds its commit and its close): the records there before the close.
[[gnu::noinline]] int32_t TimedAppends(const Setup& s, const std::vector<AppendRow>& rows)
{
    for (const AppendRow& r : rows) {
        EngineSide::FillRecord(r, KeyOf(s, r));
        Dbf4::Append();
    }
    CheckEngine("Append");
    const int32_t count = Dbf4::RecCount();
    BenchData::NoteMemory("ours");
    Dbf4::CloseWorkArea();
    return count;
}

void PrepareOurs(const Setup& s)
{
    const std::string dbf = s.Prepared("dbf"), mdx = s.Prepared("mdx");
    if (BenchData::FileBytes(mdx) > 0)
        return;
    BenchData::CopyFile(s.Data().Table(), dbf);
    Dbf4::Select(1);
    Dbf4::Use(dbf + " EXCLUSIVE");
    CheckEngine("Use " + dbf);
    if (!Tzndx::MakeIndex(EngineSide::Tags(s.Tags), mdx))
        CheckEngine("MakeIndex " + mdx);
    Dbf4::CloseWorkArea();
}

double RunOurs(const Setup& s, const std::vector<AppendRow>& rows)
{
    const std::string dbf = s.Run("dbf"), mdx = s.Run("mdx");
    BenchData::FlushedCopy(s.Prepared("dbf"), dbf);
    BenchData::FlushedCopy(s.Prepared("mdx"), mdx);
    const auto start = std::chrono::steady_clock::now();
    Dbf4::Select(1);
    Dbf4::Use(dbf + " EXCLUSIVE");
    CheckEngine("Use " + dbf);
    if (!Tzndx::SetIndexTo(mdx))
        CheckEngine("SetIndexTo " + mdx);
    const int32_t count = TimedAppends(s, rows);
    CheckEngine("close");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (count != s.Records + static_cast<long>(rows.size()))
        throw std::runtime_error("wrong record count after the appends");
    return ms;
}

// ---- SQLite: exclusive locking, one statement per append

void PrepareSqlite(const Setup& s)
{
    const std::string path = s.Prepared("sqlite");
    if (BenchData::FileBytes(path) > 0)
        return;
    const std::string scratch = path + ".part";
    BenchData::CopyFile(s.Data().Sqlite(), scratch);
    {
        SqliteSide::Database db(scratch, true);
        const char* columns[] = {"k", "name", "city"};
        for (int i = 0; i < s.Tags; ++i)
            db.Exec(std::string("CREATE INDEX t") + columns[i] + " ON t(" + columns[i] + ")");
    }
    fs::rename(scratch, path);
}

[[gnu::noinline]] void TimedInserts(const Setup& s, SqliteSide::Database& db, const std::vector<AppendRow>& rows)
{
    sqlite3_stmt* st = db.Prepare(SqliteSide::InsertRow);
    db.BeginChanges();
    for (const AppendRow& r : rows) {
        SqliteSide::BindAppendRow(st, r, KeyOf(s, r));
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db.Handle()));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    db.EndChanges();
    BenchData::NoteMemory("sqlite");
    db.Close();
}

double RunSqlite(const Setup& s, TDurability durability, const std::vector<AppendRow>& rows)
{
    const std::string path = s.Run("sqlite");
    std::error_code ignored;
    fs::remove(path + "-wal", ignored);
    BenchData::FlushedCopy(s.Prepared("sqlite"), path);
    const auto start = std::chrono::steady_clock::now();
    {
        SqliteSide::Database db(path, true, durability);
        TimedInserts(s, db, rows);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_Writeback prepare DIR N\n"
                         "       bench_Writeback run DIR N 1|3 random|ascending ours|sqlite-wal|sqlite-transaction "
                         "[PAGES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const std::string command = argv[1];
    Setup s{argv[2], std::stol(argv[3])};
    EngineStartup::StartEngine();
    Tzcommon::SetTzException(true);
    try {
        fs::create_directories(s.Dir + "/wb");
        if (command == "prepare" && argc == 4) {
            for (int tags : {1, 3}) {
                s.Tags = tags;
                PrepareOurs(s);
                PrepareSqlite(s);
            }
        } else if (command == "run" && (argc == 7 || argc == 8)) {
            s.Tags = std::stoi(argv[4]);
            const std::string keys = argv[5], side = argv[6];
            s.Ascending = keys == "ascending";
            // SQLite's sides: "sqlite-" and a durability that writes.
            const std::string sqlitePrefix = "sqlite-";
            const TDurability durability =
                side.rfind(sqlitePrefix, 0) == 0
                    ? SqliteSide::ParseDurability(side.substr(sqlitePrefix.size())).value_or(TDurability::Reads)
                    : TDurability::Reads;
            if ((s.Tags != 1 && s.Tags != 3) || (keys != "random" && keys != "ascending") ||
                (side != "ours" && durability == TDurability::Reads))
                return Usage();
            if (argc == 8)
                Tzndx::SetPageBudget(std::stoul(argv[7]));
            std::vector<AppendRow> rows = BenchData::ReadAppendRows(s.Data());
            BenchData::SetAppendKeys(s.Data(), rows);
            const double ms = side == "ours" ? RunOurs(s, rows) : RunSqlite(s, durability, rows);
            std::printf("ms %.3f\n", ms);
        } else {
            return Usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_Writeback: %s\n", e.what());
        return 1;
    }
    EngineStartup::ShutDownEngine();
    return 0;
}
