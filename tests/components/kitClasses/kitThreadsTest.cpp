// The library's worker threads: the event thread's one run, the finish report, the timer
// thread on a manual clock (interval 0, all ones, a new interval during a wait, suspended,
// destroyed while it waits), and the folder monitor on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/kitClasses/kitClasses_Monitors.h"
#include "components/kitClasses/kitClasses_Threads.h"
#include "framework/runtime/files/Registry.h"
#include "tests/components/TooDeepChain.h"
#include "tests/framework/FileHelpers.h"

using namespace std::chrono_literals;
using kitClasses::TkitEventThread;
using kitClasses::TkitFolderMonitorThread;
using kitClasses::TkitThread;
using kitClasses::TkitTimerThread;

namespace {

// Serves the main thread's queue between two looks at the condition: a worker that hands a call to
// the main thread waits until this loop runs it. The condition is tested first and again on each
// pass, so it may be true without pumping, and a predicate that makes files makes a new one per
// pass. The limit is real time, also where a timer runs on a manual clock.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limitSpan = 5000ms)
{
    const auto limit = std::chrono::steady_clock::now() + limitSpan;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        Threads::CheckSynchronize(2);
    }
    return true;
}

// Pumps for a while and answers whether cond held at some point.
template <class Pred>
bool HappensWithin(std::chrono::milliseconds span, Pred cond)
{
    // A false answer takes the whole span, since absence can't be known earlier. The tests that
    // expect nothing to happen therefore pass short spans.
    return PumpUntil(cond, span);
}

// The members are destroyed in reverse order, so the timer goes first, while the counter its
// handler raises and the clock it waits on still exist. Keep the timer declared last.
struct TimerFixture : ::testing::Test {
    std::shared_ptr<Threads::TManualClock> clock = std::make_shared<Threads::TManualClock>();
    std::atomic<int> ticks{0};
    std::unique_ptr<TkitTimerThread> timer;

    // The thread is made suspended whatever the argument says, so that the handler and the
    // interval are in place before it can run. The argument decides only about the Resume at the
    // end.
    void Make(bool suspended, uint32_t interval)
    {
        timer.reset(new TkitTimerThread(true, clock));
        timer->SetOnExecute([this](Classes::TObject*) { ++ticks; });
        timer->SetInterval(interval);
        timer->AfterConstruction();
        if (!suspended)
            timer->Resume();
    }
    // Waits until the timer sleeps in a wait begun after `since` waits.
    bool AsleepAfter(int64_t since)
    {
        // Both conditions are needed before a test moves the clock. The count shows that a newer
        // wait has begun, and the one sleeper shows that it is still going on; time advanced
        // before the wait begins would not count towards it, and the expected tick would not come.
        return PumpUntil([&] { return timer->Sleeps() > since && timer->Sleepers() == 1; });
    }
};

}  // namespace

TEST(kitEventThread, RunsOnceInTheWorkerOrOnTheMainThread)
{
    for (bool synchronized : {false, true}) {
        std::atomic<int> runs{0};
        // Starts as the opposite of what is expected, so a handler that did not run can't pass the
        // comparison below.
        std::atomic<bool> onMain{!synchronized};
        std::unique_ptr<TkitEventThread> t(new TkitEventThread(true));
        t->SetSynchronized(synchronized);
        Classes::TObject* sender = nullptr;
        t->SetOnExecute([&](Classes::TObject* s) {
            ++runs;
            sender = s;
            onMain = Threads::IsMainThread();
        });
        t->AfterConstruction();
        t->Resume();
        // The main thread waits here without pumping by itself. In the synchronized pass the
        // handler has to run on this very thread, so WaitFor must serve such calls, or the two
        // threads would wait for each other.
        t->WaitFor();
        EXPECT_EQ(runs.load(), 1) << "synchronized " << synchronized;
        EXPECT_EQ(onMain.load(), synchronized);
        EXPECT_EQ(sender, t.get());
    }
}

TEST(kitEventThread, WithoutAHandlerEndsAtOnce)
{
    // Made running and without a handler: the thread has nothing to call, so WaitFor must return
    // without a Terminate from the test.
    std::unique_ptr<TkitEventThread> t(Threads::MakeThread<TkitEventThread>(false));
    t->WaitFor();
    EXPECT_TRUE(t->Ended());
}

TEST(kitThread, FinishReportsOnTheMainThreadAndMarksTheThread)
{
    class Finisher : public TkitThread {
    public:
        Finisher() : TkitThread(true) {}
        // The thread is ended in the destructor of the class that overrides Execute. Once the base
        // destructor runs, the object is no longer a Finisher and a virtual call would not reach
        // this Execute.
        ~Finisher() override { EndThread(); }

    protected:
        // Finish is called in the worker, while the handler set below notes the thread it runs on;
        // the test thus covers the passage from one to the other.
        void Execute() override { Finish(); }
    };
    std::unique_ptr<Finisher> t(new Finisher);
    bool onMain = false;
    Classes::TObject* sender = nullptr;
    t->OnFinish = [&](Classes::TObject* s) {
        onMain = Threads::IsMainThread();
        sender = s;
    };
    t->AfterConstruction();
    EXPECT_FALSE(t->Finished());
    t->Resume();
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
    // The test does not call Terminate, so the mark comes from the thread's own finish.
    EXPECT_TRUE(t->Terminated());
    EXPECT_TRUE(onMain);
    EXPECT_EQ(sender, t.get());
}

TEST_F(TimerFixture, TicksOnlyAfterAFullIntervalOfQuiet)
{
    Make(false, 1000);
    // The clock may move only once the timer sleeps. After that 999 ms are one short of the
    // interval, and the last millisecond makes it 1000 and brings the first tick.
    ASSERT_TRUE(AsleepAfter(0));
    clock->Advance(999ms);
    EXPECT_FALSE(HappensWithin(30ms, [&] { return ticks.load() > 0; }));
    clock->Advance(1ms);
    EXPECT_TRUE(PumpUntil([&] { return ticks.load() == 1; }));
}

TEST_F(TimerFixture, IntervalZeroTicksBackToBack)
{
    Make(false, 0);
    // The clock is not advanced here, so the ticks come without any wait to serve. The test asks
    // for at least 20 because the count goes on rising between two looks and an exact number could
    // be passed over.
    EXPECT_TRUE(PumpUntil([&] { return ticks.load() >= 20; })) << "no time needs to pass";
}

TEST_F(TimerFixture, IntervalOfAllOnesNeverTicks)
{
    Make(false, Threads::TEvent::Infinite);
    ASSERT_TRUE(AsleepAfter(0));
    // Twice 0xFFFFFFFF ms is 8,589,934,590 ms. An interval taken as a plain length would have run
    // out by then, so the silence shows that all ones means a wait without end.
    clock->Advance(std::chrono::milliseconds(0xFFFFFFFFu) * 2);
    EXPECT_FALSE(HappensWithin(50ms, [&] { return ticks.load() > 0; }));
}

TEST_F(TimerFixture, ANewIntervalDuringAWaitStartsAFullNewPeriod)
{
    Make(false, 1000);
    ASSERT_TRUE(AsleepAfter(0));
    clock->Advance(600ms);
    // Read before the interval changes: the new wait may begin at once, and a count taken
    // afterwards could already include it, leaving AsleepAfter to wait for one more that does not
    // come.
    const int64_t before = timer->Sleeps();
    // Set at 600 ms, the interval of 500 falls due at 1100. Counted from the old start it would
    // have been overdue already and would tick at once; the checks at 1000 and 1100 tell these
    // cases apart.
    timer->SetInterval(500);
    ASSERT_TRUE(AsleepAfter(before)) << "the running wait was cut short";
    clock->Advance(400ms);  // 1000 ms since the start: the old interval would have ticked
    EXPECT_FALSE(HappensWithin(30ms, [&] { return ticks.load() > 0; }));
    clock->Advance(100ms);
    EXPECT_TRUE(PumpUntil([&] { return ticks.load() == 1; }));
}

