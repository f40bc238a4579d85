// The bytes of an index file: header, tag table with its name tree, tag header page, room
// rules, and the stored form of expression texts, checked against the offsets of the format
// and against an independent reader (libdbd-xbase-perl's index_dump).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzparser.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MdxFormatTestSource {

namespace {

using namespace Mdxformat;

TEST(MdxLayout, HeaderFieldsStandAtTheirOffsets)
{
    HeaderArea a;
    a.fill(0xEE);
    InitHeader(a, "/data/reef/SIGHTINGS.DBF", 2010, 7, 31);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[1], 110);
    EXPECT_EQ(a[2], 7);
    EXPECT_EQ(a[3], 31);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&a[4])), "SIGHTINGS");
    EXPECT_EQ(Get16(&a[20]), 2);
    EXPECT_EQ(Get16(&a[22]), 1024);
    EXPECT_EQ(a[24], 1);
    EXPECT_EQ(a[25], 0x30);
    EXPECT_EQ(Get16(&a[26]), 32);
    EXPECT_EQ(a[28], 0);
    EXPECT_EQ(a[44], 110);
    EXPECT_EQ(a[45], 7);
    EXPECT_EQ(a[46], 31);
    for (std::size_t i = 47; i < HeaderAreaSize; ++i)
        ASSERT_EQ(a[i], 0) << i;
}

TEST(MdxLayout, LongDataNameKeepsSixteenCharactersWithoutTerminator)
{
    HeaderArea a{};
    InitHeader(a, "ABCDEFGHIJKLMNOPQRST.DBF", 2026, 1, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&a[4]), 16), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(a[20], 2);  // the next field follows at once
}

TEST(MdxLayout, EntryLengthAndCapacity)
{
    struct Case { uint16_t key, entry, perPage; };
    for (Case c : {Case{6, 12, 84}, Case{12, 16, 63}, Case{8, 12, 84}, Case{100, 104, 9}, Case{1, 8, 126}}) {
        EXPECT_EQ(EntryLength(c.key), c.entry) << c.key;
        EXPECT_EQ(KeysPerPage(c.entry), c.perPage) << c.key;
    }
    EXPECT_TRUE(PageHasRoom(83, 84, 12));
    EXPECT_FALSE(PageHasRoom(84, 84, 12));
    EXPECT_FALSE(PageHasRoom(9, 9, 104));
}

TEST(MdxLayout, TagTableTreeAndRemovalByExactName)
{
    HeaderArea a{};
    InitHeader(a, "T", 2026, 1, 1);
    ASSERT_TRUE(AddTagEntry(a, "name", 6, 'C'));
    ASSERT_TRUE(AddTagEntry(a, "ID", 8, 'C'));
    ASSERT_TRUE(AddTagEntry(a, "IDX", 10, 'N'));
    ASSERT_TRUE(AddTagEntry(a, "ZONE", 12, 'D'));
    EXPECT_EQ(TagCount(a), 4);
    const uint8_t* e1 = TagEntryAt(a, 1);
    EXPECT_EQ(Get32(e1), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e1 + 4)), "NAME");
    EXPECT_EQ(e1[19], 2);
    EXPECT_EQ(e1[20], 'C');
    // Tree: NAME root; ID left of it, IDX right of ID, ZONE right of NAME.
    EXPECT_EQ(TagEntryAt(a, 0)[17], 1);
    EXPECT_EQ(e1[16], 2);
    EXPECT_EQ(e1[17], 4);
    EXPECT_EQ(TagEntryAt(a, 2)[17], 3);
    EXPECT_EQ(TagEntryAt(a, 3)[18], 2);
    EXPECT_EQ(TagEntryAt(a, 4)[18], 1);

    // Removing ID (entry 2) leaves IDX and moves the last tag into entry 2.
    ASSERT_TRUE(RemoveTagEntry(a, "id"));
    EXPECT_EQ(TagCount(a), 3);
    EXPECT_EQ(TagName(a, 2), "ZONE");
    EXPECT_EQ(TagName(a, 3), "IDX");
    EXPECT_EQ(FindTag(a, "IDX"), 3);
    EXPECT_EQ(FindTag(a, "ID"), 0);
    EXPECT_FALSE(RemoveTagEntry(a, "ID"));
    // Adding an existing name replaces it rather than doubling it.
    ASSERT_TRUE(AddTagEntry(a, "ZONE", 20, 'C'));
    EXPECT_EQ(TagCount(a), 3);
    EXPECT_EQ(TagHeaderBlock(a, 3), 20u);
}

