#include "engine/storage/Dbf4.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "engine/index/Tzparser.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/CodePages.h"
#include "framework/runtime/DateTimes.h"
#include "framework/runtime/Exceptions.h"
#include "framework/runtime/Numbers.h"
#include "framework/runtime/RuntimeHooks.h"

namespace Dbf4 {

using Tzcommon::DBFError;
using Tzcommon::SetError;
using Tzdbflow::dbfRecord;

std::array<std::unique_ptr<WorkAreaType>, WorkAreaCount + 1> WorkArea;
uint16_t DbfFileMode = SharedDbfMode;
bool ReopenDbfON = false;
uint16_t MaxRecordLocks = 0;
TUsersSkipFunc UsersSkipFunc;

namespace {

constexpr std::string_view AliasClause = " ALIAS ";
constexpr std::string_view ExclusiveClause = " EXCLUSIVE";
constexpr std::string_view VirtualFileWords[] = {"LINKED LIST", "VIRTUAL FILE"};
constexpr uint32_t MillisecondsPerSecond = 1000;
// Between two event pumps of a lock wait: short enough to keep the interface smooth, long
// enough not to spin.
constexpr std::chrono::milliseconds LockWaitSlice{10};
// How long a header rewrite or an append waits for another program's moment on the header
// byte before it gives up.
constexpr std::chrono::seconds kHeaderLockPatience{10};

// Pending cipher callbacks of UseEncrypted, taken by the table that Use opens.
Tzdbflow::TCipherCallback PendingEncrypt;
Tzdbflow::TCipherCallback PendingDecrypt;

uint8_t RetryCount = 0;
uint8_t RetrySeconds = 0;
TNetErrorFunc NetErrorFunc;

// The read cache of Peek: whole records of one table (by alias), as stored in the file.
struct TPeekCache {
    uint16_t WantedSize = 0;      // 0: no cache
    std::vector<uint8_t> Buffer;  // empty: not filled
    TAliasStr Alias;
    int32_t First = 0;            // record number of the first record held
    int32_t Held = 0;             // records held
};
TPeekCache PeekCache;

void ReleasePeekCache()
{
    PeekCache.Buffer.clear();
    PeekCache.Alias = TAliasStr();
    PeekCache.First = PeekCache.Held = 0;
}

// The cached bytes of record n of the table with this alias, or nullptr.
uint8_t* CachedRecord(const TAliasStr& alias, int32_t n, uint16_t recLen)
{
    if (PeekCache.Buffer.empty() || PeekCache.Alias != alias || n < PeekCache.First ||
        n >= PeekCache.First + PeekCache.Held)
        return nullptr;
    return PeekCache.Buffer.data() + static_cast<std::size_t>(n - PeekCache.First) * recLen;
}

const std::string Quote = "\"";

std::string Num(int64_t n) { return std::to_string(n); }

// ---- Routine records ------------------------------------------------------------------------

Tzcommon::TIndexRoutines* Index()
{
    if (!Tzcommon::INDEX4Present)
        return nullptr;
    return Tzcommon::IndexRoutines();
}

Tzparser::ParserRoutinesRecord* Parser()
{
    return dynamic_cast<Tzparser::ParserRoutinesRecord*>(Tzcommon::Routines(Tzcommon::TRoutineRecord::Parser));
}

TMemoRoutines* Memo() { return dynamic_cast<TMemoRoutines*>(Tzcommon::Routines(Tzcommon::TRoutineRecord::Memo)); }

// The active tag when an index is open, else nullptr (natural order).
Tzcommon::TIndexRoutines* OpenIndex()
{
    Tzcommon::TIndexRoutines* ix = Index();
    return ix && ix->IndexOpen() ? ix : nullptr;
}

// Holds one of the index unit's sections (read or write) for one move or write; every entry
// is matched by one exit.  Nothing is held without an index.
class TIndexSection {
public:
    using TEnterLeave = void (Tzcommon::TIndexRoutines::*)(bool);
    TIndexSection(Tzcommon::TIndexRoutines* ix, TEnterLeave enterLeave) : ix_(ix), enterLeave_(enterLeave)
    {
        if (ix_)
            (ix_->*enterLeave_)(true);
    }
    ~TIndexSection() { Leave(); }
    TIndexSection(const TIndexSection&) = delete;
    TIndexSection& operator=(const TIndexSection&) = delete;
    void Leave()
    {
        if (ix_)
            (ix_->*enterLeave_)(false);
        ix_ = nullptr;
    }

private:
    Tzcommon::TIndexRoutines* ix_;
    TEnterLeave enterLeave_;
};

class TReadSection : public TIndexSection {
public:
    explicit TReadSection(Tzcommon::TIndexRoutines* ix) : TIndexSection(ix, &Tzcommon::TIndexRoutines::ReadSection) {}
};

class TWriteSection : public TIndexSection {
public:
    explicit TWriteSection(Tzcommon::TIndexRoutines* ix) : TIndexSection(ix, &Tzcommon::TIndexRoutines::WriteSection) {}
};

// ---- Area helpers ---------------------------------------------------------------------------

WorkAreaType* AreaAt(uint8_t n) { return n >= 1 && n <= WorkAreaCount ? WorkArea[n].get() : nullptr; }

// The selected area after the in-use check (error 215 with Context), or nullptr.
WorkAreaType* InUse(std::string_view Context)
{
    if (NotInUseError(Context))
        return nullptr;
    return WorkArea[Tzcommon::Selected].get();
}

std::string UpperTrimmed(std::string_view s) { return Tzutils::Upper(Tzcommon::Trim(s)); }

TAliasStr AliasOf(std::string_view s) { return TAliasStr(UpperTrimmed(s).substr(0, MaxAliasLength)); }

// Another open area among 1 to 33 (not Except) has this alias.
bool AliasTaken(const TAliasStr& alias, uint8_t except)
{
    for (uint8_t n = 1; n <= UserAreaCount; ++n)
        if (n != except && WorkArea[n] && WorkArea[n]->Alias == alias)
            return true;
    return false;
}

void FillTyped(WorkAreaType& a) { Tzdbflow::ExportDataLow(a.Table, a.TypedRecord); }

void ClearRecordOf(WorkAreaType& a)
{
    std::fill(a.Table.RecBuf.begin(), a.Table.RecBuf.end(), static_cast<uint8_t>(' '));
    FillTyped(a);
}

// Reads record n into the buffers; false (error word set) on a read error.
bool ReadRecord(WorkAreaType& a, int32_t n)
{
    DBFError = 0;
    Tzdbflow::GetDbfRecord(a.Table, n);
    if (DBFError != 0)
        return false;
    FillTyped(a);
    return true;
}

void GoEofRecord(WorkAreaType& a)
{
    ClearRecordOf(a);
    a.Table.RecNum = a.Table.NumRecs + 1;
    a.Table.Bof = a.Table.Eof = true;
}

// A condition (callback or compiled expression) on the current record; true when none is
// set.  The selected area is restored afterwards, as the condition may select others.
bool ConditionHolds(const TTzConditionMaker& callback, Tzndxlow::ParseBufferStruct* compiled)
{
    uint8_t selected = Tzcommon::Selected;
    bool result = true;
    if (callback) {
        result = callback();
    } else if (compiled) {
        if (Tzparser::ParserRoutinesRecord* p = Parser()) {
            const void* value = p->Evaluate(compiled);
            result = value && *static_cast<const int32_t*>(value) != 0;
        }
    }
    Tzcommon::Selected = selected;
    return result;
}

bool Accepted(WorkAreaType& a)
{
    if (a.Table.HideDeleted && !a.Table.RecBuf.empty() && a.Table.RecBuf[0] == Tzdbflow::Layout::DeletedFlag)
        return false;
    return ConditionHolds(a.FilterCallback, a.Filter);
}

bool InWhile(WorkAreaType& a) { return ConditionHolds(a.WhileCallback, a.WhileCondition); }

void DisposeCompiled(Tzndxlow::ParseBufferStruct*& handle)
{
    if (!handle)
        return;
    if (Tzparser::ParserRoutinesRecord* p = Parser())
        p->Dispose(handle);
    handle = nullptr;
}

// Runs the area's relation procedure after a move (not re-entered while it runs).
void SyncRelation(WorkAreaType& a)
{
    if (!a.Relation)
        return;
    TRelationProc proc = std::move(a.Relation);
    a.Relation = nullptr;
    uint8_t area = Tzcommon::Selected;
    int32_t recNo = a.Table.RecNum;
    Tzcommon::TIndexRoutines* ix = Index();
    bool* found = ix ? ix->Found() : nullptr;
    bool savedFound = found ? *found : false;
    proc();
    Tzcommon::Selected = area;
    if (found)
        *found = savedFound;
    if (!a.Relation)
        a.Relation = std::move(proc);
    if (DBFError == 0 && a.Table.RecNum != recNo)
        DBFError = ecRelationMovedParent;
    if (DBFError != 0)
        SetError(DBFError, a.Table.FileName.view());
}

// After the first or last key n of an index order: when the order holds no record (n is the
// record count + 1) the area goes to the EOF record and the move ends there.
bool OrderHasRecords(WorkAreaType& a, TReadSection& section, int32_t n)
{
    if (n != a.Table.NumRecs + 1)
        return true;
    GoEofRecord(a);
    section.Leave();
    SyncRelation(a);
    return false;
}

// ---- Lock helpers ---------------------------------------------------------------------------

struct TRange {
    int64_t Offset;
    int64_t Length;
};

TRange RecordRange(const dbfRecord& t, int32_t recNo)
{
    return {LockOffset + t.HeadLen + static_cast<int64_t>(recNo - 1) * t.RecLen, std::max<int64_t>(t.RecLen, 1)};
}

TRange StateRange(LockType state)
{
    return state == FileLocked ? TRange{AppendLockOffset, FLockSize} : TRange{AppendLockOffset, SingleByteLock};
}

constexpr TRange HeaderRange{HeaderLockOffset, SingleByteLock};

// Whether this area's locks are byte ranges on the file (shared table, multi-user).
bool TakesRanges(const WorkAreaType& a) { return Tzcommon::MultiUser && !a.Exclusive; }

// Marks an area as waiting for a lock while a retry loop pumps events.
class TLockWaitMark {
public:
    explicit TLockWaitMark(WorkAreaType& a) : a_(a) { ++a_.LockWaits; }
    ~TLockWaitMark() { --a_.LockWaits; }
    TLockWaitMark(const TLockWaitMark&) = delete;
    TLockWaitMark& operator=(const TLockWaitMark&) = delete;

private:
    WorkAreaType& a_;
};

// Waits the retry seconds on the monotonic clock, letting the user interface process its
// events; the selected area is put back after each pump (a handler may select another).
// False when the application began to terminate.
bool WaitBeforeRetry(uint8_t area)
{
    const uint32_t limit = static_cast<uint32_t>(RetrySeconds) * MillisecondsPerSecond;
    const uint32_t start = DateTimes::GetTickCount();
    for (;;) {
        if (RuntimeHooks::ApplicationTerminating())
            return false;
        RuntimeHooks::ProcessMessages();
        Tzcommon::Selected = area;
        if (RuntimeHooks::ApplicationTerminating())
            return false;
        // Unsigned difference: a clock that went backwards gives a huge value and ends the wait.
        uint32_t elapsed = DateTimes::GetTickCount() - start;
        if (elapsed >= limit)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            LockWaitSlice, std::chrono::milliseconds(limit - elapsed)));
    }
}

// Locks a range of the area's table file, retrying as Set_Retry_To and Set_NetError_To say.
bool LockWithRetry(WorkAreaType& a, TRange r)
{
    const uint8_t area = Tzcommon::Selected;
    TLockWaitMark mark(a);
    int tries = 0;
    for (;;) {
        if (LockUnlock(0, a.Table.DFile, r.Offset, r.Length) == 0)
            return true;
        if (RetryCount > tries && !WaitBeforeRetry(area))
            return false;
        ++tries;
        if (tries > RetryCount && NetErrorFunc) {
            bool again = NetErrorFunc();
            Tzcommon::Selected = area;
            if (again)
                tries = 0;
        }
        if (tries > RetryCount || RuntimeHooks::ApplicationTerminating())
            return false;
    }
}

uint16_t ReleaseRange(WorkAreaType& a, TRange r) { return LockUnlock(1, a.Table.DFile, r.Offset, r.Length); }

// Releases one record's range (only where ranges are taken); 0 or the runtime's result.
uint16_t ReleaseRecord(WorkAreaType& a, int32_t recNo)
{
    return TakesRanges(a) ? ReleaseRange(a, RecordRange(a.Table, recNo)) : 0;
}

// Forgets every lock of the area (the ranges are gone with the descriptor or released).
void ForgetLocks(WorkAreaType& a)
{
    a.LockList.clear();
    a.LockState = NotLocked;
    a.HeaderLocks = 0;
}

// After a reopen: takes the ranges that the lock state says are held on the new descriptor
// (one attempt each).  When one is refused, releases everything and forgets the locks.
void RetakeLocks(WorkAreaType& a)
{
    if (!Tzcommon::MultiUser)
        return;
    std::vector<TRange> ranges;
    if (a.HeaderLocks > 0)
        ranges.push_back(HeaderRange);
    if (!a.Exclusive) {
        if (a.LockState == FileLocked || a.LockState == AppendLocked)
            ranges.push_back(StateRange(a.LockState));
        for (int32_t rec : a.LockList)
            ranges.push_back(RecordRange(a.Table, rec));
    }
    std::vector<TRange> taken;
    for (const TRange& r : ranges) {
        if (LockUnlock(0, a.Table.DFile, r.Offset, r.Length) != 0) {
            for (const TRange& t : taken)
                (void)ReleaseRange(a, t);
            ForgetLocks(a);
            return;
        }
        taken.push_back(r);
    }
}

bool TakeWholeLock(std::string_view context, LockType wanted)
{
    WorkAreaType* a = InUse(context);
    if (!a)
        return false;
    if (a->LockState == wanted)
        return true;
    if (a->LockState != NotLocked)
        return false;
    if (TakesRanges(*a) && !LockWithRetry(*a, StateRange(wanted)))
        return false;
    a->LockState = wanted;
    return true;
}

// The lock under which the file layer recounts a shared table before an append or a header
// rewrite: the header byte.  Every program holds it only for the moment of a recount and the
// write that follows, so that a header count never goes back below records another program
// has written; appenders keep the append byte besides.  Nested takes share one range, as with
// SLockDbfFile.
class TRecountLock : public Tzdbflow::TSharedWriteLock {
public:
    bool Acquire(dbfRecord& table) override
    {
        WorkAreaType* a = OwnerOf(table);
        if (!a || !TakesRanges(*a))
            return true;
        if (a->HeaderLocks == 0 && !LockHeaderPatiently(*a))
            return false;
        ++a->HeaderLocks;
        return true;
    }
    void Release(dbfRecord& table) override
    {
        WorkAreaType* a = OwnerOf(table);
        if (!a || !TakesRanges(*a) || a->HeaderLocks == 0)
            return;
        if (--a->HeaderLocks == 0)
            (void)ReleaseRange(*a, HeaderRange);
    }

private:
    static WorkAreaType* OwnerOf(const dbfRecord& table)
    {
        for (auto& area : WorkArea)
            if (area && &area->Table == &table)
                return area.get();
        return nullptr;
    }
    // The header byte is held only for moments, so a refusal is waited out: first as the
    // retry settings say, then in short steps up to kHeaderLockPatience.
    static bool LockHeaderPatiently(WorkAreaType& a)
    {
        if (LockWithRetry(a, HeaderRange))
            return true;
        const auto deadline = std::chrono::steady_clock::now() + kHeaderLockPatience;
        while (std::chrono::steady_clock::now() < deadline && !RuntimeHooks::ApplicationTerminating()) {
            std::this_thread::sleep_for(LockWaitSlice);
            if (LockUnlock(0, a.Table.DFile, HeaderRange.Offset, HeaderRange.Length) == 0)
                return true;
        }
        return false;
    }
};

TRecountLock RecountLock;

bool HoldsRecordLock(const WorkAreaType& a, int32_t recNo)
{
    return std::find(a.LockList.begin(), a.LockList.end(), recNo) != a.LockList.end();
}

std::string Upper(std::string_view s) { return Tzutils::Upper(s); }

}  // namespace

// =============================================================================================
// Areas and opening

WorkAreaType* SelectedArea() { return AreaAt(Tzcommon::Selected); }

bool NotInUseError(std::string_view Context)
{
    if (AreaAt(Tzcommon::Selected))
        return false;
    SetError(Tzcommon::ecNoDatabase,
             "No database in use [" + std::string(Context) + "]  WorkArea = " + Num(Tzcommon::Selected));
    return true;
}

