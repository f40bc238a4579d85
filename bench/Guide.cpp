// What a user of the field guide waits for inside the running program, each beside the floor
// that bounds it, on the sample data, offscreen:
//   - choosing a species in the browser (name to code, FindExact, photo path, JPEG decode into
//     the thumbnails, labels), beside decoding the same JPEG alone with libjpeg;
//   - opening a species' detail window (shown and painted once), beside what it must do at open:
//     reading and decoding its photo and reading and parsing its species description; the
//     window closed before is shown again (BM_DetailWindow), or every open builds one
//     (BM_DetailWindow_Built);
//   - changing the sightings page's view (all species, sighted, not sighted) on a log of 827
//     species and 5,000 sightings, beside reading both tables with every field;
//   - the sightings page's reset ("Clear all data...") of that log, beside writing the same rows
//     into the checklist through the engine's work areas.
// bench/guide prints the ratios.
//
//   bench_Guide [benchmark flags]     run from the checkout's root (it reads data/)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextDocument>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "app/detail/Frm_detail.h"
#include "bench/EngineSide.h"
#include "engine/storage/Dbf4.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "engine/dataset/Utzfds.h"
#include "app/lookup/FishNames.h"
#include "bench/GuideWindow.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/ImageCodecs.h"
#include "framework/visual/text/RtfReader.h"

namespace {

namespace fs = std::filesystem;

// Species of the sample with photos, chosen in turn so that each choice fills a small
// thumbnail as well as the large one.
const std::vector<std::string> kCodes = {"001-01", "020-01", "042-01", "030-05"};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Media(const std::string& code, const char* kind, int index)
{
    return MediaFiles::ZELPmedia(BenchGuide::MainWindow().DataPaths, code, kind, index);
}

// The node of the common-name tree that names the species code.
ComCtrls::TTreeNode* NodeOf(const std::string& code)
{
    Frm_main::TFMain& form = BenchGuide::MainWindow();
    for (ComCtrls::TTreeNode* n = form.Browser.TreeBrowserByAlpha->Items()->GetFirstNode(); n; n = n->GetNext())
        if (FishNames::SpeciesCode(n->Text()) == code)
            return n;
    return nullptr;
}

void BM_SpeciesChoice(benchmark::State& state)
{
    Frm_main::TFMain& form = BenchGuide::MainWindow();
    auto* tree = form.Browser.TreeBrowserByAlpha;
    std::vector<ComCtrls::TTreeNode*> nodes;
    for (const std::string& code : kCodes)
        nodes.push_back(NodeOf(code));
    // The handler is called by hand, so the tree's own change event stays out of the count.
    const auto change = tree->OnChange;
    tree->OnChange = nullptr;
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree->SetSelected(nodes[i++ % nodes.size()]);
        state.ResumeTiming();
        form.Browser.TreeBrowserChange(tree, tree->Selected());
    }
    tree->OnChange = change;
}
BENCHMARK(BM_SpeciesChoice)->Unit(benchmark::kMillisecond);

