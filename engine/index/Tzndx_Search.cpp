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
#include "framework/runtime/text/CodePages.h"

namespace Tzndx {

using namespace Mdxformat;
using Tzcommon::DBFError;
using Tzcommon::SetError;

// =============================================================================================
// Search and navigation

namespace {

constexpr int CodeBelow = -1;                         // in-page search: below the first key
constexpr int CodeAbove = -2;                         // in-page search: above the last key
constexpr uint8_t DescendingFill = 0xFE;              // fills a descending tag's short search key

bool NearSearch = false;

// Lower bound in a page: the entry index, CodeBelow or CodeAbove.
int SearchPage(const AnchorNode& t, uint8_t* page, const uint8_t* key)
{
    int n = PageCount(t, page);
    if (n == 0)
        return CodeBelow;
    // One binary search; only a place before the first key needs a look at that key.
    const int at = LowerBound(t, page, n, key);
    if (at == n)
        return CodeAbove;
    if (at == 0 && KeyCmp(t, key, EntryAt(t, page, 0) + KeyOffset) < 0)
        return CodeBelow;
    return at;
}

void SetEntry(AnchorNode& t, int index)
{
    t.CurrentIndex = index;
    t.CurrentEntry = EntryAt(t, t.CurrentPage, index);
}

bool OnNullNode(const AnchorNode& t) { return Get32(t.CurrentEntry) == NullNodeBlock; }

void CopyEntryKey(AnchorNode& t)
{
    std::memcpy(t.CurrentKey.data(), t.CurrentEntry + KeyOffset, KeyLen(t));
    if (t.CharKey)
        t.CurrentKey[KeyLen(t)] = 0;
}

// The tag can hold no key: an empty table, or a FOR tag that no record has entered.
bool HoldsNoKey(const AnchorNode& t)
{
    Dbf4::WorkAreaType* tb = Table();
    return !tb || tb->Table.NumRecs == 0 || (HasFor(t) && t.Header[TagHeader::KeyPresent] == 0);
}

// First or last key of the tag in slot; the record number, or the record count + 1 when the
// tag is empty (then at BOF and EOF).
int32_t EdgeOf(AnchorNode& t, uint8_t slot, bool last)
{
    Found = false;
    t.AtBof = t.AtEof = false;
    Descend(t, slot, last);
    if (DBFError != 0 || TreeEmpty(t)) {
        t.AtBof = t.AtEof = true;
        return PastEnd();
    }
    Found = true;
    CopyEntryKey(t);
    return EntryRecord(t);
}

// Descends from the root along the lower bound of key, pushing the path; the leaf's code.  The
// pages on the way stay in the path's rooms: only the leaf is copied into the tag's buffer.
int DescendFor(AnchorNode& t, uint8_t slot, const uint8_t* key)
{
    ResetPath(t, slot);
    bool more = GoDownOnPath(t, slot, t.RootBlock(), 0);
    int code = SearchPage(t, t.CurrentPage, key);
    while (more && !IsLeaf(t, t.CurrentPage)) {
        const int entry = code == CodeAbove ? PageCount(t, t.CurrentPage) : std::max(code, 0);
        more = GoDownOnPath(t, slot, Get32(EntryAt(t, t.CurrentPage, entry)), entry);
        code = SearchPage(t, t.CurrentPage, key);
    }
    StandInBuffer(t);
    return code;
}

// Goes on over the entries equal to key until one holds recNo; false when none does.
bool StepToRecord(AnchorNode& t, uint8_t slot, const uint8_t* key, int32_t recNo)
{
    for (int32_t budget = PastEnd(); EntryRecord(t) != recNo; --budget)
        if (budget <= 0 || !Step(t, slot, true) || KeyCmp(t, key, t.CurrentEntry + KeyOffset) != 0)
            return false;
    return true;
}

// Finds the active tag's place again after its path was used by another tag or program:
// the key of the entry it stood on (or its current key), then that record among equal keys;
// true there.  When another program's change took the record from under those keys (it changed
// the record's key, or the record left the tag), the tag stands where the record stood: on the
// first key not below the entry's key, or past the last key (at EOF); false then.  A record
// missing from its keys otherwise is damage: error 254, the tag on its current key.
bool Reposition(AnchorNode& t, const char* context, bool changedByOthers)
{
    int32_t stoodOn = EntryRecord(t);
    std::array<uint8_t, KeyBufferSize> entryKey{};
    std::memcpy(entryKey.data(), t.CurrentEntry + KeyOffset, KeyLen(t));
    bool wasBof = t.AtBof, wasEof = t.AtEof;
    for (const uint8_t* key : {static_cast<const uint8_t*>(entryKey.data()),
                               reinterpret_cast<const uint8_t*>(t.CurrentKey.data())}) {
        if (Seek(t, 1, key) && StepToRecord(t, 1, key, stoodOn)) {
            t.AtBof = wasBof;
            t.AtEof = wasEof;
            return true;
        }
    }
    if (changedByOthers && DBFError == 0) {
        Seek(t, 1, entryKey.data());
        return false;
    }
    SetError(ecBadNode, std::string(" [") + context + "]");
    Seek(t, 1, reinterpret_cast<const uint8_t*>(t.CurrentKey.data()));
    return true;
}

// The active tag on the entry that the key change now running made for record rec, in the
// leaf it noted (TLanding): the page and entry that Seek and StepToRecord would find.  The path
// above the leaf stays another's, so that a move from here seeks the entry's place first
// (MoveKey): a run of appends moves nowhere between them.  False, nothing changed, when there
// is no such landing.
bool StandOnLanding(AnchorNode& t, int32_t rec, const uint8_t* key)
{
    AnchorNode::TLanding* land = t.Landing.get();
    if (!land || !std::exchange(land->Valid, false) || land->Record != rec)
        return false;
    const uint8_t* entry = land->Leaf.data() + Node::Entries + static_cast<std::size_t>(land->Index) * t.EntryLength();
    if (land->Index >= PageCount(t, land->Leaf.data()) || static_cast<int32_t>(Get32(entry)) != rec ||
        KeyCmp(t, key, entry + KeyOffset) != 0)
        return false;
    MarkPathStale(t);
    t.CurrentPageBlock = land->Block;
    std::memcpy(t.PageBuffer.data(), land->Leaf.data(), PageSize);
    t.CurrentPage = t.PageBuffer.data();
    t.AtBof = t.AtEof = false;
    SetEntry(t, land->Index);
    return true;
}

bool PathIsOthers(const AnchorNode& t) { return !t.PathHead || t.PathHead->Owner != OwnerStamp(1); }

// Whether the active tag's current entry holds the key its record makes (the tag's current
// key, made from the record read); else error 222 naming the file, the tag, the page and the
// record: the entry names another record than its own (a record number damaged).
bool EntryKeyIsRecords(AnchorNode& t)
{
    const uint8_t* held = t.CurrentEntry + KeyOffset;
    const auto* made = reinterpret_cast<const uint8_t*>(t.CurrentKey.data());
    if (SameKey(held, made, KeyLen(t)))
        return true;
    SetError(ecBadIndex, "Damaged index " + TagContext(1) + ", page " + std::to_string(t.CurrentPageBlock) +
                             ": entry " + std::to_string(t.CurrentIndex) + " names record " +
                             std::to_string(EntryRecord(t)) + ", whose key is \"" + KeyText(t, made) +
                             "\", not \"" + KeyText(t, held) + "\" [Find]");
    return false;
}

// The table to its end-of-file record, the active tag on the null entry past its last key.
// The path is left as it is: every move from the null entry descends to the last key first.
void StandPastEnd(AnchorNode& t)
{
    Dbf4::Dbf4RawGoNoSync(PastEnd());
    t.AtEof = true;
    GetNode(NullNodeBlock, 1);
}

// The table to its end-of-file record, the active tag past its last key.
void GoEof(AnchorNode& t)
{
    EdgeOf(t, 1, true);
    StandPastEnd(t);
}

// A search that met damage (or a failed read) answers nothing made up from the tag: the table
// goes to its end, nothing is found, and the error word stays for the caller.
void RefuseAnswer(AnchorNode& t)
{
    const uint16_t code = DBFError;
    const std::string text = Tzcommon::ErrorMessage;
    StandPastEnd(t);
    Found = false;
    Tzcommon::StoreError(code, text);
}

// The search key of a text: the tag's key bytes, and the length to compare.
std::array<uint8_t, KeyBufferSize> SearchKey(const AnchorNode& t, std::string_view text, std::size_t& compareLength)
{
    std::array<uint8_t, KeyBufferSize> key{};
    std::size_t len = KeyLen(t);
    compareLength = len;
    switch (t.KeyType()) {
    case 'C': {
        // Converted in the key's own bytes: a lookup makes no string of its key.
        const std::string_view s = text.substr(0, len);
        std::size_t n = s.size();
        std::memcpy(key.data(), s.data(), n);
        if (ExactOn && n < len) {
            std::memset(key.data() + n, ' ', len - n);
            n = len;
        }
        if (Dbf4::WorkAreaType* tb = Table(); tb && tb->Table.OemText)
            CodePages::AnsiToOemBuff(key.data(), n);
        if (n < len) {
            compareLength = n;
            if (t.Descending)
                std::memset(key.data() + n, DescendingFill, len - n);
        }
        break;
    }
    case 'D': {
        double d = Tzndxlow::CtoDInternal(Tzcommon::TrimAll(std::string(text)));
        std::memcpy(key.data(), &d, sizeof d);
        break;
    }
    default: {
        Tzndxlow::BCDType b;
        std::string s(text);
        Tzndxlow::chars2bcd(&b, s.c_str(), static_cast<uint8_t>(std::min<std::size_t>(s.size(), UINT8_MAX)),
                            t.KeyExpr ? t.KeyExpr->ResultDec : 0);
        std::memcpy(key.data(), b.bytes.data(), Tzndxlow::BCDKeySize);
        break;
    }
    }
    return key;
}

bool KeysMatch(const AnchorNode& t, const uint8_t* a, const uint8_t* b, std::size_t compareLength)
{
    if (t.CharKey)
        return std::memcmp(a, b, compareLength) == 0;
    return KeyCmp(t, a, b) == 0;
}

}  // namespace

// After another program's change: the tag headers again (IndexChangedByOthers) and the record
// count, so that its new records can be reached.
bool CatchUpWithOthers()
{
    if (!IndexChangedByOthers())
        return false;
    if (Dbf4::WorkAreaType* tb = Table())
        Dbf4::RefreshRecCount(*tb);
    return true;
}

uint8_t* EntryAt(const AnchorNode& t, uint8_t* page, int i)
{
    return page + Node::Entries + static_cast<std::size_t>(i) * t.EntryLength();
}

int KeyCmp(const AnchorNode& t, const void* a, const void* b) { return t.Compare(a, b, t.KeyLength()); }

int LowerBound(const AnchorNode& t, const uint8_t* page, int count, const uint8_t* key)
{
    return KeyOrder(t.Compare, t.KeyLength()).LowerBound(page + Node::Entries + KeyOffset, count, t.EntryLength(), key);
}

std::size_t KeyLen(const AnchorNode& t) { return std::min<std::size_t>(t.KeyLength(), MaxKeyLength); }

bool HasFor(const AnchorNode& t) { return t.Header[TagHeader::HasFor] != 0; }

// Puts the tag in slot on the first key not below key; true when that key equals it.  Past
// the last key the tag is at EOF on the slot after the last entry.
bool Seek(AnchorNode& t, uint8_t slot, const uint8_t* key)
{
    DBFError = 0;
    if (HoldsNoKey(t)) {
        EdgeOf(t, slot, false);
        return false;
    }
    t.AtBof = t.AtEof = false;
    int code = DescendFor(t, slot, key);
    int n = PageCount(t, t.CurrentPage);
    if (DBFError != 0 || (n == 0 && IsLeaf(t, t.CurrentPage))) {
        t.AtBof = t.AtEof = true;
        SetEntry(t, 0);
        return false;
    }
    if (code == CodeBelow) {
        SetEntry(t, 0);
        return false;
    }
    if (code == CodeAbove) {
        // Separators are exact, so only the last leaf ends below a key; a tree from elsewhere
        // may still have the next key in the following leaf.
        SetEntry(t, n - 1);
        if (!Step(t, slot, true)) {
            Descend(t, slot, true);
            SetEntry(t, PageCount(t, t.CurrentPage));
            t.AtEof = true;
            return false;
        }
    } else {
        SetEntry(t, code);
    }
    return KeyCmp(t, key, t.CurrentEntry + KeyOffset) == 0;
}

// Text of a key for messages.
std::string KeyText(const AnchorNode& t, const uint8_t* key)
{
    switch (t.KeyType()) {
    case 'C': return Tzcommon::TrimAll(std::string(reinterpret_cast<const char*>(key), KeyLen(t)));
    case 'D': {
        double d = 0;
        std::memcpy(&d, key, sizeof d);
        return Tzndxlow::InternalToDate(d);
    }
    default: {
        static const char* digits = "0123456789ABCDEF";
        std::string h;
        for (std::size_t i = 0; i < KeyLen(t); ++i) {
            h += digits[key[i] >> 4];
            h += digits[key[i] & 15];
        }
        return h;
    }
    }
}

// Marks the active tag's path as another's, so that its next movement seeks its place again.
void MarkPathStale(AnchorNode& t)
{
    if (t.PathHead)
        t.PathHead->Owner = 0;
}

void Find(std::string_view key)
{
    key = key.substr(0, MaxKeyLength);
    Found = false;
    if (Dbf4::NotInUseError("Find"))
        return;
    IndexAreaState& a = AreaState(Sel());
    AnchorNode* t = a.Slots[1].get();
    if (!t) {
        SetError(ecIndexNotOpen, "Index not open. (DBF=" + TableName() + ") [Find]");
        return;
    }
    if (a.NaturalOrder) {
        SetError(ecBadNode, "Cannot use Find() with index order 0 (natural order) [Find]");
        return;
    }
    if (key.empty())
        return;
    DBFError = 0;
    WorkingSlot = 1;
    if (HoldsNoKey(*t)) {
        SetReadSemaphore(true);
        const bool refused = TagsRefused() || (CatchUpWithOthers(), TagDamaged(*t, 1));
        SetReadSemaphore(false);
        if (refused)
            return;
        if (HoldsNoKey(*t)) {
            GoEof(*t);
            Found = false;
            return;
        }
    }
    std::size_t compareLength = 0;
    std::array<uint8_t, KeyBufferSize> search = SearchKey(*t, key, compareLength);
    {
        // The tag is sought and the records read in one read section, so that no other program
        // changes a record and its keys in between: the record found is under the key found.
        TReadSectionHold section;
        if (TagsRefused())
            return;
        CatchUpWithOthers();
        if (TagDamaged(*t, 1))
            return;
        Seek(*t, 1, search.data());
        if (DBFError != 0) {
            // A damaged page (reported already) or a failed read.
            RefuseAnswer(*t);
            return;
        }
        if (t->AtEof && t->AtBof) {
            GoEof(*t);
            Found = false;
            return;
        }
        if (t->AtEof)
            SetEntry(*t, std::max(0, t->CurrentIndex - 1));
        // Keys matching the search start at its lower bound: when that one differs, no record
        // need be read to know that none matches.
        if (!NearSearch && (t->AtEof || !KeysMatch(*t, search.data(), t->CurrentEntry + KeyOffset, compareLength))) {
            StandPastEnd(*t);
            return;
        }
        int32_t read = EntryRecord(*t);
        Dbf4::Dbf4RawGoNoSync(read);
        // A sound tag holds each record once; a damaged one may lead round in a circle.
        for (int32_t budget = PastEnd(); !Dbf4::Dbf4ValidRecFunc() && !t->AtEof; --budget) {
            if (budget <= 0 || !Step(*t, 1, true)) {
                t->AtEof = true;
                break;
            }
            read = EntryRecord(*t);
            Dbf4::Dbf4RawGoNoSync(read);
        }
        CopyEntryKey(*t);
        Found = !t->AtEof && KeysMatch(*t, search.data(), t->CurrentEntry + KeyOffset, compareLength);
        if (!Found && !NearSearch) {
            // The search's one descent is all a miss costs: nothing reads the last key from here.
            StandPastEnd(*t);
            return;
        }
        // The record under the entry found was read in this read section already, unless the
        // entry is another one or the read failed.
        if (EntryRecord(*t) != read || DBFError != 0 || Dbf4::RecNo() != read)
            Dbf4::Dbf4RawGoNoSync(EntryRecord(*t));
        // The key the record makes is the tag's current key anyway: an entry whose record makes
        // another key names the wrong record, and the answer is that damage, not the record.
        KeyMakerSlot = 1;
        CopyCurrentKey(*t);
        if (DBFError == 0 && !t->AtEof && !EntryKeyIsRecords(*t)) {
            RefuseAnswer(*t);
            return;
        }
    }
    // Set_Relation_To runs the relation it installs: the area's own, for the record found.
    if (Dbf4::WorkAreaType* tb = Table(); tb && tb->Relation)
        Dbf4::Set_Relation_To(std::move(tb->Relation));
}

void FindNear(std::string_view key)
{
    key = key.substr(0, MaxKeyLength);
    Found = false;
    if (key.empty())
        return;
    Dbf4::WorkAreaType* tb = Table();
    Dbf4::TRelationProc relation = tb ? std::move(tb->Relation) : nullptr;
    if (tb)
        tb->Relation = nullptr;
    bool exact = std::exchange(ExactOn, false);
    NearSearch = true;
    try {
        Find(key);
    } catch (...) {
        NearSearch = false;
        ExactOn = exact;
        if (tb)
            tb->Relation = std::move(relation);
        throw;
    }
    NearSearch = false;
    ExactOn = exact;
    if (tb) {
        tb->Relation = std::move(relation);
        bool savedFound = Found;
        if (tb->Relation && tb->Table.RecNum >= 1 && tb->Table.RecNum <= tb->Table.NumRecs)
            Dbf4::Dbf4RawGo(tb->Table.RecNum);
        Found = savedFound;
    }
}

namespace {

// First or last key of the active order; in natural order the first or last record number.
int32_t ActiveEdge(bool last)
{
    Found = false;
    IndexAreaState* a = Cur();
    AnchorNode* t = SlotTag(1);
    if (!a || !t) {
        SetError(ecIndexNotOpen, "Index not open. (DBF=" + TableName() + ") [_FindFirst/LastRec]");
        return 0;
    }
    if (a->NaturalOrder) {
        int32_t n = Table() ? Table()->Table.NumRecs : 0;
        Found = n > 0;
        return last ? std::max<int32_t>(n, 1) : 1;
    }
    if (TagsRefused())
        return PastEnd();
    CatchUpWithOthers();
    if (TagDamaged(*t, 1))
        return PastEnd();
    return EdgeOf(*t, 1, last);
}

}  // namespace

int32_t FindFirstRec() { return ActiveEdge(false); }
int32_t FindLastRec() { return ActiveEdge(true); }

namespace {

// Next (forward) or prior key of the active order.
int32_t MoveKey(bool forward)
{
    Found = false;
    IndexAreaState* a = Cur();
    AnchorNode* t = SlotTag(1);
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !t || !tb)
        return PastEnd();
    Tzdbflow::dbfRecord& table = tb->Table;
    if (a->NaturalOrder) {
        if (forward) {
            if (table.RecNum < table.NumRecs)
                return table.RecNum + 1;
            table.Eof = true;
        } else {
            if (table.RecNum >= 2)
                return table.RecNum - 1;
            table.Bof = true;
        }
        return table.RecNum;
    }
    if (TagsRefused()) {
        t->AtBof = t->AtEof = true;
        return PastEnd();
    }
    const bool changedByOthers = CatchUpWithOthers();
    if (changedByOthers)
        MarkPathStale(*t);
    if (TagDamaged(*t, 1)) {
        t->AtBof = t->AtEof = true;
        return PastEnd();
    }
    if (HoldsNoKey(*t)) {
        t->AtBof = t->AtEof = true;
        return PastEnd();
    }
    if (forward) {
        t->AtBof = false;
        if (t->AtEof || OnNullNode(*t)) {
            int32_t last = EdgeOf(*t, 1, true);
            GetNode(NullNodeBlock, 1);
            t->AtEof = true;
            Found = false;
            return last;
        }
    } else {
        // Past the end the previous key is the last; a near search that ran past the last key
        // stands on it already, so the move goes on from there.
        if (OnNullNode(*t))
            return EdgeOf(*t, 1, true);
        if (t->AtBof)
            return EntryRecord(*t);
    }
    if (PathIsOthers(*t) && !Reposition(*t, forward ? "_FindNextRec" : "_FindPriorRec", changedByOthers)) {
        // The record left its place meanwhile: the key now at that place is the next one going
        // forward, the one before it going back.  The record itself, met there at a new key,
        // was passed already.
        const int32_t current = table.RecNum;
        bool moved = forward ? !t->AtEof : Step(*t, 1, false);
        if (moved && EntryRecord(*t) == current)
            moved = Step(*t, 1, forward);
        if (!moved) {
            Descend(*t, 1, forward);
            (forward ? t->AtEof : t->AtBof) = true;
            Found = false;
            return current;
        }
        t->AtBof = t->AtEof = false;
        Found = true;
        CopyEntryKey(*t);
        return EntryRecord(*t);
    }
    int32_t here = EntryRecord(*t);
    if (!Step(*t, 1, forward)) {
        // Step climbed to the root: stand on the edge entry again.
        Descend(*t, 1, forward);
        (forward ? t->AtEof : t->AtBof) = true;
        Found = false;
        return here;
    }
    t->AtEof = false;
    Found = true;
    CopyEntryKey(*t);
    return EntryRecord(*t);
}

}  // namespace

