#include "app/startup/UserLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/startup/MainTables.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/XdgFolders.h"

namespace UserLog {

namespace {

namespace fs = std::filesystem;

// The folders above the log take what the umask leaves; the log's own is this user's alone.
constexpr mode_t kNewFolderMode = 0777;
constexpr mode_t kOwnFolderMode = 0700;
constexpr mode_t kPermissionBits = 07777;

constexpr std::array<MainTables::TMainTable, 2> kLogTables = {MainTables::mtSightingDetails,
                                                               MainTables::mtSightingSpecies};

// Whether this user may keep the log in folder: each table there may be written (a missing
// one counts, so that its open names it).
bool LogWritableIn(const std::string& folder)
{
    if (!FileModel::Writable(folder))
        return false;
    for (MainTables::TMainTable t : kLogTables)
        if (!FileModel::Writable(folder + MainTables::kTableFiles[t]))
            return false;
    return true;
}

// Copies the shipped table into the user's folder in one step: the copy takes its name only
// once whole.  Empty, or why it could not be copied.
std::string CopyShippedTable(const std::string& shipped, const std::string& own)
{
    std::string bytes;
    if (const int rc = FileModel::ReadWholeFile(shipped, bytes); rc != 0)
        return "the empty table " + shipped + " cannot be read: " + FileModel::ReadFailureText(shipped, rc);
    if (const int rc = FileModel::WriteWholeFile(own, bytes); rc != 0)
        return own + " cannot be written: " + FileModel::ResultText(rc);
    return {};
}

// The canonical form of path, or path itself where it cannot be had.
fs::path Canonical(const std::string& path)
{
    std::error_code ec;
    fs::path c = fs::weakly_canonical(path, ec);
    return ec ? fs::path(path).lexically_normal() : c;
}

// Why the folder lstat or fstat described as info cannot be this user's own, in words for a
// notice; empty when it is a folder (not a link to one) of this user's that no other user may write.
std::string WhyNotOwn(const struct stat& info)
{
    if (!S_ISDIR(info.st_mode))
        return "it is no folder of yours (another user or program put something else there)";
    if (info.st_uid != ::geteuid())
        return "it belongs to another user, who could read and remove your log there";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users may write it";
    return {};
}

}  // namespace

bool ShippedFolder(const std::string& programFile, const std::string& folder)
{
    const fs::path program = Canonical(fs::path(programFile).parent_path().string());
    std::error_code ec;
    if (!fs::exists(program / kInstalledMark, ec))
        return false;
    const std::string inside = Canonical(folder).string() + "/";
    const std::string top = program.string() + "/";
    return inside.starts_with(top);
}


std::string UserLogFolder()
{
    const std::string data = XdgFolders::DataHome();
    return data.empty() ? std::string() : data + "/" + kUserLogFolder;
}

TLogPlace SightingsLogFolder(const std::string& database, bool shipped)
{
    if (!shipped && LogWritableIn(database))
        return {database, std::nullopt};
    const std::string own = UserLogFolder();
    const auto cannot = [&](const std::string& folder, const std::string& why) {
        return TLogPlace{database, "Your own sightings log cannot be kept in " + folder + ": " + why +
                                       ". The sightings log in " + database + " is open for reading only."};
    };
    if (own.empty())
        return cannot("your data folder", "neither XDG_DATA_HOME nor HOME is set");
    // The folders above as usual; the log's own this user's alone from the moment it exists
    // (made with the umask's mode and narrowed afterwards, it would stand open to others meanwhile).
    std::string refused;
    const std::string above = fs::path(own.substr(0, own.size() - 1)).parent_path().string();
    int failure = above.empty() ? 0 : FileModel::MakeFolders(above, kNewFolderMode, nullptr, &refused);
    if (failure == 0)
        failure = FileModel::MakeFolders(own, kOwnFolderMode, nullptr, &refused);
    if (failure != 0)
        return cannot(own, refused.empty() ? std::generic_category().message(failure) : refused);
    // A folder another user made first (a shared data folder) is not written at all; an older
    // start's own folder, made with the umask's mode, is narrowed.  Both on the folder as opened,
    // never by its name again (O_PATH: another user's folder closed to this one is still seen); a
    // link at its name is not followed.
    const std::string ownFolder = own.substr(0, own.size() - 1);
    const FileModel::TDescriptor folder(::open(ownFolder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder || ::fstat(folder.Get(), &info) != 0)
        return cannot(own, errno == ELOOP || errno == ENOTDIR ? WhyNotOwn(info) : std::string(std::strerror(errno)));
    if (info.st_uid == ::geteuid() && (info.st_mode & kPermissionBits) != kOwnFolderMode &&
        FileModel::SetModeOf(folder.Get(), kOwnFolderMode) == 0)
        info.st_mode = (info.st_mode & ~kPermissionBits) | kOwnFolderMode;
    if (const std::string why = WhyNotOwn(info); !why.empty())
        return cannot(own, why);
    std::error_code ec;
    for (MainTables::TMainTable t : kLogTables) {
        const std::string table = own + MainTables::kTableFiles[t];
        if (fs::exists(table, ec))
            continue;
        if (const std::string why = CopyShippedTable(database + MainTables::kTableFiles[t], table); !why.empty())
            return cannot(own, why);
    }
    if (!LogWritableIn(own))
        return cannot(own, "its tables cannot be written by this user");
    return {own, std::nullopt};
}

}  // namespace UserLog
