/*
 * Moves bytes between callers and either an open file or a buffer in memory. The base class builds
 * its exact-count transfers, copying and size query on the virtual Read, Write and Seek, so a new
 * kind of stream has to supply little more than those and SetSize. File streams pass each call to
 * the file model, while memory and string streams share one set of templates that work on a buffer
 * and a position. Reads, writes and seeks share that one position, so a caller that has just
 * written must seek back before reading the same bytes.
 */
#include "framework/runtime/files/Streams.h"

#include <algorithm>
#include <cstring>

#include "framework/runtime/core/Exceptions.h"

namespace Streams {

using namespace Exceptions;

namespace {
// Stops a position at 0 but sets no upper limit: base 3 with offset -5 gives 0, while a position
// past the end is kept for BufferRead and BufferWrite to deal with.
int64_t ClampSeek(int64_t base, int64_t offset)
{
    int64_t p = base + offset;
    return p < 0 ? 0 : p;
}

}  // namespace

// Finds the size by seeking to the end, so the old position is taken first and put back
// afterwards.
int64_t TStream::Size()
{
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // A zero count never reaches Read, so the data pointer of an empty buffer may be passed here.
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
    // Count 0 means the whole source, which is rewound first; any other count starts at the
    // source's current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 64 * 1024;
    std::vector<char> buf(static_cast<std::size_t>(std::min(count, kChunk)));
    int64_t done = 0;
    // With 150000 bytes the chunks are 65536, 65536 and 18928. If the source ends early ReadBuffer
    // throws, and the chunks already written stay in this stream.
    while (done < count) {
        int64_t n = std::min(count - done, kChunk);
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

std::string TStream::ReadAll()
{
    std::string r;
    char buf[8192];
    // A short read does not end the loop; only a result of 0 or less does.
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
    constexpr uint16_t kModeByte = 0x00FF;
    auto modeByte = static_cast<uint8_t>(mode & kModeByte);
    // Must run before both branches below, so that created and opened files alike get deny none
    // when the caller gave no sharing bits.
    if ((modeByte & FileModel::fmShareMask) == FileModel::fmShareCompat)
        modeByte |= FileModel::fmShareDenyNone;
    // All the bits of fmCreate must be set; sharing bits added to it sit in the low byte and reach
    // Create through modeByte.
    if ((mode & fmCreate) == fmCreate) {
        if (int r = file_.Create(fileName, modeByte); r != FileModel::ioOk)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + FileModel::ResultText(r), r);
        return;
    }
    if (int r = file_.Open(fileName, modeByte); r != FileModel::ioOk)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + FileModel::ResultText(r), r);
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    int64_t moved = 0;
    (void)file_.BlockRead(buffer, count, &moved);  // a failure shows as fewer bytes
    return moved;
}

// The result code is dropped here, so a caller that needs to know about a failure compares the
// count or uses WriteBuffer, which throws.
int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    int64_t moved = 0;
    (void)file_.BlockWrite(buffer, count, &moved);
    return moved;
}

// Turns the origin into an absolute offset: 10 bytes back from the end of a 100-byte file is 90.
// Failure returns -1.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent && file_.Position(base) != FileModel::ioOk)
        return -1;
    if (origin == TSeekOrigin::soEnd && file_.Size(base) != FileModel::ioOk)
        return -1;
    if (file_.Seek(base + offset) != FileModel::ioOk)
        return -1;
    return base + offset;
}

void TFileStream::SetSize(int64_t newSize)
{
    if (int r = file_.SetSize(newSize); r != FileModel::ioOk)
        throw EStreamError("Cannot set the size of \"" + fileName_ + "\". " + FileModel::ResultText(r));
    // Keeps the position from being left beyond the new end after a cut.
    if (Position() > newSize)
        SetPosition(newSize);
}

// ---- memory-held streams ----

// The memory and string streams differ only in the buffer that holds their bytes.
namespace {

template <class Buffer>
int64_t BufferRead(const Buffer& data, int64_t& pos, void* buffer, int64_t count)
{
    // With 10 bytes held and the position at 8, a request for 5 gives 2; a position past the end
    // gives 0 and stays put.
    int64_t n = std::max<int64_t>(0, std::min(count, static_cast<int64_t>(data.size()) - pos));
    if (n > 0)
        std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
    pos += n;
    return n;
}

template <class Buffer>
int64_t BufferWrite(Buffer& data, int64_t& pos, const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing past the end fills the gap with zeros: 4 bytes held, position 6 and count 3 grow the
    // buffer to 9, with bytes 4 and 5 zero.
    if (pos + count > static_cast<int64_t>(data.size()))
        data.resize(static_cast<std::size_t>(pos + count));
    std::memcpy(data.data() + pos, buffer, static_cast<std::size_t>(count));
    pos += count;
    return count;
}

template <class Buffer>
int64_t BufferSeek(const Buffer& data, int64_t& pos, int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? pos
                                                       : static_cast<int64_t>(data.size());
    pos = ClampSeek(base, offset);
    return pos;
}

template <class Buffer>
void BufferSetSize(Buffer& data, int64_t& pos, int64_t newSize)
{
    // A negative size counts as 0, and the position is then pulled back to the new end if it lay
    // beyond it.
    data.resize(static_cast<std::size_t>(std::max<int64_t>(0, newSize)));
    pos = std::min(pos, static_cast<int64_t>(data.size()));
}

}  // namespace

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return BufferRead(data_, pos_, buffer, count); }
int64_t TMemoryStream::Write(const void* buffer, int64_t count) { return BufferWrite(data_, pos_, buffer, count); }
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) { return BufferSeek(data_, pos_, offset, origin); }
void TMemoryStream::SetSize(int64_t newSize) { BufferSetSize(data_, pos_, newSize); }

void TMemoryStream::Clear()
{
    data_.clear();
    // Without this the next write would land at the old position and put zeros before it.
    pos_ = 0;
}

// Replaces the contents with all of source, wherever source stood, and leaves this stream at its
// start.
void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    int64_t n = source.Size();
    data_.resize(static_cast<std::size_t>(n));
    source.ReadBuffer(data_.data(), n);
    pos_ = 0;
}

// Writes the whole buffer whatever the position, which does not move; dest receives it at its own
// current position.
void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    // Creating empties an existing file, so shorter contents leave no old tail behind.
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

// ---- TStringStream ----

int64_t TStringStream::Read(void* buffer, int64_t count) { return BufferRead(data_, pos_, buffer, count); }
int64_t TStringStream::Write(const void* buffer, int64_t count) { return BufferWrite(data_, pos_, buffer, count); }
int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) { return BufferSeek(data_, pos_, offset, origin); }
void TStringStream::SetSize(int64_t newSize) { BufferSetSize(data_, pos_, newSize); }

}  // namespace Streams
