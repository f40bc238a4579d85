// The open and save dialogs: components that ask the user for a file name when Execute is
// called.  With a display they show Qt's file dialog; tests script them with
// ScriptedFileDialogs (the way RuntimeHooks scripts message boxes); headless without a script
// they answer Cancel.  The options that check the name (file must exist, overwrite prompt)
// are applied to scripted answers too, with their messages through RuntimeHooks::MessageBox.
// File names are the system's bytes; titles and filters are display text (code page 1252).
// User-interface thread.
//
// Decisions: docs/framework.md, section "Menus, file dialogs and the choice controls".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/visual/core/Classes.h"

namespace Dialogs {

// Option bits of the file dialogs.
using TOpenOptions = uint32_t;
constexpr TOpenOptions ofReadOnly = 0x0001, ofOverwritePrompt = 0x0002, ofHideReadOnly = 0x0004,
                       ofNoChangeDir = 0x0008, ofAllowMultiSelect = 0x0010, ofExtensionDifferent = 0x0020,
                       ofPathMustExist = 0x0040, ofFileMustExist = 0x0080, ofCreatePrompt = 0x0100,
                       ofNoReadOnlyReturn = 0x0200, ofEnableSizing = 0x0400;

enum class TFileDialogKind { fdOpen, fdSave };

// What a file dialog asks, as a script or the window sees it.
struct TFileDialogRequest {
    TFileDialogKind Kind;
    std::string Title, Filter, InitialDir, FileName, DefaultExt;
    int FilterIndex;
    TOpenOptions Options;
};

// One "description|patterns" pair of a Filter ("Playlist (*.ply)|*.ply").
struct TFilterEntry {
    std::string Description;
    std::vector<std::string> Patterns;  // "*.ply"; a ';'-separated list is split
};
// Splits a Filter into its pairs; a trailing description without patterns is dropped.
std::vector<TFilterEntry> ParseFilter(const std::string& filter);

class TOpenDialog : public Classes::TComponent {
    FG_CLASS(TOpenDialog, TComponent)
public:
    explicit TOpenDialog(Classes::TComponent* owner) : TComponent(owner) {}

    // Added to a chosen name that has no extension (without the dot: "ply").
    std::string DefaultExt;
    // Pairs of "description|patterns", separated by '|'.
    std::string Filter;
    // The pair shown first, counted from 1.
    int FilterIndex = 1;
    // The folder to open in; when empty, the dialog opens where StartFolder says.
    std::string InitialDir;
    // The name shown at start; after a successful Execute, the chosen file's full path.
    std::string FileName;
    // The chosen files (one unless ofAllowMultiSelect).
    std::vector<std::string> Files;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;
    std::string Title;

    // Asks for a file; true with FileName set when the user chose one, false on Cancel.
    virtual bool Execute();
    // The folder the dialog opens in: InitialDir when set; else the folder of FileName when it
    // names one that exists; else the folder of the file last chosen in any file dialog of the
    // program; else the user's Documents folder (XdgFolders::DocumentsFolder).  Never the
    // folder the program was started from, which is no place of the user's choosing.
    std::string StartFolder() const;

protected:
    virtual TFileDialogKind Kind() const { return TFileDialogKind::fdOpen; }
    // The name with the default extension added where it has none.
    std::string WithDefaultExt(const std::string& name) const;
    // Whether a chosen name passes the options; says why not through a message box.
    bool Acceptable(const std::string& name) const;
};

class TSaveDialog : public TOpenDialog {
    FG_CLASS(TSaveDialog, TOpenDialog)
public:
    explicit TSaveDialog(Classes::TComponent* owner) : TOpenDialog(owner) {}

protected:
    TFileDialogKind Kind() const override { return TFileDialogKind::fdSave; }
};

// While it lives, file dialogs are recorded (InitialDir holding the folder the dialog opens
// in) and answered from the queue: a name (relative names are taken in that folder) or
// std::nullopt for Cancel; Cancel once the queue is empty.
// An answer the options refuse is told through a message box and the next answer is taken,
// as the user would try again.  The folder last chosen in is the program's again when it goes,
// so that one test's answers do not move where the next test's dialogs open.
class ScriptedFileDialogs {
public:
    explicit ScriptedFileDialogs(std::deque<std::optional<std::string>> answers = {});
    ~ScriptedFileDialogs();
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;

    void Push(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }
    const std::vector<TFileDialogRequest>& Log() const { return log_; }

private:
    friend class TOpenDialog;
    std::deque<std::optional<std::string>> answers_;
    std::vector<TFileDialogRequest> log_;
    ScriptedFileDialogs* previous_;
    std::string lastFolder_;  // the program's, put back when the script goes
};

// The messages of the name checks (the file name is put in front).
constexpr const char* kFileNotFoundText = "File not found.\nCheck the file name and try again.";
constexpr const char* kPathNotFoundText = "Path does not exist.\nCheck the path and try again.";
constexpr const char* kReplaceText = " already exists.\nDo you want to replace it?";

}  // namespace Dialogs
