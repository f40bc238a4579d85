// The sightings checklist on the main window over copies of the sample tables: the sightings
// follow the chosen species by exact name, the views, adding and deleting with their
// questions answered both ways, the reset, exit with pending edits, and the tables after
// refused and interrupted writes.  After each change the files are read back by the
// independent readers (dbfread and python-dbf, tests/app/peers/sightings_peers.py) and by a
// table component of their own.
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PictureChecks.h"

#include <QImage>
#include <QRadioButton>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

#include "app/sightings/SightingsLog.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/core/Classes.h"
#include "tests/common/KillAtCall.h"
#include "tests/common/TestCommands.h"
#include "tests/visual/GridTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SightingsChecklistTestSource {

namespace {

using Lines = std::vector<std::string>;
using RuntimeHooks::IDNO;
using RuntimeHooks::IDYES;
using RuntimeHooks::ScriptedMessageBoxes;

const std::string kPython = "/usr/bin/python3";

std::string PeerScript() { return (TestPaths::SourceDir() / "tests/app/peers/sightings_peers.py").string(); }

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A row as the peers print it: the fields in file order joined by "|".
std::string RowText(const DB::TDataSet& ds)
{
    std::string line;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const DB::TField* f = ds.Fields()[i];
        if (i > 0)
            line += "|";
        if (f->IsNull())
            continue;
        line += f->DataType() == DB::ftBoolean ? (f->AsBoolean() ? "T" : "F") : f->AsString();
    }
    return line;
}

// The field types of the two tables: C, L or N per field.
constexpr std::string_view kChecklistKinds = "CCLLLN", kSightingKinds = "CCCLLLCCC";

std::string AsEngineReads(const std::string& line, std::string_view kinds)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::size_t end = std::min(line.find('|', start), line.size());
        std::string value = line.substr(start, end - start);
        if (value.empty() && kinds[i] != 'C')
            value = kinds[i] == 'L' ? "F" : "0";
        out += (i ? "|" : "") + value;
        start = end + 1;
    }
    return out;
}

// Another program's hold on a table: a table component of its own on the same file.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& file)
    {
        Tzcommon::TAutoHaltOff quiet;
        table_.SetDbfFileName(file);
        table_.CreateIfNotFound = false;
        table_.SetExclusive(false);
        table_.Open();
    }
    ~OtherProgram() { table_.Close(); }
    Utzfds::TTzDbf& Table() { return table_; }

private:
    Utzfds::TTzDbf table_;
};

class SightingsChecklist : public MainWindowOnSampleData {
protected:
    void TearDown() override
    {
        FileModel::InjectFault(FileModel::TFault::None);
        MainWindowOnSampleData::TearDown();
    }

    Utzfds::TTzDbf& Checklist() { return form_->TableSightingSpecies(); }
    Utzfds::TTzDbf& Sightings() { return form_->TableSightingDetails(); }
    std::string ChecklistFile() const { return dir_ / "database/sighting.dbf"; }
    std::string SightingsFile() const { return dir_ / "database/date-loc.dbf"; }

    // The live rows of a table file as both peers read them; fails the test when they
    // disagree or the file does not add up.  With rows, the peer appends them first.
    Lines PeerRows(const std::string& file, const Lines& append = {})
    {
        std::string command = kPython + " " + PeerScript() + " " + TestCommands::ShellQuote(file);
        if (!append.empty()) {
            const std::string rows = dir_ / "rows.txt";
            std::ofstream out(rows, std::ios::binary);
            for (const std::string& r : append)
                out << r << "\n";
            command += " --append " + rows;
        }
        const TestCommands::CommandResult r = TestCommands::RunCommand(command);
        EXPECT_EQ(r.Status, 0) << "the peers disagree or the file is damaged: " << file;
        Lines lines;
        std::istringstream in(r.Output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The live rows of a table file as the engine reads it afresh.
    Lines EngineRows(const std::string& file)
    {
        Tzcommon::TAutoHaltOff quiet;  // a table that cannot be opened fails the test, not the run
        Utzfds::TTzDbf table;
        table.SetDbfFileName(file);
        table.ReadOnly = true;
        table.CreateIfNotFound = false;
        table.SetHideDeletedRecs(true);
        table.SetExclusive(false);
        table.Open();
        Lines lines;
        for (table.First(); !table.Eof(); table.Next())
            lines.push_back(RowText(table));
        table.Close();
        return lines;
    }

    // Both readers agree with expected (the engine reads a blank logical as false and a
    // blank number as 0).
    void ExpectFile(const std::string& file, const Lines& expected)
    {
        EXPECT_EQ(PeerRows(file), expected) << file;
        EXPECT_EQ(EngineRows(file), Engine(expected, file == ChecklistFile() ? kChecklistKinds : kSightingKinds))
            << file;
    }
    // Rows as the engine's datasets show them.
    static Lines Engine(const Lines& lines, std::string_view kinds = kChecklistKinds)
    {
        Lines engine;
        for (const std::string& line : lines)
            engine.push_back(AsEngineReads(line, kinds));
        return engine;
    }

    // Writes the rows into the tables with the peer while the window's tables are closed,
    // then opens them again in the window's order (sightings first).
    void Prepare(const Lines& checklist, const Lines& sightings)
    {
        Checklist().Close();
        Sightings().Close();
        if (!checklist.empty()) {
            ASSERT_EQ(PeerRows(ChecklistFile(), checklist), checklist);
        }
        if (!sightings.empty()) {
            ASSERT_EQ(PeerRows(SightingsFile(), sightings), sightings);
        }
        Sightings().Open();
        Checklist().Open();
    }

    // Prepare on the sample's empty tables again (a case of a table of cases).
    void PrepareAfresh(const Lines& checklist, const Lines& sightings)
    {
        Checklist().Close();
        Sightings().Close();
        for (const std::string& file : {ChecklistFile(), SightingsFile()})
            std::filesystem::copy_file(TestPaths::SourceDir() / "data/database" / std::filesystem::path(file).filename(), file,
                                       std::filesystem::copy_options::overwrite_existing);
        Prepare(checklist, sightings);
    }
    // The log's page on show, as the user has it when pressing its buttons.
    void ShowSightingsPage()
    {
        form_->PCMain->SetActivePage(form_->TSOtherTools);
        form_->PCOtherTools->SetActivePage(form_->TSSightingsLog);
        form_->show();
    }
    // The rows a table shows now, in its order; the table ends on its first row.
    static Lines Shown(Utzfds::TTzDbf& table)
    {
        Lines lines;
        for (table.First(); !table.Eof(); table.Next())
            lines.push_back(RowText(table));
        table.First();
        return lines;
    }
    // The DATE column of the sightings shown.
    Lines ShownDates()
    {
        Lines dates;
        for (Sightings().First(); !Sightings().Eof(); Sightings().Next())
            dates.push_back(Sightings().FieldByName("DATE")->AsString());
        Sightings().First();
        return dates;
    }
    // Moves the checklist to the row of name (the first one).
    void GoToSpecies(const std::string& name)
    {
        for (Checklist().First(); !Checklist().Eof(); Checklist().Next())
            if (Checklist().FieldByName("CNAME")->AsString() == name)
                return;
        FAIL() << "no checklist row " << name;
    }
    // A click on a view's radio button, as the user makes it.
    static void ClickRadio(ListControls::TRadioButton* radio) { radio->findChild<QRadioButton*>()->click(); }
    // Clicks a button whose question is answered with answer.
    void ClickAnswering(StdCtrls::TButton* button, int answer, std::string* question = nullptr)
    {
        ScriptedMessageBoxes boxes({answer});
        button->Click();
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].caption, "Confirm Deletion");
        EXPECT_EQ(boxes.Log()[0].flags, RuntimeHooks::MB_YESNO | RuntimeHooks::MB_ICONQUESTION);
        if (question)
            *question = boxes.Log()[0].text;
    }
    // Fills the alphabetical tree with names in place of what it holds.
    void TreeHolds(const Lines& names)
    {
        form_->Browser.TreeBrowserByAlpha->Items()->Clear();
        for (const std::string& n : names)
            form_->Browser.TreeBrowserByAlpha->Items()->Add(nullptr, n);
    }
    // The files of the database folder.
    Lines Listing() const
    {
        Lines names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "database"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool PeersThere() const { return std::filesystem::exists(kPython); }
};

// A sighting line of date-loc.dbf with a date that tells it apart.
std::string Sighting(const std::string& name, const std::string& date)
{
    return name + "|" + date + "|Reef||||||";
}

const Lines kThreeSpecies = {"Grunt, French|Haemulon flavolineatum|T||F|3", "Hamlet, Butter|Hypoplectrus unicolor||||",
                             "Wrasse, Creole|Clepticus parrae|F|F|F|0"};

// The killed reset's child process: this test program again, its reset on the tables of the
// folder this variable names, opened as the program opens them.
constexpr const char* kResetChildEnv = "FG_SIGHTINGS_RESET_CHILD";
constexpr int kResetChildRows = 40;

// The checklist rows the child's reset writes, and the first count of them as the peers read
// them (no marks, no total).
std::vector<SightingsLog::TChecklistEntry> ResetChildEntries()
{
    std::vector<SightingsLog::TChecklistEntry> entries;
    for (int i = 1; i <= kResetChildRows; ++i)
        entries.push_back({"Species " + std::to_string(i), "Genus species" + std::to_string(i)});
    return entries;
}
Lines ResetChildRows(std::size_t count)
{
    Lines rows;
    for (const SightingsLog::TChecklistEntry& e : ResetChildEntries())
        if (rows.size() < count)
            rows.push_back(e.CommonName + "|" + e.ScientificName + "|F|F|F|0");
    return rows;
}

// One pwrite64 of a traced run: its ordinal in the process's run, its size and offset.
struct TracedWrite {
    int Ordinal;
    long Size, Offset;
};

// The pwrite64 calls of the traced process's main thread (strace -f output), in order.
std::vector<TracedWrite> TracedWrites(const std::string& trace)
{
    static const std::regex line(R"(^(\d+) +pwrite64\(\d+, .*, (\d+), (\d+)\) += \d+$)");
    std::vector<TracedWrite> writes;
    std::istringstream in(trace);
    std::string mainThread;
    int ordinal = 0;
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line))
            continue;
        if (mainThread.empty())
            mainThread = m[1];
        if (m[1] == mainThread)
            writes.push_back({++ordinal, std::stol(m[2]), std::stol(m[3])});
    }
    return writes;
}

