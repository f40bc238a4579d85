/*
 * Runs the file dialogs, popup menus and the F1 key with nobody at the screen. Scripted objects
 * hold queued answers while they are in scope and log what was asked, so a test creates them
 * before the call that would wait for a user, then compares both the result and the log. Dialog
 * tests set the fields, call Execute and read FileName back; menu and key tests send Qt events
 * straight to the widgets. The Application object is shared by the whole process, so a handler put
 * on it is taken off again.
 */
#include "framework/visual/forms/FileDialogs.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/Menus.h"
#include "framework/visual/controls/StdCtrls.h"

#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace FileDialogsMenusTestSource {

using namespace Dialogs;
namespace rh = RuntimeHooks;

// Pieces between bars are read in pairs, description then patterns, and a pattern list is split at
// semicolons with the blanks trimmed. Five pieces here give two entries: "Dangling" has no pattern
// list and is dropped.
TEST(FileDialogs, FilterSplitsIntoPairsAndPatternLists)
{
    const auto entries = ParseFilter("Playlist (*.ply)|*.ply|Pictures|*.jpg; *.gif|Dangling");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Description, "Playlist (*.ply)");
    EXPECT_EQ(entries[0].Patterns, (std::vector<std::string>{"*.ply"}));
    EXPECT_EQ(entries[1].Patterns, (std::vector<std::string>{"*.jpg", "*.gif"}));
    EXPECT_TRUE(ParseFilter("").empty());
}

TEST(FileDialogs, HeadlessWithoutAScriptAnswersCancel)
{
    TOpenDialog dialog(nullptr);
    dialog.FileName = "keep.ply";
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "keep.ply");
}

TEST(FileDialogs, ScriptedOpenChecksThatTheFileExistsAndAddsTheDefaultExtension)
{
    TestPaths::ScratchDir dir("opendlg");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // dialog looks for it.
    std::ofstream(dir / "show.ply") << "x";
    TOpenDialog dialog(nullptr);
    dialog.DefaultExt = "ply";
    dialog.Filter = "Play List (*.ply)|*.ply";
    dialog.Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
    dialog.Title = "Open Current Play List";
    dialog.InitialDir = dir.path().string();

    rh::ScriptedMessageBoxes boxes;
    // Both answers are used up by one Execute. "missing" becomes missing.ply in InitialDir, is not
    // found and brings up the message; "show" becomes show.ply, which exists and is returned.
    ScriptedFileDialogs script({std::string("missing"), std::string("show")});
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, (dir.path() / "show.ply").string());
    EXPECT_EQ(dialog.Files, (std::vector<std::string>{(dir.path() / "show.ply").string()}));
    // The log has one entry for the run of the dialog, not one for each answer.
    ASSERT_EQ(script.Log().size(), 1u);
    EXPECT_EQ(script.Log()[0].Kind, TFileDialogKind::fdOpen);
    EXPECT_EQ(script.Log()[0].Title, "Open Current Play List");
    EXPECT_EQ(script.Log()[0].Filter, "Play List (*.ply)|*.ply");
    // The missing name was refused with the usual words, then the next answer was taken.
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, (dir.path() / "missing.ply").string() + "\n" + kFileNotFoundText);
    EXPECT_EQ(boxes.Log()[0].caption, "Open Current Play List");

    // An empty optional stands for the user pressing Cancel.
    ScriptedFileDialogs cancel({std::nullopt});
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, (dir.path() / "show.ply").string());  // a cancel changes nothing
}

