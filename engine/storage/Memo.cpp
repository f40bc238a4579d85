#include "engine/storage/Memo.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "framework/runtime/CodePages.h"
#include "framework/runtime/DateTimes.h"
#include "framework/runtime/Exceptions.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/RuntimeHooks.h"
#include "framework/runtime/Strings.h"

namespace Memo {

using FileModel::TFile;
using Tzcommon::DBFError;
using Tzcommon::TTzStreamMode;
using namespace Layout;

uint16_t MemoChunkSize = ChunkSize;
int32_t ChunksRead = 0;
TMemoUnitRoutines MemoRoutines;

namespace {

// The cap of a block number handed out (memo fields hold signed 32-bit numbers).
constexpr int64_t MaxBlock = 0x7FFFFFFF;
constexpr int32_t WantedToEnd = 0x7FFFFFFF;   // AllocateMemoBlocks: a memo of unknown size
constexpr int32_t MaxPiece = 32767;            // largest stream transfer per call to the file
constexpr int32_t NoUnit = 0x7FFFFFFF - ChunkSize;
constexpr uint16_t SizeUnitsLimit = 32;        // SetMemoBlockSize: up to this, a count of 512s
constexpr uint32_t BytesPerKb = 1024;

// ---- Byte order ----------------------------------------------------------------------------
uint32_t GetLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t GetBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

bool IsDbase4(const TMemoFile& m) { return m.MemoType == MemoDbase4 || m.MemoType == MemoLevel7; }
bool IsFox(const TMemoFile& m) { return m.MemoType == MemoFox; }
bool IsDbase3(const TMemoFile& m) { return m.MemoType == MemoDbase3; }
bool HasMark(const uint8_t* p) { return std::memcmp(p, BlockMark, sizeof BlockMark) == 0; }

// ---- Positioned transfers ------------------------------------------------------------------
// Each returns the runtime's result, or the engine's short-transfer code when fewer bytes moved.
int ReadAt(TMemoFile& m, int64_t pos, void* buf, std::size_t count, std::size_t& moved)
{
    moved = 0;
    int rc = m.MemoFile.Seek(pos);
    int64_t done = 0;
    if (rc == 0)
        rc = m.MemoFile.BlockRead(buf, static_cast<int64_t>(count), &done);
    moved = static_cast<std::size_t>(done);
    return rc;
}
int ReadExact(TMemoFile& m, int64_t pos, void* buf, std::size_t count)
{
    std::size_t moved = 0;
    int rc = ReadAt(m, pos, buf, count, moved);
    return rc != 0 ? rc : (moved == count ? 0 : ecReadFault);
}
int WriteExact(TMemoFile& m, int64_t pos, const void* buf, std::size_t count)
{
    int rc = m.MemoFile.Seek(pos);
    if (rc != 0)
        return rc;
    std::size_t allowed = Tzdbflow::WriteLimitHook ? std::min(count, Tzdbflow::WriteLimitHook(count)) : count;
    int64_t done = 0;
    rc = m.MemoFile.BlockWrite(buf, static_cast<int64_t>(allowed), &done);
    if (rc == 0 && static_cast<std::size_t>(done) != count)
        rc = ecWriteFault;
    return rc;
}
int64_t FileSize(TMemoFile& m)
{
    int64_t size = 0;
    if (m.MemoFile.Size(size) != 0)
        return 0;
    return size;
}
// Blocks the file has begun (a memo may end inside the last one).
int64_t FileBlocks(TMemoFile& m) { return std::max<int64_t>(1, (FileSize(m) + m.BlockSize - 1) / m.BlockSize); }
int64_t BlockOffset(const TMemoFile& m, int64_t block) { return block * m.BlockSize; }

// The first block that can hold a memo: blocks before it overlap the file header.
int64_t FirstDataBlock(const TMemoFile& m)
{
    std::size_t header = IsDbase4(m) ? Dbase4HeaderSize : (IsFox(m) ? FoxHeaderSize : Dbase3BlockSize);
    return static_cast<int64_t>((header + m.BlockSize - 1) / m.BlockSize);
}

// ---- Cipher units --------------------------------------------------------------------------
// Memo data are ciphered in units of ChunkSize bytes counted from the start of the memo's first
// block; the 8 header bytes at the start of the first unit are never ciphered.
void CipherImage(const Tzdbflow::TCipherCallback& cipher, uint8_t* image, std::size_t length, std::size_t headerBytes)
{
    if (!cipher)
        return;
    for (std::size_t unit = 0; unit < length; unit += ChunkSize) {
        std::size_t from = unit == 0 ? std::min(headerBytes, length) : unit;
        std::size_t to = std::min(length, unit + ChunkSize);
        if (to > from)
            cipher(image + from, static_cast<uint16_t>(to - from));
    }
}

std::string RecordText(const TMemoFile& m) { return std::to_string(m.Table.RecNum); }

// ---- The memo at a block, as found -----------------------------------------------------------
struct TFoundMemo {
    bool HeaderLayout = false;   // 8-byte header (dBASE IV mark or FPT)
    int64_t Start = 0;           // offset of the block
    int64_t Length = -1;         // data bytes, -1 for dBASE III text
    uint32_t FoxType = FoxTypeText;  // an FPT memo's kind (text, picture, object)
};

// Reads the first bytes of memo Block and decides its layout.  0, or an error code (1003 for a
// block outside the file or a corrupt length, else the runtime's) with nothing recorded.
int FindMemo(TMemoFile& m, int64_t block, bool forceHeader, TFoundMemo& found)
{
    int64_t size = FileSize(m);
    found.Start = BlockOffset(m, block);
    if (block <= 0 || found.Start >= size - 1)
        return ecMemoAddress;
    uint8_t head[BlockHeaderSize] = {};
    std::size_t moved = 0;
    int rc = ReadAt(m, found.Start, head, sizeof head, moved);
    if (rc != 0)
        return rc;
    int64_t room = size - found.Start - static_cast<int64_t>(BlockHeaderSize);
    if (IsFox(m) || (moved == sizeof head && HasMark(head)) || forceHeader) {
        if (moved != sizeof head)
            return ecMemoAddress;
        uint32_t length = 0;
        if (IsFox(m)) {
            length = GetBE32(head + OffMemoLength);
            found.FoxType = GetBE32(head);
        } else {
            if (!HasMark(head))
                return ecMemoAddress;
            length = GetLE32(head + OffMemoLength);
            if (length < BlockHeaderSize || length > MaxLength)
                return ecMemoAddress;
            length -= BlockHeaderSize;
        }
        if (length > MaxLength)
            return ecMemoAddress;
        found.HeaderLayout = true;
        found.Length = std::min<int64_t>(length, std::max<int64_t>(0, room));
    }
    return 0;
}

// Reads a found memo's data, deciphered.  0 or the runtime's result.
int ReadFound(TMemoFile& m, const TFoundMemo& f, std::string& data)
{
    data.clear();
    const auto& decrypt = m.Table.Decrypt;
    if (f.HeaderLayout) {
        std::vector<uint8_t> image(BlockHeaderSize + static_cast<std::size_t>(f.Length));
        int rc = ReadExact(m, f.Start, image.data(), image.size());
        if (rc != 0)
            return rc;
        CipherImage(decrypt, image.data(), image.size(), BlockHeaderSize);
        data.assign(reinterpret_cast<const char*>(image.data()) + BlockHeaderSize, static_cast<std::size_t>(f.Length));
        return 0;
    }
    // Text ended by 0x1A (or the end of the file), read unit by unit.
    uint8_t unit[ChunkSize];
    for (int64_t pos = f.Start;; pos += ChunkSize) {
        std::size_t moved = 0;
        int rc = ReadAt(m, pos, unit, sizeof unit, moved);
        if (rc != 0)
            return rc;
        if (decrypt && moved > 0)
            decrypt(unit, static_cast<uint16_t>(moved));
        // A zero byte ends text as the end mark does (files padded without their mark).
        auto* end = std::find_if(unit, unit + moved, [](uint8_t c) { return c == Dbase3EndMark || c == 0; });
        data.append(reinterpret_cast<const char*>(unit), static_cast<std::size_t>(end - unit));
        if (end != unit + moved || moved < sizeof unit)
            return 0;
    }
}

// A memo as it is stored from its first block: with its 8-byte header (FPT or dBASE IV mark), or
// as dBASE III text with one 0x1A and zeros to the block's end.  Enciphered in units from the
// block start.
std::vector<uint8_t> MemoImage(const TMemoFile& m, std::string_view data, bool headerLayout,
                               uint32_t foxType = FoxTypeText)
{
    std::vector<uint8_t> image;
    if (headerLayout) {
        image.resize(BlockHeaderSize + data.size());
        if (IsFox(m)) {
            PutBE32(image.data(), foxType);
            PutBE32(image.data() + OffMemoLength, static_cast<uint32_t>(data.size()));
        } else {
            std::memcpy(image.data(), BlockMark, sizeof BlockMark);
            PutLE32(image.data() + OffMemoLength, static_cast<uint32_t>(data.size() + BlockHeaderSize));
        }
        std::memcpy(image.data() + BlockHeaderSize, data.data(), data.size());
    } else {
        std::size_t used = data.size() + 1;
        image.assign((used + Dbase3BlockSize - 1) / Dbase3BlockSize * Dbase3BlockSize, 0);
        std::memcpy(image.data(), data.data(), data.size());
        image[data.size()] = Dbase3EndMark;
    }
    CipherImage(m.Table.Encrypt, image.data(), image.size(), headerLayout ? BlockHeaderSize : 0);
    return image;
}

// Writes a memo at a block (MemoImage); 0 or the result.
int WriteMemoImage(TMemoFile& m, int64_t offset, std::string_view data, bool headerLayout)
{
    std::vector<uint8_t> image = MemoImage(m, data, headerLayout);
    return WriteExact(m, offset, image.data(), image.size());
}

// A dBASE III file keeps these as binary memos: their text would end early.
bool NeedsBinaryLayout(std::string_view data)
{
    return data.find('\0') != std::string_view::npos || data.find(static_cast<char>(Dbase3EndMark)) != std::string_view::npos;
}

// The block of a new memo placed at pos (a new dBASE III file's first memo overwrites its 0x1A).
int64_t PlacedOffset(const TMemoFile& m, int64_t pos)
{
    return (IsDbase3(m) && pos == Dbase3NewFileSize) ? Dbase3BlockSize : pos;
}

// Waits the pause between two attempts at the header lock, keeping the user interface alive.
void PauseBeforeRetry()
{
    const uint32_t start = DateTimes::GetTickCount();
    for (;;) {
        RuntimeHooks::ProcessMessages();
        uint32_t elapsed = DateTimes::GetTickCount() - start;
        if (elapsed >= HeaderLockPauseMs || RuntimeHooks::ApplicationTerminating())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(HeaderLockPauseMs - elapsed, 10)));
    }
}

bool TakesHeaderLock(const TMemoFile& m) { return Tzcommon::MultiUser && Tzdbflow::IsSharedTable(m.Table); }

// Blocks needed by a dBASE IV memo of total length (header included), as its header counts them.
int64_t BlocksFor(const TMemoFile& m, int64_t total) { return total / m.BlockSize + 1; }

// ---- Blob helpers --------------------------------------------------------------------------
void ResetBlob(BlobDescriptor_Rec& b, bool withCipherBuffer)
{
    b.Active = false;
    b.Mode = TTzStreamMode::smNone;
    b.Length = -1;
    b.DataStart = b.HeaderLength = b.Position = b.Block = b.OemMode = 0;
    b.UnitStart = NoUnit;
    b.Pending = 0;
    b.Furthest = 0;
    b.UnitLength = 0;
    if (withCipherBuffer) {
        if (!b.CipherBuffer)
            b.CipherBuffer = std::make_unique<uint8_t[]>(ChunkSize);
    } else {
        b.CipherBuffer.reset();
    }
}

