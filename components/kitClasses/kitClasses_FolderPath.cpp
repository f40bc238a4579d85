#include "components/kitClasses/kitClasses_FolderPath.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kitClasses {

namespace {

// Links followed in one name before giving up, as the system does (MAXSYMLINKS).
constexpr int kMaxLinks = 40;
// Walks tried before a name that keeps changing under the walk counts as missing.
constexpr int kWalkTries = 3;
// What a folder or link on the way does that can change what the name names: it is moved,
// deleted, or loses a name (a link count change, as when another is renamed over it).
constexpr uint32_t kOnTheWayEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB;
// What brings a missing part of the name into the folder where it would be, or clears the
// way (a file standing at the name of a folder deleted).
constexpr uint32_t kArrivalEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE;

// A descriptor that closes itself.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    void Reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string ParentName(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return name.empty() ? std::string("..") : std::string();
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

std::vector<std::string> Parts(const std::string& text)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = std::min(text.find('/', begin), text.size());
        if (end > begin)
            parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

std::string ByDescriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Watches what a descriptor refers to (exactly that folder, whatever its name does meanwhile),
// or the entry part in the folder it refers to; by the name where the system offers no /proc.
int AddWatch(int inotify, int fd, const std::string& name, uint32_t mask, const std::string& part = {})
{
    const std::string byDescriptor = part.empty() ? ByDescriptor(fd) : ByDescriptor(fd) + "/" + part;
    const int wd = inotify_add_watch(inotify, byDescriptor.c_str(), mask);
    if (wd >= 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return wd;
    return inotify_add_watch(inotify, name.c_str(), mask);
}

// The name a folder has now, where the system tells it; else the name it was reached by.
std::string NameNow(int fd, const std::string& reachedBy)
{
    char name[PATH_MAX];
    const ssize_t n = ::readlink(ByDescriptor(fd).c_str(), name, sizeof name);
    return n > 0 && n < static_cast<ssize_t>(sizeof name) && name[0] == '/' ? std::string(name, static_cast<size_t>(n))
                                                                            : reachedBy;
}

bool SameFolder(const struct stat& a, dev_t device, ino_t inode)
{
    return a.st_dev == device && a.st_ino == inode;
}

// The walk of a name: what it passes is watched before the next part is looked up in it, so a
// change made after it has been passed is heard.
struct TFolderPathWalk {
    TFolderPathWalk(int inotifyFd, std::vector<TFolderWatchFailure>& failed) : inotify(inotifyFd), failures(failed) {}

    int inotify;
    std::vector<TFolderWatchFailure>& failures;
    std::unordered_map<int, TFolderWayPart> way;  // watch -> what it watches on the way
    int arrivalWatch = -1;
    std::string arrivalFolder;
    std::string missingName;
    int linksLeft = kMaxLinks;

    void OnTheWay(int fd, const std::string& name, const struct stat& st)
    {
        const int wd = AddWatch(inotify, fd, name, kOnTheWayEvents | IN_MASK_ADD);
        if (wd >= 0)
            way[wd] = {false, name, st.st_dev, st.st_ino};
        else
            failures.push_back({name, errno});
    }

    void Arrival(int fd, const std::string& folder, const std::string& part)
    {
        arrivalFolder = folder;
        missingName = part;
        arrivalWatch = AddWatch(inotify, fd, folder, kArrivalEvents | IN_MASK_ADD | IN_ONLYDIR);
        if (arrivalWatch < 0)
            failures.push_back({folder, errno});
    }

    // Walks text from the folder `at` (named atName, watched already or the start); returns
    // what the text names, open as a path, or an invalid descriptor with error.
    TFd Walk(TFd at, std::string atName, const std::string& text, int& error)
    {
        TFd cur = std::move(at);
        const std::vector<std::string> parts = Parts(text);
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            if (part == ".")
                continue;
            if (part == "..") {
                TFd up(::openat(cur.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!up.Valid()) {
                    error = errno;
                    return TFd();
                }
                cur = std::move(up);
                // Up from a folder reached through a link is up from where it really is.
                atName = NameNow(cur.Get(), ParentName(atName));
                continue;
            }
            const std::string name = Join(atName, part);
            TFd next(::openat(cur.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!next.Valid() || ::fstat(next.Get(), &st) != 0) {
                error = errno;
                if (error == ENOENT)
                    Arrival(cur.Get(), atName, part);
                return TFd();
            }
            if (S_ISLNK(st.st_mode)) {
                if (--linksLeft < 0) {
                    error = ELOOP;
                    return TFd();
                }
                // The link itself, not what it names: a new target is a new link.  (One gone
                // meanwhile needs no watch: the walk is made again.)
                const int wd = AddWatch(inotify, cur.Get(), name, kOnTheWayEvents | IN_MASK_ADD | IN_DONT_FOLLOW, part);
                if (wd >= 0)
                    way[wd] = {true, name, st.st_dev, st.st_ino};
                else if (errno != ENOENT)
                    failures.push_back({name, errno});
                char target[PATH_MAX];
                const ssize_t n = ::readlinkat(next.Get(), "", target, sizeof target - 1);
                if (n <= 0) {
                    error = n < 0 ? errno : ENOENT;
                    return TFd();
                }
                const std::string targetText(target, static_cast<size_t>(n));
                TFd from = targetText.front() == '/' ? TFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))
                                                     : TFd(::dup(cur.Get()));
                next = Walk(std::move(from), targetText.front() == '/' ? "/" : atName, targetText, error);
                if (!next.Valid())
                    return TFd();
                if (::fstat(next.Get(), &st) != 0) {
                    error = errno;
                    return TFd();
                }
            }
            if (!S_ISDIR(st.st_mode)) {
                // A file where a folder should be: it may yet make way for one.
                error = ENOTDIR;
                Arrival(cur.Get(), atName, part);
                return TFd();
            }
            cur = std::move(next);
            atName = name;
            if (i + 1 < parts.size())
                OnTheWay(cur.Get(), atName, st);
        }
        return cur;
    }
};

// Walks path until the walk and a plain look-up of the name agree, so that the watches were all
// in place before the name was last looked at.
TFd Resolve(TFolderPathWalk& walk, const std::string& path, int& error)
{
    for (int attempt = 0; attempt < kWalkTries; ++attempt) {
        walk.way.clear();
        walk.arrivalWatch = -1;
        walk.arrivalFolder.clear();
        walk.missingName.clear();
        walk.linksLeft = kMaxLinks;
        const bool absolute = !path.empty() && path.front() == '/';
        TFd start(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!start.Valid()) {
            error = errno;
            return TFd();
        }
        error = 0;
        TFd found = walk.Walk(std::move(start), absolute ? "/" : "", path, error);
        struct stat walked {}, named {};
        const bool lookedUp = ::stat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
        if (!found.Valid()) {
            if (!lookedUp)
                return TFd();
            continue;  // there now: walk again
        }
        if (::fstat(found.Get(), &walked) == 0 && lookedUp && SameFolder(named, walked.st_dev, walked.st_ino))
            return found;
    }
    error = ENOENT;  // it keeps changing: not there for now
    return TFd();
}

}  // namespace

