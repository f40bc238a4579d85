// The visual layer's callers' mistakes that would corrupt state stop at the call in the
// checking builds.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <functional>
#include <string>
#include <vector>

#include "framework/visual/controls/Spin.h"
#include "framework/visual/core/InstanceGuard.h"
#include "framework/visual/text/RichTextPages.h"
#include "tests/common/BrokenCalls.h"
#include "tests/common/TestPaths.h"

namespace {

#ifdef FG_CHECKS

using BrokenCalls::BrokenCall;

// The DeathTest suffix makes GoogleTest run this suite ahead of the ordinary ones. Each case pairs
// a label and a call with a regular expression for the failed condition, hence the escaped
// parentheses in the lock's pattern.
TEST(VisualPreconditionsDeathTest, BrokenCallsStopAtTheCall)
{
    TestPaths::ScratchDir folder("require");
    const std::string runtime = folder.path().string();
    const std::vector<BrokenCall> cases = {
        // A listener without the lock would remove a running copy's socket.
        {"a listener without the lock",
         [&] {
             // No TInstanceLock is taken in this folder beforehand, so Listen must refuse.
             InstanceGuard::TInstanceServer server("guarded", [] {}, runtime);
             (void)server.Listen();
         },
         "LockedHere\\(\\)"},
        {"a spin range upside down",
         [] {
             Spin::TSpinEdit spin(nullptr);
             spin.SetRange(10, 1);
         },
         "minValue <= maxValue"},
        {"a page drawn at no resolution",
         [] {
             // Image, painter, document and page 0 are all usable, so the zero resolution is the
             // one thing left for the check to meet.
             QImage image(100, 100, QImage::Format_RGB32);
             QPainter painter(&image);
             QTextDocument doc;
             doc.setPlainText("text");
             (void)RichTextPages::DrawPage(painter, doc, 0, QRect(0, 0, 100, 100), 0, 96);
         },
         "dpiX > 0"},
    };
    BrokenCalls::ExpectEachStops(cases);
}

#endif

TEST(VisualPreconditions, AListenerHoldingTheLockStarts)
{
    TestPaths::ScratchDir folder("require");
    // Lock and server must share the name and the folder. The lock is declared first, so it is
    // destroyed last and outlives the server.
    InstanceGuard::TInstanceLock lock("guarded", folder.path().string());
    ASSERT_TRUE(lock.Acquired());
    InstanceGuard::TInstanceServer server("guarded", [] {}, folder.path().string());
    EXPECT_TRUE(server.Listen());
}

}  // namespace
