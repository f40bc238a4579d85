#include "engine/storage/Tzdbflow.h"
#include "engine/storage/Tzdbflow_Pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/files/FileModel.h"

namespace Tzdbflow {

using namespace Layout;
using FileModel::TFile;
using Strings::ShortString;

uint8_t CustomFileID = 0;
uint8_t CustomFileWithMemo = 0;
bool AutoFixRecCount = false;
bool FlushEnabled = false;
std::function<std::size_t(std::size_t)> WriteLimitHook;

void Initialization()
{
    CustomFileID = 0;
    CustomFileWithMemo = 0;
    AutoFixRecCount = false;
    FlushEnabled = false;
    WriteLimitHook = nullptr;
}

namespace {

using Tzcommon::CenturyOn;
using Tzcommon::DateFormat;
using Tzcommon::DBFError;
using Tzcommon::DefaultTZMemoBlockSize;
using Tzcommon::DefaultTZMemoType;
using Tzcommon::ErrorMessage;
using Tzcommon::SetError;

// ---- Names and dates ----------------------------------------------------------------------

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::size_t NameStart(std::string_view path)
{
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1]))
            return i;
    return 0;
}

struct CalendarDay {
    int Year, Month, Day;
};

CalendarDay Today()
{
    CalendarDay d{};
    DateTimes::DecodeDate(DateTimes::Now(), d.Year, d.Month, d.Day);
    return d;
}

// The file's name without folder, in its short form where the system has one.
std::string ShortPathName(std::string_view path)
{
    std::string shortPath = Tzutils::LongPathToShortPath(path);
    std::string_view p = shortPath.empty() ? path : std::string_view(shortPath);
    return std::string(p.substr(NameStart(p)));
}

// ---- Small helpers -------------------------------------------------------------------------

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string TwoDigits(int v)
{
    char s[3] = {static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10), 0};
    return s;
}

std::string FourDigits(int v)
{
    return TwoDigits(v / 100) + TwoDigits(v % 100);
}

// One positioned block transfer of the table file; moved tells how many bytes went.
int ReadAt(TFile& file, int64_t position, void* buffer, std::size_t count, std::size_t& moved)
{
    moved = 0;
    int rc = file.Seek(position);
    int64_t done = 0;
    if (rc == FileModel::ioOk)
        rc = file.BlockRead(buffer, static_cast<int64_t>(count), &done);
    moved = static_cast<std::size_t>(done);
    return rc;
}

int WriteAt(TFile& file, int64_t position, const void* buffer, std::size_t count, std::size_t& moved)
{
    moved = 0;
    int rc = file.Seek(position);
    std::size_t allowed = WriteLimitHook ? std::min(count, WriteLimitHook(count)) : count;
    int64_t done = 0;
    if (rc == FileModel::ioOk)
        rc = file.BlockWrite(buffer, static_cast<int64_t>(allowed), &done);
    moved = static_cast<std::size_t>(done);
    if (rc == FileModel::ioOk && moved != count)
        rc = FileModel::ioWriteError;
    return rc;
}

bool IsValidType(char type, const Tzcommon::TCharSet& valid) { return type != 0 && valid.Has(type); }

constexpr double Int32Max = std::numeric_limits<int32_t>::max();

// ---- Reading the header --------------------------------------------------------------------

std::string NotDbf(const std::string& who, const std::string& why, const char* sep, const char* tail)
{
    return who + " is not a dBASE database." + sep + why + tail;
}

void FailOpen(dbfRecord& t, int code, const std::string& context)
{
    (void)t.DFile.Close();
    t.RecBuf.clear();
    t.Fields.clear();
    t.Status = NotOpen;
    SetError(code, context);
}

// Reads exactly count bytes at position; an I/O failure raises EInOutError, a short read
// answers false.
bool ReadHeaderBytes(dbfRecord& t, int64_t position, uint8_t* buffer, std::size_t count)
{
    std::size_t moved = 0;
    int rc = ReadAt(t.DFile, position, buffer, count, moved);
    if (rc != 0) {
        (void)t.DFile.Close();
        throw Exceptions::EInOutError("Cannot read " + t.FileName.str(), rc);
    }
    return moved == count;
}

// One descriptor into a FieldRecord; records 211 for a type that is not accepted.
bool ReadFieldDescriptor(dbfRecord& t, const uint8_t* d, std::size_t nameSize, std::size_t typeAt,
                         std::size_t lengthAt, std::size_t decimalsAt, uint32_t& offset)
{
    FieldRecord f;
    std::string name;
    for (std::size_t i = 0; i < nameSize && i < MaxFieldNameLength && d[i] != 0; ++i)
        name += static_cast<char>(d[i]);
    f.Fldname = Strings::UpperCaseAscii(name);
    char type = static_cast<char>(d[typeAt]);
    if (std::strchr("BGPbgp", type) && type != 0)
        type = 'M';
    f.FieldType = type;
    f.FieldLen = d[lengthAt];
    f.FieldDec = d[decimalsAt];
    f.FieldOff = static_cast<uint16_t>(std::min<uint32_t>(offset, 0xFFFF));
    offset += f.FieldLen;
    t.Fields.push_back(f);
    if (!IsValidType(type, Tzcommon::dBASEValidTypes)) {
        SetError(ErrFieldType, "Field: " + f.Fldname.str() + " [" + std::string(1, type) + "] in " +
                                   t.FileName.str() + " is not a valid field type");
        return false;
    }
    return true;
}

// The fields must lie inside the record and the typed record must stay addressable.
bool FieldsFitRecord(dbfRecord& t, uint32_t endOffset)
{
    if (t.RecLen == 0 || endOffset > t.RecLen || TypedRecordSize(t.Fields) > 0xFFFF) {
        FailOpen(t, ErrNotDbf,
                 NotDbf(t.FileName.str(), "Field lengths do not fit the record length", " (", ") [USE/OpenDBF]"));
        return false;
    }
    // A record longer than its fields would be read at a stride no program wrote it with
    // (python3-dbf refuses such a header too).
    if (endOffset != t.RecLen) {
        FailOpen(t, ErrNotDbf,
                 NotDbf(t.FileName.str(),
                        "Record length " + std::to_string(t.RecLen) + " differs from the " +
                            std::to_string(endOffset) + " bytes its fields make: the header is damaged",
                        " (", ") [USE/OpenDBF]"));
        return false;
    }
    return true;
}

void ReadDbase2Header(dbfRecord& t, int64_t fileSize)
{
    const uint8_t* h = t.HeadProlog;
    t.NumRecs = GetU16(h + Dbase2::OffRecordCount);
    t.UpdateDate = FourDigits(YearBase + h[Dbase2::OffYear]) + TwoDigits(h[Dbase2::OffMonth]) +
                   TwoDigits(h[Dbase2::OffDay]);
    t.RecLen = GetU16(h + Dbase2::OffRecordLength);
    t.HeadLen = Dbase2::HeaderLength;
    if (fileSize < Dbase2::HeaderLength) {
        FailOpen(t, ErrNotDbf, NotDbf(t.FileName.str(), "Header is less than 521 bytes", "(", ") [Use/OpenDBF]"));
        return;
    }
    t.RecBuf.assign(t.RecLen, ' ');
    t.Status = NotUpdated;
    t.WithMemo = false;
    std::vector<uint8_t> area(Dbase2::DescriptorArea);
    if (!ReadHeaderBytes(t, Dbase2::HeadSize, area.data(), area.size())) {
        FailOpen(t, FileModel::ioReadError, "Error reading " + t.FileName.str() + " [Use/OpenDbf]");
        return;
    }
    uint32_t offset = 1;
    bool terminated = false;
    for (std::size_t slot = 0; slot < Dbase2::MaxDescriptors; ++slot) {
        const uint8_t* d = area.data() + slot * Dbase2::DescriptorSize;
        if (d[0] == HeaderTerminator) {
            terminated = true;
            break;
        }
        if (!ReadFieldDescriptor(t, d, DescNameSize, Dbase2::DescType, Dbase2::DescLength, Dbase2::DescDecimals,
                                 offset)) {
            std::string context = ErrorMessage;
            FailOpen(t, ErrFieldType, context);
            return;
        }
    }
    std::string base = ShortPathName(t.FileName.view());
    if (!terminated) {
        FailOpen(t, ErrNotDbf, NotDbf(base, "Number of fields is out of range", "(", ") [Use/OpenDbf]"));
        return;
    }
    if (t.Fields.empty()) {
        FailOpen(t, ErrCorrupted, "Error reading " + t.FileName.str() + " [Use/OpenDbf]");
        return;
    }
    if (!FieldsFitRecord(t, offset))
        return;
    t.NumFields = static_cast<uint8_t>(t.Fields.size());
}

