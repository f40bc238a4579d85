#include "framework/visual/forms/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>

#include <utility>
#include <vector>

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/text/QtText.h"

namespace Dialogs {

namespace rh = RuntimeHooks;

namespace {

std::string& CaptionStore()
{
    static std::string caption;
    return caption;
}

TBeepHook& BeepHook()
{
    static TBeepHook hook;
    return hook;
}

}  // namespace

void MessageBeep(uint32_t type)
{
    if (BeepHook())
        BeepHook()(type);
    else
        QApplication::beep();  // the window system has one alert sound for every kind
}

TBeepHook SetBeepHook(TBeepHook hook) { return std::exchange(BeepHook(), std::move(hook)); }

void SetDefaultCaption(const std::string& caption) { CaptionStore() = caption; }
const std::string& DefaultCaption() { return CaptionStore(); }

int MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int)
{
    uint32_t flags = 0;
    std::string caption;
    switch (type) {
    case TMsgDlgType::mtWarning: flags |= rh::MB_ICONWARNING; caption = "Warning"; break;
    case TMsgDlgType::mtError: flags |= rh::MB_ICONERROR; caption = "Error"; break;
    case TMsgDlgType::mtInformation: flags |= rh::MB_ICONINFORMATION; caption = "Information"; break;
    case TMsgDlgType::mtConfirmation: flags |= rh::MB_ICONQUESTION; caption = "Confirm"; break;
    case TMsgDlgType::mtCustom: caption = DefaultCaption(); break;
    }
    // The box shows the closest standard set of the buttons asked for.
    if ((buttons & mbAbortRetryIgnore) == mbAbortRetryIgnore) flags |= rh::MB_ABORTRETRYIGNORE;
    else if ((buttons & mbYesNoCancel) == mbYesNoCancel) flags |= rh::MB_YESNOCANCEL;
    else if ((buttons & (mbYes | mbNo)) == (mbYes | mbNo)) flags |= rh::MB_YESNO;
    else if ((buttons & (mbRetry | mbCancel)) == (mbRetry | mbCancel)) flags |= rh::MB_RETRYCANCEL;
    else if ((buttons & mbOKCancel) == mbOKCancel) flags |= rh::MB_OKCANCEL;
    else flags |= rh::MB_OK;
    // The answers of the runtime's boxes are the modal results.
    return rh::MessageBox(msg, caption, flags);
}

void ShowMessage(const std::string& msg) { rh::MessageBox(msg, DefaultCaption(), rh::MB_OK); }

void EndOpenDialogs()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

int QtMessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    QMessageBox box(QApplication::activeWindow());
    // A box without a caption of its own is the program's, titled as its windows are (never
    // the file's name, which the window system would show).
    const QString title = QtText::MessageText(caption.empty() ? DefaultCaption() : caption);
    box.setWindowTitle(title);
    box.setText(QtText::MessageText(text));
    // The box is as wide as its title needs: a window manager cuts a title wider than its
    // frame ("Lock f..."), and Qt sizes a box by its text alone.  The title bar's font is the
    // window manager's; a bold face a fifth larger than the box's, with room for its icon and
    // its buttons, is what the common ones use.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont titleFont = box.font();
        titleFont.setBold(true);
        constexpr double kTitleFontScale = 1.2;
        constexpr int kTitleBarExtras = 160;  // the window's icon and its three buttons
        if (titleFont.pointSizeF() > 0)
            titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleFontScale);
        else
            titleFont.setPixelSize(static_cast<int>(titleFont.pixelSize() * kTitleFontScale));
        const int needed = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarExtras;
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    switch (flags & rh::MB_ICON_MASK) {
    case rh::MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case rh::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case rh::MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case rh::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Choice> choices;
    switch (flags & rh::MB_BUTTONS_MASK) {
    case rh::MB_OKCANCEL: choices = {{QMessageBox::Ok, rh::IDOK}, {QMessageBox::Cancel, rh::IDCANCEL}}; break;
    case rh::MB_ABORTRETRYIGNORE:
        choices = {{QMessageBox::Abort, rh::IDABORT}, {QMessageBox::Retry, rh::IDRETRY}, {QMessageBox::Ignore, rh::IDIGNORE}};
        break;
    case rh::MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, rh::IDYES}, {QMessageBox::No, rh::IDNO}, {QMessageBox::Cancel, rh::IDCANCEL}};
        break;
    case rh::MB_YESNO: choices = {{QMessageBox::Yes, rh::IDYES}, {QMessageBox::No, rh::IDNO}}; break;
    case rh::MB_RETRYCANCEL: choices = {{QMessageBox::Retry, rh::IDRETRY}, {QMessageBox::Cancel, rh::IDCANCEL}}; break;
    default: choices = {{QMessageBox::Ok, rh::IDOK}}; break;
    }
    // A program that is ending (a signal, Terminate) asks nobody: the answer that changes
    // nothing, as for a box that the ending closed.
    auto answerWhenEnding = [&] {
        for (int safe : {rh::IDCANCEL, rh::IDNO, rh::IDABORT})
            for (const Choice& c : choices)
                if (c.answer == safe)
                    return safe;
        return rh::DefaultAnswer(flags);
    };
    if (rh::ApplicationTerminating())
        return answerWhenEnding();
    QMessageBox::StandardButtons set;
    for (const Choice& c : choices)
        set |= c.button;
    box.setStandardButtons(set);
    const size_t defaultIndex = (flags & rh::MB_DEFBUTTON3) ? 2 : (flags & rh::MB_DEFBUTTON2) ? 1 : 0;
    if (defaultIndex < choices.size())
        box.setDefaultButton(choices[defaultIndex].button);
    box.exec();
    QAbstractButton* pressed = box.clickedButton();
    if (!pressed && rh::ApplicationTerminating())
        return answerWhenEnding();
    for (const Choice& c : choices)
        if (pressed && pressed == box.button(c.button))
            return c.answer;
    // Closed without a button: the cancel answer when there is one, else the default.
    for (const Choice& c : choices)
        if (c.answer == rh::IDCANCEL)
            return c.answer;
    return rh::DefaultAnswer(flags);
}

}  // namespace Dialogs