void BlobError(TMemoFile& m, int code, const std::string& operation)
{
    if (code == 0)
        return;
    std::string context = std::to_string(m.Blob.Block) + " " + MemoFileName(m) + " Record # " + RecordText(m) + " [" +
                          operation + "]";
    ResetBlob(m.Blob, false);
    MemoError(m, code, context);
}

bool HasCipher(const TMemoFile& m) { return static_cast<bool>(m.Table.Encrypt) || static_cast<bool>(m.Table.Decrypt); }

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
    int32_t skip = b.UnitStart == 0 ? b.HeaderLength : 0;
    int32_t valid = b.UnitLength;
    b.Pending = 0;
    if (valid <= skip)
        return 0;
    uint8_t out[ChunkSize];
    std::memcpy(out, b.CipherBuffer.get(), static_cast<std::size_t>(valid));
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
    if (int rc = FlushUnit(m); rc != 0)
        return rc;
    std::memset(b.CipherBuffer.get(), 0, ChunkSize);
    int32_t skip = unitStart == 0 ? b.HeaderLength : 0;
    int64_t base = b.DataStart - b.HeaderLength;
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
    b.UnitLength = moved > 0 ? static_cast<int32_t>(skip + static_cast<int32_t>(moved)) : skip;
    return 0;
}

}  // namespace

// ---- TMemoFile -----------------------------------------------------------------------------

TMemoFile::~TMemoFile()
{
    if (HeaderLocked && MemoFile.IsOpen())
        (void)MemoFile.Unlock(HeaderLockOffset, HeaderLockLength);
    if (MemoFile.IsOpen())
        (void)MemoFile.Close();
}

// ---- Types and defaults --------------------------------------------------------------------

bool IsMemoType(uint8_t T) { return T == MemoDbase3 || T == MemoDbase4 || T == MemoLevel7 || T == MemoFox; }

uint8_t MemoTypeOfTable(Tzdbflow::dbfRecord& Table)
{
    uint8_t version = 0;
    int64_t moved = 0;
    if (Table.DFile.Seek(0) == 0 && Table.DFile.BlockRead(&version, 1, &moved) == 0 && moved == 1 && IsMemoType(version))
        return version;
    return Tzcommon::DefaultTZMemoType;
}

void SetNewMemoType(uint8_t T)
{
    if (!IsMemoType(T))
        return;
    Tzcommon::DefaultTZMemoBlockSize = T == MemoFox ? FoxNewBlockSize : Dbase3BlockSize;
    Tzcommon::DefaultTZMemoType = T;
}

uint8_t SetDefaultMemoType(uint8_t T)
{
    uint8_t previous = Tzcommon::DefaultTZMemoType;
    SetNewMemoType(T);
    return previous;
}

void SetMemoBlockSize(uint16_t Size)
{
    // A block size of 0 cannot place a memo anywhere.
    if (Tzcommon::DefaultTZMemoType == MemoDbase3 || Size == 0)
        return;
    if (Size <= SizeUnitsLimit)
        Tzcommon::DefaultTZMemoBlockSize = static_cast<uint16_t>(Size * Dbase3BlockSize);
    else
        Tzcommon::DefaultTZMemoBlockSize = std::min(Size, MaxBlockSize);
}

void CreateMemofile(const Tzcommon::tzPathStr& Name)
{
    Tzdbflow::CreateMemofilePrim(Name, Tzcommon::DefaultTZMemoType, Tzcommon::DefaultTZMemoBlockSize, "CreateMemofile()");
}

// ---- Open and close ------------------------------------------------------------------------

std::unique_ptr<TMemoFile> OpenMemofile(Tzdbflow::dbfRecord& Table, const std::string& Name)
{
    uint8_t type = MemoTypeOfTable(Table);
    std::string fileName = Tzcommon::AddExt(Name, Tzdbflow::MemoExtension(type)).str();
    auto m = std::make_unique<TMemoFile>(Table);
    m->MemoType = Tzcommon::DefaultTZMemoType;
    m->BlockSize = Tzcommon::DefaultTZMemoBlockSize;
    m->MemoName = fileName;
    uint8_t mode = TakesHeaderLock(*m) ? FileModel::fmReadWriteShared : FileModel::fmReadWriteExclusive;
    if (Tzcommon::FileModeOverride != Tzcommon::NoFileModeOverride)
        mode = static_cast<uint8_t>(Tzcommon::FileModeOverride & 0xFF);
    int rc = m->MemoFile.Open(fileName, mode);
    if (rc != 0) {
        Tzcommon::SetError(rc, "Memo file not found: " + fileName + " [USE]");
        return nullptr;
    }
    m->MemoType = type;
    uint16_t blockSize = Dbase3BlockSize;
    if (type == MemoFox) {
        uint8_t head[BlockHeaderSize];
        FileModel::Check(ReadExact(*m, 0, head, sizeof head) == 0 ? 0 : FileModel::ioReadError, m->MemoFile, "read");
        blockSize = GetBE16(head + FoxOffBlockSize);
    } else if (type != MemoDbase3) {
        uint8_t head[Dbase4HeaderSize];
        FileModel::Check(ReadExact(*m, 0, head, sizeof head) == 0 ? 0 : FileModel::ioReadError, m->MemoFile, "read");
        blockSize = GetLE16(head + Dbase4OffBlockSize);
    }
    // A stored size of 0 is damage: guessing one would read every memo from wrong bytes.
    if (blockSize == 0) {
        (void)m->MemoFile.Close();
        Tzcommon::SetError(ecMemoAddress, fileName + " has no block size [USE]");
        return nullptr;
    }
    m->BlockSize = blockSize;
    ResetBlob(m->Blob, false);
    return m;
}

void CloseMemofile(std::unique_ptr<TMemoFile>& Memo)
{
    if (!Memo)
        return;
    if (Memo->HeaderLocked)
        UnlockMemoHeader(*Memo);
    int rc = Memo->MemoFile.Close();
    std::string name = Memo->MemoName.str();
    Memo.reset();
    if (rc != 0)
        Tzcommon::SetError(rc, name + " [CloseMemofile]");
}

void RecreateMemofile(std::unique_ptr<TMemoFile>& Memo, const Tzcommon::tzPathStr& Name)
{
    if (!Memo)
        return;
    Tzdbflow::dbfRecord& table = Memo->Table;
    CloseMemofile(Memo);
    CreateMemofile(Name);
    if (DBFError == 0)
        Memo = OpenMemofile(table, Tzcommon::RemoveExt(Name.view()).str());
}

// ---- Header, lock, chain -------------------------------------------------------------------

std::string MemoFileName(const TMemoFile& M) { return M.MemoName.str(); }

void MemoError(TMemoFile& M, int Code, const std::string& Context)
{
    UnlockMemoHeader(M);
    Tzcommon::SetError(Code, Context);
}

bool LockMemoHeader(TMemoFile& M)
{
    if (!TakesHeaderLock(M))
        return true;
    if (M.HeaderLocked)
        return true;
    for (int attempt = 1; attempt <= HeaderLockAttempts; ++attempt) {
        if (M.MemoFile.Lock(HeaderLockOffset, HeaderLockLength) == 0) {
            M.HeaderLocked = true;
            return true;
        }
        if (attempt < HeaderLockAttempts)
            PauseBeforeRetry();
    }
    M.HeaderLocked = false;
    return false;
}

bool UnlockMemoHeader(TMemoFile& M)
{
    if (!M.HeaderLocked)
        return true;
    M.HeaderLocked = false;
    return M.MemoFile.Unlock(HeaderLockOffset, HeaderLockLength) == 0;
}

int64_t LockMemoPadAndSeekEOF(TMemoFile& M, const std::string& Context)
{
    if (!LockMemoHeader(M)) {
        MemoError(M, ecMemoLock, MemoFileName(M) + " [" + Context + "]");
        return 0;
    }
    int64_t size = FileSize(M);
    if (size == Dbase3NewFileSize && IsDbase3(M)) {
        (void)M.MemoFile.Seek(Dbase3BlockSize);
        return Dbase3NewFileSize;
    }
    // A file shorter than its header block is padded to it: memos never start in block 0.
    int64_t target = std::max<int64_t>(size, M.BlockSize);
    target = (target + M.BlockSize - 1) / M.BlockSize * M.BlockSize;
    if (target / M.BlockSize > MaxBlock) {
        MemoError(M, ecDiskFull, MemoFileName(M) + " [LockMemoPadAndSeekEOF]");
        return 0;
    }
    if (target > size) {
        std::vector<uint8_t> zeros(static_cast<std::size_t>(target - size), 0);
        if (int rc = WriteExact(M, size, zeros.data(), zeros.size()); rc != 0) {
            MemoError(M, rc, MemoFileName(M) + " [LockMemoPadAndSeekEOF]");
            return 0;
        }
    }
    (void)M.MemoFile.Seek(target);
    return target;
}

bool MainHeaderWrite(TMemoFile& M, uint32_t Block)
{
    uint8_t bytes[4];
    if (IsFox(M))
        PutBE32(bytes, Block);
    else
        PutLE32(bytes, Block);
    if (WriteExact(M, OffNextFree, bytes, sizeof bytes) != 0) {
        MemoError(M, ecWriteFault, MemoFileName(M) + " [MainHeaderWrite()]");
        return false;
    }
    return true;
}

void UpdateMemoHeader(TMemoFile& M)
{
    int64_t size = FileSize(M);
    uint32_t next = static_cast<uint32_t>(std::min<int64_t>((size + M.BlockSize - 1) / M.BlockSize, MaxBlock));
    uint8_t bytes[4];
    if (IsFox(M))
        PutBE32(bytes, next);
    else
        PutLE32(bytes, next);
    if (WriteExact(M, OffNextFree, bytes, sizeof bytes) != 0) {
        MemoError(M, ecWriteFault, MemoFileName(M) + " [UpdateMemoHeader()]");
        return;
    }
    int32_t read = ChunksRead;
    ChunksRead = 0;  // counted once, by the write that follows the read
    AddDeadBlocks(M, read);
    if (DBFError != 0)
        return;
    if (!UnlockMemoHeader(M))
        Tzcommon::SetError(ecMemoUnlock, MemoFileName(M));
}

int32_t ReadGroupHeader(TMemoFile& M, int32_t Block, uint8_t (&Header)[BlockHeaderSize])
{
    std::memset(Header, 0, sizeof Header);
    if (Block <= 0 || Block >= FileBlocks(M))
        return 0;  // no memo of this file
    if (ReadExact(M, BlockOffset(M, Block), Header, sizeof Header) != 0) {
        MemoError(M, ecReadFault, MemoFileName(M) + " [ReadGroupHeader()]");
        return 0;
    }
    uint32_t total = GetLE32(Header + OffMemoLength);
    if (!HasMark(Header) || total > MaxLength || total < BlockHeaderSize)
        return 0;
    // A length running past the file counts only the blocks the file has.
    int64_t blocks = std::min(BlocksFor(M, total), FileBlocks(M) - Block);
    return static_cast<int32_t>(std::max<int64_t>(blocks, 0));
}

