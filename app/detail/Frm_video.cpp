/*
 * Hosts a media player that fills a stay-on-top window. The creator sets TargetRect before
 * showing, because FormShow reads it to place the window; FormResize then keeps the player at the
 * client size. A right click leads through Close to FormClose, which may pass the closing on to
 * other windows with the same caption.
 */
#include "app/detail/Frm_video.h"

namespace Frm_video {

TFVideoPanel::TFVideoPanel(Classes::TComponent* Owner) : TForm(Owner)
{
    SetName("FVideoPanel");
    SetCaption("FVideoPanel");
    SetBorderStyle(Forms::TFormBorderStyle::bsSizeable);
    SetFormStyle(Forms::TFormStyle::fsStayOnTop);
    Position = Forms::TPosition::poDefault;
    SetColor(Colors::clBlack);
    SetBounds(Left(), Top(), kDesignWidth, kDesignHeight);

    WinMedia = new ::WinMedia::TWinMedia(this);
    WinMedia->SetName("WinMedia");
    WinMedia->SetParent(this);
    WinMedia->SetAlign(Controls::TAlign::alClient);
    WinMedia->TabStop = true;
    WinMedia->SetUiMode(::WinMedia::kUiFull);
    WinMedia->SetStretchToFit(true);
    WinMedia->settings().SetAutoStart(true);
    WinMedia->settings().SetVolume(kDefaultVolume);
    WinMedia->settings().SetMute(false);
    // A clip that cannot be played brings up no error box from the player.
    WinMedia->settings().SetEnableErrorDialogs(false);

    // Connected last, so the sizing above cannot run FormResize before WinMedia exists.
    OnShow = [this](Classes::TObject* s) { FormShow(s); };
    OnResize = [this](Classes::TObject* s) { FormResize(s); };
    OnClose = [this](Classes::TObject* s, Forms::TCloseAction& action) { FormClose(s, action); };
    WinMedia->OnClick = [this](Classes::TObject* s, short button, short shift, int x, int y) {
        WinMediaClick(s, button, shift, x, y);
    };
    WinMedia->OnMediaChange = [this](Classes::TObject* s, const ::WinMedia::TWinMediaItem* item) {
        WinMediaMediaChange(s, item);
    };
}

void TFVideoPanel::FormShow(Classes::TObject*)
{
    // Raised by the caption bar and borders so that the client area starts on the target's
    // top edge (our windows' bounds are their client areas, so the raise is nothing here).
    const int frame = Height() - ClientHeight();
    // Only the top left corner of TargetRect is used; the size comes from the constants set next.
    SetBounds(TargetRect.Left, TargetRect.Top - frame, Width(), Height());
    SetClientHeight(kClientHeight);
    SetClientWidth(kClientWidth);
}

void TFVideoPanel::FormResize(Classes::TObject*)
{
    // Hidden while height and width change one after the other, so no half-changed size shows.
    WinMedia->SetVisible(false);
    WinMedia->SetHeight(ClientHeight());
    WinMedia->SetWidth(ClientWidth());
    WinMedia->SetVisible(true);
    // Hiding a control can cost it the keyboard focus, so it is given back where the player can
    // take it.
    if (WinMedia->CanFocus())
        WinMedia->SetFocus();
}

void TFVideoPanel::WinMediaClick(Classes::TObject*, short nButton, short, int, int)
{
    if (nButton == ::WinMedia::kRightButton)
        Close();
}

void TFVideoPanel::WinMediaMediaChange(Classes::TObject*, const ::WinMedia::TWinMediaItem*)
{
    // Set again for each new item, on top of the constructor's setting, so the clip just opened is
    // stretched too.
    WinMedia->SetStretchToFit(true);
}

void TFVideoPanel::FormClose(Classes::TObject*, Forms::TCloseAction& Action)
{
    const std::string caption = Caption();
    if (Controls::KeyboardState() & Controls::ssCtrl) {
        // Out of the searches below, so the cascade cannot come back to this window.
        SetCaption("");
        // The picture window is looked up by its class name as text, so renaming that class means
        // changing kPictureWindowClass as well.
        if (Forms::TCustomForm* picture = Forms::FindWindow(kPictureWindowClass, caption))
            picture->Close();
        if (Forms::TCustomForm* video = Forms::FindWindow(ClassName(), caption))
            video->Close();
    }
    Action = Forms::TCloseAction::caFree;
}

void InitializeUnit() { Classes::RegisterClass<TFVideoPanel>(); }

}  // namespace Frm_video
