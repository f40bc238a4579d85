// Faults a new user met, each tried again on the built program under the private X server with
// its window manager, driven by real keys and clicks: a sighting typed into the grid is in the
// table once its cell is left and survives a kill; SIGTERM and SIGINT store the cell being
// typed; the first key after a click on a cell is kept; one error box at a time, naming the
// cell's column by its title, and Total # clicked with Common Name kept in view; a box opened
// while a transition runs takes its key; the tab bar
// shows the page that is shown; no list item under its arrow; the picture window maximises
// on a double click and still moves by a drag; new detail windows cascade; a printout from a
// home whose name is not ASCII (also when its name is taken), or from a session without HOME;
// a read-only data folder; and
// a start that names its settings file and what is wrong with it.  Tables are read back with
// dbfread, printouts with pdftotext, windows through their pixels and the window manager.
#include "tests/common/TestPaths.h"
#include "tests/common/ReadOnlyFolder.h"
#include "tests/desktop/GuideDesktop.h"

#include <QImage>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace UserFaultsTestSource {

using Desktop::Program;
using Desktop::ProgramOptions;
using Desktop::Rect;
using Desktop::WaitFor;
using Desktop::Window;
// The main window's places the tests click (GuideDesktop.h).
using Desktop::kInnerPage;
using Desktop::kThumbOnPage;
using Desktop::kTabSearch;
using Desktop::kTabReference;
using Desktop::kTabTools;
using Desktop::kTabGlossary;
using Desktop::kTabMaps;
using Desktop::kTabQuiz;
using Desktop::kTabShow;
using Desktop::kTabSightings;
using Desktop::kGlossaryFirstTerm;
using Desktop::kGlossaryPrint;
using Desktop::kQuizStart;
using Desktop::kSightingsAddSpecies;
using Desktop::kSightingAdd;
using Desktop::kSightingsPrint;

namespace {

namespace fs = std::filesystem;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

constexpr const char* kMainTitle = "Pelorin Guide";

// Places in the main window (more in GuideDesktop.h). The sightings page: the checklist's
// first row and its Total # cell, and the sightings grid's first row by column.
const QPoint kChecklistFirstName{100, 50}, kChecklistFirstTotal{577, 50};
// The checklist's title row over its first two columns (Common Name, Scientific Name), inside
// the grid's frame.
const QRect kChecklistFirstTitles{6, 26, 349, 16};
// The maps page's place list: Bermuda, a place of its own (the first, the Bahamas, is shown
// when the page opens, so a click on it changes nothing).
const QPoint kMapsBermuda{417, 274};
// The maps page's zoom map.
const QRect kMapsZoom{331, 5, 280, 210};
// Half a button of the sightings page, and how near black its enabled text is.
const QPoint kButtonHalf{40, 8};
constexpr int kBlackText = 40;
const QPoint kSightingDate{60, 258}, kSightingLocation{162, 258}, kSightingOther{323, 258}, kSightingComments{500, 258};
// The search page's "Dorsal Fin Type" list (in the "Distinctive Features" box), and the
// style's parts of a list: its frame, the arrow's area at its right end (19 pixels and the
// frame's 2), the text's rows about the middle, how dark ink is, and the clear columns the
// text keeps from the arrow's area.
const QRect kDorsalFinList{347, 156, 101, 21};
constexpr int kListFrame = 2, kArrowArea = 21, kTextHalfHeight = 5, kInkGray = 100, kTextClearance = 1;
// In a detail window's client area: the middle of the picture.
const QPoint kDetailPicture{457, 127};
// How many detail windows the cascade test opens: more than openbox's own placement found
// places for before a window landed exactly on another.
constexpr int kCascadeWindows = 12;

// What the home folder holds, by name, sorted; without ".dbus", which dbus-launch writes when
// the first program on a fresh X server starts a session bus for it (the test's desktop has
// none): the session's doing, not the program's.
std::vector<std::string> HomeHolds(const Program& program)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program.Home()))
        if (entry.path().filename() != ".dbus")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The windows of the program titled title other than those in known, once they stand still.
std::vector<Window> BoxesBesides(const Program& program, const std::string& title, const std::vector<std::string>& known)
{
    std::vector<Window> boxes;
    for (const Window& w : program.WindowsTitled(title))
        if (std::find(known.begin(), known.end(), w.id) == known.end())
            boxes.push_back(w);
    return boxes;
}

class UserFaults : public Desktop::GuideDesktop {
protected:
    void TearDown() override
    {
        if (program_ && program_->Alive()) {
            EXPECT_EQ(program_->End(), 0) << program_->Log();
        }
    }

    QImage MainShot() const { return program_->Shot(main_); }

    // Types text into the checklist's first Total # and Return; what the box that comes says.
    // before: the program's windows before the box.
    std::string TypedIntoTotal(const std::string& text, std::vector<std::string>& before) const
    {
        Click(OnInner(kChecklistFirstTotal));
        Click(OnInner(kChecklistFirstTotal));
        before = program_->WindowIds();
        program_->Type(text);
        program_->Key("Return");
        return WaitForABox();
    }

