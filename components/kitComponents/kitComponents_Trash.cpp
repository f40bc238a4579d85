#include "components/kitComponents/kitComponents_Trash.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "framework/runtime/files/XdgFolders.h"
#include "framework/runtime/text/Utf8.h"

namespace kitComponents {

namespace {

constexpr const char* kTrashFolder = "/Trash";
constexpr const char* kFilesFolder = "/files";
constexpr const char* kInfoFolder = "/info";
constexpr std::string_view kInfoExtension = ".trashinfo";
constexpr const char* kSharedVolumeTrash = "/.Trash";
constexpr const char* kOwnVolumeTrashPrefix = "/.Trash-";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kInfoFileMode = 0600;
constexpr std::string_view kInfoHeader = "[Trash Info]\n";
constexpr std::string_view kPathKey = "Path=";
constexpr std::string_view kDateKey = "DeletionDate=";
constexpr const char* kDateLayout = "%Y-%m-%dT%H:%M:%S";
constexpr std::size_t kDateTextSize = 32;
// Room kept for ".<number>" when a name is taken already.
constexpr std::size_t kCollisionRoom = 8;
constexpr int kNameAttempts = 10000;
constexpr std::string_view kUnreservedMarks = "-._~/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path, bool mineOnly)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (!mineOnly || st.st_uid == ::getuid());
}

// Makes each missing folder of path (absolute) with mode 0700, the freedesktop rule for the
// data folder and the Trash; false when one cannot be made.
bool MakePrivateFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The device of path, or of the nearest folder above it that exists.
dev_t DeviceAtOrAbove(std::string path)
{
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0 && path != "/")
        path = ParentOf(path);
    return st.st_dev;
}

// The top folder of the file system that holds folder (its mount point).
std::string TopFolderOf(std::string folder)
{
    struct stat st {}, up {};
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    while (folder != "/") {
        const std::string parent = ParentOf(folder);
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev)
            break;
        folder = parent;
    }
    return folder;
}

// A volume's Trash for this user: "$top/.Trash/<uid>" where "$top/.Trash" is a sticky folder
// (not a link), else "$top/.Trash-<uid>", made when missing; empty when neither will do.
std::string VolumeTrash(const std::string& top)
{
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(::getuid());
    const std::string shared = base + kSharedVolumeTrash;
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        (void)::mkdir(mine.c_str(), kPrivateFolderMode);
        if (IsFolder(mine, true))
            return mine;
    }
    const std::string own = base + kOwnVolumeTrashPrefix + uid;
    (void)::mkdir(own.c_str(), kPrivateFolderMode);
    return IsFolder(own, true) ? own : std::string();
}

std::string DeletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[kDateTextSize];
    const std::size_t n = std::strftime(text, sizeof text, kDateLayout, &local);
    return std::string(text, n);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string TrashInfoPath(std::string_view path)
{
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                           kUnreservedMarks.find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 0xF];
        }
    }
    return out;
}

int MoveToTrash(const std::string& Path, std::string& Reason)
{
    std::string path = Path;  // "folder/" names folder
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        const int e = errno;
        Reason = std::strerror(e);
        return e;
    }
    // The home's Trash for everything on the home's file system; nothing else may take those.
    const std::string data = XdgFolders::DataHome();
    const std::string homeTrash = data.empty() ? std::string() : data + kTrashFolder;
    std::string trash, top;
    if (!homeTrash.empty() && DeviceAtOrAbove(homeTrash) == entry.st_dev) {
        if (MakePrivateFolders(homeTrash + kFilesFolder) && MakePrivateFolders(homeTrash + kInfoFolder))
            trash = homeTrash;
    } else {
        top = TopFolderOf(ParentOf(path));
        if (!top.empty())
            trash = VolumeTrash(top);
        if (!trash.empty() && !(MakePrivateFolders(trash + kFilesFolder) && MakePrivateFolders(trash + kInfoFolder)))
            trash.clear();
    }
    if (trash.empty()) {
        Reason = "no Trash folder could take it";
        return EIO;
    }

    // A volume's Trash names its entries from the volume's top, so the volume may be mounted
    // elsewhere later.
    const std::string original = top.empty() ? path : path.substr(top == "/" ? 1 : top.size() + 1);
    const std::string info = std::string(kInfoHeader) + std::string(kPathKey) + TrashInfoPath(original) + "\n" +
                             std::string(kDateKey) + DeletionDate() + "\n";

    // The info file is made first, and exclusively: it claims the name in the Trash.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    const std::size_t room = NAME_MAX - kInfoExtension.size();
    for (int n = 1; n <= kNameAttempts; ++n) {
        const std::string name = n == 1 ? std::string(Utf8::HeadWithin(base, room))
                                        : std::string(Utf8::HeadWithin(base, room - kCollisionRoom)) + "." +
                                              std::to_string(n);
        const std::string infoFile = trash + kInfoFolder + "/" + name + std::string(kInfoExtension);
        const std::string trashed = trash + kFilesFolder + "/" + name;
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kInfoFileMode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int e = errno;
            Reason = "cannot describe it in the Trash: " + std::string(std::strerror(e));
            return e;
        }
        struct stat st {};
        const bool taken = ::lstat(trashed.c_str(), &st) == 0;  // an entry without its info file
        const bool written = !taken && WriteAll(fd, info) && ::fsync(fd) == 0;
        const int writeError = errno;
        ::close(fd);
        if (taken) {
            ::unlink(infoFile.c_str());
            continue;
        }
        if (written && ::rename(path.c_str(), trashed.c_str()) == 0)
            return 0;
        const int e = written ? errno : writeError;
        ::unlink(infoFile.c_str());
        Reason = "cannot move it to the Trash: " + std::string(std::strerror(e));
        return e;
    }
    Reason = "the Trash has no free name for it";
    return EEXIST;
}

}  // namespace kitComponents
