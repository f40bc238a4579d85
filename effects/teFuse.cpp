/*
 * Turns a style number into cells of an 8 x 8 tile and lets the new image through the cells
 * switched on so far. InitializeFrames makes the pattern and lays the starting image in the work
 * bitmap, DrawFrame adds the cells of the frames due and copies through the whole pattern, and
 * FinalizeFrames drops it. FrameCount and DrawFrame both ask ActualStyle, so RandomStyle has to
 * keep its value for the length of a run.
 */
#include "effects/teFuse.h"

#include <algorithm>
#include <limits>

#include "effects/teBlend.h"
#include "framework/runtime/core/RtlRandom.h"
#include "framework/runtime/text/Strings.h"

namespace teFuse {

const uint8_t kSpiralOrder[64][2] = {
    {4, 3}, {4, 4}, {3, 4}, {3, 3}, {3, 2}, {4, 2}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {4, 5}, {3, 5}, {2, 5}, {2, 4},
    {2, 3}, {2, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 6}, {5, 6}, {4, 6},
    {3, 6}, {2, 6}, {1, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0},
    {7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {6, 7}, {5, 7}, {4, 7}, {3, 7}, {2, 7}, {1, 7},
    {0, 7}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};

namespace {

constexpr int kTile = teBlend::kPatternSize;
constexpr int kCells = teBlend::kPatternCells;
constexpr int kLineFrames = 8;

enum EStyle : int {
    kDither = 1, kRowsDown = 2, kRowsUp, kColumnsRight, kColumnsLeft, kSquareOut, kSquareIn, kSpiralIn, kSpiralOut,
    kDiagonal, kDiagonalBack, kAntiDiagonal, kAntiDiagonalBack
};

bool InTile(int x, int y) { return x >= 0 && y >= 0 && x < kTile && y < kTile; }

}  // namespace

std::vector<std::pair<int, int>> StyleElementCells(int style, int i, int totalFrames)
{
    // The odd line styles play the style before them backwards.
    if (style >= kRowsUp && style <= kAntiDiagonalBack && style % 2 == 1) {
        // Style 3 at element 1 of 8 becomes style 2 at element 8, so the bottom row comes first;
        // style 9 at element 1 of 64 becomes style 8 at element 64, the corner cell (0, 0).
        style -= 1;
        i = totalFrames - i + 1;
    }
    std::vector<std::pair<int, int>> cells;
    // Cells outside the tile are dropped here, so the stripe cases below may compute both halves
    // of a wrapped stripe without testing them.
    auto add = [&](int x, int y) {
        if (InTile(x, y))
            cells.emplace_back(x, y);
    };
    switch (style) {
    case kDither:
        if (i >= 1 && i <= kCells)
            add(teBlend::kDitherOrder[i - 1][0], teBlend::kDitherOrder[i - 1][1]);
        break;
    case kRowsDown:
        for (int x = 0; x < kTile; ++x)
            add(x, i - 1);
        break;
    case kColumnsRight:
        for (int y = 0; y < kTile; ++y)
            add(i - 1, y);
        break;
    case kSquareOut:  // the cells whose larger coordinate is i - 1
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x)
                if (std::max(x, y) == i - 1)
                    add(x, y);
        break;
    case kSpiralIn:
        if (i >= 1 && i <= kCells)
            add(kSpiralOrder[i - 1][0], kSpiralOrder[i - 1][1]);
        break;
    case kDiagonal:  // x - y equal to i - 8 or i
        // Each element gives 8 cells: at i = 1 the first line adds (0, 7) and the second (1, 0) to
        // (7, 6); at i = 8 the first line gives the whole main diagonal and the second nothing.
        for (int y = 0; y < kTile; ++y) {
            add(i - kTile + y, y);
            add(i + y, y);
        }
        break;
    case kAntiDiagonal:  // x + y equal to i + 7 or i - 1
        for (int y = 0; y < kTile; ++y) {
            add(i + kTile - 1 - y, y);
            add(i - 1 - y, y);
        }
        break;
    default:
        break;
    }
    return cells;
}

TFuseTransition::TFuseTransition(Classes::TComponent* owner) : TTimedTransitionEffect(owner) {}

void InitializeUnit() { TransEff::RegisterTransition<TFuseTransition>(); }

void TFuseTransition::SetStyle(uint16_t value)
{
    if (value != style_ && value <= kMaxStyle)
        style_ = value;
}

uint16_t TFuseTransition::ActualStyle()
{
    uint16_t s = style_;
    if (s == 0) {
        // 0 means that no style is drawn yet; the first call of a run draws one and later calls
        // return the same.
        if (RandomStyle == 0)
            RandomStyle = static_cast<uint16_t>(RtlRandom::Random(kMaxStyle) + 1);
        s = RandomStyle;
    }
    // Swaps the partners 2 and 3, 4 and 5, up to 12 and 13; style 1 has no partner and stays.
    if (ActualReversed() && s >= kRowsDown && s <= kMaxStyle)
        s = static_cast<uint16_t>(s % 2 == 0 ? s + 1 : s - 1);
    return s;
}

int TFuseTransition::FrameCount()
{
    const int s = ActualStyle();
    if (s == kDither || s == kSpiralIn || s == kSpiralOut)
        return kCells;
    if (s >= kRowsDown && s <= kMaxStyle)
        return kLineFrames;
    return 0;
}

bool TFuseTransition::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Reversed")) {
        Reversed = reader.ReadBoolean();
    } else if (Strings::SameTextAscii(name, "Style")) {
        // Tested as an int before the narrowing cast, which would turn 65537 into 1. Values from
        // 14 to 65535 pass here, but SetStyle ignores them.
        const int value = reader.ReadInteger();
        if (value < 0 || value > std::numeric_limits<uint16_t>::max())
            reader.PropertyError(std::to_string(value) + " is out of range");
        SetStyle(static_cast<uint16_t>(value));
    } else {
        return TTimedTransitionEffect::ReadProperty(name, reader);
    }
    return true;
}

