// The built program driven along a user's main roads on the private X server with its window
// manager: a species opened from the browser by a double click, its photos paged, its video
// and pronunciation played and its page printed; the slide show run, paused, stepped and ended;
// the quiz played to its score, and played again with clicks while its questions change; a
// sighting added and the log printed; the log cleared from the checklist's menu; a map and a
// glossary term printed.  After each road the
// program still runs, its windows are the ones that should be there, and its temporary folder
// is empty.  The species road also sees the libraries of sound and printing come only with
// the first sound and the first printout.  What a window holds is read from the program's
// answer to the tests' query (app/startup/TestQuery.h), what it shows from settled pictures of
// the screen.  CTest runs the roads with the private sound server (what is played must reach
// it, once) and again with none (the program goes on in silence).
#include "tests/desktop/GuideDesktop.h"

#include "tests/common/SoundCheck.h"

#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace UserRoadsTestSource {

using Desktop::Program;
using Desktop::Window;
using Desktop::WaitFor;
// The main window's places the tests click (GuideDesktop.h).
using Desktop::kTabReference;
using Desktop::kTabTools;
using Desktop::kTabGlossary;
using Desktop::kTabMaps;
using Desktop::kTabQuiz;
using Desktop::kTabShow;
using Desktop::kGlossaryFirstTerm;
using Desktop::kGlossaryPrint;
using Desktop::kQuizStart;
using Desktop::kSightingAdd;
using Desktop::kSightingsPrint;

namespace {

namespace fs = std::filesystem;

constexpr const char* kMainTitle = "Pelorin Guide";
constexpr const char* kDoctorfishVideo = "001-01.mpg";

// Places in the main window, from the browser page's corner and the inner pages' corners
// (more in GuideDesktop.h).
const QPoint kMapsFirstPlace{417, 235}, kMapsPrint{347, 292};
const QRect kQuizPanel{176, 22, 324, 244};
// The first three choices (the quiz's three-choice setting).
const QPoint kQuizChoice[3] = {{283, 287}, {501, 287}, {283, 317}};
const QPoint kShowAddAll{155, 33}, kShowDelay{446, 33}, kShowStart{518, 328};
const QPoint kSightingLocationCell{162, 258};
const QPoint kChecklistFirstName{100, 50}, kChecklistFirstTotal{577, 50};
// The sample data's species, each a row of the checklist once it is reset.
constexpr int kSampleSpecies = 827;
// A reset checklist row's counts: not seen as juvenile, intermediate or adult, a total of none.
constexpr const char* kResetCounts = "|F|F|F|0";
constexpr const char* kResetQuestion = "All your sightings data will be lost and the list will be reset. Proceed?";
// In a detail window's client area.
const QPoint kDetailPrint{125, 240}, kDetailPronunciation{153, 240}, kDetailVideo{181, 240};
const QPoint kDetailPhotoUp{282, 233};
const QRect kDetailPicture{297, 7, 320, 240};
// The show window's names panel: its left edge, its right edge's distance from the window's,
// its height, and its bottom's distance from the window's (the control bar and a gap).
constexpr int kNamePanelLeft = 216, kNamePanelRightGap = 61, kNamePanelHeight = 23, kNamePanelBottomGap = 71;

// The quiz's own texts.
constexpr const char* kStartCaption = "START";
constexpr const char* kStopCaption = "STOP";
constexpr const char* kInfoText = "Name the fish by clicking below:";
constexpr const char* kWrongInfo = "INCORRECT! The right answer is:";
constexpr const char* kEmptyChoice = ". . . . . . . . . . . . . . . . . . . . . . . .";
constexpr int kQuizQuestions = 10, kQuizChoices = 6, kPercent = 100;
// Bursts of clicks that end a quiz of ten questions with room to spare.
constexpr int kMostBursts = 60;
// Pixels within this of a colour count as it.
constexpr int kFaceTolerance = 8, kInkTolerance = 30;
constexpr QRgb kBlue = qRgb(0, 0, 255), kBlack = qRgb(0, 0, 0);

// The quiz as the program holds it.
struct QuizState {
    std::string start, remaining, correct, incorrect, info, score;
    QRgb panel = 0, face = 0;  // the panel's colour; the window's plain face
    bool picture = false;      // the question's picture is shown
    std::vector<bool> enabled;
    std::vector<std::string> choices;
};

std::string Caption(const Desktop::Controls& controls, const std::string& name)
{
    const auto it = controls.find("FMain." + name);
    return it == controls.end() ? std::string() : it->second.caption;
}

// The number before a label's word ("7 CORRECT"), or -1.
int CountIn(const std::string& text)
{
    int n = -1;
    return std::sscanf(text.c_str(), "%d", &n) == 1 ? n : -1;
}

// The sample videos, with the Doctorfish's made into a clip with sound (the sample clips have
// none): once per run of the test program.
fs::path VideosWithSound()
{
    static TestPaths::ScratchDir folder("desktop-videos");
    static const bool made = [] {
        for (const auto& entry : fs::directory_iterator(TestPaths::SourceDir() / "data" / "video"))
            fs::create_symlink(entry.path(), folder.path() / entry.path().filename());
        fs::remove(folder.path() / kDoctorfishVideo);
        return SoundCheck::MakeToneClip((folder.path() / kDoctorfishVideo).string(), "3");
    }();
    EXPECT_TRUE(made);
    return folder.path();
}

class UserRoads : public Desktop::GuideDesktop {
protected:
    Desktop::ProgramOptions Options() const override
    {
        Desktop::ProgramOptions options;
        options.Folders = {{"Video", VideosWithSound()}};
        return options;
    }
    void SetUp() override
    {
        FG_REQUIRE_SOUND_MODE();
        GuideDesktop::SetUp();
    }
    // Asked to end, the program ends in order and leaves nothing in its temporary folder.
    void TearDown() override
    {
        if (!program_ || !program_->Alive())
            return;
        EXPECT_EQ(program_->End(), 0) << program_->Log();
        EXPECT_TRUE(program_->TempLeftovers().empty())
            << "left in the temporary folder at the end: " << Joined(program_->TempLeftovers());
    }

