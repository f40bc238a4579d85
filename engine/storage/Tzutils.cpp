#include "engine/storage/Tzutils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/storage/Timedate.h"

namespace Tzutils {

using namespace Tzcommon;

// ---------------------------------------------------------------------------------------------
// Shared pieces.

namespace {

constexpr int ecAccessDenied = 5;
constexpr int ecSharingViolation = 32;
constexpr int ecLockViolation = 33;
constexpr int ecGeneralFailure = 31;
constexpr int ecInvalidDrive = 15;

// Upper case of code page 1252 (Windows' own table for the letters above 127).
char AnsiUpper(char c)
{
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return static_cast<char>(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return static_cast<char>(u - 32);
    switch (u) {
    case 0x9A: return '\x8A';
    case 0x9C: return '\x8C';
    case 0x9E: return '\x8E';
    case 0xFF: return '\x9F';
    default: return c;
    }
}

std::string Slashes(std::string_view p)
{
    std::string s(p);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The existing file that a name means, matching each component without regard to case when
// the exact name does not exist (tables come with names in any case).
std::string ResolveName(std::string_view name)
{
    std::string p = Slashes(name);
    struct stat st;
    if (p.empty() || lstat(p.c_str(), &st) == 0)
        return p;
    std::string out;
    std::size_t i = 0;
    if (p[0] == '/') {
        out = "/";
        i = 1;
    }
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            std::string candidate = out + comp;
            if (lstat(candidate.c_str(), &st) != 0) {
                if (DIR* d = opendir(out.empty() ? "." : out.c_str())) {
                    while (dirent* e = readdir(d)) {
                        if (strcasecmp(e->d_name, comp.c_str()) == 0) {
                            candidate = out + e->d_name;
                            break;
                        }
                    }
                    closedir(d);
                }
            }
            out = candidate;
            if (j < p.size())
                out += '/';
        }
        i = j + 1;
    }
    return out;
}

bool StatName(std::string_view name, struct stat& st)
{
    std::string p = ResolveName(name);
    return !p.empty() && stat(p.c_str(), &st) == 0;
}

// True when a conflicting lock (another holder's share mode or byte-range lock) is on fd.
bool LockedByOther(int fd)
{
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// Opens a file for reading the way the "deny all" test does: the I/O result, 0 when free.
int OpenDenyAll(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return IoResultOf(errno);
    int result = LockedByOther(fd) ? ecSharingViolation : 0;
    close(fd);
    return result;
}

std::tm LocalTm(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

int IoResultOf(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return ecFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ecPathNotFound;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST: return ecAccessDenied;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EROFS: return 19;
    case EBUSY:
    case ETXTBSY: return ecSharingViolation;
    case EAGAIN: return ecLockViolation;
    case EIO: return 29;
    case ENOSPC:
    case EDQUOT: return ecDiskWrite;
    default: return ecGeneralFailure;
    }
}

// ---------------------------------------------------------------------------------------------
// Existence, use and dates.

bool FileExists(std::string_view name)
{
    struct stat st;
    return StatName(name, st) && !S_ISDIR(st.st_mode);
}

bool FileInUse(std::string_view name)
{
    std::string p = ResolveName(name);
    int r = OpenDenyAll(p);
    return r == ecAccessDenied || r == ecSharingViolation;
}

bool TodaysFile(std::string_view name)
{
    struct stat st;
    if (!FileExists(name) || !StatName(name, st))
        return false;
    std::tm file = LocalTm(st.st_mtime);
    uint16_t y, m, d, w;
    GetDate(y, m, d, w);
    return file.tm_year + 1900 == y && file.tm_mon + 1 == m && file.tm_mday == d;
}

std::string GetFileDate(std::string_view name)
{
    struct stat st;
    if (!StatName(name, st))
        return {};
    std::tm tm = LocalTm(st.st_mtime);
    int year = tm.tm_year + 1900;
    if (!CenturyOn)
        year %= 100;
    Timedate::String10 date;
    {
        TAutoHaltOff guarded;  // an impossible stamp must not end the program
        date = Timedate::DateFrom(static_cast<Timedate::YearType>(year), static_cast<uint8_t>(tm.tm_mon + 1),
                                  static_cast<uint8_t>(tm.tm_mday));
    }
    return date.str() + " " + Timedate::TimeFrom(tm.tm_hour, tm.tm_min, tm.tm_sec).str();
}

bool SetFileDate(std::string_view name, std::string_view dateTime)
{
    static constexpr std::size_t ShortForm = 17, LongForm = 19, TimeLength = 8;
    std::string text = TrimAll(dateTime);
    for (std::size_t p; (p = text.find("  ")) != std::string::npos;)
        text.erase(p, 1);
    std::string ctx = " [SetFileDate(" + text + ")]";
    if (text.size() != ShortForm && text.size() != LongForm) {
        SetError(ecInvalidParameter, ctx);
        return false;
    }
    std::string_view datePart = std::string_view(text).substr(0, text.size() - TimeLength - 1);
    std::string_view timePart = std::string_view(text).substr(text.size() - TimeLength);
    TTzDateTime dt;
    {
        // Four-digit years, a two-digit one completed by the century window.
        TSwitchRestorer<bool> century(CenturyOn, true);
        dt.Year = static_cast<uint16_t>(Timedate::Year(datePart));
        dt.Month = Timedate::Month(datePart);
        dt.Day = Timedate::Day(datePart);
    }
    auto digits = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = at; i < at + 2 && i < timePart.size() && timePart[i] >= '0' && timePart[i] <= '9'; ++i)
            v = v * 10 + (timePart[i] - '0');
        return static_cast<uint16_t>(v);
    };
    dt.Hour = digits(0);
    dt.Min = digits(3);
    dt.Sec = digits(6);
    struct stat st;
    std::string path = ResolveName(name);
    if (stat(path.c_str(), &st) != 0) {
        DOSError = IoResultOf(errno);
        SetError(DOSError, ctx);
        return false;
    }
    int32_t packed = 0;
    try {
        PackTime(dt, packed);
    } catch (const Exceptions::EConvertError&) {
        SetError(ecInvalidParameter, ctx);
        return false;
    }
    std::time_t t = TimeFromPacked(packed);
    timespec times[2] = {{t, 0}, {t, 0}};
    DOSError = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : IoResultOf(errno);
    if (DOSError != 0) {
        SetError(DOSError, ctx);
        return false;
    }
    return true;
}

void FileAge(std::string_view name, TTzDateTime& age, bool& found)
{
    found = false;
    age = TTzDateTime{};
    struct stat st;
    if (!StatName(name, st))
        return;
    // Read the clock directly: the local calendar days apart, then the hours of each day.
    std::tm now = LocalTm(std::time(nullptr));
    std::tm file = LocalTm(st.st_mtime);
    auto dayNumber = [](const std::tm& tm) {
        return Timedate::JulianFromYMD({static_cast<Timedate::YearType>(tm.tm_year + 1900),
                                        static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_mday)});
    };
    auto hours = [](const std::tm& tm) { return tm.tm_hour + tm.tm_min / 60.0 + tm.tm_sec / 3600.0; };
    double total = hours(now) + (dayNumber(now) - dayNumber(file)) * 24.0 - hours(file);
    age.Day = static_cast<uint16_t>(static_cast<int64_t>(total / 24));
    total -= age.Day * 24.0;
    age.Hour = static_cast<uint16_t>(static_cast<int64_t>(total));
    total -= age.Hour;
    age.Min = static_cast<uint16_t>(static_cast<int64_t>(total * 60));
    age.Sec = static_cast<uint16_t>(static_cast<int64_t>((total * 60 - age.Min) * 60));
    found = true;
}

