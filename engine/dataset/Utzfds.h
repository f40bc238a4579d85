// TTzFileDataSet: the dataset that opens one table file with its production index in a work
// area and offers it to data-aware controls; TTzDbf is the component a window places.  On top
// of the command dataset it adds: creating a missing table from DbfFields, the open string
// (EXCLUSIVE, ALIAS of the component's Name), the read-only open, the index list and the
// policy that opens, verifies or rebuilds the index file at open (with a progress window and
// two events around a build), the key searches Find, FindExact and FindNear, a Locate that
// uses the active index where it can answer, and record writes that take their lock first and
// ask the application (an event) what to do when the lock is refused.
//
// A refused lock that is not retried fails the write with ELockFailed, so Post raises and the
// record stays in edit or insert state.  A ReadOnly table is opened for reading and its file
// is never written, its header included.  User-interface thread only; not re-entrant.
//
// Decisions: docs/engine.md, sections "Table commands and the table component" and "Memo, blob, index-list and
// import-export commands of the table component".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <memory>

#include "engine/dataset/Tzprimds.h"
#include "engine/dataset/Utzcds.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/runtime/files/Streams.h"

namespace Tzmsg {
class TTzProgress100;
}
namespace Grids {
class TStringGrid;
}

namespace Utzfds {

// What the open does with the production index file.
enum TCreateIndexType : uint8_t {
    ciNotFound,      // open it; build it when it is missing or damaged
    ciAlways,        // build it at every open (unless another program uses it today)
    ciVerifyHeader,  // build it when its tags differ from IndexList, else open it
    ciNever          // open it as it is
};

// Name is the index file; CanMake arrives true, false skips the build.
using TBeforeMakeIndexEvent = std::function<void(const std::string& Name, bool& CanMake)>;
using TAfterMakeIndexEvent = std::function<void(const std::string& Name)>;
// Sender is the dataset; Retry arrives false, true makes the whole locked write again.
using TTzLockFailedEvent = std::function<void(DB::TDataSet& Sender, bool& Retry)>;

// Searches take at most this many characters of their key.
constexpr std::size_t MaxKeyLength = 100;
// IndexList: tag name and expressions are cut to these.
constexpr std::size_t MaxTagNameLength = 10;
constexpr std::size_t MaxTagExprLength = 220;
constexpr uint16_t IndexProgressSteps = 100;

// An object used as a class it is not: a blob stream asked for a field that is no blob field.
class EInvalidCast : public Exceptions::Exception {
public:
    using Exceptions::Exception::Exception;
};

// A write given up because its lock was refused (and not retried).
class ELockFailed : public Tzprimds::EDatasetError {
public:
    using Tzprimds::EDatasetError::EDatasetError;
};

// A post refused because the record is no longer what the edit read: another program packed,
// emptied, changed or replaced the table meanwhile, and writing would land on its row.
// Nothing was written.  The message says what happened to what was typed, in the user's words.
class ERecordChanged : public Tzprimds::EDatasetError {
public:
    using Tzprimds::EDatasetError::EDatasetError;
};

// ==== Types of the memo, blob and index-list commands

// What a memo field holds: nothing, text (a positive block number) or bytes (a negative one).
enum MemoFieldType : uint8_t { mtNone, mtMemo, mtBlob };

// One index definition as an editor row.
constexpr std::size_t MaxIndexItemExpr = 100;
struct TIndexItem {
    uint8_t Number = 0;
    std::string Text;
    Strings::ShortString<MaxIndexItemExpr> Expr;
};
// "number,text,expression" (text and expression without surrounding blanks).
std::string IndexItem2Str(const TIndexItem& item);
// The reverse: a part before a comma after the first character is the number (a non-number
// raises Exceptions::EConvertError), the next such part the text, the rest the expression
// (cut to 100 characters).  A text without such a comma is all expression.
TIndexItem Str2IndexItem(std::string_view text);

// Memo fields are copied to and from files in blocks of this size.
constexpr std::size_t BlobBlockSize = 1024;

class TTzBlobStream;
// ==== end of the command types

// The progress window while OpenIndexes builds an index; nullptr otherwise.
extern Tzmsg::TTzProgress100* IndexProgressForm;

class TTzFileDataSet : public Utzcds::TTzCDataSet {
public:
    TTzFileDataSet();
    // Opens at once: openSpec is a file name, optionally with the clause " EXCLUSIVE".
    explicit TTzFileDataSet(const std::string& openSpec);
    ~TTzFileDataSet() override;

