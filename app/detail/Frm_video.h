// The video window: a small window that stays above the others and plays one species' clip
// over and over, placed with its client area on the detail window's picture.  Its creator
// (the detail window's video button) makes it without an owner, sets TargetRect, the
// player's loop mode, the clip and the caption, and shows it; from then on it lives by
// itself: a right click on the video closes it, and it frees itself when closed.  Closing it
// with Ctrl held closes every picture and video window of the same caption.
// User-interface thread only.
//
// Decisions: docs/detail-window.md, section "Video window".
#pragma once

#include "framework/visual/forms/Forms.h"
#include "framework/visual/media/WinMedia.h"

namespace Frm_video {

// The client area on show: as wide as the detail window's picture, and room below the
// picture for the player's control bar.
constexpr int kClientWidth = 320, kClientHeight = 310;
// The outer size as designed (replaced on show).
constexpr int kDesignWidth = 328, kDesignHeight = 339;
constexpr int kDefaultVolume = 50;
constexpr const char* kPictureWindowClass = "TFPictureDisplay";

class TFVideoPanel : public Forms::TForm {
    FG_CLASS(TFVideoPanel, TForm)
public:
    explicit TFVideoPanel(Classes::TComponent* Owner);

    ::WinMedia::TWinMedia* WinMedia;
    // The screen rectangle of the detail window's picture panel; Show puts the client area's
    // top left corner there.
    Types::TRect TargetRect{};

    void FormShow(Classes::TObject* Sender);
    void FormResize(Classes::TObject* Sender);
    void FormClose(Classes::TObject* Sender, Forms::TCloseAction& Action);
    void WinMediaClick(Classes::TObject* Sender, short nButton, short nShiftState, int fX, int fY);
    void WinMediaMediaChange(Classes::TObject* Sender, const ::WinMedia::TWinMediaItem* Item);
};

// Registers the class by name (program start).
void InitializeUnit();

}  // namespace Frm_video
