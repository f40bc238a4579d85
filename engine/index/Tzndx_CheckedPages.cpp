// The pages of an index file that passed their check (Tzndx_internal.h: CheckedPages).
#include "engine/index/Tzndx_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace Tzndx {

// What one page was checked under.
struct CheckedPages::Entry {
    uint32_t Block;
    uint32_t MaxRecNo;
    int64_t FileSize;
    TCompare Compare;
    uint16_t EntryLength;
    uint16_t MaxKeys;
    uint16_t KeyLength;
    uint8_t Depth;  // pages above it
    bool Whole;     // the whole check passed, not only that of the page's place
    std::array<uint32_t, MaxAbove> Above;
};

// One kept page: what it was checked under and its bytes.
struct CheckedPages::Slot {
    Entry Found;
    Mdxformat::Page Bytes;
};

namespace {

static_assert(CheckedPages::Capacity < std::size_t{UINT16_MAX}, "a place holds 1 + its slot in 16 bits");
constexpr std::size_t PoolBytes = CheckedPages::Capacity * sizeof(CheckedPages::Slot);
// Memory of the pool made present at a time, ahead of the slots that take it: the first touch
// of each memory page would otherwise cost a fault of its own.
constexpr std::size_t PresentStep = std::size_t{64} << 10;

}  // namespace

// The pool is reserved whole and fresh from the system, and made present only as far as
// slots are taken, in order: a small index costs only the pages it has.
CheckedPages::CheckedPages()
    : placeOf_(Capacity, 0)
{
    void* p = ::mmap(nullptr, PoolBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    pool_ = static_cast<Slot*>(p);
}

CheckedPages::~CheckedPages() { ::munmap(pool_, PoolBytes); }

std::size_t CheckedPages::SlotOf(uint32_t block) const { return (block / BlocksPerPage) % Capacity; }

const CheckedPages::Slot* CheckedPages::Kept(uint32_t block) const
{
    const uint16_t place = placeOf_[SlotOf(block)];
    return place == 0 ? nullptr : &pool_[place - 1u];
}

CheckedPages::Slot& CheckedPages::Keep(uint32_t block)
{
    uint16_t& place = placeOf_[SlotOf(block)];
    if (place == 0) {
        place = static_cast<uint16_t>(++used_);
        const std::size_t end = used_ * sizeof(Slot);
        while (present_ < end) {
            const std::size_t step = std::min(PresentStep, PoolBytes - present_);
            // Without it (an older system) each memory page is made present by its first touch.
            (void)::madvise(reinterpret_cast<uint8_t*>(pool_) + present_, step, MADV_POPULATE_WRITE);
            present_ += step;
        }
    }
    return pool_[place - 1u];
}

bool CheckedPages::Passed(uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                          const TPageLimits& limits, bool placeOnly) const
{
    const Slot* kept = Kept(block);
    if (!kept)
        return false;
    const Entry& e = kept->Found;
    return e.Block == block && block != 0 && (e.Whole || placeOnly) && e.Depth == above.size() &&
           e.Compare == limits.Compare &&
           e.EntryLength == limits.EntryLength && e.MaxKeys == limits.MaxKeys && e.KeyLength == limits.KeyLength &&
           e.MaxRecNo <= limits.MaxRecNo && e.FileSize <= limits.FileSize &&
           std::equal(above.begin(), above.end(), e.Above.begin()) &&
           std::memcmp(kept->Bytes.data(), page, PageSize) == 0;
}

void CheckedPages::Note(uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                        const TPageLimits& limits, bool placeOnly)
{
    if (block == 0 || above.size() > MaxAbove)
        return;
    Slot& kept = Keep(block);
    Entry& e = kept.Found;
    e.Block = block;
    e.MaxRecNo = limits.MaxRecNo;
    e.FileSize = limits.FileSize;
    e.Compare = limits.Compare;
    e.EntryLength = limits.EntryLength;
    e.MaxKeys = limits.MaxKeys;
    e.KeyLength = limits.KeyLength;
    e.Depth = static_cast<uint8_t>(above.size());
    e.Whole = !placeOnly;
    std::copy(above.begin(), above.end(), e.Above.begin());
    std::memcpy(kept.Bytes.data(), page, PageSize);
}

}  // namespace Tzndx
