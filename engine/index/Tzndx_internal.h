// The index unit's state and the helpers that its source files share (Tzndx*.cpp): the open
// tags (anchor nodes with their node paths), the per-area index files, settings, and page I/O.
// Not part of the unit's interface: only engine/index/Tzndx*.cpp and the unit's own white-box
// tests include this header.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"

namespace Tzndx {

using namespace Mdxformat;
using Tzcommon::DBFError;
using Tzcommon::SetError;

// ---- Node path ----
constexpr int PathBlockEntries = 9;
// The pages of a stretch of the path, apart from it so that a path noted elsewhere can be
// taken over by handing its pages across instead of copying them.
using PathPages = std::array<Mdxformat::Page, PathBlockEntries>;
struct PathBlock {
    PathBlock* Previous = nullptr;
    PathBlock* Next = nullptr;
    int16_t Top = -1;
    uint16_t Owner = 0;
    std::array<uint32_t, PathBlockEntries> Blocks{};
    std::unique_ptr<PathPages> Pages = std::make_unique<PathPages>();
    // The keys each page lies between (RangeFault): keys of the pages above on the path, or
    // nullptr where nothing bounds it (at the tree's edge, or a path not come down through).
    // A High here is always the largest key of the page's subtree (TKeyRange::HighExact): it
    // comes from a parent's entry that is not its rightmost, inherited down its right edge.
    std::array<const uint8_t*, PathBlockEntries> Low{}, High{};
};

// The keys a page of a tag may hold: from Low (keys equal to it may run across pages) up to
// High (the highest key of the page's subtree); nullptr: no bound on that side.
struct TKeyRange {
    const uint8_t* Low = nullptr;
    const uint8_t* High = nullptr;
    // High is the highest key of the page's subtree, not only a bound: the page was reached
    // through an entry that is not its parent's rightmost (or below one), whose separator is
    // the largest key under it.  A leaf's last key then equals High.
    bool HighExact = false;
};

struct MdxDescriptorType;
class CheckedPages;

using TCompare = int (*)(const void* a, const void* b, uint16_t len);

// The order of a tag's keys of len bytes, as compare gives it.  Ascending text keys
// of 8 bytes or more (most tags) are compared in line, as numbers of eight bytes that order
// as the bytes do (the last ends with the key and may cover bytes of the one before, equal by
// then): a descent compares keys in every page it reads, to find its way and to check the
// page's order.
class KeyOrder {
public:
    KeyOrder(TCompare compare, uint16_t len)
        : compare_(compare), len_(len), words_(compare == Tzndxlow::memCmp && len >= Word && len <= 2 * Word),
          longWords_(compare == Tzndxlow::memCmp && len > 2 * Word)
    {
    }
    // Whether a sorts before b.
    bool Less(const uint8_t* a, const uint8_t* b) const
    {
        if (words_) {
            const auto [x, y] = Deciding(a, b);
            return x < y;
        }
        return longWords_ ? LongLess(a, b) : compare_(a, b, len_) < 0;
    }
    // Of count keys stride bytes apart, the first that sorts before the one before it; 0 when
    // they stand in order.  Every page read from a file passes here: each key's first word is
    // made once.
    int FirstOutOfOrder(const uint8_t* keys, int count, std::size_t stride) const
    {
        if (longWords_) {
            // Each key's first word is made once; the rest only where the first words agree.
            uint64_t before = count > 0 ? Number(keys) : 0;
            for (int i = 1; i < count; ++i, keys += stride) {
                const uint64_t first = Number(keys + stride);
                if (first < before || (first == before && LongLess(keys + stride, keys, Word)))
                    return i;
                before = first;
            }
            return 0;
        }
        if (!words_) {
            for (int i = 1; i < count; ++i, keys += stride)
                if (Less(keys + stride, keys))
                    return i;
            return 0;
        }
        uint64_t before = count > 0 ? Number(keys) : 0;
        for (int i = 1; i < count; ++i) {
            const uint8_t* k = keys + stride;
            const uint64_t first = Number(k);
            if (first < before || (first == before && Number(k + len_ - Word) < Number(keys + len_ - Word)))
                return i;
            before = first;
            keys = k;
        }
        return 0;
    }
    // Of count keys stride bytes apart, the first not below key (count when none).  Every
    // descent searches each page it reads: the key's words are made once.
    int LowerBound(const uint8_t* keys, int count, std::size_t stride, const uint8_t* key) const
    {
        const auto search = [&](auto below) {
            int lo = 0, hi = count;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (below(keys + static_cast<std::size_t>(mid) * stride))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        };
        if (longWords_) {
            // The first word decides most comparisons: the sought key's is made once.
            const uint64_t first = Number(key);
            return search([&](const uint8_t* k) {
                const uint64_t x = Number(k);
                return x != first ? x < first : LongLess(k, key, Word);
            });
        }
        if (!words_)
            return search([&](const uint8_t* k) { return Less(k, key); });
        const uint64_t first = Number(key), last = Number(key + len_ - Word);
        return search([&](const uint8_t* k) {
            const uint64_t x = Number(k);
            return x < first || (x == first && Number(k + len_ - Word) < last);
        });
    }

private:
    static constexpr std::size_t Word = sizeof(uint64_t);
    // The first words of a and b that differ, or the last ones (the last word ends with the
    // key, over bytes already found equal).
    std::pair<uint64_t, uint64_t> Deciding(const uint8_t* a, const uint8_t* b) const
    {
        const uint64_t x = Number(a), y = Number(b);
        if (x != y)
            return {x, y};
        return {Number(a + len_ - Word), Number(b + len_ - Word)};
    }
    // Keys of more than two words, a word at a time from byte from (the words before it are
    // equal); only the word that differs is turned into a number.
    [[gnu::noinline]] bool LongLess(const uint8_t* a, const uint8_t* b, std::size_t from = 0) const
    {
        for (std::size_t i = from; i + Word < len_; i += Word) {
            uint64_t v, w;
            std::memcpy(&v, a + i, sizeof v);
            std::memcpy(&w, b + i, sizeof w);
            if (v != w)
                return Number(a + i) < Number(b + i);
        }
        return Number(a + len_ - Word) < Number(b + len_ - Word);
    }
    static uint64_t Number(const uint8_t* p)
    {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
    }
    TCompare compare_;
    uint16_t len_;
    bool words_;
    bool longWords_;
};

// Whether the len bytes at a and b are equal, eight at a time (a key of a few words: a call of
// memcmp costs more than the comparison, and searches make one for each page and answer).
inline bool SameKey(const uint8_t* a, const uint8_t* b, std::size_t len)
{
    std::size_t i = 0;
    for (; i + sizeof(uint64_t) <= len; i += sizeof(uint64_t)) {
        uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y)
            return false;
    }
    for (; i < len; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// One open tag.
struct AnchorNode {
    AnchorNode() = default;
    AnchorNode(const AnchorNode&) = delete;
    AnchorNode& operator=(const AnchorNode&) = delete;
    ~AnchorNode();

    uint8_t TagNo = 0;
    MdxDescriptorType* Descriptor = nullptr;
    std::array<uint8_t, Mdxformat::TagHeaderImageSize> Header{};
    TCompare Compare = nullptr;
    bool Changed = false;
    bool CharKey = false;
    bool AtBof = false;
    bool AtEof = false;
    bool Soundex = false;
    bool Descending = false;
    // Set at the open from the header, read on every page check (LimitsOf): the tag lists every
    // record (neither FOR nor UNIQUE), so a root leaf holds a key per record; its keys are
    // numbers (BCD), so each must have their form.
    bool KeyPerRecord = false;
    bool NumericKeys = false;
    std::array<char, KeyBufferSize> CurrentKey{};
    Mdxformat::Page PageBuffer{};
    uint8_t* CurrentPage = nullptr;
    uint32_t CurrentPageBlock = 0;
    int32_t CurrentIndex = 0;
    uint8_t* CurrentEntry = nullptr;
    PathBlock* PathHead = nullptr;
    PathBlock* PathTail = nullptr;
    Tzndxlow::ExprHandle KeyExpr = nullptr;
    Tzndxlow::ExprHandle ForExpr = nullptr;
    // A key that is one character field of the table, or UPPER of one, is made from the record
    // without the expression machine (MakeKey); worked out from KeyExpr at the first key made.
    enum class FieldKeyKind : uint8_t { Unknown, None, Field, UpperField };
    FieldKeyKind FieldKey = FieldKeyKind::Unknown;
    uint8_t FieldKeyField = 0;                // its field number
    bool FieldKeyOem = false;                 // the table's text is OEM
    std::array<uint8_t, 256> FieldKeyMap{};  // a byte of the record to the byte of the key
    // How the map treats the ASCII bytes, so that a key of them is made eight at a time.
    enum class AsciiMapKind : uint8_t { Other, Same, Upper };
    AsciiMapKind FieldKeyAscii = AsciiMapKind::Other;
    // Where the key change now running put this tag's new entry: its leaf as it stands after
    // the change, and the entry's place there.  The active tag stands on the entry from it
    // afterwards instead of searching the tree again (SyncTags); any other edit of the tag, and
    // the end of the key change, drop it.
    struct TLanding {
        bool Valid = false;
        int32_t Record = 0;
        int Index = 0;
        uint32_t Block = 0;
        Mdxformat::Page Leaf;
    };
    std::unique_ptr<TLanding> Landing;  // made at the first insertion into the active tag
    // Captured before a replace (CaptureKeys): the stored record's key, FOR result and number.
    std::array<uint8_t, KeyBufferSize> CapturedKey{};
    int32_t CapturedRecord = 0;
    bool CapturedFor = false;
    bool Captured = false;
    // What the key change now running did to this tag (KeyChangeRemoved, KeyChangeInserted),
    // so that a failure further on can take it back.
    uint8_t KeyChange = 0;
    // The fault of a damaged page met in this tag (PageReadFault), with the file's and tag's
    // names; empty while none was met.  A damaged tag is neither read nor written while the
    // page stays as it was met: the damage is forgotten once another program's change is seen
    // or the page, read again, is sound (TagDamaged).
    std::string Damage;
    uint32_t DamageBlock = 0;                     // the damaged page
    std::vector<uint32_t> DamageAbove;            // the pages above it when it was met
    std::string DamageLow, DamageHigh;            // the keys it lay between (empty: no bound)
    bool DamageHighExact = false;                 // DamageHigh was the largest key under it
    // The record count at which the tag's empty root was found sound (no record meets its FOR
    // condition: EmptyRootFault), so that it is not sought again; -1: not found so.  Dropped when
    // a key goes in or another program's change is seen.
    int32_t EmptyRootSoundAt = -1;

    uint32_t RootBlock() const { return Mdxformat::Get32(&Header[Mdxformat::TagHeader::RootBlock]); }
    uint16_t KeyLength() const { return Mdxformat::Get16(&Header[Mdxformat::TagHeader::KeyLength]); }
    uint16_t EntryLength() const { return Mdxformat::Get16(&Header[Mdxformat::TagHeader::EntryLength]); }
    char KeyType() const { return static_cast<char>(Header[Mdxformat::TagHeader::KeyType]); }
};

// The index file of one work area.
struct MdxDescriptorType {
    MdxDescriptorType() = default;
    MdxDescriptorType(const MdxDescriptorType&) = delete;
    MdxDescriptorType& operator=(const MdxDescriptorType&) = delete;

    FileModel::TFile File;
    std::string Name;
    std::unique_ptr<Mdxformat::HeaderArea> Header;  // none when no header is loaded
    bool Changed = false;
    std::unique_ptr<CheckedPages> Checked;  // pages read from it that passed their check
};

// Per-area state (entries 1 to 34).
struct IndexAreaState {
    MdxDescriptorType Mdx;
    std::array<std::unique_ptr<AnchorNode>, Mdxformat::MaxTags + 1> Slots;  // entry 0 unused
    bool NaturalOrder = false;
    std::unique_ptr<std::array<uint8_t, NullNodeSize>> NullNode;
};
// Every area's state, made at its first use (NewAreaState, out of line): every page read asks
// for it, so the way to it is in line.
extern std::array<std::unique_ptr<IndexAreaState>, IndexAreaCount + 1> Areas;
[[gnu::noinline, gnu::cold]] IndexAreaState& NewAreaState(uint8_t area);
inline IndexAreaState& AreaState(uint8_t area)
{
    if (!Areas[area]) [[unlikely]]
        return NewAreaState(area);
    return *Areas[area];
}
// The highest slot of the area that holds a tag (0: none); the walks over an area's tags that
// run on every write stop there instead of at the last of MaxTags slots.
inline uint8_t LastOpenSlot(const IndexAreaState& a)
{
    uint8_t n = Mdxformat::MaxTags;
    // Four empty slots at a time, without a branch for each: most areas hold a few tags in
    // their first slots, and this runs for every key change.
    constexpr uint8_t Stride = 4;
    auto open = [&](uint8_t s) { return reinterpret_cast<std::uintptr_t>(a.Slots[s].get()); };
    while (n > Stride && (open(n) | open(n - 1) | open(n - 2) | open(n - 3)) == 0)
        n -= Stride;
    while (n > 0 && !a.Slots[n])
        --n;
    return n;
}

// ---- The unit's state (Tzndx.cpp) ----
extern bool NeverCacheIndexes;
extern std::string SemaphoreDir;
extern uint16_t SemaphoreTimeOut;
extern uint8_t WorkingSlot;
extern uint8_t KeyMakerSlot;

// ---- Page I/O and node path (Tzndx.cpp) ----
// Writes bytes 0 to 982 of a tag's header page from its anchor node.
void WriteAnchor(AnchorNode& tag);
// Reads the page at block into buffer; true when it came from the pages kept back (this
// program's own edit of a page that was checked when it was read, so it needs no check again).
// notKept: the caller found the block among the kept pages just now, without a hit.
bool SeekAndRead(uint8_t area, uint8_t slot, uint32_t block, uint8_t* buffer, bool notKept = false);
[[nodiscard]] bool SeekAndWrite(uint8_t area, uint8_t slot, uint32_t block, uint8_t* page);
// Makes the page at block the tag's current page (0xFFFFFFFF: the null node; 0: error 254).
void GetNode(uint32_t block, uint8_t slot);
// Reads block as the next page on the way down from the root (the path holds the pages above
// it; entry: the entry of the page above that leads to it), checks it (PageReadFault, and its
// keys against the keys above it, RangeFault) and pushes it on the path; false, error 222 set
// and the tag marked damaged, when the page or its place is damaged.
bool GoDown(AnchorNode& t, uint8_t slot, uint32_t block, int entry = 0);
// GoDown, the page read into the path's next room and left there as the tag's current page,
// so that a descent copies out of the path only the page it ends on (StandInBuffer).
bool GoDownOnPath(AnchorNode& t, uint8_t slot, uint32_t block, int entry);
// Makes the tag's buffer hold its current page where that page is a room of the path.
void StandInBuffer(AnchorNode& t);
// Makes the page last pushed on the tag's path its current page (the page is not read again:
// the path's copy was checked on the way down); false when the path is empty.
bool StandOnPathTop(AnchorNode& t);
// Refuses the tag's current leaf, whose current key sorts out of order after before (the key
// the walk left, going forward or back): error 222 and the tag marked damaged; false.
bool RefuseWalkOutOfOrder(AnchorNode& t, uint8_t slot, const uint8_t* before, bool forward);
// Pushes the current page of the tag on its path, with the keys it lies between; false when
// memory is short.
bool AddPath(AnchorNode& tag, TKeyRange range = {});
// The parent of the page popped, 0 at the root.
uint32_t PopPath(AnchorNode& tag);
void ResetPath(AnchorNode& tag, uint8_t slot);
// Frees the path blocks chained after head, keeping head.
void FreePathChainAfter(PathBlock* head);
uint16_t OwnerStamp(uint8_t slot);
// Number of path blocks in the tag's chain (tests).
int PathDepthBlocks(const AnchorNode& tag);

// ---- Tzndx.cpp ----
extern bool ExactOn;

// After a program died inside a write section: the selected area's tags are compared with the
// table and rebuilt where they differ (defined with the checks below).  False, the error word
// set, when a tag could not be rebuilt.
bool RepairTagsLeftByDeadWriter();

// The first record of the selected table, other than except, that meets the FOR condition of
// tag t (in slot): its number, 0 when none does, -1 when the table cannot be read.  The current
// record is put back afterwards.
int32_t FirstRecordMeetingFor(AnchorNode& t, uint8_t slot, int32_t except);

// The tag in slot n against the selected table's records (defined with the builds below).
std::string CompareTagWithRecords(IndexAreaState& a, uint8_t n);

bool BuildIndexFile(const std::vector<TTagInfo>& tags, const std::string& file, bool allOrNothing);
// In line: every page read and key change asks them several times.
inline uint8_t Sel() { return Tzcommon::Selected; }
inline Dbf4::WorkAreaType* Table() { return Dbf4::SelectedArea(); }
inline bool TableExclusive()
{
    const Dbf4::WorkAreaType* t = Table();
    return t && t->Exclusive;
}
std::string TableName();
inline IndexAreaState* Cur()
{
    const uint8_t area = Sel();
    return area >= 1 && area <= IndexAreaCount ? &AreaState(area) : nullptr;
}
inline AnchorNode* SlotTag(uint8_t slot)
{
    IndexAreaState* a = Cur();
    return a && slot >= 1 && slot <= Mdxformat::MaxTags ? a->Slots[slot].get() : nullptr;
}
int16_t PageCount(const AnchorNode& t, const uint8_t* page);
bool IsLeaf(const AnchorNode& t, const uint8_t* page);
const uint8_t* MakeKey(AnchorNode& t, std::array<uint8_t, KeyBufferSize>& out);
void CopyCurrentKey(AnchorNode& t);
int MemCmpDesc(const void* a, const void* b, uint16_t n);
int BcdCmpDesc(const void* a, const void* b, uint16_t n);
int DoubleCmpDesc(const void* a, const void* b, uint16_t n);
bool ReadHeaderImage(MdxDescriptorType& d, uint8_t tagNo, uint8_t* image);
void Descend(AnchorNode& t, uint8_t slot, bool rightmost);
int32_t EntryRecord(const AnchorNode& t);
int32_t PastEnd();
bool Step(AnchorNode& t, uint8_t slot, bool forward);
bool TreeEmpty(const AnchorNode& t);
std::string IndexNameFor(std::string_view name);
// Opens the index file (read-only, shared) in f and reads its header area; false when it
// cannot be read as an index.
bool ReadIndexHeader(const std::string& file, FileModel::TFile& f, Mdxformat::HeaderArea& header);
bool CreateMdxHeaderBeside(const std::string& fileName);
// Opens a copy of the index file fileName, made beside it, in the selected area (header area
// read), for a change that puts it in fileName's place in one step.  The old file stays open
// in old, exclusive, so that no program opens it meanwhile.  False with the error word set
// (nothing left beside the file).
bool CopyMdxBeside(const std::string& fileName, FileModel::TFile& old);
// How a page is reached: by a reader, or by a key change, in the middle of which a tag may
// stand empty although the table holds records.
enum class PageRoad : uint8_t { Read, KeyChange };
// What is wrong with page, read as the root of FOR tag t (in slot) on road, against the
// records: empty where it holds keys, or where no record meets the condition (Tzndx_Check.cpp).
std::string EmptyRootFault(AnchorNode& t, uint8_t slot, const uint8_t* page, std::span<const uint32_t> above,
                           PageRoad road);
// Whether every tag of the selected area lists the table's last record where it takes it (the
// open of index file); false with error 222 (context ends its message) when one does not.
bool IndexHoldsLastRecord(const std::string& file, const std::string& context);

// Whether a page of tag t (in slot) read from block, below the pages above and between the
// keys of range, is one a sound tag can hold (PageReadFault and RangeFault; a page this
// program kept back, its place and range only); a damaged page is refused with error 222
// naming the index file, the tag and the page, and the tag is marked damaged.  known: the
// limits of this moment (PageLimitsOf), made once for the pages of one descent.  inStore: page
// is the kept page itself, as the store's Read gave it just now (not a copy).
struct TPageLimits;
bool PageSound(AnchorNode& t, uint8_t slot, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
               bool kept, const TKeyRange& range, PageRoad road, const TPageLimits* known = nullptr,
               bool inStore = false);
// The limits a page of tag t keeps on road, as this program knows the sizes now.
TPageLimits PageLimitsOf(AnchorNode& t, PageRoad road);
// Refuses page block of tag t (in slot), met below above and between the keys of range, for
// fault: error 222 naming the file, the tag and the page, and the tag marked damaged; false.
bool RefusePage(AnchorNode& t, uint8_t slot, uint32_t block, std::span<const uint32_t> above, const TKeyRange& range,
                const std::string& fault);
// Whether tag t (in slot) is marked damaged and still is: the mark is dropped when another
// program changed the index since, or the damaged page, read again, passes its check where it
// was met (the same pages above, the same keys around).  While
// it holds, the refusal is recorded again in the error word (222), and the caller neither
// reads nor writes the tag.
bool TagDamaged(AnchorNode& t, uint8_t slot);
// Forgets the damage met in every tag of the selected area (another program changed the index).
void ForgetDamage();

bool IndexFlushOn();

// ---- Tzndx_KeptPages.cpp: pages of an index opened exclusive, kept back ----
// Sets the rebuild mark of an index whose pages are kept back, once; false (error stored)
// when it cannot be written.
bool MarkKeptPages(uint8_t area);
// An index opened exclusive whose writes are flushed at once keeps nothing back, so its mark
// guards each write section instead: set and on the disk before the table changes, cleared
// at the section's end once the table and the index are on the disk (left set after an
// error).  Begin: false (error stored) when the mark cannot be written.
bool BeginFlushedWriteSection(uint8_t area);
void EndFlushedWriteSection(uint8_t area);
// Copies the kept page at block into buffer; false when it is not kept.
bool ReadKeptPage(uint8_t area, uint32_t block, uint8_t* buffer);
// The store of area's kept pages (Tzndx_PageStore.h), for the descents that read every page
// through it; nullptr for an area out of range.  A page its Read gives is valid until the next
// page is kept or added (a write-back may reuse its place) or the kept pages are settled.
class PageStore;
PageStore* KeptStoreOf(uint8_t area);
// Whether page is the kept page at block where it lies (not a copy of it).
bool IsKeptPage(uint8_t area, uint32_t block, const uint8_t* page);
// Whether page, the kept page at block itself (not a copy), stood where it stands now (the
// pages above it, root first) when its place was last found sound, unchanged since, in a file
// no smaller; HoldKeptPlace notes it.
// KeptPlaceHeldAt: the same for page, a kept page as the store's Read gave it, with nothing kept or
// written back since.
bool KeptPlaceHeldAt(const uint8_t* page, std::span<const uint32_t> above, int64_t fileSize);
bool KeptPlaceHeld(uint8_t area, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                   int64_t fileSize);
void HoldKeptPlace(uint8_t area, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                   int64_t fileSize);
// The kept page at block of area's index, taken for a rewrite where it lies (an edit that
// needs no room: nothing is written back); nullptr when it is not kept or the index keeps
// nothing now.  The edit ends with PageRewritten.
uint8_t* KeptPageToRewrite(uint8_t area, uint32_t block);
// After page, the bytes of block of area's index, was rewritten where it is kept: what
// SeekAndWrite does beside keeping it (the tag in slot's copy of its path follows).
void PageRewritten(uint8_t area, uint8_t slot, uint32_t block, uint8_t* page);
// Keeps a rewritten page of area's index (1); 0 when the index keeps nothing (anything kept
// before is settled: the caller writes the page itself); -1 after an error (stored).
int KeepPage(uint8_t area, uint32_t block, const uint8_t* page);
// A new page at the end of area's index file holding page: kept, or written at once where the
// index keeps nothing; its block, or 0 with ioResult set.
uint32_t AddPage(uint8_t area, FileModel::TFile& file, const Page& page, int& ioResult);
// Where the file ends with the pages added and kept (bytes), 0 when none is kept.
int64_t KeptFileEnd(uint8_t area);
// True while area's index header is written with its kept pages, not after each change.
bool HeaderKeptBack(uint8_t area);
// Ends a run: every kept page and the header in the file, the table's header written, the
// rebuild mark cleared; false (error stored, mark left) when any of it fails.
bool SettleKeptPages(uint8_t area);
// Drops what is kept for area (its index file was closed).
void ForgetKeptPages(uint8_t area);

// ---- Tzndx_Check.cpp ----
// What a page of a tag may hold.
struct TPageLimits {
    uint16_t EntryLength = 0;
    uint16_t MaxKeys = 0;
    int64_t FileSize = 0;         // of the index file: child pages lie inside it
    uint32_t BlocksInUse = 0;     // the index header's count: child pages lie below it; 0: none kept
    uint32_t MaxRecNo = 0;        // the table's records: leaf entries name one of them
    TCompare Compare = nullptr;   // the tag's key order; none: the order is not checked
    uint16_t KeyLength = 0;       // the bytes Compare compares
    bool KeysRequired = false;    // every record has a key here (records, no FOR): the root holds one
    // A root that is a leaf holds at least this many keys: one per record for a tag with
    // neither a FOR condition nor UNIQUE (0: no such rule).
    uint32_t RootKeys = 0;
    bool Numeric = false;         // the keys are numbers (BCD): each must have their form
};
// What is wrong with a tag's header image in an index file of fileSize bytes whose header
// counts blocksInUse blocks (0: none kept), before any page is read (key and entry lengths,
// keys per page, the root page inside the file and below the count); empty when nothing.
std::string TagShapeFault(const uint8_t* headerImage, int64_t fileSize, uint32_t blocksInUse);
// Whether the 12 bytes at key have the form of a numeric key (Tzndxlow's BCD): the flag bit
// set, at most 20 digits, each digit 0 to 9.
bool NumericKeyForm(const uint8_t* key);
// The last block at which a page may start under the index header's count of blocks in use
// (blocksInUse, not 0) in a file of fileSize bytes: a page's last block lies below the count,
// except for the file's last page, which may end one block past it (the count of earlier
// versions).
int64_t LastPageBelowCount(uint32_t blocksInUse, int64_t fileSize);
// The index header's count of blocks in use as file holds it; false when it cannot be read.
bool ReadBlocksInUse(FileModel::TFile& file, uint32_t& count);
// The count of d's header, taken from the file where another program counted further (the
// count only grows); 0 when none is kept.
uint32_t CatchUpBlocksInUse(MdxDescriptorType& d);

// The check of every page read from a tag on the way down from its root: what is wrong with
// the page read from block, where above holds the pages passed on the way (the root first,
// empty for the root itself); empty when nothing.  It refuses what the page holds (PageFault)
// and where it stands (PlaceFault).  Whole-tree checks (CheckTag) and every descent of the
// index unit, searches and key changes alike, go through it, so a page that is torn, or one
// that leads round in a circle, is never served or written into.
std::string PageReadFault(const uint8_t* page, uint32_t block, std::span<const uint32_t> above,
                          const TPageLimits& limits);
// What is wrong with what one page of a tag holds: a key count outside 0 to MaxKeys, a child
// page outside the file or in its header area or at or past the blocks the header counts (pages
// are appended past the count, so a count kept back lets another program's next page land on
// a live one), a record number outside 1 to MaxRecNo, keys out
// of the tag's order; empty when nothing.
std::string PageFault(const uint8_t* page, const TPageLimits& limits);
// What is wrong with where a page stands on the way down: deeper than the tallest tree the
// index file can hold (MaxTreeHeight), a page that comes again: the page itself, or a child
// it names, among the pages above or the page itself (a loop), or a leaf without keys
// anywhere but at the root (keys leave a page only with the page itself: an empty page below
// the root is one zeroed or written back from an old copy), or an empty root where the tag
// must hold keys (KeysRequired); empty when nothing.  Pages this program kept back after its
// own edits pass this part only.
std::string PlaceFault(const uint8_t* page, uint32_t block, std::span<const uint32_t> above,
                       const TPageLimits& limits);
// What is wrong with the keys of a page against the keys it lies between (ChildRange): a page
// written back from an old copy, or one of another subtree, falls outside them.  Empty when
// nothing.
std::string RangeFault(const uint8_t* page, const TKeyRange& range, const TPageLimits& limits);
// The keys the child at entry of parent (which lies within around) lies between: from the key
// of the entry before (separators are the highest key of their subtree, and equal keys may run
// across pages) up to the entry's own key, exactly (HighExact); the rightmost child is bounded
// above only by around.  In line: every page of a descent takes it.
inline TKeyRange ChildRange(const uint8_t* parent, int entry, TKeyRange around, uint16_t entryLength)
{
    const int count = static_cast<int16_t>(Mdxformat::Get16(parent + Mdxformat::Node::Count));
    auto key = [&](int i) {
        return parent + Mdxformat::Node::Entries + static_cast<std::size_t>(i) * entryLength + Mdxformat::Node::EntryNumber;
    };
    TKeyRange r = around;
    if (entry > 0 && entry <= count)
        r.Low = key(entry - 1);
    if (entry >= 0 && entry < count) {
        r.High = key(entry);
        r.HighExact = true;
    }
    return r;
}
// The most pages a path from the root to a leaf can hold in an index file of fileSize bytes.
int MaxTreeHeight(int64_t fileSize);

// The pages of an index file that passed PageReadFault, each with the bytes it held, where
// it stood and the limits it was checked under, so that a page read again is not checked
// again.  What proves a page unchanged is its bytes: a page is taken as checked only while
// every byte the check reads (its count, its entries and the slot after them) equals the bytes
// checked, whoever wrote the file meanwhile (this program,
// another one, or anything behind the page cache), the path down to it is the same and the
// limits are no tighter.  Pages kept back (this program's own edits) are noted for the check
// of their place, which is all they pass.  The check is a function of those alone, and a page
// that passes under some file size and record count passes under larger ones (an empty root,
// which does not, is noted with whether keys were required), so nothing here can pass a page
// the check would refuse.  The copies lie in the page pool (Tzndx_PageStore.h) under the one
// budget of SetPageBudget: when it is full the page least recently passed goes (a clock), and
// a page read after it went is checked again.
class CheckedPages {
public:
    static constexpr std::size_t MaxAbove = 7;  // deeper pages are checked every time

    CheckedPages();
    CheckedPages(const CheckedPages&) = delete;
    CheckedPages& operator=(const CheckedPages&) = delete;
    ~CheckedPages();

    // Whether page, read from block below above, is one that passed the check under limits
    // no tighter than these: the whole check (PageReadFault), or with placeOnly the check of
    // its place alone (PlaceFault, what a page this program kept back passes).
    bool Passed(uint32_t block, const uint8_t* page, std::span<const uint32_t> above, const TPageLimits& limits,
                bool placeOnly = false) const;
    // Notes that page, read from block below above, passed the check under limits: the whole
    // check, or with placeOnly that of its place alone.
    void Note(uint32_t block, const uint8_t* page, std::span<const uint32_t> above, const TPageLimits& limits,
              bool placeOnly = false);
    std::size_t Size() const { return slots_.size(); }
    // Lets the page least recently passed go; false when none is held.
    bool DropOne();

    struct Slot;

private:
    struct Entry;
    Slot* At(uint32_t poolSlot) const;
    // The slot kept for block, or none.
    const Slot* Kept(uint32_t block) const;
    std::vector<uint32_t> placeOf_;  // per page of the file: 1 + its pool slot, 0: none
    std::vector<uint32_t> slots_;    // the pool slots held, in the clock's order
    mutable std::vector<uint8_t> used_;  // per entry of slots_: passed since the hand last came by
    std::size_t hand_ = 0;
};
// Lets checked pages go, the largest store's first, until at most floor are held or count
// went; false when none could go.
bool DropCheckedPages(std::size_t count, std::size_t floor);
// Checked pages held by every index file open.
std::size_t CheckedPageCount();

// ---- Tzndx_Semaphore.cpp ----
struct SemRecord {
    SemRecord() = default;
    SemRecord(const SemRecord&) = delete;
    SemRecord& operator=(const SemRecord&) = delete;
    FileModel::TFile File;
    std::string Name;
    std::array<uint8_t, SemaphoreRecordSize> Rec{};
    uint8_t UsersAtLogin = 0;
    uint16_t LastSeen = 0;
    bool ByteLockHeld = false;
    bool ReaderCounted = false;
    bool ReaderLockHeld = false;  // the shared lock on SemaphoreReaderOffset (a read section)
    bool SectionLockHeld = false; // SemaphoreReaderOffset alone (a write section)
    bool HeaderHeld = false;      // the write section holds the table's header byte
    bool WriterLockHeld = false;  // the shared lock on SemaphoreWriterOffset (this program wrote)
    bool TagsOpen = false;        // SetIndexTo opened every tag: they can be checked and mended
    uint8_t Mark = 0;             // the byte at SemaphoreMarkOffset as last read
    std::string Refusal;          // why the tags may not be read (a dead writer's mark), or empty
    int ReadDepth = 0;
    int WriteDepth = 0;
};

extern std::array<std::unique_ptr<SemRecord>, IndexAreaCount + 1> Sems;
extern std::array<int, IndexAreaCount + 1> ReadNesting;
extern std::array<int, IndexAreaCount + 1> WriteNesting;
// The selected area's read section (SetReadSemaphore) for the life of the object, left also
// when what it guards throws (as the table unit's sections are).
class TReadSectionHold {
public:
    TReadSectionHold() { SetReadSemaphore(true); }
    ~TReadSectionHold() { SetReadSemaphore(false); }
    TReadSectionHold(const TReadSectionHold&) = delete;
    TReadSectionHold& operator=(const TReadSectionHold&) = delete;
};
bool Login();
bool Logout();
// At the close of the selected area's index (its file still open): a program that wrote the
// index since its login flushes the index and the table and, when no other writer that lives
// holds writes no flush made safe, clears the mark; then it gives back its writer's lock.
void SettleWritersMark();
bool ReadSection(SemRecord& s, bool enter);
// Once SetIndexTo has opened every tag of the selected area: tags that a writer left
// half-written (the semaphore file's mark) are checked and mended now, or, where this program
// may not write the index, the open is refused (false, the error word set).
bool CheckTagsLeftByDeadWriter();
// Whether the selected area may not read its tags (a dead writer left them half-written and
// this program may not mend them): the refusal is recorded again in the error word, and the
// caller reads nothing of them.
bool TagsRefused();
// After the whole index of the selected table was built anew: the mark of a dead writer, if
// any, is cleared (the new tags were made from the records).
void ClearDeadWritersMark();

// ---- Tzndx_Search.cpp ----
// SyncIndex; activeKey, when given, is the active tag's key of the current record, made
// already by the key change that syncs (each key is made once per write).
void SyncTags(bool allTags, const std::string* activeKey);
constexpr std::size_t KeyOffset = Node::EntryNumber;  // the key follows the entry's number
constexpr int MaxTreeDepth = 64;                      // a damaged tree's cycle ends here
bool CatchUpWithOthers();
uint8_t* EntryAt(const AnchorNode& t, uint8_t* page, int i);
int KeyCmp(const AnchorNode& t, const void* a, const void* b);
// The first of a page's count entries whose key is not below key (count when all are): the
// one in-page search of searches and key changes.
int LowerBound(const AnchorNode& t, const uint8_t* page, int count, const uint8_t* key);
std::size_t KeyLen(const AnchorNode& t);
bool HasFor(const AnchorNode& t);
bool Seek(AnchorNode& t, uint8_t slot, const uint8_t* key);
std::string KeyText(const AnchorNode& t, const uint8_t* key);
void MarkPathStale(AnchorNode& t);

}  // namespace Tzndx
