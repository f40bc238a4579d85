// SDF, delimited and merge text: import edge cases, exports checked against Python's own
// readers (csv, dbfread), merge bytes per word-processor kind, and import progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "tests/common/TestCommands.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TextTransferTestSource {

namespace {

using WorkAreaFixture::Record;

// Reads in binary mode so that line ends and the 0x1A end mark are compared as they are on disk. A
// file that cannot be opened gives an empty string, which then shows up as a mismatch.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is written and closed when the statement ends and the
// import can open it at once.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the script with args as its sys.argv[1] onwards. A failed assert in the script ends Python
// with a nonzero status, which fails the test here and prints the output. The args are put on the
// command line unquoted, so callers pass paths that need no quoting.
std::string Python(const std::string& script, const std::string& args)
{
    auto r = TestCommands::RunCommand("/usr/bin/python3 -c " + TestCommands::ShellQuote(script) + " " + args);
    EXPECT_EQ(r.Status, 0) << r.Output;
    return r.Output;
}

class TextTransferTest : public WorkAreaFixture::Fixture {
protected:
    // Builds t.dbf anew without records, so a test that loops over cases counts from zero each
    // time, provided it closed the work area after the previous case.
    void OpenEmpty() { ASSERT_EQ(UseIn(1, Table("t.dbf", {}) + " EXCLUSIVE"), 0); }
    std::string Name(int32_t recNo) { return Tzcommon::Trim(Dbf4::Peek(1, recNo)); }
};

TEST_F(TextTransferTest, SdfImportEdgeCases)
{
    // A record holds 10 + 5 + 8 + 1 + 8 = 32 characters of text, so 40 letters overrun it by
    // eight. NAME takes the first ten, and the excess must not spill into the next line's record.
    const std::string longLine(40, 'L');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"CR LF lines and end mark", "AB\r\nCD\r\n\x1A", {"AB", "CD"}},
        {"LF then end mark", "AB\n\x1A", {"AB"}},
        {"lone end mark", "\x1A", {}},
        {"final line without LF is not imported", "AB\r\nCD", {"AB"}},
        {"long line loses its excess", longLine + "\r\nEF\r\n", {std::string(10, 'L'), "EF"}},
        {"short line after a long one at end", longLine + "\r\n", {std::string(10, 'L')}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenEmpty();
        WriteText(dir / "in.txt", c.text);
        // The name is given without an extension although the file is in.txt, so this also checks
        // that the import supplies the extension.
        Dbf4::AppendFromSDF(dir / "in");
        EXPECT_EQ(Tzcommon::DBFError, 0);
        ASSERT_EQ(Dbf4::RecCount(), static_cast<int32_t>(c.names.size()));
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(Name(static_cast<int32_t>(i + 1)), c.names[i]);
        Dbf4::CloseWorkArea();
    }
}

TEST_F(TextTransferTest, SdfImportFillsShortLineAndKeepsDateCentury)
{
    OpenEmpty();
    // substr(1) drops the deleted flag, which an SDF line does not carry. The second line ends
    // after BASS, so its remaining fields must be blank and not keep values of the first line; QTY
    // is therefore five blanks.
    WriteText(dir / "in.txt", Record(false, "ANGEL", 12, "3.25", 'T', "18991231").substr(1) + "\r\nBASS\r\n\x1A");
    Dbf4::AppendFromSDF(dir / "in.txt");
    ASSERT_EQ(Dbf4::RecCount(), 2);
    EXPECT_EQ(Dbf4::Peek(5, 1), "18991231");
    EXPECT_EQ(Dbf4::Peek(2, 2), "     ");
}

TEST_F(TextTransferTest, SdfImportCallbackSkipsLines)
{
    OpenEmpty();
    WriteText(dir / "in.txt", "AB\r\nCD\r\nEF\r\n\x1A");
    // The callback sees the line through the fields of the work area and returns false to leave it
    // out. With CD skipped, EF becomes record 2 and no gap remains.
    Dbf4::AppendFromSDF(dir / "in.txt", [] { return Dbf4::SField(1).find("CD") == std::string::npos; });
    ASSERT_EQ(Dbf4::RecCount(), 2);
    EXPECT_EQ(Name(2), "EF");
}

