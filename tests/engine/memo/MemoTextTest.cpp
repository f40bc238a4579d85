// Memo text: memos read into the line buffer (widths, word wrap, soft returns, the end byte 3,
// the line limit), written back from it, read and written line by line through the text-file
// adapter, converted to and from window text, and formatted between margins for output.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/files/TextFiles.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MemoTextTestSource {

using namespace Memo;
using MemoFixtures::Letters;
using TextFiles::TTextFile;
namespace base = Tzcommon;

namespace {

using MemoFixtures::TFormatCase;
const TFormatCase Formats[] = {{"III", MemoDbase3, 0}, {"IV", MemoDbase4, 512}, {"FPT", MemoFox, 64}};

class MemoText : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        Tzutils::SetDiskSpaceQuery(nullptr);
        Dbf4::CloseDatabases();
        ClearLines(true);
        Wrap = false;
        MaxLines = DefaultMaxLines;
        EngineFixture::TearDown();
    }
    // Creates NAME.DBF (ID C 6, NOTES M 10) in a memo format and opens it in area 1.
    TMemoFile& Open(const std::string& name, uint8_t type, uint16_t blockSize = 0)
    {
        MemoFixtures::CreateTable(dir / name, type, blockSize)->Close();
        memoPath = dir / (name + "." + Tzdbflow::MemoExtension(type));
        Dbf4::Select(1);
        Dbf4::Use(dir / name + " EXCLUSIVE");
        EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
        return *MemoFileOfArea(1);
    }
    std::vector<uint8_t> MemoBytes() { return DbfFixtures::ReadFile(memoPath); }
    // The data bytes of a header memo (the stored length covers exactly them).
    std::string StoredData(TMemoFile& m, int32_t block)
    {
        auto bytes = MemoBytes();
        std::size_t at = static_cast<std::size_t>(block) * m.BlockSize;
        uint32_t length = m.MemoType == MemoFox ? MemoFixtures::BE32(bytes, at + 4) : MemoFixtures::LE32(bytes, at + 4) - 8;
        return MemoFixtures::Bytes(bytes, at + 8, length);
    }
    std::vector<std::string> HeldLines()
    {
        std::vector<std::string> lines;
        for (int32_t n = 1; n <= Highestline; ++n)
            lines.push_back(Linebuffer && (*Linebuffer)[n] ? *(*Linebuffer)[n] : "<missing>");
        return lines;
    }
    std::vector<uint8_t> HeldTails()
    {
        std::vector<uint8_t> tails;
        for (int32_t n = 1; n <= Highestline; ++n)
            tails.push_back((*MemoLineTails)[n]);
        return tails;
    }
    // Every line read back through the adapter.
    std::vector<std::string> ReadThroughAdapter(int32_t block)
    {
        TTextFile t;
        AssignMemo(t, block);
        EXPECT_EQ(t.Reset(), 0) << base::ErrorMessage;
        std::vector<std::string> lines;
        for (std::string line; !t.Eof();) {
            EXPECT_EQ(t.ReadLn(line), 0);
            lines.push_back(line);
        }
        EXPECT_EQ(t.Close(), 0);
        return lines;
    }
    int32_t WriteThroughAdapter(const std::vector<std::string>& lines)
    {
        int32_t block = 0;
        TTextFile t;
        AssignMemo(t, block);
        EXPECT_EQ(t.Rewrite(), 0);
        for (const std::string& line : lines)
            EXPECT_EQ(t.WriteLn(line), 0);
        EXPECT_EQ(t.Close(), 0) << base::ErrorMessage;
        return block;
    }

    TestPaths::ScratchDir dir{"memotext"};
    std::string memoPath;
};

struct LineCase {
    const char* Name;
    std::string Memo;
    bool WrapOn;
    std::vector<std::string> Lines;
    std::vector<uint8_t> Tails;
};

std::string Paragraph()
{
    std::string words;
    for (int i = 0; words.size() < 200; ++i)
        words += "word" + std::to_string(i) + " ";
    return words;
}

