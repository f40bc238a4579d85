#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pwd.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <string_view>
#include <vector>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"

namespace FileModel {

uint8_t FileMode = fmOpenReadWrite;

std::string Paths::FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Paths::NamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "user NAME (UID)", or "user UID" for an id the system has no name for.
std::string Paths::UserText(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return "user " + std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    return "user " + std::to_string(uid);
}

namespace {

constexpr mode_t kNewFilePermissions = 0666;  // narrowed by the umask
constexpr mode_t kPermissionBits = 07777;      // what a replacing file takes from the old one
constexpr mode_t kReadWriteBits = 0666;        // what a file of fixed name takes from its table
constexpr mode_t kOwnerReadWrite = 0600;       // its owner always keeps
constexpr mode_t kPrivatePermissions = 0600;   // a new file until it has the permissions it takes
constexpr int64_t kIoChunk = int64_t{1} << 30;  // largest single read or write request
constexpr std::size_t kReadBlock = 65536;       // ReadWholeFile's reads

TWholeFileWriteHook gWholeFileWriteHook = nullptr;
TWholeFileWriteHook gWholeFilePlacedHook = nullptr;
TReplaceHook gBeforeReplaceHook = nullptr;
// What the system shows for a descriptor whose folder has no path within PATH_MAX.
constexpr std::string_view kDescriptorPathPrefix = "/proc/self/fd/";
bool gDiskFull = false;
bool gReadError = false;
TFault gFault = TFault::None;
int64_t gFaultAfter = 0;  // bytes (short write) or calls (flush, replace) still let through

// True when the planned fault strikes this call of kind.
bool FaultStrikes(TFault kind)
{
    if (gFault != kind)
        return false;
    if (gFaultAfter > 0) {
        --gFaultAfter;
        return false;
    }
    return true;
}
// Stamps are unique across handles, and handles may live on different threads.
std::atomic<uint64_t> gLastChangeStamp{0};

// The permissions a plain create gives a file now: 0666 less the umask.  The umask is read
// from /proc, which does not change it; only where that cannot be read is it set and put back.
mode_t NewFilePermissions()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return kNewFilePermissions & ~static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return kNewFilePermissions & ~mask;
}

// errno of a failed call to the numeric result; fallback is the operation's own code.
int ResultFromErrno(int e, int fallback)
{
    switch (e) {
    case ENOENT: return ioFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return ioPathNotFound;
    case EMFILE: case ENFILE: return ioTooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EEXIST: return ioAccessDenied;
    case EBADF: return ioInvalidHandle;
    case ENOSPC: case EDQUOT: case EFBIG: return ioWriteError;
    default: return fallback;
    }
}

using Paths::FolderOf;
using Paths::UserText;

bool ParentExists(const std::string& path)
{
    if (path.find('/') == std::string::npos)
        return true;
    std::string parent = FolderOf(path);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The result of a failed open: a missing file in an existing folder is 2, otherwise 3.
int OpenFailure(int e, const std::string& path)
{
    if (e == ENOENT && !ParentExists(path))
        return ioPathNotFound;
    return ResultFromErrno(e, ioAccessDenied);
}

bool ValidMode(uint8_t mode)
{
    return (mode & fmAccessMask) <= fmOpenReadWrite && (mode & fmShareMask) <= fmShareDenyNone;
}

bool SharedMode(uint8_t mode) { return (mode & fmShareMask) == fmShareDenyNone; }

int SetOfdLock(int fd, short type, int64_t offset, int64_t length)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    fl.l_pid = 0;  // must be 0 for open-file-description locks
    int r;
    do
        r = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

bool Overlaps(int64_t a, int64_t aLength, int64_t b, int64_t bLength)
{
    return a < b + bLength && b < a + aLength;
}

// Code page 1252 comparison without regard to case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (CodePages::LowerChar(static_cast<uint8_t>(a[i])) != CodePages::LowerChar(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The first entry of folder, in sorted order, that equals name without regard to case.
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return false;
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (entry != "." && entry != ".." && SameNameIgnoringCase(entry, name))
            matches.emplace_back(entry);
    }
    ::closedir(d);
    if (matches.empty())
        return false;
    found = *std::min_element(matches.begin(), matches.end());
    return true;
}

