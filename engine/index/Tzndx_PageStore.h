// The page store behind the pages an index keeps back (Tzndx_KeptPages.cpp): slots of page
// bytes reached by block number, with what the write-back chooses by.  Not part of the
// unit's interface: the index unit's sources and their white-box tests include it.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "engine/index/Mdxformat.h"

namespace Tzndx {

// Every page the index unit holds in memory (a page checked, with what it was checked under,
// or a page kept back) lies in one slot of this pool, so that one budget bounds them all
// (SetPageBudget).  Slots come in chunks that never move and are taken as needed; the chunks
// go back to the system once no slot is in use.  Defined in Tzndx_CheckedPages.cpp.
namespace PagePool {
constexpr std::size_t SlotBytes = 1152;  // a page (first) and the note of its check
constexpr std::size_t ChunkBytes = std::size_t{2} << 20;
constexpr std::size_t SlotsPerChunk = ChunkBytes / SlotBytes;
constexpr std::size_t MaxChunks = 4096;   // 8 GB of slots
// The chunks taken, in order (a plain array: slots are reached on every page read, and the
// stores of areas open at exit give theirs back after every static with a destructor is gone).
extern uint8_t* Chunks[MaxChunks];
extern std::size_t ChunkCount;
inline uint8_t* Bytes(uint32_t slot)
{
    return Chunks[slot / SlotsPerChunk] + std::size_t(slot % SlotsPerChunk) * SlotBytes;
}
uint32_t Take();
void Give(uint32_t slot);
std::size_t InUse();
// The slots of checked pages among them (the rest are kept back).
std::size_t Checked();
std::size_t Budget();
}  // namespace PagePool

// The pages of one area: slots of page bytes, and an open-addressed table from block to slot
// (linear probing; block 0, the file's header, is never a page and marks a free place).
// Each page counts the operations that rewrote it and when it was last used, which is what
// the write-back chooses by.
class PageStore {
public:
    PageStore() = default;
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;
    PageStore& operator=(PageStore&& o) noexcept
    {
        if (this != &o) {
            GiveBack();
            poolSlot_ = std::exchange(o.poolSlot_, {});
            lastUse_ = std::exchange(o.lastUse_, {});
            writes_ = std::exchange(o.writes_, {});
            blockOf_ = std::exchange(o.blockOf_, {});
            free_ = std::exchange(o.free_, {});
            table_ = std::exchange(o.table_, {});
            mask_ = std::exchange(o.mask_, 0);
            live_ = std::exchange(o.live_, 0);
            clock_ = std::exchange(o.clock_, 0);
            ghostAt_ = std::exchange(o.ghostAt_, {});
            ghostClock_ = std::exchange(o.ghostClock_, 0);
            remember_ = std::exchange(o.remember_, 0);
        }
        return *this;
    }
    ~PageStore() { GiveBack(); }

    std::size_t Size() const { return live_; }
    bool Empty() const { return live_ == 0; }