// The record count a table file's header holds, the records its size holds, and their length.
struct FileCounts {
    uint32_t Header = 0;
    long Records = 0;
    long RecordLength = 0;
};
FileCounts CountsOf(const std::string& bytes)
{
    const auto u = [&](std::size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at))); };
    const uint32_t header = u(8) | u(9) << 8, record = u(10) | u(11) << 8;
    return {u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24, static_cast<long>((bytes.size() - header) / record),
            static_cast<long>(record)};
}

}  // namespace

TEST_F(SightingsChecklist, TheSightingsShownAreExactlyThoseOfTheChosenName)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    // Names that a filter built by joining text would get wrong: quotes of both kinds, an
    // attempt to widen the filter, a prefix of another name, an accented letter (stored in
    // code page 437), the byte that ends an expression's text, and a name given twice.
    const Lines names = {"Grunt, French",
                         "Grunt",
                         "Ann's \"red\" fish",
                         "\" .OR. .T. .OR. \"",
                         "' .OR. CNAME = '",
                         "Se\xF1orita",
                         "Blenny \xFF",
                         ""};
    Lines checklist, sightings;
    for (std::size_t i = 0; i < names.size(); ++i) {
        checklist.push_back(names[i] + "|||||");
        for (std::size_t k = 0; k <= i % 3; ++k)
            sightings.push_back(Sighting(names[i], "d" + std::to_string(i) + "." + std::to_string(k)));
    }
    checklist.push_back("Grunt, French|second row of the name||||");
    Prepare(checklist, sightings);
    ASSERT_EQ(Shown(Checklist()).size(), checklist.size());

    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE("checklist row " + std::to_string(i));
        Checklist().First();
        for (std::size_t step = 0; step < i; ++step)
            Checklist().Next();
        Lines expected;
        for (std::size_t k = 0; k <= i % 3; ++k)
            expected.push_back("d" + std::to_string(i) + "." + std::to_string(k));
        EXPECT_EQ(ShownDates(), expected);
        EXPECT_EQ(form_->Sightings().ButtonSightingDelete->Enabled(), !expected.empty());
    }
    // Two rows of the same name share their sightings.
    Checklist().Last();
    EXPECT_EQ(ShownDates(), (Lines{"d0.0"}));
}

TEST_F(SightingsChecklist, ANameTooOddForAFilterShowsNoSightingsAndStaysUsable)
{
    const std::string odd(35, '\xFF');
    EXPECT_FALSE(SightingsLog::SameNameFilter(odd).has_value());
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare({odd + "|||||", "Grunt|||||"}, {Sighting(odd, "odd"), Sighting("Grunt", "g")});
    Checklist().First();
    EXPECT_TRUE(ShownDates().empty());
    Checklist().Next();
    EXPECT_EQ(ShownDates(), (Lines{"g"}));
}

TEST_F(SightingsChecklist, TheLockedViewsShowTheSightedAndTheUnsightedRowsApart)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    struct Row {
        const char* line;
        bool sighted;
    };
    // Blank logicals and a blank total (a reset writes them) count as no mark and 0; every
    // row is in exactly one of the two views, also one with a total typed below 0.
    const Row rows[] = {
        {"Juvenile only|x|T|||", true},     {"Intermediate only|x||T||", true}, {"Adult only|x|||T|", true},
        {"Counted only|x||||2", true},      {"All blank|x||||", false},         {"All false|x|F|F|F|0", false},
        {"Marks and count|x|T|T|T|12", true}, {"Below zero|x||||-1", false},
    };
    Lines checklist, sighted, unsighted;
    for (const Row& r : rows) {
        checklist.push_back(r.line);
        (r.sighted ? sighted : unsighted).push_back(r.line);
    }
    Prepare(checklist, {});

    ClickRadio(form_->Sightings().RadioSightingSeen);
    EXPECT_EQ(Shown(Checklist()), Engine(sighted));
    EXPECT_TRUE(form_->Sightings().DBGridSightingSpecies->ReadOnly());
    ClickRadio(form_->Sightings().RadioSightingUnseen);
    EXPECT_EQ(Shown(Checklist()), Engine(unsighted));
    EXPECT_TRUE(form_->Sightings().DBGridSightingSpecies->ReadOnly());
    EXPECT_FALSE(form_->Sightings().DBGridSightingDetails->ReadOnly());
    ClickRadio(form_->Sightings().RadioSightingAll);
    EXPECT_EQ(Shown(Checklist()), Engine(checklist));
    EXPECT_FALSE(form_->Sightings().DBGridSightingSpecies->ReadOnly());
    // A view changes what is shown, never what is stored.
    ExpectFile(ChecklistFile(), checklist);
}

