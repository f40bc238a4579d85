/*
 * Keeps registry keys and values in one UTF-8 text file per root key and serves them through
 * TRegistry. A read loads and parses the whole file into a THive, so it sees what other writers
 * have stored since. A write goes through ChangeHive, which locks the folder, loads the file
 * afresh, lets a callback alter the hive and stores the result when the callback returns true.
 * Names and strings are code page 1252 bytes in memory and turn into UTF-8 at the file's edge.
 * Which folder a root lives in comes from gFolders, shared by the whole process.
 */
#include "framework/runtime/files/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"
#include "framework/runtime/text/Utf8.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/runtime/core/Preconditions.h"

namespace Registry {

namespace {

// ---- The file's layout ----
constexpr std::string_view kProgramFolder = "pelorin-guide";
// These names make up the path on disk. Changing one makes existing settings vanish without an
// error, since a missing file loads as an empty hive.
constexpr std::string_view kRegistryFolder = "registry";
constexpr std::string_view kUserHiveFile = "current-user.ini";
constexpr std::string_view kMachineHiveFile = "local-machine.ini";
constexpr std::string_view kClassesHiveFile = "classes-root.ini";
// The last line of every hive: a file without it was cut short.
constexpr std::string_view kClosingLine = "; end of hive";
// In memory the default value has an empty name; a value really named "@" is written as %40 to
// keep the two apart.
constexpr std::string_view kDefaultValueName = "@";
// Only the first one in a value's data separates: "sz:a:b" is the string "a:b".
constexpr char kTypeSeparator = ':';
constexpr char kNameSeparator = '=';
constexpr char kEscape = '%';
constexpr char kPathSeparator = '\\';
// Type tags: the plain forms, and the hexadecimal forms of strings that cannot be written
// plainly (control characters, a trailing blank, bytes that name no character).
constexpr std::string_view kTagString = "sz";
constexpr std::string_view kTagExpandString = "expand_sz";
constexpr std::string_view kTagInteger = "dword";
constexpr std::string_view kTagBinary = "hex";
constexpr std::string_view kTagFloat = "float";
constexpr std::string_view kTagStringHex = "hex(1)";
constexpr std::string_view kTagExpandStringHex = "hex(2)";
// ParseValueData insists on this exact count, so the writer pads with zeros.
constexpr int kIntegerDigits = 8;
// A section that configparser would take for its defaults is written with its first letter escaped.
constexpr std::string_view kConfigParserDefaults = "DEFAULT";
// Owner only. ChangeHive gives it to a folder it has just made; a folder already there keeps its
// own mode.
constexpr mode_t kFolderPermissions = 0700;

const char kHexDigits[] = "0123456789abcdef";

// An empty field means the default that FolderOf picks. No lock guards it, so folders should be
// set before several threads use the registry.
TRegistryFolders gFolders;

// The one case rule for key paths and value names. Code here compares lengths before and after it,
// so it must map one byte to one byte.
std::string Upper(std::string_view s) { return CodePages::AnsiUpperCase(s); }

bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }

// Takes digits in either case, though the writer uses lower case; -1 marks anything else.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Three bytes are enough for what code page 1252 can name. The euro sign, U+20AC, comes out as E2
// 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A byte shown as a character in the file: printable ASCII, or a 1252 byte that names a
// character outside the C1 controls.
bool WritableAsCharacter(uint8_t c)
{
    if (c < 0x20 || c == 0x7F)
        return false;
    if (c < 0x80)
        return true;
    // DecodeText refuses U+0080 to U+009F, so a byte that maps there has to go out in hexadecimal.
    const char32_t cp = CodePages::AnsiToUnicode(c);
    return !(cp >= 0x80 && cp < 0xA0);
}

void AppendAnsiChar(std::string& out, uint8_t c) { AppendUtf8(out, CodePages::AnsiToUnicode(c)); }

// Escapes the 1252 byte, not its UTF-8 form, so one character takes one escape: "=" becomes %3d.
void AppendEscaped(std::string& out, uint8_t c)
{
    out += kEscape;
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
}

// A name (key path component or value name) as written: characters that the line syntax or
// configparser would take for something else are written as %HH.
std::string EncodeName(std::string_view name, bool keepSeparators)
{
    // Value names pass keepSeparators as true, as a backslash has no meaning in them; path
    // components pass false.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        // Parse trims blanks at the end of a line and before "=", and refuses a line that starts
        // with one, so blanks at the edges need escapes: " a b " becomes "%20a b%20".
        const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == name.size());
        const bool special = c == kEscape || c == kNameSeparator || c == kTypeSeparator || c == '[' || c == ']' ||
                             c == ';' || c == '#' || (c == kPathSeparator && !keepSeparators);
        if (edgeBlank || special || !WritableAsCharacter(c))
            AppendEscaped(out, c);
        else
            AppendAnsiChar(out, c);
    }
    return out;
}

