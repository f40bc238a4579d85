// Reading a Windows executable's (PE image's) headers and resources from bytes, with every
// offset and size checked against the bytes at hand: what is damaged or missing is answered
// as "not there", never read past.  Both PE32 and PE32+ images are read.  The bytes are the
// caller's and must outlive the image object; no state besides them; any thread.
//
// Decisions: docs/component-utilities.md, section "File version information".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace PeImage {

using TBytes = std::span<const uint8_t>;

// The standard resource type of version information.
constexpr uint16_t RT_VERSION = 16;
// The resource number under which version information is kept.
constexpr uint16_t VS_VERSION_INFO = 1;

class TPeImage {
public:
    // The image's headers, or nothing when the bytes are not a PE image (ELF files, text,
    // truncated or damaged headers).
    static std::optional<TPeImage> Parse(TBytes bytes);

    // The link time stamp of the file header (seconds since 1970, UTC).
    uint32_t TimeDateStamp() const { return timeDateStamp_; }

    // The file offset of the stored data of the first section whose name (read as text ending at
    // its first zero, at most 8 characters) is name; nothing when there is no such section.
    // The offset is as the header gives it: it may lie past the bytes at hand.
    std::optional<uint32_t> SectionFileOffset(std::string_view name) const;

    // The bytes at rva, size long, when they lie whole in one section's stored data.
    std::optional<TBytes> BytesAtRva(uint32_t rva, uint32_t size) const;

    // The data of resource type with the number id (or, when there is none of that number,
    // the first of the type), in its first language; nothing when the image has none or its
    // resource tree is damaged.
    std::optional<TBytes> FindResource(uint16_t type, uint16_t id) const;

private:
    struct Section {
        uint32_t VirtualAddress, VirtualSize, RawOffset, RawSize;
        std::string Name;
    };

    TBytes bytes_;
    uint32_t timeDateStamp_ = 0;
    uint32_t resourceRva_ = 0;
    uint32_t resourceSize_ = 0;
    std::vector<Section> sections_;
};

}  // namespace PeImage
