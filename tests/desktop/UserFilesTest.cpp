// The roads on which the guide meets the user's files and folders, on the built program under
// the private X server with its window manager, driven by real keys and clicks: two printouts
// in a row both kept, each box naming its file (read back with pdftotext); a printout that a
// user may not save; F1 with no PDF viewer set up, and with one; a settings file naming a
// Photo folder that is not there; a play list saved from the dialog's first folder; and a
// read-only install without its species index, started by a user of another uid who may not
// write it.  Boxes are read from the program's answer to the tests' query.
#include "tests/desktop/GuideDesktop.h"

#include <QImage>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace UserFilesTestSource {

using Desktop::ProgramOptions;
using Desktop::WaitFor;
using Desktop::Window;
using Desktop::kTabTools;
using Desktop::kTabShow;
using Desktop::kSightingsPrint;

namespace {

namespace fs = std::filesystem;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;

// In the slide-show page: its SAVE button.  In a detail window's client area: the picture.
const QPoint kShowSave{472, 256};
const QRect kDetailPicture{297, 7, 320, 240};
const QPoint kDetailPictureMiddle{457, 127};
constexpr const char* kSaveDialogTitle = "Save Playlist...";
// The placeholder of a picture that cannot be shown: its grey face.
constexpr QRgb kPlaceholderFace = qRgb(64, 64, 64);
constexpr int kFaceTolerance = 8, kDarkest = 16;

class UserFiles : public Desktop::GuideDesktop {
protected:
    void TearDown() override
    {
        if (program_ && program_->Alive()) {
            EXPECT_EQ(program_->End(), 0) << program_->Log();
        }
    }

    // Whether the program has no child process left, not even one that has ended and is not
    // yet collected: what it started has ended and the program has heard of it.
    bool NoChildProcessLeft() const
    {
        const std::string pid = std::to_string(program_->Pid());
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return false;
        bool none = true;
        while (const dirent* entry = ::readdir(proc)) {
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            // "PID (NAME) STATE PPID ...": the name may hold blanks, so read after its bracket.
            const std::size_t close = line.rfind(')');
            std::string state, parent;
            std::istringstream(line.substr(close + 1)) >> state >> parent;
            if (parent == pid)
                none = false;
        }
        ::closedir(proc);
        return none;
    }
    // Whether a message box of the program is shown now.
    bool ABoxIsShown() const
    {
        for (const auto& [name, control] : program_->Query())
            if (name.starts_with("MessageBox"))
                return true;
        return false;
    }
};

}  // namespace

// Printing a glossary term and then the sightings log: the second printout does not replace
// the first; each box says the file its printout went to.
TEST_F(UserFiles, TwoPrintsInARowAreBothKeptAndEachSaysWhereItWent)
{
    const fs::path first = program_->Home() / "printout.pdf", second = program_->Home() / "printout-2.pdf";
    const std::string glossary = PrintAGlossaryTerm(first);
    EXPECT_NE(glossary.find("Glossary Term: abdominal"), std::string::npos) << glossary << program_->Log();
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    const std::string log = PrintThroughTheChooser(second, [&] { Click(OnInner(kSightingsPrint)); });
    EXPECT_NE(log.find("Acanthurus chirurgus"), std::string::npos) << log << program_->Log();
    const std::string kept = RunCommand("pdftotext -layout " + ShellQuote(first.string()) + " - 2>&1").Output;
    EXPECT_NE(kept.find("Glossary Term: abdominal"), std::string::npos) << "the first printout was replaced: " << kept;
}

