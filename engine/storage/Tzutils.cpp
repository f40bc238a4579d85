#include "engine/storage/Tzutils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

char AnsiUpper(char c) { return TzUpCase(c); }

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

// =============================================================================================
// Strings and numbers.

namespace Tzutils {

namespace {

// Code page 1252 character tables (interim, until the runtime's code pages land).
struct CharTables {
    unsigned char upper[256], lower[256];
    bool alpha[256], isUpper[256], isLower[256];
};

constexpr CharTables MakeTables()
{
    CharTables t{};
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
    }
    auto pair = [&t](int up, int lo) {
        t.upper[lo] = static_cast<unsigned char>(up);
        t.lower[up] = static_cast<unsigned char>(lo);
        t.alpha[up] = t.alpha[lo] = true;
        t.isUpper[up] = true;
        t.isLower[lo] = true;
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            pair(c, c + 32);
    pair(0x8A, 0x9A);
    pair(0x8C, 0x9C);
    pair(0x8E, 0x9E);
    pair(0x9F, 0xFF);
    // Lower-case letters without an upper case in the code page, and one modifier letter.
    for (int c : {0x83, 0xAA, 0xB5, 0xBA, 0xDF}) {
        t.alpha[c] = true;
        t.isLower[c] = true;
    }
    t.alpha[0x88] = true;
    return t;
}

constexpr CharTables Tables = MakeTables();

unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool IsDelimiter(char c)
{
    switch (c) {
    case ' ': case '"': case '$': case '(': case ')': case '*': case ',': case '-': case '.': case '/':
    case ':': case '[': case '\\': case ']': return true;
    default: return false;
    }
}

}  // namespace

char TzUpCase(char c) { return static_cast<char>(Tables.upper[U(c)]); }
char TzLoCase(char c) { return static_cast<char>(Tables.lower[U(c)]); }

void UpperTo(std::string_view s, char* out)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<char>(Tables.upper[U(s[i])]);
}

std::string Upper(std::string_view s)
{
    std::string out(s.size(), '\0');
    UpperTo(s, out.data());
    return out;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(Tables.lower[U(c)]);
    return out;
}

bool IsAlpha(std::string_view s) { return !s.empty() && Tables.alpha[U(s[0])]; }
bool IsUpper(std::string_view s) { return !s.empty() && Tables.isUpper[U(s[0])]; }
bool IsLower(std::string_view s) { return !s.empty() && Tables.isLower[U(s[0])]; }

// ---- occurrences ----------------------------------------------------------------------------

int32_t CountOf(std::string_view sub, std::string_view s)
{
    if (sub.empty() || s.empty())
        return 0;
    int32_t n = 0;
    for (std::size_t p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size()))
        ++n;
    return n;
}

namespace {

// The n-th (n >= 1) occurrence's 0-based start, occurrences overlapping; npos when fewer.
std::size_t NthOccurrence(std::string_view sub, std::string_view s, int32_t n)
{
    std::size_t p = std::string_view::npos;
    std::size_t from = 0;
    for (int32_t i = 0; i < n; ++i) {
        p = s.find(sub, from);
        if (p == std::string_view::npos)
            return p;
        from = p + 1;
    }
    return p;
}

}  // namespace

int32_t PosOf(int32_t n, std::string_view sub, std::string_view s)
{
    if (s.empty() || sub.empty() || n == 0)
        return 0;
    if (n > 0) {
        std::size_t p = NthOccurrence(sub, s, n);
        return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
    }
    // Counted from the end: the same search on the reversed texts.
    std::string rs(s.rbegin(), s.rend()), rsub(sub.rbegin(), sub.rend());
    std::size_t p = NthOccurrence(rsub, rs, -static_cast<int64_t>(n) > INT32_MAX ? INT32_MAX : -n);
    if (p == std::string_view::npos)
        return 0;
    return static_cast<int32_t>(s.size() - (p + 1) + 1 - sub.size() + 1);
}

std::string Replicate(char c, int32_t n) { return n > 0 ? std::string(static_cast<std::size_t>(n), c) : std::string(); }
std::string Space(int32_t n) { return Replicate(' ', n); }
std::string Ltrim(std::string_view s) { return LTrim(s); }

