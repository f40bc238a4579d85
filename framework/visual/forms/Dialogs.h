// Message dialogs: MessageDlg and ShowMessage go through RuntimeHooks::MessageBox, so that
// tests script them; QtMessageBox is the window system's box that the application installs
// when it runs with a display.  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Dialogs {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button sets (bits) and the modal results they give.
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons mbYes = 0x01, mbNo = 0x02, mbOK = 0x04, mbCancel = 0x08, mbAbort = 0x10, mbRetry = 0x20,
                         mbIgnore = 0x40;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel, mbOKCancel = mbOK | mbCancel,
                         mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

// Shows msg with an icon by type and the buttons; returns the modal result of the one pressed.
// The caption is the type's ("Warning", "Error", "Information", "Confirm") or the
// application's title for mtCustom.
int MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// An information box with an OK button, captioned with the application's title.
void ShowMessage(const std::string& msg);

// A real Qt message box for RuntimeHooks (text and caption in code page 1252).  While the
// application is terminating it asks nobody and answers what changes nothing: Cancel, else
// No, else Abort, else the default button.
int QtMessageBox(const std::string& text, const std::string& caption, uint32_t flags);
// Ends the modal message boxes and file dialogs open now, as a quit message ends them (each
// answers as if closed without a choice); TApplication::Terminate calls it.
void EndOpenDialogs();

// The system's alert sound of a kind (RuntimeHooks::MB_OK, MB_ICONWARNING ...): a key that a
// control refuses, a search that finds nothing.  Tests replace the sound through the hook.
void MessageBeep(uint32_t type);
using TBeepHook = std::function<void(uint32_t type)>;
// Installs a hook that MessageBeep calls instead of sounding (empty: the sound again);
// returns the previous hook.
TBeepHook SetBeepHook(TBeepHook hook);

// The caption of mtCustom boxes and ShowMessage (the application sets its title here).
void SetDefaultCaption(const std::string& caption);
const std::string& DefaultCaption();

}  // namespace Dialogs
