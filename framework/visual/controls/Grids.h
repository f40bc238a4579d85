// The framework's grid: TCustomGrid, a control that lays out columns and rows (fixed ones at the
// top and left that stay in place, the rest scrolled), paints every visible cell through the
// virtual DrawCell with the cell's draw state, keeps a current cell moved by keys and the
// mouse, and shows an in-place editor (TInplaceEdit) over the current cell when editing is on.
// Data grids (DBGrids) derive from it and replace the row model by a dataset's window.
//
// Geometry: a cell's rectangle excludes the grid lines; a line of GridLineWidth pixels follows
// every column (when vertical lines are on) and every row (horizontal lines).  The control
// keeps its own scroll bars at its right and bottom edges; ClientRect is the area inside them.
// User-interface thread only.
//
// Decisions: docs/framework.md, section "Grids".
#pragma once

#include <QScrollBar>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Grids {

using Colors::TColor;
using Types::TRect;

// The state a cell is drawn in (bits).
using TGridDrawState = uint32_t;
constexpr TGridDrawState gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4;

// Options of the plain grid (bits).
using TGridOptions = uint32_t;
constexpr TGridOptions goFixedVertLine = 0x1, goFixedHorzLine = 0x2, goVertLine = 0x4, goHorzLine = 0x8,
                       goRangeSelect = 0x10, goDrawFocusSelected = 0x20, goRowSizing = 0x40, goColSizing = 0x80,
                       goRowMoving = 0x100, goColMoving = 0x200, goEditing = 0x400, goTabs = 0x800,
                       goRowSelect = 0x1000, goAlwaysShowEditor = 0x2000, goThumbTracking = 0x4000;

// A cell's column (X) and row (Y); -1 for a point outside every cell.
struct TGridCoord {
    int X = -1, Y = -1;
    friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// Layout defaults.
constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 24;
constexpr int kDefaultColCount = 5;
constexpr int kDefaultRowCount = 5;
// How near a column's right edge, in the fixed rows, a press starts resizing it; the
// narrowest a drag makes a column.
constexpr int kSizingMargin = 3;
constexpr int kMinDragColWidth = 4;
// F2 opens and closes the editor.
constexpr uint16_t kEditorKey = Controls::VK_F1 + 1;
// Colours of the grid lines between ordinary cells and between fixed cells.
constexpr TColor kGridLineColor = Colors::clSilver;
constexpr TColor kFixedLineColor = Colors::clBlack;

class TCustomGrid;

// Whether a focus-out event moves the keyboard focus to another control of the same window;
// not when another window (a message box, a menu) takes it.
bool FocusLeavesWithinWindow(const QEvent* focusOut);

// The editor shown over the current cell.  Keys that move between cells (arrows up and down,
// page keys, Tab, Escape, Enter, Ctrl+Delete, F2) go to the grid; the rest edit the text.
class TInplaceEdit : public StdCtrls::TCustomEdit {
    FG_CLASS(TInplaceEdit, TCustomEdit)
public:
    explicit TInplaceEdit(TCustomGrid* grid);
    TCustomGrid* Grid() const { return grid_; }
    // Sets the text without counting it as the user's change.
    void SetTextQuietly(const std::string& text);
    // True once the user changed the text since SetTextQuietly.
    bool UserModified() const { return userModified_; }

protected:
    void Change() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TCustomGrid* grid_;
    bool quiet_ = false;
    bool userModified_ = false;
};

class TCustomGrid : public Controls::TCustomControl {
    FG_CLASS(TCustomGrid, TCustomControl)
public:
    explicit TCustomGrid(Classes::TComponent* owner);
    ~TCustomGrid() override;

