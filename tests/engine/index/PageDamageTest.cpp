// Index pages whose own bytes look sound but are not: a page of zeros (what a disk, a copy tool
// or a file system most often leaves) and a well-formed page of another place written over one
// (an old copy).  Each is refused with error 222 naming the file and the page on every road that
// reads it (a search, a walk either way, a key change), planted before the open and behind the
// open table alike; a writer leaves the page as it found it; and the refusal ends once the page
// is mended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PageDamageTestSource {

namespace {

using namespace Mdxformat;
using WorkAreaFixture::Pad;

constexpr int Rows = 300;
constexpr std::size_t LongKey = 100;  // nine keys a page: three levels at this many rows

std::string IdOf(int i)
{
    char id[16];
    std::snprintf(id, sizeof id, "K%05d", i);
    return id;
}
std::string LongOf(int i) { return Pad("L" + IdOf(i), LongKey); }

// SEQ N 6 0 (the record's number), ID C 8, LONG C 100.
std::string Row(int seq, const std::string& id, const std::string& longKey)
{
    return " " + Pad(std::to_string(seq), 6, true) + Pad(id, 8) + Pad(longKey, LongKey);
}

// The page at block of the index file at path, read and written without the engine.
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

enum class Road { Open, Find, WalkForward, WalkBackward, Append };
const char* NameOf(Road r)
{
    switch (r) {
    case Road::Open: return "open";
    case Road::Find: return "find";
    case Road::WalkForward: return "walk forward";
    case Road::WalkBackward: return "walk backward";
    case Road::Append: return "append";
    }
    return "";
}

class PageDamage : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = dir / "reef.dbf";
        mdx = dir / "reef.mdx";
        DbfFixtures::TableDef def;
        def.Fields = {{"SEQ", 'N', 6}, {"ID", 'C', 8}, {"LONG", 'C', LongKey}};
        DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
        IndexFixtures::WriteMdx(mdx, "reef",
                                {{"ID", "ID", "", 'C', 8}, {"LONG", "LONG", "", 'C', static_cast<uint16_t>(LongKey)}});
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        for (int i = 1; i <= Rows; ++i) {
            IndexFixtures::AppendStored(Row(i, IdOf(i), LongOf(i)));
            ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        }
        Reopen();
    }
    // The index opened anew: every page in the file, nothing of the last open remembered.
    bool Reopen()
    {
        Tzcommon::DBFError = 0;
        return Tzndx::SetIndexTo("");
    }
    Page ReadPage(uint32_t block) { return ReadPageOf(mdx, block); }
    void WritePage(uint32_t block, const Page& p) { WritePageOf(mdx, block, p); }
    // The leaf of the tag that holds key, found through the engine.
    uint32_t LeafOf(const char* tag, const std::string& key)
    {
        EXPECT_TRUE(Tzndx::SetOrderToTag(tag));
        Tzndx::Find(key);
        EXPECT_TRUE(Tzndx::Found) << key;
        return Tzndx::SlotTag(1)->CurrentPageBlock;
    }
    // The pages of a tag by level, from the root, each level left to right (read without the
    // engine).
    std::vector<std::vector<uint32_t>> Levels(const char* tag)
    {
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
    // Runs road on the active tag, for key where one is sought; the records met on a walk.
    int Take(Road road, const std::string& key, int record)
    {
        Tzcommon::DBFError = 0;
        Tzndx::Found = false;
        int met = 0;
        switch (road) {
        case Road::Open: break;
        case Road::Find: Tzndx::Find(key); break;
        case Road::WalkForward:
            for (Dbf4::GoTop(); Tzcommon::DBFError == 0 && !Dbf4::dEOF() && met <= Rows; Dbf4::Skip(1))
                ++met;
            break;
        case Road::WalkBackward:
            for (Dbf4::GoBottom(); Tzcommon::DBFError == 0 && !Dbf4::dBOF() && met <= Rows; Dbf4::Skip(-1))
                ++met;
            break;
        case Road::Append: IndexFixtures::AppendStored(Row(record, key, LongOf(record))); break;
        }
        return met;
    }
    // Whether the page at block in the file is all zeros, once what the open kept back is written.
    bool ZeroedInFile(uint32_t block)
    {
        Tzndx::WriteBackPages(Dbf4::CurrentArea());
        return ReadPage(block) == Page{};
    }
    // The road refused the damaged page with 222, naming the file and the page, and served
    // nothing of it.
    void ExpectRefused(Road road, int met, uint32_t block)
    {
        EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find("reef.mdx"), std::string::npos) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find("page " + std::to_string(block) + ":"), std::string::npos)
            << Tzcommon::ErrorMessage;
        if (road == Road::Find) {
            EXPECT_FALSE(Tzndx::Found);
        } else if (road == Road::Open) {
        } else if (road == Road::Append) {
            EXPECT_EQ(Dbf4::RecCount(), Rows) << "the record goes back with its keys";
        } else {
            EXPECT_LT(met, Rows) << "a walk over the damage";
        }
    }
    std::string table, mdx;
};

