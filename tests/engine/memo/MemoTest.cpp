// Memo files: the three formats as written, whole-memo writes, reads and copies, the dBASE IV
// free chain against damaged chains, the dead-block count, the header lock with its timed
// retries, blob streams, ciphered tables and the unit's registration.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/storage/Memo.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MemoTestSource {

using namespace Memo;
using MemoFixtures::BinaryBytes;
using MemoFixtures::CreateTable;
using MemoFixtures::Letters;
using MemoFixtures::TMemoTable;
using Tzcommon::TTzStreamMode;
namespace base = Tzcommon;

namespace {

// The length is given because the fourth byte is zero: built from the bare literal, the string
// would end after three bytes and the comparisons would miss the last one.
const std::string Mark("\xFF\xFF\x08\x00", 4);  // begins a dBASE IV memo

// Fixture for the memo tests. Tables are made in a scratch directory, and the process-wide
// settings that tests change are put back in TearDown, so one test's sharing mode or write hook
// does not reach the next.
class MemoFiles : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        // Reset before the base fixture's own teardown, so that its work no longer runs in
        // multi-user mode, with shortened writes or with a test's event pump.
        base::MultiUser = false;
        Tzdbflow::WriteLimitHook = nullptr;
        RuntimeHooks::SetEventPump(nullptr);
        EngineFixture::TearDown();
    }
    // A blockSize of 0 leaves the size to the format: 512 for both dBASE types and 64 for FoxPro,
    // as the first test checks. The lock tests must pass a shared mode, since they open the same
    // file a second time.
    std::unique_ptr<TMemoTable> Make(const std::string& name, uint8_t type, uint16_t blockSize = 0,
                                     uint8_t mode = FileModel::fmReadWriteExclusive)
    {
        return CreateTable(dir / name, type, blockSize, mode);
    }
    // Reads the file by its path and not through the open memo object, so the checks see what has
    // reached the file.
    std::vector<uint8_t> FileOf(const TMemoTable& t) { return DbfFixtures::ReadFile(t.MemoPath); }
    // A failed read is recorded as a test failure with the engine's message, and the test goes on
    // with whatever is in data. Cases that expect a refusal call ReadMemo themselves.
    std::string Read(TMemoTable& t, int32_t block)
    {
        std::string data;
        EXPECT_TRUE(ReadMemo(*t.File, block, data)) << base::ErrorMessage;
        return data;
    }

    TestPaths::ScratchDir dir{"memo"};
};

// One row of the format table. The name also becomes part of the file name, so it must differ
// between rows for the tables of one test to stay apart.
struct FormatCase {
    const char* name;
    uint8_t type;
    uint16_t blockSize;
};
// The dBASE IV rows put the block size below, at and above 512, so that a computation with a fixed
// 512 shows up in the loops over this table.
const FormatCase Formats[] = {
    {"III", MemoDbase3, 0}, {"IV512", MemoDbase4, 512}, {"IV1024", MemoDbase4, 1024}, {"IV64", MemoDbase4, 64},
    {"L7", MemoLevel7, 512}, {"FPT64", MemoFox, 64}, {"FPT512", MemoFox, 512},
};

TEST_F(MemoFiles, NewFilesHaveTheSizesOfTheirFormat)
{
    auto iii = Make("A", MemoDbase3);
    auto iv = Make("B", MemoDbase4);
    auto fpt = Make("C", MemoFox);
    auto a = FileOf(*iii), b = FileOf(*iv), c = FileOf(*fpt);
    // A dBASE III file starts as a 512-byte header block and one 0x1A byte, 513 in all. The dBASE
    // IV header is just 24 bytes long until a first memo is added, which pads it to a whole block.
    ASSERT_EQ(a.size(), 513u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[512], 0x1A);
    ASSERT_EQ(b.size(), 24u);
    // The header holds the table's name without its extension, filled up with zero bytes to eight.
    EXPECT_EQ(MemoFixtures::Bytes(b, 8, 8), std::string("B\0\0\0\0\0\0\0", 8));
    // Bytes 18 and 19 are the mark 0x0102, low byte first, and the block size follows at 20. A
    // later test clears the mark and expects the size to hold all the same.
    EXPECT_EQ(b[18], 2);
    EXPECT_EQ(b[19], 1);
    EXPECT_EQ(b[20] | (b[21] << 8), 512);
    ASSERT_EQ(c.size(), 512u);
    EXPECT_EQ(MemoFixtures::BE32(c, 0), 8u);  // 64-byte blocks: the first memo goes to block 8
    EXPECT_EQ((c[6] << 8) | c[7], 64);
    EXPECT_EQ(iii->File->BlockSize, 512);
    EXPECT_EQ(iv->File->BlockSize, 512);
    EXPECT_EQ(fpt->File->BlockSize, 64);
}

TEST_F(MemoFiles, FirstMemosTakeTheFirstBlockAfterTheHeader)
{
    auto iii = Make("A", MemoDbase3);
    std::string text = Letters(600);
    // Trailing spaces and line ends are cut before storing, so 600 characters go in and not 604.
    // The 0x1A mark then stands at 512 + 600 = 1112, and the 423 zero bytes from 1113 fill the
    // file up to 1536.
    EXPECT_EQ(AddMemo(*iii->File, text + "  \r\n"), 1);
    auto a = FileOf(*iii);
    ASSERT_EQ(a.size(), 512u + 1024u);  // 600 characters take two blocks
    EXPECT_EQ(MemoFixtures::Bytes(a, 512, 600), text);
    EXPECT_EQ(a[1112], 0x1A);
    EXPECT_EQ(MemoFixtures::Bytes(a, 1113, 423), std::string(423, '\0'));
    // The file is now 1536 bytes, three blocks of 512, so block 3 is the next free one.
    EXPECT_EQ(MemoFixtures::LE32(a, 0), 3u);

    auto iv = Make("B", MemoDbase4);
    EXPECT_EQ(AddMemo(*iv->File, "hello"), 1);
    auto b = FileOf(*iv);
    // Memo data is not padded at the end: 512 bytes of header block, 8 of memo header and 5 of
    // text make 525. The next free block is rounded up from that, 525 / 512 giving 2.
    ASSERT_EQ(b.size(), 512u + 8 + 5);
    EXPECT_EQ(MemoFixtures::Bytes(b, 24, 488), std::string(488, '\0'));
    EXPECT_EQ(MemoFixtures::Bytes(b, 512, 4), Mark);
    // A dBASE IV length counts the memo's own 8-byte header, so five characters are stored as 13.
    // The FoxPro length below is the bare 5, high byte first.
    EXPECT_EQ(MemoFixtures::LE32(b, 516), 13u);
    EXPECT_EQ(MemoFixtures::LE32(b, 0), 2u);

    auto fpt = Make("C", MemoFox);
    EXPECT_EQ(AddMemo(*fpt->File, "hello"), 8);
    auto c = FileOf(*fpt);
    EXPECT_EQ(MemoFixtures::BE32(c, 512), 1u);
    EXPECT_EQ(MemoFixtures::BE32(c, 516), 5u);
    // The file is 525 bytes here too, but in blocks of 64 that is a little over eight, so the next
    // free block is 9.
    EXPECT_EQ(MemoFixtures::BE32(c, 0), 9u);
}

