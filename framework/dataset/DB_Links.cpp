/*
 * Carries dataset events to the links that observe them. A dataset reports to its data sources,
 * and each source passes the event to its links, whose virtual hooks a field link turns into
 * callbacks. State changes take their own path: source and link both remember the last state they
 * reported and stay quiet when nothing changed. Each active link also keeps a window of rows,
 * starting at firstRecord_ and bufferCount_ long, over the dataset's record buffers, and
 * UpdateRange keeps the active record inside it.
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
// TDataSource

TDataSource::~TDataSource()
{
    SetDataSet(nullptr);
    // Iterates over a copy because SetDataSource(nullptr) calls back into RemoveLink, which erases
    // from links_.
    auto links = links_;
    for (TDataLink* l : links)
        l->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == dataSet_)
        return;
    if (dataSet_)
        dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->AddDataSource(this);
    DataEvent(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool value)
{
    if (enabled_ == value)
        return;
    enabled_ = value;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSource::State() const
{
    if (!dataSet_ || !enabled_)
        return dsInactive;
    TDataSetState s = dataSet_->State();
    // A dataset that is still opening counts as inactive, so links don't activate before the open
    // has finished.
    return s == dsOpening ? dsInactive : s;
}

void TDataSource::Edit()
{
    if (AutoEdit && State() == dsBrowse)
        dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const { return dataSet && dataSet_ == dataSet; }

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info)
{
    // A handler may detach links while the event is going out. The copy keeps the iteration valid,
    // and the lookup skips a link that has left links_ in the meantime. A link added during the
    // pass does not get this event.
    auto links = links_;
    for (TDataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end())
            l->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info)
{
    // Handled before the enabled_ test because disabling is itself a state change: State() then
    // gives dsInactive, and the links have to hear of it.
    if (event == deUpdateState) {
        TDataSetState s = State();
        if (s == state_)
            return;
        state_ = s;
        NotifyLinks(deUpdateState, 0);
        if (OnStateChange)
            OnStateChange();
        return;
    }
    if (!enabled_)
        return;
    NotifyLinks(event, info);
    switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData();
        break;
    default: break;
    }
}

void TDataSource::AddLink(TDataLink* link)
{
    links_.push_back(link);
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link)
{
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink()
{
    // Leaves the source directly instead of through SetDataSource, so no state hooks run during
    // destruction.
    if (dataSource_)
        dataSource_->RemoveLink(this);
    dataSource_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (source == dataSource_)
        return;
    if (dataSource_)
        dataSource_->RemoveLink(this);
    dataSource_ = source;
    if (dataSource_)
        dataSource_->AddLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool value)
{
    if (readOnly_ == value)
        return;
    readOnly_ = value;
    UpdateState();
}

void TDataLink::SetBufferCount(int count)
{
    // The window holds at least one row, so a count of 0 or less becomes 1.
    count = std::max(count, 1);
    if (count == bufferCount_)
        return;
    bufferCount_ = count;
    if (TDataSet* ds = DataSet())
        ds->UpdateBufferCount();
    if (active_)
        UpdateRange();
}

int TDataLink::ActiveRecord() const
{
    if (!active_)
        return 0;
    // Converts from the dataset's buffer index to a row in this window: active record 7 with
    // firstRecord_ 5 is row 2.
    return DataSet()->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int index)
{
    if (!active_)
        return;
    TDataSet* ds = DataSet();
    int row = index + firstRecord_;
    // The max with 1 keeps row 0 selectable when the dataset holds no records; rows outside the
    // buffers are ignored.
    if (row >= 0 && row < std::max(ds->recordCount_, 1))
        ds->activeRecord_ = row;
}

int TDataLink::RecordCount() const
{
    if (!active_)
        return 0;
    int n = DataSet()->recordCount_ - firstRecord_;
    return std::clamp(n, 0, bufferCount_);
}

bool TDataLink::Edit()
{
    if (!readOnly_ && dataSource_)
        dataSource_->Edit();
    // editing_ changes only through UpdateState, so this is true only if the link was already
    // editing or the state event arrived during the call.
    return editing_;
}

void TDataLink::UpdateRecord()
{
    // The flag stops a nested update and also makes DataEvent hold back RecordChanged, so storing
    // a value doesn't reload the display halfway through.
    if (updating_)
        return;
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        // Without this reset, one failed update would block every later one.
        updating_ = false;
        throw;
    }
    updating_ = false;
}

int TDataLink::MoveBy(int distance)
{
    TDataSet* ds = DataSet();
    return ds ? ds->MoveBy(distance) : 0;
}

void TDataLink::UpdateState()
{
    TDataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
    // Activation comes first because the editing flag depends on active_; an inactive link is
    // never left editing.
    SetActive(s != dsInactive);
    SetEditing(active_ && !readOnly_ && (s == dsEdit || s == dsInsert || s == dsSetKey));
}

void TDataLink::SetActive(bool value)
{
    if (active_ == value)
        return;
    active_ = value;
    if (value) {
        firstRecord_ = 0;
        UpdateRange();
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (editing_ == value)
        return;
    editing_ = value;
    EditingChanged();
}

void TDataLink::UpdateRange()
{
    TDataSet* ds = DataSet();
    if (!ds)
        return;
    int active = ds->activeRecord_;
    int count = ds->recordCount_;
    // After records have gone, pulls the window back so it stays filled. With first 8, 5 rows and
    // 10 records, 13 > 10 and first becomes 5.
    if (firstRecord_ > 0 && firstRecord_ + bufferCount_ > count)
        firstRecord_ = std::max(0, count - bufferCount_);
    // Scrolls just far enough to show the active record. With 5 rows, first 0 and active 7, first
    // becomes 3 and the window covers 3 to 7; with active 2 and first 3, the next line moves first
    // to 2.
    firstRecord_ = std::max(firstRecord_, active - (bufferCount_ - 1));
    firstRecord_ = std::min(firstRecord_, active);
    firstRecord_ = std::max(firstRecord_, 0);
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!updating_)
            RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
        if (event == deDataSetScroll)
            firstRecord_ -= static_cast<int>(info);
        int before = firstRecord_;
        UpdateRange();
        if (event == deDataSetScroll)
            DataSetScrolled(firstRecord_ - before);
        else if (event == deLayoutChange)
            LayoutChanged();
        else
            DataSetChanged();
        break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: {
        TField* f = reinterpret_cast<TField*>(info);
        FocusControl(f);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name)
{
    if (name == fieldName_)
        return;
    fieldName_ = name;
    UpdateField();
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::UpdateField()
{
    TField* f = nullptr;
    // The field is looked up only while active; otherwise field_ becomes null, so no pointer is
    // kept across a close.
    if (Active() && !fieldName_.empty())
        f = DataSet()->FieldByName(fieldName_);
    if (f != field_) {
        field_ = f;
        // CanModify depends on field_, so a new field can change the editing answer as well as the
        // value shown.
        EditingChanged();
        RecordChanged(nullptr);
    }
}

void TFieldDataLink::ActiveChanged()
{
    // Resolves the field first, so OnActiveChange already sees the one that fits the new state.
    UpdateField();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::FocusControl(TField*& field)
{
    if (field && field == field_ && OnFocusControl) {
        OnFocusControl();
        field = nullptr;
    }
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field)
{
    // A null field stands for the whole record. modified_ is cleared after the callback, since the
    // displayed value has just been reloaded.
    if (field == nullptr || field == field_) {
        if (OnDataChange)
            OnDataChange();
        modified_ = false;
    }
}

void TFieldDataLink::UpdateData()
{
    if (modified_) {
        if (field_ && OnUpdateData)
            OnUpdateData();
        // Cleared only after the handler returns; if it throws, the edit still counts as pending.
        modified_ = false;
    }
}

}  // namespace DB
