#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/index/Ndxcache.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzutils.h"

namespace Tzndx {

using namespace Mdxformat;
using Tzcommon::DBFError;
using Tzcommon::SetError;

namespace {

std::string ActionName(SemaphoreAction a)
{
    static const char* const names[] = {"LOGIN", "LOGOUT", "INCREAD", "DECREAD", "LOCKSEMAPHORE", "UNLOCKSEMAPHORE"};
    return names[static_cast<int>(a)];
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(SemaphoreRetryPauseMs)); }

// Locks bytes 1 to 4 with up to 1001 attempts, 10 ms apart (about 10 seconds).
bool LockSemBytes(SemRecord& s, SemaphoreAction action)
{
    uint16_t rc = 0;
    for (int i = 0; i < SemaphoreLockAttempts; ++i) {
        rc = Dbf4::LockUnlock(0, s.File, SemaphoreLockOffset, SemaphoreLockLength);
        if (rc == 0) {
            s.ByteLockHeld = true;
            return true;
        }
        if (i + 1 < SemaphoreLockAttempts)
            Pause();
    }
    SetError(ecSemaphoreTimeout, "10 second timeout: Cannot lock index semaphore file: " + s.Name + " " +
                                     ActionName(action) + "\r\nPossible cause: Network lock limit exceeded\r\n" +
                                     " Lock result code: " + std::to_string(rc));
    return false;
}

bool UnlockSemBytes(SemRecord& s, SemaphoreAction action)
{
    if (!s.ByteLockHeld)
        return true;
    s.ByteLockHeld = false;
    uint16_t rc = Dbf4::LockUnlock(1, s.File, SemaphoreLockOffset, SemaphoreLockLength);
    if (rc != 0) {
        SetError(rc, "Cannot unlock index semaphore file: " + s.Name + " " + ActionName(action));
        return false;
    }
    return true;
}

bool ReadSem(SemRecord& s)
{
    return s.File.Seek(0) == 0 && s.File.BlockRead(s.Rec.data(), SemaphoreRecordSize) == 0;
}

bool WriteSem(SemRecord& s)
{
    return s.File.Seek(0) == 0 && s.File.BlockWrite(s.Rec.data(), SemaphoreRecordSize) == 0;
}

uint16_t Counter(const SemRecord& s) { return Get16(&s.Rec[2]); }

bool TakeReaderLock(SemRecord& s)
{
    if (s.ReaderLockHeld)
        return true;
    s.ReaderLockHeld = s.File.LockShared(SemaphoreReaderOffset, 1) == 0;
    return s.ReaderLockHeld;
}

void ReleaseReaderLock(SemRecord& s)
{
    if (!s.ReaderLockHeld)
        return;
    s.ReaderLockHeld = false;
    (void)s.File.Unlock(SemaphoreReaderOffset, 1);
}

// Whether a program that is alive holds a read section of this index (other than this one's
// own).  A failed test counts as alive: waiting is safe, clearing a live count is not.
bool LiveReaderElsewhere(SemRecord& s)
{
    bool held = true;
    return s.File.HeldByOthers(SemaphoreReaderOffset, 1, held) != 0 || held;
}

bool LockTableHeader(const std::string& name, SemaphoreAction action)
{
    for (int i = 0; i < SemaphoreLockAttempts; ++i) {
        {
            Tzcommon::TAutoHaltOff guard;
            if (Dbf4::SLockDbfFile()) {
                DBFError = 0;
                return true;
            }
        }
        DBFError = 0;
        if (i + 1 < SemaphoreLockAttempts)
            Pause();
    }
    SetError(ecSemaphoreTimeout, "Cannot lock database for: " + name + " Action=" + ActionName(action) +
                                     " [Database Semaphore]");
    return false;
}

bool IoFail(SemRecord& s, const std::string& what, SemaphoreAction action, int code)
{
    UnlockSemBytes(s, action);
    SetError(code ? code : FileModel::ioReadError, what + s.Name + " " + ActionName(action));
    return false;
}

bool WriteSectionEnter(SemRecord& s)
{
    const SemaphoreAction action = SemaphoreAction::LockSemaphore;
    if (++s.WriteDepth != 1 || s.ByteLockHeld)
        return true;
    uint32_t start = Timedate::TzTimerSeconds();
    auto expired = [&] { return SemaphoreTimeOut != 0 && Timedate::TzTimerSeconds() - start > SemaphoreTimeOut; };
    // Our own counted reader is not another program's.
    const uint8_t own = s.ReaderCounted ? 1 : 0;
    bool leftByTheDead = false;
    for (;;) {
        while (!ReadSem(s)) {
            if (expired())
                goto timeout;
            Pause();
        }
        if (!LockSemBytes(s, action))
            return false;
        if (!ReadSem(s))
            return IoFail(s, "Cannot read: ", action, s.File.IOResult());
        if (s.Rec[1] <= own)
            break;
        // Holding bytes 1 to 4 means no writer is alive in its section (a writer holds them
        // throughout); with no live reader either, the count was left by a program that died
        // inside a section.  A dead writer may have left its tags half-written.
        if (!LiveReaderElsewhere(s)) {
            leftByTheDead = true;
            break;
        }
        UnlockSemBytes(s, action);
        if (expired())
            goto timeout;
        Pause();
    }
    s.Rec[1] = 1;
    if (!WriteSem(s))
        return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
    if (leftByTheDead)
        RepairTagsLeftByDeadWriter();
    if (WriteSectionSeam)
        WriteSectionSeam("enter");
    return true;
timeout:
    // The section stays counted (without the lock) so that the caller's leave balances it.
    SetError(ecSemaphoreTimeout, std::to_string(SemaphoreTimeOut) + " second timeout, cannot read: " + s.Name +
                                     "\r\nPossible cause: Other user's program has terminated abnormally.\r\n" +
                                     "Cure: Log all users of this application off the network,\r\nthen delete " +
                                     s.Name);
    return false;
}

bool WriteSectionLeave(SemRecord& s)
{
    const SemaphoreAction action = SemaphoreAction::UnlockSemaphore;
    if (--s.WriteDepth < 0) {
        s.WriteDepth = 0;
        UnlockSemBytes(s, action);
        SetError(ecBadNode, "Unbalanced Lock/Unlock for semaphore file: " + s.Name + " " + ActionName(action));
        return false;
    }
    if (s.WriteDepth != 0 || !s.ByteLockHeld)
        return true;
    if (!ReadSem(s))
        return IoFail(s, "Cannot read: ", action, s.File.IOResult());
    Put16(&s.Rec[2], static_cast<uint16_t>(Counter(s) + 1));
    s.Rec[1] = s.ReaderCounted ? 1 : 0;
    if (!WriteSem(s))
        return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
    s.LastSeen = Counter(s);
    return UnlockSemBytes(s, action);
}

}  // namespace

