// The field guide's main window on the private X server, as the desktop tests meet it: the
// program started, its main window found and the first thumbnail's corner read from the
// screen (the placeholder picture), from which the main window's places are measured; a
// species chosen as a user chooses it; the windows that open found by their frames.
#pragma once

#include "tests/desktop/DesktopProgram.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Desktop {

// Places in the main window's client area, from the first thumbnail's corner: the layout is
// the program's own, fixed in pixels.
constexpr int kThumbWidth = 160, kThumbHeight = 120, kThumbPitch = 122;
inline const QPoint kTreeRow2{-125, 20}, kTreeRow4{-125, 60}, kQuickSearch{-166, 357};

// Places measured from the browser page's corner (the first thumbnail's corner less its place
// on the page): the main tabs, the inner pages' corners, and on the inner pages (from their
// corners) their tabs and the controls the tests use.
inline const QPoint kThumbOnPage{226, 32};
inline const QPoint kTabSearch{105, -17}, kTabReference{195, -17}, kTabTools{379, -17};
inline const QPoint kInnerPage{7, 27};
inline const QPoint kTabGlossary{90, -16}, kTabMaps{361, -16};
inline const QPoint kTabQuiz{32, -16}, kTabShow{121, -16}, kTabSightings{218, -16};
inline const QPoint kGlossaryFirstTerm{52, 38}, kGlossaryPrint{582, 324};
inline const QPoint kQuizStart{84, 264};
inline const QPoint kSightingsAddSpecies{52, 199}, kSightingAdd{52, 357}, kSightingsPrint{560, 199};

// The main window's client area, which never changes.
constexpr int kMainClientWidth = 632, kMainClientHeight = 453;

// The printer chooser's title.
constexpr const char* kChooserTitle = "Print...";

// A species with photos, a video and a pronunciation: its detail window's title.
constexpr const char* kDoctorfish = "Acanthurus chirurgus (Doctorfish)";
constexpr int kDoctorfishPhotos = 10;

class GuideDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto display = Program::Display();
        if (!display)
            GTEST_SKIP() << Program::NoDisplayReason();
        // Real input, the window manager's frames, and what the screen shows.
        FG_REQUIRE_PROGRAM("xdotool", "xdotool");
        FG_REQUIRE_PROGRAM("xwininfo", "x11-utils");
        FG_REQUIRE_PROGRAM("xprop", "x11-utils");
        FG_REQUIRE_PROGRAM("import", "imagemagick");
        program_ = std::make_unique<Program>(*display, Options());
        // The boxes the start shows over the main window, each closed as a user closes it.
        for (const std::string& notice : StartNotices())
            if (!CloseTheBoxSaying(notice, {}))
                return;
        main_ = program_->MainWindow();
        const QImage shot = program_->Shot(main_);
        const auto file = TestPaths::SourceDir() / "app" / "resources" / "thumb-placeholder.bmp";
        const QImage placeholder(QString::fromStdString(file.string()));
        ASSERT_FALSE(placeholder.isNull());
        placeholder_ = placeholder.convertToFormat(QImage::Format_RGB32);
        const auto at = Find(shot, placeholder_);
        ASSERT_TRUE(at) << "no thumbnail placeholder in the main window";
        thumb_ = *at;
        page_ = thumb_ - kThumbOnPage;
    }

    // How the program is started (a test's own home, environment or data).
    virtual ProgramOptions Options() const { return {}; }
    // Parts of the texts of the boxes the start shows, in turn (none for the sample data).
    virtual std::vector<std::string> StartNotices() const { return {}; }

    QPoint Thumb(int slot) const
    {
        return thumb_ + QPoint(kThumbWidth / 2, slot * kThumbPitch + kThumbHeight / 2);
    }
    void ClickMain(QPoint at, int button = 1) const { program_->Click(main_, at.x(), at.y(), button); }
    QPoint OnPage(QPoint at) const { return page_ + at; }
    QPoint OnInner(QPoint at) const { return page_ + kInnerPage + at; }
    void Click(QPoint at, int button = 1) const { ClickMain(at, button); }

    // The sightings page with one species on the checklist, its names typed straight into the
    // grid's new row as a user adds one (Add Species gives it the keys).
    void OpenTheLogWithOneSpecies(const std::string& common, const std::string& scientific) const
    {
        Click(OnPage(kTabTools));
        Click(OnInner(kTabSightings));
        Click(OnInner(kSightingsAddSpecies));
        program_->Type(common);
        program_->Key("Tab");
        program_->Type(scientific);
        program_->Key("Return");
    }

    // Waits until thumbnail slot shows a species (not the placeholder).
    bool SlotFilled(int slot) const
    {
        return WaitFor([&] {
            const QImage shot = program_->Shot(main_);
            const QRect area(thumb_ + QPoint(0, slot * kThumbPitch), QSize(kThumbWidth, kThumbHeight));
            return shot.rect().contains(area) && shot.copy(area) != placeholder_;
        });
    }

    // Chooses a species by the quick search, as a user types it.
    void Choose(const std::string& name) const
    {
        ClickMain(thumb_ + kQuickSearch);
        program_->Type(name);
        program_->Key("Return");
    }

    // The window that opens after act, once the window manager is done with it.
    Window NewWindowAfter(const std::function<void()>& act) const
    {
        const std::vector<std::string> before = program_->WindowIds();
        act();
        std::string id;
        WaitFor([&] {
            for (const std::string& w : program_->WindowIds())
                if (std::find(before.begin(), before.end(), w) == before.end() && program_->Describe(w).Framed())
                    id = w;
            return !id.empty();
        });
        if (id.empty())
            return {};
        return SettledWindow(id);
    }

    // A window without a frame that opens after act (the show's), once it covers the screen.
    Window NewFullScreenWindowAfter(const std::function<void()>& act) const
    {
        const std::vector<std::string> before = program_->WindowIds();
        act();
        Window found;
        WaitFor([&] {
            for (const std::string& w : program_->WindowIds())
                if (std::find(before.begin(), before.end(), w) == before.end()) {
                    const Window d = program_->Describe(w);
                    if (d.client.width >= program_->ScreenSize().width() &&
                        d.client.height >= program_->ScreenSize().height())
                        found = d;
                }
            return !found.id.empty();
        });
        return found;
    }

    // Window id once the window manager is done with it.
    Window SettledWindow(const std::string& id) const
    {
        Window last;
        int same = 0;
        QElapsedTimer unchanged;
        unchanged.start();
        const bool settled = WaitFor([&] {
            const Window now = program_->Describe(id);
            const bool still = now.Framed() && last.Framed() && now.Frame() == last.Frame() && now.title == last.title;
            if (!still)
                unchanged.restart();
            same = still ? same + 1 : 0;
            last = now;
            return same >= 1 && unchanged.elapsed() >= kStillMs;
        });
        return settled ? last : Window{};
    }

    // Runs act, which asks for a printout; chooses the PDF entry in the chooser ("Print...")
    // and waits for the printed file at pdf and the box that says where it went, which it
    // closes; the printout's text (pdftotext), or empty when nothing came.
    std::string PrintThroughTheChooser(const fs::path& pdf, const std::function<void()>& act) const
    {
        const std::vector<std::string> before = program_->WindowIds();
        const Window chooser = NewWindowAfter(act);
        EXPECT_EQ(chooser.title, kChooserTitle) << program_->Log();
        if (chooser.title != kChooserTitle)
            return {};
        program_->KeyTo(chooser, "Return");
        EXPECT_TRUE(program_->WaitUntilGone(chooser.id));
        if (!WaitFor([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }))
            return {};
        // Its whole path where it is ASCII (the box shows the program's text, code page 1252).
        const std::string path = pdf.string();
        const bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const std::string said = ascii ? "The printout is saved as " + path + "." : pdf.filename().string() + ".";
        CloseTheBoxSaying(said, before);
        return RunCommand("pdftotext -layout " + ShellQuote(pdf.string()) + " - 2>&1").Output;
    }

    // The glossary with its first term chosen.
    void ChooseTheFirstGlossaryTerm() const
    {
        Click(OnPage(kTabReference));
        Click(OnInner(kTabGlossary));
        Click(OnInner(kGlossaryFirstTerm));
    }

    // Prints the glossary's first term to the PDF entry, which saves it as pdf; its text.
    std::string PrintAGlossaryTerm(const fs::path& pdf) const
    {
        ChooseTheFirstGlossaryTerm();
        return PrintThroughTheChooser(pdf, [&] { Click(OnInner(kGlossaryPrint)); });
    }

    // The texts of the program's message boxes shown now, a line each (empty: none).
    std::string BoxTexts() const
    {
        std::string texts;
        for (const auto& [name, control] : program_->Query())
            if (name.starts_with("MessageBox") && name.ends_with(".Text"))
                texts += control.caption + "\n";
        return texts;
    }
    // Waits for a message box of the program; the texts of those shown (empty: none came).
    std::string WaitForABox() const
    {
        std::string texts;
        WaitFor([&] { return !(texts = BoxTexts()).empty(); });
        return texts;
    }

    // Waits for a message box of the program whose text holds said, and closes it with Return
    // (its OK); windows in known are not it.  Whether it came.
    bool CloseTheBoxSaying(const std::string& said, const std::vector<std::string>& known) const
    {
        std::string texts;
        const bool shown = WaitFor([&] { return (texts = BoxTexts()).find(said) != std::string::npos; });
        EXPECT_TRUE(shown) << "no box says \"" << said << "\"; the boxes say: " << texts << program_->Log();
        if (!shown)
            return false;
        // A framed window that is not known and is not the main window (told by its fixed
        // size where the box comes at the start, before the main window is known).
        Window box;
        EXPECT_TRUE(WaitFor([&] {
            for (const std::string& id : program_->WindowIds())
                if (id != main_.id && std::find(known.begin(), known.end(), id) == known.end()) {
                    const Window w = program_->Describe(id);
                    if (w.Framed() && !(w.client.width == kMainClientWidth && w.client.height == kMainClientHeight))
                        box = w;
                }
            return !box.id.empty();
        })) << "the box's window was not found";
        if (box.id.empty())
            return false;
        program_->KeyTo(box, "Return");
        EXPECT_TRUE(program_->WaitUntilGone(box.id));
        return true;
    }

    std::unique_ptr<Program> program_;
    Window main_;
    QImage placeholder_;
    QPoint thumb_;
    QPoint page_;  // the browser page's corner
};

}  // namespace Desktop
