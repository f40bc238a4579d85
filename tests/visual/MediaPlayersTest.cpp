// The media layer through its recording backend: what the media player control plays of a
// play list and in which order (loop, shuffle, skipping what cannot be played), its settings,
// control bar and events; the file player's open, play, notify and errors; PlaySound's one
// channel.  On the real Qt Multimedia backend: a sample clip's pictures, a video's sound and a
// synchronous sound with the private sound server and without any, and a server that goes away
// while they play.
#include "framework/visual/media/MMSystem.h"
#include "framework/visual/media/MPlayer.h"
#include "framework/visual/media/WinMedia.h"

#include "framework/runtime/core/RtlRandom.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/RecordingMediaBackend.h"
#include "tests/common/SoundCheck.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <set>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MediaPlayersTestSource {

using Strings = std::vector<std::string>;

namespace {

// A folder of media for one test: still pictures (bitmaps of one colour) and stand-ins for
// sounds and videos (the recording backend reads nothing).
class MediaFolder {
public:
    std::string Still(const std::string& name, Colors::TColor color = Colors::clRed, int w = 40, int h = 30)
    {
        Graphics::TBitmap bitmap;
        bitmap.SetSize(w, h);
        bitmap.Canvas().Brush.Color = color;
        bitmap.Canvas().FillRect(Types::Rect(0, 0, w, h));
        bitmap.SaveToFile(dir_ / name);
        return dir_ / name;
    }
    // The bytes need not be media, but the file has to exist: the players report a missing file by
    // name before they open anything. The temporary stream closes at the end of its statement, so
    // the file is complete when the path is returned.
    std::string File(const std::string& name, const std::string& bytes = "not really a clip")
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    // Gives the full path of a name without creating anything, so it also serves for files that
    // are meant to be missing.
    std::string Path(const std::string& name) const { return dir_ / name; }
    const std::filesystem::path& Dir() const { return dir_.path(); }

private:
    TestPaths::ScratchDir dir_{"media"};
};

// Builds the text of an ASX play list from pairs of title and reference. Just references ending in
// .bmp or .jpg get a DURATION, in seconds: "7" comes back from the backend's log as "still 7000".
// Titles and references go in unescaped, so they must hold no quotes, ampersands or angle
// brackets.
std::string Asx(const std::vector<std::pair<std::string, std::string>>& entries, const char* duration = "5")
{
    std::string text = "<ASX VERSION = \"3.0\" >\r\n\t<TITLE>Pelorin Guide</TITLE>\r\n";
    for (const auto& [title, ref] : entries) {
        text += "\t<ENTRY>\r\n\t\t<TITLE>" + title + "</TITLE>\r\n\t\t<REF HREF = \"" + ref + "\" />\r\n";
        if (ref.ends_with(".bmp") || ref.ends_with(".jpg"))
            text += std::string("\t\t<DURATION VALUE = \"") + duration + "\" />\r\n";
        text += "\t</ENTRY>\r\n";
    }
    return text + "</ASX>\r\n";
}

// A player on a form, with its events written down.
struct PlayerOnForm {
    // The handlers are set before a test can write a URL, so the lists also hold the events of the
    // first item. They capture this, so a PlayerOnForm must stay where it was made and not be
    // copied or moved. The form is passed to the player as its owner, and nothing here deletes the
    // player.
    PlayerOnForm()
    {
        form.SetBounds(0, 0, 320, 310);
        player = new WinMedia::TWinMedia(&form);
        player->SetParent(&form);
        player->SetAlign(Controls::TAlign::alClient);
        player->OnMediaChange = [this](Classes::TObject*, const WinMedia::TWinMediaItem* item) {
            // The item can be null when there is no current medium; it is written down as "(none)"
            // so that such a change shows up in a comparison.
            changes.push_back(item ? item->name() : "(none)");
        };
        player->OnPlayStateChange = [this](Classes::TObject*, int state) { states.push_back(state); };
        player->OnMediaError = [this](Classes::TObject*, const std::string& message) { errors.push_back(message); };
    }
    Forms::TForm form{nullptr};
    WinMedia::TWinMedia* player;
    Strings changes, errors;
    std::vector<int> states;
};

// Delivers the event synchronously, so the handlers have run when it returns. button is the one
// that changed and held the ones down afterwards: a release passes NoButton as held, and a move
// passes NoButton as button.
void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, int x, int y,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QPointF p(x, y);
    QMouseEvent e(type, p, w->mapToGlobal(p), button, held, modifiers);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// ---- the media player control -----------------------------------------------------------------

TEST(WinMediaPlayer, PlaysAnAsxListInOrderStillsForTheirDurationThenStops)
{
    // Must stand before the player: a player made while no recording factory is there gets the Qt
    // backend, as the smoke tests at the end rely on.
    RecordingMediaBackends media;
    MediaFolder folder;
    const std::string photo = folder.Still("001-01-01.bmp"), sketch = folder.Still("001-01-00.bmp", Colors::clBlue);
    const std::string video = folder.File("001-01.mpg");
    std::ofstream(folder.Path("show.asx")) << Asx({{"AMBERJACK - Plate 01", photo},
                                                   {"AMBERJACK - Sketch", sketch},
                                                   {"AMBERJACK - Video", video}},
                                                  "7");
    PlayerOnForm p;
    // Nothing calls play here: with the automatic start left on, writing the URL reads the list
    // and plays its first item.
    p.player->SetURL(folder.Path("show.asx"));
    EXPECT_EQ(p.player->currentPlaylist().count(), 3);
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPlaying);
    ASSERT_NE(p.player->currentMedia(), nullptr);
    EXPECT_EQ(p.player->currentMedia()->name(), "AMBERJACK - Plate 01");
    EXPECT_EQ(p.player->Picture().pixelColor(0, 0), QColor(Qt::red));

    RecordingMediaBackends::Backend* backend = media.Find("player1");
    ASSERT_NE(backend, nullptr);
    // Plays the part of the item's end. Stills end through the backend too, so no test has to wait
    // out the seven seconds.
    backend->End();
    EXPECT_EQ(p.player->Picture().pixelColor(0, 0), QColor(Qt::blue));
    backend->End();
    EXPECT_TRUE(p.player->Picture().isNull()) << "a video shows its own frames";
    backend->End();
    // Writing the URL closes what was there, then each item is prepared and played: 7 seconds
    // become "still 7000" for the two pictures, and the video is opened by path. The end of the
    // last item gives the "stop".
    EXPECT_EQ(media.PlaysOf("player1"), (Strings{"close", "still 7000", "play", "still 7000", "play", "open " + video,
                                                 "play", "stop"}));
    EXPECT_EQ(p.changes, (Strings{"AMBERJACK - Plate 01", "AMBERJACK - Sketch", "AMBERJACK - Video"}));
    // Playing is reported once for the whole show and not again for the second and third item; the
    // end of the list reports the ended medium first and then the stop.
    EXPECT_EQ(p.states, (std::vector<int>{WinMedia::wmppsPlaying, WinMedia::wmppsMediaEnded, WinMedia::wmppsStopped}));
    EXPECT_TRUE(p.errors.empty());
}

