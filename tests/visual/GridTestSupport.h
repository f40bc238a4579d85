// Shared by the grid tests: a table of twelve species in memory, keys and clicks sent the way
// the window system sends them, and renderings saved for a person to look at.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <string>

#include "framework/dataset/MemoryDataSets.h"
#include "framework/visual/controls/DBGrids.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"

namespace GridTest {

constexpr int kTableRows = 12;
constexpr int kGridRows = 5;

// ID 1..n, NAME "Name1"..; sizes for the number column; SEEN logical.
class Species : public MemoryDataSets::TMemoryDataSet {
public:
    explicit Species(int rows = kTableRows)
    {
        FieldDefs().Add("ID", DB::ftInteger);
        FieldDefs().Add("NAME", DB::ftString, 20);
        FieldDefs().Add("SEEN", DB::ftBoolean);
        Open();
        for (int i = 1; i <= rows; ++i) {
            Append();
            FieldByName("ID")->SetAsInteger(i);
            FieldByName("NAME")->SetAsString("Name" + std::to_string(i));
            FieldByName("SEEN")->SetAsBoolean(i % 2 == 0);
            Post();
        }
        First();
    }
    std::string NameAt(int recNo)
    {
        DB::TDataSet::TBookmark here = GetBookmark();
        SetRecNo(recNo);
        std::string name = FieldByName("NAME")->AsString();
        GotoBookmark(here);
        return name;
    }
};

// The widget that gets the keys now: the grid's editor while it shows, else the grid.
inline QWidget* KeyTarget(Grids::TCustomGrid& grid)
{
    if (grid.InplaceEditor() && grid.InplaceEditor()->Visible())
        return grid.InplaceEditor()->Editor();
    return &grid;
}

inline void Key(Grids::TCustomGrid& grid, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                const QString& text = QString())
{
    QWidget* target = KeyTarget(grid);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

inline void Type(Grids::TCustomGrid& grid, const std::string& text)
{
    for (char c : text) {
        const QString s(QChar::fromLatin1(c));
        Key(grid, static_cast<Qt::Key>(s.toUpper().at(0).unicode()), Qt::NoModifier, s);
    }
}

inline void Click(QWidget* w, int x, int y, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QPointF p(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), button, button, mods);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), button, Qt::NoButton, mods);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Clicks the middle of a cell.
inline void ClickCell(Grids::TCustomGrid& grid, int col, int row, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const Types::TRect r = grid.CellRect(col, row);
    Click(&grid, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, button, mods);
}

// The grid as the screen shows it, also saved as <output>/<name>.png.
inline QImage Render(QWidget& w, const std::string& name)
{
    QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    img.save(QString::fromStdString((TestPaths::OutputDir() / (name + ".png")).string()));
    return img;
}

inline Colors::TColor PixelAt(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return Colors::RGB(qRed(p), qGreen(p), qBlue(p));
}

// Whether some pixel of r (shrunk by inset) differs from the background colour.
inline bool HasInk(const QImage& img, const Types::TRect& r, Colors::TColor background)
{
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            if (PixelAt(img, x, y) != background)
                return true;
    return false;
}

// Sizes the grid so that exactly rows records fit.
inline void FitRows(DBGrids::TCustomDBGrid& grid, int rows)
{
    int h = 20;
    grid.SetHeight(h);
    while (grid.VisibleDataRows() < rows && h < 2000)
        grid.SetHeight(++h);
    grid.SetHeight(h + 2);
}

}  // namespace GridTest