namespace {

// The program's view of the desktop's applications, made its own: a MIME database to tell a
// PDF by, and no program for any kind of document (no mailcap, no browser), unless the
// fixture sets one up: a viewer that notes the file it was given and ends.
class PdfDocuments : public UserFiles {
protected:
    ProgramOptions Options() const override
    {
        const fs::path root = desktop_.path();
        fs::create_directories(root / "system-share");
        fs::create_directories(root / "system-config");
        fs::create_directories(root / "user-share" / "applications");
        std::error_code ec;
        fs::create_directory_symlink("/usr/share/mime", root / "system-share" / "mime", ec);
        std::ofstream(root / "mailcap") << "";
        if (WithViewer()) {
            std::ofstream(root / "viewer") << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.viewed\"\n";
            fs::permissions(root / "viewer", fs::perms::owner_all);
            std::ofstream(root / "user-share" / "applications" / "fg-test-viewer.desktop")
                << "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" << (root / "viewer").string()
                << " %f\nMimeType=application/pdf;\n";
            std::ofstream(root / "user-share" / "applications" / "mimeapps.list")
                << "[Default Applications]\napplication/pdf=fg-test-viewer.desktop\n";
        }
        ProgramOptions options;
        options.Environment = {
            {"XDG_DATA_HOME", (root / "user-share").string()},
            {"XDG_DATA_DIRS", (root / "system-share").string()},
            {"XDG_CONFIG_DIRS", (root / "system-config").string()},
            {"MAILCAPS", (root / "mailcap").string()},
            {"BROWSER", "false"},
            {"XDG_CURRENT_DESKTOP", std::nullopt},
            {"XDG_SESSION_DESKTOP", std::nullopt},
            {"DESKTOP_SESSION", std::nullopt},
            {"KDE_FULL_SESSION", std::nullopt},
            {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
            {"MATE_DESKTOP_SESSION_ID", std::nullopt},
        };
        return options;
    }
    virtual bool WithViewer() const { return false; }
    fs::path Manual() const { return TestPaths::SourceDir() / "data" / "documentation" / "user_manual.pdf"; }
    fs::path Viewed() const { return desktop_.path() / "viewer.viewed"; }

    TestPaths::ScratchDir desktop_{"desktop-apps"};
};

class PdfViewerSetUp : public PdfDocuments {
protected:
    bool WithViewer() const override { return true; }
};

}  // namespace

// F1 opens the user manual through the desktop's opener; with no viewer set up the opener
// says so when it ends, and the user gets a box that says it.
TEST_F(PdfDocuments, F1WithoutAViewerIsAnsweredByABox)
{
    program_->KeyTo(main_, "F1");
    EXPECT_TRUE(CloseTheBoxSaying("Cannot open the document " + Manual().string() + ": " +
                                      "no program is set up to show documents of this kind.",
                                  {}))
        << program_->Log();
    EXPECT_TRUE(program_->Alive());
}

// With a viewer set up, F1 hands it the manual and no box comes once the opener has ended.
TEST_F(PdfViewerSetUp, F1HandsTheManualToTheViewerAndSaysNothing)
{
    program_->KeyTo(main_, "F1");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Viewed()); })) << program_->Log();
    std::ifstream viewed(Viewed());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(viewed), {}), Manual().string());
    ASSERT_TRUE(WaitFor([&] { return NoChildProcessLeft(); })) << "the opener's end was never collected";
    EXPECT_FALSE(ABoxIsShown()) << program_->Log();
}

namespace {

class MissingPhotoFolder : public UserFiles {
protected:
    ProgramOptions Options() const override
    {
        ProgramOptions options;
        options.Folders = {{"Photo", missing_.path() / "no-photos"}};
        return options;
    }
    std::vector<std::string> StartNotices() const override
    {
        return {(missing_.path() / "no-photos").string() +
                "/ as the Photo folder (line 7), which does not exist. The species photos cannot be shown."};
    }
    TestPaths::ScratchDir missing_{"missing-photos"};
};

}  // namespace

