// The pages of an index file that passed their check (Tzndx_internal.h: CheckedPages).
#include "engine/index/Tzndx_internal.h"
#include "engine/index/Tzndx_PageStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace Tzndx {

// What one page was checked under.
struct CheckedPages::Entry {
    uint32_t Block;
    uint32_t MaxRecNo;
    int64_t FileSize;
    uint32_t BlocksInUse;
    uint32_t Order;      // its place in slots_
    TCompare Compare;
    uint16_t EntryLength;
    uint16_t MaxKeys;
    uint16_t KeyLength;
    uint8_t Depth;       // pages above it
    bool Whole;          // the whole check passed, not only that of the page's place
    bool KeysRequired;   // passed where an empty root is refused
    uint32_t RootKeys;   // a root leaf: the keys it was found to hold enough of; others: any
    std::array<uint32_t, MaxAbove> Above;
};

// One page held: its bytes (first, as in every slot of the pool) and what it was checked under.
struct CheckedPages::Slot {
    Mdxformat::Page Bytes;
    Entry Found;
};
static_assert(sizeof(CheckedPages::Slot) <= PagePool::SlotBytes);

// ---- the page pool

namespace {

std::size_t Budget = DefaultPageBudget;

// Slots in 2 MB chunks, one large page each where the system offers them: pages held are
// reached at random (each page read is compared with its copy), and with small pages nearly
// every reach missed the address cache.
struct Pool {
    std::vector<uint32_t> Free;
    std::size_t InUse = 0;
    std::size_t Checked = 0;
    std::size_t Peak = 0;
    std::size_t Dropped = 0;
    std::vector<CheckedPages*> Stores;  // every checked-page store alive
};
// Never destroyed: the stores of areas still open at exit give their slots back after any
// static would be gone.
Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

}  // namespace

namespace PagePool {

uint8_t* Chunks[MaxChunks] = {};
std::size_t ChunkCount = 0;

uint32_t Take()
{
    Pool& p = ThePool();
    if (p.Free.empty()) {
        void* chunk = ChunkCount < MaxChunks ? std::aligned_alloc(ChunkBytes, ChunkBytes) : nullptr;
        if (!chunk)
            throw std::bad_alloc();
        (void)::madvise(chunk, ChunkBytes, MADV_HUGEPAGE);
        const auto first = static_cast<uint32_t>(ChunkCount * SlotsPerChunk);
        Chunks[ChunkCount++] = static_cast<uint8_t*>(chunk);
        for (uint32_t s = first + SlotsPerChunk; s-- > first;)
            p.Free.push_back(s);  // the lowest slot taken first
    }
    const uint32_t slot = p.Free.back();
    p.Free.pop_back();
    p.Peak = std::max(p.Peak, ++p.InUse);
    return slot;
}

void Give(uint32_t slot)
{
    Pool& p = ThePool();
    p.Free.push_back(slot);
    if (--p.InUse == 0) {
        while (ChunkCount > 0)
            std::free(std::exchange(Chunks[--ChunkCount], nullptr));
        p.Free.clear();
    }
}

std::size_t InUse() { return ThePool().InUse; }

std::size_t Checked() { return ThePool().Checked; }

std::size_t Budget() { return Tzndx::Budget; }

}  // namespace PagePool

std::size_t SetPageBudget(std::size_t pages) { return std::exchange(Budget, std::max<std::size_t>(pages, 1)); }

TPagesHeld PagesHeld()
{
    Pool& p = ThePool();
    return {p.Checked, p.InUse - p.Checked, PagePool::ChunkCount * PagePool::SlotsPerChunk, p.Peak, p.Dropped};
}

void ResetPagesHeldPeak()
{
    Pool& p = ThePool();
    p.Peak = p.InUse;
    p.Dropped = 0;
}

std::size_t CheckedPageCount() { return ThePool().Checked; }

bool DropCheckedPages(std::size_t count, std::size_t floor)
{
    Pool& p = ThePool();
    std::size_t held = CheckedPageCount(), dropped = 0;
    while (dropped < count && held > floor) {
        CheckedPages* largest = nullptr;
        for (CheckedPages* s : p.Stores)
            if (!largest || s->Size() > largest->Size())
                largest = s;
        if (!largest || !largest->DropOne())
            break;
        ++dropped;
        --held;
    }
    return dropped > 0;
}

namespace {

// The bytes of a page the check reads: the count, the entries and the slot after the last.
// The count lies among them, so a page whose first UsedBytes of a checked page's equal that
// page's has the same count and the same entries.
std::size_t UsedBytes(const uint8_t* checked, const TPageLimits& limits)
{
    const int count = std::clamp<int>(static_cast<int16_t>(Get16(checked + Node::Count)), 0, limits.MaxKeys);
    return std::min<std::size_t>(PageSize, Node::Entries + std::size_t(count) * limits.EntryLength + sizeof(uint32_t));
}

}  // namespace

