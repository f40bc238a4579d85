// The change-monitor threads: TkitFolderMonitorThread sleeps on inotify watches of a folder (and
// of its subfolders when asked) and reports each batch of changes that its filter selects in the
// main thread.  The filter keeps the library's FILE_NOTIFY_CHANGE_* bits; they map onto inotify
// events as FolderWatchMask says.  TkitRegistryMonitorThread watches the file of a root key's
// hive in the registry store and reports when the watched key changes in a way its filter
// selects (its subkeys, its values), appears or goes; changes elsewhere in the hive are not
// reported.
//
// A monitor is made suspended and frees itself when it ends (FreeOnTerminate): its owner gives
// it options, resumes it and ends it with Terminate alone.  It waits in poll on its watches and
// on an eventfd that Terminate and SetDirectoryOptions signal, so a monitor asked to end never
// sleeps on until the next change.  A folder that cannot be watched ends the monitor with a
// report through OnFailure (in the main thread) rather than silently.
//
// A monitor watches a folder by its name.  inotify's watches follow a folder wherever it is
// moved, so every folder and link on the way to the name is watched as well
// (TFolderPathWatch): the watched folder, or any folder above it, moved, renamed, deleted or
// replaced, its file system unmounted, is never silent.  The folder monitor then drops every
// watch (WatchedFolders lists none) and by default ends with a report through OnFailure; where
// SetWaitForFolder asks for it, it reports the loss through OnWatchFailure instead, waits for a
// folder under the same name, and then watches it as at the start and reports a change.  The
// registry monitor always waits for its folder (the store makes it again with the next write):
// the hive gone is its keys gone, reported as such, and the hive written again is reported too.
//
// A subtree watch follows the tree as it changes: folders made in it, moved into it or renamed
// inside it are watched (with every folder below them), folders moved out of it are let go.  It
// stays on the file system of its folder (no other mounts, so "/" leaves /proc, /sys and /dev
// alone) and does not descend at all in a pseudo file system such as proc or sysfs.  Folders
// inside the tree that cannot be watched (the system's limit of watches, names too long, no
// access), and folders on the way to it whose moves cannot be heard, are reported through
// OnWatchFailure while the monitor goes on with the rest.  Events lost (the kernel's queue
// overflowing) count as a change, and a subtree watch then walks its tree again.
//
// Decisions: docs/component-threads.md, section "Change monitors".
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/kitClasses/kitClasses_FolderPath.h"
#include "components/kitClasses/kitClasses_Threads.h"
#include "framework/runtime/files/Registry.h"

namespace kitClasses {

// The library's folder-change filter bits.
constexpr uint32_t FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
constexpr uint32_t FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;
constexpr uint32_t FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;
constexpr uint32_t FILE_NOTIFY_CHANGE_SIZE = 0x008;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;
constexpr uint32_t FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020;
constexpr uint32_t FILE_NOTIFY_CHANGE_CREATION = 0x040;
constexpr uint32_t FILE_NOTIFY_CHANGE_SECURITY = 0x100;

// The inotify events to watch for a filter (always with the creation, moves and renames of
// folders when a subtree is watched, so the watches follow the tree).
uint32_t FolderWatchMask(uint32_t notifyFilter, bool watchSubtree);
// Whether a subtree watch of root descends into its subfolder child: both on one mount, and
// root not on a pseudo file system (proc, sysfs, cgroup, debugfs and their kin).
bool FolderWatchDescends(const std::string& root, const std::string& child);
// Whether one inotify event (its mask) is a change that the filter selects.
bool FolderEventMatches(uint32_t notifyFilter, uint32_t eventMask);

// How many folder and registry monitor threads exist now (made and not yet freed); any thread.
// A monitor let go ends by itself, a report to the main thread perhaps still on its way: tests
// wait for this to fall before they end.
int MonitorThreadsAlive();

// A wake-up descriptor for a thread that waits in poll (an eventfd).
class TWakeSignal {
public:
    TWakeSignal();
    ~TWakeSignal();
    TWakeSignal(const TWakeSignal&) = delete;
    TWakeSignal& operator=(const TWakeSignal&) = delete;
    int Fd() const { return fd_; }
    void Signal();
    void Clear();

private:
    int fd_;
};

class TkitFolderMonitorThread : public TkitThread {
    FG_CLASS(TkitFolderMonitorThread, TkitThread)
public:
    // Made suspended, freeing itself when it ends; onChange runs in the main thread.
    explicit TkitFolderMonitorThread(Threads::TThreadMethod onChange);
    ~TkitFolderMonitorThread() override;

