// Automatic start at log-in as XDG autostart entries, with XDG_CONFIG_HOME and XDG_CONFIG_DIRS
// in temporary folders: every entry written passes desktop-file-validate, its Exec line reads
// back (by a launcher's rules, in Python) as the program's path however awkward the path, and
// a run-once entry removes itself when it runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "components/Kitsysutils/Kitsysutils.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitAutoExecTestSource {

namespace {

using namespace Kitsysutils;
namespace fs = std::filesystem;
using PeerProcess::Hex;
using PeerProcess::Unhex;
using TestCommands::ShellQuote;
using TestEnv::ScopedEnv;

constexpr const char* kValidator = "/usr/bin/desktop-file-validate";

// Runs a command, returns its output (standard error too) and exit status.
std::string RunCommand(const std::string& command, int& status)
{
    const auto r = TestCommands::RunCommand(command + " 2>&1");
    status = r.Status;
    return r.Output;
}

class AutoExec : public ::testing::Test {
protected:
    // The entry passes the validator, and its Exec line reads back as want.
    void ExpectValidEntry(const std::string& entry, const std::vector<std::string>& want)
    {
        ASSERT_TRUE(fs::exists(entry)) << entry;
        if (::access(kValidator, X_OK) == 0) {
            int status = -1;
            const std::string out = RunCommand(std::string(kValidator) + " " + ShellQuote(entry), status);
            EXPECT_EQ(status, 0) << out << FileHelpers::ReadFile(entry);
            EXPECT_EQ(out.find("error"), std::string::npos) << out;
        } else {
            ADD_FAILURE() << "desktop-file-validate (desktop-file-utils) is not installed";
        }
        if (!PeerProcess::PythonAvailable())
            return;
        int code = -1;
        const std::string peer =
            FileHelpers::ReadFile((TestPaths::SourceDir() / "tests/components/peers/desktop_exec.py").string());
        const std::string got = PeerProcess::RunPython(peer, ShellQuote(entry), code);
        ASSERT_EQ(code, 0) << got;
        std::string expected;
        for (const auto& a : want)
            expected += Hex(a) + "\n";
        EXPECT_EQ(got, expected) << FileHelpers::ReadFile(entry);
    }

    TestPaths::ScratchDir dir_{"autoexec"};
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "home-config"};
    ScopedEnv configDirs_{"XDG_CONFIG_DIRS", "relative/ignored:" + dir_ / "etc-xdg" + ":/etc/xdg"};
};

TEST(AutoExecKeys, TheKeyOfEachKind)
{
    struct Case {
        TkitAutoExecKind kind;
        Registry::HKEY root;
        const char* key;
    };
    const std::string base = "Software\\Microsoft\\Windows\\CurrentVersion\\";
    const Case cases[] = {
        {aekMachineRun, 0x80000002u, "Run"},          {aekMachineRunOnce, 0x80000002u, "RunOnce"},
        {aekUserRun, 0x80000001u, "Run"},             {aekUserRunOnce, 0x80000001u, "RunOnce"},
        {aekServiceRun, 0x80000002u, "RunServices"},  {aekServiceRunOnce, 0x80000002u, "RunServicesOnce"},
    };
    for (const auto& c : cases) {
        Registry::HKEY root = 0;
        std::string key;
        kitGetAutoExecKey(c.kind, root, key);
        EXPECT_EQ(root, c.root) << c.key;
        EXPECT_EQ(key, base + c.key);
    }
}

TEST_F(AutoExec, UserEntryNamedAfterTheProgramPassesTheValidator)
{
    const std::string program = "/opt/guide/viewer.bin";
    ASSERT_TRUE(kitRegisterAutoExec(aekUserRun, program));
    // The digest is FNV-1a (64 bits) of the path: fixed, so later versions find the entry.
    const std::string entry = dir_ / "home-config/autostart/viewer.bin-8ee0af0bb6ddcad8.desktop";
    EXPECT_EQ(kitAutoExecEntryFile(aekUserRun, program), entry);
    ExpectValidEntry(entry, {program});
    const std::string text = FileHelpers::ReadFile(entry);
    EXPECT_NE(text.find("Name=viewer.bin\n"), std::string::npos) << text;
    std::filesystem::copy_file(entry, TestPaths::OutputDir() / "autostart-viewer.desktop",
                               std::filesystem::copy_options::overwrite_existing);

    // Registering again replaces the entry; unregistering removes it; a second time finds
    // nothing to remove and succeeds.
    ASSERT_TRUE(kitRegisterAutoExec(aekUserRun, program));
    EXPECT_TRUE(kitUnregisterAutoExec(aekUserRun, program));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(kitUnregisterAutoExec(aekUserRun, program));
}

