/*
 * Draws a dataset as a grid of titled columns and lets the user move through it and edit it. The
 * columns are either generated from the dataset's visible fields or set up by the program, and a
 * change to them ends in LayoutChanged, which recomputes columns, rows and editor. The data link
 * holds a window of records: its notices come back to the grid, which sets its row from the link's
 * active record. Keys, mouse and scroll bar move the dataset, not the grid's row. Typed text waits
 * in the grid, marked by the link's editor-modified flag, until UpdateData writes it to the field.
 */
#include "framework/visual/controls/DBGrids.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>
#include <utility>

#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/text/QtText.h"

namespace DBGrids {

using Controls::TShiftState;
using Controls::ssAlt;
using Controls::ssCtrl;
using Controls::ssShift;

namespace {

// Text offsets inside a cell, pixels.
constexpr int kTextOffsetX = 2;
constexpr int kTextOffsetY = 2;
// Room added to a row's text height for a data row and for the title row.
constexpr int kDataRowPadding = 3;
constexpr int kTitleRowPadding = 4;
// Room beside a column's text.
constexpr int kColumnPadding = 4;
// Positions the vertical bar shows when the dataset cannot tell record numbers: top, middle, end.
constexpr int kUnsequencedMax = 4;
// In this mode the bar has just three resting places: 0 at the beginning, 2 anywhere between, 4 at
// the end.
constexpr int kUnsequencedMiddle = 2;
// Half the size of the indicator's marks.
constexpr int kMarkHalf = 4;

Graphics::TBrush SolidBrush(TColor color) { return Graphics::TBrush{color, Graphics::TBrushStyle::bsSolid, nullptr}; }

}  // namespace

// Anything that is neither right nor centre, values unknown here included, falls to left
// alignment.
TAlignment FieldAlignment(DB::TAlignment alignment)
{
    switch (alignment) {
    case DB::taRightJustify: return TAlignment::taRightJustify;
    case DB::taCenter: return TAlignment::taCenter;
    default: return TAlignment::taLeftJustify;
    }
}

// ---------------------------------------------------------------------------------------------
// TColumnTitle

std::string TColumnTitle::Caption() const
{
    // A caption that was set wins even when it is an empty string, because the test is whether one
    // was set, not whether it has text. Otherwise the field's display name is used, and without a
    // field the bare field name.
    if (caption_)
        return *caption_;
    if (DB::TField* f = column_->Field())
        return f->DisplayName();
    return column_->FieldName();
}

void TColumnTitle::SetCaption(const std::string& caption)
{
    caption_ = caption;
    column_->Changed();
}

void TColumnTitle::SetAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    column_->Changed();
}

// Until a font is set the title follows the grid's title font, so a later SetTitleFont reaches the
// titles that have none of their own.
Graphics::TFont TColumnTitle::Font() const
{
    if (font_)
        return *font_;
    TCustomDBGrid* grid = column_->Grid();
    return grid ? grid->TitleFont() : Graphics::TFont{};
}

void TColumnTitle::SetFont(const Graphics::TFont& font)
{
    font_ = font;
    column_->Changed();
}

TColor TColumnTitle::Color() const
{
    if (color_)
        return *color_;
    TCustomDBGrid* grid = column_->Grid();
    return grid ? grid->FixedColor() : Colors::clBtnFace;
}

void TColumnTitle::SetColor(TColor color)
{
    color_ = color;
    column_->Changed();
}

// Drops the values set on the title, so each getter goes back to its fallback from the field or
// the grid.
void TColumnTitle::RestoreDefaults()
{
    caption_.reset();
    alignment_.reset();
    font_.reset();
    color_.reset();
    column_->Changed();
}

// ---------------------------------------------------------------------------------------------
// TColumn

TColumn::TColumn(TDBGridColumns* collection) : collection_(collection) {}

TColumn::~TColumn() = default;

// A column without a collection has no grid; the getters below then answer with fixed defaults
// instead of the grid's values.
TCustomDBGrid* TColumn::Grid() const { return collection_ ? collection_->Grid() : nullptr; }

int TColumn::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TColumn::SetFieldName(const std::string& name)
{
    fieldName_ = name;
    Changed();
}

// The field is looked up by name on each call and not kept, so no pointer outlives a dataset that
// closes or rebuilds its fields. A column without a grid, a field name or an open dataset gives
// nullptr, and callers must test for it.
DB::TField* TColumn::Field() const
{
    TCustomDBGrid* grid = Grid();
    if (!grid || fieldName_.empty())
        return nullptr;
    DB::TDataSet* ds = grid->DataLink().DataSet();
    if (!ds || !ds->Active())
        return nullptr;
    return ds->Fields().FindField(fieldName_);
}

// Without a set width the result is worked out anew from the field, the fonts and the title, so it
// follows changes to them.
int TColumn::Width() const
{
    if (width_)
        return *width_;
    TCustomDBGrid* grid = Grid();
    return grid ? grid->DefaultColumnWidth(*this) : Grids::kDefaultColWidth;
}

// Once stored, the width no longer follows the default, even if the two are equal; RestoreDefaults
// undoes that.
void TColumn::SetWidth(int width)
{
    width_ = width;
    Changed();
}

// The column's own setting comes first, then the alignment of its field, then left.
TAlignment TColumn::Alignment() const
{
    if (alignment_)
        return *alignment_;
    if (DB::TField* f = Field())
        return FieldAlignment(f->Alignment);
    return TAlignment::taLeftJustify;
}

void TColumn::SetAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    Changed();
}

Graphics::TFont TColumn::Font() const
{
    if (font_)
        return *font_;
    TCustomDBGrid* grid = Grid();
    return grid ? grid->Font() : Graphics::TFont{};
}

void TColumn::SetFont(const Graphics::TFont& font)
{
    font_ = font;
    Changed();
}

TColor TColumn::Color() const
{
    if (color_)
        return *color_;
    TCustomDBGrid* grid = Grid();
    return grid ? grid->Color() : Colors::clWindow;
}

void TColumn::SetColor(TColor color)
{
    color_ = color;
    Changed();
}

void TColumn::SetReadOnly(bool value)
{
    readOnly_ = value;
    Changed();
}