// A FoxPro file cut inside its 512-byte header (the fuzz target's find: the memo went into the
// header's bytes, where no reader looks for one) still gets its new memo after the header,
// and the memo reads back.
TEST_F(MemoFiles, AMemoAddedToAFileShorterThanItsHeaderGoesAfterTheHeader)
{
    auto t = Make("S", MemoFox);
    t->Close();
    auto bytes = FileOf(*t);
    // The 72 bytes left still hold the next free block at 0 and the block size at 6, so the file
    // opens. Rounded up from its size, the next block would be 2, which lies inside the 512-byte
    // header.
    bytes.resize(72);
    DbfFixtures::WriteFile(t->MemoPath, bytes);
    t->Reopen();
    ASSERT_TRUE(t->File);
    const int32_t block = AddMemo(*t->File, "after the header");
    EXPECT_EQ(block, 8);  // 512 / 64
    std::string data;
    ASSERT_TRUE(ReadMemo(*t->File, block, data)) << base::ErrorMessage;
    EXPECT_EQ(data, "after the header");
    // A block inside the header is no memo, for readers and rewrites alike.
    EXPECT_FALSE(ReadMemo(*t->File, 2, data));
    EXPECT_NE(base::ErrorMessage.find("lies in the file's header"), std::string::npos) << base::ErrorMessage;
}

TEST_F(MemoFiles, BlankTextsWriteNothing)
{
    auto iii = Make("A", MemoDbase3);
    // Once the trailing blanks are cut nothing is left, and 0 is the block number that stands for
    // no memo. The size of 513 shows that not even an empty block was added.
    EXPECT_EQ(AddMemo(*iii->File, " \r\n\t "), 0);
    EXPECT_EQ(FileOf(*iii).size(), 513u);
    // Copying block 0 gives 0 again and is no error, so a record without a memo can be copied like
    // the others.
    EXPECT_EQ(CopyMemo(*iii->File, 0, *iii->File), 0);
    EXPECT_EQ(FileOf(*iii).size(), 513u);
}

TEST_F(MemoFiles, EveryFormatReadsBackWhatItStored)
{
    for (const FormatCase& f : Formats) {
        SCOPED_TRACE(f.name);
        auto t = Make(std::string("T") + f.name, f.type, f.blockSize);
        std::string text = "Grey angelfish\r\nPomacanthus arcuatus";
        std::string big = Letters(600);
        std::string binary = BinaryBytes(700);
        int32_t a = AddMemo(*t->File, text);
        int32_t b = AddMemo(*t->File, big);
        // With 0 as the old block, ReplaceMemo has nothing to replace and stores a new memo.
        int32_t c = ReplaceMemo(*t->File, 0, binary);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, a);
        // Tested against zero and not for being positive, because the dBASE III number of a binary
        // memo is below zero.
        ASSERT_NE(c, 0);
        EXPECT_EQ(c < 0, f.type == MemoDbase3);  // a binary memo in a dBASE III file is negative
        EXPECT_EQ(ReplaceMemo(*t->File, 0, ""), 0);
        EXPECT_EQ(Read(*t, a), text);
        EXPECT_EQ(Read(*t, b), big);
        EXPECT_EQ(Read(*t, c), binary);
        // Block 0 reads as an empty text and counts as a success; Read would record a failure
        // otherwise.
        EXPECT_EQ(Read(*t, 0), "");
        // The header's next free block is always the end of the file.
        auto bytes = FileOf(*t);
        uint32_t next = f.type == MemoFox ? MemoFixtures::BE32(bytes, 0) : MemoFixtures::LE32(bytes, 0);
        // The size is rounded up to whole blocks. Nothing has been freed in these files, so the
        // dBASE IV entry, which can also be the head of a free chain, names the end of the file
        // here.
        EXPECT_EQ(next, (bytes.size() + t->File->BlockSize - 1) / t->File->BlockSize);
    }
}

TEST_F(MemoFiles, Dbase4RewritesLeaveTheMemoTheyReplaceWholeAndCountItDead)
{
    // The record on the disk names the old memo until its own write is done: a rewrite that
    // fits in the old blocks still goes elsewhere, so a lost or torn write cannot spoil it.
    auto t = Make("A", MemoDbase4, 512);
    // 1000 characters and the 8-byte header are 1008 bytes, two blocks of 512. The rewrite below
    // needs 308 bytes and would fit in them, which makes its move past b worth checking.
    int32_t a = AddMemo(*t->File, Letters(1000));   // two blocks
    int32_t b = AddMemo(*t->File, "after");
    const auto before = FileOf(*t);
    int32_t shorter = ReplaceMemo(*t->File, a, Letters(300));
    EXPECT_GT(shorter, b);
    EXPECT_EQ(Read(*t, shorter), Letters(300));
    EXPECT_EQ(Read(*t, a), Letters(1000));
    // Compares the raw bytes of blocks 1 and 2 with the copy taken before the rewrite. Reading a
    // back would not notice a change behind its text or in a link.
    EXPECT_EQ(MemoFixtures::Bytes(FileOf(*t), 512, 1024), MemoFixtures::Bytes(before, 512, 1024));
    EXPECT_EQ(Read(*t, b), "after");
    // 3008 bytes need six blocks. This replaces a memo that was itself a replacement, so the old
    // one must again stay readable.
    int32_t grown = ReplaceMemo(*t->File, shorter, Letters(3000));
    EXPECT_GT(grown, shorter);
    EXPECT_EQ(Read(*t, grown), Letters(3000));
    EXPECT_EQ(Read(*t, shorter), Letters(300));
    EXPECT_EQ(Read(*t, b), "after");
    // Dead: a's two blocks and shorter's one, of the seven before the header's next free block.
    EXPECT_DOUBLE_EQ(ActiveMemos(*t->File), 1.0 - 3.0 / (MemoFixtures::LE32(FileOf(*t), 0) - 1));
}

TEST_F(MemoFiles, MemosCopyBetweenTheFormatsAndBack)
{
    auto iii = Make("A", MemoDbase3);
    auto iv = Make("B", MemoDbase4, 1024);
    auto fpt = Make("C", MemoFox, 64);
    std::string text = "Blue tang, Acanthurus coeruleus";
    std::string big = Letters(600);
    std::string binary = BinaryBytes(1500);
    int32_t t3 = AddMemo(*iii->File, text);
    int32_t b3 = AddMemo(*iii->File, big);
    int32_t bin4 = ReplaceMemo(*iv->File, 0, binary);

    // The text goes from dBASE III through dBASE IV and FoxPro and back. The positive number at
    // the end shows that it was still treated as text after passing through both other formats.
    int32_t t4 = CopyMemo(*iii->File, t3, *iv->File);
    int32_t t5 = CopyMemo(*iv->File, t4, *fpt->File);
    int32_t back = CopyMemo(*fpt->File, t5, *iii->File);
    EXPECT_GT(back, 0);
    EXPECT_EQ(Read(*iv, t4), text);
    EXPECT_EQ(Read(*fpt, t5), text);
    EXPECT_EQ(Read(*iii, back), text);

    int32_t big5 = CopyMemo(*iii->File, b3, *fpt->File);
    EXPECT_EQ(Read(*iv, CopyMemo(*fpt->File, big5, *iv->File)), big);

    // A binary memo goes into dBASE III with its header and a negative number, and back.
    int32_t bin3 = CopyMemo(*iv->File, bin4, *iii->File);
    // The sign is just the sign of binary content; the block itself is at -bin3 * 512 in the file.
    // In dBASE IV the same memo has a positive number again, since each memo there has a header.
    EXPECT_LT(bin3, 0);
    auto bytes = FileOf(*iii);
    EXPECT_EQ(MemoFixtures::Bytes(bytes, static_cast<std::size_t>(-bin3) * 512, 4), Mark);
    EXPECT_EQ(Read(*iii, bin3), binary);
    int32_t again = CopyMemo(*iii->File, bin3, *iv->File);
    EXPECT_GT(again, 0);
    EXPECT_EQ(Read(*iv, again), binary);
    EXPECT_EQ(Read(*fpt, CopyMemo(*iii->File, bin3, *fpt->File)), binary);
}

