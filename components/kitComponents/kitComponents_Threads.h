// The thread component and the thread timer: a worker thread placed on a form.
// TkitThreadComponent runs OnExecute once per run in a thread of its own (or in the main thread
// when Synchronized) and reports an exception escaping the handler in the main thread
// (OnException, or an error box naming the component, the exception's class and message).
// TkitThreadTimer runs OnTimer after every Interval of quiet in a worker thread.  In the
// designer no thread exists and the component keeps every value itself; at run time it makes
// its thread, suspended, in its constructor, and most properties read and write the thread.
//
// A new run (Execute) replaces a thread that still runs: the old run is let go (its handlers
// are cut off and it frees itself when its handler returns), since a thread cannot be killed
// safely.  User-interface thread, except the handlers the worker runs.
//
// Decisions: docs/component-threads.md, section "Thread components, monitor components and the window procedure hook".
#pragma once

#include <cstdint>
#include <string>

#include "components/kitClasses/kitClasses_Threads.h"
#include "components/kitComponents/kitComponents.h"

namespace kitComponents {

using Threads::TThreadPriority;

// The report of an exception that escaped a thread's handler: OnException's sender.
class TkitThreadException : public Classes::TObject {
    FG_CLASS(TkitThreadException, Classes::TObject)
public:
    TkitThreadException(std::string className, std::string message)
        : ExceptionClass(std::move(className)), Message(std::move(message))
    {
    }
    std::string ExceptionClass;
    std::string Message;
};

class TkitCustomThreadComponent : public TkitComponent {
    FG_CLASS(TkitCustomThreadComponent, TkitComponent)
public:
    explicit TkitCustomThreadComponent(Classes::TComponent* owner);
    ~TkitCustomThreadComponent() override;

    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority value);
    int ReturnValue() const;
    void SetReturnValue(int value);
    bool Suspended() const;
    void SetSuspended(bool value);
    bool Synchronized() const;
    void SetSynchronized(bool value);
    // The work (sender: the component); the component always holds it.
    Classes::TNotifyEvent OnExecute;
    // An exception escaping OnExecute, in the main thread (sender: a TkitThreadException).
    Classes::TNotifyEvent OnException;
    // The thread has ended / finished (sender: the thread), in the main thread.
    Classes::TNotifyEvent OnTerminate() const;
    void SetOnTerminate(Classes::TNotifyEvent handler);
    Classes::TNotifyEvent OnFinish() const;
    void SetOnFinish(Classes::TNotifyEvent handler);

    // 0, 0 and true in the designer.
    uint64_t Handle() const;
    uint64_t ThreadID() const;
    bool Terminated() const;
    kitClasses::TkitEventThread* Thread() const { return thread_; }

    void Suspend();
    void Resume();
    void Terminate();
    // Waits for the thread's end (running waiting Synchronize calls meanwhile) and answers its
    // return value; 0 in the designer.
    int WaitFor();
    int TerminateWaitFor();
    // Runs method in the main thread and waits.
    void Synchronize(const Threads::TThreadMethod& method);
    // Runs method(data) in the main thread and waits; calls that meet are queued, never dropped.
    void SynchronizeEx(const std::function<void(void*)>& method, void* data);
    // A new run: replaces the thread (TerminateHard) and starts the new one.
    void Execute();
    // Replaces the thread by a new suspended one with the same priority and terminate handler;
    // the old one is let go (see the file comment).
    virtual void TerminateHard();

    void Loaded() override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    bool DesignTime() const { return InState(Classes::csDesigning); }
    bool Loading() const { return InState(Classes::csLoading); }
    // The thread's handler: one run of OnExecute, exceptions reported in the main thread.
    virtual void DoExecute(Classes::TObject* sender);
    virtual void DoException(TkitThreadException& e);
    // Makes the suspended thread of a new run.
    virtual kitClasses::TkitEventThread* NewThread();
    // Lets the thread go and takes the new one; the handlers are wired here.
    void ReplaceThread(kitClasses::TkitEventThread* next);

    kitClasses::TkitEventThread* thread_ = nullptr;

private:
    TThreadPriority priority_ = Threads::tpNormal;
    int returnValue_ = 0;
    bool suspended_ = true;
    bool synchronized_ = false;
    Classes::TNotifyEvent onTerminate_;  // kept in the designer
    Classes::TNotifyEvent onFinish_;
};

class TkitThreadComponent : public TkitCustomThreadComponent {
    FG_CLASS(TkitThreadComponent, TkitCustomThreadComponent)
public:
    using TkitCustomThreadComponent::TkitCustomThreadComponent;
};

class TkitCustomThreadTimer : public TkitCustomThreadComponent {
    FG_CLASS(TkitCustomThreadTimer, TkitCustomThreadComponent)
public:
    explicit TkitCustomThreadTimer(Classes::TComponent* owner);
    ~TkitCustomThreadTimer() override;

    uint32_t Interval() const;
    void SetInterval(uint32_t value);
    bool Enabled() const { return !Suspended(); }
    void SetEnabled(bool value) { SetSuspended(!value); }
    // OnExecute under another name.
    Classes::TNotifyEvent& OnTimer() { return OnExecute; }
    kitClasses::TkitTimerThread* GetThread() const { return static_cast<kitClasses::TkitTimerThread*>(thread_); }

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    // A hard termination of a timer makes a new timer thread with the same interval.
    kitClasses::TkitEventThread* NewThread() override;

private:
    uint32_t interval_ = kitClasses::TkitTimerThread::kDefaultInterval;
};

class TkitThreadTimer : public TkitCustomThreadTimer {
    FG_CLASS(TkitThreadTimer, TkitCustomThreadTimer)
public:
    using TkitCustomThreadTimer::TkitCustomThreadTimer;
};

}  // namespace kitComponents