std::array<std::unique_ptr<SemRecord>, IndexAreaCount + 1> Sems;
std::array<int, IndexAreaCount + 1> ReadNesting{};
std::array<int, IndexAreaCount + 1> WriteNesting{};

bool Login()
{
    uint8_t area = Sel();
    if (Sems[area])
        return true;
    auto s = std::make_unique<SemRecord>();
    s->Name = SemaphoreFilename();
    if (!LockTableHeader(s->Name, SemaphoreAction::Login))
        return false;
    bool fresh = false;
    std::array<uint8_t, SemaphoreRecordSize> initial{};
    // Every logged-in program keeps the file open, so a file that nobody holds open counts only
    // programs that died without logging out: it is made anew whatever its date.
    {
        FileModel::TFile probe;
        int rc = FileModel::FileExists(s->Name) ? probe.Open(s->Name, FileModel::fmOpenRead | FileModel::fmShareExclusive)
                                                : FileModel::ioFileNotFound;
        if (rc == 0 || rc == FileModel::ioFileNotFound) {
            // The users' count starts again; the access byte and the counter stay, so that a
            // section left open by a program that died is still seen (and its tags checked) by
            // the next writer.
            if (probe.IsOpen()) {
                std::array<uint8_t, SemaphoreRecordSize> old{};
                int64_t moved = 0;
                if (probe.BlockRead(old.data(), SemaphoreRecordSize, &moved) == 0 && moved == SemaphoreRecordSize)
                    initial = old;
                initial[0] = 0;
                (void)probe.Close();
            }
            int crc = probe.Create(s->Name, FileModel::fmReadWriteExclusive);
            if (crc == 0) {
                crc = probe.BlockWrite(initial.data(), SemaphoreRecordSize);
                (void)probe.Close();
            }
            if (crc != 0) {
                Dbf4::SUnLockDbfFile();
                SetError(crc, "Cannot open/create: " + s->Name + " " + ActionName(SemaphoreAction::Login) +
                                  " Action=LOGIN [Database Semaphore]");
                return false;
            }
            fresh = true;
        }
    }
    int rc = s->File.Open(s->Name, FileModel::fmReadWriteShared);
    if (rc != 0) {
        Dbf4::SUnLockDbfFile();
        SetError(rc, "Cannot open: " + s->Name + " " + ActionName(SemaphoreAction::Login));
        return false;
    }
    if (!LockSemBytes(*s, SemaphoreAction::Login)) {
        Dbf4::SUnLockDbfFile();
        return false;
    }
    if (fresh)
        s->Rec = initial;
    else if (!ReadSem(*s)) {
        IoFail(*s, "Cannot read: ", SemaphoreAction::Login, s->File.IOResult());
        Dbf4::SUnLockDbfFile();
        return false;
    }
    ++s->Rec[0];
    s->UsersAtLogin = s->Rec[0];
    if (!WriteSem(*s)) {
        IoFail(*s, "Cannot write to: ", SemaphoreAction::Login, s->File.IOResult());
        Dbf4::SUnLockDbfFile();
        return false;
    }
    UnlockSemBytes(*s, SemaphoreAction::Login);
    s->LastSeen = Counter(*s);
    Sems[area] = std::move(s);
    Dbf4::SUnLockDbfFile();
    return true;
}

