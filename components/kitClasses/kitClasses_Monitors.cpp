#include "components/kitClasses/kitClasses_Monitors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"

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
// What a subtree watch needs to follow the tree: folders made, moved in, out and about.
constexpr uint32_t kFollowEvents = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;

// File systems made up by the kernel: their folders are processes, devices and settings, not
// files, and some hold tens of thousands of them.
constexpr unsigned long kPseudoFileSystems[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x1cd1,      // devpts
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0x62656570,  // configfs
    0xde5e81e4,  // efivarfs
};

bool PseudoFileSystem(unsigned long type)
{
    return std::find(std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems), type) != std::end(kPseudoFileSystems);
}

// What tells one mount from another: the mount's number where the kernel gives it (so a bind
// mount of the same disk counts as another mount too), else the device.
std::optional<uint64_t> MountOf(const std::string& path, bool followLink = false)
{
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    if (sx.stx_mask & STATX_MNT_ID)
        return sx.stx_mnt_id;
    return (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
}

// The mount a subtree watch of root stays on; none where it does not descend at all (a pseudo
// file system, or a root that cannot be looked at).
std::optional<uint64_t> DescentMount(const std::string& root)
{
    struct statfs fs {};
    if (::statfs(root.c_str(), &fs) != 0 || PseudoFileSystem(static_cast<unsigned long>(fs.f_type)))
        return std::nullopt;
    return MountOf(root, true);  // a watched link is watched as the folder it names
}

// The folder without separators at its end ("/" stays), so names below it join with one.
std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Whether path is folder itself or lies below it.
bool Below(const std::string& path, const std::string& folder)
{
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
}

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

std::atomic<int> gMonitorThreads{0};

}  // namespace

int MonitorThreadsAlive() { return gMonitorThreads.load(); }

TWakeSignal::TWakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeSignal::~TWakeSignal()
{
    if (fd_ >= 0)
        close(fd_);
}

void TWakeSignal::Signal()
{
    const uint64_t one = 1;
    if (fd_ >= 0)
        (void)!write(fd_, &one, sizeof one);
}

void TWakeSignal::Clear()
{
    uint64_t count;
    if (fd_ >= 0)
        (void)!read(fd_, &count, sizeof count);
}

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
    if (watchSubtree)
        mask |= kFollowEvents;
    return mask;
}

bool FolderWatchDescends(const std::string& root, const std::string& child)
{
    const auto mount = DescentMount(root);
    return mount && MountOf(child) == mount;
}

bool FolderEventMatches(uint32_t filter, uint32_t ev)
{
    const bool isDir = (ev & IN_ISDIR) != 0;
    if (ev & (kNameEvents | kSelfEvents)) {
        if ((filter & FILE_NOTIFY_CHANGE_FILE_NAME) && !isDir)
            return true;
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
    ++gMonitorThreads;
}

TkitFolderMonitorThread::~TkitFolderMonitorThread()
{
    EndThread();
    CloseWatches();
    --gMonitorThreads;
}

std::string TkitFolderMonitorThread::Directory() const
{
    std::lock_guard<std::mutex> lock(FolderMonitorLock());
    return directory_;
}

std::vector<std::string> TkitFolderMonitorThread::WatchedFolders() const
{
    std::lock_guard<std::mutex> lock(FolderMonitorLock());
    std::vector<std::string> folders;
    for (const auto& [wd, folder] : watches_)
        folders.push_back(folder);
    std::sort(folders.begin(), folders.end());
    return folders;
}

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
    wake_.Signal();
}

void TkitFolderMonitorThread::TerminateRequested() { wake_.Signal(); }

void TkitFolderMonitorThread::CloseWatches()
{
    if (inotify_ >= 0)
        close(inotify_);
    inotify_ = rootWatch_ = -1;
    watches_.clear();
    addedAt_.clear();
    moved_.clear();
}

void TkitFolderMonitorThread::AddTree(const std::string& folder)
{
    // IN_MASK_ADD: a folder that is also on the way to the watched one keeps that watch too.
    const int wd = inotify_add_watch(inotify_, folder.c_str(),
                                     FolderWatchMask(notifyFilter_, watchSubtree_) | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd < 0) {
        // A folder gone (or replaced by a file) before its watch came needs none.
        if (errno != ENOENT && errno != ENOTDIR)
            failures_.push_back({folder, errno});
        return;
    }
    // A folder watched already (one renamed or moved inside the tree) keeps its descriptor:
    // only its name changes.
    watches_[wd] = folder;
    addedAt_[wd] = serial_;
    if (watchSubtree_)
        AddChildren(folder);
}