bool RefusedDuringLockWait(std::string_view Context)
{
    WorkAreaType* a = SelectedArea();
    if (!a || a->LockWaits == 0)
        return false;
    SetError(Tzcommon::ecInvalidParameter, "Work area " + Num(Tzcommon::Selected) + " is waiting for a lock on " +
                                               a->Table.FileName.str() + "; its table cannot change until the wait ends [" +
                                               std::string(Context) + "]");
    return true;
}

void Select(uint8_t Area)
{
    DBFError = 0;
    if (Area >= 1 && Area <= UserAreaCount) {
        Tzcommon::Selected = Area;
    } else if (Area == 0) {
        for (uint8_t n = 1; n <= UserAreaCount; ++n)
            if (!WorkArea[n]) {
                Tzcommon::Selected = n;
                return;
            }
        SetError(Tzcommon::ecInvalidParameter, "No free workarea available [Select(0)]");
    } else {
        SetError(Tzcommon::ecInvalidParameter, "Invalid workarea selected = [Select(" + Num(Area) + ")]");
    }
}

uint8_t CurrentArea() { return Tzcommon::Selected; }

uint8_t WhichArea(std::string_view Alias)
{
    DBFError = 0;
    TAliasStr wanted = AliasOf(Alias);
    for (uint8_t n = 1; n <= UserAreaCount; ++n)
        if (WorkArea[n] && WorkArea[n]->Alias == wanted)
            return n;
    return 0;
}

void SelectAlias(std::string_view Alias)
{
    uint8_t n = WhichArea(Alias);
    if (n == 0) {
        SetError(Tzcommon::ecInvalidParameter, "Alias name " + Quote + std::string(Alias) + Quote + " not found. [SelectAlias]");
        return;
    }
    Tzcommon::Selected = n;
}

void Set_Alias_To(std::string_view Alias)
{
    WorkAreaType* a = InUse("Set_Alias_To");
    if (!a)
        return;
    TAliasStr alias = AliasOf(Alias);
    if (AliasTaken(alias, Tzcommon::Selected)) {
        SetError(Tzcommon::ecInvalidParameter,
                 "Alias name " + Quote + alias.str() + Quote + " already in use. [Set_Alias_To]");
        return;
    }
    a->Alias = alias;
}

TAliasStr Alias()
{
    WorkAreaType* a = SelectedArea();
    return a ? a->Alias : TAliasStr();
}

std::string DBF()
{
    WorkAreaType* a = SelectedArea();
    return a ? a->Table.FileName.str() : std::string();
}

uint16_t TypedRecordSize()
{
    WorkAreaType* a = SelectedArea();
    return a ? static_cast<uint16_t>(Tzdbflow::TypedRecordSize(a->Table.Fields)) : 0;
}

void Use(const std::string& Spec, void* Buffer, uint16_t Size)
{
    DBFError = 0;
    if (RefusedDuringLockWait("USE"))
        return;
    CloseWorkArea();
    std::string spec = Tzcommon::TrimAll(Spec);
    if (spec.empty())
        return;  // a failure of the close stays in the error word
    DBFError = 0;
    // Clauses are found in upper case; the file name keeps the caller's spelling, since on
    // this system a name differing only in case is another file (and a message names it so).
    std::string original = spec + " ";
    spec = Upper(spec) + " ";
    for (std::string_view words : VirtualFileWords)
        if (spec.find(words) != std::string::npos) {
            SetError(Tzcommon::ecVirtualFileAbsent, "[USE(" + spec + ",<@Buffer>,<size>)]");
            return;
        }
    if ((Buffer == nullptr) != (Size == 0)) {
        SetError(Tzcommon::ecInvalidParameter, "Buffer is NIL or size is zero, attempting to open " + spec + " [USE]");
        return;
    }
    bool exclusive = Tzutils::StripClause(ExclusiveClause, spec, &original);
    TAliasStr alias;
    bool hasAlias = false;
    spec += " ";  // the clause search needs the blank after a trailing alias name
    original += " ";
    if (std::size_t at = spec.find(AliasClause); at != std::string::npos) {
        std::string name = spec.substr(at + AliasClause.size(), MaxAliasLength);
        name = name.substr(0, name.find(' '));
        alias = TAliasStr(name);
        hasAlias = true;
        spec.erase(at);
        original.erase(at);
    }
    spec = Tzcommon::TrimAll(spec);
    const std::string filePart = Tzcommon::TrimAll(original);

    auto area = std::make_unique<WorkAreaType>();
    dbfRecord& t = area->Table;
    t.Clear();
    t.FileName = Tzcommon::FExpand(filePart);
    if (!hasAlias) {
        Tzcommon::tzPathStr dir;
        Tzcommon::NameStr name;
        Tzcommon::ExtStr ext;
        Tzcommon::FSplit(spec, dir, name, ext);
        alias = TAliasStr(name.view());
    }
    alias = TAliasStr(Upper(alias.view()));
    t.FileName = Tzcommon::AddExt(t.FileName.view(), "DBF");

    if (DbfFileMode == ExclusiveDbfMode)
        exclusive = true;
    uint16_t mode = exclusive ? ExclusiveDbfMode : DbfFileMode;
    if (!Tzcommon::MultiUser) {
        exclusive = true;
        mode = ExclusiveDbfMode;
    }
    if (Tzcommon::FileModeOverride < Tzcommon::NoFileModeOverride)
        mode = Tzcommon::FileModeOverride & 0xFF;

    t.OemText = !Tzcommon::UseAnsiTables;
    {
        Tzcommon::TSwitchRestorer<uint8_t> fileMode(FileModel::FileMode, static_cast<uint8_t>(mode));
        Tzdbflow::OpenDbf(t);
    }
    if (DBFError != 0 || !t.DFile.IsOpen()) {
        if (t.DFile.IsOpen())
            Tzdbflow::CloseDbf(t);
        return;
    }
    t.FileName = t.DFile.Name();  // as spelled on disk
    // What a killed pack left beside the table (files nobody holds open) goes now.
    FileModel::RemoveAbandonedScratchFiles(t.FileName.str());
    if (t.WithMemo)
        for (const char* ext : {"DBT", "FPT"})
            FileModel::RemoveAbandonedScratchFiles(Tzcommon::ReplaceExt(t.FileName.view(), ext).str());

    WorkAreaType& a = *area;
    a.Alias = alias;
    a.Exclusive = exclusive;
    const uint32_t typedSize = Tzdbflow::TypedRecordSize(t.Fields);
    uint32_t offset = 1;
    for (int i = 1; i <= t.NumFields; ++i) {
        a.FieldOffsets.push_back(offset);
        offset = Tzdbflow::TypedRecordSize(Tzdbflow::FieldArray(t.Fields.begin(), t.Fields.begin() + i));
    }
    WorkArea[Tzcommon::Selected] = std::move(area);

    if (Buffer == nullptr) {
        Size = static_cast<uint16_t>(typedSize);
        a.OwnTypedRecord.assign(Size, 0);
        Buffer = a.OwnTypedRecord.data();
    }
    if (typedSize != Size) {
        CloseWorkArea();
        SetError(ecBufferSizeMismatch, "Database record/buffer size mismatch: " + filePart + " [USE()]\n\rRecord Size=" +
                                           Num(typedSize) + ", Buffer Size=" + Num(Size));
        return;
    }
    a.TypedRecord = static_cast<uint8_t*>(Buffer);
    a.TypedRecordSize = Size;
    if (AliasTaken(a.Alias, Tzcommon::Selected)) {
        std::string taken = a.Alias.str();
        CloseWorkArea();
        SetError(Tzcommon::ecInvalidParameter, "Alias name " + Quote + taken + Quote + " already in use. [USE]");
        return;
    }
    t.Encrypt = PendingEncrypt;
    t.Decrypt = PendingDecrypt;
    t.SharedLock = &RecountLock;
    if (t.NumRecs < 1) {
        std::memset(a.TypedRecord, 0, a.TypedRecordSize);
        ClearRecordOf(a);
        t.RecNum = 0;
        t.Bof = t.Eof = true;
    } else {
        GoTop();
    }
    a.SwapBuffer.assign(a.TypedRecordSize, 0);
    if (t.WithMemo) {
        if (TMemoRoutines* memo = Memo()) {
            DBFError = 0;
            memo->OpenMemo(Tzcommon::RemoveExt(t.FileName.view()).str());
            if (uint16_t code = DBFError; code != 0) {
                CloseWorkArea();
                SetError(code, "Problem opening memo file [USE(" + filePart + ",<@Buffer>," + Num(Size) + ")]");
            }
        }
    }
}

void UseEncrypted(const std::string& Spec, void* Buffer, uint16_t Size, Tzdbflow::TCipherCallback Encrypt,
                  Tzdbflow::TCipherCallback Decrypt)
{
    PendingEncrypt = std::move(Encrypt);
    PendingDecrypt = std::move(Decrypt);
    try {
        Use(Spec, Buffer, Size);
    } catch (...) {
        PendingEncrypt = nullptr;
        PendingDecrypt = nullptr;
        throw;
    }
    PendingEncrypt = nullptr;
    PendingDecrypt = nullptr;
}

void CloseWorkArea()
{
    WorkAreaType* a = SelectedArea();
    if (!a || RefusedDuringLockWait("CloseWorkArea"))
        return;
    if (Tzcommon::TIndexRoutines* ix = OpenIndex())
        ix->CloseIndexes();
    if (!a->Exclusive)
        RefreshRecCount(*a);
    Unlock();
    if (a->HeaderLocks > 0)
        SUnLockDbfFile();
    a->SwapBuffer.clear();
    if (a->Table.WithMemo)
        if (TMemoRoutines* memo = Memo())
            memo->CloseMemo();
    if (!PeekCache.Buffer.empty() && PeekCache.Alias == a->Alias)
        ReleasePeekCache();
    DisposeCompiled(a->Filter);
    DisposeCompiled(a->WhileCondition);
    // The area goes even when the close fails (an exception from the file layer).
    const uint8_t n = Tzcommon::Selected;
    try {
        Tzdbflow::CloseDbf(a->Table);
    } catch (...) {
        WorkArea[n].reset();
        throw;
    }
    WorkArea[n].reset();
}

void CloseDatabases()
{
    DBFError = 0;
    for (uint8_t n = 1; n <= UserAreaCount; ++n) {
        Tzcommon::Selected = n;
        CloseWorkArea();
    }
    Tzcommon::Selected = 1;
}

int ReOpenDbf(bool Exclusive)
{
    WorkAreaType* a = SelectedArea();
    if (!a)
        return FileModel::ioFileNotOpen;
    if (RefusedDuringLockWait("ReOpenDbf"))
        return FileModel::ioAccessDenied;
    if (a->Exclusive && !ReopenDbfON)
        return ReopenRefused;
    const uint16_t mode = Exclusive ? ExclusiveDbfMode : DbfFileMode;
    dbfRecord& t = a->Table;
    // Open closes the old descriptor first: its ranges are gone from here on.
    int rc = t.DFile.Open(t.FileName.str(), static_cast<uint8_t>(mode));
    if (rc != 0) {
        ForgetLocks(*a);
        return rc;
    }
    t.OpenMode = mode;
    ReopenDbfON = Exclusive;
    a->Exclusive = Exclusive;
    RetakeLocks(*a);
    return 0;
}

void Set_Exclusive_On() { DbfFileMode = ExclusiveDbfMode; }
void Set_Exclusive_Off() { DbfFileMode = SharedDbfMode; }

bool DriveIsRemote(uint8_t Drive)
{
    // Magic numbers of network file systems (statfs f_type).
    constexpr long NfsMagic = 0x6969, SmbMagic = 0x517B, CifsMagic = 0xFF534D42, Smb2Magic = 0xFE534D42,
                   CodaMagic = 0x73757245, AfsMagic = 0x5346414F, NcpMagic = 0x564C, FuseMagic = 0x65735546;
    struct statfs st {};
    char cwd[4096];
    if (Drive != 0 || !::getcwd(cwd, sizeof cwd) || ::statfs(cwd, &st) != 0) {
        SetError(Tzcommon::ecPathNotFound, "Error determining location of device: [DriveIsRemote(" + Num(Drive) + ")]");
        return false;
    }
    const long type = static_cast<long>(st.f_type);
    return type == NfsMagic || type == SmbMagic || type == CifsMagic || type == Smb2Magic || type == CodaMagic ||
           type == AfsMagic || type == NcpMagic || type == FuseMagic;
}

bool FileInUse(const std::string& FileName, std::string_view Context)
{
    for (uint8_t n = 1; n <= UserAreaCount; ++n)
        if (n != Tzcommon::Selected && WorkArea[n] && WorkArea[n]->Table.FileName.str() == FileName) {
            SetError(ecFileInUse, "File: " + FileName + " is already in use. [" + std::string(Context) + "]");
            return true;
        }
    return false;
}

// =============================================================================================
// Navigation

void RefreshRecCount(WorkAreaType& Area)
{
    dbfRecord& t = Area.Table;
    if (Area.Exclusive || t.RecLen == 0 || !t.DFile.IsOpen())
        return;
    int64_t size = 0;
    if (t.DFile.Size(size) != 0)
        return;
    int64_t records = size > t.HeadLen ? (size - t.HeadLen) / t.RecLen : 0;
    t.NumRecs = static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
}

void GoTop()
{
    DBFError = 0;
    WorkAreaType* a = InUse("GoTop");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (t.NumRecs == 0)
        return;
    Tzcommon::TIndexRoutines* ix = OpenIndex();
    TReadSection section(ix);
    int32_t n = 1;
    if (ix) {
        n = ix->FirstKey();
        if (!OrderHasRecords(*a, section, n))
            return;
    }
    if (!ReadRecord(*a, n))
        return;
    while (!Accepted(*a) && !t.Eof) {
        if (ix) {
            n = ix->NextKey();
            if (ix->AtEof())
                n = t.NumRecs + 1;
        } else {
            ++n;
        }
        if (n > t.NumRecs) {
            GoEofRecord(*a);
            if (ix)
                ix->Sync();
        } else if (!ReadRecord(*a, n)) {
            return;
        }
    }
    if (ix)
        ix->RefreshKey();
    section.Leave();
    SyncRelation(*a);
}

void GoBottom()
{
    DBFError = 0;
    WorkAreaType* a = InUse("GoBottom");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    RefreshRecCount(*a);
    if (t.NumRecs == 0)
        return;
    Tzcommon::TIndexRoutines* ix = OpenIndex();
    TReadSection section(ix);
    int32_t n = t.NumRecs;
    if (ix) {
        n = ix->LastKey();
        if (!OrderHasRecords(*a, section, n))
            return;
    }
    if (!ReadRecord(*a, n))
        return;
    bool atTop = false;
    while (!Accepted(*a) && !atTop) {
        if (ix) {
            n = ix->PriorKey();
            atTop = ix->AtBof();
        } else {
            --n;
            atTop = n < 1;
        }
        if (n >= 1 && !atTop) {
            if (!ReadRecord(*a, n))
                return;
        } else {
            GoEofRecord(*a);
            if (ix) {
                ix->Sync();
                ix->SetBof();
                ix->SetEof();
            }
            break;
        }
    }
    if (ix)
        ix->RefreshKey();
    section.Leave();
    SyncRelation(*a);
}

