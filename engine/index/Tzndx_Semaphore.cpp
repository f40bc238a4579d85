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
#include "engine/storage/Tzdbflow.h"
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

// Locks bytes 1 to 4 in turn with the other programs that wait for them, for about 10
// seconds, looking every millisecond (so the bytes change hands at once).
bool LockSemBytes(SemRecord& s, SemaphoreAction action)
{
    constexpr FileModel::TFile::TInTurn kInTurn{SemaphoreTurnOffset, SemaphoreLockPatienceMs, 1, nullptr};
    const int rc = s.File.LockInTurn(SemaphoreLockOffset, SemaphoreLockLength, kInTurn);
    if (rc == 0) {
        s.ByteLockHeld = true;
        return true;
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
    const int rc = s.File.Unlock(SemaphoreLockOffset, SemaphoreLockLength);
    if (rc != 0) {
        SetError(rc, "Cannot unlock index semaphore file: " + s.Name + " " + ActionName(action));
        return false;
    }
    return true;
}

// The record and the mark past it.
bool ReadSem(SemRecord& s)
{
    std::array<uint8_t, SemaphoreFileSize> bytes{};
    int64_t moved = 0;
    if (s.File.Seek(0) != 0 || s.File.BlockRead(bytes.data(), SemaphoreFileSize, &moved) != 0 ||
        moved < SemaphoreRecordSize)
        return false;
    std::copy_n(bytes.begin(), SemaphoreRecordSize, s.Rec.begin());
    s.Mark = moved > SemaphoreMarkOffset ? bytes[SemaphoreMarkOffset] : (s.Rec[1] != 0 ? 1 : 0);
    return true;
}

bool WriteSem(SemRecord& s)
{
    std::array<uint8_t, SemaphoreFileSize> bytes{};
    std::copy(s.Rec.begin(), s.Rec.end(), bytes.begin());
    bytes[SemaphoreMarkOffset] = s.Mark;
    return s.File.Seek(0) == 0 && s.File.BlockWrite(bytes.data(), SemaphoreFileSize) == 0;
}

uint16_t Counter(const SemRecord& s) { return Get16(&s.Rec[2]); }

// A reader's section holds byte 8 shared; a writer's holds it alone (taken while it holds bytes
// 1 to 4), so neither can enter while the other is inside, and the kernel drops the lock of a
// program that dies.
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

// Byte 8 alone for a write section, under bytes 1 to 4: false while a reader that lives is inside
// its section (another program's, or another work area's of this one).  This program's own
// reader, whose section the write nests in, gives its share up for the write's moment.
bool TakeSectionLock(SemRecord& s)
{
    if (s.SectionLockHeld)
        return true;
    const bool ownReader = s.ReaderLockHeld;
    ReleaseReaderLock(s);
    s.SectionLockHeld = s.File.Lock(SemaphoreReaderOffset, 1) == 0;
    // Holding bytes 1 to 4, no writer can hold byte 8: the own share comes back at once.
    if (!s.SectionLockHeld && ownReader)
        (void)TakeReaderLock(s);
    return s.SectionLockHeld;
}

void ReleaseSectionLock(SemRecord& s)
{
    if (!std::exchange(s.SectionLockHeld, false))
        return;
    (void)s.File.Unlock(SemaphoreReaderOffset, 1);
    if (s.ReaderCounted)
        (void)TakeReaderLock(s);
}

// Whether another program that lives wrote the index since its login and has not closed it
// (its writes may not be on the disk yet).  A failed test counts as none: checking the tags is
// safe, trusting them is not.
bool LiveWriterElsewhere(SemRecord& s)
{
    bool held = false;
    return s.File.HeldByOthers(SemaphoreWriterOffset, 1, held) == 0 && held;
}

// Whether the mark s holds (read under bytes 1 to 4, so no writer is inside its section) was
// left by a writer that died or failed: inside its section (its tags may be half-written), or
// between its sections with writes that a power cut may have lost, none of their writers alive.
bool MarkLeftByDeadWriter(SemRecord& s)
{
    switch (s.Mark) {
    case 0: return false;
    case SemaphoreMarkUnflushed: return !s.WriterLockHeld && !LiveWriterElsewhere(s);
    default: return true;
    }
}

// What left a mark, for the programs that meet it.
std::string MarkReason(uint8_t mark)
{
    switch (mark) {
    // Between its sections a writer's tags are whole; only what it had not put on the disk
    // yet is in doubt.
    case SemaphoreMarkUnflushed:
        return "the last program that wrote to this index ended before its writes were on the disk, so a power "
               "cut may have cut its tags short";
    case SemaphoreMarkFailed:
        return "a program's write to this index failed (it met a damaged page, or a write was refused), so its "
               "tags may be half-written";
    default: return "a program ended inside its write to this index, so its tags may be half-written";
    }
}

bool TakeWriterLock(SemRecord& s)
{
    if (!s.WriterLockHeld)
        s.WriterLockHeld = s.File.LockShared(SemaphoreWriterOffset, 1) == 0;
    return s.WriterLockHeld;
}

void ReleaseWriterLock(SemRecord& s)
{
    if (std::exchange(s.WriterLockHeld, false))
        (void)s.File.Unlock(SemaphoreWriterOffset, 1);
}

// The table's header byte, in turn with the other programs (about 10 seconds).
bool LockTableHeader(const std::string& name, SemaphoreAction action)
{
    if (Dbf4::SLockDbfFileInTurn())
        return true;
    SetError(ecSemaphoreTimeout, "Cannot lock database for: " + name + " Action=" + ActionName(action) +
                                     " [Database Semaphore]");
    return false;
}

void ReleaseSectionHeader(SemRecord& s)
{
    if (!s.HeaderHeld)
        return;
    s.HeaderHeld = false;
    Dbf4::SUnLockDbfFile();
}

// Gives back what the failing action holds, then reports (the policy may throw).
bool IoFail(SemRecord& s, const std::string& what, SemaphoreAction action, int code)
{
    ReleaseSectionLock(s);
    UnlockSemBytes(s, action);
    ReleaseSectionHeader(s);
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
    for (;;) {
        while (!ReadSem(s)) {
            if (expired())
                goto timeout;
            Pause();
        }
        // The table's header byte first, then bytes 1 to 4: the order of every program.
        if (!LockTableHeader(s.Name, action))
            return false;
        s.HeaderHeld = true;
        if (!LockSemBytes(s, action)) {
            ReleaseSectionHeader(s);
            return false;
        }
        if (!ReadSem(s))
            return IoFail(s, "Cannot read: ", action, s.File.IOResult());
        // Holding bytes 1 to 4 means no writer is alive in its section (a writer holds them
        // throughout); byte 8 alone means no reader that lives is in its section, and keeps new
        // ones out until the section ends.
        if (TakeSectionLock(s))
            break;
        // While readers finish, others may log in and recount.
        UnlockSemBytes(s, action);
        ReleaseSectionHeader(s);
        if (expired())
            goto timeout;
        Pause();
    }
    {
        const bool check = MarkLeftByDeadWriter(s);
        // The mark reaches the disk before the table or the tags change, once a login: it
        // stays set between this program's sections until its close (SettleWritersMark), so a
        // power loss keeps it with whatever of the sections did reach the disk.
        const bool first = !s.WriterLockHeld;
        if (first && !TakeWriterLock(s))
            return IoFail(s, "Cannot lock: ", action, s.File.IOResult());
        s.Rec[1] = 1;
        s.Mark = SemaphoreMarkSection;
        if (!WriteSem(s) || (first && s.File.Flush() != 0))
            return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
        if (check)
            (void)RepairTagsLeftByDeadWriter();  // a failure stays in the error word: the write fails
    }
    // Every key change of the section (append, replace, delete, recall) works on the tags as
    // the other programs' sections left them: the tag headers (a root that split or went),
    // the index header and the record count are read again when the change counter moved.  A
    // failed read stays in the error word: the write then writes nothing.
    (void)CatchUpWithOthers();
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

// Puts every program's writes to area's index and table on the disk (a flush covers the
// file, whoever wrote it; a header count may follow later: the records past it are counted at
// every open).  False when a flush fails.
bool WritesOnDisk(uint8_t area)
{
    Dbf4::WorkAreaType* w = area <= Dbf4::WorkAreaCount ? Dbf4::WorkArea[area].get() : nullptr;
    IndexAreaState& a = AreaState(area);
    if (a.Mdx.File.IsOpen() && a.Mdx.File.Flush() != 0)
        return false;
    if (!w || !w->Table.DFile.IsOpen())
        return true;
    if (w->Table.DFile.Flush() != 0)
        return false;
    w->Table.RecordsUnflushed = false;
    return true;
}

bool WriteSectionLeave(SemRecord& s)
{
    const SemaphoreAction action = SemaphoreAction::UnlockSemaphore;
    if (--s.WriteDepth < 0) {
        s.WriteDepth = 0;
        UnlockSemBytes(s, action);
        ReleaseSectionHeader(s);
        SetError(ecBadNode, "Unbalanced Lock/Unlock for semaphore file: " + s.Name + " " + ActionName(action));
        return false;
    }
    if (s.WriteDepth != 0 || !s.ByteLockHeld)
        return true;
    // A section that ends with an error may have left a tag half-written: the next program
    // checks the tags.  One that ends well leaves its writes to the disk's own time: the mark
    // on the disk stays set until the close has flushed them (SettleWritersMark).
    const uint8_t mark = DBFError == 0 ? SemaphoreMarkUnflushed : SemaphoreMarkFailed;
    if (!ReadSem(s))
        return IoFail(s, "Cannot read: ", action, s.File.IOResult());
    Put16(&s.Rec[2], static_cast<uint16_t>(Counter(s) + 1));
    s.Rec[1] = 0;
    s.Mark = mark;
    if (!WriteSem(s))
        return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
    s.LastSeen = Counter(s);
    ReleaseSectionLock(s);
    const bool unlocked = UnlockSemBytes(s, action);
    ReleaseSectionHeader(s);
    return unlocked;
}

// Whether this program may mend the selected area's tags (its index file is open for writing).
bool MayMendTags()
{
    IndexAreaState* a = Cur();
    return a && a->Mdx.File.IsOpen() && a->Mdx.File.CanWrite();
}

// The refusal of a program that finds tags left half-written and may not mend them; it holds
// (TagsRefused) until a read section finds the mark gone.
bool RefuseTagsLeftByDeadWriter(const std::string& context, SemRecord* s)
{
    IndexAreaState* a = Cur();
    const std::string index = a ? a->Mdx.Name : SemaphoreFilename();
    const std::string what = MarkReason(s ? s->Mark : SemaphoreMarkSection);
    const std::string text = index + ": " + what + "; open " + TableName() +
                             " once in a program that may write it (it checks and mends the tags), then read it "
                             "again [" + context + "]";
    if (s)
        s->Refusal = text;
    SetError(ecBadIndex, text);
    return false;
}

// Checks and mends the tags as a writer does (a write section of its own); true when the
// mark is gone afterwards.
bool MendAsWriter(SemRecord& s)
{
    DBFError = 0;
    WriteSectionEnter(s);
    WriteSectionLeave(s);
    return DBFError == 0;
}

// The semaphore file is the engine's alone: it makes it and erases it, so no link or second name
// at its name is one to follow, not even this user's own (TLinks::Refuse, stricter than the
// data files' rule of Tzutils::OpenDataFile).

// The semaphore file of the selected table as it is on disk: the record and the mark, or
// nothing when there is none (or one that may not be used: a link, a file of two names).  Read
// without a lock: for a table that nobody else can have open.
bool PeekSemaphoreFile(const std::string& name, SemRecord& s)
{
    return FileModel::FileExists(name) &&
           s.File.Open(name, FileModel::fmReadWriteShared, FileModel::TLinks::Refuse) == 0 && ReadSem(s);
}

// Records why the semaphore file cannot be opened: what is wrong with it, where that is to be
// seen (a link planted there, a file of another user's that this one may not write), else
// the action's own words.
void SemaphoreOpenFailure(int rc, const std::string& name, const std::string& otherwise)
{
    const std::string why = Tzcommon::RefusedBecause(rc, name, FileModel::TLinks::Refuse);
    if (why.empty())
        SetError(rc, otherwise);
    else
        SetError(rc, "Cannot use the index semaphore file " + name + why + " [Database Semaphore]");
}

// Makes the semaphore file anew for a login that finds nobody logged in: the record s holds,
// the users' count at 0, in the file that is there (nobody holds it open) or in a new one.  A
// link or a file of two names at its name is refused, never written through; the file takes
// the table's permissions and group, so that every user who may write the table may log in;
// a new file whose record cannot be written (a full disk) is removed, so that no empty file
// stays.  0, 32 when another program holds it open (no login is needed), or the result.
int MakeSemaphoreFileAnew(SemRecord& s)
{
    FileModel::TFile& probe = s.File;
    int rc = probe.Open(s.Name, FileModel::fmReadWriteExclusive, FileModel::TLinks::Refuse);
    if (rc == 0) {
        // The users' count starts again; the access byte, the counter and the mark stay, so
        // that a section left open by a program that died is still seen (and its tags
        // checked) by the next program.
        if (!ReadSem(s)) {
            s.Rec = {};
            s.Mark = 0;
        }
        s.Rec[0] = 0;
        (void)probe.TakePermissionsOf(Table()->Table.DFile);  // where it is this user's own
        const bool longer = probe.KnownSize() > SemaphoreFileSize;
        rc = WriteSem(s) && (!longer || probe.SetSize(SemaphoreFileSize) == 0) ? 0 : probe.IOResult();
        (void)probe.Close();
        return rc;
    }
    if (rc != FileModel::ioFileNotFound)
        return rc;
    rc = probe.CreateNew(s.Name, FileModel::fmReadWriteExclusive, Table()->Table.DFile);
    if (rc != 0)
        return rc;
    rc = WriteSem(s) ? 0 : probe.IOResult();
    (void)probe.Close();
    if (rc != 0)
        (void)FileModel::Erase(s.Name);
    return rc;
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
    // Every logged-in program keeps the file open, so a file that nobody holds open counts only
    // programs that died without logging out: it is made anew whatever its date.
    const int made = MakeSemaphoreFileAnew(*s);
    if (made != 0 && made != FileModel::ioSharingViolation) {
        Dbf4::SUnLockDbfFile();
        SemaphoreOpenFailure(made, s->Name, "Cannot open/create: " + s->Name + " " +
                                                ActionName(SemaphoreAction::Login) + " Action=LOGIN [Database Semaphore]");
        return false;
    }
    const bool fresh = made == 0;
    int rc = s->File.Open(s->Name, FileModel::fmReadWriteShared, FileModel::TLinks::Refuse);
    if (rc != 0) {
        Dbf4::SUnLockDbfFile();
        SemaphoreOpenFailure(rc, s->Name, "Cannot open: " + s->Name + " " + ActionName(SemaphoreAction::Login));
        return false;
    }
    if (!LockSemBytes(*s, SemaphoreAction::Login)) {
        Dbf4::SUnLockDbfFile();
        return false;
    }
    // A file made just now holds what was written (the header byte keeps others out).
    if (!fresh && !ReadSem(*s)) {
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
    // A write section left open holds bytes 1 to 4 already, and may have left a tag
    // half-written: its mark stays for the next program.
    const bool sectionOpen = s.ByteLockHeld;
    if (!sectionOpen && !LockSemBytes(s, SemaphoreAction::Logout)) {
        Dbf4::SUnLockDbfFile();
        return false;
    }
    bool ok = ReadSem(s);
    if (ok) {
        if (sectionOpen) {
            s.Rec[1] = 0;
            s.Mark = SemaphoreMarkSection;
        }
        if (s.Rec[0] > 0)
            --s.Rec[0];
        ok = WriteSem(s);
    }
    s.ReaderCounted = false;
    ReleaseSectionLock(s);
    ReleaseReaderLock(s);
    UnlockSemBytes(s, SemaphoreAction::Logout);
    (void)s.File.Close();
    // The last one out erases the file, unless it carries a dead writer's mark.
    if (ok && s.Rec[0] == 0 && s.Mark == 0)
        (void)FileModel::Erase(s.Name);
    ReleaseSectionHeader(s);
    Sems[area].reset();
    Dbf4::SUnLockDbfFile();
    return true;
}

void SettleWritersMark()
{
    const uint8_t area = Sel();
    if (area > IndexAreaCount || !Sems[area])
        return;
    SemRecord& s = *Sems[area];
    // A write section left open keeps its mark (Logout).
    if (!s.WriterLockHeld || s.ByteLockHeld)
        return;
    if (!LockTableHeader(s.Name, SemaphoreAction::Logout))
        return;
    if (!LockSemBytes(s, SemaphoreAction::Logout)) {
        Dbf4::SUnLockDbfFile();
        return;
    }
    // The last writer out flushes what every writer left (one that was killed too) before the
    // mark goes: the disk may keep the cleared mark and lose an earlier write no flush made safe.
    if (ReadSem(s) && s.Mark == SemaphoreMarkUnflushed && !LiveWriterElsewhere(s)) {
        if (WritesOnDisk(area)) {
            s.Mark = 0;
            if (!WriteSem(s))
                SetError(s.File.IOResult(), "Cannot write to: " + s.Name + " " + ActionName(SemaphoreAction::Logout));
        } else {
            SetError(FileModel::ioWriteError, "Cannot flush the table or index of: " + s.Name + " " +
                                                  ActionName(SemaphoreAction::Logout));
        }
    }
    ReleaseWriterLock(s);
    UnlockSemBytes(s, SemaphoreAction::Logout);
    Dbf4::SUnLockDbfFile();
}

// A reader writes nothing: its share of byte 8 keeps writers out of their sections while it
// reads, and the record read once under it tells the change counter and the mark.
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
    if (!enter) {
        // Inside this program's own write section the share is given back already.
        s.ReaderCounted = false;
        ReleaseReaderLock(s);
        return true;
    }
    if (s.ByteLockHeld || s.ReaderCounted)
        return true;
    // No writer inside its section: the share is had at once, and the record read under it (no
    // writer can change it meanwhile) shows no dead writer's mark.
    if (TakeReaderLock(s)) {
        if (!ReadSem(s)) {
            ReleaseReaderLock(s);
            return IoFail(s, "Cannot read: ", action, s.File.IOResult());
        }
        if (!s.TagsOpen || !MarkLeftByDeadWriter(s)) {
            s.Refusal.clear();
            s.ReaderCounted = true;
            return true;
        }
        ReleaseReaderLock(s);
    }
    // A writer is inside its section (the reader waits for bytes 1 to 4 in turn), or one left a
    // mark: under bytes 1 to 4 no writer is inside its section, so a mark was left by one that
    // died there (or failed), and its tags are mended before anything of them is read.
    for (bool mended = false;;) {
        if (!LockSemBytes(s, action))
            return false;
        if (!ReadSem(s))
            return IoFail(s, "Cannot read: ", action, s.File.IOResult());
        if (!s.TagsOpen || !MarkLeftByDeadWriter(s))
            break;
        UnlockSemBytes(s, action);
        if (mended || !MayMendTags())
            return RefuseTagsLeftByDeadWriter(ActionName(action), &s);
        if (!MendAsWriter(s))
            return false;
        mended = true;
    }
    s.Refusal.clear();
    if (!TakeReaderLock(s))
        return IoFail(s, "Cannot lock: ", action, s.File.IOResult());
    s.ReaderCounted = true;
    return UnlockSemBytes(s, action);
}

bool CheckTagsLeftByDeadWriter()
{
    const uint8_t area = Sel();
    if (area > IndexAreaCount || !Table())
        return true;
    if (Sems[area]) {
        // Logged in: the first read section checks (and mends, or refuses).
        Sems[area]->TagsOpen = true;
        DBFError = 0;
        SetReadSemaphore(true);
        SetReadSemaphore(false);
        return DBFError == 0;
    }
    if (!TableExclusive())
        return true;  // shared without the semaphore: opened with sharing denied, no other program
    // Exclusive: nobody else has the table open, so nobody is logged in.
    SemRecord s;
    s.Name = SemaphoreFilename();
    if (!PeekSemaphoreFile(s.Name, s) || !s.Mark)
        return true;
    if (!MayMendTags())
        return RefuseTagsLeftByDeadWriter("SetIndexTo", nullptr);
    if (!RepairTagsLeftByDeadWriter())
        return false;
    s.Rec[1] = 0;
    s.Mark = 0;
    (void)WriteSem(s);
    return true;
}

bool TagsRefused()
{
    const uint8_t area = Sel();
    if (area > IndexAreaCount || !Sems[area] || Sems[area]->Refusal.empty())
        return false;
    Tzcommon::StoreError(ecBadIndex, Sems[area]->Refusal);
    return true;
}

void ClearDeadWritersMark()
{
    SemRecord s;
    s.Name = SemaphoreFilename();
    if (!PeekSemaphoreFile(s.Name, s) || !s.Mark)
        return;
    // Bytes 1 to 4 for the moment of the change (nothing else is held: the order stays).
    Tzcommon::TAutoHaltOff quiet;
    if (!LockSemBytes(s, SemaphoreAction::LockSemaphore)) {
        DBFError = 0;
        return;
    }
    if (ReadSem(s)) {
        s.Mark = 0;
        s.Rec[1] = 0;
        (void)WriteSem(s);
    }
    UnlockSemBytes(s, SemaphoreAction::LockSemaphore);
    DBFError = 0;
}

bool SemaphoreFileMarked(const std::string& name)
{
    SemRecord s;
    return PeekSemaphoreFile(name, s) && MarkLeftByDeadWriter(s);
}

std::string SemaphoreMarkReason(const std::string& name)
{
    SemRecord s;
    return PeekSemaphoreFile(name, s) && MarkLeftByDeadWriter(s) ? MarkReason(s.Mark) : std::string();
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
        if (ReadSectionSeam)
            ReadSectionSeam(ReadSectionLeftSeam);
    }
}

void SetLockSemaphore(bool enter)
{
    uint8_t area = Sel();
    if (area > IndexAreaCount)
        return;
    int& depth = WriteNesting[area];
    if (enter) {
        // An exclusive index whose rebuild mark is on disk already has nothing to do here (no
        // semaphore, the mark set, no flushed section): every append and replace enters.
        if (depth++ == 0 && !HeaderKeptBack(area)) {
            HandleSemafore(SemaphoreAction::LockSemaphore);
            // An exclusive index keeps its pages back: its rebuild mark is on disk before the
            // table changes, so that a program killed after a record and before its keys
            // reach the file leaves an index that its next open rebuilds.  A mark that cannot
            // be written leaves the error word set: the writer then writes nothing.
            (void)MarkKeptPages(area);
            (void)BeginFlushedWriteSection(area);
        }
    } else if (depth == 0) {
        SetError(ecBadNode, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
    } else if (--depth == 0) {
        EndFlushedWriteSection(area);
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
    const uint16_t before = std::exchange(DBFError, 0);
    ReadAnchorNodes();
    if (DBFError != 0)
        return true;  // read again at the next look; the error word says why
    DBFError = before;
    s.LastSeen = Counter(s);
    // Damage met before another program's change may be mended by it: the pages are read anew.
    ForgetDamage();
    // Pages read before the other program's change are not served again: the active tag
    // seeks its place anew, and no key change stands on a landing noted before.
    if (AnchorNode* active = SlotTag(1)) {
        MarkPathStale(*active);
        if (active->Landing)
            active->Landing->Valid = false;
    }
    return true;
}

}  // namespace Tzndx
