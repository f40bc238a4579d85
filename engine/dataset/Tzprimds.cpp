/*
 * Fits a record store, reached through the Tzi methods, under the framework's TDataSet. GetRecord
 * moves the store and fills a buffer, and the field methods then read and write inside that
 * buffer. A buffer holds, in order, the record's bytes, the calculated fields, a pointer for each
 * blob field, a TRecInfo and the bookmark. The store has a position of its own, apart from the
 * active record, which is why FindRecord, Lookup and GetCurrentRecord call UpdateCursorPos first.
 * Check turns the store's result codes into exceptions.
 */
#include "engine/dataset/Tzprimds.h"

#include <cstring>

namespace Tzprimds {

using namespace DB;

TTzPrimDataset::~TTzPrimDataset()
{
    // The descendant's destructor closes; anything left here only frees memory.
    saveBuffer_.clear();
}

// tziBof and tziEof throw like real failures, so a caller for whom the end of the data is a normal
// outcome must test for them before calling.
void TTzPrimDataset::Check(int code)
{
    switch (code) {
    case tziOk:
        return;
    case tziOpenFailed:
    case tziBof:
    case tziEof:
        throw EDatasetError(DatasetErrorPrefix + std::to_string(code));
    case tziNoFileName:
        throw EDatasetError(MissingFileNameText);
    default:
        throw EDatasetError(DatasetErrorPrefix + DatasetError(code));
    }
}

std::string TTzPrimDataset::DatasetError(int code)
{
    return std::to_string(code);
}

bool TTzPrimDataset::IsEmptyDbf()
{
    return IsEmpty();
}

// ---- buffers -------------------------------------------------------------------------------

TTzPrimDataset::TRecInfo TTzPrimDataset::ReadInfo(const char* buffer) const
{
    // Copied as bytes rather than read through a cast pointer, because recInfoPos_ depends on the
    // field sizes and need not be aligned for TRecInfo.
    TRecInfo info{};
    std::memcpy(&info, buffer + recInfoPos_, sizeof info);
    return info;
}

void TTzPrimDataset::WriteInfo(char* buffer, const TRecInfo& info) const
{
    std::memcpy(buffer + recInfoPos_, &info, sizeof info);
}

int TTzPrimDataset::BufferRecNo(const char* buffer) const
{
    return buffer ? ReadInfo(buffer).RecordNumber : 0;
}

// With 100 record bytes, 10 calculated bytes, two blob fields and 8-byte pointers, the blob slots
// start at 110, the TRecInfo at 126 and the bookmark right after it. Positions are held in 16
// bits, so the whole buffer must stay within 65535 bytes.
void TTzPrimDataset::InitBufferPointers(bool reread)
{
    if (reread) {
        recordSize_ = TziGetRecordSize();
        SetBookmarkSize(TziGetBookmarkSize());
    }
    blobSlotPos_ = static_cast<uint16_t>(recordSize_ + CalcFieldsSize());
    recInfoPos_ = static_cast<uint16_t>(blobSlotPos_ + BlobFieldCount() * sizeof(void*));
    bookmarkPos_ = static_cast<uint16_t>(recInfoPos_ + sizeof(TRecInfo));
    bufferSize_ = static_cast<uint16_t>(bookmarkPos_ + BookmarkSize());
}

char* TTzPrimDataset::AllocRecordBuffer()
{
    // The trailing parentheses zero the memory, so the blob slots start out as null pointers.
    return new char[bufferSize_]();
}

void TTzPrimDataset::FreeRecordBuffer(char*& buffer)
{
    // The blob slots lie inside the buffer, so this must come before the delete.
    ClearBlobCache(buffer);
    delete[] buffer;
    buffer = nullptr;
}

void TTzPrimDataset::ClearCalcFields(char* buffer)
{
    if (buffer && CalcFieldsSize() > 0)
        std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TTzPrimDataset::GetBookmarkData(const char* buffer, void* data) const
{
    std::memcpy(data, buffer + bookmarkPos_, static_cast<std::size_t>(BookmarkSize()));
}

void TTzPrimDataset::SetBookmarkData(char* buffer, const void* data)
{
    std::memcpy(buffer + bookmarkPos_, data, static_cast<std::size_t>(BookmarkSize()));
}

TBookmarkFlag TTzPrimDataset::GetBookmarkFlag(const char* buffer) const
{
    return static_cast<TBookmarkFlag>(ReadInfo(buffer).BookmarkFlag);
}

void TTzPrimDataset::SetBookmarkFlag(char* buffer, TBookmarkFlag value)
{
    TRecInfo info = ReadInfo(buffer);
    info.BookmarkFlag = value;
    WriteInfo(buffer, info);
}

// Finds the buffer that field access works on. Browsing an empty table gives none, and so does a
// state without a case here; GetFieldDataPrim then reports a blank field. In dsCalcFields the
// spare record set by Lookup goes before CalcBuffer, so the same field code can read a record
// outside the window.
bool TTzPrimDataset::GetActiveRecBuf(char*& recBuf)
{
    recBuf = nullptr;
    switch (State()) {
    case dsBrowse:
        recBuf = IsEmptyDbf() ? nullptr : ActiveBuffer();
        break;
    case dsEdit:
    case dsInsert:
    case dsBlockRead:
        recBuf = ActiveBuffer();
        break;
    case dsCalcFields:
        recBuf = lookupBuffer_ ? lookupBuffer_ : CalcBuffer();
        break;
    default:
        break;
    }
    return recBuf != nullptr;
}

bool TTzPrimDataset::GetFieldDataPrim(TField* field, void* buffer)
{
    char* recBuf = nullptr;
    if (!GetActiveRecBuf(recBuf))
        return false;
    bool isBlank = false;
    Check(TziGetField(field, recBuf, static_cast<char*>(buffer), isBlank));
    return !isBlank;
}

void TTzPrimDataset::SetSaveBufferSize(uint16_t size)
{
    // clear() would keep the memory, so size 0 swaps with an empty vector to release it. Other
    // sizes can only grow the buffer.
    if (size == 0)
        std::vector<char>().swap(saveBuffer_);
    else if (size > saveBuffer_.size())
        saveBuffer_.resize(size);
}

void TTzPrimDataset::PushActiveBuffer()
{
    SetSaveBufferSize(bufferSize_);
    if (char* active = ActiveBuffer(); active && bufferSize_ > 0)
        std::memcpy(saveBuffer_.data(), active, bufferSize_);
}

void TTzPrimDataset::PopActiveBuffer()
{
    if (char* active = ActiveBuffer(); active && saveBuffer_.size() >= bufferSize_ && bufferSize_ > 0)
        std::memcpy(active, saveBuffer_.data(), bufferSize_);
}

void TTzPrimDataset::InitActiveBuffer()
{
    if (char* active = ActiveBuffer(); active && bufferSize_ > 0)
        std::memset(active, 0, bufferSize_);
}

// ---- the state stack -----------------------------------------------------------------------

void TTzPrimDataset::PushState()
{
    // These values are read before SetTempState, which would otherwise lose Modified. A push must
    // be matched by PopState or ClearPushPopList, or the controls stay suspended.
    auto entry = std::make_unique<TSavedState>();
    entry->RecordNumber = GetRecNo();
    entry->Modified = Modified();
    entry->State = State();
    // Re-entering the same state suspends the controls once more (and clears Modified).
    SetTempState(entry->State);
    entry->Buffer.assign(bufferSize_, 0);
    if (char* active = ActiveBuffer(); active && bufferSize_ > 0)
        std::memcpy(entry->Buffer.data(), active, bufferSize_);
    stateStack_.push_back(std::move(entry));
}

void TTzPrimDataset::PopState()
{
    if (stateStack_.empty())
        return;
    std::unique_ptr<TSavedState> entry = std::move(stateStack_.back());
    stateStack_.pop_back();
    (void)TziSetToSeqNo(entry->RecordNumber);
    // The bytes go back only if the buffer size is still the one at the push; a saved buffer of
    // another size would not match the present layout.
    if (char* active = ActiveBuffer(); active && entry->Buffer.size() == bufferSize_ && bufferSize_ > 0)
        std::memcpy(active, entry->Buffer.data(), bufferSize_);
    RestoreState(entry->State);
    SetModified(entry->Modified);
}

void TTzPrimDataset::ClearPushPopList()
{
    while (!stateStack_.empty()) {
        // Passing the current state leaves it unchanged while undoing one suspension for each
        // saved entry. The saved records are dropped, not restored.
        RestoreState(State());
        stateStack_.pop_back();
    }
    stateStack_.shrink_to_fit();
}

// ---- cursor --------------------------------------------------------------------------------

void TTzPrimDataset::OpenCursor(bool infoQuery)
{
    // Check throws before cursorOpen_ is set, so a failed open leaves the flag as it was. The
    // store is opened ahead of the base class because InternalOpen asks it for sizes.
    Check(TziOpenDataset());
    cursorOpen_ = true;
    TDataSet::OpenCursor(infoQuery);
}

void TTzPrimDataset::CloseCursor()
{
    TDataSet::CloseCursor();
    ClearPushPopList();
    (void)TziCloseDataset();
    cursorOpen_ = false;
}

void TTzPrimDataset::InternalOpen()
{
    recordSize_ = TziGetRecordSize();
    SetBookmarkSize(TziGetBookmarkSize());
    FieldDefs().Updated = false;
    InitFieldDefs();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    // Comes after BindFields, because the positions depend on the size of the calculated fields
    // and the number of blob fields. The store's sizes were read above, hence false.
    InitBufferPointers(false);
    (void)TziSetToBegin();
}

void TTzPrimDataset::InternalClose()
{
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
}

void TTzPrimDataset::DoOnNewRecord()
{
    if (GetRecordCount() < 1)
        ClearBuffers();
    TDataSet::DoOnNewRecord();
}

int TTzPrimDataset::GetRecordCount() const
{
    CheckActive();
    return Self().TziGetRecordCount();
}

int TTzPrimDataset::GetRecNo() const
{
    CheckActive();
    // The number is the one GetRecord wrote into the buffer, not the store's present position,
    // which may differ.
    const char* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return BufferRecNo(buffer);
}

void TTzPrimDataset::SetRecNoValue(int value)
{
    CheckBrowseMode();
    if (value == GetRecNo())
        return;
    DoBeforeScroll();
    if (TziSetToSeqNo(value) == tziOk) {
        Resync(rmCenter);
        DoAfterScroll();
    }
}

void TTzPrimDataset::InternalEdit()
{
    // Reads the record afresh so that editing starts from what the store holds now, and clears the
    // blob cache filled from the earlier read.
    int recNo = 0;
    Check(TziGetRecord(ActiveBuffer(), recNo));
    ClearBlobCache(ActiveBuffer());
}

void TTzPrimDataset::InternalRefresh()
{
    Check(TziForceReread());
}

TGetResult TTzPrimDataset::GetRecord(char* buffer, TGetMode mode, bool doCheck)
{
    int recNo = 0;
    int code = tziOk;
    switch (mode) {
    case gmCurrent: code = TziGetRecord(buffer, recNo); break;
    case gmNext: code = TziGetNextRecord(buffer, recNo); break;
    case gmPrior: code = TziGetPriorRecord(buffer, recNo); break;
    }
    if (code == tziOk) {
        // The TRecInfo goes in before GetCalcFields, so that a calculation handler asking for the
        // record number gets this record's. The bookmark comes from the store, which must still
        // stand on the record just read.
        WriteInfo(buffer, TRecInfo{recNo, static_cast<uint8_t>(bfCurrent)});
        ClearBlobCache(buffer);
        GetCalcFields(buffer);
        Check(TziGetBookmark(buffer + bookmarkPos_));
        return grOK;
    }
    // Running off either end is a normal result for the framework, so these two codes are answered
    // before Check, which would throw. Without doCheck, other failures return grError and raise
    // nothing here.
    if (code == tziBof)
        return grBOF;
    if (code == tziEof)
        return grEOF;
    if (doCheck)
        Check(code);
    return grError;
}

void TTzPrimDataset::InternalAddRecord(const char* buffer, bool append)
{
    char* b = const_cast<char*>(buffer);
    Check(append ? TziAppendRecord(b) : TziInsertRecord(b));
}

void TTzPrimDataset::InternalDelete()
{
    Check(TziDeleteRecord());
}

void TTzPrimDataset::InternalFirst()
{
    Check(TziSetToBegin());
}

void TTzPrimDataset::InternalLast()
{
    Check(TziSetToEnd());
}

void TTzPrimDataset::InternalGotoBookmark(const void* bookmark)
{
    Check(TziSetToBookmark(bookmark));
}

void TTzPrimDataset::InternalInitRecord(char* buffer)
{
    std::memset(buffer, 0, bufferSize_);
    (void)TziInitRecord(buffer);
}

void TTzPrimDataset::InternalPost()
{
    if (State() == dsEdit)
        Check(TziModifyRecord(ActiveBuffer(), true));
    else
        Check(TziInsertRecord(ActiveBuffer()));
}

void TTzPrimDataset::InternalSetToRecord(char* buffer)
{
    InternalGotoBookmark(buffer + bookmarkPos_);
}

// ---- fields --------------------------------------------------------------------------------

bool TTzPrimDataset::GetFieldData(TField* field, void* buffer)
{
    if (field->FieldNo() > 0)
        return GetFieldDataPrim(field, buffer);
    char* recBuf = nullptr;
    if (!GetActiveRecBuf(recBuf))
        return false;
    switch (State()) {
    case dsBrowse: case dsEdit: case dsInsert: case dsCalcFields: case dsBlockRead: break;
    default: return false;
    }
    // A slot is a flag byte followed by the value: with recordSize_ 100 and Offset 5, the flag is
    // byte 105 and the value starts at 106. A null buffer only asks whether there is a value.
    const char* slot = recBuf + recordSize_ + field->Offset();
    bool hasValue = slot[0] != 0;
    if (hasValue && buffer)
        std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
    return hasValue;
}

void TTzPrimDataset::SetFieldData(TField* field, const void* buffer)
{
    TDataSetState s = State();
    switch (s) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue:
    case dsInternalCalc:
        break;
    default:
        DatabaseError(Msg::NotEditing);
    }
    char* recBuf = nullptr;
    GetActiveRecBuf(recBuf);
    if (field->FieldNo() < 1) {
        if (recBuf) {
            char* slot = recBuf + recordSize_ + field->Offset();
            // A null buffer blanks the field: only the flag is cleared, and the old value bytes
            // stay behind it unread.
            slot[0] = buffer ? 1 : 0;
            if (buffer)
                std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
        }
    } else {
        if (s == dsCalcFields)
            DatabaseError(Msg::NotEditing);
        if (field->ReadOnly && s != dsSetKey && s != dsFilter)
            DatabaseErrorFmt(Msg::FieldReadOnly, {field->DisplayName()});
        // Validation comes before the write, so that a value it rejects with an exception does not
        // reach the record buffer.
        field->Validate(buffer);
        if (field->FieldKind != fkInternalCalc && recBuf)
            Check(TziPutField(field, recBuf, static_cast<const char*>(buffer)));
    }
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue)
        FieldDataChanged(field);
}

