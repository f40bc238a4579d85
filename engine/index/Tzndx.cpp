#include "engine/index/Tzndx.h"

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

bool Found = false;
bool NeverCacheIndexes = false;
std::string SemaphoreDir;
uint16_t SemaphoreTimeOut = DefaultSemaphoreTimeOut;
uint8_t WorkingSlot = 1;
uint8_t KeyMakerSlot = 1;
std::function<void(const std::string&)> WriteSectionSeam;

namespace {

const std::string OpenContext = " [OpenIndex/Set_Index_To]";
constexpr uint16_t StampSlotFactor = 256;
constexpr uint32_t EmptyTablePathBlock = 1;

bool ExactOn = false;
bool IndexFlush = false;

// After a program died inside a write section: the selected area's tags are compared with the
// table and rebuilt where they differ (defined with the checks below).
void RepairTagsLeftByDeadWriter();
// The tag in slot n against the selected table's records (defined with the builds below).
std::string CompareTagWithRecords(IndexAreaState& a, uint8_t n);
bool BuildIndexFile(const std::vector<TTagInfo>& tags, const std::string& file, bool allOrNothing);
bool TagsOfFile(const std::string& file, std::vector<TTagInfo>& tags, bool& rebuildPending);

// An index whose tags may no longer follow the table (a pack that did not finish) is built
// again from its own tag definitions before it is opened; false (error set) when that fails,
// so that no search ever runs on such tags.
bool RebuildIfPending(const std::string& file)
{
    std::vector<TTagInfo> tags;
    bool pending = false;
    if (!TagsOfFile(file, tags, pending) || !pending)
        return true;  // an unreadable file is reported by the open itself
    if (BuildIndexFile(tags, file, true))
        return true;
    const uint16_t code = DBFError ? DBFError : ecBadIndex;
    SetError(code, "The index " + file + " was left by a pack that did not finish and cannot be rebuilt now: " +
                       Tzcommon::ErrorMessage + OpenContext);
    return false;
}
uint16_t CacheSize = DefaultCacheSize;

std::array<std::unique_ptr<IndexAreaState>, IndexAreaCount + 1> Areas;
PathBlock* SharedHead = nullptr;
int SharedHeadUsers = 0;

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
    bool ReaderLockHeld = false;  // the shared lock on SemaphoreReaderOffset
    int ReadDepth = 0;
    int WriteDepth = 0;
};
std::array<std::unique_ptr<SemRecord>, IndexAreaCount + 1> Sems;
std::array<int, IndexAreaCount + 1> ReadNesting{};
std::array<int, IndexAreaCount + 1> WriteNesting{};

uint8_t Sel() { return Tzcommon::Selected; }

Dbf4::WorkAreaType* Table() { return Dbf4::SelectedArea(); }

bool TableExclusive()
{
    Dbf4::WorkAreaType* t = Table();
    return t && t->Exclusive;
}

std::string TableName()
{
    Dbf4::WorkAreaType* t = Table();
    return t ? t->Table.FileName.str() : std::string();
}

IndexAreaState* Cur()
{
    return Sel() >= 1 && Sel() <= IndexAreaCount ? &AreaState(Sel()) : nullptr;
}

AnchorNode* SlotTag(uint8_t slot)
{
    IndexAreaState* a = Cur();
    return a && slot >= 1 && slot <= MaxTags ? a->Slots[slot].get() : nullptr;
}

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

