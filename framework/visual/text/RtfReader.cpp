/*
 * Fills a QTextDocument from RTF bytes, or from plain text when the bytes do not begin as RTF.
 * Read checks the signature and runs a Parser, which walks the bytes once, keeps a stack of group
 * states pushed and popped by braces, and routes characters to the text, the font table, the
 * colour table or nowhere. Text goes to a Builder, which gathers characters of equal format into
 * runs and writes them through one cursor. The Builder resolves fonts and colours from the
 * Parser's tables as it writes, so a table must precede the text that uses it.
 */
#include "framework/visual/text/RtfReader.h"

#include "framework/runtime/text/CodePages.h"
#include "framework/visual/text/QtText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace RtfReader {

namespace {

// ---- Code page 1252 ----

char16_t Cp1252ToUnicode(unsigned char b)
{
    return static_cast<char16_t>(CodePages::AnsiToUnicode(b));
}

// ---- The Symbol font ----
// Text in the Symbol font is stored as that font's own byte codes (bullets, Greek letters,
// arrows); no font here has those glyphs at those codes, so they are shown as the Unicode
// characters they draw.  Writers also give them as \uN in the private range F020..F0FF.

constexpr unsigned kSymbolFirst = 0x20;
constexpr char16_t kSymbolPrivateBase = 0xF000;
// Indexed by the byte less kSymbolFirst, so the entries have to stay in byte order without gaps.
// Byte 0xB7 is entry 0x97, which is U+2022.
constexpr std::array<char16_t, 0x100 - kSymbolFirst> kSymbolToUnicode = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,  // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,  // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,  // 48
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,  // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,  // 58
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,  // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,  // 68
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,  // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x007F,  // 78
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,  // 80 (no characters)
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,  // 88
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,  // 90
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,  // 98
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,  // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,  // A8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,  // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,  // B8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,  // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,  // C8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,  // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,  // D8
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,  // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,  // E8
    0xFFFD, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,  // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0xFFFD,  // F8
};

// Bytes below 0x20 lie before the table and come back unchanged. The others cannot run past its
// end, since the table reaches 0xFF.
char16_t SymbolToUnicode(unsigned char b)
{
    return b < kSymbolFirst ? b : kSymbolToUnicode[b - kSymbolFirst];
}

// ---- Limits that keep hostile input bounded ----

constexpr int kMaxGroupDepth = 200;         // deeper groups are skipped whole
// Longer than the longest word in ControlWords, so a word that was cut cannot match an entry and
// is treated as unknown.
constexpr int kMaxControlWordLength = 32;   // longer words are cut (the rest of the letters dropped)
constexpr int kMaxParameterDigits = 10;     // more digits are read but saturate
constexpr int kMaxUnicodeSkip = 16;         // \ucN above this is taken as this
constexpr int kMaxTabStops = 64;            // per paragraph
constexpr int kMaxColourComponent = 255;
// At 1440 twips to the inch this is 31680.
constexpr int kMaxTwips = 22 * kTwipsPerInch;  // indents, spacing and tab stops: 22 inches at most
constexpr int kMinHalfPoints = 4;        // smaller text scaled for super- and subscript would vanish
constexpr int kMaxHalfPoints = 3276;        // 1638 points
constexpr int kMaxStoredFonts = 4096;
constexpr int kMaxFontNameLength = 128;
constexpr int kMaxStoredColours = 4096;

// RTF defaults.
constexpr int kDefaultHalfPoints = 24;      // 12 points
constexpr int kDefaultUnicodeSkip = 1;
constexpr int kLinesPerSingleSpacing = 240; // \slN with \slmult1: N / 240 lines

constexpr std::string_view kRtfSignature = "{\\rtf";
constexpr QLatin1String kSymbolFontName("Symbol");

// Unicode values the reader produces.
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kNoBreakSpace = 0x00A0;
constexpr char16_t kSoftHyphen = 0x00AD;
constexpr char16_t kNoBreakHyphen = 0x2011;
constexpr char16_t kReplacement = 0xFFFD;

constexpr int kUnicodeParameterWrap = 65536;  // \u takes a signed 16-bit value
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// With 1440 twips and 96 layout pixels to the inch, 720 twips give 48 pixels. The arithmetic is
// done in double, so a single twip is not rounded away.
double TwipsToPixels(int twips)
{
    return static_cast<double>(twips) * kDocumentPixelsPerInch / kTwipsPerInch;
}

int ClampTwips(int v) { return std::clamp(v, -kMaxTwips, kMaxTwips); }

// ---- State ----

enum class Destination { Text, Skip, FontTable, ColourTable, UnicodeAlternative };

// Double, thick and word-by-word underlines have no value of their own; ControlWords maps them to
// Single.
enum class Underline { None, Single, Dotted, Dashed, Wave };

// The character format in force at one point of the text. Fonts and colours are kept as table
// indices, which makes the state cheap to copy with each group and to compare for each character;
// Builder::CharFormat turns the indices into a real font and colour.
struct CharState {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;
    bool caps = false;
    bool smallCaps = false;
    Underline underline = Underline::None;
    QTextCharFormat::VerticalAlignment vertical = QTextCharFormat::AlignNormal;
    int font = -1;  // index into the font table; -1: the document's default font
    int halfPoints = kDefaultHalfPoints;
    int foreground = 0;  // colour table index; 0 is "auto"
    int background = 0;

    // The Builder splits runs and reuses its cached format on this comparison. Being defaulted, it
    // takes in a new field by itself; a field left out would let text of different looks run
    // together.
    bool operator==(const CharState&) const = default;
};

// Paragraph settings as the control words last left them. They are applied as a whole when the
// paragraph ends, because words such as \qc or \li may come after some of the paragraph's text and
// still hold for all of it.
struct ParaState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;   // twips
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacing = 0;  // \sl: 0 auto, > 0 at least, < 0 exactly
    bool lineMultiple = false;
    std::vector<QTextOption::Tab> tabs;
    // Applies to the next \tx only; Op::TabStop sets it back to a left tab.
    QTextOption::TabType nextTabType = QTextOption::LeftTab;
};

