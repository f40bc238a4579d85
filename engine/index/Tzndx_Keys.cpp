#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"
#include "engine/index/Tzndx_PageStore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "engine/index/Ndxcache.h"
#include "engine/index/Tzparser.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/core/Preconditions.h"

namespace Tzndx {

using namespace Mdxformat;
using Tzcommon::DBFError;
using Tzcommon::SetError;

// =============================================================================================
// Key maintenance

namespace {
// The key of the current record in the tag in slot, made in k; empty without the tag.
std::string_view TagKeyIn(uint8_t slot, std::array<uint8_t, KeyBufferSize>& k)
{
    AnchorNode* t = SlotTag(slot);
    if (!t)
        return {};
    uint8_t saved = std::exchange(KeyMakerSlot, slot);
    MakeKey(*t, k);  // clears k first
    KeyMakerSlot = saved;
    return {reinterpret_cast<const char*>(k.data()), KeyLen(*t)};
}
}  // namespace

std::string TagKey(uint8_t slot)
{
    std::array<uint8_t, KeyBufferSize> k;
    return std::string(TagKeyIn(slot, k));
}

bool ForHolds(uint8_t slot)
{
    AnchorNode* t = SlotTag(slot);
    if (!t || !t->ForExpr)
        return true;
    const void* r = Tzparser::Evaluate(t->ForExpr);
    return r && *static_cast<const int32_t*>(r) != 0;
}

namespace {

// Set while a key change whose end stands the active tag on its record runs (an append or a
// replace in index order; in natural order the tag seeks its place later): only then does the
// active tag's insertion note its path.
bool LandingWanted = false;

// One page on the way down: where it is, its bytes as stored, how many keys it holds and the
// child taken from it.  An entry is a number (record or child page) and a key; the slot after
// the last entry holds the rightmost child (0 in a leaf).  The buffer has room for one entry
// more than a page holds: an insertion makes the page overfull just before it is split.
// A page kept back is read where it lies and copied into the buffer only when it is edited:
// most pages of a descent are only searched.
struct Frame {
    Frame() {}  // the bytes are read or built before use: no need to clear 2 KB per page
    uint32_t Block = 0;
    int Count = 0;
    int Child = 0;
    const uint8_t* Kept = nullptr;  // the kept page, until the frame is edited
    // The keys the page lies between (RangeFault), as the entries of the pages above that
    // hold them: the level in the path (-1: no bound) and the entry.  Not pointers: the path's
    // frames move as it grows.
    struct KeyAbove {
        int Level = -1;
        int Entry = 0;
    };
    KeyAbove Low, High;
    bool HighExact = false;
    std::array<uint8_t, 2 * PageSize> Bytes;
    const uint8_t* Data() const { return Kept ? Kept : Bytes.data(); }
};

// The frames of the last key change's path, handed to the next: every append and replace
// makes one, and its frames are several kilobytes.  An edit that starts while another runs
// makes its own.
std::vector<Frame> SpareFrames;

// A key change on one tag: its own path of pages, read from the file and edited in place,
// each changed page written once.
class TreeEdit {
public:
    // operation names the change in error contexts ("AppendIndex", "DeleteKey").
    TreeEdit(AnchorNode& t, uint8_t slot, const char* operation)
        : t_(t), slot_(slot), area_(Sel()), store_(KeptStoreOf(area_)), operation_(operation),
          entry_(t.EntryLength()), keyLen_(KeyLen(t)),
          path_(std::move(SpareFrames))
    {
        // The shared path is this tag's for the edit; the active tag finds its place again.
        ResetPath(t, slot);
        MarkPathStale(t);
        if (AnchorNode* active = SlotTag(1))
            MarkPathStale(*active);
        if (t.Landing)
            t.Landing->Valid = false;
        path_.clear();
        path_.reserve(ExpectedDepth);
    }
    ~TreeEdit()
    {
        if (path_.capacity() > SpareFrames.capacity())
            SpareFrames = std::move(path_);
    }
    TreeEdit(const TreeEdit&) = delete;
    TreeEdit& operator=(const TreeEdit&) = delete;

