// Screen capture and the occlusion test.  The capture under a real X server (Xvfb) is
// compared with ImageMagick's import of the same rectangle; that part runs in a child process
// on the xcb platform and is skipped where no X server can be started.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <fstream>

#include "effects/TransEff.h"
#include "effects/teRender.h"
#include "tests/effects/RenderFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace CaptureTestSource {

using namespace teRender;
using namespace RenderFixtures;
using Graphics::TPixelFormat;

namespace {

class Capture : public ::testing::Test {
protected:
    void TearDown() override { FinalizeUnit(); }
};

constexpr const char* kXvfbChildEnv = "FG_XVFB_CAPTURE_CHILD";

}  // namespace

TEST_F(Capture, OffscreenCaptureShowsOurWindowsOverBlack)
{
    TTestForm host(120, 80, Colors::clNavy);
    host.form->SetBounds(30, 20, 120, 80);
    new TSolid(host.form, 10, 10, 30, 30, Colors::clRed);
    host.Show();
    const TRect r = Types::Rect(20, 10, 100, 60);
    auto shot = CaptureScreenRect(r, TPixelFormat::pf24bit);
    EXPECT_EQ(shot->PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(shot->Width(), 80);
    EXPECT_EQ(shot->Canvas().Pixel(5, 5), Colors::clBlack);      // beside the window
    EXPECT_EQ(shot->Canvas().Pixel(15, 15), Colors::clNavy);     // the form at (30, 20)
    EXPECT_EQ(shot->Canvas().Pixel(25, 25), Colors::clRed);      // its child at (40, 30)
    auto rendered = RenderControlToBitmap(host.form, Types::Rect(0, 0, 70, 40), false, false, TPixelFormat::pf24bit);
    QImage part = shot->Image().copy(10, 10, 70, 40);
    EXPECT_TRUE(SameImage(part, rendered->Image(), "capture-offscreen"));
}

TEST_F(Capture, OcclusionCases)
{
    TTestForm host(300, 200);
    auto* panel = new TSolid(host.form, 10, 10, 150, 120, Colors::clRed);
    auto* image = new TSolid(panel, 10, 10, 60, 40, Colors::clBlue);  // the control to change
    auto* below = new TSolid(panel, 100, 10, 40, 40, Colors::clGreen);
    below->SendToBack();
    auto* cover = new TTERenderWindow(panel);
    cover->SetBounds(10, 10, 60, 40);
    auto* hiddenSibling = new TSolid(panel, 10, 60, 40, 40, Colors::clLime);
    hiddenSibling->SetVisible(false);
    host.Show();
    const TPoint at = image->ClientToScreen(TPoint{});
    const TRect imageArea = Types::Bounds(at.X, at.Y, 60, 40);
    const Forms::TScreen& screen = Forms::Screen();

    EXPECT_FALSE(IsControlCovered(nullptr, imageArea));
    // The image's area: its own render window and the hidden sibling do not count.
    EXPECT_FALSE(IsControlCovered(image, imageArea));
    // Beyond the screen's right edge.
    EXPECT_TRUE(IsControlCovered(image, Types::Rect(screen.Width() - 10, 0, screen.Width() + 5, 10)));
    EXPECT_FALSE(IsControlCovered(host.form, Types::Rect(0, 0, screen.Width(), screen.Height())));
    // Wider than the image: leaves its client area.
    EXPECT_TRUE(IsControlCovered(image, Types::Bounds(at.X, at.Y, 61, 40)));
    // A visible sibling that meets the area counts, even below the control.
    below->SetLeft(65);
    EXPECT_TRUE(IsControlCovered(image, imageArea));
    below->SetLeft(100);
    // Larger than the panel's client area.
    const TPoint p = panel->ClientToScreen(TPoint{});
    EXPECT_TRUE(IsControlCovered(image, Types::Bounds(p.X, p.Y, 151, 50)));
    // Showing the hidden sibling over the area makes it covered.
    hiddenSibling->SetBounds(20, 20, 10, 10);
    hiddenSibling->SetVisible(true);
    EXPECT_TRUE(IsControlCovered(image, imageArea));
    hiddenSibling->SetVisible(false);

    // Other windows of ours: a hidden, minimised or distant one does not cover, one over the
    // area does.
    TTestForm other(50, 50, Colors::clYellow);
    other.form->SetBounds(at.X + 200, at.Y, 50, 50);
    other.Show();
    EXPECT_FALSE(IsControlCovered(image, imageArea));
    other.form->SetBounds(at.X + 5, at.Y + 5, 50, 50);
    EXPECT_TRUE(IsControlCovered(image, imageArea));
    other.form->SetWindowState(Forms::TWindowState::wsMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(IsControlCovered(image, imageArea));
    other.form->SetWindowState(Forms::TWindowState::wsNormal);
    other.form->Hide();
    EXPECT_FALSE(IsControlCovered(image, imageArea));
}

TEST_F(Capture, UnderXvfbEqualsImageMagickImport)
{
    if (std::getenv(kXvfbChildEnv))
        GTEST_SKIP() << "the child process runs XvfbChild only";
    if (QProcess::execute("sh", {"-c", "command -v xvfb-run && command -v Xvfb && command -v import"}) != 0)
        GTEST_SKIP() << "no Xvfb or ImageMagick here";
    TestPaths::ScratchDir dir("xvfb");
    const std::string done = dir / "done";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kXvfbChildEnv, QString::fromStdString(done));
    // The parent run checks for leaks; the child's display libraries keep theirs to the end.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("xvfb-run", {"-a", "-s", "-screen 0 640x480x24", QCoreApplication::applicationFilePath(),
                             "--gtest_filter=XvfbChild.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() != 0 && out.contains("cannot open display"))
        GTEST_SKIP() << "no X server could be started";
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(std::ifstream(done).good()) << out.toStdString();
}

// Runs only in the child process under Xvfb.
TEST(XvfbChild, CaptureEqualsImport)
{
    const char* done = std::getenv(kXvfbChildEnv);
    if (!done)
        GTEST_SKIP() << "runs in the child process under Xvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    TTestForm host(200, 120, Colors::clNavy);
    host.form->SetBounds(40, 30, 200, 120);
    new TSolid(host.form, 10, 10, 60, 40, Colors::clRed);
    new TSolid(host.form, 50, 30, 100, 50, Colors::RGB(0x12, 0x9A, 0xE3));
    host.Show();
    for (int i = 0; i < 50; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    const TRect r = Types::Rect(30, 20, 230, 140);  // reaches beyond the window onto the desktop
    auto shot = CaptureScreenRect(r, TPixelFormat::pf24bit);
    TestPaths::ScratchDir dir("import");
    const std::string png = dir / "import.png";
    const QString crop = QString("%1x%2+%3+%4").arg(r.Width()).arg(r.Height()).arg(r.Left).arg(r.Top);
    ASSERT_EQ(QProcess::execute("import", {"-window", "root", "-crop", crop, "+repage", QString::fromStdString(png)}), 0);
    QImage peer(QString::fromStdString(png));
    ASSERT_FALSE(peer.isNull());
    EXPECT_TRUE(SameImage(shot->Image(), peer, "capture-xvfb"));
    EXPECT_EQ(shot->Canvas().Pixel(25, 25), Colors::clRed);

    // On the real screen, a prepared transition keeps the old look while the control changes.
    auto* panel = new TSolid(host.form, 20, 70, 60, 40, Colors::clYellow);
    auto settle = [] {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
    };
    settle();
    auto pixelAt = [&](int x, int y) {
        const Types::TPoint p = host.form->ClientToScreen(Types::Point(x, y));
        return CaptureScreenRect(Types::Bounds(p.X, p.Y, 1, 1), TPixelFormat::pf32bit)->Canvas().Pixel(0, 0);
    };
    EXPECT_EQ(pixelAt(40, 90), Colors::clYellow);
    TransEff::TFlickerFreeTransition cut(nullptr);
    ASSERT_TRUE(cut.Prepare(panel, panel->ClientRect()));
    panel->SetColor(Colors::clPurple);
    settle();
    EXPECT_EQ(pixelAt(40, 90), Colors::clYellow);
    cut.Execute();
    settle();
    EXPECT_EQ(pixelAt(40, 90), Colors::clPurple);
    std::ofstream(done) << "ok\n";
}

}  // namespace CaptureTestSource