std::string LeftPad(std::string_view s, int32_t n)
{
    if (n < 1 || s.size() >= static_cast<std::size_t>(n))
        return std::string(s);
    return Space(n - static_cast<int32_t>(s.size())) + std::string(s);
}
std::string LPad(std::string_view s, int32_t n) { return LeftPad(s, n); }

std::string RightPad(std::string_view s, int32_t n)
{
    if (n < 1 || s.size() >= static_cast<std::size_t>(n))
        return std::string(s);
    return std::string(s) + Space(n - static_cast<int32_t>(s.size()));
}
std::string Pad(std::string_view s, int32_t n) { return RightPad(s, n); }

uint8_t Indent(std::string_view s, uint8_t width)
{
    return s.size() < width ? static_cast<uint8_t>((width - s.size()) / 2) : 0;
}

std::string Center(std::string_view s, uint8_t width) { return Space(Indent(s, width)) + std::string(s); }

std::string IIF(bool cond, std::string_view a, std::string_view b) { return std::string(cond ? a : b); }

std::string Before(std::string_view sub, std::string_view s)
{
    std::size_t p = sub.empty() ? std::string_view::npos : s.find(sub);
    return p == std::string_view::npos ? std::string() : std::string(s.substr(0, p));
}

std::string After(std::string_view sub, std::string_view s)
{
    std::size_t p = sub.empty() ? std::string_view::npos : s.find(sub);
    return p == std::string_view::npos ? std::string() : std::string(s.substr(p + sub.size()));
}

std::string Between(std::string_view left, std::string_view right, std::string_view s)
{
    std::size_t l = left.empty() ? std::string_view::npos : s.find(left);
    if (l == std::string_view::npos || right.empty())
        return {};
    std::size_t start = l + left.size();
    std::size_t r = s.rfind(right);
    if (r == std::string_view::npos || r <= start)
        return {};
    return std::string(s.substr(start, r - start));
}

// ---- replacing words ------------------------------------------------------------------------

void ReplaceStr(std::string_view oldText, std::string_view newText, std::string& s, bool caseSensitive,
                bool wholeWords, bool /*unused*/, uint8_t maxLen, int32_t& count)
{
    count = 0;
    if (oldText.empty() || s.empty())
        return;
    std::string work = caseSensitive ? s : Upper(s);
    std::string old = caseSensitive ? std::string(oldText) : Upper(oldText);
    // Marks live beside the text, so that every byte of the text keeps its meaning.
    enum Mark : uint8_t { None, Keep, Replace };
    std::vector<uint8_t> marks(s.size(), None);
    for (std::size_t p = work.find(old); p != std::string::npos && p < s.size(); p = work.find(old, p + old.size())) {
        std::size_t e = p + old.size() - 1;
        bool replace = true;
        if (wholeWords) {
            // A neighbour inside an earlier occurrence does not count as a delimiter.
            bool before = p == 0 || (marks[p - 1] == None && IsDelimiter(s[p - 1]));
            bool after = e + 1 >= s.size() || IsDelimiter(s[e + 1]);
            replace = before && after;
        }
        std::fill(marks.begin() + static_cast<std::ptrdiff_t>(p), marks.begin() + static_cast<std::ptrdiff_t>(e + 1),
                  replace ? Replace : Keep);
    }
    // Each run of occurrences to replace becomes one copy of newText.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (marks[i] != Replace) {
            out += s[i++];
            continue;
        }
        while (i < s.size() && marks[i] == Replace)
            ++i;
        out += newText;
        ++count;
    }
    if (maxLen != 0 && out.size() > maxLen) {
        count = -count;
        return;
    }
    s = std::move(out);
}

std::string ProperCase(std::string_view s)
{
    if (s.empty())
        return std::string(s);
    std::string lower = Lower(s);
    std::string out = lower;
    out[0] = TzUpCase(out[0]);
    for (std::size_t i = 1; i < out.size(); ++i)
        if (IsDelimiter(lower[i - 1]))
            out[i] = TzUpCase(out[i]);
    return out;
}

