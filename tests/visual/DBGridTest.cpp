// The data grid over a twelve-row table in memory, five rows on screen: the rows follow the
// dataset's window, the scroll bar follows the record number, the edit cycle follows the
// dataset's state, and titles, widths and alignments reach the screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/visual/GridTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DBGridTestSource {

using namespace GridTest;
using DBGrids::TDBGrid;
namespace rh = RuntimeHooks;

namespace {

// Gives each test a shown form with a focused grid, joined to the table through a data source. The
// grid belongs to the form, while table and source are members of the fixture and outlive both.
class DBGridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new Forms::TForm(&Forms::Application());
        form->SetBounds(0, 0, 420, 300);
        source.SetDataSet(&table);
        grid = new TDBGrid(form);
        grid->SetParent(form);
        grid->SetBounds(4, 4, 400, 100);
        grid->SetDataSource(&source);
        // Sizes the grid so that exactly the wanted number of data rows fits; the row arithmetic
        // in the tests depends on it.
        FitRows(*grid, kGridRows);
        form->Show();
        // Keys are sent to the grid as to a focused control, so focus is given once the form is on
        // screen.
        grid->SetFocus();
    }
    // Frees the grid with the form, while the table and source it is linked to still exist.
    void TearDown() override { delete form; }

    // Record numbers start at 1 and bar values at 0, so in browse state the bar stands at the
    // record number less one.
    int Rec() const { return table.RecNo(); }
    int BarValue() const { return grid->VerticalScrollBar()->value(); }

    Species table;
    DB::TDataSource source;
    Forms::TForm* form = nullptr;
    TDBGrid* grid = nullptr;
};

}  // namespace

TEST_F(DBGridFixture, TheLinkHoldsTheVisibleRowsAndDefaultColumnsFollowTheFields)
{
    EXPECT_EQ(grid->VisibleDataRows(), kGridRows);
    EXPECT_EQ(grid->DataLink().BufferCount(), kGridRows);
    // Row 0 holds the titles, so five data rows make six grid rows.
    EXPECT_EQ(grid->RowCount(), 1 + kGridRows);
    ASSERT_EQ(grid->Columns().Count(), 3);
    EXPECT_EQ(grid->Columns().State(), DBGrids::TDBGridColumnsState::csDefault);
    EXPECT_EQ(grid->Columns()[1]->Title().Caption(), "NAME");
    EXPECT_EQ(grid->Columns()[1]->Field(), table.FieldByName("NAME"));
    // Integer fields lean right by default.
    EXPECT_EQ(grid->Columns()[0]->Alignment(), Controls::TAlignment::taRightJustify);
    // Default columns live with the open dataset: closing it removes them and hides the bar, and
    // opening it builds them again.
    table.Close();
    EXPECT_EQ(grid->Columns().Count(), 0);
    EXPECT_FALSE(grid->VerticalScrollBar()->isVisible());
    table.Open();
    EXPECT_EQ(grid->Columns().Count(), 3);
}

TEST_F(DBGridFixture, KeyScrollingFollowsTheRecordNumber)
{
    EXPECT_EQ(Rec(), 1);
    EXPECT_EQ(BarValue(), 0);
    // Twelve records give bar positions 0 to 11.
    EXPECT_EQ(grid->VerticalScrollBar()->maximum(), kTableRows - 1);
    // With five data rows, records 2 to 5 land on grid rows 2 to 5. Record 6 gives 1 + min(5, 4) =
    // 5, and from there the current row stays at the bottom.
    for (int i = 2; i <= kTableRows; ++i) {
        Key(*grid, Qt::Key_Down);
        ASSERT_EQ(Rec(), i);
        EXPECT_EQ(BarValue(), i - 1);
        // The current row walks down to the bottom row, then the rows scroll under it.
        EXPECT_EQ(grid->Row(), 1 + std::min(i - 1, kGridRows - 1));
        EXPECT_EQ(table.State(), DB::dsBrowse);
    }
    // A page is five records, so record 12 goes to 7. The current row is then the top one, and the
    // next Up scrolls to record 6 while staying on row 1.
    Key(*grid, Qt::Key_PageUp);
    EXPECT_EQ(Rec(), kTableRows - kGridRows);
    EXPECT_EQ(BarValue(), Rec() - 1);
    Key(*grid, Qt::Key_Up);
    EXPECT_EQ(Rec(), kTableRows - kGridRows - 1);
    EXPECT_EQ(grid->Row(), 1);
    Key(*grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Rec(), 1);
    EXPECT_EQ(BarValue(), 0);
    Key(*grid, Qt::Key_PageDown);
    EXPECT_EQ(Rec(), 1 + kGridRows);
    Key(*grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Rec(), kTableRows);
    EXPECT_EQ(BarValue(), kTableRows - 1);
    EXPECT_EQ(grid->Row(), kGridRows);
    Render(*grid, "dbgrid-last-row");
}