bool Logout()
{
    uint8_t area = Sel();
    if (!Sems[area])
        return true;
    SemRecord& s = *Sems[area];
    if (!LockTableHeader(s.Name, SemaphoreAction::Logout))
        return false;
    UnlockSemBytes(s, SemaphoreAction::Logout);  // a write section left open
    if (!LockSemBytes(s, SemaphoreAction::Logout)) {
        Dbf4::SUnLockDbfFile();
        return false;
    }
    bool ok = ReadSem(s);
    if (ok) {
        if (s.ReaderCounted && s.Rec[1] > 0)
            --s.Rec[1];
        if (s.Rec[0] > 0)
            --s.Rec[0];
        ok = WriteSem(s);
    }
    ReleaseReaderLock(s);
    UnlockSemBytes(s, SemaphoreAction::Logout);
    (void)s.File.Close();
    if (ok && s.Rec[0] == 0)
        (void)FileModel::Erase(s.Name);
    Sems[area].reset();
    Dbf4::SUnLockDbfFile();
    return true;
}

bool ReadSection(SemRecord& s, bool enter)
{
    SemaphoreAction action = enter ? SemaphoreAction::IncRead : SemaphoreAction::DecRead;
    if (enter) {
        if (++s.ReadDepth != 1)
            return true;
    } else {
        if (--s.ReadDepth < 0) {
            s.ReadDepth = 0;
            SetError(ecBadNode, "Unbalanced IncRead/DecRead for semaphore file: " + s.Name + " " + ActionName(action));
            return false;
        }
        if (s.ReadDepth != 0)
            return true;
    }
    if (s.ByteLockHeld || s.ReaderCounted == enter)
        return true;
    if (!LockSemBytes(s, action))
        return false;
    // The liveness lock is held for as long as this reader is counted, so it is taken before
    // the count goes up and given back after it went down.
    if (enter && !TakeReaderLock(s))
        return IoFail(s, "Cannot lock: ", action, s.File.IOResult());
    s.ReaderCounted = enter;
    if (!ReadSem(s))
        return IoFail(s, "Cannot read: ", action, s.File.IOResult());
    if (enter && s.Rec[1] < MaxReaders)
        ++s.Rec[1];
    else if (!enter && s.Rec[1] > 0)
        --s.Rec[1];
    if (!WriteSem(s))
        return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
    if (!enter)
        ReleaseReaderLock(s);
    return UnlockSemBytes(s, action);
}

