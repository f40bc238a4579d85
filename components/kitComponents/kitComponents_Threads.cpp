/*
 * Runs an event handler on a worker thread owned by a component, once per Execute or repeatedly in
 * the timer variant. Each Execute swaps in a fresh thread through ReplaceThread and resumes it;
 * the thread then calls DoExecute, which runs OnExecute and carries an exception over to the main
 * thread for DoException. Properties are kept in fields as well as on the thread, so they work in
 * the designer, where there is no thread. While a form loads, Suspended and Synchronized are only
 * stored, and Loaded applies them.
 */
#include "components/kitComponents/kitComponents_Threads.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "components/Kitvclutils/Kitvclconsts.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"

namespace kitComponents {

namespace {

// The order must match TThreadPriority, because the names are indexed by its values when writing
// and an index is cast back when reading.
constexpr std::string_view kPriorityNames[] = {"tpIdle",   "tpLowest",  "tpLower",       "tpNormal",
                                               "tpHigher", "tpHighest", "tpTimeCritical"};
// An error box brought to the foreground.
constexpr uint32_t kErrorBoxFlags = 0x10010;

// The class name of an exception object without its namespace ("EConvertError").
std::string ExceptionClassName(const std::exception& e)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. When it fails,
    // the raw type name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : typeid(e).name();
    // Cuts after the last separator: in "a::b::EError" it is found at 4, and the name starts at 6.
    if (const size_t colon = name.rfind("::"); colon != std::string::npos)
        name = name.substr(colon + 2);
    return name;
}

Threads::TThread* AsThread(kitClasses::TkitEventThread* t) { return t; }

}  // namespace

// ---- TkitCustomThreadComponent -------------------------------------------------------------

TkitCustomThreadComponent::TkitCustomThreadComponent(Classes::TComponent* owner) : TkitComponent(owner)
{
    // Creates the thread directly, since a virtual NewThread called from here could not reach a
    // derived class's version.
    if (!DesignTime())
        ReplaceThread(new kitClasses::TkitEventThread(true));
}

TkitCustomThreadComponent::~TkitCustomThreadComponent()
{
    if (!thread_)
        return;
    // The handler is detached first so that a thread that has not begun its work does not call
    // into a component being destroyed.
    thread_->SetOnExecute(nullptr);
    thread_->Terminate();
    // A suspended thread has to run to reach its end; otherwise the delete below would wait for
    // ever.
    if (thread_->Suspended())
        thread_->Resume();
    delete thread_;  // waits for the thread's end
    thread_ = nullptr;
}

// Takes ownership of next and makes it the current thread. The first call, from the constructor,
// has no old thread and stops early; later calls carry priority and OnTerminate over before the
// old thread is let go.
void TkitCustomThreadComponent::ReplaceThread(kitClasses::TkitEventThread* next)
{
    next->SetOnExecute([this](Classes::TObject* sender) { DoExecute(sender); });
    kitClasses::TkitEventThread* old = thread_;
    thread_ = next;
    if (!old)
        return;
    next->SetPriority(priority_ = old->Priority());
    next->OnTerminate = old->OnTerminate;
    // The old run is let go: no handler of it reaches the component any more, and the thread
    // frees itself when its present handler returns (or now, when it never ran or has ended).
    old->SetOnExecute(nullptr);
    old->OnTerminate = nullptr;
    old->OnFinish = nullptr;
    old->Terminate();
    if (old->FreeWhenEnded())
        delete old;
}

TThreadPriority TkitCustomThreadComponent::Priority() const { return thread_ ? thread_->Priority() : priority_; }

void TkitCustomThreadComponent::SetPriority(TThreadPriority value)
{
    priority_ = value;
    if (thread_)
        thread_->SetPriority(value);
}

int TkitCustomThreadComponent::ReturnValue() const { return thread_ ? thread_->ReturnValue() : returnValue_; }

void TkitCustomThreadComponent::SetReturnValue(int value)
{
    returnValue_ = value;
    if (thread_)
        thread_->SetReturnValue(value);
}

bool TkitCustomThreadComponent::Suspended() const
{
    // During loading the stored value answers, matching SetSuspended, which does not touch the
    // thread then. This keeps a form with Suspended False from starting the thread before its
    // other properties are read.
    return thread_ && !Loading() ? thread_->Suspended() : suspended_;
}