TEST_F(TextTransferTest, SdfExportEqualsRecordBytes)
{
    // The second name holds 0x82, which is é in code page 850 and must be written as 0xE9 in the
    // ANSI text.
    const std::string table = Table("t.dbf", {Record(false, "ANGEL", 1), Record(false, "B\x82", 22, "9.99", 'F'),
                                              Record(false, "CHROMIS", 333, "0.10", 'T', "        ")});
    ASSERT_EQ(UseIn(1, table), 0);
    Dbf4::GoTop();
    Dbf4::CopyToSDF(dir / "out");
    ASSERT_EQ(Tzcommon::DBFError, 0);
    // The script takes the record count, header length and record length from the header and cuts
    // the records out itself, so the expected text does not depend on the engine. The + 1 skips
    // the deleted flag. It prints hex because the bytes are not valid text for the output stream.
    const char* slice = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
n, hl, rl = struct.unpack('<IHH', b[4:12])
# The table holds OEM text; SDF text is ANSI.
out = b''.join(b[hl + i * rl + 1: hl + (i + 1) * rl].decode('cp850').encode('cp1252') + b'\r\n' for i in range(n)) + b'\x1a'
sys.stdout.write(out.hex())
)";
    std::string expected = Python(slice, table);
    std::string actual = ReadFile(dir / "out.TXT");
    std::string hex;
    // The loop variable is unsigned because a negative char would be widened and print as ffffffe9
    // instead of e9, which the three-byte buffer would cut to "ff".
    for (unsigned char c : actual) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        hex += h;
    }
    EXPECT_EQ(hex, expected);

    // From the current record on: after GoBottom only the last one.
    Tzcommon::Safety_On = false;
    Dbf4::GoBottom();
    Dbf4::CopyToSDF(dir / "out");
    EXPECT_EQ(ReadFile(dir / "out.TXT"), Record(false, "CHROMIS", 333, "0.10", 'T', "        ").substr(1) + "\r\n\x1A");
}

TEST_F(TextTransferTest, BlankSeparatedExportUsesLfCr)
{
    ASSERT_EQ(UseIn(1, Table("t.dbf", {Record(false, "ANGEL", 1)})), 0);
    // The word DELIMITED after the file name selects blank-separated output. The name is trimmed
    // but the numbers keep their width, so "ANGEL", a blank and "    1" give five blanks before
    // the 1. The date is in display form, and the line ends in LF CR, not CR LF.
    Dbf4::CopyToSDF(dir / "out.txt DELIMITED");
    ASSERT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"),
              "ANGEL     1     1.50 T " + Timedate::DTOC("20240517").str() + "\n\r\x1A");
}

TEST_F(TextTransferTest, DelimitedExportReadsAsDbfreadValues)
{
    const std::string table = Table("t.dbf", {Record(false, "SMITH, J", 1), Record(false, "SAY \"HI\"", -22, "-9.99", 'F'),
                                              Record(false, "", 0, "0.00", 'T', "18000101"),
                                              Record(false, "Z\x82", 7, "1.00", 'T', "        ")});
    ASSERT_EQ(UseIn(1, table), 0);
    // The result counts records, so it is 4 although the file has five lines with the heading of
    // field names.
    EXPECT_EQ(Dbf4::CopyToDelimitedWithList(dir / "out"), 4);
    // The end mark is stripped first, since the csv module would read it as one more row. The
    // names with a comma and with quotes check the quoting, and the blank date must come out as an
    // empty value.
    const char* check = R"(
import csv, sys, dbfread
rows = list(csv.reader(open(sys.argv[2], encoding='cp1252', newline='').read().rstrip('\x1a').splitlines()))
assert rows[0] == ['NAME', 'QTY', 'PRICE', 'SEEN', 'DAY'], rows[0]
recs = list(dbfread.DBF(sys.argv[1], encoding='cp850'))  # the table holds OEM text
assert len(rows) == len(recs) + 1, rows
for row, r in zip(rows[1:], recs):
    day = r['DAY'].strftime('%Y%m%d') if r['DAY'] else ''
    want = [r['NAME'], str(r['QTY']), '%.2f' % r['PRICE'], 'T' if r['SEEN'] else 'F', day]
    assert row == want, (row, want)
print('OK')
)";
    EXPECT_EQ(Python(check, table + " " + (dir / "out.TXT")), "OK\n");
}

