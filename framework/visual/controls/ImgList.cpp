/*
 * Keeps images by index and tells followers when they change. Add, AddMasked and AddGraphic end in
 * AddImage, which brings a picture to the list's size; AddStrip cuts and scales its own pieces.
 * Whatever alters the images finishes with Change, which drops the cached icons before it calls
 * the links and the list's own OnChange. List and link point at each other, so whichever goes
 * first cuts the tie.
 */
#include "framework/visual/controls/ImgList.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/text/QtText.h"

namespace ImgList {

TChangeLink::~TChangeLink()
{
    // Null when the list went first, since its destructor clears it.
    if (Sender)
        Sender->UnRegisterChanges(this);
}

void TChangeLink::Change()
{
    if (OnChange)
        OnChange(Sender);
}

TCustomImageList::TCustomImageList(Classes::TComponent* owner) : Classes::TComponent(owner) {}

TCustomImageList::~TCustomImageList()
{
    // Those told of our going may still call us (to unregister): tell them while we are whole.
    Destroying();
    for (TChangeLink* link : links_)
        link->Sender = nullptr;
}

void TCustomImageList::SetSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw Controls::EInvalidOperation("Invalid image list size " + std::to_string(width) + " x " + std::to_string(height));
    // Setting the present size again keeps the images and tells no one.
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    images_.clear();
    Change();
}

int TCustomImageList::AddImage(const QImage& argb)
{
    QImage img = argb.convertToFormat(QImage::Format_ARGB32);
    // The aspect ratio is not kept: a 32 x 16 picture in a 16 x 16 list is squeezed to half its
    // width.
    if (img.width() != width_ || img.height() != height_)
        img = img.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images_.push_back(img);
    Change();
    return Count() - 1;
}

int TCustomImageList::Add(const Graphics::TBitmap& image, const Graphics::TBitmap* mask)
{
    QImage img = image.ToImage();
    if (mask && !mask->Empty()) {
        QImage m = mask->Image().convertToFormat(QImage::Format_RGB32);
        // Only the area both pictures cover is masked, before AddImage scales the result.
        for (int y = 0; y < std::min(img.height(), m.height()); ++y)
            for (int x = 0; x < std::min(img.width(), m.width()); ++x)
                if ((m.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                    img.setPixel(x, y, 0);
    }
    return AddImage(img);
}

int TCustomImageList::AddMasked(const Graphics::TBitmap& image, Colors::TColor maskColor)
{
    QImage img = image.Image().convertToFormat(QImage::Format_ARGB32);
    // Alpha is left out of the comparison, and the colour must match exactly: with key 0xFF00FF a
    // pixel 0xFFFF00FF becomes 0. This comes before the smooth scaling, which would blend the key
    // colour into its neighbours.
    const QRgb key = Graphics::ToQColor(maskColor).rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key)
                row[x] = 0;
    }
    return AddImage(img);
}

int TCustomImageList::AddGraphic(const Graphics::TGraphic& graphic) { return AddImage(graphic.ToImage()); }

void TCustomImageList::AddStrip(const Graphics::TGraphic& strip)
{
    QImage all = strip.ToImage();
    // A remainder narrower than one image is dropped: a strip 40 wide in a list of width 16 gives
    // the images at 0 and 16.
    for (int x = 0; x + width_ <= all.width(); x += width_)
        images_.push_back(all.copy(x, 0, width_, std::min(height_, all.height())).scaled(width_, height_));
    Change();
}

void TCustomImageList::Delete(int index)
{
    CheckIndex(index);
    // Later images move down by one index.
    images_.erase(images_.begin() + index);
    Change();
}

void TCustomImageList::Clear()
{
    images_.clear();
    Change();
}

void TCustomImageList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw Controls::EInvalidOperation("Image list index " + std::to_string(index) + " out of range");
}

const QImage& TCustomImageList::Image(int index) const
{
    CheckIndex(index);
    return images_[static_cast<size_t>(index)];
}

const QIcon& TCustomImageList::Icon(int index) const
{
    const QImage& image = Image(index);
    // Change empties icons_, so the sizes differ on the first request after it. The slots start
    // null and are filled one by one as they are asked for; a returned reference holds until the
    // next change.
    if (icons_.size() != images_.size())
        icons_.assign(images_.size(), QIcon());
    QIcon& icon = icons_[static_cast<size_t>(index)];
    if (icon.isNull())
        icon = QIcon(QPixmap::fromImage(image));
    return icon;
}

void TCustomImageList::GetBitmap(int index, Graphics::TBitmap& bitmap) const
{
    const QImage& img = Image(index);
    QImage out(width_, height_, QImage::Format_RGB32);
    out.fill(Qt::black);
    {
        QPainter p(&out);
        p.drawImage(0, 0, img);
    }
    bitmap.SetImage(out.convertToFormat(QImage::Format_BGR888));
}

void TCustomImageList::GetIcon(int index, Graphics::TIcon& icon) const { icon.SetImage(Image(index)); }

void TCustomImageList::Draw(Graphics::TCanvas& canvas, int x, int y, int index, bool enabled) const
{
    // The copy shares its pixels until scanLine detaches it, so greying leaves the stored image as
    // it was.
    QImage img = Image(index);
    if (!enabled) {
        // Greyed: each pixel's grey level, at half strength.
        for (int j = 0; j < img.height(); ++j) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(j));
            for (int i = 0; i < img.width(); ++i) {
                int g = qGray(row[i]);
                row[i] = qRgba(g, g, g, qAlpha(row[i]) / 2);
            }
        }
    }
    canvas.PaintWithQt(Types::Bounds(x, y, width_, height_), [&](QPainter& p) { p.drawImage(x, y, img); }, false);
}

void TCustomImageList::RegisterChanges(TChangeLink* link)
{
    if (!link)
        return;
    // A link follows one list at a time; the old list must drop its pointer before Sender is
    // overwritten.
    if (link->Sender && link->Sender != this)
        link->Sender->UnRegisterChanges(link);
    link->Sender = this;
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* link)
{
    if (!link)
        return;
    std::erase(links_, link);
    if (link->Sender == this)
        link->Sender = nullptr;
}

void TCustomImageList::Change()
{
    icons_.clear();  // before the links: they may ask for the new icons
    // Runs over a copy, because a link's handler may register or unregister links and so alter
    // links_.
    for (TChangeLink* link : std::vector<TChangeLink*>(links_))
        link->Change();
    if (OnChange)
        OnChange(this);
}

}  // namespace ImgList
