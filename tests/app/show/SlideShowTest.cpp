// START on the slide-show page and the show window over the sample data, with recording media
// backends and a stand-in screen-saver service: nothing to play opens nothing; the play list
// the player gets is the one the page builds, from a private file that is gone afterwards,
// also when the show cannot start; the window's keys, clicks, bar button, music and layout;
// the screen saver held off only while the window is open.
#include "tests/app/PictureChecks.h"
#include "tests/app/ShowPageFixture.h"

#include "app/show/Frm_slideshow.h"
#include "app/show/ShowControls.h"
#include "tests/common/RecordingMediaBackend.h"
#include "tests/common/SoundCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QGuiApplication>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SlideShowTestSource {

using namespace Frm_main;
using Frm_slideshow::TFSlideShow;

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TypeKey(QWidget* w, char key)
{
    const Qt::Key code = key == ShowControls::kEscape ? Qt::Key_Escape : Qt::Key(std::toupper(key));
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(QChar(key)));
    QCoreApplication::sendEvent(w, &press);
}

void MouseAt(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void DeleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

int ShowWindows()
{
    int n = 0;
    for (int i = 0; i < Forms::Screen().FormCount(); ++i)
        n += dynamic_cast<TFSlideShow*>(Forms::Screen().Forms(i)) != nullptr;
    return n;
}

TFSlideShow* OpenShowWindow()
{
    for (int i = 0; i < Forms::Screen().FormCount(); ++i)
        if (auto* show = dynamic_cast<TFSlideShow*>(Forms::Screen().Forms(i)); show && show->isVisible())
            return show;
    return nullptr;
}

// A stand-in for the desktop's screen-saver service: the requests it holds.
class FakeScreenSaver {
public:
    FakeScreenSaver()
    {
        ScreenSaver::TScreenSaverService service;
        service.Inhibit = [this](const std::string& application, const std::string& reason) {
            requests.push_back(application + ": " + reason);
            held.insert(++next_);
            return std::optional<uint32_t>(next_);
        };
        service.UnInhibit = [this](uint32_t cookie) { held.erase(cookie); };
        previous_ = ScreenSaver::SetScreenSaverService(service);
    }
    ~FakeScreenSaver() { ScreenSaver::SetScreenSaverService(previous_); }
    FakeScreenSaver(const FakeScreenSaver&) = delete;
    FakeScreenSaver& operator=(const FakeScreenSaver&) = delete;

    std::set<uint32_t> held;
    std::vector<std::string> requests;

private:
    uint32_t next_ = 0;
    ScreenSaver::TScreenSaverService previous_;
};

}  // namespace

class SlideShow : public ShowPageOnSampleData {
protected:
    void SetUp() override
    {
        ShowPageOnSampleData::SetUp();
        // Temporary files go to a folder of this test, so what is left behind shows.
        if (const char* old = std::getenv("TMPDIR"))
            oldTmp_ = old;
        setenv("TMPDIR", tmp_.path().c_str(), 1);
        savedTitle_ = Forms::Application().Title();
        Forms::Application().SetTitle("Pelorin Guide");
    }
    void TearDown() override
    {
        DeleteClosedWindows();
        EXPECT_EQ(ShowWindows(), 0);
        Forms::Application().SetTitle(savedTitle_);
        if (oldTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        ShowPageOnSampleData::TearDown();
    }

    bool TemporaryFolderEmpty() const { return std::filesystem::is_empty(tmp_.path()); }

    // Presses START and runs during inside the show's modal loop, with the open window
    // (nullptr when none opened); the window is closed afterwards if during left it open.
    void Start(const std::function<void(TFSlideShow*)>& during)
    {
        bool ran = false;
        QObject context;  // a call still waiting when START returns goes with it
        QTimer::singleShot(0, &context, [&] {
            ran = true;
            TFSlideShow* show = OpenShowWindow();
            during(show);
            if (show && show->isVisible())
                show->Close();
        });
        form_->SlideShow().ButtonShowStartClick(form_->SlideShow().ButtonShowStart);
        if (!ran)
            QCoreApplication::processEvents();  // no window: the call comes here
        EXPECT_TRUE(ran);
    }

    // The play list the page would build now, as text.
    std::string BuiltPlaylist()
    {
        StringLists::TStringList list;
        BuildAsxPlaylist(form_, &list);
        return list.Text();
    }

    // A show window over a play list of the captions, opened (not modal) beside the page.
    TFSlideShow* OpenShow(const std::vector<std::string>& captions, bool noMusic = false)
    {
        form_->SlideShow().SetPlayList(captions);
        playlist_ = std::make_unique<Frm_slideshow::TShowPlaylistFile>(BuiltPlaylist());
        auto* show = new TFSlideShow(nullptr);
        show->NoMusic = noMusic;
        show->PlaylistFile = playlist_->Path();
        show->MusicFolder = form_->DataPaths[MediaFiles::dpMusic];
        show->Show();
        return show;
    }

    void Shoot(QWidget* w, const std::string& name, QImage& shot)
    {
        shot = PictureChecks::Render(w);
        ASSERT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / (name + ".png")).string())));
    }

    TestPaths::ScratchDir tmp_{"show-tmp"};
    RecordingMediaBackends media_;
    FakeScreenSaver saver_;
    std::unique_ptr<Frm_slideshow::TShowPlaylistFile> playlist_;

