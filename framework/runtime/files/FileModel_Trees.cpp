// Trees and setters by descriptor: a tree is removed and a chain of folders made from folders
// held open, each step reached by the path rule, so that a link met on the way or swapped in
// meanwhile is never followed; setters act on the file already opened, never on its name again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"

namespace FileModel {

namespace {

constexpr int kHeldFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Which mount an entry lies on: its device, and the mount's id where the system tells it, so
// that a bind mount of the same device counts as another file system.
struct TMountOf {
    dev_t Device = 0;
    uint64_t Id = 0;
    bool HasId = false;
    bool operator==(const TMountOf&) const = default;
};

int MountOf(int folder, const char* name, TMountOf& mount)
{
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return errno;
    mount.Device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    mount.HasId = (sx.stx_mask & STATX_MNT_ID) != 0;
    mount.Id = mount.HasId ? sx.stx_mnt_id : 0;
    return 0;
}

// The entries of the folder open as fd, "." and ".." left out.
int NamesIn(int fd, std::vector<std::string>& names)
{
    const int listing = ::dup(fd);
    DIR* folder = listing < 0 ? nullptr : ::fdopendir(listing);
    if (folder == nullptr) {
        const int e = errno;
        if (listing >= 0)
            ::close(listing);
        return e;
    }
    ::rewinddir(folder);
    errno = 0;
    while (const dirent* e = ::readdir(folder)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    const int e = errno;
    ::closedir(folder);
    return e;
}

// Removes name in folder and, for a folder, everything in it, by descriptors: a link is removed
// itself, and a folder on another mount than the tree's is left whole (its place kept in
// mount).  The first failure, or 0; the rest is removed all the same.
int RemoveIn(int folder, const std::string& name, const TMountOf& tree, std::string& mount)
{
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    TMountOf here;
    if (const int failure = MountOf(folder, name.c_str(), here); failure != 0)
        return failure;
    if (!(here == tree)) {
        if (mount.empty())
            mount = DescriptorPath(folder) + "/" + name;
        return EXDEV;
    }
    const TDescriptor held(::openat(folder, name.c_str(), kHeldFolderFlags));
    struct stat opened {};
    if (!held)
        return errno;
    if (::fstat(held.Get(), &opened) != 0)
        return errno;
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return EAGAIN;  // swapped between the look and the open: left alone
    std::vector<std::string> names;
    int first = NamesIn(held.Get(), names);
    for (const std::string& child : names)
        if (const int failure = RemoveIn(held.Get(), child, tree, mount); failure != 0 && first == 0)
            first = failure;
    if (first != 0)
        return first;
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}


}  // namespace

int RemoveTree(const std::string& path, std::string* why)
{
    TPlace place;
    TRefusedLink refused;
    if (const int failure = Reach(path, place, TLastStep::Keep, &refused); failure != 0) {
        if (why && failure == EACCES)
            *why = PathRuleRefusal(path, TLastStep::Keep);
        return failure;
    }
    if (place.Name == "." || place.Name == "..") {
        if (why)
            *why = "it names a folder by \".\" or \"..\", which is never removed";
        return EINVAL;
    }
    return RemoveTreeAt(place.Folder.Get(), place.Name, why);
}

int RemoveTreeAt(int folder, const std::string& name, std::string* why)
{
    struct stat st {}, root {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (::stat("/", &root) == 0 && st.st_dev == root.st_dev && st.st_ino == root.st_ino)
        return EPERM;
    TMountOf tree;
    if (const int failure = MountOf(folder, name.c_str(), tree); failure != 0)
        return failure;
    std::string mount;
    const int failure = RemoveIn(folder, name, tree, mount);
    if (why && !mount.empty())
        *why = "the folder \"" + mount + "\" inside it is another file system mounted there, which is left whole; "
               "unmount it first to remove the rest";
    return failure;
}

int MakeFolders(const std::string& path, mode_t mode, std::vector<std::string>* made, std::string* why)
{
    const std::vector<std::string_view> steps = Paths::StepsOf(path);
    std::string prefix = path.starts_with('/') ? "/" : "";
    // The first step that is missing, its folder reached by the rule: every step before it is
    // judged (and a refused link refused) before anything is made.
    TPlace place;
    std::size_t missing = steps.size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0 && prefix != "/")
            prefix += '/';
        prefix += steps[i];
        TPlace at;
        if (const int failure = Reach(prefix, at, TLastStep::Follow); failure != 0) {
            if (why && failure == EACCES) {
                // Said of the whole path: a link on the way, not at the name.
                *why = PathRuleRefusal(path);
                if (why->empty())
                    *why = PathRuleRefusal(prefix);
            }
            return failure;
        }
        struct stat st {};
        if (::fstatat(at.Folder.Get(), at.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            continue;
        }
        if (errno != ENOENT)
            return errno;
        missing = i;
        place = std::move(at);
        break;
    }
    if (missing == steps.size())
        return 0;
    // Each missing step made in the folder made just before it, and opened without following
    // anything: a link planted at the name meanwhile fails the open, and nothing goes through it.
    TDescriptor folder(::openat(place.Folder.Get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return errno;
    std::string madePath = prefix;
    for (std::size_t i = missing; i < steps.size(); ++i) {
        const std::string step(i == missing ? place.Name : std::string(steps[i]));
        if (i > missing)
            madePath += "/" + std::string(steps[i]);
        if (step == "..") {
            TDescriptor up(::openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up)
                return errno;
            folder = std::move(up);
            continue;
        }
        const bool fresh = ::mkdirat(folder.Get(), step.c_str(), mode) == 0;
        if (!fresh && errno != EEXIST)
            return errno;
        TDescriptor next(::openat(folder.Get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            if (why && (errno == ELOOP || errno == ENOTDIR))
                *why = "something other than a folder was put at \"" + madePath + "\" while it was being made";
            return errno == ELOOP ? EACCES : errno;
        }
        if (fresh && made)
            made->push_back(madePath);
        folder = std::move(next);
    }
    return 0;
}

int ProbeCreate(const std::string& path, mode_t mode)
{
    TPlace place;
    if (const int failure = Reach(path, place, TLastStep::Keep); failure != 0)
        return failure;
    const int fd = ::openat(place.Folder.Get(), place.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode);
    if (fd < 0)
        return errno;
    struct stat made {}, named {};
    const bool same = ::fstat(fd, &made) == 0 &&
                      ::fstatat(place.Folder.Get(), place.Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      made.st_dev == named.st_dev && made.st_ino == named.st_ino;
    ::close(fd);
    if (same)
        ::unlinkat(place.Folder.Get(), place.Name.c_str(), 0);
    return 0;
}

int CreateAt(int folder, const std::string& name, mode_t mode)
{
    return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int MakeFolderAt(int folder, const std::string& name, mode_t mode)
{
    return ::mkdirat(folder, name.c_str(), mode) == 0 ? 0 : errno;
}

int RemoveAt(int folder, const std::string& name, int flags)
{
    return ::unlinkat(folder, name.c_str(), flags) == 0 ? 0 : errno;
}

int MoveAt(const TPlace& from, int folder, const std::string& name, unsigned flags)
{
    return ::renameat2(from.Folder.Get(), from.Name.c_str(), folder, name.c_str(), flags) == 0 ? 0 : errno;
}

int MakeLinkAt(const std::string& text, int folder, const std::string& name)
{
    return ::symlinkat(text.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
}

int MakeRunnable(int fd)
{
    constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
    constexpr int kReadToExecuteShift = 2;  // r-- to --x in each class
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ioAccessDenied;
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & kReadBits) >> kReadToExecuteShift);
    return SetModeOf(fd, mode) == 0 ? ioOk : ioAccessDenied;
}

int LinkByRule(const std::string& from, const std::string& to)
{
    TPlace a, b;
    int failure = Reach(from, a, TLastStep::Keep);
    if (failure == 0)
        failure = Reach(to, b, TLastStep::Keep);
    if (failure == 0 && ::linkat(a.Folder.Get(), a.Name.c_str(), b.Folder.Get(), b.Name.c_str(), 0) != 0)
        failure = errno;
    return failure;
}

int SetModeByRule(const std::string& path, mode_t mode)
{
    const TDescriptor held(OpenByRule(path, O_PATH));
    return held ? SetModeOf(held.Get(), mode) : errno;
}

int SetTimesByRule(const std::string& path, const struct timespec times[2])
{
    TPlace place;
    if (const int failure = Reach(path, place, TLastStep::Follow); failure != 0)
        return failure;
    return ::utimensat(place.Folder.Get(), place.Name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int SetModeOf(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) == 0)
        return 0;
    if (errno != EBADF)
        return errno;
    // A descriptor opened only to hold the file (O_PATH): through its own name in /proc, which
    // leads to the file held, never to what its path names now.
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(held.c_str(), mode) == 0 ? 0 : errno;
}

int SetAttributeOf(int fd, const char* name, std::string_view value)
{
    if (::fsetxattr(fd, name, value.data(), value.size(), 0) == 0)
        return 0;
    if (errno != EBADF)
        return errno == EOPNOTSUPP ? ENOTSUP : errno;
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    if (::setxattr(held.c_str(), name, value.data(), value.size(), 0) == 0)
        return 0;
    return errno == EOPNOTSUPP ? ENOTSUP : errno;
}

}  // namespace FileModel