void Skip(int32_t Count)
{
    DBFError = 0;
    WorkAreaType* a = InUse("SKIP()");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    int32_t lastGood = t.NumRecs + 1;
    if (Count == 0) {
        if (t.NumRecs > 0 && !t.Eof) {
            if (!ReadRecord(*a, t.RecNum))
                return;
        } else {
            ClearRecordOf(*a);
        }
        SyncRelation(*a);
        return;
    }
    // An empty table is told as such, though it also stands at EOF.
    if (t.NumRecs == 0) {
        t.Bof = t.Eof = true;
        SetError(Tzcommon::ecRequestBeyondRange, "Database " + Quote + t.FileName.str() + Quote + " is empty. [SKIP]");
        return;
    }
    if (t.Eof && Count >= 1) {
        SetError(Tzcommon::ecRequestBeyondRange, "Database " + Quote + t.FileName.str() + Quote + " is past EOF. [SKIP]");
        return;
    }
    if (Count < 0 && dBOF())
        return;
    t.Bof = t.Eof = false;
    int32_t pos = t.RecNum;
    Tzcommon::TIndexRoutines* ix = OpenIndex();
    TReadSection section(ix);
    int32_t passed = 0;
    bool atEnd = false;
    bool inWhile = true;
    if (UsersSkipFunc) {
        int32_t count = Count;
        pos = UsersSkipFunc(count, atEnd);
        if (!ReadRecord(*a, pos))
            return;
    } else {
        do {
            if (Count < 0) {
                if (Accepted(*a) && InWhile(*a))
                    lastGood = t.RecNum;
                if (ix) {
                    int32_t previous = pos;
                    pos = ix->PriorKey();
                    atEnd = pos == previous;
                } else {
                    pos = t.RecNum - 1;
                    if (pos == 0) {
                        atEnd = true;
                        pos = 1;
                    }
                }
                if (!ReadRecord(*a, pos))
                    return;
                if (Accepted(*a))
                    --passed;
            } else {
                if (ix) {
                    int32_t previous = pos;
                    pos = ix->NextKey();
                    atEnd = pos == previous;
                } else {
                    pos = t.RecNum + 1;
                    // Others can only add records while the table is open here shared, so
                    // the count is asked of the file only past the end known so far.
                    if (pos > t.NumRecs)
                        RefreshRecCount(*a);
                }
                if (pos > t.NumRecs) {
                    atEnd = true;
                    pos = t.NumRecs;
                }
                if (!ReadRecord(*a, pos))
                    return;
                if (Accepted(*a))
                    ++passed;
            }
            inWhile = InWhile(*a);
        } while (passed != Count && !atEnd && inWhile);
    }
    if (atEnd) {
        if (Count > 0) {
            ClearRecordOf(*a);
            t.RecNum = t.NumRecs + 1;
            t.Eof = true;
            if (ix)
                ix->Sync();
        } else {
            GoTop();
            t.Bof = true;
            if (ix)
                ix->SetBof();
            if (t.Eof)
                ClearRecordOf(*a);
        }
    }
    if (!inWhile) {
        if (Count > 0) {
            t.Eof = true;
            if (ix)
                ix->SetEof();
        } else {
            if (lastGood <= t.NumRecs) {
                if (!ReadRecord(*a, lastGood))
                    return;
                t.Bof = true;
            } else {
                ClearRecordOf(*a);
                t.RecNum = t.NumRecs + 1;
                t.Bof = true;
            }
            if (ix) {
                ix->Sync();
                ix->SetBof();
            }
        }
    }
    if (ix) {
        section.Leave();
        ix->RefreshKey();
    }
    SyncRelation(*a);
}

