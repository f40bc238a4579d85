#include "app/startup/StartSettings.h"

#include <filesystem>

#include "framework/runtime/files/IniFiles.h"

namespace StartSettings {

namespace {

namespace fs = std::filesystem;

std::string SettingsFileOf(const std::string& programFile) { return MediaFiles::IniFileNameFor(programFile); }

std::string ProgramFolder(const std::string& programFile)
{
    return fs::path(programFile).parent_path().string() + "/";
}

}  // namespace

std::optional<std::string> WhyDatabaseIsMissing(const std::string& programFile, const MediaFiles::TDataPaths& paths)
{
    const std::string& folder = paths[MediaFiles::dpDatabase];
    // Without its closing separators, so that a file in the folder's place is told as such.
    std::string checked = folder;
    while (checked.size() > 1 && checked.back() == '/')
        checked.pop_back();
    std::error_code ec;
    const bool exists = fs::exists(checked, ec);
    if (exists && fs::is_directory(checked, ec))
        return std::nullopt;
    const std::string file = SettingsFileOf(programFile);
    const std::string key = MediaFiles::kDataPathKeys[MediaFiles::dpDatabase];
    const std::string section = MediaFiles::kDataPathSection;
    const std::string missing = "The guide's database folder " + folder + (exists ? " is no folder" : " does not exist");
    if (!fs::exists(file, ec))
        return missing + ". The settings file " + file +
               ", which names the guide's data folders, is missing, so the folders beside the program are used.";
    std::optional<IniFiles::TIniFile> ini;
    try {
        ini.emplace(file);
    } catch (const IniFiles::EIniFileError& e) {
        return missing + ". " + e.what();
    }
    if (!ini->SectionExists(section))
        return missing + ". The settings file " + file + " has no [" + section +
               "] section, so the folders beside the program (" + ProgramFolder(programFile) + ") are used.";
    if (!ini->ValueExists(section, key))
        return missing + ". The settings file " + file + " names no " + key + " folder in its [" + section +
               "] section, so the one beside the program is used.";
    const int line = ini->KeyLine(section, key);
    return "The settings file " + file + " names " + folder + " as the " + key + " folder" +
           (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) + ", which " +
           (exists ? "is no folder." : "does not exist.");
}

}  // namespace StartSettings
