// Index damage that each page's own bytes do not show, refused where the descent meets it: a
// zeroed root of a tag with a FOR condition (an empty tag only where no record meets the
// condition), an old copy of a page above the leaves (a leaf under a separator ends with it), a
// tag header naming an old root (a root leaf lists every record of a tag that leaves none out),
// another tag's leaf in a numeric tag (numbers have their form), an entry naming another record
// (a found key is the key its record makes) and a whole index older than its table (its last
// record is listed).  Each is error 222 naming the file, the tag and the page or record, never
// an answer made from the damage, and nothing is written into it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace IndexAgainstRecordsTestSource {

namespace {

using namespace Mdxformat;
using WorkAreaFixture::Pad;

constexpr int Rows = 300;

std::string IdOf(int i)
{
    char id[16];
    std::snprintf(id, sizeof id, "K%05d", i);
    return id;
}

// SEQ N 6 0, ID C 8, KIND C 4: "FISH" for every row the fixture writes.
std::string Row(int seq, const std::string& id, const std::string& kind = "FISH")
{
    return " " + Pad(std::to_string(seq), 6, true) + Pad(id, 8) + Pad(kind, 4);
}

Page ReadPageOf(const std::string& path, uint32_t block)
{
    Page p{};
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, p.data(), PageSize, off_t{block} * BlockSize), ssize_t{PageSize});
    ::close(fd);
    return p;
}
void WritePageOf(const std::string& path, uint32_t block, const Page& p)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, p.data(), PageSize, off_t{block} * BlockSize), ssize_t{PageSize});
    ::close(fd);
}

class IndexAgainstRecords : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = dir / "reef.dbf";
        mdx = dir / "reef.mdx";
        DbfFixtures::TableDef def;
        def.Fields = {{"SEQ", 'N', 6}, {"ID", 'C', 8}, {"KIND", 'C', 4}};
        DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
        for (int i = 1; i <= Rows; ++i)
            Append(i, IdOf(i));
        ASSERT_TRUE(Tzndx::MakeIndex(Tags(), "")) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    }
    static std::vector<Tzndx::TTagInfo> Tags()
    {
        auto tag = [](const char* name, const char* key, const char* cond) {
            Tzndx::TTagInfo t;
            t.TagName = name;
            t.KeyExpr = key;
            t.ForExpr = cond;
            return t;
        };
        // IDF lists every row the fixture writes; NONE lists none of them.
        return {tag("ID", "ID", ""), tag("SEQ", "SEQ", ""), tag("IDF", "ID", "KIND = \"FISH\""),
                tag("NONE", "ID", "KIND = \"NONE\"")};
    }
    void Append(int seq, const std::string& id, const std::string& kind = "FISH")
    {
        Tzcommon::DBFError = 0;
        IndexFixtures::AppendStored(Row(seq, id, kind));
    }
    bool Reopen()
    {
        Tzcommon::DBFError = 0;
        return Tzndx::SetIndexTo("");
    }
    Page ReadPage(uint32_t block) { return ReadPageOf(mdx, block); }
    void WritePage(uint32_t block, const Page& p) { WritePageOf(mdx, block, p); }
    // The pages of a tag by level, from the root, each level left to right (read without the
    // engine, once what this program keeps back is in the file).
    std::vector<std::vector<uint32_t>> Levels(const char* tag)
    {
        Tzndx::WriteBackPages(Dbf4::CurrentArea());
        EXPECT_TRUE(Tzndx::SetOrderToTag(tag));
        const Tzndx::AnchorNode& t = *Tzndx::SlotTag(1);
        std::vector<std::vector<uint32_t>> levels{{t.RootBlock()}};
        for (;;) {
            std::vector<uint32_t> next;
            for (uint32_t b : levels.back()) {
                const Page p = ReadPage(b);
                const int count = Get16(p.data() + Node::Count);
                if (Get32(p.data() + Node::Entries + std::size_t(count) * t.EntryLength()) == 0)
                    return levels;
                for (int i = 0; i <= count; ++i)
                    next.push_back(Get32(p.data() + Node::Entries + std::size_t(i) * t.EntryLength()));
            }
            levels.push_back(next);
        }
    }
    // The block of tag's header page.
    uint32_t HeaderBlockOf(const char* tag)
    {
        IndexAreaStateHeader();
        const auto& header = *Tzndx::AreaState(Dbf4::CurrentArea()).Mdx.Header;
        for (uint8_t k = 1; k <= TagCount(header); ++k)
            if (TagName(header, k) == tag)
                return TagHeaderBlock(header, k);
        ADD_FAILURE() << "no tag " << tag;
        return 0;
    }
    void IndexAreaStateHeader() { ASSERT_TRUE(Tzndx::AreaState(Dbf4::CurrentArea()).Mdx.Header); }
    // The error word is 222 and the message names the index file and each part.
    void ExpectDamage(const std::vector<std::string>& parts)
    {
        EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find("reef.mdx"), std::string::npos) << Tzcommon::ErrorMessage;
        for (const std::string& part : parts)
            EXPECT_NE(Tzcommon::ErrorMessage.find(part), std::string::npos) << part << "\n" << Tzcommon::ErrorMessage;
    }
    EngineTest::CommandResult Tool(const std::string& args)
    {
        return EngineTest::RunCommand(EngineTest::DbfTool + " " + args);
    }
    std::string table, mdx;
};

