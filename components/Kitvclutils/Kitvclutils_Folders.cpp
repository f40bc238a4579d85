#include "components/Kitvclutils/Kitvclutils_Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/XdgFolders.h"

namespace Kitvclutils {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFolderMode = 0777;  // narrowed by the umask
constexpr const char* kApplicationsFolder = "applications";
constexpr const char* kFontsFolder = "fonts";
constexpr const char* kDesktopName = "DESKTOP";
constexpr const char* kDesktopFallback = "Desktop";

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Home() { return Env("HOME"); }

std::string ConfigHome() { return XdgFolders::ConfigHome(); }
std::string DataHome() { return XdgFolders::DataHome(); }
std::string CacheHome() { return XdgFolders::CacheHome(); }

// The first absolute folder of $XDG_DATA_DIRS (its default when there is none).
std::string FirstDataDir()
{
    const std::vector<std::string> dirs = XdgFolders::DataDirs();
    return dirs.empty() ? std::string() : dirs.front();
}

// The user's folder of one kind ("DOCUMENTS"), by the rules of xdg-user-dir: the file's
// entry or the variable (XdgFolders::UserFolder), else $HOME/Desktop for the desktop and
// $HOME for the others.
std::string UserDir(const std::string& kind)
{
    if (std::string found = XdgFolders::UserFolder(kind); !found.empty())
        return found;
    const std::string home = Home();
    if (home.empty())
        return {};
    return kind == kDesktopName ? home + "/" + kDesktopFallback : home;
}

std::string Joined(const std::string& folder, const char* name)
{
    return folder.empty() ? std::string() : folder + "/" + name;
}

}  // namespace

bool kitRemoveDir(const std::string& Dir)
{
    const std::string d = Kitsysutils::kitRemoveSlash(Dir);
    if (!Kitsysutils::kitDirectoryExists(d))
        return true;
    // By descriptors from a walk by the path rule: another user's link on the way, or inside
    // the tree, takes nothing of this user's with it, and a mount inside is left whole.
    if (const int failure = FileModel::RemoveTree(d); failure != 0) {
        errno = failure;
        return false;
    }
    return true;
}

bool kitClearDir(const std::string& Dir)
{
    const std::string d = Kitsysutils::kitRemoveSlash(Dir);
    // Emptied where it stands, never removed and made again: the folder keeps its mode, owner
    // and group, and a link at its name stays a link (followed only where the path rule lets
    // it be, else refused).
    FileModel::TPlace place;
    if (const int failure = FileModel::Reach(d, place, FileModel::TLastStep::Follow); failure != 0) {
        errno = failure;
        return false;
    }
    FileModel::TDescriptor folder(
        ::openat(place.Folder.Get(), place.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        if (errno != ENOENT)
            return false;
        if (const int failure = FileModel::MakeFolders(d, kNewFolderMode); failure != 0) {
            errno = failure;
            return false;
        }
        return true;
    }
    struct stat self {}, root {};
    if (::fstat(folder.Get(), &self) != 0 || ::stat("/", &root) != 0)
        return false;
    if (self.st_dev == root.st_dev && self.st_ino == root.st_ino) {
        errno = EPERM;  // emptying the root folder is never what a caller means
        return false;
    }
    // Each entry by the folder's descriptor: what is removed is what was opened.
    const std::string anchored = "/proc/self/fd/" + std::to_string(folder.Get());
    std::error_code ec;
    int first = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(anchored, ec))
        if (const int failure = FileModel::RemoveTreeAt(folder.Get(), entry.path().filename().string());
            failure != 0 && first == 0)
            first = failure;
    if (ec || first != 0) {
        errno = ec ? ec.value() : first;
        return false;
    }
    return true;
}

std::string kitGetSpecialFolderLocation(int Folder)
{
    switch (Folder) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserDir(kDesktopName);
    case CSIDL_PERSONAL: return UserDir("DOCUMENTS");
    case CSIDL_MYMUSIC: return UserDir("MUSIC");
    case CSIDL_MYVIDEO: return UserDir("VIDEOS");
    case CSIDL_MYPICTURES: return UserDir("PICTURES");
    case CSIDL_TEMPLATES: return UserDir("TEMPLATES");
    case CSIDL_COMMON_DOCUMENTS: return UserDir("PUBLICSHARE");
    case CSIDL_PROFILE: return Home();
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return Joined(DataHome(), kApplicationsFolder);
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: return Joined(FirstDataDir(), kApplicationsFolder);
    case CSIDL_STARTUP: return Kitsysutils::kitAutoExecFolder(Kitsysutils::aekUserRun);
    case CSIDL_COMMON_STARTUP: return Kitsysutils::kitAutoExecFolder(Kitsysutils::aekMachineRun);
    case CSIDL_FONTS: return Joined(DataHome(), kFontsFolder);
    case CSIDL_APPDATA: return ConfigHome();
    case CSIDL_LOCAL_APPDATA: return DataHome();
    case CSIDL_INTERNET_CACHE: return CacheHome();
    case CSIDL_WINDOWS: return Kitsysutils::kitRemoveSlash(Kitsysutils::kitGetWindowsDir());
    case CSIDL_SYSTEM: return Kitsysutils::kitRemoveSlash(Kitsysutils::kitGetSystemDir());
    case CSIDL_PROGRAM_FILES: return Kitsysutils::kitRemoveSlash(Kitsysutils::kitGetProgramFilesDir());
    default: return {};
    }
}

std::string kitGetFavoritesDir() { return kitGetSpecialFolderLocation(CSIDL_FAVORITES); }

std::string kitGetSendToDir() { return kitGetSpecialFolderLocation(CSIDL_SENDTO); }

}  // namespace Kitvclutils
