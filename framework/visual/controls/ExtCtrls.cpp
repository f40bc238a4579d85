/*
 * Implements simple visual controls that paint a bevelled panel, a picture, a caller-drawn area,
 * separator lines and geometric shapes, plus a component that raises an event at intervals. The
 * visual ones follow one path: a setter stores its value and invalidates, and a later Paint reads
 * that state. The panel's insets also decide where child controls may lie, so its painting and its
 * client rectangle must agree. For the image, setters and picture changes meet in PictureChanged,
 * which settles size, transparency and opacity before repainting. The timer funnels its state
 * through Apply, which alone starts the underlying QTimer.
 */
#include "framework/visual/controls/ExtCtrls.h"

#include <algorithm>

namespace ExtCtrls {

using Graphics::TCanvas;

namespace {

uint32_t EdgeOf(TPanelBevel bevel, bool outer)
{
    switch (bevel) {
    case TPanelBevel::bvLowered: return outer ? Graphics::BDR_SUNKENOUTER : Graphics::BDR_SUNKENINNER;
    case TPanelBevel::bvRaised: return outer ? Graphics::BDR_RAISEDOUTER : Graphics::BDR_RAISEDINNER;
    default: return 0;
    }
}

}  // namespace

TCustomPanel::TCustomPanel(Classes::TComponent* owner) : TCustomControl(owner)
{
    SetControlStyle(ControlStyle() | Controls::csOpaque);
    SetBounds(0, 0, 185, 41);
}

int TCustomPanel::BevelSize() const
{
    return (bevelOuter_ != TPanelBevel::bvNone ? bevelWidth_ : 0) + (bevelInner_ != TPanelBevel::bvNone ? bevelWidth_ : 0);
}

// Children are laid out inside frame, bevels and border. With FrameSize() 0, both bevels on, bevel
// width 2 and border width 3, the inset is 4 + 3 = 7, so a 100x50 base rectangle leaves 86x36.
TRect TCustomPanel::ClientRect() const
{
    TRect r = TCustomControl::ClientRect();
    const int inset = FrameSize() + BevelSize() + borderWidth_;
    Types::InflateRect(r, -inset, -inset);
    return r;
}

// A setter that changes the inset must call AlignControls() so that aligned children move to the
// new client rectangle; SetAlignment moves only the caption, so a repaint is enough.
void TCustomPanel::SetBevelInner(TPanelBevel v) { bevelInner_ = v; AlignControls(); Invalidate(); }
void TCustomPanel::SetBevelOuter(TPanelBevel v) { bevelOuter_ = v; AlignControls(); Invalidate(); }
void TCustomPanel::SetBevelWidth(int v) { bevelWidth_ = std::max(1, v); AlignControls(); Invalidate(); }
void TCustomPanel::SetBorderWidth(int v) { borderWidth_ = std::max(0, v); AlignControls(); Invalidate(); }
void TCustomPanel::SetBorderStyle(TPanelBorderStyle v) { borderStyle_ = v; AlignControls(); Invalidate(); }
void TCustomPanel::SetAlignment(Controls::TAlignment v) { alignment_ = v; Invalidate(); }

void TCustomPanel::Paint()
{
    TCanvas& c = Canvas();
    // The base rectangle is needed here: this class's own ClientRect() already excludes the frame
    // and bevels about to be drawn.
    TRect r = TCustomControl::ClientRect();
    c.Brush.Color = Color();
    c.FillRect(r);
    if (borderStyle_ == TPanelBorderStyle::bsSingle) {
        c.Brush.Color = Colors::clWindowFrame;
        c.FrameRect(r);
        Types::InflateRect(r, -FrameSize(), -FrameSize());
        c.Brush.Color = Color();
    }
    // BF_ADJUST shrinks r past the edge just drawn, so each pass nests inside the one before and
    // bevelWidth_ passes give the full thickness. What remains of r after both bevels holds the
    // caption.
    for (int i = 0; i < bevelWidth_ && bevelOuter_ != TPanelBevel::bvNone; ++i)
        Graphics::DrawEdge(c, r, EdgeOf(bevelOuter_, false), Graphics::BF_RECT | Graphics::BF_ADJUST);
    Types::InflateRect(r, -borderWidth_, -borderWidth_);
    for (int i = 0; i < bevelWidth_ && bevelInner_ != TPanelBevel::bvNone; ++i)
        Graphics::DrawEdge(c, r, EdgeOf(bevelInner_, false), Graphics::BF_RECT | Graphics::BF_ADJUST);
    if (Caption().empty())
        return;
    uint32_t flags = Graphics::DT_SINGLELINE | Graphics::DT_VCENTER;
    flags |= alignment_ == Controls::TAlignment::taCenter ? Graphics::DT_CENTER
             : alignment_ == Controls::TAlignment::taRightJustify ? Graphics::DT_RIGHT : Graphics::DT_LEFT;
    c.Font = Font();
    Graphics::DrawText(c, Caption(), r, flags);
}

TImage::TImage(Classes::TComponent* owner)
    : TGraphicControl(owner), picture_(std::make_unique<Graphics::TPicture>())
{
    picture_->OnChange = [this](Classes::TObject* sender) { PictureChanged(sender); };
    SetBounds(0, 0, 105, 105);
}

TImage::~TImage()
{
    // The handler captures this, so it is detached before the members go and cannot call into a
    // half-destroyed control.
    picture_->OnChange = nullptr;
}

void TImage::SetStretch(bool v)
{
    if (v == stretch_)
        return;
    stretch_ = v;
    PictureChanged(this);
}

void TImage::SetCenter(bool v)
{
    if (v == center_)
        return;
    center_ = v;
    PictureChanged(this);
}

void TImage::SetTransparent(bool v)
{
    if (v == transparent_)
        return;
    transparent_ = v;
    PictureChanged(this);
}

void TImage::SetAutoSize(bool value)
{
    TGraphicControl::SetAutoSize(value);
    if (value)
        PictureChanged(this);
}

// Stretch wins over center. A 25-pixel-wide picture centred in 105 pixels starts at (105 - 25) / 2
// = 40; one 205 wide starts at -50 and overhangs both sides equally.
TRect TImage::DestRect() const
{
    const int w = picture_->Width(), h = picture_->Height();
    if (stretch_)
        return ClientRect();
    if (center_)
        return Types::Bounds((ClientWidth() - w) / 2, (ClientHeight() - h) / 2, w, h);
    return Types::Rect(0, 0, w, h);
}

void TImage::PictureChanged(Classes::TObject*)
{
    // A picture without a size leaves the bounds alone, so the control does not collapse to
    // nothing when its picture is cleared.
    if (AutoSize() && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    if (Graphics::TGraphic* g = picture_->Graphic()) {
        if (!dynamic_cast<Graphics::TIcon*>(g))
            g->SetTransparent(transparent_);
        if (DoPaletteChange() && drawing_)
            Update();
    }
    // Must follow the resizing and SetTransparent above, because the coverage test reads both
    // results.
    UpdateOpacity();
    // While Paint is drawing, a change reported by the picture must not request yet another paint.
    if (!drawing_)
        Invalidate();
}

bool TImage::PictureCoversControl() const
{
    const Graphics::TGraphic* g = picture_->Graphic();
    // Unstretched, both dimensions must reach the control's: a 105x100 picture in a 105x105
    // control leaves five rows bare, so the answer is false.
    return g && !g->Empty() && !g->Transparent() && (stretch_ || (g->Width() >= Width() && g->Height() >= Height()));
}

// Opaque only where the picture paints every pixel of the control; anywhere else the parent
// paints first, or the control would show whatever the screen held there before (an empty
// picture, a missing file's, or a picture smaller than the control grown round it).
void TImage::UpdateOpacity()
{
    SetControlStyle(PictureCoversControl() ? ControlStyle() | Controls::csOpaque : ControlStyle() & ~Controls::csOpaque);
}

void TImage::Resize()
{
    // Growing the control can uncover its edges without any picture change, so opacity is decided
    // again here.
    UpdateOpacity();
    TGraphicControl::Resize();
}

void TImage::Paint()
{
    TCanvas& c = Canvas();
    if (InDesignMode()) {
        c.Pen.Style = Graphics::TPenStyle::psDash;
        c.Brush.Style = Graphics::TBrushStyle::bsClear;
        c.Rectangle(0, 0, Width(), Height());
    }
    // The former value is restored rather than false, so a nested Paint does not end the outer
    // one's guard. The catch restores it too; otherwise PictureChanged would stop invalidating
    // after one failed draw.
    const bool keep = drawing_;
    drawing_ = true;
    try {
        if (picture_->Graphic())
            c.StretchDraw(DestRect(), *picture_->Graphic());
    } catch (...) {
        drawing_ = keep;
        throw;
    }
    drawing_ = keep;
}

void TPaintBox::Paint()
{
    if (InDesignMode()) {
        Canvas().Pen.Style = Graphics::TPenStyle::psDash;
        Canvas().Brush.Style = Graphics::TBrushStyle::bsClear;
        Canvas().Rectangle(0, 0, Width(), Height());
    }
    if (OnPaint)
        OnPaint(this);
}

void TBevel::Paint()
{
    TRect r = ClientRect();
    const uint32_t edge = Style == TBevelStyle::bsLowered ? Graphics::EDGE_SUNKEN : Graphics::EDGE_RAISED;
    // Frame and line shapes use these two-line edges, a groove when lowered and a ridge when
    // raised, while bsBox uses a single-line edge.
    const uint32_t etched = Style == TBevelStyle::bsLowered ? Graphics::EDGE_ETCHED : Graphics::EDGE_BUMP;
    switch (Shape) {
    case TBevelShape::bsBox: Graphics::DrawEdge(Canvas(), r, Style == TBevelStyle::bsLowered ? Graphics::BDR_SUNKENOUTER : Graphics::BDR_RAISEDINNER, Graphics::BF_RECT); break;
    case TBevelShape::bsFrame: Graphics::DrawEdge(Canvas(), r, etched, Graphics::BF_RECT); break;
    case TBevelShape::bsTopLine: Graphics::DrawEdge(Canvas(), r, etched, Graphics::BF_TOP); break;
    case TBevelShape::bsBottomLine: Graphics::DrawEdge(Canvas(), r, etched, Graphics::BF_BOTTOM); break;
    case TBevelShape::bsLeftLine: Graphics::DrawEdge(Canvas(), r, etched, Graphics::BF_LEFT); break;
    case TBevelShape::bsRightLine: Graphics::DrawEdge(Canvas(), r, etched, Graphics::BF_RIGHT); break;
    }
    (void)edge;
}

void TShape::SetShape(TShapeType shape)
{
    shape_ = shape;
    Invalidate();
}

void TShape::Paint()
{
    Graphics::TCanvas& c = Canvas();
    c.Pen = pen_;
    c.Brush = brush_;
    // The pen's width lies inside the control.
    const int inset = pen_.Width / 2;
    // With Width() 60 and a pen of 3, inset is 1 and w is 58, so the outline runs from 1 to 59 and
    // its stroke stays within the 60 pixels.
    int x1 = inset, y1 = inset, w = Width() - pen_.Width + 1, h = Height() - pen_.Width + 1;
    if (shape_ == TShapeType::stSquare || shape_ == TShapeType::stRoundSquare || shape_ == TShapeType::stCircle) {
        // Equal-sided shapes take the shorter side and are centred along the longer: w 58 and h 38
        // give side 38 and move x1 by 10.
        const int side = std::min(w, h);
        x1 += (w - side) / 2;
        y1 += (h - side) / 2;
        w = h = side;
    }
    if (shape_ == TShapeType::stEllipse || shape_ == TShapeType::stCircle)
        c.Ellipse(x1, y1, x1 + w, y1 + h);
    else
        c.Rectangle(x1, y1, x1 + w, y1 + h);
}

TTimer::TTimer(Classes::TComponent* owner) : Classes::TComponent(owner)
{
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        Classes::SafeInvoke(this, [this] {
            if (OnTimer)
                OnTimer(this);
        });
    });
    Apply();
}

TTimer::~TTimer()
{
    timer_.stop();
    Destroying();
}

void TTimer::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    Apply();
}

void TTimer::SetInterval(int value)
{
    if (value == interval_)
        return;
    // Negative values become 0, which Apply treats as stopped.
    interval_ = std::max(0, value);
    Apply();
}

// Stopping first means that any change of interval or enabling begins a full new period. Interval
// 0 must not reach QTimer, which would then fire on every pass of the event loop. At design time
// the timer stays stopped.
void TTimer::Apply()
{
    timer_.stop();
    if (enabled_ && interval_ > 0 && !InState(Classes::csDesigning))
        timer_.start(interval_);
}

}  // namespace ExtCtrls
