/*
 * Keeps index pages in one table per work area, made at the first Keep and freed by Clear. Lookup
 * and Keep meet in the same slot, and a page is served only if both its stamp and its block match.
 */
#include "engine/index/Ndxcache.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace Ndxcache {

namespace {

struct Entry {
    uint64_t Stamp = 0;  // 0: empty (the runtime's stamps start at 1)
    uint32_t Block = 0;
    std::array<uint8_t, Mdxformat::PageSize> Page;
};

// Covers each value of a uint8_t area number, so indexing needs no check.
constexpr std::size_t MaxAreas = 256;
std::array<std::unique_ptr<std::vector<Entry>>, MaxAreas> Areas;

bool Cacheable(const FileModel::TFile& file)
{
    return file.IsOpen() && (file.Mode() & FileModel::fmShareMask) != FileModel::fmShareDenyNone;
}

// Blocks 5 and 2053 share slot 5, and the later one replaces the earlier.
Entry& Slot(std::vector<Entry>& entries, uint32_t block) { return entries[block % PagesPerArea]; }

}  // namespace

bool Lookup(uint8_t area, const FileModel::TFile& file, uint32_t block, uint8_t* page)
{
    const auto& entries = Areas[area];
    if (!entries || !Cacheable(file) || FileModel::TFile::ReadErrorSimulated())
        return false;
    const Entry& e = Slot(*entries, block);
    if (e.Stamp != file.ChangeStamp() || e.Block != block)
        return false;
    std::memcpy(page, e.Page.data(), Mdxformat::PageSize);
    return true;
}

void Keep(uint8_t area, const FileModel::TFile& file, uint32_t block, const uint8_t* page)
{
    if (!Cacheable(file))
        return;
    auto& entries = Areas[area];
    if (!entries)
        entries = std::make_unique<std::vector<Entry>>(PagesPerArea);
    Entry& e = Slot(*entries, block);
    // The stamp is taken now, not at the read, so nothing may change the file through this handle
    // in between.
    e.Stamp = file.ChangeStamp();
    e.Block = block;
    std::memcpy(e.Page.data(), page, Mdxformat::PageSize);
}

void Clear()
{
    for (auto& a : Areas)
        a.reset();
}

}  // namespace Ndxcache
