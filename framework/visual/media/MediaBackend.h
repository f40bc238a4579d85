// The seam under the media players (MPlayer, WinMedia, MMSystem): a backend opens one sound
// or video file at a time, or keeps time for a still picture that its player draws itself,
// and plays, pauses and stops it; it reports the end of the media, a failure, and each video
// frame.  The players decide what to open and when; the backend only does it.  The real
// backend runs on Qt Multimedia: a QMediaPlayer reads the file and draws a video's pictures
// into a QVideoSink, and the sound is decoded (QAudioDecoder) and written to a QAudioSink on the
// user-interface thread, or, without an audio device, timed silently (MediaBackend_SoundTrack).
// That backend lives in the media plugin (MediaPlugin.h), loaded when a player first opens
// something; without the plugin each open fails with a message naming its file.  Tests
// install a factory of recording fakes (tests/common/RecordingMediaBackend.h) to see what is
// played, in which order, with which settings.  User-interface thread only: a backend
// calls its events from the event loop, never from inside one of its own calls.
//
// Decisions: docs/framework.md, section "Media: sounds, videos and slide shows".
#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <string>

namespace MediaBackend {

// What the backend tells its player.  Each may be empty.
struct TBackendEvents {
    // The media played to its end, or the still's time ran out.
    std::function<void()> Ended;
    // The file cannot be played (missing, unreadable, unknown format); a message a user can read.
    std::function<void(const std::string& message)> Failed;
    // A new picture of the video.
    std::function<void(const QImage& frame)> Frame;
};

// Which player a backend serves; the real factory picks the Qt class by it.
enum class TBackendRole {
    Sound,   // PlaySound's short sounds (wave files)
    Mci,     // TMediaPlayer: sounds by file name
    Player,  // TWinMedia: sounds, videos and stills of play lists
};

class TMediaBackend {
public:
    virtual ~TMediaBackend() = default;

    virtual void SetEvents(TBackendEvents events) = 0;
    // Opens a sound or video file, or a Qt resource (":/..."), stopped at its start; the
    // file opened before is closed.  Failures come later through Failed.
    virtual void Open(const std::string& path) = 0;
    // Closes any file and keeps time for a still picture of milliseconds (Ended when it
    // has played that long).
    virtual void OpenStill(int milliseconds) = 0;
    // Plays from where it stands (the start after Open or Stop).
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Stops and goes back to the start.
    virtual void Stop() = 0;
    // Stops and forgets the file or the still.
    virtual void Close() = 0;
    virtual void SetMuted(bool muted) = 0;
    // 0 (silent) to 100 (full).
    virtual void SetVolume(int percent) = 0;
};

using TBackendFactory = std::function<std::unique_ptr<TMediaBackend>(TBackendRole role)>;

// A backend for a new player: from the installed factory, else a Qt one.
std::unique_ptr<TMediaBackend> MakeBackend(TBackendRole role);
// Installs the factory of MakeBackend (an empty one restores the Qt backends) and returns
// the one in force before.  Players keep the backend they were made with.
TBackendFactory SetBackendFactory(TBackendFactory factory);
// Changes whenever a factory is installed: a long-lived player (PlaySound's channel) makes
// its backend again when it sees a new value.
int FactoryGeneration();

// The Qt backend of a role, whatever factory is installed (the smoke tests); its media
// plugin is loaded when it first opens something.
std::unique_ptr<TMediaBackend> MakeQtBackend(TBackendRole role);

}  // namespace MediaBackend
