// Memos as durable as the records that name them: every way of writing a memo, in every memo
// kind, has the memo on the disk before a record naming it is written, whatever the flush
// setting; a rewrite never writes over the memo it replaces, nor into the memo file's header;
// and a memo that is not there whole (text cut short, a block that never received its memo) is
// refused by every reader naming the memo file, the record and the table, never served empty or
// cut.  The power-loss states of the same writes, built from their system calls, are checked
// by tests/engine/crash/power_states.py.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/TextFiles.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MemoDurabilityTestSource {

using namespace Memo;
using MemoFixtures::BinaryBytes;
using MemoFixtures::Letters;
using Tzcommon::TTzStreamMode;
namespace base = Tzcommon;

namespace {

struct TKind {
    const char* Name;
    uint8_t Type;
    uint16_t BlockSize;
};
const TKind Kinds[] = {{"dBASE III", MemoDbase3, 0}, {"dBASE IV", MemoDbase4, 512}, {"FoxPro", MemoFox, 64}};

// A way of writing a memo, as the program's layers do it: given the memo file and the block the
// record names now, the block to store (0 when the write failed) and what the memo then holds.
struct TWritePath {
    const char* Name;
    std::function<int32_t(TMemoFile&, int32_t)> Write;
    std::function<std::string(const std::string& before)> Holds;
};

const std::string NewText = "Queen triggerfish, " + Letters(650);  // past 512 bytes: more than one sector
const std::string Line = "seen again at Bloody Bay Wall";
const std::string Bytes = BinaryBytes(700);

int32_t FailedOnError(int32_t block) { return base::DBFError == 0 ? block : 0; }

std::vector<TWritePath> WritePaths()
{
    return {
        {"a new memo (the dataset's SetMField)", [](TMemoFile& m, int32_t) { return ReplaceMemo(m, 0, NewText); },
         [](const std::string&) { return NewText; }},
        {"a rewrite (SaveMemoLines)", [](TMemoFile& m, int32_t old) { return ReplaceMemo(m, old, NewText); },
         [](const std::string&) { return NewText; }},
        {"AddMemo", [](TMemoFile& m, int32_t) { return AddMemo(m, NewText); }, [](const std::string&) { return NewText; }},
        {"window text (WinWriteMemo)", [](TMemoFile& m, int32_t) { return WinWriteMemo(m, NewText, 0); },
         [](const std::string&) { return NewText; }},
        {"a line added through the text-file adapter",
         [](TMemoFile&, int32_t old) {
             int32_t block = old;
             TextFiles::TTextFile text;
             AssignMemo(text, block);
             if (text.Append() != 0 || text.WriteLn(Line) != 0 || text.Close() != 0)
                 return 0;
             return block;
         },
         [](const std::string& before) { return before + "\r\n" + Line + "\r\n"; }},
        {"a blob stream",
         [](TMemoFile& m, int32_t old) {
             const int32_t block = CreateBlobDescriptor(m, old, TTzStreamMode::smWrite, 0);
             std::string copy = Bytes;
             if (block == 0 || WriteBlobStream(m, copy.data(), static_cast<int32_t>(copy.size())) != 700)
                 return 0;
             DestroyBlobDescriptor(m);
             return FailedOnError(block);
         },
         [](const std::string&) { return Bytes; }},
        {"WriteBlobLow", [](TMemoFile& m, int32_t old) { return WriteBlobLow(m, old, Bytes.data(), 700); },
         [](const std::string&) { return Bytes; }},
        {"a copy from another table (CopyMemoFrom)",
         [](TMemoFile&, int32_t) {
             // Area 2's first memo, written there by the fixture.
             return CopyMemoFrom(2, MemoFileOfArea(2)->BlockSize >= 512 ? 1 : 8);
         },
         [](const std::string&) { return std::string("Spotted drum, Equetus punctatus"); }},
    };
}

class MemoDurability : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        FileModel::InjectFault(FileModel::TFault::None);
        Dbf4::CloseDatabases();
        EngineFixture::TearDown();
    }

    // Opens NAME.DBF (ID C 6, NOTES M 10) of the kind in area `area`, with record 1 naming a
    // memo of text, all of it on the disk.
    void Open(uint8_t area, const std::string& name, const TKind& kind, const std::string& text)
    {
        path = dir / (name + ".DBF");
        MemoFixtures::CreateTable(dir / name, kind.Type, kind.BlockSize)->Close();
        Dbf4::Select(area);
        Dbf4::Use(dir / name + " EXCLUSIVE");
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
        SetRecord("R1", AddMemo(*SelectedMemoFile("test"), text));
        Dbf4::Append();
        Dbf4::FlushDbf();
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    }
    void SetRecord(const std::string& id, int32_t block)
    {
        auto* idField = static_cast<uint8_t*>(Dbf4::FieldAddress(1));
        idField[0] = static_cast<uint8_t>(id.size());
        std::memcpy(idField + 1, id.data(), id.size());
        std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
    }
    // The memo reference record r holds in the table file, as the disk would give it.
    std::string StoredReference(int32_t r)
    {
        auto bytes = DbfFixtures::ReadFile(path);
        const std::size_t header = bytes[8] | (bytes[9] << 8), length = bytes[10] | (bytes[11] << 8);
        const std::size_t at = header + static_cast<std::size_t>(r - 1) * length + 1 + MemoFixtures::IdLength;
        if (at + Tzdbflow::Layout::MemoFieldLength > bytes.size())
            return "(no record " + std::to_string(r) + ")";
        std::string field(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + Tzdbflow::Layout::MemoFieldLength));
        return field.substr(field.find_first_not_of(' '));
    }
    int32_t Reference()
    {
        int32_t block = 0;
        std::memcpy(&block, Dbf4::FieldAddress(2), sizeof block);
        return block;
    }
    std::string Read(int32_t block)
    {
        std::string data;
        EXPECT_TRUE(ReadMemo(*SelectedMemoFile("test"), block, data)) << base::ErrorMessage;
        return data;
    }

    TestPaths::ScratchDir dir{"memodurable"};
    std::string path;
};

