// The single-instance component against another process (util-linux flock holds the identity's
// lock, as a first copy does), the automatic-start component's entries (one registration after
// a form is read), and the shutdown component: its veto, and the requests that systemd-logind
// receives, played by python3-dbusmock's logind template on a private bus of the test's own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/kitComponents/kitComponents_OneInstance.h"
#include "components/kitComponents/kitComponents_Session.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/core/InstanceGuard.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitSessionTestSource {

using namespace kitComponents;
namespace fs = std::filesystem;
using TestEnv::ScopedEnv;

namespace {

// Exercises three components through what they leave outside themselves: a lock file that another
// process can try, autostart entry files on disk, and requests handed to a session manager. The
// fixtures point the XDG variables at scratch folders, so locks and entries land there instead of
// in the user's own folders. Shutdown requests go first to a manager that records them, then to
// one talking to a mocked logind on a private bus. The application, the held identities and the
// session manager are process-wide, so tests reset them or put the previous one back before the
// next test runs.
constexpr int kPeerTimeoutMs = 15000;

class OneInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from a fresh application, so that a Terminated or ShowMainForm changed by an
        // earlier test is not carried over. The title matters: it becomes the front of the
        // identity, "Viewer.OneInstance.".
        Forms::DestroyApplication();
        Forms::Application().SetTitle("Viewer");
    }
    void TearDown() override
    {
        // Reaps the child before the QProcess member is destroyed. A test that never called
        // HoldElsewhere finds it NotRunning and skips this.
        if (holder_.state() != QProcess::NotRunning) {
            holder_.kill();
            holder_.waitForFinished();
        }
        // An identity once taken stays with the process, not with the component that asked, so it
        // must be given back here, while the scratch folder still exists.
        kitReleaseOneInstances();
        Forms::DestroyApplication();
        // This flag lives outside the application object, so destroying the application does not
        // clear it; a test in which Check ended the program would otherwise leave it set.
        RuntimeHooks::SetApplicationTerminating(false);
    }

    // Uses the same MarkerStem as the guard, so that the test and the component meet at one file
    // in the scratch folder.
    std::string LockPath(const std::string& identity) const
    {
        return (runtime_.path() / (InstanceGuard::MarkerStem(identity) + ".lock")).string();
    }
    // Another process holds identity's lock, as a first copy does.
    void HoldElsewhere(const std::string& identity)
    {
        // With -n, flock gives up at once if the lock is taken. The shell prints "held" after the
        // lock is acquired, so that word is the signal that the identity is occupied; exec then
        // turns the shell into a sleep that keeps it so for up to 60 seconds.
        holder_.start("flock", {"-n", QString::fromStdString(LockPath(identity)), "-c", "echo held; exec sleep 60"});
        // A failed ASSERT leaves this helper, not the test that called it; the test goes on and
        // its own expectations then fail too.
        ASSERT_TRUE(holder_.waitForReadyRead(kPeerTimeoutMs));
        ASSERT_EQ(holder_.readAll().trimmed(), "held");
    }
    // Whether another process could take identity's lock now.
    bool FreeElsewhere(const std::string& identity)
    {
        // Tries the lock without waiting and runs "true" under it, so a success gives the lock
        // straight back and leaves nothing held. A lock in use, or a flock that cannot be started,
        // gives a nonzero result and counts as not free.
        return QProcess::execute("flock", {"-n", QString::fromStdString(LockPath(identity)), "true"}) == 0;
    }

    // Order matters: env_ is initialised from runtime_, so the folder must be declared first.
    // Destruction runs the other way, and the variable is let go before the folder.
    TestPaths::ScratchDir runtime_{"one"};
    ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    QProcess holder_;
};

}  // namespace