    void DoubleClick(QPoint at) const
    {
        program_->PointAt(main_, "--window " + main_.id + " " + std::to_string(at.x()) + " " + std::to_string(at.y()));
        program_->Press("click --repeat 2 --delay 80 1");
    }
    QImage MainShot() const { return program_->Shot(main_); }

    // What is to hold after every road: the program runs, its main window is there and is
    // the only window left, and nothing of it stays in its temporary folder.
    void ExpectTheRoadEndedWell(const std::string& road) const
    {
        SCOPED_TRACE(road);
        EXPECT_TRUE(program_->Alive()) << program_->Log();
        const std::string log = program_->Log();
        EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_EQ(program_->WindowsTitled(kMainTitle).size(), 1u);
        EXPECT_TRUE(WaitFor([&] { return program_->WindowIds().size() == 1; }))
            << "windows left open: " << program_->WindowIds().size();
        EXPECT_TRUE(WaitFor([&] { return program_->TempLeftovers().empty(); }))
            << "left in the temporary folder: " << Joined(program_->TempLeftovers());
        Desktop::KeepShot(MainShot(), road);
    }

    // The printout of act in the home folder (GuideDesktop::PrintThroughTheChooser).
    std::string PrintThroughTheChooser(const std::function<void()>& act) const
    {
        fs::remove(program_->Printout());
        return GuideDesktop::PrintThroughTheChooser(program_->Printout(), act);
    }

    // Runs act, which plays something, and checks what reached the sound server: it was heard,
    // and through one stream at a time (a sound played twice opens a second stream beside the
    // first) until played() says that all of it has begun.  With no server the program goes
    // on in silence: it still runs and answers.
    void ExpectPlayedOnce(const std::string& name, const std::function<void()>& act,
                          const std::function<bool(const SoundCheck::SoundStreams&)>& played) const
    {
        SCOPED_TRACE("the sound of the " + name);
        if (SoundCheck::Mode() != SoundCheck::TMode::Server) {
            act();
            EXPECT_TRUE(program_->Alive()) << program_->Log();
            EXPECT_FALSE(program_->Query().empty()) << "the program no longer answers";
            return;
        }
        SoundCheck::MonitorRecording heard("desktop-" + name);
        SoundCheck::SoundStreams streams(program_->Pid());
        act();
        EXPECT_TRUE(heard.HeardSomething()) << "nothing reached the sound server";
        EXPECT_TRUE(WaitFor([&] { return played(streams); })) << streams.Summary();
        EXPECT_EQ(streams.MostAtOnce(), 1) << "played more than once at a time: " << streams.Summary();
    }

