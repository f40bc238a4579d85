#include "components/Kitvclutils/Kitvclutils_Folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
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
    std::error_code ec;
    // Emptying the root folder is never what a caller means ("//" loses only one separator).
    if (fs::weakly_canonical(d, ec) == fs::path("/")) {
        errno = EPERM;
        return false;
    }
    fs::remove_all(d, ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    return true;
}

bool kitClearDir(const std::string& Dir)
{
    const std::string d = Kitsysutils::kitRemoveSlash(Dir);
    if (!kitRemoveDir(d))
        return false;
    if (::mkdir(d.c_str(), kNewFolderMode) != 0 && errno != EEXIST)
        return false;
    std::error_code ec;
    return fs::is_directory(d, ec) && fs::is_empty(d, ec) && !ec;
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