// The start names the missing Photo folder in a box; the detail window then shows the
// placeholder, not a black picture, and a click on it opens no window but a box that says why.
TEST_F(MissingPhotoFolder, TheStartNamesItAndTheDetailWindowShowsThePlaceholder)
{
    Choose("Doctorfish");
    ASSERT_TRUE(SlotFilled(0));
    const Window detail = NewWindowAfter([&] { ClickMain(Thumb(0)); });
    ASSERT_EQ(detail.title, Desktop::kDoctorfish) << program_->Log();
    QImage picture;
    ASSERT_TRUE(WaitFor([&] {
        picture = program_->SettledShot(detail, kDetailPicture);
        const int grey = Desktop::CountNear(picture, picture.rect(), kPlaceholderFace, kFaceTolerance);
        return !picture.isNull() && grey > picture.width() * picture.height() / 2;
    })) << "no placeholder in the detail window";
    Desktop::KeepShot(picture, "detail-placeholder");
    EXPECT_LT(Desktop::CountNear(picture, picture.rect(), qRgb(0, 0, 0), kDarkest), picture.width() * picture.height() / 10)
        << "a black picture";

    const std::vector<std::string> before = program_->WindowIds();
    program_->Click(detail, kDetailPictureMiddle.x(), kDetailPictureMiddle.y());
    EXPECT_TRUE(CloseTheBoxSaying("The picture " + (missing_.path() / "no-photos" / "001-01-01.jpg").string() +
                                      " cannot be shown: the file does not exist.",
                                  before));
    EXPECT_EQ(program_->WindowsTitled(Desktop::kDoctorfish).size(), 1u) << "a picture window opened on nothing";
}

namespace {

class DocumentsFolder : public UserFiles {
protected:
    ProgramOptions Options() const override
    {
        ProgramOptions options;
        options.BeforeStart = [](const fs::path& folder) { fs::create_directories(folder / "home" / "Documents"); };
        return options;
    }
};

}  // namespace

// "Save Playlist..." opens in the user's Documents folder: a name typed and Return saves the
// show there, not in the folder the program was started from.
TEST_F(DocumentsFolder, TheSavePlaylistDialogOpensInDocuments)
{
    Click(OnPage(kTabTools));
    Click(OnInner(kTabShow));
    const Window dialog = NewWindowAfter([&] { Click(OnInner(kShowSave)); });
    ASSERT_EQ(dialog.title, kSaveDialogTitle) << program_->Log();
    program_->ReadyFor(dialog);
    program_->Type("reef");
    program_->Key("Return");
    EXPECT_TRUE(program_->WaitUntilGone(dialog.id));
    const fs::path saved = program_->Home() / "Documents" / "reef.ply";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved) && fs::file_size(saved) > 0; })) << program_->Log();
    std::ifstream in(saved);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "KORVANE ZELP PLAYLIST\r");
    EXPECT_FALSE(fs::exists(program_->Home().parent_path() / "reef.ply"));
}

namespace {

// The program started by a user of another uid, who may read the install (the program's
// folder, its data, its tables) but write only its own home and temporary folders: a
// packaged install.  Its sightings log is read-only, which the start says first.
class AnotherUser : public UserFiles {
protected:
    void SetUp() override
    {
        if (!Desktop::CanRunAsAnotherUser())
            GTEST_SKIP() << "needs root, to start the program as another user";
        UserFiles::SetUp();
    }
    ProgramOptions Options() const override
    {
        ProgramOptions options;
        options.User = Desktop::kOtherUser;
        return options;
    }
};

class DocumentsNotWritable : public AnotherUser {
protected:
    ProgramOptions Options() const override
    {
        ProgramOptions options = AnotherUser::Options();
        // Root's, inside the user's home: the printout has a folder it may not write.
        options.BeforeStart = [](const fs::path& folder) { fs::create_directories(folder / "home" / "Documents"); };
        return options;
    }
};

}  // namespace

