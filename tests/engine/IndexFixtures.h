// Index files for the index tests: tags written with the layout unit (empty ones as a build
// on an empty table leaves them), records appended and replaced through the work
// area in their stored form, and an independent decoder of the stored numeric keys.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzdbflow.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"

namespace IndexFixtures {

// A tag as the file holds it: its header fields and the entries of its one leaf (sorted).
struct TagSpec {
    std::string Name, Key, For;
    char Type = 'C';
    uint16_t KeyLength = 10;
    bool Descending = false, Unique = false;
    std::vector<std::pair<std::string, uint32_t>> Keys{};
};

// Writes an index file as a build lays it out: per tag its leaf (an empty root leaf for a tag
// without keys), then its header page.
inline void WriteMdx(const std::string& path, const std::string& dataName, const std::vector<TagSpec>& tags)
{
    using namespace Mdxformat;
    FileModel::TFile f;
    ASSERT_EQ(f.Create(path), 0);
    HeaderArea a{};
    InitHeader(a, dataName, 2026, 12, 12);
    ASSERT_EQ(f.BlockWrite(a.data(), HeaderAreaSize), 0);
    for (const TagSpec& t : tags) {
        Page leaf{};
        uint16_t el = EntryLength(t.KeyLength);
        Put16(&leaf[Node::Count], static_cast<uint16_t>(t.Keys.size()));
        std::size_t at = Node::Entries;
        for (const auto& [key, rec] : t.Keys) {
            Put32(&leaf[at], rec);
            std::memcpy(&leaf[at + Node::EntryNumber], key.data(), std::min<std::size_t>(key.size(), t.KeyLength));
            at += el;
        }
        int io = 0;
        uint32_t root = AppendPage(f, leaf, io);
        TagHeaderFields h;
        h.RootBlock = root;
        h.KeyType = t.Type;
        h.KeyLength = t.KeyLength;
        h.Descending = t.Descending;
        h.Unique = t.Unique;
        h.KeyExpr = t.Key;
        h.ForExpr = t.For;
        h.KeyPresent = !t.Keys.empty();
        uint32_t hb = AppendPage(f, MakeTagHeader(h), io);
        ASSERT_TRUE(AddTagEntry(a, t.Name, hb, t.Type));
        Put32(&a[Header::LastBlock], hb);
    }
    ASSERT_EQ(f.Seek(0), 0);
    ASSERT_EQ(f.BlockWrite(a.data(), HeaderAreaSize), 0);
    ASSERT_EQ(f.Close(), 0);
}

// The entries of a tag as XBase::Index (libdbd-xbase-perl, an independent reader) walks them
// in index order: (key bytes, record number).  A tag it cannot walk (one the file lacks)
// fails the test; none gives an empty list.
inline std::vector<std::pair<std::string, uint32_t>> XBaseWalk(const std::string& mdx, const std::string& tag)
{
    const std::string peer = (TestPaths::SourceDir() / "tests/engine/peers/mdx_walk.pl").string();
    EngineTest::CommandResult r =
        EngineTest::RunCommand("perl " + EngineTest::Quote(peer) + " " + EngineTest::Quote(mdx) + " " + tag);
    EXPECT_EQ(r.Status, 0) << r.Output;
    std::vector<std::pair<std::string, uint32_t>> out;
    std::istringstream in(r.Output);
    for (std::string name, hex; in >> name >> hex;) {
        uint32_t rec = 0;
        in >> rec;
        std::string key;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        out.emplace_back(key, rec);
    }
    return out;
}

// Makes stored (the deletion flag, then the fields as the file holds them) the selected
// area's current record buffer and typed record.
inline void SetStored(const std::string& stored)
{
    Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(stored.size(), a->Table.RecLen);
    std::memcpy(a->Table.RecBuf.data(), stored.data(), stored.size());
    Tzdbflow::ExportDataLow(a->Table, a->TypedRecord);
}

inline void AppendStored(const std::string& stored)
{
    SetStored(stored);
    Dbf4::Append();
}

// Replaces record n with stored.  REQUIRES: the table is open exclusive.
inline void ReplaceStored(int32_t n, const std::string& stored)
{
    Dbf4::Go(n);
    SetStored(stored);
    Dbf4::Replace();
}

// The value of a 12-byte numeric key (0.digits times ten to the exponent byte minus 52),
// decoded here without the engine's code.
inline double DecodeBcd(const std::string& key)
{
    const auto* b = reinterpret_cast<const uint8_t*>(key.data());
    double mantissa = 0, scale = 0.1;
    for (int i = 0; i < 20; ++i) {
        int digit = i % 2 == 0 ? b[2 + i / 2] >> 4 : b[2 + i / 2] & 15;
        mantissa += digit * scale;
        scale /= 10;
    }
    double v = mantissa * std::pow(10.0, static_cast<int>(b[0]) - 52);
    return (b[1] & 0x80) ? -v : v;
}

inline double DecodeDouble(const std::string& key)
{
    double d = 0;
    std::memcpy(&d, key.data(), sizeof d);
    return d;
}

// The tag in slot's entries as the file holds them, in index order.
inline std::vector<Tzndx::WalkEntry> Walk(uint8_t slot)
{
    // The file is whole once the pages that key changes kept back are written.
    Tzndx::WriteBackPages(Dbf4::CurrentArea());
    Tzndx::AnchorNode& t = *Tzndx::AreaState(Dbf4::CurrentArea()).Slots[slot];
    return Tzndx::WalkTag(t.Descriptor->File, t.Header.data());
}

// Where a tag lies in an index file's bytes, for tests that damage it: its header page, its
// root, the root's children (the rightmost last) and the entry length.
struct TagLayout {
    std::size_t HeaderOffset = 0;
    uint32_t Root = 0;
    uint16_t EntryLength = 0;
    std::vector<uint32_t> Children{};

    static std::size_t PageOffset(uint32_t block) { return std::size_t{block} * Mdxformat::BlockSize; }
    // The offset of entry i of the page at block.
    std::size_t EntryOffset(uint32_t block, int i) const
    {
        return PageOffset(block) + Mdxformat::Node::Entries + static_cast<std::size_t>(i) * EntryLength;
    }
};

// The layout of tag k of an index file's bytes.  REQUIRES: the file holds the tag.
inline TagLayout LayoutOf(const std::vector<uint8_t>& mdx, uint8_t k = 1)
{
    using namespace Mdxformat;
    HeaderArea area{};
    std::copy_n(mdx.begin(), HeaderAreaSize, area.begin());
    TagLayout l;
    l.HeaderOffset = TagLayout::PageOffset(TagHeaderBlock(area, k));
    l.Root = Get32(&mdx[l.HeaderOffset + TagHeader::RootBlock]);
    l.EntryLength = Get16(&mdx[l.HeaderOffset + TagHeader::EntryLength]);
    const uint16_t count = Get16(&mdx[TagLayout::PageOffset(l.Root) + Node::Count]);
    if (Get32(&mdx[l.EntryOffset(l.Root, count)]) != 0)  // an interior root
        for (int i = 0; i <= count; ++i)
            l.Children.push_back(Get32(&mdx[l.EntryOffset(l.Root, i)]));
    return l;
}

// Bytes no sound page holds, over the page at block (its count first).
inline void FillWithGarbage(std::vector<uint8_t>& mdx, uint32_t block)
{
    for (std::size_t i = 0; i < Mdxformat::PageSize; ++i)
        mdx[TagLayout::PageOffset(block) + i] = static_cast<uint8_t>(0xA7 + i * 31);
}

}  // namespace IndexFixtures
