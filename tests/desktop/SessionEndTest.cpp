// How a run ends beside the desktop session and other programs, on the built program under a
// private X server with its window manager, driven by real keys and clicks: every way a
// session ends (SIGHUP, SIGTERM and SIGHUP at once in either order, the X server going away)
// stores the cell being typed, closes the tables, leaves no semaphore file and ends with
// status 0; another program (python3-dbf) that packs or empties the sightings table while a
// cell is typed never has its rows overwritten and never ends the guide.  Tables are read back
// with dbfread.
#include "tests/common/TestPaths.h"
#include "tests/desktop/GuideDesktop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SessionEndTestSource {

using Desktop::Program;
using Desktop::WaitFor;
using Desktop::kSightingAdd;

namespace {

namespace fs = std::filesystem;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

// The sightings grid's first row's Location cell, and about the step to the next row (a click
// there lands on the second row for any pitch from 12 to 30 pixels).
const QPoint kSightingLocation{162, 258};
constexpr int kGridRowPitch = 17;

// The semaphore files the shared tables log into (fishdata.@S@ and its kin) left in folder.
std::vector<std::string> SemaphoreFiles(const fs::path& folder)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".@") != std::string::npos)
            left.push_back(entry.path().filename().string());
    return left;
}

class SessionEnd : public Desktop::GuideDesktop {
protected:
    void TearDown() override
    {
        if (program_ && program_->Alive()) {
            EXPECT_EQ(program_->End(), 0) << program_->Log();
        }
    }

    // The log with one species and a sighting whose place is typed and not left.
    void TypeAPlaceAndStay(const std::string& place) const
    {
        OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
        Click(OnInner(kSightingAdd));
        Click(OnInner(kSightingLocation));
        program_->Type(place);
    }

    std::string Sightings() const { return Desktop::TableRows(program_->Database() / "date-loc.dbf"); }

    // The end as a session's end sees it: status 0, the place stored, no semaphore file left.
    void ExpectAnOrderlyEndKeeping(const std::string& place)
    {
        EXPECT_EQ(program_->WaitForEnd(), 0) << program_->Log();
        const std::string rows = Sightings();
        EXPECT_NE(rows.find("LOCATION=" + place), std::string::npos) << rows << program_->Log();
        EXPECT_EQ(SemaphoreFiles(program_->Database()), std::vector<std::string>{}) << program_->Log();
    }
};

// The signals a session's end sends, in the order it sends them: each stores the place typed.
struct SignalsCase {
    const char* name;
    std::vector<int> sent;  // at once, one after another
};

class SessionSignals : public SessionEnd, public ::testing::WithParamInterface<SignalsCase> {};

TEST_P(SessionSignals, StoreTheCellBeingTypedAndEndInOrder)
{
    const SignalsCase c = GetParam();
    const std::string place = std::string(c.name) + " Reef";
    TypeAPlaceAndStay(place);
    for (int signal : c.sent)
        program_->Signal(signal);
    ExpectAnOrderlyEndKeeping(place);
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, SessionSignals,
                         ::testing::Values(SignalsCase{"Hangup", {SIGHUP}}, SignalsCase{"TermThenHangup", {SIGTERM, SIGHUP}},
                                           SignalsCase{"HangupThenTerm", {SIGHUP, SIGTERM}}),
                         [](const ::testing::TestParamInfo<SignalsCase>& info) { return std::string(info.param.name); });

