// What a replacement keeps of the file whose place it takes: owner and group, extended
// attributes and access ACL, permission bits.  The one routine every replacing writer calls
// (TFile::ReplaceFile for the engine and WriteWholeFile, kitReplaceWith for the component
// library), so that a save changes a file's bytes and nothing else about it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"

namespace FileModel {

namespace {

constexpr mode_t kKeptPermissionBits = 07777;  // set-id and sticky bits too: the file is the same file
// The attributes a replacement carries over: the user namespace (the library's hidden, system
// and archive marks live there, as do desktops' tags) and the access ACL.  Security labels and
// capabilities are the system's to give a new file, never copied by a writer.
constexpr std::string_view kUserAttributePrefix = "user.";
constexpr std::string_view kAccessAclAttribute = "system.posix_acl_access";
// What a folder's new entries take: part of a folder's ACL that a move keeps.
constexpr std::string_view kDefaultAclAttribute = "system.posix_acl_default";
constexpr mode_t kOwnerMayChange = S_IRUSR | S_IWUSR | S_IXUSR;
constexpr mode_t kMovedFileBits = 01777;

bool IsKeptAttribute(std::string_view name, bool folder = false)
{
    return name.starts_with(kUserAttributePrefix) || name == kAccessAclAttribute ||
           (folder && name == kDefaultAclAttribute);
}

// The names of the attributes of the file at path (not following a link at its name), as the
// system lists them; 0 or errno.  A file system that keeps none answers an empty list.
int ListAttributes(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::llistxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)  // grown since it was measured: measure again
            return errno;
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        names.push_back(name);
    }
    return 0;
}

// The value of one attribute; 0, ENODATA when it went meanwhile, or errno.
int ReadAttribute(const std::string& path, const std::string& name, std::vector<char>& value)
{
    for (;;) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
}

// Copies the kept attributes of the file at path onto fd's file; 0 or errno.  A folder's
// default ACL goes with it where folder says so.
int CopyAttributes(const std::string& path, int fd, bool folder = false)
{
    std::vector<std::string> names;
    if (const int failure = ListAttributes(path, names); failure != 0)
        return failure;
    // The ACL last: it sets the permission bits, and a file without write bits takes no user
    // attribute.
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != kAccessAclAttribute; });
    std::vector<char> value;
    for (const std::string& name : names) {
        if (!IsKeptAttribute(name, folder))
            continue;
        if (const int failure = ReadAttribute(path, name, value); failure != 0) {
            if (failure == ENODATA)
                continue;  // removed since the list was read: nothing to keep
            return failure;
        }
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return errno;
    }
    return 0;
}

// "group 100", for messages.
std::string GroupText(gid_t gid) { return "group " + std::to_string(gid); }

}  // namespace

int KeepWhatTheMovedHad(int fd, const TPlace& from, std::string& notKept)
{
    notKept.clear();
    struct stat old {}, made {};
    if (::fstatat(from.Folder.Get(), from.Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (::fstat(fd, &made) != 0)
        return errno;
    const bool folder = S_ISDIR(old.st_mode);
    // The copy's owner may change it while it is still the copy's: attributes first (a file
    // without write bits takes none), then the owner, whose change clears set-id bits, then
    // the mode.
    if ((made.st_mode & kOwnerMayChange) != kOwnerMayChange && made.st_uid == ::geteuid() &&
        ::fchmod(fd, (made.st_mode & 07777) | kOwnerMayChange) != 0)
        return errno;
    if (const int failure = CopyAttributes(from.Anchored(), fd, folder); failure != 0)
        return failure;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    if (::fstat(fd, &made) != 0)
        return errno;
    if (made.st_uid != old.st_uid)
        notKept = "its owner " + Paths::UserText(old.st_uid);
    else if (made.st_gid != old.st_gid)
        notKept = "its " + GroupText(old.st_gid);
    // A folder keeps its set-group bit (its new entries take its group); a file's set-id bits
    // stay behind, as they do on every copy of a program.
    const mode_t mode = old.st_mode & (folder ? kKeptPermissionBits : kMovedFileBits);
    if (::fchmod(fd, mode) != 0) {
        const int failure = errno;
        if (::fstat(fd, &made) != 0 || (made.st_mode & kKeptPermissionBits) != mode)
            return failure;
    }
    return 0;
}

void KeepOwnerOfMovedLink(const TPlace& from, const TPlace& to)
{
    struct stat old {};
    if (::fstatat(from.Folder.Get(), from.Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(old.st_mode))
        (void)::fchownat(to.Folder.Get(), to.Name.c_str(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW);
}

int KeepWhatTheReplacedHad(int fd, const TPlace& place, TKeep keep)
{
    struct stat old {};
    if (::fstatat(place.Folder.Get(), place.Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
        return 0;  // nothing is replaced: a new file keeps what it was made with
    if (keep == TKeep::Everything) {
        struct stat made {};
        if (::fstat(fd, &made) != 0)
            return errno;
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // only root gives a file away; a member gives its group
        // What the system shows decides, not the ids compared: a mount that shows every file as
        // one user's shows the new file so too.  A name that is one of several of its file is
        // the folder's to replace: the file itself stays its owner's under its other names.
        if (::fstat(fd, &made) != 0)
            return errno;
        if (made.st_uid != old.st_uid && old.st_nlink == 1)
            return EPERM;
    }
    // The attributes before the mode: a file without write bits takes no new user attributes,
    // and the mode set last puts the ACL's mask back to what the old file had.
    if (const int failure = CopyAttributes(place.Anchored(), fd); failure != 0)
        return failure;
    // After the owner, whose change clears the set-id bits that this sets again.
    if (keep == TKeep::Everything && ::fchmod(fd, old.st_mode & kKeptPermissionBits) != 0) {
        // A mount that shows its files as another user's (bindfs --force-user, uid= mounts)
        // gives them its own modes and lets nobody change them: there the mount decides.
        const int failure = errno;
        struct stat made {};
        if (::fstat(fd, &made) != 0 ||
            ((made.st_mode & kKeptPermissionBits) != (old.st_mode & kKeptPermissionBits) &&
             !(failure == EPERM && made.st_uid != ::geteuid())))
            return failure;
    }
    return 0;
}

}  // namespace FileModel
