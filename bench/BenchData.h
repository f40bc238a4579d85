// What the table benchmarks share: where the data written by bench/make-data lives, the keys
// to look up, the rows to append, and the workload names that bench/compare puts side by side.
// Header only, so that every benchmark program (ours and the peers') stays one source file.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace BenchData {

// Workloads (the benchmark names; bench/compare matches them across programs).
namespace Workload {
inline constexpr const char* ScanExclusive = "scan_exclusive";
inline constexpr const char* ScanShared = "scan_shared";
inline constexpr const char* SumColumn = "sum";
inline constexpr const char* FindHits = "find_hits";
inline constexpr const char* FindMisses = "find_misses";
// The same lookups in the table opened shared, as the program opens its tables (SQLite in its
// normal locking mode: a read transaction per statement).
inline constexpr const char* FindHitsShared = "find_hits_shared";
inline constexpr const char* FindMissesShared = "find_misses_shared";
// The table and its index opened, then the first LookupsAfterOpen lookups (found).
inline constexpr const char* FindAfterOpen = "find_after_open";
inline constexpr const char* IndexBuild = "index_build";
inline constexpr const char* AppendAscending = "append_ascending";
inline constexpr const char* AppendRandom = "append_random";
inline constexpr const char* AppendThreeTags = "append_three_tags";
// The same appends into an empty table (the ones above go into the table of the run's size).
inline constexpr const char* AppendAscendingEmpty = "append_ascending_empty";
inline constexpr const char* AppendRandomEmpty = "append_random_empty";
inline constexpr const char* AppendThreeTagsEmpty = "append_three_tags_empty";
inline constexpr const char* ReplaceIndexed = "replace_indexed";
inline constexpr const char* DeletePack = "delete_pack";
// Not timed: builds the indexed copies that the timed workloads start from (run once per size).
inline constexpr const char* Prepare = "prepare";
}  // namespace Workload

// The memory for index pages each side may keep, in KB: the engine's page budget (Engine.cpp
// checks it against the engine's own), given to SQLite as its page cache (cache_size), so that
// both sides do the same work in the same memory.
inline constexpr long PageBudgetKB = 16'384;

// The lookups after an open (Workload::FindAfterOpen): about a user's first searches.
inline constexpr std::size_t LookupsAfterOpen = 2'000;

// The counter that carries the size of a built index in bytes.
inline constexpr const char* IndexBytesCounter = "index_bytes";
// The counter that carries a scan's checksum (bench/compare checks it against the floor's).
inline constexpr const char* ChecksumCounter = "checksum";

// The table's fields, in order (bench/make-data writes them).
inline constexpr int FieldCount = 8;
inline constexpr int KeyLength = 10;

// Where the data is and which size to run: --data=DIR --records=N, after Google Benchmark's
// own flags are taken out; SQLite's side also takes --durability=NAME (bench/SqliteSide.h).
struct Options {
    std::string Dir;
    long Records = 0;
    std::string Durability;
    std::string Table() const { return Dir + "/t" + std::to_string(Records) + ".dbf"; }
    std::string Sqlite() const { return Dir + "/t" + std::to_string(Records) + ".sqlite"; }
    std::string Lookups() const { return Dir + "/lookup" + std::to_string(Records) + ".txt"; }
    std::string EmptyTable() const { return Dir + "/empty.dbf"; }
    std::string AppendRows() const { return Dir + "/append.tsv"; }
    // A scratch folder for the copies a workload changes.
    std::string Scratch() const { return Dir + "/scratch"; }
};

inline Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0)
            o.Dir = a.substr(7);
        else if (a.rfind("--records=", 0) == 0)
            o.Records = std::stol(a.substr(10));
        else if (a.rfind("--durability=", 0) == 0)
            o.Durability = a.substr(13);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            std::exit(2);
        }
    }
    if (o.Dir.empty() || o.Records <= 0) {
        std::fprintf(stderr, "usage: %s [benchmark flags] --data=DIR --records=N (bench/make-data writes DIR)\n",
                     argv[0]);
        std::exit(2);
    }
    std::filesystem::create_directories(o.Scratch());
    return o;
}

// The keys to look up: the first half is in the table, the second half is not.
struct LookupKeys {
    std::vector<std::string> Hits, Misses;
};

inline LookupKeys ReadLookups(const Options& o)
{
    std::ifstream in(o.Lookups());
    if (!in)
        throw std::runtime_error("cannot read " + o.Lookups() + " (run bench/make-data)");
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    LookupKeys k;
    std::size_t half = all.size() / 2;
    k.Hits.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(half));
    k.Misses.assign(all.begin() + static_cast<std::ptrdiff_t>(half), all.end());
    return k;
}