void ReadDbfHeader(dbfRecord& t, int64_t fileSize)
{
    uint8_t prolog[PrologSize];
    if (!ReadHeaderBytes(t, 0, prolog, PrologSize)) {
        FailOpen(t, ErrNotDbf,
                 NotDbf(t.FileName.str(), "Prolog is less than 32 bytes", " (", ") [USE/OpenDBF]"));
        return;
    }
    std::memcpy(t.HeadProlog, prolog, PrologSize);
    if (!IsValidDbfVersion(prolog[OffVersion])) {
        FailOpen(t, ErrNotDbf, NotDbf(t.FileName.str(), "Invalid version byte", "(", ")+ [USE/OpenDBF]"));
        return;
    }
    if (IsDbase2File(t)) {
        ReadDbase2Header(t, fileSize);
        return;
    }
    bool level7 = IsLevel7Dbf(t);
    t.WithMemo = HasMemoVersion(prolog[OffVersion]);
    uint16_t headLen = GetU16(prolog + OffHeaderLength);
    std::size_t descSize = level7 ? Level7DescriptorSize : DescriptorSize;
    std::size_t before = PrologSize + (level7 ? LanguageDriverSize : 0);
    uint16_t count = static_cast<uint16_t>(static_cast<uint16_t>(headLen - before) / descSize);
    if (count < 1 || count > MaxFields) {
        FailOpen(t, ErrNotDbf,
                 NotDbf(ShortPathName(t.FileName.view()), "Number of fields is out of range", " (", ") [Use/OpenDbf]"));
        return;
    }
    t.UpdateDate = FourDigits(YearBase + prolog[OffYear]) + TwoDigits(prolog[OffMonth]) + TwoDigits(prolog[OffDay]);
    const uint32_t storedCount = GetU32(prolog + OffRecordCount);
    if (storedCount > static_cast<uint32_t>(Int32Max)) {
        // Read as a signed count it would show the table as empty without a word.
        FailOpen(t, ErrNotDbf, NotDbf(t.FileName.str(), "Record count is out of range", " (", ") [USE/OpenDBF]"));
        return;
    }
    t.NumRecs = static_cast<int32_t>(storedCount);
    t.HeadLen = headLen;
    t.RecLen = GetU16(prolog + OffRecordLength);
    t.RecBuf.assign(t.RecLen, ' ');
    t.Status = NotUpdated;

    // headLen >= before + descSize here, so the subtraction cannot wrap.
    std::vector<uint8_t> desc(headLen - PrologSize);
    if (!ReadHeaderBytes(t, PrologSize, desc.data(), desc.size())) {
        // The disk gave every byte there is: the file ends inside its own header.
        FailOpen(t, ErrUnexpectedEof,
                 t.FileName.str() + " is damaged or cut short: it ends inside its header (" + std::to_string(fileSize) +
                     " of " + std::to_string(headLen) + " bytes) [Use/OpenDbf]");
        return;
    }
    const uint8_t* first = desc.data() + (before - PrologSize);
    uint32_t offset = 1;
    int code = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* d = first + static_cast<std::size_t>(i) * descSize;
        if (d[0] == HeaderTerminator) {
            if (i == 0)
                code = ErrCorrupted;
            break;
        }
        bool ok = level7 ? ReadFieldDescriptor(t, d, L7DescNameSize, L7DescType, L7DescLength, L7DescDecimals, offset)
                         : ReadFieldDescriptor(t, d, DescNameSize, DescType, DescLength, DescDecimals, offset);
        if (!ok) {
            code = ErrFieldType;
            break;
        }
    }
    if (code != 0) {
        FailOpen(t, code, "Error reading " + t.FileName.str() + " [Use/OpenDbf]");
        return;
    }
    if (!FieldsFitRecord(t, offset))
        return;
    t.NumFields = static_cast<uint8_t>(t.Fields.size());
}

// ---- Shared tables: recount under the lock -------------------------------------------------

// Holds the table's shared-write lock (when it is shared and has one) for one operation.
class SharedWriteSection {
public:
    explicit SharedWriteSection(dbfRecord& t) : t_(t)
    {
        if (IsSharedTable(t) && t.SharedLock) {
            held_ = t.SharedLock->Acquire(t);
            failed_ = !held_;
        }
    }
    ~SharedWriteSection()
    {
        if (held_)
            t_.SharedLock->Release(t_);
    }
    SharedWriteSection(const SharedWriteSection&) = delete;
    SharedWriteSection& operator=(const SharedWriteSection&) = delete;
    bool Failed() const { return failed_; }

private:
    dbfRecord& t_;
    bool held_ = false;
    bool failed_ = false;
};

// Whole records the file holds now, from its size.
int32_t RecordsInFile(const dbfRecord& t, int64_t fileSize)
{
    if (t.RecLen == 0 || fileSize <= t.HeadLen)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>((fileSize - t.HeadLen) / t.RecLen, Int32Max));
}

int64_t RecordPosition(const dbfRecord& t, int32_t recNo)
{
    return static_cast<int64_t>(t.HeadLen) + static_cast<int64_t>(recNo - 1) * t.RecLen;
}

}  // namespace

bool CutAppendRecord(const dbfRecord& t, const uint8_t* record)
{
    if (t.Decrypt)
        return false;  // ciphered bytes may be anything
    for (const FieldRecord& f : t.Fields)
        if (std::strchr("CNDLF", f.FieldType) && f.FieldType != '\0' && f.FieldOff + std::size_t{f.FieldLen} <= t.RecLen &&
            std::memchr(record + f.FieldOff, 0, f.FieldLen) != nullptr)
            return true;
    return false;
}