// ---------------------------------------------------------------------------------------------
// Copy, erase, rename.

namespace {

// Closes a descriptor when the scope ends.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return FExpand(a) == FExpand(b);
}

std::vector<TSearchRec>& NotErasedList()
{
    static std::vector<TSearchRec> list;
    return list;
}

int EraseOne(const std::string& path)
{
    int r = OpenDenyAll(path);
    if (r != 0)
        return r;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ecAccessDenied;
    return unlink(path.c_str()) == 0 ? 0 : IoResultOf(errno);
}

}  // namespace

void CopyFile(std::string_view source, std::string_view dest)
{
    DBFError = 0;
    std::string call = " [CopyFile(" + std::string(source) + "," + std::string(dest) + ")]";
    std::string src = ResolveName(source), dst = ResolveName(dest);
    if (SameFile(src, dst)) {
        SetError(ecInvalidParameter, "File cannot be copied onto itself." + call);
        return;
    }
    std::size_t bufferSize = std::min<std::size_t>(static_cast<std::size_t>(MaxAvail()), CopyBufferSize);
    if (bufferSize < MinBufferSize) {
        SetError(ecInsufficientMemory, "Minimum free memory required = 4096 bytes." + call);
        return;
    }
    FdCloser in(open(src.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || fstat(in.get(), &st) != 0) {
        SetError(IoResultOf(errno), "Error reading " + std::string(source) + call);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        SetError(ecAccessDenied, "Error reading " + std::string(source) + call);
        return;
    }
    // There is no printer device to copy to here.
    if (Strings::UpperCaseAscii(TrimAll(dest)) == "PRN") {
        SetError(ecPathNotFound, "Error writing " + std::string(dest) + call);
        return;
    }
    FdCloser out(open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        SetError(IoResultOf(errno), "Error writing " + std::string(dest) + call);
        return;
    }
    std::vector<char> buffer(bufferSize);
    bool ok = true;
    for (;;) {
        AdvanceRotor();
        ssize_t n = read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetError(IoResultOf(errno), "Error reading " + std::string(source) + call);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += w;
        }
        if (done < n) {
            SetError(ecDiskWrite, "Error writing " + std::string(dest) + call);
            ok = false;
            break;
        }
    }
    if (ok) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out.get(), times);
    }
}