    // Blank (only characters up to code 32) watches the current folder.  Takes effect at once
    // on a running monitor.
    void SetDirectoryOptions(const std::string& directory, bool watchSubtree, uint32_t notifyFilter);
    std::string Directory() const;

    // Whether a watched folder that goes away is waited for (true) or ends the monitor (false,
    // the default); see the head of this file.  Takes effect at once.
    void SetWaitForFolder(bool wait);
    bool WaitsForFolder() const;

    // Raised in the main thread, with a message naming the folder, when the folder cannot be
    // watched or goes away; the monitor then ends.  Set it before the thread runs.
    std::function<void(const std::string& message)> OnFailure;
    // Raised in the main thread, with a message naming them and the reason, when folders inside
    // a watched tree or on the way to it cannot be watched, and when a folder waited for goes
    // away; the monitor goes on.  Set it before the thread runs.
    std::function<void(const std::string& message)> OnWatchFailure;
    // Test seam: called on the monitor thread before it reads each batch of events (it may
    // hold the thread there while changes pile up); answering true has the batch lost, as when
    // the kernel's queue overflows.  Set it before the thread runs.
    std::function<bool()> LoseEventsForTest;

    // The folders watched now (for tests and diagnostics); any thread.
    std::vector<std::string> WatchedFolders() const;

protected:
    // Wakes the monitor so that it ends at once.
    void TerminateRequested() override;
    void Execute() override;

private:
    enum class TAwait { Arrived, OptionsChanged, Ended };
    enum class TStart { Watching, Missing, Failed };

    // REQUIRES (each of the eight below): the folder monitors' lock is held.
    bool OpenWatches(std::string& error, int& errorCode);
    void AddTree(const std::string& folder);
    void AddChildren(const std::string& folder);
    bool OnRootMount(const std::string& folder) const;
    void FollowEvent(int wd, uint32_t mask, uint32_t cookie, const std::string& name);
    void Rescan();
    void DropMovedOut();
    std::vector<int> WatchesBelow(const std::string& folder) const;

    // These take the lock themselves (or need none: CloseWatches once the thread has ended).
    void CloseWatches();
    bool ReadChanges();  // true when a selected change came
    void ReportFailure(const std::string& message);
    void ReportPartFailure(const std::string& message);
    void ReportWatchFailures();
    // Opens the watches for the present options and reports what cannot be watched.  Failed
    // (after OnFailure) when the folder itself cannot be watched; Missing, without a report,
    // where a folder that came back is gone again.
    TStart StartWatching(bool comingBack);
    // Waits until a folder is at the watched name again, or the options change; Ended when the
    // monitor is told to end or cannot wait (after OnFailure).
    TAwait AwaitFolder();
    // AwaitFolder, then StartWatching, until the folder is watched (true) or the monitor ends.
    bool WatchAgainWhenBack();

