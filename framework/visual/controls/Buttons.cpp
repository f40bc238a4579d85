/*
 * Draws a button with glyph and caption and keeps its two kinds of pressed state. The mouse
 * methods set pressing_ while the left button is held; Click and SetDown keep the lasting down_
 * state and release the other buttons of the group. Paint shows the button sunken when either is
 * set. State changes only call Invalidate, so the drawing happens in Paint alone.
 */
#include "framework/visual/controls/Buttons.h"

#include <algorithm>

namespace Buttons {

using Types::TRect;

namespace {

constexpr int kDefaultSize = 23;
constexpr int kPressShift = 1;  // glyph and caption move by this while the button is down

}  // namespace

TSpeedButton::TSpeedButton(Classes::TComponent* owner)
    : TGraphicControl(owner), glyph_(std::make_unique<Graphics::TBitmap>())
{
    SetBounds(0, 0, kDefaultSize, kDefaultSize);
    glyph_->SetTransparent(true);
    // Changing the glyph in place redraws the button.
    glyph_->OnChange = [this](Classes::TObject*) { Invalidate(); };
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetLayout(TButtonLayout layout)
{
    layout_ = layout;
    Invalidate();
}

void TSpeedButton::SetDown(bool down)
{
    if (down == down_)
        return;
    down_ = down;
    // The others are released with false, which does not enter this loop again, so the calls go no
    // deeper. Only siblings under the same parent count.
    if (down && GroupIndex != 0 && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
                other && other != this && other->GroupIndex == GroupIndex)
                other->SetDown(false);
    Invalidate();
}

void TSpeedButton::Click()
{
    // Without AllowAllUp a click on the button that is down leaves it down; with it, the click
    // releases the button. The state changes before the base class handles the click.
    if (GroupIndex != 0)
        SetDown(AllowAllUp ? !down_ : true);
    TGraphicControl::Click();
}

void TSpeedButton::MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y)
{
    if (button == Controls::TMouseButton::mbLeft && Enabled()) {
        pressing_ = true;
        Invalidate();
    }
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y)
{
    // Cleared even if the button was disabled while held, so that it does not stay sunken.
    if (button == Controls::TMouseButton::mbLeft) {
        pressing_ = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::Paint()
{
    Graphics::TCanvas& c = Canvas();
    TRect r = Types::Rect(0, 0, Width(), Height());
    c.Brush.Color = Color();
    c.FillRect(r);
    const bool sunk = down_ || pressing_;
    if (!Flat || sunk)
        Graphics::DrawEdge(c, r, sunk ? Graphics::EDGE_SUNKEN : Graphics::EDGE_RAISED, Graphics::BF_RECT);

    c.Font = Font();
    const std::string text = Caption();
    // A missing glyph or caption counts as size 0, and the gap is used only between two parts that
    // both exist.
    const int gw = glyph_->Empty() ? 0 : glyph_->Width(), gh = glyph_->Empty() ? 0 : glyph_->Height();
    const int tw = text.empty() ? 0 : c.TextWidth(text), th = text.empty() ? 0 : c.TextHeight(text);
    const int gap = gw > 0 && tw > 0 ? Spacing : 0;
    const bool vertical = layout_ == TButtonLayout::blGlyphTop || layout_ == TButtonLayout::blGlyphBottom;
    const int totalW = vertical ? std::max(gw, tw) : gw + gap + tw;
    const int totalH = vertical ? gh + gap + th : std::max(gh, th);
    const int shift = sunk ? kPressShift : 0;
    // In a button of 80 by 24 with a glyph of 16 by 16, a caption of 40 by 13 and Spacing 4, the
    // block is 60 by 16 and starts at (10, 4). With the glyph at the left, the caption goes to x =
    // 10 + 16 + 4 = 30 and y = 4 + 3 / 2 = 5. A sunken button moves it all by one pixel.
    const int left = (Width() - totalW) / 2 + shift, top = (Height() - totalH) / 2 + shift;
    int gx = left, gy = top, tx = left, ty = top;
    switch (layout_) {
    case TButtonLayout::blGlyphLeft: gy = top + (totalH - gh) / 2; tx = left + gw + gap; ty = top + (totalH - th) / 2; break;
    case TButtonLayout::blGlyphRight: tx = left; gx = left + tw + gap; gy = top + (totalH - gh) / 2; ty = top + (totalH - th) / 2; break;
    case TButtonLayout::blGlyphTop: gx = left + (totalW - gw) / 2; tx = left + (totalW - tw) / 2; ty = top + gh + gap; break;
    case TButtonLayout::blGlyphBottom: tx = left + (totalW - tw) / 2; gx = left + (totalW - gw) / 2; gy = top + th + gap; break;
    }
    if (gw > 0)
        c.Draw(gx, gy, *glyph_);
    if (tw > 0) {
        TRect tr = Types::Bounds(tx, ty, tw, th);
        if (!Enabled())
            c.Font.Color = Colors::clGrayText;
        // A clear brush keeps the text from filling its background over the face.
        c.Brush.Style = Graphics::TBrushStyle::bsClear;
        Graphics::DrawText(c, text, tr, Graphics::DT_SINGLELINE | Graphics::DT_NOCLIP);
        c.Brush.Style = Graphics::TBrushStyle::bsSolid;
    }
}

}  // namespace Buttons
