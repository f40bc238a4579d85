// Conversion between the program's single-byte text (code page 1252) and Qt's strings, and
// between the geometry records of Types and Qt's.  Any layer that hands text to Qt uses these.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QRect>
#include <QString>

#include "framework/runtime/text/Strings.h"
#include "framework/visual/core/Types.h"

namespace QtText {

// Code page 1252 bytes to a Qt string (the five unassigned bytes map to themselves).
QString ToQString(const Strings::AnsiString& s);
// A Qt string to code page 1252; characters outside it become '?'.
Strings::AnsiString FromQString(const QString& s);

inline QRect ToQRect(const Types::TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
inline Types::TRect FromQRect(const QRect& r) { return Types::Bounds(r.x(), r.y(), r.width(), r.height()); }

}  // namespace QtText
