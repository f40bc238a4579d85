// The edit control: the mouse on its editor reaches the control's events, and the text it
// shows is the control's text both ways.
#include "framework/visual/StdCtrls.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button)
{
    const QPointF at(5, 5);
    QMouseEvent e(type, at, w->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(Edit, MouseOnTheEditorReachesTheControlsEvents)
{
    StdCtrls::TEdit edit(nullptr);
    std::vector<std::string> seen;
    edit.OnMouseDown = [&](Classes::TObject* sender, Controls::TMouseButton b, Controls::TShiftState, int, int) {
        EXPECT_EQ(sender, &edit);
        seen.push_back(b == Controls::TMouseButton::mbLeft ? "down left" : "down other");
    };
    edit.OnMouseUp = [&](Classes::TObject*, Controls::TMouseButton b, Controls::TShiftState, int, int) {
        seen.push_back(b == Controls::TMouseButton::mbLeft ? "up left" : "up other");
    };
    edit.OnClick = [&](Classes::TObject* sender) {
        EXPECT_EQ(sender, &edit);
        seen.push_back("click");
        edit.SetText("");  // what a click handler may do to the editor under the mouse
    };
    edit.SetText("Quick search...");
    SendMouse(edit.Editor(), QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(edit.Editor(), QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(seen, (std::vector<std::string>{"down left", "click", "up left"}));
    EXPECT_EQ(edit.Text(), "");
    EXPECT_EQ(edit.Editor()->text(), "");

    seen.clear();
    SendMouse(edit.Editor(), QEvent::MouseButtonPress, Qt::RightButton);
    SendMouse(edit.Editor(), QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(seen, (std::vector<std::string>{"down other", "up other"}));  // no click
}