TEST_F(OneInstanceTest, OneIdentityExcludesAnotherProcessAndDifferentIdentitiesBothRun)
{
    HoldElsewhere("Viewer.OneInstance.");
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TkitOneInstance same(nullptr);
    // The holder is a flock and a sleep, with no window that could be brought forward.
    same.ActivatePrevInstance = false;
    // With no handler to object, finding another copy both returns true and ends the program: the
    // application is terminated and its main form is kept from showing.
    EXPECT_TRUE(same.Check());
    EXPECT_TRUE(same.Terminating());
    EXPECT_TRUE(Forms::Application().Terminated());
    EXPECT_FALSE(Forms::Application().ShowMainForm);
    EXPECT_TRUE(boxes.Log().empty());  // ShowMessage is off

    TkitOneInstance other(nullptr);
    // The identity is the title, then Identifier, then ".OneInstance.", so "B" gives
    // "ViewerB.OneInstance.". That is a different lock file, which the holder does not touch.
    other.Identifier = "B";
    EXPECT_FALSE(other.Check());
    EXPECT_FALSE(FreeElsewhere("ViewerB.OneInstance."));  // this process now holds it
    // A lock held by this very process does not count as another copy, so asking again is
    // harmless.
    EXPECT_FALSE(other.AlreadyRun());                       // and a second look here agrees

    kitReleaseOneInstances();
    EXPECT_TRUE(FreeElsewhere("ViewerB.OneInstance."));
}

TEST_F(OneInstanceTest, AHandlerThatClearsTerminateKeepsTheSecondCopyRunning)
{
    HoldElsewhere("Viewer.OneInstance.");
    TkitOneInstance instance(nullptr);
    instance.ShowMessage = true;
    instance.ActivatePrevInstance = false;
    int asked = 0;
    // The handler gets terminate by reference, already true; leaving it alone would end the
    // program, and clearing it lets the second copy run.
    instance.OnShowMessage = [&](Classes::TObject* sender, bool& terminate) {
        EXPECT_EQ(sender, &instance);
        EXPECT_TRUE(terminate);
        terminate = false;
        ++asked;
    };
    // Still true although the program goes on: the result says that another copy was found, not
    // that this one is ending.
    EXPECT_TRUE(instance.Check());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Forms::Application().Terminated());
    EXPECT_TRUE(Forms::Application().ShowMainForm);
}

TEST_F(OneInstanceTest, TheBuiltInMessageNamesTheApplication)
{
    HoldElsewhere("Viewer.OneInstance.");
    // Captures the box in a log instead of showing it, since a real one would wait for somebody to
    // answer.
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TkitOneInstance instance(nullptr);
    instance.ShowMessage = true;
    instance.ActivatePrevInstance = false;
    EXPECT_TRUE(instance.Check());
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Application \"Viewer\" is already running.");
    EXPECT_EQ(boxes.Log()[0].caption, "Viewer");
    // Masked so that just the icon is compared; the button and other bits may differ without
    // failing the test.
    EXPECT_EQ(boxes.Log()[0].flags & RuntimeHooks::MB_ICON_MASK, RuntimeHooks::MB_ICONWARNING);
}

TEST_F(OneInstanceTest, AFailedCheckIsReportedAndTheProgramRunsOn)
{
    // The lock file cannot be opened: a folder is in its place.
    fs::create_directories(LockPath("Viewer.OneInstance."));
    // Asked directly, the failure reaches the caller as an EkitOneInstance. It must not be taken
    // as "not running" or "already running", because neither is known.
    TkitOneInstance instance(nullptr);
    EXPECT_THROW((void)instance.AlreadyRun(), EkitOneInstance);

    std::string reported;
    // The handler captures a local string by reference, so the previous one is put back right
    // after the call, before that string can go out of scope.
    Classes::TExceptionHandler previous =
        Classes::SetExceptionHandler([&](Classes::TObject*, const std::exception& e) { reported = e.what(); });
    // Called by hand because no form is read here. Loaded makes the check itself, and hands the
    // exception to the handler instead of letting it stop the loading of a form.
    instance.Loaded();
    Classes::SetExceptionHandler(previous);
    EXPECT_NE(reported.find("Cannot tell whether \"Viewer\" is already running"), std::string::npos) << reported;
    EXPECT_FALSE(Forms::Application().Terminated());
    EXPECT_FALSE(instance.Terminating());
}

