// Copy threads: copy one file in a worker thread and tell the main thread how far the copy has
// come, whether it failed and when it is over.
//  - TkitCustomCopyThread is the frame: names, sizes, error code, the three events and the
//    order of the work (a first progress report of 0, the copy, a last report of the total,
//    then Finish and OnFinish, exactly once on every path);
//  - TkitLocalCopyThread copies a file of the file system with kitCopyFileEx, reporting after
//    every block.
// OnProgress, OnError and OnFinish run in the main thread (through Synchronize) while the
// worker waits, so the main thread must pump CheckSynchronize while a copy runs.  Error codes
// are errno values (ENOENT for a missing source, ECANCELED for a copy cancelled mid-way,
// EINVAL with its own message for a destination that is the source itself or a link to it,
// EACCES with the reason for a destination the library's link rule refuses: another user's
// link, or a second name in a folder others may write);
// sizes are 64-bit.  Make a thread with the constructor and AfterConstruction (or MakeThread).
//
// Decisions: docs/files-and-shell.md, section "Copy threads".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "components/kitClasses/kitClasses_Threads.h"

namespace kitClasses {

// Sender, the error code and its message.
using TkitCopyThreadErrorEvent =
    std::function<void(Classes::TObject* Sender, uint32_t ErrorCode, const std::string& ErrorMessage)>;
// Sender, bytes copied, bytes in all; setting Terminate cancels the copy.
using TkitCopyThreadProgressEvent =
    std::function<void(Classes::TObject* Sender, uint64_t CopiedSize, uint64_t TotalSize, bool& Terminate)>;

class TkitCustomCopyThread : public TkitThread {
    FG_CLASS(TkitCustomCopyThread, TkitThread)
public:
    TkitCustomCopyThread(const std::string& SrcName, const std::string& DstName, bool CreateSuspended,
                         bool FreeOnTerminate, TkitCopyThreadErrorEvent OnError,
                         TkitCopyThreadProgressEvent OnProgress, Classes::TNotifyEvent OnFinish, void* Data);
    ~TkitCustomCopyThread() override;

    // The events; set them before the thread starts (they are read on the main thread).
    TkitCopyThreadErrorEvent OnError;
    TkitCopyThreadProgressEvent OnProgress;

    const std::string& SrcName() const { return srcName_; }
    const std::string& DstName() const { return dstName_; }
    // The last error code (0 while there is none); also the thread's ReturnValue.
    uint32_t ErrorCode() const { return errorCode_.load(); }
    uint64_t CopiedSize() const { return copiedSize_.load(); }
    uint64_t TotalSize() const { return totalSize_.load(); }
    // The creator's pointer, never used by the thread.
    void* Data() const { return data_; }

    // The text of the failure: the reason given with the code, else the system's text for
    // ErrorCode; empty when it is 0.
    std::string GetErrorMessage() const;
    // Terminate, and lift a suspension so that a suspended copy runs to its end (Finish).
    void Cancel();

protected:
    void Execute() override;
    // A thread cancelled before it started never runs Execute: it still finishes once here.
    void DoTerminate() override;

    // Fill TotalSize; report failures through SetErrorCode.
    virtual void CalcTotalSize() = 0;
    // Copy; report failures through SetErrorCode.
    virtual void Copy() = 0;

    // Main thread: raise OnProgress / OnError with the current sizes / error.
    void FireProgressEvent();
    void FireErrorEvent();
    virtual void DoProgress(uint64_t CopiedSize, uint64_t TotalSize);
    virtual void DoError(uint32_t ErrorCode, const std::string& ErrorMessage);

    // Worker: stores the code (and ReturnValue) and the reason (empty: the system's text for
    // the code); a code other than 0 on a running thread raises OnError in the main thread,
    // then cancels.  A cancelled thread stores it silently.
    void SetErrorCode(uint32_t Value, const std::string& Reason = {});
    void SetSizes(uint64_t copied, uint64_t total);
    void SetSrcName(const std::string& Value) { srcName_ = Value; }
    void SetDstName(const std::string& Value) { dstName_ = Value; }

private:
    std::string srcName_;
    std::string dstName_;
    std::atomic<uint32_t> errorCode_{0};
    mutable std::mutex reasonLock_;
    std::string reason_;  // under reasonLock_
    std::atomic<uint64_t> copiedSize_{0};
    std::atomic<uint64_t> totalSize_{0};
    void* data_;
};

class TkitLocalCopyThread : public TkitCustomCopyThread {
    FG_CLASS(TkitLocalCopyThread, TkitCustomCopyThread)
public:
    using TkitCustomCopyThread::TkitCustomCopyThread;
    ~TkitLocalCopyThread() override;

protected:
    // The source's size; its errno when it cannot be opened or measured.
    void CalcTotalSize() override;
    // Creates the destination's folders, then copies block by block, reporting each block;
    // cancelling stops after the current block (ECANCELED).
    void Copy() override;

private:
    static void LocalCopyProgress(Classes::TObject* Sender, uint64_t CopiedSize, uint64_t TotalSize, bool& Terminate);
};

}  // namespace kitClasses