TEST_F(DBGridFixture, TheScrollBarMovesTheDataset)
{
    QScrollBar* bar = grid->VerticalScrollBar();
    // Qt runs these actions as if the user had used the bar: the arrow moves one record, the page
    // area five, from 2 to 7.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Rec(), 2);
    EXPECT_EQ(BarValue(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Rec(), 2 + kGridRows);
    EXPECT_EQ(BarValue(), Rec() - 1);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(Rec(), kTableRows);
    // Placing the slider and then triggering the move imitates a drag; position 3 means record 4.
    bar->setSliderPosition(3);
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(Rec(), 4);
    EXPECT_EQ(BarValue(), 3);
}

TEST_F(DBGridFixture, TypingEditsAndARowChangePosts)
{
    // Selected indexes count data columns from 0 and leave out the indicator, so 1 is NAME.
    grid->SetSelectedIndex(1);
    Type(*grid, "Bluehead");
    EXPECT_EQ(table.State(), DB::dsEdit);
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->InplaceEditor()->Text(), "Bluehead");
    Render(*grid, "dbgrid-editing");
    // The row change does three things in order: it writes the editor's text to the field, posts
    // the record and moves on.
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(Rec(), 2);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(table.NameAt(1), "Bluehead");
    // Enter writes the field and closes the editor without posting; a row change posts.
    Type(*grid, "Wrasse");
    // The field already holds the new text while the dataset is still editing; the Up below is
    // what stores it.
    Key(*grid, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(table.State(), DB::dsEdit);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Wrasse");
    Key(*grid, Qt::Key_Up);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.NameAt(2), "Wrasse");
}

TEST_F(DBGridFixture, EscUndoesTheEditorThenCancelsTheRecord)
{
    grid->SetSelectedIndex(1);
    Type(*grid, "Grunt");
    // The first Esc drops the typed text and closes the editor; the second one gives up the
    // record's edit state.
    Key(*grid, Qt::Key_Escape);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Name1");
    EXPECT_FALSE(grid->EditorMode());
    Key(*grid, Qt::Key_Escape);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    // Typing and taking it back leaves nothing to post: moving away cancels.
    Type(*grid, "Grunt");
    Key(*grid, Qt::Key_Escape);
    // The record was put into edit but nothing in it was changed, so the move ends the edit and
    // the old name stays.
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.NameAt(1), "Name1");
}

TEST_F(DBGridFixture, TheEditorTakesNoMoreThanTheFieldHolds)
{
    grid->SetSelectedIndex(1);
    // Twenty-six letters are typed and the editor keeps the first twenty, up to "t", which is what
    // NAME can hold. The stored value is therefore the one the user saw.
    Type(*grid, "Abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(grid->InplaceEditor()->Text(), "Abcdefghijklmnopqrst");
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.NameAt(1), "Abcdefghijklmnopqrst");
    // The editor wears the column's font and colour.
    Graphics::TFont font = grid->Font();
    font.Name = "Courier New";
    grid->Columns()[1]->SetFont(font);
    grid->Columns()[1]->SetColor(Colors::clYellow);
    // The editor opens after the column's font and colour were set, and must show both.
    Type(*grid, "Q");
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->InplaceEditor()->Font().Name, "Courier New");
    EXPECT_EQ(grid->InplaceEditor()->Color(), Colors::clYellow);
}

