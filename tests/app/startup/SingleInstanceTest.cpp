// Start-up and the one-copy rule, with the real program as the other process.
#include "app/startup/SingleInstance.h"

#include "app/media/MediaFiles.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/DbfFixtures.h"
#include "tests/engine/IndexFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kProgramTimeoutMs = 30000;

// A copy of the program in a scratch folder (so that its INI file and data folders are the
// test's), started with the scratch runtime folder that holds the lock and the socket.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path built = TestPaths::BinaryDir() / "app" / "pelorin-guide";
        ASSERT_TRUE(fs::exists(built)) << built;
        program_ = TestPaths::PlaceProgramIn(dir_.path());
        fs::create_directories(runtime_);
    }

    // A copy of the sample tables: the program builds the species index beside them on its
    // first start, which must not touch the checkout.
    void UseSampleData()
    {
        const fs::path database = dir_.path() / "sample-database";
        fs::create_directories(database);
        for (const auto& entry : fs::directory_iterator(TestPaths::SourceDir() / "data" / "database"))
            if (entry.is_regular_file() && entry.path().extension() == ".dbf")
                fs::copy_file(entry.path(), database / entry.path().filename());
        // Every other folder the shipped one, so that the start names none as missing in a box of
        // the program's title.
        std::ofstream ini(dir_ / "pelorin-guide.ini");
        ini << "[Data Paths]\n";
        for (const char* key : MediaFiles::kDataPathKeys) {
            const std::string name = key;
            const fs::path folder = name == "Database" ? database
                                                       : TestPaths::SourceDir() / "data" / Strings::LowerCaseAscii(name);
            ini << name << "=" << folder.string() << "/\n";
        }
    }

    // Offscreen, or on the X display given (the private server of the test command).
    void Start(QProcess& process, const std::string& display = "")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
        env.insert("QT_QPA_PLATFORM", display.empty() ? "offscreen" : "xcb");
        if (!display.empty())
            env.insert("DISPLAY", QString::fromStdString(display));
        process.setProcessEnvironment(env);
        process.start(QString::fromStdString(program_.string()), {});
        ASSERT_TRUE(process.waitForStarted());
    }

    // Waits for the first copy to listen, running this process's events meanwhile.
    bool WaitForSocket()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kProgramTimeoutMs) {
            if (fs::exists(runtime_ / "KORVANE_ZELP.socket"))
                return true;
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return false;
    }

    // Runs this process's events until process ends; its exit code, or -1 on timeout/crash.
    static int WaitForExit(QProcess& process)
    {
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && timer.elapsed() < kProgramTimeoutMs) {
            QCoreApplication::processEvents();
            process.waitForFinished(20);
        }
        if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    TestPaths::ScratchDir dir_{"program"};
    fs::path program_;
    fs::path runtime_ = dir_.path() / "runtime";
};

}  // namespace

TEST_F(ProgramRun, TableThatCannotBeOpenedIsReportedAndEndsWithStatusOne)
{
    {
        // No settings file, and no database folder beside the program: the message says both.
        QProcess process;
        Start(process);
        EXPECT_EQ(WaitForExit(process), 1);
        const std::string errors = process.readAllStandardError().toStdString();
        EXPECT_NE(errors.find("The guide's database folder " + (dir_.path() / "database").string() + "/ does not exist"),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("The settings file " + (dir_.path() / "pelorin-guide.ini").string()), std::string::npos)
            << errors;
    }
    // The folder is there, the table is not: the engine's own message names the file.
    fs::create_directories(dir_.path() / "database");
    QProcess process;
    Start(process);
    EXPECT_EQ(WaitForExit(process), 1);
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_NE(errors.find("Failure to open " + (dir_.path() / "database" / "fishdata.dbf").string()), std::string::npos)
        << errors;
}

