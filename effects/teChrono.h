// The stopwatch of every timing in the transitions (abort throttle, frame clock, waits).
// It runs on the monotonic high-resolution clock; tests may install a clock of their own.
// User-interface thread only.
//
// Decisions: docs/effects.md, section "Transitions".
#pragma once

#include <cstdint>
#include <functional>

namespace teChrono {

// Nanoseconds of a monotonic clock.
using TClockSource = std::function<int64_t()>;
// Installs the clock every stopwatch reads (an empty function restores the system's); returns
// the previous one.
TClockSource SetClockSource(TClockSource source);

class TTEChrono {
public:
    // A stopped stopwatch reading 0.
    TTEChrono() = default;
    TTEChrono(const TTEChrono&) = delete;
    TTEChrono& operator=(const TTEChrono&) = delete;

    // The time counted so far, in milliseconds (the accumulated time when stopped or paused).
    double Milliseconds() const;
    // Starts counting (from 0 after Reset, from the paused value after Pause); a running
    // stopwatch is left alone.
    void Start();
    // Keeps the time counted so far and stops counting.
    void Pause();
    // Stops and reads 0.
    void Reset();

    bool Paused() const { return paused_; }
    bool Stopped() const { return stopped_; }

private:
    double accumulated_ = 0;  // milliseconds counted before the current running span
    bool paused_ = false;
    bool stopped_ = true;
    int64_t startTick_ = 0;  // clock reading when the current span began
};

}  // namespace teChrono