// Key of the current record for the tag in the key-maker slot.
const uint8_t* MakeKey(AnchorNode& t, std::array<uint8_t, KeyBufferSize>& out)
{
    out.fill(0);
    Tzndxlow::MakeParserHandle = t.KeyExpr;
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

void ReportOpen(uint16_t code, const std::string& text, const std::string& file)
{
    SetError(code, text + file + OpenContext);
}

int CompareBackwards(int (*cmp)(const void*, const void*, uint16_t), const void* a, const void* b, uint16_t n)
{
    return cmp(b, a, n);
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

// Descends from the root to the leftmost (or rightmost) leaf, pushing each page.
void Descend(AnchorNode& t, uint8_t slot, bool rightmost)
{
    ResetPath(t, slot);
    GetNode(t.RootBlock(), slot);
    AddPath(t);
    for (int guard = 0; guard < 64 && DBFError == 0 && !IsLeaf(t, t.CurrentPage); ++guard) {
        int16_t n = PageCount(t, t.CurrentPage);
        std::size_t at = Node::Entries + static_cast<std::size_t>(rightmost ? n : 0) * t.EntryLength();
        GetNode(Get32(t.CurrentPage + at), slot);
        AddPath(t);
    }
    int16_t n = PageCount(t, t.CurrentPage);
    t.CurrentIndex = rightmost ? std::max<int16_t>(0, static_cast<int16_t>(n - 1)) : 0;
    t.CurrentEntry = t.CurrentPage + Node::Entries + static_cast<std::size_t>(t.CurrentIndex) * t.EntryLength();
}

int32_t EntryRecord(const AnchorNode& t) { return static_cast<int32_t>(Get32(t.CurrentEntry)); }

int32_t PastEnd() { return Table() ? Table()->Table.NumRecs + 1 : 0; }

// Moves the active tag one key on (forward) or back; false at the end.
bool Step(AnchorNode& t, uint8_t slot, bool forward)
{
    int16_t n = PageCount(t, t.CurrentPage);
    if (forward && t.CurrentIndex + 1 < n) {
        ++t.CurrentIndex;
    } else if (!forward && t.CurrentIndex > 0) {
        --t.CurrentIndex;
    } else {
        // Climb until a parent has a sibling subtree in that direction.
        uint32_t child = t.CurrentPageBlock;
        for (;;) {
            uint32_t parent = PopPath(t);
            if (parent == 0)
                return false;
            GetNode(parent, slot);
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
            for (int guard = 0; guard < 64; ++guard) {
                GetNode(sub, slot);
                AddPath(t);
                if (DBFError != 0 || IsLeaf(t, t.CurrentPage))
                    break;
                int16_t c = PageCount(t, t.CurrentPage);
                sub = Get32(t.CurrentPage + Node::Entries + static_cast<std::size_t>(forward ? 0 : c) * t.EntryLength());
            }
            int16_t c = PageCount(t, t.CurrentPage);
            if (c <= 0)
                return false;
            t.CurrentIndex = forward ? 0 : c - 1;
            break;
        }
    }
    t.CurrentEntry = t.CurrentPage + Node::Entries + static_cast<std::size_t>(t.CurrentIndex) * t.EntryLength();
    return true;
}

bool TreeEmpty(const AnchorNode& t) { return PageCount(t, t.CurrentPage) <= 0 && IsLeaf(t, t.CurrentPage); }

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
        t.PathHead->Pages[0].fill(0);
    }
}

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
    if (keyLen < 1 || keyLen > MaxKeyLength || t->EntryLength() != EntryLength(keyLen)) {
        text = "Incorrect key length: Must be 1 to 100. ";
        return ecKeyLength;
    }
    AnchorNode& tag = *t;
    a.Slots[n] = std::move(t);
    if (n == 1)
        AttachPath(tag);
    Dbf4::WorkAreaType* tb = Table();
    uint8_t saveMaker = KeyMakerSlot;
    KeyMakerSlot = n;
    if (tb && tb->Table.NumRecs > 0) {
        if (n == 1) {
            Descend(tag, 1, false);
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
                        tag.AtEof = true;
                        break;
                    }
                }
            }
        }
        if (tag.CharKey) {
            std::size_t len = CharKeyLength(tag.KeyExpr);
            if (len != keyLen) {
                KeyMakerSlot = saveMaker;
                text = "Incorrect key length: Must be 1 to 100. ";
                return ecKeyLength;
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

namespace {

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

} // namespace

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
    int rc = a.Mdx.File.Open(name, mode);
    if (rc != 0) {
        ReportOpen(static_cast<uint16_t>(rc), "Unable to open index: ", name);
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

std::string ActionName(SemaphoreAction a)
{
    static const char* const names[] = {"LOGIN", "LOGOUT", "INCREAD", "DECREAD", "LOCKSEMAPHORE", "UNLOCKSEMAPHORE"};
    return names[static_cast<int>(a)];
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(SemaphoreRetryPauseMs)); }

// Locks bytes 1 to 4 with up to 1001 attempts, 10 ms apart (about 10 seconds).
bool LockSemBytes(SemRecord& s, SemaphoreAction action)
{
    uint16_t rc = 0;
    for (int i = 0; i < SemaphoreLockAttempts; ++i) {
        rc = Dbf4::LockUnlock(0, s.File, SemaphoreLockOffset, SemaphoreLockLength);
        if (rc == 0) {
            s.ByteLockHeld = true;
            return true;
        }
        if (i + 1 < SemaphoreLockAttempts)
            Pause();
    }
    SetError(ecSemaphoreTimeout, "10 second timeout: Cannot lock index semaphore file: " + s.Name + " " +
                                     ActionName(action) + "\r\nPossible cause: Network lock limit exceeded\r\n" +
                                     " Lock result code: " + std::to_string(rc));
    return false;
}

bool UnlockSemBytes(SemRecord& s, SemaphoreAction action)
{
    if (!s.ByteLockHeld)
        return true;
    s.ByteLockHeld = false;
    uint16_t rc = Dbf4::LockUnlock(1, s.File, SemaphoreLockOffset, SemaphoreLockLength);
    if (rc != 0) {
        SetError(rc, "Cannot unlock index semaphore file: " + s.Name + " " + ActionName(action));
        return false;
    }
    return true;
}

bool ReadSem(SemRecord& s)
{
    return s.File.Seek(0) == 0 && s.File.BlockRead(s.Rec.data(), SemaphoreRecordSize) == 0;
}

bool WriteSem(SemRecord& s)
{
    return s.File.Seek(0) == 0 && s.File.BlockWrite(s.Rec.data(), SemaphoreRecordSize) == 0;
}

uint16_t Counter(const SemRecord& s) { return Get16(&s.Rec[2]); }

bool TakeReaderLock(SemRecord& s)
{
    if (s.ReaderLockHeld)
        return true;
    s.ReaderLockHeld = s.File.LockShared(SemaphoreReaderOffset, 1) == 0;
    return s.ReaderLockHeld;
}

void ReleaseReaderLock(SemRecord& s)
{
    if (!s.ReaderLockHeld)
        return;
    s.ReaderLockHeld = false;
    (void)s.File.Unlock(SemaphoreReaderOffset, 1);
}

// Whether a program that is alive holds a read section of this index (other than this one's
// own).  A failed test counts as alive: waiting is safe, clearing a live count is not.
bool LiveReaderElsewhere(SemRecord& s)
{
    bool held = true;
    return s.File.HeldByOthers(SemaphoreReaderOffset, 1, held) != 0 || held;
}


bool LockTableHeader(const std::string& name, SemaphoreAction action)
{
    for (int i = 0; i < SemaphoreLockAttempts; ++i) {
        {
            Tzcommon::TAutoHaltOff guard;
            if (Dbf4::SLockDbfFile()) {
                DBFError = 0;
                return true;
            }
        }
        DBFError = 0;
        if (i + 1 < SemaphoreLockAttempts)
            Pause();
    }
    SetError(ecSemaphoreTimeout, "Cannot lock database for: " + name + " Action=" + ActionName(action) +
                                     " [Database Semaphore]");
    return false;
}

bool IoFail(SemRecord& s, const std::string& what, SemaphoreAction action, int code)
{
    UnlockSemBytes(s, action);
    SetError(code ? code : FileModel::ioReadError, what + s.Name + " " + ActionName(action));
    return false;
}

bool Login()
{
    uint8_t area = Sel();
    if (Sems[area])
        return true;
    auto s = std::make_unique<SemRecord>();
    s->Name = SemaphoreFilename();
    if (!LockTableHeader(s->Name, SemaphoreAction::Login))
        return false;
    bool fresh = false;
    std::array<uint8_t, SemaphoreRecordSize> initial{};
    // Every logged-in program keeps the file open, so a file that nobody holds open counts only
    // programs that died without logging out: it is made anew whatever its date.
    {
        FileModel::TFile probe;
        int rc = FileModel::FileExists(s->Name) ? probe.Open(s->Name, FileModel::fmOpenRead | FileModel::fmShareExclusive)
                                                : FileModel::ioFileNotFound;
        if (rc == 0 || rc == FileModel::ioFileNotFound) {
            // The users' count starts again; the access byte and the counter stay, so that a
            // section left open by a program that died is still seen (and its tags checked) by
            // the next writer.
            if (probe.IsOpen()) {
                std::array<uint8_t, SemaphoreRecordSize> old{};
                int64_t moved = 0;
                if (probe.BlockRead(old.data(), SemaphoreRecordSize, &moved) == 0 && moved == SemaphoreRecordSize)
                    initial = old;
                initial[0] = 0;
                (void)probe.Close();
            }
            int crc = probe.Create(s->Name, FileModel::fmReadWriteExclusive);
            if (crc == 0) {
                crc = probe.BlockWrite(initial.data(), SemaphoreRecordSize);
                (void)probe.Close();
            }
            if (crc != 0) {
                Dbf4::SUnLockDbfFile();
                SetError(crc, "Cannot open/create: " + s->Name + " " + ActionName(SemaphoreAction::Login) +
                                  " Action=LOGIN [Database Semaphore]");
                return false;
            }
            fresh = true;
        }
    }
    int rc = s->File.Open(s->Name, FileModel::fmReadWriteShared);
    if (rc != 0) {
        Dbf4::SUnLockDbfFile();
        SetError(rc, "Cannot open: " + s->Name + " " + ActionName(SemaphoreAction::Login));
        return false;
    }
    if (!LockSemBytes(*s, SemaphoreAction::Login)) {
        Dbf4::SUnLockDbfFile();
        return false;
    }
    if (fresh)
        s->Rec = initial;
    else if (!ReadSem(*s)) {
        IoFail(*s, "Cannot read: ", SemaphoreAction::Login, s->File.IOResult());
        Dbf4::SUnLockDbfFile();
        return false;
    }
    ++s->Rec[0];
    s->UsersAtLogin = s->Rec[0];
    if (!WriteSem(*s)) {
        IoFail(*s, "Cannot write to: ", SemaphoreAction::Login, s->File.IOResult());
        Dbf4::SUnLockDbfFile();
        return false;
    }
    UnlockSemBytes(*s, SemaphoreAction::Login);
    s->LastSeen = Counter(*s);
    Sems[area] = std::move(s);
    Dbf4::SUnLockDbfFile();
    return true;
}

bool Logout()
{
    uint8_t area = Sel();
    if (!Sems[area])
        return true;
    SemRecord& s = *Sems[area];
    if (!LockTableHeader(s.Name, SemaphoreAction::Logout))
        return false;
    UnlockSemBytes(s, SemaphoreAction::Logout);  // a write section left open
    if (!LockSemBytes(s, SemaphoreAction::Logout)) {
        Dbf4::SUnLockDbfFile();
        return false;
    }
    bool ok = ReadSem(s);
    if (ok) {
        if (s.ReaderCounted && s.Rec[1] > 0)
            --s.Rec[1];
        if (s.Rec[0] > 0)
            --s.Rec[0];
        ok = WriteSem(s);
    }
    ReleaseReaderLock(s);
    UnlockSemBytes(s, SemaphoreAction::Logout);
    (void)s.File.Close();
    if (ok && s.Rec[0] == 0)
        (void)FileModel::Erase(s.Name);
    Sems[area].reset();
    Dbf4::SUnLockDbfFile();
    return true;
}

bool ReadSection(SemRecord& s, bool enter)
{
    SemaphoreAction action = enter ? SemaphoreAction::IncRead : SemaphoreAction::DecRead;
    if (enter) {
        if (++s.ReadDepth != 1)
            return true;
    } else {
        if (--s.ReadDepth < 0) {
            s.ReadDepth = 0;
            SetError(ecBadNode, "Unbalanced IncRead/DecRead for semaphore file: " + s.Name + " " + ActionName(action));
            return false;
        }
        if (s.ReadDepth != 0)
            return true;
    }
    if (s.ByteLockHeld || s.ReaderCounted == enter)
        return true;
    if (!LockSemBytes(s, action))
        return false;
    // The liveness lock is held for as long as this reader is counted, so it is taken before
    // the count goes up and given back after it went down.
    if (enter && !TakeReaderLock(s))
        return IoFail(s, "Cannot lock: ", action, s.File.IOResult());
    s.ReaderCounted = enter;
    if (!ReadSem(s))
        return IoFail(s, "Cannot read: ", action, s.File.IOResult());
    if (enter && s.Rec[1] < MaxReaders)
        ++s.Rec[1];
    else if (!enter && s.Rec[1] > 0)
        --s.Rec[1];
    if (!WriteSem(s))
        return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
    if (!enter)
        ReleaseReaderLock(s);
    return UnlockSemBytes(s, action);
}

bool WriteSectionEnter(SemRecord& s)
{
    const SemaphoreAction action = SemaphoreAction::LockSemaphore;
    if (++s.WriteDepth != 1 || s.ByteLockHeld)
        return true;
    uint32_t start = Timedate::TzTimerSeconds();
    auto expired = [&] { return SemaphoreTimeOut != 0 && Timedate::TzTimerSeconds() - start > SemaphoreTimeOut; };
    // Our own counted reader is not another program's.
    const uint8_t own = s.ReaderCounted ? 1 : 0;
    bool leftByTheDead = false;
    for (;;) {
        while (!ReadSem(s)) {
            if (expired())
                goto timeout;
            Pause();
        }
        if (!LockSemBytes(s, action))
            return false;
        if (!ReadSem(s))
            return IoFail(s, "Cannot read: ", action, s.File.IOResult());
        if (s.Rec[1] <= own)
            break;
        // Holding bytes 1 to 4 means no writer is alive in its section (a writer holds them
        // throughout); with no live reader either, the count was left by a program that died
        // inside a section.  A dead writer may have left its tags half-written.
        if (!LiveReaderElsewhere(s)) {
            leftByTheDead = true;
            break;
        }
        UnlockSemBytes(s, action);
        if (expired())
            goto timeout;
        Pause();
    }
    s.Rec[1] = 1;
    if (!WriteSem(s))
        return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
    if (leftByTheDead)
        RepairTagsLeftByDeadWriter();
    if (WriteSectionSeam)
        WriteSectionSeam("enter");
    return true;
timeout:
    // The section stays counted (without the lock) so that the caller's leave balances it.
    SetError(ecSemaphoreTimeout, std::to_string(SemaphoreTimeOut) + " second timeout, cannot read: " + s.Name +
                                     "\r\nPossible cause: Other user's program has terminated abnormally.\r\n" +
                                     "Cure: Log all users of this application off the network,\r\nthen delete " +
                                     s.Name);
    return false;
}

bool WriteSectionLeave(SemRecord& s)
{
    const SemaphoreAction action = SemaphoreAction::UnlockSemaphore;
    if (--s.WriteDepth < 0) {
        s.WriteDepth = 0;
        UnlockSemBytes(s, action);
        SetError(ecBadNode, "Unbalanced Lock/Unlock for semaphore file: " + s.Name + " " + ActionName(action));
        return false;
    }
    if (s.WriteDepth != 0 || !s.ByteLockHeld)
        return true;
    if (!ReadSem(s))
        return IoFail(s, "Cannot read: ", action, s.File.IOResult());
    Put16(&s.Rec[2], static_cast<uint16_t>(Counter(s) + 1));
    s.Rec[1] = s.ReaderCounted ? 1 : 0;
    if (!WriteSem(s))
        return IoFail(s, "Cannot write to: ", action, s.File.IOResult());
    s.LastSeen = Counter(s);
    return UnlockSemBytes(s, action);
}

// ---- The routine record ----

class IndexRoutinesImpl : public Tzcommon::TIndexRoutines {
public:
    // Natural order too: the tags follow every append and replace, and the movements fall
    // back to record order.
    bool IndexOpen() override { return SlotTag(1) != nullptr; }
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

AnchorNode::~AnchorNode()
{
    Tzparser::DisposeExpr(KeyExpr);
    Tzparser::DisposeExpr(ForExpr);
}

IndexAreaState& AreaState(uint8_t area)
{
    if (!Areas[area])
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
        SetError(ecFileNotFound, "SetIndexTo(" + file + ")");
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
        Tzcommon::StoreError(code, msg);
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

bool DeleteTag(std::string_view name)
{
    std::string n = Tzcommon::Trim(name.substr(0, MaxTagName));
    for (char& c : n)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    IndexAreaState* a = Cur();
    if (!a || !Table())
        return false;
    if (a->Slots[1]) {
        std::string active = CurrentTag().str();
        if (active == n)
            active.clear();
        int32_t rec = Table()->Table.RecNum;
        std::string file = a->Mdx.Name;
        RemoveTagEntry(*a->Mdx.Header, n);
        a->Mdx.Changed = true;
        WriteMdxHeader();
        SetIndexTo(file);
        SetOrderToTag(active);
        Dbf4::SafeGo(rec);
        return true;
    }
    if (!CreateMdxHeader(IndexNameFor("")))
        return false;
    if (RemoveTagEntry(*a->Mdx.Header, n))
        a->Mdx.Changed = true;
    WriteMdxHeader();
    CloseIndexes();
    return true;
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
        int rc = d.File.Open(fileName, FileModel::fmReadWriteExclusive);
        if (rc != 0 || !ReadHeaderArea(d)) {
            SetError(rc ? rc : ecBadIndex, "Unable to open index: " + fileName + OpenContext);
            return false;
        }
        return true;
    }
    int rc = d.File.Create(fileName);
    if (rc == 0) {
        uint16_t y = 0, m = 0, day = 0, dow = 0;
        Tzcommon::GetDate(y, m, day, dow);
        InitHeader(*d.Header, TableName(), y, m, day);
        rc = d.File.BlockWrite(d.Header->data(), HeaderAreaSize);
    }
    if (rc != 0) {
        SetError(rc, "Unable to open index: " + fileName + OpenContext);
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
        SetError(rc, "Unable to create an index beside " + fileName + OpenContext);
        return false;
    }
    return true;
}

bool WriteMdxHeader()
{
    IndexAreaState* a = Cur();
    if (!a || !a->Mdx.Header || !a->Mdx.Changed)
        return true;
    int rc = a->Mdx.File.Seek(0);
    if (rc == 0)
        rc = a->Mdx.File.BlockWrite(a->Mdx.Header->data(), HeaderAreaSize);
    if (rc != 0) {
        SetError(rc, "Error writing index file:  " + a->Mdx.Name);
        return false;
    }
    a->Mdx.Changed = false;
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

// ---- Page I/O and node path ----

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
                return b->Pages[static_cast<std::size_t>(i)].data();
        if (b == t.PathTail)
            break;
    }
    return nullptr;
}
}  // namespace

void SeekAndRead(uint8_t area, uint8_t slot, uint32_t block, uint8_t* buffer)
{
    IndexAreaState& a = AreaState(area);
    AnchorNode* t = slot >= 1 && slot <= MaxTags ? a.Slots[slot].get() : nullptr;
    if (t) {
        if (uint8_t* copy = PathCopy(*t, block)) {
            if (copy != buffer)
                std::memcpy(buffer, copy, PageSize);
            return;
        }
    }
    // A mapping of the file shows every program's writes as a read does; the pages kept
    // for an exclusive file serve where the file system allows no mapping.
    if (a.Mdx.File.ReadThroughMapping(int64_t{block} * BlockSize, buffer, PageSize)) {
        Put16(buffer + Node::Changed, 0);
        return;
    }
    if (Ndxcache::Lookup(area, a.Mdx.File, block, buffer))
        return;
    int rc = a.Mdx.File.Seek(int64_t{block} * BlockSize);
    if (rc == 0)
        rc = a.Mdx.File.BlockRead(buffer, PageSize);
    if (rc != 0) {
        uint8_t saved = Tzcommon::Selected;
        Tzcommon::Selected = area;
        Tzcommon::StoreError(rc, "Error reading index file: " + TagContext(slot) + " [SeekAndRead]");
        Tzcommon::Selected = saved;
        return;
    }
    Put16(buffer + Node::Changed, 0);
    Ndxcache::Keep(area, a.Mdx.File, block, buffer);
}

bool SeekAndWrite(uint8_t area, uint8_t slot, uint32_t block, uint8_t* page)
{
    IndexAreaState& a = AreaState(area);
    AnchorNode* t = slot >= 1 && slot <= MaxTags ? a.Slots[slot].get() : nullptr;
    Put16(page + Node::Changed, 0);
    if (t)
        if (uint8_t* copy = PathCopy(*t, block); copy && copy != page)
            std::memcpy(copy, page, PageSize);
    int rc = a.Mdx.File.Seek(int64_t{block} * BlockSize);
    if (rc == 0)
        rc = a.Mdx.File.BlockWrite(page, PageSize);
    if (rc != 0) {
        uint8_t saved = Tzcommon::Selected;
        Tzcommon::Selected = area;
        Tzcommon::StoreError(rc, "Error writing index file: " + TagContext(slot) + " [SeekAndWrite]");
        Tzcommon::Selected = saved;
        return false;
    }
    return true;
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
    if (block == 0) {
        SetError(ecBadNode, "Invalid Node Number (0) in DBF Area " + std::to_string(Sel()) + ", Order " +
                                std::to_string(slot) + " " + TagContext(slot) + " [GetNode]");
        return;
    }
    t->CurrentIndex = 0;
    t->CurrentPage = t->PageBuffer.data();
    SeekAndRead(Sel(), slot, block, t->CurrentPage);
    t->CurrentEntry = t->CurrentPage + Node::Entries;
    t->CurrentPageBlock = block;
}

bool AddPath(AnchorNode& t)
{
    if (!t.PathTail)
        return false;
    PathBlock* tail = t.PathTail;
    if (tail->Top + 1 >= PathBlockEntries) {
        auto* b = new (std::nothrow) PathBlock();
        if (!b) {
            SetError(Tzcommon::ecInsufficientMemory, " [add_path (InternalIndexFunction)]");
            return false;
        }
        b->Previous = tail;
        tail->Next = b;
        t.PathTail = tail = b;
    }
    ++tail->Top;
    tail->Blocks[static_cast<std::size_t>(tail->Top)] = t.CurrentPageBlock;
    std::memcpy(tail->Pages[static_cast<std::size_t>(tail->Top)].data(), t.CurrentPage, PageSize);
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

// ---- Semaphore ----

std::string SemaphoreFilename()
{
    std::string table = TableName();
    if (table.empty())
        return {};
    std::string withExt = Tzcommon::ReplaceExt(table, "@S@").str();
    if (SemaphoreDir.empty())
        return withExt;
    Tzcommon::tzPathStr dir;
    Tzcommon::NameStr name;
    Tzcommon::ExtStr ext;
    Tzcommon::FSplit(withExt, dir, name, ext);
    return SemaphoreDir + "/" + name.str() + ext.str();
}

uint8_t UserCount(uint8_t area)
{
    if (area > IndexAreaCount || !Sems[area])
        return 0;
    SemRecord& s = *Sems[area];
    std::array<uint8_t, SemaphoreRecordSize> r{};
    if (s.File.Seek(0) == 0 && s.File.BlockRead(r.data(), SemaphoreRecordSize) == 0)
        return r[0];
    return s.Rec[0];
}

uint16_t SemaphoreCounter(uint8_t area)
{
    return area <= IndexAreaCount && Sems[area] ? Counter(*Sems[area]) : 0;
}

bool HandleSemafore(SemaphoreAction action)
{
    uint8_t area = Sel();
    if (area > IndexAreaCount) {
        SetError(ecBadNode, "Work area [" + std::to_string(area) + " ] out of range. [HandleSemafore]");
        return false;
    }
    if (!Table() || TableExclusive())
        return true;
    if (action == SemaphoreAction::Login)
        return Login();
    if (!Sems[area])
        return true;
    SemRecord& s = *Sems[area];
    switch (action) {
    case SemaphoreAction::Logout: return Logout();
    case SemaphoreAction::IncRead: return ReadSection(s, true);
    case SemaphoreAction::DecRead: return ReadSection(s, false);
    case SemaphoreAction::LockSemaphore: return WriteSectionEnter(s);
    case SemaphoreAction::UnlockSemaphore: return WriteSectionLeave(s);
    default: return true;
    }
}

void SetReadSemaphore(bool enter)
{
    uint8_t area = Sel();
    if (area > IndexAreaCount)
        return;
    int& depth = ReadNesting[area];
    if (enter) {
        if (depth++ == 0)
            HandleSemafore(SemaphoreAction::IncRead);
    } else if (depth == 0) {
        SetError(ecBadNode, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
    } else if (--depth == 0) {
        HandleSemafore(SemaphoreAction::DecRead);
    }
}

void SetLockSemaphore(bool enter)
{
    uint8_t area = Sel();
    if (area > IndexAreaCount)
        return;
    int& depth = WriteNesting[area];
    if (enter) {
        if (depth++ == 0)
            HandleSemafore(SemaphoreAction::LockSemaphore);
    } else if (depth == 0) {
        SetError(ecBadNode, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
    } else if (--depth == 0) {
        HandleSemafore(SemaphoreAction::UnlockSemaphore);
    }
}

bool IndexChangedByOthers()
{
    uint8_t area = Sel();
    if (area > IndexAreaCount || !Sems[area])
        return false;
    SemRecord& s = *Sems[area];
    if (Counter(s) == s.LastSeen)
        return false;
    ReadAnchorNodes();
    s.LastSeen = Counter(s);
    return true;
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

// =============================================================================================
// Search and navigation

namespace {

constexpr std::size_t KeyOffset = Node::EntryNumber;  // the key follows the entry's number
constexpr int CodeBelow = -1;                         // in-page search: below the first key
constexpr int CodeAbove = -2;                         // in-page search: above the last key
constexpr int MaxTreeDepth = 64;                      // a damaged tree's cycle ends here
constexpr uint8_t DescendingFill = 0xFE;              // fills a descending tag's short search key

bool NearSearch = false;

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

std::size_t KeyLen(const AnchorNode& t) { return std::min<std::size_t>(t.KeyLength(), MaxKeyLength); }

bool HasFor(const AnchorNode& t) { return t.Header[TagHeader::HasFor] != 0; }

// Lower bound in a page: the entry index, CodeBelow or CodeAbove.
int SearchPage(const AnchorNode& t, uint8_t* page, const uint8_t* key)
{
    int n = PageCount(t, page);
    if (n == 0 || KeyCmp(t, key, EntryAt(t, page, 0) + KeyOffset) < 0)
        return CodeBelow;
    if (KeyCmp(t, key, EntryAt(t, page, 0) + KeyOffset) == 0)
        return 0;
    if (KeyCmp(t, key, EntryAt(t, page, n - 1) + KeyOffset) > 0)
        return CodeAbove;
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (KeyCmp(t, EntryAt(t, page, mid) + KeyOffset, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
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

// Descends from the root along the lower bound of key, pushing the path; the leaf's code.
int DescendFor(AnchorNode& t, uint8_t slot, const uint8_t* key)
{
    ResetPath(t, slot);
    GetNode(t.RootBlock(), slot);
    AddPath(t);
    int code = SearchPage(t, t.CurrentPage, key);
    for (int depth = 0; depth < MaxTreeDepth && DBFError == 0 && !IsLeaf(t, t.CurrentPage); ++depth) {
        int n = PageCount(t, t.CurrentPage);
        GetNode(Get32(EntryAt(t, t.CurrentPage, code == CodeAbove ? n : std::max(code, 0))), slot);
        AddPath(t);
        code = SearchPage(t, t.CurrentPage, key);
    }
    return code;
}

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

// Goes on over the entries equal to key until one holds recNo; false when none does.
bool StepToRecord(AnchorNode& t, uint8_t slot, const uint8_t* key, int32_t recNo)
{
    for (int32_t budget = PastEnd(); EntryRecord(t) != recNo; --budget)
        if (budget <= 0 || !Step(t, slot, true) || KeyCmp(t, key, t.CurrentEntry + KeyOffset) != 0)
            return false;
    return true;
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

// Finds the active tag's place again after its path was used by another tag or program:
// the key of the entry it stood on (or its current key), then that record among equal keys.
void Reposition(AnchorNode& t, const char* context)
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
            return;
        }
    }
    SetError(ecBadNode, std::string(" [") + context + "]");
    Seek(t, 1, reinterpret_cast<const uint8_t*>(t.CurrentKey.data()));
}

bool PathIsOthers(const AnchorNode& t) { return !t.PathHead || t.PathHead->Owner != OwnerStamp(1); }

// The table to its end-of-file record, the active tag past its last key.
void GoEof(AnchorNode& t)
{
    EdgeOf(t, 1, true);
    Dbf4::Dbf4RawGoNoSync(PastEnd());
    t.AtEof = true;
    GetNode(NullNodeBlock, 1);
}

// The search key of a text: the tag's key bytes, and the length to compare.
std::array<uint8_t, KeyBufferSize> SearchKey(const AnchorNode& t, std::string_view text, std::size_t& compareLength)
{
    std::array<uint8_t, KeyBufferSize> key{};
    std::size_t len = KeyLen(t);
    compareLength = len;
    switch (t.KeyType()) {
    case 'C': {
        std::string s(text.substr(0, len));
        if (ExactOn && s.size() < len)
            s.append(len - s.size(), ' ');
        Dbf4::WorkAreaType* tb = Table();
        if (tb && tb->Table.OemText)
            s = Tzcommon::tzAnsiToOem(s);
        if (s.size() < len) {
            compareLength = s.size();
            if (t.Descending)
                std::memset(key.data() + s.size(), DescendingFill, len - s.size());
        }
        std::memcpy(key.data(), s.data(), std::min(s.size(), len));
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
        CatchUpWithOthers();
        SetReadSemaphore(false);
        if (HoldsNoKey(*t)) {
            GoEof(*t);
            Found = false;
            return;
        }
    }
    std::size_t compareLength = 0;
    std::array<uint8_t, KeyBufferSize> search = SearchKey(*t, key, compareLength);
    SetReadSemaphore(true);
    CatchUpWithOthers();
    Seek(*t, 1, search.data());
    SetReadSemaphore(false);
    if (t->AtEof && t->AtBof) {
        GoEof(*t);
        Found = false;
        return;
    }
    if (t->AtEof)
        SetEntry(*t, std::max(0, t->CurrentIndex - 1));
    Dbf4::Dbf4RawGoNoSync(EntryRecord(*t));
    // A sound tag holds each record once; a damaged one may lead round in a circle.
    for (int32_t budget = PastEnd(); !Dbf4::Dbf4ValidRecFunc() && !t->AtEof; --budget) {
        if (budget <= 0 || !Step(*t, 1, true)) {
            t->AtEof = true;
            break;
        }
        Dbf4::Dbf4RawGoNoSync(EntryRecord(*t));
    }
    CopyEntryKey(*t);
    Found = !t->AtEof && KeysMatch(*t, search.data(), t->CurrentEntry + KeyOffset, compareLength);
    if (!Found && !NearSearch) {
        GoEof(*t);
        Found = false;
        return;
    }
    Dbf4::Dbf4RawGo(EntryRecord(*t));
    KeyMakerSlot = 1;
    CopyCurrentKey(*t);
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
    CatchUpWithOthers();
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
    if (CatchUpWithOthers())
        MarkPathStale(*t);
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
    if (PathIsOthers(*t))
        Reposition(*t, forward ? "_FindNextRec" : "_FindPriorRec");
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

void SyncIndex(bool allTags)
{
    IndexAreaState* a = Cur();
    Dbf4::WorkAreaType* tb = Table();
    if (!a || !tb || !a->Slots[1])
        return;
    CatchUpWithOthers();
    bool natural = std::exchange(a->NaturalOrder, false);
    bool savedFound = Found;
    uint8_t savedWorking = WorkingSlot, savedMaker = KeyMakerSlot;
    int32_t rec = tb->Table.RecNum;
    for (uint8_t slot = 1; slot <= (allTags ? MaxTags : 1); ++slot) {
        AnchorNode* t = a->Slots[slot].get();
        if (!t)
            continue;
        WorkingSlot = KeyMakerSlot = slot;
        if (rec >= 1 && rec <= tb->Table.NumRecs && ForHolds(slot)) {
            std::string key = TagKey(slot);
            const auto* k = reinterpret_cast<const uint8_t*>(key.data());
            bool unique = t->Header[TagHeader::Unique] != 0;
            if (!Seek(*t, slot, k)) {
                SetError(ecKeyNotInIndex, "Key: \"" + KeyText(*t, k) + "\" not in index: " + TagContext(slot) +
                                              ". [SyncIndex-1] Record: " + std::to_string(rec));
                break;
            }
            if (!unique && !StepToRecord(*t, slot, k, rec)) {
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
    if (allTags)
        if (AnchorNode* t = a->Slots[1].get())
            MarkPathStale(*t);
    a->NaturalOrder = natural;
    WorkingSlot = savedWorking;
    KeyMakerSlot = savedMaker;
    Found = savedFound;
}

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

// =============================================================================================
// Walking and checking a tag's tree (tools and tests)

namespace {

// What a header image says about reading its pages.
struct TreeShape {
    uint32_t Root = 0;
    uint16_t KeyLength = 0;
    uint16_t EntryLength = 0;
    uint16_t MaxKeys = 0;
    bool Unique = false;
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
    bool desc = (image[TagHeader::KeyFlags] & TagHeader::FlagDescending) != 0;
    switch (image[TagHeader::KeyType]) {
    case 'C': s.Compare = desc ? MemCmpDesc : Tzndxlow::memCmp; break;
    case 'D': s.Compare = desc ? DoubleCmpDesc : Tzndxlow::double_compare; break;
    case 'N':
    case 'F': s.Compare = desc ? BcdCmpDesc : Tzndxlow::bcdcmp; break;
    default: break;
    }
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

    std::string Run()
    {
        if (s_.KeyLength < 1 || s_.KeyLength > MaxKeyLength)
            return "key length " + std::to_string(s_.KeyLength) + " outside 1 to 100";
        if (s_.EntryLength != EntryLength(s_.KeyLength))
            return "entry length " + std::to_string(s_.EntryLength) + " does not fit key length " +
                   std::to_string(s_.KeyLength);
        if (s_.MaxKeys < 1 || s_.MaxKeys > KeysPerPage(s_.EntryLength))
            return "keys per page " + std::to_string(s_.MaxKeys) + " outside 1 to " +
                   std::to_string(KeysPerPage(s_.EntryLength));
        if (!s_.Compare)
            return "unknown key type";
        std::string highest;
        bool any = false;
        Visit(s_.Root, 0, true, highest, any);
        return fault_;
    }

private:
    // Checks the subtree at block; its highest key and whether it holds any.
    void Visit(uint32_t block, int depth, bool root, std::string& highest, bool& any)
    {
        if (!fault_.empty())
            return;
        std::string where = "page " + std::to_string(block);
        if (depth > MaxTreeDepth) {
            fault_ = where + ": tree deeper than " + std::to_string(MaxTreeDepth) + " levels";
            return;
        }
        if (!seen_.insert(block).second) {
            fault_ = where + ": reached twice";
            return;
        }
        Page p{};
        if (!ReadPage(file_, block, p)) {
            fault_ = where + ": cannot be read (outside the file or page 0)";
            return;
        }
        auto count = static_cast<int16_t>(Get16(p.data() + Node::Count));
        if (count < 0 || count > s_.MaxKeys) {
            fault_ = where + ": " + std::to_string(count) + " keys, limit " + std::to_string(s_.MaxKeys);
            return;
        }
        auto entry = [&](int i) { return p.data() + Node::Entries + static_cast<std::size_t>(i) * s_.EntryLength; };
        uint32_t right = Get32(entry(count));
        if (right == 0) {
            if (count == 0 && !root && !emptyLeafAllowed_) {
                fault_ = where + ": empty leaf under a keyed entry";
                return;
            }
            for (int i = 0; i < count; ++i) {
                uint32_t rec = Get32(entry(i));
                std::string key(reinterpret_cast<const char*>(entry(i) + KeyOffset), s_.KeyLength);
                if (rec < 1 || rec > maxRecNo_) {
                    fault_ = where + ": entry " + std::to_string(i) + " holds record " + std::to_string(rec) +
                             " (table has " + std::to_string(maxRecNo_) + ")";
                    return;
                }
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
        for (int i = 0; i <= count && fault_.empty(); ++i) {
            uint32_t child = Get32(entry(i));
            std::string sub;
            bool subAny = false;
            emptyLeafAllowed_ = i == count;
            Visit(child, depth + 1, false, sub, subAny);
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
    }

    FileModel::TFile& file_;
    TreeShape s_;
    uint32_t maxRecNo_;
    std::set<uint32_t> seen_;
    std::string previous_;
    bool havePrevious_ = false;
    bool emptyLeafAllowed_ = true;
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
    return TreeChecker(file, ShapeOf(headerImage), maxRecNo).Run();
}

bool MarkIndexForRebuild()
{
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

std::string CompareTagsWithRecords()
{
    IndexAreaState* a = Cur();
    if (!Table())
        return "no table in use";
    if (!a || !a->Mdx.Header || !a->Mdx.File.IsOpen())
        return "no index open";
    SetReadSemaphore(true);
    std::string fault;
    for (uint8_t n = 1; n <= MaxTags && fault.empty(); ++n)
        if (a->Slots[n])
            if (std::string f = CompareTagWithRecords(*a, n); !f.empty())
                fault = TagName(*a->Mdx.Header, a->Slots[n]->TagNo) + ": " + f;
    SetReadSemaphore(false);
    return fault;
}

std::string CheckIndex()
{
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

// ==== Building index files and tags ====

namespace {

TIndexProgressProc ProgressProc;
uint16_t ProgressSteps = 0;
int RunSize = DefaultIndexRunSize;
int RunsOfLastBuild = 0;

constexpr std::size_t ScanChunkBytes = 32756;  // table bytes read at once (never less than a record)
constexpr std::size_t RunIoBytes = 65536;      // run-file bytes written at once
constexpr std::size_t PageWriteBytes = 64512;  // pages collected before each index write
constexpr int64_t BytesPerKb = 1024;
const std::string CreateContext = " [AddIndexTag()]";
const std::string BuildContext = " [MakeIndex]";

// Exactly the configured number of progress calls per tag: one every interval records while
// collecting, then every interval keys while writing, the rest at the end.
class ProgressTicker {
public:
    explicit ProgressTicker(int32_t records)
        : remaining_(ProgressProc ? ProgressSteps : 0),
          interval_(remaining_ ? std::max<int64_t>(2, 2 * (records / remaining_)) : 1)
    {
    }
    void At(int64_t n)
    {
        if (remaining_ > 0 && n % interval_ == 0)
            Tick();
    }
    void Finish()
    {
        while (remaining_ > 0)
            Tick();
    }

private:
    void Tick()
    {
        --remaining_;
        ProgressProc();
    }
    int remaining_;
    int64_t interval_;
};

// A sort element is the key followed by its record number (4 bytes, little-endian).
// Order: the tag's comparison, then ascending record number.
struct ElementOrder {
    TCompare Compare;
    uint16_t KeyLength;
    int operator()(const uint8_t* a, const uint8_t* b) const
    {
        if (int c = Compare(a, b, KeyLength); c != 0)
            return c;
        uint32_t ra = Get32(a + KeyLength), rb = Get32(b + KeyLength);
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
};

// Writes a tag's pages bottom-up: full leaves as keys arrive, each interior page right after
// its last child, the root last.  Pages go out sequentially in large writes, each once.
class PageWriter {
public:
    PageWriter(FileModel::TFile& file, uint32_t firstBlock, uint16_t keyLength, uint16_t entryLength)
        : file_(file), nextBlock_(firstBlock), keyLength_(keyLength), entryLength_(entryLength),
          keysPerPage_(KeysPerPage(entryLength)), levels_(1)
    {
        io_ = file_.Seek(int64_t{firstBlock} * BlockSize);
    }
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    void Add(uint32_t recNo, const uint8_t* key)
    {
        if (levels_[0].Count == keysPerPage_) {
            std::memcpy(lastKey_.data(), EntryAt(levels_[0], keysPerPage_ - 1) + Node::EntryNumber, keyLength_);
            Promote(1, Write(levels_[0]));
        }
        Level& leaf = levels_[0];
        uint8_t* e = EntryAt(leaf, leaf.Count++);
        Put32(e, recNo);
        std::memcpy(e + Node::EntryNumber, key, keyLength_);
    }
    // Writes what is still open; the root block, or 0 after an I/O error (Result()).
    uint32_t Finish()
    {
        uint32_t last = Write(levels_[0]);
        for (std::size_t l = 1; l < levels_.size(); ++l) {
            Level& p = levels_[l];
            if (p.Count == 0)
                continue;  // the right edge may be shallower than the rest
            Put32(EntryAt(p, p.Count), last);
            last = Write(p);
        }
        Flush();
        return io_ == 0 ? last : 0;
    }
    int Result() const { return io_; }

private:
    struct Level {
        Page Image{};
        uint16_t Count = 0;
    };
    uint8_t* EntryAt(Level& l, int i) { return l.Image.data() + Node::Entries + static_cast<std::size_t>(i) * entryLength_; }

    // Hands a written page (whose subtree ends with lastKey_) to the level above.
    void Promote(std::size_t level, uint32_t block)
    {
        if (levels_.size() <= level)
            levels_.emplace_back();  // may move the levels: no reference is held across this
        Level& p = levels_[level];
        uint8_t* slot = EntryAt(p, p.Count);
        Put32(slot, block);
        if (p.Count < keysPerPage_) {
            std::memcpy(slot + Node::EntryNumber, lastKey_.data(), keyLength_);
            ++p.Count;
            return;
        }
        // Full: the block stays its rightmost child, and the page is done.
        Promote(level + 1, Write(p));
    }
    uint32_t Write(Level& l)
    {
        Put16(l.Image.data() + Node::Count, l.Count);
        pending_.insert(pending_.end(), l.Image.begin(), l.Image.end());
        l.Image.fill(0);
        l.Count = 0;
        if (pending_.size() >= PageWriteBytes)
            Flush();
        uint32_t block = nextBlock_;
        nextBlock_ += BlocksPerPage;
        return block;
    }
    void Flush()
    {
        if (io_ == 0 && !pending_.empty())
            io_ = file_.BlockWrite(pending_.data(), static_cast<int64_t>(pending_.size()));
        pending_.clear();
    }

    FileModel::TFile& file_;
    uint32_t nextBlock_;
    uint16_t keyLength_, entryLength_, keysPerPage_;
    std::vector<Level> levels_;  // 0 the leaf being filled
    std::array<uint8_t, MaxKeyLength> lastKey_{};
    std::vector<uint8_t> pending_;
    int io_ = 0;
};

// The temporary file of sorted runs; erased when the build ends, however it ends.
class RunFile {
public:
    RunFile() = default;
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    ~RunFile()
    {
        if (file_.IsOpen())
            (void)file_.Close();
    }
    // Appends the elements in the order given; 0 or the I/O result.
    int Append(const std::vector<const uint8_t*>& order, std::size_t elementSize)
    {
        // A file without a name in the temporary folder: the system removes it with its
        // handle, so a build that is killed leaves nothing behind.
        if (!file_.IsOpen())
            if (int rc = file_.CreateAnonymous(Tzutils::TemporaryFolder()); rc != 0)
                return rc;
        std::vector<uint8_t> chunk;
        chunk.reserve(std::max(RunIoBytes, elementSize));
        for (const uint8_t* e : order) {
            chunk.insert(chunk.end(), e, e + elementSize);
            if (chunk.size() + elementSize > RunIoBytes) {
                if (int rc = file_.BlockWrite(chunk.data(), static_cast<int64_t>(chunk.size())); rc != 0)
                    return rc;
                chunk.clear();
            }
        }
        if (!chunk.empty())
            return file_.BlockWrite(chunk.data(), static_cast<int64_t>(chunk.size()));
        return 0;
    }
    // Reads count bytes at offset; 0 or the I/O result (a short read is an error).
    int Read(int64_t offset, uint8_t* buffer, std::size_t count)
    {
        int64_t moved = 0;
        int rc = file_.Seek(offset);
        if (rc == 0)
            rc = file_.BlockRead(buffer, static_cast<int64_t>(count), &moved);
        if (rc == 0 && moved != static_cast<int64_t>(count))
            rc = FileModel::ioReadError;
        return rc;
    }
    bool Used() const { return file_.IsOpen(); }

private:
    FileModel::TFile file_;
};

// Reads the runs back in buffered slices and yields their elements in order (a heap of run
// heads, each on its smallest unread element).
class RunMerger {
public:
    RunMerger(RunFile& file, const ElementOrder& order, std::size_t elementSize, int64_t runElements,
              int64_t totalElements, std::size_t memoryBytes)
        : file_(file), order_(order), elementSize_(elementSize)
    {
        int64_t runs = (totalElements + runElements - 1) / runElements;
        std::size_t share = std::max<std::size_t>(1, memoryBytes / static_cast<std::size_t>(runs) / elementSize);
        heads_.resize(static_cast<std::size_t>(runs));
        for (int64_t k = 0; k < runs; ++k) {
            Head& h = heads_[static_cast<std::size_t>(k)];
            h.Next = k * runElements * static_cast<int64_t>(elementSize);
            h.Left = std::min(runElements, totalElements - k * runElements);
            h.Buffer.resize(share * elementSize);
        }
    }
    // Fills the first buffers; 0 or the I/O result.
    int Start()
    {
        for (std::size_t k = 0; k < heads_.size(); ++k) {
            if (int rc = Refill(heads_[k]); rc != 0)
                return rc;
            heap_.push_back(k);
        }
        std::make_heap(heap_.begin(), heap_.end(), Greater());
        return 0;
    }
    // The next element, or nullptr at the end or after an error (Result()).  The pointer
    // stays valid until the next call.
    const uint8_t* Next()
    {
        if (pendingAdvance_) {
            pendingAdvance_ = false;
            std::pop_heap(heap_.begin(), heap_.end(), Greater());
            Head& h = heads_[heap_.back()];
            h.At += elementSize_;
            if (h.At >= h.Filled) {
                if ((io_ = Refill(h)) != 0)
                    return nullptr;
            }
            if (h.Filled == 0)
                heap_.pop_back();
            else
                std::push_heap(heap_.begin(), heap_.end(), Greater());
        }
        if (heap_.empty())
            return nullptr;
        pendingAdvance_ = true;
        return Current(heads_[heap_.front()]);
    }
    int Result() const { return io_; }

private:
    struct Head {
        int64_t Next = 0;  // file offset of the next unread element
        int64_t Left = 0;  // elements of the run not yet read
        std::vector<uint8_t> Buffer;
        std::size_t Filled = 0, At = 0;
    };
    const uint8_t* Current(const Head& h) const { return h.Buffer.data() + h.At; }
    int Refill(Head& h)
    {
        int64_t n = std::min<int64_t>(h.Left, static_cast<int64_t>(h.Buffer.size() / elementSize_));
        h.At = 0;
        h.Filled = static_cast<std::size_t>(n) * elementSize_;
        if (n == 0)
            return 0;
        int rc = file_.Read(h.Next, h.Buffer.data(), h.Filled);
        h.Next += static_cast<int64_t>(h.Filled);
        h.Left -= n;
        return rc;
    }
    // Heap order: the head with the smallest element on top.
    struct HeadAbove {
        const RunMerger* m;
        bool operator()(std::size_t a, std::size_t b) const
        {
            return m->order_(m->Current(m->heads_[a]), m->Current(m->heads_[b])) > 0;
        }
    };
    HeadAbove Greater() const { return HeadAbove{this}; }

    RunFile& file_;
    ElementOrder order_;
    std::size_t elementSize_;
    std::vector<Head> heads_;
    std::vector<std::size_t> heap_;
    bool pendingAdvance_ = false;
    int io_ = 0;
};

// Puts back the selected table's current record (buffer, number and flags) when the scan ends.
class CurrentRecordKeeper {
public:
    explicit CurrentRecordKeeper(Tzdbflow::dbfRecord& t)
        : t_(t), buffer_(t.RecBuf), recNum_(t.RecNum), bof_(t.Bof), eof_(t.Eof)
    {
    }
    ~CurrentRecordKeeper()
    {
        t_.RecBuf = buffer_;
        t_.RecNum = recNum_;
        t_.Bof = bof_;
        t_.Eof = eof_;
    }
    CurrentRecordKeeper(const CurrentRecordKeeper&) = delete;
    CurrentRecordKeeper& operator=(const CurrentRecordKeeper&) = delete;

private:
    Tzdbflow::dbfRecord& t_;
    std::vector<uint8_t> buffer_;
    int32_t recNum_;
    bool bof_, eof_;
};

// Reads the first records of the table file straight, in chunks of whole records, each into
// the record buffer as the current record (decrypted), and calls visit(recNo); a false answer
// ends the scan.  0, or the read's result.  The caller keeps the current record.
template <class Visit>
int ScanRecords(Tzdbflow::dbfRecord& t, int32_t records, Visit&& visit)
{
    const std::size_t recordsPerChunk = std::max<std::size_t>(1, ScanChunkBytes / t.RecLen);
    std::vector<uint8_t> chunk(recordsPerChunk * t.RecLen);
    for (int32_t first = 1; first <= records;) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(recordsPerChunk, int64_t{records} - first + 1));
        const std::size_t bytes = static_cast<std::size_t>(count) * t.RecLen;
        int64_t moved = 0;
        int rc = t.DFile.Seek(int64_t{t.HeadLen} + int64_t{first - 1} * t.RecLen);
        if (rc == 0)
            rc = t.DFile.BlockRead(chunk.data(), static_cast<int64_t>(bytes), &moved);
        if (rc == 0 && moved != static_cast<int64_t>(bytes))
            rc = Tzdbflow::ErrUnexpectedEof;
        if (rc != 0)
            return rc;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t r = first + i;
            uint8_t* rec = chunk.data() + static_cast<std::size_t>(i) * t.RecLen;
            Tzdbflow::EncryptDecrypt(false, t.OemText, t.Decrypt, rec, t.RecLen, t.RecLen);
            std::memcpy(t.RecBuf.data(), rec, t.RecLen);
            t.RecNum = r;
            t.Bof = t.Eof = false;
            if (!visit(r))
                return 0;
        }
        first += count;
    }
    return 0;
}

// The tag's FOR condition on the current record (true without one).
bool MeetsForCondition(const AnchorNode& tag)
{
    if (!tag.ForExpr)
        return true;
    const void* v = Tzparser::Evaluate(tag.ForExpr);
    return v && *static_cast<const int32_t*>(v) != 0;
}

// The disk room a build needs, in KB: the sort elements and every page of the tree.
int64_t NeededKb(int64_t records, std::size_t elementSize, uint16_t keysPerPage)
{
    int64_t bytes = records * static_cast<int64_t>(elementSize);
    for (int64_t n = records; n > 0;) {
        n /= keysPerPage;
        bytes += (n + 1) * PageSize;
    }
    return bytes / BytesPerKb;
}

// Builds the tag's pages at the end of the index file from every record of the selected
// table; the root block, or 0 after an error (error word set).  keyStored tells whether any
// record passed the FOR condition.
uint32_t BuildTagPages(MdxDescriptorType& d, AnchorNode& tag, bool& keyStored)
{
    keyStored = false;
    RunsOfLastBuild = 0;
    Dbf4::WorkAreaType* area = Table();
    Tzdbflow::dbfRecord& t = area->Table;
    Dbf4::RefreshRecCount(*area);
    const int32_t records = t.NumRecs;
    const uint16_t keyLength = tag.KeyLength();
    const std::size_t elementSize = keyLength + Node::EntryNumber;
    const ElementOrder order{tag.Compare, keyLength};

    if (int32_t freeKb = Tzutils::DiskFreeKbUNC(d.Name);
        freeKb < NeededKb(records, elementSize, KeysPerPage(tag.EntryLength()))) {
        SetError(ecDiskSpace, "Available disk space: " + std::to_string(freeKb) + " KBytes;needed: " +
                                  std::to_string(NeededKb(records, elementSize, KeysPerPage(tag.EntryLength()))) +
                                  " KBytes" + BuildContext);
        return 0;
    }

    Tzcommon::TSwitchRestorer<bool> indexing(Tzcommon::Indexing, true);
    CurrentRecordKeeper keep(t);
    ProgressTicker progress(records);

    // Collect: the table file read straight in chunks of whole records.
    const std::size_t runKeys = static_cast<std::size_t>(std::min<int64_t>(RunSize, std::max<int32_t>(records, 1)));
    std::vector<uint8_t> store(runKeys * elementSize);
    std::vector<const uint8_t*> run;
    run.reserve(runKeys);
    RunFile runs;
    int64_t collected = 0;
    auto sortRun = [&] { std::sort(run.begin(), run.end(), [&](auto a, auto b) { return order(a, b) < 0; }); };
    auto spill = [&]() -> bool {
        sortRun();
        if (int rc = runs.Append(run, elementSize); rc != 0) {
            SetError(rc, "Cannot write the temporary sort file" + BuildContext);
            return false;
        }
        ++RunsOfLastBuild;
        run.clear();
        return true;
    };

    std::array<uint8_t, KeyBufferSize> key{};
    bool stopped = false;
    const int scanned = ScanRecords(t, records, [&](int32_t r) {
        progress.At(r);
        if (!MeetsForCondition(tag))
            return true;
        keyStored = true;
        MakeKey(tag, key);
        if (run.size() == runKeys && !spill()) {
            stopped = true;
            return false;
        }
        uint8_t* e = store.data() + (collected % static_cast<int64_t>(runKeys)) * elementSize;
        std::memcpy(e, key.data(), keyLength);
        Put32(e + keyLength, static_cast<uint32_t>(r));
        run.push_back(e);
        ++collected;
        return true;
    });
    if (scanned != 0) {
        SetError(scanned, "File:  " + t.FileName.str() + BuildContext);
        return 0;
    }
    if (stopped)
        return 0;

    // Sort (and merge) into pages.
    int64_t blocks = 0;
    if (int rc = d.File.Size(blocks); rc != 0) {
        SetError(rc, "Error writing index file:  " + d.Name + BuildContext);
        return 0;
    }
    PageWriter pages(d.File, static_cast<uint32_t>((blocks + BlockSize - 1) / BlockSize), keyLength, tag.EntryLength());
    const bool unique = (tag.Header[TagHeader::KeyFlags] & TagHeader::FlagUnique) != 0;
    const uint8_t* previous = nullptr;
    std::array<uint8_t, MaxKeyLength> previousKey{};
    int64_t written = 0;
    auto emit = [&](const uint8_t* e) {
        progress.At(++written);
        if (unique && previous && tag.Compare(previousKey.data(), e, keyLength) == 0)
            return;
        std::memcpy(previousKey.data(), e, keyLength);
        previous = previousKey.data();
        pages.Add(Get32(e + keyLength), e);
    };
    if (!runs.Used()) {
        sortRun();
        for (const uint8_t* e : run)
            emit(e);
    } else {
        if (!run.empty() && !spill())
            return 0;
        run = {};
        RunMerger merger(runs, order, elementSize, static_cast<int64_t>(runKeys), collected, store.size());
        std::vector<uint8_t>().swap(store);
        int rc = merger.Start();
        if (rc == 0) {
            while (const uint8_t* e = merger.Next())
                emit(e);
            rc = merger.Result();
        }
        if (rc != 0) {
            SetError(rc, "Cannot read the temporary sort file" + BuildContext);
            return 0;
        }
    }
    progress.Finish();
    uint32_t root = pages.Finish();
    if (root == 0)
        SetError(pages.Result(), "Error writing index file:  " + d.Name + BuildContext);
    return root;
}

// Compares the tag in slot n with the selected table's records: the first fault as text, or
// empty.  The current record is kept.
std::string CompareTagWithRecords(IndexAreaState& a, uint8_t n)
{
    AnchorNode& tag = *a.Slots[n];
    Dbf4::WorkAreaType* area = Table();
    Tzdbflow::dbfRecord& t = area->Table;
    Dbf4::RefreshRecCount(*area);
    const int32_t records = t.NumRecs;
    if (std::string shape = CheckTag(a.Mdx.File, tag.Header.data(), static_cast<uint32_t>(records)); !shape.empty())
        return shape;
    const std::size_t keyLength = KeyLen(tag);

    // The key each record makes now; none where the FOR condition leaves the record out.
    std::vector<std::string> expected(static_cast<std::size_t>(records) + 1);
    std::vector<bool> listed(static_cast<std::size_t>(records) + 1, false);
    {
        Tzcommon::TSwitchRestorer<bool> indexing(Tzcommon::Indexing, true);
        CurrentRecordKeeper keep(t);
        const uint8_t maker = std::exchange(KeyMakerSlot, n);
        std::array<uint8_t, KeyBufferSize> key{};
        const int rc = ScanRecords(t, records, [&](int32_t r) {
            if (MeetsForCondition(tag)) {
                MakeKey(tag, key);
                expected[static_cast<std::size_t>(r)].assign(reinterpret_cast<const char*>(key.data()), keyLength);
            }
            return true;
        });
        KeyMakerSlot = maker;
        if (rc != 0)
            return "the table cannot be read (" + Tzcommon::ErrorCodeText(rc) + ")";
    }
    auto text = [&](const std::string& k) { return "\"" + KeyText(tag, reinterpret_cast<const uint8_t*>(k.data())) + "\""; };
    for (const WalkEntry& e : WalkTag(a.Mdx.File, tag.Header.data())) {
        const std::string k = e.Key.substr(0, keyLength);
        const std::size_t r = e.RecNo;
        if (listed[r])
            return "record " + std::to_string(r) + " is listed twice";
        listed[r] = true;
        if (expected[r].empty())
            return "key " + text(k) + " points at record " + std::to_string(r) + ", which the tag's condition leaves out";
        if (expected[r] != k)
            return "key " + text(k) + " points at record " + std::to_string(r) + ", whose key is " + text(expected[r]);
    }
    // A unique tag lists one record per key, and as in dBASE a key whose listed record changed
    // is not taken over by another record with that key: only its entries can be checked.
    if (tag.Header[TagHeader::Unique] != 0)
        return {};
    for (std::size_t r = 1; r <= static_cast<std::size_t>(records); ++r)
        if (!expected[r].empty() && !listed[r])
            return "record " + std::to_string(r) + " (key " + text(expected[r]) + ") is missing";
    return {};
}

// Builds the tag in slot n again from the records, at the end of the open index file, and
// points its header at the new tree (the old pages stay unused).  False with the error word
// set when the build failed.
bool RebuildTagInPlace(IndexAreaState& a, uint8_t n)
{
    AnchorNode& tag = *a.Slots[n];
    bool keyStored = false;
    const uint8_t maker = std::exchange(KeyMakerSlot, n);
    const uint32_t root = BuildTagPages(a.Mdx, tag, keyStored);
    KeyMakerSlot = maker;
    if (root == 0)
        return false;
    Put32(&tag.Header[TagHeader::RootBlock], root);
    tag.Header[TagHeader::KeyPresent] = keyStored ? 1 : 0;
    WriteAnchor(tag);
    if (DBFError != 0)
        return false;
    ResetPath(tag, n);
    MarkPathStale(tag);
    (void)a.Mdx.File.Flush();
    return true;
}

void RepairTagsLeftByDeadWriter()
{
    IndexAreaState* a = Cur();
    if (!a || !Table() || !a->Mdx.File.IsOpen())
        return;
    Tzcommon::TAutoHaltOff guard;
    // The dead writer may have written tag headers that this program has not read yet.
    ReadAnchorNodes();
    DBFError = 0;
    for (uint8_t n = 1; n <= MaxTags; ++n) {
        if (!a->Slots[n] || CompareTagWithRecords(*a, n).empty())
            continue;
        if (!RebuildTagInPlace(*a, n))
            return;  // the error word says why; the write that follows fails with it
    }
}

// Reopens the selected table exclusive for a build when it is shared; undone by Restore.
class ExclusiveForBuild {
public:
    // 0, or the reopen's result.
    int Take()
    {
        Dbf4::WorkAreaType* a = Table();
        if (!a || a->Exclusive)
            return 0;
        int rc = Dbf4::ReOpenDbf(true);
        taken_ = rc == 0;
        return rc;
    }
    bool Taken() const { return taken_; }
    // Back to shared; 0 or the reopen's result.
    int Restore()
    {
        if (!taken_)
            return 0;
        taken_ = false;
        return Dbf4::ReOpenDbf(false);
    }
    ~ExclusiveForBuild() { (void)Restore(); }

private:
    bool taken_ = false;
};

// Creates one tag in the open index file of the selected area (header buffer loaded).
bool CreateTag(const TTagInfo& info, bool mayReopen)
{
    DBFError = 0;
    IndexAreaState& a = AreaState(Sel());
    MdxDescriptorType& d = a.Mdx;
    const std::string name = Tzcommon::Trim(info.TagName.view());
    const std::string forText = NormaliseExpression(Tzcommon::Trim(info.ForExpr.view()));
    const std::string keyText = NormaliseExpression(Tzcommon::Trim(info.KeyExpr.view()));
    if (name.empty()) {
        SetError(ecBadOrder, "A tag needs a name" + CreateContext);
        return false;
    }
    if (!forText.empty())
        if (int code = Tzparser::ValidLogicalExpr(forText); code != 0) {
            SetError(code, "Invalid FOR expression for " + name + CreateContext);
            return false;
        }
    if (keyText.size() > MaxExprLength) {
        SetError(ecKeyExprTooLong, "Key expression longer than 220 characters for " + name + CreateContext);
        return false;
    }
    if (Mdxformat::TagCount(*d.Header) >= MaxTags && FindTag(*d.Header, name) == 0) {
        SetError(ecTagTableFull, "Index file " + d.Name + " holds 47 tags already; cannot add " + name + CreateContext);
        return false;
    }
    AnchorNode tag;
    tag.Descriptor = &d;
    tag.KeyExpr = Tzparser::AssignExpr(keyText);
    if (!tag.KeyExpr) {
        if (DBFError == 0)
            SetError(Tzparser::ErrSyntax, "Invalid key expression for " + name + CreateContext);
        return false;
    }
    ExclusiveForBuild exclusive;
    if (mayReopen && exclusive.Take() != 0) {
        SetError(ecReopenExclusive, TableName() + CreateContext);
        return false;
    }
    TagHeaderFields fields;
    fields.KeyType = tag.KeyExpr->ResultType;
    fields.Descending = info.Descending;
    fields.Unique = info.Unique;
    fields.KeyExpr = keyText;
    fields.ForExpr = forText;
    switch (fields.KeyType) {
    case 'C': fields.KeyLength = CharKeyLength(tag.KeyExpr); break;
    case 'D': fields.KeyLength = sizeof(double); break;
    case 'N':
    case 'F': fields.KeyLength = Tzndxlow::BCDKeySize; break;
    default: SetError(ecWrongKeyType, "Wrong parser return type" + CreateContext); return false;
    }
    if (fields.KeyLength < 1 || fields.KeyLength > MaxKeyLength) {
        SetError(ecKeyLength, "Incorrect key length: Must be 1 to 100." + CreateContext);
        return false;
    }
    if (!forText.empty()) {
        tag.ForExpr = Tzparser::AssignExpr(forText);
        if (!tag.ForExpr)
            return false;
    }
    Page image = MakeTagHeader(fields);
    std::memcpy(tag.Header.data(), image.data(), TagHeaderImageSize);
    tag.Descending = info.Descending;
    tag.CharKey = fields.KeyType == 'C';
    switch (fields.KeyType) {
    case 'C': tag.Compare = tag.Descending ? MemCmpDesc : Tzndxlow::memCmp; break;
    case 'D': tag.Compare = tag.Descending ? DoubleCmpDesc : Tzndxlow::double_compare; break;
    default: tag.Compare = tag.Descending ? BcdCmpDesc : Tzndxlow::bcdcmp; break;
    }

    bool keyStored = false;
    fields.RootBlock = BuildTagPages(d, tag, keyStored);
    if (fields.RootBlock == 0)
        return false;
    fields.KeyPresent = keyStored;
    int io = 0;
    uint32_t headerBlock = AppendPage(d.File, MakeTagHeader(fields), io);
    if (headerBlock == 0) {
        SetError(io, "Error writing index file:  " + d.Name + " [MakeIndex]");
        return false;
    }
    AddTagEntry(*d.Header, name, headerBlock, fields.KeyType);
    Put32(d.Header->data() + Header::LastBlock, headerBlock);
    d.Changed = true;
    if (int rc = exclusive.Restore(); rc != 0) {
        SetError(rc, "Cannot_Reopen_Database_Sharable " + TableName());
        return false;
    }
    return true;
}

// Keeps the first error of a series of steps that each clear the error word.
class FirstError {
public:
    void Note()
    {
        if (DBFError != 0 && code_ == 0) {
            code_ = DBFError;
            text_ = Tzcommon::ErrorMessage;
        }
    }
    void Restore() const
    {
        if (code_ != 0)
            Tzcommon::StoreError(code_, text_);
    }
    bool Any() const { return code_ != 0; }

private:
    uint16_t code_ = 0;
    std::string text_;
};

bool FileSize(const std::string& name, int64_t& size)
{
    FileModel::TFile f;
    return f.Open(name, FileModel::fmReadShared) == 0 && f.Size(size) == 0;
}

// Writes the header buffer back and closes the file opened by CreateMdxHeader.
void FinishIndexFile()
{
    WriteMdxHeader();
    CloseIndexes();
}

// Puts the index file built beside file (open in the selected area) in file's place in one
// step, after its header and pages reached the disk.  False with the error word set.
bool PutBuiltIndexInPlace(const std::string& file)
{
    MdxDescriptorType& d = AreaState(Sel()).Mdx;
    if (!WriteMdxHeader())
        return false;
    int rc = d.File.Flush();
    if (rc == 0)
        rc = d.File.ReplaceFile(file);
    if (rc != 0) {
        SetError(rc, "Cannot put the new index in the place of " + file + " MakeIndex(" + file + ")");
        return false;
    }
    return true;
}

// Builds the index file of tags beside file and puts it in file's place in one step, so that
// a crash at any point leaves the old file whole or the new one, never a file without its tags.
// With allOrNothing a tag that fails keeps the old file (its definitions stay for a later
// try); otherwise the new file holds the tags that were built.  The index ends closed.
bool BuildIndexFile(const std::vector<TTagInfo>& tags, const std::string& file, bool allOrNothing)
{
    CloseIndexes();
    ExclusiveForBuild exclusive;
    // A program that has the old file open would go on reading it once the new one took its
    // place, so it must give the table up first.
    if (!TableExclusive() && FileModel::FileExists(file) && FileModel::InUse(file) && exclusive.Take() != 0) {
        SetError(ecReopenExclusive, TableName() + " MakeIndex(" + file + ")");
        return false;
    }
    DBFError = 0;
    FileModel::RemoveAbandonedScratchFiles(file);
    if (!CreateMdxHeaderBeside(file)) {
        CloseIndexes();
        return false;
    }
    const std::string scratch = AreaState(Sel()).Mdx.File.Name();
    FirstError first;
    for (const TTagInfo& info : tags) {
        if (info.TagName.empty())
            break;
        CreateTag(info, false);
        first.Note();
    }
    DBFError = 0;
    bool placed = false;
    if (!allOrNothing || !first.Any()) {
        placed = PutBuiltIndexInPlace(file);
        first.Note();
    }
    DBFError = 0;
    CloseIndexes();
    first.Note();
    if (!placed)
        (void)FileModel::Erase(scratch);
    if (int rc = exclusive.Restore(); rc != 0 && !first.Any()) {
        SetError(rc, "Cannot_Reopen_Database_Sharable MakeIndex(" + file + ")");
        return false;
    }
    first.Restore();
    return !first.Any();
}

// The tag definitions an index file holds, read from its header and tag headers; false when
// the file cannot be read as an index.
bool TagsOfFile(const std::string& file, std::vector<TTagInfo>& tags, bool& rebuildPending)
{
    FileModel::TFile f;
    HeaderArea header{};
    int64_t size = 0, moved = 0;
    if (f.Open(file, FileModel::fmReadShared) != 0 || f.Size(size) != 0 || size < int64_t{MinFileSize} ||
        f.BlockRead(header.data(), HeaderAreaSize, &moved) != 0 || moved != int64_t{HeaderAreaSize})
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

void SetIndexProgressTo(TIndexProgressProc proc, uint16_t steps)
{
    ProgressProc = steps ? std::move(proc) : nullptr;
    ProgressSteps = ProgressProc ? steps : 0;
}

int SetIndexRunSize(int keys) { return std::exchange(RunSize, std::max(keys, MinIndexRunSize)); }

int LastBuildRuns() { return RunsOfLastBuild; }

uint16_t CharKeyLength(Tzndxlow::ExprHandle keyExpr)
{
    Dbf4::WorkAreaType* a = Table();
    if (!a || !keyExpr)
        return 0;
    CurrentRecordKeeper keep(a->Table);
    std::fill(a->Table.RecBuf.begin(), a->Table.RecBuf.end(), static_cast<uint8_t>(' '));
    a->Table.RecNum = a->Table.NumRecs + 1;
    const void* r = Tzparser::Evaluate(keyExpr);
    return r ? static_cast<uint16_t>(std::min<std::size_t>(std::strlen(static_cast<const char*>(r)), UINT16_MAX)) : 0;
}

bool MakeIndex(const std::vector<TTagInfo>& tags, std::string_view name)
{
    if (Dbf4::NotInUseError("MakeIndex"))
        return false;
    return BuildIndexFile(tags, IndexNameFor(name), false);
}

bool IndexOn(const std::vector<TTagInfo>& tags, std::string_view name)
{
    if (!MakeIndex(tags, name))
        return false;
    return SetIndexTo(IndexNameFor(name));
}

bool IndexOnOne(std::string_view expr, std::string_view name)
{
    TTagInfo info;
    info.TagName = OneTagName;
    info.KeyExpr = expr.substr(0, MaxExprLength);
    return IndexOn({info}, name);
}

bool AddIndexTag(const TTagInfo& info)
{
    if (Dbf4::NotInUseError("AddIndexTag"))
        return false;
    IndexAreaState& a = AreaState(Sel());
    const bool wasOpen = a.Slots[1] != nullptr;
    const std::string file = wasOpen ? a.Mdx.Name : IndexNameFor("");
    const std::string active = wasOpen ? CurrentTag().str() : std::string();
    const bool natural = wasOpen && a.NaturalOrder;
    const int32_t rec = Table()->Table.RecNum;
    // The open tags are written back and closed first: adding a tag may move entries of
    // the tag table under them.
    CloseIndexes();
    // A file too short to hold a tag (a build that never finished) holds nothing to keep.
    if (int64_t size = 0; !wasOpen && FileModel::FileExists(file) && FileSize(file, size) && size < int64_t{MinFileSize})
        (void)FileModel::Erase(file);
    FirstError first;
    first.Note();
    if (!first.Any() && CreateMdxHeader(file)) {
        CreateTag(info, true);
        first.Note();
        DBFError = 0;
        FinishIndexFile();
    } else {
        first.Note();
        DBFError = 0;
        CloseIndexes();
    }
    first.Note();
    // The index that was open is opened again whatever happened to the new tag.
    if (wasOpen) {
        DBFError = 0;
        if (SetIndexTo(file)) {
            if (natural || !active.empty())
                SetOrderToTag(natural ? std::string() : active);
            Dbf4::SafeGo(rec);
        }
        first.Note();
    }
    first.Restore();
    return !first.Any();
}

void Reindex()
{
    if (Dbf4::NotInUseError("Reindex"))
        return;
    IndexAreaState& a = AreaState(Sel());
    if (!a.Slots[1] || !a.Mdx.Header) {
        SetError(ecIndexNotOpen, "Index not open. (DBF=" + TableName() + ") [Reindex]");
        return;
    }
    const std::string file = a.Mdx.Name;
    const std::string active = a.NaturalOrder ? std::string() : CurrentTag().str();
    const int32_t rec = Table()->Table.RecNum;
    std::vector<TTagInfo> tags;
    for (uint8_t k = 1; k <= Mdxformat::TagCount(*a.Mdx.Header); ++k) {
        for (uint8_t s = 1; s <= MaxTags; ++s) {
            const AnchorNode* t = a.Slots[s].get();
            if (!t || t->TagNo != k)
                continue;
            TagHeaderFields f = ReadTagHeader(t->Header.data());
            TTagInfo info;
            info.TagName = TagName(*a.Mdx.Header, k);
            info.KeyExpr = f.KeyExpr;
            info.ForExpr = f.ForExpr;
            info.Descending = f.Descending;
            info.Unique = f.Unique;
            tags.push_back(info);
        }
    }
    // The new file replaces the old one only whole, so a failure keeps every tag's definition;
    // the file is opened again either way (the error word keeps why).
    FirstError first;
    BuildIndexFile(tags, file, true);
    first.Note();
    DBFError = 0;
    if (FileModel::FileExists(file) && SetIndexTo(file)) {
        SetOrderToTag(active);
        Dbf4::SafeGo(rec);
    }
    first.Note();
    first.Restore();
}

}  // namespace Tzndx
