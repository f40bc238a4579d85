// The base of the effects that draw a transition as a sequence of frames (wipe, blend, fuse).
// It runs the frame loop: every frame as fast as possible when Milliseconds is 0 or less, else
// paced to that running time by measuring how long frames take, skipping frames when behind
// and waiting (busy, on the stopwatch) when ahead.  The effects say how many frames there are
// and draw one frame.  User-interface thread only.
//
// Decisions: docs/effects.md, section "Transitions".
#pragma once

#include "effects/TransEff.h"
#include "effects/teChrono.h"

namespace teTimed {

using TransEff::TTETransitionData;

class TTimedTransitionEffect : public TransEff::TTransitionEffect {
    FG_CLASS(TTimedTransitionEffect, TTransitionEffect)
public:
    explicit TTimedTransitionEffect(Classes::TComponent* owner) : TTransitionEffect(owner) {}
    // Publishes Milliseconds.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    void ExecuteEffect(TTETransitionData& data) override;
    // Sets totalFrames (frame totalFrames is the final picture) and prepares the frame state;
    // the base makes DirtyRects only.
    virtual void InitializeFrames(TTETransitionData& data, int& totalFrames);
    // Releases what InitializeFrames made; the base frees DirtyRects.
    virtual void FinalizeFrames(TTETransitionData& data);
    // The timed frame loop.
    virtual void ExecuteTimed(int step, int totalFrames, TTETransitionData& data);
    // Draws frame currentFrame (previousFrame is what the canvas shows now) and sets DirtyRect;
    // the base runs the throttled abort check.
    virtual void DrawFrame(TTETransitionData& data, int currentFrame, int step, int totalFrames, int previousFrame);
    // The smallest number of frames one step advances.
    virtual int FrameStep() const { return 1; }

private:
    void ShowFinal(TTETransitionData& data);
    teChrono::TTEChrono waitChrono_;
};

}  // namespace teTimed
