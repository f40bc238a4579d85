// Packing memo files: every record keeps its memo (a shared memo once per record), dead space
// and deleted records' memos go, every record names its own memo at every step of the pack, and
// a pack that cannot finish its new file leaves the old file and every record as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzutils.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MemoPackTestSource {

using namespace Memo;
using MemoFixtures::BinaryBytes;
using MemoFixtures::Letters;
namespace base = Tzcommon;

namespace {

using MemoFixtures::TFormatCase;
const TFormatCase Formats[] = {
    {"III", MemoDbase3, 0}, {"IV512", MemoDbase4, 512}, {"IV64", MemoDbase4, 64}, {"FPT64", MemoFox, 64}, {"FPT512", MemoFox, 512},
};

// Bytes a short write lets through: the new file's header, not its memos.
constexpr int64_t ShortWriteAfter = 600;

class MemoPack : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        FileModel::InjectFault(FileModel::TFault::None);
        FileModel::TFile::SimulateDiskFull(false);
        Tzutils::SetDiskSpaceQuery(nullptr);
        Dbf4::CloseDatabases();
        EngineFixture::TearDown();
    }
    // Creates NAME.DBF (ID C 6, NOTES M 10) and opens it in area 1 with the given clauses.
    void Open(const std::string& name, uint8_t type, uint16_t blockSize, const std::string& clauses = " EXCLUSIVE")
    {
        MemoFixtures::CreateTable(dir / name, type, blockSize)->Close();
        tablePath = dir / (name + ".DBF");
        memoPath = dir / (name + "." + Tzdbflow::MemoExtension(type));
        Dbf4::Select(1);
        Dbf4::Use(dir / name + clauses);
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    }
    void Reopen(const std::string& name, const std::string& clauses = " EXCLUSIVE")
    {
        Dbf4::CloseDatabases();
        Dbf4::Use(dir / name + clauses);
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    }
    TMemoFile& File() { return *MemoFileOfArea(1); }
    void AppendRecord(const std::string& id, int32_t block)
    {
        auto* idField = static_cast<uint8_t*>(Dbf4::FieldAddress(1));
        idField[0] = static_cast<uint8_t>(id.size());
        std::memcpy(idField + 1, id.data(), id.size());
        std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
        Dbf4::Append();
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    }
    int32_t Block()
    {
        int32_t block = 0;
        std::memcpy(&block, Dbf4::FieldAddress(2), sizeof block);
        return block;
    }
    // Every record's memo in record order, and its block number.
    std::vector<std::pair<std::string, int32_t>> Memos()
    {
        std::vector<std::pair<std::string, int32_t>> memos;
        for (int32_t n = 1; n <= Dbf4::RecCount(); ++n) {
            Dbf4::Go(n);
            std::string data;
            EXPECT_TRUE(ReadMemo(File(), Block(), data)) << base::ErrorMessage;
            memos.emplace_back(data, Block());
        }
        return memos;
    }
    // Records naming a text, a long text, a binary memo, no memo, a rewritten memo, the first
    // record's memo again, and a deleted record with its own memo.
    std::vector<std::string> Fill()
    {
        TMemoFile& m = File();
        int32_t text = AddMemo(m, "Queen angelfish\r\nHolacanthus ciliaris");
        AppendRecord("TEXT", text);
        AppendRecord("LONG", AddMemo(m, Letters(1500)));
        std::string binary = BinaryBytes(900);
        AppendRecord("BINARY", ReplaceMemo(m, 0, binary));
        AppendRecord("NONE", 0);
        int32_t old = AddMemo(m, "first version");
        AppendRecord("EDITED", ReplaceMemo(m, old, "second, longer version " + Letters(700)));
        AppendRecord("SHARED", text);
        AppendRecord("GONE", AddMemo(m, "deleted record's memo " + Letters(2000)));
        Dbf4::DeleteRec();
        return {"Queen angelfish\r\nHolacanthus ciliaris", Letters(1500), binary, "", "second, longer version " + Letters(700),
                "Queen angelfish\r\nHolacanthus ciliaris"};
    }

    TestPaths::ScratchDir dir{"memopack"};
    std::string tablePath, memoPath;
};

