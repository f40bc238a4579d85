/*
 * Keeps a table in memory as a vector of rows and serves it through the dataset's record buffers.
 * Opening lays out the columns and buffer offsets; reading copies the row at cursor_ into a
 * buffer, field access works on the buffer chosen by the dataset state, and posting copies the
 * buffer back into a row. Blob contents don't fit into the flat buffer, so bufferBlobs_ holds them
 * beside it, keyed by the buffer's address. Rows carry an id that serves as the bookmark, so a
 * bookmark survives changes of position.
 */
#include "framework/dataset/MemoryDataSets.h"

#include <algorithm>
#include <cstring>

namespace MemoryDataSets {

using namespace DB;

namespace {

// Each field slot starts with this one byte, zero for null, followed by the field's data.
constexpr int HasValueSize = 1;
constexpr int FlagSize = 1;
constexpr int BookmarkBytes = sizeof(int32_t);

bool IsBlobType(TFieldType t) { return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo; }

}  // namespace

// A stream over one blob of one record buffer; the contents go back to the buffer when the
// stream is freed (write modes), and the field is announced as changed.
class MemoryBlobStream : public Streams::TStream {
public:
    MemoryBlobStream(TMemoryDataSet& owner, TField* field, const char* buffer, int blobIndex, TBlobStreamMode mode)
        : owner_(owner), field_(field), buffer_(buffer), blobIndex_(blobIndex), mode_(mode)
    {
        // bmWrite starts empty and replaces the old contents; the other modes start from a copy.
        // Without a record buffer the stream is simply empty.
        if (mode != bmWrite && buffer)
            data_ = owner.BlobsOf(buffer).at(blobIndex);
    }
    ~MemoryBlobStream() override
    {
        // In bmReadWrite an untouched stream changes nothing, whereas bmWrite stores even when
        // nothing was written, which clears the blob.
        if (mode_ == bmRead || (mode_ == bmReadWrite && !written_))
            return;
        auto it = owner_.bufferBlobs_.find(buffer_);
        if (it == owner_.bufferBlobs_.end())
            return;   // the buffer went away (the dataset closed first)
        it->second.at(blobIndex_) = std::move(data_);
        try {
            owner_.FieldDataChanged(field_);
        } catch (...) {
            // A handler's failure must not escape a destructor; the value is stored.
        }
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        // A position beyond the end makes the difference negative, and the clamp turns that into 0
        // bytes. With 10 bytes, position 8 and count 5, it reads 2.
        int64_t n = std::clamp<int64_t>(static_cast<int64_t>(data_.size()) - pos_, 0, count);
        std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (mode_ == bmRead)
            return 0;
        if (count <= 0)
            return 0;
        // Writing beyond the end fills the gap with zero bytes: size 4, position 6 and count 3
        // give size 9, with bytes 4 and 5 zero.
        if (pos_ + count > static_cast<int64_t>(data_.size()))
            data_.resize(static_cast<size_t>(pos_ + count));
        std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
        pos_ += count;
        written_ = true;
        return count;
    }
    int64_t Seek(int64_t offset, Streams::TSeekOrigin origin) override
    {
        int64_t base = origin == Streams::TSeekOrigin::soBeginning ? 0
                       : origin == Streams::TSeekOrigin::soCurrent ? pos_
                                                                   : static_cast<int64_t>(data_.size());
        // Stops at the start but not at the end, so a later Write can extend the data.
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override
    {
        if (mode_ == bmRead)
            return;
        data_.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
        // A change of size alone also counts as writing, so the destructor stores it.
        written_ = true;
    }

private:
    // The dataset must outlive a writing stream, because the destructor stores through this
    // reference.
    TMemoryDataSet& owner_;
    TField* field_;
    const char* buffer_;
    int blobIndex_;
    TBlobStreamMode mode_;
    std::string data_;
    int64_t pos_ = 0;
    bool written_ = false;
};

// Closes here, while this class's overrides can still be called; in the base destructor they would
// be gone.
TMemoryDataSet::~TMemoryDataSet() { Close(); }

void TMemoryDataSet::EmptyDataSet()
{
    // Settles the current record while its row still exists; only then are the rows dropped.
    if (Active())
        CheckBrowseMode();
    rows_.clear();
    if (Active()) {
        cursor_ = -1;
        Resync(0);
    }
}

// --- open and close

void TMemoryDataSet::InternalOpen()
{
    InitFieldDefs();
    columns_.clear();
    std::vector<std::pair<TFieldType, int>> layout;
    int offset = 0;
    blobCount_ = 0;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& def = FieldDefs()[i];
        // Slots lie back to back. Data sizes 4 and 11 give offsets 0 and 5 and a record size of
        // 17, flag bytes included.
        Column c{def.DataType, def.Size, offset, FieldTypeDataSize(def.DataType, def.Size), -1};
        if (IsBlobType(def.DataType))
            c.blobIndex = blobCount_++;
        offset += HasValueSize + c.dataSize;
        columns_.push_back(c);
        layout.emplace_back(def.DataType, def.Size);
    }
    // Rows survive closing and are kept on reopening if types and sizes match in order. Otherwise
    // their bytes would be read at the wrong offsets, so they are dropped.
    if (layout != rowsLayout_) {
        rows_.clear();
        rowsLayout_ = layout;
    }
    recordSize_ = offset;
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    // A buffer holds the stored record, the calculated fields, the bookmark flag and the bookmark.
    // With a record size of 17 and 6 calculated bytes, the flag is at 23, the bookmark at 24 and
    // the buffer is 28 bytes long.
    calcOffset_ = recordSize_;
    flagOffset_ = calcOffset_ + CalcFieldsSize();
    bookmarkOffset_ = flagOffset_ + FlagSize;
    bufferSize_ = bookmarkOffset_ + BookmarkBytes;
    SetBookmarkSize(BookmarkBytes);
    cursor_ = -1;
    cursorOpen_ = true;
}

void TMemoryDataSet::InternalClose()
{
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    // Blob streams still alive find no entry afterwards and discard their data.
    bufferBlobs_.clear();
    cursorOpen_ = false;
}

// --- buffers and bookmarks

char* TMemoryDataSet::AllocRecordBuffer()
{
    // The parentheses zero the buffer, so its fields start as null. InternalOpen must have set
    // bufferSize_ and blobCount_ before this.
    char* b = new char[bufferSize_]();
    bufferBlobs_[b].assign(blobCount_, std::string());
    return b;
}

void TMemoryDataSet::FreeRecordBuffer(char*& buffer)
{
    // The entry goes before the memory, since a later allocation may get the same address.
    bufferBlobs_.erase(buffer);
    delete[] buffer;
    buffer = nullptr;
}

void TMemoryDataSet::GetBookmarkData(const char* buffer, void* data) const
{
    // Copied bytewise because bookmarkOffset_ need not be aligned for an int32_t.
    std::memcpy(data, buffer + bookmarkOffset_, BookmarkBytes);
}

void TMemoryDataSet::SetBookmarkData(char* buffer, const void* data)
{
    std::memcpy(buffer + bookmarkOffset_, data, BookmarkBytes);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(const char* buffer) const
{
    return static_cast<TBookmarkFlag>(buffer[flagOffset_]);
}

void TMemoryDataSet::SetBookmarkFlag(char* buffer, TBookmarkFlag value) { buffer[flagOffset_] = static_cast<char>(value); }

bool TMemoryDataSet::BookmarkValid(const void* bookmark)
{
    if (!cursorOpen_ || !bookmark)
        return false;
    int32_t id;
    std::memcpy(&id, bookmark, BookmarkBytes);
    return PositionOf(id) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const void* bookmark1, const void* bookmark2)
{
    // A null bookmark sorts after a real one, and two nulls are equal.
    if (!bookmark1 || !bookmark2)
        return bookmark1 == bookmark2 ? 0 : bookmark1 ? -1 : 1;
    int32_t a, b;
    std::memcpy(&a, bookmark1, BookmarkBytes);
    std::memcpy(&b, bookmark2, BookmarkBytes);
    // Compares positions, not ids, since a row inserted at the top has a higher id than those
    // below it. A deleted row has position -1 and sorts before existing ones.
    int pa = PositionOf(a), pb = PositionOf(b);
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

int TMemoryDataSet::PositionOf(int32_t id) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void TMemoryDataSet::CheckCursor() const
{
    // cursor_ may legitimately rest at -1 or at the row count, where there is no row to change.
    if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size()))
        DatabaseError(Msg::RecordNotFound);
}

// --- reading

void TMemoryDataSet::FillBuffer(char* buffer, const Row& row)
{
    std::memcpy(buffer, row.data.data(), static_cast<size_t>(recordSize_));
    SetBookmarkData(buffer, &row.id);
    SetBookmarkFlag(buffer, bfCurrent);
    BlobsOf(buffer) = row.blobs;
    // Comes last because calculated fields are worked out from the values and blobs just copied.
    GetCalcFields(buffer);
}

void TMemoryDataSet::StoreRow(Row& row, const char* buffer)
{
    // Only the stored part is kept; calculated fields are left out, and the id stays, so bookmarks
    // to the row remain valid.
    row.data.assign(buffer, buffer + recordSize_);
    row.blobs = BlobsOf(buffer);
}

TGetResult TMemoryDataSet::GetRecord(char* buffer, TGetMode mode, bool)
{
    // The cursor moves between -1 (before the first row) and count (after the last). With 3 rows
    // and the cursor at 2, gmNext moves it to 3 and gives grEOF; gmPrior then returns to row 2.
    // gmCurrent reads without moving.
    const int count = static_cast<int>(rows_.size());
    switch (mode) {
    case gmCurrent: break;
    case gmNext:
        if (cursor_ < count)
            ++cursor_;
        break;
    case gmPrior:
        if (cursor_ >= 0)
            --cursor_;
        break;
    }
    if (cursor_ < 0) {
        cursor_ = -1;
        return grBOF;
    }
    if (cursor_ >= count) {
        cursor_ = count;
        return grEOF;
    }
    FillBuffer(buffer, rows_[cursor_]);
    return grOK;
}

void TMemoryDataSet::InternalFirst() { cursor_ = -1; }

void TMemoryDataSet::InternalLast() { cursor_ = static_cast<int>(rows_.size()); }

void TMemoryDataSet::InternalGotoBookmark(const void* bookmark)
{
    int32_t id;
    std::memcpy(&id, bookmark, BookmarkBytes);
    int pos = PositionOf(id);
    if (pos < 0)
        DatabaseError(Msg::RecordNotFound);
    cursor_ = pos;
}

// Finds the row by the id in the buffer, so it raises an error if that row has been deleted.
void TMemoryDataSet::InternalSetToRecord(char* buffer) { InternalGotoBookmark(buffer + bookmarkOffset_); }

int TMemoryDataSet::GetRecordCount() const
{
    CheckActive();
    return static_cast<int>(rows_.size());
}

int TMemoryDataSet::GetRecNo() const
{
    CheckActive();
    const char* b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    // A record not yet posted has another flag than bfCurrent and therefore no number.
    if (IsEmpty() || !b || GetBookmarkFlag(b) != bfCurrent)
        return -1;
    int32_t id;
    std::memcpy(&id, b + bookmarkOffset_, BookmarkBytes);
    int pos = PositionOf(id);
    return pos < 0 ? -1 : pos + 1;
}

void TMemoryDataSet::SetRecNoValue(int value)
{
    CheckBrowseMode();
    // Record numbers start at 1, so 3 means cursor_ 2. Numbers out of range and the current one
    // are ignored without scroll events.
    if (value < 1 || value > static_cast<int>(rows_.size()) || value == GetRecNo())
        return;
    DoBeforeScroll();
    cursor_ = value - 1;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// --- writing

void TMemoryDataSet::InternalInitRecord(char* buffer)
{
    // Zeroed flag bytes make all stored fields null. Calculated fields, flag and bookmark lie
    // beyond recordSize_ and are left alone.
    std::memset(buffer, 0, static_cast<size_t>(recordSize_));
    BlobsOf(buffer).assign(blobCount_, std::string());
}

void TMemoryDataSet::InsertRow(const char* buffer, int pos)
{
    Row row{nextId_++, {}, {}};
    StoreRow(row, buffer);
    rows_.insert(rows_.begin() + pos, std::move(row));
    // The cursor follows the new row, which now has index pos; rows from there on have moved down
    // by one.
    cursor_ = pos;
}

void TMemoryDataSet::InternalAddRecord(const char* buffer, bool append)
{
    const int count = static_cast<int>(rows_.size());
    // Without a row under the cursor, the new one goes to the end even when append is false.
    InsertRow(buffer, append || cursor_ < 0 || cursor_ >= count ? count : cursor_);
}

void TMemoryDataSet::InternalPost()
{
    char* buffer = ActiveBuffer();
    const int count = static_cast<int>(rows_.size());
    if (State() == dsEdit) {
        // Editing overwrites the row under cursor_, so the cursor must still stand on the edited
        // record.
        CheckCursor();
        StoreRow(rows_[cursor_], buffer);
        return;
    }
    // A new row goes where it was made: at the end (appended), at the top (inserted into an
    // empty window), or before the record it was inserted in front of, where the store stands.
    switch (GetBookmarkFlag(buffer)) {
    case bfEOF: InsertRow(buffer, count); break;
    case bfBOF: InsertRow(buffer, 0); break;
    // With cursor_ 2 of 5 rows, the new row takes index 2 and the old one moves to 3. Without a
    // row under the cursor it goes to the end.
    default: InsertRow(buffer, cursor_ >= 0 && cursor_ < count ? cursor_ : count); break;
    }
}

void TMemoryDataSet::InternalDelete()
{
    CheckCursor();
    // cursor_ keeps its value and so points at the row after the deleted one, or equals the row
    // count if that was the last.
    rows_.erase(rows_.begin() + cursor_);
}

void TMemoryDataSet::InternalEdit() { CheckCursor(); }

// --- field values

char* TMemoryDataSet::RecordBuffer() const
{
    // This choice is what lets the same field objects read different records: FindRow and Lookup
    // switch to dsFilter so that fields read the temporary buffer. A null result makes reads give
    // null and writes raise an error.
    switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return TempBuffer();
    default: return nullptr;
    }
}

void TMemoryDataSet::ClearCalcFields(char* buffer)
{
    std::memset(buffer + calcOffset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

bool TMemoryDataSet::GetFieldData(TField* field, void* buffer)
{
    const char* rec = RecordBuffer();
    if (!rec)
        return false;
    // A positive FieldNo is a stored column, counted from 1; other fields live in the calculated
    // part.
    if (field->FieldNo() > 0) {
        const Column& c = columns_.at(field->FieldNo() - 1);
        // Only tells whether there is content, so an empty blob reads as null; the bytes come
        // through CreateBlobStream.
        if (c.blobIndex >= 0)
            return !BlobsOf(rec).at(c.blobIndex).empty();
        if (!rec[c.offset])
            return false;
        // A null buffer asks only whether there is a value.
        if (buffer) {
            int n = std::min(c.dataSize, field->DataSize());
            std::memset(buffer, 0, static_cast<size_t>(field->DataSize()));
            std::memcpy(buffer, rec + c.offset + HasValueSize, static_cast<size_t>(n));
            // Ends the text even if it was cut: an 11-byte column read into a 6-byte field copies
            // 6 bytes, and the last becomes the terminator, leaving 5 characters.
            if (c.type == ftString && field->DataSize() > 0)
                static_cast<char*>(buffer)[field->DataSize() - 1] = '\0';
        }
        return true;
    }
    const char* slot = rec + calcOffset_ + field->Offset();
    if (!slot[0])
        return false;
    if (buffer)
        std::memcpy(buffer, slot + HasValueSize, static_cast<size_t>(field->DataSize()));
    return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer)
{
    CheckFieldWrite(field);
    char* rec = RecordBuffer();
    if (!rec)
        DatabaseError(Msg::NotEditing);
    if (field->FieldNo() > 0) {
        const Column& c = columns_.at(field->FieldNo() - 1);
        // Runs before the record is touched, so a validation that throws leaves the old value in
        // place.
        field->Validate(buffer);
        if (c.blobIndex >= 0) {
            // Only clearing is done here; new blob contents are stored when a blob stream is
            // freed.
            if (!buffer)
                BlobsOf(rec).at(c.blobIndex).clear();
        } else {
            char* slot = rec + c.offset;
            // Clearing the slot also resets the flag byte, so a null buffer leaves the field null,
            // and no remains of a longer value stay behind.
            std::memset(slot, 0, static_cast<size_t>(HasValueSize + c.dataSize));
            if (buffer) {
                slot[0] = 1;
                std::memcpy(slot + HasValueSize, buffer, static_cast<size_t>(std::min(c.dataSize, field->DataSize())));
                // Data starts at slot[1], so slot[c.dataSize] is its last byte.
                if (c.type == ftString)
                    slot[c.dataSize] = '\0';
            }
        }
    } else {
        char* slot = rec + calcOffset_ + field->Offset();
        std::memset(slot, 0, static_cast<size_t>(HasValueSize + field->DataSize()));
        if (buffer) {
            slot[0] = 1;
            std::memcpy(slot + HasValueSize, buffer, static_cast<size_t>(field->DataSize()));
        }
    }
    FieldDataChanged(field);
}

std::unique_ptr<Streams::TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    // Calculated fields are refused because they have no column and hence no blob index.
    if (!field || !field->IsBlob() || field->DataSet() != this || field->FieldNo() < 1)
        DatabaseErrorFmt(Msg::FieldAccess, {field ? field->DisplayName() : std::string(), "Blob"});
    CheckActive();
    if (mode != bmRead)
        CheckFieldWrite(field);
    const char* rec = RecordBuffer();
    if (!rec && mode != bmRead)
        DatabaseError(Msg::NotEditing);
    // The caller must free a writing stream for its data to reach the record. In bmRead, a missing
    // record gives an empty stream.
    return std::make_unique<MemoryBlobStream>(*this, field, rec, columns_.at(field->FieldNo() - 1).blobIndex, mode);
}

// --- searching

int TMemoryDataSet::FindRow(const std::vector<TField*>& fields, const Variant& values, TLocateOptions options)
{
    char* temp = TempBuffer();
    // Loads each row into the temporary buffer and lets the fields read from there, so cursor_ and
    // the active record stay put. The first match ends the scan.
    TDataSetState saved = SetTempState(dsFilter);
    int found = -1;
    try {
        for (size_t i = 0; i < rows_.size() && found < 0; ++i) {
            FillBuffer(temp, rows_[i]);
            if (MatchesKeyValues(fields, values, options))
                found = static_cast<int>(i);
        }
    } catch (...) {
        // The state must be put back on failure too, or fields would go on reading the temporary
        // buffer.
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return found;
}

bool TMemoryDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    std::vector<TField*> fields = GetFieldList(keyFields);
    // Fires before the search, so a miss triggers it as well; DoAfterScroll follows only a hit.
    DoBeforeScroll();
    int found = FindRow(fields, keyValues, options);
    if (found < 0)
        return false;
    cursor_ = found;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

Variant TMemoryDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields)
{
    CheckBrowseMode();
    std::vector<TField*> fields = GetFieldList(keyFields);
    int found = FindRow(fields, keyValues, 0);
    if (found < 0)
        return Variant();
    // FindRow has already restored the state, so it is switched again to read the result fields
    // from the found row. The cursor doesn't move and no scroll events fire.
    TDataSetState saved = SetTempState(dsFilter);
    Variant result;
    try {
        FillBuffer(TempBuffer(), rows_[found]);
        result = FieldValues(resultFields);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return result;
}

}  // namespace MemoryDataSets