private:
    std::string oldTmp_, savedTitle_;
};

TEST_F(SlideShow, NothingToPlayShowsTheMessageAndOpensNothing)
{
    struct Case {
        const char* what;
        std::vector<std::string> captions;
        std::vector<int> hidden;
    };
    const std::vector<Case> cases = {
        {"an empty play list", {}, {}},
        {"photos and sketches hidden",
         {"Hogfish - Plate 01", "Cobia - Sketch"},
         {PlayLists::soHidePhotos, PlayLists::soHideSketches}},
        {"every kind hidden",
         {"Barracuda, Great - Plate 01", "Barracuda, Great - Video", "Cobia - Sketch"},
         {PlayLists::soHidePhotos, PlayLists::soHideSketches, PlayLists::soHideVideos}},
        {"only a video whose file is missing", {"Hogfish - Video"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form_->SlideShow().SetPlayList(c.captions);
        for (int i = 0; i < PlayLists::kShowOptionCount; ++i)
            form_->SlideShow().ChkLstShowOptions->SetChecked(i, false);
        for (int option : c.hidden)
            form_->SlideShow().ChkLstShowOptions->SetChecked(option, true);
        RuntimeHooks::ScriptedMessageBoxes boxes;
        bool opened = true;
        Start([&](TFSlideShow* show) { opened = show != nullptr; });
        EXPECT_FALSE(opened);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, "The current playlist and options do not include any items!");
        EXPECT_TRUE(media_.Log().empty());
        EXPECT_TRUE(saver_.requests.empty());
        EXPECT_TRUE(TemporaryFolderEmpty());
    }
}

TEST_F(SlideShow, StartPlaysThePagesPlayListFromAPrivateFileGoneAfterwards)
{
    DropFromIndex(Node("Barracuda, Great"), -1);  // a plate and a video
    DropFromIndex(Node("Hogfish", "Plate 02"), -1);
    DropFromIndex(Node("Cobia", "Sketch"), -1);
    form_->SlideShow().SpinShowDelay->SetValue(7);
    form_->SlideShow().ChkLstShowOptions->SetChecked(PlayLists::soShuffle, true);
    form_->SlideShow().ChkLstShowOptions->SetChecked(PlayLists::soNoMusic, true);
    const std::string expected = BuiltPlaylist();
    const std::filesystem::path cwd = std::filesystem::current_path();

    RuntimeHooks::ScriptedMessageBoxes boxes;
    std::string handed, path;
    QPointer<TFSlideShow> window;
    Start([&](TFSlideShow* show) {
        ASSERT_NE(show, nullptr);
        window = show;
        path = show->VisualPlayer->URL();
        handed = ReadBytes(path);
        // A folder of its own under the temporary folder, that only this user may enter.
        const std::filesystem::path file(path);
        EXPECT_TRUE(file.is_absolute());
        EXPECT_EQ(file.filename(), "mmstemp.asx");
        EXPECT_EQ(file.parent_path().parent_path(), tmp_.path());
        EXPECT_NE(file.parent_path(), cwd);
        EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        EXPECT_FALSE(std::filesystem::exists(cwd / "mmstemp.asx"));

        EXPECT_TRUE(show->Shuffle);
        EXPECT_FALSE(show->Loop);
        EXPECT_TRUE(show->NoMusic);
        EXPECT_TRUE(show->VisualPlayer->settings().getMode("shuffle"));
        EXPECT_FALSE(show->VisualPlayer->settings().getMode("loop"));
        // Don't play music: both players are muted, videos too.
        EXPECT_TRUE(show->VisualPlayer->settings().mute());
        EXPECT_TRUE(show->MusicPlayer->settings().mute());
        // The music: every mp3 of the Music folder, looped and shuffled, playing.
        ASSERT_EQ(show->MusicPlayer->currentPlaylist().count(), 1);
        EXPECT_EQ(show->MusicPlayer->currentPlaylist().item(0).sourceURL(),
                  form_->DataPaths[MediaFiles::dpMusic] + "reef-sample.mp3");
        EXPECT_TRUE(show->MusicPlayer->settings().getMode("loop"));
        EXPECT_TRUE(show->MusicPlayer->settings().getMode("shuffle"));
        EXPECT_EQ(show->MusicPlayer->playState(), WinMedia::wmppsPlaying);
        EXPECT_FALSE(show->MusicPlayer->Visible());
        // The pictures play at once, the name panel names the one on show.
        EXPECT_EQ(show->VisualPlayer->currentPlaylist().count(), 4);
        EXPECT_EQ(show->VisualPlayer->playState(), WinMedia::wmppsPlaying);
        ASSERT_NE(show->VisualPlayer->currentMedia(), nullptr);
        EXPECT_EQ(show->PanelName->Caption(), show->VisualPlayer->currentMedia()->name());
        EXPECT_TRUE(show->VisualPlayer->stretchToFit());
        // Held off while the show runs.
        EXPECT_TRUE(show->HoldingScreenSaver());
        EXPECT_EQ(saver_.held.size(), 1u);
        // The window covers the screen.
        EXPECT_EQ(show->geometry(), QGuiApplication::primaryScreen()->geometry());
        TypeKey(show->VisualPlayer, ShowControls::kEscape);
        EXPECT_FALSE(show->isVisible());
    });
    EXPECT_TRUE(boxes.Log().empty());

    // What the player was handed is the page's play list, and XML.
    EXPECT_EQ(handed, expected);
    QXmlStreamReader xml(QByteArray::fromStdString(handed));
    int entries = 0, refs = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            entries += xml.name() == QStringLiteral("ENTRY");
            refs += xml.name() == QStringLiteral("REF");
        }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(refs, 4);

    // Over: the file and its folder are gone, the screen saver is free, the window goes.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(TemporaryFolderEmpty());
    EXPECT_TRUE(saver_.held.empty());
    EXPECT_EQ(saver_.requests, (std::vector<std::string>{"Pelorin Guide: Slide show"}));
    ASSERT_FALSE(window.isNull());  // freed once the caller's handling returns
    DeleteClosedWindows();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(media_.Find("player1"), nullptr);
    EXPECT_EQ(media_.Find("player2"), nullptr);
}