// One dialog serves all three blocks, while each block has its own answers and message log, so the
// counts start from zero.
TEST(FileDialogs, ScriptedSaveAsksBeforeReplacingAndMissingFolderIsRefused)
{
    TestPaths::ScratchDir dir("savedlg");
    std::ofstream(dir / "old.asx") << "x";
    TSaveDialog dialog(nullptr);
    dialog.DefaultExt = "asx";
    dialog.Options = ofOverwritePrompt | ofHideReadOnly | ofPathMustExist;
    dialog.InitialDir = dir.path().string();

    {
        // "No" to replacing: the next answer, a new file, is taken without a question.
        rh::ScriptedMessageBoxes boxes({rh::IDNO});
        // "old" gets the default extension and meets the existing old.asx, which raises the
        // question. "new.asx" already has an extension, so none is added.
        ScriptedFileDialogs script({std::string("old"), std::string("new.asx")});
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.FileName, (dir.path() / "new.asx").string());
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].text, (dir.path() / "old.asx").string() + kReplaceText);
        // The mask keeps the bits that choose the buttons, so other flags, such as an icon, do not
        // matter to the comparison.
        EXPECT_EQ(boxes.Log()[0].flags & rh::MB_BUTTONS_MASK, rh::MB_YESNO);
    }
    {
        rh::ScriptedMessageBoxes boxes({rh::IDYES});
        // Yes accepts the existing name within the same run, so a single answer is enough.
        ScriptedFileDialogs script({std::string("old")});
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.FileName, (dir.path() / "old.asx").string());
    }
    {
        rh::ScriptedMessageBoxes boxes;
        // The answer is a full path, so InitialDir plays no part and the folder that is checked is
        // the missing one.
        ScriptedFileDialogs script({(dir.path() / "no-such-folder" / "x.asx").string()});
        EXPECT_FALSE(dialog.Execute());  // refused, then the empty queue cancels
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_NE(boxes.Log()[0].text.find(kPathNotFoundText), std::string::npos);
    }
}

