// What the program's windows hold, told to the desktop tests: where the environment names a
// socket in FG_TEST_QUERY_SOCKET, the program listens there and answers each connection with
// one line per named control of each shown window, then closes it.  The tests read captions and
// states from it instead of reading text off the screen, which can misread; it is made between
// two events, so it never shows a handler's work half done.  Without the variable nothing
// listens.  User-interface thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <memory>
#include <string>

class QSocketNotifier;

namespace TransEff {
class TTransitionList;
}

namespace TestQuery {

inline constexpr const char* kSocketVariable = "FG_TEST_QUERY_SOCKET";

// The answer: a line per control, "WINDOW.NAME<tab>visible<tab>enabled<tab>colour<tab>caption",
// visible and enabled as 0 or 1, the colour as six hexadecimal digits (RGB), the caption with
// backslashes, tabs and line ends escaped as \\, \t and \n.  WINDOW is the window's name, with
// "#2", "#3"... after it for further shown windows of that name (in the order they were made).
// Each message box shown adds a line "MessageBox.Text" (then "MessageBox#2.Text"...) whose
// caption is the box's text.
inline constexpr const char* kMessageBox = "MessageBox";
std::string DescribeWindows();

// Listens on the socket the environment names while it lives; nothing without the variable.
class TQueryServer {
public:
    TQueryServer();
    ~TQueryServer();
    TQueryServer(const TQueryServer&) = delete;
    TQueryServer& operator=(const TQueryServer&) = delete;

    // Whether it listens; when the variable was set and it does not, Failure() says why.
    bool Listening() const;
    const std::string& Failure() const { return failure_; }

private:
    void Answer();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string failure_;
};

// Where the environment names a text in FG_TEST_BOX_IN_TRANSITION, the first transition of list
// that runs shows a message box of that text as its effect starts, and goes on once the box is
// answered: the desktop tests answer it with real input while the transition holds the user's
// input.  Without the variable nothing changes.
inline constexpr const char* kBoxInTransitionVariable = "FG_TEST_BOX_IN_TRANSITION";
void OpenABoxInATransition(TransEff::TTransitionList& list);

}  // namespace TestQuery
