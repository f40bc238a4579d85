// The thread component, the thread timer and the folder and registry monitor components: the
// designer's answers, a component read from a window resource that starts after loading, the
// exception report, a new run replacing a running one, reports that meet, and monitors that
// start, restart and stop as their settings change, with nothing reported after a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "components/ComponentsStartup.h"
#include "components/kitComponents/kitComponents_Monitors.h"
#include "components/kitComponents/kitComponents_Threads.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/components/TooDeepChain.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitThreadComponentsTestSource {

using namespace std::chrono_literals;
using namespace kitComponents;

namespace {

// Runs the thread, timer and monitor components with real threads and checks where their handlers
// run, how often, and what still arrives after a stop. Worker threads hand their reports to the
// main thread, so a waiting test has to keep serving them; this helper calls CheckSynchronize
// until the condition holds or the time is up. It returns false on a timeout, which tests also
// use, with a short span, to show that something does not happen. The monitor fixture waits for
// its threads to end before it removes their folder.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds span = 5000ms)
{
    const auto limit = std::chrono::steady_clock::now() + span;
    while (!done()) {
        // Looked at after the condition, so a condition that already holds succeeds without
        // pumping at all.
        if (std::chrono::steady_clock::now() > limit)
            return false;
        Threads::CheckSynchronize(2);
    }
    return true;
}

// A root component that owns what a resource creates.
class Holder : public Classes::TComponent {
    FG_CLASS(Holder, TComponent)
public:
    using TComponent::TComponent;
};

// The returned root owns the components read into it, so pointers found through it are good just
// as long as the caller keeps the root.
std::unique_ptr<Holder> ReadResource(const std::string& text)
{
    Classes::RegisterClass<Holder>();
    auto root = std::make_unique<Holder>(nullptr);
    Classes::ReadComponentResText(text, *root, "test resource");
    return root;
}

std::string WriteResource(const Classes::TComponent& root) { return Classes::WriteComponentResText(root); }

// A thread component whose work is set when it is loaded, so a resource that starts it has its
// handler in place (handlers are not stored in resources).
std::atomic<int> gCountingRuns{0};
// Atomic because without Synchronized the handler writes it from the worker thread while the test
// reads it from the main one.
std::atomic<bool> gCountingOnMain{false};
class TCountingThreadComponent : public TkitThreadComponent {
    FG_CLASS(TCountingThreadComponent, TkitThreadComponent)
public:
    using TkitThreadComponent::TkitThreadComponent;
    void Loaded() override
    {
        OnExecute = [](Classes::TObject*) {
            ++gCountingRuns;
            gCountingOnMain = Threads::IsMainThread();
        };
        // Must come last: the base method is what starts a run stored with Suspended = False, and
        // a handler assigned afterwards could miss it.
        TkitThreadComponent::Loaded();
    }
};

// The thread component's tests: each starts with the counters of TCountingThreadComponent at
// zero, whatever ran before it.
class kitThreadComponent : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCountingRuns = 0;
        gCountingOnMain = false;
    }
};

class DesignedHolder : public Classes::TComponent {
    FG_CLASS(DesignedHolder, TComponent)
public:
    // The state is set before any child exists, so a component created with this owner is in
    // design state from its start.
    DesignedHolder() : TComponent(nullptr) { SetDesigning(true); }
};

}  // namespace

TEST_F(kitThreadComponent, InTheDesignerHasNoThreadAndDoesNothing)
{
    DesignedHolder form;
    auto* c = new TkitThreadComponent(&form);
    ASSERT_TRUE(c->InState(Classes::csDesigning));
    EXPECT_EQ(c->Thread(), nullptr);
    // With no thread behind it the component answers as if the work were over, and WaitFor returns
    // 0 at once instead of blocking on a thread that will never exist.
    EXPECT_TRUE(c->Terminated());
    EXPECT_EQ(c->Handle(), 0u);
    EXPECT_EQ(c->ThreadID(), 0u);
    EXPECT_EQ(c->WaitFor(), 0);
    bool ran = false;
    c->OnExecute = [&](Classes::TObject*) { ran = true; };
    // None of the three ways to get code run may do so here; the one flag is shared by the handler
    // and the synchronized call, so either would show.
    c->Execute();
    c->Resume();
    c->Synchronize([&] { ran = true; });
    EXPECT_FALSE(ran);
    c->SetSuspended(false);
    EXPECT_FALSE(c->Suspended()) << "kept as its own value";
}