TEST_F(TimerFixture, ASuspendedTimerTicksOnlyOnceResumedAndStaysSuspendedThroughANewInterval)
{
    Make(true, 100);
    // Time that passes before the start does not count. The timer is resumed at 1000 ms with the
    // interval 200, and its first tick comes at 1200.
    clock->Advance(1000ms);
    EXPECT_FALSE(HappensWithin(30ms, [&] { return ticks.load() > 0; })) << "made suspended: not started";
    timer->SetInterval(200);
    EXPECT_TRUE(timer->Suspended());
    timer->Resume();
    ASSERT_TRUE(AsleepAfter(0));
    clock->Advance(200ms);
    EXPECT_TRUE(PumpUntil([&] { return ticks.load() == 1; }));

    // Suspended while running: a tick that falls due comes when the timer is resumed.
    ASSERT_TRUE(AsleepAfter(1));
    timer->Suspend();
    // The second tick would fall due at 1400 ms, 200 after the first, but the suspended thread
    // can't deliver it, so the count stays at 1.
    clock->Advance(200ms);
    EXPECT_FALSE(HappensWithin(30ms, [&] { return ticks.load() > 1; }));
    timer->SetInterval(300);
    EXPECT_TRUE(timer->Suspended()) << "a new interval leaves a suspended timer suspended";
    timer->Resume();
    ASSERT_TRUE(PumpUntil([&] { return timer->Sleepers() == 1; }));
    clock->Advance(300ms);
    EXPECT_TRUE(PumpUntil([&] { return ticks.load() == 2; }));
}

TEST_F(TimerFixture, DestroyedWhileItWaitsEndsAtOnceWithoutAnotherTick)
{
    // An hour of waiting on a clock that this test does not move: the destructor has to wake the
    // wait itself, as no passing time would end it.
    Make(false, 60 * 60 * 1000);
    ASSERT_TRUE(AsleepAfter(0));
    const auto start = std::chrono::steady_clock::now();
    timer.reset();
    // An hour's wait cut short, not served: the bound is far beyond what a busy machine adds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(ticks.load(), 0);
}

// ---- Folder monitor ------------------------------------------------------------------------

namespace {

// The monitor threads a test started that have not freed themselves yet.  The fixtures end
// them all after each test, so a test that stops early (a failed assertion) leaves nothing
// running into the next one, where its reports would reach a fixture that is gone.
class TAliveMonitors {
public:
    // Called while the monitor is being constructed, before the test resumes it, so a thread is
    // known here before it can end itself.
    void Add(Threads::TThread* t)
    {
        std::lock_guard<std::mutex> guard(lock_);
        threads_.insert(t);
    }
    void Remove(Threads::TThread* t)
    {
        std::lock_guard<std::mutex> guard(lock_);
        threads_.erase(t);
    }
    bool Empty() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return threads_.empty();
    }
    // A thread that frees itself meanwhile waits in Remove until its Terminate is done.
    void TerminateAll()
    {
        // The lock is held through the whole loop on purpose. A monitor frees itself in its own
        // time, and its destructor has to pass Remove first, so the pointers in the set stay valid
        // while Terminate is called on them.
        std::lock_guard<std::mutex> guard(lock_);
        for (Threads::TThread* t : threads_)
            t->Terminate();
    }
    // Ends them all and waits until they are gone.
    bool EndAll()
    {
        // Terminating is not enough: a monitor may be waiting for the main thread to run a report,
        // so the queue is pumped until the set is empty. False means that a thread had not gone
        // within the five seconds of PumpUntil.
        TerminateAll();
        return PumpUntil([this] { return Empty(); });
    }

private:
    mutable std::mutex lock_;
    // Plain pointers without ownership. The monitors free themselves and take themselves out of
    // the set as they go.
    std::set<Threads::TThread*> threads_;
};

// A monitor thread that counts its own end and is known to the fixture while it lives.
template <class Monitor>
struct TCounted : Monitor {
    // The counter and the set are held by reference and must outlive the thread, which is why the
    // fixtures wait for the monitors in TearDown. The registration comes last, after the monitor's
    // own part is constructed.
    TCounted(Threads::TThreadMethod onChange, std::atomic<int>& destroyed, TAliveMonitors& alive)
        : Monitor(std::move(onChange)), destroyed_(destroyed), alive_(alive)
    {
        alive_.Add(this);
    }
    ~TCounted() override
    {
        // Runs whenever the monitor is deleted, in these tests mostly by itself. Tests read the
        // rising counter as the sign that the thread has ended; after that the pointer they hold
        // must not be used.
        alive_.Remove(this);
        ++destroyed_;
    }
    std::atomic<int>& destroyed_;
    TAliveMonitors& alive_;
};

struct FolderMonitorFixture : ::testing::Test {
    std::filesystem::path root;
    std::atomic<int> changes{0};
    std::atomic<int> destroyed{0};
    TAliveMonitors alive;

    void SetUp() override
    {
        // The process number and the test's name keep apart the folders of test processes that run
        // at the same time. A leftover of an earlier run is removed first, so each test starts
        // with one subfolder and one file.
        root = std::filesystem::temp_directory_path() /
               ("kit-monitor-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "sub");
        std::ofstream(root / "present.txt") << "x";
    }
    void TearDown() override
    {
        // The monitors end before the folder is removed; otherwise they would report the cleaning
        // up as changes. The check is not a fatal one, so the folder is removed even if a monitor
        // did not end.
        EXPECT_TRUE(alive.EndAll());
        std::filesystem::remove_all(root);
    }

    // A monitor that counts changes and its own end; made suspended and freeing itself.
    TkitFolderMonitorThread* Start(const std::string& folder, bool subtree, uint32_t filter,
                                   std::function<void(const std::string&)> onWatchFailure = nullptr)
    {
        // The order matters: handlers and options are set while the thread is still suspended, and
        // Resume comes last. From then on the monitor frees itself once it ends, so a caller may
        // use the returned pointer only until it calls Terminate or the monitor fails.
        auto* m = new TCounted<TkitFolderMonitorThread>([this] { ++changes; }, destroyed, alive);
        m->OnWatchFailure = std::move(onWatchFailure);
        m->AfterConstruction();
        m->SetDirectoryOptions(folder, subtree, filter);
        m->Resume();
        return m;
    }
};

}  // namespace

TEST(kitFolderMonitorFilter, MapsEachFilterBitOntoItsEvents)
{
    using namespace kitClasses;
    // The pairs hold what is easily confused. IN_ISDIR separates file names from folder names, so
    // a created folder does not match the file-name filter but matches the creation filter; size
    // listens to IN_MODIFY and last write to IN_CLOSE_WRITE.
    struct Case {
        uint32_t filter;
        uint32_t event;
        bool selected;
    } cases[] = {
        {FILE_NOTIFY_CHANGE_FILE_NAME, IN_CREATE, true},
        {FILE_NOTIFY_CHANGE_FILE_NAME, IN_CREATE | IN_ISDIR, false},
        {FILE_NOTIFY_CHANGE_DIR_NAME, IN_MOVED_TO | IN_ISDIR, true},
        {FILE_NOTIFY_CHANGE_DIR_NAME, IN_DELETE, false},
        {FILE_NOTIFY_CHANGE_ATTRIBUTES, IN_ATTRIB, true},
        {FILE_NOTIFY_CHANGE_SECURITY, IN_ATTRIB, true},
        {FILE_NOTIFY_CHANGE_SIZE, IN_MODIFY, true},
        {FILE_NOTIFY_CHANGE_SIZE, IN_CLOSE_WRITE, false},
        {FILE_NOTIFY_CHANGE_LAST_WRITE, IN_CLOSE_WRITE, true},
        {FILE_NOTIFY_CHANGE_LAST_ACCESS, IN_ACCESS, true},
        {FILE_NOTIFY_CHANGE_CREATION, IN_CREATE | IN_ISDIR, true},
        {FILE_NOTIFY_CHANGE_CREATION, IN_DELETE, false},
        {FILE_NOTIFY_CHANGE_ATTRIBUTES, IN_MODIFY, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderEventMatches(c.filter, c.event), c.selected) << std::hex << c.filter << " " << c.event;
        // Matching an event is of no use if the kernel was not asked for it, so a selected event
        // must be in the watch mask too. IN_ISDIR is taken out of the comparison because inotify
        // adds it to events it delivers; it is not something to ask for.
        if (c.selected) {
            EXPECT_NE(FolderWatchMask(c.filter, false) & c.event & ~IN_ISDIR, 0u) << "watched " << std::hex << c.filter;
        }
    }
}