TEST_F(SightingsChecklist, AddingASpeciesInALockedViewShowsAllAndKeepsTheNewRow)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {});
    ClickRadio(form_->Sightings().RadioSightingSeen);
    ASSERT_EQ(Shown(Checklist()).size(), 1u);
    ShowSightingsPage();

    form_->Sightings().ButtonSightingSpeciesAdd->Click();
    EXPECT_TRUE(form_->Sightings().RadioSightingAll->Checked());
    EXPECT_FALSE(form_->Sightings().DBGridSightingSpecies->ReadOnly());
    EXPECT_EQ(form_->focusWidget(), form_->Sightings().DBGridSightingSpecies) << "the new row is typed into at once";
    ASSERT_EQ(Checklist().State(), DB::dsInsert);
    Checklist().FieldByName("CNAME")->SetAsString("Tang, Blue");
    Checklist().FieldByName("TOTAL")->SetAsInteger(4);
    form_->Sightings().DBGridSightingSpeciesExit(form_->Sightings().DBGridSightingSpecies);
    EXPECT_EQ(Checklist().State(), DB::dsBrowse);

    Lines expected = kThreeSpecies;
    expected.push_back("Tang, Blue||F|F|F|4");
    EXPECT_EQ(Shown(Checklist()), Engine(expected));
    ExpectFile(ChecklistFile(), expected);
}

TEST_F(SightingsChecklist, ASightingIsStoredAtOnceUnderTheCurrentSpecies)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {Sighting("Grunt, French", "old")});
    GoToSpecies("Hamlet, Butter");
    EXPECT_FALSE(form_->Sightings().ButtonSightingDelete->Enabled());
    ShowSightingsPage();

    form_->Sightings().ButtonSightingAdd->Click();
    EXPECT_EQ(Sightings().State(), DB::dsBrowse);
    EXPECT_TRUE(form_->Sightings().ButtonSightingDelete->Enabled());
    EXPECT_EQ(form_->focusWidget(), form_->Sightings().DBGridSightingDetails) << "the new sighting is typed into at once";
    // What the new row does not say is stored as no mark and no text.
    ExpectFile(SightingsFile(), {Sighting("Grunt, French", "old"), "Hamlet, Butter|||F|F|F|||"});

    // A species typed into a new row gets its sightings as soon as it is stored.
    form_->Sightings().ButtonSightingSpeciesAdd->Click();
    Checklist().FieldByName("CNAME")->SetAsString("Tang, Blue");
    form_->Sightings().DBGridSightingSpeciesExit(form_->Sightings().DBGridSightingSpecies);
    EXPECT_TRUE(ShownDates().empty());
    form_->Sightings().ButtonSightingAdd->Click();
    Sightings().Edit();
    Sightings().FieldByName("DATE")->SetAsString("today");
    Sightings().Post();
    EXPECT_EQ(ShownDates(), (Lines{"today"}));
    ExpectFile(SightingsFile(),
               {Sighting("Grunt, French", "old"), "Hamlet, Butter|||F|F|F|||", "Tang, Blue|today||F|F|F|||"});
}

TEST_F(SightingsChecklist, AnEmptyChecklistOffersNothingToDeleteOrAddTo)
{
    EXPECT_FALSE(form_->Sightings().ButtonSightingSpeciesDelete->Enabled());
    EXPECT_FALSE(form_->Sightings().ButtonSightingAdd->Enabled());
    EXPECT_FALSE(form_->Sightings().ButtonSightingDelete->Enabled());
    // The handlers themselves do nothing then, and ask nothing.
    ScriptedMessageBoxes boxes({IDYES, IDYES});
    form_->Sightings().ButtonSightingAddClick(form_->Sightings().ButtonSightingAdd);
    form_->Sightings().ButtonSightingDeleteClick(form_->Sightings().ButtonSightingDelete);
    form_->Sightings().ButtonSightingSpeciesDeleteClick(form_->Sightings().ButtonSightingSpeciesDelete);
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_TRUE(Sightings().IsEmpty());
    form_->Sightings().ButtonSightingSpeciesAdd->Click();
    EXPECT_TRUE(form_->Sightings().ButtonSightingSpeciesDelete->Enabled());
    EXPECT_TRUE(form_->Sightings().ButtonSightingAdd->Enabled());
}

TEST_F(SightingsChecklist, DeletingASightingAsksAndRemovesOnlyThatRowFromTheFile)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    const Lines sightings = {Sighting("Grunt, French", "a"), Sighting("Hamlet, Butter", "b"),
                             Sighting("Grunt, French", "c")};
    Prepare(kThreeSpecies, sightings);
    ASSERT_EQ(ShownDates(), (Lines{"a", "c"}));
    const std::string before = ReadBytes(SightingsFile());

    std::string question;
    ClickAnswering(form_->Sightings().ButtonSightingDelete, IDNO, &question);
    EXPECT_EQ(question,
              "Are you sure that you want to delete the selected sighting? It cannot be retrieved after deletion.");
    EXPECT_EQ(ReadBytes(SightingsFile()), before);
    EXPECT_EQ(ShownDates(), (Lines{"a", "c"}));

    ClickAnswering(form_->Sightings().ButtonSightingDelete, IDYES);
    EXPECT_EQ(ShownDates(), (Lines{"c"}));
    EXPECT_TRUE(form_->Sightings().ButtonSightingDelete->Enabled());
    // Packed: the file holds the two other rows and no deleted one.
    ExpectFile(SightingsFile(), {Sighting("Hamlet, Butter", "b"), Sighting("Grunt, French", "c")});
    EXPECT_EQ(Sightings().RecCount(), 2);

    ClickAnswering(form_->Sightings().ButtonSightingDelete, IDYES);
    EXPECT_TRUE(ShownDates().empty());
    EXPECT_FALSE(form_->Sightings().ButtonSightingDelete->Enabled());
    ExpectFile(SightingsFile(), {Sighting("Hamlet, Butter", "b")});
}

