// Media backends that play nothing and write down what their players ask of them, for tests
// of anything that plays sounds, videos or slide shows.  While a RecordingMediaBackends lives,
// every new player (TMediaPlayer, TWinMedia, PlaySound's channel) gets a fake backend named by
// its role and a number ("player1", "mci1", "sound1"); each call is logged as "name: call"
// ("player1: open /data/video/001-01.mpg", "player1: still 5000", "player1: play", "pause",
// "stop", "close", "mute on", "volume 50").  A test ends the media, fails it or sends a video
// frame through the backend as the real one would.  Header only; user-interface thread.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "framework/visual/media/MediaBackend.h"

class RecordingMediaBackends {
public:
    class Backend;

    struct State {
        std::vector<std::string> log;
        std::vector<Backend*> live;
        int made[3] = {};
        bool endOnPlay = false;  // Play ends the media at the next turn of the event loop
    };

    class Backend final : public MediaBackend::TMediaBackend {
    public:
        Backend(std::shared_ptr<State> state, std::string name) : state_(std::move(state)), name_(std::move(name))
        {
            state_->live.push_back(this);
        }
        ~Backend() override { std::erase(state_->live, this); }

        const std::string& Name() const { return name_; }
        // What is open now ("" after Close; "still" for a still).
        const std::string& Opened() const { return opened_; }
        bool Playing() const { return playing_; }
        bool Muted() const { return muted_; }
        int Volume() const { return volume_; }

        // The media plays to its end (or the still's time runs out).
        void End()
        {
            playing_ = false;
            if (events_.Ended)
                events_.Ended();
        }
        void Fail(const std::string& message)
        {
            playing_ = false;
            if (events_.Failed)
                events_.Failed(message);
        }
        void SendFrame(const QImage& frame)
        {
            if (events_.Frame)
                events_.Frame(frame);
        }

        void SetEvents(MediaBackend::TBackendEvents events) override { events_ = std::move(events); }
        void Open(const std::string& path) override
        {
            opened_ = path;
            playing_ = false;
            Log("open " + path);
        }
        void OpenStill(int milliseconds) override
        {
            opened_ = "still";
            playing_ = false;
            Log("still " + std::to_string(milliseconds));
        }
        void Play() override
        {
            playing_ = true;
            Log("play");
            if (state_->endOnPlay)
                QTimer::singleShot(0, &context_, [this] { End(); });
        }
        void Pause() override
        {
            playing_ = false;
            Log("pause");
        }
        void Stop() override
        {
            playing_ = false;
            Log("stop");
        }
        void Close() override
        {
            opened_.clear();
            playing_ = false;
            Log("close");
        }
        void SetMuted(bool muted) override
        {
            muted_ = muted;
            Log(muted ? "mute on" : "mute off");
        }
        void SetVolume(int percent) override
        {
            volume_ = percent;
            Log("volume " + std::to_string(percent));
        }

    private:
        void Log(const std::string& what) { state_->log.push_back(name_ + ": " + what); }

        std::shared_ptr<State> state_;
        std::string name_;
        MediaBackend::TBackendEvents events_;
        std::string opened_;
        bool playing_ = false, muted_ = false;
        int volume_ = -1;
        QObject context_;
    };

    RecordingMediaBackends()
    {
        previous_ = MediaBackend::SetBackendFactory([state = state_](MediaBackend::TBackendRole role) {
            static const char* const kNames[] = {"sound", "mci", "player"};
            const int r = static_cast<int>(role);
            return std::make_unique<Backend>(state, kNames[r] + std::to_string(++state->made[r]));
        });
    }
    ~RecordingMediaBackends() { MediaBackend::SetBackendFactory(std::move(previous_)); }
    RecordingMediaBackends(const RecordingMediaBackends&) = delete;
    RecordingMediaBackends& operator=(const RecordingMediaBackends&) = delete;

    // Every call of every backend, in order.
    const std::vector<std::string>& Log() const { return state_->log; }
    // The calls of one backend, without its name.
    std::vector<std::string> LogOf(const std::string& name) const
    {
        std::vector<std::string> out;
        const std::string prefix = name + ": ";
        for (const std::string& line : state_->log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line.substr(prefix.size()));
        return out;
    }
    // The calls of one backend that open, play or stop something (no volume or mute).
    std::vector<std::string> PlaysOf(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& line : LogOf(name))
            if (line.rfind("mute", 0) != 0 && line.rfind("volume", 0) != 0)
                out.push_back(line);
        return out;
    }
    void ClearLog() { state_->log.clear(); }
    // The live backend of this name, or nullptr.
    Backend* Find(const std::string& name) const
    {
        for (Backend* b : state_->live)
            if (b->Name() == name)
                return b;
        return nullptr;
    }
    // Play ends each media at the next turn of the event loop (for callers that wait for it).
    void EndOnPlay(bool on) { state_->endOnPlay = on; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
    MediaBackend::TBackendFactory previous_;
};