TEST_F(FolderMonitorFixture, EachFilterSeesItsChangeWithinFiveSeconds)
{
    using namespace kitClasses;
    // Each call makes a new change (a name never used before, another write).
    static int serial = 0;
    // The serial number goes on across the cases, so a repeated change makes a new name instead of
    // reopening a file that exists and would raise no creation event.
    auto fresh = [](const char* stem) { return std::string(stem) + std::to_string(++serial); };
    struct Case {
        uint32_t filter;
        std::function<void(const std::filesystem::path&)> change;
    } cases[] = {
        {FILE_NOTIFY_CHANGE_FILE_NAME, [&](auto& r) { std::ofstream(r / fresh("new")) << "n"; }},
        {FILE_NOTIFY_CHANGE_DIR_NAME, [&](auto& r) { std::filesystem::create_directory(r / fresh("dir")); }},
        {FILE_NOTIFY_CHANGE_ATTRIBUTES, [&](auto& r) { ::chmod((r / "present.txt").c_str(), serial++ % 2 ? 0600 : 0644); }},
        {FILE_NOTIFY_CHANGE_SIZE, [](auto& r) { std::ofstream(r / "present.txt", std::ios::app) << "more"; }},
        {FILE_NOTIFY_CHANGE_LAST_WRITE, [](auto& r) { std::ofstream(r / "present.txt", std::ios::app) << "w"; }},
        {FILE_NOTIFY_CHANGE_CREATION, [&](auto& r) { std::ofstream(r / fresh("created")) << "c"; }},
    };
    for (const Case& c : cases) {
        // The monitor of the pass before has been waited for, so its late reports don't count
        // towards this filter.
        changes = 0;
        TkitFolderMonitorThread* m = Start(root.string(), false, c.filter);
        // The watch is open once the thread runs; a change made before could be missed, so
        // make it until the first report comes.
        const bool seen = PumpUntil([&] {
            c.change(root);
            return changes.load() > 0;
        });
        EXPECT_TRUE(seen) << "filter " << std::hex << c.filter;
        // Read before Terminate, since the monitor may be gone by the next statement. Comparing
        // with this count plus one shows the end of this pass's monitor, whatever number ended
        // before.
        const int destroyedBefore = destroyed.load();
        m->Terminate();
        EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == destroyedBefore + 1; })) << "ends at once when told";
    }
}

TEST_F(FolderMonitorFixture, ASubtreeWatchSeesChangesInSubfoldersAndNewFolders)
{
    TkitFolderMonitorThread* m =
        Start(root.string(), true, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME | kitClasses::FILE_NOTIFY_CHANGE_DIR_NAME);
    int serial = 0;
    EXPECT_TRUE(PumpUntil([&] {
        // A new file per pass, because those made before the subfolder's watch is open go unheard.
        std::ofstream(root / "sub" / ("deep" + std::to_string(++serial))) << "d";
        return changes.load() > 0;
    }));
    std::filesystem::create_directory(root / "later");
    ASSERT_TRUE(PumpUntil([&] { return changes.load() > 1; }));
    // Taken after the reports so far; the files made inside the new folder then have to raise the
    // count beyond it.
    const int seen = changes.load();
    EXPECT_TRUE(PumpUntil([&] {
        std::ofstream(root / "later" / ("inside" + std::to_string(++serial))) << "i";
        return changes.load() > seen;
    })) << "a folder made after the start is watched too";
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

TEST_F(FolderMonitorFixture, NothingIsReportedAfterTerminate)
{
    TkitFolderMonitorThread* m = Start(root.string(), false, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME);
    int serial = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // += lengthens the last part of the path without a separator, which gives the files a1, a2
        // and so on directly in the watched folder.
        std::ofstream((root / "a") += std::to_string(++serial)) << "a";
        return changes.load() > 0;
    }));
    m->Terminate();
    ASSERT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
    // The count is read after the monitor has gone, so a report that was still on its way at
    // Terminate is not taken for one that came later.
    const int before = changes.load();
    std::ofstream(root / "b.txt") << "b";
    EXPECT_FALSE(HappensWithin(100ms, [&] { return changes.load() > before; }));
}

TEST_F(FolderMonitorFixture, AMissingFolderEndsTheMonitorWithAReport)
{
    auto* m = new TCounted<TkitFolderMonitorThread>(nullptr, destroyed, alive);
    std::string report;
    m->OnFailure = [&](const std::string& message) { report = message; };
    m->AfterConstruction();
    m->SetDirectoryOptions((root / "gone").string(), false, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME);
    // The folder "gone" does not exist, and the test does not call Terminate: the rise of the
    // destroyed count below shows that the monitor gave up by itself, and the report must carry
    // the folder's path.
    m->Resume();
    ASSERT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
    EXPECT_NE(report.find((root / "gone").string()), std::string::npos) << report;
}

TEST_F(FolderMonitorFixture, ABlankDirectoryWatchesTheCurrentFolder)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root);
    std::unique_ptr<TkitFolderMonitorThread> m(new TkitFolderMonitorThread(nullptr));
    // The unique_ptr owns this thread, so it must not free itself as well. It is not resumed
    // either; the test looks only at what the options make of the directory.
    m->SetFreeOnTerminate(false);
    m->SetDirectoryOptions(" \t ", false, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME);
    // The current folder is put back before the result is read. The directory still names root, so
    // a blank was resolved when the options were set, not when it is read; later tests also find
    // the process in its former folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(std::filesystem::path(m->Directory()), root);
    m->SetDirectoryOptions(" x ", false, 0);
    EXPECT_EQ(m->Directory(), " x ") << "any other value is kept as given";
}

namespace {

bool Watched(const TkitFolderMonitorThread* m, const std::filesystem::path& folder)
{
    // One copy serves both ends of the search. The monitor changes its list in its own thread, and
    // iterators of two separate calls would not belong together. Names are compared as text, so a
    // folder reached through a link must be asked for by the linked name.
    const auto folders = m->WatchedFolders();
    return std::find(folders.begin(), folders.end(), folder.string()) != folders.end();
}

// The folder itself counts too. The slash added before the comparison keeps a neighbour out:
// "/r/subway" starts with "/r/sub" but not with "/r/sub/".
bool AnyWatchedBelow(const TkitFolderMonitorThread* m, const std::filesystem::path& folder)
{
    for (const std::string& f : m->WatchedFolders())
        if (f == folder.string() || f.starts_with(folder.string() + "/"))
            return true;
    return false;
}

// Makes a file in folder (a new name each call) until the monitor reports a change.
bool ChangeSeenIn(const std::filesystem::path& folder, std::atomic<int>& changes)
{
    // Static, so that a later call for the same folder does not reuse a name: reopening an
    // existing file would raise no creation event, and the callers' monitors listen for names.
    static int serial = 0;
    const int before = changes.load();
    return PumpUntil([&] {
        std::ofstream(folder / std::to_string(++serial)) << "x";
        return changes.load() > before;
    });
}

}  // namespace