namespace {

// The records past the header's count (t.NumRecs) up to the file's whole ones, as far as each
// is a record: not one cut short, not the zeros of a cut append (CutAppendRecord) and, with
// flagged, one that begins with a flag byte (blank or "*"; the end mark and whatever another
// program left after it do not).  The count they make with the counted ones.
int32_t CountRecordsPast(dbfRecord& t, int64_t fileSize, bool flagged)
{
    int32_t whole = RecordsInFile(t, fileSize);
    if (IsDbase2File(t))
        whole = std::min<int32_t>(whole, Dbase2::MaxRecords);
    if (whole <= t.NumRecs || t.NumRecs < 0)
        return t.NumRecs;
    const int32_t perBlock = static_cast<int32_t>(std::max<std::size_t>(1, ReadAheadBytes / t.RecLen));
    std::vector<uint8_t> block;
    int32_t counted = t.NumRecs;
    while (counted < whole) {
        const int32_t n = std::min(perBlock, whole - counted);
        block.resize(static_cast<std::size_t>(n) * t.RecLen);
        std::size_t moved = 0;
        if (ReadAt(t.DFile, RecordPosition(t, counted + 1), block.data(), block.size(), moved) != 0)
            return counted;
        for (int32_t i = 0; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * t.RecLen;
            if (at + t.RecLen > moved ||
                (flagged && block[at] != Layout::LiveFlag && block[at] != Layout::DeletedFlag) ||
                CutAppendRecord(t, &block[at]))
                return counted;
            ++counted;
        }
    }
    return counted;
}

// The header's count, or more: a program killed in a run of appends (to an exclusive table,
// whose header is written when it is flushed or closed) leaves whole records after the ones
// the header counts, each beginning with a flag byte.  A cut append (the file's size kept, its
// last data lost: a flag byte and zeros, or zeros alone) is no record, and the count stops
// before it: the next append writes over it, and no reader is handed its zeros.
int32_t RecordsCounted(dbfRecord& t, int64_t fileSize) { return CountRecordsPast(t, fileSize, true); }

}  // namespace

int32_t RecordsHeld(dbfRecord& t, int64_t fileSize)
{
    const int32_t whole = RecordsInFile(t, fileSize);
    return whole <= t.NumRecs ? whole : CountRecordsPast(t, fileSize, false);
}

namespace {

// Writes the end mark right after record count; for a shared table only where the file ends,
// so that another program's record is never overwritten.
int WriteEndMark(dbfRecord& t)
{
    int64_t position = RecordPosition(t, t.NumRecs + 1);
    if (IsSharedTable(t)) {
        int64_t size = 0;
        if (t.DFile.Size(size) != 0 || size != position)
            return 0;
    }
    const uint8_t mark = EndOfFileMark;
    std::size_t moved = 0;
    int rc = WriteAt(t.DFile, position, &mark, 1, moved);
    return rc != 0 ? rc : (moved == 1 ? 0 : FileModel::ioWriteError);
}

// The header rewrite and, after appends, the end mark; a shared table first takes the larger
// of its own count and the file's.  False when the lock could not be had.
bool WriteHeaderAndEndMark(dbfRecord& t, bool endMark)
{
    SharedWriteSection section(t);
    if (section.Failed())
        return false;
    if (IsSharedTable(t)) {
        int64_t size = 0;
        if (t.DFile.Size(size) == 0)
            TakeRecordCount(t, std::max(t.NumRecs, CountRecordsPast(t, size, false)));
    }
    // A header that cannot be written is the caller's error word, never an exception that
    // a flush or close would let out of the engine.
    try {
        WriteDbfHeader(t);
    } catch (const Exceptions::EInOutError& e) {
        SetError(e.ErrorCode, std::string(e.what()) + " [WriteHeader]");
        return false;
    }
    if (endMark) {
        int rc = WriteEndMark(t);
        if (rc != 0)
            SetError(rc, "File:  " + t.FileName.str() + " [CloseDbf(" + t.FileName.str() + ")]");
    }
    return true;
}

// Writes one record at position in its stored form.  The memos the record may name reach the
// disk first.
int WriteRecordBuffer(dbfRecord& t, int64_t position)
{
    if (int rc = FlushReferencedFile(t); rc != 0)
        return rc;
    std::size_t moved = 0;
    int rc = 0;
    t.RecordsUnflushed = true;
    if (t.Encrypt || t.Decrypt) {
        // Enciphered in place and deciphered again: the buffer then holds what the cipher pair
        // gives back, as a record read from the file would.
        EncryptDecrypt(true, t.OemText, t.Encrypt, t.RecBuf.data(), t.RecLen, t.RecLen);
        rc = WriteAt(t.DFile, position, t.RecBuf.data(), t.RecLen, moved);
        EncryptDecrypt(false, t.OemText, t.Decrypt, t.RecBuf.data(), t.RecLen, t.RecLen);
    } else if (!t.OemText || t.RecLen < 2 || CodePages::IsAscii(t.RecBuf.data() + 1, t.RecLen - 1u)) {
        // Both code pages keep ASCII as it is: the buffer is the stored form already.
        rc = WriteAt(t.DFile, position, t.RecBuf.data(), t.RecLen, moved);
    } else {
        // Turned to OEM beside the buffer (the spare one, free between reads), which keeps its
        // text as the caller sees it without a conversion back.
        t.SpareBuf.assign(t.RecBuf.begin(), t.RecBuf.end());
        CodePages::AnsiToOemBuff(t.SpareBuf.data() + 1, t.RecLen - 1u);
        rc = WriteAt(t.DFile, position, t.SpareBuf.data(), t.RecLen, moved);
    }
    if (rc == 0 && moved != t.RecLen)
        rc = FileModel::ioWriteError;
    return rc;
}

const char* const PutContext = " [Replace/Append/PutDbfRecord]";

void AppendRecord(dbfRecord& t)
{
    SharedWriteSection section(t);
    if (section.Failed()) {
        if (DBFError == 0)
            SetError(FileModel::ioLockViolation, "Cannot lock " + t.FileName.str() +
                                                 " to bring its record count up to date; another program holds "
                                                 "its header" + PutContext);
        return;
    }
    // Only a shared table can have grown behind this handle's back; an exclusive one is as
    // large as this handle last saw it, without asking the file on every append.
    int64_t size = t.DFile.KnownSize();
    int rc = IsSharedTable(t) ? t.DFile.Size(size) : 0;
    if (rc != 0) {
        SetError(rc, "File:  " + t.FileName.str() + PutContext);
        return;
    }
    int32_t count = t.NumRecs;
    if (IsSharedTable(t))
        count = std::max(count, CountRecordsPast(t, size, false));
    if (IsDbase2File(t) && count >= Dbase2::MaxRecords) {
        SetError(ErrBeyondRange, "A dBASE II table holds at most 65535 records (" + t.FileName.str() + ")" +
                                     PutContext);
        return;
    }
    if (count == std::numeric_limits<int32_t>::max()) {
        SetError(ErrBeyondRange, "Table is full (" + t.FileName.str() + ")" + PutContext);
        return;
    }
    int32_t recNo = count + 1;
    int64_t position = RecordPosition(t, recNo);
    // What the new record will cover of the old file (normally the end mark), to put back
    // when the write does not go through whole.
    std::vector<uint8_t> saved;
    if (size > position) {
        saved.resize(static_cast<std::size_t>(std::min<int64_t>(size - position, t.RecLen)));
        std::size_t moved = 0;
        ReadAt(t.DFile, position, saved.data(), saved.size(), moved);
        saved.resize(moved);
    }
    rc = WriteRecordBuffer(t, position);
    if (rc != 0) {
        int64_t keep = size;
        if (!saved.empty()) {
            std::size_t moved = 0;
            WriteAt(t.DFile, position, saved.data(), saved.size(), moved);
            // Where the old bytes are not back, the file ends with its last record (the end
            // mark is optional): readers that go by the end mark would take the start of the
            // lost record for a record.
            std::vector<uint8_t> now(saved.size());
            if (ReadAt(t.DFile, position, now.data(), now.size(), moved) != 0 || moved != now.size() || now != saved)
                keep = position;
        }
        (void)t.DFile.SetSize(keep);  // no phantom record past the old end
        SetError(rc, "File:  " + t.FileName.str() + PutContext);
        return;
    }
    t.NumRecs = recNo;
    if (IsSharedTable(t)) {
        // Other programs may read the table now: its header counts the new record at once
        // (an exclusive table's counts it when the table is flushed or closed).
        try {
            WriteDbfHeader(t);
        } catch (const Exceptions::EInOutError& e) {
            // The header still counts the records before this one: the record goes again, as
            // a failed append leaves nothing.
            (void)t.DFile.SetSize(position);
            t.NumRecs = count;
            SetError(e.ErrorCode, "File:  " + t.FileName.str() + PutContext);
            return;
        }
        // The end mark (optional: readers go by the count) follows at the flush or close.
    }
    t.RecNum = recNo;
    t.Status = Appended;
}

}  // namespace

