// The XDG side of file associations: the shared-mime-info package, the desktop entry and the
// user's default application of a file type, written from the classes root's record.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/kitComponents/kitComponents_FileAssociation.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/text/QtText.h"
#include "framework/runtime/files/XdgFolders.h"

// Turns a file type's record into three desktop files and installs or removes them. The kitXdg
// functions build names and text from a record without touching the disk, while kitReadXdgFileType
// fills such a record from the registry store. Both publish functions go through
// UnderPublishersLock, which finds the user's folders and holds the lock while PublishLocked
// handles the package, the desktop entry, mimeapps.list and the MIME cache in turn. Failures
// travel as text, an empty string meaning success, and the first one ends the sequence with the
// earlier steps left in place.
extern char** environ;

namespace kitComponents {

// Indexed by TkitAssocVerb, so the order must match the enum. The same strings serve as registry
// key names below "shell" and as the ids of the desktop entry's actions.
const std::array<const char*, kitAssocVerbCount> kitAssocVerbNames = {"open", "opennew", "edit", "print", "printto"};

namespace {

namespace fs = std::filesystem;

// Folders made for the entries: what the umask leaves of every bit.
constexpr mode_t kNewFolderMode = 0777;
// kitXdgDesktopId cuts exactly this prefix off the MIME type again, so both functions must go on
// using the same constant.
constexpr const char* kMimePrefix = "application/x-";
constexpr const char* kDesktopPrefix = "kit-";
// PublishLocked removes this suffix from the desktop id to name the package file:
// "kit-abcfile.desktop" leads to "kit-abcfile.xml".
constexpr const char* kDesktopSuffix = ".desktop";
constexpr const char* kMimeFolder = "mime";
constexpr const char* kPackagesFolder = "packages";
constexpr const char* kApplicationsFolder = "applications";
// Lies directly in the configuration folder, whereas the mime and applications folders lie in the
// data folder.
constexpr const char* kMimeAppsFile = "mimeapps.list";
// Compared with the whole text of a line, so a heading spelled otherwise does not count as this
// section.
constexpr const char* kDefaultsSection = "[Default Applications]";
constexpr const char* kUpdateMimeDatabase = "update-mime-database";
constexpr const char* kNoHomeFolder =
    "Cannot publish the file type to the desktop: set HOME (or XDG_DATA_HOME and XDG_CONFIG_HOME) to your folders";
// Action names of the verbs other than open, shown when the store gives none.
constexpr const char* kVerbCaptions[] = {"Open", "Open in a new window", "Edit", "Print", "Print to"};
// The file placeholders of a stored command.
constexpr std::string_view kFilePlaceholders[] = {"%1", "%L", "%l"};
constexpr const char* kFileFieldCode = "%f";

// Code page 1252 text as UTF-8, for files the desktop reads.
std::string Utf8(const std::string& text) { return QtText::ToQString(text).toUtf8().toStdString(); }

// Converts to UTF-8 first and escapes byte by byte afterwards. That cannot split a character,
// because every byte of a multibyte UTF-8 sequence is 0x80 or above and so never equals one of the
// four ASCII characters replaced here.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : Utf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A Desktop Entry string value of code page 1252 text.
std::string EntryValue(const std::string& text) { return Kitsysutils::kitDesktopEntryString(Utf8(text)); }

// Reads a file the publisher changes or replaces; empty, or why it cannot be read: a file that
// exists but cannot be read (no permission, a pipe or folder at its name) is never taken for
// an empty one, which the write would then replace, losing what it holds.
std::string ReadOwnFile(const fs::path& path, std::string& text)
{
    const int result = FileModel::ReadWholeFile(path.string(), text);
    // A missing file or folder counts as success, so a first publication proceeds with the
    // caller's empty text.
    if (result == FileModel::ioOk || result == FileModel::ioFileNotFound || result == FileModel::ioPathNotFound)
        return {};
    return "Cannot read \"" + path.string() + "\": " + FileModel::ReadFailureText(path.string(), result) +
           "; it was left as it is";
}

// Writes text to path in one step, making its folder; empty, or what failed.  A file at path
// that cannot be read is refused (ReadOwnFile).
std::string PutFile(const fs::path& path, const std::string& text)
{
    std::string before;
    if (std::string failure = ReadOwnFile(path, before); !failure.empty())
        return failure;
    // Unchanged content is not written again. A missing file reads as empty, so an empty text for
    // it creates neither file nor folder.
    if (before == text)
        return {};
    std::string refused;
    // The folder has to exist before the write. MakeFolders may give its own reason in refused;
    // only when that is empty is the error number turned into a message.
    if (const int failure = FileModel::MakeFolders(path.parent_path().string(), kNewFolderMode, nullptr, &refused);
        failure != 0)
        return "Cannot create the folder \"" + path.parent_path().string() + "\": " +
               (refused.empty() ? std::generic_category().message(failure) : refused);
    if (const int failure = FileModel::WriteWholeFile(path.string(), text); failure != 0) {
        const std::string why = FileModel::RefusalReason(path.string());
        return "Cannot write \"" + path.string() + "\": " + (why.empty() ? FileModel::ResultText(failure) : why) +
               "; it was left as it was";
    }
    return {};
}

std::string RemoveFile(const fs::path& path)
{
    // A file that is already absent counts as removed, so withdrawing a type that was never
    // published succeeds.
    if (FileModel::RemoveByRule(path.string()) == 0 || errno == ENOENT)
        return {};
    return "Cannot remove \"" + path.string() + "\": " + std::generic_category().message(errno);
}

// Runs update-mime-database on folder and waits for it; empty, or what failed.
std::string UpdateMimeDatabase(const std::string& folder)
{
    std::string program = kUpdateMimeDatabase;
    std::string argument = folder;
    // posix_spawnp wants pointers to writable characters and a closing null, hence the local
    // string copies, which must outlive the call.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The program is searched for along PATH and gets this process's environment. posix_spawnp
    // returns the error number itself, so the message is made from the result and not from errno.
    if (const int failure = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); failure != 0)
        return "Cannot start " + program + ": " + std::generic_category().message(failure);
    int status = 0;
    // A signal can interrupt the wait with EINTR; waiting again then collects the child, where
    // giving up would leave it unreaped and its result unknown.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return "Cannot wait for " + program + ": " + std::generic_category().message(errno);
    // Anything but a normal exit with status 0 is a failure, including an end by signal, for which
    // WEXITSTATUS would have no meaning.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return program + " failed on \"" + folder + "\"";
    return {};
}

bool IsFilePlaceholder(std::string_view word)
{
    for (std::string_view placeholder : kFilePlaceholders)
        if (word == placeholder)
            return true;
    return false;
}

}  // namespace

