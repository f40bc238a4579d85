// The plain grid: where its cells lie with fixed, hidden and scrolled columns and rows, which
// cell a point hits, how keys move the current cell and scroll, and which cells are drawn in
// which state.
#include <gtest/gtest.h>

#include <map>

#include "tests/visual/GridTestSupport.h"

using Grids::TCustomGrid;
using Grids::TGridCoord;

namespace {

// A grid that records the state each cell was last drawn in.
class RecordingGrid : public TCustomGrid {
public:
    using TCustomGrid::TCustomGrid;
    std::map<std::pair<int, int>, Grids::TGridDrawState> drawn;
    using TCustomGrid::FocusCell;

protected:
    void DrawCell(int col, int row, const Types::TRect& rect, Grids::TGridDrawState state) override
    {
        drawn[{col, row}] = state;
        TCustomGrid::DrawCell(col, row, rect, state);
    }
};

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new Forms::TForm(&Forms::Application());
        form->SetBounds(0, 0, 400, 300);
        grid = new RecordingGrid(form);
        grid->SetParent(form);
        grid->SetColCount(8);
        grid->SetRowCount(30);
        grid->SetDefaultColWidth(40);
        grid->SetDefaultRowHeight(20);
        grid->SetBounds(0, 0, 200, 150);
        form->Show();
        grid->SetFocus();
    }
    void TearDown() override { delete form; }

    Forms::TForm* form = nullptr;
    RecordingGrid* grid = nullptr;
};

}  // namespace

TEST_F(GridFixture, CellsLieAfterTheirLinesAndPointsFindThem)
{
    // 40 + 1 pixel line per column, 20 + 1 per row.
    EXPECT_EQ(grid->CellRect(0, 0), Types::Rect(0, 0, 40, 20));
    EXPECT_EQ(grid->CellRect(2, 3), Types::Rect(82, 63, 122, 83));
    EXPECT_EQ(grid->MouseCoord(82, 63), (TGridCoord{2, 3}));
    EXPECT_EQ(grid->MouseCoord(81, 62), (TGridCoord{1, 2}));  // on the lines: the cell before
    EXPECT_EQ(grid->MouseCoord(-1, 5), TGridCoord{});
    // A hidden column takes no room.
    grid->SetColWidths(1, 0);
    EXPECT_TRUE(grid->CellRect(1, 1).IsEmpty());
    EXPECT_EQ(grid->CellRect(2, 1).Left, 41);
    // Scrolled rows leave the fixed row in place.
    grid->SetTopRow(5);
    EXPECT_TRUE(grid->CellRect(2, 3).IsEmpty());
    EXPECT_EQ(grid->CellRect(2, 5).Top, 21);
    EXPECT_EQ(grid->MouseCoord(50, 10), (TGridCoord{2, 0}));
    EXPECT_EQ(grid->MouseCoord(50, 30), (TGridCoord{2, 5}));
}

TEST_F(GridFixture, KeysMoveTheCurrentCellAndScrollItIntoView)
{
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_TRUE(grid->VerticalScrollBar()->isVisibleTo(grid));
    const int visible = grid->VisibleRowCount();
    for (int i = 0; i < visible + 2; ++i)
        GridTest::Key(*grid, Qt::Key_Down);
    EXPECT_EQ(grid->Row(), visible + 3);
    EXPECT_EQ(grid->TopRow(), 1 + 3);
    EXPECT_EQ(grid->VerticalScrollBar()->value(), grid->TopRow() - 1);
    GridTest::Key(*grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->Row(), 29);
    GridTest::Key(*grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->TopRow(), 1);
    GridTest::Key(*grid, Qt::Key_End);
    EXPECT_EQ(grid->Col(), 7);
    EXPECT_GT(grid->LeftCol(), 1);
    GridTest::Key(*grid, Qt::Key_Left);
    EXPECT_EQ(grid->Col(), 6);
    // The fixed cells are never current.
    grid->FocusCell(0, 0);
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 1);
}

TEST_F(GridFixture, CellsAreDrawnFixedSelectedAndFocused)
{
    grid->FocusCell(2, 2);
    GridTest::Render(*grid, "grid-plain");
    EXPECT_EQ(grid->drawn.at({0, 0}), Grids::gdFixed);
    EXPECT_EQ(grid->drawn.at({3, 0}), Grids::gdFixed);
    EXPECT_EQ(grid->drawn.at({1, 1}), 0u);
    EXPECT_TRUE(grid->drawn.at({2, 2}) & Grids::gdSelected);
    EXPECT_EQ(grid->drawn.at({3, 2}), 0u);
    grid->SetOptions(grid->Options() | Grids::goRowSelect);
    grid->drawn.clear();
    GridTest::Render(*grid, "grid-row-select");
    EXPECT_TRUE(grid->drawn.at({3, 2}) & Grids::gdSelected);
    EXPECT_FALSE(grid->drawn.at({3, 3}) & Grids::gdSelected);
    EXPECT_THROW(grid->SetFixedCols(8), Grids::EInvalidGridOperation);
}
