// The built program driven along a user's main roads on the private X server with its window
// manager: a species opened from the browser by a double click, its photos paged, its video
// and pronunciation played and its page printed; the slide show run, paused, stepped and ended;
// the quiz played to its score; a sighting added and the log printed; a map and a glossary
// term printed.  After each road the program still runs, its windows are the ones that should
// be there, and its temporary folder is empty.  The species road also sees the libraries of
// sound and printing come only with the first sound and the first printout.  CTest runs them
// with the private sound server (what is played must reach it) and again with none (the
// program goes on in silence).
#include "tests/desktop/GuideDesktop.h"

#include "tests/common/SoundCheck.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Desktop::Program;
using Desktop::Window;
using Desktop::WaitFor;

namespace {

namespace fs = std::filesystem;

constexpr const char* kMainTitle = "Pelorin Guide";

// Places in the main window's client area, measured from the browser page's corner (the first
// thumbnail's corner less its place on the page); the program's layout, fixed in pixels.
const QPoint kThumbOnPage{226, 32};
// The main tabs and, on the pages with tabs of their own, the inner tabs.
const QPoint kTabReference{195, -17}, kTabTools{379, -17};
// The inner pages' corners.
const QPoint kInnerPage{7, 27};
// On the inner pages (from their corners).
const QPoint kTabGlossary{90, -16}, kTabMaps{361, -16};
const QPoint kTabQuiz{32, -16}, kTabShow{121, -16}, kTabSightings{218, -16};
const QPoint kGlossaryFirstTerm{52, 38}, kGlossaryPrint{582, 324};
const QPoint kMapsFirstPlace{417, 235}, kMapsPrint{347, 292};
const QPoint kQuizStart{84, 264};
const QRect kQuizPanel{176, 22, 324, 244};
const QPoint kQuizChoice[3] = {{283, 287}, {501, 287}, {283, 317}};
const QPoint kShowAddAll{155, 33}, kShowDelay{446, 33}, kShowStart{518, 328};
const QPoint kSightingsAddSpecies{52, 199}, kSightingAdd{52, 357};
const QPoint kSightingsPrint{560, 199}, kSightingLocationCell{162, 258};
// In a detail window's client area.
const QPoint kDetailPrint{125, 240}, kDetailPronunciation{153, 240}, kDetailVideo{181, 240};
const QPoint kDetailPhotoUp{282, 233};
const QRect kDetailPhotoCounter{225, 230, 47, 20};
const QRect kDetailPicture{297, 7, 320, 240};
// The show window's names panel: its left edge, its right edge's distance from the window's,
// its height, and its bottom's distance from the window's (the control bar and a gap).
constexpr int kNamePanelLeft = 216, kNamePanelRightGap = 61, kNamePanelHeight = 23, kNamePanelBottomGap = 71;

class UserRoads : public Desktop::GuideDesktop {
protected:
    void SetUp() override
    {
        FG_REQUIRE_SOUND_MODE();
        GuideDesktop::SetUp();
        if (!HasFatalFailure() && !IsSkipped())
            page_ = thumb_ - kThumbOnPage;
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

    QPoint OnPage(QPoint at) const { return page_ + at; }
    QPoint OnInner(QPoint at) const { return page_ + kInnerPage + at; }
    void Click(QPoint at, int button = 1) const { ClickMain(at, button); }
    void DoubleClick(QPoint at) const
    {
        program_->X("xdotool windowactivate --sync " + main_.id);
        program_->X("xdotool mousemove --window " + main_.id + " " + std::to_string(at.x()) + " " +
                    std::to_string(at.y()) + " click --repeat 2 --delay 80 1");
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

    // Whether something was heard on the sound server while act ran and after (with no
    // server: whether act ran, the program going on in silence).
    bool HeardWhile(const std::string& name, const std::function<void()>& act) const
    {
        SoundCheck::MonitorRecording heard("desktop-" + name);
        act();
        return SoundCheck::Mode() != SoundCheck::TMode::Server || heard.HeardSomething();
    }

    static std::string Joined(const std::vector<std::string>& names)
    {
        std::string all;
        for (const std::string& n : names)
            all += n + " ";
        return all;
    }

    QPoint page_;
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

    // The photos page on: the picture changes at each step, and the counter counts them.
    QImage before = program_->Shot(detail).copy(kDetailPicture);
    for (int step = 0; step < 3; ++step) {
        program_->Click(detail, kDetailPhotoUp.x(), kDetailPhotoUp.y());
        EXPECT_TRUE(WaitFor([&] { return Changed(program_->Shot(detail).copy(kDetailPicture), before) > 0.2; }))
            << "step " << step;
        before = program_->Shot(detail).copy(kDetailPicture);
    }
    if (const auto counter = Desktop::ReadText(program_->Shot(detail).copy(kDetailPhotoCounter), "photo-counter")) {
        EXPECT_NE(counter->find("4 of 10"), std::string::npos) << *counter;
    }

    // The pronunciation is heard (or passes in silence), and the window stays.
    EXPECT_TRUE(HeardWhile("pronunciation", [&] {
        program_->Click(detail, kDetailPronunciation.x(), kDetailPronunciation.y());
    })) << "the pronunciation did not reach the sound server";
    EXPECT_TRUE(program_->Alive()) << program_->Log();
    EXPECT_TRUE(program_->HasLoaded("libpelorin-media"));
    EXPECT_FALSE(program_->HasLoaded("libpelorin-print"));

    // The video opens in a window of its own, its pictures move, and its sound is heard.
    Window video;
    EXPECT_TRUE(HeardWhile("video", [&] {
        video = NewWindowAfter([&] { program_->Click(detail, kDetailVideo.x(), kDetailVideo.y()); });
    })) << "the video's sound did not reach the sound server";
    ASSERT_EQ(video.title, Desktop::kDoctorfish) << program_->Log();
    const QImage first = program_->Shot(video);
    EXPECT_TRUE(WaitFor([&] { return Changed(program_->Shot(video), first) > 0.05; })) << "the video stood still";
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

    Window show;
    SoundCheck::MonitorRecording music("desktop-show");
    show = NewFullScreenWindowAfter([&] { Click(OnInner(kShowStart)); });
    ASSERT_FALSE(show.id.empty()) << "no show window; the program said: " << program_->Log();
    // Inside its bevel.
    const QRect names = QRect(kNamePanelLeft, show.client.height - kNamePanelBottomGap - kNamePanelHeight,
                              show.client.width - kNamePanelLeft - kNamePanelRightGap, kNamePanelHeight)
                            .adjusted(2, 2, -2, -2);
    const QRect picture(0, 0, show.client.width, names.top() - 10);

    // Three items at least pass: each a picture of its own and its name in the names panel.
    std::vector<QImage> panels, pictures;
    const bool three = WaitFor([&] {
        const QImage shot = program_->Shot(show);
        if (shot.isNull())
            return false;
        const QImage panel = shot.copy(names);
        if (panels.empty() || Changed(panel, panels.back()) > 0.01) {
            panels.push_back(panel);
            pictures.push_back(shot.copy(picture));
            Desktop::KeepShot(shot, "show-" + std::to_string(panels.size()));
        }
        return panels.size() >= 4;  // the first may be the empty panel before the first item
    });
    ASSERT_TRUE(three) << "the show stood still after " << panels.size() << " items; " << program_->Log();
    std::string lastName;
    for (size_t i = 1; i < panels.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_GT(Changed(pictures[i], pictures[i - 1]), 0.05) << "the screen did not change between items";
        const int ink = Desktop::CountNear(panels[i], panels[i].rect(), qRgb(0, 0, 0), 90);
        EXPECT_GT(ink, 30) << "no name in the names panel";
        // "COMMON NAME (Scientific name) - Photo 1": the item's own, another each time.
        if (const auto read = Desktop::ReadText(panels[i], "show-name-" + std::to_string(i))) {
            EXPECT_NE(read->find('('), std::string::npos) << "not a species' names: " << *read;
            EXPECT_NE(read->find(" - "), std::string::npos) << "not an item's name: " << *read;
            EXPECT_NE(*read, lastName);
            lastName = *read;
        }
    }
    if (SoundCheck::Mode() == SoundCheck::TMode::Server) {
        EXPECT_TRUE(music.HeardSomething()) << "the show's music did not reach the sound server";
    }

    // Paused, it stays on its item; a step moves it on.
    program_->KeyTo(show, "p");
    QImage paused = program_->Shot(show).copy(names);
    WaitFor([&] {
        const QImage now = program_->Shot(show).copy(names);
        const bool same = Changed(now, paused) < 0.01;
        paused = now;
        return same;
    });
    // No change over three of its seconds an image: absence cannot be waited for otherwise.
    EXPECT_FALSE(WaitFor([&] { return Changed(program_->Shot(show).copy(names), paused) > 0.01; }, 3000))
        << "the paused show moved on";
    program_->KeyTo(show, "period");
    EXPECT_TRUE(WaitFor([&] { return Changed(program_->Shot(show).copy(names), paused) > 0.01; }))
        << "a step did not move the show";

    program_->KeyTo(show, "Escape");
    EXPECT_TRUE(program_->WaitUntilGone(show.id));
    ExpectTheRoadEndedWell("show");
}

TEST_F(UserRoads, RealSoundTheQuizIsPlayedToItsScore)
{
    Click(OnPage(kTabTools));
    Click(OnInner(kTabQuiz));
    const QRect panel(OnInner(kQuizPanel.topLeft()), kQuizPanel.size());
    const QImage idle = MainShot().copy(panel);
    Click(OnInner(kQuizStart));
    ASSERT_TRUE(WaitFor([&] { return Changed(MainShot().copy(panel), idle) > 0.2; })) << "no question came";

    // The score stands on the panel's plain face in blue once the last question is answered.
    const auto scored = [&] {
        const QImage now = MainShot().copy(panel);
        return Desktop::CountNear(now, now.rect(), qRgb(0, 0, 255), 30) > 200 &&
               Desktop::CountNear(now, now.rect(), now.pixel(4, now.height() - 4), 8) > now.width() * now.height() / 2;
    };
    int clicks = 0;
    const bool heard = HeardWhile("quiz", [&] {
        // A wrong choice leaves only the right one enabled: trying them in turn answers each.
        for (int k = 0; clicks < 120 && !scored(); ++clicks, k = (k + 1) % 3) {
            const QImage before = MainShot().copy(panel);
            Click(OnInner(kQuizChoice[k]));
            WaitFor([&] { return Changed(MainShot().copy(panel), before) > 0.02; }, 2000);
        }
    });
    ASSERT_TRUE(scored()) << "no score after " << clicks << " clicks";
    EXPECT_TRUE(heard) << "the answer sounds did not reach the sound server";
    const QImage score = MainShot().copy(panel);
    Desktop::KeepShot(score, "quiz-score");
    // Large print, read at its own size.
    if (const auto read = Desktop::ReadText(score, "quiz-score", 1)) {
        const auto percent = read->find('%');
        EXPECT_TRUE(percent != std::string::npos && percent > 0 && std::isdigit(static_cast<unsigned char>((*read)[percent - 1])))
            << *read;
    }
    ExpectTheRoadEndedWell("quiz");
}

TEST_F(UserRoads, RealSoundASightingIsAddedAndTheLogPrinted)
{
    Click(OnPage(kTabTools));
    Click(OnInner(kTabSightings));
    // A species on the checklist, its names typed straight into the grid's new row (Add Species
    // gives it the keys).
    Click(OnInner(kSightingsAddSpecies));
    program_->Type("Doctorfish");
    program_->Key("Tab");
    program_->Type("Acanthurus chirurgus");
    program_->Key("Return");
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