TEST_F(MemoPack, PackKeepsEveryRecordsMemoAndDropsTheRest)
{
    for (const TFormatCase& f : Formats) {
        SCOPED_TRACE(f.Name);
        Open(std::string("P") + f.Name, f.Type, f.BlockSize);
        std::vector<std::string> expected = Fill();
        auto before = DbfFixtures::ReadFile(memoPath);
        ASSERT_TRUE(Dbf4::Pack()) << base::ErrorMessage;
        auto memos = Memos();
        ASSERT_EQ(memos.size(), expected.size());
        for (std::size_t i = 0; i < memos.size(); ++i)
            EXPECT_EQ(memos[i].first, expected[i]) << "record " << i + 1;
        EXPECT_EQ(memos[3].second, 0);
        // A memo two records named is stored once for each, in record order.
        EXPECT_NE(memos[5].second, memos[0].second);
        EXPECT_LT(memos[0].second, memos[1].second);
        EXPECT_EQ(memos[2].second < 0, f.Type == MemoDbase3);
        auto after = DbfFixtures::ReadFile(memoPath);
        EXPECT_LT(after.size(), before.size());
        const std::size_t bs = File().BlockSize;
        uint32_t next = f.Type == MemoFox ? MemoFixtures::BE32(after, 0) : MemoFixtures::LE32(after, 0);
        EXPECT_EQ(next, (after.size() + bs - 1) / bs);
        if (f.Type == MemoDbase4 && bs >= 36) {
            EXPECT_EQ(MemoFixtures::LE32(after, 32), 0u);  // no dead blocks
        }
        EXPECT_FALSE(FileModel::FileExists(dir / (std::string("P") + f.Name + ".$$$")));
        // The buffers of the current record follow the file, and so does a reopened table.
        Dbf4::GoTop();
        int32_t first = Block();
        Dbf4::Go(1);
        EXPECT_EQ(Block(), first);
        Reopen(std::string("P") + f.Name);
        EXPECT_EQ(Memos(), memos);
        // A second pack changes nothing.
        ASSERT_TRUE(Dbf4::Pack()) << base::ErrorMessage;
        EXPECT_EQ(DbfFixtures::ReadFile(memoPath), after);
    }
}

TEST_F(MemoPack, SharedTablesAreRefused)
{
    Open("SHARED", MemoDbase4, 512);
    AppendRecord("ONE", AddMemo(File(), "text"));
    Reopen("SHARED", "");
    auto memo = DbfFixtures::ReadFile(memoPath);
    auto table = DbfFixtures::ReadFile(tablePath);
    PackMemoFile();
    EXPECT_EQ(base::DBFError, Dbf4::ecReopenExclusiveFailed);
    EXPECT_NE(base::ErrorMessage.find("[PackMemofile]"), std::string::npos);
    EXPECT_EQ(DbfFixtures::ReadFile(memoPath), memo);
    EXPECT_EQ(DbfFixtures::ReadFile(tablePath), table);
    // Pack takes the table for itself for the time it needs, memo file included.
    ASSERT_TRUE(Dbf4::Pack()) << base::ErrorMessage;
    EXPECT_EQ(Memos(), (std::vector<std::pair<std::string, int32_t>>{{"text", 1}}));
    // No table: 215.
    Dbf4::CloseDatabases();
    PackMemoFile();
    EXPECT_EQ(base::DBFError, base::ecNoDatabase);
}

