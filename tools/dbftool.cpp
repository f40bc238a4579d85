// dbftool: looks into a table file through the table engine.
//
//   dbftool info FILE                          the header and fields as one JSON object
//   dbftool dump FILE [--codepage 437|1252]    one JSON object per record, in file order
//   dbftool eval FILE EXPR [--codepage 437|1252]  (the code page the table stores text in)
//                                              the compiled expression (type, length,
//                                              decimals, postfix code) as one JSON object,
//                                              then its value on every record, in file order
//   dbftool tags FILE                          the production index's tags (name, key, FOR,
//                                              descending, unique, key length and type), one
//                                              JSON object per tag in tag-table order
//   dbftool walk FILE TAG [--desc]             the tag's entries in index order (backwards
//                                              with --desc; a tag that check finds damaged
//                                              is refused), one {"key", "recno"} per line:
//                                              a character key as text, a numeric key as a
//                                              number, a date key as its day number (null
//                                              for the blank date)
//   dbftool find FILE TAG KEY [--near]         the record Find (or FindNear) puts the table on,
//                                              or null
//   dbftool check FILE [--codepage 437|1252]   every record and every memo it names, then
//                                              (when the table has an index) every tag's tree
//                                              structure, then every tag against the records
//                                              (each record that meets the tag's condition
//                                              listed under the key it makes, no key pointing
//                                              at the wrong record); exit 1 with the first
//                                              fault
//   dbftool index FILE TAG EXPR [--for EXPR] [--unique] [--descending] [--codepage 437|1252]
//                                              builds the tag into the production index
//                                              (created when absent), replacing a tag of
//                                              that name
//   dbftool pack FILE [--codepage 437|1252]    removes the deleted records and rebuilds the
//                                              production index, as the program's pack does
//
// dump shows a memo field as its text, a binary memo as {"base64": ...}, no memo as null, and
// a memo that cannot be read as {"block": n, "error": ...}; without its memo file, the block
// numbers.  Either fails the dump (exit 1) once every record is shown.  eval reads memo fields
// from the memo file too.
//
// A missing, unreadable or damaged file gives a message with the engine's error code and
// text on standard error and exit status 1.  The table is opened read-only and shared, so
// it can be inspected while the program has it open.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/index/Tzndxlow.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/core/Exceptions.h"

namespace {

using namespace Tzdbflow;
namespace base = Tzcommon;

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr uint8_t ReadSharedMode = FileModel::fmReadShared;
constexpr std::size_t OffLanguageDriver = 29;

const char* const Usage =
    "usage: dbftool info FILE\n"
    "       dbftool dump FILE [--codepage 437|1252]\n"
    "       dbftool eval FILE EXPR [--codepage 437|1252]\n"
    "       dbftool tags FILE\n"
    "       dbftool walk FILE TAG [--desc] [--codepage 437|1252]\n"
    "       dbftool find FILE TAG KEY [--near]\n"
    "       dbftool check FILE [--codepage 437|1252]\n"
    "       dbftool index FILE TAG EXPR [--for EXPR] [--unique] [--descending] [--codepage 437|1252]\n"
    "       dbftool pack FILE [--codepage 437|1252]\n";

// Single-byte text of a code page (437 or 1252) to UTF-8.
class ToUtf8 {
public:
    explicit ToUtf8(int codePage) : oem_(codePage == 437) {}
    std::string operator()(std::string_view s) const
    {
        std::string out;
        for (unsigned char c : s) {
            char32_t u = oem_ ? CodePages::OemToUnicode(c) : CodePages::AnsiToUnicode(c);
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | (u >> 6));
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (u >> 12));
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    }

private:
    bool oem_;
};

// UTF-8 text (an expression typed in a terminal) to the single bytes of a code page; a
// character the page lacks becomes "?".
std::string FromUtf8(std::string_view s, int codePage)
{
    auto unicodeOf = [&](uint8_t c) { return codePage == 437 ? CodePages::OemToUnicode(c) : CodePages::AnsiToUnicode(c); };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t u = c;
        std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) {
            u = c & (0x3F >> extra);
            for (std::size_t k = 1; k <= extra && i + k < s.size(); ++k)
                u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += extra + 1;
        char byte = '?';
        for (int b = 0; b < 256; ++b) {
            if (unicodeOf(static_cast<uint8_t>(b)) == u) {
                byte = static_cast<char>(b);
                break;
            }
        }
        out += byte;
    }
    return out;
}

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == 0))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0))
        s.remove_suffix(1);
    return s;
}

bool IsInteger(std::string_view s)
{
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A stored number as a JSON number, or nothing when it does not read as one.
std::optional<std::string> JsonNumber(std::string_view text)
{
    if (IsInteger(text)) {
        bool negative = text.front() == '-';
        std::string_view digits = text.substr(negative ? 1 : 0);
        std::size_t nonZero = digits.find_first_not_of('0');
        if (nonZero == std::string_view::npos)
            return "0";
        return (negative ? "-" : "") + std::string(digits.substr(nonZero));
    }
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    char buf[64];
    auto w = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, w.ptr);
}

