#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"

#include <algorithm>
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
// Key maintenance

std::string TagKey(uint8_t slot)
{
    AnchorNode* t = SlotTag(slot);
    if (!t)
        return {};
    uint8_t saved = std::exchange(KeyMakerSlot, slot);
    std::array<uint8_t, KeyBufferSize> k{};
    MakeKey(*t, k);
    KeyMakerSlot = saved;
    return std::string(reinterpret_cast<const char*>(k.data()), KeyLen(*t));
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

// A node page as lists: the entries' numbers and keys, and the rightmost child (0: a leaf).
struct NodeImage {
    std::vector<uint32_t> Nums;
    std::vector<std::string> Keys;
    uint32_t Right = 0;

    bool Leaf() const { return Right == 0; }
    std::vector<uint32_t> Children() const
    {
        std::vector<uint32_t> c = Nums;
        c.push_back(Right);
        return c;
    }
    // REQUIRES: children.size() == Keys.size() + 1.
    void SetChildren(const std::vector<uint32_t>& children)
    {
        Nums.assign(children.begin(), children.end() - 1);
        Right = children.back();
    }
    uint32_t Child(int i) const { return i < static_cast<int>(Nums.size()) ? Nums[static_cast<std::size_t>(i)] : Right; }
};

// One page on the way down: where it is, what it holds, and the child taken from it.
struct Frame {
    uint32_t Block = 0;
    NodeImage Node;
    int Child = 0;
};

// A key change on one tag: its own path of decoded pages, read from the file.
class TreeEdit {
public:
    TreeEdit(AnchorNode& t, uint8_t slot) : t_(t), slot_(slot), area_(Sel())
    {
        // The shared path is this tag's for the edit; the active tag finds its place again.
        ResetPath(t, slot);
        MarkPathStale(t);
        if (AnchorNode* active = SlotTag(1))
            MarkPathStale(*active);
    }

    int Compare(const std::string& a, const std::string& b) const { return KeyCmp(t_, a.data(), b.data()); }

    // Lower bound of key in a list of keys.
    int LowerBound(const std::vector<std::string>& keys, const std::string& key) const
    {
        auto it = std::lower_bound(keys.begin(), keys.end(), key,
                                   [&](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
        return static_cast<int>(it - keys.begin());
    }

    bool Read(uint32_t block, NodeImage& node)
    {
        int64_t size = 0;
        if (block < FirstPageBlock || t_.Descriptor->File.Size(size) != 0 ||
            int64_t{block} * BlockSize + PageSize > size) {
            SetError(ecBadNode, "Invalid Node Number (" + std::to_string(block) + ") in DBF Area " +
                                    std::to_string(area_) + ", Order " + std::to_string(slot_) + " " +
                                    TagContext(slot_) + " [AppendIndex]");
            return false;
        }
        Page p{};
        DBFError = 0;
        SeekAndRead(area_, slot_, block, p.data());
        if (DBFError != 0)
            return false;
        node = NodeImage{};
        int n = PageCount(t_, p.data());
        for (int i = 0; i < n; ++i) {
            const uint8_t* e = EntryAt(t_, p.data(), i);
            node.Nums.push_back(Get32(e));
            node.Keys.emplace_back(reinterpret_cast<const char*>(e + KeyOffset), KeyLen(t_));
        }
        node.Right = Get32(EntryAt(t_, p.data(), n));
        return true;
    }

    Page Encode(const NodeImage& node) const
    {
        Page p{};
        Put16(p.data() + Node::Count, static_cast<uint16_t>(node.Keys.size()));
        for (std::size_t i = 0; i < node.Keys.size(); ++i) {
            uint8_t* e = EntryAt(t_, p.data(), static_cast<int>(i));
            Put32(e, node.Nums[i]);
            std::memcpy(e + KeyOffset, node.Keys[i].data(), KeyLen(t_));
        }
        Put32(EntryAt(t_, p.data(), static_cast<int>(node.Keys.size())), node.Right);
        return p;
    }

    bool Write(uint32_t block, const NodeImage& node)
    {
        Page p = Encode(node);
        return SeekAndWrite(area_, slot_, block, p.data());
    }

    // A new page at the end of the file holding node; its block, or 0 after an error.
    uint32_t Append(const NodeImage& node)
    {
        int io = 0;
        uint32_t block = AppendPage(t_.Descriptor->File, Encode(node), io);
        if (block == 0) {
            SetError(io ? io : FileModel::ioWriteError,
                     "Error writing index file: " + TagContext(slot_) + " [AppendIndex]");
            return 0;
        }
        if (t_.Descriptor->Header) {
            Put32(&(*t_.Descriptor->Header)[Header::LastBlock], block + 1);
            t_.Descriptor->Changed = true;
        }
        return block;
    }

    // Reads the pages from the root down to the leaf where key's lower bound lies.
    bool Descend(const std::string& key)
    {
        path_.clear();
        uint32_t block = t_.RootBlock();
        for (int depth = 0; depth < MaxTreeDepth; ++depth) {
            Frame f;
            f.Block = block;
            if (!Read(block, f.Node))
                return false;
            path_.push_back(std::move(f));
            Frame& top = path_.back();
            if (top.Node.Leaf())
                return true;
            top.Child = LowerBound(top.Node.Keys, key);
            block = top.Node.Child(top.Child);
        }
        SetError(ecBadNode, "Index tree too deep: " + TagContext(slot_) + " [AppendIndex]");
        return false;
    }

    // Moves the path to the next leaf in key order; false after the last.
    bool NextLeaf()
    {
        for (int lvl = static_cast<int>(path_.size()) - 2; lvl >= 0; --lvl) {
            Frame& f = path_[static_cast<std::size_t>(lvl)];
            if (f.Child + 1 > static_cast<int>(f.Node.Keys.size()))
                continue;
            ++f.Child;
            path_.resize(static_cast<std::size_t>(lvl) + 1);
            uint32_t block = f.Node.Child(f.Child);
            for (int depth = 0; depth < MaxTreeDepth; ++depth) {
                Frame g;
                g.Block = block;
                if (!Read(block, g.Node))
                    return false;
                path_.push_back(std::move(g));
                if (path_.back().Node.Leaf())
                    return true;
                block = path_.back().Node.Child(0);
            }
            return false;
        }
        return false;
    }

    // Inserts (recNo, key) in front of the equal keys, splitting pages up to a new root.
    bool Insert(const std::string& key, uint32_t recNo, bool unique)
    {
        if (!Descend(key))
            return false;
        NodeImage& leaf = path_.back().Node;
        int pos = LowerBound(leaf.Keys, key);
        if (unique && pos < static_cast<int>(leaf.Keys.size()) && Compare(leaf.Keys[static_cast<std::size_t>(pos)], key) == 0)
            return true;
        leaf.Keys.insert(leaf.Keys.begin() + pos, key);
        leaf.Nums.insert(leaf.Nums.begin() + pos, recNo);
        // The page split below, and the highest key of its lower half.
        uint32_t splitOff = 0;
        std::string lowerHighest;
        for (int lvl = static_cast<int>(path_.size()) - 1; lvl >= 0; --lvl) {
            Frame& f = path_[static_cast<std::size_t>(lvl)];
            if (splitOff != 0) {
                std::vector<uint32_t> children = f.Node.Children();
                children.insert(children.begin() + f.Child + 1, splitOff);
                f.Node.Keys.insert(f.Node.Keys.begin() + f.Child, lowerHighest);
                f.Node.SetChildren(children);
                pos = f.Child;
            }
            if (f.Node.Keys.size() <= MaxKeys())
                return Write(f.Block, f.Node);
            NodeImage upper;
            Split(f.Node, upper, pos, lowerHighest);
            splitOff = Append(upper);
            if (splitOff == 0 || !Write(f.Block, f.Node))
                return false;
            if (lvl == 0) {
                NodeImage root;
                root.Keys.push_back(lowerHighest);
                root.Nums.push_back(f.Block);
                root.Right = splitOff;
                uint32_t block = Append(root);
                if (block == 0)
                    return false;
                Put32(&t_.Header[TagHeader::RootBlock], block);
                t_.Changed = true;
            }
        }
        return true;
    }

    // Removes record recNo's entry with key; 1 when the key is there but not for recNo, 2 when
    // the key is not there at all, 0 when removed, -1 after an I/O error.
    int Remove(const std::string& key, uint32_t recNo)
    {
        if (!Descend(key))
            return -1;
        int pos = LowerBound(path_.back().Node.Keys, key);
        bool keySeen = false;
        int64_t size = 0;
        (void)t_.Descriptor->File.Size(size);
        // Each leaf is visited once at most, unless a damaged tree leads round in a circle.
        for (int64_t leaves = size / PageSize + 1; leaves > 0; --leaves) {
            NodeImage& leaf = path_.back().Node;
            for (; pos < static_cast<int>(leaf.Keys.size()); ++pos) {
                if (Compare(leaf.Keys[static_cast<std::size_t>(pos)], key) != 0)
                    return keySeen ? 1 : 2;
                keySeen = true;
                if (leaf.Nums[static_cast<std::size_t>(pos)] == recNo)
                    return RemoveAt(pos) ? 0 : -1;
            }
            if (!NextLeaf())
                return DBFError != 0 ? -1 : keySeen ? 1 : 2;
            pos = 0;
        }
        return keySeen ? 1 : 2;
    }

private:
    std::size_t MaxKeys() const
    {
        uint16_t stored = Get16(&t_.Header[TagHeader::MaxKeys]);
        uint16_t fits = KeysPerPage(t_.EntryLength());
        return stored >= 1 && stored <= fits ? stored : fits;
    }

    // Splits an overfull page as a full page is split before the entry at pos was added: the
    // upper half takes the last c div 2 of its c entries; an interior lower half gives its
    // last key up (its last child becomes its rightmost).
    void Split(NodeImage& lower, NodeImage& upper, int pos, std::string& lowerHighest)
    {
        const int c = static_cast<int>(lower.Keys.size()) - 1;
        const int kept = c - c / 2;
        if (lower.Leaf()) {
            std::size_t left = static_cast<std::size_t>(pos < kept ? kept + 1 : kept);
            upper.Keys.assign(lower.Keys.begin() + static_cast<std::ptrdiff_t>(left), lower.Keys.end());
            upper.Nums.assign(lower.Nums.begin() + static_cast<std::ptrdiff_t>(left), lower.Nums.end());
            lower.Keys.resize(left);
            lower.Nums.resize(left);
            lowerHighest = lower.Keys.back();
            return;
        }
        std::vector<uint32_t> children = lower.Children();
        std::size_t m = static_cast<std::size_t>(pos < kept ? kept + 1 : kept);  // children kept
        std::vector<uint32_t> upperChildren(children.begin() + static_cast<std::ptrdiff_t>(m), children.end());
        upper.Keys.assign(lower.Keys.begin() + static_cast<std::ptrdiff_t>(m), lower.Keys.end());
        upper.SetChildren(upperChildren);
        lowerHighest = lower.Keys[m - 1];
        children.resize(m);
        lower.Keys.resize(m - 1);
        lower.SetChildren(children);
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
        f.Node.Keys.erase(f.Node.Keys.begin() + pos);
        f.Node.Nums.erase(f.Node.Nums.begin() + pos);
        if (f.Node.Keys.empty()) {
            if (lvl == 0) {
                ClearKeyPresent();
                return Write(f.Block, f.Node);
            }
            if (!Write(f.Block, f.Node))
                return false;
            return RemoveChild(lvl - 1);
        }
        if (!Write(f.Block, f.Node))
            return false;
        if (pos == static_cast<int>(f.Node.Keys.size()) && lvl > 0)
            return UpdateSeparator(lvl - 1, f.Node.Keys.back());
        return true;
    }

    // Takes the child on the path out of the page at lvl.  A page that loses its last child
    // leaves its parent too; the root then becomes an empty leaf.
    bool RemoveChild(int lvl)
    {
        Frame& f = path_[static_cast<std::size_t>(lvl)];
        std::vector<uint32_t> children = f.Node.Children();
        if (children.size() == 1) {
            if (lvl == 0) {
                f.Node = NodeImage{};
                ClearKeyPresent();
                return Write(f.Block, f.Node);
            }
            return RemoveChild(lvl - 1);
        }
        bool wasRightmost = f.Child == static_cast<int>(f.Node.Keys.size());
        std::string dropped;
        if (wasRightmost) {
            dropped = f.Node.Keys.back();
            f.Node.Keys.pop_back();
        } else {
            f.Node.Keys.erase(f.Node.Keys.begin() + f.Child);
        }
        children.erase(children.begin() + f.Child);
        f.Node.SetChildren(children);
        if (lvl == 0 && f.Node.Keys.empty()) {
            // The root's only child becomes the root.
            Put32(&t_.Header[TagHeader::RootBlock], children.front());
            t_.Changed = true;
            return true;
        }
        if (!Write(f.Block, f.Node))
            return false;
        if (wasRightmost && lvl > 0)
            return UpdateSeparator(lvl - 1, dropped);
        return true;
    }

    // The subtree under the path's child of the page at lvl now ends with highest.
    bool UpdateSeparator(int lvl, const std::string& highest)
    {
        for (; lvl >= 0; --lvl) {
            Frame& f = path_[static_cast<std::size_t>(lvl)];
            if (f.Child < static_cast<int>(f.Node.Keys.size())) {
                f.Node.Keys[static_cast<std::size_t>(f.Child)] = highest;
                return Write(f.Block, f.Node);
            }
        }
        return true;
    }

    AnchorNode& t_;
    uint8_t slot_;
    uint8_t area_;
    std::vector<Frame> path_;
};

void WriteAnchorIfChanged(AnchorNode& t)
{
    if (t.Changed)
        WriteAnchor(t);
}

}  // namespace

int AppendIndex(const std::string& key, uint8_t slot)
{
    AnchorNode* t = SlotTag(slot);
    Dbf4::WorkAreaType* tb = Table();
    if (!t || !tb)
        return -1;
    if (HasFor(*t)) {
        if (!ForHolds(slot))
            return 0;
        if (t->Header[TagHeader::KeyPresent] == 0) {
            t->Header[TagHeader::KeyPresent] = 1;
            t->Changed = true;
        }
    }
    DBFError = 0;
    std::string k = key;
    k.resize(KeyLen(*t), t->CharKey ? ' ' : '\0');
    TreeEdit edit(*t, slot);
    bool ok = edit.Insert(k, static_cast<uint32_t>(tb->Table.RecNum), t->Header[TagHeader::Unique] != 0);
    WriteAnchorIfChanged(*t);
    return ok && DBFError == 0 ? 0 : -1;
}

int DeleteKey(const std::string& key, uint8_t slot, int32_t recNo)
{
    AnchorNode* t = SlotTag(slot);
    if (!t)
        return -1;
    DBFError = 0;
    std::string k = key;
    k.resize(KeyLen(*t), t->CharKey ? ' ' : '\0');
    TreeEdit edit(*t, slot);
    int r = edit.Remove(k, static_cast<uint32_t>(recNo));
    WriteAnchorIfChanged(*t);
    switch (r) {
    case 0: return 0;
    case 1: return t->Header[TagHeader::Unique] != 0 ? 0 : -1;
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

// After keys changed: the header back, the active tag on the current record again.
void AfterKeyChange(IndexAreaState& a)
{
    WriteMdxHeader();
    if (DBFError != 0)
        return;
    SyncIndex(false);
    if (AnchorNode* t = a.Slots[1].get()) {
        KeyMakerSlot = 1;
        CopyCurrentKey(*t);
    }
}

}  // namespace

void AppendNewKey()
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb || !a->Slots[1])
        return;
    InIndexOrder(*a, [&] {
        CatchUpWithOthers();
        int32_t rec = tb->Table.RecNum;
        uint8_t failed = 0;
        for (uint8_t slot = 1; slot <= MaxTags && failed == 0; ++slot) {
            if (!a->Slots[slot])
                continue;
            if (AppendIndex(TagKey(slot), slot) != 0)
                failed = slot;
            else if (WriteSectionSeam)
                WriteSectionSeam(TagName(*a->Mdx.Header, a->Slots[slot]->TagNo));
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
        AfterKeyChange(*a);
}

void CaptureKeys()
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb)
        return;
    for (uint8_t slot = 1; slot <= MaxTags; ++slot) {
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

void CompareKeys()
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb || !a->Slots[1])
        return;
    InIndexOrder(*a, [&] {
        int32_t rec = tb->Table.RecNum;
        for (uint8_t slot = 1; slot <= MaxTags; ++slot) {
            AnchorNode* t = a->Slots[slot].get();
            if (!t)
                continue;
            if (!t->Captured || t->CapturedRecord != rec) {
                SetError(ecBadNode, "Record number " + std::to_string(rec) + " not found in index. " +
                                        TagContext(slot) + " [CompareKeys]");
                return;
            }
            t->Captured = false;
            std::string oldKey(reinterpret_cast<const char*>(t->CapturedKey.data()), KeyLen(*t));
            std::string newKey = TagKey(slot);
            bool oldFor = t->CapturedFor, newFor = ForHolds(slot);
            if (oldFor == newFor && (!newFor || oldKey == newKey))
                continue;
            // Only an entry the tag holds is removed, and only a record that meets the FOR
            // condition is entered.
            if (oldFor && DeleteKey(oldKey, slot, rec) != 0) {
                SetError(ecOldKeyMissing, "Old key \"" + KeyText(*t, t->CapturedKey.data()) + "\" of record " +
                                              std::to_string(rec) + " not in index: " + TagContext(slot) +
                                              " [CompareKeys]");
                return;
            }
            if (newFor && AppendIndex(newKey, slot) != 0)
                return;
            std::memcpy(t->CurrentKey.data(), newKey.data(), newKey.size());
            if (t->CharKey)
                t->CurrentKey[newKey.size()] = 0;
        }
    });
    for (uint8_t slot = 1; slot <= MaxTags; ++slot)
        if (AnchorNode* t = a->Slots[slot].get())
            t->Captured = false;
    if (DBFError == 0)
        AfterKeyChange(*a);
}

}  // namespace Tzndx
