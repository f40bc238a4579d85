/*
 * Turns the Qt events of a widget into window messages and leads them through the hooks linked to
 * that widget. Switching a hook on makes or finds the widget's THookChain, whose event filter
 * translates each event with MessageOfEvent and calls WndProc hook by hook until the widget's own
 * event() runs. The chain holds no hook list of its own: it picks its hooks from the process-wide
 * list by their link fields at each event. Those fields must therefore be cleared before a chain
 * is released, since a chain with linked hooks is kept.
 */
#include "components/kitComponents/kitComponents_WndProcHook.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWindow>

#include <algorithm>
#include <map>
#include <memory>

#include "framework/runtime/text/Strings.h"

namespace kitComponents {

namespace {

// A local static is built on first use, so a hook can register whatever the order in which static
// objects start up.
std::vector<TkitCustomWndProcHook*>& HookList()
{
    static std::vector<TkitCustomWndProcHook*> list;
    return list;
}

// Puts x in the low and y in the high 16 bits: (10, 20) gives 20 * 65536 + 10 = 1310730. The masks
// keep a negative x from spilling into the half of y; -1 becomes 0xFFFF.
intptr_t PackPoint(int x, int y) { return static_cast<intptr_t>((x & 0xFFFF) | ((y & 0xFFFF) << 16)); }

}  // namespace

const std::vector<TkitCustomWndProcHook*>& WndProcHookList() { return HookList(); }

TMessage MessageOfEvent(QEvent* event)
{
    TMessage m;
    // The default for key, focus, paint, close and unnumbered events; mouse and resize events
    // overwrite it with packed coordinates. The pointer is good only while the event is being
    // delivered, so a handler must not keep it.
    m.LParam = reinterpret_cast<intptr_t>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const bool right = me->button() == Qt::RightButton;
        switch (event->type()) {
        case QEvent::MouseButtonPress: m.Msg = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN; break;
        case QEvent::MouseButtonRelease: m.Msg = right ? WM_RBUTTONUP : WM_LBUTTONUP; break;
        case QEvent::MouseButtonDblClick: m.Msg = WM_LBUTTONDBLCLK; break;
        default: m.Msg = WM_MOUSEMOVE; break;
        }
        const QPoint p = me->position().toPoint();
        // This is Qt's mask of the buttons held after the event, so on a release the released
        // button is no longer in it.
        m.WParam = static_cast<uintptr_t>(me->buttons());
        m.LParam = PackPoint(p.x(), p.y());
        return m;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        m.Msg = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        // The value is a Qt key code and not a Windows virtual key: Escape arrives as 0x01000000.
        m.WParam = static_cast<uintptr_t>(static_cast<QKeyEvent*>(event)->key());
        return m;
    case QEvent::Resize: {
        const QSize s = static_cast<QResizeEvent*>(event)->size();
        m.Msg = WM_SIZE;
        m.LParam = PackPoint(s.width(), s.height());
        return m;
    }
    case QEvent::FocusIn: m.Msg = WM_SETFOCUS; return m;
    case QEvent::FocusOut: m.Msg = WM_KILLFOCUS; return m;
    case QEvent::Paint: m.Msg = WM_PAINT; return m;
    case QEvent::Close: m.Msg = WM_CLOSE; return m;
    // The type can be recovered by subtracting the base: QEvent::Enter, type 10, arrives as
    // 0xC00A.
    default: m.Msg = kQtEventMessage + static_cast<uint32_t>(event->type()); return m;
    }
}

// The chain of one window: an event filter on its widget that runs every linked hook, the one
// created last first, and ends at the widget's own event handling.
class THookChain : public QObject {
public:
    explicit THookChain(QWidget* window) : window_(window)
    {
        window->installEventFilter(this);
        // The window goes: its hooks are unlinked (no re-hook, the control goes too).
        QObject::connect(window, &QObject::destroyed, this, [this] { WindowGone(); });
    }

