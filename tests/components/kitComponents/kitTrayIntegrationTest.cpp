// The tray icon on Qt's system tray, run by tests/scripts/tray-integration on a private session
// bus with a status-notifier watcher mock and an X server of its own: showing the icon
// registers an item with the watcher.  Outside that run these tests are skipped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "components/kitComponents/kitComponents_TrayIcon.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitTrayIntegrationTestSource {

using namespace kitComponents;

namespace {

constexpr int kWaitMs = 20000;

std::string ReadLog(const char* path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lets events run until the log holds what, or the time is up.
bool WaitForLog(const char* path, const std::string& what)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        if (ReadLog(path).find(what) != std::string::npos)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return false;
}

// Lets events run until the desktop's tray answers as there, or the time is up: the watcher
// may come up on the bus a moment after the program.
bool WaitForTray()
{
    QElapsedTimer timer;
    timer.start();
    while (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (timer.elapsed() >= kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

}  // namespace

TEST(TrayIntegration, ShowingTheIconRegistersItWithTheWatcher)
{
    const char* log = std::getenv("FG_TRAY_WATCHER_LOG");
    if (!std::getenv("FG_TRAY_INTEGRATION") || !log)
        GTEST_SKIP() << "runs under tests/scripts/tray-integration";
    ASSERT_TRUE(WaitForLog(log, "ready")) << "the watcher mock did not start";
    ASSERT_TRUE(WaitForTray()) << "no system tray within " << kWaitMs / 1000 << " s";

    auto previous = kitSetTrayShell(nullptr);  // Qt's own shell
    {
        TkitTrayIcon icon(nullptr);
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(qRgb(0, 128, 255));
        Graphics::TIcon image;
        image.SetImage(picture);
        icon.SetIcon(image);
        icon.SetHint("Pelorin Guide");
        icon.SetVisible(true);
        EXPECT_TRUE(WaitForLog(log, "registered ")) << ReadLog(log);
        icon.SetVisible(false);
    }
    kitSetTrayShell(std::move(previous));
}

}  // namespace kitTrayIntegrationTestSource
