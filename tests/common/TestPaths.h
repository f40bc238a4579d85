// Where tests find the source tree, and where they may leave files for a person to look at
// (renderings, logs): <build>/test-output.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace TestPaths {

namespace Detail {

// The build tree holding this test program: the nearest folder above it with a CMakeCache.txt.
// Learnt at run time, so that no compile line names where the checkout is and a clone in another
// folder takes every unit from the compiler cache.
struct Trees {
    std::filesystem::path Source, Binary;
};

inline const Trees& Found()
{
    static const Trees trees = [] {
        namespace fs = std::filesystem;
        Trees t;
        if (const char* b = std::getenv("FG_BINARY_DIR"); b && *b)
            t.Binary = b;
        else
            for (fs::path p = fs::read_symlink("/proc/self/exe").parent_path(); !p.empty(); p = p.parent_path()) {
                if (fs::exists(p / "CMakeCache.txt")) {
                    t.Binary = p;
                    break;
                }
                if (p == p.root_path())
                    break;
            }
        if (const char* s = std::getenv("FG_SOURCE_DIR"); s && *s)
            t.Source = s;
        else if (!t.Binary.empty()) {
            std::ifstream cache(t.Binary / "CMakeCache.txt");
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            for (std::string line; std::getline(cache, line);)
                if (line.starts_with(key))
                    t.Source = line.substr(key.size());
        }
        if (t.Binary.empty() || t.Source.empty()) {
            std::fputs("test program: cannot find its build tree (no CMakeCache.txt above it; set FG_BINARY_DIR "
                       "and FG_SOURCE_DIR)\n",
                       stderr);
            std::abort();
        }
        return t;
    }();
    return trees;
}

}  // namespace Detail

// The checkout's root and the build tree's root.
inline std::filesystem::path SourceDir() { return Detail::Found().Source; }
inline std::filesystem::path BinaryDir() { return Detail::Found().Binary; }

inline std::filesystem::path OutputDir()
{
    const char* env = std::getenv("FG_TEST_OUTPUT");
    std::filesystem::path dir = env ? env : BinaryDir() / "test-output";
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

// Puts file at to as a second name of it, or as a copy where none can be made (another file
// system) or where other users may not read it (a clone made under a umask of 077), the copy
// then readable (and, for a program, runnable) by every user.
inline void PlaceFile(const std::filesystem::path& file, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw std::runtime_error("cannot place " + file.string() + ": it cannot be read");
    const bool program = (st.st_mode & S_IXUSR) != 0;
    const bool othersMay = (st.st_mode & S_IROTH) && (!program || (st.st_mode & S_IXOTH));
    std::error_code ec;
    if (othersMay)
        fs::create_hard_link(file, to, ec);
    if (!othersMay || ec) {
        fs::copy_file(file, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, program ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec
                                    : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
    }
}

// The built program with the plugins it loads from its own folder, placed into folder
// (PlaceFile): a copy of the program that runs from there.  Its path.
inline std::filesystem::path PlaceProgramIn(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const fs::path built = BinaryDir() / "app";
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with("libpelorin-") &&
            entry.path().extension() == ".so")
            PlaceFile(entry.path(), folder / entry.path().filename());
    PlaceFile(built / "pelorin-guide", folder / "pelorin-guide");
    return folder / "pelorin-guide";
}

// ---- what other users reach ----
// A child of another user (setpriv, setresuid) may not pass through the source or build tree's
// path: the clone may lie in a folder only its owner may enter, as a home of mode 0700 does.
// What such a child must read or run is placed in a scratch folder of this test program's that
// every user may enter, and reached there.

// Makes dir a scratch folder that every user may enter and read (mode 0755), its path checked
// to be open to them all the way down; its path.  Throws, naming the folder that keeps them
// out, where the temporary folder lies in one (TMPDIR).
inline const std::filesystem::path& OpenToEveryone(const ScratchDir& dir)
{
    namespace fs = std::filesystem;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    for (fs::path p = dir.path().parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH))
            throw std::runtime_error("other users cannot reach the scratch folder " + dir.path().string() + ": " +
                                     p.string() + " is closed to them; set TMPDIR to a folder every user may enter");
        if (p == p.root_path())
            break;
    }
    return dir.path();
}

// The file or folder at path (in the source or the build tree) where every user may read it:
// placed (PlaceFile, a folder with all it holds) in this test program's scratch folder for other
// users, once, and kept until the program ends.  Its path there.
inline std::filesystem::path ForOtherUsers(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    // Made at the first call, removed at the end by the process that made it (a forked child
    // that exits leaves it).
    struct Shared {
        ScratchDir* dir = new ScratchDir("for-other-users");
        pid_t owner = ::getpid();
        Shared()
        {
            try {
                OpenToEveryone(*dir);
            } catch (...) {
                delete dir;
                throw;
            }
        }
        ~Shared()
        {
            if (::getpid() == owner)
                delete dir;
        }
    };
    static std::mutex placing;
    const std::lock_guard<std::mutex> hold(placing);
    static const Shared shared;
    const fs::path from = fs::weakly_canonical(path);
    const auto under = [&](const fs::path& tree) {
        const fs::path rel = from.lexically_relative(fs::weakly_canonical(tree));
        return rel.empty() || *rel.begin() == ".." ? fs::path() : rel;
    };
    fs::path to = shared.dir->path();
    if (const fs::path rel = under(BinaryDir()); !rel.empty())
        to /= fs::path("build") / rel;
    else if (const fs::path rel = under(SourceDir()); !rel.empty())
        to /= fs::path("source") / rel;
    else
        to /= fs::path("elsewhere") / from.relative_path();
    if (fs::exists(to))
        return to;
    const auto folder = [](const fs::path& p) {
        fs::create_directory(p);
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    };
    fs::path p = shared.dir->path();
    for (const fs::path& step : to.parent_path().lexically_relative(shared.dir->path()))
        folder(p /= step);
    if (!fs::is_directory(from)) {
        PlaceFile(from, to);
        return to;
    }
    folder(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path at = to / entry.path().lexically_relative(from);
        if (entry.is_directory())
            folder(at);
        else if (entry.is_regular_file())
            PlaceFile(entry.path(), at);
    }
    return to;
}

}  // namespace TestPaths