// One row to append, with both keys: random order and ascending order.
struct AppendRow {
    std::string RandomKey, AscendingKey, Name, City, Amount, Qty, Flag, Day, Note;
    double AmountValue() const { return std::strtod(Amount.c_str(), nullptr); }
    long QtyValue() const { return std::strtol(Qty.c_str(), nullptr, 10); }
};

inline std::vector<AppendRow> ReadAppendRows(const Options& o)
{
    std::ifstream in(o.AppendRows());
    if (!in)
        throw std::runtime_error("cannot read " + o.AppendRows() + " (run bench/make-data)");
    std::vector<AppendRow> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string part; std::getline(s, part, '\t');)
            f.push_back(part);
        if (f.size() != 9)
            throw std::runtime_error("bad line in " + o.AppendRows());
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
    }
    return rows;
}

// The changes of the write workloads, drawn from a fixed seed by a generator of our own (the
// standard distributions may differ between libraries), so every side makes the same ones.
class Draw {
public:
    explicit Draw(uint64_t seed) : state_(seed) {}
    uint64_t Next()  // splitmix64
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    long Below(long n) { return static_cast<long>(Next() % static_cast<uint64_t>(n)); }

private:
    uint64_t state_;
};

inline constexpr int ReplaceCount = 50'000;

inline std::string KeyOf(long n)
{
    char key[32];  // "K" and nine digits for every n below 1,000,000,000
    std::snprintf(key, sizeof key, "K%0*ld", KeyLength - 1, n);
    return key;
}

// The keys of the appends into a table of o.Records records (whose keys are the even numbers
// below twice that): ascending, all above the table's; or random, odd, spread over its keys.
inline void SetAppendKeys(const Options& o, std::vector<AppendRow>& rows)
{
    Draw d(0xa99e0d00ULL + static_cast<uint64_t>(o.Records));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].AscendingKey = KeyOf(2 * o.Records + static_cast<long>(i));
        rows[i].RandomKey = KeyOf(2 * d.Below(o.Records) + 1);
    }
}
inline constexpr int DeletePercent = 10;

// One indexed replace: record (1-based; SQLite's rowid) and its new key, odd as the keys that
// bench/make-data leaves out of the table, so every replace moves an index entry.
struct ReplaceRow {
    long Record;
    std::string Key;
};

inline std::vector<ReplaceRow> ReplaceRows(const Options& o)
{
    Draw d(0x5eed0040ULL + static_cast<uint64_t>(o.Records));
    std::vector<ReplaceRow> rows;
    rows.reserve(ReplaceCount);
    for (int i = 0; i < ReplaceCount; ++i) {
        long record = 1 + d.Below(o.Records);
        rows.push_back({record, KeyOf(2 * d.Below(o.Records) + 1)});
    }
    return rows;
}

// The records to delete before the pack: a tenth of them, distinct, in random order.
inline std::vector<long> DeleteRecords(const Options& o)
{
    Draw d(0xde1e7e00ULL + static_cast<uint64_t>(o.Records));
    std::vector<long> all(static_cast<std::size_t>(o.Records));
    for (long i = 0; i < o.Records; ++i)
        all[static_cast<std::size_t>(i)] = i + 1;
    for (long i = o.Records - 1; i > 0; --i)  // Fisher-Yates
        std::swap(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(d.Below(i + 1))]);
    all.resize(static_cast<std::size_t>(o.Records * DeletePercent / 100));
    return all;
}

inline void CopyFile(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Puts a file that a write workload starts from on the disk before the timed part: a file left
// in the page cache would be written back during the run, by the system or by a side's own
// flush (the engine's at its close), and timed as that side's work.  The file system's other
// dirty pages (the copies and runs before, of either side) go too, so each side starts from
// the same clean cache.
inline void FlushToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    const bool synced = ::fsync(fd) == 0 && ::syncfs(fd) == 0;
    ::close(fd);
    if (!synced)
        throw std::runtime_error("cannot flush " + path);
}

// A copy of a file for one run of a write workload, on the disk (FlushToDisk).
inline void FlushedCopy(const std::string& from, const std::string& to)
{
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    CopyFile(from, to);
    FlushToDisk(to);
}

// A work file of this process in the scratch folder ("append" and ".dbf": scratch/append-PID.dbf),
// so that runs that overlap never write the same file; removed with the WorkFiles that made it.
class WorkFiles {
public:
    explicit WorkFiles(const Options& o) : dir_(o.Scratch()) {}
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;
    ~WorkFiles()
    {
        std::error_code ec;
        for (const std::string& p : made_)
            std::filesystem::remove(p, ec);
    }
    std::string Path(const std::string& name, const std::string& extension)
    {
        made_.push_back(dir_ + "/" + name + "-" + std::to_string(::getpid()) + extension);
        return made_.back();
    }

private:
    std::string dir_;
    std::vector<std::string> made_;
};

inline long long FileBytes(const std::string& path)
{
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<long long>(n);
}

