// A line edit's own events: typed keys reach OnKeyDown and OnKeyPress once, a key set to 0 is
// swallowed, characters without a virtual key pass, keys the editor leaves go on to the window
// (F1 asks for help), and a click in the editor is the edit's OnClick.
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/StdCtrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void Press(QWidget* w, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

class EditEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_ = new Forms::TForm(nullptr);
        edit_ = new StdCtrls::TEdit(form_);
        edit_->SetParent(form_);
        edit_->OnKeyPress = [this](Classes::TObject*, char& key) {
            pressed_.push_back(key);
            if (key == swallow_)
                key = 0;
        };
        edit_->OnKeyDown = [this](Classes::TObject*, uint16_t& key, Controls::TShiftState) { ++downs_; (void)key; };
    }
    void TearDown() override { delete form_; }

    Forms::TForm* form_ = nullptr;
    StdCtrls::TEdit* edit_ = nullptr;
    std::string pressed_;
    int downs_ = 0;
    char swallow_ = 0;
};

TEST_F(EditEvents, TypedCharactersReachOnKeyPressOnceAndASwallowedOneIsNotTyped)
{
    swallow_ = 'x';
    struct Case {
        int key;
        char c;
    };
    for (Case c : {Case{Qt::Key_A, 'a'}, Case{Qt::Key_X, 'x'}, Case{Qt::Key_ParenLeft, '('}, Case{Qt::Key_Plus, '+'},
                   Case{Qt::Key_B, 'b'}})
        Press(edit_->Editor(), c.key, QString(QChar(c.c)));
    EXPECT_EQ(pressed_, "ax(+b");
    EXPECT_EQ(edit_->Text(), "a(+b");  // the x was swallowed; ( and + have no virtual key and pass
    EXPECT_EQ(downs_, 3);               // only keys with a virtual key are told to OnKeyDown
}

TEST_F(EditEvents, BackspaceIsTheCharacterEightAndStillErases)
{
    edit_->SetText("reef");
    edit_->SetSelStart(4);
    Press(edit_->Editor(), Qt::Key_Backspace, QString(QChar(8)));
    EXPECT_EQ(pressed_, std::string(1, '\b'));
    EXPECT_EQ(edit_->Text(), "ree");
}

TEST_F(EditEvents, AKeyTheEditorLeavesReachesTheWindowOnce)
{
    int helps = 0;
    Forms::Application().OnHelp = [&](Classes::TObject* sender) {
        ++helps;
        EXPECT_EQ(sender, form_);
    };
    Press(edit_->Editor(), Qt::Key_F1, QString());
    Forms::Application().OnHelp = nullptr;
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(downs_, 1);
}

TEST_F(EditEvents, AClickInTheEditorIsTheEditsClick)
{
    int clicks = 0;
    edit_->OnClick = [&](Classes::TObject* sender) {
        ++clicks;
        EXPECT_EQ(sender, edit_);
    };
    QWidget* editor = edit_->Editor();
    const QPointF at(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, editor->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, editor->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(editor, &release);
    EXPECT_EQ(clicks, 1);
    QMouseEvent right(QEvent::MouseButtonRelease, at, editor->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(editor, &right);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