    // The bytes of block, or nullptr; a page read counts as used now.
    const uint8_t* Read(uint32_t block)
    {
        const std::size_t slot = SlotOf(block);
        if (slot == None)
            return nullptr;
        lastUse_[slot] = ++clock_;
        return Bytes(slot);
    }
    // The bytes of block for a rewrite, made when it is not kept yet.
    uint8_t* Write(uint32_t block)
    {
        std::size_t slot = SlotOf(block);
        if (slot == None)
            slot = Add(block);
        lastUse_[slot] = ++clock_;
        ++writes_[slot];
        NoteOf(slot).Depth = 0;
        return Bytes(slot);
    }
    const uint8_t* Peek(uint32_t block) const
    {
        const std::size_t slot = SlotOf(block);
        return slot == None ? nullptr : Bytes(slot);
    }
    // Where a kept page stood when its place on the way down was last found sound: the pages
    // above it, root first, and the file's size then.  Only while its bytes stay as they were:
    // every rewrite (Write) forgets it.
    static constexpr std::size_t MaxPlaceAbove = 7;  // deeper pages are checked every time
    // page: the caller's bytes of block, which must be the kept page itself (nullptr: any).
    bool PlaceHeld(uint32_t block, std::span<const uint32_t> above, int64_t fileSize,
                   const uint8_t* page = nullptr) const
    {
        const std::size_t slot = SlotOf(block);
        if (slot == None || (page && page != Bytes(slot)))
            return false;
        const PlaceNote& n = NoteOf(slot);
        return n.Depth == above.size() + 1 && fileSize >= n.FileSize &&
               std::equal(above.begin(), above.end(), n.Above.begin());
    }
    void HoldPlace(uint32_t block, std::span<const uint32_t> above, int64_t fileSize, const uint8_t* page = nullptr)
    {
        const std::size_t slot = SlotOf(block);
        if (slot == None || (page && page != Bytes(slot)) || above.size() > MaxPlaceAbove)
            return;
        PlaceNote& n = NoteOf(slot);
        std::copy(above.begin(), above.end(), n.Above.begin());
        n.FileSize = fileSize;
        n.Depth = static_cast<uint32_t>(above.size() + 1);
    }
    // Lets block go after its write-back; a page that comes back within the next remember
    // write-backs counts as one rewritten again.
    void Evict(uint32_t block, std::size_t remember)
    {
        Erase(block);
        const std::size_t at = block / Mdxformat::BlocksPerPage;
        if (at >= ghostAt_.size())
            ghostAt_.resize(std::max(at + 1, ghostAt_.size() * 2), 0);
        ghostAt_[at] = ++ghostClock_;
        remember_ = remember;
    }
    void Erase(uint32_t block)
    {
        if (live_ == 0)
            return;
        std::size_t i = Home(block);
        while (table_[i].Block != block) {
            if (table_[i].Block == 0)
                return;
            i = (i + 1) & mask_;
        }
        free_.push_back(table_[i].Slot);
        blockOf_[table_[i].Slot] = 0;
        PagePool::Give(std::exchange(poolSlot_[table_[i].Slot], NoSlot));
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
    // Gives the memory back once nothing is kept (the pages of a long run can fill many
    // chunks).
    void Release()
    {
        if (live_ == 0)
            *this = PageStore{};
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
            slot = static_cast<uint32_t>(blockOf_.size());
            poolSlot_.push_back(NoSlot);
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
        poolSlot_[slot] = PagePool::Take();
        table_[i] = {block, slot};
        blockOf_[slot] = block;
        writes_[slot] = 0;
        if (const std::size_t at = block / Mdxformat::BlocksPerPage; at < ghostAt_.size() && ghostAt_[at] != 0) {
            if (ghostClock_ - ghostAt_[at] < remember_)
                writes_[slot] = 1;
            ghostAt_[at] = 0;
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

    static constexpr uint32_t NoSlot = ~uint32_t{0};
    uint8_t* Bytes(std::size_t slot) const { return PagePool::Bytes(poolSlot_[slot]); }
    // The note of a page's place lies in its pool slot, after the page.
    struct PlaceNote {
        uint32_t Depth;  // the page's own level counted from the root's 1; 0: none held
        std::array<uint32_t, MaxPlaceAbove> Above;
        int64_t FileSize;
    };
    static_assert(Mdxformat::PageSize + sizeof(PlaceNote) <= PagePool::SlotBytes);
    PlaceNote& NoteOf(std::size_t slot) const
    {
        return *reinterpret_cast<PlaceNote*>(Bytes(slot) + Mdxformat::PageSize);
    }
    void GiveBack()
    {
        for (uint32_t& p : poolSlot_)
            if (p != NoSlot)
                PagePool::Give(std::exchange(p, NoSlot));
    }
    std::vector<uint32_t> poolSlot_;  // per slot: the pool's slot of its bytes
    std::vector<uint64_t> lastUse_;
    std::vector<uint32_t> writes_;   // operations that rewrote the page while kept
    std::vector<uint32_t> blockOf_;  // 0: a free slot
    std::vector<uint32_t> free_;
    std::vector<Place> table_;
    std::size_t mask_ = 0;
    std::size_t live_ = 0;
    uint64_t clock_ = 0;
    // Per page of the file (a plain array: every write-back and every page kept reach it, and
    // a table of blocks cost an allocation each): the write-back that last let it go, counted
    // by ghostClock_; 0 for none.
    std::vector<uint32_t> ghostAt_;
    uint32_t ghostClock_ = 0;
    std::size_t remember_ = 0;  // how many write-backs back a page still counts
};

}  // namespace Tzndx
