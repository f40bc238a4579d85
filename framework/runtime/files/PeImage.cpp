/*
 * Takes a PE image apart from a byte span and hands out views into it, without copying the image's
 * data. Parse walks the headers in file order, each position being derived from the one before,
 * and keeps the section table and the resource directory's address. BytesAtRva turns a memory
 * address into a file position through that table. FindResource leans on it twice: once to get the
 * resource tree, once to get the data that the tree's last entry points at. Read16 and Read32
 * check nothing themselves, so a Fits test has to come before them.
 */
#include "framework/runtime/files/PeImage.h"

#include <algorithm>
#include <cstring>

namespace PeImage {

namespace {

// DOS header.
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr size_t kDosNewHeaderOffset = 0x3C;
// NT headers: the signature, then the file header.
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kFileNumberOfSections = 2;
constexpr size_t kFileTimeDateStamp = 4;
constexpr size_t kFileSizeOfOptionalHeader = 16;
// Optional header.
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// Both offsets count from the start of the optional header; the two formats differ because PE32+
// has wider fields before this one.
constexpr size_t kPe32NumberOfRvaAndSizes = 92;
constexpr size_t kPe32PlusNumberOfRvaAndSizes = 108;
constexpr size_t kDataDirectorySize = 8;
constexpr uint32_t kResourceDirectoryIndex = 2;
// Section table.
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSectionNameSize = 8;
constexpr size_t kSectionVirtualSize = 8;
constexpr size_t kSectionVirtualAddress = 12;
constexpr size_t kSectionRawSize = 16;
constexpr size_t kSectionRawOffset = 20;
// The system refuses images with more sections than this.
constexpr uint16_t kMaxSections = 96;
// Resource directory: a header, then named entries, then numbered entries, 8 bytes each.
constexpr size_t kResourceDirectoryHeaderSize = 16;
constexpr size_t kResourceNamedCount = 12;
constexpr size_t kResourceIdCount = 14;
constexpr size_t kResourceEntrySize = 8;
// Set in an entry's second word when it leads to a subdirectory, clear when it leads to a data
// entry; the remaining bits are the offset within the tree.
constexpr uint32_t kResourceHighBit = 0x80000000u;
constexpr size_t kResourceDataEntrySize = 16;

// Little-endian whatever the host: the bytes 4D 5A give 0x5A4D. The caller must have shown that at
// + 1 lies inside b.
uint16_t Read16(TBytes b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Read32(TBytes b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Compares by subtraction so that a huge size cannot wrap the sum. With 100 bytes, at 98 and size
// 4, the test is 4 <= 2 and fails; at 101 fails before the subtraction could go below zero.
bool Fits(TBytes b, size_t at, size_t size)
{
    return at <= b.size() && size <= b.size() - at;
}

}  // namespace

std::optional<TPeImage> TPeImage::Parse(TBytes bytes)
{
    if (!Fits(bytes, 0, kDosNewHeaderOffset + 4) || Read16(bytes, 0) != kDosMagic)
        return std::nullopt;
    const size_t nt = Read32(bytes, kDosNewHeaderOffset);
    if (!Fits(bytes, nt, 4 + kFileHeaderSize) || Read32(bytes, nt) != kPeSignature)
        return std::nullopt;
    const size_t fileHeader = nt + 4;
    TPeImage image;
    image.bytes_ = bytes;
    image.timeDateStamp_ = Read32(bytes, fileHeader + kFileTimeDateStamp);
    const uint16_t sectionCount = Read16(bytes, fileHeader + kFileNumberOfSections);
    const uint16_t optionalSize = Read16(bytes, fileHeader + kFileSizeOfOptionalHeader);
    const size_t optional = fileHeader + kFileHeaderSize;
    // The two-byte minimum covers the magic number read next; the section limit also bounds the
    // table size computed further down.
    if (sectionCount > kMaxSections || !Fits(bytes, optional, optionalSize) || optionalSize < 2)
        return std::nullopt;

    const uint16_t magic = Read16(bytes, optional);
    size_t countAt;
    if (magic == kPe32Magic)
        countAt = kPe32NumberOfRvaAndSizes;
    else if (magic == kPe32PlusMagic)
        countAt = kPe32PlusNumberOfRvaAndSizes;
    else
        return std::nullopt;
    // A header too short to hold the directory count, or a count that stops before the resource
    // entry, is still an image: the resource fields stay zero and FindResource answers nothing.
    // For PE32 the entry lies at 92 + 4 + 2 * 8 = 112.
    if (countAt + 4 <= optionalSize) {
        const uint32_t directories = Read32(bytes, optional + countAt);
        const size_t resourceAt = countAt + 4 + kResourceDirectoryIndex * kDataDirectorySize;
        if (directories > kResourceDirectoryIndex && resourceAt + kDataDirectorySize <= optionalSize) {
            image.resourceRva_ = Read32(bytes, optional + resourceAt);
            image.resourceSize_ = Read32(bytes, optional + resourceAt + 4);
        }
    }

    // The table follows the optional header by its declared size, not by the size its magic number
    // suggests.
    const size_t table = optional + optionalSize;
    if (!Fits(bytes, table, static_cast<size_t>(sectionCount) * kSectionHeaderSize))
        return std::nullopt;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const size_t s = table + i * kSectionHeaderSize;
        // A name that fills all eight bytes has no closing zero, so the length is capped.
        const auto* name = reinterpret_cast<const char*>(bytes.data() + s);
        image.sections_.push_back({Read32(bytes, s + kSectionVirtualAddress), Read32(bytes, s + kSectionVirtualSize),
                                   Read32(bytes, s + kSectionRawOffset), Read32(bytes, s + kSectionRawSize),
                                   std::string(name, strnlen(name, kSectionNameSize))});
    }
    return image;
}

std::optional<uint32_t> TPeImage::SectionFileOffset(std::string_view name) const
{
    for (const Section& s : sections_)
        if (s.Name == name)
            return s.RawOffset;
    return std::nullopt;
}

// With a section at 0x1000 stored at 0x400, address 0x1010 is 0x10 into it and is read from 0x410.
std::optional<TBytes> TPeImage::BytesAtRva(uint32_t rva, uint32_t size) const
{
    for (const Section& s : sections_) {
        if (rva < s.VirtualAddress)
            continue;
        // Held in 64 bits, so that adding size or the raw offset cannot wrap.
        const uint64_t into = rva - s.VirtualAddress;
        // Only what the file stores is there to read.
        if (into + size > s.RawSize)
            continue;
        const uint64_t at = s.RawOffset + into;
        if (at > bytes_.size() || size > bytes_.size() - at)
            return std::nullopt;
        return bytes_.subspan(static_cast<size_t>(at), size);
    }
    return std::nullopt;
}

// Goes down three levels of the tree (type, number, language), then to the data entry. The result
// is a view into the caller's bytes.
std::optional<TBytes> TPeImage::FindResource(uint16_t type, uint16_t id) const
{
    if (resourceRva_ == 0 || resourceSize_ == 0)
        return std::nullopt;
    // The whole declared tree must be stored in one section; offsets found inside it are then
    // checked against this span alone.
    const std::optional<TBytes> tree = BytesAtRva(resourceRva_, resourceSize_);
    if (!tree)
        return std::nullopt;
    const TBytes r = *tree;

    // The offset (into the tree) of the entry of a directory: the numbered entry wanted, or
    // the first entry when wanted is empty or absent; high bit set for a subdirectory.
    auto pick = [&r](size_t dir, std::optional<uint16_t> wanted, bool fallBackToFirst) -> std::optional<uint32_t> {
        if (!Fits(r, dir, kResourceDirectoryHeaderSize))
            return std::nullopt;
        const size_t named = Read16(r, dir + kResourceNamedCount);
        const size_t numbered = Read16(r, dir + kResourceIdCount);
        const size_t entries = dir + kResourceDirectoryHeaderSize;
        if (!Fits(r, entries, (named + numbered) * kResourceEntrySize) || named + numbered == 0)
            return std::nullopt;
        if (wanted) {
            // Named entries come first, so the numbered ones start at index named.
            for (size_t i = named; i < named + numbered; ++i) {
                const size_t e = entries + i * kResourceEntrySize;
                if (Read32(r, e) == *wanted)
                    return Read32(r, e + 4);
            }
            if (!fallBackToFirst)
                return std::nullopt;
        }
        // Reached with no number wanted, or with the wanted one absent and the fallback allowed.
        // Entry 0 may be a named one.
        return Read32(r, entries + 4);
    };

    // A missing type has no fallback, since another type's data would be something else
    // altogether.
    const std::optional<uint32_t> typeEntry = pick(0, type, false);
    if (!typeEntry || !(*typeEntry & kResourceHighBit))
        return std::nullopt;
    const std::optional<uint32_t> nameEntry = pick(*typeEntry & ~kResourceHighBit, id, true);
    if (!nameEntry || !(*nameEntry & kResourceHighBit))
        return std::nullopt;
    const std::optional<uint32_t> languageEntry = pick(*nameEntry & ~kResourceHighBit, std::nullopt, true);
    // At the language level the high bit must be clear, the reverse of the two levels above.
    if (!languageEntry || (*languageEntry & kResourceHighBit) || !Fits(r, *languageEntry, kResourceDataEntrySize))
        return std::nullopt;
    // A data entry holds the data's address (an RVA, not an offset into the tree) and size.
    return BytesAtRva(Read32(r, *languageEntry), Read32(r, *languageEntry + 4));
}

}  // namespace PeImage
