// Scratch files beside a file: the one place where their names are chosen and they are made,
// for the table engine's handles (TFile::CreateBeside) and the component library's plain
// descriptors alike, and the replacing writers' new files, which have no name until they are
// complete where the file system allows.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/FileModel_internal.h"
#include "framework/runtime/text/Utf8.h"

namespace FileModel {

namespace {

// Scratch names are NAME + kScratchInfix + six random letters and digits (NAME cut to keep the
// whole within the folder's name limit); earlier versions used NAME + "." + six of mkostemp's.
constexpr std::string_view kScratchInfix = ".part-";
constexpr std::size_t kScratchSuffixLength = 6;
constexpr std::string_view kScratchAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kScratchAttempts = 100;              // names tried before a scratch file is given up
constexpr mode_t kScratchPermissionBits = 0777;    // what a scratch file takes from its file (no set-id bits)
constexpr mode_t kPrivatePermissions = 0600;       // until it has its file's permissions

TScratchSuffixSource gScratchSuffixSource = nullptr;

// The longest name a folder takes, from what it says of it (NAME_MAX where it does not say).
std::size_t NameMaxFrom(long limit)
{
    return limit > 0 && static_cast<std::size_t>(limit) < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::size_t NameMaxOf(const std::string& folder)
{
    return NameMaxFrom(::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX));
}

std::size_t NameMaxOf(int folder) { return NameMaxFrom(::fpathconf(folder, _PC_NAME_MAX)); }

// The part of a file's name that its scratch names begin with: the whole name, or as much of it
// as leaves room for the infix and the suffix, cut before a UTF-8 sequence rather than inside.
std::string_view ScratchStem(std::string_view base, std::size_t nameMax)
{
    return Utf8::HeadWithin(base, nameMax - kScratchInfix.size() - kScratchSuffixLength);
}

// Six letters and digits from the system's random source, each as likely as the others.
std::string ScratchSuffix()
{
    if (gScratchSuffixSource)
        return gScratchSuffixSource();
    // Bytes at or above the largest multiple of the alphabet's size are drawn again.
    constexpr unsigned kFair = 256 / kScratchAlphabet.size() * kScratchAlphabet.size();
    std::string suffix;
    while (suffix.size() < kScratchSuffixLength) {
        unsigned char bytes[2 * kScratchSuffixLength];
        const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
        for (ssize_t i = 0; i < n && suffix.size() < kScratchSuffixLength; ++i)
            if (bytes[i] < kFair)
                suffix += kScratchAlphabet[bytes[i] % kScratchAlphabet.size()];
    }
    return suffix;
}

// Whether name is one of the scratch names for base.  The older form is taken only when its six
// characters mix digits, capitals and small letters as mkostemp's nearly always do, so that a
// user's "fish.dbf.backup" is never mistaken for one.
bool IsScratchNameOf(std::string_view name, std::string_view base, std::size_t nameMax, bool olderForm)
{
    auto suffixAfter = [&](std::string_view stem, std::string_view infix) -> std::optional<std::string_view> {
        if (name.size() != stem.size() + infix.size() + kScratchSuffixLength || name.substr(0, stem.size()) != stem ||
            name.substr(stem.size(), infix.size()) != infix)
            return std::nullopt;
        std::string_view suffix = name.substr(stem.size() + infix.size());
        for (char c : suffix)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return std::nullopt;
        return suffix;
    };
    if (suffixAfter(ScratchStem(base, nameMax), kScratchInfix))
        return true;
    if (!olderForm)
        return false;
    std::optional<std::string_view> old = suffixAfter(base, ".");
    if (!old)
        return false;
    bool digit = false, upper = false, lower = false;
    for (char c : *old) {
        digit = digit || (c >= '0' && c <= '9');
        upper = upper || (c >= 'A' && c <= 'Z');
        lower = lower || (c >= 'a' && c <= 'z');
    }
    return digit && upper && lower;
}

using Paths::FolderOf;

using Paths::NamePart;

// The part of every scratch name of target's before its suffix: its folder, its name (cut to
// the folder's name limit) and the infix.
std::string ScratchStemOf(const std::string& target)
{
    const std::size_t baseAt = target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1;
    const std::string folder = target.substr(0, baseAt);
    return folder + std::string(ScratchStem(std::string_view(target).substr(baseAt), NameMaxOf(folder))) +
           std::string(kScratchInfix);
}

// The same for a folder reached by the path rule: the scratch names' common start within it.
std::string ScratchStemIn(const TPlace& place)
{
    return std::string(ScratchStem(place.Name, NameMaxOf(place.Folder.Get()))) + std::string(kScratchInfix);
}

// The path form of a name made in place's folder, for the caller's messages and clean-up: the
// name beside target.
std::string BesideTarget(const std::string& target, const std::string& name)
{
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? name : target.substr(0, slash + 1) + name;
}

// Holds the share lock on a scratch file's descriptor, as every open handle does: a sweep
// (Erase) leaves a file alone while its writer lives.
bool HoldShareLock(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareLockOffset;
    fl.l_len = 1;
    int r;
    do
        r = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// Gives a new scratch file the permissions (and group) of the file it is made for, when there
// is one (replaces): the users who may write that may write this, as a memo pack's scratch
// file or a file put in the other's place.  Then takes the share lock.  On failure the
// descriptor is closed, errno set and false returned; the caller removes a name it made.
bool FinishScratch(int fd, bool replaces, const struct stat& st)
{
    if (replaces) {
        (void)!::fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // only a member of the group may
        struct stat made {};
        // A mount that shows its files as another user's gives them its own modes and lets
        // nobody change them: there the mount decides.
        if (::fchmod(fd, st.st_mode & kScratchPermissionBits) != 0 &&
            !(errno == EPERM && ::fstat(fd, &made) == 0 && made.st_uid != ::geteuid())) {
            const int failure = errno;
            ::close(fd);
            errno = failure;
            return false;
        }
    }
    if (!HoldShareLock(fd)) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return false;
    }
    return true;
}

bool gUnnamedReplacementsAllowed = true;
Scratch::TScratchMadeHook gScratchMadeHook = nullptr;

// Removes the scratch files of target (in dir, named after base) that are this user's and that
// nobody holds open; the older form too with olderForm (only the engine ever made those).
void SweepScratchNames(const std::string& dir, const std::string& base, bool olderForm)
{
    const std::size_t nameMax = NameMaxOf(dir);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d))
        if (IsScratchNameOf(e->d_name, base, nameMax, olderForm))
            found.push_back(dir + "/" + e->d_name);
    ::closedir(d);
    for (const std::string& f : found)
        (void)EraseOwnLeftover(f);  // refused while its writer still has it open
}