TEST_F(SlideShow, NothingIsLeftBehindWhenTheShowCannotStart)
{
    form_->SlideShow().SetPlayList({"Hogfish - Plate 01"});
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
        const char* message;
    };
    MediaBackend::TBackendFactory recording;
    const std::string notAFolder = tmp_.path().string() + "-file";
    std::ofstream(notAFolder) << "x";
    const std::vector<Case> cases = {
        {"the player cannot be made",
         [&] {
             recording = MediaBackend::SetBackendFactory(
                 [](MediaBackend::TBackendRole) -> std::unique_ptr<MediaBackend::TMediaBackend> {
                     throw Exceptions::Exception("No media service");
                 });
         },
         [&] { MediaBackend::SetBackendFactory(recording); }, "No media service"},
        {"the temporary folder cannot be made", [&] { setenv("TMPDIR", notAFolder.c_str(), 1); },
         [&] { setenv("TMPDIR", tmp_.path().c_str(), 1); }, "Cannot start the slide show: no folder for its play list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        bool opened = false;
        try {
            Start([&](TFSlideShow* show) { opened = show != nullptr; });
            ADD_FAILURE() << "START did not report the failure";
        } catch (const Exceptions::Exception& e) {
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
        c.mendIt();
        EXPECT_FALSE(opened);
        DeleteClosedWindows();
        EXPECT_EQ(ShowWindows(), 0);
        EXPECT_TRUE(TemporaryFolderEmpty());
        EXPECT_TRUE(saver_.held.empty());
    }
    std::filesystem::remove(notAFolder);
}

TEST_F(SlideShow, KeysSteerTheShowAsTheLegendSays)
{
    const std::vector<std::string> plates = {"Hogfish - Plate 01", "Hogfish - Plate 02", "Hogfish - Plate 03"};
    TFSlideShow* show = OpenShow(plates);
    WinMedia::TWinMedia& player = *show->VisualPlayer;
    QWidget* focus = show->VisualPlayer;  // keys reach the window through the player
    auto name = [&] { return player.currentMedia() ? player.currentMedia()->name() : std::string("none"); };
    auto plate = [&](int n) { return "HOGFISH (Lachnolaimus maximus) - Plate 0" + std::to_string(n); };
    ASSERT_EQ(name(), plate(1));

    struct Step {
        char key;
        int plateAfter;
    };
    for (const Step& s : {Step{'>', 2}, Step{'.', 3}, Step{'<', 2}, Step{',', 1}, Step{'x', 1}}) {
        SCOPED_TRACE(std::string(1, s.key));
        TypeKey(focus, s.key);
        EXPECT_EQ(name(), plate(s.plateAfter));
        EXPECT_EQ(show->PanelName->Caption(), plate(s.plateAfter));
    }

    // P pauses and resumes; while stopped it does nothing.
    EXPECT_EQ(player.playState(), WinMedia::wmppsPlaying);
    TypeKey(focus, 'p');
    EXPECT_EQ(player.playState(), WinMedia::wmppsPaused);
    TypeKey(focus, 'P');
    EXPECT_EQ(player.playState(), WinMedia::wmppsPlaying);
    player.controls().stop();
    TypeKey(focus, 'P');
    EXPECT_EQ(player.playState(), WinMedia::wmppsStopped);
    player.controls().play();

    // H hides the bar and the name, a second H brings both back; the panel does the same.
    struct Bar {
        const char* mode;
        bool nameShown;
        const char* caption;
        ExtCtrls::TPanelBevel bevel;
    };
    const Bar hidden{"none", false, "S&HOW", ExtCtrls::TPanelBevel::bvRaised};
    const Bar shown{"full", true, "&HIDE", ExtCtrls::TPanelBevel::bvLowered};
    EXPECT_EQ(show->PanelShowHide->Caption(), "HIDE");
    auto expectBar = [&](const Bar& bar) {
        EXPECT_EQ(player.uiMode(), bar.mode);
        EXPECT_EQ(show->PanelName->Visible(), bar.nameShown);
        EXPECT_EQ(show->PanelShowHide->Caption(), bar.caption);
        EXPECT_EQ(show->PanelShowHide->BevelOuter(), bar.bevel);
    };
    TypeKey(focus, 'h');
    expectBar(hidden);
    TypeKey(focus, 'H');
    expectBar(shown);
    show->PanelShowHide->Click();
    expectBar(hidden);
    show->PanelShowHide->Click();
    expectBar(shown);

    // M flips each player's own mute.
    auto mutes = [&] { return std::pair(player.settings().mute(), show->MusicPlayer->settings().mute()); };
    EXPECT_EQ(mutes(), std::pair(false, false));
    TypeKey(focus, 'm');
    EXPECT_EQ(mutes(), std::pair(true, true));
    TypeKey(focus, 'M');
    EXPECT_EQ(mutes(), std::pair(false, false));
    show->MusicPlayer->settings().SetMute(true);
    TypeKey(focus, 'm');
    EXPECT_EQ(mutes(), std::pair(true, false));

    // Lower-case q does nothing; Q closes, and the screen saver is free again.
    TypeKey(focus, 'q');
    EXPECT_TRUE(show->isVisible());
    EXPECT_EQ(saver_.held.size(), 1u);
    QPointer<TFSlideShow> window(show);
    TypeKey(focus, 'Q');
    EXPECT_FALSE(show->isVisible());
    EXPECT_TRUE(saver_.held.empty());
    DeleteClosedWindows();
    EXPECT_TRUE(window.isNull());
}

TEST_F(SlideShow, EscapeAndARightClickCloseALeftClickDoesNot)
{
    struct Case {
        const char* what;
        std::function<void(TFSlideShow*)> act;
        bool closes;
    };
    auto click = [](Qt::MouseButton button) {
        return [button](TFSlideShow* show) {
            const QPoint at(show->VisualPlayer->width() / 2, show->VisualPlayer->height() / 3);
            MouseAt(show->VisualPlayer, QEvent::MouseButtonPress, button, at);
            MouseAt(show->VisualPlayer, QEvent::MouseButtonRelease, button, at);
        };
    };
    const std::vector<Case> cases = {
        {"Esc", [](TFSlideShow* show) { TypeKey(show->VisualPlayer, ShowControls::kEscape); }, true},
        {"right click", click(Qt::RightButton), true},
        {"left click", click(Qt::LeftButton), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFSlideShow* show = OpenShow({"Hogfish - Plate 01"});
        QPointer<TFSlideShow> window(show);
        c.act(show);
        EXPECT_EQ(!show->isVisible(), c.closes);
        if (!c.closes)
            show->Close();
        EXPECT_TRUE(saver_.held.empty());
        DeleteClosedWindows();
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(SlideShow, TheBarsMuteAndVolumeReachTheMusicWhenTheMouseMoves)
{
    TFSlideShow* show = OpenShow({"Hogfish - Plate 01"}, true);
    WinMedia::TWinMedia& player = *show->VisualPlayer;
    WinMedia::TWinMediaSettings& music = show->MusicPlayer->settings();
    const QPoint over(player.width() / 2, player.height() / 3);
    auto move = [&] { MouseAt(&player, QEvent::MouseMove, Qt::NoButton, over); };
    EXPECT_TRUE(music.mute());
    player.MuteButton()->click();  // unmutes the pictures' player only
    EXPECT_FALSE(player.settings().mute());
    EXPECT_TRUE(music.mute());
    player.VolumeSlider()->setValue(80);
    move();
    EXPECT_FALSE(music.mute());
    EXPECT_EQ(music.volume(), 80);
    EXPECT_EQ(media_.Find("player2")->Volume(), 80);
    player.MuteButton()->click();
    move();
    EXPECT_TRUE(music.mute());
    EXPECT_TRUE(media_.Find("player2")->Muted());
    show->Close();
}

// The whole show on the real backend: its items follow one another on their clock, the names
// panel naming each, while the music is heard on the sound server; without a server the
// pictures advance just the same.
TEST_F(SlideShow, RealSoundTheMusicIsHeardAndThePicturesAdvance)
{
    FG_REQUIRE_SOUND_MODE();
    SoundCheck::RealBackends real;
    form_->SlideShow().ButtonShowAddAllClick(form_->SlideShow().ButtonShowAddAll);
    form_->SlideShow().SpinShowDelay->SetValue(1);
    SoundCheck::MonitorRecording heard("slide-show");
    TFSlideShow* show = OpenShow(form_->SlideShow().PlayListCaptions());
    std::vector<std::string> names;
    int pictures = 0;
    QImage last;
    EXPECT_TRUE(SoundCheck::WaitFor(
        [&] {
            if (const std::string name = show->PanelName->Caption(); !name.empty() && (names.empty() || name != names.back()))
                names.push_back(name);
            if (const QImage& now = show->VisualPlayer->Picture(); !now.isNull() && now != last) {
                ++pictures;
                last = now;
            }
            return names.size() >= 4;
        },
        120000))
        << "the show stopped at " << names.size() << " items";
    const WinMedia::TWinMediaPlaylist& list = show->VisualPlayer->currentPlaylist();
    ASSERT_GE(names.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(names[static_cast<size_t>(i)], list.item(i).name());
    EXPECT_GE(pictures, 3);
    EXPECT_EQ(show->MusicPlayer->playState(), WinMedia::wmppsPlaying);
    if (SoundCheck::Mode() == SoundCheck::TMode::Server) {
        EXPECT_TRUE(heard.HeardSomething()) << "the music did not reach the sound server";
    }
    TypeKey(show, ShowControls::kEscape);
    DeleteClosedWindows();
    EXPECT_EQ(OpenShowWindow(), nullptr);
}

TEST_F(SlideShow, TheWindowFillsTheScreenWithThePictureAndItsPanelsAlongTheBottom)
{
    TFSlideShow* show = OpenShow({"Hogfish - Plate 01", "Hogfish - Plate 02"});
    EXPECT_EQ(show->BorderStyle(), Forms::TFormBorderStyle::bsNone);
    EXPECT_EQ(show->Color(), Colors::clBlack);
    EXPECT_EQ(show->HelpContext, Frm_slideshow::kHelpContext);
    EXPECT_TRUE(show->KeyPreview);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(show->geometry(), screen);
    EXPECT_EQ(show->VisualPlayer->BoundsRect(), Types::Rect(0, 0, screen.width(), screen.height()));
    EXPECT_EQ(show->focusWidget(), show->VisualPlayer);
    const int w = screen.width(), h = screen.height();
    // Just above the control bar, which keeps its buttons, mute and volume within reach.
    const int bar = WinMedia::kControlBarHeight;
    EXPECT_EQ(show->PanelName->BoundsRect(), Types::Rect(216, h - bar - 30, w - 61, h - bar - 7));
    EXPECT_EQ(show->PanelShowHide->BoundsRect(), Types::Rect(w - 54, h - bar - 30, w - 7, h - bar - 7));
    for (QWidget* control : std::initializer_list<QWidget*>{show->VisualPlayer->MuteButton(),
                                                            show->VisualPlayer->VolumeSlider(),
                                                            show->VisualPlayer->PlayPauseButton()}) {
        const QRect at(control->mapTo(show, QPoint(0, 0)), control->size());
        EXPECT_FALSE(at.intersects(show->PanelName->geometry())) << control->toolTip().toStdString();
        EXPECT_FALSE(at.intersects(show->PanelShowHide->geometry())) << control->toolTip().toStdString();
    }

    // A smaller window: the player follows, the panels keep their distances.
    show->SetBounds(0, 0, 700, 500);
    EXPECT_EQ(show->VisualPlayer->BoundsRect(), Types::Rect(0, 0, 700, 500));
    EXPECT_EQ(show->PanelName->BoundsRect(), Types::Rect(216, 406, 639, 429));
    EXPECT_EQ(show->PanelShowHide->BoundsRect(), Types::Rect(646, 406, 693, 429));
    show->SetBounds(screen.x(), screen.y(), w, h);

    QImage shot;
    Shoot(show, "slideshow-window", shot);
    if (HasFatalFailure())
        return;
    const Types::TRect picture = show->VisualPlayer->ScreenRect();
    const QImage photo = ImageLoader::NViewLibLoad(Photo("020-01", 1))->ToImage();
    ASSERT_FALSE(photo.isNull());
    // The photo fills the picture area's height (or width), centred on black.
    const Types::TRect placed = WinMedia::TWinMedia::PictureRect(photo.width(), photo.height(), picture, true);
    EXPECT_TRUE(placed.Width() == picture.Width() || placed.Height() == picture.Height());
    EXPECT_EQ(shot.pixel(1, 1) & 0xFFFFFF, 0u);
    if (placed.Left > 2) {
        EXPECT_EQ(shot.pixel(placed.Left - 2, (placed.Top + placed.Bottom) / 2) & 0xFFFFFF, 0u);
    }
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 60;
    };
    const QImage scaled = photo.scaled(placed.Width(), placed.Height());
    int alike = 0, tried = 0;
    for (int y = placed.Top + 5; y < placed.Bottom - 5; y += 37)
        for (int x = placed.Left + 5; x < placed.Right - 5; x += 41, ++tried)
            alike += near(shot.pixel(x, y), scaled.pixel(x - placed.Left, y - placed.Top));
    EXPECT_GT(alike, tried * 9 / 10);
    // The name panel is white with the item's name in dark ink; the bar button is yellow.
    const Types::TRect name = show->PanelName->BoundsRect();
    int white = 0, ink = 0;
    for (int y = name.Top + 3; y < name.Bottom - 3; ++y)
        for (int x = name.Left + 3; x < name.Right - 3; ++x) {
            const QRgb p = shot.pixel(x, y);
            white += (p & 0xFFFFFF) == 0xFFFFFF;
            ink += qGray(p) < 100;
        }
    EXPECT_GT(white, name.Width() * name.Height() / 2);
    EXPECT_GT(ink, 40);
    const Types::TRect button = show->PanelShowHide->BoundsRect();
    EXPECT_EQ(shot.pixel(button.Left + 3, button.Top + 3) & 0xFFFFFF, 0xFFFF00u);

    // Without the bar and the name the picture has the whole height, and the button goes down
    // to the bottom edge.
    show->PanelShowHideClick(show->PanelShowHide);
    Shoot(show, "slideshow-window-bar-hidden", shot);
    EXPECT_EQ(show->VisualPlayer->ScreenRect().Height(), h);
    EXPECT_EQ(show->PanelShowHide->BoundsRect(), Types::Rect(w - 54, h - 30, w - 7, h - 7));
    EXPECT_EQ(shot.pixel(w - 50, h - 26) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(shot.pixel(w / 2, h - 3) & 0xFFFFFF, 0u);  // black where the bar was
    show->Close();
}

TEST(SlideShowMusic, EveryMp3OfTheFolderAndNothingElse)
{
    TestPaths::ScratchDir dir("music");
    for (const char* name : {"reef.mp3", "WAVES.MP3", "notes.txt", "mp3"})
        std::ofstream(dir / name) << "x";
    std::filesystem::create_directory(dir.path() / "old.mp3");
    const std::string folder = dir.path().string();
    for (const std::string& given : {folder, folder + "/"}) {
        std::vector<std::string> files = Frm_slideshow::MusicFiles(given);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{folder + "/WAVES.MP3", folder + "/reef.mp3"}));
    }
    EXPECT_TRUE(Frm_slideshow::MusicFiles(folder + "/missing/").empty());
    EXPECT_TRUE(Frm_slideshow::MusicFiles("").empty());
}

TEST_F(SlideShow, AllThenStartStepsThroughThePicturesAndEscapeReturnsToThePage)
{
    form_->SlideShow().ButtonShowAddAllClick(form_->SlideShow().ButtonShowAddAll);
    const std::vector<std::string> before = form_->SlideShow().PlayListCaptions();
    media_.ClearLog();
    std::vector<std::string> shown;
    Start([&](TFSlideShow* show) {
        ASSERT_NE(show, nullptr);
        const WinMedia::TWinMediaPlaylist& list = show->VisualPlayer->currentPlaylist();
        RecordingMediaBackends::Backend* pictures = media_.Find("player1");
        ASSERT_NE(pictures, nullptr);
        // Each picture's time runs out in turn; the name panel follows.
        for (int i = 0; i < 4; ++i) {
            shown.push_back(show->PanelName->Caption());
            EXPECT_EQ(show->PanelName->Caption(), list.item(i).name());
            pictures->End();
        }
        TypeKey(show, ShowControls::kEscape);
    });
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "BARRACUDA, GREAT (Sphyraena barracuda) - Plate 01");
    EXPECT_EQ(shown[1], "BARRACUDA, GREAT (Sphyraena barracuda) - Video");
    // Stills stay for the page's delay, videos play to their end.
    const std::vector<std::string> plays = media_.PlaysOf("player1");
    ASSERT_GE(plays.size(), 4u);
    EXPECT_EQ(plays[1], "still 5000");
    EXPECT_EQ(plays[2], "play");
    EXPECT_NE(std::find(plays.begin(), plays.end(), "open " + form_->DataPaths[MediaFiles::dpVideo] + "042-01.mpg"),
              plays.end());
    // Back on the page as it was.
    EXPECT_EQ(OpenShowWindow(), nullptr);
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(), before);
    EXPECT_TRUE(TemporaryFolderEmpty());
}

}  // namespace SlideShowTestSource
