/*
 * Writes and reads shortcuts as Desktop Entry files, and starts a launcher editor for making one
 * by hand. Creation checks every text first, then builds the whole entry in memory and writes it
 * in one call, so a refused argument leaves no file behind. Each shortcut carries the standard
 * keys for the desktop and private keys with the caller's exact values. Reading parses the file
 * into a map and prefers the private keys, falling back to the standard ones for entries made
 * elsewhere. Both directions map the file name through kitShellLinkFileName, and EscapeValue and
 * UnescapeValue must stay each other's inverse for the values to survive.
 */
#include "components/Kitvclutils/Kitvclutils_Shortcuts.h"

#include <sys/stat.h>

#include <charconv>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"
#include "framework/runtime/text/Utf8.h"
#include "framework/visual/controls/Menus.h"

namespace Kitvclutils {

namespace {

constexpr const char* kWindowsLinkExtension = ".lnk";
constexpr const char* kEntryExtension = ".desktop";
constexpr const char* kEntryGroup = "[Desktop Entry]";
constexpr const char* kEscapedBlank = "\\s";
constexpr const char* kWizardOption = "--create-new";
// Launcher editors that make a new launcher in a folder, in the order they are tried.
constexpr const char* kLauncherEditors[] = {"exo-desktop-item-edit", "gnome-desktop-item-edit"};

// The keys of a shortcut file.
namespace Key {
constexpr const char* Type = "Type";
constexpr const char* Name = "Name";
constexpr const char* Exec = "Exec";
constexpr const char* Url = "URL";
constexpr const char* WorkingDir = "Path";
constexpr const char* Comment = "Comment";
constexpr const char* Icon = "Icon";
constexpr const char* LinkPath = "X-Pelorin-Link-Path";
constexpr const char* LinkArguments = "X-Pelorin-Link-Arguments";
constexpr const char* LinkIconFile = "X-Pelorin-Link-IconFile";
constexpr const char* LinkIconIndex = "X-Pelorin-Link-IconIndex";
constexpr const char* LinkHotKey = "X-Pelorin-Link-HotKey";
constexpr const char* LinkShowCmd = "X-Pelorin-Link-ShowCmd";
}  // namespace Key
constexpr const char* kApplicationType = "Application";
constexpr const char* kLinkType = "Link";

// Read bits become execute bits, as "chmod +x" does under the umask.

// A text a Desktop Entry value can hold: UTF-8 without control characters other than tab
// and line breaks (which are escaped).
bool Storable(std::string_view s)
{
    for (char c : s) {
        // char may be signed; without the cast the bytes of a multi-byte UTF-8 character could be
        // negative and be taken for control characters.
        const auto b = static_cast<uint8_t>(c);
        if ((b < 0x20 && c != '\t' && c != '\n' && c != '\r') || b == 0x7F)
            return false;
    }
    return Utf8::IsValid(s);
}

// A string value: backslash and line breaks escaped, blanks at either end as "\s" so that a
// reader's trimming keeps them.
std::string EscapeValue(std::string_view s)
{
    const size_t first = s.find_first_not_of(' ');
    // A text of blanks only counts them all as leading and none as trailing, so they are not
    // written twice. For "  a " leading is 2 and trailing is 4 - 1 - 2 = 1, which gives "\s\sa\s".
    const size_t leading = first == std::string_view::npos ? s.size() : first;
    const size_t trailing = first == std::string_view::npos ? 0 : s.size() - 1 - s.find_last_not_of(' ');
    std::string out;
    for (size_t i = 0; i < leading; ++i)
        out += kEscapedBlank;
    out += Kitsysutils::kitDesktopEntryString(s.substr(leading, s.size() - leading - trailing));
    for (size_t i = 0; i < trailing; ++i)
        out += kEscapedBlank;
    return out;
}

// One pass from left to right, so an escaped backslash is used up before the next character is
// looked at: "\\n" gives a backslash and an "n", not a line break. An unknown escape and a single
// backslash at the end stay as they are.
std::string UnescapeValue(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:
            out += '\\';
            out += s[i];
        }
    }
    return out;
}