// ---- Version tests -------------------------------------------------------------------------

bool IsValidDbfVersion(uint8_t Version)
{
    if (Version != 0 && (Version == CustomFileID || Version == CustomFileWithMemo))
        return true;
    switch (Version) {
    case VersionDbase2:
    case VersionDbase3:
    case VersionDbase3Memo:
    case VersionDbase4Memo:
    case VersionFoxMemo:
    case VersionLevel7:
    case VersionLevel7Memo: return true;
    default: return false;
    }
}

bool IsDbase2File(const dbfRecord& Table)
{
    return Table.HeadProlog[OffVersion] == VersionDbase2 && CustomFileID == 0 && CustomFileWithMemo == 0;
}

bool IsLevel7Dbf(const dbfRecord& Table)
{
    uint8_t v = Table.HeadProlog[OffVersion];
    return (v == VersionLevel7 || v == VersionLevel7Memo) && CustomFileID == 0 && CustomFileWithMemo == 0;
}

bool HasMemoVersion(uint8_t Version)
{
    if (CustomFileWithMemo != 0)
        return Version == CustomFileWithMemo;
    return (Version & VersionMemoBit) != 0;
}

void dbfRecord::Clear()
{
    FG_REQUIRE(!DFile.IsOpen());
    FileName = "";
    ShortName = "";
    std::memset(HeadProlog, 0, sizeof HeadProlog);
    WithMemo = HideDeleted = false;
    HeadLen = RecLen = 0;
    NumFields = 0;
    Fields.clear();
    Status = NotOpen;
    UpdateDate = "";
    RecBuf.clear();
    NumRecs = RecNum = 0;
    CountBeyondFile = 0;
    Eof = Bof = false;
    RecordsUnflushed = false;
    ReferencedFile = nullptr;
    OpenMode = 0;
    OemText = false;
    Encrypt = nullptr;
    Decrypt = nullptr;
    SharedLock = nullptr;
    ReadAhead = TReadAhead{};
}

// ---- Open, read, write, close --------------------------------------------------------------

void OpenDbf(dbfRecord& Table)
{
    FG_REQUIRE(!Table.DFile.IsOpen());  // opening over it would drop its unwritten header
    Table.FileName = Tzcommon::AddExt(Table.FileName.view(), "DBF");
    FinishInterruptedPack(Table.FileName.str());
    Table.OpenMode = FileModel::FileMode;
    int rc = Tzutils::OpenDataFile(Table.DFile, Table.FileName.str(), FileModel::FileMode);
    if (rc != 0) {
        SetError(rc, "Failure to open " + Table.FileName.str() + Tzcommon::RefusedBecause(rc, Table.FileName.str()) +
                         " [USE/OpenDbf]");
        return;
    }
    std::string shortName = ShortPathName(Table.FileName.view());
    if (Table.OemText)
        CodePages::AnsiToOemBuff(shortName.data(), shortName.size());
    Table.ShortName = shortName;

    int64_t size = 0;
    rc = Table.DFile.Size(size);
    if (rc != 0) {
        (void)Table.DFile.Close();
        throw Exceptions::EInOutError("Cannot read " + Table.FileName.str(), rc);
    }
    DBFError = 0;
    ReadDbfHeader(Table, size);
    if (DBFError != 0 || Table.Status == NotOpen)
        return;
    const int32_t headerCount = Table.NumRecs;
    // A header counting records the file does not hold (a file cut short) is read with the
    // whole records there are: those past the end could never be read, and appends would leave
    // a gap that every reader takes for records.
    Table.CountBeyondFile = 0;
    if (const int32_t whole = RecordsInFile(Table, size); Table.NumRecs > whole) {
        Table.CountBeyondFile = Table.NumRecs;
        Table.NumRecs = whole;
    }
    // Nobody appends over records the header has not counted yet (a killed run of appends left
    // them); AutoFixRecCount takes the file's size as it is, whatever follows the records.
    const int32_t counted = RecordsCounted(Table, size);
    Table.NumRecs = AutoFixRecCount ? CountRecordsPast(Table, size, false) : counted;
    // Whatever the switch, a writable open that found records past the header's count puts them
    // into the header at the next flush or close, so that other readers see the same records;
    // only a count made of records alone (none of them the end mark or what follows it), so a
    // stray tail never becomes records.
    if (Table.NumRecs > headerCount && Table.NumRecs <= counted && Table.DFile.CanWrite())
        Table.Status = Appended;
    if (Table.NumRecs < 1) {
        Table.RecNum = 0;
        Table.Bof = Table.Eof = true;
    } else {
        Table.RecNum = 1;
        Table.Bof = Table.Eof = false;
    }
}

namespace {

// Copies record RecNo as stored into the record buffer straight from the page cache, where the
// file system allows it (FileModel::TFile::ReadThroughMapping): what a read of the record
// would give, every program's writes included, so shared tables read this way too.  A
// record's last byte is a field byte and never 0 in a sound table, while the bytes past a cut
// that another program made read as 0 from a mapping; such a record is read from the file
// (which tells a short read).  The copy lands beside the record buffer, which is not touched
// before that is known: one guarded copy, its last byte tested where it landed.
bool MappedRecord(dbfRecord& t, int32_t recNo)
{
    if (t.RecLen == 0)
        return false;
    if (t.SpareBuf.size() != t.RecLen)
        t.SpareBuf.resize(t.RecLen);
    if (!t.DFile.ReadThroughMapping(RecordPosition(t, recNo), t.SpareBuf.data(), t.RecLen) ||
        t.SpareBuf[t.RecLen - 1u] == 0 || t.SpareBuf[0] == EndOfFileMark)
        return false;
    std::memcpy(t.RecBuf.data(), t.SpareBuf.data(), t.RecLen);
    return true;
}

// Whether the block read ahead has no byte above ASCII, told at the first record of it that
// would take the OEM pass.
bool BlockIsAscii(TReadAhead& ra)
{
    if (ra.Ascii == TReadAhead::AsciiUnknown)
        ra.Ascii = CodePages::IsAscii(ra.Bytes.data(), ra.Bytes.size()) ? TReadAhead::AsciiYes : TReadAhead::AsciiNo;
    return ra.Ascii == TReadAhead::AsciiYes;
}

// Reads the block of records that starts at first; false when it cannot be read whole enough
// to hold recNo.
bool ReadBlockAhead(dbfRecord& t, int32_t first, int32_t recNo)
{
    TReadAhead& ra = t.ReadAhead;
    const int32_t perBlock = static_cast<int32_t>(ReadAheadBytes / t.RecLen);
    const int32_t count = std::min(perBlock, t.NumRecs - first + 1);
    if (count < 2)
        return false;
    ra.Count = 0;
    ra.Bytes.resize(static_cast<std::size_t>(count) * t.RecLen);
    std::size_t moved = 0;
    if (ReadAt(t.DFile, RecordPosition(t, first), ra.Bytes.data(), ra.Bytes.size(), moved) != 0)
        return false;
    ra.First = first;
    ra.Count = static_cast<int32_t>(moved / t.RecLen);
    ra.Stamp = t.DFile.ChangeStamp();
    ra.Ascii = TReadAhead::AsciiUnknown;
    return recNo >= first && recNo < first + ra.Count;
}

// The records read ahead may serve a read of recNo: an exclusive table read without a
// simulated failure.
bool MayReadAhead(const dbfRecord& t)
{
    return !IsSharedTable(t) && !FileModel::TFile::ReadErrorSimulated() && t.RecLen != 0;
}

// Copies record RecNo as stored into the record buffer from the records read ahead, reading
// the next block first when a pass in order leaves them; false when the record is to be read
// alone (a shared table, a jump, a short block, a read that failed).
bool ReadAheadRecord(dbfRecord& t, int32_t recNo)
{
    TReadAhead& ra = t.ReadAhead;
    const int32_t last = std::exchange(ra.LastRead, recNo);
    if (!MayReadAhead(t))
        return false;
    bool held = ra.Count > 0 && ra.Stamp == t.DFile.ChangeStamp() && recNo >= ra.First && recNo < ra.First + ra.Count;
    if (!held) {
        const int32_t perBlock = static_cast<int32_t>(ReadAheadBytes / t.RecLen);
        if (recNo == last + 1) {
            if (!ReadBlockAhead(t, recNo, recNo))
                return false;
        } else if (recNo == last - 1) {
            if (!ReadBlockAhead(t, std::max(1, recNo - perBlock + 1), recNo))
                return false;
        } else {
            return false;
        }
    }
    const uint8_t* record = ra.Bytes.data() + static_cast<std::size_t>(recNo - ra.First) * t.RecLen;
    if (record[0] == EndOfFileMark)
        return false;  // the file read tells it
    std::memcpy(t.RecBuf.data(), record, t.RecLen);
    return true;
}

// The record as read from the file: deciphered, and turned from OEM text unless it came from
// a block read ahead that has no byte above ASCII.
void DecodeRecord(dbfRecord& t, bool fromBlock)
{
    if (t.Decrypt)
        EncryptDecrypt(false, t.OemText, t.Decrypt, t.RecBuf.data(), t.RecLen, t.RecLen);
    else if (t.OemText && t.RecLen > 1 && !(fromBlock && BlockIsAscii(t.ReadAhead)))
        CodePages::OemToAnsiBuff(t.RecBuf.data() + 1, t.RecLen - 1u);
}

}  // namespace