    // ---- the quiz ----

    QuizState Quiz() const
    {
        const Desktop::Controls c = program_->Query();
        QuizState s;
        s.start = Caption(c, "ButtonQuizStart");
        s.remaining = Caption(c, "LabelQuizRemaining");
        s.correct = Caption(c, "LabelQuizCorrect");
        s.incorrect = Caption(c, "LabelQuizIncorrect");
        s.info = Caption(c, "LabelQuizInfo");
        s.score = Caption(c, "PanelQuiz");
        if (const auto panel = c.find("FMain.PanelQuiz"); panel != c.end())
            s.panel = panel->second.colour;
        if (const auto form = c.find("FMain.FMain"); form != c.end())
            s.face = form->second.colour;
        if (const auto picture = c.find("FMain.ImageQuiz"); picture != c.end())
            s.picture = picture->second.visible;
        for (int i = 1; i <= kQuizChoices; ++i) {
            const auto b = c.find("FMain.ButQuiz" + std::to_string(i));
            s.enabled.push_back(b != c.end() && b->second.enabled);
            s.choices.push_back(b != c.end() ? b->second.caption : std::string());
        }
        return s;
    }
    QRect QuizPanel() const { return QRect(OnInner(kQuizPanel.topLeft()), kQuizPanel.size()); }

    // The quiz page shown and a quiz started (ten questions, three choices, effects ticked).
    void OpenTheQuiz() const
    {
        Click(OnPage(kTabTools));
        Click(OnInner(kTabQuiz));
        ASSERT_TRUE(program_->WaitForControls([](const Desktop::Controls& c) {
            const auto start = c.find("FMain.ButtonQuizStart");
            return start != c.end() && start->second.visible;
        })) << "no quiz page";
        Click(OnInner(kQuizStart));
        ASSERT_TRUE(program_->WaitForControls([](const Desktop::Controls& c) {
            return Caption(c, "ButtonQuizStart") == kStopCaption && Caption(c, "LabelQuizRemaining") == "QUESTION 1";
        })) << "no question came";
    }

    // Answers every question as a user does: a choice clicked and, after a wrong one, the one
    // choice left enabled (the right answer); each click once the program has done with the
    // last.  How many were right at the first try.
    int PlayTheQuiz() const
    {
        int firstTries = 0;
        for (int q = 1; q <= kQuizQuestions; ++q) {
            const std::string question = "QUESTION " + std::to_string(q);
            EXPECT_EQ(Quiz().remaining, question);
            const auto answered = [&](const Desktop::Controls& c) {
                return Caption(c, "ButtonQuizStart") == kStartCaption || Caption(c, "LabelQuizRemaining") != question;
            };
            Click(OnInner(kQuizChoice[q % 3]));
            bool wrong = false;
            if (!program_->WaitForControls([&](const Desktop::Controls& c) {
                    wrong = Caption(c, "LabelQuizInfo") == kWrongInfo;
                    return wrong || answered(c);
                })) {
                ADD_FAILURE() << "a click on a choice did nothing at " << question;
                return firstTries;
            }
            if (!wrong) {
                ++firstTries;
                continue;
            }
            const QuizState s = Quiz();
            const auto right = std::find(s.enabled.begin(), s.enabled.end(), true);
            EXPECT_EQ(std::count(s.enabled.begin(), s.enabled.end(), true), 1) << "after a wrong answer at " << question;
            if (right == s.enabled.end() || right - s.enabled.begin() >= 3)
                return firstTries;
            Click(OnInner(kQuizChoice[right - s.enabled.begin()]));
            EXPECT_TRUE(program_->WaitForControls(answered)) << "the right answer did not move on from " << question;
        }
        return firstTries;
    }

