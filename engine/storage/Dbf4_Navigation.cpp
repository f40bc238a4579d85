/*
 * Moves the selected work area through its table, by first, last, relative or absolute record, and
 * holds the filter and while-condition that decide where such moves may stop. A move reads records
 * through ReadRecord, asks Accepted about them where filters count, follows the index order if
 * OpenIndex gives one and otherwise plain record numbers, then calls SyncRelation. The position
 * lives in Table.RecNum with the Bof and Eof flags, and RecNum equal to NumRecs + 1 stands for
 * EOF. An open index keeps end flags of its own, so the code has to keep both sets in step.
 * Callers find errors in DBFError, which the moves clear when they start.
 */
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
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/RuntimeHooks.h"

namespace Dbf4 {

using Tzcommon::DBFError;
using Tzcommon::SetError;
using Tzdbflow::dbfRecord;

namespace {

// Built with a null ix too, when the area is in natural order, so that the moves need no separate
// path for it.
class TReadSection : public TIndexSection {
public:
    explicit TReadSection(Tzcommon::TIndexRoutines* ix) : TIndexSection(ix, &Tzcommon::TIndexRoutines::ReadSection) {}
};

bool InWhile(WorkAreaType& a) { return ConditionHolds(a.WhileCallback, a.WhileCondition); }

// Every record is accepted and inside the while range: no hidden deletions, no filter and no
// while-condition.
bool ShowsEveryRecord(const WorkAreaType& a)
{
    // Lets Skip leave out the Accepted and while tests. A new reason to pass over a record has to
    // be added here too, or single steps would stop on records that longer walks hide.
    return !a.Table.HideDeleted && !a.FilterCallback && !a.Filter && !a.WhileCallback && !a.WhileCondition;
}

// After the first or last key n of an index order: when the order holds no record (n is the
// record count + 1) the area goes to the EOF record and the move ends there.
bool OrderHasRecords(WorkAreaType& a, TReadSection& section, int32_t n)
{
    // With 10 records, a key result of 11 means that the order is empty.
    if (n != a.Table.NumRecs + 1)
        return true;
    GoEofRecord(a);
    // The section is left before the relation procedure runs, so that the procedure's own moves do
    // not happen inside it.
    section.Leave();
    SyncRelation(a);
    return false;
}

}  // namespace

// =============================================================================================
// Navigation

void RefreshRecCount(WorkAreaType& Area)
{
    dbfRecord& t = Area.Table;
    // In an exclusive area nobody else can append, so the known count stands and the file is not
    // asked.
    if (Area.Exclusive || t.RecLen == 0 || !t.DFile.IsOpen())
        return;
    int64_t size = 0;
    // When the size cannot be read the old count is kept and no error is raised here.
    if (t.DFile.Size(size) != 0)
        return;
    Tzdbflow::TakeRecordCount(t, Tzdbflow::RecordsHeld(t, size));
}

void GoTop()
{
    DBFError = 0;
    WorkAreaType* a = InUse("GoTop");
    if (!a)
        return;
    dbfRecord& t = a->Table;
    // A table known to be empty is left as it is: no read, no flag change and no relation call.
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
    // Looks forward for the first accepted record. When none is left, GoEofRecord has to leave Eof
    // set, since that is what ends the loop.
    while (!Accepted(*a) && !t.Eof) {
        if (ix) {
            n = ix->NextKey();
            // The end of the index order is turned into the number past the last record, so both
            // orders share the one end test below.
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
    // Asked before the empty test and before n is chosen, so that records appended by others count
    // as the bottom.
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
    // Looks backward for the last accepted record. With 3 records in natural order and all of them
    // filtered out, n goes 3, 2, 1, 0; at 0 atTop is set and the area goes to the EOF record.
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
                // No record is accepted in either direction, so the index is marked as being at
                // both ends. The marks come after Sync, which places the index anew.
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

namespace {

void Walk(WorkAreaType* a, int32_t Count);

}  // namespace

void Skip(int32_t Count)
{
    DBFError = 0;
    WorkAreaType* a = InUse("SKIP()");
    if (!a)
        return;
    // The commonest step, a pass in natural order over a table that shows every record, in
    // short: what Walk does when the next record is there and nothing is passed over.
    dbfRecord& t = a->Table;
    // RecNum below NumRecs proves that the next record exists without asking the file for its
    // size. A user skip function or an open index may choose another record than RecNum + 1, so
    // both go to Walk.
    if (Count == 1 && t.NumRecs > 0 && !t.Eof && t.RecNum < t.NumRecs && !UsersSkipFunc && ShowsEveryRecord(*a) &&
        !OpenIndex()) {
        t.Bof = t.Eof = false;
        if (ReadRecord(*a, t.RecNum + 1) && a->Relation)
            SyncRelation(*a);
        return;
    }
    Walk(a, Count);
}

namespace {

// Skip's general walk.
[[gnu::noinline]] void Walk(WorkAreaType* a, int32_t Count)
{
    dbfRecord& t = a->Table;
    // One past the count means that no good record has been seen yet; the while handling below
    // tests for it.
    int32_t lastGood = t.NumRecs + 1;
    // A zero step rereads the current record, or blanks the buffer at EOF, and runs the relation.
    // Filters are not tested, so the area stays on a record that they would hide.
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
    // Going back from the beginning does nothing and is no error, unlike going forward from EOF.
    if (Count < 0 && dBOF())
        return;
    t.Bof = t.Eof = false;
    int32_t pos = t.RecNum;
    Tzcommon::TIndexRoutines* ix = OpenIndex();
    TReadSection section(ix);
    // Counts accepted records with the sign of Count. Skip(2) from record 5 with 6 filtered out
    // reads 6 (passed 0), 7 (1) and 8 (2), and stops on 8.
    int32_t passed = 0;
    bool atEnd = false;
    bool inWhile = true;
    if (UsersSkipFunc) {
        // The function gets a copy, so Count keeps the sign that the end handling needs. On this
        // path inWhile stays true: the while-condition is not tested.
        int32_t count = Count;
        pos = UsersSkipFunc(count, atEnd);
        if (!ReadRecord(*a, pos))
            return;
    } else {
        do {
            if (Count < 0) {
                // Noted before stepping back, so that a step out of the while block can return to
                // the last record that was both accepted and inside it.
                if (Accepted(*a) && InWhile(*a))
                    lastGood = t.RecNum;
                if (ix) {
                    int32_t previous = pos;
                    pos = ix->PriorKey();
                    // An unchanged record number is how the walk learns that the index has no
                    // further key in this direction.
                    atEnd = pos == previous;
                } else {
                    pos = t.RecNum - 1;
                    // There is nothing before record 1, so it is read again and atEnd is set.
                    // Skip(-5) from record 2 reads 1, meets 0, and ends through GoTop with Bof
                    // set.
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
                    // The last record is read once more, so that the tests below see a real
                    // record. From record 10 of 10, pos becomes 11, is put back to 10, and the end
                    // handling then sets RecNum to 11.
                    atEnd = true;
                    pos = t.NumRecs;
                }
                if (!ReadRecord(*a, pos))
                    return;
                if (Accepted(*a))
                    ++passed;
            }
            // Tested on each record read, accepted or not, so a filtered record outside the while
            // range ends the walk too.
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
            // The top is the first accepted record, not record 1, so GoTop looks for it. Bof is
            // set only afterwards, and if GoTop ended at EOF the buffer is blanked.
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
            // The area stays on the first record outside the block with Eof set, though RecNum is
            // within the count. ClearWhile relies on this to tell a while end from the real end.
            t.Eof = true;
            if (ix)
                ix->SetEof();
        } else {
            // With a while range of records 4 to 8, Skip(-3) from 5 reads 4 and then 3, which is
            // outside; lastGood is 4, so 4 is read again and Bof is set. With no good record seen,
            // the area goes to EOF with Bof set as well.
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

}  // namespace

void Go(int32_t RecNo)
{
    WorkAreaType* a = InUse("GO()");
    if (!a)
        return;
    DBFError = 0;
    dbfRecord& t = a->Table;
    if (RecNo > t.NumRecs)
        RefreshRecCount(*a);
    const auto invalid = [&] {  // made only when told: every Go passes here
        return "Invalid record number = " + Num(RecNo) + " Database " + Quote + t.FileName.str() + Quote + " [GO]";
    };
    if (t.NumRecs == 0) {
        t.Bof = t.Eof = true;
        ClearRecordOf(*a);
        SetError(Tzcommon::ecRequestBeyondRange, invalid());
        return;
    }
    t.Bof = t.Eof = false;
    // Only the range is checked: Go also lands on records that the filter, the while-condition or
    // HideDeleted would pass over.
    if (RecNo >= 1 && RecNo <= t.NumRecs) {
        Tzcommon::TIndexRoutines* ix = OpenIndex();
        TReadSection section(ix);
        bool ok = ReadRecord(*a, RecNo);
        if (ok && ix) {
            // The record was reached by number, so the index has to be brought to it before a
            // later NextKey or PriorKey can go on from there.
            ix->Sync();
            ix->RefreshKey();
        }
        section.Leave();
        if (!ok && Tzcommon::AutoHalt)
            Tzcommon::OnErrorHalt();
        SyncRelation(*a);
        return;
    }
    // Numbers below 1 end here too: Go(0) in a table of 10 records leaves RecNum at 11, with Eof
    // and an error set.
    t.RecNum = t.NumRecs + 1;
    t.Eof = true;
    SetError(Tzcommon::ecRequestBeyondRange, invalid());
}

bool SafeGo(int32_t RecNo)
{
    // RecCount refreshes the count first. True only says that the number was in range; a failed
    // read shows in DBFError.
    if (RecNo < 1 || RecNo > RecCount())
        return false;
    Go(RecNo);
    return true;
}

// Leaves index, relation and filters alone. A number past the known count is a plain move to EOF
// without an error, while one below 1 is refused and the position kept.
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
        // A failed read keeps its own words (which file, which record, what is wrong).
        if (!ReadRecord(*a, RecNo))
            SetError(DBFError, Tzcommon::ErrorMessage + " [Dbf4RawGo]");
        return;
    } else {
        DBFError = Tzcommon::ecRequestBeyondRange;
    }
    if (DBFError != 0)
        SetError(DBFError, " [Dbf4RawGo]");
}

void Dbf4RawPeek(int32_t RecNo)
{
    DBFError = 0;
    WorkAreaType* a = SelectedArea();
    if (!a)
        return;
    // Stricter than Dbf4RawGoNoSync: a number past the end is an error here, not a move to EOF.
    if (RecNo < 1 || RecNo > a->Table.NumRecs) {
        SetError(Tzcommon::ecRequestBeyondRange, " [Dbf4RawPeek]");
        return;
    }
    Tzdbflow::GetDbfRecord(a->Table, RecNo);
    if (DBFError != 0)
        SetError(DBFError, Tzcommon::ErrorMessage + " [Dbf4RawPeek]");
}

bool StoredRecordNow(int32_t RecNo, std::vector<uint8_t>& out)
{
    // Emptied first, so that without a selected area the caller gets no bytes left from an earlier
    // call.
    out.clear();
    WorkAreaType* a = SelectedArea();
    return a && Tzdbflow::StoredRecordNow(a->Table, RecNo, out);
}

bool SameFileAsOpened()
{
    WorkAreaType* a = SelectedArea();
    return a && Tzdbflow::SameFileAsOpened(a->Table);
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
    // Moved out and set to null, or every Skip below would run it. Set_Relation_To puts it back at
    // the end and runs it for the final record.
    TRelationProc relation = std::move(a->Relation);
    a->Relation = nullptr;
    const int32_t step = forward ? 1 : -1;
    while (!(forward ? dEOF() : dBOF())) {
        Skip(step);
        if (DBFError != 0)
            break;
    }
    // Going forward, the loop stops one step outside the block: with a range of 4 to 8 it ends on
    // 9, and Skip(-1) returns to 8. Going backward, Walk has already returned to the first good
    // record, so a reread is enough.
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
    // With no area in use both end tests answer true, so a loop that runs until an end stops at
    // once.
    if (!a)
        return true;
    if (a->Table.RecNum > a->Table.NumRecs)  // a record within the known count is there still
        RefreshRecCount(*a);
    if (a->Table.RecNum > a->Table.NumRecs)
        a->Table.Eof = true;
    // The index's own flag decides when an order is open, which is why the moves mark the index as
    // well as the table.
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
    // A new procedure runs at once for the current record; setting null only removes the old one.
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
    // The old condition goes before the new text is compiled, so a refused expression leaves the
    // area with no condition instead of the former one. Callers have to check Parser() first, as
    // it is used here without a test.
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
    // An area keeps either an expression or a callback, and each setter drops the other kind. The
    // current record is not moved, even if the new filter would hide it.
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
    // Drops both kinds of while-condition and undoes the end flags that the old block may have
    // set.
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
    // Only a position past the last record is a real EOF. Eof on a record within the count came
    // from a while end, so that record is read again, without running the relation, and the flag
    // is dropped.
    bool atEnd = t.RecNum > t.NumRecs;
    if (t.Eof && !atEnd)
        Dbf4RawGoNoSync(t.RecNum);
    t.Bof = false;
    t.Eof = atEnd;
    if (!t.Eof)
        if (Tzcommon::TIndexRoutines* ix = OpenIndex()) {
            TReadSection section(ix);
            // Brings the index back to the current record, since a while end may have left its end
            // marks set.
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
    // Rereads the current record and runs the relation, but does not step off a deleted record
    // that is now hidden.
    Skip(0);
    return previous;
}

bool SpecialRefresh()
{
    WorkAreaType* a = SelectedArea();
    // False means that the record still fits and nothing was touched, locks included.
    if (!a || (InWhile(*a) && Accepted(*a)))
        return false;
    // Releases all the locks of the area before it moves away.
    Unlock();
    int32_t remembered = a->Table.RecNum;
    TRelationProc relation = std::move(a->Relation);
    a->Relation = nullptr;
    Skip(1);
    if (dEOF()) {
        // With no fitting record ahead, the search turns back from the starting place, not from
        // the end. If record 10 of 10 no longer fits, Skip(1) reaches EOF, the area returns to 10,
        // and Skip(-1) finds 9 if that one is accepted.
        SafeGo(remembered);
        Skip(-1);
    }
    Set_Relation_To(std::move(relation));
    return true;
}

}  // namespace Dbf4
