// The file association component against a registry store in a temporary folder, with the
// desktop's side checked by independent tools: desktop-file-validate on the entry, and
// xdg-mime (generic desktop) for the file type and the default application, all under private
// XDG_DATA_HOME and XDG_CONFIG_HOME folders in the build tree, never the machine's own.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents_FileAssociation.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/HeldWriter.h"
#include "tests/common/TestCommands.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitFileAssociationTestSource {

namespace {

using namespace kitComponents;
namespace fs = std::filesystem;
using TestEnv::ScopedEnv;
namespace rh = RuntimeHooks;
using TestCommands::RunCommand;
using TestCommands::ShellQuote;
using FileHelpers::kNobody;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The classes root's default value of key ("" when missing).
std::string StoredDefault(const std::string& key)
{
    Registry::TRegistry reg;
    reg.SetRootKey(Registry::HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly("\\" + key) || !reg.ValueExists(""))
        return "<missing>";
    return reg.ReadString("");
}

void StoreDefault(const std::string& key, const std::string& value)
{
    Registry::TRegistry reg;
    reg.SetRootKey(Registry::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey("\\" + key, true));
    reg.WriteString("", value);
}

class FileAssociation : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = Registry::SetRegistryFolders({(dir_ / "user").string(), (dir_ / "machine").string()});
    }
    void TearDown() override { Registry::SetRegistryFolders(old_); }

    // xdg-mime as a generic desktop sees it under the private folders.
    TestCommands::CommandResult XdgMime(const std::string& arguments) const
    {
        return RunCommand("env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION "
                          "-u GNOME_DESKTOP_SESSION_ID XDG_DATA_HOME=" +
                          ShellQuote((dir_ / "data").string()) + " XDG_CONFIG_HOME=" +
                          ShellQuote((dir_ / "config").string()) + " xdg-mime " + arguments + " 2>&1");
    }

    // Open to every user: a publisher of another user works in it.
    TestPaths::ScratchDir scratch_{"fileassoc"};
    fs::path dir_ = TestPaths::OpenToEveryone(scratch_);
    ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    Registry::TRegistryFolders old_;
    TkitFileAssociation assoc_{nullptr};
};

TEST_F(FileAssociation, ExtensionsGetTheirDotAndADotAloneReadsNothing)
{
    assoc_.SetExtension("txt");
    EXPECT_EQ(assoc_.Extension(), ".txt");
    EXPECT_FALSE(assoc_.ReadAssociation()) << "nothing registered";
    assoc_.SetExtension(".");
    EXPECT_FALSE(assoc_.ReadAssociation());
    EXPECT_TRUE(assoc_.LargeIcon().ToImage().isNull());
    EXPECT_TRUE(assoc_.SmallIcon().ToImage().isNull());
}