// Decodes UTF-8 text with %HH escapes into 1252 bytes; false for text that is neither.
bool DecodeText(std::string_view s, std::string& out, bool allowEscapes)
{
    out.clear();
    for (size_t i = 0; i < s.size();) {
        // Names are read with escapes, string data without them: "sz:50%" is simply the text
        // "50%".
        if (allowEscapes && s[i] == kEscape) {
            // Both digits must be there; "%4" at the end of the text fails.
            if (i + 2 >= s.size())
                return false;
            const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // The byte goes in as it is, which makes an escape the one way for a control character
            // to enter a name.
            out += static_cast<char>(hi * 16 + lo);
            i += 3;
            continue;
        }
        // Moves i past the character it reads; the loop has no other step on this path.
        const long cp = Utf8::NextCodePoint(s, i);
        if (cp < 0)
            return false;
        const int b = CodePages::UnicodeToAnsi(static_cast<char32_t>(cp));
        // Mirrors WritableAsCharacter: what the writer would not write as a character is not
        // accepted as one, so a raw tab inside a name is refused.
        if (b < 0 || (cp >= 0x80 && cp < 0xA0) || (cp < 0x20 || cp == 0x7F))
            return false;
        out += static_cast<char>(b);
    }
    return true;
}

// Chooses between the plain and the hexadecimal form of a string. A leading blank is fine, because
// Parse drops blanks before the type tag and not after its colon. The empty string is plain too.
bool PlainString(std::string_view s)
{
    if (!s.empty() && s.back() == ' ')
        return false;  // readers strip trailing blanks
    return std::all_of(s.begin(), s.end(), [](char c) { return WritableAsCharacter(static_cast<uint8_t>(c)); });
}

// "AB" gives "41,42"; no bytes give an empty text, which ParseHexBytes accepts in turn.
std::string HexBytes(std::string_view bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ',';
        const auto c = static_cast<uint8_t>(bytes[i]);
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
    return out;
}

// Each round takes one pair and the comma after it. For "41,42" it reads 41 at 0 and 42 at 3,
// where the text ends as it should. "41," fails, since the comma promises another pair.
bool ParseHexBytes(std::string_view text, std::string& out)
{
    out.clear();
    if (text.empty())
        return true;
    for (size_t i = 0;; i += 3) {
        if (i + 2 > text.size())
            return false;
        const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        if (i + 2 == text.size())
            return true;
        if (text[i + 2] != ',')
            return false;
    }
}

// The counterpart of ParseValueData: a type added to one needs its branch in the other, or hives
// will be written that no longer load.
std::string ValueData(const TRegValue& v)
{
    std::string out;
    auto tagged = [&](std::string_view tag, const std::string& data) {
        out.assign(tag);
        out += kTypeSeparator;
        out += data;
    };
    switch (v.Type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString: {
        const bool expand = v.Type == TRegDataType::rdExpandString;
        // The hexadecimal form carries the same type under another tag, so a reader of the value
        // cannot tell which form the file used.
        if (PlainString(v.Bytes)) {
            std::string text;
            for (char c : v.Bytes)
                AppendAnsiChar(text, static_cast<uint8_t>(c));
            tagged(expand ? kTagExpandString : kTagString, text);
        } else {
            tagged(expand ? kTagExpandStringHex : kTagStringHex, HexBytes(v.Bytes));
        }
        break;
    }
    case TRegDataType::rdInteger: {
        // The highest digit comes first: for 42, k = 6 shifts by 4 and gives "2", k = 7 shifts by
        // 0 and gives "a", making 0000002a.
        std::string digits(kIntegerDigits, '0');
        for (int k = 0; k < kIntegerDigits; ++k)
            digits[static_cast<size_t>(k)] = kHexDigits[(v.Integer >> (4 * (kIntegerDigits - 1 - k))) & 0xF];
        tagged(kTagInteger, digits);
        break;
    }
    case TRegDataType::rdFloat: {
        char buf[64];
        // Writes the shortest text that reads back as the same double, whatever the locale; 64
        // characters leave ample room for it.
        auto r = std::to_chars(buf, buf + sizeof buf, v.Float);
        tagged(kTagFloat, std::string(buf, r.ptr));
        break;
    }
    // An unknown type shares the binary tag, so such a value comes back as rdBinary.
    case TRegDataType::rdBinary:
    case TRegDataType::rdUnknown: tagged(kTagBinary, HexBytes(v.Bytes)); break;
    }
    return out;
}

