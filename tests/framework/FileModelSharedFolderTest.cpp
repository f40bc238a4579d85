// The file model in folders that other users may write: scratch files made beside a file (never
// through something planted at their name, names within NAME_MAX, the permissions and group of
// their file), links of other users not followed, opens and creates that refuse links and
// second names, and files of a fixed name made only where nothing is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "tests/common/ScopedUmask.h"
#include "tests/common/ScratchPlanting.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace FileModelSharedFolderTestSource {

using namespace FileModel;
using FileHelpers::ReadFile;
using FileHelpers::WriteFile;

namespace {

constexpr const char* kVictimBytes = "a file of this user's that nothing may change\n";
// Ids of another user and of a group both belong to; no names needed (tests run as root here).
constexpr uid_t kOtherUser = 41001;
constexpr gid_t kSharedGroup = 41100;

bool Root() { return ::geteuid() == 0; }

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// A link that appears at the name chosen for a scratch file is never written through: the
// file is made elsewhere under another name, and what the link names keeps its bytes.
TEST(FileModelSharedFolder, ScratchFileIsNeverMadeThroughSomethingPlantedAtItsName)
{
    TestPaths::ScratchDir dir("fmshared");
    const std::string victim = dir / "victim";
    const std::string target = dir / "t.dbf";
    WriteFile(victim, kVictimBytes);
    WriteFile(target, "table");
    ScratchPlanting::Planting = {dir.path().string(), {"t.dbf"}, victim, 0, 0, 0};
    SetScratchSuffixSource(ScratchPlanting::PlantingSuffix);
    TFile f;
    const int rc = f.CreateBeside(target);
    SetScratchSuffixSource(nullptr);
    ASSERT_EQ(rc, ioOk);
    EXPECT_EQ(ScratchPlanting::Planting.Planted, 1);
    EXPECT_EQ(f.Name(), target + ".part-Zq1001");
    ASSERT_EQ(f.BlockWrite("scratch", 7), ioOk);
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_EQ(ReadFile(victim), kVictimBytes);
    EXPECT_TRUE(std::filesystem::is_symlink(target + ".part-Zq1000"));
    EXPECT_EQ(ReadFile(target + ".part-Zq1001"), "scratch");
}

// Whatever the length of the file's name, its scratch file's name fits in NAME_MAX, is cut
// between UTF-8 characters, and is known again as a scratch file of that file.
TEST(FileModelSharedFolder, ScratchNameStaysWithinNameMaxForAnyLegalName)
{
    TestPaths::ScratchDir dir("fmshared");
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const std::vector<std::string> names = {
        std::string(NAME_MAX, 'a'),
        std::string(NAME_MAX - 12, 'b'),  // exactly room for ".part-XXXXXX"
        std::string(NAME_MAX - 11, 'c'),  // one byte too many
        std::string(NAME_MAX - 13, 'd') + euro,  // the cut would fall inside the euro sign
        "t.dbf",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string target = dir / name;
        WriteFile(target, "x");
        TFile f;
        ASSERT_EQ(f.CreateBeside(target), ioOk);
        const std::string made = std::filesystem::path(f.Name()).filename().string();
        EXPECT_LE(made.size(), static_cast<std::size_t>(NAME_MAX));
        const std::size_t infix = made.rfind(".part-");
        ASSERT_NE(infix, std::string::npos);
        EXPECT_EQ(name.compare(0, infix, made, 0, infix), 0);  // a beginning of the file's name
        EXPECT_TRUE(infix == name.size() || (static_cast<unsigned char>(name[infix]) & 0xC0) != 0x80);
        ASSERT_EQ(f.Close(), ioOk);
        RemoveAbandonedScratchFiles(target);
        EXPECT_FALSE(std::filesystem::exists(f.Name()));
        std::filesystem::remove(target);
    }
}

// A scratch file has the permissions (and, where this user may give it, the group) of the file
// it is made for from the start, whatever the umask: a memo pack's scratch file in a folder
// that a group shares is that group's as the memo file is.
TEST(FileModelSharedFolder, ScratchFileTakesThePermissionsAndGroupOfItsFile)
{
    TestPaths::ScratchDir dir("fmshared");
    const TestEnv::ScopedUmask mask(022);
    const std::string target = dir / "t.dbt";
    for (mode_t mode : {mode_t{0664}, mode_t{0640}, mode_t{0600}, mode_t{0666}}) {
        SCOPED_TRACE(mode);
        WriteFile(target, "memo");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        if (Root()) {
            ASSERT_EQ(::chown(target.c_str(), 0, kSharedGroup), 0);
        }
        TFile f;
        ASSERT_EQ(f.CreateBeside(target), ioOk);
        EXPECT_EQ(ModeOf(f.Name()), mode);
        struct stat st {};
        ASSERT_EQ(::stat(f.Name().c_str(), &st), 0);
        if (Root()) {
            EXPECT_EQ(st.st_gid, kSharedGroup);
        }
        const std::string made = f.Name();
        ASSERT_EQ(f.Close(), ioOk);
        std::filesystem::remove(made);
    }
    // No file yet: what a plain create gives.
    TFile f;
    ASSERT_EQ(f.CreateBeside(dir / "new.mdx"), ioOk);
    EXPECT_EQ(ModeOf(f.Name()), 0644u);
}

// The plain-descriptor form that the component library's replacements use: a file that is
// there gives its permissions without the set-id bits (those come back only with the rename);
// a new one gets the caller's mode less the umask; a name taken by a link is passed over.
TEST(FileModelSharedFolder, ScratchDescriptorTakesItsFilesModeOrTheCallersLessTheUmask)
{
    TestPaths::ScratchDir dir("fmshared");
    const TestEnv::ScopedUmask mask(027);
    struct Case {
        const char* name;
        mode_t existing;  // 0: no file there
        mode_t asked;
        mode_t expected;
    };
    const Case cases[] = {
        {"program", 04755, 0600, 0755},
        {"notes.txt", 0640, 0666, 0640},
        {"read-only.ini", 0444, 0666, 0444},
        {"new-program", 0, 0777, 0750},
        {"new.ini", 0, 0666, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir / c.name;
        if (c.existing != 0) {
            WriteFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), c.existing), 0);
        }
        std::string scratch;
        const int fd = CreateScratchBeside(target, scratch, c.asked);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(ModeOf(scratch), c.expected);
        EXPECT_EQ(::write(fd, "new", 3), 3) << "open for writing whatever its mode";
        ::close(fd);
        EXPECT_EQ(std::filesystem::path(scratch).parent_path(), std::filesystem::path(target).parent_path());
        std::filesystem::remove(scratch);
        if (c.existing != 0) {
            EXPECT_EQ(ReadFile(target), "old");
        }
    }
    // A link planted at the first name drawn: the victim keeps its bytes, the second name is used.
    const std::string victim = dir / "victim";
    WriteFile(victim, kVictimBytes);
    ScratchPlanting::Planting = {dir.path().string(), {"plain.cfg"}, victim, 0, 0, 0};
    SetScratchSuffixSource(ScratchPlanting::PlantingSuffix);
    std::string scratch;
    const int fd = CreateScratchBeside(dir / "plain.cfg", scratch, 0666);
    SetScratchSuffixSource(nullptr);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, "scratch", 7), 7);
    ::close(fd);
    EXPECT_EQ(ScratchPlanting::Planting.Planted, 1);
    EXPECT_EQ(scratch, dir / "plain.cfg.part-Zq1001");
    EXPECT_EQ(ReadFile(victim), kVictimBytes);
}