bool WriteGroupHeader(TMemoFile& M, int32_t Block, int32_t Length)
{
    if (Block <= 0)
        return true;
    uint8_t head[BlockHeaderSize];
    if (IsFox(M)) {
        PutBE32(head, FoxTypeText);
        PutBE32(head + OffMemoLength, static_cast<uint32_t>(Length));
    } else {
        std::memcpy(head, BlockMark, sizeof BlockMark);
        PutLE32(head + OffMemoLength, static_cast<uint32_t>(Length) + BlockHeaderSize);
    }
    if (WriteExact(M, BlockOffset(M, Block), head, sizeof head) != 0) {
        MemoError(M, ecWriteFault, MemoFileName(M) + " [WriteGroupHeader()]");
        return false;
    }
    return true;
}

namespace {

struct TChainEntry {
    uint32_t Next = 0;
    uint32_t Run = 0;
    bool IsMemo = false;  // the block holds a memo mark, not a free run
};

int ReadEntry(TMemoFile& m, int64_t block, TChainEntry& e)
{
    uint8_t bytes[BlockHeaderSize];
    int rc = ReadExact(m, BlockOffset(m, block), bytes, sizeof bytes);
    if (rc != 0)
        return rc;
    e.Next = GetLE32(bytes + OffNextFree);
    e.Run = block == 0 ? 0 : GetLE32(bytes + OffRunLength);
    e.IsMemo = block != 0 && HasMark(bytes);
    return 0;
}

int WriteEntry(TMemoFile& m, int64_t block, uint32_t next, uint32_t run)
{
    uint8_t bytes[BlockHeaderSize];
    PutLE32(bytes + OffNextFree, next);
    PutLE32(bytes + OffRunLength, run);
    return WriteExact(m, BlockOffset(m, block), bytes, sizeof bytes);
}

int WriteLink(TMemoFile& m, int64_t block, uint32_t next)
{
    uint8_t bytes[4];
    PutLE32(bytes, next);
    return WriteExact(m, BlockOffset(m, block) + OffNextFree, bytes, sizeof bytes);
}

// A link that can name a free run of this file.
bool PlausibleRun(const TMemoFile& m, int64_t block, int64_t fileBlocks)
{
    return block >= FirstDataBlock(m) && block < fileBlocks;
}

}  // namespace

void FreeMemoBlocks(TMemoFile& M, int32_t Block, int64_t Length)
{
    if (!IsDbase4(M) || Block <= 0 || Length <= 0)
        return;
    const std::string context = MemoFileName(M) + " [EditMemo/CloseMemo]";
    int64_t fileBlocks = FileBlocks(M);
    int64_t run = (Length + M.BlockSize - 1) / M.BlockSize;
    // Blocks that are not wholly inside the file's memo area are not ours to record.
    if (Block < FirstDataBlock(M) || Block + run > fileBlocks)
        return;
    TChainEntry header;
    if (int rc = ReadEntry(M, 0, header); rc != 0)
        return MemoError(M, rc == ecReadFault ? ecReadFault : rc, context);
    int64_t head = header.Next;
    if (head == fileBlocks)
        return;  // no chain: the blocks are given up until the file is packed
    int rc = 0;
    if (PlausibleRun(M, head, fileBlocks) && Block < head && Block + run > head)
        return;  // overlaps the first run: already free
    if (!PlausibleRun(M, head, fileBlocks) || Block < head) {
        // The chain starts here; a head that names no run of this file ends it.
        uint32_t next = PlausibleRun(M, head, fileBlocks) ? static_cast<uint32_t>(head) : static_cast<uint32_t>(fileBlocks);
        if ((rc = WriteEntry(M, Block, next, static_cast<uint32_t>(run))) == 0)
            rc = WriteLink(M, 0, static_cast<uint32_t>(Block));
        if (rc != 0)
            MemoError(M, rc == ecReadFault ? ecReadFault : ecWriteFault, context);
        return;
    }
    // Walk in ascending order, at most once over the file's blocks; a memo mark, a link that
    // goes back (a loop) or leaves the file ends the walk without recording the blocks.
    int64_t prev = head;
    for (int64_t steps = 0; steps < fileBlocks; ++steps) {
        TChainEntry e;
        if ((rc = ReadEntry(M, prev, e)) != 0)
            return MemoError(M, rc, context);
        if (e.IsMemo || prev + static_cast<int64_t>(e.Run) > Block)
            return;  // a memo where a run should be, or Block inside this run
        int64_t next = e.Next;
        if (next <= prev)
            return;
        if (Block < next) {
            if (Block + run > next && PlausibleRun(M, next, fileBlocks))
                return;  // overlaps the next run: already free
            if ((rc = WriteEntry(M, Block, static_cast<uint32_t>(next), static_cast<uint32_t>(run))) == 0)
                rc = WriteLink(M, prev, static_cast<uint32_t>(Block));
            if (rc != 0)
                MemoError(M, ecWriteFault, context);
            return;
        }
        if (!PlausibleRun(M, next, fileBlocks))
            return;
        prev = next;
    }
}

int32_t AllocateMemoBlocks(TMemoFile& M, int32_t Wanted, int32_t OldBlock, const std::string& Context)
{
    if (!IsDbase4(M) || Wanted <= 0)
        return 0;
    const std::string context = MemoFileName(M) + Context;
    int64_t fileBlocks = FileBlocks(M);
    if (OldBlock > 0 && OldBlock < fileBlocks) {
        uint8_t head[BlockHeaderSize];
        int32_t have = ReadGroupHeader(M, OldBlock, head);
        if (DBFError != 0)
            return 0;
        if (have >= Wanted) {
            if (have > Wanted)
                FreeMemoBlocks(M, OldBlock + Wanted, static_cast<int64_t>(have - Wanted) * M.BlockSize);
            return DBFError == 0 ? OldBlock : 0;
        }
    }
    // Walk the chain from the header.  A run that fits is unlinked and taken (its surplus
    // stays in the chain in its place); otherwise the memo goes to the end of the file, whose
    // new end becomes the last link.  Links that leave the file, go back, or name a memo end
    // the walk there, so a damaged chain never leads to a write into a memo.
    int64_t prev = -1, cur = 0;
    for (int64_t visited = 0;; ++visited) {
        TChainEntry e;
        if (int rc = ReadEntry(M, cur, e); rc != 0) {
            MemoError(M, rc, context);
            return 0;
        }
        if (cur != 0 && e.Run >= static_cast<uint32_t>(Wanted) && cur + static_cast<int64_t>(e.Run) <= fileBlocks &&
            Wanted != WantedToEnd) {
            uint32_t after = e.Next;
            int rc = 0;
            if (e.Run > static_cast<uint32_t>(Wanted)) {
                after = static_cast<uint32_t>(cur + Wanted);
                rc = WriteEntry(M, after, e.Next, e.Run - static_cast<uint32_t>(Wanted));
            }
            if (rc == 0)
                rc = WriteLink(M, prev, after);
            if (rc != 0) {
                MemoError(M, ecWriteFault, context);
                return 0;
            }
            return static_cast<int32_t>(cur);
        }
        int64_t next = e.Next;
        bool end = Wanted == WantedToEnd || visited >= fileBlocks || next <= cur || !PlausibleRun(M, next, fileBlocks);
        if (!end) {
            TChainEntry probe;
            if (int rc = ReadEntry(M, next, probe); rc != 0) {
                MemoError(M, rc, context);
                return 0;
            }
            end = probe.IsMemo;
        }
        if (end) {
            int64_t newEnd = std::min<int64_t>(fileBlocks + Wanted, MaxBlock);
            if (int rc = WriteLink(M, cur, static_cast<uint32_t>(newEnd)); rc != 0) {
                MemoError(M, ecWriteFault, context);
                return 0;
            }
            return static_cast<int32_t>(std::min<int64_t>(fileBlocks, MaxBlock));
        }
        prev = cur;
        cur = next;
    }
}

void AddDeadBlocks(TMemoFile& M, int32_t Blocks)
{
    // Below 36 bytes per block the count would lie in block 1, over the first memo's mark.
    if (!IsDbase4(M) || Blocks <= 0 || M.BlockSize < DeadBlocksEnd)
        return;
    uint8_t bytes[4] = {};
    if (FileSize(M) >= static_cast<int64_t>(DeadBlocksEnd) && ReadExact(M, OffDeadBlocks, bytes, sizeof bytes) != 0) {
        MemoError(M, ecReadFault, MemoFileName(M));
        return;
    }
    uint64_t count = std::min<uint64_t>(uint64_t{GetLE32(bytes)} + static_cast<uint32_t>(Blocks), 0xFFFFFFFFu);
    PutLE32(bytes, static_cast<uint32_t>(count));
    if (WriteExact(M, OffDeadBlocks, bytes, sizeof bytes) != 0)
        MemoError(M, ecWriteFault, MemoFileName(M));
}

// Writes reach other programs at once (there is no buffer of our own); forcing them to the disk
// follows the table layer's setting.
void FlushMemofile(TMemoFile& M)
{
    if (Tzdbflow::FlushEnabled)
        Tzdbflow::FlushFile(M.MemoFile);
}

double ActiveMemos(TMemoFile& M)
{
    uint8_t head[DeadBlocksEnd] = {};
    std::size_t moved = 0;
    FileModel::Check(ReadAt(M, 0, head, sizeof head, moved), M.MemoFile, "read");
    uint32_t next = GetLE32(head + OffNextFree);
    // The count exists only where this engine can have written it.
    uint32_t dead = (IsDbase4(M) && M.BlockSize >= DeadBlocksEnd && moved >= DeadBlocksEnd) ? GetLE32(head + OffDeadBlocks) : 0;
    if (next < 2)
        return 1.0;
    double n = static_cast<double>(next) - 1.0;
    return std::clamp(1.0 - static_cast<double>(dead) / n, 0.0, 1.0);
}

// ---- Whole memos ---------------------------------------------------------------------------

namespace {

// Writes a whole memo at offset, then the file header; the block number to store (negated for
// a binary memo), 0 on failure.
int32_t FinishMemoWrite(TMemoFile& M, int64_t offset, std::string_view data, bool binary, const std::string& context)
{
    if (int rc = WriteMemoImage(M, offset, data, !IsDbase3(M) || binary); rc != 0) {
        MemoError(M, rc, MemoFileName(M) + context);
        return 0;
    }
    FlushMemofile(M);
    UpdateMemoHeader(M);
    if (DBFError != 0)
        return 0;
    int32_t block = static_cast<int32_t>(offset / M.BlockSize);
    return binary ? -block : block;
}

// Before a dBASE IV memo of `needed` blocks replaces memo old: when old's blocks do not
// suffice they are freed and counted dead, and 0 is returned (nothing to reuse); otherwise old.
int32_t GiveUpSmallOldMemo(TMemoFile& M, int32_t old, int64_t needed)
{
    if (old <= 0)
        return 0;
    uint8_t head[BlockHeaderSize];
    int32_t have = ReadGroupHeader(M, old, head);
    if (have > 0 && needed > have && DBFError == 0) {
        FreeMemoBlocks(M, old, static_cast<int64_t>(GetLE32(head + OffMemoLength)));
        AddDeadBlocks(M, have);
        return 0;
    }
    return old;
}

}  // namespace

int32_t AddMemo(TMemoFile& M, std::string_view Text)
{
    std::string s = Tzcommon::Trim(Text);
    if (s.empty())
        return 0;
    DBFError = 0;
    int64_t pos = LockMemoPadAndSeekEOF(M, "AddMemo()");
    if (pos == 0)
        return 0;
    return FinishMemoWrite(M, PlacedOffset(M, pos), s, IsDbase3(M) && NeedsBinaryLayout(s), " [AddMemo]");
}