    // ---- open settings (they take effect at the next open)
    TCreateIndexType CreateIndex = ciNotFound;
    // With ciNotFound: the open also walks every tag whole and compares it with the records
    // (as dbftool check does), and builds the index again when anything differs.  For tables
    // small enough that this costs little and whose searches must be right from the start.
    // Without an index list (the index the table's header names, made elsewhere) the same
    // check runs, and a damaged index is built again from its own tag definitions unless the
    // table is read-only.  A damaged index built again is told to the user (TzWarning).
    bool CheckIndexAtOpen = false;
    bool CreateIfNotFound = true;
    // Asked for a file of this user's when the production index must be built (missing or
    // damaged) and the table's folder cannot be written, as in a read-only or shared install:
    // the index is built and kept in that file instead of beside the table, and opened from
    // there at the next open while the one beside the table is still missing or damaged.
    // Returns the file's name, its folder made; throws with a message the user can act on when
    // there is none.  Unset: such a build fails as any write into that folder does.
    std::function<std::string()> PrivateIndexFile;
    // The table's folder is never written, even by a user who could (an installed copy's
    // shipped data, root's run of it included): an index to build goes to PrivateIndexFile.
    bool KeepFolderAsShipped = false;
    // Recount the records from the file size at open.
    bool AutoFixRecCount = false;
    // The record writes (append, delete, restore, post) run with the engine's halt off, so
    // that a full disk, a refused lock or a damaged table comes back as the dataset's
    // exception with the engine's reason, whatever road the write came by (a grid's post, a
    // key, a call), and the program goes on.  For tables a user types into.
    bool WritesRaise = false;
    // A record is written back only where the table still holds it as the edit read it (its
    // stored bytes, in a file that is still the one opened).  Where another program changed,
    // packed, emptied or replaced the table meanwhile, Post writes nothing and raises
    // ERecordChanged: the dataset shows the table as it is now.  Where the same record only
    // moved (a pack), what was typed is written onto it there, checked again, and Post returns;
    // where it is gone or was changed, nothing is written and the message names what was typed.
    // Two lines per tag: "NAME,D,U,KEY" (D and U: "T" for descending, unique) and the FOR
    // expression or an empty line.
    StringLists::TStringList& IndexList() { return indexList_; }
    const StringLists::TStringList& IndexList() const { return indexList_; }
    bool Exclusive() const { return exclusive_; }
    // Reopens an active dataset in the new mode.
    void SetExclusive(bool value);

    TBeforeMakeIndexEvent OnBeforeMakeIndex;
    TAfterMakeIndexEvent OnAfterMakeIndex;
    TTzLockFailedEvent OnALockFailedOnInsert;
    TTzLockFailedEvent OnRLockFailedOnDelete;
    TTzLockFailedEvent OnRLockFailedOnPost;
    TTzLockFailedEvent OnRLockFailedOnRestore;

    // The IndexList line count divided by 2.
    int NumberOfIndexes() const { return indexList_.Count() / 2; }
    // Opens, verifies or builds the production index as CreateIndex says.  Always true.
    // REQUIRES: the table is open in the selected area (its open ends here).
    bool OpenIndexes();

    // ---- key searches in the active index (keys cut to 100 characters); the dataset stands
    // on the found record, or on its last record when the search ended at end of file.
    // Without an active index (none open, or natural order) the engine records error 221 or
    // 254 and the search finds nothing.
    // With the engine's current exact setting.
    bool Find(std::string_view key);
    // The whole key must match.
    bool FindExact(std::string_view key);
    // The first key at or after the given one (a prefix finds the first key it begins).
    bool FindNear(std::string_view key);

