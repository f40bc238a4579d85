// The table engine's work areas: the numbered slots that hold open tables, and the procedural
// table API that acts on the selected one.
//
// A caller selects an area (Select, SelectAlias), opens a table into it from an open
// string ("sighting EXCLUSIVE ALIAS sight"), moves through its records (GoTop, Skip,
// Go...) in natural or index order while hidden deleted records, a filter and a
// while-condition are passed over, reads its fields through the typed record, and coordinates
// with other programs through byte-range locks on the table file (record, append and file
// locks, and the header lock of the index semaphore).  Areas 1 to 33 are the callers'; 34 and
// 35 are the engine's own.  The index, expression and memo units are reached only through
// their routine records (Tzcommon's registry); when one is absent the routines here behave as
// the table alone, or report the missing unit.  The expression unit reads the work areas'
// fields through the field source that this unit installs at start-up.
//
// Failures set the engine error word (Tzcommon::SetError) with a context naming the routine.
// Runs on the user-interface thread; not re-entrant.  A lock retry keeps the user interface
// alive (RuntimeHooks::ProcessMessages), so event handlers may run during it: they may read
// and move any area, but closing, reopening or writing the waiting area fails loudly.
//
// Sources, one idea each: Dbf4.cpp (areas, opening and closing, life cycle), Dbf4_Navigation
// (moves, filters and while-conditions), Dbf4_Fields (field access, the expression unit's field
// source), Dbf4_Writes (appends, replaces, deletion, pack and zap), Dbf4_Queries (search,
// locate, peek and poke, count and sum), Dbf4_Copies (copies between tables), Dbf4_Locks (byte-
// range locks and retries), Dbf4_TextFiles (text import and export); Dbf4_internal.h holds the
// helpers they share.
//
// Decisions: docs/engine.md, section "Work areas and locks"; docs/crash-safety.md.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/Tzndxlow.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Variants.h"

