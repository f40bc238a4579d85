// Pages that an index opened exclusive keeps back: when more than the budget are kept, a share
// of them goes to the file, never the whole store; the rebuild mark stays on disk from the
// first record of the run until the close has written every page and the table's header; and
// a write-back that fails leaves the mark for good, so that the next open builds the tags again.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KeptPagesTestSource {

namespace {

constexpr int32_t kBase = 300;
constexpr std::size_t kBudget = 16;

class KeptPages : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = Table("kept.dbf", RunRecords::StoredUpTo(kBase));
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::IndexOn(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Tzndx::SetPageBudget(kBudget);
    }
    void TearDown() override
    {
        Tzndx::WriteSectionSeam = nullptr;
        FileModel::InjectFault(FileModel::TFault::None);
        WorkAreaFixture::Fixture::TearDown();
    }
    // The index file's rebuild mark as the disk holds it now.
    uint8_t MarkOnDisk(const std::string& tableName = {}) const
    {
        std::string mdx = tableName.empty() ? std::string(dir / "kept.mdx") : tableName;
        if (!tableName.empty())
            mdx.replace(mdx.size() - 3, 3, "mdx");
        std::ifstream f(mdx, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(Mdxformat::Header::RebuildPending));
        return static_cast<uint8_t>(f.get());
    }
    uint32_t HeaderCountOnDisk() const { return DbfFixtures::Get32(DbfFixtures::ReadFile(table), 4); }

    std::string table;
};

TEST_F(KeptPages, RunWritesBackAShareAtATimeAndKeepsTheRebuildMarkUntilTheClose)
{
    EXPECT_EQ(MarkOnDisk(), 0);
    // Looked at between one tag's key and the next's too, inside each append.
    int unmarked = 0;
    Tzndx::WriteSectionSeam = [&](const std::string&) { unmarked += MarkOnDisk() == 1 ? 0 : 1; };
    int writeBacks = 0;
    std::size_t before = Tzndx::KeptPageCount(1);
    for (int32_t r = kBase + 1; r <= 3 * kBase; ++r) {
        IndexFixtures::AppendStored(RunRecords::Stored(r));
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        const std::size_t kept = Tzndx::KeptPageCount(1);
        EXPECT_LE(kept, kBudget);
        if (kept < before) {
            ++writeBacks;
            EXPECT_GE(kept, kBudget / 2) << "a write-back emptied the store after record " << r;
        }
        before = kept;
        ASSERT_EQ(MarkOnDisk(), 1) << "no rebuild mark on disk after record " << r;
    }
    EXPECT_GE(writeBacks, 10);
    EXPECT_EQ(unmarked, 0) << "times the mark was off between two tags' keys";
    Tzndx::WriteSectionSeam = nullptr;
    EXPECT_EQ(HeaderCountOnDisk(), static_cast<uint32_t>(kBase)) << "an exclusive table's header waits for the close";
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");

    Dbf4::CloseWorkArea();
    EXPECT_EQ(MarkOnDisk(), 0);
    EXPECT_EQ(HeaderCountOnDisk(), static_cast<uint32_t>(3 * kBase));
    ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Dbf4::RecCount(), 3 * kBase);
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
}