TEST_F(SightingsChecklist, DeletingASpeciesAsksAndRemovesItsRowAndItsSightings)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    const Lines sightings = {Sighting("Grunt, French", "a"), Sighting("Hamlet, Butter", "b"),
                             Sighting("Grunt, French", "c"), Sighting("Grunt, French X", "d")};
    Prepare(kThreeSpecies, sightings);
    const std::string checklistBefore = ReadBytes(ChecklistFile()), sightingsBefore = ReadBytes(SightingsFile());

    std::string question;
    ClickAnswering(form_->Sightings().ButtonSightingSpeciesDelete, IDNO, &question);
    EXPECT_EQ(question,
              "Are you sure that you want to delete the selected species? It cannot be retrieved after deletion.");
    EXPECT_EQ(ReadBytes(ChecklistFile()), checklistBefore);
    EXPECT_EQ(ReadBytes(SightingsFile()), sightingsBefore);

    ClickAnswering(form_->Sightings().ButtonSightingSpeciesDelete, IDYES);
    ExpectFile(ChecklistFile(), {kThreeSpecies[1], kThreeSpecies[2]});
    ExpectFile(SightingsFile(), {Sighting("Hamlet, Butter", "b"), Sighting("Grunt, French X", "d")});
    // The list stands on its new first row, whose sightings are shown.
    EXPECT_EQ(Checklist().FieldByName("CNAME")->AsString(), "Hamlet, Butter");
    EXPECT_EQ(ShownDates(), (Lines{"b"}));

    ClickAnswering(form_->Sightings().ButtonSightingSpeciesDelete, IDYES);
    ClickAnswering(form_->Sightings().ButtonSightingSpeciesDelete, IDYES);
    ExpectFile(ChecklistFile(), {});
    ExpectFile(SightingsFile(), {Sighting("Grunt, French X", "d")});
    EXPECT_FALSE(form_->Sightings().ButtonSightingSpeciesDelete->Enabled());
    EXPECT_FALSE(form_->Sightings().ButtonSightingAdd->Enabled());
    EXPECT_FALSE(form_->Sightings().ButtonSightingDelete->Enabled());
}

TEST_F(SightingsChecklist, DeletingOneOfTwoRowsOfANameKeepsTheirSightings)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    const Lines checklist = {"Grunt, French|one||||", "Grunt, French|two||||"};
    Prepare(checklist, {Sighting("Grunt, French", "a")});
    ClickAnswering(form_->Sightings().ButtonSightingSpeciesDelete, IDYES);
    ExpectFile(ChecklistFile(), {checklist[1]});
    ExpectFile(SightingsFile(), {Sighting("Grunt, French", "a")});
    EXPECT_EQ(ShownDates(), (Lines{"a"}));
}

TEST_F(SightingsChecklist, ANewRowDeletedBeforeItIsStoredTakesNoSightingsWithIt)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare({"|blank name||||"}, {Sighting("", "blank")});
    form_->Sightings().ButtonSightingSpeciesAdd->Click();
    ASSERT_EQ(Checklist().State(), DB::dsInsert);
    // A new row has an empty name, so it shows the sightings of the empty name.
    EXPECT_EQ(ShownDates(), (Lines{"blank"}));
    ClickAnswering(form_->Sightings().ButtonSightingSpeciesDelete, IDYES);
    EXPECT_EQ(Checklist().State(), DB::dsBrowse);
    ExpectFile(ChecklistFile(), {"|blank name||||"});
    ExpectFile(SightingsFile(), {Sighting("", "blank")});
}

TEST_F(SightingsChecklist, ATableLockedByAnotherProgramRefusesTheDeleteAndKeepsBothFiles)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    const Lines sightings = {Sighting("Grunt, French", "a"), Sighting("Hamlet, Butter", "b")};
    Prepare(kThreeSpecies, sightings);
    const std::string checklistBefore = ReadBytes(ChecklistFile()), sightingsBefore = ReadBytes(SightingsFile());
    for (const std::string& file : {ChecklistFile(), SightingsFile()}) {
        SCOPED_TRACE(file);
        OtherProgram other(file);
        ASSERT_TRUE(other.Table().FLock());
        {
            ScriptedMessageBoxes boxes({IDYES});
            EXPECT_THROW(form_->Sightings().ButtonSightingSpeciesDeleteClick(form_->Sightings().ButtonSightingSpeciesDelete),
                         SightingsLog::ESightingsLogError);
        }
        {
            // A single sighting: its own lock is refused.
            ScriptedMessageBoxes boxes({IDYES});
            if (file == SightingsFile()) {
                EXPECT_THROW(form_->Sightings().ButtonSightingDeleteClick(form_->Sightings().ButtonSightingDelete), Utzfds::ELockFailed);
            }
        }
        EXPECT_EQ(ReadBytes(ChecklistFile()), checklistBefore);
        EXPECT_EQ(ReadBytes(SightingsFile()), sightingsBefore);
        EXPECT_EQ(Shown(Checklist()), Engine(kThreeSpecies));
        EXPECT_EQ(ShownDates(), (Lines{"a"}));
        EXPECT_TRUE(form_->Sightings().ButtonSightingSpeciesDelete->Enabled());
    }
    // Once the other program lets go, the same delete goes through.
    ClickAnswering(form_->Sightings().ButtonSightingSpeciesDelete, IDYES);
    ExpectFile(ChecklistFile(), {kThreeSpecies[1], kThreeSpecies[2]});
    ExpectFile(SightingsFile(), {Sighting("Hamlet, Butter", "b")});
}

// Another program deletes the only sighting shown: after a refresh "Delete Sighting" is off
// over the empty grid; a sighting it adds turns the button on again at the next refresh.
TEST_F(SightingsChecklist, DeleteSightingFollowsTheRowsAnotherProgramLeaves)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {Sighting("Grunt, French", "a")});
    ShowSightingsPage();
    Checklist().First();
    ASSERT_EQ(ShownDates(), (Lines{"a"}));
    ASSERT_TRUE(form_->Sightings().ButtonSightingDelete->Enabled());
    OtherProgram other(SightingsFile());
    Utzfds::TTzDbf& theirs = other.Table();
    {
        Tzcommon::TAutoHaltOff quiet;
        theirs.First();
        theirs.Delete();
    }
    Sightings().Refresh();
    EXPECT_TRUE(Sightings().IsEmpty());
    EXPECT_FALSE(form_->Sightings().ButtonSightingDelete->Enabled()) << "enabled over an empty grid";
    {
        Tzcommon::TAutoHaltOff quiet;
        theirs.Append();
        theirs.FieldByName(SightingsLog::kName)->SetAsString("Grunt, French");
        theirs.FieldByName("DATE")->SetAsString("c");
        theirs.Post();
    }
    Sightings().Refresh();
    EXPECT_EQ(ShownDates(), (Lines{"c"}));
    EXPECT_TRUE(form_->Sightings().ButtonSightingDelete->Enabled());
    form_->hide();
}