namespace Dbf4 {

using Tzcommon::TAliasStr;
using Tzcommon::String10;

// ---- Work-area table -----------------------------------------------------------------------
constexpr uint8_t WorkAreaCount = 35;
constexpr uint8_t UserAreaCount = 33;     // Select and every alias search see only these
constexpr uint8_t CopyTargetArea = 34;    // the engine's own areas
constexpr uint8_t CopySourceArea = 35;
constexpr std::size_t MaxAliasLength = 64;

// File modes of a table open (the runtime's mode bytes).
constexpr uint16_t SharedDbfMode = FileModel::fmReadWriteShared;        // 66
constexpr uint16_t ExclusiveDbfMode = FileModel::fmReadWriteExclusive;  // 18

// ---- Byte-range lock layout on a table file ------------------------------------------------
// Far beyond any real table so that the ranges never cover data.  Header lock: LockOffset, 1
// byte; append lock: LockOffset + 1, 1 byte; file lock: LockOffset + 1, FLockSize bytes
// (covering the append lock and every record range); record n: LockOffset + header length +
// (n - 1) * record length, record length bytes.  Turn bytes lie just past the file lock: a
// program that waits for the header lock (SLockDbfFileInTurn), or that waits for the append or
// the file lock between retries, holds the lock's turn byte meanwhile, and every taker needs
// it first, so a program that gives the lock back and takes it again at once cannot shut out
// one that waits.
constexpr int64_t LockOffset = 0x40000000;
constexpr int64_t FLockSize = 0x3FFFFFFF;
constexpr int64_t HeaderLockOffset = LockOffset;
constexpr int64_t AppendLockOffset = LockOffset + 1;
constexpr int64_t HeaderTurnOffset = LockOffset + 1 + FLockSize;
constexpr int64_t AppendTurnOffset = HeaderTurnOffset + 1;
constexpr int64_t SingleByteLock = 1;

// Error codes recorded here (texts in Tzcommon).
constexpr uint16_t ecFileInUse = 214;
constexpr uint16_t ecRelationMovedParent = 224;
constexpr uint16_t ecBufferSizeMismatch = 266;
constexpr uint16_t ecReopenExclusiveFailed = 225;
constexpr uint16_t ecRecordNotLocked = 1200;
constexpr uint16_t ecRecallAtEof = 1103;
constexpr uint16_t ecDiskTableOnly = 1103;  // virtual-file routines on a disk table
constexpr int ReopenRefused = FileModel::ioAccessDenied;  // ReOpenDbf of an EXCLUSIVE table

// Field text of numbers is cut to this many characters.
constexpr std::size_t MaxNumberFieldText = 24;

enum LockType : uint8_t { NotLocked, FileLocked, AppendLocked, RecordLocked, OtherRecordsAreLocked };

// A Boolean callback of a caller's object: filter and while-conditions.
using TTzConditionMaker = std::function<bool()>;
// Called after every move of an area (related areas follow).
using TRelationProc = std::function<void()>;
// Asked by Skip where to go instead of walking: gets the count and the at-end flag, returns
// a record number.
using TUsersSkipFunc = std::function<int32_t(int32_t& Count, bool& AtEnd)>;
// Asked when a lock is still refused after all retries; true starts the attempts over.
using TNetErrorFunc = std::function<bool()>;

// The memo unit's operations that this unit calls (record TRoutineRecord::Memo).
class TMemoRoutines : public Tzcommon::TUnitRoutines {
public:
    // Opens the memo file of the selected area's table, given the table's file name without
    // extension; a failure is left in the error word.
    virtual void OpenMemo(const std::string& TableNameWithoutExt) = 0;
    // Closes the selected area's memo file.
    virtual void CloseMemo() = 0;
    // Packs the selected area's memo file; a failure is left in the error word.
    virtual void PackMemo() = 0;
    // Writes the memo of field FieldNo of the area's typed record again (through the table's
    // cipher callbacks) and returns its block number.
    virtual int32_t RewriteMemo(uint8_t Area, int FieldNo) = 0;
    // The selected area's memo file: its full name, memo type and block size.
    virtual void MemoFileInfo(std::string& Name, uint8_t& MemoType, uint16_t& BlockSize) = 0;
    // The lines of the memo at Block of the selected area's memo file (line ends dropped).
    virtual void MemoLines(int32_t Block, std::vector<std::string>& Lines) = 0;
    // Copies the memo at Block of SourceArea's memo file into the selected area's; the new
    // block number.
    virtual int32_t CopyMemo(uint8_t SourceArea, int32_t Block) = 0;
    // Stores Text as a new memo of the selected area's memo file; its block number.
    virtual int32_t AddMemo(const std::string& Text) = 0;
};

// One open table.
struct WorkAreaType {
    WorkAreaType() = default;
    WorkAreaType(const WorkAreaType&) = delete;
    WorkAreaType& operator=(const WorkAreaType&) = delete;

