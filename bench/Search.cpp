// The species search over the sample table as the search page runs it: every record read and
// scored, without keywords (fields only) and with keywords (two text files per species); each
// beside its floor: a scan of the table with every field read, and reading the files the
// keyword search reads (what `cat` of them does).  bench/guide prints the ratios.
//
//   bench_Search [benchmark flags]     run from the checkout's root (it reads data/)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup/MainTables.h"
#include "app/media/MediaFiles.h"
#include "app/search/SpeciesSearch.h"
#include "engine/dataset/Ucommon.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/EngineStartup.h"

namespace {

namespace fs = std::filesystem;

// The sample data with the species table copied where its index may be built.
struct SampleTable {
    SampleTable()
    {
        EngineStartup::StartEngine();
        Ucommon::Initialization();
        Ucommon::SilentMode(Ucommon::smOn);
        fs::create_directories(copy / "credits");
        fs::copy_file("data/database/fishdata.dbf", copy / "fishdata.dbf", fs::copy_options::overwrite_existing);
        fs::copy("data/database/credits", copy / "credits",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        paths[MediaFiles::dpText] = (fs::current_path() / "data/text/").string();
        paths[MediaFiles::dpDatabase] = copy.string() + "/";
        tables.SetDbfFileName(MainTables::mtFish, (copy / "fishdata.dbf").string());
        tables.Open(MainTables::mtFish);
    }
    fs::path copy = fs::temp_directory_path() / "pelorin-bench-search";
    MediaFiles::TDataPaths paths;  // only the texts and the credits are read
    MainTables::TDbfMainTables tables;
};

SampleTable& Sample()
{
    static SampleTable sample;
    return sample;
}

void Run(benchmark::State& state, SpeciesSearch::TSearchCriteria criteria)
{
    SampleTable& sample = Sample();
    criteria.Keywords = SpeciesSearch::SplitKeywords(criteria.KeywordText);
    SpeciesSearch::TMediaFileTexts texts(sample.paths);
    const SpeciesSearch::TSpeciesSearch search(criteria, texts);
    int family = 0;
    for (auto _ : state) {
        const SpeciesSearch::TSearchResults results = SpeciesSearch::RunSpeciesSearch(
            sample.tables.Table(MainTables::mtFish), search, [&family](int f) { family = f; });
        benchmark::DoNotOptimize(results);
    }
    benchmark::DoNotOptimize(family);
}

void BM_SearchFields(benchmark::State& state)
{
    SpeciesSearch::TSearchCriteria c;
    c.BodyShape = 2;
    c.SciClass = "Actinopterygii";
    c.Size = "30";
    c.SizeUnit = SpeciesSearch::TSizeUnit::Centimetres;
    c.Colours[SpeciesSearch::cpBody] = {false, false, true, false, false, false, true, false, false, false, false};
    c.Traits[3] = true;
    Run(state, c);
}
BENCHMARK(BM_SearchFields)->Unit(benchmark::kMillisecond);

void BM_SearchKeywords(benchmark::State& state)
{
    SpeciesSearch::TSearchCriteria c;
    c.KeywordText = "reef \"sea basses\"";
    Run(state, c);
}
BENCHMARK(BM_SearchKeywords)->Unit(benchmark::kMillisecond);

// The floor of the search without keywords: every record of the table with every field read
// as text, through the same dataset.
void BM_SearchFields_TableScan(benchmark::State& state)
{
    DB::TDataSet& table = Sample().tables.Table(MainTables::mtFish);
    std::size_t bytes = 0;
    for (auto _ : state) {
        table.First();
        while (!table.Eof()) {
            for (int f = 0; f < table.FieldCount(); ++f)
                bytes += table.Fields()[f]->AsString().size();
            table.Next();
        }
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SearchFields_TableScan)->Unit(benchmark::kMillisecond);

// Reads the files whole; their size.  A function of its own, so that callgrind can count one
// pass (--toggle-collect='*::ReadFiles(*' beside '*RunSpeciesSearch*').
[[gnu::noinline]] std::size_t ReadFiles(const std::vector<std::string>& files)
{
    std::size_t bytes = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        bytes += text.size();
    }
    return bytes;
}

// The floor of the keyword search: every species' description and credits file read whole.
void BM_SearchKeywords_ReadFiles(benchmark::State& state)
{
    SampleTable& sample = Sample();
    DB::TDataSet& table = sample.tables.Table(MainTables::mtFish);
    std::vector<std::string> files;
    for (table.First(); !table.Eof(); table.Next()) {
        const std::string code = table.FieldByName("ID")->AsString();
        files.push_back(MediaFiles::ZELPmedia(sample.paths, code, "rtf", 1));
        files.push_back(MediaFiles::ZELPmedia(sample.paths, code, "crd", 1));
    }
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += ReadFiles(files);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SearchKeywords_ReadFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