// True when some handle holds the file's share byte (the file is open somewhere).
bool OpenElsewhere(const std::string& path)
{
    // Never waiting on a pipe or device that took the file's place.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareLockOffset;
    fl.l_len = 1;
    bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Follows the links at path by the path rule (Reach): 0 and target (the file the last one names,
// or where nothing is yet, the name it gives), 5 at a link refused (refusedBy: its maker), 3 for
// a loop of links.  A path that cannot be walked for another reason is its own target, for the
// open that follows to report.
int FollowTrustedLinks(const std::string& path, std::string& target, uid_t* refusedBy = nullptr)
{
    TPlace place;
    TRefusedLink refused;
    switch (Reach(path, place, TLastStep::Follow, &refused)) {
    case 0:
        target = place.Path();
        // A folder deeper than PATH_MAX has no path the system could give: the path as given
        // reaches the file all the same, walked step by step, where its last step is no link.
        if (target.starts_with(kDescriptorPathPrefix)) {
            TPlace named;
            struct stat st {};
            if (Reach(path, named, TLastStep::Keep) != 0 ||
                (::fstatat(named.Folder.Get(), named.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
                return ioPathNotFound;
            target = path;
        }
        return ioOk;
    case EACCES:
        if (refused.Link.empty())
            break;
        if (refusedBy)
            *refusedBy = refused.Owner;
        return ioAccessDenied;
    case ELOOP:
        return ioPathNotFound;
    default:
        break;
    }
    target = path;
    return ioOk;
}

// Whether users other than its owner may make names in the folder holding path.
bool OthersMayWriteFolderOf(const std::string& path)
{
    struct stat folder {};
    return ::stat(FolderOf(path).c_str(), &folder) != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The open flags that keep a file from being reached through a link where links are refused or
// followed only where trusted (those were followed by the walk), and a device or pipe from
// stalling any open: what was opened is checked before it is used.
int LinkFlags(TLinks links) { return links == TLinks::Follow ? O_NONBLOCK : O_NOFOLLOW | O_NONBLOCK; }

// Opens path for an open with links: a plain open for Follow, else walked by the path rule, the
// last step followed by it for Trusted and kept (so a link there is refused) for Refuse.
int OpenWithLinks(const std::string& path, int flags, TLinks links, mode_t mode = 0)
{
    if (links == TLinks::Follow)
        return ::open(path.c_str(), flags | LinkFlags(links) | O_NOCTTY | O_CLOEXEC, mode);
    return OpenByRule(path, flags | LinkFlags(links) | O_NOCTTY, mode,
                      links == TLinks::Trusted ? TLastStep::Follow : TLastStep::Keep);
}

// Whether a descriptor opened at path may be used: a regular file, and where links are refused
// or trusted one with one name (a second name could be another user's link to a file of this
// user's), or for Trusted with more names in a folder that only its owner may write.  The
// open's O_NONBLOCK is taken back.
bool PlainFileWhereRefused(int fd, TLinks links, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (links != TLinks::Follow && st.st_nlink != 1 && (links == TLinks::Refuse || OthersMayWriteFolderOf(path)))
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A failed open where links are refused or trusted: a link at the name is 5, not a missing path.
int OpenFailure(int e, const std::string& path, TLinks links)
{
    return links != TLinks::Follow && e == ELOOP ? ioAccessDenied : OpenFailure(e, path);
}


}  // namespace

int FinalTarget(const std::string& path, std::string& target) { return FollowTrustedLinks(path, target); }

std::string FinalTarget(const std::string& path)
{
    std::string target;
    return FinalTarget(path, target) == ioOk ? target : path;
}

std::string FolderOfFile(const std::string& path) { return FolderOf(FinalTarget(ResolvePath(path))); }

namespace {

// ---- Reads through a mapping ----

constexpr int64_t kMinMapLength = int64_t{1} << 16;
constexpr int64_t kMaxMapLength = int64_t{1} << 46;  // beyond: read as before

// The first touch of a mapping's page costs a fault, and the kernel then maps the file's cached
// pages around it, kMapStretch bytes in all: several times a pread of a page.  Later reads of
// the stretch cost no system call at all.  So a stretch is read by pread until it has been
// read kReadsBeforeMapping times, and through the mapping from then on: reads scattered over
// a large file (lookups after an open) pay a pread each, and stretches read again and again
// (the upper pages of an index, a scan's pages) pay one fault for all their later reads.
constexpr int64_t kMapStretch = int64_t{1} << 16;
constexpr uint8_t kReadsBeforeMapping = 8;

// Reads count bytes at position whole, counting the calls in calls; false when the file
// holds fewer or a read fails.
bool PreadWhole(int fd, void* buffer, std::size_t count, int64_t position, uint64_t& calls)
{
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ++calls;
        const ssize_t n = ::pread(fd, p + done, count - done, position + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// File systems whose mappings show the one page cache that reads and writes of every program
// go through.  Network file systems revalidate on reads and locks, which a mapping skips, and
// user-space ones may keep their own caches: those read as before.
bool MappingShowsEveryWrite(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC: return true;
    default: return false;
    }
}

// The copy in progress on this thread, to be abandoned when its source page is gone.
thread_local sigjmp_buf* tBusGuard = nullptr;
struct sigaction gPreviousBusAction {};

void OnBusError(int signal, siginfo_t* info, void*)
{
    if (sigjmp_buf* guard = tBusGuard) {
        tBusGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    // Not one of our copies: whoever handled the signal before takes it.  A fault repeats
    // when the instruction runs again; a signal sent by a program is sent once more.
    ::sigaction(SIGBUS, &gPreviousBusAction, nullptr);
    if (info->si_code <= 0)
        ::raise(signal);
}

void InstallBusGuard()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // Not deferred: the jump out of the handler then leaves the signal mask as it was.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPreviousBusAction);
    });
}

// Copies count bytes; false when a source page was cut off from its file.
bool CopyGuarded(void* to, const void* from, std::size_t count)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0)
        return false;
    tBusGuard = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tBusGuard = nullptr;
    return true;
}

}  // namespace

std::string ResultText(int code)
{
    switch (code) {
    case ioOk: return "No error";
    case ioFileNotFound: return "File not found";
    case ioPathNotFound: return "Path not found";
    case ioTooManyOpenFiles: return "Too many open files";
    case ioAccessDenied: return "File access denied";
    case ioInvalidHandle: return "Invalid file handle";
    case ioInvalidAccessCode: return "Invalid file access code";
    case ioSeekError: return "Disk seek error";
    case ioSharingViolation: return "File sharing violation";
    case ioLockViolation: return "File lock violation";
    case ioInvalidParameter: return "Invalid parameter";
    case ioNotLocked: return "Range not locked";
    case ioReadError: return "Disk read error";
    case ioWriteError: return "Disk write error (probable cause: Disk Full).";
    case ioFileNotOpen: return "File not open";
    case ioFolderMoved: return "The folder was moved or renamed meanwhile";
    default: return "I/O error " + std::to_string(code);
    }
}

void Check(int result, const TFile& file, const std::string& operation)
{
    if (result != ioOk)
        throw Exceptions::EInOutError("Cannot " + operation + " " + (file.Name().empty() ? "file" : file.Name()) + ": " +
                                          ResultText(result) + " (" + std::to_string(result) + ")",
                                      result);
}

std::string ResolvePath(const std::string& path)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || Exists(p))
        return p;
    std::string result;
    std::size_t i = 0;
    if (p[0] == '/') {
        result = "/";
        i = 1;
    }
    bool resolving = true;  // stops at the first component that matches nothing
    while (i <= p.size()) {
        std::size_t slash = p.find('/', i);
        if (slash == std::string::npos)
            slash = p.size();
        std::string part = p.substr(i, slash - i);
        if (!part.empty()) {
            std::string folder = result;
            std::string candidate = result + part;
            if (resolving && part != "." && part != ".." && !Exists(candidate)) {
                std::string found;
                if (FindIgnoringCase(folder, part, found))
                    candidate = result + found;
                else
                    resolving = false;
            }
            result = candidate;
        }
        if (slash < p.size() && (result.empty() || result.back() != '/'))
            result += '/';
        i = slash + 1;
    }
    return result;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RefusalReason(const std::string& path, TLinks links)
{
    std::string p = ResolvePath(path);
    if (links != TLinks::Follow) {
        const TLastStep last = links == TLinks::Trusted ? TLastStep::Follow : TLastStep::Keep;
        if (std::string why = PathRuleRefusal(p, last); !why.empty())
            return why;
    }
    if (links == TLinks::Trusted) {
        std::string target;
        (void)FollowTrustedLinks(p, target);
        p = target;
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return {};
    const uid_t me = ::geteuid();
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link" + (st.st_uid == me ? std::string() : " made by " + UserText(st.st_uid));
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (st.st_nlink > 1 && links != TLinks::Trusted)
        return "it has " + std::to_string(st.st_nlink) + " names (hard links)";
    if (st.st_nlink > 1 && OthersMayWriteFolderOf(p))
        return "it has " + std::to_string(st.st_nlink) + " names (hard links) in a folder that other users may write";
    if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0)
        return st.st_uid == me ? "this user may not write it"
                               : "it belongs to " + UserText(st.st_uid) + ", and " + UserText(me) + " may not write it";
    return {};
}

std::string ReadFailureText(const std::string& path, int result)
{
    const std::string p = ResolvePath(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return "it is a folder, not a file";
        if (S_ISFIFO(st.st_mode))
            return "it is a named pipe (FIFO), not a regular file";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return "it is a device, not a regular file";
        if (S_ISSOCK(st.st_mode))
            return "it is a socket, not a regular file";
        if (!S_ISREG(st.st_mode))
            return "it is not a regular file";
        if (::faccessat(AT_FDCWD, p.c_str(), R_OK, AT_EACCESS) != 0) {
            const uid_t me = ::geteuid();
            return st.st_uid == me ? "this user may not read it"
                                   : "it belongs to " + UserText(st.st_uid) + ", and " + UserText(me) +
                                         " may not read it";
        }
    }
    return ResultText(result);
}

int Erase(const std::string& path)
{
    std::string p = ResolvePath(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ioAccessDenied;
    // As on Windows, a file that is open cannot be removed from under its users.
    if (S_ISREG(st.st_mode) && OpenElsewhere(p))
        return ioSharingViolation;
    if (RemoveByRule(p) != 0)
        return OpenFailure(errno, p);
    return ioOk;
}

int EraseOwnLeftover(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return OpenFailure(errno, path);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return ioAccessDenied;
    // Removed under the share lock: a writer that made the file a moment ago takes that lock
    // before it writes, so it either keeps its file or finds it gone and makes another.
    TDescriptor held(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!held)
        return Erase(path);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareLockOffset;
    fl.l_len = 1;
    struct stat again {}, named {};
    if (::fcntl(held.Get(), F_OFD_SETLK, &fl) != 0)
        return ioSharingViolation;
    if (::fstat(held.Get(), &again) != 0 || ::lstat(path.c_str(), &named) != 0 || again.st_ino != named.st_ino ||
        again.st_dev != named.st_dev || again.st_nlink != 1)
        return ioAccessDenied;
    if (RemoveByRule(path) != 0)
        return OpenFailure(errno, path);
    return ioOk;
}

bool InUse(const std::string& path) { return OpenElsewhere(ResolvePath(path)); }

bool Writable(const std::string& path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
        return true;
    return errno != EROFS && errno != EACCES && errno != EPERM;
}

int Rename(const std::string& oldPath, const std::string& newPath)
{
    std::string from = ResolvePath(oldPath);
    std::string to = ResolvePath(newPath);
    if (OpenElsewhere(from))
        return ioSharingViolation;
    TPlace fromPlace, toPlace;
    if (const int failure = Reach(from, fromPlace, TLastStep::Keep); failure != 0)
        return OpenFailure(failure, from);
    if (const int failure = Reach(to, toPlace, TLastStep::Keep); failure != 0)
        return OpenFailure(failure, to);
    if (::renameat2(fromPlace.Folder.Get(), fromPlace.Name.c_str(), toPlace.Folder.Get(), toPlace.Name.c_str(),
                    RENAME_NOREPLACE) != 0)
        return OpenFailure(errno, errno == EEXIST ? to : from);
    return ioOk;
}

int OpenRegularForReading(const std::string& path)
{
    // Without waiting: a named pipe (or a device) at the name would otherwise hold the open,
    // and then every read, until some other program wrote to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    int failure = 0;
    if (::fstat(fd, &st) != 0)
        failure = errno;
    else if (S_ISDIR(st.st_mode))
        failure = EISDIR;
    else if (!S_ISREG(st.st_mode))
        failure = ENOTSUP;
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        failure = errno;
    if (failure == 0)
        return fd;
    ::close(fd);
    errno = failure;
    return -1;
}

namespace {

// Reads what is left of fd into bytes (emptied on failure) and closes it; 0 or the result.
int ReadToEndAndClose(int fd, std::string& bytes)
{
    bytes.clear();
    char block[kReadBlock];
    int rc = ioOk;
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n > 0) {
            bytes.append(block, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            rc = ResultFromErrno(errno, ioReadError);
        break;
    }
    ::close(fd);
    if (rc != ioOk)
        bytes.clear();
    return rc;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    // A plain read, no share lock: a writer that has just put its file in place (and still
    // holds it) must not make readers fail.
    const std::string p = ResolvePath(path);
    // A write in place under way, or killed part-way, has the file's old bytes whole beside it.
    if (const int kept = Scratch::OpenKeptCopy(p); kept >= 0)
        return ReadToEndAndClose(kept, bytes);
    const int fd = OpenRegularForReading(p);
    if (fd < 0)
        return errno == EISDIR || errno == ENOTSUP ? ioAccessDenied : OpenFailure(errno, p);
    const int rc = ReadToEndAndClose(fd, bytes);
    // A write in place that began while the file was read: its copy holds the file whole.
    if (rc == ioOk)
        if (const int kept = Scratch::OpenKeptCopy(p); kept >= 0)
            return ReadToEndAndClose(kept, bytes);
    return rc;
}

void SetWholeFileWriteHook(TWholeFileWriteHook hook) { gWholeFileWriteHook = hook; }

void SetWholeFilePlacedHook(TWholeFileWriteHook hook) { gWholeFilePlacedHook = hook; }

void SetBeforeReplaceHook(TReplaceHook hook) { gBeforeReplaceHook = hook; }

int WriteWholeFile(const std::string& path, std::string_view bytes, TWholeFileBits bits)
{
    if (gWholeFileWriteHook)
        gWholeFileWriteHook(path);
    // A rename would replace a file marked read-only, another user's, or a pipe as readily
    // as any other.
    if (!ReplaceRefusal(path).empty())
        return ioAccessDenied;
    TFile out;
    if (int rc = out.CreateReplacement(path); rc != ioOk)
        return rc;
    int64_t moved = 0;
    int rc = out.BlockWrite(bytes.data(), static_cast<int64_t>(bytes.size()), &moved);
    if (rc == ioOk && moved != static_cast<int64_t>(bytes.size()))
        rc = ioWriteError;
    if (rc == ioOk)
        rc = out.Flush();
    if (rc == ioOk)
        rc = out.ReplaceTaking(path, nullptr, true);
    if (rc == ioOk && gWholeFilePlacedHook)
        gWholeFilePlacedHook(path);
    if (rc == ioOk && bits == TWholeFileBits::Runnable)
        rc = MakeRunnable(out.Handle());
    // A file that never got its place goes: one without a name goes with its handle.
    const std::string leftover = out.ScratchName();
    (void)out.Close();
    if (rc != ioOk && !leftover.empty())
        (void)::unlink(leftover.c_str());
    return rc;
}

// ---- TFile ----

void InjectFault(TFault fault, int64_t after)
{
    gFault = fault;
    gFaultAfter = std::max<int64_t>(after, 0);
    Faults::Plan(fault, after);
}

bool InjectedFaultStruck() { return Faults::Struck(); }

void KeepAtPowerLoss(uint64_t writes) { Faults::Keep(writes); }

void PowerLossAtEnd() { Faults::PowerGoesAtEnd(); }

void TFile::SimulateDiskFull(bool on) { gDiskFull = on; }
void TFile::SimulateReadError(bool on) { gReadError = on; }
bool TFile::ReadErrorSimulated() { return gReadError; }

void TFile::Touch() { changeStamp_ = gLastChangeStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

TFile::~TFile() { CloseQuietly(); }

TFile::TFile(TFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      fdWritable_(other.fdWritable_),
      mode_(other.mode_),
      pos_(other.pos_),
      lastResult_(other.lastResult_),
      errorMode_(other.errorMode_),
      name_(std::move(other.name_)),
      locks_(std::move(other.locks_)),
      unflushed_(std::exchange(other.unflushed_, false)),
      unnamed_(std::exchange(other.unnamed_, false)),
      scratchName_(std::exchange(other.scratchName_, {})),
      madeInDevice_(std::exchange(other.madeInDevice_, 0)),
      madeInInode_(std::exchange(other.madeInInode_, 0))
{
    other.locks_.clear();
    TakeMappingOf(other);
    Touch();
    other.Touch();
}

void TFile::TakeMappingOf(TFile& other)
{
    map_ = std::exchange(other.map_, nullptr);
    mapLength_ = std::exchange(other.mapLength_, 0);
    knownSize_ = std::exchange(other.knownSize_, 0);
    mapState_ = std::exchange(other.mapState_, TMapState::Untried);
    readsBeforeMapping_ = std::exchange(other.readsBeforeMapping_, {});
    lastEnd_ = std::exchange(other.lastEnd_, kNoRead);
    readCalls_ = std::exchange(other.readCalls_, 0);
}

void TFile::Unmap()
{
    if (map_)
        ::munmap(const_cast<uint8_t*>(map_), static_cast<size_t>(mapLength_));
    map_ = nullptr;
    mapLength_ = 0;
    knownSize_ = 0;
    mapState_ = TMapState::Untried;
    readsBeforeMapping_.clear();
    lastEnd_ = kNoRead;
}

bool TFile::MappingUsable()
{
    if (mapState_ == TMapState::Untried) {
        mapState_ = MappingShowsEveryWrite(fd_) ? TMapState::Usable : TMapState::Unusable;
        if (mapState_ == TMapState::Usable)
            InstallBusGuard();
    }
    return mapState_ == TMapState::Usable;
}

bool TFile::MapAtLeast(int64_t end)
{
    if (!MappingUsable() || end > kMaxMapLength)
        return false;
    // Room to grow, so that a file that others keep appending to is seldom mapped again.
    const int64_t length = std::max(kMinMapLength, static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(end))));
    void* p = map_ ? ::mremap(const_cast<uint8_t*>(map_), static_cast<size_t>(mapLength_), static_cast<size_t>(length),
                              MREMAP_MAYMOVE)
                   : ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        const int64_t known = knownSize_;
        Unmap();
        knownSize_ = known;
        mapState_ = TMapState::Unusable;
        return false;
    }
    map_ = static_cast<const uint8_t*>(p);
    mapLength_ = length;
    return true;
}

bool TFile::ReadThroughMapping(int64_t position, void* buffer, std::size_t count)
{
    if (fd_ < 0 || gReadError || !CanRead() || count == 0 || position < 0 ||
        static_cast<int64_t>(count) > knownSize_ - position || position > kMaxMapLength - static_cast<int64_t>(count) ||
        !MappingUsable())
        return false;
    const int64_t end = position + static_cast<int64_t>(count);
    if (!MappingServes(position, end)) {
        if (!PreadWhole(fd_, buffer, count, position, readCalls_))
            return false;
    } else {
        if (end > mapLength_ && !MapAtLeast(knownSize_))
            return false;
        if (!CopyGuarded(buffer, map_ + position, count))
            return false;
    }
    pos_ = end;
    lastResult_ = ioOk;
    return true;
}

bool TFile::MappingServes(int64_t position, int64_t end)
{
    const auto first = static_cast<std::size_t>(position / kMapStretch);
    const auto last = static_cast<std::size_t>((end - 1) / kMapStretch);
    if (readsBeforeMapping_.size() <= last)
        readsBeforeMapping_.resize(last + 1, 0);
    // A read that starts where this handle's last one ended, or a little further on, goes
    // through the file (a scan): the mapping serves it from the start.
    const bool onward = position >= lastEnd_ && position / kMapStretch <= lastEnd_ / kMapStretch + 1;
    lastEnd_ = end;
    bool serves = true;
    for (std::size_t i = first; i <= last; ++i) {
        uint8_t& reads = readsBeforeMapping_[i];
        if (onward)
            reads = kReadsBeforeMapping;
        else if (reads < kReadsBeforeMapping) {
            ++reads;
            serves = false;
        }
    }
    return serves;
}

TFile& TFile::operator=(TFile&& other) noexcept
{
    if (this != &other) {
        CloseQuietly();
        fd_ = std::exchange(other.fd_, -1);
        fdWritable_ = other.fdWritable_;
        mode_ = other.mode_;
        pos_ = other.pos_;
        lastResult_ = other.lastResult_;
        errorMode_ = other.errorMode_;
        name_ = std::move(other.name_);
        locks_ = std::move(other.locks_);
        other.locks_.clear();
        unflushed_ = std::exchange(other.unflushed_, false);
        unnamed_ = std::exchange(other.unnamed_, false);
        scratchName_ = std::exchange(other.scratchName_, {});
        madeInDevice_ = std::exchange(other.madeInDevice_, 0);
        madeInInode_ = std::exchange(other.madeInInode_, 0);
        TakeMappingOf(other);
        Touch();
        other.Touch();
    }
    return *this;
}

bool TFile::CanWrite() const
{
    uint8_t access = mode_ & fmAccessMask;
    return fd_ >= 0 && (access == fmOpenWrite || access == fmOpenReadWrite);
}

bool TFile::CanRead() const
{
    uint8_t access = mode_ & fmAccessMask;
    return fd_ >= 0 && (access == fmOpenRead || access == fmOpenReadWrite);
}

int TFile::Finish(int code, const char* operation)
{
    lastResult_ = code;
    if (code != ioOk && errorMode_ == TErrorMode::RaiseException)
        Check(code, *this, operation);
    return code;
}

void TFile::CloseQuietly()
{
    Touch();
    Unmap();
    if (fd_ >= 0)
        ::close(fd_);  // the kernel drops the handle's OFD locks with its last descriptor
    fd_ = -1;
    locks_.clear();
    unflushed_ = false;
    unnamed_ = false;
    scratchName_.clear();
    madeInDevice_ = 0;
    madeInInode_ = 0;
}

int TFile::TakeShareLock(bool exclusive)
{
    // A descriptor open only for reading cannot hold a write lock: there the share mode is
    // a read lock, which still keeps out every exclusive open.
    short type = exclusive && fdWritable_ ? F_WRLCK : F_RDLCK;
    int e = SetOfdLock(fd_, type, kShareLockOffset, 1);
    if (e == 0)
        return ioOk;
    return (e == EAGAIN || e == EACCES) ? ioSharingViolation : ResultFromErrno(e, ioSharingViolation);
}

int TFile::Open(const std::string& path, uint8_t mode, TLinks links)
{
    CloseQuietly();
    name_ = ResolvePath(path);
    mode_ = mode;
    pos_ = 0;
    if (!ValidMode(mode))
        return Finish(ioInvalidAccessCode, "open");
    uint8_t access = mode & fmAccessMask;
    const std::string& at = name_;
    // Locks need a descriptor open for writing, so open read/write whenever the file allows
    // it; the mode byte still decides what this handle may do.
    int fd = OpenWithLinks(at, O_RDWR, links);
    fdWritable_ = fd >= 0;
    if (fd < 0 && access == fmOpenRead && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        fd = OpenWithLinks(at, O_RDONLY, links);
    if (fd < 0)
        return Finish(OpenFailure(errno, at, links), "open");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        !PlainFileWhereRefused(fd, links, links == TLinks::Trusted ? FinalTarget(at) : at)) {
        ::close(fd);
        return Finish(ioAccessDenied, "open");
    }
    fd_ = fd;
    knownSize_ = st.st_size;
    if (int r = TakeShareLock(!SharedMode(mode)); r != ioOk) {
        CloseQuietly();
        return Finish(r, "open");
    }
    return Finish(ioOk, "open");
}

int TFile::Create(const std::string& path, uint8_t mode, TLinks links)
{
    CloseQuietly();
    name_ = ResolvePath(path);
    mode_ = static_cast<uint8_t>((mode & fmShareMask) | fmOpenReadWrite);
    pos_ = 0;
    if (!ValidMode(mode))
        return Finish(ioInvalidAccessCode, "create");
    const std::string& at = name_;
    // No O_TRUNC: the file is emptied only once this handle holds it alone.
    int fd = OpenWithLinks(at, O_RDWR | O_CREAT, links, kNewFilePermissions);
    if (fd < 0)
        return Finish(OpenFailure(errno, at, links), "create");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !PlainFileWhereRefused(fd, links, links == TLinks::Trusted ? FinalTarget(at) : at)) {
        ::close(fd);
        return Finish(ioAccessDenied, "create");
    }
    fd_ = fd;
    fdWritable_ = true;
    if (int r = TakeShareLock(true); r != ioOk) {
        CloseQuietly();
        return Finish(r, "create");
    }
    if (gDiskFull || ::ftruncate(fd_, 0) != 0) {
        int r = gDiskFull ? ioWriteError : ResultFromErrno(errno, ioWriteError);
        CloseQuietly();
        return Finish(r, "create");
    }
    if (SharedMode(mode_) && TakeShareLock(false) != ioOk) {
        CloseQuietly();
        return Finish(ioSharingViolation, "create");
    }
    return Finish(ioOk, "create");
}

int TFile::Close()
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "close");
    Touch();
    Unmap();
    int r = ::close(fd_);
    int e = errno;
    fd_ = -1;
    locks_.clear();
    // Even a failed close releases the descriptor; only report what it says about the data.
    return Finish(r == 0 || e == EINTR ? ioOk : ResultFromErrno(e, ioWriteError), "close");
}