// The X server of the session goes away while a place is typed: the program, left without its
// display, still stores it and ends in order.  The server is the test's own, so that ending it
// leaves the other tests' server alone.
class OwnXServer : public SessionEnd {
protected:
    void SetUp() override
    {
        if (!Program::Display())
            GTEST_SKIP() << Program::NoDisplayReason();
        x_ = std::make_unique<TestPaths::ScratchDir>("x");
        const auto started = RunCommand(ShellQuote((TestPaths::SourceDir() / "tools" / "private-x").string()) + " start " +
                                        ShellQuote(x_->path().string()) + " 2>&1");
        ASSERT_EQ(started.Status, 0) << started.Output;
        const std::size_t at = started.Output.find("FG_TEST_X_DISPLAY=");
        ASSERT_NE(at, std::string::npos) << started.Output;
        const std::string display = started.Output.substr(at + 18, started.Output.find('\n', at) - at - 18);
        if (const char* before = std::getenv("FG_TEST_X_DISPLAY"))
            previous_ = before;
        ::setenv("FG_TEST_X_DISPLAY", display.c_str(), 1);
        running_ = true;
        SessionEnd::SetUp();
    }
    void TearDown() override
    {
        SessionEnd::TearDown();
        EndTheServer();
        if (previous_)
            ::setenv("FG_TEST_X_DISPLAY", previous_->c_str(), 1);
    }
    void EndTheServer()
    {
        if (!running_)
            return;
        running_ = false;
        RunCommand(ShellQuote((TestPaths::SourceDir() / "tools" / "private-x").string()) + " stop " +
                   ShellQuote(x_->path().string()));
    }

    std::unique_ptr<TestPaths::ScratchDir> x_;
    std::optional<std::string> previous_;
    bool running_ = false;
};

TEST_F(OwnXServer, TheDisplayGoingAwayStoresTheCellBeingTypedAndEndsInOrder)
{
    TypeAPlaceAndStay("Lost Display Reef");
    EndTheServer();
    ExpectAnOrderlyEndKeeping("Lost Display Reef");
}

// Another program packs or empties the sightings table while a place is typed.
class AnotherProgram : public SessionEnd {
protected:
    // python3-dbf on date-loc.dbf: the peer's change (tests/dataset/tables_peer.py).
    void Change(const std::string& how, const std::string& name) const
    {
        const auto done = RunCommand("/usr/bin/python3 " +
                                     ShellQuote((TestPaths::SourceDir() / "tests/dataset/tables_peer.py").string()) +
                                     " change " + ShellQuote((program_->Database() / "date-loc.dbf").string()) + " " +
                                     how + " " + ShellQuote(name) + " 2>&1");
        ASSERT_EQ(done.Status, 0) << done.Output;
    }
    bool SightingsHold(const std::string& text) const
    {
        return WaitFor([&] { return Sightings().find(text) != std::string::npos; });
    }
    static std::size_t Count(const std::string& rows, const std::string& text)
    {
        std::size_t n = 0;
        for (std::size_t at = rows.find(text); at != std::string::npos; at = rows.find(text, at + 1))
            ++n;
        return n;
    }
};

// Two sightings; the second's place typed; python3-dbf appends "Python X", deletes the first
// and packs, so the typed row now stands where the first stood.  Return stores the place on its
// own row where it now stands, without a box: "Python X" is kept, the place stored once.
TEST_F(AnotherProgram, APackWhileACellIsTypedNeverOverwritesItsRows)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    Click(OnInner(kSightingAdd));
    Click(OnInner(kSightingLocation));
    program_->Type("First Reef");
    program_->Key("Return");
    ASSERT_TRUE(SightingsHold("LOCATION=First Reef")) << Sightings();
    Click(OnInner(kSightingAdd));
    const QPoint second = kSightingLocation + QPoint(0, kGridRowPitch);
    Click(OnInner(second));
    program_->Type("Second Reef");
    Change("pack", "Doctorfish");  // deletes the first live row of that name, "First Reef"
    program_->Key("Return");
    ASSERT_TRUE(SightingsHold("LOCATION=Second Reef")) << Sightings() << program_->Log();
    const std::string rows = Sightings();
    EXPECT_EQ(Count(rows, "CNAME=Python X"), 1u) << rows;
    EXPECT_EQ(Count(rows, "LOCATION=Second Reef"), 1u) << rows;
    EXPECT_EQ(Count(rows, "LOCATION=First Reef"), 0u) << rows;
    EXPECT_EQ(Count(rows, "CNAME="), 2u) << rows;
    EXPECT_EQ(BoxTexts(), "");
    ASSERT_TRUE(program_->Alive()) << program_->Log();
}

