/*
 * Streams a memo's bytes into and out of the memo file in pieces, through the one descriptor that
 * a TMemoFile carries in its Blob member. CreateBlobDescriptor opens the stream, read, write and
 * seek calls move its Position, and DestroyBlobDescriptor closes it; a written memo gets its group
 * header and file header update just at that close. If the table has a cipher hook, the bytes pass
 * through a single held unit of ChunkSize bytes, which LoadUnit fills and FlushUnit writes back. A
 * failing step resets the descriptor through BlobError, so the stream has to be opened again.
 */
#include "engine/storage/Memo.h"
#include "engine/storage/Memo_internal.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"

namespace Memo {

using FileModel::TFile;
using Tzcommon::DBFError;
using Tzcommon::TTzStreamMode;
using namespace Layout;

namespace {

// A transfer of 70000 bytes goes as pieces of 32767, 32767 and 4466.
constexpr int32_t MaxPiece = 32767;            // largest stream transfer per call to the file

// Ends the stream on a failure: the descriptor is reset before the error is raised. The context is
// put together first because it takes the block number from that same descriptor.
void BlobError(TMemoFile& m, int code, const std::string& operation)
{
    if (code == 0)
        return;
    std::string context = std::to_string(m.Blob.Block) + " " + MemoFileName(m) + " Record # " + RecordText(m) + " [" +
                          operation + "]";
    ResetBlob(m.Blob, false);
    MemoError(m, code, context);
}

// One hook is enough to send the stream through units. FlushUnit and LoadUnit test their own hook,
// so with just one of them set the other direction moves the bytes unchanged.
bool HasCipher(const TMemoFile& m) { return static_cast<bool>(m.Table.Encrypt) || static_cast<bool>(m.Table.Decrypt); }

// Control bytes other than 9, 10, 13, 15, 20 and 21 mark the piece as binary, a zero byte among
// them. Bytes from 128 up pass, as they are compared unsigned.
bool LooksLikeText(const uint8_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c < ' ' && c != 9 && c != 10 && c != 13 && c != 15 && c != 20 && c != 21)
            return false;
    }
    return true;
}

// Writes out the held unit's bytes (enciphered, header bytes excepted).  0 or the result.
int FlushUnit(TMemoFile& m)
{
    BlobDescriptor_Rec& b = m.Blob;
    if (b.Pending == 0 || b.UnitStart == NoUnit)
        return 0;
    // Units are counted from the memo's first block, so the first one begins with the group
    // header. Those bytes stay out of the cipher and are written by WriteGroupHeader at the close.
    int32_t skip = b.UnitStart == 0 ? b.HeaderLength : 0;
    int32_t valid = b.UnitLength;
    b.Pending = 0;
    if (valid <= skip)
        return 0;
    uint8_t out[ChunkSize];
    // The cipher works on a copy: the held buffer must stay in plain form, since later calls may
    // go on reading or filling the same unit.
    std::memcpy(out, b.CipherBuffer.get(), static_cast<std::size_t>(valid));
    // Enciphering starts at the unit's beginning (past the header in the first unit) even if only
    // its tail changed, which matches the point from which LoadUnit deciphers.
    if (m.Table.Encrypt)
        m.Table.Encrypt(out + skip, static_cast<uint16_t>(valid - skip));
    int64_t base = b.DataStart - b.HeaderLength;
    return WriteExact(m, base + b.UnitStart + skip, out + skip, static_cast<std::size_t>(valid - skip));
}