int TFile::Seek(int64_t position)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "seek in");
    if (position < 0)
        return Finish(ioSeekError, "seek in");
    pos_ = position;
    return Finish(ioOk, "seek in");
}

int TFile::Position(int64_t& position)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "read the position of");
    position = pos_;
    return Finish(ioOk, "read the position of");
}

int TFile::Size(int64_t& size)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "read the size of");
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Finish(ResultFromErrno(errno, ioReadError), "read the size of");
    size = st.st_size;
    knownSize_ = size;
    return Finish(ioOk, "read the size of");
}

int TFile::BlockRead(void* buffer, int64_t count, int64_t* moved)
{
    if (moved)
        *moved = 0;
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "read");
    if (!CanRead())
        return Finish(ioAccessDenied, "read");
    if (count < 0)
        return Finish(ioInvalidParameter, "read");
    if (gReadError)
        return Finish(ioReadError, "read");
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ++readCalls_;
        ssize_t n = ::pread(fd_, p + done, static_cast<size_t>(std::min(count - done, kIoChunk)), pos_ + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            pos_ += done;
            if (moved)
                *moved = done;
            return Finish(ioReadError, "read");
        }
        if (n == 0)
            break;
        done += n;
    }
    pos_ += done;
    if (moved)
        *moved = done;
    return Finish(done < count && !moved ? ioReadError : ioOk, "read");
}

