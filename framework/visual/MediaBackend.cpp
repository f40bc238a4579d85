/*
 * Provides the media backends built on Qt Multimedia and the switch that lets a caller install its
 * own factory instead. One backend plays sounds and videos through a media player, the other plays
 * short sounds through a sound effect with a media player as fallback; both can also time a still
 * picture. They share a base that queues end and failure events to the user-interface thread, each
 * stamped with a generation number. Opening or closing media raises that number, so events posted
 * earlier are dropped on arrival.
 */
#include "framework/visual/MediaBackend.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <utility>

#include "framework/visual/QtText.h"

namespace MediaBackend {

namespace {

constexpr const char* kResourcePrefix = ":/";
constexpr const char* kQtMediaBackendVariable = "QT_MEDIA_BACKEND";
constexpr const char* kFfmpegIntegration = "ffmpeg";

// An empty factory means the Qt backends are used. The function-local static exists from the first
// call, whatever the order in which other statics are set up.
TBackendFactory& Factory()
{
    static TBackendFactory factory;
    return factory;
}
// Raised by each SetBackendFactory call; whoever keeps a backend compares it with the number noted
// when that backend was made.
int gGeneration = 0;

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

QUrl UrlOf(const std::string& path)
{
    // A resource path only needs the scheme in front: ":/resources/wave-1.wav" becomes
    // "qrc:/resources/wave-1.wav". Other paths are bytes in the file system's encoding and are
    // decoded as such.
    if (path.rfind(kResourcePrefix, 0) == 0)
        return QUrl(QStringLiteral("qrc") + QString::fromStdString(path));
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
}

// Time kept for a still picture, with pauses: Ended when it has run for its whole length.
class TStillClock {
public:
    explicit TStillClock(std::function<void()> ended) : ended_(std::move(ended))
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Cleared before the callback, so that Play called from within it is not ignored.
            running_ = false;
            ended_();
        });
    }
    void Load(int milliseconds)
    {
        Unload();
        // A negative length counts as 0, which makes the picture end on the next pass through the
        // event loop after Play.
        length_ = remaining_ = std::max(0, milliseconds);
        loaded_ = true;
    }
    void Unload()
    {
        timer_.stop();
        loaded_ = running_ = false;
    }
    bool Loaded() const { return loaded_; }
    void Play()
    {
        // A second Play while the clock runs is ignored, so it does not restart the countdown.
        if (!loaded_ || running_)
            return;
        running_ = true;
        since_.start();
        timer_.start(remaining_);
    }
    void Pause()
    {
        if (!running_)
            return;
        timer_.stop();
        // A 5000 ms picture paused after 2000 ms keeps 3000 ms for the next Play. The lower bound
        // covers a pause that comes after the time is up but before the timer's event was handled.
        remaining_ = std::max<qint64>(0, remaining_ - since_.elapsed());
        running_ = false;
    }
    void Stop()
    {
        timer_.stop();
        running_ = false;
        // The picture stays loaded, and the next Play runs its whole length again.
        remaining_ = length_;
    }

private:
    std::function<void()> ended_;
    QTimer timer_;
    QElapsedTimer since_;
    qint64 length_ = 0, remaining_ = 0;
    bool loaded_ = false, running_ = false;
};

// The common part of the Qt backends: events arrive queued on the user-interface thread and
// are dropped when they belong to a file that has been replaced since.
class TQtBackendBase : public TMediaBackend {
public:
    TQtBackendBase() : still_([this] { Post(&TBackendEvents::Ended); }) {}
    void SetEvents(TBackendEvents events) override { events_ = std::move(events); }

protected:
    // Call this first when media is opened or closed. It also unloads the still clock, so a still
    // picture has to be loaded after it.
    void NewMedia()
    {
        ++generation_;
        still_.Unload();
    }
    void Post(std::function<void()> TBackendEvents::*event)
    {
        // The number is taken now and compared on delivery: an event posted under generation 4 is
        // dropped if an Open has made it 5 meanwhile. The handler is also looked up on delivery,
        // so one set by a later SetEvents is the one called.
        const int generation = generation_;
        QMetaObject::invokeMethod(
            &context_,
            [this, generation, event] {
                if (generation == generation_ && events_.*event)
                    (events_.*event)();
            },
            Qt::QueuedConnection);
    }
    void PostFailure(const std::string& message)
    {
        const int generation = generation_;
        QMetaObject::invokeMethod(
            &context_,
            [this, generation, message] {
                if (generation == generation_ && events_.Failed)
                    events_.Failed(message);
            },
            Qt::QueuedConnection);
    }

