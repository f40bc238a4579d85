#include "components/kitComponents/kitComponents_Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/runtime/text/Utf8.h"

namespace kitComponents {

namespace {

constexpr const char* kTrashFolder = "/Trash";
constexpr const char* kFilesFolder = "files";
constexpr const char* kInfoFolder = "info";
constexpr std::string_view kInfoExtension = ".trashinfo";
constexpr const char* kSharedVolumeTrash = "/.Trash";
constexpr const char* kOwnVolumeTrashPrefix = "/.Trash-";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kModeBits = 07777;
constexpr std::size_t kModeTextSize = 8;
constexpr mode_t kInfoFileMode = 0600;
constexpr std::string_view kInfoHeader = "[Trash Info]\n";
constexpr std::string_view kPathKey = "Path=";
constexpr std::string_view kDateKey = "DeletionDate=";
constexpr const char* kDateLayout = "%Y-%m-%dT%H:%M:%S";
constexpr std::size_t kDateTextSize = 32;
// Room kept for ".<number>" when a name is taken already.
constexpr std::size_t kCollisionRoom = 8;
constexpr int kNameAttempts = 10000;
// How old an info file without its entry must be before a sweep takes it: a mover of another
// program (which takes no lock) has put its entry in place long before.
constexpr time_t kOrphanAgeSeconds = 60;
constexpr std::string_view kUnreservedMarks = "-._~/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// An open folder, closed when it goes.
class TFolder {
public:
    TFolder() = default;
    explicit TFolder(int fd) : fd_(fd) {}
    ~TFolder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFolder(TFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFolder& operator=(TFolder&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    int Fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Makes each missing folder of path (absolute) with mode 0700, the freedesktop rule for the
// data folder and the Trash, each step by the path rule; false when one cannot be made.
bool MakePrivateFolders(const std::string& path)
{
    return FileModel::MakeFolders(path, kPrivateFolderMode) == 0;
}

// The mount an entry lies on: its device, and the mount's own id where the system gives it, so
// that a bind mount of the home's device counts as a volume of its own (a rename across it
// fails as across devices).
struct TMount {
    dev_t Device = 0;
    uint64_t Id = 0;
    bool operator==(const TMount&) const = default;
};

bool MountOf(int at, const char* name, int flags, TMount& mount)
{
    struct statx sx {};
    if (::statx(at, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return false;
    mount.Device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    mount.Id = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
    return true;
}

// "0700" for a mode.
std::string ModeText(mode_t mode)
{
    char text[kModeTextSize];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// A Trash folder as it is used: its "files" and "info" folders, open.
struct TTrash {
    TFolder Files, Info;
};

// Removes the info files that moves killed before their entries were in place left behind: an
// info file of this user's, with one name, no entry of its name in "files", older than
// kOrphanAgeSeconds and held by no move (a move holds the lock of its info file until its
// entry is in).  Failures are ignored: nothing depends on them.
void RemoveOrphanInfoFiles(const TTrash& trash)
{
    const int listing = ::dup(trash.Info.Fd());
    DIR* folder = listing < 0 ? nullptr : ::fdopendir(listing);
    if (folder == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    ::rewinddir(folder);
    const time_t now = std::time(nullptr);
    auto entryMissing = [&](const std::string& entry) {
        struct stat st {};
        return ::fstatat(trash.Files.Fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    };
    while (const dirent* e = ::readdir(folder)) {
        const std::string_view name = e->d_name;
        if (name.size() <= kInfoExtension.size() || !name.ends_with(kInfoExtension))
            continue;
        const std::string entry(name.substr(0, name.size() - kInfoExtension.size()));
        if (!entryMissing(entry))
            continue;
        TFolder info(::openat(trash.Info.Fd(), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {}, named {};
        if (!info || ::fstat(info.Fd(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
            held.st_nlink != 1 || now - held.st_mtime < kOrphanAgeSeconds || ::flock(info.Fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Looked at again under the lock: the name is still this file and its entry still missing.
        if (entryMissing(entry) && ::fstatat(trash.Info.Fd(), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            (void)FileModel::RemoveAt(trash.Info.Fd(), e->d_name);
    }
    ::closedir(folder);
}

// How strictly a Trash folder is checked before it is used.
enum class TCheck {
    Follow,   // the home's Trash: the user's own data folder, links and all
    Private,  // a volume's: real folders of this user's (no links), the Trash's own mode 0700
};

// Opens name in the folder at (made with mode 0700 when missing) as check asks; an empty
// folder object, with why saying what is wrong, when it may not be used.
TFolder OpenTrashFolder(int at, const std::string& name, TCheck check, std::string& why)
{
    if (const int failure = FileModel::MakeFolderAt(at, name, kPrivateFolderMode); failure != 0 && failure != EEXIST) {
        why = "cannot make it: " + std::string(std::strerror(failure));
        return {};
    }
    const int noFollow = check == TCheck::Private ? O_NOFOLLOW : 0;
    TFolder folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow));
    struct stat st {};
    if (!folder || ::fstat(folder.Fd(), &st) != 0) {
        why = errno == ELOOP || errno == ENOTDIR ? "it is no folder (a link, or a file)"
                                                  : "cannot open it: " + std::string(std::strerror(errno));
        return {};
    }
    if (check == TCheck::Private && st.st_uid != ::geteuid()) {
        why = "it belongs to user " + std::to_string(st.st_uid);
        return {};
    }
    return folder;
}

// The Trash name in the folder at (shown as path in messages), made when missing, and its
// "files" and "info" folders, each checked as check asks; a volume's Trash itself must also
// have mode 0700, so that nobody else reaches inside it.  Everything is used through the
// folders opened here, so what was checked is what is used whatever the names lead to later.
// False with why when it may not be used.
bool OpenTrash(int at, const std::string& name, const std::string& path, TCheck check, TTrash& trash,
               std::string& why)
{
    std::string problem;
    const TFolder top = OpenTrashFolder(at, name, check, problem);
    struct stat st {};
    if (top && check == TCheck::Private && ::fstat(top.Fd(), &st) == 0 &&
        (st.st_mode & kModeBits) != kPrivateFolderMode)
        problem = "its mode is " + ModeText(st.st_mode & kModeBits) + ", not " + ModeText(kPrivateFolderMode);
    if (!problem.empty()) {
        why = "the Trash folder \"" + path + "\" may not be used: " + problem;
        return false;
    }
    trash.Files = OpenTrashFolder(top.Fd(), kFilesFolder, check, problem);
    if (trash.Files)
        trash.Info = OpenTrashFolder(top.Fd(), kInfoFolder, check, problem);
    if (!trash.Info) {
        why = "the Trash folder \"" + path + "\" may not be used: its folder \"" +
              (trash.Files ? kInfoFolder : kFilesFolder) + "\": " + problem;
        return false;
    }
    return true;
}

// The mount of path, or of the nearest folder above it that exists.
TMount MountAtOrAbove(std::string path)
{
    TMount mount;
    while (!MountOf(AT_FDCWD, path.c_str(), 0, mount) && path != "/")
        path = ParentOf(path);
    return mount;
}

// The top folder of the mount that holds folder (its mount point), bind mounts included.
std::string TopFolderOf(std::string folder)
{
    TMount here, up;
    if (!MountOf(AT_FDCWD, folder.c_str(), 0, here))
        return {};
    while (folder != "/") {
        const std::string parent = ParentOf(folder);
        if (!MountOf(AT_FDCWD, parent.c_str(), 0, up) || !(up == here))
            break;
        folder = parent;
    }
    return folder;
}

// A volume's Trash for this user, as the freedesktop layout has it: "$top/.Trash/<uid>" where
// "$top/.Trash" is a sticky folder (not a link), else "$top/.Trash-<uid>"; each used only when
// it is a real folder of this user's with mode 0700 whose "files" and "info" are real folders
// of this user's (made when missing).  Another user who may write the volume's top could
// otherwise hand this user a Trash, or its "files", that sends trashed entries to them.  False
// with why when neither will do: the caller refuses then (the home's Trash takes no other
// volume's entries).
bool OpenVolumeTrash(const std::string& top, TTrash& trash, std::string& why)
{
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(::getuid());
    const std::string shared = base + kSharedVolumeTrash;
    const TFolder sharedFolder(::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    std::string sharedWhy;
    if (sharedFolder && ::fstat(sharedFolder.Fd(), &st) == 0 && (st.st_mode & S_ISVTX) &&
        OpenTrash(sharedFolder.Fd(), uid, shared + "/" + uid, TCheck::Private, trash, sharedWhy))
        return true;
    const std::string own = base + kOwnVolumeTrashPrefix + uid;
    if (OpenTrash(AT_FDCWD, own, own, TCheck::Private, trash, why))
        return true;
    if (!sharedWhy.empty())
        why = sharedWhy + "; " + why;
    return false;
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
    std::string given = Path;  // "folder/" names folder
    while (given.size() > 1 && given.back() == '/')
        given.pop_back();
    // Reached by the path rule, ".." as the system reads it (after a link, the parent of what
    // the link names): another user's link on the way sends nothing of this user's anywhere,
    // and the place recorded is where the entry really was.  A link at the name is moved itself.
    FileModel::TPlace place;
    if (const int failure = FileModel::Reach(given, place, FileModel::TLastStep::Keep); failure != 0) {
        const std::string why = failure == EACCES ? FileModel::PathRuleRefusal(given, FileModel::TLastStep::Keep)
                                                  : std::string();
        Reason = why.empty() ? std::strerror(failure) : why;
        return failure;
    }
    if (place.Name == "." || place.Name == "..") {
        Reason = "it names a folder by \".\" or \"..\"; name the folder itself";
        return EINVAL;
    }
    struct stat entry {};
    if (::fstatat(place.Folder.Get(), place.Name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        const int e = errno;
        Reason = std::strerror(e);
        return e;
    }
    const std::string path = place.Path();
    TMount entryMount;
    if (!MountOf(place.Folder.Get(), place.Name.c_str(), AT_SYMLINK_NOFOLLOW, entryMount)) {
        const int e = errno;
        Reason = std::strerror(e);
        return e;
    }
    // The home's Trash for everything on the home's file system; nothing else may take those.
    const std::string data = XdgFolders::DataHome();
    const std::string homeTrash = data.empty() ? std::string() : data + kTrashFolder;
    TTrash trash;
    std::string top, why;
    bool found = false;
    if (!homeTrash.empty() && MountAtOrAbove(homeTrash) == entryMount) {
        found = MakePrivateFolders(homeTrash) && OpenTrash(AT_FDCWD, homeTrash, homeTrash, TCheck::Follow, trash, why);
        why.clear();  // the home's own Trash that cannot be made says no more than that
    } else {
        top = TopFolderOf(ParentOf(path));
        found = !top.empty() && OpenVolumeTrash(top, trash, why);
    }
    if (!found) {
        Reason = "no Trash folder could take it" + (why.empty() ? std::string() : ": " + why);
        if (!top.empty())
            Reason += " (it lies on the mount \"" + top + "\"; delete it for good, or move it to a folder of the home's "
                      "file system and trash it there)";
        return EIO;
    }

    // A volume's Trash names its entries from the volume's top, so the volume may be mounted
    // elsewhere later.
    const std::string original = top.empty() ? path : path.substr(top == "/" ? 1 : top.size() + 1);
    const std::string info = std::string(kInfoHeader) + std::string(kPathKey) + TrashInfoPath(original) + "\n" +
                             std::string(kDateKey) + DeletionDate() + "\n";

    RemoveOrphanInfoFiles(trash);

    // The info file is made first, and exclusively: it claims the name in the Trash.
    const std::string base = place.Name;
    const std::size_t room = NAME_MAX - kInfoExtension.size();
    for (int n = 1; n <= kNameAttempts; ++n) {
        const std::string name = n == 1 ? std::string(Utf8::HeadWithin(base, room))
                                        : std::string(Utf8::HeadWithin(base, room - kCollisionRoom)) + "." +
                                              std::to_string(n);
        // Both through the folders opened and checked above, whatever their names lead to now.
        const std::string infoFile = name + std::string(kInfoExtension);
        const int fd = FileModel::CreateAt(trash.Info.Fd(), infoFile, kInfoFileMode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int e = errno;
            Reason = "cannot describe it in the Trash: " + std::string(std::strerror(e));
            return e;
        }
        // Held until the entry is in place, so that no sweep takes the info file meanwhile; one
        // that a sweep took just before the lock has no name any more, and the name is free.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // An entry without its info file.
        const bool taken = ::fstatat(trash.Files.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const bool written = !taken && WriteAll(fd, info) && ::fsync(fd) == 0;
        const int writeError = errno;
        if (taken) {
            (void)FileModel::RemoveAt(trash.Info.Fd(), infoFile);
            ::close(fd);
            continue;
        }
        // From the folder the walk reached: what was judged is what moves.
        const int moveError = written ? FileModel::MoveAt(place, trash.Files.Fd(), name) : writeError;
        const bool moved = moveError == 0;
        if (!moved)
            (void)FileModel::RemoveAt(trash.Info.Fd(), infoFile);
        ::close(fd);  // the lock goes with it, the entry in place or the info file gone
        if (moved)
            return 0;
        Reason = "cannot move it to the Trash: " + std::string(std::strerror(moveError));
        if (moveError == EXDEV)
            Reason += " (it lies on the mount \"" + TopFolderOf(ParentOf(path)) +
                      "\", apart from the Trash; delete it for good, or move it to a folder of the home's file "
                      "system and trash it there)";
        return moveError;
    }
    Reason = "the Trash has no free name for it";
    return EEXIST;
}

}  // namespace kitComponents
