// The runtime's file model: files of bytes opened by a DOS/Windows mode byte, positioned by
// byte, read and written in blocks that report the bytes moved, with numeric input/output
// results (the codes the engine stores in its error word), share modes and byte-range locks
// that exclude other programs and other handles of this program, and file names resolved
// without regard to case ("\" accepted as a separator).
//
// Share modes and locks are open-file-description locks (fcntl F_OFD_SETLK), so they belong
// to the handle, as on Windows: two handles on one file exclude each other even inside one
// process, and closing one handle drops only its own locks.  A share mode is a lock on one
// reserved byte far past every lock range (kShareLockOffset): a read lock for a shared open,
// a write lock for any other.  Locks are advisory: they bind every program that uses them
// (ours, and peers that take the same OFD locks), not plain reads and writes.
//
// Reads may also come through a shared mapping of the file (ReadThroughMapping) where the
// file system keeps one page cache for every reader and writer: such a read shows every
// write that any program has made, exactly as a read system call would, at the cost of a
// copy; a stretch of the file read only a few times yet is read by a system call instead.  A page that another program cuts off meanwhile is caught (the bus error becomes a
// refused read), so the caller then reads as before and sees what the file holds.
//
// A handle belongs to one thread at a time; handles are independent of each other.
//
// Decisions: docs/framework.md, section "The runtime's files, code pages, numbers and dates".
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace FileModel {

// ---- Mode byte: access in the low bits, sharing in bits 4 to 6, combined by addition ----
constexpr uint8_t fmOpenRead = 0x00;
constexpr uint8_t fmOpenWrite = 0x01;
constexpr uint8_t fmOpenReadWrite = 0x02;
constexpr uint8_t fmShareCompat = 0x00;     // taken as exclusive
constexpr uint8_t fmShareExclusive = 0x10;  // deny others reading and writing
constexpr uint8_t fmShareDenyWrite = 0x20;  // taken as exclusive
constexpr uint8_t fmShareDenyRead = 0x30;   // taken as exclusive
constexpr uint8_t fmShareDenyNone = 0x40;   // shared
constexpr uint8_t fmAccessMask = 0x0F;
constexpr uint8_t fmShareMask = 0xF0;
// The modes the engine uses.
constexpr uint8_t fmReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;  // 18
constexpr uint8_t fmReadWriteShared = fmOpenReadWrite | fmShareDenyNone;      // 66
constexpr uint8_t fmReadShared = fmOpenRead | fmShareDenyNone;                // 64

// The process-wide default open mode (fmOpenReadWrite at start); callers that follow the
// "set the file mode around each open" habit pass it to Open.
extern uint8_t FileMode;

// ---- Input/output results ----
constexpr int ioOk = 0;
constexpr int ioFileNotFound = 2;
constexpr int ioPathNotFound = 3;
constexpr int ioTooManyOpenFiles = 4;
constexpr int ioAccessDenied = 5;
constexpr int ioInvalidHandle = 6;
constexpr int ioInvalidAccessCode = 12;
constexpr int ioSeekError = 25;
constexpr int ioSharingViolation = 32;
constexpr int ioLockViolation = 33;
constexpr int ioInvalidParameter = 87;
constexpr int ioNotLocked = 158;  // unlocking a range this handle does not hold
constexpr int ioReadError = 100;
constexpr int ioWriteError = 101;
constexpr int ioFileNotOpen = 103;
// A replacing writer found its file's folder moved or renamed between making the new file and
// putting it in place (by another program): nothing was replaced.
constexpr int ioFolderMoved = 267;

// The reserved byte of the share mode: above every byte-range lock a caller may take.
constexpr int64_t kShareLockOffset = int64_t{1} << 62;

// A short English text for a result ("File not found", "File sharing violation").
std::string ResultText(int code);

// Whether an open follows a symbolic link at the file's own name.  In a data folder that other
// users may write, a link planted there (or a second name of another file, or a device or pipe)
// could turn this program's writes against a file of this user's elsewhere.
// Refuse answers 5 for a link, anything but a regular file, and a file with more than one name.
// Trusted follows a link only by the path rule (Reach: every link on the way and at the name,
// the rule of CreateBeside and ReplaceFile), and opens a file of more
// than one name only in a folder that nobody but its owner may write: the system does not
// record who made a name, and where others may write the folder, any of them may have.  Else 5,
// as for anything but a regular file.  RefusalReason says which.
enum class TLinks : uint8_t { Follow, Refuse, Trusted };

// What a failing operation does: return its result, or throw Exceptions::EInOutError
// carrying the result and a message that names the file.
enum class TErrorMode { ReturnResult, RaiseException };

// The bits a whole file written takes (WriteWholeFile, below).
enum class TWholeFileBits : uint8_t;

class TFile {
public:
    TFile() = default;
    explicit TFile(TErrorMode mode) : errorMode_(mode) {}
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    TFile(TFile&& other) noexcept;
    TFile& operator=(TFile&& other) noexcept;

    void SetErrorMode(TErrorMode mode) { errorMode_ = mode; }
    TErrorMode ErrorMode() const { return errorMode_; }

    // Opens an existing file (closing what this handle had open) with a mode byte; the
    // position is 0.  32 when another handle's share mode refuses this one.
    [[nodiscard]] int Open(const std::string& path, uint8_t mode, TLinks links = TLinks::Follow);
    // Creates the file, or empties an existing one, and opens it with mode (its access is
    // always read/write).  Refused with 32, and nothing emptied, while another handle has
    // the file open; with Refuse or Trusted, 5 and nothing emptied for what they refuse.
    [[nodiscard]] int Create(const std::string& path, uint8_t mode = fmReadWriteExclusive,
                             TLinks links = TLinks::Follow);
    // Creates path only where nothing is (a link there counts: 5), never following a link, and
    // opens it with mode (access read/write); the file takes the permissions and group of
    // like's file (TakePermissionsOf).  For files of a fixed name beside a table.
    [[nodiscard]] int CreateNew(const std::string& path, uint8_t mode, const TFile& like);
    // Gives this handle's file the read and write bits (owner, group, others) and the group of
    // like's file, so that every user who may write that file may write this one too.  Only
    // the owner may change them: 5 for a file of another user's (nothing changed).
    [[nodiscard]] int TakePermissionsOf(const TFile& like);
    // Closes the file, dropping its share mode and locks; 103 when it was not open.
    [[nodiscard]] int Close();

    bool IsOpen() const { return fd_ >= 0; }
    // The resolved path of the open (or last opened) file.
    const std::string& Name() const { return name_; }
    uint8_t Mode() const { return mode_; }
    // The descriptor, -1 when closed.
    int Handle() const { return fd_; }
    // The result of the last operation on this handle.
    int IOResult() const { return lastResult_; }
    // A stamp that changes whenever this handle writes, truncates, opens, closes or is moved
    // into: a reader that kept bytes of the file may keep using them while it is the same.
    // Stamps come from one process-wide atomic counter, so no two changes of any handles, on
    // any threads, share one.
    uint64_t ChangeStamp() const { return changeStamp_; }

    // Moves the position (past the end is allowed; a write there extends the file).
    [[nodiscard]] int Seek(int64_t position);
    [[nodiscard]] int Position(int64_t& position);
    [[nodiscard]] int Size(int64_t& size);
    // The size as this handle last saw it (Size, its own writes and truncations), without a
    // system call: exact while no other program writes the file, a lower bound otherwise.
    int64_t KnownSize() const { return knownSize_; }

    // Reads up to count bytes at the position and advances it.  With moved, a short read
    // is no error and moved tells the bytes read; without it, a short read is 100.
    [[nodiscard]] int BlockRead(void* buffer, int64_t count, int64_t* moved = nullptr);
    // Copies count bytes at position from a shared mapping of the file, without a system call,
    // and leaves the position after them, as Seek and BlockRead would.  False when they are
    // not to be had that way: a file system where a mapping could lag behind reads (network
    // and user-space file systems), bytes past the size this handle last saw (Size, its own
    // writes), a read error simulated, a page cut off by another program; the caller then
    // reads them with BlockRead.  Bytes that another program cut off without this handle
    // seeing it may read as zeros up to the end of their memory page (a read would come
    // back short there).
    // A read scattered over a large file costs less as a system call than as the first touch
    // of a mapping's page, so a stretch of the file is read by system calls until it has been
    // read a few times; reads that go on through the file take the mapping at once.
    [[nodiscard]] bool ReadThroughMapping(int64_t position, void* buffer, std::size_t count);
    // The read system calls this handle has made (BlockRead and ReadThroughMapping).
    uint64_t ReadCalls() const { return readCalls_; }
    // Writes count bytes at the position and advances it; a short write is 101 without
    // moved (disk full), and reported in moved otherwise.
    [[nodiscard]] int BlockWrite(const void* buffer, int64_t count, int64_t* moved = nullptr);
    // Cuts the file at the position.
    [[nodiscard]] int Truncate();
    // Cuts or extends the file to size bytes; the position stays.
    [[nodiscard]] int SetSize(int64_t size);
    // Forces written data to the disk.
    [[nodiscard]] int Flush();
    // True when this handle wrote or cut the file since its last Flush (or its open): what a
    // flush would have to put on the disk for this handle's own writes.
    bool Unflushed() const { return unflushed_; }

    // Locks length bytes from offset for this handle; 33 when another handle holds any of
    // them, or when this handle already holds an overlapping range.  A handle that could
    // only be opened for reading takes a read lock (which still excludes every write lock).
    // 87 unless offset >= 0 and length >= 1.
    [[nodiscard]] int Lock(int64_t offset, int64_t length);
    // Takes a shared (read) lock on the range: any number of handles may hold one together,
    // and each keeps out every Lock; 33 when another handle holds a Lock on any of the bytes.
    // Released by Unlock.  Like every lock here it ends with its handle or its process, so it
    // tells others that its holder is alive.
    // 87 unless offset >= 0 and length >= 1.
    [[nodiscard]] int LockShared(int64_t offset, int64_t length);
    // Locks the range as Lock does, waiting for it in turn with the other handles that wait
    // for it through the same turn byte: a waiter holds the turn byte (Lock) while it waits,
    // and every taker needs the turn byte first, so a holder that gives the range back and
    // wants it again at once queues behind the waiter instead of taking it back ahead of it.
    // Tries every pause until patience has passed (at least once), and stops early when stop
    // says so; 0, or the result of the last attempt (33 while the range or the turn stays
    // held by others).  REQUIRES: the turn byte lies outside the range.
    struct TInTurn {
        int64_t Turn = 0;
        int PatienceMs = 0;
        int PauseMs = 1;
        bool (*Stop)() = nullptr;
    };
    [[nodiscard]] int LockInTurn(int64_t offset, int64_t length, const TInTurn& turn);
    // Releases a range exactly as locked; 158 when this handle holds no such range.
    [[nodiscard]] int Unlock(int64_t offset, int64_t length);
    // Sets held to whether another handle (of any program) holds a lock of either kind on any
    // byte of the range; this handle's own locks do not count.  0 or the runtime's result.
    [[nodiscard]] int HeldByOthers(int64_t offset, int64_t length, bool& held);
    // The ranges this handle holds, as (offset, length), oldest first.
    const std::vector<std::pair<int64_t, int64_t>>& Locks() const { return locks_; }

    // The file's date stamp in the DOS packed form (local time), and setting it.
    [[nodiscard]] int GetDate(int32_t& packed);
    [[nodiscard]] int SetDate(int32_t packed);

    // True when this handle may write (its mode asked for writing).
    bool CanWrite() const;
    bool CanRead() const;

    // Creates a file without a name in folder (removed by the system when its handle closes,
    // however the program ends) and opens it for reading and writing; for scratch data.
    [[nodiscard]] int CreateAnonymous(const std::string& folder);
    // Creates a scratch file beside path's file (CreateScratchBeside: same folder, so that it
    // can later take path's place in one step) and opens it exclusive for reading and writing.
    // Links at path and on its way are followed only by the path rule (Reach): 5 for another
    // user's link to what they do not own, which in a shared folder could send the file
    // anywhere this user may write.
    [[nodiscard]] int CreateBeside(const std::string& path);
    // Creates the new file of a replacing writer for path (CreateReplacementBeside: without a
    // name where the file system allows, so a kill leaves nothing) and opens it exclusive for
    // reading and writing.  Links at path as CreateBeside.  Until ReplaceFile, Name() is the
    // file it will replace, or its scratch name where it has one (ScratchName()).
    [[nodiscard]] int CreateReplacement(const std::string& path);
    // The scratch name of a file made by CreateBeside or CreateReplacement that has one and is
    // not yet in its place; empty otherwise.
    const std::string& ScratchName() const { return scratchName_; }
    // Puts this handle's file in the place of path in one step: a reader sees either the old
    // file or this one, whole; a file without a name gets one just before (and loses it again
    // when the step fails).  The file takes path's permissions, or where there is no file
    // yet those a plain create gives (0666 less the umask); the folder is flushed so
    // that the change outlives a crash; the handle stays open and takes path as its name.
    // 5 for a link at path that another user made (as CreateBeside).
    // REQUIRES: this file is in path's folder (CreateBeside, CreateReplacement) and flushed.
    [[nodiscard]] int ReplaceFile(const std::string& path);
    // ReplaceFile for a file that belongs with another, as an index with its table: it takes
    // like's read and write bits and group (TakePermissionsOf) instead of those of the file it
    // replaces, so that every user who may write like may write it too, whatever umask or
    // earlier version made the file it replaces.
    [[nodiscard]] int ReplaceFile(const std::string& path, const TFile& like);

    // Test seam: makes the next system calls of all handles fail as if the disk were full
    // (writes and truncation) or unreadable (reads).  Cleared by passing false.
    static void SimulateDiskFull(bool on);
    static void SimulateReadError(bool on);
    static bool ReadErrorSimulated();

private:
    int Finish(int code, const char* operation);
    // CreateBeside and CreateReplacement: closes this handle and opens, for reading and
    // writing, the new file that make (CreateScratchBeside or CreateReplacementBeside) makes
    // for path's final target.  Name() is then the file's scratch name, or the target's for
    // one made without a name.  Returns the result without reporting it.
    using TNewFileMaker = int (*)(const std::string& target, std::string& scratchName, mode_t newMode);
    int CreateNew(const std::string& path, TNewFileMaker make);
    // ReplaceFile; with like, its permissions and group instead of the replaced file's.  Where
    // the new file cannot carry the old one's owner: with inPlace its bytes are written into
    // the old file (WriteInPlace) and the handle is closed, else 5.
    int ReplaceTaking(const std::string& path, const TFile* like, bool inPlace = false);
    friend int WriteWholeFile(const std::string& path, std::string_view bytes, TWholeFileBits bits);
    int TakeShareLock(bool exclusive);
    // Lock and LockShared: a range lock of the given fcntl type, after the same checks.
    int LockRange(int64_t offset, int64_t length, short type);
    void CloseQuietly();
    void Touch();
    // Whether this file system's mappings show every write (decided at the first call).
    bool MappingUsable();
    bool MapAtLeast(int64_t end);
    // Whether the mapping is to serve a read of [position, end), counting the read.
    bool MappingServes(int64_t position, int64_t end);
    void Unmap();
    void TakeMappingOf(TFile& other);

    enum class TMapState : uint8_t { Untried, Usable, Unusable };

    int fd_ = -1;
    bool fdWritable_ = false;  // the descriptor itself is open for writing (locks can be write locks)
    uint8_t mode_ = 0;
    int64_t pos_ = 0;
    int lastResult_ = 0;
    TErrorMode errorMode_ = TErrorMode::ReturnResult;
    std::string name_;
    std::vector<std::pair<int64_t, int64_t>> locks_;
    uint64_t changeStamp_ = 0;
    const uint8_t* map_ = nullptr;  // shared, read-only; may reach past the file's end
    int64_t mapLength_ = 0;
    int64_t knownSize_ = 0;         // the file's size as this handle last saw it
    TMapState mapState_ = TMapState::Untried;
    // Per stretch of the file (kMapStretch bytes): the reads that took it by pread before the
    // mapping serves it (ReadThroughMapping).
    std::vector<uint8_t> readsBeforeMapping_;
    static constexpr int64_t kNoRead = INT64_MAX;
    int64_t lastEnd_ = kNoRead;  // where the last read through the mapping ended
    uint64_t readCalls_ = 0;
    bool unflushed_ = false;        // written since the last Flush
    bool unnamed_ = false;          // a replacement without a name yet (CreateReplacement)
    std::string scratchName_;       // the name of a scratch file not yet in its place
    dev_t madeInDevice_ = 0;        // the folder a new file was made in (CreateNew)
    ino_t madeInInode_ = 0;
};

// Test seam: one fault planned for all handles, off by default.  ShortWrite lets `after` more
// bytes reach the disk, then cuts the write in progress short and fails every later write as a
// full disk does; FlushFails and ReplaceFails let `after` more calls of Flush or ReplaceFile
// succeed and fail the next ones.  InjectFault(TFault::None) clears the plan.
// The crash sweeps count every writing call of a handle (write, size change, flush, replace):
// CallFails lets `after` of them through and fails the next one alone, as a passing disk
// error does.  PowerLoss lets `after` through and at the next the power goes: every write that
// no flush of its file has followed is taken back, and the program ends at once with
// PowerLossExitStatus.  PowerLossTorn ends it there too, with the write in flight (if the call
// is one) half on the disk and the writes before it kept.
enum class TFault { None, ShortWrite, FlushFails, ReplaceFails, CallFails, PowerLoss, PowerLossTorn };
void InjectFault(TFault fault, int64_t after = 0);
constexpr int PowerLossExitStatus = 86;
// With a planned PowerLoss: the unsafe writes (writes and size changes that no flush of their
// file followed, of every file, oldest first) whose bits are set in writes reach the disk all
// the same, after the others were taken back, as a disk that writes back in its own order may
// leave them.  The program prints "unsafe writes: N" on its standard error as the power goes.
void KeepAtPowerLoss(uint64_t writes);
// With a planned PowerLoss whose call never came: the power goes now (the end of the run),
// and the program ends with PowerLossAtEndExitStatus.  Nothing otherwise.
void PowerLossAtEnd();
constexpr int PowerLossAtEndExitStatus = 87;
// True once a planned CallFails has failed its call.
bool InjectedFaultStruck();

// ---- Where locks reach (FileModel_Mounts.cpp) ----

// What the system says of the file system a file lives on: its statfs magic number, its type
// as /proc/self/mountinfo names it ("ext4", "fuse.sshfs", "nfs4") and its mount and
// superblock options, comma-separated.
struct TMountFacts {
    uint64_t Magic = 0;
    std::string Type;
    std::string Options;
};
// Why locks taken on such a file system may not be seen by programs on other computers that
// can open the same file, as a short text ("locks on fuse.sshfs stay on this computer"), or
// empty where they reach every program that can open it: local file systems, NFS and SMB
// that pass locks to their server, cluster file systems.  Kept on this computer: FUSE file
// systems other than those on a local block device (sshfs and its kin), NFS mounted with
// nolock or local_lock, SMB mounted with nobrl, AFS and Coda.
std::string WhyLocksStayLocal(const TMountFacts& facts);
// The same for the file system of an open file; empty when the system cannot tell.
std::string WhyLocksStayLocal(const TFile& file);
// Test seam: answers for the facts of an open file's file system instead of the system
// (nothing: ask the system).  Empty by default.
using TMountFactsProbe = std::optional<TMountFacts> (*)(const TFile& file);
void SetMountFactsProbe(TMountFactsProbe probe);

// ---- The path rule (FileModel_Walk.cpp) ----
//
// Every writer, setter and remover reaches its file by one rule: the path is walked a step at a
// time by descriptors from the root (or the working folder) down, and a symbolic link met at any
// step, not only the last, is followed only where this user or the administrator made it, or
// where the link's maker owns what it names (so it hands this user nothing its maker could not).
// Another user's link to a file or folder of someone else's is refused with EACCES.  On top of
// that, the kernel's rule for sticky folders that every user may write holds whatever the
// machine's fs.protected_symlinks says: a link standing in one is followed only where this user
// or the folder's owner made it (both rules must let it pass).  The walk
// ends holding the last folder open; the caller acts on the name in it with the *at calls, so
// nothing swapped in after the walk is met.

// An open descriptor, closed with the object.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor();
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

// What a walk reached: the last folder, held open (O_PATH), and the name in it ("." where the
// path names a folder itself).
struct TPlace {
    TDescriptor Folder;
    std::string Name;
    // The place as a path, for messages.
    std::string Path() const;
    // A path that reaches the place through its open folder ("/proc/self/fd/N/NAME"), for calls
    // that take none of the *at forms; good while this place lives.
    std::string Anchored() const;
};

// Whether a link at the path's last step is followed (by the rule) or is itself what is meant.
enum class TLastStep : uint8_t { Keep, Follow };

// The link a walk refused, for messages.
struct TRefusedLink {
    std::string Link;       // where it stands
    uid_t Owner = 0;        // who made it
    bool AtLastStep = false;  // at the path's own last step, not on the way
    bool InStickyFolder = false;  // refused by the sticky folders' rule
};

// Walks path by the rule.  0 with place set (a missing last step is no failure: the name is
// there to be made), or errno: EACCES for a refused link (refused says which), ELOOP, ENOENT or
// ENOTDIR for a missing or wrong step on the way.
[[nodiscard]] int Reach(const std::string& path, TPlace& place, TLastStep last, TRefusedLink* refused = nullptr);
// Opens the file path names, walked by the rule, with flags (O_NOFOLLOW and O_CLOEXEC added: a
// link put at the last step after the walk fails the open with ELOOP).  The descriptor, or -1
// with errno set.
[[nodiscard]] int OpenByRule(const std::string& path, int flags, mode_t mode = 0, TLastStep last = TLastStep::Follow);
// Removes the name path gives (a link there itself, never what it names), its folder reached by
// the rule; flags as unlinkat's.  0, or -1 with errno set.
[[nodiscard]] int RemoveByRule(const std::string& path, int flags = 0);
// Renames from to to, both names' folders reached by the rule (a link at either name is itself
// what is renamed or replaced); flags as renameat2's.  0, or -1 with errno set.
[[nodiscard]] int RenameByRule(const std::string& from, const std::string& to, unsigned flags = 0);
// Why the rule refuses path, as a short text ("it is a symbolic link made by user ann (1001)",
// "it leads through the symbolic link "/srv/d" made by ..."); empty where it does not.
std::string PathRuleRefusal(const std::string& path, TLastStep last = TLastStep::Follow);
// The path the system gives an open descriptor (its /proc name where it gives none).
std::string DescriptorPath(int fd);

// ---- Trees, folder chains and setters by descriptor (FileModel_Trees.cpp) ----

// Removes what path names, a folder with everything in it, by descriptors: its folder reached by
// the path rule (a link at the name is removed itself), nothing inside followed (links inside
// are removed as links), and a folder inside that is another mount (a bind mount too) left whole.
// 0, or the first errno (the rest is removed all the same): EACCES for a refused link, EXDEV
// for a mount inside, EPERM for the root folder; why, where given, says what the user can do.
[[nodiscard]] int RemoveTree(const std::string& path, std::string* why = nullptr);
// RemoveTree for the entry name of the folder open as folder (a walk's TPlace, a folder held).
[[nodiscard]] int RemoveTreeAt(int folder, const std::string& name, std::string* why = nullptr);
// Makes the folder path and every missing folder above it with mode (less the umask), each by
// mkdirat in the folder made or reached just before it.  Every step that exists is first walked
// by the path rule, so another user's link on the way is refused before anything is made; a
// link put at a name while it is made is never followed.  The paths of the folders made, in
// order, are added to made.  0 (also where path exists), or errno: EACCES (why names the link
// and its maker), ENOTDIR where a step is no folder.
[[nodiscard]] int MakeFolders(const std::string& path, mode_t mode, std::vector<std::string>* made = nullptr,
                              std::string* why = nullptr);
// Whether a new file can be made at path: one is made there (mode less the umask, its folder
// reached by the path rule, nothing at the name followed) and removed again where it is still
// the one made.  0, EEXIST where something stands at the name, or errno.
[[nodiscard]] int ProbeCreate(const std::string& path, mode_t mode);
// The calls on a folder already held open (a walk's TPlace, or a folder opened and checked), for
// routines that keep their own folders (the Trash): nothing at name is ever followed.
// A new file name in folder (O_CREAT | O_EXCL, mode less the umask), open for writing: the
// descriptor, or -1 with errno set.
[[nodiscard]] int CreateAt(int folder, const std::string& name, mode_t mode);
// Makes the folder name in folder: 0 or errno (EEXIST where something stands there).
[[nodiscard]] int MakeFolderAt(int folder, const std::string& name, mode_t mode);
// Removes name in folder (flags as unlinkat's): 0 or errno.
[[nodiscard]] int RemoveAt(int folder, const std::string& name, int flags = 0);
// Makes a symbolic link name in folder holding text: 0 or errno.
[[nodiscard]] int MakeLinkAt(const std::string& text, int folder, const std::string& name);
// Renames what stands at from to name in folder (flags as renameat2's): 0 or errno (EXDEV
// across mounts, bind mounts of one device among them).
[[nodiscard]] int MoveAt(const TPlace& from, int folder, const std::string& name, unsigned flags = 0);
// A second name to for the file from names (neither followed where it is a link; both folders
// reached by the path rule): 0 or errno (EEXIST where to is taken).
[[nodiscard]] int LinkByRule(const std::string& from, const std::string& to);
// Gives the file path names (reached by the path rule) the permission bits mode: 0 or errno.
[[nodiscard]] int SetModeByRule(const std::string& path, mode_t mode);
// Sets the access and change times of the file path names (reached by the path rule) as
// utimensat takes them (UTIME_OMIT keeps one): 0 or errno.
[[nodiscard]] int SetTimesByRule(const std::string& path, const struct timespec times[2]);
// Gives the file open as fd the permission bits mode; a descriptor that only holds the file
// (O_PATH) works too.  0 or errno.
[[nodiscard]] int SetModeOf(int fd, mode_t mode);
// Sets the extended attribute name of the file open as fd (O_PATH too) to value.  0 or errno
// (ENOTSUP where the file system keeps none).
[[nodiscard]] int SetAttributeOf(int fd, const char* name, std::string_view value);

// ---- What a replacement keeps (FileModel_Keep.cpp) ----

// Everything, or the attributes alone for a file that takes its permissions from another
// (TFile::ReplaceFile with like).
enum class TKeep : uint8_t { Everything, AttributesOnly };
// Gives fd's file, a replacement about to take the place of the regular file at place, what
// that file has besides its bytes: its owner and group (the owner only where this process may
// give a file away; a member of the group still gives it the group), its extended attributes
// of the user namespace (the library's hidden, system and archive marks among them) and its
// access ACL, then its permission bits, set-id bits included.  Nothing where no regular file
// stands at place.  0, or errno: a replacement that cannot keep them must not take the place
// (a hidden file would turn visible, an ACL's reader lose the file).
// With Everything, EPERM where the old owner could not be given to fd's file (the system, not a
// comparison of ids, decides: on a mount that shows every file as one user's the new file shows
// as that user's too): the replacement must not take the place, or the file would change hands.
// A file of several names is left under its others, and its name here is replaced as before.
[[nodiscard]] int KeepWhatTheReplacedHad(int fd, const TPlace& place, TKeep keep = TKeep::Everything);

// Gives fd's file or folder, a copy just made of the one at from for a move to another file
// system, what that one has besides its bytes, as a rename would have kept it: its extended
// attributes of the user namespace, its access ACL (and a folder's default ACL), its owner and
// group, then its permission bits (a folder's set-group bit too, never a file's set-id bits).
// 0, or errno; notKept names what the
// system would not let the copy have (the owner where only root may give a file away), empty
// where all was kept.
[[nodiscard]] int KeepWhatTheMovedHad(int fd, const TPlace& from, std::string& notKept);

// The same for a link: the copy at to, itself a link, takes the owner and group of the one at
// from where the system lets it (nothing else of a link's counts).
void KeepOwnerOfMovedLink(const TPlace& from, const TPlace& to);

// ---- Writes in place that keep the file its owner's (FileModel_InPlace.cpp) ----

// Makes the bytes of from (read from its start) the content of the regular file at place by
// writing them into that file itself, for a replacing writer whose new file cannot carry the
// old one's owner.  Under the folder's writers' lock, a whole copy of the old bytes is first
// kept beside it (KeptCopyName), so that a kill part-way leaves a copy that the next reader
// reads (ReadWholeFile) and the next writer puts back (MendFromKeptCopy); the copy goes once the
// new bytes are on the disk.  0, or errno: EACCES where the folder takes no kept copy (the
// file is then left as it is), EMLINK for a file of more than one name.
[[nodiscard]] int WriteInPlace(const TPlace& place, int from);
// Puts back a kept copy that a write in place killed part-way left beside the file at place:
// the file gets its bytes again and the copy goes.  0 where there was none or it was put back,
// else errno (the copy stays).  The caller holds the folder's writers' lock.
[[nodiscard]] int MendFromKeptCopy(const TPlace& place);
// The name of the kept copy of a write in place, in the file's folder: the file's name (cut as
// scratch names are) + ".part-kept".
std::string KeptCopyName(const TPlace& place);
// Removes the kept copy beside the file at place, for a writer that has just put a whole new
// file in its place: what the copy held is no longer the file's.
void DropKeptCopy(const TPlace& place);

// ---- Scratch files (FileModel_Scratch.cpp) ----

// The one way to make a scratch file beside a file, for handles (TFile::CreateBeside) and plain
// descriptors alike: a new, empty file "NAME.part-XXXXXX" in target's folder, where NAME is
// target's name and XXXXXX six letters and digits from the system's random source, so that
// nobody can foresee it; NAME is cut (before a character, never inside one) so that the whole
// stays within the folder's name limit, and every legal target has one.  Made with O_CREAT |
// O_EXCL | O_NOFOLLOW, so nothing planted at the name is ever opened.  It has the permissions
// (no set-id bits) and the group of target's file, or where there is none newMode less the
// umask.  target is the file itself: links are the caller's to follow or refuse.  Returns the
// descriptor (read/write, close-on-exec) with scratchName set, or -1 with errno set.
[[nodiscard]] int CreateScratchBeside(const std::string& target, std::string& scratchName, mode_t newMode);

// Test seam: the six characters of the next scratch names come from source (the system's
// random source when null), so that a test can plant something at the name it will try first.
using TScratchSuffixSource = std::string (*)();
void SetScratchSuffixSource(TScratchSuffixSource source);

// The new file of a replacing writer (WriteWholeFile, the component library's kitReplaceWith),
// which takes target's place in one step once it is complete.  Where the file system allows it
// is made without a name (O_TMPFILE) in target's folder, so that a writer killed while it
// writes leaves nothing behind (scratchName is then empty); elsewhere it is a named scratch
// file (CreateScratchBeside).  Permissions and group as CreateScratchBeside gives them.  Before
// it is made, what killed writers of target left is removed (files nobody holds open): the one
// name an unnamed file gets just before its rename (kNamedReplacementSuffix), and where the
// file system has no unnamed files, every scratch name of target's.  The descriptor holds the
// share lock, so that no other writer's sweep takes the file from under it.  Returns the
// descriptor (read/write, close-on-exec), or -1 with errno set.
[[nodiscard]] int CreateReplacementBeside(const std::string& target, std::string& scratchName, mode_t newMode);
// Puts the file of CreateReplacementBeside (fd, scratchName) in target's place: an unnamed one
// first gets the scratch name target's name + ".part-" + kNamedReplacementSuffix (a random
// one where that is taken), then it is renamed over target and the folder is flushed.  Returns
// 0, or errno with no name of the file left (scratchName is then empty).  REQUIRES: the file
// is flushed.
[[nodiscard]] int PutReplacementInPlace(int fd, std::string& scratchName, const std::string& target);
// The six characters of the name an unnamed replacement has between its naming and its rename.
constexpr std::string_view kNamedReplacementSuffix = "linked";
// Test seam: false makes CreateReplacementBeside behave as on a file system without unnamed
// files (true by default).
void AllowUnnamedReplacements(bool allowed);

// Throws Exceptions::EInOutError for a result other than 0, naming the file and operation.
void Check(int result, const TFile& file, const std::string& operation);

// The path as it is on disk: "\" becomes "/", and each component that does not exist as
// spelled is replaced by the first entry of its folder (in sorted order) that matches it
// without regard to case (code page 1252 case).  Components that match nothing are kept as
// given, so the result also names a file to create.
std::string ResolvePath(const std::string& path);

// True when path names an existing regular file (resolved as above).
bool FileExists(const std::string& path);
// Why an open with links (Refuse or Trusted), or one for writing, refuses path, as a short text
// for a message ("it is a symbolic link made by user 1001", "it belongs to user 1001, and user
// 1002 may not write it"); empty when nothing of the kind is to be seen.
std::string RefusalReason(const std::string& path, TLinks links = TLinks::Refuse);
// Removes a file; 2 when it does not exist, 5 when refused, 32 while a handle (of any
// program that takes the share lock) has it open.
[[nodiscard]] int Erase(const std::string& path);
// Removes path only when it is a regular file of this user's with no second name that no
// handle holds open: all a sweep of what killed programs left may take (never a link, nor
// another user's file, nor a name of a file kept elsewhere).  Erase's result, or
// ioAccessDenied when path is no such file.
[[nodiscard]] int EraseOwnLeftover(const std::string& path);
// True while a handle (of any program that takes the share lock) has the file open.
bool InUse(const std::string& path);
// Removes the scratch files that CreateBeside made for path (beside it, named after it) and
// that no handle holds open any more: what a killed writer of this user's left
// (EraseOwnLeftover).  Files in use stay, and so do links and other users' files of those
// names; failures are ignored (nothing depends on them).
void RemoveAbandonedScratchFiles(const std::string& path);

// Whether this program may write the file or folder at path: false when it or its file system
// refuses writes (a read-only mount, no write permission for this user); true when it may, or
// when there is no such file (its open then says what is wrong).
bool Writable(const std::string& path);

// Renames a file; 5 when newPath exists already, 32 while the file is open.
[[nodiscard]] int Rename(const std::string& oldPath, const std::string& newPath);

// The file a path finally names (links on the way and at the name followed by the path rule,
// Reach), so that a file put in its place lands beside it and replaces it
// rather than the link; the path itself when it names nothing yet or at a link of another's.
std::string FinalTarget(const std::string& path);
// The same with its result: 0 and target (where nothing is there yet, the name the last link
// gives, or the path itself), 5 at a link of another's, 3 for a loop of links.
[[nodiscard]] int FinalTarget(const std::string& path, std::string& target);

// Makes bytes the whole content of path in one step: they are written into a new file beside
// it (CreateReplacement: without a name where the file system allows), which takes path's
// place only when every byte has reached the disk, so that a failure or a kill leaves the old
// file (or no file) as it was and no copy beside it.  A new file gets the permissions a created file
// gets (0666 less the umask).  Returns 0, or the result of the step that failed (the new file
// is then removed); 5 and nothing written when path is read-only (IsReadOnlyFile).
// With Runnable, the file written also gets the execute bit of each class that may read it (a
// desktop entry a launcher runs), set on the file written itself, never through its name.
enum class TWholeFileBits : uint8_t { AsTaken, Runnable };
[[nodiscard]] int WriteWholeFile(const std::string& path, std::string_view bytes,
                                 TWholeFileBits bits = TWholeFileBits::AsTaken);
// Test seam: called with path as every WriteWholeFile begins (nothing by default), so that a
// test can hold a writer between its read of a file and its write.
using TWholeFileWriteHook = void (*)(const std::string& path);
void SetWholeFileWriteHook(TWholeFileWriteHook hook);
// Test seam: called with path once a WriteWholeFile's new file is in its place, before the
// writer lets go of it (nothing by default), so that a test can swap the name at that moment.
void SetWholeFilePlacedHook(TWholeFileWriteHook hook);
// Test seam: called with the path as every TFile::ReplaceFile begins, after its new file was
// made and before it is put in place (nothing by default), so that a test can move a folder on
// the way at that moment.
using TReplaceHook = void (*)(const std::string& path);
void SetBeforeReplaceHook(TReplaceHook hook);

// ---- Whole files and their folders (FileModel_WholeFiles.cpp) ----

// Opens path for reading without ever waiting on what stands there: opened non-blocking, then
// what was opened is checked (a folder: EISDIR; a pipe, device or socket: ENOTSUP) and only a
// regular file is handed back, blocking again.  The descriptor (close-on-exec), or -1 with errno.
[[nodiscard]] int OpenRegularForReading(const std::string& path);
// Reads all of path into bytes: 0, 2 or 3 when there is no such file (bytes empty), else the
// result of the step that failed: 5 for a file this process may not read and for anything but
// a regular file (a folder, a named pipe, a device), which is opened without waiting and never
// read.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string& bytes);
// Why ReadWholeFile answered result for path, as a short text for a message ("it is a named
// pipe (FIFO), not a regular file", "this user (ann) may not read it"); ResultText(result)
// where nothing more is to be seen.
std::string ReadFailureText(const std::string& path, int result);
// True when path names an existing file marked read-only: none of its write permission bits
// is set (which binds root too, as the mark of a person), or this process may not write it.
bool IsReadOnlyFile(const std::string& path);
// Why a replacing writer may not put a new file in the place of the one path finally names, as
// a short text for a message: a link the path rule refuses, anything but a regular file (a pipe,
// a device, a folder), a file marked read-only or one this user may not write (another user's
// in a shared folder, which a rename would otherwise take over); empty where it may.
std::string ReplaceRefusal(const std::string& path);
// The folder holding the file that path finally names (case resolved, links followed).
std::string FolderOfFile(const std::string& path);

// An exclusive lock on a folder around a read-change-replace cycle of a file in it: writers
// that each take it around reading the file, changing it and WriteWholeFile lose none of each
// other's changes, in one process (each lock is its own open) or in several, of any users.
// The lock is a file of its own in the folder, kFolderLockName, held with flock and removed by
// its holder as it lets go (a waiter that then finds another file at the name takes that one),
// so it needs only what a writer needs anyway, the right to add files to the folder: it holds
// where the folder may be written but not read.  A killed holder leaves the empty file, which
// the next holder takes and removes.  The lock file's mode is 0444 whatever the umask, so every
// user may wait for it.  A thread that holds a folder's lock may take it again (a save inside a
// read-change-replace cycle); the lock goes with the outermost.  A process that may not write
// the folder (nor replace a file there) takes no lock: Held() is false.
class TFolderLock {
public:
    // Waits for the lock.  Throws Exceptions::EInOutError (5), naming the folder and the
    // reason, where the folder may be written but the lock cannot be had: something at the
    // lock's name that is no regular file or that this user may not open (a link, another
    // user's file); (32) where another writer holds it past the patience (SetFolderLockPatience),
    // whatever kept it from the lock.  The folder is reached once, by the path rule, and the lock
    // file is made and checked relative to it, so a folder whose path is near or past PATH_MAX
    // is locked as any other.
    explicit TFolderLock(const std::string& folder);
    // The lock of the folder open as folder (a descriptor the caller keeps; shown names it in
    // messages).
    TFolderLock(int folder, const std::string& shown);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    bool Held() const { return fd_ >= 0 || nested_; }

private:
    int fd_ = -1;
    bool nested_ = false;  // this thread held the folder's lock already
    dev_t device_ = 0;     // the folder
    ino_t inode_ = 0;
    int folder_ = -1;   // the folder, held open (O_PATH) while the lock is
    std::string path_;  // the lock file, for messages

    void Take(int folder, const std::string& shown);
};
// How long a TFolderLock waits for a lock another writer holds before it throws (60 s; a
// negative value brings that back).  For tests, and for programs that would rather fail sooner.
void SetFolderLockPatience(int milliseconds);
// The name of a folder's lock file (TFolderLock).
constexpr std::string_view kFolderLockName = ".pelorin-writers.lock";

}  // namespace FileModel