int32_t ReplaceMemo(TMemoFile& M, int32_t OldBlock, std::string_view Data)
{
    DBFError = 0;
    int32_t old = OldBlock < 0 ? -OldBlock : OldBlock;
    if (Data.empty()) {
        WriteBlobLow(M, old, nullptr, 0);
        return 0;
    }
    if (Data.size() > MaxLength - BlockHeaderSize) {
        Tzcommon::SetError(ecMemoWrite, MemoFileName(M) + " [EditMemo/CloseMemo]");
        return 0;
    }
    int64_t pos = LockMemoPadAndSeekEOF(M, "EditMemo/CloseMemo");
    if (pos == 0)
        return 0;
    int64_t offset = PlacedOffset(M, pos);
    bool binary = IsDbase3(M) && NeedsBinaryLayout(Data);
    if (IsDbase4(M)) {
        int64_t needed = BlocksFor(M, static_cast<int64_t>(Data.size() + BlockHeaderSize));
        old = GiveUpSmallOldMemo(M, old, needed);
        if (DBFError != 0)
            return 0;
        int32_t block = AllocateMemoBlocks(M, static_cast<int32_t>(std::min<int64_t>(needed, WantedToEnd - 1)), old,
                                           "[EditMemo/CloseMemo]");
        if (block == 0)
            return 0;
        offset = BlockOffset(M, block);
    }
    return FinishMemoWrite(M, offset, Data, binary, "[EditMemo/CloseMemo]");
}

bool ReadMemo(TMemoFile& M, int32_t Block, std::string& Data)
{
    Data.clear();
    if (Block == 0)
        return true;
    int64_t block = Block < 0 ? -static_cast<int64_t>(Block) : Block;
    TFoundMemo found;
    int rc = FindMemo(M, block, false, found);
    if (rc == 0)
        rc = ReadFound(M, found, Data);
    if (rc != 0) {
        MemoError(M, rc, MemoFileName(M) + " Record # " + RecordText(M) + " [ReadMemo]");
        Data.clear();
        return false;
    }
    return true;
}

int32_t CopyMemo(TMemoFile& Source, int32_t Block, TMemoFile& Target, bool InPlace)
{
    if (Block == 0)
        return 0;
    DBFError = 0;
    int64_t pos = LockMemoPadAndSeekEOF(Target, "CopyMemo()");
    if (pos == 0)
        return 0;
    int64_t src = Block < 0 ? -static_cast<int64_t>(Block) : Block;
    // The source's own block size, as the open file has it (a header without its size mark
    // still has the size it was opened with).
    TFoundMemo found;
    std::string data;
    int rc = FindMemo(Source, src, Block < 0, found);
    if (rc == 0)
        rc = ReadFound(Source, found, data);
    if (rc != 0) {
        UnlockMemoHeader(Target);
        if (rc != ecMemoAddress)
            FileModel::Check(rc, Source.MemoFile, "read");
        return 0;  // a block that holds no memo copies as nothing
    }
    if (data.empty()) {
        UpdateMemoHeader(Target);
        return 0;
    }
    bool headerLayout = !IsDbase3(Target) || NeedsBinaryLayout(data);
    int64_t offset = InPlace ? BlockOffset(Target, src) : PlacedOffset(Target, pos);
    if (WriteMemoImage(Target, offset, data, headerLayout) != 0) {
        MemoError(Target, ecMemoWrite, MemoFileName(Target) + " [AppendFrom/CopyTo]");
        return 0;
    }
    UpdateMemoHeader(Target);
    if (DBFError != 0)
        return 0;
    FlushMemofile(Target);
    int32_t block = static_cast<int32_t>(offset / Target.BlockSize);
    return IsDbase3(Target) && headerLayout ? -block : block;
}

// ---- Blob streams --------------------------------------------------------------------------

int32_t CreateBlobDescriptor(TMemoFile& M, int32_t Block, TTzStreamMode Mode, int32_t Size)
{
    DBFError = 0;
    BlobDescriptor_Rec& b = M.Blob;
    if (b.Active && b.Mode == TTzStreamMode::smWrite)
        UnlockMemoHeader(M);
    ResetBlob(b, HasCipher(M));
    int64_t block = Block < 0 ? -static_cast<int64_t>(Block) : Block;
    if (Mode == TTzStreamMode::smRead) {
        b.Block = static_cast<int32_t>(block);
        TFoundMemo found;
        int rc = FindMemo(M, block, false, found);
        if (rc != 0) {
            BlobError(M, rc, "CreateBlobDescriptor");
            return 0;
        }
        b.DataStart = found.Start + (found.HeaderLayout ? static_cast<int64_t>(BlockHeaderSize) : 0);
        b.HeaderLength = found.HeaderLayout ? static_cast<int32_t>(BlockHeaderSize) : 0;
        b.Length = found.HeaderLayout ? static_cast<int32_t>(found.Length) : -1;
    } else if (Mode == TTzStreamMode::smWrite) {
        if (Size > 0) {
            b.Length = Size;
            struct statvfs vfs {};
            if (statvfs(M.MemoFile.Name().c_str(), &vfs) == 0 &&
                static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / BytesPerKb <= static_cast<uint64_t>(Size) / BytesPerKb) {
                b.Block = static_cast<int32_t>(block);
                BlobError(M, ecDiskFull, "CreateBlobDescriptor");
                return 0;
            }
        }
        int64_t pos = LockMemoPadAndSeekEOF(M, "CreateBlobDescriptor");
        if (pos == 0) {
            ResetBlob(b, false);
            return 0;
        }
        int64_t newBlock = PlacedOffset(M, pos) / M.BlockSize;
        if (IsDbase4(M)) {
            int32_t needed = Size > 0 ? static_cast<int32_t>(std::min<int64_t>(
                                            BlocksFor(M, int64_t{Size} + static_cast<int64_t>(BlockHeaderSize)), WantedToEnd - 1))
                                      : WantedToEnd;
            int32_t old = GiveUpSmallOldMemo(M, static_cast<int32_t>(block), needed);
            newBlock = DBFError == 0 ? AllocateMemoBlocks(M, needed, old, " [CreateBlobDescriptor]") : 0;
            if (newBlock == 0) {
                ResetBlob(b, false);
                return 0;
            }
        }
        b.Block = static_cast<int32_t>(newBlock);
        b.HeaderLength = static_cast<int32_t>(BlockHeaderSize);
        b.DataStart = BlockOffset(M, newBlock) + static_cast<int64_t>(BlockHeaderSize);
    } else {
        return 0;
    }
    b.Mode = Mode;
    b.Active = true;
    return IsDbase3(M) ? -b.Block : b.Block;
}

int32_t CreateBlobDescriptorOem(TMemoFile& M, bool Oem, int32_t Block, TTzStreamMode Mode)
{
    int32_t result = CreateBlobDescriptor(M, Block, Mode, 0);
    if (result != 0 && Oem)
        M.Blob.OemMode = -1;
    return result;
}

void DestroyBlobDescriptor(TMemoFile& M)
{
    DBFError = 0;
    BlobDescriptor_Rec& b = M.Blob;
    if (b.Active && b.Mode == TTzStreamMode::smWrite) {
        if (int rc = FlushUnit(M); rc != 0)
            return BlobError(M, rc, "WriteBlobStream");
        // Even an empty memo gets its header, so the block handed out names a memo.
        if (!WriteGroupHeader(M, b.Block, b.Position)) {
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

int32_t ReadBlobStream(TMemoFile& M, void* Buffer, int32_t Bytes)
{
    BlobDescriptor_Rec& b = M.Blob;
    if (!b.Active || b.Mode != TTzStreamMode::smRead || Bytes < 1)
        return 0;
    int64_t left = FileSize(M) - (b.DataStart + b.Position);
    int64_t n = std::min<int64_t>(Bytes, std::max<int64_t>(left, 0));
    if (b.Length >= 0)
        n = std::min<int64_t>(n, std::max<int64_t>(0, int64_t{b.Length} - b.Position));
    if (n < 1)
        return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < n) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(n - done, MaxPiece));
        int64_t rel = b.HeaderLength + int64_t{b.Position} + done;  // from the memo's first block
        if (b.CipherBuffer) {
            int64_t limit = b.Length >= 0 ? b.HeaderLength + int64_t{b.Length} : FileSize(M) - (b.DataStart - b.HeaderLength);
            int32_t got = 0;
            while (got < piece) {
                int64_t at = rel + got;
                int32_t unit = static_cast<int32_t>(at - at % ChunkSize);
                if (unit != b.UnitStart) {
                    if (int rc = LoadUnit(M, unit, limit); rc != 0) {
                        BlobError(M, rc, "ReadBlobStream");
                        return 0;
                    }
                }
                int32_t inUnit = static_cast<int32_t>(at - unit);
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
        if (b.Length < 0) {
            auto* end = std::find(out + done, out + done + piece, Dbase3EndMark);
            if (end != out + done + piece) {
                done += end - (out + done);
                b.Position += static_cast<int32_t>(done);
                b.Length = b.Position;
                return static_cast<int32_t>(done);
            }
        }
        done += piece;
    }
    b.Position += static_cast<int32_t>(done);
    return static_cast<int32_t>(done);
}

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
                b.UnitLength = std::max(b.UnitLength, inUnit + k);
                b.Pending = static_cast<uint16_t>(b.UnitLength);
                put += k;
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
    b.Furthest = std::max(b.Furthest, b.Position);
    return static_cast<int32_t>(done);
}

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
        if (b.Length < 0 && b.Mode == TTzStreamMode::smRead) {
            // Read on to the end mark of the text, then come back.
            int32_t savedPosition = b.Position, savedOem = b.OemMode;
            uint8_t scratch[ChunkSize];
            while (ReadBlobStream(M, scratch, sizeof scratch) > 0) {
            }
            if (!b.Active)
                return 0;
            if (b.Length < 0)
                b.Length = b.Position;
            b.Position = savedPosition;
            b.OemMode = savedOem;
        }
        if (b.Length >= 0)
            position = int64_t{b.Length} + Offset;
        break;
    default: break;
    }
    b.Position = static_cast<int32_t>(std::clamp<int64_t>(position, 0, MaxLength));
    return b.Position;
}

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
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Bytes);
        WriteBlobStream(M, copy.data(), Bytes);
        if (DBFError != 0)
            return 0;
        DestroyBlobDescriptor(M);
        return DBFError == 0 ? result : 0;
    }
    int32_t block = Block < 0 ? -Block : Block;
    if (block == 0 || !IsDbase4(M))
        return 0;
    if (LockMemoHeader(M)) {
        uint8_t head[BlockHeaderSize];
        int32_t blocks = ReadGroupHeader(M, block, head);
        if (DBFError == 0 && blocks > 0) {
            FreeMemoBlocks(M, block, static_cast<int64_t>(GetLE32(head + OffMemoLength)));
            AddDeadBlocks(M, blocks);
        }
        UnlockMemoHeader(M);
    }
    return 0;
}

int32_t WriteBlob(TMemoFile& M, const void* Buffer, uint16_t Bytes) { return WriteBlobLow(M, 0, Buffer, Bytes); }

// ---- The selected work area -----------------------------------------------------------------

TMemoFile* MemoFileOfArea(uint8_t Area)
{
    if (Area < 1 || Area > Dbf4::WorkAreaCount || !Dbf4::WorkArea[Area])
        return nullptr;
    return static_cast<TMemoFile*>(Dbf4::WorkArea[Area]->MemoArea);
}

TMemoFile* SelectedMemoFile(std::string_view Name)
{
    std::string name(Name.substr(0, 80));
    Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    if (!a) {
        Tzcommon::SetError(Tzcommon::ecNoDatabase, " [" + name + "]");
        return nullptr;
    }
    if (!a->MemoArea) {
        Tzcommon::SetError(ecNoMemo, a->Table.FileName.str() + " No Memo Field [" + name + "]");
        return nullptr;
    }
    return static_cast<TMemoFile*>(a->MemoArea);
}

