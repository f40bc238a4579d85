/*
 * Draws and runs a scrollable grid of cells with fixed leading columns and rows, an editor placed
 * over the current cell, and a string grid that stores its own texts. Hit testing, cell rectangles
 * and visible counts come from the same pitch functions over the width and height lists. Scrolling
 * or resizing ends in the same steps: clamp the scroll position where needed, update the bars,
 * move the editor, repaint. Keys typed in the editor pass its event filter, which hands navigation
 * to the grid and asks leave before a text change; the changed text then comes back through
 * EditorTextChanged.
 */
#include "framework/visual/controls/Grids.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>

#include "framework/visual/text/QtText.h"

namespace Grids {

using Controls::TShiftState;
using Controls::ssCtrl;
using Controls::ssShift;

namespace {

// Wheel notches Qt reports per step.
constexpr int kWheelDelta = 120;
// A column cut by the grid's right edge counts as in view while this part of its width shows.
constexpr int kShownEnoughDivisor = 2;

Graphics::TBrush SolidBrush(TColor color) { return Graphics::TBrush{color, Graphics::TBrushStyle::bsSolid, nullptr}; }

// Columns and rows are laid out alike along their axis: `fixed` items first, then the
// scrolled ones from `first`; pitch(i) is an item's size with its grid line.

// Where item i starts, or -1 when it is scrolled out of view.
template <class Pitch>
int AxisOffset(int i, int count, int fixed, int first, Pitch pitch)
{
    // Fixed items always have a position; a scrolled item before `first` has none. An item past
    // the far edge still gets its position, so callers compare it with the client area themselves.
    if (i < 0 || i >= count || (i >= fixed && i < first))
        return -1;
    // With one fixed item, `first` at 4 and every pitch 65, item 5 starts at 130: 65 for the fixed
    // item and 65 for item 4. Items 1 to 3 are scrolled away and add nothing.
    int pos = 0;
    for (int k = 0; k < fixed && k < i; ++k)
        pos += pitch(k);
    if (i >= fixed)
        for (int k = first; k < i; ++k)
            pos += pitch(k);
    return pos;
}

// The item at position pos, or -1.
template <class Pitch>
int AxisIndexAt(int pos, int count, int fixed, int first, Pitch pitch)
{
    // Shared by both searches: the scrolled items start where the fixed ones ended. An item of
    // pitch 0 can never be found, since no position lies inside it.
    int start = 0;
    auto find = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            const int p = pitch(k);
            if (pos >= start && pos < start + p)
                return k;
            start += p;
        }
        return -1;
    };
    const int i = find(0, fixed);
    return i >= 0 ? i : find(first, count);
}

// Scrolled items that fit wholly in space after the fixed ones (at least one).
template <class Pitch>
int AxisVisibleCount(int space, int count, int fixed, int first, Pitch pitch)
{
    // With 120 pixels, one fixed item and every pitch 25, 95 pixels remain and three scrolled
    // items fit; the fourth would leave -5. Hidden items have pitch 0 and are counted too.
    for (int k = 0; k < fixed; ++k)
        space -= pitch(k);
    int n = 0;
    for (int k = first; k < count; ++k) {
        space -= pitch(k);
        if (space < 0)
            break;
        ++n;
    }
    // At least one even when the fixed items fill the space, so that a page step still moves and
    // the scrolling loops have a step to rely on.
    return std::max(n, 1);
}

}  // namespace

// Fills the cell with the canvas's current brush even when the text is empty, so that an older
// text is wiped out; the caller sets brush and font first. In a cell from 0 to 100 with a text 30
// wide and dx 2, right alignment starts at 67 and centring at 35; centring does not use dx.
void WriteCellText(Graphics::TCanvas& canvas, const TRect& rect, int dx, int dy, const std::string& text,
                   Controls::TAlignment alignment)
{
    int left = rect.Left + dx;
    switch (alignment) {
    case Controls::TAlignment::taLeftJustify: break;
    case Controls::TAlignment::taRightJustify: left = rect.Right - canvas.TextWidth(text) - dx - 1; break;
    case Controls::TAlignment::taCenter: left = rect.Left + rect.Width() / 2 - canvas.TextWidth(text) / 2; break;
    }
    canvas.FillRect(rect);
    if (!text.empty())
        canvas.TextRect(rect, left, rect.Top + dy, text);
}

// ---------------------------------------------------------------------------------------------
// TInplaceEdit

