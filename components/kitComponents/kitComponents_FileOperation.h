// The file operation component: copies, moves, deletes or renames the files and folders of a
// list.  Each line of FileList is a source going into DestFolder, or, as soon as one line is a
// pair source=target, every line is a pair giving each source a target of its own (a relative
// target counts from DestFolder; wildcards in the target's name or extension, or a target
// without a name, take each source's).  A line is a pair only when it names no entry as it
// stands, and never in a delete, which takes every line whole.  A source whose name does not
// exist but holds "*" or "?" is a mask of the names in its folder; each match completes its
// own target.  Entries that would share one target are refused unless fofRenameCollision
// gives them names of their own.
//
// The work runs on std::filesystem and the library's block copy.  Deletes with fofAllowUndo go
// to the freedesktop Trash (kitComponents_Trash), where a file manager can restore them;
// without it they are removed for good.  Copies and moves onto a link go where the link leads
// only by the library's link rule (Kitsysutils::kitWriteTarget): another user's link is refused.  Confirmations and errors are the framework's message
// boxes, progress is the framework's progress window (ProgressDialog), each left out as the
// options say.  A failure stops the operation at the failing entry (what was done stays done)
// and reaches OnError as the system's text for its errno value.  Sources and targets stay
// lists of names end to end, so any byte a Linux name may hold is kept.
//
// Runs on the calling thread and blocks it until the operation ends (the progress window keeps
// the user interface drawn).  User-interface thread.
//
// Decisions: docs/files-and-shell.md, section "The file operation component".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents.h"
#include "framework/runtime/text/StringLists.h"

namespace kitComponents {

enum TkitFileOperationType { fotCopy, fotDelete, fotMove, fotRename };

enum TkitFileOperationFlag {
    fofAllowUndo,        // deletes go to the Trash
    fofFilesOnly,        // a mask names files only, never folders
    fofNoConfirmation,   // every question answered yes
    fofNoConfirmMkDir,   // a missing target folder is made without asking
    fofNoErrorUI,        // a failure shows no box (OnError still hears of it)
    fofRenameCollision,  // a target that exists gets a free name "name (2).ext" instead
    fofSilent,           // no progress window
    fofSimpleProgress,   // the progress window shows ProgressTitle without file names
};
// A set of TkitFileOperationFlag, one bit each.
using TkitFileOperationFlags = uint32_t;
constexpr TkitFileOperationFlags kitFileOperationFlag(TkitFileOperationFlag flag) { return 1u << flag; }
constexpr TkitFileOperationFlags kitDefaultFileOperationOptions = kitFileOperationFlag(fofAllowUndo) |
                                                                   kitFileOperationFlag(fofFilesOnly) |
                                                                   kitFileOperationFlag(fofRenameCollision);

// The result of an operation whose masks matched no name: a failure with nothing to report.
constexpr int kitFileOperationNoMatch = -1;

// Receives the system's text of a failure; setting Handled is the handler's own affair.
using TkitFileOperationEvent = std::function<void(Classes::TObject* Sender, const std::string& S, bool& Handled)>;

class TkitFileOperation : public TkitComponent {
    FG_CLASS(TkitFileOperation, TkitComponent)
public:
    explicit TkitFileOperation(Classes::TComponent* owner);
    ~TkitFileOperation() override;

    // One entry per line; see the head of this file.
    StringLists::TStrings& FileList() const { return *fileList_; }
    // Copies the lines of value.
    void SetFileList(const StringLists::TStrings& value) { fileList_->Assign(value); }
    std::string DestFolder;
    std::string ProgressTitle;
    TkitFileOperationType Operation = fotCopy;
    TkitFileOperationFlags Options = kitDefaultFileOperationOptions;
    TkitFileOperationEvent OnError;

    // ExecuteOperation with the operation named.
    [[nodiscard]] bool Copy() { return ExecuteOperation(fotCopy); }
    [[nodiscard]] bool Delete() { return ExecuteOperation(fotDelete); }
    [[nodiscard]] bool Move() { return ExecuteOperation(fotMove); }
    [[nodiscard]] bool Rename() { return ExecuteOperation(fotRename); }

    // Runs op on the list: true when it succeeded or the list is empty.  A failure or a cancel
    // gives false and hands GetSystemError of its code to Error; masks that matched nothing
    // give false without a report.  Never throws for a failure of the operation itself.  A list
    // of pairs with a line that reads more than one way (it names an entry as it stands and a
    // split names another, or two splits name entries) is refused with EINVAL before anything
    // is done.
    [[nodiscard]] virtual bool ExecuteOperation(TkitFileOperationType op);
    // The system's text for an errno value; empty for 0.
    virtual std::string GetSystemError(int code);
    // Hands text to OnError when assigned; answers what the handler left in Handled (false
    // without one).  Raises nothing.
    virtual bool Error(const std::string& text);
    // ExecuteOperation(Operation).
    [[nodiscard]] virtual bool Execute() { return ExecuteOperation(Operation); }

    // The code of the last operation (0, an errno value or kitFileOperationNoMatch) and the
    // whole message of its failure, naming the entry ("Cannot copy "a.txt": Permission denied").
    int LastResult() const { return lastResult_; }
    const std::string& LastErrorMessage() const { return lastMessage_; }

    // The lists handed to op (Operation when not given): each source, and each target in pairs
    // mode or DestFolder alone in plain mode.  Empty lines are skipped (in pairs mode in both
    // lists, so every source keeps its own target).  A mask's target is left for each match to
    // complete.  Looks only at which lines name an entry as they stand.
    void BuildLists(std::vector<std::string>& Sources, std::vector<std::string>& Targets,
                    TkitFileOperationType op) const;
    void BuildLists(std::vector<std::string>& Sources, std::vector<std::string>& Targets) const
    {
        BuildLists(Sources, Targets, Operation);
    }
    // True when op reads the list as pairs: some line holds "=" and names no entry as it
    // stands; never for a delete.
    bool PairsMode(TkitFileOperationType op) const;
    bool PairsMode() const { return PairsMode(Operation); }

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    std::unique_ptr<StringLists::TStringList> fileList_;
    int lastResult_ = 0;
    std::string lastMessage_;
};

}  // namespace kitComponents
