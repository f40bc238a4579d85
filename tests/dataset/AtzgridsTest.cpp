// The engine's data grid over the framework's in-memory dataset: the nine boolean-box styles
// checked and unchecked (asserted by pixels at computed points), toggling by Space and click,
// the append switch, the colour event, deleted-record colours, depressed titles, corner clicks
// and the reader of the older column list.  Every rendering is saved under the build folder.
#include <gtest/gtest.h>

#include <set>

#include "engine/dataset/Atzgrids.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/visual/GridTestSupport.h"

using namespace GridTest;
using namespace Atzgrids;
using Colors::ColorToRGB;

namespace {

// A table whose records with the listed IDs count as marked deleted.
class TableWithDeleted : public Species, public TDeletedRecordSource {
public:
    // Empty at first, so no record counts as deleted until a test fills it.
    std::set<int> deletedIds;
    // Answers for the dataset's active record only, so the grid has to make a row's record active
    // before asking about that row. The cast is needed because FieldByName is called on a const
    // object here.
    bool GetActiveDeleted() const override
    {
        return deletedIds.count(const_cast<TableWithDeleted*>(this)->FieldByName("ID")->AsInteger()) > 0;
    }
};

// Wide enough that a SEEN cell is wider than high, which makes the grid centre its box
// horizontally.
constexpr int kNameWidth = 80;
constexpr int kSeenWidth = 40;

// Joins table, source and grid on a visible form. Cell coordinates count the fixed cells: column 0
// is the indicator, 1 is NAME and 2 is SEEN, row 0 holds the titles, and data row r is at row r +
// 1. Column indexes such as SelectedIndex and DepressedColumn leave the indicator out, so SEEN is
// 1 there.
class TzGridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new Forms::TForm(&Forms::Application());
        form->SetBounds(0, 0, 420, 300);
        source.SetDataSet(&table);
        grid = new TTzGrid(form);
        grid->SetParent(form);
        grid->SetBounds(4, 4, 300, 100);
        grid->SetDataSource(&source);
        grid->Columns().BeginUpdate();
        TColumn* name = grid->Columns().Add();
        name->SetFieldName("NAME");
        name->SetWidth(kNameWidth);
        TColumn* seen = grid->Columns().Add();
        seen->SetFieldName("SEEN");
        seen->SetWidth(kSeenWidth);
        seen->Title().SetCaption("Seen");
        grid->Columns().EndUpdate();
        FitRows(*grid, kGridRows);
        form->Show();
        grid->SetFocus();
    }
    // Frees the grid with the form that owns it, before the members source and table go, so the
    // grid does not outlive its data.
    void TearDown() override { delete form; }

    using TColumn = DBGrids::TColumn;

    // The centre of the boolean box of data row r (the SEEN column).
    Types::TPoint BoxCentre(int dataRow) const
    {
        const Types::TRect cell = grid->CellRect(2, 1 + dataRow);
        // The box is a square of the shorter side, at the top of the cell. A cell of 40 by 16
        // gives side 16, left offset 12 and a centre at 20, 8; one of 10 by 16 gives side 10, no
        // offset and a centre at 5, 5.
        const int side = std::min(cell.Width(), cell.Height());
        const int left = cell.Width() > cell.Height() ? cell.Left + (cell.Width() - side) / 2 : cell.Left;
        return Types::Point(left + side / 2, cell.Top + side / 2);
    }
    // Reads the active record, including an edit that is not posted yet; the toggle tests rely on
    // this.
    bool Seen() { return table.FieldByName("SEEN")->AsBoolean(); }

    // Declared before the source, so it is destroyed after it.
    TableWithDeleted table;
    DB::TDataSource source;
    Forms::TForm* form = nullptr;
    TTzGrid* grid = nullptr;
};