TEST_F(kitThreadComponent, ReadWithSuspendedFalseRunsOnceAfterLoadingInTheMainThread)
{
    ComponentsStartup::StartComponents();
    Classes::RegisterClass<TCountingThreadComponent>();
    std::unique_ptr<Holder> root;
    // Suspended stands before Synchronized in the text. A thread started as soon as Suspended was
    // read would run its handler in the worker; starting after loading lets the later line count.
    root = ReadResource(
        "object Root: Holder\n"
        "  object Worker: TCountingThreadComponent\n"
        "    Priority = tpLower\n"
        "    Suspended = False\n"
        "    Synchronized = True\n"
        "  end\n"
        "end\n");
    auto* c = dynamic_cast<TkitThreadComponent*>(root->FindComponent("Worker"));
    ASSERT_NE(c, nullptr);
    // The handler runs in the main thread, which is busy in this very call, so WaitFor has to
    // serve synchronized calls while it waits or the test would hang.
    c->WaitFor();
    EXPECT_EQ(gCountingRuns.load(), 1);
    EXPECT_TRUE(gCountingOnMain.load()) << "Synchronized applies before the run";
    EXPECT_EQ(c->Priority(), Threads::tpLower);
}

TEST_F(kitThreadComponent, ResourceRoundTripsUnchanged)
{
    // ReadResource registers just Holder, so the four component classes named in the text have to
    // be known before it is called.
    ComponentsStartup::StartComponents();
    const std::string text =
        "object Root: Holder\n"
        "  object Worker: TkitThreadComponent\n"
        "    Priority = tpHigher\n"
        "    ReturnValue = 3\n"
        "    Synchronized = True\n"
        "  end\n"
        "  object Ticker: TkitThreadTimer\n"
        "    Interval = 250\n"
        "    Priority = tpLowest\n"
        "  end\n"
        "  object Watcher: TkitFolderMonitor\n"
        "    Folder = '/tmp'\n"
        "    NotifyFilters = [fmfWriteChange, fmfSecurityChange]\n"
        "    WatchSubTree = False\n"
        "  end\n"
        "  object Keys: TkitRegistryMonitor\n"
        "    RegistryKey = 'Software\\Pelorin'\n"
        "    RootKey = rrkLocalMachine\n"
        "    NotifyFilters = [rmfValueChange]\n"
        "  end\n"
        "end\n";
    std::unique_ptr<Holder> root = ReadResource(text);
    // An exact comparison, so it also fixes the order of the properties and shows that values left
    // at their defaults are not written.
    EXPECT_EQ(WriteResource(*root), text);
    auto* keys = dynamic_cast<TkitRegistryMonitor*>(root->FindComponent("Keys"));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetRootKey(), 0x80000002u);
    auto* watcher = dynamic_cast<TkitFolderMonitor*>(root->FindComponent("Watcher"));
    ASSERT_NE(watcher, nullptr);
    // Two filters in the set, two bits in the flags: 0x100 and 0x010 together make 0x110.
    EXPECT_EQ(watcher->GetNotifyOptionFlags(), 0x110u);
}

