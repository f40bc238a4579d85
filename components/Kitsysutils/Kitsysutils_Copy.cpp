#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileModel.h"

extern char** environ;

namespace Kitsysutils {

namespace {

// Permission bits a new target takes from its source (then the umask): a program stays executable.
constexpr mode_t kNewFileMode = 0777;
// A plain new file, before the umask.
constexpr mode_t kPlainFileMode = 0666;
constexpr const char* kInterfaceExtension = ".int";
constexpr std::string_view kImplementation = "IMPLEMENTATION";

// Closes a descriptor once; Close reports a failed close (a late write error).
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all n bytes, continuing after partial writes and interruptions.
bool WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {  // no progress and no error: treat as a full device
            errno = ENOSPC;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

ssize_t ReadSome(int fd, char* data, size_t n)
{
    for (;;) {
        const ssize_t r = ::read(fd, data, n);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

// Copies src to the open descriptor out; see kitCopyFileEx.
bool CopyInto(int src, int out, uint32_t bufferSize, TkitCopyProgress progress, Classes::TObject* sender,
              uint64_t total)
{
    const size_t block = bufferSize == 0 ? kitDefaultCopyBlock : bufferSize;
    std::unique_ptr<char[]> buffer(new char[block]);
    uint64_t copied = 0;
    bool terminate = false;
    for (;;) {
        const ssize_t n = ReadSome(src, buffer.get(), block);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, buffer.get(), static_cast<size_t>(n)))
            return false;
        copied += static_cast<uint64_t>(n);
        if (progress) {
            progress(sender, copied, total, terminate);
            if (terminate) {
                errno = ECANCELED;
                return false;
            }
        }
    }
}

// The folder holding name ("." for a bare name).
std::string FolderHolding(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// Whether a file with more than one name may be written in place through name: only where
// nobody but the folder's owner (and the system) may add names to the folder, so that this one
// was made by one of them.  Who made a hard link cannot be told from the file, and in a folder
// that others may write another user's second name could lead to a file of this user's.
bool SecondNameTrusted(const std::string& name)
{
    struct stat folder {};
    return ::stat(FolderHolding(name).c_str(), &folder) == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether a regular file as fstat saw it, reached through name, may not be written in place.
bool RefusedSecondName(const struct stat& st, const std::string& name)
{
    return S_ISREG(st.st_mode) && st.st_nlink > 1 && !SecondNameTrusted(name);
}

}  // namespace

std::string kitWriteTarget(const std::string& Dest)
{
    std::string target;
    switch (FileModel::FinalTarget(Dest, target)) {
    case FileModel::ioOk:
        break;
    case FileModel::ioAccessDenied:
        errno = EACCES;
        return {};
    default:
        errno = ELOOP;
        return {};
    }
    struct stat st {};
    if (::lstat(Dest.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return target;
    if (::stat(target.c_str(), &st) != 0) {
        errno = ENOENT;
        return {};
    }
    return target;
}

std::string kitWriteRefusal(const std::string& Dest, bool InPlace)
{
    const std::string target = kitWriteTarget(Dest);
    if (target.empty()) {
        switch (errno) {
        case EACCES:
            return FileModel::PathRuleRefusal(Dest);
        case ENOENT:
            return "it is a symbolic link that names nothing";
        default:
            return "its symbolic links go round in a loop";
        }
    }
    struct stat st {};
    if (InPlace && ::stat(target.c_str(), &st) == 0 && RefusedSecondName(st, target))
        return "it has " + std::to_string(st.st_nlink) + " names (hard links) in a folder that other users may write";
    if (!InPlace)
        return FileModel::ReplaceRefusal(target);
    return {};
}

bool kitReplaceWith(const std::string& Dest, mode_t NewMode, const std::function<bool(int Fd)>& Fill)
{
    const std::string target = kitWriteTarget(Dest);
    if (target.empty())
        return false;
    // Another user's file is theirs to replace, and a pipe or device is no file to replace.
    if (!FileModel::ReplaceRefusal(target).empty()) {
        errno = EACCES;
        return false;
    }
    // Without a name until it is in place where the file system allows, so a copy killed on
    // the way leaves no half file beside the target.
    std::string scratch;
    const int fd = FileModel::CreateReplacementBeside(target, scratch, NewMode);
    if (fd < 0)
        return false;
    Fd out(fd);
    bool ok = Fill(out.get());
    int failure = ok ? 0 : errno;
    // A replaced file keeps its owner, group, mode, attributes and ACL.  Where the new file
    // cannot have the old one's owner, the old file takes the new bytes itself.
    if (ok) {
        FileModel::TPlace place;
        failure = FileModel::Reach(target, place, FileModel::TLastStep::Keep);
        if (failure == 0)
            failure = FileModel::KeepWhatTheReplacedHad(out.get(), place);
        if (failure == EPERM && ::fsync(out.get()) == 0) {
            failure = FileModel::WriteInPlace(place, out.get());
            if (!scratch.empty())
                (void)FileModel::RemoveByRule(scratch);
            (void)out.Close();
            if (failure == 0)
                return true;
            errno = failure;
            return false;
        }
    }
    if (failure == 0 && ::fsync(out.get()) != 0)
        failure = errno;
    ok = failure == 0;
    // Still open while it is named and renamed: its share lock keeps other writers' sweeps off.
    if (ok)
        failure = FileModel::PutReplacementInPlace(out.get(), scratch, target);
    if (!scratch.empty())
        (void)FileModel::RemoveByRule(scratch);
    (void)out.Close();  // after the flush nothing is left for the close to report
    if (failure == 0)
        return true;
    errno = failure;
    return false;
}

bool kitReplaceWithBytes(const std::string& Dest, mode_t NewMode, std::string_view Bytes)
{
    return kitReplaceWith(Dest, NewMode, [&](int fd) { return WriteAll(fd, Bytes.data(), Bytes.size()); });
}

bool kitGetFileSize(const std::string& FileName, uint64_t& Size)
{
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    Size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool kitSameFile(const std::string& A, const std::string& B)
{
    struct stat a {}, b {};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool kitCopyFile(const std::string& Source, const std::string& Dest)
{
    return kitCopyFileEx(Source, Dest, 0, nullptr, nullptr);
}

bool kitCopyFileEx(const std::string& Source, const std::string& Dest, uint32_t BufferSize,
                   TkitCopyProgress Progress, Classes::TObject* Sender)
{
    Fd src(FileModel::OpenRegularForReading(Source));
    if (src.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(src.get(), &st) != 0)
        return false;
    // Written in place: through a link only by the link rule, and never where a link has
    // appeared since (O_NOFOLLOW).
    const std::string name = kitWriteTarget(Dest);
    if (name.empty())
        return false;
    // Opened without emptying it: only once it is known to be another file than the source
    // and no second name another user may have made may it be cut, or a copy onto itself (or
    // onto a link to itself) would empty the source.
    // Non-blocking: a pipe at the name (with nobody reading it) would hold the open for good.
    Fd out(FileModel::OpenByRule(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, st.st_mode & kNewFileMode,
                                 FileModel::TLastStep::Keep));
    if (out.get() < 0) {
        struct stat planted {};
        if (errno == ELOOP && ::lstat(name.c_str(), &planted) == 0 && S_ISLNK(planted.st_mode))
            errno = EACCES;
        return false;
    }
    struct stat target {};
    if (::fstat(out.get(), &target) != 0)
        return false;
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
        errno = kitSameFileError;
        return false;
    }
    if (RefusedSecondName(target, name)) {
        errno = EACCES;
        return false;
    }
    // A device (/dev/null, /dev/full) takes a copy; a pipe or socket is no file to copy into.
    if (!S_ISREG(target.st_mode) && !S_ISCHR(target.st_mode)) {
        errno = ENOTSUP;
        return false;
    }
    if (const int flags = ::fcntl(out.get(), F_GETFL); flags < 0 || ::fcntl(out.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    // Devices and pipes (/dev/null, /dev/full) cannot be cut and need not be.
    if (S_ISREG(target.st_mode) && ::ftruncate(out.get(), 0) != 0)
        return false;
    const uint64_t total = Progress ? static_cast<uint64_t>(st.st_size) : 0;
    if (!CopyInto(src.get(), out.get(), BufferSize, Progress, Sender, total)) {
        const int why = errno;
        out.Close();
        errno = why;
        return false;
    }
    return out.Close();
}

std::vector<std::string> kitSplitCommandLine(const std::string& CommandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : CommandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

bool kitRunEx(const std::string& CommandLine, bool Wait) { return kitRunArguments(kitSplitCommandLine(CommandLine), Wait); }

bool kitRunArguments(const std::vector<std::string>& Arguments, bool Wait)
{
    std::vector<std::string> words = Arguments;
    if (words.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // glibc's posix_spawnp reports a program that cannot be executed as its result.
    const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    if (!Wait) {
        // Someone must collect the program's exit, or every start leaves a zombie process
        // until this program ends.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool kitRun(const std::string& CommandLine) { return kitRunEx(CommandLine, false); }

bool kitRemoveFile(const std::string& FileName) { return FileModel::RemoveByRule(FileName) == 0; }

bool kitReplaceFile(const std::string& Source, const std::string& Dest)
{
    return kitReplaceFileEx(Source, Dest, 0, nullptr, nullptr);
}

bool kitReplaceFileEx(const std::string& Source, const std::string& Dest, uint32_t BufferSize,
                      TkitCopyProgress Progress, Classes::TObject* Sender)
{
    if (kitSameFile(Source, Dest)) {
        errno = kitSameFileError;  // nothing to replace it with but itself
        return false;
    }
    Fd src(FileModel::OpenRegularForReading(Source));
    struct stat st {};
    if (src.get() < 0 || ::fstat(src.get(), &st) != 0)
        return false;
    const uint64_t total = Progress ? static_cast<uint64_t>(st.st_size) : 0;
    return kitReplaceWith(Dest, st.st_mode & kNewFileMode,
                          [&](int fd) { return CopyInto(src.get(), fd, BufferSize, Progress, Sender, total); });
}

bool kitReplaceFileAndRun(const std::string& Source, const std::string& Dest, const std::string& Params)
{
    if (!kitReplaceFile(Source, Dest))
        return false;
    std::string run = kitEncloseString(Dest, '"');
    if (!Params.empty())
        run += " " + Params;
    return kitRun(run);
}

bool kitCreateIntFile(const std::string& FileName, const std::string& OutDir)
{
    if (!kitDirectoryExists(OutDir))
        return false;
    // One open that never waits and reads only a regular file: a pipe put at the name after
    // any look at it is refused (errno ENOTSUP), not read forever.
    const FileModel::TDescriptor fd(FileModel::OpenRegularForReading(FileName));
    if (!fd)
        return false;
    std::string source;
    char block[4096];
    for (ssize_t got; (got = ::read(fd.Get(), block, sizeof block)) != 0;) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        source.append(block, static_cast<std::size_t>(got));
    }
    std::istringstream in(source);
    std::ostringstream text;
    std::string line;
    while (std::getline(in, line)) {
        const int p = kitPosIgnoreCase(kImplementation, line);
        if (p == 0) {
            text << line << '\n';
            continue;
        }
        // The keyword and the one character after it.
        text << line.substr(0, static_cast<size_t>(p) - 1 + kImplementation.size() + 1) << '\n';
        break;
    }
    if (in.bad())
        return false;
    const std::string name = kitExtractFileName(FileName);
    const auto dot = name.rfind('.');
    const std::string outName =
        kitAddSlash(OutDir) + (dot == std::string::npos ? name : name.substr(0, dot)) + kInterfaceExtension;
    // "u.int" into its own folder would replace the source by its own first part.
    if (kitSameFile(FileName, outName)) {
        errno = kitSameFileError;
        return false;
    }
    return kitReplaceWithBytes(outName, kPlainFileMode, text.str());
}

}  // namespace Kitsysutils