namespace {

// Whether a key pressed in the editor changes its text: a character, Backspace, Delete, or
// the cut, paste and undo keys.
bool ChangesText(const QKeyEvent& key)
{
    // The shortcuts come first because the test at the end turns away every key with Ctrl or Alt.
    if (key.matches(QKeySequence::Paste) || key.matches(QKeySequence::Cut) || key.matches(QKeySequence::Undo) ||
        key.matches(QKeySequence::Redo))
        return true;
    // Backspace and Delete yield no printable character, so the test of the key's text would miss
    // them.
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
        return true;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint() && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

}  // namespace

// The event must be a focus event, because the cast does not check it.
bool FocusLeavesWithinWindow(const QEvent* focusOut)
{
    // Another window taking the keys (a message box, a menu) is no move between controls.
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(focusOut)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : TCustomEdit(grid), grid_(grid)
{
    Editor()->setFrame(false);
    // The filter sees each key before the line edit does, which is what lets the grid take
    // navigation keys and refuse changes.
    Editor()->installEventFilter(this);
    // Hidden until UpdateEditor has given it the rectangle of a cell.
    SetVisible(false);
    SetParent(grid);
}

// Loads a text without passing it to the grid as the user's edit: while quiet_ is set, Change
// stops early. The whole text ends up selected, so the next typed character replaces it.
void TInplaceEdit::SetTextQuietly(const std::string& text)
{
    quiet_ = true;
    SetText(text);
    quiet_ = false;
    userModified_ = false;
    Editor()->selectAll();
}

void TInplaceEdit::Change()
{
    TCustomEdit::Change();
    if (quiet_)
        return;
    // The grid may refuse the text and load the cell's own again through SetTextQuietly; that
    // inner change stops at quiet_, so the two do not call each other without end.
    userModified_ = true;
    grid_->EditorTextChanged(Text());
}

bool TInplaceEdit::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed here: it goes on to the base filter below, so the line edit still
    // handles its own loss of focus.
    if (watched == Editor() && event->type() == QEvent::FocusOut && FocusLeavesWithinWindow(event))
        Safely([this] { grid_->EditorFocusLost(); });
    if (watched != Editor() || event->type() != QEvent::KeyPress)
        return TCustomEdit::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    uint16_t key = VirtualKeyOf(ke);
    // Qt reports Shift+Tab as a key of its own. It becomes Tab with ssShift, the form in which
    // KeyDown tells the two directions apart.
    if (ke->key() == Qt::Key_Backtab)
        key = Controls::VK_TAB;
    const TShiftState shift = ShiftOf(ke->modifiers(), Qt::NoButton) | (ke->key() == Qt::Key_Backtab ? ssShift : 0);
    bool toGrid = false;
    switch (key) {
    case Controls::VK_UP: case Controls::VK_DOWN: case Controls::VK_PRIOR: case Controls::VK_NEXT:
    case Controls::VK_TAB: case Controls::VK_ESCAPE: case Controls::VK_RETURN: case kEditorKey:
        toGrid = true;
        break;
    // Without Ctrl these work inside the text; with Ctrl they go to the grid, where Ctrl+Home and
    // Ctrl+End reach the first and last row. Left and Right always stay with the text.
    case Controls::VK_DELETE: case Controls::VK_HOME: case Controls::VK_END:
        toGrid = (shift & ssCtrl) != 0;
        break;
    default: break;
    }
    if (!toGrid) {
        // Keys that leave the text alone, such as cursor movement and copying, go straight to the
        // line edit without asking the grid.
        if (!ChangesText(*ke))
            return false;
        // Asked before the key reaches the text, so that a dataset going into its editing
        // state now cannot take the key's effect back; a cell that may not change drops it.
        bool mayChange = false;
        Safely([&] { mayChange = grid_->EditorMayChange(); });
        // Returning true swallows the key. mayChange starts as false, so a question that never
        // gets its answer counts as a refusal.
        return !mayChange;
    }
    Safely([&] { grid_->EditorKeyDown(key, shift); });
    // Swallowed whether or not the grid had a use for it, so the line edit never acts on these
    // keys as well.
    return true;
}

// ---------------------------------------------------------------------------------------------
// TCustomGrid

TCustomGrid::TCustomGrid(Classes::TComponent* owner)
    : TCustomControl(owner),
      colWidths_(kDefaultColCount, kDefaultColWidth),
      rowHeights_(kDefaultRowCount, kDefaultRowHeight),
      vbar_(new QScrollBar(Qt::Vertical, this)),
      hbar_(new QScrollBar(Qt::Horizontal, this))
{
    TabStop = true;
    setFocusPolicy(Qt::StrongFocus);
    SetColor(Colors::clWindow);
    // The bars never take the focus, so scrolling with the mouse leaves the keys with the grid or
    // its editor.
    vbar_->setFocusPolicy(Qt::NoFocus);
    hbar_->setFocusPolicy(Qt::NoFocus);
    vbar_->hide();
    hbar_->hide();
    // The vertical bar reports user actions, not values: VerticalScroll moves topRow_ itself and
    // the bar follows, so setting the bar's value from code does not scroll the grid. The
    // horizontal bar reports every change of value, which is why UpdateScrollBars blocks its
    // signals.
    QObject::connect(vbar_, &QAbstractSlider::actionTriggered, vbar_,
                     [this](int action) { Safely([&] { VerticalScroll(action); }); });
    QObject::connect(hbar_, &QAbstractSlider::valueChanged, hbar_, [this](int value) {
        Safely([&] { SetLeftCol(fixedCols_ + value); });
    });
    SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid()
{
    // The editor is owned and parented by the grid: it must go while the grid is whole.
    Destroying();
}

// Keeps at least one column, and at least one that is not fixed. fixedCols_ is cut before col_
// because it is the lower bound of that clamp: going from 5 columns with 2 fixed to 2 columns
// gives fixedCols_ 1 and col_ 1. Added columns get the default width, the others keep theirs.
void TCustomGrid::SetColCount(int count)
{
    count = std::max(count, 1);
    colWidths_.resize(static_cast<size_t>(count), defaultColWidth_);
    fixedCols_ = std::min(fixedCols_, count - 1);
    col_ = std::clamp(col_, fixedCols_, count - 1);
    ClampScroll();
    UpdateScrollBars();
    Invalidate();
}

// Works as SetColCount does for columns. The current row may be moved to fit, without a question
// to SelectCell or a call of CellChanged.
void TCustomGrid::SetRowCount(int count)
{
    count = std::max(count, 1);
    rowHeights_.resize(static_cast<size_t>(count), defaultRowHeight_);
    fixedRows_ = std::min(fixedRows_, count - 1);
    row_ = std::clamp(row_, fixedRows_, count - 1);
    ClampScroll();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedCols(int count)
{
    // A count equal to the column count is refused too, because the current cell needs a column
    // that is not fixed.
    if (count < 0 || count >= ColCount())
        throw EInvalidGridOperation("Fixed column count must be less than column count");
    // Scrolled to the start, the grid stays there.
    if (leftCol_ <= std::max(fixedCols_, count))
        leftCol_ = count;
    fixedCols_ = count;
    col_ = std::max(col_, count);
    ClampScroll();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedRows(int count)
{
    if (count < 0 || count >= RowCount())
        throw EInvalidGridOperation("Fixed row count must be less than row count");
    // With 3 fixed rows and topRow_ at 3, a new count of 1 takes topRow_ to 1; left at 3, rows 1
    // and 2 would be out of sight at once. A grid scrolled further, say to row 8, keeps its
    // position.
    if (topRow_ <= std::max(fixedRows_, count))
        topRow_ = count;
    fixedRows_ = count;
    row_ = std::max(row_, count);
    ClampScroll();
    UpdateScrollBars();
    Invalidate();
}

// Overwrites every column's width, including those set one by one, and becomes the width of
// columns added later. A width of 0 or less hides the columns, as ColPitch shows.
void TCustomGrid::SetDefaultColWidth(int width)
{
    defaultColWidth_ = width;
    std::fill(colWidths_.begin(), colWidths_.end(), width);
    UpdateScrollBars();
    UpdateEditor();
    Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int height)
{
    // The default is at least 1, while SetRowHeights accepts 0, which hides a single row.
    defaultRowHeight_ = std::max(height, 1);
    std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
    UpdateScrollBars();
    UpdateEditor();
    Invalidate();
}

void TCustomGrid::SetColWidths(int col, int width)
{
    // An index outside the grid throws std::out_of_range before anything has changed.
    colWidths_.at(col) = width;
    UpdateScrollBars();
    UpdateEditor();
    Invalidate();
}

void TCustomGrid::SetRowHeights(int row, int height)
{
    rowHeights_.at(row) = std::max(height, 0);
    UpdateScrollBars();
    UpdateEditor();
    Invalidate();
}

void TCustomGrid::SetGridLineWidth(int width)
{
    gridLineWidth_ = std::max(width, 0);
    UpdateScrollBars();
    UpdateEditor();
    Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions options)
{
    // ShowEditor still asks CanEditShow, so goAlwaysShowEditor has no effect without goEditing.
    // Taking away goAlwaysShowEditor alone leaves an open editor open.
    options_ = options;
    if (options & goAlwaysShowEditor)
        ShowEditor();
    else if (!(options & goEditing))
        HideEditor();
    // The line options are part of the pitches, so a change of options can change what fits.
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedColor(TColor color)
{
    fixedColor_ = color;
    Invalidate();
}

bool TCustomGrid::LineOn(bool fixed, bool vertical) const
{
    if (fixed)
        return (options_ & (vertical ? goFixedVertLine : goFixedHorzLine)) != 0;
    return (options_ & (vertical ? goVertLine : goHorzLine)) != 0;
}

// The room a column takes along the row: 64 wide with a line of 1 gives 65. A hidden column gives
// 0, without its line, so that it leaves no gap.
int TCustomGrid::ColPitch(int col) const
{
    const int w = colWidths_[static_cast<size_t>(col)];
    if (w <= 0)
        return 0;
    return w + (LineOn(col < fixedCols_, true) ? gridLineWidth_ : 0);
}

int TCustomGrid::RowPitch(int row) const
{
    const int h = rowHeights_[static_cast<size_t>(row)];
    if (h <= 0)
        return 0;
    return h + (LineOn(row < fixedRows_, false) ? gridLineWidth_ : 0);
}

int TCustomGrid::ColLeft(int col) const
{
    return AxisOffset(col, ColCount(), fixedCols_, leftCol_, [this](int c) { return ColPitch(c); });
}

int TCustomGrid::RowTop(int row) const
{
    return AxisOffset(row, RowCount(), fixedRows_, topRow_, [this](int r) { return RowPitch(r); });
}

// Counts from `from` up to but not including `to`, cut to the existing columns. Columns scrolled
// out of view count as well, so the result does not depend on leftCol_.
int TCustomGrid::TotalWidthOf(int from, int to) const
{
    int w = 0;
    for (int c = std::max(from, 0); c < std::min(to, ColCount()); ++c)
        w += ColPitch(c);
    return w;
}

// The cell without its grid lines. It is empty for a cell that is hidden, scrolled away, outside
// the grid or wholly past the client area, and callers test for that. A cell cut by the edge is
// returned whole.
TRect TCustomGrid::CellRect(int col, int row) const
{
    const int x = ColLeft(col), y = RowTop(row);
    if (x < 0 || y < 0)
        return TRect{};
    const TRect client = ClientRect();
    if (x >= client.Right || y >= client.Bottom)
        return TRect{};
    const int w = colWidths_[static_cast<size_t>(col)], h = rowHeights_[static_cast<size_t>(row)];
    if (w <= 0 || h <= 0)
        return TRect{};
    return Types::Rect(x, y, x + w, y + h);
}

// Gives a cell or, when either direction misses, a default TGridCoord, never half a hit. A point
// on a grid line belongs to the cell before it, because the pitch includes the line.
TGridCoord TCustomGrid::MouseCoord(int x, int y) const
{
    const TRect client = ClientRect();
    if (x < 0 || y < 0 || x >= client.Right || y >= client.Bottom)
        return TGridCoord{};
    TGridCoord cell;
    cell.X = AxisIndexAt(x, ColCount(), fixedCols_, leftCol_, [this](int c) { return ColPitch(c); });
    cell.Y = AxisIndexAt(y, RowCount(), fixedRows_, topRow_, [this](int r) { return RowPitch(r); });
    if (cell.X < 0 || cell.Y < 0)
        return TGridCoord{};
    return cell;
}

int TCustomGrid::VisibleRowCount() const
{
    return AxisVisibleCount(ClientRect().Height(), RowCount(), fixedRows_, topRow_, [this](int r) { return RowPitch(r); });
}

int TCustomGrid::VisibleColCount() const
{
    return AxisVisibleCount(ClientRect().Width(), ColCount(), fixedCols_, leftCol_, [this](int c) { return ColPitch(c); });
}

TRect TCustomGrid::ClientRect() const
{
    TRect r = Types::Rect(0, 0, Width(), Height());
    // isHidden tells whether the bar was switched off, even while the grid itself is not on screen
    // yet; isVisible would be false for both bars until then. The size hint is used because the
    // bar may not have been placed yet.
    if (!vbar_->isHidden())
        r.Right = std::max(0, r.Right - vbar_->sizeHint().width());
    if (!hbar_->isHidden())
        r.Bottom = std::max(0, r.Bottom - hbar_->sizeHint().height());
    return r;
}

// Any scrolled column or row may come first, even the last one. The inner max keeps the upper
// bound from falling below the lower, which std::clamp requires.
void TCustomGrid::ClampScroll()
{
    leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, ColCount() - 1));
    topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, RowCount() - 1));
}

void TCustomGrid::SetLeftCol(int col)
{
    const int old = leftCol_;
    leftCol_ = col;
    ClampScroll();
    // A request past either end that clamps back to the old column ends here, without a repaint or
    // a call of TopLeftChanged.
    if (leftCol_ == old)
        return;
    UpdateScrollBars();
    UpdateEditor();
    Invalidate();
    TopLeftChanged();
}

void TCustomGrid::SetTopRow(int row)
{
    const int old = topRow_;
    topRow_ = row;
    ClampScroll();
    if (topRow_ == old)
        return;
    UpdateScrollBars();
    UpdateEditor();
    Invalidate();
    // Called last, so that an override finds the bars and the editor already in step with the new
    // top row.
    TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {}

void TCustomGrid::ScrollInView(int col, int row)
{
    // Fixed rows are always in place and need no scrolling. Downwards it goes one row at a time
    // because heights differ and each step changes how many fit: with rows 1 to 3 in view, row 5
    // takes topRow_ to 2 and then to 3.
    if (row >= fixedRows_) {
        if (row < topRow_)
            SetTopRow(row);
        else
            while (topRow_ < row && row >= topRow_ + VisibleRowCount())
                SetTopRow(topRow_ + 1);
    }
    // With whole rows selected, the current column is no reason to scroll sideways.
    if (col >= fixedCols_ && !(options_ & goRowSelect)) {
        if (col < leftCol_)
            SetLeftCol(col);
        else
            while (leftCol_ < col && col >= leftCol_ + VisibleColCount() && !ColShownEnough(col))
                SetLeftCol(leftCol_ + 1);
    }
}

bool TCustomGrid::ColShownEnough(int col) const
{
    // Scrolling such a column whole into view would take the first columns away from under the
    // user, a whole column for a few pixels (a checklist's names, for a click on its last column).
    const int left = ColLeft(col);
    // For a column 64 wide, 32 visible pixels are enough: starting at 160 in a client area 200
    // wide it shows 40 and stays. A left of -1 means scrolled away, which is never enough.
    return left >= 0 && ClientRect().Width() - left >= ColWidths(col) / kShownEnoughDivisor;
}

void TCustomGrid::PlaceScrollBars()
{
    const int vw = vbar_->isHidden() ? 0 : vbar_->sizeHint().width();
    const int hh = hbar_->isHidden() ? 0 : hbar_->sizeHint().height();
    // Each bar stops where the other begins, leaving a corner free that Paint fills.
    vbar_->setGeometry(Width() - vw, 0, vw, Height() - hh);
    hbar_->setGeometry(0, Height() - hh, Width() - vw, hh);
}

void TCustomGrid::UpdateScrollBars()
{
    // Two passes: showing one bar narrows the room the other has.
    for (int pass = 0; pass < 2; ++pass) {
        // The vertical bar goes first, because the test for the horizontal one reads ClientRect,
        // which depends on whether the vertical bar is shown.
        UpdateVerticalScrollBar();
        hbar_->setVisible(TotalWidthOf(0, ColCount()) > ClientRect().Width());
        // Without the block, setRange or setValue could raise valueChanged and call SetLeftCol in
        // the middle of this update.
        const QSignalBlocker block(hbar_);
        // The value is the distance from the first scrolled column: 5 columns with 1 fixed give 0
        // to 3, and 3 stands for leftCol_ 4.
        hbar_->setRange(0, std::max(0, ColCount() - fixedCols_ - 1));
        hbar_->setValue(leftCol_ - fixedCols_);
    }
    PlaceScrollBars();
}

void TCustomGrid::UpdateVerticalScrollBar()
{
    // With 10 rows, 1 fixed and 4 in view, the range is 0 to 5, and 5 stands for topRow_ 6, which
    // shows rows 6 to 9. Near the end fewer rows count as visible, so the range grows and the
    // value still fits.
    const int rowsBeyond = RowCount() - fixedRows_ - VisibleRowCount();
    vbar_->setVisible(rowsBeyond > 0);
    vbar_->setRange(0, std::max(0, rowsBeyond));
    vbar_->setPageStep(VisibleRowCount());
    vbar_->setValue(topRow_ - fixedRows_);
}

// Moves the current cell without asking SelectCell or calling CellChanged. An open editor stays
// open and is moved along, but its text is not reloaded here.
void TCustomGrid::SetCurrentQuietly(int col, int row)
{
    col = std::clamp(col, fixedCols_, ColCount() - 1);
    row = std::clamp(row, fixedRows_, RowCount() - 1);
    if (col == col_ && row == row_)
        return;
    InvalidateRow(row_);
    col_ = col;
    row_ = row;
    ScrollInView(col, row);
    InvalidateRow(row_);
    UpdateEditor();
}

void TCustomGrid::EditorFocusLost()
{
    // Qt has already recorded the new focus widget when it sends FocusOut. Focus going to the grid
    // or a child of it is no exit; no focus widget at all counts as one.
    QWidget* now = QApplication::focusWidget();
    if (now && (now == this || isAncestorOf(now)))
        return;
    Invalidate();
    DoExit();
}

void TCustomGrid::VerticalScroll(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: SetTopRow(topRow_ + 1); break;
    case QAbstractSlider::SliderSingleStepSub: SetTopRow(topRow_ - 1); break;
    case QAbstractSlider::SliderPageStepAdd: SetTopRow(topRow_ + VisibleRowCount()); break;
    case QAbstractSlider::SliderPageStepSub: SetTopRow(topRow_ - VisibleRowCount()); break;
    case QAbstractSlider::SliderToMinimum: SetTopRow(fixedRows_); break;
    case QAbstractSlider::SliderToMaximum: SetTopRow(RowCount() - 1); break;
    // While the action is being reported, sliderPosition already holds the new place but value
    // does not.
    case QAbstractSlider::SliderMove: SetTopRow(fixedRows_ + vbar_->sliderPosition()); break;
    default: break;
    }
    // Qt takes its value from the slider position once this handler returns, so the position is
    // set to the row really reached, not the one Qt worked out for itself.
    vbar_->setSliderPosition(topRow_ - fixedRows_);
}

void TCustomGrid::InvalidateCell(int col, int row)
{
    const TRect r = CellRect(col, row);
    // Widened by the line width, because the cell's rectangle leaves out the lines to its right
    // and below.
    if (!r.IsEmpty())
        update(QtText::ToQRect(r).adjusted(0, 0, gridLineWidth_, gridLineWidth_));
}

void TCustomGrid::InvalidateRow(int row)
{
    const int y = RowTop(row);
    // A position of 0 or more also proves that row is a valid index, which RowPitch does not
    // check.
    if (y >= 0)
        update(0, y, Width(), RowPitch(row));
}

void TCustomGrid::InvalidateCol(int col)
{
    const int x = ColLeft(col);
    if (x >= 0)
        update(x, 0, ColPitch(col), Height());
}

// The move the user makes: SelectCell can refuse it while nothing has changed yet, and CellChanged
// runs when everything is in place. The target is clamped first, so a step past the edge, such as
// Up in the first row, ends as the same cell and only scrolls it into view.
void TCustomGrid::FocusCell(int col, int row)
{
    col = std::clamp(col, fixedCols_, ColCount() - 1);
    row = std::clamp(row, fixedRows_, RowCount() - 1);
    if (col == col_ && row == row_) {
        ScrollInView(col, row);
        return;
    }
    if (!SelectCell(col, row))
        return;
    // The editor closes before col_ and row_ change, while it still belongs to the old cell,
    // unless it is to stay open all the time.
    const bool keepEditor = editorMode_ && (options_ & goAlwaysShowEditor);
    if (!keepEditor)
        HideEditor();
    InvalidateRow(row_);
    col_ = col;
    row_ = row;
    ScrollInView(col, row);
    InvalidateRow(row_);
    UpdateEditor();
    CellChanged();
}

// toIndex is the place in the finished order: moving 0 to 2 in A B C D gives B C A D, since the
// column is taken out before it is put back. Only the widths move here; whatever else goes with a
// column is left to ColumnMoved. Indexes outside the grid are ignored.
void TCustomGrid::MoveColumn(int fromIndex, int toIndex)
{
    if (fromIndex == toIndex || fromIndex < 0 || toIndex < 0 || fromIndex >= ColCount() || toIndex >= ColCount())
        return;
    const int w = colWidths_[static_cast<size_t>(fromIndex)];
    colWidths_.erase(colWidths_.begin() + fromIndex);
    colWidths_.insert(colWidths_.begin() + toIndex, w);
    ColumnMoved(fromIndex, toIndex);
    Invalidate();
}

void TCustomGrid::ColumnMoved(int, int) {}

bool TCustomGrid::SelectCell(int, int) { return true; }

bool TCustomGrid::CanEditShow() const
{
    return (options_ & goEditing) && !(options_ & goRowSelect) && col_ >= fixedCols_ && row_ >= fixedRows_;
}

bool TCustomGrid::CanEditModify() { return true; }

std::string TCustomGrid::GetEditText(int, int) { return std::string(); }

void TCustomGrid::SetEditText(int, int, const std::string&) {}

void TCustomGrid::SetEditorMode(bool value)
{
    if (value)
        ShowEditor();
    else
        HideEditor();
}

void TCustomGrid::ShowEditor()
{
    if (!CanEditShow())
        return;
    // Set before the calls below, because InvalidateEditor and UpdateEditor load and show nothing
    // outside editor mode.
    editorMode_ = true;
    if (!editor_)
        editor_ = new TInplaceEdit(this);
    editor_->SetMaxLength(GetEditLimit());
    PrepareEditor(*editor_);
    InvalidateEditor();
    UpdateEditor();
    // The editor takes the keys only from the grid itself, never from another control when the
    // mode is switched on by code.
    if (hasFocus())
        editor_->Editor()->setFocus(Qt::OtherFocusReason);
}

void TCustomGrid::PrepareEditor(TInplaceEdit& editor)
{
    editor.SetParentFont(true);
}

void TCustomGrid::HideEditor()
{
    // Cleared even when the editor is not visible: its cell may be scrolled away, and it would
    // otherwise come back with the cell.
    editorMode_ = false;
    if (!editor_ || !editor_->Visible())
        return;
    // The keys come back to the grid before the editor goes: a focused editor that hides
    // hands them to the next control first, which would count as leaving the grid (and post
    // the row a second time).
    if (editor_->Editor()->hasFocus())
        setFocus(Qt::OtherFocusReason);
    // The editor is kept and used again by the next ShowEditor.
    editor_->SetVisible(false);
}

// Places the editor over the current cell and leaves its text alone. When the cell is out of view
// the editor hides but editorMode_ stays, so it returns when the cell does.
void TCustomGrid::UpdateEditor()
{
    if (!editor_)
        return;
    const TRect r = CellRect(col_, row_);
    if (!editorMode_ || r.IsEmpty()) {
        if (editor_->Visible())
            editor_->SetVisible(false);
        return;
    }
    editor_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    editor_->SetVisible(true);
}

void TCustomGrid::InvalidateEditor()
{
    if (!editor_ || !editorMode_)
        return;
    const std::string text = GetEditText(col_, row_);
    // The editor shows the cell already: reloading it as a key is about to change it would
    // select it all and move the cursor the user placed.
    if (askingToChange_ && editor_->Text() == text)
        return;
    // Loaded quietly, so that the cell's own text is not stored back as an edit.
    editor_->SetTextQuietly(text);
}

bool TCustomGrid::EditorMayChange()
{
    askingToChange_ = true;
    // Clears the flag on every way out, also when CanEditModify throws; left set, it would keep
    // InvalidateEditor from reloading an equal text later.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{askingToChange_};
    return CanEditModify();
}

void TCustomGrid::EditorTextChanged(const std::string& text)
{
    // Asked again although the key filter has asked already, because text can also change without
    // a key, for example by dropping text into the line edit. A refused change is undone by
    // loading the cell's text again.
    if (CanEditModify())
        SetEditText(col_, row_, text);
    else
        InvalidateEditor();
}

void TCustomGrid::EditorKeyDown(uint16_t& key, TShiftState shift)
{
    // Enter is a character to the grid (it switches the editor), the rest are keys.
    if (key == Controls::VK_RETURN) {
        char c = '\r';
        KeyPress(c);
        return;
    }
    KeyDown(key, shift);
}

void TCustomGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state)
{
    (void)col;
    (void)row;
    // Paint sets brush, pen and font before each cell, so an override may change them without
    // affecting the next cell.
    Canvas().FillRect(rect);
    if (state & gdFixed)
        DrawFixedCellEdge(rect);
    else if ((state & gdFocused) && !(options_ & goRowSelect))
        Canvas().DrawFocusRect(rect);
}