void TkitFolderMonitorThread::AddChildren(const std::string& folder)
{
    if (!rootMount_)
        return;  // a pseudo file system, or a root that cannot be told apart from other mounts
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // Links to folders are not followed: a link back up the tree would never end.  Other
        // mounts are not entered: "/" would take in /proc, /sys and every other disk.
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError) && OnRootMount(it->path().string()))
            AddTree(it->path().string());
    }
    if (ec && ec.value() != ENOENT && ec.value() != ENOTDIR)
        failures_.push_back({folder, ec.value()});
}

bool TkitFolderMonitorThread::OnRootMount(const std::string& folder) const
{
    // A folder that cannot be looked at is tried all the same: its watch then fails with the
    // reason, which is reported.
    const auto mount = MountOf(folder);
    return rootMount_ && (!mount || mount == rootMount_);
}

bool TkitFolderMonitorThread::OpenWatches(std::string& error, int& errorCode)
{
    CloseWatches();
    failures_.clear();
    goneReason_.clear();
    optionsChanged_ = false;
    rootPath_ = WithoutTrailingSlash(directory_);
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        errorCode = errno;
        error = "Cannot watch folder " + directory_ + ": " + WatchError(errorCode);
        return false;
    }
    // The folder's own going is always heard, whatever the filter, and so is that of every
    // folder and link on its way: any of them ends the watch of this name.
    const int wd = path_.Watch(inotify_, rootPath_, FolderWatchMask(notifyFilter_, watchSubtree_) | kSelfEvents,
                               errorCode, wayFailures_);
    if (wd < 0) {
        error = "Cannot watch folder " + directory_ + ": " + WatchError(errorCode);
        CloseWatches();
        return false;
    }
    rootWatch_ = wd;
    rootMount_ = DescentMount(directory_);
    watches_[wd] = rootPath_;
    if (watchSubtree_)
        AddChildren(rootPath_);
    return true;
}

std::vector<int> TkitFolderMonitorThread::WatchesBelow(const std::string& folder) const
{
    std::vector<int> found;
    for (const auto& [wd, path] : watches_)
        if (Below(path, folder))
            found.push_back(wd);
    return found;
}

void TkitFolderMonitorThread::FollowEvent(int wd, uint32_t mask, uint32_t cookie, const std::string& name)
{
    if (mask & IN_IGNORED) {
        watches_.erase(wd);
        addedAt_.erase(wd);
        return;
    }
    const auto it = watches_.find(wd);
    if (it == watches_.end() || !(mask & IN_ISDIR) || name.empty())
        return;
    const std::string path = (std::filesystem::path(it->second) / name).string();
    if (mask & IN_MOVED_FROM) {
        // Moved away: out of the tree unless its arrival (the same cookie) follows, or it comes
        // back under another move before the batch ends (its watches are then added again).
        moved_[cookie] = {serial_, WatchesBelow(path)};
    } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
        if (mask & IN_MOVED_TO)
            moved_.erase(cookie);
        if (OnRootMount(path))
            AddTree(path);
    }
}