int32_t FindNextRec() { return MoveKey(true); }
int32_t FindPriorRec() { return MoveKey(false); }

namespace {

// The current record as the file holds it now, when another program changed it since this area
// read it: true once the area took it (record buffer and typed record); false when it is as it
// was, or cannot be read (the error word then says why).
bool TakeRecordChangedByOthers(Dbf4::WorkAreaType& tb, int32_t rec)
{
    if (tb.Exclusive)
        return false;
    const std::vector<uint8_t> held = tb.Table.RecBuf;
    Dbf4::Dbf4RawGoNoSync(rec);
    return DBFError == 0 && tb.Table.RecBuf != held;
}

// The outcome of one pass of SyncTags over the tags.
enum class TSyncPass : uint8_t { Done, RecordChanged };

}  // namespace

void SyncTags(bool allTags, const std::string* activeKey)
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb || !a->Slots[1])
        return;
    // Inside a read section no other program is between a record's write and its key change:
    // the tags and the records agree while the keys are sought.
    TReadSectionHold section;
    if (TagsRefused())
        return;
    if (CatchUpWithOthers() && a->Slots[1]->Landing)
        a->Slots[1]->Landing->Valid = false;  // noted before another program's change
    if (TagDamaged(*a->Slots[1], 1))
        return;
    if (a->NaturalOrder && !allTags) {
        // Natural order moves by record number: the active tag seeks its place when an order
        // is set again (Set_Order_To syncs), not on every move and write.
        MarkPathStale(*a->Slots[1]);
        return;
    }
    bool natural = std::exchange(a->NaturalOrder, false);
    bool savedFound = Found;
    uint8_t savedWorking = WorkingSlot, savedMaker = KeyMakerSlot;
    const int32_t rec = tb->Table.RecNum;
    const bool onRecord = rec >= 1 && rec <= tb->Table.NumRecs;
    // One pass over the tags with the record the area holds.  A record that another program
    // changed after this area read it is not under the keys it makes (nor is one read between
    // another program's record write and its key change): the area then takes the record as it
    // is now, once, and the tags are sought again.
    auto pass = [&](bool mayRetake) {
        for (uint8_t slot = 1; slot <= (allTags ? MaxTags : 1); ++slot) {
            AnchorNode* t = a->Slots[slot].get();
            if (!t || TagDamaged(*t, slot))
                continue;
            WorkingSlot = KeyMakerSlot = slot;
            if (onRecord && ForHolds(slot)) {
                const bool madeKey = slot == 1 && activeKey && mayRetake;
                std::string key = madeKey ? *activeKey : TagKey(slot);
                const auto* k = reinterpret_cast<const uint8_t*>(key.data());
                bool unique = t->Header[TagHeader::Unique] != 0;
                if (madeKey && StandOnLanding(*t, rec, k)) {
                    CopyEntryKey(*t);
                    continue;
                }
                const bool found = Seek(*t, slot, k);
                const bool onIt = found && (unique ? EntryRecord(*t) == rec : StepToRecord(*t, slot, k, rec));
                if (DBFError != 0)
                    break;  // a damaged page or a failed read, not a missing key: its error stands
                if (!onIt && mayRetake && DBFError == 0 && TakeRecordChangedByOthers(*tb, rec))
                    return TSyncPass::RecordChanged;
                if (!found) {
                    SetError(ecKeyNotInIndex, "Key: \"" + KeyText(*t, k) + "\" not in index: " + TagContext(slot) +
                                                  ". [SyncIndex-1] Record: " + std::to_string(rec));
                    break;
                }
                if (!unique && !onIt) {
                    SetError(ecKeyNotInIndex, "Record with key: \"" + KeyText(*t, k) + "\" not in index: " +
                                                  TagContext(slot) + ". [SyncIndex-2]");
                    break;
                }
                CopyEntryKey(*t);
            } else if (slot == 1) {
                t->AtEof = true;
                GetNode(NullNodeBlock, 1);
            } else {
                EdgeOf(*t, slot, true);
            }
        }
        return TSyncPass::Done;
    };
    if (pass(true) == TSyncPass::RecordChanged)
        (void)pass(false);
    if (allTags)
        if (AnchorNode* t = a->Slots[1].get())
            MarkPathStale(*t);
    a->NaturalOrder = natural;
    WorkingSlot = savedWorking;
    KeyMakerSlot = savedMaker;
    Found = savedFound;
}

void SyncIndex(bool allTags) { SyncTags(allTags, nullptr); }

}  // namespace Tzndx
