/*
 * Decodes a whole sound into memory and writes it bit by bit to an audio sink on a timer. Load
 * starts the decoder, Play opens the sink, and Feed moves bytes from pcm_ to it, with written_ as
 * the play position. Without a usable output, or after a failure of the decoder or sink, a
 * one-shot clock runs for the time that is left, so the end is still reported. That pausable clock
 * is a type of its own and also serves pictures that have only a duration.
 */
#include "framework/visual/plugins/media/MediaBackend_SoundTrack.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>

namespace MediaBackend {

namespace {

constexpr const char* kResourcePrefix = ":/";
// How often the sink is topped up from what was decoded; its own buffer holds far more.
constexpr int kFeedIntervalMs = 20;

}  // namespace

bool IsResource(const std::string& path) { return path.rfind(kResourcePrefix, 0) == 0; }

QUrl UrlOf(const std::string& path)
{
    // ":/a.wav" becomes "qrc:/a.wav".
    if (IsResource(path))
        return QUrl(QStringLiteral("qrc") + QString::fromStdString(path));
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
}

// ---- TStillClock --------------------------------------------------------------------------------

TStillClock::TStillClock(std::function<void()> ended) : ended_(std::move(ended))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Cleared before the callback, so that a handler calling Play is not turned away as
        // already running.
        running_ = false;
        ended_();
    });
}

void TStillClock::Load(qint64 milliseconds)
{
    Unload();
    length_ = remaining_ = std::max<qint64>(0, milliseconds);
    loaded_ = true;
}

void TStillClock::Unload()
{
    timer_.stop();
    loaded_ = running_ = false;
}

void TStillClock::Play()
{
    if (!loaded_ || running_)
        return;
    running_ = true;
    since_.start();
    // QTimer takes an int, so longer times are cut to about 24.8 days.
    timer_.start(static_cast<int>(std::min<qint64>(remaining_, std::numeric_limits<int>::max())));
}

void TStillClock::Pause()
{
    if (!running_)
        return;
    timer_.stop();
    // Paused 1200 ms into 5000, 3800 remain, and the next Play starts the timer with those.
    remaining_ = std::max<qint64>(0, remaining_ - since_.elapsed());
    running_ = false;
}

void TStillClock::Stop()
{
    timer_.stop();
    running_ = false;
    remaining_ = length_;
}

// ---- TSoundTrack --------------------------------------------------------------------------------

TSoundTrack::TSoundTrack(std::function<void()> ended)
    : ended_(std::move(ended)), silent_([this] { Finish(); })
{
    feeder_.setInterval(kFeedIntervalMs);
    QObject::connect(&feeder_, &QTimer::timeout, &context_, [this] { Feed(); });
}

TSoundTrack::~TSoundTrack() { Unload(); }

void TSoundTrack::Load(const std::string& path, qint64 lengthMs)
{
    Unload();
    loaded_ = true;
    lengthMs_ = std::max<qint64>(0, lengthMs);
    // Asked at every file: an output that came since is used, one that went is not.
    device_ = QMediaDevices::defaultAudioOutput();
    format_ = device_.isNull() ? QAudioFormat() : device_.preferredFormat();
    if (!format_.isValid()) {
        silentOnly_ = true;
        return;
    }
    // Decoding to the sink's own format lets Feed copy bytes unchanged. pcm_ is kept until Unload,
    // so a replay after Stop needs no second decoding.
    decoder_ = std::make_unique<QAudioDecoder>();
    decoder_->setAudioFormat(format_);
    QObject::connect(decoder_.get(), &QAudioDecoder::bufferReady, &context_, [this] {
        const QAudioBuffer buffer = decoder_->read();
        if (buffer.isValid())
            pcm_.append(buffer.constData<char>(), buffer.byteCount());
        Feed();
    });
    QObject::connect(decoder_.get(), &QAudioDecoder::finished, &context_, [this] { Decoded(); });
    // An error ends decoding just as finished does: what was decoded until then counts as the
    // whole sound.
    QObject::connect(decoder_.get(), qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &context_,
                     [this](QAudioDecoder::Error) { Decoded(); });
    if (IsResource(path)) {
        resource_ = std::make_unique<QFile>(QString::fromStdString(path));
        if (!resource_->open(QIODevice::ReadOnly)) {
            silentOnly_ = true;
            return;
        }
        decoder_->setSourceDevice(resource_.get());
    } else {
        decoder_->setSource(UrlOf(path));
    }
    decoder_->start();
}

void TSoundTrack::Unload()
{
    ReleaseSink();
    if (decoder_) {
        QObject::disconnect(decoder_.get(), nullptr, &context_, nullptr);
        decoder_->stop();
        decoder_.reset();
    }
    // Only after the decoder is gone, since it reads from this file.
    resource_.reset();
    pcm_.clear();
    written_ = 0;
    drainedAt_ = -1;
    silent_.Unload();
    loaded_ = decoded_ = playing_ = silentOnly_ = false;
}