// Loads the unit at unitStart (relative to the memo's first block), deciphered.  limit is the
// end of the bytes that exist (relative to the same start).
int LoadUnit(TMemoFile& m, int32_t unitStart, int64_t limit)
{
    BlobDescriptor_Rec& b = m.Blob;
    // The buffer holds one unit at a time, so changed bytes must reach the file before another
    // unit replaces them.
    if (int rc = FlushUnit(m); rc != 0)
        return rc;
    std::memset(b.CipherBuffer.get(), 0, ChunkSize);
    int32_t skip = unitStart == 0 ? b.HeaderLength : 0;
    int64_t base = b.DataStart - b.HeaderLength;
    // A unit wholly past limit wants 0 bytes and is left zeroed without touching the file, which
    // is the usual case when a write stream moves on to new ground.
    int64_t want = std::clamp<int64_t>(limit - unitStart, 0, ChunkSize);
    std::size_t moved = 0;
    if (want > skip) {
        int rc = ReadAt(m, base + unitStart + skip, b.CipherBuffer.get() + skip, static_cast<std::size_t>(want - skip), moved);
        if (rc != 0)
            return rc;
        if (m.Table.Decrypt && moved > 0)
            m.Table.Decrypt(b.CipherBuffer.get() + skip, static_cast<uint16_t>(moved));
    }
    b.UnitStart = unitStart;
    // UnitLength counts from the unit's start, header included. With nothing read it equals skip,
    // so in the first unit the data still begins right behind the header.
    b.UnitLength = moved > 0 ? static_cast<int32_t>(skip + static_cast<int32_t>(moved)) : skip;
    return 0;
}

}  // namespace

// ---- Blob streams --------------------------------------------------------------------------

int32_t CreateBlobDescriptor(TMemoFile& M, int32_t Block, TTzStreamMode Mode, int32_t Size)
{
    DBFError = 0;
    BlobDescriptor_Rec& b = M.Blob;
    // A write stream that was left open is dropped here: its header lock is released, and its memo
    // gets no group header.
    if (b.Active && b.Mode == TTzStreamMode::smWrite)
        UnlockMemoHeader(M);
    ResetBlob(b, HasCipher(M));
    int64_t block = ReusableBlock(M, Block);
    if (Mode == TTzStreamMode::smRead) {
        b.Block = static_cast<int32_t>(block);
        TFoundMemo found;
        int rc = FindReferencedMemo(M, Block, found);
        // Text has no length of its own: it is read to its end once, so that a memo that is not
        // there whole is refused here rather than served cut.
        std::string text;
        // ReadFound is called inside the condition so that its failure stays in rc for the check
        // below. The text itself is thrown away and only its size is kept, as the stream's length.
        if (rc == 0 && !found.HeaderLayout && (rc = ReadFound(M, found, text)) == 0)
            found.Length = static_cast<int64_t>(text.size());
        // A FoxPro text memo is read whole once too: one holding zeros is refused here.
        else if (rc == 0 && IsFox(M) && found.FoxType == FoxTypeText)
            rc = ReadFound(M, found, text);
        if (rc != 0) {
            // An address fault has its own wording in found.Fault, so it is reported directly;
            // BlobError would give just the operation.
            if (rc == ecMemoAddress) {
                ResetBlob(b, false);
                MemoError(M, rc, MemoFaultContext(M, Block, found.Fault, "CreateBlobDescriptor"));
            } else {
                BlobError(M, rc, "CreateBlobDescriptor");
            }
            return 0;
        }
        // Without a header layout both the shift and HeaderLength are 0, so DataStart -
        // HeaderLength gives the memo's first byte in either case.
        b.DataStart = found.Start + (found.HeaderLayout ? static_cast<int64_t>(BlockHeaderSize) : 0);
        b.HeaderLength = found.HeaderLayout ? static_cast<int32_t>(BlockHeaderSize) : 0;
        b.Length = static_cast<int32_t>(found.Length);
    } else if (Mode == TTzStreamMode::smWrite) {
        // A Size of 0 means the length is not known yet: the space check is skipped, PlaceNewMemo
        // is given -1, and WriteBlobStream is not held to a declared length.
        if (Size > 0) {
            b.Length = Size;
            struct statvfs vfs {};
            // Both sides are cut to whole multiples of BytesPerKb and a tie is refused: 4 free
            // against 4 asked for fails, 5 against 4 passes. If statvfs itself fails, the check is
            // passed over.
            if (statvfs(M.MemoFile.Name().c_str(), &vfs) == 0 &&
                static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / BytesPerKb <= static_cast<uint64_t>(Size) / BytesPerKb) {
                b.Block = static_cast<int32_t>(block);
                BlobError(M, ecDiskFull, "CreateBlobDescriptor");
                return 0;
            }
        }
        int64_t offset = PlaceNewMemo(M, Size > 0 ? int64_t{Size} + static_cast<int64_t>(BlockHeaderSize) : -1,
                                      "CreateBlobDescriptor", " [CreateBlobDescriptor]");
        // The old memo is given up only once the new one has its place, so a failed placement
        // leaves the old one alone. This step can raise an error too, which is why DBFError is
        // tested next to offset.
        if (offset != 0)
            GiveUpOldMemo(M, static_cast<int32_t>(block));
        if (offset == 0 || DBFError != 0) {
            ResetBlob(b, false);
            return 0;
        }
        int64_t newBlock = offset / M.BlockSize;
        b.Block = static_cast<int32_t>(newBlock);
        b.HeaderLength = static_cast<int32_t>(BlockHeaderSize);
        b.DataStart = BlockOffset(M, newBlock) + static_cast<int64_t>(BlockHeaderSize);
    } else {
        return 0;
    }
    b.Mode = Mode;
    b.Active = true;
    // For a dBASE III file the block comes back negated, so callers must compare the result with 0
    // and not take a negative number for a failure.
    return IsDbase3(M) ? -b.Block : b.Block;
}

