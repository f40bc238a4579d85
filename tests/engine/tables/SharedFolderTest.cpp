// The engine in a data folder that other users may write: a link planted at a name the engine
// makes (the semaphore file, the scratch files whose names can be foreseen, copies, exports) is
// refused and what it names keeps its bytes; scratch files are never made through a link that
// appears at their name; the semaphore file and every index built beside the table take the
// table's permissions, so that a second user who may write the table by group takes part while
// the first has it open or after the first built its index, and a semaphore file that another
// user planted or may not share is refused (real processes as other users through setpriv,
// where the tests run as root); every operation that needs the table alone, refused because
// another program has the table open, says so; a login on a full disk leaves no empty
// semaphore file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/ScopedUmask.h"
#include "tests/common/ScratchPlanting.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/ChildPrograms.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/MemoFixtures.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SharedFolderTestSource {

namespace {

namespace fs = std::filesystem;

// Two users and their groups; numbers only (setpriv needs no names).  A shares kSharedGroup
// as a further group, B as its own: the table's group is the one they have in common.
constexpr uid_t kUserA = 41001;
constexpr gid_t kGroupA = 41001;
constexpr uid_t kUserB = 41002;
constexpr gid_t kSharedGroup = 41100;
constexpr int32_t kRecords = 20;
constexpr const char* kVictimBytes = "a file of this user's that nothing may change\n";
// The sharer, where the other users may run it (the build tree may lie in a folder closed to them).
std::string Sharer()
{
    return EngineTest::Quote(TestPaths::ForOtherUsers(TestPaths::BinaryDir() / "tests" / "run_sharer").string());
}

bool Root() { return ::geteuid() == 0; }

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The command that runs program as user A (its own group, and the shared one as a further
// group) or B (the shared group as its own), with no other groups.
std::string AsUserA(const std::string& program)
{
    return "setpriv --reuid=" + std::to_string(kUserA) + " --regid=" + std::to_string(kGroupA) +
           " --groups=" + std::to_string(kSharedGroup) + " -- " + program;
}
std::string AsUserB(const std::string& program)
{
    return "setpriv --reuid=" + std::to_string(kUserB) + " --regid=" + std::to_string(kSharedGroup) +
           " --clear-groups -- " + program;
}

// A program that runs beside the test (through /bin/sh, its standard error with its output):
// the test holds its standard input, reads its output until it says a word, and ends it by
// closing the input.
class THeldProgram {
public:
    explicit THeldProgram(const std::string& command)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~THeldProgram() { (void)Release(); }
    THeldProgram(const THeldProgram&) = delete;
    THeldProgram& operator=(const THeldProgram&) = delete;

    // Reads its output until a line says word; false when it ended first.
    bool WaitFor(const std::string& word)
    {
        for (;;) {
            const std::size_t end = said_.find('\n', looked_);
            if (end != std::string::npos) {
                const bool found = said_.compare(looked_, end - looked_, word) == 0;
                looked_ = end + 1;
                if (found)
                    return true;
                continue;
            }
            char buffer[512];
            const ssize_t n = output_ < 0 ? 0 : ::read(output_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            said_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Closes its input, reads the rest of its output and waits for it; its exit status.
    int Release()
    {
        if (pid_ <= 0)
            return -1;
        if (input_ >= 0)
            ::close(std::exchange(input_, -1));
        char buffer[512];
        ssize_t n;
        while ((n = ::read(output_, buffer, sizeof buffer)) > 0)
            said_.append(buffer, static_cast<std::size_t>(n));
        ::close(std::exchange(output_, -1));
        int status = 0;
        const pid_t ended = ::waitpid(std::exchange(pid_, -1), &status, 0);
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Said() const { return said_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string said_;
    std::size_t looked_ = 0;
};

class SharedFolder : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        fs::create_directories(data);
        fs::create_directories(home);
        std::ofstream(victim, std::ios::binary) << kVictimBytes;
    }
    void TearDown() override
    {
        FileModel::SetScratchSuffixSource(nullptr);
        FileModel::TFile::SimulateDiskFull(false);
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }

    // run.dbf with records 1 to kRecords and its production index.
    void MakeTable()
    {
        WorkAreaFixture::WriteTable(table, RunRecords::StoredUpTo(kRecords));
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::MakeIndex(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
    }
    // RUN.DBF (ID C 6, NOTES M 10) with three records and their memos in a memo file of the
    // type given, the second deleted, open exclusive in area 1; with an index on ID, open, when
    // asked.
    void MakeMemoTable(bool indexed, uint8_t memoType = Memo::MemoDbase4)
    {
        MemoFixtures::CreateTable(data + "/RUN", memoType, 512)->Close();
        ASSERT_EQ(UseIn(1, memoTable + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        for (const char* id : {"ONE", "TWO", "THREE"}) {
            auto* field = static_cast<uint8_t*>(Dbf4::FieldAddress(1));
            field[0] = static_cast<uint8_t>(std::strlen(id));
            std::memcpy(field + 1, id, std::strlen(id));
            const int32_t block = Memo::AddMemo(*Memo::MemoFileOfArea(1), std::string("memo of ") + id);
            std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
            Dbf4::Append();
            ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        }
        Dbf4::Go(2);
        Dbf4::DeleteRec();
        if (indexed) {
            std::vector<Tzndx::TTagInfo> tags(1);
            tags[0].TagName = "ID";
            tags[0].KeyExpr = "ID";
            ASSERT_TRUE(Tzndx::IndexOn(tags, "")) << Tzcommon::ErrorMessage;
        }
    }
    // A link at name in the data folder to what, another user's where the test may give it.
    void PlantLink(const std::string& name, const std::string& what)
    {
        const std::string at = data + "/" + name;
        ASSERT_EQ(::symlink(what.c_str(), at.c_str()), 0);
        if (Root()) {
            ASSERT_EQ(::lchown(at.c_str(), kUserA, kSharedGroup), 0);
        }
    }
    void ExpectVictimUntouched()
    {
        EXPECT_EQ(ReadBytes(victim), kVictimBytes);
        EXPECT_FALSE(fs::exists(notYet)) << "a file was made through a link";
    }
    void ExpectRefused(const std::string& name)
    {
        EXPECT_NE(Tzcommon::DBFError, 0);
        EXPECT_NE(Tzcommon::ErrorMessage.find(name), std::string::npos) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find("symbolic link"), std::string::npos) << Tzcommon::ErrorMessage;
    }
    // The records of run.dbf as the independent readers see them: 1 to last.
    void ExpectPeersReadRecords(int32_t last)
    {
        std::vector<std::pair<std::string, int>> rows;
        for (int32_t r = 1; r <= last; ++r)
            rows.emplace_back(RunRecords::Name(r), RunRecords::Qty(r));
        ExpectPeersRead(table, rows, std::vector<bool>(static_cast<std::size_t>(last), false));
    }
    // The data folder and run.dbf's files given to user A and the shared group, writable by
    // the group; the test's own folder open to them, and B's home private to B.
    void ShareWithTheGroup()
    {
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(data.c_str(), kUserA, kSharedGroup), 0);
        ASSERT_EQ(::chmod(data.c_str(), 0775), 0);
        for (const auto& e : fs::directory_iterator(data)) {
            ASSERT_EQ(::chown(e.path().c_str(), kUserA, kSharedGroup), 0);
            ASSERT_EQ(::chmod(e.path().c_str(), 0664), 0);
        }
        ASSERT_EQ(::chown(home.c_str(), kUserB, kUserB), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        ASSERT_EQ(::chown(victim.c_str(), kUserB, kUserB), 0);
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    }

    const std::string data = dir / "data";
    const std::string home = dir / "home";
    const std::string table = data + "/run.dbf";
    const std::string memoTable = data + "/RUN.DBF";
    const std::string semaphore = data + "/run.@S@";
    const std::string victim = home + "/bashrc";
    const std::string notYet = home + "/not-yet";
};

}  // namespace

// A link planted at a name the engine makes, to a file of this user's or to a name where
// nothing is yet: the operation is refused with a message naming the file and the link (or,
// where the name is no longer used, goes on without it), and nothing is written through it.
TEST_F(SharedFolder, LinkPlantedAtANameTheEngineMakesIsNeverWrittenThrough)
{
    struct Case {
        const char* name;
        bool memo;              // on RUN.DBF with memos, else on run.dbf with its index
        bool needsForeignLink;  // the engine follows this user's own links there
        std::function<void()> run;
    };
    // The semaphore file of a shared open, through a link to what.
    auto semaphoreLinkedTo = [&](const std::string& what) {
        return [&, what] {
            PlantLink("run.@S@", what);
            Tzcommon::MultiUser = true;
            ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
            EXPECT_FALSE(Tzndx::SetIndexTo(""));
            EXPECT_EQ(Tzcommon::DBFError, FileModel::ioAccessDenied);
            ExpectRefused("run.@S@");
        };
    };
    const std::vector<Case> cases = {
        {"semaphore file", false, false, semaphoreLinkedTo(victim)},
        {"semaphore file, a link to nothing yet", false, false, semaphoreLinkedTo(notYet)},
        {"copy of the table", false, true,
         [&] {
             PlantLink("copy.dbf", victim);
             ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
             Dbf4::CopyTo(data + "/copy.dbf");
             ExpectRefused("copy.dbf");
         }},
        {"text export", false, true,
         [&] {
             PlantLink("out.txt", victim);
             ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
             Dbf4::CopyToSDF(data + "/out.txt");
             ExpectRefused("out.txt");
         }},
        {"file copy", false, true,
         [&] {
             PlantLink("copy.bak", victim);
             Tzutils::CopyFile(table, data + "/copy.bak");
             ExpectRefused("copy.bak");
         }},
        {"first index build, a link to nothing yet", false, true,
         [&] {
             fs::remove(data + "/run.mdx");
             PlantLink("run.mdx", notYet);
             ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
             EXPECT_FALSE(Tzndx::MakeIndex(RunRecords::Tags(), ""));
             ExpectRefused("run.mdx");
         }},
        {"zap's new memo file", true, true,
         [&] {
             fs::rename(data + "/RUN.DBT", data + "/parked.dbt");
             PlantLink("RUN.DBT", victim);
             Tzcommon::Safety_On = false;
             EXPECT_FALSE(Dbf4::Zap() && Tzcommon::DBFError == 0);
             ExpectRefused("RUN.DBT");
         }},
        {"memo pack's scratch name of earlier versions", true, false,
         [&] {
             PlantLink("RUN.$$$", victim);
             Tzcommon::Safety_On = false;
             EXPECT_TRUE(Dbf4::Pack()) << Tzcommon::ErrorMessage;
             EXPECT_EQ(Dbf4::RecCount(), 2);
         }},
        {"a decided pack of earlier versions", true, false,
         [&] {
             Dbf4::CloseDatabases();
             PlantLink("RUN.DBF.packed", victim);
             PlantLink("RUN.$$$", victim);
             ASSERT_EQ(UseIn(1, memoTable + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
             EXPECT_EQ(Dbf4::RecCount(), 3);
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(memoTable)));
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data + "/RUN.DBT")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsForeignLink && !Root())
            continue;  // only root can make a link that another user owns
        fs::remove_all(data);
        fs::create_directories(data);
        if (c.memo)
            MakeMemoTable(false);
        else
            MakeTable();
        c.run();
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = false;
        ExpectVictimUntouched();
    }
}

// A link that appears at the very name chosen for a scratch file of a pack (the table's, the
// memo file's, the rebuilt index's) is never written through: each is made under another name
// and the pack goes through whole.
TEST_F(SharedFolder, PackNeverMakesAScratchFileThroughALinkAtItsName)
{
    MakeMemoTable(true);
    ScratchPlanting::Planting = {data, {"RUN.DBF", "RUN.DBT", "RUN.MDX"}, victim, Root() ? kUserA : 0, 0, 0};
    FileModel::SetScratchSuffixSource(ScratchPlanting::PlantingSuffix);
    Tzcommon::Safety_On = false;
    EXPECT_TRUE(Dbf4::Pack()) << Tzcommon::ErrorMessage;
    FileModel::SetScratchSuffixSource(nullptr);
    EXPECT_GE(ScratchPlanting::Planting.Calls, 6);  // table, memo file and index: each chose twice
    EXPECT_EQ(Dbf4::RecCount(), 2);
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
    std::string memo;
    Dbf4::Go(2);
    int32_t block = 0;
    std::memcpy(&block, Dbf4::FieldAddress(2), sizeof block);
    EXPECT_TRUE(Memo::ReadMemo(*Memo::MemoFileOfArea(1), block, memo)) << Tzcommon::ErrorMessage;
    EXPECT_EQ(memo, "memo of THREE");
    Dbf4::CloseDatabases();
    ExpectVictimUntouched();
}

// The semaphore file takes the table's read and write bits and group, whatever the umask: one
// made now, and one of this user's that an earlier version left.
TEST_F(SharedFolder, SemaphoreFileTakesTheTablesPermissions)
{
    const TestEnv::ScopedUmask mask(022);
    MakeTable();
    Tzcommon::MultiUser = true;
    for (mode_t mode : {mode_t{0664}, mode_t{0660}, mode_t{0644}, mode_t{0600}}) {
        for (bool left : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (left ? " left" : " new"));
            ASSERT_EQ(::chmod(table.c_str(), mode), 0);
            if (Root()) {
                ASSERT_EQ(::chown(table.c_str(), 0, kSharedGroup), 0);
            }
            if (left) {
                std::ofstream(semaphore, std::ios::binary) << std::string(5, '\0');
                ASSERT_EQ(::chmod(semaphore.c_str(), 0600), 0);
            }
            ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
            ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
            const struct stat st = StatOf(semaphore);
            EXPECT_EQ(st.st_mode & 07777, mode);
            if (Root()) {
                EXPECT_EQ(st.st_gid, kSharedGroup);
            }
            Dbf4::CloseDatabases();
            EXPECT_FALSE(fs::exists(semaphore));  // the last one out erased it
        }
    }
}

// A login whose record cannot be written (a full disk) leaves no semaphore file behind, and a
// marked one that was there keeps its bytes; the next login on a disk with room goes through.
TEST_F(SharedFolder, LoginOnAFullDiskLeavesNoEmptySemaphoreFile)
{
    MakeTable();
    Tzcommon::MultiUser = true;
    for (bool left : {false, true}) {
        SCOPED_TRACE(left);
        const std::string marked("\0\0\0\0\1", 5);  // nobody logged in, a dead writer's mark
        if (left)
            std::ofstream(semaphore, std::ios::binary) << marked;
        ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
        FileModel::TFile::SimulateDiskFull(true);
        EXPECT_FALSE(Tzndx::SetIndexTo(""));
        EXPECT_EQ(Tzcommon::DBFError, FileModel::ioWriteError);
        FileModel::TFile::SimulateDiskFull(false);
        if (left) {
            EXPECT_EQ(ReadBytes(semaphore), marked);
        }
        else
            EXPECT_FALSE(fs::exists(semaphore));
        Dbf4::CloseDatabases();
        ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
        EXPECT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseDatabases();
        EXPECT_FALSE(fs::exists(semaphore));
    }
}

// Every operation that needs the table alone (pack, zap, replacing every record, a tag added
// or removed, the index built or rebuilt) does nothing while another program has the table
// open and sets error 225, whose message names the table and says so, in this program and in
// dbftool; the table stays open shared here, its records and its index as they were.
TEST_F(SharedFolder, EveryOperationThatNeedsTheTableAloneIsRefusedWhileAnotherProgramHasItOpenAndSaysWhy)
{
    MakeTable();
    THeldProgram other(Sharer() + " " + EngineTest::Quote(table) + " --hold");
    ASSERT_TRUE(other.WaitFor("holding")) << other.Said();
    Tzcommon::MultiUser = true;
    Tzcommon::Safety_On = false;
    ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
    const std::string mdx = data + "/run.mdx";
    const std::string index = ReadBytes(mdx);
    const auto done = [] { return Tzcommon::DBFError == 0; };
    struct Case {
        const char* Name;
        const char* Words;  // what the message calls the operation
        std::function<bool()> Run;
    };
    const Case cases[] = {
        {"Pack", "PACK", [] { return Dbf4::Pack(); }},
        {"Zap", "ZAP", [] { return Dbf4::Zap(); }},
        {"ReplaceAllRecords", "REPLACE ALL", [&] {
             Dbf4::ReplaceAllRecords();
             return done();
         }},
        {"AddIndexTag", "adding tag QTYNAME", [] { return Tzndx::AddIndexTag(RunRecords::AddedTag()); }},
        {"DeleteTag", "removing tag QTY", [] { return Tzndx::DeleteTag(RunRecords::RemovedTag()); }},
        {"Reindex", "building the index", [&] {
             Tzndx::Reindex();
             return done();
         }},
        {"MakeIndex", "building the index", [] { return Tzndx::MakeIndex(RunRecords::Tags(), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (Tzndx::Mdx().empty()) {
            ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        }
        EXPECT_FALSE(c.Run());
        EXPECT_EQ(Tzcommon::DBFError, Dbf4::ecReopenExclusiveFailed) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find(table + ": another program has the table open, and " + c.Words +
                                              " needs it alone"),
                  std::string::npos)
            << Tzcommon::ErrorMessage;
        EXPECT_FALSE(Dbf4::SelectedArea()->Exclusive);
        EXPECT_EQ(Dbf4::RecCount(), kRecords);
        EXPECT_EQ(ReadBytes(mdx), index) << "the index changed";
    }
    Dbf4::CloseDatabases();
    const auto pack = EngineTest::RunCommand(EngineTest::DbfTool + " pack " + EngineTest::Quote(table) + " 2>&1");
    EXPECT_EQ(pack.Status, 1) << pack.Output;
    EXPECT_NE(pack.Output.find("225"), std::string::npos) << pack.Output;
    EXPECT_NE(pack.Output.find("another program has the table open"), std::string::npos) << pack.Output;
    EXPECT_EQ(other.Release(), 0) << other.Said();
    ExpectTagsWhole(table, kRecords);
}

// User B, who may write the table's files through the group, appends while user A has the
// table open: A's semaphore file (made under A's umask of 022) has the table's permissions
// and group, so B takes part; afterwards every record is there, the tags follow them, the
// peers read them, and the last one out removed the semaphore file.
TEST_F(SharedFolder, SecondUserWhoMayWriteByGroupWritesWhileTheFirstHasTheTableOpen)
{
    if (!Root())
        GTEST_SKIP() << "runs programs as two other users through setpriv, which needs root";
    MakeTable();
    ShareWithTheGroup();
    const TestEnv::ScopedUmask mask(022);
    THeldProgram a(AsUserA(Sharer() + " " + EngineTest::Quote(table) + " --append 1 --hold"));
    ASSERT_TRUE(a.WaitFor("holding")) << a.Said();
    const struct stat st = StatOf(semaphore);
    EXPECT_EQ(st.st_uid, kUserA);
    EXPECT_EQ(st.st_gid, kSharedGroup);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    const auto b = EngineTest::RunCommand(AsUserB(Sharer() + " " + EngineTest::Quote(table) + " --append 1 2>&1"));
    EXPECT_EQ(b.Status, 0) << b.Output;
    EXPECT_EQ(a.Release(), 0) << a.Said();
    EXPECT_FALSE(fs::exists(semaphore));
    ExpectTagsWhole(table, kRecords + 2);
    ExpectPeersReadRecords(kRecords + 2);
    ExpectVictimUntouched();
}

// An index that user A (umask 022) builds beside the table, first or in the place of an old one
// (a first index, a first tag, a tag added or removed, the index rebuilt, a pack), takes the
// table's read and write bits and group, like the semaphore file: user B, who may write the
// table through the group, then appends to the table under its tags.  An old index that the
// umask's mode shut the group out of is mended by the next rebuild.
TEST_F(SharedFolder, IndexBuiltBesideTheTableTakesItsPermissionsSoTheGroupsSecondUserWrites)
{
    if (!Root())
        GTEST_SKIP() << "runs programs as two other users through setpriv, which needs root";
    const std::string writer =
        EngineTest::Quote(TestPaths::ForOtherUsers(TestPaths::BinaryDir() / "tests" / "run_writer").string());
    const std::string mdx = data + "/run.mdx";
    struct Case {
        const char* Name;
        bool IndexBefore;  // an index (0644, of A's own group) is there before
        const char* Op;    // run_writer's operation, as user A
        int32_t Count;
        int32_t Records;   // the records it leaves
    };
    const Case cases[] = {
        {"first index built", false, "index", 0, kRecords},
        {"first index made by adding a tag", false, "tag", 0, kRecords},
        {"index rebuilt", true, "index", 0, kRecords},
        {"tag added", true, "tag", 0, kRecords},
        {"tag removed", true, "untag", 0, kRecords},
        {"table packed", true, "pack", 3, kRecords - 1},
    };
    const TestEnv::ScopedUmask mask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(data);
        fs::create_directories(data);
        MakeTable();
        ShareWithTheGroup();
        if (c.IndexBefore) {
            ASSERT_EQ(::chown(mdx.c_str(), kUserA, kGroupA), 0);
            ASSERT_EQ(::chmod(mdx.c_str(), 0644), 0);
        } else {
            fs::remove(mdx);
        }
        const auto a = EngineTest::RunCommand(AsUserA(writer + " " + c.Op + " " + EngineTest::Quote(table) + " " +
                                                      std::to_string(c.Count)));
        ASSERT_EQ(a.Status, 0) << a.Output;
        const struct stat st = StatOf(mdx);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_EQ(st.st_gid, kSharedGroup);
        const auto b = EngineTest::RunCommand(AsUserB(Sharer() + " " + EngineTest::Quote(table) + " --append 1"));
        EXPECT_EQ(b.Status, 0) << "the group's second user: " << b.Output;
        ExpectTagsWhole(table, c.Records + (b.Status == 0 ? 1 : 0));
    }
    ExpectVictimUntouched();
}

// A semaphore file that user A planted as a link to user B's own file, or as a second name of
// it, or that A left and B may not write: B's program is refused with a message naming the
// file and what is wrong, writes nothing, and B's file keeps its bytes.
TEST_F(SharedFolder, SemaphoreFileAnotherUserPlantedOrMayNotShareIsRefused)
{
    if (!Root())
        GTEST_SKIP() << "runs a program as another user through setpriv, which needs root";
    MakeTable();
    ShareWithTheGroup();
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string reason;
    };
    const std::string left("\1\0\0\0\0", 5);  // A logged in, and died
    const std::vector<Case> cases = {
        {"a link to B's file",
         [&] {
             ASSERT_EQ(::symlink(victim.c_str(), semaphore.c_str()), 0);
             ASSERT_EQ(::lchown(semaphore.c_str(), kUserA, kGroupA), 0);
         },
         "it is a symbolic link made by user 41001"},
        {"a second name of B's file", [&] { ASSERT_EQ(::link(victim.c_str(), semaphore.c_str()), 0); },
         "it has 2 names"},
        {"A's file that B may not write",
         [&] {
             std::ofstream(semaphore, std::ios::binary) << left;
             ASSERT_EQ(::chown(semaphore.c_str(), kUserA, kGroupA), 0);
             ASSERT_EQ(::chmod(semaphore.c_str(), 0644), 0);
         },
         "it belongs to user 41001, and user 41002 may not write it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const auto b = EngineTest::RunCommand(AsUserB(Sharer() + " " + EngineTest::Quote(table) + " --append 1 2>&1"));
        EXPECT_EQ(b.Status, 1) << b.Output;
        EXPECT_NE(b.Output.find("semaphore file " + semaphore + ": " + c.reason), std::string::npos) << b.Output;
        EXPECT_EQ(ReadBytes(victim), kVictimBytes);
        if (fs::is_regular_file(fs::symlink_status(semaphore)) && StatOf(semaphore).st_nlink == 1) {
            EXPECT_EQ(ReadBytes(semaphore), left);
        }
        fs::remove(semaphore);
        ExpectTagsWhole(table, kRecords);
    }
}

// ---- links and second names at the files the engine opens or makes to write

namespace {

constexpr uid_t kFolderOwner = 41003;  // owns the data folder where a case says so

// A file's bytes and the time of its last change: what a write through a link would alter.
struct TFileState {
    std::string Bytes;
    int64_t ChangedNs = 0;
    bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    constexpr int64_t kNsPerSecond = 1000000000;
    return {ReadBytes(path), int64_t{st.st_mtim.tv_sec} * kNsPerSecond + st.st_mtim.tv_nsec};
}

// What the engine answered in a child process: its error word and message.
struct TOutcome {
    int Code = -1;
    std::string Message;
};

// Runs op in a forked child as user B (the shared group its own), with none of root's rights,
// and brings back the error word and message that op left (an input/output exception counts
// with its code).
TOutcome AsUserB(const std::function<void()>& op)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string said = "-2\ncannot become user B";
        if (FileHelpers::BecomeUser(kUserB, kSharedGroup)) {
            Tzcommon::DBFError = 0;
            Tzcommon::ErrorMessage.clear();
            try {
                op();
                said = std::to_string(Tzcommon::DBFError) + "\n" + Tzcommon::ErrorMessage;
            } catch (const Exceptions::EInOutError& e) {
                said = std::to_string(e.ErrorCode) + "\n" + e.what();
            } catch (const std::exception& e) {
                said = "-3\n" + std::string(e.what());
            }
            Dbf4::CloseDatabases();
        }
        (void)!::write(fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(ChildPrograms::Join(pid), 0);
    const std::size_t line = said.find('\n');
    if (line == std::string::npos)
        return {-1, said};
    return {std::stoi(said.substr(0, line)), said.substr(line + 1)};
}

// Engine writes for AsUserB.  The table spec opened shared (MultiUser), with its index when
// asked, and record 1 replaced under its lock.
std::function<void()> ReplaceFirstRecord(const std::string& spec, bool indexed)
{
    return [spec, indexed] {
        Tzcommon::MultiUser = true;
        Dbf4::Select(1);
        Dbf4::Use(spec);
        if (Tzcommon::DBFError != 0 || (indexed && !Tzndx::SetIndexTo("")))
            return;
        Dbf4::Go(1);
        if (!Dbf4::RLock())
            return;
        IndexFixtures::SetStored(RunRecords::Replaced(1));
        Dbf4::Replace();
    };
}

// A new memo for record 1 of the memo table (ID, NOTES), opened shared.
std::function<void()> WriteMemo(const std::string& memoTable)
{
    return [memoTable] {
        Tzcommon::MultiUser = true;
        Dbf4::Select(1);
        Dbf4::Use(memoTable);
        if (Tzcommon::DBFError != 0)
            return;
        Dbf4::Go(1);
        if (!Dbf4::RLock())
            return;
        const int32_t block = Memo::AddMemo(*Memo::MemoFileOfArea(1), "a memo written now");
        std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
        Dbf4::Replace();
    };
}

// The table open exclusive, then body.
std::function<void()> Alone(const std::string& table, std::function<void()> body)
{
    return [table, body = std::move(body)] {
        Tzcommon::Safety_On = false;
        Dbf4::Select(1);
        Dbf4::Use(table + " EXCLUSIVE");
        if (Tzcommon::DBFError == 0)
            body();
    };
}

// Who puts a link (or a second name) at a file's name in the data folder, in a folder of whom
// and of what mode (its group the shared one), and what the engine must do with it: refuse it
// with these words, or (nullptr) follow it.
struct TPlanter {
    const char* Name;
    uid_t By;  // 0: root
    bool Hard;
    uid_t FolderOwner;
    mode_t FolderMode;
    const char* Refusal;
};

}  // namespace

// Every file the engine opens or makes to write (a table shared and exclusive, its index, memo
// files of each kind, a tag removed or added, a file's date, a new table, memo file or index,
// text exports, a file copy) with a link or a second name planted at its name by a program of
// another user, in a world-writable sticky folder and in a group's folder: user B's program is
// refused with error 5 and a message naming the file and what stands there, and B's file that
// it leads to keeps its bytes and its time, also where the folder's owner planted the link.  B's
// own link and root's are followed, as is B's own second name in B's own folder: the write lands
// in the file they name.
// A second name in a folder that others may write is refused whoever made it (the system does
// not record who); where the engine puts a whole new file in the name's place (an index built
// or rebuilt), a second name there is no way in and the file it names keeps its bytes.
TEST_F(SharedFolder, LinkOrSecondNameOfAnotherUserAtAFileTheEngineWritesIsRefused)
{
    if (!Root())
        GTEST_SKIP() << "runs programs as other users, which needs root";
    const std::string sdf = data + "/out.txt";
    const auto writeMemo = WriteMemo(memoTable);
    auto alone = [this](std::function<void()> body) { return Alone(table, std::move(body)); };
    constexpr uint8_t kIndexed = 0;  // run.dbf with its index; else a memo table of this type
    struct Place {
        const char* Name;
        uint8_t Fixture;
        const char* At;  // the name in the data folder
        bool Existing;   // opens the file there (the link leads to B's copy of it), else makes one
        std::function<void()> Op;
        bool Replaces = false;  // puts a new file in the name's place: a second name keeps the old
    };
    const std::vector<Place> places = {
        {"table opened shared", kIndexed, "run.dbf", true, ReplaceFirstRecord(table, false)},
        {"table opened exclusive", kIndexed, "run.dbf", true, ReplaceFirstRecord(table + " EXCLUSIVE", false)},
        {"index of a shared table", kIndexed, "run.mdx", true, ReplaceFirstRecord(table, true)},
        {"index of an exclusive table", kIndexed, "run.mdx", true, ReplaceFirstRecord(table + " EXCLUSIVE", true)},
        {"memo file, dBASE III", Memo::MemoDbase3, "RUN.DBT", true, writeMemo},
        {"memo file, dBASE IV", Memo::MemoDbase4, "RUN.DBT", true, writeMemo},
        {"memo file, FoxPro", Memo::MemoFox, "RUN.FPT", true, writeMemo},
        {"tag removed from the index", kIndexed, "run.mdx", true, alone([] { Tzndx::DeleteTag("QTY"); }), true},
        {"tag added to the index", kIndexed, "run.mdx", true,
         alone([] { Tzndx::AddIndexTag(RunRecords::AddedTag()); }), true},
        {"file date", kIndexed, "run.dbf", true, [this] { Tzutils::SetFileDate(table, "01/05/09 14:30:00"); }},
        {"first index build", kIndexed, "run.mdx", false, alone([] { Tzndx::MakeIndex(RunRecords::Tags(), ""); }),
         true},
        {"new table", kIndexed, "copy.dbf", false, alone([this] { Dbf4::CopyTo(data + "/copy.dbf"); })},
        {"new memo file", kIndexed, "NEW.DBT", false,
         [this] {
             Memo::SetNewMemoType(Memo::MemoDbase4);
             Memo::CreateMemofile(data + "/NEW");
         }},
        {"SDF export", kIndexed, "out.txt", false, alone([sdf] { Dbf4::CopyToSDF(sdf); })},
        {"delimited export", kIndexed, "out.txt", false, alone([sdf] { (void)Dbf4::CopyToDelimited(sdf); })},
        {"file copy", kIndexed, "copy.bak", false, [this] { Tzutils::CopyFile(table, data + "/copy.bak"); }},
    };
    const char* const foreignLink = "it is a symbolic link made by user 41001";
    const char* const secondName = "names (hard links) in a folder that other users may write";
    const std::vector<TPlanter> planters = {
        {"A's link, world-writable sticky folder", kUserA, false, 0, 01777, foreignLink},
        {"A's link, the group's folder", kUserA, false, 0, 0775, foreignLink},
        {"A's second name, the group's folder", kUserA, true, 0, 0775, secondName},
        {"B's own second name, the group's folder", kUserB, true, 0, 0775, secondName},
        {"B's own link", kUserB, false, 0, 01777, nullptr},
        {"root's link", 0, false, 0, 01777, nullptr},
        {"the folder owner's link", kFolderOwner, false, kFolderOwner, 01777, "it is a symbolic link made by user 41003"},
        {"B's own second name, B's own folder", kUserB, true, kUserB, 0755, nullptr},
    };
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const Place& place : places) {
        for (const TPlanter& planter : planters) {
            SCOPED_TRACE(std::string(place.Name) + ", " + planter.Name);
            fs::remove_all(data);
            fs::remove_all(home);
            fs::create_directories(data);
            fs::create_directories(home);
            if (place.Fixture == kIndexed)
                MakeTable();
            else
                MakeMemoTable(false, place.Fixture);
            Dbf4::CloseDatabases();
            const std::string at = data + "/" + place.At;
            // The file the link leads to: B's own copy of the file at that name, or B's text.
            const std::string target = home + "/" + (place.Existing ? std::string("mine-") + place.At : "notes.txt");
            if (place.Existing)
                fs::copy_file(at, target);
            else
                std::ofstream(target, std::ios::binary) << kVictimBytes;
            fs::remove(at);
            for (const auto& e : fs::directory_iterator(data)) {
                ASSERT_EQ(::chown(e.path().c_str(), kUserB, kSharedGroup), 0);
                ASSERT_EQ(::chmod(e.path().c_str(), 0664), 0);
            }
            ASSERT_EQ(::chown(home.c_str(), kUserB, kUserB), 0);
            ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
            // Group-writable, so that a second name of it may be made by A too.
            ASSERT_EQ(::chown(target.c_str(), kUserB, kSharedGroup), 0);
            ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
            ASSERT_EQ(::chown(data.c_str(), planter.FolderOwner, kSharedGroup), 0);
            ASSERT_EQ(::chmod(data.c_str(), planter.FolderMode), 0);
            const int planted = FileHelpers::RunInChild([&] {
                if (planter.By == kUserA && !FileHelpers::BecomeUser(kUserA, kGroupA, {kSharedGroup}))
                    return 90;
                if (planter.By == kUserB && !FileHelpers::BecomeUser(kUserB, kSharedGroup))
                    return 90;
                if (planter.By == kFolderOwner && !FileHelpers::BecomeUser(kFolderOwner, kFolderOwner))
                    return 90;
                const int made = planter.Hard ? ::link(target.c_str(), at.c_str()) : ::symlink(target.c_str(), at.c_str());
                return made == 0 ? 0 : 91;
            });
            ASSERT_EQ(planted, 0) << "the link could not be made";
            const TFileState before = StateOf(target);
            const TOutcome outcome = AsUserB(place.Op);
            if (place.Replaces && planter.Hard) {
                // Nothing is written through a second name: the name gets a file of its own.
                EXPECT_EQ(outcome.Code, 0) << outcome.Message;
                EXPECT_TRUE(StateOf(target) == before) << "written through the second name";
            } else if (planter.Refusal) {
                EXPECT_EQ(outcome.Code, FileModel::ioAccessDenied) << outcome.Message;
                EXPECT_NE(outcome.Message.find(place.At), std::string::npos) << outcome.Message;
                EXPECT_NE(outcome.Message.find(planter.Refusal), std::string::npos) << outcome.Message;
                EXPECT_TRUE(StateOf(target) == before) << "written through the link";
            } else {
                EXPECT_EQ(outcome.Code, 0) << outcome.Message;
                EXPECT_FALSE(StateOf(target) == before) << "the link was not followed";
            }
        }
    }
}

// A table's open, by a reader too, removes what a killed writer of this user's left beside the
// table (scratch files of the table and its index, the present form and the older one), and
// nothing else of those names: another user's files stay, and so do links and second names,
// this user's own included.
TEST_F(SharedFolder, OpeningATableSweepsOnlyThisUsersOwnScratchFiles)
{
    if (!Root())
        GTEST_SKIP() << "runs the engine as another user, which needs root";
    MakeTable();
    ShareWithTheGroup();
    const std::string own = data + "/kept-by-b";
    std::ofstream(own) << "B's own file";
    ASSERT_EQ(::chown(own.c_str(), kUserB, kSharedGroup), 0);
    enum class Kind { File, Link, SecondName };
    struct Planted {
        const char* name;
        uid_t owner;
        Kind kind;
        bool swept;
    };
    const Planted planted[] = {
        {"run.dbf.part-abc123", kUserA, Kind::File, false},
        {"run.mdx.part-Zz9Yy8", kUserA, Kind::File, false},
        {"run.dbf.Q1w2E3", kUserA, Kind::File, false},
        {"run.dbf.part-Lnk001", kUserB, Kind::Link, false},
        {"run.mdx.part-Lnk002", kUserA, Kind::Link, false},
        {"run.dbf.part-Two002", kUserB, Kind::SecondName, false},
        {"run.dbf.part-Own001", kUserB, Kind::File, true},
        {"run.mdx.Own9Xy", kUserB, Kind::File, true},
    };
    for (const Planted& p : planted) {
        const std::string at = data + "/" + p.name;
        switch (p.kind) {
        case Kind::File:
            std::ofstream(at) << "left by a writer";
            ASSERT_EQ(::chown(at.c_str(), p.owner, kSharedGroup), 0);
            break;
        case Kind::Link:
            ASSERT_EQ(::symlink(own.c_str(), at.c_str()), 0);
            ASSERT_EQ(::lchown(at.c_str(), p.owner, kSharedGroup), 0);
            break;
        case Kind::SecondName: ASSERT_EQ(::link(own.c_str(), at.c_str()), 0); break;
        }
    }
    for (const char* how : {"", " EXCLUSIVE"}) {
        SCOPED_TRACE(how);
        const TOutcome b = AsUserB([&] {
            Dbf4::Select(1);
            Dbf4::Use(table + how);
        });
        EXPECT_EQ(b.Code, 0) << b.Message;
        for (const Planted& p : planted) {
            struct stat st {};
            EXPECT_EQ(::lstat((data + "/" + p.name).c_str(), &st) != 0, p.swept) << p.name;
        }
    }
    EXPECT_EQ(ReadBytes(own), "B's own file");
}

// A link on the way rather than at the name: user A makes "d" in a folder the group shares
// (a group's folder, and a world-writable sticky one) name user B's private folder, where B
// keeps a table, its index and a memo table.  Every road by which the engine writes, taken by
// B's program through "d" (a table opened shared or exclusive, its index, a memo, an index
// built, a tag added, a pack, a zap, a file's date, and dbftool's index build), is refused with
// error 5 and a message naming the link, and every file of B's keeps its bytes and its time.
TEST_F(SharedFolder, AnotherUsersLinkOnTheWayToTheTableIsRefusedByEveryRoadThatWrites)
{
    if (!Root())
        GTEST_SKIP() << "runs programs as other users, which needs root";
    const std::string shared = dir / "shared";
    const std::string mine = home + "/tables";  // B's private folder
    const std::string viaLink = shared + "/d";
    const std::string linkedTable = viaLink + "/run.dbf";
    const std::string linkedMemoTable = viaLink + "/NOTES.DBF";
    auto alone = [linkedTable](std::function<void()> body) { return Alone(linkedTable, std::move(body)); };
    struct Road {
        const char* Name;
        std::function<void()> Op;
    };
    const std::vector<Road> roads = {
        {"table opened shared", ReplaceFirstRecord(linkedTable, false)},
        {"table opened exclusive", ReplaceFirstRecord(linkedTable + " EXCLUSIVE", false)},
        {"index of a shared table", ReplaceFirstRecord(linkedTable, true)},
        {"memo written", WriteMemo(linkedMemoTable)},
        {"index built", alone([] { Tzndx::MakeIndex(RunRecords::Tags(), ""); })},
        {"tag added", alone([] { Tzndx::AddIndexTag(RunRecords::AddedTag()); })},
        {"pack", alone([] { Dbf4::Pack(); })},
        {"zap", alone([] { Dbf4::Zap(); })},
        {"file date", [linkedTable] { Tzutils::SetFileDate(linkedTable, "01/05/09 14:30:00"); }},
    };
    // Each file of B's folder and its state: what a write through the link would alter.
    auto statesOfMine = [&] {
        std::vector<std::pair<std::string, TFileState>> states;
        for (const auto& e : fs::directory_iterator(mine))
            states.emplace_back(e.path().filename().string(), StateOf(e.path().string()));
        std::sort(states.begin(), states.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return states;
    };
    const std::string dbftool = EngineTest::Quote(TestPaths::ForOtherUsers(EngineTest::DbfTool).string());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const mode_t folderMode : {mode_t{02775}, mode_t{01777}}) {
        // B's table and index, and a memo table, made here and moved into B's private folder.
        fs::remove_all(data);
        fs::remove_all(home);
        fs::remove_all(shared);
        fs::create_directories(data);
        // The memo table first, and under a name of its own: "RUN.DBF" would be found as
        // "run.dbf", whose name differs only in case.
        MakeMemoTable(false, Memo::MemoDbase4);
        Dbf4::CloseDatabases();
        fs::rename(memoTable, data + "/NOTES.DBF");
        fs::rename(data + "/RUN.DBT", data + "/NOTES.DBT");
        MakeTable();
        fs::create_directories(home);
        fs::rename(data, mine);
        for (const std::string& folder : {home, mine})
            ASSERT_EQ(::chown(folder.c_str(), kUserB, kUserB), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
        for (const auto& e : fs::directory_iterator(mine)) {
            ASSERT_EQ(::chown(e.path().c_str(), kUserB, kUserB), 0);
            ASSERT_EQ(::chmod(e.path().c_str(), 0600), 0);
        }
        fs::create_directories(shared);
        ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
        ASSERT_EQ(::chmod(shared.c_str(), folderMode), 0);
        const int planted = FileHelpers::RunInChild([&] {
            if (!FileHelpers::BecomeUser(kUserA, kGroupA, {kSharedGroup}))
                return 90;
            return ::symlink(mine.c_str(), viaLink.c_str()) == 0 ? 0 : 91;
        });
        ASSERT_EQ(planted, 0) << "the link could not be made";
        const auto before = statesOfMine();
        const std::string refusal =
            "it leads through the symbolic link \"" + fs::canonical(shared).string() + "/d\" made by user 41001";
        for (const Road& road : roads) {
            SCOPED_TRACE(testing::Message() << road.Name << ", folder " << std::oct << folderMode);
            const TOutcome outcome = AsUserB(road.Op);
            EXPECT_EQ(outcome.Code, FileModel::ioAccessDenied) << outcome.Message;
            EXPECT_NE(outcome.Message.find(refusal), std::string::npos) << outcome.Message;
            EXPECT_TRUE(statesOfMine() == before) << "written through the link";
        }
        SCOPED_TRACE(testing::Message() << "dbftool index, folder " << std::oct << folderMode);
        const auto tool = EngineTest::RunCommand(
            AsUserB(dbftool + " index " + EngineTest::Quote(linkedTable) + " ADDED NAME"));
        EXPECT_EQ(tool.Status, 1) << tool.Output;
        EXPECT_NE(tool.Output.find(refusal), std::string::npos) << tool.Output;
        EXPECT_TRUE(statesOfMine() == before) << "dbftool wrote through the link";
    }
}

}  // namespace SharedFolderTestSource
