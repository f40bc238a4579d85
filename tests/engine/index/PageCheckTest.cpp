// The check every page read from an index file passes: a key count the page can hold, leaf
// entries naming records of the table, and child pages lying whole inside the file past its
// header area.  Each limit is tried on both sides of its edge.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx_internal.h"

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

}  // namespace
