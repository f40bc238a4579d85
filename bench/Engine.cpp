// The engine's side of bench/compare: the table workloads through the procedural table API
// (Dbf4) and the index unit (Tzndx), on the rows that bench/make-data writes for every side.
#include <cstring>
#include <stdexcept>

#include "bench/BenchData.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"

namespace {

using BenchData::Options;

void CheckEngine(const std::string& what)
{
    if (Tzcommon::DBFError != 0)
        throw std::runtime_error(what + " failed: error " + std::to_string(Tzcommon::DBFError) + " " +
                                 Tzcommon::ErrorMessage);
}

// Opens a table in area 1, exclusive or shared.
void Open(const std::string& path, bool exclusive)
{
    Dbf4::Select(1);
    Dbf4::Use(path + (exclusive ? " EXCLUSIVE" : ""));
    CheckEngine("Use " + path);
}

// The typed record's fields, resolved once: where each starts and of which kind it is.
struct TypedFields {
    std::array<const uint8_t*, BenchData::FieldCount + 1> At{};
    std::array<char, BenchData::FieldCount + 1> Type{};
    std::array<uint8_t, BenchData::FieldCount + 1> Decimals{};
    TypedFields()
    {
        for (int f = 1; f <= BenchData::FieldCount; ++f) {
            At[f] = static_cast<const uint8_t*>(Dbf4::FieldAddress(f));
            Type[f] = Dbf4::FieldType(f);
            Decimals[f] = Dbf4::FieldDec(f);
        }
    }
};

// Every field of the current record as the caller receives it, folded into a checksum.
long long ReadRecord(const TypedFields& t)
{
    long long sum = 0;
    for (int f = 1; f <= BenchData::FieldCount; ++f) {
        const uint8_t* p = t.At[f];
        switch (t.Type[f]) {
        case 'C':
        case 'D': sum += p[0] + p[1]; break;  // length byte and text
        case 'N':
            if (t.Decimals[f] > 0) {
                double v;
                std::memcpy(&v, p, sizeof v);
                sum += static_cast<long long>(v);
            } else {
                int32_t v;
                std::memcpy(&v, p, sizeof v);
                sum += v;
            }
            break;
        case 'L': sum += p[0]; break;
        default: break;
        }
    }
    return sum;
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
    for (auto _ : state) {
        long long rows = 0;
        benchmark::DoNotOptimize(ScanTable(rows));
        if (rows != o.Records)
            state.SkipWithError("wrong record count");
    }
    Dbf4::CloseWorkArea();
}

void Sum(benchmark::State& state, const Options& o)
{
    Open(o.Table(), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(Dbf4::Sum("AMOUNT"));
    CheckEngine("Sum");
    Dbf4::CloseWorkArea();
}

const Tzndx::TTagInfo& KeyTag()
{
    static const Tzndx::TTagInfo tag = [] {
        Tzndx::TTagInfo t;
        t.TagName = "K";
        t.KeyExpr = "UPPER(K)";
        return t;
    }();
    return tag;
}

std::string MdxOf(const std::string& dbf) { return dbf.substr(0, dbf.size() - 4) + ".mdx"; }

void IndexBuild(benchmark::State& state, const Options& o)
{
    std::string path = o.Scratch() + "/build.dbf";
    BenchData::CopyFile(o.Table(), path);
    std::filesystem::remove(MdxOf(path));
    Open(path, true);
    for (auto _ : state)
        if (!Tzndx::MakeIndex({KeyTag()}, MdxOf(path)))
            state.SkipWithError("MakeIndex failed");
    Dbf4::CloseWorkArea();
    state.counters[BenchData::IndexBytesCounter] = static_cast<double>(BenchData::FileBytes(MdxOf(path)));
}

// A copy of the table with its index on K, made once per size.
std::string IndexedCopy(const Options& o)
{
    std::string path = o.Scratch() + "/find" + std::to_string(o.Records) + ".dbf";
    if (BenchData::FileBytes(MdxOf(path)) == 0) {
        BenchData::CopyFile(o.Table(), path);
        Open(path, true);
        if (!Tzndx::MakeIndex({KeyTag()}, MdxOf(path)))
            throw std::runtime_error("MakeIndex failed");
        Dbf4::CloseWorkArea();
    }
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

void Find(benchmark::State& state, const Options& o, bool hits)
{
    BenchData::LookupKeys keys = BenchData::ReadLookups(o);
    const std::vector<std::string>& list = hits ? keys.Hits : keys.Misses;
    std::string path = IndexedCopy(o);
    Open(path, true);
    if (!Tzndx::SetIndexTo(MdxOf(path)) || !Tzndx::SetOrderToTag("K"))
        throw std::runtime_error("cannot open the index of " + path);
    for (auto _ : state) {
        long long found = 0;
        benchmark::DoNotOptimize(LookUp(list, found));
        if (found != (hits ? static_cast<long long>(list.size()) : 0))
            state.SkipWithError("wrong number found");
    }
    Dbf4::CloseWorkArea();
}

// A character field of the typed record: length byte, then the text.
void SetText(int field, const std::string& value)
{
    auto* p = static_cast<uint8_t*>(Dbf4::FieldAddress(field));
    p[0] = static_cast<uint8_t>(value.size());
    std::memcpy(p + 1, value.data(), value.size());
}

// Fills the typed record from one row of append.tsv.
void FillRecord(const BenchData::AppendRow& r, bool ascending)
{
    Dbf4::ClearRecord();
    SetText(1, ascending ? r.AscendingKey : r.RandomKey);
    SetText(2, r.Name);
    SetText(3, r.City);
    double amount = r.AmountValue();
    std::memcpy(Dbf4::FieldAddress(4), &amount, sizeof amount);
    auto qty = static_cast<int32_t>(r.QtyValue());
    std::memcpy(Dbf4::FieldAddress(5), &qty, sizeof qty);
    *static_cast<uint8_t*>(Dbf4::FieldAddress(6)) = r.Flag == "T" ? 1 : 0;
    SetText(7, Timedate::DTOC(r.Day).str());
    SetText(8, r.Note);
}

// The two more tags of the appends with three tags.
std::vector<Tzndx::TTagInfo> ThreeTags()
{
    Tzndx::TTagInfo name, city;
    name.TagName = "NAME";
    name.KeyExpr = "NAME";
    city.TagName = "CITY";
    city.KeyExpr = "CITY";
    return {KeyTag(), name, city};
}

void Append(benchmark::State& state, const Options& o, bool ascending, bool threeTags = false)
{
    std::vector<BenchData::AppendRow> rows = BenchData::ReadAppendRows(o);
    std::string path = o.Scratch() + "/append.dbf";
    BenchData::CopyFile(o.EmptyTable(), path);
    std::filesystem::remove(MdxOf(path));
    Open(path, true);
    if (!Tzndx::IndexOn(threeTags ? ThreeTags() : std::vector<Tzndx::TTagInfo>{KeyTag()}, MdxOf(path)))
        throw std::runtime_error("cannot index " + path);
    for (auto _ : state) {
        for (const BenchData::AppendRow& r : rows) {
            FillRecord(r, ascending);
            Dbf4::Append();
        }
    }
    CheckEngine("Append");
    if (Dbf4::RecCount() != static_cast<int32_t>(rows.size()))
        state.SkipWithError("wrong record count after the appends");
    Dbf4::CloseWorkArea();
}

// A fresh copy of the indexed table for a workload that changes it; opened exclusive with
// its index in natural order (SQLite's changes by rowid do not walk an index either).
std::string OpenIndexedScratch(const Options& o, const std::string& name)
{
    std::string source = IndexedCopy(o);
    std::string path = o.Scratch() + "/" + name + ".dbf";
    BenchData::CopyFile(source, path);
    BenchData::CopyFile(MdxOf(source), MdxOf(path));
    Open(path, true);
    if (!Tzndx::SetIndexTo(MdxOf(path)) || !Tzndx::SetOrderToTag(""))
        throw std::runtime_error("cannot open the index of " + path);
    return path;
}

void ReplaceIndexed(benchmark::State& state, const Options& o)
{
    std::vector<BenchData::ReplaceRow> rows = BenchData::ReplaceRows(o);
    OpenIndexedScratch(o, "replace");
    for (auto _ : state) {
        for (const BenchData::ReplaceRow& r : rows) {
            Dbf4::Go(static_cast<int32_t>(r.Record));
            SetText(1, r.Key);
            Dbf4::Replace();
        }
    }
    CheckEngine("Replace");
    // The last change must be found under its new key.
    Tzndx::SetOrderToTag("K");
    Tzndx::Find(rows.back().Key);
    if (!Tzndx::Found || Dbf4::RecNo() != rows.back().Record)
        state.SkipWithError("the last replaced key is not in the index");
    Dbf4::CloseWorkArea();
}

void DeletePack(benchmark::State& state, const Options& o)
{
    std::vector<long> records = BenchData::DeleteRecords(o);
    OpenIndexedScratch(o, "pack");
    Dbf4::Set_Safety_Off();
    for (auto _ : state) {
        for (long r : records) {
            Dbf4::Go(static_cast<int32_t>(r));
            Dbf4::DeleteRec();
        }
        if (!Dbf4::Pack())
            state.SkipWithError("Pack failed");
    }
    CheckEngine("Pack");
    if (Dbf4::RecCount() != static_cast<int32_t>(o.Records - static_cast<long>(records.size())))
        state.SkipWithError("wrong record count after the pack");
    Dbf4::CloseWorkArea();
}

}  // namespace

int main(int argc, char** argv)
{
    EngineStartup::StartEngine();
    Tzcommon::SetTzException(true);
    int rc = BenchData::Main(argc, argv, [](const Options& o) {
        using BenchData::Register;
        namespace W = BenchData::Workload;
        Register(W::ScanExclusive, [o](benchmark::State& s) { Scan(s, o, true); });
        Register(W::ScanShared, [o](benchmark::State& s) { Scan(s, o, false); });
        Register(W::SumColumn, [o](benchmark::State& s) { Sum(s, o); });
        Register(W::FindHits, [o](benchmark::State& s) { Find(s, o, true); });
        Register(W::FindMisses, [o](benchmark::State& s) { Find(s, o, false); });
        Register(W::IndexBuild, [o](benchmark::State& s) { IndexBuild(s, o); });
        Register(W::AppendAscending, [o](benchmark::State& s) { Append(s, o, true); });
        Register(W::AppendRandom, [o](benchmark::State& s) { Append(s, o, false); });
        Register(W::AppendThreeTags, [o](benchmark::State& s) { Append(s, o, false, true); });
        Register(W::ReplaceIndexed, [o](benchmark::State& s) { ReplaceIndexed(s, o); });
        Register(W::DeletePack, [o](benchmark::State& s) { DeletePack(s, o); });
    });
    EngineStartup::ShutDownEngine();
    return rc;
}