// A FOR tag's root zeroed reads as a tag that no record entered.  At rest the open finds a
// record that meets the condition, refuses the tag and marks the index, so that the next open
// builds it from the records; behind the open table a search and an append are refused and the
// root stays as it was.  A FOR tag that is empty because no record meets its condition opens and
// takes its first key.
TEST_F(IndexAgainstRecords, AZeroedRootOfAForTagIsRefusedAndTheIndexMarkedForARebuild)
{
    const uint32_t root = Levels("IDF")[0][0];
    const Page sound = ReadPage(root);
    WritePage(root, Page{});
    EXPECT_FALSE(Reopen()) << "the open served an emptied FOR tag";
    ExpectDamage({"IDF", "page " + std::to_string(root) + ":", "record 1 meets its FOR condition"});
    EXPECT_EQ(ReadPage(0)[Header::RebuildPending], 1) << "the index is not marked for a rebuild";
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "") << "the rebuild brought every key back";

    // Behind the open table.
    const uint32_t rebuilt = Levels("IDF")[0][0];
    const Page whole = ReadPage(rebuilt);
    WritePage(rebuilt, Page{});
    Tzcommon::DBFError = 0;
    Tzndx::Find(IdOf(150));
    EXPECT_FALSE(Tzndx::Found);
    ExpectDamage({"IDF", "meets its FOR condition"});
    Append(Rows + 1, IdOf(Rows + 1));
    ExpectDamage({"IDF", "meets its FOR condition"});
    EXPECT_EQ(Dbf4::RecCount(), Rows) << "the record goes back with its keys";
    Tzndx::WriteBackPages(Dbf4::CurrentArea());
    EXPECT_EQ(ReadPage(rebuilt), Page{}) << "a key written into the emptied root";
    WritePage(rebuilt, whole);
    (void)sound;

    // Empty by its condition: sound, and its first key goes in.
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetOrderToTag("NONE"));
    Append(Rows + 1, IdOf(Rows + 1), "NONE");
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Tzndx::Find(IdOf(Rows + 1));
    EXPECT_TRUE(Tzndx::Found) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// Pages written back from before a split, each well-formed and inside the keys its parent