TEST_F(MemoText, MemosReadIntoLines)
{
    const std::string p = Paragraph();
    // Wrap on: the first line ends after the last space within its first 79 characters.
    const std::size_t cut = p.substr(0, 79).rfind(' ') + 1;
    const LineCase cases[] = {
        {"two lines", "abc\r\ndef", false, {"abc", "def"}, {TailHard, TailNone}},
        {"line ends", "a\rb\nc\x8D\nd\x8D" "e\r\n\r\nf", false, {"a", "b\nc", "d", "e", "", "f"},
         {TailHard, TailSoft, TailSoft, TailHard, TailHard, TailNone}},
        {"300 characters", Letters(300), false, {Letters(253), Letters(300).substr(253)}, {TailWrapped, TailNone}},
        {"byte 3 ends the memo", "abc\x03" "def\r\nghi", false, {"abc"}, {TailNone}},
        {"zero byte ends the line", std::string("ab\0cd\r\nx", 8), false, {"ab", "x"}, {TailHard, TailNone}},
        {"wrapped paragraph", p, true, {p.substr(0, cut)}, {TailWrapped}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoFile& m = Open(std::string("L") + std::to_string(&c - cases), MemoFox, 64);
        int32_t block = ReplaceMemo(m, 0, c.Memo);
        ASSERT_GT(block, 0);
        Wrap = c.WrapOn;
        AllocLineBuffer();
        ASSERT_TRUE(GetMemo(block, 0)) << base::ErrorMessage;
        std::vector<std::string> lines = HeldLines();
        std::vector<uint8_t> tails = HeldTails();
        if (c.WrapOn) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], c.Lines[0]);
            EXPECT_EQ(tails[0], c.Tails[0]);
            EXPECT_EQ(lines[1].substr(0, 4), "word");  // the next line starts with the following word
            for (const std::string& line : lines)
                EXPECT_LE(line.size(), 79u);
        } else {
            EXPECT_EQ(lines, c.Lines);
            EXPECT_EQ(tails, c.Tails);
        }
    }
}

TEST_F(MemoText, EveryFormatReadsTwoLines)
{
    for (const TFormatCase& f : Formats) {
        SCOPED_TRACE(f.Name);
        TMemoFile& m = Open(std::string("F") + f.Name, f.Type, f.BlockSize);
        int32_t block = AddMemo(m, "abc\r\ndef");
        AllocLineBuffer();
        ASSERT_TRUE(GetMemo(block, 0));
        EXPECT_EQ(Highestline, 2);
        EXPECT_EQ(HeldLines(), (std::vector<std::string>{"abc", "def"}));
        EXPECT_EQ(HeldTails(), (std::vector<uint8_t>{TailHard, TailNone}));
        // No memo and an empty one: Highestline 1 with line 1 missing.
        ASSERT_TRUE(GetMemo(0, 0));
        EXPECT_EQ(Highestline, 1);
        EXPECT_FALSE((*Linebuffer)[1]);
        EXPECT_TRUE(ReadThroughAdapter(0).empty());
        // At most MaxRead lines.
        ASSERT_TRUE(GetMemo(AddMemo(m, "1\r\n2\r\n3\r\n4"), 2));
        EXPECT_EQ(HeldLines(), (std::vector<std::string>{"1", "2"}));
        // A block outside the file.
        EXPECT_FALSE(GetMemo(100000, 0));
        EXPECT_EQ(base::DBFError, ecMemoAddress);
        EXPECT_NE(base::ErrorMessage.find("[GetMemo]"), std::string::npos);
    }
}

TEST_F(MemoText, LongLinesComeBackWholeThroughTheAdapter)
{
    for (const TFormatCase& f : Formats) {
        SCOPED_TRACE(f.Name);
        TMemoFile& m = Open(std::string("A") + f.Name, f.Type, f.BlockSize);
        const std::vector<std::string> lines{"first", Letters(300), "", std::string(600, 'x') + " end"};
        int32_t block = WriteThroughAdapter(lines);
        ASSERT_GT(block, 0);
        EXPECT_EQ(ReadThroughAdapter(block), lines);
        std::string text = "first\r\n" + Letters(300) + "\r\n\r\n" + std::string(600, 'x') + " end\r\n";
        if (f.Type == MemoDbase3) {
            std::string stored;
            ASSERT_TRUE(ReadMemo(m, block, stored));
            EXPECT_EQ(stored, text);
        } else {
            // The stored length covers the text exactly: no zero bytes after it.
            EXPECT_EQ(StoredData(m, block), text);
        }
        // An open line at the close is stored without a line end.
        TTextFile t;
        int32_t open = 0;
        AssignMemo(t, open);
        ASSERT_EQ(t.Rewrite(), 0);
        ASSERT_EQ(t.WriteLn("one"), 0);
        ASSERT_EQ(t.Write("two, " + Letters(400)), 0);
        ASSERT_EQ(t.Close(), 0);
        std::string stored;
        ASSERT_TRUE(ReadMemo(m, open, stored));
        EXPECT_EQ(stored, "one\r\ntwo, " + Letters(400));
        // Appending keeps the long line of the old memo whole.
        ASSERT_EQ(t.Append(), 0);
        ASSERT_EQ(t.WriteLn("three"), 0);
        ASSERT_EQ(t.Close(), 0);
        ASSERT_TRUE(ReadMemo(m, open, stored));
        EXPECT_EQ(stored, "one\r\ntwo, " + Letters(400) + "\r\nthree\r\n");
    }
}