// A page of zeros reads as an empty leaf.  Below the root it is damage wherever it stands (keys
// leave a page only with the page), and an empty root is damage for a tag that must hold a key
// of every record.
TEST_F(PageDamage, AZeroedPageIsRefusedOnEveryRoadAtRestAndBehindTheOpenTable)
{
    enum class Where { Root, Middle, Rightmost };
    struct Place {
        const char* name;
        Where where;
        int record;        // the record of a key the page holds
        bool refusesOpen;  // planted at rest, the open meets it
    };
    const Place places[] = {
        {"the root", Where::Root, 150, true},
        {"a leaf in the middle", Where::Middle, 150, false},
        // It holds the table's last record, which the open seeks.
        {"the rightmost leaf", Where::Rightmost, Rows, true},
    };
    for (const Place& place : places) {
        for (bool atRest : {true, false}) {
            for (Road road : {Road::Find, Road::WalkForward, Road::WalkBackward, Road::Append}) {
                SCOPED_TRACE(std::string(place.name) + (atRest ? ", at rest, " : ", behind the open table, ") +
                             NameOf(road));
                // Where the page lies now: a refused write leaves the index to be built anew.
                ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
                const std::vector<std::vector<uint32_t>> levels = Levels("ID");
                ASSERT_EQ(levels.size(), 2u) << "a root above its leaves";
                const uint32_t block = place.where == Where::Root     ? levels[0][0]
                                       : place.where == Where::Middle ? LeafOf("ID", IdOf(place.record))
                                                                      : levels[1].back();
                const Page sound = ReadPage(block);
                if (atRest) {
                    WritePage(block, Page{});
                    if (place.refusesOpen) {
                        EXPECT_FALSE(Reopen());
                        ExpectRefused(Road::Open, 0, block);
                        EXPECT_NE(Tzcommon::ErrorMessage.find("no keys"), std::string::npos) << Tzcommon::ErrorMessage;
                        WritePage(block, sound);
                        break;
                    }
                    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
                } else {
                    // Read and checked first, so that only a check of the page read again sees it.
                    Take(Road::Find, IdOf(place.record), 0);
                    ASSERT_TRUE(Tzndx::Found);
                    WritePage(block, Page{});
                }
                // The appended key lands on the page: above the key before the one it holds.
                const std::string key = road == Road::Append ? IdOf(place.record - 1) + "A" : IdOf(place.record);
                const int met = Take(road, key, Rows + 1);
                ExpectRefused(road, met, block);
                EXPECT_TRUE(ZeroedInFile(block)) << "nothing written into the damaged page";
                WritePage(block, sound);
            }
        }
    }
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// A well-formed page of another place in the tag, written over a page (an old copy written
// back): its keys lie outside those the pages above lead to, through the page above (a leaf of
// the same parent) or only through the root (the first leaf of the root's second subtree taking
// the last leaf of its first).
TEST_F(PageDamage, AnOldCopyOfAPageIsRefusedOnEveryRoad)
{
    auto childrenOf = [&](uint32_t block, uint16_t entryLength) {
        const Page p = ReadPage(block);
        const int count = Get16(p.data() + Node::Count);
        std::vector<uint32_t> out;
        for (int i = 0; i <= count; ++i)
            out.push_back(Get32(p.data() + Node::Entries + std::size_t(i) * entryLength));
        return out;
    };
    auto firstKeyOf = [&](uint32_t leaf, std::size_t length) {
        const Page p = ReadPage(leaf);
        return Tzcommon::Trim(
            std::string(reinterpret_cast<const char*>(p.data() + Node::Entries + Tzndx::KeyOffset), length));
    };
    struct Planting {
        uint32_t damaged;  // the page written over
        uint32_t copyOf;   // the page whose bytes it takes
    };
    struct Case {
        const char* name;
        const char* tag;
        std::function<Planting()> plant;  // where, in the index as it lies now
    };
    const Case cases[] = {
        {"a leaf takes its left neighbour's keys", "ID",
         [&] {
             const auto leaves = Levels("ID").back();
             return Planting{leaves[2], leaves[1]};
         }},
        {"a leaf takes its right neighbour's keys", "ID",
         [&] {
             const auto leaves = Levels("ID").back();
             return Planting{leaves[1], leaves[2]};
         }},
        // Only the root says that the second subtree's keys lie above the first's.
        {"the first leaf of a subtree takes the last of the one before", "LONG",
         [&] {
             const auto levels = Levels("LONG");
             EXPECT_EQ(levels.size(), 3u) << "a root, interior pages and leaves";
             const uint16_t entry = EntryLength(LongKey);
             return Planting{childrenOf(levels[1][1], entry).front(), childrenOf(levels[1][0], entry).back()};
         }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
        const Planting at = c.plant();
        const Page sound = ReadPage(at.damaged);
        const bool longTag = std::string(c.tag) == "LONG";
        const std::string sought = firstKeyOf(at.damaged, longTag ? LongKey : 8);
        // Appended last: a refused write has the next open build the index anew.
        for (Road road : {Road::Find, Road::WalkForward, Road::WalkBackward, Road::Append}) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(road));
            ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
            ASSERT_TRUE(Tzndx::SetOrderToTag(c.tag)) << Tzcommon::ErrorMessage;
            WritePage(at.damaged, ReadPage(at.copyOf));
            int met = 0;
            if (road == Road::Append) {
                // A key just above the first the page held: it lands on the page.
                Tzcommon::DBFError = 0;
                const std::string key = longTag ? IdOf(Rows + 1) : sought + "A";
                const std::string longKey = longTag ? sought + "A" : LongOf(Rows + 1);
                IndexFixtures::AppendStored(Row(Rows + 1, key, longKey));
            } else {
                met = Take(road, sought, 0);
            }
            ExpectRefused(road, met, at.damaged);
            WritePage(at.damaged, sound);
        }
    }
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// Pages are appended past the index header's count of blocks in use, so a count kept back (an
// old copy of the header written back) lets the next page another program appends land on a
// live one.  A page reached at or past the count is damage, at the open and in a whole check,
// at rest and behind an open program; a page just below it is sound.  A writer that had the
// index open appends past every page and writes the count back as far as it reaches.
TEST_F(PageDamage, APageAtOrPastTheHeadersBlockCountIsRefused)
{
    auto count = [&] {
        const Page p = ReadPage(0);  // the header area's first half is enough
        return Get32(p.data() + Header::LastBlock);
    };
    auto keepBack = [&](uint32_t blocks) {
        Page p = ReadPage(0);
        Put32(p.data() + Header::LastBlock, blocks);
        WritePage(0, p);
    };
    uint32_t highest = 0;
    for (const char* tag : {"ID", "LONG"})
        for (const auto& level : Levels(tag))
            for (uint32_t b : level)
                highest = std::max(highest, b);
    const uint32_t sound = count();
    ASSERT_GT(sound, highest) << "the count covers every page";
    const std::string past = "page " + std::to_string(highest) + " at or past the " + std::to_string(highest) +
                             " blocks the index header counts";
    struct Case {
        const char* name;
        uint32_t blocks;
        bool refused;
        bool refusesOpen;  // every root lies past the count
        bool pageAfter;    // another program's page appended at the file's end
    };
    const Case cases[] = {
        {"the highest page's last block just below the count", highest + BlocksPerPage, false, false, true},
        // Its first block inside, its second at the count, where another program appended its
        // page; an earlier version's count after the file's last page is sound.
        {"the highest page straddling the count", highest + 1, true, false, true},
        {"the highest page straddling the count at the file's end", highest + 1, false, false, false},
        {"the count at the highest page", highest, true, false, false},
        {"the count at the first page", FirstPageBlock, true, true, false},
    };
    const auto fileSize = std::filesystem::file_size(mdx);
    ASSERT_EQ(fileSize / BlockSize, highest + BlocksPerPage) << "the highest page ends the file";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At rest: the open or a whole check of the tags meets it.
        keepBack(c.blocks);
        if (c.pageAfter)
            WritePage(static_cast<uint32_t>(fileSize / BlockSize), Page{});
        const bool opened = Reopen();
        const std::string found = opened ? Tzndx::CheckIndex() : Tzcommon::ErrorMessage;
        EXPECT_EQ(!opened || !found.empty(), c.refused) << found;
        if (c.refusesOpen) {
            EXPECT_FALSE(opened) << "the open served a root past the count";
        }
        if (c.refused) {
            EXPECT_NE(found.find("blocks the index header counts"), std::string::npos) << found;
            if (c.blocks == highest || c.blocks == highest + 1) {
                EXPECT_NE(found.find("page " + std::to_string(highest) + " at or past the " + std::to_string(c.blocks) +
                                     " blocks the index header counts"),
                          std::string::npos)
                    << found;
            }
            if (!opened) {
                EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex);
            }
        }
        keepBack(sound);
        std::filesystem::resize_file(mdx, fileSize);
    }
    // dbftool's check, the table closed.
    Dbf4::CloseDatabases();
    keepBack(highest);
    const auto tool = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
    EXPECT_NE(tool.Status, 0) << tool.Output;
    EXPECT_NE(tool.Output.find(past), std::string::npos) << tool.Output;
    keepBack(sound);
    ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
    // Behind this program: a check sees it, and this program's next pages go past every page,
    // the count with them.
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    keepBack(highest);
    EXPECT_NE(Tzndx::CheckIndex().find(past), std::string::npos);
    const int64_t pages = std::filesystem::file_size(mdx) / BlockSize;
    for (int i = 1; i <= 20; ++i) {
        Take(Road::Append, IdOf(Rows + i), Rows + i);
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    }
    Tzndx::WriteBackPages(Dbf4::CurrentArea());
    EXPECT_GT(std::filesystem::file_size(mdx) / BlockSize, pages) << "the appends added no page";
    EXPECT_GE(count(), std::filesystem::file_size(mdx) / BlockSize - BlocksPerPage);
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Tzndx::CheckIndex(), "");
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// The damage met in a tag holds while the page stays damaged, and ends once the page, read
// again, is sound: a search and a key change then work on the tag without a new open.
TEST_F(PageDamage, DamageMendedWhileTheTableIsOpenIsForgotten)
{
    const uint32_t leaf = LeafOf("ID", IdOf(150));
    const Page sound = ReadPage(leaf);
    WritePage(leaf, Page{});
    // Standing the tag on a record whose key the page held meets the damage, not a missing key.
    Tzcommon::DBFError = 0;
    Dbf4::Go(150);
    ExpectRefused(Road::Open, 0, leaf);
    for (int again = 0; again < 2; ++again) {
        Take(Road::Find, IdOf(150), 0);
        ExpectRefused(Road::Find, 0, leaf);
    }
    WritePage(leaf, sound);
    Take(Road::Find, IdOf(150), 0);
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 150);
    Take(Road::Append, IdOf(150) + "A", Rows + 1);
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Dbf4::RecCount(), Rows + 1);
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// The pages held in memory (those checked and those kept back) never outgrow the page budget
// however many pages a walk and a run of appends read and rewrite, and a page whose check was
// dropped is checked again when read: damaged on the disk meanwhile, it is refused.
TEST_F(PageDamage, PagesHeldStayWithinTheBudgetAndADroppedPageIsCheckedAgain)
{
    constexpr std::size_t Budget = 8;  // the LONG tag alone has some forty pages
    const std::size_t before = Tzndx::SetPageBudget(Budget);
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    Tzndx::ResetPagesHeldPeak();
    const uint32_t leaf = LeafOf("LONG", LongOf(150));
    EXPECT_GT(Tzndx::PagesHeld().Checked, 0u) << "the pages of the search were noted";
    auto held = [] {
        const Tzndx::TPagesHeld h = Tzndx::PagesHeld();
        return h.Checked + h.Kept;
    };
    // Every page of the tag, one after another.
    int met = 0;
    for (Dbf4::GoTop(); Tzcommon::DBFError == 0 && !Dbf4::dEOF(); Dbf4::Skip(1)) {
        ++met;
        ASSERT_LE(held(), Budget) << "record " << met;
    }
    EXPECT_EQ(met, Rows) << Tzcommon::ErrorMessage;
    // Appends rewrite pages of both tags, kept back, beside the pages checked.
    for (int i = 1; i <= 60; ++i) {
        Take(Road::Append, IdOf(i * 5) + "A", Rows + i);
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        ASSERT_LE(held(), Budget) << "append " << i;
    }
    const Tzndx::TPagesHeld after = Tzndx::PagesHeld();
    EXPECT_LE(after.Peak, Budget) << "the most pages held at once, also inside a read or a key change";
    EXPECT_GT(after.Dropped, 2 * Budget) << "checked pages went to make room";
    EXPECT_GT(after.Kept, 0u) << "pages kept back shared the budget";
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
    // The leaf found first went long ago; zeroed behind the open table, it is met again.
    ASSERT_TRUE(Tzndx::WriteBackPages(Dbf4::CurrentArea()));
    const Page sound = ReadPage(leaf);
    WritePage(leaf, Page{});
    ASSERT_TRUE(Tzndx::SetOrderToTag("LONG"));
    Take(Road::Find, LongOf(150), 0);
    ExpectRefused(Road::Find, 0, leaf);
    WritePage(leaf, sound);
    Tzndx::SetPageBudget(before);
}

