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
            writes_ = std::exchange(o.writes_, {});
            prev_ = std::exchange(o.prev_, {});
            next_ = std::exchange(o.next_, {});
            movedAt_ = std::exchange(o.movedAt_, {});
            uses_ = std::exchange(o.uses_, 0);
            oldest_ = std::exchange(o.oldest_, {NoSlot, NoSlot});
            newest_ = std::exchange(o.newest_, {NoSlot, NoSlot});
            inClass_ = std::exchange(o.inClass_, {0, 0});
            blockOf_ = std::exchange(o.blockOf_, {});
            free_ = std::exchange(o.free_, {});
            table_ = std::exchange(o.table_, {});
            mask_ = std::exchange(o.mask_, 0);
            live_ = std::exchange(o.live_, 0);
            ghostAt_ = std::exchange(o.ghostAt_, {});
            ghostClock_ = std::exchange(o.ghostClock_, 0);
            remember_ = std::exchange(o.remember_, 0);
        }
        return *this;
    }
    ~PageStore() { GiveBack(); }

    std::size_t Size() const { return live_; }
    bool Empty() const { return live_ == 0; }

    // The bytes of block, or nullptr; a page read counts as used now.  A page that went to the
    // newest end of its list within the store's last uses (reads and writes) of a sixteenth of
    // its pages stays where it is: at most that many went after it, so it is far from the
    // oldest end either way, and the pages above the leaves, which every descent reads, are
    // not moved at each read.
    const uint8_t* Read(uint32_t block)
    {
        const std::size_t slot = SlotOf(block);
        if (slot == None)
            return nullptr;
        if (++uses_ - movedAt_[slot] > live_ / 16) {
            Unlink(slot);
            Link(slot);
            movedAt_[slot] = uses_;
        }
        return Bytes(slot);
    }
    // The bytes of block for a rewrite, made when it is not kept yet.
    uint8_t* Write(uint32_t block)
    {
        std::size_t slot = SlotOf(block);
        if (slot == None)
            slot = Add(block);
        else
            Unlink(slot);
        ++writes_[slot];
        Link(slot);
        movedAt_[slot] = ++uses_;
        PlaceNote& n = NoteOf(slot);
        n.Depth = 0;
        n.RangeDepth = 0;
        n.Version = ++LastVersion;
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
        return Held(NoteOf(slot), above, fileSize);
    }
    // The same for page, the bytes of a kept page as Read gave them (no look-up of the block).
    static bool PlaceHeldAt(const uint8_t* page, std::span<const uint32_t> above, int64_t fileSize)
    {
        return Held(NoteAt(page), above, fileSize);
    }
    // The bytes of a kept page as Read gave them take a new version at each rewrite, unique
    // among every store's: a page above met at the same version holds the same keys.
    static uint64_t VersionAt(const uint8_t* page) { return NoteAt(page).Version; }
    // Whether page, a kept page as Read gave it, has its place held (PlaceHeldAt) and lay
    // between keys found sound under the same pages above at the same versions, reached by
    // the same entries: the same keys around it, and its own bytes unchanged since.  above(i)
    // gives the i-th page above (root first) as {block, kept bytes or nullptr, entry taken}.
    template <class Above>
    static bool RangeHeldAt(const uint8_t* page, std::size_t depth, int64_t fileSize, Above above)
    {
        const PlaceNote& n = NoteAt(page);
        if (n.RangeDepth != depth + 1 || fileSize < n.FileSize)
            return false;
        for (std::size_t i = 0; i < depth; ++i) {
            const auto [block, kept, entry] = above(i);
            if (!kept || block != n.Above[i] || entry != n.AboveEntry[i] || NoteAt(kept).Version != n.AboveVersion[i])
                return false;
        }
        return true;
    }
    // Notes that block's page (the caller's bytes, the kept page itself), its place held,
    // lay between keys found sound below pages above of these versions by these entries.
    void HoldRange(uint32_t block, const uint8_t* page, std::span<const uint32_t> above, int64_t fileSize,
                   std::span<const uint64_t> versions, std::span<const uint16_t> entries)
    {
        const std::size_t slot = SlotOf(block);
        if (slot == None || page != Bytes(slot) || versions.size() != above.size() ||
            entries.size() != above.size() || !Held(NoteOf(slot), above, fileSize))
            return;
        HoldRangeIn(NoteOf(slot), versions, entries);
    }
    // Notes block's page, just rewritten by an edit that leaves its place and the keys around
    // it as they were found sound before the edit (above, fileSize, versions, entries: as
    // HoldPlace and HoldRange take them), as held: the edit's own check.
    void HoldRewritten(uint32_t block, std::span<const uint32_t> above, int64_t fileSize,
                       std::span<const uint64_t> versions, std::span<const uint16_t> entries)
    {
        const std::size_t slot = SlotOf(block);
        if (slot == None || above.size() > MaxPlaceAbove || versions.size() != above.size() ||
            entries.size() != above.size())
            return;
        PlaceNote& n = NoteOf(slot);
        std::copy(above.begin(), above.end(), n.Above.begin());
        n.FileSize = fileSize;
        n.Depth = static_cast<uint32_t>(above.size() + 1);
        HoldRangeIn(n, versions, entries);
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
        n.RangeDepth = 0;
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
        Unlink(table_[i].Slot);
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
        const std::size_t once = inClass_[0], again = inClass_[1];
        const std::size_t over = again > protectedShare ? again - protectedShare : 0;
        std::size_t fromAgain = std::min(over, count);
        const std::size_t fromOnce = std::min(count - fromAgain, once);
        fromAgain = std::min(count - fromOnce, again);
        std::vector<uint32_t> out;
        out.reserve(fromOnce + fromAgain);
        TakeOldest(0, fromOnce, out);
        TakeOldest(1, fromAgain, out);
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
            writes_.push_back(0);
            prev_.push_back(NoSlot);
            next_.push_back(NoSlot);
            movedAt_.push_back(0);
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
    // The n least recently used pages of a class: rewritten once (0) or again (1).
    void TakeOldest(int rewritten, std::size_t n, std::vector<uint32_t>& out) const
    {
        for (uint32_t s = oldest_[rewritten]; n > 0 && s != NoSlot; s = next_[s], --n)
            out.push_back(blockOf_[s]);
    }
    // Each class's pages in a list from the least recently used, so that a write-back takes
    // its pages without looking at the others.
    int ClassOf(std::size_t slot) const { return writes_[slot] > 1 ? 1 : 0; }
    void Link(std::size_t slot)
    {
        const int c = ClassOf(slot);
        const auto s = static_cast<uint32_t>(slot);
        prev_[slot] = newest_[c];
        next_[slot] = NoSlot;
        (newest_[c] == NoSlot ? oldest_[c] : next_[newest_[c]]) = s;
        newest_[c] = s;
        ++inClass_[c];
    }
    void Unlink(std::size_t slot)
    {
        const int c = ClassOf(slot);
        (prev_[slot] == NoSlot ? oldest_[c] : next_[prev_[slot]]) = next_[slot];
        (next_[slot] == NoSlot ? newest_[c] : prev_[next_[slot]]) = prev_[slot];
        prev_[slot] = next_[slot] = NoSlot;
        --inClass_[c];
    }

    static constexpr uint32_t NoSlot = ~uint32_t{0};
    uint8_t* Bytes(std::size_t slot) const { return PagePool::Bytes(poolSlot_[slot]); }
    // The note of a page's place lies in its pool slot, after the page.
    struct PlaceNote {
        uint32_t Depth;  // the page's own level counted from the root's 1; 0: none held
        std::array<uint32_t, MaxPlaceAbove> Above;
        int64_t FileSize;
        uint64_t Version;  // of these bytes (VersionAt)
        // The keys around the page as last found sound (HoldRange): the versions of the
        // pages above and the entries taken in them.  RangeDepth: Depth then; 0: none held.
        uint32_t RangeDepth;
        std::array<uint16_t, MaxPlaceAbove> AboveEntry;
        std::array<uint64_t, MaxPlaceAbove> AboveVersion;
    };
    static_assert(Mdxformat::PageSize + sizeof(PlaceNote) <= PagePool::SlotBytes);
    PlaceNote& NoteOf(std::size_t slot) const
    {
        return *reinterpret_cast<PlaceNote*>(Bytes(slot) + Mdxformat::PageSize);
    }
    static const PlaceNote& NoteAt(const uint8_t* page)
    {
        return *reinterpret_cast<const PlaceNote*>(page + Mdxformat::PageSize);
    }
    static inline uint64_t LastVersion = 0;
    // Notes in n, whose place is held, the pages above's versions and the entries taken.
    static void HoldRangeIn(PlaceNote& n, std::span<const uint64_t> versions, std::span<const uint16_t> entries)
    {
        std::copy(versions.begin(), versions.end(), n.AboveVersion.begin());
        std::copy(entries.begin(), entries.end(), n.AboveEntry.begin());
        n.RangeDepth = n.Depth;
    }
    static bool Held(const PlaceNote& n, std::span<const uint32_t> above, int64_t fileSize)
    {
        return n.Depth == above.size() + 1 && fileSize >= n.FileSize &&
               std::equal(above.begin(), above.end(), n.Above.begin());
    }
    void GiveBack()
    {
        for (uint32_t& p : poolSlot_)
            if (p != NoSlot)
                PagePool::Give(std::exchange(p, NoSlot));
    }
    std::vector<uint32_t> poolSlot_;  // per slot: the pool's slot of its bytes
    std::vector<uint32_t> writes_;   // operations that rewrote the page while kept
    std::vector<uint32_t> prev_, next_;  // per slot: its neighbours in its class's list
    std::vector<uint64_t> movedAt_;      // per slot: uses_ when it last went to the newest end
    uint64_t uses_ = 0;                  // pages read and written
    std::array<uint32_t, 2> oldest_{NoSlot, NoSlot}, newest_{NoSlot, NoSlot};
    std::array<std::size_t, 2> inClass_{0, 0};
    std::vector<uint32_t> blockOf_;  // 0: a free slot
    std::vector<uint32_t> free_;
    std::vector<Place> table_;
    std::size_t mask_ = 0;
    std::size_t live_ = 0;
    // Per page of the file (a plain array: every write-back and every page kept reach it, and
    // a table of blocks cost an allocation each): the write-back that last let it go, counted
    // by ghostClock_; 0 for none.
    std::vector<uint32_t> ghostAt_;
    uint32_t ghostClock_ = 0;
    std::size_t remember_ = 0;  // how many write-backs back a page still counts
};

}  // namespace Tzndx