// A write of the new file that comes back short, its flush or its taking the old file's place
// failing, a disk that is full from the start, and too little room for the new file: the old
// memo file and every record stay as they were, and the new file is gone.
TEST_F(MemoPack, PackKeepsTheOldFileAndEveryRecordWhenTheNewFileFails)
{
    struct FailureCase {
        const char* Name;
        std::function<void()> Inject;
        uint16_t Code;
    };
    const FailureCase failures[] = {
        {"short write", [] { FileModel::InjectFault(FileModel::TFault::ShortWrite, ShortWriteAfter); }, ecMemoWrite},
        {"failed flush", [] { FileModel::InjectFault(FileModel::TFault::FlushFails); }, FileModel::ioWriteError},
        {"failed replace", [] { FileModel::InjectFault(FileModel::TFault::ReplaceFails); }, FileModel::ioAccessDenied},
        {"disk full", [] { FileModel::TFile::SimulateDiskFull(true); }, FileModel::ioWriteError},
        {"no room",
         [] {
             Tzutils::SetDiskSpaceQuery([](const std::string&, uint64_t& bytes) {
                 bytes = 1024;
                 return true;
             });
         },
         ecPackDiskSpace},
    };
    for (const TFormatCase& f : Formats) {
        for (const FailureCase& c : failures) {
            SCOPED_TRACE(std::string(f.Name) + ", " + c.Name);
            std::string name = std::string("F") + f.Name + std::to_string(&c - failures);
            Open(name, f.Type, f.BlockSize);
            Fill();
            auto memo = DbfFixtures::ReadFile(memoPath);
            auto table = DbfFixtures::ReadFile(tablePath);
            auto memos = Memos();
            c.Inject();
            PackMemoFile();
            uint16_t code = base::DBFError;
            FileModel::InjectFault(FileModel::TFault::None);
            FileModel::TFile::SimulateDiskFull(false);
            Tzutils::SetDiskSpaceQuery(nullptr);
            EXPECT_EQ(code, c.Code) << base::ErrorMessage;
            EXPECT_EQ(DbfFixtures::ReadFile(memoPath), memo);
            EXPECT_EQ(DbfFixtures::ReadFile(tablePath), table);
            EXPECT_FALSE(FileModel::FileExists(dir / (name + ".$$$")));
            // The memo file is still open and in use.
            EXPECT_EQ(Memos(), memos);
        }
    }
}

// The packed memos reach the memo file in steps (copies after its end, a table naming them, the
// memos at their own numbers, a table naming those, the file cut), each forced to the disk
// before the next.  A failure at any of those writes is reported; one before the table changed
// leaves both files as they were, one after it leaves records that each read their own memo,
// here and in independent readers, and the next pack finishes the file as a pack without a
// failure would have made it.  Nothing is left beside the table.
TEST_F(MemoPack, APackStoppedAtAnyStepLeavesEveryRecordItsOwnMemo)
{
    struct StopCase {
        FileModel::TFault Fault;
        int Through;  // calls let through before the failing one
    };
    std::vector<StopCase> stops;
    for (int n = 0; n <= 6; ++n)
        stops.push_back({FileModel::TFault::FlushFails, n});
    for (int n = 0; n <= 2; ++n)
        stops.push_back({FileModel::TFault::ReplaceFails, n});
    for (const TFormatCase& f : {Formats[0], Formats[2], Formats[3]}) {
        // What a pack without a failure makes.
        const std::string clean = std::string("C") + f.Name;
        Open(clean, f.Type, f.BlockSize);
        std::vector<std::string> expected = Fill();
        expected.push_back("deleted record's memo " + Letters(2000));  // a memo pack keeps deleted records
        PackMemoFile();
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
        const auto packedMemo = DbfFixtures::ReadFile(memoPath);
        Dbf4::CloseDatabases();
        for (const StopCase& stop : stops) {
            const std::string name = std::string("S") + f.Name + std::to_string(static_cast<int>(stop.Fault)) +
                                     std::to_string(stop.Through);
            SCOPED_TRACE(name);
            Open(name, f.Type, f.BlockSize);
            Fill();
            const auto memo = DbfFixtures::ReadFile(memoPath);
            const auto table = DbfFixtures::ReadFile(tablePath);
            FileModel::InjectFault(stop.Fault, stop.Through);
            PackMemoFile();
            const uint16_t code = base::DBFError;
            const std::string message = base::ErrorMessage;
            FileModel::InjectFault(FileModel::TFault::None);
            const bool tableChanged = DbfFixtures::ReadFile(tablePath) != table;
            if (code == 0) {
                EXPECT_EQ(DbfFixtures::ReadFile(memoPath).size(), packedMemo.size());
            } else if (!tableChanged) {
                EXPECT_EQ(DbfFixtures::ReadFile(memoPath), memo) << "the old memo file stands";
            } else {
                EXPECT_NE(message.find("the next pack finishes the file"), std::string::npos) << message;
            }
            // The open table and a fresh open read every record's own memo.
            auto check = [&](const char* when) {
                SCOPED_TRACE(when);
                const auto memos = Memos();
                ASSERT_EQ(memos.size(), expected.size());
                for (std::size_t i = 0; i < memos.size(); ++i)
                    EXPECT_EQ(memos[i].first, expected[i]) << "record " << i + 1;
            };
            check("as left");
            Reopen(name);
            check("reopened");
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::directory_iterator(dir.path()))
                if (e.path().filename().string().starts_with(name))
                    left.push_back(e.path().filename().string());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, (std::vector<std::string>{name + ".DBF", name + "." + Tzdbflow::MemoExtension(f.Type)}));
            // The next pack finishes it.
            PackMemoFile();
            EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
            EXPECT_EQ(DbfFixtures::ReadFile(memoPath).size(), packedMemo.size());
            check("packed again");
            Dbf4::CloseDatabases();
        }
    }
}

