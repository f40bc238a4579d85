// Pages kept back.
//
// An index file opened with its table exclusive is this program's alone: a page that a key
// change rewrites, and a page that a split adds at the end of the file, is kept here and
// reaches the file later.  When the pages kept take seven eighths of the budget the index
// unit's pages share (SetPageBudget), or the budget is full and the checked pages are down to
// the eighth left to them, an eighth of it goes to the file in page order (neighbouring pages
// in one write): the least recently used of the pages
// one operation rewrote (scattered keys pass most leaves once), while the pages rewritten
// again and again (interior pages, a tag's busy leaves, pages that come back soon after
// their write-back) stay, up to three quarters of the budget.  So a long run pays about one
// write per page it dirties, however large the index, never the whole store at once.
// Everything kept goes when the index is closed or a whole-file operation needs the file
// (check, build, pack).
//
// Crash rule: the rebuild mark (byte 47) is set on disk (flushed) before the first record of
// the run reaches the table and stays until the run is settled: every kept page and the index
// header in the file and flushed, then the table's header counting every record the run wrote,
// flushed, and only then the mark cleared.  A power loss, which drops what no flush made
// safe, thus never leaves a cleared mark over pages or records that did not reach the disk.  A program killed anywhere in between leaves an index that its next open
// builds again, after the table's open counted the whole records its file holds.  A write
// that fails leaves the mark for good (the next open rebuilds).
//
// A shared index file is written at once: other programs read it.
#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"
#include "engine/index/Tzndx_PageStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Exceptions.h"