// The -1 means undecided: the first piece read or written settles it as 1 (convert) or 0 (leave as
// is) for the rest of the stream. It has to be set after the open, which resets the descriptor.
int32_t CreateBlobDescriptorOem(TMemoFile& M, bool Oem, int32_t Block, TTzStreamMode Mode)
{
    int32_t result = CreateBlobDescriptor(M, Block, Mode, 0);
    if (result != 0 && Oem)
        M.Blob.OemMode = -1;
    return result;
}

// Closes the stream, and for a write stream completes the memo. The held unit goes out first, then
// the group header, then the file header. WriteGroupHeader is given Position, the place where the
// stream stands at this moment, not Furthest, so a seek before the close matters.
void DestroyBlobDescriptor(TMemoFile& M)
{
    DBFError = 0;
    BlobDescriptor_Rec& b = M.Blob;
    if (b.Active && b.Mode == TTzStreamMode::smWrite) {
        if (int rc = FlushUnit(M); rc != 0)
            return BlobError(M, rc, "WriteBlobStream");
        // Even an empty memo gets its header, so the block handed out names a memo.
        if (!WriteGroupHeader(M, b.Block, b.Position, b.HeldZero ? FoxTypeBinary : FoxTypeText)) {
            ResetBlob(b, false);
            return;
        }
        // The header's next free block follows the file, so others append after this memo.
        UpdateMemoHeader(M);
        FlushMemofile(M);
    }
    ResetBlob(b, false);
}

Tzcommon::TTzStreamMode GetBlobDescriptorMode(const TMemoFile& M) { return M.Blob.Mode; }

