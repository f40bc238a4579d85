// Kitvclutils' one-call copies: a list of files through the file operation component, and one
// file in a copy thread whose events reach the caller while the call waits.
// User-interface thread.
//
// Decisions: docs/files-and-shell.md, section "Folders, shortcuts, addresses and mail".
#pragma once

#include <string>

#include "components/kitClasses/kitClasses_CopyThreads.h"
#include "framework/runtime/text/StringLists.h"

namespace Kitvclutils {

// Copies what FileList names with a file operation component at its defaults (each line a
// source=target pair or a source for the empty target folder; questions, progress, the
// Trash's undo and renamed collisions as that component does them).  Its result: false for a
// failure or a cancel, reported as that component reports it.
[[nodiscard]] bool kitCopyFiles(const StringLists::TStrings& FileList);

// Copies Source to Dest in a copy thread and waits, keeping the windows alive, until it is
// over; its events (progress, error, finish) run in the caller's thread during the call, the
// last of them before the call returns.  A missing Source raises OnError with ENOENT and
// "File "<Source>" does not exist" and starts no thread (false).  false also when the
// application is terminating (the thread is cancelled and freed).  true means that the thread
// ran to its end: a failure or a cancel was told through the events.
[[nodiscard]] bool kitCopyFileWithEvents(const std::string& Source, const std::string& Dest,
                                         const kitClasses::TkitCopyThreadErrorEvent& OnError,
                                         const kitClasses::TkitCopyThreadProgressEvent& OnProgress,
                                         const Classes::TNotifyEvent& OnFinish);

}  // namespace Kitvclutils
