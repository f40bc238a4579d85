// The runtime's replacing writers (WriteWholeFile, TStrings::SaveToFile, the INI writer) in a
// folder that other users may write: a file this user may not write, or anything but a regular
// file, is refused and kept as it is, never replaced and taken over; readers refuse a pipe at
// once.  The writers run as a user without root's rights (nobody), in a child.  The folder
// writers' lock: its file's mode does not depend on the umask, a thread that holds it may take
// it again, and a wait for a lock held elsewhere ends with a clear error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/text/StringLists.h"
#include "tests/common/HeldWriter.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

namespace {

namespace fs = std::filesystem;
using FileHelpers::GiveUpRoot;
using FileHelpers::ReadFile;
using FileHelpers::WriteFile;

constexpr const char* kOwnersBytes = "[Keys]\nowner=kept\n";
constexpr mode_t kOpenFolder = 0777;  // every user may add and replace names (no sticky bit)
constexpr mode_t kPassableFolder = 0711;

struct TWriter {
    const char* Name;
    // Writes "new" to path; true when it says it did.
    std::function<bool(const std::string& path)> Write;
};

const std::vector<TWriter>& Writers()
{
    static const std::vector<TWriter> writers = {
        {"whole file", [](const std::string& p) { return FileModel::WriteWholeFile(p, "new") == FileModel::ioOk; }},
        {"string list",
         [](const std::string& p) {
             StringLists::TStringList lines;
             lines.Add("new");
             try {
                 lines.SaveToFile(p);
                 return true;
             } catch (const Exceptions::Exception& e) {
                 std::fprintf(stderr, "%s\n", e.Message.c_str());
                 return false;
             }
         }},
        {"INI file",
         [](const std::string& p) {
             try {
                 IniFiles::TIniFile ini(p);
                 ini.WriteString("Keys", "new", "set");
                 ini.UpdateFile();
                 return true;
             } catch (const Exceptions::Exception& e) {
                 std::fprintf(stderr, "%s\n", e.Message.c_str());
                 return false;
             }
         }},
    };
    return writers;
}

// Root's file (mode 0644) in a folder every user may write, a pipe, a read-only file of the
// writer's own: each is refused, unchanged and still its owner's.
TEST(ReplacingWriters, RefuseWhatThisUserMayNotWriteOrIsNoRegularFile)
{
    struct TPlant {
        const char* Name;
        std::function<void(const std::string& at)> Plant;
    };
    const std::vector<TPlant> plants = {
        {"another user's file", [](const std::string& at) {
             WriteFile(at, kOwnersBytes);
             ASSERT_EQ(::chmod(at.c_str(), 0644), 0);
         }},
        {"a named pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
        {"this user's read-only file", [](const std::string& at) {
             WriteFile(at, kOwnersBytes);
             ASSERT_EQ(::chown(at.c_str(), FileHelpers::kNobody, FileHelpers::kNobody), 0);
             ASSERT_EQ(::chmod(at.c_str(), 0444), 0);
         }},
    };
    for (const TPlant& plant : plants)
        for (const TWriter& writer : Writers()) {
            SCOPED_TRACE(std::string(plant.Name) + ", " + writer.Name);
            TestPaths::ScratchDir dir("replacing");
            ::chmod(dir.path().c_str(), kPassableFolder);
            const std::string folder = dir / "shared";
            fs::create_directory(folder);
            ::chmod(folder.c_str(), kOpenFolder);
            const std::string at = folder + "/settings.ini";
            plant.Plant(at);
            struct stat before {};
            ASSERT_EQ(::lstat(at.c_str(), &before), 0);
            const int wrote = FileHelpers::RunInChildWithin(
                [&] {
                    if (!GiveUpRoot())
                        return 10;
                    return writer.Write(at) ? 1 : 0;
                },
                HeldWriter::kPatienceSeconds);
            EXPECT_EQ(wrote, 0) << "1: written, 10: could not give up root, -2: hung";
            struct stat after {};
            ASSERT_EQ(::lstat(at.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(ReadFile(at), kOwnersBytes);
            }
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(folder))
                names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"settings.ini"}) << "nothing left beside it";
        }
}

// A file list reads a pipe at its name as an error at once, naming the file and what it is.
TEST(ReplacingWriters, StringListRefusesAPipeAtOnce)
{
    TestPaths::ScratchDir dir("replacing");
    const std::string pipe = dir / "list.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int step = FileHelpers::RunInChildWithin(
        [&] {
            try {
                StringLists::TStringList lines;
                lines.LoadFromFile(pipe);
                return 10;
            } catch (const Exceptions::EFOpenError& e) {
                return e.Message.find("\"" + pipe + "\": it is a named pipe (FIFO)") == std::string::npos ? 11 : 0;
            }
        },
        HeldWriter::kPatienceSeconds);
    EXPECT_EQ(step, 0) << "10: read, 11: another message, -2: the reader hung";
}

// The lock file made by a writer under umask 077 may still be opened by every other user.
// On a file system without unnamed files a writer's scratch file has a name from its making;
// another writer's sweep of abandoned scratch files meets it there before its writer locks it
// (the seam sweeps at that moment).  The writer keeps its file or makes another, and its
// replacement lands whole.
std::string gSweptTarget;
int gSweeps = 0;
void SweepNow(const std::string&)
{
    if (gSweeps++ == 0)  // once: the writer's next file is its own
        FileModel::RemoveAbandonedScratchFiles(gSweptTarget);
}