uint8_t GetMemoType()
{
    Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    if (!a) {
        Dbf4::NotInUseError("GetMemoType");
        return Tzcommon::DefaultTZMemoType;
    }
    return MemoTypeOfTable(a->Table);
}

uint8_t MemoTypeOfArea(uint8_t Area)
{
    if (Area < 1 || Area > Dbf4::WorkAreaCount || !Dbf4::WorkArea[Area])
        return Tzcommon::DefaultTZMemoType;
    return MemoTypeOfTable(Dbf4::WorkArea[Area]->Table);
}

int32_t CopyMemoFrom(uint8_t SourceArea, int32_t Block)
{
    TMemoFile* target = SelectedMemoFile("CopyMemoFrom");
    TMemoFile* source = MemoFileOfArea(SourceArea);
    if (!target)
        return 0;
    if (!source) {
        Tzcommon::SetError(ecNoMemo, "Area " + std::to_string(SourceArea) + " No Memo Field [CopyMemoFrom]");
        return 0;
    }
    return CopyMemo(*source, Block, *target, false);
}

double ActiveMemos()
{
    TMemoFile* m = SelectedMemoFile("ActiveMemos");
    return m ? ActiveMemos(*m) : 1.0;
}

bool MemoLinesOf(TMemoFile& M, int32_t Block, std::vector<std::string>& Lines)
{
    constexpr char TextEnd = 3;  // ends a memo's text, as the line readers have always had it
    constexpr char SoftReturn = static_cast<char>(0x8D);
    Lines.clear();
    std::string data;
    if (!ReadMemo(M, Block, data))
        return false;
    data = data.substr(0, data.find(TextEnd));
    std::string line;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '\r' || c == '\n' || c == SoftReturn) {
            if (c != '\n' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
            Lines.push_back(std::move(line));
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        Lines.push_back(std::move(line));
    return true;
}

// ---- Memo text -------------------------------------------------------------------------------

std::unique_ptr<TLineArray> Linebuffer;
std::unique_ptr<std::vector<uint8_t>> MemoLineTails;
uint16_t MaxLines = DefaultMaxLines;
int32_t Highestline = 1;
bool Txtin = false;
bool MemoIn = false;
bool Wrap = false;
bool Print_On = false;
uint8_t MemoLeftMargin = DefaultLeftMargin;
uint8_t MemoRightMargin = DefaultRightMargin;
int32_t MemoTextIndex = 1;
std::string MemoTextLine;

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char SoftReturn = static_cast<char>(TailSoft);
constexpr char TextEnd = 3;                 // ends a memo's text for the line reader
constexpr std::size_t NoWrapLineLimit = 253;  // characters per line with Wrap off
constexpr std::size_t MaxLineLimit = 254;
constexpr uint16_t NoWidth = 65535;         // WinReadMemo's width 0

// How a line of a memo ended.
enum class TLineEnd { Width, Hard, Soft, Finished, Last };

// Cuts memo text into lines of at most Limit characters (one more when a line is cut after a
// space that is its last character).  CR and 0x8D end lines (an LF after either goes with it);
// a line that reaches the limit is cut after its last space, or after Limit characters.
class TMemoLineReader {
public:
    TMemoLineReader(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    // The next line (its text ends at its first zero byte) and how it ended; Finished when the
    // text has ended and no line was read.
    TLineEnd Next(std::string& line)
    {
        line.clear();
        TLineEnd end = TLineEnd::Last;
        for (;;) {
            if (pos_ >= text_.size()) {
                if (line.empty())
                    return TLineEnd::Finished;
                break;
            }
            char c = text_[pos_++];
            if (c == CR || c == SoftReturn) {
                if (pos_ < text_.size() && text_[pos_] == LF)
                    ++pos_;
                end = c == CR ? TLineEnd::Hard : TLineEnd::Soft;
                break;
            }
            line += c;
            if (line.size() == limit_ + 1) {
                std::size_t space = line.rfind(' ');
                if (space != std::string::npos) {
                    pos_ -= line.size() - (space + 1);  // the words after the space start the next line
                    line.resize(space + 1);
                    if (line.size() == limit_ + 1 && pos_ < text_.size() && text_[pos_] == ' ')
                        ++pos_;
                } else {
                    --pos_;
                    line.resize(limit_);
                }
                end = TLineEnd::Width;
                break;
            }
        }
        if (std::size_t zero = line.find('\0'); zero != std::string::npos)
            line.resize(zero);
        // A line cut by the width that turns out to end the memo is its last line.
        if (end == TLineEnd::Width && pos_ >= text_.size())
            end = TLineEnd::Last;
        return end;
    }

private:
    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
};

std::size_t LineLimit()
{
    std::size_t width = Wrap ? std::size_t{Tzcommon::MemoWordWrapWidth} + 1 : NoWrapLineLimit + 1;
    std::size_t limit = width - 1;
    return limit >= 1 && limit <= MaxLineLimit ? limit : MaxLineLimit;
}

uint8_t TailOf(TLineEnd end)
{
    switch (end) {
    case TLineEnd::Hard: return TailHard;
    case TLineEnd::Soft: return TailSoft;
    case TLineEnd::Width: return TailWrapped;
    default: return TailNone;
    }
}

// Pieces a memo of this many bytes (its header included) spans, as the dead-block count counts.
int32_t PiecesOf(const TMemoFile& m, int64_t bytes)
{
    int64_t piece = m.Table.Decrypt ? int64_t{ChunkSize} : int64_t{m.BlockSize};
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1, (bytes + piece - 1) / piece), MaxBlock));
}

// Reads memo Block as text for the line readers: deciphered, dBASE III text up to its 0x1A.
// 0, or an error code with nothing recorded (1003 for a block that holds no memo of the file).
int ReadMemoData(TMemoFile& m, int32_t block, std::string& data, int32_t& pieces)
{
    data.clear();
    pieces = 0;
    int64_t b = block < 0 ? -static_cast<int64_t>(block) : block;
    TFoundMemo found;
    int rc = FindMemo(m, b, false, found);
    if (rc == 0)
        rc = ReadFound(m, found, data);
    if (rc != 0) {
        data.clear();
        return rc;
    }
    int64_t stored = found.HeaderLayout ? static_cast<int64_t>(BlockHeaderSize + data.size()) : static_cast<int64_t>(data.size() + 1);
    pieces = PiecesOf(m, stored);
    return 0;
}

void MakeLineTails()
{
    if (!MemoLineTails)
        MemoLineTails = std::make_unique<std::vector<uint8_t>>(std::size_t{MaxLines} + 1, TailNone);
}

uint8_t LineTail(int32_t n)
{
    if (!MemoLineTails || n < 1 || static_cast<std::size_t>(n) >= MemoLineTails->size())
        return TailNone;
    return (*MemoLineTails)[static_cast<std::size_t>(n)];
}

void SetLineTail(int32_t n, uint8_t tail)
{
    MakeLineTails();
    if (n >= 1 && static_cast<std::size_t>(n) < MemoLineTails->size())
        (*MemoLineTails)[static_cast<std::size_t>(n)] = tail;
}

const std::optional<std::string>* LineAt(int32_t n)
{
    if (!Linebuffer || n < 1 || static_cast<std::size_t>(n) >= Linebuffer->size())
        return nullptr;
    return &(*Linebuffer)[static_cast<std::size_t>(n)];
}

bool LineExists(int32_t n)
{
    const std::optional<std::string>* line = LineAt(n);
    return line && line->has_value();
}

// Free space of the memo file's drive is checked before a memo of `bytes` is written.
bool RoomFor(TMemoFile& m, int64_t bytes, uint16_t code, const std::string& context)
{
    if (Tzutils::DiskFreeKbUNC(m.MemoName.view()) > bytes / static_cast<int64_t>(BytesPerKb))
        return true;
    MemoError(m, code, context);
    return false;
}

}  // namespace

void StoreLine(std::string_view Text, int32_t N)
{
    if (N < 1 || N > MaxLines)
        return;
    if (!Linebuffer)
        AllocLineBuffer();
    if (static_cast<std::size_t>(N) < Linebuffer->size())
        (*Linebuffer)[static_cast<std::size_t>(N)] = std::string(Text);
}

void FreeLine(int32_t N)
{
    if (Linebuffer && N >= 1 && static_cast<std::size_t>(N) < Linebuffer->size())
        (*Linebuffer)[static_cast<std::size_t>(N)].reset();
}

void ClearLines(bool Also)
{
    if (Linebuffer)
        for (auto& line : *Linebuffer)
            line.reset();
    Highestline = 1;
    if (Also) {
        Linebuffer.reset();
        Txtin = MemoIn = false;
    }
}

void AllocLineBuffer()
{
    Linebuffer = std::make_unique<TLineArray>(std::size_t{MaxLines} + 1);
    Txtin = MemoIn = true;
}

bool GetMemo(TMemoFile& M, int32_t Block, uint8_t MaxRead)
{
    if (!Linebuffer)
        AllocLineBuffer();
    ClearLines(false);
    ChunksRead = 0;
    MakeLineTails();
    std::fill(MemoLineTails->begin(), MemoLineTails->end(), TailNone);
    if (Block == 0)
        return true;
    std::string data;
    int32_t pieces = 0;
    if (int rc = ReadMemoData(M, Block, data, pieces); rc != 0) {
        if (rc == ecMemoAddress)
            MemoError(M, ecMemoAddress, MemoFileName(M) + " Record # " + RecordText(M) + " [GetMemo]");
        else
            MemoError(M, rc, MemoFileName(M));
        return false;
    }
    ChunksRead = pieces;
    data.resize(std::min(data.size(), data.find(TextEnd)));
    TMemoLineReader reader(data, LineLimit());
    std::string line;
    bool complete = true;
    for (int32_t index = 1;;) {
        TLineEnd end = reader.Next(line);
        if (end == TLineEnd::Finished || (MaxRead > 0 && Highestline > MaxRead))
            break;
        if (index > MaxLines) {
            // Held lines are written back as the whole memo: dropping the rest would lose it.
            complete = false;
            break;
        }
        SetLineTail(index, TailOf(end));
        StoreLine(line, index);
        ++index;
        ++Highestline;
    }
    if (Highestline > 1)
        --Highestline;
    if (!complete) {
        MemoError(M, ecMemoTooManyLines,
                  MemoFileName(M) + " Record # " + RecordText(M) + ": the memo has more than " + std::to_string(MaxLines) +
                      " lines [GetMemo]");
        return false;
    }
    return true;
}

bool GetMemo(int32_t Block, uint8_t MaxRead)
{
    TMemoFile* m = SelectedMemoFile("GetMemo");
    return m && GetMemo(*m, Block, MaxRead);
}

int32_t SaveMemoLines(TMemoFile& M, int32_t OldBlock)
{
    DBFError = 0;
    const bool openLine = !MemoTextLine.empty();
    const int32_t full = Highestline - (openLine ? 1 : 0);
    std::string data;
    if (LineExists(1)) {
        for (int32_t n = 1; n <= full; ++n) {
            if (const std::optional<std::string>* line = LineAt(n); line && line->has_value())
                data += **line;
            // Every full line ends with CR LF (soft returns become hard), except where the reader
            // cut a longer line: that line goes on in the next one.
            if (LineTail(n) != TailWrapped)
                data += "\r\n";
        }
    }
    data += MemoTextLine;
    MemoLineTails.reset();
    if (data.empty())
        return 0;
    int64_t size = static_cast<int64_t>(data.size()) + (IsDbase3(M) ? 1 : 0);
    if (!RoomFor(M, size, ecDiskFull, MemoFileName(M)))
        return 0;
    return ReplaceMemo(M, OldBlock, data);
}