void TkitCustomThreadComponent::SetSuspended(bool value)
{
    suspended_ = value;
    if (thread_ && !Loading())
        thread_->SetSuspended(value);
}

bool TkitCustomThreadComponent::Synchronized() const
{
    return thread_ && !Loading() ? thread_->Synchronized() : synchronized_;
}

void TkitCustomThreadComponent::SetSynchronized(bool value)
{
    synchronized_ = value;
    if (thread_ && !Loading())
        thread_->SetSynchronized(value);
}

// Answers from the field, because the thread holds only the wrapper that SetOnTerminate builds.
Classes::TNotifyEvent TkitCustomThreadComponent::OnTerminate() const { return onTerminate_; }

void TkitCustomThreadComponent::SetOnTerminate(Classes::TNotifyEvent handler)
{
    onTerminate_ = handler;
    if (!thread_)
        return;
    // The thread reports itself as a TThread while the handler expects a TObject, so a wrapper
    // converts. An empty handler must not be wrapped: the wrapper would count as assigned and
    // throw when called.
    if (handler)
        thread_->OnTerminate = [handler](Threads::TThread* t) { handler(dynamic_cast<Classes::TObject*>(t)); };
    else
        thread_->OnTerminate = nullptr;
}

Classes::TNotifyEvent TkitCustomThreadComponent::OnFinish() const { return thread_ ? thread_->OnFinish : onFinish_; }

void TkitCustomThreadComponent::SetOnFinish(Classes::TNotifyEvent handler)
{
    // Copied before the move below empties the parameter.
    onFinish_ = handler;
    if (thread_)
        thread_->OnFinish = std::move(handler);
}

uint64_t TkitCustomThreadComponent::Handle() const { return thread_ ? thread_->ThreadID() : 0; }
uint64_t TkitCustomThreadComponent::ThreadID() const { return thread_ ? thread_->ThreadID() : 0; }
// True without a thread, so a loop that polls it ends.
bool TkitCustomThreadComponent::Terminated() const { return thread_ ? thread_->Terminated() : true; }

void TkitCustomThreadComponent::Suspend()
{
    if (thread_)
        thread_->Suspend();
}

void TkitCustomThreadComponent::Resume()
{
    if (thread_)
        thread_->Resume();
}

void TkitCustomThreadComponent::Terminate()
{
    if (thread_)
        thread_->Terminate();
}

int TkitCustomThreadComponent::WaitFor() { return thread_ ? thread_->WaitFor() : 0; }

int TkitCustomThreadComponent::TerminateWaitFor()
{
    if (!thread_)
        return 0;
    thread_->Terminate();
    return thread_->WaitFor();
}

void TkitCustomThreadComponent::Synchronize(const Threads::TThreadMethod& method)
{
    if (thread_)
        Threads::TThread::Synchronize(AsThread(thread_), method);
}

void TkitCustomThreadComponent::SynchronizeEx(const std::function<void(void*)>& method, void* data)
{
    if (DesignTime())
        return;
    // Each call waits its turn in the main thread's queue: a report that meets another one is
    // run after it, never dropped.
    Threads::TThread::Synchronize(nullptr, [&method, data] { method(data); });
}

kitClasses::TkitEventThread* TkitCustomThreadComponent::NewThread() { return new kitClasses::TkitEventThread(true); }

// Despite the name nothing is killed or waited for. The running handler is asked to terminate and
// goes on until it returns, while a new suspended thread takes its place.
void TkitCustomThreadComponent::TerminateHard()
{
    if (DesignTime())
        return;
    ReplaceThread(NewThread());
}

// Calling this during a run starts a second one at once, so for a while OnExecute can be active in
// two threads.
void TkitCustomThreadComponent::Execute()
{
    if (DesignTime())
        return;
    TerminateHard();
    thread_->Resume();
}

// Runs on the worker thread and passes the component, not the thread, as the sender. Only
// exceptions derived from std::exception are caught here.
void TkitCustomThreadComponent::DoExecute(Classes::TObject*)
{
    try {
        if (OnExecute)
            OnExecute(this);
    } catch (const std::exception& e) {
        // The report lives on this stack. That works because SynchronizeEx blocks until
        // DoException is done, so a handler must not keep the pointer.
        TkitThreadException report(ExceptionClassName(e), e.what());
        SynchronizeEx([this](void* p) { DoException(*static_cast<TkitThreadException*>(p)); }, &report);
    }
}

