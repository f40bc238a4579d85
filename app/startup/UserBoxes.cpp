/*
 * Passes the text of each box through ErrorWords::ForUser before the framework shows it, so
 * callers hand over their raw text. Message is Box with an empty caption and an OK button.
 */
#include "app/startup/UserBoxes.h"

#include "app/startup/ErrorWords.h"
#include "engine/dataset/Ucommon.h"
#include "framework/runtime/core/FileNameMarks.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Forms.h"

namespace UserBoxes {

int Box(const std::string& text, const std::string& caption, uint32_t flags)
{
    return Forms::Application().MessageBox(ErrorWords::ForUser(text), caption, flags);
}

void Message(const std::string& text) { (void)Box(text, {}, RuntimeHooks::MB_OK); }

int MessageDlg(const std::string& text, Dialogs::TMsgDlgType type, Dialogs::TMsgDlgButtons buttons)
{
    return Dialogs::MessageDlg(ErrorWords::ForUser(text), type, buttons);
}

void ShowError(const std::exception& e)
{
    // Logged before the box is shown, and from e.what() itself, so the log keeps wording that
    // ForUser may change.
    Ucommon::TzLog(Forms::Application().Title() + ": " + RuntimeHooks::WithoutFileNameMarks(e.what()));
    Forms::Application().ShowException(Exceptions::Exception(ErrorWords::ForUser(e.what())));
}

}  // namespace UserBoxes