void TColumn::SetVisible(bool value)
{
    visible_ = value;
    Changed();
}

void TColumn::SetButtonStyle(TColumnButtonStyle style)
{
    buttonStyle_ = style;
    Changed();
}

// The field name and visibility are kept: they say which data the column shows and whether it
// appears, not how it looks. The title and the column each report a change, so callers resetting
// several columns should wrap the calls in BeginUpdate and EndUpdate.
void TColumn::RestoreDefaults()
{
    width_.reset();
    alignment_.reset();
    font_.reset();
    color_.reset();
    readOnly_ = false;
    buttonStyle_ = TColumnButtonStyle::cbsAuto;
    title_.RestoreDefaults();
    Changed();
}

bool TColumn::IsBlank() const { return !Field() && fieldName_.empty() && title_.Caption().empty(); }

// Setters end here. The collection decides whether the grid lays itself out now or after an update
// block.
void TColumn::Changed()
{
    if (collection_)
        collection_->Changed();
}

// ---------------------------------------------------------------------------------------------
// TDBGridColumns

TColumn* TDBGridColumns::AddColumn()
{
    items_.push_back(grid_->CreateColumn(this));
    return items_.back().get();
}

TColumn* TDBGridColumns::Add()
{
    // The first column a caller adds replaces the generated ones.
    if (state_ == TDBGridColumnsState::csDefault)
        items_.clear();
    // The state has to change before Changed() runs. In csDefault the layout would find a column
    // that matches no field list, clear the collection and destroy the new column before it is
    // returned.
    state_ = TDBGridColumnsState::csCustomized;
    // The collection owns the column; the caller gets a plain pointer that is valid until the
    // column is deleted or the columns are cleared.
    TColumn* c = AddColumn();
    Changed();
    return c;
}

void TDBGridColumns::Delete(int index)
{
    Items(index);  // checks the index
    items_.erase(items_.begin() + index);
    Changed();
}

// The state stays as it is: in csDefault the layout that follows generates the columns from the
// dataset again, in csCustomized the grid stays without columns.
void TDBGridColumns::Clear()
{
    items_.clear();
    Changed();
}

// Indexes outside the collection are ignored. toIndex is the place in the finished order: moving 0
// to 2 in A, B, C first leaves B, C and then inserts at 2, which gives B, C, A.
void TDBGridColumns::Move(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex || fromIndex < 0 || toIndex < 0 || fromIndex >= Count() || toIndex >= Count())
        return;
    auto item = std::move(items_[static_cast<size_t>(fromIndex)]);
    items_.erase(items_.begin() + fromIndex);
    items_.insert(items_.begin() + toIndex, std::move(item));
    // A hand-made order must not be generated again from the dataset's field order, so the columns
    // count as customized from here on.
    state_ = TDBGridColumnsState::csCustomized;
    Changed();
}

// Compares addresses, so two columns on the same field are told apart. Returns -1 for a column
// that is not in the collection.
int TDBGridColumns::IndexOf(const TColumn* column) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == column)
            return static_cast<int>(i);
    return -1;
}

// Going to csDefault throws the present columns away and lets the layout generate new ones. Going
// to csCustomized keeps them, so generated columns can serve as a starting point.
void TDBGridColumns::SetState(TDBGridColumnsState state)
{
    if (state == TDBGridColumnsState::csDefault) {
        items_.clear();
        state_ = state;
    } else {
        state_ = state;
    }
    Changed();
}

void TDBGridColumns::RestoreDefaults()
{
    // Each column reports several changes while it is reset; the block gathers them into a single
    // layout.
    BeginUpdate();
    for (auto& c : items_)
        c->RestoreDefaults();
    EndUpdate();
}

// Blocks nest, and only the outermost end lays out, and only if something changed meanwhile. An
// unmatched call does nothing, since the count never goes below zero.
void TDBGridColumns::EndUpdate()
{
    if (updateCount_ > 0 && --updateCount_ == 0 && changed_)
        Changed();
}

// Inside an update block the change is only remembered. The flag is cleared before the layout, so
// a change reported after that is not lost.
void TDBGridColumns::Changed()
{
    if (updateCount_ > 0) {
        changed_ = true;
        return;
    }
    changed_ = false;
    grid_->LayoutChanged();
}

// Called from LayoutChanged while the columns are in csDefault. A closed or absent dataset gives
// an empty list of names, which removes the generated columns.
void TDBGridColumns::RebuildDefault(DB::TDataSet* dataSet)
{
    std::vector<std::string> names;
    if (dataSet && dataSet->Active()) {
        const DB::TFields& fields = dataSet->Fields();
        for (int i = 0; i < fields.Count(); ++i)
            if (fields[i]->Visible)
                names.push_back(fields[i]->FieldName());
    }
    // The same fields keep their columns (and what was set on them, a dragged width).
    bool same = names.size() == items_.size();
    // Names must agree in order as well as in number: fields A, B against columns B, A count as
    // different, and new columns are made.
    for (size_t i = 0; same && i < names.size(); ++i)
        same = items_[i]->fieldName_ == names[i];
    if (same)
        return;
    items_.clear();
    // The name is written straight to the member, not through SetFieldName, because that would
    // report a change and ask for another layout from inside the running one.
    for (const std::string& name : names)
        AddColumn()->fieldName_ = name;
}

// ---------------------------------------------------------------------------------------------
// TGridDataLink

TGridDataLink::~TGridDataLink() = default;

void TGridDataLink::ActiveChanged() { grid_->LinkActive(Active()); }
void TGridDataLink::DataSetChanged() { grid_->DataChanged(); }
void TGridDataLink::DataSetScrolled(int distance) { grid_->Scrolled(distance); }
void TGridDataLink::EditingChanged() { grid_->EditingChanged(); }
void TGridDataLink::LayoutChanged() { grid_->LayoutChanged(); }
void TGridDataLink::RecordChanged(DB::TField* field) { grid_->RecordChanged(field); }
void TGridDataLink::UpdateData() { grid_->UpdateData(); }