void TCustomGrid::DrawFixedCellEdge(const TRect& rect)
{
    if (!DefaultDrawing)
        return;
    TRect edge = rect;
    Graphics::DrawEdge(Canvas(), edge, Graphics::BDR_RAISEDINNER, Graphics::BF_RECT);
}

void TCustomGrid::Paint()
{
    Graphics::TCanvas& canvas = Canvas();
    const TRect client = ClientRect();
    // The grid also counts as focused while its editor has the keys, so the current cell keeps
    // gdFocused during editing.
    const bool focused = hasFocus() || (editor_ && editor_->Editor()->hasFocus());
    int usedRight = 0, usedBottom = 0;
    auto paintRow = [&](int row, int y) {
        int x = 0;
        auto paintCol = [&](int col) {
            const int w = colWidths_[static_cast<size_t>(col)], h = rowHeights_[static_cast<size_t>(row)];
            // Returns before x moves on, so a hidden column takes no room; ColPitch would be 0 for
            // it anyway.
            if (w <= 0 || h <= 0)
                return;
            const bool fixed = col < fixedCols_ || row < fixedRows_;
            TGridDrawState state = fixed ? gdFixed : 0;
            const bool current = col == col_ && row == row_;
            // With goRowSelect every scrolled cell of the current row is selected, but only the
            // current cell can be focused. Fixed cells are neither.
            if (!fixed && (current || ((options_ & goRowSelect) && row == row_)))
                state |= gdSelected;
            if (!fixed && current && focused)
                state |= gdFocused;
            const TRect cell = Types::Rect(x, y, x + w, y + h);
            canvas.Brush = SolidBrush(fixed ? fixedColor_ : Color());
            canvas.Font = Font();
            canvas.Pen = Graphics::TPen{};
            DrawCell(col, row, cell, state);
            const int lw = gridLineWidth_;
            const bool vline = LineOn(fixed, true), hline = LineOn(fixed, false);
            canvas.Brush = SolidBrush(fixed ? kFixedLineColor : kGridLineColor);
            // The lines from the cell's numbers, not from `cell`, which GCC 12 takes for a pointer the
            // virtual DrawCell may have kept.
            const int right = x + w, bottom = y + h;
            // The two lines share the corner: for a cell of 64 by 24 at the origin with lines of
            // 1, the vertical one covers 64,0 to 65,25 and the horizontal one 0,24 to 65,25. With
            // one kind switched off, the other ends at the cell's edge.
            if (vline && lw > 0)
                canvas.FillRect(Types::Rect(right, y, right + lw, bottom + (hline ? lw : 0)));
            if (hline && lw > 0)
                canvas.FillRect(Types::Rect(x, bottom, right + (vline ? lw : 0), bottom + lw));
            x += ColPitch(col);
        };
        for (int c = 0; c < fixedCols_ && x < client.Right; ++c)
            paintCol(c);
        for (int c = leftCol_; c < ColCount() && x < client.Right; ++c)
            paintCol(c);
        usedRight = std::max(usedRight, x);
    };
    int y = 0;
    for (int r = 0; r < fixedRows_ && y < client.Bottom; ++r) {
        paintRow(r, y);
        y += RowPitch(r);
    }
    for (int r = topRow_; r < RowCount() && y < client.Bottom; ++r) {
        paintRow(r, y);
        y += RowPitch(r);
    }
    usedBottom = y;
    canvas.Brush = SolidBrush(Color());
    // The strip on the right takes the full height and the one below stops at usedRight, so
    // together they cover the rest without overlapping.
    if (usedRight < client.Right)
        canvas.FillRect(Types::Rect(usedRight, 0, client.Right, client.Bottom));
    if (usedBottom < client.Bottom)
        canvas.FillRect(Types::Rect(0, usedBottom, std::min(usedRight, client.Right), client.Bottom));
    // The corner between two scroll bars.
    if (!vbar_->isHidden() && !hbar_->isHidden()) {
        canvas.Brush = SolidBrush(Colors::clBtnFace);
        canvas.FillRect(Types::Rect(client.Right, client.Bottom, Width(), Height()));
    }
}