// The style's value is the index into the array, so the names must stay in the order of the
// enumeration and the style must be one of the nine. The result also goes into the names of the
// saved pictures.
const char* StyleName(TTzBooleanBox style)
{
    static const char* const names[] = {"bbCheckBox", "bbCheckMark", "bbText", "bbFillBox", "bbFillBoxRed",
                                        "bbRButton", "bbRButtonRed", "bbDot", "bbDotRed"};
    return names[style];
}

}  // namespace

// Renders the grid once for each style and looks at two cells of the SEEN column, one unchecked
// and one checked. The centre pixel tells the kind of mark, and a search of the whole cell for any
// other colour tells whether something is drawn at all.
TEST_F(TzGridFixture, TheNineStylesShowCheckedAndUncheckedByPixels)
{
    struct Case {
        TTzBooleanBox style;
        bool outline;              // an outline around an unchecked box
        bool redMark, fontMark;    // the checked box's centre
    };
    const Case cases[] = {
        {bbCheckBox, true, false, false}, {bbCheckMark, false, false, false}, {bbText, false, false, false},
        {bbFillBox, true, false, true},   {bbFillBoxRed, true, true, false},  {bbRButton, true, false, true},
        {bbRButtonRed, true, true, false}, {bbDot, false, false, true},       {bbDotRed, false, true, false},
    };
    // Pixels hold real RGB values, so system colours are resolved before they are compared.
    const Colors::TColor cellColour = ColorToRGB(Colors::clWindow);
    const Colors::TColor fontColour = ColorToRGB(grid->Font().Color);
    // Row 0 (ID 1) is false, row 1 (ID 2) true; the current cell is in the NAME column.
    for (const Case& c : cases) {
        SCOPED_TRACE(StyleName(c.style));
        grid->SetBooleanBox(c.style);
        const QImage img = Render(*grid, std::string("tzgrid-style-") + StyleName(c.style));
        const Types::TPoint off = BoxCentre(0), on = BoxCentre(1);
        const Types::TRect offCell = grid->CellRect(2, 1), onCell = grid->CellRect(2, 2);
        if (c.style == bbText) {
            // Text like any other cell: "False" and "True" from the left.
            EXPECT_TRUE(HasInk(img, Types::Rect(offCell.Left, offCell.Top, offCell.Left + 12, offCell.Bottom), cellColour));
            // Only the first 12 pixels are searched, which shows that the text starts at the left
            // and is not centred like a box. The box checks below do not apply to text, so the
            // case ends here.
            EXPECT_TRUE(HasInk(img, Types::Rect(onCell.Left, onCell.Top, onCell.Left + 12, onCell.Bottom), cellColour));
            continue;
        }
        // Holds for the outlined styles as well: an outline must leave the centre free.
        EXPECT_EQ(PixelAt(img, off.X, off.Y), cellColour);
        if (c.outline) {
            EXPECT_TRUE(HasInk(img, offCell, cellColour));
        } else {
            EXPECT_FALSE(HasInk(img, offCell, cellColour));  // nothing at all in an unchecked cell
        }
        if (c.redMark) {
            EXPECT_EQ(PixelAt(img, on.X, on.Y), Colors::clRed);
        } else if (c.fontMark) {
            EXPECT_EQ(PixelAt(img, on.X, on.Y), fontColour);
        } else if (c.style == bbCheckBox) {
            EXPECT_NE(PixelAt(img, on.X, on.Y), cellColour);  // where the cross meets
        }
        // For bbCheckMark this is the only check of the checked cell, since the mark need not pass
        // through the centre.
        EXPECT_TRUE(HasInk(img, onCell, cellColour));
    }
}