// A link at the file's name that another user made (in a folder they may write) is not followed
// to the file it names: neither a scratch file nor a replacement lands there, whoever owns the
// folder.  Links of this user's, or to a file the link's maker owns, are followed.
TEST(FileModelSharedFolder, LinkOfAnotherUserIsNotFollowedToReplaceWhatItNames)
{
    if (!Root())
        GTEST_SKIP() << "needs root to make a link that another user owns";
    TestPaths::ScratchDir dir("fmshared");
    const std::string victim = dir / "victim";
    WriteFile(victim, kVictimBytes);
    const std::string link = dir / "t.mdx";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kSharedGroup), 0);
    TFile f;
    EXPECT_EQ(f.CreateBeside(link), ioAccessDenied);
    // Made beside a plain file, which is then swapped for the link: the replacement is refused.
    std::filesystem::rename(link, dir / "parked");
    WriteFile(link, "index");
    ASSERT_EQ(f.CreateBeside(link), ioOk);
    ASSERT_EQ(f.BlockWrite("new index", 9), ioOk);
    std::filesystem::remove(link);
    std::filesystem::rename(dir / "parked", link);
    EXPECT_EQ(f.ReplaceFile(link), ioAccessDenied);
    const std::string scratch = f.Name();
    ASSERT_EQ(f.Close(), ioOk);
    std::filesystem::remove(scratch);
    EXPECT_EQ(ReadFile(victim), kVictimBytes);
    EXPECT_NE(RefusalReason(link).find("symbolic link made by user 41001"), std::string::npos) << RefusalReason(link);

    // Owning the folder gives no right to what the link names: still refused.
    ASSERT_EQ(::chown(dir.path().c_str(), kOtherUser, kSharedGroup), 0);
    EXPECT_EQ(f.CreateBeside(link), ioAccessDenied);
    EXPECT_EQ(ReadFile(victim), kVictimBytes);
    // A link to a file its maker owns is followed: it hands over nothing its maker could not.
    ASSERT_EQ(::chown(victim.c_str(), kOtherUser, kSharedGroup), 0);
    ASSERT_EQ(f.CreateBeside(link), ioOk);
    ASSERT_EQ(f.BlockWrite("new", 3), ioOk);
    ASSERT_EQ(f.ReplaceFile(link), ioOk);
    ASSERT_EQ(f.Close(), ioOk);
    EXPECT_EQ(ReadFile(victim), "new");
}