TEST(WinMediaPlayer, LoopStartsAgainAndRelativeEntriesAreTakenFromTheListsFolder)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    folder.File("a.mpg");
    folder.File("b.mp3");
    // The references are bare file names, so they are found only if they are joined to the list's
    // folder and not to the working directory. The first title is left empty on purpose.
    std::ofstream(folder.Path("list.wax")) << Asx({{"", "a.mpg"}, {"B", "b.mp3"}});
    PlayerOnForm p;
    // The mode is set as "LOOP" and asked as "loop": its name is taken without regard to case.
    p.player->settings().setMode("LOOP", true);
    EXPECT_TRUE(p.player->settings().getMode("loop"));
    p.player->SetURL(folder.Path("list.wax"));
    // Writing the URL started "a"; the three ends go on to "B", round to "a" and to "B" again,
    // which makes the four changes below.
    for (int i = 0; i < 3; ++i)
        media.Find("player1")->End();
    EXPECT_EQ(p.changes, (Strings{"a", "B", "a", "B"})) << "an entry without a title takes its file's name";
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPlaying);
    EXPECT_EQ(media.PlaysOf("player1").back(), "play");
    // Entry 0 of the log is the "close" from writing the URL, so entry 1 is the first file opened.
    EXPECT_EQ(media.PlaysOf("player1")[1], "open " + folder.Path("a.mpg"));
}

TEST(WinMediaPlayer, ShufflePlaysEveryItemOncePerRound)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back({"item " + std::to_string(i), folder.File("clip" + std::to_string(i) + ".mpg")});
    std::ofstream(folder.Path("show.asx")) << Asx(entries);
    // A fixed seed, set before shuffle is turned on and the list is loaded, makes the drawn order
    // the same in each run. The comparison with the list order below depends on it: a free draw
    // could produce that order by chance.
    RtlRandom::RandSeed = 1234;
    PlayerOnForm p;
    p.player->settings().setMode("shuffle", true);
    p.player->SetURL(folder.Path("show.asx"));
    // Five ends are enough for six items, since writing the URL already started the first one.
    for (int i = 0; i < 5; ++i)
        media.Find("player1")->End();
    const std::set<std::string> played(p.changes.begin(), p.changes.end());
    EXPECT_EQ(p.changes.size(), 6u);
    EXPECT_EQ(played.size(), 6u) << "no item twice in one round";
    Strings inOrder;
    for (const auto& e : entries)
        inOrder.push_back(e.first);
    EXPECT_NE(p.changes, inOrder) << "this seed does not keep the list order";
    media.Find("player1")->End();
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsStopped) << "without loop the show ends after one round";
}

TEST(WinMediaPlayer, SkipsWhatCannotBePlayedAndStopsWhenNothingCan)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    const std::string good = folder.File("good.mpg");
    // Starts with the two letters of a bitmap file but has no valid header after them, so the file
    // is found and then fails while it is read. That is a different error from the missing file's.
    const std::string damaged = folder.File("damaged.bmp", "BMnot a bitmap");
    std::ofstream(folder.Path("show.asx"))
        << Asx({{"missing", folder.Path("missing.mpg")}, {"damaged", damaged}, {"good", good}, {"decoder", good}});
    PlayerOnForm p;
    p.player->SetURL(folder.Path("show.asx"));
    // An entry that cannot be played is not announced as a change: the player goes past "missing"
    // and "damaged" within the SetURL call, leaving one error for each.
    EXPECT_EQ(p.changes, Strings{"good"});
    ASSERT_EQ(p.errors.size(), 2u);
    EXPECT_EQ(p.errors[0], "Cannot play " + folder.Path("missing.mpg") + ": the file does not exist");
    EXPECT_NE(p.errors[1].find("Cannot show " + damaged), std::string::npos) << p.errors[1];
    // The end of "good" moves on to "decoder", which names the same file. That entry opens
    // normally and fails while it plays, and as it is the last one, the player stops.
    media.Find("player1")->End();
    media.Find("player1")->Fail("Cannot play " + good + ": no decoder");
    EXPECT_EQ(p.player->lastError(), "Cannot play " + good + ": no decoder");
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsStopped);

    // A loop of items that all fail ends instead of turning for ever.
    PlayerOnForm q;
    q.player->settings().setMode("loop", true);
    std::ofstream(folder.Path("broken.asx")) << Asx({{"a", folder.Path("gone1.mpg")}, {"b", damaged}});
    q.player->SetURL(folder.Path("broken.asx"));
    EXPECT_EQ(q.player->playState(), WinMedia::wmppsStopped);
    EXPECT_TRUE(q.changes.empty());
    // Two errors for two entries: each is tried once, and a full round without a playable item
    // ends the search although loop is on.
    EXPECT_EQ(q.errors.size(), 2u);
}

TEST(WinMediaPlayer, AnUnreadablePlayListIsReportedAndLeavesTheListEmpty)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    PlayerOnForm p;
    p.player->SetURL(folder.Path("nowhere.asx"));
    ASSERT_EQ(p.errors.size(), 1u);
    // The rest of the message is left open, since the reason after the path is not what this test
    // is about.
    EXPECT_NE(p.errors[0].find("Cannot open play list " + folder.Path("nowhere.asx")), std::string::npos);
    EXPECT_EQ(p.player->currentPlaylist().count(), 0);

    // The line break after the opening tag puts the bad DURATION on the second line, which the
    // message has to name.
    std::ofstream(folder.Path("bad.asx")) << "<ASX>\n<ENTRY><DURATION VALUE=\"soon\"/>";
    p.player->SetURL(folder.Path("bad.asx"));
    ASSERT_EQ(p.errors.size(), 2u);
    EXPECT_NE(p.errors[1].find("line 2: the DURATION value \"soon\" is not a time"), std::string::npos) << p.errors[1];
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsStopped);

    // With error dialogs on, the application's handler is told as well.
    Strings shown;
    // The handler writes into a local list by reference, so the earlier one has to be put back
    // before the test returns.
    auto previous = Classes::SetExceptionHandler([&](Classes::TObject*, const std::exception& e) { shown.push_back(e.what()); });
    p.player->settings().SetEnableErrorDialogs(true);
    // The same missing list as at the start, now with dialogs on, reaches the handler exactly
    // once.
    p.player->SetURL(folder.Path("nowhere.asx"));
    Classes::SetExceptionHandler(previous);
    EXPECT_EQ(shown.size(), 1u);
}

