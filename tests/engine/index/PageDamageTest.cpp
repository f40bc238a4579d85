// Index pages whose own bytes look sound but are not: a page of zeros (what a disk, a copy tool
// or a file system most often leaves) and a well-formed page of another place written over one
// (an old copy).  Each is refused with error 222 naming the file and the page on every road that
// reads it (a search, a walk either way, a key change), planted before the open and behind the
// open table alike; a writer leaves the page as it found it; and the refusal ends once the page
// is mended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/IndexFixtures.h"
#include "tests/engine/WorkAreaFixture.h"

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
    Page ReadPage(uint32_t block)
    {
        Page p{};
        const int fd = ::open(mdx.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, p.data(), PageSize, off_t{block} * BlockSize), ssize_t{PageSize});
        ::close(fd);
        return p;
    }
    void WritePage(uint32_t block, const Page& p)
    {
        const int fd = ::open(mdx.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, p.data(), PageSize, off_t{block} * BlockSize), ssize_t{PageSize});
        ::close(fd);
    }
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
        {"the rightmost leaf", Where::Rightmost, Rows, false},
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

}  // namespace
