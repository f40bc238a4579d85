/*
 * Asks for a file name either through Qt's dialog or from a queue of scripted answers, and applies
 * the same name checks to both. Execute works out the starting folder, then takes names in a loop
 * until one passes Acceptable or the answer is Cancel. The installed script and the folder last
 * chosen are shared by the dialogs of the whole process, so a script saves both when it is made
 * and puts them back when it goes.
 */
#include "framework/visual/forms/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>

#include <filesystem>

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/text/QtText.h"

namespace Dialogs {

namespace fs = std::filesystem;
namespace rh = RuntimeHooks;

namespace {

// Null when no script is installed. The reference lets the script's constructor and destructor
// swap the pointer in place.
ScriptedFileDialogs*& CurrentScript()
{
    static ScriptedFileDialogs* script = nullptr;
    return script;
}

// The folder of the file last chosen in a file dialog of the program.
std::string& LastFolder()
{
    static std::string folder;
    return folder;
}

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing.
bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// Empty parts are kept, because ParseFilter pairs parts by position: "a||b" gives "a", "" and "b",
// and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Qt's form of a filter pair: "Description (*.a *.b)", unless the description already ends
// with its patterns in brackets.
QString QtFilter(const TFilterEntry& entry)
{
    std::string patterns;
    for (const std::string& p : entry.Patterns)
        patterns += (patterns.empty() ? "" : " ") + p;
    const std::string shown = entry.Description;
    const std::string tail = "(" + patterns + ")";
    // "Playlist (*.ply)" with the pattern "*.ply" already ends in the tail "(*.ply)" and stays as
    // it is; plain "Playlist" becomes "Playlist (*.ply)".
    if (shown.size() >= tail.size() && shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0)
        return QtText::ToQString(shown);
    return QtText::ToQString(shown + " " + tail);
}

}  // namespace

std::vector<TFilterEntry> ParseFilter(const std::string& filter)
{
    std::vector<TFilterEntry> entries;
    if (filter.empty())
        return entries;
    const std::vector<std::string> parts = Split(filter, '|');
    // Testing i + 1 leaves an unpaired last part out: "A|*.a|B" has three parts, so the loop takes
    // 0 and 1 and stops at 2.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        TFilterEntry entry{parts[i], {}};
        for (const std::string& p : Split(parts[i + 1], ';'))
            if (!Trim(p).empty())
                entry.Patterns.push_back(Trim(p));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// With "ply", "list" becomes "list.ply" while "list.txt" stays. Any extension counts, so "take.2"
// is left alone too.
std::string TOpenDialog::WithDefaultExt(const std::string& name) const
{
    if (DefaultExt.empty() || fs::path(name).has_extension())
        return name;
    return name + "." + DefaultExt;
}

// Expects a full path, since a bare name has an empty parent, which is no directory. The folder is
// tested before the file, so a wrong folder gets its own message.
bool TOpenDialog::Acceptable(const std::string& name) const
{
    const std::string caption = !Title.empty() ? Title : Kind() == TFileDialogKind::fdSave ? "Save As" : "Open";
    std::error_code ec;
    const fs::path path(name);
    if ((Options & (ofPathMustExist | ofFileMustExist)) && !fs::is_directory(path.parent_path(), ec)) {
        rh::MessageBox(name + "\n" + kPathNotFoundText, caption, rh::MB_OK | rh::MB_ICONWARNING);
        return false;
    }
    if ((Options & ofFileMustExist) && !fs::is_regular_file(path, ec)) {
        rh::MessageBox(name + "\n" + kFileNotFoundText, caption, rh::MB_OK | rh::MB_ICONWARNING);
        return false;
    }
    // Answering No refuses the name just as a failed check does, so Execute goes on to ask for
    // another.
    if (Kind() == TFileDialogKind::fdSave && (Options & ofOverwritePrompt) && fs::exists(path, ec))
        return rh::MessageBox(name + kReplaceText, caption, rh::MB_YESNO | rh::MB_ICONWARNING) == rh::IDYES;
    return true;
}

// InitialDir is returned without testing that it exists; the remembered folders are used only
// while they still do.
std::string TOpenDialog::StartFolder() const
{
    if (!InitialDir.empty())
        return InitialDir;
    if (const fs::path named(FileName); named.is_absolute() && IsFolder(named.parent_path().string()))
        return named.parent_path().string();
    if (IsFolder(LastFolder()))
        return LastFolder();
    return XdgFolders::DocumentsFolder();
}

bool TOpenDialog::Execute()
{
    const std::string start = StartFolder();
    const TFileDialogRequest request{Kind(), Title, Filter, start, FileName, DefaultExt, FilterIndex, Options};
    std::string chosen;
    if (ScriptedFileDialogs* script = CurrentScript()) {
        script->log_.push_back(request);
        for (;;) {
            if (script->answers_.empty())
                return false;
            // The answer leaves the queue before it is checked, so a refused name is not tried
            // again and the loop moves towards the empty queue.
            std::optional<std::string> answer = std::move(script->answers_.front());
            script->answers_.pop_front();
            if (!answer)
                return false;
            // The extension comes first, then the folder, then the tidying: "../b/list" from
            // "/u/a" with "ply" ends as "/u/b/list.ply".
            fs::path path(WithDefaultExt(*answer));
            if (path.is_relative())
                path = (start.empty() ? fs::current_path() : fs::path(start)) / path;
            chosen = path.lexically_normal().string();
            if (Acceptable(chosen))
                break;
        }
    } else {
        if (!Forms::TApplication::HasDisplay() || rh::ApplicationTerminating())
            return false;  // nobody to ask (or the program is ending): the answer is Cancel
        QFileDialog dialog(QApplication::activeWindow(), QtText::ToQString(Title), QtText::ToQtFileName(start));
        const bool save = Kind() == TFileDialogKind::fdSave;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save                                 ? QFileDialog::AnyFile
                           : (Options & ofAllowMultiSelect)     ? QFileDialog::ExistingFiles
                           : (Options & ofFileMustExist)        ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile);
        // The name checks below ask their own questions, as for scripted answers.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setOption(QFileDialog::ReadOnly, !save && (Options & ofReadOnly));
        QStringList filters;
        for (const TFilterEntry& entry : ParseFilter(Filter))
            filters << QtFilter(entry);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // FilterIndex counts from 1 and the list from 0. An index outside the list is ignored.
            if (FilterIndex >= 1 && FilterIndex <= filters.size())
                dialog.selectNameFilter(filters[FilterIndex - 1]);
        }
        dialog.setDefaultSuffix(QtText::ToQString(DefaultExt));
        if (!FileName.empty())
            dialog.selectFile(QtText::ToQtFileName(FileName));
        // The same dialog object is run again after a refusal, so the user goes on from the window
        // as it was.
        for (;;) {
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return false;
            chosen = QtText::FromQtFileName(dialog.selectedFiles().first());
            if (Acceptable(chosen))
                break;
        }
        // Reached only with an accepted name: after Cancel, Files, FileName and the last folder
        // keep their earlier values.
        Files.clear();
        for (const QString& f : dialog.selectedFiles())
            Files.push_back(QtText::FromQtFileName(f));
        FileName = chosen;
        LastFolder() = fs::path(chosen).parent_path().string();
        return true;
    }
    FileName = chosen;
    Files = {chosen};
    LastFolder() = fs::path(chosen).parent_path().string();
    return true;
}

// The exchange installs this script and remembers the one before it, so scripts can be nested.
// They must go in the reverse order of their making, or a pointer to a dead script would be put
// back.
ScriptedFileDialogs::ScriptedFileDialogs(std::deque<std::optional<std::string>> answers)
    : answers_(std::move(answers)), previous_(std::exchange(CurrentScript(), this)), lastFolder_(LastFolder())
{
}

ScriptedFileDialogs::~ScriptedFileDialogs()
{
    CurrentScript() = previous_;
    LastFolder() = lastFolder_;
}

}  // namespace Dialogs