    // Its destruction discards calls still queued to it, so none of them reaches a backend that is
    // gone.
    QObject context_;  // receives the queued events; lives on the user-interface thread
    TBackendEvents events_;
    TStillClock still_;
    std::string path_;
    int generation_ = 0;
};

// Backend for sounds and videos. A loaded still clock decides where Play, Pause and Stop go: to
// the clock while a still picture is open, otherwise to the player.
class TQtPlayerBackend final : public TQtBackendBase {
public:
    TQtPlayerBackend()
    {
        player_.setAudioOutput(&audio_);
        player_.setVideoOutput(&sink_);
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &context_, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia)
                Post(&TBackendEvents::Ended);
            else if (s == QMediaPlayer::InvalidMedia)
                PostFailure("Cannot play " + path_ + ": the file is not a sound or video the player knows");
        }, Qt::QueuedConnection);
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &context_,
                         [this](QMediaPlayer::Error error, const QString& text) {
                             if (error != QMediaPlayer::NoError)
                                 PostFailure("Cannot play " + path_ + ": " + QtText::FromQString(text));
                         }, Qt::QueuedConnection);
        // Frames may come from a decoding thread: they reach the user-interface thread queued.
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &context_, [this](const QVideoFrame& frame) {
            // Frames carry no generation number. The empty path_ after Close or OpenStill is what
            // keeps a late video frame from replacing what is shown next.
            if (events_.Frame && frame.isValid() && !path_.empty())
                events_.Frame(frame.toImage());
        }, Qt::QueuedConnection);
    }
    ~TQtPlayerBackend() override
    {
        // Disconnected before stopping, so the changes that stop() causes are no longer reported
        // to an object being destroyed.
        QObject::disconnect(&player_, nullptr, &context_, nullptr);
        QObject::disconnect(&sink_, nullptr, &context_, nullptr);
        player_.stop();
    }

    void Open(const std::string& path) override
    {
        NewMedia();
        // Set before the source, because the failure messages name the file from path_.
        path_ = path;
        player_.stop();
        player_.setSource(UrlOf(path));
    }
    void OpenStill(int milliseconds) override
    {
        NewMedia();
        path_.clear();
        player_.stop();
        // The empty source lets go of the previous file, leaving only the clock to run.
        player_.setSource(QUrl());
        still_.Load(milliseconds);
    }
    void Play() override { still_.Loaded() ? still_.Play() : player_.play(); }
    void Pause() override { still_.Loaded() ? still_.Pause() : player_.pause(); }
    void Stop() override { still_.Loaded() ? still_.Stop() : player_.stop(); }
    void Close() override
    {
        NewMedia();
        path_.clear();
        player_.stop();
        player_.setSource(QUrl());
    }
    void SetMuted(bool muted) override { audio_.setMuted(muted); }
    // Percent becomes the 0 to 1 scale Qt expects: 25 gives 0.25 and 150 is cut to 1.0.
    void SetVolume(int percent) override { audio_.setVolume(std::clamp(percent, 0, 100) / 100.0f); }

private:
    QMediaPlayer player_;
    QAudioOutput audio_;
    QVideoSink sink_;
};

// Short wave sounds play through QSoundEffect; the sound theme's Ogg sounds, which it cannot
// decode, through a media player made when the first one comes.
class TQtSoundBackend final : public TQtBackendBase {
public:
    TQtSoundBackend()
    {
        QObject::connect(&effect_, &QSoundEffect::statusChanged, &context_, [this] {
            if (effect_.status() == QSoundEffect::Error)
                PostFailure("Cannot play " + path_ + ": the file is missing or not a wave sound");
        }, Qt::QueuedConnection);
        QObject::connect(&effect_, &QSoundEffect::playingChanged, &context_, [this] {
            // The signal comes at the start of play as well as at the end, and also after a stop.
            // Only a sound that is no longer playing while started_ is still set has ended by
            // itself; Stop clears the flag first, so it reports no end.
            if (!effect_.isPlaying() && started_) {
                started_ = false;
                Post(&TBackendEvents::Ended);
            }
        }, Qt::QueuedConnection);
    }
    ~TQtSoundBackend() override
    {
        QObject::disconnect(&effect_, nullptr, &context_, nullptr);
        effect_.stop();
        if (player_) {
            QObject::disconnect(player_.get(), nullptr, &context_, nullptr);
            player_->stop();
        }
    }