// Reads "type:data" into v; an empty result means success, else the reason.
std::string ParseValueData(std::string_view text, TRegValue& v)
{
    // The first colon is the one that counts, as no tag contains one.
    const size_t colon = text.find(kTypeSeparator);
    if (colon == std::string_view::npos)
        return "the value has no type (expected type:data, such as sz:text or dword:0000002a)";
    const std::string_view tag = text.substr(0, colon), data = text.substr(colon + 1);
    if (tag == kTagString || tag == kTagExpandString) {
        v.Type = tag == kTagString ? TRegDataType::rdString : TRegDataType::rdExpandString;
        if (!DecodeText(data, v.Bytes, false))
            return "the text holds a character that code page 1252 lacks, or a control character";
        return {};
    }
    if (tag == kTagStringHex || tag == kTagExpandStringHex || tag == kTagBinary) {
        v.Type = tag == kTagBinary           ? TRegDataType::rdBinary
                 : tag == kTagStringHex      ? TRegDataType::rdString
                                             : TRegDataType::rdExpandString;
        // Any byte is allowed here, zero and control characters included; that is what the form is
        // for.
        if (!ParseHexBytes(data, v.Bytes))
            return "the bytes are not pairs of hexadecimal digits separated by commas";
        return {};
    }
    if (tag == kTagInteger) {
        v.Type = TRegDataType::rdInteger;
        // The fixed length also keeps the sum below within 32 bits.
        if (data.size() != kIntegerDigits || !std::all_of(data.begin(), data.end(), [](char c) { return HexValue(c) >= 0; }))
            return "a dword needs exactly eight hexadecimal digits";
        uint32_t n = 0;
        for (char c : data)
            n = n * 16 + static_cast<uint32_t>(HexValue(c));
        v.Integer = n;
        return {};
    }
    if (tag == kTagFloat) {
        v.Type = TRegDataType::rdFloat;
        double d = 0;
        auto r = std::from_chars(data.data(), data.data() + data.size(), d);
        // The number must use up all of the data: "1.5x" stops at the "x" and is refused, as is a
        // number outside the range of a double.
        if (data.empty() || r.ec != std::errc() || r.ptr != data.data() + data.size())
            return "the float is not a number";
        v.Float = d;
        return {};
    }
    return "unknown value type \"" + std::string(tag) + "\"";
}

// Empty parts are dropped, so leading, trailing and doubled separators disappear: "\A\\B\" gives A
// and B. An empty path gives no parts.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(kPathSeparator, start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Joins the first count parts, which gives the ancestors of a key when count is below the full
// number; count must not exceed parts.size().
std::string JoinPath(const std::vector<std::string>& parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += kPathSeparator;
        out += parts[i];
    }
    return out;
}

// Encodes part by part, so that the separators between parts stay bare while special characters
// inside a part are escaped.
std::string EncodeSection(std::string_view path)
{
    std::string out;
    const auto parts = SplitPath(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += kPathSeparator;
        out += EncodeName(parts[i], false);
    }
    // Concerns the whole path in exactly this spelling: DEFAULT becomes %44EFAULT, which Parse
    // decodes again, while a key below it needs nothing.
    if (out == kConfigParserDefaults) {
        out.erase(0, 1);
        std::string first;
        AppendEscaped(first, static_cast<uint8_t>(kConfigParserDefaults[0]));
        out = first + out;
    }
    return out;
}

// The machine and classes hives share a folder, falling back to the user's when no machine folder
// is set. The three files have different names, so they can live side by side. An unknown root
// gives an empty string.
std::string FolderOf(HKEY root)
{
    if (root == HKEY_CURRENT_USER)
        return gFolders.User.empty() ? DefaultUserRegistryFolder() : gFolders.User;
    if (root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT)
        return gFolders.Machine.empty() ? (gFolders.User.empty() ? DefaultUserRegistryFolder() : gFolders.User)
                                        : gFolders.Machine;
    return {};
}

// Words for a write's result code; a code not listed is shown as its number.
std::string IoReason(int code)
{
    switch (code) {
    case 2: case 3: return "the folder does not exist";
    case 5: return "access denied";
    case 101: return "the disk is full or the write failed";
    default: return "error " + std::to_string(code);
    }
}

}  // namespace

EHiveDamaged::EHiveDamaged(std::string fileName, int line, const std::string& reason)
    : ERegistryException("The registry file \"" + fileName + "\" is damaged at line " + std::to_string(line) + ": " +
                         reason + ". It was left as it is; repair or remove it."),
      FileName(std::move(fileName)), Line(line)
{
}

// ---- THive ----

