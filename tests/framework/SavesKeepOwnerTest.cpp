// The runtime's replacing writers (WriteWholeFile, TStrings::SaveToFile, the INI writer) where
// a save could change a file's hands or lose its way: another user's file that this user may
// write by its group stays that user's, who may still write it; a folder on the way moved by
// another program between the new file and its rename is a refusal that says so; the folder
// writers' lock of a folder whose path is within a lock file's name of PATH_MAX is had and let
// go (never waited on for good); and a file in a working folder deeper than PATH_MAX is
// written.  The two-user cases run as real non-root users in forked children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/text/StringLists.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SavesKeepOwnerTestSource {

namespace {

namespace fs = std::filesystem;
using FileHelpers::ReadFile;
using FileHelpers::RunInChild;
using FileHelpers::WriteFile;

constexpr uid_t kWriter = 41001;  // may write the owner's file by the group
constexpr uid_t kOwner = 41002;
constexpr gid_t kSharedGroup = 41100;
constexpr mode_t kGroupFolder = 02775;
constexpr mode_t kGroupFile = 0660;
constexpr const char* kOld = "[Keys]\nold=1\n";

// A writer and the text it leaves: each writes "new" as its own kind of file would hold it.
struct TWriter {
    const char* Name;
    std::function<void(const std::string& path)> Write;  // throws on failure
    const char* Leaves;
};

const std::vector<TWriter>& Writers()
{
    static const std::vector<TWriter> writers = {
        {"whole file",
         [](const std::string& p) {
             if (const int rc = FileModel::WriteWholeFile(p, "new\n"); rc != FileModel::ioOk)
                 throw Exceptions::EInOutError("Cannot write \"" + p + "\": " + FileModel::ResultText(rc), rc);
         },
         "new\n"},
        {"string list",
         [](const std::string& p) {
             StringLists::TStringList lines;
             lines.Add("new");
             lines.SaveToFile(p);
         },
         "new\r\n"},
        {"INI file",
         [](const std::string& p) {
             IniFiles::TIniFile ini(p);
             ini.EraseSection("Keys");
             ini.WriteString("Keys", "new", "1");
             ini.UpdateFile();
         },
         "[Keys]\r\nnew=1\r\n"},
    };
    return writers;
}

// Runs write in a child as user uid of the shared group; 0, or 20 with the message on the
// standard error when it threw, 30 when the user could not be taken.
int WriteAs(uid_t uid, const std::function<void()>& write)
{
    return RunInChild([&] {
        if (::geteuid() == 0 && !FileHelpers::BecomeUser(uid, uid, {kSharedGroup}))
            return 30;
        try {
            write();
            return 0;
        } catch (const Exceptions::Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message.c_str());
            return 20;
        }
    });
}

// The names in folder besides the lock file, sorted.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A file of the owner's that the writer may write through the group: every writer's save leaves
// it the owner's, with its group and mode, holding the new text, and nothing beside it; the
// owner then writes it again.
TEST(SavesKeepOwner, AGroupWritableFileOfAnotherUserStaysItsOwnersWhoStillWritesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the writers as two other users, which needs root";
    TestPaths::ScratchDir dir("owner-kept");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir.path() / "shared";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOwner, kSharedGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), kGroupFolder), 0);
    const std::string file = (folder / "owners.ini").string();
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Name);
        WriteFile(file, kOld);
        ASSERT_EQ(::chown(file.c_str(), kOwner, kSharedGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), kGroupFile), 0);
        ASSERT_EQ(WriteAs(kWriter, [&] { w.Write(file); }), 0) << "the writer's save failed";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOwner) << "the save took the file over";
        EXPECT_EQ(st.st_gid, kSharedGroup);
        EXPECT_EQ(st.st_mode & 07777, kGroupFile);
        EXPECT_EQ(ReadFile(file), w.Leaves);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"owners.ini"}) << "a copy was left beside it";
        // The owner writes it again, as before the save.
        EXPECT_EQ(WriteAs(kOwner, [&] { w.Write(file + ""); }), 0) << "the owner may no longer write it";
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOwner);
    }
}

namespace {

// The folder move of the seam below: from is renamed to to, and where remake says so a new
// folder takes from's name.
struct TMove {
    std::string From, To;
    bool Remake = false;
    int Done = 0;
};
TMove gMove;

void MoveFolderNow(const std::string&)
{
    if (gMove.Done++ > 0)
        return;
    if (::rename(gMove.From.c_str(), gMove.To.c_str()) == 0 && gMove.Remake)
        (void)::mkdir(gMove.From.c_str(), 0700);
}

}  // namespace

