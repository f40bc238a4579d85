// A flat tree text (every line at the top level) loaded into the program's tree control with
// its texts sorted, at several sizes: the time per line must stay flat (a linear load; Google
// Benchmark's complexity fit is printed as BigO and RMS).  Beside it the floor: the same
// texts as items of a bare QTreeWidget, added at once and sorted by Qt itself.  Before the
// tree's sibling steps remembered their rows, the walk of the sort made this load quadratic
// (300,000 lines: minutes).
//
//   bench_TreeText [benchmark flags]     (QT_QPA_PLATFORM=offscreen without a display)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "app/browser/Hetreeview.h"
#include "framework/runtime/text/StringLists.h"

namespace {

namespace fs = std::filesystem;

// The widgets' application, made by the first benchmark that needs it.
void NeedApplication()
{
    static int argc = 1;
    static char name[] = "bench_TreeText";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

// The tree text of n lines, written once per size.
std::string FlatTreeText(int n)
{
    const fs::path path = fs::temp_directory_path() / ("pelorin-bench-tree-" + std::to_string(n) + ".txt");
    if (!fs::exists(path)) {
        StringLists::TStringList lines;
        for (int i = 0; i < n; ++i)  // out of order, so that the sort has work to do
            lines.Add("Species " + std::to_string((i * 7919) % n));
        lines.SaveToFile(path.string());
    }
    return path.string();
}

void BM_TreeText_LoadSorted(benchmark::State& state)
{
    NeedApplication();
    const std::string file = FlatTreeText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto tree = std::make_unique<Hetreeview::THETreeView>(nullptr);
        tree->HandleNeeded();
        tree->SetSortType(ComCtrls::TSortType::stText);
        tree->LoadFromFile(file);
        benchmark::DoNotOptimize(tree->Items()->GetFirstNode());
        state.PauseTiming();  // the tree's destruction is not the load's
        tree.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TreeText_LoadSorted)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_TreeText_LoadSorted_QtFloor(benchmark::State& state)
{
    NeedApplication();
    StringLists::TStringList lines;
    lines.LoadFromFile(FlatTreeText(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto tree = std::make_unique<QTreeWidget>();
        QList<QTreeWidgetItem*> items;
        items.reserve(lines.Count());
        for (int i = 0; i < lines.Count(); ++i)
            items.append(new QTreeWidgetItem(QStringList{QString::fromStdString(lines[i])}));
        tree->addTopLevelItems(items);
        tree->sortItems(0, Qt::AscendingOrder);
        benchmark::DoNotOptimize(tree->topLevelItem(0));
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TreeText_LoadSorted_QtFloor)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