THive THive::Parse(std::string_view text, const std::string& fileName)
{
    // One strict pass over the lines: the first one that does not fit throws with its number.
    // ChangeHive depends on this, since a hive loaded in part would be written back without the
    // rest.
    THive hive;
    int lineNo = 0;
    bool closed = false;
    // Points into keys_, so adding a key can leave it dangling; the branch for key lines sets it
    // again right after each push_back.
    TRegKey* current = nullptr;
    // The keys and the current key's values met so far, upper-cased: one look-up each, so that
    // a hive reads in time linear in its keys and values.
    std::unordered_set<std::string> keyPaths, valueNames;
    auto fail = [&](const std::string& reason) { throw EHiveDamaged(fileName, lineNo, reason); };
    if (text.empty()) {
        lineNo = 1;
        fail("the file is empty (it was cut short)");
    }
    for (const Strings::TTextLine& split : Strings::SplitLines(text)) {
        std::string_view line = split.Text;
        ++lineNo;
        if (closed) {
            if (!line.empty())
                fail("text after the closing line \"" + std::string(kClosingLine) + "\"");
            continue;
        }
        // Has to come before the comment test, because this line starts with ";" as well. It is
        // compared before trimming: with a blank after it, the line is a mere comment and the file
        // counts as cut short.
        if (line == kClosingLine) {
            // A file cut just before its last line break would otherwise pass as whole.
            if (split.End.empty())
                fail("the closing line has no line break (the file was cut short)");
            closed = true;
            continue;
        }
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // configparser would take an indented line as the continuation of the value above it.
        if (line[0] == ' ' || line[0] == '\t')
            fail("a line starts with a blank");
        // The first character is no blank, so this cannot empty the line.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line[0] == '[') {
            // The smallest key line has one character between its brackets; "[]" is refused.
            if (line.back() != ']' || line.size() < 3)
                fail("a key line needs a path between \"[\" and \"]\"");
            std::string path;
            if (!DecodeText(line.substr(1, line.size() - 2), path, true))
                fail("the key path holds a bad %-escape or a character that code page 1252 lacks");
            // Normalized before the duplicate test, so that two spellings of one path, such as
            // "A\B" and "A\\B", count as the same key.
            path = NormalizeKeyPath(path);
            if (path.empty())
                fail("the key path is empty");
            if (!keyPaths.insert(Upper(path)).second)
                fail("the key \"" + path + "\" appears twice");
            hive.keys_.push_back(TRegKey{path, {}});
            current = &hive.keys_.back();
            // Value names need to be unique within one key, not across the hive.
            valueNames.clear();
            continue;
        }
        if (!current)
            fail("a value before the first key");
        // The first "=" ends the name, which holds its own as %3d; the data may contain more of
        // them, as in "a=sz:b=c".
        const size_t eq = line.find(kNameSeparator);
        if (eq == std::string_view::npos)
            fail("a value line needs a name, \"=\" and type:data");
        std::string_view rawName = line.substr(0, eq), data = line.substr(eq + 1);
        while (!rawName.empty() && rawName.back() == ' ')
            rawName.remove_suffix(1);
        while (!data.empty() && data.front() == ' ')
            data.remove_prefix(1);
        TRegValue v;
        // Compared while still encoded: a bare "@" is the default value, whereas %40 goes on to be
        // decoded into a value named "@".
        if (rawName == kDefaultValueName)
            v.Name.clear();
        else if (rawName.empty() || !DecodeText(rawName, v.Name, true))
            fail("the value name is empty, holds a bad %-escape or a character that code page 1252 lacks");
        if (!valueNames.insert(Upper(v.Name)).second)
            fail("the value \"" + v.Name + "\" appears twice in its key");
        if (std::string reason = ParseValueData(data, v); !reason.empty())
            fail(reason);
        current->Values.push_back(std::move(v));
    }
    if (!closed) {
        // Names the line after the last one, where the closing line was expected.
        ++lineNo;
        fail("the file ends without its closing line \"" + std::string(kClosingLine) + "\" (it was cut short)");
    }
    // Every ancestor of a key is a key: the missing ones are made (the hive's own writes never
    // leave one out, so this is rare).
    std::vector<std::string> missing;
    // The paths are gathered first and the keys made afterwards, because CreateKey inserts into
    // keys_ and would upset this loop. For "A\B\C" the ancestors tried are A and A\B; keyPaths
    // keeps each from being listed twice.
    for (const auto& k : hive.keys_) {
        const auto parts = SplitPath(k.Path);
        for (size_t n = 1; n < parts.size(); ++n)
            if (const std::string p = JoinPath(parts, n); keyPaths.insert(Upper(p)).second)
                missing.push_back(p);
    }
    for (const auto& p : missing)
        hive.CreateKey(p);
    return hive;
}

