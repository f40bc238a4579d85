// What a rendered window shows where a control stands: the pixels that differ from the area's
// most common colour ("ink": text, lines, a picture's detail) and the number of colours.  The
// tests that render a page for a person to look at assert with these that the page shows what
// it must.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <map>

namespace PictureChecks {

// Where control stands in a rendering of window.
inline QRect AreaIn(const QWidget* control, const QWidget* window)
{
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// Where control stands, inside its frame: a list, tree or edit's border lines alone would
// count as ink in AreaIn.
inline QRect InsideOf(const QWidget* control, const QWidget* window)
{
    constexpr int kFrame = 3;
    return AreaIn(control, window).adjusted(kFrame, kFrame, -kFrame, -kFrame);
}

// The pixels of area (clipped to the shot) that differ from the area's most common colour.
inline int Ink(const QImage& shot, QRect area)
{
    area &= shot.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y) & 0xFFFFFF];
    int most = 0, total = 0;
    for (const auto& [colour, n] : counts) {
        most = std::max(most, n);
        total += n;
    }
    return total - most;
}
inline int Ink(const QImage& shot, const QWidget* control, const QWidget* window)
{
    return Ink(shot, AreaIn(control, window));
}

// The number of different colours in area.
inline int Colours(const QImage& shot, QRect area)
{
    area &= shot.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y) & 0xFFFFFF];
    return static_cast<int>(counts.size());
}
inline int Colours(const QImage& shot, const QWidget* control, const QWidget* window)
{
    return Colours(shot, AreaIn(control, window));
}

// The pixels of area (clipped to both pictures) that differ between a and b.
inline int Differing(const QImage& a, const QImage& b, QRect area)
{
    area &= a.rect() & b.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// A rendering of window as it stands, over a picture filled with fill first: a pixel no control
// paints keeps it, so two renderings of one window compare equal, and such pixels stand out.
inline QImage Render(QWidget* window, QRgb fill = qRgb(255, 0, 255))
{
    QImage shot(window->size(), QImage::Format_RGB32);
    shot.fill(fill);
    window->render(&shot);
    return shot;
}

// The pixels of window that no control paints (they show whatever the screen held before):
// those that differ between renderings over two fills.
inline int Unpainted(QWidget* window)
{
    return Differing(Render(window, qRgb(255, 0, 255)), Render(window, qRgb(0, 255, 0)), QRect(QPoint(0, 0), window->size()));
}

}  // namespace PictureChecks
