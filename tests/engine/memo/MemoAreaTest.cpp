// Memo files through the work areas: opened and closed with their tables, memo fields written,
// read as lines, copied between areas of other formats, emptied by Zap, rewritten in place by
// ReplaceAllRecords, and the "no memo" errors of the selected area.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MemoAreaTestSource {

using namespace Memo;
namespace base = Tzcommon;

namespace {

class MemoAreas : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        Dbf4::CloseDatabases();
        EngineFixture::TearDown();
    }
    // Creates NAME.DBF (ID C 6, NOTES M 10) in a memo format and opens it in area `area`.
    void Open(uint8_t area, const std::string& name, uint8_t type, uint16_t blockSize = 0)
    {
        MemoFixtures::CreateTable(dir / name, type, blockSize)->Close();
        Dbf4::Select(area);
        Dbf4::Use(dir / name + " EXCLUSIVE");
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    }
    // Appends a record whose memo is text, through the memo routines and the typed record.
    int32_t AppendWithMemo(const std::string& id, const std::string& text)
    {
        int32_t block = MemoRoutines.AddMemo(text);
        SetRecord(id, block);
        Dbf4::Append();
        EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
        return block;
    }
    void SetRecord(const std::string& id, int32_t block)
    {
        auto* idField = static_cast<uint8_t*>(Dbf4::FieldAddress(1));
        idField[0] = static_cast<uint8_t>(id.size());
        std::memcpy(idField + 1, id.data(), id.size());
        std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
    }
    int32_t MemoBlock()
    {
        int32_t block = 0;
        std::memcpy(&block, Dbf4::FieldAddress(2), sizeof block);
        return block;
    }
    std::vector<std::string> Lines(int32_t block)
    {
        std::vector<std::string> lines;
        MemoRoutines.MemoLines(block, lines);
        return lines;
    }

    TestPaths::ScratchDir dir{"memoarea"};
};

TEST_F(MemoAreas, TablesOpenAndCloseTheirMemoFiles)
{
    Open(1, "A", MemoFox, 64);
    ASSERT_NE(MemoFileOfArea(1), nullptr);
    EXPECT_EQ(GetMemoType(), MemoFox);
    EXPECT_EQ(MemoFileOfArea(1)->BlockSize, 64);
    Dbf4::CloseWorkArea();
    EXPECT_EQ(MemoFileOfArea(1), nullptr);
    // No table: 215 and the default type; a table without memo file: 1019.
    EXPECT_EQ(GetMemoType(), base::DefaultTZMemoType);
    EXPECT_EQ(base::DBFError, base::ecNoDatabase);
    EXPECT_EQ(SelectedMemoFile("AddMemo"), nullptr);
    EXPECT_EQ(base::DBFError, base::ecNoDatabase);
}

TEST_F(MemoAreas, MemoFieldsReadAsLines)
{
    Open(1, "A", MemoDbase3);
    int32_t a = AppendWithMemo("ONE", "first line\r\nsecond line\x8D\nsoft\rlast");
    int32_t b = AppendWithMemo("TWO", std::string("cut\x03 here", 9));
    Dbf4::GoTop();
    EXPECT_EQ(MemoBlock(), a);
    EXPECT_EQ(Lines(a), (std::vector<std::string>{"first line", "second line", "soft", "last"}));
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"cut"}));
    EXPECT_EQ(Lines(0), std::vector<std::string>{});
}

TEST_F(MemoAreas, MemosCopyBetweenAreasOfOtherFormats)
{
    Open(1, "SRC", MemoDbase3);
    int32_t a = AppendWithMemo("ONE", "Blue chromis\r\nChromis cyanea");
    Open(2, "DST", MemoDbase4, 1024);
    int32_t copied = CopyMemoFrom(1, a);
    ASSERT_GT(copied, 0);
    EXPECT_EQ(Lines(copied), (std::vector<std::string>{"Blue chromis", "Chromis cyanea"}));
    EXPECT_EQ(MemoTypeOfArea(1), MemoDbase3);
    EXPECT_EQ(MemoTypeOfArea(2), MemoDbase4);
    EXPECT_EQ(CopyMemoFrom(3, a), 0);
    EXPECT_EQ(base::DBFError, ecNoMemo);
}

TEST_F(MemoAreas, ZapEmptiesTheMemoFile)
{
    Open(1, "A", MemoDbase4, 1024);
    AppendWithMemo("ONE", MemoFixtures::Letters(3000));
    ASSERT_TRUE(Dbf4::Zap()) << base::ErrorMessage;
    auto bytes = DbfFixtures::ReadFile(dir / "A.DBT");
    EXPECT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes[20] | (bytes[21] << 8), 1024);
    ASSERT_NE(MemoFileOfArea(1), nullptr);
    EXPECT_EQ(MemoRoutines.AddMemo("again"), 1);
}

TEST_F(MemoAreas, ReplaceAllRecordsRewritesEachMemoInItsPlace)
{
    Open(1, "A", MemoFox, 64);
    int32_t a = AppendWithMemo("ONE", "unchanged text");
    int32_t b = AppendWithMemo("TWO", MemoFixtures::Letters(700));
    auto before = DbfFixtures::ReadFile(dir / "A.FPT");
    before.resize((before.size() + 63) / 64 * 64, 0);  // the writer pads the file to whole blocks
    Dbf4::ReplaceAllRecords();
    EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
    Dbf4::GoTop();
    EXPECT_EQ(MemoBlock(), a);
    Dbf4::Skip(1);
    EXPECT_EQ(MemoBlock(), b);
    EXPECT_EQ(DbfFixtures::ReadFile(dir / "A.FPT"), before);
}

TEST_F(MemoAreas, AMissingMemoFileClosesTheTable)
{
    MemoFixtures::CreateTable(dir / "A", MemoDbase3)->Close();
    std::remove((dir / "A.DBT").c_str());
    Dbf4::Select(1);
    Dbf4::Use(dir / "A");
    EXPECT_EQ(base::DBFError, FileModel::ioFileNotFound);
    EXPECT_NE(base::ErrorMessage.find("Problem opening memo file"), std::string::npos) << base::ErrorMessage;
    EXPECT_EQ(Dbf4::SelectedArea(), nullptr);
}

TEST_F(MemoAreas, ATableWithMemoWithoutTheMemoUnitSaysSo)
{
    Open(1, "A", MemoDbase4);
    Dbf4::CloseDatabases();
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Memo});
    base::AutoHalt = false;
    Dbf4::Select(1);
    Dbf4::Use(dir / "A" + std::string(" EXCLUSIVE"));
    base::DBFError = 0;
    Dbf4::ReplaceAllRecords();
    EXPECT_EQ(base::DBFError, base::ecInvalidParameter);
    EXPECT_NE(base::ErrorMessage.find(base::MemoAbsentText), std::string::npos);
}

}  // namespace

}  // namespace MemoAreaTestSource