TEST_F(FolderMonitorFixture, ASubtreeWatchFollowsFoldersMovedInRenamedAndMovedOut)
{
    namespace fs = std::filesystem;
    // A neighbour of root in the same temporary folder, so that a rename between the two is a
    // plain move; across file systems it would fail. TearDown removes just root, so the test
    // clears this folder itself.
    const fs::path outside = root.string() + "-outside";
    fs::remove_all(outside);
    fs::create_directories(outside / "arrival/inner/deeper");
    TkitFolderMonitorThread* m =
        Start(root.string(), true, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME | kitClasses::FILE_NOTIFY_CHANGE_DIR_NAME);
    ASSERT_TRUE(PumpUntil([&] { return Watched(m, root / "sub"); }));

    // A folder moved in from outside is watched, with every folder below it.
    fs::rename(outside / "arrival", root / "arrival");
    EXPECT_TRUE(PumpUntil([&] { return Watched(m, root / "arrival/inner/deeper"); }));
    EXPECT_TRUE(ChangeSeenIn(root / "arrival/inner/deeper", changes));

    // A renamed subfolder keeps its watch under its new name, and folders made in it are watched.
    fs::rename(root / "sub", root / "renamed");
    // Made right after the rename, without waiting for the monitor. The inner folder may exist
    // before its parent is watched, so the monitor can't rely on a creation event for it and has
    // to look into new folders.
    fs::create_directories(root / "renamed/made/later");
    EXPECT_TRUE(PumpUntil([&] { return Watched(m, root / "renamed/made/later"); }));
    EXPECT_FALSE(AnyWatchedBelow(m, root / "sub"));
    EXPECT_TRUE(ChangeSeenIn(root / "renamed/made/later", changes));

    // Out and straight back in: still watched.  A folder made after both moves is watched only
    // once the monitor has read their events (a report alone could be the first move's).
    fs::rename(root / "renamed", outside / "away");
    fs::rename(outside / "away", root / "renamed");
    fs::create_directory(root / "after-the-moves");
    ASSERT_TRUE(PumpUntil([&] { return Watched(m, root / "after-the-moves"); }));
    EXPECT_TRUE(Watched(m, root / "renamed/made/later"));
    EXPECT_TRUE(ChangeSeenIn(root / "renamed/made/later", changes));

    // A folder moved out of the tree is let go.
    fs::rename(root / "arrival", outside / "gone");
    // An inotify watch follows the folder and not its name. Unless the monitor drops the watches
    // of a folder that left, it would go on hearing changes made outside the tree.
    EXPECT_TRUE(PumpUntil([&] { return !AnyWatchedBelow(m, root / "arrival"); }));
    EXPECT_FALSE(AnyWatchedBelow(m, outside));

    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
    fs::remove_all(outside);
}

TEST_F(FolderMonitorFixture, AWatchedFolderThatGoesAwayEndsTheMonitorWithAReport)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        uint32_t filter;  // a filter without name changes still hears its folder go
        std::function<void()> act;
        const char* says;
    };
    const Case cases[] = {
        {"deleted", kitClasses::FILE_NOTIFY_CHANGE_SIZE, [&] { fs::remove_all(root / "tree"); }, "was deleted"},
        {"renamed", kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME, [&] { fs::rename(root / "tree", root / "moved-tree"); },
         "was moved or renamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case leaves its folder under this name, and a rename onto a folder that has
        // content fails, so the name is cleared before the tree is made.
        fs::remove_all(root / "moved-tree");
        fs::create_directories(root / "tree/a");
        auto* m = new TCounted<TkitFolderMonitorThread>([this] { ++changes; }, destroyed, alive);
        std::string report;
        // The entry put in beforehand makes the later check say two things: the list is empty only
        // if the handler ran and the monitor had let go of its folders by then.
        std::vector<std::string> watchedAtReport{"not reported"};
        m->OnFailure = [&, m](const std::string& message) {
            report = message;
            watchedAtReport = m->WatchedFolders();
        };
        m->AfterConstruction();
        m->SetDirectoryOptions((root / "tree").string(), true, c.filter);
        m->Resume();
        // The inner folder is waited for, so the loss hits a monitor that has already walked the
        // tree.
        ASSERT_TRUE(PumpUntil([&] { return Watched(m, root / "tree/a"); }));
        const int ended = destroyed.load();
        c.act();
        ASSERT_TRUE(PumpUntil([&] { return destroyed.load() == ended + 1; })) << "the monitor went on";
        EXPECT_NE(report.find("The watched folder " + (root / "tree").string() + " " + c.says), std::string::npos)
            << report;
        EXPECT_TRUE(watchedAtReport.empty()) << "WatchedFolders still lists " << watchedAtReport.front();
    }
}

