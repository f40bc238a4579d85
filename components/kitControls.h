// Controls of the component library.  TkitCustomImage is the picture control of every photo
// of the program: on top of TImage it draws the picture scaled into the client area with its
// aspect ratio kept (Proportional) and centred (Center), draws a caption over the control,
// and can take its picture from an image list.  TkitImage only publishes.
// User-interface thread.
#pragma once

#include <string>

#include "framework/visual/ExtCtrls.h"
#include "framework/visual/ImgList.h"

namespace kitControls {

using Types::TRect;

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

    // Stored forms read and write the published properties: the bounds, Align, AutoSize,
    // Caption, CaptionVisible, CaptionWhenEmpty, Center, Enabled, Font (Name, Height or Size,
    // Color, Style; Charset is read and ignored), ImageIndex, ImageListAsIcon,
    // IncrementalDisplay, ParentFont, Proportional, ShowHint, Stretch, Transparent and Visible,
    // each written when it differs from its default.  About is read and never written.  The
    // picture's data and the references (ImageList, PopupMenu) are not stored.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

// Registers the unit's classes by name (program start).
void InitializeUnit();

}  // namespace kitControls