TEST_F(MemoFiles, CopyUsesTheOpenFilesBlockSizeWhenTheSizeMarkIsMissing)
{
    // With blocks of 1024, a lies at byte 1024 as block 1 and b at byte 2048 as block 2. Taken as
    // blocks of 512, number 2 would lead to byte 1024 and the copy would bring back "first" in
    // place of "second memo".
    auto iv = Make("A", MemoDbase4, 1024);
    int32_t a = AddMemo(*iv->File, "first");
    int32_t b = AddMemo(*iv->File, "second memo");
    iv->Close();
    auto bytes = DbfFixtures::ReadFile(dir / "A.DBT");
    bytes[18] = bytes[19] = 0;  // no 0x0102 mark: the size at 20 still holds
    DbfFixtures::WriteFile(dir / "A.DBT", bytes);
    iv->Reopen();
    ASSERT_TRUE(iv->File);
    auto iii = Make("B", MemoDbase3);
    EXPECT_EQ(Read(*iii, CopyMemo(*iv->File, b, *iii->File)), "second memo");
    EXPECT_EQ(Read(*iii, CopyMemo(*iv->File, a, *iii->File)), "first");
}

TEST_F(MemoFiles, DefaultTypeAndBlockSize)
{
    // The setter returns the type that was in force before, and it moves the default block size
    // along: 64 for FoxPro, 512 for dBASE IV.
    EXPECT_EQ(SetDefaultMemoType(MemoFox), MemoDbase4);
    EXPECT_EQ(base::DefaultTZMemoBlockSize, 64);
    SetNewMemoType(0x30);
    EXPECT_EQ(base::DefaultTZMemoType, MemoFox);
    EXPECT_EQ(SetDefaultMemoType(MemoDbase4), MemoFox);
    EXPECT_EQ(base::DefaultTZMemoBlockSize, 512);
    // Sizes from 1 to 32 count units of 512 bytes, so 2 gives 1024 and 32 gives 16384. From 33 on
    // the value is taken as bytes, with 16384 as the ceiling, so 20000 is cut down. Zero gives the
    // largest size.
    struct {
        uint16_t size, expected;
    } sizes[] = {{2, 1024}, {33, 33}, {20000, 16384}, {0, 16384}, {32, 16384}};
    for (auto c : sizes) {
        SetMemoBlockSize(c.size);
        EXPECT_EQ(base::DefaultTZMemoBlockSize, c.expected) << c.size;
    }
    SetNewMemoType(MemoDbase3);
    // In dBASE IV a 2 became 1024 above. For dBASE III the size stays at 512 whatever is asked.
    SetMemoBlockSize(2);
    EXPECT_EQ(base::DefaultTZMemoBlockSize, 512);
}

TEST_F(MemoFiles, ActiveMemosStaysBetweenZeroAndOne)
{
    auto t = Make("A", MemoDbase4);
    // A file without memos has no used blocks to divide by, and counts as fully active.
    EXPECT_EQ(ActiveMemos(*t->File), 1.0);
    t->Close();
    auto bytes = DbfFixtures::ReadFile(t->MemoPath);
    bytes.resize(11 * 512, 0);
    // The next free block 11 means ten blocks in use after the header. The dead count at byte 32
    // is set to 5, so the active share is 1 - 5 / 10 = 0.5.
    MemoFixtures::PutLE32(bytes, 0, 11);
    MemoFixtures::PutLE32(bytes, 32, 5);
    DbfFixtures::WriteFile(t->MemoPath, bytes);
    auto& again = t;
    again->Reopen();
    ASSERT_TRUE(again->File);
    EXPECT_DOUBLE_EQ(ActiveMemos(*again->File), 0.5);
    // Reads counted once: two writes after one read of three pieces add 3, not 6.
    ChunksRead = 3;
    // This write adds the three pieces to the dead count, 5 + 3 = 8, and sets ChunksRead back to
    // 0, so the second write has nothing left to add.
    AddMemo(*again->File, "one");
    AddMemo(*again->File, "two");
    auto now = DbfFixtures::ReadFile(dir / "A.DBT");
    EXPECT_EQ(MemoFixtures::LE32(now, 32), 8u);
    EXPECT_EQ(ChunksRead, 0);
    // A count above the blocks used gives 0, not a negative fraction.
    AddDeadBlocks(*again->File, 1000);
    EXPECT_EQ(ActiveMemos(*again->File), 0.0);
}

TEST_F(MemoFiles, SmallDbase4BlocksKeepTheFirstMemosMark)
{
    // The dead count takes bytes 32 to 35. With blocks of 33 or 35 bytes, block 1 begins inside
    // that range, and storing the count would spoil the first memo's mark. From 36 on there is
    // room for both.
    for (uint16_t size : {33, 35, 36}) {
        SCOPED_TRACE(size);
        auto t = Make("S" + std::to_string(size), MemoDbase4);
        t->File->BlockSize = size;  // as a file made elsewhere with small blocks opens
        ChunksRead = 4;
        int32_t a = AddMemo(*t->File, "first memo");
        // Set again because the write before it has used the count up. Two times 4 is the 8
        // expected at byte 32 where the block size leaves room for it.
        ChunksRead = 4;
        int32_t b = ReplaceMemo(*t->File, 0, "second");
        EXPECT_EQ(Read(*t, a), "first memo");
        EXPECT_EQ(Read(*t, b), "second");
        auto bytes = FileOf(*t);
        EXPECT_EQ(MemoFixtures::Bytes(bytes, static_cast<std::size_t>(a) * size, 4), Mark);
        // Compares two truths: the count is 8 exactly when the block size is at least 36. For 33
        // and 35 the same four bytes take in the start of the first memo's mark.
        EXPECT_EQ(MemoFixtures::LE32(bytes, 32) == 8u, size >= 36);
        EXPECT_LE(ActiveMemos(*t->File), 1.0);
        EXPECT_GE(ActiveMemos(*t->File), 0.0);
    }
}

// ---- Corrupt files ----------------------------------------------------------------------------