// GetDbfRecord's general way: any record, from the block read ahead, the mapping or the file.
void ReadRecordAnyWay(dbfRecord& Table, int32_t RecNo)
{
    if (RecNo > Table.NumRecs || RecNo < 1) {
        SetError(ErrBeyondRange, "Invalid record number = " + std::to_string(RecNo).substr(0, 6) + " (" +
                                     Table.FileName.str() + ")  [GetDbfRecord]");
        return;
    }
    Table.Bof = Table.Eof = false;
    std::size_t moved = Table.RecLen;
    int rc = 0;
    const bool fromBlock = ReadAheadRecord(Table, RecNo);
    if (!fromBlock && !MappedRecord(Table, RecNo)) {
        // Read beside the record buffer: after a failed or short read it still holds the
        // current record, which the slots of the typed record not yet filled are made from.
        Table.SpareBuf.resize(Table.RecLen);
        rc = ReadAt(Table.DFile, RecordPosition(Table, RecNo), Table.SpareBuf.data(), Table.RecLen, moved);
        if (rc == 0 && moved == Table.RecLen) {
            // A record that begins with the end-of-file mark is none: the file ended there once
            // and what follows was never a record of it.
            if (Table.RecLen > 0 && Table.SpareBuf[0] == EndOfFileMark) {
                SetError(ErrUnexpectedEof, "Record " + std::to_string(RecNo) + " of " + Table.FileName.str() +
                                               " begins with the end-of-file mark: the table is damaged or cut short"
                                               " [GetDbfRecord]");
                return;
            }
            std::memcpy(Table.RecBuf.data(), Table.SpareBuf.data(), Table.RecLen);
        }
    }
    if (rc == 0 && moved != Table.RecLen)
        rc = ErrUnexpectedEof;
    if (rc != 0) {
        if (rc == FileModel::ioFileNotOpen)
            Table.Eof = true;
        SetError(rc, "File:  " + Table.FileName.str() + "  [GetDbfRecord]");
        return;
    }
    Table.RecNum = RecNo;
    DecodeRecord(Table, fromBlock);
}

void DecodeBlockRecord(dbfRecord& Table) { DecodeRecord(Table, true); }

bool StoredRecordNow(dbfRecord& Table, int32_t RecNo, std::vector<uint8_t>& out)
{
    out.clear();
    if (RecNo < 1 || Table.RecLen == 0 || !Table.DFile.IsOpen())
        return false;
    std::vector<uint8_t> bytes(Table.RecLen);
    std::size_t moved = 0;
    if (ReadAt(Table.DFile, RecordPosition(Table, RecNo), bytes.data(), bytes.size(), moved) != 0 ||
        moved != bytes.size() || bytes[0] == EndOfFileMark)
        return false;
    out = std::move(bytes);
    return true;
}