// Makes a file once: what make(temporary) writes becomes path when it succeeds, so a run that
// was stopped half way leaves no half-made file to be taken for a made one.
inline void MakeOnce(const std::string& path, const std::function<void(const std::string&)>& make)
{
    if (FileBytes(path) > 0)
        return;
    const std::string temporary = path + ".making";
    make(temporary);
    std::filesystem::rename(temporary, path);
}

// The timed work of a workload; out of line so that callgrind can count it alone
// (bench/compare: --toggle-collect=*TimedRegion*).
[[gnu::noinline]] inline void TimedRegion(const std::function<void()>& work) { work(); }

// Runs work once as the workload's single iteration and times it alone (wall clock): what
// comes before (copies, opening) and after (checks) is not timed.
// With FG_BENCH_MEMORY set: the process's memory as the timed work ends, before its close
// lets anything go, on stderr (the largest resident set so far, and the resident set now as
// the process's own memory and as pages of mapped files, which the system drops without a
// write when memory is short).
inline void NoteMemory(const char* what)
{
    if (!std::getenv("FG_BENCH_MEMORY"))
        return;
    std::ifstream status("/proc/self/status");
    std::string line, out;
    while (std::getline(status, line))
        for (const char* key : {"VmHWM:", "RssAnon:", "RssFile:"})
            if (line.rfind(key, 0) == 0)
                out += " " + line;
    std::fprintf(stderr, "memory %s:%s\n", what, out.c_str());
}

inline void TimeOnce(benchmark::State& state, const std::function<void()>& work)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TimedRegion(work);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        NoteMemory("timed work");
    }
}

// Registers one workload: one pass per process (bench/compare runs each repetition as a
// process of its own, the sides in turn), timed by TimeOnce.
inline void Register(const char* name, std::function<void(benchmark::State&)> body)
{
    benchmark::RegisterBenchmark(name, [body](benchmark::State& s) { body(s); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The workloads of a side that has keyed tables (ours and SQLite), each registered under its
// name by RegisterAll.
struct Workloads {
    void (*Scan)(benchmark::State&, const Options&, bool exclusive);
    void (*Sum)(benchmark::State&, const Options&);
    void (*Find)(benchmark::State&, const Options&, bool hits, bool exclusive);
    void (*FindAfterOpen)(benchmark::State&, const Options&);
    void (*IndexBuild)(benchmark::State&, const Options&);
    void (*Append)(benchmark::State&, const Options&, bool ascending, bool threeTags, bool empty);
    void (*ReplaceIndexed)(benchmark::State&, const Options&);
    void (*DeletePack)(benchmark::State&, const Options&);
    void (*Prepare)(benchmark::State&, const Options&);
};

inline void RegisterAll(const Options& o, const Workloads& w)
{
    namespace W = Workload;
    const auto append = [&](const char* name, bool ascending, bool threeTags, bool empty) {
        Register(name, [o, w, ascending, threeTags, empty](benchmark::State& s) {
            w.Append(s, o, ascending, threeTags, empty);
        });
    };
    Register(W::ScanExclusive, [o, w](benchmark::State& s) { w.Scan(s, o, true); });
    Register(W::ScanShared, [o, w](benchmark::State& s) { w.Scan(s, o, false); });
    Register(W::SumColumn, [o, w](benchmark::State& s) { w.Sum(s, o); });
    Register(W::FindHits, [o, w](benchmark::State& s) { w.Find(s, o, true, true); });
    Register(W::FindMisses, [o, w](benchmark::State& s) { w.Find(s, o, false, true); });
    Register(W::FindHitsShared, [o, w](benchmark::State& s) { w.Find(s, o, true, false); });
    Register(W::FindMissesShared, [o, w](benchmark::State& s) { w.Find(s, o, false, false); });
    Register(W::FindAfterOpen, [o, w](benchmark::State& s) { w.FindAfterOpen(s, o); });
    Register(W::IndexBuild, [o, w](benchmark::State& s) { w.IndexBuild(s, o); });
    append(W::AppendAscending, true, false, false);
    append(W::AppendRandom, false, false, false);
    append(W::AppendThreeTags, false, true, false);
    append(W::AppendAscendingEmpty, true, false, true);
    append(W::AppendRandomEmpty, false, false, true);
    append(W::AppendThreeTagsEmpty, false, true, true);
    Register(W::ReplaceIndexed, [o, w](benchmark::State& s) { w.ReplaceIndexed(s, o); });
    Register(W::DeletePack, [o, w](benchmark::State& s) { w.DeletePack(s, o); });
    Register(W::Prepare, [o, w](benchmark::State& s) { w.Prepare(s, o); });
}

// Runs the registered workloads: Google Benchmark's flags first, then ours.
inline int Main(int argc, char** argv, const std::function<void(const Options&)>& registerAll)
{
    benchmark::Initialize(&argc, argv);
    Options o = ParseOptions(argc, argv);
    registerAll(o);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace BenchData