// A memo whose length could not be stored, or runs past the file's end, is refused: cut at the
// end it would take in every memo after it, or nothing.  The message names the memo file, the
// record and its table.
TEST_F(MemoFiles, CorruptLengthsAreRefused)
{
    for (uint8_t type : {MemoDbase4, MemoFox}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto t = Make(type == MemoFox ? "F" : "D", type, 512);
        int32_t a = AddMemo(*t->File, "short memo");
        int32_t b = AddMemo(*t->File, "another one");
        t->Close();
        auto bytes = DbfFixtures::ReadFile(t->MemoPath);
        // The length is the second four-byte field of a memo's header. FoxPro stores it high byte
        // first and dBASE IV low byte first, so the shift runs in opposite directions.
        auto setLength = [&](int32_t block, uint32_t v) {
            std::size_t at = static_cast<std::size_t>(block) * 512 + 4;
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<uint8_t>(type == MemoFox ? v >> (8 * (3 - i)) : v >> (8 * i));
        };
        const uint32_t header = type == MemoFox ? 0 : 8;  // a dBASE IV length counts its header
        // The bytes from the start of b's data to the end of the file. As b is the last memo, room
        // + header is the largest length that still fits, and one more is the smallest that must
        // be refused.
        const uint32_t room = static_cast<uint32_t>(bytes.size() - static_cast<std::size_t>(b) * 512 - 8);
        for (const auto& [length, readable] : {std::pair<uint32_t, bool>{0x80000000u, false}, {0x7FFFFFFFu, false},
                                              {room + header + 1, false}, {room + header, true}}) {
            SCOPED_TRACE(length);
            setLength(a, 0x80000000u);  // 2^31: read as negative by a signed reader
            setLength(b, length);
            DbfFixtures::WriteFile(t->MemoPath, bytes);
            t->Reopen();
            ASSERT_TRUE(t->File);
            std::string data;
            EXPECT_FALSE(ReadMemo(*t->File, a, data));
            EXPECT_EQ(base::DBFError, ecMemoAddress);
            // DBFError keeps its value until it is cleared, so it is reset before each call whose
            // own error is to be seen.
            base::DBFError = 0;
            // A blob stream is refused when it is opened, with the same error as a whole-memo
            // read, so no caller gets a stream over a bad length.
            EXPECT_EQ(CreateBlobDescriptor(*t->File, a, TTzStreamMode::smRead, 0), 0);
            EXPECT_EQ(base::DBFError, ecMemoAddress);
            base::DBFError = 0;
            EXPECT_EQ(ReadMemo(*t->File, b, data), readable);
            if (readable) {
                EXPECT_EQ(data.substr(0, 11), "another one");
                // The longest valid length takes in whatever lies between the text and the end of
                // the file, so the first eleven characters are compared separately from the size.
                EXPECT_EQ(data.size(), room);
            } else {
                EXPECT_EQ(base::DBFError, ecMemoAddress);
                EXPECT_TRUE(data.empty());
                for (const std::string& part : {t->MemoPath, t->Path, std::string("has a memo length of")})
                    EXPECT_NE(base::ErrorMessage.find(part), std::string::npos) << base::ErrorMessage;
            }
            base::DBFError = 0;
            EXPECT_EQ(CreateBlobDescriptor(*t->File, b, TTzStreamMode::smRead, 0) != 0, readable);
            DestroyBlobDescriptor(*t->File);
            // Block 5000 would start at byte 2,560,000, far past the end of this small file.
            EXPECT_FALSE(ReadMemo(*t->File, 5000, data));
            EXPECT_EQ(base::DBFError, ecMemoAddress);
            t->Close();
        }
    }
}

// A block past the end is treated by what is asked of it. Replacing such a memo stores the new
// text at a fresh place, removing it does nothing, and neither sets an error; opening it for
// reading fails with ecMemoAddress.
TEST_F(MemoFiles, BlocksOutsideTheFileNameNoMemo)
{
    auto t = Make("A", MemoDbase4);
    int32_t a = ReplaceMemo(*t->File, 999999, "placed anew");
    EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
    EXPECT_EQ(Read(*t, a), "placed anew");
    EXPECT_EQ(WriteBlobLow(*t->File, 999999, nullptr, 0), 0);
    EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
    EXPECT_EQ(CreateBlobDescriptor(*t->File, 999999, TTzStreamMode::smRead, 0), 0);
    EXPECT_EQ(base::DBFError, ecMemoAddress);
}

TEST_F(MemoFiles, Dbase3TextEndsAtItsMarkOrAZeroByte)
{
    auto t = Make("A", MemoDbase3);
    t->Close();
    auto bytes = DbfFixtures::ReadFile(t->MemoPath);
    // Three blocks: the header, and memos at 1 and 2. A dBASE III text has no stored length, so
    // its end must be found in the bytes. Block 1 has zero filling and no 0x1A, block 2 has two
    // marks, of which the first one counts.
    bytes.resize(3 * 512, 0);
    MemoFixtures::PutLE32(bytes, 0, 3);
    std::memcpy(bytes.data() + 512, "padded, no mark", 15);
    std::memcpy(bytes.data() + 1024, "marked\x1A\x1A", 8);
    DbfFixtures::WriteFile(t->MemoPath, bytes);
    t->Reopen();
    EXPECT_EQ(Read(*t, 1), "padded, no mark");
    EXPECT_EQ(Read(*t, 2), "marked");
}

// Builds a dBASE IV memo file of `blocks` 512-byte blocks with memos at the given blocks and
// the given free-chain entries, and opens it behind table A.
class MemoChains : public MemoFiles {
protected:
    // A free run as it lies in the file: its first block holds the number of the next free run and
    // then the count of blocks in this one, both four bytes, low byte first.
    struct Entry {
        uint32_t block, next, run;
    };
    // blocks counts the header block too, so the numbers in use go from 1 to blocks - 1, and a
    // link equal to blocks means the end of the file. The entries are written as given, without
    // any check, which lets a test build loops and links into memos.
    std::unique_ptr<TMemoTable> Craft(uint32_t blocks, uint32_t head, std::vector<uint32_t> memos, std::vector<Entry> chain,
                                      const std::string& name = "A")
    {
        // The file is first made by the engine, so that the header fields not set below, such as
        // the block size, are valid.
        auto t = Make(name, MemoDbase4, 512);
        t->Close();
        auto bytes = DbfFixtures::ReadFile(t->MemoPath);
        bytes.resize(blocks * 512, 0);
        MemoFixtures::PutLE32(bytes, 0, head);
        for (uint32_t m : memos) {
            // The text names its own block, so a memo that was overwritten or read from the wrong
            // place is recognised by ExpectMemos.
            std::string text = "memo at " + std::to_string(m);
            std::memcpy(bytes.data() + m * 512, "\xFF\xFF\x08\x00", 4);
            MemoFixtures::PutLE32(bytes, m * 512 + 4, static_cast<uint32_t>(text.size() + 8));
            std::memcpy(bytes.data() + m * 512 + 8, text.data(), text.size());
        }
        for (Entry e : chain) {
            MemoFixtures::PutLE32(bytes, e.block * 512, e.next);
            MemoFixtures::PutLE32(bytes, e.block * 512 + 4, e.run);
        }
        DbfFixtures::WriteFile(t->MemoPath, bytes);
        t->Reopen();
        return t;
    }
    void ExpectMemos(TMemoTable& t, std::vector<uint32_t> memos)
    {
        for (uint32_t m : memos)
            EXPECT_EQ(Read(t, static_cast<int32_t>(m)), "memo at " + std::to_string(m)) << m;
    }
    // Read from the file on each call. The head is the dBASE IV header's first number: the first
    // free run, or the end of the file when no run is left.
    uint32_t Head(TMemoTable& t) { return MemoFixtures::LE32(FileOf(t), 0); }
};

