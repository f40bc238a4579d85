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

uint16_t MemoChunkSize = ChunkSize;
int32_t ChunksRead = 0;
TMemoUnitRoutines MemoRoutines;

namespace {

constexpr uint16_t SizeUnitsLimit = 32;        // SetMemoBlockSize: up to this, a count of 512s
uint32_t GetBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
bool HasMark(const uint8_t* p) { return std::memcmp(p, BlockMark, sizeof BlockMark) == 0; }
int ReadExact(TMemoFile& m, int64_t pos, void* buf, std::size_t count)
{
    std::size_t moved = 0;
    int rc = ReadAt(m, pos, buf, count, moved);
    return rc != 0 ? rc : (moved == count ? 0 : ecReadFault);
}
// Blocks the file has begun (a memo may end inside the last one).
int64_t FileBlocks(TMemoFile& m) { return std::max<int64_t>(1, (FileSize(m) + m.BlockSize - 1) / m.BlockSize); }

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

// Writes a memo at a block (MemoImage); 0 or the result.
int WriteMemoImage(TMemoFile& m, int64_t offset, std::string_view data, bool headerLayout)
{
    const bool bytes = IsFox(m) && data.find('\0') != std::string_view::npos;
    std::vector<uint8_t> image = MemoImage(m, data, headerLayout, bytes ? FoxTypeBinary : FoxTypeText);
    return WriteExact(m, offset, image.data(), image.size());
}

// A dBASE III file keeps these as binary memos: their text would end early.
bool NeedsBinaryLayout(std::string_view data)
{
    return data.find('\0') != std::string_view::npos || data.find(static_cast<char>(Dbase3EndMark)) != std::string_view::npos;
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

}  // namespace

// ---- Byte order ----------------------------------------------------------------------------
uint32_t GetLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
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
int64_t BlockOffset(const TMemoFile& m, int64_t block) { return block * m.BlockSize; }

int64_t FirstDataBlock(const TMemoFile& m)
{
    std::size_t header = IsDbase4(m) ? Dbase4HeaderSize : (IsFox(m) ? FoxHeaderSize : Dbase3BlockSize);
    return static_cast<int64_t>((header + m.BlockSize - 1) / m.BlockSize);
}

std::string RecordText(const TMemoFile& m) { return std::to_string(m.Table.RecNum); }

bool ReferencedBlock(const TMemoFile& m, int32_t reference, int64_t& block, bool& headerMemo, std::string& why)
{
    block = reference < 0 ? -static_cast<int64_t>(reference) : reference;
    headerMemo = reference < 0;
    if (reference == Tzdbflow::BadMemoReference) {
        why = "the memo field holds no block number";
        return false;
    }
    if (reference < 0 && !IsDbase3(m)) {
        why = "memo block " + std::to_string(reference) + ": no memo of this format has a negative number";
        return false;
    }
    return true;
}

int32_t ReusableBlock(const TMemoFile& m, int32_t reference)
{
    int64_t block = 0;
    bool headerMemo = false;
    std::string why;
    if (reference == 0 || !ReferencedBlock(m, reference, block, headerMemo, why) || block < FirstDataBlock(m))
        return 0;
    return static_cast<int32_t>(block);
}

std::string MemoFaultContext(const TMemoFile& m, int32_t reference, const std::string& why, const char* operation)
{
    std::string what = why;
    if (reference != Tzdbflow::BadMemoReference && what.rfind("memo block", 0) != 0)
        what = "memo block " + std::to_string(reference) + " " + what;
    return MemoFileName(m) + " Record # " + RecordText(m) + " of " + m.Table.FileName.str() + ": " + what + " [" +
           operation + "]";
}

int FindMemo(TMemoFile& m, int64_t block, bool forceHeader, TFoundMemo& found)
{
    int64_t size = FileSize(m);
    found.Start = BlockOffset(m, block);
    if (block <= 0 || found.Start >= size - 1) {
        found.Fault = "lies past the end of the file (" + std::to_string(size) + " bytes)";
        return ecMemoAddress;
    }
    // No memo starts inside the file's header: its bytes would read as another memo.
    if (block < FirstDataBlock(m)) {
        found.Fault = "lies in the file's header";
        return ecMemoAddress;
    }
    uint8_t head[BlockHeaderSize] = {};
    std::size_t moved = 0;
    int rc = ReadAt(m, found.Start, head, sizeof head, moved);
    if (rc != 0)
        return rc;
    int64_t room = size - found.Start - static_cast<int64_t>(BlockHeaderSize);
    if (IsFox(m) || (moved == sizeof head && HasMark(head)) || forceHeader) {
        if (moved != sizeof head) {
            found.Fault = "has no whole memo header";
            return ecMemoAddress;
        }
        uint32_t length = 0;
        if (IsFox(m)) {
            // No writer leaves a memo of kind 0 and length 0: zeros are a block that never
            // received its memo (a write lost at a power cut, or a file padded past its end).
            if (std::all_of(head, head + sizeof head, [](uint8_t c) { return c == 0; })) {
                found.Fault = "holds no memo: its header is zeros";
                return ecMemoAddress;
            }
            length = GetBE32(head + OffMemoLength);
            found.FoxType = GetBE32(head);
        } else {
            if (!HasMark(head)) {
                found.Fault = "holds no binary memo (its header mark is missing)";
                return ecMemoAddress;
            }
            length = GetLE32(head + OffMemoLength);
            if (length < BlockHeaderSize || length > MaxLength) {
                found.Fault = "has a memo length of " + std::to_string(length);
                return ecMemoAddress;
            }
            length -= BlockHeaderSize;
        }
        // A length running past the file's end would take in whatever follows (or nothing).
        if (length > MaxLength || int64_t{length} > room) {
            found.Fault = "has a memo length of " + std::to_string(length) + ", past the end of the file";
            return ecMemoAddress;
        }
        found.HeaderLayout = true;
        found.Length = length;
    }
    return 0;
}

int FindReferencedMemo(TMemoFile& m, int32_t reference, TFoundMemo& found)
{
    int64_t block = 0;
    bool headerMemo = false;
    if (!ReferencedBlock(m, reference, block, headerMemo, found.Fault))
        return ecMemoAddress;
    return FindMemo(m, block, headerMemo, found);
}

// Where a stretch of data (starting at file offset start) holds a block of the file that is
// all zeros: a whole block (blocks of fewer than 32 bytes count as 32, of more than 512 as
// 512, the disk's sector), or the last block's part of at least 16 bytes from its start to the
// memo's end; its offset in data, or -1.  What a lost write leaves, where no text has zeros and
// bytes seldom have a whole block of them.
int64_t ZeroedBlockIn(const TMemoFile& m, int64_t start, std::string_view data)
{
    constexpr int64_t Least = 32, Most = 512, LeastTail = 16;
    const int64_t unit = std::clamp<int64_t>(m.BlockSize, Least, Most);
    const int64_t end = start + static_cast<int64_t>(data.size());
    for (int64_t at = (start + unit - 1) / unit * unit; at < end; at += unit) {
        const int64_t stop = std::min(at + unit, end);
        if (stop - at < std::min(unit, LeastTail))
            break;
        const auto from = data.begin() + (at - start), to = data.begin() + (stop - start);
        if (std::all_of(from, to, [](char c) { return c == 0; }))
            return at - start;
    }
    return -1;
}

// Reads a found memo's data, deciphered.  0, the runtime's result, or 1003 with f.Fault
// saying why for text that is not there whole: one that begins with a zero byte (a block
// that never received its memo) or runs to the file's end without its end mark (cut short).
int ReadFound(TMemoFile& m, TFoundMemo& f, std::string& data)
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
        // A block of a FoxPro text memo that is zeros inside its length was zeroed or never
        // written (a write lost at a power cut), as a zeroed first block is.  Single zero bytes
        // are not judged: other programs write bytes as text memos (XBase does).
        if (IsFox(m) && f.FoxType == FoxTypeText) {
            if (const int64_t zeroed = ZeroedBlockIn(m, f.Start + BlockHeaderSize, data); zeroed >= 0) {
                f.Fault = "holds zeros from byte " + std::to_string(zeroed) + " of the " + std::to_string(data.size()) +
                          " bytes of its text, a block of zero bytes (zeroed or never written)";
                data.clear();
                return ecMemoAddress;
            }
        }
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
        if (end != unit + moved) {
            if (*end != 0 || !data.empty())
                return 0;
            f.Fault = "holds no memo: it begins with a zero byte";
            return ecMemoAddress;
        }
        if (moved < sizeof unit) {
            f.Fault = "is cut short: the file ends after " + std::to_string(data.size()) +
                      " bytes of its text, before its end mark";
            return ecMemoAddress;
        }
    }
}

