// TWinMedia: the media player control a form places (the species video, the slide show and
// its background music).  It plays a play list of items one after another: writing URL loads
// a sound, a video, a still picture or an ASX play list (AsxReader) into currentPlaylist and,
// with settings().autoStart(), starts it; items can also be queued with newMedia and
// currentPlaylist().appendItem.  Sounds and videos play through MediaBackend (role Player) and
// their frames are drawn here; still pictures (".jpg", ".jpeg", ".gif", ".bmp", ".png") are
// drawn here for their ASX DURATION (kDefaultStillMs without one) while the backend keeps the
// time.  In uiMode "full" (or "mini") a control bar under the picture shows the item's name
// and the transport buttons, mute and volume; "none" hides it; "invisible" hides the picture
// too.
//
// The play order is the list order, or a shuffled order (the runtime's generator) while mode
// "shuffle" is on; mode "loop" starts again after the last item.  An item that cannot be
// played (missing file, damaged picture, unknown format) is skipped, as are unreadable play
// lists; each failure goes to OnMediaError (and, with enableErrorDialogs, to the application's
// exception handler).  When no item of the list can be played the player stops.
//
// The names follow the media player this control stands for (playState values, button
// numbers of the click events).  User-interface thread only.
//
// Decisions: docs/framework.md, section "Media: sounds, videos and slide shows".
#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/media/MediaBackend.h"

class QLabel;
class QSlider;
class QToolButton;

namespace WinMedia {

// playState values.
enum TPlayState : int {
    wmppsUndefined = 0,
    wmppsStopped = 1,
    wmppsPaused = 2,
    wmppsPlaying = 3,
    wmppsMediaEnded = 8,
    wmppsReady = 10,
};

// Button numbers (nButton) and shift bits (nShiftState) of the click and mouse-move events.
constexpr short kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;
constexpr short kShiftKey = 1, kCtrlKey = 2, kAltKey = 4;

constexpr int kDefaultStillMs = 5000;
constexpr int kDefaultVolume = 50;
// The height of the control bar of uiMode "full" and "mini".
constexpr int kControlBarHeight = 64;

constexpr const char* kUiFull = "full";
constexpr const char* kUiMini = "mini";
constexpr const char* kUiNone = "none";
constexpr const char* kUiInvisible = "invisible";

// One item of a play list.
class TWinMediaItem {
public:
    TWinMediaItem() = default;
    // The item's title: an ASX entry's TITLE, else the file's name without its extension.
    const std::string& name() const { return name_; }
    // The file or address played (an ASX entry's first REF, resolved against the list's folder).
    const std::string& sourceURL() const { return url_; }
    // A still picture (drawn by the control) rather than a sound or video.
    bool isStill() const { return still_; }
    // How long a still is shown, in milliseconds (-1: the default).
    long long durationMs() const { return durationMs_; }

private:
    friend class TWinMedia;
    std::string name_, url_;
    bool still_ = false;
    long long durationMs_ = -1;
};

class TWinMedia;

// The items the player plays.
class TWinMediaPlaylist {
public:
    int count() const { return static_cast<int>(items_.size()); }
    // std::out_of_range outside 0 .. count() - 1.
    const TWinMediaItem& item(int index) const { return items_.at(static_cast<size_t>(index)); }
    // Queues an item at the end (it plays in its turn; nothing starts by itself).
    void appendItem(const TWinMediaItem& item);
    // Empties the list and stops the player.
    void clear();

private:
    friend class TWinMedia;
    explicit TWinMediaPlaylist(TWinMedia& owner) : owner_(owner) {}
    TWinMedia& owner_;
    std::vector<TWinMediaItem> items_;
};

class TWinMediaSettings {
public:
    // Whether writing URL starts playing (default true).
    bool autoStart() const { return autoStart_; }
    void SetAutoStart(bool value) { autoStart_ = value; }
    bool mute() const { return mute_; }
    void SetMute(bool value);
    // 0 to 100 (default 50); other values are held to that range.
    int volume() const { return volume_; }
    void SetVolume(int value);
    // The modes "loop" and "shuffle" (names without regard to case; others are kept but do nothing).
    bool getMode(const std::string& mode) const;
    void setMode(const std::string& mode, bool on);
    // Failures also go to the application's exception handler (default false).
    bool enableErrorDialogs() const { return errorDialogs_; }
    void SetEnableErrorDialogs(bool value) { errorDialogs_ = value; }

private:
    friend class TWinMedia;
    explicit TWinMediaSettings(TWinMedia& owner) : owner_(owner) {}
    TWinMedia& owner_;
    bool autoStart_ = true, mute_ = false, errorDialogs_ = false;
    int volume_ = kDefaultVolume;
    std::map<std::string, bool> modes_;
};

class TWinMediaControls {
public:
    // Plays the current item (the first one in play order when none is current).
    void play();
    void pause();
    // Stops and rewinds the current item.
    void stop();
    // The next and the previous item in play order (round the end only in mode "loop");
    // a playing player goes on playing.
    void next();
    void previous();

private:
    friend class TWinMedia;
    explicit TWinMediaControls(TWinMedia& owner) : owner_(owner) {}
    TWinMedia& owner_;
};

using TMediaChangeEvent = std::function<void(Classes::TObject* sender, const TWinMediaItem* item)>;
using TPlayerMouseEvent = std::function<void(Classes::TObject* sender, short nButton, short nShiftState, int fX, int fY)>;
using TPlayStateChangeEvent = std::function<void(Classes::TObject* sender, int newState)>;
using TMediaErrorEvent = std::function<void(Classes::TObject* sender, const std::string& message)>;

class TWinMedia : public Controls::TCustomControl {
    FG_CLASS(TWinMedia, TCustomControl)
public:
    explicit TWinMedia(Classes::TComponent* owner);
    ~TWinMedia() override;