    // Inserts (recNo, k) in front of the equal keys, splitting pages up to a new root.
    // REQUIRES: k holds KeyLen(t) bytes.
    bool Insert(const uint8_t* k, uint32_t recNo, bool unique)
    {
        if (!Shaped() || !Descend(k))
            return false;
        Frame& leaf = path_.back();
        int pos = LowerBound(leaf, k);
        if (unique && pos < leaf.Count && KeyCmp(t_, KeyAt(leaf, pos), k) == 0)
            return true;
        const Road leafRoad = RoadOfLeaf();
        // A kept leaf with room takes the entry where it lies: no copy out of the store and back.
        if (leaf.Kept && static_cast<std::size_t>(leaf.Count) < MaxKeys())
            if (uint8_t* page = KeptPageToRewrite(area_, leaf.Block))
                return InsertInPlace(leaf, page, pos, k, recNo, leafRoad);
        // The leaf changes, and each full page splits and passes a key to its parent; the
        // first page from the leaf up with room is the highest that changes (none: the root
        // splits and a new root goes on top).
        int highestChanged = -1;
        for (int lvl = static_cast<int>(path_.size()) - 1; lvl >= 0; --lvl) {
            Frame& f = path_[static_cast<std::size_t>(lvl)];
            Own(f);
            if (static_cast<std::size_t>(f.Count) < MaxKeys()) {
                highestChanged = lvl;
                break;
            }
        }
        const std::size_t newRoot = highestChanged < 0 ? 1 : 0;
        Landing land = NoteLanding(path_.size() + newRoot);
        // The pages above the change stay as read; noted before any write, since keeping a
        // page may write kept pages back and give their places to others.
        for (int lvl = 0; lvl < highestChanged; ++lvl)
            land.Note(static_cast<std::size_t>(lvl) + newRoot, path_[static_cast<std::size_t>(lvl)]);
        OpenGap(leaf, pos);
        SetEntry(leaf, pos, recNo, k);
        // The page split below, and the highest key of its lower half.
        uint32_t splitOff = 0;
        std::array<uint8_t, MaxKeyLength> lowerHighest{};
        // Where the way to the new entry goes in the page at lvl: the entry in the leaf, the
        // child above; and whether it went on in the upper half of the split below.
        int way = pos;
        bool wentUpper = false;
        for (int lvl = static_cast<int>(path_.size()) - 1; lvl >= 0; --lvl) {
            Frame& f = path_[static_cast<std::size_t>(lvl)];
            const std::size_t at = static_cast<std::size_t>(lvl) + newRoot;
            if (splitOff != 0) {
                // The lower half keeps its child number under its highest key; the upper half
                // takes the place of that child beside the next key.
                const uint32_t lower = ChildAt(f, f.Child);
                OpenGap(f, f.Child);
                SetEntry(f, f.Child, lower, lowerHighest.data());
                Put32(EntryAt(f, f.Child + 1), splitOff);
                pos = f.Child;
                way = f.Child + (wentUpper ? 1 : 0);
            }
            if (static_cast<std::size_t>(f.Count) <= MaxKeys()) {
                if (!Write(f))
                    return false;
                if (splitOff == 0)
                    HoldRewritten(f.Block, leafRoad);
                land.Note(at, f);
                land.Done(lvl == static_cast<int>(path_.size()) - 1 ? way : land.Index, recNo);
                return true;
            }
            Frame& upper = spare_;
            const int left = Split(f, upper, pos, lowerHighest.data());
            splitOff = Append(upper);
            if (splitOff == 0 || !Write(f))
                return false;
            wentUpper = way >= left;
            if (wentUpper)
                way -= left;
            land.Note(at, wentUpper ? upper : f);
            if (lvl == static_cast<int>(path_.size()) - 1)
                land.Index = way;
            if (lvl == 0) {
                Frame& root = spare_;
                root.Count = 1;
                SetEntry(root, 0, f.Block, lowerHighest.data());
                Put32(EntryAt(root, 1), splitOff);
                uint32_t block = Append(root);
                if (block == 0)
                    return false;
                Put32(&t_.Header[TagHeader::RootBlock], block);
                t_.Changed = true;
                land.Note(0, root);
                land.Done(land.Index, recNo);
            }
        }
        return true;
    }

    // The road to the page n deep in the path as a kept page's note holds it (PageStore::HoldPlace
    // and HoldRange): the pages above, their versions and the entries taken, and the file's size
    // the page's check passed under.  Valid only where every page above is a kept page (their
    // versions tell when they change) and the road fits in a note.
    struct Road {
        bool Valid = false;
        std::size_t Depth = 0;
        int64_t Size = 0;
        std::array<uint32_t, PageStore::MaxPlaceAbove> Above;
        std::array<uint64_t, PageStore::MaxPlaceAbove> Versions;
        std::array<uint16_t, PageStore::MaxPlaceAbove> Entries;
    };
    Road RoadTo(std::size_t n, int64_t size) const
    {
        Road r;
        if (n > PageStore::MaxPlaceAbove || !store_)
            return r;
        for (std::size_t i = 0; i < n; ++i) {
            const Frame& g = path_[i];
            if (!g.Kept)
                return r;
            r.Above[i] = g.Block;
            r.Versions[i] = PageStore::VersionAt(g.Kept);
            r.Entries[i] = static_cast<uint16_t>(g.Child);
        }
        r.Valid = true;
        r.Depth = n;
        r.Size = size;
        return r;
    }
    // The road of the path's leaf, to be noted when an entry goes in without a split: that
    // leaves the leaf's place and the keys around it as the descent found them (the new key
    // sorts after the entry before its child in each page above and at or before the child's
    // own, LowerBound, so the leaf's first key stays at or above its lower bound and its last
    // one, a separator where the bound is exact, stays last; nothing above changes).  Not for a
    // root leaf, whose check asks a key per record.  The size: the descent's, or the file's as a
    // second look found it (a file only grows while its index is kept exclusive).
    Road RoadOfLeaf() const
    {
        if (path_.size() < 2)
            return {};
        return RoadTo(path_.size() - 1, std::max(readSize_, t_.Descriptor->File.KnownSize()));
    }
    // Notes block, a kept page just rewritten, as held where road says (PageStore::HoldRewritten).
    void HoldRewritten(uint32_t block, const Road& road) const
    {
        if (road.Valid)
            store_->HoldRewritten(block, std::span(road.Above.data(), road.Depth), road.Size,
                                  std::span(road.Versions.data(), road.Depth), std::span(road.Entries.data(), road.Depth));
    }