std::string Base64(std::string_view bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Text memos hold printable characters and line ends; anything else is shown as bytes.
bool IsText(std::string_view data)
{
    constexpr unsigned char Tab = 9, LineFeed = 10, CarriageReturn = 13, SoftReturn = 0x8D;
    for (unsigned char c : data)
        if (c < ' ' && c != Tab && c != LineFeed && c != CarriageReturn && c != SoftReturn)
            return false;
    return true;
}

// The memo of a field's block number as JSON.
// shown: the field's reference as dump shows it without its memo file.
std::string MemoJson(Memo::TMemoFile& memo, int32_t block, const std::string& shown, const ToUtf8& text)
{
    std::string data;
    base::DBFError = 0;
    if (!Memo::ReadMemo(memo, block, data))
        return "{\"block\": " + shown + ", \"error\": " + JsonString(text(base::ErrorCodeText(base::DBFError))) + "}";
    if (IsText(data))
        return JsonString(text(data));
    return "{\"base64\": \"" + Base64(data) + "\"}";
}

// Opens the memo file of an open table read-only and shared; none (with a note on standard
// error) when the table has no memo fields or the file cannot be read.
std::unique_ptr<Memo::TMemoFile> OpenMemo(dbfRecord& table)
{
    if (!table.WithMemo) {
        // The version byte decides whether the memo file is looked for at all.
        if (std::any_of(table.Fields.begin(), table.Fields.end(), [](const FieldRecord& f) { return f.FieldType == 'M'; }))
            std::cerr << "dbftool: " << table.FileName.str()
                      << " has memo fields, but its version byte says it has no memo file; memo fields show "
                         "their block numbers\n";
        return nullptr;
    }
    Tzcommon::TSwitchRestorer<uint16_t> mode(base::FileModeOverride, ReadSharedMode);
    base::DBFError = 0;
    std::unique_ptr<Memo::TMemoFile> memo;
    std::string problem;
    try {
        memo = Memo::OpenMemofile(table, base::RemoveExt(table.FileName.view()).str());
        if (!memo)
            problem = base::ErrorMessage;
    } catch (const std::exception& e) {
        problem = e.what();
    }
    base::DBFError = 0;
    if (!memo)
        std::cerr << "dbftool: " << problem << "; memo fields show their block numbers\n";
    return memo;
}

std::string FieldJson(const FieldRecord& f, std::string_view raw, const ToUtf8& text)
{
    std::string_view trimmed = TrimBlanks(raw);
    switch (f.FieldType) {
    case 'C': {
        std::string_view s = raw;
        while (!s.empty() && (s.back() == ' ' || s.back() == 0))
            s.remove_suffix(1);
        return JsonString(text(s));
    }
    case 'N':
    case 'F': {
        if (trimmed.empty())
            return "null";
        auto n = JsonNumber(trimmed);
        return n ? *n : JsonString(text(trimmed));
    }
    case 'L':
        if (!trimmed.empty() && std::strchr("TtYy", trimmed[0]))
            return "true";
        if (!trimmed.empty() && std::strchr("FfNn", trimmed[0]))
            return "false";
        return "null";
    case 'D':
        if (trimmed.empty() || trimmed.find_first_not_of('0') == std::string_view::npos)
            return "null";
        if (raw.size() >= 8 && raw.substr(0, 8).find_first_not_of("0123456789") == std::string_view::npos)
            return "\"" + std::string(raw.substr(0, 4)) + "-" + std::string(raw.substr(4, 2)) + "-" +
                   std::string(raw.substr(6, 2)) + "\"";
        return JsonString(text(trimmed));
    case 'M': {
        if (trimmed.empty() || trimmed.find_first_not_of('0') == std::string_view::npos)
            return "null";
        auto n = JsonNumber(trimmed);
        return n ? *n : JsonString(text(trimmed));
    }
    default: return JsonString(text(TrimBlanks(raw)));
    }
}

std::string CutShort(const std::string& path, int32_t counted, int32_t held)
{
    return path + " is damaged or cut short: its header counts " + std::to_string(counted) + " records, the file holds " +
           std::to_string(held);
}

int Fail(const std::string& path, int code, const std::string& context)
{
    std::cerr << "dbftool: cannot read " << path << ": " << base::ErrorCodeText(code) << "\n";
    if (!context.empty())
        std::cerr << "  " << context << "\n";
    return ExitFailure;
}

// A table shorter than its header says is refused by the commands that need all of it.
bool CutShortRefused(const dbfRecord& table, const std::string& path, int& status)
{
    if (table.CountBeyondFile <= table.NumRecs)
        return false;
    status = Fail(path, Tzdbflow::ErrUnexpectedEof, CutShort(path, table.CountBeyondFile, table.NumRecs));
    return true;
}

// Opens the table read-only and shared; false (with the message printed) on failure.
// With oemToAnsi, text stored in code page 437 reaches the record buffer as 1252, as the
// engine's text functions expect.
bool OpenTable(dbfRecord& table, const std::string& path, int& status, bool oemToAnsi = false)
{
    table.Clear();
    table.FileName = path;
    table.OemText = oemToAnsi;  // otherwise the tool converts text itself, from the code page asked for
    FileModel::FileMode = ReadSharedMode;
    base::DBFError = 0;
    try {
        OpenDbf(table);
    } catch (const Exceptions::EInOutError& e) {
        status = Fail(path, e.ErrorCode, e.Message);
        return false;
    }
    if (base::DBFError != 0) {
        status = Fail(path, base::DBFError, base::ErrorMessage);
        return false;
    }
    return true;
}

int Info(const std::string& path)
{
    dbfRecord table;
    int status = ExitOk;
    if (!OpenTable(table, path, status))
        return status;
    std::string date = table.UpdateDate.str();
    std::cout << "{\"version\": " << static_cast<int>(table.HeadProlog[0]) << ", \"records\": " << table.NumRecs
              << ", \"header_length\": " << table.HeadLen << ", \"record_length\": " << table.RecLen
              << ", \"last_update\": \"" << date.substr(0, 4) << "-" << date.substr(4, 2) << "-" << date.substr(6, 2)
              << "\", \"language_driver\": " << (IsDbase2File(table) ? 0 : static_cast<int>(table.HeadProlog[OffLanguageDriver]))
              << ", \"fields\": [";
    ToUtf8 ascii(437);
    for (int i = 1; i <= table.NumFields; ++i) {
        const FieldRecord& f = table.Field(i);
        std::cout << (i > 1 ? ", " : "") << "{\"name\": " << JsonString(ascii(f.Fldname.view()))
                  << ", \"type\": " << JsonString(ascii(std::string(1, f.FieldType)))
                  << ", \"length\": " << static_cast<int>(f.FieldLen)
                  << ", \"decimals\": " << static_cast<int>(f.FieldDec) << "}";
    }
    std::cout << "]}\n";
    // The header is shown as it stands; one that counts records the file lacks is reported.
    std::cout.flush();
    CutShortRefused(table, path, status);
    CloseDbf(table);
    return status;
}

// Reads every record in file order, hands its number to each, and closes the table.  Returns
// ExitOk, or the failure status once a record cannot be read.
template <class Each>
int ForEachRecord(dbfRecord& table, const std::string& path, Each each)
{
    for (int32_t n = 1; n <= table.NumRecs; ++n) {
        base::DBFError = 0;
        GetDbfRecord(table, n);
        if (base::DBFError != 0) {
            std::cout.flush();
            int code = base::DBFError;
            std::string context = base::ErrorMessage;
            CloseDbf(table);
            return Fail(path, code, context);
        }
        each(n);
    }
    // A header counting records the file does not hold: the whole ones were shown, the fault is
    // reported.
    const int32_t counted = table.CountBeyondFile, held = table.NumRecs;
    CloseDbf(table);
    if (counted > held)
        return Fail(path, Tzdbflow::ErrUnexpectedEof, CutShort(path, counted, held));
    return ExitOk;
}

int Dump(const std::string& path, int codePage)
{
    dbfRecord table;
    int status = ExitOk;
    if (!OpenTable(table, path, status))
        return status;
    ToUtf8 text(codePage);
    std::unique_ptr<Memo::TMemoFile> memo = OpenMemo(table);
    const bool memoFields = std::any_of(table.Fields.begin(), table.Fields.end(),
                                        [](const FieldRecord& f) { return f.FieldType == 'M'; });
    std::string line;
    // Every record is shown; a memo that cannot be read shows as an error and fails the dump.
    int unreadable = 0;
    std::string firstFault;
    status = ForEachRecord(table, path, [&](int32_t n) {
        const auto* rec = reinterpret_cast<const char*>(table.RecBuf.data());
        line = "{\"recno\": " + std::to_string(n) + ", \"deleted\": " + (rec[0] == '*' ? "true" : "false");
        for (int i = 1; i <= table.NumFields; ++i) {
            const FieldRecord& f = table.Field(i);
            std::string value = FieldJson(f, std::string_view(rec + f.FieldOff, f.FieldLen), text);
            if (f.FieldType == 'M' && memo) {
                const int32_t block = StoredInteger(table, f);
                base::DBFError = 0;
                value = block == 0 ? "null" : MemoJson(*memo, block, value, text);
                if (base::DBFError != 0 && unreadable++ == 0)
                    firstFault = base::ErrorMessage;
            }
            line += ", " + JsonString(text(f.Fldname.view())) + ": " + value;
        }
        line += "}\n";
        std::cout << line;
    });
    // Block numbers shown in place of memos are no answer either.
    if (status == ExitOk && memoFields && !memo)
        return ExitFailure;
    if (status == ExitOk && unreadable > 0) {
        std::cerr << "dbftool: cannot read " << unreadable << (unreadable == 1 ? " memo" : " memos") << " of " << path
                  << ": " << firstFault << "\n";
        return ExitFailure;
    }
    return status;
}

// The expression unit's view of the one open table: area 1, its alias the file's name.
class TableFields : public Tzparser::FieldSource {
public:
    TableFields(const dbfRecord& table, Memo::TMemoFile* memo) : table_(table), memo_(memo)
    {
        alias_ = Strings::UpperCaseAscii(FilenameWOExtOnly(table.FileName).view());
    }
    int Selected() const override { return TheArea; }
    int AreaByAlias(std::string_view alias) const override { return alias == alias_ ? TheArea : 0; }
    bool IsOpen(int area) const override { return area == TheArea; }
    int FieldCount(int area) const override { return area == TheArea ? table_.NumFields : 0; }
    bool Field(int area, int no, Tzparser::FieldInfo& out) const override
    {
        if (area != TheArea || no < 1 || no > table_.NumFields)
            return false;
        const FieldRecord& f = table_.Field(no);
        out = {f.Fldname.str(), f.FieldType, f.FieldLen, f.FieldDec};
        return true;
    }
    std::string_view FieldText(int, int no) const override
    {
        const FieldRecord& f = table_.Field(no);
        if (table_.RecBuf.size() < static_cast<std::size_t>(f.FieldOff) + f.FieldLen)
            return {};
        return std::string_view(reinterpret_cast<const char*>(table_.RecBuf.data()) + f.FieldOff, f.FieldLen);
    }
    uint32_t RecCount(int) const override { return static_cast<uint32_t>(std::max(table_.NumRecs, 0)); }
    uint32_t RecNo(int) const override { return static_cast<uint32_t>(std::max(table_.RecNum, 0)); }
    bool AtEof(int) const override { return table_.Eof; }
    bool Deleted(int) const override { return !table_.RecBuf.empty() && table_.RecBuf[0] == Layout::DeletedFlag; }
    // Memo texts in the code page the expression sees (that of the table's converted text).
    bool MemoText(int, int32_t Block, std::string& Text) const override
    {
        if (!memo_ || !Memo::ReadMemo(*memo_, Block, Text))
            return false;
        if (table_.OemText)
            Text = CodePages::OemToAnsi(Text);
        return true;
    }

private:
    static constexpr int TheArea = 1;
    const dbfRecord& table_;
    Memo::TMemoFile* memo_;
    std::string alias_;
};

std::string ValueJson(Tzparser::ExprHandle h, const ToUtf8& text)
{
    const void* r = Tzparser::Evaluate(h);
    if (!r)
        return "null";
    switch (h->ResultType) {
    case 'L': return *static_cast<const int32_t*>(r) ? "true" : "false";
    case 'D': {
        std::string d = Tzndxlow::Internal2DBF(*static_cast<const double*>(r));
        if (d.front() == ' ')
            return "null";
        return "\"" + d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "\"";
    }
    case 'N': {
        // Asterisks (after a division by zero) stay a text.
        std::string s(TrimBlanks(Tzparser::SEvaluate(h)));
        auto n = JsonNumber(s);
        return n ? *n : JsonString(s);
    }
    default: return JsonString(text(Tzparser::SEvaluate(h)));
    }
}

// The engine computes in code page 1252: a 437 table is converted as it is read, and the
// expression and the results are 1252 text.
int Eval(const std::string& path, const std::string& expr, int codePage)
{
    dbfRecord table;
    int status = ExitOk;
    if (!OpenTable(table, path, status, codePage == 437))
        return status;
    std::unique_ptr<Memo::TMemoFile> memo = OpenMemo(table);
    TableFields fields(table, memo.get());
    Tzparser::SetFieldSource(&fields);
    struct Cleanup {
        Tzparser::ExprHandle expr = nullptr;
        ~Cleanup()
        {
            Tzparser::DisposeExpr(expr);
            Tzparser::SetFieldSource(nullptr);
        }
    } scope;
    ToUtf8 text(1252);
    scope.expr = Tzparser::AssignExpr(FromUtf8(expr, 1252));
    Tzparser::ExprHandle h = scope.expr;
    if (!h) {
        std::cerr << "dbftool: cannot compile " << expr << ": " << base::TzLastErrorMessage() << "\n";
        CloseDbf(table);
        return ExitFailure;
    }
    std::cout << "{\"expression\": " << JsonString(text(h->ExprText)) << ", \"type\": \"" << h->ResultType
              << "\", \"length\": " << h->ResultLen << ", \"decimals\": " << static_cast<int>(h->ResultDec)
              << ", \"code\": " << JsonString(text(Tzparser::DumpCode(h))) << "}\n";
    return ForEachRecord(table, path, [&](int32_t n) {
        std::cout << "{\"recno\": " << n << ", \"value\": " << ValueJson(h, text) << "}\n";
    });
}

// Reads the index file's own bytes (shared, read-only): no table open, no semaphore.
int Tags(const std::string& path)
{
    std::string mdx = base::ReplaceExt(path, "MDX").str();
    FileModel::TFile f;
    if (int rc = f.Open(mdx, FileModel::fmReadShared); rc != 0) {
        std::cerr << "dbftool: cannot open " << mdx << ": " << FileModel::ResultText(rc) << "\n";
        return ExitFailure;
    }
    Mdxformat::HeaderArea header{};
    int64_t size = 0, moved = 0;
    if (f.Size(size) != 0 || size < static_cast<int64_t>(Mdxformat::MinFileSize) ||
        f.BlockRead(header.data(), Mdxformat::HeaderAreaSize, &moved) != 0 ||
        moved != static_cast<int64_t>(Mdxformat::HeaderAreaSize)) {
        std::cerr << "dbftool: " << mdx << " is not an index file (too short)\n";
        return ExitFailure;
    }
    ToUtf8 text(1252);
    for (uint8_t k = 1; k <= Mdxformat::TagCount(header); ++k) {
        std::array<uint8_t, Mdxformat::TagHeaderImageSize> image{};
        if (f.Seek(int64_t{Mdxformat::TagHeaderBlock(header, k)} * Mdxformat::BlockSize) != 0 ||
            f.BlockRead(image.data(), image.size(), &moved) != 0 || moved != static_cast<int64_t>(image.size())) {
            std::cerr << "dbftool: " << mdx << ": the header of tag " << static_cast<int>(k) << " is missing\n";
            return ExitFailure;
        }
        Mdxformat::TagHeaderFields t = Mdxformat::ReadTagHeader(image.data());
        std::cout << "{\"name\": " << JsonString(text(Mdxformat::TagName(header, k)))
                  << ", \"key\": " << JsonString(text(t.KeyExpr)) << ", \"for\": " << JsonString(text(t.ForExpr))
                  << ", \"descending\": " << (t.Descending ? "true" : "false")
                  << ", \"unique\": " << (t.Unique ? "true" : "false") << ", \"keylength\": " << t.KeyLength
                  << ", \"type\": " << JsonString(text(std::string(1, t.KeyType))) << "}\n";
    }
    return ExitOk;
}

// ---- Index walks, searches and checks ----

// A table's production index, read-only and shared, with its header area.
struct IndexFile {
    FileModel::TFile File;
    Mdxformat::HeaderArea Header{};
    std::string Name;
};

bool OpenIndexFile(const std::string& path, IndexFile& m)
{
    m.Name = base::ReplaceExt(path, "MDX").str();
    if (int rc = m.File.Open(m.Name, FileModel::fmReadShared); rc != 0) {
        std::cerr << "dbftool: cannot open " << m.Name << ": " << FileModel::ResultText(rc) << "\n";
        return false;
    }
    int64_t size = 0, moved = 0;
    if (m.File.Size(size) != 0 || size < static_cast<int64_t>(Mdxformat::MinFileSize) ||
        m.File.BlockRead(m.Header.data(), Mdxformat::HeaderAreaSize, &moved) != 0 ||
        moved != static_cast<int64_t>(Mdxformat::HeaderAreaSize)) {
        std::cerr << "dbftool: " << m.Name << " is not an index file (too short)\n";
        return false;
    }
    return true;
}

bool ReadTagImage(IndexFile& m, uint8_t k, std::array<uint8_t, Mdxformat::TagHeaderImageSize>& image)
{
    int64_t moved = 0;
    return m.File.Seek(int64_t{Mdxformat::TagHeaderBlock(m.Header, k)} * Mdxformat::BlockSize) == 0 &&
           m.File.BlockRead(image.data(), image.size(), &moved) == 0 && moved == static_cast<int64_t>(image.size());
}

// The decimal text of a 12-byte BCD key: 0.digits times ten to the exponent byte minus 52.
std::string BcdText(const uint8_t* b)
{
    std::string digits;
    for (int i = 0; i < Tzndxlow::BCDMaxDigits; ++i) {
        uint8_t byte = b[Tzndxlow::BCDFirstDigitByte + static_cast<std::size_t>(i / 2)];
        digits += static_cast<char>('0' + (i % 2 == 0 ? byte >> 4 : byte & 15));
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.empty())
        return "0";
    int point = static_cast<int>(b[Tzndxlow::BCDExponentByte]) - Tzndxlow::BCDExponentBias;
    std::string text;
    if (point <= 0)
        text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= static_cast<int>(digits.size()))
        text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    else
        text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    return (b[Tzndxlow::BCDFlagsByte] & Tzndxlow::BCDSignBit ? "-" : "") + text;
}