TEST_F(SightingsChecklist, APackThatFailsLeavesTheDeletedRowHiddenAndTheFileWhole)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    const Lines sightings = {Sighting("Grunt, French", "a"), Sighting("Grunt, French", "b")};
    struct Case {
        const char* what;
        FileModel::TFault fault;
    };
    const Lines listing = Listing();
    const Case cases[] = {{"short write of the new file", FileModel::TFault::ShortWrite},
                          {"failed flush", FileModel::TFault::FlushFails},
                          {"failed rename", FileModel::TFault::ReplaceFails}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(kThreeSpecies, sightings);
        // The mark of the deleted row reaches the file; the pack after it is what fails.
        FileModel::InjectFault(c.fault, c.fault == FileModel::TFault::ShortWrite ? 1 : 0);
        try {
            // A full disk is reported (the header cannot be written either); the rest is quiet.
            ClickAnswering(form_->Sightings().ButtonSightingDelete, IDYES);
        } catch (const std::exception& e) {
            EXPECT_NE(c.fault, FileModel::TFault::ReplaceFails) << e.what();
        }
        FileModel::InjectFault(FileModel::TFault::None);
        EXPECT_EQ(ShownDates(), (Lines{"b"}));
        ExpectFile(SightingsFile(), {sightings[1]});
        EXPECT_EQ(Listing(), listing) << "a scratch file was left beside the tables";
        // Start the next case from the tables as the peer writes them.
        Checklist().Close();
        Sightings().Close();
        std::filesystem::copy_file(TestPaths::SourceDir() / "data/database/date-loc.dbf", SightingsFile(),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(TestPaths::SourceDir() / "data/database/sighting.dbf", ChecklistFile(),
                                   std::filesystem::copy_options::overwrite_existing);
        Sightings().Open();
        Checklist().Open();
    }
}

TEST_F(SightingsChecklist, AnInterruptedWriteKeepsTheSightingToStoreAgain)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {Sighting("Grunt, French", "a")});

    FileModel::InjectFault(FileModel::TFault::ShortWrite, 10);
    EXPECT_THROW(form_->Sightings().ButtonSightingAddClick(form_->Sightings().ButtonSightingAdd), std::exception);
    FileModel::InjectFault(FileModel::TFault::None);
    // Nothing half-written; the new row is still there to be stored.
    ExpectFile(SightingsFile(), {Sighting("Grunt, French", "a")});
    ASSERT_EQ(Sightings().State(), DB::dsInsert);
    Sightings().FieldByName("DATE")->SetAsString("retry");

    // Closing the window stores it.
    Forms::TCloseAction action = Forms::TCloseAction::caHide;
    form_->FormClose(form_, action);
    EXPECT_EQ(action, Forms::TCloseAction::caHide);
    ExpectFile(SightingsFile(), {Sighting("Grunt, French", "a"), "Grunt, French|retry||F|F|F|||"});
}

// Every road by which the grids write the log, on a full disk and with the engine's halt on as
// the program runs it: each is a box naming the cause; the engine never halts; the row keeps
// what was typed, and the file is as it was.  Once the disk has room, the same key stores it.
TEST_F(SightingsChecklist, AFullDiskUnderTheGridsWritesIsABoxAndKeepsWhatWasTyped)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    struct Road {
        const char* what;
        bool newSighting;  // a new sighting row (append) or the first checklist row (replace)
        int column;        // the grid's column typed into
        const char* typed;
        const char* field;
    };
    const Road roads[] = {{"a place typed into a new sighting and Enter", true, 2, "Full Reef", "LOCATION"},
                          {"a total typed into the checklist and Enter", false, 6, "42", "TOTAL"}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        PrepareAfresh(kThreeSpecies, {});
        ShowSightingsPage();
        ASSERT_TRUE(Tzcommon::AutoHalt);
        int halts = 0;
        Tzcommon::Set_ErrorHandler_To([&halts] { ++halts; });
        struct Restore {
            ~Restore()
            {
                FileModel::TFile::SimulateDiskFull(false);
                Tzcommon::Set_ErrorHandler_To(nullptr);
            }
        } restore;
        const std::string checklistBefore = ReadBytes(ChecklistFile()), sightingsBefore = ReadBytes(SightingsFile());
        auto* grid = road.newSighting ? form_->Sightings().DBGridSightingDetails : form_->Sightings().DBGridSightingSpecies;
        Utzfds::TTzDbf& table = road.newSighting ? Sightings() : Checklist();
        FileModel::TFile::SimulateDiskFull(true);
        if (road.newSighting) {
            // The button's own write fails first, as in the user's try.
            EXPECT_THROW(form_->Sightings().ButtonSightingAddClick(form_->Sightings().ButtonSightingAdd), std::exception);
            ASSERT_EQ(Sightings().State(), DB::dsInsert);
        }
        grid->SetFocus();
        GridTest::ClickCell(*grid, road.column, 1);
        GridTest::Type(*grid, road.typed);
        {
            ScriptedMessageBoxes boxes({RuntimeHooks::IDOK});
            testing::internal::CaptureStderr();
            GridTest::Key(*grid, Qt::Key_Return);
            const std::string log = testing::internal::GetCapturedStderr();
            ASSERT_EQ(boxes.Log().size(), 1u) << "the failed write was not told";
            const std::string& told = boxes.Log()[0].text;
            for (const std::string& part : {std::string("Disk Full"), std::filesystem::path(table.DbfFileName()).filename().string(), std::string("Free some space")})
                EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
            // The cause in the user's words; the engine's routine stays in the program's log.
            EXPECT_EQ(told.find(" ["), std::string::npos) << told;
            EXPECT_NE(log.find(" ["), std::string::npos) << log;
        }
        EXPECT_EQ(halts, 0) << "the write ran with the engine's halt on";
        EXPECT_NE(table.State(), DB::dsBrowse);
        EXPECT_EQ(table.FieldByName(road.field)->AsString(), road.typed);
        EXPECT_EQ(ReadBytes(ChecklistFile()), checklistBefore);
        EXPECT_EQ(ReadBytes(SightingsFile()), sightingsBefore);

        FileModel::TFile::SimulateDiskFull(false);
        ScriptedMessageBoxes none;
        table.Post();
        EXPECT_TRUE(none.Log().empty()) << none.Log()[0].text;
        EXPECT_EQ(table.State(), DB::dsBrowse);
        if (road.newSighting)
            ExpectFile(SightingsFile(), {"Grunt, French||Full Reef|F|F|F|||"});
        else
            ExpectFile(ChecklistFile(), {"Grunt, French|Haemulon flavolineatum|T|F|F|42", kThreeSpecies[1], kThreeSpecies[2]});
        form_->hide();
    }
}