const std::string FirstText = "Grey angelfish, " + Letters(600);

// The program's setting (the engine's flushes off, FlushDbf after each change): the record that
// names a memo just written is written only once the memo file reached the disk.  The memo
// file's flush is made to fail: the record write is then refused and the record on the disk
// still names its old memo; once the flush goes through, the record is written.  Replaces and
// appends alike.
TEST_F(MemoDurability, ARecordNamingANewMemoIsWrittenOnlyOnceTheMemoIsOnTheDisk)
{
    for (const TKind& kind : Kinds) {
        for (const TWritePath& write : WritePaths()) {
            for (const bool append : {false, true}) {
                SCOPED_TRACE(std::string(kind.Name) + ", " + write.Name + (append ? ", appended" : ", replaced"));
                Dbf4::CloseDatabases();
                Open(2, "SOURCE", kind, "Spotted drum, Equetus punctatus");
                Open(1, "T", kind, FirstText);
                TMemoFile& memo = *SelectedMemoFile("test");
                const int32_t old = Reference();
                const int32_t written = write.Write(memo, old);
                ASSERT_NE(written, 0) << base::ErrorMessage;
                EXPECT_TRUE(memo.MemoFile.Unflushed()) << "the memo write left nothing for the record to wait for";

                // The record naming the new memo: a second record, or the first one replaced.
                const auto writeRecord = [&] {
                    if (append) {
                        SetRecord("R2", written);
                        Dbf4::Append();
                    } else {
                        Dbf4::Go(1);
                        SetRecord("R1", written);
                        Dbf4::Replace();
                    }
                };
                FileModel::InjectFault(FileModel::TFault::FlushFails, 0);
                writeRecord();
                const uint16_t refused = base::DBFError;
                FileModel::InjectFault(FileModel::TFault::None);
                EXPECT_NE(refused, 0) << "the record went to the disk ahead of its memo";
                EXPECT_EQ(StoredReference(1), std::to_string(old));
                EXPECT_EQ(StoredReference(2), "(no record 2)");

                base::DBFError = 0;
                writeRecord();
                ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
                EXPECT_FALSE(memo.MemoFile.Unflushed());
                EXPECT_EQ(StoredReference(append ? 2 : 1), std::to_string(written));
                EXPECT_EQ(Read(written), write.Holds(FirstText));
                EXPECT_EQ(Read(old), FirstText) << "the memo the record named before was written over";
            }
        }
    }
}

