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
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>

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
    Forms::PrepareQtEnvironment();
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
