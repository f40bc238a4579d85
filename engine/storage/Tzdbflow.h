// The table file format: the lowest layer of the table engine.
//
// Opens a dBASE-style table file and reads its header and field descriptors (dBASE II,
// dBASE III/IV/FoxPro-style and level-7 layouts), reads and writes one record by number,
// appends, rewrites the header, flushes, closes, creates a new table with its empty memo
// file, runs the per-record character-set and cipher pass, and converts between a record as
// stored in the file and the typed record that callers of the work-area layer receive.
//
// The unit keeps no table of its own: every routine works on the dbfRecord passed in.  The
// work-area layer embeds one per work area; the index and memo units call the file, flush and
// conversion routines directly.  Failures go to the engine error word (SetError); a few
// low-level input/output failures raise Exceptions::EInOutError instead.
// Runs on the user-interface thread; not re-entrant.
//
// Decisions: docs/engine.md, section "Table file layer"; docs/crash-safety.md, section "Shared writers and the header
// count"; docs/performance.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"

namespace Tzdbflow {

// ---- The byte layout of a table file ------------------------------------------------------
// All multi-byte numbers are little-endian.
namespace Layout {
constexpr std::size_t PrologSize = 32;          // HeaderPrologType: the first 32 bytes
constexpr std::size_t OffVersion = 0;
constexpr std::size_t OffYear = 1;              // year of the last update - 1900
constexpr std::size_t OffMonth = 2;
constexpr std::size_t OffDay = 3;
constexpr std::size_t OffRecordCount = 4;       // 4 bytes, unsigned
constexpr std::size_t OffHeaderLength = 8;      // 2 bytes
constexpr std::size_t OffRecordLength = 10;     // 2 bytes
constexpr std::size_t OffPreservedStart = 16;   // 12 bytes re-read before every header rewrite
constexpr std::size_t PreservedLength = 12;
constexpr std::size_t OffProductionIndex = 28;
constexpr int YearBase = 1900;

constexpr std::size_t LanguageDriverSize = 36;  // level 7 only, right after the prolog
constexpr char LanguageDriverName[] = "DBWINWE0";

constexpr std::size_t DescriptorSize = 32;
constexpr std::size_t DescNameSize = 11;        // zero-ended; at most 10 characters read
constexpr std::size_t DescType = 11;
constexpr std::size_t DescLength = 16;
constexpr std::size_t DescDecimals = 17;

constexpr std::size_t Level7DescriptorSize = 48;
constexpr std::size_t L7DescNameSize = 32;
constexpr std::size_t L7DescType = 32;
constexpr std::size_t L7DescLength = 33;
constexpr std::size_t L7DescDecimals = 34;

constexpr uint8_t HeaderTerminator = 0x0D;
constexpr uint8_t EndOfFileMark = 0x1A;
constexpr std::size_t MaxFieldNameLength = 10;
constexpr std::size_t MaxFieldLength = 255;
constexpr int MaxFields = 255;

// dBASE II: an 8-byte header, then up to 32 descriptors of 16 bytes; the header is 521 bytes.
namespace Dbase2 {
constexpr std::size_t HeadSize = 8;
constexpr std::size_t OffRecordCount = 1;       // 2 bytes
constexpr std::size_t OffMonth = 3;
constexpr std::size_t OffDay = 4;
constexpr std::size_t OffYear = 5;              // year - 1900
constexpr std::size_t OffRecordLength = 6;      // 2 bytes
constexpr std::size_t DescriptorSize = 16;
constexpr std::size_t DescType = 11;
constexpr std::size_t DescLength = 12;
constexpr std::size_t DescDecimals = 15;
constexpr std::size_t MaxDescriptors = 32;
constexpr std::size_t DescriptorArea = MaxDescriptors * DescriptorSize;  // 512
constexpr uint16_t HeaderLength = 521;
constexpr int32_t MaxRecords = 65535;           // the count is a 16-bit number
}  // namespace Dbase2

// Record bytes.
constexpr uint8_t DeletedFlag = '*';
constexpr uint8_t LiveFlag = ' ';
constexpr std::size_t DateLength = 8;           // YYYYMMDD
constexpr uint8_t MemoFieldLength = 10;
}  // namespace Layout

// Version bytes (the byte at offset 0).
constexpr uint8_t VersionDbase2 = 0x02;
constexpr uint8_t VersionDbase3 = 0x03;
constexpr uint8_t VersionDbase3Memo = 0x83;
constexpr uint8_t VersionDbase4Memo = 0x8B;
constexpr uint8_t VersionFoxMemo = 0xF5;
constexpr uint8_t VersionLevel7 = 0x04;
constexpr uint8_t VersionLevel7Memo = 0x8C;
constexpr uint8_t VersionMemoBit = 0x80;

// Engine error codes this unit records (their texts are Tzcommon's).
constexpr int ErrNotDbf = 210;
constexpr int ErrFieldType = 211;
constexpr int ErrBeyondRange = 212;
constexpr int ErrUnexpectedEof = 213;
constexpr int ErrCorrupted = 222;

// ---- In memory ----------------------------------------------------------------------------

// One field of an open table.
struct FieldRecord {
    Strings::ShortString<10> Fldname;  // upper case
    char FieldType = 'C';
    uint8_t FieldLen = 0;
    uint8_t FieldDec = 0;
    uint16_t FieldOff = 0;             // offset in the record; the first field has 1
};
using FieldArray = std::vector<FieldRecord>;  // field i (from 1) is element i - 1
using dFields = FieldArray;

enum StatusType : uint8_t { NotOpen = 0, NotUpdated = 1, Updated = 2, Appended = 3 };

// The caller's cipher: changes Length bytes at Buffer in place.
using TCipherCallback = std::function<void(uint8_t* Buffer, uint16_t Length)>;

// Test seam: when set, a record or header write of this unit moves only as many bytes as
// this returns for the count asked (a disk that fills up in the middle of a record; the
// runtime's SimulateDiskFull covers a disk that is full from the start).  Empty in production.
extern std::function<std::size_t(std::size_t requested)> WriteLimitHook;

struct dbfRecord;

// A table open exclusive and read in record order (forward or backward) is read this many
// bytes at a time (whole records): a read of a block costs less than touching the pages of
// a mapping for the first time.  Other reads, and every read of a shared table, copy one
// record from a mapping of the file where its file system allows that (the mapping shows
// every program's writes), or else read one record.
constexpr std::size_t ReadAheadBytes = 64 * 1024;

// Records read ahead: whole records as stored (before the cipher pass), good while the file
// handle has not changed since (FileModel::TFile::ChangeStamp).
struct TReadAhead {
    std::vector<uint8_t> Bytes;
    int32_t First = 0;        // record number of the first record held
    int32_t Count = 0;        // records held
    uint64_t Stamp = 0;       // the file's change stamp when they were read
    // Whether no byte of them is above ASCII (the OEM pass would change none): asked only of
    // a table with OEM text, and told once per block.
    enum : uint8_t { AsciiUnknown, AsciiYes, AsciiNo } Ascii = AsciiUnknown;
    int32_t LastRead = 0;     // the record read before, to tell a pass in order
};

// The lock under which a shared table's record count is recounted before an append or a
// header rewrite.  The locking layer supplies it; Acquire returns false when the lock cannot
// be had (and may record why).  An append is then refused (error 33 unless Acquire recorded
// another); a header rewrite is left for a later flush or close, without an error of its own,
// as the records it would count are on disk already.
class TSharedWriteLock {
public:
    virtual ~TSharedWriteLock() = default;
    virtual bool Acquire(dbfRecord& table) = 0;
    virtual void Release(dbfRecord& table) = 0;
};

// One open table file.
struct dbfRecord {
    dbfRecord() = default;
    dbfRecord(const dbfRecord&) = delete;
    dbfRecord& operator=(const dbfRecord&) = delete;