// A memo as it is stored from its first block: with its 8-byte header (FPT or dBASE IV mark), or
// as dBASE III text with one 0x1A and zeros to the block's end.  Enciphered in units from the
// block start.
std::vector<uint8_t> MemoImage(const TMemoFile& m, std::string_view data, bool headerLayout,
                               uint32_t foxType)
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

// The block of a new memo placed at pos (a new dBASE III file's first memo overwrites its 0x1A).
int64_t PlacedOffset(const TMemoFile& m, int64_t pos)
{
    return (IsDbase3(m) && pos == Dbase3NewFileSize) ? Dbase3BlockSize : pos;
}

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
    b.HeldZero = false;
    if (withCipherBuffer) {
        if (!b.CipherBuffer)
            b.CipherBuffer = std::make_unique<uint8_t[]>(ChunkSize);
    } else {
        b.CipherBuffer.reset();
    }
}

// ---- TMemoFile -----------------------------------------------------------------------------

TMemoFile::~TMemoFile()
{
    if (Table.ReferencedFile == &MemoFile)
        Table.ReferencedFile = nullptr;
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
    int rc = Tzutils::OpenDataFile(m->MemoFile, fileName, mode);
    if (rc != 0) {
        const std::string why = Tzcommon::RefusedBecause(rc, fileName);
        Tzcommon::SetError(rc, (why.empty() ? "Memo file not found: " + fileName : "Cannot open memo file " + fileName + why) +
                                   " [USE]");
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
    // dBASE and FoxPro take a block size of 1 to 32 as that many units of 512 bytes, so no
    // header of theirs holds 2 to 32; 1 is Visual FoxPro's single-byte blocks (FPT only).
    if (blockSize <= SizeUnitsLimit && !(blockSize == 1 && type == MemoFox)) {
        (void)m->MemoFile.Close();
        Tzcommon::SetError(ecMemoAddress, fileName + " has a block size of " + std::to_string(blockSize) +
                                              " bytes, which no dBASE or FoxPro program writes: its header is damaged [USE]");
        return nullptr;
    }
    m->BlockSize = blockSize;
    ResetBlob(m->Blob, false);
    // The table's records name our memos: our writes reach the disk before theirs.
    Table.ReferencedFile = &m->MemoFile;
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
    // A file shorter than its header is padded to it: no memo starts inside the header (nor
    // would one be read there).
    int64_t target = std::max<int64_t>(size, FirstDataBlock(M) * M.BlockSize);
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

bool WriteGroupHeader(TMemoFile& M, int32_t Block, int32_t Length, uint32_t FoxType)
{
    if (Block <= 0)
        return true;
    uint8_t head[BlockHeaderSize];
    if (IsFox(M)) {
        PutBE32(head, FoxType);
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

int32_t AllocateMemoBlocks(TMemoFile& M, int32_t Wanted, const std::string& Context)
{
    if (!IsDbase4(M) || Wanted <= 0)
        return 0;
    const std::string context = MemoFileName(M) + Context;
    int64_t fileBlocks = FileBlocks(M);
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
// follows the table layer's setting here, and happens in every setting before a record that may
// name them is written (Tzdbflow::FlushReferencedFile).
void FlushMemofile(TMemoFile& M)
{
    if (!Tzdbflow::FlushEnabled || !M.MemoFile.Unflushed())
        return;
    if (int rc = M.MemoFile.Flush(); rc != 0)
        MemoError(M, rc, "Unable to flush " + MemoFileName(M) + " [FlushMemofile]");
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

// Writes a whole memo at offset, then the file header; the block number to store (negated for
// a binary memo), 0 on failure.
int32_t FinishMemoWrite(TMemoFile& M, int64_t offset, std::string_view data, bool binary, const std::string& context)
{
    if (int rc = WriteMemoImage(M, offset, data, !IsDbase3(M) || binary); rc != 0) {
        MemoError(M, rc, MemoFileName(M) + context);
        return 0;
    }
    UpdateMemoHeader(M);
    if (DBFError == 0)
        FlushMemofile(M);
    if (DBFError != 0)
        return 0;
    int32_t block = static_cast<int32_t>(offset / M.BlockSize);
    return binary ? -block : block;
}

int64_t PlaceNewMemo(TMemoFile& M, int64_t Total, const std::string& LockContext, const std::string& Context)
{
    int64_t pos = LockMemoPadAndSeekEOF(M, LockContext);
    if (pos == 0)
        return 0;
    if (!IsDbase4(M))
        return PlacedOffset(M, pos);
    int32_t wanted = Total < 0 ? WantedToEnd : static_cast<int32_t>(std::min<int64_t>(BlocksFor(M, Total), WantedToEnd - 1));
    int32_t block = AllocateMemoBlocks(M, wanted, Context);
    return block == 0 ? 0 : BlockOffset(M, block);
}

void GiveUpOldMemo(TMemoFile& M, int32_t Old)
{
    if (Old <= 0 || !IsDbase4(M))
        return;
    uint8_t head[BlockHeaderSize];
    int32_t have = ReadGroupHeader(M, Old, head);
    if (have > 0 && DBFError == 0) {
        AddDeadBlocks(M, have);
        ChunksRead = 0;  // the pieces read for editing were this memo's: counted once
    }
}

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
    int32_t old = ReusableBlock(M, OldBlock);
    if (Data.empty()) {
        WriteBlobLow(M, old, nullptr, 0);
        return 0;
    }
    if (Data.size() > MaxLength - BlockHeaderSize) {
        Tzcommon::SetError(ecMemoWrite, MemoFileName(M) + " [EditMemo/CloseMemo]");
        return 0;
    }
    int64_t offset = PlaceNewMemo(M, static_cast<int64_t>(Data.size() + BlockHeaderSize), "EditMemo/CloseMemo",
                                  "[EditMemo/CloseMemo]");
    if (offset == 0)
        return 0;
    GiveUpOldMemo(M, old);
    if (DBFError != 0)
        return 0;
    return FinishMemoWrite(M, offset, Data, IsDbase3(M) && NeedsBinaryLayout(Data), "[EditMemo/CloseMemo]");
}

bool ReadMemo(TMemoFile& M, int32_t Block, std::string& Data)
{
    Data.clear();
    if (Block == 0)
        return true;
    TFoundMemo found;
    int rc = FindReferencedMemo(M, Block, found);
    if (rc == 0)
        rc = ReadFound(M, found, Data);
    if (rc != 0) {
        MemoError(M, rc, rc == ecMemoAddress ? MemoFaultContext(M, Block, found.Fault, "ReadMemo")
                                             : MemoFileName(M) + " Record # " + RecordText(M) + " [ReadMemo]");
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
    // The source first, so that a memo that cannot be copied leaves the target as it was.  Its
    // own block size, as the open file has it (a header without its size mark still has the
    // size it was opened with).
    TFoundMemo found;
    std::string data;
    int rc = FindReferencedMemo(Source, Block, found);
    const int64_t src = found.Start / Source.BlockSize;
    if (rc == 0)
        rc = ReadFound(Source, found, data);
    if (rc != 0) {
        if (rc != ecMemoAddress)
            FileModel::Check(rc, Source.MemoFile, "read");
        // A memo that is not there whole is refused, never copied as nothing or cut.
        MemoError(Source, ecMemoAddress, MemoFaultContext(Source, Block, found.Fault, "AppendFrom/CopyTo"));
        return 0;
    }
    if (data.empty())
        return 0;
    int64_t pos = LockMemoPadAndSeekEOF(Target, "CopyMemo()");
    if (pos == 0)
        return 0;
    bool headerLayout = !IsDbase3(Target) || NeedsBinaryLayout(data);
    int64_t offset = InPlace ? BlockOffset(Target, src) : PlacedOffset(Target, pos);
    if (WriteMemoImage(Target, offset, data, headerLayout) != 0) {
        MemoError(Target, ecMemoWrite, MemoFileName(Target) + " [AppendFrom/CopyTo]");
        return 0;
    }
    UpdateMemoHeader(Target);
    if (DBFError == 0)
        FlushMemofile(Target);
    if (DBFError != 0)
        return 0;
    int32_t block = static_cast<int32_t>(offset / Target.BlockSize);
    return IsDbase3(Target) && headerLayout ? -block : block;
}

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

}  // namespace Memo