    // Puts the entry for recNo under k at pos of the path's leaf, a kept page with room, in
    // page (the leaf's bytes where the store keeps them, taken for the rewrite); the leaf stays
    // noted as held where road says (RoadOfLeaf).
    bool InsertInPlace(Frame& leaf, uint8_t* page, int pos, const uint8_t* k, uint32_t recNo, const Road& road)
    {
        const std::size_t depth = path_.size();
        Landing land = NoteLanding(depth);
        for (std::size_t lvl = 0; lvl + 1 < depth; ++lvl)
            land.Note(lvl, path_[lvl]);
        uint8_t* at = page + Node::Entries + static_cast<std::size_t>(pos) * entry_;
        std::memmove(at + entry_, at, static_cast<std::size_t>(leaf.Count - pos) * entry_ + KeyOffset);
        PutEntry(at, recNo, k);
        ++leaf.Count;
        Seal(page, leaf.Count);
        PageRewritten(area_, slot_, leaf.Block, page);
        leaf.Kept = page;
        HoldRewritten(leaf.Block, road);
        land.Note(depth - 1, leaf);
        land.Done(pos, recNo);
        return true;
    }

    // Removes record recNo's entry with key; 1 when the key is there but not for recNo, 2 when
    // the key is not there at all, 0 when removed, -1 after an I/O error.
    // REQUIRES: key.size() == KeyLen(t).
    int Remove(const std::string& key, uint32_t recNo)
    {
        FG_REQUIRE(key.size() == keyLen_);
        const auto* k = reinterpret_cast<const uint8_t*>(key.data());
        if (!Shaped() || !Descend(k))
            return -1;
        int pos = LowerBound(path_.back(), k);
        bool keySeen = false;
        // Each leaf is visited once at most, unless a damaged tree leads round in a circle.
        for (int64_t leaves = FileSize() / PageSize + 1; leaves > 0; --leaves) {
            Frame& leaf = path_.back();
            for (; pos < leaf.Count; ++pos) {
                if (KeyCmp(t_, KeyAt(leaf, pos), k) != 0)
                    return keySeen ? 1 : 2;
                keySeen = true;
                if (Get32(EntryIn(leaf, pos)) == recNo)
                    return RemoveAt(pos) ? 0 : -1;
            }
            if (!NextLeaf())
                return DBFError != 0 ? -1 : keySeen ? 1 : 2;
            pos = 0;
        }
        return keySeen ? 1 : 2;
    }

private:
    static constexpr std::size_t ExpectedDepth = 8;

    std::string Context() const { return TagContext(slot_) + " [" + operation_ + "]"; }

    // A tag header whose entries cannot hold its keys, or whose page holds fewer than two
    // entries, is damaged: editing its pages would write past them.
    bool Shaped() const
    {
        if (TagDamaged(t_, slot_))
            return false;  // a damaged page was met in it: nothing is written into it
        if (entry_ >= KeyOffset + keyLen_ && KeysPerPage(static_cast<uint16_t>(entry_)) >= 2)
            return true;
        SetError(ecBadNode, "Damaged tag header (entry length " + std::to_string(entry_) + "): " +
                                Context());
        return false;
    }

    // Entry i of a page being edited.  REQUIRES: the frame holds its own copy (Own): a kept
    // page is copied before the first page of the edit is written, since keeping a page may
    // write others back and reuse their places.
    uint8_t* EntryAt(Frame& f, int i) const
    {
        FG_REQUIRE(f.Kept == nullptr);
        return f.Bytes.data() + Node::Entries + static_cast<std::size_t>(i) * entry_;
    }
    const uint8_t* EntryIn(const Frame& f, int i) const
    {
        return f.Data() + Node::Entries + static_cast<std::size_t>(i) * entry_;
    }
    const uint8_t* KeyAt(const Frame& f, int i) const { return EntryIn(f, i) + KeyOffset; }
    // A bound of a page's keys where the page above holds it; nullptr for none.
    const uint8_t* KeyAt(Frame::KeyAbove k) const
    {
        return k.Level < 0 ? nullptr : KeyAt(path_[static_cast<std::size_t>(k.Level)], k.Entry);
    }
    uint32_t ChildAt(const Frame& f, int i) const { return Get32(EntryIn(f, i)); }
    bool Leaf(const Frame& f) const { return ChildAt(f, f.Count) == 0; }

    int LowerBound(const Frame& f, const uint8_t* key) const { return Tzndx::LowerBound(t_, f.Data(), f.Count, key); }

    // The frame's page copied out of the store, to be edited.
    static void Own(Frame& f)
    {
        if (f.Kept) {
            std::memcpy(f.Bytes.data(), f.Kept, PageSize);
            f.Kept = nullptr;
        }
    }
    void OwnPath()
    {
        for (Frame& f : path_)
            Own(f);
    }

