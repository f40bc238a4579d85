#include "app/startup/StartSettings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/text/Strings.h"

namespace StartSettings {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kLongestQuoted = 40;  // of a damaged line, in a message

// A line as a message quotes it: cut at kLongestQuoted, bytes that are no text as '?'.
std::string Quoted(std::string_view line)
{
    std::string shown;
    for (char c : line.substr(0, kLongestQuoted))
        shown += static_cast<unsigned char>(c) < ' ' ? '?' : c;
    if (line.size() > kLongestQuoted)
        shown += "...";
    return "\"" + shown + "\"";
}

std::string Trimmed(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return std::string(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
}

// What is wrong with one line, or empty.  section: whether a [section] came before it.
std::string LineFault(const std::string& line, bool section)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) < ' ' && c != '\t')
            return "it holds a control character (code " + std::to_string(static_cast<unsigned char>(c)) + ")";
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return {};
    if (line.front() == '[')
        return line.back() == ']' ? std::string() : Quoted(line) + " opens a section without closing it with ]";
    if (line.find('=') == std::string::npos)
        return Quoted(line) + " is neither a [section] nor a name=value line";
    if (!section)
        return Quoted(line) + " comes before the first [section]";
    return {};
}

std::string SettingsFileOf(const std::string& programFile) { return MediaFiles::IniFileNameFor(programFile); }

std::string ProgramFolder(const std::string& programFile)
{
    return fs::path(programFile).parent_path().string() + "/";
}

// The line of the settings text that gives key in section (1-based), or 0.
int LineOf(std::string_view text, std::string_view section, std::string_view key)
{
    std::istringstream in{std::string(text)};
    bool inSection = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string t = Trimmed(number == 1 && line.starts_with(kUtf8ByteOrderMark)
                                          ? std::string_view(line).substr(kUtf8ByteOrderMark.size())
                                          : std::string_view(line));
        if (!t.empty() && t.front() == '[') {
            inSection = Strings::SameTextAscii(Trimmed(std::string_view(t).substr(1, t.size() - 2)), std::string(section));
            continue;
        }
        const std::size_t eq = t.find('=');
        if (inSection && eq != std::string::npos && Strings::SameTextAscii(Trimmed(t.substr(0, eq)), std::string(key)))
            return number;
    }
    return 0;
}

// The settings file's bytes; nullopt when it does not exist.  Throws when it cannot be read.
std::optional<std::string> ReadSettingsText(const std::string& file)
{
    std::error_code ec;
    if (!fs::exists(file, ec))
        return std::nullopt;
    if (fs::is_directory(file, ec))
        throw Exceptions::Exception("Cannot read the settings file " + file + ": it is a folder");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Exceptions::Exception("Cannot read the settings file " + file + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw Exceptions::Exception("Cannot read the settings file " + file + ": " + std::strerror(errno));
    return text.str();
}

}  // namespace

std::optional<TDamage> FindDamage(std::string_view text)
{
    if (text.starts_with(kUtf8ByteOrderMark))
        text.remove_prefix(kUtf8ByteOrderMark.size());
    bool section = false;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (std::string fault = LineFault(line, section); !fault.empty())
            return TDamage{number, std::move(fault)};
        section = section || (!line.empty() && line.front() == '[');
    }
    return std::nullopt;
}

MediaFiles::TDataPaths ReadDataPaths(const std::string& programFile)
{
    const std::string file = SettingsFileOf(programFile);
    if (const std::optional<std::string> text = ReadSettingsText(file))
        if (const std::optional<TDamage> damage = FindDamage(*text))
            throw Exceptions::Exception("The settings file " + file + " is damaged at line " +
                                        std::to_string(damage->Line) + ": " + damage->Reason);
    return MediaFiles::LoadDataPaths(programFile);
}

std::optional<std::string> WhyDatabaseIsMissing(const std::string& programFile, const MediaFiles::TDataPaths& paths)
{
    const std::string& folder = paths[MediaFiles::dpDatabase];
    // Without its closing separators, so that a file in the folder's place is told as such.
    std::string checked = folder;
    while (checked.size() > 1 && checked.back() == '/')
        checked.pop_back();
    std::error_code ec;
    const bool exists = fs::exists(checked, ec);
    if (exists && fs::is_directory(checked, ec))
        return std::nullopt;
    const std::string file = SettingsFileOf(programFile);
    const std::string key = MediaFiles::kDataPathKeys[MediaFiles::dpDatabase];
    const std::string section = MediaFiles::kDataPathSection;
    const std::string missing = "The guide's database folder " + folder + (exists ? " is no folder" : " does not exist");
    std::optional<std::string> text;
    try {
        text = ReadSettingsText(file);
    } catch (const std::exception& e) {
        return missing + ". " + e.what() + ".";
    }
    if (!text)
        return missing + ". The settings file " + file +
               ", which names the guide's data folders, is missing, so the folders beside the program are used.";
    const IniFiles::TIniFile ini(file);
    if (!ini.SectionExists(section))
        return missing + ". The settings file " + file + " has no [" + section +
               "] section, so the folders beside the program (" + ProgramFolder(programFile) + ") are used.";
    if (!ini.ValueExists(section, key))
        return missing + ". The settings file " + file + " names no " + key + " folder in its [" + section +
               "] section, so the one beside the program is used.";
    return "The settings file " + file + " names " + folder + " as the " + key + " folder (line " +
           std::to_string(LineOf(*text, section, key)) + "), which " +
           (exists ? "is no folder." : "does not exist.");
}

}  // namespace StartSettings
