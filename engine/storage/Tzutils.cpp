/*
 * Handles file housekeeping (existence, dates, copying, erasing, renaming, disk space, text
 * search) and the conversion of text and numbers into display forms and words. File names are
 * mostly passed through Resolved before they reach the file model, and failures are mostly
 * reported with SetError, DBFError or DOSError beside a plain return value. Two pairs of calls
 * share hidden state: EraseFile fills a list that NotErased empties, and SetSearchTo stores the
 * routine that SearchFile calls at a match. Number reading runs through CleanNumber and
 * LeadingInteger, number writing through SReal and SInteger, and both follow the current
 * DecimalSymbol. Commas and Dollars build on those writers, so a change in their output format
 * shows up in both.
 */
#include "engine/storage/Tzutils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/storage/Timedate.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/files/FileMasks.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Numbers.h"

namespace Tzutils {

using namespace Tzcommon;
using FileModel::TFile;

// ---------------------------------------------------------------------------------------------
// Data files.

int OpenDataFile(TFile& file, const std::string& path, uint8_t mode)
{
    // The link rule depends on the access part of the mode alone, so the sharing bits have to be
    // masked off before the comparison. Opens that may write get the same Trusted rule that
    // CreateDataFile uses.
    const uint8_t access = mode & FileModel::fmAccessMask;
    const bool writes = access == FileModel::fmOpenWrite || access == FileModel::fmOpenReadWrite;
    return file.Open(path, mode, writes ? FileModel::TLinks::Trusted : FileModel::TLinks::Follow);
}

int CreateDataFile(TFile& file, const std::string& path, uint8_t mode)
{
    return file.Create(path, mode, FileModel::TLinks::Trusted);
}

// ---------------------------------------------------------------------------------------------
// Shared pieces.

namespace {

constexpr int ecAccessDenied = FileModel::ioAccessDenied;
constexpr int ecSharingViolation = FileModel::ioSharingViolation;
constexpr int ecInvalidDrive = 15;

// File-open modes of these helpers (the runtime's mode byte).
constexpr uint8_t ModeTestOrErase = FileModel::fmOpenRead | FileModel::fmShareExclusive;  // 16
constexpr uint8_t ModeReadDate = FileModel::fmReadShared;                                 // 64
constexpr uint8_t ModeSetDate = FileModel::fmReadWriteShared;                             // 66
constexpr uint8_t ModeCreateCopy = FileModel::fmReadWriteExclusive;                       // 18
constexpr uint8_t ModeCopySource = FileModel::fmOpenRead;                                 // 0
// What a name probe makes for a moment: what the umask leaves of every read and write bit.
constexpr mode_t kProbeFileMode = 0666;
constexpr mode_t kProbeFolderMode = 0777;

// The result is a full string because callers keep it for later calls, such as the second use in
// an error text.
std::string Resolved(std::string_view name) { return FileModel::ResolvePath(std::string(name)); }

// Opens a file for reading with all sharing denied, as the in-use test does: 0 when free.
int OpenDenyAll(const std::string& path)
{
    // The handle is closed as soon as the open succeeds, so the test itself does not keep others
    // out. The answer holds for the moment of the call.
    TFile f;
    int r = f.Open(path, ModeTestOrErase);
    if (r == 0)
        (void)f.Close();
    return r;
}

// The date stamp of a file read through a shared handle; false when it cannot be read.
bool FileStamp(std::string_view name, TTzDateTime& stamp)
{
    TFile f;
    int32_t packed = 0;
    // The conditions run in order, so the date is asked for once the file is open. A packed value
    // of 0 counts as having no date, since it has no day to unpack.
    if (f.Open(Resolved(name), ModeReadDate) != 0 || f.GetDate(packed) != 0 || packed == 0)
        return false;
    UnpackTime(packed, stamp);
    return true;
}

// errno of the few calls made outside the file model, as a numeric I/O result.
int ResultOfErrno(int e)
{
    // A full disk and an exhausted quota both become a write error. Codes without a case of their
    // own end as access denied, so the result is a failure even for an unexpected errno.
    switch (e) {
    case ENOENT: return FileModel::ioFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return FileModel::ioPathNotFound;
    case ENOSPC: case EDQUOT: return FileModel::ioWriteError;
    default: return FileModel::ioAccessDenied;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Existence, use and dates.

bool FileExists(std::string_view name) { return FileModel::FileExists(std::string(name)); }

bool FileInUse(std::string_view name)
{
    // Access denied counts as in use as well, so a file this user may not open reads as busy.
    // Other failures, such as a missing file, give false.
    int r = OpenDenyAll(Resolved(name));
    return r == ecAccessDenied || r == ecSharingViolation;
}

bool TodaysFile(std::string_view name)
{
    TTzDateTime stamp;
    if (!FileExists(name) || !FileStamp(name, stamp))
        return false;
    // The calendar day is compared and not the elapsed time: a file written at 23:59 stops being
    // today's a minute later.
    uint16_t y, m, d, w;
    GetDate(y, m, d, w);
    return stamp.Year == y && stamp.Month == m && stamp.Day == d;
}

std::string GetFileDate(std::string_view name)
{
    TSearchRec f;
    // The date comes from the directory search record here, not from an open handle as in
    // FileStamp. The search is closed on both ways out.
    if (tzFindFirst(Resolved(name), faAnyFile, f) != 0 || f.Time == 0) {
        tzFindClose(f);
        return {};
    }
    tzFindClose(f);
    TTzDateTime dt;
    UnpackTime(f.Time, dt);
    // With CenturyOn off, 2024 is passed on as 24, and the date text is built from that shorter
    // year.
    int year = CenturyOn ? dt.Year : dt.Year % 100;
    Timedate::String10 date;
    {
        TAutoHaltOff guarded;  // an impossible stamp must not end the program
        date = Timedate::DateFrom(static_cast<Timedate::YearType>(year), static_cast<uint8_t>(dt.Month),
                                  static_cast<uint8_t>(dt.Day));
    }
    return date.str() + " " + Timedate::TimeFrom(dt.Hour, dt.Min, dt.Sec).str();
}

bool SetFileDate(std::string_view name, std::string_view dateTime)
{
    // A time takes 8 characters and the blank before it 1, which leaves 8 for a date with a
    // two-digit year (17) or 10 with a four-digit year (19). "12/31/99 23:59:59" has 17.
    static constexpr std::size_t ShortForm = 17, LongForm = 19, TimeLength = 8;
    std::string text = TrimAll(dateTime);
    // One blank goes per pass, so a run of blanks of whatever length shrinks to one. This must
    // come before the length test, which would refuse the extra blanks.
    for (std::size_t p; (p = text.find("  ")) != std::string::npos;)
        text.erase(p, 1);
    std::string ctx = " [SetFileDate(" + text + ")]";
    if (text.size() != ShortForm && text.size() != LongForm) {
        SetError(ecInvalidParameter, ctx);
        return false;
    }
    // The time is cut from the end, and the further 1 drops the blank between the two parts. That
    // way one pair of lines serves both lengths.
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
    // The fields sit at fixed places, hh at 0, mm at 3 and ss at 6. The separators at 2 and 5 are
    // skipped without being looked at, so the time may be written with any of them.
    dt.Hour = static_cast<uint16_t>(LongVal(timePart.substr(0, 2)));
    dt.Min = static_cast<uint16_t>(LongVal(timePart.substr(3, 2)));
    dt.Sec = static_cast<uint16_t>(LongVal(timePart.substr(6, 2)));
    int32_t packed = 0;
    try {
        // Packing is what finds an impossible date or time. It happens before the file is opened,
        // so bad input leaves the file untouched.
        PackTime(dt, packed);
    } catch (const Exceptions::EConvertError&) {
        SetError(ecInvalidParameter, ctx);  // an impossible date or time
        return false;
    }
    TFile f;
    // DOSError holds the open's result and, after a good open, that of setting the date. It is 0
    // exactly when both worked, which is what the return value reports.
    DOSError = OpenDataFile(f, Resolved(name), ModeSetDate);
    if (DOSError == 0)
        DOSError = f.SetDate(packed);
    if (f.IsOpen())
        (void)f.Close();
    if (DOSError != 0) {
        // When a reason is known, the file name goes in front of it. With no reason the message is
        // just the call context.
        const std::string why = Tzcommon::RefusedBecause(DOSError, Resolved(name));
        SetError(DOSError, (why.empty() ? why : std::string(name) + why) + ctx);
        return false;
    }
    return true;
}

void FileAge(std::string_view name, TTzDateTime& age, bool& found)
{
    found = false;
    // Both outputs are reset first, so a file that cannot be read leaves found false and an age of
    // zeros, not values from an earlier call.
    age = TTzDateTime{};
    TTzDateTime stamp;
    if (!FileStamp(name, stamp))
        return;
    // Read the clock directly (not the time text, whose separator may differ): the calendar
    // days apart, then the hours of each day.
    DateTimes::TDateTime now = DateTimes::Now();
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0, ms = 0;
    DateTimes::DecodeDate(now, y, m, d);
    DateTimes::DecodeTime(now, hh, mm, ss, ms);
    // Day numbers let dates in different months or years be subtracted directly, with no month
    // lengths or leap years to handle here.
    auto dayNumber = [](int year, int month, int day) {
        return Timedate::JulianFromYMD({static_cast<Timedate::YearType>(year), static_cast<uint8_t>(month),
                                        static_cast<uint8_t>(day)});
    };
    // The total is in hours: the time of day now, plus 24 for each calendar day between, less the
    // time of day of the stamp. A stamp of 23:00 yesterday seen at 01:30 gives 1.5 + 24 - 23 =
    // 2.5.
    double total = hh + mm / 60.0 + ss / 3600.0 + (dayNumber(y, m, d) - dayNumber(stamp.Year, stamp.Month, stamp.Day)) * 24.0 -
                   (stamp.Hour + stamp.Min / 60.0 + stamp.Sec / 3600.0);
    // Every field takes the whole part and leaves the rest to the next one, so the order matters.
    // A total of 50.5 hours gives 2 days, then 2 hours, then 30 minutes and 0 seconds.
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

// Whether two names mean one file: the same inode (links, case variants), or the same full
// path when the destination does not exist yet.
bool SameFile(const std::string& a, const std::string& b)
{
    // When both names exist, the device and inode numbers decide and the spelling plays no part,
    // so two hard links to one file compare equal. Both numbers are needed, as inode numbers
    // repeat between file systems.
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return FExpand(a) == FExpand(b);
}

std::vector<TSearchRec>& NotErasedList()
{
    // One list serves the whole process. EraseFile clears and fills it, and NotErased takes
    // records out, so a second EraseFile discards what was not yet fetched from the first.
    static std::vector<TSearchRec> list;
    return list;
}

int EraseOne(const std::string& path)
{
    // Linux lets a file be unlinked while it is open elsewhere, so the exclusive open is what
    // makes a file in use count as not erasable. Its code is returned unchanged and nothing is
    // erased.
    int r = OpenDenyAll(path);
    if (r != 0)
        return r;
    return FileModel::Erase(path);
}

}  // namespace

void CopyFile(std::string_view source, std::string_view dest)
{
    DBFError = 0;
    std::string call = " [CopyFile(" + std::string(source) + "," + std::string(dest) + ")]";
    std::string readError = "Error reading " + std::string(source) + call;
    std::string writeError = "Error writing " + std::string(dest) + call;
    std::string src = Resolved(source), dst = Resolved(dest);
    // This is tested before either file is opened, because creating the destination would
    // otherwise act on the very file to be read.
    if (SameFile(src, dst)) {
        SetError(ecInvalidParameter, "File cannot be copied onto itself." + call);
        return;
    }
    // The buffer is the smaller of the free memory and CopyBufferSize. Below MinBufferSize the
    // copy is refused before a destination is created.
    std::size_t bufferSize = std::min<std::size_t>(static_cast<std::size_t>(MaxAvail()), CopyBufferSize);
    if (bufferSize < MinBufferSize) {
        SetError(ecInsufficientMemory, "Minimum free memory required = 4096 bytes." + call);
        return;
    }
    // A value below NoFileModeOverride replaces the source's open mode with its low byte; from
    // that value on, the default applies. The destination's mode is not affected.
    uint8_t sourceMode = FileModeOverride < NoFileModeOverride ? static_cast<uint8_t>(FileModeOverride & 0xFF)
                                                               : ModeCopySource;
    TFile in, out;
    int32_t stamp = 0;
    int r = in.Open(src, sourceMode);
    // The source's date is read before the copying starts, and a failure to read it ends the copy
    // just as a failed open does.
    if (r == 0)
        r = in.GetDate(stamp);
    if (r != 0) {
        SetError(r, readError);
        return;
    }
    // There is no printer device to copy to here.
    if (Strings::UpperCaseAscii(TrimAll(dest)) == "PRN") {
        // The source has been opened by now, so a bad source name is reported ahead of a printer
        // destination.
        SetError(FileModel::ioPathNotFound, writeError);
        return;
    }
    r = CreateDataFile(out, dst, ModeCreateCopy);
    if (r != 0) {
        SetError(r, "Error writing " + std::string(dest) + Tzcommon::RefusedBecause(r, dst) + call);
        return;
    }
    std::vector<char> buffer(bufferSize);
    bool ok = true;
    for (;;) {
        AdvanceRotor();
        int64_t got = 0, put = 0;
        r = in.BlockRead(buffer.data(), static_cast<int64_t>(buffer.size()), &got);
        if (r != 0) {
            SetError(r, readError);
            ok = false;
            break;
        }
        // No error and no bytes means the end of the source. An empty source gets here on the
        // first pass and so gives an empty copy, which still receives the date.
        if (got == 0)
            break;
        // A write that takes fewer bytes than were read counts as a failure even when its result
        // code is 0, since a part of the block would be missing from the copy.
        if (out.BlockWrite(buffer.data(), got, &put) != 0 || put < got) {
            SetError(ecDiskWrite, writeError);
            ok = false;
            break;
        }
    }
    (void)in.Close();
    // The date goes on after the last write, because writing moves a file's modification time, and
    // before the close, because it needs the open handle. A failed copy or a source stamp of 0
    // skips it.
    if (ok && stamp != 0)
        (void)out.SetDate(stamp);
    (void)out.Close();
}

void EraseFile(std::string_view name)
{
    DBFError = 0;
    // The list is emptied even for a name without wildcards, so NotErased speaks of the latest
    // call alone.
    NotErasedList().clear();
    // A plain name is erased directly and its failure reported with its own code. It does not
    // enter the list, which serves masks.
    if (!FileMasks::HasWildcards(name)) {
        int r = EraseOne(Resolved(name));
        if (r != 0)
            SetError(r, "Error erasing " + std::string(name));
        return;
    }
    std::string full = FExpand(name).str();
    TSearchRec f;
    // DBFError keeps the code of the first search step, so a mask that matches nothing leaves that
    // code behind without a SetError call. The code that later ends the loop is not stored.
    DBFError = static_cast<uint16_t>(tzFindFirst(full, faArchive, f));
    int failed = 0;
    for (int r = DBFError; r == 0; r = tzFindNext(f)) {
        if (f.Attr & faDirectory)
            continue;
        // The root folder is replaced by empty text so that the joining slash is not doubled: "/"
        // and "a.txt" give "/a.txt", while "/data" and "a.txt" give "/data/a.txt".
        std::string path = (f.Folder == "/" ? "" : f.Folder) + "/" + f.Name;
        if (EraseOne(path) != 0) {
            // A failure does not stop the loop: the remaining matches are still tried, and the
            // count goes into one message at the end.
            ++failed;
            TSearchRec copy = f;
            // Only the stored copy lets go of Entries. The record f keeps its own, as tzFindNext
            // goes on with it.
            copy.Entries.reset();
            NotErasedList().push_back(copy);
        }
    }
    tzFindClose(f);
    // The whole batch is reported as access denied, whatever the single codes were. The files
    // concerned can then be fetched with NotErased.
    if (failed > 0)
        SetError(ecAccessDenied, "Could not erase " + std::to_string(failed) + " files like " + std::string(name));
}

bool NotErased(TSearchRec& rec)
{
    // Each call removes the record it returns, so a caller repeats it until it gives false. At the
    // end rec is blanked and does not keep the previous file.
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
    int code = FileModel::Rename(Resolved(oldName), Resolved(newName));
    // The code is stored on success too, so a good rename sets DBFError back to 0.
    DBFError = static_cast<uint16_t>(code);
    if (code != 0)
        SetError(code, "Error renaming " + std::string(oldName) + " to " + std::string(newName));
}

// ---------------------------------------------------------------------------------------------
// Disk space and paths.

namespace {

bool StatvfsQuery(const std::string& path, uint64_t& bytes)
{
    struct statvfs s;
    if (statvfs(path.c_str(), &s) != 0)
        return false;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize. Widening before the multiplication keeps the product in 64 bits.
    bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
    return true;
}

TDiskSpaceQuery& DiskSpaceQuery()
{
    // The query is created at first use, so it is ready even for code that runs during program
    // start.
    static TDiskSpaceQuery query = StatvfsQuery;
    return query;
}

}  // namespace

TDiskSpaceQuery SetDiskSpaceQuery(TDiskSpaceQuery query)
{
    // The former query is handed back so that the caller can restore it later. Passing an empty
    // one puts the statvfs query back, so the stored query can be called without a test.
    return std::exchange(DiskSpaceQuery(), query ? std::move(query) : TDiskSpaceQuery(StatvfsQuery));
}

int32_t DiskFreeKbUNC(std::string_view path)
{
    std::string p = TrimAll(path);
    // Empty or blank text means the current folder, which is measured as "./".
    p = p.empty() ? std::string(".") : Resolved(p);
    if (p.back() != '/')
        p += '/';
    uint64_t bytes = 0;
    // A query that fails gives the maximum and not 0, so a volume that cannot be measured does not
    // read as full.
    if (!DiskSpaceQuery()(p, bytes))
        return MaxDiskFreeKb;
    // Saturate: a volume with 2 TiB or more free must not read as almost full.
    uint64_t kb = bytes / 1024;
    // Part kilobytes are dropped: 5,000,000 bytes give 4882. The comparison is made in 64 bits,
    // before the value is narrowed.
    return kb >= static_cast<uint64_t>(MaxDiskFreeKb) ? MaxDiskFreeKb : static_cast<int32_t>(kb);
}

int32_t DiskFreeKb(uint8_t drive)
{
    // Drive 0 is the current folder, and letters count from 1, so 3 becomes "C:\" and goes through
    // the same path handling as a typed name.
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
    // Blanks are dropped at the end only. Names that begin with a backslash are refused before
    // backslashes are turned into slashes, whereas a leading "/" is accepted as the root.
    while (!p.empty() && p.back() == ' ')
        p.pop_back();
    if (p.empty() || p[0] == '\\')
        return {};
    std::replace(p.begin(), p.end(), '\\', '/');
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
        // Two separators in a row make an empty component and refuse the whole path. A single one
        // at the end is accepted, because the loop ends before another component is cut.
        if (comp.empty())
            return {};
        // The resolved spelling replaces what was gathered so far, so the next component is looked
        // up beneath the name as the system has it.
        std::string resolved = Resolved(out + comp);
        struct stat st;
        // lstat looks at the entry itself, so a link whose target is gone still counts as
        // existing.
        if (lstat(resolved.c_str(), &st) != 0)
            return {};
        out = resolved;
        // A slash is added just when another component follows, so "/usr/" comes back without its
        // last slash, and "/" alone comes back as "/".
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
    // A name that ends in a separator means a folder, so it is refused before the disk is touched.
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
    // Starting at 1 passes over the root slash. For "/a/b.txt" the first prefix is "/a", tested as
    // a folder, and the second is the whole path, tested as a file.
    std::size_t i = 1;
    for (;;) {
        std::size_t j = full.find('/', i);
        std::string prefix = full.substr(0, j);
        if (j == std::string::npos) {
            // Made exclusively: the probe never opens what exists.
            const int probe = FileModel::ProbeCreate(prefix, kProbeFileMode);
            ok = probe == 0 || probe == EEXIST;  // one that appeared meanwhile exists, so the name is valid
            break;
        }
        struct stat st;
        // stat follows links, so a link to a folder serves as a folder. An existing prefix that is
        // something else ends the walk with ok still false.
        if (stat(prefix.c_str(), &st) != 0) {
            if (FileModel::MakeFolders(prefix, kProbeFolderMode) != 0)
                break;
            // A folder enters the list only after this call has made it, so the clean-up below
            // leaves folders alone that were there before.
            created.push_back(prefix);
        } else if (!S_ISDIR(st.st_mode)) {
            break;
        }
        i = j + 1;
    }
    // The deepest folder goes first, since a folder has to be empty before it can be removed. The
    // early exits from the loop pass through here too.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        (void)FileModel::RemoveByRule(*it, AT_REMOVEDIR);
    return ok;
}

std::string TemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like a missing one. The result ends in a slash, and callers
    // append a file name to it directly.
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

void RemoveAbandonedSortRuns()
{
    // Older builds kept their sorted runs in named files (TZPxxxxxx.tmp) until the build
    // ended; a killed build left them.  Only files of this user, old enough that no build
    // still writes them, and not open anywhere, are removed.
    constexpr std::size_t kNameLength = 13;  // "TZP" + six characters + ".tmp"
    constexpr auto kAbandonedAfter = std::chrono::hours(1);
    const std::string folder = TemporaryFolder();
    DIR* d = opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> found;
    // The names are gathered first and the files removed after closedir, so the folder does not
    // change while it is being read.
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // rfind with position 0 tests the beginning of the name only. With the exact length and
        // the ending, it limits the list to names shaped like those UniqueFileName makes.
        if (name.size() == kNameLength && name.rfind(TempPrefix, 0) == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(folder + name);
    }
    closedir(d);
    const auto now = std::chrono::system_clock::now();
    for (const std::string& path : found) {
        struct stat st {};
        // The age is that of the entry itself, not of a link's target. A file that vanished since
        // the listing is passed over.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
        // A modification time in the future gives a negative difference, so such a file stays.
        if (now - modified >= kAbandonedAfter)
            (void)FileModel::EraseOwnLeftover(path);
    }
}

std::string UniqueFileName()
{
    std::string pattern = TemporaryFolder() + TempPrefix + "XXXXXX.tmp";
    static constexpr int SuffixLength = 4;
    // mkstemps writes the six chosen characters into pattern itself and keeps the last four as
    // they are. It also creates the file, which reserves the name. After the close the empty file
    // remains, and removing it falls to the caller.
    int fd = mkstemps(pattern.data(), SuffixLength);
    if (fd < 0) {
        SetError(ResultOfErrno(errno), "Error requesting unique file name [UniqueFilename]");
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
    // Both setters below write this one routine and SearchFile reads it, so it applies to later
    // searches until it is replaced. An empty routine makes a search stop at its first match.
    static TScanRoutine routine;
    return routine;
}
}  // namespace

void Set_Search_To(TScanRoutine routine) { ScanRoutine() = std::move(routine); }
void SetSearchTo(TScanRoutine routine) { ScanRoutine() = std::move(routine); }
const TScanRoutine& SearchRoutine() { return ScanRoutine(); }

namespace {

// Position (from 1) of pattern in block without regard to case; 0 when absent.
std::size_t FindUpper(const char* pattern, std::size_t patternLen, const char* block, std::size_t blockLen)
{
    // An empty pattern is turned away here, before its first byte is read below.
    if (patternLen == 0 || patternLen > blockLen)
        return 0;
    // Bytes are compared singly through the code page's upper-case table, so accented letters can
    // match as well and positions refer to the unchanged block.
    auto up = [](char c) { return CodePages::UpperChar(static_cast<uint8_t>(c)); };
    uint8_t first = up(pattern[0]);
    for (std::size_t i = 0; i + patternLen <= blockLen; ++i) {
        // The first byte is upper-cased once and tested alone, which spares the inner loop at
        // places that cannot match.
        if (up(block[i]) != first)
            continue;
        std::size_t k = 1;
        while (k < patternLen && up(block[i + k]) == up(pattern[k]))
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
    // A blank text or name ends the call quietly with position 0 and no error set.
    if (Trim(text).empty() || Trim(fileName).empty())
        return;
    std::string ctx = "[SearchFile(" + std::string(fileName) + "," + std::string(text) + ")]";
    TFile file;
    int r = file.Open(Resolved(fileName), FileModel::fmReadShared);
    if (r != 0) {
        SetError(r, ctx);
        return;
    }
    std::size_t bufferSize = std::min<std::size_t>(static_cast<std::size_t>(MaxAvail()), CopyBufferSize);
    // The text must be shorter than the buffer, so that after the carried bytes there is still
    // room to read. A read with no room would bring 0 bytes and look like the end of the file.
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
        int64_t n = 0;
        r = file.BlockRead(buffer.data() + kept, static_cast<int64_t>(bufferSize - kept), &n);
        if (r != 0) {
            SetError(r, ctx);
            return;
        }
        std::size_t have = kept + static_cast<std::size_t>(n);
        // A read of 0 bytes ends the search, as does a block that is shorter than the text. The
        // position then keeps its last value, 0 if nothing matched.
        if (n == 0 || have < text.size())
            return;
        std::size_t at = FindUpper(text.data(), text.size(), buffer.data(), have);
        if (at > 0) {
            // The position counts from 1 over the whole file. It is stored before the scan routine
            // runs, so a routine that can reach the caller's variable sees the current match.
            position = static_cast<int32_t>(blockStart + at);
            if (!ScanRoutine())
                return;
            // The flag is cleared just before the call, so a value left from an earlier search
            // cannot stop this one. The routine sets it to end the search.
            ExitSearch = false;
            ScanRoutine()();
            if (ExitSearch)
                return;
        }
        // With a buffer of 4096 and a text of 7 bytes, 6 bytes are kept and the next block starts
        // at offset 4090. A match at place 10 of that block is then reported as 4100.
        kept = std::min(overlap, have);
        // memmove is needed and not memcpy, because in a short block the kept bytes can overlap
        // their new place.
        std::memmove(buffer.data(), buffer.data() + have - kept, kept);
        blockStart += static_cast<int64_t>(have - kept);
    }
}

// ---------------------------------------------------------------------------------------------
// Environment.

std::string VolumeLabel(char drive)
{
    // The result is empty text in all cases; the error tells them apart. A blank sets none, a
    // letter from A to Z gives the drive error, and other characters give the parameter error.
    char d = TzUpCase(drive);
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
        // The first processor listed decides. A line with "cpu family : 6" gives 6, and a system
        // whose list has no such line, or no readable list, gives 0.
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

// char may be signed, and a byte above 127 would then turn negative. The code page calls take the
// unsigned value.
uint8_t U(char c) { return static_cast<uint8_t>(c); }

bool IsDelimiter(char c)
{
    // ReplaceStr uses this set to find whole words and ProperCase to find where a word begins. The
    // apostrophe and the underscore are not in it, so "don't" is one word.
    switch (c) {
    case ' ': case '"': case '$': case '(': case ')': case '*': case ',': case '-': case '.': case '/':
    case ':': case '[': case '\\': case ']': return true;
    default: return false;
    }
}

}  // namespace

char TzUpCase(char c) { return static_cast<char>(CodePages::UpperChar(U(c))); }
char TzLoCase(char c) { return static_cast<char>(CodePages::LowerChar(U(c))); }

void UpperTo(std::string_view s, char* out)
{
    // The caller provides room for s.size() bytes that do not overlap s. No ending zero is
    // written.
    std::memcpy(out, s.data(), s.size());
    CodePages::AnsiUpperBuff(out, s.size());
}

std::string Upper(std::string_view s) { return CodePages::AnsiUpperCase(s); }
std::string Lower(std::string_view s) { return CodePages::AnsiLowerCase(s); }

bool IsAlpha(std::string_view s) { return !s.empty() && CodePages::IsAlpha(U(s[0])); }
bool IsUpper(std::string_view s) { return !s.empty() && CodePages::IsUpper(U(s[0])); }
bool IsLower(std::string_view s) { return !s.empty() && CodePages::IsLower(U(s[0])); }

// ---- occurrences ----------------------------------------------------------------------------

int32_t CountOf(std::string_view sub, std::string_view s)
{
    if (sub.empty() || s.empty())
        return 0;
    int32_t n = 0;
    // The search goes on behind the whole occurrence, so "aa" is counted twice in "aaaa". PosOf
    // lets occurrences overlap and finds three there, so the two do not number them alike.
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
        // Moving on by one character is what lets occurrences overlap: in "aaaa" the third "aa"
        // starts at index 2.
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
    // Negating the smallest 32-bit number would overflow, so the test is made in 64 bits and the
    // count is capped.
    std::size_t p = NthOccurrence(rsub, rs, -static_cast<int64_t>(n) > INT32_MAX ? INT32_MAX : -n);
    if (p == std::string_view::npos)
        return 0;
    // This turns the place in the reversed text into a 1-based start in the original. For "bc" in
    // "abcabc" with n = -1 the reversed match is at 0, which gives 6 - 1 + 1 - 2 + 1 = 5.
    return static_cast<int32_t>(s.size() - (p + 1) + 1 - sub.size() + 1);
}

std::string Replicate(char c, int32_t n) { return n > 0 ? std::string(static_cast<std::size_t>(n), c) : std::string(); }
std::string Space(int32_t n) { return Replicate(' ', n); }
std::string Ltrim(std::string_view s) { return LTrim(s); }

std::string LeftPad(std::string_view s, int32_t n)
{
    // Text that already fills the field is returned whole and not cut to n. RightPad keeps the
    // same rule.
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
    // An odd blank left over falls to the right: 3 characters in a width of 10 give an indent of
    // 3. Center adds this indent only and puts no blanks behind the text.
    return s.size() < width ? static_cast<uint8_t>((width - s.size()) / 2) : 0;
}

std::string Center(std::string_view s, uint8_t width) { return Space(Indent(s, width)) + std::string(s); }

std::string IIF(bool cond, std::string_view a, std::string_view b) { return std::string(cond ? a : b); }

std::string Before(std::string_view sub, std::string_view s)
{
    // When sub is empty or absent the result is empty text, not the whole of s. After keeps the
    // same rule.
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
    // The first left mark is paired with the last right mark, so nested pairs stay inside: "(" and
    // ")" in "f(a(b)c)" give "a(b)c".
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
    // The search runs on an upper-cased copy while the output is built from s. That works because
    // upper-casing changes bytes in place and positions agree.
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
        // Refused occurrences are marked as well. Their text stays, but the mark keeps them from
        // serving as the delimiter in front of the next occurrence.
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
        // Occurrences that touch are taken together: replacing "ab" by "x" in "abab" gives "x"
        // with a count of 1.
        while (i < s.size() && marks[i] == Replace)
            ++i;
        out += newText;
        ++count;
    }
    // A result that is too long leaves s as it was, and the count turns negative: -3 means that
    // three replacements would not have fitted. A maxLen of 0 sets no limit.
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
    // The character before decides, so "o'neil-smith" becomes "O'neil-Smith".
    for (std::size_t i = 1; i < out.size(); ++i)
        if (IsDelimiter(lower[i - 1]))
            out[i] = TzUpCase(out[i]);
    return out;
}

bool StripClause(std::string_view clause, std::string& s, std::string* sameCase)
{
    // The text comes back in upper case even when no clause is found. A caller that needs the
    // original case passes sameCase, which must hold the same text.
    s = Upper(s);
    std::string c = Strings::UpperCaseAscii(clause);
    bool removed = false;
    // n numbers the occurrence to look at and rises only when one is left in place. After a
    // removal the next occurrence moves into the same number, so n stays.
    int32_t n = 1;
    for (;;) {
        int32_t p = PosOf(n, c, s);
        if (p == 0)
            break;
        std::size_t after = static_cast<std::size_t>(p - 1) + c.size();
        if (after < s.size()) {
            char next = s[after];
            // A letter, digit, underscore or backslash behind the clause means that it is the
            // start of a longer word: "FOR" is not taken out of "FORMAT".
            if ((next >= '0' && next <= '9') || next == '\\' || next == '_' || IsAlpha(std::string_view(&next, 1))) {
                ++n;
                continue;
            }
        }
        s.erase(static_cast<std::size_t>(p - 1), c.size());
        // The same range is cut from both texts so that later positions still agree.
        if (sameCase && sameCase->size() >= static_cast<std::size_t>(p - 1) + c.size())
            sameCase->erase(static_cast<std::size_t>(p - 1), c.size());
        removed = true;
    }
    // Upper-casing keeps every byte in place, so the same trim keeps the two texts aligned.
    if (sameCase)
        *sameCase = TrimAll(*sameCase);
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
        // Stopping past 2 to the 40th keeps the sum far from 64-bit overflow, yet beyond the
        // 32-bit range, so the callers' clamp still ends at their limit.
        if (v > (int64_t{1} << 40))
            break;
    }
    return neg ? -v : v;
}

// The number cleaning shared by the Val family: a text of digits, one "." and a leading "-".
std::string CleanNumber(std::string_view in)
{
    // The steps depend on their order. With "." as decimal symbol, "$-1,250.75 CR" loses the
    // dollar sign, has its minus set aside and put back, loses the comma, and is cut at the blank,
    // leaving "-1250.75".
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
        // The whole run of signs and blanks after a first minus counts as one minus, so "- 5" and
        // "--5" both give "-5". Signs without a number give empty text, which reads as 0.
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
        // The grouping points must go before the decimal symbol becomes a point, or the new point
        // would be removed with them. With a comma as symbol, "1.234,56" becomes "1234.56".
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
    return t.empty() ? 0.0 : Numbers::LeadingFloat(t);  // never the C locale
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
    // The text is cut at the first character that cannot belong to a number, so what follows the
    // number is ignored.
    for (std::size_t k = 0; k < t.size(); ++k)
        if (!NumberSet.Has(t[k]) && t[k] != '-') {
            t.resize(k);
            break;
        }
    int64_t v = LeadingInteger(t);
    // The result is held to the signed 16-bit range although the type is wider: "40000" gives
    // 32767. LongVal serves larger numbers.
    return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767));
}

double RealVal(std::string_view s) { return ReadDouble(s); }
double DoubleVal(std::string_view s) { return ReadDouble(s); }
float SingleVal(std::string_view s) { return static_cast<float>(ReadDouble(s)); }
long double ExtendedVal(std::string_view s) { return ReadDouble(s); }

int32_t LongVal(std::string_view s)
{
    std::string t = CleanNumber(s);
    // The fraction is cut off, not rounded: "12.9" gives 12 and "-12.9" gives -12. Values beyond
    // 32 bits end at the nearest limit.
    if (auto p = t.find('.'); p != std::string::npos)
        t.resize(p);
    int64_t v = LeadingInteger(t);
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- writing numbers ------------------------------------------------------------------------

std::string SReal(double value, uint8_t width, uint8_t decimals)
{
    static constexpr int MaxDecimals = 60;  // what the runtime's fixed format serves
    std::string t = Numbers::FormatFixed(value, width, std::min<int>(decimals, MaxDecimals));
    // The symbol is exchanged after formatting. It is one character for another, so the field
    // width holds.
    if (decimals > 0 && DecimalSymbol != '.')
        if (auto p = t.find('.'); p != std::string::npos)
            t[p] = DecimalSymbol;
    return t;
}

std::size_t SRealTo(char* out, std::size_t cap, double value, uint8_t width, uint8_t decimals)
{
    // Field-sized texts stay within the string's own buffer, so nothing is allocated.
    std::string t = SReal(value, width, decimals);
    // Text beyond cap is cut off and no ending zero is written, so the caller has to use the
    // returned length.
    std::size_t n = std::min(t.size(), cap);
    std::memcpy(out, t.data(), n);
    return n;
}

std::string SInteger(int32_t value, uint8_t width)
{
    std::string s = std::to_string(value);
    // A number wider than the field is written in full and not cut.
    if (s.size() < width)
        s.insert(0, width - s.size(), ' ');
    return s;
}

char SBoolean(bool value) { return BooleanSaySet[value ? 1 : 0]; }

std::string Commas(const void* value, VarTypes type, uint8_t width, uint8_t decimals)
{
    static constexpr std::size_t MaxText = 22;
    std::string t;
    // The type tells how the untyped pointer is read, so value must point to exactly that kind of
    // object. Note that _i is read as 32 bits like _li, and _r as a double like _Double.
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
    // The length is taken before the blanks go, so that the field can be filled up again at the
    // end. For 1234 in a width of 8 it is 8, and "1,234" gets 3 blanks in front.
    std::size_t length = t.size();
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    std::string sign;
    // The sign is set aside because it would count as a digit in the grouping: "-123456" would
    // become "-,123,456".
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
        // Groups are counted from the right: with 7 digits a separator goes before index 1 and
        // index 4, where 6 and 3 digits remain.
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
    // A blank stands where the minus would, so positive and negative numbers line up.
    std::string sign = value < 0 ? "-" : " ";
    uint64_t whole = 0, remainder = 0, g = 1;
    // Rounding here goes to the even neighbour (the default rounding mode).
    if (denominator == 0) {
        whole = static_cast<uint64_t>(std::nearbyint(std::fabs(value)));
    } else {
        uint64_t den = static_cast<uint64_t>(std::llabs(denominator));
        // The value is rounded to the nearest whole number of parts. For 2.375 in sixteenths that
        // is 38, so 2 whole and 6 parts; the common divisor 2 then makes the fraction 3/8.
        uint64_t n = static_cast<uint64_t>(std::nearbyint(std::fabs(value) * static_cast<double>(den)));
        whole = n / den;
        remainder = n % den;
        if (remainder > 0) {
            uint64_t a = den, b = remainder;
            // This is Euclid's method. When b reaches 0, a holds the greatest common divisor,
            // which reduces the fraction to lowest terms.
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
        // The letter before the last one decides for words in "o" and "y": "radio" gives "radios"
        // but "hero" gives "heroes", and "day" gives "days" but "city" gives "cities".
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
    // Zero is written as "No" with the plural, and one keeps the word as given. Negative numbers
    // take the plural.
    if (n == 0)
        return "No " + plural;
    if (n == 1)
        return "1 " + std::string(word);
    return std::to_string(n) + " " + plural;
}

// ---- amounts in words -----------------------------------------------------------------------

namespace {

// Dollars indexes these tables by digit, and groups by the place of a three-digit group counted
// from the right. The first two tens are empty because teens covers 10 to 19. When adding words
// with \x escapes, note that such an escape swallows following letters from a to f.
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
    // Rounding to two decimals happens once, here, before the text is split, so 1.999 becomes two
    // whole with no cents.
    std::string t = SReal(amount, 0, 2);
    std::string whole = t, cents;
    if (auto d = t.find(DecimalSymbol); d != std::string::npos) {
        whole = t.substr(0, d);
        cents = t.substr(d + 1, 10);
    }
    if (cents == "00")
        cents = w.noCents;
    // Empty table entries, such as the English currency, leave blanks side by side.
    // ReduceDoubleBlanks clears them at the end.
    std::string tail = std::string(" ") + w.currency + " " + w.andWord + " " + cents + w.centsSuffix;
    // Zero has a way of its own because the loop below skips groups of zeros and would leave no
    // words.
    if (whole == "0") {
        std::string r = minus + w.zero + tail;
        ReduceDoubleBlanks(r);
        return r;
    }
    // Leading zeros make the length a multiple of three, so every group below has exactly three
    // digits: "1234" becomes "001234".
    while (whole.size() % 3 != 0)
        whole.insert(whole.begin(), '0');
    std::string words;
    std::size_t groupCount = whole.size() / 3;
    for (std::size_t g = 0; g < groupCount; ++g) {
        std::string_view grp = std::string_view(whole).substr(whole.size() - 3 * (g + 1), 3);
        // An empty group adds no group word either, so one million is not followed by "Thousand".
        if (grp == "000")
            continue;
        int d1 = grp[0] - '0', d2 = grp[1] - '0', d3 = grp[2] - '0';
        std::string gw;
        if (d1 != 0)
            gw += std::string(w.ones[d1]) + " " + w.hundred + " ";
        // German puts the ones before the tens and joins them with "und", English the other way
        // round with a hyphen: 42 is built as "ZweiundVierzig" or "Forty-Two". The capitals inside
        // the German word are lowered later.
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
        // The singular is used only when the group is exactly 001, from millions upward. A single
        // thousand keeps "Ein", which leads to "Eintausend".
        if (german && grp == "001" && g >= 2 && g < std::size(GermanSingular)) {
            gw = "Eine ";
            groupWord = GermanSingular[g];
        }
        // Groups are handled from the lowest up, so each one is put in front of the words gathered
        // so far.
        words = gw + " " + groupWord + " " + words;
    }
    // The mark shows where the words end, so that the German step can tell a final "Ein" from one
    // before "Hundert" or "Tausend". The blanks must be reduced first, or "Ein #" would not be
    // found.
    words += "#";
    ReduceDoubleBlanks(words);
    if (german) {
        if (auto p = words.find("Ein #"); p != std::string::npos)
            words.replace(p, std::string::npos, "Eine");
        // German writes the number as one word with one capital: 101 goes from "Ein Hundert Ein #"
        // to "Einhunderteine".
        words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
        words = Lower(words);
        if (!words.empty())
            words[0] = TzUpCase(words[0]);
    } else {
        ReduceDoubleBlanks(words);
    }
    // In the English text, and in German numbers that do not end in "Ein", the mark is still
    // present and is removed here.
    words.erase(std::remove(words.begin(), words.end(), '#'), words.end());
    std::string r = minus + words + tail;
    ReduceDoubleBlanks(r);
    return r;
}

}  // namespace Tzutils