// With the engine's flushes on, every memo write is on the disk when it returns, and one whose
// flush fails is refused (no block to store) naming the memo file.
TEST_F(MemoDurability, WithTheFlushesOnEveryMemoWriteIsOnTheDiskWhenItReturns)
{
    for (const TKind& kind : Kinds) {
        for (const TWritePath& write : WritePaths()) {
            SCOPED_TRACE(std::string(kind.Name) + ", " + write.Name);
            Dbf4::CloseDatabases();
            Open(2, "SOURCE", kind, "Spotted drum, Equetus punctatus");
            Open(1, "T", kind, FirstText);
            Dbf4::Set_Flush_On();
            TMemoFile& memo = *SelectedMemoFile("test");
            const int32_t old = Reference();
            const int32_t written = write.Write(memo, old);
            ASSERT_NE(written, 0) << base::ErrorMessage;
            EXPECT_FALSE(memo.MemoFile.Unflushed());

            FileModel::InjectFault(FileModel::TFault::FlushFails, 0);
            base::DBFError = 0;
            const int32_t refused = write.Write(memo, old);
            FileModel::InjectFault(FileModel::TFault::None);
            EXPECT_EQ(refused, 0);
            EXPECT_NE(base::DBFError, 0);
            EXPECT_NE(base::ErrorMessage.find(memo.MemoName.str()), std::string::npos) << base::ErrorMessage;
            Dbf4::Set_Flush_Off();
        }
    }
}

// Copies between tables: AppendFrom copies each record's memo into the receiving memo file and
// appends the record only once that memo is on the disk.
TEST_F(MemoDurability, AppendFromWritesNoRecordAheadOfItsCopiedMemo)
{
    for (const TKind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        Dbf4::CloseDatabases();
        Open(1, "SOURCE", kind, "Spotted drum, Equetus punctatus");
        Dbf4::CloseDatabases();
        Open(1, "T", kind, FirstText);
        const auto before = DbfFixtures::ReadFile(path);
        FileModel::InjectFault(FileModel::TFault::FlushFails, 0);
        Dbf4::AppendFrom(dir / "SOURCE.DBF");
        const uint16_t refused = base::DBFError;
        FileModel::InjectFault(FileModel::TFault::None);
        EXPECT_NE(refused, 0);
        EXPECT_EQ(DbfFixtures::ReadFile(path), before);
        Dbf4::AppendFrom(dir / "SOURCE.DBF");
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
        Dbf4::Go(2);
        EXPECT_EQ(Read(Reference()), "Spotted drum, Equetus punctatus");
        EXPECT_FALSE(SelectedMemoFile("test")->MemoFile.Unflushed());
    }
}

