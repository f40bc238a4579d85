// A write tracer for the power-loss tests, loaded into a program with LD_PRELOAD: it records
// every call that changes a file in one folder, with the bytes written, so that the states a
// power loss can leave are built from what the program really asked of the system, apart from
// the file layer's own fault seam.
//
//   FG_WRITE_TRACE=LOG  FG_WRITE_TRACE_DIR=FOLDER  LD_PRELOAD=libwrite_trace.so  program ...
//
// LOG gets one record per call, a line of text and, for a write, its bytes and a newline:
//   W INODE OFFSET COUNT PATH \n BYTES \n   a write (pwrite, write, pwritev), as done
//   T INODE SIZE PATH                       a size change (ftruncate)
//   S INODE PATH                            a flush of a file (fsync, fdatasync)
//   D PATH                                  a flush of the folder itself
//   R FROM \t TO                            a rename
//   U PATH                                  an unlink
//   C COUNT \n TEXT \n                      a mark of the program's own (a write to descriptor -1)
// Files are told apart by their inode, so that a record names a file whatever name it has
// later.  Only regular files inside FOLDER count (not the folder's anonymous files).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static int gLog = -2;  // -2: not opened yet, -1: tracing off
static char gFolder[PATH_MAX];
static size_t gFolderLength;

static void RawWrite(const void* data, size_t count)
{
    const char* p = data;
    while (count > 0) {
        ssize_t n = syscall(SYS_write, gLog, p, count);
        if (n <= 0)
            return;
        p += n;
        count -= (size_t)n;
    }
}

// Opens the log on first use; false when tracing is off.
static int Tracing(void)
{
    if (gLog == -2) {
        const char* log = getenv("FG_WRITE_TRACE");
        const char* folder = getenv("FG_WRITE_TRACE_DIR");
        gLog = -1;
        if (log && folder && realpath(folder, gFolder)) {
            gFolderLength = strlen(gFolder);
            gLog = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
    }
    return gLog >= 0;
}

// The path's own folder is the traced folder.
static int InFolder(const char* path)
{
    if (strncmp(path, gFolder, gFolderLength) != 0 || path[gFolderLength] != '/')
        return 0;
    return strchr(path + gFolderLength + 1, '/') == NULL;
}

// The traced file behind fd: its path and inode; 0 when it is not one (or is the folder: 2).
static int FileOf(int fd, char* path, ino_t* inode)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, PATH_MAX - 1);
    if (n <= 0)
        return 0;
    path[n] = 0;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    *inode = st.st_ino;
    if (S_ISDIR(st.st_mode))
        return strcmp(path, gFolder) == 0 ? 2 : 0;
    if (!S_ISREG(st.st_mode) || strstr(path, " (deleted)"))
        return 0;
    return InFolder(path) ? 1 : 0;
}

// The absolute form of a path given relative to dirfd (the folder part resolved).
static int Absolute(int dirfd, const char* path, char* out)
{
    char base[PATH_MAX];
    if (path[0] == '/') {
        snprintf(base, sizeof base, "%s", path);
    } else {
        char dir[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(dir, sizeof dir))
                return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            ssize_t n = readlink(link, dir, sizeof dir - 1);
            if (n <= 0)
                return 0;
            dir[n] = 0;
        }
        if (snprintf(base, sizeof base, "%s/%s", dir, path) >= (int)sizeof base)
            return 0;
    }
    // The folder resolved (it exists); the last part kept as given.
    char* slash = strrchr(base, '/');
    if (!slash)
        return 0;
    *slash = 0;
    char folder[PATH_MAX];
    if (!realpath(base[0] ? base : "/", folder))
        return 0;
    return snprintf(out, PATH_MAX, "%s/%s", folder, slash + 1) < PATH_MAX;
}

