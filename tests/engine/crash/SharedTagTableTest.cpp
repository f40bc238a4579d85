// Tags added and removed where other programs share the table: a change of the tag table
// waits for the table alone (refused with 225, saying why, while another program has it open,
// and nothing changes); it is made in a copy of the index that takes the file's place in one
// step, so that a program opening the table meanwhile finds the old tag set whole or, after it,
// the new one; a removed tag never comes back, neither through the program that had the table
// open before nor through one that kept an older tag table (as an older version's in-place
// removal leaves it); the index header's block count never goes back; removing a tag the index
// lacks is an error.  The other programs are real processes (fork, and the run_sharer program
// of this build), met at the points that matter through the index unit's test seam, and the
// files are read by XBase::Index (libdbd-xbase-perl) and dbftool as well as by the engine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/TestPaths.h"
#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "tests/engine/ChildPrograms.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SharedTagTableTestSource {

namespace {

namespace fs = std::filesystem;
using ChildPrograms::Pipe;

constexpr int32_t kRecords = 200;  // a build fills its leaves, so most appends split one
constexpr int32_t kAppends = 20;   // per program: splits in every tag
const std::vector<std::string> kBuilt = {"NAME", "QTY", "LIVE"};  // RunRecords::Tags()
const std::vector<std::string> kRemoved = {"NAME", "LIVE"};        // the last took QTY's entry
const std::vector<std::string> kAdded = {"NAME", "QTY", "LIVE", "QTYNAME"};
const std::string Sharer = TestPaths::BinaryDir().string() + "/tests/run_sharer";

// Appends the next count records of the selected area (record r is RunRecords::Stored(r)),
// each under the append lock; the error word after the first that fails, else 0.
int AppendNext(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        Tzcommon::DBFError = 0;
        if (!Dbf4::ALock())
            return Tzcommon::DBFError ? Tzcommon::DBFError : -1;
        Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
        const std::string stored = RunRecords::Stored(Dbf4::RecCount() + 1);
        std::memcpy(a->Table.RecBuf.data(), stored.data(), stored.size());
        Tzdbflow::ExportDataLow(a->Table, a->TypedRecord);
        Dbf4::Append();
        const int code = Tzcommon::DBFError;
        Dbf4::Unlock();
        if (code != 0)
            return code;
    }
    return 0;
}

int Join(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Another program sharing the table: it opens the table (open), says so and waits; appends
// kAppends records, says so and waits; then closes the table and ends, with 0 or where it
// failed.  Started before this program opens anything, so that it shares no open file with it.
class TOtherProgram {
public:
    explicit TOtherProgram(const std::function<bool()>& open)
    {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        int status = 0;
        if (!open())
            status = 90;
        else if (said_.Send(), !told_.Wait())
            status = 91;
        else if (AppendNext(kAppends) != 0)
            status = 92;
        else if (said_.Send(), !told_.Wait())
            status = 91;
        Dbf4::CloseDatabases();
        ::_exit(status != 0 ? status : Tzcommon::DBFError != 0 ? 93 : 0);
    }
    ~TOtherProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)Join(pid_);
        }
    }
    TOtherProgram(const TOtherProgram&) = delete;
    TOtherProgram& operator=(const TOtherProgram&) = delete;

    bool Opened() { return said_.Wait(); }
    bool Appended()
    {
        told_.Send();
        return said_.Wait();
    }
    // Closes the table and ends; its exit status.
    int Close()
    {
        told_.Send();
        return Join(std::exchange(pid_, -1));
    }

private:
    pid_t pid_ = -1;
    Pipe said_, told_;
};

// A change of the tag table, made through the engine in the selected area.
struct TTagChange {
    const char* Name;
    std::function<bool()> Make;
    std::vector<std::string> Tags;  // the tag set after it
    const char* Words;             // what the refusal calls it
};
const TTagChange kChanges[] = {
    {"removal", [] { return Tzndx::DeleteTag(RunRecords::RemovedTag()); }, kRemoved, "removing tag QTY"},
    {"addition", [] { return Tzndx::AddIndexTag(RunRecords::AddedTag()); }, kAdded, "adding tag QTYNAME"},
};

// The key record r makes for a tag of the sweeps' tables (RunRecords).
std::string KeyOf(const std::string& tag, int32_t r)
{
    const std::string name = WorkAreaFixture::Pad(RunRecords::Name(r), 10);
    const std::string qty = WorkAreaFixture::Pad(std::to_string(RunRecords::Qty(r)), 5, true);
    if (tag == "QTY")
        return qty;
    if (tag == "QTYNAME")
        return qty + name;
    return name;  // NAME, and LIVE (UPPER of names already upper case; no record deleted)
}

