// The data grid: TCustomDBGrid / TDBGrid show the records of a data source in rows and its
// fields in columns (TColumn), and edit them in place.  A dataset is a sliding window of record
// buffers without random access by row, so the grid does not scroll rows itself: its data link
// (TGridDataLink) asks the dataset for as many buffers as rows fit, and row i of the grid is
// buffer i of the link.  Moving between rows moves the dataset; the vertical scroll bar follows
// the record number.
//
// The edit cycle follows the dataset's state: the first key typed in a cell puts the dataset
// into edit state and opens the in-place editor (limited to a string field's size); a row
// change posts a modified record (the dataset's browse-mode check) and cancels an untouched
// one; Esc first undoes the editor's text, then cancels the record; Down past the last row
// appends unless the grid or dataset is read-only; Ctrl+Del deletes after "Delete record?".
//
// Columns are the visible fields in order (default state) until a caller adds or changes one
// (customised state); a customised column finds its field by name whenever it needs it.
// User-interface thread only.
//
// Decisions: docs/framework.md, section "Grids".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/dataset/DB.h"
#include "framework/visual/controls/Grids.h"

namespace DBGrids {

using Colors::TColor;
using Controls::TAlignment;
using Grids::TGridDrawState;
using Types::TRect;

using TDBGridOptions = uint32_t;
constexpr TDBGridOptions dgEditing = 0x1, dgAlwaysShowEditor = 0x2, dgTitles = 0x4, dgIndicator = 0x8,
                         dgColumnResize = 0x10, dgColLines = 0x20, dgRowLines = 0x40, dgTabs = 0x80,
                         dgRowSelect = 0x100, dgAlwaysShowSelection = 0x200, dgConfirmDelete = 0x400,
                         dgCancelOnExit = 0x800, dgMultiSelect = 0x1000;
constexpr TDBGridOptions kDefaultDBGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                                 dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
enum class TDBGridColumnsState { csDefault, csCustomized };

// The question Ctrl+Del asks with dgConfirmDelete.
inline constexpr const char* kDeleteRecordQuestion = "Delete record?";
// Width of the indicator column, pixels.
constexpr int kIndicatorWidth = 11;

class TCustomDBGrid;
class TColumn;
class TDBGridColumns;

// A column's title: caption (the field's display name unless set), alignment, font and colour
// (the grid's title font and fixed colour unless set).
class TColumnTitle {
public:
    explicit TColumnTitle(TColumn* column) : column_(column) {}
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    TAlignment Alignment() const { return alignment_.value_or(TAlignment::taLeftJustify); }
    void SetAlignment(TAlignment alignment);
    Graphics::TFont Font() const;
    void SetFont(const Graphics::TFont& font);
    TColor Color() const;
    void SetColor(TColor color);
    void RestoreDefaults();

private:
    TColumn* column_;
    std::optional<std::string> caption_;
    std::optional<TAlignment> alignment_;
    std::optional<Graphics::TFont> font_;
    std::optional<TColor> color_;
};

// One column of a data grid.  Properties not set follow the field (alignment, width) or the
// grid (font, colour).
class TColumn : public Classes::TPersistent {
    FG_CLASS(TColumn, TPersistent)
public:
    explicit TColumn(TDBGridColumns* collection);
    ~TColumn() override;

    TDBGridColumns* Collection() const { return collection_; }
    TCustomDBGrid* Grid() const;
    int Index() const;
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // The field of that name in the grid's dataset, or nullptr (no name, no dataset, closed).
    DB::TField* Field() const;
    int Width() const;
    void SetWidth(int width);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment alignment);
    Graphics::TFont Font() const;
    void SetFont(const Graphics::TFont& font);
    TColor Color() const;
    void SetColor(TColor color);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    // Shown in the grid (visible; the grid draws nothing for the others).
    bool Showing() const { return visible_; }
    TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle style);
    TColumnTitle& Title() { return title_; }
    const TColumnTitle& Title() const { return title_; }
    // Forgets every property set, so that all follow the field and the grid again.
    void RestoreDefaults();
    // Whether nothing distinguishes the column (no field, no name, no caption set).
    bool IsBlank() const;

protected:
    friend class TColumnTitle;
    // Tells the grid that the column's look or layout changed.
    void Changed();

private:
    friend class TDBGridColumns;
    TDBGridColumns* collection_;
    std::string fieldName_;
    std::optional<int> width_;
    std::optional<TAlignment> alignment_;
    std::optional<Graphics::TFont> font_;
    std::optional<TColor> color_;
    bool readOnly_ = false;
    bool visible_ = true;
    TColumnButtonStyle buttonStyle_ = TColumnButtonStyle::cbsAuto;
    TColumnTitle title_{this};
};

