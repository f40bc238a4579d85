// The store behind the pages an index keeps back: every page holds its own bytes however many
// are kept (the store grows in chunks and reuses the slots of pages let go), it gives its
// memory back once empty, and the write-back takes the least recently used pages that one
// operation rewrote unless the pages rewritten again outgrow their share.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "engine/index/Tzndx_PageStore.h"

namespace {

using Mdxformat::BlocksPerPage;
using Mdxformat::FirstPageBlock;
using Mdxformat::PageSize;

uint32_t BlockOf(int i) { return FirstPageBlock + static_cast<uint32_t>(i) * BlocksPerPage; }

// A page whose every byte says which block it belongs to and which version it is.
std::array<uint8_t, PageSize> Pattern(uint32_t block, int version)
{
    std::array<uint8_t, PageSize> page{};
    for (std::size_t k = 0; k < PageSize; ++k)
        page[k] = static_cast<uint8_t>(block * 31 + k * 7 + static_cast<uint32_t>(version) * 13);
    return page;
}

void Put(Tzndx::PageStore& store, uint32_t block, int version)
{
    const auto page = Pattern(block, version);
    std::copy(page.begin(), page.end(), store.Write(block));
}

// Which kept pages do not hold what was last written to them (block -> version).
std::vector<uint32_t> Wrong(Tzndx::PageStore& store, const std::vector<std::pair<uint32_t, int>>& live)
{
    std::vector<uint32_t> wrong;
    for (const auto& [block, version] : live) {
        const uint8_t* bytes = store.Read(block);
        const auto want = Pattern(block, version);
        if (!bytes || !std::equal(want.begin(), want.end(), bytes))
            wrong.push_back(block);
    }
    return wrong;
}

TEST(KeptPageStore, EveryPageHoldsItsOwnBytesAcrossChunksAndReusedSlots)
{
    Tzndx::PageStore store;
    constexpr int First = 5000;  // more than two chunks of pages
    // Scattered order, as a run's random keys reach them.
    std::vector<int> order(First);
    for (int i = 0; i < First; ++i)
        order[static_cast<std::size_t>(i)] = (i * 2777) % First;
    for (int i : order)
        Put(store, BlockOf(i), 1);
    ASSERT_EQ(store.Size(), static_cast<std::size_t>(First));

    // Every third page goes to the file; later pages take their slots and new chunks.
    std::vector<std::pair<uint32_t, int>> live;
    for (int i = 0; i < First; ++i) {
        if (i % 3 == 0)
            store.Evict(BlockOf(i), 100);
        else
            live.emplace_back(BlockOf(i), 1);
    }
    for (int i = First; i < First + 3000; ++i) {
        Put(store, BlockOf(i), 2);
        live.emplace_back(BlockOf(i), 2);
    }
    // A page rewritten in place keeps its slot.
    for (int i = 1; i < First; i += 7)
        if (i % 3 != 0) {
            Put(store, BlockOf(i), 3);
            std::find_if(live.begin(), live.end(), [&](const auto& p) { return p.first == BlockOf(i); })->second = 3;
        }

    EXPECT_EQ(store.Size(), live.size());
    EXPECT_EQ(Wrong(store, live), std::vector<uint32_t>{});
    for (int i = 0; i < First; i += 3)
        EXPECT_EQ(store.Peek(BlockOf(i)), nullptr) << "block " << BlockOf(i) << " was let go";

    std::vector<uint32_t> blocks = store.Blocks();
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()));
    std::set<uint32_t> want;
    for (const auto& p : live)
        want.insert(p.first);
    EXPECT_EQ(std::set<uint32_t>(blocks.begin(), blocks.end()), want);
}

TEST(KeptPageStore, GivesItsMemoryBackOnlyOnceEmpty)
{
    Tzndx::PageStore store;
    for (int i = 0; i < 3000; ++i)
        Put(store, BlockOf(i), 1);
    store.Release();  // pages are kept: nothing may go
    ASSERT_EQ(store.Size(), 3000u);
    EXPECT_EQ(Wrong(store, {{BlockOf(0), 1}, {BlockOf(2047), 1}, {BlockOf(2048), 1}, {BlockOf(2999), 1}}),
              std::vector<uint32_t>{});

    for (uint32_t b : store.Blocks())
        store.Evict(b, 10);
    store.Release();
    EXPECT_TRUE(store.Empty());
    EXPECT_EQ(store.Read(BlockOf(5)), nullptr);
    // Usable again afterwards.
    Put(store, BlockOf(5), 4);
    Put(store, BlockOf(6), 4);
    EXPECT_EQ(Wrong(store, {{BlockOf(5), 4}, {BlockOf(6), 4}}), std::vector<uint32_t>{});
}