std::string KeyJson(char type, const std::string& key, const ToUtf8& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    switch (type) {
    case 'N':
    case 'F': return BcdText(bytes);
    case 'D': {
        double d = 0;
        std::memcpy(&d, bytes, sizeof d);
        if (d >= Tzndxlow::BlankDate)
            return "null";
        return std::to_string(static_cast<int64_t>(d));
    }
    default: return JsonString(text(key));
    }
}

int Walk(const std::string& path, const std::string& tag, bool descending, int codePage)
{
    // The tag's tree is checked whole first (its records against the table's count): a
    // damaged one is refused, never listed in part.
    dbfRecord table;
    int status = ExitOk;
    if (!OpenTable(table, path, status))
        return status;
    const auto records = static_cast<uint32_t>(table.NumRecs);
    const bool cut = CutShortRefused(table, path, status);
    CloseDbf(table);
    if (cut)
        return status;
    IndexFile m;
    if (!OpenIndexFile(path, m))
        return ExitFailure;
    uint8_t k = Mdxformat::FindTag(m.Header, tag);
    std::array<uint8_t, Mdxformat::TagHeaderImageSize> image{};
    if (k == 0 || !ReadTagImage(m, k, image)) {
        std::cerr << "dbftool: " << m.Name << " has no tag " << tag << "\n";
        return ExitFailure;
    }
    if (std::string fault = Tzndx::CheckTag(m.File, image.data(), records); !fault.empty()) {
        std::cerr << "dbftool: " << m.Name << ": tag " << Mdxformat::TagName(m.Header, k) << ": " << fault << "\n";
        return ExitFailure;
    }
    (void)m.File.Close();
    // Through the engine as well: its open's checks (an emptied tag whose FOR condition a
    // record meets, an index older than its table) and every entry against the key its record
    // makes, so that no entry is listed under a key its record does not make.
    base::UseAnsiTables = codePage == 1252;
    Dbf4::Select(1);
    Dbf4::Use(path);
    if (base::DBFError != 0)
        return Fail(path, base::DBFError, base::ErrorMessage);
    std::string fault;
    if (!Tzndx::SetIndexTo("") || !Tzndx::SetOrderToTag(tag))
        fault = base::ErrorMessage;
    else
        fault = Tzndx::CompareActiveTagWithRecords();
    Dbf4::CloseDatabases();
    if (!fault.empty()) {
        std::cerr << "dbftool: " << m.Name << ": tag " << Mdxformat::TagName(m.Header, k) << ": " << fault << "\n";
        return ExitFailure;
    }
    if (!OpenIndexFile(path, m))
        return ExitFailure;
    std::vector<Tzndx::WalkEntry> entries = Tzndx::WalkTag(m.File, image.data());
    if (descending)
        std::reverse(entries.begin(), entries.end());
    ToUtf8 text(codePage);
    char type = static_cast<char>(image[Mdxformat::TagHeader::KeyType]);
    for (const Tzndx::WalkEntry& e : entries)
        std::cout << "{\"key\": " << KeyJson(type, e.Key, text) << ", \"recno\": " << e.RecNo << "}\n";
    return ExitOk;
}

