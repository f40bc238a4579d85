// The node path of a tag (the pages from the root down to the entry it stands on) and the
// reads and writes of single index pages that fill it.  Every page a road reads passes the
// page check here before a key on it is used.
#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"

#include <algorithm>
#include <cstring>

#include "engine/index/Ndxcache.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzutils.h"

namespace Tzndx {

using namespace Mdxformat;
using Tzcommon::DBFError;
using Tzcommon::SetError;

namespace {

constexpr uint16_t StampSlotFactor = 256;

// Stores a failed page read or write as the error of the index's own area, which may not be
// the selected one.
void StoreIoError(uint8_t area, uint8_t slot, int rc, const std::string& what, const char* routine)
{
    uint8_t saved = Tzcommon::Selected;
    Tzcommon::Selected = area;
    Tzcommon::StoreError(rc, what + TagContext(slot) + routine);
    Tzcommon::Selected = saved;
}

}  // namespace

void FreePathChainAfter(PathBlock* head)
{
    if (!head)
        return;
    PathBlock* b = head->Next;
    while (b) {
        PathBlock* n = b->Next;
        delete b;
        b = n;
    }
    head->Next = nullptr;
}

uint16_t OwnerStamp(uint8_t slot)
{
    IndexAreaState* a = Cur();
    int h = a ? a->Mdx.File.Handle() : 0;
    return static_cast<uint16_t>((h & 0xFFFF) + StampSlotFactor * slot);
}

namespace {

// The path copy of block, or nullptr.
uint8_t* PathCopy(AnchorNode& t, uint32_t block)
{
    if (!t.PathHead || t.PathHead->Top < 0)
        return nullptr;
    for (PathBlock* b = t.PathHead; b; b = b->Next) {
        int top = b == t.PathTail ? b->Top : PathBlockEntries - 1;
        for (int i = top; i >= 0; --i)
            if (b->Blocks[static_cast<std::size_t>(i)] == block)
                return (*b->Pages)[static_cast<std::size_t>(i)].data();
        if (b == t.PathTail)
            break;
    }
    return nullptr;
}

}  // namespace

bool SeekAndRead(uint8_t area, uint8_t slot, uint32_t block, uint8_t* buffer, bool notKept)
{
    IndexAreaState& a = AreaState(area);
    AnchorNode* t = slot >= 1 && slot <= MaxTags ? a.Slots[slot].get() : nullptr;
    if (t) {
        if (uint8_t* copy = PathCopy(*t, block)) {
            if (copy != buffer)
                std::memcpy(buffer, copy, PageSize);
            return false;
        }
    }
    if (!notKept && ReadKeptPage(area, block, buffer))
        return true;
    // A mapping of the file shows every program's writes as a read does; the pages kept
    // for an exclusive file serve where the file system allows no mapping.
    if (a.Mdx.File.ReadThroughMapping(int64_t{block} * BlockSize, buffer, PageSize)) {
        Put16(buffer + Node::Changed, 0);
        return false;
    }
    if (Ndxcache::Lookup(area, a.Mdx.File, block, buffer))
        return false;
    int rc = a.Mdx.File.Seek(int64_t{block} * BlockSize);
    if (rc == 0)
        rc = a.Mdx.File.BlockRead(buffer, PageSize);
    if (rc != 0) {
        StoreIoError(area, slot, rc, "Error reading index file: ", " [SeekAndRead]");
        return false;
    }
    Put16(buffer + Node::Changed, 0);
    Ndxcache::Keep(area, a.Mdx.File, block, buffer);
    return false;
}

void PageRewritten(uint8_t area, uint8_t slot, uint32_t block, uint8_t* page)
{
    IndexAreaState& a = AreaState(area);
    AnchorNode* t = slot >= 1 && slot <= MaxTags ? a.Slots[slot].get() : nullptr;
    Put16(page + Node::Changed, 0);
    if (t)
        if (uint8_t* copy = PathCopy(*t, block); copy && copy != page)
            std::memcpy(copy, page, PageSize);
}

bool SeekAndWrite(uint8_t area, uint8_t slot, uint32_t block, uint8_t* page)
{
    PageRewritten(area, slot, block, page);
    IndexAreaState& a = AreaState(area);
    if (int kept = KeepPage(area, block, page); kept != 0)
        return kept > 0;
    int rc = a.Mdx.File.Seek(int64_t{block} * BlockSize);
    if (rc == 0)
        rc = a.Mdx.File.BlockWrite(page, PageSize);
    if (rc != 0) {
        StoreIoError(area, slot, rc, "Error writing index file: ", " [SeekAndWrite]");
        return false;
    }
    return true;
}

namespace {

// Makes the page at block, read into room (the tag's buffer or the path's next room), the
// tag's current page, unchecked; true when it came from the pages kept back.  False with the
// error word set for page 0.
bool ReadNode(AnchorNode& t, uint32_t block, uint8_t slot, uint8_t* room)
{
    if (block == 0) {
        SetError(ecBadNode, "Invalid Node Number (0) in DBF Area " + std::to_string(Sel()) + ", Order " +
                                std::to_string(slot) + " " + TagContext(slot) + " [GetNode]");
        return false;
    }
    t.CurrentIndex = 0;
    t.CurrentPage = room;
    const bool kept = SeekAndRead(Sel(), slot, block, t.CurrentPage);
    t.CurrentEntry = t.CurrentPage + Node::Entries;
    t.CurrentPageBlock = block;
    return kept;
}

bool ReadNode(AnchorNode& t, uint32_t block, uint8_t slot) { return ReadNode(t, block, slot, t.PageBuffer.data()); }

// The room for the page below the path's last, a new stretch of the path allocated when the
// last is full; nullptr, error 190 set, when memory is short.
uint8_t* NextPathRoom(AnchorNode& t)
{
    PathBlock* tail = t.PathTail;
    if (tail->Top + 1 >= PathBlockEntries) {
        PathBlock* b = nullptr;
        try {
            b = new PathBlock();
        } catch (const std::bad_alloc&) {
        }
        if (!b) {
            SetError(Tzcommon::ecInsufficientMemory, " [add_path (InternalIndexFunction)]");
            return nullptr;
        }
        b->Previous = tail;
        tail->Next = b;
        t.PathTail = tail = b;
    }
    return (*tail->Pages)[static_cast<std::size_t>(tail->Top + 1)].data();
}

// Pushes the page in the path's next room (NextPathRoom), block, on the path.
void PushPathRoom(AnchorNode& t, uint32_t block, const TKeyRange& range)
{
    PathBlock* tail = t.PathTail;
    ++tail->Top;
    tail->Blocks[static_cast<std::size_t>(tail->Top)] = block;
    tail->Low[static_cast<std::size_t>(tail->Top)] = range.Low;
    tail->High[static_cast<std::size_t>(tail->Top)] = range.High;
}

}  // namespace

namespace {

// The blocks of the pages on the tag's path, the root first; how many.
std::size_t PathBlocks(const AnchorNode& t, std::array<uint32_t, MaxTreeDepth + 1>& above)
{
    std::size_t n = 0;
    if (t.PathHead && t.PathHead->Top >= 0)
        for (PathBlock* b = t.PathHead; b && n < above.size(); b = b->Next) {
            const int top = b == t.PathTail ? b->Top : PathBlockEntries - 1;
            for (int i = 0; i <= top && n < above.size(); ++i)
                above[n++] = b->Blocks[static_cast<std::size_t>(i)];
            if (b == t.PathTail)
                break;
        }
    return n;
}

// The page last pushed on the tag's path, or nullptr when the path is empty.
const uint8_t* PathTop(const AnchorNode& t)
{
    if (!t.PathTail || t.PathTail->Top < 0)
        return nullptr;
    return (*t.PathTail->Pages)[static_cast<std::size_t>(t.PathTail->Top)].data();
}

}  // namespace

bool GoDownOnPath(AnchorNode& t, uint8_t slot, uint32_t block, int entry)
{
    std::array<uint32_t, MaxTreeDepth + 1> above;  // the first n only: every descent runs here
    const std::size_t n = PathBlocks(t, above);
    TKeyRange range;
    if (const uint8_t* parent = n > 0 ? PathTop(t) : nullptr) {
        const auto top = static_cast<std::size_t>(t.PathTail->Top);
        const uint8_t* high = t.PathTail->High[top];
        range = ChildRange(parent, entry, {t.PathTail->Low[top], high, high != nullptr}, t.EntryLength());
    }
    uint8_t* room = t.PathTail ? NextPathRoom(t) : t.PageBuffer.data();
    if (!room)
        return false;
    const bool kept = ReadNode(t, block, slot, room);
    if (DBFError != 0)
        return false;
    if (!PageSound(t, slot, block, t.CurrentPage, std::span(above.data(), n), kept, range, PageRoad::Read)) {
        t.CurrentPage = t.PageBuffer.data();
        t.CurrentEntry = t.CurrentPage + Node::Entries;
        t.PageBuffer.fill(0);  // walked as an empty leaf: nothing of the damage is served
        return false;
    }
    if (!t.PathTail)
        return false;
    PushPathRoom(t, block, range);
    return true;
}

void StandInBuffer(AnchorNode& t)
{
    if (t.CurrentPage == t.PageBuffer.data())
        return;
    const std::ptrdiff_t at = t.CurrentEntry - t.CurrentPage;
    std::memcpy(t.PageBuffer.data(), t.CurrentPage, PageSize);
    t.CurrentPage = t.PageBuffer.data();
    t.CurrentEntry = t.CurrentPage + (at >= 0 && at < std::ptrdiff_t{PageSize} ? at : std::ptrdiff_t{Node::Entries});
}

bool GoDown(AnchorNode& t, uint8_t slot, uint32_t block, int entry)
{
    const bool more = GoDownOnPath(t, slot, block, entry);
    StandInBuffer(t);
    return more;
}

void GetNode(uint32_t block, uint8_t slot)
{
    AnchorNode* t = SlotTag(slot);
    if (!t)
        return;
    if (block == NullNodeBlock) {
        IndexAreaState& a = AreaState(Sel());
        t->CurrentEntry = a.NullNode ? a.NullNode->data() : t->PageBuffer.data() + Node::Entries;
        t->CurrentPage = t->PageBuffer.data();
        return;
    }
    const bool kept = ReadNode(*t, block, slot);
    if (block != 0 && DBFError == 0 && !kept && !PageSound(*t, slot, block, t->CurrentPage, {}, false, {}, PageRoad::Read))
        t->PageBuffer.fill(0);  // walked as an empty leaf: nothing of the damage is served
}

bool StandOnPathTop(AnchorNode& t)
{
    const uint8_t* top = PathTop(t);
    if (!top)
        return false;
    std::memcpy(t.PageBuffer.data(), top, PageSize);
    t.CurrentPage = t.PageBuffer.data();
    t.CurrentPageBlock = t.PathTail->Blocks[static_cast<std::size_t>(t.PathTail->Top)];
    t.CurrentIndex = 0;
    t.CurrentEntry = t.CurrentPage + Node::Entries;
    return true;
}

bool RefuseWalkOutOfOrder(AnchorNode& t, uint8_t slot, const uint8_t* before, bool forward)
{
    std::array<uint32_t, MaxTreeDepth + 1> above{};
    std::size_t n = PathBlocks(t, above);
    n = n > 0 ? n - 1 : 0;  // the page itself is the path's last
    const TKeyRange range = forward ? TKeyRange{before, nullptr} : TKeyRange{nullptr, before};
    return RefusePage(t, slot, t.CurrentPageBlock, std::span(above.data(), n), range,
                      "entry " + std::to_string(t.CurrentIndex) + " sorts " + (forward ? "before" : "after") +
                          " \"" + KeyText(t, before) + "\", the key before it in the walk (an old copy of a page?)");
}

bool AddPath(AnchorNode& t, TKeyRange range)
{
    if (!t.PathTail)
        return false;
    uint8_t* room = NextPathRoom(t);
    if (!room)
        return false;
    std::memcpy(room, t.CurrentPage, PageSize);
    PushPathRoom(t, t.CurrentPageBlock, range);
    return true;
}

uint32_t PopPath(AnchorNode& t)
{
    PathBlock* tail = t.PathTail;
    if (!tail || (tail == t.PathHead && tail->Top <= 0))
        return 0;
    if (tail->Top == 0) {
        PathBlock* prev = tail->Previous;
        prev->Next = nullptr;
        delete tail;
        t.PathTail = tail = prev;
    } else {
        --tail->Top;
        return tail->Blocks[static_cast<std::size_t>(tail->Top)];
    }
    return tail->Blocks[static_cast<std::size_t>(tail->Top)];
}

void ResetPath(AnchorNode& t, uint8_t slot)
{
    AnchorNode* active = SlotTag(1);
    PathBlock* head = active && active->PathHead ? active->PathHead : t.PathHead;
    if (!head)
        return;
    FreePathChainAfter(head);
    head->Top = -1;
    head->Blocks.fill(0);
    t.PathHead = t.PathTail = head;
    if (active)
        active->PathTail = head;
    head->Owner = OwnerStamp(slot);
}

int PathDepthBlocks(const AnchorNode& t)
{
    int n = 0;
    for (PathBlock* b = t.PathHead; b; b = b->Next)
        ++n;
    return n;
}

}  // namespace Tzndx
