// One running copy per identity and user.  The first copy of an identity holds an exclusive
// flock on "<stem>.lock" in the user's runtime folder for as long as it runs (the kernel drops
// the lock when the process ends, however it ends) and listens on a local socket
// "<stem>.socket" beside it.  A later copy fails to take the lock, may ask the first one
// through the socket to come forward, and ends.  The program's own one-copy rule and the
// component library's single-instance component and previous-instance routines all use this.
// User-interface thread (the server's connections are served from the event loop).
//
// Decisions: docs/desktop-integration.md, section "A running copy is found through its socket, not by window class and
// title".
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace InstanceGuard {

// The folder for the locks and sockets: $XDG_RUNTIME_DIR, else SharedTemporaryFolder().
std::string RuntimeFolder();
// "pelorin-guide-UID" in the temporary folder.  A lock taken there first makes sure that it is
// a folder (not a link) of this user's, mode 0700 (an own folder of another mode is made so),
// and fails with a message naming it otherwise; the lock file must be a file of this user's.
std::string SharedTemporaryFolder();

// The file-name stem of an identity: the identity itself when it is a short plain name
// (letters, digits, "-", "_", "."), otherwise "id-" and a digest of its exact bytes, so that
// identities that differ only in case, or that hold "/" (program paths), stay apart and the
// socket path stays short enough for the system.
std::string MarkerStem(const std::string& identity);

// The marker that a copy of an identity is running: an exclusive, non-blocking flock.
class TInstanceLock {
public:
    // Tries to take the lock of identity in folder (RuntimeFolder() when empty).
    explicit TInstanceLock(const std::string& identity, const std::string& folder = {});
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // True when this process holds the lock (it is the first copy).
    bool Acquired() const { return fd_ >= 0; }
    // Why the lock could not be taken when another copy does not hold it ("" otherwise): the
    // folder or the file cannot be made or opened, or the lock call itself failed.
    const std::string& Failure() const { return failure_; }
    // The lock file's path.
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string failure_;
};

// The first copy's listener: each connection that sends the come-forward request runs
// onRequest.
class TInstanceServer {
public:
    TInstanceServer(const std::string& identity, std::function<void()> onRequest, const std::string& folder = {});
    ~TInstanceServer();
    TInstanceServer(const TInstanceServer&) = delete;
    TInstanceServer& operator=(const TInstanceServer&) = delete;

    // Starts listening (a socket left by an ended copy is replaced); false when it cannot,
    // which leaves later copies unable to reach this one but changes nothing else.
    // REQUIRES: this process holds the TInstanceLock of the same identity and folder.
    [[nodiscard]] bool Listen();

private:
    class TListener;

    std::function<void()> onRequest_;
    std::string path_;
    std::string lockPath_;
    std::unique_ptr<TListener> listener_;
};

// The socket path of identity's running copy when one listens there, else "" (a listener of
// this process does not count).
std::string FindRunningCopy(const std::string& identity, const std::string& folder = {});
// Asks identity's running copy to come forward; false when no copy listens (it has not
// started listening yet, or has just ended, or it is this process).
bool AskRunningCopyToComeForward(const std::string& identity, const std::string& folder = {});

// Brings the application to the front: its main window restored when minimised, shown and
// raised, and a modal window it shows raised above it.
void BringApplicationForward();

}  // namespace InstanceGuard