    // Waits until the sightings table holds text (dbfread's field=value form); its rows.
    bool SightingsHold(const std::string& text) const
    {
        return WaitFor([&] { return Desktop::TableRows(program_->Database() / "date-loc.dbf").find(text) != std::string::npos; });
    }

};

}  // namespace

// Sighting Log, Add Species, Add Sighting: a click on the Date cell, which is current, and
// the date typed (its first key kept); the place typed and Return; a note in Other and Tab;
// a comment and a click on the checklist.  Each is in date-loc.dbf once its cell is left, and
// still there after the program is killed.
TEST_F(UserFaults, ASightingIsStoredCellByCellAndSurvivesAKill)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    Click(OnInner(kSightingAdd));
    Click(OnInner(kSightingDate));
    program_->Type("31/02/2024");
    program_->Key("Tab");
    EXPECT_TRUE(SightingsHold("DATE=31/02/2024")) << Desktop::TableRows(program_->Database() / "date-loc.dbf");
    Click(OnInner(kSightingLocation));
    program_->Type("Kill Reef");
    program_->Key("Return");
    EXPECT_TRUE(SightingsHold("LOCATION=Kill Reef")) << Desktop::TableRows(program_->Database() / "date-loc.dbf");
    Click(OnInner(kSightingOther));
    program_->Type("school");
    program_->Key("Tab");
    EXPECT_TRUE(SightingsHold("OTHER=school")) << Desktop::TableRows(program_->Database() / "date-loc.dbf");
    Click(OnInner(kSightingComments));
    program_->Type("from the boat");
    Click(OnInner(kChecklistFirstName));
    EXPECT_TRUE(SightingsHold("COMMENTS=from the boat")) << Desktop::TableRows(program_->Database() / "date-loc.dbf");

    program_->Signal(SIGKILL);
    EXPECT_EQ(program_->WaitForEnd(), -1);
    const std::string rows = Desktop::TableRows(program_->Database() / "date-loc.dbf");
    for (const char* stored : {"CNAME=Doctorfish", "DATE=31/02/2024", "LOCATION=Kill Reef", "OTHER=school",
                               "COMMENTS=from the boat"})
        EXPECT_NE(rows.find(stored), std::string::npos) << stored << " in " << rows;
}

// A place typed and not left (row marker "I") is stored when the program is ended by a signal
// as closing the window stores it, and the program ends with status 0: SIGTERM (a session's
// end) with a box open, SIGINT (Ctrl+C) without one.
struct SignalCase {
    int signal;
    bool box;            // the grid's delete question open when the signal comes
    const char* place;
};

class SignalsStoreTheCellBeingTyped : public UserFaults, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalsStoreTheCellBeingTyped, AndTheProgramEndsInOrder)
{
    const SignalCase c = GetParam();
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    Click(OnInner(kSightingAdd));
    Click(OnInner(kSightingLocation));
    program_->Type(c.place);
    if (c.box) {
        // Ctrl+Delete in the cell asks whether to delete the sighting: the box stays open.
        const std::vector<std::string> before = program_->WindowIds();
        program_->Key("ctrl+Delete");
        ASSERT_TRUE(WaitFor([&] { return !BoxesBesides(*program_, "Confirm", before).empty(); })) << program_->Log();
    }
    program_->Signal(c.signal);
    EXPECT_EQ(program_->WaitForEnd(), 0) << program_->Log();
    const std::string rows = Desktop::TableRows(program_->Database() / "date-loc.dbf");
    EXPECT_NE(rows.find(std::string("LOCATION=") + c.place), std::string::npos) << rows;
}

INSTANTIATE_TEST_SUITE_P(UserFaults, SignalsStoreTheCellBeingTyped,
                         ::testing::Values(SignalCase{SIGTERM, true, "Term Reef"}, SignalCase{SIGINT, false, "Interrupt Reef"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return info.param.signal == SIGTERM ? std::string("TermWithABoxOpen")
                                                                 : std::string("InterruptWithoutABox");
                         });

// "12ab3" in the checklist's Total # and Return: one error box, which the next Return closes;
// no second box comes over it.
TEST_F(UserFaults, AnInvalidTotalBringsOneErrorBoxAtATime)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    Click(OnInner(kChecklistFirstTotal));
    Click(OnInner(kChecklistFirstTotal));
    const std::vector<std::string> before = program_->WindowIds();
    program_->Type("12ab3");
    program_->Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !BoxesBesides(*program_, kMainTitle, before).empty(); })) << program_->Log();
    // Once the windows stand still, one box.
    const std::vector<Window> boxes =
        program_->WaitForWindows(kMainTitle, 1 + BoxesBesides(*program_, kMainTitle, before).size());
    EXPECT_EQ(boxes.size(), 2u) << "boxes: " << BoxesBesides(*program_, kMainTitle, before).size();
    Desktop::KeepShot(program_->Shot(BoxesBesides(*program_, kMainTitle, before).front()), "one-error-box");
    program_->Key("Return");
    EXPECT_EQ(program_->WaitForWindows(kMainTitle, 1).size(), 1u)
        << "boxes left: " << BoxesBesides(*program_, kMainTitle, before).size();
    program_->KeyTo(main_, "Escape");
}