TEST_F(kitThreadComponent, AnEscapingExceptionIsReportedOnceInTheMainThread)
{
    // Without OnException: one error box naming the component, the class and the message.
    {
        RuntimeHooks::ScriptedMessageBoxes boxes;
        TkitThreadComponent c(nullptr);
        c.SetName("Loader");
        c.OnExecute = [](Classes::TObject*) { throw Exceptions::EConvertError("bad number"); };
        c.Execute();
        c.WaitFor();
        // Checked without pumping, so WaitFor must not return before the report has been
        // delivered.
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, "Thread Loader raised exception class EConvertError with message \"bad number\".");
        EXPECT_EQ(boxes.Log()[0].flags, 0x10010u);
    }
    // With OnException: the handler gets the exception's report, and no box shows.
    {
        RuntimeHooks::ScriptedMessageBoxes boxes;
        TkitThreadComponent c(nullptr);
        std::string seen;
        bool onMain = false;
        c.OnExecute = [](Classes::TObject*) { throw std::runtime_error("disk gone"); };
        c.OnException = [&](Classes::TObject* sender) {
            // The sender is the exception's report, not the component. The assertion leaves just
            // this handler; seen then stays unset and the check after the run fails.
            auto* e = dynamic_cast<TkitThreadException*>(sender);
            ASSERT_NE(e, nullptr);
            seen = e->ExceptionClass + ": " + e->Message;
            onMain = Threads::IsMainThread();
        };
        c.Execute();
        c.WaitFor();
        // The class name comes without its namespace: std::runtime_error is reported as
        // "runtime_error".
        EXPECT_EQ(seen, "runtime_error: disk gone");
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(boxes.Log().empty());
    }
}

TEST_F(kitThreadComponent, ANewRunReplacesARunningOneKeepingPriorityAndTerminateHandler)
{
    TkitThreadComponent c(nullptr);
    std::atomic<bool> release{false};
    std::atomic<int> started{0}, ended{0};
    // Holds each run in its handler until release is set, so the first is certain to be active
    // when the second starts. The locals are captured by reference, so both runs must be over
    // before the test returns.
    c.OnExecute = [&](Classes::TObject*) {
        ++started;
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        ++ended;
    };
    int terminated = 0;
    c.SetOnTerminate([&](Classes::TObject*) { ++terminated; });
    c.SetOnFinish([](Classes::TObject*) {});
    // Needed for the test to finish: a synchronized handler would loop in the main thread, which
    // is the one that has to set release.
    c.SetSynchronized(false);
    c.SetPriority(Threads::tpLower);
    c.Execute();
    ASSERT_TRUE(PumpUntil([&] { return started.load() == 1; }));
    // This thread is still running when the next one is created, so the two addresses cannot be
    // the same.
    kitClasses::TkitEventThread* first = c.Thread();
    // Set on the old thread, and the finish handler likewise, to prove below that neither passes
    // to the new one; a synchronized second run would also block the main thread.
    c.SetSynchronized(true);
    c.Execute();  // the first run is still in its handler
    EXPECT_NE(c.Thread(), first);
    EXPECT_EQ(c.Priority(), Threads::tpLower) << "priority carries over";
    EXPECT_FALSE(c.Synchronized()) << "a new thread is not synchronized";
    EXPECT_FALSE(static_cast<bool>(c.OnFinish())) << "nor has it a finish handler";
    release = true;
    c.WaitFor();
    // WaitFor covers the current thread; the replaced one ends on its own, so both ends are
    // counted here.
    EXPECT_TRUE(PumpUntil([&] { return ended.load() == 2; }));
    EXPECT_TRUE(PumpUntil([&] { return terminated == 1; }));
    // The timeout is the expected result: for a further 100 ms the count stays at 1, though two
    // runs have ended.
    EXPECT_FALSE(PumpUntil([&] { return terminated > 1; }, 100ms)) << "the old run's end is not reported";
}