    int ColCount() const { return static_cast<int>(colWidths_.size()); }
    void SetColCount(int count);
    int RowCount() const { return static_cast<int>(rowHeights_.size()); }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    // EInvalidGridOperation unless 0 <= count < ColCount.
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);
    int DefaultColWidth() const { return defaultColWidth_; }
    // Sets every column's width.
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    // Sets every row's height.
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const { return colWidths_.at(col); }
    // A width of 0 or less hides the column.
    void SetColWidths(int col, int width);
    int RowHeights(int row) const { return rowHeights_.at(row); }
    void SetRowHeights(int row, int height);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int width);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor color);
    bool DefaultDrawing = true;

    // The current cell.
    int Col() const { return col_; }
    int Row() const { return row_; }
    void SetCol(int col) { FocusCell(col, row_); }
    void SetRow(int row) { FocusCell(col_, row); }
    // The first scrolled column and row shown.
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int col);
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    // Scrolled rows and columns that fit wholly (at least one).
    int VisibleRowCount() const;
    int VisibleColCount() const;

    // The rectangle of a cell in client coordinates; empty when it is not shown.
    TRect CellRect(int col, int row) const;
    // The cell under a client point; X and Y are -1 where no cell is.
    TGridCoord MouseCoord(int x, int y) const;
    void InvalidateCell(int col, int row);
    void InvalidateRow(int row);
    void InvalidateCol(int col);
    void InvalidateGrid() { Invalidate(); }

    // The editor: shown over the current cell while EditorMode is true.
    bool EditorMode() const { return editorMode_; }
    void SetEditorMode(bool value);
    TInplaceEdit* InplaceEditor() const { return editor_; }
    void ShowEditor();
    void HideEditor();

    QScrollBar* VerticalScrollBar() const { return vbar_; }
    QScrollBar* HorizontalScrollBar() const { return hbar_; }
    TRect ClientRect() const override;

    // Moves a column to another place (its width travels with it), then ColumnMoved.
    void MoveColumn(int fromIndex, int toIndex);

    // Called by the editor for the keys it hands over (see TInplaceEdit).
    void EditorKeyDown(uint16_t& key, Controls::TShiftState shift);
    // The editor's text changed by the user.
    void EditorTextChanged(const std::string& text);
    // Asked by the editor before a key changes its text: whether the cell may change (the
    // dataset of a data grid goes into its editing state); the editor keeps what it shows.
    bool EditorMayChange();
    // The editor lost the focus; leaving the grid altogether is its exit (DoExit).
    void EditorFocusLost();

protected:
    // Draws one cell on Canvas() inside rect (grid lines excluded).  The canvas brush is the
    // grid's Color (FixedColor for fixed cells) and the font the grid's; the base fills the
    // cell, gives fixed cells their raised edge and the focused cell its focus rectangle.
    virtual void DrawCell(int col, int row, const TRect& rect, TGridDrawState state);
    // The raised edge of a fixed cell (with DefaultDrawing); cell drawing calls it.
    void DrawFixedCellEdge(const TRect& rect);
    // Whether the current cell may become (col, row); a refusal leaves it.
    virtual bool SelectCell(int col, int row);
    // Whether the editor may show over the current cell.
    virtual bool CanEditShow() const;
    // Whether the current cell's text may change (asked before the first change).
    virtual bool CanEditModify();
    virtual std::string GetEditText(int col, int row);
    virtual void SetEditText(int col, int row, const std::string& value);
    // The most characters the editor accepts (0: no limit).
    virtual int GetEditLimit() { return 0; }
    // Dresses the editor for the current cell before it shows (the base: the grid's font).
    virtual void PrepareEditor(TInplaceEdit& editor);
    // A column moved (after the move).
    virtual void ColumnMoved(int fromIndex, int toIndex);
    // The first scrolled row or column changed.
    virtual void TopLeftChanged();
    // The user changed a column's width by dragging its edge (after the drag).
    virtual void ColWidthsChanged() {}
    // With goColSizing: starts resizing when (x, y) is on a column's edge in the fixed rows;
    // true when it did (the press is then the drag's, nothing else).
    bool BeginColumnSizing(int x, int y);
    bool Sizing() const { return sizingCol_ >= 0; }
    // The current cell changed.
    virtual void CellChanged() {}
    // The scroll bars' ranges, positions and visibility.
    void UpdateScrollBars();
    // A scroll bar action (QAbstractSlider::SliderAction) on the vertical bar.
    virtual void VerticalScroll(int action);

    // Moves the current cell, refusing through SelectCell, and scrolls it into view.
    void FocusCell(int col, int row);
    // Puts the editor on the current cell and reloads its text when it shows.
    void UpdateEditor();
    // Reloads the editor's text from GetEditText.
    void InvalidateEditor();
    // The area the scrolled cells use.
    int TotalWidthOf(int from, int to) const;

    void Paint() override;
    void KeyDown(uint16_t& key, Controls::TShiftState shift) override;
    void KeyPress(char& key) override;
    void MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void MouseMove(Controls::TShiftState shift, int x, int y) override;
    void MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void Resize() override;
    void DoExit() override;
    // Leaving for another window (a message box, a menu) is no exit: the grid and its cell
    // stay as they were.
    void focusOutEvent(QFocusEvent* event) override;
    void FontChanged() override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // Whether grid lines are drawn after fixed or ordinary cells, vertically or horizontally.
    bool LineOn(bool fixed, bool vertical) const;
    // A column's width or a row's height with the grid line after it (0 when hidden).
    int ColPitch(int col) const;
    int RowPitch(int row) const;
    // Makes (col, row) the current cell without asking SelectCell or hiding the editor (data
    // grids follow their dataset this way).
    void SetCurrentQuietly(int col, int row);
    // The vertical bar's range, position and visibility (the base: rows beyond the fixed ones).
    virtual void UpdateVerticalScrollBar();