void TkitFolderMonitorThread::Rescan()
{
    // Folders made, moved in, renamed or moved out meanwhile may be among the lost events:
    // walk the tree again (folders watched already keep their watches under their names of
    // now) and let go of every watch the walk did not reach.
    const uint64_t walk = ++serial_;
    addedAt_[rootWatch_] = walk;
    AddChildren(rootPath_);
    for (auto it = watches_.begin(); it != watches_.end();) {
        const auto added = addedAt_.find(it->first);
        if (it->first != rootWatch_ && (added == addedAt_.end() || added->second < walk)) {
            inotify_rm_watch(inotify_, it->first);
            if (added != addedAt_.end())
                addedAt_.erase(added);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    moved_.clear();
}

void TkitFolderMonitorThread::DropMovedOut()
{
    for (const auto& [cookie, move] : moved_)
        for (int wd : move.Watches) {
            const auto added = addedAt_.find(wd);
            if (added == addedAt_.end() || added->second > move.Serial)
                continue;  // gone already, or back in the tree
            watches_.erase(wd);
            addedAt_.erase(added);
            inotify_rm_watch(inotify_, wd);
        }
    moved_.clear();
}

bool TkitFolderMonitorThread::ReadChanges()
{
    // The test seam may hold the monitor here while changes pile up, and have them lost.
    const bool lose = LoseEventsForTest && LoseEventsForTest();
    alignas(inotify_event) char buffer[16 * 1024];
    bool selected = false;
    {
        std::lock_guard<std::mutex> lock(FolderMonitorLock());
        bool lost = lose;
        bool suspect = false;  // the watched name may no longer name the watched folder
        for (;;) {
            const ssize_t n = read(inotify_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n && !lose;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                ++serial_;
                if (ev->mask & IN_Q_OVERFLOW) {
                    lost = true;
                    continue;
                }
                const std::string name = ev->len > 0 ? std::string(ev->name) : std::string();
                if (path_.Notice(ev->wd, ev->mask, name))
                    suspect = true;
                // Events of the watches on the way are no changes of the tree.
                if (watches_.count(ev->wd) && FolderEventMatches(notifyFilter_, ev->mask))
                    selected = true;
                if (watchSubtree_ || (ev->mask & IN_IGNORED))
                    FollowEvent(ev->wd, ev->mask, ev->cookie, name);
            }
        }
        if (lost) {
            // Whatever was lost may have been a change, or the folder's own move.
            selected = suspect = true;
            if (watchSubtree_)
                Rescan();
        }
        // A folder moved within the tree has both halves of its move in one batch; a half
        // without the other left the tree.
        DropMovedOut();
        if (suspect && goneReason_.empty())
            goneReason_ = path_.Check(rootPath_);
    }
    ReportWatchFailures();
    return selected;
}

void TkitFolderMonitorThread::ReportFailure(const std::string& message)
{
    if (OnFailure && !Terminated())
        Synchronize([this, &message] { OnFailure(message); });
}

void TkitFolderMonitorThread::ReportPartFailure(const std::string& message)
{
    if (OnWatchFailure && !Terminated())
        Synchronize([this, &message] { OnWatchFailure(message); });
}

void TkitFolderMonitorThread::ReportWatchFailures()
{
    std::vector<TFolderWatchFailure> failures, way;
    std::string root;
    {
        std::lock_guard<std::mutex> lock(FolderMonitorLock());
        failures.swap(failures_);
        way.swap(wayFailures_);
        root = rootPath_;
    }
    if (!failures.empty()) {
        const TFolderWatchFailure& first = failures.front();
        ReportPartFailure(failures.size() == 1 ? "Cannot watch the folder " + first.Folder + ": " + WatchError(first.Error)
                                               : "Cannot watch " + std::to_string(failures.size()) +
                                                     " folders below " + root + ", among them " + first.Folder + ": " +
                                                     WatchError(first.Error));
    }
    // Each folder on the way once: the way is walked again after every change on it.
    for (const TFolderWatchFailure& f : way)
        if (wayReported_.insert(f.Folder).second)
            ReportPartFailure(WayFailureMessage(f, "the watched folder " + root));
}

void TkitFolderMonitorThread::SetWaitForFolder(bool wait)
{
    std::lock_guard<std::mutex> lock(FolderMonitorLock());
    waitForFolder_ = wait;
}

bool TkitFolderMonitorThread::WaitsForFolder() const
{
    std::lock_guard<std::mutex> lock(FolderMonitorLock());
    return waitForFolder_;
}

TkitFolderMonitorThread::TAwait TkitFolderMonitorThread::AwaitFolder()
{
    while (!Terminated()) {
        std::string folder;
        {
            std::lock_guard<std::mutex> lock(FolderMonitorLock());
            if (optionsChanged_)
                return TAwait::OptionsChanged;
            folder = WithoutTrailingSlash(directory_);
        }
        std::string reason;
        std::vector<TFolderWatchFailure> way;
        const TFolderWait result = WaitForFolderAt(folder, wake_.Fd(), reason, way);
        {
            std::lock_guard<std::mutex> lock(FolderMonitorLock());
            wayFailures_.insert(wayFailures_.end(), way.begin(), way.end());
        }
        ReportWatchFailures();
        switch (result) {
        case TFolderWait::Arrived: return TAwait::Arrived;
        case TFolderWait::Woken: wake_.Clear(); break;
        case TFolderWait::Failed:
            ReportFailure("Cannot wait for the watched folder " + folder + " to come back: " + reason +
                          "; the monitor ended");
            return TAwait::Ended;
        }
    }
    return TAwait::Ended;
}

TkitFolderMonitorThread::TStart TkitFolderMonitorThread::StartWatching(bool comingBack)
{
    std::string error;
    int errorCode = 0;
    bool opened;
    {
        std::lock_guard<std::mutex> lock(FolderMonitorLock());
        opened = OpenWatches(error, errorCode);
    }
    if (!opened) {
        // A folder that came back and went again before it was watched is waited for again.
        if (comingBack && (errorCode == ENOENT || errorCode == ENOTDIR))
            return TStart::Missing;
        ReportFailure(error);
        return TStart::Failed;
    }
    ReportWatchFailures();
    return TStart::Watching;
}

bool TkitFolderMonitorThread::WatchAgainWhenBack()
{
    for (;;) {
        const TAwait await = AwaitFolder();
        if (await == TAwait::Ended || Terminated())
            return false;
        switch (StartWatching(await == TAwait::Arrived)) {
        case TStart::Watching: return true;
        case TStart::Failed: return false;
        case TStart::Missing: break;
        }
    }
}

void TkitFolderMonitorThread::Execute()
{
    if (StartWatching(false) != TStart::Watching)
        return;
    while (!Terminated()) {
        pollfd fds[3] = {{inotify_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}, {path_.MountsFd(), POLLPRI, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            ReportFailure("Cannot watch folder " + Directory() + ": " + std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN)
            wake_.Clear();
        if (path_.NoticeMounts(fds[2].revents)) {
            std::lock_guard<std::mutex> lock(FolderMonitorLock());
            if (goneReason_.empty())
                goneReason_ = path_.Check(rootPath_);
        }
        if ((fds[0].revents & POLLIN) && ReadChanges() && !Terminated() && onChange_)
            Synchronize(onChange_);  // an exception from the handler ends the monitor
        if (Terminated())
            return;
        std::string gone;
        bool reopen;
        {
            std::lock_guard<std::mutex> lock(FolderMonitorLock());
            gone.swap(goneReason_);
            if (!gone.empty())
                CloseWatches();  // nothing is watched now: WatchedFolders says so
            reopen = optionsChanged_;
        }
        if (!gone.empty()) {
            if (!WaitsForFolder()) {
                ReportFailure(gone + "; the monitor ended");
                return;
            }
            ReportPartFailure(gone + "; waiting for it to come back");
            if (!WatchAgainWhenBack())
                return;
            if (onChange_ && !Terminated())
                Synchronize(onChange_);  // the folder there now is another one: all of it changed
        } else if (reopen && StartWatching(false) != TStart::Watching) {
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
    return path.size() == key.size() || key.empty() || path[key.size()] == '\\';
}

void AppendValues(std::ostringstream& out, const Registry::TRegKey& k)
{
    out << k.Path << '\n';
    for (const Registry::TRegValue& v : k.Values)
        out << v.Name << '\x01' << static_cast<int>(v.Type) << '\x01' << v.Bytes << '\x01' << v.Integer << '\x01'
            << v.Float << '\n';
}

}  // namespace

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
        for (const std::string& n : hive.SubKeyNames(path))
            names << n << '\n';
        if (k)
            AppendValues(values, *k);
    }
    snap.Names = names.str();
    snap.Values = values.str();
    return snap;
}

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
    ++gMonitorThreads;
}

TkitRegistryMonitorThread::~TkitRegistryMonitorThread()
{
    EndThread();
    CloseWatch();
    --gMonitorThreads;
}

void TkitRegistryMonitorThread::SetRegistryKeyOptions(Registry::HKEY rootKey, const std::string& key, bool watchSubtree,
                                                      uint32_t notifyFilter)
{
    FG_REQUIRE(Threads::IsMainThread());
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

void TkitRegistryMonitorThread::CloseWatch()
{
    if (inotify_ >= 0)
        close(inotify_);
    inotify_ = folderWatch_ = -1;
    watchesFolder_.store(false);
}

bool TkitRegistryMonitorThread::OpenWatch(std::string& error)
{
    optionsChanged_ = false;
    CloseWatch();
    if (hiveFile_.empty()) {
        error = "Cannot watch the registry: the root key has no hive in the store";
        return false;
    }
    // The store replaces a hive by renaming a new file over it, so the folder is watched.
    folder_ = std::filesystem::path(hiveFile_).parent_path().string();
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        error = "Cannot watch the registry folder " + folder_ + ": " + WatchError(errno);
        return false;
    }
    constexpr uint32_t kHiveFolderEvents =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
    int code = 0;
    folderWatch_ = path_.Watch(inotify_, folder_, kHiveFolderEvents, code, wayFailures_);
    if (folderWatch_ >= 0) {
        watchesFolder_.store(true);
        return true;
    }
    CloseWatch();
    if (code == ENOENT || code == ENOTDIR)
        return true;  // not made yet, or gone: the loop waits for it
    error = "Cannot watch the registry folder " + folder_ + ": " + WatchError(code);
    return false;
}

bool TkitRegistryMonitorThread::ReadEvents(bool& folderGone)
{
    alignas(inotify_event) char buffer[8 * 1024];
    bool changed = false, suspect = false;
    for (ssize_t n; (n = read(inotify_, buffer, sizeof buffer)) > 0;)
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW)
                changed = suspect = true;
            else if (path_.Notice(ev->wd, ev->mask, ev->len > 0 ? ev->name : ""))
                suspect = true;
            if (ev->wd == folderWatch_)
                changed = true;
        }
    if (suspect && !path_.Check(folder_).empty())
        folderGone = changed = true;
    return changed;
}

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
    // Counted once read, so that a change made after Readings() grew is one this reading
    // did not see.
    struct TCount {
        std::atomic<int64_t>& readings;
        ~TCount() { ++readings; }
    } count{readings_};
    // Never waits on what stands at the hive's name: a pipe put there would hold the monitor
    // for good, deaf to the hive that comes back after it.
    std::string text;
    switch (FileModel::ReadWholeFile(file, text)) {
    case FileModel::ioOk:
        break;
    case FileModel::ioFileNotFound:
    case FileModel::ioPathNotFound:
        return SnapshotRegKey(Registry::THive(), key, subtree);  // no hive (or no folder): no keys
    default:
        return last_;  // a pipe, a folder, an unreadable file: it tells nothing, as a damaged hive
    }
    try {
        return SnapshotRegKey(Registry::THive::Parse(text, file), key, subtree);
    } catch (const Registry::ERegistryException&) {
        return last_;  // a damaged hive tells nothing; the store refuses it too
    }
}

