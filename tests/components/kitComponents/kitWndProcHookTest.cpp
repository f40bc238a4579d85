// The window procedure hook: the chain's order before, own and after through deactivation and
// reactivation; Handled keeping a message from the window; a handler's exception caught;
// AutoDrag holding the press back from the window; following the control and the handle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents_WndProcHook.h"
#include "framework/visual/forms/Forms.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitWndProcHookTestSource {

using namespace kitComponents;

namespace {

// A control whose own handling of a press is logged.
class LoggingPanel : public Controls::TWinControl {
public:
    // The panel keeps only a pointer to the log, so the vector must outlive it.
    explicit LoggingPanel(std::vector<std::string>* log) : TWinControl(nullptr), log_(log)
    {
        OnMouseDown = [this](Classes::TObject*, Controls::TMouseButton, Controls::TShiftState, int, int) {
            log_->push_back("own");
        };
        SetBounds(0, 0, 100, 80);
    }

private:
    std::vector<std::string>* log_;
};

void Press(QWidget* w)
{
    // The point (10, 10) lies inside the panel's 100 by 80 bounds. sendEvent delivers
    // synchronously, so every log entry of the press is in place when Press returns, and the event
    // may live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

struct HookFixture : ::testing::Test {
    // Declared before panel because members are destroyed in reverse order: the panel's handler
    // writes here through a raw pointer.
    std::vector<std::string> log;
    std::unique_ptr<LoggingPanel> panel = std::make_unique<LoggingPanel>(&log);

    // A hook on the panel that logs its name before and after each press.
    std::unique_ptr<TkitWndProcHook> MakeHook(const std::string& name)
    {
        // The handlers capture the fixture, so a hook must not outlive it; the tests hold theirs
        // in locals, which go first. Each test activates the hook itself and can swap a handler or
        // set AutoDrag before that.
        auto h = std::make_unique<TkitWndProcHook>(nullptr);
        h->SetWinControl(panel.get());
        h->OnMessageBefore = [this, name](Classes::TObject*, TMessage& m, bool&) {
            // Messages other than the press may travel the chain too, and logging them would upset
            // the exact comparisons.
            if (m.Msg == WM_LBUTTONDOWN)
                log.push_back(name + " before");
        };
        h->OnMessageAfter = [this, name](Classes::TObject*, TMessage& m, bool& handled) {
            if (m.Msg == WM_LBUTTONDOWN)
                log.push_back(name + " after" + (handled ? " handled" : ""));
        };
        return h;
    }
    std::vector<std::string> PressLog()
    {
        // Cleared first, so the returned copy holds the entries of this one press and nothing from
        // an earlier step.
        log.clear();
        Press(panel.get());
        return log;
    }
};

using Log = std::vector<std::string>;

}  // namespace

// Order comes from creation, not activation: B is made after A and stays outermost even though it
// is activated first. Before runs from the outermost hook inwards and After runs back outwards,
// around the window's own handling.
TEST_F(HookFixture, TheHookMadeLastSeesAMessageFirstWhateverTheOrderOfActivation)
{
    auto a = MakeHook("A");
    auto b = MakeHook("B");
    b->SetActive(true);
    a->SetActive(true);
    EXPECT_EQ(PressLog(), (Log{"B before", "A before", "own", "A after", "B after"}));
    a->SetActive(false);
    EXPECT_EQ(PressLog(), (Log{"B before", "own", "B after"})) << "B chained to the window's own handling";
    a->SetActive(true);
    EXPECT_EQ(PressLog(), (Log{"B before", "A before", "own", "A after", "B after"})) << "A back behind B";
    b->SetActive(false);
    a->SetActive(false);
    EXPECT_EQ(PressLog(), (Log{"own"}));
}

TEST_F(HookFixture, HandledKeepsTheMessageFromTheWindowAndAfterStillRuns)
{
    auto a = MakeHook("A");
    // Replaces only the Before handler from MakeHook. Its After handler stays and shows the flag
    // it receives, which is where the " handled" suffix comes from.
    a->OnMessageBefore = [&](Classes::TObject*, TMessage& m, bool& handled) {
        if (m.Msg == WM_LBUTTONDOWN) {
            log.push_back("A before");
            handled = true;
        }
    };
    a->SetActive(true);
    EXPECT_EQ(PressLog(), (Log{"A before", "A after handled"}));
}

TEST_F(HookFixture, AnExceptionInAHandlerGoesToTheApplicationsHandler)
{
    std::vector<std::string> caught;
    // The handler serves the whole program and this one captures a local vector, so the previous
    // one has to be put back before the test returns.
    auto previous = Classes::SetExceptionHandler([&](Classes::TObject*, const std::exception& e) { caught.push_back(e.what()); });
    auto a = MakeHook("A");
    a->OnMessageBefore = [](Classes::TObject*, TMessage& m, bool&) {
        // Thrown before anything is logged or handled is set, so no "A before" appears and "A
        // after" carries no suffix.
        if (m.Msg == WM_LBUTTONDOWN)
            throw std::runtime_error("before failed");
    };
    a->SetActive(true);
    EXPECT_EQ(PressLog(), (Log{"own", "A after"})) << "the message goes on as not handled";
    EXPECT_EQ(caught, (std::vector<std::string>{"before failed"}));
    Classes::SetExceptionHandler(previous);
}

// Here the press stops short of the window without being marked handled: "own" is missing, yet
// After logs no " handled".
TEST_F(HookFixture, AutoDragHoldsThePressBackFromTheWindow)
{
    auto a = MakeHook("A");
    a->AutoDrag = true;
    a->SetActive(true);
    EXPECT_EQ(PressLog(), (Log{"A before", "A after"}));
}

TEST_F(HookFixture, AHookFollowsItsHandleAndBackToItsControl)
{
    std::vector<std::string> otherLog;
    // Declared before the hook, so it is destroyed after it and the hook never points at a dead
    // window.
    LoggingPanel other(&otherLog);
    auto a = MakeHook("A");
    int handleChanges = 0;
    a->OnChangeHandle = [&](Classes::TObject*) { ++handleChanges; };
    a->SetActive(true);
    a->SetHandle(&other);
    EXPECT_EQ(a->GetHandle(), &other);
    EXPECT_EQ(PressLog(), (Log{"own"})) << "the panel is no longer hooked";
    // Press is called directly here, not through PressLog, so the "own" left by the previous step
    // must be removed by hand.
    log.clear();
    Press(&other);
    // The hook's entries still go to the fixture's log while the other panel's own handling goes
    // to otherLog, which shows which window took the press.
    EXPECT_EQ(log, (Log{"A before", "A after"}));
    EXPECT_EQ(otherLog, (Log{"own"}));
    a->SetHandle(nullptr);
    // One change for the move to the other panel and one for the return: a null handle means the
    // hook goes back to its control, and it is still active there.
    EXPECT_EQ(handleChanges, 2);
    EXPECT_EQ(PressLog(), (Log{"A before", "own", "A after"}));
}

TEST_F(HookFixture, AFreedControlUnlinksItsHooksAndTheLastHookEmptiesTheList)
{
    {
        auto a = MakeHook("A");
        a->SetActive(true);
        EXPECT_TRUE(a->Linked());
        panel.reset();  // the control goes: its window's chain ends
        EXPECT_FALSE(a->Linked());
        EXPECT_EQ(a->GetWinControl(), nullptr) << "told of the removal";
        // The unlinked hook stays in the list as long as the object exists; its destruction at the
        // end of this block removes it.
        EXPECT_EQ(WndProcHookList().size(), 1u);
    }
    EXPECT_TRUE(WndProcHookList().empty());
}

TEST(kitWndProcHook, ActiveAndAutoDragRoundTripThroughAResource)
{
    Forms::TForm form(nullptr);
    // No SetWinControl call is made: the form given as owner becomes the hooked control.
    auto* hook = new TkitWndProcHook(&form);
    hook->SetName("Hook");
    hook->AutoDrag = true;
    hook->SetActive(true);
    EXPECT_TRUE(hook->Linked()) << "an owner that is a windowed control is hooked";
    const std::string text = Classes::WriteComponentResText(form);
    EXPECT_NE(text.find("Active = True"), std::string::npos) << text;
    EXPECT_NE(text.find("AutoDrag = True"), std::string::npos) << text;
}

}  // namespace kitWndProcHookTestSource
