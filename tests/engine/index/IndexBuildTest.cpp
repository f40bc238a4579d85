// Building index files and tags: the tags built are walked by an independent reader
// (libdbd-xbase-perl's XBase::Index) and compared with an order computed in Python from the
// table as dbfread reads it; the page layout of small trees, progress steps, long records,
// character key lengths, failures, and rebuilding after pack and zap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/StringLists.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace IndexBuildTestSource {

namespace {

using namespace Mdxformat;
using EngineTest::Quote;
using WorkAreaFixture::Pad;

// CODE C 6, NAME C 10, QTY N 5 0, PRICE N 8 2, DAY D 8.
std::vector<DbfFixtures::FieldDef> BuildFields()
{
    return {{"CODE", 'C', 6}, {"NAME", 'C', 10}, {"QTY", 'N', 5}, {"PRICE", 'N', 8, 2}, {"DAY", 'D', 8}};
}

std::string Row(bool deleted, const std::string& code, const std::string& name, int qty, double price,
                const std::string& day)
{
    char p[16];
    std::snprintf(p, sizeof p, "%8.2f", price);
    return std::string(1, deleted ? '*' : ' ') + Pad(code, 6) + Pad(name, 10) + Pad(std::to_string(qty), 5, true) +
           std::string(p) + Pad(day, 8);
}

// Seeded records with many equal keys, negative numbers, blank dates and deleted records.
std::vector<std::string> RandomRows(int count, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) {
        std::string code = "C" + std::to_string(pick(0, 39));
        // Now and then a letter of code page 437 that 1252 holds too (the table stores OEM
        // text; the engine reads it as ANSI and stores keys as OEM again).
        static const char oem[] = "\x81\x82\x84\x8E\x94\x99\xA4";
        std::string name;
        for (int k = pick(1, 10); k > 0; --k)
            name += pick(0, 15) == 0 ? oem[pick(0, 6)] : static_cast<char>('A' + pick(0, 25));
        char day[9] = "        ";
        if (pick(0, 19) != 0)
            std::snprintf(day, sizeof day, "%04d%02d%02d", pick(1990, 2030), pick(1, 12), pick(1, 28));
        rows.push_back(Row(pick(0, 9) == 0, code, name, pick(-50, 50), pick(-999999, 999999) / 100.0, day));
    }
    return rows;
}

struct TagCase {
    const char* Tag;
    const char* Key;
    const char* For;
    bool Descending, Unique;
    const char* OracleField;
    const char* OracleFor;  // the same condition in Python over dbfread's values
};

const std::vector<TagCase>& Tags()
{
    static const std::vector<TagCase> tags = {
        {"POSITIVE", "PRICE", "qty > 0", false, false, "PRICE", "QTY > 0"},
        {"CODE", "CODE", "", false, false, "CODE", ""},
        {"NAMED", "NAME", "", true, false, "NAME", ""},
        {"QTY", "QTY", "", false, false, "QTY", ""},
        {"PRICED", "PRICE", "", true, false, "PRICE", ""},
        {"DAY", "DAY", "", false, false, "DAY", ""},
        {"DAYD", "DAY", "", true, false, "DAY", ""},
        {"CODEU", "CODE", "", false, true, "CODE", ""},
        {"QTYDU", "QTY", "", true, true, "QTY", ""},  // last: its run count is checked
    };
    return tags;
}

Tzndx::TTagInfo Info(const std::string& name, const std::string& key, const std::string& forExpr = "",
                     bool descending = false, bool unique = false)
{
    Tzndx::TTagInfo t;
    t.TagName = name;
    t.KeyExpr = key;
    t.ForExpr = forExpr;
    t.Descending = descending;
    t.Unique = unique;
    return t;
}

std::string Peer(const std::string& name)
{
    return (TestPaths::SourceDir() / "tests/engine/peers" / name).string();
}

// One tag for the oracle: the field whose value is the key, and the FOR condition in Python
// over dbfread's values.
struct OracleTag {
    OracleTag(std::string tag, std::string field, bool descending = false, bool unique = false, std::string forExpr = "")
        : Tag(std::move(tag)), Field(std::move(field)), Descending(descending), Unique(unique), For(std::move(forExpr))
    {
    }
    std::string Tag, Field;
    bool Descending, Unique;
    std::string For;
};

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

