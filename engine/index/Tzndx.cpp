#include "engine/index/Tzndx.h"
#include "engine/index/Tzndx_internal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <utility>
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

std::array<std::unique_ptr<IndexAreaState>, IndexAreaCount + 1> Areas;

bool Found = false;
bool NeverCacheIndexes = false;
std::string SemaphoreDir;
uint16_t SemaphoreTimeOut = DefaultSemaphoreTimeOut;
uint8_t WorkingSlot = 1;
uint8_t KeyMakerSlot = 1;
std::function<void(const std::string&)> WriteSectionSeam;
std::function<void(const std::string&)> ReadSectionSeam;

std::string SetSemaphoreDir(std::string folder) { return std::exchange(SemaphoreDir, std::move(folder)); }
uint16_t SetSemaphoreTimeOut(uint16_t seconds) { return std::exchange(SemaphoreTimeOut, seconds); }

namespace {

const std::string OpenContext = " [OpenIndex/Set_Index_To]";
constexpr uint32_t EmptyTablePathBlock = 1;
bool IndexFlush = false;
bool TagsOfFile(const std::string& file, std::vector<TTagInfo>& tags, bool& rebuildPending);

// A program killed in a run of writes to an exclusive table leaves whole records that the
// table's header does not count yet (it is written when the table is flushed or closed); the
// table's open counted them, and the header counts them before the tags are built again, so
// that the header, the tags and every reader agree on the records.
void CountRecordsLeftBehind()
{
    Dbf4::WorkAreaType* area = Dbf4::SelectedArea();
    if (!area || !area->Table.DFile.CanWrite() || area->Table.Status != Tzdbflow::Appended)
        return;
    Tzdbflow::FlushAfterAppend(area->Table);  // a failure leaves the count to the close
    DBFError = 0;
}

// An index whose tags may no longer follow the table (a pack that did not finish) is built
// again from its own tag definitions before it is opened; false (error set) when that fails,
// so that no search ever runs on such tags.
bool RebuildIfPending(const std::string& file)
{
    std::vector<TTagInfo> tags;
    bool pending = false;
    if (!TagsOfFile(file, tags, pending) || !pending)
        return true;  // an unreadable file is reported by the open itself
    CountRecordsLeftBehind();
    if (BuildIndexFile(tags, file, true))
        return true;
    const uint16_t code = DBFError ? DBFError : ecBadIndex;
    SetError(code, "The index " + file + " was left by a pack that did not finish and cannot be rebuilt now: " +
                       Tzcommon::ErrorMessage + OpenContext);
    return false;
}

// A writer that died inside its write section (the semaphore file's mark) may have left a page
// of the production index half-written: a power loss tears the write in flight.  Such an index
// is built again from its own tag definitions by a program that may write the table, as the
// mark asks, rather than refused; true when that was done.  A program that may not write it is
// refused with the reason (error set, false); so is an index that cannot be rebuilt.
bool RebuildDamagedIndexLeftByDeadWriter(const std::string& file, uint16_t code, const std::string& fault)
{
    Dbf4::WorkAreaType* area = Table();
    if (code != ecBadIndex || !area || FileModel::ResolvePath(file) != FileModel::ResolvePath(IndexNameFor("")) ||
        !SemaphoreFileMarked(SemaphoreFilename()))
        return false;
    std::vector<TTagInfo> tags;
    bool pending = false;
    if (!area->Table.DFile.CanWrite() || !TagsOfFile(file, tags, pending) || tags.empty()) {
        SetError(code, fault + "; " + SemaphoreMarkReason(SemaphoreFilename()) +
                           ": open " + TableName() + " once in a program that may write it (it builds the index "
                           "again), then read it again");
        return false;
    }
    CountRecordsLeftBehind();
    if (BuildIndexFile(tags, file, true))
        return true;
    SetError(DBFError ? DBFError : code, fault + "; it cannot be built again now: " + Tzcommon::ErrorMessage);
    return false;
}
uint16_t CacheSize = DefaultCacheSize;

PathBlock* SharedHead = nullptr;
int SharedHeadUsers = 0;

void ReportOpen(uint16_t code, const std::string& text, const std::string& file)
{
    SetError(code, text + file + OpenContext);
}

int CompareBackwards(int (*cmp)(const void*, const void*, uint16_t), const void* a, const void* b, uint16_t n)
{
    return cmp(b, a, n);
}

void AttachPath(AnchorNode& t)
{
    if (!SharedHead)
        SharedHead = new PathBlock();
    t.PathHead = t.PathTail = SharedHead;
}

void ReleasePath(AnchorNode& t)
{
    if (!t.PathHead)
        return;
    t.PathHead = t.PathTail = nullptr;
}

void SetEmptyTablePage(AnchorNode& t, uint8_t slot)
{
    t.AtBof = t.AtEof = true;
    if (t.CharKey) {
        std::fill(t.CurrentKey.begin(), t.CurrentKey.begin() + std::min<std::size_t>(t.KeyLength(), MaxKeyLength), ' ');
        t.CurrentKey[std::min<std::size_t>(t.KeyLength(), MaxKeyLength)] = 0;
    }
    t.PageBuffer.fill(0);
    t.CurrentPage = t.PageBuffer.data();
    t.CurrentPageBlock = EmptyTablePathBlock;
    t.CurrentIndex = 0;
    t.CurrentEntry = t.CurrentPage + Node::Entries;
    if (slot == 1 && t.PathHead) {
        ResetPath(t, slot);
        t.PathHead->Top = 0;
        t.PathHead->Blocks[0] = EmptyTablePathBlock;
        t.PathHead->Low[0] = t.PathHead->High[0] = nullptr;
        (*t.PathHead->Pages)[0].fill(0);
    }
}

// While tags are opened, a damaged page is only stored: the open reports it once, with the
// file's name.
bool OpeningTags = false;

// The limits a page of tag t keeps on road.  fresh: the index file's and the table's sizes
// and the header's count of blocks asked anew, as another program may have added pages and
// records since this program last looked.
TPageLimits LimitsOf(AnchorNode& t, bool fresh, PageRoad road)
{
    TPageLimits l;
    l.EntryLength = t.EntryLength();
    const uint16_t stored = Get16(&t.Header[TagHeader::MaxKeys]), fits = KeysPerPage(l.EntryLength);
    l.MaxKeys = stored >= 1 && stored <= fits ? stored : fits;
    l.FileSize = t.Descriptor ? t.Descriptor->File.KnownSize() : 0;
    Dbf4::WorkAreaType* tb = Table();
    if (fresh) {
        if (t.Descriptor)
            (void)t.Descriptor->File.Size(l.FileSize);
        if (t.Descriptor)
            CatchUpBlocksInUse(*t.Descriptor);
        if (tb)
            Dbf4::RefreshRecCount(*tb);
    }
    if (t.Descriptor && t.Descriptor->Header)
        l.BlocksInUse = Get32(&(*t.Descriptor->Header)[Header::LastBlock]);
    // Pages added and kept back lie past the file's end until they are written: they are
    // inside the index all the same.
    if (const IndexAreaState* cur = Cur(); cur && t.Descriptor == &cur->Mdx)
        l.FileSize = std::max(l.FileSize, KeptFileEnd(Sel()));
    l.MaxRecNo = tb && tb->Table.NumRecs > 0 ? static_cast<uint32_t>(tb->Table.NumRecs) : 0;
    l.Compare = t.Compare;
    l.KeyLength = t.KeyLength();
    // A key change works on one record, whose key may be out of the tag meanwhile (between a
    // replace's old key and its new one, or before an appended record's key goes in): the
    // other records' keys are there all the same.
    const uint32_t keyed = road == PageRoad::Read ? l.MaxRecNo : l.MaxRecNo > 0 ? l.MaxRecNo - 1 : 0;
    l.KeysRequired = keyed > 0 && !HasFor(t);
    l.RootKeys = t.KeyPerRecord ? keyed : 0;
    l.Numeric = t.NumericKeys;
    return l;
}

// The fault of a page read (one kept back: its place only).  A page is checked once while its
// bytes stay the same (CheckedPages); a leaf kept back changes at nearly every edit and its
// place is checked at once, so it is not noted.  Nor is a leaf a key change reads: the change
// rewrites it and keeps it back, so a copy of it as read would never match again and would
// only take a place in the page budget from the pages above it.
std::string CheckedPage(AnchorNode& t, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                        bool kept, const TPageLimits& limits, PageRoad road, bool inStore)
{
    const auto check = [&] {
        return kept ? PlaceFault(page, block, above, limits) : PageReadFault(page, block, above, limits);
    };
    // A page above the leaves kept back, read where it lies in the store: its place is
    // checked again only when it changed or the road to it did.  A leaf's is not held here:
    // it changes at nearly every edit (an insertion notes its own, HoldRewritten).
    if (t.Descriptor && kept && inStore && KeptPlaceHeldAt(page, above, limits.FileSize))
        return {};
    if (!t.Descriptor || (kept && IsLeaf(t, page)))
        return check();
    if (kept && !inStore && KeptPlaceHeld(Sel(), block, page, above, limits.FileSize))
        return {};
    if (kept && IsKeptPage(Sel(), block, page)) {
        std::string fault = check();
        if (fault.empty())
            HoldKeptPlace(Sel(), block, page, above, limits.FileSize);
        return fault;
    }
    std::unique_ptr<CheckedPages>& checked = t.Descriptor->Checked;
    if (checked && checked->Passed(block, page, above, limits, kept))
        return {};
    std::string fault = check();
    if (fault.empty() && !(road == PageRoad::KeyChange && IsLeaf(t, page))) {
        if (!checked)
            checked = std::make_unique<CheckedPages>();
        checked->Note(block, page, above, limits, kept);
    }
    return fault;
}

// The whole rule for a page: what it holds, where it stands, and its keys against the keys
// above it.
std::string FaultOnRoad(AnchorNode& t, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
                        bool kept, const TKeyRange& range, const TPageLimits& limits, PageRoad road,
                        bool inStore = false)
{
    if (std::string fault = CheckedPage(t, block, page, above, kept, limits, road, inStore); !fault.empty())
        return fault;
    return RangeFault(page, range, limits);
}

// Whether the root of a FOR tag (read from block), sound by its own bytes, is sound against the
// records (EmptyRootFault); an emptied one is refused, and the index marked for a rebuild:
// every key of the tag is lost, and only a build from the records brings them back.
[[gnu::noinline]] bool ForRootSound(AnchorNode& t, uint8_t slot, uint32_t block, const uint8_t* page,
                                    PageRoad road)
{
    const std::string fault = EmptyRootFault(t, slot, page, {}, road);
    if (fault.empty())
        return true;
    RefusePage(t, slot, block, {}, {}, fault);
    const uint16_t code = DBFError;
    const std::string text = Tzcommon::ErrorMessage;
    {
        Tzcommon::TAutoHaltOff quiet;
        (void)MarkIndexForRebuild();
    }
    Tzcommon::StoreError(code, text);
    return false;
}

}  // namespace