    // Through the active index when its key is the one named field (or UPPER of that
    // character field, for a case-insensitive search); otherwise by reading the records.
    bool Locate(const std::string& keyFields, const DB::Variant& keyValues, DB::TLocateOptions options) override;

    // Record numbers are positions only without filter and index.
    bool IsSequenced() const override;
    // Posts as the dataset does, the record checked first (above).
    void Post() override;
    bool EngineErrorsRaise() const override { return WritesRaise; }

    // The number of a field of the expected type ("C", "D", "L", "M", "N" without decimals,
    // "R" with decimals, any other letter: any type); 0 after recording error 220.
    uint8_t SelectSyncAndGetFNo(std::string_view context, Tzcommon::String10& fieldName, char fieldType);

    // ==== Commands: locks, orders and index files, the index list, memo and blob access, table
    // maintenance, text import and export.  Each selects the dataset's area with its own name as
    // the error context, calls the engine and brings the dataset back in step with it.  On a
    // closed dataset each records error 1103 and does nothing.

    // ---- locks
    bool ALock();
    bool FLock();
    // Locks the dataset's active record.
    bool RLock();
    void UnLock();

    // ---- index orders and index files
    // 0: natural order.
    uint8_t CurrentOrder();
    Tzcommon::String10 CurrentTag();
    uint8_t TagCount();
    // The name of the open index file, empty when none.
    std::string Mdx();
    // Two lines per tag of the open index file, as IndexList holds them.
    void IndexInfo(StringLists::TStrings& lines);
    // The order commands keep the dataset on the engine's record in the new order.
    void SetOrderTo(uint8_t tagNo);
    bool SetOrderToTag(Tzcommon::String10& tagName);
    bool SetIndexTo(const std::string& indexFileName);
    void CloseIndexes();
    void Reindex();
    // Tags: up to the first with an empty name.
    bool IndexOn(const std::vector<Tzndx::TTagInfo>& tags, const std::string& indexFileName);
    bool IndexOnOne(const std::string& keyExpr, const std::string& indexFileName);
    // Builds the index file (OnBeforeMakeIndex may cancel: false) without opening it; the dataset
    // stays on its record.
    bool MakeIndex(const std::vector<Tzndx::TTagInfo>& tags, const std::string& indexFileName);
    // 0 when expr is a valid key expression, else the expression unit's error code.
    int ValidKeyExpr(const std::string& expr);

    // ---- the index list (two lines per tag) and its editing grid (column 1, three rows per tag
    // from row 1: "NAME,D,U", the key expression, the FOR expression)
    // Closes the indexes of an active dataset, then empties IndexList.
    void ClearIndexList();
    // An active dataset with an empty IndexList takes the tags of its index file.
    void UpdateIndexList();
    // Nothing when the dataset is not active.
    void IndexListToGrid(Grids::TStringGrid& grid);
    void IndexGridToList(const Grids::TStringGrid& grid);