    void SetEntry(Frame& f, int i, uint32_t number, const uint8_t* key) const { PutEntry(EntryAt(f, i), number, key); }
    void PutEntry(uint8_t* e, uint32_t number, const uint8_t* key) const
    {
        Put32(e, number);
        std::memcpy(e + KeyOffset, key, keyLen_);
        std::memset(e + KeyOffset + keyLen_, 0, entry_ - KeyOffset - keyLen_);
    }

    // Moves the entries from i on (and the rightmost child's slot) one place up.
    void OpenGap(Frame& f, int i) const
    {
        std::memmove(EntryAt(f, i + 1), EntryAt(f, i), static_cast<std::size_t>(f.Count - i) * entry_ + KeyOffset);
        ++f.Count;
    }

    // Takes entry i out: the entries after it (and the rightmost child's slot) move down.
    void CloseGap(Frame& f, int i) const
    {
        std::memmove(EntryAt(f, i), EntryAt(f, i + 1), static_cast<std::size_t>(f.Count - i - 1) * entry_ + KeyOffset);
        --f.Count;
    }

    // The file's size for the bounds test of a page: what this handle knows, asked of the
    // file only when a page seems to lie past it.
    int64_t FileSize()
    {
        int64_t size = t_.Descriptor->File.KnownSize();
        if (size < MinFileSize && t_.Descriptor->File.Size(size) != 0)
            return 0;
        return std::max(size, KeptFileEnd(area_));
    }

    bool Read(uint32_t block, Frame& f)
    {
        const int64_t end = int64_t{block} * BlockSize + PageSize;
        // Nothing is added while a descent reads: the size its limits were made with stands.
        int64_t size = descent_ ? descent_->FileSize : 0;
        if (end > size)
            size = std::max(t_.Descriptor->File.KnownSize(), KeptFileEnd(area_));
        if (block >= FirstPageBlock && end > size && t_.Descriptor->File.Size(size) != 0)
            size = 0;
        if (block < FirstPageBlock || end > size) {
            SetError(ecBadNode, "Invalid Node Number (" + std::to_string(block) + ") in DBF Area " +
                                    std::to_string(area_) + ", Order " + std::to_string(slot_) + " " +
                                    Context());
            return false;
        }
        DBFError = 0;
        // A kept page is this program's own edit of a page checked when it was read: only
        // its place on the way down is checked.
        f.Kept = store_ ? store_->Read(block) : nullptr;
        if (!f.Kept)
            SeekAndRead(area_, slot_, block, f.Bytes.data(), true);
        const std::size_t n = std::min(path_.size() - 1, std::size_t{MaxTreeDepth} + 1);  // the pages above
        f.Low = f.High = {};
        f.HighExact = false;
        if (path_.size() >= 2) {
            const int level = static_cast<int>(path_.size()) - 2;
            const Frame& up = path_[static_cast<std::size_t>(level)];
            const uint8_t* low = KeyAt(up.Low);
            const uint8_t* high = KeyAt(up.High);
            const TKeyRange range = ChildRange(up.Data(), up.Child, {low, high, up.HighExact}, static_cast<uint16_t>(entry_));
            // Each bound is the page above's own, or the key of an entry of it around the child.
            f.Low = range.Low == low ? up.Low : Frame::KeyAbove{level, up.Child - 1};
            f.High = range.High == high ? up.High : Frame::KeyAbove{level, up.Child};
            f.HighExact = range.HighExact;
        }
        if (DBFError != 0)
            return false;
        const auto pageAbove = [this](std::size_t i) {
            const Frame& g = path_[i];
            return std::tuple{g.Block, g.Kept, static_cast<uint16_t>(g.Child)};
        };
        // A kept page above the leaves, unchanged where it stood between unchanged pages,
        // passes as it did (the root of a FOR tag is checked against the records each time).
        const bool held = f.Kept && descent_ && !(n == 0 && HasFor(t_)) &&
                          PageStore::RangeHeldAt(f.Kept, n, descent_->FileSize, pageAbove);
        std::array<uint32_t, MaxTreeDepth + 1> above;  // the first n only: no need to clear the rest
        if (!held) {
            for (std::size_t i = 0; i < n; ++i)
                above[i] = path_[i].Block;
            if (!PageSound(t_, slot_, block, f.Data(), std::span(above.data(), n), f.Kept != nullptr,
                           {KeyAt(f.Low), KeyAt(f.High), f.HighExact},
                           PageRoad::KeyChange, descent_, f.Kept != nullptr))
                return false;
        }
        f.Block = block;
        f.Count = PageCount(t_, f.Data());
        f.Child = 0;
        if (!held && f.Kept && descent_ && !Leaf(f))
            if (const Road road = RoadTo(n, descent_->FileSize); road.Valid)
                store_->HoldRange(block, f.Kept, std::span(road.Above.data(), n), road.Size,
                                  std::span(road.Versions.data(), n), std::span(road.Entries.data(), n));
        return true;
    }

    // The page as it goes to the file: its count, nothing but zeros past its last slot.
    void Seal(Frame& f) const
    {
        FG_REQUIRE(f.Kept == nullptr);
        Seal(f.Bytes.data(), f.Count);
    }
    void Seal(uint8_t* p, int count) const
    {
        Put16(p + Node::Count, static_cast<uint16_t>(count));
        std::memset(p + Node::Count + 2, 0, Node::Entries - Node::Count - 2);
        const std::size_t used = Node::Entries + static_cast<std::size_t>(count) * entry_ + KeyOffset;
        if (used < PageSize)
            std::memset(p + used, 0, PageSize - used);
    }