TEST(WinMediaPlayer, AQueuedListWaitsForPlayAndNextStartsAtTheFirstItem)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    PlayerOnForm p;
    p.player->settings().SetAutoStart(false);
    // Items added to the current list one by one take their names from their files, without the
    // extension: "surf.mp3" becomes "surf". With the automatic start off they just wait.
    for (const char* name : {"reef.mp3", "surf.mp3", "tide.mp3"})
        p.player->currentPlaylist().appendItem(p.player->newMedia(folder.File(name)));
    EXPECT_EQ(p.player->currentPlaylist().item(1).name(), "surf");
    EXPECT_FALSE(p.player->currentPlaylist().item(1).isStill());
    EXPECT_EQ(p.player->currentMedia(), nullptr);
    EXPECT_TRUE(media.PlaysOf("player1").empty()) << "queuing plays nothing";
    // With no current item, next goes to the first item and not to the second. It opens the file
    // without playing it, because the player was not playing before.
    p.player->controls().next();
    EXPECT_EQ(p.player->currentMedia()->name(), "reef");
    EXPECT_EQ(media.PlaysOf("player1"), Strings{"open " + folder.Path("reef.mp3")});
    p.player->controls().play();
    p.player->controls().next();
    // The second next finds the player playing, so the new file is opened and played at once. No
    // "close" appears, as no URL was written in this test.
    EXPECT_EQ(media.PlaysOf("player1"), (Strings{"open " + folder.Path("reef.mp3"), "play",
                                                 "open " + folder.Path("surf.mp3"), "play"}))
        << "a playing player goes on playing the next item";
    p.player->controls().pause();
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPaused);
    // Steps from "surf" back to "reef" while paused: the item changes and the paused state is
    // carried over to it.
    p.player->controls().previous();
    EXPECT_EQ(p.player->currentMedia()->name(), "reef");
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPaused) << "stepping while paused stays paused";
    p.player->controls().previous();
    EXPECT_EQ(p.player->currentMedia()->name(), "reef") << "no step before the first item without loop";
    p.player->settings().setMode("loop", true);
    // With loop on, the step back from the first item wraps to the last, from "reef" to "tide".
    p.player->controls().previous();
    EXPECT_EQ(p.player->currentMedia()->name(), "tide");
    p.player->controls().play();
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPlaying);
    p.player->controls().stop();
    EXPECT_EQ(media.PlaysOf("player1").back(), "stop");
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsStopped);
}

TEST(WinMediaPlayer, WritingTheUrlWithoutAutoStartMakesTheItemReady)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    PlayerOnForm p;
    p.player->settings().SetAutoStart(false);
    p.player->SetURL(folder.File("001-01.mpg"));
    // Without the automatic start the item is opened and announced but not played, so the last log
    // entry is the "open" and the state is ready.
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsReady);
    EXPECT_EQ(p.changes, Strings{"001-01"});
    EXPECT_EQ(media.PlaysOf("player1").back(), "open " + folder.Path("001-01.mpg"));
    // An empty URL is no error: it empties the play list and takes the state back to undefined.
    p.player->SetURL("");
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsUndefined);
    EXPECT_EQ(p.player->currentPlaylist().count(), 0);
}

TEST(WinMediaPlayer, MuteAndVolumeReachTheBackendAndTheControlBar)
{
    RecordingMediaBackends media;
    PlayerOnForm p;
    RecordingMediaBackends::Backend* backend = media.Find("player1");
    // The backend has the default volume before anything is loaded, so the player hands its
    // settings over when it is made.
    EXPECT_EQ(backend->Volume(), WinMedia::kDefaultVolume);
    p.player->settings().SetMute(true);
    EXPECT_TRUE(backend->Muted());
    EXPECT_TRUE(p.player->MuteButton()->isChecked());
    // Settings and bar have to agree in both directions: SetMute checked the button, and a click
    // on the button now has to change the setting and the backend.
    p.player->MuteButton()->click();
    EXPECT_FALSE(p.player->settings().mute());
    EXPECT_FALSE(backend->Muted());
    p.player->VolumeSlider()->setValue(80);
    EXPECT_EQ(p.player->settings().volume(), 80);
    EXPECT_EQ(backend->Volume(), 80);
    // A volume above the range is cut to 100 and not refused, and the slider follows the cut
    // value.
    p.player->settings().SetVolume(250);
    EXPECT_EQ(p.player->settings().volume(), 100);
    EXPECT_EQ(p.player->VolumeSlider()->value(), 100);
}

TEST(WinMediaPlayer, TheBarsPlayButtonPausesAndResumes)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    PlayerOnForm p;
    p.player->SetURL(folder.File("clip.mpg"));
    p.player->PlayPauseButton()->click();
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPaused);
    p.player->PlayPauseButton()->click();
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPlaying);
    // The second click adds a "play" without another "open", so the clip goes on from the pause
    // and is not loaded afresh.
    EXPECT_EQ(media.PlaysOf("player1"), (Strings{"close", "open " + folder.Path("clip.mpg"), "play", "pause", "play"}));
}

TEST(WinMediaPlayer, UiModeShowsOrHidesTheControlBar)
{
    RecordingMediaBackends media;
    PlayerOnForm p;
    // A child widget counts as visible only once its window is shown, so the bar's visibility
    // could not be tested before this.
    p.form.Show();
    EXPECT_EQ(p.player->uiMode(), "full");
    EXPECT_TRUE(p.player->ControlBar()->isVisible());
    // The bar takes its height off the bottom of the 310 pixels, and the picture gets what is left
    // above it.
    EXPECT_EQ(p.player->ScreenRect(), Types::Rect(0, 0, 320, 310 - WinMedia::kControlBarHeight));
    EXPECT_EQ(p.player->ControlBar()->geometry(), QRect(0, 310 - WinMedia::kControlBarHeight, 320,
                                                        WinMedia::kControlBarHeight));
    p.player->SetUiMode("none");
    EXPECT_FALSE(p.player->ControlBar()->isVisible());
    EXPECT_EQ(p.player->ScreenRect(), Types::Rect(0, 0, 320, 310));
    // The mode's name is taken without regard to case and kept in small letters, as the last line
    // shows. The refused "huge" leaves the mode as it was.
    p.player->SetUiMode("Mini");
    EXPECT_TRUE(p.player->ControlBar()->isVisible());
    EXPECT_THROW(p.player->SetUiMode("huge"), Controls::EInvalidOperation);
    EXPECT_EQ(p.player->uiMode(), "mini");
}

