// The file association component: reads, writes and deletes what an extension means to the
// desktop.  The record lives in the registry store's classes root (framework/runtime/files/Registry):
//
//   .abc                          @ = the file type name (ExtDescription), e.g. abcfile
//   abcfile                       @ = FileDescription
//   abcfile\DefaultIcon           @ = IconFile,IconIndex
//   abcfile\shell\<verb>          @ = the verb's description
//   abcfile\shell\<verb>\command  @ = the verb's command ("%1" stands for the file)
//
// for the verbs open, opennew, edit, print and printto.  Every write and delete also publishes
// the file type to the desktop through the XDG bridge below: a shared-mime-info package
// declaring the type's MIME type with a glob for each of its extensions (update-mime-database
// then rebuilds the user's MIME cache), a .desktop entry running the open command (the other
// verbs are its actions) and the user's default application for the type in mimeapps.list.
//
// Setting Extension reads the association; with ReadOnly off, changing another property writes
// it back at once.  User-interface thread.
//
// Decisions: docs/files-and-shell.md, section "The file association component".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents.h"
#include "framework/visual/graphics/Graphics.h"

namespace kitComponents {

// The shell verbs of a file type, in the order they are read and written.
enum TkitAssocVerb { avOpen, avOpenNew, avEdit, avPrint, avPrintTo };
constexpr size_t kitAssocVerbCount = 5;

// A write at run time that failed: the property keeps its new value, the store does not.
class EkitFileAssociation : public Exceptions::Exception {
public:
    using Exception::Exception;
};

class TkitFileAssociation : public TkitComponent {
    FG_CLASS(TkitFileAssociation, TkitComponent)
public:
    explicit TkitFileAssociation(Classes::TComponent* owner);
    ~TkitFileAssociation() override;

    const std::string& Extension() const { return extension_; }
    // Stores a different extension with its leading ".", then reads its association (also
    // when ReadOnly).
    void SetExtension(const std::string& value);

    // The setters below store the value without touching the store while the holder is being
    // read.  Otherwise, when ReadOnly, the value stays (in the designer a warning says so);
    // when not, a different value is stored and written with UpdateAssociation, and a failed
    // write at run time throws EkitFileAssociation.
    const std::string& ExtDescription() const { return extDescription_; }
    void SetExtDescription(const std::string& value) { SetText(extDescription_, value); }
    const std::string& FileDescription() const { return fileDescription_; }
    void SetFileDescription(const std::string& value) { SetText(fileDescription_, value); }
    const std::string& IconFile() const { return iconFile_; }
    void SetIconFile(const std::string& value) { SetText(iconFile_, value); }
    int32_t IconIndex() const { return iconIndex_; }
    void SetIconIndex(int32_t value);
    const std::string& Command(TkitAssocVerb verb) const { return commands_[verb]; }
    void SetCommand(TkitAssocVerb verb, const std::string& value) { SetText(commands_[verb], value); }
    const std::string& CommandDescription(TkitAssocVerb verb) const { return descriptions_[verb]; }
    void SetCommandDescription(TkitAssocVerb verb, const std::string& value) { SetText(descriptions_[verb], value); }

    const std::string& OpenCommand() const { return Command(avOpen); }
    void SetOpenCommand(const std::string& value) { SetCommand(avOpen, value); }
    const std::string& OpenCommandDescription() const { return CommandDescription(avOpen); }
    void SetOpenCommandDescription(const std::string& value) { SetCommandDescription(avOpen, value); }
    const std::string& OpenNewCommand() const { return Command(avOpenNew); }
    void SetOpenNewCommand(const std::string& value) { SetCommand(avOpenNew, value); }
    const std::string& OpenNewCommandDescription() const { return CommandDescription(avOpenNew); }
    void SetOpenNewCommandDescription(const std::string& value) { SetCommandDescription(avOpenNew, value); }
    const std::string& EditCommand() const { return Command(avEdit); }
    void SetEditCommand(const std::string& value) { SetCommand(avEdit, value); }
    const std::string& EditCommandDescription() const { return CommandDescription(avEdit); }
    void SetEditCommandDescription(const std::string& value) { SetCommandDescription(avEdit, value); }
    const std::string& PrintCommand() const { return Command(avPrint); }
    void SetPrintCommand(const std::string& value) { SetCommand(avPrint, value); }
    const std::string& PrintCommandDescription() const { return CommandDescription(avPrint); }
    void SetPrintCommandDescription(const std::string& value) { SetCommandDescription(avPrint, value); }
    const std::string& PrintToCommand() const { return Command(avPrintTo); }
    void SetPrintToCommand(const std::string& value) { SetCommand(avPrintTo, value); }
    const std::string& PrintToCommandDescription() const { return CommandDescription(avPrintTo); }
    void SetPrintToCommandDescription(const std::string& value) { SetCommandDescription(avPrintTo, value); }

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    // The type's icons (32 and 16 pixels), owned; assigning them has no effect.
    Graphics::TIcon& LargeIcon() const { return *largeIcon_; }
    Graphics::TIcon& SmallIcon() const { return *smallIcon_; }
    void SetLargeIcon(const Graphics::TIcon&) {}
    void SetSmallIcon(const Graphics::TIcon&) {}

