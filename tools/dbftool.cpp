// dbftool: looks into a table file through the table engine.
//
//   dbftool info FILE                          the header and fields as one JSON object
//   dbftool dump FILE [--codepage 437|1252]    one JSON object per record, in file order
//
// A missing, unreadable or damaged file gives a message with the engine's error code and
// text on standard error and exit status 1.  The table is opened read-only and shared, so
// it can be inspected while the program has it open.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/CodePages.h"
#include "framework/runtime/Exceptions.h"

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
    "       dbftool dump FILE [--codepage 437|1252]\n";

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

int Fail(const std::string& path, int code, const std::string& context)
{
    std::cerr << "dbftool: cannot read " << path << ": " << base::ErrorCodeText(code) << "\n";
    if (!context.empty())
        std::cerr << "  " << context << "\n";
    return ExitFailure;
}

// Opens the table read-only and shared; false (with the message printed) on failure.
bool OpenTable(dbfRecord& table, const std::string& path, int& status)
{
    table.Clear();
    table.FileName = path;
    table.OemText = false;  // the tool converts text itself, from the code page asked for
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
    CloseDbf(table);
    return ExitOk;
}

int Dump(const std::string& path, int codePage)
{
    dbfRecord table;
    int status = ExitOk;
    if (!OpenTable(table, path, status))
        return status;
    ToUtf8 text(codePage);
    std::string line;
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
        const auto* rec = reinterpret_cast<const char*>(table.RecBuf.data());
        line = "{\"recno\": " + std::to_string(n) + ", \"deleted\": " + (rec[0] == '*' ? "true" : "false");
        for (int i = 1; i <= table.NumFields; ++i) {
            const FieldRecord& f = table.Field(i);
            line += ", " + JsonString(text(f.Fldname.view())) + ": " +
                    FieldJson(f, std::string_view(rec + f.FieldOff, f.FieldLen), text);
        }
        line += "}\n";
        std::cout << line;
    }
    CloseDbf(table);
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
    int codePage = 437;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--codepage" && i + 1 < argc) {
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
    } catch (const std::exception& e) {
        std::cerr << "dbftool: cannot read " << path << ": " << e.what() << "\n";
        return ExitFailure;
    }
    std::cerr << "dbftool: unknown command " << command << "\n" << Usage;
    return ExitUsage;
}