TEST_F(FolderMonitorFixture, AMonitorAskedToWaitWatchesTheFolderAgainWhenItComesBack)
{
    namespace fs = std::filesystem;
    fs::create_directories(root / "tree");
    auto* m = new TCounted<TkitFolderMonitorThread>([this] { ++changes; }, destroyed, alive);
    std::vector<std::string> partReports;
    std::string failure;
    m->OnWatchFailure = [&](const std::string& message) { partReports.push_back(message); };
    m->OnFailure = [&](const std::string& message) { failure = message; };
    m->AfterConstruction();
    m->SetDirectoryOptions((root / "tree").string(), true, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME);
    // With this set, a lost folder is told through OnWatchFailure and the thread stays. Without it
    // the same loss goes to OnFailure and ends the monitor, as the test before shows.
    m->SetWaitForFolder(true);
    m->Resume();
    ASSERT_TRUE(PumpUntil([&] { return Watched(m, root / "tree"); }));
    fs::remove_all(root / "tree");
    ASSERT_TRUE(PumpUntil([&] { return !partReports.empty(); }));
    EXPECT_EQ(partReports.front(), "The watched folder " + (root / "tree").string() +
                                       " was deleted; waiting for it to come back");
    EXPECT_TRUE(m->WatchedFolders().empty());

    // Made again, deeper than before: the whole new tree is watched, and its coming is a change.
    const int before = changes.load();
    // Three levels appear almost at once, so the monitor must look for folders that were there
    // before it watched the new tree. The count was read before this line, so the return of the
    // folder has to raise it.
    fs::create_directories(root / "tree/new/deep");
    EXPECT_TRUE(PumpUntil([&] { return Watched(m, root / "tree/new/deep"); }));
    EXPECT_TRUE(PumpUntil([&] { return changes.load() > before; }));
    EXPECT_TRUE(ChangeSeenIn(root / "tree/new/deep", changes));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(destroyed.load(), 0);
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

namespace {

// A watched folder root/g/p/tree (with a subfolder), reached by its name or through the link
// root/l to root/g/p, and one way of taking the name from it.
struct TNameLoss {
    const char* what;
    bool throughLink;      // watch root/l/tree
    std::function<void(const std::filesystem::path& root)> act;
    std::string says;      // what the report says after "The watched folder <name> "
    const char* mounts = nullptr;  // the folder below root it mounts a file system on
};

// Mounts a small empty file system on folder; false where this process may not.
bool MountScratch(const std::filesystem::path& folder)
{
    return ::mount("kit-monitor-test", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

// Takes away what a case mounted, whatever way the case ends.
struct TUnmountAtEnd {
    std::filesystem::path folder;
    ~TUnmountAtEnd()
    {
        // MNT_DETACH takes the mount out of the tree even while a monitor still has it in use. It
        // has to be gone before the next case, because a folder that something is mounted on can't
        // be removed. Where the case did not get as far as mounting, the call fails without
        // effect.
        if (!folder.empty())
            ::umount2(folder.c_str(), MNT_DETACH);
    }
};

// Whether mounts can be tried here (a case that needs one is left out, and says so, where not).
bool MountsAllowed(const std::filesystem::path& root)
{
    const std::filesystem::path probe = root / "mount-probe";
    std::filesystem::create_directories(probe);
    // The probe is unmounted before its folder is removed, as a mount point can't be deleted. What
    // is found here decides for a whole test whether its mounted cases run.
    const bool allowed = MountScratch(probe);
    if (allowed)
        ::umount2(probe.c_str(), MNT_DETACH);
    std::filesystem::remove(probe);
    if (!allowed)
        std::cout << "[   NOTE   ] mounts are not allowed here (" << std::strerror(errno)
                  << "): the mounted cases are left out\n";
    return allowed;
}

std::vector<TNameLoss> NameLosses(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    // These paths appear in the expected reports, which must name the folder that really moved:
    // the parent or the grandparent, not simply the watched one.
    const std::string g = (root / "g").string(), p = (root / "g/p").string();
    return {
        {"deleted", false, [](auto& r) { fs::remove_all(r / "g/p/tree"); }, "was deleted"},
        {"renamed", false, [](auto& r) { fs::rename(r / "g/p/tree", r / "g/p/tree-moved"); }, "was moved or renamed"},
        {"parent renamed", false, [](auto& r) { fs::rename(r / "g/p", r / "g/p-moved"); },
         "was moved or renamed with the folder " + p + " above it"},
        {"grandparent renamed", false, [](auto& r) { fs::rename(r / "g", r / "g-moved"); },
         "was moved or renamed with the folder " + g + " above it"},
        {"parent moved away and its path made again", false,
         [](auto& r) {
             // Afterwards a folder exists at the watched name again, but another one. A monitor
             // that merely asked whether the name exists would notice nothing; it has to know
             // which folder it watched.
             fs::rename(r / "g/p", r / "g/p-old");
             fs::create_directories(r / "g/p/tree/a");
         },
         "was moved or renamed with the folder " + p + " above it"},
        {"link on the way pointed elsewhere", true,
         [](auto& r) {
             // The new link is made under another name and renamed over the old one, so "l" exists
             // at every moment and merely leads elsewhere. Its target "g/q" is relative and is
             // looked up from root.
             fs::create_directories(r / "g/q/tree");
             fs::create_directory_symlink("g/q", r / "l.new");
             fs::rename(r / "l.new", r / "l");
         },
         "is no longer at its name: the link " + (root / "l").string() + " on its way was changed"},
        {"file system mounted on the way", false, [](auto& r) { ASSERT_TRUE(MountScratch(r / "g")); },
         "is no longer at its name: a file system was mounted or unmounted there or on its way", "g"},
        {"file system mounted on the folder itself", false, [](auto& r) { ASSERT_TRUE(MountScratch(r / "g/p/tree")); },
         "is no longer at its name: a file system was mounted or unmounted there or on its way", "g/p/tree"},
    };
}

// A hold on a monitor's next read of events (through its test seam), on the test's word: the
// changes a test makes meanwhile pile up in one batch, which the hold may have lost.  Shared
// with the monitor, which may outlive the test's body; released at the latest when the test's
// guard goes.
class TReadHold {
public:
    // The argument says what the held read returns: true has the monitor treat its batch as lost,
    // false lets it read the events that piled up.
    explicit TReadHold(bool lose) : lose_(lose), released_(release_.get_future().share()) {}
    void Arm() { armed_ = true; }
    // The seam: holds the first read after Arm until Release.
    bool Read()
    {
        // Reads before Arm leave the counter alone, as the second condition is not evaluated then.
        // The first read after it gets 1 and is held; later ones get 2 and more and pass with
        // false, so one batch at most is held or lost.
        if (!armed_.load() || ++holds_ != 1)
            return false;
        // Blocks the monitor's thread, not the test. If Release came first, the future is ready
        // and the wait returns at once.
        released_.wait();
        return lose_;
    }
    bool Holding() const { return holds_.load() >= 1; }
    void Release()
    {
        // A promise takes its value once and raises an exception the second time. The test
        // releases the hold and its guard does so again, so the second call has to do nothing.
        std::call_once(once_, [this] { release_.set_value(); });
    }
    // A failed assertion leaves the test before its own Release. The guard then frees the monitor
    // ahead of TearDown, which would otherwise wait in vain for a thread stuck in Read.
    struct TGuard {
        std::shared_ptr<TReadHold> hold;
        ~TGuard() { hold->Release(); }
    };

private:
    const bool lose_;
    std::atomic<bool> armed_{false};
    std::atomic<int> holds_{0};
    // Declared before the future, which the constructor takes from it: members are initialized in
    // the order of their declaration, not in that of the constructor's list.
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::once_flag once_;
};

void MakeNamedTree(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    // These are the names a previous case may have left in root; what it moved within "g" goes
    // with that folder. For "l", remove_all deletes the link and not the folder it leads to.
    for (const char* stale : {"g", "g-moved", "l"})
        fs::remove_all(root / stale);
    fs::create_directories(root / "g/p/tree/a");
    fs::create_directory_symlink("g/p", root / "l");
}

}  // namespace

TEST_F(FolderMonitorFixture, AFolderWhoseNameIsTakenUnderAnyPartOfItEndsTheMonitorWithAReport)
{
    using namespace kitClasses;
    struct Filter {
        uint32_t filter;
        bool subtree;
    } filters[] = {
        {FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, true},
        {FILE_NOTIFY_CHANGE_SIZE, false},  // a filter without name changes hears its name go too
        {FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE, true},
    };
    const bool mounts = MountsAllowed(root);
    for (const Filter& f : filters)
        for (const TNameLoss& c : NameLosses(root)) {
            // Where mounting is refused, just the cases that need it are passed over; the others
            // run in full.
            if (c.mounts && !mounts)
                continue;
            SCOPED_TRACE(std::string(c.what) + ", filter " + std::to_string(f.filter) + (f.subtree ? ", subtree" : ""));
            MakeNamedTree(root);
            // In place before the case acts, so that an assertion that ends the test early still
            // takes the mount away, and ahead of TearDown's removal of root.
            const TUnmountAtEnd unmount{c.mounts ? root / c.mounts : std::filesystem::path()};
            // The case with the link watches "l/tree", and the report is expected to use that
            // name, the one given to the monitor, instead of the folder the link leads to.
            const std::filesystem::path watched = root / (c.throughLink ? "l/tree" : "g/p/tree");
            auto* m = new TCounted<TkitFolderMonitorThread>([this] { ++changes; }, destroyed, alive);
            // Shared with the monitor, which outlives this pass if an assertion ends it early.
            auto report = std::make_shared<std::string>();
            auto watchedAtReport = std::make_shared<std::vector<std::string>>(1, "not reported");
            m->OnFailure = [report, watchedAtReport, m](const std::string& message) {
                *report = message;
                *watchedAtReport = m->WatchedFolders();
            };
            m->AfterConstruction();
            m->SetDirectoryOptions(watched.string(), f.subtree, f.filter);
            m->Resume();
            // With the subtree watched, the deepest folder is waited for; without it "a" would not
            // appear in the list, so the watched folder itself is asked for.
            ASSERT_TRUE(PumpUntil([&] { return Watched(m, f.subtree ? watched / "a" : watched); }));
            const int ended = destroyed.load();
            c.act(root);
            ASSERT_TRUE(PumpUntil([&] { return destroyed.load() == ended + 1; })) << "the monitor went on";
            EXPECT_EQ(*report, "The watched folder " + watched.string() + " " + c.says + "; the monitor ended");
            EXPECT_TRUE(watchedAtReport->empty()) << "WatchedFolders still lists " << watchedAtReport->front();
        }
}

TEST_F(FolderMonitorFixture, AMonitorAskedToWaitWatchesTheFolderMadeAgainAtItsNameNotTheOneMovedAway)
{
    namespace fs = std::filesystem;
    const bool mounts = MountsAllowed(root);
    for (const TNameLoss& c : NameLosses(root)) {
        if (c.mounts && !mounts)
            continue;
        SCOPED_TRACE(c.what);
        MakeNamedTree(root);
        const TUnmountAtEnd unmount{c.mounts ? root / c.mounts : fs::path()};
        const fs::path watched = root / (c.throughLink ? "l/tree" : "g/p/tree");
        auto* m = new TCounted<TkitFolderMonitorThread>([this] { ++changes; }, destroyed, alive);
        auto partReports = std::make_shared<std::vector<std::string>>();
        auto failure = std::make_shared<std::string>();
        // The handlers own what they write to, so a report that comes after a failed assertion has
        // left the test still finds its vector and string.
        m->OnWatchFailure = [partReports](const std::string& message) { partReports->push_back(message); };
        m->OnFailure = [failure](const std::string& message) { *failure = message; };
        m->AfterConstruction();
        m->SetDirectoryOptions(watched.string(), true, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME);
        m->SetWaitForFolder(true);
        m->Resume();
        ASSERT_TRUE(PumpUntil([&] { return Watched(m, watched / "a"); }));
        c.act(root);
        ASSERT_TRUE(PumpUntil([&] { return !partReports->empty(); }));
        // The reason has the same wording as in the test before, with another ending: the monitor
        // waits and does not end.
        EXPECT_EQ(partReports->front(), "The watched folder " + watched.string() + " " + c.says +
                                           "; waiting for it to come back");

        // Made again at the name (where the loss did not do that already): that folder and
        // its tree are watched, nothing of the one that went.
        const int before = changes.load();
        // Makes just what is missing. Where the case made the path again itself, the two new
        // levels are added; where a file system was mounted on "g", the whole path is made inside
        // that mount.
        fs::create_directories(watched / "new/deep");
        EXPECT_TRUE(PumpUntil([&] { return Watched(m, watched / "new/deep"); }));
        EXPECT_TRUE(PumpUntil([&] { return changes.load() > before; })) << "its coming is a change";
        // The folder that was moved away still exists under its other name. An entry outside the
        // watched name would show that the monitor kept following it.
        for (const std::string& folder : m->WatchedFolders())
            EXPECT_TRUE(folder == watched.string() || folder.starts_with(watched.string() + "/")) << folder;
        EXPECT_TRUE(ChangeSeenIn(watched / "new/deep", changes));
        EXPECT_EQ(*failure, "");
        const int ended = destroyed.load();
        m->Terminate();
        EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == ended + 1; }));
    }
}