// A leaf that a key change reads is checked whole but not held as checked: the change rewrites
// it at once, so a copy as read would only take the budget's room from the pages above it.  The
// pages above are held, and a leaf damaged behind the open table is still refused.
TEST_F(PageDamage, AKeyChangeHoldsThePagesAboveItsLeafAsCheckedButNotTheLeaf)
{
    ASSERT_TRUE(Reopen()) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetOrderToTag(""));  // natural order: no search after a change
    const std::size_t before = Tzndx::PagesHeld().Checked;
    constexpr int Appends = 60;
    for (int i = 1; i <= Appends; ++i) {
        // Keys spread over the leaves of both tags: LONG has some seventy, under about twenty
        // pages above them.
        const std::string id = IdOf(i * 5) + "A";
        IndexFixtures::AppendStored(Row(Rows + i, id, Pad("L" + id, LongKey)));
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    }
    const std::size_t noted = Tzndx::PagesHeld().Checked - before;
    ASSERT_TRUE(Tzndx::WriteBackPages(Dbf4::CurrentArea()));
    std::size_t inner = 0, leaves = 0;
    for (const char* tag : {"ID", "LONG"}) {
        const auto levels = Levels(tag);
        for (std::size_t l = 0; l + 1 < levels.size(); ++l)
            inner += levels[l].size();
        leaves += levels.back().size();
    }
    ASSERT_GT(leaves, inner);
    EXPECT_GT(noted, 0u) << "the pages above the leaves were noted";
    EXPECT_LE(noted, inner) << "of " << leaves << " leaves";
    // The leaves are checked all the same: one zeroed behind the open table stops the next append
    // whose key falls on it (its first key again), and nothing is written into it.
    const uint32_t leaf = Levels("ID").back().at(1);
    const Page sound = ReadPage(leaf);
    const std::string key(reinterpret_cast<const char*>(sound.data() + Node::Entries + Tzndx::KeyOffset), 8);
    ASSERT_TRUE(Tzndx::SetOrderToTag(""));
    WritePage(leaf, Page{});
    const int32_t count = Dbf4::RecCount();
    Take(Road::Append, key, count + 1);
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex) << Tzcommon::ErrorMessage;
    EXPECT_NE(Tzcommon::ErrorMessage.find("page " + std::to_string(leaf) + ":"), std::string::npos)
        << Tzcommon::ErrorMessage;
    EXPECT_EQ(Dbf4::RecCount(), count) << "the record goes back with its keys";
    ASSERT_TRUE(Tzndx::WriteBackPages(Dbf4::CurrentArea()));
    EXPECT_EQ(ReadPage(leaf), Page{}) << "nothing written into the damaged page";
    WritePage(leaf, sound);
}

