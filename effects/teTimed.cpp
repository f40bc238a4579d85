/*
 * Runs a transition as numbered frames between 0 and the final picture, either flat out or paced
 * to a running time. ExecuteEffect drives a run: it checks for an abort, has InitializeFrames set
 * the frame count, loops over DrawFrame and FlushDirtyRect, shows the final picture and calls
 * FinalizeFrames. With a positive Milliseconds the loop is ExecuteTimed, which measures each frame
 * and recomputes how many frames to advance and how long one step may last. An abort ends the loop
 * early but still leads to the final picture.
 */
#include "effects/teTimed.h"

#include <cmath>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Strings.h"

namespace teTimed {

namespace {

// The busy time of a frame too fast to be measured.
constexpr float kTinyBusy = 1e-6f;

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

bool TTimedTransitionEffect::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (!Strings::SameTextAscii(name, "Milliseconds"))
        return TTransitionEffect::ReadProperty(name, reader);
    Milliseconds = reader.ReadInteger();
    return true;
}

void TTimedTransitionEffect::WriteProperties(Classes::TWriter& writer) const
{
    TTransitionEffect::WriteProperties(writer);
    // Zero is left out of the stream; a negative value, which also runs unpaced, is still written.
    if (Milliseconds != 0)
        writer.WriteInteger("Milliseconds", Milliseconds);
}

// Leaves totalFrames untouched, so an effect must override this and set a positive count;
// ExecuteEffect starts it at 0 and raises EAbort if it stays there.
void TTimedTransitionEffect::InitializeFrames(TTETransitionData& data, int&)
{
    DirtyRects = std::make_unique<TransEff::TFCDirtyRects>();
    DirtyRects->Bounds = Types::Rect(0, 0, data.Width, data.Height);
}

void TTimedTransitionEffect::FinalizeFrames(TTETransitionData&) { DirtyRects.reset(); }

// The frame loops test Aborted() after each DrawFrame but do not run the check themselves, so an
// override should call this or CheckAbort.
void TTimedTransitionEffect::DrawFrame(TTETransitionData&, int, int, int, int) { CheckAbort(true); }

void TTimedTransitionEffect::ShowFinal(TTETransitionData& data)
{
    if (data.DstBmp)
        ShowFinalPicture(*data.DstBmp);
}

void TTimedTransitionEffect::ExecuteEffect(TTETransitionData& data)
{
    CheckAbort(false);
    if (Aborted()) {
        // Stopped before the first frame: the run still ends on the new look.
        ShowFinal(data);
        return;
    }
    int totalFrames = 0;
    // Stands outside the try block: if it throws, FinalizeFrames is not called, so an override
    // must release its own partial work.
    InitializeFrames(data, totalFrames);
    try {
        CheckAbort(false);
        if (Aborted()) {
            ShowFinal(data);
        } else {
            const int step = FrameStep();
            if (totalFrames <= 0)
                throw Exceptions::EAbort();
            if (Milliseconds <= 0) {
                TFrameBitmapScope scope(*this, data.Bitmap);
                // With 10 frames and step 4 this draws frame 4 over 0 and 8 over 4; frame 12 is
                // past the end, so the final picture follows.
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
    // Comes to about one frame per step, which the next line raises to FrameStep() but never above
    // totalFrames.
    float framesPerStep = static_cast<float>(totalFrames) / (ms / msPerFrame);
    framesPerStep = std::min(std::max(framesPerStep, static_cast<float>(step)), static_cast<float>(totalFrames));
    // The pace quantities are single precision, the stopwatch readings double.
    float flushTime = 0, lastFrameEnd = 0;
    teChrono::TTEChrono clock;
    clock.Start();
    int frame = RoundEven(framesPerStep), previous = 0;
    while (frame < totalFrames) {
        DrawFrame(data, frame, frame - previous, totalFrames, previous);
        if (Aborted())
            break;
        previous = frame;
        // Show the frame, then keep the pace.
        const float t0 = static_cast<float>(clock.Milliseconds());
        FlushDirtyRect();
        const float previousFlush = flushTime;
        flushTime = static_cast<float>(clock.Milliseconds() - t0);
        const float t1 = static_cast<float>(clock.Milliseconds());
        // With 20 ms per step, a previous flush of 3 ms and 10 ms gone since the last frame ended,
        // the wait is 7 ms.
        const float wait = (msPerFrame - previousFlush) - (t1 - lastFrameEnd);
        if (wait > 0) {
            waitChrono_.Start();
            // An abort is not noticed in here, only after the next DrawFrame.
            while (waitChrono_.Milliseconds() < wait) {
            }
            waitChrono_.Reset();
        }
        const float waited = static_cast<float>(clock.Milliseconds() - t1);
        const float oldEnd = lastFrameEnd;
        lastFrameEnd = static_cast<float>(clock.Milliseconds());
        const float now = static_cast<float>(clock.Milliseconds());
        // Drawing and flushing time only; counting the wait would make a fast frame look slow and
        // skip frames needlessly.
        const float busy = now - oldEnd - waited;
        const int remaining = totalFrames - frame;
        const float remainingTime = ms - now;
        if (remainingTime <= 0) {
            // Time is up: advancing by everything that remains makes frame equal totalFrames and
            // ends the loop.
            framesPerStep = static_cast<float>(remaining);
        } else {
            // A frame faster than the clock can tell takes a tiny time, not none.
            const float busyTime = busy > 0 ? busy : kTinyBusy;
            // With 90 frames and 800 ms left and 20 ms per frame, 40 steps fit, so each advances
            // 2.25 frames.
            framesPerStep = static_cast<float>(remaining) / (remainingTime / busyTime);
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
