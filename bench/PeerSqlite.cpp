// SQLite's side of bench/compare: the same workloads through its C API on the same rows
// (bench/make-data writes them).  The reads run with journal and synchronous off; the write
// workloads in the durability that --durability names (bench/SqliteSide.h), timed until the
// database is closed.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/SqliteSide.h"

namespace {

using BenchData::Options;
using SqliteSide::Database;
using SqliteSide::TDurability;

// The durability of the write workloads.
TDurability WriteDurability(const Options& o)
{
    const std::optional<TDurability> d = SqliteSide::ParseDurability(o.Durability);
    if (!d || *d == TDurability::Reads)
        throw std::runtime_error("a write workload needs --durability=wal or --durability=transaction");
    return *d;
}

constexpr const char* SelectAll = "SELECT k, name, city, amount, qty, flag, day, note FROM t";

// Every column of the current row, read as its type, folded into a checksum.
long long ReadRow(sqlite3_stmt* st)
{
    long long sum = 0;
    for (int c : {0, 1, 2, 6, 7})
        sum += sqlite3_column_bytes(st, c) + static_cast<unsigned char>(*sqlite3_column_text(st, c));
    sum += static_cast<long long>(sqlite3_column_double(st, 3));
    sum += sqlite3_column_int64(st, 4) + sqlite3_column_int(st, 5);
    return sum;
}

void Scan(benchmark::State& state, const Options& o, bool exclusive)
{
    Database db(o.Sqlite(), exclusive);
    long long sum = 0, rows = 0;
    BenchData::TimeOnce(state, [&] {
        sqlite3_stmt* st = db.Prepare(SelectAll);
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += ReadRow(st);
            ++rows;
        }
        sqlite3_finalize(st);
    });
    benchmark::DoNotOptimize(sum);
    if (rows != o.Records)
        state.SkipWithError("wrong row count");
}

void Sum(benchmark::State& state, const Options& o)
{
    Database db(o.Sqlite(), true);
    double sum = 0;
    BenchData::TimeOnce(state, [&] {
        sqlite3_stmt* st = db.Prepare("SELECT SUM(amount) FROM t");
        sqlite3_step(st);
        sum = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
    });
    state.counters[BenchData::ChecksumCounter] = sum;
}

// The database of this size with the index on k, or with indexes on k, name and city; made
// once per size (Workload::Prepare) and copied for every workload that changes it.
std::string IndexedBase(const Options& o, bool threeIndexes)
{
    std::string path = o.Scratch() + (threeIndexes ? "/three" : "/indexed") + std::to_string(o.Records) + ".sqlite";
    BenchData::MakeOnce(path, [&](const std::string& temporary) {
        BenchData::CopyFile(o.Sqlite(), temporary);
        Database db(temporary, true, TDurability::Reads);
        db.Exec("CREATE INDEX tk ON t(k)");
        if (threeIndexes) {
            db.Exec("CREATE INDEX tname ON t(name)");
            db.Exec("CREATE INDEX tcity ON t(city)");
        }
    });
    return path;
}

constexpr const char* SelectByKey = "SELECT k, name, city, amount, qty, flag, day, note FROM t WHERE k = ?";

// Each key of list looked up through st (SelectByKey); found counts the rows found and sum
// folds them in.
void LookUp(sqlite3_stmt* st, const std::vector<std::string>& list, long long& found, long long& sum)
{
    for (const std::string& k : list) {
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) {
            sum += ReadRow(st);
            ++found;
        }
        sqlite3_reset(st);
    }
}

void Find(benchmark::State& state, const Options& o, bool hits, bool exclusive)
{
    BenchData::LookupKeys keys = BenchData::ReadLookups(o);
    const std::vector<std::string>& list = hits ? keys.Hits : keys.Misses;
    Database db(IndexedBase(o, false), exclusive);
    sqlite3_stmt* st = db.Prepare(SelectByKey);
    long long found = 0, sum = 0;
    BenchData::TimeOnce(state, [&] {
        LookUp(st, list, found, sum);
    });
    benchmark::DoNotOptimize(sum);
    if (found != (hits ? static_cast<long long>(list.size()) : 0))
        state.SkipWithError("wrong number found");
    sqlite3_finalize(st);
}

// The database opened, then the first lookups (the statement prepared in the timed part: it
// reads the schema, as the engine's open reads the index's tags).
void FindAfterOpen(benchmark::State& state, const Options& o)
{
    std::vector<std::string> list = BenchData::ReadLookups(o).Hits;
    list.resize(std::min(list.size(), BenchData::LookupsAfterOpen));
    const std::string path = IndexedBase(o, false);
    std::optional<Database> db;
    sqlite3_stmt* st = nullptr;
    long long found = 0, sum = 0;
    BenchData::TimeOnce(state, [&] {
        db.emplace(path, true);
        st = db->Prepare(SelectByKey);
        LookUp(st, list, found, sum);
    });
    benchmark::DoNotOptimize(sum);
    if (found != static_cast<long long>(list.size()))
        state.SkipWithError("wrong number found");
    sqlite3_finalize(st);
}

void IndexBuild(benchmark::State& state, const Options& o)
{
    BenchData::WorkFiles work(o);
    const std::string path = work.Path("build", ".sqlite");
    work.Path("build", ".sqlite-wal");
    BenchData::FlushedCopy(o.Sqlite(), path);
    long long before = BenchData::FileBytes(path);
    Database db(path, true, WriteDurability(o));
    BenchData::TimeOnce(state, [&] {
        db.Exec("CREATE INDEX tk ON t(k)");
        db.Close();
    });
    state.counters[BenchData::IndexBytesCounter] = static_cast<double>(BenchData::FileBytes(path) - before);
}

