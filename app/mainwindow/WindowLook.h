// The look the program's windows share: their font, their small fixed dialog windows, the
// labels widened to our font, the cursors read from their files.  Defined beside the main
// window (Frm_main.cpp, Frm_main_pages.cpp).  User-interface thread.
#pragma once

#include <string>

#include <QByteArray>
#include <QCursor>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/Graphics.h"

namespace Frm_main {

// The narrow cut of the windows' font, for lists whose items do not fit the regular one.
constexpr const char* kNarrowFontName = "Liberation Sans Narrow";

// Fits the controls under parent (at any depth) to their texts: a label whose text does not
// fit widens (a right-aligned one to the left, the others to the right), and a choice list
// whose longest item would hide under its arrow takes the narrow font, then widens by what is
// still missing.  Our font runs a little wider than the one the windows' positions were made
// for.
void FitTexts(Controls::TWinControl* parent);
// FitTexts for the controls under parent that lie on no tab sheet inside it.
void FitTextsOutsideSheets(Controls::TWinControl* parent);

// Sets up one of the program's small fixed windows: object name, window font, caption,
// border and its icons, centred on the screen, client size.
void PrepareDialogWindow(Forms::TForm& form, const char* name, const char* caption, Forms::TFormBorderStyle border,
                         Forms::TBorderIcons icons, int clientWidth, int clientHeight);

// The font of the program's windows ("MS Sans Serif", 11 pixels, mapped by the visual layer).
Graphics::TFont WindowFont();

// Reads a Windows cursor file (".cur") into a Qt cursor with its hot spot; throws
// Graphics::EInvalidGraphic when the bytes are no cursor.
QCursor ReadCursorFile(const std::string& resourcePath);
// Its two halves: the file's bytes with the header checked (EInvalidGraphic as above), and
// the cursor decoded from them.
QByteArray ReadCursorBytes(const std::string& resourcePath);
QCursor DecodeCursor(const QByteArray& bytes, const std::string& resourcePath);

}  // namespace Frm_main