TEST_F(TextTransferTest, PythonCsvImportsWithDatesOutsideCenturyWindow)
{
    // With the century off, a two-digit reading would move 1899 and 2150 into the current window.
    // The eight-digit dates in the file must keep their own century all the same.
    Tzcommon::Set_Century_Off();
    OpenEmpty();
    const char* write = R"(
import csv, sys
with open(sys.argv[1], 'w', newline='', encoding='cp1252') as f:
    w = csv.writer(f)
    w.writerow(['Smith, John', 42, '3.50', 'T', '18991231'])
    w.writerow(['SAY "HI"', -7, '0.25', 'n', '21500615'])
    w.writerow(['Caf\xe9', 0, '', 'y', ''])
    w.writerow(['SHORT'])
)";
    Python(write, dir / "in.csv");
    EXPECT_EQ(Dbf4::AppendFromDelimited(dir / "in.csv"), 4);
    ASSERT_EQ(Dbf4::RecCount(), 4);
    // The expected values are the raw field contents at full width. "Smith, John" has 11
    // characters and loses the last. An empty price that is present in the line becomes 0.00,
    // whereas the fields missing from the line SHORT stay blank.
    struct Want {
        std::string name, qty, price, seen, day;
    } want[] = {
        {"Smith, Joh", "   42", "    3.50", "T", "18991231"},
        {"SAY \"HI\"", "   -7", "    0.25", "F", "21500615"},
        {"Caf\x82", "    0", "    0.00", "T", "        "},  // stored as OEM
        {"SHORT", "     ", "        ", " ", "        "},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Want& w = want[i];
        EXPECT_EQ(Dbf4::Peek(1, i + 1), WorkAreaFixture::Pad(w.name, 10));
        EXPECT_EQ(Dbf4::Peek(2, i + 1), w.qty);
        EXPECT_EQ(Dbf4::Peek(3, i + 1), w.price);
        EXPECT_EQ(Dbf4::Peek(4, i + 1), w.seen);
        EXPECT_EQ(Dbf4::Peek(5, i + 1), w.day);
    }
    // The century setting is global, so it is switched back on for the tests that follow.
    Tzcommon::Set_Century_On();
}

TEST_F(TextTransferTest, DelimitedImportOfMissingFileIsAnError)
{
    OpenEmpty();
    // A missing file gives a count of 0, the same as an empty one, so the caller has to look at
    // DBFError to tell them apart.
    EXPECT_EQ(Dbf4::AppendFromDelimited(dir / "absent.txt"), 0);
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioFileNotFound);
}

// Every import and export that cannot have its text file says which file, in full (the
// context after it may be cut short), and why.
TEST_F(TextTransferTest, RefusedTextFilesAreNamedWithTheCause)
{
    ASSERT_EQ(UseIn(1, Table("t.dbf", {Record(false, "ANGEL", 1)}) + " EXCLUSIVE"), 0);
    // The folder name has 120 characters, so a message that shortened the path would no longer
    // contain it in full and the search below would fail.
    const std::string deep = dir / (std::string(120, 'f') + "/out.txt");  // its folder is missing
    const std::string folder = dir / "a-folder.txt";
    std::filesystem::create_directory(folder);
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string file;
        const char* why;
    };
    // For the two exports the reason is left empty and only the path is matched. The imports are
    // pointed at an existing folder and must give the exact reason right after the path.
    const Case cases[] = {
        {"an SDF export", [&] { Dbf4::GoTop(), Dbf4::CopyToSDF(deep); }, deep, ""},
        {"a merge export", [&] { Dbf4::GoTop(), Dbf4::CopyToMerge(deep, Dbf4::MSWord); }, deep,
         ""},
        {"an SDF import of a folder", [&] { Dbf4::AppendFromSDF(folder, nullptr); }, folder,
         ": it is a folder, not a file"},
        {"a delimited import of a folder", [&] { Dbf4::AppendFromDelimited(folder); }, folder,
         ": it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, so that an error left by the previous one cannot pass for the
        // error expected here.
        Tzcommon::DBFError = 0;
        c.run();
        EXPECT_NE(Tzcommon::DBFError, 0);
        EXPECT_NE(Tzcommon::ErrorMessage.find(c.file + c.why), std::string::npos) << Tzcommon::ErrorMessage;
    }
}