void TkitCustomThreadComponent::DoException(TkitThreadException& e)
{
    if (OnException) {
        OnException(&e);
        return;
    }
    const std::string text = Kitvclconsts::FormatMessage(Kitvclconsts::SkitTreadComponent_Exception,
                                                         {Name(), e.ExceptionClass, e.Message});
    RuntimeHooks::MessageBox(text, Forms::Application().Title(), kErrorBoxFlags);
}

void TkitCustomThreadComponent::Loaded()
{
    // Comes first because SetSuspended reaches the thread only once Loading is False.
    TkitComponent::Loaded();
    if (!thread_)
        return;
    // Set before the thread may be resumed below, so its first run already uses the stored mode.
    thread_->SetSynchronized(synchronized_);
    SetSuspended(suspended_);
}

bool TkitCustomThreadComponent::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Priority"))
        SetPriority(static_cast<TThreadPriority>(reader.ReadEnum(kPriorityNames)));
    else if (Strings::SameTextAscii(name, "ReturnValue"))
        SetReturnValue(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Suspended"))
        SetSuspended(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Synchronized"))
        SetSynchronized(reader.ReadBoolean());
    else
        return TkitComponent::ReadProperty(name, reader);
    return true;
}

void TkitCustomThreadComponent::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    if (Priority() != Threads::tpNormal)
        writer.WriteIdent("Priority", kPriorityNames[Priority()]);
    if (ReturnValue() != 0)
        writer.WriteInteger("ReturnValue", ReturnValue());
    // Suspended is True by default, so only False is written.
    if (!Suspended())
        writer.WriteBoolean("Suspended", false);
    if (Synchronized())
        writer.WriteBoolean("Synchronized", true);
}

// ---- TkitCustomThreadTimer -----------------------------------------------------------------

TkitCustomThreadTimer::TkitCustomThreadTimer(Classes::TComponent* owner) : TkitCustomThreadComponent(owner)
{
    // The base constructor has made a plain event thread, which is exchanged here for a timer
    // thread, the kind whose interval GetThread gives access to. The plain one never ran, so
    // ReplaceThread deletes it at once.
    if (!DesignTime())
        ReplaceThread(NewThread());
}

TkitCustomThreadTimer::~TkitCustomThreadTimer()
{
    // Stops the timer while this class is still whole; the base destructor then ends and deletes
    // the thread.
    if (thread_)
        SetEnabled(false);
}

// Called for each replacement, so the interval is set from the field and survives TerminateHard
// and Execute.
kitClasses::TkitEventThread* TkitCustomThreadTimer::NewThread()
{
    auto* t = new kitClasses::TkitTimerThread(true);
    t->SetInterval(interval_);
    return t;
}

uint32_t TkitCustomThreadTimer::Interval() const { return thread_ ? GetThread()->Interval() : interval_; }

void TkitCustomThreadTimer::SetInterval(uint32_t value)
{
    interval_ = value;
    if (thread_)
        GetThread()->SetInterval(value);
}

// Suspended and ReturnValue are refused here because the base class would accept them.
bool TkitCustomThreadTimer::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    // The timer publishes neither Suspended nor ReturnValue.
    if (Strings::SameTextAscii(name, "Interval"))
        SetInterval(static_cast<uint32_t>(reader.ReadInteger()));
    else if (Strings::SameTextAscii(name, "Enabled"))
        SetEnabled(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Suspended") || Strings::SameTextAscii(name, "ReturnValue"))
        return false;
    else
        return TkitCustomThreadComponent::ReadProperty(name, reader);
    return true;
}

void TkitCustomThreadTimer::WriteProperties(Classes::TWriter& writer) const
{
    // Skips the direct base on purpose: its version would write Suspended and ReturnValue, which
    // ReadProperty above refuses.
    TkitComponent::WriteProperties(writer);
    if (Interval() != kitClasses::TkitTimerThread::kDefaultInterval)
        writer.WriteInteger("Interval", Interval());
    if (Priority() != Threads::tpNormal)
        writer.WriteIdent("Priority", kPriorityNames[Priority()]);
    if (Synchronized())
        writer.WriteBoolean("Synchronized", true);
    if (Enabled())
        writer.WriteBoolean("Enabled", true);
}

}  // namespace kitComponents