TEST_F(MemoChains, ATakenRunLeavesTheChain)
{
    // Chain: 0 -> 2 (run 2) -> 5 (run 1) -> 8 (the end).  Memos at 1, 4, 6, 7.
    auto t = Craft(8, 2, {1, 4, 6, 7}, {{2, 5, 2}, {5, 8, 1}});
    // The run at 2 fits exactly, so it leaves the chain whole and the head moves on to its
    // successor, 5.
    EXPECT_EQ(AllocateMemoBlocks(*t->File, 2, " [test]"), 2);
    EXPECT_EQ(Head(*t), 5u);
    EXPECT_EQ(AllocateMemoBlocks(*t->File, 1, " [test]"), 5);
    EXPECT_EQ(Head(*t), 8u);
    // Nothing left: the end of the file, whose new end becomes the head.
    EXPECT_EQ(AllocateMemoBlocks(*t->File, 1, " [test]"), 8);
    EXPECT_EQ(Head(*t), 9u);
    ExpectMemos(*t, {1, 4, 6, 7});
}

TEST_F(MemoChains, ALargerRunIsSplit)
{
    // Blocks 2 to 7 are one free run of six. Taking two leaves 4 to 7, so block 4 must get an
    // entry of its own with the old link to 9 and a run of 4, and the head must point there.
    auto t = Craft(9, 2, {1, 8}, {{2, 9, 6}});
    EXPECT_EQ(AllocateMemoBlocks(*t->File, 2, " [test]"), 2);
    EXPECT_EQ(Head(*t), 4u);
    auto bytes = FileOf(*t);
    EXPECT_EQ(MemoFixtures::LE32(bytes, 4 * 512), 9u);
    EXPECT_EQ(MemoFixtures::LE32(bytes, 4 * 512 + 4), 4u);
    EXPECT_EQ(AllocateMemoBlocks(*t->File, 4, " [test]"), 4);
    ExpectMemos(*t, {1, 8});
}

TEST_F(MemoChains, AStaleLinkToAMemoIsNeverWrittenIntoIt)
{
    // A run taken elsewhere stayed linked: the head names memo 2, which links nowhere sane.
    auto t = Craft(6, 2, {1, 2, 3}, {});
    int32_t block = ReplaceMemo(*t->File, 0, Letters(700));
    EXPECT_EQ(block, 6);
    ExpectMemos(*t, {1, 2, 3});
    EXPECT_EQ(Read(*t, block), Letters(700));
    // A walk met while freeing stops at the memo as well.
    auto u = Craft(8, 4, {1, 5}, {{4, 5, 1}}, "B");
    FreeMemoBlocks(*u->File, 6, 512);
    EXPECT_EQ(base::DBFError, 0);
    ExpectMemos(*u, {1, 5});
}

TEST_F(MemoChains, LoopsEndTheWalk)
{
    // One entry that links to itself, and two that link to each other. The runs are one block
    // long, so the request for three is never met, and a walk that looked just for the end of the
    // chain would not finish.
    for (auto chain : {std::vector<Entry>{{2, 2, 1}}, std::vector<Entry>{{2, 4, 1}, {4, 2, 1}}}) {
        auto t = Craft(6, 2, {1, 3, 5}, chain);
        EXPECT_EQ(AllocateMemoBlocks(*t->File, 3, " [test]"), 6);
        ExpectMemos(*t, {1, 3, 5});
        FreeMemoBlocks(*t->File, 5, 512);  // must return, whatever it records
        EXPECT_EQ(Read(*t, 1), "memo at 1");
        t->Close();
    }
}

TEST_F(MemoChains, FreedBlocksJoinTheChainInOrder)
{
    auto t = Craft(10, 6, {1, 2, 3, 4}, {{6, 10, 2}});
    // The last argument is in bytes: 512 frees one block and 1024 two. Block 2 lies before the old
    // head 6, so it becomes the head itself.
    FreeMemoBlocks(*t->File, 2, 512);
    EXPECT_EQ(Head(*t), 2u);
    FreeMemoBlocks(*t->File, 4, 1024);
    auto bytes = FileOf(*t);
    EXPECT_EQ(MemoFixtures::LE32(bytes, 2 * 512), 4u);
    EXPECT_EQ(MemoFixtures::LE32(bytes, 4 * 512), 6u);
    // Blocks 4 and 5 touch the run at 6 but are not joined with it: the entry keeps its own count
    // of 2. The chain is now 2, 4, 6, in the order of the blocks.
    EXPECT_EQ(MemoFixtures::LE32(bytes, 4 * 512 + 4), 2u);
    // The run at 2 has one block and is passed over; the one at 4 is the first that fits. As it is
    // not the head, the link in block 2 has to change to 6 and the header stays as it is.
    EXPECT_EQ(AllocateMemoBlocks(*t->File, 2, " [test]"), 4);
    EXPECT_EQ(MemoFixtures::LE32(FileOf(*t), 2 * 512), 6u);
    // Blocks that are free already (inside a run, or reaching into the next) change nothing.
    auto before = FileOf(*t);
    // Block 7 lies inside the run of 6 and 7. The next call names 5 and 6, whose second block is
    // free, and the last names 1 and 2, where 2 is the head. Linking any of them would list a
    // block twice and let two memos share it.
    FreeMemoBlocks(*t->File, 7, 512);
    FreeMemoBlocks(*t->File, 5, 1024);
    FreeMemoBlocks(*t->File, 1, 1024);
    EXPECT_EQ(FileOf(*t), before);
}

// ---- The header lock ------------------------------------------------------------------------