// Returns the number of bytes moved, which may be less than asked, and 0 at the end, on a wrong
// mode or on an error. With Length 100 and Position 90, a request for 50 gives 10.
int32_t ReadBlobStream(TMemoFile& M, void* Buffer, int32_t Bytes)
{
    BlobDescriptor_Rec& b = M.Blob;
    if (!b.Active || b.Mode != TTzStreamMode::smRead || Bytes < 1)
        return 0;
    // A read stream knows its memo's length from the open (text was read to its end there).
    int64_t left = FileSize(M) - (b.DataStart + b.Position);
    // After a seek past the end of the file, left is negative; it is raised to 0 so that the read
    // simply returns nothing.
    int64_t n = std::min<int64_t>(Bytes, std::max<int64_t>(left, 0));
    n = std::min<int64_t>(n, std::max<int64_t>(0, int64_t{b.Length} - b.Position));
    if (n < 1)
        return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < n) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(n - done, MaxPiece));
        int64_t rel = b.HeaderLength + int64_t{b.Position} + done;  // from the memo's first block
        if (b.CipherBuffer) {
            int64_t limit = b.HeaderLength + int64_t{b.Length};
            int32_t got = 0;
            while (got < piece) {
                int64_t at = rel + got;
                // Rounds down to the unit's start: at = ChunkSize + 5 gives unit = ChunkSize, and
                // inUnit below becomes 5. The unit stays held between calls, so small reads in a
                // row load it once.
                int32_t unit = static_cast<int32_t>(at - at % ChunkSize);
                if (unit != b.UnitStart) {
                    if (int rc = LoadUnit(M, unit, limit); rc != 0) {
                        BlobError(M, rc, "ReadBlobStream");
                        return 0;
                    }
                }
                int32_t inUnit = static_cast<int32_t>(at - unit);
                // If the file gave fewer bytes than the unit should have, k drops to 0 or below;
                // the piece then shrinks to what was got and a later empty piece ends the outer
                // loop.
                int32_t k = std::min(piece - got, b.UnitLength - inUnit);
                if (k <= 0)
                    break;
                std::memcpy(out + done + got, b.CipherBuffer.get() + inUnit, static_cast<std::size_t>(k));
                got += k;
            }
            piece = got;
        } else {
            std::size_t moved = 0;
            if (int rc = ReadAt(M, b.DataStart + b.Position + done, out + done, static_cast<std::size_t>(piece), moved); rc != 0) {
                BlobError(M, rc, "ReadBlobStream");
                return 0;
            }
            piece = static_cast<int32_t>(moved);
        }
        if (piece <= 0)
            break;
        if (b.OemMode == -1)
            b.OemMode = LooksLikeText(out + done, piece) ? 1 : 0;
        if (b.OemMode == 1)
            CodePages::OemToAnsiBuff(out + done, static_cast<std::size_t>(piece));
        done += piece;
    }
    b.Position += static_cast<int32_t>(done);
    return static_cast<int32_t>(done);
}

// Returns the number of bytes taken, which is less than Bytes when a limit cuts in: with a
// declared Length of 1000 and Position 900, a write of 200 takes 100. OEM conversion is done in
// place, so the caller's buffer may come back changed.
int32_t WriteBlobStream(TMemoFile& M, void* Buffer, int32_t Bytes)
{
    BlobDescriptor_Rec& b = M.Blob;
    if (!b.Active || b.Mode != TTzStreamMode::smWrite || Bytes < 1)
        return 0;
    int64_t n = Bytes;
    if (b.Length > 0)
        n = std::min<int64_t>(n, int64_t{b.Length} - b.Position);
    // A memo's length is a signed 32-bit number.
    n = std::min<int64_t>(n, int64_t{MaxLength} - BlockHeaderSize - b.Position);
    if (n < 1)
        return 0;
    auto* in = static_cast<uint8_t*>(Buffer);
    // Tested before the OEM conversion and only over the bytes that will be written. The close
    // uses the flag to choose between the binary and the text type.
    if (std::memchr(in, 0, static_cast<std::size_t>(n)) != nullptr)
        b.HeldZero = true;
    int64_t done = 0;
    while (done < n) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(n - done, MaxPiece));
        if (b.OemMode == -1)
            b.OemMode = LooksLikeText(in + done, piece) ? 1 : 0;
        if (b.OemMode == 1)
            CodePages::AnsiToOemBuff(in + done, static_cast<std::size_t>(piece));
        int64_t rel = b.HeaderLength + int64_t{b.Position} + done;
        if (b.CipherBuffer) {
            int32_t put = 0;
            while (put < piece) {
                int64_t at = rel + put;
                int32_t unit = static_cast<int32_t>(at - at % ChunkSize);
                if (unit != b.UnitStart) {
                    // Bytes written before (a seek back) are read and deciphered, not lost.
                    if (int rc = LoadUnit(M, unit, b.HeaderLength + int64_t{b.Furthest}); rc != 0) {
                        BlobError(M, rc, "WriteBlobStream");
                        return 0;
                    }
                }
                int32_t inUnit = static_cast<int32_t>(at - unit);
                int32_t k = std::min<int32_t>(piece - put, ChunkSize - inUnit);
                std::memcpy(b.CipherBuffer.get() + inUnit, in + done + put, static_cast<std::size_t>(k));
                // Going back inside a unit must not shorten it, so the length only grows. Pending
                // merely marks the unit as changed; FlushUnit takes the byte count from
                // UnitLength.
                b.UnitLength = std::max(b.UnitLength, inUnit + k);
                b.Pending = static_cast<uint16_t>(b.UnitLength);
                put += k;
                // A full unit is written at once. A partly filled one waits until another unit is
                // loaded or the stream is closed.
                if (inUnit + k == ChunkSize) {
                    if (int rc = FlushUnit(M); rc != 0) {
                        BlobError(M, rc, "WriteBlobStream");
                        return 0;
                    }
                }
            }
        } else if (int rc = WriteExact(M, b.DataStart + b.Position + done, in + done, static_cast<std::size_t>(piece)); rc != 0) {
            BlobError(M, rc, "WriteBlobStream");
            return 0;
        }
        done += piece;
    }
    b.Position += static_cast<int32_t>(done);
    // Furthest keeps the highest position written, so that after a seek back LoadUnit knows how
    // much of the memo is already in the file.
    b.Furthest = std::max(b.Furthest, b.Position);
    return static_cast<int32_t>(done);
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end, where Offset is
// added: Length 100 and Offset -10 give 90. Another origin leaves the position as it is. Positions
// past the memo's end are allowed, and a read there returns 0.
int32_t SeekBlobStream(TMemoFile& M, int32_t Offset, uint16_t Origin)
{
    BlobDescriptor_Rec& b = M.Blob;
    if (!b.Active || b.Block == 0 || b.Mode == TTzStreamMode::smNone)
        return 0;
    int64_t position = b.Position;
    switch (Origin) {
    case 0: position = Offset; break;
    case 1: position = int64_t{b.Position} + Offset; break;
    case 2:
        // A writing stream of unknown length keeps its position.
        if (b.Length >= 0)
            position = int64_t{b.Length} + Offset;
        break;
    default: break;
    }
    b.Position = static_cast<int32_t>(std::clamp<int64_t>(position, 0, MaxLength));
    return b.Position;
}