// A count wider than Total # or a letter the log's code page lacks, typed and Enter: one box
// that names the column (and the largest count), the cell keeps the text and the files are as
// they were.  A letter no text of the program holds is refused as it is typed.
TEST_F(SightingsChecklist, ACountOrALetterTheLogCannotHoldIsRefusedByItsColumn)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    struct Case {
        const char* typed;  // code page 1252
        bool sighting;      // into a new sighting's Location, else the first checklist row's Total #
        std::vector<std::string> said;
    };
    const Case cases[] = {{"123456", false, {"'Total #'", "99999"}},
                          {"100000", false, {"'Total #'", "99999"}},
                          {"M\xe3" "e d'\xc1gua", true, {"'Location'", "\xe3", "\xc1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PrepareAfresh(kThreeSpecies, {});
        ShowSightingsPage();
        auto* grid = c.sighting ? form_->Sightings().DBGridSightingDetails : form_->Sightings().DBGridSightingSpecies;
        if (c.sighting)
            form_->Sightings().ButtonSightingAdd->Click();
        const std::string checklistBefore = ReadBytes(ChecklistFile()), sightingsBefore = ReadBytes(SightingsFile());
        grid->SetFocus();
        GridTest::ClickCell(*grid, c.sighting ? 2 : 6, 1);
        GridTest::Type(*grid, c.typed);
        {
            ScriptedMessageBoxes boxes({RuntimeHooks::IDOK});
            GridTest::Key(*grid, Qt::Key_Return);
            ASSERT_EQ(boxes.Log().size(), 1u) << "refused without a word";
            for (const std::string& part : c.said)
                EXPECT_NE(boxes.Log()[0].text.find(part), std::string::npos) << part << " in " << boxes.Log()[0].text;
        }
        ASSERT_NE(grid->InplaceEditor(), nullptr);
        EXPECT_EQ(grid->InplaceEditor()->Text(), c.typed) << "the cell lost the text";
        EXPECT_EQ(ReadBytes(ChecklistFile()), checklistBefore);
        EXPECT_EQ(ReadBytes(SightingsFile()), sightingsBefore);
        GridTest::Key(*grid, Qt::Key_Escape);
        GridTest::Key(*grid, Qt::Key_Escape);
        form_->hide();
    }

    // Letters outside the program's code page never reach the cell, as the first key of a cell
    // or within its text.
    PrepareAfresh(kThreeSpecies, {});
    ShowSightingsPage();
    auto* grid = form_->Sightings().DBGridSightingDetails;
    form_->Sightings().ButtonSightingAdd->Click();
    grid->SetFocus();
    GridTest::ClickCell(*grid, 2, 1);
    const auto typeLetter = [&](char16_t letter) { GridTest::Key(*grid, Qt::Key_unknown, Qt::NoModifier, QString(QChar(letter))); };
    typeLetter(u'\u0151');  // o with double acute
    GridTest::Type(*grid, "Reef");
    typeLetter(u'\u9b5a');  // fish
    GridTest::Type(*grid, "s");
    ScriptedMessageBoxes none;
    GridTest::Key(*grid, Qt::Key_Return);
    EXPECT_TRUE(none.Log().empty()) << none.Log()[0].text;
    ExpectFile(SightingsFile(), {"Grunt, French||Reefs|F|F|F|||"});
    form_->hide();
}

TEST_F(SightingsChecklist, WhatIsTypedIntoASightingIsStoredWhenAnotherSpeciesIsChosen)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {Sighting("Grunt, French", "a"), Sighting("Hamlet, Butter", "b")});
    Sightings().Edit();
    Sightings().FieldByName("COMMENTS")->SetAsString("under the ledge");
    GoToSpecies("Hamlet, Butter");
    EXPECT_EQ(ShownDates(), (Lines{"b"}));
    ExpectFile(SightingsFile(), {"Grunt, French|a|Reef|F|F|F|||under the ledge", Sighting("Hamlet, Butter", "b")});
    // The same when a view is chosen while a checklist row is being typed.
    Checklist().Edit();
    Checklist().FieldByName("TOTAL")->SetAsInteger(5);
    ClickRadio(form_->Sightings().RadioSightingSeen);
    EXPECT_EQ(Shown(Checklist()), Engine({kThreeSpecies[0], "Hamlet, Butter|Hypoplectrus unicolor|F|F|F|5"}));
}

TEST_F(SightingsChecklist, ClosingTheWindowStoresTheEditsOfBothTables)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {Sighting("Grunt, French", "a")});
    Checklist().Edit();
    Checklist().FieldByName("TOTAL")->SetAsInteger(7);
    Sightings().Edit();
    Sightings().FieldByName("LOCATION")->SetAsString("Wall");
    ScriptedMessageBoxes boxes;
    form_->Close();
    EXPECT_TRUE(boxes.Log().empty());
    ExpectFile(ChecklistFile(), {"Grunt, French|Haemulon flavolineatum|T|F|F|7", kThreeSpecies[1], kThreeSpecies[2]});
    ExpectFile(SightingsFile(), {"Grunt, French|a|Wall|F|F|F|||"});
}

TEST_F(SightingsChecklist, AnEditThatCannotBeStoredAtExitIsLostOnlyWhenTheUserSaysSo)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {});
    const std::string before = ReadBytes(ChecklistFile());
    OtherProgram other(ChecklistFile());
    ASSERT_TRUE(other.Table().FLock());
    Checklist().Edit();
    Checklist().FieldByName("TOTAL")->SetAsInteger(9);

    for (int answer : {IDNO, IDYES}) {
        ScriptedMessageBoxes boxes({answer});
        Forms::TCloseAction action = Forms::TCloseAction::caHide;
        form_->FormClose(form_, action);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_NE(boxes.Log()[0].text.find("could not be saved"), std::string::npos) << boxes.Log()[0].text;
        EXPECT_EQ(ReadBytes(ChecklistFile()), before);
        if (answer == IDNO) {
            EXPECT_EQ(action, Forms::TCloseAction::caNone);
            EXPECT_EQ(Checklist().State(), DB::dsEdit);
            EXPECT_EQ(Checklist().FieldByName("TOTAL")->AsInteger(), 9);
        } else {
            EXPECT_EQ(action, Forms::TCloseAction::caHide);
            EXPECT_EQ(Checklist().State(), DB::dsBrowse);
        }
    }
}

TEST_F(SightingsChecklist, TheResetWritesOneRowPerSpeciesOfTheTreeAndEmptiesTheSightings)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {Sighting("Grunt, French", "a")});
    // A family node and a name of no species get no row; the first node gets one.
    TreeHolds({"Doctorfish", "Angelfishes", "Surgeonfish, Ocean", "No such fish", "Acanthurus chirurgus"});
    ClickRadio(form_->Sightings().RadioSightingSeen);
    const std::string checklistBefore = ReadBytes(ChecklistFile()), sightingsBefore = ReadBytes(SightingsFile());

    const auto reset = [&](int answer) {
        ScriptedMessageBoxes boxes({answer});
        form_->MenuItemClearSightings->OnClick(form_->MenuItemClearSightings);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, "All your sightings data will be lost and the list will be reset. Proceed?");
        EXPECT_EQ(boxes.Log()[0].caption, "Confirm");
    };
    reset(IDNO);
    EXPECT_EQ(ReadBytes(ChecklistFile()), checklistBefore);
    EXPECT_EQ(ReadBytes(SightingsFile()), sightingsBefore);
    EXPECT_TRUE(form_->Sightings().RadioSightingSeen->Checked());

    reset(IDYES);
    // The species' browser and scientific names, as an independent reader finds them in
    // the species table under the codes of the names.
    const TestCommands::CommandResult fish = TestCommands::RunCommand(
        kPython + " -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1], encoding='cp437'):\n"
                  "    print(r['ID'] + '|' + r['BNAME'].rstrip() + '|' + r['SNAME'].rstrip())\" " +
        TestCommands::ShellQuote((dir_.path() / "database/fishdata.dbf").string()));
    ASSERT_EQ(fish.Status, 0);
    std::map<std::string, std::string> byCode;
    std::istringstream in(fish.Output);
    for (std::string line; std::getline(in, line);)
        byCode[line.substr(0, 6)] = line.substr(7);
    // No marks, no total.
    const Lines expected = {byCode["001-01"] + "|F|F|F|0", byCode["001-02"] + "|F|F|F|0", byCode["001-01"] + "|F|F|F|0"};
    ExpectFile(ChecklistFile(), expected);
    ExpectFile(SightingsFile(), {});
    EXPECT_TRUE(form_->Sightings().RadioSightingAll->Checked());
    EXPECT_EQ(Shown(Checklist()), Engine(expected));
    EXPECT_FALSE(Checklist().ControlsDisabled());
    EXPECT_FALSE(Sightings().ControlsDisabled());
    EXPECT_EQ(form_->ProgressBar->Position(), 0);
    // Every row is unsighted.
    ClickRadio(form_->Sightings().RadioSightingUnseen);
    EXPECT_EQ(Shown(Checklist()), Engine(expected));
    // The sightings follow the list again.
    ClickRadio(form_->Sightings().RadioSightingAll);
    form_->Sightings().ButtonSightingAdd->Click();
    EXPECT_EQ(PeerRows(SightingsFile()), (Lines{byCode["001-01"].substr(0, byCode["001-01"].find('|')) + "|||F|F|F|||"}));
}

