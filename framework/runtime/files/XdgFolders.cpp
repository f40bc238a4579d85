#include "framework/runtime/files/XdgFolders.h"

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace XdgFolders {

namespace {

constexpr const char* kHomeVariable = "HOME";
constexpr char kListSeparator = ':';
constexpr const char* kUserDirsFile = "user-dirs.dirs";
constexpr std::string_view kHomeInUserDirs = "$HOME";
constexpr std::size_t kPasswordBufferSize = 16384;  // when the system names no size
constexpr const char* kDocumentsKind = "DOCUMENTS";    // xdg-user-dirs' name of the folder
constexpr const char* kDocumentsFolder = "Documents";  // its usual place in the home folder

// A value the rules accept: set, not empty, and absolute.
std::string AbsoluteValue(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

std::vector<std::string> AbsoluteMembers(const std::string& list)
{
    std::vector<std::string> folders;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(kListSeparator, start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start && list[start] == '/')
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool NameCharacter(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The value of an assignment in user-dirs.dirs (the text after "=") as the shell reads it when
// xdg-user-dir sources the file: quotes and backslashes taken as sh takes them, "$HOME" or
// "${HOME}" replaced by the home folder, and what follows the word after a blank (a comment)
// left out.  Empty for a value that is not absolute once read, or that needs any other
// expansion (another variable, a command) or leaves a quote open.
std::string UserDirsValue(std::string_view text)
{
    constexpr std::string_view kEscapedInDoubleQuotes = "$`\"\\";
    constexpr std::string_view kBracedHome = "{HOME}";
    std::string value;
    char quote = 0;  // '"', '\'' or none
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                value += c;
            continue;
        }
        if (c == '\\') {
            if (i + 1 == text.size())
                return {};  // a line continued: not a form the file is written in
            const char next = text[i + 1];
            if (quote == '"' && kEscapedInDoubleQuotes.find(next) == std::string_view::npos) {
                value += c;  // inside double quotes other backslashes stand for themselves
                continue;
            }
            value += next;
            ++i;
            continue;
        }
        if (c == '"') {
            quote = quote == '"' ? 0 : '"';
            continue;
        }
        if (c == '\'' && quote == 0) {
            quote = '\'';
            continue;
        }
        if (quote == 0 && (c == ' ' || c == '\t'))
            break;  // the word ends: a comment or nothing may follow
        if (c == '`')
            return {};
        if (c == '$' && i + 1 < text.size() && (NameCharacter(text[i + 1]) || text[i + 1] == '{')) {
            const std::string_view rest = text.substr(i + 1);
            std::size_t length = 0;
            if (rest.starts_with(kBracedHome))
                length = kBracedHome.size();
            else if (rest.starts_with(kHomeInUserDirs.substr(1)) &&
                     (rest.size() == kHomeInUserDirs.size() - 1 || !NameCharacter(rest[kHomeInUserDirs.size() - 1])))
                length = kHomeInUserDirs.size() - 1;
            else
                return {};
            const std::string home = Home();
            if (home.empty())
                return {};
            value += home;
            i += length;
            continue;
        }
        value += c;
    }
    if (quote != 0)
        return {};
    return !value.empty() && value.front() == '/' ? value : std::string();
}

}  // namespace

std::string Home()
{
    if (std::string home = AbsoluteValue(kHomeVariable); !home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : kPasswordBufferSize);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::string UserFolder(const std::string& kind)
{
    const std::string variable = "XDG_" + kind + "_DIR";
    std::string found;
    std::string text;
    // A file that cannot be read (or is no regular file, never waited on) names no folder.
    if (const std::string config = ConfigHome();
        !config.empty() && FileModel::ReadWholeFile(config + "/" + kUserDirsFile, text) == FileModel::ioOk) {
        for (const Strings::TTextLine& split : Strings::SplitLines(text)) {
            const std::string line(split.Text);
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#')
                continue;
            const std::size_t eq = line.find('=', first);
            if (eq == std::string::npos || line.compare(first, eq - first, variable) != 0)
                continue;
            found = UserDirsValue(std::string_view(line).substr(eq + 1));  // the last entry wins, as in the shell
        }
    }
    if (found.empty())
        found = AbsoluteValue(variable.c_str());
    return found;
}

std::string DocumentsFolder()
{
    // Bytes throughout: a home named in any letters, or in none of UTF-8, is found.
    const std::string home = Home();
    std::string folder = UserFolder(kDocumentsKind);
    if (folder.empty() && !home.empty())
        folder = home + (home.back() == '/' ? "" : "/") + kDocumentsFolder;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return home;
    return folder;
}

std::string BaseFolder(const char* Variable, const char* HomeRelative)
{
    FG_REQUIRE(Variable != nullptr && HomeRelative != nullptr && HomeRelative[0] != '/');
    if (std::string value = AbsoluteValue(Variable); !value.empty())
        return value;
    const std::string home = AbsoluteValue(kHomeVariable);
    if (home.empty())
        return {};
    return home.back() == '/' ? home + HomeRelative : home + "/" + HomeRelative;
}

std::string ConfigHome() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }
std::string DataHome() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }
std::string CacheHome() { return BaseFolder("XDG_CACHE_HOME", ".cache"); }
std::string StateHome() { return BaseFolder("XDG_STATE_HOME", ".local/state"); }
std::string RuntimeDir() { return AbsoluteValue("XDG_RUNTIME_DIR"); }

std::vector<std::string> SearchList(const char* Variable, const char* DefaultList)
{
    FG_REQUIRE(Variable != nullptr && DefaultList != nullptr);
    const char* value = std::getenv(Variable);
    std::vector<std::string> folders = AbsoluteMembers(value ? value : "");
    return folders.empty() ? AbsoluteMembers(DefaultList) : folders;
}

std::vector<std::string> DataDirs() { return SearchList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }
std::vector<std::string> ConfigDirs() { return SearchList("XDG_CONFIG_DIRS", "/etc/xdg"); }

}  // namespace XdgFolders
