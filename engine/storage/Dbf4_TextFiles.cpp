/*
 * Moves records between the selected table and text files in three families: fixed-width SDF
 * lines, delimited lines, and merge files for word processors. Imports read the whole file into
 * memory, split it into lines, build a stored record and hand it to AppendRecord; exports walk the
 * table with Skip and send lines through TTextWriter, whose Close must succeed before the file is
 * complete. CopyToMerge is CopyToSDF run under the temporary MergeKind and MergeCallback. The
 * delimited separator, quote and line limit are module-wide and stay in force until
 * SetAsciiDelimited changes them.
 */
#include "engine/storage/Dbf4.h"
#include "engine/storage/Dbf4_internal.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "engine/index/Tzparser.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/RuntimeHooks.h"

namespace Dbf4 {

using Tzcommon::DBFError;
using Tzcommon::SetError;
using Tzdbflow::dbfRecord;

// ---- Text import and export -----------------------------------------------------------------

namespace {

constexpr uint8_t LF = '\n';
constexpr uint8_t CR = '\r';
constexpr std::string_view TextExtension = "TXT";
constexpr std::string_view DelimitedClause = " DELIMITED";
constexpr std::size_t MaxTextContext = 100;
constexpr std::size_t StoredDateLength = 8;
constexpr std::size_t DateTextCapacity = 10;

// These three are shared by the delimited import and export; the buffer size matters to the import
// alone, as its longest line.
char DelimitedSeparator = ',';
char DelimitedQuote = '"';  // 0: none
uint16_t DelimitedBufSize = MinDelimitedBuffer;

// Set only while CopyToMerge runs: the kind + 1 (0: none) and its callback.
uint8_t MergeKind = 0;
// Besides being called per record, its presence makes ExportFieldText take values from the typed
// record instead of the stored bytes.
TMergeCallback MergeCallback;

// The layout of one merge kind.
struct TMergeLayout {
    std::string_view Quote;
    std::string_view AfterField;
    std::string_view AfterRecord;
    // True if AfterField also follows the last field of a record, before AfterRecord.
    bool KeepLastSeparator;
    bool EndMark;       // 0x1A after the last record
    bool WordPerfect;   // characters above 127 encoded
};

using namespace std::string_view_literals;
// The sv suffix is needed here: these strings contain zero bytes, and a view built from a plain
// char pointer would end at the first one.
constexpr std::string_view WordPerfectFieldEnd = "\xDE\x31\x04\x00\x04\x00\x31\xDE\x0A"sv;
constexpr std::string_view WordPerfectRecordEnd = "\xDE\x34\x06\x00\x09\x00\x06\x00\x34\xDE\x0C"sv;
constexpr std::string_view WordPerfectHeader =
    "\xFF\x57\x50\x43\x1A\x00\x00\x00\x01\x0A\x00\x01\x00\x00\x00\x00\xFB\xFF\x00\x00\x00\x00\x00\x00\x00\x00"
    "\xDE\x62\x04\x00\x04\x00\x62\xDE"sv;
constexpr std::string_view WordPerfectNameEnd = "~";
constexpr std::string_view WordPerfectHeaderEnd = "\x7E\xDE\x34\x06\x00\x00\x00\x06\x00\x34\xDE\x0C"sv;
constexpr uint8_t WordPerfectEscape = 0xC0;

// The order must follow WordProcessorType, because CopyToSDF picks the layout by the kind's
// number.
constexpr std::array<TMergeLayout, WordProcessorKinds> MergeLayouts{{
    {"", "\x12\x0A", "\x05\x0A", false, false, true},       // WordPerfectA
    {"", WordPerfectFieldEnd, WordPerfectRecordEnd, true, false, true},  // WordPerfectB
    {"", ",", LFCR, false, true, false},                    // WordStar2000
    {"\"", ",", LFCR, false, true, false},                  // WordStarClassic
    {"", "", LFCR, false, true, false},                     // WordStar60: no separator
    {"", "\\", LFCR, false, true, false},                   // LeadingEdge
    {"\"", ",", LFCR, false, true, false},                  // MSWord
    {"\"", ",", LFCR, false, true, false},                  // MSWorks
    {"\"", ",", LFCR, false, true, false},                  // Excel
    {"\"", ",", LFCR, false, true, false},                  // AmiPro
}};

// WordPerfect (character set, character) of the OEM characters 128 to 254.
constexpr uint8_t WordPerfectFirst = 128;
// The index is the OEM code less 128, so code 130 uses the third pair, {1, 0x29}. Code 255 lies
// past the end, and WordPerfectText handles it apart.
constexpr uint8_t WordPerfectPairs[127][2] = {
    {1, 0x26}, {1, 0x47}, {1, 0x29}, {1, 0x1D}, {1, 0x1F}, {1, 0x21}, {1, 0x23}, {1, 0x27},
    {1, 0x2B}, {1, 0x2D}, {1, 0x2F}, {1, 0x35}, {1, 0x33}, {1, 0x37}, {1, 0x1E}, {1, 0x22},
    {1, 0x28}, {1, 0x25}, {1, 0x24}, {1, 0x3D}, {1, 0x3F}, {1, 0x41}, {1, 0x45}, {1, 0x49},
    {1, 0x8B}, {1, 0x3E}, {1, 0x46}, {4, 0x13}, {4, 0x0B}, {4, 0x0C}, {4, 0x0D}, {4, 0x0E},
    {1, 0x1B}, {1, 0x31}, {1, 0x3B}, {1, 0x43}, {1, 0x39}, {1, 0x38}, {4, 0x0F}, {4, 0x10},
    {4, 0x08}, {5, 0x10}, {6, 0x14}, {4, 0x11}, {4, 0x12}, {4, 0x07}, {4, 0x09}, {4, 0x0A},
    {3, 0x00}, {3, 0x01}, {3, 0x02}, {3, 0x09}, {3, 0x10}, {3, 0x28}, {3, 0x2C}, {3, 0x23},
    {3, 0x1F}, {3, 0x1B}, {3, 0x14}, {3, 0x16}, {3, 0x17}, {3, 0x24}, {3, 0x20}, {3, 0x0B},
    {3, 0x0D}, {3, 0x11}, {3, 0x0F}, {3, 0x0E}, {3, 0x08}, {3, 0x12}, {3, 0x26}, {3, 0x2A},
    {3, 0x18}, {3, 0x15}, {3, 0x1C}, {3, 0x1A}, {3, 0x19}, {3, 0x13}, {3, 0x1D}, {3, 0x2D},
    {3, 0x29}, {3, 0x2B}, {3, 0x27}, {3, 0x25}, {3, 0x21}, {3, 0x1E}, {3, 0x22}, {3, 0x2E},
    {3, 0x2F}, {3, 0x0C}, {3, 0x0A}, {3, 0x03}, {3, 0x07}, {3, 0x04}, {3, 0x06}, {3, 0x05},
    {8, 0x01}, {1, 0x17}, {8, 0x06}, {8, 0x21}, {8, 0x24}, {8, 0x25}, {8, 0x19}, {8, 0x29},
    {8, 0x2C}, {8, 0x10}, {8, 0x32}, {8, 0x09}, {6, 0x13}, {8, 0x2D}, {8, 0x0B}, {6, 0x10},
    {6, 0x0E}, {6, 0x01}, {6, 0x03}, {6, 0x02}, {7, 0x00}, {7, 0x01}, {6, 0x08}, {6, 0x0D},
    {6, 0x24}, {6, 0x1F}, {6, 0x20}, {7, 0x04}, {4, 0x15}, {4, 0x14}, {4, 0x02},
};

// Import and export both build their names here, so the same given name leads to the same file.
std::string TextFileName(std::string_view name)
{
    return Tzcommon::AddExt(Tzcommon::FExpand(Tzcommon::Trim(name)).view(), TextExtension).str();
}

std::string Cut(std::string s, std::size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

// Reads the whole file; false (with the runtime's result in code) when it cannot be read.
bool ReadWholeFile(const std::string& name, std::string& data, int& code)
{
    FileModel::TFile f;
    code = f.Open(name, FileModel::fmReadShared);
    if (code != 0)
        return false;
    int64_t size = 0;
    code = f.Size(size);
    if (code == 0) {
        data.resize(static_cast<std::size_t>(size));
        // An empty file is a success with empty data; the read is skipped, as there is nothing to
        // fetch.
        code = data.empty() ? 0 : f.BlockRead(data.data(), size);
    }
    (void)f.Close();
    return code == 0;
}

// A text file written in blocks: one system call per block, not per field.
class TTextWriter {
public:
    // Owns the open file and the text not yet written, so it cannot be copied. The order of use is
    // Create, Write as often as needed, then Close. The destructor writes nothing, so without
    // Close the last part of the text is lost.
    TTextWriter() = default;
    TTextWriter(const TTextWriter&) = delete;
    TTextWriter& operator=(const TTextWriter&) = delete;

    [[nodiscard]] int Create(const std::string& name)
    {
        return Tzutils::CreateDataFile(file_, name, FileModel::fmReadWriteExclusive);
    }
    // A result of 0 means that the text was taken, not that it is on disk; a failure may show up
    // in a later Write or in Close. A text is not split: with 65000 bytes waiting, 1000 more make
    // one write of 66000.
    [[nodiscard]] int Write(std::string_view s)
    {
        pending_.append(s);
        return pending_.size() >= BlockSize ? Flush() : 0;
    }
    // The waiting text is dropped even if the write failed, so a Close after an error does not
    // write it again.
    [[nodiscard]] int Flush()
    {
        int rc = pending_.empty() ? 0 : file_.BlockWrite(pending_.data(), static_cast<int64_t>(pending_.size()));
        pending_.clear();
        return rc;
    }
    // The file is closed even after a failed flush, and the flush error wins because it came
    // first.
    [[nodiscard]] int Close()
    {
        int rc = Flush();
        int closed = file_.Close();
        return rc != 0 ? rc : closed;
    }

private:
    static constexpr std::size_t BlockSize = 65536;
    FileModel::TFile file_;
    std::string pending_;
};

// Removes the clause " DELIMITED" (any case) where it stands as a word; the rest of the name
// keeps its case, which matters on Linux.
bool RemoveDelimitedClause(std::string& name)
{
    bool removed = false;
    // The search runs on the uppercase copy and both strings are cut at the same places, which
    // relies on Upper keeping the length. "out.txt delimited" becomes "out.txt".
    std::string upper = Tzutils::Upper(name);
    for (std::size_t at = 0; (at = upper.find(DelimitedClause, at)) != std::string::npos;) {
        const std::size_t after = at + DelimitedClause.size();
        // The clause must end the name or be followed by a blank, so " DELIMITEDX" stays part of
        // the name.
        if (after < upper.size() && upper[after] != ' ') {
            at = after;
            continue;
        }
        upper.erase(at, DelimitedClause.size());
        name.erase(at, DelimitedClause.size());
        removed = true;
    }
    name = Tzcommon::TrimAll(name);
    return removed;
}

std::string FieldBytes(const dbfRecord& t, int n)
{
    const Tzdbflow::FieldRecord& f = t.Field(n);
    return std::string(reinterpret_cast<const char*>(t.RecBuf.data()) + f.FieldOff, f.FieldLen);
}

std::string TrimBlanks(std::string s)
{
    // For a text of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// "7" in width 4 becomes three blanks and the 7; a text that is already wider is returned uncut.
std::string RightAligned(std::string s, std::size_t width)
{
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A field's text in the blank-separated and merge forms.
std::string ExportFieldText(WorkAreaType& a, int n)
{
    const Tzdbflow::FieldRecord& f = a.Table.Field(n);
    const uint8_t* typed = TypedField(a, n);
    switch (f.FieldType) {
    case 'D': return ShortText(typed);
    case 'M': {
        int32_t block = Get<int32_t>(typed);
        // The memo's text is not exported; a word tells whether the block number is zero, positive
        // or negative.
        return block == 0 ? "none" : block > 0 ? "MEMO" : "BLOB";
    }
    default: break;
    }
    // Without a callback the stored bytes serve as they are. With one, the values below come from
    // the typed record, so what the callback changes there can reach the file.
    if (!MergeCallback)
        return TrimBlanks(FieldBytes(a.Table, n));
    switch (f.FieldType) {
    case 'C': return TrimBlanks(ShortText(typed));
    case 'L': return typed[0] ? "T" : "F";
    case 'N':
    case 'F':
        if (f.FieldDec > 0) {
            char text[64];
            // A value of 3.5 with 2 decimals and a length of 8 becomes "3.50" behind four blanks,
            // the width the field has in the table.
            std::snprintf(text, sizeof text, "%.*f", int{f.FieldDec}, Get<double>(typed));
            return RightAligned(text, f.FieldLen);
        }
        return RightAligned(std::to_string(Get<int32_t>(typed)), f.FieldLen);
    default: return TrimBlanks(FieldBytes(a.Table, n));
    }
}

// With a quote and a comma as the layout, three fields give "a","b","c" and then AfterRecord.
// WordPerfect layouts encode the field text alone; the layout's own strings are already in final
// form.
void AppendMergeRecord(WorkAreaType& a, const TMergeLayout& layout, std::string& line)
{
    const int fields = a.Table.NumFields;
    for (int n = 1; n <= fields; ++n) {
        std::string text = ExportFieldText(a, n);
        line.append(layout.Quote);
        line.append(layout.WordPerfect ? WordPerfectText(text) : text);
        line.append(layout.Quote);
        if (n < fields || layout.KeepLastSeparator)
            line.append(layout.AfterField);
    }
    line.append(layout.AfterRecord);
}

// The text before the first record. WordPerfectB gets its header with the field names, MSWord a
// line of names separated by commas, and the other kinds an empty string.
std::string MergeStart(const dbfRecord& t, WordProcessorType kind)
{
    std::string start;
    if (kind == WordPerfectB) {
        start.append(WordPerfectHeader);
        for (int n = 1; n <= t.NumFields; ++n)
            start.append(Tzcommon::Trim(t.Field(n).Fldname.view())).append(WordPerfectNameEnd);
        start.append(WordPerfectHeaderEnd);
    } else if (kind == MSWord) {
        for (int n = 1; n <= t.NumFields; ++n)
            start.append(n > 1 ? "," : "").append(Tzcommon::Trim(t.Field(n).Fldname.view()));
        start.append(CRLF);
    }
    return start;
}

// One SDF line of the file held in data from pos: the record's data bytes, and whether the
// line is complete (to be appended) and whether the import goes on after it.
struct TSdfLine {
    std::string Data;
    bool Complete = false;
    bool More = false;
};

// Collects up to width data bytes and moves pos past the LF. With a width of 5, "AB", CR, LF,
// "CDEFGHI", LF gives "AB" and then "CDEFG". A short line is returned short, and the caller pads
// it. pos stays put if no LF ends the line, but More is false then, so the import stops instead of
// reading it again.
TSdfLine NextSdfLine(std::string_view data, std::size_t& pos, std::size_t width)
{
    TSdfLine line;
    std::size_t q = pos;
    // CRs are dropped wherever they fall before the line's end.
    while (line.Data.size() < width && q < data.size()) {
        const uint8_t c = static_cast<uint8_t>(data[q]);
        if (c == LF || c == TextEndOfFile)
            break;
        ++q;
        if (c != CR)
            line.Data.push_back(static_cast<char>(c));
    }
    if (q < data.size() && static_cast<uint8_t>(data[q]) == TextEndOfFile) {
        // The end mark may close the last line in place of an LF; straight after an LF it stands
        // for no record.
        line.Complete = !line.Data.empty();
        return line;
    }
    if (q < data.size() && static_cast<uint8_t>(data[q]) == LF) {
        line.Complete = true;
        pos = q + 1;
        // More looks one byte ahead, so an end mark after the last LF does not start an empty
        // line.
        line.More = pos < data.size() && static_cast<uint8_t>(data[pos]) != TextEndOfFile;
        return line;
    }
    // A line of exactly the full width ending in CR and LF also comes through here, as the loop
    // stopped before its CR.
    if (line.Data.size() == width && q < data.size()) {
        // A longer line loses its excess up to its LF.
        std::size_t lf = data.find(static_cast<char>(LF), q);
        if (lf == std::string_view::npos)
            return line;
        line.Complete = true;
        pos = lf + 1;
        line.More = pos < data.size() && static_cast<uint8_t>(data[pos]) != TextEndOfFile;
    }
    // A final line that meets the end of the file without LF or 0x1A is not appended.
    return line;
}

// The next field of a delimited line from pos; the separator after it is consumed.
std::string NextDelimitedField(std::string_view line, std::size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    std::string text;
    bool quoted = false;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (DelimitedQuote != 0 && c == DelimitedQuote) {
            // A doubled quote inside quotes is the quote character itself.
            if (quoted && pos < line.size() && line[pos] == DelimitedQuote) {
                ++pos;
                text.push_back(c);
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (!quoted && c == DelimitedSeparator)
            break;
        text.push_back(c);
    }
    // The cut comes after the whole field has been read, so pos already stands at the next field.
    if (text.size() > MaxDelimitedFieldText)
        text.resize(MaxDelimitedFieldText);
    return text;
}

// An empty text is not a number, so an empty date takes the ordinary text path in
// StoreDelimitedText.
bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An eight-digit text that is a real date (YYYYMMDD).
bool ValidStoredDate(std::string_view s)
{
    // The digit test comes first, so the stoi calls below have plain digits to read and do not
    // throw.
    if (s.size() != StoredDateLength || !AllDigits(s))
        return false;
    const int year = std::stoi(std::string(s.substr(0, 4)));
    const int month = std::stoi(std::string(s.substr(4, 2)));
    const int day = std::stoi(std::string(s.substr(6, 2)));
    static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > Days[month - 1])
        return false;
    // The table allows 29 days in February and this rule takes the day back: 20000229 is accepted,
    // 19000229 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

// Fills the typed record's field n from a delimited text; an eight-digit date is returned in
// stored form to be written into the record buffer unchanged.
std::optional<std::string> StoreDelimitedText(WorkAreaType& a, int n, const std::string& text)
{
    const Tzdbflow::FieldRecord& f = a.Table.Field(n);
    uint8_t* typed = TypedField(a, n);
    switch (f.FieldType) {
    case 'C': PutShortText(typed, text, f.FieldLen); break;
    case 'D':
        // Eight digits that form a date bypass the typed record. Other texts of digits are stored
        // as an empty date, and a text with other characters is stored as a typed date of up to 10
        // characters.
        if (AllDigits(text)) {
            if (ValidStoredDate(text))
                return text;
            PutShortText(typed, "", DateTextCapacity);
        } else {
            PutShortText(typed, text, DateTextCapacity);
        }
        break;
    case 'N':
    case 'F':
        if (f.FieldDec > 0)
            Put<double>(typed, Tzutils::RealVal(text));
        else
            Put<int32_t>(typed, Tzutils::LongVal(text));
        break;
    case 'L': typed[0] = !text.empty() && std::strchr("TYty", text[0]) ? 1 : 0; break;
    // Other field types take nothing from the text and keep what ClearRecord left.
    default: break;
    }
    return std::nullopt;
}

// Splits data into delimited lines as the reader sees them; calls take(line, bytes consumed).
template <class Take>
void ForEachDelimitedLine(std::string_view data, std::size_t limit, Take take)
{
    std::size_t pos = 0;
    while (pos < data.size()) {
        // The byte count covers the whole line with its ending, even if the text passed on is cut
        // at limit. "ab", CR, LF, "cd" gives ("ab", 4) and ("cd", 2), and the counts serve the
        // progress display.
        const std::size_t start = pos;
        if (static_cast<uint8_t>(data[pos]) == TextEndOfFile)
            return;
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r' &&
               static_cast<uint8_t>(data[end]) != TextEndOfFile)
            ++end;
        // What exceeds limit is dropped and does not turn up as the next line.
        std::string_view line = data.substr(pos, std::min(end - pos, limit));
        pos = end;
        if (pos < data.size()) {
            const char c = data[pos];
            if (c == '\n')
                pos += 1;
            else if (c == '\r')
                pos = std::min(data.size(), pos + 2);  // CR and the byte after it
        }
        // Unlike an SDF line, a last line without a line end is still taken.
        take(line, pos - start);
        if (end < data.size() && static_cast<uint8_t>(data[end]) == TextEndOfFile)
            return;
    }
}

// Writes the whole table from the top and returns the number of records written, preceded by a
// line of field names if withList is set. File errors are thrown as EInOutError, whereas CopyToSDF
// reports them through SetError. The current record ends up where the walk stops.
int WriteDelimited(const std::string& FileName, bool withList)
{
    WorkAreaType* a = InUse("CopyToDelimited");
    if (!a)
        return 0;
    const std::string name = TextFileName(FileName);
    const std::string quote = DelimitedQuote ? std::string(1, DelimitedQuote) : std::string();
    // A quote character inside the text is doubled, which NextDelimitedField turns back into one.
    // With no quote set the text goes out bare.
    auto quoted = [&](std::string_view s) {
        std::string out = quote;
        for (char c : s) {
            out.push_back(c);
            if (!quote.empty() && c == DelimitedQuote)
                out.push_back(c);
        }
        return out + quote;
    };
    auto check = [&](int rc) {
        if (rc != 0)
            throw Exceptions::EInOutError("Cannot write " + name + Tzcommon::RefusedBecause(rc, name) + " [CopyToDelimited]",
                                          rc);
    };
    TTextWriter out;
    check(out.Create(name));
    const dbfRecord& t = a->Table;
    // Types outside this list, memos among them, are left out of both the name line and the
    // records.
    auto exported = [&](char type) { return std::strchr("CDFLN", type) != nullptr; };
    if (withList) {
        std::string line;
        bool first = true;
        for (int n = 1; n <= t.NumFields; ++n) {
            if (!exported(t.Field(n).FieldType))
                continue;
            if (!first)
                line.push_back(DelimitedSeparator);
            first = false;
            line.append(quoted(Tzcommon::Trim(t.Field(n).Fldname.view())));
        }
        check(out.Write(line.append(CRLF)));
    }
    int count = 0;
    GoTop();
    while (!dEOF() && DBFError == 0) {
        std::string line;
        for (int n = 1; n <= t.NumFields; ++n) {
            const char type = t.Field(n).FieldType;
            // A field of another type writes nothing; the separator before it serves the next.
            if (n > 1 && exported(t.Field(n - 1).FieldType))
                line.push_back(DelimitedSeparator);
            if (!exported(type))
                continue;
            const std::string bytes = FieldBytes(t, n);
            switch (type) {
            case 'C': line.append(quoted(Tzcommon::Trim(bytes))); break;
            case 'D': line.append(TrimBlanks(bytes)); break;
            case 'N':
            case 'F': line.append(Tzcommon::LTrim(TrimBlanks(bytes))); break;
            default: line.append(bytes); break;
            }
        }
        check(out.Write(line.append(CRLF)));
        ++count;
        Skip(1);
    }
    check(out.Write(std::string(1, static_cast<char>(TextEndOfFile))));
    check(out.Close());
    return count;
}

}  // namespace

// Plain characters below 128 pass unchanged; others become four bytes, the pair between two
// escapes. A character whose OEM code is 130 gives 0xC0, 1, 0x29, 0xC0.
std::string WordPerfectText(std::string_view Ansi)
{
    std::string out;
    out.reserve(Ansi.size());
    for (char ch : Ansi) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c < WordPerfectFirst) {
            out.push_back(ch);
            continue;
        }
        // The table is laid out by OEM code while field text is ANSI.
        const uint8_t oem = CodePages::AnsiToOemChar(c);
        if (oem < WordPerfectFirst || oem - WordPerfectFirst >= static_cast<int>(std::size(WordPerfectPairs))) {
            // No WordPerfect pair: the nearest plain character (a blank for OEM 255, the
            // non-breaking space).
            out.push_back(oem < WordPerfectFirst ? static_cast<char>(oem) : ' ');
            continue;
        }
        const uint8_t* pair = WordPerfectPairs[oem - WordPerfectFirst];
        out.push_back(static_cast<char>(WordPerfectEscape));
        out.push_back(static_cast<char>(pair[0]));
        out.push_back(static_cast<char>(pair[1]));
        out.push_back(static_cast<char>(WordPerfectEscape));
    }
    return out;
}

void SetAsciiDelimited(char Separator, char Quote, uint16_t BufSize)
{
    DelimitedSeparator = Separator;
    // A blank stands for no quoting and is kept as 0, the value the reader and the writer test
    // for.
    DelimitedQuote = Quote == ' ' ? 0 : Quote;
    DelimitedBufSize = std::clamp(BufSize, MinDelimitedBuffer, MaxDelimitedBuffer);
}

// Appends the lines of a fixed-width file as records. On a shared table in multi-user mode the
// file lock is needed. The first line that is not complete ends the import, and so does the first
// failed append; records appended before that stay.
void AppendFromSDF(const std::string& FileName, TSdfCallback Callback)
{
    DBFError = 0;
    WorkAreaType* a = InUse("AppendFromSDF");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    const std::string given = Tzcommon::Trim(FileName);
    if (Tzcommon::MultiUser && !a->Exclusive && a->LockState != FileLocked) {
        SetError(FileModel::ioAccessDenied,
                 "File must be locked to append: " + t.FileName.str() + " [AppendFromSDF(" + given + ")]");
        return;
    }
    const std::string name = TextFileName(given);
    const std::string context = " [AppendFromSDF(" + name + ")]";
    std::string data;
    int code = 0;
    if (!ReadWholeFile(name, data, code)) {
        SetError(static_cast<uint16_t>(code),
                 "Cannot read " + name + ": " + FileModel::ReadFailureText(name, code) + context);
        return;
    }
    // A line holds the record without its deletion flag, just as CopyToSDF writes it.
    const std::size_t width = t.RecLen - 1u;
    std::vector<uint8_t> stored(t.RecLen, ' ');
    std::size_t pos = 0;
    bool more = !data.empty();
    while (more) {
        TSdfLine line = NextSdfLine(data, pos, width);
        more = line.More;
        if (!line.Complete)
            break;
        // The blanks pad a short line, clear what the previous line left, and give the new record
        // a blank deletion flag in byte 0.
        std::fill(stored.begin(), stored.end(), ' ');
        std::copy(line.Data.begin(), line.Data.end(), stored.begin() + 1);
        // The line is laid out as the current record, stored and typed, so that the callback can
        // inspect it. A false result skips the line; more was set before, so skipping the last
        // line still ends the loop.
        std::copy(stored.begin(), stored.end(), t.RecBuf.begin());
        FillTyped(*a);
        if (Callback && !Callback())
            continue;
        AppendRecord(stored.data());
        if (DBFError != 0)
            return;
    }
    Skip(0);
}

// Writes the records from the current one to the end in one of three forms: a merge layout if
// MergeKind is set, blank-separated fields if the name carries the clause, otherwise the stored
// records. If a file exists, SafetyConfirm can stop the export before it is touched.
void CopyToSDF(const std::string& FileName)
{
    std::string name = Tzcommon::Trim(FileName);
    const std::string context =
        Cut((MergeKind ? " [CopyToMerge(" : " [CopyToSDF(") + name + ")]", MaxTextContext);
    DBFError = 0;
    WorkAreaType* a = InUse(context);
    if (!a)
        return;
    // The clause has to go before the file name is built, or it would become part of the name.
    const bool delimited = RemoveDelimitedClause(name);
    name = TextFileName(name);
    if (FileModel::FileExists(name) && !SafetyConfirm("Overwrite " + name))
        return;
    TTextWriter out;
    // Every refusal names the file in full: the context may be cut short.
    if (int rc = out.Create(name); rc != 0) {
        SetError(static_cast<uint16_t>(rc), "Cannot write " + name + Tzcommon::RefusedBecause(rc, name) + context);
        return;
    }
    const dbfRecord& t = a->Table;
    // MergeKind is the kind plus 1, so 0 can mean that no merge is running and the layout index is
    // one less.
    const TMergeLayout* layout = MergeKind ? &MergeLayouts[MergeKind - 1u] : nullptr;
    auto fail = [&](int rc) {
        (void)out.Close();
        SetError(static_cast<uint16_t>(rc), "Cannot write " + name + context);
    };
    if (layout)
        if (int rc = out.Write(MergeStart(t, static_cast<WordProcessorType>(MergeKind - 1))); rc != 0)
            return fail(rc);
    while (!dEOF() && DBFError == 0) {
        std::string line;
        if (layout) {
            // The callback runs before the fields are read, so it can prepare the typed record for
            // this line.
            if (MergeCallback)
                MergeCallback();
            AppendMergeRecord(*a, *layout, line);
        } else if (delimited) {
            for (int n = 1; n <= t.NumFields; ++n)
                line.append(n > 1 ? " " : "").append(ExportFieldText(*a, n));
            line.append(LFCR);
        } else {
            // Starts at byte 1 to leave out the deletion flag, which gives the RecLen - 1 bytes
            // that AppendFromSDF reads back.
            line.assign(reinterpret_cast<const char*>(t.RecBuf.data()) + 1, t.RecLen - 1u);
            line.append(CRLF);
        }
        if (int rc = out.Write(line); rc != 0)
            return fail(rc);
        Skip(1);
    }
    // A failed move ends the export without the end mark, and the error already set is left for
    // the caller.
    if (DBFError != 0) {
        (void)out.Close();
        return;
    }
    if (!layout || layout->EndMark)
        if (int rc = out.Write(std::string(1, static_cast<char>(TextEndOfFile))); rc != 0)
            return fail(rc);
    // The last block is written here, so a full disk may show up no sooner than this.
    if (int rc = out.Close(); rc != 0)
        return SetError(static_cast<uint16_t>(rc), "Cannot write " + name + context);
    SetError(0, context);
}

void CopyToMerge(const std::string& FileName, WordProcessorType Kind, TMergeCallback Callback)
{
    MergeKind = static_cast<uint8_t>(Kind + 1);
    MergeCallback = std::move(Callback);
    // The destructor clears the merge state on return and also when an exception passes through;
    // otherwise the next plain CopyToSDF would run as a merge.
    struct TClear {
        ~TClear()
        {
            MergeKind = 0;
            MergeCallback = nullptr;
        }
    } clear;
    CopyToSDF(FileName);
}

int CopyToDelimited(const std::string& FileName) { return WriteDelimited(FileName, false); }
int CopyToDelimitedWithList(const std::string& FileName) { return WriteDelimited(FileName, true); }

int AppendFromDelimited(const std::string& FileName) { return AppendFromDelimitedPrim(FileName, false); }

// Appends the lines of a delimited file and returns how many records went in. A line's fields fill
// the typed record, ImportDataLow turns that into stored form, and the copy in stored is corrected
// before the append. Empty lines add no record but count towards the progress.
int AppendFromDelimitedPrim(const std::string& FileName, bool ShowProgress)
{
    WorkAreaType* a = InUse("AppendFromDelimited");
    if (!a)
        return 0;
    const std::string name = TextFileName(FileName);
    std::string data;
    int code = 0;
    if (!ReadWholeFile(name, data, code)) {
        SetError(static_cast<uint16_t>(code),
                 "Cannot open " + name + ": " + FileModel::ReadFailureText(name, code) + " [AppendFromDelimited]");
        return 0;
    }
    const dbfRecord& t = a->Table;
    int count = 0;
    int steps = 0;
    std::size_t consumed = 0;
    if (ShowProgress)
        RuntimeHooks::ProgressBegin("Appending...", ImportProgressSteps);
    std::vector<uint8_t> stored;
    ForEachDelimitedLine(data, DelimitedBufSize, [&](std::string_view line, std::size_t bytes) {
        consumed += bytes;
        if (!line.empty()) {
            ClearRecord();
            std::vector<std::pair<int, std::string>> dates;
            std::size_t pos = 0;
            int filled = 0;  // fields taken from the line; the rest stay blank
            // filled follows n through continue as well, so a memo field counts as passed though
            // it takes no text. With three plain fields the line a,b leaves filled at 2, and field
            // 3 is blanked below.
            for (int n = 1; n <= t.NumFields && pos < line.size(); ++n, filled = n - 1) {
                if (t.Field(n).FieldType == 'M')
                    continue;
                if (auto date = StoreDelimitedText(*a, n, NextDelimitedField(line, pos)))
                    dates.emplace_back(n, *date);
            }
            dbfRecord& table = a->Table;
            Tzdbflow::ImportDataLow(table, a->Typed());
            stored = table.RecBuf;
            // Dates given as eight digits go in unchanged, over what ImportDataLow wrote for them.
            for (const auto& [n, date] : dates)
                std::copy(date.begin(), date.end(), stored.begin() + table.Field(n).FieldOff);
            for (int n = filled + 1; n <= t.NumFields; ++n) {
                const Tzdbflow::FieldRecord& f = table.Field(n);
                std::fill_n(stored.begin() + f.FieldOff, f.FieldLen, ' ');
            }
            // Cleared for each line, so a failed append leaves that line uncounted and the import
            // goes on with the next.
            DBFError = 0;
            AppendRecord(stored.data());
            if (DBFError == 0)
                ++count;
        }
        if (ShowProgress && !data.empty())
            for (const int due = static_cast<int>(consumed * ImportProgressSteps / data.size()); steps < due; ++steps)
                RuntimeHooks::ProgressStep();
    });
    if (ShowProgress) {
        // The end mark can stop the reading before the last byte of data, so the steps still
        // missing are made up here.
        for (; steps < ImportProgressSteps; ++steps)
            RuntimeHooks::ProgressStep();
        RuntimeHooks::ProgressEnd();
    }
    return count;
}

}  // namespace Dbf4