TEST_F(FileAssociation, ReadsTheIconLocationAndVerbsFromTheStore)
{
    StoreDefault(".abc", "abcfile");
    StoreDefault("abcfile", "ABC document");
    StoreDefault("abcfile\\shell\\edit", "Edit it");
    StoreDefault("abcfile\\shell\\edit\\command", "editor \"%1\"");
    struct Case {
        const char* Stored;
        const char* File;
        int32_t Index;
    };
    const std::vector<Case> cases = {
        {"/x/icons.dll,-3", "/x/icons.dll", -3},
        {"/x/icons.dll,abc", "/x/icons.dll,abc", 0},
        {"/x/icons.dll,1,2", "/x/icons.dll", 1},
        {"/x/plain.png", "/x/plain.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        StoreDefault("abcfile\\DefaultIcon", c.Stored);
        assoc_.SetExtension("abc");
        ASSERT_TRUE(assoc_.ReadAssociation());
        EXPECT_EQ(assoc_.ExtDescription(), "abcfile");
        EXPECT_EQ(assoc_.FileDescription(), "ABC document");
        EXPECT_EQ(assoc_.IconFile(), c.File);
        EXPECT_EQ(assoc_.IconIndex(), c.Index);
        EXPECT_EQ(assoc_.EditCommandDescription(), "Edit it");
        EXPECT_EQ(assoc_.EditCommand(), "editor \"%1\"");
        EXPECT_EQ(assoc_.OpenCommand(), "");
    }
    // A real picture file gives the icons.
    const fs::path png = dir_ / "type.png";
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
    StoreDefault("abcfile\\DefaultIcon", png.string() + ",0");
    ASSERT_TRUE(assoc_.ReadAssociation());
    EXPECT_EQ(assoc_.LargeIcon().ToImage().size(), QSize(32, 32));
    EXPECT_EQ(assoc_.SmallIcon().ToImage().size(), QSize(16, 16));
    EXPECT_EQ(assoc_.LargeIcon().ToImage().pixelColor(8, 8), QColor(Qt::red));
}

TEST_F(FileAssociation, WritesTheStoreAndPublishesATypeTheDesktopsToolsAccept)
{
    assoc_.SetExtension("abc");
    assoc_.SetReadOnly(false);
    assoc_.SetFileDescription("ABC document");
    // The first change wrote the association, naming the type after the extension.
    EXPECT_EQ(StoredDefault(".abc"), "abcfile");
    EXPECT_EQ(StoredDefault("abcfile"), "ABC document");
    assoc_.SetPrintCommandDescription("Print it");  // no command: the verb is not written
    EXPECT_EQ(StoredDefault("abcfile\\shell\\print"), "<missing>");
    assoc_.SetOpenCommand("\"/opt/abc viewer/view\" --show \"%1\"");
    assoc_.SetEditCommand("abcedit");
    assoc_.SetIconFile("/usr/share/icons/abc.png");
    assoc_.SetIconIndex(4);
    EXPECT_EQ(StoredDefault("abcfile\\shell\\open\\command"), "\"/opt/abc viewer/view\" --show \"%1\"");
    EXPECT_EQ(StoredDefault("abcfile\\shell\\open"), "");
    EXPECT_EQ(StoredDefault("abcfile\\DefaultIcon"), "/usr/share/icons/abc.png,4");
    ASSERT_TRUE(assoc_.WriteAssociation()) << assoc_.LastError();

    // Read back by another component.
    TkitFileAssociation reader(nullptr);
    reader.SetExtension(".ABC");
    EXPECT_EQ(reader.ExtDescription(), "abcfile");
    EXPECT_EQ(reader.FileDescription(), "ABC document");
    EXPECT_EQ(reader.OpenCommand(), "\"/opt/abc viewer/view\" --show \"%1\"");
    EXPECT_EQ(reader.EditCommand(), "abcedit");
    EXPECT_EQ(reader.IconFile(), "/usr/share/icons/abc.png");
    EXPECT_EQ(reader.IconIndex(), 4);
    EXPECT_EQ(reader.PrintCommandDescription(), "");

    // The desktop's side, through independent tools.
    const fs::path entry = dir_ / "data/applications/kit-abcfile.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const auto validate = RunCommand("desktop-file-validate " + ShellQuote(entry.string()) + " 2>&1");
    EXPECT_EQ(validate.Status, 0) << validate.Output;
    EXPECT_EQ(validate.Output, "");
    const std::string text = ReadAll(entry);
    EXPECT_NE(text.find("\nExec=\"/opt/abc viewer/view\" --show %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=application/x-abcfile;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Action edit]\nName=Edit\nExec=abcedit %f\n"), std::string::npos) << text;

    std::ofstream(dir_ / "sample.abc") << "hello\n";
    const auto type = XdgMime("query filetype " + ShellQuote((dir_ / "sample.abc").string()));
    EXPECT_EQ(type.Status, 0) << type.Output;
    EXPECT_EQ(type.Output, "application/x-abcfile\n");
    const auto app = XdgMime("query default application/x-abcfile");
    EXPECT_EQ(app.Status, 0) << app.Output;
    EXPECT_EQ(app.Output, "kit-abcfile.desktop\n");

    // A second extension of the same type joins its globs.
    TkitFileAssociation second(nullptr);
    second.SetExtension("abd");
    second.SetReadOnly(false);
    second.SetExtDescription("abcfile");
    second.SetFileDescription("ABC document");  // a write stores every property, the type's too
    std::ofstream(dir_ / "sample.abd") << "hello\n";
    EXPECT_EQ(XdgMime("query filetype " + ShellQuote((dir_ / "sample.abd").string())).Output,
              "application/x-abcfile\n");
    EXPECT_EQ(XdgMime("query filetype " + ShellQuote((dir_ / "sample.abc").string())).Output,
              "application/x-abcfile\n");

    // Deleting withdraws the extension; the type's key stays.
    ASSERT_TRUE(assoc_.DeleteAssociation()) << assoc_.LastError();
    EXPECT_EQ(StoredDefault(".abc"), "<missing>");
    EXPECT_EQ(StoredDefault("abcfile"), "ABC document");
    EXPECT_EQ(assoc_.ExtDescription(), "") << "read again after the delete";
    EXPECT_NE(XdgMime("query filetype " + ShellQuote((dir_ / "sample.abc").string())).Output,
              "application/x-abcfile\n");
    ASSERT_TRUE(second.DeleteAssociation()) << second.LastError();
    EXPECT_FALSE(fs::exists(entry)) << "no extension left: the entry goes";
    EXPECT_FALSE(fs::exists(dir_ / "data/mime/packages/kit-abcfile.xml"));
    EXPECT_EQ(ReadAll(dir_ / "config/mimeapps.list").find("application/x-abcfile"), std::string::npos);
    // Deleting what is not registered answers true and changes nothing.
    EXPECT_TRUE(second.DeleteAssociation());
}

TEST_F(FileAssociation, AFailedWriteIsReportedNotSwallowed)
{
    assoc_.SetExtension("abc");
    assoc_.SetReadOnly(false);
    // A store that cannot be written: the classes root's hive is damaged.
    const std::string hive = Registry::HiveFileName(Registry::HKEY_CLASSES_ROOT);
    fs::create_directories(fs::path(hive).parent_path());
    std::ofstream(hive) << "this is no hive\n";
    EXPECT_THROW(assoc_.SetFileDescription("ABC document"), EkitFileAssociation);
    EXPECT_EQ(assoc_.FileDescription(), "ABC document");
    EXPECT_FALSE(assoc_.UpdateAssociation());
    EXPECT_FALSE(assoc_.WriteAssociation());
    EXPECT_NE(assoc_.LastError().find(hive), std::string::npos) << assoc_.LastError();
    EXPECT_EQ(ReadAll(hive), "this is no hive\n") << "a damaged hive is never written over";
    // In the designer the failure is the library's box instead.
    assoc_.SetDesigning(true);
    rh::ScriptedMessageBoxes boxes;
    EXPECT_NO_THROW(assoc_.SetIconFile("/x/icon.png"));
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Cannot write to registry.");
    EXPECT_EQ(boxes.Log()[0].caption, "Error");
    EXPECT_EQ(boxes.Log()[0].flags & rh::MB_ICON_MASK, rh::MB_ICONERROR);
    assoc_.SetDesigning(false);
}

TEST_F(FileAssociation, ReadOnlyKeepsValuesAndWarnsOnlyInTheDesigner)
{
    assoc_.SetExtension("abc");
    {
        rh::ScriptedMessageBoxes boxes;
        assoc_.SetFileDescription("changed");
        EXPECT_EQ(assoc_.FileDescription(), "");
        EXPECT_TRUE(boxes.Log().empty());
    }
    assoc_.SetDesigning(true);
    rh::ScriptedMessageBoxes boxes;
    assoc_.SetOpenCommand("viewer");
    EXPECT_EQ(assoc_.OpenCommand(), "");
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Cannot change the property in Read-Only mode.");
    EXPECT_EQ(boxes.Log()[0].caption, "Warning");
    EXPECT_EQ(StoredDefault(".abc"), "<missing>");
    assoc_.SetDesigning(false);
}

TEST(FileAssociationXdg, CommandsBecomeExecValuesAndDefaultsKeepOtherLines)
{
    struct ExecCase {
        const char* Command;
        const char* Exec;
    };
    for (const ExecCase& c : std::vector<ExecCase>{
             {"viewer \"%1\"", "viewer %f"},
             {"\"/opt/my app/run\" -x", "\"/opt/my app/run\" -x %f"},
             {"tool %L --percent=50%", "tool %f --percent=50%%"},
         }) {
        SCOPED_TRACE(c.Command);
        EXPECT_EQ(kitXdgExec(c.Command), c.Exec);
    }
    EXPECT_EQ(kitXdgMimeType("Word.Document 8"), "application/x-word.document-8");
    EXPECT_EQ(kitXdgDesktopId("abcfile"), "kit-abcfile.desktop");

    const std::string list = "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                             "image/png=eog.desktop;\n\n[Removed Associations]\n";
    const std::string added = kitSetMimeAppsDefault(list, "application/x-abcfile", "kit-abcfile.desktop");
    EXPECT_EQ(added, "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                     "image/png=eog.desktop;\napplication/x-abcfile=kit-abcfile.desktop;\n\n[Removed Associations]\n");
    EXPECT_EQ(kitSetMimeAppsDefault(added, "application/x-abcfile", ""), list);
    EXPECT_EQ(kitSetMimeAppsDefault("", "application/x-abcfile", "kit-abcfile.desktop"),
              "[Default Applications]\napplication/x-abcfile=kit-abcfile.desktop;\n");

    // CR LF and lone CR end lines too; each line keeps its end, a new one takes the file's.
    struct EndCase {
        const char* What;
        const char* Before;
        const char* After;
    };
    for (const EndCase& c : std::vector<EndCase>{
             {"CR LF", "[Default Applications]\r\nimage/png=eog.desktop;\r\n\r\n[Added Associations]\r\n",
              "[Default Applications]\r\nimage/png=eog.desktop;\r\napplication/x-abcfile=kit-abcfile.desktop;\r\n\r\n"
              "[Added Associations]\r\n"},
             {"lone CR, the old default replaced",
              "[Default Applications]\rapplication/x-abcfile=old.desktop;\rimage/png=eog.desktop;\r",
              "[Default Applications]\rapplication/x-abcfile=kit-abcfile.desktop;\rimage/png=eog.desktop;\r"},
             {"mixed", "[Added Associations]\r\ntext/plain=gedit.desktop;\n",
              "[Added Associations]\r\ntext/plain=gedit.desktop;\n\r\n[Default Applications]\r\n"
              "application/x-abcfile=kit-abcfile.desktop;\r\n"},
         }) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(kitSetMimeAppsDefault(c.Before, "application/x-abcfile", "kit-abcfile.desktop"), c.After);
    }
}

// A file type published for real under the fixture's folders: the type abcfile with .abc.
TkitXdgFileType AbcType(const std::string& name = "abcfile", const std::string& extension = ".abc")
{
    TkitXdgFileType type;
    type.TypeName = name;
    type.Description = "ABC document";
    type.Extensions = {extension};
    type.Commands[avOpen] = "viewer \"%1\"";
    return type;
}

TEST_F(FileAssociation, AFileThePublisherWouldReplaceThatCannotBeReadIsRefusedWithItsNameAndKept)
{
    // The other defaults of mimeapps.list, which a publisher that took it for empty would lose.
    const std::string others = "[Default Applications]\nimage/png=eog.desktop;\ntext/plain=gedit.desktop;\n";
    struct Case {
        const char* What;
        fs::path File;
        bool Pipe;         // a named pipe at the name, else a file its publisher may write but not read
        const char* Reason;
    };
    const std::vector<Case> cases = {
        {"mimeapps.list that may not be read", dir_ / "config/mimeapps.list", false, "may not read it"},
        {"mimeapps.list that is a named pipe", dir_ / "config/mimeapps.list", true, "named pipe"},
        {"the package that may not be read", dir_ / "data/mime/packages/kit-abcfile.xml", false, "may not read it"},
        {"the desktop entry that may not be read", dir_ / "data/applications/kit-abcfile.desktop", false,
         "may not read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(dir_ / "data");
        fs::remove_all(dir_ / "config");
        fs::create_directories(dir_ / "data/mime/packages");
        fs::create_directories(dir_ / "data/applications");
        fs::create_directories(dir_ / "config");
        if (c.Pipe) {
            ASSERT_EQ(::mkfifo(c.File.c_str(), 0600), 0);
        } else {
            // Write-only: a publisher that took it for empty could replace it.
            std::ofstream(c.File) << others;
            ::chmod(c.File.c_str(), S_IWUSR);
        }
        // The publisher is a user without root's rights (root reads every file), who owns the
        // folders; in a child, so that a publisher stuck on the pipe fails the test.
        if (::geteuid() == 0)
            for (const auto& e : fs::recursive_directory_iterator(dir_))
                (void)!::lchown(e.path().c_str(), kNobody, kNobody);
        std::string failure;
        const int step = FileHelpers::RunInChildWithin(
            [&] {
                if (!FileHelpers::GiveUpRoot())
                    return 10;
                const std::string got = kitPublishXdgFileType(AbcType());
                if (got.empty())
                    return 11;
                if (got.find("\"" + c.File.string() + "\"") == std::string::npos || got.find(c.Reason) == std::string::npos) {
                    std::fprintf(stderr, "%s\n", got.c_str());
                    return 12;
                }
                return 0;
            },
            60);
        EXPECT_EQ(step, 0) << "11: published, 12: the failure lacks the file or reason, -2: hung";
        if (c.Pipe) {
            EXPECT_TRUE(fs::is_fifo(c.File)) << "replaced";
        } else {
            ::chmod(c.File.c_str(), 0600);
            EXPECT_EQ(ReadAll(c.File), others) << "replaced";
        }
    }
}

TEST_F(FileAssociation, TwoProgramsPublishingAtOnceKeepBothTypesAndDefaults)
{
    const TkitXdgFileType first = AbcType("aaafile", ".aaa"), second = AbcType("bbbfile", ".bbb");
    std::ofstream(dir_ / "sample.aaa") << "a\n";
    std::ofstream(dir_ / "sample.bbb") << "b\n";
    // The first publisher is held as it writes mimeapps.list, having read it; the second,
    // started meanwhile, must wait for it rather than read the list and run
    // update-mime-database beside it.
    const HeldWriter::TOutcome run = HeldWriter::Race(
        "mimeapps.list", [&] { return kitPublishXdgFileType(first).empty() ? 0 : 1; },
        [&] { return kitPublishXdgFileType(second).empty() ? 0 : 1; });
    EXPECT_TRUE(run.SecondWaited) << "the second publisher ran while the first held mimeapps.list";
    EXPECT_EQ(run.First, 0);
    EXPECT_EQ(run.Second, 0);
    // Both defaults are in the list itself (xdg-mime would also find the entries by their
    // MimeType without it).
    const std::string list = ReadAll(dir_ / "config/mimeapps.list");
    for (const char* type : {"aaafile", "bbbfile"}) {
        SCOPED_TRACE(type);
        const std::string mime = std::string("application/x-") + type;
        EXPECT_NE(list.find("\n" + mime + "=kit-" + type + ".desktop;\n"), std::string::npos) << list;
        EXPECT_EQ(XdgMime("query default " + mime).Output, std::string("kit-") + type + ".desktop\n");
        const std::string sample = (dir_ / (std::string("sample.") + std::string(type, 3))).string();
        EXPECT_EQ(XdgMime("query filetype " + ShellQuote(sample)).Output, mime + "\n");
    }
    EXPECT_FALSE(fs::exists(dir_ / "data" / std::string(FileModel::kFolderLockName)));
}

TEST(FileAssociationXdg, WithoutAHomeFolderNothingIsPublishedAndTheFailureSaysWhy)
{
    const TestPaths::ScratchDir scratch("fileassoc-nohome");
    const fs::path dir = scratch.path();
    ScopedEnv noHome("HOME", std::nullopt);
    ScopedEnv relativeData("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    EXPECT_EQ(kitXdgDataHome(), "");
    EXPECT_EQ(kitXdgConfigHome(), (dir / "config").string());
    TkitXdgFileType type;
    type.TypeName = "abcfile";
    type.Extensions = {".abc"};
    type.Commands[avOpen] = "viewer \"%1\"";
    const std::string failure = kitPublishXdgFileType(type);
    EXPECT_NE(failure.find("HOME"), std::string::npos) << failure;
    EXPECT_FALSE(fs::exists("relative/data"));
    EXPECT_FALSE(fs::exists(dir / "config/mimeapps.list"));
}

}  // namespace

}  // namespace kitFileAssociationTestSource