int32_t SaveMemoLines(int32_t OldBlock)
{
    TMemoFile* m = SelectedMemoFile("SaveMemoLines");
    return m ? SaveMemoLines(*m, OldBlock) : 0;
}

// ---- The text-file adapter ---------------------------------------------------------------------

namespace {

// What AssignMemo keeps in the text variable.
struct TMemoTextBinding {
    int32_t* Block = nullptr;   // the caller's block number
    uint8_t Area = 0;           // the work area of the memo
    int32_t BlockBefore = 0;    // the caller's number at the open, given back when a write fails
    bool AfterCR = false;       // the last character handed over was a CR (its LF may follow)
    bool SoftBefore = false;    // the last character handed over was a 0x8D
    bool Overflow = false;      // a line beyond MaxLines was written: the memo is not stored
};

TMemoTextBinding* BindingOf(TextFiles::TTextFile& t) { return std::any_cast<TMemoTextBinding>(&t.UserData); }

// Ends the line being written: stored with its line end, the next line opened.  101 beyond
// MaxLines.
int EndWrittenLine(TMemoTextBinding& b, uint8_t tail)
{
    if (MemoTextIndex > MaxLines) {
        b.Overflow = true;
        return FileModel::ioWriteError;
    }
    StoreLine(MemoTextLine, MemoTextIndex);
    SetLineTail(MemoTextIndex, tail);
    Highestline = MemoTextIndex;
    ++MemoTextIndex;
    MemoTextLine.clear();
    return 0;
}

int MemoTextOpen(TextFiles::TTextFile& t)
{
    TMemoTextBinding* b = BindingOf(t);
    if (!b || !b->Block)
        return TextFiles::ioFileNotAssigned;
    Tzcommon::TSwitchRestorer<uint8_t> selection(Tzcommon::Selected, b->Area);
    TMemoFile* m = MemoFileOfArea(b->Area);
    if (!m)
        return FileModel::ioFileNotOpen;
    t.Buffer.assign(AdapterBufferSize, '\0');
    b->AfterCR = b->SoftBefore = b->Overflow = false;
    b->BlockBefore = *b->Block;
    MemoTextLine.clear();
    switch (t.Mode) {
    case TextFiles::TTextMode::Input:
        if (!GetMemo(*m, *b->Block, 0))
            return FileModel::ioReadError;
        MemoTextIndex = 1;
        break;
    case TextFiles::TTextMode::Output:
        ClearLines(true);
        AllocLineBuffer();
        *b->Block = 0;
        MemoTextIndex = 1;
        Highestline = 0;
        break;
    case TextFiles::TTextMode::InOut:
        t.Mode = TextFiles::TTextMode::Output;
        if (!GetMemo(*m, *b->Block, 0))
            return FileModel::ioReadError;
        MemoTextIndex = Highestline + 1;
        if (Highestline == 1 && (!LineExists(1) || (*Linebuffer)[1]->empty()))
            MemoTextIndex = 1;
        break;
    default:
        return TextFiles::ioFileNotAssigned;
    }
    MakeLineTails();
    return 0;
}

int MemoTextInOut(TextFiles::TTextFile& t)
{
    TMemoTextBinding* b = BindingOf(t);
    if (!b)
        return TextFiles::ioFileNotAssigned;
    Tzcommon::TSwitchRestorer<uint8_t> selection(Tzcommon::Selected, b->Area);
    if (!Linebuffer)
        return TextFiles::ioNotOpenForInput;
    if (t.Mode == TextFiles::TTextMode::Input) {
        t.BufPos = t.BufEnd = 0;
        if (MemoTextIndex > Highestline || !LineExists(1))
            return 0;  // the end of the text
        const std::optional<std::string>* line = LineAt(MemoTextIndex);
        std::string out = line && line->has_value() ? **line : std::string();
        // Lines with a soft return and lines cut by the width join the next one, as typed.
        if (LineTail(MemoTextIndex) == TailHard)
            out += "\r\n";
        ++MemoTextIndex;
        if (t.Buffer.size() < out.size())
            t.Buffer.resize(out.size());
        std::copy(out.begin(), out.end(), t.Buffer.begin());
        t.BufEnd = out.size();
        return 0;
    }
    std::string_view s(t.Buffer.data(), t.BufPos);
    t.BufPos = 0;
    if (s.empty())
        return 0;
    if (b->Overflow || MemoTextIndex > MaxLines) {
        b->Overflow = true;
        return FileModel::ioWriteError;
    }
    // The open line grows as long as the text runs without a line end: a long line stays one.
    // A soft return (0x8D, with its LF) joins the lines; CR, CR LF and LF end one.
    for (char c : s) {
        const bool afterCR = b->AfterCR, afterSoft = b->SoftBefore;
        b->AfterCR = c == CR;
        b->SoftBefore = c == SoftReturn;
        if (c == SoftReturn || (c == LF && (afterCR || afterSoft)))
            continue;
        if (c == CR || c == LF) {
            if (int rc = EndWrittenLine(*b, afterSoft ? TailSoft : TailHard); rc != 0)
                return rc;
        } else {
            MemoTextLine += c;
        }
    }
    if (!MemoTextLine.empty())
        Highestline = MemoTextIndex;
    return 0;
}

int MemoTextFlush(TextFiles::TTextFile& t)
{
    // Input keeps its buffer: a character-wise reader must not lose the rest of the line.
    return t.Mode == TextFiles::TTextMode::Output ? MemoTextInOut(t) : 0;
}

int MemoTextClose(TextFiles::TTextFile& t)
{
    TMemoTextBinding* b = BindingOf(t);
    if (!b)
        return TextFiles::ioFileNotAssigned;
    Tzcommon::TSwitchRestorer<uint8_t> selection(Tzcommon::Selected, b->Area);
    int result = 0;
    if (t.Mode == TextFiles::TTextMode::Output) {
        TMemoFile* m = MemoFileOfArea(b->Area);
        int32_t block = 0;
        bool failed = b->Overflow || !m;
        if (!failed) {
            block = SaveMemoLines(*m, *b->Block);
            failed = block == 0 && DBFError != 0;
        }
        if (failed) {
            result = FileModel::ioWriteError;
            *b->Block = b->BlockBefore;
        } else {
            *b->Block = block;
        }
    }
    ClearLines(true);
    if (result == 0 && Tzdbflow::FlushEnabled)
        if (TMemoFile* m = MemoFileOfArea(b->Area))
            FlushMemofile(*m);
    MemoLineTails.reset();
    MemoTextLine.clear();
    t.Buffer.clear();
    return result;
}

}  // namespace

void AssignMemo(TextFiles::TTextFile& T, int32_t& Block)
{
    if (T.Mode != TextFiles::TTextMode::Closed)
        (void)T.Close();
    T.OpenFunc = T.InOutFunc = T.FlushFunc = T.CloseFunc = nullptr;
    T.UserData.reset();
    T.Name.clear();
    if (!SelectedMemoFile("AssignMemo"))
        return;
    T.Buffer.clear();
    T.OpenFunc = MemoTextOpen;
    T.InOutFunc = MemoTextInOut;
    T.FlushFunc = MemoTextFlush;
    T.CloseFunc = MemoTextClose;
    TMemoTextBinding binding;
    binding.Block = &Block;
    binding.Area = Tzcommon::Selected;
    T.UserData = binding;
}

// ---- Window text ---------------------------------------------------------------------------------

namespace {

// A memo's text as a window control shows it (see WinReadMemo); at most capacity characters.
std::string WindowTextOf(std::string_view memo, std::size_t width, std::size_t capacity)
{
    std::string out;
    std::size_t lineStart = 0;        // where the current line of out begins
    std::vector<std::size_t> source;  // the position in memo of each character of that line
    std::size_t dropped = 0;          // soft returns dropped in that line
    std::size_t i = 0;
    auto endLine = [&] {
        out += "\r\n";
        lineStart = out.size();
        source.clear();
        dropped = 0;
    };
    while (i < memo.size() && out.size() < capacity) {
        const char c = memo[i];
        if (c == CR || c == LF) {
            ++i;
            if (c == CR && i < memo.size() && memo[i] == LF)
                ++i;
            endLine();
            continue;
        }
        if (c == SoftReturn) {
            ++i;
            const bool withLF = i < memo.size() && memo[i] == LF;
            if (out.size() - lineStart + dropped < width) {
                i += withLF ? 1 : 0;
                ++dropped;
            } else {
                out += c;
                if (withLF) {
                    ++i;
                    endLine();
                }
            }
            continue;
        }
        out += c;
        source.push_back(i++);
        if (out.size() - lineStart >= width) {
            std::size_t space = out.find_last_of(' ');
            if (space != std::string::npos && space >= lineStart) {
                i = source[space - lineStart] + 1;  // the words after the space go to the next line
                out.resize(space);
            }
            endLine();
            while (i < memo.size() && memo[i] == ' ')
                ++i;
        }
    }
    if (out.size() > capacity)
        out.resize(capacity);
    return out;
}

// A window control's text as memo data (see WinWriteMemo).
std::string MemoTextOfWindow(std::string_view text, std::size_t width)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i++];
        if (c == CR || c == LF) {
            if (c == CR && i < text.size() && text[i] == LF)
                ++i;
            out += "\r\n";
            column = 0;
            continue;
        }
        // A soft return only where the line goes on: none before a line end or the text's end.
        if (width > 0 && column == width) {
            out += SoftReturn;
            out += LF;
            column = 0;
        }
        out += c;
        ++column;
    }
    return out;
}

}  // namespace

bool WinReadMemo(TMemoFile& M, int32_t Block, char* Buffer, uint16_t Size, uint16_t Width)
{
    ChunksRead = 0;
    if (Buffer && Size > 0)
        std::memset(Buffer, 0, Size);
    if (Block == 0)
        return true;
    const std::string context = MemoFileName(M) + " Record # " + RecordText(M) + " [WinReadMemo]";
    if (Block < 0 || BlockOffset(M, Block) >= FileSize(M) - 1) {
        MemoError(M, ecMemoAddress, std::to_string(Block) + " " + context);
        return false;
    }
    std::string data;
    int32_t pieces = 0;
    if (int rc = ReadMemoData(M, Block, data, pieces); rc != 0) {
        MemoError(M, rc, rc == ecMemoAddress ? std::to_string(Block) + " " + context : MemoFileName(M));
        return false;
    }
    ChunksRead = pieces;
    data.resize(std::min(data.size(), data.find(static_cast<char>(Dbase3EndMark))));
    if (!Buffer || Size == 0)
        return true;
    std::string text = WindowTextOf(data, Width == 0 ? NoWidth : Width, std::size_t{Size} - 1);
    std::memcpy(Buffer, text.data(), text.size());
    return true;
}

bool WinReadMemo(int32_t Block, char* Buffer, uint16_t Size, uint16_t Width)
{
    if (Buffer && Size > 0)
        std::memset(Buffer, 0, Size);
    TMemoFile* m = SelectedMemoFile("WinReadMemo");
    return m && WinReadMemo(*m, Block, Buffer, Size, Width);
}