TEST(KeptPageStore, WriteBackTakesTheOldestOfThePagesRewrittenOnceUnlessTheOthersOutgrowTheirShare)
{
    struct Case {
        std::size_t protectedShare;
        std::vector<int> want;  // indexes of the blocks chosen
    };
    // Pages 0 to 39 rewritten once, in that order; pages 40 to 49 twice, the oldest first.
    const std::vector<Case> cases = {
        {20, {0, 1, 2, 3, 4, 5}},         // the rewritten-again pages fit their share
        {6, {0, 1, 2, 40, 41, 42, 43}},   // four over their share: the oldest of them go too
        {0, {40, 41, 42, 43, 44, 45, 46}}  // no share at all: the rewritten-again go first
    };
    for (const Case& c : cases) {
        Tzndx::PageStore store;
        for (int i = 0; i < 50; ++i)
            Put(store, BlockOf(i), 1);
        for (int i = 40; i < 50; ++i)
            Put(store, BlockOf(i), 2);
        std::vector<uint32_t> want;
        for (int i : c.want)
            want.push_back(BlockOf(i));
        EXPECT_EQ(store.Victims(want.size(), c.protectedShare), want) << "share " << c.protectedShare;
    }
}

}  // namespace

namespace {

// A page kept again within the write-backs the store remembers counts as rewritten again (it
// stays while the pages rewritten once go first); one kept again later counts as new.
TEST(KeptPageStore, APageKeptAgainSoonAfterItsWriteBackCountsAsRewrittenAgain)
{
    constexpr std::size_t Remember = 3;
    struct Case {
        int writeBacksBetween;  // of other pages, after the page's own
        bool again;
    };
    for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{7, false}}) {
        Tzndx::PageStore store;
        const uint32_t page = BlockOf(0), older = BlockOf(1);
        Put(store, page, 1);
        store.Evict(page, Remember);
        for (int i = 0; i < c.writeBacksBetween; ++i) {
            Put(store, BlockOf(10 + i), 1);
            store.Evict(BlockOf(10 + i), Remember);
        }
        Put(store, older, 1);  // rewritten once, and used before the page comes back
        Put(store, page, 2);
        // With no share for the pages rewritten again, they go first; else the oldest.
        EXPECT_EQ(store.Victims(1, 0), std::vector<uint32_t>{c.again ? page : older})
            << c.writeBacksBetween << " write-backs between";
    }
}

}  // namespace

namespace {

// The place a kept page was found sound at holds only for the same road to it (the pages above,
// root first), in a file no smaller, while the page is not rewritten.
TEST(KeptPageStore, APagesPlaceHoldsForTheSameRoadUntilThePageIsRewritten)
{
    const std::vector<uint32_t> road = {BlockOf(1), BlockOf(2)};
    const std::vector<uint32_t> deep(Tzndx::PageStore::MaxPlaceAbove + 1, BlockOf(3));
    struct Case {
        const char* what;
        std::vector<uint32_t> heldAbove, askedAbove;
        int64_t heldSize, askedSize;
        bool rewritten;
        bool held;
    };
    const std::vector<Case> cases = {
        {"the same road", road, road, 4096, 4096, false, true},
        {"the same road, the file grown", road, road, 4096, 8192, false, true},
        {"another page above", road, {BlockOf(1), BlockOf(4)}, 4096, 4096, false, false},
        {"a page fewer above", road, {BlockOf(1)}, 4096, 4096, false, false},
        {"a page more above", road, {BlockOf(1), BlockOf(2), BlockOf(5)}, 4096, 4096, false, false},
        {"the file shrunk", road, road, 8192, 4096, false, false},
        {"rewritten since", road, road, 4096, 4096, true, false},
        {"deeper than a note holds", deep, deep, 4096, 4096, false, false},
    };
    for (const Case& c : cases) {
        Tzndx::PageStore store;
        const uint32_t page = BlockOf(0);
        Put(store, page, 1);
        EXPECT_FALSE(store.PlaceHeld(page, c.askedAbove, c.askedSize)) << c.what << ": nothing held yet";
        store.HoldPlace(page, c.heldAbove, c.heldSize);
        if (c.rewritten)
            Put(store, page, 2);
        EXPECT_EQ(store.PlaceHeld(page, c.askedAbove, c.askedSize), c.held) << c.what;
        EXPECT_FALSE(store.PlaceHeld(BlockOf(9), c.askedAbove, c.askedSize)) << c.what << ": a page not kept";
    }
}

}  // namespace

namespace {

// A page read counts as used then: the write-back takes the pages used longest ago, however
// they were last used.
TEST(KeptPageStore, APageReadGoesAfterThePagesUsedBeforeIt)
{
    Tzndx::PageStore store;
    for (int i = 0; i < 5; ++i)
        Put(store, BlockOf(i), 1);
    ASSERT_NE(store.Read(BlockOf(0)), nullptr);
    ASSERT_NE(store.Read(BlockOf(2)), nullptr);
    EXPECT_EQ(store.Victims(3, 5), (std::vector<uint32_t>{BlockOf(1), BlockOf(3), BlockOf(4)}));
    EXPECT_EQ(store.Victims(4, 5), (std::vector<uint32_t>{BlockOf(0), BlockOf(1), BlockOf(3), BlockOf(4)}));
    store.Erase(BlockOf(3));
    EXPECT_EQ(store.Victims(2, 5), (std::vector<uint32_t>{BlockOf(1), BlockOf(4)})) << "an erased page is no victim";
}

}  // namespace