// The words of an Exec value (already unescaped as a string): blanks separate, double quotes
// group with '"', '`', '$' and '\' escaped inside, "%%" is a percent and other field codes
// ("%f", "%U"...) are dropped.
std::vector<std::string> ExecWords(std::string_view exec)
{
    // inWord is kept apart from the word's text so that "" in quotes still yields an empty
    // argument. The value prog "a b" %f 50%% gives the three words prog, a b and 50%.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    const auto finish = [&] {
        if (inWord) {
            // Only a word that consists of nothing but the code is dropped. "%%" is excluded here
            // because the loop below turns it into a single percent sign.
            const bool fieldCode = word.size() == 2 && word[0] == '%' && word[1] != '%';
            if (!fieldCode) {
                std::string w;
                for (size_t i = 0; i < word.size(); ++i) {
                    w += word[i];
                    if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%')
                        ++i;
                }
                words.push_back(std::move(w));
            }
        }
        word.clear();
        inWord = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            // Inside quotes a blank is ordinary text and a backslash takes the next character
            // literally. Outside quotes a backslash has no special meaning.
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < exec.size())
                word += exec[++i];
            else
                word += c;
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            finish();
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it and would be lost without this call. When the text ends
    // in blanks, inWord is false and nothing is added.
    finish();
    return words;
}

// Words joined as a command line that kitSplitCommandLine reads back (a word with a blank or
// none at all in double quotes).
std::string CommandLine(const std::vector<std::string>& words, size_t from)
{
    // Words before index from are left out, so a caller can pass 1 to skip the program. An empty
    // word is written as "" because it would otherwise vanish when the line is split again.
    std::string line;
    for (size_t i = from; i < words.size(); ++i) {
        if (!line.empty())
            line += ' ';
        const std::string& w = words[i];
        line += w.empty() || w.find_first_of(" \t") != std::string::npos ? '"' + w + '"' : w;
    }
    return line;
}

// The keys of the "Desktop Entry" group (localised keys left out), or nothing when the file
// is no Desktop Entry.
std::optional<std::map<std::string, std::string>> ReadEntry(const std::string& file)
{
    // A file that cannot be read or is no regular file (never waited on) is no entry.
    std::string text;
    // Nothing is returned for a file that fails any check below, so callers never see a half-read
    // entry.
    if (FileModel::ReadWholeFile(file, text) != FileModel::ioOk)
        return std::nullopt;
    std::map<std::string, std::string> keys;
    bool inGroup = false, seenGroup = false;
    for (const Strings::TTextLine& split : Strings::SplitLines(text)) {
        const std::string line(split.Text);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line[first] == '[') {
            // The comparison runs to the end of the line, so the group name must match exactly,
            // including case.
            if (!seenGroup && line.compare(first, std::string::npos, kEntryGroup) != 0)
                return std::nullopt;  // the first group must be the entry's
            // True for the first group only. Later groups, such as those for extra actions, may
            // repeat Name or Exec, and their values must not mix with the entry's own.
            inGroup = !seenGroup;
            seenGroup = true;
            continue;
        }
        if (!seenGroup)
            return std::nullopt;
        if (!inGroup)
            continue;
        // Within the entry's group a line without '=' makes the whole file invalid. The line's
        // first character is no blank, so eq is never below first and the length taken for the key
        // cannot wrap around.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        std::string key = line.substr(first, eq - first);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // Localised keys look like "Name[de]"; the bracket in the key is what marks them.
        if (key.find('[') != std::string::npos)
            continue;
        const size_t valueStart = line.find_first_not_of(" \t", eq + 1);
        // Blanks after '=' are skipped before unescaping, so a leading blank written as "\s"
        // survives. emplace keeps the first value when a key appears twice.
        keys.emplace(key, UnescapeValue(valueStart == std::string::npos ? "" : line.substr(valueStart)));
    }
    if (!seenGroup)
        return std::nullopt;
    return keys;
}

