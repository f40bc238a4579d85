#include "app/startup/StartSettings.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/text/Strings.h"

namespace StartSettings {

namespace {

namespace fs = std::filesystem;

std::string SettingsFileOf(const std::string& programFile) { return MediaFiles::IniFileNameFor(programFile); }

std::string ProgramFolder(const std::string& programFile)
{
    return fs::path(programFile).parent_path().string() + "/";
}

// What the guide cannot show without each folder, in TDataPath order (the database folder's
// tables stop the start instead).
constexpr std::array<const char*, MediaFiles::kDataPathCount> kLostWithout = {
    "",
    "The species descriptions cannot be shown.",
    "The user manual cannot be opened.",
    "The sketches cannot be shown.",
    "The glossary's pictures and definitions cannot be shown.",
    "The species photos cannot be shown.",
    "The slide show plays no music.",
    "The pronunciations cannot be played.",
    "The video clips cannot be played.",
    "The regional maps cannot be shown.",
    "The articles and identification keys cannot be opened.",
};

// Why paths[folder] is missing: the first sentence says which folder and, where the settings
// file names it, where; the second (empty when the file names it) why those folders are used.
struct TMissing {
    std::string Folder;    // "The settings file ... names ... which does not exist." or "The guide's ... does not exist."
    std::string Settings;  // what the settings file lacks, or empty
};

std::optional<TMissing> MissingFolder(const std::string& programFile, const MediaFiles::TDataPaths& paths,
                                      MediaFiles::TDataPath which)
{
    const std::string& folder = paths[which];
    // Without its closing separators, so that a file in the folder's place is told as such.
    std::string checked = folder;
    while (checked.size() > 1 && checked.back() == '/')
        checked.pop_back();
    std::error_code ec;
    const bool exists = fs::exists(checked, ec);
    if (exists && fs::is_directory(checked, ec))
        return std::nullopt;
    std::string file;
    try {
        file = MediaFiles::SettingsFileNaming(programFile, which);
    } catch (const IniFiles::EIniFileError&) {
        file = SettingsFileOf(programFile);  // the start has told what is wrong with the other
    }
    const std::string key = MediaFiles::kDataPathKeys[which];
    const std::string section = MediaFiles::kDataPathSection;
    const std::string missing = "The guide's " + Strings::LowerCaseAscii(key) + " folder " + folder +
                                (exists ? " is no folder." : " does not exist.");
    if (!fs::exists(file, ec))
        return TMissing{missing, "The settings file " + file +
                                     ", which names the guide's data folders, is missing, so the folders beside the "
                                     "program are used."};
    std::optional<IniFiles::TIniFile> ini;
    try {
        ini.emplace(file);
    } catch (const IniFiles::EIniFileError& e) {
        return TMissing{missing, e.what()};
    }
    if (!ini->SectionExists(section))
        return TMissing{missing, "The settings file " + file + " has no [" + section +
                                     "] section, so the folders beside the program (" + ProgramFolder(programFile) +
                                     ") are used."};
    if (!ini->ValueExists(section, key))
        return TMissing{missing, "The settings file " + file + " names no " + key + " folder in its [" + section +
                                     "] section, so the one beside the program is used."};
    const int line = ini->KeyLine(section, key);
    const std::string atLine = line > 0 ? " (line " + std::to_string(line) + ")" : std::string();
    if (ini->ReadString(section, key, "").empty())
        return TMissing{missing, "The settings file " + file + " gives the " + key + " folder no value" + atLine +
                                     ", so the one beside the program is used."};
    return TMissing{"The settings file " + file + " names " + folder + " as the " + key + " folder" +
                        atLine + ", which " +
                        (exists ? "is no folder." : "does not exist."),
                    {}};
}

}  // namespace

std::optional<std::string> WhyFolderIsMissing(const std::string& programFile, const MediaFiles::TDataPaths& paths,
                                              MediaFiles::TDataPath folder)
{
    const std::optional<TMissing> missing = MissingFolder(programFile, paths, folder);
    if (!missing)
        return std::nullopt;
    return missing->Settings.empty() ? missing->Folder : missing->Folder + " " + missing->Settings;
}

std::optional<std::string> MissingFoldersNotice(const std::string& programFile, const MediaFiles::TDataPaths& paths)
{
    std::string notice;
    std::vector<std::string> settings;  // each said once, after the folders
    for (std::size_t i = 0; i < MediaFiles::kDataPathCount; ++i) {
        const auto which = static_cast<MediaFiles::TDataPath>(i);
        if (which == MediaFiles::dpDatabase)
            continue;
        const std::optional<TMissing> missing = MissingFolder(programFile, paths, which);
        if (!missing)
            continue;
        notice += (notice.empty() ? "" : "\n") + missing->Folder + " " + kLostWithout[i];
        if (!missing->Settings.empty() && std::find(settings.begin(), settings.end(), missing->Settings) == settings.end())
            settings.push_back(missing->Settings);
    }
    if (notice.empty())
        return std::nullopt;
    for (const std::string& s : settings)
        notice += "\n" + s;
    return notice;
}

}  // namespace StartSettings
