// Pages kept back.
//
// An index file opened with its table exclusive is this program's alone: a page that a key
// change rewrites, and a page that a split adds at the end of the file, is kept here and
// reaches the file later.  When more than the budget are kept, an eighth of it goes to the
// file in page order (neighbouring pages in one write): the least recently used of the pages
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

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Exceptions.h"

namespace Tzndx {

namespace {

std::size_t Budget = DefaultKeptPageBudget;
constexpr std::size_t BatchDivisor = 8;      // a write-back takes this share of the budget
constexpr std::size_t ProtectedDivisor = 4;  // this share stays for pages rewritten once only
constexpr std::size_t MaxPagesPerWrite = 64;  // neighbouring pages joined into one write

// The pages of one area: slots of page bytes, and an open-addressed table from block to slot
// (linear probing; block 0, the file's header, is never a page and marks a free place).
// Each page counts the operations that rewrote it and when it was last used, which is what
// the write-back chooses by.
class PageStore {
public:
    std::size_t Size() const { return live_; }
    bool Empty() const { return live_ == 0; }

    // The bytes of block, or nullptr; a page read counts as used now.
    const uint8_t* Read(uint32_t block)
    {
        const std::size_t slot = SlotOf(block);
        if (slot == None)
            return nullptr;
        lastUse_[slot] = ++clock_;
        return bytes_[slot].data();
    }
    // The bytes of block for a rewrite, made when it is not kept yet.
    uint8_t* Write(uint32_t block)
    {
        std::size_t slot = SlotOf(block);
        if (slot == None)
            slot = Add(block);
        lastUse_[slot] = ++clock_;
        ++writes_[slot];
        return bytes_[slot].data();
    }
    const uint8_t* Peek(uint32_t block) const
    {
        const std::size_t slot = SlotOf(block);
        return slot == None ? nullptr : bytes_[slot].data();
    }
    // Lets block go after its write-back; a page that comes back soon after counts as one
    // rewritten again.
    void Evict(uint32_t block, std::size_t remember)
    {
        Erase(block);
        ghosts_[block] = ++ghostClock_;
        ghostOrder_.emplace_back(block, ghostClock_);
        while (ghostOrder_.size() > remember) {
            const auto [b, at] = ghostOrder_.front();
            ghostOrder_.pop_front();
            if (auto it = ghosts_.find(b); it != ghosts_.end() && it->second == at)
                ghosts_.erase(it);
        }
    }
    void Erase(uint32_t block)
    {
        std::size_t i = Home(block);
        while (table_[i].Block != block) {
            if (table_[i].Block == 0)
                return;
            i = (i + 1) & mask_;
        }
        free_.push_back(table_[i].Slot);
        blockOf_[table_[i].Slot] = 0;
        --live_;
        // Backward shift: the entries after the hole that would no longer be found move up.
        for (std::size_t j = (i + 1) & mask_; table_[j].Block != 0; j = (j + 1) & mask_) {
            const std::size_t home = Home(table_[j].Block);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                table_[i] = table_[j];
                i = j;
            }
        }
        table_[i] = {};
    }
    // Every kept block, in page order.
    std::vector<uint32_t> Blocks() const
    {
        std::vector<uint32_t> out;
        out.reserve(live_);
        for (uint32_t b : blockOf_)
            if (b != 0)
                out.push_back(b);
        std::sort(out.begin(), out.end());
        return out;
    }
    // count blocks to write back, in page order: the least recently used of the pages that
    // one operation rewrote (a long run's scattered keys pass each such page once), unless
    // the pages rewritten again and again hold more than protectedShare of the store, or too
    // few others are kept; those then go least recently used first.
    std::vector<uint32_t> Victims(std::size_t count, std::size_t protectedShare) const
    {
        std::vector<std::pair<uint64_t, uint32_t>> once, again;
        once.reserve(live_);
        again.reserve(live_);
        for (std::size_t s = 0; s < blockOf_.size(); ++s)
            if (blockOf_[s] != 0)
                (writes_[s] > 1 ? again : once).emplace_back(lastUse_[s], blockOf_[s]);
        const std::size_t over = again.size() > protectedShare ? again.size() - protectedShare : 0;
        std::size_t fromAgain = std::min(over, count);
        const std::size_t fromOnce = std::min(count - fromAgain, once.size());
        fromAgain = std::min(count - fromOnce, again.size());
        std::vector<uint32_t> out;
        out.reserve(fromOnce + fromAgain);
        TakeOldest(once, fromOnce, out);
        TakeOldest(again, fromAgain, out);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    static constexpr std::size_t None = ~std::size_t{0};
    struct Place {
        uint32_t Block = 0;
        uint32_t Slot = 0;
    };
    std::size_t Home(uint32_t block) const { return (block * 0x9E3779B1u) & mask_; }
    std::size_t SlotOf(uint32_t block) const
    {
        if (live_ == 0)
            return None;
        for (std::size_t i = Home(block);; i = (i + 1) & mask_) {
            if (table_[i].Block == block)
                return table_[i].Slot;
            if (table_[i].Block == 0)
                return None;
        }
    }
    std::size_t Add(uint32_t block)
    {
        if (2 * (live_ + 1) > table_.size())
            Grow();
        uint32_t slot;
        if (free_.empty()) {
            slot = static_cast<uint32_t>(bytes_.size());
            bytes_.emplace_back();
            lastUse_.push_back(0);
            writes_.push_back(0);
            blockOf_.push_back(0);
        } else {
            slot = free_.back();
            free_.pop_back();
        }
        std::size_t i = Home(block);
        while (table_[i].Block != 0)
            i = (i + 1) & mask_;
        table_[i] = {block, slot};
        blockOf_[slot] = block;
        writes_[slot] = 0;
        if (auto it = ghosts_.find(block); it != ghosts_.end()) {
            writes_[slot] = 1;
            ghosts_.erase(it);
        }
        ++live_;
        return slot;
    }
    void Grow()
    {
        std::vector<Place> old = std::move(table_);
        table_.assign(std::max<std::size_t>(64, old.size() * 2), Place{});
        mask_ = table_.size() - 1;
        for (const Place& p : old)
            if (p.Block != 0) {
                std::size_t i = Home(p.Block);
                while (table_[i].Block != 0)
                    i = (i + 1) & mask_;
                table_[i] = p;
            }
    }
    static void TakeOldest(std::vector<std::pair<uint64_t, uint32_t>>& pages, std::size_t n, std::vector<uint32_t>& out)
    {
        if (n == 0)
            return;
        std::nth_element(pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(n - 1), pages.end());
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(pages[i].second);
    }

    std::vector<Page> bytes_;
    std::vector<uint64_t> lastUse_;
    std::vector<uint32_t> writes_;   // operations that rewrote the page while kept
    std::vector<uint32_t> blockOf_;  // 0: a free slot
    std::vector<uint32_t> free_;
    std::vector<Place> table_;
    std::size_t mask_ = 0;
    std::size_t live_ = 0;
    uint64_t clock_ = 0;
    std::unordered_map<uint32_t, uint64_t> ghosts_;  // blocks written back lately, and when
    std::deque<std::pair<uint32_t, uint64_t>> ghostOrder_;
    uint64_t ghostClock_ = 0;
};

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

// Writes the kept pages at blocks (sorted) and lets them go; neighbours go in one write.
// 0 or the first failure's result (the pages not written stay kept).
int WriteKept(IndexAreaState& a, PageStore& kept, const std::vector<uint32_t>& blocks)
{
    const std::size_t remember = Budget;
    static std::vector<uint8_t> run;
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t n = 1;
        while (i + n < blocks.size() && n < MaxPagesPerWrite && blocks[i + n] == blocks[i] + n * BlocksPerPage)
            ++n;
        const uint8_t* bytes = kept.Peek(blocks[i]);
        if (n > 1) {
            run.resize(n * PageSize);
            for (std::size_t k = 0; k < n; ++k)
                std::memcpy(run.data() + k * PageSize, kept.Peek(blocks[i + k]), PageSize);
            bytes = run.data();
        }
        int rc = a.Mdx.File.Seek(int64_t{blocks[i]} * BlockSize);
        if (rc == 0)
            rc = a.Mdx.File.BlockWrite(bytes, static_cast<int64_t>(n * PageSize));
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
    const std::vector<uint32_t> blocks =
        kept.Pages.Victims(std::max<std::size_t>(1, Budget / BatchDivisor), Budget - Budget / ProtectedDivisor);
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

std::size_t SetKeptPageBudget(std::size_t pages) { return std::exchange(Budget, std::max<std::size_t>(pages, 1)); }

std::size_t KeptPageCount(uint8_t area) { return ValidArea(area) ? Kept[area].Pages.Size() : 0; }

bool MarkKeptPages(uint8_t area)
{
    if (!KeepsPages(area))
        return true;
    KeptPages& kept = Kept[area];
    IndexAreaState& a = AreaState(area);
    return kept.Marked || (*a.Mdx.Header)[Header::RebuildPending] != 0 || PutRebuildMark(area, 1, "MarkKeptPages");
}

bool ReadKeptPage(uint8_t area, uint32_t block, uint8_t* buffer)
{
    if (!ValidArea(area))
        return false;
    const uint8_t* page = Kept[area].Pages.Read(block);
    if (!page)
        return false;
    std::memcpy(buffer, page, PageSize);
    return true;
}

namespace {

// Before a page is written at once: what an earlier run kept goes first.  A run whose
// write-back failed has left its mark, which the next open acts on; it does not stop the
// writes that follow.
bool SettledForDirectWrite(uint8_t area) { return SettleKeptPages(area) || Kept[area].Failed; }

}  // namespace

int KeepPage(uint8_t area, uint32_t block, const uint8_t* page)
{
    if (!KeepsPages(area))
        return SettledForDirectWrite(area) ? 0 : -1;
    KeptPages& kept = Kept[area];
    if (!kept.Marked && !MarkKeptPages(area))
        return -1;
    std::memcpy(kept.Pages.Write(block), page, PageSize);
    if (kept.Pages.Size() > Budget && !WriteBackOldest(area))
        return -1;
    return 1;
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
    if (!a.Mdx.File.IsOpen() || a.Mdx.File.Flush() != 0 || (w && w->Table.DFile.IsOpen() && w->Table.DFile.Flush() != 0))
        return;
    (void)WriteRebuildMark(a, 0);
}

void ForgetKeptPages(uint8_t area)
{
    if (ValidArea(area))
        Kept[area] = KeptPages{};
}

}  // namespace Tzndx
