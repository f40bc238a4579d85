// The program's one-copy rule: the instance guard (framework/visual/core/InstanceGuard.h) under the
// program's own marker "KORVANE_ZELP", so its lock is "KORVANE_ZELP.lock" and its socket
// "KORVANE_ZELP.socket" in the user's runtime folder.  User-interface thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows"; docs/desktop-integration.md,
// section "A running copy is found through its socket, not by window class and title".
#pragma once

#include <functional>
#include <string>

#include "framework/visual/core/InstanceGuard.h"

namespace SingleInstance {

inline constexpr const char* kMarkerName = "KORVANE_ZELP";

using InstanceGuard::BringApplicationForward;
using InstanceGuard::RuntimeFolder;

// The program's lock (see InstanceGuard::TInstanceLock).
class TInstanceLock : public InstanceGuard::TInstanceLock {
public:
    explicit TInstanceLock(const std::string& folder = {}) : InstanceGuard::TInstanceLock(kMarkerName, folder) {}
};

// The first copy's listener (see InstanceGuard::TInstanceServer).
class TInstanceServer : public InstanceGuard::TInstanceServer {
public:
    explicit TInstanceServer(std::function<void()> onRequest, const std::string& folder = {})
        : InstanceGuard::TInstanceServer(kMarkerName, std::move(onRequest), folder)
    {
    }
};

inline bool AskRunningCopyToComeForward(const std::string& folder = {})
{
    return InstanceGuard::AskRunningCopyToComeForward(kMarkerName, folder);
}

}  // namespace SingleInstance