// A table shared with other programs (RunRecords' layout and tags), open here with its
// production index, the engine multi-user.
class SharedPageDamage : public WorkAreaFixture::Fixture {
protected:
    static constexpr int32_t kRecords = 300;  // leaves under a root in the NAME tag
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = dir / "run.dbf";
        mdx = dir / "run.mdx";
        Tzcommon::MultiUser = false;
        WorkAreaFixture::WriteTable(table, RunRecords::StoredUpTo(kRecords));
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::MakeIndex(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = true;
        ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetOrderToTag("NAME"));
    }
    void TearDown() override
    {
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }
    // Finds record r by its name; the error word after it.
    uint16_t FindRecord(int32_t r)
    {
        Tzcommon::DBFError = 0;
        Tzndx::Found = false;
        Tzndx::Find(WorkAreaFixture::Pad(RunRecords::Name(r), 10));
        return Tzcommon::DBFError;
    }
    std::string table, mdx;
};

// A tag refused for a damaged page is served again once another program's change moves the
// change counter, though the page it met stays damaged: here a repair put the page's keys on a
// new page and its parent's entry on that, leaving the zeroed page behind as dead space, and
// another program's append moved the counter.  Until then the tag stays refused.
TEST_F(SharedPageDamage, DamageIsForgottenOnceAnotherProgramsChangeMovesTheCounter)
{
    constexpr int32_t r = 150;
    ASSERT_EQ(FindRecord(r), 0) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::Found);
    const Tzndx::AnchorNode& t = *Tzndx::SlotTag(1);
    const uint32_t leaf = t.CurrentPageBlock, root = t.RootBlock();
    Page parent = ReadPageOf(mdx, root);
    const int count = Get16(parent.data() + Node::Count);
    int entry = -1;
    for (int i = 0; i <= count; ++i)
        if (Get32(parent.data() + Node::Entries + std::size_t(i) * t.EntryLength()) == leaf)
            entry = i;
    ASSERT_GE(entry, 0) << "the leaf lies right under the root";
    const Page sound = ReadPageOf(mdx, leaf);
    WritePageOf(mdx, leaf, Page{});
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(FindRecord(r), Tzndx::ecBadIndex) << Tzcommon::ErrorMessage;
        EXPECT_FALSE(Tzndx::Found);
        EXPECT_NE(Tzcommon::ErrorMessage.find("page " + std::to_string(leaf) + ":"), std::string::npos)
            << Tzcommon::ErrorMessage;
    }
    // The repair, as a program that appends a page would make it: the page past the file's end,
    // the count of blocks over it, the parent's entry on it.
    const auto moved = static_cast<uint32_t>((std::filesystem::file_size(mdx) + BlockSize - 1) / BlockSize);
    WritePageOf(mdx, moved, sound);
    Page header = ReadPageOf(mdx, 0);
    Put32(header.data() + Header::LastBlock, moved + 1);
    WritePageOf(mdx, 0, header);
    Put32(parent.data() + Node::Entries + std::size_t(entry) * t.EntryLength(), moved);
    WritePageOf(mdx, root, parent);
    EXPECT_EQ(FindRecord(r), Tzndx::ecBadIndex) << "served before another program's change said so";
    const std::string sharer = TestPaths::BinaryDir().string() + "/tests/run_sharer";
    const auto other = EngineTest::RunCommand(sharer + " " + EngineTest::Quote(table) + " --append 1");
    ASSERT_EQ(other.Status, 0) << other.Output;
    for (int32_t k : {r, int32_t{1}, kRecords, kRecords + 1}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(FindRecord(k), 0) << Tzcommon::ErrorMessage;
        EXPECT_TRUE(Tzndx::Found);
        EXPECT_EQ(Dbf4::RecNo(), k);
    }
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// A write section that fails on a damaged page leaves the failed section's mark in the
// semaphore file, and the programs that meet it are told that a write failed, not that a
// program ended inside its write; the damage itself stays refused.
TEST_F(SharedPageDamage, AWriteSectionThatFailsOnADamagedPageSaysSo)
{
    constexpr int32_t r = 150;
    ASSERT_EQ(FindRecord(r), 0) << Tzcommon::ErrorMessage;
    const uint32_t leaf = Tzndx::SlotTag(1)->CurrentPageBlock;
    WritePageOf(mdx, leaf, Page{});
    ASSERT_TRUE(Dbf4::ALock()) << Tzcommon::ErrorMessage;
    Tzcommon::DBFError = 0;
    IndexFixtures::AppendStored(RunRecords::Stored(r));  // its key lands on the damaged leaf
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex) << Tzcommon::ErrorMessage;
    const std::string semaphore = Tzndx::SemaphoreFilename();
    const auto bytes = DbfFixtures::ReadFile(semaphore);
    ASSERT_GT(bytes.size(), std::size_t(Tzndx::SemaphoreMarkOffset));
    EXPECT_EQ(bytes[Tzndx::SemaphoreMarkOffset], Tzndx::SemaphoreMarkFailed);
    const std::string reason = Tzndx::SemaphoreMarkReason(semaphore);
    EXPECT_NE(reason.find("write to this index failed"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("ended inside"), std::string::npos) << reason;
}

}  // namespace

}  // namespace PageDamageTestSource
