// run_file_user WRITER SOURCE TARGET: one of the component library's routines that write a
// file a name was given for, run once the way a program of this user's calls it, so that the
// tests can run it as another user (setpriv) in a folder that users share:
//   block   kitCopyFileEx            copy    kitCopyFile
//   thread  TkitLocalCopyThread      events  kitCopyFileWithEvents
//   replace kitReplaceFile           store   TkitFileStorage::LoadFrom SOURCE, SaveTo TARGET
//   fileop-copy, fileop-move         TkitFileOperation on the pair SOURCE=TARGET
//   trash                            TkitFileOperation deleting SOURCE into the Trash (no TARGET)
//   ini     kitIniWriteString        tini    the runtime's TIniFile (both: [Keys] new=set in TARGET)
//   strings TStringList::LoadFromFile SOURCE, SaveToFile TARGET
//   help    kitAddHelpToCntFile SOURCE to the contents file TARGET
//   extract kitCreateIntFile SOURCE into TARGET's folder (TARGET: SOURCE's name with ".int")
//   clear                            kitClearDir SOURCE (no TARGET)
//   remove                           kitRemoveDir SOURCE (no TARGET)
//   force                            kitForceDirectories SOURCE (no TARGET)
//   shortcut                         kitCreateShellLink at TARGET for the program SOURCE
// Prints "ok", or "failed CODE MESSAGE" (the routine's errno or error code and the message it
// gave, else the system's text).  Exit 0 when it worked, 1 when it failed, 2 for bad usage.
#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "components/ComponentsStartup.h"
#include "components/Kitsysutils/Kitsysutils.h"
#include "components/Kitvclutils/Kitvclutils.h"
#include "components/kitClasses/kitClasses_CopyThreads.h"
#include "components/kitComponents/kitComponents_FileOperation.h"
#include "components/kitComponents/kitComponents_FileStorage.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Threads.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/text/StringLists.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: run_file_user WRITER SOURCE [TARGET]\n");
    return 2;
}

int Report(bool ok, int code, const std::string& message)
{
    if (ok)
        std::printf("ok\n");
    else
        std::printf("failed %d %s\n", code, message.empty() ? std::strerror(code) : message.c_str());
    return ok ? 0 : 1;
}

int ByErrno(bool ok)
{
    const int code = errno;
    return Report(ok, code, {});
}

// The copy thread's own events, pumped here as the main thread of a program would.
int CopyInThread(const std::string& source, const std::string& target)
{
    uint32_t code = 0;
    std::string message;
    bool finished = false;
    kitClasses::TkitLocalCopyThread thread(
        source, target, false, false,
        [&](Classes::TObject*, uint32_t c, const std::string& m) {
            code = c;
            message = m;
        },
        nullptr, [&](Classes::TObject*) { finished = true; }, nullptr);
    thread.AfterConstruction();
    while (!finished)
        Threads::CheckSynchronize(10);
    thread.WaitFor();
    return Report(code == 0, static_cast<int>(code), message);
}

int CopyWithEvents(const std::string& source, const std::string& target)
{
    uint32_t code = 0;
    std::string message;
    const bool ran = Kitvclutils::kitCopyFileWithEvents(
        source, target,
        [&](Classes::TObject*, uint32_t c, const std::string& m) {
            code = c;
            message = m;
        },
        nullptr, nullptr);
    return Report(ran && code == 0, static_cast<int>(code), message);
}

int RunFileOperation(kitComponents::TkitFileOperationType op, const std::string& line)
{
    using namespace kitComponents;
    TkitFileOperation operation(nullptr);
    operation.FileList().Add(line);
    operation.Options = kitFileOperationFlag(fofNoConfirmation) | kitFileOperationFlag(fofSilent) |
                        kitFileOperationFlag(fofNoErrorUI) | kitFileOperationFlag(fofNoConfirmMkDir);
    if (op == fotDelete)
        operation.Options |= kitFileOperationFlag(fofAllowUndo);
    const bool ok = operation.ExecuteOperation(op);
    return Report(ok, operation.LastResult(), operation.LastErrorMessage());
}

int Store(const std::string& source, const std::string& target)
{
    kitComponents::TkitFileStorage storage(nullptr);
    try {
        if (!storage.LoadFrom(source))
            return Report(false, ENOENT, "no source");
        const bool saved = storage.SaveTo(target);
        return Report(saved, EACCES, {});
    } catch (const std::exception& e) {
        const int code = errno;
        return Report(false, code, e.what());
    }
}

// A writer that reports failure by an exception.
template <typename Write>
int ByException(Write write)
{
    try {
        write();
        return Report(true, 0, {});
    } catch (const Exceptions::EInOutError& e) {
        return Report(false, e.ErrorCode, e.Message);
    } catch (const Exceptions::Exception& e) {
        return Report(false, EIO, e.Message);
    }
}

int Run(const std::string& writer, const std::string& source, const std::string& target)
{
    if (writer == "ini")
        return ByException([&] { Kitsysutils::kitIniWriteString(target, "Keys", "new", "set"); });
    if (writer == "tini")
        return ByException([&] {
            IniFiles::TIniFile ini(target);
            ini.WriteString("Keys", "new", "set");
            ini.UpdateFile();
        });
    if (writer == "strings")
        return ByException([&] {
            StringLists::TStringList lines;
            lines.LoadFromFile(source);
            lines.SaveToFile(target);
        });
    if (writer == "help")
        return ByException([&] { Kitsysutils::kitAddHelpToCntFile(source, "Title", target); });
    if (writer == "extract")
        return ByErrno(Kitsysutils::kitCreateIntFile(source, Kitsysutils::kitExtractFilePath(target)));
    if (writer == "block")
        return ByErrno(Kitsysutils::kitCopyFileEx(source, target, 0, nullptr, nullptr));
    if (writer == "copy")
        return ByErrno(Kitsysutils::kitCopyFile(source, target));
    if (writer == "replace")
        return ByErrno(Kitsysutils::kitReplaceFile(source, target));
    if (writer == "thread")
        return CopyInThread(source, target);
    if (writer == "events")
        return CopyWithEvents(source, target);
    if (writer == "store")
        return Store(source, target);
    if (writer == "fileop-copy")
        return RunFileOperation(kitComponents::fotCopy, source + "=" + target);
    if (writer == "fileop-move")
        return RunFileOperation(kitComponents::fotMove, source + "=" + target);
    if (writer == "trash")
        return RunFileOperation(kitComponents::fotDelete, source);
    if (writer == "clear")
        return ByErrno(Kitvclutils::kitClearDir(source));
    if (writer == "remove")
        return ByErrno(Kitvclutils::kitRemoveDir(source));
    if (writer == "force") {
        errno = 0;
        Kitsysutils::kitForceDirectories(source);
        const int code = errno;
        return Report(Kitsysutils::kitDirectoryExists(source), code, {});
    }
    if (writer == "shortcut")
        return ByErrno(Kitvclutils::kitCreateShellLink(target, source, "", "", "", "", 0, 0, "", 1));
    return Usage();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ComponentsStartup::StartComponents();
    const int result = Run(argv[1], argv[2], argc > 3 ? argv[3] : std::string());
    std::fflush(stdout);
    ComponentsStartup::ShutDownComponents();
    return result;
}
