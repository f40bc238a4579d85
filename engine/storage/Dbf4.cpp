#include "engine/storage/Dbf4.h"
#include "engine/storage/Dbf4_internal.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/index/Tzparser.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"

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

// Pending cipher callbacks of UseEncrypted, taken by the table that Use opens.
Tzdbflow::TCipherCallback PendingEncrypt;
Tzdbflow::TCipherCallback PendingDecrypt;

// ---- Area helpers ---------------------------------------------------------------------------

WorkAreaType* AreaAt(uint8_t n) { return n >= 1 && n <= WorkAreaCount ? WorkArea[n].get() : nullptr; }

TAliasStr AliasOf(std::string_view s) { return TAliasStr(UpperTrimmed(s).substr(0, MaxAliasLength)); }

// Another open area among 1 to 33 (not Except) has this alias.
bool AliasTaken(const TAliasStr& alias, uint8_t except)
{
    for (uint8_t n = 1; n <= UserAreaCount; ++n)
        if (n != except && WorkArea[n] && WorkArea[n]->Alias == alias)
            return true;
    return false;
}

// The lock under which the file layer recounts a shared table before an append or a header
// rewrite: the header byte.  Every program holds it only for the moment of a recount and the
// write that follows (or for an index write section, which takes it first), so that a header
// count never goes back below records another program has written; appenders keep the append
// byte besides.  It is waited for in turn with the other programs (LockHeaderInTurn); nested
// takes share one range, as with SLockDbfFile.
class TRecountLock : public Tzdbflow::TSharedWriteLock {
public:
    bool Acquire(dbfRecord& table) override
    {
        WorkAreaType* a = OwnerOf(table);
        return !a || !TakesRanges(*a) || LockHeaderInTurn(*a);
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
};

TRecountLock RecountLock;

}  // namespace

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

std::string Num(int64_t n) { return std::to_string(n); }

// ---- Routine records ------------------------------------------------------------------------

Tzparser::ParserRoutinesRecord* Parser()
{
    return dynamic_cast<Tzparser::ParserRoutinesRecord*>(Tzcommon::Routines(Tzcommon::TRoutineRecord::Parser));
}

TMemoRoutines* Memo() { return dynamic_cast<TMemoRoutines*>(Tzcommon::Routines(Tzcommon::TRoutineRecord::Memo)); }

// The selected area after the in-use check (error 215 with Context), or nullptr.
std::string UpperTrimmed(std::string_view s) { return Tzutils::Upper(Tzcommon::Trim(s)); }

uint8_t* WorkAreaType::Typed()
{
    if (TypedBehind) {
        for (int n = 1; n <= Table.NumFields; ++n)
            if (!SlotReached[static_cast<std::size_t>(n - 1)])
                Tzdbflow::ExportFieldLow(Table, n, TypedRecord + FieldOffsets[static_cast<std::size_t>(n - 1)]);
        TypedBehind = false;
    }
    return TypedRecord;
}

void WorkAreaType::ReachSlot(int n)
{
    if (AllSlotsReached || n < 0 || n > Table.NumFields)
        return;
    if (n == 0) {
        Typed();
        AllSlotsReached = true;
        return;
    }
    const auto i = static_cast<std::size_t>(n - 1);
    if (SlotReached[i])
        return;
    if (TypedBehind)
        Tzdbflow::ExportFieldLow(Table, n, TypedRecord + FieldOffsets[i]);
    SlotReached[i] = 1;
    ReachedFields.push_back(static_cast<uint16_t>(n));
    if (ReachedFields.size() == Table.NumFields) {
        AllSlotsReached = true;
        TypedBehind = false;
    }
}