TEST_F(MemoText, SoftReturnsJoinAndOnlyWrittenLineEndsComeBack)
{
    TMemoFile& m = Open("S", MemoDbase4);
    int32_t block = AddMemo(m, "Queen \x8D\nangelfish\r\nreef");
    EXPECT_EQ(ReadThroughAdapter(block), (std::vector<std::string>{"Queen angelfish", "reef"}));
    int32_t again = WriteThroughAdapter(ReadThroughAdapter(block));
    EXPECT_EQ(StoredData(m, again), "Queen angelfish\r\nreef\r\n");
    // Written soft returns join; a character-wise reader loses nothing.
    TTextFile t;
    int32_t soft = 0;
    AssignMemo(t, soft);
    ASSERT_EQ(t.Rewrite(), 0);
    ASSERT_EQ(t.Write("a\x8D\nb\nc\r\n"), 0);
    ASSERT_EQ(t.Close(), 0);
    EXPECT_EQ(StoredData(m, soft), "ab\r\nc\r\n");
    ASSERT_EQ(t.Reset(), 0);
    std::string chars;
    for (char c; !t.Eof();) {
        ASSERT_EQ(t.Read(c), 0);
        chars += c;
    }
    EXPECT_EQ(chars, "ab\r\nc\r\n");
    ASSERT_EQ(t.Close(), 0);
}

TEST_F(MemoText, MemosOfMoreLinesThanTheBufferAreRefusedWhole)
{
    TMemoFile& m = Open("M", MemoFox, 64);
    std::string many;
    for (int i = 1; i <= 1025; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    int32_t block = AddMemo(m, many);
    AllocLineBuffer();
    EXPECT_FALSE(GetMemo(block, 0));
    EXPECT_EQ(base::DBFError, ecMemoTooManyLines);
    EXPECT_EQ(Highestline, 1024);
    // The adapter cannot open it for reading or appending, and the memo stays as it was.
    TTextFile t;
    int32_t b = block;
    AssignMemo(t, b);
    EXPECT_EQ(t.Reset(), FileModel::ioReadError);
    EXPECT_EQ(t.Append(), FileModel::ioReadError);
    EXPECT_EQ(b, block);
    std::string stored;
    ASSERT_TRUE(ReadMemo(m, block, stored));
    EXPECT_EQ(stored, Tzcommon::Trim(many));

    // Writing: the line beyond MaxLines is refused with 101 and nothing is stored; the caller's
    // number is the one it had before.
    auto before = MemoBytes();
    int32_t target = block;
    AssignMemo(t, target);
    ASSERT_EQ(t.Rewrite(), 0);
    EXPECT_EQ(target, 0);
    int result = 0, line = 0;
    while (result == 0 && line < 1100)
        result = t.WriteLn("line " + std::to_string(++line));
    EXPECT_EQ(result, FileModel::ioWriteError);
    EXPECT_EQ(line, 1025);
    EXPECT_EQ(t.Close(), FileModel::ioWriteError);
    EXPECT_EQ(target, block);
    EXPECT_EQ(MemoBytes(), before);
}

struct WindowCase {
    const char* Name;
    std::string Memo;
    uint16_t Width;
    uint16_t Size;
    std::string Text;
};

TEST_F(MemoText, MemosReadAsWindowText)
{
    const WindowCase cases[] = {
        {"empty line kept", "ab\r\n\r\nab", 0, 100, "ab\r\n\r\nab"},
        {"soft return dropped", "a \x8D\nb", 0, 100, "a b"},
        {"every line end is CR LF", "a\nb\rc\n\rd", 0, 100, "a\r\nb\r\nc\r\n\r\nd"},
        {"broken at the last space", "hello world foo", 8, 100, "hello\r\nworld\r\nfoo"},
        {"broken without a space", "abcdefghij", 4, 100, "abcd\r\nefgh\r\nij"},
        {"0x1A ends it", "abc\x1A" "def", 0, 100, "abc"},
        {"cut to the buffer", "abcdefghij", 0, 5, "abcd"},
        // A soft return kept in a full line is one of its characters, also where the line is
        // broken at a blank after it (the break finds its place in the memo through every character).
        {"kept soft return, then a blank", "a\x8D" "b\x8D" "c\x8D x", 4, 100, "abc\x8D\r\nx"},
        {"kept soft return with its line feed, then a blank", "a\x8D\nb\x8D\nc\x8D\n x", 4, 100, "abc\x8D\r\n x"},
        {"two kept soft returns, then a blank", "ab\x8D\x8D\x8D x", 3, 100, "ab\x8D\x8D\r\nx"},
        {"kept soft return in a line broken without a blank", "a\x8D" "b\x8D" "c \x8D\x8D  y z", 3, 100,
         "ab\x8D" "c\r\n \r\ny\r\nz"},
    };
    TMemoFile& m = Open("W", MemoFox, 64);
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int32_t block = ReplaceMemo(m, 0, c.Memo);
        std::vector<char> buffer(c.Size, 'z');
        ASSERT_TRUE(WinReadMemo(block, buffer.data(), c.Size, c.Width)) << base::ErrorMessage;
        EXPECT_EQ(std::string(buffer.data()), c.Text);
    }
    std::vector<char> buffer(10, 'z');
    EXPECT_TRUE(WinReadMemo(0, buffer.data(), 10, 0));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_FALSE(WinReadMemo(-3, buffer.data(), 10, 0));
    EXPECT_EQ(base::DBFError, ecMemoAddress);
    EXPECT_EQ(base::ErrorMessage.substr(0, 3), "-3 ");
}