// What a pair of braces encloses. An opening brace copies the state and the closing one drops the
// copy, so in "{\b x} y" the bold ends with the group and y is shown as before it.
struct GroupState {
    CharState chr;
    ParaState para;
    Destination destination = Destination::Text;
    int unicodeSkip = kDefaultUnicodeSkip;
    bool ignorablePending = false;  // "\*" seen: the group's next word must be known or it is skipped
    bool firstWord = true;          // no control word read yet in this group
};

// One font of the table. The hint comes from the family word, such as \fswiss, and helps Qt choose
// a substitute when the named font is not installed.
struct FontEntry {
    QString name;
    QFont::StyleHint hint = QFont::AnyStyle;
    bool symbol = false;  // the Symbol font: its bytes are mapped to Unicode and shown in the text's font
};

// ---- Control words ----

enum class Op {
    // destinations
    FontTable, ColourTable, SkipDestination, FieldResult, UnicodeAlternative, UnicodePair,
    // special characters
    Par, Line, Tab, Cell, Row, EmDash, EnDash, LQuote, RQuote, LDblQuote, RDblQuote, Bullet,
    EmSpace, EnSpace, QmSpace, Unicode, Bin,
    // character formatting
    Plain, Bold, Italic, Strike, Hidden, Caps, SmallCaps, UnderlineOn, UnderlineDotted,
    UnderlineDashed, UnderlineWave, UnderlineNone, Super, Sub, NoSuperSub, Font, FontSize,
    Foreground, Background,
    // paragraph formatting
    Pard, AlignLeft, AlignRight, AlignCentre, AlignJustify, LeftIndent, RightIndent, FirstIndent,
    SpaceBefore, SpaceAfter, LineSpacing, LineMultiple, TabStop, TabRight, TabCentre, TabDecimal,
    // document and tables
    DefaultFont, UnicodeSkip, Red, Green, Blue, FontRoman, FontSwiss, FontModern, FontScript,
    FontDecor,
};

// Words of like effect share one Op. A word that is missing here is ignored and the text after it
// still shows, unless it directly follows "\*", in which case its whole group is skipped. The keys
// are views of string literals, so they stay valid as long as the map.
const std::unordered_map<std::string_view, Op>& ControlWords()
{
    static const std::unordered_map<std::string_view, Op> words = {
        {"fonttbl", Op::FontTable}, {"colortbl", Op::ColourTable}, {"fldrslt", Op::FieldResult},
        {"upr", Op::UnicodeAlternative}, {"ud", Op::UnicodePair},
        // Destinations whose content is not text to show.
        {"stylesheet", Op::SkipDestination}, {"info", Op::SkipDestination},
        {"pict", Op::SkipDestination}, {"object", Op::SkipDestination},
        {"fldinst", Op::SkipDestination}, {"header", Op::SkipDestination},
        {"headerl", Op::SkipDestination}, {"headerr", Op::SkipDestination},
        {"headerf", Op::SkipDestination}, {"footer", Op::SkipDestination},
        {"footerl", Op::SkipDestination}, {"footerr", Op::SkipDestination},
        {"footerf", Op::SkipDestination}, {"footnote", Op::SkipDestination},
        {"ftnsep", Op::SkipDestination}, {"ftnsepc", Op::SkipDestination},
        {"ftncn", Op::SkipDestination}, {"aftnsep", Op::SkipDestination},
        {"aftnsepc", Op::SkipDestination}, {"aftncn", Op::SkipDestination},
        {"annotation", Op::SkipDestination}, {"atnid", Op::SkipDestination},
        {"atnauthor", Op::SkipDestination}, {"xe", Op::SkipDestination},
        {"tc", Op::SkipDestination}, {"rxe", Op::SkipDestination}, {"txe", Op::SkipDestination},
        {"listtable", Op::SkipDestination}, {"listoverridetable", Op::SkipDestination},
        {"revtbl", Op::SkipDestination}, {"rsidtbl", Op::SkipDestination},
        {"filetbl", Op::SkipDestination}, {"pgdsctbl", Op::SkipDestination},
        {"nonshppict", Op::SkipDestination}, {"shppict", Op::SkipDestination},
        {"shpinst", Op::SkipDestination}, {"template", Op::SkipDestination},
        {"bkmkstart", Op::SkipDestination}, {"bkmkend", Op::SkipDestination},
        {"pntxta", Op::SkipDestination}, {"pntxtb", Op::SkipDestination},
        {"author", Op::SkipDestination}, {"operator", Op::SkipDestination},
        {"title", Op::SkipDestination}, {"subject", Op::SkipDestination},
        {"keywords", Op::SkipDestination}, {"comment", Op::SkipDestination},
        {"doccomm", Op::SkipDestination}, {"creatim", Op::SkipDestination},
        {"revtim", Op::SkipDestination}, {"printim", Op::SkipDestination},
        {"buptim", Op::SkipDestination}, {"themedata", Op::SkipDestination},
        {"colorschememapping", Op::SkipDestination}, {"latentstyles", Op::SkipDestination},
        {"datastore", Op::SkipDestination}, {"xmlnstbl", Op::SkipDestination},
        {"private", Op::SkipDestination}, {"generator", Op::SkipDestination},
        // Characters.
        {"par", Op::Par}, {"sect", Op::Par}, {"page", Op::Par}, {"line", Op::Line},
        {"tab", Op::Tab}, {"cell", Op::Cell}, {"nestcell", Op::Cell}, {"row", Op::Row},
        {"nestrow", Op::Row}, {"emdash", Op::EmDash}, {"endash", Op::EnDash},
        {"lquote", Op::LQuote}, {"rquote", Op::RQuote}, {"ldblquote", Op::LDblQuote},
        {"rdblquote", Op::RDblQuote}, {"bullet", Op::Bullet}, {"emspace", Op::EmSpace},
        {"enspace", Op::EnSpace}, {"qmspace", Op::QmSpace}, {"u", Op::Unicode}, {"bin", Op::Bin},
        // Character formatting.
        {"plain", Op::Plain}, {"b", Op::Bold}, {"i", Op::Italic}, {"strike", Op::Strike},
        {"striked", Op::Strike}, {"v", Op::Hidden}, {"caps", Op::Caps}, {"scaps", Op::SmallCaps},
        {"ul", Op::UnderlineOn}, {"ulw", Op::UnderlineOn}, {"uldb", Op::UnderlineOn},
        {"ulth", Op::UnderlineOn}, {"uld", Op::UnderlineDotted}, {"ulthd", Op::UnderlineDotted},
        {"uldash", Op::UnderlineDashed}, {"uldashd", Op::UnderlineDashed},
        {"uldashdd", Op::UnderlineDashed}, {"ulldash", Op::UnderlineDashed},
        {"ulthdash", Op::UnderlineDashed}, {"ulwave", Op::UnderlineWave},
        {"ulhwave", Op::UnderlineWave}, {"ululdbwave", Op::UnderlineWave},
        {"ulnone", Op::UnderlineNone}, {"super", Op::Super}, {"sub", Op::Sub},
        {"nosupersub", Op::NoSuperSub}, {"f", Op::Font}, {"fs", Op::FontSize},
        {"cf", Op::Foreground}, {"cb", Op::Background}, {"highlight", Op::Background},
        {"chcbpat", Op::Background},
        // Paragraph formatting.
        {"pard", Op::Pard}, {"ql", Op::AlignLeft}, {"qr", Op::AlignRight},
        {"qc", Op::AlignCentre}, {"qj", Op::AlignJustify}, {"li", Op::LeftIndent},
        {"ri", Op::RightIndent}, {"fi", Op::FirstIndent}, {"sb", Op::SpaceBefore},
        {"sa", Op::SpaceAfter}, {"sl", Op::LineSpacing}, {"slmult", Op::LineMultiple},
        {"tx", Op::TabStop}, {"tqr", Op::TabRight}, {"tqc", Op::TabCentre},
        {"tqdec", Op::TabDecimal},
        // Document.
        {"deff", Op::DefaultFont}, {"uc", Op::UnicodeSkip}, {"red", Op::Red},
        {"green", Op::Green}, {"blue", Op::Blue}, {"froman", Op::FontRoman},
        {"fswiss", Op::FontSwiss}, {"fmodern", Op::FontModern}, {"fscript", Op::FontScript},
        {"fdecor", Op::FontDecor},
    };
    return words;
}

