#include "engine/storage/Memo.h"
#include "engine/storage/Memo_internal.h"
#include "engine/storage/Tzdbflow_Pack.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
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
#include "framework/runtime/core/Preconditions.h"

namespace Memo {

using FileModel::TFile;
using Tzcommon::DBFError;
using Tzcommon::TTzStreamMode;
using namespace Layout;

// ---- Packing -------------------------------------------------------------------------------------

namespace {

constexpr std::size_t PackPieceBytes = std::size_t{1} << 20;  // the new file and the records move in pieces this big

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
    int32_t block = 0;
    Tzdbflow::ParseMemoReference(std::string_view(reinterpret_cast<const char*>(field), length), block);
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

// The new memo file of a pack, a scratch file beside the memo file (a name nobody can foresee,
// made where nothing is: a link planted beside the table is never written through), removed
// when the pack ends.
class TPackFile {
public:
    explicit TPackFile(Tzdbflow::dbfRecord& table) : File(table) {}
    ~TPackFile()
    {
        if (File.MemoFile.IsOpen())
            (void)File.MemoFile.Close();
        if (!path_.empty())
            (void)FileModel::Erase(path_);
    }
    TPackFile(const TPackFile&) = delete;
    TPackFile& operator=(const TPackFile&) = delete;

    // Makes the file, empty, of source's kind; 0 or the runtime's result.
    int Create(const TMemoFile& source)
    {
        int rc = File.MemoFile.CreateBeside(source.MemoFile.Name());
        if (rc != 0)
            return rc;
        path_ = File.MemoFile.Name();
        File.MemoType = source.MemoType;
        File.BlockSize = source.BlockSize;
        File.MemoName = path_;
        return Tzdbflow::WriteEmptyMemoFile(File.MemoFile, source.MemoFile.Name(), source.MemoType, source.BlockSize);
    }

