#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"
#include "framework/runtime/text/Utf8.h"
#include "framework/runtime/files/XdgFolders.h"

namespace Kitsysutils {

namespace {

constexpr const char* kRunKeyBase = "Software\\Microsoft\\Windows\\CurrentVersion\\";
constexpr const char* kAutostartFolder = "autostart";
constexpr const char* kEntryExtension = ".desktop";
constexpr const char* kRunOnceSuffix = "-run-once";
constexpr const char* kShell = "/bin/sh";
// Removes the entry ($0) first, as a run-once entry is taken away before its program starts,
// then becomes the program ($1).
constexpr const char* kRunOnceScript = "rm -f -- \"$0\"; exec \"$1\"";
// Characters that make an Exec argument need quotes, and those escaped inside the quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr size_t kDigestDigits = 16;

bool RunOnce(TkitAutoExecKind kind) { return kind == aekMachineRunOnce || kind == aekUserRunOnce; }
bool Service(TkitAutoExecKind kind) { return kind == aekServiceRun || kind == aekServiceRunOnce; }
bool MachineKind(TkitAutoExecKind kind) { return kind == aekMachineRun || kind == aekMachineRunOnce; }

// The program's file name with characters other than letters, digits, "-", "_" and "." made "_".
std::string EntryStem(const std::string& fileName)
{
    std::string id = kitExtractFileName(fileName);
    for (char& c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    return id;
}

// 64-bit FNV-1a of the path as given, in 16 lower-case hex digits: the same on every run and
// build, so an entry is found again by the program it starts.
std::string PathDigest(std::string_view path)
{
    uint64_t hash = kFnvOffset;
    for (char c : path) {
        hash ^= static_cast<uint8_t>(c);
        hash *= kFnvPrime;
    }
    char digits[kDigestDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// The Exec line of a program's entry (a run-once entry removes its own file first).
std::string ExecLine(TkitAutoExecKind kind, const std::string& entry, const std::string& fileName)
{
    const std::vector<std::string> command =
        RunOnce(kind) ? std::vector<std::string>{kShell, "-c", kRunOnceScript, entry, fileName}
                      : std::vector<std::string>{fileName};
    return "Exec=" + kitDesktopExec(command);
}

// Whether the file holds the line (whole); false for a file that cannot be read or is no
// regular file (never waited on).
bool HoldsLine(const std::string& file, const std::string& line)
{
    std::string text;
    if (FileModel::ReadWholeFile(file, text) != FileModel::ioOk)
        return false;
    for (const Strings::TTextLine& l : Strings::SplitLines(text))
        if (l.Text == line)
            return true;
    return false;
}

std::string FirstConfigDir()
{
    const std::vector<std::string> dirs = XdgFolders::ConfigDirs();
    return dirs.empty() ? std::string() : dirs.front();
}

std::string UserConfigDir() { return XdgFolders::ConfigHome(); }

}  // namespace

void kitGetAutoExecKey(TkitAutoExecKind Kind, Registry::HKEY& RootKey, std::string& Key)
{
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
    const std::string config = MachineKind(Kind) ? FirstConfigDir() : UserConfigDir();
    // No configuration folder (no $HOME): no folder rather than one relative to the working folder.
    return config.empty() ? std::string() : kitAddSlash(config) + kAutostartFolder;
}

std::string kitAutoExecEntryFile(TkitAutoExecKind Kind, const std::string& FileName)
{
    const std::string folder = kitAutoExecFolder(Kind);
    if (folder.empty())
        return {};
    // The digest of the whole path keeps two programs of one name (or of names that differ
    // only in characters made "_") from sharing an entry and replacing each other's.
    return kitAddSlash(folder) + EntryStem(FileName) + "-" + PathDigest(FileName) + (RunOnce(Kind) ? kRunOnceSuffix : "") +
           kEntryExtension;
}

std::string kitDesktopExec(const std::vector<std::string>& Arguments)
{
    std::string exec;
    for (const auto& arg : Arguments) {
        if (!exec.empty())
            exec += ' ';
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
    return kitDesktopEntryString(exec);
}

bool kitRegisterAutoExec(TkitAutoExecKind Kind, const std::string& FileName)
{
    if (Service(Kind) || FileName.empty() || !Utf8::IsValid(FileName))
        return false;
    try {
        const std::string folder = kitAutoExecFolder(Kind);
        const std::string entry = kitAutoExecEntryFile(Kind, FileName);
        if (folder.empty())
            return false;
        kitForceDirectories(folder);
        if (!kitDirectoryExists(folder) || ::access(folder.c_str(), W_OK) != 0)
            return false;
        const std::string exec = ExecLine(Kind, entry, FileName);
        if (::access(entry.c_str(), F_OK) == 0 && !HoldsLine(entry, exec)) {
            errno = EEXIST;  // another program's entry under the same digest: never replaced
            return false;
        }
        std::string text = "[Desktop Entry]\n";
        text += "Type=Application\n";
        text += "Name=" + kitDesktopEntryString(kitExtractFileName(FileName)) + "\n";
        text += std::string("Comment=") + (RunOnce(Kind) ? "Starts once at the next log-in" : "Starts at log-in") + "\n";
        text += exec + "\n";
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
    if (FileModel::RemoveByRule(entry) != 0 && errno != ENOENT)
        return false;
    // An entry written before names had their digest is plain "<name>.desktop": removed when
    // it starts this very program.
    const std::string legacy =
        kitAddSlash(kitAutoExecFolder(Kind)) + EntryStem(FileName) + (RunOnce(Kind) ? kRunOnceSuffix : "") + kEntryExtension;
    if (HoldsLine(legacy, ExecLine(Kind, legacy, FileName)) && FileModel::RemoveByRule(legacy) != 0)
        return false;
    return true;
}

}  // namespace Kitsysutils
