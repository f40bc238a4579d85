/*
 * Opens and closes a data set and slides a window of record buffers over a store cursor that
 * descendants supply. Slots 0 to recordCount_ - 1 of buffers_ hold fetched rows, and the next slot
 * is the spare that fetches read into. activeRecord_ is the slot of the row in use; currentRecord_
 * is the slot where the store cursor stands, or -1 when that is unknown. Fetches move this cursor,
 * so UpdateCursorPos must bring it back before work on the active row. Navigation, resizing and
 * Resync change the window first and then report it through DataEvent.
 */
#include "framework/dataset/DB.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/runtime/text/DateTexts.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/text/Strings.h"

namespace DB {

// ---------------------------------------------------------------------------------------------
// TDataSet: opening, closing, buffers

namespace {

// GetFieldClass hands out the address of an instance of this template, so a field class travels as
// a plain function that returns a new, owned field.
template <class T>
std::unique_ptr<TField> NewField()
{
    return std::make_unique<T>();
}

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet()
{
    // A descendant closes in its own destructor: buffers can only be freed by it.
    destroying_ = true;
    // Detaching a source may edit dataSources_, so the loop runs over a copy. With destroying_
    // set, UpdateBufferCount does nothing and no buffers are resized meanwhile.
    auto sources = dataSources_;
    for (TDataSource* s : sources)
        s->SetDataSet(nullptr);
}

// Both memo types share one field class, which is why BindFields accepts either definition for a
// memo field. A null result makes CreateFields skip the column.
TFieldClass TDataSet::GetFieldClass(TFieldType type) const
{
    switch (type) {
    case ftString: return &NewField<TStringField>;
    case ftSmallint: return &NewField<TSmallintField>;
    case ftInteger: return &NewField<TIntegerField>;
    case ftWord: return &NewField<TWordField>;
    case ftBoolean: return &NewField<TBooleanField>;
    case ftFloat: return &NewField<TFloatField>;
    case ftCurrency: return &NewField<TCurrencyField>;
    case ftDate: return &NewField<TDateField>;
    case ftTime: return &NewField<TTimeField>;
    case ftDateTime: return &NewField<TDateTimeField>;
    case ftBlob: return &NewField<TBlobField>;
    case ftMemo:
    case ftFmtMemo: return &NewField<TMemoField>;
    case ftGraphic: return &NewField<TGraphicField>;
    case ftUnknown: break;
    }
    return nullptr;
}

void TDataSet::Open()
{
    if (state_ != dsInactive)
        return;
    DoBeforeOpen();
    state_ = dsOpening;
    try {
        // Noted before InternalOpen runs: if the opening fails, fields made on the way are
        // destroyed, while fields added beforehand through AddField stay.
        defaultFields_ = fields_.Count() == 0;
        OpenCursor(false);
        AllocateBuffers();
        ClearBuffers();
        InternalFirst();
        GetNextRecords();
        // The first fetched row makes ActivateBuffers clear both flags, so bof_ is set again here.
        // With no rows, eof_ is still true from ClearBuffers, and both flags together mean an
        // empty set.
        bof_ = true;
    } catch (...) {
        state_ = dsInactive;
        // Errors during this cleanup are swallowed so that the caller gets the one that stopped
        // the opening.
        try {
            if (IsCursorOpen())
                CloseCursor();
            else
                FreeBuffers();
        } catch (...) {
        }
        if (defaultFields_)
            DestroyFields();
        ClearBuffers();
        throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    DoAfterScroll();
}

void TDataSet::Close()
{
    if (state_ == dsInactive)
        return;
    DoBeforeClose();
    // The state changes while the buffers still exist, so sources hear of the closing before the
    // memory goes. From here on TField::GetData reports null.
    SetState(dsInactive);
    CloseCursor();
    ClearBuffers();
    DoAfterClose();
}

void TDataSet::OpenCursor(bool infoQuery)
{
    if (infoQuery)
        InternalInitFieldDefs();
    else
        InternalOpen();
}

void TDataSet::CloseCursor()
{
    // Buffers go back through FreeRecordBuffer before InternalClose shuts the store down.
    FreeBuffers();
    InternalClose();
}

void TDataSet::InitFieldDefs()
{
    if (!fieldDefs_.Updated) {
        InternalInitFieldDefs();
        fieldDefs_.Updated = true;
    }
}

void TDataSet::CreateFields()
{
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        TFieldClass cls = GetFieldClass(def.DataType);
        if (!cls)
            continue;
        std::unique_ptr<TField> f = cls();
        // Name and size are set before Add. Add indexes the field by its name and gives it its
        // data set, after which SetSize would raise because the data set is no longer inactive
        // during opening.
        f->fieldName_ = def.Name;
        if (def.Size != f->Size())
            f->SetSize(def.Size);
        f->Required = def.Required;
        fields_.Add(std::move(f));
    }
}

// Ties the fields to the store's columns: data fields take the number of the definition with the
// same name, and a missing name or another type raises. Other kinds get a place in the calculated
// area. With binding false the numbers, sizes and counts are reset.
void TDataSet::BindFields(bool binding)
{
    calcFieldsSize_ = 0;
    blobFieldCount_ = 0;
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* f = fields_[i];
        if (!binding) {
            f->fieldNo_ = 0;
            continue;
        }
        if (f->FieldKind == fkData) {
            const TFieldDef* def = fieldDefs_.Find(f->FieldName());
            if (!def)
                DatabaseErrorFmt(Msg::FieldNotFound, {f->DisplayName()});
            bool sameType = def->DataType == f->DataType() ||
                            ((def->DataType == ftMemo || def->DataType == ftFmtMemo) && f->DataType() == ftMemo);
            if (!sameType)
                DatabaseErrorFmt(Msg::FieldTypeMismatch,
                                 {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType)});
            f->fieldNo_ = def->FieldNo;
            f->offset_ = 0;
        } else {
            // Calculated, lookup and internal fields: a has-value byte, then the value.
            f->fieldNo_ = 0;
            f->offset_ = calcFieldsSize_;
            // A field with DataSize 4 at offset 0 takes bytes 0 to 4, so the next one starts at 5;
            // if that has DataSize 2, the area ends up 8 bytes long.
            calcFieldsSize_ += 1 + f->DataSize();
        }
        if (f->IsBlob())
            ++blobFieldCount_;
    }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

TField* TDataSet::AddField(std::unique_ptr<TField> field)
{
    CheckInactive();
    return fields_.Add(std::move(field));
}

void TDataSet::CheckActive() const
{
    if (state_ == dsInactive)
        DatabaseError(Msg::DataSetClosed);
}

void TDataSet::CheckInactive() const
{
    if (state_ != dsInactive)
        DatabaseError(Msg::DataSetOpen);
}

void TDataSet::SetState(TDataSetState value)
{
    if (state_ == value)
        return;
    state_ = value;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

// Switches state without a deUpdateState event and raises disableCount_, so DataEvent forwards
// nothing until RestoreState. modified_ is cleared and not brought back by RestoreState: a caller
// that needs it must save it, as CalculateFields does.
TDataSetState TDataSet::SetTempState(TDataSetState value)
{
    TDataSetState old = state_;
    state_ = value;
    ++disableCount_;
    modified_ = false;
    return old;
}

void TDataSet::RestoreState(TDataSetState value)
{
    state_ = value;
    if (disableCount_ > 0)
        --disableCount_;
}

int TDataSet::GetRecordCount() const
{
    CheckActive();
    return -1;
}

int TDataSet::GetRecNo() const { return -1; }

int TDataSet::LinkBufferCount() const
{
    // Starting at 1 leaves room for the active record even when no link asks for rows.
    int count = 1;
    for (TDataSource* s : dataSources_)
        for (TDataLink* l : s->links_)
            count = std::max(count, l->bufferCount_);
    return count;
}

// Allocates one buffer more than the window shows: a link that wants 10 rows leads to 11 buffers,
// the last being the spare for the next fetch.
void TDataSet::AllocateBuffers()
{
    bufferCount_ = LinkBufferCount();
    buffers_.reserve(bufferCount_ + 1);
    while (static_cast<int>(buffers_.size()) < bufferCount_ + 1)
        buffers_.push_back(AllocRecordBuffer());
    if (!tempBuffer_)
        tempBuffer_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers()
{
    for (char*& b : buffers_)
        if (b)
            FreeRecordBuffer(b);
    buffers_.clear();
    if (tempBuffer_)
        FreeRecordBuffer(tempBuffer_);
    tempBuffer_ = nullptr;
    calcBuffer_ = nullptr;
}

void TDataSet::UpdateBufferCount()
{
    if (!destroying_)
        SetBufferCount(LinkBufferCount());
}

// Resizes the window around the active record. While no buffers exist just the number is stored,
// since AllocateBuffers works it out anew.
void TDataSet::SetBufferCount(int count)
{
    if (buffers_.empty()) {
        bufferCount_ = count;
        return;
    }
    if (count == bufferCount_)
        return;
    bool changed = false;
    if (count < bufferCount_) {
        // Keep the active record inside the smaller window: drop rows from the top first.
        int drop = activeRecord_ - (count - 1);
        // Going from 5 rows to 3 with activeRecord_ 4 gives drop 2: the two top buffers rotate to
        // the end, the active row lands in slot 2, and the loop below frees the surplus.
        if (drop > 0) {
            std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.end());
            recordCount_ -= drop;
            activeRecord_ -= drop;
            currentRecord_ = currentRecord_ >= drop ? currentRecord_ - drop : -1;
            changed = true;
        }
        if (recordCount_ > count) {
            recordCount_ = count;
            changed = true;
            if (currentRecord_ >= count)
                currentRecord_ = -1;
        }
        while (static_cast<int>(buffers_.size()) > count + 1) {
            FreeRecordBuffer(buffers_.back());
            buffers_.pop_back();
        }
        bufferCount_ = count;
    } else {
        while (static_cast<int>(buffers_.size()) < count + 1)
            buffers_.push_back(AllocRecordBuffer());
        bufferCount_ = count;
        // During dsOpening, Open fetches the rows itself. Otherwise rows after the tail are read
        // first, and rows before the head fill what is left once the data ends.
        if (recordCount_ > 0 && state_ != dsOpening) {
            int before = recordCount_;
            GetNextRecords();
            GetPriorRecords();
            changed = recordCount_ != before;
        }
    }
    if (changed && Active())
        DataEvent(deDataSetChange, 0);
}

// Rotates pointers and copies no record data. Moving 3 to 0 turns A B C D into D A B C; moving 0
// to 3 turns it into B C D A.
void TDataSet::MoveBuffer(int from, int to)
{
    if (from == to)
        return;
    char* b = buffers_[from];
    if (from < to)
        std::move(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
    else
        std::move_backward(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
    buffers_[to] = b;
}

void TDataSet::ClearBuffers()
{
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

// Declares slot 0 the sole row, with the store cursor on it. The caller must have put a fetched
// record there.
void TDataSet::ActivateBuffers()
{
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

// Moves the store cursor to the row in a slot, unless it is there already. Rows flagged bfBOF or
// bfEOF come from Insert into an empty set and from Append; they have no record to go to, so an
// end of the data is used.
void TDataSet::SetCurrentRecord(int index)
{
    if (currentRecord_ == index)
        return;
    FG_REQUIRE(index >= 0 && static_cast<size_t>(index) < buffers_.size());
    char* b = buffers_[index];
    switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos()
{
    if (recordCount_ > 0)
        SetCurrentRecord(activeRecord_);
}

// Reads the row after the last slot into the spare. In a window with room the spare simply becomes
// the new last row; in a full one the top buffer moves to the end and becomes the next spare, so
// the rows shift up by one.
bool TDataSet::GetNextRecord()
{
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // The store stands on the record a new row was inserted before: that record follows it.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfInserted)
            mode = gmCurrent;
    }
    bool ok = GetRecord(buffers_[recordCount_], mode, true) == grOK;
    if (ok) {
        if (recordCount_ == 0)
            ActivateBuffers();
        else if (recordCount_ < bufferCount_)
            ++recordCount_;
        else
            MoveBuffer(0, recordCount_);
        currentRecord_ = recordCount_ - 1;
    } else {
        CursorPosChanged();
    }
    return ok;
}

// Mirror of GetNextRecord: the fetched row rotates into slot 0. With room left, activeRecord_
// grows by one to stay on its row; in a full window it keeps its number, and the last row becomes
// the spare.
bool TDataSet::GetPriorRecord()
{
    if (recordCount_ > 0)
        SetCurrentRecord(0);
    bool ok = GetRecord(buffers_[recordCount_], gmPrior, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(recordCount_, 0);
            if (recordCount_ < bufferCount_) {
                ++recordCount_;
                ++activeRecord_;
            }
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords()
{
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord())
        ++n;
    return n;
}

int TDataSet::GetPriorRecords()
{
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord())
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// TDataSet: navigation

void TDataSet::First() { JumpToEnd(true); }

void TDataSet::Last() { JumpToEnd(false); }

// Relies on InternalFirst and InternalLast stopping outside the data, so that the next gmNext or
// gmPrior read yields the first or last record. After Last, the growing activeRecord_ ends on the
// bottom row.
void TDataSet::JumpToEnd(bool first)
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        if (first) {
            InternalFirst();
            GetNextRecords();
        } else {
            InternalLast();
            GetPriorRecords();
        }
    } catch (...) {
        (first ? bof_ : eof_) = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    (first ? bof_ : eof_) = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Returns the signed number of rows moved, which is smaller than asked when the data ends. In a
// full window of 5 with activeRecord_ 4, MoveBy(2) fetches two rows, leaves activeRecord_ at 4 and
// reports shift 2; with one row left it returns 1 and sets eof_.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int moved = 0;
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        int shift = 0;   // rows the window's records moved up (+) or down (-)
        DoBeforeScroll();
        try {
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    bool full = recordCount_ >= bufferCount_;
                    if (!GetNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    if (full)
                        ++shift;
                    else
                        ++activeRecord_;
                }
                --distance;
                ++moved;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    // The new row enters slot 0 whether or not the window was full, so the rows
                    // move down either way. The reset undoes the step GetPriorRecord makes when
                    // there was room.
                    --shift;
                    activeRecord_ = 0;
                }
                ++distance;
                --moved;
            }
        } catch (...) {
            DataEvent(deDataSetScroll, shift);
            throw;
        }
        DataEvent(deDataSetScroll, shift);
        DoAfterScroll();
    }
    return moved;
}

// Rebuilds the window around the record under the store cursor, so callers must place that cursor
// first. Without rmExact the next record, then the prior one, may stand in, which covers a deleted
// row; if none can be read the window is emptied.
void TDataSet::Resync(TResyncMode mode)
{
    CheckActive();
    char* spare = buffers_[recordCount_];
    if (mode & rmExact) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != grOK)
            DatabaseError(Msg::RecordNotFound);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // Number of rows wanted above the record: for rmCenter, 11 buffers give 5 and 10 give 4;
    // otherwise the record keeps its slot. The last GetPriorRecords fills the window when too few
    // rows follow.
    int before = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    try {
        while (before > 0 && GetPriorRecord())
            --before;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

}  // namespace DB
