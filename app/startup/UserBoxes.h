// The one door of the program's message boxes: every box of the field guide (a notice, a
// question, an error) is made here, so that each says its text in the user's words
// (ErrorWords::ForUser: no routine names or engine prefixes), carries the program's title
// unless it has one of its own, shows file names as the file system spells them
// (RuntimeHooks::FileNameInText) and is as wide as its title.  A check of the test command
// (tools/check-message-boxes) fails on a box made anywhere else in app/.
// User-interface thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "framework/visual/forms/Dialogs.h"

namespace UserBoxes {

// A box with flags (RuntimeHooks' MB_ buttons, icon and default button) titled caption, the
// program's title when it is empty; the button pressed (RuntimeHooks' ID answers).
int Box(const std::string& text, const std::string& caption, uint32_t flags);
// A box with an OK button, titled as the program is.
void Message(const std::string& text);
// A box of the dialog kind type (its icon and title) with the buttons asked for; the modal
// result of the button pressed (Dialogs::mrYes...).
int MessageDlg(const std::string& text, Dialogs::TMsgDlgType type, Dialogs::TMsgDlgButtons buttons);
// The error box for e: its whole text goes to the program's log, the box says it in the
// user's words.
void ShowError(const std::exception& e);

}  // namespace UserBoxes
