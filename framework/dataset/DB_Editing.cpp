/*
 * Takes a data set from browsing into editing or inserting and back, and forwards its events to
 * the data sources. Post, Cancel and Delete follow one path: run the before hook, put the store
 * cursor on the active row, call the descendant's Internal step, release field buffers, return to
 * dsBrowse, and let Resync reread the window. CheckBrowseMode settles a pending row first and so
 * guards operations that leave it. Field writes come back through DataEvent, which sets modified_
 * and recomputes calculated fields. Bookmarks and key matching serve searching and repositioning.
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

namespace {

bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDataSet: editing

void TDataSet::CheckOperation(void (TDataSet::*op)(), const TDataSetErrorEvent& handler)
{
    // Repeats the operation until it succeeds or the handler gives up. daFail, the default without
    // a handler, rethrows the error; daAbort turns it into an abort; another action tries again.
    // An EAbort passes straight through without asking the handler.
    for (;;) {
        try {
            (this->*op)();
            return;
        } catch (const Exceptions::EAbort&) {
            throw;
        } catch (Exceptions::Exception& e) {
            TDataAction action = daFail;
            if (handler)
                handler(*this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                Exceptions::Abort();
        }
    }
}

void TDataSet::Edit()
{
    if (IsEditState(state_))
        return;
    // There is no row to edit in an empty set, so editing starts a new one.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify())
        DatabaseError(Msg::DataSetReadOnly);
    DoBeforeEdit();
    // Scrolling and fetching may have left the store cursor on another row, and InternalEdit works
    // at that cursor. The state changes after it succeeds, so a failure leaves the set browsing.
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend()
{
    // Posts or cancels a pending row first. The checks and before hooks all run ahead of any
    // buffer change, so an exception here leaves the window as it was.
    CheckBrowseMode();
    if (!CanModify())
        DatabaseError(Msg::DataSetReadOnly);
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend()
{
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // The new row is already in the window when the handler fails. Going back to dsBrowse and
        // resynchronising drops it before the error goes on.
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    // Defaults filled in by DoOnNewRecord do not count as edits, so CheckBrowseMode cancels a new
    // row that nobody touched instead of posting it.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::InitRecord(char* buffer)
{
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    std::vector<char> before;
    bool hadRecord = recordCount_ > 0;
    if (hadRecord) {
        // The active row's bookmark is saved before the buffers move and then given to the new
        // row. That is how the store finds the record the new one goes before.
        before.resize(std::max(bookmarkSize_, 1));
        GetBookmarkData(ActiveBuffer(), before.data());
    }
    // The spare takes the active slot and the rows from there on shift down: A B C with B active
    // becomes A, new, B, C. In a full window the last row drops into the spare slot.
    MoveBuffer(recordCount_, activeRecord_);
    char* buffer = ActiveBuffer();
    InitRecord(buffer);
    if (hadRecord)
        SetBookmarkData(buffer, before.data());
    else
        SetBookmarkFlag(buffer, bfBOF);
    if (recordCount_ < bufferCount_)
        ++recordCount_;
    CursorPosChanged();
    InternalInsert();
    EndInsertAppend();
}

// Empties the window and starts it with the new row in slot 0. Its bfEOF flag makes
// GetPriorRecords begin at the end of the data, so existing rows fill in above it and the new row
// stays last and active.
void TDataSet::Append()
{
    BeginInsertAppend();
    ClearBuffers();
    char* buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

// Stops at the first empty required field and asks for focus there before raising. Read-only and
// non-data fields are skipped.
void TDataSet::CheckRequiredFields()
{
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* f = fields_[i];
        if (f->Required && !f->ReadOnly && f->FieldKind == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseErrorFmt(Msg::FieldRequired, {f->DisplayName()});
        }
    }
}

void TDataSet::UpdateRecord()
{
    if (!IsEditState(state_) && state_ != dsSetKey)
        DatabaseError(Msg::NotEditing);
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post()
{
    UpdateRecord();
    // UpdateRecord also accepts dsSetKey, where there is no row to post.
    if (!IsEditState(state_))
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    // Checked after DoBeforePost, so its handler can still fill in missing values. If this or
    // InternalPost raises, the set stays in its editing state with the row's data kept.
    CheckRequiredFields();
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterPost();
}

void TDataSet::Cancel()
{
    if (!IsEditState(state_))
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Dropping a new row makes another record active, so the scroll hooks run; cancelling an edit
    // stays on the same record.
    bool scroll = state_ == dsInsert;
    if (scroll)
        DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterCancel();
    if (scroll)
        DoAfterScroll();
}

void TDataSet::Delete()
{
    CheckActive();
    // A row still being inserted is not in the store yet, so deleting it means cancelling it.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0)
        DatabaseError(Msg::DataSetEmpty);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The deleted record can no longer be read, so Resync takes the next one, or the prior one
    // when the last was deleted.
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    DoBeforeRefresh();
    CheckBrowseMode();
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync(0);
        throw;
    }
    Resync(0);
    DoAfterRefresh();
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    if (IsEditState(state_)) {
        // Runs before modified_ is tested, because field writes made in answer to the event can
        // still set it.
        UpdateRecord();
        if (modified_)
            Post();
        else
            Cancel();
    }
}

// Decides whether a field may be written in the present state. While calculated fields are
// computed, data fields are locked; ReadOnly is ignored for dsSetKey and dsFilter, where the
// values written are not edits of a record.
void TDataSet::CheckFieldWrite(TField* field) const
{
    switch (state_) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(Msg::NotEditing);
    }
    if (field->FieldKind == fkData) {
        if (state_ == dsCalcFields)
            DatabaseError(Msg::NotEditing);
        if (field->ReadOnly && state_ != dsSetKey && state_ != dsFilter)
            DatabaseErrorFmt(Msg::FieldReadOnly, {field->DisplayName()});
    }
}

void TDataSet::FieldDataChanged(TField* field)
{
    if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TDataSet::GetCalcFields(char* buffer)
{
    if (calcFieldsSize_ > 0)
        CalculateFields(buffer);
}

// Points calcBuffer_ at the given row, which need not be the active one. Clearing comes first so a
// value the handler leaves unset does not survive from earlier. State, buffer and modified_ are
// put back on both exits, since SetTempState clears modified_.
void TDataSet::CalculateFields(char* buffer)
{
    char* savedCalc = calcBuffer_;
    bool savedModified = modified_;
    calcBuffer_ = buffer;
    TDataSetState saved = SetTempState(dsCalcFields);
    try {
        ClearCalcFields(buffer);
        DoOnCalcFields();
    } catch (...) {
        RestoreState(saved);
        calcBuffer_ = savedCalc;
        modified_ = savedModified;
        throw;
    }
    RestoreState(saved);
    calcBuffer_ = savedCalc;
    modified_ = savedModified;
}

// ---------------------------------------------------------------------------------------------
// TDataSet: bookmarks, controls, fields, searching

TDataSet::TBookmark TDataSet::GetBookmark() const
{
    // The bookmark stays empty for a closed or empty set, without bookmark support, in other
    // states, and on a row not flagged bfCurrent, such as a new one. GotoBookmark ignores an empty
    // one, so the pair works in those cases too.
    TBookmark bm;
    if (Active() && recordCount_ > 0 && bookmarkSize_ > 0 && (state_ == dsBrowse || IsEditState(state_)) &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
        bm.resize(bookmarkSize_);
        GetBookmarkData(ActiveBuffer(), bm.data());
    }
    return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    if (bookmark.empty())
        return;
    if (static_cast<int>(bookmark.size()) != bookmarkSize_)
        DatabaseError(Msg::InvalidBookmark);
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    // rmExact raises if the record is gone instead of settling on a neighbour.
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const void*) { return false; }

int TDataSet::CompareBookmarks(const void*, const void*) { return 0; }

// Calls nest: after two calls, two EnableControls are needed before events flow again. The
// outermost one records the state to compare with later.
void TDataSet::DisableControls()
{
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls()
{
    if (disableCount_ == 0)
        return;
    if (--disableCount_ == 0) {
        if (disableState_ != state_)
            DataEvent(deUpdateState, 0);
        // Sent if the set was open both before and after. A close or layout change in between has
        // turned enableEvent_ into deLayoutChange, so controls rebuild rather than just repaint.
        if (disableState_ != dsInactive && state_ != dsInactive)
            DataEvent(enableEvent_, 0);
    }
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info)
{
    // Handled even while controls are disabled. Calculated fields are recomputed before Change, so
    // an OnChange handler reads their new values.
    if (event == deFieldChange) {
        TField* f = reinterpret_cast<TField*>(info);
        if (f->FieldKind == fkData || f->FieldKind == fkInternalCalc)
            modified_ = true;
        if (f->FieldKind == fkData && AutoCalcFields && calcFieldsSize_ > 0 && IsEditState(state_))
            CalculateFields(ActiveBuffer());
        f->Change();
    }
    if (disableCount_ == 0) {
        // A handler may add or remove sources, so the loop walks a copy and skips those that have
        // left the list.
        auto sources = dataSources_;
        for (TDataSource* s : sources)
            if (std::find(dataSources_.begin(), dataSources_.end(), s) != dataSources_.end())
                s->DataEvent(event, info);
    } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
        enableEvent_ = deLayoutChange;
    }
}

void TDataSet::AddDataSource(TDataSource* source)
{
    dataSources_.push_back(source);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source)
{
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
    UpdateBufferCount();
}

// Splits names at semicolons, trims them and skips empty parts: "A; B;;C" gives A, B and C. An
// unknown name raises in FieldByName.
std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const
{
    std::vector<TField*> list;
    size_t start = 0;
    while (start <= names.size()) {
        size_t semi = names.find(';', start);
        std::string name = Strings::Trim(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!name.empty())
            list.push_back(FieldByName(name));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return list;
}

// One name gives the bare value; otherwise the result is an array in the order of the names.
Variant TDataSet::FieldValues(const std::string& names) const
{
    std::vector<TField*> list = GetFieldList(names);
    if (list.size() == 1)
        return list[0]->AsVariant();
    std::vector<Variant> values;
    for (TField* f : list)
        values.push_back(f->AsVariant());
    return Variant::Array(std::move(values));
}

// Compares the active values with a key, one element per field; a single field also takes a bare
// value. Null matches null and nothing else, and a key that cannot be converted counts as no
// match.
bool TDataSet::MatchesKeyValues(const std::vector<TField*>& fields, const Variant& values, TLocateOptions options) const
{
    if (fields.empty())
        return false;
    if (fields.size() > 1 && (!values.IsArray() || values.Elements().size() != fields.size()))
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* f = fields[i];
        const Variant& want = fields.size() == 1 && !values.IsArray() ? values : values.Elements().at(i);
        bool haveNull = f->IsNull();
        if (want.IsNull() || haveNull) {
            if (want.IsNull() != haveNull)
                return false;
            continue;
        }
        try {
            switch (f->DataType()) {
            case ftString:
            case ftMemo:
            case ftFmtMemo: {
                std::string have = f->AsString();
                std::string key = want.AsString();
                // Cutting the field's text to the key's length makes "Sm" match "Smith"; an empty
                // key then matches every text that is not null.
                if (options & loPartialKey)
                    have = have.substr(0, key.size());
                bool same = (options & loCaseInsensitive) ? Strings::SameTextAscii(have, key) : have == key;
                if (!same)
                    return false;
                break;
            }
            case ftBoolean:
                if (f->AsBoolean() != want.AsBoolean())
                    return false;
                break;
            default:
                if (f->AsFloat() != want.AsDouble())
                    return false;
                break;
            }
        } catch (const Exceptions::EConvertError&) {
            return false;
        }
    }
    return true;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions)
{
    CheckBrowseMode();
    return false;
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&)
{
    CheckBrowseMode();
    return Variant();
}

std::unique_ptr<Streams::TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode)
{
    DatabaseErrorFmt(Msg::NoBlobStreams, {Name, field ? field->DisplayName() : std::string()});
}

}  // namespace DB
