/*
 * Builds the main window on tables that only write down what is asked of them, then checks that
 * record, the splash and the finished window. The fixture starts the units, puts up a splash and
 * fills MainWindowSetup before a test constructs TFMain, which takes its tables from the factory
 * set there. Calls end up in the fixture's log, each open paired with the splash state of that
 * moment, so one comparison covers both order and progress. The last test needs no window and
 * checks the file name rule and the file-checking tables directly.
 */
#include "app/mainwindow/Frm_main.h"
#include "app/startup/Frm_spsh.h"
#include "app/startup/ProgramStartup.h"

#include "tests/app/PictureChecks.h"
#include "tests/common/TestPaths.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MainWindowStartTestSource {

using namespace Frm_main;
using MainTables::TMainTable;

namespace {

// Records what start-up asks of the tables, with the splash caption at that moment; can be
// told to refuse one table.
class RecordingTables : public MainTables::TMainTables {
public:
    // The log is held by reference and must outlive the tables; a test can then still read it
    // after a construction that threw.
    RecordingTables(std::vector<std::string>& log, int refuse) : log_(log), refuse_(refuse) {}
    void SetDbfFileName(TMainTable table, const std::string& fileName) override
    {
        log_.push_back("name " + std::to_string(table) + " " + fileName);
    }
    // The call is logged before the refusal, so a refused table still appears as the last entry.
    void Open(TMainTable table) override
    {
        log_.push_back("open " + std::to_string(table) + " at " + SplashState());
        if (table == refuse_)
            throw Exceptions::Exception("Cannot open the table");
    }
    // Static, so that a test can also read the splash after construction, without reaching the
    // tables the window made.
    static std::string SplashState()
    {
        using Frm_spsh::FSplash;
        return FSplash ? std::to_string(FSplash->ProgressBar1->Position()) + " " + FSplash->LabelSplash->Caption()
                       : "no splash";
    }

private:
    std::vector<std::string>& log_;
    int refuse_;
};

class MainWindowStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window's resources name classes that the units' start registers: no test may
        // count on one run before it having started them.
        ProgramStartup::StartUnits();
        Frm_spsh::FSplash = new Frm_spsh::TFSplash(nullptr);
        MainWindowSetup().ProgramFile = dir_ / "pelorin-guide";
        // The lambda reads refuse_ when the window asks for its tables, so a test may still set it
        // after SetUp.
        MainWindowSetup().MakeTables = [this] { return std::make_unique<RecordingTables>(log_, refuse_); };
    }
    void TearDown() override
    {
        // A form local to the test body is already destroyed here, so the splash outlives it.
        delete Frm_spsh::FSplash;
        Frm_spsh::FSplash = nullptr;
        // Drops the factory, which holds a pointer to this fixture, before the fixture goes away.
        MainWindowSetup() = {};
        ProgramStartup::ShutDownUnits();
    }

    TestPaths::ScratchDir dir_{"main"};
    std::vector<std::string> log_;
    // Matches no table, so every open succeeds unless a test picks one.
    int refuse_ = -1;
};

}  // namespace

TEST_F(MainWindowStart, NamesThenOpensTheTablesInOrderAndLeavesTheSplashAtNinety)
{
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the form is built. Only Database is set; the photo and text folders checked below therefore
    // lie beside the program file.
    std::ofstream(dir_ / "pelorin-guide.ini") << "[Data Paths]\nDatabase=/srv/fish/db/\n";
    TFMain form(nullptr);
    const std::vector<std::string> expected = {
        "name 0 /srv/fish/db/fishdata.dbf",
        "name 1 /srv/fish/db/date-loc.dbf",
        "name 2 /srv/fish/db/sighting.dbf",
        "open 0 at 15 Preparing windows...",
        "open 1 at 15 Preparing windows...",
        "open 2 at 15 Preparing windows...",
    };
    // All three names come before the first open, and the bar stands at 15 throughout the opens.
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(RecordingTables::SplashState(), "90 Finishing up...");
    EXPECT_EQ(form.Browser.ThumbCodes, (std::array<std::string, 3>{"000-00", "000-00", "000-00"}));
    EXPECT_EQ(form.DataPaths[MediaFiles::dpPhoto], dir_.path().string() + "/photo/");
    // The part after the dash is replaced: 001-01 asks for 001-00.rtf.
    EXPECT_EQ(ZELPmedia(form, "001-01", "rtf", 0), dir_.path().string() + "/text/001-00.rtf");
    EXPECT_EQ(form.ClientWidth(), 632);
    EXPECT_EQ(form.ClientHeight(), 453);
    EXPECT_EQ(form.Caption(), "Pelorin Guide");
    EXPECT_EQ(form.PCMain->ActivePage(), form.TSSpeciesBrowser);
    EXPECT_EQ(form.RSTransitions->GetTransition(0), form.TransCut);
    EXPECT_EQ(form.RSTransitions->GetTransition(1), form.TransWipe);
    EXPECT_EQ(form.ProgressBar->Left(), 402);
    EXPECT_EQ(form.ProgressBar->Width(), 221);
}