// Empty when XBase::Index walks every tag in the order the Python oracle computes; else why not.
std::string WalksDiffer(const std::string& mdx, const std::string& table, const std::vector<OracleTag>& tags)
{
    std::string specs = "[";
    for (const OracleTag& t : tags)
        specs += std::string(specs.size() > 1 ? ", " : "") + "{\"tag\": " + JsonText(t.Tag) +
                 ", \"field\": " + JsonText(t.Field) + ", \"descending\": " + (t.Descending ? "true" : "false") +
                 ", \"unique\": " + (t.Unique ? "true" : "false") + ", \"for\": " + JsonText(t.For) + "}";
    specs += "]";
    std::string cmd = EngineTest::DebianPython + " " + Quote(Peer("build_oracle.py")) + " " + Quote(table) + " " +
                      Quote(mdx) + " " + Quote(specs);
    EngineTest::CommandResult r = EngineTest::RunCommand(cmd);
    return r.Status == 0 ? std::string() : r.Output;
}

using IndexFixtures::XBaseWalk;

// The bytes of an index file, with the header area and tag headers at hand.
struct MdxImage {
    explicit MdxImage(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
        if (bytes.size() >= HeaderAreaSize)
            std::memcpy(header.data(), bytes.data(), HeaderAreaSize);
    }
    const uint8_t* Block(uint32_t b) const { return bytes.data() + std::size_t{b} * BlockSize; }
    TagHeaderFields TagHeaderOf(uint8_t k) const { return ReadTagHeader(Block(TagHeaderBlock(header, k))); }
    int16_t Count(uint32_t block) const { return static_cast<int16_t>(Get16(Block(block))); }
    std::vector<uint8_t> bytes;
    HeaderArea header{};
};

class IndexBuild : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = dir / "reef.dbf";
        mdx = dir / "reef.mdx";
    }
    void TearDown() override
    {
        Tzndx::SetIndexRunSize(Tzndx::DefaultIndexRunSize);
        WorkAreaFixture::Fixture::TearDown();
    }
    void Write(const std::vector<std::string>& rows)
    {
        DbfFixtures::TableDef def;
        def.Fields = BuildFields();
        def.Records = rows;
        DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
    }
    void Open(const std::string& clauses = "")
    {
        ASSERT_EQ(UseIn(1, table + clauses), 0) << Tzcommon::ErrorMessage;
    }
    std::string table, mdx;
};

TEST_F(IndexBuild, BuiltTagsWalkLikeTheOracle)
{
    struct Size {
        int Records;
        int RunSize;
        int Runs;  // runs spilled to the temporary file
    };
    for (Size s : {Size{0, 30, 0}, Size{1, 30, 0}, Size{84, 30, 3}, Size{85, 30, 3}, Size{85, 65536, 0},
                   Size{20000, 8189, 3}}) {
        SCOPED_TRACE(std::to_string(s.Records) + " records, runs of " + std::to_string(s.RunSize));
        Dbf4::CloseDatabases();
        Write(RandomRows(s.Records, static_cast<unsigned>(s.Records)));
        Open();
        Tzndx::SetIndexRunSize(s.RunSize);
        std::vector<Tzndx::TTagInfo> tags;
        for (const TagCase& t : Tags())
            tags.push_back(Info(t.Tag, t.Key, t.For, t.Descending, t.Unique));
        ASSERT_TRUE(Tzndx::MakeIndex(tags, "")) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::LastBuildRuns(), s.Runs);
        std::vector<OracleTag> oracle;
        for (const TagCase& t : Tags())
            oracle.emplace_back(t.Tag, t.OracleField, t.Descending, t.Unique, t.OracleFor);
        EXPECT_EQ(WalksDiffer(mdx, table, oracle), "");
        // The engine opens what it built, on the first record of the first tag.
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::TagCount(), Tags().size());
        EXPECT_EQ(Tzndx::CheckIndex(), "");
        if (auto first = XBaseWalk(mdx, Tags().front().Tag); !first.empty()) {
            EXPECT_EQ(static_cast<uint32_t>(Dbf4::RecNo()), first.front().second);
        }
    }
}

