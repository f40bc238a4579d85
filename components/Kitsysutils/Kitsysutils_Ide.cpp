/*
 * Looks up a release's folder in the registry store, runs that release's command-line tools on a
 * file, and edits the lists an installation touches: known packages, the library search path and
 * the lines of a help contents file. The registry routines build their key from CkitIdeRegPaths,
 * indexed by ver without a range check, so ver must be a real member of the enum. Adding an entry
 * first removes the earlier one, so repeating an installation leaves no duplicates. Nothing is
 * kept between calls: each registry routine opens its own TRegistry, and a missing key or folder
 * ends the work quietly.
 */
#include "components/Kitsysutils/Kitsysutils_Ide.h"

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <system_error>

#include "components/Kitsysutils/Kitsysutils_Paths.h"
#include "components/Kitsysutils/Kitsysutils_Strings.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/runtime/text/Strings.h"

namespace kitClasses {

// Indexed by TkitIdeVer, so the order must follow the enum. A new release needs its member, its
// path and the larger count together: with one path too few the array still compiles and ends in a
// null pointer.
const char* const CkitIdeRegPaths[CkitIdeVerCount] = {
    "Software\\Borland\\Delphi\\2.0",     "Software\\Borland\\C++Builder\\1.0", "Software\\Borland\\Delphi\\3.0",
    "Software\\Borland\\C++Builder\\3.0", "Software\\Borland\\Delphi\\4.0",     "Software\\Borland\\C++Builder\\4.0",
    "Software\\Borland\\Delphi\\5.0",     "Software\\Borland\\C++Builder\\5.0", "Software\\Borland\\Delphi\\6.0",
    "Software\\Borland\\C++Builder\\6.0", "Software\\Borland\\Delphi\\7.0",     "Software\\Borland\\BDS\\3.0",
    "Software\\Borland\\BDS\\4.0",
};

}  // namespace kitClasses

namespace Kitsysutils {

namespace {

namespace fs = std::filesystem;

// The environment's own tools, in the "Bin" folder below a release's folder.
constexpr const char* kBinFolder = "Bin";
constexpr const char* kCompiler = "dcc32.exe";
constexpr const char* kMakeTool = "make.exe";
constexpr const char* kProjectConverter = "bpr2mak.exe";
constexpr const char* kMakefileExtension = ".mak";
constexpr const char* kContentsExtension = ".cnt";
constexpr const char* kRootDirValue = "RootDir";
constexpr const char* kPackagesKey = "\\Known Packages\\";
constexpr const char* kLibraryKey = "\\Library\\";
constexpr std::string_view kSearchPathSeparator = ";";

// Characters that may stand right before or after a file name in a help contents line
// (":Include a.cnt", ":Index Title =a.hlp", "2 Topic=id@a.hlp>main", paths with either slash).
constexpr std::string_view kNameBefore = " \t=@:\\/";
constexpr std::string_view kNameAfter = " \t>\r\n";

// Replaces the last extension, or appends one when the name has none; extension brings its own
// dot. A dot before the last separator belongs to a folder: "a.hlp" with ".cnt" gives "a.cnt",
// while "lib.v2/readme" (dot at 3, separator at 6) gives "lib.v2/readme.cnt".
std::string ChangeExtension(const std::string& fileName, const std::string& extension)
{
    size_t slash = fileName.find_last_of("/\\:");
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName + extension;
    return fileName.substr(0, dot) + extension;
}

// True when line holds name as a whole file name, ignoring ASCII case.
bool NamesFile(const std::string& line, const std::string& name)
{
    // An empty name would be found at position 0 and pass both edge tests on a blank line, so
    // RemoveHelpLines would delete blank lines.
    if (name.empty())
        return false;
    const std::string l = Strings::UpperCaseAscii(line), n = Strings::UpperCaseAscii(name);
    // A hit inside a longer name does not end the search. For "a.hlp" in "data.hlp =a.hlp" the
    // first hit follows a "t" and fails; the next one, after "=", counts.
    for (size_t at = l.find(n); at != std::string::npos; at = l.find(n, at + 1)) {
        const bool startOk = at == 0 || kNameBefore.find(l[at - 1]) != std::string_view::npos;
        const size_t end = at + n.size();
        const bool endOk = end == l.size() || kNameAfter.find(l[end]) != std::string_view::npos;
        if (startOk && endOk)
            return true;
    }
    return false;
}

// Runs program with arguments in folder and waits for it; what it answers is not looked at.
void RunIn(const fs::path& folder, const fs::path& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    // The tool's output goes straight to this process's own output, so no pipe has to be read
    // while waiting.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(program.string()), arguments);
    // The wait has no time limit, and it must stay: destroying a QProcess kills a program that is
    // still running. A program that cannot be started is skipped silently.
    if (process.waitForStarted())
        process.waitForFinished(-1);
}

std::string PackagesKey(TkitIdeVer ver)
{
    return std::string(kitClasses::CkitIdeRegPaths[ver]) + kPackagesKey;
}

std::string LibraryKey(TkitIdeVer ver)
{
    return std::string(kitClasses::CkitIdeRegPaths[ver]) + kLibraryKey;
}

// The search path's value is named without a blank by the first three releases.
std::string SearchPathValue(TkitIdeVer ver)
{
    // The comparison relies on the enum being in release order; idePascal3 is the third member.
    return ver <= kitClasses::idePascal3 ? "SearchPath" : "Search Path";
}

}  // namespace

bool kitIsIdeRunning()
{
    return false;
}

std::string kitGetIdeRegKey(TkitIdeVer ver, const std::string& name)
{
    Registry::TRegistry reg;
    reg.SetRootKey(Registry::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kitClasses::CkitIdeRegPaths[ver], false) || !reg.ValueExists(name))
        return {};
    return reg.ReadString(name);
}