// A fresh copy of an indexed database for a workload that changes it, on the disk before the
// timing starts.
std::string WorkCopy(BenchData::WorkFiles& work, const std::string& source, const std::string& name)
{
    const std::string path = work.Path(name, ".sqlite");
    work.Path(name, ".sqlite-wal");  // removed with the copy when a run stops half way
    BenchData::FlushedCopy(source, path);
    return path;
}

// After a write workload: the database opened again holds count rows, and key is the key of
// row rowid (found through the index on k).
void CheckWritten(benchmark::State& state, const std::string& path, long count, const std::string& key, long rowid)
{
    Database db(path, true, TDurability::Reads);
    if (db.Number("SELECT count(*) FROM t") != count)
        state.SkipWithError("wrong row count after the workload");
    const std::string sql = "SELECT count(*) FROM t WHERE k = ? AND rowid = " + std::to_string(rowid);
    if (db.Number(sql.c_str(), key) != 1)
        state.SkipWithError("the last key written is not in the table");
}

// 50,000 inserts into an empty table or into the table of this size with its indexes, in the
// durability asked for; timed until the database is closed.
void Append(benchmark::State& state, const Options& o, bool ascending, bool threeIndexes, bool empty)
{
    std::vector<BenchData::AppendRow> rows = BenchData::ReadAppendRows(o);
    BenchData::WorkFiles work(o);
    std::string path;
    if (empty) {
        path = work.Path("append", ".sqlite");
        work.Path("append", ".sqlite-wal");
        Database db(path, true, TDurability::Reads);
        db.Exec("CREATE TABLE t (k TEXT, name TEXT, city TEXT, amount REAL, qty INTEGER, flag INTEGER, day TEXT,"
                " note TEXT)");
        db.Exec("CREATE INDEX tk ON t(k)");
        if (threeIndexes) {
            db.Exec("CREATE INDEX tname ON t(name)");
            db.Exec("CREATE INDEX tcity ON t(city)");
        }
        db.Close();
        BenchData::FlushToDisk(path);
    } else {
        BenchData::SetAppendKeys(o, rows);
        path = WorkCopy(work, IndexedBase(o, threeIndexes), "append");
    }
    const long before = empty ? 0 : o.Records;
    Database db(path, true, WriteDurability(o));
    sqlite3_stmt* st = db.Prepare(SqliteSide::InsertRow);
    BenchData::TimeOnce(state, [&] {
        db.BeginChanges();
        for (const BenchData::AppendRow& r : rows) {
            SqliteSide::BindAppendRow(st, r, ascending ? r.AscendingKey : r.RandomKey);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        db.EndChanges();
        db.Close();
    });
    const BenchData::AppendRow& last = rows.back();
    CheckWritten(state, path, before + static_cast<long>(rows.size()), ascending ? last.AscendingKey : last.RandomKey,
                 before + static_cast<long>(rows.size()));
}

void ReplaceIndexed(benchmark::State& state, const Options& o)
{
    std::vector<BenchData::ReplaceRow> rows = BenchData::ReplaceRows(o);
    BenchData::WorkFiles work(o);
    const std::string path = WorkCopy(work, IndexedBase(o, false), "replace");
    Database db(path, true, WriteDurability(o));
    sqlite3_stmt* st = db.Prepare("UPDATE t SET k = ? WHERE rowid = ?");
    BenchData::TimeOnce(state, [&] {
        // One statement per change, as each of the engine's replaces reaches the file.
        db.BeginChanges();
        for (const BenchData::ReplaceRow& r : rows) {
            sqlite3_bind_text(st, 1, r.Key.data(), static_cast<int>(r.Key.size()), SQLITE_STATIC);
            sqlite3_bind_int64(st, 2, r.Record);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError("update failed");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        db.EndChanges();
        db.Close();
    });
    CheckWritten(state, path, o.Records, rows.back().Key, rows.back().Record);
}

void DeletePack(benchmark::State& state, const Options& o)
{
    std::vector<long> records = BenchData::DeleteRecords(o);
    BenchData::WorkFiles work(o);
    const std::string path = WorkCopy(work, IndexedBase(o, false), "pack");
    Database db(path, true, WriteDurability(o));
    sqlite3_stmt* st = db.Prepare("DELETE FROM t WHERE rowid = ?");
    BenchData::TimeOnce(state, [&] {
        db.BeginChanges();
        for (long r : records) {
            sqlite3_bind_int64(st, 1, r);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError("delete failed");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        db.EndChanges();
        db.Exec("VACUUM");
        db.Close();
    });
    Database check(path, true, TDurability::Reads);
    if (check.Number("SELECT count(*) FROM t") != o.Records - static_cast<long>(records.size()))
        state.SkipWithError("wrong row count after the vacuum");
}

void Prepare(benchmark::State& state, const Options& o)
{
    BenchData::TimeOnce(state, [&] {
        IndexedBase(o, false);
        IndexedBase(o, true);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    return BenchData::Main(argc, argv, [](const Options& o) {
        BenchData::RegisterAll(o, {Scan, Sum, Find, FindAfterOpen, IndexBuild, Append, ReplaceIndexed, DeletePack, Prepare});
    });
}