TEST(ReplacingWriters, ASweepAtTheMomentAScratchFileIsMadeLosesNoWrite)
{
    TestPaths::ScratchDir dir("swept-scratch");
    const std::string target = (dir.path() / "settings.ini").string();
    WriteFile(target, "old\n");
    gSweptTarget = target;
    gSweeps = 0;
    FileModel::AllowUnnamedReplacements(false);
    FileModel::Scratch::SetScratchMadeHook(SweepNow);
    const int result = FileModel::WriteWholeFile(target, "new\n");
    FileModel::Scratch::SetScratchMadeHook(nullptr);
    FileModel::AllowUnnamedReplacements(true);
    EXPECT_EQ(result, FileModel::ioOk) << FileModel::ResultText(result);
    EXPECT_EQ(ReadFile(target), "new\n");
    EXPECT_GE(gSweeps, 1) << "the seam never ran";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != "settings.ini")
            left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// A name that can be read can be written: a path just short of the system's limit, where
// the scratch name beside it, or a path through /proc, would pass that limit.
TEST(ReplacingWriters, WriteWhatTheyCanReadAtTheLongestPaths)
{
    TestPaths::ScratchDir dir("long-path");
    constexpr std::size_t kStep = 200;  // well within a name's limit
    std::string path = dir.path().string();
    const std::string step(kStep, 'd');
    while (path.size() + 1 + kStep + 1 + 16 < PATH_MAX - 1) {
        path += "/" + step;
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path.size();
    }
    const std::string name(PATH_MAX - 1 - path.size() - 1, 'f');
    const std::string target = path + "/" + name;
    ASSERT_EQ(target.size(), static_cast<std::size_t>(PATH_MAX - 1));
    WriteFile(target, "old\n");
    ASSERT_EQ(ReadFile(target), "old\n") << "the path can be read";
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed replacement" : "named scratch file");
        FileModel::AllowUnnamedReplacements(unnamed);
        const int result = FileModel::WriteWholeFile(target, unnamed ? "unnamed\n" : "named\n");
        FileModel::AllowUnnamedReplacements(true);
        EXPECT_EQ(result, FileModel::ioOk) << FileModel::ResultText(result);
        EXPECT_EQ(ReadFile(target), unnamed ? "unnamed\n" : "named\n");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(path))
            ++entries;
        EXPECT_EQ(entries, 1u) << "no scratch file left";
    }
}

TEST(FolderLock, ItsFileIsOpenToEveryUserWhateverTheUmask)
{
    TestPaths::ScratchDir dir("folder-lock");
    const std::string lockFile = dir / std::string(FileModel::kFolderLockName);
    const int seen = FileHelpers::RunInChild([&] {
        ::umask(077);
        const FileModel::TFolderLock lock(dir.path().string());
        struct stat st {};
        if (!lock.Held() || ::stat(lockFile.c_str(), &st) != 0)
            return 10;
        return (st.st_mode & 07777) == 0444 ? 0 : 11;
    });
    EXPECT_EQ(seen, 0) << "10: no lock file, 11: its mode follows the umask";
}

// A thread holding a folder's lock takes it again at once (a save inside a read-change-replace
// cycle); the lock goes with the outermost holder.
TEST(FolderLock, AHolderTakesItAgainAndItGoesWithTheOutermost)
{
    TestPaths::ScratchDir dir("folder-lock");
    const std::string lockFile = dir / std::string(FileModel::kFolderLockName);
    const int step = FileHelpers::RunInChildWithin(
        [&] {
            const FileModel::TFolderLock outer(dir.path().string());
            {
                const FileModel::TFolderLock inner(dir.path().string());
                if (!inner.Held())
                    return 10;
            }
            if (!fs::exists(lockFile))
                return 11;
            return 0;
        },
        HeldWriter::kPatienceSeconds);
    EXPECT_EQ(step, 0) << "10: not held again, 11: the inner one let the lock go, -2: it waited for itself";
    EXPECT_FALSE(fs::exists(lockFile));
}

// A writer that waits for a lock held elsewhere gives up after its patience with an error that
// names the folder and says another writer holds it.
TEST(FolderLock, AWaitForAHeldLockEndsWithAClearError)
{
    TestPaths::ScratchDir dir("folder-lock");
    // The holder is a process of its own (a forked child of a holder would share its lock).
    int held[2], go[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const FileModel::TFolderLock lock(dir.path().string());
        char c = lock.Held() ? 1 : 0;
        (void)!::write(held[1], &c, 1);
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, 1) << "the holder did not get the lock";
    constexpr int kPatienceMs = 200;
    const int step = FileHelpers::RunInChildWithin(
        [&] {
            FileModel::SetFolderLockPatience(kPatienceMs);
            try {
                const FileModel::TFolderLock second(dir.path().string());
                return 10;
            } catch (const Exceptions::EInOutError& e) {
                if (e.ErrorCode != FileModel::ioSharingViolation)
                    return 11;
                return e.Message.find(dir.path().string()) != std::string::npos &&
                               e.Message.find("another writer has held") != std::string::npos
                           ? 0
                           : 12;
            }
        },
        HeldWriter::kPatienceSeconds);
    (void)!::write(go[1], &c, 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    for (int fd : {held[0], held[1], go[0], go[1]})
        ::close(fd);
    EXPECT_EQ(step, 0) << "10: taken while held, 11: another code, 12: another message, -2: waited for good";
}

}  // namespace
