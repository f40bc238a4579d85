/*
 * Hands documents, web addresses and new messages to the programs that take them, and builds the
 * "mailto:" addresses the messages need. A name is treated as an address when it starts with a
 * scheme and no file of that name exists, otherwise as a document. A web address may first be
 * tried with the browser command of the registry store, and falls to the desktop when that command
 * is empty or its program is not found. Subjects and bodies are converted to UTF-8 and
 * percent-encoded before they are joined to the address. No state is kept between calls.
 */
#include "components/Kitvclutils/Kitvclutils_Shell.h"

#include <sys/stat.h>

#include <QString>

#include <cstdlib>
#include <filesystem>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/text/Utf8.h"
#include "framework/visual/forms/ShellApi.h"

namespace Kitvclutils {

namespace {

constexpr const char* kSchemeSeparator = "://";
constexpr const char* kDefaultScheme = "http://";
constexpr const char* kMailto = "mailto:";
constexpr const char* kAddressPlaceholder = "%1";
constexpr const char* kSubjectField = "subject=";
constexpr const char* kBodyField = "body=";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool AsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool AsciiLetterOrDigit(unsigned char c) { return AsciiLetter(c) || (c >= '0' && c <= '9'); }

// Text as UTF-8: valid UTF-8 stays, anything else is read as code page 1252.
std::string AsUtf8(const std::string& text)
{
    if (Utf8::IsValid(text))
        return text;
    QString converted;
    // The loop variable is unsigned, so bytes from 0x80 up reach the code page table as 128 to 255
    // and not as negative numbers.
    for (unsigned char c : text)
        converted += QChar(static_cast<char16_t>(CodePages::AnsiToUnicode(c)));
    return converted.toStdString();
}

// Every byte but the unreserved characters of an address ("A-Z a-z 0-9 - . _ ~") as "%XX", so
// the text cannot end its field or add one.
std::string PercentEncode(const std::string& text)
{
    std::string out;
    // Works byte by byte on the UTF-8 form, so one character may give several groups: "é" becomes
    // "%C3%A9", and "a&b" becomes "a%26b".
    for (unsigned char c : AsUtf8(text)) {
        if (AsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        }
    }
    return out;
}

std::string MailtoBase(const std::string& address)
{
    // The prefix counts wherever it stands in the address, not just at the front.
    return Kitsysutils::kitPosIgnoreCase(kMailto, address) > 0 ? address : kMailto + address;
}

char QuerySeparator(const std::string& address) { return address.find('?') == std::string::npos ? '?' : '&'; }

// A scheme of two or more characters followed by ':' ("C:" is a drive, not a scheme).
bool HasScheme(const std::string& text)
{
    // A colon at index 0 or 1 is no scheme: "C:\x" has it at 1, "mailto:x" at 6. The loop below
    // then rejects names such as "dir/a:b", because '/' cannot be part of a scheme.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || !AsciiLetter(static_cast<unsigned char>(text[0])))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!AsciiLetterOrDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// The browser command of the registry store, "" when there is none (or it is no text).
std::string RegisteredBrowserCommand()
{
    try {
        return Kitsysutils::kitRegReadStringDef(Registry::HKEY_CLASSES_ROOT, kitBrowserCommandKey, "", "");
    } catch (const Registry::ERegistryException&) {
        return {};
    }
}

// True when program names an existing file: as a path when it holds a separator, else on PATH.
bool ProgramExists(const std::string& program)
{
    const auto isFile = [](const std::string& name) {
        struct stat st {};
        // stat follows links, so a link to a regular file counts, while a folder of that name does
        // not.
        return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    if (program.find('/') != std::string::npos)
        return isFile(program);
    const char* path = std::getenv("PATH");
    const std::string list = path ? path : "";
    size_t start = 0;
    // With "<=" an empty last entry still gets its turn and is skipped below. For "/bin:" start
    // goes 0, 5, 6, and 6 is past the size of 5, which ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && isFile(Kitsysutils::kitAddSlash(dir) + program))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

int kitShellExecute(const std::string& FileName)
{
    // The file test lets a document whose name looks like an address, such as "notes:today", still
    // open as a document.
    if (HasScheme(FileName) && !FileModel::FileExists(FileName))
        return ShellApi::OpenUrl(FileName) ? ShellApi::kShellHandedOver : ShellApi::SE_ERR_NOASSOC;
    return ShellApi::ShellExecute(ShellApi::kOpenOperation, FileName);
}

bool kitGotoUrlEx(const std::string& Url, bool UseRegisteredBrowser)
{
    const std::string address = Url.find(kSchemeSeparator) != std::string::npos ? Url : kDefaultScheme + Url;
    if (UseRegisteredBrowser) {
        // An empty or unreadable command gives no words, so the call goes on to the desktop below.
        std::vector<std::string> words = Kitsysutils::kitSplitCommandLine(RegisteredBrowserCommand());
        if (!words.empty() && ProgramExists(words.front())) {
            // The address replaces the placeholder inside its word, so it stays one argument
            // whatever blanks or quotes it holds.
            bool placed = false;
            // Starts at 1 because word 0 is the program, which must stay the one ProgramExists has
            // just checked.
            for (size_t i = 1; i < words.size(); ++i) {
                if (words[i].find(kAddressPlaceholder) != std::string::npos) {
                    Kitsysutils::kitReplaceSubStrings(words[i], kAddressPlaceholder, address);
                    placed = true;
                }
            }
            if (!placed)
                words.push_back(address);
            // The result is final: when the program is there but does not start, the desktop is
            // not tried as well.
            return Kitsysutils::kitRunArguments(words, false);
        }
    }
    return ShellApi::OpenUrl(address);
}

bool kitGotoUrl(const std::string& Url) { return kitGotoUrlEx(Url, false); }

std::string kitMailtoAddress(const std::string& Address, const std::string& Subject)
{
    std::string a = MailtoBase(Address);
    // The separator is chosen from the address before anything is appended. "mailto:x" with "Hi
    // you" gives "mailto:x?subject=Hi%20you"; "mailto:x?cc=y" gets "&subject=" instead.
    if (!Subject.empty())
        a += QuerySeparator(a) + std::string(kSubjectField) + PercentEncode(Subject);
    return a;
}

std::string kitMailtoAddressEx(const std::string& Address, const std::string& Subject, const std::string& Body)
{
    std::string a = MailtoBase(Address);
    a += QuerySeparator(a) + std::string(kSubjectField) + PercentEncode(Subject);
    // The subject has already opened the query, so '&' is right here in every case. The
    // std::string is needed: '&' added to a bare const char* would move the pointer instead of
    // joining text.
    a += '&' + std::string(kBodyField) + PercentEncode(Body);
    return a;
}

bool kitSendEmail(const std::string& Address, const std::string& Subject)
{
    return ShellApi::OpenUrl(kitMailtoAddress(Address, Subject));
}

bool kitSendEmailEx(const std::string& Address, const std::string& Subject, const std::string& Body)
{
    return ShellApi::OpenUrl(kitMailtoAddressEx(Address, Subject, Body));
}

}  // namespace Kitvclutils