// Text that is no number in the checklist's Total #: the box names the column as the user sees
// it, "Total #", not its field TOTAL.  Once it is closed, a click on Total # (cut by the grid's
// right edge) leaves the first columns where they were, Common Name in view: its title row
// reads as before Total # was first clicked.
TEST_F(UserFaults, AnInvalidTotalIsNamedByItsColumnAndTotalKeepsTheNamesInView)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    const QRect titles(OnInner(kChecklistFirstTitles.topLeft()), kChecklistFirstTitles.size());
    const QImage titlesBefore = program_->SettledShot(main_, titles);
    ASSERT_FALSE(titlesBefore.isNull());
    Desktop::KeepShot(titlesBefore, "checklist-titles-before");
    std::vector<std::string> before;
    const std::string said = TypedIntoTotal("12ab3", before);
    EXPECT_NE(said.find("Total #"), std::string::npos) << "the box says: " << said;
    EXPECT_EQ(said.find("TOTAL"), std::string::npos) << "the box names the field: " << said;
    ASSERT_TRUE(CloseTheBoxSaying(said.substr(0, said.find('\n')), before));
    // The text is undone and Total # clicked again.
    program_->KeyTo(main_, "Escape");
    Click(OnInner(kChecklistFirstTotal));
    const QImage titlesAfter = program_->SettledShot(main_, titles);
    Desktop::KeepShot(titlesAfter, "checklist-titles-after");
    EXPECT_TRUE(titlesAfter == titlesBefore) << "the checklist scrolled its first columns away (its title rows are kept)";
}

// A count wider than Total # typed and Return: a box that names the column and the largest
// count it holds; once closed, the cell still shows the text, and the table holds no stars.
TEST_F(UserFaults, ACountTooWideForTotalIsRefusedNamingTheLargest)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    std::vector<std::string> before;
    const std::string said = TypedIntoTotal("123456", before);
    EXPECT_NE(said.find("'Total #'"), std::string::npos) << "the box says: " << said;
    EXPECT_NE(said.find("99999"), std::string::npos) << "the box says: " << said;
    ASSERT_TRUE(CloseTheBoxSaying(said.substr(0, said.find('\n')), before));
    const std::string rows = Desktop::TableRows(program_->Database() / "sighting.dbf");
    EXPECT_EQ(rows.find("TOTAL=None"), std::string::npos) << rows;
    EXPECT_NE(rows.find("CNAME=Doctorfish"), std::string::npos) << rows;
    // The text is still there to be mended: Return again brings the same box.
    program_->KeyTo(main_, "Return");
    EXPECT_NE(WaitForABox().find("'Total #'"), std::string::npos);
    ASSERT_TRUE(CloseTheBoxSaying("'Total #'", before));
    program_->KeyTo(main_, "Escape");
}

