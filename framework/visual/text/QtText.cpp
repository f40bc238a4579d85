/*
 * Converts text between code page 1252 bytes and Qt's UTF-16, and file names between raw bytes and
 * Qt by QFile's own encoding. Decoding looks each byte up in CodePages; encoding passes values
 * equal to Latin-1 straight through and searches a 32-entry table for the others. A message text
 * mixes both kinds, so it is cut at its file name marks and each piece takes its own conversion.
 */
#include "framework/runtime/core/FileNameMarks.h"
#include "framework/visual/text/QtText.h"

#include <QFile>

#include <algorithm>
#include <array>

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/CodePages.h"

namespace QtText {

namespace {

// Bytes 0x80 to 0x9F are where code page 1252 differs from Latin-1.
constexpr unsigned kRangeStart = 0x80;
constexpr unsigned kRangeCount = 0x20;

// Built on first use by decoding bytes 0x80 to 0x9F, so encoding and decoding rest on the same
// table.
const std::array<char16_t, kRangeCount>& HighRange()
{
    static const std::array<char16_t, kRangeCount> table = [] {
        std::array<char16_t, kRangeCount> t{};
        for (unsigned i = 0; i < kRangeCount; ++i)
            t[i] = static_cast<char16_t>(CodePages::AnsiToUnicode(static_cast<uint8_t>(kRangeStart + i)));
        return t;
    }();
    return table;
}

}  // namespace

QString ToQString(const Strings::AnsiString& s)
{
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (unsigned char c : s)
        out.append(QChar(static_cast<char16_t>(CodePages::AnsiToUnicode(c))));
    return out;
}

namespace {

// Has to accept the same values that FromQString can write, so the range test here and the one
// there must change together.
bool CharInCodePage1252(char16_t u)
{
    if (u < kRangeStart || (u >= kRangeStart + kRangeCount && u <= 0xFF))
        return true;
    const auto& high = HighRange();
    return std::find(high.begin(), high.end(), u) != high.end();
}

}  // namespace

bool InCodePage1252(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return CharInCodePage1252(c.unicode()); });
}

Strings::AnsiString FromQString(const QString& s)
{
    Strings::AnsiString out;
    out.reserve(static_cast<size_t>(s.size()));
    for (QChar qc : s) {
        const char16_t u = qc.unicode();
        if (u < kRangeStart || (u >= kRangeStart + kRangeCount && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        // Works on UTF-16 units, so a character above U+FFFF becomes two '?'. The euro sign U+20AC
        // is found at index 0 and becomes byte 0x80.
        char found = '?';
        for (unsigned i = 0; i < kRangeCount; ++i)
            if (HighRange()[i] == u) {
                found = static_cast<char>(kRangeStart + i);
                break;
            }
        out.push_back(found);
    }
    return out;
}

QString ToQtFileName(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string FromQtFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool NameRoundTrips(const std::string& path) { return FromQtFileName(ToQtFileName(path)) == path; }

QString MessageText(const std::string& text)
{
    QString out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find(RuntimeHooks::kFileNameStart, at);
        out += ToQString(text.substr(at, start == std::string::npos ? std::string::npos : start - at));
        if (start == std::string::npos)
            break;
        const std::size_t end = text.find(RuntimeHooks::kFileNameEnd, start + 1);
        // Without an end mark the rest of the text counts as the file name, and the next line then
        // ends the loop.
        out += ToQtFileName(text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Decoding as a file name first turns the two UTF-8 bytes of "é" into one character, which then
// becomes the single byte 0xE9.
Strings::AnsiString FileNameText(const std::string& path) { return FromQString(ToQtFileName(path)); }

}  // namespace QtText