// Writes what Parse reads, whole each time: comments that someone added to the file by hand are
// not kept in the hive and so are lost at the next write.
std::string THive::Text(const std::string& rootName) const
{
    std::string out = "; Registry hive " + rootName + " of " + std::string(kProgramFolder) +
                      ": one section per key (its full path),\n"
                      "; one line per value: name=type:data (sz, expand_sz, dword, hex, float; @ is the default).\n\n";
    for (const auto& k : keys_) {
        out += '[' + EncodeSection(k.Path) + "]\n";
        for (const auto& v : k.Values) {
            if (v.Name.empty())
                out += kDefaultValueName;
            else if (v.Name == kDefaultValueName)
                AppendEscaped(out, static_cast<uint8_t>(kDefaultValueName[0]));
            else
                out += EncodeName(v.Name, true);
            out += kNameSeparator;
            out += ValueData(v);
            out += '\n';
        }
        out += '\n';
    }
    // Comes last so that a file cut off anywhere lacks it or its line break.
    out += kClosingLine;
    out += '\n';
    return out;
}

// Shares the const search; casting the const away is valid because this object is not const here.
TRegKey* THive::FindKey(std::string_view path)
{
    return const_cast<TRegKey*>(static_cast<const THive*>(this)->FindKey(path));
}

// Scans the keys in order, ignoring case and stray separators. The empty path finds nothing, as
// the root itself is not a key. The pointer lasts until keys_ next changes.
const TRegKey* THive::FindKey(std::string_view path) const
{
    const std::string want = Upper(NormalizeKeyPath(path));
    if (want.empty())
        return nullptr;
    for (const auto& k : keys_)
        if (k.Path.size() == want.size() && Upper(k.Path) == want)
            return &k;
    return nullptr;
}

// Makes the missing ancestors on the way down and returns the last key, whether new or already
// there with its own spelling. The path must hold at least one part, and the reference lasts until
// keys_ next changes.
TRegKey& THive::CreateKey(std::string_view path)
{
    FG_REQUIRE(!SplitPath(path).empty());
    const auto parts = SplitPath(path);
    TRegKey* key = nullptr;
    for (size_t n = 1; n <= parts.size(); ++n) {
        const std::string p = JoinPath(parts, n);
        // Looked up again for each level, since an insertion may move the keys.
        key = FindKey(p);
        if (!key) {
            // A new key goes after its parent's last descendant, so the file reads as a tree.
            auto at = keys_.end();
            if (n > 1) {
                // The parent exists by now, made in the round before if need be. With A, A\X and B
                // in the hive, a new A\Y goes after A\X and before B. A new top-level key goes to
                // the end.
                const std::string parent = Upper(JoinPath(parts, n - 1));
                for (auto it = keys_.begin(); it != keys_.end(); ++it) {
                    const std::string up = Upper(it->Path);
                    if (up == parent || up.starts_with(parent + kPathSeparator))
                        at = it + 1;
                }
            }
            key = &*keys_.insert(at, TRegKey{p, {}});
        }
    }
    return *key;
}

// Takes the key with all its descendants; false when there is no such key.
bool THive::DeleteKey(std::string_view path)
{
    const std::string want = Upper(NormalizeKeyPath(path));
    if (want.empty() || !FindKey(want))
        return false;
    std::erase_if(keys_, [&](const TRegKey& k) {
        // The separator belongs to the prefix: deleting "A\B" must leave "A\BC" alone.
        const std::string up = Upper(k.Path);
        return up == want || up.starts_with(want + kPathSeparator);
    });
    return true;
}

// Direct children only, in file order; an empty path lists the top-level keys.
std::vector<std::string> THive::SubKeyNames(std::string_view path) const
{
    const std::string base = Upper(NormalizeKeyPath(path));
    std::vector<std::string> names;
    for (const auto& k : keys_) {
        const std::string up = Upper(k.Path);
        std::string_view rest;
        if (base.empty())
            rest = up;
        else if (up.starts_with(base + kPathSeparator))
            rest = std::string_view(up).substr(base.size() + 1);
        else
            continue;
        // A separator left in the rest means a deeper descendant. The name is cut from the end of
        // the stored path to keep its case: below "Software", the rest "FONTS" has five
        // characters, so the last five of "Software\Fonts" are returned.
        if (!rest.empty() && rest.find(kPathSeparator) == std::string_view::npos)
            names.push_back(k.Path.substr(k.Path.size() - rest.size()));
    }
    return names;
}

TRegValue* FindValue(TRegKey& key, std::string_view name)
{
    return const_cast<TRegValue*>(FindValue(static_cast<const TRegKey&>(key), name));
}

// An empty name finds the default value. The pointer lasts as long as the key's list of values is
// left alone.
const TRegValue* FindValue(const TRegKey& key, std::string_view name)
{
    for (const auto& v : key.Values)
        if (SameName(v.Name, name))
            return &v;
    return nullptr;
}

// Leaves one separator between parts and none at the ends; case stays as given.
std::string NormalizeKeyPath(std::string_view path)
{
    const auto parts = SplitPath(path);
    return JoinPath(parts, parts.size());
}

