/*
 * Finds the data folders from two INI files and builds the paths of media files from a species
 * code. LoadDataPaths chooses between the user's file and the program's for each key, and
 * SettingsFileNaming repeats that choice for a single key, so the two tests must stay alike or the
 * file named would not be the file read. ZELPmedia joins folder and name by plain concatenation
 * and so depends on the closing separator that LoadDataPaths adds.
 */
#include "app/media/MediaFiles.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/files/XdgFolders.h"

namespace MediaFiles {

namespace {

// Why a media file is not shown or played when it is not there.
constexpr const char* kFileMissing = "the file does not exist";

constexpr std::size_t kReplacedExtensionLength = 3;  // "exe", "bin": the part the rule swaps
constexpr std::size_t kFamilyLength = 3;             // the family number at the code's start
constexpr const char* kIniExtension = "ini";
constexpr const char* kCreditsFolder = "credits/";

// Changes the letters A to Z and no other byte, whatever the locale, so UTF-8 text keeps its
// length and its accented letters.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Family(const std::string& code) { return code.substr(0, kFamilyLength); }

// The precision pads to two digits and does not cut longer numbers: 3 gives "-03.jpg" and 123
// gives "-123.jpg".
std::string PhotoSuffix(int number)
{
    char text[32];
    std::snprintf(text, sizeof text, "-%.2d.jpg", number);
    return text;
}

}  // namespace

std::string IniFileNameFor(const std::string& programFile)
{
    const std::string name = std::filesystem::path(programFile).filename().string();
    // Searched in the file name alone, so that a dot in a folder's name is not taken for the start
    // of an extension.
    const std::size_t dot = name.rfind('.');
    // For "zelp.exe" the dot is at 4 and 8 - 4 - 1 = 3, so the extension is swapped. A name such
    // as ".exe" has its dot at 0 and gets ".ini" appended instead.
    const bool threeCharExtension = dot != std::string::npos && dot > 0 &&
                                    name.size() - dot - 1 == kReplacedExtensionLength;
    if (threeCharExtension)
        return programFile.substr(0, programFile.size() - kReplacedExtensionLength) + kIniExtension;
    return programFile + "." + kIniExtension;
}

std::string UserSettingsFile()
{
    const std::string config = XdgFolders::ConfigHome();
    return config.empty() ? std::string() : config + "/" + kUserSettingsFile;
}

std::string SettingsFileNaming(const std::string& programFile, TDataPath folder)
{
    const std::string user = UserSettingsFile();
    std::error_code ec;
    // With an error code the test does not throw; a file that cannot be checked counts as absent.
    if (!user.empty() && std::filesystem::exists(user, ec)) {
        const IniFiles::TIniFile ini(user);
        if (ini.ValueExists(kDataPathSection, kDataPathKeys[folder]))
            return user;
    }
    return IniFileNameFor(programFile);
}

TDataPaths LoadDataPaths(const std::string& programFile)
{
    const std::string programFolder = std::filesystem::path(programFile).parent_path().string() + "/";
    const IniFiles::TIniFile ini(IniFileNameFor(programFile));
    // This user's own settings name folders in place of the program's (an installed copy's
    // settings belong to whoever installed it).
    std::optional<IniFiles::TIniFile> user;
    std::error_code ec;
    if (const std::string file = UserSettingsFile(); !file.empty() && std::filesystem::exists(file, ec))
        user.emplace(file);
    TDataPaths paths;
    for (std::size_t i = 0; i < kDataPathCount; ++i) {
        const std::string standard = programFolder + LowerAscii(kDataPathKeys[i]) + "/";
        // Decided key by key, so a user's file may replace a single folder. Once the user's file
        // is chosen, an empty value there leads to the standard folder, not back to the program's
        // INI file.
        const IniFiles::TIniFile& from = user && user->ValueExists(kDataPathSection, kDataPathKeys[i]) ? *user : ini;
        std::string folder = from.ReadString(kDataPathSection, kDataPathKeys[i], standard);
        // Every file name is the folder and the name joined: a folder written without its
        // closing separator is still that folder, and an empty value names none.
        if (folder.empty())
            folder = standard;
        else if (folder.back() != '/' && folder.back() != '\\')
            folder += '/';
        paths[i] = folder;
    }
    return paths;
}

std::string ZELPmedia(const TDataPaths& paths, const std::string& code, const std::string& kind, int index)
{
    // Matters for "gif", "mp3" and "rtf"; "jpg" takes index as the photo's number, while "mpg" and
    // "crd" ignore it.
    const bool familyFile = index == 0;
    std::string path;
    if (kind == "jpg")
        path = paths[dpPhoto] + code + PhotoSuffix(index);
    else if (kind == "gif")
        path = paths[dpSketch] + (familyFile ? Family(code) + "-00-00.gif" : code + "-00.gif");
    else if (kind == "mp3")
        path = paths[dpAudio] + (familyFile ? Family(code) + "-00.mp3" : code + ".mp3");
    else if (kind == "mpg")
        path = paths[dpVideo] + code + ".mpg";
    else if (kind == "rtf")
        path = paths[dpText] + (familyFile ? Family(code) + "-00.rtf" : code + ".rtf");
    else if (kind == "crd")
        path = paths[dpDatabase] + kCreditsFolder + code + ".crd";
    else
        return kUnknownMediaKind;
    return FileModel::ResolvePath(path);
}

std::optional<std::string> WhyUnreadable(const std::string& path)
{
    const std::string file = path.empty() ? path : FileModel::ResolvePath(path);
    if (file.empty() || !FileModel::FileExists(file))
        return std::string(kFileMissing);
    // Existence is settled above, so a refusal here is reported as a matter of access rights.
    if (::access(file.c_str(), R_OK) != 0)
        return FileModel::ReadFailureText(file, FileModel::ioAccessDenied);
    return std::nullopt;
}

}  // namespace MediaFiles