// ---- Document building ----

// Collects text of one character format and writes it to the document in runs.
class Builder {
public:
    // One edit block for the whole read: otherwise the cursor lays out its paragraph after
    // every run, which makes long paragraphs quadratic.
    explicit Builder(QTextDocument& doc) : cursor_(&doc) { cursor_.beginEditBlock(); }
    // Must match the beginEditBlock of the constructor. It touches nothing but the cursor, which
    // matters because the Parser's font and colour tables are declared after its Builder and so
    // are destroyed before this runs.
    ~Builder() { cursor_.endEditBlock(); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Only the addresses are kept, so the tables have to outlive their use here. They may be empty
    // when this is called: the parser fills them later and the Builder sees each entry as soon as
    // it is stored.
    void SetFonts(const std::map<int, FontEntry>* fonts, const int* defaultFont)
    {
        fonts_ = fonts;
        defaultFont_ = defaultFont;
    }
    void SetColours(const std::vector<QColor>* colours) { colours_ = colours; }

    void Append(char16_t c, const CharState& chr)
    {
        if (QChar::isHighSurrogate(c)) {
            // A high half that is still held has lost its partner now, so it is written as U+FFFD
            // before the new one takes its place.
            FlushSurrogate(chr);
            highSurrogate_ = c;
            return;
        }
        if (QChar::isLowSurrogate(c)) {
            if (!highSurrogate_) {
                AppendUnit(kReplacement, chr);
                return;
            }
            AppendUnit(highSurrogate_, chr);
            highSurrogate_ = 0;
            AppendUnit(c, chr);
            return;
        }
        FlushSurrogate(chr);
        AppendUnit(c, chr);
    }

    // Takes a whole code point. Above U+FFFF it is split into its pair here and both units are
    // added in one step, past the holding of high halves in Append. Values that fit one unit go
    // through Append, because they may themselves be halves of a pair. Anything beyond U+10FFFF
    // becomes U+FFFD.
    void AppendCodePoint(char32_t cp, const CharState& chr)
    {
        if (cp > kMaxCodePoint) {
            Append(kReplacement, chr);
        } else if (cp > 0xFFFF) {
            FlushSurrogate(chr);
            const QChar pair[2] = {QChar::highSurrogate(cp), QChar::lowSurrogate(cp)};
            OpenParagraphIfPending();
            // Same order as in AppendUnit: the held run must be written with its own format before
            // runState_ changes.
            if (!(chr == runState_))
                FlushRun();
            runState_ = chr;
            run_.append(pair, 2);
        } else {
            Append(static_cast<char16_t>(cp), chr);
        }
    }

    // Ends the current paragraph with the given formats; the next text opens a new one.
    void EndParagraph(const ParaState& para, const CharState& chr)
    {
        // The order matters. Opening a pending paragraph first gives an empty paragraph its own
        // block, so "a\par\par b" yields a, an empty line and b. The run is flushed next so that
        // its text stands in the block that the two format calls then change.
        FlushSurrogate(chr);
        OpenParagraphIfPending();
        FlushRun();
        cursor_.setBlockFormat(BlockFormat(para));
        cursor_.setBlockCharFormat(CharFormat(chr));
        // The next block is only promised here and is inserted when more text or another paragraph
        // mark arrives.
        paragraphPending_ = true;
    }

    // Writes what is held.  A paragraph mark at the very end opens no empty last paragraph.
    void Finish(const ParaState& para, const CharState& chr)
    {
        FlushSurrogate(chr);
        FlushRun();
        // While a mark is pending, the cursor still stands in the paragraph that EndParagraph has
        // formatted, and setting a format here would overwrite that one.
        if (!paragraphPending_)
            cursor_.setBlockFormat(BlockFormat(para));
    }

private:
    // Called before anything that cannot complete a held high half: an ordinary character, another
    // high half, a paragraph's end or the end of the text. Clearing the field comes before the
    // replacement is appended.
    void FlushSurrogate(const CharState& chr)
    {
        if (highSurrogate_) {
            highSurrogate_ = 0;
            AppendUnit(kReplacement, chr);
        }
    }

    // Adds one unit to the run, first opening a promised paragraph and writing out a run of
    // another format. Surrogates are not checked here; the callers have paired or replaced them.
    void AppendUnit(char16_t c, const CharState& chr)
    {
        OpenParagraphIfPending();
        if (!(chr == runState_))
            FlushRun();
        runState_ = chr;
        run_.append(QChar(c));
    }

    // Turns the promise made by EndParagraph into a block. Each path that adds text comes through
    // here first, otherwise the text would be joined to the paragraph before it.
    void OpenParagraphIfPending()
    {
        if (!paragraphPending_)
            return;
        FlushRun();
        cursor_.insertBlock();
        paragraphPending_ = false;
    }

    // Inserts the run with runState_, the format its characters were collected under, and not with
    // the format now in force. An empty run returns early, so a change of format without text in
    // between leaves nothing in the document.
    void FlushRun()
    {
        if (run_.isEmpty())
            return;
        cursor_.insertText(run_, CharFormat(runState_));
        run_.clear();
    }

    // Builds the Qt format for a state. The last result is kept, because the closing format of a
    // paragraph is often that of the run just written and need not be built twice.
    QTextCharFormat CharFormat(const CharState& c)
    {
        if (haveCachedFormat_ && c == cachedState_)
            return cachedFormat_;
        QTextCharFormat f;
        f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(c.italic);
        f.setFontStrikeOut(c.strike);
        // Sizes are in half points: the default 24 gives 12 points and \fs19 gives 9.5.
        f.setFontPointSize(c.halfPoints / 2.0);
        f.setVerticalAlignment(c.vertical);
        if (c.caps)
            f.setFontCapitalization(QFont::AllUppercase);
        else if (c.smallCaps)
            f.setFontCapitalization(QFont::SmallCaps);
        switch (c.underline) {
        case Underline::None: f.setUnderlineStyle(QTextCharFormat::NoUnderline); break;
        case Underline::Single: f.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
        case Underline::Dotted: f.setUnderlineStyle(QTextCharFormat::DotLine); break;
        case Underline::Dashed: f.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
        case Underline::Wave: f.setUnderlineStyle(QTextCharFormat::WaveUnderline); break;
        }
        // A state without a font of its own (-1) uses the one named by \deff. It is read through
        // the pointer at this moment, so a \deff that came after the Builder was made still
        // counts.
        const int fontIndex = c.font >= 0 ? c.font : (defaultFont_ ? *defaultFont_ : -1);
        if (fonts_) {
            auto it = fonts_->find(fontIndex);
            // A font that is not in the table, has no name or is the Symbol font sets no family,
            // and the document's default font is used. Symbol text has already been turned into
            // ordinary Unicode, which a Symbol family might not be able to show.
            if (it != fonts_->end() && !it->second.name.isEmpty() && !it->second.symbol) {
                f.setFontFamilies(QStringList{it->second.name});
                f.setFontStyleHint(it->second.hint);
            }
        }
        if (colours_) {
            auto colour = [this](int index) -> const QColor* {
                // Index 0, an index past the table and an entry without components all mean the
                // automatic colour. The property is then left unset rather than set to black, so
                // the colours of the surroundings show through.
                if (index <= 0 || index >= static_cast<int>(colours_->size()))
                    return nullptr;
                const QColor& q = (*colours_)[static_cast<std::size_t>(index)];
                return q.isValid() ? &q : nullptr;
            };
            if (const QColor* fg = colour(c.foreground))
                f.setForeground(*fg);
            if (const QColor* bg = colour(c.background))
                f.setBackground(*bg);
        }
        cachedState_ = c;
        cachedFormat_ = f;
        haveCachedFormat_ = true;
        return f;
    }

    // Negative margins and spacings are stored as they were read and become 0 here.
    static QTextBlockFormat BlockFormat(const ParaState& p)
    {
        QTextBlockFormat f;
        f.setAlignment(p.alignment);
        // The clamped margin also limits the first line's indent. With \li360 and \fi-720 the
        // margin is 24 pixels and the indent is held at -360 twips, or -24 pixels, so the first
        // line starts at the edge and not left of it.
        const int left = std::max(0, p.leftIndent);
        f.setLeftMargin(TwipsToPixels(left));
        f.setRightMargin(TwipsToPixels(std::max(0, p.rightIndent)));
        // A hanging indent may not reach left of the margin.
        f.setTextIndent(TwipsToPixels(std::max(-left, p.firstIndent)));
        f.setTopMargin(TwipsToPixels(std::max(0, p.spaceBefore)));
        f.setBottomMargin(TwipsToPixels(std::max(0, p.spaceAfter)));
        if (p.lineSpacing != 0) {
            const int sl = p.lineSpacing;
            // Three readings of \sl: \sl360 with \slmult1 is 100 * 360 / 240 = 150 percent, \sl360
            // alone is at least 24 pixels, and \sl-240 is exactly 16 pixels. A negative value is
            // exact even when \slmult1 is set.
            if (p.lineMultiple && sl > 0)
                f.setLineHeight(100.0 * sl / kLinesPerSingleSpacing, QTextBlockFormat::ProportionalHeight);
            else if (sl > 0)
                f.setLineHeight(TwipsToPixels(sl), QTextBlockFormat::MinimumHeight);
            else
                f.setLineHeight(TwipsToPixels(-sl), QTextBlockFormat::FixedHeight);
        }
        if (!p.tabs.empty()) {
            QList<QTextOption::Tab> tabs(p.tabs.begin(), p.tabs.end());
            f.setTabPositions(tabs);
        }
        return f;
    }

    QTextCursor cursor_;
    QString run_;
    CharState runState_;
    char16_t highSurrogate_ = 0;
    bool paragraphPending_ = false;
    const std::map<int, FontEntry>* fonts_ = nullptr;
    const int* defaultFont_ = nullptr;
    const std::vector<QColor>* colours_ = nullptr;
    CharState cachedState_;
    QTextCharFormat cachedFormat_;
    bool haveCachedFormat_ = false;
};

// ---- The parser ----

class Parser {
public:
    // The input is only viewed, so its bytes must stay alive until Run returns. The tables are
    // handed over in the body, when all members have been constructed, and the Builder's pointers
    // into this object are the reason it must stay where it was made.
    Parser(std::string_view in, QTextDocument& doc) : in_(in), builder_(doc)
    {
        builder_.SetFonts(&fonts_, &defaultFont_);
        builder_.SetColours(&colours_);
    }

