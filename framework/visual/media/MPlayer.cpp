/*
 * Plays one file at a time through a backend and shows a row of equal-width buttons that lead to
 * the same methods the program calls. Play, Pause and Stop need an open file, and openName_, not
 * fileName_, tells whether there is one. The end of the media and failures to decode it arrive
 * later as backend events. These events and an aborted play all pass through EndPlay, which
 * settles the mode before OnNotify runs.
 */
#include "framework/visual/media/MPlayer.h"

#include <QFileInfo>

#include "framework/visual/text/QtText.h"

namespace MPlayer {

namespace {

constexpr int kButtonWidth = 28;
constexpr int kButtonHeight = 30;
// Indexed by TMPBtnType, so the order must follow that enumeration.
constexpr std::array<const char*, kButtonCount> kButtonTexts = {"\u25B6", "\u2016", "\u25A0", "\u23ED", "\u23EE",
                                                                "\u21E5", "\u21E4", "\u25CF", "\u23CF"};

}  // namespace

TMediaPlayer::TMediaPlayer(Classes::TComponent* owner)
    : TCustomControl(owner), backend_(MediaBackend::MakeBackend(MediaBackend::TBackendRole::Mci))
{
    SetBounds(0, 0, kButtonWidth * kButtonCount, kButtonHeight);
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(kButtonTexts[static_cast<size_t>(i)]));
        QObject::connect(button, &QToolButton::clicked, [this, i] { ButtonClicked(static_cast<TMPBtnType>(i)); });
        buttons_[static_cast<size_t>(i)] = button;
    }
    PlaceButtons();
    // atEnd_ is set before EndPlay, so an OnNotify handler that calls Play at once already gets
    // the rewind. A failure ends the play before its error is raised, so the mode is settled by
    // then.
    backend_->SetEvents({[this] {
                             atEnd_ = true;
                             EndPlay(TMPNotifyValues::nvSuccessful);
                         },
                         [this](const std::string& message) {
                             EndPlay(TMPNotifyValues::nvFailure);
                             Safely([&] { throw EMCIDeviceError(message); });
                         },
                         nullptr});
}

// The backend goes first, while the members that its event lambdas reach through this still exist.
TMediaPlayer::~TMediaPlayer() { backend_.reset(); }

void TMediaPlayer::Open()
{
    // Closing before the checks means that a refused file leaves the player closed, not still on
    // the old file.
    Close();
    if (fileName_.empty())
        throw EMCIDeviceError("Cannot open the media player: no file name is given");
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(fileName_)));
    if (!info.exists() || !info.isFile())
        throw EMCIDeviceError("Cannot open " + fileName_ + ": the file does not exist");
    if (!info.isReadable())
        throw EMCIDeviceError("Cannot open " + fileName_ + ": the file cannot be read");
    backend_->Open(fileName_);
    openName_ = fileName_;
    atEnd_ = false;
    mode_ = TMPModes::mpStopped;
}

void TMediaPlayer::Close()
{
    if (openName_.empty())
        return;
    // EndPlay runs while openName_ is still set, so OnNotify sees mpStopped here; mpNotReady
    // follows once the file is closed.
    if (mode_ == TMPModes::mpPlaying || mode_ == TMPModes::mpPaused)
        EndPlay(TMPNotifyValues::nvAborted);
    backend_->Close();
    openName_.clear();
    mode_ = TMPModes::mpNotReady;
}

void TMediaPlayer::RequireOpen(const char* command) const
{
    if (openName_.empty())
        throw EMCIDeviceError(std::string("Cannot ") + command + ": the media player has no file open");
}

void TMediaPlayer::Play()
{
    RequireOpen("play");
    // The backend's Stop is what goes back to the start. With AutoRewind off, Play goes on from
    // where the media stands.
    if (atEnd_ && AutoRewind)
        backend_->Stop();
    atEnd_ = false;
    backend_->Play();
    mode_ = TMPModes::mpPlaying;
}

void TMediaPlayer::Pause()
{
    RequireOpen("pause");
    if (mode_ != TMPModes::mpPlaying)
        return;
    backend_->Pause();
    mode_ = TMPModes::mpPaused;
}

void TMediaPlayer::Stop()
{
    RequireOpen("stop");
    // Read before anything changes: a paused play counts as in progress, so stopping it is
    // reported as aborted too.
    const bool playing = mode_ == TMPModes::mpPlaying || mode_ == TMPModes::mpPaused;
    backend_->Stop();
    atEnd_ = false;
    if (playing)
        EndPlay(TMPNotifyValues::nvAborted);
    mode_ = TMPModes::mpStopped;
}

void TMediaPlayer::EndPlay(TMPNotifyValues value)
{
    // A file that failed still counts as open, so the mode becomes mpStopped and Play may be tried
    // again.
    mode_ = openName_.empty() ? TMPModes::mpNotReady : TMPModes::mpStopped;
    notifyValue_ = value;
    if (Notify && OnNotify)
        Safely([this] { OnNotify(this); });
}

void TMediaPlayer::ButtonClicked(TMPBtnType button)
{
    bool doDefault = true;
    if (OnClick)
        Safely([&] { OnClick(this, button, doDefault); });
    if (!doDefault)
        return;
    Safely([&] {
        switch (button) {
        case btPlay: Play(); break;
        // The button resumes a paused play, which the Pause method alone does not do.
        case btPause: mode_ == TMPModes::mpPaused ? Play() : Pause(); break;
        case btStop: Stop(); break;
        default: break;  // no tracks, steps, recording or eject on a file
        }
    });
}

void TMediaPlayer::SetVisibleButtons(TButtonSet buttons)
{
    visibleButtons_ = buttons & kAllButtons;
    PlaceButtons();
}

void TMediaPlayer::Resize()
{
    PlaceButtons();
    TCustomControl::Resize();
}

void TMediaPlayer::PlaceButtons()
{
    int shown = 0;
    for (int i = 0; i < kButtonCount; ++i)
        shown += (visibleButtons_ & ButtonBit(static_cast<TMPBtnType>(i))) ? 1 : 0;
    // Nine buttons in the first width of 252 get 28 pixels each; three in a width of 100 get 33,
    // and one pixel stays free at the right. With none shown the width is 0, which avoids dividing
    // by zero.
    const int width = shown ? Width() / shown : 0;
    int x = 0;
    for (int i = 0; i < kButtonCount; ++i) {
        QToolButton* button = buttons_[static_cast<size_t>(i)];
        const bool visible = (visibleButtons_ & ButtonBit(static_cast<TMPBtnType>(i))) != 0;
        button->setVisible(visible);
        if (visible) {
            button->setGeometry(x, 0, width, Height());
            x += width;
        }
    }
}


}  // namespace MPlayer