TEST_F(MemoFiles, AHeldHeaderByteGivesTheTimed1017ThenSuccessAfterRelease)
{
    // The header lock is tested with multi-user mode on and a shared open. The second TFile plays
    // the other program.
    base::MultiUser = true;
    auto t = Make("A", MemoDbase4, 512, FileModel::fmReadWriteShared);
    FileModel::TFile other;
    ASSERT_EQ(other.Open(t->MemoPath, FileModel::fmReadWriteShared), 0);
    ASSERT_EQ(other.Lock(Layout::HeaderLockOffset, Layout::HeaderLockLength), 0);

    // On a clock that moves 10 ms per reading, each pause between attempts pumps five
    // times: a count that a busy machine cannot stretch as it stretches the real clock.
    uint32_t ticks = 0;
    DateTimes::SetTickSource([&] { return ticks += 10; });
    int pauses = 0;
    RuntimeHooks::SetEventPump([&] { ++pauses; });
    // The lock is held through all the attempts, so the memo is not stored and 0 comes back. The
    // message names the calling routine.
    EXPECT_EQ(AddMemo(*t->File, "waits"), 0);
    DateTimes::SetTickSource(nullptr);
    RuntimeHooks::SetEventPump(nullptr);
    EXPECT_EQ(base::DBFError, ecMemoLock);
    EXPECT_NE(base::ErrorMessage.find("[AddMemo()]"), std::string::npos);
    // There is no pause after the last attempt, hence one pause fewer than attempts. Each pause
    // lasts HeaderLockPauseMs on the fake clock, which gives one pump for every 10 ms.
    EXPECT_EQ(pauses, static_cast<int>((HeaderLockAttempts - 1) * HeaderLockPauseMs / 10));
    // Still the bare header of a new dBASE IV file: without the lock nothing was written, not even
    // the padding to a full block.
    EXPECT_EQ(FileOf(*t).size(), 24u);

    // Released by the other program while we wait: the next attempt gets it.
    int pumps = 0;
    // The pump runs during the pauses, so the third call frees the byte while AddMemo is still
    // waiting. The memo then goes to block 1, as the failed call before it used up nothing.
    RuntimeHooks::SetEventPump([&] {
        if (++pumps == 3)
            (void)other.Unlock(Layout::HeaderLockOffset, Layout::HeaderLockLength);
    });
    base::DBFError = 0;
    int32_t block = AddMemo(*t->File, "gets in");
    EXPECT_EQ(block, 1);
    EXPECT_EQ(base::DBFError, 0);
    EXPECT_FALSE(t->File->HeaderLocked);
    // And the lock is free again for the other program.
    EXPECT_EQ(other.Lock(Layout::HeaderLockOffset, Layout::HeaderLockLength), 0);
}

TEST_F(MemoFiles, AWritingBlobHoldsTheHeaderLockUntilClosed)
{
    base::MultiUser = true;
    auto t = Make("A", MemoFox, 64, FileModel::fmReadWriteShared);
    // Opening for writing already assigns the block, but the header's next free block is set from
    // the file size once the data is there. The lock must cover the time between, or another
    // program could be given the same block.
    int32_t block = CreateBlobDescriptor(*t->File, 0, TTzStreamMode::smWrite, 0);
    ASSERT_GT(block, 0);
    FileModel::TFile other;
    ASSERT_EQ(other.Open(t->MemoPath, FileModel::fmReadWriteShared), 0);
    EXPECT_NE(other.Lock(Layout::HeaderLockOffset, Layout::HeaderLockLength), 0);
    DestroyBlobDescriptor(*t->File);
    EXPECT_EQ(other.Lock(Layout::HeaderLockOffset, Layout::HeaderLockLength), 0);
}

TEST_F(MemoFiles, AShortWriteIsReportedAndReleasesTheLock)
{
    base::MultiUser = true;
    auto t = Make("A", MemoDbase3, 0, FileModel::fmReadWriteShared);
    // The hook gets the number of bytes to be written and returns how many may go through, here
    // half, as on a full disk.
    Tzdbflow::WriteLimitHook = [](std::size_t n) { return n / 2; };
    EXPECT_EQ(AddMemo(*t->File, Letters(100)), 0);
    EXPECT_NE(base::DBFError, 0);
    // The failed write must give the lock back itself, or other programs would stay shut out of
    // the file. The write after it shows that this file object can still be used.
    EXPECT_FALSE(t->File->HeaderLocked);
    Tzdbflow::WriteLimitHook = nullptr;
    base::DBFError = 0;
    EXPECT_GT(AddMemo(*t->File, "fine"), 0);
}

// ---- Blob streams -----------------------------------------------------------------------------

TEST_F(MemoFiles, BlobWritesEndWithTheNextFreeBlockFromTheFileSize)
{
    for (const FormatCase& f : Formats) {
        SCOPED_TRACE(f.name);
        auto t = Make(std::string("B") + f.name, f.type, f.blockSize);
        AddMemo(*t->File, "before");
        std::string data = BinaryBytes(1000);
        int32_t block = WriteBlob(*t->File, data.data(), static_cast<uint16_t>(data.size()));
        ASSERT_NE(block, 0);
        EXPECT_EQ(block < 0, f.type == MemoDbase3);
        auto bytes = FileOf(*t);
        uint32_t next = f.type == MemoFox ? MemoFixtures::BE32(bytes, 0) : MemoFixtures::LE32(bytes, 0);
        EXPECT_EQ(next, (bytes.size() + t->File->BlockSize - 1) / t->File->BlockSize);
        EXPECT_EQ(Read(*t, block), data);
        // The next memo goes after the blob.
        int32_t after = AddMemo(*t->File, "after");
        // A dBASE III blob has a negative number, so its block is compared without the sign.
        EXPECT_GT(after, block < 0 ? -block : block);
        EXPECT_EQ(Read(*t, block), data);
    }
}

TEST_F(MemoFiles, Dbase3BlobsAreBinaryMemos)
{
    auto t = Make("A", MemoDbase3);
    std::string data = BinaryBytes(700);
    int32_t block = WriteBlob(*t->File, data.data(), 700);
    ASSERT_LT(block, 0);
    auto bytes = FileOf(*t);
    EXPECT_EQ(MemoFixtures::Bytes(bytes, static_cast<std::size_t>(-block) * 512, 4), Mark);
    // 700 bytes of data and the 8-byte header, counted together as in dBASE IV.
    EXPECT_EQ(MemoFixtures::LE32(bytes, static_cast<std::size_t>(-block) * 512 + 4), 708u);
    std::string back(800, '\0');
    // Asked for 800 bytes, the read stops at the 700 stored. ReadBlob leaves its stream open for
    // ReadBlobNext, so it has to be closed with DestroyBlobDescriptor.
    EXPECT_EQ(ReadBlob(*t->File, block, back.data(), 800), 700);
    DestroyBlobDescriptor(*t->File);
    back.resize(700);
    EXPECT_EQ(back, data);
}

TEST_F(MemoFiles, ReadingStopsAtTheEndOfTheMemo)
{
    auto t = Make("A", MemoDbase3);
    int32_t text = AddMemo(*t->File, "ten chars!");
    AddMemo(*t->File, "the next memo");
    char buf[1000];
    ASSERT_NE(CreateBlobDescriptor(*t->File, text, TTzStreamMode::smRead, 0), 0);
    // The text has no stored length, so the reader must find the 0x1A mark itself and not run on
    // into the next memo, which lies within the 1000 bytes asked for.
    EXPECT_EQ(ReadBlobStream(*t->File, buf, 1000), 10);
    EXPECT_EQ(std::string(buf, 10), "ten chars!");
    // The last argument is the origin: 0 counts from the start, 1 from the current position, 2
    // from the end. From position 3, the next read can give just the remaining seven characters.
    EXPECT_EQ(SeekBlobStream(*t->File, 0, 2), 10);
    EXPECT_EQ(SeekBlobStream(*t->File, 3, 0), 3);
    EXPECT_EQ(ReadBlobNext(*t->File, buf, 100), 7);
    DestroyBlobDescriptor(*t->File);
    // Unknown length found by seeking to the end first.
    ASSERT_NE(CreateBlobDescriptor(*t->File, text, TTzStreamMode::smRead, 0), 0);
    // Nothing has been read on this stream yet, so the seek has to find the end of the text first:
    // 10 - 4 = 6, with four characters left to read.
    EXPECT_EQ(SeekBlobStream(*t->File, -4, 2), 6);
    EXPECT_EQ(ReadBlobStream(*t->File, buf, 100), 4);
    DestroyBlobDescriptor(*t->File);

    auto iv = Make("B", MemoDbase4);
    int32_t m = AddMemo(*iv->File, "exact");
    AddMemo(*iv->File, "more");
    ASSERT_NE(CreateBlobDescriptor(*iv->File, m, TTzStreamMode::smRead, 0), 0);
    EXPECT_EQ(ReadBlobStream(*iv->File, buf, 1000), 5);
    // At the end a further read gives 0, although another memo follows in the file.
    EXPECT_EQ(ReadBlobStream(*iv->File, buf, 1000), 0);
    DestroyBlobDescriptor(*iv->File);
}

