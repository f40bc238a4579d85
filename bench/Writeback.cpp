// The index write-back at scale: 50,000 appends into an indexed table that already holds N
// records (one tag or three), the engine's side beside SQLite's, each timed from the open to
// the close, so that what an append leaves in memory is paid for inside the time.
//
//   bench_Writeback prepare DIR N             indexed copies of DIR/tN.dbf and DIR/tN.sqlite
//                                             (bench/make-data writes those), made once
//   bench_Writeback run DIR N TAGS SIDE [PAGES]
//                                             a fresh copy of the prepared files, flushed to
//                                             the disk (not timed), then the appends; prints
//                                             "ms <milliseconds>";
//                                             PAGES: the engine's kept-page budget
//
// TAGS is 1 (UPPER(K)) or 3 (and NAME, CITY); SIDE is ours or sqlite.  bench/writeback runs
// the sides in turn, one process per repetition, and prints min, median and max.  The appends
// are out of line (TimedAppends, TimedInserts) so that callgrind can count them alone.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"

namespace {

namespace fs = std::filesystem;
using BenchData::AppendRow;

struct Setup {
    std::string Dir;
    long Records = 0;
    int Tags = 1;
    std::string Prepared(const char* ext) const
    {
        return Dir + "/wb/t" + std::to_string(Records) + "-" + std::to_string(Tags) + "." + ext;
    }
    std::string Run(const char* ext) const { return Dir + "/wb/run." + std::string(ext); }
    BenchData::Options Data() const { return {Dir, Records}; }
};

void CheckEngine(const std::string& what)
{
    if (Tzcommon::DBFError != 0)
        throw std::runtime_error(what + ": error " + std::to_string(Tzcommon::DBFError) + " " + Tzcommon::ErrorMessage);
}

// A copy of a prepared file for one run, on the disk before the timed part starts: a copy
// left in the page cache is written back by the system during whichever run comes next (of
// either side), and by the engine's own flush at its close.  The file system's other dirty
// pages (the run before, of either side) go too, so each side starts from the same clean cache.
void FreshCopy(const std::string& from, const std::string& to)
{
    std::error_code ignored;
    fs::remove(to, ignored);
    BenchData::CopyFile(from, to);
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + to);
    const bool synced = ::fsync(fd) == 0 && ::syncfs(fd) == 0;
    ::close(fd);
    if (!synced)
        throw std::runtime_error("cannot flush " + to);
}

// ---- the engine

std::vector<Tzndx::TTagInfo> EngineTags(int count)
{
    std::vector<Tzndx::TTagInfo> tags(static_cast<std::size_t>(count));
    const char* names[] = {"K", "NAME", "CITY"};
    const char* keys[] = {"UPPER(K)", "NAME", "CITY"};
    for (int i = 0; i < count; ++i) {
        tags[static_cast<std::size_t>(i)].TagName = names[i];
        tags[static_cast<std::size_t>(i)].KeyExpr = keys[i];
    }
    return tags;
}

void SetText(int field, const std::string& value)
{
    auto* p = static_cast<uint8_t*>(Dbf4::FieldAddress(field));
    p[0] = static_cast<uint8_t>(value.size());
    std::memcpy(p + 1, value.data(), value.size());
}

[[gnu::noinline]] void TimedAppends(const std::vector<AppendRow>& rows)
{
    for (const AppendRow& r : rows) {
        Dbf4::ClearRecord();
        SetText(1, r.RandomKey);
        SetText(2, r.Name);
        SetText(3, r.City);
        double amount = r.AmountValue();
        std::memcpy(Dbf4::FieldAddress(4), &amount, sizeof amount);
        auto qty = static_cast<int32_t>(r.QtyValue());
        std::memcpy(Dbf4::FieldAddress(5), &qty, sizeof qty);
        *static_cast<uint8_t*>(Dbf4::FieldAddress(6)) = r.Flag == "T" ? 1 : 0;
        SetText(7, Timedate::DTOC(r.Day).str());
        SetText(8, r.Note);
        Dbf4::Append();
    }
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
    if (!Tzndx::MakeIndex(EngineTags(s.Tags), mdx))
        CheckEngine("MakeIndex " + mdx);
    Dbf4::CloseWorkArea();
}

double RunOurs(const Setup& s, const std::vector<AppendRow>& rows)
{
    const std::string dbf = s.Run("dbf"), mdx = s.Run("mdx");
    FreshCopy(s.Prepared("dbf"), dbf);
    FreshCopy(s.Prepared("mdx"), mdx);
    const auto start = std::chrono::steady_clock::now();
    Dbf4::Select(1);
    Dbf4::Use(dbf + " EXCLUSIVE");
    CheckEngine("Use " + dbf);
    if (!Tzndx::SetIndexTo(mdx))
        CheckEngine("SetIndexTo " + mdx);
    TimedAppends(rows);
    CheckEngine("Append");
    const int32_t count = Dbf4::RecCount();
    Dbf4::CloseWorkArea();
    CheckEngine("close");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (count != s.Records + static_cast<long>(rows.size()))
        throw std::runtime_error("wrong record count after the appends");
    return ms;
}

// ---- SQLite: journal and synchronous off, exclusive locking, one statement per append

class Database {
public:
    explicit Database(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        Exec("PRAGMA journal_mode=OFF");
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA locking_mode=EXCLUSIVE");
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { sqlite3_close(db_); }
    void Exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

void PrepareSqlite(const Setup& s)
{
    const std::string path = s.Prepared("sqlite");
    if (BenchData::FileBytes(path) > 0)
        return;
    const std::string scratch = path + ".part";
    BenchData::CopyFile(s.Data().Sqlite(), scratch);
    {
        Database db(scratch);
        const char* columns[] = {"k", "name", "city"};
        for (int i = 0; i < s.Tags; ++i)
            db.Exec(std::string("CREATE INDEX t") + columns[i] + " ON t(" + columns[i] + ")");
    }
    fs::rename(scratch, path);
}

[[gnu::noinline]] void TimedInserts(sqlite3* db, const std::vector<AppendRow>& rows)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    for (const AppendRow& r : rows) {
        sqlite3_bind_text(st, 1, r.RandomKey.data(), static_cast<int>(r.RandomKey.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.City.data(), static_cast<int>(r.City.size()), SQLITE_STATIC);
        sqlite3_bind_double(st, 4, r.AmountValue());
        sqlite3_bind_int64(st, 5, r.QtyValue());
        sqlite3_bind_int(st, 6, r.Flag == "T");
        sqlite3_bind_text(st, 7, r.Day.data(), static_cast<int>(r.Day.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 8, r.Note.data(), static_cast<int>(r.Note.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

double RunSqlite(const Setup& s, const std::vector<AppendRow>& rows)
{
    const std::string path = s.Run("sqlite");
    FreshCopy(s.Prepared("sqlite"), path);
    const auto start = std::chrono::steady_clock::now();
    {
        Database db(path);
        TimedInserts(db.Handle(), rows);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_Writeback prepare DIR N | run DIR N TAGS ours|sqlite [PAGES]\n");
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
        } else if (command == "run" && (argc == 6 || argc == 7)) {
            if (argc == 7)
                Tzndx::SetKeptPageBudget(std::stoul(argv[6]));
            s.Tags = std::stoi(argv[4]);
            const std::string side = argv[5];
            if ((s.Tags != 1 && s.Tags != 3) || (side != "ours" && side != "sqlite"))
                return Usage();
            const std::vector<AppendRow> rows = BenchData::ReadAppendRows(s.Data());
            const double ms = side == "ours" ? RunOurs(s, rows) : RunSqlite(s, rows);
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
