// SQLite's side of the table benchmarks (bench_PeerSqlite for bench/compare, bench_Writeback
// for bench/writeback): a database opened with the journal and synchronous settings of a
// durability, and the rows of the appends bound to an insert.  Header only, as BenchData.h.
//
// The engine's side writes as the program has it write (no flush after each change; what it
// wrote is on the disk once it has closed the table, and an index that a crash left half
// written is marked for a rebuild).  A write workload times SQLite in either of the two
// settings that give the same: every change on the disk when the run ends, and a database whole
// after a crash at any point.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/BenchData.h"

namespace SqliteSide {

enum class TDurability {
    // Reads: nothing is written (journal_mode=OFF, synchronous=OFF).
    Reads,
    // journal_mode=WAL, synchronous=NORMAL: each change its own transaction, appended to the
    // log unsynced; a checkpoint (every 1,000 pages of log, SQLite's default, and at the
    // close) syncs the log, copies it in and syncs the database.
    WalNormal,
    // journal_mode=DELETE, synchronous=FULL: all the changes in one transaction, synced at its
    // commit.
    TransactionFull,
};

// The values of --durability (bench/compare and bench/writeback name the settings in their
// tables' headings).
struct TDurabilityName {
    TDurability Durability;
    const char* Flag;
};
inline constexpr TDurabilityName kDurabilities[] = {
    {TDurability::Reads, "reads"},
    {TDurability::WalNormal, "wal"},
    {TDurability::TransactionFull, "transaction"},
};

// The durability of a --durability value ("" for reads); none for a value it does not know.
inline std::optional<TDurability> ParseDurability(std::string_view flag)
{
    if (flag.empty())
        return TDurability::Reads;
    for (const TDurabilityName& d : kDurabilities)
        if (flag == d.Flag)
            return d.Durability;
    return std::nullopt;
}

class Database {
public:
    // Opens path (made when missing), exclusive or with normal locking, in durability.
    Database(const std::string& path, bool exclusive, TDurability durability = TDurability::Reads)
        : durability_(durability)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        // Exclusive locking stands beside the engine's exclusive open, normal beside its shared.
        Exec(exclusive ? "PRAGMA locking_mode=EXCLUSIVE" : "PRAGMA locking_mode=NORMAL");
        // The engine's page budget as SQLite's page cache (a negative size is in KB).
        Exec("PRAGMA cache_size=-" + std::to_string(BenchData::PageBudgetKB));
        switch (durability) {
        case TDurability::Reads:
            Exec("PRAGMA journal_mode=OFF");
            Exec("PRAGMA synchronous=OFF");
            break;
        case TDurability::WalNormal:
            Exec("PRAGMA journal_mode=WAL");
            Exec("PRAGMA synchronous=NORMAL");
            break;
        case TDurability::TransactionFull:
            Exec("PRAGMA journal_mode=DELETE");
            Exec("PRAGMA synchronous=FULL");
            break;
        }
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database()
    {
        if (db_)
            sqlite3_close(db_);
    }

    // Before and after a workload's changes: one transaction round them all where the
    // durability has it, nothing otherwise (each statement is its own transaction).
    void BeginChanges()
    {
        if (durability_ == TDurability::TransactionFull)
            Exec("BEGIN");
    }
    void EndChanges()
    {
        if (durability_ == TDurability::TransactionFull)
            Exec("COMMIT");
    }

    // Closes the database (every statement must be finalized): a write workload times it, as
    // the close is where WAL's checkpoint puts the changes into the database.
    void Close()
    {
        if (db_ && sqlite3_close(db_) != SQLITE_OK)
            throw std::runtime_error(std::string("close: ") + sqlite3_errmsg(db_));
        db_ = nullptr;
    }

    void Exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
        return st;
    }
    // The first column of the first row of a query with one text parameter (0 without a row).
    long long Number(const char* sql, const std::string& text = {})
    {
        sqlite3_stmt* st = Prepare(sql);
        if (!text.empty())
            sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        return v;
    }
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    TDurability durability_;
};

inline constexpr const char* InsertRow = "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Binds one row to append, with key, to an InsertRow statement.
inline void BindAppendRow(sqlite3_stmt* st, const BenchData::AppendRow& r, const std::string& key)
{
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, r.City.data(), static_cast<int>(r.City.size()), SQLITE_STATIC);
    sqlite3_bind_double(st, 4, r.AmountValue());
    sqlite3_bind_int64(st, 5, r.QtyValue());
    sqlite3_bind_int(st, 6, r.Flag == "T");
    sqlite3_bind_text(st, 7, r.Day.data(), static_cast<int>(r.Day.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 8, r.Note.data(), static_cast<int>(r.Note.size()), SQLITE_STATIC);
}

}  // namespace SqliteSide