TEST_F(IndexBuild, SmallTreesHaveTheDocumentedShape)
{
    // CODE is a 6-byte key: 12-byte entries, 84 to a page.
    struct Shape {
        int Records;
        int RootCount;
        bool RootIsLeaf;
    };
    for (Shape s : {Shape{0, 0, true}, Shape{84, 84, true}, Shape{85, 1, false}}) {
        SCOPED_TRACE(s.Records);
        Dbf4::CloseDatabases();
        Write(RandomRows(s.Records));
        Open();
        ASSERT_TRUE(Tzndx::MakeIndex({Info("CODE", "CODE")}, "")) << Tzcommon::ErrorMessage;
        MdxImage img(mdx);
        ASSERT_EQ(TagCount(img.header), 1);
        TagHeaderFields h = img.TagHeaderOf(1);
        EXPECT_EQ(h.KeyLength, 6);
        // The pages start right after the header area and the tag header follows the root.
        EXPECT_EQ(TagHeaderBlock(img.header, 1), h.RootBlock + BlocksPerPage);
        EXPECT_EQ(img.bytes.size(), std::size_t{h.RootBlock + 2 * BlocksPerPage} * BlockSize);
        EXPECT_EQ(img.Count(h.RootBlock), s.RootCount);
        const uint8_t* root = img.Block(h.RootBlock);
        uint32_t rightmost = Get32(root + Node::Entries + std::size_t{EntryLength(6)} * s.RootCount);
        EXPECT_EQ(rightmost == 0, s.RootIsLeaf);
        if (!s.RootIsLeaf) {
            EXPECT_EQ(Get32(root + Node::Entries), FirstPageBlock);  // the full leaf
            EXPECT_EQ(img.Count(FirstPageBlock), 84);
            EXPECT_EQ(img.Count(rightmost), 1);
        }
    }
}

TEST_F(IndexBuild, DeepTreesOfLongKeysReadTheSameInTheEngineAndThePeer)
{
    // 100-byte keys: nine to a page, ten children to an interior page.  2975 records fill 330
    // leaves and start a 331st just after a level-1 page was closed, so that leaf hangs
    // straight from a level-2 page: the right edge is shallower than the rest of the tree.
    DbfFixtures::TableDef def;
    def.Fields = {{"LONG", 'C', 100}, {"N", 'N', 6}};
    std::mt19937 rng(11);
    for (int i = 0; i < 2975; ++i) {
        std::string key = Pad(std::to_string(std::uniform_int_distribution<int>(0, 999)(rng)), 100);
        def.Records.push_back(" " + key + Pad(std::to_string(i), 6, true));
    }
    DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
    Open();
    Tzndx::SetIndexRunSize(700);
    ASSERT_TRUE(Tzndx::MakeIndex({Info("LONG", "LONG"), Info("LONGD", "LONG", "", true)}, ""));
    EXPECT_EQ(WalksDiffer(mdx, table, {{"LONG", "LONG"}, {"LONGD", "LONG", true}}), "");
    MdxImage img(mdx);
    auto depth = [&](bool rightmost) {
        int levels = 1;
        for (uint32_t b = img.TagHeaderOf(1).RootBlock;; ++levels) {
            const uint8_t* page = img.Block(b);
            uint32_t last = Get32(page + Node::Entries + std::size_t{EntryLength(100)} * img.Count(b));
            if (last == 0)
                return levels;
            b = rightmost ? last : Get32(page + Node::Entries);
        }
    };
    EXPECT_EQ(depth(false), 4);
    EXPECT_EQ(depth(true), 3);
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CheckIndex(), "");
    for (const char* tag : {"LONG", "LONGD"}) {
        ASSERT_TRUE(Tzndx::SetOrderToTag(tag));
        std::vector<uint32_t> engine, peer;
        for (Dbf4::GoTop(); !Dbf4::dEOF(); Dbf4::Skip(1))
            engine.push_back(static_cast<uint32_t>(Dbf4::RecNo()));
        for (const auto& entry : XBaseWalk(mdx, tag))
            peer.push_back(entry.second);
        EXPECT_EQ(engine, peer) << tag;
    }
}