namespace Tzndx {

namespace {

constexpr std::size_t BatchDivisor = 8;      // a write-back takes this share of the budget
constexpr std::size_t ProtectedDivisor = 4;  // this share stays for pages rewritten once only
// This share of the budget stays for the checked pages: the inner pages of the tags being
// changed are kept pages themselves once a split rewrites them, and the leaves a long run
// of changes passes are better kept than checked again.
constexpr std::size_t CheckedDivisor = 8;
constexpr std::size_t MaxPagesPerWrite = 64;  // pages joined into one write
constexpr std::size_t MaxCleanGap = 3;         // clean pages written again to join two kept ones

struct KeptPages {
    PageStore Pages;
    int64_t End = 0;       // bytes: past the file's end and every page added here
    bool Marked = false;   // the rebuild mark on disk is ours
    bool SectionMarked = false;  // ours for a write section of an index flushed at once
    bool Failed = false;   // a write failed: the mark stays until the file is rebuilt
};
std::array<KeptPages, IndexAreaCount + 1> Kept;

bool ValidArea(uint8_t area) { return area >= 1 && area <= IndexAreaCount; }

bool KeepsPages(uint8_t area)
{
    return ValidArea(area) && area == Sel() && TableExclusive() && !IndexFlushOn() && AreaState(area).Mdx.Header;
}

// A mark that is set reaches the disk before anything it guards.
int WriteRebuildMark(IndexAreaState& a, uint8_t value)
{
    (*a.Mdx.Header)[Header::RebuildPending] = value;
    int rc = a.Mdx.File.Seek(int64_t{Header::RebuildPending});
    if (rc == 0)
        rc = a.Mdx.File.BlockWrite(&value, 1);
    if (rc == 0 && value != 0)
        rc = a.Mdx.File.Flush();
    return rc;
}

void StoreWriteError(uint8_t area, int rc, const std::string& context)
{
    uint8_t saved = Tzcommon::Selected;
    Tzcommon::Selected = area;
    Tzcommon::StoreError(rc, "Error writing index file: " + AreaState(area).Mdx.Name + " [" + context + "]");
    Tzcommon::Selected = saved;
}

// Sets (1) or clears (0) the rebuild mark as this run's; false (error stored) when it cannot
// be written.
bool PutRebuildMark(uint8_t area, uint8_t value, const std::string& context)
{
    if (int rc = WriteRebuildMark(AreaState(area), value); rc != 0) {
        StoreWriteError(area, rc, context);
        return false;
    }
    Kept[area].Marked = value != 0;
    return true;
}

// The file's bytes of the pages in [first, first + pages) into out: true when all were read.
bool ReadFilePages(IndexAreaState& a, uint32_t first, std::size_t pages, uint8_t* out)
{
    const int64_t at = int64_t{first} * BlockSize;
    const auto count = static_cast<int64_t>(pages * PageSize);
    if (at + count > a.Mdx.File.KnownSize())
        return false;
    if (a.Mdx.File.ReadThroughMapping(at, out, static_cast<std::size_t>(count)))
        return true;
    int64_t moved = 0;
    return a.Mdx.File.Seek(at) == 0 && a.Mdx.File.BlockRead(out, count, &moved) == 0 && moved == count;
}

// Writes the kept pages at blocks (sorted) and lets them go.  Neighbours go in one write, and
// so do kept pages a few clean pages apart, the clean ones written again with the bytes the
// file holds: one write of a few pages costs the system about what one page's write does,
// and a long run's scattered keys leave its kept pages a few apart.  Only this program
// writes the file while it keeps pages, so the bytes written again are the ones there.
// 0 or the first failure's result (the pages not written stay kept).
int WriteKept(IndexAreaState& a, PageStore& kept, const std::vector<uint32_t>& blocks)
{
    const std::size_t remember = PagePool::Budget();
    // The bytes of a run of pages, every one read from the file or copied from a kept page
    // before the run is written: never cleared.
    static std::unique_ptr<uint8_t[]> run;
    static std::size_t runBytes = 0;
    const auto runOf = [](std::size_t pages) {
        if (pages * PageSize > runBytes) {
            run = std::make_unique_for_overwrite<uint8_t[]>(pages * PageSize);
            runBytes = pages * PageSize;
        }
        return run.get();
    };
    const auto pagesBetween = [](uint32_t from, uint32_t to) { return std::size_t{(to - from) / BlocksPerPage}; };
    for (std::size_t i = 0; i < blocks.size();) {
        // The run: blocks[i, i + n), spanning pages from blocks[i] (whole pages apart: a file
        // with a ragged page has its pages written one by one there).
        std::size_t n = 1;
        while (i + n < blocks.size() && (blocks[i + n] - blocks[i]) % BlocksPerPage == 0 &&
               pagesBetween(blocks[i + n - 1], blocks[i + n]) <= MaxCleanGap + 1 &&
               pagesBetween(blocks[i], blocks[i + n]) < MaxPagesPerWrite)
            ++n;
        std::size_t span = pagesBetween(blocks[i], blocks[i + n - 1]) + 1;
        const uint8_t* bytes = kept.Peek(blocks[i]);
        if (span > 1) {
            uint8_t* pages = runOf(span);
            // The clean pages between two kept ones from the file (only those: the kept ones
            // come from the store).
            bool read = true;
            for (std::size_t k = 0; read && k + 1 < n; ++k)
                if (const std::size_t gap = pagesBetween(blocks[i + k], blocks[i + k + 1]) - 1; gap > 0)
                    read = ReadFilePages(a, blocks[i + k] + BlocksPerPage, gap,
                                         pages + (pagesBetween(blocks[i], blocks[i + k]) + 1) * PageSize);
            if (!read) {
                // The clean pages between could not be read: the kept neighbours alone.
                n = 1;
                while (i + n < blocks.size() && n < MaxPagesPerWrite && blocks[i + n] == blocks[i] + n * BlocksPerPage)
                    ++n;
                span = n;
            }
            for (std::size_t k = 0; k < n; ++k)
                std::memcpy(pages + pagesBetween(blocks[i], blocks[i + k]) * PageSize, kept.Peek(blocks[i + k]),
                            PageSize);
            bytes = pages;
        }
        int rc = a.Mdx.File.Seek(int64_t{blocks[i]} * BlockSize);
        if (rc == 0)
            rc = a.Mdx.File.BlockWrite(bytes, static_cast<int64_t>(span * PageSize));
        if (rc != 0)
            return rc;
        for (std::size_t k = 0; k < n; ++k)
            kept.Evict(blocks[i + k], remember);
        i += n;
    }
    return 0;
}

// The least recently used share of the kept pages to the file.
bool WriteBackOldest(uint8_t area)
{
    KeptPages& kept = Kept[area];
    const std::size_t budget = PagePool::Budget();
    const std::vector<uint32_t> blocks =
        kept.Pages.Victims(std::max<std::size_t>(1, budget / BatchDivisor), budget - budget / ProtectedDivisor);
    if (int rc = WriteKept(AreaState(area), kept.Pages, blocks); rc != 0) {
        kept.Failed = true;
        StoreWriteError(area, rc, "WriteBackPages");
        return false;
    }
    return true;
}

// The table's header counts every record the run wrote; false (error stored) when it
// cannot be written.
bool WriteTableHeader(uint8_t area)
{
    Dbf4::WorkAreaType* w = area <= Dbf4::WorkAreaCount ? Dbf4::WorkArea[area].get() : nullptr;
    if (!w || !w->Table.DFile.IsOpen())
        return true;
    const uint16_t before = DBFError;
    DBFError = 0;
    bool ok = false;
    try {
        ok = Tzdbflow::WritePendingHeader(w->Table) && DBFError == 0;
        if (ok && w->Table.DFile.Flush() != 0) {
            StoreWriteError(area, FileModel::ioWriteError, "WriteBackPages");
            ok = false;
        }
    } catch (const Exceptions::EInOutError& e) {
        StoreWriteError(area, e.ErrorCode, "WriteBackPages");
    }
    if (ok)
        DBFError = before;
    return ok;
}

}  // namespace

std::size_t KeptPageCount(uint8_t area) { return ValidArea(area) ? Kept[area].Pages.Size() : 0; }

bool MarkKeptPages(uint8_t area)
{
    if (!KeepsPages(area))
        return true;
    KeptPages& kept = Kept[area];
    IndexAreaState& a = AreaState(area);
    return kept.Marked || (*a.Mdx.Header)[Header::RebuildPending] != 0 || PutRebuildMark(area, 1, "MarkKeptPages");
}

PageStore* KeptStoreOf(uint8_t area) { return ValidArea(area) ? &Kept[area].Pages : nullptr; }

bool IsKeptPage(uint8_t area, uint32_t block, const uint8_t* page)
{
    return ValidArea(area) && page && Kept[area].Pages.Peek(block) == page;
}

bool KeptPlaceHeldAt(const uint8_t* page, std::span<const uint32_t> above, int64_t fileSize)
{
    return PageStore::PlaceHeldAt(page, above, fileSize);
}

bool KeptPlaceHeld(uint8_t area, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                   int64_t fileSize)
{
    return ValidArea(area) && page && Kept[area].Pages.PlaceHeld(block, above, fileSize, page);
}

void HoldKeptPlace(uint8_t area, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                   int64_t fileSize)
{
    if (ValidArea(area) && page)
        Kept[area].Pages.HoldPlace(block, above, fileSize, page);
}

namespace {
[[gnu::noinline]] bool CopyKeptPage(uint8_t area, uint32_t block, uint8_t* buffer)
{
    const uint8_t* page = Kept[area].Pages.Read(block);
    if (!page)
        return false;
    std::memcpy(buffer, page, PageSize);
    return true;
}
}  // namespace

bool ReadKeptPage(uint8_t area, uint32_t block, uint8_t* buffer)
{
    // Every page a reader reads asks here first: an index that keeps nothing answers at once.
    return ValidArea(area) && !Kept[area].Pages.Empty() && CopyKeptPage(area, block, buffer);
}

namespace {

// Before a page is written at once: what an earlier run kept goes first.  A run whose
// write-back failed has left its mark, which the next open acts on; it does not stop the
// writes that follow.
bool SettledForDirectWrite(uint8_t area) { return SettleKeptPages(area) || Kept[area].Failed; }

}  // namespace

namespace {

// Every slot of the pool not a checked page's is a kept one.
std::size_t KeptTotal() { return PagePool::InUse() - PagePool::Checked(); }

// Room for one more kept page within the budget: checked pages go first, down to the eighth
// left to them; then the kept pages of the area that keeps the most go to the file a share at
// a time.  False (error stored) when a write-back fails.
bool MakeRoomToKeep()
{
    const std::size_t budget = PagePool::Budget();
    const std::size_t checkedShare = budget / CheckedDivisor;
    for (;;) {
        const std::size_t kept = KeptTotal();
        if (kept < budget - checkedShare && PagePool::InUse() < budget)
            return true;
        if (kept < budget - checkedShare &&
            DropCheckedPages(std::max<std::size_t>(1, budget / 64), checkedShare))
            continue;
        std::size_t most = 0;
        for (uint8_t a = 1; a <= IndexAreaCount; ++a)
            if (Kept[a].Pages.Size() > Kept[most].Pages.Size())
                most = a;
        if (most == 0)
            return true;  // nothing of ours to let go
        if (!WriteBackOldest(static_cast<uint8_t>(most)))
            return false;
    }
}

}  // namespace

int KeepPage(uint8_t area, uint32_t block, const uint8_t* page)
{
    if (!KeepsPages(area))
        return SettledForDirectWrite(area) ? 0 : -1;
    KeptPages& kept = Kept[area];
    if (!kept.Marked && !MarkKeptPages(area))
        return -1;
    if (!kept.Pages.Peek(block) && !MakeRoomToKeep())
        return -1;
    std::memcpy(kept.Pages.Write(block), page, PageSize);
    return 1;
}

uint8_t* KeptPageToRewrite(uint8_t area, uint32_t block)
{
    if (!KeepsPages(area) || !Kept[area].Marked || !Kept[area].Pages.Peek(block))
        return nullptr;
    return Kept[area].Pages.Write(block);
}

uint32_t AddPage(uint8_t area, FileModel::TFile& file, const Page& page, int& ioResult)
{
    ioResult = 0;
    if (!KeepsPages(area)) {
        if (!SettledForDirectWrite(area)) {
            ioResult = DBFError ? DBFError : FileModel::ioWriteError;
            return 0;
        }
        return AppendPage(file, page, ioResult);
    }
    KeptPages& kept = Kept[area];
    int64_t size = file.KnownSize();
    if (size < int64_t{MinFileSize} && (ioResult = file.Size(size)) != 0)
        return 0;
    // Pages start on a block boundary even if something left a ragged end.
    const int64_t start = std::max((size + BlockSize - 1) / BlockSize * BlockSize, kept.End);
    const auto block = static_cast<uint32_t>(start / BlockSize);
    kept.End = start + int64_t{PageSize};
    if (KeepPage(area, block, page.data()) < 0) {
        ioResult = DBFError ? DBFError : FileModel::ioWriteError;
        return 0;
    }
    return block;
}

int64_t KeptFileEnd(uint8_t area) { return ValidArea(area) ? Kept[area].End : 0; }

bool HeaderKeptBack(uint8_t area) { return KeepsPages(area) && Kept[area].Marked; }

bool WriteBackPages(uint8_t area)
{
    if (!ValidArea(area))
        return true;
    KeptPages& kept = Kept[area];
    IndexAreaState& a = AreaState(area);
    if (kept.Pages.Empty() && !(kept.Marked && a.Mdx.Changed && a.Mdx.Header))
        return true;
    int rc = WriteKept(a, kept.Pages, kept.Pages.Blocks());  // one pass forward through the file
    // The header's count of blocks follows the pages it counts.
    if (rc == 0 && a.Mdx.Header && a.Mdx.Changed) {
        rc = a.Mdx.File.Seek(0);
        if (rc == 0)
            rc = a.Mdx.File.BlockWrite(a.Mdx.Header->data(), HeaderAreaSize);
        if (rc == 0)
            a.Mdx.Changed = false;
    }
    if (rc != 0) {
        kept.Failed = true;
        StoreWriteError(area, rc, "WriteBackPages");
        return false;
    }
    kept.End = 0;
    kept.Pages.Release();
    return true;
}

bool SettleKeptPages(uint8_t area)
{
    if (!ValidArea(area))
        return true;
    KeptPages& kept = Kept[area];
    if (!WriteBackPages(area))
        return false;
    if (!kept.Marked)
        return true;
    IndexAreaState& a = AreaState(area);
    if (kept.Failed || !a.Mdx.Header || !a.Mdx.File.IsOpen())
        return false;
    if (int rc = a.Mdx.File.Flush(); rc != 0) {
        kept.Failed = true;
        StoreWriteError(area, rc, "WriteBackPages");
        return false;
    }
    return WriteTableHeader(area) && PutRebuildMark(area, 0, "WriteBackPages");
}

bool BeginFlushedWriteSection(uint8_t area)
{
    if (!ValidArea(area) || area != Sel() || !TableExclusive() || !IndexFlushOn() || !AreaState(area).Mdx.Header)
        return true;
    IndexAreaState& a = AreaState(area);
    if ((*a.Mdx.Header)[Header::RebuildPending] != 0)
        return true;  // already marked: the mark stays for the next open
    if (int rc = WriteRebuildMark(a, 1); rc != 0) {
        StoreWriteError(area, rc, "BeginWriteSection");
        return false;
    }
    Kept[area].SectionMarked = true;
    return true;
}

void EndFlushedWriteSection(uint8_t area)
{
    if (!ValidArea(area) || !std::exchange(Kept[area].SectionMarked, false) || DBFError != 0)
        return;  // after an error the mark stays: the next open rebuilds the tags
    IndexAreaState& a = AreaState(area);
    Dbf4::WorkAreaType* w = area <= Dbf4::WorkAreaCount ? Dbf4::WorkArea[area].get() : nullptr;
    // The pages and records first: the disk may keep the cleared mark and lose what no flush
    // made safe.
    if (!a.Mdx.File.IsOpen() || (a.Mdx.File.Unflushed() && a.Mdx.File.Flush() != 0) ||
        (w && Tzdbflow::FlushRecords(w->Table) != 0))
        return;
    (void)WriteRebuildMark(a, 0);
}

void ForgetKeptPages(uint8_t area)
{
    if (ValidArea(area))
        Kept[area] = KeptPages{};
}

}  // namespace Tzndx