TEST_F(SightingsChecklist, AResetThatCannotEmptyATableAddsNoRows)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    const Lines sightings = {Sighting("Grunt, French", "a")};
    Prepare(kThreeSpecies, sightings);
    TreeHolds({"Doctorfish", "Surgeonfish, Ocean"});
    {
        // The sightings are open in another program: nothing is changed.
        OtherProgram other(SightingsFile());
        ScriptedMessageBoxes boxes({IDYES});
        EXPECT_THROW(form_->Sightings().MenuItemClearSightingsClick(form_->MenuItemClearSightings),
                     SightingsLog::ESightingsLogError);
    }
    ExpectFile(ChecklistFile(), kThreeSpecies);
    ExpectFile(SightingsFile(), sightings);
    EXPECT_EQ(ShownDates(), (Lines{"a"}));
    {
        // The checklist is: the sightings go as asked, the list stays as it was.
        OtherProgram other(ChecklistFile());
        ScriptedMessageBoxes boxes({IDYES});
        try {
            form_->Sightings().MenuItemClearSightingsClick(form_->MenuItemClearSightings);
            ADD_FAILURE() << "the reset went through";
        } catch (const SightingsLog::ESightingsLogError& e) {
            // The engine's own word: the file, and that another program has it open.
            const std::string why = e.what();
            EXPECT_NE(why.find("sighting.dbf"), std::string::npos) << why;
            EXPECT_NE(why.find("another program has the table open"), std::string::npos) << why;
        }
    }
    ExpectFile(ChecklistFile(), kThreeSpecies);
    ExpectFile(SightingsFile(), {});
    EXPECT_FALSE(Checklist().ControlsDisabled());
    EXPECT_TRUE(form_->Sightings().ButtonSightingSpeciesDelete->Enabled());
}

TEST_F(SightingsChecklist, AResetStoppedByAFullDiskLeavesAWholeTableAndAWorkingPage)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {});
    Lines names;
    for (int i = 0; i < 100; ++i)
        names.push_back(i % 2 ? "Doctorfish" : "Surgeonfish, Ocean");
    TreeHolds(names);
    {
        ScriptedMessageBoxes boxes({IDYES});
        // The disk fills up somewhere in the middle of the new list.
        FileModel::InjectFault(FileModel::TFault::ShortWrite, 4096);
        try {
            form_->Sightings().MenuItemClearSightingsClick(form_->MenuItemClearSightings);
            ADD_FAILURE() << "the reset went through";
        } catch (const SightingsLog::ESightingsLogError& e) {
            EXPECT_NE(std::string(e.what()).find("The species list was reset only up to"), std::string::npos)
                << e.what();
        }
        FileModel::InjectFault(FileModel::TFault::None);
    }
    // Every row that reached the file is whole and shown; the controls are live again.
    EXPECT_FALSE(Checklist().ControlsDisabled());
    EXPECT_FALSE(Sightings().ControlsDisabled());
    EXPECT_EQ(Checklist().State(), DB::dsBrowse);
    Lines shown = Shown(Checklist());
    EXPECT_GT(shown.size(), 0u);
    EXPECT_LT(shown.size(), names.size());
    EXPECT_EQ(EngineRows(ChecklistFile()), shown);
    // With room on the disk again, the next stored change brings the whole file up to date.
    Checklist().First();
    Checklist().Edit();
    Checklist().FieldByName("TOTAL")->SetAsInteger(1);
    form_->Sightings().DBGridSightingSpeciesExit(form_->Sightings().DBGridSightingSpecies);
    shown = Shown(Checklist());
    EXPECT_EQ(shown[0], "Surgeonfish, Ocean|Acanthurus bahianus|F|F|F|1");
    EXPECT_EQ(Engine(PeerRows(ChecklistFile())), shown);
    // The sightings follow the list again.
    form_->Sightings().ButtonSightingAdd->Click();
    EXPECT_EQ(ShownDates().size(), 1u);
}

// Another program opens the checklist at the moment the reset, both tables emptied, takes it
// for itself alone: the exclusive open is refused.  The user is told in a box that names the
// file, and the checklist stays open and takes the next row.
TEST_F(SightingsChecklist, AResetRefusedTheChecklistAloneLeavesItOpenAndUsable)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {Sighting("Grunt, French", "a")});
    ShowSightingsPage();
    std::optional<OtherProgram> other;
    SightingsLog::BeforeHoldingAlone = [&](Utzfds::TTzDbf& table) {
        if (&table == &Checklist() && !other)
            other.emplace(ChecklistFile());
    };
    struct Restore {
        ~Restore() { SightingsLog::BeforeHoldingAlone = nullptr; }
    } restore;
    {
        ScriptedMessageBoxes boxes({IDYES, RuntimeHooks::IDOK});
        Classes::SafeInvoke(nullptr, [&] { form_->Sightings().MenuItemClearSightingsClick(form_->MenuItemClearSightings); });
        ASSERT_TRUE(other.has_value()) << "the reset never took the checklist alone";
        ASSERT_EQ(boxes.Log().size(), 2u) << "the refused reset was not told";
        const std::string& told = boxes.Log()[1].text;
        for (const char* part : {"species list was not reset", "sighting.dbf", "in use by another program"})
            EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
    }
    other.reset();
    ASSERT_TRUE(Checklist().Active()) << "the checklist was left closed";
    EXPECT_FALSE(Checklist().ControlsDisabled());
    EXPECT_EQ(Shown(Checklist()), Lines{});
    ExpectFile(SightingsFile(), {});
    // Still shared and writable: a species added is stored and read by the peers.
    form_->Sightings().ButtonSightingSpeciesAddClick(form_->Sightings().ButtonSightingSpeciesAdd);
    Checklist().FieldByName(SightingsLog::kName)->SetAsString("Doctorfish");
    Checklist().Post();
    EXPECT_EQ(PeerRows(ChecklistFile()), (Lines{"Doctorfish||F|F|F|0"}));
    form_->hide();
}

