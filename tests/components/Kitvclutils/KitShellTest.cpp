// Files, folders and the shell: special folders from XDG folders under a temporary home
// (checked against xdg-user-dir), removing and emptying folders, web and mail addresses through
// the shell seam (mail fields checked by Python's URL parser), a registered browser started
// with an argument list, and shortcuts as Desktop Entry files that read back equal, pass
// desktop-file-validate and read the same through GLib's key-file reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/Kitvclutils/Kitvclutils.h"
#include "framework/runtime/files/Registry.h"
#include "framework/visual/controls/Menus.h"
#include "framework/visual/forms/ShellApi.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitShellTestSource {

namespace {

using namespace Kitvclutils;
namespace fs = std::filesystem;
using PeerProcess::Hex;
using TestCommands::ShellQuote;
using TestEnv::ScopedEnv;

// Both tools are required: the tests assert that they can be run, so a machine without them fails
// the tests and does not skip them.
constexpr const char* kValidator = "/usr/bin/desktop-file-validate";
constexpr const char* kUserDirTool = "/usr/bin/xdg-user-dir";

// Returns the text of the script, not its path, as RunPython is given the source itself.
std::string PeerScript(const char* name)
{
    return FileHelpers::ReadFile((TestPaths::SourceDir() / "tests/components/peers" / name).string());
}

// A home folder and XDG folders under a scratch folder, the user's own never touched.
class ShellFolders : public ::testing::Test {
protected:
    // std::nullopt unsets a variable. The seven user folder variables are unset because a value
    // from the session running the tests would otherwise answer for a folder. XDG_DATA_DIRS begins
    // with a relative entry on purpose, which the lookup has to skip.
    ShellFolders()
        : home_("HOME", dir_ / "home"), config_("XDG_CONFIG_HOME", dir_ / "home/.config"),
          data_("XDG_DATA_HOME", std::nullopt), cache_("XDG_CACHE_HOME", dir_ / "cache"),
          dataDirs_("XDG_DATA_DIRS", "relative/ignored:" + (dir_ / "share")), configDirs_("XDG_CONFIG_DIRS", dir_ / "etc"),
          documents_("XDG_DOCUMENTS_DIR", std::nullopt), music_("XDG_MUSIC_DIR", std::nullopt),
          desktop_("XDG_DESKTOP_DIR", std::nullopt), pictures_("XDG_PICTURES_DIR", std::nullopt),
          videos_("XDG_VIDEOS_DIR", std::nullopt), templates_("XDG_TEMPLATES_DIR", std::nullopt),
          public_("XDG_PUBLICSHARE_DIR", std::nullopt)
    {
        // Only the folder is made, without a user-dirs.dirs, so each test starts with the
        // defaults.
        fs::create_directories(dir_ / "home/.config");
    }

    std::string Home() const { return dir_ / "home"; }