TEST_F(IndexBuild, ProgressFiresExactlyTheStepCountPerTag)
{
    for (int records : {0, 1, 85, 1000}) {
        for (uint16_t steps : {uint16_t{100}, uint16_t{7}, uint16_t{1}, uint16_t{0}}) {
            SCOPED_TRACE(std::to_string(records) + " records, " + std::to_string(steps) + " steps");
            Dbf4::CloseDatabases();
            Write(RandomRows(records));
            Open();
            int calls = 0, whileIndexing = 0;
            Tzndx::SetIndexProgressTo(
                [&] {
                    ++calls;
                    whileIndexing += Tzcommon::Indexing ? 1 : 0;
                },
                steps);
            ASSERT_TRUE(Tzndx::MakeIndex({Info("CODE", "CODE"), Info("QTY", "QTY", "qty > 0")}, ""));
            EXPECT_EQ(calls, 2 * steps);
            EXPECT_EQ(whileIndexing, calls);
            EXPECT_FALSE(Tzcommon::Indexing);
            Tzndx::SetIndexProgressTo(nullptr, 0);
        }
    }
}

TEST_F(IndexBuild, RecordsLongerThanHalfTheReadBufferAreIndexed)
{
    // 130 fields of 254 characters: records of 33021 bytes.
    DbfFixtures::TableDef def;
    for (int i = 1; i <= 130; ++i)
        def.Fields.push_back({"F" + std::to_string(i), 'C', 254});
    for (const char* name : {"PARROT", "ANGEL", "WRASSE", "ANGEL", "BASS"})
        def.Records.push_back(" " + Pad(name, 254) + std::string(129 * 254, 'x'));
    DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
    Open();
    ASSERT_GT(Dbf4::RecSize(), 32756);
    ASSERT_TRUE(Tzndx::MakeIndex({Info("F1", "LEFT(F1, 8)")}, "")) << Tzcommon::ErrorMessage;
    std::vector<std::pair<std::string, uint32_t>> want = {
        {"ANGEL   ", 2}, {"ANGEL   ", 4}, {"BASS    ", 5}, {"PARROT  ", 1}, {"WRASSE  ", 3}};
    EXPECT_EQ(XBaseWalk(mdx, "F1"), want);
}

TEST_F(IndexBuild, CharacterKeysAreBlankPaddedOrCutToTheKeyLength)
{
    // The key length is that of the blank record's key, whatever record is current: 10 for
    // the first tag (NAME), 16 for the second.  A record's key is padded or cut to it (a
    // field read stops at a zero byte, so record 3's NAME is "AB").
    std::string withNul = Row(false, "NUL", "", 3, 1, "20240101");
    withNul.replace(7, 3, std::string("AB\0", 3));
    Write({Row(false, "SHORT", "LONGERNAME", 5, 1, "20240101"), Row(false, "ZZ", "BUTTERFLY", -1, 1, "20240101"),
           withNul});
    Open();
    Dbf4::Go(1);  // a record whose first key is shorter than the blank record's
    ASSERT_TRUE(Tzndx::MakeIndex({Info("PICK", "IIF(QTY > 0, CODE, NAME)"), Info("BOTH", "NAME + CODE")}, ""))
        << Tzcommon::ErrorMessage;
    MdxImage img(mdx);
    EXPECT_EQ(img.TagHeaderOf(1).KeyLength, 10);
    EXPECT_EQ(img.TagHeaderOf(2).KeyLength, 16);
    std::vector<std::pair<std::string, uint32_t>> pick = {
        {"BUTTERFLY ", 2}, {"NUL       ", 3}, {"SHORT     ", 1}};
    EXPECT_EQ(XBaseWalk(mdx, "PICK"), pick);
    std::vector<std::pair<std::string, uint32_t>> both = {
        {"ABNUL" + std::string(11, ' '), 3}, {"BUTTERFLY ZZ    ", 2}, {"LONGERNAMESHORT ", 1}};
    EXPECT_EQ(XBaseWalk(mdx, "BOTH"), both);
    // The engine opens both tags again: the same rule at creation and at open.
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::TagCount(), 2);
}