// gives: the root of the ID tag (its leaves split since, so a leaf under one of its separators
// ends lower now), and the SEQ tag's header page naming its old root (a leaf then, the lower
// half of a split now).  Every road refuses: a search, walks, an append, dbftool find and walk.
TEST_F(IndexAgainstRecords, OldCopiesOfPagesAboveTheLeavesAreRefusedOnEveryRoad)
{
    // The ID tag's root now; then keys between the existing ones in every leaf, so that leaves
    // split and the root gains entries.
    const uint32_t idRoot = Levels("ID")[0][0];
    const Page oldRoot = ReadPage(idRoot);
    for (int i = 1; i <= Rows; i += 2)
        Append(Rows + i, IdOf(i) + "A");
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    ASSERT_EQ(Levels("ID")[0][0], idRoot) << "the root itself split; pick fewer keys";
    ASSERT_NE(ReadPage(idRoot), oldRoot) << "no leaf split";
    Tzndx::WriteBackPages(Dbf4::CurrentArea());
    const int records = Dbf4::RecCount();

    // The tool first, the table closed (a refused write below marks the index for a rebuild).
    Dbf4::CloseDatabases();
    const Page current = ReadPage(idRoot);
    WritePage(idRoot, oldRoot);
    for (const std::string& command : {"find " + EngineTest::Quote(table) + " ID " + IdOf(103),
                                       "walk " + EngineTest::Quote(table) + " ID"}) {
        const auto tool = Tool(command);
        EXPECT_NE(tool.Status, 0) << command << "\n" << tool.Output;
        EXPECT_NE(tool.Output.find("separator"), std::string::npos) << tool.Output;
    }
    WritePage(idRoot, current);
    ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);

    struct Road {
        const char* name;
        std::function<void()> take;
    };
    const Road roads[] = {
        {"find", [&] { Tzndx::Find(IdOf(103)); }},
        {"walk forward",
         [&] {
             for (Dbf4::GoTop(); Tzcommon::DBFError == 0 && !Dbf4::dEOF(); Dbf4::Skip(1)) {
             }
         }},
        {"walk backward",
         [&] {
             for (Dbf4::GoBottom(); Tzcommon::DBFError == 0 && !Dbf4::dBOF(); Dbf4::Skip(-1)) {
             }
         }},
        {"append", [&] { Append(records + 1, IdOf(103) + "B"); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
        const Page now = ReadPage(idRoot);
        ASSERT_TRUE(Tzndx::SetOrderToTag("ID"));
        WritePage(idRoot, oldRoot);
        Tzcommon::DBFError = 0;
        Tzndx::Found = false;
        road.take();
        ExpectDamage({"[tag: ID]", "differs from the separator"});
        EXPECT_FALSE(Tzndx::Found);
        EXPECT_EQ(Dbf4::RecCount(), records);
        WritePage(idRoot, now);  // a refused append marked the index: the next open builds it
    }
    // The SEQ tag's header naming a root of 63 keys at most, the table holding hundreds.
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    const uint32_t seqHeader = HeaderBlockOf("SEQ");
    const uint32_t seqRoot = Levels("SEQ")[0][0];
    const uint32_t oldSeqRoot = Levels("SEQ")[1][0];  // the first leaf, a lower half of a split
    Page header = ReadPage(seqHeader);
    const Page soundHeader = header;
    Put32(header.data() + TagHeader::RootBlock, oldSeqRoot);
    WritePage(seqHeader, header);
    EXPECT_FALSE(Reopen()) << "an old root of the SEQ tag was served";
    ExpectDamage({"SEQ", "root is a leaf of", std::to_string(records) + " records"});
    const auto tool = Tool("check " + EngineTest::Quote(table));
    EXPECT_NE(tool.Status, 0) << tool.Output;
    WritePage(seqHeader, soundHeader);
    (void)seqRoot;
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// A leaf of the character tag ID written over a leaf of the numeric tag SEQ, in the middle and
// as its rightmost leaf (bounded by nothing above it): its keys are no numbers.
TEST_F(IndexAgainstRecords, TextKeysInANumericTagAreRefused)
{
    const std::vector<uint32_t> idLeaves = Levels("ID").back();
    const std::vector<uint32_t> seqLeaves = Levels("SEQ").back();
    ASSERT_GE(seqLeaves.size(), 3u);
    for (uint32_t leaf : {seqLeaves[1], seqLeaves.back()}) {
        SCOPED_TRACE(leaf);
        ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
        const Page sound = ReadPage(leaf);
        WritePage(leaf, ReadPage(idLeaves.back()));
        ASSERT_TRUE(Tzndx::SetOrderToTag("SEQ"));
        int met = 0;
        Tzcommon::DBFError = 0;
        for (Dbf4::GoTop(); Tzcommon::DBFError == 0 && !Dbf4::dEOF() && met <= 2 * Rows; Dbf4::Skip(1))
            ++met;
        ExpectDamage({"[tag: SEQ]", "page " + std::to_string(leaf) + ":", "no numeric key"});
        EXPECT_LT(met, Rows);
        WritePage(leaf, sound);
    }
}

// One bit of a leaf entry's record number flipped: the entry names another record, whose key
// differs.  A search that lands on it says so instead of standing on that record; the tool's
// find and check refuse too.
TEST_F(IndexAgainstRecords, AnEntryNamingAnotherRecordIsRefusedBySearches)
{
    ASSERT_TRUE(Tzndx::SetOrderToTag("ID"));
    Tzndx::Find(IdOf(150));
    ASSERT_TRUE(Tzndx::Found);
    const Tzndx::AnchorNode& t = *Tzndx::SlotTag(1);
    const uint32_t leaf = t.CurrentPageBlock;
    const std::size_t at = Node::Entries + std::size_t(t.CurrentIndex) * t.EntryLength();
    Page p = ReadPage(leaf);
    ASSERT_EQ(Get32(p.data() + at), 150u);
    Put32(p.data() + at, 150u ^ 4u);
    WritePage(leaf, p);
    for (bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "Find" : "FindNear");
        Tzcommon::DBFError = 0;
        if (exact)
            Tzndx::Find(IdOf(150));
        else
            Tzndx::FindNear(IdOf(150));
        EXPECT_FALSE(Tzndx::Found);
        ExpectDamage({"[tag: ID]", "page " + std::to_string(leaf) + ":", "names record 146", IdOf(146)});
        EXPECT_NE(Dbf4::RecNo(), 146) << "the search stood on the wrong record";
    }
    Dbf4::CloseDatabases();
    for (const char* command : {"find", "check"}) {
        const auto tool = Tool(std::string(command) + " " + EngineTest::Quote(table) +
                               (std::string(command) == "find" ? " ID " + IdOf(150) : ""));
        EXPECT_NE(tool.Status, 0) << command << "\n" << tool.Output;
        EXPECT_NE(tool.Output.find("146"), std::string::npos) << tool.Output;
    }
}

// An index put back from before the table's last appends: the open finds the last record
// missing from it and refuses, and the dataset layer's policy builds it (a missing or damaged
// index is built again).  The same index beside the table it was made with opens.
TEST_F(IndexAgainstRecords, AnIndexOlderThanItsTableIsRefusedAtTheOpen)
{
    Dbf4::CloseDatabases();
    const std::string copy = dir / "old.mdx";
    std::filesystem::copy_file(mdx, copy);
    ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    for (int i = 1; i <= 5; ++i)
        Append(Rows + i, IdOf(Rows + i));
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Dbf4::CloseDatabases();
    std::filesystem::copy_file(copy, mdx, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
    EXPECT_FALSE(Reopen()) << "an index older than its table was served";
    ExpectDamage({"older than its table", "record " + std::to_string(Rows + 5)});
    Dbf4::CloseDatabases();
    const auto tool = Tool("find " + EngineTest::Quote(table) + " ID " + IdOf(Rows + 2));
    EXPECT_NE(tool.Status, 0) << tool.Output;
    EXPECT_NE(tool.Output.find("older than its table"), std::string::npos) << tool.Output;
}

}  // namespace

}  // namespace IndexAgainstRecordsTestSource