// ---- Where the hives live ----

TRegistryFolders SetRegistryFolders(TRegistryFolders folders)
{
    // Handing back the earlier folders lets a caller put them in place again.
    TRegistryFolders old = gFolders;
    gFolders = std::move(folders);
    return old;
}

std::string DefaultUserRegistryFolder()
{
    // Without a home there is no private place: a shared folder such as /tmp would let
    // another account plant or read the user's settings, so there is no user hive then.
    const std::string base = XdgFolders::ConfigHome();
    if (base.empty())
        return {};
    return (std::filesystem::path(base) / kProgramFolder / kRegistryFolder).string();
}

// An empty result means that this root has no file; several TRegistry methods answer false on it
// instead of throwing.
std::string HiveFileName(HKEY root)
{
    const std::string folder = FolderOf(root);
    if (folder.empty())
        return {};
    // The last branch can only be the classes root, because FolderOf has already given an empty
    // folder for unknown roots.
    const std::string_view file = root == HKEY_CURRENT_USER    ? kUserHiveFile
                                  : root == HKEY_LOCAL_MACHINE ? kMachineHiveFile
                                                               : kClassesHiveFile;
    return (std::filesystem::path(folder) / file).string();
}

// Also tells known roots from unknown ones, for which it is empty; HiveFileOrThrow picks its
// message that way.
std::string RootKeyName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    default: return {};
    }
}

namespace {

// The hive's file, or the reason there is none.
std::string HiveFileOrThrow(HKEY root)
{
    const std::string file = HiveFileName(root);
    if (!file.empty())
        return file;
    if (!RootKeyName(root).empty())
        throw ERegistryException("Cannot reach the registry: set HOME (or XDG_CONFIG_HOME) to your home folder");
    throw ERegistryException("The registry keeps no root key " + std::to_string(root));
}

}  // namespace

// A file that does not exist is an empty hive. Any other read failure throws, so that ChangeHive
// cannot take an unreadable file for an empty one and replace it.
THive LoadHive(HKEY root)
{
    const std::string file = HiveFileOrThrow(root);
    std::string text;
    const int rc = FileModel::ReadWholeFile(file, text);
    if (rc == FileModel::ioFileNotFound || rc == FileModel::ioPathNotFound)
        return THive();
    if (rc != FileModel::ioOk)
        throw ERegistryException("Cannot read the registry file \"" + file + "\": " + FileModel::ReadFailureText(file, rc));
    return THive::Parse(text, file);
}

// The one way to the disk for changes. The callback returns whether it changed anything; false
// ends the call with no write. The hive is gone when this returns, so a callback must copy out
// what its caller needs, not keep pointers.
void ChangeHive(HKEY root, const std::function<bool(THive&)>& change)
{
    const std::string file = HiveFileOrThrow(root);
    const std::string folder = std::filesystem::path(file).parent_path().string();
    std::error_code ec;
    // The lock belongs to the folder, so the folder has to exist first.
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw ERegistryException("Cannot write to registry: cannot create the folder \"" + folder + "\" (" +
                                     ec.message() + ")");
        ::chmod(folder.c_str(), kFolderPermissions);
    }
    // Declared outside the try block to hold the lock until the function returns, past the write.
    std::optional<FileModel::TFolderLock> lock;
    try {
        lock.emplace(folder);
    } catch (const Exceptions::EInOutError& e) {
        throw ERegistryException("Cannot write to registry: " + e.Message);
    }
    // Loaded under the lock: a hive read earlier could miss another writer's change and then
    // overwrite it.
    THive hive = LoadHive(root);
    if (!change(hive))
        return;
    // Tested only once there is something to write, so a call that changes nothing succeeds on a
    // read-only file too.
    if (FileModel::IsReadOnlyFile(file))
        throw ERegistryException("Cannot write to registry: the file \"" + file +
                                 "\" is read-only; it was left as it was");
    if (int rc = FileModel::WriteWholeFile(file, hive.Text(RootKeyName(root))); rc != 0)
        throw ERegistryException("Cannot write to registry: the file \"" + file + "\" could not be written (" +
                                 IoReason(rc) + "); it was left as it was");
}

// ---- TRegistry ----

void TRegistry::SetRootKey(HKEY root)
{
    // The open path belongs to the old root and would mean another key under the new one.
    CloseKey();
    rootKey_ = root;
}

// A leading backslash starts at the root. With "Software" open, "Fonts" is "Software\Fonts" and
// "\Fonts" is "Fonts"; an empty key means the open one.
std::string TRegistry::Resolve(const std::string& key) const
{
    if (!key.empty() && key[0] == kPathSeparator)
        return NormalizeKeyPath(key);
    if (currentPath_.empty())
        return NormalizeKeyPath(key);
    return NormalizeKeyPath(currentPath_ + kPathSeparator + key);
}