void ClearRecordOf(WorkAreaType& a)
{
    std::fill(a.Table.RecBuf.begin(), a.Table.RecBuf.end(), static_cast<uint8_t>(' '));
    if (!a.AllSlotsReached) {
        FillTyped(a);  // the few slots handed out: cheaper converted than the whole copied
        return;
    }
    // Only the fields and the date style shape a blank record's typed form.
    if (a.BlankTyped.size() != a.TypedRecordSize || a.BlankDateFormat != Tzcommon::DateFormat ||
        a.BlankCenturyOn != Tzcommon::CenturyOn) {
        a.BlankTyped.assign(a.TypedRecordSize, 0);
        Tzdbflow::ExportDataLow(a.Table, a.BlankTyped.data());
        a.BlankDateFormat = Tzcommon::DateFormat;
        a.BlankCenturyOn = Tzcommon::CenturyOn;
    }
    std::copy(a.BlankTyped.begin(), a.BlankTyped.end(), a.TypedRecord);
    a.TypedBehind = false;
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

std::string Upper(std::string_view s) { return Tzutils::Upper(s); }

// =============================================================================================
// Areas and opening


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

namespace {

// Shared writes rest on locks that every writer sees.  Where the file system keeps them on
// this computer while other computers can open the file, two writers would overwrite each
// other's records without a word: such an open is refused (the table closed), saying why.
bool RefusedForLocalLocks(dbfRecord& t)
{
    const bool sharedWrites =
        t.DFile.CanWrite() && (t.DFile.Mode() & FileModel::fmShareMask) == FileModel::fmShareDenyNone;
    if (Tzcommon::MultiUser && sharedWrites && !Tzcommon::AllowSharedWritesWithLocalLocks) {
        if (const std::string why = FileModel::WhyLocksStayLocal(t.DFile); !why.empty()) {
            Tzdbflow::CloseDbf(t);
            SetError(FileModel::ioAccessDenied,
                     "Cannot open " + t.FileName.str() + " for writing shared with other programs: " + why +
                         ", so writers on other computers would not see each other's locks. Open it exclusive, "
                         "or allow shared writes there (AllowSharedWritesWithLocalLocks) [USE]");
            return true;
        }
    }
    return false;
}

// What a killed pack or index build left beside the table (files nobody holds open) goes
// at its open; a build killed before its index was in place leaves no index whose open would.
void RemoveScratchFilesBeside(const dbfRecord& t)
{
    FileModel::RemoveAbandonedScratchFiles(t.FileName.str());
    for (const char* ext : {"MDX", "mdx"})  // a new index takes the case of its table's extension
        FileModel::RemoveAbandonedScratchFiles(Tzcommon::ReplaceExt(t.FileName.view(), ext).str());
    if (t.WithMemo)
        for (const char* ext : {"DBT", "FPT"})
            FileModel::RemoveAbandonedScratchFiles(Tzcommon::ReplaceExt(t.FileName.view(), ext).str());
}

}  // namespace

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
    if (RefusedForLocalLocks(t))
        return;
    RemoveScratchFilesBeside(t);

    WorkAreaType& a = *area;
    a.Alias = alias;
    a.Exclusive = exclusive;
    const uint32_t typedSize = Tzdbflow::TypedRecordSize(t.Fields);
    uint32_t offset = 1;
    for (int i = 1; i <= t.NumFields; ++i) {
        a.FieldOffsets.push_back(offset);
        offset = Tzdbflow::TypedRecordSize(Tzdbflow::FieldArray(t.Fields.begin(), t.Fields.begin() + i));
    }
    a.SlotReached.assign(t.NumFields, 0);
    a.ReachedFields.reserve(t.NumFields);
    // The caller reads its own buffer as it likes: every read fills all of it.
    a.AllSlotsReached = Buffer != nullptr;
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
                // A memo file refused for what stands at its name (a link, a second name, a
                // file of another user's) keeps the memo unit's words, which say so.
                const std::string said = code == FileModel::ioAccessDenied ? " (" + Tzcommon::ErrorMessage + ")" : "";
                CloseWorkArea();
                SetError(code, "Problem opening memo file" + said + " [USE(" + filePart + ",<@Buffer>," + Num(Size) + ")]");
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
    // A file this program may no longer write (made read-only meanwhile) is refused before the
    // old descriptor is closed: the table stays open as it was, its locks held, and is written
    // again once the file may be.
    if ((mode & FileModel::fmAccessMask) != FileModel::fmOpenRead &&
        !FileModel::Writable(FileModel::ResolvePath(t.FileName.str())))
        return !Exclusive && !a->Exclusive && t.DFile.IsOpen() ? 0 : FileModel::ioAccessDenied;  // shared it is
    // Open closes the old descriptor first: its ranges are gone from here on.
    int rc = Tzutils::OpenDataFile(t.DFile, t.FileName.str(), static_cast<uint8_t>(mode));
    if (rc != 0) {
        ForgetLocks(*a);
        // Refused (another program has the table open): open as it was, never left closed.
        (void)Tzutils::OpenDataFile(t.DFile, t.FileName.str(), static_cast<uint8_t>(t.OpenMode));
        return rc;
    }
    t.OpenMode = mode;
    ReopenDbfON = Exclusive;
    // The records other programs appended while the table was shared are counted before it is
    // this program's alone: an exclusive table is not counted again.
    RefreshRecCount(*a);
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

}  // namespace Dbf4