TEST_F(TextTransferTest, SetAsciiDelimitedBlankQuoteAndBufferBounds)
{
    ASSERT_EQ(UseIn(1, Table("t.dbf", {Record(false, "ANGEL", 1)})), 0);
    // A blank as the quote character means that values are written without quotes. The settings
    // are shared by later exports, so comma and double quote are set again right after the export,
    // before the result is checked.
    Dbf4::SetAsciiDelimited(';', ' ', 100);
    Dbf4::CopyToDelimited(dir / "out");
    Dbf4::SetAsciiDelimited(',', '"', Dbf4::MinDelimitedBuffer);
    EXPECT_EQ(ReadFile(dir / "out.TXT"), "ANGEL;1;1.50;T;20240517\r\n\x1A");
}

// A record of 20 C fields of 250 bytes: 5000 bytes of text, beyond the old 4094-byte cut.
TEST_F(TextTransferTest, WideRecordsAreWrittenWhole)
{
    DbfFixtures::TableDef def;
    // The leading blank is the deleted flag. Each field is filled with a letter of its own, from A
    // to T.
    std::string record = " ";
    for (int i = 0; i < 20; ++i) {
        def.Fields.push_back({"F" + std::to_string(i), 'C', 250});
        record += std::string(250, static_cast<char>('A' + i));
    }
    def.Records = {record};
    const std::string path = dir / "wide.dbf";
    DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
    ASSERT_EQ(UseIn(1, path), 0);
    Dbf4::GoTop();
    Dbf4::CopyToMerge(dir / "m.txt", Dbf4::MSWorks);
    // Each value takes 250 characters and two quotes, there are 19 commas, two bytes of line end
    // and one end mark: 5040 + 19 + 2 + 1 = 5062. A record cut short would give a smaller file.
    EXPECT_EQ(ReadFile(dir / "m.txt").size(), 20 * 252 + 19 + 2 + 1);
    EXPECT_EQ(Dbf4::CopyToDelimited(dir / "d.txt"), 1);
    EXPECT_EQ(ReadFile(dir / "d.txt").size(), 20 * 252 + 19 + 2 + 1);
}

