// The table engine's data grid: TTzGrid is the framework's TDBGrid with logical fields drawn as
// small boxes in one of nine styles (toggled by a click, Space or Enter), a set of cell colours
// that an event may change row by row, records marked deleted in their own colours, column
// titles that the right mouse button "depresses", events for clicks on the top-left corner, a
// switch that keeps the grid from appending records, and the reader of the older "savedColumns"
// column list.  TTzColumn is its column class.
//
// Whether the active record is marked deleted is asked of datasets that implement
// TDeletedRecordSource (the engine's datasets); other datasets have no deleted records.
// User-interface thread only.
//
// Decisions: docs/framework.md, section "Grids".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/runtime/text/StringLists.h"
#include "framework/visual/controls/DBGrids.h"

namespace Atzgrids {

using Colors::TColor;
using Types::TRect;

enum TTzBooleanBox : uint8_t { bbCheckBox, bbCheckMark, bbText, bbFillBox, bbFillBoxRed, bbRButton, bbRButtonRed, bbDot, bbDotRed };

// The texts of a logical field without display values of its own.
inline constexpr const char* kTrueWord = "true";
inline constexpr const char* kFalseWord = "false";

// A dataset whose records can be marked deleted and still be shown.
class TDeletedRecordSource {
public:
    virtual ~TDeletedRecordSource() = default;
    // Whether the dataset's active record is marked deleted.
    virtual bool GetActiveDeleted() const = 0;
};

// A column of TTzGrid (nothing beyond the framework's column).
class TTzColumn : public DBGrids::TColumn {
    FG_CLASS(TTzColumn, TColumn)
public:
    using DBGrids::TColumn::TColumn;
};

class TTzGrid;

// The seven colours of a cell being drawn, in the order the colour event receives them.
struct TTzCellColors {
    TColor Indicator, Cell, CellText, Hilite, HiliteText, Deleted, DeletedText;
};

using TTzChangeColorsEvent = std::function<void(Classes::TObject* sender, int curRow, TColor& indicatorColor,
                                                TColor& cellColor, TColor& cellTextColor, TColor& hiliteColor,
                                                TColor& hiliteTextColor, TColor& deletedColor, TColor& deletedTextColor)>;
using TTzGridClickEvent = std::function<void(Classes::TObject* sender, TTzColumn* curColumn)>;

class TTzGrid : public DBGrids::TDBGrid {
    FG_CLASS(TTzGrid, TDBGrid)
public:
    explicit TTzGrid(Classes::TComponent* owner);
    ~TTzGrid() override;

    // When false, Down, Tab, Left and Right past the last row never append a record.
    bool AutoAppend = true;
    TTzBooleanBox BooleanBox() const { return booleanBox_; }
    // Stores the style and lays the grid out again.
    void SetBooleanBox(TTzBooleanBox style);
    bool DepressDisabled() const { return depressDisabled_; }
    // Releases a depressed title, then stores the value.
    void SetDepressDisabled(bool value);
    // The fixed columns without the indicator.  A written value is only stored.
    int FixedColumns() const { return FixedCols() - IndicatorOffset(); }
    void SetFixedColumns(int value) { fixedColumnsValue_ = value; }
    int GetRowCount() const { return RowCount(); }
    // The data column whose title is depressed, -1 for none.
    int DepressedColumn() const { return depressed_; }
    // The framework grid's layout refresh.
    void RefreshGrid() { LayoutChanged(); }

    // Depresses the title of data column index (when allowed and in range) and tells
    // OnDepressTitle.
    void DepressColumnTitle(int index);
    // Releases the depressed title (unless depressing is disabled).
    void CancelDepressedTitles();

    // Whether field is logical; if so its true and false texts become the current ones.
    bool SetToLogicalField(DB::TField* field);
    // Toggles a logical field of the current row, when editing is allowed and the cell may be
    // edited (which puts the dataset into edit state).  Nothing is posted.
    void HandleLogicalField(DB::TField* field);
    const std::string& TrueText() const { return trueText_; }
    const std::string& FalseText() const { return falseText_; }

    // "savedColumns": the older column list, read as lines "key=value" (see the unit's notes)
    // and never written (the writer gives an empty list).  A number that does not parse
    // throws Exceptions::EConvertError and ends the reading.
    void ReadVersion1Columns(const std::vector<std::string>& lines);
    void ReadVersion1Columns(const StringLists::TStrings& lines);
    std::vector<std::string> WriteVersion1Columns() const { return {}; }

    Classes::TNotifyEvent OnCornerLeftClick, OnCornerRightClick;
    TTzChangeColorsEvent OnChangeColorsEvent;
    TTzGridClickEvent OnDepressTitle;

    std::unique_ptr<DBGrids::TColumn> CreateColumn(DBGrids::TDBGridColumns* collection) override;

protected:
    void DrawCell(int col, int row, const TRect& rect, Grids::TGridDrawState state) override;
    // Draws one data cell in the current colours.
    void DrawCellPrim(int dataCol, int dataRow, const TRect& rect, Grids::TGridDrawState state);
    // Asks OnChangeColorsEvent for the colours of data row dataRow.
    void HandleColorChanges(int dataRow);
    TColor IndicatorBackground() const override { return colors_.Indicator; }
    void KeyDown(uint16_t& key, Controls::TShiftState shift) override;
    void KeyPress(char& key) override;
    void MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void ColumnMoved(int fromIndex, int toIndex) override;

private:
    void DrawBooleanBox(const TRect& rect, const std::string& text);

    int fixedColumnsValue_ = 0;
    int depressed_ = -1;
    bool depressDisabled_ = false;
    TTzBooleanBox booleanBox_ = bbCheckBox;
    std::string trueText_, falseText_;
    TTzCellColors colors_{};
};

// Names of alignments ("taLeftJustify", "taRightJustify", "taCenter") and of column button
// styles ("cbsAuto", "cbsEllipsis", "cbsNone"), compared without regard to case after
// trimming; unknown text gives the first.
std::string AlignmentToString(Controls::TAlignment alignment);
Controls::TAlignment StringToAlignment(const std::string& text);
std::string ButtonStyleToString(DBGrids::TColumnButtonStyle style);
DBGrids::TColumnButtonStyle StringToButtonStyle(const std::string& text);
// Applies a stored font text "Name,Colour,N" (N: size in the low byte, bold 256, italic 512,
// underline 1024, strike-out 2048) to font.
void ApplyFontText(Graphics::TFont& font, const std::string& text);

}  // namespace Atzgrids
