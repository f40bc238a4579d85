/*
 * Takes paths apart, joins and shortens them as text, and asks the file system about files,
 * folders and temporary names. Either slash is accepted as a separator, and Slashed turns both
 * into "/" in the paths that are built. The expanding routines all end in kitExpandRelativePathEx
 * and differ in their base: the given one, SAppPath, or, for the "Smart" ones, the current folder
 * first and SAppPath when nothing is found there. Failures come back as an empty string, false or
 * errno rather than as exceptions of their own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>

#include <cerrno>
#include <filesystem>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileMasks.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"

namespace Kitsysutils {

namespace {

constexpr char kSlash = '/';
constexpr char kBackslash = '\\';
constexpr char kExtensionDot = '.';
constexpr const char* kEllipsis = "...";
// Must stay the length of kEllipsis; kitPackPathString reserves this many characters for it.
constexpr int kEllipsisLength = 3;
constexpr const char* kWindowsHome = "/etc/";
constexpr const char* kSystemHome = "/usr/lib/";
constexpr const char* kProgramsHome = "/usr/lib";
constexpr const char* kProgramsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kProgramsValue = "ProgramFilesDir";
constexpr const char* kFallbackTemp = "/tmp";
constexpr const char* kTempPattern = "XXXXXX.tmp";
// mkostemps expects the six X right before a suffix of this length, so it has to change together
// with the ending of kTempPattern.
constexpr int kTempSuffixLength = 4;  // ".tmp"
constexpr size_t kTempPrefixLength = 3;
constexpr mode_t kNewFolderMode = 0777;  // narrowed by the umask
constexpr mode_t kProbeMode = 0600;

bool IsSeparator(char c) { return c == kSlash || c == kBackslash; }

// The path with "/" for every separator.
std::string Slashed(std::string s)
{
    kitReplaceChars(s, kBackslash, kSlash);
    return s;
}

size_t LastSeparator(const std::string& s)
{
    const size_t p = s.find_last_of("/\\");
    return p;
}

// The extension of a name part: from its last '.', empty when there is none or the dot leads it.
std::string NameExtension(const std::string& name)
{
    const size_t dot = name.rfind(kExtensionDot);
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// Empty when the current folder cannot be read, for instance because it was deleted.
std::string CurrentFolder()
{
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// stat follows links, so a link to a regular file counts as a file.
bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// An empty path stays empty, so joining a name to it gives a relative name and not one in the root
// folder.
std::string kitAddSlash(const std::string& Path)
{
    if (Path.empty() || IsSeparator(Path.back()))
        return Slashed(Path);
    return Slashed(Path) + kSlash;
}

std::string kitAddSlashBefore(const std::string& Path)
{
    if (Path.empty() || IsSeparator(Path.front()))
        return Slashed(Path);
    return kSlash + Slashed(Path);
}

// Takes off one separator at most. The root "/" becomes empty, which callers have to allow for, as
// kitDirectoryExists does.
std::string kitRemoveSlash(const std::string& Path)
{
    std::string out = Slashed(Path);
    if (!out.empty() && out.back() == kSlash)
        out.pop_back();
    return out;
}

std::string kitRemoveExtraSlash(const std::string& Path)
{
    std::string out = Slashed(Path);
    kitReplaceSubStrings(out, "//", "/");
    return out;
}

std::string kitExtractFileName(const std::string& FileName)
{
    const size_t p = LastSeparator(FileName);
    return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

// Keeps the last separator, so that path and file name can be joined again without adding one.
std::string kitExtractFilePath(const std::string& FileName)
{
    const size_t p = LastSeparator(FileName);
    return p == std::string::npos ? std::string() : Slashed(FileName.substr(0, p + 1));
}

std::string kitExtractOnlyFileName(const std::string& FileName)
{
    const std::string name = kitExtractFileName(FileName);
    return name.substr(0, name.size() - NameExtension(name).size());
}

std::string kitGetFileNameMatchedMask(const std::string& FileName, const std::string& Mask)
{
    if (Strings::Trim(Mask).empty())
        return FileName;
    const std::string maskPath = kitExtractFilePath(Mask);
    const std::string maskName = kitExtractOnlyFileName(Mask);
    const std::string maskExt = NameExtension(kitExtractFileName(Mask));
    std::string result = maskPath.empty() ? kitExtractFilePath(FileName) : maskPath;
    result += !maskName.empty() && !FileMasks::HasWildcards(maskName) ? maskName : kitExtractOnlyFileName(FileName);
    result += !maskExt.empty() && !FileMasks::HasWildcards(maskExt) ? maskExt : NameExtension(kitExtractFileName(FileName));
    return result;
}

// Keeps the start of the path and the file name and puts "..." between them.
// "/home/user/docs/file.txt" (24 characters) with MaxLength 20 has its last separator at 16, so
// the budget is 20 - 8 - 3 = 9. The cut moves from 1 to 6 and stops, since 11 is beyond 9; the
// result is "/home/.../file.txt" with 18 characters.
std::string kitPackPathString(const std::string& Path, int MaxLength)
{
    const std::string path = Slashed(Path);
    const int length = static_cast<int>(path.size());
    if (length <= MaxLength)
        return path;
    // Positions are 1-based, 0 meaning none, as in the text routines.
    const int last = kitBackPos("/", path);
    const std::string tail = last > 0 ? path.substr(static_cast<size_t>(last - 1)) : path;
    int cut = kitPosEx("/", path, 1);
    int next = cut > 0 ? kitPosEx("/", path, cut + 1) : 0;
    const int budget = MaxLength - (length - last) - kEllipsisLength;
    // The test is strict because the tail includes its separator, one character more than the
    // budget takes off.
    while (next > 0 && budget > next) {
        cut = next;
        next = kitPosEx("/", path, cut + 1);
    }
    std::string result = path;
    if (cut > 0)
        result = path.substr(0, static_cast<size_t>(cut)) + kEllipsis + tail;
    // Reached when there is no separator to cut at or the file name alone is too long.
    // "longfilename.txt" with MaxLength 8 becomes "long...". The max keeps the length from going
    // negative, so a MaxLength of 4 or less leaves just "...".
    if (static_cast<int>(result.size()) > MaxLength)
        result = result.substr(0, static_cast<size_t>(std::max(MaxLength - 4, 0))) + kEllipsis;
    return result;
}

bool kitIsValidFileName(const std::string& FileName)
{
    if (FileName.empty())
        return false;
    const std::string name = Slashed(FileName);
    struct stat st{};
    // A name that exists is valid only as a regular file; a folder or device is refused without a
    // probe.
    if (::stat(name.c_str(), &st) == 0)
        return S_ISREG(st.st_mode);
    // Only a file this call made is removed again: one that appears meanwhile is left alone.
    const int failure = FileModel::ProbeCreate(name, kProbeMode);
    // EEXIST means that something took the name between stat and the probe. The name is still
    // valid if that is a regular file.
    return failure == 0 || (failure == EEXIST && IsFile(name));
}

// Joins as text only: "a" and "../b" give "a/../b". kitExpandRelativePathEx is the one that
// resolves dots and makes the path absolute.
std::string kitConcatRelativePath(const std::string& BasePath, const std::string& RelativePath)
{
    if (!RelativePath.empty() && RelativePath.front() == kSlash)
        return Slashed(RelativePath);
    return kitRemoveExtraSlash(kitAddSlash(BasePath) + RelativePath);
}

// With the base "/opt/app", the path "../lib" gives "/opt/lib" and "sub/" gives "/opt/app/sub/".
// Dots are resolved in the text without looking at the disk, so a link before ".." is not
// followed. An empty Path returns the base as it stands, with a separator added.
std::string kitExpandRelativePathEx(const std::string& BasePath, const std::string& Path)
{
    if (Path.empty())
        return kitAddSlash(BasePath);
    std::string joined = Slashed(Path);
    if (joined.front() != kSlash) {
        std::string base = Slashed(BasePath);
        if (base.empty() || base.front() != kSlash)
            base = kitAddSlash(CurrentFolder()) + base;
        joined = kitAddSlash(base) + joined;
    }
    std::string out = std::filesystem::path(joined).lexically_normal().string();
    // ".." leaves a separator behind; only a Path that ended in one keeps it.
    if (out.size() > 1 && out.back() == kSlash && !IsSeparator(Path.back()))
        out.pop_back();
    return out;
}

std::string kitExpandRelativePath(const std::string& Path) { return kitExpandRelativePathEx(SAppPath, Path); }

// The version below SAppPath is returned without a check, so the result may name a folder that
// does not exist.
std::string kitSmartExpandRelativePath(const std::string& Path)
{
    const std::string here = kitExpandRelativePathEx(CurrentFolder(), Path);
    return kitDirectoryExists(here) ? here : kitExpandRelativePath(Path);
}

std::string kitExpandRelativeFileNameEx(const std::string& BasePath, const std::string& FileName)
{
    // The folder part is empty or ends in a separator, and in both cases the expanded folder ends
    // in one too, so the name can follow directly.
    return kitExpandRelativePathEx(BasePath, kitExtractFilePath(FileName)) + kitExtractFileName(FileName);
}

std::string kitExpandRelativeFileName(const std::string& FileName)
{
    return kitExpandRelativeFileNameEx(SAppPath, FileName);
}

std::string kitSmartExpandRelativeFileName(const std::string& FileName)
{
    const std::string here = kitExpandRelativeFileNameEx(CurrentFolder(), FileName);
    return IsFile(here) ? here : kitExpandRelativeFileName(FileName);
}

bool kitDirectoryExists(const std::string& Dir)
{
    if (Dir.empty())
        return false;
    std::string dir = kitRemoveSlash(Dir);
    // kitRemoveSlash has emptied the root path, and stat fails on an empty name.
    if (dir.empty())
        dir = "/";
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void kitForceDirectoriesEx(std::string Dir, StringLists::TStrings* Created)
{
    Dir = kitRemoveSlash(Dir);
    if (Dir.empty() || kitDirectoryExists(Dir))
        return;
    // Each folder made by descriptor in the one above it, every step walked by the path rule
    // first: another user's link on the way is refused before anything is made.
    std::vector<std::string> made;
    const int failure = FileModel::MakeFolders(Dir, kNewFolderMode, &made);
    // Folders are added to what the caller's list already holds; a null Created means that nobody
    // wants them.
    if (Created)
        for (const std::string& folder : made)
            Created->Add(folder);
    // The only report of the outcome, 0 for success. It is set last because adding to the list
    // could change errno.
    errno = failure;
}

void kitForceDirectories(std::string Dir) { kitForceDirectoriesEx(std::move(Dir), nullptr); }

std::string kitGetWindowsDir() { return kWindowsHome; }

std::string kitGetSystemDir() { return kSystemHome; }

std::string kitGetProgramFilesDir()
{
    try {
        // A missing value and a registry error both lead to the same default folder; other
        // exceptions pass through.
        return kitRegReadStringDef(Registry::HKEY_LOCAL_MACHINE, kProgramsKey, kProgramsValue, kProgramsHome);
    } catch (const Registry::ERegistryException&) {
        return kProgramsHome;
    }
}

std::string kitGetTempDir()
{
    // Qt's answer comes first, then the standard library's, then a fixed folder, so the result is
    // never empty and ends in a separator.
    std::string dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString();
    if (dir.empty()) {
        std::error_code ec;
        dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty())
            dir = kFallbackTemp;
    }
    return kitAddSlash(dir);
}

std::string kitGetUniqueTempFileName(const std::string& Prefix)
{
    // The prefix names a file in the temporary folder, never a path elsewhere.
    std::string prefix = Prefix.substr(0, std::min(Prefix.size(), kTempPrefixLength));
    // Runs after the cut to three bytes: "a/b" becomes "a_b". A zero byte would end the name early
    // for mkostemps, which reads it as a C string.
    for (char& c : prefix)
        if (IsSeparator(c) || c == '\0')
            c = '_';
    std::string name = kitGetTempDir() + prefix + kTempPattern;
    // Creates the file and writes the chosen characters over the X in name itself. The empty file
    // stays, which reserves the name, and the caller has to delete it. O_CLOEXEC keeps a program
    // started at the same moment by another thread from inheriting the descriptor.
    const int fd = ::mkostemps(name.data(), kTempSuffixLength, O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

}  // namespace Kitsysutils
