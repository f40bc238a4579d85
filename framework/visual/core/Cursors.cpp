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
    auto it = Custom().find(cursor);
    return it != Custom().end() ? it->second : QCursor(Qt::ArrowCursor);
}

void SetCursorImage(TCursor cursor, const QCursor& image)
{
    if (cursor <= 0)
        throw Exceptions::Exception("The program's own cursors take positive numbers, not " + std::to_string(cursor));
    Custom()[cursor] = image;
}

bool HasCursor(TCursor cursor)
{
    Qt::CursorShape shape;
    return StandardShape(cursor, shape) || Custom().count(cursor) != 0;
}

}  // namespace Cursors
