/*
 * Lets lower layers show messages, pump events, report progress and halt without knowing the
 * window system, which plugs in through replaceable handlers. Each setter returns the previous
 * handler so that the caller can put it back. With no handler set, message boxes go to stderr and
 * answer themselves, while pumping and progress do nothing.
 */
#include "framework/runtime/core/RuntimeHooks.h"

#include "framework/runtime/core/FileNameMarks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace RuntimeHooks {

namespace {

int HeadlessMessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    std::cerr << "[" << caption << "] " << WithoutFileNameMarks(text) << std::endl;
    return DefaultAnswer(flags);
}

// The handlers sit in function-local statics, built at first use, so other files' static
// initializers can set them in any order.
MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler;
    return handler;
}

MessageBoxHandler& DisplayHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

struct Finalizer {
    int id;
    std::function<void()> fn;
};

std::vector<Finalizer>& Finalizers()
{
    static std::vector<Finalizer> list;
    return list;
}

EventPump& Pump()
{
    static EventPump pump;
    return pump;
}

bool gTerminating = false;

}  // namespace

// The tables are indexed by button set, one table per default button. MB_YESNOCANCEL with
// MB_DEFBUTTON2 reads second[3], IDNO. Where a set has fewer buttons than the default asks for,
// the entry repeats its last button.
int DefaultAnswer(uint32_t flags)
{
    static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    static const int third[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL};
    uint32_t buttons = flags & MB_BUTTONS_MASK;
    // An unknown button set would index past the six entries, so it is treated as a plain OK box.
    if (buttons > MB_RETRYCANCEL)
        buttons = MB_OK;
    if (flags & MB_DEFBUTTON3)
        return third[buttons];
    if (flags & MB_DEFBUTTON2)
        return second[buttons];
    return first[buttons];
}

std::string FileNameInText(const std::string& path) { return kFileNameStart + path + kFileNameEnd; }

std::string WithoutFileNameMarks(const std::string& text)
{
    std::string plain = text;
    std::erase_if(plain, [](char c) { return c == kFileNameStart || c == kFileNameEnd; });
    return plain;
}

// The handler from SetMessageBoxHandler wins over the display's, so a test's script works even
// with a window system installed. Both get the text with its file name marks still in.
int MessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    if (MessageBoxHandler& h = Handler())
        return h(text, caption, flags);
    if (MessageBoxHandler& d = DisplayHandler())
        return d(text, caption, flags);
    return HeadlessMessageBox(text, caption, flags);
}

MessageBoxHandler SetDisplayMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(DisplayHandler(), std::move(handler));
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}

ScriptedMessageBoxes::ScriptedMessageBoxes(std::deque<int> answers) : answers_(std::move(answers))
{
    // The handler captures this, so the object must stay at its address while installed. Nested
    // scripts must be destroyed in reverse order, since each restores the handler it found.
    previous_ = SetMessageBoxHandler([this](const std::string& text, const std::string& caption, uint32_t flags) {
        log_.push_back(Shown{WithoutFileNameMarks(text), caption, flags});
        // Once the answers run out, each further box gets its default button instead of failing.
        if (answers_.empty())
            return DefaultAnswer(flags);
        int a = answers_.front();
        answers_.pop_front();
        return a;
    });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { SetMessageBoxHandler(std::move(previous_)); }

// Ids start at 1 and are not reused, so unregistering an id twice removes nothing the second time.
int RegisterFinalizer(std::function<void()> fn)
{
    static int nextId = 1;
    Finalizers().push_back(Finalizer{nextId, std::move(fn)});
    return nextId++;
}

void UnregisterFinalizer(int id)
{
    auto& list = Finalizers();
    list.erase(std::remove_if(list.begin(), list.end(), [id](const Finalizer& f) { return f.id == id; }), list.end());
}

void Halt(int code)
{
    // Take the list out first, so that a finalizer that halts again cannot loop.
    std::vector<Finalizer> list;
    list.swap(Finalizers());
    // Last registered runs first, so a finalizer can still use what was set up before it. One
    // registered during this loop lands in the new list and is not run.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        try {
            it->fn();
        } catch (...) {
            // A failing finalizer must not stop the others from running.
        }
    }
    if (code != 0)
        std::fprintf(stderr, "Program halted with code %d\n", code);
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips static destructors and atexit handlers and need not flush stdio, hence the
    // flushes above. Codes outside 0 to 255 become 255, because the system keeps only the low 8
    // bits and 256 would read as success.
    std::_Exit(code >= 0 && code <= 255 ? code : 255);
}

void ProcessMessages()
{
    if (EventPump& p = Pump())
        p();
}

EventPump SetEventPump(EventPump pump) { return std::exchange(Pump(), std::move(pump)); }

namespace {
ProgressHandler& Progress()
{
    static ProgressHandler handler;
    return handler;
}
}  // namespace

ProgressHandler SetProgressHandler(ProgressHandler handler) { return std::exchange(Progress(), std::move(handler)); }

void ProgressBegin(const std::string& caption, int steps)
{
    // Begin, Step and End are tested separately, so a handler may fill in only some of them.
    if (Progress().Begin)
        Progress().Begin(caption, steps);
}

void ProgressStep()
{
    if (Progress().Step)
        Progress().Step();
}

void ProgressEnd()
{
    if (Progress().End)
        Progress().End();
}

bool ApplicationTerminating() { return gTerminating; }
// Only records the flag; stopping is up to the code that asks ApplicationTerminating.
void SetApplicationTerminating(bool terminating) { gTerminating = terminating; }

}  // namespace RuntimeHooks