// While tags are opened the fault ("page N: ...") is only stored, for the open to report.
TPageLimits PageLimitsOf(AnchorNode& t, PageRoad road) { return LimitsOf(t, false, road); }

bool PageSound(AnchorNode& t, uint8_t slot, uint32_t block, const uint8_t* page, std::span<const uint32_t> above,
               bool kept, const TKeyRange& range, PageRoad road, const TPageLimits* known, bool inStore)
{
    // A root of a FOR tag is checked against the records as well (ForRootSound).
    const bool forRoot = above.empty() && HasFor(t);
    const bool sound = known ? FaultOnRoad(t, block, page, above, kept, range, *known, road, inStore).empty()
                             : FaultOnRoad(t, block, page, above, kept, range, LimitsOf(t, false, road), road).empty();
    if (sound)
        return !forRoot || ForRootSound(t, slot, block, page, road);
    std::string fault = FaultOnRoad(t, block, page, above, kept, range, LimitsOf(t, true, road), road, inStore);
    if (fault.empty())
        return !forRoot || ForRootSound(t, slot, block, page, road);
    return RefusePage(t, slot, block, above, range, fault);
}

bool RefusePage(AnchorNode& t, uint8_t slot, uint32_t block, std::span<const uint32_t> above, const TKeyRange& range,
                const std::string& fault)
{
    const std::string text = "page " + std::to_string(block) + ": " + fault;
    t.Damage = "Damaged index " + TagContext(slot) + ", " + text;
    t.DamageBlock = block;
    t.DamageAbove.assign(above.begin(), above.end());
    const auto key = [&](const uint8_t* k) { return k ? std::string(reinterpret_cast<const char*>(k), KeyLen(t)) : std::string(); };
    t.DamageLow = key(range.Low);
    t.DamageHigh = key(range.High);
    t.DamageHighExact = range.HighExact;
    if (OpeningTags)
        Tzcommon::StoreError(ecBadIndex, text);
    else
        SetError(ecBadIndex, t.Damage + " [GetNode]");
    return false;
}

bool TagDamaged(AnchorNode& t, uint8_t slot)
{
    if (t.Damage.empty())
        return false;
    // The page as the file holds it now, where it was met: another program (or a copy put
    // back) may have mended it since.
    if (t.Descriptor && t.DamageBlock >= FirstPageBlock) {
        const uint16_t before = std::exchange(DBFError, 0);
        Page page{};
        const bool kept = SeekAndRead(Sel(), slot, t.DamageBlock, page.data());
        const auto key = [](const std::string& k) { return k.empty() ? nullptr : reinterpret_cast<const uint8_t*>(k.data()); };
        const bool sound = DBFError == 0 && FaultOnRoad(t, t.DamageBlock, page.data(), t.DamageAbove, kept,
                                                        {key(t.DamageLow), key(t.DamageHigh), t.DamageHighExact},
                                                        LimitsOf(t, true, PageRoad::Read), PageRoad::Read)
                                                .empty();
        DBFError = before;
        if (sound) {
            t.Damage.clear();
            return false;
        }
    }
    Tzcommon::StoreError(ecBadIndex, t.Damage);
    return true;
}

void ForgetDamage()
{
    IndexAreaState* a = Cur();
    if (!a)
        return;
    for (auto& t : a->Slots)
        if (t) {
            t->Damage.clear();
            t->EmptyRootSoundAt = -1;
        }
}