    // The chain of window, made on first use.
    static THookChain* Of(QWidget* window)
    {
        auto& all = Chains();
        auto it = all.find(window);
        if (it != all.end())
            return it->second;
        // The chain has no parent and no owning pointer. It lives until Release or WindowGone
        // takes it out of the map and deletes it.
        auto* chain = new THookChain(window);
        all[window] = chain;
        return chain;
    }
    // Ends the chain of window when no hook is linked to it any more.
    static void Release(QWidget* window)
    {
        auto& all = Chains();
        auto it = all.find(window);
        // Another hook still linked to the window keeps the chain. A hook being switched off must
        // have cleared its own linked_ by now, or it would count here itself.
        if (it == all.end() || !Linked(window).empty())
            return;
        THookChain* chain = it->second;
        all.erase(it);
        window->removeEventFilter(chain);
        // A handler may switch its hook off while eventFilter of this very chain is on the stack,
        // so deletion waits for the event loop.
        chain->deleteLater();
    }
    // The hooks linked to window, in list order (creation order).
    static std::vector<TkitCustomWndProcHook*> Linked(QWidget* window)
    {
        std::vector<TkitCustomWndProcHook*> out;
        for (TkitCustomWndProcHook* h : HookList())
            if (h->linked_ && h->linkedTo_ == window)
                out.push_back(h);
        return out;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While the widget handles an event itself, further events sent to it go straight through
        // and the hooks do not see them.
        if (watched != window_ || running_)
            return false;
        // The chain is fixed for this event: a hook that a handler switches on now takes part from
        // the next event.
        std::vector<TkitCustomWndProcHook*> hooks = Linked(window_);
        if (hooks.empty())
            return false;
        TMessage message = MessageOfEvent(event);
        // Hook i passes the message to hook i-1; the first one to the window itself.
        std::function<void(size_t, TMessage&)> run = [&](size_t i, TMessage& m) {
            if (i == 0) {
                running_ = true;
                // QWidget::event is protected; through QObject it is the same virtual call.
                m.Result = static_cast<QObject*>(window_)->event(event) ? 1 : 0;
                running_ = false;
                return;
            }
            hooks[i - 1]->WndProc(m, [&](TMessage& next) { run(i - 1, next); });
        };
        // With hooks A and B created in that order, run(2) calls B, its passOn runs A through
        // run(1), and A's passOn reaches the widget through run(0).
        run(hooks.size(), message);
        return true;  // delivered by the chain, or held back by a hook
    }

private:
    static std::map<QWidget*, THookChain*>& Chains()
    {
        static std::map<QWidget*, THookChain*> chains;
        return chains;
    }
    void WindowGone()
    {
        for (TkitCustomWndProcHook* h : Linked(window_)) {
            h->linked_ = false;
            h->linkedTo_ = nullptr;
        }
        // The map is keyed by address, and a later widget may be given the same one, so the entry
        // must go with the window.
        Chains().erase(window_);
        deleteLater();
    }

    QWidget* window_;
    bool running_ = false;  // the window's own handling runs; its events pass untouched
};

// ---- TkitCustomWndProcHook -----------------------------------------------------------------

TkitCustomWndProcHook::TkitCustomWndProcHook(Classes::TComponent* owner) : TkitComponent(owner)
{
    // The position in this list decides the place in the chain: later hooks see a message earlier.
    HookList().push_back(this);
}

TkitCustomWndProcHook::~TkitCustomWndProcHook()
{
    // Unlinks the hook first, so that its window's chain can end if this was the last one. Within
    // a destructor the virtual UnHook is this class's version, not that of a derived class.
    SetActive(false);
    auto& list = HookList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty())
        list.shrink_to_fit();
}

Controls::TWinControl* TkitCustomWndProcHook::GetWinControl() const
{
    if (winControl_)
        return winControl_;
    return dynamic_cast<Controls::TWinControl*>(Owner());
}

QWidget* TkitCustomWndProcHook::GetHandle() const
{
    // An explicit window wins over the control. When that window is destroyed the guarded pointer
    // turns null and the control's window counts again.
    if (handle_)
        return handle_.data();
    Controls::TWinControl* c = GetWinControl();
    // A control being loaded or destroyed counts as having no window. A hook switched on during
    // loading thus stays unlinked until Loaded tries again.
    if (!c || c->InState(Classes::csReading | Classes::csDestroying))
        return nullptr;
    return c;
}

