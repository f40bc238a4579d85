// The table unit's helpers that its source files share (Dbf4*.cpp): routine records, area
// and record helpers, the lock helpers and the retry settings.  Not part of the unit's
// interface: nothing outside engine/storage/Dbf4*.cpp includes this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"

namespace Dbf4 {

using Tzcommon::DBFError;
using Tzcommon::SetError;
using Tzdbflow::dbfRecord;

// ---- Dbf4.cpp ----
// The read cache of Peek: whole records of one table (by alias), as stored in the file.
struct TPeekCache {
    uint16_t WantedSize = 0;      // 0: no cache
    std::vector<uint8_t> Buffer;  // empty: not filled
    TAliasStr Alias;
    int32_t First = 0;            // record number of the first record held
    int32_t Held = 0;             // records held
};

extern TPeekCache PeekCache;
void ReleasePeekCache();
uint8_t* CachedRecord(const TAliasStr& alias, int32_t n, uint16_t recLen);

const std::string Quote = "\"";

std::string Num(int64_t n);
// The index unit's routines, or nullptr when it is not linked in.  Inline, as OpenIndex:
// every move of the record pointer asks.
inline Tzcommon::TIndexRoutines* Index()
{
    return Tzcommon::INDEX4Present ? Tzcommon::IndexRoutines() : nullptr;
}
Tzparser::ParserRoutinesRecord* Parser();
TMemoRoutines* Memo();
// The active tag when an index is open, else nullptr (natural order).
inline Tzcommon::TIndexRoutines* OpenIndex()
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

// The selected area after the in-use check (error 215 with Context), or nullptr.  Inline:
// every move and test of the record pointer starts here.
inline WorkAreaType* InUse(std::string_view Context)
{
    const uint8_t n = Tzcommon::Selected;
    if (n >= 1 && n <= WorkAreaCount && WorkArea[n])
        return WorkArea[n].get();
    NotInUseError(Context);
    return nullptr;
}
std::string UpperTrimmed(std::string_view s);
// Brings the typed record's slots that callers hold in step with the record buffer; the others
// are made when the engine next uses the typed record whole.  Inline, as ReadRecord: every move
// of the record pointer ends here.
inline void FillTyped(WorkAreaType& a)
{
    if (a.AllSlotsReached) {
        Tzdbflow::ExportDataLow(a.Table, a.TypedRecord);
        a.TypedBehind = false;
        return;
    }
    const dbfRecord& t = a.Table;
    a.TypedRecord[0] = t.RecBuf.empty() || t.RecBuf[0] != Tzdbflow::Layout::DeletedFlag ? 0 : 1;
    for (const uint16_t n : a.ReachedFields)
        Tzdbflow::ExportFieldLow(t, n, a.TypedRecord + a.FieldOffsets[n - 1u]);
    a.TypedBehind = true;
}
void ClearRecordOf(WorkAreaType& a);
// Reads record n into the buffers; false (error word set) on a read error.
inline bool ReadRecord(WorkAreaType& a, int32_t n)
{
    DBFError = 0;
    Tzdbflow::GetDbfRecord(a.Table, n);
    if (DBFError != 0)
        return false;
    FillTyped(a);
    return true;
}
void GoEofRecord(WorkAreaType& a);
bool ConditionHolds(const TTzConditionMaker& callback, Tzndxlow::ParseBufferStruct* compiled);
bool Accepted(WorkAreaType& a);
void DisposeCompiled(Tzndxlow::ParseBufferStruct*& handle);
void SyncRelation(WorkAreaType& a);
std::string Upper(std::string_view s);

// ---- Dbf4_Writes.cpp ----
bool SafetyConfirm(const std::string& text);
WorkAreaType* WritableArea(std::string_view context, std::string_view waitContext);
void AppendRecord(const uint8_t* Stored);
bool MemoUnitFor(const dbfRecord& t, const std::string& context, TMemoRoutines*& memo);

// ---- Dbf4_Queries.cpp ----
// The options and the value of the last Locate (Continue goes on with them).
struct TLocateState {
    std::string Value;
    uint8_t Field = 0;  // 0: no Locate to continue
    bool CaseSensitive = true;
    bool ExactMatch = false;
    bool ContainedMatch = false;
};

extern TLocateState LocateState;

// ---- Dbf4_Copies.cpp ----
uint8_t* TypedField(WorkAreaType& a, int n);
std::string ShortText(const uint8_t* p);
void PutShortText(uint8_t* p, std::string text, std::size_t capacity);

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

// ---- Dbf4_Locks.cpp ----
// Between two event pumps of a lock wait: short enough to keep the interface smooth, long
// enough not to spin.
constexpr std::chrono::milliseconds LockWaitSlice{10};

extern uint8_t RetryCount;
extern uint8_t RetrySeconds;
extern TNetErrorFunc NetErrorFunc;

struct TRange {
    int64_t Offset;
    int64_t Length;
};

constexpr TRange HeaderRange{HeaderLockOffset, SingleByteLock};

bool TakesRanges(const WorkAreaType& a);
bool LockWithRetry(WorkAreaType& a, TRange r, int64_t turnOffset = -1);
// Takes the header lock (once; nested takes count), in turn with other programs.
bool LockHeaderInTurn(WorkAreaType& a);
uint16_t ReleaseRange(WorkAreaType& a, TRange r);
void ForgetLocks(WorkAreaType& a);
void RetakeLocks(WorkAreaType& a);
bool HoldsRecordLock(const WorkAreaType& a, int32_t recNo);

}  // namespace Dbf4
