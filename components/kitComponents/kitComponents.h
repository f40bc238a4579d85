// The base of the component library's non-visual components and its message timer.
//
// TkitComponent adds only the About text that descendants publish (never stored).
// TkitCustomTimer owns a hidden message window (a QObject): every message sent to the window
// reaches the virtual WndProc, so a descendant may watch its own messages; the window's
// timer sends it WM_TIMER every Interval milliseconds while Interval is not 0, Enabled is
// true and OnTimer is assigned, and WndProc turns that into Timer, which raises OnTimer.  An
// exception escaping OnTimer goes to the application's handler and the timer goes on; an
// OnTimer handler may free the timer that called it.
//
// The timers behind the windows come from a replaceable source (SetMessageTimerSource), so
// tests can tick a timer by hand.  User-interface thread: the window and its ticks belong to
// the thread that made the component.
//
// The unit's start-up (InitializeUnit, run by ComponentsStartup) registers the classes of all
// its components, so that window resources holding any of them can be read, and the
// "TaskbarCreated" message, which the tray icon listens for.
//
// Sources: kitComponents.cpp (the base, the timer, the start-up).  Parts with a header of their
// own, each declaring its components: kitComponents_FileAssociation (with the desktop-file side
// in kitComponents_FileAssociationXdg.cpp), kitComponents_FileOperation,
// kitComponents_FileStorage, kitComponents_Monitors, kitComponents_OneInstance,
// kitComponents_Session, kitComponents_StartButton, kitComponents_Threads, kitComponents_TrayIcon
// (with the status-notifier side in kitComponents_TrayShell.cpp), kitComponents_WndProcHook.
//
// Decisions: docs/component-controls.md, section "Message windows and the timer";
// docs/component-utilities.md, section "Start-up of the non-visual components".
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/visual/core/Classes.h"

namespace kitComponents {

// A message to a message window (the framework's typed form of a window message).
struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

// The window messages the library's components know, by their platform numbers.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
// The first message number free for a component's own use.
constexpr uint32_t WM_USER = 0x0400;
// The identifier of a message timer.
constexpr uintptr_t kTimerId = 1;

// Out of a system resource (no timer to be had).
class EOutOfResources : public Exceptions::Exception {
public:
    using Exception::Exception;
};
// The framework's message for a timer that cannot be had.
inline constexpr const char* SNoTimers = "Not enough timers available";

// One repeating timer of a message window.  Start (re)starts the countdown: the first tick
// comes a full interval later; it answers false when no timer can be had.
class TMessageTimer {
public:
    virtual ~TMessageTimer() = default;
    virtual bool Start(uint32_t intervalMs) = 0;
    virtual void Stop() = 0;
};
// Makes the timer of a window; tick is what each expiry calls.
using TMessageTimerSource = std::function<std::unique_ptr<TMessageTimer>(std::function<void()> tick)>;
// Replaces the source of new timers (an empty one restores QTimer); returns the previous one.
TMessageTimerSource SetMessageTimerSource(TMessageTimerSource source);

// A hidden window that hands every message sent to it to its handler.  Destroy it with
// Release: a window released while it delivers a message goes once the delivery is over.
class TMessageWindow : public QObject {
public:
    using THandler = std::function<void(TMessage&)>;
    explicit TMessageWindow(THandler handler);

    // Delivers message to the handler (nothing once the window is released).
    void Send(TMessage& message);
    // Starts the window's timer: WM_TIMER with wParam kTimerId every intervalMs.  False when no
    // timer can be had.
    bool SetTimer(uint32_t intervalMs);
    void KillTimer();
    bool TimerRunning() const { return timerRunning_; }
    // Ends the window: no message reaches the handler afterwards.
    void Release();

private:
    ~TMessageWindow() override;
    THandler handler_;
    std::unique_ptr<TMessageTimer> timer_;
    bool timerRunning_ = false;
    int delivering_ = 0;
    bool released_ = false;
};

// The framework's window allocation for a component: a message window delivering to handler.
TMessageWindow* AllocateHWnd(TMessageWindow::THandler handler);
// Releases a window from AllocateHWnd (nullptr is ignored).
void DeallocateHWnd(TMessageWindow* window);

class TkitComponent : public Classes::TComponent {
    FG_CLASS(TkitComponent, TComponent)
public:
    explicit TkitComponent(Classes::TComponent* owner) : TComponent(owner) {}
    // Stored nowhere and without behaviour.
    std::string About;
};

class TkitCustomTimer : public TkitComponent {
    FG_CLASS(TkitCustomTimer, TkitComponent)
public:
    static constexpr uint32_t kDefaultInterval = 1000;

    explicit TkitCustomTimer(Classes::TComponent* owner);
    ~TkitCustomTimer() override;

    uint32_t Interval() const { return interval_; }
    // Stores a different interval and restarts the countdown (0 stops the timer).  Throws
    // EOutOfResources when no timer can be had (the value stays stored).
    void SetInterval(uint32_t value);
    bool Enabled() const { return enabled_; }
    // Stores a different value and starts or stops the timer; throws as SetInterval.
    void SetEnabled(bool value);
    const Classes::TNotifyEvent& OnTimer() const { return onTimer_; }
    // Always stores the handler and restarts the countdown (an empty one stops the timer).
    void SetOnTimer(Classes::TNotifyEvent handler);

    TMessageWindow* WindowHandle() const { return window_; }
    // Sends message to the component's window (what the window system does).
    void Perform(TMessage& message) { window_->Send(message); }

protected:
    // Every message of the window.  WM_TIMER runs Timer (an escaping exception goes to the
    // application's handler); the rest get the default answer (Result 0).
    virtual void WndProc(TMessage& message);
    // Raises OnTimer with the component as sender.
    virtual void Timer();
    // Stops the window's timer and starts it again when it should run.
    void UpdateTimer();

private:
    uint32_t interval_ = kDefaultInterval;
    Classes::TNotifyEvent onTimer_;
    bool enabled_ = true;
    TMessageWindow* window_ = nullptr;
};

// ---- start-up ----

// The registered message number of "TaskbarCreated"; 0 before start-up and after shut-down.
extern uint32_t WM_TASKBARCREATED;

void InitializeUnit();
// Forgets the message number; the classes stay registered, as every library's do.
void FinalizeUnit();

}  // namespace kitComponents
