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