// Opens and creates that refuse links turn away a link, a second name of a file and anything
// but a regular file, and write nothing; the reason names what is wrong.  Opens that follow
// links still do.
TEST(FileModelSharedFolder, RefusingOpensTurnAwayLinksSecondNamesAndDevices)
{
    TestPaths::ScratchDir dir("fmshared");
    const std::string victim = dir / "victim";
    WriteFile(victim, kVictimBytes);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"link", [&](const std::string& at) { ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0); }, "symbolic link"},
        {"dangling link",
         [&](const std::string& at) { ASSERT_EQ(::symlink((dir / "nothing-yet").c_str(), at.c_str()), 0); },
         "symbolic link"},
        {"second name", [&](const std::string& at) { ASSERT_EQ(::link(victim.c_str(), at.c_str()), 0); }, "2 names"},
        {"pipe", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = dir / "t.@s@";
        c.plant(at);
        TFile f;
        EXPECT_EQ(f.Open(at, fmReadWriteShared, TLinks::Refuse), ioAccessDenied);
        EXPECT_EQ(f.Create(at, fmReadWriteExclusive, TLinks::Refuse), ioAccessDenied);
        EXPECT_EQ(f.CreateNew(at, fmReadWriteExclusive, TFile()), ioAccessDenied);
        EXPECT_NE(RefusalReason(at).find(c.reason), std::string::npos) << RefusalReason(at);
        EXPECT_EQ(ReadFile(victim), kVictimBytes);
        EXPECT_FALSE(std::filesystem::exists(dir / "nothing-yet"));
        std::filesystem::remove(at);
    }
    const std::string link = dir / "own-link";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    TFile f;
    EXPECT_EQ(f.Open(link, fmReadShared), ioOk);
    EXPECT_EQ(f.Close(), ioOk);
    EXPECT_EQ(RefusalReason(victim), "");
}