// A key that is one character field, or UPPER of one, is made without the expression
// machine; its keys are byte for byte those the machine makes of the same text: upper case
// in the ANSI set, stored in the OEM set, cut at a zero byte, blank-padded.  Tags on the same
// texts that the machine makes (IIF of the field) are the yardstick, in a build and in appends.
TEST_F(IndexBuild, FieldKeysAreTheKeysTheExpressionMachineMakes)
{
    std::vector<std::string> rows = RandomRows(300, 11);
    std::string withNul = Row(false, "NUL", "", 3, 1, "20240101");
    withNul.replace(7, 4, std::string("ab\0c", 4));
    rows.push_back(withNul);
    rows.push_back(Row(false, "LOW", "mixed\x84\x94z", 1, 1, "20240101"));  // lower case, OEM letters
    rows.push_back(Row(false, "", "", 1, 1, ""));
    rows.push_back(Row(false, "EDGE", "`az{@AZ[~q", 1, 1, "20240101"));  // ASCII around both ends of a-z
    Write(rows);
    Open(" EXCLUSIVE");
    const std::vector<std::pair<const char*, const char*>> pairs = {{"NAME", "IIF(.T., NAME, NAME)"},
                                                                    {"UPPER(NAME)", "UPPER(IIF(.T., NAME, NAME))"},
                                                                    {"upper( code )", "UPPER(IIF(.T., CODE, CODE))"}};
    std::vector<Tzndx::TTagInfo> tags;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        tags.push_back(Info("QUICK" + std::to_string(i), pairs[i].first));
        tags.push_back(Info("MACHINE" + std::to_string(i), pairs[i].second));
    }
    ASSERT_TRUE(Tzndx::IndexOn(tags, "")) << Tzcommon::ErrorMessage;
    // Appends make their keys one by one.
    Dbf4::ClearRecord();
    auto* name = static_cast<uint8_t*>(Dbf4::FieldAddress(2));
    for (const std::string& text : {std::string("\xE9t\xFC"), std::string("zeta"), std::string("")}) {
        name[0] = static_cast<uint8_t>(text.size());
        std::memcpy(name + 1, text.data(), text.size());
        Dbf4::Append();
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    }
    Dbf4::CloseWorkArea();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].first);
        const auto quick = XBaseWalk(mdx, "QUICK" + std::to_string(i));
        EXPECT_EQ(quick.size(), rows.size() + 3);
        EXPECT_EQ(quick, XBaseWalk(mdx, "MACHINE" + std::to_string(i)));
    }
    // And what the quick keys hold: record 302's NAME read up to its zero byte, upper case.
    const auto upper = XBaseWalk(mdx, "QUICK1");
    EXPECT_NE(std::find(upper.begin(), upper.end(), std::pair<std::string, uint32_t>{"AB        ", 301}), upper.end());
    EXPECT_NE(std::find(upper.begin(), upper.end(), std::pair<std::string, uint32_t>{"MIXED\x8E\x99Z  ", 302}),
              upper.end());
    EXPECT_NE(std::find(upper.begin(), upper.end(), std::pair<std::string, uint32_t>{"`AZ{@AZ[~Q", 304}), upper.end());
}

TEST_F(IndexBuild, FailingTagsAreReportedAndTheOthersStillBuilt)
{
    Write(RandomRows(20));
    Open();
    struct Bad {
        Tzndx::TTagInfo Tag;
        int Code;
    };
    for (const Bad& bad : {Bad{Info("BADFOR", "CODE", "qty >"), Tzparser::ErrSyntax},
                           Bad{Info("NOTBOOL", "CODE", "qty + 1"), Tzparser::ErrNotLogical},
                           Bad{Info("LOGICAL", "qty > 0"), Tzndx::ecWrongKeyType},
                           Bad{Info("EMPTYKEY", "TRIM(NAME)"), Tzndx::ecKeyLength},
                           Bad{Info("TOOLONG", "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME"),
                               Tzndx::ecKeyLength},
                           Bad{Info("NOFIELD", "NOSUCH"), Tzparser::ErrSyntax}}) {
        SCOPED_TRACE(bad.Tag.TagName.str());
        EXPECT_FALSE(Tzndx::MakeIndex({bad.Tag, Info("GOOD", "CODE")}, ""));
        EXPECT_EQ(Tzcommon::DBFError, bad.Code) << Tzcommon::ErrorMessage;
        MdxImage img(mdx);
        ASSERT_EQ(TagCount(img.header), 1);
        EXPECT_EQ(TagName(img.header, 1), "GOOD");
        EXPECT_EQ(WalksDiffer(mdx, table, {{"GOOD", "CODE"}}), "");
    }
}

