#include "app/show/Frm_slideshow.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "app/show/ShowControls.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Strings.h"

namespace Frm_slideshow {

namespace {

void PlaceAt(Controls::TControl* control, const Types::TRect& r)
{
    control->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

constexpr const char* kMusicExtension = ".mp3";
constexpr const char* kModeLoop = "loop";
constexpr const char* kModeShuffle = "shuffle";
// The folder the show's play list goes in, under the system's temporary folder: the prefix,
// the process number and its start time (so that a show that ended abnormally can be told
// from one that still runs), then a unique part.
constexpr const char* kPlaylistFolderPrefix = "pelorin-guide-show-";
constexpr const char* kUniqueTemplate = "XXXXXX";
constexpr const char* kSystemTemporaryFolder = "/tmp";
constexpr const char* kFirstBarCaption = "HIDE";
// Where the state and the start time stand among the fields of /proc/<pid>/stat.
constexpr int kStateField = 3, kStartTimeField = 22;

Graphics::TFont BoldFont(const Graphics::TFont& font)
{
    Graphics::TFont bold = font;
    bold.Style |= Graphics::fsBold;
    return bold;
}

ExtCtrls::TPanel* MakePanel(TFSlideShow* form, const char* name, Colors::TColor color)
{
    auto* panel = new ExtCtrls::TPanel(form);
    panel->SetName(name);
    panel->SetParent(form);
    panel->SetCaption("");
    panel->SetColor(color);
    panel->SetFont(BoldFont(form->Font()));
    panel->SetBevelOuter(ExtCtrls::TPanelBevel::bvLowered);
    return panel;
}

}  // namespace

Types::TRect NamePanelRect(int width, int height, int barHeight)
{
    const int bottom = height - barHeight - kPanelBottomGap;
    return Types::Rect(kNameLeft, bottom - kPanelHeight, width - kNameRightGap, bottom);
}

Types::TRect ShowHidePanelRect(int width, int height, int barHeight)
{
    const int bottom = height - barHeight - kPanelBottomGap, right = width - kShowHideRightGap;
    return Types::Rect(right - kShowHideWidth, bottom - kPanelHeight, right, bottom);
}

std::vector<std::string> MusicFiles(const std::string& folder)
{
    std::vector<std::string> files;
    if (folder.empty())
        return files;
    // The folder as the settings give it, with or without a separator at its end.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::error_code error;
    for (std::filesystem::directory_iterator it(prefix, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (Strings::LowerCaseAscii(it->path().extension().string()) == kMusicExtension && !it->is_directory(error))
            files.push_back(prefix + name);
    }
    return files;
}

namespace {

// The system's temporary folder; Qt names none when TMPDIR names a folder that does not exist.
QString TemporaryFolder()
{
    const QString folder = QDir::tempPath();
    return folder.isEmpty() ? QString::fromLatin1(kSystemTemporaryFolder) : folder;
}

// The start time of process pid (clock ticks since boot), when the system tells it.
std::optional<unsigned long long> ProcessStartTime(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    // The command name stands in brackets and may hold anything: the fields follow the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = kStateField; i < kStartTimeField; ++i)
        fields >> field;
    unsigned long long start = 0;
    if (!(fields >> start))
        return std::nullopt;
    return start;
}

// Whether the process that made a show folder still runs: the same number started at the same
// time.  Where the system cannot tell the start time, a number still in use counts as alive.
bool ShowProcessAlive(pid_t pid, unsigned long long startTime)
{
    if (const auto start = ProcessStartTime(pid))
        return *start == startTime;
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The process number and start time a show folder's name holds, when it is one.
std::optional<std::pair<pid_t, unsigned long long>> ShowFolderOwner(const std::string& name)
{
    const std::string prefix = kPlaylistFolderPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::istringstream rest(name.substr(prefix.size()));
    long long pid = 0;
    unsigned long long start = 0;
    char dash1 = 0, dash2 = 0;
    std::string unique;
    if (!(rest >> pid >> dash1 >> start >> dash2 >> unique) || dash1 != '-' || dash2 != '-' || pid <= 0 ||
        unique.size() != std::string_view(kUniqueTemplate).size())
        return std::nullopt;
    return std::make_pair(static_cast<pid_t>(pid), start);
}

}  // namespace

std::string ShowFolderPrefix()
{
    const pid_t self = ::getpid();
    const unsigned long long start = ProcessStartTime(self).value_or(0);
    return kPlaylistFolderPrefix + std::to_string(self) + "-" + std::to_string(start) + "-";
}

int RemoveLeftoverShowFolders(const std::string& temporaryFolder)
{
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(temporaryFolder, error), end; !error && it != end; it.increment(error)) {
        const auto owner = ShowFolderOwner(it->path().filename().string());
        if (!owner || ShowProcessAlive(owner->first, owner->second))
            continue;
        // Only this user's own folders, never through a link.
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // By descriptors: nothing inside the folder is followed.
        removed += FileModel::RemoveTree(it->path().string()) == 0 ? 1 : 0;
    }
    return removed;
}

namespace {

// The name pattern of a new show folder, once the folders of dead shows are gone.
QString NewShowFolderTemplate()
{
    const QString folder = TemporaryFolder();
    RemoveLeftoverShowFolders(QFile::encodeName(folder).toStdString());
    return folder + "/" + QFile::decodeName(QByteArray::fromStdString(ShowFolderPrefix())) +
           QString::fromLatin1(kUniqueTemplate);
}

}  // namespace

TShowPlaylistFile::TShowPlaylistFile(const std::string& text) : folder_(NewShowFolderTemplate())
{
    if (!folder_.isValid())
        throw Exceptions::EFCreateError("Cannot start the slide show: no folder for its play list can be made in " +
                                            QFile::encodeName(TemporaryFolder()).toStdString() + " (" +
                                            folder_.errorString().toStdString() + ").",
                                        FileModel::ioAccessDenied);
    path_ = QFile::encodeName(folder_.filePath(QString::fromLatin1(kPlaylistFileName))).toStdString();
    if (int rc = FileModel::WriteWholeFile(path_, text); rc != FileModel::ioOk)
        throw Exceptions::EFCreateError(
            "Cannot start the slide show: cannot write its play list " + path_ + ": " + FileModel::ResultText(rc) + ".",
            rc);
}

TFSlideShow::TFSlideShow(Classes::TComponent* Owner) : TForm(Owner)
{
    SetName("FSlideShow");
    SetBorderStyle(Forms::TFormBorderStyle::bsNone);
    SetBorderIcons(0);
    SetColor(Colors::clBlack);
    KeyPreview = true;
    HelpContext = kHelpContext;
    // Maximised, and over the task bars too: the window system's full-screen state.
    const Types::TRect screen = Forms::Screen().DesktopRect();
    SetBounds(screen.Left, screen.Top, screen.Width(), screen.Height());
    SetWindowState(Forms::TWindowState::wsMaximized);
    setWindowState(windowState() | Qt::WindowFullScreen);

    VisualPlayer = new WinMedia::TWinMedia(this);
    VisualPlayer->SetName("VisualPlayer");
    VisualPlayer->SetParent(this);
    PlaceAt(VisualPlayer, Types::Rect(0, 0, ClientWidth(), ClientHeight()));
    VisualPlayer->SetUiMode(WinMedia::kUiFull);

    MusicPlayer = new WinMedia::TWinMedia(this);
    MusicPlayer->SetName("MusicPlayer");
    MusicPlayer->SetParent(this);
    MusicPlayer->SetVisible(false);

    PanelName = MakePanel(this, "PanelName", Colors::clWhite);
    PanelShowHide = MakePanel(this, "PanelShowHide", Colors::clYellow);
    PanelShowHide->SetCaption(kFirstBarCaption);
    PlacePanels();

    OnShow = [this](Classes::TObject* s) { FormShow(s); };
    OnClose = [this](Classes::TObject* s, Forms::TCloseAction& action) { FormClose(s, action); };
    OnResize = [this](Classes::TObject* s) { FormResize(s); };
    OnKeyPress = [this](Classes::TObject* s, char& key) { FormKeyPress(s, key); };
    PanelShowHide->OnClick = [this](Classes::TObject* s) { PanelShowHideClick(s); };
    VisualPlayer->OnMediaChange = [this](Classes::TObject* s, const WinMedia::TWinMediaItem* item) {
        VisualPlayerMediaChange(s, item);
    };
    VisualPlayer->OnClick = [this](Classes::TObject* s, short b, short sh, int x, int y) {
        VisualPlayerClick(s, b, sh, x, y);
    };
    VisualPlayer->OnMouseMove = [this](Classes::TObject* s, short b, short sh, int x, int y) {
        VisualPlayerMouseMove(s, b, sh, x, y);
    };
}

TFSlideShow::~TFSlideShow() = default;

void TFSlideShow::PlacePanels()
{
    const int bar = VisualPlayer->uiMode() == WinMedia::kUiNone ? 0 : WinMedia::kControlBarHeight;
    PlaceAt(PanelName, NamePanelRect(ClientWidth(), ClientHeight(), bar));
    PlaceAt(PanelShowHide, ShowHidePanelRect(ClientWidth(), ClientHeight(), bar));
}

void TFSlideShow::FormShow(Classes::TObject*)
{
    inhibitor_ = std::make_unique<ScreenSaver::TScreenSaverInhibitor>(Forms::Application().Title(), kInhibitReason);
    MusicPlayer->settings().SetAutoStart(false);
    MusicPlayer->settings().SetMute(NoMusic);
    VisualPlayer->settings().SetMute(NoMusic);
    for (const std::string& file : MusicFiles(MusicFolder))
        MusicPlayer->currentPlaylist().appendItem(MusicPlayer->newMedia(file));
    MusicPlayer->settings().setMode(kModeLoop, true);
    MusicPlayer->settings().setMode(kModeShuffle, true);
    MusicPlayer->controls().next();
    MusicPlayer->controls().play();
    Forms::TBusyCursor busy;
    VisualPlayer->settings().setMode(kModeLoop, Loop);
    VisualPlayer->settings().setMode(kModeShuffle, Shuffle);
    VisualPlayer->SetURL(PlaylistFile);
    // Qt sizes a window before it shows, when the player cannot take the focus yet.
    FocusPlayer();
}

void TFSlideShow::FormResize(Classes::TObject*)
{
    VisualPlayer->SetVisible(false);
    PlaceAt(VisualPlayer, Types::Rect(0, 0, ClientWidth(), ClientHeight()));
    PlacePanels();
    VisualPlayer->SetVisible(true);
    FocusPlayer();
}

void TFSlideShow::FocusPlayer()
{
    if (VisualPlayer->CanFocus())
        VisualPlayer->SetFocus();
}

void TFSlideShow::VisualPlayerMediaChange(Classes::TObject*, const WinMedia::TWinMediaItem*)
{
    const WinMedia::TWinMediaItem* item = VisualPlayer->currentMedia();
    PanelName->SetCaption(item ? item->name() : "");
    VisualPlayer->SetStretchToFit(true);
}

void TFSlideShow::PanelShowHideClick(Classes::TObject*)
{
    const ShowControls::TBarLook look = ShowControls::ToggledBar(VisualPlayer->uiMode());
    VisualPlayer->SetUiMode(look.UiMode);
    PanelName->SetVisible(look.NameVisible);
    PanelShowHide->SetCaption(look.Caption);
    PanelShowHide->SetBevelOuter(look.Raised ? ExtCtrls::TPanelBevel::bvRaised : ExtCtrls::TPanelBevel::bvLowered);
    PlacePanels();
}

void TFSlideShow::FormKeyPress(Classes::TObject*, char& Key)
{
    using ShowControls::TShowCommand;
    switch (ShowControls::CommandOfKey(Key)) {
    case TShowCommand::scClose: Close(); break;
    case TShowCommand::scPrevious: VisualPlayer->controls().previous(); break;
    case TShowCommand::scNext: VisualPlayer->controls().next(); break;
    case TShowCommand::scToggleBar: PanelShowHideClick(PanelShowHide); break;
    case TShowCommand::scPlayPause:
        switch (ShowControls::PlayPauseFor(VisualPlayer->playState())) {
        case ShowControls::TTransport::trPlay: VisualPlayer->controls().play(); break;
        case ShowControls::TTransport::trPause: VisualPlayer->controls().pause(); break;
        case ShowControls::TTransport::trNone: break;
        }
        break;
    case TShowCommand::scMute:
        // Each player flips its own state.
        VisualPlayer->settings().SetMute(!VisualPlayer->settings().mute());
        MusicPlayer->settings().SetMute(!MusicPlayer->settings().mute());
        break;
    case TShowCommand::scNone: break;
    }
}

void TFSlideShow::VisualPlayerMouseMove(Classes::TObject*, short, short, int, int)
{
    // The control bar's mute button and volume slider govern the music too.
    if (VisualPlayer->settings().mute()) {
        MusicPlayer->settings().SetMute(true);
    } else {
        MusicPlayer->settings().SetMute(false);
        MusicPlayer->settings().SetVolume(VisualPlayer->settings().volume());
    }
}

void TFSlideShow::VisualPlayerClick(Classes::TObject*, short nButton, short, int, int)
{
    if (nButton == WinMedia::kRightButton)
        Close();
}

void TFSlideShow::FormClose(Classes::TObject*, Forms::TCloseAction& Action)
{
    // The show is over at once, although the window is freed only when its caller returns.
    VisualPlayer->controls().stop();
    MusicPlayer->controls().stop();
    inhibitor_.reset();
    Action = Forms::TCloseAction::caFree;
}

void InitializeUnit() { Classes::RegisterClass<TFSlideShow>(); }

}  // namespace Frm_slideshow
