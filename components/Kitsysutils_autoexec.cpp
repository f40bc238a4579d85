/*
 * Registers programs to start at log-in by writing Desktop Entry files to the XDG autostart
 * folders, and takes them away by deleting those files. Registering and unregistering derive the
 * entry's path from the kind and the program's file name through the same helpers, so both must be
 * called with the same pair. A run-once entry starts a shell that deletes the entry and then
 * becomes the program. The service kinds have no folder and are refused; only kitGetAutoExecKey
 * gives them a place, as a registry key.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "components/Kitsysutils.h"
#include "framework/runtime/FileModel.h"

namespace Kitsysutils {

namespace {

constexpr const char* kRunKeyBase = "Software\\Microsoft\\Windows\\CurrentVersion\\";
constexpr const char* kAutostartFolder = "autostart";
constexpr const char* kDefaultConfigDirs = "/etc/xdg";
constexpr const char* kEntryExtension = ".desktop";
constexpr const char* kRunOnceSuffix = "-run-once";
constexpr const char* kShell = "/bin/sh";
// Removes the entry ($0) first, as a run-once entry is taken away before its program starts,
// then becomes the program ($1).
constexpr const char* kRunOnceScript = "rm -f -- \"$0\"; exec \"$1\"";
// Characters that make an Exec argument need quotes, and those escaped inside the quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
// Each of these is also in kReservedInExec, so an argument that holds one is always quoted and the
// escape applies.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

bool RunOnce(TkitAutoExecKind kind) { return kind == aekMachineRunOnce || kind == aekUserRunOnce; }
bool Service(TkitAutoExecKind kind) { return kind == aekServiceRun || kind == aekServiceRunOnce; }
bool MachineKind(TkitAutoExecKind kind) { return kind == aekMachineRun || kind == aekMachineRunOnce; }

bool ValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        // The lead byte tells how many continuation bytes follow; 4 marks a byte that cannot lead.
        // In C3 A9, C3 asks for one more byte and A9 has the required 10xxxxxx form.
        const size_t extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
        // C0 and C1 are refused because they could only spell ASCII in two bytes. A sequence cut
        // off by the end fails too: for a lone C3, 0 + 1 >= 1.
        if (extra == 4 || (extra == 1 && b < 0xC2) || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// A Desktop Entry string value: backslash and the line breaks escaped.
std::string EscapeStringValue(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string FirstConfigDir()
{
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : kDefaultConfigDirs;
    size_t start = 0;
    // Empty and relative items are skipped: "conf::/opt/xdg" gives "/opt/xdg". After the last
    // item, start becomes size + 1 and ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/')
            return dir;
        start = end + 1;
    }
    return kDefaultConfigDirs;
}

std::string UserConfigDir()
{
    // A relative value is treated as unset, as the XDG base folder rules ask.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config";
}

}  // namespace

void kitGetAutoExecKey(TkitAutoExecKind Kind, Registry::HKEY& RootKey, std::string& Key)
{
    // Only the two user kinds use the current user's root; the service kinds fall under the
    // machine root.
    RootKey = Kind == aekUserRun || Kind == aekUserRunOnce ? Registry::HKEY_CURRENT_USER : Registry::HKEY_LOCAL_MACHINE;
    const char* tail = "Run";
    switch (Kind) {
    case aekMachineRun: case aekUserRun: tail = "Run"; break;
    case aekMachineRunOnce: case aekUserRunOnce: tail = "RunOnce"; break;
    case aekServiceRun: tail = "RunServices"; break;
    case aekServiceRunOnce: tail = "RunServicesOnce"; break;
    }
    Key = std::string(kRunKeyBase) + tail;
}

std::string kitAutoExecFolder(TkitAutoExecKind Kind)
{
    if (Service(Kind))
        return {};
    return kitAddSlash(MachineKind(Kind) ? FirstConfigDir() : UserConfigDir()) + kAutostartFolder;
}

std::string kitAutoExecEntryFile(TkitAutoExecKind Kind, const std::string& FileName)
{
    std::string id = kitExtractFileName(FileName);
    // Works on bytes, so a two-byte UTF-8 letter becomes two underscores. "My App" gives
    // "My_App.desktop", or "My_App-run-once.desktop" for a run-once kind, which keeps the two
    // registrations of one program apart.
    for (char& c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    if (RunOnce(Kind))
        id += kRunOnceSuffix;
    return kitAddSlash(kitAutoExecFolder(Kind)) + id + kEntryExtension;
}

std::string kitDesktopExec(const std::vector<std::string>& Arguments)
{
    std::string exec;
    for (const auto& arg : Arguments) {
        if (!exec.empty())
            exec += ' ';
        // An empty argument needs quotes as well, or it would vanish between the spaces.
        const bool quote = arg.empty() || arg.find_first_of(kReservedInExec) != std::string::npos;
        std::string a;
        for (char c : arg) {
            if (quote && kEscapedInQuotes.find(c) != std::string_view::npos)
                a += '\\';
            a += c;
            if (c == '%')
                a += '%';  // "%%" is a literal percent, not a field code
        }
        exec += quote ? '"' + a + '"' : a;
    }
    // The second escaping layer must come after the quoting, since a reader undoes the string
    // value first and the quotes next. The argument a$b becomes "a\$b" in quotes and is written as
    // "a\\$b".
    return EscapeStringValue(exec);
}

bool kitRegisterAutoExec(TkitAutoExecKind Kind, const std::string& FileName)
{
    if (Service(Kind) || FileName.empty() || !ValidUtf8(FileName))
        return false;
    try {
        const std::string folder = kitAutoExecFolder(Kind);
        const std::string entry = kitAutoExecEntryFile(Kind, FileName);
        kitForceDirectories(folder);
        if (!kitDirectoryExists(folder) || ::access(folder.c_str(), W_OK) != 0)
            return false;
        // With sh -c, the arguments after the script become $0 (the entry) and $1 (the program),
        // so spaces and quotes in the paths are not parsed as shell text.
        const std::vector<std::string> command =
            RunOnce(Kind) ? std::vector<std::string>{kShell, "-c", kRunOnceScript, entry, FileName}
                          : std::vector<std::string>{FileName};
        std::string text = "[Desktop Entry]\n";
        text += "Type=Application\n";
        text += "Name=" + EscapeStringValue(kitExtractFileName(FileName)) + "\n";
        text += std::string("Comment=") + (RunOnce(Kind) ? "Starts once at the next log-in" : "Starts at log-in") + "\n";
        text += "Exec=" + kitDesktopExec(command) + "\n";
        text += "NoDisplay=true\n";
        return FileModel::WriteWholeFile(entry, text) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool kitUnregisterAutoExec(TkitAutoExecKind Kind, const std::string& FileName)
{
    if (Service(Kind))
        return false;
    if (!kitDirectoryExists(kitAutoExecFolder(Kind)))
        return false;
    const std::string entry = kitAutoExecEntryFile(Kind, FileName);
    if (::unlink(entry.c_str()) == 0)
        return true;
    // An entry that is already gone counts as success, as when a run-once entry has deleted itself
    // at log-in.
    return errno == ENOENT;
}

}  // namespace Kitsysutils
