// The bytes of a multiple-index (MDX) file: the 2048-byte header area (file header and the
// table of 47 tags with its tag-name tree), the tag header page, the node page, and the
// normalisation of key and FOR expression texts stored in a tag header.
//
// Pure layout: no file I/O here except AppendPage.  The index unit (Tzndx) and the tools read
// and write exactly these structures.  All integers are little-endian.  Not re-entrant state:
// none; every function works on the caller's buffers.
//
// Decisions: docs/engine.md, section "Index search and key maintenance".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/runtime/files/FileModel.h"

namespace Mdxformat {

// ---- Addressing ----
constexpr uint32_t BlockSize = 512;
constexpr uint32_t PageSize = 1024;
constexpr uint32_t BlocksPerPage = PageSize / BlockSize;
constexpr uint32_t HeaderAreaSize = 2048;         // file header plus tag table
constexpr uint32_t MinFileSize = HeaderAreaSize + PageSize;
constexpr uint32_t FirstPageBlock = HeaderAreaSize / BlockSize;
constexpr uint32_t NullNodeBlock = 0xFFFFFFFF;    // the position past the last key

// ---- File header (offsets in the header area) ----
namespace Header {
constexpr std::size_t Version = 0;
constexpr std::size_t CreatedYear = 1;
constexpr std::size_t CreatedMonth = 2;
constexpr std::size_t CreatedDay = 3;
constexpr std::size_t DataName = 4;
constexpr std::size_t DataNameLength = 16;
constexpr std::size_t BlocksPerPageField = 20;
constexpr std::size_t PageSizeField = 22;
constexpr std::size_t ProductionFlag = 24;
constexpr std::size_t EntryCount = 25;
constexpr std::size_t EntrySizeField = 26;
constexpr std::size_t TagCount = 28;
constexpr std::size_t LastBlock = 32;
constexpr std::size_t UpdateYear = 44;
constexpr std::size_t UpdateMonth = 45;
constexpr std::size_t UpdateDay = 46;
// A byte the format leaves unused: not 0 while the tags may no longer follow the table (set
// by a pack before the table changes, cleared by the new file that replaces this one), so
// that an open after a crash rebuilds the tags from their own definitions.
constexpr std::size_t RebuildPending = 47;
// The bytes of the header area that change after the file is made while other programs may
// have it open (the blocks in use and the rebuild mark, with the constant date between): the
// only ones a program writes into such a file.  Its tag table changes only in a copy that takes
// the file's place while the table is held alone.
constexpr std::size_t MovingFieldsFirst = LastBlock;
constexpr std::size_t MovingFieldsEnd = RebuildPending + 1;

constexpr uint8_t VersionValue = 2;
constexpr uint8_t YearBase = 1900 % 256;  // stored year = year - 1900, modulo 256
constexpr uint8_t ProductionValue = 1;
}  // namespace Header

// ---- Tag table ----
constexpr std::size_t TagTableOffset = 512;
constexpr std::size_t TagEntrySize = 32;
constexpr uint8_t MaxTags = 47;
constexpr uint8_t TagTableEntries = MaxTags + 1;  // the tree head and 47 tags
constexpr std::size_t MaxTagName = 10;

namespace TagEntry {
constexpr std::size_t HeaderBlock = 0;
constexpr std::size_t Name = 4;
constexpr std::size_t NameBytes = 11;  // ten characters and the terminator
constexpr std::size_t Left = 16;
constexpr std::size_t Right = 17;
constexpr std::size_t Parent = 18;
constexpr std::size_t Marker = 19;
constexpr std::size_t KeyType = 20;
constexpr uint8_t MarkerValue = 2;
}  // namespace TagEntry

// ---- Tag header page ----
constexpr std::size_t TagHeaderImageSize = 983;  // the bytes read back and rewritten
constexpr std::size_t MaxExprLength = 220;
constexpr std::size_t MaxKeyLength = 100;

namespace TagHeader {
constexpr std::size_t RootBlock = 0;
constexpr std::size_t KeyFlags = 8;
constexpr std::size_t KeyType = 9;
constexpr std::size_t KeyLength = 12;
constexpr std::size_t MaxKeys = 14;
constexpr std::size_t DateFlag = 16;
constexpr std::size_t EntryLength = 18;
constexpr std::size_t Unique = 23;
constexpr std::size_t KeyExpr = 24;
constexpr std::size_t HasFor = 245;
constexpr std::size_t KeyPresent = 246;
constexpr std::size_t ForExpr = 762;
constexpr std::size_t ExprBytes = MaxExprLength + 1;

constexpr uint8_t FlagAlways = 0x10;
constexpr uint8_t FlagDescending = 0x08;
constexpr uint8_t FlagUnique = 0x40;
}  // namespace TagHeader

// ---- Node page ----
namespace Node {
constexpr std::size_t Count = 0;
constexpr std::size_t Changed = 2;      // in memory only; 0 on disk
constexpr std::size_t Entries = 8;
constexpr std::size_t EntryNumber = 4;  // bytes of an entry's record or child number
constexpr std::size_t RoomLimit = 1016;
constexpr std::size_t CapacityBytes = 1012;
}  // namespace Node

using HeaderArea = std::array<uint8_t, HeaderAreaSize>;
using Page = std::array<uint8_t, PageSize>;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Entry length of a key: the key and its 4-byte number, rounded up to a multiple of 4.
uint16_t EntryLength(uint16_t keyLength);
// Keys a page holds for that entry length.
uint16_t KeysPerPage(uint16_t entryLength);
// The page accepts one more key (count below the maximum and room for the pointer slot).
bool PageHasRoom(uint16_t count, uint16_t maxKeys, uint16_t entryLength);

// A new header area: version, the date at both places, the data file's name (first 16
// characters, no folder or extension), the constants, no tags.
void InitHeader(HeaderArea& area, std::string_view dataFileName, int year, int month, int day);
uint8_t TagCount(const HeaderArea& area);
// Entry k (0 the tree head, 1 to 47 the tags).  REQUIRES: k <= 47.
uint8_t* TagEntryAt(HeaderArea& area, uint8_t k);
const uint8_t* TagEntryAt(const HeaderArea& area, uint8_t k);
std::string TagName(const HeaderArea& area, uint8_t k);
uint32_t TagHeaderBlock(const HeaderArea& area, uint8_t k);
// The number of the tag whose name equals name (upper-cased; whole name), 0 when none.
uint8_t FindTag(const HeaderArea& area, std::string_view name);
// Removes an entry of the same name, then adds the tag as the last entry; false when the
// table is full.  REQUIRES: name holds 1 to 10 characters.
bool AddTagEntry(HeaderArea& area, std::string_view name, uint32_t headerBlock, char keyType);
// The last tag takes the removed tag's entry; false when no tag has that name.
bool RemoveTagEntry(HeaderArea& area, std::string_view name);
// Rebuilds the left, right and parent bytes of the tag-name tree (nothing without tags).
void RebuildTagTree(HeaderArea& area);

// What a new tag header holds.
struct TagHeaderFields {
    uint32_t RootBlock = 0;
    char KeyType = 'C';
    uint16_t KeyLength = 0;
    bool Descending = false;
    bool Unique = false;
    std::string KeyExpr;
    std::string ForExpr;
    bool KeyPresent = false;
};
// A zeroed page holding the fields, texts cut to 220 characters.  A key length outside 1 to
// 100 is written as given (the index unit refuses such tags before; checkers are tried on
// such pages).
Page MakeTagHeader(const TagHeaderFields& fields);
// Fields read from a header image (at least TagHeaderImageSize bytes); texts stop at their
// terminator or at 220 characters.
TagHeaderFields ReadTagHeader(const uint8_t* image);

// An expression text as a tag header stores it: outside quotes upper case, and every run of
// blanks and tabs one blank (none at the ends); quoted parts copied as they stand with their
// own quote characters.  An unclosed quote runs to the end.
std::string NormaliseExpression(std::string_view text);

// Appends a page at the end of the file; its block number, or 0 after an I/O error (result
// in ioResult).
uint32_t AppendPage(FileModel::TFile& file, const Page& page, int& ioResult);

}  // namespace Mdxformat