// Leaves the stream open on purpose for ReadBlobNext, which carries on from the position reached
// here.
int32_t ReadBlob(TMemoFile& M, int32_t Block, void* Buffer, uint16_t Bytes)
{
    if (CreateBlobDescriptor(M, Block, TTzStreamMode::smRead, 0) == 0)
        return 0;
    return ReadBlobStream(M, Buffer, Bytes);
}

int32_t ReadBlobNext(TMemoFile& M, void* Buffer, uint16_t Bytes) { return ReadBlobStream(M, Buffer, Bytes); }

int32_t WriteBlobLow(TMemoFile& M, int32_t Block, const void* Buffer, uint16_t Bytes)
{
    if (Bytes > 0) {
        int32_t result = CreateBlobDescriptor(M, Block, TTzStreamMode::smWrite, Bytes);
        if (result == 0)
            return 0;
        // WriteBlobStream takes a writable buffer that it may convert in place, while this Buffer
        // is const.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Bytes);
        WriteBlobStream(M, copy.data(), Bytes);
        // This test must come before DestroyBlobDescriptor, which sets DBFError back to 0 and
        // would hide a failed write.
        if (DBFError != 0)
            return 0;
        DestroyBlobDescriptor(M);
        return DBFError == 0 ? result : 0;
    }
    // With no bytes there is no new memo: on a dBASE IV file the old one is given up under the
    // header lock, and the 0 returned stands for no block.
    int32_t block = ReusableBlock(M, Block);
    if (block == 0 || !IsDbase4(M))
        return 0;
    if (LockMemoHeader(M)) {
        GiveUpOldMemo(M, block);
        UnlockMemoHeader(M);
    }
    return 0;
}

int32_t WriteBlob(TMemoFile& M, const void* Buffer, uint16_t Bytes) { return WriteBlobLow(M, 0, Buffer, Bytes); }

}  // namespace Memo
