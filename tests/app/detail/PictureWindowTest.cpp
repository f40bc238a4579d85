// The picture window: fitting to the picture on show, the zoom keys and the sizes they give,
// maximising, right-click close, and the Ctrl cascade that closes every window of a caption.
#include "app/detail/Frm_picdisp.h"
#include "app/detail/Frm_video.h"
#include "tests/app/CtrlHeld.h"

#include "tests/app/PictureChecks.h"
#include "tests/common/RecordingMediaBackend.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Frm_picdisp;

namespace {

// A picture of w x h: a frame and a diagonal, so a rendering shows how it was scaled.
void SetPicture(TFPictureDisplay& window, int w, int h)
{
    Graphics::TBitmap& bitmap = window.Image->Picture().Bitmap();
    bitmap.SetSize(w, h);
    Graphics::TCanvas& c = bitmap.Canvas();
    c.Brush.Color = Colors::clTeal;
    c.FillRect(Types::Rect(0, 0, w, h));
    c.Pen.Color = Colors::clYellow;
    c.Pen.Width = 8;
    c.MoveTo(0, 0);
    c.LineTo(w, h);
    window.Image->Picture().Changed();
}

void TypeKey(QWidget* w, char key)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(key)));
    QCoreApplication::sendEvent(w, &press);
}

void DeleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }


}  // namespace

TEST(PictureWindow, StartsAsA640SquareBlackWindowWithTheOpenHand)
{
    auto* w = new TFPictureDisplay(nullptr);
    EXPECT_EQ(w->ClientWidth(), kClientSize);
    EXPECT_EQ(w->ClientHeight(), kClientSize);
    EXPECT_EQ(w->Color(), Colors::clBlack);
    EXPECT_EQ(w->HelpContext, 302);
    EXPECT_EQ(w->Image->Align(), Controls::TAlign::alClient);
    EXPECT_TRUE(w->Image->Stretch() && w->Image->Center() && w->Image->Proportional());
    EXPECT_EQ(w->Image->Cursor(), 4);
    delete w;
}

TEST(PictureWindow, FitsOnShowAndZoomKeysGiveTheseSizes)
{
    constexpr int kLeft = 40, kTop = 30;
    struct Case {
        int picW, picH;
        int setW, setH;  // the caller's client size before Show (0: the stored 640 x 640)
        std::string keys;
        int clientW, clientH;
    };
    const std::vector<Case> cases = {
        {800, 600, 0, 0, "", 640, 479},
        {800, 600, 0, 0, "+", 800, 599},
        {800, 600, 0, 0, "+-", 640, 479},
        {600, 800, 0, 0, "", 480, 640},
        {600, 800, 0, 0, "+", 600, 800},
        {600, 800, 0, 0, "=", 600, 800},
        {500, 500, 0, 0, "", 640, 640},
        {500, 500, 0, 0, "+", 800, 800},
        {500, 500, 0, 0, "-", 512, 512},
        {500, 500, 0, 0, "x ", 640, 640},
        {800, 600, 400, 300, "", 400, 299},
        {600, 800, 400, 300, "", 300, 300},
        // An empty picture (a failed load) keeps the window's shape; zoom scales both sides.
        {0, 0, 0, 0, "", 640, 640},
        {0, 0, 0, 0, "-", 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.picW) + "x" + std::to_string(c.picH) + " keys " + c.keys);
        auto* w = new TFPictureDisplay(nullptr);
        w->SetCaption("Queen Angelfish (Holacanthus ciliaris)");
        if (c.picW)
            SetPicture(*w, c.picW, c.picH);
        if (c.setW) {
            w->SetClientWidth(c.setW);
            w->SetClientHeight(c.setH);
        }
        w->SetBounds(kLeft, kTop, w->Width(), w->Height());  // the zoom keys keep the window's place
        w->Show();
        const int left = w->Left(), top = w->Top();
        ASSERT_EQ(left, kLeft);
        ASSERT_EQ(top, kTop);
        for (char k : c.keys)
            TypeKey(w, k);
        EXPECT_EQ(w->ClientWidth(), c.clientW);
        EXPECT_EQ(w->ClientHeight(), c.clientH);
        EXPECT_EQ(w->Left(), left);
        EXPECT_EQ(w->Top(), top);
        w->Close();
        DeleteClosedWindows();
    }
}

