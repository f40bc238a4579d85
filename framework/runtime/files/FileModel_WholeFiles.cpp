#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"

namespace FileModel {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
// A lock file is only ever opened for reading: every user may wait for it, whatever the umask
// of the writer that made it.
constexpr mode_t kLockFilePermissions = 0444;
constexpr int kDefaultLockPatienceMs = 60'000;

int gLockPatienceMs = kDefaultLockPatienceMs;

// The folder locks this thread holds (folder device and inode), so that a writer that already
// holds one (a read-change-replace cycle around a save) may take it again: a second flock of a
// new open would wait for the first for good.
struct THeldLock {
    dev_t Device;
    ino_t Inode;
    int Depth;
};
thread_local std::vector<THeldLock> tHeldLocks;

THeldLock* HeldByThisThread(dev_t device, ino_t inode)
{
    for (THeldLock& held : tHeldLocks)
        if (held.Device == device && held.Inode == inode)
            return &held;
    return nullptr;
}

THeldLock* HeldByThisThread(const struct stat& folder) { return HeldByThisThread(folder.st_dev, folder.st_ino); }

// A timer's signal that only breaks a waiting flock (its handler does nothing, and it is
// installed without SA_RESTART so the call returns with EINTR).
constexpr int kLockTimerSignalOffset = 7;  // SIGRTMIN + this
constexpr long kLockTimerRepeatNs = 100'000'000;  // again every 0.1 s, in case one came early

void OnLockTimer(int) {}

// flock(LOCK_EX) that gives up after patienceMs; true once held, else false with errno
// (EWOULDBLOCK when the patience ran out).  The wait is a plain blocking flock, so the system
// shows this process as a waiter of the lock; a timer on this thread breaks it off.
bool LockWithin(int fd, int patienceMs)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return false;
    const int signal = SIGRTMIN + kLockTimerSignalOffset;
    static std::once_flag installed;
    std::call_once(installed, [signal] {
        struct sigaction action {};
        action.sa_handler = OnLockTimer;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    });
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = static_cast<pid_t>(::gettid());
    timer_t timer {};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return false;
    struct itimerspec when {};
    when.it_value.tv_sec = patienceMs / 1000;
    when.it_value.tv_nsec = static_cast<long>(patienceMs % 1000) * 1'000'000 + 1;
    when.it_interval.tv_nsec = kLockTimerRepeatNs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    ::timer_settime(timer, 0, &when, nullptr);
    bool held = false;
    int failure = 0;
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) {
            held = true;
            break;
        }
        failure = errno;
        if (failure != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            failure = EWOULDBLOCK;
            break;
        }
    }
    ::timer_delete(timer);
    errno = failure;
    return held;
}

}  // namespace

void SetFolderLockPatience(int milliseconds) { gLockPatienceMs = milliseconds >= 0 ? milliseconds : kDefaultLockPatienceMs; }

bool IsReadOnlyFile(const std::string& path)
{
    const std::string target = FinalTarget(ResolvePath(path));
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return (st.st_mode & kAnyWriteBit) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

std::string ReplaceRefusal(const std::string& path)
{
    const std::string resolved = ResolvePath(path);
    std::string target;
    if (FinalTarget(resolved, target) != ioOk)
        return RefusalReason(resolved, TLinks::Trusted);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode))
        return ReadFailureText(target, ioAccessDenied);
    if (IsReadOnlyFile(target)) {
        const std::string why = RefusalReason(target, TLinks::Trusted);
        return why.empty() ? "it is marked read-only" : why;
    }
    return {};
}