// The log's folder on a small file system that fills up while the program runs: Add Sighting
// and then a place typed into the new row and Return each bring a box that names the full
// disk in the user's words (the routine's name only in the program's log); the program goes on with the place still in its row, and once there is room again,
// leaving the grid stores it (read back with dbfread); the program ends in order.
class FullDisk : public UserFaults {
protected:
    static constexpr const char* kFullDiskSays = "Disk Full";
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting the small file system needs root";
        UserFaults::SetUp();
    }
    void TearDown() override
    {
        UserFaults::TearDown();
        if (mounted_ && program_) {
            EXPECT_EQ(RunCommand("umount " + ShellQuote(program_->Database().string())).Status, 0);
        }
    }
    ProgramOptions Options() const override
    {
        ProgramOptions options;
        options.BeforeStart = [this](const fs::path& folder) {
            const fs::path database = folder / "database", tables = folder / "tables";
            fs::rename(database, tables);
            fs::create_directory(database);
            // Room for the tables and the species index the start builds, little more.
            mounted_ = RunCommand("mount -t tmpfs -o size=2m pelorin-full-disk " + ShellQuote(database.string())).Status == 0;
            for (const auto& entry : fs::directory_iterator(tables))
                fs::copy_file(entry.path(), database / entry.path().filename());
            FillToAPageEnd(database / "date-loc.dbf");
        };
        return options;
    }
    // A full file system still takes writes into the pages a file has: the sightings table is
    // given rows of another species up to its page's end, so that the next row needs a page.
    static void FillToAPageEnd(const fs::path& table)
    {
        constexpr std::size_t kPage = 4096;
        constexpr char kEndMark = 0x1A;
        std::ifstream in(table, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const auto u16 = [&](std::size_t at) {
            return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
        };
        const std::size_t header = u16(8), record = u16(10);
        const std::size_t rows = (kPage - header - 1) / record;
        bytes.resize(header);
        std::string row(record, ' ');
        row.replace(1, 6, "Filler");
        for (std::size_t i = 0; i < rows; ++i)
            bytes += row;
        bytes += kEndMark;
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<char>((rows >> (8 * i)) & 0xFF);
        std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Fills the log's file system to its last byte.
    void FillTheDisk() const
    {
        std::ofstream filler(program_->Database() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
        filler.close();
        std::ofstream last(program_->Database() / "filler-tail", std::ios::binary);
        while (last.put('x') && last.flush()) {
        }
    }
    void FreeTheDisk() const
    {
        fs::remove(program_->Database() / "filler");
        fs::remove(program_->Database() / "filler-tail");
    }
    mutable bool mounted_ = false;
};

TEST_F(FullDisk, AFailedWriteIsABoxAndWhatWasTypedIsStoredOnceThereIsRoom)
{
    ASSERT_TRUE(mounted_) << "the small file system could not be mounted";
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    ASSERT_TRUE(WaitFor([&] {
        return Desktop::TableRows(program_->Database() / "sighting.dbf").find("CNAME=Doctorfish") != std::string::npos;
    }));
    FillTheDisk();
    const std::vector<std::string> before = program_->WindowIds();
    Click(OnInner(kSightingAdd));
    ASSERT_TRUE(CloseTheBoxSaying(kFullDiskSays, before)) << program_->Log();
    Click(OnInner(kSightingLocation));
    program_->Type("Full Reef");
    program_->Key("Return");
    // The box says the cause in the user's words; the engine's routine is in the program's log.
    const std::string told = WaitForABox();
    EXPECT_NE(told.find("Free some space"), std::string::npos) << told;
    EXPECT_EQ(told.find(" ["), std::string::npos) << told;
    ASSERT_TRUE(CloseTheBoxSaying(kFullDiskSays, before)) << program_->Log();
    ASSERT_TRUE(program_->Alive()) << program_->Log();
    EXPECT_NE(program_->Log().find(kFullDiskSays), std::string::npos) << program_->Log();
    EXPECT_NE(program_->Log().find(" ["), std::string::npos) << program_->Log();

    FreeTheDisk();
    // Leaving the grid stores the row.
    Click(OnInner(kChecklistFirstName));
    EXPECT_TRUE(SightingsHold("LOCATION=Full Reef")) << Desktop::TableRows(program_->Database() / "date-loc.dbf");
    EXPECT_EQ(BoxTexts(), "");
}

// A place the full disk refused is still in its row when the program ends: "Close anyway"
// answered Yes (y) in the close question, or SIGTERM, drops it (its reason on the standard
// error) and the program ends in order, status 0, no semaphore file left, never "Program halted".
class FullDiskEnd : public FullDisk, public ::testing::WithParamInterface<bool> {};

TEST_P(FullDiskEnd, ARefusedChangeIsDroppedAndTheProgramEndsInOrder)
{
    const bool closeAnyway = GetParam();
    ASSERT_TRUE(mounted_) << "the small file system could not be mounted";
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    ASSERT_TRUE(WaitFor([&] {
        return Desktop::TableRows(program_->Database() / "sighting.dbf").find("CNAME=Doctorfish") != std::string::npos;
    }));
    FillTheDisk();
    const std::vector<std::string> before = program_->WindowIds();
    Click(OnInner(kSightingAdd));
    ASSERT_TRUE(CloseTheBoxSaying(kFullDiskSays, before)) << program_->Log();
    Click(OnInner(kSightingLocation));
    program_->Type("Dropped Reef");
    program_->Key("Return");
    ASSERT_TRUE(CloseTheBoxSaying(kFullDiskSays, before)) << program_->Log();
    if (closeAnyway) {
        program_->CloseByItsBox(main_);
        ASSERT_TRUE(WaitFor([&] { return BoxTexts().find("Close anyway") != std::string::npos; })) << BoxTexts();
        program_->Key("y");
    } else {
        program_->Signal(SIGTERM);
    }
    EXPECT_EQ(program_->WaitForEnd(), 0) << program_->Log();
    EXPECT_EQ(program_->Log().find("halted"), std::string::npos) << program_->Log();
    for (const auto& entry : fs::directory_iterator(program_->Database()))
        EXPECT_EQ(entry.path().filename().string().find(".@"), std::string::npos) << entry.path() << program_->Log();
    if (!closeAnyway) {
        EXPECT_NE(program_->Log().find("could not be saved"), std::string::npos) << program_->Log();
    }
}

INSTANTIATE_TEST_SUITE_P(UserFaults, FullDiskEnd, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("CloseAnyway") : std::string("Terminated");
});

// A box that opens while a transition runs takes the user's keys at once: the transition holds
// the input meant for the page changing beneath it, not for a box over it.  The box is the
// program's own test seam (FG_TEST_BOX_IN_TRANSITION), opened as the zoom map's cut starts.
// A box that never takes the key ends the program, so that the run goes on.
class BoxInATransition : public UserFaults {
protected:
    static constexpr const char* kBoxText = "A box in the middle of a transition";
    ProgramOptions Options() const override
    {
        ProgramOptions options;
        options.Environment = {{"FG_TEST_BOX_IN_TRANSITION", kBoxText}};
        return options;
    }
};

TEST_F(BoxInATransition, TakesTheKeyThatClosesIt)
{
    Click(OnPage(kTabReference));
    Click(OnInner(kTabMaps));
    const QRect zoom(OnInner(kMapsZoom.topLeft()), kMapsZoom.size());
    const QImage bahamas = program_->SettledShot(main_, zoom);
    ASSERT_FALSE(bahamas.isNull());
    const std::vector<std::string> before = program_->WindowIds();
    Click(OnInner(kMapsBermuda));
    ASSERT_TRUE(CloseTheBoxSaying(kBoxText, before)) << program_->Log();
    if (!BoxTexts().empty()) {
        ADD_FAILURE() << "the box never took the key";
        program_->Signal(SIGKILL);
        program_->WaitForEnd();
        return;
    }
    // The cut went on to its end: the zoom map shows Bermuda's map, no longer the Bahamas'.
    QImage shown;
    EXPECT_TRUE(WaitFor([&] { return !(shown = program_->SettledShot(main_, zoom)).isNull() && shown != bahamas; }))
        << "the zoom map still shows the Bahamas";
    Desktop::KeepShot(shown, "zoom-map-after-the-box");
}

// While the quiz runs, a click on another tab asks "No peeking!" in a box; meanwhile the tab
// bar still shows the quiz's tab selected, as its page is the one shown.
TEST_F(UserFaults, TheTabBarShowsThePageShownWhileTheQuizForbidsAnother)
{
    Click(OnPage(kTabTools));
    Click(OnInner(kTabQuiz));
    const QRect tabs(OnPage({0, -24}), QSize(kInnerPage.x() + 400, kInnerPage.y() + 24));
    const QImage idle = MainShot();
    Click(OnInner(kQuizStart));
    ASSERT_TRUE(WaitFor([&] { return MainShot().copy(QRect(OnInner({176, 22}), QSize(324, 244))) !=
                                     idle.copy(QRect(OnInner({176, 22}), QSize(324, 244))); }))
        << "no question came";
    // The pointer rests on the show's tab first: the tab rows before the click and while the
    // box is open then differ by the click alone.
    const QPoint show = OnInner(kTabShow);
    program_->X("xdotool mousemove --window " + main_.id + " " + std::to_string(show.x()) + " " + std::to_string(show.y()));
    QImage quizTabs = MainShot().copy(tabs);
    ASSERT_TRUE(WaitFor([&] {
        const QImage now = MainShot().copy(tabs);
        const bool still = now == quizTabs;
        quizTabs = now;
        return still;
    }));
    const std::vector<std::string> before = program_->WindowIds();
    Click(OnInner(kTabShow));
    ASSERT_TRUE(WaitFor([&] { return !BoxesBesides(*program_, kMainTitle, before).empty(); })) << program_->Log();
    const Window box = program_->WaitForWindows(kMainTitle, 2).size() == 2
                           ? BoxesBesides(*program_, kMainTitle, before).front()
                           : Window{};
    ASSERT_FALSE(box.id.empty());
    QImage shown;
    // The box paints over nothing of the tab rows (it is centred on the window).
    EXPECT_TRUE(WaitFor([&] { return (shown = MainShot().copy(tabs)) == quizTabs; }, 3000))
        << "the tab bar shows another tab than the quiz's page";
    Desktop::KeepShot(shown, "tabs-while-no-peeking");
    program_->KeyTo(box, "Return");
    EXPECT_TRUE(program_->WaitUntilGone(box.id));
}

// The "Dorsal Fin Type" list with its longest item chosen: the item's last letter ends
// before the list's field does (the style gives the arrow the field's last kArrowArea
// pixels), rather than running to the field's edge, cut there.
TEST_F(UserFaults, NoItemOfAListHidesUnderItsArrow)
{
    Click(OnPage(kTabSearch));
    const QRect list(OnPage(kDorsalFinList.topLeft()), kDorsalFinList.size());
    Click(list.center());
    // "Unknown" first, then "Highly Elevated".
    program_->Key("Home");
    program_->Key("Down");
    program_->Key("Return");
    const int fieldEnd = list.width() - kArrowArea;  // the first column of the arrow's area
    const auto lastInk = [&](const QImage& field) {
        int last = -1;
        for (int x = kListFrame; x < fieldEnd; ++x)
            for (int y = field.height() / 2 - kTextHalfHeight; y <= field.height() / 2 + kTextHalfHeight; ++y)
                if (qGray(field.pixel(x, y)) < kInkGray)
                    last = x;
        return last;
    };
    // The chosen item's text shows once the list has closed and the field is drawn: it
    // reaches further right than "Unknown" did.
    QImage field;
    ASSERT_TRUE(WaitFor([&] {
        field = MainShot().copy(list);
        return lastInk(field) > fieldEnd / 2 + kListFrame;
    })) << "the list shows no long item";
    Desktop::KeepShot(field.scaled(field.size() * 4), "dorsal-fin-list");
    EXPECT_LT(lastInk(field), fieldEnd - kTextClearance) << "the item's text runs into the arrow's area";
}

// A double click on the picture window maximises it under the window manager and a second
// restores it (_NET_WM_STATE); a drag still moves it.
TEST_F(UserFaults, APictureWindowMaximisesOnADoubleClickRestoresOnTheNextAndMovesByADrag)
{
    Choose("Doctorfish");
    ASSERT_TRUE(SlotFilled(0));
    const Window detail = NewWindowAfter([&] { ClickMain(Thumb(0)); });
    ASSERT_EQ(detail.title, Desktop::kDoctorfish) << program_->Log();
    const Window picture = NewWindowAfter([&] { program_->Click(detail, kDetailPicture.x(), kDetailPicture.y()); });
    ASSERT_EQ(picture.title, Desktop::kDoctorfish) << program_->Log();
    const auto state = [&] { return program_->X("xprop -id " + picture.id + " _NET_WM_STATE"); };
    const auto maximised = [&] {
        const std::string s = state();
        return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    };
    const auto doubleClick = [&] {
        program_->PointAt(picture, "--window " + picture.id + " " + std::to_string(picture.client.width / 2) + " " +
                                       std::to_string(picture.client.height / 2));
        program_->Press("click --repeat 2 --delay 80 1");
    };
    ASSERT_FALSE(maximised()) << state();
    doubleClick();
    EXPECT_TRUE(WaitFor(maximised)) << state();
    EXPECT_TRUE(WaitFor([&] { return program_->Describe(picture.id).client.width > picture.client.width; }));
    Desktop::KeepShot(program_->Shot(program_->Describe(picture.id)), "picture-maximised");
    doubleClick();
    EXPECT_TRUE(WaitFor([&] { return !maximised(); })) << state();
    const Window restored = SettledWindow(picture.id);
    EXPECT_EQ(restored.client.width, picture.client.width);

    // A drag on the picture moves the window with the pointer.
    const Rect from = restored.Frame();
    const int x = restored.client.left + restored.client.width / 2, y = restored.client.top + restored.client.height / 2;
    program_->PointAt(restored, std::to_string(x) + " " + std::to_string(y));
    program_->Press("mousedown 1");
    program_->X("xdotool mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 20));
    program_->X("xdotool mousemove " + std::to_string(x + 120) + " " + std::to_string(y + 80));
    const bool moved = WaitFor([&] { return program_->Describe(picture.id).Frame().left > from.left + 50; });
    program_->X("xdotool mouseup 1");
    EXPECT_TRUE(moved) << "from " << from << " to " << program_->Describe(picture.id).Frame();
    EXPECT_FALSE(maximised()) << state();
}

// Detail windows opened one after another stand in a cascade: no two on the same place, each
// inside the work area with its caption shown.
TEST_F(UserFaults, NewDetailWindowsCascadeSoThatNoneLiesExactlyOverAnother)
{
    const Rect area = program_->WorkArea();
    ASSERT_GT(area.width, 0);
    Choose("Doctorfish");
    ASSERT_TRUE(SlotFilled(0));
    // Each shown before the next is asked for; their frames read once all are there.
    for (int i = 0; i < kCascadeWindows; ++i) {
        const size_t shown = program_->WindowIds().size();
        ClickMain(Thumb(0));
        ASSERT_TRUE(WaitFor([&] { return program_->WindowIds().size() > shown; }))
            << "window " << i << ": " << program_->Log();
    }
    const std::vector<Window> windows = program_->WaitForWindows(Desktop::kDoctorfish, kCascadeWindows);
    ASSERT_EQ(windows.size(), static_cast<size_t>(kCascadeWindows));
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(windows[i].Frame().Inside(area)) << windows[i].Frame() << " on " << area;
        for (size_t j = i + 1; j < windows.size(); ++j)
            EXPECT_FALSE(windows[i].Frame().left == windows[j].Frame().left &&
                         windows[i].Frame().top == windows[j].Frame().top)
                << windows[i].Frame() << " and " << windows[j].Frame();
    }
    Desktop::KeepShot(MainShot(), "cascade-main");
}

namespace {

// A home folder named in letters beyond ASCII: Latin capitals and small letters with marks,
// and a CJK letter.
class NonAsciiHome : public UserFaults {
protected:
    ProgramOptions Options() const override
    {
        ProgramOptions options;
        options.HomeName = "home-\xC3\x84-\xC3\xA9-\xE9\xAD\x9A";  // Ä, é, 魚
        return options;
    }
};

// No HOME at all, the session naming the Documents folder only.
class NoHome : public UserFaults {
protected:
    ProgramOptions Options() const override
    {
        ProgramOptions options;
        options.Environment = {{"HOME", std::nullopt}, {"XDG_DOCUMENTS_DIR", documents_.path().string()}};
        return options;
    }
    TestPaths::ScratchDir documents_{"documents"};
};

}  // namespace

TEST_F(NonAsciiHome, PrintingToAPdfFileWritesThePrintoutIntoTheHomeFolder)
{
    const std::string text = PrintAGlossaryTerm(program_->Printout());
    EXPECT_NE(text.find("Glossary Term: abdominal"), std::string::npos) << text << program_->Log();
    const std::vector<std::string> left = HomeHolds(*program_);
    EXPECT_EQ(left, std::vector<std::string>{"printout.pdf"});
}

// A printout whose name is taken (by a folder another program left there) is saved under the
// next free name, which the box names; the folder stays as it was, and nothing else is left.
TEST_F(NonAsciiHome, APrintoutWhoseNameIsTakenIsSavedUnderTheNextFreeName)
{
    fs::create_directories(program_->Printout() / "inside");
    const fs::path next = program_->Home() / "printout-2.pdf";
    const std::string text = PrintAGlossaryTerm(next);
    EXPECT_NE(text.find("Glossary Term: abdominal"), std::string::npos) << text << program_->Log();
    EXPECT_EQ(HomeHolds(*program_), (std::vector<std::string>{"printout-2.pdf", "printout.pdf"}));
    EXPECT_TRUE(fs::is_directory(program_->Printout() / "inside"));
}

TEST_F(NoHome, PrintingWithoutHomeWritesIntoTheSessionsDocumentsFolder)
{
    // Nothing written to "/" (which another program may have used before: its time is kept).
    const fs::path root = "/printout.pdf";
    std::error_code ec;
    const fs::file_time_type before = fs::last_write_time(root, ec);
    const std::string text = PrintAGlossaryTerm(documents_.path() / "printout.pdf");
    EXPECT_NE(text.find("Glossary Term: abdominal"), std::string::npos) << text << program_->Log();
    EXPECT_EQ(fs::last_write_time(root, ec), before) << "a printout was written to " << root;
}

// The guide on a read-only data folder where the user's own data folder cannot be had either
// (its place cannot be made): it starts, says that the sightings log is read-only and why, and
// browses.
TEST(ReadOnlyDataFolder, TheGuideOpensForReadingWithTheSightingsLogReadOnlyAndSaysSo)
{
    const auto display = Program::Display();
    if (!display)
        GTEST_SKIP() << Program::NoDisplayReason();
    std::unique_ptr<TestFolders::ReadOnlyFolder> made;
    ProgramOptions options;
    const std::string nowhere = "/proc/pelorin-guide-no-data";
    options.Environment = {{"XDG_DATA_HOME", nowhere}};
    options.BeforeStart = [&](const fs::path& folder) {
        // The species index is built beforehand, as a first start on a writable copy would.
        const fs::path dbftool = TestPaths::BinaryDir() / "tools" / "dbftool";
        RunCommand(ShellQuote(dbftool.string()) + " index " + ShellQuote((folder / "database" / "fishdata.dbf").string()) +
                   " ID 'UPPER(ID)' >/dev/null 2>&1");
        made = std::make_unique<TestFolders::ReadOnlyFolder>(folder / "database", folder / "database-read-only");
        std::ifstream in(folder / "pelorin-guide.ini");
        std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string from = "Database=" + (folder / "database").string(),
                          to = "Database=" + (folder / "database-read-only").string();
        ini.replace(ini.find(from), from.size(), to);
        std::ofstream(folder / "pelorin-guide.ini") << ini;
    };
    Program program(*display, options);
    // Taken down before the program's folder goes, however the test ends.
    const std::unique_ptr<TestFolders::ReadOnlyFolder> view = std::move(made);
    if (!view->Made())
        GTEST_SKIP() << view->Why();
    ASSERT_TRUE(WaitFor([&] { return !program.WindowsTitled(kMainTitle).empty() || !program.Alive(); }))
        << program.Log();
    ASSERT_TRUE(program.Alive()) << program.Log();
    // The notice: a box of the program's title beside the main window, and the same words on
    // the standard error.
    ASSERT_TRUE(WaitFor([&] { return program.WindowsTitled(kMainTitle).size() == 2; })) << program.Log();
    EXPECT_TRUE(WaitFor([&] { return program.Log().find("is open for reading only") != std::string::npos; }))
        << program.Log();
    EXPECT_NE(program.Log().find("The sightings log in " + (program.Home().parent_path() / "database-read-only").string()),
              std::string::npos)
        << program.Log();
    EXPECT_NE(program.Log().find("Your own sightings log cannot be kept in " + nowhere + "/pelorin-guide/: "),
              std::string::npos)
        << program.Log();
    // The box is the smaller of the two; OK closes it, and the guide goes on.
    std::vector<Window> two = program.WindowsTitled(kMainTitle);
    ASSERT_EQ(two.size(), 2u);
    std::sort(two.begin(), two.end(), [](const Window& a, const Window& b) { return a.client.width < b.client.width; });
    Desktop::KeepShot(program.Shot(two.front()), "read-only-notice");
    program.KeyTo(two.front(), "Return");
    EXPECT_TRUE(program.WaitUntilGone(two.front().id));

    // The log's page shows it and offers nothing that changes it: Add Species is grey, Print
    // List is not.
    const Window main = program.MainWindow();
    const QImage placeholder =
        QImage(QString::fromStdString((TestPaths::SourceDir() / "app/resources/thumb-placeholder.bmp").string()))
            .convertToFormat(QImage::Format_RGB32);
    const std::optional<QPoint> thumb = Desktop::Find(program.Shot(main), placeholder);
    ASSERT_TRUE(thumb) << "no thumbnail placeholder in the main window";
    const QPoint inner = *thumb - kThumbOnPage + kInnerPage;
    program.Click(main, (*thumb - kThumbOnPage + kTabTools).x(), (*thumb - kThumbOnPage + kTabTools).y());
    program.Click(main, (inner + kTabSightings).x(), (inner + kTabSightings).y());
    const QRect addSpecies(inner + kSightingsAddSpecies - kButtonHalf, QSize(2 * kButtonHalf.x(), 2 * kButtonHalf.y()));
    const QRect printList(inner + kSightingsPrint - kButtonHalf, QSize(2 * kButtonHalf.x(), 2 * kButtonHalf.y()));
    QImage page;
    ASSERT_TRUE(WaitFor([&] {
        page = program.Shot(main);
        return Desktop::CountNear(page, printList, qRgb(0, 0, 0), kBlackText) > 0;
    })) << "the sightings page did not show";
    Desktop::KeepShot(page, "read-only-sightings");
    EXPECT_EQ(Desktop::CountNear(page, addSpecies, qRgb(0, 0, 0), kBlackText), 0) << "Add Species is not grey";
    EXPECT_EQ(program.End(), 0) << program.Log();
}

namespace {

// A start whose settings file is wrong: the program's error, from its standard error.
struct SettingsCase {
    const char* what;
    std::function<void(const fs::path& folder)> spoil;
    std::vector<std::string> said;  // parts of the message
};

}  // namespace

TEST(SettingsFile, AStartThatCannotFindItsDataNamesTheSettingsFileAndWhatIsWrongWithIt)
{
    const auto display = Program::Display();
    if (!display)
        GTEST_SKIP() << Program::NoDisplayReason();
    const auto rewrite = [](const fs::path& folder, const std::string& text) {
        std::ofstream(folder / "pelorin-guide.ini", std::ios::binary) << text;
    };
    const std::vector<SettingsCase> cases = {
        {"damaged at a line",
         [&](const fs::path& f) { rewrite(f, "[Data Paths]\nDatabase=" + (f / "database").string() + "/\nPhoto\n"); },
         {"pelorin-guide.ini\" is damaged at line 3"}},
        {"unreadable",
         [&](const fs::path& f) {
             // No read permission, or, for root who reads every file, a folder in its place.
             if (::geteuid() != 0) {
                 fs::permissions(f / "pelorin-guide.ini", fs::perms::none);
             } else {
                 fs::remove(f / "pelorin-guide.ini");
                 fs::create_directory(f / "pelorin-guide.ini");
             }
         },
         {"Cannot read the settings file \"", "pelorin-guide.ini\": "}},
        {"no [Data Paths] section",
         [&](const fs::path& f) {
             // The tables elsewhere than beside the program, where the guide looks without the section.
             fs::rename(f / "database", f / "tables");
             rewrite(f, "[Paths]\nDatabase=" + (f / "tables").string() + "/\n");
         },
         {"pelorin-guide.ini has no [Data Paths] section"}},
        {"a database folder that is not there",
         [&](const fs::path& f) { rewrite(f, "[Data Paths]\nDatabase=" + (f / "gone").string() + "/\n"); },
         {"pelorin-guide.ini names ", "gone/ as the Database folder (line 2), which does not exist."}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramOptions options;
        options.BeforeStart = c.spoil;
        Program program(*display, options);
        // The start's error box, then the program's end with status 1 once it is closed.
        ASSERT_TRUE(WaitFor([&] { return !program.WindowsTitled(kMainTitle).empty() || !program.Alive(); }))
            << program.Log();
        EXPECT_TRUE(WaitFor([&] { return program.Log().find("pelorin-guide.ini") != std::string::npos; })) << program.Log();
        for (const std::string& part : c.said)
            EXPECT_NE(program.Log().find(part), std::string::npos) << program.Log();
        EXPECT_EQ(program.Log().find("Path not found"), std::string::npos) << program.Log();
        const std::vector<Window> box = program.WindowsTitled(kMainTitle);
        ASSERT_FALSE(box.empty()) << program.Log();
        Desktop::KeepShot(program.Shot(box.front()), std::string("settings-") + c.what);
        program.KeyTo(box.front(), "Return");
        EXPECT_EQ(program.WaitForEnd(), 1) << program.Log();
    }
}

}  // namespace UserFaultsTestSource
