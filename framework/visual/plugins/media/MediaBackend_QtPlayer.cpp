// The media plugin: the players' real backends, on Qt Multimedia.  Loaded by MediaBackend when
// a player first opens something (framework/visual/media/MediaPlugin.h).
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <utility>

#include "framework/visual/media/MediaPlugin.h"
#include "framework/visual/plugins/media/MediaBackend_SoundTrack.h"

namespace MediaBackend {

namespace {

constexpr const char* kQtMediaBackendVariable = "QT_MEDIA_BACKEND";
constexpr const char* kFfmpegIntegration = "ffmpeg";

// Qt 6.4 chooses its GStreamer integration on Linux, which needs decoder plugins we do not
// depend on and fails without them; the FFmpeg integration decodes with the ffmpeg libraries
// that Qt Multimedia already links.  The choice is read once, when the first media object is
// made, and a user's own setting wins.
void ChooseMediaIntegration()
{
    static const bool chosen = [] {
        if (!qEnvironmentVariableIsSet(kQtMediaBackendVariable))
            qputenv(kQtMediaBackendVariable, kFfmpegIntegration);
        return true;
    }();
    (void)chosen;
}

// The common part of the Qt backends: events arrive queued on the user-interface thread and
// are dropped when they belong to a file that has been replaced since.
class TQtBackendBase : public TMediaBackend {
public:
    TQtBackendBase() : still_([this] { Post(&TBackendEvents::Ended); }) {}
    void SetEvents(TBackendEvents events) override { events_ = std::move(events); }

protected:
    void NewMedia()
    {
        ++generation_;
        still_.Unload();
    }
    void Post(std::function<void()> TBackendEvents::*event)
    {
        MediaPlugin::PostUnlessReplaced(context_, generation_, [this, event] {
            if (events_.*event)
                (events_.*event)();
        });
    }
    void PostFailure(const std::string& message)
    {
        MediaPlugin::PostUnlessReplaced(context_, generation_, [this, message] {
            if (events_.Failed)
                events_.Failed(message);
        });
    }

    QObject context_;  // receives the queued events; lives on the user-interface thread
    TBackendEvents events_;
    TStillClock still_;
    std::string path_;
    int generation_ = 0;
};

// Every role plays through one kind of backend.  The QMediaPlayer reads the file (whether it
// can be played, its length, whether it has pictures and sound) and, for a video, decodes the
// pictures on its own clock; it is never given a QAudioOutput, whose FFmpeg render thread
// faults without an audio device and locks up when the sound server goes away.  The sound goes
// through a TSoundTrack instead, which plays it on the user-interface thread or, without an
// output, times it silently.  A sound alone ends when its track ends; a video when its pictures
// do.
class TQtPlayerBackend final : public TQtBackendBase {
public:
    // pauseStops: PlaySound's short sounds have no pause; pausing one stops it.
    TQtPlayerBackend(bool pauseStops, MediaPlugin::TTextOf textOf)
        : pauseStops_(pauseStops), textOf_(textOf), track_([this] { TrackEnded(); })
    {
        player_.setVideoOutput(&sink_);
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &context_, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::LoadedMedia)
                Loaded();
            else if (s == QMediaPlayer::EndOfMedia && hasVideo_)
                PicturesEnded();
            else if (s == QMediaPlayer::InvalidMedia)
                PostFailure("Cannot play " + path_ + ": the file is not a sound or video the player knows");
        }, Qt::QueuedConnection);
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &context_,
                         [this](QMediaPlayer::Error error, const QString& text) {
                             if (error != QMediaPlayer::NoError)
                                 PostFailure("Cannot play " + path_ + ": " + textOf_(text));
                         }, Qt::QueuedConnection);
        // Frames may come from a decoding thread: they reach the user-interface thread queued.
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &context_, [this](const QVideoFrame& frame) {
            if (events_.Frame && frame.isValid() && !path_.empty())
                events_.Frame(frame.toImage());
        }, Qt::QueuedConnection);
    }
    ~TQtPlayerBackend() override
    {
        QObject::disconnect(&player_, nullptr, &context_, nullptr);
        QObject::disconnect(&sink_, nullptr, &context_, nullptr);
        track_.Unload();
        player_.stop();
    }

    void Open(const std::string& path) override
    {
        Forget();
        path_ = path;
        source_ = UrlOf(path);
        if (!IsResource(path))
            return player_.setSource(source_);
        // Given a resource's URL, QMediaPlayer copies it to a temporary file that outlives a
        // program that ends without letting go of its player; read from the resource instead.
        resource_ = std::make_unique<QFile>(QString::fromStdString(path));
        if (!resource_->open(QIODevice::ReadOnly)) {
            resource_.reset();
            return PostFailure("Cannot play " + path + ": the program has no such resource");
        }
        player_.setSourceDevice(resource_.get(), source_);
    }
    void OpenStill(int milliseconds) override
    {
        Forget();
        still_.Load(milliseconds);
    }
    void Play() override
    {
        if (still_.Loaded())
            return still_.Play();
        wanted_ = true;
        if (!loaded_)
            return;  // starts once the file is read
        if (hasVideo_)
            player_.play();
        if (hasAudio_)
            track_.Play();
        if (!hasVideo_ && !hasAudio_)
            Post(&TBackendEvents::Ended);
    }
    void Pause() override
    {
        if (pauseStops_)
            return Stop();
        if (still_.Loaded())
            return still_.Pause();
        wanted_ = false;
        if (hasVideo_)
            player_.pause();
        track_.Pause();
    }
    void Stop() override
    {
        if (still_.Loaded())
            return still_.Stop();
        wanted_ = false;
        player_.stop();
        track_.Stop();
    }
    void Close() override { Forget(); }
    void SetMuted(bool muted) override { track_.SetMuted(muted); }
    void SetVolume(int percent) override { track_.SetVolume(std::clamp(percent, 0, 100) / 100.0f); }