namespace {

// A page read again and again stays off the write-back while the pages used longest ago go,
// though a read moves it to the newest end only once it has gone some way down the list.
TEST(KeptPageStore, APageReadOftenNeverBecomesTheOldest)
{
    constexpr int Pages = 64;
    Tzndx::PageStore store;
    for (int i = 0; i < Pages; ++i)
        Put(store, BlockOf(i), 1);
    for (int round = 0; round < 500; ++round) {
        ASSERT_NE(store.Read(BlockOf(0)), nullptr);
        const int other = 1 + round % (Pages - 1);
        ASSERT_NE(store.Read(BlockOf(other)), nullptr);
        // Pages 1 to 63 are read in turn: the one after this round's is the one read longest ago.
        const int oldest = round < Pages - 2 ? other + 1 : 1 + (round + 1) % (Pages - 1);
        ASSERT_EQ(store.Victims(1, Pages), std::vector<uint32_t>{BlockOf(oldest)}) << "round " << round;
    }
}

// The keys around a kept page hold while the page and every page above it stay at the versions
// they had when the range was found sound, reached by the same entries, at the same place.
TEST(KeptPageStore, APagesRangeHoldsWhileThePagesAboveStayAsTheyWere)
{
    const uint32_t root = BlockOf(1), parent = BlockOf(2), page = BlockOf(3);
    const std::vector<uint32_t> road = {root, parent};
    struct Case {
        const char* what;
        int rewrite;                       // block index rewritten after the hold (0: none)
        std::array<uint16_t, 2> entries;   // the entries taken on the way asked
        int64_t askedSize;
        bool placeAgain;                   // the place held again after the range
        bool held;
    };
    const std::vector<Case> cases = {
        {"all as they were", 0, {3, 5}, 4096, false, true},
        {"the file grown", 0, {3, 5}, 8192, false, true},
        {"the page above rewritten", 2, {3, 5}, 4096, false, false},
        {"the root rewritten", 1, {3, 5}, 4096, false, false},
        {"the page itself rewritten", 3, {3, 5}, 4096, false, false},
        {"another entry taken in the root", 0, {4, 5}, 4096, false, false},
        {"another entry taken above", 0, {3, 6}, 4096, false, false},
        {"the file shrunk", 0, {3, 5}, 2048, false, false},
        {"its place held again since", 0, {3, 5}, 4096, true, false},
    };
    for (const Case& c : cases) {
        Tzndx::PageStore store;
        for (int i = 1; i <= 3; ++i)
            Put(store, BlockOf(i), 1);
        const std::vector<uint64_t> versions = {Tzndx::PageStore::VersionAt(store.Peek(root)),
                                                Tzndx::PageStore::VersionAt(store.Peek(parent))};
        const std::vector<uint16_t> taken = {3, 5};
        const auto asked = [&](std::size_t i) {
            return std::tuple{road[i], store.Peek(road[i]), c.entries[i]};
        };
        EXPECT_FALSE(Tzndx::PageStore::RangeHeldAt(store.Peek(page), 2, c.askedSize, asked)) << c.what << ": nothing held";
        store.HoldRange(page, store.Peek(page), road, 4096, versions, taken);
        EXPECT_FALSE(Tzndx::PageStore::RangeHeldAt(store.Peek(page), 2, c.askedSize, asked))
            << c.what << ": a range is held only where the place is";
        store.HoldPlace(page, road, 4096);
        store.HoldRange(page, store.Peek(page), road, 4096, versions, taken);
        if (c.rewrite != 0)
            Put(store, BlockOf(c.rewrite), 2);
        if (c.placeAgain)
            store.HoldPlace(page, road, 4096);
        EXPECT_EQ(Tzndx::PageStore::RangeHeldAt(store.Peek(page), 2, c.askedSize, asked), c.held) << c.what;
        // A rewrite that leaves the place and the keys around as they were holds them anew.
        Put(store, page, 3);
        EXPECT_FALSE(Tzndx::PageStore::RangeHeldAt(store.Peek(page), 2, c.askedSize, asked)) << c.what << ": rewritten";
        store.HoldRewritten(page, road, 4096, versions, taken);
        EXPECT_EQ(Tzndx::PageStore::RangeHeldAt(store.Peek(page), 2, c.askedSize, asked),
                  c.held || c.placeAgain || c.rewrite == 3)
            << c.what << ": held over its rewrite";
    }
}

}  // namespace
