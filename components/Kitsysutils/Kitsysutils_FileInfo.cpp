#include "components/Kitsysutils/Kitsysutils_FileInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "components/Kitsysutils/Kitsysutils_Paths.h"
#include "framework/runtime/files/FileMasks.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/PeImage.h"

namespace Kitsysutils {

namespace {

// The bits kept in "user.DOSATTRIB" besides read-only and folder.
constexpr int32_t kStoredBits = faHidden | faSysFile | faArchive;
// The bits a search hides unless they are asked for.
constexpr int32_t kExcludableBits = faHidden | faSysFile | faVolumeID | faDirectory;
// An entry without attributes is passed when the search asks for one of these.
constexpr int32_t kPlainFileBits = faReadOnly | faHidden | faSysFile | faArchive | faNormal;
// The subfolder listing asks for the low bits of Attr and for folders.
constexpr int32_t kSubfolderAttrMask = 0x0F;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// File times: 100-ns units, and the seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMilliSecond = 10'000;
constexpr int64_t kNanoSecondsPerTick = 100;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Samba's DOSATTRIB value: "0x<hex>" and its zero, then (all but the oldest values) a 16-bit
// version and a 16-bit union level on 2-byte boundaries, then the version's record on a 4-byte
// boundary, which holds the attributes at the offset given per version.
constexpr size_t kDosInfoHeaderSize = 4;
constexpr size_t kDosInfoAttribSize = 4;
constexpr uint16_t kDosInfoMaxVersion = 5;
constexpr size_t kDosInfoAttribOffset[kDosInfoMaxVersion + 1] = {0, 0, 4, 4, 4, 4};
constexpr size_t kDosAttribMaxSize = 4096;

// Build time: the resource directory's time stamp lies 4 bytes into the ".rsrc" section.
constexpr const char* kResourceSection = ".rsrc";
constexpr size_t kResourceStampOffset = 4;
// Headers of any real image fit in the first 64 KiB; the section table must lie there.
constexpr size_t kImageHeaderLimit = 65536;

size_t AlignUp(size_t at, size_t to) { return (at + to - 1) / to * to; }

uint16_t Get16(std::string_view b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

uint32_t Get32(std::string_view b, size_t at)
{
    return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}

void Put32(std::string& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the parts of a DOSATTRIB value lie.
struct DosAttribLayout {
    uint32_t HexAttr = 0;
    size_t HexEnd = 0;             // past the text's zero
    std::optional<uint16_t> Version;
    size_t Info = 0;               // start of the version's record
};

std::optional<DosAttribLayout> ReadLayout(std::string_view v)
{
    const size_t zero = v.find('\0');
    const std::string_view hex = v.substr(0, zero);
    if (hex.size() < 3 || hex[0] != '0' || (hex[1] != 'x' && hex[1] != 'X'))
        return std::nullopt;
    DosAttribLayout l;
    uint64_t value = 0;
    for (char c : hex.substr(2)) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || value > 0xFFFFFFFFu)
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    l.HexAttr = static_cast<uint32_t>(value);
    l.HexEnd = zero == std::string_view::npos ? v.size() : zero + 1;
    const size_t version = AlignUp(l.HexEnd, 2);
    if (version + kDosInfoHeaderSize <= v.size()) {
        const uint16_t ver = Get16(v, version);
        const size_t info = AlignUp(version + kDosInfoHeaderSize, 4);
        if (ver >= 1 && ver <= kDosInfoMaxVersion && Get16(v, version + 2) == ver &&
            info + kDosInfoAttribOffset[ver] + kDosInfoAttribSize <= v.size()) {
            l.Version = ver;
            l.Info = info;
        }
    }
    return l;
}

std::string HexText(uint32_t attr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", attr);
    return std::string(text) + '\0';
}

// The DOSATTRIB value of path; nothing when it has none or the file system keeps no extended
// attributes, with err set (and nothing) when it cannot be read for another reason.
std::optional<std::string> ReadDosAttrib(const std::string& path, int& err)
{
    err = 0;
    std::string value(kDosAttribMaxSize, '\0');
    const ssize_t n = ::getxattr(path.c_str(), kitDosAttribName, value.data(), value.size());
    if (n < 0) {
        if (errno != ENODATA && errno != ENOTSUP)
            err = errno;
        return std::nullopt;
    }
    value.resize(static_cast<size_t>(n));
    return value;
}

// The attribute bits of a file whose status is st and whose name is name.
int32_t AttributesOf(const std::string& path, const std::string& name, const struct stat& st)
{
    int32_t attr = 0;
    int err = 0;
    const std::optional<std::string> stored = ReadDosAttrib(path, err);
    const std::optional<uint32_t> bits = stored ? kitParseDosAttrib(*stored) : std::nullopt;
    if (bits)
        attr |= static_cast<int32_t>(*bits) & kStoredBits;
    else if (!S_ISDIR(st.st_mode))
        attr |= faArchive;
    if (!(st.st_mode & S_IWUSR))
        attr |= faReadOnly;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    if (!name.empty() && name[0] == '.')
        attr |= faHidden;
    if (attr == 0)
        attr = faNormal;
    return attr;
}

int32_t DosFileDate(time_t t)
{
    try {
        return DateTimes::DateTimeToFileDate(DateTimes::UnixToLocal(t));
    } catch (const Exceptions::EConvertError&) {
        return 0;
    }
}

struct Entry {
    std::string Name;
    struct stat St;
    bool IsLink;
};

// The entries of folder (empty: the current one) in byte order, without "." and "..".
std::vector<Entry> ListFolder(const std::string& folder)
{
    std::vector<Entry> entries;
    const std::string dirName = folder.empty() ? "." : folder;
    DIR* d = ::opendir(dirName.c_str());
    if (!d)
        return entries;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        Entry entry{name, {}, false};
        const std::string path = folder + name;
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) != 0)
            continue;
        entry.IsLink = S_ISLNK(lst.st_mode);
        // A link counts as what it points to; a dangling one as itself.
        if (!entry.IsLink || ::stat(path.c_str(), &entry.St) != 0)
            entry.St = lst;
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
    return entries;
}

int WalkFolder(const std::string& folder, const std::string& pattern, int32_t attr, bool recursive,
               const TkitForEachFileCallback& callback)
{
    int count = 0;
    const std::vector<Entry> entries = ListFolder(folder);
    const int32_t exclude = ~attr & kExcludableBits;
    bool go = true;
    for (const Entry& e : entries) {
        if (!go)
            break;
        if (!FileMasks::MatchesMask(e.Name, pattern))
            continue;
        TSearchRec rec;
        rec.Name = e.Name;
        rec.Attr = AttributesOf(folder + e.Name, e.Name, e.St);
        rec.ExcludeAttr = exclude;
        if (rec.Attr & exclude)
            continue;
        rec.Size = S_ISDIR(e.St.st_mode) ? 0 : static_cast<int64_t>(e.St.st_size);
        rec.Time = DosFileDate(e.St.st_mtime);
        if ((attr & rec.Attr) != 0 || (rec.Attr == 0 && (attr & kPlainFileBits) != 0)) {
            callback(folder, rec, go);
            ++count;
        }
    }
    if (!recursive)
        return count;
    const int32_t subExclude = ~((attr & kSubfolderAttrMask) | faDirectory) & kExcludableBits;
    for (const Entry& e : entries) {
        if (!S_ISDIR(e.St.st_mode) || e.IsLink || e.Name[0] == '.')
            continue;
        if (AttributesOf(folder + e.Name, e.Name, e.St) & subExclude)
            continue;
        count += WalkFolder(kitAddSlash(folder + e.Name), pattern, attr, recursive, callback);
    }
    return count;
}

DateTimes::TDateTime TimespecToDateTime(const struct statx_timestamp& ts)
{
    const int64_t ticks = (static_cast<int64_t>(ts.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond +
                          static_cast<int64_t>(ts.tv_nsec) / kNanoSecondsPerTick;
    if (ticks < 0)
        return 0;  // before 1601: no file time holds it
    FILETIME ft;
    ft.dwLowDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
    return kitFileTimeToDateTime(ft);
}

struct timespec DateTimeToTimespec(DateTimes::TDateTime dt)
{
    const FILETIME ft = kitDateTimeToFileTime(dt);
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    struct timespec ts {};
    const int64_t unixTicks = ticks - kSecondsFrom1601To1970 * kTicksPerSecond;
    int64_t sec = unixTicks / kTicksPerSecond, rest = unixTicks % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --sec;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest * kNanoSecondsPerTick);
    return ts;
}

enum class WhichTime { Creation, LastAccess, LastWrite };

DateTimes::TDateTime GetTime(const std::string& fileName, WhichTime which)
{
    struct statx sx {};
    const unsigned mask = which == WhichTime::Creation ? STATX_BTIME : STATX_ATIME | STATX_MTIME;
    if (::statx(AT_FDCWD, fileName.c_str(), 0, mask, &sx) != 0) {
        const int err = errno;
        throw EOSError("Cannot read the times of " + fileName + ": " + std::strerror(err), err);
    }
    switch (which) {
    case WhichTime::Creation:
        if (!(sx.stx_mask & STATX_BTIME))
            throw EOSError("The file system keeps no creation time for " + fileName, ENOTSUP);
        return TimespecToDateTime(sx.stx_btime);
    case WhichTime::LastAccess: return TimespecToDateTime(sx.stx_atime);
    case WhichTime::LastWrite: break;
    }
    return TimespecToDateTime(sx.stx_mtime);
}

bool SetTime(const std::string& fileName, DateTimes::TDateTime dt, WhichTime which)
{
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    times[which == WhichTime::LastAccess ? 0 : 1] = DateTimeToTimespec(dt);
    // Reached by the path rule: another user's link sets no time on a file of this user's.
    if (const int failure = FileModel::SetTimesByRule(fileName, times); failure != 0) {
        errno = failure;
        return false;
    }
    return true;
}

}  // namespace

// ---- search --------------------------------------------------------------------------------

int kitForEachFile(const std::string& Mask, int32_t Attr, bool Recursive, const TkitForEachFileCallback& Callback)
{
    if (!Callback)
        return 0;
    const std::string path = kitExtractFilePath(Mask);
    const std::string folder = path.empty() ? path : kitAddSlash(path);
    return WalkFolder(folder, kitExtractFileName(Mask), Attr, Recursive, Callback);
}

// ---- file times ----------------------------------------------------------------------------

FILETIME kitDateTimeToFileTime(DateTimes::TDateTime DateTime)
{
    int y, mo, d, h, mi, s, ms;
    if (!DateTimes::DecodeDate(DateTime, y, mo, d))
        return {};
    DateTimes::DecodeTime(DateTime, h, mi, s, ms);  // the milliseconds, which mktime drops
    errno = 0;
    const time_t t = DateTimes::LocalToUnix(DateTime);
    if (t == static_cast<time_t>(-1) && errno != 0)
        return {};
    const int64_t seconds = static_cast<int64_t>(t) + kSecondsFrom1601To1970;
    if (seconds < 0)
        return {};
    const uint64_t ticks = static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(ms) * kTicksPerMilliSecond;
    return {static_cast<uint32_t>(ticks & 0xFFFFFFFFu), static_cast<uint32_t>(ticks >> 32)};
}

DateTimes::TDateTime kitFileTimeToDateTime(const FILETIME& FileTime)
{
    const uint64_t ticks = (static_cast<uint64_t>(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime;
    const time_t t = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
    const int ms = static_cast<int>((ticks % kTicksPerSecond) / kTicksPerMilliSecond);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return 0;
    DateTimes::TDateTime date = 0, time = 0;
    if (!DateTimes::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
        return 0;
    DateTimes::TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, DateTimes::kSecsPerMin - 1), ms, time);
    return date < 0 ? date - time : date + time;
}

// ---- attributes ----------------------------------------------------------------------------

int32_t kitFileGetAttr(const std::string& FileName)
{
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        return -1;
    return AttributesOf(FileName, kitExtractFileName(kitRemoveSlash(FileName)), st);
}

int kitFileSetAttr(const std::string& FileName, int32_t Attr)
{
    // The file reached by the path rule and held: another user's link changes nothing of this
    // user's, and every change below lands on the one file checked.
    const FileModel::TDescriptor file(FileModel::OpenByRule(FileName, O_PATH));
    if (!file)
        return errno;
    const std::string held = "/proc/self/fd/" + std::to_string(file.Get());
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        return errno;
    const int32_t current = AttributesOf(held, kitExtractFileName(kitRemoveSlash(FileName)), st);

    // Read-only: every write bit off; writable again: the owner's write bit.
    // A read-only file refuses new extended attributes, so the attribute is written while the
    // file is writable: before the write bits go, after they come back.
    const bool readOnly = (Attr & faReadOnly) != 0;
    const bool changeMode = readOnly != ((current & faReadOnly) != 0);
    auto applyMode = [&]() -> int {
        mode_t mode = st.st_mode & 07777;
        if (readOnly)
            mode &= ~kWriteBits;
        else
            mode |= S_IWUSR;
        return FileModel::SetModeOf(file.Get(), mode);
    };
    if (changeMode && !readOnly)
        if (const int err = applyMode())
            return err;

    if ((Attr & kStoredBits) != (current & kStoredBits)) {
        int err = 0;
        const std::optional<std::string> old = ReadDosAttrib(held, err);
        if (err != 0)
            return err;
        // The stored value carries read-only and folder too, as Samba keeps them.
        const int32_t stored = (Attr & (kStoredBits | faReadOnly)) | (S_ISDIR(st.st_mode) ? faDirectory : 0);
        const std::string value = kitUpdateDosAttrib(old ? *old : std::string_view(), static_cast<uint32_t>(stored));
        if (const int failure = FileModel::SetAttributeOf(file.Get(), kitDosAttribName, value); failure != 0)
            return failure;
    }
    return changeMode && readOnly ? applyMode() : 0;
}

int kitModifyFileAttr(const std::string& FileName, int32_t RemoveAttr, int32_t AddAttr)
{
    const int32_t current = kitFileGetAttr(FileName);
    if (current < 0)
        return errno;
    return kitFileSetAttr(FileName, (current & ~RemoveAttr) | AddAttr);
}

std::optional<uint32_t> kitParseDosAttrib(std::string_view Value)
{
    const std::optional<DosAttribLayout> l = ReadLayout(Value);
    if (!l)
        return std::nullopt;
    if (l->Version)
        return Get32(Value, l->Info + kDosInfoAttribOffset[*l->Version]);
    return l->HexAttr;
}

std::string kitUpdateDosAttrib(std::string_view Value, uint32_t Attr)
{
    std::string out = HexText(Attr);
    const std::optional<DosAttribLayout> l = ReadLayout(Value);
    if (!l || !l->Version)
        return out;
    // Keep the version's record (Samba's creation time and flags); it moves with the text.
    out.resize(AlignUp(out.size(), 2), '\0');
    out += Value.substr(AlignUp(l->HexEnd, 2), kDosInfoHeaderSize);
    out.resize(AlignUp(out.size(), 4), '\0');
    const size_t info = out.size();
    out += Value.substr(l->Info);
    Put32(out, info + kDosInfoAttribOffset[*l->Version], Attr);
    return out;
}

// ---- times of a file -----------------------------------------------------------------------

DateTimes::TDateTime kitGetFileDateTime(const std::string& FileName)
{
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        return DateTimes::Now();
    const int32_t packed = DosFileDate(st.st_mtime);
    try {
        return DateTimes::FileDateToDateTime(packed);
    } catch (const Exceptions::EConvertError&) {
        return DateTimes::UnixToLocal(st.st_mtime);  // a time no DOS stamp can hold
    }
}

bool kitSetFileDateTime(const std::string& FileName, DateTimes::TDateTime DateTime)
{
    DateTimes::TDateTime stepped;
    try {
        stepped = DateTimes::FileDateToDateTime(DateTimes::DateTimeToFileDate(DateTime));
    } catch (const Exceptions::EConvertError&) {
        errno = EINVAL;
        return false;
    }
    return SetTime(FileName, stepped, WhichTime::LastWrite);
}

DateTimes::TDateTime kitGetFileCreation(const std::string& FileName) { return GetTime(FileName, WhichTime::Creation); }
DateTimes::TDateTime kitGetFileLastAccess(const std::string& FileName) { return GetTime(FileName, WhichTime::LastAccess); }
DateTimes::TDateTime kitGetFileLastWrite(const std::string& FileName) { return GetTime(FileName, WhichTime::LastWrite); }

bool kitSetFileCreation(const std::string& FileName, DateTimes::TDateTime)
{
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        return false;
    errno = ENOTSUP;
    return false;
}

bool kitSetFileLastAccess(const std::string& FileName, DateTimes::TDateTime DateTime)
{
    return SetTime(FileName, DateTime, WhichTime::LastAccess);
}

bool kitSetFileLastWrite(const std::string& FileName, DateTimes::TDateTime DateTime)
{
    return SetTime(FileName, DateTime, WhichTime::LastWrite);
}

// ---- build time ----------------------------------------------------------------------------

namespace {

// The file offset of the resource directory's time stamp, from the image's first bytes.
std::optional<uint64_t> BuildStampOffset(std::span<const uint8_t> head)
{
    const std::optional<PeImage::TPeImage> image = PeImage::TPeImage::Parse(head);
    if (!image)
        return std::nullopt;
    const std::optional<uint32_t> section = image->SectionFileOffset(kResourceSection);
    if (!section)
        return std::nullopt;
    return static_cast<uint64_t>(*section) + kResourceStampOffset;
}

bool StampToDateTime(const uint8_t* b, DateTimes::TDateTime& DateTime)
{
    const int32_t packed = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    try {
        DateTime = DateTimes::FileDateToDateTime(packed);
        return true;
    } catch (const Exceptions::EConvertError&) {
        return false;
    }
}

}  // namespace

bool kitGetImageBuildDateTime(std::span<const uint8_t> Image, DateTimes::TDateTime& DateTime)
{
    const std::optional<uint64_t> at = BuildStampOffset(Image.first(std::min(Image.size(), kImageHeaderLimit)));
    if (!at || *at > Image.size() || Image.size() - *at < 4)
        return false;
    return StampToDateTime(Image.data() + *at, DateTime);
}

bool kitGetFileBuildDateTime(const std::string& FileName, DateTimes::TDateTime& DateTime)
{
    // Non-blocking, so that a named pipe is refused instead of waited on.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::vector<uint8_t> head(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kImageHeaderLimit));
        uint8_t stamp[4];
        const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        if (n == static_cast<ssize_t>(head.size())) {
            const std::optional<uint64_t> at = BuildStampOffset(head);
            ok = at && static_cast<uint64_t>(st.st_size) >= sizeof stamp &&
                 *at <= static_cast<uint64_t>(st.st_size) - sizeof stamp &&
                 ::pread(fd, stamp, sizeof stamp, static_cast<off_t>(*at)) == static_cast<ssize_t>(sizeof stamp) &&
                 StampToDateTime(stamp, DateTime);
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace Kitsysutils