// Searches through the engine, as the program does (the key is typed in UTF-8).
int FindKey(const std::string& path, const std::string& tag, const std::string& key, bool near)
{
    Dbf4::Select(1);
    Dbf4::Use(path);
    if (base::DBFError != 0)
        return Fail(path, base::DBFError, base::ErrorMessage);
    if (int status = ExitOk; CutShortRefused(Dbf4::SelectedArea()->Table, path, status)) {
        Dbf4::CloseDatabases();
        return status;
    }
    if (!Tzndx::SetIndexTo("") || !Tzndx::SetOrderToTag(tag)) {
        int status = Fail(path, base::DBFError, base::ErrorMessage);
        Dbf4::CloseDatabases();
        return status;
    }
    std::string ansi = FromUtf8(key, 1252);
    base::DBFError = 0;
    near ? Tzndx::FindNear(ansi) : Tzndx::Find(ansi);
    if (base::DBFError != 0) {
        // A damaged tag gives no answer, not even "not found".
        int status = Fail(path, base::DBFError, base::ErrorMessage);
        Dbf4::CloseDatabases();
        return status;
    }
    int32_t rec = Dbf4::RecNo();
    bool on = near ? rec >= 1 && rec <= Dbf4::RecCount() : Tzndx::Found;
    std::cout << (on ? std::to_string(rec) : std::string("null")) << "\n";
    Dbf4::CloseDatabases();
    return ExitOk;
}

