// The lock that INI and registry writers take around their read-change-replace: it holds in a
// folder its writers may write but not read (two writers, each held between its read and its
// write while the other tries, lose no key), a lock that cannot be had is refused with the
// reason and the file kept, and a settings file that is no regular file is refused unread.
// The writers run as a user without root's rights (root reads every folder).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/files/Registry.h"
#include "tests/common/HeldWriter.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SettingsLockTestSource {

namespace {

namespace fs = std::filesystem;
using FileHelpers::GiveUpRoot;
using FileHelpers::ReadFile;

constexpr mode_t kWriteOnlyFolder = 0333;   // anyone may add and remove names, nobody may list them
constexpr mode_t kPassableFolder = 0711;    // the scratch folder: others pass through it

// One settings writer: writes a key in the file of its folder, reads one back.
struct TWriter {
    const char* What;
    const char* File;
    std::function<void(const std::string& folder, const std::string& key)> Write;
    std::function<std::string(const std::string& folder, const std::string& key)> Read;
};

const std::vector<TWriter>& Writers()
{
    static const std::vector<TWriter> writers = {
        {"INI file", "guide.ini",
         [](const std::string& folder, const std::string& key) {
             IniFiles::TIniFile ini(folder + "/guide.ini");
             ini.WriteString("Keys", key, "set");
             ini.UpdateFile();
         },
         [](const std::string& folder, const std::string& key) {
             return IniFiles::TIniFile(folder + "/guide.ini").ReadString("Keys", key, "<missing>");
         }},
        {"registry hive", "current-user.ini",
         [](const std::string& folder, const std::string& key) {
             Registry::SetRegistryFolders({folder, folder});
             Registry::TRegistry reg;
             if (!reg.OpenKey("Software\\Keys", true))
                 throw std::runtime_error("no key");
             reg.WriteString(key, "set");
         },
         [](const std::string& folder, const std::string& key) {
             Registry::SetRegistryFolders({folder, folder});
             Registry::TRegistry reg;
             return reg.OpenKey("Software\\Keys", false) && reg.ValueExists(key) ? reg.ReadString(key)
                                                                                 : std::string("<missing>");
         }},
    };
    return writers;
}

// Writes key as a user without root's rights; 0, or the step that failed.
int WriteAs(const TWriter& w, const std::string& folder, const std::string& key)
{
    if (!GiveUpRoot())
        return 10;
    try {
        w.Write(folder, key);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 11;
    }
    return 0;
}

TEST(SettingsLock, WritersInAFolderTheyMayWriteButNotReadLoseNoKey)
{
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.What);
        TestPaths::ScratchDir dir("settings-lock");
        ::chmod(dir.path().c_str(), kPassableFolder);
        const std::string folder = dir / "drop";
        fs::create_directory(folder);
        ::chmod(folder.c_str(), kWriteOnlyFolder);

        // The first writer is held between its read of the file and its write; the second,
        // started meanwhile, must wait for it, not read the file before the first's key is in it.
        const HeldWriter::TOutcome run = HeldWriter::Race(
            w.File, [&] { return WriteAs(w, folder, "first"); }, [&] { return WriteAs(w, folder, "second"); });
        EXPECT_TRUE(run.SecondWaited) << "the second writer wrote while the first held the file";
        EXPECT_EQ(run.First, 0);
        EXPECT_EQ(run.Second, 0);

        // Both keys are there, and the lock went with its last holder.
        const int read = FileHelpers::RunInChild([&] {
            if (!GiveUpRoot())
                return 10;
            return (w.Read(folder, "first") == "set" ? 0 : 1) + (w.Read(folder, "second") == "set" ? 0 : 2);
        });
        EXPECT_EQ(read, 0) << "1: the first writer's key is lost, 2: the second's";
        EXPECT_FALSE(fs::exists(folder + "/" + std::string(FileModel::kFolderLockName)));
    }
}

TEST(SettingsLock, ALockThatCannotBeHadIsRefusedWithTheReasonAndTheFileKept)
{
    struct Planted {
        const char* What;
        std::function<void(const std::string& lock)> Plant;
        const char* Reason;
    };
    const std::vector<Planted> planted = {
        {"a link", [](const std::string& lock) { fs::create_symlink("/tmp/elsewhere", lock); }, "symbolic link"},
        {"a file its writer may not open",
         [](const std::string& lock) {
             std::ofstream(lock).put('x');
             ::chmod(lock.c_str(), 0);
         },
         "may not read it"},
    };
    for (const TWriter& w : Writers()) {
        for (const Planted& p : planted) {
            SCOPED_TRACE(std::string(w.What) + ", " + p.What);
            TestPaths::ScratchDir dir("settings-lock");
            ::chmod(dir.path().c_str(), kPassableFolder);
            const std::string folder = dir / "shared";
            fs::create_directory(folder);
            ::chmod(folder.c_str(), 0777);
            ASSERT_EQ(FileHelpers::RunInChild([&] { return WriteAs(w, folder, "before"); }), 0);
            const std::string file = folder + "/" + w.File;
            const std::string before = ReadFile(file);
            const std::string lock = folder + "/" + std::string(FileModel::kFolderLockName);
            p.Plant(lock);
            const int refused = FileHelpers::RunInChild([&] {
                if (!GiveUpRoot())
                    return 10;
                try {
                    w.Write(folder, "after");
                    return 11;
                } catch (const std::exception& e) {
                    const std::string message = e.what();
                    if (message.find(lock) == std::string::npos || message.find(p.Reason) == std::string::npos) {
                        std::fprintf(stderr, "%s\n", message.c_str());
                        return 12;
                    }
                }
                return 0;
            });
            EXPECT_EQ(refused, 0) << "11: written without the lock, 12: the message lacks the lock file or reason";
            EXPECT_EQ(ReadFile(file), before);
        }
    }
}

TEST(SettingsLock, AHiveThatIsNoRegularFileIsRefusedWithItsNameAndNeverWaitedOn)
{
    TestPaths::ScratchDir dir("settings-lock");
    const std::string folder = dir / "registry";
    fs::create_directory(folder);
    const std::string hive = folder + "/current-user.ini";
    ASSERT_EQ(::mkfifo(hive.c_str(), 0600), 0);
    const int step = FileHelpers::RunInChildWithin(
        [&] {
            Registry::SetRegistryFolders({folder, folder});
            try {
                Registry::TRegistry reg;
                (void)reg.OpenKey("Software", true);
                return 10;
            } catch (const Registry::ERegistryException& e) {
                return e.Message.find("\"" + hive + "\": it is a named pipe (FIFO)") == std::string::npos ? 11 : 0;
            }
        },
        HeldWriter::kPatienceSeconds);
    EXPECT_EQ(step, 0) << "10: taken, 11: another message, -2: the reader hung";
    struct stat st {};
    ASSERT_EQ(::lstat(hive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "it was replaced";
}

}  // namespace

}  // namespace SettingsLockTestSource