    const std::string& URL() const { return url_; }
    // Replaces the play list by what url names (a relative name is taken from the current
    // folder); with autoStart the first item starts playing.  "" empties the list.
    void SetURL(const std::string& url);
    const std::string& uiMode() const { return uiMode_; }
    // "full", "mini", "none" or "invisible"; throws Controls::EInvalidOperation for others.
    void SetUiMode(const std::string& mode);
    bool stretchToFit() const { return stretchToFit_; }
    void SetStretchToFit(bool value);
    int playState() const { return state_; }
    // The item being played (or ready to play), or nullptr.
    const TWinMediaItem* currentMedia() const;
    TWinMediaPlaylist& currentPlaylist() { return playlist_; }
    // An item for a file (not queued).
    TWinMediaItem newMedia(const std::string& url) const;
    TWinMediaSettings& settings() { return settings_; }
    TWinMediaControls& controls() { return controls_; }
    // The last failure's message ("" when none).
    const std::string& lastError() const { return lastError_; }

    // The part of the control where pictures show (above the control bar).
    Types::TRect ScreenRect() const;
    // The picture shown now (a still or the last video frame; null when none).
    const QImage& Picture() const { return picture_; }
    // Where a picture of size goes in area: scaled to fit with its shape kept when stretch,
    // else at its own size, centred (and only scaled down when it does not fit).
    static Types::TRect PictureRect(int width, int height, const Types::TRect& area, bool stretch);

    // The item changed; its name is ready.
    TMediaChangeEvent OnMediaChange;
    // A click and a mouse move over the picture, with the player's button numbers and shift
    // bits (hiding TControl's OnClick and OnMouseMove, which this control does not run).
    TPlayerMouseEvent OnClick, OnMouseMove;
    TPlayStateChangeEvent OnPlayStateChange;
    TMediaErrorEvent OnMediaError;

    // The control bar's widgets (tests press them).
    QWidget* ControlBar() const { return bar_; }
    QToolButton* PreviousButton() const { return previousButton_; }
    QToolButton* PlayPauseButton() const { return playButton_; }
    QToolButton* StopButton() const { return stopButton_; }
    QToolButton* NextButton() const { return nextButton_; }
    QToolButton* MuteButton() const { return muteButton_; }
    QSlider* VolumeSlider() const { return volumeSlider_; }

protected:
    void Paint() override;
    void Resize() override;
    void SetBounds(int left, int top, int width, int height) override;
    void MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void MouseMove(Controls::TShiftState shift, int x, int y) override;

private:
    friend class TWinMediaPlaylist;
    friend class TWinMediaSettings;
    friend class TWinMediaControls;

    void SetState(TPlayState state);
    void Failure(const std::string& message);
    // The order of play anew (shuffled in mode "shuffle"), keeping the current item current.
    void Reorder();
    void ItemsChanged();
    // Makes order position pos current and opens its item; on a failure tries the following
    // ones (wrapping in mode "loop").  False when none could be opened.
    bool OpenFrom(int pos, int step);
    bool OpenCurrent();
    // After an item: the next in play order, round the end in mode "loop", else the end.
    void Advance();
    void Step(int step);
    void Play();
    void Pause();
    void Stop();
    void MediaEnded();
    void MediaFailed(const std::string& message);
    void ApplyAudio();
    void BuildControlBar();
    void PlaceBar();
    void UpdateControlBar();
    std::vector<TWinMediaItem> LoadUrl(const std::string& url);
    TWinMediaItem ItemFor(const std::string& url, const std::string& title, long long durationMs) const;
    bool Loop() const { return settings_.getMode("loop"); }
    bool Shuffle() const { return settings_.getMode("shuffle"); }

    std::unique_ptr<MediaBackend::TMediaBackend> backend_;
    TWinMediaPlaylist playlist_{*this};
    TWinMediaSettings settings_{*this};
    TWinMediaControls controls_{*this};
    std::string url_;
    std::string uiMode_ = kUiFull;
    bool stretchToFit_ = false;
    TPlayState state_ = wmppsUndefined;
    std::vector<int> order_;  // item indexes in play order
    int pos_ = -1;            // the current position in order_ (-1: none)
    bool opened_ = false;     // the current item is open in the backend
    int failuresInRow_ = 0;   // items that failed since one played
    QImage picture_;
    std::string lastError_;
    QWidget* bar_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QToolButton *playButton_ = nullptr, *stopButton_ = nullptr, *previousButton_ = nullptr, *nextButton_ = nullptr,
                *muteButton_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QIcon playIcon_, pauseIcon_;
};

}  // namespace WinMedia