// A rewrite writes nothing over the memo it replaces (the record on the disk names it until
// its own write is done, and a write lost or torn there would lose it) nor into the file's
// header, whatever the record's reference: its own memo, or a block inside the header.  Only
// the header's next free block (and dBASE IV's count of dead blocks) change before the old end.
TEST_F(MemoDurability, ARewriteWritesNothingOverTheMemoItReplacesNorIntoTheHeader)
{
    struct TRewrite {
        const char* Name;
        std::function<int32_t(TMemoFile&, int32_t)> Write;
    };
    const TRewrite rewrites[] = {
        {"ReplaceMemo, shorter", [](TMemoFile& m, int32_t old) { return ReplaceMemo(m, old, "short"); }},
        {"ReplaceMemo, as long", [](TMemoFile& m, int32_t old) { return ReplaceMemo(m, old, FirstText); }},
        {"a blob stream of known size",
         [](TMemoFile& m, int32_t old) {
             const int32_t block = CreateBlobDescriptor(m, old, TTzStreamMode::smWrite, 100);
             std::string copy = Bytes.substr(0, 100);
             if (block == 0 || WriteBlobStream(m, copy.data(), 100) != 100)
                 return 0;
             DestroyBlobDescriptor(m);
             return FailedOnError(block);
         }},
        {"WriteBlobLow", [](TMemoFile& m, int32_t old) { return WriteBlobLow(m, old, Bytes.data(), 100); }},
        {"WriteBlobLow removing", [](TMemoFile& m, int32_t old) { return WriteBlobLow(m, old, nullptr, 0) == 0 ? 1 : 0; }},
        {"a line added through the text-file adapter",
         [](TMemoFile&, int32_t old) {
             int32_t block = old;
             TextFiles::TTextFile text;
             AssignMemo(text, block);
             if (text.Append() != 0 || text.WriteLn("x") != 0 || text.Close() != 0)
                 return 0;
             return block;
         }},
    };
    const std::size_t headerFields[][2] = {{0, 4}, {32, 36}};  // next free block; dBASE IV's dead blocks
    for (const TKind& kind : Kinds) {
        for (const TRewrite& rewrite : rewrites) {
            // The record's own memo; in a FoxPro file of 64-byte blocks, block 3 lies in the header.
            std::vector<int32_t> references = {0};
            if (kind.Type == MemoFox)
                references.push_back(3);
            for (const int32_t planted : references) {
                if (planted != 0 && std::string(rewrite.Name).find("adapter") != std::string::npos)
                    continue;  // the adapter reads the old memo first, which such a reference refuses
                SCOPED_TRACE(std::string(kind.Name) + ", " + rewrite.Name + (planted ? ", a reference into the header" : ""));
                Dbf4::CloseDatabases();
                Open(1, "T", kind, FirstText);
                TMemoFile& memo = *SelectedMemoFile("test");
                const int32_t old = planted != 0 ? planted : Reference();
                const std::string memoPath = memo.MemoName.str();
                auto before = DbfFixtures::ReadFile(memoPath);
                const int32_t written = rewrite.Write(memo, old);
                ASSERT_NE(written, 0) << base::ErrorMessage;
                auto after = DbfFixtures::ReadFile(memoPath);
                ASSERT_GE(after.size(), before.size());
                after.resize(before.size());
                for (const auto& field : headerFields)
                    for (std::size_t i = field[0]; i < field[1] && i < before.size(); ++i)
                        after[i] = before[i];
                EXPECT_EQ(after, before) << "a rewrite wrote over the file as it was";
                EXPECT_EQ(Read(Reference()), FirstText);
            }
        }
    }
}

