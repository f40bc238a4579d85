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
// Whether every character of s is in code page 1252 (FromQString loses none).
bool InCodePage1252(const QString& s);

// A file name's bytes as Qt's file classes take them (Qt's file name encoding, UTF-8 here)
// and back: the one conversion of paths between the program and Qt.  A name that is valid
// UTF-8 comes back byte for byte; one that is not cannot be spelled for Qt (NameRoundTrips
// tells), and is handed to Qt by an open descriptor instead.  Never code page 1252: a path
// is no text of the program's tables.
QString ToQtFileName(const std::string& path);
std::string FromQtFileName(const QString& path);
// Whether ToQtFileName and FromQtFileName give path back byte for byte.
bool NameRoundTrips(const std::string& path);
// A message box's text: the program's text (code page 1252) with the file names marked in it
// (RuntimeHooks::FileNameInText, FileNameMarks.h) shown as the file system spells them.
QString MessageText(const std::string& text);
// A file name as the program's text, for a message that names it: its letters as the file
// system spells them where code page 1252 has them ("Ä", "é"), '?' for the others.
Strings::AnsiString FileNameText(const std::string& path);

inline QRect ToQRect(const Types::TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
inline Types::TRect FromQRect(const QRect& r) { return Types::Bounds(r.x(), r.y(), r.width(), r.height()); }

}  // namespace QtText