    // The quiz over and in order: every question counted once, the right ones as the player
    // counted them (where known), the score on the panel's plain face, no picture left, the
    // choices cleared; and the screen shows that, settled.
    void ExpectTheQuizInOrder(std::optional<int> firstTries) const
    {
        const QuizState s = Quiz();
        EXPECT_EQ(s.start, kStartCaption);
        EXPECT_EQ(s.remaining, std::to_string(kQuizQuestions) + " QUESTIONS");
        EXPECT_EQ(s.info, kInfoText);
        const int right = CountIn(s.correct), wrong = CountIn(s.incorrect);
        EXPECT_EQ(right + wrong, kQuizQuestions) << s.correct << ", " << s.incorrect;
        if (firstTries) {
            EXPECT_EQ(right, *firstTries) << s.correct;
        }
        EXPECT_EQ(s.score, std::to_string(right * kPercent / kQuizQuestions) + "%");
        EXPECT_EQ(s.panel, s.face) << "the score is not on the plain face";
        EXPECT_FALSE(s.picture);
        for (int i = 0; i < kQuizChoices; ++i) {
            EXPECT_FALSE(s.enabled[static_cast<size_t>(i)]) << "choice " << i + 1;
            EXPECT_EQ(s.choices[static_cast<size_t>(i)], kEmptyChoice) << "choice " << i + 1;
        }
        // On the screen: the score in blue on the plain face, nothing of a question left over.
        const QImage panel = program_->SettledShot(main_, QuizPanel());
        ASSERT_FALSE(panel.isNull()) << "the quiz's panel never stood still";
        const std::string shotName = firstTries ? "quiz-score" : "quiz-score-clicked-while-changing";
        Desktop::KeepShot(panel, shotName);
        const QRect inside = panel.rect().adjusted(4, 4, -4, -4);
        const int area = inside.width() * inside.height();
        EXPECT_GT(Desktop::CountNear(panel, inside, s.face, kFaceTolerance), area * 3 / 4);
        EXPECT_GT(Desktop::CountNear(panel, inside, kBlue, kInkTolerance), area / 100) << "no score on the panel";
        EXPECT_LT(Desktop::CountNear(panel, inside, kBlack, kInkTolerance), area / 100) << "black left on the panel";
        // Read as the user reads it, where the test asks for tesseract.
        if (Desktop::Installed("tesseract")) {
            const std::string read = Desktop::ReadSettledText(*program_, main_, QuizPanel(), shotName,
                                                              [&](const std::string& t) { return t.find(s.score) != std::string::npos; });
            EXPECT_NE(read.find(s.score), std::string::npos) << "read \"" << read << "\" for " << s.score;
        }
    }

    static std::string Joined(const std::vector<std::string>& names)
    {
        std::string all;
        for (const std::string& n : names)
            all += n + " ";
        return all;
    }

};

// A picture's share of pixels that differ from another of the same size.
double Changed(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return static_cast<double>(changed) / (a.width() * a.height());
}

}  // namespace