void TCustomGrid::KeyDown(uint16_t& key, TShiftState shift)
{
    // The base class goes first and gets key by reference; if it sets it to 0, no case below
    // matches.
    TCustomControl::KeyDown(key, shift);
    const bool ctrl = (shift & ssCtrl) != 0;
    switch (key) {
    case Controls::VK_UP: FocusCell(col_, row_ - 1); break;
    case Controls::VK_DOWN: FocusCell(col_, row_ + 1); break;
    // In editor mode Left, Right and plain Home and End do not move the cell; they belong to the
    // text.
    case Controls::VK_LEFT: if (!editorMode_) FocusCell(col_ - 1, row_); break;
    case Controls::VK_RIGHT: if (!editorMode_) FocusCell(col_ + 1, row_); break;
    case Controls::VK_PRIOR: FocusCell(col_, row_ - VisibleRowCount()); break;
    case Controls::VK_NEXT: FocusCell(col_, row_ + VisibleRowCount()); break;
    case Controls::VK_HOME: if (ctrl) FocusCell(col_, fixedRows_); else if (!editorMode_) FocusCell(fixedCols_, row_); break;
    case Controls::VK_END: if (ctrl) FocusCell(col_, RowCount() - 1); else if (!editorMode_) FocusCell(ColCount() - 1, row_); break;
    case Controls::VK_TAB:
        if (options_ & goTabs) {
            // Past the last column Tab goes on in the next row: with 5 columns, 1 fixed, it leads
            // from column 4 of row 2 to column 1 of row 3. In the last row FocusCell clamps the
            // row, so it wraps to the start of that same row. Shift+Tab mirrors this.
            if (shift & ssShift)
                FocusCell(col_ > fixedCols_ ? col_ - 1 : ColCount() - 1, col_ > fixedCols_ ? row_ : row_ - 1);
            else
                FocusCell(col_ < ColCount() - 1 ? col_ + 1 : fixedCols_, col_ < ColCount() - 1 ? row_ : row_ + 1);
        }
        break;
    case kEditorKey: SetEditorMode(!editorMode_); break;
    case Controls::VK_ESCAPE: if (!(options_ & goAlwaysShowEditor)) HideEditor(); break;
    default: return;
    }
    // Marks the key as used; the default case returns earlier and leaves other keys untouched.
    key = 0;
}

