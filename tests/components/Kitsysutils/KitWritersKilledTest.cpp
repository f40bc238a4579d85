// The settings writers (the INI routines, the registry routines and the replacing writer)
// killed at each of their writing calls, each call by its own name and ordinal: after every
// kill the file reads as it was or as the write left it, whole, and no copy of it is left
// beside it (a new file has no name until its rename; the one name it has for that rename is
// removed by the next writer), with unnamed files and, as on a file system without them, with
// named scratch files, which the next writer sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/files/Registry.h"
#include "tests/common/KillAtCall.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitWritersKilledTestSource {

namespace {

namespace fs = std::filesystem;
using FileHelpers::ReadFile;
using FileHelpers::WriteFile;
using TestCommands::ShellQuote;

const std::string Writer = TestPaths::BinaryDir().string() + "/tests/run_settings_writer";
constexpr const char* kRegistryKey = "Software\\Pelorin Guide";
constexpr const char* kOld = "/old/";
constexpr const char* kNew = "/new/";
constexpr const char* kNext = "/next/";

// One writer: run_settings_writer's mode, the file it writes in its folder, and the text that
// file holds before each run.
struct TWriter {
    const char* Mode;
    const char* File;
};
const TWriter kWriters[] = {{"ini", "guide.ini"}, {"registry", "current-user.ini"}, {"replace", "guide.ini"}};

// The names in folder, sorted.
std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class WritersKilled : public ::testing::Test {
protected:
    void TearDown() override
    {
        FileModel::AllowUnnamedReplacements(true);
        Registry::SetRegistryFolders(old_);
    }

    // What the file says Database is; throws when it does not read.
    std::string Database(const TWriter& w) const
    {
        if (std::string(w.Mode) == "registry") {
            const Registry::THive hive = Registry::LoadHive(Registry::HKEY_CURRENT_USER);
            const Registry::TRegKey* key = hive.FindKey(kRegistryKey);
            const Registry::TRegValue* value = key ? Registry::FindValue(*key, "Database") : nullptr;
            return value ? value->Bytes : "<missing>";
        }
        return IniFiles::TIniFile(File(w)).ReadString("Data Paths", "Database", "<missing>");
    }

    // The write of value done in this process, as the next program would do it.
    void WriteHere(const TWriter& w, const std::string& value) const
    {
        const std::string mode = w.Mode;
        if (mode == "ini")
            Kitsysutils::kitIniWriteString(File(w), "Data Paths", "Database", value);
        else if (mode == "registry")
            Kitsysutils::kitRegWriteString(Registry::HKEY_CURRENT_USER, kRegistryKey, "Database", value);
        else
            ASSERT_TRUE(Kitsysutils::kitReplaceWithBytes(File(w), 0666, "[Data Paths]\nDatabase=" + value + "\n"));
    }

    std::string File(const TWriter& w) const { return (folder_ / w.File).string(); }

    // The folder as it is before each run: the file alone, holding kOld.
    void Restore(const TWriter& w)
    {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        WriteFile(File(w), oldText_);
    }

    std::string Command(const TWriter& w, const std::string& value, bool named) const
    {
        const std::string path = std::string(w.Mode) == "registry" ? folder_.string() : File(w);
        return Writer + " " + w.Mode + " " + ShellQuote(path) + " " + value + (named ? " named" : "");
    }

    // How often one run makes each writing call.
    std::map<std::string, int> CallsOfOneRun(const TWriter& w, bool named)
    {
        Restore(w);
        const KillAtCall::TCallCounts traced =
            KillAtCall::CountCalls(Command(w, kNew, named), (dir_.path() / "calls.strace").string());
        EXPECT_EQ(traced.Run.Status, 0) << traced.Run.Output;
        return traced.Counts;
    }

    TestPaths::ScratchDir dir_{"writers-killed"};
    fs::path folder_ = dir_.path() / "settings";
    std::string oldText_;
    Registry::TRegistryFolders old_ = Registry::SetRegistryFolders({folder_.string(), folder_.string()});
};

TEST_F(WritersKilled, AKillAtAnyWritingCallLeavesTheOldOrTheNewFileWholeAndNoCopyBesideIt)
{
    if (!KillAtCall::StraceAvailable())
        GTEST_SKIP() << "strace is not installed (tools/packages/test.txt)";
    for (const TWriter& w : kWriters) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(w.Mode) + (named ? ", named scratch files" : ", unnamed new files"));
            FileModel::AllowUnnamedReplacements(!named);
            // The old state, with notes and CR LF ends that a write must keep.
            fs::remove_all(folder_);
            fs::create_directories(folder_);
            if (std::string(w.Mode) == "registry") {
                WriteHere(w, kOld);
                oldText_ = ReadFile(File(w));
            } else {
                oldText_ = "; notes\r\n[Data Paths]\r\nDatabase=" + std::string(kOld) + "\r\nPhoto=/photo/\r\n";
            }
            const std::map<std::string, int> counts = CallsOfOneRun(w, named);
            ASSERT_GT(counts.count("fsync"), 0u) << "the writer flushed nothing";
            ASSERT_TRUE(std::any_of(counts.begin(), counts.end(), [](const auto& c) { return KillAtCall::IsRename(c.first); }));
            if (!named) {
                EXPECT_GT(counts.count("linkat"), 0u) << "the new file was made with a name";
            }
            int kills = 0;
            for (const auto& [call, count] : counts) {
                for (int n = 1; n <= count; ++n) {
                    SCOPED_TRACE("killed at " + call + " #" + std::to_string(n));
                    Restore(w);
                    const auto run = KillAtCall::RunKilledAt(call, n, Command(w, kNew, named));
                    EXPECT_NE(run.Status, 0) << "not killed: " << run.Output;
                    kills += run.Status != 0;
                    // The file reads, as it was or as written; the lines around the key stay.
                    const std::string now = Database(w);
                    EXPECT_TRUE(now == kOld || now == kNew) << now;
                    if (std::string(w.Mode) == "ini") {
                        const std::string text = ReadFile(File(w));
                        EXPECT_TRUE(text == oldText_ ||
                                    text == "; notes\r\n[Data Paths]\r\nDatabase=/new/\r\nPhoto=/photo/\r\n")
                            << text;
                    }
                    // A new file without a name leaves none, but for the one call between its
                    // naming and its rename.
                    std::set<std::string> scratch;
                    for (const std::string& e : Entries(folder_))
                        if (e.find(".part-") != std::string::npos)
                            scratch.insert(e);
                    const std::set<std::string> renamedAway{std::string(w.File) + ".part-" +
                                                            std::string(FileModel::kNamedReplacementSuffix)};
                    if (!named) {
                        EXPECT_TRUE(scratch.empty() || (KillAtCall::IsRename(call) && scratch == renamedAway))
                            << *scratch.begin();
                    }
                    // The next writer removes whatever the kill left, and its lock goes with it.
                    WriteHere(w, kNext);
                    EXPECT_EQ(Database(w), kNext);
                    EXPECT_EQ(Entries(folder_), std::set<std::string>{w.File});
                    if (HasFailure())
                        return;
                }
            }
            EXPECT_GE(kills, 4) << "too few kill points met";
        }
    }
    // What the INI writer left reads the same through configparser.
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "no /usr/bin/python3";
    const TWriter& ini = kWriters[0];
    Restore(ini);
    WriteHere(ini, kNext);
    int code = -1;
    const std::string peer = ReadFile((TestPaths::SourceDir() / "tests/framework/peers/ini_keys.py").string());
    const std::string got = PeerProcess::RunPython(peer, ShellQuote(File(ini)), code);
    ASSERT_EQ(code, 0) << got;
    EXPECT_EQ(got, PeerProcess::Hex("Data Paths") + " " + PeerProcess::Hex("Database") + " " + PeerProcess::Hex(kNext) +
                       "\n" + PeerProcess::Hex("Data Paths") + " " + PeerProcess::Hex("Photo") + " " +
                       PeerProcess::Hex("/photo/") + "\n");
}

}  // namespace

}  // namespace KitWritersKilledTestSource
