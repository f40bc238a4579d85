/*
 * Turns cursor numbers into Qt cursors and holds the ones the program registers. A lookup tries
 * the fixed table of standard shapes first, then the sources still waiting to be run, then the
 * finished cursors, and falls back to the arrow. Two maps shared by these functions hold the
 * registrations, and running a source moves its number from the waiting map to the finished one.
 */
#include "framework/visual/core/Cursors.h"

#include <map>

#include "framework/runtime/core/Exceptions.h"

namespace Cursors {

namespace {

std::map<TCursor, QCursor>& Custom()
{
    static std::map<TCursor, QCursor> cursors;
    return cursors;
}

// Registered cursors not made yet; the first ToQCursor makes them into Custom's.
std::map<TCursor, std::function<QCursor()>>& Sources()
{
    static std::map<TCursor, std::function<QCursor()>> sources;
    return sources;
}

void CheckOwnNumber(TCursor cursor)
{
    // Zero and below are refused even where no standard shape exists, such as -5.
    if (cursor <= 0)
        throw Exceptions::Exception("The program's own cursors take positive numbers, not " + std::to_string(cursor));
}

// On false, shape is left unset, so callers may read it only after true.
bool StandardShape(TCursor cursor, Qt::CursorShape& shape)
{
    switch (cursor) {
    case crDefault: case crArrow: shape = Qt::ArrowCursor; return true;
    case crNone: shape = Qt::BlankCursor; return true;
    case crCross: shape = Qt::CrossCursor; return true;
    case crIBeam: shape = Qt::IBeamCursor; return true;
    case crSizeNESW: shape = Qt::SizeBDiagCursor; return true;
    case crSizeNS: shape = Qt::SizeVerCursor; return true;
    case crSizeNWSE: shape = Qt::SizeFDiagCursor; return true;
    case crSizeWE: shape = Qt::SizeHorCursor; return true;
    case crUpArrow: shape = Qt::UpArrowCursor; return true;
    case crHourGlass: case crSQLWait: shape = Qt::WaitCursor; return true;
    case crDrag: case crMultiDrag: shape = Qt::DragCopyCursor; return true;
    case crNoDrop: case crNo: shape = Qt::ForbiddenCursor; return true;
    case crHSplit: shape = Qt::SplitHCursor; return true;
    case crVSplit: shape = Qt::SplitVCursor; return true;
    case crAppStart: shape = Qt::BusyCursor; return true;
    case crHelp: shape = Qt::WhatsThisCursor; return true;
    case crHandPoint: shape = Qt::PointingHandCursor; return true;
    case crSizeAll: shape = Qt::SizeAllCursor; return true;
    default: return false;
    }
}

}  // namespace

QCursor ToQCursor(TCursor cursor)
{
    Qt::CursorShape shape;
    if (StandardShape(cursor, shape))
        return QCursor(shape);
    if (auto source = Sources().find(cursor); source != Sources().end()) {
        // Taken out of the map before it runs, so a source that asks for its own number gets the
        // arrow instead of calling itself without end.
        const std::function<QCursor()> make = std::move(source->second);
        Sources().erase(source);
        QCursor made(Qt::ArrowCursor);
        try {
            made = make();
        } catch (const std::exception&) {
            // A picture checked when registered that still cannot be decoded: the arrow
            // serves, and pointing at a control must not fail over its cursor.
        }
        // Stored after a failure too, so later lookups find the arrow here and do not repeat the
        // decode.
        Custom()[cursor] = made;
    }
    auto it = Custom().find(cursor);
    return it != Custom().end() ? it->second : QCursor(Qt::ArrowCursor);
}

void SetCursorImage(TCursor cursor, const QCursor& image)
{
    CheckOwnNumber(cursor);
    // A source left waiting would run at the next lookup and overwrite this image.
    Sources().erase(cursor);
    Custom()[cursor] = image;
}

void SetCursorSource(TCursor cursor, std::function<QCursor()> source)
{
    CheckOwnNumber(cursor);
    Custom().erase(cursor);
    Sources()[cursor] = std::move(source);
}

bool HasCursor(TCursor cursor)
{
    Qt::CursorShape shape;
    // Does not run a waiting source, so asking costs no decode.
    return StandardShape(cursor, shape) || Custom().count(cursor) != 0 || Sources().count(cursor) != 0;
}

}  // namespace Cursors
