// The folder and registry monitor components: each raises OnChange in the user-interface thread
// when its folder (or registry key) changes, through a monitor thread it starts, replaces on
// every change of a setting and ends when stopped.  The threads free themselves; a component
// never touches one after it has let it go.  A change already on its way when the monitor is
// stopped or destroyed is dropped on the user-interface thread, so OnChange never reaches a
// stopped or freed monitor.  A folder or key that cannot be watched, and a watched folder that
// leaves its name (moved, deleted or replaced, itself or a folder on its way), clears Active
// and is reported (OnError, or the application's exception handler); folders inside a watched
// tree or on its way that cannot be watched, and a folder gone that WaitForFolder waits for,
// are reported the same way while the monitor goes on (Active stays).  The registry monitor
// waits for its folder whatever happens to it.
// User-interface thread.
//
// Decisions: docs/component-threads.md, section "Thread components, monitor components and the window procedure hook".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/kitClasses/kitClasses_Monitors.h"
#include "components/kitComponents/kitComponents.h"

namespace kitComponents {

enum TFolderMonitorFilter {
    fmfFileNameChange,
    fmfDirNameChange,
    fmfAttributeChange,
    fmfSizeChange,
    fmfWriteChange,
    fmfSecurityChange
};
// A set of filters: bit (1 << member).
using TFolderMonitorFilters = uint32_t;
constexpr TFolderMonitorFilters FilterBit(TFolderMonitorFilter f) { return 1u << f; }

enum TkitRegistryMonitorFilter { rmfSubTreeChange, rmfAttributeChange, rmfValueChange, rmfSecurityChange };
using TkitRegistryMonitorFilters = uint32_t;
constexpr TkitRegistryMonitorFilters FilterBit(TkitRegistryMonitorFilter f) { return 1u << f; }

enum TkitRegRootKey { rrkClassesRoot, rrkCurrentUser, rrkLocalMachine, rrkUsers, rrkCurrentConfig, rrkDynData };

// A monitor that could not watch: the component and the system's reason.
using TkitMonitorErrorEvent = std::function<void(Classes::TObject* sender, const std::string& message)>;

// What the two monitors share: Active, the handler, starting and stopping the thread.
class TkitCustomMonitor : public TkitComponent {
    FG_CLASS(TkitCustomMonitor, TkitComponent)
public:
    explicit TkitCustomMonitor(Classes::TComponent* owner);
    ~TkitCustomMonitor() override;

    bool Active() const { return active_; }
    // Always stores, then starts or stops.
    void SetActive(bool value);
    const Threads::TThreadMethod& OnChange() const { return onChange_; }
    // Always stores, then starts or stops (a monitor without a handler does not run).
    void SetOnChange(Threads::TThreadMethod handler);
    // Raised when the folder or key cannot be watched (Active is then false), and when folders
    // inside a watched tree or on its way cannot be (Active stays true: the rest is watched);
    // unassigned, the failure goes to the application's exception handler.
    TkitMonitorErrorEvent OnError;

    // The running monitor thread, or nullptr.
    Threads::TThread* Thread() const { return thread_; }
    bool Running() const { return thread_ != nullptr; }

    void Loaded() override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

    // Start when Active, else Stop.
    virtual void Change();
    // Replaces the thread by a new one with the present settings (nothing in the designer, while
    // reading, when inactive or without a handler).
    virtual void Start();
    // Lets the thread go: it is told to end and frees itself.
    virtual void Stop();

protected:
    // Makes the suspended thread for the settings; its events go to link.
    struct Link;
    virtual kitClasses::TkitThread* MakeThread(const std::shared_ptr<Link>& link) = 0;
    static Threads::TThreadMethod ChangeHandler(const std::shared_ptr<Link>& link);
    static std::function<void(const std::string&)> FailureHandler(const std::shared_ptr<Link>& link);
    // For a failure that leaves the monitor running.
    static std::function<void(const std::string&)> PartFailureHandler(const std::shared_ptr<Link>& link);

private:
    void Failed(const std::string& message);
    void Report(const std::string& message);

