// Ends the program in order when the session or a user asks it to stop with SIGTERM, SIGHUP
// (a closed terminal, a session's end, which sends it with SIGTERM) or SIGINT: the signal
// handler only writes a byte to a pipe, and the event loop, reading it, runs the given action
// (the application's Terminate), so that the program closes its tables and leaves their
// semaphore files as on a normal exit.  Each handler resets itself, so a second signal of the
// same kind ends the program at once; the other kinds still take the orderly way.  SIGPIPE is
// ignored while the handlers are installed: a connection that broke (the display's) is then an
// error the program sees, not its end.  One instance at a time; user-interface thread only.
//
// Decisions: docs/crash-safety.md, section "Signals".
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace TerminationSignals {

class TTerminationSignals {
public:
    // Installs the handlers; Installed() says whether that worked (the program then still
    // runs, only without the orderly end on a signal).
    explicit TTerminationSignals(std::function<void()> onSignal);
    // Puts the handlers that were there before back.
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    bool Installed() const { return installed_; }
    // The end has begun: from now on these signals are ignored, also after the object is gone,
    // so that none cuts the closing of the tables short.
    void IgnoreFromNow();

private:
    void Drain();

    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
    bool ignoring_ = false;
};

}  // namespace TerminationSignals
