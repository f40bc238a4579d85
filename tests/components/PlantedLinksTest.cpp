// The component library's writers in a folder that a group shares, run as a user of that group
// (user A, a real non-root process through setpriv and run_file_user): every routine that
// writes a file a name was given for follows a link, on any step of the path, only where A or
// the system made it or its maker owns what it names, never another user's link to a file or
// folder of A's (not even the folder owner's), and writes in place
// through no second name that another user may have made.  A move onto a link gives one result
// whether rename() or a copy across file systems does it.  A volume's Trash is used only when it
// is A's own: a real folder of mode 0700 whose "files" and "info" are real folders of A's.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"
#include "tests/components/FileUsers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PlantedLinksTestSource {

namespace {

namespace fs = std::filesystem;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

using namespace FileUsers;

constexpr mode_t kPrivateFileMode = 0600;
constexpr const char* kVictimBytes = "a file of user A's that nothing may change\n";
constexpr const char* kOtherBytes = "a file of user B's\n";
constexpr const char* kNewBytes = "what user A writes\n";

class PlantedLinks : public UserAFixture {
protected:
    PlantedLinks() : UserAFixture("planted") {}
};

// ---- writers ----

// How a writer treats the file at its target: in place (the block copy and what runs on it),
// or by putting a new file in the name's place (the replacing writer and what runs on it).
enum class TWrites { InPlace, Replacing };

struct TWriter {
    const char* Name;
    TWrites Writes;
    bool Moves = false;         // the source goes
    bool FromOtherFs = false;   // the source lies on another file system (/dev/shm)
    bool SaysWhy = false;       // its message names the link or second name
};

const TWriter kWriters[] = {
    {"block", TWrites::InPlace},
    {"copy", TWrites::InPlace},
    {"thread", TWrites::InPlace, false, false, true},
    {"events", TWrites::InPlace, false, false, true},
    {"replace", TWrites::Replacing},
    {"store", TWrites::Replacing},
    {"fileop-copy", TWrites::Replacing, false, false, true},
    {"fileop-move", TWrites::Replacing, true, false, true},
    {"fileop-move", TWrites::Replacing, true, true, true},
};

// What stands at the target's name in the shared folder.
enum class TPlant {
    OthersLink,        // B's link to A's private file
    OwnLinkToOthers,   // A's link to B's link to A's private file
    OwnLink,           // A's link to A's private file
    FolderOwnersLink,  // the folder is B's, and so is the link to A's private file
    OthersSecondName,  // a second name of B's own file, which A may write
    OthersLinkOnTheWay,  // B's link "d" to A's private folder, the target "d/<A's file>"
    OthersFile,          // B's own file (mode 0644), which A may not write
};

struct TPlantCase {
    const char* Name;
    TPlant Plant;
    const char* Why;  // what the refusal names ("" where it is followed)
};

const TPlantCase kPlants[] = {
    {"another user's link", TPlant::OthersLink, "it is a symbolic link made by user 41002"},
    {"this user's link to another user's link", TPlant::OwnLinkToOthers, "it leads through the symbolic link"},
    {"this user's own link", TPlant::OwnLink, ""},
    {"the folder owner's link", TPlant::FolderOwnersLink, "it is a symbolic link made by user 41002"},
    {"a second name of another user's file", TPlant::OthersSecondName, "it has 2 names (hard links)"},
    {"another user's link on the way", TPlant::OthersLinkOnTheWay, "it leads through the symbolic link"},
    {"another user's file this user may not write", TPlant::OthersFile, "it belongs to user 41002"},
};

TEST_F(PlantedLinks, EveryWriterFollowsOnlyLinksThisUserOrTheSystemMadeOnEveryStep)
{
    fs::path otherFs;
    std::string pattern = "/dev/shm/fg-planted-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
        otherFs = pattern;
    struct Cleanup {
        fs::path At;
        ~Cleanup()
        {
            std::error_code ec;
            if (!At.empty())
                fs::remove_all(At, ec);
        }
    } cleanup{otherFs};
    struct stat a {}, b {};
    const bool haveOtherFs = !otherFs.empty() && ::stat(otherFs.c_str(), &a) == 0 &&
                             ::stat(dir_.path().c_str(), &b) == 0 && a.st_dev != b.st_dev;
    if (haveOtherFs)
        FolderAs(otherFs, kUserA, kGroupA, kPrivateMode);

    int run = 0;
    for (const TPlantCase& plant : kPlants)
        for (const TWriter& writer : kWriters) {
            if (writer.FromOtherFs && !haveOtherFs)
                continue;
            SCOPED_TRACE(std::string(plant.Name) + ", " + writer.Name + (writer.FromOtherFs ? " across file systems" : ""));
            const std::string n = std::to_string(++run);
            // A's private file, the source A writes, and a fresh shared folder with the plant.
            const fs::path victim = home_ / ("secret-" + n + ".txt");
            const fs::path source = (writer.FromOtherFs ? otherFs : home_) / ("new-" + n + ".txt");
            const fs::path shared = dir_.path() / ("shared-" + n);
            const fs::path target =
                plant.Plant == TPlant::OthersLinkOnTheWay ? shared / "d" / victim.filename() : shared / "out.txt";
            const fs::path othersFile = shared / "b.txt";
            WriteAs(victim, kVictimBytes, kUserA, kGroupA, kPrivateFileMode);
            WriteAs(source, kNewBytes, kUserA, kGroupA, 0644);
            FolderAs(shared, plant.Plant == TPlant::FolderOwnersLink ? kUserB : 0, kSharedGroup, kSharedFolderMode);
            switch (plant.Plant) {
            case TPlant::OthersLink:
                LinkAs(victim, target, kUserB);
                break;
            case TPlant::OwnLinkToOthers:
                LinkAs(victim, shared / "planted.txt", kUserB);
                LinkAs(shared / "planted.txt", target, kUserA);
                break;
            case TPlant::OwnLink:
                LinkAs(victim, target, kUserA);
                break;
            case TPlant::FolderOwnersLink:
                LinkAs(victim, target, kUserB);
                break;
            case TPlant::OthersSecondName:
                WriteAs(othersFile, kOtherBytes, kUserB, kSharedGroup, 0666);
                fs::create_hard_link(othersFile, target);
                break;
            case TPlant::OthersLinkOnTheWay:
                LinkAs(home_, shared / "d", kUserB);
                break;
            case TPlant::OthersFile:
                WriteAs(target, kOtherBytes, kUserB, kSharedGroup, 0644);
                break;
            }

            const TOutcome outcome = RunAsUserA(std::string(writer.Name) + " " + ShellQuote(source.string()) + " " +
                                                    ShellQuote(target.string()),
                                                home_);
            const bool secondName = plant.Plant == TPlant::OthersSecondName;
            const bool refused = std::string(plant.Why).size() > 0 && !(secondName && writer.Writes == TWrites::Replacing);
            if (refused) {
                EXPECT_FALSE(outcome.Ok) << outcome.Said;
                if (writer.Name != std::string("store")) {
                    EXPECT_EQ(outcome.Code, EACCES) << outcome.Said;
                }
                // Written in place, another user's file refuses the open itself: the system's text.
                if (writer.SaysWhy && !(plant.Plant == TPlant::OthersFile && writer.Writes == TWrites::InPlace)) {
                    EXPECT_NE(outcome.Said.find(plant.Why), std::string::npos) << outcome.Said;
                }
                EXPECT_EQ(ReadAll(source), kNewBytes) << "the source stays";
            } else {
                EXPECT_TRUE(outcome.Ok) << outcome.Said;
                EXPECT_EQ(fs::exists(source), !writer.Moves) << "a move takes its source, a copy keeps it";
            }
            if (plant.Plant == TPlant::OthersFile) {
                struct stat st {};
                ASSERT_EQ(::lstat(target.c_str(), &st), 0);
                EXPECT_EQ(ReadAll(target), kOtherBytes) << "B's file is neither written nor replaced";
                EXPECT_EQ(st.st_uid, kUserB);
                EXPECT_EQ(st.st_mode & 07777, 0644u);
                continue;
            }
            EXPECT_EQ(ReadAll(othersFile), secondName ? kOtherBytes : "") << "B's file never gets A's bytes";
            if (secondName) {
                EXPECT_EQ(ReadAll(target), refused ? kOtherBytes : kNewBytes);
                EXPECT_EQ(fs::hard_link_count(target), refused ? 2u : 1u) << "a replaced name leaves B's file alone";
                EXPECT_EQ(ReadAll(victim), kVictimBytes);
                continue;
            }
            EXPECT_TRUE(fs::is_symlink(plant.Plant == TPlant::OthersLinkOnTheWay ? shared / "d" : target))
                << "the link stays a link";
            EXPECT_EQ(ReadAll(victim), refused ? kVictimBytes : kNewBytes);
            struct stat st {};
            ASSERT_EQ(::stat(victim.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kUserA);
            // A moved file keeps its mode, whichever way it moved; a written one keeps the mode
            // of the file it replaced.
            const mode_t mode = !refused && writer.Moves ? 0644 : kPrivateFileMode;
            EXPECT_EQ(st.st_mode & 07777, mode);
        }
}

// ---- emptying a folder ----

// kitClearDir empties the folder where it stands: it keeps the folder's mode, owner and group
// (made again in the set-group folder it would take the shared group and the umask's mode), and
// reaches it by the path rule like every writer.
TEST_F(PlantedLinks, ClearDirEmptiesTheFolderItselfAndOnlyWhereTheRuleLeads)
{
    constexpr mode_t kOwnFolderMode = 0750;  // not what mkdir gives under any usual umask
    enum class TAt { OwnFolder, OwnLink, OthersLink, OthersLinkOnTheWay };
    const struct {
        const char* Name;
        TAt At;
        bool Refused;
    } cases[] = {
        {"this user's folder in the shared folder", TAt::OwnFolder, false},
        {"this user's own link to their folder", TAt::OwnLink, false},
        {"another user's link to this user's folder", TAt::OthersLink, true},
        {"another user's link on the way", TAt::OthersLinkOnTheWay, true},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string n = std::to_string(++run);
        const fs::path shared = dir_.path() / ("clear-" + n);
        FolderAs(shared, 0, kSharedGroup, kSharedFolderMode);
        // The folder being emptied: in the shared folder itself, or A's private one elsewhere.
        const fs::path folder = c.At == TAt::OwnFolder ? shared / "mine" : home_ / ("kept-" + n);
        FolderAs(folder, kUserA, kGroupA, kOwnFolderMode);
        FolderAs(folder / "sub", kUserA, kGroupA, kPrivateMode);
        WriteAs(folder / "sub" / "f.txt", kVictimBytes, kUserA, kGroupA, kPrivateFileMode);
        WriteAs(folder / "g.txt", kVictimBytes, kUserA, kGroupA, kPrivateFileMode);
        fs::path named = folder;
        switch (c.At) {
        case TAt::OwnFolder:
            break;
        case TAt::OwnLink:
            named = shared / "link";
            LinkAs(folder, named, kUserA);
            break;
        case TAt::OthersLink:
            named = shared / "link";
            LinkAs(folder, named, kUserB);
            break;
        case TAt::OthersLinkOnTheWay:
            LinkAs(home_, shared / "d", kUserB);
            named = shared / "d" / folder.filename();
            break;
        }

        const TOutcome outcome = RunAsUserA("clear " + ShellQuote(named.string()), home_);
        if (c.Refused) {
            EXPECT_FALSE(outcome.Ok) << outcome.Said;
            EXPECT_EQ(outcome.Code, EACCES) << outcome.Said;
            EXPECT_EQ(ReadAll(folder / "sub" / "f.txt"), kVictimBytes) << "nothing of A's is removed";
            EXPECT_EQ(ReadAll(folder / "g.txt"), kVictimBytes);
        } else {
            ASSERT_TRUE(outcome.Ok) << outcome.Said;
            EXPECT_TRUE(fs::is_empty(folder));
        }
        if (named != folder) {
            EXPECT_TRUE(fs::is_symlink(c.At == TAt::OthersLinkOnTheWay ? shared / "d" : named)) << "the link stays a link";
        }
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, kOwnFolderMode);
        EXPECT_EQ(st.st_uid, kUserA);
        EXPECT_EQ(st.st_gid, kGroupA);
    }
}

// ---- a volume's Trash ----

// A volume of its own (a tmpfs that every user may write, as a shared disk is), with A's
// home on the test's file system.
class VolumeTrash : public PlantedLinks {
protected:
    void SetUp() override
    {
        PlantedLinks::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(volume_);
        if (::mount("fg-trash-volume", volume_.c_str(), "tmpfs", 0, "size=4m,mode=1777") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_)
            ::umount2(volume_.c_str(), MNT_DETACH);
    }
    // Empties the volume for the next case.
    void Clear()
    {
        for (const auto& e : fs::directory_iterator(volume_))
            fs::remove_all(e.path());
    }