// The bar's buttons each show a symbol of their own: drawn, not the box a font shows for a
// character it lacks (the desktop may have no font with the media symbols), and no two alike.
TEST(WinMediaPlayer, EveryBarButtonShowsASymbolOfItsOwn)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    PlayerOnForm p;
    p.player->SetURL(folder.File("clip.mpg"));  // something to play: the buttons are enabled
    p.form.Show();
    QApplication::processEvents();
    const std::vector<std::pair<std::string, QToolButton*>> buttons = {{"previous", p.player->PreviousButton()},
                                                                       {"play or pause", p.player->PlayPauseButton()},
                                                                       {"stop", p.player->StopButton()},
                                                                       {"next", p.player->NextButton()},
                                                                       {"mute", p.player->MuteButton()}};
    // Draws the widget into an image and brings it to one pixel format, so that two shots can be
    // compared pixel by pixel.
    const auto shot = [](QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // A button of the bar as it would look with nothing on it, and with a character no font has.
    QToolButton blank(p.player->ControlBar()), unknown(p.player->ControlBar());
    // The character lies beyond 16 bits and needs two UTF-16 units, so it is built from UTF-32.
    // Both comparison buttons are children of the bar but live on the stack; being declared after
    // the player, they are destroyed first and the bar does not try to delete them.
    unknown.setText(QString::fromUcs4(U"\U0010FFFD", 1));
    // Counts the pixels that differ. Images of different size count as different in the whole area
    // of the first: 24 by 24 would give 576, far above the limit.
    const auto differing = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return a.width() * a.height();
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    // Fewer differing pixels than this do not count as a symbol, which leaves room for small
    // differences in how a button is drawn.
    constexpr int kSymbolPixels = 20;
    std::vector<QImage> looks;
    for (const auto& [name, button] : buttons) {
        SCOPED_TRACE(name);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->icon().isNull());
        // The comparison buttons have to take the size of the button under test. Otherwise the
        // differing sizes alone would exceed the limit and the checks would pass without a symbol.
        blank.resize(button->size());
        unknown.resize(button->size());
        const QImage look = shot(button);
        EXPECT_GT(differing(look, shot(&blank)), kSymbolPixels);
        EXPECT_GT(differing(look, shot(&unknown)), kSymbolPixels);
        looks.push_back(look);
    }
    // Compares each pair once: five looks give ten comparisons.
    for (size_t i = 0; i < looks.size(); ++i)
        for (size_t j = i + 1; j < looks.size(); ++j)
            EXPECT_GT(differing(looks[i], looks[j]), kSymbolPixels) << buttons[i].first << " and " << buttons[j].first;
    // Muting turns the loudspeaker's symbol into the muted one; playing shows pause.
    p.player->settings().SetMute(true);
    // The looks are in the order of the buttons list: 4 is the mute button and 1 the play or pause
    // button, both taken before the state changed. Reordering that list means changing these
    // numbers.
    EXPECT_GT(differing(shot(p.player->MuteButton()), looks[4]), kSymbolPixels);
    p.player->PlayPauseButton()->click();
    ASSERT_EQ(p.player->playState(), WinMedia::wmppsPaused);
    EXPECT_GT(differing(shot(p.player->PlayPauseButton()), looks[1]), kSymbolPixels);
    // The picture is left in the output folder for looking at; no check depends on it.
    const std::string png = (TestPaths::OutputDir() / "winmedia-control-bar.png").string();
    shot(p.player->ControlBar()).save(QString::fromStdString(png));
}

TEST(WinMediaPlayer, ClicksAndMovesOverThePictureCarryThePlayersButtonNumbers)
{
    RecordingMediaBackends media;
    PlayerOnForm p;
    p.form.Show();
    std::vector<std::vector<int>> clicks, moves;
    // Each call is kept as button, shift state, x and y, in the order of the handler's parameters.
    p.player->OnClick = [&](Classes::TObject*, short b, short s, int x, int y) { clicks.push_back({b, s, x, y}); };
    p.player->OnMouseMove = [&](Classes::TObject*, short b, short s, int x, int y) { moves.push_back({b, s, x, y}); };
    SendMouse(p.player, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 10, 20);
    // Ctrl is given with the release and not with the press, and the click below carries it: a
    // click is told on the release, with the keys held then.
    SendMouse(p.player, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, 10, 20, Qt::ControlModifier);
    SendMouse(p.player, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 30, 40);
    SendMouse(p.player, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 30, 40, Qt::ShiftModifier);
    SendMouse(p.player, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 50, 60);
    EXPECT_EQ(clicks, (std::vector<std::vector<int>>{{WinMedia::kRightButton, WinMedia::kCtrlKey, 10, 20},
                                                     {WinMedia::kLeftButton, WinMedia::kShiftKey, 30, 40}}));
    // A move has no changed button, so the left button comes from the ones held. Presses and
    // releases add no moves.
    EXPECT_EQ(moves, (std::vector<std::vector<int>>{{WinMedia::kLeftButton, 0, 50, 60}}));
}

TEST(WinMediaPlayer, FramesAreDrawnToFitWhenStretchedAndAtTheirSizeOtherwise)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    PlayerOnForm p;
    p.player->SetUiMode("none");
    p.form.Show();
    p.player->SetURL(folder.File("clip.mpg"));
    // The player is 320 by 310 without its bar. Unstretched, the 32 by 24 frame is centred, from x
    // 144 to 176 and y 143 to 167, so (160, 155) lies in it and (100, 155) beside it. Stretched by
    // 10 it is 320 by 240 from y 35 on, so (10, 155) is covered and (160, 10) stays black.
    QImage frame(32, 24, QImage::Format_RGB32);
    frame.fill(Qt::green);
    media.Find("player1")->SendFrame(frame);
    QImage shown = p.player->grab().toImage();
    EXPECT_EQ(shown.pixelColor(160, 155), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(100, 155), QColor(Qt::black)) << "unstretched, the frame keeps its 32 pixels";
    // No second frame is sent: the player has to draw the one it already has again at the new
    // size.
    p.player->SetStretchToFit(true);
    shown = p.player->grab().toImage();
    shown.save(QString::fromStdString((TestPaths::OutputDir() / "winmedia-stretched-frame.png").string()));
    EXPECT_EQ(shown.pixelColor(10, 155), QColor(Qt::green)) << "stretched, it fills the width";
    EXPECT_EQ(shown.pixelColor(160, 10), QColor(Qt::black)) << "and keeps its shape (black above)";
}

