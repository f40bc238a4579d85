// Builds version blocks and small PE images that carry them, for the version information
// tests and the fuzz corpus: a version block of nodes (key, type, value, children) laid out
// on 32-bit boundaries as linkers write it, and a PE32 image with one resource section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CraftedPe {

struct VersionNode {
    std::string Key;
    uint16_t Type = 1;               // 1 text, 0 binary
    std::string Value;               // raw bytes (text already in UTF-16 with its zero)
    uint16_t ValueLength = 0;        // as stored: characters for text, bytes for binary
    std::vector<VersionNode> Children;
};

inline void Put16(std::string& b, size_t at, uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
inline void Append16(std::string& b, uint16_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
inline void Append32(std::string& b, uint32_t v)
{
    Append16(b, static_cast<uint16_t>(v & 0xFFFF));
    Append16(b, static_cast<uint16_t>(v >> 16));
}
inline void Pad4(std::string& b)
{
    while (b.size() % 4)
        b += '\0';
}

// Latin-1 text as UTF-16 with its terminating zero.
inline std::string Utf16(const std::string& s)
{
    std::string out;
    for (unsigned char c : s)
        Append16(out, c);
    Append16(out, 0);
    return out;
}

inline VersionNode Text(const std::string& key, const std::string& value)
{
    return {key, 1, Utf16(value), static_cast<uint16_t>(value.size() + 1), {}};
}

inline VersionNode Group(const std::string& key, std::vector<VersionNode> children)
{
    return {key, 1, "", 0, std::move(children)};
}

inline std::string Serialize(const VersionNode& n)
{
    std::string out(6, '\0');
    Put16(out, 2, n.ValueLength);
    Put16(out, 4, n.Type);
    out += Utf16(n.Key);
    Pad4(out);
    out += n.Value;
    for (const VersionNode& c : n.Children) {
        Pad4(out);
        out += Serialize(c);
    }
    Put16(out, 0, static_cast<uint16_t>(out.size()));
    return out;
}

struct Fixed {
    uint32_t FileMS = 0, FileLS = 0, ProductMS = 0, ProductLS = 0, FlagsMask = 0x3F, Flags = 0;
    uint32_t OS = 0x40004, Type = 1, Subtype = 0;
};

inline std::string FixedBlock(const Fixed& f)
{
    std::string b;
    for (uint32_t v : {0xFEEF04BDu, 0x00010000u, f.FileMS, f.FileLS, f.ProductMS, f.ProductLS, f.FlagsMask, f.Flags,
                       f.OS, f.Type, f.Subtype, 0u, 0u})
        Append32(b, v);
    return b;
}

// The whole version block: the fixed part, string tables by language key, and translations
// (language number in the low 16 bits, code page in the high).
inline std::string VersionBlock(const Fixed& f, const std::vector<VersionNode>& tables, const std::vector<uint32_t>& translations)
{
    std::string entries;
    for (uint32_t t : translations)
        Append32(entries, t);
    VersionNode var{"Translation", 0, entries, static_cast<uint16_t>(entries.size()), {}};
    VersionNode root{"VS_VERSION_INFO", 0, FixedBlock(f), 52, {Group("StringFileInfo", tables), Group("VarFileInfo", {var})}};
    return Serialize(root);
}

// A PE32 image whose one section ".rsrc" holds a resource tree with the version block as
// resource 1 of type 16 in language 0x0409; resourceStamp is the time stamp of the tree's root
// directory (where build tools leave a DOS date-time).
inline std::string PeWithVersion(const std::string& block, uint32_t timeStamp = 0x5F000000, uint32_t resourceStamp = 0)
{
    constexpr uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000, kRsrcRva = 0x1000;
    constexpr uint32_t kBlockAt = 0x58;  // after three directories and the data entry
    std::string rsrc;
    auto dir = [&rsrc](uint32_t id, uint32_t target) {
        for (int i = 0; i < 3; ++i)
            Append32(rsrc, 0);
        Append16(rsrc, 0);  // named entries
        Append16(rsrc, 1);  // numbered entries
        Append32(rsrc, id);
        Append32(rsrc, target);
    };
    dir(16, 0x80000000u | 0x18);
    for (size_t i = 0; i < 4; ++i)
        rsrc[4 + i] = static_cast<char>((resourceStamp >> (8 * i)) & 0xFF);
    dir(1, 0x80000000u | 0x30);
    dir(0x0409, 0x48);
    Append32(rsrc, kRsrcRva + kBlockAt);
    Append32(rsrc, static_cast<uint32_t>(block.size()));
    Append32(rsrc, 0);
    Append32(rsrc, 0);
    rsrc += block;
    const auto rsrcSize = static_cast<uint32_t>(rsrc.size());
    const uint32_t rawSize = (rsrcSize + kFileAlign - 1) / kFileAlign * kFileAlign;
    rsrc.resize(rawSize, '\0');

    std::string pe(0x40, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x40;
    pe += std::string("PE\0\0", 4);
    Append16(pe, 0x14C);  // i386
    Append16(pe, 1);      // sections
    Append32(pe, timeStamp);
    Append32(pe, 0);
    Append32(pe, 0);
    Append16(pe, 224);     // optional header size
    Append16(pe, 0x0102);  // executable, 32-bit
    const size_t optional = pe.size();
    Append16(pe, 0x10B);
    pe.resize(optional + 224, '\0');
    auto put32 = [&pe](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            pe[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(optional + 16, kRsrcRva);                   // entry point
    put32(optional + 28, 0x400000);                   // image base
    put32(optional + 32, kSectionAlign);
    put32(optional + 36, kFileAlign);
    pe[optional + 40] = 4;                            // operating system version 4.0
    pe[optional + 48] = 4;                            // subsystem version 4.0
    put32(optional + 56, kRsrcRva + kSectionAlign);   // size of image
    put32(optional + 60, kFileAlign);                 // size of headers
    pe[optional + 68] = 2;                            // GUI
    put32(optional + 92, 16);                         // data directories
    put32(optional + 96 + 2 * 8, kRsrcRva);
    put32(optional + 96 + 2 * 8 + 4, rsrcSize);
    // The section header.
    std::string section(".rsrc\0\0\0", 8);
    Append32(section, rsrcSize);
    Append32(section, kRsrcRva);
    Append32(section, rawSize);
    Append32(section, kFileAlign);
    for (int i = 0; i < 3; ++i)
        Append32(section, 0);
    Append32(section, 0x40000040);  // initialised data, readable
    pe += section;
    pe.resize(kFileAlign, '\0');
    return pe + rsrc;
}

}  // namespace CraftedPe