TEST_F(UserRoads, RealSoundASpeciesIsOpenedByADoubleClickPagedPlayedAndPrinted)
{
    // The program starts without its sound and print libraries; each comes when first used.
    ASSERT_TRUE(program_->HasLoaded("libQt6Widgets")) << "the program's libraries cannot be read";
    for (const char* library : {"libpelorin-media", "libQt6Multimedia", "libpulse", "libQt6Network", "libpelorin-print",
                                "libQt6PrintSupport", "libcups"})
        EXPECT_FALSE(program_->HasLoaded(library)) << library << " loaded at the start";
    Choose("Doctorfish");
    ASSERT_TRUE(SlotFilled(0));
    // The found name is the tree's selected row: a double click on it opens the detail window.
    const QImage shot = MainShot();
    const QRect tree(OnPage({5, 29}), QSize(210, 345));
    int row = -1;
    for (int y = tree.top(); y < tree.bottom() && row < 0; ++y)
        if (Desktop::CountNear(shot, QRect(tree.left(), y, tree.width(), 1), shot.pixel(tree.left() + 30, y), 0) >
                tree.width() / 2 &&
            qBlue(shot.pixel(tree.left() + 30, y)) > qRed(shot.pixel(tree.left() + 30, y)) + 60)
            row = y + 8;
    ASSERT_GE(row, 0) << "no selected row in the species tree";
    const Window detail = NewWindowAfter([&] { DoubleClick({tree.left() + 60, row}); });
    ASSERT_EQ(detail.title, Desktop::kDoctorfish) << program_->Log();

    // The photos page on: the counter counts them, and the picture changes at each step.
    QImage before = program_->SettledShot(detail, kDetailPicture);
    for (int photo = 2; photo <= 4; ++photo) {
        const std::string counter = std::to_string(photo) + " of " + std::to_string(Desktop::kDoctorfishPhotos);
        program_->Click(detail, kDetailPhotoUp.x(), kDetailPhotoUp.y());
        EXPECT_TRUE(program_->WaitForControls([&](const Desktop::Controls& c) {
            const auto it = c.find("FDetail.PanelCurrentImage");
            return it != c.end() && it->second.caption == counter;
        })) << "the counter never showed " << counter << ": " << program_->Caption("FDetail.PanelCurrentImage").value_or("");
        QImage now;
        EXPECT_TRUE(WaitFor([&] {
            now = program_->SettledShot(detail, kDetailPicture);
            return Changed(now, before) > 0.2;
        })) << "the picture did not change at " << counter;
        before = now;
    }

    // The pronunciation is heard once, and the window stays.
    ExpectPlayedOnce(
        "pronunciation", [&] { program_->Click(detail, kDetailPronunciation.x(), kDetailPronunciation.y()); },
        [](const SoundCheck::SoundStreams& s) { return s.Opened() >= 1 && s.OpenNow() == 0; });
    EXPECT_TRUE(program_->Alive()) << program_->Log();
    EXPECT_TRUE(program_->HasLoaded("libpelorin-media"));
    EXPECT_FALSE(program_->HasLoaded("libpelorin-print"));

    // The video opens in a window of its own, its pictures move, and its sound is heard once:
    // the player's sound track is the only stream, through its first pass and into the next
    // (the video plays in a loop).
    Window video;
    ExpectPlayedOnce(
        "video",
        [&] {
            video = NewWindowAfter([&] { program_->Click(detail, kDetailVideo.x(), kDetailVideo.y()); });
            ASSERT_EQ(video.title, Desktop::kDoctorfish) << program_->Log();
            const QImage first = program_->Shot(video);
            EXPECT_TRUE(WaitFor([&] { return Changed(program_->Shot(video), first) > 0.05; })) << "the video stood still";
        },
        [](const SoundCheck::SoundStreams& s) { return s.Opened() >= 2; });
    ASSERT_FALSE(video.id.empty());
    Desktop::KeepShot(program_->Shot(video), "video");
    program_->CloseByItsBox(video);
    EXPECT_TRUE(program_->WaitUntilGone(video.id));

    // The page prints to the PDF entry: the species' names are on it.
    const std::string text =
        PrintThroughTheChooser([&] { program_->Click(detail, kDetailPrint.x(), kDetailPrint.y()); });
    EXPECT_NE(text.find("Doctorfish"), std::string::npos) << text;
    EXPECT_NE(text.find("Acanthurus chirurgus"), std::string::npos) << text;
    EXPECT_TRUE(program_->HasLoaded("libpelorin-print"));

    Desktop::KeepShot(program_->Shot(detail), "detail");
    program_->CloseByItsBox(detail);
    EXPECT_TRUE(program_->WaitUntilGone(detail.id));
    ExpectTheRoadEndedWell("species");
}