TEST(WinMediaPlayer, PictureRectFitsKeepingTheShape)
{
    struct Case {
        int w, h;
        bool stretch;
        Types::TRect expected;
    };
    const Types::TRect area = Types::Rect(0, 0, 320, 240);
    // Without stretch a picture is centred and never enlarged, but one that is too big is shrunk:
    // 640 by 240 halves to 320 by 120, leaving 60 above. With stretch the tighter side decides:
    // 100 by 400 is scaled by 240/400 = 0.6 to 60 by 240, with (320 - 60) / 2 = 130 at the left. A
    // width of zero gives an empty rectangle instead of a division by zero.
    const Case cases[] = {
        {32, 24, false, Types::Rect(144, 108, 176, 132)}, {32, 24, true, Types::Rect(0, 0, 320, 240)},
        {640, 240, false, Types::Rect(0, 60, 320, 180)},  {100, 400, true, Types::Rect(130, 0, 190, 240)},
        {320, 240, false, Types::Rect(0, 0, 320, 240)},   {0, 10, true, Types::Rect(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinMedia::TWinMedia::PictureRect(c.w, c.h, area, c.stretch), c.expected) << c.w << "x" << c.h;
}

// ---- the file player ---------------------------------------------------------------------------

TEST(FilePlayer, OpensPlaysAndNotifiesTheEnd)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    MPlayer::TMediaPlayer player(nullptr);
    std::vector<MPlayer::TMPNotifyValues> notes;
    // The handler runs only for a player that is asked to notify; the value is read inside it,
    // because the next command's outcome replaces it.
    player.Notify = true;
    player.OnNotify = [&](Classes::TObject*) { notes.push_back(player.NotifyValue()); };
    player.SetFileName(folder.File("001-01.mp3"));
    player.Open();
    EXPECT_EQ(player.Mode(), MPlayer::TMPModes::mpStopped);
    player.Play();
    EXPECT_EQ(player.Mode(), MPlayer::TMPModes::mpPlaying);
    // The end reaches the player as a "stop" in the log and the first, successful note. The file
    // stays open, which is why the next Play needs no Open.
    media.Find("mci1")->End();
    EXPECT_EQ(player.Mode(), MPlayer::TMPModes::mpStopped);
    player.Play();  // from the start again
    player.SetFileName(folder.File("001-00.mp3"));
    player.Open();  // closes the playing file first
    player.Play();
    // The "close" between the two files comes from changing over while the first still plays. That
    // play is cut short, which gives the aborted note; the last play has not ended and gives none.
    EXPECT_EQ(media.PlaysOf("mci1"), (Strings{"open " + folder.Path("001-01.mp3"), "play", "stop", "play", "close",
                                              "open " + folder.Path("001-00.mp3"), "play"}));
    EXPECT_EQ(notes, (std::vector<MPlayer::TMPNotifyValues>{MPlayer::TMPNotifyValues::nvSuccessful,
                                                             MPlayer::TMPNotifyValues::nvAborted}));
}

TEST(FilePlayer, AMissingFileOrNoFileIsADeviceErrorThatNamesIt)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    MPlayer::TMediaPlayer player(nullptr);
    EXPECT_THROW(player.Play(), MPlayer::EMCIDeviceError);
    EXPECT_THROW(player.Open(), MPlayer::EMCIDeviceError);
    player.SetFileName(folder.Path("042-00.mp3"));
    // Written out as try and catch because the message is checked as well as the type.
    try {
        player.Open();
        ADD_FAILURE() << "opened a missing file";
    } catch (const MPlayer::EMCIDeviceError& e) {
        EXPECT_EQ(e.Message, "Cannot open " + folder.Path("042-00.mp3") + ": the file does not exist");
    }
    EXPECT_EQ(player.Mode(), MPlayer::TMPModes::mpNotReady);
    EXPECT_THROW(player.Play(), MPlayer::EMCIDeviceError);
    // None of the failed calls reaches the backend: the missing name or file is noticed before
    // anything is opened.
    EXPECT_TRUE(media.PlaysOf("mci1").empty());
}

TEST(FilePlayer, AFileThatCannotBeDecodedIsReportedThroughTheApplication)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    Strings shown;
    // The failure arrives after Open and Play have returned, so there is no caller left to throw
    // to; it goes to the application's handler. That one writes into a local list and is taken out
    // again below.
    auto previous =
        Classes::SetExceptionHandler([&](Classes::TObject*, const std::exception& e) { shown.push_back(e.what()); });
    MPlayer::TMediaPlayer player(nullptr);
    player.SetFileName(folder.File("noise.mp3"));
    player.Open();
    player.Play();
    media.Find("mci1")->Fail("Cannot play noise.mp3: unknown format");
    Classes::SetExceptionHandler(previous);
    EXPECT_EQ(shown, Strings{"Cannot play noise.mp3: unknown format"});
    EXPECT_EQ(player.NotifyValue(), MPlayer::TMPNotifyValues::nvFailure);
    EXPECT_EQ(player.Mode(), MPlayer::TMPModes::mpStopped);
}

TEST(FilePlayer, ItsButtonsRunTheirCommandsUnlessTheClickHandlerSaysNo)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    MPlayer::TMediaPlayer player(nullptr);
    player.SetVisibleButtons(MPlayer::ButtonBit(MPlayer::btPlay) | MPlayer::ButtonBit(MPlayer::btStop));
    // The player itself is never shown, so isVisible would be false for each button. isVisibleTo
    // asks whether a button would be seen if the player were.
    EXPECT_FALSE(player.Button(MPlayer::btPause)->isVisibleTo(&player));
    EXPECT_TRUE(player.Button(MPlayer::btStop)->isVisibleTo(&player));
    player.SetFileName(folder.File("a.mp3"));
    player.Open();
    player.Button(MPlayer::btPlay)->click();
    EXPECT_EQ(player.Mode(), MPlayer::TMPModes::mpPlaying);
    // Clearing doDefault keeps the button's own command from running. Before the handler was set,
    // the click on play ran its command by default.
    player.OnClick = [](Classes::TObject*, MPlayer::TMPBtnType, bool& doDefault) { doDefault = false; };
    player.Button(MPlayer::btStop)->click();
    EXPECT_EQ(player.Mode(), MPlayer::TMPModes::mpPlaying);
}

// ---- PlaySound ------------------------------------------------------------------------------------

TEST(PlaySoundChannel, ANewSoundStopsTheOneThatPlays)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    const std::string right = folder.File("right.wav"), wrong = folder.File("wrong.wav");
    EXPECT_TRUE(MMSystem::PlaySound(right, MMSystem::SND_FILENAME | MMSystem::SND_ASYNC));
    EXPECT_TRUE(MMSystem::SoundPlaying());
    // Refused because a sound plays, and nothing is written to the log. The same flag is accepted
    // further down, once the sound has ended.
    EXPECT_FALSE(MMSystem::PlaySound(wrong, MMSystem::SND_ASYNC | MMSystem::SND_NOSTOP)) << "NOSTOP leaves it";
    EXPECT_TRUE(MMSystem::PlaySound(wrong, MMSystem::SND_FILENAME | MMSystem::SND_ASYNC));
    // A missing file returns false and adds no log entry, so the sound that plays is not stopped
    // for it.
    EXPECT_FALSE(MMSystem::PlaySound(folder.Path("gone.wav"), MMSystem::SND_ASYNC));
    media.Find("sound1")->End();
    EXPECT_FALSE(MMSystem::SoundPlaying());
    EXPECT_TRUE(MMSystem::PlaySound(wrong, MMSystem::SND_ASYNC | MMSystem::SND_NOSTOP));
    // An empty name is the request to stop: it succeeds, adds the last "stop" and starts nothing.
    EXPECT_TRUE(MMSystem::PlaySound("", MMSystem::SND_ASYNC));
    EXPECT_FALSE(MMSystem::SoundPlaying());
    EXPECT_EQ(media.PlaysOf("sound1"), (Strings{"stop", "open " + right, "play", "stop", "open " + wrong, "play", "stop",
                                                "open " + wrong, "play", "stop"}));
}