int TFile::BlockWrite(const void* buffer, int64_t count, int64_t* moved)
{
    if (moved)
        *moved = 0;
    Touch();
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "write");
    if (!CanWrite())
        return Finish(ioAccessDenied, "write");
    if (count < 0)
        return Finish(ioInvalidParameter, "write");
    const auto* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    int result = ioOk;
    if (Faults::Armed && Faults::BeforeWrite(fd_, pos_, count, buffer) == Faults::TVerdict::Fail)
        return Finish(ioWriteError, "write");
    unflushed_ = true;
    while (done < count) {
        int64_t chunk = std::min(count - done, kIoChunk);
        if (gFault == TFault::ShortWrite)
            chunk = std::min(chunk, gFaultAfter);
        if (gDiskFull || chunk == 0) {
            result = ioWriteError;
            break;
        }
        ssize_t n = ::pwrite(fd_, p + done, static_cast<size_t>(chunk), pos_ + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = ResultFromErrno(errno, ioWriteError);
            break;
        }
        if (n == 0) {
            result = ioWriteError;
            break;
        }
        done += n;
        if (gFault == TFault::ShortWrite)
            gFaultAfter -= n;
    }
    knownSize_ = std::max(knownSize_, pos_ + done);
    pos_ += done;
    if (moved) {
        *moved = done;
        // A disk that filled up part-way is told by moved; other failures stay failures.
        if (result == ioWriteError && done > 0)
            result = ioOk;
    }
    return Finish(result, "write");
}

