// A folder's read-only view at another path, as a read-only data folder (a read-only mount, a
// CD) is met: a read-only bind mount where the test runs as root, else bindfs.  Changing the
// folder's mode is no such folder for root, who writes anyway.  The view is taken down when
// the object goes (lazily: a program may still hold files in it).
#pragma once

#include "tests/common/TestCommands.h"

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace TestFolders {

class ReadOnlyFolder {
public:
    ReadOnlyFolder(const std::filesystem::path& folder, const std::filesystem::path& view) : view_(view)
    {
        using TestCommands::RunCommand;
        using TestCommands::ShellQuote;
        std::filesystem::create_directories(view);
        if (::geteuid() == 0 && ::mount(folder.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            made_ = ::mount(nullptr, view.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
            if (!made_)
                ::umount2(view.c_str(), MNT_DETACH);
        }
        if (!made_ && RunCommand("command -v bindfs >/dev/null 2>&1").Status == 0)
            fuse_ = made_ = RunCommand("bindfs -o ro " + ShellQuote(folder.string()) + " " + ShellQuote(view.string()) +
                                       " >/dev/null 2>&1")
                                .Status == 0;
        if (!made_)
            why_ = "no read-only folder can be made here: neither a read-only bind mount (as root) nor bindfs works";
    }
    ~ReadOnlyFolder()
    {
        if (!made_)
            return;
        if (fuse_)
            TestCommands::RunCommand("fusermount -u -z " + TestCommands::ShellQuote(view_.string()) + " 2>/dev/null");
        else
            ::umount2(view_.c_str(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Made() const { return made_; }
    // Why there is no view, when there is none.
    const std::string& Why() const { return why_; }

private:
    std::filesystem::path view_;
    bool made_ = false;
    bool fuse_ = false;
    std::string why_;
};

}  // namespace TestFolders