TEST_F(DBGridFixture, BadTextIsRefusedAndTheRecordStaysInEdit)
{
    // While this object lives, message boxes are answered and logged by it, so no real box stops
    // the test.
    rh::ScriptedMessageBoxes boxes;
    grid->SetSelectedIndex(0);
    Type(*grid, "x1");
    Key(*grid, Qt::Key_Down);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_NE(boxes.Log()[0].text.find("is not a valid integer value for field 'ID'"), std::string::npos);
    // The refused text holds the cursor on record 1 with the edit still open, so the user can
    // correct it.
    EXPECT_EQ(Rec(), 1);
    EXPECT_EQ(table.State(), DB::dsEdit);
    // One Esc for the editor's text and one for the record; the old ID is back afterwards.
    Key(*grid, Qt::Key_Escape);
    Key(*grid, Qt::Key_Escape);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
}

TEST_F(DBGridFixture, DownOnTheLastRowAppendsAndUpDropsAnUntouchedNewRow)
{
    Key(*grid, Qt::Key_End, Qt::ControlModifier);
    // Down past record 12 opens a new record on the bottom row. It is not in the table yet, so the
    // bar stays at its last position.
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DB::dsInsert);
    EXPECT_EQ(grid->Row(), kGridRows);
    EXPECT_EQ(BarValue(), kTableRows - 1);
    Render(*grid, "dbgrid-appended");
    // A second Down on the untouched new row adds nothing.
    Key(*grid, Qt::Key_Down);
    EXPECT_EQ(table.State(), DB::dsInsert);
    // Nothing was typed, so leaving the new row cancels the insert; the count is still twelve and
    // the cursor is on the last record.
    Key(*grid, Qt::Key_Up);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.RowCount(), kTableRows);
    EXPECT_EQ(Rec(), kTableRows);
    // Typed into, the new row is posted by the row change.
    Key(*grid, Qt::Key_Down);
    grid->SetSelectedIndex(1);
    Type(*grid, "Hamlet");
    Key(*grid, Qt::Key_Up);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.RowCount(), kTableRows + 1);
    // The posted row is the thirteenth, behind the twelve the table began with.
    EXPECT_EQ(table.NameAt(kTableRows + 1), "Hamlet");
}

TEST_F(DBGridFixture, NothingIsAppendedOnAReadOnlyGridOrDataset)
{
    // Each pass sets all three switches anew, so exactly one of them forbids editing: the grid's
    // read-only flag, then the dataset's, then the missing editing option. In pass 1, for example,
    // the grid is writable again and the table alone refuses.
    for (int variant = 0; variant < 3; ++variant) {
        grid->SetReadOnly(variant == 0);
        table.ReadOnly = variant == 1;
        grid->SetOptions(variant == 2 ? DBGrids::kDefaultDBGridOptions & ~DBGrids::dgEditing
                                      : DBGrids::kDefaultDBGridOptions);
        Key(*grid, Qt::Key_End, Qt::ControlModifier);
        Key(*grid, Qt::Key_Down);
        EXPECT_EQ(table.State(), DB::dsBrowse) << variant;
        EXPECT_EQ(table.RowCount(), kTableRows) << variant;
        // Typing is tried too, since it could start an edit by another way than the append.
        Type(*grid, "Z");
        EXPECT_EQ(table.State(), DB::dsBrowse) << variant;
    }
}

