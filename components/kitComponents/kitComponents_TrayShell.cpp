// The tray shell on Qt's QSystemTrayIcon: one Qt icon per (window, identifier), the user's
// actions posted back to the component's window as the mouse messages of a tray icon, balloons
// as the icon's messages with their shown, clicked and timed-out notifications, and a new
// status-notifier watcher on the session bus announced as WM_TASKBARCREATED.
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <map>
#include <set>
#include <utility>

#include "components/kitComponents/kitComponents_TrayIcon.h"
#include "framework/visual/text/QtText.h"

namespace kitComponents {

namespace {

// The well-known bus name that a tray host registers. Its appearance on the session bus is what
// TQtTrayShell takes as the tray having started anew.
constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

// Messages reach the window later, from the event loop, as the desktop's notifications do:
// a handler may then free the component (and so this icon) without pulling the ground away.
void Post(TMessageWindow* window, uint32_t msg, int id, intptr_t code)
{
    if (!window)
        return;
    // The guarded pointer turns null when the window is destroyed, so a message still waiting then
    // is dropped in the lambda instead of reaching freed memory.
    QPointer<TMessageWindow> target(window);
    QTimer::singleShot(0, window, [target, msg, id, code] {
        if (!target)
            return;
        // The icon's identifier travels as the second field and the mouse or balloon code as the
        // third, so one callback number serves several icons of a window.
        TMessage message{msg, static_cast<uintptr_t>(id), code, 0};
        target->Send(message);
    });
}

QSystemTrayIcon::MessageIcon BalloonIcon(TkitTrayIconInfoType type)
{
    switch (type) {
    case tiiInfo: return QSystemTrayIcon::Information;
    case tiiWarning: return QSystemTrayIcon::Warning;
    case tiiError: return QSystemTrayIcon::Critical;
    default: return QSystemTrayIcon::NoIcon;
    }
}

// One tray icon with its balloon timer. The connected lambdas capture this, so the object must
// stay at its address, which the shell's unique_ptr ensures. Sender and context of each connection
// are members, so the connections end with the object.
class TQtIcon {
public:
    TQtIcon(const TkitNotifyIconData& data) : window_(data.Window), id_(data.ID), message_(data.CallbackMessage)
    {
        balloonTimer_.setSingleShot(true);
        QObject::connect(&balloonTimer_, &QTimer::timeout, &icon_,
                         [this] { Post(window_, message_, id_, NIN_BALLOONTIMEOUT); });
        QObject::connect(&icon_, &QSystemTrayIcon::messageClicked, &icon_, [this] {
            // A clicked balloon must not report a timeout as well, so the timer stops before the
            // click is posted.
            balloonTimer_.stop();
            Post(window_, message_, id_, NIN_BALLOONUSERCLICK);
        });
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_, [this](QSystemTrayIcon::ActivationReason why) {
            switch (why) {
            case QSystemTrayIcon::Trigger:
                // Qt reports one activation for a whole click, while a tray icon's window expects
                // button messages, so the press and its release are both posted, in that order.
                Post(window_, message_, id_, WM_LBUTTONDOWN);
                Post(window_, message_, id_, WM_LBUTTONUP);
                break;
            case QSystemTrayIcon::DoubleClick: Post(window_, message_, id_, WM_LBUTTONDBLCLK); break;
            case QSystemTrayIcon::Context:
                Post(window_, message_, id_, WM_RBUTTONDOWN);
                Post(window_, message_, id_, WM_RBUTTONUP);
                break;
            case QSystemTrayIcon::MiddleClick:
                Post(window_, message_, id_, WM_MBUTTONDOWN);
                Post(window_, message_, id_, WM_MBUTTONUP);
                break;
            default: break;
            }
        });
    }

    void Apply(const TkitNotifyIconData& data)
    {
        // Flags says which fields of data count; the others keep their earlier values. The
        // callback number is taken first so that a balloon in the same request already reports
        // under the new one.
        if (data.Flags & NIF_MESSAGE)
            message_ = data.CallbackMessage;
        // A null image with NIF_ICON set clears the icon; without the flag the present icon stays.
        if (data.Flags & NIF_ICON)
            icon_.setIcon(data.Icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(data.Icon)));
        if (data.Flags & NIF_TIP)
            icon_.setToolTip(QtText::ToQString(data.Tip));
        if (data.Flags & NIF_INFO) {
            icon_.showMessage(QtText::ToQString(data.InfoTitle), QtText::ToQString(data.InfoText),
                              BalloonIcon(data.InfoFlags), static_cast<int>(data.InfoTimeout));
            Post(window_, message_, id_, NIN_BALLOONSHOW);
            // QSystemTrayIcon has no signal for a balloon that runs out, so this timer stands in
            // for it, with the same milliseconds as the balloon. Another balloon restarts it, and
            // the earlier one then reports no timeout.
            balloonTimer_.start(static_cast<int>(data.InfoTimeout));
        }
    }
    void Show() { icon_.show(); }
    TMessageWindow* Window() const { return window_; }
    int Id() const { return id_; }

private:
    // Reads as null once the window is gone; Post then returns at once.
    QPointer<TMessageWindow> window_;
    int id_;
    uint32_t message_;
    QSystemTrayIcon icon_;
    QTimer balloonTimer_;
};

class TQtTrayShell : public TkitTrayShell {
public:
    TQtTrayShell()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus watcher_ stays null: icons still work through NotifyIcon, but no
        // restart of the tray is announced.
        if (!bus.isConnected())
            return;
        watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kWatcherService), bus,
                                                         QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, watcher_.get(),
                         [this] { AnnounceNewTray(); });
    }

    bool NotifyIcon(TkitTrayRequest request, const TkitNotifyIconData& data) override
    {
        // Identifiers need to be unique only within a window: (w1, 1) and (w2, 1) are two icons.
        const std::pair<TMessageWindow*, int> key{data.Window, data.ID};
        auto it = icons_.find(key);
        switch (request) {
        case TkitTrayRequest::NIM_ADD: {
            // A second add under the same key is refused and leaves the existing icon as it was;
            // changes go through NIM_MODIFY.
            if (it != icons_.end())
                return false;
            auto icon = std::make_unique<TQtIcon>(data);
            // Picture and tip are set before the icon is shown, so it does not appear empty first.
            icon->Apply(data);
            icon->Show();
            icons_.emplace(key, std::move(icon));
            return true;
        }
        case TkitTrayRequest::NIM_MODIFY:
            if (it == icons_.end())
                return false;
            it->second->Apply(data);
            return true;
        case TkitTrayRequest::NIM_DELETE:
            if (it == icons_.end())
                return false;
            // Destroying the TQtIcon takes it out of the tray and cancels a running balloon
            // timeout. Messages already posted still arrive, because their lambdas hold copies of
            // the values and do not refer to the icon.
            icons_.erase(it);
            return true;
        }
        return false;
    }

private:
    // The desktop's tray started anew: each window with icons hears it once.
    void AnnounceNewTray()
    {
        // The set removes repeats: icons (w, 1) and (w, 2) give one entry w and thus one message.
        std::set<TMessageWindow*> windows;
        for (const auto& [key, icon] : icons_)
            windows.insert(key.first);
        for (TMessageWindow* window : windows)
            Post(window, WM_TASKBARCREATED, 0, 0);
    }

    std::map<std::pair<TMessageWindow*, int>, std::unique_ptr<TQtIcon>> icons_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

}  // namespace

std::unique_ptr<TkitTrayShell> kitQtTrayShell() { return std::make_unique<TQtTrayShell>(); }

}  // namespace kitComponents