    Tzdbflow::dbfRecord Table;
    uint8_t* TypedRecord = nullptr;          // the caller's buffer, or OwnTypedRecord's
    uint16_t TypedRecordSize = 0;
    std::vector<uint8_t> OwnTypedRecord;     // empty when the caller gave the buffer
    std::vector<uint32_t> FieldOffsets;      // offset of field i + 1 in the typed record
    // The slots of the typed record that every read fills: those whose address a caller was
    // given (FieldAddress), or all of them (a caller's buffer, the whole record's address).
    // The others are filled from the record buffer when the engine next uses the typed record
    // as a whole (Typed), so a read converts no field that nobody can see.
    std::vector<uint8_t> SlotReached;        // per field (FieldNo - 1): 1 when every read fills it
    std::vector<uint16_t> ReachedFields;     // the numbers of those fields
    bool AllSlotsReached = false;
    bool TypedBehind = false;                // the other slots do not show the current record
    // The typed record of a blank record, made at the first clear under the date style it
    // shows: a clear (before every append) copies it instead of converting each field.
    std::vector<uint8_t> BlankTyped;
    uint8_t BlankDateFormat = 0;
    bool BlankCenturyOn = false;
    // The typed record with every slot showing the current record.
    uint8_t* Typed();
    // From now on every read fills the slot of field n (0: every slot), which shows the
    // current record at once.
    void ReachSlot(int n);
    TTzConditionMaker FilterCallback;
    Tzndxlow::ParseBufferStruct* Filter = nullptr;  // compiled by the expression unit
    TRelationProc Relation;
    TAliasStr Alias;                         // upper case; unique among areas 1 to 33
    TTzConditionMaker WhileCallback;
    Tzndxlow::ParseBufferStruct* WhileCondition = nullptr;
    void* MemoArea = nullptr;                // the memo unit's state for this area
    LockType LockState = NotLocked;
    std::deque<int32_t> LockList;            // record locks held, newest first
    int HeaderLocks = 0;                     // SLockDbfFile calls not yet undone
    std::vector<uint8_t> SwapBuffer;         // typed-record size; used while replacing
    std::vector<uint8_t> StoredRecord;       // the record as stored, put back if its keys cannot follow
    bool Exclusive = false;                  // open for this program alone: no ranges taken
    int LockWaits = 0;                       // lock retries running on this area (pumping events)
};

// Entries 1 to 35; entry 0 is never used.  None means a free area.
extern std::array<std::unique_ptr<WorkAreaType>, WorkAreaCount + 1> WorkArea;
// Mode of tables opened without EXCLUSIVE (66; 18 after Set_Exclusive_On).
extern uint16_t DbfFileMode;
// True while a table has been reopened exclusive and not yet reopened shared.
extern bool ReopenDbfON;
// The most record locks one area may hold; 0 means no limit.
extern uint16_t MaxRecordLocks;
// When set, Skip asks it where to go.
extern TUsersSkipFunc UsersSkipFunc;

// ---- Areas and opening ---------------------------------------------------------------------

// Selects area 1 to 33; 0 selects the lowest free one.  Above 33 (or none free) is error 220
// and the selection stays.
void Select(uint8_t Area);
uint8_t CurrentArea();
// The lowest area (1 to 33) with this alias (trailing blanks and case ignored), 0 when none.
uint8_t WhichArea(std::string_view Alias);
// Selects the area of an alias; error 220 and no change when none has it.
void SelectAlias(std::string_view Alias);
// Gives the selected table a new alias unless another area has it (220).
void Set_Alias_To(std::string_view Alias);
// The selected area's alias and full file name; empty when the area is free.
TAliasStr Alias();
std::string DBF();
// Closes the selected area and opens the table of Spec in it: "name [EXCLUSIVE] [ALIAS a]".
// Buffer and Size are the caller's typed record (nullptr and 0: the engine allocates one).
// After a failure the area is free and the error word says why.
void Use(const std::string& Spec, void* Buffer = nullptr, uint16_t Size = 0);
// Use with the table's cipher callbacks, which stay with it until it is closed.
void UseEncrypted(const std::string& Spec, void* Buffer, uint16_t Size, Tzdbflow::TCipherCallback Encrypt,
                  Tzdbflow::TCipherCallback Decrypt);
// Closes areas 1 to 33 and selects area 1.
void CloseDatabases();
// Closes the selected area's table (indexes, locks, memo file, filters) and frees the area.
void CloseWorkArea();
// Reopens the selected table exclusive (true) or with DbfFileMode; 0 or the runtime's result
// (5 for a table opened EXCLUSIVE).  A table that was shared counts the records its file holds
// now (other programs may have appended).  Held locks are taken again on the new descriptor;
// when one cannot be, every lock is released.  A refused reopen leaves the table open as it was,
// its locks released.  Without a table in the selected area: 103 (not open).
[[nodiscard]] int ReOpenDbf(bool Exclusive);
// Records error 225 for an operation that needs the selected table alone and was refused it:
// reopened is ReOpenDbf(true)'s result, word names the operation to the user ("PACK",
// "removing tag NAME") and context the routine.  The text names the table and says why
// ("another program has the table open, and PACK needs it alone"), so that no caller takes
// the refusal for a cancel or a damaged file.  REQUIRES: a table is open in the selected area.
void RefuseTableAlone(int reopened, std::string_view word, std::string_view context);
void Set_Exclusive_On();
void Set_Exclusive_Off();
// True, after recording error 215 with Context, when the selected area is free.
bool NotInUseError(std::string_view Context);
// Whether drive (0 = the current folder's, 1 = A...) is a network file system; Linux has no
// drive letters, so 1 and above are error 3 and false.
bool DriveIsRemote(uint8_t Drive);
// True, after recording error 214, when another area (1 to 33) has exactly this file open.
bool FileInUse(const std::string& FileName, std::string_view Context);
// The typed record size of the selected area's table.
uint16_t TypedRecordSize();
// The selected area's entry, or nullptr when it is free.  In line: every index page checked
// and every key made asks for it.
inline WorkAreaType* SelectedArea()
{
    const uint8_t n = Tzcommon::Selected;
    return n >= 1 && n <= WorkAreaCount ? WorkArea[n].get() : nullptr;
}
// True, after recording error 220 (through the error policy), when a lock retry is waiting on
// the selected area: a change of its table made from an event handler during the wait.  The
// routines that close, reopen or write a table call it first.
bool RefusedDuringLockWait(std::string_view Context);

// ---- Navigation ----------------------------------------------------------------------------

void GoTop();
void GoBottom();
// Moves by Count accepted records; 0 reads the current record again.
void Skip(int32_t Count);
// Goes to a record number, accepted or not; outside 1 to the count is error 212 (EOF set).
void Go(int32_t RecNo);
void GoTopWhile();
void GoBottomWhile();
// Reads a record by number: no in-use check, acceptance test or index sync.
void Dbf4RawGoNoSync(int32_t RecNo);
void Dbf4RawGo(int32_t RecNo);
// Reads record RecNo (1 to the count) into the record buffer alone, for a TRecordReader: no
// in-use check, acceptance test or index sync, and the typed record is not filled (it still
// shows the record before).  The caller goes back to a record (Go) before anything reads the
// typed record.
void Dbf4RawPeek(int32_t RecNo);
// The selected area's record RecNo as its file holds it now, and whether the file under its
// name is still the one it holds open (Tzdbflow::StoredRecordNow, SameFileAsOpened); false
// without an open table in the selected area.
bool StoredRecordNow(int32_t RecNo, std::vector<uint8_t>& out);
bool SameFileAsOpened();
// Go when 1 <= RecNo <= RecCount(); tells whether it went.
bool SafeGo(int32_t RecNo);
int32_t RecCount();
int32_t RecNo();
int32_t RecSize();
bool dEOF();
bool dBOF();
bool IsIndexOpen();
// Installs (or removes, with an empty one) the relation procedure and runs it; returns the
// previous one.
TRelationProc Set_Relation_To(TRelationProc Proc);
// A shared table's record count from the file size (others may have appended).
void RefreshRecCount(WorkAreaType& Area);

// ---- Filters and while-conditions ----------------------------------------------------------

void Set_Filter_To(std::string_view Expr);
void Set_Filter_ToCB(TTzConditionMaker Callback);
bool IsFilterOn();
bool RecordInFilterRange();
void Set_While_To(std::string_view Expr);
void Set_While_ToCB(TTzConditionMaker Callback);
void ClearWhile();
bool IsWhileOn();
bool RecordInWhileRange();
// The current record is not hidden as deleted and is inside the filter.
bool Dbf4ValidRecFunc();
// Hides (true) or shows deleted records; returns the previous setting.
bool SetIgnoreDel(bool Hide);
// Moves off a current record that is no longer accepted or in the while range.
bool SpecialRefresh();

// ---- Fields --------------------------------------------------------------------------------

uint8_t FieldCount();
String10 Field(int FieldNo);
uint8_t FieldNo(std::string_view Name);
char FieldType(int FieldNo);
uint8_t FieldLen(int FieldNo);
uint8_t FieldDec(int FieldNo);
// The address of field n in the typed record; 0 gives the deleted flag.  The slot shows the
// current record after every move from then on; slots whose address nobody asked for are
// filled only when the engine itself needs them.
void* FieldAddress(int FieldNo);
// The field of the typed record as text.
std::string SField(int FieldNo);
bool Deleted();

// Reads the fields of one area's current record straight from the record as stored, each as
// its typed slot would hold it, converting only the field asked for: for a caller that uses
// values as it reads them rather than keeping a typed record.  Made on the selected area; its
// reads follow that area's moves.  A field number outside the table, or an area closed since,
// reads as empty, zero or false; so does a field of another type than the read expects.
class TRecordReader {
public:
    TRecordReader();
    bool Deleted() const;
    // The bytes as stored (after the character-set and cipher pass), for any field type; the
    // view shows the next record after a move.
    std::string_view Text(int FieldNo) const
    {
        const Tzdbflow::FieldRecord* f = FieldOf(FieldNo);
        return f ? Tzdbflow::StoredText(table_->Table, *f) : std::string_view();
    }
    // A number field: its double (with places) or integer (without).
    double Number(int FieldNo) const
    {
        const Tzdbflow::FieldRecord* f = FieldOf(FieldNo);
        return f ? Tzdbflow::StoredNumber(table_->Table, *f) : 0;
    }
    // A number field's integer (truncated, saturated) or a memo field's block number.
    int32_t Integer(int FieldNo) const
    {
        const Tzdbflow::FieldRecord* f = FieldOf(FieldNo);
        return f ? Tzdbflow::StoredInteger(table_->Table, *f) : 0;
    }
    bool Logical(int FieldNo) const
    {
        const Tzdbflow::FieldRecord* f = FieldOf(FieldNo);
        return f && Tzdbflow::StoredLogical(table_->Table, *f);
    }
    // A date field's text in the current date style, written to Out.
    std::string_view DateText(int FieldNo, char (&Out)[Tzdbflow::MaxDateTextLength]) const
    {
        const Tzdbflow::FieldRecord* f = FieldOf(FieldNo);
        return f ? Tzdbflow::StoredDateText(table_->Table, *f, Out) : std::string_view();
    }

private:
    const Tzdbflow::FieldRecord* FieldOf(int FieldNo) const
    {
        // area_ is 0 (never used, so none) or an area that was open.
        const WorkAreaType* a = WorkArea[area_].get();
        if (!a || a != table_ || FieldNo < 1 || FieldNo > a->Table.NumFields)
            return nullptr;
        return &a->Table.Fields[static_cast<std::size_t>(FieldNo - 1)];
    }