TEST_F(kitThreadComponent, ReportsThatMeetAreRunOneAfterTheOther)
{
    TkitThreadComponent c(nullptr);
    std::atomic<int> inside{0}, maxInside{0}, calls{0};
    // Counts how many reports are inside at once and keeps the highest number seen. The 5 ms pause
    // gives a second report time to enter; if it did, the number would be 2.
    auto report = [&](void*) {
        const int now = ++inside;
        maxInside = std::max(maxInside.load(), now);
        std::this_thread::sleep_for(5ms);
        --inside;
        ++calls;
    };
    std::thread a([&] { c.SynchronizeEx(report, nullptr); });
    std::thread b([&] { c.SynchronizeEx(report, nullptr); });
    // Pump before joining: both threads wait in SynchronizeEx for the main thread, and a join
    // first would wait for them for ever.
    EXPECT_TRUE(PumpUntil([&] { return calls.load() == 2; })) << "neither report is dropped";
    a.join();
    b.join();
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(kitThreadTimer, TicksOnlyWhileEnabledAndRetimesOnANewInterval)
{
    TkitThreadTimer t(nullptr);
    EXPECT_FALSE(t.Enabled());
    EXPECT_EQ(t.Interval(), 1000u);
    std::atomic<int> ticks{0};
    t.OnTimer() = [&](Classes::TObject* sender) {
        EXPECT_EQ(sender, &t);
        ++ticks;
    };
    // A new interval on a disabled timer must not start it; at 10 ms, about ten ticks would fit
    // into the 100 ms watched next.
    t.SetInterval(10);
    EXPECT_FALSE(PumpUntil([&] { return ticks.load() > 0; }, 100ms)) << "disabled: never";
    t.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks.load() >= 3; }));
    t.SetEnabled(false);
    // Lets a tick that was already under way come to its end before the count is taken.
    std::this_thread::sleep_for(30ms);
    const int stopped = ticks.load();
    // One late tick is allowed: with stopped at 5, a count of 6 still passes and 7 fails.
    EXPECT_FALSE(PumpUntil([&] { return ticks.load() > stopped + 1; }, 100ms));
}

TEST(kitThreadTimer, AnExceptionInOnTimerIsReportedAndTheTimerGoesOn)
{
    TkitThreadTimer t(nullptr);
    std::atomic<int> ticks{0};
    int reports = 0;
    t.OnTimer() = [&](Classes::TObject*) {
        ++ticks;
        throw std::runtime_error("tick failed");
    };
    t.OnException = [&](Classes::TObject*) { ++reports; };
    t.SetInterval(5);
    t.SetEnabled(true);
    // Waiting for three of both shows that each exception gives a report and that the timer
    // survives more than the first one.
    EXPECT_TRUE(PumpUntil([&] { return ticks.load() >= 3 && reports >= 3; }));
}

// ---- Monitor components --------------------------------------------------------------------

