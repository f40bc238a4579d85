/*
 * Watches folders and registry keys from background threads and calls a handler through
 * Synchronize when a selected change is seen. Each thread sleeps in poll on two descriptors, an
 * inotify queue and a wake signal. Setters only store options under a lock, raise optionsChanged_
 * and signal; the thread itself then reopens its watches. The folder monitor judges each event by
 * its mask, while the registry monitor rereads the hive file and compares snapshots. Options
 * belong in place before the suspended thread is started, since Execute opens the watch first.
 */
#include "components/kitClasses_Monitors.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "framework/runtime/Strings.h"

namespace kitClasses {

namespace {

// Shared by every folder monitor: option changes and the opening of watches serialise.
std::mutex& FolderMonitorLock()
{
    static std::mutex lock;
    return lock;
}

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// What a watched folder's own disappearance looks like: reported as a change of its name.
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

// Strips bytes of 32 and below from both ends. The unsigned cast keeps UTF-8 bytes above 127 from
// counting as negative and being stripped; an all-blank string ends with b equal to e and gives an
// empty result.
std::string Trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

std::mutex& RegistryMonitorLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

// The descriptor is non-blocking, so Clear returns at once even when nothing was signalled. If
// eventfd fails, fd_ is negative and the other methods skip it.
TWakeSignal::TWakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeSignal::~TWakeSignal()
{
    if (fd_ >= 0)
        close(fd_);
}

// Adds one to the eventfd counter. The descriptor then stays readable until Clear, so a signal
// sent before the thread reaches poll is not lost.
void TWakeSignal::Signal()
{
    const uint64_t one = 1;
    if (fd_ >= 0)
        (void)!write(fd_, &one, sizeof one);
}

// A single read takes the whole counter and resets it to zero, so several signals collapse into
// one wake-up.
void TWakeSignal::Clear()
{
    uint64_t count;
    if (fd_ >= 0)
        (void)!read(fd_, &count, sizeof count);
}

// Translates the change filter into the inotify events to ask for. The result may be wider than
// the filter, so FolderEventMatches has to check each event again. A size filter with a subtree,
// for example, gives IN_MODIFY | IN_CREATE.
uint32_t FolderWatchMask(uint32_t filter, bool watchSubtree)
{
    uint32_t mask = 0;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= kNameEvents | kSelfEvents;
    if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY))
        mask |= IN_ATTRIB;
    if (filter & FILE_NOTIFY_CHANGE_SIZE)
        mask |= IN_MODIFY;
    if (filter & FILE_NOTIFY_CHANGE_LAST_WRITE)
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS)
        mask |= IN_ACCESS;
    if (filter & FILE_NOTIFY_CHANGE_CREATION)
        mask |= IN_CREATE;
    // Creations are needed whatever the filter says, because ReadChanges learns of new subfolders
    // from them.
    if (watchSubtree)
        mask |= IN_CREATE;
    return mask;
}

// Decides whether one event is worth reporting. A new subfolder arrives as IN_CREATE with
// IN_ISDIR: it matches a folder-name or creation filter, but not a filter for file names alone.
bool FolderEventMatches(uint32_t filter, uint32_t ev)
{
    const bool isDir = (ev & IN_ISDIR) != 0;
    if (ev & (kNameEvents | kSelfEvents)) {
        if ((filter & FILE_NOTIFY_CHANGE_FILE_NAME) && !isDir)
            return true;
        // The self events are accepted as folder-name changes even without the IN_ISDIR bit.
        if ((filter & FILE_NOTIFY_CHANGE_DIR_NAME) && (isDir || (ev & kSelfEvents)))
            return true;
        if ((filter & FILE_NOTIFY_CHANGE_CREATION) && (ev & IN_CREATE))
            return true;
    }
    if ((ev & IN_ATTRIB) && (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)))
        return true;
    if ((ev & IN_MODIFY) && (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)))
        return true;
    if ((ev & IN_CLOSE_WRITE) && (filter & FILE_NOTIFY_CHANGE_LAST_WRITE))
        return true;
    if ((ev & IN_ACCESS) && (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS))
        return true;
    return false;
}

TkitFolderMonitorThread::TkitFolderMonitorThread(Threads::TThreadMethod onChange)
    : TkitThread(true), onChange_(std::move(onChange))
{
    SetFreeOnTerminate(true);
}

TkitFolderMonitorThread::~TkitFolderMonitorThread()
{
    // The thread must have ended before its descriptor is closed, because Execute polls and reads
    // it.
    EndThread();
    CloseWatches();
}