    // Meant to be called once for each Parser. The loop reads one byte and each branch steps past
    // it before calling on, so the methods below find pos_ at the byte after the brace, backslash
    // or character, and the loop always advances.
    TReadReport Run()
    {
        TReadReport report;
        report.isRtf = true;
        // A base state below the document's own group. CloseGroup does not pop it, so State() has
        // an element to return throughout, and a stack of size 1 means that no group is open.
        stack_.push_back(GroupState{});
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                OpenGroup();
            } else if (c == '}') {
                ++pos_;
                CloseGroup();
                if (stack_.size() == 1 && skippedDepth_ == 0 && closedOuter_)
                    break;  // the document's closing brace; what follows is not part of it
            } else if (c == '\\') {
                ++pos_;
                ReadControl();
            } else {
                ++pos_;
                TextByte(static_cast<unsigned char>(c));
            }
        }
        if (skippedDepth_ > 0 || stack_.size() > 1 || !closedOuter_)
            Problem("The text ends inside an open group (a closing brace is missing)");
        // Whatever group is open, the text it holds is shown with its formats.
        builder_.Finish(State().para, State().chr);
        report.repaired = !problem_.empty();
        report.problem = problem_;
        return report;
    }

private:
    GroupState& State() { return stack_.back(); }

    // Keeps the first problem and ignores later ones. Run reports the text as repaired when
    // anything was recorded here, so this must not be called for input that is merely unusual.
    void Problem(const std::string& what)
    {
        if (problem_.empty())
            problem_ = what;
    }

    void OpenGroup()
    {
        unicodeSkipLeft_ = 0;
        // The stack includes the base state, so 200 nested groups are stored and the 201st begins
        // the skipping. From there on groups are only counted, which keeps the braces paired
        // without the stack growing any further.
        if (skippedDepth_ > 0 || static_cast<int>(stack_.size()) > kMaxGroupDepth) {
            if (skippedDepth_ == 0)
                Problem("Groups are nested too deeply; the deepest were left out");
            ++skippedDepth_;
            return;
        }
        // Copied before the push, because push_back may move the stack's storage and leave a
        // reference into it dangling. The new group inherits formats and destination but starts
        // with its own view of whether a word has been read.
        GroupState inner = State();
        inner.ignorablePending = false;
        inner.firstWord = true;
        stack_.push_back(std::move(inner));
    }

    void CloseGroup()
    {
        unicodeSkipLeft_ = 0;
        // Undoes the count made by OpenGroup. The stack is left alone, since these groups were not
        // pushed on it.
        if (skippedDepth_ > 0) {
            --skippedDepth_;
            return;
        }
        if (stack_.size() <= 1) {
            Problem("A closing brace has no opening brace");
            return;
        }
        GroupState& inner = State();
        // Stores a font whose entry ends without a semicolon. If the semicolon was there, the
        // entry is already stored and currentFont_ is -1, so nothing is stored twice. It has to
        // happen before the pop, while the state still tells that this was a font table.
        if (inner.destination == Destination::FontTable)
            CommitFont();
        stack_.pop_back();
        if (stack_.size() == 1)
            closedOuter_ = true;
    }

    // A skipped destination is inherited by the groups inside it, so looking at the innermost
    // state is enough.
    bool Skipping() const { return skippedDepth_ > 0 || stack_.back().destination == Destination::Skip; }

    void TextByte(unsigned char b)
    {
        if (b == '\r' || b == '\n')
            return;  // line ends in the file are not text
        if (b == '\t') {
            Character(u'\t');
            return;
        }
        if (b < ' ')
            return;
        Character(DecodeByte(b), b);
    }

    // Answers for the current group's font, or for the \deff font when none was chosen. A font
    // missing from the table counts as an ordinary one.
    bool InSymbolFont()
    {
        const CharState& c = State().chr;
        auto it = fonts_.find(c.font >= 0 ? c.font : defaultFont_);
        return it != fonts_.end() && it->second.symbol;
    }

    // A byte of text: code page 1252, or the Symbol font's own codes.
    char16_t DecodeByte(unsigned char b)
    {
        // Only document text is mapped. Font names are read with the code page even while the
        // current font is Symbol, otherwise their letters would turn into Greek ones.
        if (State().destination == Destination::Text && InSymbolFont())
            return SymbolToUnicode(b);
        return Cp1252ToUnicode(b);
    }

    // One character of text (or of a table entry), counted against a pending \u fallback.
    void Character(char16_t c, int rawByte = -1)
    {
        if (unicodeSkipLeft_ > 0) {
            --unicodeSkipLeft_;
            return;
        }
        if (Skipping())
            return;
        GroupState& s = State();
        switch (s.destination) {
        case Destination::Text:
            if (!s.chr.hidden)
                builder_.Append(c, s.chr);
            break;
        case Destination::FontTable:
            // The semicolon closes the entry. Characters beyond the length limit are dropped, and
            // the entry is still stored under its shortened name.
            if (c == u';')
                CommitFont();
            else if (fontName_.size() < kMaxFontNameLength)
                fontName_.append(QChar(c));
            break;
        case Destination::ColourTable:
            // Only the separator matters among the characters of a colour table; the components
            // arrive as control words through ColourWord.
            if (rawByte == ';')
                CommitColour();
            break;
        default:
            break;
        }
    }

    // Stores the entry being read and gets ready for the next. A nameless entry is stored only if
    // its number is still free, so it cannot wipe out a good one. The fields are reset even when
    // nothing was stored, so that a name or hint does not leak into the following entry.
    void CommitFont()
    {
        if (currentFont_ >= 0 && (!fontName_.trimmed().isEmpty() || fonts_.count(currentFont_) == 0)
            && static_cast<int>(fonts_.size()) < kMaxStoredFonts)
            fonts_[currentFont_] = FontEntry{fontName_.trimmed(), fontHint_,
                                             fontName_.trimmed().compare(kSymbolFontName, Qt::CaseInsensitive) == 0};
        fontName_.clear();
        fontHint_ = QFont::AnyStyle;
        currentFont_ = -1;
    }

    // Entries are numbered by their order, so an empty one has to be stored too.
    // "{\colortbl;\red255\green0\blue0;}" gives an invalid colour at index 0 and red at index 1,
    // and \cf1 then finds the red. Entries over the limit are dropped, and an index pointing at
    // them means automatic.
    void CommitColour()
    {
        if (static_cast<int>(colours_.size()) < kMaxStoredColours)
            colours_.push_back(colourSet_ ? QColor(red_, green_, blue_) : QColor());
        red_ = green_ = blue_ = 0;
        colourSet_ = false;
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Returns -1 for anything that is no hexadecimal digit, which ControlSymbol uses to recognise
    // a broken \' escape.
    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // After a backslash: a control word with its parameter, or a control symbol.
    void ReadControl()
    {
        if (pos_ >= in_.size()) {
            Problem("The text ends with a lone backslash");
            return;
        }
        const char c = in_[pos_];
        if (!IsLetter(c)) {
            ++pos_;
            ControlSymbol(c);
            return;
        }
        const std::size_t start = pos_;
        while (pos_ < in_.size() && IsLetter(in_[pos_]))
            ++pos_;
        // The loop above has stepped over all the letters, so those beyond the cut do not turn up
        // as text. The word is a view into the input and is only used while ControlWord runs.
        std::string_view word = in_.substr(start, std::min<std::size_t>(pos_ - start, kMaxControlWordLength));
        bool hasParam = false;
        int param = 0;
        if (pos_ < in_.size() && (in_[pos_] == '-' || IsDigit(in_[pos_]))) {
            bool negative = false;
            if (in_[pos_] == '-') {
                negative = true;
                ++pos_;
            }
            int64_t value = 0;
            int digits = 0;
            while (pos_ < in_.size() && IsDigit(in_[pos_])) {
                // Ten digits at most are added up, which fits easily into 64 bits; the others are
                // stepped over so that they do not become text.
                if (digits < kMaxParameterDigits)
                    value = value * 10 + (in_[pos_] - '0');
                ++digits;
                ++pos_;
            }
            if (digits > 0) {
                hasParam = true;
                // Capped before the sign is applied, so 9999999999 becomes 2147483647 and its
                // negative -2147483647, and both fit an int.
                value = std::min<int64_t>(value, INT32_MAX);
                param = static_cast<int>(negative ? -value : value);
            }
        }
        // Just one space is taken. In "\b  x" the second one is text and is shown.
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;  // the delimiting space belongs to the word
        ControlWord(word, hasParam, param);
    }

    void ControlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            // Both digits are looked at before either is consumed, and the end of the input counts
            // as a missing digit.
            int hi = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
            int lo = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0) {
                Problem("A \\' escape lacks its two hexadecimal digits");
                // A lone valid digit is dropped with the escape. A character that is no digit is
                // left in place and read as ordinary input, so a brace there still opens or closes
                // its group.
                if (hi >= 0)
                    ++pos_;
                return;
            }
            pos_ += 2;
            const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
            Character(DecodeByte(b), b);
            return;
        }
        case '\\': case '{': case '}':
            Character(static_cast<char16_t>(c), static_cast<unsigned char>(c));
            return;
        case '~':
            Character(kNoBreakSpace);
            return;
        case '-':
            Character(kSoftHyphen);
            return;
        case '_':
            Character(kNoBreakHyphen);
            return;
        case '*':
            if (State().firstWord)
                State().ignorablePending = true;
            else
                State().destination = Destination::Skip;
            return;
        // A backslash before a line end is another way to write \par. With "\r\n" the "\n" is left
        // over, and TextByte then ignores it.
        case '\r': case '\n':
            Paragraph();
            return;
        case '\t':
            Character(u'\t');
            return;
        default:
            // Index entries (\:), formulas (\|) and unknown symbols show nothing.
            CountSkippedControl();
            return;
        }
    }

    // A control word read while a \u fallback is still to be skipped is the fallback.
    bool CountSkippedControl()
    {
        // True tells the caller that the control was part of a fallback and must have no effect.
        // Each control counts as one character, whatever its length.
        if (unicodeSkipLeft_ > 0) {
            --unicodeSkipLeft_;
            return true;
        }
        return false;
    }

    // Ends a paragraph of the text; in tables and skipped groups it does nothing. When \par or
    // \row leads here, ControlWord has already found no fallback pending, so the test counts
    // nothing twice. The escaped line end comes straight from ControlSymbol and depends on it.
    void Paragraph()
    {
        if (CountSkippedControl() || Skipping() || State().destination != Destination::Text)
            return;
        builder_.EndParagraph(State().para, State().chr);
    }

    void SetDestination(Destination d) { State().destination = d; }

    // The order of the steps is the rule here: "\*" first, then unknown words, binary data,
    // fallback counting and skipped groups, then the words that change the destination. Only what
    // is left goes to the font table, the colour table or the text, depending on where the group
    // stands.
    void ControlWord(std::string_view word, bool hasParam, int param)
    {
        GroupState& s = State();
        s.firstWord = false;
        const auto& words = ControlWords();
        auto it = words.find(word);
        if (s.ignorablePending) {
            s.ignorablePending = false;
            // Of the destinations marked ignorable only the Unicode one is read here.
            if (it == words.end() || it->second != Op::UnicodePair) {
                s.destination = Destination::Skip;
                return;
            }
        }
        if (it == words.end()) {
            // An unknown word still takes up one place in a pending fallback, although it has no
            // other effect.
            CountSkippedControl();
            return;
        }
        const Op op = it->second;
        // Handled ahead of the Skipping test, because a skipped picture may hold such data and a
        // brace byte in it would otherwise be counted as a group. The length is cut to the bytes
        // that remain, so pos_ cannot pass the end.
        if (op == Op::Bin) {
            // Binary data: that many raw bytes follow and are never text.
            const std::size_t n = hasParam && param > 0 ? static_cast<std::size_t>(param) : 0;
            pos_ += std::min(n, in_.size() - pos_);
            return;
        }
        if (op != Op::Unicode && CountSkippedControl())
            return;
        if (Skipping())
            return;
        // For switches such as \b, a missing parameter means on and 0 means off.
        const int on = hasParam ? param : 1;
        switch (op) {
        // Destinations.
        case Op::FontTable:
            SetDestination(Destination::FontTable);
            return;
        case Op::ColourTable:
            SetDestination(Destination::ColourTable);
            // A second table replaces the first, so its entries are numbered from 0 again.
            colours_.clear();
            return;
        case Op::SkipDestination:
            SetDestination(Destination::Skip);
            return;
        case Op::FieldResult:
            // A field's instruction group is skipped and its result shown, which this word ensures
            // by choosing the text again. Within a skipped group it is not reached, so a field in
            // a page header stays hidden.
            SetDestination(Destination::Text);
            return;
        case Op::UnicodeAlternative:
            // {\upr{8-bit form}{\*\ud{Unicode form}}}: only the Unicode form is read.
            uprOuter_ = s.destination;
            s.destination = Destination::UnicodeAlternative;
            return;
        case Op::UnicodePair:
            s.destination = uprOuter_;
            return;
        default:
            break;
        }
        if (s.destination == Destination::UnicodeAlternative) {
            return;
        }
        if (s.destination == Destination::FontTable) {
            FontTableWord(op, hasParam, param);
            return;
        }
        if (s.destination == Destination::ColourTable) {
            ColourWord(op, param);
            return;
        }
        CharState& c = s.chr;
        ParaState& p = s.para;
        switch (op) {
        case Op::Par: Paragraph(); break;
        // Tables are shown as lines: each cell ends with a tab and each row with a paragraph mark.
        // "a\cell b\cell\row" becomes a, tab, b, tab and the end of the paragraph.
        case Op::Row: Paragraph(); break;
        case Op::Line: Character(kLineSeparator); break;
        case Op::Tab: case Op::Cell: Character(u'\t'); break;
        case Op::EmDash: Character(0x2014); break;
        case Op::EnDash: Character(0x2013); break;
        case Op::LQuote: Character(0x2018); break;
        case Op::RQuote: Character(0x2019); break;
        case Op::LDblQuote: Character(0x201C); break;
        case Op::RDblQuote: Character(0x201D); break;
        case Op::Bullet: Character(0x2022); break;
        case Op::EmSpace: Character(0x2003); break;
        case Op::EnSpace: Character(0x2002); break;
        case Op::QmSpace: Character(0x2005); break;
        case Op::Unicode: UnicodeChar(hasParam, param); break;
        // Resets all of the character format at once: back to the \deff font, 12 points and
        // automatic colours, with hidden text switched off as well.
        case Op::Plain: c = CharState{}; break;
        case Op::Bold: c.bold = on != 0; break;
        case Op::Italic: c.italic = on != 0; break;
        case Op::Strike: c.strike = on != 0; break;
        case Op::Hidden: c.hidden = on != 0; break;
        case Op::Caps: c.caps = on != 0; break;
        case Op::SmallCaps: c.smallCaps = on != 0; break;
        case Op::UnderlineOn: c.underline = on ? Underline::Single : Underline::None; break;
        case Op::UnderlineDotted: c.underline = on ? Underline::Dotted : Underline::None; break;
        case Op::UnderlineDashed: c.underline = on ? Underline::Dashed : Underline::None; break;
        case Op::UnderlineWave: c.underline = on ? Underline::Wave : Underline::None; break;
        case Op::UnderlineNone: c.underline = Underline::None; break;
        case Op::Super: c.vertical = QTextCharFormat::AlignSuperScript; break;
        case Op::Sub: c.vertical = QTextCharFormat::AlignSubScript; break;
        case Op::NoSuperSub: c.vertical = QTextCharFormat::AlignNormal; break;
        case Op::Font: if (hasParam) c.font = std::max(0, param); break;
        case Op::FontSize:
            // \fs1 is raised to 4 half points, while \fs without a number, or with 0 or less,
            // means the default of 24.
            c.halfPoints = hasParam && param > 0 ? std::clamp(param, kMinHalfPoints, kMaxHalfPoints)
                                                 : kDefaultHalfPoints;
            break;
        case Op::Foreground: c.foreground = std::max(0, param); break;
        case Op::Background: c.background = std::max(0, param); break;
        // Clears the tab stops and a waiting tab type along with the indents, since a paragraph
        // would otherwise inherit those of the one before it.
        case Op::Pard: p = ParaState{}; break;
        case Op::AlignLeft: p.alignment = Qt::AlignLeft; break;
        case Op::AlignRight: p.alignment = Qt::AlignRight; break;
        case Op::AlignCentre: p.alignment = Qt::AlignHCenter; break;
        case Op::AlignJustify: p.alignment = Qt::AlignJustify; break;
        case Op::LeftIndent: p.leftIndent = ClampTwips(param); break;
        case Op::RightIndent: p.rightIndent = ClampTwips(param); break;
        case Op::FirstIndent: p.firstIndent = ClampTwips(param); break;
        case Op::SpaceBefore: p.spaceBefore = ClampTwips(param); break;
        case Op::SpaceAfter: p.spaceAfter = ClampTwips(param); break;
        case Op::LineSpacing: p.lineSpacing = ClampTwips(param); break;
        case Op::LineMultiple: p.lineMultiple = on != 0; break;
        case Op::TabRight: p.nextTabType = QTextOption::RightTab; break;
        case Op::TabCentre: p.nextTabType = QTextOption::CenterTab; break;
        case Op::TabDecimal: p.nextTabType = QTextOption::DelimiterTab; break;
        case Op::TabStop:
            // A stop at 0 or less is ignored, one beyond 22 inches is moved there, and stops over
            // the limit are dropped.
            if (hasParam && param > 0 && static_cast<int>(p.tabs.size()) < kMaxTabStops) {
                QTextOption::Tab tab(TwipsToPixels(std::min(param, kMaxTwips)), p.nextTabType);
                if (p.nextTabType == QTextOption::DelimiterTab)
                    tab.delimiter = QChar(u'.');
                p.tabs.push_back(tab);
            }
            // Reset even when the stop was not accepted, so its type cannot pass to the next one.
            // "\tqr\tx1440\tx2880" gives a right tab at 96 pixels and a left tab at 192.
            p.nextTabType = QTextOption::LeftTab;
            break;
        case Op::DefaultFont: if (hasParam) defaultFont_ = std::max(0, param); break;
        case Op::UnicodeSkip: s.unicodeSkip = std::clamp(param, 0, kMaxUnicodeSkip); break;
        default: break;
        }
    }

    void UnicodeChar(bool hasParam, int param)
    {
        if (!hasParam)
            return;
        // The parameter is a signed 16-bit value; some writers give code points above 0xFFFF.
        int64_t v = param;
        // Values above 32767 are often written as negatives: -3913 + 65536 is 61623, or U+F0B7.
        // What is still negative after this names no character and becomes U+FFFD.
        if (v < 0)
            v += kUnicodeParameterWrap;
        GroupState& s = State();
        if (v < 0) {
            Character(kReplacement);
        } else if (s.destination == Destination::Text && !Skipping()) {
            // Only while the Symbol font is in force does the private range stand for its byte
            // codes. U+F0B7 is then byte 0xB7 and becomes the bullet U+2022; in another font the
            // value is kept as it is.
            if (v >= kSymbolPrivateBase + kSymbolFirst && v <= kSymbolPrivateBase + 0xFF && InSymbolFont())
                v = SymbolToUnicode(static_cast<unsigned char>(v - kSymbolPrivateBase));
            if (!s.chr.hidden)
                builder_.AppendCodePoint(static_cast<char32_t>(v), s.chr);
        } else {
            // Mainly for font names, which are collected unit by unit; a value that does not fit
            // one unit becomes U+FFFD.
            Character(static_cast<char16_t>(v <= 0xFFFF ? v : kReplacement));
        }
        // Has to come last. Character counts against this field, so setting it earlier would make
        // the new character its own fallback. Hidden text sets it too, since its fallback is in
        // the file all the same.
        unicodeSkipLeft_ = s.unicodeSkip;
    }

    void FontTableWord(Op op, bool hasParam, int param)
    {
        switch (op) {
        case Op::Font:
            // A new \f also closes an entry whose semicolon is missing, provided that a name was
            // read. Otherwise only the number changes, and a hint read before it is kept.
            if (currentFont_ >= 0 && !fontName_.trimmed().isEmpty())
                CommitFont();
            currentFont_ = hasParam ? std::max(0, param) : 0;
            break;
        case Op::FontRoman: fontHint_ = QFont::Serif; break;
        case Op::FontSwiss: fontHint_ = QFont::SansSerif; break;
        case Op::FontModern: fontHint_ = QFont::TypeWriter; break;
        case Op::FontScript: fontHint_ = QFont::Cursive; break;
        case Op::FontDecor: fontHint_ = QFont::Decorative; break;
        default: break;
        }
    }

    void ColourWord(Op op, int param)
    {
        // A component above 255 counts as 255, and a negative or missing one as 0.
        const int v = std::clamp(param, 0, kMaxColourComponent);
        switch (op) {
        // The flag tells "\red0\green0\blue0;", which is black, from a bare ";", which is the
        // automatic colour; the component values alone are the same for both.
        case Op::Red: red_ = v; colourSet_ = true; break;
        case Op::Green: green_ = v; colourSet_ = true; break;
        case Op::Blue: blue_ = v; colourSet_ = true; break;
        default: break;
        }
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    // Has its edit block open from construction until the Parser is destroyed.
    Builder builder_;
    std::vector<GroupState> stack_;
    int skippedDepth_ = 0;       // groups opened below the depth limit, or inside nothing
    // Set once the document's own group has closed; Run stops there, and at the end takes an unset
    // flag as a missing brace.
    bool closedOuter_ = false;
    int unicodeSkipLeft_ = 0;    // fallback characters of the last \u still to skip
    Destination uprOuter_ = Destination::Text;
    std::string problem_;

    std::map<int, FontEntry> fonts_;
    int defaultFont_ = 0;
    // Number of the font entry being read; -1 between entries, when CommitFont has nothing to
    // store.
    int currentFont_ = -1;
    QString fontName_;
    QFont::StyleHint fontHint_ = QFont::AnyStyle;

    std::vector<QColor> colours_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colourSet_ = false;
};

}  // namespace

