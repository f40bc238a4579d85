// The registry store: typed values kept in one INI-format hive file per root key, read back
// by Python's configparser; damaged hives refused by file and line and never written over;
// writes that put the new hive in place in one step.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/Registry.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RegistryTestSource {

namespace {

using namespace Registry;
using PeerProcess::Hex;

// Points the store at a scratch folder for one test: the user's hive there, the machine's
// hive and the classes root in a sub-folder.
class RegistryStore : public ::testing::Test {
protected:
    // SetRegistryFolders hands back the folders in force before, which TearDown needs. dir_ is a
    // member, so the scratch folder is there before this runs.
    void SetUp() override { old_ = SetRegistryFolders({dir_ / "user", dir_ / "machine"}); }
    void TearDown() override
    {
        // Runs even when an ASSERT ended the test early, so neither the scratch folders nor an
        // injected fault reaches the next test. The members are destroyed after this, so the store
        // has let go of the folder by then.
        SetRegistryFolders(old_);
        FileModel::InjectFault(FileModel::TFault::None);
    }

    std::string UserHive() const { return HiveFileName(HKEY_CURRENT_USER); }

    TestPaths::ScratchDir dir_{"registry"};
    TRegistryFolders old_;
};

// The lines the configparser peer prints for a hive, made from the hive as this store reads it.
std::string ExpectedPeerLines(const THive& hive)
{
    // The result is compared with the peer's output as one text, so order counts. The set sorts
    // the lines whatever order the hive keeps its keys in, and puts the K lines before the V
    // lines.
    std::set<std::string> lines;
    for (const auto& k : hive.Keys()) {
        // Names go out in hex, so a blank or a line break inside one cannot be taken for a
        // separator of the line.
        lines.insert("K " + Hex(k.Path));
        for (const auto& v : k.Values) {
            std::string kind, data;
            switch (v.Type) {
            case TRegDataType::rdString: kind = "sz"; data = Hex(v.Bytes); break;
            case TRegDataType::rdExpandString: kind = "expand_sz"; data = Hex(v.Bytes); break;
            case TRegDataType::rdBinary: kind = "hex"; data = Hex(v.Bytes); break;
            case TRegDataType::rdInteger: kind = "dword"; data = std::to_string(v.Integer); break;
            // Compared by the bytes of the double and not by a decimal text, so a value that lost
            // its last bit on the way through the file shows as a difference.
            case TRegDataType::rdFloat: {
                char bytes[sizeof(double)];
                std::memcpy(bytes, &v.Float, sizeof bytes);
                kind = "float";
                data = Hex(std::string_view(bytes, sizeof bytes));
                break;
            }
            // A type without a case of its own still gives a line, so it shows up in the
            // comparison instead of dropping out.
            default: kind = "?"; break;
            }
            // An empty name is the key's default value. "-" stands for an empty name or empty
            // data, so a V line keeps its five fields: an empty default string reads "V <path> -
            // sz -".
            const std::string name = Hex(v.Name);
            lines.insert("V " + Hex(k.Path) + " " + (name.empty() ? "-" : name) + " " + kind + " " +
                         (data.empty() ? "-" : data));
        }
    }
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

TEST_F(RegistryStore, EveryTypeAndAwkwardNamesReadBackByConfigParser)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Pelorin\\Settings", true));
    reg.WriteString("", "the default value");
    reg.WriteString("Plain", "C:\\Program Files\\Guide");
    reg.WriteExpandString("Path", "%HOME%\\guide");
    reg.WriteInteger("Count", 42);
    reg.WriteInteger("Negative", -7);
    reg.WriteBool("Flag", true);
    reg.WriteFloat("Ratio", 0.1);
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty.
    reg.WriteBinaryData("Blob", std::string("\x00\x01\xff", 3));
    reg.WriteBinaryData("Empty", "");
    // Names and texts that the line syntax or configparser would misread.
    reg.WriteString("a=b:c", "x=y:z");
    // Must stay apart from the default value written under the empty name above; both are read
    // back below.
    reg.WriteString("@", "a value named like the default");
    reg.WriteString(" spaced ", "trailing blank ");
    reg.WriteString("%percent%", "100%");
    reg.WriteString("[bracket];#", "; not a comment");
    reg.WriteString("Caf\xe9 \x80", "na\xefve \x80 \x81");  // 0x81 names no character in 1252
    reg.WriteString("Lines", "one\r\ntwo\tthree");
    // The leading backslash starts from the root, not from the open key. configparser treats a
    // section called DEFAULT specially and offers its values in every other section, so this key
    // would leak "Section" into the others if it were written bare.
    ASSERT_TRUE(reg.OpenKey("\\DEFAULT", true));
    reg.WriteInteger("Section", 1);
    // "%41" is plain text here, though it looks like an escape for "A"; the name must come back
    // with all three characters.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Odd [key] %41", true));
    reg.WriteString("", "");

    // This store reads back what it wrote.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pelorin\\Settings", false));
    EXPECT_EQ(reg.ReadString(""), "the default value");
    // Asked for as "plain" and written as "Plain": value names are found in any case, as "COUNT"
    // is below.
    EXPECT_EQ(reg.ReadString("plain"), "C:\\Program Files\\Guide");
    EXPECT_EQ(reg.GetDataType("Path"), TRegDataType::rdExpandString);
    EXPECT_EQ(reg.ReadString("Path"), "%HOME%\\guide");
    EXPECT_EQ(reg.ReadInteger("COUNT"), 42);
    EXPECT_EQ(reg.ReadInteger("Negative"), -7);
    EXPECT_TRUE(reg.ReadBool("Flag"));
    // Exact equality is meant: the stored form must give back the same double.
    EXPECT_EQ(reg.ReadFloat("Ratio"), 0.1);
    EXPECT_EQ(reg.ReadBinaryData("Blob"), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(reg.ReadBinaryData("Empty"), "");
    EXPECT_EQ(reg.ReadString("a=b:c"), "x=y:z");
    EXPECT_EQ(reg.ReadString("@"), "a value named like the default");
    EXPECT_EQ(reg.ReadString(" spaced "), "trailing blank ");
    EXPECT_EQ(reg.ReadString("%percent%"), "100%");
    EXPECT_EQ(reg.ReadString("[bracket];#"), "; not a comment");
    // 0xC9 is the capital of 0xE9 in code page 1252, so ignoring case has to reach beyond the
    // ASCII letters.
    EXPECT_EQ(reg.ReadString("CAF\xc9 \x80"), "na\xefve \x80 \x81");
    EXPECT_EQ(reg.ReadString("Lines"), "one\r\ntwo\tthree");

    // Python's configparser reads the same keys and values.
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "no /usr/bin/python3";
    // Starts as a failure, so a run that sets no exit code does not pass for a good one.
    int code = -1;
    const std::string peer = FileHelpers::ReadFile((TestPaths::SourceDir() / "tests/framework/peers/registry_hive.py").string());
    const std::string got = PeerProcess::RunPython(peer, UserHive(), code);
    ASSERT_EQ(code, 0) << got;
    // LoadHive reads the same file the peer read, so this sets two readers against each other, not
    // the peer against the values held in reg.
    EXPECT_EQ(got, ExpectedPeerLines(LoadHive(HKEY_CURRENT_USER)));
    // Two readers that both dropped a key would still agree, so the two awkward keys are looked
    // for by name.
    EXPECT_NE(got.find("K " + Hex("Software\\Odd [key] %41")), std::string::npos) << got;
    EXPECT_NE(got.find("K " + Hex("DEFAULT")), std::string::npos) << got;
    // Without overwrite_existing, a copy left by an earlier run would make copy_file throw.
    std::filesystem::copy_file(UserHive(), TestPaths::OutputDir() / "registry-current-user.ini",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(RegistryStore, KeysAreATreeFoundInAnyCase)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vendor\\App", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vendor\\App");
    reg.WriteInteger("n", 1);
    EXPECT_TRUE(reg.KeyExists("\\software\\VENDOR"));  // ancestors exist
    ASSERT_TRUE(reg.OpenKey("Sub", true));              // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vendor\\App\\Sub");
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\vendor\\app", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vendor\\App");  // the case it was made with
    EXPECT_TRUE(reg.HasSubKeys());
    StringLists::TStringList names;
    reg.GetKeyNames(names);
    EXPECT_EQ(names.CommaText(), "Sub");
    // The same list is used again: the result is "n" and not "Sub,n", so the call replaces what
    // the list held.
    reg.GetValueNames(names);
    EXPECT_EQ(names.CommaText(), "n");
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    // The failed open above must not have made the key.
    EXPECT_FALSE(reg.KeyExists("\\Software\\Missing"));

    // Deleting a key takes everything below it.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Vendor"));
    // The deleted branch holds the key last opened, so the object must not go on reporting an open
    // key.
    EXPECT_FALSE(reg.KeyOpen());
    EXPECT_FALSE(reg.KeyExists("\\Software\\Vendor\\App\\Sub"));
    EXPECT_TRUE(reg.KeyExists("\\Software"));
    // Deleting a key that is gone answers false and does not throw.
    EXPECT_FALSE(reg.DeleteKey("\\Software\\Vendor"));

    // The machine's hive and the classes root are files of their own.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // "Software" still exists in the user's hive, as checked above, so a false here shows that the
    // lookup moved to the other root.
    EXPECT_FALSE(reg.KeyExists("Software"));
    ASSERT_TRUE(reg.OpenKey("Software\\Machine", true));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "machine/local-machine.ini"));
    reg.SetRootKey(0x80000003u);  // HKEY_USERS: not kept
    // A root that is not kept refuses even with create set, by returning false.
    EXPECT_FALSE(reg.OpenKey("Software", true));
    EXPECT_FALSE(reg.KeyExists("Software"));
}

