// The progress window of a long operation (copying files, moving them to the Trash): a title,
// a bar, the item being worked on and a Cancel button.  The windows come from a replaceable
// source, so tests record what a user would have seen and press Cancel by answer; the default
// source shows a Qt progress dialog when the program runs with a display, and nothing without
// one.  User-interface thread.
//
// Decisions: docs/files-and-shell.md, section "The file operation component".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ProgressDialog {

// One operation's window, open while the object lives.
class TProgress {
public:
    virtual ~TProgress() = default;
    // Shows Done of Total (units of the caller's choice; Total 0: unknown) and the item being
    // worked on (code page 1252; empty: none shown).  Answers false once the user asked to
    // cancel.
    virtual bool Update(uint64_t Done, uint64_t Total, const std::string& Item) = 0;
};

// Makes the window of an operation with this title.
using TProgressSource = std::function<std::unique_ptr<TProgress>(const std::string& Title)>;

// Opens a progress window through the installed source.
std::unique_ptr<TProgress> BeginProgress(const std::string& Title);
// Installs a source (an empty one restores the default); returns the previous one.
TProgressSource SetProgressSource(TProgressSource Source);

}  // namespace ProgressDialog