// Works byte by byte and lowers ASCII letters only, independent of the locale; each byte outside
// the allowed set becomes one "-". For example, "My File.1" gives "application/x-my-file.1".
std::string kitXdgMimeType(const std::string& TypeName)
{
    std::string name;
    for (char c : TypeName) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const bool allowed = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.' ||
                             lower == '+' || lower == '-' || lower == '_';
        name += allowed ? lower : '-';
    }
    return kMimePrefix + name;
}

// Derived from the MIME type so that both share one cleaned name: "abcfile" becomes
// "application/x-abcfile", the prefix is cut off, and "kit-abcfile.desktop" results.
std::string kitXdgDesktopId(const std::string& TypeName)
{
    const std::string mime = kitXdgMimeType(TypeName);
    return kDesktopPrefix + mime.substr(std::strlen(kMimePrefix)) + kDesktopSuffix;
}

std::string kitXdgDataHome() { return XdgFolders::DataHome(); }

std::string kitXdgConfigHome() { return XdgFolders::ConfigHome(); }

TkitXdgFileType kitReadXdgFileType(const std::string& TypeName)
{
    TkitXdgFileType type;
    type.TypeName = TypeName;
    // The hive is loaded once and every lookup below uses this copy, so the extensions,
    // description and commands come from the same state of the store.
    const Registry::THive hive = Registry::LoadHive(Registry::HKEY_CLASSES_ROOT);
    // Gives the unnamed value of a key, or an empty string when the key or the value is missing;
    // absent parts of a record thus end up as empty fields.
    const auto defaultOf = [&hive](const std::string& path) -> std::string {
        const Registry::TRegKey* key = hive.FindKey(path);
        const Registry::TRegValue* value = key ? Registry::FindValue(*key, "") : nullptr;
        return value ? value->Bytes : std::string();
    };
    // The store keeps the link from extension to type, so finding a type's extensions means going
    // through all keys. Only top-level keys starting with "." qualify; a backslash in the path
    // marks a subkey.
    for (const Registry::TRegKey& key : hive.Keys()) {
        const bool extension = !key.Path.empty() && key.Path.front() == '.' && key.Path.find('\\') == std::string::npos;
        if (extension && Strings::SameTextAscii(defaultOf(key.Path), TypeName))
            type.Extensions.push_back(key.Path);
    }
    type.Description = defaultOf(TypeName);
    std::string icon = defaultOf(TypeName + "\\DefaultIcon");
    // The desktop takes a picture file, not a picture's number inside one.
    if (const size_t comma = icon.rfind(','); comma != std::string::npos)
        icon.resize(comma);
    // The stored "app.ico,2" has been cut at its last comma by now, leaving "app.ico".
    type.IconFile = icon;
    for (size_t v = 0; v < kitAssocVerbCount; ++v) {
        const std::string verbKey = TypeName + "\\shell\\" + kitAssocVerbNames[v];
        type.Descriptions[v] = defaultOf(verbKey);
        type.Commands[v] = defaultOf(verbKey + "\\command");
    }
    return type;
}