void EraseFile(std::string_view name)
{
    DBFError = 0;
    NotErasedList().clear();
    if (name.find_first_of("*?") == std::string_view::npos) {
        int r = EraseOne(ResolveName(name));
        if (r != 0)
            SetError(r, "Error erasing " + std::string(name));
        return;
    }
    std::string full = FExpand(name).str();
    TSearchRec f;
    DBFError = static_cast<uint16_t>(tzFindFirst(full, faArchive, f));
    int failed = 0;
    for (int r = DBFError; r == 0; r = tzFindNext(f)) {
        if (f.Attr & faDirectory)
            continue;
        std::string path = (f.Folder == "/" ? "" : f.Folder) + "/" + f.Name;
        if (EraseOne(path) != 0) {
            ++failed;
            TSearchRec copy = f;
            copy.Entries.reset();
            NotErasedList().push_back(copy);
        }
    }
    tzFindClose(f);
    if (failed > 0)
        SetError(ecAccessDenied, "Could not erase " + std::to_string(failed) + " files like " + std::string(name));
}

bool NotErased(TSearchRec& rec)
{
    auto& list = NotErasedList();
    if (list.empty()) {
        rec = TSearchRec{};
        return false;
    }
    rec = list.back();  // newest first
    list.pop_back();
    return true;
}

void RenameFile(std::string_view oldName, std::string_view newName)
{
    std::string from = ResolveName(oldName), to = Slashes(newName);
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        int code = IoResultOf(errno);
        DBFError = static_cast<uint16_t>(code);
        SetError(code, "Error renaming " + std::string(oldName) + " to " + std::string(newName));
        return;
    }
    DBFError = 0;
}

// ---------------------------------------------------------------------------------------------
// Disk space and paths.

namespace {

bool StatvfsQuery(const std::string& path, uint64_t& bytes)
{
    struct statvfs s;
    if (statvfs(path.c_str(), &s) != 0)
        return false;
    bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
    return true;
}

TDiskSpaceQuery& DiskSpaceQuery()
{
    static TDiskSpaceQuery query = StatvfsQuery;
    return query;
}

}  // namespace