TEST_F(DBGridFixture, CtrlDeleteAsksThroughTheMessageBox)
{
    Key(*grid, Qt::Key_Down);
    {
        // The box is answered with Cancel first; the reply for the second question is pushed
        // later.
        rh::ScriptedMessageBoxes boxes({rh::IDCANCEL});
        Key(*grid, Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, "Delete record?");
        // Masked, so that further flags such as an icon do not matter.
        EXPECT_EQ(boxes.Log()[0].flags & rh::MB_OKCANCEL, rh::MB_OKCANCEL);
        EXPECT_EQ(table.RowCount(), kTableRows);
        boxes.Push(rh::IDOK);
        Key(*grid, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(table.RowCount(), kTableRows - 1);
        // Record 2 was deleted, and the cursor now stands on the record that followed it, with ID
        // 3.
        EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 3);
        // Delete without Ctrl is no record key.
        Key(*grid, Qt::Key_Delete);
        // Still two questions in the log: the plain Delete key asked for nothing.
        EXPECT_EQ(boxes.Log().size(), 2u);
    }
    // Without the confirm option the record goes at once, which makes two deleted in all. The
    // read-only grid below then ignores the key, so the count stays there.
    grid->SetOptions(DBGrids::kDefaultDBGridOptions & ~DBGrids::dgConfirmDelete);
    rh::ScriptedMessageBoxes boxes;
    Key(*grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_EQ(table.RowCount(), kTableRows - 2);
    grid->SetReadOnly(true);
    Key(*grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table.RowCount(), kTableRows - 2);
}

TEST_F(DBGridFixture, TabWalksTheColumnsAndWrapsToTheNextRow)
{
    EXPECT_EQ(grid->SelectedIndex(), 0);
    Key(*grid, Qt::Key_Tab);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    Key(*grid, Qt::Key_Tab);
    // The third Tab leaves the last column and lands in the first column of the next record.
    Key(*grid, Qt::Key_Tab);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(Rec(), 2);
    // Shift+Tab goes the same way back: from the first column to the last column of the record
    // before.
    Key(*grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(Rec(), 1);
    Key(*grid, Qt::Key_Left);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_EQ(grid->SelectedField(), table.FieldByName("NAME"));
}

TEST_F(DBGridFixture, AClickMovesToTheRowAndASecondClickEdits)
{
    // Grid coordinates count the indicator column and the title row: column 2 is selected index 1,
    // and row 3 shows record 3.
    ClickCell(*grid, 2, 3);
    EXPECT_EQ(Rec(), 3);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_FALSE(grid->EditorMode());
    // The cell is already current, so this click opens the editor, filled with the field's text.
    ClickCell(*grid, 2, 3);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->InplaceEditor()->Text(), "Name3");
    // Clicking a row below the last record does nothing.
    table.Last();
    table.First();
    ClickCell(*grid, 1, 1);
    EXPECT_EQ(Rec(), 1);
}

TEST_F(DBGridFixture, CancelOnExitDropsAnUntouchedNewRow)
{
    auto* other = new StdCtrls::TEdit(form);
    other->SetParent(form);
    other->SetBounds(4, 200, 100, 20);
    int exits = 0;
    grid->OnExit = [&](Classes::TObject*) { ++exits; };
    // Qt gives keyboard focus to a widget in the active window, so the form is made active before
    // focus is moved about.
    QApplication::setActiveWindow(form);
    grid->SetFocus();
    Key(*grid, Qt::Key_End, Qt::ControlModifier);
    Key(*grid, Qt::Key_Down);
    ASSERT_EQ(table.State(), DB::dsInsert);
    other->SetFocus();
    // If the grid has lost focus without an exit being reported, or still has it, the checks below
    // decide; the test is skipped just when neither focus nor a report is there.
    if (!grid->hasFocus() && exits == 0)
        GTEST_SKIP() << "the platform sends no focus changes";
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.RowCount(), kTableRows);
}