namespace {

// Opens tag n into slot n; 0 or the error code with its text.
uint16_t OpenTag(IndexAreaState& a, uint8_t n, std::string& text)
{
    auto t = std::make_unique<AnchorNode>();
    t->TagNo = n;
    t->Descriptor = &a.Mdx;
    if (!ReadHeaderImage(a.Mdx, n, t->Header.data())) {
        text = "Unable to open index: ";
        return ecBadIndex;
    }
    t->CurrentPage = t->PageBuffer.data();
    t->CurrentEntry = t->CurrentPage + Node::Entries;
    TagHeaderFields f = ReadTagHeader(t->Header.data());
    std::string key = NormaliseExpression(f.KeyExpr);
    std::string forText = NormaliseExpression(f.ForExpr);
    std::memset(&t->Header[TagHeader::KeyExpr], 0, TagHeader::ExprBytes);
    std::memcpy(&t->Header[TagHeader::KeyExpr], key.data(), std::min(key.size(), MaxExprLength));
    std::memset(&t->Header[TagHeader::ForExpr], 0, TagHeader::ExprBytes);
    std::memcpy(&t->Header[TagHeader::ForExpr], forText.data(), std::min(forText.size(), MaxExprLength));
    text = "Invalid dBASE key expression or corrupted index file ";
    if (key.empty())
        return ecBadIndex;
    {
        Tzcommon::TAutoHaltOff guard;
        t->KeyExpr = Tzparser::AssignExpr(key);
        if (t->KeyExpr && !forText.empty())
            t->ForExpr = Tzparser::AssignExpr(forText);
    }
    DBFError = 0;
    if (!t->KeyExpr || (!forText.empty() && !t->ForExpr))
        return ecBadIndex;
    char type = t->KeyExpr->ResultType;
    t->Header[TagHeader::KeyType] = static_cast<uint8_t>(type);
    t->Descending = (t->Header[TagHeader::KeyFlags] & TagHeader::FlagDescending) != 0;
    switch (type) {
    case 'C': t->Compare = t->Descending ? MemCmpDesc : Tzndxlow::memCmp; break;
    case 'D': t->Compare = t->Descending ? DoubleCmpDesc : Tzndxlow::double_compare; break;
    case 'N':
    case 'F': t->Compare = t->Descending ? BcdCmpDesc : Tzndxlow::bcdcmp; break;
    default: return ecBadIndex;
    }
    t->CharKey = type == 'C';
    uint16_t keyLen = t->KeyLength();
    t->KeyPerRecord = !HasFor(*t) && t->Header[TagHeader::Unique] == 0 &&
                      (t->Header[TagHeader::KeyFlags] & TagHeader::FlagUnique) == 0;
    t->NumericKeys = !t->CharKey && type != 'D' && keyLen == Tzndxlow::BCDKeySize;
    if (keyLen < 1 || keyLen > MaxKeyLength || t->EntryLength() != EntryLength(keyLen)) {
        text = "Incorrect key length: Must be 1 to 100. ";
        return ecKeyLength;
    }
    // A key whose length the expression does not make is the caller's to mend, before any page
    // is judged by it.
    if (Dbf4::WorkAreaType* tb = Table(); tb && tb->Table.NumRecs > 0 && t->CharKey &&
                                          CharKeyLength(t->KeyExpr) != keyLen) {
        text = "Incorrect key length: Must be 1 to 100. ";
        return ecKeyLength;
    }
    // A damaged tag is refused before any of it is served: its header, then its root page.
    int64_t fileSize = 0;
    if (int rc = a.Mdx.File.Size(fileSize); rc != 0) {
        text = "Unable to open index: ";
        return static_cast<uint16_t>(rc);
    }
    if (std::string fault = TagShapeFault(t->Header.data(), fileSize, CatchUpBlocksInUse(a.Mdx));
        !fault.empty()) {
        text = "Damaged tag " + TagName(*a.Mdx.Header, n) + " (" + fault + ") in index ";
        return ecBadIndex;
    }
    AnchorNode& tag = *t;
    a.Slots[n] = std::move(t);
    {
        Page root{};
        SeekAndRead(Sel(), n, tag.RootBlock(), root.data());
        if (DBFError == 0)
            (void)PageSound(tag, n, tag.RootBlock(), root.data(), {}, false, {}, PageRoad::Read);
    }
    const auto damaged = [&] {
        text = "Damaged tag " + TagName(*a.Mdx.Header, n) + " (" + Tzcommon::ErrorMessage + ") in index ";
        return DBFError;
    };
    if (DBFError != 0)
        return damaged();
    if (n == 1)
        AttachPath(tag);
    Dbf4::WorkAreaType* tb = Table();
    uint8_t saveMaker = KeyMakerSlot;
    KeyMakerSlot = n;
    if (tb && tb->Table.NumRecs > 0) {
        if (n == 1) {
            Descend(tag, 1, false);
            if (DBFError != 0) {
                KeyMakerSlot = saveMaker;
                return damaged();
            }
            if (TreeEmpty(tag)) {
                tag.AtEof = true;
                Dbf4::Dbf4RawGoNoSync(PastEnd());
            } else {
                // A damaged tree may hold more entries (or a cycle); a real one holds at most
                // one per record.
                for (int32_t budget = tb->Table.NumRecs + 1;; --budget) {
                    if (budget <= 0) {
                        KeyMakerSlot = saveMaker;
                        text = "Invalid dBASE key expression or corrupted index file ";
                        return ecBadIndex;
                    }
                    Dbf4::Dbf4RawGoNoSync(EntryRecord(tag));
                    if (Dbf4::Dbf4ValidRecFunc())
                        break;
                    if (!Step(tag, 1, true)) {
                        if (DBFError != 0) {
                            KeyMakerSlot = saveMaker;
                            return damaged();
                        }
                        tag.AtEof = true;
                        break;
                    }
                }
            }
        }
        CopyCurrentKey(tag);
    } else {
        SetEmptyTablePage(tag, n);
    }
    KeyMakerSlot = saveMaker;
    DBFError = 0;
    return 0;
}

void ReleaseSlot(IndexAreaState& a, uint8_t n)
{
    std::unique_ptr<AnchorNode>& s = a.Slots[n];
    if (!s)
        return;
    if (s->PathHead)
        ReleasePath(*s);
    s.reset();
}

void CloseFileOf(IndexAreaState& a)
{
    for (uint8_t area = 1; area <= IndexAreaCount; ++area)
        if (Areas[area].get() == &a) {
            (void)SettleKeptPages(area);  // a failure leaves the rebuild mark on disk
            ForgetKeptPages(area);
        }
    a.Mdx.Checked.reset();
    if (a.Mdx.File.IsOpen()) {
        int rc = a.Mdx.File.Close();
        if (rc != 0)
            SetError(rc, "Error closing index file:  " + a.Mdx.Name);
    }
    if (SharedHeadUsers > 0 && a.NullNode) {
        if (--SharedHeadUsers == 0) {
            FreePathChainAfter(SharedHead);
            delete SharedHead;
            SharedHead = nullptr;
        } else {
            FreePathChainAfter(SharedHead);
        }
    }
    a.NullNode.reset();
}

void CloseSlot(IndexAreaState& a, uint8_t n)
{
    if (n == 0 || n > MaxTags || !a.Slots[n])
        return;
    AnchorNode& t = *a.Slots[n];
    if (t.Changed) {
        bool lock = !TableExclusive();
        uint16_t rc = lock ? Dbf4::LockUnlock(0, a.Mdx.File, 0, 1) : 0;
        if (rc != 0) {
            // Keep the slot with its header so that nothing dangles; the change is lost only
            // if the caller gives up.
            SetError(rc, "Could not lock index for writing anchor node " + TagContext(n));
            t.Changed = false;
        } else {
            WriteAnchor(t);
            if (lock && (rc = Dbf4::LockUnlock(1, a.Mdx.File, 0, 1)) != 0)
                SetError(rc, "Could not unlock index after writing anchor node " + TagContext(n));
        }
    }
    ReleaseSlot(a, n);
}

// The index extension in the case of the table's own extension: "fish.dbf" pairs with
// "fish.mdx", "FISH.DBF" with "FISH.MDX", so a new file sits beside its table as users expect.
std::string IndexExtFor(std::string_view table)
{
    const size_t dot = table.find_last_of('.');
    const size_t slash = table.find_last_of('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "MDX";
    const std::string_view ext = table.substr(dot + 1);
    const bool lower = !ext.empty() && std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return lower ? "mdx" : "MDX";
}

// Reads the header area of an open index file; false (code set) when the file is short.
bool ReadHeaderArea(MdxDescriptorType& d)
{
    int64_t size = 0;
    if (d.File.Size(size) != 0 || size < static_cast<int64_t>(MinFileSize))
        return false;
    int64_t moved = 0;
    if (d.File.Seek(0) != 0 || d.File.BlockRead(d.Header->data(), HeaderAreaSize, &moved) != 0 ||
        moved != static_cast<int64_t>(HeaderAreaSize))
        return false;
    return true;
}

bool OpenFile(IndexAreaState& a, const std::string& name)
{
    a.Mdx.Header = std::make_unique<HeaderArea>();
    a.Mdx.Name = name;
    uint8_t mode = FileModel::fmReadWriteExclusive;
    if (Tzcommon::MultiUser && !TableExclusive())
        mode = FileModel::fmReadWriteShared;
    if (Tzcommon::FileModeOverride != Tzcommon::NoFileModeOverride)
        mode = static_cast<uint8_t>(Tzcommon::FileModeOverride & 0xFF);
    int rc = Tzutils::OpenDataFile(a.Mdx.File, name, mode);
    if (rc != 0) {
        ReportOpen(static_cast<uint16_t>(rc), "Unable to open index: ", name + Tzcommon::RefusedBecause(rc, name));
        return false;
    }
    SetReadSemaphore(true);
    bool ok = ReadHeaderArea(a.Mdx);
    SetReadSemaphore(false);
    if (!ok) {
        ReportOpen(ecBadIndex, "Unable to open index: ", name);
        return false;
    }
    a.NullNode = std::make_unique<std::array<uint8_t, NullNodeSize>>();
    Put32(a.NullNode->data(), NullNodeBlock);
    ++SharedHeadUsers;
    a.NaturalOrder = false;
    Tzcommon::TSwitchRestorer<bool> opening(OpeningTags, true);
    for (uint8_t n = 1; n <= Mdxformat::TagCount(*a.Mdx.Header); ++n) {
        std::string text;
        SetReadSemaphore(true);
        uint16_t code = OpenTag(a, n, text);
        SetReadSemaphore(false);
        if (code != 0) {
            ReportOpen(code, text, name);
            return false;
        }
    }
    return true;
}

void ListTags(MdxDescriptorType& d, StringLists::TStrings& lines)
{
    lines.Clear();
    if (!d.Header)
        return;
    for (uint8_t k = 1; k <= Mdxformat::TagCount(*d.Header); ++k) {
        std::array<uint8_t, TagHeaderImageSize> image{};
        if (!ReadHeaderImage(d, k, image.data()))
            continue;
        TagHeaderFields f = ReadTagHeader(image.data());
        std::string name = Tzcommon::TrimAll(TagName(*d.Header, k));
        std::string key = Tzcommon::TrimAll(f.KeyExpr);
        if (name.empty() || key.empty())
            continue;
        lines.Add(name + "," + (f.Descending ? "T" : "F") + "," + (f.Unique ? "T" : "F") + "," + key);
        lines.Add(Tzcommon::TrimAll(f.ForExpr));
    }
}

// ---- The routine record ----

class IndexRoutinesImpl : public Tzcommon::TIndexRoutines {
public:
    // Natural order too: the tags follow every append and replace, and the movements fall
    // back to record order.
    // Asked before every move of the record pointer: looks without making the area's state.
    bool IndexOpen() override
    {
        const uint8_t s = Sel();
        return s >= 1 && s <= IndexAreaCount && Areas[s] && Areas[s]->Slots[1];
    }
    void Sync() override { SyncIndex(false); }
    int32_t NextKey() override { return FindNextRec(); }
    int32_t PriorKey() override { return FindPriorRec(); }
    int32_t FirstKey() override { return FindFirstRec(); }
    int32_t LastKey() override { return FindLastRec(); }
    bool AtEof() override
    {
        IndexAreaState* a = Cur();
        if (a && a->NaturalOrder)
            return Table() && Table()->Table.Eof;
        AnchorNode* t = SlotTag(1);
        return t && t->AtEof;
    }
    bool AtBof() override
    {
        IndexAreaState* a = Cur();
        if (a && a->NaturalOrder)
            return Table() && Table()->Table.Bof;
        AnchorNode* t = SlotTag(1);
        return t && t->AtBof;
    }
    void AppendKeys() override { AppendNewKey(); }
    void RefreshKey() override
    {
        // In natural order the active tag's key is made when an order is set again.
        if (IndexAreaState* a = Cur(); a && a->NaturalOrder)
            return;
        if (AnchorNode* t = SlotTag(1)) {
            KeyMakerSlot = 1;
            CopyCurrentKey(*t);
        }
    }
    void SyncAll() override { CaptureKeys(); }
    void UpdateKeys() override { CompareKeys(); }
    void SetBof() override
    {
        if (AnchorNode* t = SlotTag(1))
            t->AtBof = true;
    }
    void SetEof() override
    {
        if (AnchorNode* t = SlotTag(1))
            t->AtEof = true;
    }
    bool* Found() override { return &Tzndx::Found; }
    void Reindex() override
    {
        IndexAreaState* a = Cur();
        if (a && a->Slots[1])
            Tzndx::Reindex();
    }
    void CloseIndexes() override { Tzndx::CloseIndexes(); }
    bool MarkForRebuild() override { return MarkIndexForRebuild(); }
    void ReadSection(bool enter) override { SetReadSemaphore(enter); }
    void WriteSection(bool enter) override { SetLockSemaphore(enter); }
};

IndexRoutinesImpl Routines;

}  // namespace

bool ExactOn = false;

std::string TableName()
{
    Dbf4::WorkAreaType* t = Table();
    return t ? t->Table.FileName.str() : std::string();
}

// Keys of a page as stored, cut to what fits in a page so that a corrupt count never
// leads a reader past the page.
int16_t PageCount(const AnchorNode& t, const uint8_t* page)
{
    auto count = static_cast<int16_t>(Get16(page + Node::Count));
    auto fits = static_cast<int16_t>((PageSize - Node::Entries - Node::EntryNumber) / t.EntryLength());
    return std::clamp<int16_t>(count, 0, fits);
}

bool IsLeaf(const AnchorNode& t, const uint8_t* page)
{
    std::size_t slot = Node::Entries + static_cast<std::size_t>(PageCount(t, page)) * t.EntryLength();
    return Get32(page + slot) == 0;
}

namespace {

// Whether the tag's key is one character field of the selected table as it stands, or UPPER of
// one: the expression's text without blanks is NAME or UPPER(NAME), NAME a C field whose
// length is the compiled key's.
void PlanFieldKey(AnchorNode& t)
{
    using Kind = AnchorNode::FieldKeyKind;
    t.FieldKey = Kind::None;
    Dbf4::WorkAreaType* tb = Table();
    if (!t.KeyExpr || !tb || t.KeyExpr->ResultType != 'C')
        return;
    std::string e;
    for (char c : t.KeyExpr->ExprText)
        if (c != ' ')
            e += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    constexpr std::string_view Upper = "UPPER(";
    const bool upper = e.size() > Upper.size() + 1 && e.starts_with(Upper) && e.back() == ')';
    if (upper)
        e = e.substr(Upper.size(), e.size() - Upper.size() - 1);
    if (e.empty() || e.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
        return;
    const Tzdbflow::dbfRecord& table = tb->Table;
    for (std::size_t i = 0; i < table.Fields.size(); ++i) {
        const Tzdbflow::FieldRecord& f = table.Fields[i];
        if (f.Fldname.str() != e)
            continue;
        if (f.FieldType == 'C' && f.FieldLen == t.KeyExpr->ResultLen && i < UINT8_MAX) {
            t.FieldKey = upper ? Kind::UpperField : Kind::Field;
            t.FieldKeyField = static_cast<uint8_t>(i + 1);
            t.FieldKeyOem = table.OemText;
            // UPPER works on the record's ANSI text; the key is in the table's character set.
            for (int c = 0; c < 256; ++c) {
                const uint8_t u = upper ? CodePages::UpperChar(static_cast<uint8_t>(c)) : static_cast<uint8_t>(c);
                t.FieldKeyMap[static_cast<std::size_t>(c)] = table.OemText ? CodePages::AnsiToOemChar(u) : u;
            }
            bool same = true, upperAscii = true;
            for (int c = 0; c < 0x80; ++c) {
                const uint8_t m = t.FieldKeyMap[static_cast<std::size_t>(c)];
                same = same && m == c;
                upperAscii = upperAscii && m == (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
            using Ascii = AnchorNode::AsciiMapKind;
            t.FieldKeyAscii = same ? Ascii::Same : upperAscii ? Ascii::Upper : Ascii::Other;
        }
        return;
    }
}

// The key of a field key (PlanFieldKey) as the expression machine makes it: the field's text
// from the record buffer up to a NUL (blanks when no record can be read), upper-cased for
// UPPER, in the table's character set, blank-padded or cut to the key length.
void MakeFieldKey(const AnchorNode& t, const Dbf4::WorkAreaType& area, uint8_t* out)
{
    const Tzdbflow::dbfRecord& table = area.Table;
    const Tzdbflow::FieldRecord& f = table.Field(t.FieldKeyField);
    const std::size_t length = std::min<std::size_t>(t.KeyLength(), MaxKeyLength);
    const bool atEof = table.Eof || table.RecNum > table.NumRecs;
    const bool readable = table.NumRecs > 0 && !(Tzparser::iEvaluateCall && atEof);
    std::size_t n = 0;
    if (readable && table.RecBuf.size() >= f.FieldOff + std::size_t{f.FieldLen}) {
        const uint8_t* text = table.RecBuf.data() + f.FieldOff;
        n = std::min<std::size_t>(f.FieldLen, length);
        if (const void* nul = std::memchr(text, 0, n))
            n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - text);
        std::size_t i = 0;
        if (t.FieldKeyAscii != AnchorNode::AsciiMapKind::Other) {
            // Every key is made on every append and replace: words of ASCII bytes go whole.
            constexpr uint64_t Each = 0x0101010101010101ULL;
            const bool upper = t.FieldKeyAscii == AnchorNode::AsciiMapKind::Upper;
            for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
                uint64_t w;
                std::memcpy(&w, text + i, sizeof w);
                if ((w & (Each * 0x80)) != 0)
                    break;
                if (upper) {
                    // 0x80 in each byte from 'a' up and, apart, from past 'z' up: the bytes
                    // between lose 0x20.
                    const uint64_t fromA = (w + Each * (0x80 - 'a')) & (Each * 0x80);
                    const uint64_t pastZ = (w + Each * (0x80 - 'z' - 1)) & (Each * 0x80);
                    w -= (fromA & ~pastZ) >> 2;
                }
                std::memcpy(out + i, &w, sizeof w);
            }
        }
        for (; i < n; ++i)
            out[i] = t.FieldKeyMap[text[i]];
    }
    if (n < length)
        Tzdbflow::FillShort(out + n, ' ', length - n);
}

}  // namespace

// Key of the current record for the tag in the key-maker slot.
const uint8_t* MakeKey(AnchorNode& t, std::array<uint8_t, KeyBufferSize>& out)
{
    out.fill(0);
    Tzndxlow::MakeParserHandle = t.KeyExpr;
    if (t.FieldKey == AnchorNode::FieldKeyKind::Unknown)
        PlanFieldKey(t);
    if (t.FieldKey != AnchorNode::FieldKeyKind::None) {
        // Only on the table it was worked out for (the field as it was there).
        const Dbf4::WorkAreaType* tb = Table();
        const Tzdbflow::FieldRecord* f =
            tb && t.FieldKeyField <= tb->Table.Fields.size() ? &tb->Table.Field(t.FieldKeyField) : nullptr;
        if (f && f->FieldType == 'C' && f->FieldLen == t.KeyExpr->ResultLen && tb->Table.OemText == t.FieldKeyOem) {
            MakeFieldKey(t, *tb, out.data());
            return out.data();
        }
    }
    const void* r = Tzparser::Evaluate(t.KeyExpr);
    if (!r)
        return out.data();
    switch (t.KeyExpr->ResultType) {
    case 'C': {
        std::string s(static_cast<const char*>(r));
        Dbf4::WorkAreaType* tb = Table();
        if (tb && tb->Table.OemText)
            s = Tzcommon::tzAnsiToOem(s);
        std::memcpy(out.data(), s.data(), std::min(s.size(), MaxKeyLength));
        // A character key is exactly the key length: blank-padded or cut.
        if (std::size_t len = std::min<std::size_t>(t.KeyLength(), MaxKeyLength); len > 0) {
            if (s.size() < len)
                std::memset(out.data() + s.size(), ' ', len - s.size());
            std::memset(out.data() + len, 0, out.size() - len);
        }
        break;
    }
    case 'N':
    case 'F': {
        Tzndxlow::BCDType b;
        Tzndxlow::doubl2bcd(&b, *static_cast<const double*>(r), t.KeyExpr->ResultDec);
        std::memcpy(out.data(), b.bytes.data(), Tzndxlow::BCDKeySize);
        break;
    }
    case 'D':
        std::memcpy(out.data(), r, sizeof(double));
        break;
    default:
        break;
    }
    return out.data();
}

void CopyCurrentKey(AnchorNode& t)
{
    std::array<uint8_t, KeyBufferSize> k{};
    MakeKey(t, k);
    std::memcpy(t.CurrentKey.data(), k.data(), std::min<std::size_t>(t.KeyLength(), MaxKeyLength));
    if (t.CharKey)
        t.CurrentKey[std::min<std::size_t>(t.KeyLength(), MaxKeyLength)] = 0;
}
int MemCmpDesc(const void* a, const void* b, uint16_t n) { return CompareBackwards(Tzndxlow::memCmp, a, b, n); }
int BcdCmpDesc(const void* a, const void* b, uint16_t n) { return CompareBackwards(Tzndxlow::bcdcmp, a, b, n); }
int DoubleCmpDesc(const void* a, const void* b, uint16_t n)
{
    return CompareBackwards(Tzndxlow::double_compare, a, b, n);
}

// Reads a tag's header image; false when fewer than the image's bytes came.
bool ReadHeaderImage(MdxDescriptorType& d, uint8_t tagNo, uint8_t* image)
{
    int64_t moved = 0;
    if (d.File.Seek(int64_t{TagHeaderBlock(*d.Header, tagNo)} * BlockSize) != 0)
        return false;
    if (d.File.BlockRead(image, TagHeaderImageSize, &moved) != 0)
        return false;
    return moved == static_cast<int64_t>(TagHeaderImageSize);
}

// Descends from the root to the leftmost (or rightmost) leaf, pushing each page.
void Descend(AnchorNode& t, uint8_t slot, bool rightmost)
{
    ResetPath(t, slot);
    for (bool more = GoDown(t, slot, t.RootBlock()); more && !IsLeaf(t, t.CurrentPage);) {
        const int entry = rightmost ? PageCount(t, t.CurrentPage) : 0;
        std::size_t at = Node::Entries + static_cast<std::size_t>(entry) * t.EntryLength();
        more = GoDown(t, slot, Get32(t.CurrentPage + at), entry);
    }
    int16_t n = PageCount(t, t.CurrentPage);
    t.CurrentIndex = rightmost ? std::max<int16_t>(0, static_cast<int16_t>(n - 1)) : 0;
    t.CurrentEntry = t.CurrentPage + Node::Entries + static_cast<std::size_t>(t.CurrentIndex) * t.EntryLength();
}

int32_t EntryRecord(const AnchorNode& t) { return static_cast<int32_t>(Get32(t.CurrentEntry)); }

int32_t PastEnd() { return Table() ? Table()->Table.NumRecs + 1 : 0; }

// Moves the active tag one key on (forward) or back; false at the end, or with error 222 set
// when the key reached stands out of order.
bool Step(AnchorNode& t, uint8_t slot, bool forward)
{
    int16_t n = PageCount(t, t.CurrentPage);
    if (forward && t.CurrentIndex + 1 < n) {
        ++t.CurrentIndex;
    } else if (!forward && t.CurrentIndex > 0) {
        --t.CurrentIndex;
    } else {
        // The key left behind: the next leaf's first key may not sort before it (a leaf's own
        // keys are in order by its check).
        std::array<uint8_t, KeyBufferSize> before{};
        const bool hadKey = n > 0;
        if (hadKey)
            std::memcpy(before.data(), t.CurrentEntry + KeyOffset, KeyLen(t));
        // Climb until a parent has a sibling subtree in that direction.  The parent is the
        // copy on the path, checked when the path came down through it.
        uint32_t child = t.CurrentPageBlock;
        for (;;) {
            uint32_t parent = PopPath(t);
            if (parent == 0 || !StandOnPathTop(t))
                return false;
            int16_t pc = PageCount(t, t.CurrentPage);
            int idx = 0;
            while (idx <= pc && Get32(t.CurrentPage + Node::Entries + static_cast<std::size_t>(idx) * t.EntryLength()) != child)
                ++idx;
            if (idx > pc)
                return false;
            int next = forward ? idx + 1 : idx - 1;
            if (next < 0 || next > pc) {
                child = parent;
                continue;
            }
            uint32_t sub = Get32(t.CurrentPage + Node::Entries + static_cast<std::size_t>(next) * t.EntryLength());
            int entry = next;
            while (GoDown(t, slot, sub, entry) && !IsLeaf(t, t.CurrentPage)) {
                int16_t c = PageCount(t, t.CurrentPage);
                entry = forward ? 0 : c;
                sub = Get32(t.CurrentPage + Node::Entries + static_cast<std::size_t>(entry) * t.EntryLength());
            }
            int16_t c = PageCount(t, t.CurrentPage);
            if (DBFError != 0 || c <= 0)
                return false;
            t.CurrentIndex = forward ? 0 : c - 1;
            t.CurrentEntry = t.CurrentPage + Node::Entries + static_cast<std::size_t>(t.CurrentIndex) * t.EntryLength();
            if (hadKey) {
                const int order = KeyCmp(t, before.data(), t.CurrentEntry + KeyOffset);
                if (forward ? order > 0 : order < 0) {
                    RefuseWalkOutOfOrder(t, slot, before.data(), forward);
                    t.PageBuffer.fill(0);  // nothing of the damage is served
                    return false;
                }
            }
            break;
        }
    }
    t.CurrentEntry = t.CurrentPage + Node::Entries + static_cast<std::size_t>(t.CurrentIndex) * t.EntryLength();
    return true;
}

bool TreeEmpty(const AnchorNode& t) { return PageCount(t, t.CurrentPage) <= 0 && IsLeaf(t, t.CurrentPage); }

std::string IndexNameFor(std::string_view name)
{
    std::string n = Tzcommon::Trim(name);
    Dbf4::WorkAreaType* tb = Table();
    std::string table = tb ? tb->Table.FileName.str() : std::string();
    if (n.empty())
        return Tzcommon::ReplaceExt(table, IndexExtFor(table)).str();
    n = Tzcommon::AddExt(n, IndexExtFor(table)).str();
    if (n.find_first_of("\\/:") == std::string::npos) {
        Tzcommon::tzPathStr dir;
        Tzcommon::NameStr nm;
        Tzcommon::ExtStr ext;
        Tzcommon::FSplit(table, dir, nm, ext);
        n = dir.str() + n;
    }
    return n;
}

AnchorNode::~AnchorNode()
{
    Tzparser::DisposeExpr(KeyExpr);
    Tzparser::DisposeExpr(ForExpr);
}

IndexAreaState& NewAreaState(uint8_t area)
{
    Areas[area] = std::make_unique<IndexAreaState>();
    return *Areas[area];
}

std::string TagContext(uint8_t slot)
{
    IndexAreaState* a = Cur();
    if (!a)
        return std::string();
    AnchorNode* t = SlotTag(slot);
    if (!t || !a->Mdx.Header)
        return a->Mdx.Name;
    return a->Mdx.Name + " [tag: " + TagName(*a->Mdx.Header, t->TagNo) + "]";
}

// ---- Opening and closing ----

bool SetIndexTo(std::string_view name)
{
    if (Dbf4::NotInUseError("SetIndexTo"))
        return false;
    std::string file = IndexNameFor(name);
    CloseIndexes();
    if (!FileModel::FileExists(file)) {
        // Something other than a file at the name (a folder, a named pipe) is said as such.
        SetError(ecFileNotFound,
                 "Cannot open index " + file + ": " + FileModel::ReadFailureText(file, ecFileNotFound) + " [SetIndexTo]");
        return false;
    }
    if (!RebuildIfPending(file))
        return false;
    if (Tzcommon::MultiUser)
        NeverCacheIndexes = true;
    bool overrideNoShare = Tzcommon::FileModeOverride != Tzcommon::NoFileModeOverride &&
                           (Tzcommon::FileModeOverride & FileModel::fmShareDenyNone) == 0;
    if (!overrideNoShare && !HandleSemafore(SemaphoreAction::Login))
        return false;
    IndexAreaState& a = AreaState(Sel());
    if (!OpenFile(a, file)) {
        uint16_t code = DBFError;
        std::string msg = Tzcommon::ErrorMessage;
        CloseIndexes();
        // Once: an index built again that still fails is refused.
        static bool reopening = false;
        bool rebuilt = false;
        if (!reopening) {
            Tzcommon::TAutoHaltOff guard;
            DBFError = 0;
            rebuilt = RebuildDamagedIndexLeftByDeadWriter(file, code, msg);
            if (!rebuilt && DBFError != 0) {
                code = DBFError;
                msg = Tzcommon::ErrorMessage;
            }
        }
        if (rebuilt) {
            Tzcommon::TSwitchRestorer<bool> once(reopening, true);
            return SetIndexTo(name);
        }
        Tzcommon::StoreError(code, msg);
        return false;
    }
    // Tags that a writer left half-written are mended (or refused) before anything reads them.
    bool sound = false;
    {
        Tzcommon::TAutoHaltOff guard;
        sound = CheckTagsLeftByDeadWriter();
    }
    if (sound) {
        Tzcommon::TAutoHaltOff guard;
        sound = IndexHoldsLastRecord(file, OpenContext);
    }
    if (!sound) {
        uint16_t code = DBFError;
        std::string msg = Tzcommon::ErrorMessage;
        CloseIndexes();
        SetError(code, msg);
        return false;
    }
    return true;
}

void CloseIndexes()
{
    IndexAreaState* a = Cur();
    if (!a)
        return;
    a->NaturalOrder = false;
    uint16_t firstError = 0;
    std::string firstMessage;
    {
        Tzcommon::TAutoHaltOff guard;
        for (uint8_t n = 1; n <= MaxTags; ++n) {
            DBFError = 0;
            CloseSlot(*a, n);
            if (DBFError != 0 && firstError == 0) {
                firstError = DBFError;
                firstMessage = Tzcommon::ErrorMessage;
            }
        }
        if (Table()) {
            DBFError = 0;
            SettleWritersMark();
            if (DBFError != 0 && firstError == 0) {
                firstError = DBFError;
                firstMessage = Tzcommon::ErrorMessage;
            }
        }
        CloseFileOf(*a);
        a->Mdx.Header.reset();
        a->Mdx.Name.clear();
        a->Mdx.Changed = false;
        if (Table())
            HandleSemafore(SemaphoreAction::Logout);
        ReadNesting[Sel()] = WriteNesting[Sel()] = 0;
    }
    if (firstError != 0)
        SetError(firstError, firstMessage);
}

void Set_Order_To(uint8_t n)
{
    if (Dbf4::NotInUseError("Set_Order_To"))
        return;
    IndexAreaState& a = AreaState(Sel());
    std::string ctx = "Set_Order_To(" + std::to_string(n) + ")";
    if (!a.Slots[1]) {
        SetError(ecIndexNotOpen, "Index not open. (DBF=" + TableName() + ") [" + ctx + "]");
        return;
    }
    if (n > Mdxformat::TagCount(*a.Mdx.Header)) {
        SetError(ecBadOrder, "Invalid Index Order Specified: SET_ORDER_TO. [" + ctx + "] (DBF=" + TableName() + ")");
        return;
    }
    if (n == 0) {
        a.NaturalOrder = true;
        return;
    }
    bool savedFound = Found;
    SetReadSemaphore(true);
    a.NaturalOrder = false;
    AnchorNode* old = a.Slots[1].get();
    if (old->TagNo != n) {
        bool oldEof = old->AtEof;
        uint8_t from = n;
        if (!a.Slots[from] || a.Slots[from]->TagNo != n)
            from = old->TagNo;  // tag 1 asked back: it sits in the old active tag's slot
        if (!a.Slots[from] || a.Slots[from]->TagNo != n) {
            SetReadSemaphore(false);
            SetError(ecIndexNotOpen, "Index not open.. (DBF=" + TableName() + ") [" + ctx + "]");
            return;
        }
        // Put the old active tag back in its home slot, then tag n in slot 1.
        uint8_t oldHome = old->TagNo;
        PathBlock* head = old->PathHead;
        old->PathHead = old->PathTail = nullptr;
        std::swap(a.Slots[1], a.Slots[oldHome == 1 ? from : oldHome]);
        if (a.Slots[1]->TagNo != n)
            std::swap(a.Slots[1], a.Slots[n]);
        AnchorNode& now = *a.Slots[1];
        now.PathHead = now.PathTail = head;
        if (head)
            head->Owner = 0;
        now.CurrentPage = now.PageBuffer.data();
        Dbf4::WorkAreaType* tb = Table();
        if (tb && tb->Table.NumRecs == 0)
            CopyCurrentKey(now);
        if (oldEof)
            now.AtEof = true;
    }
    SetReadSemaphore(false);
    Routines.Sync();
    Found = savedFound;
}

bool SetOrderToTag(std::string_view name)
{
    std::string n = Tzcommon::Trim(name.substr(0, MaxTagName));
    IndexAreaState* a = Cur();
    std::string ctx = "SetOrderToTag(" + n + ")";
    if (!a || !a->Slots[1]) {
        SetError(ecIndexNotOpen, "Index not open. (DBF=" + TableName() + ") [" + ctx + "]");
        return false;
    }
    if (n.empty()) {
        a->NaturalOrder = true;
        return true;
    }
    uint8_t k = FindTag(*a->Mdx.Header, n);
    if (k == 0) {
        SetError(ecBadOrder, "Invalid Index Order Specified: SET_ORDER_TO. [" + ctx + "] (DBF=" + TableName() + ")");
        return false;
    }
    Set_Order_To(k);
    return DBFError == 0;
}

uint8_t CurrentOrder()
{
    if (Dbf4::NotInUseError("CurrentOrder"))
        return 0;
    IndexAreaState& a = AreaState(Sel());
    return a.Slots[1] && !a.NaturalOrder ? a.Slots[1]->TagNo : 0;
}

Strings::ShortString<10> CurrentTag()
{
    IndexAreaState* a = Cur();
    if (!a || !a->Slots[1] || a->NaturalOrder || !a->Mdx.Header)
        return {};
    return TagName(*a->Mdx.Header, a->Slots[1]->TagNo);
}

uint8_t TagCount()
{
    IndexAreaState* a = Cur();
    return a && a->Mdx.Header ? Mdxformat::TagCount(*a->Mdx.Header) : 0;
}

std::string Mdx()
{
    if (Dbf4::NotInUseError("Mdx"))
        return {};
    IndexAreaState& a = AreaState(Sel());
    return a.Slots[1] ? a.Mdx.Name : std::string();
}

void IndexInfo(StringLists::TStrings& lines, std::string_view fileName)
{
    lines.Clear();
    IndexAreaState* a = Cur();
    if (!a || a->Mdx.File.IsOpen())
        return;
    std::string file = IndexNameFor(fileName.empty() ? std::string_view(" ") : fileName);
    if (Tzcommon::Trim(fileName).empty() || !FileModel::FileExists(file))
        return;
    MdxDescriptorType& d = a->Mdx;
    if (d.File.Open(file, FileModel::fmReadShared) != 0)
        return;
    d.Header = std::make_unique<HeaderArea>();
    if (ReadHeaderArea(d))
        ListTags(d, lines);
    (void)d.File.Close();
    d.Header.reset();
}

void CurrentIndexInfo(StringLists::TStrings& lines)
{
    lines.Clear();
    IndexAreaState* a = Cur();
    if (a && a->Mdx.File.IsOpen())
        ListTags(a->Mdx, lines);
}

bool GetTagInfo(std::string_view, TTagInfo&) { return false; }

bool SetExactOn() { return std::exchange(ExactOn, true); }
bool SetExactOff() { return std::exchange(ExactOn, false); }
void Set_Exact_On() { ExactOn = true; }
void Set_Exact_Off() { ExactOn = false; }
void Set_Index_Flush_On() { IndexFlush = true; }
void Set_IndexFlush_On() { IndexFlush = true; }
void Set_Index_Flush_Off() { IndexFlush = false; }
void Set_IndexFlush_Off() { IndexFlush = false; }
bool IndexFlushOn() { return IndexFlush; }
uint16_t Set_Cache_To(uint16_t bytes) { return std::exchange(CacheSize, std::min(bytes, MaxCacheSize)); }

// ---- Layout I/O ----

bool CreateMdxHeader(const std::string& fileName)
{
    IndexAreaState* a = Cur();
    if (!a)
        return false;
    MdxDescriptorType& d = a->Mdx;
    d.Header = std::make_unique<HeaderArea>();
    d.Name = fileName;
    if (FileModel::FileExists(fileName)) {
        int rc = Tzutils::OpenDataFile(d.File, fileName, FileModel::fmReadWriteExclusive);
        if (rc != 0 || !ReadHeaderArea(d)) {
            SetError(rc ? rc : ecBadIndex, "Unable to open index: " + fileName + Tzcommon::RefusedBecause(rc, fileName) +
                                               OpenContext);
            return false;
        }
        return true;
    }
    int rc = Tzutils::CreateDataFile(d.File, fileName, FileModel::fmReadWriteExclusive);
    // Every user who may write the table may write its index.
    if (rc == 0 && Table())
        rc = d.File.TakePermissionsOf(Table()->Table.DFile);
    if (rc == 0) {
        uint16_t y = 0, m = 0, day = 0, dow = 0;
        Tzcommon::GetDate(y, m, day, dow);
        InitHeader(*d.Header, TableName(), y, m, day);
        rc = d.File.BlockWrite(d.Header->data(), HeaderAreaSize);
    }
    if (rc != 0) {
        SetError(rc, "Unable to open index: " + fileName + Tzcommon::RefusedBecause(rc, fileName) + OpenContext);
        return false;
    }
    return true;
}

bool CreateMdxHeaderBeside(const std::string& fileName)
{
    IndexAreaState* a = Cur();
    if (!a)
        return false;
    MdxDescriptorType& d = a->Mdx;
    d.Header = std::make_unique<HeaderArea>();
    d.Name = fileName;  // messages name the file the new one will become
    int rc = d.File.CreateBeside(fileName);
    if (rc == 0) {
        uint16_t y = 0, m = 0, day = 0, dow = 0;
        Tzcommon::GetDate(y, m, day, dow);
        InitHeader(*d.Header, TableName(), y, m, day);
        rc = d.File.BlockWrite(d.Header->data(), HeaderAreaSize);
    }
    if (rc != 0) {
        if (d.File.IsOpen()) {
            const std::string scratch = d.File.Name();
            (void)d.File.Close();
            (void)FileModel::Erase(scratch);
        }
        SetError(rc, "Unable to create an index beside " + fileName + Tzcommon::RefusedBecause(rc, fileName) + OpenContext);
        return false;
    }
    return true;
}

bool CopyMdxBeside(const std::string& fileName, FileModel::TFile& old)
{
    IndexAreaState* a = Cur();
    if (!a)
        return false;
    MdxDescriptorType& d = a->Mdx;
    d.Header = std::make_unique<HeaderArea>();
    d.Name = fileName;
    int rc = old.Open(fileName, FileModel::fmOpenRead | FileModel::fmShareExclusive);
    if (rc == 0)
        rc = d.File.CreateBeside(fileName);
    static constexpr int64_t CopyChunk = 64 * 1024;
    std::vector<uint8_t> chunk(CopyChunk);
    for (int64_t moved = CopyChunk; rc == 0 && moved == CopyChunk;) {
        rc = old.BlockRead(chunk.data(), CopyChunk, &moved);
        if (rc == 0 && moved > 0)
            rc = d.File.BlockWrite(chunk.data(), moved);
    }
    if (rc == 0 && !ReadHeaderArea(d))
        rc = ecBadIndex;
    if (rc == 0)
        return true;
    if (d.File.IsOpen()) {
        const std::string scratch = d.File.Name();
        (void)d.File.Close();
        (void)FileModel::Erase(scratch);
    }
    (void)old.Close();
    SetError(rc, "Unable to open index: " + fileName + Tzcommon::RefusedBecause(rc, fileName) + OpenContext);
    return false;
}

namespace {

// The fields of the index header that other programs' key changes and marks change: the
// blocks in use and the rebuild mark.  Taken over where the file's are further on, so that
// writing this program's header back never takes either back.  False when unreadable.
bool ReadHeaderCounts(MdxDescriptorType& d)
{
    if (!d.Header)
        return true;
    constexpr std::size_t first = Header::MovingFieldsFirst;
    std::array<uint8_t, Header::MovingFieldsEnd - first> bytes{};
    int64_t moved = 0;
    if (d.File.Seek(int64_t{first}) != 0 || d.File.BlockRead(bytes.data(), bytes.size(), &moved) != 0 ||
        moved != static_cast<int64_t>(bytes.size()))
        return false;
    HeaderArea& h = *d.Header;
    Put32(&h[Header::LastBlock], std::max(Get32(&h[Header::LastBlock]), Get32(bytes.data())));
    h[Header::RebuildPending] = std::max(h[Header::RebuildPending], bytes[Header::RebuildPending - first]);
    return true;
}

}  // namespace

bool WriteMdxHeader()
{
    IndexAreaState* a = Cur();
    if (!a || !a->Mdx.Header || !a->Mdx.Changed || HeaderKeptBack(Sel()))
        return true;
    MdxDescriptorType& d = a->Mdx;
    int rc = 0;
    if ((d.File.Mode() & FileModel::fmShareMask) == FileModel::fmShareDenyNone) {
        // Others may have the file open: the header area this program read at the open may be
        // behind the file's, so only the fields that move are written, never behind what
        // another program wrote there, and never its copy of the tag table.
        if (!ReadHeaderCounts(d))
            rc = d.File.IOResult() ? d.File.IOResult() : FileModel::ioReadError;
        if (rc == 0)
            rc = d.File.Seek(int64_t{Header::MovingFieldsFirst});
        if (rc == 0)
            rc = d.File.BlockWrite(d.Header->data() + Header::MovingFieldsFirst,
                                   int64_t{Header::MovingFieldsEnd - Header::MovingFieldsFirst});
    } else {
        rc = d.File.Seek(0);
        if (rc == 0)
            rc = d.File.BlockWrite(d.Header->data(), HeaderAreaSize);
    }
    if (rc != 0) {
        SetError(rc, "Error writing index file:  " + d.Name);
        return false;
    }
    d.Changed = false;
    return true;
}

void WriteAnchor(AnchorNode& tag)
{
    MdxDescriptorType& d = *tag.Descriptor;
    int rc = d.File.Seek(int64_t{TagHeaderBlock(*d.Header, tag.TagNo)} * BlockSize);
    if (rc == 0)
        rc = d.File.BlockWrite(tag.Header.data(), TagHeaderImageSize);
    if (rc != 0) {
        SetError(rc, "Error writing index file:  " + d.Name + " [tag: " + TagName(*d.Header, tag.TagNo) +
                         "] [WriteAnchor]");
        return;
    }
    tag.Changed = false;
    if (IndexFlush)
        (void)d.File.Flush();
}

void ReadAnchorNodes()
{
    IndexAreaState* a = Cur();
    if (!a)
        return;
    if (!ReadHeaderCounts(a->Mdx)) {
        SetError(a->Mdx.File.IOResult() ? a->Mdx.File.IOResult() : FileModel::ioReadError,
                 "Error reading index file:  " + a->Mdx.Name + " [ReadAnchorNodes]");
        return;
    }
    for (uint8_t n = 1; n <= MaxTags; ++n) {
        AnchorNode* t = a->Slots[n].get();
        if (!t)
            continue;
        std::array<uint8_t, TagHeaderImageSize> image{};
        if (!ReadHeaderImage(a->Mdx, t->TagNo, image.data())) {
            SetError(a->Mdx.File.IOResult() ? a->Mdx.File.IOResult() : FileModel::ioReadError,
                     "Error reading index file:  " + TagContext(n) + " [ReadAnchorNodes]");
            return;
        }
        // The compiled key's type and the normalised texts stay ours.
        char type = t->KeyType();
        std::memcpy(t->Header.data(), image.data(), TagHeader::KeyExpr);
        t->Header[TagHeader::KeyType] = static_cast<uint8_t>(type);
        t->Header[TagHeader::HasFor] = image[TagHeader::HasFor];
        t->Header[TagHeader::KeyPresent] = image[TagHeader::KeyPresent];
    }
}

// ---- Life cycle ----

void Initialization()
{
    ExactOn = false;
    IndexFlush = false;
    Found = false;
    WorkingSlot = KeyMakerSlot = 1;
    NeverCacheIndexes = false;
    CacheSize = DefaultCacheSize;
    SemaphoreDir.clear();
    SemaphoreTimeOut = DefaultSemaphoreTimeOut;
    for (auto& a : Areas)
        a.reset();
    for (auto& s : Sems)
        s.reset();
    for (uint8_t n = 1; n <= IndexAreaCount; ++n)
        ForgetKeptPages(n);
    SetPageBudget(DefaultPageBudget);
    ReadNesting.fill(0);
    WriteNesting.fill(0);
    SetIndexProgressTo(nullptr, 0);
    SetIndexRunSize(DefaultIndexRunSize);
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Index, &Routines);
}

void Finalization()
{
    if (Tzcommon::INDEX4Present) {
        uint8_t saved = Tzcommon::Selected;
        for (uint8_t n = 1; n <= IndexAreaCount; ++n) {
            Tzcommon::Selected = n;
            if (Areas[n])
                CloseIndexes();
        }
        Tzcommon::Selected = saved;
    }
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Index, nullptr);
    for (auto& a : Areas)
        a.reset();
    for (auto& s : Sems)
        s.reset();
    FreePathChainAfter(SharedHead);
    delete SharedHead;
    SharedHead = nullptr;
    SharedHeadUsers = 0;
    Ndxcache::Clear();
}