// Until the key is found or made, the key open before stays open with its read-only flag, so a
// false result or an exception changes nothing in this object.
bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    if (HiveFileName(rootKey_).empty())
        return false;
    const std::string path = Resolve(key);
    if (path.empty())
        return false;
    if (canCreate) {
        // A copy of the path as the hive spells it, since the hive does not outlive ChangeHive.
        std::string created;
        ChangeHive(rootKey_, [&](THive& hive) {
            if (TRegKey* k = hive.FindKey(path)) {
                created = k->Path;
                // The key is there already, so the file need not be written.
                return false;
            }
            created = hive.CreateKey(path).Path;
            return true;
        });
        currentPath_ = created;
    } else {
        const THive hive = LoadHive(rootKey_);
        const TRegKey* k = hive.FindKey(path);
        if (!k)
            return false;
        currentPath_ = k->Path;
    }
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    if (!OpenKey(key, false))
        return false;
    // Set after OpenKey, which clears the flag when it succeeds.
    readOnly_ = true;
    return true;
}

void TRegistry::CloseKey()
{
    currentPath_.clear();
    readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& key) const
{
    if (HiveFileName(rootKey_).empty())
        return false;
    return LoadHive(rootKey_).FindKey(Resolve(key)) != nullptr;
}

// True also when the key exists already. The new key is not opened; the current one stays.
bool TRegistry::CreateKey(const std::string& key)
{
    if (HiveFileName(rootKey_).empty())
        return false;
    const std::string path = Resolve(key);
    if (path.empty())
        return false;
    ChangeHive(rootKey_, [&](THive& hive) {
        if (hive.FindKey(path))
            return false;
        hive.CreateKey(path);
        return true;
    });
    return true;
}

bool TRegistry::DeleteKey(const std::string& key)
{
    if (HiveFileName(rootKey_).empty())
        return false;
    const std::string path = Resolve(key);
    bool deleted = false;
    // The assignment serves twice: its value tells ChangeHive whether to write, and the variable
    // tells this method what happened.
    ChangeHive(rootKey_, [&](THive& hive) { return deleted = hive.DeleteKey(path); });
    // An open key that was the deleted one, or lay below it, no longer exists, so it is closed.
    const std::string upPath = Upper(path), upCurrent = Upper(currentPath_);
    if (deleted && (upCurrent == upPath || upCurrent.starts_with(upPath + kPathSeparator)))
        CloseKey();
    return deleted;
}

void TRegistry::GetKeyNames(StringLists::TStrings& names) const
{
    names.BeginUpdate();
    names.Clear();
    // With no key open the list simply ends up empty.
    if (KeyOpen())
        for (const auto& n : LoadHive(rootKey_).SubKeyNames(currentPath_))
            names.Add(n);
    names.EndUpdate();
}

void TRegistry::GetValueNames(StringLists::TStrings& names) const
{
    names.BeginUpdate();
    names.Clear();
    if (KeyOpen()) {
        const THive hive = LoadHive(rootKey_);
        // Another program may have deleted the open key since; the list is then empty. The default
        // value appears as an empty name.
        if (const TRegKey* k = hive.FindKey(currentPath_))
            for (const auto& v : k->Values)
                names.Add(v.Name);
    }
    names.EndUpdate();
}

bool TRegistry::HasSubKeys() const
{
    return KeyOpen() && !LoadHive(rootKey_).SubKeyNames(currentPath_).empty();
}

// Works because rdUnknown stands for "no such value" in GetDataType, and Parse gives no value that
// type.
bool TRegistry::ValueExists(const std::string& name) const { return GetDataType(name) != TRegDataType::rdUnknown; }

TRegDataType TRegistry::GetDataType(const std::string& name) const
{
    if (!KeyOpen())
        return TRegDataType::rdUnknown;
    const THive hive = LoadHive(rootKey_);
    const TRegKey* k = hive.FindKey(currentPath_);
    const TRegValue* v = k ? FindValue(*k, name) : nullptr;
    return v ? v->Type : TRegDataType::rdUnknown;
}

// False when no key is open, the key is open for reading only, or the key or value is gone.
bool TRegistry::DeleteValue(const std::string& name)
{
    if (!KeyOpen() || readOnly_)
        return false;
    bool deleted = false;
    ChangeHive(rootKey_, [&](THive& hive) {
        TRegKey* k = hive.FindKey(currentPath_);
        if (!k)
            return false;
        // The count of removed values decides both the result and whether the file is written.
        deleted = std::erase_if(k->Values, [&](const TRegValue& v) { return SameName(v.Name, name); }) > 0;
        return deleted;
    });
    return deleted;
}