// Opens and creates with TLinks::Trusted follow a chain of links only while every link in it
// is this user's, the administrator's or leads to a file its maker owns: one of another user's anywhere in
// the chain refuses the whole (5, nothing written, the reason naming that link's maker).  A
// second name is taken in a folder only its owner may write, refused in one others may write.
TEST(FileModelSharedFolder, TrustedOpensFollowAChainOfLinksOnlyWhereEveryLinkIsTrusted)
{
    if (!Root())
        GTEST_SKIP() << "needs root to make links that another user owns";
    TestPaths::ScratchDir dir("fmshared");
    const std::string victim = dir / "victim";
    WriteFile(victim, kVictimBytes);
    const std::string near = dir / "near";
    struct Case {
        const char* Name;
        uid_t NearBy, FarBy;  // who made t.dbf -> near and near -> victim
        bool Refused;
    };
    for (const Case& c : {Case{"both this user's", 0, 0, false}, Case{"the first another's", kOtherUser, 0, true},
                          Case{"the last another's", 0, kOtherUser, true}}) {
        SCOPED_TRACE(c.Name);
        const std::string at = dir / "t.dbf";
        ASSERT_EQ(::symlink(near.c_str(), at.c_str()), 0);
        ASSERT_EQ(::symlink(victim.c_str(), near.c_str()), 0);
        ASSERT_EQ(::lchown(at.c_str(), c.NearBy, kSharedGroup), 0);
        ASSERT_EQ(::lchown(near.c_str(), c.FarBy, kSharedGroup), 0);
        TFile f;
        EXPECT_EQ(f.Open(at, fmReadWriteShared, TLinks::Trusted), c.Refused ? ioAccessDenied : ioOk);
        EXPECT_EQ(f.Create(at, fmReadWriteExclusive, TLinks::Trusted), c.Refused ? ioAccessDenied : ioOk);
        if (c.Refused) {
            EXPECT_EQ(ReadFile(victim), kVictimBytes);
            EXPECT_NE(RefusalReason(at, TLinks::Trusted).find("symbolic link"), std::string::npos);
            EXPECT_NE(RefusalReason(at, TLinks::Trusted).find("made by user 41001"), std::string::npos)
                << RefusalReason(at, TLinks::Trusted);
        } else {
            EXPECT_EQ(f.BlockWrite("mine", 4), ioOk);
            EXPECT_EQ(ReadFile(victim), "mine");
            EXPECT_EQ(RefusalReason(at, TLinks::Trusted), "");
            WriteFile(victim, kVictimBytes);
        }
        (void)f.Close();
        std::filesystem::remove(at);
        std::filesystem::remove(near);
    }
    // A second name: taken in a folder only its owner may write, refused where others may.
    const std::string second = dir / "second.dbf";
    ASSERT_EQ(::link(victim.c_str(), second.c_str()), 0);
    for (mode_t mode : {mode_t{0755}, mode_t{0775}, mode_t{01777}}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
        const bool shared = (mode & (S_IWGRP | S_IWOTH)) != 0;
        TFile f;
        EXPECT_EQ(f.Open(second, fmReadWriteShared, TLinks::Trusted), shared ? ioAccessDenied : ioOk);
        EXPECT_EQ(RefusalReason(second, TLinks::Trusted).empty(), !shared) << RefusalReason(second, TLinks::Trusted);
        (void)f.Close();
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
}

// A file of fixed name is made only where nothing is, and takes the permissions and group of
// the file it serves (its owner keeps reading and writing it); one made earlier takes them too.
TEST(FileModelSharedFolder, FileOfFixedNameTakesThePermissionsOfTheFileItServes)
{
    TestPaths::ScratchDir dir("fmshared");
    const TestEnv::ScopedUmask mask(022);
    const std::string table = dir / "t.dbf";
    WriteFile(table, "table");
    TFile like;
    ASSERT_EQ(like.Open(table, fmReadShared), ioOk);
    const std::string made = dir / "t.@s@";
    for (mode_t mode : {mode_t{0664}, mode_t{0660}, mode_t{0644}, mode_t{0444}}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(table.c_str(), mode), 0);
        TFile f;
        ASSERT_EQ(f.CreateNew(made, fmReadWriteExclusive, like), ioOk);
        EXPECT_EQ(ModeOf(made), mode | 0600);
        EXPECT_EQ(f.CreateNew(made, fmReadWriteExclusive, like), ioAccessDenied);  // there already
        ASSERT_EQ(f.Open(made, fmReadWriteShared, TLinks::Refuse), ioOk);
        ASSERT_EQ(::fchmod(f.Handle(), 0600), 0);
        ASSERT_EQ(f.TakePermissionsOf(like), ioOk);
        EXPECT_EQ(ModeOf(made), mode | 0600);
        ASSERT_EQ(f.Close(), ioOk);
        std::filesystem::remove(made);
    }
    if (!Root())
        return;
    ASSERT_EQ(::chown(table.c_str(), 0, kSharedGroup), 0);
    TFile f;
    ASSERT_EQ(f.CreateNew(made, fmReadWriteExclusive, like), ioOk);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kSharedGroup);
    ASSERT_EQ(f.Close(), ioOk);
}