TEST_F(OneInstanceTest, TheProgramPathIsTheIdentityExactlyAsItIs)
{
    TkitOneInstance instance(nullptr);
    instance.ExeNameAsIdentifier = true;
    instance.Identifier = "x";
    // The path is used with its separators and case untouched; a program at /opt/a/b would get
    // "/opt/a/bx.OneInstance.".
    EXPECT_EQ(instance.InstanceIdentity(), Forms::Application().ExeName() + "x.OneInstance.");
    // In design state AlreadyRun answers false without going near the lock, which the empty
    // runtime folder proves.
    instance.SetDesigning(true);
    EXPECT_FALSE(instance.AlreadyRun());
    EXPECT_TRUE(fs::is_empty(runtime_.path()));  // nothing made in the designer
}

// ---- automatic start ----

namespace {

// Counts the registrations of a real TkitAutoRun.
class TCountingAutoRun : public TkitAutoRun {
    FG_CLASS(TCountingAutoRun, TkitAutoRun)
public:
    explicit TCountingAutoRun(Classes::TComponent* owner) : TkitAutoRun(owner) {}
    void Register() override
    {
        // Counted before the real registration, so a call that throws is counted as well.
        ++Registers;
        TkitAutoRun::Register();
    }
    // Static because the form reader creates the instance, and the test has no object to ask until
    // the read is over. Being shared, it must be set to zero before use.
    static inline int Registers = 0;
};

class AutoRunTest : public ::testing::Test {
protected:
    // Asks the same function the units use for the path, so the tests check whether an entry
    // exists without depending on how its file is named.
    std::string Entry(TkitAutoExecKind kind, const std::string& program) const
    {
        return Kitsysutils::kitAutoExecEntryFile(kind, program);
    }
    TestPaths::ScratchDir dir_{"autorun"};
    ScopedEnv home_{"XDG_CONFIG_HOME", dir_ / "home"};
    // Sends machine-wide entries to a scratch folder too, so writing one needs no administrator
    // rights.
    ScopedEnv dirs_{"XDG_CONFIG_DIRS", dir_ / "machine"};
};

}  // namespace

TEST_F(AutoRunTest, SwitchingTheKindMovesTheEntry)
{
    fs::create_directories(dir_.path() / "machine" / "autostart");
    TkitAutoRun autoRun(nullptr);
    autoRun.SetFileName("/opt/viewer/viewer");
    // Kind has not been set yet, so the entry appearing under the machine folder also shows that
    // aekMachineRun is the default.
    autoRun.SetAutoRun(true);
    EXPECT_TRUE(fs::exists(Entry(Kitsysutils::aekMachineRun, "/opt/viewer/viewer")));
    // Changing the kind while automatic start is on must remove the old entry as well as write the
    // new one; otherwise the program would be started twice.
    autoRun.SetKind(Kitsysutils::aekUserRun);
    EXPECT_FALSE(fs::exists(Entry(Kitsysutils::aekMachineRun, "/opt/viewer/viewer")));
    EXPECT_TRUE(fs::exists(Entry(Kitsysutils::aekUserRun, "/opt/viewer/viewer")));
    autoRun.SetAutoRun(false);
    EXPECT_FALSE(fs::exists(Entry(Kitsysutils::aekUserRun, "/opt/viewer/viewer")));
}

TEST_F(AutoRunTest, AReadFormRegistersOnceWithItsFinalValues)
{
    Classes::RegisterClass<TCountingAutoRun>();
    TCountingAutoRun::Registers = 0;
    Classes::TComponent root(nullptr);
    // AutoRun comes first on purpose. A setter that registered at once would write a machine entry
    // for the test program's own path, then move it for Kind and again for FileName; waiting until
    // the read is over gives one registration with the final values.
    Classes::ReadComponentResText("object Root: TComponent\n"
                                  "  object Run1: TCountingAutoRun\n"
                                  "    AutoRun = True\n"
                                  "    Kind = aekUserRun\n"
                                  "    FileName = '/opt/viewer/viewer'\n"
                                  "  end\n"
                                  "end\n",
                                  root);
    EXPECT_EQ(TCountingAutoRun::Registers, 1);
    EXPECT_TRUE(fs::exists(Entry(Kitsysutils::aekUserRun, "/opt/viewer/viewer")));
    // No entry of the test program itself was written on the way.
    EXPECT_FALSE(fs::exists(Entry(Kitsysutils::aekUserRun, Forms::Application().ExeName())));

    // The same file name again: nothing happens.
    auto& run = Classes::FindComponentAs<TCountingAutoRun>(root, "Run1");
    // An equal value must return early, or the count would go to 2.
    run.SetFileName("/opt/viewer/viewer");
    EXPECT_EQ(TCountingAutoRun::Registers, 1);
    // Leaves the class registry as it was for other tests in the same program.
    Classes::UnRegisterClass(TCountingAutoRun::StaticClass());
}