TFolderLock::TFolderLock(const std::string& folder)
{
    const std::string dir = folder.empty() ? std::string(".") : folder;
    // Reached once, by descriptors: nothing after this names the folder by its path again.
    TPlace place;
    if (Reach(dir, place, TLastStep::Follow) != 0)
        return;  // no folder to write in: the writer's own open says what is wrong
    const TDescriptor at(::openat(place.Folder.Get(), place.Name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at)
        return;
    Take(at.Get(), dir);
}

TFolderLock::TFolderLock(int folder, const std::string& shown) { Take(folder, shown); }

void TFolderLock::Take(int folder, const std::string& dir)
{
    // Nothing this process could replace in the folder: no writer of ours to keep out.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return;
    struct stat folderSt {};
    if (::fstat(folder, &folderSt) != 0)
        return;
    if (THeldLock* held = HeldByThisThread(folderSt)) {
        ++held->Depth;
        nested_ = true;
        device_ = folderSt.st_dev;
        inode_ = folderSt.st_ino;
        return;
    }
    const std::string name(kFolderLockName);
    path_ = dir + (dir.back() == '/' ? "" : "/") + name;
    auto refuse = [&](const std::string& reason) {
        throw Exceptions::EInOutError("Cannot lock the folder \"" + dir + "\" against other writers: its lock file \"" +
                                          path_ + "\": " + reason,
                                      ioAccessDenied);
    };
    const int patienceMs = gLockPatienceMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    auto givenUp = [&](int failure) {
        throw Exceptions::EInOutError("Cannot lock the folder \"" + dir + "\" against other writers: another writer has held its lock file \"" +
                                          path_ + "\" for " +
                                          (patienceMs % 1000 == 0 ? std::to_string(patienceMs / 1000) + " seconds"
                                                                  : std::to_string(patienceMs) + " ms") +
                                          (failure == EWOULDBLOCK || failure == 0 ? std::string() : std::string(" (") + std::strerror(failure) + ")"),
                                      ioSharingViolation);
    };
    for (;;) {
        // Opened for reading, which is all flock needs, so any user who may open it can wait
        // for it; never through a link, and never waiting on a pipe planted at the name.
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                                kLockFilePermissions);
        if (fd < 0) {
            const int failure = errno;
            if (failure == EINTR)
                continue;
            struct stat there {};
            if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
                refuse(std::string("it cannot be made (") + std::strerror(failure) + ")");
            if (S_ISLNK(there.st_mode))
                refuse("it is a symbolic link" +
                       (there.st_uid == ::geteuid() ? std::string() : " made by " + Paths::UserText(there.st_uid)));
            if (!S_ISREG(there.st_mode))
                refuse("it is not a regular file");
            refuse(there.st_uid == ::geteuid()
                       ? std::string("this user may not read it")
                       : "it belongs to " + Paths::UserText(there.st_uid) + ", and " + Paths::UserText(::geteuid()) +
                             " may not read it");
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            refuse("it is not a regular file");
        }
        // Made just now with the umask's narrowing: every user the folder admits may wait for it.
        if (held.st_uid == ::geteuid() && (held.st_mode & 07777) != kLockFilePermissions)
            (void)::fchmod(fd, kLockFilePermissions);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!LockWithin(fd, static_cast<int>(std::max<int64_t>(left.count(), 0)))) {
            const int failure = errno;
            ::close(fd);
            givenUp(failure);
        }
        // The file at the name now must be the one locked: a holder removes it as it lets go.
        struct stat now {};
        if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino) {
            folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
            if (folder_ < 0) {
                ::close(fd);
                refuse(std::string("the folder cannot be held open (") + std::strerror(errno) + ")");
            }
            fd_ = fd;
            device_ = folderSt.st_dev;
            inode_ = folderSt.st_ino;
            tHeldLocks.push_back({device_, inode_, 1});
            return;
        }
        ::close(fd);
        // Taken from under each attempt for as long as the patience lasts: given up all the same.
        if (std::chrono::steady_clock::now() >= deadline)
            givenUp(0);
    }
}

TFolderLock::~TFolderLock()
{
    if (nested_) {
        if (THeldLock* held = HeldByThisThread(device_, inode_))
            --held->Depth;
        return;
    }
    if (fd_ < 0)
        return;
    std::erase_if(tHeldLocks, [&](const THeldLock& h) { return h.Device == device_ && h.Inode == inode_; });
    // Removed while still held, so a waiter finds its file gone and takes the next one; in the
    // folder locked, wherever it has been moved meanwhile.
    (void)::unlinkat(folder_, std::string(kFolderLockName).c_str(), 0);
    ::close(fd_);  // releases the lock
    ::close(folder_);
}

}  // namespace FileModel