// Splits the command into words and builds them up again in desktop form. With the words app and
// %1 the result is "app %f"; with app alone, "%f" is appended and the result is the same.
std::string kitXdgExec(const std::string& Command)
{
    std::string exec;
    bool namesFile = false;
    for (const std::string& word : Kitsysutils::kitSplitCommandLine(Command)) {
        if (!exec.empty())
            exec += ' ';
        // Only a word that is a placeholder as a whole matches. Its field code is added bare,
        // because the Desktop Entry rules do not allow field codes inside quoted arguments.
        if (IsFilePlaceholder(word)) {
            exec += kFileFieldCode;
            namesFile = true;
        } else {
            exec += Kitsysutils::kitDesktopExec({Utf8(word)});
        }
    }
    if (!namesFile)
        exec += std::string(exec.empty() ? "" : " ") + kFileFieldCode;
    return exec;
}

std::string kitXdgDesktopEntry(const TkitXdgFileType& Type)
{
    // The empty text is a signal to PublishLocked, which then removes the entry file and the
    // default application.
    if (Type.Commands[avOpen].empty())
        return {};
    // The format requires a Name, so the type name steps in when there is no description.
    const std::string name = !Type.Description.empty() ? Type.Description : Type.TypeName;
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + EntryValue(name) + "\n";
    if (!Type.Descriptions[avOpen].empty())
        text += "Comment=" + EntryValue(Type.Descriptions[avOpen]) + "\n";
    text += "Exec=" + kitXdgExec(Type.Commands[avOpen]) + "\n";
    text += "MimeType=" + kitXdgMimeType(Type.TypeName) + ";\n";
    if (!Type.IconFile.empty())
        text += "Icon=" + EntryValue(Type.IconFile) + "\n";
    // Keeps the entry out of application menus while it stays available for opening files.
    text += "NoDisplay=true\n";
    std::string actions;
    // Starts after avOpen, whose command is already the main Exec line. With edit and print
    // commands stored, the line becomes "Actions=edit;print;".
    for (size_t v = avOpenNew; v < kitAssocVerbCount; ++v)
        if (!Type.Commands[v].empty())
            actions += std::string(kitAssocVerbNames[v]) + ";";
    if (!actions.empty())
        text += "Actions=" + actions + "\n";
    // Must pick the same verbs as the loop above, since each id listed in Actions needs its own
    // group, and a group needs to be listed.
    for (size_t v = avOpenNew; v < kitAssocVerbCount; ++v) {
        if (Type.Commands[v].empty())
            continue;
        text += std::string("\n[Desktop Action ") + kitAssocVerbNames[v] + "]\n";
        text += "Name=" + EntryValue(!Type.Descriptions[v].empty() ? Type.Descriptions[v] : kVerbCaptions[v]) + "\n";
        text += "Exec=" + kitXdgExec(Type.Commands[v]) + "\n";
    }
    return text;
}