    bool Write(Frame& f)
    {
        Seal(f);
        return SeekAndWrite(area_, slot_, f.Block, f.Bytes.data());
    }

    // The active tag's landing (TLanding) as an insertion notes it: its leaf as it stands after
    // the change (the page noted at the path's last place); nothing when it is not wanted.
    class Landing {
    public:
        explicit Landing(AnchorNode::TLanding* land, std::size_t depth) : land_(land), depth_(depth) {}
        void Note(std::size_t at, const Frame& f)
        {
            if (!land_ || at + 1 != depth_)
                return;
            land_->Block = f.Block;
            std::memcpy(land_->Leaf.data(), f.Data(), PageSize);
        }
        // The leaf noted: the tag may stand on entry index of it, record recNo's.
        void Done(int index, uint32_t recNo)
        {
            if (!land_)
                return;
            land_->Index = index;
            land_->Record = static_cast<int32_t>(recNo);
            land_->Valid = true;
        }
        int Index = 0;  // the new entry's place in its leaf once the leaf split

    private:
        AnchorNode::TLanding* land_;
        std::size_t depth_;
    };

    // The landing of an insertion whose path ends depth pages deep: noted for the active tag
    // in a key change that stands it on its record afterwards.
    Landing NoteLanding(std::size_t depth)
    {
        return Landing(LandingWanted && slot_ == 1 ? TagLanding() : nullptr, depth);
    }

    // The tag's landing, made at its first use; nullptr when memory is short (the active tag
    // then searches for its place as before).
    AnchorNode::TLanding* TagLanding()
    {
        if (!t_.Landing) {
            try {
                t_.Landing = std::make_unique<AnchorNode::TLanding>();
            } catch (const std::bad_alloc&) {
            }
        }
        return t_.Landing.get();
    }

    // A new page at the end of the file holding f; its block, or 0 after an error.
    uint32_t Append(Frame& f)
    {
        Seal(f);
        Page page;
        std::memcpy(page.data(), f.Bytes.data(), PageSize);
        int io = 0;
        uint32_t block = AddPage(area_, t_.Descriptor->File, page, io);
        if (block == 0) {
            SetError(io ? io : FileModel::ioWriteError,
                     "Error writing index file: " + Context());
            return 0;
        }
        f.Block = block;
        if (t_.Descriptor->Header) {
            // Past the whole page: a program that appends at the count lands after it.
            Put32(&(*t_.Descriptor->Header)[Header::LastBlock], block + BlocksPerPage);
            t_.Descriptor->Changed = true;
        }
        return block;
    }

    // Reads the pages from the root down to the leaf where key's lower bound lies.
    bool Descend(const uint8_t* key)
    {
        path_.clear();
        // Nothing changes the sizes while a descent reads: its pages share one set of limits.
        const TPageLimits limits = PageLimitsOf(t_, PageRoad::KeyChange);
        descent_ = &limits;
        readSize_ = limits.FileSize;
        struct Done {
            const TPageLimits*& p;
            ~Done() { p = nullptr; }
        } done{descent_};
        uint32_t block = t_.RootBlock();
        for (int depth = 0; depth < MaxTreeDepth; ++depth) {
            Frame& f = path_.emplace_back();
            if (!Read(block, f))
                return false;
            if (Leaf(f))
                return true;
            f.Child = LowerBound(f, key);
            block = ChildAt(f, f.Child);
        }
        SetError(ecBadNode, "Index tree too deep: " + Context());
        return false;
    }

    // Moves the path to the next leaf in key order; false after the last.
    bool NextLeaf()
    {
        for (int lvl = static_cast<int>(path_.size()) - 2; lvl >= 0; --lvl) {
            Frame& f = path_[static_cast<std::size_t>(lvl)];
            if (f.Child + 1 > f.Count)
                continue;
            ++f.Child;
            uint32_t block = ChildAt(f, f.Child);
            path_.resize(static_cast<std::size_t>(lvl) + 1);
            for (int depth = 0; depth < MaxTreeDepth; ++depth) {
                Frame& g = path_.emplace_back();
                if (!Read(block, g))
                    return false;
                if (Leaf(g))
                    return true;
                block = ChildAt(g, 0);
            }
            return false;
        }
        return false;
    }

    std::size_t MaxKeys() const
    {
        uint16_t stored = Get16(&t_.Header[TagHeader::MaxKeys]);
        uint16_t fits = KeysPerPage(t_.EntryLength());
        return stored >= 1 && stored <= fits ? stored : fits;
    }