TEST_F(MainWindowStart, FrameHasItsSixTabsAndTheirInnerPages)
{
    TFMain form(nullptr);
    auto captions = [](ComCtrls::TPageControl* pc) {
        std::vector<std::string> out;
        for (int i = 0; i < pc->PageCount(); ++i)
            out.push_back(pc->Pages(i)->Caption());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(captions(form.PCMain), (V{"BROWSER", "SEARCH", "REFERENCE", "SUPPLEMENTS", "TOOLS", "ABOUT THIS SOFTWARE"}));
    EXPECT_EQ(captions(form.PCThumbs), (V{"Multiple Thumbnails", "Single Thumbnail"}));
    EXPECT_EQ(captions(form.PCReference), (V{"Glossary of Terms and Definitions", "Anatomical Drawings", "Regional Maps",
                                             "Nomenclature", "Bibliography"}));
    EXPECT_EQ(captions(form.PCLearning), (V{"Articles", "Fish ID Tips", "Case Study: A Mystery Eel", "Key: Triplefins",
                                            "Key: West Atlantic Acanthemblemaria"}));
    EXPECT_EQ(captions(form.PCOtherTools), (V{"Fish Quiz", "Multimedia Show", "Sighting Log"}));
    EXPECT_EQ(captions(form.PCAuthors), (V{"Version Information", "The Korvane Team", "Contributing Photographers",
                                           "Acknowledgements"}));

    // One picture per tab, for a person to look at.
    form.Show();
    for (int i = 0; i < form.PCMain->PageCount(); ++i) {
        // The page is made active before rendering, so each picture shows its own tab.
        form.PCMain->SetActivePageIndex(i);
        QImage shot = PictureChecks::Render(&form);
        shot.save(QString::fromStdString((TestPaths::OutputDir() / ("main-tab-" + std::to_string(i) + ".png")).string()));
    }
}

TEST_F(MainWindowStart, ATableThatCannotBeOpenedStopsConstructionBeforeTheNext)
{
    refuse_ = MainTables::mtFish;
    EXPECT_THROW(TFMain form(nullptr), Exceptions::Exception);
    // Three names plus the one refused open make four entries; a fifth would mean that table 1 was
    // tried as well.
    ASSERT_EQ(log_.size(), 4u);
    EXPECT_EQ(log_.back(), "open 0 at 15 Preparing windows...");
}

TEST_F(MainWindowStart, StatusBarShowsTheHintOrTheReadyText)
{
    TFMain form(nullptr);
    Forms::Application().SetHint("Shows the glossary");
    EXPECT_EQ(form.StatusBar->PanelText(0), "Shows the glossary");
    // An empty hint brings the ready text back instead of leaving the panel blank.
    Forms::Application().SetHint("");
    EXPECT_EQ(form.StatusBar->PanelText(0), "Ready (Press F1 for Help)");
}

TEST(MainTables, FileNameRuleAndTheStandInOpen)
{
    // Outer spaces go and .dbf is added only where the last path part has no dot: a trailing dot
    // counts as an extension, a dot in a folder name does not, and an existing extension keeps its
    // case.
    EXPECT_EQ(MainTables::NormalizeDbfFileName("  /db/fishdata  "), "/db/fishdata.dbf");
    EXPECT_EQ(MainTables::NormalizeDbfFileName("/db/fishdata."), "/db/fishdata.");
    EXPECT_EQ(MainTables::NormalizeDbfFileName("/d.b/fishdata"), "/d.b/fishdata.dbf");
    EXPECT_EQ(MainTables::NormalizeDbfFileName("/db/FISH.DBF"), "/db/FISH.DBF");

    TestPaths::ScratchDir dir("tables");
    // One byte is no valid table, so the open below succeeds on the file's presence alone.
    std::ofstream(dir / "FishData.DBF") << "x";
    MainTables::TFileCheckTables tables;
    tables.SetDbfFileName(MainTables::mtFish, dir / "fishdata.dbf");
    EXPECT_NO_THROW(tables.Open(MainTables::mtFish));  // found without regard to case
    tables.SetDbfFileName(MainTables::mtSightingSpecies, dir / "sighting.dbf");
    try {
        tables.Open(MainTables::mtSightingSpecies);
        FAIL() << "opened a missing table";
    } catch (const Exceptions::Exception& e) {
        EXPECT_EQ(e.Message, "Cannot open sighting.dbf: file not found in " + dir.path().string());
    }
    EXPECT_THROW(tables.Open(MainTables::mtSightingDetails), Exceptions::Exception);  // no name
}

}  // namespace MainWindowStartTestSource