bool TTzPrimDataset::GetCurrentRecord(char* buffer)
{
    // Only a buffer flagged bfCurrent stands for a stored record. The store is then moved onto
    // that record, since it may have been left elsewhere.
    if (IsEmpty() || !ActiveBuffer() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return false;
    UpdateCursorPos();
    int recNo = 0;
    return TziGetRecord(buffer, recNo) == tziOk;
}

// ---- searching and bookmarks ---------------------------------------------------------------

bool TTzPrimDataset::FindRecord(bool restart, bool goForward)
{
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    // Puts the store on the active record, so that a search without restart goes on from there.
    // CursorPosChanged then tells the framework not to rely on that position, which the search is
    // about to change.
    UpdateCursorPos();
    CursorPosChanged();
    int recNo = 0;
    int code;
    if (goForward) {
        if (restart)
            Check(TziSetToBegin());
        code = TziGetNextRecord(nullptr, recNo);
    } else {
        if (restart)
            Check(TziSetToEnd());
        code = TziGetPriorRecord(nullptr, recNo);
    }
    bool found = code == tziOk;
    if (found) {
        Resync(rmExact | rmCenter);
        SetFound(true);
        DoAfterScroll();
    }
    return found;
}

bool TTzPrimDataset::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = TziLocateRecord(keyFields, keyValues, options, true);
    if (found) {
        Resync(rmExact | rmCenter);
        DoAfterScroll();
    }
    return found;
}

