/*
 * Opens one picture in a resizable black window and shapes the client area to it.
 * NewPictureWindowFor loads the bitmap and hands back a hidden window; showing it runs FormShow,
 * which works out Aspect, and the zoom keys rely on that value afterwards. The mouse handlers
 * share dragFrom_: a left press sets it, and the start of a drag, the release or a move without
 * the button clears it. The size and drag sums are free functions that touch no window.
 */
#include "app/detail/Frm_picdisp.h"

#include <QApplication>
#include <QWindow>

#include <cstdlib>
#include <memory>

#include "app/media/ImageLoader.h"
#include "app/startup/UserBoxes.h"
#include "framework/runtime/core/RuntimeHooks.h"

namespace Frm_picdisp {

namespace {

// The picture fills the client area: scaled to fit with its shape kept, and centred.
constexpr bool kPictureStretched = true, kPictureProportional = true, kPictureCentred = true;

}  // namespace

// The products and quotients are taken in double precision from the single-precision
// aspect, so a 4:3 picture gives 640 / 1.3333334 = 479.99998, truncated to 479.
Types::TSize FitToAspect(int width, int height, float aspect)
{
    // Without this an empty picture would reach the last return and get a width of 0.
    if (aspect <= 0.0f)
        return {width, height};
    if (aspect > 1.0f)
        return {width, static_cast<int>(width / static_cast<double>(aspect))};
    // Square and tall pictures keep the height: aspect 0.75 in 640 x 640 gives 480 x 640, and
    // aspect 1 leaves 640 x 640 as it is.
    return {static_cast<int>(width * static_cast<double>(aspect)), height};
}

Types::TRect PictureRect(Types::TSize picture, Types::TSize client)
{
    // The constructor gives Image the same three settings; this rectangle matches the control only
    // while both use these constants.
    return kitControls::kitPicturePlace(picture, client, kPictureStretched, kPictureProportional, kPictureCentred);
}

bool IsDrag(Types::TPoint from, Types::TPoint to, int threshold)
{
    // The two distances are added, not measured as a diagonal: with a threshold of 10, 6 across
    // and 4 down starts a drag, 5 and 4 does not.
    return std::abs(to.X - from.X) + std::abs(to.Y - from.Y) >= threshold;
}

Types::TSize ZoomedSize(int width, int height, float aspect, double factor)
{
    const int newWidth = static_cast<int>(width * factor);
    // Also keeps the division below from running with a zero aspect.
    if (aspect <= 0.0f)
        return {newWidth, static_cast<int>(height * factor)};
    // Taken from the new width, not the old height, so truncation does not build up in the shape
    // over many key presses: 640 x 320 at aspect 2 becomes 800 x 400 with '+'.
    return {newWidth, static_cast<int>(newWidth / static_cast<double>(aspect))};
}

TFPictureDisplay::TFPictureDisplay(Classes::TComponent* Owner) : TForm(Owner)
{
    SetName("FPictureDisplay");
    SetBorderStyle(Forms::TFormBorderStyle::bsSizeable);
    Position = Forms::TPosition::poDefault;
    HelpContext = kHelpContext;
    SetColor(Colors::clBlack);
    SetClientWidth(kClientSize);
    SetClientHeight(kClientSize);

    Image = new kitControls::TkitImage(this);
    Image->SetName("Image");
    Image->SetParent(this);
    Image->SetAlign(Controls::TAlign::alClient);
    Image->SetStretch(kPictureStretched);
    Image->SetCenter(kPictureCentred);
    Image->SetProportional(kPictureProportional);
    Image->SetCaptionWhenEmpty(false);
    Image->SetCursor(kDragCursor);

    OnShow = [this](Classes::TObject* s) { FormShow(s); };
    OnKeyPress = [this](Classes::TObject* s, char& key) { FormKeyPress(s, key); };
    OnClose = [this](Classes::TObject* s, Forms::TCloseAction& action) { FormClose(s, action); };
    // The mouse events come from Image because it covers the form; key presses are taken by the
    // form itself.
    Image->OnMouseDown = [this](Classes::TObject* s, Controls::TMouseButton b, Controls::TShiftState sh, int x, int y) {
        ImageMouseDown(s, b, sh, x, y);
    };
    Image->OnMouseMove = [this](Classes::TObject* s, Controls::TShiftState sh, int x, int y) { ImageMouseMove(s, sh, x, y); };
    Image->OnMouseUp = [this](Classes::TObject* s, Controls::TMouseButton b, Controls::TShiftState sh, int x, int y) {
        ImageMouseUp(s, b, sh, x, y);
    };
    Image->OnDblClick = [this](Classes::TObject* s) { ImageDblClick(s); };
}

void TFPictureDisplay::FormShow(Classes::TObject*)
{
    // The picture must be in Image before the window is shown, as its shape is read here.
    const int w = Image->Picture().Width(), h = Image->Picture().Height();
    // An empty picture (a failed load) has no shape: the window keeps its size.
    Aspect = (w > 0 && h > 0) ? static_cast<float>(w) / static_cast<float>(h) : 0.0f;
    // Fits within the client size of the moment, so a size the caller set before showing is the
    // one that counts.
    const Types::TSize size = FitToAspect(ClientWidth(), ClientHeight(), Aspect);
    SetClientWidth(size.cx);
    SetClientHeight(size.cy);
}

void TFPictureDisplay::FormKeyPress(Classes::TObject*, char& Key)
{
    double factor = 0.0;
    if (Key == '+' || Key == '=')
        factor = kZoomIn;
    else if (Key == '-')
        factor = kZoomOut;
    else
        return;
    const Types::TSize size = ZoomedSize(ClientWidth(), ClientHeight(), Aspect, factor);
    SetClientWidth(size.cx);
    SetClientHeight(size.cy);
}

void TFPictureDisplay::ImageMouseDown(Classes::TObject*, Controls::TMouseButton Button, Controls::TShiftState Shift,
                                      int X, int Y)
{
    // The second press of a double click is no drag.
    if (Button != Controls::TMouseButton::mbLeft || (Shift & Controls::ssDouble))
        return;
    dragFrom_ = Types::Point(X, Y);
}

void TFPictureDisplay::ImageMouseMove(Classes::TObject*, Controls::TShiftState Shift, int X, int Y)
{
    // A move without the left button drops the press point, so a release that never arrived here
    // cannot leave a drag pending.
    if (!dragFrom_ || !(Shift & Controls::ssLeft)) {
        dragFrom_.reset();
        return;
    }
    if (!IsDrag(*dragFrom_, Types::Point(X, Y), QApplication::startDragDistance()))
        return;
    // Cleared before the hand-over, so further mouse moves cannot start a second window move for
    // the same press.
    dragFrom_.reset();
    // The whole picture is a handle: the window system moves the window with the mouse.  It
    // takes the pointer only once the mouse moves, so that a double click reaches the window.
    Image->releaseMouse();
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

void TFPictureDisplay::ImageDblClick(Classes::TObject*)
{
    if (isMinimized())
        return;
    SetWindowState(isMaximized() ? Forms::TWindowState::wsNormal : Forms::TWindowState::wsMaximized);
}

void TFPictureDisplay::ImageMouseUp(Classes::TObject*, Controls::TMouseButton Button, Controls::TShiftState, int, int)
{
    if (Button == Controls::TMouseButton::mbLeft)
        dragFrom_.reset();
    if (Button == Controls::TMouseButton::mbRight)
        Close();
}

void TFPictureDisplay::FormClose(Classes::TObject*, Forms::TCloseAction& Action)
{
    // Kept before the caption is cleared, since both searches need the old text.
    const std::string caption = Caption();
    if (Controls::KeyboardState() & Controls::ssCtrl) {
        // Out of the searches below, so the cascade cannot come back to this window.
        SetCaption("");
        // Each search yields one window; that window's own FormClose, with Ctrl still down,
        // searches on, so the closing passes along until no match is left.
        if (Forms::TCustomForm* picture = Forms::FindWindow(ClassName(), caption))
            picture->Close();
        if (Forms::TCustomForm* video = Forms::FindWindow(kVideoWindowClass, caption))
            video->Close();
    }
    Action = Forms::TCloseAction::caFree;
}

TFPictureDisplay* NewPictureWindowFor(const std::string& path, const std::string& caption)
{
    std::string why;
    std::unique_ptr<Graphics::TBitmap> bitmap = ImageLoader::NViewLibLoad(path, 0, &why);
    // A failed load shows as an empty bitmap, with the reason in why.
    if (bitmap->Empty()) {
        (void)UserBoxes::Box(ImageLoader::CannotShowMessage(path, why), "",
                                              RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONWARNING);
        return nullptr;
    }
    // Without an owner, the window is freed by caFree in FormClose.
    auto* window = new TFPictureDisplay(nullptr);
    window->Image->Picture().SetGraphic(std::move(bitmap));
    window->SetCaption(caption);
    return window;
}

void InitializeUnit() { Classes::RegisterClass<TFPictureDisplay>(); }

}  // namespace Frm_picdisp