std::string kitGetIdeDir(TkitIdeVer ver)
{
    // kitAddSlash leaves an empty string empty, which keeps "not installed" recognisable for
    // callers such as kitCompileFile.
    return kitAddSlash(kitGetIdeRegKey(ver, kRootDirValue));
}

std::string kitGetIdeDirHelp(TkitIdeVer ver)
{
    return kitGetIdeDir(ver) + "HELP/";
}

void kitCompileFile(TkitIdeVer ver, const std::string& fileName, bool rebuild)
{
    std::error_code ec;
    const std::string ideDir = kitGetIdeDir(ver);
    // The error_code overloads answer false instead of throwing, so an unreadable path ends here
    // like a missing one.
    if (!fs::is_regular_file(fileName, ec) || ideDir.empty() || !fs::is_directory(ideDir, ec))
        return;
    const fs::path file(fileName);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::path bin = fs::path(ideDir) / kBinFolder;
    const QString name = QString::fromStdString(file.filename().string());
    // The compiler is started in the file's folder rather than making that folder current:
    // the process's current folder is shared by all its threads.
    QStringList arguments;
    // Goes in before the switch, so it reaches the compiler or the make tool, whichever runs last,
    // but not the project converter.
    if (rebuild)
        arguments << "-B";
    fs::path tool = bin / kCompiler;
    switch (ver) {
    case kitClasses::ideBuilder1:
        arguments << "-JPHN" << name;
        break;
    case kitClasses::ideBuilder3:
    case kitClasses::ideBuilder4:
        tool = bin / kMakeTool;
        // Here the given file is itself the makefile. Only its bare name is passed, because the
        // tool starts in the file's folder.
        arguments << "-f" + name;
        break;
    case kitClasses::ideBuilder5:
    case kitClasses::ideBuilder6: {
        // Two steps: "pack.bpk" is converted with "-opack.mak", then the make tool runs with
        // "-fpack.mak". RunIn waits for the converter, so the makefile is complete before it is
        // read.
        const QString makefile = QString::fromStdString(ChangeExtension(file.filename().string(), kMakefileExtension));
        const fs::path converter = bin / kProjectConverter;
        if (!fs::is_regular_file(converter, ec))
            return;
        RunIn(folder, converter, {"-o" + makefile, name});
        tool = bin / kMakeTool;
        arguments << "-f" + makefile;
        break;
    }
    default:
        arguments << name;
        break;
    }
    RunIn(folder, tool, arguments);
}

void kitUninstallPackage(TkitIdeVer ver, const std::string& packageFileName)
{
    Registry::TRegistry reg;
    reg.SetRootKey(Registry::HKEY_CURRENT_USER);
    if (reg.OpenKey(PackagesKey(ver), false) && reg.ValueExists(packageFileName))
        reg.DeleteValue(packageFileName);
}