TEST_F(MemoText, WindowTextIsWrittenWithSoftReturns)
{
    TMemoFile& m = Open("D3", MemoDbase3);
    auto untouched = MemoBytes();
    EXPECT_EQ(WinWriteMemo("", 4), 0);
    EXPECT_EQ(MemoBytes(), untouched);
    int32_t block = WinWriteMemo("abcdef", 4);
    ASSERT_EQ(block, 1);
    auto bytes = MemoBytes();
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(MemoFixtures::Bytes(bytes, 512, 9), "abcd\x8D\nef\x1A");
    EXPECT_EQ(MemoFixtures::Bytes(bytes, 521, 503), std::string(503, '\0'));
    char buffer[32];
    ASSERT_TRUE(WinReadMemo(block, buffer, sizeof buffer, 0));
    EXPECT_EQ(std::string(buffer), "abcdef");
    // Line ends of any kind become CR LF; no soft return before a line end.
    int32_t lines = WinWriteMemo("abcd\r\nefgh\nij\r", 4);
    std::string stored;
    ASSERT_TRUE(ReadMemo(m, lines, stored));
    EXPECT_EQ(stored, "abcd\r\nefgh\r\nij\r\n");
}

// A dBASE IV free run one block too small for the text with its soft returns: the memo must go
// elsewhere, not run over the memo after the free run.
TEST_F(MemoText, Dbase4WindowTextTakesExactlyTheBlocksItNeeds)
{
    TMemoFile& m = Open("D4", MemoDbase4, 512);
    int32_t freed = AddMemo(m, Letters(1800));  // four blocks
    int32_t after = AddMemo(m, "the memo after the free run");
    ASSERT_EQ(freed, 1);
    ASSERT_EQ(after, 5);
    auto bytes = MemoBytes();
    uint32_t end = static_cast<uint32_t>((bytes.size() + 511) / 512);
    MemoFixtures::PutLE32(bytes, 0, 1);                // the chain starts at block 1 ...
    MemoFixtures::PutLE32(bytes, 512, end);            // ... and ends at the end of the file,
    MemoFixtures::PutLE32(bytes, 516, 4);              // its run four blocks long
    Dbf4::CloseDatabases();
    DbfFixtures::WriteFile(memoPath, bytes);
    Dbf4::Use(dir / "D4 EXCLUSIVE");
    TMemoFile& again = *MemoFileOfArea(1);
    // 1200 characters with a soft return after every two: 2400 bytes, five blocks.
    std::string text = Letters(1200);
    int32_t block = WinWriteMemo(text.c_str(), 2);
    ASSERT_GT(block, 0) << base::ErrorMessage;
    EXPECT_NE(block, freed);
    std::string stored;
    ASSERT_TRUE(ReadMemo(again, after, stored));
    EXPECT_EQ(stored, "the memo after the free run");
    std::vector<char> window(2000);
    ASSERT_TRUE(WinReadMemo(block, window.data(), 2000, 0));
    EXPECT_EQ(std::string(window.data()), text);
    EXPECT_EQ(StoredData(again, block).size(), 2400u - 2u);  // no soft return after the last pair
    // The header names the end of the file, so other programs place their memos after this one.
    auto written = MemoBytes();
    EXPECT_EQ(MemoFixtures::LE32(written, 0), (written.size() + 511) / 512);
}