TEST_F(UserRoads, RealSoundTheSlideShowRunsPausesStepsAndEndsWithEscape)
{
    Click(OnPage(kTabTools));
    Click(OnInner(kTabShow));
    Click(OnInner(kShowAddAll));
    // One second an image, so that the show moves on quickly.
    Click(OnInner(kShowDelay));
    program_->Key("ctrl+a");
    program_->Type("1");
    program_->Key("Tab");

    const auto shownName = [&] { return program_->Caption("FSlideShow.PanelName").value_or(""); };
    ExpectPlayedOnce(
        "show",
        [&] {
            const Window show = NewFullScreenWindowAfter([&] { Click(OnInner(kShowStart)); });
            ASSERT_FALSE(show.id.empty()) << "no show window; the program said: " << program_->Log();
            // Inside its bevel.
            const QRect names = QRect(kNamePanelLeft, show.client.height - kNamePanelBottomGap - kNamePanelHeight,
                                      show.client.width - kNamePanelLeft - kNamePanelRightGap, kNamePanelHeight)
                                    .adjusted(2, 2, -2, -2);
            const QRect picture(0, 0, show.client.width, names.top() - 10);

            const auto namesDrawn = [&](const QImage& shot) {
                return Desktop::CountNear(shot.copy(names), names.translated(-names.topLeft()), kBlack, 90) > 30;
            };

            // Running, it moves on by itself: the names panel names another item twice without a
            // key pressed, and the picture changes.  A grab can take longer than an item stands
            // on a busy machine, so what each item shows is read below, paused and stepped.
            std::vector<std::string> named;
            EXPECT_TRUE(WaitFor([&] {
                const std::string name = shownName();
                if (!name.empty() && (named.empty() || name != named.back()))
                    named.push_back(name);
                return named.size() >= 3;
            })) << "the show did not move on by itself: " << Joined(named) << program_->Log();
            const QImage running = program_->Shot(show).copy(picture);
            EXPECT_TRUE(WaitFor([&] { return Changed(program_->Shot(show).copy(picture), running) > 0.05; }))
                << "the running show's picture stood still";

            // Paused, it stays on its item: its name stands for three of its seconds an image
            // (absence cannot be waited for otherwise).
            program_->KeyTo(show, "p");
            std::string held = shownName();
            QElapsedTimer since;
            since.start();
            ASSERT_TRUE(WaitFor([&] {
                if (const std::string now = shownName(); now != held) {
                    held = now;
                    since.restart();
                }
                return since.elapsed() >= 3000;
            })) << "the paused show moved on";

            // Three items, each its name ("COMMON NAME (Scientific name) - Photo 1") drawn in the
            // names panel and a picture of its own: the paused one, then two steps.  An item
            // counts once its picture stands still, differs from the item's before it and its
            // name is drawn; the panel differs too, though the next item may differ from the
            // last by a digit alone ("Photo 1", "Photo 2").
            std::vector<QImage> shots;
            const auto countTheItemShown = [&](const std::string& name) {
                QImage settled;
                const bool shown = WaitFor([&] {
                    settled = program_->SettledShot(show);
                    if (settled.isNull() || !namesDrawn(settled))
                        return false;
                    if (shots.empty())
                        return true;
                    return Changed(settled.copy(picture), shots.back().copy(picture)) > 0.05 &&
                           settled.copy(names) != shots.back().copy(names);
                });
                EXPECT_TRUE(shown) << "\"" << name << "\" did not show its own picture and name";
                shots.push_back(settled);
                Desktop::KeepShot(settled, "show-" + std::to_string(shots.size()));
            };
            countTheItemShown(held);
            for (int step = 0; step < 2; ++step) {
                const std::string from = shownName();
                program_->KeyTo(show, "period");
                ASSERT_TRUE(WaitFor([&] { return shownName() != from; })) << "a step did not move the show from " << from;
                countTheItemShown(shownName());
            }
            for (const std::string& name : named) {
                SCOPED_TRACE(name);
                EXPECT_NE(name.find('('), std::string::npos) << "not a species' names";
                EXPECT_NE(name.find(" - "), std::string::npos) << "not an item's name";
            }

            program_->KeyTo(show, "Escape");
            EXPECT_TRUE(program_->WaitUntilGone(show.id));
        },
        [](const SoundCheck::SoundStreams& s) { return s.Opened() >= 1 && s.OpenNow() == 0; });
    ExpectTheRoadEndedWell("show");
}

