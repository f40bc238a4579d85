// The check every page read from an index file passes: a key count the page can hold, leaf
// entries naming records of the table, child pages lying whole inside the file past its
// header area, keys in the tag's order, and a place on the way down that no loop and no
// impossible depth leads to.  Each limit is tried on both sides of its edge.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx_internal.h"
#include "engine/index/Tzndxlow.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PageCheckTestSource {

namespace {

using namespace Mdxformat;

constexpr uint16_t kEntry = 16;  // a 10-byte key
constexpr int64_t kFileSize = 64 * int64_t{BlockSize};  // whole pages start at blocks 4 to 62

Page MakePage(const std::vector<uint32_t>& numbers, bool leaf)
{
    Page p{};
    const auto count = static_cast<uint16_t>(leaf ? numbers.size() : numbers.size() - 1);
    Put16(p.data() + Node::Count, count);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        Put32(p.data() + Node::Entries + i * kEntry, numbers[i]);
    return p;
}

Tzndx::TPageLimits Limits(uint32_t maxRecNo, int64_t fileSize = kFileSize)
{
    Tzndx::TPageLimits l;
    l.EntryLength = kEntry;
    l.MaxKeys = 40;
    l.FileSize = fileSize;
    l.MaxRecNo = maxRecNo;
    return l;
}

TEST(PageCheck, LeafRecordNumbersLieFromOneToTheTablesCount)
{
    struct Case {
        std::vector<uint32_t> records;
        uint32_t maxRecNo;
        std::string fault;  // empty: sound
    };
    const Case cases[] = {
        {{1, 2, 3}, 3, ""},
        {{3, 1, 2}, 3, ""},
        {{1, 2, 4}, 3, "entry 2 holds record 4 (table has 3)"},
        {{0, 1, 2}, 3, "entry 0 holds record 0 (table has 3)"},
        {{2, 9, 0}, 3, "entry 1 holds record 9 (table has 3)"},
        {{1}, 0, "entry 0 holds record 1 (table has 0)"},
        {{0xFFFFFFFFu}, 0xFFFFFFFEu, "entry 0 holds record 4294967295 (table has 4294967294)"},
        {{0xFFFFFFFEu, 1}, 0xFFFFFFFEu, ""},
        {{}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.records));
        EXPECT_EQ(Tzndx::PageFault(MakePage(c.records, true).data(), Limits(c.maxRecNo)), c.fault);
    }
}