// Another program renames a folder on the way between the new file and its rename: every
// writer refuses with a text that says the folder was moved or renamed, the file keeps its
// old text wherever the folder now is, and nothing is left beside it; never an abort.  The
// folder goes away (the path now leads nowhere) or another takes its name.
TEST(SavesKeepOwner, AFolderMovedBetweenTheNewFileAndItsRenameIsARefusalThatSaysSo)
{
    TestPaths::ScratchDir dir("folder-moved");
    for (const bool remake : {false, true}) {
        for (const bool unnamed : {true, false}) {
            for (const TWriter& w : Writers()) {
                SCOPED_TRACE(std::string(w.Name) + (remake ? ", another folder takes its name" : ", folder gone") +
                             (unnamed ? ", unnamed new file" : ", named scratch file"));
                fs::remove_all(dir.path() / "a");
                fs::remove_all(dir.path() / "moved");
                fs::remove(dir.path() / "link");
                fs::create_directory(dir.path() / "a");
                fs::create_symlink("a", dir.path() / "link");
                WriteFile((dir.path() / "a" / "s.ini").string(), kOld);
                const std::string path = (dir.path() / "link" / "s.ini").string();
                gMove = {(dir.path() / "a").string(), (dir.path() / "moved").string(), remake, 0};
                const int outcome = RunInChild([&] {
                    FileModel::AllowUnnamedReplacements(unnamed);
                    FileModel::SetBeforeReplaceHook(MoveFolderNow);
                    try {
                        w.Write(path);
                        return 10;
                    } catch (const Exceptions::Exception& e) {
                        return e.Message.find("moved or renamed") != std::string::npos ? 0 : 11;
                    }
                });
                EXPECT_EQ(outcome, 0) << "10: written, 11: another message, -1: stopped (an abort)";
                EXPECT_EQ(ReadFile((dir.path() / "moved" / "s.ini").string()), kOld);
                EXPECT_EQ(Entries(dir.path() / "moved"), std::vector<std::string>{"s.ini"});
            }
        }
    }
}

// A folder whose path leaves less room than the lock file's name below PATH_MAX: the INI
// writer, SaveToFile and a read-change-replace cycle under the lock each write the file and
// let the lock go.  The lock's patience is short, so that a lock that cannot be had fails the
// test at once instead of holding it.
TEST(SavesKeepOwner, TheFolderLockOfAFolderNearPathMaxIsHadAndLetGo)
{
    TestPaths::ScratchDir dir("lock-long");
    constexpr std::size_t kStep = 200;
    const std::size_t lockName = FileModel::kFolderLockName.size() + 1;
    std::string folder = dir.path().string();
    const std::size_t wanted = PATH_MAX - lockName + 4;  // the lock file's path passes PATH_MAX
    while (folder.size() + 1 + kStep <= wanted - 20) {
        folder += "/" + std::string(kStep, 'd');
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    folder += "/" + std::string(wanted - folder.size() - 1, 'e');
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder.size();
    ASSERT_EQ(folder.size(), wanted);
    const std::string file = folder + "/s.ini";
    ASSERT_LT(file.size(), static_cast<std::size_t>(PATH_MAX));
    ASSERT_GE(folder.size() + lockName, static_cast<std::size_t>(PATH_MAX));
    std::vector<TWriter> writers = Writers();
    writers.push_back({"read-change-replace under the lock",
                       [](const std::string& p) {
                           const FileModel::TFolderLock lock(FileModel::FolderOfFile(p));
                           StringLists::TStringList lines;
                           lines.Add("new");
                           lines.SaveToFile(p);
                       },
                       "new\r\n"});
    for (const TWriter& w : writers) {
        SCOPED_TRACE(w.Name);
        WriteFile(file, kOld);
        const int outcome = WriteAs(0, [&] {
            FileModel::SetFolderLockPatience(500);
            w.Write(file);
        });
        EXPECT_EQ(outcome, 0) << "the write failed (its message is above)";
        EXPECT_EQ(ReadFile(file), w.Leaves);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"s.ini"}) << "the lock file or a copy was left";
    }
}

// A working folder deeper than PATH_MAX: a file in it, named from there, is written by every
// writer as any other (the system has no path for the folder, the writers no need of one).
TEST(SavesKeepOwner, AFileInAWorkingFolderDeeperThanPathMaxIsWritten)
{
    TestPaths::ScratchDir dir("deep-cwd");
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Name);
        const int outcome = RunInChild([&] {
            if (::chdir(dir.path().c_str()) != 0)
                return 30;
            const std::string step(200, 'd');
            for (std::size_t depth = 0; depth < PATH_MAX + 400; depth += step.size() + 1)
                if ((::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) || ::chdir(step.c_str()) != 0)
                    return 31;
            const int fd = ::open("s.ini", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, kOld, std::strlen(kOld)) != static_cast<ssize_t>(std::strlen(kOld)))
                return 32;
            ::close(fd);
            try {
                w.Write("s.ini");
            } catch (const Exceptions::Exception& e) {
                std::fprintf(stderr, "%s\n", e.Message.c_str());
                return 20;
            }
            std::string bytes;
            if (FileModel::ReadWholeFile("s.ini", bytes) != FileModel::ioOk)
                return 21;
            return bytes == w.Leaves ? 0 : 22;
        });
        EXPECT_EQ(outcome, 0) << "20: refused (message above), 21: not read back, 22: another text, 3x: set-up";
    }
}

}  // namespace SavesKeepOwnerTestSource