TEST_F(UserRoads, RealSoundTheQuizIsPlayedToItsScore)
{
    FG_REQUIRE_PROGRAM("tesseract", "tesseract-ocr");
    OpenTheQuiz();
    int firstTries = 0;
    ExpectPlayedOnce("quiz", [&] { firstTries = PlayTheQuiz(); }, [](const SoundCheck::SoundStreams& s) {
        return s.Opened() >= 1 && s.OpenNow() == 0;
    });
    ExpectTheQuizInOrder(firstTries);
    ExpectTheRoadEndedWell("quiz");
}

// Clicks while a question comes (the effect between questions runs for a second) never reach
// the choices in the middle of the change: the quiz counts every question once, and ends on
// its score, its picture settled.
TEST_F(UserRoads, ClicksWhileAQuestionComesLeaveTheQuizInOrder)
{
    OpenTheQuiz();
    int bursts = 0;
    for (; bursts < kMostBursts && Quiz().start != kStartCaption; ++bursts) {
        const std::string question = Quiz().remaining;
        // A click on the first choice, then clicks on every choice while what it started runs.
        program_->PointAt(main_, "--window " + main_.id + " 0 0");
        std::string burst;
        for (int k : {0, 1, 2, 0, 1, 2}) {
            const QPoint at = OnInner(kQuizChoice[k]);
            burst += " mousemove --window " + main_.id + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                     " click 1 sleep 0.15";
        }
        program_->Press(burst);
        ASSERT_TRUE(program_->WaitForControls([&](const Desktop::Controls& c) {
            return Caption(c, "ButtonQuizStart") == kStartCaption || Caption(c, "LabelQuizRemaining") != question ||
                   Caption(c, "LabelQuizInfo") == kWrongInfo;
        })) << "the quiz stood still at " << question;
    }
    ASSERT_EQ(Quiz().start, kStartCaption) << "the quiz did not end after " << bursts << " bursts of clicks";
    ExpectTheQuizInOrder(std::nullopt);
    ExpectTheRoadEndedWell("quiz-clicked-while-changing");
}

TEST_F(UserRoads, RealSoundASightingIsAddedAndTheLogPrinted)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    // A sighting of it, where it was seen typed into the sightings grid.
    Click(OnInner(kSightingAdd));
    Click(OnInner(kSightingLocationCell));
    program_->Type("Road Test Reef");
    program_->Key("Return");

    const std::string text = PrintThroughTheChooser([&] { Click(OnInner(kSightingsPrint)); });
    EXPECT_NE(text.find("COMPLETE SIGHTINGS LOG"), std::string::npos) << text;
    EXPECT_NE(text.find("Doctorfish"), std::string::npos) << text;
    EXPECT_NE(text.find("Acanthurus chirurgus"), std::string::npos) << text;

    const fs::path database = program_->Home().parent_path() / "database";
    EXPECT_TRUE(WaitFor([&] { return Desktop::TableRows(database / "sighting.dbf").find("CNAME=Doctorfish") != std::string::npos; }))
        << Desktop::TableRows(database / "sighting.dbf");
    EXPECT_TRUE(WaitFor([&] { return Desktop::TableRows(database / "date-loc.dbf").find("LOCATION=Road Test Reef") != std::string::npos; }))
        << Desktop::TableRows(database / "date-loc.dbf");
    ExpectTheRoadEndedWell("sightings");
}

// A table's live rows as the independent readers read it (tests/app/peers/sightings_peers.py: a
// line a row, its fields joined by "|"), when both agree and the header accounts for the file;
// otherwise nullopt, with why in problem.
std::optional<std::vector<std::string>> PeerRows(const fs::path& table, std::string& problem)
{
    const auto run = TestCommands::RunCommand(
        "/usr/bin/python3 " + TestCommands::ShellQuote((TestPaths::SourceDir() / "tests/app/peers/sightings_peers.py").string()) +
        " " + TestCommands::ShellQuote(table.string()) + " 2>&1");
    problem = run.Output;
    if (run.Status != 0)
        return std::nullopt;
    std::vector<std::string> rows;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    return rows;
}

