/*
 * Paints the change from an old image to a new one frame by frame, with WipeRect remembering where
 * the previous frame stopped. InitializeFrames sets the frame count and the starting rectangles
 * for the actual direction, so it has to run before DrawFrame. Straight directions then advance by
 * the step they are given and build up state from frame to frame, while corner and centre
 * directions compute their edges from the frame number. FinalizeFrames drops the two work bitmaps
 * but leaves the dot mask for a later run.
 */
#include "effects/teWipe.h"

#include <cmath>

#include "framework/runtime/core/RtlRandom.h"
#include "framework/runtime/text/Strings.h"

namespace teWipe {

using D = TTEEffectDirection;
using Graphics::TBitmap;
using Types::TRect;

namespace {

constexpr int kBandSeed = 1642000;
// Extra length of the mask along the band, so that each frame can lay it at another offset.
constexpr int kShimmer = 75;
constexpr int kPercent = 100;
// Destination AND NOT source.
constexpr uint32_t kMaskOutNew = 0x00220326;
constexpr uint32_t kSixteenBits = 0xFFFF;

bool IsStraight(D d) { return d == D::tedRight || d == D::tedLeft || d == D::tedDown || d == D::tedUp; }
bool IsHorizontal(D d) { return d == D::tedRight || d == D::tedLeft; }

// The union of two rectangles, an empty one counting as nothing.
TRect UnionRect(const TRect& a, const TRect& b)
{
    // An empty rectangle still has coordinates: without these tests one at (0, 0, 0, 0) would
    // stretch the union back to the top left corner.
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return Types::Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                       std::max(a.Bottom, b.Bottom));
}

// Copies the rectangle (l, t, r, b) of the new image onto the drawing canvas.
void DrawFromNew(teTimed::TTETransitionData& data, int l, int t, int r, int b)
{
    if (r > l && b > t)
        Graphics::BitBlt(data.DrawCanvas(), l, t, r - l, b - t, data.DstBmp->Canvas(), l, t, Graphics::SRCCOPY);
}

// Round((size / total) * frame), halves to even, as a 16-bit unsigned value.
int Scaled(int size, int total, int frame)
{
    // With size 5 and total 10, frame 5 gives 2.5 and so 2, while frame 7 gives 3.5 and so 4.
    const double v = static_cast<double>(size) / total * frame;
    return static_cast<int>(static_cast<int64_t>(std::nearbyint(v)) & kSixteenBits);
}

}  // namespace

void InitializeUnit() { TransEff::RegisterTransition<TWipeTransition>(); }

TWipeTransition::TWipeTransition(Classes::TComponent* owner) : TTimedTransitionEffect(owner)
{
    SetAllowedDirections(TransEff::kAllDirections & ~TransEff::DirectionBit(D::tedNone));
    SetDirection(D::tedRight);
}

int TWipeTransition::GetBandWidth() const { return IsStraight(ActualDirection()) ? bandWidth_ : 0; }

int TWipeTransition::Band() const { return std::max(0, GetBandWidth()); }

bool TWipeTransition::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "BandWidth"))
        SetBandWidth(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Direction"))
        SetDirection(static_cast<D>(reader.ReadEnum(TransEff::kDirectionNames)));
    else if (Strings::SameTextAscii(name, "Reversed"))
        Reversed = reader.ReadBoolean();
    else
        return TTimedTransitionEffect::ReadProperty(name, reader);
    return true;
}

void TWipeTransition::WriteProperties(Classes::TWriter& writer) const
{
    TTimedTransitionEffect::WriteProperties(writer);
    // Values equal to those of a fresh object are left out, so these tests must stay in step with
    // the constructor and kDefaultBandWidth. In a corner or centre direction the width in force is
    // 0, and that 0 is written.
    if (GetBandWidth() != kDefaultBandWidth)
        writer.WriteInteger("BandWidth", GetBandWidth());
    if (Direction() != D::tedRight)
        writer.WriteIdent("Direction", TransEff::kDirectionNames[static_cast<size_t>(Direction())]);
    if (Reversed)
        writer.WriteBoolean("Reversed", true);
}

void TWipeTransition::Assign(const Classes::TPersistent& source)
{
    TTimedTransitionEffect::Assign(source);
    if (auto* s = dynamic_cast<const TWipeTransition*>(&source))
        SetBandWidth(s->GetBandWidth());
}