TEST_F(IndexBuild, StoresNormalisedExpressionsAndTheForMark)
{
    Write(RandomRows(30));
    Open();
    ASSERT_TRUE(Tzndx::MakeIndex({Info("LIVE", "upper( name )", ".not.   deleted()"),
                                  Info("NONE", "code", "qty > 1000")},
                                 ""));
    MdxImage img(mdx);
    TagHeaderFields live = img.TagHeaderOf(1), none = img.TagHeaderOf(2);
    EXPECT_EQ(live.KeyExpr, "UPPER( NAME )");
    EXPECT_EQ(live.ForExpr, ".NOT. DELETED()");
    EXPECT_TRUE(live.KeyPresent);
    // No record passes: an empty root leaf, and the mark says no key is stored.
    EXPECT_FALSE(none.KeyPresent);
    EXPECT_EQ(img.Count(none.RootBlock), 0);
    EXPECT_TRUE(XBaseWalk(mdx, "NONE").empty());
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
}

TEST_F(IndexBuild, TheRunFileIsGoneAfterTheBuild)
{
    TestPaths::ScratchDir tmp("runs");
    EngineTest::ScopedEnv env("TMPDIR", tmp.path().c_str());
    Write(RandomRows(500));
    Open();
    Tzndx::SetIndexRunSize(100);
    ASSERT_TRUE(Tzndx::MakeIndex({Info("NAME", "NAME")}, ""));
    EXPECT_EQ(Tzndx::LastBuildRuns(), 5);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(IndexBuild, AddIndexTagKeepsTheOrderAndTheRecord)
{
    Write(RandomRows(200));
    Open();
    // No index yet: the production index is created.
    ASSERT_TRUE(Tzndx::AddIndexTag(Info("CODE", "CODE"))) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    ASSERT_TRUE(Tzndx::AddIndexTag(Info("QTY", "QTY", "", true)));
    EXPECT_EQ(Tzndx::TagCount(), 2);
    EXPECT_EQ(Tzndx::CurrentTag().str(), "CODE");
    Dbf4::Go(17);
    ASSERT_TRUE(Tzndx::SetOrderToTag("QTY"));
    // Replacing a tag of the same name keeps one entry.
    ASSERT_TRUE(Tzndx::AddIndexTag(Info("CODE", "NAME")));
    EXPECT_EQ(Tzndx::TagCount(), 2);
    EXPECT_EQ(Tzndx::CurrentTag().str(), "QTY");
    EXPECT_EQ(Dbf4::RecNo(), 17);
    EXPECT_EQ(Tzndx::CheckIndex(), "");
    Tzndx::CloseIndexes();
    EXPECT_EQ(WalksDiffer(mdx, table, {{"CODE", "NAME"}, {"QTY", "QTY", true}}), "");
}

TEST_F(IndexBuild, AFailedTagLeavesTheOpenIndexOpen)
{
    Write(RandomRows(60));
    Open();
    ASSERT_TRUE(Tzndx::IndexOn({Info("CODE", "CODE"), Info("QTY", "QTY")}, ""));
    ASSERT_TRUE(Tzndx::SetOrderToTag("QTY"));
    Dbf4::Go(9);
    EXPECT_FALSE(Tzndx::AddIndexTag(Info("BAD", "CODE", "qty >")));
    EXPECT_EQ(Tzcommon::DBFError, Tzparser::ErrSyntax);
    EXPECT_EQ(Tzndx::TagCount(), 2);
    EXPECT_EQ(Tzndx::CurrentTag().str(), "QTY");
    EXPECT_EQ(Dbf4::RecNo(), 9);
}

TEST_F(IndexBuild, ReindexFollowsPackAndZap)
{
    Write(RandomRows(300));
    Open();
    Tzndx::SetIndexRunSize(50);
    ASSERT_TRUE(Tzndx::IndexOn({Info("NAME", "NAME"), Info("DAYD", "DAY", "", true), Info("QTYU", "QTY", "", false, true)},
                               ""));
    ASSERT_TRUE(Tzndx::SetOrderToTag("DAYD"));
    Dbf4::Go(17);
    Tzndx::Reindex();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CurrentTag().str(), "DAYD");
    EXPECT_EQ(Dbf4::RecNo(), 17);
    Tzndx::Set_Order_To(0);  // natural order: the tags must follow all the same
    ASSERT_TRUE(Dbf4::Pack()) << Tzcommon::ErrorMessage;
    EXPECT_LT(Dbf4::RecCount(), 300);
    EXPECT_EQ(Tzndx::CurrentOrder(), 0);
    EXPECT_EQ(Tzndx::CheckIndex(), "");
    Tzndx::CloseIndexes();
    EXPECT_EQ(WalksDiffer(mdx, table, {{"NAME", "NAME"}, {"DAYD", "DAY", true}, {"QTYU", "QTY", false, true}}), "");

    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    ASSERT_TRUE(Tzndx::SetOrderToTag("DAYD"));
    ASSERT_TRUE(Dbf4::Zap());
    EXPECT_EQ(Tzndx::CurrentTag().str(), "DAYD");
    Tzndx::CloseIndexes();
    for (const char* tag : {"NAME", "DAYD", "QTYU"})
        EXPECT_TRUE(XBaseWalk(mdx, tag).empty()) << tag;
}