void kitInstallPackage(TkitIdeVer ver, const std::string& packageFileName, const std::string& description)
{
    // Uses its own registry object, which is finished with the key before the one below opens it.
    // Only the second open may create the key.
    kitUninstallPackage(ver, packageFileName);
    Registry::TRegistry reg;
    reg.SetRootKey(Registry::HKEY_CURRENT_USER);
    if (reg.OpenKey(PackagesKey(ver), true))
        reg.WriteString(packageFileName, description);
}

void kitRemoveSearchPathFromIde(TkitIdeVer ver, const std::string& path)
{
    const std::string p = kitRemoveSlash(path);
    Registry::TRegistry reg;
    if (!reg.OpenKey(LibraryKey(ver), false))
        return;
    const std::string valueName = SearchPathValue(ver);
    StringLists::TStringList items;
    kitParseString(reg.ValueExists(valueName) ? reg.ReadString(valueName) : std::string(), kSearchPathSeparator, items);
    // Runs from the end because Delete moves the later entries down; counting up would skip the
    // entry after each deleted one. With path "lib/", the value "lib;src;LIB" becomes "src".
    for (int i = items.Count() - 1; i >= 0; --i)
        if (Strings::SameTextAscii(items.Get(i), p))
            items.Delete(i);
    reg.WriteString(valueName, kitUnParseString(&items, kSearchPathSeparator));
}

void kitAddSearchPathToIde(TkitIdeVer ver, const std::string& path)
{
    const std::string p = kitRemoveSlash(path);
    // Must come before the old value is read below, otherwise the earlier entry would be written
    // back. Adding "lib" to "src;lib" first leaves "src", then gives "lib;src".
    kitRemoveSearchPathFromIde(ver, p);
    Registry::TRegistry reg;
    if (!reg.OpenKey(LibraryKey(ver), false))
        return;
    const std::string valueName = SearchPathValue(ver);
    const std::string old = reg.ValueExists(valueName) ? reg.ReadString(valueName) : std::string();
    reg.WriteString(valueName, kitAddChar(p, ';') + old);
}

namespace {

// Drops the lines of lines that name helpFile or its contents file.
void RemoveHelpLines(StringLists::TStringList& lines, const std::string& helpFile)
{
    const std::string contents = ChangeExtension(helpFile, kContentsExtension);
    // Counts down for the same reason as the search path loop. For "a.hlp" a line naming "a.cnt"
    // goes as well, since an installed help file has one line of each kind.
    for (int i = lines.Count() - 1; i >= 0; --i)
        if (NamesFile(lines.Get(i), helpFile) || NamesFile(lines.Get(i), contents))
            lines.Delete(i);
}

}  // namespace

// Both writers read, change and save under the folder's writers' lock (SaveToFile takes it again
// inside), so several at once lose none of each other's lines.

void kitRemoveHelpFromCntFile(const std::string& helpFile, const std::string& cntFile)
{
    const FileModel::TFolderLock lock(FileModel::FolderOfFile(cntFile));
    StringLists::TStringList lines;
    lines.LoadFromFile(cntFile);
    RemoveHelpLines(lines, helpFile);
    lines.SaveToFile(cntFile);
}

void kitAddHelpToCntFile(const std::string& helpFile, const std::string& title, const std::string& cntFile)
{
    const FileModel::TFolderLock lock(FileModel::FolderOfFile(cntFile));
    StringLists::TStringList lines;
    lines.LoadFromFile(cntFile);
    // Clearing the old lines first means that adding the same help file again, perhaps with a new
    // title, replaces its two lines and moves them to the end.
    RemoveHelpLines(lines, helpFile);
    // NamesFile must be able to find both new lines later: in ":Include kit.cnt" the name follows
    // a blank, in ":Index Kit =kit.hlp" it follows "=". A change of format here has to keep to the
    // characters in kNameBefore.
    lines.Add(":Include " + ChangeExtension(helpFile, kContentsExtension));
    lines.Add(":Index " + title + " =" + helpFile);
    lines.SaveToFile(cntFile);
}

}  // namespace Kitsysutils