std::unique_ptr<TBitmap> TWipeTransition::CreateBandBitmap(int maskWidth, int maskHeight)
{
    // The fixed seed gives the same dots for the same size and direction. It also resets the
    // runtime's generator, so the offsets DrawStraight takes later depend on it too.
    RtlRandom::RandSeed = kBandSeed;
    auto mask = std::make_unique<TBitmap>();
    mask->SetMonochrome(true);
    mask->SetSize(maskWidth, maskHeight);
    const D d = ActualDirection();
    const int band = Band();
    const bool horizontal = IsHorizontal(d);
    // One bit per pixel, the leftmost in the top bit: x = 10 lies in byte 1 under 0x80 >> 2 =
    // 0x20. A cleared bit is a black pixel, where the new image will show.
    auto clear = [&](int x, int y) {
        constexpr int kBitsPerByte = 8, kTopBit = 0x80;
        mask->ScanLine(y)[x / kBitsPerByte] &= static_cast<uint8_t>(~(kTopBit >> (x % kBitsPerByte)));
    };
    for (int i = 0; i < band; ++i) {
        // The chance of a black dot in slice i, in percent. For a band of 50 moving right, slice 0
        // gets 100 and slice 49 gets 100 - 98 = 2; moving left it climbs from 1 to 98. Either way
        // the dense side faces the area already wiped.
        int density = i * kPercent / band;
        if (d == D::tedRight || d == D::tedDown)
            density = kPercent - density;
        else if (density == 0)
            density = 1;
        if (horizontal) {
            // Random(kPercent) yields 0 to 99, so density 100 blackens the whole slice. One number
            // is taken per pixel, and another loop order would give another pattern from the same
            // seed.
            for (int y = 0; y < maskHeight; ++y)
                if (density >= RtlRandom::Random(kPercent))
                    clear(i, y);
        } else {
            for (int x = 0; x < maskWidth; ++x)
                if (density >= RtlRandom::Random(kPercent))
                    clear(x, i);
        }
    }
    mask->Modified();
    // Right and left need masks of the same size but opposite gradients, so the size alone cannot
    // tell whether the mask may be reused.
    bandDirection_ = d;
    return mask;
}

void TWipeTransition::InitializeFrames(teTimed::TTETransitionData& data, int& totalFrames)
{
    oldBand_.reset();
    newBand_.reset();
    BandOffsetX = BandOffsetY = 0;
    const int w = data.Width, h = data.Height, b = Band();
    const D d = ActualDirection();
    // Corner and centre directions come here too, as Band gives 0 for them.
    if (b == 0) {
        bandBitmap_.reset();
    } else {
        const bool horizontal = IsHorizontal(d);
        // For w = 200, h = 100 and a band of 50 moving right, the mask is 50 by 175. Offsets stay
        // below 75, so the 100 rows read from it lie inside.
        const int maskW = horizontal ? b : w + kShimmer, maskH = horizontal ? h + kShimmer : b;
        if (!bandBitmap_ || bandBitmap_->Width() != maskW || bandBitmap_->Height() != maskH || bandDirection_ != d)
            bandBitmap_ = CreateBandBitmap(maskW, maskH);
        const teRender::TPaletteColors palette = data.DstBmp ? data.DstBmp->Palette() : teRender::TPaletteColors{};
        oldBand_ = std::make_unique<TBitmap>();
        newBand_ = std::make_unique<TBitmap>();
        teRender::SetupWorkBitmap(*oldBand_, palette, horizontal ? b : w, horizontal ? h : b, GetPixelFormat());
        teRender::SetupWorkBitmap(*newBand_, palette, horizontal ? b : w, horizontal ? h : b, GetPixelFormat());
        // Later frames paint just the band and the strip behind it, so the old image has to lie on
        // the canvas from the start.
        if (data.SrcBmp)
            Graphics::BitBlt(data.DrawCanvas(), 0, 0, w, h, data.SrcBmp->Canvas(), 0, 0, Graphics::SRCCOPY);
    }
    BandRect = TRect{};
    switch (d) {
    case D::tedRight:
        // The extra b frames let the band run in from outside and out again: with w = 200 and b =
        // 50 the edge starts at -50, and steps adding up to 250 bring it to 200.
        totalFrames = b + w;
        WipeRect = Types::Rect(1 - b, 0, -b, h);
        BandRect = Types::Rect(1 - b, 0, 1, h);
        break;
    case D::tedLeft:
        totalFrames = b + w;
        WipeRect = Types::Rect(b + w, 0, b + w, h);
        BandRect = Types::Rect(w - 1, 0, b + w - 1, h);
        break;
    case D::tedDown:
        totalFrames = b + h;
        WipeRect = Types::Rect(0, -b, w, -b);
        BandRect = Types::Rect(0, 1 - b, w, 1);
        break;
    case D::tedUp:
        totalFrames = b + h;
        WipeRect = Types::Rect(0, b + h, w, b + h);
        BandRect = Types::Rect(0, h - 1, w, b + h - 1);
        break;
    case D::tedDownRight:
        totalFrames = w + h;
        WipeRect = TRect{};
        break;
    case D::tedDownLeft:
        totalFrames = std::max(w, h);
        WipeRect = Types::Rect(w, 0, w, 0);
        break;
    case D::tedUpRight:
        totalFrames = std::max(w, h);
        WipeRect = Types::Rect(0, h, 0, h);
        break;
    case D::tedUpLeft:
        totalFrames = std::max(w, h);
        WipeRect = Types::Rect(w, h, w, h);
        break;
    // Inwards, WipeRect is the part still showing the old image and starts as the whole area;
    // outwards it is the part already new and starts as a point in the middle.
    case D::tedIn:
        totalFrames = std::max(w, h) / 2;
        WipeRect = Types::Rect(0, 0, w, h);
        break;
    case D::tedOut:
        totalFrames = std::max(w, h) / 2;
        WipeRect = Types::Rect(w / 2, h / 2, w / 2, h / 2);
        break;
    case D::tedNone:
        totalFrames = 0;
        break;
    }
}