TEST(MdxLayout, TagHeaderFieldsStandAtTheirOffsets)
{
    TagHeaderFields f;
    f.RootBlock = 4;
    f.KeyType = 'D';
    f.KeyLength = 8;
    f.Descending = true;
    f.Unique = true;
    f.KeyExpr = "DAY";
    f.ForExpr = ".NOT. DELETED()";
    Page p = MakeTagHeader(f);
    EXPECT_EQ(Get32(&p[0]), 4u);
    EXPECT_EQ(p[8], 0x10 | 0x08 | 0x40);
    EXPECT_EQ(p[9], 'D');
    EXPECT_EQ(Get16(&p[12]), 8);
    EXPECT_EQ(Get16(&p[14]), 84);
    EXPECT_EQ(Get16(&p[16]), 1);
    EXPECT_EQ(Get16(&p[18]), 12);
    EXPECT_EQ(p[23], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&p[24])), "DAY");
    EXPECT_EQ(p[245], 1);
    EXPECT_EQ(p[246], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&p[762])), ".NOT. DELETED()");
    for (std::size_t i = 983; i < PageSize; ++i)
        ASSERT_EQ(p[i], 0);
    TagHeaderFields back = ReadTagHeader(p.data());
    EXPECT_EQ(back.KeyExpr, "DAY");
    EXPECT_EQ(back.ForExpr, ".NOT. DELETED()");
    EXPECT_TRUE(back.Descending);
    EXPECT_TRUE(back.Unique);
}

TEST(MdxLayout, NormalisedTextsKeepWordsApartAndLiteralsAsTheyStand)
{
    struct Case { const char* in; const char* out; };
    for (Case c : {Case{".not. deleted()", ".NOT. DELETED()"},
                   Case{"  total  >\t0 .and.   juv ", "TOTAL > 0 .AND. JUV"},
                   Case{"upper(name) = 'a  b' .or. name = \"x'y\"", "UPPER(NAME) = 'a  b' .OR. NAME = \"x'y\""},
                   Case{"'open", "'open"}}) {
        EXPECT_EQ(NormaliseExpression(c.in), c.out) << c.in;
    }
}

class MdxNormaliseCompile : public WorkAreaFixture::Fixture {};

TEST_F(MdxNormaliseCompile, NormalisedTextCompilesToTheSameCode)
{
    Table("fish.dbf");
    ASSERT_EQ(UseIn(1, dir / "fish.dbf"), 0);
    for (const char* text : {".not. deleted()", "qty > 0 .and. seen", "upper(name) + 'a  b'", "dtos(day)+str(qty,5)",
                             "price  *   2 > 3.5 .or. .not. seen"}) {
        auto* a = Tzparser::AssignExpr(text);
        ASSERT_NE(a, nullptr) << text;
        auto* b = Tzparser::AssignExpr(NormaliseExpression(text));
        ASSERT_NE(b, nullptr) << NormaliseExpression(text);
        EXPECT_EQ(Tzparser::DumpCode(a), Tzparser::DumpCode(b)) << text;
        Tzparser::DisposeExpr(a);
        Tzparser::DisposeExpr(b);
    }
}

// A file with one empty tag, as a build on an empty table writes it: the header area, an
// empty root page at block 4 and the tag header at block 6.
TEST(MdxLayout, FileWithOneEmptyTagIsReadByIndexDump)
{
    TestPaths::ScratchDir dir{"mdxlayout"};
    std::string path = dir / "REEF.MDX";
    FileModel::TFile f;
    ASSERT_EQ(f.Create(path), 0);
    HeaderArea a{};
    InitHeader(a, "REEF.DBF", 2026, 12, 12);
    ASSERT_EQ(f.BlockWrite(a.data(), HeaderAreaSize), 0);
    int io = 0;
    Page empty{};
    uint32_t root = AppendPage(f, empty, io);
    ASSERT_EQ(root, 4u);
    TagHeaderFields t;
    t.RootBlock = root;
    t.KeyType = 'C';
    t.KeyLength = 10;
    t.KeyExpr = "UPPER(NAME)";
    uint32_t hdr = AppendPage(f, MakeTagHeader(t), io);
    ASSERT_EQ(hdr, 6u);
    ASSERT_TRUE(AddTagEntry(a, "NAME", hdr, 'C'));
    Put32(&a[Header::LastBlock], hdr);
    ASSERT_EQ(f.Seek(0), 0);
    ASSERT_EQ(f.BlockWrite(a.data(), HeaderAreaSize), 0);
    int64_t size = 0;
    ASSERT_EQ(f.Size(size), 0);
    EXPECT_EQ(size, 4096);
    ASSERT_EQ(f.Close(), 0);

    std::string cmd = "index_dump '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("NAME"), std::string::npos) << out;

    cmd = "index_dump '" + path + "' NAME 2>&1";
    p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    out.clear();
    while (fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "") << "an empty tag lists no keys";
}

}  // namespace

}  // namespace MdxFormatTestSource