TEST(PlaySoundChannel, ResourcesAreTheProgramsWaveResourcesByNumber)
{
    EXPECT_EQ(MMSystem::WaveResourcePath("894"), ":/resources/wave-894.wav");
    RecordingMediaBackends media;
    // This test program carries no wave resources: the sound is not there and nothing plays.
    EXPECT_FALSE(MMSystem::PlaySound(894, MMSystem::SND_ASYNC));
    // Not even a "stop" is logged: the resource is looked up before the channel is touched.
    EXPECT_TRUE(media.PlaysOf("sound1").empty());
}

TEST(PlaySoundChannel, WithoutAsyncItReturnsWhenTheSoundHasEndedAndLoopRepeats)
{
    RecordingMediaBackends media;
    MediaFolder folder;
    const std::string sound = folder.File("beep.wav");
    // Makes each sound end as soon as it is played. Without it the synchronous call would wait for
    // an end that nobody sends.
    media.EndOnPlay(true);
    EXPECT_TRUE(MMSystem::PlaySound(sound, MMSystem::SND_SYNC));
    EXPECT_FALSE(MMSystem::SoundPlaying());
    // Back to ending by hand, so that the test decides how often the looped sound comes round.
    media.EndOnPlay(false);
    EXPECT_TRUE(MMSystem::PlaySound(sound, MMSystem::SND_ASYNC | MMSystem::SND_LOOP));
    media.Find("sound1")->End();
    media.Find("sound1")->End();
    EXPECT_TRUE(MMSystem::SoundPlaying());
    // Each of the two ends of the looped sound adds a "play" but no "open": the file stays open
    // and starts again.
    EXPECT_EQ(media.PlaysOf("sound1"),
              (Strings{"stop", "open " + sound, "play", "stop", "open " + sound, "play", "play", "play"}));
    // A looped sound does not stop by itself and the channel belongs to the whole program, so it
    // is stopped before the next test.
    MMSystem::PlaySound("", 0);
}

// A wave file's bytes: the RIFF header, a format chunk and sampleCount 8-bit samples.
std::string Wave(size_t sampleCount)
{
    // Writes the low n bytes of v, lowest first, as RIFF wants them: le(8000, 4) gives 40 1F 00 00
    // in hexadecimal.
    auto le = [](uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    // The sizes and rates have to agree with each other: a chunk of 16 bytes, PCM, one channel,
    // 8000 samples a second, 8000 bytes a second, 1 byte a sample frame, 8 bits a sample.
    const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2);
    // 0x80 is the middle of the unsigned 8-bit range, so the wave is silent. Keep the count even:
    // RIFF chunks are padded to an even length, and no pad byte is added here.
    const std::string data = "data" + le(static_cast<uint32_t>(sampleCount), 4) + std::string(sampleCount, '\x80');
    // The RIFF length leaves out its own first 8 bytes. For 100 samples it is 4 + 24 + 108 = 136,
    // and the whole file has 144 bytes.
    return "RIFF" + le(static_cast<uint32_t>(4 + fmt.size() + data.size()), 4) + "WAVE" + fmt + data;
}