int TFile::Truncate() { return SetSize(pos_); }

int TFile::SetSize(int64_t size)
{
    Touch();
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "truncate");
    if (!CanWrite())
        return Finish(ioAccessDenied, "truncate");
    if (size < 0)
        return Finish(ioInvalidParameter, "truncate");
    if (gDiskFull)
        return Finish(ioWriteError, "truncate");
    if (Faults::Armed && Faults::BeforeResize(fd_, size) == Faults::TVerdict::Fail)
        return Finish(ioWriteError, "truncate");
    unflushed_ = true;
    int r;
    do
        r = ::ftruncate(fd_, size);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        knownSize_ = size;
    return Finish(r == 0 ? ioOk : ResultFromErrno(errno, ioWriteError), "truncate");
}

int TFile::Flush()
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "flush");
    if (FaultStrikes(TFault::FlushFails))
        return Finish(ioWriteError, "flush");
    if (Faults::Armed && Faults::BeforeFlush(fd_) == Faults::TVerdict::Fail)
        return Finish(ioWriteError, "flush");
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)  // EINVAL: a device that keeps nothing
        return Finish(ResultFromErrno(errno, ioWriteError), "flush");
    if (Faults::Armed)
        Faults::Flushed(fd_);
    unflushed_ = false;
    return Finish(ioOk, "flush");
}

