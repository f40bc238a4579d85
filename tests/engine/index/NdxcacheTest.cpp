// Index pages kept in memory: only for a file opened exclusive, and never one that differs
// from the file (a write, a reopen or a simulated read error through the handle drops it).
#include <gtest/gtest.h>

#include <array>

#include "engine/index/Ndxcache.h"
#include "tests/common/TestPaths.h"

namespace {

using Page = std::array<uint8_t, Mdxformat::PageSize>;
constexpr uint8_t Area = 3;
constexpr uint32_t Block = 4;

class IndexPageCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir / "pages.mdx";
        ASSERT_EQ(file.Create(path), 0);
        page.fill(0x5A);
    }
    void TearDown() override { Ndxcache::Clear(); }
    TestPaths::ScratchDir dir{"ndxcache"};
    std::string path;
    FileModel::TFile file;
    Page page{}, read{};
};

TEST_F(IndexPageCache, KeepsPagesOfAnExclusiveFileUntilTheHandleChanges)
{
    Ndxcache::Keep(Area, file, Block, page.data());
    ASSERT_TRUE(Ndxcache::Lookup(Area, file, Block, read.data()));
    EXPECT_EQ(read, page);
    EXPECT_FALSE(Ndxcache::Lookup(Area, file, Block + Ndxcache::PagesPerArea, read.data()));  // same slot
    EXPECT_FALSE(Ndxcache::Lookup(Area + 1, file, Block, read.data()));

    FileModel::TFile::SimulateReadError(true);
    EXPECT_FALSE(Ndxcache::Lookup(Area, file, Block, read.data()));
    FileModel::TFile::SimulateReadError(false);

    const uint8_t byte = 1;
    ASSERT_EQ(file.BlockWrite(&byte, 1), 0);
    EXPECT_FALSE(Ndxcache::Lookup(Area, file, Block, read.data()));

    Ndxcache::Keep(Area, file, Block, page.data());
    ASSERT_EQ(file.Close(), 0);
    ASSERT_EQ(file.Open(path, FileModel::fmReadWriteExclusive), 0);
    EXPECT_FALSE(Ndxcache::Lookup(Area, file, Block, read.data()));
}

TEST_F(IndexPageCache, KeepsNothingOfASharedFile)
{
    ASSERT_EQ(file.Close(), 0);
    ASSERT_EQ(file.Open(path, FileModel::fmReadWriteShared), 0);
    Ndxcache::Keep(Area, file, Block, page.data());
    EXPECT_FALSE(Ndxcache::Lookup(Area, file, Block, read.data()));
}

}  // namespace