void TCustomGrid::KeyPress(char& key)
{
    TCustomControl::KeyPress(key);
    if (key == 0 || !(options_ & goEditing))
        return;
    // Unsigned, so that bytes from 128 up are not taken for control characters where char is
    // signed.
    const unsigned char c = static_cast<unsigned char>(key);
    if (c == Controls::VK_RETURN) {
        SetEditorMode(!editorMode_);
        key = 0;
        return;
    }
    if (c < ' ' && c != Controls::VK_BACK)
        return;
    if (editorMode_ || !CanEditShow() || !CanEditModify())
        return;
    // The first key starts editing: the cell's text is replaced by what was typed.
    ShowEditor();
    if (editorMode_ && editor_) {
        // Emptied quietly first, then set loudly: the typed character thus counts as a change, and
        // reaches the grid through Change, even when the cell held just that character.
        editor_->SetTextQuietly(std::string());
        editor_->SetText(c == Controls::VK_BACK ? std::string() : std::string(1, key));
        // With nothing selected and the cursor at the end, the next key adds to the first instead
        // of replacing it.
        editor_->Editor()->deselect();
        editor_->Editor()->end(false);
    }
    key = 0;
}

bool TCustomGrid::BeginColumnSizing(int x, int y)
{
    if (!(options_ & goColSizing))
        return false;
    const TGridCoord cell = MouseCoord(x, y);
    // Columns are sized by dragging in the fixed rows only, so a grid without fixed rows offers no
    // sizing.
    if (cell.Y < 0 || cell.Y >= fixedRows_)
        return false;
    // The column whose right edge is nearest, within the margin.
    for (int col = std::max(0, cell.X - 1); col <= cell.X + 1 && col < ColCount(); ++col) {
        const int left = ColLeft(col);
        if (left < 0 || colWidths_[static_cast<size_t>(col)] <= 0)
            continue;
        const int edge = left + colWidths_[static_cast<size_t>(col)];
        if (std::abs(x - edge) <= kSizingMargin) {
            // From here until MouseUp, a sizingCol_ of 0 or more makes MouseMove set this column's
            // width.
            sizingCol_ = col;
            sizingStartX_ = x;
            sizingStartWidth_ = colWidths_[static_cast<size_t>(col)];
            return true;
        }
    }
    return false;
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y)
{
    TCustomControl::MouseMove(shift, x, y);
    if (sizingCol_ < 0)
        return;
    // Reckoned from where the drag began, not from the last move, so steps lost at the minimum
    // width do not add up: 64 wide, pressed at 100 and now at 130, gives 94.
    const int width = std::max(kMinDragColWidth, sizingStartWidth_ + x - sizingStartX_);
    if (width != colWidths_[static_cast<size_t>(sizingCol_)]) {
        colWidths_[static_cast<size_t>(sizingCol_)] = width;
        UpdateScrollBars();
        UpdateEditor();
        Invalidate();
    }
}