TEST_F(MemoFiles, StreamLimitsAndPositions)
{
    auto t = Make("A", MemoFox, 64);
    EXPECT_EQ(SeekBlobStream(*t->File, 5, 0), 0);  // inactive
    std::string data = Letters(100);
    // The last argument limits the stream to 50 bytes, where 0 sets no limit. The first write is
    // therefore cut from 100 to 50 and the second stores nothing.
    int32_t block = CreateBlobDescriptor(*t->File, 0, TTzStreamMode::smWrite, 50);
    ASSERT_GT(block, 0);
    EXPECT_EQ(WriteBlobStream(*t->File, data.data(), 100), 50);
    EXPECT_EQ(WriteBlobStream(*t->File, data.data(), 10), 0);
    // From 50 back by 20 is 30. A seek to before the start stops at 0 and does not fail.
    EXPECT_EQ(SeekBlobStream(*t->File, -20, 1), 30);
    EXPECT_EQ(SeekBlobStream(*t->File, -100, 1), 0);
    EXPECT_EQ(SeekBlobStream(*t->File, 10, 0), 10);
    DestroyBlobDescriptor(*t->File);
    EXPECT_EQ(Read(*t, block), data.substr(0, 10));  // the length is the position at the close
    // Reading with a wrong mode gives nothing.
    char buf[10];
    ASSERT_NE(CreateBlobDescriptor(*t->File, 0, TTzStreamMode::smWrite, 0), 0);
    EXPECT_EQ(ReadBlobStream(*t->File, buf, 10), 0);
    EXPECT_EQ(GetBlobDescriptorMode(*t->File), TTzStreamMode::smWrite);
    DestroyBlobDescriptor(*t->File);
    EXPECT_EQ(GetBlobDescriptorMode(*t->File), TTzStreamMode::smNone);
}

TEST_F(MemoFiles, AnEmptyWrittenBlobStillNamesAMemo)
{
    auto t = Make("A", MemoFox, 64);
    int32_t empty = CreateBlobDescriptor(*t->File, 0, TTzStreamMode::smWrite, 0);
    DestroyBlobDescriptor(*t->File);
    int32_t next = AddMemo(*t->File, "next");
    // Even without data the blob keeps its block. If the next memo were given the same number, the
    // record naming the empty one would show the other's text.
    EXPECT_NE(next, empty);
    EXPECT_EQ(Read(*t, empty), "");
    EXPECT_EQ(Read(*t, next), "next");
}

TEST_F(MemoFiles, OemStreamsConvertTextOnly)
{
    auto t = Make("A", MemoDbase4);
    // The literal is split because the c of "cif" is a hexadecimal digit, which the compiler would
    // otherwise take into the escape \xE9.
    std::string ansi = "Caf\xE9 r\xE9"
                       "cif\r\n";
    std::string text = ansi;
    int32_t block = CreateBlobDescriptorOem(*t->File, true, 0, TTzStreamMode::smWrite);
    ASSERT_GT(block, 0);
    WriteBlobStream(*t->File, text.data(), static_cast<int32_t>(text.size()));
    DestroyBlobDescriptor(*t->File);
    std::string stored;
    // ReadMemo does not convert, so it shows the OEM bytes as stored. The stream opened with the
    // OEM flag turns them back into ANSI.
    ASSERT_TRUE(ReadMemo(*t->File, block, stored));
    EXPECT_EQ(stored, CodePages::AnsiToOem(ansi));
    std::string back(ansi.size(), '\0');
    ASSERT_NE(CreateBlobDescriptorOem(*t->File, true, block, TTzStreamMode::smRead), 0);
    EXPECT_EQ(ReadBlobStream(*t->File, back.data(), 100), static_cast<int32_t>(ansi.size()));
    DestroyBlobDescriptor(*t->File);
    EXPECT_EQ(back, ansi);

    std::string binary = std::string("\x07\xE9", 2) + "\xE9 text";
    std::string copy = binary;
    block = CreateBlobDescriptorOem(*t->File, true, 0, TTzStreamMode::smWrite);
    // The control character 0x07 in the first piece makes the content binary. The second piece
    // looks like plain text by itself, but must follow the same decision, or its E9 would be
    // converted and the data damaged halfway through.
    WriteBlobStream(*t->File, copy.data(), 2);
    WriteBlobStream(*t->File, copy.data() + 2, static_cast<int32_t>(copy.size() - 2));
    DestroyBlobDescriptor(*t->File);
    ASSERT_TRUE(ReadMemo(*t->File, block, stored));
    EXPECT_EQ(stored, binary);
}

TEST_F(MemoFiles, RemovingABlobFreesItsDbase4Blocks)
{
    auto t = Make("A", MemoDbase4);
    std::string data = Letters(2000);
    int32_t block = WriteBlob(*t->File, data.data(), 2000);
    AddMemo(*t->File, "after");
    EXPECT_EQ(WriteBlobLow(*t->File, block, nullptr, 0), 0);
    EXPECT_EQ(MemoFixtures::LE32(FileOf(*t), 32), 4u);  // 2008 bytes: 2008 div 512 + 1 blocks
    auto fpt = Make("B", MemoFox);
    int32_t f = WriteBlob(*fpt->File, data.data(), 2000);
    auto before = FileOf(*fpt);
    // The dBASE IV removal counts blocks as dead in the header. In a FoxPro file the same call
    // succeeds too but leaves each byte as it was.
    EXPECT_EQ(WriteBlobLow(*fpt->File, f, nullptr, 0), 0);
    EXPECT_EQ(FileOf(*fpt), before);
}

// ---- Ciphered tables ----------------------------------------------------------------------

