// The change-monitor threads: TkitFolderMonitorThread sleeps on inotify watches of a folder (and
// of its subfolders when asked) and reports each batch of changes that its filter selects in the
// main thread.  The filter keeps the library's FILE_NOTIFY_CHANGE_* bits; they map onto inotify
// events as FolderWatchMask says.
//
// A monitor is made suspended and frees itself when it ends (FreeOnTerminate): its owner gives
// it options, resumes it and ends it with Terminate alone.  It waits in poll on its watches and
// on an eventfd that Terminate and SetDirectoryOptions signal, so a monitor asked to end never
// sleeps on until the next change.  A folder that cannot be watched ends the monitor with a
// report through OnFailure (in the main thread) rather than silently.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "components/kitClasses_Threads.h"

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

// The inotify events to watch for a filter (always with IN_CREATE of folders when a subtree is
// watched, so new subfolders are watched too).
uint32_t FolderWatchMask(uint32_t notifyFilter, bool watchSubtree);
// Whether one inotify event (its mask) is a change that the filter selects.
bool FolderEventMatches(uint32_t notifyFilter, uint32_t eventMask);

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

    // Raised in the main thread, with a message naming the folder, when the folder cannot be
    // watched; the monitor then ends.  Set it before the thread runs.
    std::function<void(const std::string& message)> OnFailure;

    // Wakes the monitor so that it ends at once.
    void Terminate() override;

protected:
    void Execute() override;

private:
    bool OpenWatches(std::string& error);  // REQUIRES: the folder monitors' lock is held
    void CloseWatches();
    void AddTree(const std::string& folder);
    void Wake();
    bool ReadChanges();  // true when a selected change came
    void ReportFailure(const std::string& message);

    Threads::TThreadMethod onChange_;
    std::string directory_;
    bool watchSubtree_ = false;
    uint32_t notifyFilter_ = 0;
    bool optionsChanged_ = false;
    int inotify_ = -1;
    int wake_ = -1;  // eventfd
    std::unordered_map<int, std::string> watches_;  // watch descriptor -> folder
};

}  // namespace kitClasses