    // What xdg-user-dir answers for kind in this environment.
    std::string UserDirPeer(const std::string& kind)
    {
        const auto r = TestCommands::RunCommand(std::string(kUserDirTool) + " " + kind);
        std::string out = r.Output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // Declared before the variables because their initialisers build paths from it. Members are
    // set up in order of declaration, so moving it below them would use it before it exists.
    TestPaths::ScratchDir dir_{"shell"};
    ScopedEnv home_, config_, data_, cache_, dataDirs_, configDirs_;
    ScopedEnv documents_, music_, desktop_, pictures_, videos_, templates_, public_;
};

struct UserFolderCase {
    int csidl;
    const char* kind;
};
// Pairs each folder number with the name xdg-user-dir knows it by. The mapping is not one to one:
// both desktop numbers ask for DESKTOP, and the common documents go to PUBLICSHARE.
constexpr UserFolderCase kUserFolders[] = {
    {CSIDL_DESKTOP, "DESKTOP"},   {CSIDL_DESKTOPDIRECTORY, "DESKTOP"}, {CSIDL_PERSONAL, "DOCUMENTS"},
    {CSIDL_MYMUSIC, "MUSIC"},     {CSIDL_MYVIDEO, "VIDEOS"},           {CSIDL_MYPICTURES, "PICTURES"},
    {CSIDL_TEMPLATES, "TEMPLATES"}, {CSIDL_COMMON_DOCUMENTS, "PUBLICSHARE"},
};

TEST_F(ShellFolders, UserFoldersAnswerAsXdgUserDirDoes)
{
    ASSERT_EQ(::access(kUserDirTool, X_OK), 0) << "xdg-user-dir (xdg-user-dirs) is not installed";
    // Without user-dirs.dirs: the desktop under home, the others home itself.
    for (const auto& c : kUserFolders) {
        const std::string want = std::string(c.kind) == "DESKTOP" ? Home() + "/Desktop" : Home();
        // Checked against a fixed value as well as against the tool, so that two equally wrong or
        // empty answers do not pass as agreement.
        EXPECT_EQ(kitGetSpecialFolderLocation(c.csidl), want) << c.kind;
        EXPECT_EQ(kitGetSpecialFolderLocation(c.csidl), UserDirPeer(c.kind)) << c.kind;
    }
    // With the file as xdg-user-dirs-update writes it (and one entry absolute, one taken from
    // the environment because the file lacks it).
    FileHelpers::WriteFile(dir_ / "home/.config/user-dirs.dirs",
                           "# This file is written by xdg-user-dirs-update\n"
                           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente mit Leerzeichen\"\n"
                           "XDG_MUSIC_DIR=\"" + (dir_ / "elsewhere/Musik") + "\"\n"
                           "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
                           "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                           "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n");
    // Replaces the unset value from the fixture for the rest of this test. The tool sees it too,
    // so both sides have the same source for the entry missing from the file.
    ScopedEnv publicShare("XDG_PUBLICSHARE_DIR", dir_ / "shared");
    for (const auto& c : kUserFolders)
        EXPECT_EQ(kitGetSpecialFolderLocation(c.csidl), UserDirPeer(c.kind)) << c.kind;
    // The blanks in the folder name have to survive the parsing, and $HOME has to be replaced by
    // the scratch home.
    EXPECT_EQ(kitGetSpecialFolderLocation(CSIDL_PERSONAL), Home() + "/Dokumente mit Leerzeichen");
    EXPECT_EQ(kitGetSpecialFolderLocation(CSIDL_COMMON_DOCUMENTS), dir_ / "shared");
}

TEST_F(ShellFolders, BaseAndSystemFoldersAndTheOnesWithoutAHome)
{
    const std::string home = Home();
    // Expected paths follow the fixture's variables. XDG_DATA_DIRS is "relative/ignored:" and then
    // the scratch share folder, so the common programs come from the second entry. Numbers without
    // a counterpart here, and unknown ones such as -1, give an empty string.
    const struct {
        int csidl;
        std::string want;
    } cases[] = {
        {CSIDL_PROFILE, home},
        {CSIDL_PROGRAMS, home + "/.local/share/applications"},  // XDG_DATA_HOME unset
        {CSIDL_STARTMENU, home + "/.local/share/applications"},
        {CSIDL_FONTS, home + "/.local/share/fonts"},
        {CSIDL_LOCAL_APPDATA, home + "/.local/share"},
        {CSIDL_APPDATA, home + "/.config"},
        {CSIDL_STARTUP, home + "/.config/autostart"},
        {CSIDL_INTERNET_CACHE, dir_ / "cache"},
        {CSIDL_COMMON_PROGRAMS, dir_ / "share/applications"},  // the first absolute data folder
        {CSIDL_COMMON_STARTUP, dir_ / "etc/autostart"},
        {CSIDL_WINDOWS, "/etc"},
        {CSIDL_SYSTEM, "/usr/lib"},
        {CSIDL_FAVORITES, ""},
        {CSIDL_SENDTO, ""},
        {0x0A /* waste basket: no path */, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kitGetSpecialFolderLocation(c.csidl), c.want) << c.csidl;
    EXPECT_EQ(kitGetFavoritesDir(), "");
    EXPECT_EQ(kitGetSendToDir(), "");
    // With XDG_DATA_HOME set, the programs folder moves from home/.local/share/applications to
    // data/applications.
    ScopedEnv data("XDG_DATA_HOME", dir_ / "data");
    EXPECT_EQ(kitGetSpecialFolderLocation(CSIDL_PROGRAMS), dir_ / "data/applications");
    // With neither a home nor a configuration folder the answer must be empty. A path built from
    // an empty home would start at the root, for example "/Desktop".
    ScopedEnv noHome("HOME", std::nullopt);
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(kitGetSpecialFolderLocation(CSIDL_PERSONAL), "");
}

TEST_F(ShellFolders, RemoveDirDeletesTheTreeButNeverFollowsALink)
{
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "a/b/c");
    FileHelpers::WriteFile(tree / "a/b/c/deep.txt", "deep");
    FileHelpers::WriteFile(tree / "top.txt", "top");
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    FileHelpers::WriteFile(outside / "keep.txt", "keep");
    // The link sits inside the tree and points out of it. Removing the tree has to delete the link
    // itself and leave keep.txt behind it alone.
    fs::create_directory_symlink(outside, tree / "a/link-to-outside");

    EXPECT_TRUE(kitRemoveDir(tree.string() + "/"));  // a trailing separator is ignored
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(FileHelpers::ReadFile(outside / "keep.txt"), "keep");
    // Removing is repeatable: a folder that is already gone counts as success.
    EXPECT_TRUE(kitRemoveDir(tree.string()));  // nothing there: nothing to do
    // A file is no folder: left alone.
    FileHelpers::WriteFile(dir_ / "plain", "x");
    // True means here that no folder of that name is left, not that something was deleted, so the
    // file stays and the call still succeeds.
    EXPECT_TRUE(kitRemoveDir(dir_ / "plain"));
    EXPECT_TRUE(fs::exists(dir_ / "plain"));
}

TEST_F(ShellFolders, ClearDirEmptiesAFolderOrMakesIt)
{
    const fs::path full = dir_ / "full";
    fs::create_directories(full / "sub");
    FileHelpers::WriteFile(full / "sub/f", "f");
    // A mode no umask gives a new folder: emptied in place, the folder keeps it.
    constexpr fs::perms kMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    // The mode is 0750. A folder deleted and made again under a umask of 022 would come back as
    // 0755, and the check below would show it.
    fs::permissions(full, kMode);
    EXPECT_TRUE(kitClearDir(full.string() + "/"));
    EXPECT_TRUE(fs::is_directory(full));
    EXPECT_TRUE(fs::is_empty(full));
    EXPECT_EQ(fs::status(full).permissions(), kMode);
    // This user's own link: the folder it names is emptied, the link stays.
    FileHelpers::WriteFile(full / "again", "again");
    fs::create_directory_symlink(full, dir_ / "to-full");
    EXPECT_TRUE(kitClearDir(dir_ / "to-full"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "to-full"));
    EXPECT_TRUE(fs::is_empty(full));
    // Made of separators only, so dropping the trailing ones must not turn it into a request to
    // empty "/".
    EXPECT_FALSE(kitClearDir("//")) << "never the root folder";

    const fs::path missing = dir_ / "missing";
    // A missing folder is made, but only its last level: the call below with three missing levels
    // fails.
    EXPECT_TRUE(kitClearDir(missing));
    EXPECT_TRUE(fs::is_directory(missing));
    // A parent that does not exist: the folder cannot be made.
    EXPECT_FALSE(kitClearDir(dir_ / "no/such/parent"));
}

// ---- addresses ----

TEST(ShellAddresses, WebAddressesGetASchemeWhenTheyHaveNone)
{
    // Takes the place of the desktop while it lives: addresses are recorded and no browser starts.
    // It has to exist before the first call.
    ShellApi::TRecordedUrls urls;
    const struct {
        const char* given;
        const char* opened;
    } cases[] = {
        {"www.example.org/reef", "http://www.example.org/reef"},
        {"https://example.org/a?b=c", "https://example.org/a?b=c"},
        {"ftp://files.example.org/", "ftp://files.example.org/"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(kitGotoUrl(c.given)) << c.given;
    // An assertion, not an expectation, because the loop below indexes Opened() and would read
    // past its end if an address were missing.
    ASSERT_EQ(urls.Opened().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(urls.Opened()[i], cases[i].opened);
    // Refused by the desktop, or no address at all: reported, and nothing malformed is handed on.
    urls.Accept = false;
    // The refused address still reaches the recorder and is counted there, while the malformed one
    // below is stopped earlier. That is why the final count is the number of cases plus one.
    EXPECT_FALSE(kitGotoUrl("example.org"));
    urls.Accept = true;
    EXPECT_FALSE(kitGotoUrl("http://exa mple.org:notaport/"));
    EXPECT_EQ(urls.Opened().size(), std::size(cases) + 1);
}

TEST(ShellAddresses, MailAddressesFollowTheLibrarysForm)
{
    // Without a body an empty subject adds no query at all, but the form with a body writes both
    // fields even when they are empty. A "mailto:" already present is kept in the case it was
    // given, and is not added twice.
    const struct {
        std::string address, subject, body;
        bool withBody;
        std::string want;
    } cases[] = {
        {"diver@example.org", "", "", false, "mailto:diver@example.org"},
        {"diver@example.org", "Sighting", "", false, "mailto:diver@example.org?subject=Sighting"},
        {"MAILTO:diver@example.org", "Log", "Hello", true, "MAILTO:diver@example.org?subject=Log&body=Hello"},
        {"mailto:diver@example.org", "", "", true, "mailto:diver@example.org?subject=&body="},
        // An address with a query of its own gets the fields after "&".
        {"mailto:diver@example.org?cc=club@example.org", "Log", "", false,
         "mailto:diver@example.org?cc=club@example.org&subject=Log"},
    };
    ShellApi::TRecordedUrls urls;
    for (const auto& c : cases) {
        // The function that builds the address and the one that sends it are run on the same
        // input, so the two cannot drift apart.
        EXPECT_EQ(c.withBody ? kitMailtoAddressEx(c.address, c.subject, c.body) : kitMailtoAddress(c.address, c.subject),
                  c.want);
        EXPECT_TRUE(c.withBody ? kitSendEmailEx(c.address, c.subject, c.body) : kitSendEmail(c.address, c.subject));
        ASSERT_FALSE(urls.Opened().empty());
        EXPECT_EQ(urls.Opened().back(), c.want);
    }
}

// Subject and body used to go into the address as they were: "&", "#", "?" or a line break
// in them cut the field short or added header fields of their own.
TEST(ShellAddresses, SubjectAndBodyArriveWholeAtTheMailProgram)
{
    ASSERT_TRUE(PeerProcess::PythonAvailable());
    // Holds the characters that mean something in an address: "&" and "=" part the fields, "?"
    // starts them, "#" ends the query, "%" begins an escape, and "+" is read by some parsers as a
    // blank.
    const std::string subject = "Grunts & snappers? 100% #reef +1 =yes";
    // The second line looks like further mail fields. It has to arrive as part of the body, with
    // its line breaks and without adding a bcc or cc.
    const std::string body = "Line one\r\nbcc=spy@example.org&cc=x\nPoisson-\xC3\xA9p\xC3\xA9";
    // The literal is split because "c" is a hex digit: written in one piece, the escape would run
    // on into "cif".
    const std::string cp1252Subject = "R\xE9" "cif";  // "Récif" in code page 1252
    ShellApi::TRecordedUrls urls;
    ASSERT_TRUE(kitSendEmailEx("diver@example.org", subject, body));
    ASSERT_TRUE(kitSendEmail("diver@example.org", cp1252Subject));
    ASSERT_EQ(urls.Opened().size(), 2u);

    int code = -1;
    // The address is taken apart by Python and not by this library, so an error made alike in
    // writing and reading cannot hide.
    std::string got = PeerProcess::RunPython(PeerScript("mailto_fields.py"), ShellQuote(urls.Opened()[0]), code);
    ASSERT_EQ(code, 0) << got;
    // The values are compared as hex, since the body has line breaks of its own and would blur the
    // one-field-per-line output.
    EXPECT_EQ(got, "to=" + Hex("diver@example.org") + "\nsubject=" + Hex(subject) + "\nbody=" + Hex(body) + "\n");
    got = PeerProcess::RunPython(PeerScript("mailto_fields.py"), ShellQuote(urls.Opened()[1]), code);
    ASSERT_EQ(code, 0) << got;
    // The code page 1252 byte has become UTF-8 on the way. No body line is expected, because
    // kitSendEmail writes no body field.
    EXPECT_EQ(got, "to=" + Hex("diver@example.org") + "\nsubject=" + Hex("R\xC3\xA9" "cif") + "\n");
}

TEST(ShellAddresses, ShellExecuteOpensAddressesAndDocuments)
{
    TestPaths::ScratchDir dir("shellexec");
    const std::string doc = dir / "manual.pdf";
    // The document has to exist: a path without a file is answered with SE_ERR_FNF and not handed
    // on.
    FileHelpers::WriteFile(doc, "%PDF-1.4\n");
    ShellApi::TRecordedUrls urls;
    ShellApi::TRecordedDocuments docs;
    // Results above kShellMaxError mean success, and those up to it are error codes, so testing
    // for non-zero would take a failure for a success.
    EXPECT_GT(kitShellExecute("https://example.org/"), ShellApi::kShellMaxError);
    EXPECT_GT(kitShellExecute(doc), ShellApi::kShellMaxError);
    EXPECT_EQ(kitShellExecute(dir / "missing.pdf"), ShellApi::SE_ERR_FNF);
    ASSERT_EQ(urls.Opened().size(), 1u);
    EXPECT_EQ(urls.Opened()[0], "https://example.org/");
    ASSERT_EQ(docs.Opened().size(), 1u);
    EXPECT_EQ(docs.Opened()[0], doc);
}

// The browser the registry store names gets the address as one argument: no string surgery
// on a command line, no shell.
class RegisteredBrowser : public ::testing::Test {
protected:
    // Points the registry store at scratch folders and keeps the previous ones for TearDown. The
    // fake browser has a blank in its name, so a command has to quote it to be understood.
    void SetUp() override
    {
        old_ = Registry::SetRegistryFolders({dir_ / "user", dir_ / "machine"});
        browser_ = dir_ / "my browser";
        // Writes each argument followed by a NUL, so blanks and line breaks stay visible.
        FileHelpers::WriteFile(browser_, "#!/bin/sh\nout=\"$(dirname \"$0\")/args\"\n"
                                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                                         "mv \"$out.tmp\" \"$out\"\n");
        ::chmod(browser_.c_str(), 0755);
    }
    void TearDown() override { Registry::SetRegistryFolders(old_); }

    void RegisterCommand(const std::string& command)
    {
        Kitsysutils::kitRegWriteString(Registry::HKEY_CLASSES_ROOT, kitBrowserCommandKey, "", command);
    }

    // The arguments the fake browser received, waiting up to ten seconds for it.
    std::vector<std::string> Arguments()
    {
        const fs::path out = dir_ / "args";
        // The browser runs as a process of its own, so its output comes some time after the call
        // returned: 1000 rounds of 10 ms.
        for (int i = 0; i < 1000 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> args;
        // If the browser never ran the list comes back empty, and the comparison in the test fails
        // without a hang.
        const std::string bytes = fs::exists(out) ? FileHelpers::ReadFile(out) : "";
        size_t start = 0;
        // Every argument ends with a NUL. "-new-window", NUL, address, NUL gives two entries, and
        // an empty argument would be kept as an empty entry.
        for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
            args.push_back(bytes.substr(start, nul - start));
        // Removed so that the next call waits for new output and does not read the old file at
        // once.
        fs::remove(out);
        return args;
    }

    TestPaths::ScratchDir dir_{"browser"};
    Registry::TRegistryFolders old_;
    std::string browser_;
};

TEST_F(RegisteredBrowser, GetsTheAddressAsOneArgument)
{
    // Blank, quote, semicolon, "$(...)" and "&" would each split or change the address on a
    // command line. The "%1" in it must stay as text and not be filled in a second time.
    const std::string url = "https://example.org/a b\"c;$(touch pwned)&d=%1";
    ShellApi::TRecordedUrls urls;
    RegisterCommand("\"" + browser_ + "\" -new-window \"%1\"");
    ASSERT_TRUE(kitGotoUrlEx(url, true));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"-new-window", url}));
    // Without a placeholder the address comes last.
    RegisterCommand("\"" + browser_ + "\" --private");
    // The address gets its scheme on this path as well, before it is given to the browser.
    ASSERT_TRUE(kitGotoUrlEx("example.org", true));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--private", "http://example.org"}));
    // The file a shell would have made from "$(touch pwned)" is looked for in the scratch folder
    // and in the current one.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    // The desktop must not be asked as well, or the address would open twice.
    EXPECT_TRUE(urls.Opened().empty());
}

TEST_F(RegisteredBrowser, WithoutAUsableBrowserTheDesktopOpensTheAddress)
{
    ShellApi::TRecordedUrls urls;
    ASSERT_TRUE(kitGotoUrlEx("example.org", true));  // no command registered
    // A command is registered, but its program does not exist. The call has to notice that and
    // fall back to the desktop, not merely report a failure.
    RegisterCommand("\"" + (dir_ / "no such browser") + "\" \"%1\"");
    ASSERT_TRUE(kitGotoUrlEx("example.org/x", true));
    ASSERT_TRUE(kitGotoUrlEx("example.org/y", false));  // the flag off: the store is not asked
    EXPECT_EQ(urls.Opened(),
              (std::vector<std::string>{"http://example.org", "http://example.org/x", "http://example.org/y"}));
}

// ---- shortcuts ----

TEST(ShortCutTexts, KeysAndModifiersBothWays)
{
    // A shortcut is a key code with modifier bits set beside it, as in 0x74 (F5) with Shift and
    // Ctrl. The text has one fixed order of modifiers, so each case can be checked in both
    // directions.
    const struct {
        Menus::TShortCut shortCut;
        const char* text;
    } cases[] = {
        {'A' | Menus::scCtrl, "Ctrl+A"},
        {0x74 | Menus::scShift | Menus::scCtrl, "Shift+Ctrl+F5"},
        {0x2E | Menus::scAlt, "Alt+Del"},
        {'7', "7"},
        {0x21, "PgUp"},
        {0x87, "F24"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Menus::ShortCutToText(c.shortCut), c.text);
        EXPECT_EQ(Menus::TextToShortCut(c.text), c.shortCut) << c.text;
    }
    // Reading is more lenient than writing: case and the order of the modifiers do not matter.
    EXPECT_EQ(Menus::TextToShortCut("alt+ctrl+a"), 'A' | Menus::scCtrl | Menus::scAlt);
    // A modifier without a key, or with an unknown one, gives 0 as a whole and not the modifier
    // bits alone.
    EXPECT_EQ(Menus::TextToShortCut("Ctrl+"), 0);
    EXPECT_EQ(Menus::TextToShortCut("Ctrl+Nothing"), 0);
    EXPECT_EQ(Menus::ShortCutToText(0), "");
    // Empty, not "Ctrl+", so a text without a key is never produced.
    EXPECT_EQ(Menus::ShortCutToText(0x07 | Menus::scCtrl), "");  // a key without a name
}

// The nine values of a shortcut, in the order kitCreateShellLink and kitReadShellLink take them.
// The tests fill it by position, so moving a field changes their meaning without an error wherever
// the types still fit. The defaulted comparison covers every field, including ones added later.
struct TLink {
    std::string path, arguments, workingDir, description, iconFile;
    int iconIndex = 0;
    uint16_t hotKey = 0;
    std::string hotKeyText;
    int showCmd = SW_SHOWNORMAL;
    bool operator==(const TLink&) const = default;
};

// GoogleTest finds this by argument lookup and uses it in failure messages, so it has to stay in
// the namespace of TLink. A new field should be added here too, or a difference in it would not be
// visible.
void PrintTo(const TLink& l, std::ostream* os)
{
    *os << "{" << l.path << " | " << l.arguments << " | " << l.workingDir << " | " << l.description << " | "
        << l.iconFile << " | " << l.iconIndex << " | " << l.hotKey << " | " << l.hotKeyText << " | " << l.showCmd << "}";
}

// The fields are passed as the output variables themselves, so whatever a failing read has already
// set stays in l.
bool Read(const std::string& file, TLink& l)
{
    return kitReadShellLink(file, l.path, l.arguments, l.workingDir, l.description, l.iconFile, l.iconIndex, l.hotKey,
                            l.hotKeyText, l.showCmd);
}

bool Create(const std::string& file, const TLink& l)
{
    return kitCreateShellLink(file, l.path, l.arguments, l.workingDir, l.description, l.iconFile, l.iconIndex,
                              l.hotKey, l.hotKeyText, l.showCmd);
}

class Shortcuts : public ::testing::Test {
protected:
    // The assertion inside leaves only this helper, and the calling test goes on after it.
    void ExpectValid(const std::string& file)
    {
        ASSERT_EQ(::access(kValidator, X_OK), 0) << "desktop-file-validate (desktop-file-utils) is not installed";
        // The error stream is joined to the output, so that the search for "error" below covers
        // both.
        const auto r = TestCommands::RunCommand(std::string(kValidator) + " " + ShellQuote(file) + " 2>&1");
        EXPECT_EQ(r.Status, 0) << r.Output << FileHelpers::ReadFile(file);
        EXPECT_EQ(r.Output.find("error"), std::string::npos) << r.Output << FileHelpers::ReadFile(file);
    }

    TestPaths::ScratchDir dir_{"links"};
};

TEST_F(Shortcuts, WrittenAndReadBackEqualAndAcceptedByTheDesktop)
{
    // The first case is nearly empty. The second has quotes, blanks at both ends, a line break, a
    // tab, a backslash and signs with a meaning in Exec lines. The third has a program and an icon
    // without a folder and a negative icon index.
    const TLink cases[] = {
        {"/usr/bin/pelorin-guide", "", "", "", "", 0, 0, "", SW_SHOWNORMAL},
        {dir_ / "My Programs/guide \"two\".sh", "--open \"Reef Fish.ply\" 100% $HOME `x`", dir_ / "work dir",
         "  Field guide\nsecond line\twith tab \\ backslash  ", "/usr/share/icons/hicolor/48x48/apps/guide.png", 3,
         static_cast<uint16_t>('G' | Menus::scCtrl | Menus::scAlt), "Ctrl+Alt+G", SW_SHOWMAXIMIZED},
        {"guide", "-x", "", "Poissons de r\xC3\xA9" "cif", "relative-icon.xpm", -2, 0, "", SW_SHOWMINNOACTIVE},
    };
    int n = 0;
    for (const TLink& want : cases) {
        const std::string file = dir_ / ("link" + std::to_string(++n) + ".desktop");
        ASSERT_TRUE(Create(file, want)) << file;
        ExpectValid(file);
        TLink got;
        // Differs from every expected index. With the default 0, a reader that never sets the
        // index would still pass the first case.
        got.iconIndex = 99;
        ASSERT_TRUE(Read(file, got));
        EXPECT_EQ(got, want);
        EXPECT_NE(::access(file.c_str(), X_OK), -1) << "a launcher the desktop will start is executable";
    }
    // What desktops read: Exec by the launcher rules, the other keys through GLib.
    ASSERT_TRUE(PeerProcess::PythonAvailable());
    // Files are numbered from 1 and the array from 0, so link2 belongs to cases[1].
    const std::string file = dir_ / "link2.desktop";
    int code = -1;
    std::string got = PeerProcess::RunPython(PeerScript("desktop_exec.py"), ShellQuote(file), code);
    ASSERT_EQ(code, 0) << got;
    std::string want;
    // The argument text splits into five parts, with the quoted file name as one. "100%", "$HOME"
    // and the backquotes have to arrive unchanged, so the Exec line must have them escaped.
    for (const char* a : {cases[1].path.c_str(), "--open", "Reef Fish.ply", "100%", "$HOME", "`x`"})
        want += Hex(a) + "\n";
    EXPECT_EQ(got, want);
    got = PeerProcess::RunPython(PeerScript("desktop_keys.py"), ShellQuote(file) + " Name Comment Path Icon Type", code);
    ASSERT_EQ(code, 0) << got;
    // No name is passed when a shortcut is created: Name is the file name without its ending.
    EXPECT_EQ(got, "Name=" + Hex("link2") + "\nComment=" + Hex(cases[1].description) + "\nPath=" +
                       Hex(cases[1].workingDir) + "\nIcon=" + Hex(cases[1].iconFile) + "\nType=" + Hex("Application") +
                       "\n");
}

TEST_F(Shortcuts, HotKeyTextWinsOverHotKeyAndLnkNamesBecomeDesktopFiles)
{
    // The number and the text disagree on purpose. 0x1234 has to be dropped and the key read back
    // from "Shift+F5".
    TLink want{"/usr/bin/true", "", "", "", "", 0, 0x1234, "Shift+F5", SW_SHOWNORMAL};
    ASSERT_TRUE(Create(dir_ / "Guide.LNK", want));
    EXPECT_TRUE(fs::exists(dir_ / "Guide.desktop"));
    EXPECT_FALSE(fs::exists(dir_ / "Guide.LNK"));
    ExpectValid(dir_ / "Guide.desktop");
    TLink got;
    // Asked for with the ending in lower case, while it was created with ".LNK": both lead to the
    // same Guide.desktop.
    ASSERT_TRUE(Read(dir_ / "Guide.lnk", got));
    EXPECT_EQ(got.hotKey, 0x74 | Menus::scShift);
    EXPECT_EQ(got.hotKeyText, "Shift+F5");
}

TEST_F(Shortcuts, RefusedInputWritesNothingAndAMissingFileChangesNothing)
{
    // Fills just the four fields the refusals are about and leaves the others at their defaults,
    // so each case has a single reason to fail.
    const auto link = [](std::string path, std::string arguments, std::string description, std::string hotKeyText) {
        TLink l;
        l.path = std::move(path);
        l.arguments = std::move(arguments);
        l.description = std::move(description);
        l.hotKeyText = std::move(hotKeyText);
        return l;
    };
    // Bad text is tried in the path, the arguments and the description, so a check on one field
    // alone would not do. "a\x01" is parted from "b" because "b" is a hex digit and would
    // otherwise join the escape.
    const struct {
        const char* why;
        TLink link;
    } refused[] = {
        {"no program", link("", "-x", "", "")},
        {"not UTF-8", link("/usr/bin/guide", "", "R\xE9" "cif", "")},
        {"a surrogate", link("/usr/bin/guide", "", "\xED\xA0\x80", "")},
        {"an overlong form", link("/usr/bin/guide\xE0\x80\xAF" "x", "", "", "")},
        {"a code point above U+10FFFF", link("/usr/bin/guide", "\xF4\x90\x80\x80", "", "")},
        {"a control character", link("/usr/bin/guide", "a\x01" "b", "", "")},
        {"a hot key text naming no key", link("/usr/bin/guide", "", "", "Ctrl+Nothing")},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(Create(dir_ / "refused.desktop", c.link)) << c.why;
        // The refusal has to come without leaving a partly written entry behind. It also keeps the
        // cases independent, as they share one file name.
        EXPECT_FALSE(fs::exists(dir_ / "refused.desktop")) << c.why;
    }
    // The values are good here; it is the missing folder that makes the call fail, and it is not
    // created.
    EXPECT_FALSE(Create(dir_ / "no/such/folder/x.desktop", link("/usr/bin/guide", "", "", "")));

    // No field has its default value, so a read that resets a variable before it fails would show
    // in the comparison.
    const TLink untouched{"p", "a", "w", "d", "i", 7, 8, "h", 9};
    TLink vars = untouched;
    EXPECT_FALSE(Read(dir_ / "missing.desktop", vars));
    EXPECT_EQ(vars, untouched);
    FileHelpers::WriteFile(dir_ / "not-an-entry.desktop", "[Something Else]\nExec=/bin/x\n");
    EXPECT_FALSE(Read(dir_ / "not-an-entry.desktop", vars));
    EXPECT_EQ(vars, untouched);
    // A damaged number: the values before it are read, the rest keep theirs.
    FileHelpers::WriteFile(dir_ / "damaged.desktop", "[Desktop Entry]\nType=Application\nName=d\nExec=/bin/x\n"
                                                    "X-Pelorin-Link-Path=/bin/x\nX-Pelorin-Link-HotKey=99999999\n");
    // 99999999 does not fit the 16 bits of a hot key, so the read fails there. By then path has
    // gone from "p" to "/bin/x" and workingDir from "w" to empty, but hotKey still has its 8. A
    // caller must not take false to mean that nothing changed.
    EXPECT_FALSE(Read(dir_ / "damaged.desktop", vars));
    EXPECT_EQ(vars.path, "/bin/x");
    EXPECT_EQ(vars.workingDir, "");
    EXPECT_EQ(vars.showCmd, SW_SHOWNORMAL);
    EXPECT_EQ(vars.hotKey, 8);
    EXPECT_EQ(vars.description, "d");
}

TEST_F(Shortcuts, EntriesMadeElsewhereAreRead)
{
    FileHelpers::WriteFile(dir_ / "viewer.desktop",
                           "# made by another program\n[Desktop Entry]\nType=Application\nName=Viewer\n"
                           "Name[de]=Betrachter\nComment=Shows pictures\nPath=/srv/pictures\nIcon=viewer\n"
                           "Exec=\"/opt/view er/bin/view\" --slide %U --title \"A \\\\\"quoted\\\\\" one\" 50%%\n"
                           "[Desktop Action New]\nExec=/bin/false\n");
    TLink got;
    ASSERT_TRUE(Read(dir_ / "viewer.desktop", got));
    // Exec is undone in two steps: the key file turns each double backslash into one, and then the
    // quoting rules turn backslash and quote into a plain quote. "%U" stands for files to open and
    // is dropped, "%%" becomes "%". The Exec of the action group further down must not replace the
    // main one.
    EXPECT_EQ(got, (TLink{"/opt/view er/bin/view", "--slide --title \"A \"quoted\" one\" 50%", "/srv/pictures",
                          "Shows pictures", "viewer", 0, 0, "", SW_SHOWNORMAL}));
    FileHelpers::WriteFile(dir_ / "site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/\n");
    ASSERT_TRUE(Read(dir_ / "site.desktop", got));
    EXPECT_EQ(got.path, "https://example.org/");
    // got still holds the viewer's arguments from the read before, so this shows that a link entry
    // clears them.
    EXPECT_EQ(got.arguments, "");
}

TEST_F(Shortcuts, TheWizardStartsTheDesktopsLauncherEditor)
{
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "target");
    // Set to a folder that is still empty, so the first call finds no editor even on a machine
    // that has one.
    ScopedEnv path("PATH", dir_ / "bin");
    EXPECT_FALSE(kitRunShortcutWizard(dir_ / "target"));  // no editor on PATH
    // PATH now holds only the scratch folder, so the script calls mv by its full path; printf is
    // built into the shell. Writing to args.tmp first keeps the wait below from seeing half a
    // file.
    FileHelpers::WriteFile(dir_ / "bin/gnome-desktop-item-edit",
                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + ShellQuote(dir_ / "bin/args.tmp") + "\n" +
                               "/bin/mv " + ShellQuote(dir_ / "bin/args.tmp") + " " + ShellQuote(dir_ / "bin/args") + "\n");
    ::chmod((dir_ / "bin/gnome-desktop-item-edit").c_str(), 0755);
    // The editor can be found by now, so it is the missing folder that makes this call fail.
    EXPECT_FALSE(kitRunShortcutWizard(dir_ / "no-such-folder"));
    ASSERT_TRUE(kitRunShortcutWizard(dir_ / "target/"));
    const fs::path out = dir_ / "bin/args";
    // The editor runs beside the test, so its file is waited for, at most 1000 times 10 ms.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(out));
    // The folder was given with a trailing separator and reaches the editor without it.
    EXPECT_EQ(FileHelpers::ReadFile(out), "--create-new\n" + (dir_ / "target") + "\n");
}

}  // namespace

}  // namespace KitShellTestSource