TEST_F(MemoFiles, CipheredMemosAreStoredEncipheredAndReadBack)
{
    // XOR with a fixed value undoes itself, so one function serves as both Encrypt and Decrypt.
    auto xorCipher = [](uint8_t* p, uint16_t n) {
        for (uint16_t i = 0; i < n; ++i)
            p[i] ^= 0x5A;
    };
    for (const FormatCase& f : Formats) {
        SCOPED_TRACE(f.name);
        auto t = Make(std::string("C") + f.name, f.type, f.blockSize);
        t->Table.Encrypt = xorCipher;
        t->Table.Decrypt = xorCipher;
        std::string text = Letters(1300);
        int32_t a = AddMemo(*t->File, text);
        // Looks at the first text byte in the file, past the 8-byte memo header that dBASE III
        // texts do not have. It must be the enciphered 'a'.
        EXPECT_EQ(FileOf(*t)[static_cast<std::size_t>(a) * t->File->BlockSize + (f.type == MemoDbase3 ? 0 : 8)],
                  'a' ^ 0x5A);
        EXPECT_EQ(Read(*t, a), text);

        // A stream written in odd pieces, with a seek back into an earlier unit.
        std::string data = BinaryBytes(1500);
        int32_t b = CreateBlobDescriptor(*t->File, 0, TTzStreamMode::smWrite, 0);
        ASSERT_NE(b, 0);
        // 1500 bytes in pieces of 77 are 19 full ones and a last one of 37, so the writes do not
        // line up with blocks or other round sizes.
        for (std::size_t at = 0; at < data.size(); at += 77)
            WriteBlobStream(*t->File, data.data() + at, static_cast<int32_t>(std::min<std::size_t>(77, data.size() - at)));
        SeekBlobStream(*t->File, 100, 0);
        // Writes the same 50 bytes over themselves in the middle. The result is unchanged only if
        // the bytes around them come through the cipher intact.
        WriteBlobStream(*t->File, data.data() + 100, 50);
        SeekBlobStream(*t->File, 0, 2);
        // The length is the position at the close. Without going back to 1500 the memo would end
        // at 150, where the rewrite stopped.
        SeekBlobStream(*t->File, 1500, 0);
        DestroyBlobDescriptor(*t->File);
        EXPECT_EQ(Read(*t, b), data);
        std::string back(1500, '\0');
        EXPECT_EQ(ReadBlob(*t->File, b, back.data(), 700), 700);
        // Continues at 700 on the stream that ReadBlob left open, and gets the remaining 800 of
        // the 1000 asked for.
        EXPECT_EQ(ReadBlobNext(*t->File, back.data() + 700, 1000), 800);
        DestroyBlobDescriptor(*t->File);
        EXPECT_EQ(back, data);
        // Copied into a plain table, the text is plain.
        auto plain = Make(std::string("P") + f.name, MemoDbase4);
        EXPECT_EQ(Read(*plain, CopyMemo(*t->File, a, *plain->File)), text);
    }
}

// ---- Opening, closing and registration ------------------------------------------------------

TEST_F(MemoFiles, OpeningFailuresAreReported)
{
    auto t = Make("A", MemoDbase4);
    std::remove(t->MemoPath.c_str());
    // The name is passed without an extension. A missing file is reported through an empty result,
    // DBFError and the message, while a header that is too short raises an exception, as the next
    // test shows.
    auto missing = OpenMemofile(t->Table, dir / "A");
    EXPECT_FALSE(missing);
    EXPECT_EQ(base::DBFError, FileModel::ioFileNotFound);
    EXPECT_NE(base::ErrorMessage.find("Memo file not found: "), std::string::npos);

}

TEST_F(MemoFiles, ShortHeadersRaiseAtOpen)
{
    auto t = Make("A", MemoFox);
    t->Close();
    // Three bytes end before the block size at 6, so the header cannot be read in full.
    DbfFixtures::WriteFile(t->MemoPath, {0, 0, 0});
    // The table is opened again by hand, so that the memo file is opened inside EXPECT_THROW and
    // the exception is caught there.
    t->Table.Clear();
    t->Table.FileName = t->Path;
    FileModel::FileMode = FileModel::fmReadWriteExclusive;
    Tzdbflow::OpenDbf(t->Table);
    EXPECT_THROW(OpenMemofile(t->Table, dir / "A"), Exceptions::EInOutError);
}

TEST_F(MemoFiles, RecreatingGivesAnEmptyFileOfTheDefaultType)
{
    auto t = Make("A", MemoDbase4);
    AddMemo(*t->File, "gone");
    // The open file object is handed over and t->File refers to the new file afterwards. The 24
    // bytes and the block number 1 show that nothing of the old memo is left.
    RecreateMemofile(t->File, dir / "A.DBT");
    ASSERT_TRUE(t->File);
    EXPECT_EQ(FileOf(*t).size(), 24u);
    EXPECT_EQ(AddMemo(*t->File, "new"), 1);
}

// Uses no fixture, because it starts and shuts down the engine itself with different sets of
// units.
TEST(MemoUnit, RegistersItsRoutinesAtStartUp)
{
    EngineTest::StartUsEngine();
    EXPECT_EQ(base::RoutinesOrError<Dbf4::TMemoRoutines>(base::TRoutineRecord::Memo, "x"), &MemoRoutines);
    // Started with Memo in this list, the engine has no memo routines, and the lookup below gives
    // a null pointer.
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Memo});
    // With AutoHalt off, the lookup comes back with a null pointer and an error code that the test
    // can check.
    base::AutoHalt = false;
    std::string context = std::string(base::MemoAbsentText) + "[CopyTo(";
    EXPECT_EQ(base::RoutinesOrError<Dbf4::TMemoRoutines>(base::TRoutineRecord::Memo, context), nullptr);
    EXPECT_EQ(base::DBFError, base::ecInvalidParameter);
    EngineStartup::ShutDownEngine();
}

}  // namespace

// A header whose block size is 0 is damage: the memo file is refused with the engine's error,
// whatever block size the settings hold, instead of being read with a guessed size.
TEST_F(MemoFiles, HeaderWithBlockSizeZeroIsRefused)
{
    struct Case {
        const char* name;
        uint8_t type;
        std::size_t at;  // where the format keeps its block size (two bytes)
    } cases[] = {{"IV", MemoDbase4, 20}, {"FPT", MemoFox, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Make(std::string("Z") + c.name, c.type, 512);
        ASSERT_GT(AddMemo(*t->File, "kept text"), 0);
        t->Close();
        auto bytes = FileOf(*t);
        bytes[c.at] = bytes[c.at + 1] = 0;
        DbfFixtures::WriteFile(t->MemoPath, bytes);
        // A usable default is set on purpose: if the zero in the header were replaced by the
        // setting, the file would open and the test would fail.
        base::DefaultTZMemoBlockSize = 512;
        t->Table.Clear();
        t->Table.FileName = t->Path;
        Tzdbflow::OpenDbf(t->Table);
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
        base::DBFError = 0;
        // Takes the four characters of the extension off, since OpenMemofile expects the bare
        // name. The table itself opened without error, so the refusal comes from the memo file.
        auto memo = OpenMemofile(t->Table, t->Path.substr(0, t->Path.size() - 4));
        EXPECT_FALSE(memo);
        EXPECT_EQ(base::DBFError, ecMemoAddress);
        EXPECT_NE(base::ErrorCodeText(base::DBFError).find("Invalid memo address"), std::string::npos);
        EXPECT_NE(base::ErrorMessage.find("no block size"), std::string::npos) << base::ErrorMessage;
    }
}

}  // namespace MemoTestSource