// A memo that is not there whole, as a power cut or a damaged copy leaves it: every reader
// refuses it with the engine's memo error (1003) naming the memo file, the record and the
// table, rather than serving it empty or cut.  A copy into another memo file writes nothing.
TEST_F(MemoDurability, AMemoThatIsNotThereWholeIsRefusedByEveryReaderNamingItsFileAndRecord)
{
    struct TDamage {
        const char* Name;
        TKind Kind;
        std::function<void(std::vector<uint8_t>&, std::size_t at)> Apply;  // at: the memo's first byte
        const char* Says;
    };
    const TDamage damages[] = {
        {"dBASE III text cut after its first sector", Kinds[0], [](auto& f, std::size_t at) { f.resize(at + 512); },
         "cut short"},
        {"dBASE III text cut inside its first sector", Kinds[0], [](auto& f, std::size_t at) { f.resize(at + 100); },
         "cut short"},
        {"dBASE III block of zeros", Kinds[0],
         [](auto& f, std::size_t at) { std::fill(f.begin() + static_cast<std::ptrdiff_t>(at), f.end(), 0); }, "zero"},
        {"dBASE IV block of zeros", Kinds[1],
         [](auto& f, std::size_t at) { std::fill(f.begin() + static_cast<std::ptrdiff_t>(at), f.end(), 0); }, "zero"},
        {"FoxPro block of zeros", Kinds[2],
         [](auto& f, std::size_t at) { std::fill(f.begin() + static_cast<std::ptrdiff_t>(at), f.end(), 0); }, "zeros"},
        // The header and the first blocks whole, a later block of the text's length zeroed (a
        // write lost at a power cut): served before as a memo of bytes.
        {"FoxPro text with a later block zeroed", Kinds[2],
         [](auto& f, std::size_t at) {
             const auto from = f.begin() + static_cast<std::ptrdiff_t>(at + 3 * 64);
             std::fill(from, from + 64, 0);
         },
         "zero byte"},
    };
    struct TReader {
        const char* Name;
        std::function<bool(TMemoFile&, int32_t)> Read;  // true: served
    };
    const TReader readers[] = {
        {"ReadMemo", [](TMemoFile& m, int32_t b) { std::string d; return ReadMemo(m, b, d); }},
        {"GetMemo", [](TMemoFile& m, int32_t b) { return GetMemo(m, b, 0); }},
        {"WinReadMemo", [](TMemoFile& m, int32_t b) { char buf[2048]; return WinReadMemo(m, b, buf, sizeof buf, 0); }},
        {"MemoLinesOf", [](TMemoFile& m, int32_t b) { std::vector<std::string> l; return MemoLinesOf(m, b, l); }},
        {"a read stream", [](TMemoFile& m, int32_t b) { return CreateBlobDescriptor(m, b, TTzStreamMode::smRead, 0) != 0; }},
        {"the text-file adapter",
         [](TMemoFile&, int32_t b) {
             int32_t block = b;
             TextFiles::TTextFile text;
             AssignMemo(text, block);
             const bool opened = text.Reset() == 0;
             (void)text.Close();
             return opened;
         }},
        {"a copy into another memo file", [](TMemoFile&, int32_t b) { return CopyMemoFrom(1, b) != 0; }},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.Name);
        Dbf4::CloseDatabases();
        Open(1, "T", damage.Kind, FirstText);
        const std::string table = path;
        const int32_t block = Reference();
        const std::string memoPath = SelectedMemoFile("test")->MemoName.str();
        Dbf4::CloseDatabases();
        auto bytes = DbfFixtures::ReadFile(memoPath);
        damage.Apply(bytes, static_cast<std::size_t>(block) * (damage.Kind.BlockSize ? damage.Kind.BlockSize : 512));
        DbfFixtures::WriteFile(memoPath, bytes);
        Open(2, "OTHER", damage.Kind, "another table's memo");
        const std::string otherMemo = SelectedMemoFile("test")->MemoName.str();
        const auto otherBefore = DbfFixtures::ReadFile(otherMemo);
        Dbf4::Select(1);
        Dbf4::Use(table + " EXCLUSIVE");
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
        Dbf4::Go(1);
        for (const TReader& reader : readers) {
            SCOPED_TRACE(reader.Name);
            base::DBFError = 0;
            const bool copy = std::string(reader.Name).find("copy") != std::string::npos;
            if (copy)
                Dbf4::Select(2);
            TMemoFile& memo = *MemoFileOfArea(1);
            EXPECT_FALSE(reader.Read(memo, block));
            EXPECT_EQ(base::DBFError, ecMemoAddress);
            for (const std::string& part : {memoPath, std::string("Record # 1 of ") + table, std::string(damage.Says)})
                EXPECT_NE(base::ErrorMessage.find(part), std::string::npos) << part << "\n" << base::ErrorMessage;
            if (copy) {
                EXPECT_EQ(DbfFixtures::ReadFile(otherMemo), otherBefore);
                Dbf4::Select(1);
            }
        }
    }
}

}  // namespace

}  // namespace MemoDurabilityTestSource