    Threads::TThreadMethod onChange_;
    std::string directory_;
    bool watchSubtree_ = false;
    uint32_t notifyFilter_ = 0;
    bool optionsChanged_ = false;
    bool waitForFolder_ = false;
    std::string goneReason_;  // set when the watched folder went, until the loop acts on it
    int inotify_ = -1;
    int rootWatch_ = -1;     // the watched folder's watch descriptor
    std::string rootPath_;   // the watched folder's name
    std::optional<uint64_t> rootMount_;  // its mount; none where the tree is not descended
    TFolderPathWatch path_;  // the folders and links on the way to rootPath_
    TWakeSignal wake_;
    std::unordered_map<int, std::string> watches_;  // watch descriptor -> folder
    // The events read so far, and for each watch the event at which it was last added.
    uint64_t serial_ = 0;
    std::unordered_map<int, uint64_t> addedAt_;
    // Folders moved away in the present batch: by move cookie, the event and their watches.
    struct TMove {
        uint64_t Serial;
        std::vector<int> Watches;
    };
    std::unordered_map<uint32_t, TMove> moved_;
    std::vector<TFolderWatchFailure> failures_;     // in the tree, not yet reported
    std::vector<TFolderWatchFailure> wayFailures_;  // on the way, not yet reported
    std::set<std::string> wayReported_;             // on the way, reported once (monitor thread only)
};

// The library's registry-change filter bits.  Attributes and security have no counterpart in
// the store and never fire.
constexpr uint32_t REG_NOTIFY_CHANGE_NAME = 1;
constexpr uint32_t REG_NOTIFY_CHANGE_ATTRIBUTES = 2;
constexpr uint32_t REG_NOTIFY_CHANGE_LAST_SET = 4;
constexpr uint32_t REG_NOTIFY_CHANGE_SECURITY = 8;

// What the registry monitor compares between two readings of a hive: whether the key exists,
// the names of the keys below it and its values (of the whole subtree when asked).
struct TRegKeySnapshot {
    bool Exists = false;
    std::string Names;
    std::string Values;
    bool operator==(const TRegKeySnapshot&) const = default;
};
TRegKeySnapshot SnapshotRegKey(const Registry::THive& hive, const std::string& key, bool watchSubtree);
// Whether the change from before to after is one the filter selects (a key that appears or
// goes always is).
bool RegChangeSelected(const TRegKeySnapshot& before, const TRegKeySnapshot& after, uint32_t notifyFilter);

class TkitRegistryMonitorThread : public TkitThread {
    FG_CLASS(TkitRegistryMonitorThread, TkitThread)
public:
    // Made suspended, freeing itself when it ends; onChange runs in the main thread.
    explicit TkitRegistryMonitorThread(Threads::TThreadMethod onChange);
    ~TkitRegistryMonitorThread() override;

    // REQUIRES: called on the main thread (it asks the store where the root key's hive lives).
    // Takes effect at once on a running monitor.
    void SetRegistryKeyOptions(Registry::HKEY rootKey, const std::string& key, bool watchSubtree, uint32_t notifyFilter);
    // Whether the key existed at the last reading, and how many readings were taken (the
    // first when the monitor starts, then one per change of the hive's file or its folder);
    // a change made after Readings() grew is one the readings so far did not see.
    bool KeyExists() const { return keyExists_.load(); }
    int64_t Readings() const { return readings_.load(); }
    // Whether the hive's folder is there and watched (false while the monitor waits for it).
    bool WatchesFolder() const { return watchesFolder_.load(); }

    // Raised in the main thread when the hive's folder cannot be watched or waited for; the
    // monitor then ends.
    std::function<void(const std::string& message)> OnFailure;
    // Raised in the main thread when folders on the way to the hive's folder cannot be watched
    // (their moves would go unheard); the monitor goes on.
    std::function<void(const std::string& message)> OnWatchFailure;

protected:
    void TerminateRequested() override;
    void Execute() override;

private:
    // REQUIRES: the registry monitors' lock is held.  Watches the hive's folder and the way to
    // it, or only the way while the folder is missing; false when it cannot.
    bool OpenWatch(std::string& error);
    void CloseWatch();
    // Reads the events that came; true when the hive may have changed.  Sets folderGone when
    // the folder's name no longer names the watched folder.
    bool ReadEvents(bool& folderGone);
    TRegKeySnapshot Read();              // the watched key now (the last reading if the hive is damaged)
    void ReportFailure(const std::string& message);
    void ReportWayFailures();

    Threads::TThreadMethod onChange_;
    std::string hiveFile_;
    std::string folder_;  // the hive's folder
    std::string key_;
    bool watchSubtree_ = false;
    uint32_t notifyFilter_ = 0;
    bool optionsChanged_ = false;
    std::atomic<bool> keyExists_{false};
    std::atomic<int64_t> readings_{0};
    std::atomic<bool> watchesFolder_{false};
    TRegKeySnapshot last_;
    int inotify_ = -1;
    int folderWatch_ = -1;
    TFolderPathWatch path_;  // the folders and links on the way to folder_
    std::vector<TFolderWatchFailure> wayFailures_;  // not yet reported
    std::set<std::string> wayReported_;             // reported once (monitor thread only)
    TWakeSignal wake_;
};

}  // namespace kitClasses