TEST_F(ProgramRun, SecondCopyAsksTheFirstToComeForwardAndEnds)
{
    // This process plays the first copy: it holds the lock and listens.
    SingleInstance::TInstanceLock lock(runtime_.string());
    ASSERT_TRUE(lock.Acquired());
    int requests = 0;
    SingleInstance::TInstanceServer server([&] { ++requests; }, runtime_.string());
    ASSERT_TRUE(server.Listen());

    QProcess second;
    Start(second);
    EXPECT_EQ(WaitForExit(second), 0);
    QElapsedTimer timer;
    timer.start();
    while (requests == 0 && timer.elapsed() < kProgramTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(second.readAllStandardError().toStdString().find("Cannot open") == std::string::npos);
}

TEST_F(ProgramRun, SecondCopyThatFindsNoListenerEndsQuietly)
{
    SingleInstance::TInstanceLock lock(runtime_.string());  // a first copy still in its splash phase
    ASSERT_TRUE(lock.Acquired());
    QProcess second;
    Start(second);
    EXPECT_EQ(WaitForExit(second), 0);
}

TEST_F(ProgramRun, TwoCopiesOfTheProgram)
{
    UseSampleData();
    QProcess first;
    Start(first);
    ASSERT_TRUE(WaitForSocket()) << first.readAllStandardError().toStdString();
    EXPECT_FALSE(SingleInstance::TInstanceLock(runtime_.string()).Acquired());

    QProcess second;
    Start(second);
    EXPECT_EQ(WaitForExit(second), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    first.waitForFinished(kProgramTimeoutMs);
    // The lock goes with the process, however it ended.
    EXPECT_TRUE(SingleInstance::TInstanceLock(runtime_.string()).Acquired());
}

// A session that ends the program with SIGTERM, or a user with Ctrl+C (SIGINT), ends it as
// closing its window does: it exits normally and logs out of its tables' semaphore files, so
// that no later program counts it as a user.
TEST_F(ProgramRun, TermAndInterruptSignalsEndTheProgramInOrderAndItLogsOut)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const fs::path database = dir_.path() / ("database-" + std::to_string(signal));
        fs::create_directories(database);
        for (const auto& entry : fs::directory_iterator(TestPaths::SourceDir() / "data" / "database"))
            if (entry.is_regular_file() && entry.path().extension() == ".dbf")
                fs::copy_file(entry.path(), database / entry.path().filename());
        std::ofstream(dir_ / "pelorin-guide.ini") << "[Data Paths]\nDatabase=" << database.string() << "/\n";
        const fs::path semaphore = database / "fishdata.@S@";

        QProcess program;
        Start(program);
        QElapsedTimer timer;
        timer.start();
        while (!fs::exists(semaphore) && program.state() == QProcess::Running && timer.elapsed() < kProgramTimeoutMs)
            program.waitForFinished(20);
        ASSERT_TRUE(fs::exists(semaphore)) << program.readAllStandardError().toStdString();
        ASSERT_TRUE(WaitForSocket());  // the main window is up
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        EXPECT_EQ(WaitForExit(program), 0) << program.readAllStandardError().toStdString();
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(database))
            if (entry.path().extension() == ".@S@")
                left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << "still logged in: " << left.front();
    }
}

