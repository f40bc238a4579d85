// The blend (cross-fade) and its per-frame kernels.  Each frame shows every pixel part of the
// way from its old colour to its new one: on true-colour images by arithmetic on the raw pixel
// memory (a vectorised byte blend, or an integer blend per channel for 15- and 16-bit images),
// on palette displays by an ordered 8 x 8 dot pattern that fills up frame by frame.  The
// kernels run over whole images about 250 times a second and are written for speed; their
// bytes are fixed exactly.  User-interface thread only.
//
// Decisions: docs/effects.md, section "Transitions".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "effects/teTimed.h"

namespace teBlend {

using Graphics::TBitmap;
using Graphics::TPixelFormat;

// Cells of the ordered dither, (x, y) by rank - 1: rank r turns at frame r.
extern const uint8_t kDitherOrder[64][2];
constexpr int kPatternSize = 8;
constexpr int kPatternCells = kPatternSize * kPatternSize;

// Makes the cell of the given rank (1 to 64) black on an 8 x 8 monochrome pattern.
void SetDitherCell(TBitmap& Pattern, int Rank);
// Makes cell (x, y) black on an 8 x 8 monochrome pattern.
void SetPatternCell(TBitmap& Pattern, int x, int y);
// Copies Source onto Dest (both of one size and format) where the 8 x 8 monochrome pattern,
// repeated from the origin, is black; elsewhere Dest keeps its pixel.
void PatternCopy(TBitmap& Dest, const TBitmap& Source, const TBitmap& Pattern);

// The SIMD renderer: every byte of the block, Dest := Old + floor((New - Old) * Level / 256).
// A Level outside 0 .. 256 is taken as the nearer end.
void BlendBytes(uint8_t* Dest, const uint8_t* New, const uint8_t* Old, int Level, size_t Bytes);
// The integer renderer over Bytes (a multiple of 4) of 15-, 16-, 24- or 32-bit pixel memory at
// frame Level; SkipEqual leaves words equal in both images untouched in Dest.
void BlendWords(uint8_t* Dest, const uint8_t* New, const uint8_t* Old, int Level, size_t Bytes,
                TPixelFormat PixelFormat, bool SkipEqual);
// The dither renderer: sets the cells of rank 1 to Level and lets NewImage through them.
void RenderDither(TBitmap& Dest, const TBitmap& NewImage, int Level, TBitmap& DitherBitmap);
// One blend frame into Dest (which holds the old image or an earlier frame), choosing the
// renderer by DitherBitmap, pixel format and CpuHasMmx.  An empty image renders nothing.
void RenderBlendFrame(TBitmap& Dest, const TBitmap& NewImage, const TBitmap& OldImage, int EqualPercent, int Level,
                      TPixelFormat PixelFormat, TBitmap* DitherBitmap);
// Share (0 to 100) of the 32-bit words equal in both images' pixel memory; 0 for empty ones.
int ComputeEqualPercent(const TBitmap& NewImage, const TBitmap& OldImage, TPixelFormat PixelFormat);

class TBlendTransition : public teTimed::TTimedTransitionEffect {
    FG_CLASS(TBlendTransition, TTimedTransitionEffect)
public:
    explicit TBlendTransition(Classes::TComponent* owner);

    std::string Description() const override { return "Alpha blend"; }
    TPixelFormat GetPixelFormat() const override;
    bool RenderOldImageWhenCovered() const override { return false; }
    bool NeedsWorkBitmap() const override { return true; }
    bool WorkOnOldImage() const override;

    // Share of equal words found at the start of the last run that used the integer renderer.
    int EqualPercent = 0;
    const TBitmap* DitherBitmap() const { return dither_.get(); }

protected:
    void InitializeFrames(teTimed::TTETransitionData& data, int& totalFrames) override;
    void FinalizeFrames(teTimed::TTETransitionData& data) override;
    void DrawFrame(teTimed::TTETransitionData& data, int currentFrame, int step, int totalFrames,
                   int previousFrame) override;

private:
    std::unique_ptr<TBitmap> dither_;
};

// Unit start-up: registers TBlendTransition, so that stored forms can create it by name.
void InitializeUnit();

}  // namespace teBlend