std::string kitXdgMimePackage(const TkitXdgFileType& Type)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    text += "  <mime-type type=\"" + XmlEscaped(kitXdgMimeType(Type.TypeName)) + "\">\n";
    if (!Type.Description.empty())
        text += "    <comment>" + XmlEscaped(Type.Description) + "</comment>\n";
    // The extension carries its own dot, so ".abc" yields the pattern "*.abc".
    for (const std::string& extension : Type.Extensions)
        text += "    <glob pattern=\"*" + XmlEscaped(extension) + "\"/>\n";
    text += "  </mime-type>\n";
    text += "</mime-info>\n";
    return text;
}

// Copies the text line by line into out, replacing or dropping the type's line in the defaults
// section, and inserts a new line afterwards if none was found. Lines for the same MIME type in
// other sections are copied unchanged.
std::string kitSetMimeAppsDefault(const std::string& Text, const std::string& MimeType, const std::string& DesktopId)
{
    // Each line keeps its own end (CR LF, LF or CR); a new line takes the file's first.
    const std::vector<Strings::TTextLine> lines = Strings::SplitLines(Text);
    std::string newLineEnd = "\n";
    for (const Strings::TTextLine& line : lines)
        if (!line.End.empty()) {
            newLineEnd = std::string(line.End);
            break;
        }
    const std::string key = MimeType + "=";
    const std::string entry = key + DesktopId + ";";
    bool inDefaults = false;
    bool done = false;
    std::vector<std::string> out;  // whole lines, each with its end
    size_t sectionEnd = std::string::npos;  // where a new line of the section goes
    for (const Strings::TTextLine& line : lines) {
        if (!line.Text.empty() && line.Text.front() == '[') {
            // Recorded before the new heading is pushed, so sectionEnd is the index in out just
            // past the section's last line.
            if (inDefaults)
                sectionEnd = out.size();
            inDefaults = line.Text == kDefaultsSection;
        }
        // The key includes "=", so a longer MIME type that begins with this one does not match.
        if (inDefaults && line.Text.starts_with(key)) {
            if (!DesktopId.empty() && !done)
                out.push_back(entry + std::string(line.End.empty() ? std::string_view(newLineEnd) : line.End));
            // Set on removal as well. Later lines with the same key are dropped, leaving at most
            // one default for the type.
            done = true;
            continue;
        }
        out.push_back(std::string(line.Text) + std::string(line.End.empty() ? std::string_view(newLineEnd) : line.End));
    }
    // Covers a section that runs to the end of the text, where no further heading records its end.
    if (inDefaults)
        sectionEnd = out.size();
    const auto blank = [&](const std::string& l) { return l.find_first_not_of("\r\n") == std::string::npos; };
    if (!done && !DesktopId.empty()) {
        if (sectionEnd == std::string::npos) {
            if (!out.empty() && !blank(out.back()))
                out.push_back(newLineEnd);
            out.push_back(kDefaultsSection + newLineEnd);
            out.push_back(entry + newLineEnd);
        } else {
            // After the section's last line that is not blank.
            size_t at = sectionEnd;
            // Steps back over blank lines so the entry joins the section's others. With a heading,
            // one entry and a blank line before the next heading, sectionEnd is 3 and the new line
            // goes in at index 2. The section's own heading is not blank and stops the loop.
            while (at > 0 && blank(out[at - 1]))
                --at;
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), entry + newLineEnd);
        }
    }
    std::string result;
    for (const std::string& line : out)
        result += line;
    return result;
}