bool StripClause(std::string_view clause, std::string& s)
{
    s = Upper(s);
    std::string c = Strings::UpperCaseAscii(clause);
    bool removed = false;
    int32_t n = 1;
    for (;;) {
        int32_t p = PosOf(n, c, s);
        if (p == 0)
            break;
        std::size_t after = static_cast<std::size_t>(p - 1) + c.size();
        if (after < s.size()) {
            char next = s[after];
            if ((next >= '0' && next <= '9') || next == '\\' || next == '_' || IsAlpha(std::string_view(&next, 1))) {
                ++n;
                continue;
            }
        }
        s.erase(static_cast<std::size_t>(p - 1), c.size());
        removed = true;
    }
    s = TrimAll(s);
    return removed;
}

// ---- reading numbers ------------------------------------------------------------------------

namespace {

int64_t LeadingInteger(std::string_view s)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > (int64_t{1} << 40))
            break;
    }
    return neg ? -v : v;
}

// The number cleaning shared by the Val family: a text of digits, one "." and a leading "-".
std::string CleanNumber(std::string_view in)
{
    std::string t;
    t.reserve(in.size() + 2);
    for (char c : in)
        if (c != '$')
            t += c;
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '+'))
        ++i;
    t.erase(0, i);
    if (!t.empty() && t[0] == '-') {
        i = 0;
        while (i < t.size() && (t[i] == ' ' || t[i] == '+' || t[i] == '-'))
            ++i;
        t.erase(0, i);
        if (t.empty())
            return t;
        if (t[0] == DecimalSymbol)
            t.insert(t.begin(), '0');
        t.insert(t.begin(), '-');
    }
    if (DecimalSymbol != '.') {
        t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
        if (auto p = t.find(DecimalSymbol); p != std::string::npos)
            t[p] = '.';
    } else {
        t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    }
    if (!t.empty() && t[0] == '.')
        t.insert(t.begin(), '0');
    if (auto b = t.find(' '); b != std::string::npos)
        t.resize(b);
    for (std::size_t k = 0; k < t.size(); ++k) {
        char c = t[k];
        if (!((c >= '0' && c <= '9') || c == '.' || (c == '-' && k == 0))) {
            t.resize(k);
            break;
        }
    }
    if (!t.empty() && t.back() == '.')
        t.pop_back();
    return t;
}

double ReadDouble(std::string_view s)
{
    std::string t = CleanNumber(s);
    if (t.empty())
        return 0.0;
    double v = 0.0;
    const char* b = t.data();
    if (*b == '-' && t.size() > 1 && t[1] == '-')
        return 0.0;
    auto r = std::from_chars(b, b + t.size(), v);  // never the C locale
    if (r.ec == std::errc::result_out_of_range)
        v = t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return r.ptr == b ? 0.0 : v;
}

}  // namespace

int32_t IntegerVal(std::string_view s)
{
    if (s.empty())
        return 0;
    std::string t(s);
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && t[i] == '+')
        ++i;
    while (i < t.size() && t[i] == ' ')
        ++i;
    t.erase(0, i);
    char grouping = DecimalSymbol != '.' ? '.' : ',';
    t.erase(std::remove(t.begin(), t.end(), grouping), t.end());
    if (auto d = t.find('$'); d != std::string::npos)
        t.erase(d, 1);
    if (auto b = t.find(' '); b != std::string::npos)
        t.resize(b);
    for (std::size_t k = 0; k < t.size(); ++k)
        if (!NumberSet.Has(t[k]) && t[k] != '-') {
            t.resize(k);
            break;
        }
    int64_t v = LeadingInteger(t);
    return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767));
}

double RealVal(std::string_view s) { return ReadDouble(s); }
double DoubleVal(std::string_view s) { return ReadDouble(s); }
float SingleVal(std::string_view s) { return static_cast<float>(ReadDouble(s)); }
long double ExtendedVal(std::string_view s) { return ReadDouble(s); }