// Every writer, remover and the replacing writers' plain-descriptor form reach their file by one
// rule that judges every link on the way, not only at the last step: another user's link on a
// step before the last ("shared/d", leading to this user's private folder) is refused, nothing
// in that folder is written, made or removed; the same link leading to its maker's own folder, or
// a link of this user's, is followed.
TEST(FileModelSharedFolder, EveryWriterJudgesALinkOnTheWayAsOneAtTheName)
{
    if (!Root())
        GTEST_SKIP() << "needs root to make links that another user owns";
    namespace fs = std::filesystem;
    using TWrite = std::function<int(const std::string& target)>;
    struct TWriter {
        const char* Name;
        TWrite Write;
    };
    const std::string plainSource = "a file to move in";
    const std::vector<TWriter> writers = {
        {"open for writing", [](const std::string& t) { TFile f; return f.Open(t, fmReadWriteShared, TLinks::Trusted); }},
        {"create", [](const std::string& t) { TFile f; return f.Create(t, fmReadWriteExclusive, TLinks::Trusted); }},
        {"create refusing links", [](const std::string& t) { TFile f; return f.Create(t, fmReadWriteExclusive, TLinks::Refuse); }},
        {"file of fixed name", [](const std::string& t) { TFile f; return f.CreateNew(t + ".new", fmReadWriteExclusive, TFile()); }},
        {"scratch file and replace",
         [](const std::string& t) {
             TFile f;
             int rc = f.CreateBeside(t);
             if (rc == ioOk)
                 rc = f.ReplaceFile(t);
             return rc;
         }},
        {"replacement", [](const std::string& t) {
             TFile f;
             int rc = f.CreateReplacement(t);
             if (rc == ioOk && (rc = f.BlockWrite("new", 3)) == ioOk && (rc = f.Flush()) == ioOk)
                 rc = f.ReplaceFile(t);
             return rc;
         }},
        {"whole file", [](const std::string& t) { return WriteWholeFile(t, "new"); }},
        {"erase", [](const std::string& t) { return Erase(t); }},
        {"rename away", [](const std::string& t) { return Rename(t, t + ".moved"); }},
        {"plain replacement descriptor", [](const std::string& t) {
             std::string scratch;
             const int fd = CreateReplacementBeside(t, scratch, 0644);
             if (fd < 0)
                 return errno == EACCES ? ioAccessDenied : ioWriteError;
             int rc = ::fsync(fd) == 0 && PutReplacementInPlace(fd, scratch, t) == 0 ? ioOk : ioAccessDenied;
             ::close(fd);
             return rc;
         }},
    };
    struct TPlant {
        const char* Name;
        uid_t LinkBy;         // who made shared/d
        bool LeadsToMakers;   // it leads to its maker's own folder, not to this user's
        bool Refused;
    };
    const TPlant plants[] = {
        {"another user's link to this user's folder", kOtherUser, false, true},
        {"another user's link to their own folder", kOtherUser, true, false},
        {"this user's link", 0, false, false},
    };
    for (const TPlant& plant : plants)
        for (const TWriter& writer : writers) {
            SCOPED_TRACE(std::string(plant.Name) + ", " + writer.Name);
            TestPaths::ScratchDir dir("fmway");
            const fs::path shared = dir.path() / "shared";
            const fs::path led = dir.path() / "led-to";
            fs::create_directory(shared);
            fs::create_directory(led);
            ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
            ASSERT_EQ(::chmod(shared.c_str(), 02777), 0);
            ASSERT_EQ(::chmod(led.c_str(), 0700), 0);
            if (plant.LeadsToMakers) {
                ASSERT_EQ(::chown(led.c_str(), kOtherUser, kSharedGroup), 0);
            }
            WriteFile((led / "t.dbf").string(), kVictimBytes);
            if (plant.LeadsToMakers) {
                ASSERT_EQ(::chown((led / "t.dbf").c_str(), kOtherUser, kSharedGroup), 0);
            }
            ASSERT_EQ(::symlink(led.c_str(), (shared / "d").c_str()), 0);
            ASSERT_EQ(::lchown((shared / "d").c_str(), plant.LinkBy, kSharedGroup), 0);
            const std::string target = (shared / "d" / "t.dbf").string();
            const int rc = writer.Write(target);
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(led))
                names.push_back(e.path().filename().string());
            if (plant.Refused) {
                EXPECT_EQ(rc, ioAccessDenied);
                EXPECT_EQ(ReadFile((led / "t.dbf").string()), kVictimBytes);
                EXPECT_EQ(names, std::vector<std::string>{"t.dbf"}) << "nothing made or removed there";
                const std::string why = RefusalReason(target, TLinks::Trusted);
                EXPECT_NE(why.find("leads through the symbolic link \"" + (shared / "d").string() + "\" made by user 41001"),
                          std::string::npos)
                    << why;
                EXPECT_EQ(FinalTarget(target), target) << "no final target through a refused link";
            } else {
                EXPECT_EQ(rc, ioOk);
                EXPECT_EQ(RefusalReason(target, TLinks::Trusted), "");
            }
        }
}

