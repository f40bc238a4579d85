/*
 * Asks the desktop over D-Bus to hold off its screen saver and ties that request to an object's
 * lifetime. The inhibitor's constructor calls the replaceable service kept in Service() and stores
 * the cookie it gets; the destructor hands the cookie to the service in force at that moment. The
 * service therefore has to stay the same while an inhibitor lives, or the cookie reaches one that
 * did not issue it.
 */
#include "framework/visual/forms/ScreenSaver.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "framework/visual/text/QtText.h"

namespace ScreenSaver {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// A desktop that does not answer this soon is not waited for: the show goes on.
constexpr int kCallTimeoutMs = 2000;

// Whether the bus is there and carries the service.
bool ServiceAvailable(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // An error reply from the bus is not valid and counts as "not registered".
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    return registered.isValid() && registered.value();
}

std::optional<uint32_t> InhibitOver(const QDBusConnection& bus, const std::string& application,
                                    const std::string& reason)
{
    if (!ServiceAvailable(bus))
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    call << QtText::ToQString(application) << QtText::ToQString(reason);
    // A refusal or a timeout comes back as a message of another type than ReplyMessage, so both
    // end as no cookie.
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // The optional, not the number, tells success: a cookie of 0 is a taken request like another.
    const uint32_t cookie = reply.arguments().first().toUInt(&ok);
    return ok ? std::optional<uint32_t>(cookie) : std::nullopt;
}

void UnInhibitOver(const QDBusConnection& bus, uint32_t cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    // The cookie must stay a 32-bit unsigned value, as its C++ type sets the type sent on the bus.
    call << cookie;
    (void)QDBusConnection(bus).call(call, QDBus::Block, kCallTimeoutMs);
}

TScreenSaverService& Service()
{
    static TScreenSaverService service = DesktopScreenSaverService();
    return service;
}

}  // namespace

// The session bus is looked up at each call: it may come or go while the program runs.
TScreenSaverService DesktopScreenSaverService()
{
    return {[](const std::string& application, const std::string& reason) {
                return InhibitOver(QDBusConnection::sessionBus(), application, reason);
            },
            [](uint32_t cookie) { UnInhibitOver(QDBusConnection::sessionBus(), cookie); }};
}

TScreenSaverService ScreenSaverServiceOn(const QDBusConnection& bus)
{
    // Both functions hold their own copy of the connection, so the service may outlive the
    // caller's object.
    return {[bus](const std::string& application, const std::string& reason) {
                return InhibitOver(bus, application, reason);
            },
            [bus](uint32_t cookie) { UnInhibitOver(bus, cookie); }};
}

TScreenSaverService SetScreenSaverService(TScreenSaverService service)
{
    TScreenSaverService previous = Service();
    Service() = service.Inhibit && service.UnInhibit ? std::move(service) : DesktopScreenSaverService();
    return previous;
}

TScreenSaverInhibitor::TScreenSaverInhibitor(const std::string& application, const std::string& reason)
    : cookie_(Service().Inhibit(application, reason))
{
}

TScreenSaverInhibitor::~TScreenSaverInhibitor()
{
    // A request that was not taken left no cookie, and nothing is sent for it.
    if (cookie_)
        Service().UnInhibit(*cookie_);
}

}  // namespace ScreenSaver