int32_t LongVal(std::string_view s)
{
    std::string t = CleanNumber(s);
    if (auto p = t.find('.'); p != std::string::npos)
        t.resize(p);
    int64_t v = LeadingInteger(t);
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- writing numbers ------------------------------------------------------------------------

namespace {

// True when |v| lies exactly halfway between two neighbours at `decimals` places.
bool IsExactTie(double v, int decimals)
{
    if (!std::isfinite(v) || v == 0.0)
        return false;
    int e = 0;
    double f = std::frexp(std::fabs(v), &e);
    static constexpr int MantissaBits = 53;
    uint64_t m = static_cast<uint64_t>(std::ldexp(f, MantissaBits));
    int k = MantissaBits - e;  // v = m / 2^k
    if (k <= 0)
        return false;
    while ((m & 1u) == 0 && k > 0) {
        m >>= 1;
        --k;
    }
    // An odd m over 2^k has exactly k decimals; a tie at d places has exactly d + 1.
    return k == decimals + 1;
}

// Fixed-point text of v with `decimals` places, ties away from zero; returns the length.
std::size_t FixedText(char* out, std::size_t cap, double v, int decimals)
{
    if (!std::isfinite(v)) {
        const char* t = std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
        std::size_t n = std::strlen(t);
        std::memcpy(out, t, n);
        return n;
    }
    std::to_chars_result r;
    if (IsExactTie(v, decimals) && cap > 2) {
        // The text at one more place is exact and ends in 5: drop it and round the magnitude
        // up.  out[0] is kept free for a carry out of the first digit.
        r = std::to_chars(out + 1, out + cap, v, std::chars_format::fixed, decimals + 1);
        if (r.ec != std::errc())
            return 0;
        char* begin = out + 1;
        char* end = r.ptr - 1;  // without the 5
        if (decimals == 0)
            --end;              // and without the point
        char* digits = *begin == '-' ? begin + 1 : begin;
        char* p = end;
        bool carry = true;
        while (carry && p > digits) {
            --p;
            if (*p == '.')
                continue;
            if (*p == '9') {
                *p = '0';
            } else {
                ++*p;
                carry = false;
            }
        }
        if (carry) {
            // 9.5 -> 10: the sign (if any) moves one place left and a 1 opens the digits.
            if (*begin == '-') {
                out[0] = '-';
                *begin = '1';
            } else {
                out[0] = '1';
            }
            begin = out;
        }
        std::size_t n = static_cast<std::size_t>(end - begin);
        std::memmove(out, begin, n);
        return n;
    }
    r = std::to_chars(out, out + cap, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return 0;
    std::size_t n = static_cast<std::size_t>(r.ptr - out);
    // A result that rounds to zero carries no sign.
    if (out[0] == '-') {
        bool zero = true;
        for (std::size_t i = 1; i < n; ++i)
            if (out[i] >= '1' && out[i] <= '9')
                zero = false;
        if (zero) {
            std::memmove(out, out + 1, n - 1);
            --n;
        }
    }
    return n;
}

}  // namespace

std::size_t SRealTo(char* out, std::size_t cap, double value, uint8_t width, uint8_t decimals)
{
    char buf[400];
    std::size_t n = FixedText(buf, sizeof buf, value, decimals);
    if (n == 0 && cap > 0) {
        std::string s = SReal(value, width, decimals);
        n = std::min(s.size(), cap);
        std::memcpy(out, s.data(), n);
        return n;
    }
    if (decimals > 0 && DecimalSymbol != '.')
        if (char* dot = static_cast<char*>(std::memchr(buf, '.', n)))
            *dot = DecimalSymbol;
    std::size_t pad = width > n ? width - n : 0;
    std::size_t total = std::min(pad + n, cap);
    std::size_t written = 0;
    for (; written < pad && written < total; ++written)
        out[written] = ' ';
    std::memcpy(out + written, buf, total - written);
    return total;
}

std::string SReal(double value, uint8_t width, uint8_t decimals)
{
    // Huge values have up to 309 integer digits plus 255 decimals.
    std::string buf(700, '\0');
    std::size_t n = FixedText(buf.data(), buf.size(), value, decimals);
    buf.resize(n);
    if (decimals > 0 && DecimalSymbol != '.')
        if (auto p = buf.find('.'); p != std::string::npos)
            buf[p] = DecimalSymbol;
    if (buf.size() < width)
        buf.insert(0, width - buf.size(), ' ');
    return buf;
}

std::string SInteger(int32_t value, uint8_t width)
{
    std::string s = std::to_string(value);
    if (s.size() < width)
        s.insert(0, width - s.size(), ' ');
    return s;
}

char SBoolean(bool value) { return BooleanSaySet[value ? 1 : 0]; }

std::string Commas(const void* value, VarTypes type, uint8_t width, uint8_t decimals)
{
    static constexpr std::size_t MaxText = 22;
    std::string t;
    switch (type) {
    case VarTypes::_b: t = SInteger(*static_cast<const uint8_t*>(value), width); break;
    case VarTypes::_w: t = SInteger(*static_cast<const uint16_t*>(value), width); break;
    case VarTypes::_i:
    case VarTypes::_li: t = SInteger(*static_cast<const int32_t*>(value), width); break;
    case VarTypes::_r:
    case VarTypes::_Double: t = SReal(*static_cast<const double*>(value), width, decimals); break;
    case VarTypes::_Single: t = SReal(*static_cast<const float*>(value), width, decimals); break;
    case VarTypes::_Extended: t = SReal(static_cast<double>(*static_cast<const long double*>(value)), width, decimals); break;
    case VarTypes::_s: t = *static_cast<const std::string*>(value); break;
    default: SetError(ecInvalidParameter, "Invalid type specified. [Commas()]"); return {};
    }
    if (t.size() > MaxText)
        t.resize(MaxText);
    std::size_t length = t.size();
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    std::string sign;
    if (auto m = t.find('-'); m != std::string::npos) {
        sign = "-";
        t.erase(m, 1);
    }
    std::string integer = t, fraction;
    if (auto d = t.find(DecimalSymbol); d != std::string::npos) {
        integer = t.substr(0, d);
        fraction = t.substr(d);
    }
    std::string grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0)
            grouped += ThousandsSeparator;
        grouped += integer[i];
    }
    if (grouped.size() > MaxText)
        grouped.resize(MaxText);
    std::string out = sign + grouped + fraction;
    if (out.size() > MaxText)
        out.resize(MaxText);
    if (out.size() < length)
        out.insert(0, length - out.size(), ' ');
    return out;
}