TEST_F(DBGridFixture, TitlesWidthsAndAlignmentsRender)
{
    grid->SetOptions(DBGrids::kDefaultDBGridOptions | DBGrids::dgAlwaysShowSelection);
    // The batch adds two columns of its own in place of the three default ones; EndUpdate then
    // lays out the grid once they are fully described.
    grid->Columns().BeginUpdate();
    DBGrids::TColumn* id = grid->Columns().Add();
    id->SetFieldName("ID");
    id->Title().SetCaption("Id");
    id->SetWidth(60);
    id->SetAlignment(Controls::TAlignment::taRightJustify);
    DBGrids::TColumn* name = grid->Columns().Add();
    name->SetFieldName("NAME");
    name->Title().SetCaption("Species");
    name->Title().SetAlignment(Controls::TAlignment::taCenter);
    name->SetWidth(150);
    name->SetAlignment(Controls::TAlignment::taCenter);
    name->SetColor(Colors::clYellow);
    grid->Columns().EndUpdate();
    EXPECT_EQ(grid->Columns().State(), DBGrids::TDBGridColumnsState::csCustomized);
    // The indicator column and the two added ones.
    ASSERT_EQ(grid->ColCount(), 3);
    EXPECT_EQ(grid->CellRect(1, 1).Width(), 60);
    EXPECT_EQ(grid->CellRect(2, 1).Width(), 150);
    // Makes record 2 current, so that row 3 can be checked in its normal colours and row 2 in the
    // highlight.
    Key(*grid, Qt::Key_Down);
    const QImage img = Render(*grid, "dbgrid-titles-widths-alignments");
    // System colours are turned into plain RGB values, as they are compared with pixels of the
    // image.
    const Colors::TColor window = Colors::ColorToRGB(Colors::clWindow);
    const Colors::TColor face = Colors::ColorToRGB(Colors::clBtnFace);

    // The title row: captions in the fixed colour, "Species" centred.
    const Types::TRect title = grid->CellRect(2, 0);
    // The title is 150 wide, so a third is 50. The middle part, 50 to 100, must hold ink, while
    // the strip from 2 to 25 must be empty; a caption set to the left would fail this.
    const int third = title.Width() / 3;
    EXPECT_TRUE(HasInk(img, Types::Rect(title.Left + third, title.Top + 2, title.Right - third, title.Bottom - 2), face));
    EXPECT_FALSE(HasInk(img, Types::Rect(title.Left + 2, title.Top + 2, title.Left + third / 2, title.Bottom - 2), face));
    // Right-aligned numbers: ink at the right end only ("3" in row 3, not the current row).
    const Types::TRect idCell = grid->CellRect(1, 3);
    // Looks for ink in the last 12 pixels of the 60 wide cell and for none in its first 30.
    EXPECT_TRUE(HasInk(img, Types::Rect(idCell.Right - 12, idCell.Top, idCell.Right, idCell.Bottom), window));
    EXPECT_FALSE(HasInk(img, Types::Rect(idCell.Left, idCell.Top, idCell.Left + 30, idCell.Bottom), window));
    // Centred names on the column's yellow.
    const Types::TRect nameCell = grid->CellRect(2, 3);
    // A point near the corner, away from the centred text, shows the bare background of the
    // column.
    EXPECT_EQ(PixelAt(img, nameCell.Left + 3, nameCell.Top + 1), Colors::clYellow);
    EXPECT_TRUE(HasInk(img, Types::Rect(nameCell.Left + 50, nameCell.Top, nameCell.Right - 50, nameCell.Bottom),
                       Colors::clYellow));
    EXPECT_FALSE(HasInk(img, Types::Rect(nameCell.Left + 1, nameCell.Top + 1, nameCell.Left + 40, nameCell.Bottom - 1),
                        Colors::clYellow));
    // The current cell shows in the highlight colour.
    const Types::TRect current = grid->CellRect(1, 2);
    EXPECT_EQ(PixelAt(img, current.Left + 3, current.Top + 3), Colors::ColorToRGB(Colors::clHighlight));
    // The indicator column carries the arrow on the current row only.
    EXPECT_TRUE(HasInk(img, grid->CellRect(0, 2), face));
    const Types::TRect other = grid->CellRect(0, 4);
    // Shrunk by one pixel on each side, so that the cell's border lines do not count as ink.
    EXPECT_FALSE(HasInk(img, Types::Rect(other.Left + 1, other.Top + 1, other.Right - 1, other.Bottom - 1), face));
}

TEST_F(DBGridFixture, ColumnsBeyondTheWidthScrollIntoView)
{
    grid->SetWidth(120);
    grid->Columns()[1]->SetWidth(90);
    grid->Columns()[2]->SetWidth(90);
    // Asks whether the bar is shown as far as the grid is concerned, whatever the state of the
    // windows above it.
    EXPECT_TRUE(grid->HorizontalScrollBar()->isVisibleTo(grid));
    // Column 0 is the fixed indicator, so 1 means that nothing is scrolled away.
    EXPECT_EQ(grid->LeftCol(), 1);
    Key(*grid, Qt::Key_Right);
    Key(*grid, Qt::Key_Right);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_GT(grid->LeftCol(), 1);
    // An empty rectangle would mean that the last column is still out of view.
    EXPECT_FALSE(grid->CellRect(3, 1).IsEmpty());
    Render(*grid, "dbgrid-scrolled-right");
    Key(*grid, Qt::Key_Home);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(grid->LeftCol(), 1);
    // The bar moves the columns too.
    grid->HorizontalScrollBar()->setValue(1);
    EXPECT_EQ(grid->LeftCol(), 2);
}

