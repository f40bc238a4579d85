// TMediaPlayer: a control that plays one sound or video file by name, with a row of
// transport buttons (play, pause, stop...) that a form may show or leave invisible.  The
// program uses it hidden, to say a species' name: FileName, Open, Play.  Open checks the file
// at once and raises EMCIDeviceError with a message a user can act on; a file that opens but
// cannot be decoded is reported later, through the application's exception handler, and
// ends the play with NotifyValue nvFailure.  Playing goes through MediaBackend (role Mci).
// User-interface thread only.
//
// Decisions: docs/framework.md, section "Media: sounds, videos and slide shows".
#pragma once

#include <array>
#include <memory>
#include <string>

#include <QToolButton>

#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/media/MediaBackend.h"

namespace MPlayer {

// A failure of the player device (a missing file, a command without an open file).
class EMCIDeviceError : public Exceptions::Exception {
public:
    using Exception::Exception;
};

enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
constexpr int kButtonCount = btEject + 1;
using TButtonSet = uint32_t;
constexpr TButtonSet ButtonBit(TMPBtnType b) { return TButtonSet(1) << b; }
constexpr TButtonSet kAllButtons = (TButtonSet(1) << kButtonCount) - 1;

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum class TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

// A button was clicked: DoDefault false skips the button's own command.
using TMPBtnEvent = std::function<void(Classes::TObject* sender, TMPBtnType button, bool& doDefault)>;

class TMediaPlayer : public Controls::TCustomControl {
    FG_CLASS(TMediaPlayer, TCustomControl)
public:
    explicit TMediaPlayer(Classes::TComponent* owner);
    ~TMediaPlayer() override;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }

    // Opens FileName (an open file is closed first).  Throws EMCIDeviceError when the name
    // is empty or names no readable file; the player is then closed.
    void Open();
    // Closes the file (a play in progress ends with nvAborted).
    void Close();
    // Plays from the current position; at the end of the file it starts again from the
    // beginning when AutoRewind.  EMCIDeviceError when no file is open.
    void Play();
    // Pauses a play; EMCIDeviceError when no file is open.
    void Pause();
    // Stops and goes back to the start (a play in progress ends with nvAborted).
    // EMCIDeviceError when no file is open.
    void Stop();

    TMPModes Mode() const { return mode_; }
    // When true, the end of a play (or its abort or failure) runs OnNotify with NotifyValue.
    bool Notify = false;
    TMPNotifyValues NotifyValue() const { return notifyValue_; }
    bool AutoRewind = true;
    Classes::TNotifyEvent OnNotify;
    TMPBtnEvent OnClick;  // the buttons' click (hides TControl's plain click)

    TButtonSet VisibleButtons() const { return visibleButtons_; }
    void SetVisibleButtons(TButtonSet buttons);
    // The Qt button of one command (tests click it).
    QToolButton* Button(TMPBtnType button) const { return buttons_.at(static_cast<size_t>(button)); }

protected:
    void Resize() override;

private:
    void RequireOpen(const char* command) const;
    void EndPlay(TMPNotifyValues value);
    void ButtonClicked(TMPBtnType button);
    void PlaceButtons();

    std::unique_ptr<MediaBackend::TMediaBackend> backend_;
    std::string fileName_;
    std::string openName_;  // the file open now ("" when closed)
    TMPModes mode_ = TMPModes::mpNotReady;
    TMPNotifyValues notifyValue_ = TMPNotifyValues::nvSuccessful;
    bool atEnd_ = false;  // the last play ran to the end
    TButtonSet visibleButtons_ = kAllButtons;
    std::array<QToolButton*, kButtonCount> buttons_{};
};

}  // namespace MPlayer