// Returns a copy made under the lock, since the setter may replace the string from another thread.
std::string TkitFolderMonitorThread::Directory() const
{
    std::lock_guard<std::mutex> lock(FolderMonitorLock());
    return directory_;
}

// Only stores the options and wakes the thread, so the descriptor and the watch map are changed by
// the running thread alone. A blank directory stands for the current folder at the time of the
// call; any other is kept untrimmed.
void TkitFolderMonitorThread::SetDirectoryOptions(const std::string& directory, bool watchSubtree, uint32_t notifyFilter)
{
    {
        std::lock_guard<std::mutex> lock(FolderMonitorLock());
        if (Trimmed(directory).empty()) {
            std::error_code ec;
            directory_ = std::filesystem::current_path(ec).string();
        } else {
            directory_ = directory;
        }
        watchSubtree_ = watchSubtree;
        notifyFilter_ = notifyFilter;
        optionsChanged_ = true;
    }
    // Signalled after the lock is released, so the woken thread does not run straight into it.
    wake_.Signal();
}

// Execute polls without a timeout, so a termination request has to make the wake descriptor
// readable before the loop can test Terminated.
void TkitFolderMonitorThread::TerminateRequested() { wake_.Signal(); }

// Closing the inotify descriptor drops all its kernel watches, so the map only needs clearing. The
// -1 makes a repeated call harmless.
void TkitFolderMonitorThread::CloseWatches()
{
    if (inotify_ >= 0)
        close(inotify_);
    inotify_ = -1;
    watches_.clear();
}

// Watches a folder and, with watchSubtree_, everything below it. The caller holds
// FolderMonitorLock, which is not recursive, so it must not be taken here. A folder that cannot be
// watched is skipped without an error, as it may have vanished meanwhile.
void TkitFolderMonitorThread::AddTree(const std::string& folder)
{
    const int wd = inotify_add_watch(inotify_, folder.c_str(), FolderWatchMask(notifyFilter_, watchSubtree_) | IN_ONLYDIR);
    if (wd < 0)
        return;
    // The watch is in place before the folder is listed, so a subfolder created in between shows
    // up as an event. Adding the same folder twice returns the same descriptor and just rewrites
    // this entry.
    watches_[wd] = folder;
    if (!watchSubtree_)
        return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Links to folders are not followed: a link back up the tree would never end.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            AddTree(it->path().string());
    }
}

// Replaces all watches according to the current options; the caller holds FolderMonitorLock.
// Failing on the top folder is an error, unlike failures below it, which AddTree passes over.
bool TkitFolderMonitorThread::OpenWatches(std::string& error)
{
    CloseWatches();
    // Cleared under the same lock that guards the options, so a later change raises it again.
    optionsChanged_ = false;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        error = "Cannot watch folder " + directory_ + ": " + std::strerror(errno);
        return false;
    }
    const int wd = inotify_add_watch(inotify_, directory_.c_str(), FolderWatchMask(notifyFilter_, watchSubtree_) | IN_ONLYDIR);
    if (wd < 0) {
        // The text is built before CloseWatches, whose close call could overwrite errno.
        error = "Cannot watch folder " + directory_ + ": " + std::strerror(errno);
        CloseWatches();
        return false;
    }
    watches_[wd] = directory_;
    if (watchSubtree_) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                AddTree(it->path().string());
    }
    return true;
}

// Empties the event queue and tells whether some event matched the filter. Reading goes on after a
// match, because later events may still add or remove watches.
bool TkitFolderMonitorThread::ReadChanges()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool selected = false;
    for (;;) {
        const ssize_t n = read(inotify_, buffer, sizeof buffer);
        // On the non-blocking descriptor an empty queue ends the loop with -1.
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(FolderMonitorLock());
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            // Events vary in length: the 16-byte header is followed by len bytes of padded name,
            // so a len of 16 moves off by 32.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (FolderEventMatches(notifyFilter_, ev->mask))
                selected = true;
            // The kernel has already dropped this watch, so only the map entry is left to remove.
            if (ev->mask & IN_IGNORED) {
                watches_.erase(ev->wd);
                continue;
            }
            // A new subfolder needs its own watches, as inotify does not descend. With "/data"
            // stored for the descriptor and the name "logs", AddTree gets "/data/logs".
            if (watchSubtree_ && (ev->mask & IN_CREATE) && (ev->mask & IN_ISDIR) && ev->len > 0) {
                auto it = watches_.find(ev->wd);
                if (it != watches_.end())
                    AddTree(it->second + "/" + ev->name);
            }
        }
    }
    return selected;
}