TEST_F(FolderMonitorFixture, TheReportNamesTheFolderThatLeftItsNameNotAnotherTouchedInTheSameMoment)
{
    namespace fs = std::filesystem;
    MakeNamedTree(root);
    const fs::path watched = root / "g/p/tree";
    // The seam holds the monitor before its next read, so that both changes below come in one
    // batch, the folder above merely touched first.
    auto hold = std::make_shared<TReadHold>(false);
    TReadHold::TGuard guard{hold};
    auto* m = new TCounted<TkitFolderMonitorThread>([this] { ++changes; }, destroyed, alive);
    auto report = std::make_shared<std::string>();
    m->OnFailure = [report](const std::string& message) { *report = message; };
    m->LoseEventsForTest = [hold] { return hold->Read(); };
    m->AfterConstruction();
    m->SetDirectoryOptions(watched.string(), false, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME);
    m->Resume();
    ASSERT_TRUE(PumpUntil([&] { return Watched(m, watched); }));
    hold->Arm();
    // The monitor sleeps until something happens, so one event is needed to bring it to the seam.
    // Changes made before it is held there could be read separately and would not share a batch.
    std::ofstream(watched / "wake-up") << "w";
    ASSERT_TRUE(PumpUntil([&] { return hold->Holding(); }));
    // An attribute change of "g" goes first in the batch, and the rename of "g/p" follows. A
    // monitor that blamed the first folder it heard of would name "g"; the report must name "g/p".
    fs::permissions(root / "g", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::rename(root / "g/p", root / "g/p-moved");
    hold->Release();
    ASSERT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
    EXPECT_EQ(*report, "The watched folder " + watched.string() + " was moved or renamed with the folder " +
                          (root / "g/p").string() + " above it; the monitor ended");
}

TEST_F(FolderMonitorFixture, LostEventsAreAChangeAndASubtreeWatchWalksItsTreeAgain)
{
    namespace fs = std::filesystem;
    const fs::path outside = root.string() + "-outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(root / "leaving/inner");
    // The seam holds the monitor before its next read until the changes below are made, and
    // then has that batch lost.
    auto hold = std::make_shared<TReadHold>(true);
    TReadHold::TGuard guard{hold};
    auto* m = new TCounted<TkitFolderMonitorThread>([this] { ++changes; }, destroyed, alive);
    m->LoseEventsForTest = [hold] { return hold->Read(); };
    m->AfterConstruction();
    m->SetDirectoryOptions(root.string(), true,
                           kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME | kitClasses::FILE_NOTIFY_CHANGE_DIR_NAME);
    m->Resume();
    // Both folders have to be watched before the events are lost: the test expects the one to get
    // its new name and the other to be let go, which needs a watch to start from.
    ASSERT_TRUE(PumpUntil([&] { return Watched(m, root / "sub") && Watched(m, root / "leaving/inner"); }));
    const int before = changes.load();
    hold->Arm();
    std::ofstream(root / "wake-up") << "w";
    ASSERT_TRUE(PumpUntil([&] { return hold->Holding(); }));
    // The events of these three changes are the ones thrown away: a folder made, one renamed and
    // one moved out. The monitor can learn of them just by comparing its watches with the tree as
    // it now is.
    fs::create_directories(root / "made/inner");
    fs::rename(root / "sub", root / "renamed");
    fs::rename(root / "leaving", outside / "left");
    hold->Release();

    EXPECT_TRUE(PumpUntil([&] { return changes.load() > before; })) << "lost events are a change";
    EXPECT_TRUE(PumpUntil([&] { return Watched(m, root / "made/inner") && Watched(m, root / "renamed"); }));
    EXPECT_FALSE(AnyWatchedBelow(m, root / "sub"));
    EXPECT_FALSE(AnyWatchedBelow(m, root / "leaving")) << "a folder moved out meanwhile is let go";
    EXPECT_TRUE(ChangeSeenIn(root / "made/inner", changes));
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
    fs::remove_all(outside);
}

TEST_F(FolderMonitorFixture, AQueueThatOverflowsWhileTheMonitorReportsHasItsTreeWalkedAgain)
{
    namespace fs = std::filesystem;
    int queueLength = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLength;
    // Without a readable limit the number stays 0. Above 1 << 20 = 1,048,576 events the flood
    // would take too long, so the test is skipped in both cases.
    if (queueLength <= 0 || queueLength > 1 << 20)
        GTEST_SKIP() << "the length of inotify's queue is not known here: " << queueLength;
    // The first report runs on the main thread while the monitor waits for it: the changes it
    // makes pile up in the kernel's queue until it overflows, and the folders made after that
    // are lost events.
    auto flooded = std::make_shared<std::atomic<bool>>(false);
    auto* m = new TCounted<TkitFolderMonitorThread>(
        [this, flooded, queueLength, root = root] {
            ++changes;
            // The first report floods and later ones merely count; otherwise the monitor's report
            // of the overflow would start the next flood.
            if (flooded->exchange(true))
                return;
            const fs::path file = root / "flood";
            // The loop runs once more than half the limit: for 16384 it makes 8193 passes and
            // 16386 events. Creation and deletion take turns, since inotify merges an event with
            // an equal one waiting just before it.
            for (int i = 0; i <= queueLength / 2; ++i) {  // a name made and deleted: two events
                std::ofstream(file) << "";
                fs::remove(file);
            }
            fs::create_directories(root / "late/inner");
        },
        destroyed, alive);
    m->AfterConstruction();
    m->SetDirectoryOptions(root.string(), true, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME | kitClasses::FILE_NOTIFY_CHANGE_DIR_NAME);
    m->Resume();
    ASSERT_TRUE(PumpUntil([&] { return Watched(m, root / "sub"); }));
    ASSERT_TRUE(PumpUntil([&] {
        // The report and its whole flood run on this thread, within the pumping of PumpUntil. When
        // the flag is seen here the folders in "late" have therefore been made.
        std::ofstream(root / "start") << "s";
        return flooded->load();
    }));
    // The allowance is longer than usual because the monitor first has to work through the full
    // queue.
    EXPECT_TRUE(PumpUntil([&] { return Watched(m, root / "late/inner"); }, 20000ms));
    EXPECT_TRUE(ChangeSeenIn(root / "late/inner", changes));
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

TEST(kitFolderPathWatch, FoldersOnTheWayThatAUserMayNotReadAreNamedAndAWaitWhereTheNameCannotBeHeardFails)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kit-folder-path-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The watched folder lies below one that may be passed but not read, so it can itself be
    // watched while "locked" on its way can't: inotify asks for read permission.
    fs::create_directories(root / "locked/open/tree");
    fs::create_directories(root / "hidden");
    // Others may pass through these two but not read them, so not watch them either.
    fs::permissions(root / "locked", fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(root / "hidden", fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // Rights given up can't simply be taken back, so this runs in a child process and the
    // remaining tests keep theirs. The child answers with a number for the step that failed, which
    // the parent checks.
    const int status = FileHelpers::RunInChild([&] {
        if (!FileHelpers::GiveUpRoot())
            return 10;
        const int inotify = inotify_init1(IN_CLOEXEC);
        kitClasses::TFolderPathWatch way;
        int error = 0;
        std::vector<kitClasses::TFolderWatchFailure> failures;
        if (way.Watch(inotify, (root / "locked/open/tree").string(), IN_MODIFY, error, failures) < 0)
            return 11;  // the folder itself can be watched
        // Exactly one failure is expected: the folders above "locked" and those below it can be
        // watched, and the one that can't does not make the whole watch fail.
        if (failures.size() != 1 || failures[0].Folder != (root / "locked").string() || failures[0].Error != EACCES)
            return 12;  // the one on the way that cannot is named
        const int wake = ::eventfd(0, EFD_CLOEXEC);
        std::string reason;
        failures.clear();
        // The missing folder would appear in "hidden", which can't be watched. Nothing writes to
        // the wake descriptor, so a wait that went on regardless would leave the child hanging; it
        // has to fail at once and say why.
        if (kitClasses::WaitForFolderAt((root / "hidden/tree").string(), wake, reason, failures) !=
            kitClasses::TFolderWait::Failed)
            return 13;
        if (reason != "cannot watch " + (root / "hidden").string() + ", where it would appear: " + std::strerror(EACCES))
            return 14;
        return 0;
    });
    EXPECT_EQ(status, 0) << "10: still root, 11: folder not watched, 12: folder on the way not named, 13, 14: the "
                            "wait did not fail with the folder it cannot hear";
    fs::remove_all(root);
}

TEST_F(FolderMonitorFixture, FoldersThatCannotBeWatchedAreReportedAndTheRestIsWatched)
{
    // A chain of folders so deep that its full path exceeds what the system accepts, which gives
    // ENAMETOOLONG. The number of levels is checked so that a chain cut short does not make the
    // test pass for nothing.
    const TooDeepChain chain(root, 20);
    ASSERT_EQ(chain.Levels(), 20u);
    std::string report;
    TkitFolderMonitorThread* m = Start(root.string(), true, kitClasses::FILE_NOTIFY_CHANGE_FILE_NAME,
                                       [&](const std::string& message) { report = message; });
    EXPECT_TRUE(PumpUntil([&] { return !report.empty(); }));
    EXPECT_NE(report.find("Cannot watch the folder " + root.string() + "/" + chain.Level()), std::string::npos)
        << report;
    EXPECT_NE(report.find(std::strerror(ENAMETOOLONG)), std::string::npos) << report;
    EXPECT_TRUE(Watched(m, root / "sub"));
    // A failure to watch one part is no end of the monitor: the subfolder beside the chain still
    // brings its changes.
    EXPECT_TRUE(ChangeSeenIn(root / "sub", changes)) << "the monitor goes on";
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

TEST_F(FolderMonitorFixture, ASubtreeWatchStaysOnItsMountAndOutOfPseudoFileSystems)
{
    struct Case {
        std::string root, child;
        bool descends;
    } cases[] = {
        {root.string(), (root / "sub").string(), true},
        {"/", "/proc", false},  // another mount
        {"/", "/sys", false},
        {"/proc", "/proc/sys", false},  // a pseudo file system: not even within its mount
        {"/sys", "/sys/kernel", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kitClasses::FolderWatchDescends(c.root, c.child), c.descends) << c.root << " " << c.child;

    TkitFolderMonitorThread* m = Start("/proc", true, kitClasses::FILE_NOTIFY_CHANGE_DIR_NAME);
    ASSERT_TRUE(PumpUntil([&] { return Watched(m, "/proc"); }));
    // The subtree option is on, yet the list holds the start folder alone: a pseudo file system
    // can be watched at its root but is not walked.
    EXPECT_EQ(m->WatchedFolders(), std::vector<std::string>{"/proc"});
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

// ---- Registry monitor ----------------------------------------------------------------------

namespace {

struct RegistryMonitorFixture : ::testing::Test {
    std::filesystem::path folder;
    Registry::TRegistryFolders previous;
    std::atomic<int> changes{0};
    std::atomic<int> destroyed{0};
    TAliveMonitors alive;

    void SetUp() override
    {
        // The folder is removed but not made here, so the first write to the registry has to make
        // it. One test depends on that to start a monitor before the folder exists.
        folder = std::filesystem::temp_directory_path() / ("kit-regmon-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        previous = Registry::SetRegistryFolders({folder.string(), folder.string()});
    }
    void TearDown() override
    {
        // The monitors end before the former registry folders are set again, so none of them goes
        // on to read a hive that does not belong to the test.
        EXPECT_TRUE(alive.EndAll());
        Registry::SetRegistryFolders(previous);
        std::filesystem::remove_all(folder);
    }
    kitClasses::TkitRegistryMonitorThread* Start(const std::string& key, bool subtree, uint32_t filter)
    {
        return StartCounting(key, subtree, filter, changes);
    }
    kitClasses::TkitRegistryMonitorThread* StartCounting(const std::string& key, bool subtree, uint32_t filter,
                                                        std::atomic<int>& counter)
    {
        // Counts into the counter it is given, so two monitors in one test can be told apart. The
        // counter is held by reference and must outlive the thread.
        auto* m = new TCounted<kitClasses::TkitRegistryMonitorThread>([&counter] { ++counter; }, destroyed, alive);
        m->AfterConstruction();
        m->SetRegistryKeyOptions(Registry::HKEY_CURRENT_USER, key, subtree, filter);
        m->Resume();
        return m;
    }
    static void Write(const std::string& key, const std::string& name, const std::string& value)
    {
        Registry::TRegistry reg;
        // A failed assertion in here leaves just this helper; the calling test goes on and fails
        // where it waits for the change.
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }
};

}  // namespace

TEST(kitRegistrySnapshot, SelectsTheChangesItsFilterNames)
{
    using namespace kitClasses;
    // The three parts are whether the key exists, a text of its names and a text of its values.
    // "renamed" differs from "bare" in the second alone and "rewritten" in the third alone, so
    // each pair tests one kind of change.
    TRegKeySnapshot absent, bare{true, "", "v1"}, renamed{true, "a\n", "v1"}, rewritten{true, "", "v2"};
    struct Case {
        const TRegKeySnapshot& before;
        const TRegKeySnapshot& after;
        uint32_t filter;
        bool selected;
    } cases[] = {
        {absent, bare, 0, true},  // a key that appears always counts
        {bare, absent, 0, true},
        {bare, renamed, REG_NOTIFY_CHANGE_NAME, true},
        {bare, renamed, REG_NOTIFY_CHANGE_LAST_SET, false},
        {bare, rewritten, REG_NOTIFY_CHANGE_LAST_SET, true},
        {bare, rewritten, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES, false},
        {bare, bare, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegChangeSelected(c.before, c.after, c.filter), c.selected) << c.filter;
}

TEST_F(RegistryMonitorFixture, AKeyCreatedWrittenAndDeletedIsReportedEachTimeAndOtherKeysNotAtAll)
{
    auto* m = Start("Software\\Watched", true, kitClasses::REG_NOTIFY_CHANGE_NAME | kitClasses::REG_NOTIFY_CHANGE_LAST_SET);
    // The monitor reads the hive once it runs; until then a change could be its first reading.
    ASSERT_TRUE(PumpUntil([&] { return m->Readings() > 0; }));
    // The other key lies in the same hive, so the monitor may read the file again; it must still
    // find its own key unchanged and keep quiet.
    Write("Software\\Elsewhere", "x", "1");
    EXPECT_FALSE(HappensWithin(150ms, [&] { return changes.load() > 0; })) << "another key's change is not reported";
    // Creating the key and writing its value are two changes of the hive, one after the other
    // (made at once, the monitor may read the hive once, after both).
    {
        Registry::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Watched", true));
    }
    // The exact count is waited for before the next step. Key, value and deletion thus bring 1, 2
    // and 3, one report for each.
    ASSERT_TRUE(PumpUntil([&] { return changes.load() == 1; }));
    EXPECT_TRUE(m->KeyExists());
    Write("Software\\Watched", "v", "1");
    ASSERT_TRUE(PumpUntil([&] { return changes.load() == 2; }));
    Registry::ChangeHive(Registry::HKEY_CURRENT_USER, [](Registry::THive& h) { return h.DeleteKey("Software\\Watched"); });
    ASSERT_TRUE(PumpUntil([&] { return changes.load() == 3; }));
    EXPECT_FALSE(m->KeyExists());
    EXPECT_FALSE(HappensWithin(100ms, [&] { return changes.load() > 3; }));
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

TEST_F(RegistryMonitorFixture, AValueWrittenIsReportedOnlyWithTheValueFilter)
{
    // Key and value exist before the monitors start, so the first reading already holds them and
    // they don't count as a change.
    Write("Software\\Watched", "v", "1");
    auto* names = Start("Software\\Watched", false, kitClasses::REG_NOTIFY_CHANGE_NAME);
    std::atomic<int> valueChanges{0};
    auto* values = StartCounting("Software\\Watched", false, kitClasses::REG_NOTIFY_CHANGE_LAST_SET, valueChanges);
    ASSERT_TRUE(PumpUntil([&] { return names->Readings() > 0 && values->Readings() > 0; }));
    // The value keeps its name and changes its content from "1" to "2". That concerns the value
    // filter alone, so the other monitor must stay at 0.
    Write("Software\\Watched", "v", "2");
    EXPECT_TRUE(PumpUntil([&] { return valueChanges.load() == 1; }));
    EXPECT_FALSE(HappensWithin(100ms, [&] { return changes.load() > 0; })) << "a value is no name change";
    // A new direct subkey reaches the name filter even though the subtree is not watched: the list
    // of a key's subkeys belongs to the key itself.
    Write("Software\\Watched\\Child", "c", "1");
    EXPECT_TRUE(PumpUntil([&] { return changes.load() == 1; })) << "a new subkey is";
    names->Terminate();
    values->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 2; }));
}

TEST_F(RegistryMonitorFixture, TheRegistryFolderTakenUnderAnyPartOfItsNameIsTheKeyGoneAndItsNewHiveIsHeard)
{
    namespace fs = std::filesystem;
    // One level more than needed, so that a case can rename the registry's parent folder while
    // everything stays within the test's own folder.
    const fs::path outer = folder / "outer", registry = outer / "registry";
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"deleted", [&] { fs::remove_all(registry); }},
        {"renamed", [&] { fs::rename(registry, outer / "registry-moved"); }},
        {"parent renamed", [&] { fs::rename(outer, folder / "outer-moved"); }},
        {"replaced by an empty folder",
         [&] {
             fs::rename(registry, outer / "registry-old");
             fs::create_directory(registry);
         }},
    };
    Registry::SetRegistryFolders({registry.string(), registry.string()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case moved aside as well. The write after it makes the folder
        // and the hive again, so each monitor starts with the key in place.
        fs::remove_all(folder);
        Write("Software\\Watched", "v", "1");
        changes = 0;
        auto failure = std::make_shared<std::string>();
        auto* m = new TCounted<kitClasses::TkitRegistryMonitorThread>([this] { ++changes; }, destroyed, alive);
        m->OnFailure = [failure](const std::string& message) { *failure = message; };
        m->AfterConstruction();
        m->SetRegistryKeyOptions(Registry::HKEY_CURRENT_USER, "Software\\Watched", true,
                                 kitClasses::REG_NOTIFY_CHANGE_NAME | kitClasses::REG_NOTIFY_CHANGE_LAST_SET);
        m->Resume();
        // Both are needed first: without the key in its first reading its loss would be no change,
        // and without a watch on the folder the loss could go unheard.
        ASSERT_TRUE(PumpUntil([&] { return m->WatchesFolder() && m->KeyExists(); }));
        c.act();
        // Count and key are asked for together, so the one report must belong to the loss of the
        // key. In the renamed cases the old hive still exists elsewhere and must no longer be
        // read.
        EXPECT_TRUE(PumpUntil([&] { return changes.load() == 1 && !m->KeyExists(); })) << "the hive gone is the key gone";
        // The store makes its folder again with the next write: that hive is the one heard.
        Write("Software\\Watched", "v", "2");
        EXPECT_TRUE(PumpUntil([&] { return changes.load() == 2 && m->KeyExists(); })) << "the key written again";
        Write("Software\\Watched", "v", "3");
        EXPECT_TRUE(PumpUntil([&] { return changes.load() == 3; })) << "and every change after it";
        EXPECT_EQ(*failure, "");
        const int ended = destroyed.load();
        m->Terminate();
        EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == ended + 1; }));
    }
}

TEST_F(RegistryMonitorFixture, AMonitorStartedBeforeTheRegistryFolderIsMadeHearsItsFirstHive)
{
    Registry::SetRegistryFolders({(folder / "not/yet").string(), (folder / "not/yet").string()});
    auto failure = std::make_shared<std::string>();
    auto* m = new TCounted<kitClasses::TkitRegistryMonitorThread>([this] { ++changes; }, destroyed, alive);
    m->OnFailure = [failure](const std::string& message) { *failure = message; };
    m->AfterConstruction();
    m->SetRegistryKeyOptions(Registry::HKEY_CURRENT_USER, "Software\\Watched", false, kitClasses::REG_NOTIFY_CHANGE_LAST_SET);
    m->Resume();
    // A first reading happens even without folder or hive. It is the state with the key absent,
    // against which the write below counts as one change.
    ASSERT_TRUE(PumpUntil([&] { return m->Readings() > 0; }));
    EXPECT_FALSE(std::filesystem::exists(folder / "not")) << "watching makes no folder";
    Write("Software\\Watched", "v", "1");
    EXPECT_TRUE(PumpUntil([&] { return changes.load() == 1 && m->KeyExists(); }));
    EXPECT_EQ(*failure, "");
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}

// A pipe put at the hive's name is no hive and tells nothing: the monitor reads it without
// waiting (a reading that waited on it would leave the monitor deaf for good), reports no change,
// and hears the hive that takes its place and every change after it.
TEST_F(RegistryMonitorFixture, APipeAtTheHivesNameHoldsNothingUpAndTheHiveThatReplacesItIsHeard)
{
    namespace fs = std::filesystem;
    // Written first and copied, then overwritten with "1": the saved bytes are a valid hive whose
    // value differs from the one in place. Putting them back later is therefore a change the value
    // filter reports.
    Write("Software\\Watched", "v", "2");
    const std::string hive = Registry::HiveFileName(Registry::HKEY_CURRENT_USER);
    const std::string changedHive = FileHelpers::ReadFile(hive);
    Write("Software\\Watched", "v", "1");
    // A second name of the pipe outside the registry folder, so that the test can still free a
    // reader stuck on it once the hive has taken its place.
    const fs::path spare = fs::temp_directory_path() / ("kit-regmon-pipe-" + std::to_string(::getpid()));
    fs::remove(spare);
    ASSERT_EQ(::mkfifo(spare.c_str(), 0600), 0);
    struct TFreeReaders {
        fs::path Pipe;
        ~TFreeReaders()
        {
            // Opening the writing end releases a reader that is blocked in its own open, and
            // closing it gives that reader the end of the data. With O_NONBLOCK the call fails at
            // once when nobody reads, so the cleaning up can't get stuck itself.
            if (const int fd = ::open(Pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close(fd);
            std::error_code ec;
            fs::remove(Pipe, ec);
        }
    } freeReaders{spare};

    auto* m = Start("Software\\Watched", false, kitClasses::REG_NOTIFY_CHANGE_LAST_SET);
    ASSERT_TRUE(PumpUntil([&] { return m->Readings() > 0 && m->KeyExists(); }));
    const int64_t before = m->Readings();
    const fs::path planted = fs::path(hive).parent_path() / "pipe-planted";
    // The pipe gets a second name beside the hive and is then renamed onto it, so the hive's name
    // passes from file to pipe in one step and the monitor does not find it missing.
    ASSERT_EQ(::link(spare.c_str(), planted.c_str()), 0);
    fs::rename(planted, hive);
    EXPECT_TRUE(PumpUntil([&] { return m->Readings() > before; })) << "the pipe held the monitor's reading";
    EXPECT_FALSE(HappensWithin(100ms, [&] { return changes.load() > 0; })) << "a pipe tells nothing of the keys";
    // The monitor keeps the answer of its last reading of a real hive; a pipe is not taken for a
    // hive without the key.
    EXPECT_TRUE(m->KeyExists());

    const fs::path next = fs::path(hive).parent_path() / "hive-next";
    // Written under another name and then renamed, so the monitor can't read it half written. Its
    // value "2" against the "1" last read makes exactly one change.
    FileHelpers::WriteFile(next.string(), changedHive);
    fs::rename(next, hive);
    EXPECT_TRUE(PumpUntil([&] { return changes.load() == 1; })) << "the hive back in the pipe's place";
    Write("Software\\Watched", "v", "3");
    EXPECT_TRUE(PumpUntil([&] { return changes.load() == 2; })) << "and every change after it";
    m->Terminate();
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
}