TEST_F(RegistryStore, ReadsOfMissingOrOtherTypedValuesThrow)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("K", true));
    reg.WriteString("s", "text");
    reg.WriteInteger("i", 5);
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* message;
    };
    // Each message quotes the value's name, and a missing value is told apart from one of another
    // type. No conversion is tried: the integer 5 is not read as the float 5.0.
    const Case cases[] = {
        {"missing string", [&] { (void)reg.ReadString("none"); }, "Failed to get data for 'none'"},
        {"missing integer", [&] { (void)reg.ReadInteger("none"); }, "Failed to get data for 'none'"},
        {"string as integer", [&] { (void)reg.ReadInteger("s"); }, "Invalid data type for 's'"},
        {"integer as string", [&] { (void)reg.ReadString("i"); }, "Invalid data type for 'i'"},
        {"integer as float", [&] { (void)reg.ReadFloat("i"); }, "Invalid data type for 'i'"},
        {"string as binary", [&] { (void)reg.ReadBinaryData("s"); }, "Invalid data type for 's'"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            // Reached when the read returns. ADD_FAILURE records it and goes on, so one bad case
            // does not hide the others.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message, c.message) << c.what;
        }
    }
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
    EXPECT_THROW(reg.WriteInteger("i", 6), ERegistryException);
    // The refused write must not have changed the value the object reads back either.
    EXPECT_EQ(reg.ReadInteger("i"), 5);
}