// Probes just inside and just outside the square, first in a wide cell and then in a narrow one,
// with a filled style so that the extent of the box shows in red.
TEST_F(TzGridFixture, ABoxIsASquareOfTheShorterSide)
{
    grid->SetBooleanBox(bbFillBoxRed);
    // Wider than high: centred horizontally, the red fill stays inside the square.
    const Types::TRect wide = grid->CellRect(2, 2);
    QImage img = Render(*grid, "tzgrid-box-wide");
    const int side = wide.Height();
    const int left = wide.Left + (wide.Width() - side) / 2;
    // In a cell of 40 by 16 the square would run from 12 to 28, and the three probes fall at 16,
    // 10 and 29: one inside, then one beyond each side.
    EXPECT_EQ(PixelAt(img, left + 4, wide.Top + side / 2), Colors::clRed);
    EXPECT_EQ(PixelAt(img, left - 2, wide.Top + side / 2), ColorToRGB(Colors::clWindow));
    EXPECT_EQ(PixelAt(img, left + side + 1, wide.Top + side / 2), ColorToRGB(Colors::clWindow));
    // Higher than wide: a square of the width at the top.
    grid->Columns()[1]->SetWidth(10);
    const Types::TRect narrow = grid->CellRect(2, 2);
    img = Render(*grid, "tzgrid-box-narrow");
    // Without this the probes below would prove nothing: the square would fill the height and
    // leave no free space under it.
    ASSERT_LT(narrow.Width(), narrow.Height());
    EXPECT_EQ(PixelAt(img, narrow.Left + 5, narrow.Top + 5), Colors::clRed);
    // The square ends 10 pixels down, so 12 is below it and must show the plain cell.
    EXPECT_EQ(PixelAt(img, narrow.Left + 5, narrow.Top + 12), ColorToRGB(Colors::clWindow));
}