private:
    // Left edge of a column in client coordinates, or -1 when it is not shown.
    int ColLeft(int col) const;
    int RowTop(int row) const;
    void ClampScroll();
    void ScrollInView(int col, int row);
    // Whether column col, after the ones wholly shown, shows at least half its width: it counts
    // as in view, and the grid does not scroll sideways for it.
    bool ColShownEnough(int col) const;
    void PlaceScrollBars();

    std::vector<int> colWidths_, rowHeights_;
    int fixedCols_ = 1, fixedRows_ = 1;
    int defaultColWidth_ = kDefaultColWidth, defaultRowHeight_ = kDefaultRowHeight;
    int gridLineWidth_ = 1;
    TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    TColor fixedColor_ = Colors::clBtnFace;
    int col_ = 1, row_ = 1, leftCol_ = 1, topRow_ = 1;
    bool editorMode_ = false;
    bool askingToChange_ = false;  // inside EditorMayChange
    TInplaceEdit* editor_ = nullptr;
    int sizingCol_ = -1;     // the column being resized by a drag
    int sizingStartX_ = 0;
    int sizingStartWidth_ = 0;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
};

// A grid operation that the grid's layout refuses (a fixed count too large).
class EInvalidGridOperation : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// A grid that holds a text per cell and shows it; the in-place editor edits it.  Cells outside
// the grid's columns and rows read empty.
class TStringGrid : public TCustomGrid {
    FG_CLASS(TStringGrid, TCustomGrid)
public:
    explicit TStringGrid(Classes::TComponent* owner) : TCustomGrid(owner) {}
    const std::string& Cells(int col, int row) const;
    // EInvalidGridOperation for a negative col or row.
    void SetCells(int col, int row, const std::string& text);

protected:
    void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
    std::string GetEditText(int col, int row) override { return Cells(col, row); }
    void SetEditText(int col, int row, const std::string& value) override { SetCells(col, row, value); }

private:
    std::vector<std::vector<std::string>> cells_;  // [row][col], grown as cells are set
};

// Writes text in rect with the canvas brush and font: left at rect.Left + dx, right ending
// dx + 1 pixels before rect.Right, or centred, at top rect.Top + dy, clipped to rect.  The
// cell is filled with the brush first.
void WriteCellText(Graphics::TCanvas& canvas, const TRect& rect, int dx, int dy, const std::string& text,
                   Controls::TAlignment alignment);

}  // namespace Grids