// A species on the checklist with a count and a sighting; then "Clear all data..." from the
// checklist's menu (a click of the right button), its question answered Yes by Return.  Once
// the busy program answers again, the checklist holds every species of the sample, none with a
// count, and the log no sighting, as dbfread and python-dbf both read them (their counts agree
// with each other and with the header).
TEST_F(UserRoads, TheSightingsLogIsClearedFromTheChecklistsMenu)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    Click(OnInner(kChecklistFirstTotal));
    Click(OnInner(kChecklistFirstTotal));
    program_->Type("3");
    program_->Key("Return");
    Click(OnInner(kSightingAdd));
    Click(OnInner(kSightingLocationCell));
    program_->Type("Cleared Reef");
    program_->Key("Return");
    const fs::path database = program_->Database();
    ASSERT_TRUE(WaitFor([&] { return Desktop::TableRows(database / "sighting.dbf").find("TOTAL=3") != std::string::npos; }))
        << Desktop::TableRows(database / "sighting.dbf");
    ASSERT_TRUE(WaitFor([&] { return Desktop::TableRows(database / "date-loc.dbf").find("LOCATION=Cleared Reef") != std::string::npos; }))
        << Desktop::TableRows(database / "date-loc.dbf");

    const std::vector<std::string> before = program_->WindowIds();
    Click(OnInner(kChecklistFirstName), 3);
    ASSERT_TRUE(WaitFor([&] { return program_->WindowIds().size() > before.size(); })) << "no menu came";
    program_->Key("Down");
    program_->Key("Return");
    ASSERT_TRUE(CloseTheBoxSaying(kResetQuestion, before));
    // The program answers between two events only: once it does, the reset is over.
    ASSERT_TRUE(program_->WaitForControls([](const Desktop::Controls& c) { return !c.empty(); })) << program_->Log();

    std::string problem;
    std::optional<std::vector<std::string>> checklist;
    EXPECT_TRUE(WaitFor([&] {
        checklist = PeerRows(database / "sighting.dbf", problem);
        return checklist && checklist->size() == static_cast<size_t>(kSampleSpecies);
    })) << (checklist ? std::to_string(checklist->size()) + " rows" : problem);
    if (checklist)
        for (const std::string& row : *checklist) {
            // Common name and scientific name, then nothing seen and a total of none.
            EXPECT_EQ(std::count(row.begin(), row.end(), '|'), 5) << row;
            EXPECT_TRUE(row.ends_with(kResetCounts)) << "a count stayed: " << row;
            EXPECT_FALSE(row.starts_with("|")) << "a row without its name: " << row;
        }
    const auto sightings = PeerRows(database / "date-loc.dbf", problem);
    ASSERT_TRUE(sightings) << problem;
    EXPECT_TRUE(sightings->empty()) << sightings->front();
    ExpectTheRoadEndedWell("sightings-cleared");
}

TEST_F(UserRoads, RealSoundAMapAndAGlossaryTermArePrinted)
{
    Click(OnPage(kTabReference));
    Click(OnInner(kTabGlossary));
    Click(OnInner(kGlossaryFirstTerm));
    // The terms are sorted: the first is the first of the program's list.
    const std::string glossary = PrintThroughTheChooser([&] { Click(OnInner(kGlossaryPrint)); });
    EXPECT_NE(glossary.find("Glossary Term: abdominal"), std::string::npos) << glossary;
    ExpectTheRoadEndedWell("glossary");

    Click(OnInner(kTabMaps));
    Click(OnInner(kMapsFirstPlace));
    const std::string map = PrintThroughTheChooser([&] { Click(OnInner(kMapsPrint)); });
    EXPECT_NE(map.find("The Caribbean Region"), std::string::npos) << map;
    // The region and its zoomed part are pictures on the page.
    const std::string images = TestCommands::RunCommand("pdfimages -list " +
                                                        TestCommands::ShellQuote(program_->Printout().string()))
                                   .Output;
    EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 4) << images;
    ExpectTheRoadEndedWell("map");
}

}  // namespace UserRoadsTestSource
