// The one path rule: a path is walked a step at a time by descriptors, from the root (or the
// working folder) down, and every symbolic link met on the way, not only at the last step, is
// judged before it is followed.  What was judged is what is used: each step is opened relative
// to the folder opened before it (O_PATH | O_NOFOLLOW), so nothing swapped in meanwhile is met.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"

namespace FileModel {

namespace {

constexpr int kMaxLinkSteps = 40;  // the system's own limit on links in one walk
constexpr int kStepFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Whether a link's maker is trusted whatever it names: this user, or the administrator.
bool MadeByTrusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }


// The text of the link opened (O_PATH) as at; false with errno set.
bool LinkText(int at, std::string& text)
{
    text.assign(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(at, "", text.data(), text.size());
    if (n < 0)
        return false;
    if (static_cast<std::size_t>(n) >= text.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    text.resize(static_cast<std::size_t>(n));
    return true;
}

struct TWalk {
    int Links = 0;
    int Depth = 0;  // links being followed around the step in hand
    TRefusedLink* Refused = nullptr;
};

// Walks path from the folder from (a descriptor; an absolute path starts at the root) to its
// last step, which is followed where it is a link only with followLast.  0 with folder and name
// set (name "." where the path names a folder itself), or errno.
int WalkFrom(int from, std::string_view path, bool followLast, TWalk& walk, TDescriptor& folder, std::string& name)
{
    TDescriptor dir(path.starts_with('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                          : ::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return errno;
    const std::vector<std::string_view> steps = Paths::StepsOf(path);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string step(steps[i]);
        const bool last = i + 1 == steps.size();
        if (step == "..") {
            TDescriptor up(::openat(dir.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up)
                return errno;
            dir = std::move(up);
            continue;
        }
        if (last && !followLast) {
            folder = std::move(dir);
            name = step;
            return 0;
        }
        TDescriptor at(::openat(dir.Get(), step.c_str(), kStepFlags));
        if (!at) {
            if (errno == ENOENT && last) {
                folder = std::move(dir);
                name = step;
                return 0;
            }
            return errno;
        }
        struct stat st {};
        if (::fstat(at.Get(), &st) != 0)
            return errno;
        if (!S_ISLNK(st.st_mode)) {
            if (last) {
                folder = std::move(dir);
                name = step;
                return 0;
            }
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            dir = std::move(at);
            continue;
        }
        if (++walk.Links > kMaxLinkSteps)
            return ELOOP;
        std::string text;
        if (!LinkText(at.Get(), text))
            return errno;
        TDescriptor leadsTo;
        std::string leadsName;
        ++walk.Depth;
        const int failure = WalkFrom(dir.Get(), text, true, walk, leadsTo, leadsName);
        --walk.Depth;
        if (failure != 0)
            return failure;
        // In a sticky folder that every user may write (/tmp), the kernel's own rule holds too,
        // whatever the machine's sysctl says: a link there is followed only for its maker or the
        // folder's owner.  Another user may plant a link to a file of their own that this user
        // may write, and have this user's bytes land in it.
        struct stat holder {};
        if (::fstat(dir.Get(), &holder) != 0)
            return errno;
        const bool stickyShared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
        if (stickyShared && st.st_uid != ::geteuid() && st.st_uid != holder.st_uid) {
            if (walk.Refused) {
                walk.Refused->Owner = st.st_uid;
                walk.Refused->AtLastStep = last && walk.Depth == 0;
                walk.Refused->Link = DescriptorPath(dir.Get()) + "/" + step;
                walk.Refused->InStickyFolder = true;
            }
            return EACCES;
        }
        // Another user's link is followed only to what they own themselves: there it can hand
        // this user nothing that user could not have handed over anyway.
        if (!MadeByTrusted(st.st_uid)) {
            struct stat named {};
            if (::fstatat(leadsTo.Get(), leadsName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                named.st_uid != st.st_uid) {
                if (walk.Refused) {
                    walk.Refused->Owner = st.st_uid;
                    walk.Refused->AtLastStep = last && walk.Depth == 0;
                    walk.Refused->Link = DescriptorPath(dir.Get()) + "/" + step;
                }
                return EACCES;
            }
        }
        if (last) {
            folder = std::move(leadsTo);
            name = std::move(leadsName);
            return 0;
        }
        TDescriptor next(::openat(leadsTo.Get(), leadsName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return errno == ELOOP ? ENOTDIR : errno;
        dir = std::move(next);
    }
    folder = std::move(dir);
    name = ".";
    return 0;
}

}  // namespace

TDescriptor::~TDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int TDescriptor::Release() { return std::exchange(fd_, -1); }

int Reach(const std::string& path, TPlace& place, TLastStep last, TRefusedLink* refused)
{
    if (path.empty())
        return ENOENT;
    TWalk walk;
    walk.Refused = refused;
    TDescriptor folder;
    std::string name;
    const int failure = WalkFrom(AT_FDCWD, path, last == TLastStep::Follow, walk, folder, name);
    if (failure != 0)
        return failure;
    place.Folder = std::move(folder);
    place.Name = std::move(name);
    return 0;
}

std::string TPlace::Path() const
{
    const std::string folder = DescriptorPath(Folder.Get());
    return Name == "." ? folder : (folder == "/" ? "/" : folder + "/") + Name;
}

std::string TPlace::Anchored() const { return "/proc/self/fd/" + std::to_string(Folder.Get()) + "/" + Name; }

int RenameByRule(const std::string& from, const std::string& to, unsigned flags)
{
    TPlace a, b;
    int failure = Reach(from, a, TLastStep::Keep);
    if (failure == 0)
        failure = Reach(to, b, TLastStep::Keep);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return ::renameat2(a.Folder.Get(), a.Name.c_str(), b.Folder.Get(), b.Name.c_str(), flags);
}

int OpenByRule(const std::string& path, int flags, mode_t mode, TLastStep last)
{
    TPlace place;
    if (const int failure = Reach(path, place, last); failure != 0) {
        errno = failure;
        return -1;
    }
    return ::openat(place.Folder.Get(), place.Name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int RemoveByRule(const std::string& path, int flags)
{
    TPlace place;
    if (const int failure = Reach(path, place, TLastStep::Keep); failure != 0) {
        errno = failure;
        return -1;
    }
    return ::unlinkat(place.Folder.Get(), place.Name.c_str(), flags);
}

std::string PathRuleRefusal(const std::string& path, TLastStep last)
{
    TPlace place;
    TRefusedLink refused;
    if (Reach(path, place, last, &refused) != EACCES || refused.Link.empty())
        return {};
    const std::string maker = Paths::UserText(refused.Owner);
    if (refused.InStickyFolder) {
        const std::string where = " in the sticky folder \"" + Paths::FolderOf(refused.Link) +
                                  "\", where only a link of this user's or the folder owner's is followed";
        if (refused.AtLastStep)
            return "it is a symbolic link made by " + maker + where;
        return "it leads through the symbolic link \"" + refused.Link + "\" made by " + maker + where;
    }
    if (refused.AtLastStep)
        return "it is a symbolic link made by " + maker;
    return "it leads through the symbolic link \"" + refused.Link + "\" made by " + maker +
           ", who does not own what it names";
}

std::string DescriptorPath(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(self.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size())
        return self;
    path.resize(static_cast<std::size_t>(n));
    return path;
}

namespace Paths {
std::vector<std::string_view> StepsOf(std::string_view path)
{
    std::vector<std::string_view> steps;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view step = path.substr(i, slash - i);
        if (!step.empty() && step != ".")
            steps.push_back(step);
        i = slash + 1;
    }
    return steps;
}

}  // namespace Paths

}  // namespace FileModel