void TWipeTransition::FinalizeFrames(teTimed::TTETransitionData&)
{
    oldBand_.reset();
    newBand_.reset();
}

void TWipeTransition::DrawFrame(teTimed::TTETransitionData& data, int currentFrame, int step, int totalFrames,
                                int previousFrame)
{
    TTimedTransitionEffect::DrawFrame(data, currentFrame, step, totalFrames, previousFrame);
    if (IsStraight(ActualDirection()))
        DrawStraight(data, step);
    else
        DrawCornerOrCentre(data, currentFrame, totalFrames);
}

// Moves WipeRect on to the strip this step uncovers: the old leading edge becomes the trailing
// one, and the leading edge goes on by step. Each call builds on the last, so calling it twice for
// one frame would move the edge twice.
void TWipeTransition::DrawStraight(teTimed::TTETransitionData& data, int step)
{
    const int b = Band();
    switch (ActualDirection()) {
    case D::tedRight:
        WipeRect.Left = WipeRect.Right;
        WipeRect.Right += step;
        BandRect.Left = WipeRect.Right + 1;
        BandRect.Right = BandRect.Left + b;
        if (bandBitmap_)
            BandOffsetY = RtlRandom::Random(kShimmer);
        break;
    case D::tedLeft:
        WipeRect.Right = WipeRect.Left;
        WipeRect.Left -= step;
        BandRect.Right = WipeRect.Left - 1;
        BandRect.Left = BandRect.Right - b;
        if (bandBitmap_)
            BandOffsetY = RtlRandom::Random(kShimmer);
        break;
    case D::tedDown:
        WipeRect.Top = WipeRect.Bottom;
        WipeRect.Bottom += step;
        BandRect.Top = WipeRect.Bottom + 1;
        BandRect.Bottom = BandRect.Top + b;
        if (bandBitmap_)
            BandOffsetX = RtlRandom::Random(kShimmer);
        break;
    default:  // tedUp
        WipeRect.Bottom = WipeRect.Top;
        WipeRect.Top -= step;
        BandRect.Bottom = WipeRect.Top - 1;
        BandRect.Top = BandRect.Bottom - b;
        if (bandBitmap_)
            BandOffsetX = RtlRandom::Random(kShimmer);
        break;
    }
    if (!bandBitmap_ || !oldBand_ || !data.SrcBmp) {
        DrawFromNew(data, WipeRect.Left, WipeRect.Top, WipeRect.Right, WipeRect.Bottom);
        return;
    }
    const int bw = oldBand_->Width(), bh = oldBand_->Height();
    TBitmap& mask = *bandBitmap_;
    // Where the mask is white, the AND keeps the old pixel and kMaskOutNew blackens the new one;
    // where it is black, the reverse. Each pixel is then zero in one of the two bitmaps, so the OR
    // joins them without mixing colours. The OR has to come last, as it needs both results.
    Graphics::BitBlt(oldBand_->Canvas(), 0, 0, bw, bh, data.SrcBmp->Canvas(), BandRect.Left, BandRect.Top, Graphics::SRCCOPY);
    Graphics::BitBlt(oldBand_->Canvas(), 0, 0, bw, bh, mask.Canvas(), BandOffsetX, BandOffsetY, Graphics::SRCAND);
    Graphics::BitBlt(newBand_->Canvas(), 0, 0, bw, bh, data.DstBmp->Canvas(), BandRect.Left, BandRect.Top, Graphics::SRCCOPY);
    Graphics::BitBlt(newBand_->Canvas(), 0, 0, bw, bh, mask.Canvas(), BandOffsetX, BandOffsetY, kMaskOutNew);
    Graphics::BitBlt(newBand_->Canvas(), 0, 0, bw, bh, oldBand_->Canvas(), 0, 0, Graphics::SRCPAINT);
    Graphics::BitBlt(data.DrawCanvas(), BandRect.Left, BandRect.Top, BandRect.Width(), BandRect.Height(),
                     newBand_->Canvas(), 0, 0, Graphics::SRCCOPY);
    DirtyRect = UnionRect(DirtyRect, BandRect);
    // Overwrites the dots the previous band left on this strip. For right and down the extra pixel
    // reaches up to the band, which begins at Right + 1 or Bottom + 1.
    Graphics::BitBlt(data.DrawCanvas(), WipeRect.Left, WipeRect.Top, WipeRect.Width() + 1, WipeRect.Height() + 1,
                     data.DstBmp->Canvas(), WipeRect.Left, WipeRect.Top, Graphics::SRCCOPY);
    DirtyRect = UnionRect(DirtyRect, WipeRect);
}