// The rule holds for links inside a link's own text too, and a loop of links ends.
TEST(FileModelSharedFolder, PathRuleJudgesLinksInsideALinksTextAndEndsLoops)
{
    if (!Root())
        GTEST_SKIP() << "needs root to make links that another user owns";
    namespace fs = std::filesystem;
    TestPaths::ScratchDir dir("fmway");
    const fs::path priv = dir.path() / "private";
    fs::create_directory(priv);
    WriteFile((priv / "t.dbf").string(), kVictimBytes);
    // own -> hop/t.dbf, where hop is another user's link to the private folder.
    ASSERT_EQ(::symlink(priv.c_str(), (dir.path() / "hop").c_str()), 0);
    ASSERT_EQ(::lchown((dir.path() / "hop").c_str(), kOtherUser, kSharedGroup), 0);
    ASSERT_EQ(::symlink("hop/t.dbf", (dir.path() / "own").c_str()), 0);
    TPlace place;
    TRefusedLink refused;
    EXPECT_EQ(Reach((dir.path() / "own").string(), place, TLastStep::Follow, &refused), EACCES);
    EXPECT_EQ(refused.Link, (dir.path() / "hop").string());
    EXPECT_EQ(refused.Owner, kOtherUser);
    EXPECT_FALSE(refused.AtLastStep);
    EXPECT_EQ(WriteWholeFile((dir.path() / "own").string(), "new"), ioAccessDenied);
    EXPECT_EQ(ReadFile((priv / "t.dbf").string()), kVictimBytes);
    // Kept, the last step is the link itself.
    ASSERT_EQ(Reach((dir.path() / "own").string(), place, TLastStep::Keep), 0);
    EXPECT_EQ(place.Name, "own");
    // A loop.
    ASSERT_EQ(::symlink("loop-b", (dir.path() / "loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir.path() / "loop-b").c_str()), 0);
    EXPECT_EQ(Reach((dir.path() / "loop-a/x").string(), place, TLastStep::Follow), ELOOP);
    // ".." after a link climbs from where the link led, as the system's own walk does.
    fs::create_directories(dir.path() / "real/sub");
    ASSERT_EQ(::symlink((dir.path() / "real/sub").c_str(), (dir.path() / "to-sub").c_str()), 0);
    ASSERT_EQ(Reach((dir.path() / "to-sub/../x").string(), place, TLastStep::Follow), 0);
    EXPECT_EQ(place.Path(), fs::canonical(dir.path() / "real").string() + "/x");
}

}  // namespace FileModelSharedFolderTestSource