TEST_F(AutoExec, AwkwardPathsAreQuotedByTheDesktopEntryRules)
{
    const std::vector<std::string> programs = {
        "/home/ann/My Programs/guide",
        "/opt/\"quoted\" name/run.sh",
        "/opt/cost $HOME 100%/a`b`\\c;d&e|f",
        "/opt/caf\xc3\xa9 (beta)/guide",
        "/opt/it's/tab\there",
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(kitRegisterAutoExec(aekUserRun, program));
        ExpectValidEntry(kitAutoExecEntryFile(aekUserRun, program), {program});
    }
    // Not UTF-8: code page 1252, a surrogate, an overlong "/", a code point above U+10FFFF.
    for (const char* bad : {"/opt/caf\xe9/guide", "/opt/\xED\xA0\x80/guide", "/opt\xE0\x80\xAFguide",
                            "/opt/\xF4\x90\x80\x80/guide"}) {
        EXPECT_FALSE(kitRegisterAutoExec(aekUserRun, bad)) << bad;
        EXPECT_FALSE(fs::exists(kitAutoExecEntryFile(aekUserRun, bad))) << bad;
    }
}

TEST_F(AutoExec, RunOnceEntryRemovesItselfWhenItRuns)
{
    // The program: a script that leaves a mark, in a folder with a blank in its name.
    fs::create_directories(dir_ / "my bin");
    const std::string program = dir_ / "my bin/once.sh", mark = dir_ / "ran";
    std::ofstream(program) << "#!/bin/sh\necho ran > " << ShellQuote(mark) << "\n";
    ::chmod(program.c_str(), 0755);
    ASSERT_TRUE(kitRegisterAutoExec(aekUserRunOnce, program));
    const std::string entry = kitAutoExecEntryFile(aekUserRunOnce, program);
    EXPECT_EQ(fs::path(entry).parent_path(), fs::path(dir_ / "home-config/autostart"));
    EXPECT_TRUE(fs::path(entry).filename().string().starts_with("once.sh-")) << entry;
    EXPECT_TRUE(entry.ends_with("-run-once.desktop")) << entry;
    ExpectValidEntry(entry, {"/bin/sh", "-c", "rm -f -- \"$0\"; exec \"$1\"", entry, program});

    // Start it as a launcher would: the command line the Exec line holds.
    if (!PeerProcess::PythonAvailable())
        return;
    int code = -1;
    const std::string peer =
        FileHelpers::ReadFile((TestPaths::SourceDir() / "tests/components/peers/desktop_exec.py").string());
    std::string args;
    std::istringstream lines(PeerProcess::RunPython(peer, ShellQuote(entry), code));
    ASSERT_EQ(code, 0);
    for (std::string line; std::getline(lines, line);)
        args += ShellQuote(Unhex(line)) + " ";
    int status = -1;
    const std::string out = RunCommand(args, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_FALSE(fs::exists(entry));
    // A run entry of the same program is a file of its own and stays.
    ASSERT_TRUE(kitRegisterAutoExec(aekUserRun, program));
    EXPECT_TRUE(fs::exists(kitAutoExecEntryFile(aekUserRun, program)));
}

TEST_F(AutoExec, ProgramsOfOneNameKeepEntriesOfTheirOwn)
{
    // Same file name in two folders, and names that differ only where the entry's name has "_".
    const std::vector<std::string> programs = {"/opt/a/guide", "/opt/b/guide", "/opt/my guide", "/opt/my_guide",
                                               "/opt/my-guide"};
    for (const auto& program : programs)
        ASSERT_TRUE(kitRegisterAutoExec(aekUserRun, program)) << program;
    std::set<std::string> entries;
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        entries.insert(kitAutoExecEntryFile(aekUserRun, program));
        ExpectValidEntry(kitAutoExecEntryFile(aekUserRun, program), {program});
    }
    EXPECT_EQ(entries.size(), programs.size());
    ASSERT_TRUE(kitUnregisterAutoExec(aekUserRun, "/opt/a/guide"));
    EXPECT_FALSE(fs::exists(kitAutoExecEntryFile(aekUserRun, "/opt/a/guide")));
    ExpectValidEntry(kitAutoExecEntryFile(aekUserRun, "/opt/b/guide"), {"/opt/b/guide"});
}

TEST_F(AutoExec, AnEntryFileThatStartsAnotherProgramIsNeverReplaced)
{
    const std::string program = "/opt/guide/viewer.bin";
    const std::string entry = kitAutoExecEntryFile(aekUserRun, program);
    fs::create_directories(fs::path(entry).parent_path());
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=other\nExec=/opt/other/viewer.bin\n";
    std::ofstream(entry) << foreign;
    errno = 0;
    EXPECT_FALSE(kitRegisterAutoExec(aekUserRun, program));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(FileHelpers::ReadFile(entry), foreign);
}

