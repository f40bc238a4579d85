#include "app/startup/UserLog.h"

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

constexpr mode_t kOwnFolderMode = 0700;

// Makes folder, this user's alone from the moment it exists (made with the umask's mode and
// narrowed afterwards, it would stand open to others meanwhile); its parents as usual.
std::error_code MakeOwnFolder(const std::string& folder)
{
    std::error_code ec;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    if (ec)
        return ec;
    if (::mkdir(path.c_str(), kOwnFolderMode) != 0 && errno != EEXIST)
        return {errno, std::generic_category()};
    return {};
}

// The canonical form of path, or path itself where it cannot be had.
fs::path Canonical(const std::string& path)
{
    std::error_code ec;
    fs::path c = fs::weakly_canonical(path, ec);
    return ec ? fs::path(path).lexically_normal() : c;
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

std::string NotOwnFolder(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "it is no folder of yours (another user or program put something else there)";
    if (info.st_uid != ::geteuid())
        return "it belongs to another user, who could read and remove your log there";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users may write it";
    return {};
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
    std::error_code ec = MakeOwnFolder(own);
    if (ec)
        return cannot(own, ec.message());
    // The log is this user's alone: a folder another user made first (a shared data folder)
    // is not written at all.
    const std::string ownFolder = own.substr(0, own.size() - 1);  // without its "/": a link is not followed
    struct stat info {};
    if (::lstat(ownFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
        ::chmod(ownFolder.c_str(), kOwnFolderMode);  // an older start's folder, made with the umask's mode
    if (const std::string why = NotOwnFolder(own); !why.empty())
        return cannot(own, why);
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