int TFile::CreateAnonymous(const std::string& folder)
{
    CloseQuietly();
    const std::string dir = ResolvePath(folder.empty() ? std::string(".") : folder);
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFilePermissions);
    std::string name = dir;
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "scratch.XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return Finish(OpenFailure(errno, pattern), "create");
        ::unlink(pattern.c_str());
        name = pattern;
    }
    fd_ = fd;
    fdWritable_ = true;
    name_ = name;
    mode_ = fmReadWriteExclusive;
    pos_ = 0;
    return Finish(ioOk, "create");
}

int TFile::CreateNew(const std::string& path, uint8_t mode, const TFile& like)
{
    CloseQuietly();
    name_ = ResolvePath(path);
    mode_ = static_cast<uint8_t>((mode & fmShareMask) | fmOpenReadWrite);
    pos_ = 0;
    if (!ValidMode(mode))
        return Finish(ioInvalidAccessCode, "create");
    // Private until it has like's permissions.
    const int fd = OpenByRule(name_, O_RDWR | O_CREAT | O_EXCL, kPrivatePermissions, TLastStep::Keep);
    if (fd < 0)
        return Finish(errno == EEXIST ? ioAccessDenied : OpenFailure(errno, name_), "create");
    fd_ = fd;
    fdWritable_ = true;
    knownSize_ = 0;
    int r = TakePermissionsOf(like);
    if (r == ioOk)
        r = TakeShareLock(!SharedMode(mode_));
    if (r != ioOk) {
        CloseQuietly();
        (void)RemoveByRule(name_);
        return Finish(r, "create");
    }
    return Finish(ioOk, "create");
}