    fs::path volume_ = dir_.path() / "volume";
    bool mounted_ = false;
};

TEST_F(VolumeTrash, IsUsedOnlyWhenItIsThisUsersOwnPrivateFolder)
{
    const std::string uid = std::to_string(kUserA);
    const fs::path own = volume_ / (".Trash-" + uid);
    const fs::path shared = volume_ / ".Trash";
    const fs::path others = volume_ / "b-folder";  // where B would have A's entries go
    struct Case {
        const char* Name;
        std::function<void()> Plant;
        fs::path TrashUsed;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"none yet: made private", [] {}, own},
        {"this user's with mode 0700", [&] { FolderAs(own, kUserA, kGroupA, kPrivateMode); }, own},
        {"this user's with mode 0777",
         [&] {
             FolderAs(own, kUserA, kGroupA, 0777);
             FolderAs(own / "files", kUserA, kGroupA, kPrivateMode);
             FolderAs(own / "info", kUserA, kGroupA, kPrivateMode);
         },
         {}},
        {"mode 0777, its files and info replaced by another user's links",
         [&] {
             FolderAs(own, kUserA, kGroupA, 0777);
             LinkAs(others / "files", own / "files", kUserB);
             LinkAs(others / "info", own / "info", kUserB);
         },
         {}},
        {"its files another user's link", [&] {
             FolderAs(own, kUserA, kGroupA, kPrivateMode);
             LinkAs(others / "files", own / "files", kUserB);
         },
         {}},
        {"its info another user's folder", [&] {
             FolderAs(own, kUserA, kGroupA, kPrivateMode);
             FolderAs(own / "info", kUserB, kSharedGroup, 0777);
         },
         {}},
        {"another user's folder", [&] { FolderAs(own, kUserB, kSharedGroup, 0777); }, {}},
        {"another user's link to their folder", [&] { LinkAs(others, own, kUserB); }, {}},
        {"the shared sticky .Trash", [&] { FolderAs(shared, 0, 0, 01777); }, shared / uid},
        {"a shared .Trash that is not sticky", [&] { FolderAs(shared, 0, 0, 0777); }, own},
        {"the shared .Trash holding another user's folder for this user",
         [&] {
             FolderAs(shared, 0, 0, 01777);
             FolderAs(shared / uid, kUserB, kSharedGroup, 0777);
         },
         own},
        {"the shared .Trash holding this user's folder with mode 0777",
         [&] {
             FolderAs(shared, 0, 0, 01777);
             FolderAs(shared / uid, kUserA, kGroupA, 0777);
         },
         own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Clear();
        FolderAs(others / "files", kUserB, kSharedGroup, 0777);
        FolderAs(others / "info", kUserB, kSharedGroup, 0777);
        FolderAs(volume_ / "work", kUserA, kGroupA, 0755);
        const fs::path file = volume_ / "work" / "notes.txt";
        WriteAs(file, kVictimBytes, kUserA, kGroupA, kPrivateFileMode);
        c.Plant();

        const TOutcome outcome = RunAsUserA("trash " + ShellQuote(file.string()), home_);
        EXPECT_TRUE(fs::is_empty(others / "files")) << "nothing reaches another user's folder";
        EXPECT_TRUE(fs::is_empty(others / "info"));
        EXPECT_FALSE(fs::exists(home_ / ".local/share/Trash/files/notes.txt")) << "the home's Trash takes no volume's";
        if (c.TrashUsed.empty()) {
            EXPECT_FALSE(outcome.Ok) << outcome.Said;
            EXPECT_EQ(outcome.Code, EIO) << outcome.Said;
            EXPECT_NE(outcome.Said.find("may not be used"), std::string::npos) << outcome.Said;
            EXPECT_EQ(ReadAll(file), kVictimBytes) << "the file stays where it was";
            continue;
        }
        ASSERT_TRUE(outcome.Ok) << outcome.Said;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(ReadAll(c.TrashUsed / "files/notes.txt"), kVictimBytes);
        EXPECT_NE(ReadAll(c.TrashUsed / "info/notes.txt.trashinfo").find("\nPath=work/notes.txt\n"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::lstat(c.TrashUsed.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, kUserA);
        EXPECT_EQ(st.st_mode & 07777, kPrivateMode);
    }
}

}  // namespace

}  // namespace PlantedLinksTestSource
