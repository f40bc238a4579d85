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
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PictureWindowTestSource {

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

// Where the picture goes in the client area at the sizes the window takes: fitted on show,
// grown by a key, maximised, and drawn out wide or tall by the window manager.
TEST(PictureWindow, ThePictureFillsTheClientAreaProportionallyAndCentred)
{
    struct Case {
        const char* what;
        Types::TSize picture, client;
        Types::TRect place;
    };
    const std::vector<Case> cases = {
        {"a 4:3 map fitted on show", {280, 210}, {640, 479}, Types::Rect(1, 0, 639, 479)},
        {"grown by '+'", {280, 210}, {800, 599}, Types::Rect(1, 0, 799, 599)},
        {"maximised", {280, 210}, {1280, 1005}, Types::Rect(0, 22, 1280, 982)},
        {"drawn out wide", {280, 210}, {900, 400}, Types::Rect(183, 0, 716, 400)},
        {"drawn out tall", {320, 240}, {300, 700}, Types::Rect(0, 237, 300, 462)},
        {"a 3:4 sketch maximised", {210, 280}, {1280, 1005}, Types::Rect(263, 0, 1016, 1005)},
        {"a square one wide", {500, 500}, {900, 400}, Types::Rect(250, 0, 650, 400)},
        {"a picture smaller than the window is enlarged", {40, 30}, {640, 479}, Types::Rect(1, 0, 639, 479)},
        {"an empty picture", {0, 0}, {640, 640}, Types::Rect(0, 0, 640, 640)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureRect(c.picture, c.client), c.place) << c.what;
}

namespace {

// The rectangle of the pixels of shot that are not black.
QRect PaintedArea(const QImage& shot)
{
    QRect area;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) != 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

}  // namespace

// Whatever sizes the window (showing, a key, the window system maximising or resizing it, the
// user restoring it), the picture control covers the whole client area, so that a double click
// anywhere on the black reaches it, and the picture is drawn where PictureRect puts it.
TEST(PictureWindow, ThePictureFollowsEverySizeTheWindowTakes)
{
    constexpr int kPictureW = 280, kPictureH = 210;
    auto* w = new TFPictureDisplay(nullptr);
    SetPicture(*w, kPictureW, kPictureH);
    w->SetCaption("Map Window");
    w->Show();
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"shown", [] {}},
        {"'+'", [&] { TypeKey(w, '+'); }},
        {"maximised by a double click", [&] { w->ImageDblClick(w->Image); }},
        {"restored by a double click", [&] { w->ImageDblClick(w->Image); }},
        {"drawn out wide by the window system", [&] { w->windowHandle()->resize(900, 400); }},
        {"drawn out tall by the window system", [&] { w->windowHandle()->resize(300, 700); }},
        {"maximised by the window system", [&] { w->windowHandle()->setWindowState(Qt::WindowMaximized); }},
        {"restored by the window system", [&] { w->windowHandle()->setWindowState(Qt::WindowNoState); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const QSize before = w->size();
        step.act();
        QCoreApplication::processEvents();
        if (std::string(step.what) != "shown") {
            EXPECT_NE(w->size(), before) << "the step did not resize the window";
        }
        const Types::TRect client = Types::Rect(0, 0, w->width(), w->height());
        EXPECT_EQ(Types::Rect(0, 0, w->ClientWidth(), w->ClientHeight()), client);
        EXPECT_EQ(w->Image->BoundsRect(), client);
        EXPECT_EQ(w->Image->geometry(), w->rect());
        const Types::TRect want = PictureRect({kPictureW, kPictureH}, {w->width(), w->height()});
        const QImage shot = PictureChecks::Render(w, qRgb(0, 0, 0));
        EXPECT_EQ(PaintedArea(shot), QRect(want.Left, want.Top, want.Width(), want.Height()));
    }
    delete w;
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

}  // namespace PictureWindowTestSource