void TkitRegistryMonitorThread::ReportFailure(const std::string& message)
{
    if (OnFailure && !Terminated())
        Synchronize([this, &message] { OnFailure(message); });
}

void TkitRegistryMonitorThread::ReportWayFailures()
{
    std::vector<TFolderWatchFailure> way;
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(RegistryMonitorLock());
        way.swap(wayFailures_);
        folder = folder_;
    }
    for (const TFolderWatchFailure& f : way)
        if (wayReported_.insert(f.Folder).second && OnWatchFailure && !Terminated()) {
            const std::string message = WayFailureMessage(f, "the registry folder " + folder);
            Synchronize([this, &message] { OnWatchFailure(message); });
        }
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
    ReportWayFailures();
    last_ = Read();
    keyExists_.store(last_.Exists);
    while (!Terminated()) {
        bool changed = false;  // the hive may have changed: read it and report what did
        bool reopen = false;   // the folder went, or came back: watch what stands at its name now
        if (inotify_ < 0) {
            // No folder, so no hive: wait until the store makes it again.
            std::string folder, reason;
            {
                std::lock_guard<std::mutex> lock(RegistryMonitorLock());
                folder = folder_;
            }
            std::vector<TFolderWatchFailure> way;
            const TFolderWait wait = WaitForFolderAt(folder, wake_.Fd(), reason, way);
            {
                std::lock_guard<std::mutex> lock(RegistryMonitorLock());
                wayFailures_.insert(wayFailures_.end(), way.begin(), way.end());
            }
            ReportWayFailures();
            if (wait == TFolderWait::Failed) {
                ReportFailure("Cannot wait for the registry folder " + folder + " to be made: " + reason +
                              "; the monitor ended");
                return;
            }
            if (wait == TFolderWait::Woken)
                wake_.Clear();
            reopen = wait == TFolderWait::Arrived;
        } else {
            pollfd fds[3] = {{inotify_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}, {path_.MountsFd(), POLLPRI, 0}};
            if (poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                ReportFailure(std::string("Cannot watch the registry: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents & POLLIN)
                wake_.Clear();
            if (fds[0].revents & POLLIN)
                changed = ReadEvents(reopen);
            if (path_.NoticeMounts(fds[2].revents) && !path_.Check(folder_).empty())
                reopen = changed = true;
        }
        if (Terminated())
            return;
        bool newOptions;
        {
            std::lock_guard<std::mutex> lock(RegistryMonitorLock());
            newOptions = optionsChanged_;
            if (newOptions || reopen)
                opened = OpenWatch(error);
        }
        if (newOptions || reopen) {
            if (!opened) {
                ReportFailure(error);
                return;
            }
            ReportWayFailures();
        }
        if (newOptions) {
            // Other options, another key: what it holds now is where changes count from.
            last_ = Read();
            keyExists_.store(last_.Exists);
            continue;
        }
        if (!changed && !reopen)
            continue;
        const TRegKeySnapshot now = Read();
        uint32_t filter;
        {
            std::lock_guard<std::mutex> lock(RegistryMonitorLock());
            filter = notifyFilter_;
        }
        const bool selected = RegChangeSelected(last_, now, filter);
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
}

}  // namespace kitClasses