TEST_F(IndexBuild, NewIndexFilesTakeTheCaseOfTheTablesExtension)
{
    struct Case {
        const char* Table;
        const char* Index;
    };
    for (Case c : {Case{"reef.dbf", "reef.mdx"}, Case{"REEF.DBF", "REEF.MDX"}, Case{"Reef.Dbf", "Reef.MDX"}}) {
        SCOPED_TRACE(c.Table);
        Dbf4::CloseDatabases();
        std::filesystem::remove(dir / "reef.mdx");
        std::filesystem::remove(dir / "REEF.MDX");
        std::filesystem::remove(dir / "Reef.MDX");
        table = dir / c.Table;
        Write(RandomRows(5));
        Open();
        ASSERT_TRUE(Tzndx::MakeIndex({Info("CODE", "CODE")}, "")) << Tzcommon::ErrorMessage;
        EXPECT_TRUE(std::filesystem::exists(dir / c.Index));
        Dbf4::CloseDatabases();
        std::filesystem::remove(table);
    }
}

TEST_F(IndexBuild, IndexOnOneOpensAFileOfItsOwn)
{
    Write(RandomRows(40));
    Open();
    ASSERT_TRUE(Tzndx::IndexOnOne("upper(name)", "alt")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CurrentTag().str(), "DUMMY_TAG");
    EXPECT_EQ(Tzndx::Mdx(), dir / "alt.mdx");
    Tzndx::CloseIndexes();
    EXPECT_FALSE(std::filesystem::exists(mdx));
}

TEST_F(IndexBuild, DbfToolIndexCreatesTags)
{
    Write(RandomRows(120));
    struct Run {
        std::string Args;
        const char* Tag;
        const char* Field;
        bool Descending, Unique;
        const char* OracleFor;
    };
    std::vector<OracleTag> oracle;
    for (const Run& r : {Run{"CODE CODE", "CODE", "CODE", false, false, ""},
                         Run{"PRICE price --descending --unique", "PRICE", "PRICE", true, true, ""},
                         Run{"RECENT day --for 'dtos(day) > \"20100101\"'", "RECENT", "DAY", false, false,
                             "DAY is not None and DAY > datetime.date(2010, 1, 1)"}}) {
        EngineTest::CommandResult out = EngineTest::RunCommand(EngineTest::DbfTool + " index " + Quote(table) + " " + r.Args);
        ASSERT_EQ(out.Status, 0) << out.Output;
        oracle.emplace_back(r.Tag, r.Field, r.Descending, r.Unique, r.OracleFor);
    }
    EXPECT_EQ(WalksDiffer(mdx, table, oracle), "");
    EngineTest::CommandResult tags = EngineTest::RunCommand(EngineTest::DbfTool + " tags " + Quote(table));
    EXPECT_NE(tags.Output.find("\"name\": \"PRICE\", \"key\": \"PRICE\", \"for\": \"\", \"descending\": true, \"unique\": true"),
              std::string::npos)
        << tags.Output;
    EngineTest::CommandResult bad =
        EngineTest::RunCommand(EngineTest::DbfTool + " index " + Quote(table) + " BAD 'qty >'");
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Output.find("351"), std::string::npos) << bad.Output;
}