    // Splits an overfull page as a full page is split before the entry at pos was added: the
    // upper half takes the last c div 2 of its c entries; an interior lower half gives its
    // last key up (its last child becomes its rightmost).
    // Returns the entries (leaf) or children (interior) the lower half kept.
    int Split(Frame& lower, Frame& upper, int pos, uint8_t* lowerHighest) const
    {
        const int c = lower.Count - 1;
        const int kept = c - c / 2;
        const int left = pos < kept ? kept + 1 : kept;  // entries (leaf) or children (interior) kept
        // The upper half: the entries from left on and the rightmost child's slot.
        upper.Count = lower.Count - left;
        std::memcpy(EntryAt(upper, 0), EntryAt(lower, left), static_cast<std::size_t>(upper.Count) * entry_ + KeyOffset);
        if (Leaf(lower)) {
            std::memcpy(lowerHighest, KeyAt(lower, left - 1), keyLen_);
            lower.Count = left;
            Put32(EntryAt(lower, left), 0);
            return left;
        }
        // Interior: the child of entry left - 1 becomes the lower half's rightmost, and its
        // key goes up.
        std::memcpy(lowerHighest, KeyAt(lower, left - 1), keyLen_);
        lower.Count = left - 1;
        return left;
    }

    void ClearKeyPresent()
    {
        if (t_.Header[TagHeader::KeyPresent] != 0) {
            t_.Header[TagHeader::KeyPresent] = 0;
            t_.Changed = true;
        }
    }

    bool RemoveAt(int pos)
    {
        int lvl = static_cast<int>(path_.size()) - 1;
        Frame& f = path_.back();
        // An emptied leaf leaves its parent, and a leaf's last key is its parents' separator.
        if (f.Count == 1 || pos == f.Count - 1)
            OwnPath();
        else
            Own(f);
        CloseGap(f, pos);
        if (f.Count == 0) {
            if (lvl == 0) {
                ClearKeyPresent();
                return Write(f);
            }
            if (!Write(f))
                return false;
            return RemoveChild(lvl - 1);
        }
        if (!Write(f))
            return false;
        if (pos == f.Count && lvl > 0)
            return UpdateSeparator(lvl - 1, KeyAt(f, f.Count - 1));
        return true;
    }

    // Takes the child on the path out of the page at lvl.  A page that loses its last child
    // leaves its parent too; the root then becomes an empty leaf.
    bool RemoveChild(int lvl)
    {
        Frame& f = path_[static_cast<std::size_t>(lvl)];
        if (f.Count == 0) {
            if (lvl == 0) {
                Put32(EntryAt(f, 0), 0);
                ClearKeyPresent();
                return Write(f);
            }
            return RemoveChild(lvl - 1);
        }
        const bool wasRightmost = f.Child == f.Count;
        std::array<uint8_t, MaxKeyLength> dropped{};
        if (wasRightmost) {
            // The last key goes; its child becomes the rightmost.
            std::memcpy(dropped.data(), KeyAt(f, f.Count - 1), keyLen_);
            --f.Count;
        } else {
            CloseGap(f, f.Child);
        }
        if (lvl == 0 && f.Count == 0) {
            // The root's only child becomes the root.
            Put32(&t_.Header[TagHeader::RootBlock], ChildAt(f, 0));
            t_.Changed = true;
            return true;
        }
        if (!Write(f))
            return false;
        if (wasRightmost && lvl > 0)
            return UpdateSeparator(lvl - 1, dropped.data());
        return true;
    }

    // The subtree under the path's child of the page at lvl now ends with highest.
    bool UpdateSeparator(int lvl, const uint8_t* highest)
    {
        std::array<uint8_t, MaxKeyLength> key{};
        std::memcpy(key.data(), highest, keyLen_);  // highest may lie in a page of the path
        for (; lvl >= 0; --lvl) {
            Frame& f = path_[static_cast<std::size_t>(lvl)];
            if (f.Child < f.Count) {
                std::memcpy(EntryAt(f, f.Child) + KeyOffset, key.data(), keyLen_);
                return Write(f);
            }
        }
        return true;
    }

