/*
 * Copies a file on a worker thread. Execute measures the source, reports the starting progress,
 * copies and reports again, testing Terminated before each step. CalcTotalSize and Copy report a
 * failure to SetErrorCode, which raises OnError through Synchronize and then cancels, so the
 * remaining steps are skipped. Cancelling from a progress handler ends the run the same way,
 * through Terminated. The sizes and the error code are atomics and the reason text has a mutex,
 * because the worker writes them while other threads may read them.
 */
#include "components/kitClasses/kitClasses_CopyThreads.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileModel.h"

namespace kitClasses {

// ---- TkitCustomCopyThread ------------------------------------------------------------------

TkitCustomCopyThread::TkitCustomCopyThread(const std::string& SrcName, const std::string& DstName,
                                           bool CreateSuspended, bool FreeOnTerminate,
                                           TkitCopyThreadErrorEvent OnError,
                                           TkitCopyThreadProgressEvent OnProgress, Classes::TNotifyEvent OnFinish,
                                           void* Data)
    : TkitThread(CreateSuspended), OnError(std::move(OnError)), OnProgress(std::move(OnProgress)), data_(Data)
{
    SetSrcName(SrcName);
    SetDstName(DstName);
    SetFreeOnTerminate(FreeOnTerminate);
    // The parameter hides the inherited event of the same name, so this-> is needed to reach the
    // member.
    this->OnFinish = std::move(OnFinish);
}

// Not left to the base destructor: a worker still running would use this class's fields and
// virtual methods, which are gone once this destructor is done.
TkitCustomCopyThread::~TkitCustomCopyThread() { EndThread(); }

void TkitCustomCopyThread::Execute()
{
    try {
        if (!Terminated())
            CalcTotalSize();
        if (!Terminated())
            Synchronize([this] { FireProgressEvent(); });  // the first report: nothing copied yet
        if (!Terminated())
            Copy();
        if (!Terminated())
            Synchronize([this] { FireProgressEvent(); });  // the last report: all of it
    } catch (...) {
        Finish();
        throw;
    }
    // Outside the try, so an exception from Finish itself does not lead to a second call in the
    // handler above.
    Finish();
}

void TkitCustomCopyThread::DoTerminate()
{
    if (!Finished()) {
        try {
            Finish();
        } catch (...) {
            // An exception from OnFinish ends the thread without a report, as from Execute.
        }
    }
    TkitThread::DoTerminate();
}

void TkitCustomCopyThread::FireProgressEvent()
{
    // Without a handler DoProgress is not called at all, so an override of it is skipped too.
    if (OnProgress)
        DoProgress(CopiedSize(), TotalSize());
}

void TkitCustomCopyThread::DoProgress(uint64_t copied, uint64_t total)
{
    bool terminate = false;
    if (OnProgress)
        OnProgress(this, copied, total, terminate);
    if (terminate)
        Cancel();
}

void TkitCustomCopyThread::FireErrorEvent()
{
    if (OnError)
        DoError(ErrorCode(), GetErrorMessage());
}

void TkitCustomCopyThread::DoError(uint32_t code, const std::string& message)
{
    if (OnError)
        OnError(this, code, message);
}

void TkitCustomCopyThread::SetErrorCode(uint32_t Value, const std::string& Reason)
{
    {
        // The reason is stored before the code. GetErrorMessage loads the code first, so a reader
        // that sees the new code also finds its reason.
        std::lock_guard<std::mutex> lock(reasonLock_);
        reason_ = Value == 0 ? std::string() : Reason;
    }
    errorCode_.store(Value);
    SetReturnValue(static_cast<int>(Value));
    // Cancel follows the event and sets Terminated, so a later error is stored without a second
    // OnError.
    if (Value != 0 && !Terminated()) {
        Synchronize([this] { FireErrorEvent(); });
        Cancel();
    }
}

void TkitCustomCopyThread::SetSizes(uint64_t copied, uint64_t total)
{
    copiedSize_.store(copied);
    totalSize_.store(total);
}

std::string TkitCustomCopyThread::GetErrorMessage() const
{
    const uint32_t code = ErrorCode();
    if (code == 0)
        return {};
    std::lock_guard<std::mutex> lock(reasonLock_);
    return reason_.empty() ? std::generic_category().message(static_cast<int>(code)) : reason_;
}

void TkitCustomCopyThread::Cancel()
{
    // Terminate comes first, so that a resumed worker already finds Terminated set at its next
    // test.
    Terminate();
    if (Suspended())
        Resume();
}

// ---- TkitLocalCopyThread -------------------------------------------------------------------

TkitLocalCopyThread::~TkitLocalCopyThread() { EndThread(); }

void TkitLocalCopyThread::CalcTotalSize()
{
    const int fd = FileModel::OpenRegularForReading(SrcName());
    if (fd < 0) {
        SetErrorCode(static_cast<uint32_t>(errno));
        return;
    }
    struct stat st {};
    const bool measured = ::fstat(fd, &st) == 0;
    // Saved at once, because close may change errno.
    const int why = errno;
    ::close(fd);
    if (!measured)
        SetErrorCode(static_cast<uint32_t>(why));
    else if (S_ISDIR(st.st_mode))
        SetErrorCode(EISDIR);
    else
        SetSizes(CopiedSize(), static_cast<uint64_t>(st.st_size));
}

void TkitLocalCopyThread::Copy()
{
    Kitsysutils::kitForceDirectories(Kitsysutils::kitExtractFilePath(DstName()));
    if (Kitsysutils::kitCopyFileEx(SrcName(), DstName(), 0, &LocalCopyProgress, this)) {
        // Makes the closing report show copied equal to total, whatever the last block reported.
        SetSizes(TotalSize(), TotalSize());
        return;
    }
    // Saved before the calls below, which may change errno.
    const int why = errno;
    // The system's text for the code ("Invalid argument", "Permission denied") would not say
    // what was wrong.
    std::string reason;
    // The code alone could have another cause, so the two names are compared before the reason is
    // given.
    if (why == Kitsysutils::kitSameFileError && Kitsysutils::kitSameFile(SrcName(), DstName()))
        reason = "they are the same file";
    else if (why == EACCES)
        reason = Kitsysutils::kitWriteRefusal(DstName(), true);
    SetErrorCode(static_cast<uint32_t>(why),
                 reason.empty() ? std::string() : "Cannot copy \"" + SrcName() + "\" onto \"" + DstName() + "\": " + reason);
}

void TkitLocalCopyThread::LocalCopyProgress(Classes::TObject* Sender, uint64_t CopiedSize, uint64_t TotalSize,
                                            bool& Terminate)
{
    auto* thread = dynamic_cast<TkitLocalCopyThread*>(Sender);
    if (!thread)
        return;
    // The sizes are stored before Synchronize because FireProgressEvent reads them from the thread
    // object.
    thread->SetSizes(CopiedSize, TotalSize);
    thread->Synchronize([thread] { thread->FireProgressEvent(); });
    // Read after the event, so a handler that cancels in this report stops the copy at this block.
    Terminate = thread->Terminated();
}

}  // namespace kitClasses
