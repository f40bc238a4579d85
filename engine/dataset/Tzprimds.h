// TTzPrimDataset: the adapter between the framework's TDataSet and a record store driven by a
// small set of numbered-result operations (the Tzi... operations).  It owns the framework's
// record buffers (record area, calculated fields, record info, bookmark), implements the
// dataset's buffer and cursor protocol in terms of the Tzi operations, and turns their result
// codes into exceptions (Check).  It knows nothing of tables: Ucommon::TTzDataSet implements
// the Tzi operations on an engine work area.  Also keeps a one-slot save of the active buffer
// and a stack of saved dataset states for descendants that run user callbacks.
//
// User-interface thread only; not re-entrant.
//
// Decisions: docs/engine.md, section "The dataset layer".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/dataset/DB.h"

namespace Tzprimds {

// Result codes of the Tzi operations; any other non-zero value is the store's own error.
constexpr int tziOk = 0;
constexpr int tziOpenFailed = 1401;
constexpr int tziBof = 1402;
constexpr int tziEof = 1403;
constexpr int tziNoFileName = 1404;

enum TziOpenType : uint8_t { tziNotOpen, tziReadOnly, tziReadWrite };

inline constexpr const char* DatasetErrorPrefix = "Dataset error: ";
inline constexpr const char* MissingFileNameText = "Missing DbfFilename property";

// What Check raises.
class EDatasetError : public Exceptions::Exception {
public:
    using Exceptions::Exception::Exception;
};

class TTzPrimDataset : public DB::TDataSet {
public:
    TTzPrimDataset() = default;
    ~TTzPrimDataset() override;

    // Does nothing for 0; raises EDatasetError with the code's text otherwise.
    void Check(int code);

    // The one-slot save of the active buffer (a second push overwrites the first).
    void PushActiveBuffer();
    void PopActiveBuffer();
    void InitActiveBuffer();
    // The stack of saved states: record number, state, Modified flag and the active buffer.
    // Each push suspends the controls once; each pop (or the clear) releases it.
    void PushState();
    void PopState();
    int PushedStateCount() const { return static_cast<int>(stateStack_.size()); }
    void ClearPushPopList();
    // Clears the framework's Modified flag.
    void IgnoreModifications() { SetModified(false); }

    bool Locate(const std::string& keyFields, const DB::Variant& keyValues, DB::TLocateOptions options) override;
    DB::Variant Lookup(const std::string& keyFields, const DB::Variant& keyValues,
                       const std::string& resultFields) override;
    bool BookmarkValid(const void* bookmark) override;
    int CompareBookmarks(const void* bookmark1, const void* bookmark2) override;

protected:
    // ---- the store's operations (see the codes above) ---------------------------------------
    // Text of a store error code; here the code in decimal.
    virtual std::string DatasetError(int code);
    // True when there is no record to show.
    virtual bool IsEmptyDbf();
    virtual int TziSetToBegin() = 0;
    virtual int TziSetToEnd() = 0;
    virtual int TziOpenDataset() = 0;
    virtual int TziCloseDataset() = 0;
    virtual int TziGetRecordCount() = 0;
    virtual int TziForceReread() = 0;
    virtual int TziAppendRecord(char* buffer) = 0;
    virtual int TziInsertRecord(char* buffer) = 0;
    virtual int TziDeleteRecord() = 0;
    virtual int TziInitRecord(char* buffer) = 0;
    virtual int TziModifyRecord(char* buffer, bool flag) = 0;
    virtual uint16_t TziGetRecordSize() = 0;
    virtual TziOpenType TziOpenMode() = 0;
    // The three reads may get a null buffer: they then move (or test) without copying.
    virtual int TziGetRecord(char* buffer, int& recNo) = 0;
    virtual int TziGetNextRecord(char* buffer, int& recNo) = 0;
    virtual int TziGetPriorRecord(char* buffer, int& recNo) = 0;
    virtual int TziGetField(DB::TField* field, char* recBuf, char* dest, bool& isBlank) = 0;
    virtual int TziPutField(DB::TField* field, char* recBuf, const char* source) = 0;
    virtual int TziSetToSeqNo(int seqNo) = 0;
    virtual bool TziLocateRecord(const std::string& keyFields, const DB::Variant& keyValues,
                                 DB::TLocateOptions options, bool syncCursor) = 0;
    virtual uint16_t TziGetBookmarkSize() = 0;
    virtual int TziSetToBookmark(const void* bookmark) = 0;
    virtual int TziGetBookmark(char* dest) = 0;
    virtual int TziCompareBookmarks(const void* bookmark1, const void* bookmark2, int& result) = 0;