void TFuseTransition::WriteProperties(Classes::TWriter& writer) const
{
    TTimedTransitionEffect::WriteProperties(writer);
    if (Reversed)
        writer.WriteBoolean("Reversed", true);
    if (style_ != kDefaultStyle)
        writer.WriteInteger("Style", style_);
}

void TFuseTransition::Assign(const Classes::TPersistent& source)
{
    TTimedTransitionEffect::Assign(source);
    if (auto* s = dynamic_cast<const TFuseTransition*>(&source))
        SetStyle(s->Style());
}

void TFuseTransition::InitializeFrames(teTimed::TTETransitionData& data, int& totalFrames)
{
    // Seeds before FrameCount, which may draw the random style.
    RtlRandom::Randomize();
    pattern_ = std::make_unique<Graphics::TBitmap>();
    pattern_->SetMonochrome(true);
    pattern_->SetSize(kTile, kTile);
    totalFrames = FrameCount();
    // PatternCopy leaves pixels under white cells alone, so the work bitmap must hold the starting
    // image before the first frame.
    if (data.Bitmap && data.SrcBmp && data.Bitmap != data.SrcBmp)
        Graphics::BitBlt(data.Bitmap->Canvas(), 0, 0, data.Width, data.Height, data.SrcBmp->Canvas(), 0, 0, Graphics::SRCCOPY);
}

void TFuseTransition::FinalizeFrames(teTimed::TTETransitionData&)
{
    pattern_.reset();
    // Between the passes of a two-pass run the random style stays for the second pass.
    if (!(PassCount() != 1 && AnimateFirstPass() && !SecondPass()))
        RandomStyle = 0;
}

void TFuseTransition::DrawFrame(teTimed::TTETransitionData& data, int currentFrame, int step, int totalFrames,
                                int previousFrame)
{
    TTimedTransitionEffect::DrawFrame(data, currentFrame, step, totalFrames, previousFrame);
    if (!pattern_)
        return;
    // A run may skip frames: at frame 10 with step 3 the cells of elements 8, 9 and 10 are added.
    // Earlier cells stay black in pattern_.
    for (int i = currentFrame - step + 1; i <= currentFrame; ++i)
        for (auto [x, y] : StyleElementCells(ActualStyle(), i, totalFrames))
            teBlend::SetPatternCell(*pattern_, x, y);
    if (data.Bitmap && data.DstBmp)
        teBlend::PatternCopy(*data.Bitmap, *data.DstBmp, *pattern_);
    DirtyRect = Types::Rect(0, 0, data.Width, data.Height);
}

}  // namespace teFuse
