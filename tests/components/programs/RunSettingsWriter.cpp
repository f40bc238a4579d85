// One write of a settings writer, for the tests that kill it at each of its writing calls:
//
//   run_settings_writer ini FILE VALUE [named]        kitIniWriteString: [Data Paths] Database=VALUE
//   run_settings_writer registry FOLDER VALUE [named] kitRegWriteString into the user's hive in FOLDER:
//                                                     Software\Pelorin Guide, Database=VALUE
//   run_settings_writer replace FILE VALUE [named]    kitReplaceWithBytes: the file becomes
//                                                     "[Data Paths]\nDatabase=VALUE\n"
//
// "named" makes the writers' new files named scratch files, as on a file system without unnamed
// files.  Exits 0 when the write is done, 1 with the reason on the standard error otherwise.
#include <cstdio>
#include <exception>
#include <string>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/Registry.h"

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: run_settings_writer ini|registry|replace PATH VALUE [named]\n");
        return 2;
    }
    const std::string mode = argv[1], path = argv[2], value = argv[3];
    if (argc == 5)
        FileModel::AllowUnnamedReplacements(std::string(argv[4]) != "named");
    try {
        if (mode == "ini") {
            Kitsysutils::kitIniWriteString(path, "Data Paths", "Database", value);
        } else if (mode == "registry") {
            Registry::SetRegistryFolders({path, path});
            Kitsysutils::kitRegWriteString(Registry::HKEY_CURRENT_USER, "Software\\Pelorin Guide", "Database", value);
        } else if (mode == "replace") {
            if (!Kitsysutils::kitReplaceWithBytes(path, 0666, "[Data Paths]\nDatabase=" + value + "\n")) {
                std::perror(path.c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
