// The fuse: the old look dissolves into the new one through a repeating 8 x 8 pattern that
// fills up frame by frame (ordered dots, a spiral, lines sweeping across, growing squares or
// diagonal stripes); every cell switched on lets the new image through everywhere at once.
// Thirteen styles, or one drawn at random for each run.  User-interface thread only.
//
// Decisions: docs/effects.md, section "Transitions".
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "effects/teTimed.h"

namespace teFuse {

// Cells of the spiral, (x, y) by rank - 1, winding outward from next to the centre.
extern const uint8_t kSpiralOrder[64][2];
constexpr int kMaxStyle = 13;
constexpr uint16_t kDefaultStyle = 1;

// The cells (x, y) of element i (1-based) of a style, on an 8 x 8 tile; totalFrames is the
// style's frame count (the odd styles from 3 play their predecessor backwards).
std::vector<std::pair<int, int>> StyleElementCells(int style, int element, int totalFrames);

class TFuseTransition : public teTimed::TTimedTransitionEffect {
    FG_CLASS(TFuseTransition, TTimedTransitionEffect)
public:
    explicit TFuseTransition(Classes::TComponent* owner);

    // Stores styles 0 (random) to 13; larger values are ignored.
    void SetStyle(uint16_t value);
    // Publishes Reversed and Style.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
    uint16_t Style() const { return style_; }
    // The style this run plays: the random one drawn for style 0, the pair's other style when reversed.
    uint16_t ActualStyle();
    // Frames of the actual style: 64 for the dot patterns, 8 for the others.
    int FrameCount();
    void Assign(const Classes::TPersistent& source) override;

    std::string Description() const override { return "Fuse"; }
    std::string EditorClass() const override { return "TFuseTransitionEditor"; }
    bool RenderOldImageWhenCovered() const override { return false; }
    bool NeedsWorkBitmap() const override { return true; }
    bool WorkOnOldImage() const override { return true; }

    uint16_t RandomStyle = 0;
    const Graphics::TBitmap* PatternBitmap() const { return pattern_.get(); }

protected:
    void InitializeFrames(teTimed::TTETransitionData& data, int& totalFrames) override;
    void FinalizeFrames(teTimed::TTETransitionData& data) override;
    void DrawFrame(teTimed::TTETransitionData& data, int currentFrame, int step, int totalFrames,
                   int previousFrame) override;

private:
    uint16_t style_ = kDefaultStyle;
    std::unique_ptr<Graphics::TBitmap> pattern_;
};

// Unit start-up: registers TFuseTransition, so that stored forms can create it by name.
void InitializeUnit();

}  // namespace teFuse
