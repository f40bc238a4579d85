// TMemoryDataSet: a dataset whose rows live in memory, for tests of data-aware code and for
// small lists a window builds at run time.  Its columns are the FieldDefs set before Open;
// rows survive Close and Open while the definitions stay the same.  Every field type of the
// dataset base is supported, blobs through CreateBlobStream.  Finding a row by bookmark or
// number walks the rows (meant for hundreds of rows, not millions).
//
// User-interface thread only.  A blob stream must be freed before the dataset moves or closes.
//
// Decisions: docs/framework.md, section "Dataset base"; docs/dataset.md.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/dataset/DB.h"

namespace MemoryDataSets {

class TMemoryDataSet : public DB::TDataSet {
public:
    TMemoryDataSet() = default;
    ~TMemoryDataSet() override;

    // Removes every row (an edit in progress is posted first); an open dataset shows itself empty.
    void EmptyDataSet();
    // Rows held.
    int RowCount() const { return static_cast<int>(rows_.size()); }

    bool Locate(const std::string& keyFields, const DB::Variant& keyValues, DB::TLocateOptions options) override;
    DB::Variant Lookup(const std::string& keyFields, const DB::Variant& keyValues, const std::string& resultFields) override;
    std::unique_ptr<Streams::TStream> CreateBlobStream(DB::TField* field, DB::TBlobStreamMode mode) override;
    bool BookmarkValid(const void* bookmark) override;
    int CompareBookmarks(const void* bookmark1, const void* bookmark2) override;

    // When set, the dataset refuses editing (Edit, Insert, Append raise).
    bool ReadOnly = false;

protected:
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
    void InternalEdit() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalInitFieldDefs() override {}
    void InternalInitRecord(char* buffer) override;
    void InternalOpen() override;
    void InternalPost() override;
    void InternalSetToRecord(char* buffer) override;
    bool IsCursorOpen() const override { return cursorOpen_; }
    bool GetFieldData(DB::TField* field, void* buffer) override;
    void SetFieldData(DB::TField* field, const void* buffer) override;
    void ClearCalcFields(char* buffer) override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void SetRecNoValue(int value) override;
    bool GetCanModify() const override { return !ReadOnly; }

private:
    friend class MemoryBlobStream;
    struct Row {
        int32_t id;
        std::vector<char> data;            // the record area of a buffer
        std::vector<std::string> blobs;    // one per blob definition
    };
    struct Column {
        DB::TFieldType type;
        int size;
        int offset;      // has-value byte; the native value follows
        int dataSize;
        int blobIndex;   // -1 for non-blob columns
    };

    // The buffer the current state reads and writes (null when there is none).
    char* RecordBuffer() const;
    int PositionOf(int32_t id) const;
    void CheckCursor() const;
    void FillBuffer(char* buffer, const Row& row);
    void StoreRow(Row& row, const char* buffer);
    // Stores buffer as a new row at pos and puts the store on it.
    void InsertRow(const char* buffer, int pos);
    // Index of the first row whose fields match, or -1; reads each row in the temp buffer.
    int FindRow(const std::vector<DB::TField*>& fields, const DB::Variant& values, DB::TLocateOptions options);
    std::vector<std::string>& BlobsOf(const char* buffer) { return bufferBlobs_[buffer]; }

    std::vector<Column> columns_;
    std::vector<std::pair<DB::TFieldType, int>> rowsLayout_;   // the definitions the rows were made for
    std::vector<Row> rows_;
    std::unordered_map<const char*, std::vector<std::string>> bufferBlobs_;
    int blobCount_ = 0;
    int recordSize_ = 0;
    int calcOffset_ = 0;
    int flagOffset_ = 0;
    int bookmarkOffset_ = 0;
    int bufferSize_ = 0;
    int cursor_ = -1;          // -1 before the first row, rows_.size() after the last
    int32_t nextId_ = 1;
    bool cursorOpen_ = false;
};

}  // namespace MemoryDataSets