namespace {

struct MonitorComponentFixture : ::testing::Test {
    std::filesystem::path root;
    // A plain int is enough, because the change reports are run in the main thread, where the
    // tests read it.
    int changes = 0;
    int serial = 0;

    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folder.
        root = std::filesystem::temp_directory_path() / ("kit-monitor-component-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    void TearDown() override
    {
        // Monitors let go end by themselves; one still ending when the program exits would
        // wait for the main thread for ever.
        EXPECT_TRUE(PumpUntil([] { return kitClasses::MonitorThreadsAlive() == 0; }));
        // Comes after the wait, so that no live monitor sees its folder being deleted.
        std::filesystem::remove_all(root);
    }
    // Makes a new name each time (f1, f2, ...), so it counts as a change even for a monitor that
    // looks at file names alone; rewriting one file would not.
    void Touch() { std::ofstream(root / ("f" + std::to_string(++serial))) << "x"; }
};

}  // namespace

TEST_F(MonitorComponentFixture, StartsWithActiveAndAHandlerOnlyAndRestartsOnEveryNewSetting)
{
    TkitFolderMonitor m(nullptr);
    EXPECT_EQ(m.Folder(), "/");
    EXPECT_TRUE(m.WatchSubTree());
    EXPECT_EQ(m.GetNotifyOptionFlags(), 0x003u);
    m.SetFolder(root.string());
    m.SetActive(true);
    EXPECT_FALSE(m.Running()) << "no handler, no thread";
    // The last missing condition: Active is already set, so assigning the handler starts the
    // thread.
    m.SetOnChange([&] { ++changes; });
    ASSERT_TRUE(m.Running());
    Threads::TThread* first = m.Thread();
    m.SetFolder(root.string());
    EXPECT_EQ(m.Thread(), first) << "the same folder neither stops nor restarts";
    m.SetNotifyFilters(FilterBit(fmfFileNameChange));
    EXPECT_NE(m.Thread(), first) << "new filters, new thread";
    // Touches again in each round, because the new thread may not be watching yet and a single
    // early file could be missed.
    EXPECT_TRUE(PumpUntil([&] {
        Touch();
        return changes > 0;
    }));
    m.SetActive(false);
    EXPECT_FALSE(m.Running());
}

TEST_F(MonitorComponentFixture, NothingReachesOnChangeAfterStopOrDestruction)
{
    auto m = std::make_unique<TkitFolderMonitor>(nullptr);
    m->SetFolder(root.string());
    m->SetOnChange([&] { ++changes; });
    m->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] {
        Touch();
        return changes > 0;
    }));
    // The condition is never true, so this simply pumps for 50 ms and delivers reports left over
    // from the touches above; otherwise they could be counted after the stop.
    PumpUntil([] { return false; }, 50ms);
    // A change whose report is on its way (the thread waits for the main thread) when the
    // monitor is stopped: the report must not arrive.
    const int before = changes;
    Touch();
    // Sleeps without pumping: the thread has time to notice the file, but its report stays
    // undelivered until the monitor is stopped.
    std::this_thread::sleep_for(100ms);
    m->SetActive(false);
    EXPECT_FALSE(PumpUntil([&] { return changes > before; }, 150ms));
    m->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] {
        Touch();
        return changes > before;
    }));
    const int alive = changes;
    Touch();
    std::this_thread::sleep_for(100ms);
    // The same situation with destruction in place of a stop. A report that got through now would
    // call into a component that is gone.
    m.reset();
    EXPECT_FALSE(PumpUntil([&] { return changes > alive; }, 150ms)) << "nothing after destruction";
}

TEST_F(MonitorComponentFixture, AFolderThatCannotBeWatchedClearsActiveWithAReport)
{
    TkitFolderMonitor m(nullptr);
    std::string report;
    m.OnError = [&](Classes::TObject*, const std::string& message) { report = message; };
    m.SetFolder((root / "missing").string());
    m.SetOnChange([&] { ++changes; });
    m.SetActive(true);
    // SetActive itself does not fail; the thread finds the folder missing and its report clears
    // Active, so the test has to pump for it.
    ASSERT_TRUE(PumpUntil([&] { return !m.Active(); }));
    EXPECT_NE(report.find("missing"), std::string::npos) << report;
    EXPECT_TRUE(PumpUntil([&] { return !m.Running(); })) << "the ended thread is let go";
}

TEST_F(MonitorComponentFixture, AFolderWhoseParentIsRenamedClearsActiveWithAReport)
{
    std::filesystem::create_directories(root / "parent/watched");
    TkitFolderMonitor m(nullptr);
    std::string report;
    m.OnError = [&](Classes::TObject*, const std::string& message) { report = message; };
    m.SetFolder((root / "parent/watched").string());
    m.SetOnChange([&] { ++changes; });
    m.SetActive(true);
    auto* t = dynamic_cast<kitClasses::TkitFolderMonitorThread*>(m.Thread());
    ASSERT_NE(t, nullptr);
    // Waits until the folder is really being watched. Renamed earlier, it would just be a folder
    // that cannot be found, which is a different report.
    ASSERT_TRUE(PumpUntil([&] { return !t->WatchedFolders().empty(); }));
    // Moves the parent, not the watched folder. A watch on the folder itself gets no event for
    // that, so the monitor has to look after the folders above it as well.
    std::filesystem::rename(root / "parent", root / "renamed");
    ASSERT_TRUE(PumpUntil([&] { return !m.Active(); }));
    EXPECT_EQ(report, "The watched folder " + (root / "parent/watched").string() +
                          " was moved or renamed with the folder " + (root / "parent").string() +
                          " above it; the monitor ended");
    EXPECT_TRUE(PumpUntil([&] { return !m.Running(); })) << "the ended thread is let go";
}

