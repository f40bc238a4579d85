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

constexpr uint32_t MillisecondsPerSecond = 1000;

// ---- Lock helpers ---------------------------------------------------------------------------

TRange RecordRange(const dbfRecord& t, int32_t recNo)
{
    return {LockOffset + t.HeadLen + static_cast<int64_t>(recNo - 1) * t.RecLen, std::max<int64_t>(t.RecLen, 1)};
}

TRange StateRange(LockType state)
{
    return state == FileLocked ? TRange{AppendLockOffset, FLockSize} : TRange{AppendLockOffset, SingleByteLock};
}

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

// Releases one record's range (only where ranges are taken); 0 or the runtime's result.
uint16_t ReleaseRecord(WorkAreaType& a, int32_t recNo)
{
    return TakesRanges(a) ? ReleaseRange(a, RecordRange(a.Table, recNo)) : 0;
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
    if (TakesRanges(*a) && !LockWithRetry(*a, StateRange(wanted), AppendTurnOffset))
        return false;
    a->LockState = wanted;
    return true;
}

// The turn byte of a lock wait (none: a negative offset): taken before the lock and held
// through the retries until the wait ends.
class TTurn {
public:
    TTurn(WorkAreaType& a, int64_t offset) : a_(a), offset_(offset) {}
    ~TTurn()
    {
        if (held_)
            (void)LockUnlock(1, a_.Table.DFile, offset_, SingleByteLock);
    }
    TTurn(const TTurn&) = delete;
    TTurn& operator=(const TTurn&) = delete;
    bool Take()
    {
        if (offset_ >= 0 && !held_)
            held_ = LockUnlock(0, a_.Table.DFile, offset_, SingleByteLock) == 0;
        return offset_ < 0 || held_;
    }

private:
    WorkAreaType& a_;
    int64_t offset_;
    bool held_ = false;
};

}  // namespace

uint8_t RetryCount = 0;
uint8_t RetrySeconds = 0;
TNetErrorFunc NetErrorFunc;

// Whether this area's locks are byte ranges on the file (shared table, multi-user).
bool TakesRanges(const WorkAreaType& a) { return Tzcommon::MultiUser && !a.Exclusive; }

// Locks a range of the area's table file, retrying as Set_Retry_To and Set_NetError_To say.
// With a turn byte, the attempts wait in turn with other programs (see AppendTurnOffset).
bool LockWithRetry(WorkAreaType& a, TRange r, int64_t turnOffset)
{
    const uint8_t area = Tzcommon::Selected;
    TLockWaitMark mark(a);
    TTurn turn(a, turnOffset);
    int tries = 0;
    for (;;) {
        if (turn.Take() && LockUnlock(0, a.Table.DFile, r.Offset, r.Length) == 0)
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

bool HoldsRecordLock(const WorkAreaType& a, int32_t recNo)
{
    return std::find(a.LockList.begin(), a.LockList.end(), recNo) != a.LockList.end();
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

bool LockHeaderInTurn(WorkAreaType& a)
{
    // First as the retry settings say (the interface keeps running), then for about 10
    // seconds more, as the index semaphore waits, with a look every millisecond so that the
    // byte changes hands at once.  The holder only keeps it for a moment.
    constexpr FileModel::TFile::TInTurn kInTurn{HeaderTurnOffset, 10000, 1, RuntimeHooks::ApplicationTerminating};
    if (a.HeaderLocks == 0 && !LockWithRetry(a, HeaderRange, HeaderTurnOffset) &&
        a.Table.DFile.LockInTurn(HeaderLockOffset, SingleByteLock, kInTurn) != 0)
        return false;
    ++a.HeaderLocks;
    return true;
}

bool SLockDbfFileInTurn()
{
    if (!Tzcommon::MultiUser)
        return true;
    WorkAreaType* a = SelectedArea();
    return a && LockHeaderInTurn(*a);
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

}  // namespace Dbf4