    uint8_t area_ = 0;
    const WorkAreaType* table_ = nullptr;
};

// Blanks the record buffer and fills the typed record from it.
void ClearRecord();
// Typed record from the record buffer, and back.
void ExportData();
void ImportData();

// ---- Record writes -------------------------------------------------------------------------
// A shared table needs its lock: Append the file or append lock, Replace, DeleteRec and
// RecallRec the file lock or a lock on the current record.  Tables opened exclusive need none.

// Appends the typed record as record count + 1; the typed record then shows it as stored.
void Append();
void AppendRec();
// Writes the typed record over the current record (index keys kept in step).
void Replace();
void ReplaceRec();
void ReplaceNoUpdate();
void DeleteRec();
void RecallRec();
// Removes the deleted records (the table reopened exclusive meanwhile); true when done.
bool Pack();
// Removes every record (and empties the memo file); true when done.
bool Zap();
// Rewrites every accepted record, each memo at its own block.
void ReplaceAllRecords();
// Header and end-of-file mark to disk, file flushed.
void FlushDbf();
// Flushes, releases the locks, closes and reopens the file.
void CommitDbf();
// The table's date of last update in the current date style.
String10 LUpdate();
void Set_Flush_On();
void Set_Flush_Off();
void Set_Safety_On();
void Set_Safety_Off();
void Set_AutoHalt_On();
void Set_AutoHalt_Off();

// ---- Record queries ------------------------------------------------------------------------

// The largest block that Search and the Peek cache read at once.
constexpr std::size_t MaxQueryBlock = 65520;
// Application data in the table header: bytes 16 to 27.
constexpr std::size_t MaxHeaderData = Tzdbflow::Layout::PreservedLength;

// The field of the candidate hit that Search offers to the search callback.
extern uint8_t SearchField;

// Finds Text (case ignored) in the records from the top or after the current one, within
// field FieldNo (0 or above the count: any field).  A hit in an accepted record becomes
// current (unless the search callback declines it) and FieldNo tells its field; 0 when none.
void Search(const std::string& Text, uint8_t& FieldNo, bool FromTop);
// Size of the read cache of Peek (0: none); releases the current cache.
void Set_PeekCache_To(uint16_t Size);
// Drops the records Peek holds; a unit that rewrote records behind the table layer calls it.
void ForgetPeekCache();
// The stored bytes of a field (0: the deletion flag) of any record, without moving; empty
// outside the table.
std::string Peek(uint8_t FieldNo, int32_t RecNo);
// Writes the start of Value over a field of any record (no padding, no conversion).
void Poke(const std::string& Value, uint8_t FieldNo, int32_t RecNo);
// Up to 12 bytes of the caller's data in the table header.
void PutInDBF(const void* Data, uint8_t Size);
void GetFromDBF(void* Data, uint8_t Size);
bool HasProductionIndex();
void SetProductionIndex(bool On);
bool Different(const void* A, const void* B, uint16_t Len);
// FieldSpec: a field name, optionally with " NOCASE", " EXACT" or " CONTAINED".  Value is of
// the field's kind: text for C, M and D (a date text), a number for N and F, a Boolean for L.
int32_t Count(const std::string& FieldSpec, const Variants::Variant& Value);
double Sum(const std::string& FieldSpec);
void Locate(const std::string& FieldSpec, const Variants::Variant& Value);
void Continue();
// The dataset's Locate: KeyFields "A;B" with an array of values; the first field with a match
// wins.  Without a match (or without SyncCursor) the position is kept.
bool LocateValid(const std::string& KeyFields, const Variants::Variant& KeyValues, bool CaseInsensitive, bool Exact,
                 bool SyncCursor);
// Virtual-file field access; no virtual-file provider exists, so disk tables get 1103.
std::string PeekVFile(uint8_t FieldNo, int32_t RecNo, bool KeepBuffer);
void PokeVFile(const std::string& Value, uint8_t FieldNo, int32_t RecNo, bool KeepBuffer);

// ---- Copies between tables -----------------------------------------------------------------
// The second table of a copy is opened in area 35, which callers never select; both leave it
// free and the caller's area selected.

// Answers whether the copy goes on (asked before each record).
using TCopyCallback = std::function<bool()>;
// Creates an empty table with the selected table's structure.
void CopyStruTo(const std::string& FileName);
// Creates a table with the same structure and copies the records into it: all of them from
// the top, or, with a callback, from the current record while it says so.
void CopyTo(const std::string& FileName, TCopyCallback Callback = nullptr);
// Appends the records of another table (open in an area, or opened in area 35), matching
// fields by name and converting values between field types.
void AppendFrom(const std::string& FileName, TCopyCallback Callback = nullptr);

// ---- Text import and export: SDF, delimited and word-processor merge files --------------------
// All text is ANSI: OEM tables are converted as records are read and written.  Names without
// an extension get ".TXT".  Line ends: CR LF in SDF and delimited files, LF CR (0x0A 0x0D) in
// the blank-separated and merge forms, which word processors of that family expect.

constexpr uint8_t TextEndOfFile = 0x1A;
constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view LFCR = "\n\r";
constexpr uint16_t MinDelimitedBuffer = 2048;   // the longest line the delimited reader keeps
constexpr uint16_t MaxDelimitedBuffer = 65520;
constexpr std::size_t MaxDelimitedFieldText = 255;
constexpr int ImportProgressSteps = 100;

// The merge file kinds, in this order.
enum WordProcessorType : uint8_t {
    WordPerfectA, WordPerfectB, WordStar2000, WordStarClassic, WordStar60, LeadingEdge, MSWord, MSWorks, Excel, AmiPro
};
constexpr int WordProcessorKinds = AmiPro + 1;

// Asked before each SDF line is appended (the typed record then holds it); false skips it.
using TSdfCallback = std::function<bool()>;
// Called before each record of a merge file; it may fill the typed record.
using TMergeCallback = std::function<void()>;

// The delimited format: separator, quote (a blank: none) and the longest line read, kept
// within 2048 to 65520.
void SetAsciiDelimited(char Separator, char Quote, uint16_t BufSize);
// Appends one record per line of an SDF file (fixed-width lines in field order).  A final
// line without LF or 0x1A is not appended.  Failures go to the error word; a shared table
// that is not file-locked gets error 5 and nothing appended.
void AppendFromSDF(const std::string& FileName, TSdfCallback Callback = nullptr);
// Writes the records from the current one to the end as SDF; with the clause " DELIMITED"
// in FileName as blank-separated text.  Asks before overwriting while safety is on.
void CopyToSDF(const std::string& FileName);
// Writes a merge file of the given kind from the current record on.
void CopyToMerge(const std::string& FileName, WordProcessorType Kind, TMergeCallback Callback = nullptr);
// Write every record as delimited text (the second with a first line of field names);
// return the number of records written.  Throws Exceptions::EInOutError when a write fails.
int CopyToDelimited(const std::string& FileName);
int CopyToDelimitedWithList(const std::string& FileName);
// Append one record per non-empty delimited line and return how many were appended; a file
// that cannot be opened gives 0 with the error word set.  ShowProgress steps the runtime's
// progress hook ImportProgressSteps times over the file.
int AppendFromDelimited(const std::string& FileName);
int AppendFromDelimitedPrim(const std::string& FileName, bool ShowProgress);
// The four WordPerfect bytes (or the byte itself, below 128) of an ANSI character.
std::string WordPerfectText(std::string_view Ansi);

// ---- Locks ---------------------------------------------------------------------------------

// Locks (Unlock 0) or releases (1) a byte range of File; 0 or the runtime's result.  Always 0
// when MultiUser is off.  The memo and index units use it for their own files.
uint16_t LockUnlock(uint8_t Unlock, FileModel::TFile& File, int64_t Offset, int64_t Length);
bool FLock();
bool ALock();
bool RLock();
void Unlock();
// Releases record RecNo's lock, or by code: -1 the oldest, -2 the newest, -3 all.
bool UnlockRec(int32_t RecNo);
// The locked record at position n (1 the oldest ... LockCount() the newest; -1 the oldest,
// -2 the newest); 0 when none.
int32_t LockList(int32_t n);
int32_t LockCount();
bool IsLocked(int32_t RecNo);
LockType LockStatus();
// The header lock of the selected table (the index semaphore's guard).
bool SLockDbfFile();
void SUnLockDbfFile();
// SLockDbfFile, waiting for the header lock in turn with the other programs that wait for it
// (for about 10 seconds, or until the application terminates): a program that gives the lock
// back and wants it again at once queues behind one that waits already.  Every program holds
// the header lock only for moments (a recount and the write after it, a login or logout of
// the index semaphore, a write section of the index), and takes it before the semaphore's
// bytes, never while holding them.  Released by SUnLockDbfFile.  No error is recorded.
bool SLockDbfFileInTurn();
// A refused lock is tried Count more times, Seconds apart.
void Set_Retry_To(uint8_t Count, uint8_t Seconds);
void Set_NetError_To(TNetErrorFunc Callback);
void Set_DosRetry_To(int a, int b);

// ---- Life cycle (EngineStartup) ------------------------------------------------------------
void Initialization();
void Finalization();

}  // namespace Dbf4
