/*
 * Draws a data grid whose boolean fields can appear as boxes, marks or dots that a key or click
 * toggles, and whose colours a handler can set row by row. DrawCell prepares colors_ for one cell,
 * offers it to the handler and passes data cells on to DrawCellPrim. SetToLogicalField links
 * drawing and input: it tells whether a field is boolean and leaves its two texts in trueText_ and
 * falseText_, so it has to run for the same field before DrawBooleanBox or HandleLogicalField.
 * Besides this, small converters handle names and font text, and ReadVersion1Columns uses them to
 * build columns from an older text list.
 */
#include "engine/dataset/Atzgrids.h"

#include <algorithm>
#include <array>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/Strings.h"

namespace Atzgrids {

using Controls::TAlignment;
using Controls::TShiftState;
using DBGrids::TColumn;
using DBGrids::TColumnButtonStyle;
using Graphics::TBrush;
using Graphics::TBrushStyle;
using Graphics::TPen;
using Graphics::TPenStyle;
using Types::Point;

namespace {

// Text offsets inside a cell, pixels.
constexpr int kTextOffset = 2;

// Keys of the older column list, in the order they are tried.
constexpr std::array<const char*, 11> kColumnKeys = {
    "cvColumn", "cvColorStr", "cvWidthStr", "cvFontStr", "cvAlignmentStr", "cvReadOnlyStr",
    "cvTitleColorStr", "cvTitleCaptionStr", "cvTitleAlignmentStr", "cvTitleFontStr", "cvFieldNameStr"};
// Indexes into kColumnKeys: the parser casts the position of the key it found to these values, so
// both lists must keep the same order.
enum ColumnKey { kColumn, kColor, kWidth, kFont, kAlignment, kReadOnly, kTitleColor, kTitleCaption, kTitleAlignment,
                 kTitleFont, kFieldName };

// The position of a name is its enum value, as the converters below cast between the two.
constexpr std::array<const char*, 3> kAlignmentNames = {"taLeftJustify", "taRightJustify", "taCenter"};
constexpr std::array<const char*, 3> kButtonStyleNames = {"cbsAuto", "cbsEllipsis", "cbsNone"};

// Font text: the size in the low byte, the styles above it.
constexpr int kFontSizeModulus = 256;
constexpr int kFontBold = 256, kFontItalic = 512, kFontUnderline = 1024, kFontStrikeOut = 2048;

// The most characters of DisplayValues that count.
constexpr size_t kMaxDisplayValues = 255;

// Ignores case by the rules of the ANSI code page, since the texts for true and false may hold
// letters beyond ASCII.
bool SameTextLocale(const std::string& a, const std::string& b)
{
    return CodePages::AnsiLowerCase(a) == CodePages::AnsiLowerCase(b);
}

template <size_t N>
int NameIndex(const std::array<const char*, N>& names, const std::string& text)
{
    const std::string t = Strings::Trim(text);
    for (size_t i = 0; i < N; ++i)
        if (Strings::SameTextAscii(t, names[i]))
            return static_cast<int>(i);
    // An unknown or empty name counts as the first one, so bad text falls back to taLeftJustify or
    // cbsAuto.
    return 0;
}

}  // namespace

std::string AlignmentToString(TAlignment alignment)
{
    const auto i = static_cast<size_t>(alignment);
    return i < kAlignmentNames.size() ? kAlignmentNames[i] : kAlignmentNames[0];
}

TAlignment StringToAlignment(const std::string& text)
{
    return static_cast<TAlignment>(NameIndex(kAlignmentNames, text));
}

std::string ButtonStyleToString(TColumnButtonStyle style)
{
    const auto i = static_cast<size_t>(style);
    return i < kButtonStyleNames.size() ? kButtonStyleNames[i] : kButtonStyleNames[0];
}

TColumnButtonStyle StringToButtonStyle(const std::string& text)
{
    return static_cast<TColumnButtonStyle>(NameIndex(kButtonStyleNames, text));
}

// Reads text of the form name,colour,number. For "Arial,clRed,778" the number splits into 512 +
// 256 + 10, which means italic, bold and size 10. Text with no comma changes nothing, and text
// with a single comma sets the name only.
void ApplyFontText(Graphics::TFont& font, const std::string& text)
{
    const size_t first = text.find(',');
    if (first == std::string::npos)
        return;
    font.Name = text.substr(0, first);
    const size_t second = text.find(',', first + 1);
    if (second == std::string::npos)
        return;
    TColor color;
    // A colour name that is not recognised leaves the font's colour as it was; the size and styles
    // are still read.
    if (Colors::IdentToColor(text.substr(first + 1, second - first - 1), color))
        font.Color = color;
    const int n = Strings::StrToInt(text.substr(second + 1));
    font.SetSize(n % kFontSizeModulus);
    Graphics::TFontStyles style = 0;
    if (n & kFontBold) style |= Graphics::fsBold;
    if (n & kFontItalic) style |= Graphics::fsItalic;
    if (n & kFontUnderline) style |= Graphics::fsUnderline;
    if (n & kFontStrikeOut) style |= Graphics::fsStrikeOut;
    // Replaces the whole style set, so a style whose bit is missing is switched off.
    font.Style = style;
}

// ---------------------------------------------------------------------------------------------

TTzGrid::TTzGrid(Classes::TComponent* owner) : TDBGrid(owner) {}

TTzGrid::~TTzGrid() = default;

// Makes the grid's columns TTzColumn objects, which the static_cast in DepressColumnTitle relies
// on.
std::unique_ptr<TColumn> TTzGrid::CreateColumn(DBGrids::TDBGridColumns* collection)
{
    return std::make_unique<TTzColumn>(collection);
}

void TTzGrid::SetBooleanBox(TTzBooleanBox style)
{
    booleanBox_ = style;
    RefreshGrid();
}

void TTzGrid::SetDepressDisabled(bool value)
{
    // Has to come before the flag changes: once depressDisabled_ is set, CancelDepressedTitles
    // returns early and the title would stay depressed.
    CancelDepressedTitles();
    depressDisabled_ = value;
}

void TTzGrid::DepressColumnTitle(int index)
{
    // The index counts data columns, without the indicator. One out of range is ignored, so
    // depressed_ gets a column that exists; -1 stands for none.
    if (depressDisabled_ || index < 0 || index >= Columns().Count())
        return;
    depressed_ = index;
    Invalidate();
    if (OnDepressTitle)
        OnDepressTitle(this, static_cast<TTzColumn*>(Columns()[index]));
}

void TTzGrid::CancelDepressedTitles()
{
    if (depressDisabled_)
        return;
    depressed_ = -1;
    Invalidate();
}

// Returns false for a null field or one of another type, and then leaves the two texts as they
// were, so callers must check the result before using them.
bool TTzGrid::SetToLogicalField(DB::TField* field)
{
    auto* logical = dynamic_cast<DB::TBooleanField*>(field);
    if (!logical)
        return false;
    const std::string values = logical->DisplayValues().substr(0, kMaxDisplayValues);
    if (values.empty()) {
        trueText_ = kTrueWord;
        falseText_ = kFalseWord;
        return true;
    }
    // "Yes;No" splits into Yes and No. With no semicolon, substr takes the whole text for true,
    // and the text for false is empty.
    const size_t semi = values.find(';');
    trueText_ = values.substr(0, semi);
    falseText_ = semi == std::string::npos ? std::string() : values.substr(semi + 1);
    return true;
}

void TTzGrid::HandleLogicalField(DB::TField* field)
{
    // A grid without dgEditing, or one that refuses the edit, leaves the field untouched.
    if (!field || !(Options() & DBGrids::dgEditing) || !CanEditModify())
        return;
    (void)GetEditText(Col(), Row());
    // Text other than trueText_, an unknown value included, turns to true first; the next toggle
    // then gives false.
    field->SetText(SameTextLocale(field->Text(), trueText_) ? falseText_ : trueText_);
    // A toggle is a whole entry of its cell.
    PostLeftCell();
}

// ---- drawing

void TTzGrid::HandleColorChanges(int dataRow)
{
    // Rows below the last record (an empty table's blank row) have no record to ask about.
    if (!OnChangeColorsEvent || !DataLink().Active() || dataRow >= DataLink().RecordCount())
        return;
    // Held until the method returns, so that the handler reads the record of dataRow and not the
    // current one.
    DBGrids::TActiveRecordSwap swap(DataLink(), dataRow);
    OnChangeColorsEvent(this, dataRow, colors_.Indicator, colors_.Cell, colors_.CellText, colors_.Hilite,
                        colors_.HiliteText, colors_.Deleted, colors_.DeletedText);
}

void TTzGrid::DrawCell(int col, int row, const TRect& rect, Grids::TGridDrawState state)
{
    Graphics::TCanvas& canvas = Canvas();
    if (InState(Classes::csLoading)) {
        canvas.Brush = TBrush{Color(), TBrushStyle::bsSolid, nullptr};
        canvas.FillRect(rect);
        return;
    }
    // Data coordinates: a negative c is the indicator and a negative r the title row. With a title
    // offset of 1, raw row 0 gives r = -1 and raw row 1 gives r = 0.
    const int c = RawToDataColumn(col), r = row - TitleOffset();
    // The colours are set afresh for each cell, or what the handler chose for one row would carry
    // over to the next.
    colors_.Indicator = FixedColor();
    colors_.Hilite = Colors::clHighlight;
    colors_.HiliteText = Colors::clHighlightText;
    colors_.Deleted = Colors::clRed;
    colors_.DeletedText = Font().Color;
    if (c < 0 || c >= Columns().Count()) {
        colors_.Cell = FixedColor();
        colors_.CellText = Colors::clBlack;
    } else {
        colors_.Cell = Columns()[c]->Color();
        colors_.CellText = Columns()[c]->Font().Color;
    }
    // The column is not tested here, so the handler also runs for the indicator cell of a data
    // row. It must run before any drawing that uses colors_.
    if (DefaultDrawing && r >= 0)
        HandleColorChanges(r);
    if (DefaultDrawing && r >= 0 && c >= 0 && c < Columns().Count()) {
        DrawCellPrim(c, r, rect, state);
        return;
    }
    // Titles and the indicator (drawn on the indicator colour); every cell without default
    // drawing.
    TDBGrid::DrawCell(col, row, rect, state);
    // Drawn over the finished title: two calls put a sunken edge on all four sides of the
    // depressed column's title.
    if (depressed_ >= 0 && r < 0) {
        if (c == depressed_) {
            TRect edge = rect;
            Graphics::DrawEdge(canvas, edge, Graphics::BDR_SUNKENINNER, Graphics::BF_BOTTOM | Graphics::BF_RIGHT);
            edge = rect;
            Graphics::DrawEdge(canvas, edge, Graphics::BDR_SUNKENINNER, Graphics::BF_TOP | Graphics::BF_LEFT);
        }
        return;
    }
}

void TTzGrid::DrawCellPrim(int dataCol, int dataRow, const TRect& rect, Grids::TGridDrawState state)
{
    Graphics::TCanvas& canvas = Canvas();
    TColumn* column = Columns()[dataCol];
    if (!column->Showing())
        return;
    // Fixed cells keep the font and brush already set on the canvas.
    if (!(state & Grids::gdFixed)) {
        canvas.Font = column->Font();
        canvas.Font.Color = colors_.CellText;
        canvas.Brush = TBrush{colors_.Cell, TBrushStyle::bsSolid, nullptr};
    }
    if (!DataLink().Active()) {
        canvas.FillRect(rect);
        return;
    }
    if (dataRow >= DataLink().RecordCount()) {
        // Below the last record (an empty table): nothing to show.
        canvas.FillRect(rect);
        return;
    }
    // From here to the end of the method the field yields the values of dataRow, so the text may
    // not be read before this line.
    DBGrids::TActiveRecordSwap swap(DataLink(), dataRow);
    DB::TField* field = column->Field();
    const std::string value = field ? field->DisplayText() : std::string();
    // The cast gives null when the data set does not offer TDeletedRecordSource, and no row then
    // counts as deleted.
    if (auto* deleted = dynamic_cast<const TDeletedRecordSource*>(DataLink().DataSet()); deleted && deleted->GetActiveDeleted()) {
        canvas.Brush.Color = colors_.Deleted;
        canvas.Font.Color = colors_.DeletedText;
    }
    // The order of these steps sets the priority: highlight colours replace those of a deleted
    // record, and the grey of a disabled grid replaces either text colour.
    if (HighlightCell(dataCol, dataRow, value, state)) {
        canvas.Brush.Color = colors_.Hilite;
        canvas.Font.Color = colors_.HiliteText;
    }
    if (!Enabled())
        canvas.Font.Color = Colors::clGrayText;
    // With bbText a boolean field is written as plain text like the rest. The call on the left
    // also loads the texts that DrawBooleanBox compares with.
    if (SetToLogicalField(field) && booleanBox_ != bbText)
        DrawBooleanBox(rect, value);
    else
        Grids::WriteCellText(canvas, rect, kTextOffset, kTextOffset, value, column->Alignment());
    if (Columns().State() == DBGrids::TDBGridColumnsState::csDefault)
        DrawDataCell(rect, field, state);
    DrawColumnCell(rect, dataCol, column, state);
    // The focus rectangle goes on last, over whatever the drawing handlers painted. It is left out
    // with dgRowSelect, at design time and while the layout is locked.
    if (DefaultDrawing && (state & Grids::gdSelected) && ((Options() & DBGrids::dgAlwaysShowSelection) || IsActiveControl()) &&
        !InDesignMode() && !(Options() & DBGrids::dgRowSelect) && LayoutLock() == 0 && IsActiveControl())
        canvas.DrawFocusRect(rect);
}

void TTzGrid::DrawBooleanBox(const TRect& rect, const std::string& text)
{
    Graphics::TCanvas& canvas = Canvas();
    canvas.FillRect(rect);
    const int w = rect.Width(), h = rect.Height();
    TRect box;
    // The box is the largest square that fits: centred across a wide cell, placed at the top of a
    // tall one. A cell of 60 by 20 at the origin gives left = (60 - 20) / 2 = 20, so the box spans
    // 20 to 40.
    if (w > h) {
        const int left = rect.Left + (w - h) / 2;
        box = Types::Rect(left, rect.Top, left + h, rect.Bottom);
    } else {
        box = Types::Rect(rect.Left, rect.Top, rect.Right, rect.Top + w);
    }
    const bool checked = SameTextLocale(text, trueText_);
    // Keeps the outline clear of the cell's border. With a pen 1 wide the shrink is 2, and the box
    // above becomes L = 22, T = 2, R = 38, B = 18.
    const int shrink = canvas.Pen.Width + 1;
    const int L = box.Left + shrink, T = box.Top + shrink, R = box.Right - shrink, B = box.Bottom - shrink;
    const TPen savedPen = canvas.Pen;
    canvas.Pen = TPen{canvas.Font.Color, 1, TPenStyle::psSolid};
    // The frame is drawn whether or not the value is true. Check marks and dots have none, so a
    // false value leaves their cell blank.
    switch (booleanBox_) {
    case bbRButton: case bbRButtonRed: canvas.Ellipse(L, T, R, B); break;
    case bbCheckBox: case bbText: case bbFillBox: case bbFillBoxRed: canvas.Rectangle(L, T, R, B); break;
    default: break;
    }
    canvas.Pen.Width = 2;
    if (checked) {
        const TColor savedBrush = canvas.Brush.Color;
        const bool red = booleanBox_ == bbFillBoxRed || booleanBox_ == bbRButtonRed || booleanBox_ == bbDotRed;
        canvas.Brush.Color = red ? Colors::clRed : canvas.Font.Color;
        switch (booleanBox_) {
        case bbCheckBox: case bbText:
            canvas.MoveTo(L + 3, T + 3);
            canvas.LineTo(R - 3, B - 3);
            canvas.MoveTo(R - 3, T + 3);
            canvas.LineTo(L + 3, B - 3);
            break;
        case bbCheckMark:
            // Measured from the box's width: with L = 22, T = 2, R = 38 and B = 18 the stroke runs
            // from (24, 10) down to (27, 16) and up to (36, 2).
            canvas.Polyline({Point(L + 2, T + (R - L) / 2), Point(L + (R - L) / 3, B - 2), Point(R - 2, T)});
            break;
        case bbFillBox: case bbFillBoxRed:
            // One pixel inside the rectangle, so that its outline stays visible around the fill.
            canvas.FillRect(Types::Rect(L + 1, T + 1, R - 1, B - 1));
            break;
        case bbRButton: case bbRButtonRed: case bbDot: case bbDotRed:
            // A thin pen in the fill colour makes outline and inside one solid dot, also in the
            // red styles.
            canvas.Pen.Width = 0;
            canvas.Pen.Color = canvas.Brush.Color;
            canvas.Ellipse(L + 2, T + 2, R - 2, B - 2);
            break;
        }
        canvas.Brush.Color = savedBrush;
    }
    // DrawCellPrim goes on drawing on this canvas, so both the pen and the brush colour are put
    // back.
    canvas.Pen = savedPen;
}

// ---- keys and the mouse

void TTzGrid::KeyDown(uint16_t& key, TShiftState shift)
{
    // A logical cell is never typed into, so its editor does not open.
    if (key == Grids::kEditorKey && booleanBox_ != bbText && SetToLogicalField(SelectedField())) {
        key = 0;
        return;
    }
    const bool mayAppend = key == Controls::VK_TAB || key == Controls::VK_LEFT || key == Controls::VK_RIGHT ||
                           key == Controls::VK_DOWN;
    // A grid that is already read-only must take this path, because Restore below sets ReadOnly to
    // false whatever it was before.
    if (AutoAppend || ReadOnly() || !mayAppend) {
        TDBGrid::KeyDown(key, shift);
        return;
    }
    // Read-only for the length of the key, so that moving past the last row appends nothing.
    SetReadOnly(true);
    // The destructor lifts the read-only state even if the inherited KeyDown throws.
    struct Restore {
        TTzGrid* grid;
        ~Restore() { grid->SetReadOnly(false); }
    } restore{this};
    TDBGrid::KeyDown(key, shift);
}

void TTzGrid::KeyPress(char& key)
{
    DB::TField* field = SelectedField();
    if (!SetToLogicalField(field)) {
        TDBGrid::KeyPress(key);
        return;
    }
    // Made unsigned because a char may be signed: a letter above 127 would then be negative and
    // fail the c >= ' ' test.
    const auto c = static_cast<unsigned char>(key);
    // Space and Enter toggle the value. The key is used up even when HandleLogicalField declines,
    // while control characters such as Tab and Escape go on to the base class.
    if (c == ' ' || c == Controls::VK_RETURN) {
        HandleLogicalField(field);
        key = 0;
    } else if (c == Controls::VK_BACK || c >= ' ') {
        key = 0;  // a logical cell cannot be typed into
    } else {
        TDBGrid::KeyPress(key);
    }
}

void TTzGrid::MouseDown(Controls::TMouseButton button, TShiftState shift, int x, int y)
{
    // The inherited handling comes first, as the test of EditorMode below needs its outcome, and
    // HandleLogicalField works on the current cell.
    TDBGrid::MouseDown(button, shift, x, y);
    if (!EditorMode())
        return;
    const Grids::TGridCoord cell = MouseCoord(x, y);
    if (cell.X < IndicatorOffset() || cell.Y < TitleOffset())
        return;
    const int dataCol = RawToDataColumn(cell.X);
    if (dataCol >= Columns().Count())
        return;
    DB::TField* field = Columns()[dataCol]->Field();
    if (!SetToLogicalField(field))
        return;
    // The editor is closed before the value changes, since a logical cell is toggled and not typed
    // into.
    HideEditor();
    HandleLogicalField(field);
}

void TTzGrid::MouseUp(Controls::TMouseButton button, TShiftState shift, int x, int y)
{
    constexpr TShiftState kHeld = Controls::ssShift | Controls::ssAlt | Controls::ssCtrl | Controls::ssLeft |
                                  Controls::ssRight | Controls::ssMiddle | Controls::ssDouble;
    const Grids::TGridCoord cell = MouseCoord(x, y);
    const bool left = button == Controls::TMouseButton::mbLeft, right = button == Controls::TMouseButton::mbRight;
    // Only a plain left or right click in the top row counts, with no modifier key and no other
    // button held.
    if ((Options() & DBGrids::dgTitles) && !(shift & kHeld) && (left || right) && cell.Y == 0 && cell.X >= 0) {
        const int dataCol = RawToDataColumn(cell.X);
        // Left of the first column lies the corner. A handler set for it replaces the inherited
        // handling; without one the click falls through to the base class.
        if (dataCol < 0) {
            if (left && OnCornerLeftClick) {
                OnCornerLeftClick(this);
                return;
            }
            if (right && OnCornerRightClick) {
                OnCornerRightClick(this);
                return;
            }
        } else if (right && !depressDisabled_) {
            DepressColumnTitle(dataCol);
            Invalidate();
            return;
        }
    }
    TDBGrid::MouseUp(button, shift, x, y);
}

// Keeps depressed_ on the same column after a move. With column 2 depressed, moving 0 to 3 shifts
// it to 1, and moving 4 to 1 shifts it to 3. A value of -1 matches none of the cases and stays.
void TTzGrid::ColumnMoved(int fromIndex, int toIndex)
{
    TDBGrid::ColumnMoved(fromIndex, toIndex);
    if (depressDisabled_)
        return;
    const int f = RawToDataColumn(fromIndex), t = RawToDataColumn(toIndex);
    int& d = depressed_;
    if (f == d)
        d = t;
    else if (f < t && f <= d && d <= t)
        --d;
    else if (t < f && t <= d && d <= f)
        ++d;
}

// ---- the older column list

void TTzGrid::ReadVersion1Columns(const StringLists::TStrings& lines)
{
    std::vector<std::string> v;
    for (int i = 0; i < lines.Count(); ++i)
        v.push_back(lines[i]);
    ReadVersion1Columns(v);
}

void TTzGrid::ReadVersion1Columns(const std::vector<std::string>& lines)
{
    DBGrids::TDBGridColumns& columns = Columns();
    // A lone blank column is only a placeholder; it is removed so that the first column read takes
    // index 0.
    if (columns.Count() == 1 && columns[0]->IsBlank())
        columns.Delete(0);
    columns.BeginUpdate();
    // Ends the update on every way out, also when converting a value throws.
    struct Resume {
        DBGrids::TDBGridColumns& columns;
        ~Resume() { columns.EndUpdate(); }
    } resume{columns};
    TColumn* current = nullptr;
    int nextIndex = 0;
    for (const std::string& line : lines) {
        const std::string s = Strings::Trim(line);
        // A line with none of the known keys is taken whole as a column number.
        int key = kColumn;
        std::string value = s;
        for (size_t k = 0; k < kColumnKeys.size(); ++k) {
            const std::string prefix = std::string(kColumnKeys[k]) + "=";
            if (s.compare(0, prefix.size(), prefix) == 0) {
                key = static_cast<int>(k);
                // Only the leading key is cut off, so a caption may itself contain an equals sign.
                value = s.substr(prefix.size());
                break;
            }
        }
        if (key == kColumn) {
            const int n = Strings::StrToInt(value);
            // Adds columns until number n exists and makes the last one current. After
            // "cvColumn=0", the line "cvColumn=2" adds two, and the one between keeps its
            // defaults.
            for (; nextIndex <= n; ++nextIndex)
                current = columns.Add();
            nextIndex = std::max(0, n + 1);
            continue;
        }
        // Properties that come before any column have nothing to apply to and are skipped.
        if (!current)
            continue;
        switch (key) {
        case kColor: current->SetColor(Colors::StringToColor(value)); break;
        case kWidth: current->SetWidth(Strings::StrToInt(value)); break;
        case kFont: {
            // Starts from the column's present font, so that parts missing from the text keep
            // their values, and hands the result back through SetFont.
            Graphics::TFont font = current->Font();
            ApplyFontText(font, value);
            current->SetFont(font);
            break;
        }
        case kAlignment: current->SetAlignment(StringToAlignment(value)); break;
        case kReadOnly: current->SetReadOnly(Strings::SameTextAscii(value, "TRUE")); break;
        case kTitleColor: current->Title().SetColor(Colors::StringToColor(value)); break;
        case kTitleCaption: current->Title().SetCaption(value); break;
        case kTitleAlignment: current->Title().SetAlignment(StringToAlignment(value)); break;
        case kTitleFont: {
            Graphics::TFont font = current->Title().Font();
            ApplyFontText(font, value);
            current->Title().SetFont(font);
            break;
        }
        case kFieldName: current->SetFieldName(value); break;
        default: break;
        }
    }
}

}  // namespace Atzgrids