class SharedTagTable : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = dir / "run.dbf";
        mdx = dir / "run.mdx";
        MakeTable();
    }
    // run.dbf with records 1 to kRecords and its production index of RunRecords::Tags(),
    // nothing open, the engine multi-user.
    void MakeTable()
    {
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = false;
        fs::remove(mdx);
        WorkAreaFixture::WriteTable(table, RunRecords::StoredUpTo(kRecords));
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::MakeIndex(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = true;
    }
    void TearDown() override
    {
        Tzndx::WriteSectionSeam = nullptr;
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }

    // Opens the table shared with its production index in area n (under an alias of its own,
    // so that a forked child never touches the areas it inherited); false with the reason.
    bool OpenShared(uint8_t n, const std::string& alias = "RUN")
    {
        Dbf4::Select(n);
        Dbf4::Use(table + " ALIAS " + alias);
        return Tzcommon::DBFError == 0 && Tzndx::SetIndexTo("");
    }
    // The index file's bytes as they lie, read without the engine and without a lock.
    std::string MdxBytes() const
    {
        std::ifstream in(mdx, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Mdxformat::HeaderArea HeaderAsItLies() const
    {
        Mdxformat::HeaderArea h{};
        const std::string bytes = MdxBytes();
        std::memcpy(h.data(), bytes.data(), std::min(bytes.size(), h.size()));
        return h;
    }
    std::vector<std::string> TagsAsTheyLie() const
    {
        const Mdxformat::HeaderArea h = HeaderAsItLies();
        std::vector<std::string> names;
        for (uint8_t k = 1; k <= Mdxformat::TagCount(h); ++k)
            names.push_back(Mdxformat::TagName(h, k));
        return names;
    }
    // The index header's count of blocks in use (other programs read it).
    uint32_t BlockCount() const { return Mdxformat::Get32(HeaderAsItLies().data() + Mdxformat::Header::LastBlock); }

    // Records 1 to last under exactly tags, as the engine, dbftool check and XBase::Index read
    // them; the removed and the never-added tags nowhere.
    void ExpectTagsFollowTheRecords(const std::vector<std::string>& tags, int32_t last)
    {
        EXPECT_EQ(TagsAsTheyLie(), tags);
        EXPECT_EQ(EngineTest::TagNames(table), tags);
        const bool multiUser = std::exchange(Tzcommon::MultiUser, false);
        ExpectTagsWhole(table, last);
        Tzcommon::MultiUser = multiUser;
        ExpectXBaseWalks(tags, last);
    }
    // XBase::Index walks each of tags with the entries of records 1 to last, and finds none of
    // the tags that were removed or never added.
    void ExpectXBaseWalks(const std::vector<std::string>& tags, int32_t last)
    {
        for (const std::string& tag : tags) {
            std::vector<std::pair<std::string, uint32_t>> want;
            for (int32_t r = 1; r <= last; ++r)
                want.emplace_back(KeyOf(tag, r), static_cast<uint32_t>(r));
            std::sort(want.begin(), want.end());
            EXPECT_EQ(IndexFixtures::XBaseWalk(mdx, tag), want) << "XBase::Index walks " << tag;
        }
        for (const std::string& gone : {std::string("QTY"), std::string("QTYNAME")}) {
            if (std::find(tags.begin(), tags.end(), gone) != tags.end())
                continue;
            const std::string peer = (TestPaths::SourceDir() / "tests/engine/peers/mdx_walk.pl").string();
            auto walk = EngineTest::RunCommand("perl " + EngineTest::Quote(peer) + " " + EngineTest::Quote(mdx) + " " + gone);
            EXPECT_NE(walk.Status, 0) << "XBase::Index finds the tag " << gone << ": " << walk.Output;
        }
    }

    std::string table, mdx;
};

}  // namespace


// While another program has the table open, a change of the tag table is refused with 225
// saying why, and nothing changes: not the file, nor this program's open index (its order and
// record).  The other program appends meanwhile, so this program's copy of the header is
// behind the file's, and closes; then the change goes through, and neither this program's
// appends nor a third program's bring another tag table back; the index header's block count
// never goes back.
TEST_F(SharedTagTable, ChangeWaitsForTheTableAloneAndNoOtherProgramUndoesIt)
{
    for (const TTagChange& change : kChanges) {
        SCOPED_TRACE(change.Name);
        MakeTable();
        TOtherProgram other([&] { return OpenShared(2, "OTHER"); });
        ASSERT_TRUE(other.Opened()) << "the other program could not open the table";
        ASSERT_TRUE(OpenShared(1)) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetOrderToTag("LIVE"));
        Dbf4::Go(7);
        const std::string untouched = MdxBytes();
        EXPECT_FALSE(change.Make());
        EXPECT_EQ(Tzcommon::DBFError, Dbf4::ecReopenExclusiveFailed) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find(table + ": another program has the table open, and " + change.Words +
                                              " needs it alone"),
                  std::string::npos)
            << Tzcommon::ErrorMessage;
        EXPECT_EQ(MdxBytes(), untouched) << "the refused change wrote the index";
        EXPECT_EQ(Tzndx::TagCount(), kBuilt.size());
        EXPECT_EQ(Tzndx::CurrentTag().str(), "LIVE");
        EXPECT_EQ(Dbf4::RecNo(), 7);
        EXPECT_FALSE(Dbf4::SelectedArea()->Exclusive);
        Dbf4::Go(8);
        EXPECT_EQ(Tzcommon::DBFError, 0) << "the table cannot be read after the refusal: " << Tzcommon::ErrorMessage;
        const std::vector<uint8_t>& read = Dbf4::SelectedArea()->Table.RecBuf;
        EXPECT_EQ(std::string(read.begin(), read.end()), RunRecords::Stored(8));
        Dbf4::Go(7);

        uint32_t blocks = BlockCount();
        ASSERT_TRUE(other.Appended()) << "the other program's appends failed";
        EXPECT_GT(BlockCount(), blocks) << "the other program's appends split no page";
        blocks = BlockCount();
        EXPECT_EQ(other.Close(), 0);

        Tzcommon::DBFError = 0;
        ASSERT_TRUE(change.Make()) << Tzcommon::ErrorMessage;
        EXPECT_EQ(TagsAsTheyLie(), change.Tags);
        EXPECT_EQ(Tzndx::TagCount(), change.Tags.size());
        EXPECT_EQ(Tzndx::CurrentTag().str(), "LIVE");
        EXPECT_EQ(Dbf4::RecNo(), 7);
        EXPECT_GE(BlockCount(), blocks) << "the index header's block count went back";
        blocks = BlockCount();
        EXPECT_EQ(AppendNext(kAppends), 0) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        EXPECT_GE(BlockCount(), blocks);
        blocks = BlockCount();
        auto third = EngineTest::RunCommand(Sharer + " " + EngineTest::Quote(table) + " --append " +
                                            std::to_string(kAppends));
        EXPECT_EQ(third.Status, 0) << third.Output;
        EXPECT_GE(BlockCount(), blocks);
        ExpectTagsFollowTheRecords(change.Tags, kRecords + 3 * kAppends);
    }
}

