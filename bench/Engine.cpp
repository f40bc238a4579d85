// The engine's side of bench/compare: the table workloads through the procedural table API
// (Dbf4) and the index unit (Tzndx), on the rows that bench/make-data writes for every side.
// The write workloads write as the program does (no flush after each change, the table
// exclusive) and are timed until the table is closed, which puts what they wrote on the disk.
#include <algorithm>
#include <stdexcept>

#include "bench/BenchData.h"
#include "bench/EngineSide.h"
#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"

namespace {

static_assert(BenchData::PageBudgetKB * 1024 == Tzndx::DefaultPageBudget * Mdxformat::PageSize,
              "SQLite's page cache is the engine's page budget");

using BenchData::Options;
using EngineSide::CheckEngine;
using EngineSide::MdxOf;

// Opens a table in area 1, exclusive or shared.
void Open(const std::string& path, bool exclusive)
{
    Dbf4::Select(1);
    Dbf4::Use(path + (exclusive ? " EXCLUSIVE" : ""));
    CheckEngine("Use " + path);
}

// The fields of the selected table's current record, each read as it is used (Dbf4's record
// reader: the values of the typed record's slots, nothing else converted).  The table's
// layout is the one bench/make-data writes (checked here), so the fields are read as a
// program that knows its table would, as the floor reader does.
struct TypedFields {
    Dbf4::TRecordReader Reader;
    TypedFields()
    {
        static constexpr char Types[] = "CCCNNLDC";
        for (int f = 1; f <= BenchData::FieldCount; ++f)
            if (Dbf4::FieldType(f) != Types[f - 1] || (f == 4) != (Dbf4::FieldDec(f) > 0))
                throw std::runtime_error("the table is not the one bench/make-data writes");
    }
};

// A text's length and first character, as the typed record's slot gives them.
long long Folded(std::string_view text)
{
    return text.empty() ? 0 : static_cast<long long>(text.size()) + static_cast<uint8_t>(text[0]);
}

// Every field of the current record as the caller receives it, folded into a checksum: texts
// and dates by their length and first character, numbers by their value.
long long ReadRecord(const TypedFields& t)
{
    const Dbf4::TRecordReader& r = t.Reader;
    char date[Tzdbflow::MaxDateTextLength];
    long long sum = Folded(r.Text(1)) + Folded(r.Text(2)) + Folded(r.Text(3));
    sum += static_cast<long long>(r.Number(4)) + r.Integer(5) + (r.Logical(6) ? 1 : 0);
    return sum + Folded(r.DateText(7, date)) + Folded(r.Text(8));
}

// Kept apart (and out of line) so that callgrind can count the scan alone.
[[gnu::noinline]] long long ScanTable(long long& rows)
{
    TypedFields t;
    long long sum = 0;
    rows = 0;
    for (Dbf4::GoTop(); !Dbf4::dEOF(); Dbf4::Skip(1)) {
        sum += ReadRecord(t);
        ++rows;
    }
    return sum;
}

void Scan(benchmark::State& state, const Options& o, bool exclusive)
{
    Open(o.Table(), exclusive);
    long long rows = 0, sum = 0;
    BenchData::TimeOnce(state, [&] { sum = ScanTable(rows); });
    if (rows != o.Records)
        state.SkipWithError("wrong record count");
    state.counters[BenchData::ChecksumCounter] = static_cast<double>(sum);
    Dbf4::CloseWorkArea();
}

void Sum(benchmark::State& state, const Options& o)
{
    Open(o.Table(), true);
    double sum = 0;
    BenchData::TimeOnce(state, [&] { sum = Dbf4::Sum("AMOUNT"); });
    CheckEngine("Sum");
    state.counters[BenchData::ChecksumCounter] = sum;
    Dbf4::CloseWorkArea();
}


// Opens a table with its index file, exclusive unless said otherwise, the tag on K the active
// order (an empty tag name: natural order).
void OpenIndexed(const std::string& path, std::string_view tag, bool exclusive = true)
{
    Open(path, exclusive);
    if (!Tzndx::SetIndexTo(MdxOf(path)) || !Tzndx::SetOrderToTag(tag))
        throw std::runtime_error("cannot open the index of " + path);
}

void IndexBuild(benchmark::State& state, const Options& o)
{
    BenchData::WorkFiles work(o);
    const std::string path = work.Path("build", ".dbf");
    work.Path("build", ".mdx");
    BenchData::FlushedCopy(o.Table(), path);
    Open(path, true);
    bool built = false;
    BenchData::TimeOnce(state, [&] {
        built = Tzndx::MakeIndex(EngineSide::Tags(1), MdxOf(path));
        Dbf4::CloseWorkArea();
    });
    if (!built)
        state.SkipWithError("MakeIndex failed");
    state.counters[BenchData::IndexBytesCounter] = static_cast<double>(BenchData::FileBytes(MdxOf(path)));
}

// The table of this size with its index: the tag on K, or three tags; made once per size
// (Workload::Prepare) and copied for every workload that changes it.
std::string IndexedBase(const Options& o, bool threeTags)
{
    const std::string path = o.Scratch() + (threeTags ? "/three" : "/find") + std::to_string(o.Records) + ".dbf";
    BenchData::MakeOnce(MdxOf(path), [&](const std::string& temporary) {
        BenchData::CopyFile(o.Table(), path);
        Open(path, true);
        const bool made = Tzndx::MakeIndex(EngineSide::Tags(threeTags ? 3 : 1), temporary);
        Dbf4::CloseWorkArea();
        if (!made)
            throw std::runtime_error("MakeIndex failed on " + path);
    });
    return path;
}

// Kept apart (and out of line) so that callgrind can count the lookups alone.
[[gnu::noinline]] long long LookUp(const std::vector<std::string>& keys, long long& found)
{
    TypedFields t;
    long long sum = 0;
    found = 0;
    for (const std::string& k : keys) {
        Tzndx::Find(k);
        if (Tzndx::Found) {
            sum += ReadRecord(t);
            ++found;
        }
    }
    return sum;
}

void Find(benchmark::State& state, const Options& o, bool hits, bool exclusive)
{
    BenchData::LookupKeys keys = BenchData::ReadLookups(o);
    const std::vector<std::string>& list = hits ? keys.Hits : keys.Misses;
    OpenIndexed(IndexedBase(o, false), "K", exclusive);
    long long found = 0;
    BenchData::TimeOnce(state, [&] { benchmark::DoNotOptimize(LookUp(list, found)); });
    if (found != (hits ? static_cast<long long>(list.size()) : 0))
        state.SkipWithError("wrong number found");
    Dbf4::CloseWorkArea();
}

// The table and its index opened (exclusive, the tag on K active), then the first lookups.
void FindAfterOpen(benchmark::State& state, const Options& o)
{
    std::vector<std::string> list = BenchData::ReadLookups(o).Hits;
    list.resize(std::min(list.size(), BenchData::LookupsAfterOpen));
    const std::string path = IndexedBase(o, false);
    long long found = 0;
    BenchData::TimeOnce(state, [&] {
        OpenIndexed(path, "K");
        benchmark::DoNotOptimize(LookUp(list, found));
    });
    if (found != static_cast<long long>(list.size()))
        state.SkipWithError("wrong number found");
    Dbf4::CloseWorkArea();
}

// A fresh copy of an indexed table (its table file and index file) for a workload that
// changes it, on the disk before the timing starts.
std::string WorkCopy(BenchData::WorkFiles& work, const std::string& source, const std::string& name)
{
    const std::string path = work.Path(name, ".dbf");
    BenchData::FlushedCopy(source, path);
    BenchData::FlushedCopy(MdxOf(source), work.Path(name, ".mdx"));
    return path;
}

// After a write workload: the table opened again holds count records, and its tag on K
// holds key for record (among the records of that key, which follow each other).
void CheckWritten(benchmark::State& state, const std::string& path, long count, const std::string& key, long record)
{
    OpenIndexed(path, "K");
    if (Dbf4::RecCount() != count)
        state.SkipWithError("wrong record count after the workload");
    Tzndx::Find(key);
    bool there = false;
    for (bool found = Tzndx::Found; found && !there && !Dbf4::dEOF() && EngineSide::TextOf(1) == key; Dbf4::Skip(1))
        there = Dbf4::RecNo() == record;
    if (!there)
        state.SkipWithError("the last key written is not in the index");
    Dbf4::CloseWorkArea();
}

// 50,000 appends with the tag on K active, into an empty table or into the table of this
// size with its tags; timed until the table and its index are closed (the close puts what was
// written on the disk).
void Append(benchmark::State& state, const Options& o, bool ascending, bool threeTags, bool empty)
{
    std::vector<BenchData::AppendRow> rows = BenchData::ReadAppendRows(o);
    BenchData::WorkFiles work(o);
    std::string path;
    if (empty) {
        path = work.Path("append", ".dbf");
        work.Path("append", ".mdx");
        BenchData::CopyFile(o.EmptyTable(), path);
        Open(path, true);
        if (!Tzndx::IndexOn(EngineSide::Tags(threeTags ? 3 : 1), MdxOf(path)) || !Tzndx::SetOrderToTag("K"))
            throw std::runtime_error("cannot index " + path);
        BenchData::FlushToDisk(path);
        BenchData::FlushToDisk(MdxOf(path));
    } else {
        BenchData::SetAppendKeys(o, rows);
        path = WorkCopy(work, IndexedBase(o, threeTags), "append");
        OpenIndexed(path, "K");
    }
    const long before = Dbf4::RecCount();
    BenchData::TimeOnce(state, [&] {
        for (const BenchData::AppendRow& r : rows) {
            EngineSide::FillRecord(r, ascending ? r.AscendingKey : r.RandomKey);
            Dbf4::Append();
        }
        CheckEngine("Append");
        Dbf4::CloseWorkArea();
    });
    const BenchData::AppendRow& last = rows.back();
    CheckWritten(state, path, before + static_cast<long>(rows.size()), ascending ? last.AscendingKey : last.RandomKey,
                 before + static_cast<long>(rows.size()));
}

// 50,000 changes of the indexed field of random records, the table in natural order (SQLite's
// changes by rowid do not walk an index either); timed until it is closed.
void ReplaceIndexed(benchmark::State& state, const Options& o)
{
    std::vector<BenchData::ReplaceRow> rows = BenchData::ReplaceRows(o);
    BenchData::WorkFiles work(o);
    const std::string path = WorkCopy(work, IndexedBase(o, false), "replace");
    OpenIndexed(path, "");
    BenchData::TimeOnce(state, [&] {
        for (const BenchData::ReplaceRow& r : rows) {
            Dbf4::Go(static_cast<int32_t>(r.Record));
            EngineSide::SetText(1, r.Key);
            Dbf4::Replace();
        }
        CheckEngine("Replace");
        Dbf4::CloseWorkArea();
    });
    CheckWritten(state, path, o.Records, rows.back().Key, rows.back().Record);
}

// A tenth of the records deleted one by one, then the pack, which rebuilds the tag; timed
// until the table is closed.
void DeletePack(benchmark::State& state, const Options& o)
{
    std::vector<long> records = BenchData::DeleteRecords(o);
    BenchData::WorkFiles work(o);
    const std::string path = WorkCopy(work, IndexedBase(o, false), "pack");
    OpenIndexed(path, "");
    Dbf4::Set_Safety_Off();
    bool packed = false;
    BenchData::TimeOnce(state, [&] {
        for (long r : records) {
            Dbf4::Go(static_cast<int32_t>(r));
            Dbf4::DeleteRec();
        }
        packed = Dbf4::Pack();
        CheckEngine("Pack");
        Dbf4::CloseWorkArea();
    });
    if (!packed)
        state.SkipWithError("Pack failed");
    OpenIndexed(path, "K");
    if (Dbf4::RecCount() != static_cast<int32_t>(o.Records - static_cast<long>(records.size())))
        state.SkipWithError("wrong record count after the pack");
    Dbf4::CloseWorkArea();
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
    EngineStartup::StartEngine();
    Tzcommon::SetTzException(true);
    int rc = BenchData::Main(argc, argv, [](const Options& o) {
        BenchData::RegisterAll(o, {Scan, Sum, Find, FindAfterOpen, IndexBuild, Append, ReplaceIndexed, DeletePack, Prepare});
    });
    EngineStartup::ShutDownEngine();
    return rc;
}