bool ReadIndexHeader(const std::string& file, FileModel::TFile& f, HeaderArea& header)
{
    int64_t size = 0, moved = 0;
    return f.Open(file, FileModel::fmReadShared) == 0 && f.Size(size) == 0 && size >= int64_t{MinFileSize} &&
           f.BlockRead(header.data(), HeaderAreaSize, &moved) == 0 && moved == int64_t{HeaderAreaSize};
}

namespace {

// The tag definitions an index file holds, read from its header and tag headers; false when
// the file cannot be read as an index.
bool TagsOfFile(const std::string& file, std::vector<TTagInfo>& tags, bool& rebuildPending)
{
    FileModel::TFile f;
    HeaderArea header{};
    int64_t moved = 0;
    if (!ReadIndexHeader(file, f, header))
        return false;
    rebuildPending = header[Header::RebuildPending] != 0;
    tags.clear();
    for (uint8_t k = 1; k <= Mdxformat::TagCount(header); ++k) {
        std::array<uint8_t, TagHeaderImageSize> image{};
        if (f.Seek(int64_t{TagHeaderBlock(header, k)} * BlockSize) != 0 ||
            f.BlockRead(image.data(), TagHeaderImageSize, &moved) != 0 || moved != int64_t{TagHeaderImageSize})
            return false;
        TagHeaderFields fields = ReadTagHeader(image.data());
        TTagInfo info;
        info.TagName = TagName(header, k);
        info.KeyExpr = fields.KeyExpr;
        info.ForExpr = fields.ForExpr;
        info.Descending = fields.Descending;
        info.Unique = fields.Unique;
        tags.push_back(info);
    }
    return true;
}

}  // namespace

}  // namespace Tzndx