// A hive as this store writes it, for the damage tests.
std::string WrittenHive(const std::string& file)
{
    // Returns the bytes while reg is still alive, so the writes must be on disk when each call
    // returns, not when the object goes. EXPECT is used because ASSERT needs a function that
    // returns void.
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKey("Software\\Guide", true));
    reg.WriteString("Name", "Pelorin");
    reg.WriteInteger("Count", 3);
    reg.WriteBinaryData("Blob", "\x01\x02");
    return FileHelpers::ReadFile(file);
}

TEST_F(RegistryStore, EveryCutShortHiveIsRefusedAndLeftAsItIs)
{
    const std::string whole = WrittenHive(UserHive());
    // The whole text must parse first; otherwise the refusals below would prove nothing about the
    // cuts.
    ASSERT_NO_THROW(THive::Parse(whole, UserHive()));
    // Runs from the empty text to the one lacking just its last byte. A cut at a line end leaves
    // well-formed lines, and there the closing line is what gives the damage away.
    for (size_t n = 0; n < whole.size(); ++n) {
        try {
            (void)THive::Parse(whole.substr(0, n), UserHive());
            ADD_FAILURE() << "a hive cut to " << n << " bytes was read";
        } catch (const EHiveDamaged& e) {
            EXPECT_EQ(e.FileName, UserHive());
            // Lines count from 1, also for the empty text.
            EXPECT_GE(e.Line, 1);
            EXPECT_NE(e.Message.find(UserHive()), std::string::npos) << e.Message;
        }
    }
    // Through the registry object: the read and the write are refused, the file stays.
    const std::string cut = whole.substr(0, whole.size() / 2);
    FileHelpers::WriteFile(UserHive(), cut);
    TRegistry reg;
    EXPECT_THROW(reg.OpenKey("Software\\Guide", false), EHiveDamaged);
    // Opening with create set would write to the hive, so this is the call that could replace the
    // damaged file with a fresh one.
    EXPECT_THROW(reg.OpenKey("Software\\Other", true), EHiveDamaged);
    EXPECT_EQ(FileHelpers::ReadFile(UserHive()), cut);
}