// The other process of the killed reset: does nothing unless started by that test.
TEST(SightingsResetChild, ResetsTheLogOfTheNamedFolder)
{
    const char* folder = std::getenv(kResetChildEnv);
    if (!folder)
        GTEST_SKIP() << "runs only as the child process of the killed reset";
    ProgramStartup::StartUnits();
    Ucommon::SilentMode(Ucommon::smOn);
    {
        MainTables::TDbfMainTables tables;
        for (MainTables::TMainTable t : {MainTables::mtSightingDetails, MainTables::mtSightingSpecies}) {
            tables.SetDbfFileName(t, (std::filesystem::path(folder) / MainTables::kTableFiles[t]).string());
            tables.Open(t);
            ASSERT_FALSE(tables.OpenedReadOnly(t)) << MainTables::kTableFiles[t] << " opened for reading only";
        }
        SightingsLog::TSightingsTables(tables.Table(MainTables::mtSightingSpecies),
                                       tables.Table(MainTables::mtSightingDetails))
            .Reset(ResetChildEntries());
        // What the parent's traced run counts on: a row per entry and no sighting left.
        EXPECT_EQ(tables.Table(MainTables::mtSightingSpecies).RecordCount(), kResetChildRows);
        EXPECT_EQ(tables.Table(MainTables::mtSightingDetails).RecordCount(), 0);
    }
    ProgramStartup::ShutDownUnits();
}

// The reset killed at the write of its middle row and at the next row's (strace kills pwrite64
// by its ordinal, found from a first run traced whole): the rows written are past the header's
// count, and the next open of the table as the program opens it, and its close, leave a header
// that counts every whole row, so that dbfread (which reads to the end mark) and python-dbf
// (which goes by the count) read the same rows.
TEST_F(SightingsChecklist, AResetKilledAtAWriteLeavesATableTheNextOpenCountsRight)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    if (TestCommands::RunCommand("command -v strace >/dev/null").Status != 0)
        GTEST_SKIP() << "strace is needed";
    // Only the child has the tables open: a reset empties no table another program holds.
    Checklist().Close();
    Sightings().Close();
    const std::string checklist = ReadBytes(ChecklistFile()), sightings = ReadBytes(SightingsFile());
    const auto restore = [&] {
        std::ofstream(ChecklistFile(), std::ios::binary | std::ios::trunc) << checklist;
        std::ofstream(SightingsFile(), std::ios::binary | std::ios::trunc) << sightings;
    };
    const std::string folder = (dir_.path() / "database").string();
    const std::string child = KillAtCall::kNoLeakCheck + kResetChildEnv + "=" + TestCommands::ShellQuote(folder) + " strace -f -qq ";
    const std::string self = " /proc/" + std::to_string(::getpid()) +
                             "/exe --gtest_filter=SightingsResetChild.* --gtest_brief=1 >/dev/null 2>&1";

    const std::string trace = dir_ / "trace.txt";
    ASSERT_EQ(TestCommands::RunCommand(child + "-e trace=pwrite64 -o " + trace + self).Status, 0);
    ExpectFile(ChecklistFile(), ResetChildRows(kResetChildRows));
    // The writes of the rows, by their length.
    std::vector<TracedWrite> rows;
    for (const TracedWrite& w : TracedWrites(ReadBytes(trace)))
        if (w.Size == CountsOf(checklist).RecordLength)
            rows.push_back(w);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kResetChildRows)) << ReadBytes(trace);
    const TracedWrite middle = rows[kResetChildRows / 2 - 1];

    bool headerShort = false;
    for (const int ordinal : {middle.Ordinal, middle.Ordinal + 1}) {
        SCOPED_TRACE("killed at pwrite64 #" + std::to_string(ordinal));
        restore();
        EXPECT_NE(TestCommands::RunCommand(child + "-o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=" +
                                           std::to_string(ordinal) + self)
                      .Status,
                  0);
        const FileCounts killed = CountsOf(ReadBytes(ChecklistFile()));
        headerShort = headerShort || static_cast<long>(killed.Header) < killed.Records;
        {
            // The program's next start opens the tables and closes them.
            MainTables::TDbfMainTables tables;
            for (MainTables::TMainTable t : {MainTables::mtSightingDetails, MainTables::mtSightingSpecies}) {
                tables.SetDbfFileName(t, (dir_.path() / "database" / MainTables::kTableFiles[t]).string());
                tables.Open(t);
            }
        }
        ExpectFile(ChecklistFile(), ResetChildRows(static_cast<std::size_t>(killed.Records)));
        EXPECT_EQ(killed.Records, ordinal == middle.Ordinal ? kResetChildRows / 2 - 1 : kResetChildRows / 2);
    }
    EXPECT_TRUE(headerShort) << "no kill left a row the header did not count";
    restore();
    Sightings().Open();
    Checklist().Open();
}

TEST_F(SightingsChecklist, ThePageWithRowsRendersToAPicture)
{
    if (!PeersThere())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with python3-dbf and python3-dbfread is needed";
    Prepare(kThreeSpecies, {"Grunt, French|12/03/2024|Bonaire|T||F|school|09:30|near the wreck",
                            "Grunt, French|14/03/2024|Klein Bonaire||T|||14:10|two adults"});
    ShowSightingsPage();
    const QImage shot = PictureChecks::Render(form_);
    ASSERT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / "main-sightings-rows.png").string())));
    // Below the titles, the grids' rows carry text: three species, two sightings.
    const auto rowsInk = [&](auto* grid, int rows) {
        QRect area = PictureChecks::AreaIn(grid, form_);
        area.setTop(area.top() + grid->RowHeights(0));  // below the title row
        area.setHeight(rows * grid->DefaultRowHeight());
        return PictureChecks::Ink(shot, area);
    };
    EXPECT_GT(rowsInk(form_->Sightings().DBGridSightingSpecies, 3), 3 * 150);
    EXPECT_GT(rowsInk(form_->Sightings().DBGridSightingDetails, 2), 2 * 150);
    // The rows' lines alone would pass that: each name, date and place is written in its cell.
    const auto cellInk = [&](auto* grid, int col, int row) {
        const auto cell = grid->CellRect(col, row);
        const QPoint at = PictureChecks::AreaIn(grid, form_).topLeft();
        constexpr int kInset = 3;  // off the cell's lines
        return PictureChecks::Ink(shot, QRect(at.x() + cell.Left + kInset, at.y() + cell.Top + kInset,
                                              cell.Width() - 2 * kInset, cell.Height() - 2 * kInset));
    };
    for (int row = 1; row <= 3; ++row)
        for (int col : {1, 2}) {
            SCOPED_TRACE("species row " + std::to_string(row) + " column " + std::to_string(col));
            EXPECT_GT(cellInk(form_->Sightings().DBGridSightingSpecies, col, row), 20);
        }
    for (int row = 1; row <= 2; ++row)
        for (int col : {1, 2}) {
            SCOPED_TRACE("sighting row " + std::to_string(row) + " column " + std::to_string(col));
            EXPECT_GT(cellInk(form_->Sightings().DBGridSightingDetails, col, row), 20);
        }
    form_->hide();
}

}  // namespace SightingsChecklistTestSource
