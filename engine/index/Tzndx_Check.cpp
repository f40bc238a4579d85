#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/index/Ndxcache.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzutils.h"

namespace Tzndx {

using namespace Mdxformat;
using Tzcommon::DBFError;
using Tzcommon::SetError;

// =============================================================================================
// Checking a tag's header and pages: at open, on every page read, and in a whole-tree check

namespace {

// The fault of a page at block that lies at or past the blocks the index header counts.
std::string PastTheCount(uint32_t block, uint32_t blocksInUse)
{
    return "page " + std::to_string(block) + " at or past the " + std::to_string(blocksInUse) +
           " blocks the index header counts (a count kept back by an old copy of the header)";
}

}  // namespace

int64_t LastPageBelowCount(uint32_t blocksInUse, int64_t fileSize)
{
    const int64_t fileLastPage = (fileSize - int64_t{PageSize}) / int64_t{BlockSize};
    const int64_t count = blocksInUse;
    // Its last block below the count too: a page straddling it is where another program appends.
    // Only the file's last page may end one block past it: earlier versions counted the block
    // after a new page's first (and a tag's header page), and their next page moves it on.
    return count - int64_t{BlocksPerPage} + (count - 1 == fileLastPage ? 1 : 0);
}

bool ReadBlocksInUse(FileModel::TFile& file, uint32_t& count)
{
    std::array<uint8_t, sizeof(uint32_t)> bytes{};
    int64_t moved = 0;
    if (file.Seek(int64_t{Header::LastBlock}) != 0 || file.BlockRead(bytes.data(), bytes.size(), &moved) != 0 ||
        moved != static_cast<int64_t>(bytes.size()))
        return false;
    count = Get32(bytes.data());
    return true;
}

uint32_t CatchUpBlocksInUse(MdxDescriptorType& d)
{
    if (!d.Header)
        return 0;
    uint8_t* count = &(*d.Header)[Header::LastBlock];
    if (uint32_t onFile = 0; ReadBlocksInUse(d.File, onFile))
        Put32(count, std::max(Get32(count), onFile));
    return Get32(count);
}

std::string TagShapeFault(const uint8_t* headerImage, int64_t fileSize, uint32_t blocksInUse)
{
    const uint16_t keyLength = Get16(headerImage + TagHeader::KeyLength);
    const uint16_t entryLength = Get16(headerImage + TagHeader::EntryLength);
    const uint16_t maxKeys = Get16(headerImage + TagHeader::MaxKeys);
    const uint32_t root = Get32(headerImage + TagHeader::RootBlock);
    if (keyLength < 1 || keyLength > MaxKeyLength)
        return "key length " + std::to_string(keyLength) + " outside 1 to 100";
    if (entryLength != EntryLength(keyLength))
        return "entry length " + std::to_string(entryLength) + " does not fit key length " + std::to_string(keyLength);
    if (maxKeys < 1 || maxKeys > KeysPerPage(entryLength))
        return "keys per page " + std::to_string(maxKeys) + " outside 1 to " + std::to_string(KeysPerPage(entryLength));
    if (root < FirstPageBlock || int64_t{root} * BlockSize + PageSize > fileSize)
        return "root page " + std::to_string(root) + " outside the file";
    if (blocksInUse != 0 && int64_t{root} > LastPageBelowCount(blocksInUse, fileSize))
        return "root " + PastTheCount(root, blocksInUse);
    return {};
}

bool NumericKeyForm(const uint8_t* key)
{
    using namespace Tzndxlow;
    const uint8_t flags = key[BCDFlagsByte];
    const int digits = (flags >> BCDCountShift) & BCDCountMask;
    if ((flags & BCDAlwaysSetBit) == 0 || digits > BCDMaxDigits)
        return false;
    // Each digit a nibble of 0 to 9: 0xA to 0xF in either half of a byte is no digit.
    for (int i = 0; i < digits; ++i) {
        const uint8_t b = key[BCDFirstDigitByte + static_cast<std::size_t>(i / 2)];
        if (((i % 2 == 0 ? b >> 4 : b) & 0x0F) > 9)
            return false;
    }
    return true;
}

std::string PageReadFault(const uint8_t* page, uint32_t block, std::span<const uint32_t> above,
                          const TPageLimits& limits)
{
    if (std::string fault = PageFault(page, limits); !fault.empty())
        return fault;
    return PlaceFault(page, block, above, limits);
}

namespace {

// A number's key has its form: what another tag's text (or junk) left there does not, and
// would sort anywhere.  Apart from PageFault, which every page read passes.
[[gnu::noinline]] std::string NumericKeysFault(const uint8_t* page, int count, const TPageLimits& limits)
{
    for (int i = 0; i < count; ++i)
        if (!NumericKeyForm(page + Node::Entries + static_cast<std::size_t>(i) * limits.EntryLength + KeyOffset))
            return "entry " + std::to_string(i) + " holds no numeric key (a page of another tag?)";
    return {};
}

}  // namespace

std::string PageFault(const uint8_t* page, const TPageLimits& limits)
{
    const auto count = static_cast<int16_t>(Get16(page + Node::Count));
    if (count < 0 || count > limits.MaxKeys)
        return std::to_string(count) + " keys, limit " + std::to_string(limits.MaxKeys);
    auto entry = [&](int i) { return page + Node::Entries + static_cast<std::size_t>(i) * limits.EntryLength; };
    if (limits.Numeric)
        if (std::string fault = NumericKeysFault(page, count, limits); !fault.empty())
            return fault;
    // Keys (and an interior page's separators) stand in the tag's order; equal keys may follow
    // each other.
    if (limits.Compare)
        if (const int i = KeyOrder(limits.Compare, limits.KeyLength).FirstOutOfOrder(entry(0) + KeyOffset, count,
                                                                                       limits.EntryLength))
            return "entry " + std::to_string(i) + " sorts before entry " + std::to_string(i - 1);
    // Every page read passes here: the numbers are tested all at once, without a branch per
    // entry, and the first one out of range is looked for only when there is one.
    if (Get32(entry(count)) == 0) {
        auto outside = [&](uint32_t rec) { return rec - 1u >= limits.MaxRecNo; };  // 0 wraps round
        bool any = false;
        for (int i = 0; i < count; ++i)
            any |= outside(Get32(entry(i)));
        for (int i = 0; any && i < count; ++i)
            if (uint32_t rec = Get32(entry(i)); outside(rec))
                return "entry " + std::to_string(i) + " holds record " + std::to_string(rec) + " (table has " +
                       std::to_string(limits.MaxRecNo) + ")";
        return {};
    }
    // Children lie from FirstPageBlock to the last whole page of the file, below the header's
    // count of blocks in use.
    const int64_t fileLastPage = (limits.FileSize - int64_t{PageSize}) / int64_t{BlockSize};
    const int64_t lastPage = limits.BlocksInUse != 0
                                 ? std::min(fileLastPage, LastPageBelowCount(limits.BlocksInUse, limits.FileSize))
                                 : fileLastPage;
    const uint64_t span = lastPage >= int64_t{FirstPageBlock} ? static_cast<uint64_t>(lastPage - FirstPageBlock) : 0;
    auto outside = [&](uint32_t child) {
        return lastPage < int64_t{FirstPageBlock} || uint64_t{child} - FirstPageBlock > span;
    };
    bool any = false;
    for (int i = 0; i <= count; ++i)
        any |= outside(Get32(entry(i)));
    for (int i = 0; any && i <= count; ++i)
        if (uint32_t child = Get32(entry(i)); outside(child))
            return "entry " + std::to_string(i) + " names " +
                   (child >= FirstPageBlock && int64_t{child} <= fileLastPage
                        ? PastTheCount(child, limits.BlocksInUse)
                        : "page " + std::to_string(child) + " outside the file");
    return {};
}

std::string PlaceFault(const uint8_t* page, uint32_t block, std::span<const uint32_t> above,
                       const TPageLimits& limits)
{
    const int depth = static_cast<int>(above.size()) + 1;
    if (depth > MaxTreeHeight(limits.FileSize))
        return std::to_string(depth) + " pages deep on the way down from the root, deeper than a tree in a file of " +
               std::to_string(limits.FileSize) + " bytes can be";
    auto passed = [&](uint32_t b) { return b == block || std::find(above.begin(), above.end(), b) != above.end(); };
    if (std::find(above.begin(), above.end(), block) != above.end())
        return "reached again on the way down from the root (a loop)";
    const auto count = std::clamp<int>(static_cast<int16_t>(Get16(page + Node::Count)), 0, limits.MaxKeys);
    auto entry = [&](int i) { return page + Node::Entries + static_cast<std::size_t>(i) * limits.EntryLength; };
    if (Get32(entry(count)) == 0) {
        // A root that is a leaf lists every record of a tag that leaves none out: one with
        // fewer keys is another page written over the root, or an old copy of the tag.
        if (count > 0 && above.empty() && static_cast<uint32_t>(count) < limits.RootKeys)
            return "the tag's root is a leaf of " + std::to_string(count) + " keys, while the table has " +
                   std::to_string(limits.MaxRecNo) +
                   " records and the tag neither a FOR condition nor UNIQUE (another page or an old copy at the root?)";
        if (count > 0)
            return {};
        // A page of zeros reads as an empty leaf: what a disk or a copy most often leaves.
        if (!above.empty())
            return "holds no keys below page " + std::to_string(above.back()) +
                   " (only a tag's root is ever empty: the page was zeroed or overwritten)";
        if (limits.KeysRequired || limits.RootKeys > 0)
            return "the tag's root holds no keys, while the table has " + std::to_string(limits.MaxRecNo) +
                   " records and the tag no FOR condition";
        return {};
    }
    // Every descent passes here: the pages passed are a filter of one bit each, so a child
    // is looked for among them only when its bit is set.
    constexpr uint32_t Scatter = 0x9E3779B1u;  // 2^32 over the golden ratio: near blocks far apart
    constexpr int FilterShift = 32 - std::countr_zero(64u);  // the top bits name one of 64
    auto bit = [](uint32_t b) { return uint64_t{1} << ((b * Scatter) >> FilterShift); };
    uint64_t filter = bit(block);
    for (uint32_t b : above)
        filter |= bit(b);
    for (int i = 0; i <= count; ++i)
        if (uint32_t child = Get32(entry(i)); (filter & bit(child)) != 0 && passed(child))
            return "entry " + std::to_string(i) + " leads back to page " + std::to_string(child) +
                   " on the way down (a loop)";
    return {};
}

std::string RangeFault(const uint8_t* page, const TKeyRange& range, const TPageLimits& limits)
{
    const int count = std::clamp<int>(static_cast<int16_t>(Get16(page + Node::Count)), 0, limits.MaxKeys);
    if (count == 0 || !limits.Compare)
        return {};
    auto key = [&](int i) { return page + Node::Entries + static_cast<std::size_t>(i) * limits.EntryLength + KeyOffset; };
    // The page's own order is PageFault's: its first and last keys stand for all of them.
    const KeyOrder order(limits.Compare, limits.KeyLength);
    if (range.Low && order.Less(key(0), range.Low))
        return "entry 0 sorts before the keys the pages above lead to (an old copy of the page?)";
    if (!range.High)
        return {};
    // A separator is the largest key of its subtree: a leaf under it ends with that very key (an
    // old copy of a page above, from before a split, names a leaf that ends lower now), which
    // says all that the bound says.
    const bool leaf = Get32(page + Node::Entries + static_cast<std::size_t>(count) * limits.EntryLength) == 0;
    if (leaf && range.HighExact) {
        if (!SameKey(key(count - 1), range.High, limits.KeyLength))
            return "entry " + std::to_string(count - 1) +
                   ", the last, differs from the separator the page above holds for it (an old copy of a page "
                   "above?)";
        return {};
    }
    if (order.Less(range.High, key(count - 1)))
        return "entry " + std::to_string(count - 1) +
               " sorts after the keys the pages above lead to (an old copy of the page?)";
    return {};
}

// A tree grows a level only when its root splits, and a page that splits has two children or
// more; pages are never given back to the file (a freed one is reused), so a tree of h levels
// has made 2^h - 1 pages or more, each at least a block.  One level more allows for a root
// another program left with a single child.
int MaxTreeHeight(int64_t fileSize)
{
    const int64_t blocks = std::max<int64_t>(0, (fileSize - int64_t{HeaderAreaSize}) / int64_t{BlockSize});
    return std::min(MaxTreeDepth, static_cast<int>(std::bit_width(static_cast<uint64_t>(blocks))) + 1);
}

namespace {

// What a header image says about reading its pages.
struct TreeShape {
    uint32_t Root = 0;
    uint16_t KeyLength = 0;
    uint16_t EntryLength = 0;
    uint16_t MaxKeys = 0;
    bool Unique = false;
    bool HasFor = false;
    bool Numeric = false;
    TCompare Compare = nullptr;
};

TreeShape ShapeOf(const uint8_t* image)
{
    TreeShape s;
    s.Root = Get32(image + TagHeader::RootBlock);
    s.KeyLength = Get16(image + TagHeader::KeyLength);
    s.EntryLength = Get16(image + TagHeader::EntryLength);
    s.MaxKeys = Get16(image + TagHeader::MaxKeys);
    s.Unique = (image[TagHeader::KeyFlags] & TagHeader::FlagUnique) != 0 || image[TagHeader::Unique] != 0;
    s.HasFor = image[TagHeader::HasFor] != 0;
    bool desc = (image[TagHeader::KeyFlags] & TagHeader::FlagDescending) != 0;
    switch (image[TagHeader::KeyType]) {
    case 'C': s.Compare = desc ? MemCmpDesc : Tzndxlow::memCmp; break;
    case 'D': s.Compare = desc ? DoubleCmpDesc : Tzndxlow::double_compare; break;
    case 'N':
    case 'F': s.Compare = desc ? BcdCmpDesc : Tzndxlow::bcdcmp; break;
    default: break;
    }
    s.Numeric = (s.Compare == BcdCmpDesc || s.Compare == Tzndxlow::bcdcmp) && s.KeyLength == Tzndxlow::BCDKeySize;
    return s;
}

bool ReadPage(FileModel::TFile& file, uint32_t block, Page& page)
{
    int64_t moved = 0;
    return block >= FirstPageBlock && file.Seek(int64_t{block} * BlockSize) == 0 &&
           file.BlockRead(page.data(), PageSize, &moved) == 0 && moved == static_cast<int64_t>(PageSize);
}

class TreeChecker {
public:
    TreeChecker(FileModel::TFile& file, const TreeShape& shape, uint32_t maxRecNo)
        : file_(file), s_(shape), maxRecNo_(maxRecNo)
    {
    }

