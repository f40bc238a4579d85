// The pages of an index file that passed their check (Tzndx_internal.h: CheckedPages).
#include "engine/index/Tzndx_internal.h"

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

// One kept page: what it was checked under and its bytes.
struct CheckedPages::Slot {
    Entry Found;
    Mdxformat::Page Bytes;
};

const std::size_t CheckedPages::SlotsPerChunk = CheckedPages::ChunkBytes / sizeof(CheckedPages::Slot);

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

// A chunk is one large page where the system offers them: each page read is compared with
// its copy here, and with small pages nearly every one of those missed the address cache and
// its first touch cost a fault of its own.
CheckedPages::Chunk CheckedPages::NewChunk()
{
    void* p = std::aligned_alloc(ChunkBytes, ChunkBytes);
    if (!p)
        throw std::bad_alloc();
    (void)::madvise(p, ChunkBytes, MADV_HUGEPAGE);
    return Chunk(static_cast<Slot*>(p));
}

CheckedPages::CheckedPages() = default;
CheckedPages::~CheckedPages() = default;

const CheckedPages::Slot* CheckedPages::Kept(uint32_t block) const
{
    const std::size_t at = block / BlocksPerPage;
    if (at >= placeOf_.size() || placeOf_[at] == 0)
        return nullptr;
    const uint32_t slot = placeOf_[at] - 1u;
    return &chunks_[slot / SlotsPerChunk][slot % SlotsPerChunk];
}

CheckedPages::Slot& CheckedPages::Keep(uint32_t block)
{
    const std::size_t at = block / BlocksPerPage;
    if (at >= placeOf_.size())
        placeOf_.resize(std::max(at + 1, placeOf_.size() * 2), 0);
    uint32_t& place = placeOf_[at];
    if (place == 0) {
        if (used_ % SlotsPerChunk == 0)
            chunks_.push_back(NewChunk());
        place = static_cast<uint32_t>(++used_);
    }
    const uint32_t slot = place - 1u;
    return chunks_[slot / SlotsPerChunk][slot % SlotsPerChunk];
}

bool CheckedPages::Passed(uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                          const TPageLimits& limits, bool placeOnly) const
{
    const Slot* kept = Kept(block);
    if (!kept)
        return false;
    const Entry& e = kept->Found;
    return e.Block == block && block != 0 && (e.Whole || placeOnly) && e.Depth == above.size() &&
           e.Compare == limits.Compare && (e.KeysRequired || !limits.KeysRequired) && limits.RootKeys <= e.RootKeys &&
           e.EntryLength == limits.EntryLength && e.MaxKeys == limits.MaxKeys && e.KeyLength == limits.KeyLength &&
           e.MaxRecNo <= limits.MaxRecNo && e.FileSize <= limits.FileSize &&
           (limits.BlocksInUse == 0 || (e.BlocksInUse != 0 && e.BlocksInUse <= limits.BlocksInUse)) &&
           std::equal(above.begin(), above.end(), e.Above.begin()) &&
           std::memcmp(kept->Bytes.data(), page, UsedBytes(kept->Bytes.data(), limits)) == 0;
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
