// Controls of the component library.
//  - TkitCustomControl, TkitGraphicControl: the bases of the library's self-drawing controls
//    (they add the About text that descendants publish and never store).
//  - TkitCustomImage / TkitImage: the picture control of every photo of the program: on top
//    of TImage it draws the picture scaled into the client area with its aspect ratio kept
//    (Proportional) and centred (Center), draws a caption over the control, and can take its
//    picture from an image list.
//  - TkitCustomEdit / TkitEdit: a single-line edit with text alignment and an optional flat
//    border (parent colour at rest, a sunken edge on hover and focus).
// Each class comes as a custom class with the behaviour and a descendant that only publishes.
// InitializeUnit registers the publishing and custom classes by name, so that window
// resources can create them.  User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "framework/visual/ExtCtrls.h"
#include "framework/visual/ImgList.h"
#include "framework/visual/StdCtrls.h"

namespace kitControls {

using Types::TRect;

class TkitCustomControl : public Controls::TCustomControl {
    FG_CLASS(TkitCustomControl, TCustomControl)
public:
    explicit TkitCustomControl(Classes::TComponent* owner) : TCustomControl(owner) {}
    // Stored nowhere and without behaviour.
    std::string About;
};

class TkitGraphicControl : public Controls::TGraphicControl {
    FG_CLASS(TkitGraphicControl, TGraphicControl)
public:
    explicit TkitGraphicControl(Classes::TComponent* owner) : TGraphicControl(owner) {}
    // Stored nowhere and without behaviour.
    std::string About;
};

// The edit's exception class (nothing raises it yet).
class EkitEdit : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// Reading order of a control.  Only bdRightToLeft mirrors the alignment.
enum class TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// Edit styles: the alignment of the text, and a multi-line window.
constexpr uint32_t ES_LEFT = 0, ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4;

// What the system version says about its edits: older systems (neither flag) align text only
// in multi-line windows.
struct TEditSystem {
    bool Win98orHigher = true;
    bool Win2000orHigher = true;
};
// The flags the edits go by (tests change them).
TEditSystem& EditSystem();

// The edit styles of an edit with this alignment and reading order on this system.
uint32_t kitEditStyle(Controls::TAlignment alignment, bool rightToLeft, const TEditSystem& system);

// The three pixel rings of a flat border, from the outside in: the first is the sunken edge
// when the border is visible (drawn by DrawEdge), else a plain ring.
struct TFlatBorderRings {
    bool SunkenEdge;
    Colors::TColor Rings[3];  // Rings[0] is unused when SunkenEdge
};
// The rings of a flat border: visible (hovered or focused with FocusBorder), or at rest on a
// parent of parentColor (no parent: the button face).
TFlatBorderRings kitFlatBorderRings(bool visible, bool hasParent, Colors::TColor parentColor);
// Draws the rings along the inside of r.
void kitDrawFlatBorder(Graphics::TCanvas& canvas, const Types::TRect& r, const TFlatBorderRings& rings);
// The width of a flat border (its rings).
constexpr int kFlatBorderWidth = 3;

class TkitCustomEdit : public StdCtrls::TCustomEdit {
    FG_CLASS(TkitCustomEdit, TCustomEdit)
public:
    explicit TkitCustomEdit(Classes::TComponent* owner);

    // Stored nowhere and without behaviour.
    std::string About;

    Controls::TAlignment Alignment() const { return alignment_; }
    void SetAlignment(Controls::TAlignment value);
    bool Flat() const { return flat_; }
    virtual void SetFlat(bool value);
    bool FocusBorder() const { return focusBorder_; }
    void SetFocusBorder(bool value);
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool value) { autoSelect_ = value; }
    TBiDiMode BiDiMode() const { return biDiMode_; }
    void SetBiDiMode(TBiDiMode value);
    bool UseRightToLeftAlignment() const { return biDiMode_ == TBiDiMode::bdRightToLeft; }
    // The edit styles in force (alignment, multi-line), fixed when the window was made.
    uint32_t EditStyle() const { return editStyle_; }

    // Hovered or focused, and FocusBorder.
    bool IsControlBorderVisible() const;
    bool MouseInside() const { return mouseInside_; }
    // The editor sits inside the flat border.
    Types::TRect ClientRect() const override;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    // Makes the window again with the present styles (alignment, frame, reading order).
    virtual void RecreateWnd();
    // Redraws the flat border (nothing unless Flat).
    virtual void UpdateNonClientArea();
    void Paint() override;
    void KeyPress(char& key) override;
    void DoEnter() override;
    void DoExit() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void EnabledChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SaveColors();
    void RestoreColors();

    Controls::TAlignment alignment_ = Controls::TAlignment::taLeftJustify;
    bool flat_ = false;
    bool focusBorder_ = true;
    bool mouseInside_ = false;
    Colors::TColor savedColor_ = Colors::clWindow;
    bool savedParentColor_ = false;
    bool autoSelect_ = true;
    TBiDiMode biDiMode_ = TBiDiMode::bdLeftToRight;
    uint32_t editStyle_ = ES_LEFT;
};

class TkitEdit : public TkitCustomEdit {
    FG_CLASS(TkitEdit, TkitCustomEdit)
public:
    explicit TkitEdit(Classes::TComponent* owner) : TkitCustomEdit(owner) {}
};

class TkitCustomImage : public ExtCtrls::TImage {
    FG_CLASS(TkitCustomImage, TImage)
public:
    explicit TkitCustomImage(Classes::TComponent* owner);
    ~TkitCustomImage() override;

    // Stored nowhere and without behaviour.
    std::string About;

    bool CaptionVisible() const { return captionVisible_; }
    void SetCaptionVisible(bool value);
    // The caption shows on an empty picture.
    bool CaptionWhenEmpty() const { return captionWhenEmpty_; }
    void SetCaptionWhenEmpty(bool value);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int value);
    bool ImageListAsIcon() const { return imageListAsIcon_; }
    void SetImageListAsIcon(bool value);
    ImgList::TCustomImageList* ImageList() const { return imageList_; }
    void SetImageList(ImgList::TCustomImageList* value);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool value);

    // Where the picture is drawn, in client coordinates (see the class comment).
    TRect DestRect() const override;
    // False exactly when the picture comes from the image list (it is then not stored).
    bool IsPictureStored() const;
    // Copies image ImageIndex of ImageList into Picture (nothing when the index is outside).
    virtual void SetPictureFromImageList();
    virtual void ImageListChange(Classes::TObject* sender);
    // The canvas the control draws on.
    virtual Graphics::TCanvas& GetRealCanvas() { return Canvas(); }

    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;

protected:
    void Paint() override;
    void PictureChanged(Classes::TObject* sender) override;
    void TextChanged() override;

private:
    void PaintCaption();

    bool drawingProportional_ = false;  // inside Paint, drawing in proportional mode
    bool captionWhenEmpty_ = true;
    bool captionVisible_ = false;
    int imageIndex_ = 0;
    ImgList::TChangeLink imageChangeLink_;
    bool imageListAsIcon_ = true;
    bool proportional_ = false;
    ImgList::TCustomImageList* imageList_ = nullptr;
};

class TkitImage : public TkitCustomImage {
    FG_CLASS(TkitImage, TkitCustomImage)
public:
    explicit TkitImage(Classes::TComponent* owner) : TkitCustomImage(owner) {}
};

// Registers the unit's classes by name (program start).
void InitializeUnit();

}  // namespace kitControls
