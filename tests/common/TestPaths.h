// Where tests find the source tree, and where they may leave files for a person to look at
// (renderings, logs): <build>/test-output.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace TestPaths {

inline std::filesystem::path SourceDir() { return FG_SOURCE_DIR; }

inline std::filesystem::path OutputDir()
{
    const char* env = std::getenv("FG_TEST_OUTPUT");
    std::filesystem::path dir = env ? env : std::filesystem::path(FG_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(dir);
    return dir;
}

// The built program with the plugins it loads from its own folder, linked (or copied where a
// link cannot be made) into folder: a copy of the program that runs from there.  Its path.
inline std::filesystem::path PlaceProgramIn(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(FG_BINARY_DIR) / "app";
    const auto place = [&](const fs::path& file) {
        std::error_code ec;
        fs::create_hard_link(file, folder / file.filename(), ec);
        if (ec)
            fs::copy_file(file, folder / file.filename());
    };
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with("libpelorin-") &&
            entry.path().extension() == ".so")
            place(entry.path());
    place(built / "pelorin-guide");
    return folder / "pelorin-guide";
}

// A fresh, empty scratch folder for one test, removed when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "t")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("fg-" + tag + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace TestPaths
