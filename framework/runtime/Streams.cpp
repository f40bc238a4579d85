/*
 * Moves bytes between callers and files or memory through one interface. The base class builds its
 * helpers on Read, Write and Seek, which the file and in-memory streams supply. Read and Write
 * report how many bytes they moved and may fall short; ReadBuffer and WriteBuffer turn a shortfall
 * into an exception, and the copying and loading code relies on them for that. Each stream has one
 * position, shared by reading and writing.
 */
#include "framework/runtime/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/runtime/Exceptions.h"

namespace Streams {

using namespace Exceptions;

namespace {
// Clamps only at the start: base 10 with offset -25 gives 0, while a position past the end is
// allowed.
int64_t ClampSeek(int64_t base, int64_t offset)
{
    int64_t p = base + offset;
    return p < 0 ? 0 : p;
}

// errno to the numeric I/O result that the runtime reports everywhere.
int IoCodeFromErrno(int e)
{
    // Unlisted causes also become 5, so only the strerror text in the exception message tells them
    // apart.
    switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case EISDIR: return 5;
    case EBADF: return 6;
    case ENOSPC: return 101;
    default: return 5;
    }
}
}  // namespace

// Measures by seeking to the end and back, so the position is kept. The in-memory Seek methods
// call Size() themselves and need a Size of their own, or the two would recurse.
int64_t TStream::Size()
{
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

// On a short read the exception comes after the position has moved past the bytes that were read.
void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // A count of 0 means the whole source from its start; any other count copies from the source's
    // current position and throws if the source runs out.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 64 * 1024;
    std::vector<char> buf(static_cast<std::size_t>(std::min(count, kChunk)));
    int64_t done = 0;
    while (done < count) {
        // 150,000 bytes go as chunks of 65,536, 65,536 and 18,928.
        int64_t n = std::min(count - done, kChunk);
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

// Starts at the current position, so a stream just written to must be rewound first.
std::string TStream::ReadAll()
{
    std::string r;
    char buf[8192];
    for (;;) {
        int64_t n = Read(buf, sizeof buf);
        if (n <= 0)
            break;
        r.append(buf, static_cast<std::size_t>(n));
    }
    return r;
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName)
{
    // fmCreate is compared as a whole value; for other modes only the low two bits choose the
    // access and the rest are ignored.
    if (mode == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno),
                                IoCodeFromErrno(errno));
        return;
    }
    int flags = O_CLOEXEC;
    switch (mode & 0x3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    fd_ = ::open(fileName.c_str(), flags);
    if (fd_ < 0)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno), IoCodeFromErrno(errno));
    struct stat st {};
    // POSIX lets a folder be opened read-only and fails only at the first read, so it is refused
    // here. The descriptor is closed by hand because a constructor that throws never gets its
    // destructor run.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". It is a folder", 5);
    }
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// One read call may return less than asked, so it repeats until count is reached; a signal
// interruption is retried. End of file and an error both end the loop with the bytes so far.
int64_t TFileStream::Read(void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A disk that fills up midway shows as a count smaller than asked, which WriteBuffer
        // reports.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// A target before the start fails with -1 and leaves the position alone, unlike the in-memory
// streams, which go to 0.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t newSize)
{
    if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
        throw EStreamError("Cannot set the size of \"" + fileName_ + "\". " + std::strerror(errno));
    // ftruncate does not move the file position; left past the new end, the next write would leave
    // a gap of zeros.
    if (Position() > newSize)
        SetPosition(newSize);
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    // Seek may have left pos_ past the end, making the difference negative; the outer max turns
    // that into a read of 0 bytes.
    int64_t n = std::max<int64_t>(0, std::min(count, Size() - pos_));
    if (n > 0)
        std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Grows only when the write passes the end. With 4 bytes held, pos_ 6 and count 3, the size
    // becomes 9 and bytes 4 and 5 are zero.
    if (pos_ + count > Size())
        data_.resize(static_cast<std::size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : Size();
    pos_ = ClampSeek(base, offset);
    return pos_;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    data_.resize(static_cast<std::size_t>(std::max<int64_t>(0, newSize)));
    pos_ = std::min(pos_, Size());
}

void TMemoryStream::Clear()
{
    data_.clear();
    pos_ = 0;
}

// Replaces the contents with the whole source, wherever its position was. If the read throws, the
// old contents are already gone.
void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    int64_t n = source.Size();
    data_.resize(static_cast<std::size_t>(n));
    source.ReadBuffer(data_.data(), n);
    pos_ = 0;
}

// Writes everything regardless of pos_, which stays put; dest receives it at its own current
// position.
void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

// ---- TStringStream ----

int64_t TStringStream::Read(void* buffer, int64_t count)
{
    int64_t n = std::max<int64_t>(0, std::min(count, Size() - pos_));
    if (n > 0)
        std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
}

int64_t TStringStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (pos_ + count > Size())
        data_.resize(static_cast<std::size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
    pos_ += count;
    return count;
}

// Follows the same rules as TMemoryStream: no position below 0, and no upper limit until SetSize
// pulls it back.
int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : Size();
    pos_ = ClampSeek(base, offset);
    return pos_;
}

void TStringStream::SetSize(int64_t newSize)
{
    data_.resize(static_cast<std::size_t>(std::max<int64_t>(0, newSize)));
    pos_ = std::min(pos_, Size());
}

}  // namespace Streams
