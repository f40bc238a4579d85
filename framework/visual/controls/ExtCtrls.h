// Plain controls that draw themselves: TPanel (a bevelled container with a centred caption),
// TImage (a picture, at its own size, centred or stretched), TPaintBox (OnPaint draws on its
// canvas) and TBevel; and TTimer, which runs OnTimer every Interval milliseconds.  The pattern for further self-drawing controls: derive from
// TGraphicControl or TCustomControl, keep the state in fields, repaint from setters, draw in
// Paint.  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QTimer>

#include "framework/visual/controls/Controls.h"

namespace ExtCtrls {

using Types::TRect;

enum class TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
// bsSingle draws a one-pixel frame in the window-frame colour around the bevels.
enum class TPanelBorderStyle { bsNone, bsSingle };

class TCustomPanel : public Controls::TCustomControl {
    FG_CLASS(TCustomPanel, TCustomControl)
public:
    explicit TCustomPanel(Classes::TComponent* owner);

    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel v);
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel v);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int v);
    TPanelBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TPanelBorderStyle v);
    Controls::TAlignment Alignment() const { return alignment_; }
    void SetAlignment(Controls::TAlignment v);
    // Inside the frame, the bevels and the border.
    TRect ClientRect() const override;

protected:
    void Paint() override;

private:
    int BevelSize() const;
    int FrameSize() const { return borderStyle_ == TPanelBorderStyle::bsSingle ? 1 : 0; }
    TPanelBevel bevelInner_ = TPanelBevel::bvNone;
    TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TPanelBorderStyle borderStyle_ = TPanelBorderStyle::bsNone;
    Controls::TAlignment alignment_ = Controls::TAlignment::taCenter;
};

class TPanel : public TCustomPanel {
    FG_CLASS(TPanel, TCustomPanel)
public:
    explicit TPanel(Classes::TComponent* owner) : TCustomPanel(owner) {}
};

class TImage : public Controls::TGraphicControl {
    FG_CLASS(TImage, TGraphicControl)
public:
    explicit TImage(Classes::TComponent* owner);
    ~TImage() override;

    Graphics::TPicture& Picture() { return *picture_; }
    const Graphics::TPicture& Picture() const { return *picture_; }
    void SetPicture(const Graphics::TPicture& picture) { picture_->Assign(picture); }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool IncrementalDisplay = false;
    void SetAutoSize(bool value) override;

    // Where the picture goes: the client area when stretched, else its own size, centred or
    // at the top left.
    virtual TRect DestRect() const;

protected:
    // The reaction to a change of Picture (sizes, opacity, repaint).
    virtual void PictureChanged(Classes::TObject* sender);
    // Picture palettes do not exist on true-colour displays: false.
    bool DoPaletteChange() { return false; }
    void Paint() override;
    void Resize() override;
    // Whether the picture paints every pixel of the control, which is then opaque.
    virtual bool PictureCoversControl() const;
    // csOpaque as PictureCoversControl says, after a change of picture, size or drawing mode.
    void UpdateOpacity();

    bool drawing_ = false;  // inside Paint, drawing the picture

private:

    std::unique_ptr<Graphics::TPicture> picture_;
    bool stretch_ = false, center_ = false, transparent_ = false;
};

class TPaintBox : public Controls::TGraphicControl {
    FG_CLASS(TPaintBox, TGraphicControl)
public:
    explicit TPaintBox(Classes::TComponent* owner) : TGraphicControl(owner) {}
    Classes::TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public Controls::TGraphicControl {
    FG_CLASS(TBevel, TGraphicControl)
public:
    explicit TBevel(Classes::TComponent* owner) : TGraphicControl(owner) {}
    TBevelShape Shape = TBevelShape::bsBox;
    TBevelStyle Style = TBevelStyle::bsLowered;

protected:
    void Paint() override;
};

enum class TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

// A rectangle or ellipse drawn with Pen and filled with Brush.
class TShape : public Controls::TGraphicControl {
    FG_CLASS(TShape, TGraphicControl)
public:
    explicit TShape(Classes::TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 65); }
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType shape);
    Graphics::TPen& Pen() { return pen_; }
    Graphics::TBrush& Brush() { return brush_; }
    // Pen and Brush were changed: draw again.
    void StyleChanged() { Invalidate(); }

protected:
    void Paint() override;

private:
    TShapeType shape_ = TShapeType::stRectangle;
    Graphics::TPen pen_;
    Graphics::TBrush brush_;
};

class TTimer : public Classes::TComponent {
    FG_CLASS(TTimer, TComponent)
public:
    explicit TTimer(Classes::TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Milliseconds between two OnTimer calls; 0 stops the timer.
    int Interval() const { return interval_; }
    void SetInterval(int value);
    // Runs on the user-interface thread while the timer is enabled and has an interval.
    Classes::TNotifyEvent OnTimer;

private:
    void Apply();
    QTimer timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};

}  // namespace ExtCtrls