Variant TTzPrimDataset::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields)
{
    CheckBrowseMode();
    Variant result;
    // The store is moved onto the match to read it into the spare buffer and put back after;
    // the window and the active record are not touched.
    UpdateCursorPos();
    std::vector<char> home(static_cast<std::size_t>(BookmarkSize()));
    bool hadHome = !IsEmpty() && TziGetBookmark(home.data()) == tziOk;
    if (!TziLocateRecord(keyFields, keyValues, 0, true)) {
        CursorPosChanged();
        return result;
    }
    char* spare = TempBuffer();
    int recNo = 0;
    if (spare && TziGetRecord(spare, recNo) == tziOk) {
        WriteInfo(spare, TRecInfo{recNo, static_cast<uint8_t>(bfCurrent)});
        // From here GetActiveRecBuf answers with the spare record, so the calculation handler and
        // FieldValues read the match rather than the active record.
        lookupBuffer_ = spare;
        TDataSetState saved = SetTempState(dsCalcFields);
        try {
            ClearCalcFields(spare);
            DoOnCalcFields();
            result = FieldValues(resultFields);
        } catch (...) {
            // An exception from the handler or from reading the fields must not leave the dataset
            // in dsCalcFields, lookupBuffer_ set or the store on the match, so these are undone
            // before it goes on.
            RestoreState(saved);
            lookupBuffer_ = nullptr;
            if (hadHome)
                (void)TziSetToBookmark(home.data());
            CursorPosChanged();
            throw;
        }
        RestoreState(saved);
        lookupBuffer_ = nullptr;
    }
    if (hadHome)
        (void)TziSetToBookmark(home.data());
    CursorPosChanged();
    return result;
}

int TTzPrimDataset::CompareBookmarks(const void* bookmark1, const void* bookmark2)
{
    // A null bookmark sorts after a real one, and two nulls are equal. With the cursor closed the
    // store is not asked, and two real bookmarks compare as 0.
    if (!bookmark1 && !bookmark2)
        return 0;
    if (bookmark1 && !bookmark2)
        return -1;
    if (!bookmark1)
        return 1;
    int result = 0;
    if (cursorOpen_)
        (void)TziCompareBookmarks(bookmark1, bookmark2, result);
    return result;
}

bool TTzPrimDataset::BookmarkValid(const void* bookmark)
{
    if (!cursorOpen_)
        return false;
    // The test moves the store, so the framework is told beforehand not to rely on its position.
    // Reaching the bookmark is not enough: the record there must also be readable.
    CursorPosChanged();
    int recNo = 0;
    return TziSetToBookmark(bookmark) == tziOk && TziGetRecord(nullptr, recNo) == tziOk;
}

}  // namespace Tzprimds