TEST_F(MemoText, AFullDiskIsReportedBeforeAnythingIsWritten)
{
    TMemoFile& m = Open("FULL", MemoFox, 64);
    int32_t block = AddMemo(m, "kept");
    auto before = MemoBytes();
    Tzutils::SetDiskSpaceQuery([](const std::string&, uint64_t& bytes) {
        bytes = 0;
        return true;
    });
    EXPECT_EQ(WinWriteMemo("window text", 0), 0);
    EXPECT_EQ(base::DBFError, ecDiskFull);
    TTextFile t;
    int32_t target = block;
    AssignMemo(t, target);
    ASSERT_EQ(t.Append(), 0);
    ASSERT_EQ(t.WriteLn("more"), 0);
    EXPECT_EQ(t.Close(), FileModel::ioWriteError);
    EXPECT_EQ(base::DBFError, ecDiskFull);
    EXPECT_EQ(target, block);
    Tzutils::SetDiskSpaceQuery(nullptr);
    EXPECT_EQ(MemoBytes(), before);
}

struct FormatLinesCase {
    const char* Name;
    std::vector<std::string> Lines;
    uint8_t Left, Right;
    std::vector<std::string> Expected;
};

TEST_F(MemoText, LinesAreFilledAndBrokenBetweenTheMargins)
{
    const FormatLinesCase cases[] = {
        {"filled with the next line's words", {"one two", "three four five"}, 0, 14, {"one two three", "four five"}},
        {"an empty line ends a paragraph", {"one", "", "two  "}, 0, 20, {"one", "", "two"}},
        {"broken at the last space", {"aaa bbb ccc ddd"}, 0, 9, {"aaa bbb", "ccc ddd"}},
        {"a run of spaces goes", {"aaaa    bbbb"}, 0, 6, {"aaaa", "bbbb"}},
        {"no space: cut at the width", {"abcdefghij"}, 0, 4, {"abcd", "efgh", "ij"}},
        {"left margin", {"ab cd ef"}, 3, 8, {"   ab cd", "   ef"}},
        {"equal margins still make progress", {"ab"}, 5, 5, {"     a", "     b"}},
    };
    for (const FormatLinesCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FormatMemoLines(c.Lines, c.Left, c.Right), c.Expected);
    }
}

TEST_F(MemoText, MemosAreSentToTheStandardOutputBetweenTheMargins)
{
    TMemoFile& m = Open("P", MemoDbase3);
    int32_t block = AddMemo(m, "Spotted drum, Equetus punctatus, lives\r\nin caves.\r\n\r\n" + Letters(30));
    std::string captured = dir / "out.txt";
    TTextFile& out = TextFiles::Output();
    out.AssignFile(captured);
    ASSERT_EQ(out.Rewrite(), 0);
    Set_MemoWidth_To(2, 20);
    Set_MemoWidth_To(30, 10);  // ignored: left beyond right
    EXPECT_EQ(MemoLeftMargin, 2);
    PrintMemo(block);
    EXPECT_FALSE(Print_On);
    ASSERT_EQ(out.Close(), 0);
    TextFiles::AssignStandardOutput(out);
    std::ifstream f(captured, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), "  Spotted drum,\r\n  Equetus punctatus,\r\n  lives in caves.\r\n  \r\n  " + Letters(18) + "\r\n  " +
                              Letters(30).substr(18) + "\r\n");
}

}  // namespace

}  // namespace MemoTextTestSource