    AnchorNode& t_;
    uint8_t slot_;
    uint8_t area_;
    PageStore* store_;  // the area's kept pages
    const char* operation_;
    std::size_t entry_;   // bytes of an entry
    std::size_t keyLen_;  // bytes of a key
    std::vector<Frame> path_;
    const TPageLimits* descent_ = nullptr;  // the limits of the descent under way, if one is
    int64_t readSize_ = 0;  // the file's size the last descent's pages were checked under
    Frame spare_;  // the upper half of a split, then a new root
};

void WriteAnchorIfChanged(AnchorNode& t)
{
    if (t.Changed)
        WriteAnchor(t);
}

}  // namespace

namespace {

// Enters record recNo under key into tag t (in slot); a tag with a FOR condition notes that it
// holds a key.  0, or -1 after an error (stored).
int InsertEntry(AnchorNode& t, uint8_t slot, std::string_view key, int32_t recNo)
{
    if (HasFor(t) && t.Header[TagHeader::KeyPresent] == 0) {
        t.Header[TagHeader::KeyPresent] = 1;
        t.Changed = true;
    }
    t.EmptyRootSoundAt = -1;  // the records may meet the condition differently once it empties
    DBFError = 0;
    // The key at the tag's length, padded as stored (on the stack: this runs for every append).
    std::array<uint8_t, MaxKeyLength> k;
    const std::size_t len = KeyLen(t), n = std::min(key.size(), len);
    std::memcpy(k.data(), key.data(), n);
    std::memset(k.data() + n, t.CharKey ? ' ' : 0, len - n);
    TreeEdit edit(t, slot, "AppendIndex");
    bool ok = edit.Insert(k.data(), static_cast<uint32_t>(recNo), t.Header[TagHeader::Unique] != 0);
    WriteAnchorIfChanged(t);
    return ok && DBFError == 0 ? 0 : -1;
}

// Takes record recNo's entry under key out of tag t (in slot): TreeEdit::Remove's answer (0
// removed, 1 the key is there for other records only, 2 not there, -1 an error, stored).
int RemoveEntry(AnchorNode& t, uint8_t slot, std::string key, int32_t recNo)
{
    DBFError = 0;
    key.resize(KeyLen(t), t.CharKey ? ' ' : '\0');
    TreeEdit edit(t, slot, "DeleteKey");
    int r = edit.Remove(key, static_cast<uint32_t>(recNo));
    WriteAnchorIfChanged(t);
    return r == -1 || DBFError != 0 ? -1 : r;
}

}  // namespace

namespace {
int AppendKey(std::string_view key, uint8_t slot)
{
    AnchorNode* t = SlotTag(slot);
    Dbf4::WorkAreaType* tb = Table();
    if (!t || !tb)
        return -1;
    if (HasFor(*t) && !ForHolds(slot))
        return 0;
    return InsertEntry(*t, slot, key, tb->Table.RecNum);
}
}  // namespace

int AppendIndex(const std::string& key, uint8_t slot) { return AppendKey(key, slot); }

int DeleteKey(const std::string& key, uint8_t slot, int32_t recNo)
{
    AnchorNode* t = SlotTag(slot);
    if (!t)
        return -1;
    switch (RemoveEntry(*t, slot, key, recNo)) {
    case 0: return 0;
    case 1:  // the key is there for other records only
    case 2: return HasFor(*t) || t->Header[TagHeader::Unique] != 0 ? 0 : -1;
    default: return -1;
    }
}

namespace {

// Runs body with the natural-order flag clear and the key maker's slot kept.
template <class F>
void InIndexOrder(IndexAreaState& a, F body)
{
    bool natural = std::exchange(a.NaturalOrder, false);
    uint8_t maker = KeyMakerSlot;
    try {
        body();
    } catch (...) {
        a.NaturalOrder = natural;
        KeyMakerSlot = maker;
        throw;
    }
    a.NaturalOrder = natural;
    KeyMakerSlot = maker;
}

// The active tag's landing is only good within the key change that made it: dropped at its
// start (wanted there only in index order) and at its end.
void DropLanding(IndexAreaState& a, bool wanted)
{
    LandingWanted = wanted && !a.NaturalOrder;
    if (AnchorNode* t = a.Slots[1].get(); t && t->Landing)
        t->Landing->Valid = false;
}

// After keys changed: the header back, the active tag on the current record again.
// activeKey: the active tag's key of the current record, when the change made it.
void AfterKeyChange(IndexAreaState& a, const std::string* activeKey)
{
    WriteMdxHeader();
    if (DBFError != 0)
        return;
    SyncTags(false, activeKey);
    if (a.NaturalOrder)
        return;
    AnchorNode* t = a.Slots[1].get();
    if (!t)
        return;
    if (!activeKey) {
        KeyMakerSlot = 1;
        CopyCurrentKey(*t);
        return;
    }
    const std::size_t n = std::min(activeKey->size(), KeyLen(*t));
    std::memcpy(t->CurrentKey.data(), activeKey->data(), n);
    if (t->CharKey)
        t->CurrentKey[n] = 0;
}

}  // namespace

void AppendNewKey()
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb || !a->Slots[1])
        return;
    if (WriteSectionSeam)
        WriteSectionSeam(KeyChangeSeam);
    std::string activeKey;
    DropLanding(*a, true);
    InIndexOrder(*a, [&] {
        int32_t rec = tb->Table.RecNum;
        uint8_t failed = 0;
        for (uint8_t slot = 1, last = LastOpenSlot(*a); slot <= last && failed == 0; ++slot) {
            if (!a->Slots[slot])
                continue;
            std::array<uint8_t, KeyBufferSize> k;  // on the stack: a long key would take the heap twice per append
            const std::string_view key = TagKeyIn(slot, k);
            if (AppendKey(key, slot) != 0)
                failed = slot;
            else if (WriteSectionSeam)
                WriteSectionSeam(TagName(*a->Mdx.Header, a->Slots[slot]->TagNo));
            if (slot == 1)
                activeKey = key;
        }
        if (failed == 0)
            return;
        uint16_t code = DBFError ? DBFError : ecBadNode;
        std::string message = Tzcommon::ErrorMessage;
        for (uint8_t slot = static_cast<uint8_t>(failed - 1); slot >= 1; --slot) {
            if (a->Slots[slot] && DeleteKey(TagKey(slot), slot, rec) != 0) {
                SetError(ecBadNode, "Index file corrupted. " + TagContext(slot) + " [AppendNewKey]");
                return;
            }
        }
        Tzcommon::StoreError(code, message);
    });
    if (DBFError == 0)
        AfterKeyChange(*a, activeKey.empty() ? nullptr : &activeKey);
    DropLanding(*a, false);
}