// The grid's columns.
class TDBGridColumns {
public:
    explicit TDBGridColumns(TCustomDBGrid* grid) : grid_(grid) {}
    TDBGridColumns(const TDBGridColumns&) = delete;
    TDBGridColumns& operator=(const TDBGridColumns&) = delete;

    TCustomDBGrid* Grid() const { return grid_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TColumn* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    TColumn* operator[](int index) const { return Items(index); }
    // Appends a column of the grid's column class; the list becomes customised (a default
    // list is emptied first).
    TColumn* Add();
    void Delete(int index);
    void Clear();
    void Move(int fromIndex, int toIndex);
    int IndexOf(const TColumn* column) const;
    // Default: one column per visible field, rebuilt with the layout.  Setting csDefault drops
    // the callers' columns.
    TDBGridColumnsState State() const { return state_; }
    void SetState(TDBGridColumnsState state);
    // Puts every column back to its defaults.
    void RestoreDefaults();
    // Changes between these two reach the grid once, at the end.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }
    // The grid's layout follows a changed column (or the whole list).
    void Changed();

private:
    friend class TCustomDBGrid;
    // Replaces the columns by one per visible field of the dataset (default state).
    void RebuildDefault(DB::TDataSet* dataSet);
    TColumn* AddColumn();

    TCustomDBGrid* grid_;
    std::vector<std::unique_ptr<TColumn>> items_;
    TDBGridColumnsState state_ = TDBGridColumnsState::csDefault;
    int updateCount_ = 0;
    bool changed_ = false;
};

// The link of a data grid: a window of as many buffers as rows show; it hands the dataset's
// news to the grid and remembers whether the editor holds text not yet written to the field.
class TGridDataLink : public DB::TDataLink {
public:
    explicit TGridDataLink(TCustomDBGrid* grid) : grid_(grid) {}
    ~TGridDataLink() override;
    // The editor's text waits to be written to the field.
    bool EditorModified() const { return modified_; }
    void SetEditorModified(bool value) { modified_ = value; }

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(DB::TField* field) override;
    void UpdateData() override;
    void FocusControl(DB::TField*& field) override;

private:
    TCustomDBGrid* grid_;
    bool modified_ = false;
};

using TDrawDataCellEvent =
    std::function<void(Classes::TObject* sender, const TRect& rect, DB::TField* field, TGridDrawState state)>;
using TDrawColumnCellEvent = std::function<void(Classes::TObject* sender, const TRect& rect, int dataCol,
                                                TColumn* column, TGridDrawState state)>;
using TDBGridClickEvent = std::function<void(TColumn* column)>;
using TMovedEvent = std::function<void(Classes::TObject* sender, int fromIndex, int toIndex)>;

class TCustomDBGrid : public Grids::TCustomGrid {
    FG_CLASS(TCustomDBGrid, TCustomGrid)
public:
    explicit TCustomDBGrid(Classes::TComponent* owner);
    ~TCustomDBGrid() override;