TEST_F(TextTransferTest, MergeFilesPerKind)
{
    // "JOSÉ": stored as OEM 0x90, read as ANSI 0xC9; WordPerfect set 1 character 0x28.
    ASSERT_EQ(UseIn(1, Table("t.dbf", {Record(false, "JOS\x90", 7, "1.50", 'T', "20240517")})), 0);
    const std::string day = Timedate::DTOC("20240517").str();
    // The WordPerfect kinds write the accented letter as four bytes, whereas the other kinds use
    // the single ANSI byte in plain.
    const std::string wpName = std::string("JOS\xC0\x01\x28\xC0", 7);
    const std::string plain[] = {"JOS\xC9", "    7", "    1.50", "T", day};
    // Builds one record for the simpler kinds: each value between the given quotes, with the
    // separator between values but not after the last.
    auto joined = [&](const std::string& quote, const std::string& sep) {
        std::string s;
        for (std::size_t i = 0; i < 5; ++i)
            s += (i ? sep : "") + quote + plain[i] + quote;
        return s;
    };
    const std::string lfcr = "\n\r", eof = "\x1A";
    // The length is passed explicitly because the sequence contains zero bytes, at which a plain C
    // string would end. The same holds for the header and the closing sequence, so a change to the
    // bytes needs a change to the count.
    const std::string wpbField = std::string("\xDE\x31\x04\x00\x04\x00\x31\xDE\x0A", 9);
    const std::string wpbHeader =
        std::string("\xFF\x57\x50\x43\x1A\x00\x00\x00\x01\x0A\x00\x01\x00\x00\x00\x00\xFB\xFF\x00\x00\x00\x00\x00\x00"
                    "\x00\x00\xDE\x62\x04\x00\x04\x00\x62\xDE",
                    34) +
        "NAME~QTY~PRICE~SEEN~DAY~" + std::string("\x7E\xDE\x34\x06\x00\x00\x00\x06\x00\x34\xDE\x0C", 12);
    std::string wpb = wpbHeader;
    for (std::size_t i = 0; i < 5; ++i)
        wpb += (i ? plain[i] : wpName) + wpbField;
    wpb += std::string("\xDE\x34\x06\x00\x09\x00\x06\x00\x34\xDE\x0C", 11);
    // In this kind the field mark stands between values and a different mark closes the record,
    // whereas the other WordPerfect kind puts its mark after every field, the last included.
    std::string wpa;
    for (std::size_t i = 0; i < 5; ++i)
        wpa += (i ? "\x12\x0A" : "") + (i ? plain[i] : wpName);
    wpa += "\x05\x0A";
    // The complete expected file for each kind. MSWord is the one with a heading line of field
    // names, and that line ends in CR LF while the records end in LF CR. WordStar60 has neither
    // quotes nor separators, so its values run together.
    const std::pair<Dbf4::WordProcessorType, std::string> golden[] = {
        {Dbf4::WordPerfectA, wpa},
        {Dbf4::WordPerfectB, wpb},
        {Dbf4::WordStar2000, joined("", ",") + lfcr + eof},
        {Dbf4::WordStarClassic, joined("\"", ",") + lfcr + eof},
        {Dbf4::WordStar60, joined("", "") + lfcr + eof},
        {Dbf4::LeadingEdge, joined("", "\\") + lfcr + eof},
        {Dbf4::MSWord, "NAME,QTY,PRICE,SEEN,DAY\r\n" + joined("\"", ",") + lfcr + eof},
        {Dbf4::MSWorks, joined("\"", ",") + lfcr + eof},
        {Dbf4::Excel, joined("\"", ",") + lfcr + eof},
        {Dbf4::AmiPro, joined("\"", ",") + lfcr + eof},
    };
    // Every pass writes m.txt again, so replacing an existing file has to be allowed.
    Tzcommon::Safety_On = false;
    for (const auto& [kind, bytes] : golden) {
        SCOPED_TRACE(static_cast<int>(kind));
        int calls = 0;
        // An export starts at the current record, so the table is taken back to the top before
        // each kind.
        Dbf4::GoTop();
        // One kind gets a callback and the rest get none, which covers both ways of calling. The
        // table has one record, so one call is expected.
        Dbf4::CopyToMerge(dir / "m.txt", kind, kind == Dbf4::MSWorks ? Dbf4::TMergeCallback([&] { ++calls; }) : nullptr);
        EXPECT_EQ(Tzcommon::DBFError, 0);
        EXPECT_EQ(ReadFile(dir / "m.txt"), bytes);
        EXPECT_EQ(calls, kind == Dbf4::MSWorks ? 1 : 0);
    }
}

TEST_F(TextTransferTest, DelimitedImportStepsProgressHundredTimes)
{
    // Collects what the progress handler is told. The handler's functions hold references to this
    // object, so the handler must not stay installed after the test ends.
    struct Counter {
        int begins = 0, steps = 0, ends = 0;
        std::string caption;
    } count;
    RuntimeHooks::ProgressHandler handler;
    handler.Begin = [&](const std::string& caption, int) { ++count.begins, count.caption = caption; };
    handler.Step = [&] { ++count.steps; };
    handler.End = [&] { ++count.ends; };
    auto previous = RuntimeHooks::SetProgressHandler(handler);
    // One line is far fewer than the number of steps and 1000 lines are more, yet both must give
    // exactly ImportProgressSteps steps between one begin and one end. The progress display can
    // thus rely on a fixed total whatever the file size.
    for (int lines : {1, 1000}) {
        SCOPED_TRACE(lines);
        // Reset for each size, as the counts would otherwise add up over the two imports.
        count = {};
        OpenEmpty();
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "\"N" + std::to_string(i) + "\"," + std::to_string(i) + "\r\n";
        WriteText(dir / "in.txt", text);
        EXPECT_EQ(Dbf4::AppendFromDelimitedPrim(dir / "in.txt", true), lines);
        EXPECT_EQ(count.begins, 1);
        EXPECT_EQ(count.steps, Dbf4::ImportProgressSteps);
        EXPECT_EQ(count.ends, 1);
        EXPECT_EQ(count.caption, "Appending...");
        Dbf4::CloseWorkArea();
    }
    // Puts back the handler that was installed before, since the new one refers to local variables
    // of this test.
    RuntimeHooks::SetProgressHandler(previous);
}

}  // namespace

}  // namespace TextTransferTestSource