std::string FractString(double value, int32_t denominator)
{
    std::string sign = value < 0 ? "-" : " ";
    uint64_t whole = 0, remainder = 0, g = 1;
    // Rounding here goes to the even neighbour (the default rounding mode).
    if (denominator == 0) {
        whole = static_cast<uint64_t>(std::nearbyint(std::fabs(value)));
    } else {
        uint64_t den = static_cast<uint64_t>(std::llabs(denominator));
        uint64_t n = static_cast<uint64_t>(std::nearbyint(std::fabs(value) * static_cast<double>(den)));
        whole = n / den;
        remainder = n % den;
        if (remainder > 0) {
            uint64_t a = den, b = remainder;
            while (b) {
                uint64_t r = a % b;
                a = b;
                b = r;
            }
            g = a;
        }
    }
    std::string w = std::to_string(whole);
    if (w.size() < 4)
        w.insert(0, 4 - w.size(), ' ');
    if (remainder == 0)
        return sign + w;
    return sign + w + " " + std::to_string(remainder / g) + "/" +
           std::to_string(static_cast<uint64_t>(std::llabs(denominator)) / g);
}

std::string Plural(int32_t n, std::string_view word)
{
    std::string plural;
    if (word.size() >= 2) {
        char last = TzUpCase(word.back()), prev = TzUpCase(word[word.size() - 2]);
        bool vowel = prev == 'A' || prev == 'E' || prev == 'I' || prev == 'O' || prev == 'U';
        plural = std::string(word);
        switch (last) {
        case 'S': case 'X': case 'Z': plural += "es"; break;
        case 'H': plural += prev == 'C' ? "es" : "s"; break;
        case 'O': plural += vowel ? "s" : "es"; break;
        case 'Y':
            if (vowel) {
                plural += "s";
            } else {
                plural.back() = 'i';
                plural += "es";
            }
            break;
        default: plural += "s"; break;
        }
    }
    if (n == 0)
        return "No " + plural;
    if (n == 1)
        return "1 " + std::string(word);
    return std::to_string(n) + " " + plural;
}

// ---- amounts in words -----------------------------------------------------------------------