TEST(PictureWindow, DoubleClickMaximisesAndRestoresAndRightClickCloses)
{
    QPointer<TFPictureDisplay> w = new TFPictureDisplay(nullptr);
    SetPicture(*w, 800, 600);
    w->Show();
    w->ImageDblClick(w->Image);
    EXPECT_TRUE(w->isMaximized());
    w->ImageDblClick(w->Image);
    EXPECT_FALSE(w->isMaximized());
    w->ImageMouseUp(w->Image, Controls::TMouseButton::mbLeft, 0, 10, 10);
    w->ImageMouseDown(w->Image, Controls::TMouseButton::mbLeft, Controls::ssLeft, 10, 10);  // a move: still open
    EXPECT_TRUE(w->isVisible());
    w->ImageMouseUp(w->Image, Controls::TMouseButton::mbRight, 0, 10, 10);
    EXPECT_FALSE(w->isVisible());
    DeleteClosedWindows();
    EXPECT_TRUE(w.isNull());
}

TEST(PictureWindow, CtrlCloseClosesEveryWindowOfTheCaptionOnly)
{
    const std::string species = "Queen Angelfish (Holacanthus ciliaris)";
    struct Case {
        bool ctrl;
        bool rightClick;
        int closedOfSpecies;  // of the three picture windows and the video window
    };
    const std::vector<Case> cases = {{false, false, 1}, {true, false, 4}, {true, true, 4}, {false, true, 1}};
    RecordingMediaBackends media;  // the video window's player plays nothing
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ctrl) + std::to_string(c.rightClick));
        std::vector<QPointer<Forms::TForm>> same;
        for (int i = 0; i < 3; ++i) {
            auto* w = new TFPictureDisplay(nullptr);
            w->SetCaption(species);
            w->Show();
            same.emplace_back(w);
        }
        auto* video = new Frm_video::TFVideoPanel(nullptr);
        video->SetCaption(species);
        video->Show();
        same.emplace_back(video);
        QPointer<TFPictureDisplay> other = new TFPictureDisplay(nullptr);
        other->SetCaption("Map Window");
        other->Show();
        auto* first = static_cast<TFPictureDisplay*>(same[1].data());
        {
            std::unique_ptr<CtrlHeld> ctrl = c.ctrl ? std::make_unique<CtrlHeld>() : nullptr;
            if (c.rightClick)
                first->ImageMouseUp(first->Image, Controls::TMouseButton::mbRight, 0, 1, 1);
            else
                first->Close();
        }
        DeleteClosedWindows();
        int closed = 0;
        for (auto& w : same)
            closed += w.isNull() ? 1 : 0;
        EXPECT_EQ(closed, c.closedOfSpecies);
        EXPECT_FALSE(other.isNull());
        for (auto& w : same)
            delete w.data();
        delete other.data();
    }
}

TEST(PictureWindow, RendersThePictureFittedForALook)
{
    auto* w = new TFPictureDisplay(nullptr);
    SetPicture(*w, 800, 600);
    w->SetCaption("Map Window");
    w->Show();
    TypeKey(w, '-');
    QCoreApplication::processEvents();
    QImage shot = PictureChecks::Render(w);
    EXPECT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / "picture-window.png").string())));
    // Fitted: the picture fills the client area, no black bands left.
    EXPECT_NE(shot.pixel(2, shot.height() / 2), QColor(Qt::black).rgb());
    EXPECT_NE(shot.pixel(shot.width() / 2, shot.height() - 2), QColor(Qt::black).rgb());
    delete w;
}