    // ---- services for descendants -------------------------------------------------------------
    // The buffer the current state works on; false (and null) when there is none.
    bool GetActiveRecBuf(char*& recBuf);
    bool GetFieldDataPrim(DB::TField* field, void* buffer);
    void SetSaveBufferSize(uint16_t size);
    // Lays out the buffer areas; with reread the record and bookmark sizes are asked again.
    void InitBufferPointers(bool reread);
    // Hook called wherever a buffer is (re)filled or freed; nothing is cached here.
    virtual void ClearBlobCache(char* buffer) { (void)buffer; }
    uint16_t RecordSize() const { return recordSize_; }
    uint16_t BufferSize() const { return bufferSize_; }
    uint16_t BookmarkPosition() const { return bookmarkPos_; }
    // The record number kept in a buffer's record info.
    int BufferRecNo(const char* buffer) const;

    // ---- the framework's protocol -------------------------------------------------------------
    void ClearCalcFields(char* buffer) override;
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void DoOnNewRecord() override;
    bool FindRecord(bool restart, bool goForward) override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void SetRecNoValue(int value) override;
    void InternalEdit() override;
    void InternalRefresh() override;
    char* AllocRecordBuffer() override;
    void FreeRecordBuffer(char*& buffer) override;
    void GetBookmarkData(const char* buffer, void* data) const override;
    void SetBookmarkData(char* buffer, const void* data) override;
    DB::TBookmarkFlag GetBookmarkFlag(const char* buffer) const override;
    void SetBookmarkFlag(char* buffer, DB::TBookmarkFlag value) override;
    DB::TGetResult GetRecord(char* buffer, DB::TGetMode mode, bool doCheck) override;
    int GetRecordSize() const override { return recordSize_; }
    void InternalAddRecord(const char* buffer, bool append) override;
    void InternalClose() override;
    void InternalDelete() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalInitRecord(char* buffer) override;
    void InternalOpen() override;
    void InternalPost() override;
    void InternalSetToRecord(char* buffer) override;
    bool IsCursorOpen() const override { return cursorOpen_; }
    bool GetFieldData(DB::TField* field, void* buffer) override;
    void SetFieldData(DB::TField* field, const void* buffer) override;
    bool GetCurrentRecord(char* buffer) override;
    bool IsSequenced() const override { return !Filtered(); }

private:
    struct TRecInfo {
        int32_t RecordNumber;
        uint8_t BookmarkFlag;
    };
    struct TSavedState {
        bool Modified;
        DB::TDataSetState State;
        int32_t RecordNumber;
        std::vector<char> Buffer;
    };
    TRecInfo ReadInfo(const char* buffer) const;
    void WriteInfo(char* buffer, const TRecInfo& info) const;
    // Read through the non-const Tzi operations from a const framework query.
    TTzPrimDataset& Self() const { return const_cast<TTzPrimDataset&>(*this); }

    uint16_t recordSize_ = 0;
    uint16_t bufferSize_ = 0;
    uint16_t bookmarkPos_ = 0;
    uint16_t recInfoPos_ = 0;
    uint16_t blobSlotPos_ = 0;
    bool cursorOpen_ = false;
    std::vector<char> saveBuffer_;   // the one-slot save; its size is the capacity
    std::vector<std::unique_ptr<TSavedState>> stateStack_;
    char* lookupBuffer_ = nullptr;   // the matched record while Lookup reads it
};

}  // namespace Tzprimds