// Each case draws the difference between WipeRect and its new bounds as strips and then stores
// those bounds. The edges depend on the frame number alone, so a skipped frame just makes the next
// strips wider.
void TWipeTransition::DrawCornerOrCentre(teTimed::TTETransitionData& data, int f, int total)
{
    const int w = data.Width, h = data.Height;
    const int sx = Scaled(w, total, f), sy = Scaled(h, total, f);
    TRect& r = WipeRect;
    switch (ActualDirection()) {
    case D::tedDownRight: {
        const int x = sx, y = sy;
        // With w = 300 and h = 100 the total is 400. Going from frame 200 to 204 moves the corner
        // from (150, 50) to (153, 51): the first strip is row 50 across 153 pixels, the second is
        // columns 150 to 152 above it.
        DrawFromNew(data, 0, r.Bottom, x, y);
        DrawFromNew(data, r.Right, 0, x, r.Bottom);
        r.Right = x;
        r.Bottom = y;
        break;
    }
    case D::tedDownLeft: {
        const int x = w - sx, y = sy;
        DrawFromNew(data, x, r.Bottom, w, y);
        DrawFromNew(data, x, 0, r.Left, r.Bottom);
        r.Left = x;
        r.Bottom = y;
        break;
    }
    case D::tedUpRight: {
        const int x = sx, y = h - sy;
        DrawFromNew(data, 0, y, x, r.Top);
        DrawFromNew(data, r.Right, r.Top, x, h);
        r.Right = x;
        r.Top = y;
        break;
    }
    case D::tedUpLeft: {
        const int x = w - sx, y = h - sy;
        DrawFromNew(data, x, y, w, r.Top);
        DrawFromNew(data, x, r.Top, r.Left, h);
        r.Left = x;
        r.Top = y;
        break;
    }
    case D::tedIn: {
        // For 640 by 480, frame 160 of 320 gives sx = 320 and sy = 240, so dx = 160 and dy = 120,
        // and the old image remains in (160, 120, 480, 360).
        const int dx = sx / 2, dy = sy / 2;
        DrawFromNew(data, r.Left, r.Top, r.Right, dy);
        DrawFromNew(data, r.Left, dy, dx, h - dy);
        DrawFromNew(data, w - dx, dy, r.Right, h - dy);
        DrawFromNew(data, r.Left, h - dy, r.Right, r.Bottom);
        r = Types::Rect(dx, dy, w - dx, h - dy);
        break;
    }
    case D::tedOut: {
        // The margins not yet reached, which shrink as the frame number grows; the four strips
        // form the ring between the old and the new rectangle.
        const int dx = (w - sx) / 2, dy = (h - sy) / 2;
        DrawFromNew(data, dx, dy, w - dx, r.Top);
        DrawFromNew(data, dx, r.Top, r.Left, h - dy);
        DrawFromNew(data, r.Right, r.Top, w - dx, r.Bottom);
        DrawFromNew(data, dx, r.Bottom, w - dx, h - dy);
        r = Types::Rect(dx, dy, w - dx, h - dy);
        break;
    }
    default:
        break;
    }
}

}  // namespace teWipe