// A program changing the tag table is held after it wrote the new tag table beside the index
// and before it flushed it and put it in place: a program that opens the table then is kept
// out (the table is held alone), and the index at its name holds the old tag set whole, as
// XBase::Index reads it.  Once the change is in place, a program that opens the table appends
// under the new tag set.
TEST_F(SharedTagTable, ProgramOpeningBeforeTheNewTagTableIsInPlaceIsKeptOut)
{
    for (const TTagChange& change : kChanges) {
        SCOPED_TRACE(change.Name);
        MakeTable();
        Pipe held, go;
        const pid_t changer = ::fork();
        if (changer == 0) {
            Tzndx::WriteSectionSeam = [&](const std::string& at) {
                if (at != "tag table")
                    return;
                held.Send();
                if (!go.Wait())
                    ::_exit(91);
            };
            const bool done = OpenShared(2, "CHANGER") && change.Make();
            Dbf4::CloseDatabases();
            ::_exit(done && Tzcommon::DBFError == 0 ? 0 : 90);
        }
        ASSERT_TRUE(held.Wait()) << "the change never wrote its tag table";
        auto opener = EngineTest::RunCommand(Sharer + " " + EngineTest::Quote(table) + " --append 1");
        EXPECT_EQ(opener.Status, 1) << "a program opened the table in the middle of the change: " << opener.Output;
        EXPECT_NE(opener.Output.find("run_sharer: open: "), std::string::npos) << opener.Output;
        EXPECT_EQ(TagsAsTheyLie(), kBuilt);
        ExpectXBaseWalks(kBuilt, kRecords);
        go.Send();
        EXPECT_EQ(Join(changer), 0);
        auto after = EngineTest::RunCommand(Sharer + " " + EngineTest::Quote(table) + " --append " +
                                            std::to_string(kAppends));
        EXPECT_EQ(after.Status, 0) << after.Output;
        ExpectTagsFollowTheRecords(change.Tags, kRecords + kAppends);
    }
}