// python3-dbf empties the sightings table while a place is typed; Return is a box naming the
// place, not the end of the program; the table stays empty and the program ends in order.
TEST_F(AnotherProgram, AZapWhileACellIsTypedIsABoxNotTheEnd)
{
    TypeAPlaceAndStay("Zapped Reef");
    Change("zap", "Doctorfish");
    const std::vector<std::string> before = program_->WindowIds();
    program_->Key("Return");
    const std::string said = WaitForABox();
    EXPECT_NE(said.find("Zapped Reef"), std::string::npos) << said << program_->Log();
    EXPECT_EQ(said.find("halted"), std::string::npos) << said;
    ASSERT_TRUE(CloseTheBoxSaying("Another program", before));
    ASSERT_TRUE(program_->Alive()) << program_->Log();
    EXPECT_EQ(Sightings(), "");
}

// The log's tables made read-only while the program runs (a backup tool, an administrator)
// for a user who is not root: "Clear all data..." is refused in the user's words and changes
// nothing; once the files may be written again, a place typed is stored, and the program ends
// in order.
class ReadOnlyMeanwhile : public AnotherProgram {
protected:
    void SetUp() override
    {
        if (!Desktop::CanRunAsAnotherUser())
            GTEST_SKIP() << "needs root, to start the program as another user";
        AnotherProgram::SetUp();
    }
    Desktop::ProgramOptions Options() const override
    {
        Desktop::ProgramOptions options;
        options.User = Desktop::kOtherUser;
        // The log is the user's own.
        options.BeforeStart = [](const fs::path& folder) {
            const auto give = [](const fs::path& path) {
                ASSERT_EQ(::lchown(path.c_str(), Desktop::kOtherUser, static_cast<gid_t>(Desktop::kOtherUser)), 0) << path;
            };
            give(folder / "database");
            for (const auto& entry : fs::directory_iterator(folder / "database"))
                give(entry.path());
        };
        return options;
    }
    void MakeTheTables(fs::perms perms) const
    {
        for (const char* table : {"sighting.dbf", "date-loc.dbf"})
            fs::permissions(program_->Database() / table, perms);
    }
};

TEST_F(ReadOnlyMeanwhile, ARefusedResetLeavesTheLogAsItWasAndUsable)
{
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    ASSERT_TRUE(WaitFor([&] {
        return Desktop::TableRows(program_->Database() / "sighting.dbf").find("CNAME=Doctorfish") != std::string::npos;
    }));
    const std::string checklist = Desktop::TableRows(program_->Database() / "sighting.dbf");
    MakeTheTables(fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const std::vector<std::string> before = program_->WindowIds();
    Click(OnInner(QPoint{100, 50}), 3);  // the checklist's first row
    ASSERT_TRUE(WaitFor([&] { return program_->WindowIds().size() > before.size(); })) << "no menu came";
    program_->Key("Down");
    program_->Key("Return");
    ASSERT_TRUE(CloseTheBoxSaying("All your sightings data will be lost", before));
    const std::string said = WaitForABox();
    EXPECT_NE(said.find("read-only"), std::string::npos) << said;
    EXPECT_EQ(said.find(" ["), std::string::npos) << said;
    EXPECT_EQ(said.find("Error #"), std::string::npos) << said;
    ASSERT_TRUE(CloseTheBoxSaying("not reset", before));
    EXPECT_EQ(Desktop::TableRows(program_->Database() / "sighting.dbf"), checklist);

    MakeTheTables(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    Click(OnInner(kSightingAdd));
    Click(OnInner(kSightingLocation));
    program_->Type("Writable Again Reef");
    program_->Key("Return");
    EXPECT_TRUE(SightingsHold("LOCATION=Writable Again Reef")) << Sightings() << program_->Log();
    EXPECT_EQ(BoxTexts(), "");
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->WaitForEnd(), 0) << program_->Log();
    EXPECT_EQ(SemaphoreFiles(program_->Database()), std::vector<std::string>{}) << program_->Log();
}

}  // namespace

}  // namespace SessionEndTestSource