static void Record(const char* format, ...)
{
    char line[3 * PATH_MAX];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        RawWrite(line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static void RecordWrite(int fd, off_t offset, const void* data, ssize_t done)
{
    char path[PATH_MAX];
    ino_t inode;
    if (done <= 0 || FileOf(fd, path, &inode) != 1)
        return;
    Record("W %llu %lld %lld %s\n", (unsigned long long)inode, (long long)offset, (long long)done, path);
    RawWrite(data, (size_t)done);
    RawWrite("\n", 1);
}

// The next definition of name (the C library's, or a sanitizer's in front of it).
#define REAL(name)                      \
    static __typeof__(&name) real_##name; \
    if (!real_##name)                   \
    real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    REAL(pwrite);
    pthread_mutex_lock(&gLock);
    ssize_t done = real_pwrite(fd, buf, count, offset);
    int e = errno;
    if (Tracing())
        RecordWrite(fd, offset, buf, done);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return done;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset)
{
    REAL(pwrite64);
    pthread_mutex_lock(&gLock);
    ssize_t done = real_pwrite64(fd, buf, count, offset);
    int e = errno;
    if (Tracing())
        RecordWrite(fd, offset, buf, done);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return done;
}

ssize_t write(int fd, const void* buf, size_t count)
{
    REAL(write);
    if (fd == -1 && Tracing()) {  // the program's own mark
        pthread_mutex_lock(&gLock);
        Record("C %zu\n", count);
        RawWrite(buf, count);
        RawWrite("\n", 1);
        pthread_mutex_unlock(&gLock);
        errno = EBADF;
        return -1;
    }
    pthread_mutex_lock(&gLock);
    off_t offset = Tracing() ? lseek(fd, 0, SEEK_CUR) : -1;
    ssize_t done = real_write(fd, buf, count);
    int e = errno;
    if (offset >= 0 && done > 0) {
        // O_APPEND writes land at the end: where the write ended tells where it began.
        off_t end = lseek(fd, 0, SEEK_CUR);
        RecordWrite(fd, end >= done ? end - done : offset, buf, done);
    }
    pthread_mutex_unlock(&gLock);
    errno = e;
    return done;
}

ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t offset)
{
    REAL(pwritev);
    pthread_mutex_lock(&gLock);
    ssize_t done = real_pwritev(fd, iov, iovcnt, offset);
    int e = errno;
    if (Tracing() && done > 0) {
        ssize_t left = done;
        off_t at = offset;
        for (int i = 0; i < iovcnt && left > 0; ++i) {
            ssize_t n = (ssize_t)iov[i].iov_len < left ? (ssize_t)iov[i].iov_len : left;
            RecordWrite(fd, at, iov[i].iov_base, n);
            at += n;
            left -= n;
        }
    }
    pthread_mutex_unlock(&gLock);
    errno = e;
    return done;
}

int ftruncate(int fd, off_t length)
{
    REAL(ftruncate);
    pthread_mutex_lock(&gLock);
    int r = real_ftruncate(fd, length);
    int e = errno;
    char path[PATH_MAX];
    ino_t inode;
    if (r == 0 && Tracing() && FileOf(fd, path, &inode) == 1)
        Record("T %llu %lld %s\n", (unsigned long long)inode, (long long)length, path);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return r;
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

static int Flushed(int fd, int r)
{
    int e = errno;
    char path[PATH_MAX];
    ino_t inode;
    if (r == 0 && Tracing()) {
        int kind = FileOf(fd, path, &inode);
        if (kind == 1)
            Record("S %llu %s\n", (unsigned long long)inode, path);
        else if (kind == 2)
            Record("D %s\n", path);
    }
    errno = e;
    return r;
}

int fsync(int fd)
{
    REAL(fsync);
    pthread_mutex_lock(&gLock);
    int r = Flushed(fd, real_fsync(fd));
    pthread_mutex_unlock(&gLock);
    return r;
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    pthread_mutex_lock(&gLock);
    int r = Flushed(fd, real_fdatasync(fd));
    pthread_mutex_unlock(&gLock);
    return r;
}

static void Renamed(int r, int olddirfd, const char* from, int newdirfd, const char* to)
{
    char a[PATH_MAX], b[PATH_MAX];
    if (r == 0 && Tracing() && Absolute(olddirfd, from, a) && Absolute(newdirfd, to, b) && (InFolder(a) || InFolder(b)))
        Record("R %s\t%s\n", a, b);
}

int rename(const char* from, const char* to)
{
    REAL(rename);
    pthread_mutex_lock(&gLock);
    int r = real_rename(from, to);
    int e = errno;
    Renamed(r, AT_FDCWD, from, AT_FDCWD, to);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return r;
}

int renameat(int olddirfd, const char* from, int newdirfd, const char* to)
{
    REAL(renameat);
    pthread_mutex_lock(&gLock);
    int r = real_renameat(olddirfd, from, newdirfd, to);
    int e = errno;
    Renamed(r, olddirfd, from, newdirfd, to);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return r;
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned int flags)
{
    REAL(renameat2);
    pthread_mutex_lock(&gLock);
    int r = real_renameat2(olddirfd, from, newdirfd, to, flags);
    int e = errno;
    Renamed(r, olddirfd, from, newdirfd, to);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return r;
}

static void Unlinked(int r, int dirfd, const char* path)
{
    char a[PATH_MAX];
    if (r == 0 && Tracing() && Absolute(dirfd, path, a) && InFolder(a))
        Record("U %s\n", a);
}

int unlink(const char* path)
{
    REAL(unlink);
    pthread_mutex_lock(&gLock);
    int r = real_unlink(path);
    int e = errno;
    Unlinked(r, AT_FDCWD, path);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return r;
}

int unlinkat(int dirfd, const char* path, int flags)
{
    REAL(unlinkat);
    pthread_mutex_lock(&gLock);
    int r = real_unlinkat(dirfd, path, flags);
    int e = errno;
    if ((flags & AT_REMOVEDIR) == 0)
        Unlinked(r, dirfd, path);
    pthread_mutex_unlock(&gLock);
    errno = e;
    return r;
}