// Reads the file unchanged, byte for byte. A file that cannot be opened gives an empty string,
// which then fails the comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A view without a copy: the string has to live and stay unchanged for as long as the span is
// used.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(PlaySoundChannel, AWaveInMemoryIsCopiedAndPlaysAfterTheCallerFreedIt)
{
    RecordingMediaBackends media;
    std::string opened;
    {
        // The caller's buffer holds the wave and something behind it; it goes right after the call.
        auto buffer = std::make_unique<std::string>(Wave(100) + "trailing bytes");
        EXPECT_TRUE(MMSystem::PlaySound(Bytes(*buffer), MMSystem::SND_ASYNC | MMSystem::SND_MEMORY));
        const Strings plays = media.PlaysOf("sound1");
        // Asserted and not just expected, because the next lines index into the list and cut the
        // "open " off the second entry to get the file's path.
        ASSERT_EQ(plays.size(), 3u);
        ASSERT_EQ(plays[1].rfind("open ", 0), 0u);
        opened = plays[1].substr(5);
    }
    EXPECT_TRUE(MMSystem::SoundPlaying());
    // The buffer had 158 bytes, the wave's 144 and 14 behind it. The file must hold the first 144,
    // as its RIFF length of 136 says, and it is read after the buffer was freed.
    EXPECT_EQ(ReadFile(opened), Wave(100)) << "the wave itself, cut at its RIFF length";

    // Bytes that are no wave play nothing and leave the sound that plays alone.
    media.ClearLog();
    for (const std::string& bad : {std::string(), std::string("RIFF"), std::string("RIFF\x04\0\0\0AVI LIST"),
                                   std::string("not a wave at all")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(MMSystem::PlaySound(Bytes(bad), MMSystem::SND_ASYNC));
    }
    EXPECT_TRUE(media.PlaysOf("sound1").empty());
    EXPECT_TRUE(MMSystem::SoundPlaying());
    // NOSTOP keeps the one that plays; the next memory sound replaces the first one's file.
    const std::string second = Wave(10);
    EXPECT_FALSE(MMSystem::PlaySound(Bytes(second), MMSystem::SND_ASYNC | MMSystem::SND_NOSTOP));
    EXPECT_TRUE(MMSystem::PlaySound(Bytes(second), MMSystem::SND_ASYNC));
    // The refused NOSTOP call must not replace the file, but the accepted one does; the path kept
    // from the first sound shows that its file was removed.
    EXPECT_FALSE(std::filesystem::exists(opened)) << "the first wave's file is gone once it is not played";
    MMSystem::PlaySound("", 0);
}

// Sets the XDG data and configuration folders for one test and puts them back.
class XdgDataFolders {
public:
    XdgDataFolders(const std::string& home, const std::string& dirs, const std::string& config)
    {
        // Remembers just the variables that are set, with their values copied, since setenv may
        // make the pointer from getenv invalid.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    ~XdgDataFolders()
    {
        // All three are removed first and the remembered ones set again, so that a variable that
        // did not exist before does not stay behind as an empty one.
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DATA_DIRS");
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
        // The theme's name is kept by the program and not in the environment, so it has to be
        // reset as well; an empty name lets the desktop's choice hold again.
        MMSystem::SetSoundThemeName("");
    }
    // A copy would put the variables back a second time, when the first one goes.
    XdgDataFolders(const XdgDataFolders&) = delete;
    XdgDataFolders& operator=(const XdgDataFolders&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(PlaySoundChannel, AliasesAreSystemEventsLookedUpInTheDesktopsSoundTheme)
{
    MediaFolder folder;
    // Makes a small wave under the given name, with the folders above it. The lookup goes by name
    // and extension, so the content need not match .oga or .ogg.
    auto sound = [&](const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(folder.Path(relative)).parent_path());
        return folder.File(relative, Wave(4));
    };
    const std::string bell = sound("shared/sounds/freedesktop/stereo/bell.oga");
    const std::string warning = sound("shared/sounds/freedesktop/stereo/dialog-warning.oga");
    const std::string oceanWarning = sound("home/sounds/ocean/stereo/dialog-warning.wav");
    const std::string homeInfo = sound("home/sounds/freedesktop/stereo/dialog-information.ogg");
    const std::string sharedInfo = sound("shared/sounds/freedesktop/stereo/dialog-information.oga");
    const std::string oceanBell = sound("shared/sounds/ocean/stereo/bell.txt");  // not a sound file's name
    (void)sharedInfo;
    (void)oceanBell;
    // The first of the two data folders does not exist, so the search has to step over it. The
    // configuration folder has no settings yet; they are written further down.
    XdgDataFolders xdg(folder.Path("home"), folder.Path("nowhere") + ":" + folder.Path("shared"), folder.Path("config"));

    // An empty theme stands for freedesktop, and an empty file means that no sound may be found.
    struct TCase {
        const char* theme;
        const char* alias;
        std::string file;
    };
    // A name is shortened at its dashes until a file fits: "dialog-warning-auth" finds
    // "dialog-warning", while SystemHand runs out of parts. "../stereo/bell" would reach the real
    // bell if it were simply joined to the theme's folder, so a name with a path in it must find
    // nothing. For ocean, bell.txt has no sound's extension and does not keep the search from
    // going on to freedesktop.
    const TCase cases[] = {
        {"", ".Default", bell},
        {"", ".default", bell},
        {"", "SystemExclamation", warning},
        {"", "dialog-warning-auth", warning},  // trailing parts dropped
        {"", "SystemAsterisk", homeInfo},      // the user's data folder first
        {"", "SystemHand", ""},                // no dialog-error anywhere, nor "dialog"
        {"", "", ""},
        {"", "../stereo/bell", ""},
        {"ocean", "SystemExclamation", oceanWarning},
        {"ocean", ".Default", bell},  // the theme lacks it: freedesktop's
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + c.alias);
        // The empty name is replaced by "freedesktop" because passing it on would give the choice
        // back to the desktop.
        MMSystem::SetSoundThemeName(*c.theme ? c.theme : "freedesktop");
        EXPECT_EQ(MMSystem::SoundThemeFile(c.alias), c.file);
    }

    // The desktop's own choice (GTK's setting) holds until the program sets one.
    MMSystem::SetSoundThemeName("");
    // With neither a choice of the program nor a settings file, freedesktop is the default.
    EXPECT_EQ(MMSystem::SoundThemeName(), "freedesktop");
    std::filesystem::create_directories(folder.Path("config/gtk-3.0"));
    // The entry in the wrong group comes first and must be passed over, and the right one has
    // spaces around its equals sign. As the name was already asked for above, this also shows that
    // the answer is not kept from then.
    folder.File("config/gtk-3.0/settings.ini", "[Other]\ngtk-sound-theme-name=wrong\n[Settings]\ngtk-theme-name=Adwaita\n"
                                               "gtk-sound-theme-name = ocean\n");
    EXPECT_EQ(MMSystem::SoundThemeName(), "ocean");
    EXPECT_EQ(MMSystem::SoundThemeFile("SystemExclamation"), oceanWarning);
    // The program's own choice goes before the settings file, and the empty name below takes it
    // back.
    MMSystem::SetSoundThemeName("freedesktop");
    EXPECT_EQ(MMSystem::SoundThemeFile("SystemExclamation"), warning);
    MMSystem::SetSoundThemeName("");
    EXPECT_EQ(MMSystem::SoundThemeName(), "ocean");

    RecordingMediaBackends media;
    // The desktop's theme is ocean now, which has no bell sound, so freedesktop's is opened. The
    // unknown SystemHand returns false and leaves nothing in the log.
    EXPECT_TRUE(MMSystem::PlaySound(".Default", MMSystem::SND_ALIAS | MMSystem::SND_ASYNC));
    EXPECT_FALSE(MMSystem::PlaySound("SystemHand", MMSystem::SND_ALIAS | MMSystem::SND_ASYNC));
    EXPECT_EQ(media.PlaysOf("sound1"), (Strings{"stop", "open " + bell, "play"}));
    MMSystem::PlaySound("", 0);
}

// ---- the real backend ------------------------------------------------------------------------------

TEST(MediaSmoke, TheSampleClipShowsItsFramesOnQtMultimedia)
{
    const std::string clip = (TestPaths::SourceDir() / "data" / "video" / "001-01.mpg").string();
    PlayerOnForm p;  // no recording factory: the Qt backend
    p.player->SetUiMode("none");
    p.player->settings().SetMute(true);
    p.player->SetURL(clip);
    QElapsedTimer waited;
    waited.start();
    // Decoding starts on Qt's threads; wait (generously) for the first frame or a failure.
    while (p.player->Picture().isNull() && p.errors.empty() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // A platform that lacks the decoder is no fault of the player, so an error or a missing frame
    // skips the test instead of failing it.
    if (!p.errors.empty())
        GTEST_SKIP() << "this platform cannot play the clip: " << p.errors.front();
    if (p.player->Picture().isNull())
        GTEST_SKIP() << "no frame came from the platform's player";
    EXPECT_EQ(p.player->Picture().size(), QSize(320, 240));
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsPlaying);
    p.player->controls().stop();
}

namespace {

// A clip of a moving test picture over a 440 Hz tone, made by ffmpeg in folder.
std::string ToneClip(MediaFolder& folder, const char* seconds)
{
    // The name is fixed, so a folder holds one such clip at a time.
    const std::string clip = folder.Path("tone.mpg");
    SoundCheck::MakeToneClip(clip, seconds);
    return clip;
}

// Read from the source tree, since this test program carries no wave resources of its own.
std::string SampleWave() { return (TestPaths::SourceDir() / "app" / "resources" / "wave-894.wav").string(); }

}  // namespace

TEST(MediaSmoke, RealSoundAVideosSoundIsHeardAndItsPicturesAdvance)
{
    FG_REQUIRE_SOUND_MODE();
    MediaFolder folder;
    const std::string clip = ToneClip(folder, "3");
    // The recording and the stream count start before the player is made, so that neither the
    // beginning of the tone nor the first stream is missed.
    SoundCheck::MonitorRecording heard("video");
    SoundCheck::SoundStreams streams(QCoreApplication::applicationPid());
    PlayerOnForm p;  // no recording factory: the Qt backend
    p.player->SetUiMode("none");
    p.player->SetURL(clip);
    int pictures = 0;
    QImage last;
    // Counts changes of the picture and not frames, so a player that repeats one picture does not
    // pass. An error ends the wait early, as no more pictures would come then.
    EXPECT_TRUE(SoundCheck::WaitFor([&] {
        if (const QImage& now = p.player->Picture(); !now.isNull() && now != last) {
            ++pictures;
            last = now;
        }
        return pictures >= 10 || !p.errors.empty();
    })) << "the clip's pictures stood still";
    // The message is evaluated only when the check fails, and then there is a first error to take.
    EXPECT_TRUE(p.errors.empty()) << p.errors.front();
    EXPECT_GE(pictures, 10);
    // Without a server there is nothing to record from, so the tone is checked in this mode alone.
    if (SoundCheck::Mode() == SoundCheck::TMode::Server) {
        EXPECT_TRUE(heard.HeardSomething()) << "the clip's tone did not reach the sound server";
    }
    // With or without a device the clip plays to its end.
    EXPECT_TRUE(SoundCheck::WaitFor([&] { return p.player->playState() != WinMedia::wmppsPlaying; }));
    EXPECT_EQ(p.player->playState(), WinMedia::wmppsStopped);
    // Its sound is heard once: one stream, the sound track's, the whole way.
    if (SoundCheck::Mode() == SoundCheck::TMode::Server) {
        // The stream may close a little after the player has stopped, so this waits for it before
        // counting. One opened and one at a time rules out a second stream beside the first or
        // after it.
        EXPECT_TRUE(SoundCheck::WaitFor([&] { return streams.OpenNow() == 0; })) << streams.Summary();
        EXPECT_EQ(streams.Opened(), 1) << streams.Summary();
        EXPECT_EQ(streams.MostAtOnce(), 1) << streams.Summary();
    }
}

TEST(PlaySoundChannel, RealSoundASynchronousSoundReturnsWithOrWithoutADevice)
{
    FG_REQUIRE_SOUND_MODE();
    SoundCheck::RealBackends real;
    SoundCheck::MonitorRecording heard("playsound");
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(MMSystem::PlaySound(SampleWave(), MMSystem::SND_FILENAME | MMSystem::SND_SYNC));
    // The wave lasts 0.6 s: the call waited for its end, on the device or on the clock.
    EXPECT_GE(took.elapsed(), 500);
    EXPECT_FALSE(MMSystem::SoundPlaying());
    if (SoundCheck::Mode() == SoundCheck::TMode::Server) {
        EXPECT_TRUE(heard.HeardSomething()) << "the wave did not reach the sound server";
    }
}

// The server goes away while a sound and a video play: the rest of the sound passes on its
// clock, the video's pictures go on, and the players can still be stopped and let go.  CTest
// runs it alone in "test_visual_sound_server_goes_away", whose process starts its own server
// (FG_TEST_OWN_SOUND_SERVER names the folder) before Qt first asks for a device.
TEST(SoundServerGoesAway, RealSoundWhatPlaysGoesOnInSilence)
{
    const std::string own = SoundCheck::Env("FG_TEST_OWN_SOUND_SERVER");
    if (own.empty())
        GTEST_SKIP() << "runs alone in its own CTest entry, which names the server's folder";
    const std::string tool = (TestPaths::SourceDir() / "tools" / "private-sound").string();
    QProcess start;
    start.start(QString::fromStdString(tool), {QStringLiteral("start"), QString::fromStdString(own)});
    ASSERT_TRUE(start.waitForFinished(60000) && start.exitCode() == 0) << start.readAllStandardError().toStdString();
    // The tool prints NAME=value lines, which become this process's environment. The first equals
    // sign divides them, so a value may contain more of them, and a line without a name before it
    // is passed over.
    for (const QByteArray& line : start.readAllStandardOutput().split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            qputenv(line.left(eq).constData(), line.mid(eq + 1));
    // Shows that the printed variables took effect; without a server in use, the rest would prove
    // nothing about its going away.
    ASSERT_EQ(SoundCheck::Mode(), SoundCheck::TMode::Server);
    // Waits for the tool to finish, so that the server is gone, and not just asked to go, when the
    // next checks begin.
    auto stopServer = [&] {
        QProcess stop;
        stop.start(QString::fromStdString(tool), {QStringLiteral("stop"), QString::fromStdString(own)});
        stop.waitForFinished(60000);
    };

    MediaFolder folder;
    // Long enough that the clip still has pictures to show after the recording has been checked
    // and the server stopped.
    const std::string clip = ToneClip(folder, "8");
    SoundCheck::MonitorRecording heard("server-goes-away");
    PlayerOnForm music, video;
    music.player->SetUiMode("none");
    music.player->SetURL((TestPaths::SourceDir() / "data" / "music" / "reef-sample.mp3").string());
    video.player->SetUiMode("none");
    video.player->SetURL(clip);
    // Taken while the server still runs and checked after it has gone; the recording is ended in
    // between, before its server disappears.
    const bool wasHeard = heard.HeardSomething();
    heard.Stop();
    stopServer();
    EXPECT_TRUE(wasHeard) << "nothing reached the server before it went";

    // The pictures still change after the server went.
    int pictures = 0;
    // Starts from the picture shown now, so the ten changes counted below all come after the
    // server went.
    QImage last = video.player->Picture();
    EXPECT_TRUE(SoundCheck::WaitFor([&] {
        if (const QImage& now = video.player->Picture(); now != last) {
            ++pictures;
            last = now;
        }
        return pictures >= 10;
    })) << "the video stood still once the server had gone";
    // Both end (the music is 20 s long), and a sound played now passes on its clock.
    EXPECT_TRUE(SoundCheck::WaitFor([&] { return music.player->playState() != WinMedia::wmppsPlaying; }));
    EXPECT_TRUE(SoundCheck::WaitFor([&] { return video.player->playState() != WinMedia::wmppsPlaying; }));
    EXPECT_EQ(music.player->playState(), WinMedia::wmppsStopped);
    // Losing the server is not a media error: both players reach their end without reporting one.
    EXPECT_TRUE(music.errors.empty() && video.errors.empty());
    // The channel is asked for a sound after the server has gone: the call still succeeds and
    // returns at the sound's end instead of waiting for a device.
    EXPECT_TRUE(MMSystem::PlaySound(SampleWave(), MMSystem::SND_FILENAME | MMSystem::SND_SYNC));
    EXPECT_FALSE(MMSystem::SoundPlaying());
}

}  // namespace MediaPlayersTestSource