int Check(const std::string& path, int codePage)
{
    dbfRecord table;
    int status = ExitOk;
    if (!OpenTable(table, path, status))
        return status;
    auto records = static_cast<uint32_t>(table.NumRecs);
    if (CutShortRefused(table, path, status)) {
        CloseDbf(table);
        return status;
    }
    const bool indexed = !IsDbase2File(table) && table.HeadProlog[Layout::OffProductionIndex] != 0;
    // Every record and every memo it names (each record read in file order, as dump does).
    std::unique_ptr<Memo::TMemoFile> memo = OpenMemo(table);
    if (table.WithMemo && !memo) {
        CloseDbf(table);
        std::cerr << "dbftool: " << path << ": its memo file cannot be read\n";
        return ExitFailure;
    }
    std::string memoFault;
    status = ForEachRecord(table, path, [&](int32_t) {
        std::string data;
        for (int i = 1; memo && memoFault.empty() && i <= table.NumFields; ++i)
            if (const FieldRecord& f = table.Field(i); f.FieldType == 'M')
                if (const int32_t block = StoredInteger(table, f); block != 0 && !Memo::ReadMemo(*memo, block, data))
                    memoFault = base::ErrorMessage;
    });
    memo.reset();
    if (status != ExitOk)
        return status;
    if (!memoFault.empty()) {
        std::cerr << "dbftool: " << path << ": " << memoFault << "\n";
        return ExitFailure;
    }
    if (!indexed && !FileModel::FileExists(base::ReplaceExt(path, "MDX").str()))
        return ExitOk;  // no index to check
    // An index that a pack left marked for rebuilding is rebuilt by its first open, as the
    // program would; its trees are checked afterwards.  A failed open is reported after the
    // trees, which say more about a damaged file.
    base::UseAnsiTables = codePage == 1252;
    Dbf4::Select(1);
    Dbf4::Use(path);
    if (base::DBFError != 0)
        return Fail(path, base::DBFError, base::ErrorMessage);
    std::string openFault;
    if (!Tzndx::SetIndexTo(""))
        openFault = "cannot be opened: " + base::ErrorCodeText(base::DBFError) + " " + base::ErrorMessage;
    Dbf4::CloseDatabases();
    IndexFile m;
    if (!OpenIndexFile(path, m))
        return ExitFailure;
    for (uint8_t k = 1; k <= Mdxformat::TagCount(m.Header); ++k) {
        std::string name = Mdxformat::TagName(m.Header, k);
        std::array<uint8_t, Mdxformat::TagHeaderImageSize> image{};
        std::string fault = ReadTagImage(m, k, image) ? Tzndx::CheckTag(m.File, image.data(), records)
                                                      : "the tag header page cannot be read";
        if (!fault.empty()) {
            std::cerr << "dbftool: " << m.Name << ": tag " << name << ": " << fault << "\n";
            return ExitFailure;
        }
        std::cout << "{\"tag\": " << JsonString(name) << ", \"entries\": " << Tzndx::WalkTag(m.File, image.data()).size()
                  << "}\n";
    }
    (void)m.File.Close();
    // The trees are sound; now every tag against the records, through the engine's key maker
    // (the keys are made as the program that keeps the index makes them).
    std::string fault = openFault;
    if (fault.empty()) {
        Dbf4::Select(1);
        Dbf4::Use(path);
        if (base::DBFError != 0)
            return Fail(path, base::DBFError, base::ErrorMessage);
        if (!Tzndx::SetIndexTo(""))
            fault = "cannot be opened: " + base::ErrorCodeText(base::DBFError) + " " + base::ErrorMessage;
        else if (std::string tagFault = Tzndx::CompareTagsWithRecords(); !tagFault.empty())
            fault = "tag " + tagFault;
        Dbf4::CloseDatabases();
    }
    if (!fault.empty()) {
        std::cerr << "dbftool: " << m.Name << ": " << fault << "\n";
        return ExitFailure;
    }
    return ExitOk;
}

