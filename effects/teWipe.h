// The wipe: the new look sweeps in from a side, a corner, the edges or the centre.  Along the
// four straight directions the moving edge can be soft: a band of random dots, dense on the
// uncovered side and sparse on the other, travels ahead of the sweep and shimmers as it moves.
// The band mask is drawn once (from a fixed seed of the runtime's generator) and kept between
// runs of the same size and direction.  User-interface thread only.
//
// Decisions: docs/effects.md, section "Transitions".
#pragma once

#include <memory>

#include "effects/teTimed.h"

namespace teWipe {

using TransEff::TTEEffectDirection;

constexpr int kDefaultBandWidth = 50;

class TWipeTransition : public teTimed::TTimedTransitionEffect {
    FG_CLASS(TWipeTransition, TTimedTransitionEffect)
public:
    explicit TWipeTransition(Classes::TComponent* owner);

    // The band width in force: the stored width for the straight directions, else 0.
    int GetBandWidth() const;
    // Stores any value (a negative band draws as a hard edge).
    void SetBandWidth(int value) { bandWidth_ = value; }
    void Assign(const Classes::TPersistent& source) override;
    // Publishes BandWidth (written as GetBandWidth gives it), Direction and Reversed.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

    std::string Description() const override { return "Wipe"; }
    std::string EditorClass() const override { return "TWipeTransitionEditor"; }
    bool NeedsOldImage() const override { return GetBandWidth() > 0; }
    bool RenderOldImageWhenCovered() const override { return false; }
    bool NeedsWorkBitmap() const override { return GetBandWidth() > 0; }

    // The band mask (white: the old look shows), or nullptr; kept between runs.
    const Graphics::TBitmap* BandBitmap() const { return bandBitmap_.get(); }
    // Builds the band mask for the actual direction and the band in force.
    std::unique_ptr<Graphics::TBitmap> CreateBandBitmap(int maskWidth, int maskHeight);

    // Frame state, readable for tests.
    Types::TRect WipeRect, BandRect;
    int BandOffsetX = 0, BandOffsetY = 0;

protected:
    void InitializeFrames(teTimed::TTETransitionData& data, int& totalFrames) override;
    void FinalizeFrames(teTimed::TTETransitionData& data) override;
    void DrawFrame(teTimed::TTETransitionData& data, int currentFrame, int step, int totalFrames,
                   int previousFrame) override;

private:
    int Band() const;  // the band in force, negative counted as none
    void DrawStraight(teTimed::TTETransitionData& data, int step);
    void DrawCornerOrCentre(teTimed::TTETransitionData& data, int currentFrame, int totalFrames);

    int bandWidth_ = kDefaultBandWidth;
    std::unique_ptr<Graphics::TBitmap> bandBitmap_;
    TTEEffectDirection bandDirection_ = TTEEffectDirection::tedRight;
    std::unique_ptr<Graphics::TBitmap> oldBand_, newBand_;
};

// Unit start-up: registers TWipeTransition, so that stored forms can create it by name.
void InitializeUnit();

}  // namespace teWipe