std::string WatchError(int error)
{
    if (error == ENOSPC)
        return "the system's limit of watched folders is reached (fs.inotify.max_user_watches)";
    return std::strerror(error);
}

std::string WayFailureMessage(const TFolderWatchFailure& failure, const std::string& watched)
{
    return "Cannot watch " + failure.Folder + " on the way to " + watched + ": " + WatchError(failure.Error) +
           "; its moving would go unheard";
}

TFolderPathWatch::~TFolderPathWatch()
{
    if (mounts_ >= 0)
        ::close(mounts_);
}

int TFolderPathWatch::Walk(int& error, std::vector<TFolderWatchFailure>& failures, dev_t& device, ino_t& inode)
{
    TFolderPathWalk walk(inotify_, failures);
    TFd found = Resolve(walk, path_, error);
    way_ = std::move(walk.way);
    arrivalWatch_ = walk.arrivalWatch;
    arrivalFolder_ = std::move(walk.arrivalFolder);
    missingName_ = std::move(walk.missingName);
    if (!found.Valid())
        return -1;
    struct stat st {};
    if (::fstat(found.Get(), &st) != 0) {
        error = errno;
        return -1;
    }
    device = st.st_dev;
    inode = st.st_ino;
    return ::dup(found.Get());
}

int TFolderPathWatch::Watch(int inotify, const std::string& path, uint32_t folderMask, int& error,
                            std::vector<TFolderWatchFailure>& failures)
{
    // Opened before the walk: a mount made meanwhile is then a change of the table.
    if (mounts_ < 0)
        mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    path_ = path;
    inotify_ = inotify;
    folderWatch_ = -1;
    dead_ = false;
    heard_.clear();
    TFd found(Walk(error, failures, device_, inode_));
    if (!found.Valid())
        return -1;
    const int wd = AddWatch(inotify, found.Get(), path, folderMask | IN_MASK_ADD | IN_ONLYDIR);
    if (wd < 0) {
        error = errno;
        return -1;
    }
    way_.erase(wd);  // the folder itself (a name such as "a/b/.." passes it on the way)
    folderWatch_ = wd;
    return wd;
}

bool TFolderPathWatch::Notice(int wd, uint32_t mask, const std::string& nameInEvent)
{
    bool suspect = false;
    if (wd == folderWatch_ && folderWatch_ >= 0) {
        if (mask & IN_MOVE_SELF) {
            heard_.push_back({THint::OwnMoved, {}});
            suspect = true;
        }
        if (mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
            // The watch is over: the folder is gone whatever the name says now.
            heard_.push_back({mask & IN_UNMOUNT ? THint::Unmounted : THint::OwnDeleted, {}});
            dead_ = true;
            suspect = true;
        }
    }
    if (wd == arrivalWatch_ && arrivalWatch_ >= 0 && (mask & kArrivalEvents) && nameInEvent == missingName_)
        suspect = true;
    const auto it = way_.find(wd);
    if (it != way_.end() && (mask & (kOnTheWayEvents | IN_IGNORED | IN_UNMOUNT))) {
        heard_.push_back({THint::OnTheWay, it->second});
        suspect = true;
    }
    return suspect;
}