// Removes what a writer killed between naming its new file and its rename left at the one name
// it gives it: a regular file of this user's with that one name, that nobody holds open.
void RemoveAbandonedNamedReplacement(const std::string& target)
{
    (void)EraseOwnLeftover(ScratchStemOf(target) + std::string(kNamedReplacementSuffix));
}


// Reaches target's folder by the path rule; false with errno set.
bool ReachFolderOf(const std::string& target, TPlace& place)
{
    if (const int failure = Reach(target, place, TLastStep::Keep); failure != 0) {
        errno = failure;
        return false;
    }
    return true;
}

}  // namespace

int CreateScratchBeside(const std::string& target, std::string& scratchName, mode_t newMode)
{
    TPlace place;
    if (!ReachFolderOf(target, place))
        return -1;
    const std::string stem = ScratchStemIn(place);
    struct stat st {};
    const bool replaces =
        ::fstatat(place.Folder.Get(), place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    for (int attempt = 1;; ++attempt) {
        std::string name = stem + ScratchSuffix();
        // O_EXCL alone would refuse a link too; O_NOFOLLOW says so where it is read.  A new
        // file's mode goes through the umask (and the folder's default permissions) here.
        const int fd = ::openat(place.Folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                replaces ? kPrivatePermissions : newMode);
        if (fd < 0) {
            if (errno != EEXIST || attempt == kScratchAttempts)
                return -1;
            continue;
        }
        if (gScratchMadeHook)
            gScratchMadeHook(BesideTarget(target, name));
        if (!FinishScratch(fd, replaces, st)) {
            const int failure = errno;
            ::unlinkat(place.Folder.Get(), name.c_str(), 0);
            // A sweep of another writer's holds the new file's lock while it removes it.
            if (failure == EAGAIN && attempt < kScratchAttempts)
                continue;
            errno = failure;
            return -1;
        }
        // A sweep that took the file between its making and the lock left it without a name:
        // another one.
        struct stat made {};
        if (::fstat(fd, &made) != 0 || made.st_nlink == 0) {
            const int failure = errno;
            ::close(fd);
            if (attempt < kScratchAttempts)
                continue;
            errno = failure == 0 ? ENOENT : failure;
            return -1;
        }
        scratchName = BesideTarget(target, name);
        return fd;
    }
}

void SetScratchSuffixSource(TScratchSuffixSource source) { gScratchSuffixSource = source; }

void Scratch::SetScratchMadeHook(TScratchMadeHook hook) { gScratchMadeHook = hook; }

int CreateReplacementBeside(const std::string& target, std::string& scratchName, mode_t newMode)
{
    scratchName.clear();
    TPlace place;
    if (!ReachFolderOf(target, place))
        return -1;
    RemoveAbandonedNamedReplacement(target);
    struct stat st {};
    const bool replaces =
        ::fstatat(place.Folder.Get(), place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    if (gUnnamedReplacementsAllowed) {
        const int fd = ::openat(place.Folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                                replaces ? kPrivatePermissions : newMode);
        if (fd >= 0)
            return FinishScratch(fd, replaces, st) ? fd : -1;
    }
    // A file system without unnamed files (or a refusal that the named file will meet too):
    // a named scratch file, and what killed writers of target left goes first.
    SweepScratchNames(FolderOf(target), NamePart(target), false);
    return CreateScratchBeside(target, scratchName, newMode);
}

int PutReplacementInPlace(int fd, std::string& scratchName, const std::string& target)
{
    TPlace place;
    if (!ReachFolderOf(target, place)) {
        const int failure = errno;
        if (!scratchName.empty())
            ::unlink(scratchName.c_str());
        scratchName.clear();
        return failure;
    }
    if (scratchName.empty())
        if (const int failure = Scratch::NameUnnamed(fd, place, target, scratchName); failure != 0)
            return failure;
    const std::string from = NamePart(scratchName);
    if (::renameat(place.Folder.Get(), from.c_str(), place.Folder.Get(), place.Name.c_str()) != 0) {
        const int failure = errno;
        ::unlinkat(place.Folder.Get(), from.c_str(), 0);
        scratchName.clear();
        return failure;
    }
    scratchName.clear();
    Scratch::FlushFolder(place);
    DropKeptCopy(place);
    return 0;
}

void Scratch::FlushFolderOf(const std::string& file)
{
    TPlace place;
    if (Reach(file, place, TLastStep::Keep) == 0)
        FlushFolder(place);
}

void Scratch::FlushFolder(const TPlace& place)
{
    // The new name must reach the disk too, or a crash could bring the old file back.
    if (const int dir = ::openat(place.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void AllowUnnamedReplacements(bool allowed) { gUnnamedReplacementsAllowed = allowed; }

// Four letters after the infix, where every scratch name has six letters and digits: no sweep
// of scratch files ever takes a kept copy for one.
std::string KeptCopyName(const TPlace& place) { return ScratchStemIn(place) + "kept"; }

int Scratch::NameUnnamed(int fd, const TPlace& place, const std::string& target, std::string& scratchName)
{
    const std::string stem = ScratchStemIn(place);
    std::string name = stem + std::string(kNamedReplacementSuffix);
    for (int attempt = 1;; ++attempt) {
        const int failure = Scratch::LinkUnnamed(fd, place.Folder.Get(), name);
        if (failure == 0) {
            scratchName = BesideTarget(target, name);
            return 0;
        }
        // Taken: another writer of target is between its naming and its rename (or something
        // was planted there); a name nobody can foresee instead.
        if (failure != EEXIST || attempt == kScratchAttempts)
            return failure;
        name = stem + ScratchSuffix();
    }
}

void RemoveAbandonedScratchFiles(const std::string& path)
{
    const std::string resolved = ResolvePath(path);
    const std::string target = FinalTarget(resolved);
    struct stat st {};
    if (target == resolved && ::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return;  // a link not followed: nothing could have been made beside it
    SweepScratchNames(FolderOf(target), NamePart(target), true);
}

namespace Scratch {

int LinkUnnamed(int fd, int folder, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int failure = errno;
    if (failure == EEXIST)
        return failure;
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno == EEXIST ? EEXIST : failure;
}

}  // namespace Scratch

}  // namespace FileModel