// A program writes only the header fields that move (the block count, the rebuild mark) when
// its key changes add pages, never the copy of the tag table it read at its open: a tag that a
// program of an older version removed in place meanwhile (with no regard for the programs that
// had the table open) does not come back, and the block count does not go back.
TEST_F(SharedTagTable, ProgramThatReadAnOlderTagTableNeverWritesItBack)
{
    ASSERT_TRUE(OpenShared(1)) << Tzcommon::ErrorMessage;
    {
        Mdxformat::HeaderArea h = HeaderAsItLies();
        ASSERT_TRUE(Mdxformat::RemoveTagEntry(h, RunRecords::RemovedTag()));
        std::fstream f(mdx, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
        ASSERT_TRUE(f.good());
    }
    const uint32_t blocks = BlockCount();
    EXPECT_EQ(AppendNext(kAppends), 0) << Tzcommon::ErrorMessage;
    EXPECT_GT(BlockCount(), blocks) << "the appends split no page";
    EXPECT_EQ(TagsAsTheyLie(), kRemoved);
    Dbf4::CloseDatabases();
    ExpectTagsFollowTheRecords(kRemoved, kRecords + kAppends);
}

// Removing a tag the index lacks is an error that names the tag and the file and changes
// nothing, with the index open or closed; without an index file none is made.  It is told
// before the table is asked for alone: another program that has the table open meanwhile is
// not in the way, and the error is not that the table is in use.
TEST_F(SharedTagTable, RemovingATagTheIndexLacksIsAnErrorAndChangesNothing)
{
    struct Case {
        const char* Name;
        bool Open;        // the index is open
        bool File;        // there is an index file
        bool Held;        // another program has the table open
        const char* Tag;
        uint16_t Code;
        std::string Says;
    };
    const std::string none = "There is no tag NOPE in the index " + mdx;
    const Case cases[] = {
        {"index open, no such tag", true, true, false, "NOPE", Tzndx::ecBadOrder, none},
        {"index open, a tag's first letters", true, true, false, "qt", Tzndx::ecBadOrder,
         "There is no tag QT in the index " + mdx},
        {"index closed, no such tag", false, true, false, "NOPE", Tzndx::ecBadOrder, none},
        {"no index file", false, false, false, "QTY", Tzndx::ecFileNotFound, "There is no index " + mdx},
        {"index open, no such tag, another program in", true, true, true, "NOPE", Tzndx::ecBadOrder, none},
        {"index closed, no such tag, another program in", false, true, true, "NOPE", Tzndx::ecBadOrder, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTable();
        if (!c.File)
            fs::remove(mdx);
        std::optional<TOtherProgram> other;
        if (c.Held) {
            other.emplace([&] { return OpenShared(2, "OTHER"); });
            ASSERT_TRUE(other->Opened()) << "the other program could not open the table";
        }
        ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
        if (c.Open) {
            ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        }
        const std::string untouched = MdxBytes();
        EXPECT_FALSE(Tzndx::DeleteTag(c.Tag));
        EXPECT_EQ(Tzcommon::DBFError, c.Code);
        EXPECT_EQ(Tzcommon::ErrorMessage.rfind(c.Says, 0), 0u) << Tzcommon::ErrorMessage;
        if (c.Open) {
            EXPECT_EQ(Tzndx::TagCount(), kBuilt.size());
        }
        Dbf4::CloseDatabases();
        EXPECT_EQ(fs::exists(mdx), c.File) << "an index file was made";
        EXPECT_EQ(MdxBytes(), untouched);
        if (other) {
            // The other program goes on with its work under the tags as they were.
            EXPECT_TRUE(other->Appended());
            EXPECT_EQ(other->Close(), 0);
            ExpectTagsFollowTheRecords(kBuilt, kRecords + kAppends);
        }
    }
}

// The tags removed one by one from the open index: the order falls back to natural order when
// its tag goes, the last removal leaves an index without tags, and a tag added to it afterwards
// is its only tag.
TEST_F(SharedTagTable, RemovingEveryTagLeavesAnIndexWithoutTagsThatTakesNewOnes)
{
    ASSERT_TRUE(OpenShared(1)) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetOrderToTag("QTY"));
    Dbf4::Go(9);
    EXPECT_TRUE(Tzndx::DeleteTag("qty")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CurrentOrder(), 0);
    EXPECT_EQ(Dbf4::RecNo(), 9);
    EXPECT_EQ(TagsAsTheyLie(), kRemoved);
    EXPECT_TRUE(Tzndx::DeleteTag("NAME")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(TagsAsTheyLie(), std::vector<std::string>{"LIVE"});
    EXPECT_TRUE(Tzndx::DeleteTag("LIVE")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(TagsAsTheyLie(), std::vector<std::string>{});
    EXPECT_EQ(Tzndx::TagCount(), 0);
    EXPECT_TRUE(Tzndx::AddIndexTag(RunRecords::AddedTag())) << Tzcommon::ErrorMessage;
    Dbf4::CloseDatabases();
    ExpectTagsFollowTheRecords({"QTYNAME"}, kRecords);
}

}  // namespace SharedTagTableTestSource
