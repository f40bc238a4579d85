// The parts of the Qt media backends that keep time and make sound: a clock for stills and for
// sounds that cannot be heard, and the sound track of a file, decoded and written to the
// machine's audio output on the user-interface thread.  Internal to MediaBackend.
//
// Decisions: docs/framework.md, section "Media: sounds, videos and slide shows".
#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QAudioDecoder;
class QAudioSink;
class QFile;
class QIODevice;
class QUrl;

namespace MediaBackend {

// A file's URL, or a Qt resource's (":/...").
QUrl UrlOf(const std::string& path);
// Whether path names a Qt resource (":/...").
bool IsResource(const std::string& path);

// Time kept with pauses: ended when it has run for its whole length.
class TStillClock {
public:
    explicit TStillClock(std::function<void()> ended);
    void Load(qint64 milliseconds);
    void Unload();
    bool Loaded() const { return loaded_; }
    void Play();
    void Pause();
    // Back to the whole length.
    void Stop();

private:
    std::function<void()> ended_;
    QTimer timer_;
    QElapsedTimer since_;
    qint64 length_ = 0, remaining_ = 0;
    bool loaded_ = false, running_ = false;
};

// The sound of one file.  Where the machine has an audio output, the file is decoded to the
// output's own format and written to it through a QAudioSink; where it has none, or the output
// fails or goes away, the sound plays silently on a clock for the rest of its length.  Either
// way `ended` comes once the length has played, so a player waiting for the end goes on.
class TSoundTrack {
public:
    explicit TSoundTrack(std::function<void()> ended);
    ~TSoundTrack();
    TSoundTrack(const TSoundTrack&) = delete;
    TSoundTrack& operator=(const TSoundTrack&) = delete;

    // Starts decoding path (a file, or a Qt resource ":/..."), whose length the caller read
    // (milliseconds; the silent clock's time), stopped at its start.
    void Load(const std::string& path, qint64 lengthMs);
    void Unload();
    void Play();
    void Pause();
    // Stops and goes back to the start.
    void Stop();
    void SetMuted(bool muted);
    void SetVolume(float volume);

private:
    void Decoded();
    void Feed();
    void SinkStateChanged();
    // The output cannot take (more of) the sound: the rest plays on the clock.
    void GoSilent();
    void ReleaseSink();
    void Finish();
    qint64 PlayedMs() const;
    float Loudness() const { return muted_ ? 0.0f : volume_; }

    std::function<void()> ended_;
    QObject context_;  // receives the decoder's and the sink's signals
    TStillClock silent_;
    QTimer feeder_;
    QAudioDevice device_;
    QAudioFormat format_;
    std::unique_ptr<QFile> resource_;
    std::unique_ptr<QAudioDecoder> decoder_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* sinkInput_ = nullptr;  // the sink's, while it is started
    QByteArray pcm_;                  // what was decoded so far
    qint64 written_ = 0;              // bytes of pcm_ given to the sink
    qint64 drainedAt_ = -1;           // written_ when the sink last ran dry
    qint64 lengthMs_ = 0;
    qint64 silentFromMs_ = 0;  // where the clock took over from the sink
    bool loaded_ = false, decoded_ = false, playing_ = false, silentOnly_ = false;
    bool muted_ = false;
    float volume_ = 1.0f;
};

}  // namespace MediaBackend
