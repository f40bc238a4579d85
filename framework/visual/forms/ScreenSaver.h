// Keeping the desktop's screen saver and screen blanking away while something is watched (the
// slide show): a TScreenSaverInhibitor asks the desktop's screen-saver service
// (org.freedesktop.ScreenSaver on the session bus, which GNOME, KDE, Xfce and others offer)
// to hold off for as long as the object lives.  Without a session bus or such a service the
// request quietly does nothing: a screen saver that starts is an annoyance, not an error.
// Tests replace the service.  User-interface thread.
//
// Decisions: docs/slide-show.md, section "The window".
#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ScreenSaver {

// The service as the inhibitor uses it.
struct TScreenSaverService {
    // Asks the screen saver to hold off; the cookie that ends the request, or none when the
    // request was not taken.
    std::function<std::optional<uint32_t>(const std::string& application, const std::string& reason)> Inhibit;
    // Ends a request.
    std::function<void(uint32_t cookie)> UnInhibit;
};

// Replaces the service (a service without both functions restores the desktop's); returns
// the one in force before.
TScreenSaverService SetScreenSaverService(TScreenSaverService service);

// The desktop's service over the session bus (what is in force unless replaced).
TScreenSaverService DesktopScreenSaverService();
// The service over another bus connection.
TScreenSaverService ScreenSaverServiceOn(const QDBusConnection& bus);

class TScreenSaverInhibitor {
public:
    TScreenSaverInhibitor(const std::string& application, const std::string& reason);
    ~TScreenSaverInhibitor();
    TScreenSaverInhibitor(const TScreenSaverInhibitor&) = delete;
    TScreenSaverInhibitor& operator=(const TScreenSaverInhibitor&) = delete;

    // Whether the service took the request.
    bool Inhibiting() const { return cookie_.has_value(); }

private:
    std::optional<uint32_t> cookie_;
};

}  // namespace ScreenSaver