// The same while a message box is open: a user pressed Find (Alt+F, through the window
// manager's X server) for a text that no name holds, and "Search text not found." waits for
// its OK.  The signal still ends the program in order: the box goes, the tables are closed and
// the program logs out of their semaphore files (a session manager would otherwise kill it).
TEST_F(ProgramRun, TermSignalEndsTheProgramInOrderWhileAMessageBoxIsOpen)
{
    const char* display = std::getenv("FG_TEST_X_DISPLAY");
    if (!display)
        GTEST_SKIP() << "no private X server: " << (std::getenv("FG_TEST_X_SKIP") ? std::getenv("FG_TEST_X_SKIP") : "");
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (tools/packages/test.txt)";
    UseSampleData();
    const fs::path semaphore = dir_.path() / "sample-database" / "fishdata.@S@";
    QProcess program;
    Start(program, display);
    QElapsedTimer timer;
    timer.start();
    while (!fs::exists(semaphore) && program.state() == QProcess::Running && timer.elapsed() < kProgramTimeoutMs)
        program.waitForFinished(20);
    ASSERT_TRUE(fs::exists(semaphore)) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(WaitForSocket());
    const std::string x = std::string("DISPLAY=") + display + " xdotool ";
    auto windows = [&] {
        FILE* pipe = ::popen((x + "search --onlyvisible --name '^Pelorin Guide$' 2>/dev/null").c_str(), "r");
        int lines = 0;
        for (int c; pipe && (c = std::fgetc(pipe)) != EOF;)
            lines += c == '\n';
        if (pipe)
            ::pclose(pipe);
        return lines;
    };
    // The splash window bears the program's name too until it is gone: a key sent while both
    // show could go to a window that vanishes under it (X's BadWindow).  So wait for the main
    // window alone, and send again when the window went between the search and the key.
    timer.restart();
    while (windows() != 1 && program.state() == QProcess::Running && timer.elapsed() < kProgramTimeoutMs)
        program.waitForFinished(50);
    ASSERT_EQ(windows(), 1) << "the main window is not alone on the screen";
    // The main window takes the keys; the box is a second window of the same title.
    const std::string find = x + "search --sync --onlyvisible --name '^Pelorin Guide$' windowactivate --sync "
                                 "key --clearmodifiers alt+f 2>/dev/null";
    int sent = std::system(find.c_str());
    for (int attempt = 1; sent != 0 && attempt < 3 && windows() == 1; ++attempt)
        sent = std::system(find.c_str());
    ASSERT_EQ(sent, 0);
    timer.restart();
    while (windows() < 2 && program.state() == QProcess::Running && timer.elapsed() < kProgramTimeoutMs)
        program.waitForFinished(50);
    ASSERT_EQ(windows(), 2) << "the box did not open";

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    EXPECT_EQ(WaitForExit(program), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(fs::exists(semaphore)) << "still logged in";
}

// A species index damaged deep inside (a leaf of garbage, which opening the index alone does
// not reach) or in a loop (a child of the root that is the root) is built again while the
// program starts: the program says so, naming the index and the table (without a display the
// box's text goes to standard error), the main window comes up, and the index the program
// leaves is whole for another program (dbftool check).
TEST_F(ProgramRun, ADamagedSpeciesIndexIsBuiltAgainAtStartAndTheUserTold)
{
    UseSampleData();
    const fs::path table = dir_.path() / "sample-database" / "fishdata.dbf";
    const fs::path index = dir_.path() / "sample-database" / "fishdata.mdx";
    const std::string dbftool = (TestPaths::BinaryDir() / "tools" / "dbftool").string();
    ASSERT_EQ(std::system(("'" + dbftool + "' index '" + table.string() + "' ID 'UPPER(ID)' >/dev/null").c_str()), 0);
    const std::vector<uint8_t> sound = DbfFixtures::ReadFile(index.string());
    const IndexFixtures::TagLayout tag = IndexFixtures::LayoutOf(sound);
    ASSERT_GE(tag.Children.size(), 5u) << "the tag must have an interior root";
    const std::pair<const char*, std::function<void(std::vector<uint8_t>&)>> damages[] = {
        {"a leaf of garbage", [&](auto& f) { IndexFixtures::FillWithGarbage(f, tag.Children[3]); }},
        {"a loop at the root", [&](auto& f) { Mdxformat::Put32(&f[tag.EntryOffset(tag.Root, 2)], tag.Root); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> damaged = sound;
        damage(damaged);
        DbfFixtures::WriteFile(index.string(), damaged);
        ASSERT_NE(std::system(("'" + dbftool + "' check '" + table.string() + "' >/dev/null 2>&1").c_str()), 0);

        QProcess program;
        Start(program);
        // The new index takes the damaged one's place while the tables open (the program
        // handles SIGTERM from then on).
        QElapsedTimer timer;
        timer.start();
        while (DbfFixtures::ReadFile(index.string()) == damaged && program.state() == QProcess::Running &&
               timer.elapsed() < kProgramTimeoutMs)
            program.waitForFinished(20);
        ASSERT_NE(DbfFixtures::ReadFile(index.string()), damaged) << program.readAllStandardError().toStdString();
        ASSERT_TRUE(WaitForSocket()) << program.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        const int status = WaitForExit(program);
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(status, 0) << errors;
        EXPECT_NE(errors.find("The index " + index.string() + " was damaged"), std::string::npos) << errors;
        EXPECT_NE(errors.find("has been built again from the records of " + table.string()), std::string::npos)
            << errors;
        EXPECT_EQ(std::system(("'" + dbftool + "' check '" + table.string() + "' >/dev/null").c_str()), 0);
    }
}

// A species table cut short: inside its header the start stops (status 1) naming the file as
// damaged or cut short; after its header the program starts with no species and says so.
TEST_F(ProgramRun, ASpeciesTableCutShortIsNamedAsDamagedOrCutShort)
{
    UseSampleData();
    const fs::path table = dir_.path() / "sample-database" / "fishdata.dbf";
    const std::vector<uint8_t> sound = DbfFixtures::ReadFile(table.string());
    const std::size_t headerLength = static_cast<std::size_t>(sound[8] | sound[9] << 8);
    for (const std::size_t size : {headerLength - 40, headerLength}) {
        SCOPED_TRACE(size);
        DbfFixtures::WriteFile(table.string(), std::vector<uint8_t>(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(size)));
        fs::remove(runtime_ / "KORVANE_ZELP.socket");  // a stopped start may leave its socket
        QProcess program;
        Start(program);
        if (size < headerLength) {
            EXPECT_EQ(WaitForExit(program), 1);
        } else {
            // The tables are open (and SIGTERM handled) once the species table's semaphore
            // file is there.
            const fs::path semaphore = table.parent_path() / "fishdata.@S@";
            QElapsedTimer timer;
            timer.start();
            while (!fs::exists(semaphore) && program.state() == QProcess::Running && timer.elapsed() < kProgramTimeoutMs)
                program.waitForFinished(20);
            ASSERT_TRUE(fs::exists(semaphore)) << program.readAllStandardError().toStdString();
            ASSERT_TRUE(WaitForSocket()) << program.readAllStandardError().toStdString();
            ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
            EXPECT_EQ(WaitForExit(program), 0);
        }
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_NE(errors.find(table.string() + " is damaged or cut short"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Disk read error"), std::string::npos) << errors;
    }
}

TEST(SingleInstance, ComingForwardRestoresAMinimisedMainWindow)
{
    Forms::TForm* form = nullptr;
    Forms::Application().CreateForm(form);
    form->Show();
    form->showMinimized();
    SingleInstance::BringApplicationForward();
    EXPECT_FALSE(form->isMinimized());
    delete form;
}
