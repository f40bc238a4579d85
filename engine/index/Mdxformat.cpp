/*
 * Packs index metadata into bytes at fixed offsets and reads it back, on buffers the caller owns;
 * only AppendPage touches a file. A new header area goes through InitHeader first, which clears
 * it. AddTagEntry and RemoveTagEntry keep the used entries packed from 1 to the stored count and
 * end by rebuilding the name tree, whose links follow from the names alone. Lookups by name scan
 * the entries and leave the tree unused.
 */
#include "engine/index/Mdxformat.h"
#include "framework/runtime/core/Preconditions.h"

#include <algorithm>
#include <cstring>

namespace Mdxformat {

namespace {

constexpr uint32_t KeyAlign = 4;

std::string UpperName(std::string_view name)
{
    std::string s(name.substr(0, MaxTagName));
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Stops at max as well as at a zero, since a text that fills its field may have no terminator
// there.
std::string CText(const uint8_t* p, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Cuts a long text silently and writes neither terminator nor padding, so the target bytes must
// already be zero.
void PutText(uint8_t* p, std::string_view s, std::size_t max)
{
    std::memcpy(p, s.data(), std::min(s.size(), max));
}

}  // namespace

uint16_t EntryLength(uint16_t keyLength)
{
    // The outer remainder keeps an aligned key from getting 4 bytes too many: length 10 gives 10 +
    // 4 + 2 = 16, and length 12 gives 12 + 4 + 0 = 16.
    return static_cast<uint16_t>(keyLength + Node::EntryNumber + (KeyAlign - keyLength % KeyAlign) % KeyAlign);
}

uint16_t KeysPerPage(uint16_t entryLength)
{
    // The entry length must not be 0. An entry of 16 bytes gives 1012 / 16 = 63 keys.
    return static_cast<uint16_t>(Node::CapacityBytes / entryLength);
}

bool PageHasRoom(uint16_t count, uint16_t maxKeys, uint16_t entryLength)
{
    // Signed arithmetic lets an overfull page fail the test instead of wrapping to a huge room:
    // with 16-byte entries, 63 keys leave 1016 - 1008 = 8 bytes, and 64 would leave -8.
    return count < maxKeys &&
           static_cast<int32_t>(Node::RoomLimit) - static_cast<int32_t>(count) * entryLength >=
               static_cast<int32_t>(Node::EntryNumber);
}

void InitHeader(HeaderArea& area, std::string_view dataFileName, int year, int month, int day)
{
    area.fill(0);
    area[Header::Version] = Header::VersionValue;
    auto y = static_cast<uint8_t>((year - 1900) & 0xFF);
    area[Header::CreatedYear] = area[Header::UpdateYear] = y;
    area[Header::CreatedMonth] = area[Header::UpdateMonth] = static_cast<uint8_t>(month);
    area[Header::CreatedDay] = area[Header::UpdateDay] = static_cast<uint8_t>(day);
    std::string_view name = dataFileName;
    // The folder goes before the extension, so that a dot in a folder name is not taken for the
    // extension's: "a.b/fish" stays "fish".
    if (auto slash = name.find_last_of("/\\:"); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    PutText(&area[Header::DataName], name, Header::DataNameLength);
    Put16(&area[Header::BlocksPerPageField], BlocksPerPage);
    Put16(&area[Header::PageSizeField], PageSize);
    area[Header::ProductionFlag] = Header::ProductionValue;
    area[Header::EntryCount] = TagTableEntries;
    Put16(&area[Header::EntrySizeField], TagEntrySize);
}

uint8_t TagCount(const HeaderArea& area)
{
    // A stored count above 47 is cut, so that loops over the tags stay inside the table.
    return std::min<uint8_t>(area[Header::TagCount], MaxTags);
}

uint8_t* TagEntryAt(HeaderArea& area, uint8_t k)
{
    // Entry 47 starts at 512 + 32 * 47 = 2016 and ends exactly at the area's 2048 bytes.
    FG_REQUIRE(k <= MaxTags);
    return &area[TagTableOffset + TagEntrySize * k];
}

const uint8_t* TagEntryAt(const HeaderArea& area, uint8_t k)
{
    FG_REQUIRE(k <= MaxTags);
    return &area[TagTableOffset + TagEntrySize * k];
}

std::string TagName(const HeaderArea& area, uint8_t k)
{
    return CText(TagEntryAt(area, k) + TagEntry::Name, MaxTagName);
}

uint32_t TagHeaderBlock(const HeaderArea& area, uint8_t k)
{
    return Get32(TagEntryAt(area, k) + TagEntry::HeaderBlock);
}

uint8_t FindTag(const HeaderArea& area, std::string_view name)
{
    std::string wanted = UpperName(name);
    // Entry 0 is the tree head and never a tag, which frees 0 to mean "none".
    for (uint8_t k = 1; k <= TagCount(area); ++k)
        if (TagName(area, k) == wanted)
            return k;
    return 0;
}

bool AddTagEntry(HeaderArea& area, std::string_view name, uint32_t headerBlock, char keyType)
{
    FG_REQUIRE(!name.empty() && name.size() <= MaxTagName);
    // Removing before counting lets a full table still replace a tag of the same name. A false
    // result therefore leaves the table unchanged.
    RemoveTagEntry(area, name);
    uint8_t n = TagCount(area);
    if (n >= MaxTags)
        return false;
    ++n;
    area[Header::TagCount] = n;
    uint8_t* e = TagEntryAt(area, n);
    // Clearing gives PutText its terminator and keeps leftover bytes out of the tree's 11-byte
    // name comparison.
    std::memset(e, 0, TagEntrySize);
    Put32(e + TagEntry::HeaderBlock, headerBlock);
    PutText(e + TagEntry::Name, UpperName(name), MaxTagName);
    e[TagEntry::Marker] = TagEntry::MarkerValue;
    e[TagEntry::KeyType] = static_cast<uint8_t>(keyType);
    RebuildTagTree(area);
    return true;
}

bool RemoveTagEntry(HeaderArea& area, std::string_view name)
{
    uint8_t k = FindTag(area, name);
    if (k == 0)
        return false;
    uint8_t n = TagCount(area);
    // Filling the gap keeps the entries packed but renumbers a tag: removing 2 of 5 turns tag 5
    // into tag 2, so numbers held from before must be looked up again.
    if (k != n)
        std::memcpy(TagEntryAt(area, k), TagEntryAt(area, n), TagEntrySize);
    std::memset(TagEntryAt(area, n), 0, TagEntrySize);
    area[Header::TagCount] = static_cast<uint8_t>(n - 1);
    RebuildTagTree(area);
    return true;
}

void RebuildTagTree(HeaderArea& area)
{
    uint8_t n = TagCount(area);
    if (n == 0)
        return;
    std::array<std::array<uint8_t, 3>, TagTableEntries> links{};  // left, right, parent
    // Tag 1 is the root and hangs to the right of the head; the others are inserted in number
    // order, without balancing. Names B, A, C give tag 1 the left child 2 and the right child 3.
    links[0][1] = 1;
    for (uint8_t t = 2; t <= n; ++t) {
        uint8_t cur = 1;
        for (;;) {
            int cmp = std::memcmp(TagEntryAt(area, t) + TagEntry::Name, TagEntryAt(area, cur) + TagEntry::Name,
                                  TagEntry::NameBytes);
            // Equal names go right, so the walk still ends. The reference lets the new link be
            // written straight into the parent's slot.
            uint8_t& child = cmp >= 0 ? links[cur][1] : links[cur][0];
            if (child == 0) {
                child = t;
                links[t][2] = cur;
                break;
            }
            cur = child;
        }
    }
    // Starts at 0 because the head's link to the root must be written too.
    for (uint8_t k = 0; k <= n; ++k) {
        uint8_t* e = TagEntryAt(area, k);
        e[TagEntry::Left] = links[k][0];
        e[TagEntry::Right] = links[k][1];
        e[TagEntry::Parent] = links[k][2];
    }
}

Page MakeTagHeader(const TagHeaderFields& f)
{
    Page p{};
    Put32(&p[TagHeader::RootBlock], f.RootBlock);
    uint8_t flags = TagHeader::FlagAlways;
    if (f.Descending)
        flags |= TagHeader::FlagDescending;
    if (f.Unique)
        flags |= TagHeader::FlagUnique;
    p[TagHeader::KeyFlags] = flags;
    p[TagHeader::KeyType] = static_cast<uint8_t>(f.KeyType);
    Put16(&p[TagHeader::KeyLength], f.KeyLength);
    uint16_t entry = EntryLength(f.KeyLength);
    Put16(&p[TagHeader::MaxKeys], KeysPerPage(entry));
    Put16(&p[TagHeader::DateFlag], f.KeyType == 'D' ? 1 : 0);
    Put16(&p[TagHeader::EntryLength], entry);
    p[TagHeader::Unique] = f.Unique ? 1 : 0;
    PutText(&p[TagHeader::KeyExpr], f.KeyExpr, MaxExprLength);
    // Without a FOR text, KeyPresent is dropped and both marks stay 0.
    if (!f.ForExpr.empty()) {
        p[TagHeader::HasFor] = 1;
        p[TagHeader::KeyPresent] = f.KeyPresent ? 1 : 0;
        PutText(&p[TagHeader::ForExpr], f.ForExpr, MaxExprLength);
    }
    return p;
}

TagHeaderFields ReadTagHeader(const uint8_t* image)
{
    TagHeaderFields f;
    f.RootBlock = Get32(image + TagHeader::RootBlock);
    f.KeyType = static_cast<char>(image[TagHeader::KeyType]);
    f.KeyLength = Get16(image + TagHeader::KeyLength);
    f.Descending = (image[TagHeader::KeyFlags] & TagHeader::FlagDescending) != 0;
    // Uniqueness is stored twice, as a flag bit and as a byte; either one is enough here.
    f.Unique = image[TagHeader::Unique] != 0 || (image[TagHeader::KeyFlags] & TagHeader::FlagUnique) != 0;
    f.KeyExpr = CText(image + TagHeader::KeyExpr, MaxExprLength);
    f.ForExpr = CText(image + TagHeader::ForExpr, MaxExprLength);
    f.KeyPresent = image[TagHeader::KeyPresent] != 0;
    return f;
}

std::string NormaliseExpression(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool blankPending = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            // A blank is only noted and is written before the next other character, so blanks at
            // the ends vanish: "  upper( name )  " becomes "UPPER( NAME )".
            blankPending = !out.empty();
            continue;
        }
        if (blankPending) {
            out += ' ';
            blankPending = false;
        }
        if (c == '"' || c == '\'') {
            std::size_t close = text.find(c, i + 1);
            std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
            out.append(text.substr(i, end - i));
            // Stops on the last copied character, because the loop's own step moves past it.
            i = end - 1;
            continue;
        }
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        out += c;
    }
    return out;
}

uint32_t AppendPage(FileModel::TFile& file, const Page& page, int& ioResult)
{
    int64_t size = 0;
    ioResult = file.Size(size);
    if (ioResult != FileModel::ioOk)
        return 0;
    // Pages start on a block boundary even if something left a ragged end.
    int64_t block = (size + BlockSize - 1) / BlockSize;
    // A size of 3072 gives block 6; a ragged 3100 rounds up to block 7, at byte 3584, so no
    // existing byte is overwritten.
    ioResult = file.Seek(block * BlockSize);
    if (ioResult == FileModel::ioOk)
        ioResult = file.BlockWrite(page.data(), PageSize);
    return ioResult == FileModel::ioOk ? static_cast<uint32_t>(block) : 0;
}

}  // namespace Mdxformat