// ---- Semaphore ----

std::string SemaphoreFilename()
{
    std::string table = TableName();
    if (table.empty())
        return {};
    std::string withExt = Tzcommon::ReplaceExt(table, "@S@").str();
    if (SemaphoreDir.empty())
        return withExt;
    Tzcommon::tzPathStr dir;
    Tzcommon::NameStr name;
    Tzcommon::ExtStr ext;
    Tzcommon::FSplit(withExt, dir, name, ext);
    return SemaphoreDir + "/" + name.str() + ext.str();
}

uint8_t UserCount(uint8_t area)
{
    if (area > IndexAreaCount || !Sems[area])
        return 0;
    SemRecord& s = *Sems[area];
    std::array<uint8_t, SemaphoreRecordSize> r{};
    if (s.File.Seek(0) == 0 && s.File.BlockRead(r.data(), SemaphoreRecordSize) == 0)
        return r[0];
    return s.Rec[0];
}

uint16_t SemaphoreCounter(uint8_t area)
{
    return area <= IndexAreaCount && Sems[area] ? Counter(*Sems[area]) : 0;
}

bool HandleSemafore(SemaphoreAction action)
{
    uint8_t area = Sel();
    if (area > IndexAreaCount) {
        SetError(ecBadNode, "Work area [" + std::to_string(area) + " ] out of range. [HandleSemafore]");
        return false;
    }
    if (!Table() || TableExclusive())
        return true;
    if (action == SemaphoreAction::Login)
        return Login();
    if (!Sems[area])
        return true;
    SemRecord& s = *Sems[area];
    switch (action) {
    case SemaphoreAction::Logout: return Logout();
    case SemaphoreAction::IncRead: return ReadSection(s, true);
    case SemaphoreAction::DecRead: return ReadSection(s, false);
    case SemaphoreAction::LockSemaphore: return WriteSectionEnter(s);
    case SemaphoreAction::UnlockSemaphore: return WriteSectionLeave(s);
    default: return true;
    }
}

void SetReadSemaphore(bool enter)
{
    uint8_t area = Sel();
    if (area > IndexAreaCount)
        return;
    int& depth = ReadNesting[area];
    if (enter) {
        if (depth++ == 0)
            HandleSemafore(SemaphoreAction::IncRead);
    } else if (depth == 0) {
        SetError(ecBadNode, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
    } else if (--depth == 0) {
        HandleSemafore(SemaphoreAction::DecRead);
    }
}

void SetLockSemaphore(bool enter)
{
    uint8_t area = Sel();
    if (area > IndexAreaCount)
        return;
    int& depth = WriteNesting[area];
    if (enter) {
        if (depth++ == 0) {
            HandleSemafore(SemaphoreAction::LockSemaphore);
            // An exclusive index keeps its pages back: its rebuild mark is on disk before the
            // table changes, so that a program killed after a record and before its keys
            // reach the file leaves an index that its next open rebuilds.  A mark that cannot
            // be written leaves the error word set: the writer then writes nothing.
            (void)MarkKeptPages(area);
        }
    } else if (depth == 0) {
        SetError(ecBadNode, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
    } else if (--depth == 0) {
        HandleSemafore(SemaphoreAction::UnlockSemaphore);
    }
}

bool IndexChangedByOthers()
{
    uint8_t area = Sel();
    if (area > IndexAreaCount || !Sems[area])
        return false;
    SemRecord& s = *Sems[area];
    if (Counter(s) == s.LastSeen)
        return false;
    ReadAnchorNodes();
    s.LastSeen = Counter(s);
    return true;
}

}  // namespace Tzndx
