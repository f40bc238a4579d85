// Services that the runtime offers to every layer and that the visual layer replaces when a
// window system is there: message boxes, the program's halt, the event pump that keeps the user
// interface alive during long waits, and the "application terminating" flag.  Headless
// defaults: message boxes print to stderr and take their default answer; the pump does nothing.
// User-interface thread only.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace RuntimeHooks {

// Message-box buttons and icons (flags may be or-ed) and the answers.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_BUTTONS_MASK = 0xF;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_ICON_MASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, uint32_t flags)>;

// Shows a message box through the installed handler; returns the button pressed.
int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);
// The answer that a box with these flags gives when nobody is there to press a button.
int DefaultAnswer(uint32_t flags);
// Installs a handler (an empty one restores the headless default); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// Installs the window system's message box, used in place of the headless default whenever no
// handler of SetMessageBoxHandler (a test's script) is installed; returns the previous one.
MessageBoxHandler SetDisplayMessageBoxHandler(MessageBoxHandler handler);

// A scripted responder for tests: while it lives, message boxes are recorded and answered
// from the queue (the default answer once the queue is empty).
class ScriptedMessageBoxes {
public:
    struct Shown {
        std::string text, caption;
        uint32_t flags;
    };
    explicit ScriptedMessageBoxes(std::deque<int> answers = {});
    ~ScriptedMessageBoxes();
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    void Push(int answer) { answers_.push_back(answer); }
    const std::vector<Shown>& Log() const { return log_; }

private:
    std::deque<int> answers_;
    std::vector<Shown> log_;
    MessageBoxHandler previous_;
};

// Registers a finalizer to run at Halt (the last registered runs first); returns its id.
int RegisterFinalizer(std::function<void()> fn);
void UnregisterFinalizer(int id);
// Ends the program: runs the finalizers in reverse order, prints the full code to stderr when
// it is not 0, and exits with the code when it is 0 to 255, with 255 otherwise.
[[noreturn]] void Halt(int code);

// Lets the user interface process its waiting events (the visual layer installs Qt's pump).
void ProcessMessages();
using EventPump = std::function<void()>;
EventPump SetEventPump(EventPump pump);

// Progress of a long operation: Begin with a caption and the number of steps to come, Step
// once per step, End once.  The visual layer shows a progress window; headless, nothing.
struct ProgressHandler {
    std::function<void(const std::string& caption, int steps)> Begin;
    std::function<void()> Step;
    std::function<void()> End;
};
// Installs a handler (an empty one restores the headless default); returns the previous one.
ProgressHandler SetProgressHandler(ProgressHandler handler);
void ProgressBegin(const std::string& caption, int steps);
void ProgressStep();
void ProgressEnd();

// True once the application has begun to close; long waits stop at once when it is set.
bool ApplicationTerminating();
void SetApplicationTerminating(bool terminating);

}  // namespace RuntimeHooks
