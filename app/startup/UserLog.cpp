#include "app/startup/UserLog.h"

#include <array>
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

}  // namespace

std::string UserLogFolder()
{
    const std::string data = XdgFolders::DataHome();
    return data.empty() ? std::string() : data + "/" + kUserLogFolder;
}

TLogPlace SightingsLogFolder(const std::string& database)
{
    if (LogWritableIn(database))
        return {database, std::nullopt};
    const std::string own = UserLogFolder();
    const auto cannot = [&](const std::string& folder, const std::string& why) {
        return TLogPlace{database, "Your own sightings log cannot be kept in " + folder + ": " + why +
                                       ". The sightings log in " + database + " is open for reading only."};
    };
    if (own.empty())
        return cannot("your data folder", "neither XDG_DATA_HOME nor HOME is set");
    std::string refused;
    if (const int failure = FileModel::MakeFolders(own, kNewFolderMode, nullptr, &refused); failure != 0)
        return cannot(own, refused.empty() ? std::generic_category().message(failure) : refused);
    // The log is this user's alone.
    (void)FileModel::SetModeByRule(own, kOwnFolderMode);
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