template <typename T>
bool ParseNumber(const std::string& text, T& value)
{
    // The whole text must be one number that fits T: "12x" fails, and so does "70000" for a
    // uint16_t. After a failure value may already hold the part that was read (12 for "12x"), so
    // callers parse into a local variable.
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && !text.empty();
}

std::string EntryName(const std::string& file)
{
    std::string name = Kitsysutils::kitExtractFileName(file);
    const std::string ext = kEntryExtension;
    // The strict ">" keeps a file called just ".desktop" from ending up with an empty name.
    // "/d/Pad.desktop" gives "Pad".
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        name.resize(name.size() - ext.size());
    return name;
}

}  // namespace

std::string kitShellLinkFileName(const std::string& LinkFile)
{
    const std::string ext = kWindowsLinkExtension;
    // The search starts, counted from 1, where only the extension's own length is left, so a match
    // can lie only at the very end. For "Pad.lnk" that is 7 - 4 + 1 = 4, and the result is
    // "Pad.desktop". The size test keeps the start from wrapping on shorter names.
    if (LinkFile.size() >= ext.size() &&
        Kitsysutils::kitPosIgnoreCaseEx(ext, LinkFile, static_cast<int>(LinkFile.size() - ext.size() + 1)) > 0)
        return LinkFile.substr(0, LinkFile.size() - ext.size()) + kEntryExtension;
    return LinkFile;
}

bool kitRunShortcutWizard(const std::string& Folder)
{
    const std::string d = Kitsysutils::kitRemoveSlash(Folder);
    if (!Kitsysutils::kitDirectoryExists(d))
        return false;
    // An editor that cannot be started just passes the turn to the next one; the first that starts
    // ends the search.
    for (const char* editor : kLauncherEditors)
        if (Kitsysutils::kitRunArguments({editor, kWizardOption, d}, false))
            return true;
    return false;
}

bool kitCreateShellLink(const std::string& LinkFile, const std::string& Path, const std::string& Arguments,
                        const std::string& WorkingDir, const std::string& Description, const std::string& IconFile,
                        int IconIndex, uint16_t HotKey, const std::string& HotKeyText, int ShowCmd)
{
    const std::string file = kitShellLinkFileName(LinkFile);
    if (Path.empty())
        return false;
    // HotKeyText is not in this list because it never reaches the file; only the number made from
    // it is written.
    for (const std::string* text : {&file, &Path, &Arguments, &WorkingDir, &Description, &IconFile})
        if (!Storable(*text))
            return false;
    Menus::TShortCut hotKey = HotKey;
    if (!HotKeyText.empty()) {
        hotKey = Menus::TextToShortCut(HotKeyText);
        // Zero is refused only when a text was given. A HotKey of 0 with an empty text is accepted
        // and stands for no hot key.
        if (hotKey == 0)
            return false;
    }
    // Path goes in as one word whatever blanks it holds, while Arguments is split, so "/opt/my
    // app" stays a single program name.
    std::vector<std::string> command{Path};
    for (std::string& word : Kitsysutils::kitSplitCommandLine(Arguments))
        command.push_back(std::move(word));

    std::ostringstream text;
    const auto put = [&text](const char* key, const std::string& value) { text << key << '=' << value << '\n'; };
    text << kEntryGroup << '\n';
    put(Key::Type, kApplicationType);
    put(Key::Name, EscapeValue(EntryName(file)));
    // The Exec value is taken as kitDesktopExec builds it and does not go through EscapeValue,
    // unlike the other texts.
    put(Key::Exec, Kitsysutils::kitDesktopExec(command));
    if (!WorkingDir.empty())
        put(Key::WorkingDir, EscapeValue(WorkingDir));
    if (!Description.empty())
        put(Key::Comment, EscapeValue(Description));
    // The desktop's own key is written for an absolute path only. Any other icon name is kept in
    // the private key below, so it still reads back.
    if (!IconFile.empty() && IconFile.front() == '/')
        put(Key::Icon, EscapeValue(IconFile));
    // These keys are written even when their value is empty. On reading, a key that is present but
    // empty says the caller gave nothing, and stops the fallback to a standard key.
    put(Key::LinkPath, EscapeValue(Path));
    put(Key::LinkArguments, EscapeValue(Arguments));
    put(Key::LinkIconFile, EscapeValue(IconFile));
    put(Key::LinkIconIndex, std::to_string(IconIndex));
    put(Key::LinkHotKey, std::to_string(hotKey));
    put(Key::LinkShowCmd, std::to_string(ShowCmd));

    // Runnable for whoever may read it, set on the file written, never on its name again: a
    // link swapped in after the write changes nothing.
    return FileModel::WriteWholeFile(file, text.str(), FileModel::TWholeFileBits::Runnable) == 0;
}