TEST_F(AutoRunTest, TheDesignerTouchesNoEntry)
{
    TkitAutoRun autoRun(nullptr);
    // Set before the other setters, as they could write an entry themselves. Register is then
    // called directly to show that it holds back too.
    autoRun.SetDesigning(true);
    autoRun.SetKind(Kitsysutils::aekUserRun);
    autoRun.SetAutoRun(true);
    autoRun.Register();
    // Nothing here creates the home folder, so its absence covers any entry under any name.
    EXPECT_FALSE(fs::exists(dir_.path() / "home"));
}

// ---- shutdown ----

namespace {

// Keeps a reference to the test's log, because the manager itself is owned by whoever installed
// it. The log must outlive the time the manager is installed.
class TRecordingManager : public TkitSessionManager {
public:
    explicit TRecordingManager(std::vector<std::pair<TkitShutdownActionType, bool>>& log) : log_(log) {}
    bool Request(TkitShutdownActionType action, bool force) override
    {
        log_.emplace_back(action, force);
        // True stands for an accepted request, and it is what lets Execute return true.
        return true;
    }

private:
    std::vector<std::pair<TkitShutdownActionType, bool>>& log_;
};

}  // namespace

TEST(Shutdown, AVetoAsksNothingOfTheManager)
{
    std::vector<std::pair<TkitShutdownActionType, bool>> log;
    auto previous = kitSetSessionManager(std::make_unique<TRecordingManager>(log));
    TkitShutdown shutdown(nullptr);
    EXPECT_EQ(shutdown.ActionType, aatPowerOff);
    EXPECT_FALSE(shutdown.Force);
    shutdown.OnQueryShutdown = [](Classes::TObject*, bool& can) { can = false; };
    EXPECT_FALSE(shutdown.Execute());
    EXPECT_TRUE(log.empty());

    // The same component now goes through, which shows that the handler alone stopped the first
    // attempt. Having no handler means consent.
    shutdown.OnQueryShutdown = nullptr;
    shutdown.ActionType = aatLogOff;
    shutdown.Force = true;
    EXPECT_TRUE(shutdown.Execute());
    EXPECT_EQ(log, (std::vector<std::pair<TkitShutdownActionType, bool>>{{aatLogOff, true}}));
    // The manager being replaced refers to the local log, so it has to be swapped out before the
    // test returns.
    kitSetSessionManager(std::move(previous));
}

namespace {

// Reads text into a fresh root (registering cls for the read when no start-up did) and writes
// the root back.
std::string ReadAndWriteBack(const Classes::TClassInfo& cls, const std::string& text)
{
    // Remembers whether the class was already known, so the helper removes just what it added and
    // does not unregister a class that start-up code relies on.
    const bool registered = Classes::GetClass(cls.Name) != nullptr;
    if (!registered)
        Classes::RegisterClass(cls);
    Classes::TComponent root(nullptr);
    Classes::ReadComponentResText(text, root);
    std::string written = Classes::WriteComponentResText(root);
    if (!registered)
        Classes::UnRegisterClass(cls);
    return written;
}

}  // namespace

