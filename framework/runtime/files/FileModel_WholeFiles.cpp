#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"

namespace FileModel {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
// A lock file is only ever opened for reading: every user the umask lets read it may wait for it.
constexpr mode_t kLockFilePermissions = 0444;

}  // namespace

bool IsReadOnlyFile(const std::string& path)
{
    const std::string target = FinalTarget(ResolvePath(path));
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return (st.st_mode & kAnyWriteBit) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

TFolderLock::TFolderLock(const std::string& folder)
{
    const std::string dir = folder.empty() ? std::string(".") : folder;
    // Nothing this process could replace in the folder: no writer of ours to keep out.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return;
    path_ = dir + (dir.back() == '/' ? "" : "/") + std::string(kFolderLockName);
    auto refuse = [&](const std::string& reason) {
        throw Exceptions::EInOutError("Cannot lock the folder \"" + dir + "\" against other writers: its lock file \"" +
                                          path_ + "\": " + reason,
                                      ioAccessDenied);
    };
    for (;;) {
        // Opened for reading, which is all flock needs, so any user who may open it can wait
        // for it; never through a link, and never waiting on a pipe planted at the name.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                              kLockFilePermissions);
        if (fd < 0) {
            const int failure = errno;
            if (failure == EINTR)
                continue;
            struct stat there {};
            if (::lstat(path_.c_str(), &there) != 0)
                refuse(std::string("it cannot be made (") + std::strerror(failure) + ")");
            refuse(S_ISLNK(there.st_mode) ? RefusalReason(path_) : ReadFailureText(path_, ioAccessDenied));
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            refuse(ReadFailureText(path_, ioAccessDenied));
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The file at the name now must be the one locked: a holder removes it as it lets go.
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

TFolderLock::~TFolderLock()
{
    if (fd_ < 0)
        return;
    // Removed while still held, so a waiter finds its file gone and takes the next one.
    (void)::unlink(path_.c_str());
    ::close(fd_);  // releases the lock
}

}  // namespace FileModel
