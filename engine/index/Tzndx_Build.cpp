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
#include "framework/runtime/text/CodePages.h"

namespace Tzndx {

using namespace Mdxformat;
using Tzcommon::DBFError;
using Tzcommon::SetError;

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

// The first eight bytes of a key of keyLength bytes (zeros past its end) as a number that
// orders as the bytes do.
uint64_t KeyPrefix(const uint8_t* key, std::size_t keyLength)
{
    uint64_t v = 0;
    if (keyLength >= sizeof v) {
        std::memcpy(&v, key, sizeof v);
        return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
    }
    for (std::size_t i = 0; i < sizeof v; ++i)
        v = v << 8 | (i < keyLength ? key[i] : 0u);
    return v;
}

// A sort element is the key followed by its record number (4 bytes, little-endian).
// Order: the tag's comparison, then ascending record number.
struct ElementOrder {
    TCompare Compare;
    uint16_t KeyLength;
    // Keys that compare as unsigned bytes (character keys in ascending order).
    bool Bytewise() const { return Compare == Tzndxlow::memCmp; }
    int operator()(const uint8_t* a, const uint8_t* b) const
    {
        if (Bytewise()) {  // eight bytes at a time, as numbers
            for (std::size_t i = 0; i < KeyLength; i += sizeof(uint64_t)) {
                const uint64_t x = KeyPrefix(a + i, KeyLength - i), y = KeyPrefix(b + i, KeyLength - i);
                if (x != y)
                    return x < y ? -1 : 1;
            }
        } else if (int c = Compare(a, b, KeyLength); c != 0) {
            return c;
        }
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
            Head& h = heads_[heap_.front()];
            h.At += elementSize_;
            if (h.At >= h.Filled) {
                if ((io_ = Refill(h)) != 0)
                    return nullptr;
            }
            if (h.Filled == 0) {
                std::pop_heap(heap_.begin(), heap_.end(), Greater());
                heap_.pop_back();
            } else {
                SiftDownTop();
            }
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
    // Moves the head on top, which has just advanced, down to its place: one pass, where a
    // pop and a push would take two.
    void SiftDownTop()
    {
        const HeadAbove above = Greater();
        const std::size_t n = heap_.size(), moving = heap_[0];
        std::size_t i = 0;
        for (std::size_t c = 1; c < n; c = 2 * i + 1) {
            if (c + 1 < n && above(heap_[c], heap_[c + 1]))
                ++c;  // the smaller child
            if (!above(moving, heap_[c]))
                break;
            heap_[i] = heap_[c];
            i = c;
        }
        heap_[i] = moving;
    }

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
        // A chunk without a byte above ASCII has nothing for the OEM pass to change.
        const bool pass = t.Decrypt || (t.OemText && !CodePages::IsAscii(chunk.data(), bytes));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t r = first + i;
            uint8_t* rec = chunk.data() + static_cast<std::size_t>(i) * t.RecLen;
            if (pass)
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
    // Character keys in ascending order compare as unsigned bytes: their first sixteen bytes,
    // held as two numbers beside each element, decide most comparisons of the sort without
    // reaching into the store.
    struct Keyed {
        uint64_t First, Second;  // the key's bytes 0 to 7 and 8 to 15 as numbers (KeyPrefix)
        const uint8_t* Element;
    };
    const bool bytewise = order.Bytewise();
    std::vector<Keyed> keyed;
    auto sortRun = [&] {
        if (!bytewise) {
            std::sort(run.begin(), run.end(), [&](auto a, auto b) { return order(a, b) < 0; });
            return;
        }
        keyed.resize(run.size());
        for (std::size_t i = 0; i < run.size(); ++i)
            keyed[i] = {KeyPrefix(run[i], keyLength), KeyPrefix(run[i] + 8, keyLength > 8 ? keyLength - 8 : 0), run[i]};
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.First != b.First)
                return a.First < b.First;
            if (a.Second != b.Second)
                return a.Second < b.Second;
            return order(a.Element, b.Element) < 0;
        });
        for (std::size_t i = 0; i < run.size(); ++i)
            run[i] = keyed[i].Element;
    };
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
    // The header's count covers the new pages (the root is the last) before the tag names them.
    uint8_t* count = &(*a.Mdx.Header)[Header::LastBlock];
    Put32(count, std::max(Get32(count), root + BlocksPerPage));
    a.Mdx.Changed = true;
    if (!WriteMdxHeader())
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