    // Clears everything as a fresh record (the caller then sets FileName and OemText).
    // REQUIRES: the file is closed.
    void Clear();
    // Field i counted from 1.
    FieldRecord& Field(int i) { return Fields[static_cast<std::size_t>(i - 1)]; }
    const FieldRecord& Field(int i) const { return Fields[static_cast<std::size_t>(i - 1)]; }

    Strings::ShortString<255> FileName;     // full path, extension included
    Strings::ShortString<12> ShortName;     // the name without folder
    uint8_t HeadProlog[Layout::PrologSize] = {};
    bool WithMemo = false;
    bool HideDeleted = false;
    uint16_t HeadLen = 0;
    uint16_t RecLen = 0;
    uint8_t NumFields = 0;
    FieldArray Fields;
    StatusType Status = NotOpen;
    Strings::ShortString<8> UpdateDate;     // YYYYMMDD as read at open
    std::vector<uint8_t> RecBuf;            // the current record as stored, flag first
    std::vector<uint8_t> SpareBuf;          // a record read from the file lands here first; an
                                            // OEM record written is converted here
    int32_t NumRecs = 0;
    // At open: the header's count when it named more records than the file holds (it is then
    // read with the whole records there are), else 0; for the open's caller to report.
    int32_t CountBeyondFile = 0;
    int32_t RecNum = 0;
    bool Eof = false;                       // past the last record
    bool Bof = false;                       // before the first record
    uint16_t OpenMode = 0;
    bool OemText = false;
    TCipherCallback Encrypt;
    TCipherCallback Decrypt;
    FileModel::TFile DFile;                 // opened with a record size of one byte
    bool RecordsUnflushed = false;          // records written (or the file cut) since its last flush
    // The file the records point into (the open memo file), none without one: what it holds
    // reaches the disk before any record that may name it (FlushReferencedFile).
    FileModel::TFile* ReferencedFile = nullptr;
    TSharedWriteLock* SharedLock = nullptr;  // none: no lock is taken around shared writes
    TReadAhead ReadAhead;
};

// ---- Globals of the unit -------------------------------------------------------------------
extern uint8_t CustomFileID;        // 0 = none
extern uint8_t CustomFileWithMemo;  // 0 = none
extern bool AutoFixRecCount;        // recount records from the file size at open
extern bool FlushEnabled;           // flush to disk after every write

// ---- Routines ------------------------------------------------------------------------------

// Opens Table.FileName (default extension DBF) with the runtime's current file mode and reads
// header and descriptors.  The record count takes in the whole records past the header's
// count that a killed run of appends left (the header then counts them at the next flush
// or close).  Failures: the I/O result, 210, 211, 222 or 100 (file closed, buffers
// freed).  REQUIRES: Table cleared (its file closed), FileName and OemText set.
void OpenDbf(dbfRecord& Table);
// Writes what is pending (header, end mark), closes the file, frees the buffers.
void CloseDbf(dbfRecord& Table);
// True when the table was opened shared (others may append while it is open).
inline bool IsSharedTable(const dbfRecord& Table)
{
    return (Table.OpenMode & FileModel::fmShareMask) == FileModel::fmShareDenyNone;
}
// GetDbfRecord's general way, and the cipher and character-set pass of a record taken from the
// block read ahead.
void ReadRecordAnyWay(dbfRecord& Table, int32_t RecNo);
void DecodeBlockRecord(dbfRecord& Table);
// Whether record (its stored bytes, past the header's count) is the zeros of a cut append: a
// zero byte in a character, numeric, date or logical field, where no writer puts one (binary
// fields may hold zeros).  A file system that keeps a file's size but not its last data leaves
// such a record; it is never counted.
bool CutAppendRecord(const dbfRecord& t, const uint8_t* record);
// The records of a table that other programs may append to, from its file's size: the whole
// records up to the first past the count this handle holds that is no record (a cut append).
int32_t RecordsHeld(dbfRecord& t, int64_t fileSize);
// Takes count as the record count of a table that other programs may append to: a table
// standing at its end of file stays there, past the records they appended, rather than on a
// record that has come to bear the number it stood on.
inline void TakeRecordCount(dbfRecord& Table, int32_t count)
{
    const bool atEnd = Table.Eof && Table.RecNum == Table.NumRecs + 1;
    Table.NumRecs = count;
    if (atEnd)
        Table.RecNum = count + 1;
}
// Reads record RecNo into the record buffer (decrypted, converted) and makes it current.
// 212 when RecNo is outside 1..record count.  Inline for the commonest read, a record within
// the block read ahead of an exclusive table (the next one of a pass in order): a scan makes
// it for every record.
inline void GetDbfRecord(dbfRecord& Table, int32_t RecNo)
{
    TReadAhead& ra = Table.ReadAhead;
    if (RecNo >= ra.First && RecNo < ra.First + ra.Count && RecNo <= Table.NumRecs && RecNo >= 1 &&
        ra.Stamp == Table.DFile.ChangeStamp() && !IsSharedTable(Table) && Table.RecLen != 0 &&
        !FileModel::TFile::ReadErrorSimulated() &&
        ra.Bytes[static_cast<std::size_t>(RecNo - ra.First) * Table.RecLen] != Layout::EndOfFileMark) {
        ra.LastRead = RecNo;
        std::memcpy(Table.RecBuf.data(), ra.Bytes.data() + static_cast<std::size_t>(RecNo - ra.First) * Table.RecLen,
                    Table.RecLen);
        Table.Bof = Table.Eof = false;
        Table.RecNum = RecNo;
        if (Table.Decrypt || (Table.OemText && ra.Ascii != TReadAhead::AsciiYes))
            DecodeBlockRecord(Table);
        return;
    }
    ReadRecordAnyWay(Table, RecNo);
}
// The bytes record RecNo holds in the file now, as stored (flag first, neither deciphered nor
// converted), read from the file itself past every block read ahead or mapping; false (out
// empty) when the file holds no whole record there (another program packed or emptied the
// table) or cannot be read.  For a write-back that must find the record as it read it.
bool StoredRecordNow(dbfRecord& Table, int32_t RecNo, std::vector<uint8_t>& out);
// Whether the file under the table's name is still the one the table holds open (not
// replaced by another program's rename or removed).
bool SameFileAsOpened(const dbfRecord& Table);
// Writes the record buffer as record RecNo; a number beyond the record count appends after
// the last record in the file (a shared table is recounted first, under its SharedLock).  A
// failed append leaves file and count as they were; a dBASE II table stops at 65535 (212).
void PutDbfRecord(dbfRecord& Table, int32_t RecNo);
// Writes only the deletion flag of the record buffer as that of record RecNo.
void PutDbfField(dbfRecord& Table, int32_t RecNo, uint8_t FieldNo);
// Appends the record buffer as a new record.
void AppendDbf(dbfRecord& Table);
// Takes back the record just appended (the current and last one): the file ends where it ended
// before, with its end mark and header count, and the table stands at end of file.  For an
// append whose index keys could not be written.  Returns 0, the runtime's result, or 212 when
// the current record is not the last one or the file does not hold it (nothing changed then).
// REQUIRES: no other program appends meanwhile (the caller holds the append lock or the table
// exclusive).
[[nodiscard]] int TakeBackLastAppend(dbfRecord& Table);
// Writes the header and, after appends, the end mark when a write left them pending (as
// FlushAfterAppend, without forcing the file to disk); false when a shared table's header
// lock could not be had.  Throws EInOutError when the header cannot be written.
bool WritePendingHeader(dbfRecord& Table);
// Brings header and end mark on disk up to date and flushes the file.  A shared table writes
// the larger of its own and the file's record count, and its end mark only at the file's end.
void FlushAfterAppend(dbfRecord& Table);
// Writes the table anew beside itself with only the records Keep accepts (given as stored,
// flag byte first), flushes it and puts it in the old file's place in one step, so that a
// failure or a crash at any point leaves either the old table whole or the new one.  The
// handle then holds the new file; count and status are the caller's to set.  Returns 0 or
// the runtime's result; Kept receives the number of records written.
// REQUIRES: the table is open exclusive.
int RewriteKeeping(dbfRecord& Table, const std::function<bool(const uint8_t* Record)>& Keep, int32_t& Kept);
// Forces the file's buffered data to disk.
void FlushFile(FileModel::TFile& File);
// Forces the records written since the table file's last flush to disk (nothing when there
// are none); 0 or the runtime's result.
[[nodiscard]] int FlushRecords(dbfRecord& Table);
// Forces the writes of the file the records point into (the memo file) to disk when it has
// any this program made since its last flush; 0 or the runtime's result.  Every write of a
// record's bytes calls it first, so a power loss never keeps a record that names a memo (or a
// memo file header) the disk lacks, whatever the flush setting.
[[nodiscard]] int FlushReferencedFile(dbfRecord& Table);
// Rewrites the header (date, record count) keeping bytes 16-27 as they are in the file.  A
// count that differs from the one the header held follows the records to the disk: the file
// is flushed first, so that a power loss never keeps a count over records that did not reach
// the disk (peers read as many records as the header counts).
void WriteDbfHeader(dbfRecord& Table);
// Creates an empty table (and its memo file when a memo field is defined); Table is scratch
// and ends closed.  Fields (Count of them, 1-255) are normalised in place.  211 on a bad
// definition.
void CreateDbf(dbfRecord& Table, const Strings::ShortString<255>& Name, int Count, FieldArray& Fields);
// "FPT" for 0xF5, otherwise "DBT" (an unknown byte counts as the default memo type).
std::string MemoExtension(uint8_t MemoType);
// Writes the header of an empty memo file of the given type and block size into File, for a
// memo file named Name (dBASE IV headers hold its name); 0 or the runtime's result.
int WriteEmptyMemoFile(FileModel::TFile& File, const std::string& Name, uint8_t MemoType, uint16_t BlockSize);
// Creates an empty memo file of the given type and block size.
void CreateMemofilePrim(const Strings::ShortString<255>& Name, uint8_t MemoType, uint16_t BlockSize,
                        const std::string& Context);
// The character-set and cipher pass over BlockLength / RecordLength whole records; the
// deletion flags are left alone.
void EncryptDecrypt(bool Encrypt, bool Oem, const TCipherCallback& Cipher, uint8_t* Buffer, uint16_t RecordLength,
                    uint16_t BlockLength);

// The value of a stored number in its plain form (blanks, an optional minus, at most 15
// digits with at most one point), as the general reading gives it; false for any other text
// (trailing blanks, exponent, "***"; a blank text may read as 0 or be refused), which the
// caller reads the general way.  Decimals is the field's: a text written with exactly that
// many places is read fastest.
bool PlainStoredNumber(std::string_view text, int decimals, double& value);

// Copies, or fills with one byte, the few bytes of a field or key with moves of fixed size
// (overlapping where the length is not a multiple of them): a move of unknown length becomes
// a string instruction whose start costs more than a whole short copy.
void CopyShort(uint8_t* to, const void* from, std::size_t n);
void FillShort(uint8_t* to, uint8_t byte, std::size_t n);

// A memo field's text as the block number the typed record holds: blanks (or zero bytes), a
// number of digits, a minus sign before them, blanks around them; "0" and blanks are no memo.
// False, block set to BadMemoReference, for anything else (text that is no number, or one
// beyond 32 bits): such a field names no block, and every memo reader refuses it.
bool ParseMemoReference(std::string_view text, int32_t& block);
constexpr int32_t BadMemoReference = INT32_MIN;

// Size of the typed record of these fields (computed in 32 bits).
uint32_t TypedRecordSize(const FieldArray& Fields);
// Fills a typed record (TypedRecordSize bytes) from the record buffer.
void ExportDataLow(const dbfRecord& Table, uint8_t* TypedRecord);
// Fills the slot of field FieldNo (from 1) of a typed record, at Slot, from the record buffer.
void ExportFieldLow(const dbfRecord& Table, int FieldNo, uint8_t* Slot);
// Fills the record buffer from a typed record.
void ImportDataLow(dbfRecord& Table, const uint8_t* TypedRecord);

// One field of the record buffer read as its typed slot would hold it, without a typed record.
// The longest date text: two-digit day and month, four-digit year, two separators.
constexpr std::size_t MaxDateTextLength = 10;
// The stored bytes of the field (after the character-set and cipher pass); they change with
// the record buffer.  Inline, as the logical's: a scan asks for every field of every record.
inline std::string_view StoredText(const dbfRecord& Table, const FieldRecord& Field)
{
    if (Table.RecBuf.empty())
        return {};
    return {reinterpret_cast<const char*>(Table.RecBuf.data()) + Field.FieldOff, Field.FieldLen};
}
// A number field's value: its double (with places) or its integer (without); 0 for other types.
double StoredNumber(const dbfRecord& Table, const FieldRecord& Field);
// A number field's integer (truncated, saturated to 32 bits) or a memo field's block; 0 for
// other types.
int32_t StoredInteger(const dbfRecord& Table, const FieldRecord& Field);
// A logical field's value; false for other types.
inline bool StoredLogical(const dbfRecord& Table, const FieldRecord& Field)
{
    if (Field.FieldType != 'L' || Table.RecBuf.empty() || Field.FieldLen == 0)
        return false;
    const uint8_t c = Table.RecBuf[Field.FieldOff];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}
// A date field's text in the current date style, written to Out; empty for other types.
std::string_view StoredDateText(const dbfRecord& Table, const FieldRecord& Field, char (&Out)[MaxDateTextLength]);

bool IsDbase2File(const dbfRecord& Table);
bool IsLevel7Dbf(const dbfRecord& Table);
bool IsValidDbfVersion(uint8_t Version);
bool HasMemoVersion(uint8_t Version);

// The file name without folder and extension.
Strings::ShortString<64> FilenameWOExtOnly(const Strings::ShortString<255>& Name);
int32_t flipLong(int32_t Value);
uint16_t flipWord(uint16_t Value);

// Resets the unit's globals (engine start-up).
void Initialization();

}  // namespace Tzdbflow