    // ---- memo and blob access (field names: the first 10 characters count; a missing field or
    // one that is not a memo records error 220 and the command does nothing more)
    // The memo's lines (OEM tables converted to ANSI); empty for no memo or no such field.
    void GetMField(Tzcommon::String10& fieldName, StringLists::TStrings& lines);
    // Puts the dataset into editing and stores the lines, CR LF between them, as a new memo
    // (OEM tables get OEM text); the record is written when the dataset posts.
    void SetMField(Tzcommon::String10& fieldName, const StringLists::TStrings& lines);
    void _SetMField(Tzcommon::String10& fieldName, const StringLists::TStrings& lines, bool oem);
    // The lines of memo `reference` of the selected area's memo file; raises
    // Exceptions::EInOutError when the memo cannot be read.
    void ReadMemo(int32_t reference, StringLists::TStrings& lines, bool oem);
    MemoFieldType GetMFieldType(Tzcommon::String10& fieldName);
    // True also for a missing field.
    bool IsMemoEmpty(Tzcommon::String10& fieldName);
    void ClearMemoField(Tzcommon::String10& fieldName);
    // Up to size bytes of the memo into buffer (the stream stays open for GetBlobNext); the count.
    int GetBlobField(Tzcommon::String10& fieldName, void* buffer, uint16_t size);
    int GetBlobNext(void* buffer, uint16_t size);
    // Puts the dataset into editing and stores the bytes as the field's new memo (size 0 empties it).
    void SetBlobField(Tzcommon::String10& fieldName, const void* buffer, uint16_t size);
    // Copies the memo into a file, in blocks of BlobBlockSize, and returns the bytes written.  The
    // field is checked before the file is touched; the file is written beside the target and put
    // in its place when whole, so a failure leaves an existing file as it was.  A short write
    // records 101 and returns the bytes that reached the disk.
    int BlobToFile(const std::string& fieldName, const std::string& fileName);
    // Puts the dataset into editing and copies a file into the field as a new memo; the bytes
    // stored.  A file that cannot be opened records its result and leaves the field as it was.
    int FileToBlob(const std::string& fileName, const std::string& fieldName);
    // Opens the memo unit's one blob stream of this table on the field (a write descriptor puts
    // the dataset into editing and gives the field its new memo).
    void _CreateBlobDescriptor(Tzcommon::String10& fieldName, Tzcommon::TTzStreamMode mode);
    void _DestroyBlobDescriptor();
    // The fraction of the memo file's blocks in use.
    double ActiveMemos();
    // Rewrites the memo file with only the memos the records name; the dataset stays on its
    // record and reads its buffers again (their memo numbers changed).  A table not open
    // exclusively gets error 225 and is left as it was.
    void PackMemoFile();
    // A stream over a memo field of the active record (TTzBlobStream).  A field that is not a
    // blob field raises Exceptions::EInvalidCast.
    std::unique_ptr<Streams::TStream> CreateBlobStream(DB::TField* field, DB::TBlobStreamMode mode) override;
    // nullptr when the field check fails.
    std::unique_ptr<Streams::TStream> CreateBlobStreamByName(Tzcommon::String10& fieldName, DB::TBlobStreamMode mode);

    // ---- table maintenance
    void CommitDbf();
    void FlushDbf();
    // The date of the table's last update in the current date style.
    Tzcommon::String10 LUpdate();
    std::string Peek(uint8_t fieldNo, int32_t recNo);
    void Poke(const std::string& value, uint8_t fieldNo, int32_t recNo);
    void ReplaceAllRecords();
    void ReplaceNoUpdate();
    // Sets the table's cipher callbacks now (when active) and for every later open; two nulls
    // remove them for later opens.
    void SetEncrypt(Tzdbflow::TCipherCallback encrypt, Tzdbflow::TCipherCallback decrypt);

    // ---- text import and export (file names: at most 255 characters)
    void AppendFromSDF(const std::string& fileName, Dbf4::TSdfCallback callback = nullptr);
    // The records appended; ShowProgress steps the progress hook.  The dataset stays on its
    // record (the last one when that no longer exists).
    int AppendFromDelimited(const std::string& fileName);
    // From the active record on; the dataset stays where it was.
    void CopyToSDF(const std::string& fileName);
    // The records written; the dataset stays where it was.
    int CopyToDelimited(const std::string& fileName);
    int CopyToDelimitedWithList(const std::string& fileName);
    void CopyToMerge(const std::string& fileName, Dbf4::WordProcessorType kind, Dbf4::TMergeCallback callback = nullptr);
    // ==== end of the commands
    friend class TTzBlobStream;

protected:
    bool OpenDbfRunTime(const std::string& fileName) override;
    // The locked writes of the work-area operations.  Nothing at all on a ReadOnly dataset;
    // a refused lock that is not retried throws ELockFailed.
    void s_AppendWithLock() override;
    void s_DeleteWithLock() override;
    void s_RestoreWithLock() override;
    void s_ReplaceWithLock() override;
    // Whether the table may be opened for real; always at run time.
    virtual bool IsTableAlive() { return true; }
    // Reads the record afresh and keeps its stored bytes for the write-back's check.
    void InternalEdit() override;