    TMemoFile File;

private:
    std::string path_;
};

// A failure of the pack, recorded once the new file is gone.
struct TPackFailure {
    int Code = 0;
    std::string Context;
    explicit operator bool() const { return Code != 0; }
};

// The header's next free block as the file's kind stores it.
void PutNextFree(const TMemoFile& m, uint8_t (&bytes)[4], int64_t block)
{
    const auto value = static_cast<uint32_t>(std::min<int64_t>(block, MaxBlock));
    if (IsFox(m))
        PutBE32(bytes, value);
    else
        PutLE32(bytes, value);
}

// Copies the bytes [from, to) of source to target at at, in pieces; 0 or the result.
int CopyBytes(TMemoFile& source, int64_t from, int64_t to, TMemoFile& target, int64_t at)
{
    std::vector<uint8_t> piece;
    for (int64_t pos = from; pos < to; pos += static_cast<int64_t>(piece.size())) {
        piece.resize(static_cast<std::size_t>(std::min<int64_t>(to - pos, static_cast<int64_t>(PackPieceBytes))));
        std::size_t moved = 0;
        int rc = ReadAt(source, pos, piece.data(), piece.size(), moved);
        if (rc == 0 && moved != piece.size())
            rc = ecReadFault;
        if (rc == 0)
            rc = WriteExact(target, at + (pos - from), piece.data(), piece.size());
        if (rc != 0)
            return rc;
        Tzutils::AdvanceRotor();
    }
    return 0;
}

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
        int rc = b * source_.BlockSize >= sourceSize_ - 1 ? ecMemoAddress : FindReferencedMemo(source_, block, found);
        std::string data;
        if (rc == 0)
            rc = ReadFound(source_, found, data);
        if (rc == ecMemoAddress) {
            if (DanglingBlock == 0) {
                DanglingBlock = block == Tzdbflow::BadMemoReference ? block : b;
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
        PutNextFree(target_, next, (base_ + bs - 1) / bs);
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
    int64_t DanglingBlock = 0;   // the first record naming no memo of the file (BadMemoReference: no number)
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

// Which memo numbers the table on the disk holds while the pack puts the new memos in place.
enum class TNumbering { Old, Copies, Packed };

// Puts a packed memo file in the place of the old one so that the table and the memo file on
// the disk agree at every moment, for this engine and for every other reader (which open the
// table and then the memo file of the same name, and cannot be told that a pack is going on):
//   1. the packed memos are appended to the old memo file, each shift blocks above its new
//      number (the old memos stay where they are);
//   2. a table naming those copies replaces the table (one rename);
//   3. the packed memos are written at their own numbers, over the old memos, which no record
//      names any more;
//   4. a table naming them replaces the table;
//   5. the file is cut after them, the copies go.
// Every step is on the disk before the next begins.  A kill anywhere leaves records that each
// name their own memo; the file is packed whole by the next pack.  Renaming two files cannot
// be one step, so the memo file itself is never renamed.
class TMemoPlacement {
public:
    TMemoPlacement(Tzdbflow::dbfRecord& table, TMemoFile& memo, TMemoFile& packed,
                   const std::vector<TMemoFieldPlace>& fields, const std::vector<int32_t>& newBlocks)
        : t_(table), m_(memo), packed_(packed), fields_(fields), newBlocks_(newBlocks)
    {
        const int64_t bs = m_.BlockSize;
        oldSize_ = FileSize(m_);
        packedSize_ = FileSize(packed_);
        dataStart_ = std::min(FirstDataBlock(m_) * bs, packedSize_);
        shift_ = (std::max(oldSize_, packedSize_) + bs - 1) / bs;
    }

    TPackFailure Run()
    {
        if (TPackFailure f = CheckCopiesFit())
            return f;
        const std::string memoContext = MemoFileName(m_) + " [PackMemo]";
        if (int rc = AppendCopies(); rc != 0) {
            Restore();
            return {rc, memoContext};
        }
        if (int rc = ReplaceTable(shift_); rc != 0) {
            Restore();
            return {rc, t_.FileName.str() + " [PackMemo]"};
        }
        Placed = TNumbering::Copies;
        // From here on the records name whole memos whatever happens; a failure leaves the file
        // as large as it was with the copies, for the next pack.
        const std::string unfinished = "Cannot finish packing " + MemoFileName(m_) +
                                       "; every record keeps its memo, and the next pack finishes the file [PackMemofile]";
        int rc = CopyBytes(packed_, dataStart_, packedSize_, m_, dataStart_);
        if (rc == 0)
            rc = m_.MemoFile.Flush();
        if (rc == 0 && (rc = ReplaceTable(0)) == 0)
            Placed = TNumbering::Packed;
        if (rc == 0)
            rc = CopyBytes(packed_, 0, dataStart_, m_, 0);  // the packed file's header: next free, no dead blocks
        if (rc == 0)
            rc = m_.MemoFile.SetSize(packedSize_);
        if (rc == 0)
            rc = m_.MemoFile.Flush();
        if (rc != 0)
            return {rc, unfinished};
        return {};
    }

    // The number the table on the disk holds for a memo whose packed number is block.
    // REQUIRES: Placed is not Old (the table then holds the numbers it had).
    int32_t PlacedNumber(int32_t block) const
    {
        FG_REQUIRE(Placed != TNumbering::Old);
        return Placed == TNumbering::Packed ? block : Shifted(block, shift_);
    }

    TNumbering Placed = TNumbering::Old;

private:
    static int32_t Shifted(int32_t block, int64_t shift)
    {
        if (block == 0 || shift == 0)
            return block;
        return static_cast<int32_t>(block < 0 ? block - shift : block + shift);
    }

    // The copies' numbers must fit the fields and the format.
    TPackFailure CheckCopiesFit() const
    {
        std::size_t next = 0;
        for (int32_t record = 1; record <= t_.NumRecs && next < newBlocks_.size(); ++record)
            for (const TMemoFieldPlace& f : fields_) {
                const int64_t block = newBlocks_[next++];
                const int64_t copy = block < 0 ? block - shift_ : block + shift_;
                if (block != 0 && (std::abs(copy) > MaxBlock || std::to_string(copy).size() > f.Length))
                    return {ecDiskFull, MemoFileName(m_) + " [PackMemo]"};
            }
        return {};
    }

    // Step 1: the copies after the old file's end, and the header's next free block after them
    // (a dBASE IV file's chain of free blocks is let go: its blocks are gone after the pack).
    int AppendCopies()
    {
        if (int rc = ReadAt(m_, OffNextFree, oldHead_, sizeof oldHead_, headRead_); rc != 0)
            return rc;
        const int64_t bs = m_.BlockSize;
        int rc = CopyBytes(packed_, dataStart_, packedSize_, m_, dataStart_ + shift_ * bs);
        uint8_t next[4];
        PutNextFree(m_, next, (packedSize_ + bs - 1) / bs + shift_);
        if (rc == 0)
            rc = WriteExact(m_, OffNextFree, next, sizeof next);
        if (rc == 0)
            rc = m_.MemoFile.Flush();
        return rc;
    }

    // Takes step 1 back after a failure before the table changed: the old file as it was.
    void Restore()
    {
        if (headRead_ == sizeof oldHead_)
            (void)WriteExact(m_, OffNextFree, oldHead_, sizeof oldHead_);
        (void)m_.MemoFile.SetSize(oldSize_);
        (void)m_.MemoFile.Flush();
    }

    // Steps 2 and 4: the table with the packed numbers plus shift, written beside the table
    // and put in its place in one step.  0 or the runtime's result.
    int ReplaceTable(int64_t shift)
    {
        const uint16_t dataLen = static_cast<uint16_t>(t_.RecLen - 1);
        std::size_t next = 0;
        return Tzdbflow::RewriteChanging(t_, [&](int32_t, uint8_t* record) {
            uint8_t* data = record + 1;
            if (t_.Decrypt)
                t_.Decrypt(data, dataLen);
            for (const TMemoFieldPlace& f : fields_) {
                const int32_t block = next < newBlocks_.size() ? newBlocks_[next] : 0;
                ++next;
                uint8_t* field = data + f.Offset;
                if (FieldBlock(field, f.Length) != 0)
                    std::memcpy(field, FieldText(Shifted(block, shift), f.Length).data(), f.Length);
            }
            if (t_.Encrypt)
                t_.Encrypt(data, dataLen);
        });
    }

    Tzdbflow::dbfRecord& t_;
    TMemoFile& m_;
    TMemoFile& packed_;
    const std::vector<TMemoFieldPlace>& fields_;
    const std::vector<int32_t>& newBlocks_;
    int64_t oldSize_ = 0;
    int64_t packedSize_ = 0;
    int64_t dataStart_ = 0;     // the packed file's memos begin here (its header before)
    int64_t shift_ = 0;         // blocks between a packed memo's number and its copy's
    uint8_t oldHead_[4] = {};   // the old file's next free block, for Restore
    std::size_t headRead_ = 0;
};

// The new numbers of the current record's memo fields, in its buffers.
void FollowPlacedNumbers(Dbf4::WorkAreaType& a, const std::vector<TMemoFieldPlace>& fields,
                         const std::vector<int32_t>& newBlocks, const TMemoPlacement& placement)
{
    Tzdbflow::dbfRecord& t = a.Table;
    if (placement.Placed == TNumbering::Old || newBlocks.empty() || t.RecNum < 1 || t.RecNum > t.NumRecs)
        return;
    std::size_t at = static_cast<std::size_t>(t.RecNum - 1) * fields.size();
    for (const TMemoFieldPlace& f : fields) {
        const int32_t newBlock = placement.PlacedNumber(newBlocks[at++]);
        uint8_t* field = t.RecBuf.data() + 1 + f.Offset;
        const int32_t old = FieldBlock(field, f.Length);
        if (old == 0)
            continue;
        std::memcpy(field, FieldText(newBlock, f.Length).data(), f.Length);
        if (a.TypedRecord && static_cast<std::size_t>(f.FieldNo) <= a.FieldOffsets.size()) {
            uint8_t* slot = a.Typed() + a.FieldOffsets[static_cast<std::size_t>(f.FieldNo - 1)];
            int32_t typed = 0;
            std::memcpy(&typed, slot, sizeof typed);
            if (typed == old)
                std::memcpy(slot, &newBlock, sizeof newBlock);
        }
    }
}

// The pack of a work area's memo file (PackMemoFile without its checks).
void PackMemoOfArea(Dbf4::WorkAreaType& a, TMemoFile& M)
{
    DBFError = 0;
    Tzdbflow::dbfRecord& t = a.Table;
    if (Tzutils::DiskFreeKbUNC(M.MemoName.view()) < FileSize(M) / static_cast<int64_t>(BytesPerKb)) {
        MemoError(M, ecPackDiskSpace, MemoFileName(M) + " [PackMemofile]");
        return;
    }
    const std::vector<TMemoFieldPlace> fields = MemoFieldsOf(t);
    std::vector<int32_t> newBlocks;  // per record, per memo field
    TPackFailure failure;
    int64_t danglingBlock = 0;
    int32_t danglingRecord = 0;
    TPackFile temp(t);
    TMemoFile& target = temp.File;
    if (int made = temp.Create(M); made != 0) {
        const std::string name = target.MemoFile.Name();
        failure = {made, "Cannot create memo file " + name + Tzcommon::RefusedBecause(made, name) + " [PackMemofile]"};
    } else {
        // Every memo is copied into the new file first; the records learn the new numbers as
        // the memos take their places.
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
    }
    TMemoPlacement placement(t, M, target, fields, newBlocks);
    if (!failure)
        failure = placement.Run();
    FollowPlacedNumbers(a, fields, newBlocks, placement);
    Dbf4::ForgetPeekCache();
    ResetBlob(M.Blob, false);
    ChunksRead = 0;
    if (failure) {
        Tzcommon::SetError(failure.Code, failure.Context);
        return;
    }
    if (danglingBlock != 0)
        MemoError(M, ecMemoAddress, MemoFileName(M) + " Memo block # " +
                                        (danglingBlock == Tzdbflow::BadMemoReference ? std::string("(no number)")
                                                                                      : std::to_string(danglingBlock)) +
                                        " Record # " + std::to_string(danglingRecord) + " [PackMemo]");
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
    std::memcpy(&block, a->Typed() + a->FieldOffsets[static_cast<std::size_t>(FieldNo - 1)], sizeof block);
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