// A stored form keeps the shutdown component's action and force, and a new one writes nothing.
TEST(Shutdown, ItsPropertiesAreWrittenBackAsRead)
{
    // Both values differ from the defaults, aatPowerOff and False, which is why they are written.
    // The second text has neither line and must come back without them.
    const std::string text = "object Root: TComponent\n"
                             "  object Off1: TkitShutdown\n"
                             "    ActionType = aatReboot\n"
                             "    Force = True\n"
                             "  end\n"
                             "end\n";
    EXPECT_EQ(ReadAndWriteBack(TkitShutdown::StaticClass(), text), text);
    const std::string plain = "object Root: TComponent\n"
                              "  object Off1: TkitShutdown\n"
                              "  end\n"
                              "end\n";
    EXPECT_EQ(ReadAndWriteBack(TkitShutdown::StaticClass(), plain), plain);
}

// The single-instance component's settings survive a write (its check is not made in the
// designer, so reading the form takes no identity).
TEST_F(OneInstanceTest, ItsPropertiesAreWrittenBackAsRead)
{
    Classes::TComponent root(nullptr);
    // Owned by root, which frees it; the test must not delete it.
    auto* one = new TkitOneInstance(&root);
    one->SetName("One1");
    one->ActivatePrevInstance = false;
    one->ExeNameAsIdentifier = true;
    one->ShowMessage = true;
    one->Message = "Already open.";
    one->Identifier = "pelorin-guide";
    const std::string written = Classes::WriteComponentResText(root);
    // Looks for single lines, so the order of properties and any further ones do not matter.
    for (const char* line : {"ActivatePrevInstance = False", "ExeNameAsIdentifier = True", "ShowMessage = True",
                             "Message = 'Already open.'", "Identifier = 'pelorin-guide'"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " missing from\n" << written;

    Classes::TComponent fresh(nullptr);
    // Must come before the read: Loaded makes the check, and outside design state it would take or
    // test a real identity.
    fresh.SetDesigning(true);
    const bool registered = Classes::GetClass("TkitOneInstance") != nullptr;
    if (!registered)
        Classes::RegisterClass(TkitOneInstance::StaticClass());
    Classes::ReadComponentResText(written, fresh);
    if (!registered)
        Classes::UnRegisterClass(TkitOneInstance::StaticClass());
    auto& read = Classes::FindComponentAs<TkitOneInstance>(fresh, "One1");
    EXPECT_FALSE(read.ActivatePrevInstance);
    EXPECT_TRUE(read.ExeNameAsIdentifier);
    EXPECT_TRUE(read.ShowMessage);
    EXPECT_EQ(read.Message, "Already open.");
    EXPECT_EQ(read.Identifier, "pelorin-guide");
    EXPECT_FALSE(read.Terminating());
}

namespace {

// A message bus of the test's own under the build tree, and python3-dbusmock's logind on it.
class LogindMockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestPaths::OutputDir() / "logind-mock";
        // A calls.log left by an earlier run would otherwise be read by Calls as if it belonged to
        // this test.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the daemon reads it. The policy lets any client own any name, which the mock needs to
        // claim org.freedesktop.login1.
        std::ofstream(folder_ / "bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                               "<busconfig><type>system</type><listen>unix:dir="
                                            << folder_.string()
                                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                               "<allow own=\"*\"/></policy></busconfig>\n";
        // With --nofork the daemon stays a direct child that TearDown can stop. The configuration
        // names just a folder for the socket, so the real address has to be read from the daemon's
        // output.
        daemon_.start("dbus-daemon", {"--nofork", "--print-address",
                                      "--config-file=" + QString::fromStdString((folder_ / "bus.conf").string())});
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(kPeerTimeoutMs))
            GTEST_SKIP() << "no dbus-daemon";
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        // The bus address is changed for the mock alone; this process keeps its own environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "logind", "-l",
                                         QString::fromStdString((folder_ / "calls.log").string())});
        ASSERT_TRUE(mock_.waitForStarted());
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "fg-logind-test"));
        ASSERT_TRUE(bus_->isConnected()) << address_.toStdString();
        QElapsedTimer timer;
        timer.start();
        // A started process is not yet a service on the bus, so this polls every 50 ms until the
        // name appears or 15 seconds have passed.
        while (!bus_->interface()->isServiceRegistered("org.freedesktop.login1") && timer.elapsed() < kPeerTimeoutMs)
            QThread::msleep(50);
        ASSERT_TRUE(bus_->interface()->isServiceRegistered("org.freedesktop.login1"));
        // Hands the manager the private connection. This is what keeps the requests below away
        // from the machine's real logind.
        previous_ = kitSetSessionManager(kitLogindSessionManager(*bus_));
    }
    void TearDown() override
    {
        // The logind manager was built on this connection, so it is replaced first, then the
        // test's own reference goes, and then the named connection is closed.
        kitSetSessionManager(std::move(previous_));
        bus_.reset();
        QDBusConnection::disconnectFromBus("fg-logind-test");
        // The mock goes before the daemon it is connected to. Each is asked to end first and
        // killed if it has not done so in 15 seconds; one that was never started is passed over.
        for (QProcess* p : {&mock_, &daemon_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(kPeerTimeoutMs))
                    p->kill();
                p->waitForFinished();
            }
        }
    }
    // The calls logind received, one a line without the time ("PowerOff False").
    std::vector<std::string> Calls() const
    {
        // Cuts at the first space, so "12.5 PowerOff False" becomes "PowerOff False". Lines
        // without a space are left out, and a missing log gives an empty list.
        std::vector<std::string> calls;
        std::ifstream in(folder_ / "calls.log");
        std::string line;
        while (std::getline(in, line))
            if (const size_t space = line.find(' '); space != std::string::npos)
                calls.push_back(line.substr(space + 1));
        return calls;
    }

    fs::path folder_;
    QProcess daemon_, mock_;
    QString address_;
    std::unique_ptr<QDBusConnection> bus_;
    std::unique_ptr<TkitSessionManager> previous_;
};

}  // namespace

