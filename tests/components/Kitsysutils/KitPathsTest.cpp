// The component library's file names, paths and folders: the examples as tables (paths written
// with either separator, answered with "/"), relative paths resolved as text, folder chains in
// a temporary tree, the probe that never touches a file it did not make, and temporary files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "components/Kitsysutils/Kitsysutils.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitPathsTestSource {

namespace {

using namespace Kitsysutils;
namespace fs = std::filesystem;

// Exercises the path and folder routines of Kitsysutils against literal answers and a scratch tree
// on disk. The text-only tests build a table of TextCase rows, where each routine has already run
// by the time Check compares result with expectation. The folder, probe and temporary-file tests
// act on a ScratchDir and then look at the disk itself. Several tests change state shared by the
// whole process: the current folder, SAppPath, TMPDIR and the registry folders. Each of them saves
// the old value first and puts it back, so that tests running later start from the usual settings.
struct TextCase {
    const char* what;
    std::string got, want;
};

void Check(std::initializer_list<TextCase> cases)
{
    // EXPECT_EQ does not stop at a mismatch, so one run reports each wrong row, and the label in
    // what tells the rows apart in the output.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(KitPaths, NamesAndSeparators)
{
    // Results come back with "/" even where the input had "\\". The slash removers work in single
    // steps: RemoveSlash takes one separator off "C:\\\\" and leaves "C:/", and RemoveExtraSlash
    // turns "a///b" into "a//b" because the first pair becomes one slash and the third stays. A
    // leading dot does not start an extension, so ".profile" is kept whole, and only the last
    // extension is cut from "arch.tar.gz".
    Check({
        {"AddSlash empty", kitAddSlash(""), ""},
        {"AddSlash drive", kitAddSlash("C:"), "C:/"},
        {"AddSlash has one", kitAddSlash("/home/ann/"), "/home/ann/"},
        {"AddSlash backslash", kitAddSlash("C:\\data\\"), "C:/data/"},
        {"AddSlashBefore", kitAddSlashBefore("sub"), "/sub"},
        {"AddSlashBefore has one", kitAddSlashBefore("\\sub"), "/sub"},
        {"RemoveSlash", kitRemoveSlash("C:\\"), "C:"},
        {"RemoveSlash only one", kitRemoveSlash("C:\\\\"), "C:/"},
        {"RemoveSlash none", kitRemoveSlash("/tmp"), "/tmp"},
        {"RemoveExtraSlash pair", kitRemoveExtraSlash("a\\\\b"), "a/b"},
        {"RemoveExtraSlash three", kitRemoveExtraSlash("a///b"), "a//b"},
        {"RemoveExtraSlash network", kitRemoveExtraSlash("\\\\server\\share"), "/server/share"},
        {"ExtractFileName slashes", kitExtractFileName("dir/sub/a.txt"), "a.txt"},
        {"ExtractFilePath slashes", kitExtractFilePath("dir/sub/a.txt"), "dir/sub/"},
        {"ExtractFileName backslashes", kitExtractFileName("C:\\x\\a.txt"), "a.txt"},
        {"ExtractFilePath backslashes", kitExtractFilePath("C:\\x\\a.txt"), "C:/x/"},
        {"ExtractFileName bare", kitExtractFileName("a.txt"), "a.txt"},
        {"ExtractFilePath bare", kitExtractFilePath("a.txt"), ""},
        {"ExtractOnlyFileName", kitExtractOnlyFileName("C:\\x\\arch.tar.gz"), "arch.tar"},
        {"ExtractOnlyFileName hidden file", kitExtractOnlyFileName("/home/ann/.profile"), ".profile"},
        {"ExtractOnlyFileName no extension", kitExtractOnlyFileName("/usr/bin/guide"), "guide"},
    });
}

TEST(KitPaths, NamesFromMasks)
{
    const std::string file = "C:\\a\\report.txt";
    // A mask replaces just the parts it spells out, and the rest comes from the file. "*.bak"
    // gives a new extension, "copy.*" a new name, "newname" a new name with the old ".txt". A part
    // that holds a wildcard anywhere counts as wholly wild: in "r?port.b*" both the name and the
    // extension are taken from the file, so the "b" has no effect. The blank mask hands the file
    // back untouched, backslashes included.
    Check({
        {"extension", kitGetFileNameMatchedMask(file, "*.bak"), "C:/a/report.bak"},
        {"folder", kitGetFileNameMatchedMask(file, "D:\\b\\*.*"), "D:/b/report.txt"},
        {"name", kitGetFileNameMatchedMask(file, "copy.*"), "C:/a/copy.txt"},
        {"name without extension", kitGetFileNameMatchedMask(file, "newname"), "C:/a/newname.txt"},
        {"wildcard part whole", kitGetFileNameMatchedMask(file, "r?port.b*"), "C:/a/report.txt"},
        {"blank mask", kitGetFileNameMatchedMask(file, "  "), file},
        {"linux", kitGetFileNameMatchedMask("/home/ann/log.txt", "/backup/*.old"), "/backup/log.old"},
    });
}

TEST(KitPaths, PathsPackedToAWidth)
{
    const std::string longPath = "C:\\Program Files\\Common Files\\Vendor\\App\\file.txt";
    // Whole folders are kept from the left while the result fits, then "..." stands for the rest.
    // At width 30, "C:/Program Files/.../file.txt" takes 29 characters, and adding "Common Files/"
    // would make 42. At 20 even "Program Files/" is too much, which leaves 15 characters. The
    // width itself is allowed: "C:/.../d.txt" is exactly 12.
    Check({
        {"30", kitPackPathString(longPath, 30), "C:/Program Files/.../file.txt"},
        {"20", kitPackPathString(longPath, 20), "C:/.../file.txt"},
        {"exactly 12", kitPackPathString("C:\\a\\b\\c\\d.txt", 12), "C:/.../d.txt"},
        {"long name", kitPackPathString("C:\\verylongfilename.txt", 15), "C:/.../very..."},
        {"no separator", kitPackPathString("abcdefghijklmnopqrstuv", 10), "abcdef..."},
        {"fits", kitPackPathString("/tmp/a", 30), "/tmp/a"},
        {"linux", kitPackPathString("/home/ann/photos/reef/2024/fish.jpg", 25), "/home/ann/.../fish.jpg"},
    });
    // The sizes pin the upper limit apart from the text: 29 of 30 here, and 14 of 15 for the name
    // that had to be cut, "C:/.../" being 7 characters and "very..." another 7.
    EXPECT_EQ(kitPackPathString(longPath, 30).size(), 29u);
    EXPECT_EQ(kitPackPathString("C:\\verylongfilename.txt", 15).size(), 14u);
}

TEST(KitPaths, RelativePathsResolvedAsText)
{
    TestPaths::ScratchDir dir("kitpaths");
    const std::string base = dir / "base";
    // The base and its sibling are real folders, so that the "missing base" row differs from the
    // others only in its base not being there.
    fs::create_directories(base);
    fs::create_directories(dir / "other");
    // Taken before the table is built, because the routines run while its rows are being made; the
    // check after the table compares against this value.
    const std::string cwd = fs::current_path().string();
    // Joining and expanding differ. Concat only joins, while expand also works out "." and "..":
    // "sub/./x/../" under the base becomes "sub/", with its trailing slash kept. A leading "/"
    // makes the second path absolute and drops the base, but a leading "\\" is still joined, so
    // "\\sub" lands under "C:/base". An empty path gives the base with a slash added, unless the
    // base is empty too.
    Check({
        {"concat", kitConcatRelativePath("/base", "sub\\f.txt"), "/base/sub/f.txt"},
        {"concat absolute", kitConcatRelativePath("/base", "/x"), "/x"},
        {"concat leading backslash", kitConcatRelativePath("C:\\base", "\\sub"), "C:/base/sub"},
        {"expand up", kitExpandRelativePathEx(base, "..\\other"), dir / "other"},
        {"expand keeps the trailing slash", kitExpandRelativePathEx(base, "sub/./x/../"), base + "/sub/"},
        {"expand absolute", kitExpandRelativePathEx(base, "/usr/./lib/../share"), "/usr/share"},
        {"expand empty", kitExpandRelativePathEx(base, ""), base + "/"},
        {"expand empty both", kitExpandRelativePathEx("", ""), ""},
        // The mended fault: a base that does not exist is still the base, never the current folder.
        {"missing base", kitExpandRelativePathEx(dir / "nowhere", "x"), dir / "nowhere/x"},
        {"relative base", kitExpandRelativePathEx("rel", "x"), cwd + "/rel/x"},
        {"file name", kitExpandRelativeFileNameEx(base, "../other/f.txt"), dir / "other/f.txt"},
        {"bare file name", kitExpandRelativeFileNameEx(base, "f.txt"), base + "/f.txt"},
    });
    EXPECT_EQ(fs::current_path().string(), cwd);  // never changed

    // Against the program's folder, and the smart forms.
    const std::string savedAppPath = SAppPath;
    // SAppPath is shared by the whole process and is set here with a trailing slash. It must be
    // put back at the end of this test, or later tests would resolve paths against a scratch
    // folder.
    SAppPath = base + "/";
    EXPECT_EQ(kitExpandRelativePath("data/"), base + "/data/");
    EXPECT_EQ(kitExpandRelativeFileName("data/f.dbf"), base + "/data/f.dbf");
    // The smart forms try the current folder first: ".." exists there, so the answer is the parent
    // of cwd. The name in the next check is found in no such place and falls back to the program's
    // folder.
    EXPECT_EQ(kitSmartExpandRelativePath(".."), fs::path(cwd).parent_path().string());
    EXPECT_EQ(kitSmartExpandRelativePath("no-such-folder-here"), base + "/no-such-folder-here");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the lookup below needs it.
    std::ofstream(base + "/only-here.txt") << "x";
    EXPECT_EQ(kitSmartExpandRelativeFileName("only-here.txt"), base + "/only-here.txt");
    SAppPath = savedAppPath;
}

TEST(KitPaths, FoldersAndFolderChains)
{
    TestPaths::ScratchDir dir("kitdirs");
    EXPECT_FALSE(kitDirectoryExists(""));
    EXPECT_TRUE(kitDirectoryExists("/"));
    EXPECT_TRUE(kitDirectoryExists(dir.path().string()));
    EXPECT_TRUE(kitDirectoryExists(dir.path().string() + "/"));
    // A plain file, used twice: it is not a folder although the path exists, and further down it
    // blocks the making of a subfolder.
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(kitDirectoryExists(dir / "file"));

    StringLists::TStringList created;
    // Both separators are mixed on purpose. The list receives each folder made, outermost first,
    // and the trailing slash adds no fourth entry.
    kitForceDirectoriesEx(dir / "t1\\t2/t3/", &created);
    EXPECT_EQ(created.Count(), 3);
    // The count check above does not end the test, so this guard keeps the indexing within the
    // list when fewer folders were made.
    if (created.Count() == 3) {
        EXPECT_EQ(created[0], dir / "t1");
        EXPECT_EQ(created[1], dir / "t1/t2");
        EXPECT_EQ(created[2], dir / "t1/t2/t3");
    }
    EXPECT_TRUE(kitDirectoryExists(dir / "t1/t2/t3"));
    // Emptied so that the next count can only come from the second call.
    created.Clear();
    kitForceDirectoriesEx(dir / "t1/t2/t3", &created);  // all there: nothing made
    EXPECT_EQ(created.Count(), 0);
    kitForceDirectories(dir / "file/sub");  // a file in the way: silently nothing
    EXPECT_FALSE(kitDirectoryExists(dir / "file/sub"));
    // A relative chain with short names is made too.
    const fs::path cwd = fs::current_path();
    // A relative chain is resolved against the current folder, which belongs to the whole process.
    // It is switched for this one call and restored before any check runs and before the scratch
    // folder goes away.
    fs::current_path(dir.path());
    kitForceDirectoriesEx("a/b", &created);
    fs::current_path(cwd);
    EXPECT_TRUE(kitDirectoryExists(dir / "a/b"));
    // The list was still empty before this call, so the text shows just its entries, recorded as
    // relative paths in the form they were given.
    EXPECT_EQ(created.CommaText(), "a,a/b");
}

TEST(KitPaths, TheValidNameProbeLeavesOtherFilesAlone)
{
    TestPaths::ScratchDir dir("kitvalid");
    EXPECT_FALSE(kitIsValidFileName(""));
    EXPECT_TRUE(kitIsValidFileName(dir / "new.txt"));
    EXPECT_FALSE(fs::exists(dir / "new.txt"));  // the probe is gone
    // Real contents are needed here: a probe that opened the file for writing with truncation
    // would still answer true, and only the read-back below would show the loss.
    std::ofstream(dir / "kept.txt") << "contents";
    EXPECT_TRUE(kitIsValidFileName(dir / "kept.txt"));
    std::ifstream in(dir / "kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "contents");
    EXPECT_FALSE(kitIsValidFileName(dir.path().string()));  // a folder
    EXPECT_FALSE(kitIsValidFileName(dir / "missing/x.txt"));
    if (::geteuid() != 0) {  // root writes anywhere
        // Mode 0500 lets the owner list and enter the folder but not create entries in it, so the
        // probe has to fail. The mode goes back to 0700 afterwards, since the scratch folder's
        // contents cannot be removed from a folder without write permission.
        fs::create_directories(dir / "locked");
        ::chmod((dir / "locked").c_str(), 0500);
        EXPECT_FALSE(kitIsValidFileName(dir / "locked/x.txt"));
        ::chmod((dir / "locked").c_str(), 0700);
    }
}

TEST(KitPaths, SystemFoldersAndTemporaryFiles)
{
    EXPECT_EQ(kitGetWindowsDir(), "/etc/");
    EXPECT_EQ(kitGetSystemDir(), "/usr/lib/");
    TestPaths::ScratchDir dir("kitsys");
    // The call returns the folders in force until now, and they are handed back further down. With
    // an empty store the program folder falls back to "/usr/lib"; once the value is written, its
    // text is returned as stored, with no slash added.
    const Registry::TRegistryFolders old = Registry::SetRegistryFolders({dir / "user", dir / "machine"});
    EXPECT_EQ(kitGetProgramFilesDir(), "/usr/lib");
    kitRegWriteString(Registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                      "/opt");
    EXPECT_EQ(kitGetProgramFilesDir(), "/opt");
    Registry::SetRegistryFolders(old);

    const char* saved = std::getenv("TMPDIR");
    // The text is copied because the pointer from getenv may no longer be valid once setenv
    // changes the variable. The pointer is used afterwards only to tell "was set" from "was not
    // set", which an empty copy could not do.
    const std::string keep = saved ? saved : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(kitGetTempDir(), dir.path().string() + "/");
    // Both calls use the same prefix while the first file is still there, so differing names show
    // that a taken name is not handed out again.
    const std::string a = kitGetUniqueTempFileName("guide"), b = kitGetUniqueTempFileName("guide");
    // Only the first three characters of the prefix count, and a separator among them is replaced:
    // "../x" is cut to "../" and becomes ".._". The file therefore stays in the temporary folder
    // instead of its parent.
    const std::string c = kitGetUniqueTempFileName("../x");
    if (saved)
        ::setenv("TMPDIR", keep.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_NE(a, b);
    for (const auto& f : {a, b, c}) {
        EXPECT_EQ(kitExtractFilePath(f), dir.path().string() + "/") << f;
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
        // The routine creates the file, empty, and does not merely return a name; that is what
        // reserves the name for the caller.
        EXPECT_EQ(fs::file_size(f), 0u) << f;
        EXPECT_TRUE(f.ends_with(".tmp")) << f;
    }
    EXPECT_TRUE(kitExtractFileName(a).starts_with("gui"));
    EXPECT_TRUE(kitExtractFileName(c).starts_with(".._"));
    // A temporary folder that does not exist gives way to the system's.
    ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
    const std::string d = kitGetUniqueTempFileName("x");
    EXPECT_TRUE(fs::is_regular_file(d)) << d;
    EXPECT_EQ(d.find(dir / "missing"), std::string::npos) << d;
    // This file lies outside the scratch folder, so nothing else here would remove it.
    fs::remove(d);
    if (saved)
        ::setenv("TMPDIR", keep.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace

}  // namespace KitPathsTestSource
