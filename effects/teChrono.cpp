/*
 * Counts time as accumulated_ plus the span since startTick_; Pause folds that span into
 * accumulated_, and Reset pauses before it clears the total.
 */
#include "effects/teChrono.h"

#include <chrono>
#include <utility>

namespace teChrono {

namespace {

constexpr double kNanosecondsPerMillisecond = 1e6;

TClockSource& Source()
{
    static TClockSource source;
    return source;
}

int64_t Now()
{
    if (Source())
        return Source()();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TClockSource SetClockSource(TClockSource source) { return std::exchange(Source(), std::move(source)); }

double TTEChrono::Milliseconds() const
{
    if (stopped_ || paused_)
        return accumulated_;
    return static_cast<double>(Now() - startTick_) / kNanosecondsPerMillisecond + accumulated_;
}

void TTEChrono::Start()
{
    if (!stopped_ && !paused_)
        return;
    // accumulated_ is left as it is, so a restart after Pause goes on from the paused value.
    startTick_ = Now();
    stopped_ = false;
    paused_ = false;
}

void TTEChrono::Pause()
{
    if (stopped_ || paused_)
        return;
    // Read before paused_ is set; afterwards Milliseconds would return the old total.
    accumulated_ = Milliseconds();
    paused_ = true;
    startTick_ = 0;
}

void TTEChrono::Reset()
{
    Pause();
    accumulated_ = 0;
    stopped_ = true;
}

}  // namespace teChrono
