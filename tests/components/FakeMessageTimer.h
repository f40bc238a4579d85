// A message timer for tests: it ticks only when the test says so and records how it was
// driven.  TFakeTimers installs it as the source of every new message timer while it lives.
#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "components/kitComponents/kitComponents.h"

class TFakeTimer : public kitComponents::TMessageTimer {
public:
    TFakeTimer(std::function<void()> tick, std::vector<TFakeTimer*>& live) : tick_(std::move(tick)), live_(live)
    {
        live_.push_back(this);
    }
    ~TFakeTimer() override { std::erase(live_, this); }
    bool Start(uint32_t intervalMs) override
    {
        if (Refuse)
            return false;
        Running = true;
        Interval = intervalMs;
        ++Starts;
        return true;
    }
    void Stop() override { Running = false; }
    // One expiry, as the system would deliver it (only while running).
    void Tick()
    {
        if (Running)
            tick_();
    }

    bool Running = false;
    uint32_t Interval = 0;
    int Starts = 0;
    static inline bool Refuse = false;

private:
    std::function<void()> tick_;
    std::vector<TFakeTimer*>& live_;
};

class TFakeTimers {
public:
    TFakeTimers()
    {
        TFakeTimer::Refuse = false;
        previous_ = kitComponents::SetMessageTimerSource(
            [this](std::function<void()> tick) { return std::make_unique<TFakeTimer>(std::move(tick), live_); });
    }
    ~TFakeTimers()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kitComponents::SetMessageTimerSource(std::move(previous_));
    }
    TFakeTimers(const TFakeTimers&) = delete;
    TFakeTimers& operator=(const TFakeTimers&) = delete;
    // The timer made last (nullptr when none lives).
    TFakeTimer* Last() { return live_.empty() ? nullptr : live_.back(); }
    const std::vector<TFakeTimer*>& Live() const { return live_; }

private:
    std::vector<TFakeTimer*> live_;
    kitComponents::TMessageTimerSource previous_;
};