    std::string Run(const uint8_t* headerImage)
    {
        int64_t fileSize = 0;
        if (file_.Size(fileSize) != 0)
            return "the file's size cannot be read";
        uint32_t blocksInUse = 0;
        if (!ReadBlocksInUse(file_, blocksInUse))
            return "the index header cannot be read";
        if (std::string fault = TagShapeFault(headerImage, fileSize, blocksInUse); !fault.empty())
            return fault;
        if (!s_.Compare)
            return "unknown key type";
        limits_ = {s_.EntryLength, s_.MaxKeys, fileSize, blocksInUse, maxRecNo_, s_.Compare, s_.KeyLength,
                   !s_.HasFor && maxRecNo_ > 0, !s_.HasFor && !s_.Unique ? maxRecNo_ : 0, s_.Numeric};
        std::string highest;
        bool any = false;
        Visit(s_.Root, highest, any);
        return fault_;
    }

private:
    // Checks the subtree at block; its highest key and whether it holds any.
    void Visit(uint32_t block, std::string& highest, bool& any)
    {
        if (!fault_.empty())
            return;
        std::string where = "page " + std::to_string(block);
        Page p{};
        if (!ReadPage(file_, block, p)) {
            fault_ = where + ": cannot be read (outside the file or page 0)";
            return;
        }
        // Loops and depth first (the page read on the way down), then pages reached twice
        // from different parents.
        if (std::string fault = PageReadFault(p.data(), block, path_, limits_); !fault.empty()) {
            fault_ = where + ": " + fault;
            return;
        }
        if (!seen_.insert(block).second) {
            fault_ = where + ": reached twice";
            return;
        }
        auto count = static_cast<int16_t>(Get16(p.data() + Node::Count));
        auto entry = [&](int i) { return p.data() + Node::Entries + static_cast<std::size_t>(i) * s_.EntryLength; };
        uint32_t right = Get32(entry(count));
        if (right == 0) {
            for (int i = 0; i < count; ++i) {
                std::string key(reinterpret_cast<const char*>(entry(i) + KeyOffset), s_.KeyLength);
                if (havePrevious_) {
                    int c = s_.Compare(previous_.data(), key.data(), s_.KeyLength);
                    if (c > 0 || (c == 0 && s_.Unique)) {
                        fault_ = where + ": entry " + std::to_string(i) +
                                 (c > 0 ? " is out of order" : " repeats a key of a unique tag");
                        return;
                    }
                }
                previous_ = key;
                havePrevious_ = true;
                highest = key;
                any = true;
            }
            return;
        }
        path_.push_back(block);
        for (int i = 0; i <= count && fault_.empty(); ++i) {
            uint32_t child = Get32(entry(i));
            std::string sub;
            bool subAny = false;
            Visit(child, sub, subAny);
            if (!fault_.empty())
                return;
            if (i < count) {
                std::string sep(reinterpret_cast<const char*>(entry(i) + KeyOffset), s_.KeyLength);
                if (!subAny) {
                    fault_ = where + ": separator " + std::to_string(i) + " over an empty subtree";
                    return;
                }
                if (std::memcmp(sep.data(), sub.data(), s_.KeyLength) != 0) {
                    fault_ = where + ": separator " + std::to_string(i) +
                             " differs from the largest key of its subtree (page " + std::to_string(child) + ")";
                    return;
                }
            }
            if (subAny) {
                highest = sub;
                any = true;
            }
        }
        path_.pop_back();
    }