    DB::TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(DB::TDataSource* source);
    TGridDataLink& DataLink() { return dataLink_; }
    const TGridDataLink& DataLink() const { return dataLink_; }
    TDBGridOptions Options() const { return dbOptions_; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    // The titles' font: the grid's font until one is set.
    Graphics::TFont TitleFont() const { return titleFontSet_ ? titleFont_ : Font(); }
    void SetTitleFont(const Graphics::TFont& font);
    TDBGridColumns& Columns() { return columns_; }
    const TDBGridColumns& Columns() const { return columns_; }
    // The current data column (0-based) and its field.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    DB::TField* SelectedField() const;
    int FieldCount() const { return columns_.Count(); }
    DB::TField* Fields(int index) const;
    // 1 when the indicator column shows, else 0; likewise the title row.
    int IndicatorOffset() const { return (dbOptions_ & dgIndicator) ? 1 : 0; }
    int TitleOffset() const { return (dbOptions_ & dgTitles) ? 1 : 0; }
    int RawToDataColumn(int rawCol) const { return rawCol - IndicatorOffset(); }
    int DataToRawColumn(int dataCol) const { return dataCol + IndicatorOffset(); }
    // Rows of records that fit the client area (the data link's buffer count).
    int VisibleDataRows() const;
    // Lays the grid out again from the columns, fonts and dataset.
    void LayoutChanged();
    // Holds layout changes back until the matching EndLayout.
    void BeginLayout() { ++layoutLock_; }
    void EndLayout();
    int LayoutLock() const { return layoutLock_; }
    // The width of a column without one of its own: its field's display width in the column's
    // font, or the title if wider.
    int DefaultColumnWidth(const TColumn& column) const;
    // Draws the column's cell text as the grid does (for OnDrawColumnCell handlers).
    void DefaultDrawColumnCell(const TRect& rect, int dataCol, TColumn* column, TGridDrawState state);

    // Posts the record as soon as a cell's text is stored in its field by leaving the cell
    // (Enter, Tab or an arrow to another column, a click on another cell or control), so
    // that the table holds what was typed, and only the cell being typed can be lost.  Off:
    // the record is posted when the row is left, as usual.
    bool PostWhenCellLeft = false;

    TDrawDataCellEvent OnDrawDataCell;
    TDrawColumnCellEvent OnDrawColumnCell;
    TDBGridClickEvent OnCellClick, OnTitleClick;
    Classes::TNotifyEvent OnColEnter, OnColExit, OnEditButtonClick;
    TMovedEvent OnColumnMoved;

    // The column class of this grid (a descendant may make its own).
    virtual std::unique_ptr<TColumn> CreateColumn(TDBGridColumns* collection);

protected:
    friend class TGridDataLink;
    friend class TDBGridColumns;

    void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
    // Calls OnDrawDataCell (default columns only).
    virtual void DrawDataCell(const TRect& rect, DB::TField* field, TGridDrawState state);
    // Calls OnDrawColumnCell.
    virtual void DrawColumnCell(const TRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    // Whether a data cell shows in the highlight colours.
    virtual bool HighlightCell(int dataCol, int dataRow, const std::string& value, TGridDrawState state);
    // Whether text of field with this alignment reads right to left (never on this system's
    // left-to-right layouts).
    virtual bool UseRightToLeftAlignmentForField(const DB::TField* field, TAlignment alignment) const;
    // The colour behind the indicator column's marks.
    virtual TColor IndicatorBackground() const { return FixedColor(); }
    bool CanEditShow() const override;
    // Whether the current cell may change; puts the dataset into edit state when it may.
    bool CanEditModify() override;
    std::string GetEditText(int col, int row) override;
    void SetEditText(int col, int row, const std::string& value) override;
    int GetEditLimit() override;
    // The editor takes the column's font and colour.
    void PrepareEditor(Grids::TInplaceEdit& editor) override;
    bool SelectCell(int col, int row) override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void ColWidthsChanged() override;
    void CellChanged() override;
    void UpdateVerticalScrollBar() override;
    void VerticalScroll(int action) override;
    void KeyDown(uint16_t& key, Controls::TShiftState shift) override;
    void KeyPress(char& key) override;
    void MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void DoExit() override;
    void Resize() override;
    void FontChanged() override;
    void ColorChanged() override;

    // Whether the grid or its editor has the keyboard focus in its window.
    bool IsActiveControl() const;
    // Moves to the next row, appending at the end when editing is allowed (Down).
    void NextRow();
    // Moves to the prior row; an untouched appended row is dropped instead (Up).
    void PriorRow();
    // Ctrl+Del: deletes the current record after the confirmation.
    void DeleteCurrentRecord();
    // With PostWhenCellLeft: posts the record when what was left in it changed it.
    void PostLeftCell();

    // Link news.
    void LinkActive(bool active);
    void DataChanged();
    void Scrolled(int distance);
    void EditingChanged();
    void RecordChanged(DB::TField* field);
    void UpdateData();

private:
    void DrawTitleCell(int dataCol, const TRect& rect);
    void DrawIndicatorCell(int dataRow, const TRect& rect);
    // Rows and the current row from the link's window.
    void UpdateRowCount();
    void UpdateActive();
    int TitleRowHeight() const;
    int DataRowHeight() const;
    bool MoveSelectedColumn(int step);
    void ResetEditor();

    TGridDataLink dataLink_{this};
    TDBGridColumns columns_{this};
    TDBGridOptions dbOptions_ = 0;
    bool readOnly_ = false;
    Graphics::TFont titleFont_;
    bool titleFontSet_ = false;
    int layoutLock_ = 0;
    bool layoutPending_ = false;
    bool inLayout_ = false;
    std::string editText_;
};

class TDBGrid : public TCustomDBGrid {
    FG_CLASS(TDBGrid, TCustomDBGrid)
public:
    explicit TDBGrid(Classes::TComponent* owner) : TCustomDBGrid(owner) {}
};

// Makes row `row` of a link the dataset's active record (for drawing or asking about another
// row) and puts the former one back when it goes, also when an exception passes.
class TActiveRecordSwap {
public:
    TActiveRecordSwap(DB::TDataLink& link, int row) : link_(link), old_(link.ActiveRecord()) { link.SetActiveRecord(row); }
    ~TActiveRecordSwap() { link_.SetActiveRecord(old_); }
    TActiveRecordSwap(const TActiveRecordSwap&) = delete;
    TActiveRecordSwap& operator=(const TActiveRecordSwap&) = delete;

private:
    DB::TDataLink& link_;
    int old_;
};

// The grid's alignment for a field's alignment.
TAlignment FieldAlignment(DB::TAlignment alignment);

}  // namespace DBGrids