TEST_F(AutoExec, UnregisteringRemovesAnEntryNamedTheEarlierWayOnlyWhenItStartsThatProgram)
{
    // Entries written before names carried the path's digest: "<name>.desktop".
    const std::string folder = dir_ / "home-config/autostart";
    fs::create_directories(folder);
    const std::string mine = folder + "/guide.desktop", once = folder + "/guide-run-once.desktop";
    std::ofstream(mine) << "[Desktop Entry]\nType=Application\nName=guide\nExec=/opt/a/guide\n";
    // As the earlier version wrote it: the script, the entry itself, the program.
    std::ofstream(once) << "[Desktop Entry]\nType=Application\nName=guide\nExec="
                        << kitDesktopExec({"/bin/sh", "-c", "rm -f -- \"$0\"; exec \"$1\"", once, "/opt/a/guide"})
                        << "\n";
    EXPECT_TRUE(kitUnregisterAutoExec(aekUserRun, "/opt/b/guide"));
    EXPECT_TRUE(fs::exists(mine)) << "another program's entry stays";
    EXPECT_TRUE(kitUnregisterAutoExec(aekUserRun, "/opt/a/guide"));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(once)) << "a run-once entry is another kind";
    EXPECT_TRUE(kitUnregisterAutoExec(aekUserRunOnce, "/opt/a/guide"));
    EXPECT_FALSE(fs::exists(once));
}

TEST_F(AutoExec, MachineEntriesGoToTheFirstConfigDirAndAreRefusedWhereNotWritable)
{
    const std::string program = "/usr/bin/pelorin-guide";
    EXPECT_FALSE(kitUnregisterAutoExec(aekMachineRun, program));  // no folder yet
    ASSERT_TRUE(kitRegisterAutoExec(aekMachineRun, program));
    ExpectValidEntry(dir_ / "etc-xdg/autostart/pelorin-guide-531d3c1cb442f6ab.desktop", {program});
    ASSERT_TRUE(kitRegisterAutoExec(aekMachineRunOnce, program));
    ExpectValidEntry(dir_ / "etc-xdg/autostart/pelorin-guide-531d3c1cb442f6ab-run-once.desktop",
                     {"/bin/sh", "-c", "rm -f -- \"$0\"; exec \"$1\"",
                      dir_ / "etc-xdg/autostart/pelorin-guide-531d3c1cb442f6ab-run-once.desktop", program});
    EXPECT_TRUE(kitUnregisterAutoExec(aekMachineRun, "/elsewhere/never-registered"));

    // A folder that cannot be made or written: refused.
    std::ofstream(dir_ / "plain-file") << "x";
    ::setenv("XDG_CONFIG_DIRS", (dir_ / "plain-file").c_str(), 1);
    EXPECT_FALSE(kitRegisterAutoExec(aekMachineRun, program));
    if (::geteuid() != 0) {  // root may write anywhere
        fs::create_directories(dir_ / "locked/autostart");
        ::chmod((dir_ / "locked/autostart").c_str(), 0555);
        ::setenv("XDG_CONFIG_DIRS", (dir_ / "locked").c_str(), 1);
        EXPECT_FALSE(kitRegisterAutoExec(aekMachineRun, program));
        ::chmod((dir_ / "locked/autostart").c_str(), 0755);
    }
}

TEST_F(AutoExec, WithoutAnyHomeFolderTheUserKindsHaveNoFolderAndWriteNothing)
{
    ScopedEnv noHome("HOME", std::nullopt);
    ScopedEnv relativeConfig("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
    for (auto kind : {aekUserRun, aekUserRunOnce}) {
        EXPECT_EQ(kitAutoExecFolder(kind), "");
        EXPECT_EQ(kitAutoExecEntryFile(kind, "/usr/bin/viewer"), "");
        EXPECT_FALSE(kitRegisterAutoExec(kind, "/usr/bin/viewer"));
        EXPECT_FALSE(kitUnregisterAutoExec(kind, "/usr/bin/viewer"));
    }
    EXPECT_FALSE(fs::exists("autostart"));
    EXPECT_FALSE(fs::exists("relative/config"));
    // The machine's kinds do not need a home folder.
    EXPECT_EQ(kitAutoExecFolder(aekMachineRun), dir_ / "etc-xdg/autostart");
}

TEST_F(AutoExec, ServiceKindsAnswerFalseAndWriteNothing)
{
    for (auto kind : {aekServiceRun, aekServiceRunOnce}) {
        EXPECT_FALSE(kitRegisterAutoExec(kind, "/usr/bin/daemon"));
        EXPECT_FALSE(kitUnregisterAutoExec(kind, "/usr/bin/daemon"));
        EXPECT_EQ(kitAutoExecFolder(kind), "");
    }
    EXPECT_FALSE(fs::exists(dir_ / "home-config"));
    EXPECT_FALSE(fs::exists(dir_ / "etc-xdg"));
}

}  // namespace

}  // namespace KitAutoExecTestSource