bool TFolderPathWatch::NoticeMounts(short revents)
{
    // The mount table is always readable; a change shows as POLLPRI (with POLLERR), once.
    if (!(revents & (POLLPRI | POLLERR)))
        return false;
    heard_.push_back({THint::Mounts, {}});
    return true;
}

std::string TFolderPathWatch::Check(const std::string& folderName)
{
    const std::string head = "The watched folder " + folderName;
    bool elsewhere = false;  // the name names another folder now
    if (!dead_) {
        std::vector<TFolderWatchFailure> ignored;
        int error = 0;
        dev_t device = 0;
        ino_t inode = 0;
        TFd found(Walk(error, ignored, device, inode));
        if (found.Valid() && device == device_ && inode == inode_) {
            // Still the same folder (moved away and back, say): go on, the way watched as it is now.
            way_.erase(folderWatch_);
            heard_.clear();
            return {};
        }
        if (!found.Valid() && error != ENOENT && error != ENOTDIR && error != ELOOP)
            return {};  // the name cannot be looked at (no access): nothing tells it changed
        elsewhere = found.Valid();
    }
    return Reason(head, elsewhere);
}

std::string TFolderPathWatch::Reason(const std::string& head, bool elsewhere) const
{
    bool mounts = false;
    for (const THeard& h : heard_) {
        switch (h.Kind) {
        case THint::Mounts: mounts = true; break;
        case THint::OwnMoved: return head + " was moved or renamed";
        case THint::OwnDeleted: return head + " was deleted";
        case THint::Unmounted: return head + " is gone: its file system was unmounted";
        case THint::OnTheWay: {
            // Only what is no longer at its name explains it: another folder on the way may
            // have been touched in the same moment.  (A folder reached through a link goes by
            // the link's name, so folders are looked up through links, links not.)
            struct stat st {};
            const int found = h.Part.Link ? ::lstat(h.Part.Name.c_str(), &st) : ::stat(h.Part.Name.c_str(), &st);
            if (found == 0 && SameFolder(st, h.Part.Device, h.Part.Inode))
                continue;
            if (h.Part.Link)
                return head + " is no longer at its name: the link " + h.Part.Name + " on its way was changed";
            return head + " was moved or renamed with the folder " + h.Part.Name + " above it";
        }
        }
    }
    if (mounts)
        return head + " is no longer at its name: a file system was mounted or unmounted there or on its way";
    return elsewhere ? head + " was replaced by another folder" : head + " is no longer at its name";
}

TFolderWait WaitForFolderAt(const std::string& path, int wakeFd, std::string& reason,
                            std::vector<TFolderWatchFailure>& failures)
{
    for (;;) {
        TFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!inotify.Valid()) {
            reason = WatchError(errno);
            return TFolderWait::Failed;
        }
        TFolderPathWatch way;
        int error = 0;
        const size_t reported = failures.size();
        if (way.Watch(inotify.Get(), path, IN_DELETE_SELF, error, failures) >= 0)
            return TFolderWait::Arrived;
        if (error != ENOENT && error != ENOTDIR) {
            reason = WatchError(error);
            return TFolderWait::Failed;
        }
        for (size_t i = reported; i < failures.size(); ++i)
            if (failures[i].Folder == way.ArrivalFolder()) {
                reason = "cannot watch " + failures[i].Folder + ", where it would appear: " + WatchError(failures[i].Error);
                failures.erase(failures.begin() + static_cast<std::ptrdiff_t>(i));
                return TFolderWait::Failed;
            }
        // Sleep until something on the way changes; names made beside it are not looked at.
        for (bool relevant = false; !relevant;) {
            pollfd fds[3] = {{inotify.Get(), POLLIN, 0}, {wakeFd, POLLIN, 0}, {way.MountsFd(), POLLPRI, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                reason = std::strerror(errno);
                return TFolderWait::Failed;
            }
            if (fds[1].revents & POLLIN)
                return TFolderWait::Woken;
            if (way.NoticeMounts(fds[2].revents))
                relevant = true;
            alignas(inotify_event) char buffer[4 * 1024];
            for (ssize_t n; (n = ::read(inotify.Get(), buffer, sizeof buffer)) > 0;)
                for (ssize_t off = 0; off < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                    if ((ev->mask & IN_Q_OVERFLOW) || way.Notice(ev->wd, ev->mask, ev->len > 0 ? ev->name : ""))
                        relevant = true;
                }
        }
    }
}

}  // namespace kitClasses
