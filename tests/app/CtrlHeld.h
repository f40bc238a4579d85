// Holds the Ctrl key, as the keyboard state reports it to the program, for a scope (the
// close cascades of the picture, video and detail windows).
#pragma once

#include "framework/visual/controls/Controls.h"

class CtrlHeld {
public:
    CtrlHeld() : old_(Controls::SetKeyboardStateHook([] { return Controls::ssCtrl; })) {}
    ~CtrlHeld() { Controls::SetKeyboardStateHook(old_); }
    CtrlHeld(const CtrlHeld&) = delete;
    CtrlHeld& operator=(const CtrlHeld&) = delete;

private:
    Controls::TKeyboardStateHook old_;
};