// The reference points into hive, so the caller must keep that hive while using it. No open key, a
// deleted key and a missing value all end in the same exception.
const TRegValue& TRegistry::ValueToRead(const THive& hive, const std::string& name) const
{
    const TRegKey* k = KeyOpen() ? hive.FindKey(currentPath_) : nullptr;
    const TRegValue* v = k ? FindValue(*k, name) : nullptr;
    if (!v)
        throw ERegistryException("Failed to get data for '" + name + "'");
    return *v;
}

namespace {
// Marked as not returning, which lets ReadFloat end with this call and no return value.
[[noreturn]] void InvalidType(const std::string& name)
{
    throw ERegistryException("Invalid data type for '" + name + "'");
}
}  // namespace

// Both string types are read alike, and names inside an expandable string are left unexpanded.
// Without a zero byte the whole string is returned.
std::string TRegistry::ReadString(const std::string& name) const
{
    const THive hive = LoadHive(rootKey_);
    const TRegValue& v = ValueToRead(hive, name);
    if (v.Type != TRegDataType::rdString && v.Type != TRegDataType::rdExpandString)
        InvalidType(name);
    // A stored string ends at its first zero byte, as the platform reads it.
    return v.Bytes.substr(0, v.Bytes.find('\0'));
}

int32_t TRegistry::ReadInteger(const std::string& name) const
{
    const THive hive = LoadHive(rootKey_);
    const TRegValue& v = ValueToRead(hive, name);
    if (v.Type != TRegDataType::rdInteger)
        InvalidType(name);
    // The stored bits are taken as signed: ffffffff reads as -1.
    return static_cast<int32_t>(v.Integer);
}

// Any non-zero integer is true; a missing value or another type throws, as in ReadInteger.
bool TRegistry::ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const std::string& name) const
{
    const THive hive = LoadHive(rootKey_);
    const TRegValue& v = ValueToRead(hive, name);
    if (v.Type == TRegDataType::rdFloat)
        return v.Float;
    // Eight binary bytes are a double as other writers store one.
    if (v.Type == TRegDataType::rdBinary && v.Bytes.size() == sizeof(double)) {
        double d = 0;
        // Copied byte by byte, as the string's buffer need not be aligned for a double; the bytes
        // are taken in the host's order.
        std::memcpy(&d, v.Bytes.data(), sizeof d);
        return d;
    }
    InvalidType(name);
}

std::string TRegistry::ReadBinaryData(const std::string& name) const
{
    const THive hive = LoadHive(rootKey_);
    const TRegValue& v = ValueToRead(hive, name);
    if (v.Type != TRegDataType::rdBinary)
        InvalidType(name);
    return v.Bytes;
}

// All the Write methods end here. The key must still exist in the freshly loaded hive: one deleted
// in the meantime is reported, not made again.
void TRegistry::WriteValue(TRegValue value)
{
    if (!KeyOpen() || readOnly_)
        throw ERegistryException("Failed to set data for '" + value.Name + "'" +
                                 (readOnly_ ? ": the key is open for reading only" : ": no key is open"));
    // Carries the callback's finding out, so that the exception is thrown after ChangeHive has
    // ended and let go of the lock.
    bool found = true;
    ChangeHive(rootKey_, [&](THive& hive) {
        TRegKey* k = hive.FindKey(currentPath_);
        if (!k) {
            found = false;
            return false;
        }
        // An existing value keeps its place in the key and takes on the new type as well as the
        // new data.
        if (TRegValue* old = FindValue(*k, value.Name)) {
            value.Name = old->Name;  // the name keeps the case it was made with
            *old = std::move(value);
        } else {
            k->Values.push_back(std::move(value));
        }
        return true;
    });
    if (!found)
        throw ERegistryException("Failed to set data: the key \"" + currentPath_ + "\" was deleted");
}

// The caller need not mind what the text holds: ValueData moves to the hexadecimal form for
// control characters or a trailing blank.
void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    WriteValue(TRegValue{name, TRegDataType::rdString, value});
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value)
{
    WriteValue(TRegValue{name, TRegDataType::rdExpandString, value});
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    // The cast keeps the bits, so -1 is stored as ffffffff and ReadInteger turns it back.
    TRegValue v{name, TRegDataType::rdInteger, {}, static_cast<uint32_t>(value)};
    WriteValue(std::move(v));
}

// There is no boolean type in the file; ReadBool reads the integer back.
void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const std::string& name, double value)
{
    TRegValue v{name, TRegDataType::rdFloat, {}, 0, value};
    WriteValue(std::move(v));
}

void TRegistry::WriteBinaryData(const std::string& name, const std::string& bytes)
{
    WriteValue(TRegValue{name, TRegDataType::rdBinary, bytes});
}

}  // namespace Registry