void TkitCustomWndProcHook::SetWinControl(Controls::TWinControl* control)
{
    if (control == winControl_)
        return;
    const bool was = active_;
    // The hook leaves the old window before the control changes and joins the new one afterwards;
    // the change event comes last, when the links are settled.
    SetActive(false);
    winControl_ = control;
    // winControl_ is a plain pointer, so the control has to announce its removal for Notification
    // to clear it.
    if (Controls::TWinControl* c = GetWinControl(); c && c != Owner())
        c->FreeNotification(this);
    SetActive(was);
    if (OnChangeWinControl)
        OnChangeWinControl(this);
}

void TkitCustomWndProcHook::SetHandle(QWidget* handle)
{
    if (handle == handle_.data())
        return;
    const bool was = active_;
    SetActive(false);
    handle_ = handle;
    SetActive(was);
    if (OnChangeHandle)
        OnChangeHandle(this);
}

void TkitCustomWndProcHook::SetActive(bool value)
{
    if (value == active_)
        return;
    if (value)
        Hook();
    else
        UnHook();
}

void TkitCustomWndProcHook::Hook()
{
    if (!InState(Classes::csDesigning)) {
        // Without a window the hook still becomes active but is not linked; in design mode it is
        // not linked either, so that Active can be set and stored without touching messages.
        if (QWidget* w = GetHandle()) {
            THookChain::Of(w);
            linked_ = true;
            linkedTo_ = w;
        }
    }
    active_ = true;
}

void TkitCustomWndProcHook::UnHook()
{
    if (!InState(Classes::csDesigning) && linked_) {
        // The window comes from linkedTo_ and not from GetHandle, which may name another window by
        // now. It is null when the hooked widget is already gone, and there is then no chain to
        // release.
        QWidget* w = linkedTo_.data();
        linked_ = false;
        linkedTo_ = nullptr;
        if (w)
            THookChain::Release(w);
    }
    active_ = false;
}

void TkitCustomWndProcHook::Loaded()
{
    TkitComponent::Loaded();
    if (active_ && !linked_)
        Hook();
}

void TkitCustomWndProcHook::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TkitComponent::Notification(component, operation);
    if (operation != Classes::TOperation::opRemove)
        return;
    // Only the explicit control is dropped here. An active hook then moves to its owner's window,
    // if the owner is a windowed control.
    if (component == GetWinControl() && component == winControl_)
        SetWinControl(nullptr);
    else if (component == this)
        SetActive(false);
}

void TkitCustomWndProcHook::WndProc(TMessage& message, const std::function<void(TMessage&)>& passOn)
{
    if (!GetHandle())
        return;  // no window: the message is dropped
    bool handled = false;
    // A handler's exception must not unwind through Qt's event delivery.
    Classes::SafeInvoke(this, [&] {
        if (OnMessageBefore)
            OnMessageBefore(this, message, handled);
    });
    if (!handled) {
        // The press that starts a drag is not passed on, so neither hooks created earlier nor the
        // window see it; OnMessageAfter still runs, with handled false.
        if (message.Msg == WM_LBUTTONDOWN && AutoDrag) {
            // The system moves the window as if its caption had been grabbed.
            if (QWidget* top = GetHandle()->window(); top && top->windowHandle())
                top->windowHandle()->startSystemMove();
        } else {
            passOn(message);
        }
    }
    // Runs for handled messages too. If the message was passed on, Result already holds the
    // window's answer.
    Classes::SafeInvoke(this, [&] {
        if (OnMessageAfter)
            OnMessageAfter(this, message, handled);
    });
}

bool TkitCustomWndProcHook::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Active"))
        SetActive(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "AutoDrag"))
        AutoDrag = reader.ReadBoolean();
    else
        return TkitComponent::ReadProperty(name, reader);
    return true;
}

void TkitCustomWndProcHook::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    // Only values that differ from the default false are written; a missing entry leaves the
    // default on reading.
    if (active_)
        writer.WriteBoolean("Active", true);
    if (AutoDrag)
        writer.WriteBoolean("AutoDrag", true);
}

}  // namespace kitComponents
