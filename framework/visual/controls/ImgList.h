// Image lists: a numbered row of same-sized images with transparency, shared by controls that
// draw icons (trees, list views, image controls).  Controls follow a list's changes through a
// TChangeLink registered with it.  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QIcon>
#include <QImage>

#include <vector>

#include "framework/visual/core/Classes.h"
#include "framework/visual/graphics/Graphics.h"

namespace ImgList {

class TCustomImageList;

// A registration with an image list: OnChange runs whenever the list changes.  A link
// unregisters itself when it goes.
class TChangeLink {
public:
    TChangeLink() = default;
    ~TChangeLink();
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;

    TCustomImageList* Sender = nullptr;
    Classes::TNotifyEvent OnChange;
    void Change();
};

enum class TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };

class TCustomImageList : public Classes::TComponent {
    FG_CLASS(TCustomImageList, TComponent)
public:
    // Image size of a new list.
    static constexpr int kDefaultSize = 16;

    explicit TCustomImageList(Classes::TComponent* owner);
    ~TCustomImageList() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Resizing empties the list.
    void SetSize(int width, int height);
    int Count() const { return static_cast<int>(images_.size()); }
    TDrawingStyle DrawingStyle = TDrawingStyle::dsNormal;

    // Adds image (scaled to the list's size); mask pixels that are white become transparent.
    // Returns the new index.
    int Add(const Graphics::TBitmap& image, const Graphics::TBitmap* mask = nullptr);
    // Adds image with every pixel of maskColor transparent.
    int AddMasked(const Graphics::TBitmap& image, Colors::TColor maskColor);
    // Adds any graphic (icons keep their alpha).
    int AddGraphic(const Graphics::TGraphic& graphic);
    // Splits a strip of images side by side (each the list's width) and adds each.
    void AddStrip(const Graphics::TGraphic& strip);
    void Delete(int index);
    void Clear();

    // Makes bitmap the image at index over black, pf24bit, of the list's size.  Throws
    // EInvalidOperation for an index out of range.
    void GetBitmap(int index, Graphics::TBitmap& bitmap) const;
    // Makes icon the image at index with its transparency.
    void GetIcon(int index, Graphics::TIcon& icon) const;
    // Draws image index at (x, y); disabled images are drawn greyed.
    void Draw(Graphics::TCanvas& canvas, int x, int y, int index, bool enabled = true) const;
    // The image at index as 32-bit pixels with alpha.
    const QImage& Image(int index) const;
    // The image at index as an icon, made once per image and shared by every control that
    // shows it (a tree of a thousand nodes then holds one pixmap per image, not per node).
    const QIcon& Icon(int index) const;

    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);
    // Tells every registered link and OnChange that the list changed.
    void Change();
    Classes::TNotifyEvent OnChange;

private:
    void CheckIndex(int index) const;
    int AddImage(const QImage& argb);

    int width_ = kDefaultSize, height_ = kDefaultSize;
    std::vector<QImage> images_;
    mutable std::vector<QIcon> icons_;  // Icon's, by index; emptied by every change
    std::vector<TChangeLink*> links_;
};

class TImageList : public TCustomImageList {
    FG_CLASS(TImageList, TCustomImageList)
public:
    explicit TImageList(Classes::TComponent* owner) : TCustomImageList(owner) {}
};

}  // namespace ImgList
