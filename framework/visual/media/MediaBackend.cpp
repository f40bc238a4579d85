#include "framework/visual/media/MediaBackend.h"

#include <QObject>

#include <optional>
#include <utility>

#include "framework/visual/core/Plugins.h"
#include "framework/visual/media/MediaPlugin.h"
#include "framework/visual/text/QtText.h"

namespace MediaBackend {

namespace {

constexpr const char* kService = "sound and video";

TBackendFactory& Factory()
{
    static TBackendFactory factory;
    return factory;
}
int gGeneration = 0;

std::string ProgramText(const QString& text) { return QtText::FromQString(text); }

// A Qt backend whose real one, from the media plugin, is made when the player first opens
// something: players are made with their windows, most of which never play.  Until then it
// keeps the events and settings to hand on.  Without the plugin every open fails with the
// plugin's error, posted as the real backend posts its failures.
class TPluginBackend final : public TMediaBackend {
public:
    explicit TPluginBackend(TBackendRole role) : role_(role) {}

    void SetEvents(TBackendEvents events) override
    {
        events_ = std::move(events);
        if (real_)
            real_->SetEvents(events_);
    }
    void Open(const std::string& path) override
    {
        if (Made("Cannot play " + path))
            real_->Open(path);
    }
    void OpenStill(int milliseconds) override
    {
        if (Made("Cannot show a picture"))
            real_->OpenStill(milliseconds);
    }
    void Play() override
    {
        if (real_)
            real_->Play();
    }
    void Pause() override
    {
        if (real_)
            real_->Pause();
    }
    void Stop() override
    {
        if (real_)
            real_->Stop();
    }
    void Close() override
    {
        ++generation_;
        if (real_)
            real_->Close();
    }
    void SetMuted(bool muted) override
    {
        muted_ = muted;
        if (real_)
            real_->SetMuted(muted);
    }
    void SetVolume(int percent) override
    {
        volume_ = percent;
        if (real_)
            real_->SetVolume(percent);
    }

private:
    // Whether the real backend is there, made now if need be; when the plugin cannot be
    // loaded, Failed comes from the event loop with what, and why.
    bool Made(const std::string& what)
    {
        ++generation_;
        if (real_)
            return true;
        try {
            const auto* plugin = static_cast<const MediaPlugin::TMediaInterface*>(
                Plugins::Interface(MediaPlugin::kFileName, MediaPlugin::kInterfaceVersion, kService));
            real_ = plugin->MakeBackend(role_ == TBackendRole::Sound, ProgramText);
        } catch (const Plugins::EPluginError& e) {
            MediaPlugin::PostUnlessReplaced(context_, generation_, [this, message = what + ": " + e.what()] {
                if (events_.Failed)
                    events_.Failed(message);
            });
            return false;
        }
        real_->SetEvents(events_);
        if (muted_)
            real_->SetMuted(*muted_);
        if (volume_)
            real_->SetVolume(*volume_);
        return true;
    }

    const TBackendRole role_;
    TBackendEvents events_;
    std::optional<bool> muted_;
    std::optional<int> volume_;
    std::unique_ptr<TMediaBackend> real_;
    QObject context_;  // receives the queued failure; lives on the user-interface thread
    int generation_ = 0;  // a failure posted for an open since replaced is dropped
};

}  // namespace

std::unique_ptr<TMediaBackend> MakeQtBackend(TBackendRole role) { return std::make_unique<TPluginBackend>(role); }

std::unique_ptr<TMediaBackend> MakeBackend(TBackendRole role)
{
    if (Factory())
        return Factory()(role);
    return MakeQtBackend(role);
}

TBackendFactory SetBackendFactory(TBackendFactory factory)
{
    ++gGeneration;
    return std::exchange(Factory(), std::move(factory));
}

int FactoryGeneration() { return gGeneration; }

}  // namespace MediaBackend