namespace {

// Publishes Type; see kitPublishXdgFileType.  REQUIRES: the publishers' lock is held
// (PublishersLock), or nothing.
std::string PublishLocked(const TkitXdgFileType& Type, const fs::path& dataHome, const fs::path& configHome)
{
    const fs::path mimeFolder = dataHome / kMimeFolder;
    const std::string mimeType = kitXdgMimeType(Type.TypeName);
    const std::string desktopId = kitXdgDesktopId(Type.TypeName);
    const std::string baseName = desktopId.substr(0, desktopId.size() - std::strlen(kDesktopSuffix));
    const fs::path package = mimeFolder / kPackagesFolder / (baseName + ".xml");
    const fs::path entry = dataHome / kApplicationsFolder / desktopId;
    const fs::path mimeApps = configHome / kMimeAppsFile;

    // The package depends on the extensions alone, the entry and the default on an open command
    // too. A type with extensions but no open command therefore keeps its package and loses the
    // other two.
    const bool published = !Type.Extensions.empty();
    const std::string entryText = published ? kitXdgDesktopEntry(Type) : std::string();
    std::string failure = published ? PutFile(package, kitXdgMimePackage(Type)) : RemoveFile(package);
    // The entry is handled before mimeapps.list, so a new default is set only once the desktop
    // file it names is in place.
    if (failure.empty())
        failure = entryText.empty() ? RemoveFile(entry) : PutFile(entry, entryText);
    if (failure.empty()) {
        std::string before;
        failure = ReadOwnFile(mimeApps, before);
        if (failure.empty()) {
            const std::string after = kitSetMimeAppsDefault(before, mimeType, entryText.empty() ? "" : desktopId);
            // Writes only on a real change. The second condition avoids creating a mimeapps.list,
            // or filling an empty one, when there is no default to set.
            if (after != before && !(before.empty() && entryText.empty()))
                failure = PutFile(mimeApps, after);
        }
    }
    // Runs after removals too, so that the cache forgets a withdrawn package. Without a packages
    // folder there is nothing to build from and the step is skipped.
    if (failure.empty() && fs::exists(mimeFolder / kPackagesFolder))
        failure = UpdateMimeDatabase(mimeFolder.string());
    return failure;
}

// Runs publish under the lock every publisher of file types takes, on the user's data folder
// (made when missing): two programs publishing at once would otherwise lose each other's
// default in mimeapps.list and run update-mime-database on each other's half-written caches.
// Empty, or what failed.
std::string UnderPublishersLock(const std::function<std::string(const fs::path&, const fs::path&)>& publish)
{
    const std::string dataHome = kitXdgDataHome(), configHome = kitXdgConfigHome();
    if (dataHome.empty() || configHome.empty())
        return kNoHomeFolder;
    std::string refused;
    // The lock is taken on this folder, so it must exist first. The configuration folder is left
    // to PutFile, which makes it when mimeapps.list is written.
    if (const int failure = FileModel::MakeFolders(dataHome, kNewFolderMode, nullptr, &refused); failure != 0)
        return "Cannot create the folder \"" + dataHome + "\": " +
               (refused.empty() ? std::generic_category().message(failure) : refused);
    try {
        // Held until publish has returned its result, then released by the destructor, also when
        // publish throws. Only EInOutError becomes a message here; exceptions of unrelated types
        // go on to the caller.
        const FileModel::TFolderLock lock(dataHome);
        return publish(dataHome, configHome);
    } catch (const Exceptions::EInOutError& e) {
        return "Cannot publish the file type: " + e.Message;
    }
}

}  // namespace

// Publishes the record exactly as the caller passes it, without consulting the store.
std::string kitPublishXdgFileType(const TkitXdgFileType& Type)
{
    return UnderPublishersLock(
        [&](const fs::path& dataHome, const fs::path& configHome) { return PublishLocked(Type, dataHome, configHome); });
}

std::string kitRepublishXdgFileType(const std::string& TypeName)
{
    return UnderPublishersLock([&](const fs::path& dataHome, const fs::path& configHome) {
        // The read sits inside the callback so that it happens after the lock is taken; read
        // earlier, the record could be outdated by the time another publisher lets go.
        return PublishLocked(kitReadXdgFileType(TypeName), dataHome, configHome);
    });
}

}  // namespace kitComponents
