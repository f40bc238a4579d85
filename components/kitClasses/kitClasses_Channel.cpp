#include "components/kitClasses/kitClasses_Channel.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/Kitvclutils/Kitvclconsts.h"

namespace kitClasses {

namespace {

// Shared-memory objects of channels, and the lock object of each name, carry these prefixes
// so that they neither meet other programs' objects nor each other.
constexpr std::string_view kBlockPrefix = "/kitChannel.";
constexpr std::string_view kLockPrefix = "/kitChannel-lock.";
// Channels belong to their user.
constexpr mode_t kChannelMode = 0600;

[[noreturn]] void Fail(const Kitvclconsts::TResourceString& message)
{
    throw EkitChannel(std::string(message.Text));
}

// The name as one shm path component: '/' and '%' are written as %2F and %25.
std::string EncodeName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        if (c == '/' || c == '%' || c == '\0') {
            out += '%';
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int RetryFlock(int fd, int operation)
{
    int r;
    do
        r = ::flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

// Whether a shared-memory object opened as fd is this user's own and open to nobody else: an
// object another user made first at the name (with mode 0666, say) would let that user read
// and change the channel's data.
bool OwnPrivateObject(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Opens and locks the lock object at path.  A closing last user removes that object under
// the lock, so a lock taken on an object that is no longer the one at path is dropped and
// taken again on the current one.  The descriptor, or -1.
int LockName(const std::string& path)
{
    for (;;) {
        int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kChannelMode);
        if (fd < 0)
            return -1;
        if (!OwnPrivateObject(fd)) {
            ::close(fd);
            errno = EACCES;
            return -1;
        }
        if (RetryFlock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return -1;
        }
        int current = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, kChannelMode);
        struct stat held {}, now {};
        bool same = current >= 0 && ::fstat(fd, &held) == 0 && ::fstat(current, &now) == 0 &&
                    held.st_dev == now.st_dev && held.st_ino == now.st_ino;
        if (current >= 0)
            ::close(current);
        if (same)
            return fd;
        ::close(fd);
    }
}

}  // namespace

TkitChannel::TkitChannel(const std::string& name, void*& data, int32_t size) : name_(name), size_(size)
{
    data = nullptr;
    try {
        Open();
    } catch (...) {
        ReleaseAll();
        throw;
    }
    data = data_;
}

TkitChannel::~TkitChannel()
{
    Close();
}

void TkitChannel::Open()
{
    if (size_ < 1)
        Fail(Kitvclconsts::SkitChannel_CreationFailed);
    const auto length = static_cast<size_t>(size_);
    if (name_.empty()) {
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            Fail(Kitvclconsts::SkitChannel_MappingFailed);
        data_ = p;
        mappedLength_ = length;
        Clean();
        return;
    }

    const std::string encoded = EncodeName(name_);
    if (encoded.size() + kLockPrefix.size() > NAME_MAX)
        Fail(Kitvclconsts::SkitChannel_CreationFailed);
    lockPath_ = std::string(kLockPrefix) + encoded;
    lockFd_ = LockName(lockPath_);
    if (lockFd_ < 0)
        Fail(Kitvclconsts::SkitChannel_CreationFailed);

    // Under the name's lock: nobody opens or closes a channel of this name meanwhile.
    blockPath_ = std::string(kBlockPrefix) + encoded;
    bool fresh = true;
    blockFd_ = ::shm_open(blockPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kChannelMode);
    if (blockFd_ < 0 && errno == EEXIST) {
        blockFd_ = ::shm_open(blockPath_.c_str(), O_RDWR | O_CLOEXEC, kChannelMode);
        // A block that no user holds was left by a user that ended without closing: it starts
        // afresh, as if the last user had removed it.
        fresh = blockFd_ >= 0 && ::flock(blockFd_, LOCK_EX | LOCK_NB) == 0;
    }
    if (blockFd_ < 0 || !OwnPrivateObject(blockFd_))
        Fail(Kitvclconsts::SkitChannel_CreationFailed);

    struct stat st {};
    if (::fstat(blockFd_, &st) != 0)
        Fail(Kitvclconsts::SkitChannel_CreationFailed);
    size_t blockLength = static_cast<size_t>(st.st_size);
    if (fresh) {
        if (::ftruncate(blockFd_, static_cast<off_t>(length)) != 0)
            Fail(Kitvclconsts::SkitChannel_CreationFailed);
        blockLength = length;
    } else if (blockLength < length) {
        // Attaching to a smaller block would let this user write past its end.
        Fail(Kitvclconsts::SkitChannel_MappingFailed);
    }
    if (RetryFlock(blockFd_, LOCK_SH) != 0)
        Fail(Kitvclconsts::SkitChannel_CreationFailed);

    void* p = ::mmap(nullptr, blockLength, PROT_READ | PROT_WRITE, MAP_SHARED, blockFd_, 0);
    if (p == MAP_FAILED)
        Fail(Kitvclconsts::SkitChannel_MappingFailed);
    data_ = p;
    mappedLength_ = blockLength;
    if (fresh)
        Clean();
    RetryFlock(lockFd_, LOCK_UN);
}

void TkitChannel::Clean()
{
    if (data_)
        std::memset(data_, 0, static_cast<size_t>(size_));
}

void TkitChannel::Close()
{
    if (lockFd_ >= 0)
        RetryFlock(lockFd_, LOCK_EX);
    if (data_) {
        ::munmap(data_, mappedLength_);
        data_ = nullptr;
    }
    // The last user takes the block and the name's lock object with it: no other user holds
    // the block's shared lock, and openers waiting for the name's lock take a new one.
    if (blockFd_ >= 0 && ::flock(blockFd_, LOCK_EX | LOCK_NB) == 0) {
        ::shm_unlink(blockPath_.c_str());
        ::shm_unlink(lockPath_.c_str());
    }
    ReleaseAll();
    name_.clear();
}

void TkitChannel::ReleaseAll()
{
    if (data_) {
        ::munmap(data_, mappedLength_);
        data_ = nullptr;
    }
    if (blockFd_ >= 0) {
        ::close(blockFd_);
        blockFd_ = -1;
    }
    if (lockFd_ >= 0) {
        // Closing the descriptor also drops the name's lock.
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

}  // namespace kitClasses