// Also the path for control contents loaded as plain text. It replaces all that the document held.
void ReadPlainText(std::string_view bytes, QTextDocument& doc)
{
    QString text = QtText::ToQString(std::string(bytes));
    // The pairs have to go first: "a\r\nb\rc" becomes three lines, whereas replacing each "\r"
    // first would put an empty line between a and b.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    doc.setPlainText(text);
}

TReadReport Read(std::string_view rtf, QTextDocument& doc)
{
    // Cleared before the input is examined, so the old content is gone whichever way the bytes are
    // read.
    doc.clear();
    // Some writers put a line end or blanks before the document's opening brace.
    const std::size_t lead = rtf.find_first_not_of(" \t\r\n");
    // Input that is empty or all blanks counts as plain text. The signature is matched exactly, so
    // "{\RTF" is plain text too.
    if (lead == std::string_view::npos || !rtf.substr(lead).starts_with(kRtfSignature)) {
        // Gets the whole input, leading blanks included, because they are part of a plain text.
        ReadPlainText(rtf, doc);
        return TReadReport{};
    }
    // Reading is not an edit the user could undo.
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    // The Parser is a temporary and is destroyed at the end of this statement, which closes the
    // Builder's edit block before the undo setting is put back. A named Parser would keep the
    // block open past that point.
    TReadReport report = Parser(rtf.substr(lead), doc).Run();
    doc.setUndoRedoEnabled(undo);
    return report;
}

}  // namespace RtfReader