int TFile::TakePermissionsOf(const TFile& like)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "set the permissions of");
    struct stat own {}, theirs {};
    if (::fstat(fd_, &own) != 0)
        return Finish(ResultFromErrno(errno, ioAccessDenied), "set the permissions of");
    if (own.st_uid != ::geteuid() && ::geteuid() != 0)
        return Finish(ioAccessDenied, "set the permissions of");
    const bool known = like.fd_ >= 0 && ::fstat(like.fd_, &theirs) == 0;
    // The owner keeps reading and writing it, whatever like allows: a table made read-only
    // must not shut its own readers out of the file they count themselves in.
    const mode_t bits = ((known ? theirs.st_mode & kReadWriteBits : NewFilePermissions()) | kOwnerReadWrite) |
                        (own.st_mode & ~kReadWriteBits & kPermissionBits);
    // The group first (a change of group may clear set-id bits); only a member may give it.
    if (known && theirs.st_gid != own.st_gid)
        (void)!::fchown(fd_, static_cast<uid_t>(-1), theirs.st_gid);
    if (::fchmod(fd_, bits) != 0)
        return Finish(ResultFromErrno(errno, ioAccessDenied), "set the permissions of");
    return Finish(ioOk, "set the permissions of");
}

int TFile::CreateNew(const std::string& path, TNewFileMaker make)
{
    CloseQuietly();
    name_ = ResolvePath(path);
    std::string target;
    if (int r = FinalTarget(name_, target); r != ioOk)
        return r;
    std::string scratch;
    const int fd = make(target, scratch, kNewFilePermissions);
    if (fd < 0)
        return OpenFailure(errno, target);
    // Where it was made, so that ReplaceFile can tell a folder moved meanwhile.
    TPlace madeIn;
    struct stat folder {};
    if (Reach(target, madeIn, TLastStep::Keep) == 0 && ::fstat(madeIn.Folder.Get(), &folder) == 0) {
        madeInDevice_ = folder.st_dev;
        madeInInode_ = folder.st_ino;
    }
    fd_ = fd;
    unnamed_ = scratch.empty();
    scratchName_ = scratch;
    name_ = unnamed_ ? target : std::move(scratch);
    fdWritable_ = true;
    knownSize_ = 0;
    mode_ = fmReadWriteExclusive;
    pos_ = 0;
    return ioOk;
}

int TFile::CreateBeside(const std::string& path)
{
    if (int r = CreateNew(path, CreateScratchBeside); r != ioOk)
        return Finish(r, "create");
    if (int r = TakeShareLock(true); r != ioOk) {
        CloseQuietly();
        ::unlink(name_.c_str());
        return Finish(r, "create");
    }
    return Finish(ioOk, "create");
}

int TFile::CreateReplacement(const std::string& path)
{
    // The descriptor holds the share lock already.
    return Finish(CreateNew(path, CreateReplacementBeside), "create");
}

int TFile::ReplaceFile(const std::string& path) { return ReplaceTaking(path, nullptr); }

int TFile::ReplaceFile(const std::string& path, const TFile& like) { return ReplaceTaking(path, &like); }

int TFile::ReplaceTaking(const std::string& path, const TFile* like, bool inPlace)
{
    Touch();
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "replace a file with");
    if (gBeforeReplaceHook)
        gBeforeReplaceHook(path);
    const std::string resolved = ResolvePath(path);
    std::string target;
    if (int r = FinalTarget(resolved, target); r != ioOk)
        return Finish(r, "replace a file with");
    // Only a file made in path's folder is swapped in one step: the flush below covers that
    // folder alone.  A caller that names another folder breaks that; another program that moved
    // or renamed a folder on the way since the file was made does not: nothing is replaced.
    const auto folderMovedSinceMade = [&] {
        TPlace made;
        struct stat now {};
        return madeInInode_ != 0 && (Reach(name_, made, TLastStep::Keep) != 0 || ::fstat(made.Folder.Get(), &now) != 0 ||
                                     now.st_dev != madeInDevice_ || now.st_ino != madeInInode_);
    };
    FG_REQUIRE(FolderOf(name_) == FolderOf(target) || folderMovedSinceMade());
    TPlace place;
    const int failure = Reach(target, place, TLastStep::Keep);
    struct stat folder {};
    if (madeInInode_ != 0 &&
        (failure == ENOENT || failure == ENOTDIR ||
         (failure == 0 && (::fstat(place.Folder.Get(), &folder) != 0 || folder.st_dev != madeInDevice_ ||
                           folder.st_ino != madeInInode_)))) {
        // A scratch file went with its folder: its name is where the system now shows it, so
        // that the caller removes it there.
        if (!unnamed_)
            if (const std::string now = DescriptorPath(fd_); !now.starts_with(kDescriptorPathPrefix))
                name_ = scratchName_ = now;
        return Finish(ioFolderMoved, "replace a file with");
    }
    if (failure != 0)
        return Finish(ResultFromErrno(failure, ioAccessDenied), "replace a file with");
    // The file keeps what the one it replaces had besides its bytes, but takes like's
    // permissions where given; a new file those a plain create would give (the scratch file
    // was made private).
    struct stat st {};
    const bool replaces = ::fstatat(place.Folder.Get(), place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(st.st_mode);
    if (const int failure = KeepWhatTheReplacedHad(fd_, place, like ? TKeep::AttributesOnly : TKeep::Everything);
        failure != 0) {
        // The new file would be this user's: the old one takes the new bytes itself instead,
        // and stays its owner's.
        if (failure == EPERM && inPlace && !like) {
            const int written = WriteInPlace(place, fd_);
            if (written != 0)
                return Finish(ResultFromErrno(written, ioAccessDenied), "replace a file with");
            if (!unnamed_)
                ::unlinkat(place.Folder.Get(), Paths::NamePart(name_).c_str(), 0);
            CloseQuietly();
            name_ = resolved;
            return Finish(ioOk, "replace a file with");
        }
        return Finish(ResultFromErrno(failure, ioAccessDenied), "replace a file with");
    }
    if (like) {
        if (int r = TakePermissionsOf(*like); r != ioOk)
            return Finish(r, "replace a file with");
    } else if (!replaces) {
        // A new file has the mode a plain create gives already, but for a mount that makes it
        // another; there the mount's own answer stands (it may refuse every change of mode).
        struct stat made {};
        if (::fstat(fd_, &made) == 0 && (made.st_mode & kPermissionBits) != NewFilePermissions())
            (void)::fchmod(fd_, NewFilePermissions());
    }
    if (FaultStrikes(TFault::ReplaceFails))
        return Finish(ioAccessDenied, "replace a file with");
    if (Faults::Armed && Faults::BeforeReplace(fd_) == Faults::TVerdict::Fail)
        return Finish(ioAccessDenied, "replace a file with");
    std::string from = name_;
    if (unnamed_)
        if (const int failure = Scratch::NameUnnamed(fd_, place, target, from); failure != 0)
            return Finish(ResultFromErrno(failure, ioAccessDenied), "replace a file with");
    const std::string fromName = Paths::NamePart(from);
    if (::renameat(place.Folder.Get(), fromName.c_str(), place.Folder.Get(), place.Name.c_str()) != 0) {
        const int failure = errno;
        if (unnamed_)  // the name given just now: the file goes back to having none
            ::unlinkat(place.Folder.Get(), fromName.c_str(), 0);
        return Finish(ResultFromErrno(failure, ioAccessDenied), "replace a file with");
    }
    unnamed_ = false;
    name_ = resolved;
    scratchName_.clear();
    Scratch::FlushFolder(place);
    if (replaces)
        DropKeptCopy(place);
    return Finish(ioOk, "replace a file with");
}

