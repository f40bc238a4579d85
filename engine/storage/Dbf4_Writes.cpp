#include "engine/storage/Dbf4.h"
#include "engine/storage/Dbf4_internal.h"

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
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/RuntimeHooks.h"

namespace Dbf4 {

using Tzcommon::DBFError;
using Tzcommon::SetError;
using Tzdbflow::dbfRecord;

namespace {

class TWriteSection : public TIndexSection {
public:
    explicit TWriteSection(Tzcommon::TIndexRoutines* ix) : TIndexSection(ix, &Tzcommon::TIndexRoutines::WriteSection) {}
};

}  // namespace

// =============================================================================================
// Record writes

namespace {

bool UpdateIndexKeys = true;  // false only while ReplaceNoUpdate runs

constexpr uint16_t ConfirmFlags = RuntimeHooks::MB_OKCANCEL | RuntimeHooks::MB_ICONQUESTION;  // 33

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

// Puts back the caller's typed record saved in the swap buffer, every slot of it.
void RestoreTyped(WorkAreaType& a)
{
    std::copy(a.SwapBuffer.begin(), a.SwapBuffer.end(), a.TypedRecord);
    a.TypedBehind = false;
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

// After a record write inside the index's write section that failed, or whose keys could not
// follow it (the key change has taken its own part back): putBack writes the record as it was
// stored, so that it stays under the keys its tags hold.  The write's error stays and says
// whether the record is as it was; where it could not be put back, the open index is marked
// to be rebuilt from the records at its next open.
template <class F>
void PutBackAfterFailedWrite(Tzcommon::TIndexRoutines& ix, F putBack)
{
    const uint16_t code = DBFError;
    const std::string text = Tzcommon::ErrorMessage;
    DBFError = 0;
    putBack();
    const bool back = DBFError == 0;
    if (!back)
        (void)ix.MarkForRebuild();
    Tzcommon::StoreError(code, text + (back ? " (the record was not changed)"
                                            : " (the record could not be put back; the index is rebuilt at its next open)"));
}

// Writes the deletion flag of the current record and keeps the open index's tags with it: a
// tag whose FOR condition reads the flag (".NOT. DELETED()") gains or loses the record as a
// replace would make it.  Without the index's write section nothing is written; when the
// tags cannot follow, the flag goes back to what it was.
void WriteDeletedFlagWithKeys(WorkAreaType& a, bool deleted)
{
    Tzcommon::TIndexRoutines* ix = OpenIndex();
    if (!ix) {
        WriteDeletedFlag(a, deleted);
        return;
    }
    TWriteSection section(ix);
    if (DBFError != 0)
        return;
    // The tags' keys are taken from the record as stored, the caller's typed record kept.
    std::copy_n(a.Typed(), a.TypedRecordSize, a.SwapBuffer.begin());
    if (!ReadRecord(a, a.Table.RecNum))
        return;
    ix->SyncAll();
    RestoreTyped(a);
    const bool wasDeleted = a.Table.RecBuf[0] == Tzdbflow::Layout::DeletedFlag;
    {
        // The error policy runs once the flag is back, not in the middle of the key change.
        Tzcommon::TAutoHaltOff quiet;
        WriteDeletedFlag(a, deleted);
        if (DBFError == 0)
            ix->UpdateKeys();
        if (DBFError != 0)
            PutBackAfterFailedWrite(*ix, [&] { WriteDeletedFlag(a, wasDeleted); });
    }
    section.Leave();
    PolicyAfterWrite();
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
// a shared table is reopened exclusive first and shared again afterwards; the relation
// procedure runs at the end.  When the exclusive reopen is refused nothing happens, and once
// the table is open shared again the refusal is error 225 saying why (another program has the
// table open), so that a caller never takes the false for a cancel.  The body answers the
// result, or nothing when it failed halfway: the table then stays exclusive.
bool WithTableExclusive(WorkAreaType& a, std::string_view word, std::string_view context,
                        const std::function<std::optional<bool>()>& body)
{
    const bool wasShared = !a.Exclusive;
    const int reopened = wasShared ? ReOpenDbf(true) : 0;
    bool result = false;
    if (reopened == 0 && SafetyConfirm(std::string(word) + " " + a.Table.FileName.str())) {
        std::optional<bool> done = body();
        if (!done)
            return false;
        result = *done;
    }
    if (wasShared && !ReopenShared(a, context))
        return result;
    SyncRelation(a);
    if (reopened != 0)
        RefuseTableAlone(reopened, word, context);
    return result;
}

}  // namespace

void RefuseTableAlone(int reopened, std::string_view word, std::string_view context)
{
    const WorkAreaType* a = SelectedArea();
    FG_REQUIRE(a != nullptr);
    SetError(ecReopenExclusiveFailed,
             " " + a->Table.FileName.str() +
                 (reopened == FileModel::ioSharingViolation
                      ? ": another program has the table open, and " + std::string(word) + " needs it alone"
                      : ": cannot have the table alone (" + FileModel::ResultText(reopened) + ")") +
                 " [" + std::string(context) + "]");
}

// True unless safety is on and the user cancels.
bool SafetyConfirm(const std::string& text)
{
    if (!Tzcommon::Safety_On)
        return true;
    return Tzcommon::WDialogBox(text, "", ConfirmFlags) != RuntimeHooks::IDCANCEL;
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
        Tzdbflow::ImportDataLow(t, a->Typed());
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
        // Every tag's current key must be the key of the record as stored, which is kept to be
        // put back if the keys cannot follow the new one.
        std::copy_n(a->Typed(), a->TypedRecordSize, a->SwapBuffer.begin());
        if (!ReadRecord(*a, t.RecNum))
            return;
        a->StoredRecord.assign(t.RecBuf.begin(), t.RecBuf.end());
        ix->SyncAll();
        RestoreTyped(*a);
    }
    Tzdbflow::ImportDataLow(t, a->Typed());
    {
        // The error policy runs once the record is back, not in the middle of the key change.
        Tzcommon::TAutoHaltOff quiet;
        Tzdbflow::PutDbfRecord(t, t.RecNum);
        FillTyped(*a);
        RefreshCachedRecord(*a, t.RecNum);
        if (ix && DBFError == 0)
            ix->UpdateKeys();
        if (ix && DBFError != 0)
            PutBackAfterFailedWrite(*ix, [&] {
                std::copy(a->StoredRecord.begin(), a->StoredRecord.end(), t.RecBuf.begin());
                Tzdbflow::PutDbfRecord(t, t.RecNum);
                RefreshCachedRecord(*a, t.RecNum);
                // The caller's values stay in the typed record, to be written again.
                RestoreTyped(*a);
            });
    }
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
        WriteDeletedFlagWithKeys(*a, true);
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
        WriteDeletedFlagWithKeys(*a, false);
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
bool MemoUnitFor(const dbfRecord& t, const std::string& context, TMemoRoutines*& memo)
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
            if (DBFError != 0)
                return std::nullopt;  // nothing made: whatever stands at the name is not opened as the memo file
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
    if (const int reopened = wasShared ? ReOpenDbf(true) : 0; reopened != 0) {
        RefuseTableAlone(reopened, "REPLACE ALL", "ReplaceAllRecords");
        return;
    }
    const int32_t remembered = t.RecNum;
    GoTop();
    while (DBFError == 0 && !dEOF()) {
        if (memo)
            for (int i = 1; i <= t.NumFields; ++i)
                if (t.Field(i).FieldType == 'M') {
                    int32_t block = memo->RewriteMemo(Tzcommon::Selected, i);
                    std::memcpy(a->Typed() + a->FieldOffsets[static_cast<std::size_t>(i - 1)], &block, sizeof block);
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
    int rc = Tzutils::OpenDataFile(t.DFile, t.FileName.str(), static_cast<uint8_t>(t.OpenMode));
    if (rc != 0) {
        ForgetLocks(*a);
        SetError(rc, "Failure to open " + t.FileName.str() + Tzcommon::RefusedBecause(rc, t.FileName.str()) +
                         " [CommitDbf]");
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

}  // namespace Dbf4
