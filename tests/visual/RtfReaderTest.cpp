// The RTF reader: formats of a hand-written fixture, the characters it decodes, and malformed
// input that must be mended without crashing, hanging or growing without bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include "framework/visual/text/RtfReader.h"
#include "tests/common/TestPaths.h"

namespace {

// The tests feed RTF to RtfReader::Read and compare the resulting QTextDocument, and the report
// that comes back, with what is expected. One group reads formats.rtf afresh for each test and
// checks runs, paragraphs and text; a table of small inputs pairs each with its text and whether
// it had to be mended. The last tests cover very deep nesting, reading time as input grows, and
// reading into a document that already holds text. BlockTexts turns a document into one string for
// comparison, while FormatOf and BlockOf look up formats by a word in the text.
std::string Fixture(const std::string& name)
{
    // Binary mode keeps line ends and high bytes as they are in the file.
    std::ifstream in(TestPaths::SourceDir() / "tests/visual/fixtures" / name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The paragraphs joined with '\n', every other character as read (no-break spaces and line
// separators kept).
QString BlockTexts(const QTextDocument& doc)
{
    // QTextDocument::toPlainText would turn no-break spaces into plain ones and line separators
    // into '\n', hiding the difference between \line and \par. An empty paragraph shows here as
    // two '\n' in a row.
    QStringList blocks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        blocks << b.text();
    return blocks.join(u'\n');
}

QString TextOf(std::string_view rtf)
{
    QTextDocument doc;
    (void)RtfReader::Read(rtf, doc);
    return BlockTexts(doc);
}

// The character format at the first occurrence of word in the document.
QTextCharFormat FormatOf(const QTextDocument& doc, const QString& word)
{
    QTextCursor found = doc.find(word, 0, QTextDocument::FindCaseSensitively);
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_FALSE(found.isNull()) << word.toStdString();
    // QTextCursor takes a non-const document; this cursor only reads from it.
    QTextCursor at(const_cast<QTextDocument*>(&doc));
    // A cursor reports the format of the character before it, so it must stand one past the word's
    // start. For "Queen" at position 0 it stands at 1 and reads the Q.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

QTextBlockFormat BlockOf(const QTextDocument& doc, const QString& word)
{
    return doc.find(word).block().blockFormat();
}

class FormatsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        report = RtfReader::Read(Fixture("formats.rtf"), doc);
    }
    QTextDocument doc;
    RtfReader::TReadReport report;
};

TEST_F(FormatsFixture, ReadsCleanlyAndDropsTheClosingParagraphMark)
{
    EXPECT_TRUE(report.isRtf);
    EXPECT_FALSE(report.repaired) << report.problem;
    // Ten paragraphs are compared in TextOfEveryParagraph and the eleventh just below; a final
    // \par that opened a paragraph of its own would make twelve.
    EXPECT_EQ(doc.blockCount(), 11);
    EXPECT_EQ(doc.lastBlock().text(), "Plain \\ {braces} and\u00a0non-breaking.");
}

TEST_F(FormatsFixture, CharacterRunsCarryTheirFormats)
{
    EXPECT_EQ(FormatOf(doc, "Queen").fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(FormatOf(doc, "Queen").fontPointSize(), 16.0);
    EXPECT_EQ(FormatOf(doc, "bold").fontWeight(), QFont::Bold);
    // The first character looked at is the space right after "bold", so this shows that the bold
    // run ends exactly there.
    EXPECT_EQ(FormatOf(doc, " word, an").fontWeight(), QFont::Normal);
    EXPECT_TRUE(FormatOf(doc, "italic").fontItalic());
    EXPECT_FALSE(FormatOf(doc, "bold").fontItalic());
    EXPECT_TRUE(FormatOf(doc, "underlined").fontUnderline());
    EXPECT_TRUE(FormatOf(doc, "gone").fontStrikeOut());
    EXPECT_EQ(FormatOf(doc, "red").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatOf(doc, "green").foreground().color(), QColor(0, 128, 0));
    EXPECT_EQ(FormatOf(doc, "blue").foreground().color(), QColor(0, 0, 255));
    // No brush means that the run sets no colour of its own, which differs from being set to
    // black.
    EXPECT_EQ(FormatOf(doc, " word, an").foreground().style(), Qt::NoBrush);  // auto colour
    EXPECT_DOUBLE_EQ(FormatOf(doc, "large").fontPointSize(), 24.0);
    EXPECT_DOUBLE_EQ(FormatOf(doc, "small").fontPointSize(), 8.0);
    EXPECT_EQ(FormatOf(doc, "Courier").fontFamilies().toStringList(), QStringList{"Courier New"});
    EXPECT_EQ(FormatOf(doc, "bold").fontFamilies().toStringList(), QStringList{"Arial"});
    EXPECT_EQ(FormatOf(doc, "Queen").fontFamilies().toStringList(), QStringList{"Times New Roman"});
    EXPECT_EQ(FormatOf(doc, "link").underlineStyle(), QTextCharFormat::SingleUnderline);
    // Only the first character of the search text counts: "2O" tests the 2, and "O x" on the next
    // line tests the O after it.
    EXPECT_EQ(FormatOf(doc, "2O").verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_EQ(FormatOf(doc, "O x").verticalAlignment(), QTextCharFormat::AlignNormal);
    // \plain goes back to the default font and size.
    EXPECT_EQ(FormatOf(doc, "Plain").fontFamilies().toStringList(), QStringList{"Times New Roman"});
    EXPECT_DOUBLE_EQ(FormatOf(doc, "Plain").fontPointSize(), 12.0);
}

TEST_F(FormatsFixture, ParagraphsCarryAlignmentIndentsAndSpacing)
{
    EXPECT_EQ(BlockOf(doc, "Queen").alignment(), Qt::AlignHCenter);
    EXPECT_EQ(BlockOf(doc, "italic").alignment(), Qt::AlignLeft);
    EXPECT_EQ(BlockOf(doc, "green").alignment(), Qt::AlignRight);
    const QTextBlockFormat justified = BlockOf(doc, "Justified");
    EXPECT_EQ(justified.alignment(), Qt::AlignJustify);
    // With 1440 twips and 96 pixels to the inch, 15 twips make a pixel: 720 / 15 = 48.
    EXPECT_DOUBLE_EQ(justified.leftMargin(), 48.0);   // 720 twips = half an inch
    EXPECT_DOUBLE_EQ(justified.rightMargin(), 24.0);
    // A negative indent hangs the first line: it starts 24 pixels left of the 48-pixel margin, at
    // 24.
    EXPECT_DOUBLE_EQ(justified.textIndent(), -24.0);
    EXPECT_DOUBLE_EQ(justified.topMargin(), 8.0);
    EXPECT_DOUBLE_EQ(justified.bottomMargin(), 16.0);
    // \pard resets what the paragraph before set.
    EXPECT_EQ(BlockOf(doc, "Courier").alignment(), Qt::AlignLeft);
    EXPECT_DOUBLE_EQ(BlockOf(doc, "Courier").leftMargin(), 0.0);
}

TEST_F(FormatsFixture, TextOfEveryParagraph)
{
    const QStringList expected = {
        "Queen Angelfish",
        "A bold word, an italic word, an underlined word and gone.",
        "red green blue",
        "Justified, indented text.",
        "Courier large small H2O x2",
        QString::fromUtf8("caf\u00e9 \u201cquoted\u201d \u20ac \uf0b7\U0001F600 euro"),
        "Tab\tstop\u2028next line",
        "Bookmark: shown.",
        "Picture:after.",
        "Field: link text end.",
    };
    // Paragraphs are compared one by one, so a wrong one is named by its number and the others are
    // still checked.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(doc.findBlockByNumber(i).text(), expected[i]) << "paragraph " << i;
}

// Small documents, each showing one rule of the format or one way input goes wrong.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that googletest accepts in names.
    const char* name;
    std::string rtf;
    // The expected text in BlockTexts form: '\n' between paragraphs, U+2028 for a line break
    // inside one.
    QString text;
    // Whether the report must say that the input was mended. Odd but readable input, such as an
    // unknown control word or a huge number, expects false; input cut off in the middle expects
    // true.
    bool repaired;
};

class ReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderCases, GivesTheTextAndSaysWhetherItMended)
{
    const Case& c = GetParam();
    QTextDocument doc;
    RtfReader::TReadReport r = RtfReader::Read(c.rtf, doc);
    EXPECT_EQ(BlockTexts(doc), c.text);
    EXPECT_EQ(r.repaired, c.repaired) << r.problem;
    // A problem is described exactly when something was mended; neither may appear without the
    // other.
    EXPECT_EQ(r.repaired, !r.problem.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rtf, ReaderCases,
    ::testing::Values(
        Case{"Empty", "{\\rtf1}", "", false},
        Case{"ParagraphsAndLineBreaks", "{\\rtf1 a\\par b\\line c\\par\\par d}", QString::fromUtf8("a\nb\u2028c\n\nd"), false},
        Case{"TrailingParagraphMarkOpensNoLine", "{\\rtf1 a\\par}", "a", false},
        Case{"LineEndsInFileAreNotText", "{\\rtf1 a\r\nb\\\r\nc}", "ab\nc", false},
        Case{"Cp1252Escapes", "{\\rtf1 \\'80\\'85\\'96\\'e9\\'ff}", QString::fromUtf8("\u20ac\u2026\u2013\u00e9\u00ff"), false},
        Case{"RawHighBytesAreCp1252", "{\\rtf1 \x93q\x94}", QString::fromUtf8("\u201cq\u201d"), false},
        Case{"UnicodeSkipsOneFallback", "{\\rtf1 \\u8364?x}", QString::fromUtf8("\u20acx"), false},
        Case{"UnicodeSkipsHexFallback", "{\\rtf1 \\u8364\\'80x}", QString::fromUtf8("\u20acx"), false},
        Case{"UcChangesTheSkip", "{\\rtf1\\uc2 \\u8364ab c\\uc0 \\u233 d}", QString::fromUtf8("\u20ac c\u00e9d"), false},
        Case{"UcIsScopedToItsGroup", "{\\rtf1{\\uc0 \\u233 }\\u233 ?x}", QString::fromUtf8("\u00e9\u00e9x"), false},
        Case{"FallbackEndsAtGroupEnd", "{\\rtf1\\uc3{\\u233 a}bc}", QString::fromUtf8("\u00e9bc"), false},
        Case{"NegativeUnicode", "{\\rtf1 \\u-257?}", QString(QChar(0xFEFF)), false},
        Case{"LoneSurrogateIsReplaced", "{\\rtf1 \\u55357?x}", QString::fromUtf8("\ufffdx"), false},
        Case{"HugeUnicodeIsReplaced", "{\\rtf1 \\u99999999999?x}", QString::fromUtf8("\ufffdx"), false},
        Case{"IgnorableDestinationSkipped", "{\\rtf1 a{\\*\\unknownthing b{c}}d}", "ad", false},
        Case{"KnownDestinationsSkipped", "{\\rtf1{\\info{\\title T}}{\\stylesheet{\\s1 H;}}{\\header h}a}", "a", false},
        Case{"UnknownWordsIgnored", "{\\rtf1 a\\foobar12 b\\zz c}", "abc", false},
        Case{"PictureSkippedWithBinaryData", "{\\rtf1 a{\\pict\\bin6 }}{\\\\ b}c}", "ac", false},
        Case{"HiddenTextHidden", "{\\rtf1 a{\\v b}c\\v d\\v0 e}", "ace", false},
        Case{"FieldShowsItsResult", "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}}", "7", false},
        Case{"TableCellsAsTabs", "{\\rtf1\\trowd a\\cell b\\cell\\row c}", "a\tb\t\nc", false},
        Case{"UnicodeAlternativeTakesUnicodeForm", "{\\rtf1{\\upr{x}{\\*\\ud{y}}}}", "y", false},
        Case{"EscapedSymbols", "{\\rtf1 \\\\\\{\\}\\~\\_}", QString::fromUtf8("\\{}\u00a0\u2011"), false},
        Case{"SpecialCharacterWords", "{\\rtf1\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}", QString::fromUtf8("\u2014\u2013\u2018\u2019\u201c\u201d\u2022"), false},
        Case{"SymbolFontShowsItsCharacters",
             "{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}{\\f1 a\\'b7}\\u-3913?{\\f1\\u-3988?}\\'b7}",
             QString::fromUtf8("\u03b1\u2022\uf0b7\u03bb\u00b7"), false},
        Case{"NotRtfIsPlainText", "plain\r\ntext\rhere\n\xe9", QString::fromUtf8("plain\ntext\nhere\n\u00e9"), false},
        Case{"LeadingBlanksBeforeSignature", "\r\n {\\rtf1 a}", "a", false},
        // Malformed input.
        Case{"MissingClosingBraces", "{\\rtf1 a{\\b b", "ab", true},
        Case{"ExtraClosingBrace", "{\\rtf1 a}}b", "a", false},
        Case{"TruncatedInsideAWord", "{\\rtf1 a\\pa", "a", true},
        Case{"TruncatedAfterBackslash", "{\\rtf1 a\\", "a", true},
        Case{"TruncatedHexEscape", "{\\rtf1 a\\'4", "a", true},
        Case{"BadHexEscape", "{\\rtf1 a\\'zzb}", "azzb", true},
        Case{"HugeNumbers", "{\\rtf1\\fs99999999999999999999\\li-99999999999999\\cf4294967296\\f77777777777 a}", "a", false},
        Case{"TruncatedBinaryData", "{\\rtf1 a\\bin999999999 xyz", "a", true},
        Case{"NegativeBinaryLength", "{\\rtf1 a\\bin-5 b}", "ab", false},
        Case{"OverlongControlWord", "{\\rtf1 a\\" + std::string(5000, 'x') + "1 b}", "ab", false},
        Case{"FontTableWithoutGroups", "{\\rtf1{\\fonttbl\\f0 Helvetica;\\f1 Courier;}\\f1 a}", "a", false},
        Case{"ColourIndexOutOfTable", "{\\rtf1{\\colortbl;\\red1;}\\cf9 a\\cf-3 b}", "ab", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RtfReader, DeepNestingIsCutOffAndTheRestStillShows)
{
    const int depth = 100000;
    // The braces balance, so the reader must keep count of groups even where it drops their
    // content: "deep" is lost, but "b" is back in the outer group and must show.
    std::string rtf = "{\\rtf1 a" + std::string(depth, '{') + "deep" + std::string(depth, '}') + "b}";
    QTextDocument doc;
    RtfReader::TReadReport r = RtfReader::Read(rtf, doc);
    EXPECT_TRUE(r.repaired);
    EXPECT_EQ(doc.toPlainText(), "ab");
    // Unclosed deep nesting: nothing is kept for the groups beyond the limit.
    QTextDocument doc2;
    // All 100001 groups are still open when the input ends, and the "x" in the innermost one is
    // dropped.
    r = RtfReader::Read("{\\rtf1 a" + std::string(depth, '{') + "x", doc2);
    EXPECT_TRUE(r.repaired);
    EXPECT_EQ(doc2.toPlainText(), "a");
}

// The reader's processor time for one document: a thread's own clock, which other programs on a
// busy machine do not stretch as they stretch the wall clock.
double ReadingSeconds(const std::string& rtf)
{
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    // Created between the two clock readings, so building the document is timed along with the
    // reading; its destruction is not.
    QTextDocument doc;
    (void)RtfReader::Read(rtf, doc);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    // Seconds and nanoseconds are subtracted separately, and the second difference may be
    // negative: from 1.9 s to 2.1 s gives 1 - 0.8 = 0.2.
    return double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
}

TEST(RtfReader, LargeHostileInputsStayLinear)
{
    // Each would be quadratic or unbounded in a naive reader.  Four times the input must cost
    // about four times the time (sixteen if quadratic); the better of two reads of each size
    // keeps a stray pause out of the ratio, and a small floor keeps tiny times from deciding.
    const auto tabStops = [](std::size_t n) {
        std::string rtf = "{\\rtf1 ";
        // No \pard comes between the paragraphs, so the tab stops pile up. With n = 20000 there
        // are 2500 paragraphs, and copying the whole list for each would be quadratic.
        for (std::size_t i = 0; i < n / 8; ++i)
            rtf += "\\tx100\\par";
        return rtf + "}";
    };
    const auto formatFlips = [](std::size_t n) {
        std::string rtf = "{\\rtf1 ";
        // Bold switches at every letter, so neighbouring letters never share a format and cannot
        // merge into one run.
        for (std::size_t i = 0; i < n / 8; ++i)
            rtf += i % 2 ? "\\b a" : "\\b0 b";
        return rtf + "}";
    };
    const auto groups = [](std::size_t n) {
        std::string rtf = "{\\rtf1 ";
        for (std::size_t i = 0; i < n / 4; ++i)
            rtf += "{a}";
        return rtf + "}";
    };
    // Every semicolon ends a colour table entry, so the table grows to n entries while the text
    // stays a single letter.
    const auto colours = [](std::size_t n) { return "{\\rtf1{\\colortbl" + std::string(n, ';') + "}x}"; };
    const std::pair<const char*, std::function<std::string(std::size_t)>> inputs[] = {
        {"tab stops", tabStops}, {"format flips", formatFlips}, {"groups", groups}, {"colours", colours}};
    const std::size_t small = 20000, large = 4 * small;
    for (const auto& [name, make] : inputs) {
        const std::string a = make(small), b = make(large);
        // The smaller time is kept because a disturbance can only add to a reading.
        const double smallSeconds = std::min(ReadingSeconds(a), ReadingSeconds(a));
        const double largeSeconds = std::min(ReadingSeconds(b), ReadingSeconds(b));
        // The factor 8 lies between 4 for linear and 16 for quadratic cost. If the small input
        // takes 0.01 s the limit is 0.13 s: linear growth gives 0.04 and passes, quadratic gives
        // 0.16 and fails.
        EXPECT_LT(largeSeconds, 8.0 * smallSeconds + 0.05)
            << name << ": " << smallSeconds << " s for " << small << " bytes, " << largeSeconds << " s for " << large;
    }
}

TEST(RtfReader, ReadingReplacesWhatTheDocumentHeld)
{
    QTextDocument doc;
    // Two paragraphs, so that both leftover text and a leftover paragraph break would show in the
    // result.
    doc.setPlainText("old text\nand more");
    (void)RtfReader::Read("{\\rtf1 new}", doc);
    EXPECT_EQ(doc.toPlainText(), "new");
    EXPECT_EQ(TextOf("{\\rtf1 a\\par}"), "a");
}

}  // namespace