// Reopens the selected table exclusive for a build when it is shared; undone by Restore.
class ExclusiveForBuild {
public:
    // 0, or the reopen's result (the table open shared as before).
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

// Creates one tag in the open index file of the selected area (header buffer loaded), a file
// made beside the index that no other program has open.
bool CreateTag(const TTagInfo& info)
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
    Put32(d.Header->data() + Header::LastBlock, headerBlock + BlocksPerPage);
    d.Changed = true;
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

// Puts the index file built beside file (open in the selected area) in file's place in one
// step, after its header and pages reached the disk; it takes the table's permissions and
// group, so that every user who may write the table may write its index.  False with the
// error word set.
bool PutBuiltIndexInPlace(const std::string& file)
{
    MdxDescriptorType& d = AreaState(Sel()).Mdx;
    if (!WriteMdxHeader())
        return false;
    if (WriteSectionSeam)
        WriteSectionSeam("tag table");
    int rc = d.File.Flush();
    if (rc == 0)
        rc = Table() ? d.File.ReplaceFile(file, Table()->Table.DFile) : d.File.ReplaceFile(file);
    if (rc != 0) {
        SetError(rc, "Cannot put the new index in the place of " + file + " MakeIndex(" + file + ")");
        return false;
    }
    return true;
}

}  // namespace

// Compares the tag in slot n with the selected table's records: the first fault as text, or
// empty.  The current record is kept.
int32_t FirstRecordMeetingFor(AnchorNode& tag, uint8_t slot, int32_t except)
{
    Dbf4::WorkAreaType* area = Table();
    if (!area || !tag.ForExpr)
        return 0;
    Tzdbflow::dbfRecord& t = area->Table;
    int32_t found = 0;
    Tzcommon::TSwitchRestorer<bool> indexing(Tzcommon::Indexing, true);
    CurrentRecordKeeper keep(t);
    const uint8_t maker = std::exchange(KeyMakerSlot, slot);
    const int rc = ScanRecords(t, t.NumRecs, [&](int32_t r) {
        if (r == except || !MeetsForCondition(tag))
            return true;
        found = r;
        return false;
    });
    KeyMakerSlot = maker;
    return rc != 0 ? -1 : found;
}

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
    auto text = [&](const std::string& k) {
        std::string quoted = "\"";
        quoted += KeyText(tag, reinterpret_cast<const uint8_t*>(k.data()));
        return quoted += '"';
    };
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

