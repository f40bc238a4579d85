// The watch of a folder's name.  inotify's watch of a folder follows the folder (its inode)
// wherever it is moved, so a monitor given a folder by its name must also hear when the name
// stops naming that folder: the folder or a folder above it moved, deleted or replaced, a link
// on the way changed.  TFolderPathWatch walks the name as the system resolves it and watches,
// in the monitor's own inotify instance, every folder and link on the way for its own moves
// and deletion (one watch each, quiet while they stay put); where the name stops at a missing
// part, the last folder reached is watched for that name being made or moved in, so that the
// folder's coming back is heard too.  An event on one of these watches only makes the name
// suspect: Check looks the name up again and compares the folder found with the one watched.
// A file system mounted on the way is heard by no watch; the mount table's descriptor
// (MountsFd) is polled for that, and a change of it makes the name suspect too.
// WaitForFolderAt waits in the same way for a name to name a folder.
//
// Used by one monitor thread; not copyable.
//
// Decisions: docs/component-threads.md, section "Change monitors".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kitClasses {

// A folder that cannot be watched and the system's reason (an errno value).
struct TFolderWatchFailure {
    std::string Folder;
    int Error;
};

// A folder or link on the way to a watched folder, and which one it is.
struct TFolderWayPart {
    bool Link = false;
    std::string Name;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// The reason a watch could not be added, in words that name the limit when that is it.
std::string WatchError(int error);
// The report of a folder or link on the way to the watched folder (named `watched`, as "the
// watched folder /x") that cannot be watched.
std::string WayFailureMessage(const TFolderWatchFailure& failure, const std::string& watched);

class TFolderPathWatch {
public:
    TFolderPathWatch() = default;
    ~TFolderPathWatch();
    TFolderPathWatch(const TFolderPathWatch&) = delete;
    TFolderPathWatch& operator=(const TFolderPathWatch&) = delete;

    // Walks path (a relative one from the current folder) and watches, in the inotify instance,
    // every folder and link on the way, or the last folder reached where a part is missing.
    // When the path names a folder, that very folder is watched too, with folderMask, and its
    // watch descriptor returned; else -1 with the reason in error (ENOENT where a part is
    // missing, ENOTDIR where it is no folder, or why the folder could not be watched).
    // Watches of an earlier call no longer count.  Folders and links on the way that cannot be
    // watched are added to failures.
    int Watch(int inotify, const std::string& path, uint32_t folderMask, int& error,
              std::vector<TFolderWatchFailure>& failures);
    // The folder in which the missing part of the name would appear (after a Watch that found
    // no folder); empty when the name could be walked to its end.
    const std::string& ArrivalFolder() const { return arrivalFolder_; }

    // Whether one event of the instance may have changed what the name names; the event is
    // kept for Check's reason.  nameInEvent: the event's name ("" for none).
    bool Notice(int wd, uint32_t mask, const std::string& nameInEvent);
    // A descriptor to poll for POLLPRI beside the instance (after a Watch): it tells when a
    // file system is mounted or unmounted anywhere, which can put another folder at the name
    // without any watch hearing it.  -1 where the system offers no mount table.
    int MountsFd() const { return mounts_; }
    // Whether the revents that poll gave MountsFd tell of such a change (kept like an event).
    bool NoticeMounts(short revents);
    // Why the name no longer names the folder that Watch found (a text that starts "The
    // watched folder " + folderName), or empty while it still does (the kept events are then
    // forgotten, and the way is watched as it is now).  Call it after events were lost too.
    std::string Check(const std::string& folderName);

private:
    enum class THint { OwnMoved, OwnDeleted, Unmounted, OnTheWay, Mounts };
    struct THeard {
        THint Kind;
        TFolderWayPart Part;  // for OnTheWay
    };
    // REQUIRES: inotify_ and path_ are set.  Walks the name again; the way's watches are
    // replaced by the new walk's.
    int Walk(int& error, std::vector<TFolderWatchFailure>& failures, dev_t& device, ino_t& inode);
    // Why the name went, from what was heard: the first thing heard that explains it.
    std::string Reason(const std::string& head, bool elsewhere) const;

    std::string path_;
    int inotify_ = -1;
    int folderWatch_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::unordered_map<int, TFolderWayPart> way_;  // watch descriptor -> what it watches on the way
    int arrivalWatch_ = -1;
    std::string arrivalFolder_;
    std::string missingName_;  // the missing part of the name, as it would appear in the arrival folder
    std::vector<THeard> heard_;  // since the name was last found to name the folder
    bool dead_ = false;  // the folder's own watch ended: it is gone whatever the name says
    int mounts_ = -1;    // the mount table, open for polling
};

enum class TFolderWait { Arrived, Woken, Failed };
// Waits until path names a folder (Arrived) or wakeFd becomes readable (Woken; it is left
// readable), hearing the name made under any part of it.  Failed, with the reason, where the
// folder's coming cannot be heard (the folder where it would appear cannot be watched, or the
// name cannot be looked at).  Folders and links on the way that cannot be watched are added to
// failures (their moves go unheard).
TFolderWait WaitForFolderAt(const std::string& path, int wakeFd, std::string& reason,
                            std::vector<TFolderWatchFailure>& failures);

}  // namespace kitClasses