TEST_F(IndexBuild, ShortDiskOrFailingWritesLeaveNoTag)
{
    Write(RandomRows(300));
    Open();
    ASSERT_TRUE(Tzndx::MakeIndex({Info("CODE", "CODE")}, ""));
    Tzutils::TDiskSpaceQuery old = Tzutils::SetDiskSpaceQuery([](const std::string&, uint64_t& bytes) {
        bytes = 4 * 1024;
        return true;
    });
    EXPECT_FALSE(Tzndx::AddIndexTag(Info("NAME", "NAME")));
    Tzutils::SetDiskSpaceQuery(old);
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecDiskSpace);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Available disk space: 4 KBytes;needed: 10 KBytes [MakeIndex]");
    EXPECT_EQ(TagCount(MdxImage(mdx).header), 1);

    FileModel::TFile::SimulateDiskFull(true);
    bool built = Tzndx::AddIndexTag(Info("NAME", "NAME"));
    FileModel::TFile::SimulateDiskFull(false);
    EXPECT_FALSE(built);
    EXPECT_NE(Tzcommon::DBFError, 0);
    // The old tag is still there and whole; the new one was never entered.
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::TagCount(), 1);
    Tzndx::CloseIndexes();
    EXPECT_EQ(WalksDiffer(mdx, table, {{"CODE", "CODE"}}), "");
}

TEST_F(IndexBuild, EncipheredTablesAreIndexedOnTheirPlainText)
{
    auto cipher = [](uint8_t* p, uint16_t n) {
        for (uint16_t i = 0; i < n; ++i)
            p[i] ^= 0x5A;
    };
    std::vector<std::string> rows = RandomRows(200), stored = rows;
    for (std::string& r : stored)
        for (std::size_t i = 1; i < r.size(); ++i)
            r[i] = static_cast<char>(r[i] ^ 0x5A);
    Write(stored);
    Dbf4::Select(1);
    Dbf4::UseEncrypted(table, nullptr, 0, cipher, cipher);
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Tzndx::SetIndexRunSize(64);
    ASSERT_TRUE(Tzndx::MakeIndex({Info("NAME", "NAME")}, ""));
    Dbf4::CloseDatabases();
    // The oracle reads the plain table.
    Write(rows);
    EXPECT_EQ(WalksDiffer(mdx, table, {{"NAME", "NAME"}}), "");
}

TEST_F(IndexBuild, AddIndexTagRefusedWhileAnotherProgramHasTheTable)
{
    Write(RandomRows(50));
    Open();
    ASSERT_TRUE(Tzndx::MakeIndex({Info("CODE", "CODE")}, ""));
    FileModel::TFile other;
    ASSERT_EQ(other.Open(table, FileModel::fmReadShared), 0);
    EXPECT_FALSE(Tzndx::AddIndexTag(Info("NAME", "NAME")));
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecReopenExclusive);
    (void)other.Close();
    // The table is still open and shared, and the index as it was.
    EXPECT_EQ(Dbf4::RecCount(), 50);
    EXPECT_FALSE(Dbf4::SelectedArea()->Exclusive);
    EXPECT_EQ(TagCount(MdxImage(mdx).header), 1);
    ASSERT_TRUE(Tzndx::AddIndexTag(Info("NAME", "NAME")));
    EXPECT_EQ(WalksDiffer(mdx, table, {{"CODE", "CODE"}, {"NAME", "NAME"}}), "");
}

// The table is cut short under the open table (by another program): the build meets the end
// of the file early.  (A table that is short already when it is opened is read with the whole
// records it holds.)
TEST_F(IndexBuild, ATableShorterThanItsHeaderSaysFailsTheBuildCleanly)
{
    DbfFixtures::TableDef def;
    def.Fields = BuildFields();
    def.Records = RandomRows(10);
    std::vector<uint8_t> bytes = DbfFixtures::Build(def);
    DbfFixtures::WriteFile(table, bytes);
    Open(" EXCLUSIVE");
    ASSERT_EQ(Dbf4::RecCount(), 10);
    // Records 8 to 10 and the end mark cut.
    std::filesystem::resize_file(table, bytes.size() - 1 - 3 * DbfFixtures::RecordLength(def));
    Dbf4::Go(2);
    EXPECT_FALSE(Tzndx::MakeIndex({Info("CODE", "CODE")}, ""));
    EXPECT_EQ(Tzcommon::DBFError, Tzdbflow::ErrUnexpectedEof);
    EXPECT_NE(Tzcommon::ErrorMessage.find("reef.dbf [MakeIndex]"), std::string::npos) << Tzcommon::ErrorMessage;
    EXPECT_EQ(TagCount(MdxImage(mdx).header), 0);
    EXPECT_EQ(Dbf4::RecNo(), 2);
}

}  // namespace

}  // namespace IndexBuildTestSource