    // The table's cipher callbacks (set with SetEncrypt); none by default.
    Tzdbflow::TCipherCallback encrypt_ = nullptr;
    Tzdbflow::TCipherCallback decrypt_ = nullptr;

private:
    enum class TLockedWrite { Append, Delete, Restore, Replace };
    enum class TKeySearch { Find, FindExact, FindNear };
    void LockedWrite(TLockedWrite kind);
    // Throws ERecordChanged when the record the edit read is not there as read (the area on
    // the record, its lock held).
    void CheckRecordAsRead();
    // After a refused write-back: the table shown as it is now, what was typed put back on its
    // record where that stands now and stored there; throws ERecordChanged when the record is
    // gone (or moved again meanwhile), saying what happened to what was typed.
    void OfferTypedAgain(const std::string& why);
    bool KeySearch(std::string_view key, TKeySearch kind);
    // Whether the active tag's key is the named field (or UPPER of it when caseInsensitive).
    bool ActiveKeyIsField(const std::string& field, bool caseInsensitive);
    bool SemaphoreInUseToday();
    // The production index beside the table, as spelled on disk when it exists.
    std::string IndexFileName() const;
    // Builds the index with the tags of list (two lines per tag, as IndexList) and opens it.
    void BuildIndex(const std::string& indexName, const StringLists::TStrings& list);
    // What OpenIndexes finds of the index file indexName: opens it, and checks it where
    // CheckIndexAtOpen says; ciAlways when it must be built (damage then says why, ownTags
    // the tags to build for an index made elsewhere), else the policy it was opened under.
    TCreateIndexType ProbeIndex(const std::string& indexName, TCreateIndexType policy, std::string& damage,
                                StringLists::TStringList& ownTags);

    StringLists::TStringList indexList_;
    bool exclusive_ = false;
    // The record the edit read, as stored; RecNo 0 when none is being edited.
    struct TAsRead {
        int32_t RecNo = 0;
        std::vector<uint8_t> Bytes;
    } asRead_;
    bool storingMoved_ = false;  // OfferTypedAgain stores the change on the moved record

    // ---- helpers of the commands
    // The memo reference of field f in the work area's typed record.
    int32_t TypedMemoRef(uint8_t f);
    void SetTypedMemoRef(uint8_t f, int32_t ref);
    // The memo reference slot of a field in the active record buffer, nullptr when it has none.
    char* ActiveMemoSlot(const DB::TField* field);
    bool OemTable() const { return TableLanguage == Ucommon::tlOem; }
    // Runs an engine call that may move the work area, then puts the area back on the record it
    // stood on (when that still exists).
    template <class F> auto KeepRecord(F&& call);
};

// ==== The stream through which the framework's blob fields read and write memo fields.
// It holds the memo unit's one blob stream of its table from construction to destruction: no
// other stream, BlobToFile or FileToBlob may run on that table meanwhile.  A write stream gives
// the field its new memo at once and leaves the dataset in editing; the record is written when
// the dataset posts.  A write stream freed without a write empties the field.
class TTzBlobStream : public Streams::TStream {
public:
    // REQUIRES: the field's dataset is open.  A field of another kind of dataset raises
    // Exceptions::EInvalidCast; a write mode outside the edit and insert states raises
    // DB::EDatabaseError.
    TTzBlobStream(bool oem, DB::TBlobField& field, DB::TBlobStreamMode mode);
    ~TTzBlobStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, Streams::TSeekOrigin origin) override;
    // Memo streams cannot be cut: raises Streams::EStreamError.
    void SetSize(int64_t newSize) override;
    DB::TBlobStreamMode Mode() const { return mode_; }
    bool Modified() const { return modified_; }

private:
    // The memo file of the dataset's area after selecting it, nullptr when there is none.
    Memo::TMemoFile* Select(std::string_view context);

    DB::TBlobField& field_;
    TTzFileDataSet& dataSet_;
    bool modified_ = false;
    DB::TBlobStreamMode mode_ = DB::bmRead;
    bool open_ = false;  // a descriptor is open (an empty memo is read without one)
};

// The component a window places: the file dataset with its properties published.
class TTzDbf : public TTzFileDataSet {
public:
    using TTzFileDataSet::TTzFileDataSet;
};

}  // namespace Utzfds