// The first column showing the field is selected and the grid takes the focus if it can. Setting
// the caller's pointer to nullptr marks the request as handled; it stays untouched when no column
// shows the field.
void TGridDataLink::FocusControl(DB::TField*& field)
{
    if (!field)
        return;
    for (int i = 0; i < grid_->Columns().Count(); ++i)
        if (grid_->Columns()[i]->Field() == field) {
            grid_->SetSelectedIndex(i);
            if (grid_->CanFocus())
                grid_->SetFocus();
            field = nullptr;
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// TCustomDBGrid

TCustomDBGrid::TCustomDBGrid(Classes::TComponent* owner) : TCustomGrid(owner)
{
    SetBounds(0, 0, 320, 120);
    SetOptions(kDefaultDBGridOptions);
}

TCustomDBGrid::~TCustomDBGrid()
{
    // The link must not call into a grid that is going.
    dataLink_.SetDataSource(nullptr);
}

std::unique_ptr<TColumn> TCustomDBGrid::CreateColumn(TDBGridColumns* collection)
{
    return std::make_unique<TColumn>(collection);
}

void TCustomDBGrid::SetDataSource(DB::TDataSource* source)
{
    if (source == dataLink_.DataSource())
        return;
    // The editor closes while the old source is still linked, since its text belongs to a record
    // of that source.
    HideEditor();
    dataLink_.SetDataSource(source);
    LayoutChanged();
}

// Translates the data grid's options into those of the base grid. Some depend on one another: Tab
// moves between cells only when rows are not selected whole, and an editor that is always shown
// needs editing to be allowed.
void TCustomDBGrid::SetOptions(TDBGridOptions options)
{
    dbOptions_ = options;
    Grids::TGridOptions g = 0;
    if (options & dgColLines)
        g |= Grids::goVertLine | Grids::goFixedVertLine;
    if (options & dgRowLines)
        g |= Grids::goHorzLine | Grids::goFixedHorzLine;
    if (options & dgEditing)
        g |= Grids::goEditing;
    if (options & dgColumnResize)
        g |= Grids::goColSizing;
    if ((options & dgTabs) && !(options & dgRowSelect))
        g |= Grids::goTabs;
    if (options & dgRowSelect)
        g |= Grids::goRowSelect;
    if ((options & dgAlwaysShowEditor) && (options & dgEditing))
        g |= Grids::goAlwaysShowEditor;
    TCustomGrid::SetOptions(g);
    LayoutChanged();
}

void TCustomDBGrid::SetReadOnly(bool value)
{
    // An open editor stays; its next change asks CanEditModify, which refuses.
    readOnly_ = value;
}

void TCustomDBGrid::SetTitleFont(const Graphics::TFont& font)
{
    titleFont_ = font;
    titleFontSet_ = true;
    LayoutChanged();
}

int TCustomDBGrid::SelectedIndex() const { return RawToDataColumn(Col()); }

// Takes a data column index, which leaves out the indicator column. An index out of range or
// already selected changes nothing, so callers may pass Count() - 1 of an empty grid, which is -1.
void TCustomDBGrid::SetSelectedIndex(int index)
{
    if (index < 0 || index >= columns_.Count() || index == SelectedIndex())
        return;
    FocusCell(DataToRawColumn(index), Row());
}

DB::TField* TCustomDBGrid::SelectedField() const
{
    const int i = SelectedIndex();
    return i >= 0 && i < columns_.Count() ? columns_[i]->Field() : nullptr;
}

DB::TField* TCustomDBGrid::Fields(int index) const
{
    return index >= 0 && index < columns_.Count() ? columns_[index]->Field() : nullptr;
}

int TCustomDBGrid::TitleRowHeight() const
{
    return QFontMetrics(TitleFont().ToQFont()).height() + kTitleRowPadding;
}

int TCustomDBGrid::DataRowHeight() const { return QFontMetrics(Font().ToQFont()).height() + kDataRowPadding; }

// Takes the wider of the field's display width and the title. A field 10 characters wide at an
// average of 7 pixels needs 70; with a 50 pixel title the column gets 70 + 4 = 74. A column
// without a field gets the grid's default width.
int TCustomDBGrid::DefaultColumnWidth(const TColumn& column) const
{
    DB::TField* f = column.Field();
    if (!f)
        return DefaultColWidth();
    const QFontMetrics fm(column.Font().ToQFont());
    const int textWidth = f->DisplayWidth() * fm.averageCharWidth();
    const int titleWidth = QFontMetrics(column.Title().Font().ToQFont()).horizontalAdvance(
        QtText::ToQString(column.Title().Caption()));
    return std::max(textWidth, titleWidth) + kColumnPadding;
}

// Counts whole rows only, each with its line if row lines are on. With 120 pixels of height, a 20
// pixel title, 17 pixel rows and 1 pixel lines, 99 / 18 gives 5. The result is at least 1, so a
// very low grid still buffers one record and page keys still move.
int TCustomDBGrid::VisibleDataRows() const
{
    int space = ClientRect().Height() - (TitleOffset() ? TitleRowHeight() + ((dbOptions_ & dgRowLines) ? GridLineWidth() : 0) : 0);
    const int pitch = DataRowHeight() + ((dbOptions_ & dgRowLines) ? GridLineWidth() : 0);
    return std::max(1, space / pitch);
}

// Only the call that brings the lock count to zero lays out, and only if a layout was asked for in
// the meantime.
void TCustomDBGrid::EndLayout()
{
    if (layoutLock_ > 0 && --layoutLock_ == 0 && layoutPending_)
        LayoutChanged();
}

// Recomputes the grid from the columns, options, fonts and dataset. It holds back while a layout
// lock or a column update block is open, and while it is itself running, because the setters and
// link calls below can lead back here.
void TCustomDBGrid::LayoutChanged()
{
    if (layoutLock_ > 0 || inLayout_ || columns_.UpdateCount() > 0) {
        layoutPending_ = true;
        return;
    }
    layoutPending_ = false;
    inLayout_ = true;
    // The guard clears the flag on every way out, an exception included; a flag left set would
    // block all later layouts.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inLayout_};
    if (columns_.State() == TDBGridColumnsState::csDefault)
        columns_.RebuildDefault(dataLink_.Active() ? dataLink_.DataSet() : nullptr);
    // The selected data column survives the indicator coming or going.
    const int selected = std::max(0, Col() - FixedCols());
    const int indicator = IndicatorOffset();
    // The grid keeps one data column even when there are none to show, so there is a cell for the
    // selection to stand on.
    SetColCount(indicator + std::max(1, columns_.Count()));
    // The selected data column had to be read before this call, while FixedCols() still described
    // the old layout. With Col() 3 and one fixed column it is 2; if the indicator then goes, the
    // selection moves to column 2 and stays on the same data.
    SetFixedCols(indicator);
    SetCurrentQuietly(indicator + std::min(selected, std::max(0, columns_.Count() - 1)), Row());
    if (indicator)
        SetColWidths(0, kIndicatorWidth);
    if (columns_.Count() == 0)
        SetColWidths(indicator, DefaultColWidth());
    for (int i = 0; i < columns_.Count(); ++i) {
        const TColumn* c = columns_[i];
        // A hidden column keeps its place with width 0, so raw and data column numbers always
        // differ by the indicator alone.
        SetColWidths(indicator + i, c->Showing() ? c->Width() : 0);
    }
    SetDefaultRowHeight(DataRowHeight());
    const int titles = TitleOffset();
    // Room for the title row and one data row is made before the row is declared fixed; the true
    // count follows in UpdateRowCount.
    SetRowCount(std::max(RowCount(), titles + 1));
    SetFixedRows(titles);
    if (titles)
        SetRowHeights(0, TitleRowHeight());
    UpdateRowCount();
    UpdateActive();
    InvalidateEditor();
    Invalidate();
}

// Fits the link's record window to the visible rows, then the rows to the records really in it. An
// empty or closed dataset still gets one blank data row below the title.
void TCustomDBGrid::UpdateRowCount()
{
    const int titles = TitleOffset();
    if (!dataLink_.Active()) {
        SetRowCount(titles + 1);
        return;
    }
    const int rows = VisibleDataRows();
    // The count is set only when it differs, which spares the link a needless change of its buffer
    // on each data notice.
    if (dataLink_.BufferCount() != rows)
        dataLink_.SetBufferCount(rows);
    SetRowCount(titles + std::max(1, dataLink_.RecordCount()));
}

// Puts the grid's row where the link's active record is. With a title row, active record 3 stands
// on row 4; a negative record number counts as 0.
void TCustomDBGrid::UpdateActive()
{
    const int row = TitleOffset() + (dataLink_.Active() ? std::max(0, dataLink_.ActiveRecord()) : 0);
    const bool moved = row != Row();
    SetCurrentQuietly(Col(), row);
    // An open editor belongs to the record it was opened on, so it closes when the row changes,
    // unless the options keep it always shown.
    if (moved && !(dbOptions_ & dgAlwaysShowEditor))
        HideEditor();
    UpdateScrollBars();
}

void TCustomDBGrid::Resize()
{
    TCustomGrid::Resize();
    // A size change caused by the layout itself needs nothing here, since the layout ends with the
    // same two calls.
    if (!inLayout_) {
        UpdateRowCount();
        UpdateActive();
    }
}

void TCustomDBGrid::FontChanged()
{
    TCustomGrid::FontChanged();
    LayoutChanged();
}

void TCustomDBGrid::ColorChanged()
{
    TCustomGrid::ColorChanged();
    Invalidate();
}

// ---- link news

void TCustomDBGrid::LinkActive(bool active)
{
    if (!active)
        HideEditor();
    // Text typed before the dataset opened or closed has no record to go to any more, so it must
    // not be written later.
    dataLink_.SetEditorModified(false);
    LayoutChanged();
}

void TCustomDBGrid::DataChanged()
{
    // A running layout can change the link's buffer and so cause this notice. It updates rows and
    // editor itself at its end, so the notice can be dropped.
    if (inLayout_)
        return;
    UpdateRowCount();
    UpdateActive();
    // Refreshing the editor would replace typed text with the field's value, so it waits while
    // that text is still unwritten.
    if (!dataLink_.EditorModified())
        InvalidateEditor();
    Invalidate();
}

void TCustomDBGrid::Scrolled(int)
{
    DataChanged();
}

// When the dataset leaves edit state, whether posted or cancelled, the typed text is finished
// with. The indicator column is redrawn because its mark shows the state.
void TCustomDBGrid::EditingChanged()
{
    if (!dataLink_.Editing()) {
        dataLink_.SetEditorModified(false);
        if (!(dbOptions_ & dgAlwaysShowEditor))
            HideEditor();
    }
    if (IndicatorOffset())
        InvalidateCol(0);
}

// A null field stands for the whole record. The editor is refreshed only if its own field may have
// changed and no typed text would be lost.
void TCustomDBGrid::RecordChanged(DB::TField* field)
{
    if ((!field || field == SelectedField()) && !dataLink_.EditorModified())
        InvalidateEditor();
    InvalidateRow(Row());
}

// Writes the waiting text into the selected column's field. The dataset asks for this through the
// link, for instance after UpdateRecord, so moving the selection before the text is written would
// send it to the wrong field.
void TCustomDBGrid::UpdateData()
{
    if (!dataLink_.EditorModified())
        return;
    if (DB::TField* f = SelectedField()) {
        // What the field says of the text names the column as the user sees it, by its title.
        const std::string label = std::exchange(f->DisplayLabel, columns_[SelectedIndex()]->Title().Caption());
        // The label is put back whether or not the field accepts the text. On failure the modified
        // flag also stays set, so the text still counts as unwritten.
        try {
            f->SetText(editText_);
        } catch (...) {
            f->DisplayLabel = label;
            throw;
        }
        f->DisplayLabel = label;
    }
    dataLink_.SetEditorModified(false);
}

// ---- editing

bool TCustomDBGrid::CanEditShow() const
{
    return TCustomGrid::CanEditShow() && dataLink_.Active() && !readOnly_ && layoutLock_ == 0;
}

// Asked before the text changes. The plain checks come first, so a refused change never puts the
// dataset into edit state. After Edit() the answer is the state actually reached, not the request.
// Blob fields are not edited in a cell.
bool TCustomDBGrid::CanEditModify()
{
    if (readOnly_ || !dataLink_.Active() || dataLink_.ReadOnly())
        return false;
    const int i = SelectedIndex();
    if (i < 0 || i >= columns_.Count() || columns_[i]->ReadOnly())
        return false;
    DB::TField* f = columns_[i]->Field();
    if (!f || !f->CanModify() || f->IsBlob())
        return false;
    dataLink_.Edit();
    return dataLink_.Editing();
}

std::string TCustomDBGrid::GetEditText(int col, int)
{
    DB::TField* f = Fields(RawToDataColumn(col));
    return f ? f->Text() : std::string();
}

// Only keeps the text and marks it; the field is not touched until UpdateData, so Escape can still
// drop it.
void TCustomDBGrid::SetEditText(int, int, const std::string& value)
{
    editText_ = value;
    dataLink_.SetEditorModified(true);
}

// Only a string field passes on its size, so one of size 20 gives 20; every other type, and a
// missing field, gives 0.
int TCustomDBGrid::GetEditLimit()
{
    DB::TField* f = SelectedField();
    return f && f->DataType() == DB::ftString ? f->Size() : 0;
}

void TCustomDBGrid::PrepareEditor(Grids::TInplaceEdit& editor)
{
    const int i = SelectedIndex();
    if (i < 0 || i >= columns_.Count()) {
        TCustomGrid::PrepareEditor(editor);
        return;
    }
    editor.SetFont(columns_[i]->Font());
    editor.SetColor(columns_[i]->Color());
}

// Clearing the flag first drops the typed text, so that the refreshed editor takes the field's
// value.
void TCustomDBGrid::ResetEditor()
{
    dataLink_.SetEditorModified(false);
    InvalidateEditor();
}

// Decides whether the selection may go to a cell. Hidden columns refuse it, and a grid without
// columns accepts, for its one blank column. If writing the text throws, OnColExit does not run.
bool TCustomDBGrid::SelectCell(int col, int row)
{
    (void)row;
    const int i = RawToDataColumn(col);
    if (i < 0 || i >= columns_.Count())
        return columns_.Count() == 0;
    if (!columns_[i]->Showing())
        return false;
    // Leaving a cell writes its text into the field.
    if (dataLink_.EditorModified() && dataLink_.Active()) {
        DB::TDataSet* ds = dataLink_.DataSet();
        if (ds->State() == DB::dsEdit || ds->State() == DB::dsInsert)
            ds->UpdateRecord();
    }
    if (OnColExit)
        OnColExit(this);
    return true;
}

// Carries widths changed in the grid over to the columns. Equal widths are skipped so that they do
// not become fixed settings, and hidden columns are skipped so that their 0 does not replace the
// real width.
void TCustomDBGrid::ColWidthsChanged()
{
    columns_.BeginUpdate();
    for (int i = 0; i < columns_.Count(); ++i) {
        const int w = ColWidths(DataToRawColumn(i));
        if (columns_[i]->Showing() && w != columns_[i]->Width())
            columns_[i]->SetWidth(w);
    }
    columns_.EndUpdate();
}

void TCustomDBGrid::CellChanged()
{
    // The record is posted before OnColEnter runs, so the handler sees the dataset after the post.
    PostLeftCell();
    if (OnColEnter)
        OnColEnter(this);
}

void TCustomDBGrid::ColumnMoved(int fromIndex, int toIndex)
{
    // The columns are moved by data index, while the event passes on the grid's own positions,
    // which count the indicator column.
    columns_.Move(RawToDataColumn(fromIndex), RawToDataColumn(toIndex));
    if (OnColumnMoved)
        OnColumnMoved(this, fromIndex, toIndex);
}

// ---- moving

void TCustomDBGrid::NextRow()
{
    DB::TDataSet* ds = dataLink_.DataSet();
    if (ds->State() == DB::dsInsert && !ds->Modified() && !dataLink_.EditorModified()) {
        if (ds->Eof())
            return;
        ds->Cancel();
    } else {
        ds->MoveBy(1);
    }
    // Running past the last record starts a new one, provided the dataset, the link and the grid
    // all allow editing.
    if (ds->Eof() && ds->CanModify() && !readOnly_ && !dataLink_.ReadOnly() && (dbOptions_ & dgEditing))
        ds->Append();
}

// Going up from an untouched record added at the end cancels it, and that takes the place of the
// move. In other cases the dataset moves back one record.
void TCustomDBGrid::PriorRow()
{
    DB::TDataSet* ds = dataLink_.DataSet();
    if (ds->State() == DB::dsInsert && !ds->Modified() && ds->Eof() && !dataLink_.EditorModified())
        ds->Cancel();
    else
        ds->MoveBy(-1);
}

void TCustomDBGrid::DeleteCurrentRecord()
{
    DB::TDataSet* ds = dataLink_.DataSet();
    if (readOnly_ || dataLink_.ReadOnly() || ds->IsEmpty() || !ds->CanModify())
        return;
    // Without dgConfirmDelete the dialog is never opened, because the second half of the test is
    // then not evaluated.
    if ((dbOptions_ & dgConfirmDelete) &&
        Dialogs::MessageDlg(kDeleteRecordQuestion, Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbOKCancel) ==
            Dialogs::mrCancel)
        return;
    HideEditor();
    ds->Delete();
}

// Steps over hidden columns in the direction of step, which is 1 or -1. With columns 0 and 2
// showing and 1 hidden, a step of 1 from 0 selects 2. Returns false at the edge, which Tab takes
// as the sign to change the record.
bool TCustomDBGrid::MoveSelectedColumn(int step)
{
    for (int i = SelectedIndex() + step; i >= 0 && i < columns_.Count(); i += step)
        if (columns_[i]->Showing()) {
            SetSelectedIndex(i);
            return true;
        }
    return false;
}

void TCustomDBGrid::KeyDown(uint16_t& key, TShiftState shift)
{
    // The inherited handler runs first and may use up the key by setting it to 0; the grid then
    // leaves it alone. The same sign is given at the end for keys handled here, while an early
    // return passes the key on.
    Controls::TCustomControl::KeyDown(key, shift);
    if (key == 0 || !dataLink_.Active())
        return;
    DB::TDataSet* ds = dataLink_.DataSet();
    const bool ctrl = (shift & ssCtrl) != 0;
    const bool rowSelect = (dbOptions_ & dgRowSelect) != 0;
    switch (key) {
    case Controls::VK_UP: PriorRow(); break;
    case Controls::VK_DOWN: NextRow(); break;
    case Controls::VK_PRIOR: ds->MoveBy(-VisibleDataRows()); break;
    case Controls::VK_NEXT: ds->MoveBy(VisibleDataRows()); break;
    case Controls::VK_HOME:
        if (ctrl)
            ds->First();
        else if (!EditorMode()) {
            SetSelectedIndex(0);
            if (!columns_.Count() || !columns_[0]->Showing())
                MoveSelectedColumn(1);
        }
        break;
    case Controls::VK_END:
        if (ctrl)
            ds->Last();
        else if (!EditorMode()) {
            SetSelectedIndex(columns_.Count() - 1);
            if (columns_.Count() && !columns_[columns_.Count() - 1]->Showing())
                MoveSelectedColumn(-1);
        }
        break;
    case Controls::VK_LEFT:
        // With whole rows selected there is no cell to move, so the arrow keys scroll the columns
        // instead.
        if (rowSelect)
            SetLeftCol(LeftCol() - 1);
        else
            MoveSelectedColumn(-1);
        break;
    case Controls::VK_RIGHT:
        if (rowSelect)
            SetLeftCol(LeftCol() + 1);
        else
            MoveSelectedColumn(1);
        break;
    case Controls::VK_TAB:
        // Left unhandled, the key remains free for moving the focus between controls.
        if (!(dbOptions_ & dgTabs) || rowSelect || (shift & ssAlt))
            return;
        if (shift & ssShift) {
            if (!MoveSelectedColumn(-1)) {
                PriorRow();
                SetSelectedIndex(columns_.Count() - 1);
                if (columns_.Count() && !columns_[columns_.Count() - 1]->Showing())
                    MoveSelectedColumn(-1);
            }
        } else if (!MoveSelectedColumn(1)) {
            NextRow();
            SetSelectedIndex(0);
            if (columns_.Count() && !columns_[0]->Showing())
                MoveSelectedColumn(1);
        }
        break;
    case Controls::VK_ESCAPE:
        // Escape works in two steps: with typed text waiting, the first press drops just that
        // text, and the next cancels the changes to the record.
        if (dataLink_.EditorModified())
            ResetEditor();
        else
            ds->Cancel();
        if (!(dbOptions_ & dgAlwaysShowEditor))
            HideEditor();
        break;
    case Controls::VK_DELETE:
        // Plain Delete is passed on; only Ctrl+Delete removes the record.
        if (!ctrl)
            return;
        DeleteCurrentRecord();
        break;
    case Controls::VK_INSERT:
        if (ctrl || (shift & ssShift) || readOnly_ || !ds->CanModify() || !(dbOptions_ & dgEditing))
            return;
        ds->Insert();
        break;
    case Grids::kEditorKey: SetEditorMode(!EditorMode()); break;
    default: return;
    }
    key = 0;
}

void TCustomDBGrid::KeyPress(char& key)
{
    // Enter switches between moving and editing: with an open editor it writes the text and closes
    // it, otherwise it opens one if editing is allowed.
    if (key == '\r') {
        Controls::TCustomControl::KeyPress(key);
        if (key == 0)
            return;
        if (EditorMode()) {
            DB::TDataSet* ds = dataLink_.Active() ? dataLink_.DataSet() : nullptr;
            if (ds && dataLink_.EditorModified() && (ds->State() == DB::dsEdit || ds->State() == DB::dsInsert))
                ds->UpdateRecord();
            if (!(dbOptions_ & dgAlwaysShowEditor))
                HideEditor();
            // This comes after UpdateRecord because a record with typed text still waiting is not
            // posted.
            PostLeftCell();
        } else if (dbOptions_ & dgEditing) {
            ShowEditor();
        }
        key = 0;
        return;
    }
    TCustomGrid::KeyPress(key);
}

void TCustomDBGrid::MouseDown(Controls::TMouseButton button, TShiftState shift, int x, int y)
{
    if (CanFocus() && !IsActiveControl())
        setFocus(Qt::MouseFocusReason);
    Controls::TCustomControl::MouseDown(button, shift, x, y);
    // BeginColumnSizing is more than a test: when the press is on a column border it starts the
    // drag, and the click must then not select a cell.
    if (button != Controls::TMouseButton::mbLeft || BeginColumnSizing(x, y) || !dataLink_.Active())
        return;
    const Grids::TGridCoord cell = MouseCoord(x, y);
    if (cell.Y < TitleOffset())
        return;
    const int dataRow = cell.Y - TitleOffset();
    // Clicks below the last record are ignored. The minimum of 1 keeps the blank row of an empty
    // dataset clickable.
    if (dataRow >= std::max(1, dataLink_.RecordCount()))
        return;
    // A click on the cell that is already selected opens the editor; the first click on another
    // cell only selects it.
    if (cell.X >= IndicatorOffset() && cell.X == Col() && cell.Y == Row()) {
        if ((dbOptions_ & dgEditing) && !EditorMode())
            ShowEditor();
        return;
    }
    // The distance in rows is the distance in records: a click on row 5 from row 2 moves the
    // dataset by 3. The column is chosen afterwards, on the row the dataset has reached.
    if (cell.Y != Row())
        dataLink_.DataSet()->MoveBy(cell.Y - Row());
    if (cell.X >= IndicatorOffset())
        SetSelectedIndex(RawToDataColumn(cell.X));
}

void TCustomDBGrid::MouseUp(Controls::TMouseButton button, TShiftState shift, int x, int y)
{
    // Read before the inherited handler, which may end the drag; otherwise letting go of a column
    // border would count as a click on the title.
    const bool sized = Sizing();
    TCustomGrid::MouseUp(button, shift, x, y);
    if (sized || button != Controls::TMouseButton::mbLeft)
        return;
    const Grids::TGridCoord cell = MouseCoord(x, y);
    const int dataCol = RawToDataColumn(cell.X);
    if (cell.X < 0 || dataCol < 0 || dataCol >= columns_.Count())
        return;
    if (cell.Y >= 0 && cell.Y < TitleOffset()) {
        if (OnTitleClick)
            OnTitleClick(columns_[dataCol]);
    } else if (cell.Y >= TitleOffset() && OnCellClick) {
        OnCellClick(columns_[dataCol]);
    }
}

void TCustomDBGrid::DoExit()
{
    // Focus passing to a child, such as the cell's editor, does not leave the grid, so nothing is
    // cancelled or posted.
    QWidget* now = QApplication::focusWidget();
    if (now && isAncestorOf(now))
        return;
    // An untouched new record is dropped before the posting step, so that leaving the grid does
    // not store a blank record.
    if ((dbOptions_ & dgCancelOnExit) && dataLink_.Active()) {
        DB::TDataSet* ds = dataLink_.DataSet();
        if (ds->State() == DB::dsInsert && !ds->Modified() && !dataLink_.EditorModified())
            ds->Cancel();
    }
    if (PostWhenCellLeft && dataLink_.Active()) {
        // The cell is left for another control: its text goes into the record, and the record
        // into the table.
        DB::TDataSet* ds = dataLink_.DataSet();
        if (dataLink_.EditorModified() && (ds->State() == DB::dsEdit || ds->State() == DB::dsInsert))
            ds->UpdateRecord();
        PostLeftCell();
    }
    TCustomGrid::DoExit();
}

// Posts only a record that has changes and no typed text still waiting. Callers therefore have to
// write the editor's text with UpdateRecord first; otherwise the post is passed over.
void TCustomDBGrid::PostLeftCell()
{
    if (!PostWhenCellLeft || !dataLink_.Active())
        return;
    DB::TDataSet* ds = dataLink_.DataSet();
    if ((ds->State() == DB::dsEdit || ds->State() == DB::dsInsert) && ds->Modified() && !dataLink_.EditorModified())
        ds->Post();
}

bool TCustomDBGrid::IsActiveControl() const
{
    // The window remembers its focus widget even while another window is active, so the grid keeps
    // its highlight when the user switches windows.
    QWidget* focus = window()->focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

// ---- the vertical bar follows the record number

void TCustomDBGrid::UpdateVerticalScrollBar()
{
    QScrollBar* bar = VerticalScrollBar();
    if (!dataLink_.Active()) {
        bar->setVisible(false);
        return;
    }
    bar->setVisible(true);
    DB::TDataSet* ds = dataLink_.DataSet();
    // Setting the slider would otherwise send its signals and come back as a scroll action that
    // moves the dataset.
    const QSignalBlocker block(bar);
    const int count = ds->RecordCount();
    const int recNo = ds->RecNo();
    // Record numbers start at 1 and the bar at 0: record 5 of 20 stands at 4 in a range of 0 to
    // 19. The number is capped at the count, so the position never passes the end.
    if (count > 0 && recNo > 0) {
        bar->setRange(0, count - 1);
        bar->setPageStep(VisibleDataRows());
        bar->setSliderPosition(std::min(recNo, count) - 1);
    } else if (count > 0 && ds->Eof()) {
        // A new record at the end has no number yet: the bar stands at the end.
        bar->setRange(0, count - 1);
        bar->setSliderPosition(count - 1);
    } else {
        // Without usable numbers, and for an empty dataset, the bar only shows beginning, middle
        // or end. Bof is asked first, so an empty dataset shows the top.
        bar->setRange(0, kUnsequencedMax);
        bar->setPageStep(1);
        bar->setSliderPosition(ds->Bof() ? 0 : ds->Eof() ? kUnsequencedMax : kUnsequencedMiddle);
    }
}

void TCustomDBGrid::VerticalScroll(int action)
{
    if (!dataLink_.Active())
        return;
    DB::TDataSet* ds = dataLink_.DataSet();
    QScrollBar* bar = VerticalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: ds->MoveBy(1); break;
    case QAbstractSlider::SliderSingleStepSub: ds->MoveBy(-1); break;
    case QAbstractSlider::SliderPageStepAdd: ds->MoveBy(VisibleDataRows()); break;
    case QAbstractSlider::SliderPageStepSub: ds->MoveBy(-VisibleDataRows()); break;
    case QAbstractSlider::SliderToMinimum: ds->First(); break;
    case QAbstractSlider::SliderToMaximum: ds->Last(); break;
    case QAbstractSlider::SliderMove:
        // Returning also skips the refresh at the end, which would pull the thumb back to the
        // current record under the user's hand.
        if (bar->isSliderDown())
            return;  // dragging: the record moves when the thumb is let go
        if (ds->RecordCount() > 0 && ds->RecNo() > 0) {
            // A record in edit or insert state is settled first, before the jump to another
            // number. Position 4 then leads to record 5.
            ds->CheckBrowseMode();
            ds->SetRecNo(bar->sliderPosition() + 1);
        } else if (bar->sliderPosition() == 0) {
            // Without record numbers only the two ends mean something; at any other position the
            // dataset stays where it is.
            ds->First();
        } else if (bar->sliderPosition() == kUnsequencedMax) {
            ds->Last();
        }
        break;
    default: break;
    }
    // The thumb is set again from the dataset, since a move may have gone less far than asked, for
    // example at the last record.
    UpdateVerticalScrollBar();
}

// ---- drawing

void TCustomDBGrid::DrawTitleCell(int dataCol, const TRect& rect)
{
    Graphics::TCanvas& canvas = Canvas();
    // This is the corner above the indicator, or the blank column of a grid without columns; it is
    // filled with the brush the canvas already has.
    if (dataCol < 0 || dataCol >= columns_.Count()) {
        canvas.FillRect(rect);
    } else {
        const TColumn* column = columns_[dataCol];
        canvas.Font = column->Title().Font();
        canvas.Brush = SolidBrush(column->Title().Color());
        Grids::WriteCellText(canvas, rect, kTextOffsetX, kTextOffsetY, column->Title().Caption(),
                             column->Title().Alignment());
    }
    DrawFixedCellEdge(rect);
}

void TCustomDBGrid::DrawIndicatorCell(int dataRow, const TRect& rect)
{
    Graphics::TCanvas& canvas = Canvas();
    canvas.Brush = SolidBrush(IndicatorBackground());
    canvas.FillRect(rect);
    DrawFixedCellEdge(rect);
    // Only the active record's row gets a mark, and an empty dataset none, although its blank row
    // is drawn.
    if (!dataLink_.Active() || dataRow != dataLink_.ActiveRecord() || dataLink_.RecordCount() == 0)
        return;
    const int cx = (rect.Left + rect.Right) / 2, cy = (rect.Top + rect.Bottom) / 2;
    canvas.Pen = Graphics::TPen{Colors::clBlack, 1, Graphics::TPenStyle::psSolid};
    switch (dataLink_.DataSet()->State()) {
    case DB::dsEdit:  // an I-beam: the record is being edited
        canvas.MoveTo(cx, cy - kMarkHalf);
        canvas.LineTo(cx, cy + kMarkHalf + 1);
        canvas.MoveTo(cx - 2, cy - kMarkHalf);
        canvas.LineTo(cx + 3, cy - kMarkHalf);
        canvas.MoveTo(cx - 2, cy + kMarkHalf);
        canvas.LineTo(cx + 3, cy + kMarkHalf);
        break;
    case DB::dsInsert:  // an asterisk: a new record
        canvas.MoveTo(cx, cy - kMarkHalf + 1);
        canvas.LineTo(cx, cy + kMarkHalf);
        canvas.MoveTo(cx - 3, cy - 2);
        canvas.LineTo(cx + 4, cy + 3);
        canvas.MoveTo(cx + 3, cy - 2);
        canvas.LineTo(cx - 4, cy + 3);
        break;
    default:  // a triangle: the current record
        canvas.Brush = SolidBrush(Colors::clBlack);
        // With the centre at 6, 10 the corners are 4, 6 and 8, 10 and 4, 14: a triangle pointing
        // right at the data.
        canvas.Polygon({Types::Point(cx - 2, cy - kMarkHalf), Types::Point(cx + 2, cy),
                        Types::Point(cx - 2, cy + kMarkHalf)});
        break;
    }
}

// The tests run from the outside in: title row, indicator, columns past the last, then hidden
// columns. Only after them is dataCol a valid index and dataRow a row of data.
void TCustomDBGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state)
{
    Graphics::TCanvas& canvas = Canvas();
    if (InState(Classes::csLoading)) {
        canvas.Brush = SolidBrush(Color());
        canvas.FillRect(rect);
        return;
    }
    const int dataCol = RawToDataColumn(col), dataRow = row - TitleOffset();
    if (dataRow < 0) {
        DrawTitleCell(dataCol, rect);
        return;
    }
    if (dataCol < 0) {
        DrawIndicatorCell(dataRow, rect);
        return;
    }
    if (dataCol >= columns_.Count()) {
        canvas.FillRect(rect);
        return;
    }
    TColumn* column = columns_[dataCol];
    if (!column->Showing())
        return;
    if (!(state & Grids::gdFixed)) {
        canvas.Font = column->Font();
        canvas.Brush = SolidBrush(column->Color());
    }
    // Rows without a record are only filled. The test has to come before the record swap below,
    // which needs a record in the link's window.
    if (!dataLink_.Active() || dataRow >= dataLink_.RecordCount()) {
        canvas.FillRect(rect);
        return;
    }
    // Fields read the link's active record, so it is pointed at this row's record. The object
    // lives to the end of the function, so the draw handlers also read the values of the row being
    // drawn and not those of the current record.
    TActiveRecordSwap swap(dataLink_, dataRow);
    DB::TField* field = column->Field();
    const std::string value = field ? field->DisplayText() : std::string();
    if (HighlightCell(dataCol, dataRow, value, state)) {
        canvas.Brush = SolidBrush(Colors::clHighlight);
        canvas.Font.Color = Colors::clHighlightText;
    }
    // Comes after the highlight so that a disabled grid shows grey text on selected cells too.
    if (!Enabled())
        canvas.Font.Color = Colors::clGrayText;
    // With DefaultDrawing off nothing is painted here, but font and brush are already set for the
    // handlers below.
    if (DefaultDrawing)
        Grids::WriteCellText(canvas, rect, kTextOffsetX, kTextOffsetY, value, column->Alignment());
    // The handler by field runs only for generated columns, the one by column for both kinds,
    // after the default text, so it can paint over it.
    if (columns_.State() == TDBGridColumnsState::csDefault)
        DrawDataCell(rect, field, state);
    DrawColumnCell(rect, dataCol, column, state);
    if (DefaultDrawing && (state & Grids::gdSelected) && ((dbOptions_ & dgAlwaysShowSelection) || IsActiveControl()) &&
        !InDesignMode() && !(dbOptions_ & dgRowSelect) && layoutLock_ == 0 && IsActiveControl())
        canvas.DrawFocusRect(rect);
}

// Lets a handler of OnDrawColumnCell draw the usual text itself. It uses the canvas as it stands,
// so a handler can change font or brush first and then call this.
void TCustomDBGrid::DefaultDrawColumnCell(const TRect& rect, int dataCol, TColumn* column, TGridDrawState state)
{
    (void)dataCol;
    (void)state;
    DB::TField* field = column->Field();
    Grids::WriteCellText(Canvas(), rect, kTextOffsetX, kTextOffsetY, field ? field->DisplayText() : std::string(),
                         column->Alignment());
}

void TCustomDBGrid::DrawDataCell(const TRect& rect, DB::TField* field, TGridDrawState state)
{
    if (OnDrawDataCell)
        OnDrawDataCell(this, rect, field, state);
}

void TCustomDBGrid::DrawColumnCell(const TRect& rect, int dataCol, TColumn* column, TGridDrawState state)
{
    if (OnDrawColumnCell)
        OnDrawColumnCell(this, rect, dataCol, column, state);
}

// Without dgAlwaysShowSelection the highlight is shown only while the grid or one of its children
// is its window's focus widget.
bool TCustomDBGrid::HighlightCell(int, int, const std::string&, TGridDrawState state)
{
    return (state & Grids::gdSelected) && ((dbOptions_ & dgAlwaysShowSelection) || IsActiveControl());
}

bool TCustomDBGrid::UseRightToLeftAlignmentForField(const DB::TField*, TAlignment) const { return false; }

}  // namespace DBGrids
