// The program's start, from the process being started to the main window on the screen, on
// the sample data, offscreen, beside the start of a bare Qt widgets program that shows one
// empty window (bench_BareWindow, the floor that the platform sets).  Each iteration starts a
// process and waits for it to end; the processes end as soon as their window is exposed.
//
// The field guide's side is this program itself, started again with "--child": it runs the
// program's start as app/main.cpp does (the single-instance lock and server, then
// ProgramStartup::StartProgram, which main calls too), shows the main window and ends when the
// window system has it.
//
//   bench_Start [benchmark flags]     run from the checkout's root (it reads data/)
//   bench_Start --interleaved N       N rounds of one start of each side, the two in turn and
//                                     the first side alternating; prints each side's min,
//                                     median and max ms, the min, median and max of the rounds'
//                                     ratios (program / bare window) and the load average
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "app/startup/ProgramStartup.h"
#include "app/startup/SingleInstance.h"
#include "bench/GuideWindow.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/core/TerminationSignals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildFlag = "--child";
const fs::path kProgramFolder = fs::temp_directory_path() / "pelorin-bench-start";
// The child's status when it cannot take the single-instance lock.
constexpr int kLockNotTaken = 3;

fs::path SelfPath() { return fs::read_symlink("/proc/self/exe"); }

// Why the program cannot start here as a first copy ("" when it can): another copy holds the
// user's single-instance lock, or the lock cannot be taken at all.
std::string LockProblem()
{
    const SingleInstance::TInstanceLock lock;
    if (lock.Acquired())
        return {};
    if (!lock.Failure().empty())
        return lock.Failure();
    return "another copy of the program holds the single-instance lock " + lock.Path() +
           ": close it (or give this run another XDG_RUNTIME_DIR) and run again";
}

// Runs program with its arguments and waits for it; the seconds it took, or -1 with its exit
// status in status (-1 when it could not be started or was killed).
double RunProcess(const std::vector<std::string>& arguments, int& status)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    status = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int wait = 0;
    waitpid(pid, &wait, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(wait) || WEXITSTATUS(wait) != 0) {
        status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        return -1;
    }
    status = 0;
    return std::chrono::duration<double>(end - start).count();
}

void Time(benchmark::State& state, const std::vector<std::string>& arguments)
{
    for (auto _ : state) {
        int status = 0;
        const double seconds = RunProcess(arguments, status);
        if (seconds < 0) {
            const std::string why = status == kLockNotTaken ? LockProblem() : std::string();
            state.SkipWithError((arguments.front() + (status < 0 ? " could not be run or was killed"
                                                                 : " ended with status " + std::to_string(status)) +
                                 (why.empty() ? std::string(" (its messages are above)") : ": " + why))
                                    .c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Start(benchmark::State& state)
{
    if (const std::string problem = LockProblem(); !problem.empty()) {
        state.SkipWithError(("the program cannot start as a first copy: " + problem).c_str());
        for (auto _ : state)
            break;
        return;
    }
    BenchGuide::WriteProgramFolder(kProgramFolder);
    Time(state, {SelfPath().string(), kChildFlag});  // the first run builds the species index
}
BENCHMARK(BM_Start)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_Start_BareWindow(benchmark::State& state)
{
    Time(state, {(SelfPath().parent_path() / "bench_BareWindow").string()});
}
BENCHMARK(BM_Start_BareWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The value at fraction q of sorted values (0: min, 0.5: median, 1: max).
double At(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double place = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(place);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (place - static_cast<double>(low));
}

double LoadAverage()
{
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

// Rounds of one start of the program and one of the bare window, in turn (which goes first
// alternates), so that a change of the machine's load reaches both alike; the ratio of each
// round is the program's time over the bare window's of the same round.
int RunInterleaved(int rounds)
{
    if (rounds < 1) {
        std::fprintf(stderr, "bench_Start: --interleaved takes a number of rounds above 0\n");
        return 2;
    }
    if (const std::string problem = LockProblem(); !problem.empty()) {
        std::fprintf(stderr, "bench_Start: the program cannot start as a first copy: %s\n", problem.c_str());
        return 1;
    }
    BenchGuide::WriteProgramFolder(kProgramFolder);
    const std::vector<std::string> guide = {SelfPath().string(), kChildFlag};
    const std::vector<std::string> bare = {(SelfPath().parent_path() / "bench_BareWindow").string()};
    int status = 0;
    if (RunProcess(guide, status) < 0) {  // the first start builds the species index: not timed
        std::fprintf(stderr, "bench_Start: the program's start failed (status %d)\n", status);
        return 1;
    }
    const double loadBefore = LoadAverage();
    std::vector<double> guideMs, bareMs, ratios;
    for (int round = 0; round < rounds; ++round) {
        double ms[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2;  // 0: the program, 1: the bare window
            const double seconds = RunProcess(side == 0 ? guide : bare, status);
            if (seconds < 0) {
                std::fprintf(stderr, "bench_Start: %s failed (status %d)\n", side == 0 ? "the program" : "the bare window",
                             status);
                return 1;
            }
            ms[side] = seconds * 1000;
        }
        guideMs.push_back(ms[0]);
        bareMs.push_back(ms[1]);
        ratios.push_back(ms[0] / ms[1]);
    }
    auto line = [](const char* what, const std::vector<double>& v, int digits) {
        std::printf("%-28s %.*f / %.*f / %.*f\n", what, digits, At(v, 0), digits, At(v, 0.5), digits, At(v, 1));
    };
    std::printf("%d rounds, min / median / max\n", rounds);
    line("program start, ms", guideMs, 1);
    line("bare Qt window, ms", bareMs, 1);
    line("ratio of each round", ratios, 2);
    std::printf("ratio of the medians         %.2f\n", At(guideMs, 0.5) / At(bareMs, 0.5));
    std::printf("load average                 %.1f to %.1f\n", loadBefore, LoadAverage());
    return 0;
}

// With FG_BENCH_STAGES set, the child prints the milliseconds since its start at each stage.
void Stage(const char* name)
{
    static const auto start = std::chrono::steady_clock::now();
    if (std::getenv("FG_BENCH_STAGES"))
        std::fprintf(stderr, "%8.1f ms  %s\n",
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), name);
}

// The field guide's start as app/main.cpp runs it, up to the main window on the screen.
int RunGuide(int argc, char** argv)
{
    Stage("main");
    QApplication qtApplication(argc, argv);
    SingleInstance::TInstanceLock lock;
    if (!lock.Acquired()) {
        // Another copy runs (this one would only hand over), or the lock cannot be taken.
        std::fprintf(stderr, "bench_Start: %s\n",
                     lock.Failure().empty() ? ("another copy holds " + lock.Path()).c_str() : lock.Failure().c_str());
        return kLockNotTaken;
    }
    Stage("Qt application, instance lock");
    std::optional<SingleInstance::TInstanceServer> server;
    std::optional<TerminationSignals::TTerminationSignals> stop;
    BenchGuide::UseProgramFolder(kProgramFolder);
    ProgramStartup::StartProgram("Pelorin Guide", [&] {
        server.emplace(SingleInstance::BringApplicationForward);
        (void)server->Listen();
        stop.emplace([] { Forms::Application().Terminate(); });
        Stage("units started, splash shown, instance server");
    });
    Stage("windows made");
    Frm_main::FMain->Show();  // what TApplication::Run does first
    while (!Frm_main::FMain->windowHandle() || !Frm_main::FMain->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Stage("main window exposed");
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // inherited by both children
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return RunGuide(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--interleaved") == 0)
        return RunInterleaved(argc > 2 ? std::atoi(argv[2]) : 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