int32_t WinWriteMemo(TMemoFile& M, std::string_view Text, uint8_t Width)
{
    DBFError = 0;
    Text = Text.substr(0, Text.find('\0'));
    if (Text.empty())
        return 0;
    // The whole memo is made first, so that exactly its blocks are taken.
    std::string data = MemoTextOfWindow(Text, Width);
    if (data.size() > MaxLength - BlockHeaderSize) {
        MemoError(M, ecMemoWrite, MemoFileName(M) + " [WinWriteMemo]");
        return 0;
    }
    if (!RoomFor(M, static_cast<int64_t>(data.size()) + 1, ecDiskFull, MemoFileName(M)))
        return 0;
    int64_t pos = LockMemoPadAndSeekEOF(M, "WinWriteMemo()");
    if (pos == 0)
        return 0;
    int64_t offset = PlacedOffset(M, pos);
    if (IsDbase4(M)) {
        int64_t needed = BlocksFor(M, static_cast<int64_t>(data.size() + BlockHeaderSize));
        int32_t block = AllocateMemoBlocks(M, static_cast<int32_t>(std::min<int64_t>(needed, WantedToEnd - 1)), 0,
                                           " [WinWriteMemo]");
        if (block == 0)
            return 0;
        offset = BlockOffset(M, block);
    }
    // A dBASE III memo stays text even with a 0x1A in it (window text has no other form).
    return FinishMemoWrite(M, offset, data, false, " [WinWriteMemo]");
}

int32_t WinWriteMemo(const char* Text, uint8_t Width)
{
    TMemoFile* m = SelectedMemoFile("WinWriteMemo");
    return m && Text ? WinWriteMemo(*m, std::string_view(Text), Width) : 0;
}

// ---- Printing ------------------------------------------------------------------------------------

void Set_MemoWidth_To(uint8_t Left, uint8_t Right)
{
    if (Left > Right)
        return;
    MemoLeftMargin = Left;
    MemoRightMargin = Right;
}

std::vector<std::string> FormatMemoLines(std::vector<std::string> Lines, uint8_t Left, uint8_t Right)
{
    // A width of 0 could never place a character.
    const std::size_t width = std::max<std::size_t>(1, Right > Left ? Right - Left : 0);
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        Lines[i] = Strings::TrimRight(Lines[i]);
        // Fill the line with the words of the lines below, up to an empty line.
        while (!Lines[i].empty() && Lines[i].size() < width && i + 1 < Lines.size()) {
            std::string next = Strings::Trim(Lines[i + 1]);
            if (next.empty())
                break;
            const std::size_t room = width - Lines[i].size() - 1;
            std::size_t take = next.size() <= room ? next.size() : next.rfind(' ', room);
            if (take == std::string::npos || take == 0)
                break;
            Lines[i] += ' ';
            Lines[i] += Strings::TrimRight(next.substr(0, take));
            std::string rest = Strings::TrimLeft(next.substr(take));
            if (rest.empty()) {
                Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(i + 1));
                continue;
            }
            Lines[i + 1] = rest;
            break;
        }
        // Break a long line at the last run of spaces within the width.
        if (Lines[i].size() > width) {
            const std::string& line = Lines[i];
            std::size_t cut = line.rfind(' ', width);
            std::string head, tail;
            if (cut == std::string::npos || cut < 1) {
                head = line.substr(0, width);
                tail = line.substr(width);
            } else {
                std::size_t after = line.find_first_not_of(' ', cut);
                head = line.substr(0, cut);
                tail = after == std::string::npos ? std::string() : line.substr(after);
            }
            Lines[i] = Strings::TrimRight(head);
            Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(i + 1), Strings::TrimRight(tail));
        }
    }
    if (Left > 0)
        for (std::string& line : Lines)
            line.insert(0, Left, ' ');
    return Lines;
}

void SendMemo(int32_t Block)
{
    if (Block <= 0)
        return;
    TMemoFile* m = SelectedMemoFile("SendMemo");
    if (!m)
        return;
    std::string data;
    int32_t pieces = 0;
    if (int rc = ReadMemoData(*m, Block, data, pieces); rc != 0) {
        if (rc == ecMemoAddress)
            MemoError(*m, ecMemoAddress, MemoFileName(*m) + " Record # " + RecordText(*m) + " [SendMemo]");
        else
            MemoError(*m, rc, MemoFileName(*m));
        return;
    }
    data.resize(std::min(data.size(), data.find(TextEnd)));
    // Every line of the memo, however many: lines cut by the reader's width are joined again.
    std::vector<std::string> lines;
    TMemoLineReader reader(data, MaxLineLimit);
    std::string line;
    bool joinNext = false;
    for (TLineEnd end; (end = reader.Next(line)) != TLineEnd::Finished;) {
        if (joinNext)
            lines.back() += line;
        else
            lines.push_back(line);
        joinNext = end == TLineEnd::Width;
    }
    TextFiles::TTextFile& out = TextFiles::Output();
    for (const std::string& text : FormatMemoLines(std::move(lines), MemoLeftMargin, MemoRightMargin))
        if (int rc = out.WriteLn(text); rc != 0)
            throw Exceptions::EInOutError("Cannot write memo " + std::to_string(Block) + " of " + MemoFileName(*m) +
                                              ": " + FileModel::ResultText(rc) + " (" + std::to_string(rc) + ")",
                                          rc);
}

void PrintMemo(int32_t Block)
{
    Tzcommon::TSwitchRestorer<bool> printing(Print_On, true);
    SendMemo(Block);
}

// ---- Packing -------------------------------------------------------------------------------------

namespace {

constexpr std::size_t PackPieceBytes = std::size_t{1} << 20;  // the new file and the records move in pieces this big
constexpr std::string_view PackExtension = "$$$";

// A memo field of the table: where its text lies in a record (after the deletion flag).
struct TMemoFieldPlace {
    int FieldNo = 0;
    std::size_t Offset = 0;
    std::size_t Length = 0;
};

std::vector<TMemoFieldPlace> MemoFieldsOf(const Tzdbflow::dbfRecord& t)
{
    std::vector<TMemoFieldPlace> fields;
    for (int n = 1; n <= t.NumFields && static_cast<std::size_t>(n) <= t.Fields.size(); ++n) {
        const Tzdbflow::FieldRecord& f = t.Field(n);
        if (f.FieldType == 'M' && f.FieldOff >= 1 && std::size_t{f.FieldOff} + f.FieldLen <= t.RecLen)
            fields.push_back({n, std::size_t{f.FieldOff} - 1, f.FieldLen});
    }
    return fields;
}

// The block number a memo field holds, read as the typed record reads it.
int32_t FieldBlock(const uint8_t* field, std::size_t length)
{
    std::string text = Strings::Trim(std::string_view(reinterpret_cast<const char*>(field), length));
    int32_t block = 0;
    std::from_chars(text.data(), text.data() + text.size(), block);
    return block;
}

// A block number as a memo field holds it: right-aligned; none as blanks, as the table layer
// writes it.
std::string FieldText(int32_t block, std::size_t length)
{
    std::string number = block == 0 ? std::string() : std::to_string(block);
    return std::string(length - std::min(length, number.size()), ' ') + number;
}

// Visits every record of the table in pieces with its bytes after the deletion flag,
// deciphered; a record for which visit returns true goes back to the file, enciphered.  0 or
// the runtime's result.
int ForEachRecord(Tzdbflow::dbfRecord& t, const std::function<bool(int32_t, uint8_t*)>& visit)
{
    if (t.RecLen < 2 || t.NumRecs < 1)
        return 0;
    const std::size_t recLen = t.RecLen;
    const uint16_t dataLen = static_cast<uint16_t>(recLen - 1);
    const int32_t perPiece = static_cast<int32_t>(std::max<std::size_t>(1, PackPieceBytes / recLen));
    std::vector<uint8_t> piece;
    for (int32_t first = 1; first <= t.NumRecs; first += perPiece) {
        const int32_t count = std::min(perPiece, t.NumRecs - first + 1);
        piece.resize(static_cast<std::size_t>(count) * recLen);
        const int64_t at = t.HeadLen + int64_t{first - 1} * static_cast<int64_t>(recLen);
        int64_t moved = 0;
        int rc = t.DFile.Seek(at);
        if (rc == 0)
            rc = t.DFile.BlockRead(piece.data(), static_cast<int64_t>(piece.size()), &moved);
        if (rc == 0 && moved != static_cast<int64_t>(piece.size()))
            rc = FileModel::ioReadError;
        if (rc != 0)
            return rc;
        bool changed = false;
        for (int32_t r = 0; r < count; ++r) {
            uint8_t* data = piece.data() + static_cast<std::size_t>(r) * recLen + 1;
            if (t.Decrypt)
                t.Decrypt(data, dataLen);
            bool rewrite = visit(first + r, data);
            if (t.Encrypt)
                t.Encrypt(data, dataLen);
            changed = changed || rewrite;
        }
        if (!changed)
            continue;
        rc = t.DFile.Seek(at);
        if (rc == 0)
            rc = t.DFile.BlockWrite(piece.data(), static_cast<int64_t>(piece.size()), &moved);
        if (rc == 0 && moved != static_cast<int64_t>(piece.size()))
            rc = FileModel::ioWriteError;
        if (rc != 0)
            return rc;
    }
    return 0;
}

// The new memo file of a pack, removed again unless it took the old file's place.
class TPackFile {
public:
    TPackFile(Tzdbflow::dbfRecord& table, std::string path) : File(table), path_(std::move(path)) {}
    ~TPackFile()
    {
        if (File.MemoFile.IsOpen())
            (void)File.MemoFile.Close();
        if (!kept_ && FileModel::FileExists(path_))
            (void)FileModel::Erase(path_);
    }
    TPackFile(const TPackFile&) = delete;
    TPackFile& operator=(const TPackFile&) = delete;
    void Keep() { kept_ = true; }

    TMemoFile File;

private:
    std::string path_;
    bool kept_ = false;
};

// A failure of the pack, recorded once the new file is gone.
struct TPackFailure {
    int Code = 0;
    std::string Context;
    explicit operator bool() const { return Code != 0; }
};

// Copies the memos into the new file in record order, each from a block boundary, collecting
// the file in memory and writing it in large pieces.
class TMemoPacker {
public:
    TMemoPacker(TMemoFile& source, TMemoFile& target) : source_(source), target_(target)
    {
        base_ = FileSize(target);
        // A new dBASE III file's end mark is where its first memo goes.
        if (IsDbase3(target) && base_ == Dbase3NewFileSize)
            base_ = Dbase3BlockSize;
        sourceSize_ = FileSize(source);
    }

    // The new number of memo block (0 when it names no memo of the file: Dangling tells), or
    // nothing with Failure set.
    int32_t Copy(int32_t block, int32_t record, std::size_t fieldLength)
    {
        const int64_t b = block < 0 ? -static_cast<int64_t>(block) : block;
        TFoundMemo found;
        int rc = b * source_.BlockSize >= sourceSize_ - 1 ? ecMemoAddress : FindMemo(source_, b, block < 0, found);
        std::string data;
        if (rc == 0)
            rc = ReadFound(source_, found, data);
        if (rc == ecMemoAddress) {
            if (DanglingBlock == 0) {
                DanglingBlock = b;
                DanglingRecord = record;
            }
            return 0;
        }
        if (rc != 0) {
            Failure = {rc, MemoFileName(source_) + " Memo block # " + std::to_string(b) + " Record # " +
                               std::to_string(record) + " [PackMemo]"};
            return 0;
        }
        if (data.empty())
            return 0;
        // Each memo keeps its layout, and its number its sign, so that it reads as before.
        const bool headerLayout = found.HeaderLayout || !IsDbase3(target_);
        std::vector<uint8_t> image = MemoImage(target_, data, headerLayout, found.FoxType);
        const int64_t bs = target_.BlockSize;
        const int64_t offset = (std::max<int64_t>(End(), bs) + bs - 1) / bs * bs;
        const int64_t newBlock = offset / bs;
        std::string text = std::to_string(block < 0 ? -newBlock : newBlock);
        if (newBlock > MaxBlock || text.size() > fieldLength) {
            Failure = {ecDiskFull, MemoFileName(source_) + " [PackMemo]"};
            return 0;
        }
        pending_.resize(static_cast<std::size_t>(offset - base_), 0);
        pending_.insert(pending_.end(), image.begin(), image.end());
        if (pending_.size() >= PackPieceBytes && !WritePending())
            return 0;
        return static_cast<int32_t>(block < 0 ? -newBlock : newBlock);
    }