// A dialog without a folder of its own opens in the user's Documents folder, never in the
// folder the program was started from; then in the folder of the file last chosen in any
// dialog; a dialog's own folder, or its file's, comes first.
TEST(FileDialogs, ADialogOpensInDocumentsThenWhereTheLastFileWasChosen)
{
    TestPaths::ScratchDir dir("dialog-folders");
    const TestEnv::ScopedHomeWithDocuments home(dir.path());
    const std::string& documents = home.Documents();
    const std::string elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the program's folder: never where a dialog opens
    ScriptedFileDialogs script({std::string("first.ply"), elsewhere + "/second.ply", std::string("third.ply"),
                                std::string("fourth.ply"), std::string("fifth.ply")});
    TSaveDialog save(nullptr);
    TOpenDialog open(nullptr);
    open.Options = ofHideReadOnly;  // any name may be answered
    struct Step {
        TOpenDialog* dialog;
        std::string initialDir, fileName;  // set before it runs
        std::string opensIn, chosen;
    };
    // The order matters, as each choice sets the folder for later steps. The second step still
    // opens in Documents because first.ply was chosen there; the third opens in elsewhere although
    // another dialog chose second.ply, and its bare "show.ply" names no folder. In the last two,
    // InitialDir and then the folder of FileName win over the remembered one.
    const std::vector<Step> steps = {
        {&save, "", "", documents, documents + "/first.ply"},
        {&open, "", "", documents, elsewhere + "/second.ply"},
        {&save, "", "show.ply", elsewhere, elsewhere + "/third.ply"},  // the last folder chosen in
        {&save, dir.path().string(), "", dir.path().string(), dir / "fourth.ply"},
        {&open, "", documents + "/old.ply", documents, documents + "/fifth.ply"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // Both fields are set on every step because Execute leaves the chosen path in FileName.
        // Left alone, documents/first.ply would send the third step back to Documents.
        steps[i].dialog->InitialDir = steps[i].initialDir;
        steps[i].dialog->FileName = steps[i].fileName;
        ASSERT_TRUE(steps[i].dialog->Execute());
        // Each run adds one log entry, so entry i belongs to step i; the assertion also guards the
        // index used next.
        ASSERT_EQ(script.Log().size(), i + 1);
        EXPECT_EQ(script.Log()[i].InitialDir, steps[i].opensIn);
        EXPECT_EQ(steps[i].dialog->FileName, steps[i].chosen);
    }
    std::filesystem::current_path(started);
}

TEST(Menus, PopupMenuBuildsItsItemsClicksThemAndShowsTheirHints)
{
    Menus::TPopupMenu menu(nullptr);
    Menus::TMenuItem clear(nullptr), line(nullptr), hidden(nullptr), disabled(nullptr);
    int clicks = 0;
    clear.Caption = "Clear all &data...";
    clear.Hint = "Clears all user data";
    clear.OnClick = [&](Classes::TObject*) { ++clicks; };
    line.Caption = "-";
    hidden.Caption = "Hidden";
    hidden.Visible = false;
    disabled.Caption = "Disabled";
    disabled.Enabled = false;
    // Adds 100 rather than 1, so a click that wrongly gets through cannot be mistaken for one on
    // the first item.
    disabled.OnClick = [&](Classes::TObject*) { clicks += 100; };
    for (Menus::TMenuItem* item : {&clear, &line, &hidden, &disabled})
        menu.Items().Add(item);

    // The caller owns the built menu. Its actions can be hovered and triggered without showing it.
    std::unique_ptr<QMenu> qmenu = menu.BuildQMenu();
    const QList<QAction*> actions = qmenu->actions();
    ASSERT_EQ(actions.size(), 3);  // the hidden item is left out
    EXPECT_EQ(actions[0]->text(), "Clear all &data...");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    actions[0]->hover();
    EXPECT_EQ(Forms::Application().Hint(), "Clears all user data");
    actions[0]->trigger();
    EXPECT_EQ(clicks, 1);
    // Calls the item directly, past the QAction, so the item itself has to check Enabled.
    disabled.Click();
    EXPECT_EQ(clicks, 1);

    // A right click on a control that names the menu pops it up at the mouse.
    StdCtrls::TButton button(nullptr);
    button.SetPopupMenu(&menu);
    // The answer is written without the ampersand, while the logged captions keep it.
    Menus::ScriptedPopups popups({"Clear all data..."});
    // The first point is local to the button and the second is on the screen; the menu has to open
    // at the second, 103, 204.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 4), QPoint(103, 204));
    QApplication::sendEvent(&button, &event);
    ASSERT_EQ(popups.Log().size(), 1u);
    EXPECT_EQ(popups.Log()[0].At, (Types::TPoint{103, 204}));
    EXPECT_EQ(popups.Log()[0].Captions, (std::vector<std::string>{"Clear all &data...", "-", "Disabled"}));
    EXPECT_EQ(menu.PopupComponent, &button);
    EXPECT_EQ(clicks, 2);
}

// The button does not own its menu, so deleting the menu must clear the button's pointer;
// otherwise the right click below would use a freed object.
TEST(Menus, ControlForgetsAPopupMenuThatGoes)
{
    StdCtrls::TButton button(nullptr);
    auto* menu = new Menus::TPopupMenu(nullptr);
    button.SetPopupMenu(menu);
    delete menu;
    EXPECT_EQ(button.PopupMenu(), nullptr);
    Menus::ScriptedPopups popups;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
    QApplication::sendEvent(&button, &event);
    EXPECT_TRUE(popups.Log().empty());
}

TEST(HelpKey, F1ThatNoControlTakesAsksTheApplicationsHelpHandler)
{
    Forms::TForm form(nullptr);
    StdCtrls::TEdit edit(&form);
    edit.SetParent(&form);
    Classes::TObject* asked = nullptr;
    Forms::Application().OnHelp = [&](Classes::TObject* sender) { asked = sender; };
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // The editor does not use F1, so the key travels up through its parents to the form, which
    // passes itself as the sender.
    QApplication::sendEvent(edit.Editor(), &f1);
    // The handler refers to a local variable, so it must be gone before the test returns.
    Forms::Application().OnHelp = nullptr;
    EXPECT_EQ(asked, &form);
}

}  // namespace FileDialogsMenusTestSource