TDiskSpaceQuery SetDiskSpaceQuery(TDiskSpaceQuery query)
{
    return std::exchange(DiskSpaceQuery(), query ? std::move(query) : TDiskSpaceQuery(StatvfsQuery));
}

int32_t DiskFreeKbUNC(std::string_view path)
{
    std::string p = TrimAll(path);
    p = p.empty() ? std::string(".") : ResolveName(p);
    if (p.back() != '/')
        p += '/';
    uint64_t bytes = 0;
    if (!DiskSpaceQuery()(p, bytes))
        return MaxDiskFreeKb;
    // Saturate: a volume with 2 TiB or more free must not read as almost full.
    uint64_t kb = bytes / 1024;
    return kb >= static_cast<uint64_t>(MaxDiskFreeKb) ? MaxDiskFreeKb : static_cast<int32_t>(kb);
}

int32_t DiskFreeKb(uint8_t drive)
{
    if (drive == 0)
        return DiskFreeKbUNC("");
    std::string root(1, static_cast<char>('A' + drive - 1));
    root += ":\\";
    return DiskFreeKbUNC(root);
}

namespace {

// Both forms are the same on Linux: each component must exist; the names are given back as
// the system spells them.
std::string WalkPath(std::string_view path)
{
    std::string p(path);
    while (!p.empty() && p.back() == ' ')
        p.pop_back();
    if (p.empty() || p[0] == '\\')
        return {};
    p = Slashes(p);
    std::string out;
    std::size_t i = 0;
    if (p[0] == '/') {
        out = "/";
        i = 1;
    }
    while (i < p.size()) {
        std::size_t j = p.find('/', i);
        bool last = j == std::string::npos;
        if (last)
            j = p.size();
        std::string comp = p.substr(i, j - i);
        if (comp.empty())
            return {};
        std::string resolved = ResolveName(out + comp);
        struct stat st;
        if (lstat(resolved.c_str(), &st) != 0)
            return {};
        out = resolved;
        if (!last && j + 1 < p.size())
            out += '/';
        i = j + 1;
    }
    return out;
}

}  // namespace

std::string LongPathToShortPath(std::string_view path) { return WalkPath(path); }
std::string ShortPathToLongPath(std::string_view path) { return WalkPath(path); }

bool ValidFileName(std::string_view name)
{
    std::string n = TrimAll(name);
    if (n.empty() || n.back() == '\\' || n.back() == '/')
        return false;
    if (FileExists(n))
        return true;
    std::string full = FExpand(n).str();
    if (full.size() >= 255 || full == "/")
        return false;
    // Walk from the root: folders that do not exist are created for the probe and removed
    // afterwards; the file itself is created exclusively, so nothing that exists is touched.
    std::vector<std::string> created;
    bool ok = false;
    std::size_t i = 1;
    for (;;) {
        std::size_t j = full.find('/', i);
        std::string prefix = full.substr(0, j);
        if (j == std::string::npos) {
            int fd = open(prefix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                close(fd);
                unlink(prefix.c_str());
                ok = true;
            } else {
                ok = errno == EEXIST;  // it appeared meanwhile: it exists, so the name is valid
            }
            break;
        }
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0) {
            if (mkdir(prefix.c_str(), 0777) != 0)
                break;
            created.push_back(prefix);
        } else if (!S_ISDIR(st.st_mode)) {
            break;
        }
        i = j + 1;
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        rmdir(it->c_str());
    return ok;
}

std::string UniqueFileName()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    std::string pattern = folder + TempPrefix + "XXXXXX.tmp";
    static constexpr int SuffixLength = 4;
    int fd = mkstemps(pattern.data(), SuffixLength);
    if (fd < 0) {
        SetError(IoResultOf(errno), "Error requesting unique file name [UniqueFilename]");
        return {};
    }
    close(fd);
    return pattern;
}

// ---------------------------------------------------------------------------------------------
// Text search.

bool ExitSearch = false;