// Builds one tag through the engine's work areas (the table is opened shared and reopened
// exclusive for the build).
int Index(const std::string& path, const Tzndx::TTagInfo& tag, int codePage)
{
    base::UseAnsiTables = codePage == 1252;
    Dbf4::Select(1);
    Dbf4::Use(path);
    if (base::DBFError != 0) {
        std::cerr << "dbftool: cannot open " << path << ": " << base::DBFError << " " << base::TzLastErrorMessage()
                  << "\n";
        return ExitFailure;
    }
    bool ok = Tzndx::AddIndexTag(tag);
    int code = base::DBFError;
    std::string message = base::TzLastErrorMessage();
    Dbf4::CloseDatabases();
    if (!ok) {
        std::cerr << "dbftool: cannot build tag " << tag.TagName.str() << ": " << code << " " << message << "\n";
        return ExitFailure;
    }
    return ExitOk;
}

// Removes the deleted records and rebuilds the production index (when there is one) through
// the engine, as the program's pack does.
int Pack(const std::string& path, int codePage)
{
    base::UseAnsiTables = codePage == 1252;
    Dbf4::Select(1);
    Dbf4::Use(path);
    if (base::DBFError != 0) {
        std::cerr << "dbftool: cannot open " << path << ": " << base::DBFError << " " << base::TzLastErrorMessage()
                  << "\n";
        return ExitFailure;
    }
    // A pack would write the cut for good.
    if (int status = ExitOk; CutShortRefused(Dbf4::SelectedArea()->Table, path, status)) {
        Dbf4::CloseDatabases();
        return status;
    }
    bool ok = !FileModel::FileExists(base::ReplaceExt(path, "MDX").str()) || Tzndx::SetIndexTo("");
    if (ok) {
        base::Safety_On = false;  // no question: the command is the answer
        ok = Dbf4::Pack() && base::DBFError == 0;
    }
    int code = base::DBFError;
    std::string message = base::TzLastErrorMessage();
    Dbf4::CloseDatabases();
    if (!ok) {
        std::cerr << "dbftool: cannot pack " << path << ": " << code << " " << message << "\n";
        return ExitFailure;
    }
    return ExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << Usage;
        return ExitUsage;
    }
    std::string command = argv[1];
    std::string path = argv[2];
    std::string expr;
    int first = 3;
    if (command == "eval") {
        if (argc < 4) {
            std::cerr << Usage;
            return ExitUsage;
        }
        expr = argv[3];
        first = 4;
    }
    std::string tag, key;
    bool descending = false, near = false;
    if (command == "walk" || command == "find") {
        int needed = command == "walk" ? 4 : 5;
        if (argc < needed) {
            std::cerr << Usage;
            return ExitUsage;
        }
        tag = argv[3];
        if (command == "find")
            key = argv[4];
        first = needed;
    }
    Tzndx::TTagInfo newTag;
    if (command == "index") {
        if (argc < 5) {
            std::cerr << Usage;
            return ExitUsage;
        }
        if (std::strlen(argv[3]) > Mdxformat::MaxTagName || std::strlen(argv[4]) > Mdxformat::MaxExprLength) {
            std::cerr << "dbftool: a tag name holds at most 10 characters and an expression at most 220\n";
            return ExitUsage;
        }
        newTag.TagName = argv[3];
        newTag.KeyExpr = FromUtf8(argv[4], 1252);
        first = 5;
    }
    int codePage = 437;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--desc" && command == "walk") {
            descending = true;
        } else if (arg == "--near" && command == "find") {
            near = true;
        } else if (command == "index" && arg == "--for" && i + 1 < argc) {
            std::string forExpr = FromUtf8(argv[++i], 1252);
            if (forExpr.size() > Mdxformat::MaxExprLength) {
                std::cerr << "dbftool: a FOR expression holds at most 220 characters\n";
                return ExitUsage;
            }
            newTag.ForExpr = forExpr;
        } else if (command == "index" && arg == "--unique") {
            newTag.Unique = true;
        } else if (command == "index" && arg == "--descending") {
            newTag.Descending = true;
        } else if (arg == "--codepage" && i + 1 < argc) {
            std::string value = argv[++i];
            if (value != "437" && value != "1252") {
                std::cerr << "dbftool: code page must be 437 or 1252, not " << value << "\n";
                return ExitUsage;
            }
            codePage = std::stoi(value);
        } else {
            std::cerr << "dbftool: unknown option " << arg << "\n" << Usage;
            return ExitUsage;
        }
    }
    // Errors come back to the tool, which reports them; no halt box.
    EngineStartup::StartEngine();
    base::AutoHalt = false;
    try {
        if (command == "info")
            return Info(path);
        if (command == "dump")
            return Dump(path, codePage);
        if (command == "eval")
            return Eval(path, expr, codePage);
        if (command == "tags")
            return Tags(path);
        if (command == "walk")
            return Walk(path, tag, descending, codePage);
        if (command == "find")
            return FindKey(path, tag, key, near);
        if (command == "check")
            return Check(path, codePage);
        if (command == "index")
            return Index(path, newTag, codePage);
        if (command == "pack")
            return Pack(path, codePage);
    } catch (const std::exception& e) {
        std::cerr << "dbftool: cannot read " << path << ": " << e.what() << "\n";
        return ExitFailure;
    }
    std::cerr << "dbftool: unknown command " << command << "\n" << Usage;
    return ExitUsage;
}