    // Puts "." in front of a non-empty Extension that lacks it.
    void FixExtension();
    // Fills the properties from the store: true when the file type's key was found.  The
    // icons come from IconFile, else the desktop's generic document (or program, for ".exe")
    // icon.  False, changing nothing, while loading or being destroyed.
    virtual bool ReadAssociation();
    // Writes the association and publishes it to the desktop: true when all was written (an
    // ExtDescription left empty becomes the extension's name and "file": .abc gives abcfile).
    // False while loading or being destroyed, for an empty Extension, and when the store or
    // the desktop's files cannot be written (LastError says why; what was written stays).
    [[nodiscard]] virtual bool WriteAssociation();
    // Removes the extension's key (the file type's own key stays) and withdraws the extension
    // from the desktop; true when it is gone or was never there.  Then reads again.
    [[nodiscard]] virtual bool DeleteAssociation();
    // WriteAssociation for a changed property: nothing (true) while loading or being
    // destroyed; in the designer the warning when ReadOnly or the error box when the write
    // fails.  The write's answer (false also for an exception of the store).
    [[nodiscard]] virtual bool UpdateAssociation();
    // Why the last write or delete failed.
    const std::string& LastError() const { return lastError_; }

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    void SetText(std::string& field, const std::string& value);
    // The common step of the property setters once the value is known to differ.
    bool MayChange();
    void Changed();
    void LoadIcons();
    bool WriteToStore();

    std::string extension_;
    std::string extDescription_;
    std::string fileDescription_;
    std::string iconFile_;
    int32_t iconIndex_ = 0;
    std::array<std::string, kitAssocVerbCount> commands_;
    std::array<std::string, kitAssocVerbCount> descriptions_;
    bool readOnly_ = true;
    std::unique_ptr<Graphics::TIcon> largeIcon_;
    std::unique_ptr<Graphics::TIcon> smallIcon_;
    std::string lastError_;
};

// ---- the XDG bridge: what the desktop learns of a file type ----

// The verbs' names as the store and desktop actions spell them ("open", "opennew" ...).
extern const std::array<const char*, kitAssocVerbCount> kitAssocVerbNames;

// One file type as the classes root holds it.
struct TkitXdgFileType {
    std::string TypeName;                 // ExtDescription
    std::string Description;              // FileDescription
    std::string IconFile;
    std::vector<std::string> Extensions;  // every extension of the type (".abc"), in store order
    std::array<std::string, kitAssocVerbCount> Commands;
    std::array<std::string, kitAssocVerbCount> Descriptions;
};

// The MIME type a file type name stands for: "application/x-" and the name in lower case,
// characters a MIME subtype may not hold made "-" ("abcfile" gives "application/x-abcfile").
std::string kitXdgMimeType(const std::string& TypeName);
// The desktop entry's id: "kit-", the MIME subtype's name part, ".desktop".
std::string kitXdgDesktopId(const std::string& TypeName);
// The user's data and configuration folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME or their
// defaults below $HOME); empty when neither names a folder.
std::string kitXdgDataHome();
std::string kitXdgConfigHome();
// The file type TypeName as the classes root now holds it (its extensions found by their
// values).  Throws the store's exceptions.
TkitXdgFileType kitReadXdgFileType(const std::string& TypeName);
// The desktop entry's Exec value for a command line: quoted by the Desktop Entry rules, "%1"
// (and "%L") made the file's field code "%f", which is added at the end when the command
// names no file.
std::string kitXdgExec(const std::string& Command);
// The desktop entry of Type; empty when it has no open command.
std::string kitXdgDesktopEntry(const TkitXdgFileType& Type);
// The shared-mime-info package of Type.
std::string kitXdgMimePackage(const TkitXdgFileType& Type);
// mimeapps.list text with the default application of MimeType set to DesktopId (an empty
// DesktopId removes the default); every other line stays as it was.
std::string kitSetMimeAppsDefault(const std::string& Text, const std::string& MimeType, const std::string& DesktopId);
// Publishes Type under the XDG folders: the package, the desktop entry and the default when it
// has extensions and an open command, each removed where not; then rebuilds the user's MIME
// cache with update-mime-database.  Publishers take one lock (a TFolderLock on the data
// folder) for all of it, so that two programs publishing at once neither lose each other's
// default nor run update-mime-database over each other's work.  A file there that cannot be
// read (no permission, a pipe or folder at its name) is refused with its name, never
// replaced.  Empty when all went well, else what failed (nothing is written when the user has
// no data or configuration folder).
std::string kitPublishXdgFileType(const TkitXdgFileType& Type);
// kitPublishXdgFileType of the type TypeName as the classes root holds it, read under the
// publishers' lock, so that the last publisher publishes the store's last word.
std::string kitRepublishXdgFileType(const std::string& TypeName);

}  // namespace kitComponents