TEST_F(RegistryStore, BadLinesAreRefusedByFileAndLine)
{
    const std::string head = "; hive\n[Software]\n";
    const std::string end = "; end of hive\n";
    struct Case {
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {head + "Name\n" + end, 3, "needs a name"},
        {head + "Name=plain\n" + end, 3, "has no type"},
        {head + "Name=text:x\n" + end, 3, "unknown value type"},
        {head + "N=dword:2a\n" + end, 3, "eight hexadecimal digits"},
        {head + "N=dword:0000002g\n" + end, 3, "eight hexadecimal digits"},
        {head + "N=hex:01,0\n" + end, 3, "hexadecimal digits"},
        {head + "N=hex:01;02\n" + end, 3, "hexadecimal digits"},
        {head + "N=float:1.5x\n" + end, 3, "not a number"},
        {head + "N=sz:a\nN=sz:b\n" + end, 4, "appears twice"},
        {head + "[SOFTWARE]\n" + end, 3, "appears twice"},
        {"; hive\nN=sz:x\n" + end, 2, "before the first key"},
        {head + "[Soft\n" + end, 3, "between"},
        {head + "[%4]\n" + end, 3, "escape"},
        {head + "  N=sz:x\n" + end, 3, "starts with a blank"},
        {head + "N=sz:\xe9\n" + end, 3, "lacks"},  // not UTF-8
        {head + "N=sz:\xe2\x82\n" + end, 3, "lacks"},
        {head + end + "[After]\n", 4, "after the closing line"},
        {head + "N=sz:x\n", 4, "cut short"},
        {head + "N=sz:x\n; end of hive", 4, "no line break"},
        {"", 1, "empty"},
    };
    // The file name is passed for the message alone; the text comes from the case. Line, name and
    // reason are checked apart, so a refusal for the wrong reason does not pass.
    for (const auto& c : cases) {
        try {
            (void)THive::Parse(c.text, "/x/hive.ini");
            ADD_FAILURE() << "read: " << c.text;
        } catch (const EHiveDamaged& e) {
            EXPECT_EQ(e.Line, c.line) << c.text;
            EXPECT_NE(e.Message.find("\"/x/hive.ini\" is damaged at line " + std::to_string(c.line)), std::string::npos)
                << e.Message;
            EXPECT_NE(e.Message.find(c.reason), std::string::npos) << e.Message;
        }
    }
    // Tolerated: CR LF line ends, comments, blank lines, blanks around "=".
    const THive ok = THive::Parse("; c\r\n# c\r\n\r\n[A\\B]\r\nN = sz:x y\r\n; end of hive\r\n", "f");
    // The text has the one section [A\B]; the key is found in lower case.
    ASSERT_NE(ok.FindKey("a\\b"), nullptr);
    ASSERT_NE(ok.FindKey("A"), nullptr);  // the ancestor is a key too
    // The blanks around "=" go, but the one inside the data stays: "N = sz:x y" gives "x y".
    EXPECT_EQ(FindValue(*ok.FindKey("A\\B"), "n")->Bytes, "x y");
}

TEST_F(RegistryStore, AFailedWriteLeavesTheOldHive)
{
    const std::string before = WrittenHive(UserHive());
    TRegistry reg;
    // Opened before the fault is set, so it is the write that meets the fault.
    ASSERT_TRUE(reg.OpenKey("Software\\Guide", false));
    FileModel::InjectFault(FileModel::TFault::ShortWrite, 10);
    try {
        reg.WriteString("Name", std::string(4000, 'x'));
        ADD_FAILURE() << "the write was taken";
    } catch (const ERegistryException& e) {
        EXPECT_NE(e.Message.find(UserHive()), std::string::npos) << e.Message;
    }
    // Cleared before the checks, so that reading back does not run under the fault.
    FileModel::InjectFault(FileModel::TFault::None);
    EXPECT_EQ(FileHelpers::ReadFile(UserHive()), before);
    // The object must not keep the refused value in memory: it still reads what the file holds.
    EXPECT_EQ(reg.ReadString("Name"), "Pelorin");
    // No temporary file is left beside the hive.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_ / "user"))
        ++files;
    // The one file is the hive itself.
    EXPECT_EQ(files, 1);
}