bool RepairTagsLeftByDeadWriter()
{
    IndexAreaState* a = Cur();
    if (!a || !Table() || !a->Mdx.File.IsOpen())
        return true;
    Tzcommon::TAutoHaltOff guard;
    // The dead writer may have written tag headers that this program has not read yet.
    ReadAnchorNodes();
    DBFError = 0;
    for (uint8_t n = 1; n <= MaxTags; ++n) {
        if (!a->Slots[n] || CompareTagWithRecords(*a, n).empty())
            continue;
        if (!RebuildTagInPlace(*a, n))
            return false;  // the error word says why; the write that follows fails with it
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
    if (!TableExclusive() && FileModel::FileExists(file) && FileModel::InUse(file))
        if (const int reopened = exclusive.Take(); reopened != 0) {
            Dbf4::RefuseTableAlone(reopened, "building the index", "MakeIndex(" + file + ")");
            return false;
        }
    DBFError = 0;
    FileModel::RemoveAbandonedScratchFiles(file);
    if (!CreateMdxHeaderBeside(file)) {
        FirstError failed;
        failed.Note();
        CloseIndexes();
        failed.Restore();  // closing must not hide why nothing was built
        return false;
    }
    const std::string scratch = AreaState(Sel()).Mdx.File.Name();
    FirstError first;
    int asked = 0, built = 0;
    for (const TTagInfo& info : tags) {
        if (info.TagName.empty())
            break;
        CreateTag(info);
        ++asked;
        built += DBFError == 0 ? 1 : 0;
        first.Note();
    }
    DBFError = 0;
    bool placed = false;
    // A file without one of the tags asked for is no index to put in place.
    if ((!allOrNothing || !first.Any()) && (built > 0 || asked == 0)) {
        placed = PutBuiltIndexInPlace(file);
        first.Note();
        // Every tag of the production index was made from the records just now.
        if (placed && FileModel::ResolvePath(file) == FileModel::ResolvePath(IndexNameFor("")))
            ClearDeadWritersMark();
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
    WriteBackPages(Sel());  // the file whole before it is read or rebuilt as a whole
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

namespace {

// Changes the tag table of the selected area's open index file, or of its production index
// when none is open, the one way that no other program and no power cut can undo: with the
// table alone (a shared table is reopened exclusive; while another program has it open the
// change is refused with 225 saying so, and nothing changes), in a copy of the index made
// beside it (a new file where there is none and mayCreate), which change edits and which
// takes the index's place in one step once it is on the disk, the folder flushed.  A program
// that had the old file open would keep its copy of the old tag table, and write it back.
// The index that was open is opened again on its tag (natural order when that tag is gone)
// and record, whatever happened.  word names the change to the user ("removing tag NAME"),
// context the routine.  False with the error word set (the first failure).
bool ChangeTagTable(const std::string& word, const std::string& context, bool mayCreate,
                    const std::function<void(MdxDescriptorType&)>& change)
{
    WriteBackPages(Sel());  // the file whole before it is copied
    IndexAreaState& a = AreaState(Sel());
    const bool wasOpen = a.Slots[1] != nullptr;
    const std::string file = wasOpen ? a.Mdx.Name : IndexNameFor("");
    const std::string active = wasOpen && !a.NaturalOrder ? CurrentTag().str() : std::string();
    const int32_t rec = Table()->Table.RecNum;
    CloseIndexes();
    FirstError first;
    first.Note();
    ExclusiveForBuild alone;
    if (!first.Any())
        if (const int reopened = alone.Take(); reopened != 0) {
            Dbf4::RefuseTableAlone(reopened, word, context);
            first.Note();
        }
    if (!first.Any()) {
        // A file too short to hold a tag (an older version's build that never finished) holds
        // nothing to keep.
        if (int64_t size = 0; mayCreate && !wasOpen && FileModel::FileExists(file) && FileSize(file, size) &&
                              size < int64_t{MinFileSize})
            (void)FileModel::Erase(file);
        FileModel::RemoveAbandonedScratchFiles(file);
    }
    FileModel::TFile old;
    const bool exists = FileModel::FileExists(file);
    const bool made = !first.Any() && (exists ? CopyMdxBeside(file, old) : mayCreate && CreateMdxHeaderBeside(file));
    if (!first.Any() && !exists && !mayCreate)
        SetError(ecFileNotFound, "There is no index " + file + " [" + context + "]");
    first.Note();
    if (made) {
        const std::string scratch = AreaState(Sel()).Mdx.File.Name();
        change(AreaState(Sel()).Mdx);
        first.Note();
        DBFError = 0;
        const bool placed = !first.Any() && PutBuiltIndexInPlace(file);
        first.Note();
        DBFError = 0;
        CloseIndexes();
        if (!placed)
            (void)FileModel::Erase(scratch);
    } else {
        DBFError = 0;
        CloseIndexes();
    }
    if (old.IsOpen())
        (void)old.Close();
    if (const int rc = alone.Restore(); rc != 0 && !first.Any())
        SetError(rc, "Cannot_Reopen_Database_Sharable " + TableName() + " [" + context + "]");
    first.Note();
    if (wasOpen) {
        DBFError = 0;
        if (SetIndexTo(file)) {
            // An index whose last tag went has no order to set.
            if (const IndexAreaState& now = AreaState(Sel()); now.Slots[1] && now.Mdx.Header)
                SetOrderToTag(FindTag(*now.Mdx.Header, active) != 0 ? active : std::string());
            Dbf4::SafeGo(rec);
        }
        first.Note();
    }
    first.Restore();
    return !first.Any();
}

std::string UpperTagName(std::string_view name)
{
    std::string n = Tzcommon::Trim(name.substr(0, MaxTagName));
    for (char& c : n)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

}  // namespace

bool AddIndexTag(const TTagInfo& info)
{
    if (Dbf4::NotInUseError("AddIndexTag"))
        return false;
    return ChangeTagTable("adding tag " + UpperTagName(info.TagName.view()), "AddIndexTag()", true,
                          [&](MdxDescriptorType&) { CreateTag(info); });
}

bool DeleteTag(std::string_view name)
{
    if (Dbf4::NotInUseError("DeleteTag"))
        return false;
    const std::string n = UpperTagName(name);
    const std::string context = "DeleteTag(" + n + ")";
    IndexAreaState& a = AreaState(Sel());
    const std::string file = a.Slots[1] ? a.Mdx.Name : IndexNameFor("");
    const auto missing = [&] {
        SetError(ecBadOrder, "There is no tag " + n + " in the index " + file + " [" + context + "]");
    };
    // Nothing is closed or taken for a tag that is not there.
    if (!FileModel::FileExists(file)) {
        SetError(ecFileNotFound, "There is no index " + file + " [" + context + "]");
        return false;
    }
    HeaderArea closed{};
    FileModel::TFile f;
    const HeaderArea* header = a.Slots[1] ? a.Mdx.Header.get() : ReadIndexHeader(file, f, closed) ? &closed : nullptr;
    if (header && FindTag(*header, n) == 0) {
        missing();
        return false;
    }
    (void)f.Close();
    return ChangeTagTable("removing tag " + n, context, false, [&](MdxDescriptorType& d) {
        if (!RemoveTagEntry(*d.Header, n)) {
            missing();
            return;
        }
        d.Changed = true;
    });
}

void Reindex()
{
    WriteBackPages(Sel());  // the file whole before it is read or rebuilt as a whole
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