TEST(PageCheck, ChildPagesLieWholeInsideTheFilePastItsHeader)
{
    struct Case {
        std::vector<uint32_t> children;  // the last is the rightmost child
        int64_t fileSize;
        std::string fault;
    };
    const Case cases[] = {
        {{FirstPageBlock, 62}, kFileSize, ""},
        {{FirstPageBlock - 1, 6}, kFileSize, "entry 0 names page 3 outside the file"},
        {{6, 63}, kFileSize, "entry 1 names page 63 outside the file"},
        {{6, 62}, kFileSize - 1, "entry 1 names page 62 outside the file"},
        {{6, 8, 0xFFFFFFFFu}, kFileSize, "entry 2 names page 4294967295 outside the file"},
        {{FirstPageBlock, FirstPageBlock}, int64_t{FirstPageBlock} * BlockSize + PageSize, ""},
        {{FirstPageBlock, FirstPageBlock}, int64_t{FirstPageBlock} * BlockSize + PageSize - 1,
         "entry 0 names page 4 outside the file"},
        {{FirstPageBlock, 5}, 100, "entry 0 names page 4 outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.children) + " in " + std::to_string(c.fileSize) + " bytes");
        EXPECT_EQ(Tzndx::PageFault(MakePage(c.children, false).data(), Limits(100, c.fileSize)), c.fault);
    }
}

// Pages are appended past the header's count of blocks in use: a child at or past it would be
// written over by the next page appended.  A count of 0 was never kept and limits nothing.
TEST(PageCheck, ChildPagesLieBelowTheHeadersBlockCount)
{
    struct Case {
        std::vector<uint32_t> children;
        uint32_t blocksInUse;
        std::string fault;
    };
    const Case cases[] = {
        {{6, 40}, 42, ""},
        {{6, 40}, 0, ""},
        // Page 40's second block at the count, pages after it in the file: where another
        // program appends.  Only the file's last page may end one block past the count.
        {{6, 40}, 41, "entry 1 names page 40 at or past the 41 blocks the index header counts"},
        {{6, 62}, 63, ""},
        {{6, 40}, 40, "entry 1 names page 40 at or past the 40 blocks the index header counts"},
        {{40, 6}, 12, "entry 0 names page 40 at or past the 12 blocks the index header counts"},
        {{6, 63}, 100, "entry 1 names page 63 outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.children) + " below " + std::to_string(c.blocksInUse));
        Tzndx::TPageLimits l = Limits(100);
        l.BlocksInUse = c.blocksInUse;
        const std::string fault = Tzndx::PageFault(MakePage(c.children, false).data(), l);
        EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault);
        EXPECT_EQ(fault.empty(), c.fault.empty()) << fault;
    }
}

TEST(PageCheck, KeyCountsOutsideThePageAreRefusedFirst)
{
    for (const auto& [count, fault] : {std::pair<uint16_t, std::string>{40, ""}, {41, "41 keys, limit 40"},
                                       {0xFFFF, "-1 keys, limit 40"}}) {
        Page p{};
        Put16(p.data() + Node::Count, count);
        if (count <= 40)
            for (int i = 0; i < count; ++i)
                Put32(p.data() + Node::Entries + static_cast<std::size_t>(i) * kEntry, 1);
        EXPECT_EQ(Tzndx::PageFault(p.data(), Limits(1)), fault) << count;
    }
}

// A page of keys (10 bytes, blank-padded) with record numbers 1, 2, ... (a leaf) or child
// pages 6, 8, ... and the rightmost child 100 (an interior page).
Page KeyedPage(const std::vector<std::string>& keys, bool leaf)
{
    Page p{};
    Put16(p.data() + Node::Count, static_cast<uint16_t>(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        uint8_t* e = p.data() + Node::Entries + i * kEntry;
        Put32(e, leaf ? static_cast<uint32_t>(i + 1) : static_cast<uint32_t>(6 + 2 * i));
        std::string key = keys[i];
        key.resize(10, ' ');
        std::memcpy(e + Node::EntryNumber, key.data(), key.size());
    }
    if (!leaf)
        Put32(p.data() + Node::Entries + keys.size() * kEntry, 100);
    return p;
}

Tzndx::TPageLimits Ordered(Tzndx::TCompare compare)
{
    Tzndx::TPageLimits l = Limits(10, 128 * int64_t{BlockSize});
    l.Compare = compare;
    l.KeyLength = 10;
    return l;
}

int Backwards(const void* a, const void* b, uint16_t n) { return Tzndxlow::memCmp(b, a, n); }

TEST(PageCheck, KeysOfAPageStandInTheTagsOrder)
{
    struct Case {
        std::vector<std::string> keys;
        bool leaf;
        Tzndx::TCompare compare;
        std::string fault;
    };
    const Case cases[] = {
        {{"ANGEL", "BASS", "CHROMIS"}, true, Tzndxlow::memCmp, ""},
        {{"ANGEL", "ANGEL", "BASS"}, true, Tzndxlow::memCmp, ""},  // equal keys follow each other
        {{"ANGEL", "CHROMIS", "BASS"}, true, Tzndxlow::memCmp, "entry 2 sorts before entry 1"},
        {{"BASS", "ANGEL"}, true, Tzndxlow::memCmp, "entry 1 sorts before entry 0"},
        {{"BASS", "ANGEL"}, false, Tzndxlow::memCmp, "entry 1 sorts before entry 0"},  // separators
        {{"CHROMIS", "BASS", "ANGEL"}, true, Backwards, ""},                           // descending
        {{"ANGEL", "BASS"}, true, Backwards, "entry 1 sorts before entry 0"},
        {{"BASS", "ANGEL"}, true, nullptr, ""},  // no order given: not checked
        {{"\x80", "A"}, true, Tzndxlow::memCmp, "entry 1 sorts before entry 0"},  // bytes unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys) + (c.leaf ? " leaf" : " interior"));
        EXPECT_EQ(Tzndx::PageFault(KeyedPage(c.keys, c.leaf).data(), Ordered(c.compare)), c.fault);
    }
}

// A page reached again on the way down, or naming as a child itself or a page above it, leads
// round in a circle; a path longer than the file's pages allow is refused too.  PageReadFault
// checks both what the page holds and where it stands.
TEST(PageCheck, APageThatLeadsBackOnTheWayDownIsALoop)
{
    const Page interior = KeyedPage({"ANGEL", "BASS"}, false);  // children 6, 8 and 100
    const Page leaf = KeyedPage({"ANGEL", "BASS"}, true);
    struct Case {
        const char* name;
        const Page& page;
        uint32_t block;
        std::vector<uint32_t> above;
        std::string fault;
    };
    const Case cases[] = {
        {"a root", interior, 50, {}, ""},
        {"below two pages", interior, 50, {60, 70}, ""},
        {"a leaf below its parent", leaf, 6, {50}, ""},
        {"itself above", leaf, 6, {50, 6}, "reached again on the way down from the root (a loop)"},
        {"a child above", interior, 50, {100, 60}, "entry 2 leads back to page 100 on the way down (a loop)"},
        {"itself as a child", interior, 8, {60}, "entry 1 leads back to page 8 on the way down (a loop)"},
        {"a root naming itself", interior, 6, {}, "entry 0 leads back to page 6 on the way down (a loop)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tzndx::PageReadFault(c.page.data(), c.block, c.above, Ordered(Tzndxlow::memCmp)), c.fault);
    }
    // What the page holds is refused before where it stands.
    EXPECT_EQ(Tzndx::PageReadFault(KeyedPage({"BASS", "ANGEL"}, false).data(), 6, std::vector<uint32_t>{100},
                                   Ordered(Tzndxlow::memCmp)),
              "entry 1 sorts before entry 0");
}

TEST(PageCheck, NoPathIsDeeperThanTheFileCanHoldATree)
{
    // A tree of h levels made 2^h - 1 pages or more; one level more for a root left with one
    // child.  Blocks past the 2048-byte header area count.
    for (const auto& [blocks, height] : {std::pair<int64_t, int>{0, 1}, {1, 2}, {2, 3}, {3, 3}, {4, 4}, {7, 4},
                                         {8, 5}, {1023, 11}, {1024, 12}, {int64_t{1} << 40, 42}}) {
        const int64_t size = HeaderAreaSize + blocks * BlockSize;
        EXPECT_EQ(Tzndx::MaxTreeHeight(size), height) << blocks << " blocks";
        Tzndx::TPageLimits l = Ordered(Tzndxlow::memCmp);
        l.FileSize = size;
        const Page leaf = KeyedPage({"ANGEL"}, true);
        std::vector<uint32_t> above;
        for (int i = 1; i < height; ++i)
            above.push_back(static_cast<uint32_t>(1000 + i));
        EXPECT_EQ(Tzndx::PlaceFault(leaf.data(), 6, above, l), "") << blocks << " blocks";
        above.push_back(999);
        EXPECT_EQ(Tzndx::PlaceFault(leaf.data(), 6, above, l),
                  std::to_string(height + 1) + " pages deep on the way down from the root, deeper than a tree in a file of " +
                      std::to_string(size) + " bytes can be")
            << blocks << " blocks";
    }
}

// A page of zeros reads as an empty leaf.  Keys leave a page only with the page itself, so an
// empty leaf stands only at the root, and there only while the tag may hold no key.
TEST(PageCheck, AnEmptyPageStandsOnlyAtTheRootOfATagThatMayHoldNoKey)
{
    struct Case {
        const char* name;
        Page page;
        std::vector<uint32_t> above;
        bool keysRequired;
        std::string fault;  // the start of the fault; empty: sound
    };
    const Page zeros{};
    Page singleChild{};  // an interior page left with its rightmost child only
    Put32(singleChild.data() + Node::Entries, 20);
    const Case cases[] = {
        {"an empty root", zeros, {}, false, ""},
        {"an empty root where every record has a key", zeros, {}, true, "the tag's root holds no keys, while the table has 10 records"},
        {"an empty page below the root", zeros, {50}, false, "holds no keys below page 50"},
        {"an empty page two levels down", zeros, {50, 60}, true, "holds no keys below page 60"},
        {"a leaf of one key below the root", KeyedPage({"ANGEL"}, true), {50}, true, ""},
        {"an interior page of one child", singleChild, {50}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tzndx::TPageLimits l = Ordered(Tzndxlow::memCmp);
        l.KeysRequired = c.keysRequired;
        const std::string fault = Tzndx::PageReadFault(c.page.data(), 70, c.above, l);
        if (c.fault.empty())
            EXPECT_EQ(fault, "");
        else
            EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
    }
}

// The keys of a page lie between those the pages above lead to: from the key of the entry
// before its own (equal keys may run across pages) to its own entry's key; the edges take the
// bounds of the page above.
TEST(PageCheck, APagesKeysLieBetweenTheKeysThatLeadToIt)
{
    const Page parent = KeyedPage({"COD", "GROUPER"}, false);
    const Tzndx::TPageLimits l = Ordered(Tzndxlow::memCmp);
    auto key = [](const char* k) {
        static std::deque<std::string> kept;  // never moves what it holds
        std::string s = k;
        s.resize(10, ' ');
        kept.push_back(s);
        return reinterpret_cast<const uint8_t*>(kept.back().data());
    };
    auto text = [](const uint8_t* k) { return k ? std::string(reinterpret_cast<const char*>(k), 10) : std::string("-"); };
    const Tzndx::TKeyRange around{key("BASS"), key("SNAPPER")};
    struct RangeCase {
        int entry;
        std::string low, high;
    };
    for (const RangeCase& c : {RangeCase{0, "BASS      ", "COD       "}, RangeCase{1, "COD       ", "GROUPER   "},
                               RangeCase{2, "GROUPER   ", "SNAPPER   "}}) {
        SCOPED_TRACE(c.entry);
        const Tzndx::TKeyRange r = Tzndx::ChildRange(parent.data(), c.entry, around, kEntry);
        EXPECT_EQ(text(r.Low), c.low);
        EXPECT_EQ(text(r.High), c.high);
    }
    const Tzndx::TKeyRange edge = Tzndx::ChildRange(parent.data(), 0, {}, kEntry);
    EXPECT_EQ(edge.Low, nullptr) << "nothing below the first child of the leftmost pages";

    const Tzndx::TKeyRange between{key("COD"), key("GROUPER")};
    struct Case {
        std::vector<std::string> keys;
        Tzndx::TKeyRange range;
        std::string fault;
    };
    const Case cases[] = {
        {{"COD", "GROUPER"}, between, ""},
        {{"DAMSEL", "FLOUNDER"}, between, ""},
        {{"CHUB", "DAMSEL"}, between, "entry 0 sorts before the keys the pages above lead to"},
        {{"DAMSEL", "GRUNT"}, between, "entry 1 sorts after the keys the pages above lead to"},
        {{"ANGEL", "ZEBRA"}, {}, ""},
        {{"ANGEL"}, {nullptr, key("BASS")}, ""},
        {{"ZEBRA"}, {key("BASS"), nullptr}, ""},
        {{}, between, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.empty() ? std::string("no keys") : c.keys.front());
        const std::string fault = Tzndx::RangeFault(KeyedPage(c.keys, true).data(), c.range, l);
        if (c.fault.empty())
            EXPECT_EQ(fault, "");
        else
            EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
    }
}

}  // namespace

namespace {

// A page noted as checked passes again only while every byte, the path down to it and the
// tag's shape are the same and the file and the table are no smaller than when it was checked.
TEST(PageCheck, APageCountsAsCheckedOnlyWhileItIsTheSame)
{
    const Page leaf = KeyedPage({"ANGEL", "BASS"}, true);
    const Tzndx::TPageLimits checkedUnder = Ordered(Tzndxlow::memCmp);
    const std::vector<uint32_t> path{50, 60};
    auto changedByte = [&](std::size_t at) {
        Page p = leaf;
        p[at] ^= 1;
        return p;
    };
    auto with = [&](auto change) {
        Tzndx::TPageLimits l = checkedUnder;
        change(l);
        return l;
    };
    struct Case {
        const char* name;
        uint32_t block;
        Page page;
        std::vector<uint32_t> above;
        Tzndx::TPageLimits limits;
        bool passed;
    };
    const Case cases[] = {
        {"the same page", 6, leaf, path, checkedUnder, true},
        {"a larger file and table", 6, leaf, path,
         with([](Tzndx::TPageLimits& l) { l.FileSize += PageSize, l.MaxRecNo += 1; }), true},
        {"its key count changed", 6, changedByte(Node::Count), path, checkedUnder, false},
        {"a record number changed", 6, changedByte(Node::Entries), path, checkedUnder, false},
        {"a key changed", 6, changedByte(Node::Entries + Node::EntryNumber), path, checkedUnder, false},
        {"the slot after its last entry changed", 6, changedByte(Node::Entries + 2 * kEntry), path, checkedUnder,
         false},
        {"a byte past what the check reads changed", 6, changedByte(PageSize - 1), path, checkedUnder, true},
        {"another block", 8, leaf, path, checkedUnder, false},
        {"a block far on", 6 + 100000 * BlocksPerPage, leaf, path, checkedUnder, false},
        {"another path", 6, leaf, {50, 70}, checkedUnder, false},
        {"a shorter path", 6, leaf, {50}, checkedUnder, false},
        {"a smaller file", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.FileSize -= 1; }), false},
        {"a smaller table", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.MaxRecNo -= 1; }), false},
        {"a block count where none was kept", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.BlocksInUse = 90; }),
         false},
        {"another order", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.Compare = Backwards; }), false},
        {"other key lengths", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.KeyLength = 9; }), false},
        {"other entry lengths", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.EntryLength += 4; }), false},
        {"other keys per page", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.MaxKeys -= 1; }), false},
        {"a tag that now must hold keys", 6, leaf, path, with([](Tzndx::TPageLimits& l) { l.KeysRequired = true; }),
         false},
    };
    Tzndx::CheckedPages checked;
    EXPECT_FALSE(checked.Passed(6, leaf.data(), path, checkedUnder)) << "nothing noted yet";
    checked.Note(6, leaf.data(), path, checkedUnder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checked.Passed(c.block, c.page.data(), c.above, c.limits), c.passed);
    }
    // A page checked for its place alone (one kept back) passes only that check again; a page
    // that passed the whole check passes either.
    checked.Note(6, leaf.data(), path, checkedUnder, true);
    EXPECT_FALSE(checked.Passed(6, leaf.data(), path, checkedUnder));
    EXPECT_TRUE(checked.Passed(6, leaf.data(), path, checkedUnder, true));
    checked.Note(6, leaf.data(), path, checkedUnder);
    EXPECT_TRUE(checked.Passed(6, leaf.data(), path, checkedUnder, true));
    // A page that passed where keys were required passes where they are not.
    const Tzndx::TPageLimits required = with([](Tzndx::TPageLimits& l) { l.KeysRequired = true; });
    checked.Note(12, leaf.data(), path, required);
    EXPECT_TRUE(checked.Passed(12, leaf.data(), path, checkedUnder));
    EXPECT_TRUE(checked.Passed(12, leaf.data(), path, required));
    // A page that passed below a block count passes below a larger one, or none, never below a
    // smaller one (its children may lie past it).
    const Tzndx::TPageLimits counted = with([](Tzndx::TPageLimits& l) { l.BlocksInUse = 90; });
    checked.Note(14, leaf.data(), path, counted);
    EXPECT_TRUE(checked.Passed(14, leaf.data(), path, counted));
    EXPECT_TRUE(checked.Passed(14, leaf.data(), path, checkedUnder));
    EXPECT_TRUE(checked.Passed(14, leaf.data(), path, with([](Tzndx::TPageLimits& l) { l.BlocksInUse = 91; })));
    EXPECT_FALSE(checked.Passed(14, leaf.data(), path, with([](Tzndx::TPageLimits& l) { l.BlocksInUse = 89; })));
    // A page further down than the entries hold is never taken as checked.
    const std::vector<uint32_t> deep(Tzndx::CheckedPages::MaxAbove + 1, 50);
    checked.Note(10, leaf.data(), deep, checkedUnder);
    EXPECT_FALSE(checked.Passed(10, leaf.data(), deep, checkedUnder));
}

}  // namespace

}  // namespace PageCheckTestSource
