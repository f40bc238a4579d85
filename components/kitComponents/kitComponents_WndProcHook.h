// The window procedure hook: TkitWndProcHook shows each message of a control's window to
// OnMessageBefore, passes it on to the window's own handling unless that marked it handled, and
// then shows it to OnMessageAfter.  Several hooks may sit on one window; a process-wide list of
// every hook keeps them in one chain per window, built afresh on every change from the list
// order, so hooks may be switched on and off in any order: the hook created last sees a
// message first, the hook created first passes it to the window.
//
// On Qt a window's messages are its widget's events: one event filter per hooked widget runs
// the chain, and the window's own handling is the widget's event().  The events that the
// library's handlers know come with their message numbers (WM_LBUTTONDOWN, WM_DESTROY, ...);
// any other event comes as kQtEventMessage + its event type, with the event in LParam.  An
// exception escaping a handler goes to the application's handler (it must not unwind through
// Qt's event delivery).  A widget keeps its event filters when Qt makes its native window anew,
// so a hook needs no re-linking then; when the widget itself goes, its hooks are unlinked.
// User-interface thread.
//
// Decisions: docs/component-threads.md, section "Thread components, monitor components and the window procedure hook".
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "components/kitComponents/kitComponents.h"
#include "framework/visual/controls/Controls.h"

namespace kitComponents {

using TkitMessageEvent = std::function<void(Classes::TObject* sender, TMessage& message, bool& handled)>;

// Events without a message number of their own: this plus the Qt event type.
constexpr uint32_t kQtEventMessage = 0xC000;

// The message a Qt event stands for (see the file comment).
TMessage MessageOfEvent(QEvent* event);

class TkitCustomWndProcHook : public TkitComponent {
    FG_CLASS(TkitCustomWndProcHook, TkitComponent)
public:
    explicit TkitCustomWndProcHook(Classes::TComponent* owner);
    ~TkitCustomWndProcHook() override;

    Classes::TNotifyEvent OnChangeHandle;
    Classes::TNotifyEvent OnChangeWinControl;
    TkitMessageEvent OnMessageAfter;
    TkitMessageEvent OnMessageBefore;

    bool Active() const { return active_; }
    void SetActive(bool value);
    // Press anywhere on the window's client area to move the window.
    bool AutoDrag = false;
    // The window hooked: the explicit one when set, else the control's.
    QWidget* GetHandle() const;
    void SetHandle(QWidget* handle);
    // The explicit control, else the owner when it is a windowed control.
    Controls::TWinControl* GetWinControl() const;
    void SetWinControl(Controls::TWinControl* control);

    // Whether the hook is linked into its window's chain now.
    bool Linked() const { return linked_; }

    virtual void Hook();
    virtual void UnHook();

    void Loaded() override;
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

    // One message through this hook: before, the rest of the chain (ending at the window's own
    // handling) unless handled, after.  passOn runs the rest of the chain.
    virtual void WndProc(TMessage& message, const std::function<void(TMessage&)>& passOn);

private:
    friend class THookChain;
    bool active_ = false;
    bool linked_ = false;
    QPointer<QWidget> handle_;            // the explicit window
    Controls::TWinControl* winControl_ = nullptr;
    QPointer<QWidget> linkedTo_;          // the window whose chain holds this hook
};

class TkitWndProcHook : public TkitCustomWndProcHook {
    FG_CLASS(TkitWndProcHook, TkitCustomWndProcHook)
public:
    using TkitCustomWndProcHook::TkitCustomWndProcHook;
};

// Every hook alive, in order of creation (exists while any hook does).
const std::vector<TkitCustomWndProcHook*>& WndProcHookList();

}  // namespace kitComponents
