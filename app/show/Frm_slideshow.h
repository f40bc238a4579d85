// The slide-show window: a borderless black window over the whole screen in which the show's
// play list plays on VisualPlayer (pictures for their time, videos), while a hidden second
// player, MusicPlayer, plays every mp3 file of the Music folder looped and shuffled.  A panel
// names the item on show, a second one hides or shows the player's control bar, single keys
// steer the show (Esc or "Q" quit, "<"/">" previous and next, "P" pause, "M" mute, "H" bar), a
// right click ends it, and the desktop's screen saver is held off while the window is open.
//
// The creator writes the play list into a TShowPlaylistFile, creates the window without an
// owner, sets Shuffle, Loop, NoMusic, PlaylistFile and MusicFolder, and shows it modally; the
// window frees itself when it closes.  What the keys and the bar button decide is
// ShowControls'.  User-interface thread only.
//
// Decisions: docs/slide-show.md.
#pragma once

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/forms/ScreenSaver.h"
#include "framework/visual/media/WinMedia.h"

namespace Frm_slideshow {

constexpr int kHelpContext = 704;
// The temporary play list's file name (inside a private folder).
constexpr const char* kPlaylistFileName = "mmstemp.asx";
// Why the screen saver is held off (the desktop may show it).
constexpr const char* kInhibitReason = "Slide show";

// The two panels along the bottom edge, in pixels.
constexpr int kPanelHeight = 23;
constexpr int kPanelBottomGap = 7;    // between a panel's bottom and the bottom of what it stands on
constexpr int kNameLeft = 216;        // the name panel's left edge from the window's
constexpr int kNameRightGap = 61;     // its right edge from the window's
constexpr int kShowHideWidth = 47;
constexpr int kShowHideRightGap = 7;

// Where the name panel and the bar button go in a client area of width x height whose bottom
// barHeight pixels the player's control bar takes (0 when hidden): both stand just above the
// bar, so that its buttons, mute and volume stay within reach; the name panel stretches with
// the width, the button keeps its size at the right.
Types::TRect NamePanelRect(int width, int height, int barHeight);
Types::TRect ShowHidePanelRect(int width, int height, int barHeight);

// Every mp3 file of folder (the extension without regard to case), in the order the file
// system lists them, each as folder + name.  A missing or unreadable folder gives none.
std::vector<std::string> MusicFiles(const std::string& folder);

// The beginning of the name of this process's show folders: "pelorin-guide-show-", the
// process number and its start time, each followed by "-".
std::string ShowFolderPrefix();

// Removes the show folders in temporaryFolder that belong to this user and to processes that
// no longer run (a show that ended abnormally leaves its folder); folders of running shows and
// anything else stay.  Returns how many it removed.
int RemoveLeftoverShowFolders(const std::string& temporaryFolder);

// The show's play list as a file that lives as long as this object: written as
// kPlaylistFileName into a new folder under the system's temporary folder that only this user
// can enter, and removed with its folder on destruction, whatever way the show ended.  Making
// one first removes the folders that dead shows left there.
class TShowPlaylistFile {
public:
    // Throws Exceptions::EFCreateError when the folder or the file cannot be made.
    explicit TShowPlaylistFile(const std::string& text);
    ~TShowPlaylistFile() = default;
    TShowPlaylistFile(const TShowPlaylistFile&) = delete;
    TShowPlaylistFile& operator=(const TShowPlaylistFile&) = delete;

    // The file's full path.
    const std::string& Path() const { return path_; }

private:
    QTemporaryDir folder_;  // removed recursively when it goes
    std::string path_;
};

class TFSlideShow : public Forms::TForm {
    FG_CLASS(TFSlideShow, TForm)
public:
    explicit TFSlideShow(Classes::TComponent* Owner);
    ~TFSlideShow() override;

    // Set by the creator before the window is shown.
    bool Shuffle = false;      // VisualPlayer plays the list in a shuffled order
    bool Loop = false;         // VisualPlayer starts again after the last item
    bool NoMusic = false;      // both players start muted
    std::string PlaylistFile;  // the ASX play list to play (a full path)
    std::string MusicFolder;   // the folder of the background music

    WinMedia::TWinMedia* VisualPlayer;
    WinMedia::TWinMedia* MusicPlayer;
    ExtCtrls::TPanel* PanelName;
    ExtCtrls::TPanel* PanelShowHide;

    // Whether the screen saver is being held off now.
    bool HoldingScreenSaver() const { return inhibitor_ != nullptr; }

    void FormShow(Classes::TObject* Sender);
    void FormClose(Classes::TObject* Sender, Forms::TCloseAction& Action);
    void FormResize(Classes::TObject* Sender);
    void FormKeyPress(Classes::TObject* Sender, char& Key);
    void PanelShowHideClick(Classes::TObject* Sender);
    void VisualPlayerMediaChange(Classes::TObject* Sender, const WinMedia::TWinMediaItem* Item);
    void VisualPlayerClick(Classes::TObject* Sender, short nButton, short nShiftState, int fX, int fY);
    void VisualPlayerMouseMove(Classes::TObject* Sender, short nButton, short nShiftState, int fX, int fY);

private:
    // Without anchors the panels keep their distances to the bottom and right edges here.
    void PlacePanels();
    void FocusPlayer();

    std::unique_ptr<ScreenSaver::TScreenSaverInhibitor> inhibitor_;
};

// Registers the class by name (program start).
void InitializeUnit();

}  // namespace Frm_slideshow
