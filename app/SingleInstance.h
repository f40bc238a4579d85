// One running copy of the program per user.  The first copy holds an exclusive flock on
// "KORVANE_ZELP.lock" in the user's runtime folder for as long as it runs (the kernel drops
// the lock when the process ends, however it ends) and, once its title is set, listens on a
// local socket beside it.  A later copy fails to take the lock, asks the first one through
// the socket to come forward and ends.  User-interface thread.
#pragma once

#include <QLocalServer>
#include <functional>
#include <memory>
#include <string>

namespace SingleInstance {

// The folder for the lock and the socket: $XDG_RUNTIME_DIR, else the temporary folder.
std::string RuntimeFolder();

// The marker that a copy is running: an exclusive, non-blocking flock on the lock file.
class TInstanceLock {
public:
    // Tries to take the lock in folder (RuntimeFolder() when empty).
    explicit TInstanceLock(const std::string& folder = {});
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // True when this process holds the lock (it is the first copy).
    bool Acquired() const { return fd_ >= 0; }
    // Why the lock could not be taken when another copy does not hold it ("" otherwise).
    const std::string& Failure() const { return failure_; }

private:
    int fd_ = -1;
    std::string failure_;
};

// The first copy's listener: each connection that sends the come-forward request runs
// onRequest.  REQUIRES: this process holds the TInstanceLock of the same folder.
class TInstanceServer {
public:
    TInstanceServer(std::function<void()> onRequest, const std::string& folder = {});
    ~TInstanceServer();
    TInstanceServer(const TInstanceServer&) = delete;
    TInstanceServer& operator=(const TInstanceServer&) = delete;

    // Starts listening (a socket left by an ended copy is replaced); false when it cannot,
    // which leaves later copies unable to reach this one but changes nothing else.
    [[nodiscard]] bool Listen();

private:
    std::function<void()> onRequest_;
    std::string path_;
    std::unique_ptr<QLocalServer> server_;
};

// Asks the running copy to come forward; false when no copy listens (it has not set its
// title yet, or has just ended).
bool AskRunningCopyToComeForward(const std::string& folder = {});

// Brings the application to the front: its main window restored when minimised and raised,
// and a modal window it shows raised above it.
void BringApplicationForward();

}  // namespace SingleInstance
