/*
 * Carries a signal out of handler context: OnSignal writes to gPipe, and the notifier on the read
 * end has the event loop call Drain, which runs the action. The pipe and the saved handlers are
 * globals because a signal handler receives no object. The pipe opens before the handlers go in
 * and closes after they are replaced, so that OnSignal has an open descriptor to write to.
 */
#include "framework/visual/core/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace TerminationSignals {

namespace {

constexpr std::array<int, 4> kSignals{SIGTERM, SIGHUP, SIGINT, SIGPIPE};
// Ignored rather than handled.
constexpr int kIgnored = SIGPIPE;
constexpr int kReadEnd = 0;
constexpr int kWriteEnd = 1;

int gPipe[2] = {-1, -1};
struct sigaction gPrevious[kSignals.size()];

// Async-signal-safe: one write, errno kept for the code the signal interrupted.
extern "C" void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(gPipe[kWriteEnd], &byte, 1);
    errno = saved;
}

void ClosePipe()
{
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal))
{
    // An open pipe means another instance is active; this one then stays uninstalled and its
    // destructor leaves the shared state alone. Non-blocking ends keep OnSignal from hanging on a
    // full pipe and let Drain's loop stop once it is empty.
    if (gPipe[kReadEnd] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[kReadEnd], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Once: a second signal while the program closes takes the default way out.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], kSignals[i] == kIgnored ? &ignore : &action, &gPrevious[i]);
    installed_ = true;
}

TTerminationSignals::~TTerminationSignals()
{
    if (!installed_)
        return;
    // Restoring the old handlers here would undo IgnoreFromNow.
    if (!ignoring_)
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    notifier_.reset();
    ClosePipe();
}

void TTerminationSignals::IgnoreFromNow()
{
    if (!installed_)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int each : kSignals)
        ::sigaction(each, &ignore, nullptr);
    ignoring_ = true;
}

void TTerminationSignals::Drain()
{
    char bytes[16];
    bool any = false;
    // Bytes from SIGTERM and SIGINT queued together give one onSignal_ call, not two.
    while (::read(gPipe[kReadEnd], bytes, sizeof bytes) > 0)
        any = true;
    if (any && onSignal_)
        onSignal_();
}

}  // namespace TerminationSignals