// Follows one value through the keys: Space makes it true, Enter false and Space true again, all
// within a single unposted edit. The letter, Backspace and F2 must then neither change it nor open
// the text editor.
TEST_F(TzGridFixture, SpaceAndEnterToggleWithoutPostingAndTypingIsSwallowed)
{
    grid->SetSelectedIndex(1);
    ASSERT_FALSE(Seen());
    Key(*grid, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(Seen());
    EXPECT_EQ(table.State(), DB::dsEdit);
    Key(*grid, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(Seen());
    Key(*grid, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_FALSE(grid->EditorMode());
    Type(*grid, "x");
    Key(*grid, Qt::Key_Backspace, Qt::NoModifier, "\b");
    Key(*grid, Qt::Key_F2);
    EXPECT_TRUE(Seen());
    EXPECT_FALSE(grid->EditorMode());
    Render(*grid, "tzgrid-toggled-unposted");
    // Leaving the record posts the edit, so the state returns to dsBrowse and the value is still
    // there when the table goes back to the first record.
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    table.First();
    EXPECT_TRUE(Seen());
    // Without editing, nothing toggles.
    grid->SetOptions(DBGrids::kDefaultDBGridOptions & ~DBGrids::dgEditing);
    Key(*grid, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(Seen());
    EXPECT_EQ(table.State(), DB::dsBrowse);
}

// Starts with the NAME cell of record 1 current, so the first click on record 3 only moves there.
// The next two clicks toggle to true and back to false.
TEST_F(TzGridFixture, TheFirstClickSelectsAndTheNextToggles)
{
    ClickCell(*grid, 2, 3);  // record 3, false
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_FALSE(Seen());
    ClickCell(*grid, 2, 3);
    EXPECT_TRUE(Seen());
    EXPECT_FALSE(grid->EditorMode());
    ClickCell(*grid, 2, 3);
    EXPECT_FALSE(Seen());
    grid->SetReadOnly(true);
    ClickCell(*grid, 2, 3);
    // Without the read-only switch this click would have made the value true.
    EXPECT_FALSE(Seen());
}

// SetToLogicalField takes the two words from the field's display values, split at the semicolon. A
// single word such as "Seen" leaves the false text empty, and a field that is not boolean, or no
// field, gives false.
TEST_F(TzGridFixture, DisplayValuesDecideTheTrueAndFalseTexts)
{
    auto* seen = static_cast<DB::TBooleanField*>(table.FieldByName("SEEN"));
    grid->SetSelectedIndex(1);
    struct Case {
        const char* displayValues;
        const char* trueText;
        const char* falseText;
    };
    for (const Case& c : {Case{"True;False", "True", "False"}, Case{"Yes;No", "Yes", "No"}, Case{"Seen", "Seen", ""}}) {
        seen->SetDisplayValues(c.displayValues);
        ASSERT_TRUE(grid->SetToLogicalField(seen));
        EXPECT_EQ(grid->TrueText(), c.trueText);
        EXPECT_EQ(grid->FalseText(), c.falseText);
    }
    EXPECT_FALSE(grid->SetToLogicalField(table.FieldByName("NAME")));
    EXPECT_FALSE(grid->SetToLogicalField(nullptr));
    // Without a false word, toggling a true cell clears it; toggling any other cell sets it.
    seen->SetDisplayValues("Seen");
    // Moves to record 2, whose value is true, since only a true cell can show the clearing.
    table.Next();
    ASSERT_TRUE(Seen());
    Key(*grid, Qt::Key_Space, Qt::NoModifier, " ");
    // With no false word the cell goes to null rather than to False, and from null the next Space
    // sets it to true.
    EXPECT_TRUE(seen->IsNull());
    Key(*grid, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(Seen());
    // Checked by the display text in any case.
    seen->SetDisplayValues("yes;no");
    grid->SetBooleanBox(bbFillBoxRed);
    seen->SetDisplayValues("YES;no");
    const QImage img = Render(*grid, "tzgrid-display-values");
    const Types::TPoint on = BoxCentre(1);
    // Row 1 is the record the second Space set to true again. It must still show as checked
    // although the word changed from yes to YES.
    EXPECT_EQ(PixelAt(img, on.X, on.Y), Colors::clRed);
}

// Tries the keys that can lead past the last record or column.
TEST_F(TzGridFixture, WithoutAutoAppendNoKeyAppends)
{
    grid->AutoAppend = false;
    table.Last();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Tab, Qt::Key_Right, Qt::Key_Left, Qt::Key_Tab, Qt::Key_Down}) {
        Key(*grid, key);
        // Checked after each key and not once at the end, so that an appended record cannot be
        // cancelled unseen by a later key.
        EXPECT_EQ(table.State(), DB::dsBrowse);
        EXPECT_EQ(table.RowCount(), kTableRows);
    }
    // Holding back the append must not leave the grid read-only.
    EXPECT_FALSE(grid->ReadOnly());
    grid->AutoAppend = true;
    // The same key on the last record does append once the switch is on again, so the checks above
    // do not pass merely because Down has no effect.
    table.Last();
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DB::dsInsert);
}

// The handler reads the ID of the active record while the grid paints, which proves that the grid
// moves to the record of the row it asks about. Colours come in by reference, and those the
// handler leaves alone keep the grid's own values.
TEST_F(TzGridFixture, TheColourEventColoursRowByRow)
{
    std::vector<std::pair<int, int>> asked;  // row and the ID active while asked
    grid->OnChangeColorsEvent = [&](Classes::TObject* sender, int row, Colors::TColor& indicator, Colors::TColor& cell,
                                    Colors::TColor& text, Colors::TColor&, Colors::TColor&, Colors::TColor&,
                                    Colors::TColor&) {
        EXPECT_EQ(sender, grid);
        const int id = table.FieldByName("ID")->AsInteger();
        asked.emplace_back(row, id);
        if (id % 2 == 0) {
            cell = Colors::clLime;
            text = Colors::clBlue;
            indicator = Colors::clAqua;
        }
    };
    const QImage img = Render(*grid, "tzgrid-colour-event");
    ASSERT_FALSE(asked.empty());
    for (auto [row, id] : asked)
        EXPECT_EQ(id, row + 1);
    EXPECT_EQ(table.RecNo(), 1);  // the active record is put back
    const Types::TRect even = grid->CellRect(1, 2), odd = grid->CellRect(1, 3);
    // Probed near the top right corner, away from the text that starts at the left.
    EXPECT_EQ(PixelAt(img, even.Right - 3, even.Top + 2), Colors::clLime);
    // Something other than lime must be there too, so the text is still drawn on the new
    // background.
    EXPECT_TRUE(HasInk(img, even, Colors::clLime));
    EXPECT_EQ(PixelAt(img, odd.Right - 3, odd.Top + 2), ColorToRGB(Colors::clWindow));
    const Types::TRect indicator = grid->CellRect(0, 2);
    EXPECT_EQ(PixelAt(img, indicator.Left + 3, indicator.Top + 3), Colors::clAqua);
    // An empty table's blank row has no record to ask about.
    asked.clear();
    table.EmptyDataSet();
    Render(*grid, "tzgrid-colour-event-empty");
    EXPECT_TRUE(asked.empty());
}

// Row 3 holds ID 3, which is listed, and row 4 holds ID 4, which is not. The first picture shows
// the grid's default for deleted records, the second the colour the event puts in its place.
TEST_F(TzGridFixture, DeletedRecordsShowInTheDeletedColours)
{
    table.deletedIds = {3};
    QImage img = Render(*grid, "tzgrid-deleted");
    const Types::TRect deleted = grid->CellRect(1, 3), kept = grid->CellRect(1, 4);
    EXPECT_EQ(PixelAt(img, deleted.Right - 3, deleted.Top + 2), Colors::clRed);
    EXPECT_EQ(PixelAt(img, kept.Right - 3, kept.Top + 2), ColorToRGB(Colors::clWindow));
    // The event may choose other deleted colours.
    grid->OnChangeColorsEvent = [](Classes::TObject*, int, Colors::TColor&, Colors::TColor&, Colors::TColor&,
                                   Colors::TColor&, Colors::TColor&, Colors::TColor& deletedColour, Colors::TColor&) {
        deletedColour = Colors::clGray;
    };
    img = Render(*grid, "tzgrid-deleted-event");
    EXPECT_EQ(PixelAt(img, deleted.Right - 3, deleted.Top + 2), Colors::clGray);
}

// Covers both ways to depress a title, by right click and by DepressColumnTitle, and what cancels
// or prevents it. One title at most is depressed, and -1 stands for none.
TEST_F(TzGridFixture, ARightClickDepressesATitle)
{
    std::vector<int> told;
    grid->OnDepressTitle = [&](Classes::TObject*, TTzColumn* column) {
        ASSERT_NE(column, nullptr);
        told.push_back(column->Index());
    };
    ClickCell(*grid, 2, 0, Qt::RightButton);
    EXPECT_EQ(grid->DepressedColumn(), 1);
    EXPECT_EQ(told, std::vector<int>{1});
    const QImage img = Render(*grid, "tzgrid-depressed-title");
    const Types::TRect title = grid->CellRect(2, 0);
    // Dark at the left edge and light at the right gives the sunken look.
    EXPECT_EQ(PixelAt(img, title.Left, title.Top + 3), ColorToRGB(Colors::cl3DDkShadow));
    EXPECT_EQ(PixelAt(img, title.Right - 1, title.Top + 3), ColorToRGB(Colors::cl3DLight));
    // Depressing it again depresses it again; a modifier or the left button goes to the framework.
    ClickCell(*grid, 2, 0, Qt::RightButton);
    EXPECT_EQ(told.size(), 2u);
    ClickCell(*grid, 1, 0, Qt::RightButton, Qt::ShiftModifier);
    ClickCell(*grid, 1, 0, Qt::LeftButton);
    EXPECT_EQ(grid->DepressedColumn(), 1);
    grid->CancelDepressedTitles();
    EXPECT_EQ(grid->DepressedColumn(), -1);
    grid->DepressColumnTitle(0);
    grid->SetDepressDisabled(true);
    // Disabling also releases the title that is depressed at that moment.
    EXPECT_EQ(grid->DepressedColumn(), -1);
    ClickCell(*grid, 2, 0, Qt::RightButton);
    grid->DepressColumnTitle(1);
    EXPECT_EQ(grid->DepressedColumn(), -1);
    // Two right clicks and the call for column 0 make three. The cancel, and the click and call
    // made while disabled, tell the handler nothing.
    EXPECT_EQ(told.size(), 3u);
}

// DepressedColumn is an index, so it has to be recomputed when a move shifts the columns, even if
// the depressed one is not the one moved.
TEST_F(TzGridFixture, TheDepressedTitleMovesWithItsColumn)
{
    grid->Columns().BeginUpdate();
    grid->Columns().Add()->SetFieldName("ID");
    grid->Columns().Add()->SetFieldName("NAME");
    grid->Columns().EndUpdate();
    struct Case {
        int depressed, from, to, expected;
    };
    // In turn: the depressed column itself moves from 1 to 3; column 3 goes in front of it and
    // pushes it from 1 to 2; column 1 goes behind it and lets it slip from 2 to 1; a move entirely
    // to its right leaves it at 0.
    for (const Case& c : {Case{1, 1, 3, 3}, Case{1, 3, 0, 2}, Case{2, 1, 3, 1}, Case{0, 2, 3, 0}}) {
        grid->DepressColumnTitle(c.depressed);
        // MoveColumn counts the indicator column, the cases do not, hence the conversion.
        grid->MoveColumn(grid->DataToRawColumn(c.from), grid->DataToRawColumn(c.to));
        EXPECT_EQ(grid->DepressedColumn(), c.expected) << c.depressed << " " << c.from << "->" << c.to;
    }
}

// The corner is the cell where the indicator column meets the title row. A right click with Ctrl
// held is not reported, and no corner click depresses a title.
TEST_F(TzGridFixture, CornerClicksGoToTheirEvents)
{
    int left = 0, right = 0;
    ClickCell(*grid, 0, 0);  // no handler: the framework's own handling
    grid->OnCornerLeftClick = [&](Classes::TObject*) { ++left; };
    grid->OnCornerRightClick = [&](Classes::TObject*) { ++right; };
    ClickCell(*grid, 0, 0);
    ClickCell(*grid, 0, 0, Qt::RightButton);
    ClickCell(*grid, 0, 0, Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 1);
    EXPECT_EQ(grid->DepressedColumn(), -1);
}

TEST_F(TzGridFixture, TheSightingsPageSetUpRenders)
{
    // As the checklist's grids are set up: red radio dots, no append, no depressed titles.
    grid->SetBooleanBox(bbRButtonRed);
    grid->AutoAppend = false;
    grid->SetDepressDisabled(true);
    // dgIndicator is left out, so there is no fixed column and raw columns start with the data:
    // NAME is 0 and SEEN is 1.
    grid->SetOptions(DBGrids::dgEditing | DBGrids::dgTitles | DBGrids::dgColLines | DBGrids::dgRowLines |
                     DBGrids::dgTabs | DBGrids::dgAlwaysShowSelection | DBGrids::dgConfirmDelete |
                     DBGrids::dgCancelOnExit);
    EXPECT_EQ(grid->IndicatorOffset(), 0);
    EXPECT_EQ(grid->FixedColumns(), 0);
    EXPECT_EQ(grid->LeftCol(), 0);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    grid->Columns()[1]->SetAlignment(Controls::TAlignment::taCenter);
    const QImage img = Render(*grid, "tzgrid-sightings");
    const Types::TRect cell = grid->CellRect(1, 2);
    const int side = cell.Height();
    // The formula of BoxCentre, written out because that function expects SEEN at raw column 2.
    EXPECT_EQ(PixelAt(img, cell.Left + (cell.Width() - side) / 2 + side / 2, cell.Top + side / 2), Colors::clRed);
    table.Last();
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DB::dsBrowse);
}

// ---- the older column list

TEST_F(TzGridFixture, SavedColumnsAreReadAsText)
{
    // Cleared first, so the counts below show just what the reader created. Naming column 1 is
    // enough to create column 0 as well.
    grid->Columns().Clear();
    grid->ReadVersion1Columns({"cvColumn=1", "cvWidthStr=80", "cvTitleCaptionStr=Common name"});
    ASSERT_EQ(grid->Columns().Count(), 2);
    EXPECT_EQ(grid->Columns()[1]->Width(), 80);
    EXPECT_EQ(grid->Columns()[1]->Title().Caption(), "Common name");

    grid->Columns().Clear();
    // A bare number selects a column like cvColumn does, and blanks around it are ignored. Jumping
    // from 0 to 2 leaves column 1 blank between them.
    grid->ReadVersion1Columns({"  0  ", "cvFieldNameStr=NAME", "cvColorStr=clAqua", "cvFontStr=Arial,clRed,1802",
                               "cvAlignmentStr= tacenter", "cvReadOnlyStr=true", "cvTitleColorStr=$00FF00",
                               "cvTitleAlignmentStr=taRightJustify", "cvTitleFontStr=Courier New,clNoSuch,9",
                               "cvColumn=2", "cvFieldNameStr=SEEN", "cvReadOnlyStr=yes", "cvFontStr=Times"});
    ASSERT_EQ(grid->Columns().Count(), 3);
    const DBGrids::TColumn* c0 = grid->Columns()[0];
    EXPECT_EQ(c0->Field(), table.FieldByName("NAME"));
    EXPECT_EQ(c0->Color(), Colors::clAqua);
    EXPECT_EQ(c0->Font().Name, "Arial");
    EXPECT_EQ(c0->Font().Color, Colors::clRed);
    EXPECT_EQ(c0->Font().Size(), 10);
    // The last part of the font text holds size and style together: 1802 = 256 + 512 + 1024 + 10,
    // the three styles and size 10.
    EXPECT_EQ(c0->Font().Style, Graphics::fsBold | Graphics::fsItalic | Graphics::fsUnderline);
    EXPECT_EQ(c0->Alignment(), Controls::TAlignment::taCenter);
    EXPECT_TRUE(c0->ReadOnly());
    EXPECT_EQ(c0->Title().Color(), Colors::clLime);
    EXPECT_EQ(c0->Title().Alignment(), Controls::TAlignment::taRightJustify);
    EXPECT_EQ(c0->Title().Font().Name, "Courier New");
    EXPECT_EQ(c0->Title().Font().Color, grid->TitleFont().Color);  // not a colour name: kept
    EXPECT_EQ(c0->Title().Font().Size(), 9);
    const DBGrids::TColumn* c2 = grid->Columns()[2];
    EXPECT_EQ(c2->FieldName(), "SEEN");
    // Only "true" was taken as read-only above; "yes" counts as false.
    EXPECT_FALSE(c2->ReadOnly());
    EXPECT_EQ(c2->Font().Name, grid->Font().Name);  // no comma: nothing changes
    EXPECT_EQ(grid->Columns()[1]->FieldName(), "");
    EXPECT_EQ(grid->ColCount(), 1 + 3);
}

// Keys need a current column, chosen by an earlier line of the same list. One before the first
// cvColumn is skipped, so width 99 goes nowhere.
TEST_F(TzGridFixture, SavedColumnsIgnoreKeysBeforeAColumnAndStopAtBadNumbers)
{
    grid->Columns().Clear();
    grid->ReadVersion1Columns({"cvWidthStr=99", "cvColumn=0", "cvWidthStr=50"});
    ASSERT_EQ(grid->Columns().Count(), 1);
    EXPECT_EQ(grid->Columns()[0]->Width(), 50);
    // Reading stops at the bad width, so cvColumn=5 is not reached; otherwise there would be six
    // columns and not two.
    EXPECT_THROW(grid->ReadVersion1Columns({"cvColumn=1", "cvWidthStr=wide", "cvColumn=5"}), Exceptions::EConvertError);
    // The update opened for reading is closed even when the read throws; left open, the count
    // would stay above 0.
    EXPECT_EQ(grid->Columns().UpdateCount(), 0);
    // The single column before had neither field nor caption, so it went; two were read.
    EXPECT_EQ(grid->Columns().Count(), 2);
    EXPECT_NO_THROW(grid->ReadVersion1Columns({"cvColorStr=clNoSuch"}));  // no current column yet
    // With a current column the value is converted, so an unknown colour name throws here, unlike
    // one inside a font text, which is passed over.
    EXPECT_THROW(grid->ReadVersion1Columns({"cvColumn=0", "cvColorStr=clNoSuch"}), Exceptions::EConvertError);
}

// Reading an empty list still removes a lone column without field and caption, but leaves the two
// bound columns alone.
TEST_F(TzGridFixture, SavedColumnsWrittenAreEmptyAndReadBackRemoveOnlyABlankColumn)
{
    EXPECT_TRUE(grid->WriteVersion1Columns().empty());
    grid->ReadVersion1Columns(grid->WriteVersion1Columns());
    EXPECT_EQ(grid->Columns().Count(), 2);
    grid->Columns().Clear();
    grid->Columns().Add();
    grid->ReadVersion1Columns(grid->WriteVersion1Columns());
    EXPECT_EQ(grid->Columns().Count(), 0);
    StringLists::TStringList lines;
    lines.Add("cvColumn=0");
    grid->ReadVersion1Columns(lines);
    // The blank column is removed before the lines are read and not after, so the one that
    // cvColumn=0 creates stays.
    EXPECT_EQ(grid->Columns().Count(), 1);
}

// Names are matched without regard to case, and the alignment also without the blanks around it.
// Unknown names and values out of range fall back to left alignment, and an empty button style to
// cbsAuto.
TEST(AtzgridsNames, AlignmentAndButtonStyleNames)
{
    EXPECT_EQ(StringToAlignment(" tacenter "), Controls::TAlignment::taCenter);
    EXPECT_EQ(StringToAlignment("TARIGHTJUSTIFY"), Controls::TAlignment::taRightJustify);
    EXPECT_EQ(StringToAlignment("middle"), Controls::TAlignment::taLeftJustify);
    EXPECT_EQ(AlignmentToString(Controls::TAlignment::taCenter), "taCenter");
    EXPECT_EQ(AlignmentToString(static_cast<Controls::TAlignment>(7)), "taLeftJustify");
    EXPECT_EQ(StringToButtonStyle("cbsellipsis"), DBGrids::TColumnButtonStyle::cbsEllipsis);
    EXPECT_EQ(StringToButtonStyle(""), DBGrids::TColumnButtonStyle::cbsAuto);
    EXPECT_EQ(ButtonStyleToString(DBGrids::TColumnButtonStyle::cbsNone), "cbsNone");
    Graphics::TFont font;
    ApplyFontText(font, "Arial,clBlue,2060");  // 2060 = 2048 + 12
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_EQ(font.Color, Colors::clBlue);
    EXPECT_EQ(font.Size(), 12);
    EXPECT_EQ(font.Style, Graphics::fsStrikeOut);
    ApplyFontText(font, "Verdana,clRed");
    EXPECT_EQ(font.Name, "Verdana");
    // With only one comma the name is applied and the colour is not; a text without a comma
    // changes nothing at all.
    EXPECT_EQ(font.Color, Colors::clBlue);
}
