// The boxes the user meets, as the window system's box shows them (Qt's message box on the
// offscreen platform): an engine's failure in the user's words, without its routine's name,
// in a box as wide as its title; a printout's file under a home folder of any letters, spelt
// as the file system spells it.
#include "app/startup/UserBoxes.h"

#include "app/printing/PrnUtils.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/forms/Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace UserBoxesTestSource {

namespace {

// What the box showed: its title, its text and its width.
struct TShown {
    QString title, text;
    int width = 0;
};

// Shows through the door the box that show makes, in Qt's own box, and reads it once on
// the screen (then closes it as a user does).
TShown ShownBox(const std::function<void()>& show)
{
    Forms::Application();
    RuntimeHooks::MessageBoxHandler previous = RuntimeHooks::SetMessageBoxHandler(Dialogs::QtMessageBox);
    TShown shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                shown = {box->windowTitle(), box->text(), box->width()};
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
            }
    });
    show();
    RuntimeHooks::SetMessageBoxHandler(std::move(previous));
    return shown;
}

}  // namespace

TEST(UserBoxes, AnEngineFailureIsSaidInTheUsersWordsInABoxAsWideAsItsTitle)
{
    const TShown shown = ShownBox([] { UserBoxes::Box("Lock failed [Post]", "", RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONERROR); });
    EXPECT_EQ(shown.title, QString::fromStdString(Forms::Application().Title()));
    EXPECT_FALSE(shown.text.contains("[Post]")) << shown.text.toStdString();
    EXPECT_FALSE(shown.text.contains("Lock failed")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("another user or program holds a lock")) << shown.text.toStdString();
    // Wide enough for the title in a bold face as the window manager draws it, with the
    // frame's icon and buttons beside it.
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GE(shown.width, QFontMetrics(bold).horizontalAdvance(shown.title) + 100) << shown.width;

    const std::string longTitle = "Pelorin Guide: the sightings log could not be stored";
    const TShown titled = ShownBox([&] { UserBoxes::Box("Lock failed", longTitle, RuntimeHooks::MB_OK); });
    EXPECT_GE(titled.width, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(longTitle)) + 100) << titled.width;
}

TEST(UserBoxes, APathIsShownAsTheFileSystemSpellsIt)
{
    const std::string file = "/home/\xe9\xad\x9a/Documents/printout.pdf";  // "魚", in UTF-8
    const TShown shown = ShownBox([&] {
        UserBoxes::Box(PrnUtils::PrintoutSavedMessage(file), "", RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONINFORMATION);
    });
    EXPECT_EQ(shown.text, QString::fromUtf8("The printout is saved as /home/\u9b5a/Documents/printout.pdf."))
        << shown.text.toStdString();
}

}  // namespace UserBoxesTestSource