bool kitReadShellLink(const std::string& LinkFile, std::string& Path, std::string& Arguments,
                      std::string& WorkingDir, std::string& Description, std::string& IconFile, int& IconIndex,
                      uint16_t& HotKey, std::string& HotKeyText, int& ShowCmd)
{
    const auto entry = ReadEntry(kitShellLinkFileName(LinkFile));
    if (!entry)
        return false;
    // Returns null for a missing key and a pointer to an empty string for an empty value; the
    // choices below rely on that difference. The pointers stay valid because entry is const and
    // lives to the end of the method.
    const auto value = [&entry](const char* key) -> const std::string* {
        const auto it = entry->find(key);
        return it == entry->end() ? nullptr : &it->second;
    };

    std::string path, arguments;
    // The private path is tried first because Exec has been through quoting and splitting, which
    // need not give back the caller's spelling of the arguments. Once this key is present the
    // other sources are not looked at, even if it is empty.
    if (const std::string* p = value(Key::LinkPath)) {
        path = *p;
        if (const std::string* a = value(Key::LinkArguments))
            arguments = *a;
    } else if (const std::string* type = value(Key::Type); type && *type == kLinkType) {
        if (const std::string* url = value(Key::Url))
            path = *url;
    } else if (const std::string* exec = value(Key::Exec)) {
        const std::vector<std::string> words = ExecWords(*exec);
        if (!words.empty()) {
            // An entry from elsewhere has one command only, so its first word becomes the path and
            // the rest is joined into a line again.
            path = words.front();
            arguments = CommandLine(words, 1);
        }
    }
    // Up to here only local variables were filled. From the next line on the caller's variables
    // change, one after the other.
    if (path.empty())
        return false;
    Path = path;
    Arguments = arguments;
    const std::string* workingDir = value(Key::WorkingDir);
    WorkingDir = workingDir ? *workingDir : std::string();

    // The same pattern serves all three numbers: a missing key gives the default, a key that is no
    // valid number ends the method. When this one fails, Path, Arguments and WorkingDir are
    // already set.
    int showCmd = SW_SHOWNORMAL;
    if (const std::string* s = value(Key::LinkShowCmd); s && !ParseNumber(*s, showCmd))
        return false;
    ShowCmd = showCmd;
    uint16_t hotKey = 0;
    if (const std::string* s = value(Key::LinkHotKey); s && !ParseNumber(*s, hotKey))
        return false;
    HotKey = hotKey;
    // The file holds the hot key as a number only, so the text is made anew from it and the two
    // always agree.
    HotKeyText = Menus::ShortCutToText(hotKey);
    const std::string* comment = value(Key::Comment);
    Description = comment ? *comment : std::string();

    const std::string* iconFile = value(Key::LinkIconFile);
    // Icon is used only when the private key is missing. A private key with an empty value means
    // no icon was given and leaves IconFile empty.
    if (!iconFile)
        iconFile = value(Key::Icon);
    IconFile = iconFile ? *iconFile : std::string();
    int iconIndex = 0;
    // The last value that can fail; by now everything but IconIndex has been handed to the caller.
    if (const std::string* s = value(Key::LinkIconIndex); s && !ParseNumber(*s, iconIndex))
        return false;
    IconIndex = iconIndex;
    return true;
}

}  // namespace Kitvclutils