    FileModel::TFile& file_;
    TreeShape s_;
    uint32_t maxRecNo_;
    TPageLimits limits_;
    std::set<uint32_t> seen_;
    std::vector<uint32_t> path_;  // the pages above the one visited, the root first
    std::string previous_;
    bool havePrevious_ = false;
    std::string fault_;
};

}  // namespace

std::vector<WalkEntry> WalkTag(FileModel::TFile& file, const uint8_t* headerImage)
{
    TreeShape s = ShapeOf(headerImage);
    std::vector<WalkEntry> out;
    if (s.KeyLength < 1 || s.KeyLength > MaxKeyLength || s.EntryLength != EntryLength(s.KeyLength))
        return out;
    const int fits = static_cast<int>((PageSize - Node::Entries - Node::EntryNumber) / s.EntryLength);
    std::set<uint32_t> seen;
    // Depth-first, children left to right.
    std::vector<std::pair<uint32_t, int>> stack{{s.Root, 0}};
    while (!stack.empty()) {
        auto [block, depth] = stack.back();
        stack.pop_back();
        Page p{};
        if (depth > MaxTreeDepth || !seen.insert(block).second || !ReadPage(file, block, p))
            break;
        int count = std::clamp<int>(static_cast<int16_t>(Get16(p.data() + Node::Count)), 0, fits);
        auto entry = [&](int i) { return p.data() + Node::Entries + static_cast<std::size_t>(i) * s.EntryLength; };
        if (Get32(entry(count)) == 0) {
            for (int i = 0; i < count; ++i)
                out.push_back({std::string(reinterpret_cast<const char*>(entry(i) + KeyOffset), s.KeyLength),
                               Get32(entry(i))});
            continue;
        }
        for (int i = count; i >= 0; --i)
            stack.emplace_back(Get32(entry(i)), depth + 1);
    }
    return out;
}

std::string CheckTag(FileModel::TFile& file, const uint8_t* headerImage, uint32_t maxRecNo)
{
    return TreeChecker(file, ShapeOf(headerImage), maxRecNo).Run(headerImage);
}

// ---- Checks against the records: an emptied FOR root, an index older than its table ----

// An empty root of a tag with a FOR condition is sound only where no record meets the
// condition: a root zeroed (or another page's) would otherwise read as a tag that no record
// entered, and a writer would put keys into it and lose every other.  The records are read
// until one meets the condition (the first, most often); on a key change the record being
// changed is left out, as its key is not in yet.  What is wrong, or empty.
std::string EmptyRootFault(AnchorNode& t, uint8_t slot, const uint8_t* page, std::span<const uint32_t> above,
                           PageRoad road)
{
    if (!above.empty() || !HasFor(t) || PageCount(t, page) != 0 || !IsLeaf(t, page))
        return {};
    Dbf4::WorkAreaType* tb = Table();
    if (!tb || tb->Table.NumRecs <= 0)
        return {};
    const int32_t records = tb->Table.NumRecs;
    const int32_t except = road == PageRoad::KeyChange ? tb->Table.RecNum : 0;
    // Found sound at this count, or one record fewer where the one more is the record whose
    // key goes in now.
    if (t.EmptyRootSoundAt == records || (except == records && t.EmptyRootSoundAt == records - 1))
        return {};
    const uint16_t before = std::exchange(DBFError, 0);
    const std::string message = Tzcommon::ErrorMessage;
    const int32_t meets = FirstRecordMeetingFor(t, slot, except);
    DBFError = before;
    Tzcommon::ErrorMessage = message;
    if (meets < 0)
        return "the tag's root holds no keys, and the table cannot be read to tell whether any record meets its "
               "FOR condition";
    if (meets == 0) {
        t.EmptyRootSoundAt = except == records ? records - 1 : records;
        return {};
    }
    return "the tag's root holds no keys, while record " + std::to_string(meets) +
           " meets its FOR condition (the root was zeroed or overwritten)";
}

// Whether every tag of the selected area lists the table's last record where it takes it: an
// index older than its table (a backup put back beside a table appended to since, or one
// another program wrote without it) lacks the records appended after it, and would answer
// "not found" for each.  The cheap part of the comparison with the records, done at every open
// (a search per tag); what else an old index may miss (a record replaced or deleted since) is
// found by CompareTagsWithRecords (dbftool check, the species table's open).  False with error
// 222 naming the file, the tag and the record.
bool IndexHoldsLastRecord(const std::string& file, const std::string& context)
{
    Dbf4::WorkAreaType* tb = Table();
    IndexAreaState* a = Cur();
    if (!tb || !a || !a->Slots[1])
        return true;
    TReadSectionHold section;  // no other program between a record's write and its keys
    Dbf4::RefreshRecCount(*tb);
    const int32_t last = tb->Table.NumRecs;
    if (last <= 0)
        return true;
    const int32_t stood = tb->Table.RecNum;
    const bool natural = std::exchange(a->NaturalOrder, false);
    DBFError = 0;
    Dbf4::Dbf4RawGoNoSync(last);
    if (DBFError == 0)
        SyncTags(true, nullptr);
    const uint16_t code = DBFError;
    const std::string text = Tzcommon::ErrorMessage;
    a->NaturalOrder = natural;
    DBFError = 0;
    Dbf4::Dbf4RawGoNoSync(stood >= 1 && stood <= last ? stood : PastEnd());
    if (code == 0 && DBFError == 0) {
        // The active tag back on the record the open stood it on.
        if (stood >= 1 && stood <= last && !natural)
            SyncTags(false, nullptr);
        return DBFError == 0;
    }
    if (code == ecKeyNotInIndex)
        SetError(ecBadIndex, "The index " + file + " is older than its table " + TableName() + ": record " +
                                 std::to_string(last) + ", the last, is not in it (" + text + ")" + context);
    else
        Tzcommon::StoreError(code ? code : DBFError, code ? text : Tzcommon::ErrorMessage);
    return false;
}


bool MarkIndexForRebuild()
{
    // The run of writes before ends whole; the mark set below is the pack's.
    SettleKeptPages(Sel());
    IndexAreaState* a = Cur();
    if (!a || !a->Mdx.Header || !a->Mdx.File.IsOpen())
        return true;
    (*a->Mdx.Header)[Header::RebuildPending] = 1;
    const uint8_t mark = 1;
    int rc = a->Mdx.File.Seek(int64_t{Header::RebuildPending});
    if (rc == 0)
        rc = a->Mdx.File.BlockWrite(&mark, 1);
    if (rc == 0)
        rc = a->Mdx.File.Flush();
    if (rc != 0) {
        SetError(rc, "Cannot mark " + a->Mdx.Name + " for rebuilding [MarkIndexForRebuild]");
        return false;
    }
    return true;
}

namespace {

// The tags in slots first to last against the records, in one read section.
std::string CompareSlotsWithRecords(uint8_t first, uint8_t last)
{
    WriteBackPages(Sel());  // the file whole before it is read or rebuilt as a whole
    IndexAreaState* a = Cur();
    if (!Table())
        return "no table in use";
    if (!a || !a->Mdx.Header || !a->Mdx.File.IsOpen())
        return "no index open";
    TReadSectionHold section;
    // The tags as the other programs left them, not as this program last read their headers.
    CatchUpWithOthers();
    std::string fault;
    for (uint8_t n = first; n <= last && fault.empty(); ++n)
        if (a->Slots[n])
            if (std::string f = CompareTagWithRecords(*a, n); !f.empty())
                fault = TagName(*a->Mdx.Header, a->Slots[n]->TagNo) + ": " + f;
    return fault;
}

}  // namespace

std::string CompareTagsWithRecords() { return CompareSlotsWithRecords(1, MaxTags); }

std::string CompareActiveTagWithRecords() { return CompareSlotsWithRecords(1, 1); }

std::string CheckIndex()
{
    WriteBackPages(Sel());  // the file whole before it is read or rebuilt as a whole
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !a->Mdx.Header || !a->Mdx.File.IsOpen())
        return "no index open";
    uint32_t maxRec = tb ? static_cast<uint32_t>(tb->Table.NumRecs) : 0;
    for (uint8_t k = 1; k <= Mdxformat::TagCount(*a->Mdx.Header); ++k) {
        std::array<uint8_t, TagHeaderImageSize> image{};
        const uint8_t* use = nullptr;
        for (const auto& slot : a->Slots)
            if (slot && slot->TagNo == k)
                use = slot->Header.data();
        if (!use) {
            if (!ReadHeaderImage(a->Mdx, k, image.data()))
                return TagName(*a->Mdx.Header, k) + ": header page cannot be read";
            use = image.data();
        }
        std::string fault = CheckTag(a->Mdx.File, use, maxRec);
        if (!fault.empty())
            return TagName(*a->Mdx.Header, k) + ": " + fault;
    }
    return {};
}

}  // namespace Tzndx