    bool active_ = false;
    Threads::TThreadMethod onChange_;
    Threads::TThread* thread_ = nullptr;
    std::shared_ptr<Link> link_;  // what the running thread's events reach
};

class TkitCustomFolderMonitor : public TkitCustomMonitor {
    FG_CLASS(TkitCustomFolderMonitor, TkitCustomMonitor)
public:
    explicit TkitCustomFolderMonitor(Classes::TComponent* owner);
    ~TkitCustomFolderMonitor() override;

    // The root folder by default (the system drive's root, on Linux "/").
    static constexpr const char* kDefaultFolder = "/";

    const std::string& Folder() const { return folder_; }
    void SetFolder(const std::string& value);
    TFolderMonitorFilters NotifyFilters() const { return notifyFilters_; }
    void SetNotifyFilters(TFolderMonitorFilters value);
    bool WatchSubTree() const { return watchSubTree_; }
    void SetWatchSubTree(bool value);
    // What happens when the folder leaves its name (deleted, moved, renamed, unmounted, or a
    // folder or link on its way moved or changed): false (the default) reports it and clears
    // Active; true reports it with Active staying true, waits for a folder under the name and
    // watches that one, raising OnChange.
    bool WaitForFolder() const { return waitForFolder_; }
    void SetWaitForFolder(bool value);
    // The library's FILE_NOTIFY_CHANGE_* bits of NotifyFilters.
    uint32_t GetNotifyOptionFlags() const;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    kitClasses::TkitThread* MakeThread(const std::shared_ptr<Link>& link) override;

private:
    std::string folder_ = kDefaultFolder;
    TFolderMonitorFilters notifyFilters_ = FilterBit(fmfFileNameChange) | FilterBit(fmfDirNameChange);
    bool watchSubTree_ = true;
    bool waitForFolder_ = false;
};

class TkitFolderMonitor : public TkitCustomFolderMonitor {
    FG_CLASS(TkitFolderMonitor, TkitCustomFolderMonitor)
public:
    using TkitCustomFolderMonitor::TkitCustomFolderMonitor;
};

class TkitCustomRegistryMonitor : public TkitCustomMonitor {
    FG_CLASS(TkitCustomRegistryMonitor, TkitCustomMonitor)
public:
    explicit TkitCustomRegistryMonitor(Classes::TComponent* owner);
    ~TkitCustomRegistryMonitor() override;

    const std::string& RegistryKey() const { return registryKey_; }
    void SetRegistryKey(const std::string& value);
    TkitRegRootKey RootKey() const { return rootKey_; }
    void SetRootKey(TkitRegRootKey value);
    TkitRegistryMonitorFilters NotifyFilters() const { return notifyFilters_; }
    void SetNotifyFilters(TkitRegistryMonitorFilters value);
    bool WatchSubTree() const { return watchSubTree_; }
    void SetWatchSubTree(bool value);
    // The library's REG_NOTIFY_CHANGE_* bits of NotifyFilters, and the root key's number.
    uint32_t GetNotifyOptionFlags() const;
    Registry::HKEY GetRootKey() const;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
    void Start() override;

protected:
    kitClasses::TkitThread* MakeThread(const std::shared_ptr<Link>& link) override;

private:
    std::string registryKey_;
    TkitRegRootKey rootKey_ = rrkCurrentUser;
    TkitRegistryMonitorFilters notifyFilters_ = FilterBit(rmfSubTreeChange) | FilterBit(rmfValueChange);
    bool watchSubTree_ = true;
};

class TkitRegistryMonitor : public TkitCustomRegistryMonitor {
    FG_CLASS(TkitRegistryMonitor, TkitCustomRegistryMonitor)
public:
    using TkitCustomRegistryMonitor::TkitCustomRegistryMonitor;
};

}  // namespace kitComponents
