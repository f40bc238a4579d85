/*
 * Shows a picture in a control, scaled, centred and captioned, fills it from an image list on
 * request, and registers the unit's classes by name. A new list, index or icon setting, or a
 * change inside the list, leads to SetPictureFromImageList, which puts the chosen image into
 * Picture. PictureChanged, hooked to the picture's OnChange, then fits the control's size, opacity
 * and display to it. In proportional mode Paint draws at DestRect, whose arithmetic is in
 * kitPicturePlace, and the caption goes on top. The control does not own the list: it holds a
 * pointer, kept valid by a change link and a free notification.
 */
#include "components/kitControls/kitControls.h"

#include <climits>
#include <cmath>
#include <limits>

#include "components/Kitsysutils/Kitsysutils.h"

namespace kitControls {

// Scaling must truncate quotients of an 80-bit significand: a 1000 x 600 picture in 160 x 120
// is 95 pixels high, where double arithmetic gives 96.
static_assert(std::numeric_limits<long double>::digits == 64, "the scaling needs the 80-bit extended type");

namespace {

// trunc(v) as an int, saturating.
int TruncToInt(long double v)
{
    v = std::trunc(v);
    // The limits are tested before the cast because converting an out-of-range floating value to
    // int is undefined.
    if (v >= static_cast<long double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<long double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

TkitCustomImage::TkitCustomImage(Classes::TComponent* owner) : ExtCtrls::TImage(owner)
{
    imageChangeLink_.OnChange = [this](Classes::TObject* sender) { ImageListChange(sender); };
    Picture().OnChange = [this](Classes::TObject* sender) { PictureChanged(sender); };
}

TkitCustomImage::~TkitCustomImage()
{
    // Both hooks lead back into this object, so they are undone before its members go: the handler
    // captures this, and the list was given the address of imageChangeLink_.
    Picture().OnChange = nullptr;
    if (imageList_)
        imageList_->UnRegisterChanges(&imageChangeLink_);
}

void TkitCustomImage::SetCaptionVisible(bool value)
{
    if (value == captionVisible_)
        return;
    captionVisible_ = value;
    Invalidate();
}

void TkitCustomImage::SetCaptionWhenEmpty(bool value)
{
    if (value == captionWhenEmpty_)
        return;
    captionWhenEmpty_ = value;
    Invalidate();
}

void TkitCustomImage::SetImageIndex(int value)
{
    // Any value is kept, even one outside the list, so the index may be set before the list is
    // assigned; SetImageList then applies it.
    imageIndex_ = value;
    SetPictureFromImageList();
}

void TkitCustomImage::SetImageListAsIcon(bool value)
{
    imageListAsIcon_ = value;
    SetPictureFromImageList();
}

// The last item gets its CR LF too, which keeps a list of one empty item ("\r\n") distinct from an
// empty list (""). An item that itself contains a line break comes back from kitSplitItemLines as
// several.
std::string kitJoinItemLines(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& s : items)
        out += s + "\r\n";
    return out;
}

std::vector<std::string> kitSplitItemLines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end;
        // CR followed by LF is consumed as one ending, so "a\r\n\r\nb" gives "a", "" and "b". An
        // ending at the very end of the text adds no empty item.
        if (start < text.size() && text[start] == '\r')
            ++start;
        if (start < text.size() && text[start] == '\n')
            ++start;
    }
    return out;
}

bool kitReplaceImageList(ImgList::TCustomImageList*& slot, ImgList::TCustomImageList* value,
                         ImgList::TChangeLink& link, Classes::TComponent* owner)
{
    if (value == slot)
        return false;
    // The old list must drop the link while slot still points to it; after the assignment it could
    // no longer be reached from here.
    if (slot)
        slot->UnRegisterChanges(&link);
    slot = value;
    if (slot) {
        slot->FreeNotification(owner);
        slot->RegisterChanges(&link);
    }
    return true;
}

void TkitCustomImage::SetImageList(ImgList::TCustomImageList* value)
{
    if (!kitReplaceImageList(imageList_, value, imageChangeLink_, this))
        return;
    // With a null list this does nothing, so the last picture taken from the old list stays on
    // show.
    SetPictureFromImageList();
}

void TkitCustomImage::SetProportional(bool value)
{
    if (value == proportional_)
        return;
    proportional_ = value;
    // Going through the picture's handler lets PictureChanged redo the opacity as well as the
    // repaint, since PictureCoversControl depends on proportional_.
    if (Picture().OnChange)
        Picture().OnChange(this);
}

TRect kitPicturePlace(Types::TSize picture, Types::TSize client, bool stretch, bool proportional, bool center)
{
    int w = picture.cx, h = picture.cy;
    const int cw = client.cx, ch = client.cy;
    // Proportional alone only shrinks: a picture that fits keeps its own size. Together with
    // stretch it also enlarges. The size test below keeps an empty picture from dividing by zero.
    if (stretch || (proportional && (w > cw || h > ch))) {
        if (proportional && w > 0 && h > 0) {
            // The ratio is rounded to double first and only then used in 80-bit arithmetic. For
            // 1000 x 600 the double lies slightly above 5/3, so 160 / aspect falls just short of
            // 96 and truncates to 95.
            const long double aspect = static_cast<double>(w) / static_cast<double>(h);
            if (w > h) {
                w = cw;
                h = TruncToInt(static_cast<long double>(cw) / aspect);
                // Fitting the longer side can still overflow the other, and then the other side
                // decides. A 300 x 200 picture in 160 x 100 first gets w = 160, h = 106; as 106 >
                // 100, it becomes h = 100, w = 150.
                if (h > ch) {
                    h = ch;
                    w = TruncToInt(static_cast<long double>(ch) * aspect);
                }
            } else {
                h = ch;
                w = TruncToInt(static_cast<long double>(ch) * aspect);
                if (w > cw) {
                    w = cw;
                    h = TruncToInt(static_cast<long double>(cw) / aspect);
                }
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    TRect r = Types::Rect(0, 0, w, h);
    // For a picture larger than the area the offsets are negative, so it is cut on both sides: 200
    // pixels in 100 start at -50.
    if (center)
        Types::OffsetRect(r, (cw - w) / 2, (ch - h) / 2);
    return r;
}

TRect TkitCustomImage::DestRect() const
{
    return kitPicturePlace({Picture().Width(), Picture().Height()}, {ClientWidth(), ClientHeight()}, Stretch(),
                           proportional_, Center());
}

bool TkitCustomImage::IsPictureStored() const
{
    // This is the exact opposite of the early return in SetPictureFromImageList; the two
    // conditions must change together, or a picture could be neither stored nor taken from the
    // list.
    return !(imageList_ && imageIndex_ >= 0 && imageIndex_ < imageList_->Count());
}

void TkitCustomImage::SetPictureFromImageList()
{
    if (!imageList_ || imageIndex_ < 0 || imageIndex_ >= imageList_->Count())
        return;
    if (imageListAsIcon_) {
        Graphics::TIcon icon;
        imageList_->GetIcon(imageIndex_, icon);
        Picture().Assign(icon);
    } else {
        Graphics::TBitmap bitmap;
        imageList_->GetBitmap(imageIndex_, bitmap);
        Picture().Assign(bitmap);
    }
    Update();
}

void TkitCustomImage::ImageListChange(Classes::TObject*) { SetPictureFromImageList(); }

void TkitCustomImage::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    ExtCtrls::TImage::Notification(component, operation);
    // Clears the pointer before the list is gone. The comparison with the current list makes
    // notices about other components, including a list replaced earlier, have no effect.
    if (operation == Classes::TOperation::opRemove && component && component == imageList_)
        SetImageList(nullptr);
}

void TkitCustomImage::PictureChanged(Classes::TObject*)
{
    // A picture without width or height leaves the bounds alone, so clearing the picture does not
    // collapse the control.
    if (AutoSize() && Picture().Width() > 0 && Picture().Height() > 0)
        SetBounds(Left(), Top(), Picture().Width(), Picture().Height());
    if (Graphics::TGraphic* g = Picture().Graphic()) {
        if (!dynamic_cast<Graphics::TIcon*>(g))
            g->SetTransparent(Transparent());
        if (DoPaletteChange() && drawingProportional_)
            Update();
    }
    UpdateOpacity();
    // While Paint is drawing in proportional mode, a change reported by the picture must not
    // request another paint, or each paint could cause the next.
    if (!drawingProportional_)
        Invalidate();
}

// Only a stretched picture fills the area: in proportional mode it leaves part of it
// uncovered, and an empty picture covers nothing; the parent paints there.
bool TkitCustomImage::PictureCoversControl() const
{
    const Graphics::TGraphic* g = Picture().Graphic();
    return g && !g->Empty() && !g->Transparent() && Stretch() && !proportional_;
}

void TkitCustomImage::TextChanged()
{
    ExtCtrls::TImage::TextChanged();
    Invalidate();
}

void TkitCustomImage::Paint()
{
    Graphics::TCanvas& canvas = GetRealCanvas();
    if (proportional_) {
        if (InDesignMode()) {
            canvas.Pen.Style = Graphics::TPenStyle::psDash;
            canvas.Brush.Style = Graphics::TBrushStyle::bsClear;
            canvas.Rectangle(0, 0, Width(), Height());
        }
        // The former value is put back on both the normal and the exception path. If the flag
        // stayed set, PictureChanged would stop invalidating and later pictures would not appear.
        const bool keep = drawingProportional_;
        drawingProportional_ = true;
        try {
            if (Graphics::TGraphic* g = Picture().Graphic())
                canvas.StretchDraw(DestRect(), *g);
        } catch (...) {
            drawingProportional_ = keep;
            throw;
        }
        drawingProportional_ = keep;
    } else {
        ExtCtrls::TImage::Paint();
    }
    PaintCaption();
}

void TkitCustomImage::PaintCaption()
{
    const std::string& text = Caption();
    if (text.empty())
        return;
    // CaptionVisible shows the caption over any picture. Without it the caption needs
    // CaptionWhenEmpty and a missing or empty picture, which is how the defaults behave.
    if (!captionVisible_) {
        if (!captionWhenEmpty_)
            return;
        const Graphics::TGraphic* g = Picture().Graphic();
        if (g && !g->Empty())
            return;
    }
    Graphics::TCanvas& canvas = GetRealCanvas();
    // The font has to be set before TextExtent, because the measured size decides where the
    // centred text starts.
    canvas.Font = Font();
    const Types::TSize extent = canvas.TextExtent(text);
    const TRect r = Kitsysutils::kitAlignRectInRect(Types::Rect(0, 0, extent.cx, extent.cy), ClientRect(),
                                                    kitClasses::haCenter, kitClasses::vaCenter);
    // Keeps the picture visible between the letters instead of filling the text's background.
    canvas.BkMode = Graphics::TRANSPARENT;
    canvas.TextOut(r.Left, r.Top, text);
}

// The lists are kept by hand: a control class added to the unit must be added here too, or stored
// forms cannot create it by name.
void InitializeUnit()
{
    // The unit's controls first, then the framework classes their stored forms hold.  A name
    // the registry knows already is skipped, so a second start-up changes nothing.
    Kitsysutils::kitRegisterClasses({
        &TkitCustomEdit::StaticClass(),         &TkitEdit::StaticClass(),
        &TkitCustomComboBox::StaticClass(),     &TkitComboBox::StaticClass(),
        &TkitCustomImageListBox::StaticClass(), &TkitImageListBox::StaticClass(),
        &TkitCustomImage::StaticClass(),        &TkitImage::StaticClass(),
        &TkitCustomGroupBox::StaticClass(),     &TkitGroupBox::StaticClass(),
        &TkitCustomScrollBar::StaticClass(),    &TkitScrollBar::StaticClass(),
        &TkitCustomDatePanel::StaticClass(),    &TkitDatePanel::StaticClass(),
    });
    Kitsysutils::kitRegisterClasses({&ExtCtrls::TPanel::StaticClass(), &ComCtrls::TUpDown::StaticClass()});
}

}  // namespace kitControls