// libjpeg alone: the file read and decoded to RGB rows, nothing kept.
void BM_SpeciesChoice_JpegDecode(benchmark::State& state)
{
    std::vector<std::string> files;
    for (const std::string& code : kCodes)
        files.push_back(Media(code, "jpg", 1));
    std::size_t i = 0, sum = 0;
    for (auto _ : state) {
        const std::string bytes = ReadFile(files[i++ % files.size()]);
        jpeg_decompress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        std::vector<unsigned char> row(static_cast<std::size_t>(info.output_width) * info.output_components);
        while (info.output_scanline < info.output_height) {
            unsigned char* rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
            sum += row[0];
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SpeciesChoice_JpegDecode)->Unit(benchmark::kMillisecond);

// Opens the species' windows in turn, each closed before the next opens; with build, the
// closed window is deleted too, so that every open builds a window.
void DetailWindows(benchmark::State& state, bool build)
{
    Frm_main::TFMain& form = BenchGuide::MainWindow();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& code = kCodes[i++ % kCodes.size()];
        Frm_main::OpenSpeciesDetail(&form, code);
        QCoreApplication::processEvents();  // its first paint
        state.PauseTiming();
        for (int f = Forms::Screen().FormCount() - 1; f >= 0; --f)
            if (auto* detail = dynamic_cast<Frm_detail::TFDetail*>(Forms::Screen().Forms(f)))
                detail->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (build)
            delete Frm_detail::TFDetail::TakeKeptWindow();
        state.ResumeTiming();
    }
}

void BM_DetailWindow(benchmark::State& state) { DetailWindows(state, false); }
BENCHMARK(BM_DetailWindow)->Unit(benchmark::kMillisecond);

void BM_DetailWindow_Built(benchmark::State& state) { DetailWindows(state, true); }
BENCHMARK(BM_DetailWindow_Built)->Unit(benchmark::kMillisecond);

// What the window must do at open for the same species, nothing shown: its photo read and
// decoded, its species description read and parsed (the sketch and the family description
// wait for their tabs).
void BM_DetailWindow_DecodesAndParses(benchmark::State& state)
{
    struct Files {
        std::string photo, species;
    };
    std::vector<Files> files;
    for (const std::string& code : kCodes)
        files.push_back({Media(code, "jpg", 1), Media(code, "rtf", 1)});
    std::size_t i = 0;
    for (auto _ : state) {
        const Files& f = files[i++ % files.size()];
        const std::string photo = ReadFile(f.photo);
        QImage a = ImageCodecs::DecodeJpeg(reinterpret_cast<const uint8_t*>(photo.data()), photo.size());
        QTextDocument species;
        benchmark::DoNotOptimize(RtfReader::Read(ReadFile(f.species), species));
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_DetailWindow_DecodesAndParses)->Unit(benchmark::kMillisecond);

void BM_SightingsFilter(benchmark::State& state)
{
    Frm_main::TFMain& form = BenchGuide::MainWindow();
    ListControls::TRadioButton* views[] = {form.Sightings().RadioSightingSeen, form.Sightings().RadioSightingUnseen, form.Sightings().RadioSightingAll};
    std::size_t i = 0;
    for (auto _ : state) {
        ListControls::TRadioButton* view = views[i++ % 3];
        state.PauseTiming();
        view->SetChecked(true);  // as a click does, before its handler runs
        state.ResumeTiming();
        form.Sightings().SetSightingFilter(view);
        QCoreApplication::processEvents();  // the grids repaint
    }
}
BENCHMARK(BM_SightingsFilter)->Unit(benchmark::kMillisecond);

// Both sightings tables read through, every field of every row as text, by table components
// of their own (the page's checklist follows its current row with the sightings).
void BM_SightingsFilter_TableScan(benchmark::State& state)
{
    Frm_main::TFMain& form = BenchGuide::MainWindow();
    std::vector<std::unique_ptr<Utzfds::TTzDbf>> tables;
    for (MainTables::TMainTable t : {MainTables::mtSightingSpecies, MainTables::mtSightingDetails}) {
        auto table = std::make_unique<Utzfds::TTzDbf>();
        table->Name = "BenchScan" + std::to_string(t);
        table->TableLanguage = Ucommon::tlOem;
        table->SetExclusive(false);
        table->ReadOnly = true;
        table->SetHideDeletedRecs(true);
        table->SetDbfFileName(form.Table(t).DbfFileName());
        table->Open();
        tables.push_back(std::move(table));
    }
    std::size_t bytes = 0;
    for (auto _ : state)
        for (auto& scanned : tables) {
            Utzfds::TTzDbf& table = *scanned;
            for (table.First(); !table.Eof(); table.Next())
                for (int f = 0; f < table.FieldCount(); ++f)
                    bytes += table.Fields()[f]->AsString().size();
        }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SightingsFilter_TableScan)->Unit(benchmark::kMillisecond);

// "Clear all data..." on the sightings page, answered Yes: the log of 827 species and 5,000
// sightings emptied and one checklist row written per species of the tree.  The log is written
// back between the runs, untimed.  Run last: the other workloads see the log as it was made.
void BM_SightingsReset(benchmark::State& state)
{
    Frm_main::TFMain& form = BenchGuide::MainWindow();
    for (auto _ : state) {
        state.PauseTiming();
        BenchGuide::RestoreSightingsLog(form);
        RuntimeHooks::ScriptedMessageBoxes yes({RuntimeHooks::IDYES});
        state.ResumeTiming();
        form.Sightings().MenuItemClearSightingsClick(form.MenuItemClearSightings);
        QCoreApplication::processEvents();  // the grids repaint
    }
    if (form.TableSightingSpecies().RecordCount() != static_cast<int>(FishNames::SpeciesRows().size()))
        state.SkipWithError("the reset did not write one row per species");
    BenchGuide::RestoreSightingsLog(form);
}

// Its floor: the same rows written through the engine's work areas into a copy of the log's
// checklist, opened exclusive as the reset holds it: emptied, one append per species, the
// header and the rows flushed to the disk.
void BM_SightingsReset_EngineWrites(benchmark::State& state)
{
    BenchGuide::MainWindow();
    const fs::path copy = BenchGuide::ProgramFolder() / "floor" / MainTables::kTableFiles[MainTables::mtSightingSpecies];
    fs::create_directories(copy.parent_path());
    const auto species = FishNames::SpeciesRows();
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(BenchGuide::ProgramFolder() / "database" / copy.filename(), copy,
                      fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        Dbf4::Select(0);
        Dbf4::Use(copy.string() + " EXCLUSIVE");
        EngineSide::CheckEngine("Use " + copy.string());
        Dbf4::Zap();
        for (const auto& row : species) {
            Dbf4::ClearRecord();
            EngineSide::SetText(1, std::string(row.CommonName));
            EngineSide::SetText(2, std::string(row.ScientificName));
            Dbf4::Append();
        }
        Dbf4::FlushDbf();
        EngineSide::CheckEngine("Append");
        Dbf4::CloseWorkArea();
    }
}

BENCHMARK(BM_SightingsReset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SightingsReset_EngineWrites)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    // The windows and the engine go with the process.
    std::_Exit(0);
}