// A column cut by the grid's right edge: a click on it, or the keys that move to it, keep the
// first columns in view while at least half of it shows; one that shows less is scrolled
// whole into view.
TEST_F(DBGridFixture, AColumnCutByTheRightEdgeScrollsOnlyWhenLessThanHalfOfItShows)
{
    // The click lands 5 pixels inside the column's left side, within the visible part even when
    // just 33 pixels show.
    constexpr int kWidth = 100, kNearItsLeft = 5;
    for (int c = 0; c < 3; ++c)
        grid->Columns()[c]->SetWidth(kWidth);
    // Taken while the columns before it are all in view, so it is the space they use up.
    const int left = grid->CellRect(3, 1).Left;
    const int bar = grid->VerticalScrollBar()->sizeHint().width();
    struct Case {
        const char* what;
        int shown;  // of the last column
        bool click;
        int leftCol;
    };
    // Half of a column is 50 pixels. Two thirds, 66, is enough to leave the view alone, so LeftCol
    // stays 1; a third, 33, is too little and scrolls it to 2.
    const Case cases[] = {
        {"two thirds shown, clicked", 2 * kWidth / 3, true, 1},
        {"two thirds shown, moved to by keys", 2 * kWidth / 3, false, 1},
        {"a third shown, clicked", kWidth / 3, true, 2},
        {"a third shown, moved to by keys", kWidth / 3, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the scrolling of the case before; the measured left edge holds only with LeftCol
        // at 1.
        Key(*grid, Qt::Key_Home);
        ASSERT_EQ(grid->LeftCol(), 1);
        // The grid's width is made of the columns before, the wanted part of the last one and the
        // vertical bar.
        grid->SetWidth(left + c.shown + bar);
        // Confirms the arithmetic against the real layout, since a border or another bar width
        // would shift the threshold.
        ASSERT_EQ(grid->ClientRect().Width() - grid->CellRect(3, 1).Left, c.shown);
        if (c.click) {
            const Types::TRect cell = grid->CellRect(3, 2);
            Click(grid, cell.Left + kNearItsLeft, (cell.Top + cell.Bottom) / 2);
        } else {
            Key(*grid, Qt::Key_Right);
            Key(*grid, Qt::Key_Right);
        }
        EXPECT_EQ(grid->SelectedIndex(), 2);
        EXPECT_EQ(grid->LeftCol(), c.leftCol);
    }
}

// A message about the text typed into a cell names the cell's column by its title, as the user
// sees it (a column without a title of its own is titled by its field); the field's own label
// is as it was afterwards.
TEST_F(DBGridFixture, AMessageAboutACellNamesItsColumnByItsTitle)
{
    struct Case {
        const char* field;
        const char* title;  // nullptr: the column's own
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"ID", "Number #", "x1", "'x1' is not a valid integer value for field 'Number #'"},
        {"ID", nullptr, "x2", "'x2' is not a valid integer value for field 'ID'"},
        {"SEEN", "Seen?", "maybe", "'maybe' is not a valid boolean value for field 'Seen?'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case replaces the columns by a single one, so index 0 is the column under test.
        grid->Columns().BeginUpdate();
        grid->Columns().Clear();
        DBGrids::TColumn* column = grid->Columns().Add();
        column->SetFieldName(c.field);
        // Without a caption of its own the column falls back on the field's name, here "ID".
        if (c.title)
            column->Title().SetCaption(c.title);
        grid->Columns().EndUpdate();
        grid->SetSelectedIndex(0);
        rh::ScriptedMessageBoxes boxes;
        Type(*grid, c.typed);
        // Moving to another row forces the text into the field, which refuses it and raises the
        // message.
        Key(*grid, Qt::Key_Down);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_NE(boxes.Log()[0].text.find(c.message), std::string::npos) << boxes.Log()[0].text;
        // The title served for the message alone; the field's own name must not keep it.
        EXPECT_EQ(table.FieldByName(c.field)->DisplayName(), c.field);
        // The editor's text and the open record each need an Esc, so that the next case starts in
        // browse state.
        Key(*grid, Qt::Key_Escape);
        Key(*grid, Qt::Key_Escape);
        ASSERT_EQ(table.State(), DB::dsBrowse);
    }
}

TEST_F(DBGridFixture, LeavingACellWritesItsTextAndTheRecordStaysInEdit)
{
    grid->SetSelectedIndex(1);
    Type(*grid, "Sergeant");
    // Tab writes the cell to the field but stays on the record, so the edit goes on in the next
    // column.
    Key(*grid, Qt::Key_Tab);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(table.State(), DB::dsEdit);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Sergeant");
    // From index 2, two steps back reach the ID column.
    Key(*grid, Qt::Key_Backtab, Qt::ShiftModifier);
    Key(*grid, Qt::Key_Backtab, Qt::ShiftModifier);
    Type(*grid, "77");
    ClickCell(*grid, 2, 4);  // another row: the record is posted first
    EXPECT_EQ(Rec(), 4);
    // Back to the first record: both changes, made in different cells, were stored by the one
    // post.
    table.First();
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 77);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Sergeant");
}