TEST_F(LogindMockTest, PowerOffReachesLogindUnlessVetoed)
{
    TkitShutdown shutdown(nullptr);
    shutdown.OnQueryShutdown = [](Classes::TObject*, bool& can) { can = false; };
    EXPECT_FALSE(shutdown.Execute());
    shutdown.OnQueryShutdown = nullptr;
    EXPECT_TRUE(shutdown.Execute());
    shutdown.ActionType = aatReboot;
    EXPECT_TRUE(shutdown.Execute());
    shutdown.ActionType = aatSuspend;
    EXPECT_TRUE(shutdown.Execute());
    const std::vector<std::string> calls = Calls();
    // Asking for inhibitors leaves lines of its own in the log; they are dropped so that the
    // comparison covers just the requests. Four calls of Execute give three lines, as the vetoed
    // one sent nothing.
    std::vector<std::string> requests;
    for (const std::string& c : calls)
        if (c.rfind("ListInhibitors", 0) != 0)
            requests.push_back(c);
    EXPECT_EQ(requests, (std::vector<std::string>{"PowerOff False", "Reboot False", "Suspend False"}));
}

TEST_F(LogindMockTest, ABlockingInhibitorHoldsOffAllButAForcedPowerOff)
{
    QDBusMessage inhibit = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                          "org.freedesktop.login1.Manager", "Inhibit");
    // The arguments are what is blocked, who blocks it, why, and the mode; "block" refuses the
    // action where "delay" would merely postpone it.
    inhibit << QString("shutdown") << QString("burner") << QString("writing a disc") << QString("block");
    // The reply carries a file descriptor, and in logind an inhibitor lasts as long as that stays
    // open, so held must live to the end of the test.
    const QDBusMessage held = bus_->call(inhibit);
    ASSERT_EQ(held.type(), QDBusMessage::ReplyMessage) << held.errorMessage().toStdString();

    TkitShutdown shutdown(nullptr);
    EXPECT_FALSE(shutdown.Execute());
    shutdown.Force = true;
    EXPECT_TRUE(shutdown.Execute());
    std::vector<std::string> requests;
    for (const std::string& c : Calls())
        if (c.rfind("PowerOff", 0) == 0)
            requests.push_back(c);
    // Two attempts, one line: the unforced one was held back before PowerOff was sent. Force
    // changes whether the request is made, not its argument, which is still False.
    EXPECT_EQ(requests, (std::vector<std::string>{"PowerOff False"}));
}

}  // namespace kitSessionTestSource