void Go(int32_t RecNo)
{
    WorkAreaType* a = InUse("GO()");
    if (!a)
        return;
    DBFError = 0;
    dbfRecord& t = a->Table;
    if (RecNo > t.NumRecs)
        RefreshRecCount(*a);
    const std::string invalid = "Invalid record number = " + Num(RecNo) + " Database " + Quote + t.FileName.str() + Quote + " [GO]";
    if (t.NumRecs == 0) {
        t.Bof = t.Eof = true;
        ClearRecordOf(*a);
        SetError(Tzcommon::ecRequestBeyondRange, invalid);
        return;
    }
    t.Bof = t.Eof = false;
    if (RecNo >= 1 && RecNo <= t.NumRecs) {
        Tzcommon::TIndexRoutines* ix = OpenIndex();
        TReadSection section(ix);
        bool ok = ReadRecord(*a, RecNo);
        if (ok && ix) {
            ix->Sync();
            ix->RefreshKey();
        }
        section.Leave();
        if (!ok && Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        SyncRelation(*a);
        return;
    }
    t.RecNum = t.NumRecs + 1;
    t.Eof = true;
    SetError(Tzcommon::ecRequestBeyondRange, invalid);
}

bool SafeGo(int32_t RecNo)
{
    if (RecNo < 1 || RecNo > RecCount())
        return false;
    Go(RecNo);
    return true;
}

void Dbf4RawGoNoSync(int32_t RecNo)
{
    DBFError = 0;
    WorkAreaType* a = SelectedArea();
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (RecNo > t.NumRecs) {
        t.RecNum = t.NumRecs + 1;
        t.Eof = true;
        ClearRecordOf(*a);
    } else if (RecNo >= 1) {
        ReadRecord(*a, RecNo);
    } else {
        DBFError = Tzcommon::ecRequestBeyondRange;
    }
    if (DBFError != 0)
        SetError(DBFError, " [Dbf4RawGo]");
}

void Dbf4RawGo(int32_t RecNo)
{
    Dbf4RawGoNoSync(RecNo);
    if (WorkAreaType* a = SelectedArea())
        SyncRelation(*a);
}

namespace {

// Walks from the current record to the first (backward) or last record of its while block,
// with the relation procedure held back until the end (then it runs once).
void WalkToWhileEnd(bool forward)
{
    if (RecCount() == 0)
        return;
    if (!IsWhileOn()) {
        forward ? GoBottom() : GoTop();
        return;
    }
    WorkAreaType* a = SelectedArea();
    TRelationProc relation = std::move(a->Relation);
    a->Relation = nullptr;
    const int32_t step = forward ? 1 : -1;
    while (!(forward ? dEOF() : dBOF())) {
        Skip(step);
        if (DBFError != 0)
            break;
    }
    Skip(forward ? -1 : 0);
    Set_Relation_To(std::move(relation));
}

}  // namespace

void GoTopWhile() { WalkToWhileEnd(false); }
void GoBottomWhile() { WalkToWhileEnd(true); }

int32_t RecCount()
{
    WorkAreaType* a = InUse("RecCount");
    if (!a)
        return 0;
    RefreshRecCount(*a);
    return a->Table.NumRecs;
}

int32_t RecNo()
{
    WorkAreaType* a = InUse("RecNo");
    return a ? a->Table.RecNum : 0;
}

int32_t RecSize()
{
    WorkAreaType* a = InUse("RecSize");
    return a ? a->Table.RecLen : 0;
}

bool dEOF()
{
    WorkAreaType* a = InUse("dEOF");
    if (!a)
        return true;
    if (a->Table.RecNum > a->Table.NumRecs)  // a record within the known count is there still
        RefreshRecCount(*a);
    if (a->Table.RecNum > a->Table.NumRecs)
        a->Table.Eof = true;
    if (Tzcommon::TIndexRoutines* ix = OpenIndex())
        return ix->AtEof();
    return a->Table.Eof;
}

bool dBOF()
{
    WorkAreaType* a = InUse("dBOF");
    if (!a)
        return true;
    if (Tzcommon::TIndexRoutines* ix = OpenIndex())
        return ix->AtBof();
    return a->Table.Bof;
}

bool IsIndexOpen() { return OpenIndex() != nullptr; }

TRelationProc Set_Relation_To(TRelationProc Proc)
{
    WorkAreaType* a = InUse("Set_Relation_To");
    if (!a)
        return nullptr;
    TRelationProc previous = std::move(a->Relation);
    a->Relation = std::move(Proc);
    if (a->Relation)
        SyncRelation(*a);
    return previous;
}

// =============================================================================================
// Filters and while-conditions

namespace {

// Compiles Expr into handle (after disposing of the old one); empty text leaves none.  Only a
// logical expression can decide on records: any other is refused (362).
void CompileCondition(Tzndxlow::ParseBufferStruct*& handle, std::string_view expr, std::string_view context)
{
    DisposeCompiled(handle);
    std::string text = Tzcommon::Trim(expr);
    if (text.empty())
        return;
    handle = Parser()->Compile(text);
    if (handle && handle->ResultType != 'L') {
        DisposeCompiled(handle);
        SetError(Tzparser::ErrNotLogical,
                 "The condition " + text + " is not a logical expression [" + std::string(context) + "]");
    }
}

}  // namespace

void Set_Filter_To(std::string_view Expr)
{
    if (!Parser()) {
        SetError(Tzcommon::ecInvalidParameter, std::string(Tzcommon::ParserAbsentText) + "[Set_Filter_To]");
        return;
    }
    WorkAreaType* a = InUse("Set_Filter_To");
    if (!a)
        return;
    CompileCondition(a->Filter, Expr, "Set_Filter_To");
    a->FilterCallback = nullptr;
}

void Set_Filter_ToCB(TTzConditionMaker Callback)
{
    WorkAreaType* a = InUse("Set_Filter_ToCB");
    if (!a)
        return;
    DisposeCompiled(a->Filter);
    a->FilterCallback = std::move(Callback);
}

bool IsFilterOn()
{
    WorkAreaType* a = InUse("IsFilterOn");
    return a && (a->Filter || a->FilterCallback);
}

bool RecordInFilterRange()
{
    WorkAreaType* a = SelectedArea();
    return !a || ConditionHolds(a->FilterCallback, a->Filter);
}

void Set_While_To(std::string_view Expr)
{
    if (!Parser()) {
        SetError(Tzcommon::ecInvalidParameter, std::string(Tzcommon::ParserAbsentText) + "[Set_While_To]");
        return;
    }
    WorkAreaType* a = InUse("Set_While_To");
    if (!a)
        return;
    ClearWhile();
    CompileCondition(a->WhileCondition, Expr, "Set_While_To");
}

void Set_While_ToCB(TTzConditionMaker Callback)
{
    WorkAreaType* a = InUse("Set_While_ToCB");
    if (!a)
        return;
    ClearWhile();
    a->WhileCallback = std::move(Callback);
}

void ClearWhile()
{
    WorkAreaType* a = SelectedArea();
    if (!a)
        return;
    dbfRecord& t = a->Table;
    a->WhileCallback = nullptr;
    DisposeCompiled(a->WhileCondition);
    bool atEnd = t.RecNum > t.NumRecs;
    if (t.Eof && !atEnd)
        Dbf4RawGoNoSync(t.RecNum);
    t.Bof = false;
    t.Eof = atEnd;
    if (!t.Eof)
        if (Tzcommon::TIndexRoutines* ix = OpenIndex()) {
            TReadSection section(ix);
            ix->Sync();
        }
}

bool IsWhileOn()
{
    WorkAreaType* a = InUse("IsWhileOn");
    return a && (a->WhileCondition || a->WhileCallback);
}

bool RecordInWhileRange()
{
    WorkAreaType* a = SelectedArea();
    return !a || InWhile(*a);
}

bool Dbf4ValidRecFunc()
{
    WorkAreaType* a = SelectedArea();
    return !a || Accepted(*a);
}

bool SetIgnoreDel(bool Hide)
{
    WorkAreaType* a = InUse("SetIgnoreDel");
    if (!a)
        return false;
    bool previous = a->Table.HideDeleted;
    a->Table.HideDeleted = Hide;
    Skip(0);
    return previous;
}

bool SpecialRefresh()
{
    WorkAreaType* a = SelectedArea();
    if (!a || (InWhile(*a) && Accepted(*a)))
        return false;
    Unlock();
    int32_t remembered = a->Table.RecNum;
    TRelationProc relation = std::move(a->Relation);
    a->Relation = nullptr;
    Skip(1);
    if (dEOF()) {
        SafeGo(remembered);
        Skip(-1);
    }
    Set_Relation_To(std::move(relation));
    return true;
}

// =============================================================================================
// Fields

namespace {

// The selected table and a field number checked against it; error 220 names the routine.
WorkAreaType* FieldArea(std::string_view context, std::string_view routine, int n, bool allowZero = false)
{
    WorkAreaType* a = InUse(context);
    if (!a)
        return nullptr;
    if ((n == 0 && !allowZero) || n < 0 || n > a->Table.NumFields) {
        SetError(Tzcommon::ecInvalidParameter, "Invalid field number. [" + std::string(routine) + "(" + Num(n) + ")]");
        return nullptr;
    }
    return a;
}

}  // namespace

uint8_t FieldCount()
{
    WorkAreaType* a = InUse("FieldCount()");
    return a ? a->Table.NumFields : 0;
}

String10 Field(int n)
{
    WorkAreaType* a = FieldArea("Field()", "Field", n);
    return a ? a->Table.Field(n).Fldname : String10();
}

uint8_t FieldNo(std::string_view Name)
{
    WorkAreaType* a = InUse("FieldNo()");
    if (!a)
        return 0;
    std::string wanted = UpperTrimmed(Name);
    for (int i = 1; i <= a->Table.NumFields; ++i)
        if (a->Table.Field(i).Fldname.str() == wanted)
            return static_cast<uint8_t>(i);
    return 0;
}

char FieldType(int n)
{
    WorkAreaType* a = FieldArea("FieldType()", "FieldType", n);
    return a ? a->Table.Field(n).FieldType : ' ';
}

uint8_t FieldLen(int n)
{
    WorkAreaType* a = FieldArea("FieldLen()", "FieldLen", n);
    if (!a)
        return 0;
    const Tzdbflow::FieldRecord& f = a->Table.Field(n);
    constexpr uint8_t LongDateText = 10, ShortDateText = 8;
    if (f.FieldType == 'D')
        return Tzcommon::CenturyOn ? LongDateText : ShortDateText;
    return f.FieldLen;
}

uint8_t FieldDec(int n)
{
    WorkAreaType* a = FieldArea("FieldDec()", "FieldDec", n);
    return a ? a->Table.Field(n).FieldDec : 0;
}

void* FieldAddress(int n)
{
    WorkAreaType* a = FieldArea("FieldAddress()", "FieldAddress", n, true);
    if (!a)
        return nullptr;
    return n == 0 ? a->TypedRecord : a->TypedRecord + a->FieldOffsets[static_cast<std::size_t>(n - 1)];
}

std::string SField(int n)
{
    const uint8_t* p = static_cast<const uint8_t*>(FieldAddress(n));
    if (!p || n == 0)
        return {};
    char type = FieldType(n);
    const Tzdbflow::FieldRecord& f = SelectedArea()->Table.Field(n);
    switch (type) {
    case 'C':
    case 'D':
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    case 'N':
    case 'F': {
        std::string text;
        if (f.FieldDec > 0) {
            double v;
            std::memcpy(&v, p, sizeof v);
            text = Tzutils::SReal(v, f.FieldLen, f.FieldDec);
        } else {
            int32_t v;
            std::memcpy(&v, p, sizeof v);
            text = Tzutils::SInteger(v, f.FieldLen);
        }
        return text.substr(0, MaxNumberFieldText);
    }
    case 'L':
        return std::string(1, Tzcommon::BooleanSaySet[p[0] ? 1 : 0]);
    case 'M': {
        int32_t block;
        std::memcpy(&block, p, sizeof block);
        return block > 0 ? "MEMO" : block < 0 ? "BLOB" : "none";
    }
    default:
        return {};
    }
}

bool Deleted()
{
    WorkAreaType* a = InUse("Deleted");
    return a && a->TypedRecord[0] != 0;
}

void ClearRecord()
{
    if (WorkAreaType* a = InUse("ClearRecord"))
        ClearRecordOf(*a);
}

void ExportData()
{
    if (WorkAreaType* a = SelectedArea())
        FillTyped(*a);
}

void ImportData()
{
    if (WorkAreaType* a = SelectedArea())
        Tzdbflow::ImportDataLow(a->Table, a->TypedRecord);
}

// =============================================================================================
// Record writes

namespace {

bool UpdateIndexKeys = true;  // false only while ReplaceNoUpdate runs

constexpr uint16_t ConfirmFlags = RuntimeHooks::MB_OKCANCEL | RuntimeHooks::MB_ICONQUESTION;  // 33

// True unless safety is on and the user cancels.
bool SafetyConfirm(const std::string& text)
{
    if (!Tzcommon::Safety_On)
        return true;
    return Tzcommon::WDialogBox(text, "", ConfirmFlags) != RuntimeHooks::IDCANCEL;
}

// Reads record n as stored into the Peek cache when the cache holds it.
void RefreshCachedRecord(WorkAreaType& a, int32_t n)
{
    uint8_t* cached = CachedRecord(a.Alias, n, a.Table.RecLen);
    if (!cached)
        return;
    int64_t position = a.Table.HeadLen + int64_t{n - 1} * a.Table.RecLen;
    if (a.Table.DFile.Seek(position) != 0 || a.Table.DFile.BlockRead(cached, a.Table.RecLen) != 0)
        ReleasePeekCache();
}

// The record writes' common start: the error word cleared, a table open and no lock wait
// running on it.
WorkAreaType* WritableArea(std::string_view context, std::string_view waitContext)
{
    DBFError = 0;
    WorkAreaType* a = InUse(context);
    if (!a || RefusedDuringLockWait(waitContext))
        return nullptr;
    return a;
}

bool HoldsRecordOrFileLock(const WorkAreaType& a)
{
    return a.Exclusive || a.LockState == FileLocked ||
           (a.LockState == RecordLocked && HoldsRecordLock(a, a.Table.RecNum));
}

void PolicyAfterWrite()
{
    if (DBFError != 0 && Tzcommon::AutoHalt)
        Tzcommon::OnErrorHalt();
}

// Writes the deletion flag of the current record.
void WriteDeletedFlag(WorkAreaType& a, bool deleted)
{
    a.TypedRecord[0] = deleted ? 1 : 0;
    a.Table.RecBuf[0] = deleted ? Tzdbflow::Layout::DeletedFlag : Tzdbflow::Layout::LiveFlag;
    Tzdbflow::PutDbfField(a.Table, a.Table.RecNum, 0);
    if (uint8_t* cached = CachedRecord(a.Alias, a.Table.RecNum, a.Table.RecLen))
        cached[0] = a.Table.RecBuf[0];
}

// Reopens a table that was shared before an exclusive operation; false (error recorded) when
// the shared reopen fails.
bool ReopenShared(WorkAreaType& a, std::string_view context)
{
    int rc = ReOpenDbf(false);
    if (rc == 0)
        return true;
    SetError(rc, "Cannot re-open database sharable. " + a.Table.FileName.str() + " [" + std::string(context) + "]");
    return false;
}

// Runs an operation that needs the table for itself, after the safety question "WORD file":
// a shared table is reopened exclusive first (when that is refused nothing happens) and
// shared again afterwards; the relation procedure runs at the end.  The body answers the
// result, or nothing when it failed halfway: the table then stays exclusive.
bool WithTableExclusive(WorkAreaType& a, std::string_view word, std::string_view context,
                        const std::function<std::optional<bool>()>& body)
{
    const bool wasShared = !a.Exclusive;
    bool result = false;
    if ((!wasShared || ReOpenDbf(true) == 0) && SafetyConfirm(std::string(word) + " " + a.Table.FileName.str())) {
        std::optional<bool> done = body();
        if (!done)
            return false;
        result = *done;
    }
    if (wasShared && !ReopenShared(a, context))
        return result;
    SyncRelation(a);
    return result;
}

}  // namespace

namespace {

// Append with the record buffer given as stored (Stored: RecLen bytes, flag first) instead of
// built from the typed record; the text importers use it so that no date passes through the
// century window of the typed record's date text.
void AppendRecord(const uint8_t* Stored)
{
    WorkAreaType* a = WritableArea("Append", "APPEND");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (!a->Exclusive && Tzcommon::MultiUser && a->LockState != FileLocked && a->LockState != AppendLocked) {
        SetError(FileModel::ioAccessDenied, "File must be locked to append: " + t.FileName.str() + " [APPEND]");
        return;
    }
    RefreshRecCount(*a);
    if (Stored)
        std::copy(Stored, Stored + t.RecLen, t.RecBuf.begin());
    else
        Tzdbflow::ImportDataLow(t, a->TypedRecord);
    Tzcommon::TIndexRoutines* ix = OpenIndex();
    TWriteSection section(ix);
    // Without the write section the keys cannot be written, so neither is the record: a
    // table must never hold records that its tags do not list.
    if (DBFError != 0)
        return;
    Tzdbflow::AppendDbf(t);
    FillTyped(*a);
    // Keys only for a record that reached the file; keys that cannot be written take the
    // record back with them.
    if (ix && DBFError == 0) {
        try {
            ix->AppendKeys();
        } catch (...) {
            (void)Tzdbflow::TakeBackLastAppend(t);
            throw;
        }
        if (DBFError != 0) {
            const int code = DBFError;
            const std::string text = Tzcommon::ErrorMessage;
            const int32_t appended = t.NumRecs;
            (void)Tzdbflow::TakeBackLastAppend(t);  // a failure of its header rewrite is only the count's
            const bool takenBack = t.NumRecs < appended;
            if (takenBack) {
                GoEofRecord(*a);
                ix->SetEof();
            }
            {
                // A failed index write may have left a page half-written: the next open of the
                // index rebuilds it.
                Tzcommon::TAutoHaltOff guard;
                (void)ix->MarkForRebuild();
            }
            Tzcommon::StoreError(code, text + (takenBack ? " (the record was not added)" : ""));
            return;
        }
    }
    section.Leave();
    t.Bof = t.Eof = false;
    PolicyAfterWrite();
    SyncRelation(*a);
}

}  // namespace

void Append() { AppendRecord(nullptr); }

void AppendRec() { Append(); }

void Replace()
{
    WorkAreaType* a = WritableArea("Replace", "REPLACE");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (t.RecNum < 1 || t.RecNum > t.NumRecs) {
        SetError(Tzcommon::ecRequestBeyondRange,
                 "Database " + Quote + t.FileName.str() + Quote + (t.RecNum < 1 ? " is empty." : " is at EOF.") + " [REPLACE]");
        return;
    }
    Tzcommon::TIndexRoutines* ix = UpdateIndexKeys ? OpenIndex() : nullptr;
    if (!HoldsRecordOrFileLock(*a)) {
        SetError(ecRecordNotLocked, "Record #" + Num(t.RecNum) + " in " + t.FileName.str() + " [REPLACE]");
        return;
    }
    TWriteSection section(ix);
    // Without the write section the keys cannot follow, so the record is not changed either.
    if (DBFError != 0)
        return;
    if (ix) {
        // Every tag's current key must be the key of the record as stored.
        std::copy(a->TypedRecord, a->TypedRecord + a->TypedRecordSize, a->SwapBuffer.begin());
        if (!ReadRecord(*a, t.RecNum))
            return;
        ix->SyncAll();
        std::copy(a->SwapBuffer.begin(), a->SwapBuffer.end(), a->TypedRecord);
    }
    Tzdbflow::ImportDataLow(t, a->TypedRecord);
    Tzdbflow::PutDbfRecord(t, t.RecNum);
    FillTyped(*a);
    RefreshCachedRecord(*a, t.RecNum);
    if (ix && DBFError == 0)
        ix->UpdateKeys();
    section.Leave();
    PolicyAfterWrite();
    SyncRelation(*a);
}

void ReplaceRec() { Replace(); }

void ReplaceNoUpdate()
{
    UpdateIndexKeys = false;
    try {
        Replace();
    } catch (...) {
        UpdateIndexKeys = true;
        throw;
    }
    UpdateIndexKeys = true;
}

void DeleteRec()
{
    WorkAreaType* a = WritableArea("DeleteRec", "DeleteRec");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (!HoldsRecordOrFileLock(*a)) {
        SetError(ecRecordNotLocked, t.FileName.str() + " Record not locked [DeleteRec]");
        return;
    }
    if (t.RecNum >= 1 && t.RecNum <= t.NumRecs)
        WriteDeletedFlag(*a, true);
}

void RecallRec()
{
    WorkAreaType* a = WritableArea("RecallRec", "RecallRec");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (!HoldsRecordOrFileLock(*a)) {
        SetError(ecRecordNotLocked, "Record not locked [RecallRec]");
        return;
    }
    RefreshRecCount(*a);
    if (t.RecNum >= 1 && t.RecNum <= t.NumRecs)
        WriteDeletedFlag(*a, false);
    else
        SetError(ecRecallAtEof, t.FileName.str() + " at EOF [RecallRec]");
}

namespace {

// Before a pack or zap rewrites the table: scratch files that killed runs left beside it go,
// and the open index is marked for rebuilding (false, error set, when the mark fails).
bool MarkIndexBeforeRewrite(const dbfRecord& t, const std::string& context)
{
    FileModel::RemoveAbandonedScratchFiles(t.FileName.str());
    Tzutils::RemoveAbandonedSortRuns();
    Tzcommon::TIndexRoutines* ix = Index();
    if (!ix || ix->MarkForRebuild())
        return true;
    if (DBFError == 0)
        SetError(FileModel::ioWriteError, "Cannot mark the index of " + t.FileName.str() + " [" + context + "]");
    return false;
}

}  // namespace

bool Pack()
{
    WorkAreaType* a = WritableArea("Pack", "Pack");
    if (!a)
        return false;
    dbfRecord& t = a->Table;
    if (t.NumRecs == 0)
        return true;
    return WithTableExclusive(*a, "PACK", "Pack", [&]() -> std::optional<bool> {
        // The live records go into a new file that takes the old one's place whole, so that
        // a failure or a crash in the middle never leaves half a pack.  The index is marked
        // first: a crash after the table moved leaves an index that its next open rebuilds,
        // never one that lists the old record numbers.
        if (!MarkIndexBeforeRewrite(t, "Pack"))
            return std::nullopt;
        bool anyDeleted = false;
        int32_t live = 0;
        int rc = Tzdbflow::RewriteKeeping(t, [&](const uint8_t* record) {
            const bool deleted = record[0] == Tzdbflow::Layout::DeletedFlag;
            anyDeleted = anyDeleted || deleted;
            return !deleted;
        }, live);
        if (rc != 0) {
            SetError(rc, "Error packing " + t.FileName.str());
            return std::nullopt;
        }
        if (anyDeleted && !PeekCache.Buffer.empty() && PeekCache.Alias == a->Alias)
            ReleasePeekCache();
        t.Status = Tzdbflow::Appended;
        t.NumRecs = live;
        Tzdbflow::FlushAfterAppend(t);
        if (live > 0) {
            if (!ReadRecord(*a, 1))
                return std::nullopt;
            t.RecNum = 1;
            t.Bof = t.Eof = false;
        } else {
            ClearRecordOf(*a);
            t.RecNum = 0;
            t.Bof = t.Eof = true;
        }
        if (t.WithMemo)
            if (TMemoRoutines* memo = Memo()) {
                DBFError = 0;
                memo->PackMemo();
                if (DBFError != 0)
                    return false;
            }
        // Also in natural order: every tag of the open index must follow the new records.
        if (Tzcommon::TIndexRoutines* ix = Index())
            ix->Reindex();
        return true;
    });
}

// The memo unit's routines for a memo table, nullptr for a table without memos; false (220
// recorded with the context) when the table has memos and the memo unit is absent.
static bool MemoUnitFor(const dbfRecord& t, const std::string& context, TMemoRoutines*& memo)
{
    memo = t.WithMemo ? Memo() : nullptr;
    if (t.WithMemo && !memo) {
        SetError(Tzcommon::ecInvalidParameter, std::string(Tzcommon::MemoAbsentText) + context);
        return false;
    }
    return true;
}

bool Zap()
{
    WorkAreaType* a = WritableArea("Zap", "Zap");
    if (!a)
        return false;
    dbfRecord& t = a->Table;
    return WithTableExclusive(*a, "ZAP", "Zap", [&]() -> std::optional<bool> {
        // Without the memo unit the memo file could not be emptied with the table: refuse
        // before anything is removed.
        TMemoRoutines* memo = nullptr;
        if (!MemoUnitFor(t, "[ZAP " + t.FileName.str() + "]", memo))
            return std::nullopt;
        if (!MarkIndexBeforeRewrite(t, "Zap"))
            return std::nullopt;
        int32_t kept = 0;
        if (int rc = Tzdbflow::RewriteKeeping(t, [](const uint8_t*) { return false; }, kept); rc != 0) {
            SetError(rc, "Error zapping " + t.FileName.str());
            return std::nullopt;
        }
        t.Status = Tzdbflow::Appended;
        t.NumRecs = 0;
        Tzdbflow::FlushAfterAppend(t);
        ClearRecordOf(*a);
        t.Bof = t.Eof = true;
        if (memo) {
            std::string name;
            uint8_t type = 0;
            uint16_t blockSize = 0;
            memo->MemoFileInfo(name, type, blockSize);
            memo->CloseMemo();
            Tzdbflow::CreateMemofilePrim(Tzcommon::tzPathStr(name), type, blockSize, "Zap()");
            memo->OpenMemo(name);
        }
        // Also in natural order: every tag of the open index must follow the new records.
        if (Tzcommon::TIndexRoutines* ix = Index())
            ix->Reindex();
        return true;
    });
}

void ReplaceAllRecords()
{
    WorkAreaType* a = WritableArea("ReplaceAllRecords", "ReplaceAllRecords");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    TMemoRoutines* memo = nullptr;
    if (!MemoUnitFor(t, "[ReplaceAllRecords()]", memo))
        return;
    const bool wasShared = !a->Exclusive;
    if (wasShared && ReOpenDbf(true) != 0) {
        SetError(ecReopenExclusiveFailed, " " + t.FileName.str() + " [ReplaceAllRecords]");
        return;
    }
    const int32_t remembered = t.RecNum;
    GoTop();
    while (DBFError == 0 && !dEOF()) {
        if (memo)
            for (int i = 1; i <= t.NumFields; ++i)
                if (t.Field(i).FieldType == 'M') {
                    int32_t block = memo->RewriteMemo(Tzcommon::Selected, i);
                    std::memcpy(a->TypedRecord + a->FieldOffsets[static_cast<std::size_t>(i - 1)], &block, sizeof block);
                }
        Replace();
        if (DBFError != 0)
            break;
        Skip(1);
    }
    if (wasShared && !ReopenShared(*a, "ReplaceAllRecords"))
        return;
    if (remembered > 0 && remembered <= RecCount())
        Go(remembered);
}

void FlushDbf()
{
    DBFError = 0;
    if (WorkAreaType* a = InUse("FlushDbf"))
        Tzdbflow::FlushAfterAppend(a->Table);
}

void CommitDbf()
{
    WorkAreaType* a = WritableArea("CommitDbf", "CommitDbf");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if ((t.Status == Tzdbflow::Updated || t.Status == Tzdbflow::Appended) && !Tzdbflow::FlushEnabled) {
        if (!a->Exclusive && Tzcommon::MultiUser && a->LockState != FileLocked && a->LockState != AppendLocked) {
            SetError(FileModel::ioAccessDenied, "File must be locked " + t.FileName.str() + " [CommitDbf]");
            return;
        }
        Tzdbflow::FlushAfterAppend(t);
    }
    Unlock();
    int rc = t.DFile.Open(t.FileName.str(), static_cast<uint8_t>(t.OpenMode));
    if (rc != 0) {
        ForgetLocks(*a);
        SetError(rc, "Failure to open " + t.FileName.str() + " [CommitDbf]");
        return;
    }
    RetakeLocks(*a);  // the header lock of an index section, if one is held
}

String10 LUpdate()
{
    WorkAreaType* a = SelectedArea();
    if (!a)
        return String10();
    std::string d = a->Table.UpdateDate.str();
    d.resize(Tzdbflow::Layout::DateLength, ' ');
    const std::string year = Tzcommon::CenturyOn ? d.substr(0, 4) : d.substr(2, 2);
    const std::string month = d.substr(4, 2), day = d.substr(6, 2);
    switch (Tzcommon::DateFormat) {
    case 0: return String10(month + "/" + day + "/" + year);
    case 1: return String10(year + "." + month + "." + day);
    case 3: return String10(day + "-" + month + "-" + year);
    case 4: case 5: case 6: case 7: case 8: return String10(day + "." + month + "." + year);
    default: return String10(day + "/" + month + "/" + year);
    }
}

void Set_Flush_On() { Tzdbflow::FlushEnabled = true; }
void Set_Flush_Off() { Tzdbflow::FlushEnabled = false; }
void Set_Safety_On() { Tzcommon::Safety_On = true; }
void Set_Safety_Off() { Tzcommon::Safety_On = false; }
void Set_AutoHalt_On() { Tzcommon::AutoHalt = true; }
void Set_AutoHalt_Off() { Tzcommon::AutoHalt = false; }

// =============================================================================================
// Record queries

uint8_t SearchField = 0;

namespace {

constexpr int64_t HeaderDataOffset = Tzdbflow::Layout::OffPreservedStart;
constexpr std::string_view FieldSpecContext = "Locate/Count/Sum";

// The options and the value of the last Locate (Continue goes on with them).
struct TLocateState {
    std::string Value;
    uint8_t Field = 0;  // 0: no Locate to continue
    bool CaseSensitive = true;
    bool ExactMatch = false;
    bool ContainedMatch = false;
};
TLocateState LocateState;

// Offset and length of a field in the stored record (0: the deletion flag).
std::pair<uint16_t, uint16_t> FieldPlace(const dbfRecord& t, uint8_t n)
{
    if (n == 0)
        return {0, 1};
    return {t.Field(n).FieldOff, t.Field(n).FieldLen};
}

int64_t RecordStart(const dbfRecord& t, int32_t n) { return t.HeadLen + int64_t{n - 1} * t.RecLen; }

// Parses "NAME [NOCASE] [EXACT] [CONTAINED]" into LocateState's options; the field number, 0
// after an error.
uint8_t ParseFieldSpec(const std::string& spec)
{
    if (NotInUseError(FieldSpecContext))
        return 0;
    std::string s = Upper(Tzcommon::TrimAll(spec));
    if (s.empty()) {
        SetError(Tzcommon::ecInvalidParameter, "No field name specified [Locate/Count/Sum]");
        return 0;
    }
    LocateState.CaseSensitive = !Tzutils::StripClause(" NOCASE", s);
    LocateState.ExactMatch = Tzutils::StripClause(" EXACT", s);
    LocateState.ContainedMatch = Tzutils::StripClause(" CONTAINED", s);
    uint8_t n = FieldNo(s);
    if (n == 0)
        SetError(Tzcommon::ecInvalidParameter, "Unrecognized field name [Locate/Count/Sum(" + spec + ")]");
    return n;
}

// The value in the form the field stores it.
std::string StoredValue(const Tzdbflow::FieldRecord& f, const Variants::Variant& value)
{
    switch (f.FieldType) {
    case 'D': return Timedate::CTOD(value.AsString()).str();
    case 'N':
    case 'F':
        return f.FieldDec > 0 ? Tzutils::SReal(value.AsDouble(), f.FieldLen, f.FieldDec)
                              : Tzutils::SInteger(static_cast<int32_t>(value.AsInteger()), f.FieldLen);
    case 'L': return value.AsBoolean() ? "T" : "F";
    default: return value.AsString();
    }
}

// Step 1 of matching: the value as the scan compares it.
std::string PreparedValue(std::string value)
{
    if (!LocateState.ExactMatch)
        value = Tzcommon::Trim(value);
    return LocateState.CaseSensitive ? value : Upper(value);
}

// Whether the memo at block contains value in one of its lines.
bool MemoContains(int32_t block, const std::string& value)
{
    TMemoRoutines* memo = Memo();
    if (!memo) {
        SetError(Tzcommon::ecInvalidParameter, "MEMO unit not linked in [Count/Sum/Continue]");
        return false;
    }
    if (block <= 0)
        return false;
    std::vector<std::string> lines;
    memo->MemoLines(block, lines);
    for (const std::string& line : lines)
        if ((LocateState.CaseSensitive ? line : Upper(line)).find(value) != std::string::npos)
            return true;
    return false;
}

// Whether field n of record rec matches the prepared value.
bool RecordMatches(const dbfRecord& t, uint8_t n, int32_t rec, const std::string& value)
{
    std::string text = Peek(n, rec);
    if (n > 0 && t.Field(n).FieldType == 'M')
        return MemoContains(Tzutils::LongVal(text), value);
    if (!LocateState.ExactMatch && !LocateState.ContainedMatch)
        text = text.substr(0, value.size());
    if (!LocateState.CaseSensitive)
        text = Upper(text);
    return LocateState.ContainedMatch ? text.find(value) != std::string::npos : text == value;
}

// The end of the table: the last record, then one step on (the EOF record).
void GoToEnd()
{
    int32_t count = RecCount();
    if (count > 0) {
        Go(count);
        Skip(1);
    }
}

// The locate loop from record start; the first match becomes current.
void LocateFrom(int32_t start)
{
    WorkAreaType* a = SelectedArea();
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (start == 1)
        LocateState.Value = PreparedValue(LocateState.Value);
    const uint8_t n = LocateState.Field;
    for (int32_t rec = std::max(start, 1); rec <= t.NumRecs; ++rec) {
        Tzutils::AdvanceRotor();
        if (RecordMatches(t, n, rec, LocateState.Value)) {
            Go(rec);
            return;
        }
        if (DBFError != 0) {
            // A failed test (no memo unit) is reported as it is; moving to the end would
            // clear the error word and look like "not found".
            LocateState.Field = 0;
            return;
        }
    }
    GoToEnd();
    LocateState.Field = 0;
}

}  // namespace

void Search(const std::string& Text, uint8_t& FieldNo, bool FromTop)
{
    WorkAreaType* a = InUse("Search");
    if (!a || Tzcommon::Trim(Text).empty())
        return;
    dbfRecord& t = a->Table;
    const std::string wanted = Upper(Text);
    const uint8_t onlyField = FieldNo <= t.NumFields ? FieldNo : 0;
    FieldNo = 0;
    const int32_t first = FromTop ? 1 : t.RecNum + 1;
    if (first > t.NumRecs || t.RecLen == 0)
        return;
    const int32_t remembered = t.RecNum;
    const uint8_t area = Tzcommon::Selected;
    const int32_t perBlock = std::max<int32_t>(1, static_cast<int32_t>(MaxQueryBlock / t.RecLen));
    std::vector<uint8_t> block;
    for (int32_t start = first; start <= t.NumRecs; start += perBlock) {
        const int32_t records = std::min(perBlock, t.NumRecs - start + 1);
        block.resize(static_cast<std::size_t>(records) * t.RecLen);
        FileModel::Check(t.DFile.Seek(RecordStart(t, start)), t.DFile, "seek in");
        FileModel::Check(t.DFile.BlockRead(block.data(), static_cast<int64_t>(block.size())), t.DFile, "read");
        Tzdbflow::EncryptDecrypt(false, t.OemText, t.Decrypt, block.data(), t.RecLen,
                                 static_cast<uint16_t>(std::min<std::size_t>(block.size(), UINT16_MAX)));
        const std::string upper = Upper(std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
        for (std::size_t p = upper.find(wanted); p != std::string::npos; p = upper.find(wanted, p + wanted.size())) {
            Tzutils::AdvanceRotor();
            const int32_t rec = start + static_cast<int32_t>(p / t.RecLen);
            const uint16_t offset = static_cast<uint16_t>(p % t.RecLen);
            uint8_t field = 0;
            for (uint8_t i = 1; i <= t.NumFields; ++i)
                if (t.Field(i).FieldOff <= offset)
                    field = i;
            if (field == 0 || offset + wanted.size() > t.Field(field).FieldOff + t.Field(field).FieldLen ||
                t.Field(field).FieldType == 'M' || (onlyField != 0 && field != onlyField))
                continue;
            Dbf4RawGoNoSync(rec);
            if (DBFError != 0)
                return;
            if (!Accepted(*a))
                continue;
            Go(rec);
            if (DBFError != 0)
                return;
            if (const Tzutils::TScanRoutine& callback = Tzutils::SearchRoutine()) {
                SearchField = field;
                Tzutils::ExitSearch = false;
                callback();
                Tzcommon::Selected = area;
                if (!Tzutils::ExitSearch)
                    continue;
            }
            FieldNo = field;
            return;
        }
    }
    if (remembered >= 1 && remembered <= t.NumRecs)
        Go(remembered);
    else
        Dbf4RawGoNoSync(remembered);
}

void Set_PeekCache_To(uint16_t Size)
{
    PeekCache.WantedSize = Size;
    ReleasePeekCache();
}

void ForgetPeekCache() { ReleasePeekCache(); }

std::string Peek(uint8_t FieldNo, int32_t RecNo)
{
    WorkAreaType* a = InUse("Peek");
    if (!a)
        return {};
    dbfRecord& t = a->Table;
    if (RecNo < 1 || RecNo > t.NumRecs || FieldNo > t.NumFields)
        return {};
    auto [offset, length] = FieldPlace(t, FieldNo);
    if (!PeekCache.Buffer.empty() && PeekCache.Alias != a->Alias)
        ReleasePeekCache();
    if (PeekCache.WantedSize == 0) {
        std::string bytes(length, '\0');
        FileModel::Check(t.DFile.Seek(RecordStart(t, RecNo) + offset), t.DFile, "seek in");
        FileModel::Check(t.DFile.BlockRead(bytes.data(), length), t.DFile, "read");
        return bytes;
    }
    const uint8_t* record = CachedRecord(a->Alias, RecNo, t.RecLen);
    if (!record) {
        if (PeekCache.Buffer.empty()) {
            const std::size_t wanted = std::min<std::size_t>(PeekCache.WantedSize, MaxQueryBlock);
            const int32_t records = std::clamp<int32_t>(static_cast<int32_t>(wanted / t.RecLen), 1, t.NumRecs);
            PeekCache.Buffer.resize(static_cast<std::size_t>(records) * t.RecLen);
        }
        int64_t moved = 0;
        int rc = t.DFile.Seek(RecordStart(t, RecNo));
        if (rc == 0)
            rc = t.DFile.BlockRead(PeekCache.Buffer.data(), static_cast<int64_t>(PeekCache.Buffer.size()), &moved);
        if (rc == 0 && moved < t.RecLen)
            rc = FileModel::ioReadError;
        if (rc != 0) {
            ReleasePeekCache();
            SetError(rc, "DBF: " + t.FileName.str() + " [Peek(" + Num(FieldNo) + "," + Num(RecNo) + ")]");
            return {};
        }
        PeekCache.Alias = a->Alias;
        PeekCache.First = RecNo;
        PeekCache.Held = static_cast<int32_t>(moved / t.RecLen);
        record = PeekCache.Buffer.data();
    }
    return std::string(reinterpret_cast<const char*>(record) + offset, length);
}

void Poke(const std::string& Value, uint8_t FieldNo, int32_t RecNo)
{
    const std::string context = ("[Poke(" + Value + "," + Num(FieldNo) + "," + Num(RecNo) + ")]").substr(0, 100);
    WorkAreaType* a = WritableArea("Poke", "Poke");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    if (TakesRanges(*a) && a->LockState != FileLocked && !(a->LockState == RecordLocked && HoldsRecordLock(*a, RecNo))) {
        SetError(ecRecordNotLocked, "Record not locked " + context);
        return;
    }
    if (RecNo < 1 || RecNo > t.NumRecs || FieldNo > t.NumFields)
        return;
    auto [offset, length] = FieldPlace(t, FieldNo);
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(Value.size()), length);
    int64_t moved = 0;
    int rc = t.DFile.Seek(RecordStart(t, RecNo) + offset);
    if (rc == 0)
        rc = t.DFile.BlockWrite(Value.data(), count, &moved);
    if (rc != 0 || moved < count) {
        SetError(FileModel::ioWriteError, context);
        return;
    }
    if (uint8_t* cached = CachedRecord(a->Alias, RecNo, t.RecLen))
        std::memcpy(cached + offset, Value.data(), static_cast<std::size_t>(count));
}

void PutInDBF(const void* Data, uint8_t Size)
{
    DBFError = 0;
    WorkAreaType* a = InUse("PutInDBF");
    if (!a || RefusedDuringLockWait("PutInDBF"))
        return;
    dbfRecord& t = a->Table;
    if (TakesRanges(*a) && (a->LockState == NotLocked || a->LockState == RecordLocked)) {
        SetError(FileModel::ioAccessDenied, "File must be locked " + t.FileName.str() + " [PutInDBF]");
        return;
    }
    if (Size > MaxHeaderData) {
        Tzcommon::StoreError(Tzcommon::ecInvalidParameter, "Data cannot be larger than 12 bytes [PutInDBF].");
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        Size = MaxHeaderData;
    }
    int rc = t.DFile.Seek(HeaderDataOffset);
    if (rc == 0)
        rc = t.DFile.BlockWrite(Data, Size);
    if (rc != 0) {
        Tzcommon::StoreError(rc);
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        return;
    }
    std::memcpy(t.HeadProlog + HeaderDataOffset, Data, Size);
}

void GetFromDBF(void* Data, uint8_t Size)
{
    DBFError = 0;
    WorkAreaType* a = InUse("GetFromDBF");
    if (!a)
        return;
    if (Size > MaxHeaderData) {
        Tzcommon::StoreError(Tzcommon::ecInvalidParameter, "Data cannot be larger than 12 bytes [GetFromDBF].");
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        Size = MaxHeaderData;
    }
    uint8_t bytes[MaxHeaderData];
    int rc = a->Table.DFile.Seek(HeaderDataOffset);
    if (rc == 0)
        rc = a->Table.DFile.BlockRead(bytes, Size);
    if (rc != 0) {
        Tzcommon::StoreError(rc);
        if (Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        return;
    }
    std::memcpy(Data, bytes, Size);
}

bool HasProductionIndex()
{
    WorkAreaType* a = SelectedArea();
    return a && !Tzdbflow::IsDbase2File(a->Table) && a->Table.HeadProlog[Tzdbflow::Layout::OffProductionIndex] == 1;
}

void SetProductionIndex(bool On)
{
    WorkAreaType* a = SelectedArea();
    if (!a || Tzdbflow::IsDbase2File(a->Table) || HasProductionIndex() == On)
        return;
    a->Table.HeadProlog[Tzdbflow::Layout::OffProductionIndex] = On ? 1 : 0;
    if (a->Table.Status == Tzdbflow::NotUpdated)
        a->Table.Status = Tzdbflow::Updated;
}

bool Different(const void* A, const void* B, uint16_t Len) { return std::memcmp(A, B, Len) != 0; }

int32_t Count(const std::string& FieldSpec, const Variants::Variant& Value)
{
    DBFError = 0;
    // A rejected field list leaves its error in the error word and nothing is counted.
    uint8_t n = ParseFieldSpec(FieldSpec);
    WorkAreaType* a = SelectedArea();
    if (!a || n == 0)
        return 0;
    dbfRecord& t = a->Table;
    const std::string value = PreparedValue(StoredValue(t.Field(n), Value));
    int32_t count = 0;
    for (int32_t rec = 1; rec <= t.NumRecs && DBFError == 0; ++rec) {
        Tzutils::AdvanceRotor();
        if (RecordMatches(t, n, rec, value))
            ++count;
    }
    return count;
}

namespace {

// What Sum adds for a stored number: RealVal of its text (LongVal without decimals).  Plain
// texts (blanks, sign, digits, point) are read without a copy; they read the same either way.
double SummedValue(std::string_view text, bool withDecimals)
{
    double v = 0;
    if (Tzcommon::DecimalSymbol == '.' && text.find_first_not_of(" -.0123456789") == std::string_view::npos &&
        Numbers::TryParseFloat(text, v))
        return withDecimals ? v : std::clamp<double>(std::trunc(v), INT32_MIN, INT32_MAX);
    std::string copy(text);
    if (!withDecimals)
        return Tzutils::LongVal(copy);
    if (Tzcommon::DecimalSymbol != '.')
        std::replace(copy.begin(), copy.end(), '.', Tzcommon::DecimalSymbol);
    return Tzutils::RealVal(copy);
}

}  // namespace

double Sum(const std::string& FieldSpec)
{
    DBFError = 0;
    uint8_t n = ParseFieldSpec(FieldSpec);
    WorkAreaType* a = SelectedArea();
    if (!a || n == 0)
        return 0;
    dbfRecord& t = a->Table;
    const Tzdbflow::FieldRecord& f = t.Field(n);
    if (f.FieldType != 'N' && f.FieldType != 'F') {
        SetError(Tzcommon::ecInvalidParameter, "Cannot sum non-numeric data [SUM(" + FieldSpec + ")]");
        return 0;
    }
    double sum = 0;
    if (!a->Filter && !a->FilterCallback && !a->WhileCondition && !a->WhileCallback && !t.HideDeleted) {
        // Every record counts: read them in blocks, the field's stored text in place.
        const auto [offset, length] = FieldPlace(t, n);
        const int32_t perBlock = std::max<int32_t>(1, static_cast<int32_t>(MaxQueryBlock / t.RecLen));
        std::vector<uint8_t> block;
        for (int32_t start = 1; start <= t.NumRecs; start += perBlock) {
            const int32_t records = std::min(perBlock, t.NumRecs - start + 1);
            block.resize(static_cast<std::size_t>(records) * t.RecLen);
            FileModel::Check(t.DFile.Seek(RecordStart(t, start)), t.DFile, "seek in");
            FileModel::Check(t.DFile.BlockRead(block.data(), static_cast<int64_t>(block.size())), t.DFile, "read");
            for (int32_t r = 0; r < records; ++r) {
                Tzutils::AdvanceRotor();
                const char* record = reinterpret_cast<const char*>(block.data()) + static_cast<std::size_t>(r) * t.RecLen;
                sum += SummedValue(std::string_view(record + offset, length), f.FieldDec > 0);
            }
        }
        return sum;
    }
    const int32_t remembered = t.RecNum;
    if (!IsWhileOn())
        GoTop();
    while (DBFError == 0 && !dEOF()) {
        Tzutils::AdvanceRotor();
        sum += Tzutils::RealVal(SField(n));
        Skip(1);
    }
    if (remembered > 0)
        SafeGo(remembered);
    return sum;
}

void Locate(const std::string& FieldSpec, const Variants::Variant& Value)
{
    DBFError = 0;
    LocateState.Value.clear();
    // A rejected field list leaves its error in the error word and the position alone.
    uint8_t n = ParseFieldSpec(FieldSpec);
    WorkAreaType* a = SelectedArea();
    if (!a || n == 0)
        return;
    dbfRecord& t = a->Table;
    LocateState.Value = StoredValue(t.Field(n), Value);
    if (t.OemText && (t.Field(n).FieldType == 'C' || t.Field(n).FieldType == 'M'))
        LocateState.Value = Tzcommon::tzAnsiToOem(LocateState.Value);
    LocateState.Field = n;
    LocateFrom(1);
}

void Continue()
{
    DBFError = 0;
    if (LocateState.Field == 0) {
        SetError(Tzcommon::ecInvalidParameter, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
        return;
    }
    LocateFrom(RecNo() + 1);
}

bool LocateValid(const std::string& KeyFields, const Variants::Variant& KeyValues, bool CaseInsensitive, bool Exact,
                 bool SyncCursor)
{
    WorkAreaType* a = InUse("LocateValid");
    if (!a)
        return false;
    const int32_t remembered = a->Table.RecNum;
    TRelationProc relation = std::move(a->Relation);
    a->Relation = nullptr;
    auto tryField = [&](std::string name, const Variants::Variant& value) {
        name = Tzcommon::TrimAll(name);
        name = name.substr(0, name.find(' '));
        if (name.empty())
            return false;
        std::string spec = name + (CaseInsensitive ? " NOCASE" : "") + (Exact ? " EXACT" : "");
        Locate(spec, value);
        if (LocateState.Field == 0 && DBFError != 0)
            return false;
        while (!dEOF() && !Dbf4ValidRecFunc() && LocateState.Field != 0)
            Continue();
        return !dEOF();
    };
    bool found = false;
    if (KeyFields.find(';') == std::string::npos) {
        found = tryField(KeyFields, KeyValues);
    } else {
        std::vector<std::string> names;
        for (std::size_t from = 0;;) {
            std::size_t semi = KeyFields.find(';', from);
            names.push_back(KeyFields.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
            if (semi == std::string::npos)
                break;
            from = semi + 1;
        }
        for (std::size_t i = 0; i < names.size() && !found; ++i) {
            Variants::Variant value = KeyValues.IsArray() && i < KeyValues.Elements().size() ? KeyValues.Elements()[i]
                                                                                               : Variants::Null();
            found = tryField(names[i], value);
        }
    }
    if (!found || !SyncCursor)
        SafeGo(remembered);
    a->Relation = std::move(relation);
    return found;
}

std::string PeekVFile(uint8_t, int32_t, bool)
{
    if (!NotInUseError("PeekVFile"))
        SetError(ecDiskTableOnly, "Operation cannot be used on disk files [PeekVFile/PokeVFile]");
    return {};
}

void PokeVFile(const std::string&, uint8_t, int32_t, bool)
{
    if (!NotInUseError("PokeVFile"))
        SetError(ecDiskTableOnly, "Operation cannot be used on disk files [PeekVFile/PokeVFile]");
}

// =============================================================================================
// Copies between tables

namespace {

constexpr std::string_view CopyAlias = "?COPYTO?";
constexpr std::string_view AppendAlias = "*FROMFILE";

// Conversion classes of field types; a conversion is 10 * receiving class + source class.
enum TTypeClass : int { ClassOther = 0, ClassChar = 1, ClassNumber = 2, ClassLogical = 3, ClassDate = 4, ClassMemo = 5 };
constexpr int ConversionBase = 10;

int TypeClass(char type)
{
    switch (type) {
    case 'C': return ClassChar;
    case 'N':
    case 'F': return ClassNumber;
    case 'L': return ClassLogical;
    case 'D': return ClassDate;
    case 'M': return ClassMemo;
    default: return ClassOther;
    }
}

enum class TStructure { SameWithoutMemo, SameWithMemo, Different };

TStructure CompareStructures(const dbfRecord& a, const dbfRecord& b)
{
    if (a.NumFields != b.NumFields)
        return TStructure::Different;
    bool memo = false;
    for (int i = 1; i <= a.NumFields; ++i) {
        const Tzdbflow::FieldRecord &f = a.Field(i), &g = b.Field(i);
        if (f.Fldname != g.Fldname || f.FieldType != g.FieldType || f.FieldLen != g.FieldLen || f.FieldDec != g.FieldDec)
            return TStructure::Different;
        memo = memo || f.FieldType == 'M';
    }
    return memo ? TStructure::SameWithMemo : TStructure::SameWithoutMemo;
}

// A copy's file name made whole; false when an existing file is not to be overwritten.
bool PrepareCopyName(std::string& name)
{
    name = Tzcommon::AddExt(Tzcommon::FExpand(name).view(), "DBF").str();
    return !FileModel::FileExists(name) || SafetyConfirm("Overwrite " + name);
}

uint8_t* TypedField(WorkAreaType& a, int n) { return a.TypedRecord + a.FieldOffsets[static_cast<std::size_t>(n - 1)]; }

std::string ShortText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

void PutShortText(uint8_t* p, std::string text, std::size_t capacity)
{
    text.resize(std::min(text.size(), capacity));
    p[0] = static_cast<uint8_t>(text.size());
    std::memcpy(p + 1, text.data(), text.size());
}

template <class T>
T Get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Put(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Converts field j of the source's typed record into field i of the receiving one (the
// receiving area is selected; the memo unit works on it).
void ConvertField(WorkAreaType& dst, int i, WorkAreaType& src, int j, uint8_t sourceArea)
{
    const Tzdbflow::FieldRecord& fd = dst.Table.Field(i);
    const Tzdbflow::FieldRecord& fs = src.Table.Field(j);
    uint8_t* out = TypedField(dst, i);
    const uint8_t* in = TypedField(src, j);
    const bool srcReal = fs.FieldDec > 0, dstReal = fd.FieldDec > 0;
    switch (ConversionBase * TypeClass(fd.FieldType) + TypeClass(fs.FieldType)) {
    case 11: PutShortText(out, ShortText(in), fd.FieldLen); break;
    case 12: {
        std::string text = srcReal ? Tzutils::SReal(Get<double>(in), fd.FieldLen, fs.FieldDec)
                                   : Tzutils::SInteger(Get<int32_t>(in), fd.FieldLen);
        if (text.size() > fd.FieldLen)
            text.assign(fd.FieldLen, '*');
        PutShortText(out, text, fd.FieldLen);
        break;
    }
    case 13: PutShortText(out, in[0] ? "T" : "F", fd.FieldLen); break;
    case 14: {
        std::string date = ShortText(in);
        if (fd.FieldLen < date.size() && date.size() >= 8) {
            constexpr std::size_t CenturyAtStart = 0, CenturyAtEnd = 6;  // style 1 begins with the year
            date.erase(Tzcommon::DateFormat == 1 ? CenturyAtStart : CenturyAtEnd, 2);
        }
        PutShortText(out, date, fd.FieldLen);
        break;
    }
    case 21:
        if (dstReal)
            Put<double>(out, Tzutils::RealVal(ShortText(in)));
        else
            Put<int32_t>(out, Tzutils::LongVal(ShortText(in)));
        break;
    case 22:
        if (dstReal)
            Put<double>(out, srcReal ? Get<double>(in) : Get<int32_t>(in));
        else
            Put<int32_t>(out, srcReal ? static_cast<int32_t>(std::trunc(Get<double>(in))) : Get<int32_t>(in));
        break;
    case 31: case 32: case 34: case 35: out[0] = 0; break;
    case 33: out[0] = in[0]; break;
    case 41: {
        String10 date(ShortText(in));
        if (ShortText(in).size() <= 10 && Timedate::TzValidateDate(date))
            PutShortText(out, date.str(), 10);
        break;
    }
    case 44: std::memcpy(out, in, 11); break;
    case 51: Put<int32_t>(out, Memo()->AddMemo(ShortText(in))); break;
    case 55: Put<int32_t>(out, Memo()->CopyMemo(sourceArea, Get<int32_t>(in))); break;
    default: break;
    }
}

}  // namespace

void CopyStruTo(const std::string& FileName)
{
    DBFError = 0;
    WorkAreaType* a = InUse("CopyStruTo");
    if (!a)
        return;
    std::string name = Tzcommon::Trim(FileName);
    if (!PrepareCopyName(name))
        return;
    dbfRecord scratch;
    Tzdbflow::FieldArray fields = a->Table.Fields;
    Tzdbflow::CreateDbf(scratch, Tzcommon::tzPathStr(name), static_cast<int>(fields.size()), fields);
}

void CopyTo(const std::string& FileName, TCopyCallback Callback)
{
    DBFError = 0;
    WorkAreaType* a = InUse("CopyTo");
    if (!a)
        return;
    std::string name = Tzcommon::TrimAll(FileName);
    TMemoRoutines* memo = nullptr;
    if (!MemoUnitFor(a->Table, "[CopyTo(" + name + ")]", memo))
        return;
    name = Tzcommon::AddExt(Tzcommon::FExpand(name).view(), "DBF").str();
    if (FileInUse(FileModel::ResolvePath(name), "CopyTo"))
        return;
    if (!PrepareCopyName(name))
        return;
    {
        dbfRecord scratch;
        Tzdbflow::FieldArray fields = a->Table.Fields;
        Tzdbflow::CreateDbf(scratch, Tzcommon::tzPathStr(name), static_cast<int>(fields.size()), fields);
        if (DBFError != 0)
            return;
    }
    const uint8_t source = Tzcommon::Selected;
    Tzcommon::Selected = CopySourceArea;
    Use(name + " ALIAS " + std::string(CopyAlias) + " EXCLUSIVE");
    WorkAreaType* copy = SelectedArea();
    Tzcommon::Selected = source;
    if (!copy)
        return;
    if (!Callback)
        GoTop();
    while (DBFError == 0 && !dEOF() && (!Callback || Callback())) {
        Tzcommon::Selected = source;
        std::copy(a->TypedRecord, a->TypedRecord + a->TypedRecordSize, copy->TypedRecord);
        Tzcommon::Selected = CopySourceArea;
        if (memo)
            for (int i = 1; i <= a->Table.NumFields; ++i)
                if (a->Table.Field(i).FieldType == 'M')
                    Put<int32_t>(TypedField(*copy, i), memo->CopyMemo(source, Get<int32_t>(TypedField(*a, i))));
        Tzdbflow::ImportDataLow(copy->Table, copy->TypedRecord);
        Tzdbflow::AppendDbf(copy->Table);
        const uint16_t failed = DBFError;
        Tzcommon::Selected = source;
        if (failed != 0)
            break;
        Skip(1);
    }
    const uint16_t code = DBFError;
    Tzcommon::Selected = CopySourceArea;
    CloseWorkArea();
    Tzcommon::Selected = source;
    if (code != 0 && DBFError == 0)
        DBFError = code;
}

void AppendFrom(const std::string& FileName, TCopyCallback Callback)
{
    DBFError = 0;
    WorkAreaType* a = SelectedArea();
    if (!a) {
        SetError(Tzcommon::ecNoDatabase, "[AppendFrom(" + FileName + ")]");
        return;
    }
    std::string name = FileName;
    for (std::string_view clause : {" VIRTUAL FILE", " LINKED LIST", " VIRTUAL", " LINKED"})
        if (Tzutils::StripClause(clause, name)) {
            SetError(Tzcommon::ecNoDatabase, "Virtual file must be open. [AppendFrom(" + FileName + ")]");
            return;
        }
    name = FileModel::ResolvePath(Tzcommon::AddExt(Tzcommon::FExpand(Tzcommon::TrimAll(FileName)).view(), "DBF").str());
    const uint8_t receiving = Tzcommon::Selected;
    uint8_t otherArea = 0;
    for (uint8_t n = 1; n <= UserAreaCount; ++n)
        if (WorkArea[n] && WorkArea[n]->Table.FileName.str() == name)
            otherArea = n;
    if (otherArea == 0 && !FileModel::FileExists(name)) {
        SetError(FileModel::ioFileNotFound, "[AppendFrom(" + FileName + ")]");
        return;
    }
    if (otherArea == receiving) {
        SetError(ecFileInUse, "Attempting to append file to itself. [AppendFrom(" + FileName + ")]");
        return;
    }
    if (TMemoRoutines* memo = nullptr; !MemoUnitFor(a->Table, "[AppendFrom(" + FileName + ")]", memo))
        return;
    const bool openedHere = otherArea == 0;
    if (openedHere) {
        Callback = nullptr;
        Tzcommon::Selected = CopySourceArea;
        Use(name + " ALIAS " + std::string(AppendAlias));
        if (!SelectedArea()) {
            Tzcommon::Selected = receiving;
            return;
        }
        otherArea = CopySourceArea;
    }
    WorkAreaType& other = *WorkArea[otherArea];
    std::vector<int> map(a->Table.NumFields + 1u, 0);
    bool anyCommon = false;
    for (int i = 1; i <= a->Table.NumFields; ++i)
        for (int j = 1; j <= other.Table.NumFields && map[i] == 0; ++j)
            if (a->Table.Field(i).Fldname == other.Table.Field(j).Fldname) {
                map[i] = j;
                anyCommon = true;
            }
    const TStructure structure = CompareStructures(a->Table, other.Table);
    uint16_t code = 0;
    if (anyCommon) {
        Tzcommon::Selected = otherArea;
        if (IsWhileOn() || Callback)
            Skip(0);
        else
            GoTop();
        while (!dEOF() && (!Callback || Callback())) {
            Tzcommon::Selected = receiving;
            if (structure == TStructure::Different) {
                ClearRecord();
                a->TypedRecord[0] = other.TypedRecord[0];
                for (int i = 1; i <= a->Table.NumFields; ++i)
                    if (map[i] != 0)
                        ConvertField(*a, i, other, map[i], otherArea);
            } else {
                std::copy(other.TypedRecord, other.TypedRecord + other.TypedRecordSize, a->TypedRecord);
                if (structure == TStructure::SameWithMemo)
                    for (int i = 1; i <= a->Table.NumFields; ++i)
                        if (a->Table.Field(i).FieldType == 'M')
                            ConvertField(*a, i, other, i, otherArea);
            }
            Append();
            code = DBFError;
            Tzcommon::Selected = otherArea;
            if (code != 0)
                break;
            Skip(1);
        }
    }
    if (openedHere) {
        Tzcommon::Selected = CopySourceArea;
        CloseWorkArea();
    }
    Tzcommon::Selected = receiving;
    DBFError = code;
}

// =============================================================================================
// Locks

uint16_t LockUnlock(uint8_t Unlock, FileModel::TFile& File, int64_t Offset, int64_t Length)
{
    if (!Tzcommon::MultiUser)
        return 0;
    int rc = Unlock ? File.Unlock(Offset, Length) : File.Lock(Offset, Length);
    return static_cast<uint16_t>(rc);
}

bool FLock() { return TakeWholeLock("FLock", FileLocked); }
bool ALock() { return TakeWholeLock("ALock", AppendLocked); }

bool RLock()
{
    WorkAreaType* a = InUse("RLock");
    if (!a)
        return false;
    // Taken at entry: a handler run during the wait may select another area or move this one.
    const int32_t recNo = a->Table.RecNum;
    if (MaxRecordLocks != 0 && a->LockList.size() >= MaxRecordLocks) {
        SetError(Tzcommon::ecRequestBeyondRange, "Rovev record lock limit exceeded [RLock]");
        return false;
    }
    if (a->LockState == RecordLocked && HoldsRecordLock(*a, recNo))
        return true;
    if (a->LockState != NotLocked && a->LockState != RecordLocked)
        return false;
    if (TakesRanges(*a) && !LockWithRetry(*a, RecordRange(a->Table, recNo)))
        return false;
    a->LockList.push_front(recNo);
    a->LockState = RecordLocked;
    return true;
}

bool UnlockRec(int32_t RecNo)
{
    DBFError = 0;
    WorkAreaType* a = InUse("UnlockRec");
    if (!a)
        return false;
    bool result = true;
    auto release = [&](std::deque<int32_t>::iterator it) {
        uint16_t rc = ReleaseRecord(*a, *it);
        if (rc != 0) {
            Tzcommon::StoreError(rc);
            result = false;
        }
        return a->LockList.erase(it);
    };
    if (RecNo >= 1) {
        auto it = std::find(a->LockList.begin(), a->LockList.end(), RecNo);
        if (it == a->LockList.end()) {
            Tzcommon::StoreError(Tzcommon::ecInvalidParameter, "Record not locked. [UnlockRec(" + Num(RecNo) + ")]");
            return false;
        }
        release(it);
    } else if (RecNo == -2 || RecNo == -1) {
        if (!a->LockList.empty())
            release(RecNo == -2 ? a->LockList.begin() : std::prev(a->LockList.end()));
    } else if (RecNo == -3) {
        for (auto it = a->LockList.begin(); it != a->LockList.end();)
            it = release(it);
    } else {
        Tzcommon::StoreError(Tzcommon::ecInvalidParameter, "[UnlockRec(" + Num(RecNo) + ")]");
        return false;
    }
    if (a->LockList.empty() && a->LockState == RecordLocked)
        a->LockState = NotLocked;
    return result;
}

void Unlock()
{
    DBFError = 0;
    WorkAreaType* a = InUse("Unlock");
    if (!a || a->LockState == NotLocked)
        return;
    if (a->LockState == RecordLocked) {
        UnlockRec(-3);
    } else if (TakesRanges(*a)) {
        if (uint16_t rc = ReleaseRange(*a, StateRange(a->LockState)); rc != 0)
            Tzcommon::StoreError(rc);
    }
    a->LockList.clear();
    a->LockState = NotLocked;
}

int32_t LockList(int32_t n)
{
    WorkAreaType* a = InUse("LockList");
    if (!a)
        return 0;
    const int32_t count = static_cast<int32_t>(a->LockList.size());
    int32_t p = n == -2 ? 1 : n == -1 ? count : count - n + 1;
    return p >= 1 && p <= count ? a->LockList[static_cast<std::size_t>(p - 1)] : 0;
}

int32_t LockCount()
{
    WorkAreaType* a = InUse("LockCount");
    return a ? static_cast<int32_t>(a->LockList.size()) : 0;
}

bool IsLocked(int32_t RecNo)
{
    WorkAreaType* a = InUse("IsLocked");
    if (!a)
        return false;
    return a->LockState == FileLocked || HoldsRecordLock(*a, RecNo);
}

LockType LockStatus()
{
    WorkAreaType* a = InUse("LockStatus");
    if (!a)
        return NotLocked;
    if (a->LockState == RecordLocked && !HoldsRecordLock(*a, a->Table.RecNum))
        return OtherRecordsAreLocked;
    return a->LockState;
}

bool SLockDbfFile()
{
    if (!Tzcommon::MultiUser)
        return true;
    WorkAreaType* a = SelectedArea();
    if (!a)
        return false;
    // Nested takes (the semaphore re-enters) hold the one range.
    if (a->HeaderLocks == 0 && !LockWithRetry(*a, HeaderRange))
        return false;
    ++a->HeaderLocks;
    return true;
}

void SUnLockDbfFile()
{
    WorkAreaType* a = SelectedArea();
    if (!Tzcommon::MultiUser || !a)
        return;
    if (a->HeaderLocks > 1) {
        --a->HeaderLocks;
        return;
    }
    uint16_t rc = ReleaseRange(*a, HeaderRange);
    a->HeaderLocks = 0;
    if (rc != 0)
        SetError(rc, "Error attempting to UNLOCK file " + a->Table.FileName.str() + " in Workarea " + Num(Tzcommon::Selected));
}

void Set_Retry_To(uint8_t Count, uint8_t Seconds)
{
    RetryCount = Count;
    RetrySeconds = Seconds;
}

void Set_NetError_To(TNetErrorFunc Callback) { NetErrorFunc = std::move(Callback); }

void Set_DosRetry_To(int, int) {}

// =============================================================================================
// Field access for the expression unit

namespace {

// The work areas as the expression unit reads them: the current record's stored bytes.
class TWorkAreaFields : public Tzparser::FieldSource {
public:
    int Selected() const override { return Tzcommon::Selected; }
    int AreaByAlias(std::string_view alias) const override
    {
        for (uint8_t n = 1; n <= UserAreaCount; ++n)
            if (WorkArea[n] && WorkArea[n]->Alias.view() == alias)
                return n;
        return 0;
    }
    bool IsOpen(int area) const override { return Open(area) != nullptr; }
    int FieldCount(int area) const override
    {
        const WorkAreaType* a = Open(area);
        return a ? a->Table.NumFields : 0;
    }
    bool Field(int area, int n, Tzparser::FieldInfo& out) const override
    {
        const WorkAreaType* a = Open(area);
        if (!a || n < 1 || n > a->Table.NumFields)
            return false;
        const Tzdbflow::FieldRecord& f = a->Table.Field(n);
        out = {f.Fldname.str(), f.FieldType, f.FieldLen, f.FieldDec};
        return true;
    }
    std::string_view FieldText(int area, int n) const override
    {
        const WorkAreaType* a = Open(area);
        if (!a || n < 1 || n > a->Table.NumFields || a->Table.RecBuf.empty())
            return {};
        const Tzdbflow::FieldRecord& f = a->Table.Field(n);
        return {reinterpret_cast<const char*>(a->Table.RecBuf.data()) + f.FieldOff, f.FieldLen};
    }
    uint32_t RecCount(int area) const override
    {
        const WorkAreaType* a = Open(area);
        return a ? static_cast<uint32_t>(a->Table.NumRecs) : 0;
    }
    uint32_t RecNo(int area) const override
    {
        const WorkAreaType* a = Open(area);
        return a ? static_cast<uint32_t>(a->Table.RecNum) : 0;
    }
    bool AtEof(int area) const override
    {
        const WorkAreaType* a = Open(area);
        return !a || a->Table.Eof || a->Table.RecNum > a->Table.NumRecs;
    }
    bool Deleted(int area) const override
    {
        const WorkAreaType* a = Open(area);
        return a && !a->Table.RecBuf.empty() && a->Table.RecBuf[0] == Tzdbflow::Layout::DeletedFlag;
    }
    bool MemoText(int area, int32_t block, std::string& text) const override
    {
        TMemoRoutines* memo = Memo();
        if (!memo || !Open(area))
            return false;
        Tzcommon::TSwitchRestorer<uint8_t> selected(Tzcommon::Selected, static_cast<uint8_t>(area));
        std::vector<std::string> lines;
        memo->MemoLines(block, lines);
        text.clear();
        for (const std::string& line : lines)
            text += line + "\r\n";
        return true;
    }

private:
    static const WorkAreaType* Open(int area)
    {
        return area >= 1 && area <= WorkAreaCount ? WorkArea[static_cast<std::size_t>(area)].get() : nullptr;
    }
};

TWorkAreaFields WorkAreaFields;

}  // namespace

// =============================================================================================
// Life cycle

void Initialization()
{
    for (auto& area : WorkArea)
        area.reset();
    DbfFileMode = SharedDbfMode;
    ReopenDbfON = false;
    MaxRecordLocks = 0;
    UsersSkipFunc = nullptr;
    PendingEncrypt = nullptr;
    PendingDecrypt = nullptr;
    RetryCount = RetrySeconds = 0;
    NetErrorFunc = nullptr;
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Memo, nullptr);
    Tzparser::SetFieldSource(&WorkAreaFields);
    Tzcommon::DBF4Present = true;
}

void Finalization()
{
    if (!Tzcommon::DBF4Present)
        return;
    // Program end: a table that cannot be closed cleanly must not stop the others closing.
    try {
        for (uint8_t n : {CopyTargetArea, CopySourceArea}) {
            Tzcommon::Selected = n;
            CloseWorkArea();
        }
        CloseDatabases();
    } catch (...) {
        for (auto& area : WorkArea)
            area.reset();
    }
    LocateState = TLocateState{};
    ReleasePeekCache();
    if (Tzparser::GetFieldSource() == &WorkAreaFields)
        Tzparser::SetFieldSource(nullptr);
    Tzcommon::DBF4Present = false;
}

// ---- Text import and export -----------------------------------------------------------------

namespace {

constexpr uint8_t LF = '\n';
constexpr uint8_t CR = '\r';
constexpr std::string_view TextExtension = "TXT";
constexpr std::string_view DelimitedClause = " DELIMITED";
constexpr std::size_t MaxTextContext = 100;
constexpr std::size_t StoredDateLength = 8;
constexpr std::size_t DateTextCapacity = 10;

char DelimitedSeparator = ',';
char DelimitedQuote = '"';  // 0: none
uint16_t DelimitedBufSize = MinDelimitedBuffer;

// Set only while CopyToMerge runs: the kind + 1 (0: none) and its callback.
uint8_t MergeKind = 0;
TMergeCallback MergeCallback;

// The layout of one merge kind.
struct TMergeLayout {
    std::string_view Quote;
    std::string_view AfterField;
    std::string_view AfterRecord;
    bool KeepLastSeparator;
    bool EndMark;       // 0x1A after the last record
    bool WordPerfect;   // characters above 127 encoded
};

using namespace std::string_view_literals;
constexpr std::string_view WordPerfectFieldEnd = "\xDE\x31\x04\x00\x04\x00\x31\xDE\x0A"sv;
constexpr std::string_view WordPerfectRecordEnd = "\xDE\x34\x06\x00\x09\x00\x06\x00\x34\xDE\x0C"sv;
constexpr std::string_view WordPerfectHeader =
    "\xFF\x57\x50\x43\x1A\x00\x00\x00\x01\x0A\x00\x01\x00\x00\x00\x00\xFB\xFF\x00\x00\x00\x00\x00\x00\x00\x00"
    "\xDE\x62\x04\x00\x04\x00\x62\xDE"sv;
constexpr std::string_view WordPerfectNameEnd = "~";
constexpr std::string_view WordPerfectHeaderEnd = "\x7E\xDE\x34\x06\x00\x00\x00\x06\x00\x34\xDE\x0C"sv;
constexpr uint8_t WordPerfectEscape = 0xC0;

constexpr std::array<TMergeLayout, WordProcessorKinds> MergeLayouts{{
    {"", "\x12\x0A", "\x05\x0A", false, false, true},       // WordPerfectA
    {"", WordPerfectFieldEnd, WordPerfectRecordEnd, true, false, true},  // WordPerfectB
    {"", ",", LFCR, false, true, false},                    // WordStar2000
    {"\"", ",", LFCR, false, true, false},                  // WordStarClassic
    {"", "", LFCR, false, true, false},                     // WordStar60: no separator
    {"", "\\", LFCR, false, true, false},                   // LeadingEdge
    {"\"", ",", LFCR, false, true, false},                  // MSWord
    {"\"", ",", LFCR, false, true, false},                  // MSWorks
    {"\"", ",", LFCR, false, true, false},                  // Excel
    {"\"", ",", LFCR, false, true, false},                  // AmiPro
}};

// WordPerfect (character set, character) of the OEM characters 128 to 254.
constexpr uint8_t WordPerfectFirst = 128;
constexpr uint8_t WordPerfectPairs[127][2] = {
    {1, 0x26}, {1, 0x47}, {1, 0x29}, {1, 0x1D}, {1, 0x1F}, {1, 0x21}, {1, 0x23}, {1, 0x27},
    {1, 0x2B}, {1, 0x2D}, {1, 0x2F}, {1, 0x35}, {1, 0x33}, {1, 0x37}, {1, 0x1E}, {1, 0x22},
    {1, 0x28}, {1, 0x25}, {1, 0x24}, {1, 0x3D}, {1, 0x3F}, {1, 0x41}, {1, 0x45}, {1, 0x49},
    {1, 0x8B}, {1, 0x3E}, {1, 0x46}, {4, 0x13}, {4, 0x0B}, {4, 0x0C}, {4, 0x0D}, {4, 0x0E},
    {1, 0x1B}, {1, 0x31}, {1, 0x3B}, {1, 0x43}, {1, 0x39}, {1, 0x38}, {4, 0x0F}, {4, 0x10},
    {4, 0x08}, {5, 0x10}, {6, 0x14}, {4, 0x11}, {4, 0x12}, {4, 0x07}, {4, 0x09}, {4, 0x0A},
    {3, 0x00}, {3, 0x01}, {3, 0x02}, {3, 0x09}, {3, 0x10}, {3, 0x28}, {3, 0x2C}, {3, 0x23},
    {3, 0x1F}, {3, 0x1B}, {3, 0x14}, {3, 0x16}, {3, 0x17}, {3, 0x24}, {3, 0x20}, {3, 0x0B},
    {3, 0x0D}, {3, 0x11}, {3, 0x0F}, {3, 0x0E}, {3, 0x08}, {3, 0x12}, {3, 0x26}, {3, 0x2A},
    {3, 0x18}, {3, 0x15}, {3, 0x1C}, {3, 0x1A}, {3, 0x19}, {3, 0x13}, {3, 0x1D}, {3, 0x2D},
    {3, 0x29}, {3, 0x2B}, {3, 0x27}, {3, 0x25}, {3, 0x21}, {3, 0x1E}, {3, 0x22}, {3, 0x2E},
    {3, 0x2F}, {3, 0x0C}, {3, 0x0A}, {3, 0x03}, {3, 0x07}, {3, 0x04}, {3, 0x06}, {3, 0x05},
    {8, 0x01}, {1, 0x17}, {8, 0x06}, {8, 0x21}, {8, 0x24}, {8, 0x25}, {8, 0x19}, {8, 0x29},
    {8, 0x2C}, {8, 0x10}, {8, 0x32}, {8, 0x09}, {6, 0x13}, {8, 0x2D}, {8, 0x0B}, {6, 0x10},
    {6, 0x0E}, {6, 0x01}, {6, 0x03}, {6, 0x02}, {7, 0x00}, {7, 0x01}, {6, 0x08}, {6, 0x0D},
    {6, 0x24}, {6, 0x1F}, {6, 0x20}, {7, 0x04}, {4, 0x15}, {4, 0x14}, {4, 0x02},
};

std::string TextFileName(std::string_view name)
{
    return Tzcommon::AddExt(Tzcommon::FExpand(Tzcommon::Trim(name)).view(), TextExtension).str();
}

std::string Cut(std::string s, std::size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

// Reads the whole file; false (with the runtime's result in code) when it cannot be read.
bool ReadWholeFile(const std::string& name, std::string& data, int& code)
{
    FileModel::TFile f;
    code = f.Open(name, FileModel::fmReadShared);
    if (code != 0)
        return false;
    int64_t size = 0;
    code = f.Size(size);
    if (code == 0) {
        data.resize(static_cast<std::size_t>(size));
        code = data.empty() ? 0 : f.BlockRead(data.data(), size);
    }
    (void)f.Close();
    return code == 0;
}

// A text file written in blocks: one system call per block, not per field.
class TTextWriter {
public:
    TTextWriter() = default;
    TTextWriter(const TTextWriter&) = delete;
    TTextWriter& operator=(const TTextWriter&) = delete;

    [[nodiscard]] int Create(const std::string& name) { return file_.Create(name, FileModel::fmReadWriteExclusive); }
    [[nodiscard]] int Write(std::string_view s)
    {
        pending_.append(s);
        return pending_.size() >= BlockSize ? Flush() : 0;
    }
    [[nodiscard]] int Flush()
    {
        int rc = pending_.empty() ? 0 : file_.BlockWrite(pending_.data(), static_cast<int64_t>(pending_.size()));
        pending_.clear();
        return rc;
    }
    [[nodiscard]] int Close()
    {
        int rc = Flush();
        int closed = file_.Close();
        return rc != 0 ? rc : closed;
    }

private:
    static constexpr std::size_t BlockSize = 65536;
    FileModel::TFile file_;
    std::string pending_;
};

// Removes the clause " DELIMITED" (any case) where it stands as a word; the rest of the name
// keeps its case, which matters on Linux.
bool RemoveDelimitedClause(std::string& name)
{
    bool removed = false;
    std::string upper = Tzutils::Upper(name);
    for (std::size_t at = 0; (at = upper.find(DelimitedClause, at)) != std::string::npos;) {
        const std::size_t after = at + DelimitedClause.size();
        if (after < upper.size() && upper[after] != ' ') {
            at = after;
            continue;
        }
        upper.erase(at, DelimitedClause.size());
        name.erase(at, DelimitedClause.size());
        removed = true;
    }
    name = Tzcommon::TrimAll(name);
    return removed;
}

std::string FieldBytes(const dbfRecord& t, int n)
{
    const Tzdbflow::FieldRecord& f = t.Field(n);
    return std::string(reinterpret_cast<const char*>(t.RecBuf.data()) + f.FieldOff, f.FieldLen);
}

std::string TrimBlanks(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string RightAligned(std::string s, std::size_t width)
{
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A field's text in the blank-separated and merge forms.
std::string ExportFieldText(WorkAreaType& a, int n)
{
    const Tzdbflow::FieldRecord& f = a.Table.Field(n);
    const uint8_t* typed = TypedField(a, n);
    switch (f.FieldType) {
    case 'D': return ShortText(typed);
    case 'M': {
        int32_t block = Get<int32_t>(typed);
        return block == 0 ? "none" : block > 0 ? "MEMO" : "BLOB";
    }
    default: break;
    }
    if (!MergeCallback)
        return TrimBlanks(FieldBytes(a.Table, n));
    switch (f.FieldType) {
    case 'C': return TrimBlanks(ShortText(typed));
    case 'L': return typed[0] ? "T" : "F";
    case 'N':
    case 'F':
        if (f.FieldDec > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", int{f.FieldDec}, Get<double>(typed));
            return RightAligned(text, f.FieldLen);
        }
        return RightAligned(std::to_string(Get<int32_t>(typed)), f.FieldLen);
    default: return TrimBlanks(FieldBytes(a.Table, n));
    }
}

void AppendMergeRecord(WorkAreaType& a, const TMergeLayout& layout, std::string& line)
{
    const int fields = a.Table.NumFields;
    for (int n = 1; n <= fields; ++n) {
        std::string text = ExportFieldText(a, n);
        line.append(layout.Quote);
        line.append(layout.WordPerfect ? WordPerfectText(text) : text);
        line.append(layout.Quote);
        if (n < fields || layout.KeepLastSeparator)
            line.append(layout.AfterField);
    }
    line.append(layout.AfterRecord);
}

std::string MergeStart(const dbfRecord& t, WordProcessorType kind)
{
    std::string start;
    if (kind == WordPerfectB) {
        start.append(WordPerfectHeader);
        for (int n = 1; n <= t.NumFields; ++n)
            start.append(Tzcommon::Trim(t.Field(n).Fldname.view())).append(WordPerfectNameEnd);
        start.append(WordPerfectHeaderEnd);
    } else if (kind == MSWord) {
        for (int n = 1; n <= t.NumFields; ++n)
            start.append(n > 1 ? "," : "").append(Tzcommon::Trim(t.Field(n).Fldname.view()));
        start.append(CRLF);
    }
    return start;
}

// One SDF line of the file held in data from pos: the record's data bytes, and whether the
// line is complete (to be appended) and whether the import goes on after it.
struct TSdfLine {
    std::string Data;
    bool Complete = false;
    bool More = false;
};

TSdfLine NextSdfLine(std::string_view data, std::size_t& pos, std::size_t width)
{
    TSdfLine line;
    std::size_t q = pos;
    // CRs are dropped wherever they fall before the line's end.
    while (line.Data.size() < width && q < data.size()) {
        const uint8_t c = static_cast<uint8_t>(data[q]);
        if (c == LF || c == TextEndOfFile)
            break;
        ++q;
        if (c != CR)
            line.Data.push_back(static_cast<char>(c));
    }
    if (q < data.size() && static_cast<uint8_t>(data[q]) == TextEndOfFile) {
        line.Complete = !line.Data.empty();
        return line;
    }
    if (q < data.size() && static_cast<uint8_t>(data[q]) == LF) {
        line.Complete = true;
        pos = q + 1;
        line.More = pos < data.size() && static_cast<uint8_t>(data[pos]) != TextEndOfFile;
        return line;
    }
    if (line.Data.size() == width && q < data.size()) {
        // A longer line loses its excess up to its LF.
        std::size_t lf = data.find(static_cast<char>(LF), q);
        if (lf == std::string_view::npos)
            return line;
        line.Complete = true;
        pos = lf + 1;
        line.More = pos < data.size() && static_cast<uint8_t>(data[pos]) != TextEndOfFile;
    }
    // A final line that meets the end of the file without LF or 0x1A is not appended.
    return line;
}

// The next field of a delimited line from pos; the separator after it is consumed.
std::string NextDelimitedField(std::string_view line, std::size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    std::string text;
    bool quoted = false;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (DelimitedQuote != 0 && c == DelimitedQuote) {
            // A doubled quote inside quotes is the quote character itself.
            if (quoted && pos < line.size() && line[pos] == DelimitedQuote) {
                ++pos;
                text.push_back(c);
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (!quoted && c == DelimitedSeparator)
            break;
        text.push_back(c);
    }
    if (text.size() > MaxDelimitedFieldText)
        text.resize(MaxDelimitedFieldText);
    return text;
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An eight-digit text that is a real date (YYYYMMDD).
bool ValidStoredDate(std::string_view s)
{
    if (s.size() != StoredDateLength || !AllDigits(s))
        return false;
    const int year = std::stoi(std::string(s.substr(0, 4)));
    const int month = std::stoi(std::string(s.substr(4, 2)));
    const int day = std::stoi(std::string(s.substr(6, 2)));
    static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > Days[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

// Fills the typed record's field n from a delimited text; an eight-digit date is returned in
// stored form to be written into the record buffer unchanged.
std::optional<std::string> StoreDelimitedText(WorkAreaType& a, int n, const std::string& text)
{
    const Tzdbflow::FieldRecord& f = a.Table.Field(n);
    uint8_t* typed = TypedField(a, n);
    switch (f.FieldType) {
    case 'C': PutShortText(typed, text, f.FieldLen); break;
    case 'D':
        if (AllDigits(text)) {
            if (ValidStoredDate(text))
                return text;
            PutShortText(typed, "", DateTextCapacity);
        } else {
            PutShortText(typed, text, DateTextCapacity);
        }
        break;
    case 'N':
    case 'F':
        if (f.FieldDec > 0)
            Put<double>(typed, Tzutils::RealVal(text));
        else
            Put<int32_t>(typed, Tzutils::LongVal(text));
        break;
    case 'L': typed[0] = !text.empty() && std::strchr("TYty", text[0]) ? 1 : 0; break;
    default: break;
    }
    return std::nullopt;
}

// Splits data into delimited lines as the reader sees them; calls take(line, bytes consumed).
template <class Take>
void ForEachDelimitedLine(std::string_view data, std::size_t limit, Take take)
{
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t start = pos;
        if (static_cast<uint8_t>(data[pos]) == TextEndOfFile)
            return;
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r' &&
               static_cast<uint8_t>(data[end]) != TextEndOfFile)
            ++end;
        std::string_view line = data.substr(pos, std::min(end - pos, limit));
        pos = end;
        if (pos < data.size()) {
            const char c = data[pos];
            if (c == '\n')
                pos += 1;
            else if (c == '\r')
                pos = std::min(data.size(), pos + 2);  // CR and the byte after it
        }
        take(line, pos - start);
        if (end < data.size() && static_cast<uint8_t>(data[end]) == TextEndOfFile)
            return;
    }
}

int WriteDelimited(const std::string& FileName, bool withList)
{
    WorkAreaType* a = InUse("CopyToDelimited");
    if (!a)
        return 0;
    const std::string name = TextFileName(FileName);
    const std::string quote = DelimitedQuote ? std::string(1, DelimitedQuote) : std::string();
    auto quoted = [&](std::string_view s) {
        std::string out = quote;
        for (char c : s) {
            out.push_back(c);
            if (!quote.empty() && c == DelimitedQuote)
                out.push_back(c);
        }
        return out + quote;
    };
    auto check = [&](int rc) {
        if (rc != 0)
            throw Exceptions::EInOutError("Cannot write " + name + " [CopyToDelimited]", rc);
    };
    TTextWriter out;
    check(out.Create(name));
    const dbfRecord& t = a->Table;
    auto exported = [&](char type) { return std::strchr("CDFLN", type) != nullptr; };
    if (withList) {
        std::string line;
        bool first = true;
        for (int n = 1; n <= t.NumFields; ++n) {
            if (!exported(t.Field(n).FieldType))
                continue;
            if (!first)
                line.push_back(DelimitedSeparator);
            first = false;
            line.append(quoted(Tzcommon::Trim(t.Field(n).Fldname.view())));
        }
        check(out.Write(line.append(CRLF)));
    }
    int count = 0;
    GoTop();
    while (!dEOF() && DBFError == 0) {
        std::string line;
        for (int n = 1; n <= t.NumFields; ++n) {
            const char type = t.Field(n).FieldType;
            // A field of another type writes nothing; the separator before it serves the next.
            if (n > 1 && exported(t.Field(n - 1).FieldType))
                line.push_back(DelimitedSeparator);
            if (!exported(type))
                continue;
            const std::string bytes = FieldBytes(t, n);
            switch (type) {
            case 'C': line.append(quoted(Tzcommon::Trim(bytes))); break;
            case 'D': line.append(TrimBlanks(bytes)); break;
            case 'N':
            case 'F': line.append(Tzcommon::LTrim(TrimBlanks(bytes))); break;
            default: line.append(bytes); break;
            }
        }
        check(out.Write(line.append(CRLF)));
        ++count;
        Skip(1);
    }
    check(out.Write(std::string(1, static_cast<char>(TextEndOfFile))));
    check(out.Close());
    return count;
}

}  // namespace

std::string WordPerfectText(std::string_view Ansi)
{
    std::string out;
    out.reserve(Ansi.size());
    for (char ch : Ansi) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c < WordPerfectFirst) {
            out.push_back(ch);
            continue;
        }
        // The table is laid out by OEM code while field text is ANSI.
        const uint8_t oem = CodePages::AnsiToOemChar(c);
        if (oem < WordPerfectFirst || oem - WordPerfectFirst >= static_cast<int>(std::size(WordPerfectPairs))) {
            // No WordPerfect pair: the nearest plain character (a blank for OEM 255, the
            // non-breaking space).
            out.push_back(oem < WordPerfectFirst ? static_cast<char>(oem) : ' ');
            continue;
        }
        const uint8_t* pair = WordPerfectPairs[oem - WordPerfectFirst];
        out.push_back(static_cast<char>(WordPerfectEscape));
        out.push_back(static_cast<char>(pair[0]));
        out.push_back(static_cast<char>(pair[1]));
        out.push_back(static_cast<char>(WordPerfectEscape));
    }
    return out;
}

void SetAsciiDelimited(char Separator, char Quote, uint16_t BufSize)
{
    DelimitedSeparator = Separator;
    DelimitedQuote = Quote == ' ' ? 0 : Quote;
    DelimitedBufSize = std::clamp(BufSize, MinDelimitedBuffer, MaxDelimitedBuffer);
}

void AppendFromSDF(const std::string& FileName, TSdfCallback Callback)
{
    DBFError = 0;
    WorkAreaType* a = InUse("AppendFromSDF");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    const std::string given = Tzcommon::Trim(FileName);
    if (Tzcommon::MultiUser && !a->Exclusive && a->LockState != FileLocked) {
        SetError(FileModel::ioAccessDenied,
                 "File must be locked to append: " + t.FileName.str() + " [AppendFromSDF(" + given + ")]");
        return;
    }
    const std::string name = TextFileName(given);
    const std::string context = " [AppendFromSDF(" + name + ")]";
    std::string data;
    int code = 0;
    if (!ReadWholeFile(name, data, code)) {
        SetError(static_cast<uint16_t>(code), context);
        return;
    }
    const std::size_t width = t.RecLen - 1u;
    std::vector<uint8_t> stored(t.RecLen, ' ');
    std::size_t pos = 0;
    bool more = !data.empty();
    while (more) {
        TSdfLine line = NextSdfLine(data, pos, width);
        more = line.More;
        if (!line.Complete)
            break;
        std::fill(stored.begin(), stored.end(), ' ');
        std::copy(line.Data.begin(), line.Data.end(), stored.begin() + 1);
        std::copy(stored.begin(), stored.end(), t.RecBuf.begin());
        FillTyped(*a);
        if (Callback && !Callback())
            continue;
        AppendRecord(stored.data());
        if (DBFError != 0)
            return;
    }
    Skip(0);
}

void CopyToSDF(const std::string& FileName)
{
    std::string name = Tzcommon::Trim(FileName);
    const std::string context =
        Cut((MergeKind ? " [CopyToMerge(" : " [CopyToSDF(") + name + ")]", MaxTextContext);
    DBFError = 0;
    WorkAreaType* a = InUse(context);
    if (!a)
        return;
    const bool delimited = RemoveDelimitedClause(name);
    name = TextFileName(name);
    if (FileModel::FileExists(name) && !SafetyConfirm("Overwrite " + name))
        return;
    TTextWriter out;
    if (int rc = out.Create(name); rc != 0) {
        SetError(static_cast<uint16_t>(rc), context);
        return;
    }
    const dbfRecord& t = a->Table;
    const TMergeLayout* layout = MergeKind ? &MergeLayouts[MergeKind - 1u] : nullptr;
    auto fail = [&](int rc) {
        (void)out.Close();
        SetError(static_cast<uint16_t>(rc), context);
    };
    if (layout)
        if (int rc = out.Write(MergeStart(t, static_cast<WordProcessorType>(MergeKind - 1))); rc != 0)
            return fail(rc);
    while (!dEOF() && DBFError == 0) {
        std::string line;
        if (layout) {
            if (MergeCallback)
                MergeCallback();
            AppendMergeRecord(*a, *layout, line);
        } else if (delimited) {
            for (int n = 1; n <= t.NumFields; ++n)
                line.append(n > 1 ? " " : "").append(ExportFieldText(*a, n));
            line.append(LFCR);
        } else {
            line.assign(reinterpret_cast<const char*>(t.RecBuf.data()) + 1, t.RecLen - 1u);
            line.append(CRLF);
        }
        if (int rc = out.Write(line); rc != 0)
            return fail(rc);
        Skip(1);
    }
    if (DBFError != 0) {
        (void)out.Close();
        return;
    }
    if (!layout || layout->EndMark)
        if (int rc = out.Write(std::string(1, static_cast<char>(TextEndOfFile))); rc != 0)
            return fail(rc);
    if (int rc = out.Close(); rc != 0)
        return SetError(static_cast<uint16_t>(rc), context);
    SetError(0, context);
}

void CopyToMerge(const std::string& FileName, WordProcessorType Kind, TMergeCallback Callback)
{
    MergeKind = static_cast<uint8_t>(Kind + 1);
    MergeCallback = std::move(Callback);
    struct TClear {
        ~TClear()
        {
            MergeKind = 0;
            MergeCallback = nullptr;
        }
    } clear;
    CopyToSDF(FileName);
}

int CopyToDelimited(const std::string& FileName) { return WriteDelimited(FileName, false); }
int CopyToDelimitedWithList(const std::string& FileName) { return WriteDelimited(FileName, true); }

int AppendFromDelimited(const std::string& FileName) { return AppendFromDelimitedPrim(FileName, false); }

int AppendFromDelimitedPrim(const std::string& FileName, bool ShowProgress)
{
    WorkAreaType* a = InUse("AppendFromDelimited");
    if (!a)
        return 0;
    const std::string name = TextFileName(FileName);
    std::string data;
    int code = 0;
    if (!ReadWholeFile(name, data, code)) {
        SetError(static_cast<uint16_t>(code), "Cannot open " + name + " [AppendFromDelimited]");
        return 0;
    }
    const dbfRecord& t = a->Table;
    int count = 0;
    int steps = 0;
    std::size_t consumed = 0;
    if (ShowProgress)
        RuntimeHooks::ProgressBegin("Appending...", ImportProgressSteps);
    std::vector<uint8_t> stored;
    ForEachDelimitedLine(data, DelimitedBufSize, [&](std::string_view line, std::size_t bytes) {
        consumed += bytes;
        if (!line.empty()) {
            ClearRecord();
            std::vector<std::pair<int, std::string>> dates;
            std::size_t pos = 0;
            int filled = 0;  // fields taken from the line; the rest stay blank
            for (int n = 1; n <= t.NumFields && pos < line.size(); ++n, filled = n - 1) {
                if (t.Field(n).FieldType == 'M')
                    continue;
                if (auto date = StoreDelimitedText(*a, n, NextDelimitedField(line, pos)))
                    dates.emplace_back(n, *date);
            }
            dbfRecord& table = a->Table;
            Tzdbflow::ImportDataLow(table, a->TypedRecord);
            stored = table.RecBuf;
            for (const auto& [n, date] : dates)
                std::copy(date.begin(), date.end(), stored.begin() + table.Field(n).FieldOff);
            for (int n = filled + 1; n <= t.NumFields; ++n) {
                const Tzdbflow::FieldRecord& f = table.Field(n);
                std::fill_n(stored.begin() + f.FieldOff, f.FieldLen, ' ');
            }
            DBFError = 0;
            AppendRecord(stored.data());
            if (DBFError == 0)
                ++count;
        }
        if (ShowProgress && !data.empty())
            for (const int due = static_cast<int>(consumed * ImportProgressSteps / data.size()); steps < due; ++steps)
                RuntimeHooks::ProgressStep();
    });
    if (ShowProgress) {
        for (; steps < ImportProgressSteps; ++steps)
            RuntimeHooks::ProgressStep();
        RuntimeHooks::ProgressEnd();
    }
    return count;
}

}  // namespace Dbf4