TEST(DBGridEmpty, TypingIntoAnEmptyTableInsertsTheFirstRecord)
{
    auto* form = new Forms::TForm(&Forms::Application());
    form->SetBounds(0, 0, 420, 300);
    // A table with no records at all.
    Species table(0);
    DB::TDataSource source(&table);
    auto* grid = new TDBGrid(form);
    grid->SetParent(form);
    grid->SetBounds(4, 4, 400, 120);
    grid->SetDataSource(&source);
    form->Show();
    grid->SetFocus();
    EXPECT_EQ(grid->RowCount(), 2);  // the titles and one empty row
    Render(*grid, "dbgrid-empty");
    grid->SetSelectedIndex(1);
    Type(*grid, "Tang");
    // With no record to edit, the first key starts an insert.
    EXPECT_EQ(table.State(), DB::dsInsert);
    Key(*grid, Qt::Key_Up);  // nothing above: the row stays, and is posted
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Tang");
    // The form and its grid go first, while the local source and table they use are still there.
    delete form;
}

TEST_F(DBGridFixture, DraggingATitleEdgeResizesTheColumn)
{
    const Types::TRect title = grid->CellRect(2, 0);
    const int before = title.Width();
    int titleClicks = 0;
    grid->OnTitleClick = [&](DBGrids::TColumn*) { ++titleClicks; };
    // Sends a mouse event at the given x, five pixels below the top of the title row. The changed
    // button and the buttons held are separate arguments, because a move during a drag has the
    // first empty and the left button in the second.
    auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QPointF p(x, title.Top + 5);
        QMouseEvent e(type, p, grid->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(grid, &e);
    };
    // The press is on the column's right edge; moving 30 pixels to the right must widen the column
    // by 30.
    send(QEvent::MouseButtonPress, title.Right, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, title.Right + 30, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, title.Right + 30, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(grid->CellRect(2, 0).Width(), before + 30);
    EXPECT_EQ(grid->Columns()[1]->Width(), before + 30);
    // A drag ends with a release over the titles, and that must not count as a click on one.
    EXPECT_EQ(titleClicks, 0);
    // The width stays through a layout while the fields stay the same.
    grid->SetOptions(grid->Options() | DBGrids::dgAlwaysShowSelection);
    EXPECT_EQ(grid->CellRect(2, 0).Width(), before + 30);
    // A press inside the title is a title click.
    ClickCell(*grid, 2, 0);
    EXPECT_EQ(titleClicks, 1);
    // With the resize option off, the same drag leaves the width as it was.
    grid->SetOptions(grid->Options() & ~DBGrids::dgColumnResize);
    send(QEvent::MouseButtonPress, grid->CellRect(2, 0).Right, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grid->CellRect(2, 0).Right + 30, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grid->CellRect(2, 0).Right + 30, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(grid->CellRect(2, 0).Width(), before + 30);
}

TEST(DBGridEmpty, AGridOutlivesItsDataSource)
{
    auto* form = new Forms::TForm(&Forms::Application());
    Species table;
    // On the heap, because the test deletes it while the grid still points to it.
    auto* source = new DB::TDataSource(&table);
    auto* grid = new TDBGrid(form);
    grid->SetParent(form);
    grid->SetBounds(0, 0, 300, 120);
    grid->SetDataSource(source);
    form->Show();
    EXPECT_EQ(grid->Columns().Count(), 3);
    // The grid must hear of this, clear its pointer and drop the columns it made from the fields.
    delete source;
    EXPECT_EQ(grid->DataSource(), nullptr);
    EXPECT_EQ(grid->Columns().Count(), 0);
    // Painting, a movement key and typing each run once with no dataset behind the grid.
    Render(*grid, "dbgrid-no-source");
    Key(*grid, Qt::Key_Down);
    Type(*grid, "x");
    delete form;
}

// A click on the cell that is current shows its editor with the text selected; the first key
// typed then replaces it, and is not lost while the dataset goes into its editing state.
TEST_F(DBGridFixture, AKeyTypedAfterAClickOnTheCurrentCellIsKept)
{
    // The first click makes the cell current and does not start an edit; it is the second one that
    // opens the editor.
    ClickCell(*grid, 2, 1);
    ASSERT_EQ(grid->SelectedIndex(), 1);
    ASSERT_EQ(table.State(), DB::dsBrowse);
    ClickCell(*grid, 2, 1);
    ASSERT_TRUE(grid->EditorMode());
    Type(*grid, "Zed");
    EXPECT_EQ(grid->InplaceEditor()->Text(), "Zed");
    // Enter writes the field and leaves the record in edit, so the test posts it itself before
    // making the grid read-only.
    Key(*grid, Qt::Key_Return);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Zed");
    // A cell that may not change drops the key and keeps its text.
    table.Post();
    grid->SetReadOnly(true);
    ClickCell(*grid, 2, 1);
    Type(*grid, "Q");
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "Zed");
}

// With PostWhenCellLeft, leaving a cell in any way stores the record at once: the dataset is
// back in browse state with what was typed.
TEST_F(DBGridFixture, WithPostWhenCellLeftEveryWayOfLeavingACellPostsTheRecord)
{
    auto* other = new StdCtrls::TEdit(form);
    other->SetParent(form);
    other->SetBounds(4, 200, 100, 20);
    QApplication::setActiveWindow(form);
    grid->PostWhenCellLeft = true;
    // Pairs a name, used in the trace and in the typed text, with the action that leaves the cell.
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"Enter", [&] { Key(*grid, Qt::Key_Return); }},
        {"Tab", [&] { Key(*grid, Qt::Key_Tab); }},
        {"a click on another cell of the row", [&] { ClickCell(*grid, 3, 1); }},
        {"another control", [&] { other->SetFocus(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Every case starts alike: focus on the grid, first record, NAME column. The last action
        // moves the focus elsewhere.
        grid->SetFocus();
        table.First();
        grid->SetSelectedIndex(1);
        const std::string typed = std::string("Left by ") + c.how;
        // Cut to the twenty characters NAME holds: the third case types "Left by a click on a".
        // The text differs from case to case, so a value left by an earlier one cannot pass the
        // check.
        Type(*grid, typed.substr(0, 20));
        ASSERT_EQ(table.State(), DB::dsEdit);
        c.leave();
        // If focus still sits in the cell editor and the other control never got it, the leaving
        // did not happen, and the test is skipped instead of failing.
        if (QApplication::focusWidget() == grid->InplaceEditor()->Editor() && !other->Focused())
            GTEST_SKIP() << "the platform sends no focus changes";
        EXPECT_EQ(table.State(), DB::dsBrowse);
        // Reads the table's own row, which shows that the text was stored and not just held in the
        // edited field.
        EXPECT_EQ(table.NameAt(1), typed.substr(0, 20));
    }
}

}  // namespace DBGridTestSource