TEST_F(MemoPack, RecordsNamingNoMemoOfTheFileLoseTheirNumber)
{
    Open("DANGLING", MemoFox, 64);
    AppendRecord("GOOD", AddMemo(File(), "kept"));
    AppendRecord("BAD", 99999);
    AppendRecord("GOOD2", AddMemo(File(), "kept too"));
    PackMemoFile();
    EXPECT_EQ(base::DBFError, ecMemoAddress);
    EXPECT_NE(base::ErrorMessage.find("Memo block # 99999 Record # 2 [PackMemo]"), std::string::npos)
        << base::ErrorMessage;
    auto memos = Memos();
    ASSERT_EQ(memos.size(), 3u);
    EXPECT_EQ(memos[0].first, "kept");
    EXPECT_EQ(memos[1].second, 0);
    EXPECT_EQ(memos[2].first, "kept too");
    // No memo is written as blanks in the record.
    auto table = DbfFixtures::ReadFile(tablePath);
    std::size_t headerLength = table[8] | (table[9] << 8), recordLength = table[10] | (table[11] << 8);
    EXPECT_EQ(MemoFixtures::Bytes(table, headerLength + recordLength + 7, 10), std::string(10, ' '));
}

TEST_F(MemoPack, CipheredTablesKeepTheirMemos)
{
    MemoFixtures::CreateTable(dir / "SECRET", MemoDbase3)->Close();
    auto cipher = [](uint8_t* p, uint16_t n) {
        for (uint16_t i = 0; i < n; ++i)
            p[i] ^= 0x5A;
    };
    Dbf4::Select(1);
    Dbf4::UseEncrypted(dir / "SECRET EXCLUSIVE", nullptr, 0, cipher, cipher);
    ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    memoPath = dir / "SECRET.DBT";
    std::vector<std::string> expected = Fill();
    ASSERT_TRUE(Dbf4::Pack()) << base::ErrorMessage;
    auto memos = Memos();
    ASSERT_EQ(memos.size(), expected.size());
    for (std::size_t i = 0; i < memos.size(); ++i)
        EXPECT_EQ(memos[i].first, expected[i]) << "record " << i + 1;
    // The memo text is not in the file in the clear.
    auto bytes = DbfFixtures::ReadFile(memoPath);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Queen angelfish"), std::string::npos);
}

}  // namespace

}  // namespace MemoPackTestSource