void TSoundTrack::Play()
{
    if (!loaded_ || playing_)
        return;
    playing_ = true;
    // Asked before silentOnly_: a paused silence must go on with its remaining time, while
    // GoSilent would load it anew.
    if (silent_.Loaded())
        return silent_.Play();
    if (silentOnly_)
        return GoSilent();
    if (sink_) {
        sink_->resume();
    } else {
        sink_ = std::make_unique<QAudioSink>(device_, format_);
        sink_->setVolume(Loudness());
        // Queued: the sink may be let go in the handler, never inside its own signal.
        QObject::connect(sink_.get(), &QAudioSink::stateChanged, &context_, [this] { SinkStateChanged(); },
                         Qt::QueuedConnection);
        sinkInput_ = sink_->start();
        if (!sinkInput_ || sink_->error() != QAudio::NoError)
            return GoSilent();
    }
    feeder_.start();
    Feed();
}

void TSoundTrack::Pause()
{
    if (!playing_)
        return;
    playing_ = false;
    feeder_.stop();
    if (sink_)
        sink_->suspend();
    silent_.Pause();
}

void TSoundTrack::Stop()
{
    playing_ = false;
    ReleaseSink();
    written_ = 0;
    drainedAt_ = -1;
    silent_.Unload();
}

void TSoundTrack::SetMuted(bool muted)
{
    muted_ = muted;
    if (sink_)
        sink_->setVolume(Loudness());
}

void TSoundTrack::SetVolume(float volume)
{
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (sink_)
        sink_->setVolume(Loudness());
}

void TSoundTrack::Decoded()
{
    if (decoded_)
        return;
    decoded_ = true;
    if (pcm_.isEmpty())
        return GoSilent();  // nothing the decoder could read: the length passes in silence
    // durationForBytes gives microseconds. At 48000 Hz, stereo, 16 bits, 384000 bytes give 2000
    // ms, which replaces the length passed to Load.
    lengthMs_ = format_.durationForBytes(pcm_.size()) / 1000;
    Feed();
}

void TSoundTrack::Feed()
{
    if (!playing_ || !sink_ || !sinkInput_)
        return;
    if (sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError)
        return GoSilent();
    const qint64 frame = std::max(1, format_.bytesPerFrame());
    // Whole frames only: with 4-byte frames and 1003 bytes free, 1000 are written.
    const qint64 room = std::min<qint64>(sink_->bytesFree(), pcm_.size() - written_) / frame * frame;
    if (room > 0) {
        const qint64 wrote = sinkInput_->write(pcm_.constData() + written_, room);
        if (wrote > 0) {
            written_ += wrote;
            // New data is in the sink, so an earlier run-dry mark no longer proves that everything
            // was heard.
            drainedAt_ = -1;
        }
    }
    // Everything decoded was written and the sink has run dry since: the sound was heard.
    if (decoded_ && written_ == pcm_.size() && drainedAt_ == written_)
        Finish();
}

void TSoundTrack::SinkStateChanged()
{
    // A call queued before the disconnect can still arrive after the sink was released.
    if (!sink_)
        return;
    if (sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError)
        return GoSilent();
    if (sink_->state() == QAudio::IdleState) {
        // Running dry may only mean that the decoder is behind. If 8000 bytes were written and
        // 9000 are decoded, Feed writes the rest and clears the mark; if decoding ended at 8000,
        // it finishes.
        drainedAt_ = written_;
        Feed();
    }
}

void TSoundTrack::GoSilent()
{
    silentOnly_ = true;
    ReleaseSink();
    if (!playing_)
        return;
    // Of 10000 ms with 3000 ms already written, 7000 ms pass in silence. ReleaseSink leaves
    // written_ alone for this sum.
    const qint64 heardMs = format_.isValid() ? format_.durationForBytes(written_) / 1000 : 0;
    silent_.Load(std::max<qint64>(0, lengthMs_ - heardMs));
    silent_.Play();
}

void TSoundTrack::ReleaseSink()
{
    feeder_.stop();
    if (!sink_)
        return;
    // Before stop, whose own state change would otherwise be queued to the handler.
    QObject::disconnect(sink_.get(), nullptr, &context_, nullptr);
    sink_->stop();
    sink_.reset();
    sinkInput_ = nullptr;
}

void TSoundTrack::Finish()
{
    playing_ = false;
    ReleaseSink();
    written_ = 0;
    drainedAt_ = -1;
    silent_.Unload();
    // Last, with the state already rewound, so the handler can call Play to start again from the
    // beginning.
    if (ended_)
        ended_();
}

}  // namespace MediaBackend