namespace {

struct WordTable {
    const char* ones[10];
    const char* teens[10];
    const char* tens[10];
    const char* hundred;
    const char* groups[5];
    const char* zero;
    const char* noCents;
    const char* currency;
    const char* andWord;
    const char* centsSuffix;
};

constexpr WordTable EnglishWords = {
    {"", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"},
    {"Ten", "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"},
    {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"},
    "Hundred",
    {"", "Thousand", "Million", "Billion", "Trillion"},
    "ZERO", "NO", "", "and", "/100"};

// Code page 437 bytes: \x81 u-umlaut, \x94 o-umlaut, \xE1 sharp s.
constexpr WordTable GermanWords = {
    {"", "Ein", "Zwei", "Drei", "Vier", "F\x81nf", "Sechs", "Sieben", "Acht", "Neun"},
    {"Zehn", "Elf", "Zw\x94lf", "Dreizehn", "Vierzehn", "F\x81nfzehn", "Sechzehn", "Siebzehn", "Achtzehn", "Neunzehn"},
    {"", "", "Zwanzig", "Drei\xE1ig", "Vierzig", "F\x81nfzig", "Sechzig", "Siebzig", "Achtzig", "Neunzig"},
    "Hundert",
    {"", "Tausend", "Millionen", "Milliarden", "Billionen"},
    "NULL", "keine", "DM", "und", " Pf"};

void ReduceDoubleBlanks(std::string& s)
{
    for (std::size_t p; (p = s.find("  ")) != std::string::npos;)
        s.erase(p, 1);
}

}  // namespace

std::string Dollars(double amount)
{
    const bool german = Country == 5;
    const WordTable& w = german ? GermanWords : EnglishWords;
    std::string minus;
    if (amount < 0) {
        minus = german ? "Minus " : "Minus ";
        amount = -amount;
    }
    std::string t = SReal(amount, 0, 2);
    std::string whole = t, cents;
    if (auto d = t.find(DecimalSymbol); d != std::string::npos) {
        whole = t.substr(0, d);
        cents = t.substr(d + 1, 10);
    }
    if (cents == "00")
        cents = w.noCents;
    std::string tail = std::string(" ") + w.currency + " " + w.andWord + " " + cents + w.centsSuffix;
    if (whole == "0") {
        std::string r = minus + w.zero + tail;
        ReduceDoubleBlanks(r);
        return r;
    }
    while (whole.size() % 3 != 0)
        whole.insert(whole.begin(), '0');
    std::string words;
    std::size_t groupCount = whole.size() / 3;
    for (std::size_t g = 0; g < groupCount; ++g) {
        std::string_view grp = std::string_view(whole).substr(whole.size() - 3 * (g + 1), 3);
        if (grp == "000")
            continue;
        int d1 = grp[0] - '0', d2 = grp[1] - '0', d3 = grp[2] - '0';
        std::string gw;
        if (d1 != 0)
            gw += std::string(w.ones[d1]) + " " + w.hundred + " ";
        if (d2 == 0)
            gw += std::string(w.ones[d3]) + " ";
        else if (d2 == 1)
            gw += std::string(w.teens[d3]) + " ";
        else if (german)
            gw += std::string(w.ones[d3]) + (d3 != 0 ? "und" : " ") + w.tens[d2] + " ";
        else
            gw += std::string(w.tens[d2]) + (d3 != 0 ? "-" : " ") + w.ones[d3] + " ";
        const char* groupWord = g < std::size(w.groups) ? w.groups[g] : "";
        // German counts one million, milliard or billion in the singular: "eine Million".
        static constexpr const char* GermanSingular[] = {"", "", "Million", "Milliarde", "Billion"};
        if (german && grp == "001" && g >= 2 && g < std::size(GermanSingular)) {
            gw = "Eine ";
            groupWord = GermanSingular[g];
        }
        words = gw + " " + groupWord + " " + words;
    }
    words += "#";
    ReduceDoubleBlanks(words);
    if (german) {
        if (auto p = words.find("Ein #"); p != std::string::npos)
            words.replace(p, std::string::npos, "Eine");
        words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
        words = Lower(words);
        if (!words.empty())
            words[0] = TzUpCase(words[0]);
    } else {
        ReduceDoubleBlanks(words);
    }
    words.erase(std::remove(words.begin(), words.end(), '#'), words.end());
    std::string r = minus + words + tail;
    ReduceDoubleBlanks(r);
    return r;
}

}  // namespace Tzutils