    void Open(const std::string& path) override
    {
        NewMedia();
        path_ = path;
        started_ = false;
        effect_.stop();
        // Tests the pointer rather than calling Player(), which would create a media player just
        // to stop it.
        if (player_)
            player_->stop();
        onPlayer_ = !IsWave(path);
        if (onPlayer_) {
            // Clears the wave sound opened before, so the effect no longer holds it while the
            // player is in use.
            effect_.setSource(QUrl());
            Player().setSource(UrlOf(path));
        } else {
            effect_.setSource(UrlOf(path));
        }
    }
    void OpenStill(int milliseconds) override
    {
        // Close raises the generation and unloads the clock, so the picture has to be loaded after
        // it.
        Close();
        still_.Load(milliseconds);
    }
    void Play() override
    {
        if (still_.Loaded())
            return still_.Play();
        // Set before playing starts, since the handlers report an end only while this flag is set.
        started_ = true;
        onPlayer_ ? Player().play() : effect_.play();
    }
    // A short sound has no pause: it stops.
    void Pause() override { Stop(); }
    void Stop() override
    {
        if (still_.Loaded())
            return still_.Stop();
        started_ = false;
        effect_.stop();
        if (player_)
            player_->stop();
    }
    void Close() override
    {
        NewMedia();
        path_.clear();
        started_ = false;
        effect_.stop();
        effect_.setSource(QUrl());
        if (player_) {
            player_->stop();
            player_->setSource(QUrl());
        }
    }
    void SetMuted(bool muted) override
    {
        // Both outputs are set even when no player exists yet; audio_ keeps the setting for a
        // player made later. SetVolume works the same way.
        effect_.setMuted(muted);
        audio_.setMuted(muted);
    }
    void SetVolume(int percent) override
    {
        effect_.setVolume(std::clamp(percent, 0, 100) / 100.0f);
        audio_.setVolume(std::clamp(percent, 0, 100) / 100.0f);
    }

private:
    static bool IsWave(const std::string& path)
    {
        // Judged by the ending of the name alone, ignoring case: "DING.WAV" goes to the sound
        // effect, "ding.oga" to the media player.
        return QString::fromStdString(path).endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive);
    }
    QMediaPlayer& Player()
    {
        // Made once and kept for later sounds, so the signals are connected a single time.
        if (!player_) {
            player_ = std::make_unique<QMediaPlayer>();
            player_->setAudioOutput(&audio_);
            QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, &context_,
                             [this](QMediaPlayer::MediaStatus s) {
                                 // Clearing started_ makes the end count once for each Play, and
                                 // an end that arrives after Stop is ignored.
                                 if (s == QMediaPlayer::EndOfMedia && started_) {
                                     started_ = false;
                                     Post(&TBackendEvents::Ended);
                                 } else if (s == QMediaPlayer::InvalidMedia) {
                                     PostFailure("Cannot play " + path_ + ": the file is not a sound the player knows");
                                 }
                             }, Qt::QueuedConnection);
            QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, &context_,
                             [this](QMediaPlayer::Error error, const QString& text) {
                                 if (error != QMediaPlayer::NoError)
                                     PostFailure("Cannot play " + path_ + ": " + QtText::FromQString(text));
                             }, Qt::QueuedConnection);
        }
        return *player_;
    }

    QSoundEffect effect_;
    QAudioOutput audio_;
    // Declared after audio_ so that it is destroyed first, while the output it plays to still
    // exists.
    std::unique_ptr<QMediaPlayer> player_;
    bool onPlayer_ = false;  // the open sound plays through player_
    bool started_ = false;  // played since the last Open or Stop
};

}  // namespace

std::unique_ptr<TMediaBackend> MakeQtBackend(TBackendRole role)
{
    // Has to run before either backend is constructed, since their media objects are what make Qt
    // read the choice.
    ChooseMediaIntegration();
    if (role == TBackendRole::Sound)
        return std::make_unique<TQtSoundBackend>();
    return std::make_unique<TQtPlayerBackend>();
}

std::unique_ptr<TMediaBackend> MakeBackend(TBackendRole role)
{
    if (Factory())
        return Factory()(role);
    return MakeQtBackend(role);
}

TBackendFactory SetBackendFactory(TBackendFactory factory)
{
    // Backends already handed out keep working; the new number tells their holders to ask for
    // another. The previous factory is returned so that the caller can put it back, and an empty
    // one brings back the Qt backends.
    ++gGeneration;
    return std::exchange(Factory(), std::move(factory));
}

int FactoryGeneration() { return gGeneration; }

}  // namespace MediaBackend
