// Mouse cursors by number: the standard ones (negative numbers, crDefault 0) map to Qt's
// shapes; the program registers its own under positive numbers.  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QCursor>

#include <functional>

namespace Cursors {

using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12,
                  crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18,
                  crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22, crSize = crSizeAll;

// The Qt cursor of a number; unknown numbers give the arrow.
QCursor ToQCursor(TCursor cursor);
// Registers the program's own cursor under a positive number (replacing any earlier one).
// Exceptions::Exception unless cursor > 0 (the standard cursors take 0 and below).
void SetCursorImage(TCursor cursor, const QCursor& image);
// The same, the cursor made by source when first asked for (making one costs an image
// decode, and most are never shown).  A source that throws gives the arrow, once.
void SetCursorSource(TCursor cursor, std::function<QCursor()> source);
// True when the number names a standard cursor or a registered one.
bool HasCursor(TCursor cursor);

}  // namespace Cursors