TEST_F(RegistryStore, AReadOnlyHiveIsReadAndNeverRewritten)
{
    // Written before the mode changes, as the helper needs a hive it can write.
    const std::string before = WrittenHive(UserHive());
    ::chmod(UserHive().c_str(), 0444);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Guide", false));
    EXPECT_EQ(reg.ReadString("Name"), "Pelorin");
    try {
        reg.WriteString("Name", "changed");
        ADD_FAILURE() << "the write was taken";
    } catch (const ERegistryException& e) {
        // Putting a new file in place by rename needs rights on the folder, not on the old file,
        // so the system would not stop it; the store has to refuse by itself.
        EXPECT_NE(e.Message.find("\"" + UserHive() + "\" is read-only"), std::string::npos) << e.Message;
    }
    // The refusal covers the whole hive, not just the key that was open.
    EXPECT_THROW(reg.CreateKey("\\Software\\Other"), ERegistryException);
    EXPECT_EQ(FileHelpers::ReadFile(UserHive()), before);
}

TEST_F(RegistryStore, TwoProgramsWritingAtOnceLoseNothing)
{
    // Each child writes its own values; the folder lock serialises the read-change-write.
    constexpr int kChildren = 4, kWrites = 15;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        // Separate processes, so nothing held in one program's memory can keep the writes apart.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The exit status carries the outcome to the parent: 1 when the key did not open, 2
            // when something threw. The child leaves by _exit, so it does not run on into the rest
            // of the test program.
            int status = 0;
            try {
                TRegistry reg;
                if (!reg.OpenKey("Shared", true))
                    status = 1;
                // Names run from c0_0 to c3_14 and no two children share one. If two children read
                // the same hive and each put back its own version, the later would wipe out the
                // earlier one's value and the count would fall short.
                for (int i = 0; i < kWrites; ++i)
                    reg.WriteInteger("c" + std::to_string(c) + "_" + std::to_string(i), i);
            } catch (...) {
                status = 2;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    // All children are waited for before the hive is read, so the count is final.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal fails here too, since WIFEXITED is then false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Shared", false));
    StringLists::TStringList names;
    reg.GetValueNames(names);
    // 4 children with 15 values each make 60.
    EXPECT_EQ(names.Count(), kChildren * kWrites);
}

TEST(RegistryFolders, TheUsersHiveFollowsXdgConfigHome)
{
    // With no folders set, the names follow the environment, which is what this test varies. The
    // former folders are put back at the end.
    const TRegistryFolders old = SetRegistryFolders({});
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // A copy, because the text getenv points to may not outlive the setenv below; saved itself
    // serves later just to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
    EXPECT_EQ(HiveFileName(HKEY_CURRENT_USER), "/tmp/xdg-config/pelorin-guide/registry/current-user.ini");
    EXPECT_EQ(HiveFileName(HKEY_LOCAL_MACHINE), "/tmp/xdg-config/pelorin-guide/registry/local-machine.ini");
    EXPECT_EQ(HiveFileName(HKEY_CLASSES_ROOT), "/tmp/xdg-config/pelorin-guide/registry/classes-root.ini");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    // A relative XDG_CONFIG_HOME does not count, so the name falls back to .config under HOME.
    // HOME is set just above, so getenv cannot give null here.
    EXPECT_EQ(HiveFileName(HKEY_CURRENT_USER),
              std::string(std::getenv("HOME")) + "/.config/pelorin-guide/registry/current-user.ini");
    // A root key that is not kept has no file, shown by an empty name.
    EXPECT_EQ(HiveFileName(0x80000004u), "");
    // A variable that was not set is removed again, not left as an empty one.
    if (saved)
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    SetRegistryFolders(old);
}

}  // namespace

}  // namespace RegistryTestSource