void TkitFolderMonitorThread::ReportFailure(const std::string& message)
{
    // Capturing message by reference works because Synchronize waits for the handler to finish.
    if (OnFailure && !Terminated())
        Synchronize([this, &message] { OnFailure(message); });
}

void TkitFolderMonitorThread::Execute()
{
    std::string error;
    bool opened;
    {
        std::lock_guard<std::mutex> lock(FolderMonitorLock());
        // The lock ends with this block, before ReportFailure waits for the main thread, where a
        // handler may want the same lock.
        opened = OpenWatches(error);
    }
    if (!opened) {
        ReportFailure(error);
        return;
    }
    while (!Terminated()) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ReportFailure("Cannot watch folder " + Directory() + ": " + std::strerror(errno));
            return;
        }
        // Cleared before optionsChanged_ is tested, so a change made after that test leaves a
        // fresh signal for the next poll.
        if (fds[1].revents & POLLIN)
            wake_.Clear();
        // ReadChanges has released the lock by now, so the handler may call SetDirectoryOptions
        // without both threads waiting for each other.
        if ((fds[0].revents & POLLIN) && ReadChanges() && !Terminated() && onChange_)
            Synchronize(onChange_);  // an exception from the handler ends the monitor
        if (Terminated())
            return;
        {
            std::lock_guard<std::mutex> lock(FolderMonitorLock());
            if (optionsChanged_)
                opened = OpenWatches(error);
        }
        if (!opened) {
            ReportFailure(error);
            return;
        }
    }
}

// ---- Registry monitor ----------------------------------------------------------------------

namespace {

bool SameText(std::string_view a, std::string_view b) { return Strings::SameTextAscii(a, b); }

// True when path is key itself or lies below it.
bool InSubtree(std::string_view path, std::string_view key)
{
    if (path.size() < key.size() || !SameText(path.substr(0, key.size()), key))
        return false;
    // A longer path must continue with a backslash: below "Soft\App" lies "Soft\App\X" but not
    // "Soft\Apple". An empty key matches every path.
    return path.size() == key.size() || key.empty() || path[key.size()] == '\\';
}

// Writes a key and its values as text that serves only for comparison. The path comes first, so
// equal values under different keys still differ.
void AppendValues(std::ostringstream& out, const Registry::TRegKey& k)
{
    out << k.Path << '\n';
    for (const Registry::TRegValue& v : k.Values)
        out << v.Name << '\x01' << static_cast<int>(v.Type) << '\x01' << v.Bytes << '\x01' << v.Integer << '\x01'
            << v.Float << '\n';
}

}  // namespace

// Condenses the watched part of a hive into two texts, so that finding a change is a string
// comparison. The root, an empty path, counts as existing even though it has no key record; a
// missing key leaves both texts empty.
TRegKeySnapshot SnapshotRegKey(const Registry::THive& hive, const std::string& key, bool watchSubtree)
{
    TRegKeySnapshot snap;
    const std::string path = Registry::NormalizeKeyPath(key);
    const Registry::TRegKey* k = path.empty() ? nullptr : hive.FindKey(path);
    snap.Exists = path.empty() || k != nullptr;
    if (!snap.Exists)
        return snap;
    std::ostringstream names, values;
    if (watchSubtree) {
        for (const Registry::TRegKey& each : hive.Keys())
            if (InSubtree(each.Path, path)) {
                names << each.Path << '\n';
                AppendValues(values, each);
            }
    } else {
        // Without the subtree only the direct subkey names and the key's own values count.
        for (const std::string& n : hive.SubKeyNames(path))
            names << n << '\n';
        if (k)
            AppendValues(values, *k);
    }
    snap.Names = names.str();
    snap.Values = values.str();
    return snap;
}

// The watched key appearing or vanishing is reported whatever the filter. Otherwise a changed
// value alone leaves Names equal and passes only with REG_NOTIFY_CHANGE_LAST_SET.
bool RegChangeSelected(const TRegKeySnapshot& before, const TRegKeySnapshot& after, uint32_t filter)
{
    if (before.Exists != after.Exists)
        return true;
    if ((filter & REG_NOTIFY_CHANGE_NAME) && before.Names != after.Names)
        return true;
    return (filter & REG_NOTIFY_CHANGE_LAST_SET) && before.Values != after.Values;
}

TkitRegistryMonitorThread::TkitRegistryMonitorThread(Threads::TThreadMethod onChange)
    : TkitThread(true), onChange_(std::move(onChange))
{
    SetFreeOnTerminate(true);
}

TkitRegistryMonitorThread::~TkitRegistryMonitorThread()
{
    EndThread();
    if (inotify_ >= 0)
        close(inotify_);
}