CheckedPages::CheckedPages() { ThePool().Stores.push_back(this); }

CheckedPages::~CheckedPages()
{
    ThePool().Checked -= slots_.size();
    for (uint32_t s : slots_)
        PagePool::Give(s);
    auto& stores = ThePool().Stores;
    stores.erase(std::find(stores.begin(), stores.end(), this));
}

CheckedPages::Slot* CheckedPages::At(uint32_t poolSlot) const
{
    return reinterpret_cast<Slot*>(PagePool::Bytes(poolSlot));
}

const CheckedPages::Slot* CheckedPages::Kept(uint32_t block) const
{
    const std::size_t at = block / BlocksPerPage;
    if (at >= placeOf_.size() || placeOf_[at] == 0)
        return nullptr;
    return At(placeOf_[at] - 1u);
}

bool CheckedPages::DropOne()
{
    if (slots_.empty())
        return false;
    // The clock: a page passed since the hand last came by stays for another round.
    for (;;) {
        if (hand_ >= slots_.size())
            hand_ = 0;
        if (!used_[hand_])
            break;
        used_[hand_] = 0;
        ++hand_;
    }
    const uint32_t victim = slots_[hand_];
    placeOf_[At(victim)->Found.Block / BlocksPerPage] = 0;
    slots_[hand_] = slots_.back();
    used_[hand_] = used_.back();
    At(slots_[hand_])->Found.Order = static_cast<uint32_t>(hand_);
    slots_.pop_back();
    used_.pop_back();
    PagePool::Give(victim);
    --ThePool().Checked;
    ++ThePool().Dropped;
    return true;
}

bool CheckedPages::Passed(uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                          const TPageLimits& limits, bool placeOnly) const
{
    const Slot* kept = Kept(block);
    if (!kept)
        return false;
    const Entry& e = kept->Found;
    const bool passed =
        e.Block == block && block != 0 && (e.Whole || placeOnly) && e.Depth == above.size() &&
        e.Compare == limits.Compare && (e.KeysRequired || !limits.KeysRequired) && limits.RootKeys <= e.RootKeys &&
        e.EntryLength == limits.EntryLength && e.MaxKeys == limits.MaxKeys && e.KeyLength == limits.KeyLength &&
        e.MaxRecNo <= limits.MaxRecNo && e.FileSize <= limits.FileSize &&
        (limits.BlocksInUse == 0 || (e.BlocksInUse != 0 && e.BlocksInUse <= limits.BlocksInUse)) &&
        std::equal(above.begin(), above.end(), e.Above.begin()) &&
        std::memcmp(kept->Bytes.data(), page, UsedBytes(kept->Bytes.data(), limits)) == 0;
    if (passed)
        used_[e.Order] = 1;
    return passed;
}

void CheckedPages::Note(uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                        const TPageLimits& limits, bool placeOnly)
{
    if (block == 0 || above.size() > MaxAbove)
        return;
    const std::size_t at = block / BlocksPerPage;
    if (at >= placeOf_.size())
        placeOf_.resize(std::max(at + 1, placeOf_.size() * 2), 0);
    if (placeOf_[at] == 0) {
        // A full budget: a checked page goes first (this store's or another's); the pages
        // kept back make room for themselves (Tzndx_KeptPages.cpp).
        if (PagePool::InUse() >= Budget && !DropCheckedPages(1, 0))
            return;
        const uint32_t slot = PagePool::Take();
        ++ThePool().Checked;
        placeOf_[at] = slot + 1u;
        At(slot)->Found.Order = static_cast<uint32_t>(slots_.size());
        slots_.push_back(slot);
        used_.push_back(0);
    }
    Slot& kept = *At(placeOf_[at] - 1u);
    Entry& e = kept.Found;
    e.Block = block;
    e.MaxRecNo = limits.MaxRecNo;
    e.FileSize = limits.FileSize;
    e.BlocksInUse = limits.BlocksInUse;
    e.Compare = limits.Compare;
    e.EntryLength = limits.EntryLength;
    e.MaxKeys = limits.MaxKeys;
    e.KeyLength = limits.KeyLength;
    e.Depth = static_cast<uint8_t>(above.size());
    e.Whole = !placeOnly;
    e.KeysRequired = limits.KeysRequired;
    const int count = static_cast<int16_t>(Get16(page + Node::Count));
    const bool leaf = count >= 0 && count <= limits.MaxKeys &&
                      Get32(page + Node::Entries + std::size_t(count) * limits.EntryLength) == 0;
    e.RootKeys = above.empty() && leaf ? limits.RootKeys : UINT32_MAX;
    std::copy(above.begin(), above.end(), e.Above.begin());
    std::memcpy(kept.Bytes.data(), page, PageSize);
}

}  // namespace Tzndx
