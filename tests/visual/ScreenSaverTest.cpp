// Holding the screen saver off: the inhibitor asks the service once and ends its own request
// when it goes; over a private message bus (a dbus-daemon of its own) the request reaches a
// stand-in of the desktop's org.freedesktop.ScreenSaver service with the right names, and
// without the service nothing is asked and nothing waits.
#include "framework/visual/forms/ScreenSaver.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ScreenSaverTestSource {

using namespace ScreenSaver;

namespace {

// Puts a service back when the test ends.
class ServiceScope {
public:
    explicit ServiceScope(TScreenSaverService service) : previous_(SetScreenSaverService(std::move(service))) {}
    ~ServiceScope() { SetScreenSaverService(previous_); }
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;

private:
    TScreenSaverService previous_;
};

// The desktop's service as a stand-in on the bus: it records the calls it answers.
class FakeScreenSaver : public QDBusVirtualObject {
public:
    static constexpr uint kCookie = 4711;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != "org.freedesktop.ScreenSaver")
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList call{message.member()};
        for (const QVariant& a : message.arguments())
            call << a.toString();
        calls_.push_back(call.join("|").toStdString());
        if (message.member() == "Inhibit")
            connection.send(message.createReply(QVariant::fromValue(kCookie)));
        else
            connection.send(message.createReply());
        return true;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace

TEST(ScreenSaver, InhibitorEndsTheRequestItMade)
{
    std::vector<std::string> calls;
    bool take = true;
    ServiceScope scope({[&](const std::string& app, const std::string& reason) -> std::optional<uint32_t> {
                            calls.push_back("inhibit " + app + " / " + reason);
                            return take ? std::optional<uint32_t>(7) : std::nullopt;
                        },
                        [&](uint32_t cookie) { calls.push_back("uninhibit " + std::to_string(cookie)); }});
    {
        TScreenSaverInhibitor inhibitor("Pelorin Guide", "Slide show");
        EXPECT_TRUE(inhibitor.Inhibiting());
        EXPECT_EQ(calls, std::vector<std::string>{"inhibit Pelorin Guide / Slide show"});
    }
    EXPECT_EQ(calls.back(), "uninhibit 7");
    // A request the service did not take is not ended.
    take = false;
    calls.clear();
    {
        TScreenSaverInhibitor inhibitor("Pelorin Guide", "Slide show");
        EXPECT_FALSE(inhibitor.Inhibiting());
    }
    EXPECT_EQ(calls, std::vector<std::string>{"inhibit Pelorin Guide / Slide show"});
}

TEST(ScreenSaver, RequestReachesTheDesktopServiceOverTheBus)
{
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(5000))
        GTEST_SKIP() << "no dbus-daemon";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        QDBusConnection client = QDBusConnection::connectToBus(address, "fg-screensaver-client");
        QDBusConnection desktop = QDBusConnection::connectToBus(address, "fg-screensaver-desktop");
        ASSERT_TRUE(client.isConnected());
        ServiceScope scope(ScreenSaverServiceOn(client));

        // No service on the bus: nothing is asked.
        {
            TScreenSaverInhibitor inhibitor("Pelorin Guide", "Slide show");
            EXPECT_FALSE(inhibitor.Inhibiting());
        }

        // The service answers in a thread of its own, as the desktop answers in its process.
        QThread serviceThread;
        auto* fake = new FakeScreenSaver;  // freed in its own thread as that thread ends
        fake->moveToThread(&serviceThread);
        serviceThread.start();
        ASSERT_TRUE(desktop.registerVirtualObject("/org/freedesktop/ScreenSaver", fake));
        ASSERT_TRUE(desktop.registerService("org.freedesktop.ScreenSaver"));
        {
            TScreenSaverInhibitor inhibitor("Pelorin Guide", "Slide show");
            EXPECT_TRUE(inhibitor.Inhibiting());
            EXPECT_EQ(fake->Calls(), std::vector<std::string>{"Inhibit|Pelorin Guide|Slide show"});
        }
        EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"Inhibit|Pelorin Guide|Slide show", "UnInhibit|4711"}));
        desktop.unregisterObject("/org/freedesktop/ScreenSaver");
        fake->deleteLater();
        serviceThread.quit();
        serviceThread.wait();
    }
    QDBusConnection::disconnectFromBus("fg-screensaver-client");
    QDBusConnection::disconnectFromBus("fg-screensaver-desktop");
    daemon.kill();
    daemon.waitForFinished();
}

TEST(ScreenSaver, WithoutASessionBusNothingIsAskedOrWaitedFor)
{
    TScreenSaverInhibitor inhibitor("Pelorin Guide", "Slide show");
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "this run has a session bus";
    EXPECT_FALSE(inhibitor.Inhibiting());
}

}  // namespace ScreenSaverTestSource