void TkitRegistryMonitorThread::SetRegistryKeyOptions(Registry::HKEY rootKey, const std::string& key, bool watchSubtree,
                                                      uint32_t notifyFilter)
{
    // Looked up before locking, so only plain assignments run under the lock. An empty name makes
    // OpenWatch fail later.
    const std::string hive = Registry::HiveFileName(rootKey);
    {
        std::lock_guard<std::mutex> lock(RegistryMonitorLock());
        hiveFile_ = hive;
        key_ = key;
        watchSubtree_ = watchSubtree;
        notifyFilter_ = notifyFilter;
        optionsChanged_ = true;
    }
    wake_.Signal();
}

void TkitRegistryMonitorThread::TerminateRequested() { wake_.Signal(); }

// Starts a fresh watch on the folder of the hive file; the caller holds RegistryMonitorLock.
bool TkitRegistryMonitorThread::OpenWatch(std::string& error)
{
    optionsChanged_ = false;
    if (inotify_ >= 0)
        close(inotify_);
    inotify_ = -1;
    if (hiveFile_.empty()) {
        error = "Cannot watch the registry: the root key has no hive in the store";
        return false;
    }
    // The store replaces a hive by renaming a new file over it, so the folder is watched.
    const std::filesystem::path folder = std::filesystem::path(hiveFile_).parent_path();
    std::error_code ec;
    // The folder may not exist before the first hive is written, and inotify needs something to
    // watch. An error here is ignored because adding the watch then fails and is reported.
    std::filesystem::create_directories(folder, ec);
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 ||
        inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ONLYDIR) < 0) {
        error = "Cannot watch the registry folder " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Copies the options under the lock and does the slow file work outside it, so setters are not
// held up by reading and parsing.
TRegKeySnapshot TkitRegistryMonitorThread::Read()
{
    std::string file, key;
    bool subtree;
    {
        std::lock_guard<std::mutex> lock(RegistryMonitorLock());
        file = hiveFile_;
        key = key_;
        subtree = watchSubtree_;
    }
    ++readings_;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return SnapshotRegKey(Registry::THive(), key, subtree);  // no hive yet: no keys
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return SnapshotRegKey(Registry::THive::Parse(text.str(), file), key, subtree);
    } catch (const Registry::ERegistryException&) {
        // Returning the previous snapshot makes the comparison in Execute find no difference.
        return last_;  // a damaged hive tells nothing; the store refuses it too
    }
}

void TkitRegistryMonitorThread::ReportFailure(const std::string& message)
{
    if (OnFailure && !Terminated())
        Synchronize([this, &message] { OnFailure(message); });
}

void TkitRegistryMonitorThread::Execute()
{
    std::string error;
    bool opened;
    {
        std::lock_guard<std::mutex> lock(RegistryMonitorLock());
        opened = OpenWatch(error);
    }
    if (!opened) {
        ReportFailure(error);
        return;
    }
    // The baseline is read after the watch is open, so a write in between is either in it already
    // or queued as an event.
    last_ = Read();
    keyExists_.store(last_.Exists);
    while (!Terminated()) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ReportFailure(std::string("Cannot watch the registry: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN)
            wake_.Clear();
        if (fds[0].revents & POLLIN) {
            alignas(inotify_event) char buffer[8 * 1024];
            // The events are discarded unread: they may concern other files in the folder, and the
            // snapshot comparison decides what changed.
            while (read(inotify_, buffer, sizeof buffer) > 0) {
            }
            const TRegKeySnapshot now = Read();
            uint32_t filter;
            {
                std::lock_guard<std::mutex> lock(RegistryMonitorLock());
                filter = notifyFilter_;
            }
            const bool selected = RegChangeSelected(last_, now, filter);
            // Stored even when the change was not selected, so it cannot surface in a later
            // comparison. keyExists_ is also updated before the handler runs.
            last_ = now;
            keyExists_.store(now.Exists);
            if (selected && !Terminated() && onChange_) {
                try {
                    Synchronize(onChange_);
                } catch (...) {
                    // A failing handler does not end the monitoring.
                }
            }
        }
        if (Terminated())
            return;
        bool reopen;
        {
            std::lock_guard<std::mutex> lock(RegistryMonitorLock());
            reopen = optionsChanged_;
            if (reopen)
                opened = OpenWatch(error);
        }
        if (reopen) {
            if (!opened) {
                ReportFailure(error);
                return;
            }
            // A new baseline is taken for the new options, so switching keys is not itself
            // reported as a change.
            last_ = Read();
            keyExists_.store(last_.Exists);
        }
    }
}

}  // namespace kitClasses