namespace {
TScanRoutine& ScanRoutine()
{
    static TScanRoutine routine;
    return routine;
}
}  // namespace

void Set_Search_To(TScanRoutine routine) { ScanRoutine() = std::move(routine); }
void SetSearchTo(TScanRoutine routine) { ScanRoutine() = std::move(routine); }

namespace {

// Position (from 1) of pattern in block without regard to case; 0 when absent.
std::size_t FindUpper(const char* pattern, std::size_t patternLen, const char* block, std::size_t blockLen)
{
    if (patternLen == 0 || patternLen > blockLen)
        return 0;
    char first = AnsiUpper(pattern[0]);
    for (std::size_t i = 0; i + patternLen <= blockLen; ++i) {
        if (AnsiUpper(block[i]) != first)
            continue;
        std::size_t k = 1;
        while (k < patternLen && AnsiUpper(block[i + k]) == AnsiUpper(pattern[k]))
            ++k;
        if (k == patternLen)
            return i + 1;
    }
    return 0;
}

}  // namespace

int16_t BlkSearch(const void* pattern, const void* block, uint16_t patternLen, uint16_t blockLen)
{
    // The answer is a signed 16-bit position: a match beyond 32767 reads as not found.
    std::size_t at = FindUpper(static_cast<const char*>(pattern), patternLen, static_cast<const char*>(block), blockLen);
    return at <= 32767 ? static_cast<int16_t>(at) : 0;
}

void SearchFile(std::string_view fileName, std::string_view text, int32_t& position)
{
    position = 0;
    if (Trim(text).empty() || Trim(fileName).empty())
        return;
    std::string ctx = "[SearchFile(" + std::string(fileName) + "," + std::string(text) + ")]";
    FdCloser fd(open(ResolveName(fileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        SetError(IoResultOf(errno), ctx);
        return;
    }
    std::size_t bufferSize = std::min<std::size_t>(static_cast<std::size_t>(MaxAvail()), CopyBufferSize);
    if (bufferSize < MinBufferSize || text.size() >= bufferSize) {
        SetError(ecInsufficientMemory, ctx);
        return;
    }
    std::vector<char> buffer(bufferSize);
    // Consecutive blocks overlap by the text's length less one, so that a match that spans
    // two reads is found.
    const std::size_t overlap = text.size() - 1;
    std::size_t kept = 0;          // bytes carried over from the previous block
    int64_t blockStart = 0;        // file offset of buffer[0]
    for (;;) {
        AdvanceRotor();
        ssize_t n = read(fd.get(), buffer.data() + kept, bufferSize - kept);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetError(IoResultOf(errno), ctx);
            return;
        }
        std::size_t have = kept + static_cast<std::size_t>(n);
        if (n == 0 || have < text.size())
            return;
        std::size_t at = FindUpper(text.data(), text.size(), buffer.data(), have);
        if (at > 0) {
            position = static_cast<int32_t>(blockStart + at);
            if (!ScanRoutine())
                return;
            ExitSearch = false;
            ScanRoutine()();
            if (ExitSearch)
                return;
        }
        kept = std::min(overlap, have);
        std::memmove(buffer.data(), buffer.data() + have - kept, kept);
        blockStart += static_cast<int64_t>(have - kept);
    }
}

// ---------------------------------------------------------------------------------------------
// Environment.

std::string VolumeLabel(char drive)
{
    char d = AnsiUpper(drive);
    if (d == ' ')
        return {};  // the current folder's volume; Linux keeps no label for it here
    std::string quoted = "Drive \"" + std::string(1, d) + ":\"";
    if (d < 'A' || d > 'Z') {
        SetError(ecInvalidParameter, quoted + " not found. [VolumeLabel]");
        return {};
    }
    SetError(ecInvalidDrive, quoted + " failure. [VolumeLabel]");
    return {};
}

bool NetworkFound() { return true; }

uint8_t CPUType()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu family", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos)
                return static_cast<uint8_t>(std::atoi(line.c_str() + colon + 1) & 0xFF);
        }
    }
    return 0;
}

}  // namespace Tzutils
