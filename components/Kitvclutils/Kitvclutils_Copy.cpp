#include "components/Kitvclutils/Kitvclutils_Copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "components/Kitvclutils/Kitvclconsts.h"
#include "components/kitComponents/kitComponents_FileOperation.h"
#include "framework/runtime/core/Threads.h"
#include "framework/visual/forms/Forms.h"

namespace Kitvclutils {

namespace {

// How long one turn of the wait lets the copy's events come before the windows are served again.
constexpr int kEventWaitMs = 10;

}  // namespace

bool kitCopyFiles(const StringLists::TStrings& FileList)
{
    kitComponents::TkitFileOperation operation(nullptr);
    operation.Operation = kitComponents::fotCopy;
    operation.SetFileList(FileList);
    return operation.Execute();
}

bool kitCopyFileWithEvents(const std::string& Source, const std::string& Dest,
                           const kitClasses::TkitCopyThreadErrorEvent& OnError,
                           const kitClasses::TkitCopyThreadProgressEvent& OnProgress,
                           const Classes::TNotifyEvent& OnFinish)
{
    struct stat st {};
    if (::stat(Source.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        if (OnError)
            OnError(nullptr, ENOENT, Kitvclconsts::FormatMessage(Kitvclconsts::SkitNoFile, {Source}));
        return false;
    }
    std::unique_ptr<kitClasses::TkitLocalCopyThread> thread(
        new kitClasses::TkitLocalCopyThread(Source, Dest, false, false, OnError, OnProgress, OnFinish, nullptr));
    thread->AfterConstruction();
    Forms::TApplication& application = Forms::Application();
    while (!thread->Terminated() && !thread->Finished()) {
        if (application.Terminated()) {
            thread->Cancel();
            thread.reset();
            return false;
        }
        application.ProcessMessages();
        Threads::CheckSynchronize(kEventWaitMs);  // waits for the copy's events instead of spinning
    }
    // The worker may still wait to raise OnFinish: let it, so every event has reached the
    // caller when the call returns.
    thread->WaitFor();
    return true;
}

}  // namespace Kitvclutils