TEST_F(MonitorComponentFixture, FoldersInsideTheTreeThatCannotBeWatchedAreReportedWhileItStaysActive)
{
    const TooDeepChain chain(root, 20);
    // Makes sure the whole chain was built; a shorter one might be watched without any error and
    // leave nothing to report.
    ASSERT_EQ(chain.Levels(), 20u);
    TkitFolderMonitor m(nullptr);
    std::string report;
    m.OnError = [&](Classes::TObject*, const std::string& message) { report = message; };
    m.SetFolder(root.string());
    m.SetOnChange([&] { ++changes; });
    m.SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return !report.empty(); }));
    // Compared with the system's own text for the error, so the test does not depend on the
    // language in use.
    EXPECT_NE(report.find(std::strerror(ENAMETOOLONG)), std::string::npos) << report;
    EXPECT_TRUE(m.Active());
    EXPECT_TRUE(m.Running());
    // A failure deep in the tree costs just that part: new files at the top must still be
    // reported.
    EXPECT_TRUE(PumpUntil([&] {
        Touch();
        return changes > 0;
    }));
    m.SetActive(false);
}

TEST_F(MonitorComponentFixture, ARegistryMonitorReportsItsKeyOnly)
{
    // Puts the hives in the fixture's folder, so the changes below do not touch the user's
    // registry files.
    const auto previous = Registry::SetRegistryFolders({root.string(), root.string()});
    {
        TkitRegistryMonitor m(nullptr);
        // The root key is left at its default, which is why the changes below are made under
        // HKEY_CURRENT_USER.
        EXPECT_EQ(m.GetRootKey(), 0x80000001u);
        EXPECT_EQ(m.GetNotifyOptionFlags(), 0x5u);
        m.SetRegistryKey("Software\\Watched");
        m.SetOnChange([&] { ++changes; });
        m.SetActive(true);
        auto* t = dynamic_cast<kitClasses::TkitRegistryMonitorThread*>(m.Thread());
        ASSERT_NE(t, nullptr);
        // The first reading is what later ones are compared with. A key created before it would be
        // part of that starting state and never be reported.
        ASSERT_TRUE(PumpUntil([&] { return t->Readings() > 0; }));
        Registry::ChangeHive(Registry::HKEY_CURRENT_USER, [](Registry::THive& h) {
            h.CreateKey("Software\\Other");
            return true;
        });
        // A sibling under the same parent changes the same hive, yet it must not be taken for a
        // change of the watched key.
        EXPECT_FALSE(PumpUntil([&] { return changes > 0; }, 150ms));
        Registry::ChangeHive(Registry::HKEY_CURRENT_USER, [](Registry::THive& h) {
            h.CreateKey("Software\\Watched");
            return true;
        });
        // The key did not exist when the monitor started, so it has to notice the creation and not
        // just changes inside the key.
        EXPECT_TRUE(PumpUntil([&] { return changes == 1; }));
        Registry::ChangeHive(Registry::HKEY_CURRENT_USER, [](Registry::THive& h) { return h.DeleteKey("Software\\Watched"); });
        EXPECT_TRUE(PumpUntil([&] { return changes == 2; })) << "created and deleted: reported twice";
    }
    // Placed after the inner block, so the monitor is destroyed before the folders are switched
    // back under it.
    Registry::SetRegistryFolders(previous);
}

}  // namespace kitThreadComponentsTestSource