private:
    // Stops and lets go of the file or the still.
    void Forget()
    {
        NewMedia();
        path_.clear();
        source_.clear();
        loaded_ = hasVideo_ = hasAudio_ = wanted_ = false;
        track_.Unload();
        player_.stop();
        player_.setSource(QUrl());
        resource_.reset();  // only once the player has let go of it
    }
    // The file was read: what it holds is known.  A stopped video also comes back to this
    // status; only the first time counts.
    void Loaded()
    {
        if (loaded_ || source_.isEmpty() || player_.source() != source_)
            return;
        loaded_ = true;
        hasVideo_ = player_.hasVideo();
        hasAudio_ = player_.hasAudio();
        if (hasAudio_)
            track_.Load(path_, player_.duration());
        if (wanted_)
            Play();
    }
    void PicturesEnded()
    {
        wanted_ = false;
        track_.Stop();
        Post(&TBackendEvents::Ended);
    }
    void TrackEnded()
    {
        if (hasVideo_)
            return;  // a video ends with its pictures
        wanted_ = false;
        Post(&TBackendEvents::Ended);
    }

    const bool pauseStops_;
    const MediaPlugin::TTextOf textOf_;
    std::unique_ptr<QFile> resource_;  // the resource the player reads; outlives the player
    QMediaPlayer player_;
    QVideoSink sink_;
    TSoundTrack track_;
    QUrl source_;
    bool loaded_ = false, hasVideo_ = false, hasAudio_ = false;
    bool wanted_ = false;  // played and not paused or stopped since
};

std::unique_ptr<TMediaBackend> MakePlayerBackend(bool pauseStops, MediaPlugin::TTextOf textOf)
{
    ChooseMediaIntegration();
    return std::make_unique<TQtPlayerBackend>(pauseStops, textOf);
}

const MediaPlugin::TMediaInterface kInterface{MakePlayerBackend};

}  // namespace

}  // namespace MediaBackend

// The interface Plugins::Interface asks for (Plugins::kInterfaceFunction).
extern "C" [[gnu::visibility("default")]] void* PelorinPluginInterface(int version)
{
    using MediaPlugin::TMediaInterface;
    return version == MediaPlugin::kInterfaceVersion ? const_cast<TMediaInterface*>(&MediaBackend::kInterface) : nullptr;
}