bool SameFileAsOpened(const dbfRecord& Table)
{
    struct stat held {}, named {};
    if (!Table.DFile.IsOpen() || ::fstat(Table.DFile.Handle(), &held) != 0 ||
        ::stat(FileModel::ResolvePath(Table.FileName.str()).c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void PutDbfRecord(dbfRecord& Table, int32_t RecNo)
{
    if (RecNo > Table.NumRecs) {
        AppendRecord(Table);
        if (DBFError == 0 && Table.Status == Appended && FlushEnabled)
            FlushAfterAppend(Table);
        return;
    }
    if (RecNo < 1) {  // would write into the header
        SetError(ErrBeyondRange, "Invalid record number = " + std::to_string(RecNo).substr(0, 6) + " (" +
                                     Table.FileName.str() + ")" + PutContext);
        return;
    }
    int rc = WriteRecordBuffer(Table, RecordPosition(Table, RecNo));
    if (Table.Status != Appended)
        Table.Status = Updated;
    if (rc == 0 && FlushEnabled)
        rc = Table.DFile.Flush();
    if (rc != 0)
        SetError(rc, "File:  " + Table.FileName.str() + PutContext);
}

void PutDbfField(dbfRecord& Table, int32_t RecNo, uint8_t /*FieldNo*/)
{
    if (RecNo < 1 || RecNo > Table.NumRecs || Table.RecBuf.empty()) {
        SetError(ErrBeyondRange, "Invalid record number = " + std::to_string(RecNo).substr(0, 6) + " (" +
                                     Table.FileName.str() + ")  [DeleteRec/RecallRec]");
        return;
    }
    std::size_t moved = 0;
    Table.RecordsUnflushed = true;
    int rc = WriteAt(Table.DFile, RecordPosition(Table, RecNo), Table.RecBuf.data(), 1, moved);
    if (rc == 0 && moved != 1)
        rc = FileModel::ioWriteError;
    if (rc == 0 && FlushEnabled)
        rc = Table.DFile.Flush();
    if (Table.Status != Appended)
        Table.Status = Updated;
    if (rc != 0)
        SetError(rc, "File:  " + Table.FileName.str() + " [DeleteRec/RecallRec]");
}

void AppendDbf(dbfRecord& Table)
{
    PutDbfRecord(Table, Table.NumRecs + 1);
}

int TakeBackLastAppend(dbfRecord& Table)
{
    const int32_t recNo = Table.NumRecs;
    if (recNo < 1 || Table.RecNum != recNo)
        return ErrBeyondRange;
    const int64_t position = RecordPosition(Table, recNo);
    int64_t size = 0;
    if (int rc = Table.DFile.Size(size); rc != 0)
        return rc;
    if (size < position + Table.RecLen)
        return ErrBeyondRange;  // the record is not where the count says: leave the file alone
    Table.RecordsUnflushed = true;
    if (int rc = Table.DFile.SetSize(position); rc != 0)
        return rc;
    Table.NumRecs = recNo - 1;
    Table.RecNum = recNo;  // one past the last record: end of file
    Table.Eof = true;
    Table.Status = Appended;
    // The header may already count the record (a flushed append): it is written again.
    DBFError = 0;
    try {
        (void)WriteHeaderAndEndMark(Table, true);
    } catch (const Exceptions::EInOutError& e) {
        return e.ErrorCode;
    }
    return DBFError;
}

void WriteDbfHeader(dbfRecord& Table)
{
    CalendarDay today = Today();
    uint8_t* h = Table.HeadProlog;
    std::size_t moved = 0;
    std::size_t length = PrologSize;
    const int64_t counted =
        IsDbase2File(Table) ? int64_t{GetU16(h + Dbase2::OffRecordCount)} : int64_t{GetU32(h + OffRecordCount)};
    if (counted != Table.NumRecs) {
        // The records first: the count may only reach the disk after them.
        if (int rc = Table.DFile.Flush(); rc != 0)
            throw Exceptions::EInOutError("Cannot flush " + Table.FileName.str() + " before its header", rc);
        Table.RecordsUnflushed = false;
    }
    if (IsDbase2File(Table)) {
        PutU16(h + Dbase2::OffRecordCount, static_cast<uint16_t>(Table.NumRecs));
        h[Dbase2::OffMonth] = static_cast<uint8_t>(today.Month);
        h[Dbase2::OffDay] = static_cast<uint8_t>(today.Day);
        h[Dbase2::OffYear] = static_cast<uint8_t>(today.Year - YearBase);
        length = Dbase2::HeadSize;
    } else {
        uint8_t preserved[PreservedLength];
        if (ReadAt(Table.DFile, OffPreservedStart, preserved, PreservedLength, moved) == 0 && moved == PreservedLength)
            std::memcpy(h + OffPreservedStart, preserved, PreservedLength);
        h[OffYear] = static_cast<uint8_t>((today.Year - YearBase) % 256);
        h[OffMonth] = static_cast<uint8_t>(today.Month);
        h[OffDay] = static_cast<uint8_t>(today.Day);
        PutU32(h + OffRecordCount, static_cast<uint32_t>(Table.NumRecs));
    }
    int rc = WriteAt(Table.DFile, 0, h, length, moved);
    if (rc == 0 && moved != length)
        rc = FileModel::ioWriteError;
    if (rc != 0)
        throw Exceptions::EInOutError("Cannot write the header of " + Table.FileName.str(), rc);
}

namespace {

constexpr std::size_t RewriteBlock = 64 * 1024;  // bytes read and written at a time

// The rewrite's steps into out; 0 or the runtime's result.
int WriteKept(dbfRecord& t, TFile& out, const std::function<bool(int32_t, uint8_t*)>& keep, int32_t& kept)
{
    std::vector<uint8_t> header(t.HeadLen);
    std::size_t moved = 0;
    int rc = ReadAt(t.DFile, 0, header.data(), header.size(), moved);
    if (rc == 0 && moved != header.size())
        rc = FileModel::ioReadError;
    const int32_t perBlock = static_cast<int32_t>(std::max<std::size_t>(1, RewriteBlock / std::max<uint16_t>(t.RecLen, 1)));
    std::vector<uint8_t> in, keptBytes;
    int64_t at = t.HeadLen;
    for (int32_t first = 1; rc == 0 && first <= t.NumRecs; first += perBlock) {
        const int32_t records = std::min(perBlock, t.NumRecs - first + 1);
        in.resize(static_cast<std::size_t>(records) * t.RecLen);
        rc = ReadAt(t.DFile, RecordPosition(t, first), in.data(), in.size(), moved);
        if (rc == 0 && moved != in.size())
            rc = ErrUnexpectedEof;
        keptBytes.clear();
        for (int32_t i = 0; rc == 0 && i < records; ++i) {
            uint8_t* record = in.data() + static_cast<std::size_t>(i) * t.RecLen;
            if (record[0] == EndOfFileMark) {
                rc = ErrUnexpectedEof;  // no record: the table is damaged or cut short there
                break;
            }
            Tzutils::AdvanceRotor();
            if (keep(first + i, record)) {
                keptBytes.insert(keptBytes.end(), record, record + t.RecLen);
                ++kept;
            }
        }
        if (rc == 0 && !keptBytes.empty()) {
            rc = WriteAt(out, at, keptBytes.data(), keptBytes.size(), moved);
            at += static_cast<int64_t>(keptBytes.size());
        }
    }
    if (rc != 0)
        return rc;
    // The header goes last: its count is known only now.
    const uint8_t mark = EndOfFileMark;
    rc = WriteAt(out, at, &mark, 1, moved);
    if (IsDbase2File(t))
        PutU16(header.data() + Dbase2::OffRecordCount, static_cast<uint16_t>(kept));
    else
        PutU32(header.data() + OffRecordCount, static_cast<uint32_t>(kept));
    if (rc == 0)
        rc = WriteAt(out, 0, header.data(), header.size(), moved);
    if (rc == 0)
        rc = out.Flush();
    return rc;
}

}  // namespace

namespace {

// The rewrite into a new file beside the table, which then takes the table's place in one step
// and its handle; 0 or the runtime's result (the table untouched).
int RewriteInPlace(dbfRecord& Table, const std::function<bool(int32_t, uint8_t*)>& keep, int32_t& kept)
{
    FG_REQUIRE(Table.DFile.IsOpen() && (Table.DFile.Mode() & FileModel::fmShareMask) != FileModel::fmShareDenyNone);
    kept = 0;
    if (!Table.DFile.CanWrite())  // the rename would get past a file this program may not write
        return FileModel::ioAccessDenied;
    TFile out;
    int rc = out.CreateBeside(Table.FileName.str());
    if (rc != 0)
        return rc;
    rc = WriteKept(Table, out, keep, kept);
    if (rc == 0)
        rc = out.ReplaceFile(Table.FileName.str());
    if (rc != 0) {
        const std::string scratch = out.Name();
        (void)out.Close();
        (void)FileModel::Erase(scratch);
        return rc;
    }
    out.SetErrorMode(Table.DFile.ErrorMode());
    Table.DFile = std::move(out);  // drops the old file's handle, and with it the old file
    Table.ReadAhead = TReadAhead{};
    return 0;
}

}  // namespace

int RewriteKeeping(dbfRecord& Table, const std::function<bool(const uint8_t* Record)>& Keep, int32_t& Kept)
{
    return RewriteInPlace(Table, [&](int32_t, uint8_t* record) { return Keep(record); }, Kept);
}

int RewriteChanging(dbfRecord& Table, const std::function<void(int32_t RecNo, uint8_t* Record)>& Change)
{
    int32_t written = 0;
    return RewriteInPlace(Table, [&](int32_t recNo, uint8_t* record) {
        Change(recNo, record);
        return true;
    }, written);
}

namespace {

constexpr std::string_view PackedTableSuffix = ".packed";
constexpr std::string_view PackedMemoExtension = "$$$";

// path without its extension (the last dot after the last slash), then "." and ext.
std::string WithExtension(const std::string& path, std::string_view ext)
{
    const std::size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    const std::size_t end = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, end) + "." + std::string(ext);
}

}  // namespace

std::string PackedTableName(const std::string& Table) { return Table + std::string(PackedTableSuffix); }

std::string PackedMemoName(const std::string& MemoFile) { return WithExtension(MemoFile, PackedMemoExtension); }

// Puts the file from in to's place in one step (a file there is replaced) and forces the folder
// to the disk, so that a crash cannot bring the old name back; the runtime's result.
static int ReplaceByRename(const std::string& from, const std::string& to)
{
    const std::string source = FileModel::ResolvePath(from);
    const std::string target = FileModel::ResolvePath(to);
    if (FileModel::RenameByRule(source, target) != 0)
        return errno == ENOSPC ? FileModel::ioWriteError : FileModel::ioAccessDenied;
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

// Whether path names a regular file itself, not through a link.
static bool PlainFileAt(const std::string& path)
{
    struct stat st {};
    return ::lstat(FileModel::ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

void FinishInterruptedPack(const std::string& Table)
{
    const std::string packed = PackedTableName(Table);
    const std::string newMemo = PackedMemoName(Table);
    const bool decided = FileModel::FileExists(packed);
    if (decided && (FileModel::InUse(packed) || !PlainFileAt(packed)))
        return;  // a pack in another program is on its way, or not ours to finish
    if (FileModel::FileExists(newMemo) && !FileModel::InUse(newMemo)) {
        if (decided && !PlainFileAt(newMemo))
            return;
        if (!decided) {
            (void)FileModel::Erase(newMemo);  // the pack died before it was decided
            return;
        }
        // The memo file the new one replaces: the one beside the table, or, if none is left,
        // the one the new table's version byte names.
        std::string memo;
        for (const char* ext : {"DBT", "FPT"})
            if (memo.empty() && FileModel::FileExists(WithExtension(Table, ext)))
                memo = WithExtension(Table, ext);
        if (memo.empty()) {
            TFile f;
            uint8_t version = 0;
            int64_t moved = 0;
            if (f.Open(packed, FileModel::fmOpenRead | FileModel::fmShareDenyNone) == 0 &&
                f.BlockRead(&version, 1, &moved) == 0 && moved == 1)
                memo = WithExtension(Table, MemoExtension(version));
            (void)f.Close();
        }
        if (memo.empty() || ReplaceByRename(newMemo, memo) != 0)
            return;  // the old table and memo file stay as they were
    }
    if (decided)
        (void)ReplaceByRename(packed, Table);
}

void FlushFile(TFile& File)
{
    int rc = File.Flush();
    if (rc != 0)
        SetError(rc, "Unable to flush file [FlushFile]");
}

int FlushRecords(dbfRecord& Table)
{
    if (!Table.RecordsUnflushed || !Table.DFile.IsOpen())
        return 0;
    const int rc = Table.DFile.Flush();
    if (rc == 0)
        Table.RecordsUnflushed = false;
    return rc;
}

int FlushReferencedFile(dbfRecord& Table)
{
    TFile* file = Table.ReferencedFile;
    if (!file || !file->IsOpen() || !file->Unflushed())
        return 0;
    return file->Flush();
}

bool WritePendingHeader(dbfRecord& Table)
{
    if (Table.Status != Updated && Table.Status != Appended)
        return true;
    if (!WriteHeaderAndEndMark(Table, Table.Status == Appended))
        return false;
    Table.Status = NotUpdated;
    return true;
}

void FlushAfterAppend(dbfRecord& Table)
{
    DBFError = 0;
    if (Table.Status != Updated && Table.Status != Appended)
        return;
    if (WritePendingHeader(Table) && DBFError == 0) {
        FlushFile(Table.DFile);
        if (DBFError == 0)
            Table.RecordsUnflushed = false;
    }
}

void CloseDbf(dbfRecord& Table)
{
    DBFError = 0;
    std::string name = Table.FileName.str();
    if (Table.Status == Updated || Table.Status == Appended)
        WriteHeaderAndEndMark(Table, Table.Status == Appended);
    int code = DBFError;
    int rc = Table.DFile.Close();
    if (code == 0)
        code = rc;
    Table.Status = NotOpen;
    Table.RecBuf.clear();
    Table.Fields.clear();
    if (code != 0)
        SetError(code, "File:  " + name + " [CloseDbf(" + name + ")]");
}

// ---- Creating a table ----------------------------------------------------------------------

namespace {

uint8_t NewTableVersion(bool memo, uint8_t memoType)
{
    if (CustomFileID != 0)
        return memo ? CustomFileWithMemo : CustomFileID;
    if (CustomFileWithMemo != 0)
        return memo ? VersionDbase4Memo : VersionDbase3;
    if (memo)
        return memoType;
    return memoType == VersionLevel7Memo ? VersionLevel7 : VersionDbase3;
}

// Normalises one field of the caller's array and writes its descriptor; false on a bad
// definition.
bool BuildFieldDescriptor(FieldRecord& f, uint8_t* d, bool level7, const Tzcommon::TCharSet& validTypes,
                          uint32_t& recLen)
{
    std::string name = Strings::UpperCaseAscii(Strings::Trim(f.Fldname.view()).substr(0, MaxFieldNameLength));
    f.Fldname = name;
    bool ok = !name.empty();
    switch (f.FieldType) {
    case 'C':
    case 'F':
    case 'N': ok = ok && f.FieldLen != 0; break;
    case 'D': f.FieldLen = DateLength; break;
    case 'L': f.FieldLen = 1; break;
    default: f.FieldLen = MemoFieldLength; break;
    }
    if (f.FieldType != 'N' && f.FieldType != 'F')
        f.FieldDec = 0;
    std::memcpy(d, name.data(), name.size());
    d[level7 ? L7DescType : DescType] = static_cast<uint8_t>(f.FieldType);
    d[level7 ? L7DescLength : DescLength] = f.FieldLen;
    d[level7 ? L7DescDecimals : DescDecimals] = f.FieldDec;
    f.FieldOff = static_cast<uint16_t>(recLen);
    recLen += f.FieldLen;
    return ok && IsValidType(f.FieldType, validTypes);
}

}  // namespace

void CreateDbf(dbfRecord& Table, const ShortString<255>& Name, int Count, FieldArray& Fields)
{
    uint8_t memoType = (CustomFileID != 0 || CustomFileWithMemo != 0) ? VersionDbase4Memo : DefaultTZMemoType;
    Tzcommon::TCharSet validTypes = Tzcommon::dBASEValidTypes;
    if (memoType == VersionDbase4Memo || memoType == VersionLevel7Memo)
        for (char c : {'B', 'G', 'P'})
            validTypes.Add(c);
    DBFError = 0;
    if (Count < 1 || Count > MaxFields || static_cast<std::size_t>(Count) > Fields.size()) {
        SetError(ErrFieldType, "Invalid dBASE field definition: a table has 1 to 255 fields [CreateDBF]");
        return;
    }
    bool memo = false;
    for (int i = 0; i < Count; ++i) {
        FieldRecord& f = Fields[static_cast<std::size_t>(i)];
        f.FieldType = Strings::UpperCaseAscii(std::string(1, f.FieldType))[0];
        if (std::strchr("BGMP", f.FieldType) && f.FieldType != 0)
            memo = true;
        if (memoType == VersionDbase3Memo && f.FieldType == 'F')
            f.FieldType = 'N';
    }
    bool level7 = memoType == VersionLevel7Memo;
    std::size_t descSize = level7 ? Level7DescriptorSize : DescriptorSize;

    Table.Clear();
    Table.NumFields = static_cast<uint8_t>(Count);
    Table.WithMemo = memo;
    std::size_t headSize = static_cast<std::size_t>(Count) * descSize + PrologSize + 1 + (level7 ? LanguageDriverSize : 0);
    std::vector<uint8_t> header(headSize, 0);
    header[headSize - 1] = HeaderTerminator;
    PutU16(header.data() + OffHeaderLength, static_cast<uint16_t>(headSize));
    std::size_t first = PrologSize;
    if (level7) {
        std::memcpy(header.data() + PrologSize, LanguageDriverName, sizeof LanguageDriverName - 1);
        first += LanguageDriverSize;
    }
    uint32_t recLen = 1;
    for (int i = 0; i < Count; ++i) {
        if (!BuildFieldDescriptor(Fields[static_cast<std::size_t>(i)], header.data() + first + i * descSize, level7,
                                  validTypes, recLen)) {
            SetError(ErrFieldType, "Invalid dBASE field definition [CreateDBF]");
            return;
        }
    }
    header[OffVersion] = NewTableVersion(memo, memoType);
    PutU16(header.data() + OffRecordLength, static_cast<uint16_t>(recLen));

    Table.FileName = Strings::Trim(Tzcommon::AddExt(Name.view(), "DBF").view());
    std::memcpy(Table.HeadProlog, header.data(), PrologSize);
    Table.HeadLen = static_cast<uint16_t>(headSize);
    Table.RecLen = static_cast<uint16_t>(recLen);
    Table.OpenMode = FileModel::fmReadWriteExclusive;
    int rc = Tzutils::CreateDataFile(Table.DFile, Table.FileName.str(), FileModel::fmReadWriteExclusive);
    const std::string refused = Tzcommon::RefusedBecause(rc, Table.FileName.str());
    std::size_t moved = 0;
    if (rc == 0) {
        rc = WriteAt(Table.DFile, 0, header.data(), headSize, moved);
        if (rc == 0 && moved != headSize)
            rc = FileModel::ioWriteError;
    }
    if (rc != 0) {
        (void)Table.DFile.Close();
        SetError(rc, "Error writing " + Name.str() + refused + ". [CreateDbf]");
        return;
    }
    Table.Fields.assign(Fields.begin(), Fields.begin() + Count);
    Table.Status = Appended;
    Table.NumRecs = 0;
    CalendarDay today = Today();
    Table.UpdateDate = FourDigits(today.Year) + TwoDigits(today.Month) + TwoDigits(today.Day);
    CloseDbf(Table);
    if (memo && DBFError == 0)
        CreateMemofilePrim(Tzcommon::ReplaceExt(Table.FileName.view(), MemoExtension(DefaultTZMemoType)), DefaultTZMemoType,
                           DefaultTZMemoBlockSize, "CreateDbf()");
}

std::string MemoExtension(uint8_t MemoType)
{
    if (!IsValidDbfVersion(MemoType))
        MemoType = DefaultTZMemoType;
    return MemoType == VersionFoxMemo ? "FPT" : "DBT";
}

namespace {
// Empty memo file headers.
constexpr std::size_t Dbase3MemoFileSize = 513;
constexpr std::size_t Dbase3MemoBlock = 512;
constexpr std::size_t FoxMemoHeaderSize = 512;
constexpr std::size_t FoxMemoOffBlockSize = 6;
constexpr std::size_t Dbase4MemoHeaderSize = 24;
constexpr std::size_t Dbase4MemoOffName = 8;
constexpr std::size_t Dbase4MemoNameSize = 8;
constexpr std::size_t Dbase4MemoOffVersion = 18;
constexpr uint16_t Dbase4MemoVersion = 0x0102;
constexpr std::size_t Dbase4MemoOffBlockSize = 20;

void PutBigU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
}  // namespace

int WriteEmptyMemoFile(TFile& File, const std::string& name, uint8_t MemoType, uint16_t BlockSize)
{
    if (BlockSize == 0)
        BlockSize = static_cast<uint16_t>(Dbase3MemoBlock);
    std::vector<uint8_t> header;
    if (MemoType == VersionDbase3Memo) {
        header.assign(Dbase3MemoFileSize, 0);
        PutU32(header.data(), 1);
        header[Dbase3MemoBlock] = EndOfFileMark;
    } else if (MemoType == VersionFoxMemo) {
        header.assign(FoxMemoHeaderSize, 0);
        PutBigU32(header.data(), static_cast<uint32_t>((FoxMemoHeaderSize - 1) / BlockSize + 1));
        header[FoxMemoOffBlockSize] = static_cast<uint8_t>(BlockSize >> 8);
        header[FoxMemoOffBlockSize + 1] = static_cast<uint8_t>(BlockSize);
    } else {
        header.assign(Dbase4MemoHeaderSize, 0);
        PutU32(header.data(), 1);
        std::string base = FilenameWOExtOnly(name).str().substr(0, Dbase4MemoNameSize);
        std::memcpy(header.data() + Dbase4MemoOffName, base.data(), base.size());
        PutU16(header.data() + Dbase4MemoOffVersion, Dbase4MemoVersion);
        PutU16(header.data() + Dbase4MemoOffBlockSize, BlockSize);
    }
    std::size_t moved = 0;
    int rc = WriteAt(File, 0, header.data(), header.size(), moved);
    if (rc == 0 && moved != header.size())
        rc = FileModel::ioWriteError;
    return rc;
}

void CreateMemofilePrim(const ShortString<255>& Name, uint8_t MemoType, uint16_t BlockSize, const std::string& Context)
{
    std::string name = Tzcommon::AddExt(Name.view(), MemoExtension(MemoType)).str();
    TFile file;
    int rc = Tzutils::CreateDataFile(file, name, FileModel::fmReadWriteExclusive);
    if (rc != 0) {
        SetError(rc, "Cannot create memo file " + name + Tzcommon::RefusedBecause(rc, name) + " [" + Context + "]");
        return;
    }
    rc = WriteEmptyMemoFile(file, name, MemoType, BlockSize);
    int closeRc = file.Close();
    if (rc == 0)
        rc = closeRc;
    if (rc != 0)
        SetError(rc, name + " [" + Context + "]");
}

// ---- Character set and cipher pass ---------------------------------------------------------

void EncryptDecrypt(bool Encrypt, bool Oem, const TCipherCallback& Cipher, uint8_t* Buffer, uint16_t RecordLength,
                    uint16_t BlockLength)
{
    if ((!Cipher && !Oem) || RecordLength < 2)
        return;
    uint16_t data = static_cast<uint16_t>(RecordLength - 1);
    for (std::size_t r = 0, n = BlockLength / RecordLength; r < n; ++r) {
        uint8_t* p = Buffer + r * RecordLength + 1;
        if (Encrypt) {
            if (Oem)
                CodePages::AnsiToOemBuff(p, data);
            if (Cipher)
                Cipher(p, data);
        } else {
            if (Cipher)
                Cipher(p, data);
            if (Oem)
                CodePages::OemToAnsiBuff(p, data);
        }
    }
}

// ---- Names and byte order ------------------------------------------------------------------

ShortString<64> FilenameWOExtOnly(const ShortString<255>& Name)
{
    std::string_view n = Name.view();
    n.remove_prefix(NameStart(n));
    std::size_t dot = n.rfind('.');
    if (dot != std::string_view::npos)
        n = n.substr(0, dot);
    return ShortString<64>(n);
}

int32_t flipLong(int32_t Value)
{
    auto v = static_cast<uint32_t>(Value);
    v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return static_cast<int32_t>(v);
}

uint16_t flipWord(uint16_t Value)
{
    return static_cast<uint16_t>((Value >> 8) | (Value << 8));
}

}  // namespace Tzdbflow
