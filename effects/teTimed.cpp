#include "effects/teTimed.h"

#include <cmath>

#include "framework/runtime/Exceptions.h"

namespace teTimed {

namespace {

// Rounds to the nearest integer, halves to even.
int RoundEven(float v) { return static_cast<int>(std::nearbyint(v)); }

// Sets the frame bitmap for the loop and clears it on every way out.
class TFrameBitmapScope {
public:
    TFrameBitmapScope(TransEff::TTransitionEffect& t, Graphics::TBitmap* bitmap) : t_(t) { t_.FrameBitmap = bitmap; }
    ~TFrameBitmapScope() { t_.FrameBitmap = nullptr; }
    TFrameBitmapScope(const TFrameBitmapScope&) = delete;
    TFrameBitmapScope& operator=(const TFrameBitmapScope&) = delete;

private:
    TransEff::TTransitionEffect& t_;
};

}  // namespace

void TTimedTransitionEffect::InitializeFrames(TTETransitionData& data, int&)
{
    DirtyRects = std::make_unique<TransEff::TFCDirtyRects>();
    DirtyRects->Bounds = Types::Rect(0, 0, data.Width, data.Height);
}

void TTimedTransitionEffect::FinalizeFrames(TTETransitionData&) { DirtyRects.reset(); }

void TTimedTransitionEffect::DrawFrame(TTETransitionData&, int, int, int, int) { CheckAbort(true); }

void TTimedTransitionEffect::ShowFinal(TTETransitionData& data)
{
    if (data.DstBmp)
        ShowFinalPicture(*data.DstBmp);
}

void TTimedTransitionEffect::ExecuteEffect(TTETransitionData& data)
{
    CheckAbort(false);
    if (Aborted())
        return;
    int totalFrames = 0;
    InitializeFrames(data, totalFrames);
    try {
        CheckAbort(false);
        if (!Aborted()) {
            const int step = FrameStep();
            if (totalFrames <= 0)
                throw Exceptions::EAbort();
            if (Milliseconds <= 0) {
                TFrameBitmapScope scope(*this, data.Bitmap);
                for (int frame = step; frame < totalFrames; frame += step) {
                    DrawFrame(data, frame, step, totalFrames, frame - step);
                    if (Aborted())
                        break;
                    FlushDirtyRect();
                }
                ShowFinal(data);
            } else {
                ExecuteTimed(step, totalFrames, data);
            }
        }
    } catch (...) {
        FrameBitmap = nullptr;
        FinalizeFrames(data);
        throw;
    }
    FrameBitmap = nullptr;
    FinalizeFrames(data);
}

void TTimedTransitionEffect::ExecuteTimed(int step, int totalFrames, TTETransitionData& data)
{
    TFrameBitmapScope scope(*this, data.Bitmap);
    const float ms = static_cast<float>(Milliseconds);
    float msPerFrame = ms / static_cast<float>(totalFrames);
    float framesPerStep = static_cast<float>(totalFrames) / (ms / msPerFrame);
    framesPerStep = std::min(std::max(framesPerStep, static_cast<float>(step)), static_cast<float>(totalFrames));
    float flushTime = 0;
    double lastFrameEnd = 0;
    teChrono::TTEChrono clock;
    clock.Start();
    int frame = RoundEven(framesPerStep), previous = 0;
    while (frame < totalFrames) {
        DrawFrame(data, frame, frame - previous, totalFrames, previous);
        if (Aborted())
            break;
        previous = frame;
        // Show the frame, then keep the pace.
        const double t0 = clock.Milliseconds();
        FlushDirtyRect();
        const float previousFlush = flushTime;
        flushTime = static_cast<float>(clock.Milliseconds() - t0);
        const double t1 = clock.Milliseconds();
        const double wait = (msPerFrame - previousFlush) - (t1 - lastFrameEnd);
        if (wait > 0) {
            waitChrono_.Start();
            while (waitChrono_.Milliseconds() < wait) {
            }
            waitChrono_.Reset();
        }
        const double waited = clock.Milliseconds() - t1;
        const double oldEnd = lastFrameEnd;
        lastFrameEnd = clock.Milliseconds();
        const double now = clock.Milliseconds();
        const float busy = static_cast<float>(now - oldEnd - waited);
        const int remaining = totalFrames - frame;
        const float remainingTime = ms - static_cast<float>(now);
        if (remainingTime <= 0) {
            framesPerStep = static_cast<float>(remaining);
        } else {
            // A frame faster than the clock can tell counts as the smallest step.
            framesPerStep = busy > 0 ? static_cast<float>(remaining) / (remainingTime / busy) : static_cast<float>(step);
            if (framesPerStep < static_cast<float>(step))
                framesPerStep = static_cast<float>(step);
            else if (step > 1 && RoundEven(framesPerStep) % step != 0)
                framesPerStep = static_cast<float>((RoundEven(framesPerStep) / step + 1) * step);
            framesPerStep = std::min(framesPerStep, static_cast<float>(remaining));
        }
        msPerFrame = remainingTime / (static_cast<float>(remaining) / framesPerStep);
        frame = RoundEven(static_cast<float>(frame) + framesPerStep);
    }
    ShowFinal(data);
    clock.Pause();
}

}  // namespace teTimed