// Budgets of a few pages write pages back inside nearly every key change, while its splits,
// removals and separator updates are still to come: every tag still matches the records,
// before and after the close.
TEST_F(KeptPages, TinyBudgetsKeepEveryTagSoundThroughAppendsAndReplaces)
{
    Dbf4::CloseWorkArea();
    for (const std::size_t budget : {1, 2, 3, 7}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        const std::string name = Table("tiny" + std::to_string(budget) + ".dbf", RunRecords::StoredUpTo(kBase));
        ASSERT_EQ(UseIn(1, name + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::IndexOn(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Tzndx::SetPageBudget(budget);
        for (int32_t r = kBase + 1; r <= 3 * kBase; ++r) {
            IndexFixtures::AppendStored(RunRecords::Stored(r));
            ASSERT_EQ(Tzcommon::DBFError, 0) << "append " << r << ": " << Tzcommon::ErrorMessage;
            ASSERT_LE(Tzndx::KeptPageCount(1), budget);
        }
        // Every name moves: keys leave leaves (their last ones too) and enter others.
        for (int32_t r = 1; r <= 3 * kBase; ++r) {
            IndexFixtures::ReplaceStored(r, RunRecords::Replaced(r));
            ASSERT_EQ(Tzcommon::DBFError, 0) << "replace " << r << ": " << Tzcommon::ErrorMessage;
        }
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseWorkArea();
        EXPECT_EQ(MarkOnDisk(name), 0);

        ASSERT_EQ(UseIn(1, name + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::CheckIndex(), "");
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseWorkArea();
    }
}

// A close or a write-back joins kept pages a few clean pages apart into one write, the clean
// ones written again with what the file holds; where the index file ends on half a page, the
// pages added after it lie half a page off the others and are never joined with them.  Either
// way every page reads back as the run left it.
TEST_F(KeptPages, PagesJoinedOverCleanOnesLeaveEveryPageAsTheRunLeftIt)
{
    Dbf4::CloseWorkArea();
    for (const bool ragged : {false, true}) {
        SCOPED_TRACE(ragged ? "index file ending on half a page" : "whole pages");
        const std::string name = Table(std::string(ragged ? "ragged" : "whole") + ".dbf", RunRecords::StoredUpTo(4 * kBase));
        ASSERT_EQ(UseIn(1, name + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::IndexOn(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Dbf4::CloseWorkArea();
        std::string mdx = name;
        mdx.replace(mdx.size() - 3, 3, "mdx");
        if (ragged) {
            std::ofstream(mdx, std::ios::binary | std::ios::app) << std::string(Mdxformat::BlockSize, '\0');
        }
        ASSERT_EQ(UseIn(1, name + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        // Room for a share of the pages only: the scattered names leave kept pages with clean
        // ones between them at every write-back and at the close.
        Tzndx::SetPageBudget(3 * kBudget);
        for (int32_t r = 4 * kBase + 1; r <= 6 * kBase; ++r) {
            IndexFixtures::AppendStored(RunRecords::Stored(r));
            ASSERT_EQ(Tzcommon::DBFError, 0) << "append " << r << ": " << Tzcommon::ErrorMessage;
        }
        for (int32_t r = 1; r <= 6 * kBase; r += 3) {
            IndexFixtures::ReplaceStored(r, RunRecords::Replaced(r));
            ASSERT_EQ(Tzcommon::DBFError, 0) << "replace " << r << ": " << Tzcommon::ErrorMessage;
        }
        Dbf4::CloseWorkArea();
        EXPECT_EQ(MarkOnDisk(name), 0);

        ASSERT_EQ(UseIn(1, name + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::CheckIndex(), "");
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseWorkArea();
    }
}

// The disk fills up while the second tag's key goes in: the write-back that makes room fails,
// the append reports it, and the close leaves the mark although its own writes go through
// (the pages kept may hold the key of a record the table gave back).  The next open builds the
// tags again over the records the table holds.
TEST_F(KeptPages, FailedWriteBackLeavesTheRebuildMarkForTheNextOpen)
{
    // The kept pages fill their seven eighths of the budget (the rest is the checked pages').
    for (int32_t r = kBase + 1; Tzndx::KeptPageCount(1) < kBudget - kBudget / 8; ++r) {
        IndexFixtures::AppendStored(RunRecords::Stored(r));
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    }
    const int32_t count = Dbf4::RecCount();
    bool failedOnce = false;
    Tzndx::WriteSectionSeam = [&failedOnce](const std::string& at) {
        if (at == "NAME" && !failedOnce) {
            FileModel::InjectFault(FileModel::TFault::ShortWrite, 0);
            failedOnce = true;
        }
    };
    // Appends until one needs room while the disk is full.
    int32_t r = count + 1;
    for (; r <= count + 50 && Tzcommon::DBFError == 0; ++r) {
        failedOnce = false;
        IndexFixtures::AppendStored(RunRecords::Stored(r));
        FileModel::InjectFault(FileModel::TFault::None);
    }
    ASSERT_NE(Tzcommon::DBFError, 0) << "no write-back failed";
    Tzndx::WriteSectionSeam = nullptr;
    Dbf4::CloseWorkArea();
    EXPECT_EQ(MarkOnDisk(), 1);

    ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    EXPECT_EQ(MarkOnDisk(), 0) << "the open built the tags again";
    EXPECT_GE(Dbf4::RecCount(), r - 2);
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
    for (int32_t n = 1; n <= Dbf4::RecCount(); ++n) {
        Dbf4::Go(n);
        Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
        ASSERT_EQ(std::string(a->Table.RecBuf.begin(), a->Table.RecBuf.end()), RunRecords::Stored(n)) << n;
    }
}

}  // namespace

}  // namespace KeptPagesTestSource