void CaptureKeys()
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb)
        return;
    for (uint8_t slot = 1, last = LastOpenSlot(*a); slot <= last; ++slot) {
        AnchorNode* t = a->Slots[slot].get();
        if (!t)
            continue;
        std::string key = TagKey(slot);
        t->CapturedKey.fill(0);
        std::memcpy(t->CapturedKey.data(), key.data(), key.size());
        t->CapturedFor = ForHolds(slot);
        t->CapturedRecord = tb->Table.RecNum;
        t->Captured = true;
    }
}

namespace {

// What a key change did to one tag (AnchorNode::KeyChange).
constexpr uint8_t KeyChangeRemoved = 1;   // the entry under the old key taken out
constexpr uint8_t KeyChangeInserted = 2;  // the entry under the new key put in

// Takes back the key change of record rec in the tags up to lastSlot, the last first (the
// record buffer still holds the new record); false when that fails too (the error word then
// names the tag).
bool TakeBackKeyChanges(IndexAreaState& a, uint8_t lastSlot, int32_t rec)
{
    for (int n = lastSlot; n >= 1; --n) {
        const auto slot = static_cast<uint8_t>(n);
        AnchorNode* t = a.Slots[slot].get();
        if (!t || t->KeyChange == 0)
            continue;
        const std::string oldKey(reinterpret_cast<const char*>(t->CapturedKey.data()), KeyLen(*t));
        // A unique tag may have kept another record's entry under the new key instead.
        if ((t->KeyChange & KeyChangeInserted) != 0) {
            const int r = RemoveEntry(*t, slot, TagKey(slot), rec);
            if (r != 0 && !(t->Header[TagHeader::Unique] != 0 && r > 0))
                return false;
        }
        if ((t->KeyChange & KeyChangeRemoved) != 0 && InsertEntry(*t, slot, oldKey, rec) != 0)
            return false;
        t->KeyChange = 0;
        std::memcpy(t->CurrentKey.data(), oldKey.data(), oldKey.size());
        if (t->CharKey)
            t->CurrentKey[oldKey.size()] = 0;
    }
    return true;
}

}  // namespace

void CompareKeys()
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb || !a->Slots[1])
        return;
    if (WriteSectionSeam)
        WriteSectionSeam(KeyChangeSeam);
    std::string activeKey;
    DropLanding(*a, true);
    InIndexOrder(*a, [&] {
        const int32_t rec = tb->Table.RecNum;
        // A tag that fails takes every change of this record's keys back with it, so that the
        // caller can put the record back under the keys its tags hold.
        auto fail = [&](uint8_t slot) {
            const uint16_t code = DBFError ? DBFError : ecBadNode;
            const std::string message = Tzcommon::ErrorMessage;
            if (!TakeBackKeyChanges(*a, slot, rec)) {
                SetError(ecBadNode, "Index file corrupted. " + TagContext(slot) + " [CompareKeys]");
                // The next open rebuilds the tags from the records.
                Tzcommon::TAutoHaltOff quiet;
                (void)MarkIndexForRebuild();
                return;
            }
            Tzcommon::StoreError(code, message);
        };
        for (uint8_t slot = 1, last = LastOpenSlot(*a); slot <= last; ++slot) {
            AnchorNode* t = a->Slots[slot].get();
            if (!t)
                continue;
            t->KeyChange = 0;
            if (!t->Captured || t->CapturedRecord != rec) {
                SetError(ecBadNode, "Record number " + std::to_string(rec) + " not found in index. " +
                                        TagContext(slot) + " [CompareKeys]");
                return fail(slot);
            }
            std::string oldKey(reinterpret_cast<const char*>(t->CapturedKey.data()), KeyLen(*t));
            std::string newKey = TagKey(slot);
            if (slot == 1)
                activeKey = newKey;
            const bool oldFor = t->CapturedFor, newFor = ForHolds(slot);
            if (oldFor == newFor && (!newFor || oldKey == newKey))
                continue;
            // The stored record met the tag's condition, so its entry must be there; only a
            // unique tag may list another record under its key instead.
            if (oldFor) {
                const int r = RemoveEntry(*t, slot, oldKey, rec);
                if (r == 0)
                    t->KeyChange |= KeyChangeRemoved;
                if (r < 0 || (r > 0 && t->Header[TagHeader::Unique] == 0)) {
                    if (r > 0)
                        SetError(ecOldKeyMissing, "Old key \"" + KeyText(*t, t->CapturedKey.data()) + "\" of record " +
                                                      std::to_string(rec) + " not in index: " + TagContext(slot) +
                                                      " [CompareKeys]");
                    return fail(slot);
                }
            }
            if (newFor) {
                if (InsertEntry(*t, slot, newKey, rec) != 0)
                    return fail(slot);
                t->KeyChange |= KeyChangeInserted;
            }
            std::memcpy(t->CurrentKey.data(), newKey.data(), newKey.size());
            if (t->CharKey)
                t->CurrentKey[newKey.size()] = 0;
        }
    });
    for (uint8_t slot = 1, last = LastOpenSlot(*a); slot <= last; ++slot)
        if (AnchorNode* t = a->Slots[slot].get())
            t->Captured = false;
    if (DBFError == 0)
        AfterKeyChange(*a, activeKey.empty() ? nullptr : &activeKey);
    DropLanding(*a, false);
}

}  // namespace Tzndx
