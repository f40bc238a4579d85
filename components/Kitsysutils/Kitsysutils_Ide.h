// Helpers for set-up tools that install the library into the visual development environment
// it is written for: whether the environment runs, where a release of it is installed (read
// from the registry store), compiling a file with a release's command-line tools, its known
// packages and library search path in the registry store, and help contents files.  No such
// environment runs on Linux: the routines work on the registry store and on files only, and
// kitIsIdeRunning answers false.  User-interface thread (the registry store is not locked).
//
// Decisions: docs/component-utilities.md, section "Development-environment helpers".
#pragma once

#include <string>

namespace kitClasses {

// The releases of the environment in release order.  Two product lines are interleaved: the
// second line (members 1, 3, 5, 7 and 9) builds through a make tool, the first line with its
// command-line compiler alone.
enum TkitIdeVer {
    idePascal2,
    ideBuilder1,
    idePascal3,
    ideBuilder3,
    idePascal4,
    ideBuilder4,
    idePascal5,
    ideBuilder5,
    idePascal6,
    ideBuilder6,
    idePascal7,
    idePascal2005,
    idePascal2006,
};
constexpr int CkitIdeVerCount = 13;

// The registry key path of each release ("Software\<vendor>\<product>\<version>").
extern const char* const CkitIdeRegPaths[CkitIdeVerCount];

}  // namespace kitClasses

namespace Kitsysutils {

using kitClasses::TkitIdeVer;

// False: the environment does not run on this system.
bool kitIsIdeRunning();

// The string value name below the release's key of the machine's hive; empty when the key
// or the value is missing.
std::string kitGetIdeRegKey(TkitIdeVer ver, const std::string& name);
// The release's installation folder with a trailing separator, empty when not installed.
std::string kitGetIdeDir(TkitIdeVer ver);
// kitGetIdeDir followed by "HELP/".
std::string kitGetIdeDirHelp(TkitIdeVer ver);

// Compiles fileName with the release's tools (Bin/ below its folder), started in the folder
// of fileName and waited for; rebuild adds " -B".  Does nothing when the file, the release's
// folder or (for the releases that need one) the project converter is missing; the tools'
// results are not looked at.  The process's current folder never changes.
void kitCompileFile(TkitIdeVer ver, const std::string& fileName, bool rebuild);

// Removes the package's value from the release's known packages of the user's hive, when
// the key and the value are there.
void kitUninstallPackage(TkitIdeVer ver, const std::string& packageFileName);
// Lists the package with its description, replacing an earlier entry; creates the key.
void kitInstallPackage(TkitIdeVer ver, const std::string& packageFileName, const std::string& description);

// Removes every entry equal to path (one trailing separator ignored, case ignored) from the
// release's library search path; nothing when the key is missing.
void kitRemoveSearchPathFromIde(TkitIdeVer ver, const std::string& path);
// Puts path first in the release's library search path, removing earlier occurrences.
void kitAddSearchPathToIde(TkitIdeVer ver, const std::string& path);

// Deletes the lines of the help contents file cntFile that name helpFile or its own contents
// file (helpFile with the extension ".cnt") as a whole file name, ignoring case; lines of
// other help files stay.  Throws the framework's file errors when cntFile cannot be read or
// written.
void kitRemoveHelpFromCntFile(const std::string& helpFile, const std::string& cntFile);
// Removes helpFile's lines, then appends ":Include <helpFile as .cnt>" and
// ":Index <title> =<helpFile>".
void kitAddHelpToCntFile(const std::string& helpFile, const std::string& title, const std::string& cntFile);

}  // namespace Kitsysutils