// The install holds no species index and the user may not write its database folder (EACCES):
// the guide builds the index in the user's cache folder, finds the species through it, and
// leaves the install as it was.
TEST_F(AnotherUser, AReadOnlyInstallWithoutItsIndexStartsAndBuildsItInTheUsersCache)
{
    std::ifstream status("/proc/" + std::to_string(program_->Pid()) + "/status");
    std::string line;
    while (std::getline(status, line) && !line.starts_with("Uid:")) {
    }
    EXPECT_EQ(line.substr(0, line.find('\t', 5)), "Uid:\t" + std::to_string(Desktop::kOtherUser)) << line;
    EXPECT_FALSE(fs::exists(program_->Database() / "fishdata.mdx"));
    std::vector<fs::path> built;
    const fs::path cache = program_->Home() / ".cache" / "pelorin-guide" / "indexes";
    for (const auto& entry : fs::directory_iterator(cache))
        built.push_back(entry.path());
    ASSERT_EQ(built.size(), 1u);
    EXPECT_TRUE(built[0].filename().string().starts_with("fishdata-")) << built[0];
    // An independent reader walks it: every species, once.
    const std::string walked = RunCommand("perl " + ShellQuote((TestPaths::SourceDir() / "tests/engine/peers/mdx_walk.pl").string()) +
                                          " " + ShellQuote(built[0].string()) + " ID | wc -l")
                                   .Output;
    const std::string records = RunCommand("/usr/bin/python3 -c 'import sys, dbfread; print(len(dbfread.DBF(sys.argv[1])))' " +
                                           ShellQuote((program_->Database() / "fishdata.dbf").string()))
                                    .Output;
    EXPECT_EQ(std::stoi(walked), std::stoi(records));

    Choose("Doctorfish");
    ASSERT_TRUE(SlotFilled(0));
    const Window detail = NewWindowAfter([&] { ClickMain(Thumb(0)); });
    EXPECT_EQ(detail.title, Desktop::kDoctorfish) << program_->Log();
}

// The install's log is not the user's to write: the user's own log is made in the user's data
// folder from the shipped tables, with no notice, and a species added is stored there (read
// back with dbfread); the install's tables are left as they were.
TEST_F(AnotherUser, AnInstalledCopyKeepsTheUsersOwnSightingsLog)
{
    const fs::path own = program_->Home() / ".local" / "share" / "pelorin-guide";
    const auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string shipped = bytes(program_->Database() / "sighting.dbf");
    OpenTheLogWithOneSpecies("Doctorfish", "Acanthurus chirurgus");
    EXPECT_TRUE(WaitFor([&] {
        return Desktop::TableRows(own / "sighting.dbf").find("CNAME=Doctorfish;SNAME=Acanthurus chirurgus") != std::string::npos;
    })) << Desktop::TableRows(own / "sighting.dbf") << program_->Log();
    EXPECT_EQ(bytes(program_->Database() / "sighting.dbf"), shipped);
    EXPECT_EQ(RunCommand("stat -c %u " + ShellQuote((own / "sighting.dbf").string())).Output,
              std::to_string(Desktop::kOtherUser) + "\n");
    EXPECT_EQ(BoxTexts(), "");
}

// A printout the user may not save (the Documents folder is not the user's to write) says so
// in a box and leaves nothing there.
TEST_F(DocumentsNotWritable, APrintoutTheUserMayNotSaveSaysSoAndLeavesNothing)
{
    const fs::path documents = program_->Home() / "Documents";
    ChooseTheFirstGlossaryTerm();
    const std::vector<std::string> before = program_->WindowIds();
    const Window chooser = NewWindowAfter([&] { Click(OnInner(Desktop::kGlossaryPrint)); });
    ASSERT_EQ(chooser.title, Desktop::kChooserTitle) << program_->Log();
    program_->KeyTo(chooser, "Return");
    EXPECT_TRUE(program_->WaitUntilGone(chooser.id));
    EXPECT_TRUE(CloseTheBoxSaying("Printing failed: Cannot print to " + (documents / "printout.pdf").string() +
                                      ": Permission denied",
                                  before));
    EXPECT_TRUE(fs::is_empty(documents));
}

}  // namespace UserFilesTestSource