void TCustomGrid::MouseUp(Controls::TMouseButton button, TShiftState shift, int x, int y)
{
    if (sizingCol_ >= 0) {
        // Applies the release position as a last move. The drag is then over before
        // ColWidthsChanged runs, so that call finds the final width.
        MouseMove(shift, x, y);
        sizingCol_ = -1;
        ColWidthsChanged();
    }
    TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomGrid::MouseDown(Controls::TMouseButton button, TShiftState shift, int x, int y)
{
    // Focus is taken before the click is handled, but not from the grid's own editor, which may be
    // in use.
    if (CanFocus() && !hasFocus() && !(editor_ && editor_->Editor()->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    TCustomControl::MouseDown(button, shift, x, y);
    // A press that starts column sizing does not move the current cell as well.
    if (button != Controls::TMouseButton::mbLeft || BeginColumnSizing(x, y))
        return;
    const TGridCoord cell = MouseCoord(x, y);
    if (cell.X < fixedCols_ || cell.Y < fixedRows_)
        return;
    // A first click on a cell makes it current; a click on the cell that already is current opens
    // the editor.
    if (cell.X == col_ && cell.Y == row_) {
        if ((options_ & goEditing) && !editorMode_)
            ShowEditor();
        return;
    }
    FocusCell(cell.X, cell.Y);
}

void TCustomGrid::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBars();
    UpdateEditor();
}

void TCustomGrid::focusOutEvent(QFocusEvent* event)
{
    if (FocusLeavesWithinWindow(event)) {
        TCustomControl::focusOutEvent(event);
        return;
    }
    // Goes past TCustomControl's handler to QWidget's, so losing the keys to another window or a
    // popup is not handled as a move to another control.
    QWidget::focusOutEvent(event);
}

void TCustomGrid::DoExit()
{
    // Focus passing to the grid's own editor is no exit.
    QWidget* now = QApplication::focusWidget();
    if (now && isAncestorOf(now))
        return;
    TCustomControl::DoExit();
    // Repainted because the focused state of the current cell has ended.
    Invalidate();
}

void TCustomGrid::FontChanged()
{
    TCustomControl::FontChanged();
    Invalidate();
}

bool TCustomGrid::event(QEvent* event)
{
    // With tabs between cells, Tab belongs to the grid rather than to the focus chain.
    if (event->type() == QEvent::KeyPress && (options_ & goTabs)) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) &&
            !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // QWidget's event handling would use Tab to move the focus before any key handler saw
            // it, so it is passed to KeyDown here. Tab with Ctrl or Alt goes the usual way.
            uint16_t key = Controls::VK_TAB;
            TShiftState shift = ShiftOf(ke->modifiers(), Qt::NoButton) | (ke->key() == Qt::Key_Backtab ? ssShift : 0);
            Safely([&] { KeyDown(key, shift); });
            return true;
        }
    }
    return TCustomControl::event(event);
}