int TFile::Lock(int64_t offset, int64_t length) { return LockRange(offset, length, fdWritable_ ? F_WRLCK : F_RDLCK); }

int TFile::LockShared(int64_t offset, int64_t length) { return LockRange(offset, length, F_RDLCK); }

int TFile::LockRange(int64_t offset, int64_t length, short type)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "lock");
    if (offset < 0 || length < 1 || offset > INT64_MAX - length)
        return Finish(ioInvalidParameter, "lock");
    for (const auto& [o, l] : locks_)
        if (Overlaps(o, l, offset, length))
            return Finish(ioLockViolation, "lock");
    int e = SetOfdLock(fd_, type, offset, length);
    if (e != 0)
        return Finish((e == EAGAIN || e == EACCES) ? ioLockViolation : ResultFromErrno(e, ioLockViolation), "lock");
    locks_.emplace_back(offset, length);
    return Finish(ioOk, "lock");
}

int TFile::LockInTurn(int64_t offset, int64_t length, const TInTurn& turn)
{
    FG_REQUIRE(turn.Turn < offset || turn.Turn - offset >= length);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(turn.PatienceMs);
    bool haveTurn = false;
    int rc = ioLockViolation;
    for (;;) {
        if (!haveTurn) {
            rc = Lock(turn.Turn, 1);
            haveTurn = rc == ioOk;
        }
        if (haveTurn) {
            rc = Lock(offset, length);
            if (rc == ioOk)
                break;
        }
        if (rc != ioLockViolation || std::chrono::steady_clock::now() >= deadline || (turn.Stop && turn.Stop()))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(turn.PauseMs));
    }
    if (haveTurn)
        (void)Unlock(turn.Turn, 1);
    return Finish(rc, "lock");
}

int TFile::HeldByOthers(int64_t offset, int64_t length, bool& held)
{
    held = false;
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "test a lock on");
    if (offset < 0 || length < 1 || offset > INT64_MAX - length)
        return Finish(ioInvalidParameter, "test a lock on");
    // Asking for a write lock finds a lock of either kind; the kernel leaves out this open
    // file description's own locks.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    fl.l_pid = 0;
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0)
        return Finish(ResultFromErrno(errno, ioLockViolation), "test a lock on");
    held = fl.l_type != F_UNLCK;
    return Finish(ioOk, "test a lock on");
}

int TFile::Unlock(int64_t offset, int64_t length)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "unlock");
    auto it = std::find(locks_.begin(), locks_.end(), std::make_pair(offset, length));
    if (it == locks_.end())
        return Finish(ioNotLocked, "unlock");
    int e = SetOfdLock(fd_, F_UNLCK, offset, length);
    if (e != 0)
        return Finish(ResultFromErrno(e, ioLockViolation), "unlock");
    locks_.erase(it);
    return Finish(ioOk, "unlock");
}

int TFile::GetDate(int32_t& packed)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "read the date of");
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Finish(ResultFromErrno(errno, ioReadError), "read the date of");
    try {
        packed = DateTimes::DateTimeToFileDate(DateTimes::UnixToLocal(st.st_mtime));
    } catch (const Exceptions::EConvertError&) {
        packed = 0;  // a stamp outside the DOS years: no date
    }
    return Finish(ioOk, "read the date of");
}

int TFile::SetDate(int32_t packed)
{
    if (fd_ < 0)
        return Finish(ioFileNotOpen, "set the date of");
    DateTimes::TDateTime dt = 0;
    try {
        dt = DateTimes::FileDateToDateTime(packed);
    } catch (const Exceptions::EConvertError&) {
        return Finish(ioInvalidParameter, "set the date of");
    }
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = DateTimes::LocalToUnix(dt);
    if (::futimens(fd_, times) != 0)
        return Finish(ResultFromErrno(errno, ioAccessDenied), "set the date of");
    return Finish(ioOk, "set the date of");
}

}  // namespace FileModel
