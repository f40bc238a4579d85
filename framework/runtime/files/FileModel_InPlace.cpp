// Writes in place that keep a file its owner's.  A replacing writer puts a new file of its own
// in the old one's place; where it may not give that file the old owner (a user who may write
// another user's file by its group or an ACL), the rename would hand the file over to the
// writer.  Such a save writes the new bytes into the old file instead, under the folder's
// writers' lock, after a whole copy of the old bytes was kept beside it: a writer killed
// part-way leaves that copy, which readers read in the file's stead and the next writer puts
// back before it writes.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"

namespace FileModel {

namespace {

constexpr std::size_t kCopyBlock = 65536;
constexpr mode_t kKeptCopyBits = 0777;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr int kMaxGroups = 1024;
// The name the kept copy has while it is made, where the file system has no unnamed files:
// six characters after the infix, one of them no letter or digit, so no sweep of scratch
// files takes it either.
constexpr const char* kMakingSuffix = "-n";

// Whether user uid belongs to group gid (as its primary group or a further one).  A user the
// system has no account for cannot be asked: there the file's group, which only a member could
// give a file (the folder's set-group bit aside), answers.
bool MemberOf(uid_t uid, gid_t gid, gid_t fileGroup)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return fileGroup == gid;
    if (found->pw_gid == gid)
        return true;
    std::vector<gid_t> groups(kMaxGroups);
    int count = kMaxGroups;
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

// Whether a kept copy beside a file may stand for it: a regular file of one name, made by
// this user, the administrator, or a user who may write the file anyway (its owner, a member
// of a group that may write it, anyone where all may).  Anything else at the name is left
// alone and never read or put back: another user could have planted it there.
bool KeptCopyTrusted(const struct stat& kept, const struct stat& file)
{
    if (!S_ISREG(kept.st_mode) || kept.st_nlink != 1 || !S_ISREG(file.st_mode))
        return false;
    if (kept.st_uid == ::geteuid() || kept.st_uid == 0 || kept.st_uid == file.st_uid)
        return true;
    if (file.st_mode & S_IWOTH)
        return true;
    return (file.st_mode & S_IWGRP) != 0 && MemberOf(kept.st_uid, file.st_gid, kept.st_gid);
}

// Copies all of from over to, both from their starts, cuts to after it and flushes it; 0 or
// errno.
int CopyOver(int from, int to)
{
    std::vector<char> block(kCopyBlock);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, block.data() + done, static_cast<std::size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : ENOSPC;
            done += w;
        }
        at += n;
    }
    if (::ftruncate(to, at) != 0)
        return errno;
    if (::fsync(to) != 0 && errno != EINVAL)
        return errno;
    return 0;
}


// Removes what a writer killed while it made its kept copy left: a file of this user's.
void RemoveOwnHalfCopy(int folder, const std::string& name)
{
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_nlink == 1)
        (void)::unlinkat(folder, name.c_str(), 0);
}

bool Blocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The kept copy of the file at place and the file itself, open; false where there is no copy
// that may stand for the file (or no file).
bool OpenKeptAndFile(const TPlace& place, TDescriptor& kept, TDescriptor& file, int fileAccess)
{
    const int folder = place.Folder.Get();
    kept = TDescriptor(
        ::openat(folder, KeptCopyName(place).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!kept)
        return false;
    file = TDescriptor(
        ::openat(folder, place.Name.c_str(), fileAccess | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat k {}, f {};
    return file && ::fstat(kept.Get(), &k) == 0 && ::fstat(file.Get(), &f) == 0 && KeptCopyTrusted(k, f) &&
           Blocking(kept.Get()) && Blocking(file.Get());
}

}  // namespace

void DropKeptCopy(const TPlace& place)
{
    if (::unlinkat(place.Folder.Get(), KeptCopyName(place).c_str(), 0) == 0)
        Scratch::FlushFolder(place);
}

int MendFromKeptCopy(const TPlace& place)
{
    TDescriptor kept, file;
    if (!OpenKeptAndFile(place, kept, file, O_RDWR))
        return 0;
    if (const int failure = CopyOver(kept.Get(), file.Get()); failure != 0)
        return failure;
    DropKeptCopy(place);
    return 0;
}

int Scratch::OpenKeptCopy(const std::string& path)
{
    TPlace place;
    if (Reach(path, place, TLastStep::Follow) != 0 || place.Name == ".")
        return -1;
    TDescriptor kept, file;
    if (!OpenKeptAndFile(place, kept, file, O_RDONLY))
        return -1;
    return kept.Release();
}

int WriteInPlace(const TPlace& place, int from)
{
    const int folder = place.Folder.Get();
    std::optional<TFolderLock> lock;
    try {
        lock.emplace(folder, DescriptorPath(folder));
    } catch (const Exceptions::EInOutError& e) {
        return e.ErrorCode == ioSharingViolation ? EBUSY : EACCES;
    }
    // A folder this user may not write takes no kept copy: the file is not written at all.
    if (!lock->Held())
        return EACCES;
    if (const int failure = MendFromKeptCopy(place); failure != 0)
        return failure;
    const TDescriptor file(
        ::openat(folder, place.Name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return errno;
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EACCES;
    // Written in place, a second name would change with it, wherever it stands.
    if (st.st_nlink != 1)
        return EMLINK;
    if (!Blocking(file.Get()))
        return errno;
    const std::string keptName = KeptCopyName(place);
    const std::string making = keptName + kMakingSuffix;
    RemoveOwnHalfCopy(folder, making);
    // The copy is whole and on the disk before it has its name: a copy at the name always
    // holds the file as it was.
    bool unnamed = true;
    TDescriptor kept(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerReadWrite));
    if (!kept) {
        unnamed = false;
        kept = TDescriptor(
            ::openat(folder, making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerReadWrite));
        if (!kept)
            return errno;
    }
    auto fail = [&](int failure) {
        if (!unnamed)
            (void)::unlinkat(folder, making.c_str(), 0);
        return failure;
    };
    // Its readers are the file's own: its group, attributes and ACL, and mode.
    (void)!::fchown(kept.Get(), static_cast<uid_t>(-1), st.st_gid);
    if (const int failure = KeepWhatTheReplacedHad(kept.Get(), place, TKeep::AttributesOnly); failure != 0)
        return fail(failure);
    if (::fchmod(kept.Get(), (st.st_mode & kKeptCopyBits) | kOwnerReadWrite) != 0)
        return fail(errno);
    if (const int failure = CopyOver(file.Get(), kept.Get()); failure != 0)
        return fail(failure);
    if (unnamed) {
        if (const int failure = Scratch::LinkUnnamed(kept.Get(), folder, keptName); failure != 0)
            return failure;
    } else if (::renameat2(folder, making.c_str(), folder, keptName.c_str(), RENAME_NOREPLACE) != 0) {
        return fail(errno);
    }
    Scratch::FlushFolder(place);
    if (const int failure = CopyOver(from, file.Get()); failure != 0) {
        (void)MendFromKeptCopy(place);
        return failure;
    }
    DropKeptCopy(place);
    return 0;
}

}  // namespace FileModel