void TCustomGrid::wheelEvent(QWheelEvent* event)
{
    // One row for each full notch: -240 gives -2 and scrolls two rows down, a positive delta
    // scrolls up.
    const int steps = event->angleDelta().y() / kWheelDelta;
    for (int i = 0; i < std::abs(steps); ++i)
        VerticalScroll(steps < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    event->accept();
}

// ---- TStringGrid ---------------------------------------------------------------------------

namespace {
// Where a cell's text starts inside its rectangle.
constexpr int kCellTextOffsetX = 2;
constexpr int kCellTextOffsetY = 2;
// A lasting empty string, so that Cells can return a reference for a cell that was never set.
const std::string kNoText;
}  // namespace

const std::string& TStringGrid::Cells(int col, int row) const
{
    // Storage grows only as cells are set, so a cell inside the grid may have no entry and reads
    // as empty. The reference returned points into that storage; a later SetCells can change the
    // text or move it.
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= cells_.size())
        return kNoText;
    const auto& line = cells_[static_cast<size_t>(row)];
    return static_cast<size_t>(col) < line.size() ? line[static_cast<size_t>(col)] : kNoText;
}

void TStringGrid::SetCells(int col, int row, const std::string& text)
{
    // Only negative indexes are refused. The column and row counts are not consulted, so a text
    // set beyond them is kept and shows once the grid has grown that far.
    if (row < 0 || col < 0)
        throw EInvalidGridOperation("Grid index out of range");
    if (static_cast<size_t>(row) >= cells_.size())
        cells_.resize(static_cast<size_t>(row) + 1);
    auto& line = cells_[static_cast<size_t>(row)];
    // Only this row is lengthened; the stored rows may differ in length, which is why Cells checks
    // each one.
    if (static_cast<size_t>(col) >= line.size())
        line.resize(static_cast<size_t>(col) + 1);
    line[static_cast<size_t>(col)] = text;
    Invalidate();
}

void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state)
{
    // Without default drawing no text is written, and the base class paints the background and,
    // where it applies, the focus rectangle.
    if (!DefaultDrawing) {
        TCustomGrid::DrawCell(col, row, rect, state);
        return;
    }
    // WriteCellText fills the background too, so the base class is not called on this path and the
    // edge or focus rectangle comes after it, on top.
    WriteCellText(Canvas(), rect, kCellTextOffsetX, kCellTextOffsetY, Cells(col, row),
                  Controls::TAlignment::taLeftJustify);
    if (state & gdFixed)
        DrawFixedCellEdge(rect);
    else if ((state & gdFocused) && !(Options() & goRowSelect))
        Canvas().DrawFocusRect(rect);
}

}  // namespace Grids