    // Writes what is left and the header's next free block; forces the file to the disk.
    bool Finish()
    {
        if (!WritePending())
            return false;
        const int64_t bs = target_.BlockSize;
        uint8_t next[4];
        const uint32_t blocks = static_cast<uint32_t>(std::min<int64_t>((base_ + bs - 1) / bs, MaxBlock));
        if (IsFox(target_))
            PutBE32(next, blocks);
        else
            PutLE32(next, blocks);
        if (WriteExact(target_, OffNextFree, next, sizeof next) != 0) {
            Failure = {ecWriteFault, MemoFileName(source_) + " [PackMemo]"};
            return false;
        }
        if (int rc = target_.MemoFile.Flush(); rc != 0) {
            Failure = {rc, MemoFileName(source_) + " [PackMemo]"};
            return false;
        }
        return true;
    }

    TPackFailure Failure;
    int64_t DanglingBlock = 0;   // the first record naming no memo of the file
    int32_t DanglingRecord = 0;

private:
    int64_t End() const { return base_ + static_cast<int64_t>(pending_.size()); }

    bool WritePending()
    {
        if (pending_.empty())
            return true;
        if (WriteExact(target_, base_, pending_.data(), pending_.size()) != 0) {
            Failure = {ecMemoWrite, MemoFileName(source_) + " [PackMemo]"};
            return false;
        }
        base_ += static_cast<int64_t>(pending_.size());
        pending_.clear();
        return true;
    }

    TMemoFile& source_;
    TMemoFile& target_;
    int64_t sourceSize_ = 0;
    int64_t base_ = 0;               // the file's bytes up to here are written
    std::vector<uint8_t> pending_;   // the bytes from base_ on
};

// The pack of a work area's memo file (PackMemoFile without its checks).
void PackMemoOfArea(Dbf4::WorkAreaType& a, TMemoFile& M)
{
    DBFError = 0;
    Tzdbflow::dbfRecord& t = a.Table;
    if (Tzutils::DiskFreeKbUNC(M.MemoName.view()) < FileSize(M) / static_cast<int64_t>(BytesPerKb)) {
        MemoError(M, ecPackDiskSpace, MemoFileName(M) + " [PackMemofile]");
        return;
    }
    const std::string name = M.MemoFile.Name();
    // The new file: the memo file's name with the extension "$$$".
    const std::size_t slash = name.find_last_of('/'), dot = name.find_last_of('.');
    const std::string tempName =
        name.substr(0, dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : name.size()) + "." +
        std::string(PackExtension);
    const std::vector<TMemoFieldPlace> fields = MemoFieldsOf(t);
    std::vector<int32_t> newBlocks;  // per record, per memo field
    TPackFailure failure;
    int64_t danglingBlock = 0;
    int32_t danglingRecord = 0;
    {
        TPackFile temp(t, tempName);
        Tzdbflow::CreateMemofilePrim(tempName, M.MemoType, M.BlockSize, "PackMemofile");
        if (DBFError != 0)
            return;
        TMemoFile& target = temp.File;
        target.MemoType = M.MemoType;
        target.BlockSize = M.BlockSize;
        target.MemoName = tempName;
        if (int opened = target.MemoFile.Open(tempName, FileModel::fmReadWriteExclusive); opened != 0) {
            failure = {opened, tempName + " [PackMemofile]"};
        } else {
            // Every memo is copied first; the records learn the new numbers only once the new file
            // has taken the old one's place.
            TMemoPacker packer(M, target);
            newBlocks.reserve(static_cast<std::size_t>(t.NumRecs) * fields.size());
            int rc = ForEachRecord(t, [&](int32_t record, uint8_t* data) {
                for (const TMemoFieldPlace& f : fields) {
                    int32_t block = packer.Failure ? 0 : FieldBlock(data + f.Offset, f.Length);
                    newBlocks.push_back(block == 0 ? 0 : packer.Copy(block, record, f.Length));
                }
                Tzutils::AdvanceRotor();
                return false;
            });
            if (rc != 0)
                failure = {rc, t.FileName.str() + " [PackMemo]"};
            else if (packer.Failure || !packer.Finish())
                failure = packer.Failure;
            danglingBlock = packer.DanglingBlock;
            danglingRecord = packer.DanglingRecord;
            // The new file, whole and on the disk, takes the old one's place in one step.
            if (!failure) {
                if (int rc = target.MemoFile.ReplaceFile(name); rc != 0)
                    failure = {rc, "Cannot put the packed memo file in the place of " + name + " [PackMemofile]"};
                else
                    temp.Keep();
            }
        }
        if (!failure) {
            // Only now do the records learn the new numbers.
            const uint8_t mode = M.MemoFile.Mode();
            UnlockMemoHeader(M);
            (void)M.MemoFile.Close();  // the old file's handle: the file itself is gone already
            (void)target.MemoFile.Close();
            std::size_t next = 0;
            int rc = ForEachRecord(t, [&](int32_t, uint8_t* data) {
                bool changed = false;
                for (const TMemoFieldPlace& f : fields) {
                    int32_t newBlock = newBlocks[next++];
                    uint8_t* field = data + f.Offset;
                    if (FieldBlock(field, f.Length) == 0)
                        continue;
                    std::string text = FieldText(newBlock, f.Length);
                    if (std::memcmp(field, text.data(), f.Length) != 0) {
                        std::memcpy(field, text.data(), f.Length);
                        changed = true;
                    }
                }
                return changed;
            });
            if (rc != 0)
                failure = {rc, t.FileName.str() + " [PackMemo]"};
            if (int reopen = M.MemoFile.Open(name, mode); reopen != 0 && !failure)
                failure = {reopen, "Memo file not found: " + name + " [PackMemofile]"};
        }
    }
    // The current record's buffers follow the file.
    if (!newBlocks.empty() && t.RecNum >= 1 && t.RecNum <= t.NumRecs && failure.Code == 0) {
        std::size_t at = static_cast<std::size_t>(t.RecNum - 1) * fields.size();
        for (const TMemoFieldPlace& f : fields) {
            int32_t newBlock = newBlocks[at++];
            uint8_t* field = t.RecBuf.data() + 1 + f.Offset;
            int32_t old = FieldBlock(field, f.Length);
            if (old == 0)
                continue;
            std::string text = FieldText(newBlock, f.Length);
            std::memcpy(field, text.data(), f.Length);
            if (a.TypedRecord && static_cast<std::size_t>(f.FieldNo) <= a.FieldOffsets.size()) {
                uint8_t* slot = a.TypedRecord + a.FieldOffsets[static_cast<std::size_t>(f.FieldNo - 1)];
                int32_t typed = 0;
                std::memcpy(&typed, slot, sizeof typed);
                if (typed == old)
                    std::memcpy(slot, &newBlock, sizeof newBlock);
            }
        }
    }
    Dbf4::ForgetPeekCache();
    ResetBlob(M.Blob, false);
    ChunksRead = 0;
    if (failure) {
        if (!M.MemoFile.IsOpen()) {
            // The area cannot keep a memo file it cannot read.
            std::unique_ptr<TMemoFile> gone(static_cast<TMemoFile*>(a.MemoArea));
            a.MemoArea = nullptr;
        }
        Tzcommon::SetError(failure.Code, failure.Context);
        return;
    }
    if (danglingBlock != 0)
        MemoError(M, ecMemoAddress, MemoFileName(M) + " Memo block # " + std::to_string(danglingBlock) + " Record # " +
                                        std::to_string(danglingRecord) + " [PackMemo]");
}

}  // namespace

void PackMemoFile()
{
    DBFError = 0;
    TMemoFile* m = SelectedMemoFile("PackMemofile");
    if (!m)
        return;
    Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    if (!a->Exclusive) {
        Tzcommon::SetError(Dbf4::ecReopenExclusiveFailed, " [PackMemofile]");
        return;
    }
    PackMemoOfArea(*a, *m);
}

void TMemoUnitRoutines::OpenMemo(const std::string& TableNameWithoutExt)
{
    Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    if (!a) {
        Dbf4::NotInUseError("USE");
        return;
    }
    if (a->MemoArea) {
        Tzcommon::SetError(ecMemoOpen, static_cast<TMemoFile*>(a->MemoArea)->MemoName.str() + " [USE]");
        return;
    }
    a->MemoArea = Memo::OpenMemofile(a->Table, TableNameWithoutExt).release();
}

void TMemoUnitRoutines::CloseMemo()
{
    Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    if (!a || !a->MemoArea)
        return;
    std::unique_ptr<TMemoFile> memo(static_cast<TMemoFile*>(a->MemoArea));
    a->MemoArea = nullptr;
    Memo::CloseMemofile(memo);
}

void TMemoUnitRoutines::PackMemo()
{
    Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    if (TMemoFile* m = MemoFileOfArea(Tzcommon::Selected); a && m)
        PackMemoOfArea(*a, *m);
}

int32_t TMemoUnitRoutines::RewriteMemo(uint8_t Area, int FieldNo)
{
    TMemoFile* m = MemoFileOfArea(Area);
    Dbf4::WorkAreaType* a = Area >= 1 && Area <= Dbf4::WorkAreaCount ? Dbf4::WorkArea[Area].get() : nullptr;
    if (!m || !a || FieldNo < 1 || static_cast<std::size_t>(FieldNo) > a->FieldOffsets.size())
        return 0;
    int32_t block = 0;
    std::memcpy(&block, a->TypedRecord + a->FieldOffsets[static_cast<std::size_t>(FieldNo - 1)], sizeof block);
    if (block == 0)
        return 0;
    int32_t result = Memo::CopyMemo(*m, block, *m, true);
    return result != 0 ? result : block;
}

void TMemoUnitRoutines::MemoFileInfo(std::string& Name, uint8_t& MemoType, uint16_t& BlockSize)
{
    TMemoFile* m = SelectedMemoFile("MemoFileInfo");
    Name = m ? m->MemoName.str() : std::string();
    MemoType = m ? m->MemoType : Tzcommon::DefaultTZMemoType;
    BlockSize = m ? m->BlockSize : Tzcommon::DefaultTZMemoBlockSize;
}

void TMemoUnitRoutines::MemoLines(int32_t Block, std::vector<std::string>& Lines)
{
    Lines.clear();
    if (TMemoFile* m = SelectedMemoFile("MemoLines"))
        MemoLinesOf(*m, Block, Lines);
}

int32_t TMemoUnitRoutines::CopyMemo(uint8_t SourceArea, int32_t Block) { return CopyMemoFrom(SourceArea, Block); }

int32_t TMemoUnitRoutines::AddMemo(const std::string& Text)
{
    TMemoFile* m = SelectedMemoFile("AddMemo");
    return m ? Memo::AddMemo(*m, Text) : 0;
}

void Initialization()
{
    MemoChunkSize = ChunkSize;
    ChunksRead = 0;
    ClearLines(true);
    MemoLineTails.reset();
    MaxLines = DefaultMaxLines;
    Wrap = Print_On = false;
    MemoLeftMargin = DefaultLeftMargin;
    MemoRightMargin = DefaultRightMargin;
    MemoTextIndex = 1;
    MemoTextLine.clear();
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Memo, &MemoRoutines);
}

void Finalization() { Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Memo, nullptr); }

}  // namespace Memo
