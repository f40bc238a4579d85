// The pages of an index file that passed their check (Tzndx_internal.h: CheckedPages).
#include "engine/index/Tzndx_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Tzndx {

// What one page was checked under.  Block 0 (the file's header) marks an empty entry.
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

// Zeroed memory from calloc: a large block comes fresh from the system, untouched until a
// page is noted in it, so a small index costs only the pages it has.
CheckedPages::CheckedPages()
    : entries_(static_cast<Entry*>(std::calloc(Capacity, sizeof(Entry)))),
      pages_(static_cast<Mdxformat::Page*>(std::calloc(Capacity, sizeof(Mdxformat::Page))))
{
    if (!entries_ || !pages_) {
        std::free(entries_);
        std::free(pages_);
        throw std::bad_alloc();
    }
}

CheckedPages::~CheckedPages()
{
    std::free(entries_);
    std::free(pages_);
}

std::size_t CheckedPages::SlotOf(uint32_t block) const { return (block / BlocksPerPage) % Capacity; }

bool CheckedPages::Passed(uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                          const TPageLimits& limits, bool placeOnly) const
{
    const std::size_t slot = SlotOf(block);
    const Entry& e = entries_[slot];
    return e.Block == block && block != 0 && (e.Whole || placeOnly) && e.Depth == above.size() &&
           e.Compare == limits.Compare &&
           e.EntryLength == limits.EntryLength && e.MaxKeys == limits.MaxKeys && e.KeyLength == limits.KeyLength &&
           e.MaxRecNo <= limits.MaxRecNo && e.FileSize <= limits.FileSize &&
           std::equal(above.begin(), above.end(), e.Above.begin()) &&
           std::memcmp(pages_[slot].data(), page, PageSize) == 0;
}

void CheckedPages::Note(uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                        const TPageLimits& limits, bool placeOnly)
{
    if (block == 0 || above.size() > MaxAbove)
        return;
    const std::size_t slot = SlotOf(block);
    Entry& e = entries_[slot];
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
    std::memcpy(pages_[slot].data(), page, PageSize);
}

}  // namespace Tzndx
