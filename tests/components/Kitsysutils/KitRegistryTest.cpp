// The component library's messages and its one-call INI and registry routines, on a registry
// store pointed at a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "components/Kitsysutils/Kitconsts.h"
#include "components/Kitsysutils/Kitsysutils.h"
#include "components/Kitvclutils/Kitvclconsts.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitRegistryTestSource {

namespace {

using namespace Kitsysutils;
using Registry::HKEY_CLASSES_ROOT;
using Registry::HKEY_CURRENT_USER;
using Registry::HKEY_LOCAL_MACHINE;
using Registry::TRegDataType;

// Checks the message table and the one-call INI and registry routines by writing through them and
// then examining both what reads back and what reached the disk. ReadAll supplies the raw bytes
// for the checks on file contents. The registry tests share the KitRegistry fixture, which points
// the store at a fresh scratch folder before each test and restores the previous folders after it.
// Failure is part of what is pinned: a failed INI write and a damaged hive must both leave the
// file's bytes unchanged.
std::string ReadAll(const std::string& path)
{
    // Binary mode keeps "\r\n" as it is in the file, which the line-end checks rely on. A file
    // that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KitMessages, ByNameAndNumber)
{
    struct Case {
        // A reference to the library's own constant, so the row tests that object and not a copy
        // of its fields.
        const Kitvclconsts::TResourceString& message;
        const char* name;
        int id;
        const char* text;
    };
    using namespace Kitvclconsts;
    // Each row states name, number and text independently of the library, so a change to any of
    // them has to be made here as well. The numbers do not run on without gaps: 65129 is unused
    // and the last row has 65104.
    const Case cases[] = {
        {SkitWarning, "SkitWarning", 65141, "Warning"},
        {SkitError, "SkitError", 65142, "Error"},
        {SkitNoFile, "SkitNoFile", 65120, "File \"%s\" does not exist"},
        {SkitProperty_ReadOnlyMode, "SkitProperty_ReadOnlyMode", 65121, "Cannot change the property in Read-Only mode."},
        {SkitRegistry_UnableToOpenKey, "SkitRegistry_UnableToOpenKey", 65122, "Unable to open the %s key"},
        {SkitRegistry_CannotWrite, "SkitRegistry_CannotWrite", 65123, "Cannot write to registry."},
        {SkitChannel_CreationFailed, "SkitChannel_CreationFailed", 65124, "Channel creation is failed"},
        {SkitChannel_MappingFailed, "SkitChannel_MappingFailed", 65125, "Channel mapping is failed"},
        {SkitFileVersionInfo_NoInfo, "SkitFileVersionInfo_NoInfo", 65126, "File contains no version information"},
        {SkitFileVersionInfo_WrongLngIndex, "SkitFileVersionInfo_WrongLngIndex", 65127, "Illegal language index"},
        {SkitTreadComponent_Exception, "SkitTreadComponent_Exception", 65128,
         "Thread %s raised exception class %s with message \"%s\"."},
        {SkitOneInstance_AppAlreadyRun, "SkitOneInstance_AppAlreadyRun", 65130, "Application \"%s\" is already running."},
        {SkitTrayIcon_ErrInsertTo, "SkitTrayIcon_ErrInsertTo", 65131, "%s.InsertToTray failed"},
        {SkitTrayIcon_ErrDeleteFrom, "SkitTrayIcon_ErrDeleteFrom", 65132, "%s.DeleteFromTray failed"},
        {SkitFileStorage_AutoSaveWhenNoSaveName, "SkitFileStorage_AutoSaveWhenNoSaveName", 65134,
         "AutoSave can not be set because the SaveName property contains a wrong file name"},
        {SkitFileStorage_CannotLoad, "SkitFileStorage_CannotLoad", 65135, "Can not load data from the \"%s\" file"},
        {SkitFileStorage_CannotSave, "SkitFileStorage_CannotSave", 65104, "Can not save data to the \"%s\" file"},
    };
    // The table has to cover every message: adding one to the library without a row here stops the
    // test at this point.
    ASSERT_EQ(Messages().size(), std::size(cases));
    std::set<int> ids;
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.Name, c.name);
        EXPECT_EQ(c.message.Id, c.id) << c.name;
        EXPECT_EQ(c.message.Text, c.text) << c.name;
        // Looks the text up by number alone, a separate path from the constant's own Text field.
        EXPECT_EQ(LoadResString(c.id), c.text) << c.name;
        ids.insert(c.id);
    }
    EXPECT_EQ(ids.size(), std::size(cases));  // one identifier per message
    // 65129 lies between two numbers in use but has no message; an unknown number gives an empty
    // string, not an exception.
    EXPECT_EQ(LoadResString(65129), "");
    // The arguments fill the "%s" places from left to right; the message with three places below
    // shows the order.
    EXPECT_EQ(FormatMessage(SkitRegistry_UnableToOpenKey, {"Software\\Guide"}), "Unable to open the Software\\Guide key");
    EXPECT_EQ(FormatMessage(SkitTreadComponent_Exception, {"Loader", "EInOutError", "disk full"}),
              "Thread Loader raised exception class EInOutError with message \"disk full\".");
    EXPECT_EQ(Kitconsts::CkitBooleanValues[0], "False");
    EXPECT_EQ(Kitconsts::CkitBooleanValues[1], "True");
}

TEST(KitIni, OneCallReadsAndWrites)
{
    TestPaths::ScratchDir dir("kitini");
    const std::string file = dir / "settings.ini";
    // The file does not exist yet. Reading is not an error then and gives false, 0 and an empty
    // string.
    EXPECT_FALSE(kitIniReadBool(file, "S", "b"));
    EXPECT_EQ(kitIniReadInteger(file, "S", "i"), 0);
    EXPECT_EQ(kitIniReadString(file, "S", "s"), "");
    kitIniWriteBool(file, "S", "b", true);
    kitIniWriteInteger(file, "S", "i", -12);
    kitIniWriteString(file, "Other", "s", "text with = sign");
    // Sections and keys are found without regard to case: "s" and "B" here reach the "b" written
    // under "S".
    EXPECT_TRUE(kitIniReadBool(file, "s", "B"));
    EXPECT_EQ(kitIniReadInteger(file, "S", "i"), -12);
    // The value keeps its own "=", so a line is split at the first one only.
    EXPECT_EQ(kitIniReadString(file, "other", "S"), "text with = sign");
    // A new file has the line ends of the platform the library comes from, and a blank line
    // before each new section.
    EXPECT_EQ(ReadAll(file), "[S]\r\nb=1\r\ni=-12\r\n\r\n[Other]\r\ns=text with = sign\r\n");

    // A write that fails leaves the file as it was and says so.
    const std::string before = ReadAll(file);
    // The fault makes the next write break off partway. The old contents can only survive if the
    // library does not write straight over the settings file.
    FileModel::InjectFault(FileModel::TFault::ShortWrite, 5);
    EXPECT_THROW(kitIniWriteString(file, "S", "s", "new"), Exceptions::EFCreateError);
    // Cleared before going on, so that the exception expected for the missing folder below comes
    // from that folder and not from the injected fault.
    FileModel::InjectFault(FileModel::TFault::None);
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_THROW(kitIniWriteString(dir / "no/such/folder/x.ini", "S", "s", "v"), Exceptions::EFCreateError);
}

// Gives each registry test a store of its own. GoogleTest builds a new fixture object per test, so
// keys written by one test are not seen by the next.
class KitRegistry : public ::testing::Test {
protected:
    // SetRegistryFolders returns the folders it replaces. They are kept in old_ for TearDown,
    // which runs even after a failed ASSERT, and before dir_ is destroyed.
    void SetUp() override { old_ = Registry::SetRegistryFolders({dir_ / "user", dir_ / "machine"}); }
    void TearDown() override { Registry::SetRegistryFolders(old_); }

    // Reads the stored type through TRegistry directly, because the one-call routines return
    // values without their type. A key that does not open answers rdUnknown, which matches none of
    // the expected types.
    static TRegDataType TypeOf(HKEY root, const std::string& key, const std::string& name)
    {
        Registry::TRegistry reg;
        reg.SetRootKey(root);
        return reg.OpenKey(key, false) ? reg.GetDataType(name) : TRegDataType::rdUnknown;
    }

    TestPaths::ScratchDir dir_{"kitreg"};
    Registry::TRegistryFolders old_;
};

TEST_F(KitRegistry, StringsWithAPercentAreExpandable)
{
    const char* key = "Software\\Guide";
    struct Case {
        const char* name;
        const char* value;
        bool expand;  // through kitRegWriteExpandString
        TRegDataType want;
    };
    // One percent sign anywhere is enough to store a string as expandable, even in "100%", where
    // it encloses no name. Without one, only the explicit expand routine gives that type, as in
    // the "forced" row.
    const Case cases[] = {
        {"path", "%HOME%\\guide", false, TRegDataType::rdExpandString},
        {"tail", "100%", false, TRegDataType::rdExpandString},
        {"plain", "C:\\Guide", false, TRegDataType::rdString},
        {"forced", "no percent", true, TRegDataType::rdExpandString},
        {"forced2", "%TEMP%", true, TRegDataType::rdExpandString},
    };
    for (const auto& c : cases) {
        if (c.expand)
            kitRegWriteExpandString(HKEY_CURRENT_USER, key, c.name, c.value);
        else
            kitRegWriteString(HKEY_CURRENT_USER, key, c.name, c.value);
        EXPECT_EQ(TypeOf(HKEY_CURRENT_USER, key, c.name), c.want) << c.name;
        // Reading returns the text as written: "%HOME%\\guide" comes back with its percent signs,
        // not with the variable's value.
        EXPECT_EQ(kitRegReadString(HKEY_CURRENT_USER, key, c.name), c.value) << c.name;
    }
}

TEST_F(KitRegistry, ReadsRaiseForAMissingKeyAndDefaultsDoNotCreateIt)
{
    const char* key = "Software\\Missing";
    // Caught by hand and not with EXPECT_THROW, because the message must name the key that could
    // not be opened.
    try {
        (void)kitRegReadString(HKEY_CURRENT_USER, key, "x");
        ADD_FAILURE() << "no exception";
    } catch (const Registry::ERegistryException& e) {
        EXPECT_EQ(e.Message, "Unable to open the Software\\Missing key");
    }
    EXPECT_THROW((void)kitRegReadInteger(HKEY_CURRENT_USER, key, "x"), Registry::ERegistryException);
    EXPECT_THROW((void)kitRegReadBool(HKEY_CURRENT_USER, key, "x"), Registry::ERegistryException);
    EXPECT_THROW((void)kitRegReadFloat(HKEY_CURRENT_USER, key, "x"), Registry::ERegistryException);

    // The same missing key now yields the caller's default in each of the four types, with no
    // exception.
    EXPECT_EQ(kitRegReadIntegerDef(HKEY_CURRENT_USER, key, "x", 17), 17);
    EXPECT_EQ(kitRegReadStringDef(HKEY_CURRENT_USER, key, "x", "def"), "def");
    EXPECT_TRUE(kitRegReadBoolDef(HKEY_CURRENT_USER, key, "x", true));
    EXPECT_EQ(kitRegReadFloatDef(HKEY_CURRENT_USER, key, "x", 2.5), 2.5);
    // Has to come before the write below, which creates the key. The default reads must have left
    // neither the key nor a hive file on disk.
    EXPECT_FALSE(kitRegKeyExists(HKEY_CURRENT_USER, key));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "user/current-user.ini"));

    kitRegWriteInteger(HKEY_CURRENT_USER, key, "x", 5);
    EXPECT_TRUE(kitRegKeyExists(HKEY_CURRENT_USER, key));
    EXPECT_EQ(kitRegReadIntegerDef(HKEY_CURRENT_USER, key, "x", 17), 5);
    EXPECT_EQ(kitRegReadIntegerDef(HKEY_CURRENT_USER, key, "y", 17), 17);  // key there, value not
    // A value of another type is an error even with a default.
    EXPECT_THROW((void)kitRegReadStringDef(HKEY_CURRENT_USER, key, "x", "def"), Registry::ERegistryException);
}

TEST_F(KitRegistry, EveryTypeRoundTripsAndEntriesAndKeysGo)
{
    const char* key = "Software\\Vendor\\App";
    kitRegWriteBool(HKEY_LOCAL_MACHINE, key, "b", true);
    // Compared exactly further down, without a tolerance, so the stored form must preserve every
    // bit of the number.
    kitRegWriteFloat(HKEY_LOCAL_MACHINE, key, "f", -1.25e-3);
    // The smallest 32-bit integer. It is written as a subtraction because 2147483648 does not fit
    // an int, and the minus sign would be applied only after the literal had its type.
    kitRegWriteInteger(HKEY_LOCAL_MACHINE, key, "i", -2147483647 - 1);
    kitRegWriteString(HKEY_LOCAL_MACHINE, key, "s", "text");
    EXPECT_TRUE(kitRegReadBool(HKEY_LOCAL_MACHINE, key, "b"));
    // There is no separate boolean type in the store; true is kept as an integer.
    EXPECT_EQ(TypeOf(HKEY_LOCAL_MACHINE, key, "b"), TRegDataType::rdInteger);
    EXPECT_EQ(kitRegReadFloat(HKEY_LOCAL_MACHINE, key, "f"), -1.25e-3);
    EXPECT_EQ(kitRegReadInteger(HKEY_LOCAL_MACHINE, key, "i"), -2147483647 - 1);
    EXPECT_EQ(kitRegReadString(HKEY_LOCAL_MACHINE, key, "s"), "text");
    EXPECT_FALSE(kitRegKeyExists(HKEY_CURRENT_USER, key));  // another hive

    // The result says whether something was removed: true the first time, false once the entry is
    // gone, and false, not an exception, when the key itself is missing.
    EXPECT_TRUE(kitRegDeleteEntry(HKEY_LOCAL_MACHINE, key, "s"));
    EXPECT_FALSE(kitRegDeleteEntry(HKEY_LOCAL_MACHINE, key, "s"));
    EXPECT_FALSE(kitRegDeleteEntry(HKEY_LOCAL_MACHINE, "Software\\None", "s"));
    EXPECT_EQ(kitRegReadStringDef(HKEY_LOCAL_MACHINE, key, "s", "gone"), "gone");

    // Removes the parent, and the App key beneath it goes too. A second attempt finds nothing and
    // returns false.
    EXPECT_TRUE(kitRegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Vendor"));
    EXPECT_FALSE(kitRegKeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(kitRegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Vendor"));

    // Takes no root: the key goes under HKEY_CLASSES_ROOT, and the text becomes its default value,
    // the one with an empty name.
    EXPECT_EQ(kitRegCreateKey(".fish\\shell\\open", "Open a fish"), kitRegSuccess);
    Registry::TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    // Opened with different letter case, since key names ignore it. ASSERT ends the test here
    // because the read below needs an open key.
    ASSERT_TRUE(reg.OpenKey(".FISH\\Shell\\Open", false));
    EXPECT_EQ(reg.ReadString(""), "Open a fish");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "machine/classes-root.ini"));
}

TEST_F(KitRegistry, ADamagedHiveIsReportedAndKept)
{
    // Nothing has been written in this test yet, so the hive's folder must be made by hand before
    // a file can be put in it.
    std::filesystem::create_directories(dir_ / "machine");
    const std::string file = dir_ / "machine/classes-root.ini";
    const std::string damaged = "[.fish]\n@=sz:x\nbroken line\n; end of hive\n";
    std::ofstream(file, std::ios::binary) << damaged;
    // The same damage is reported in two ways: kitRegCreateKey returns a status code, while
    // kitRegWriteString throws an exception carrying the line and the file name.
    EXPECT_EQ(kitRegCreateKey(".fish", "y"), kitRegDamaged);
    try {
        kitRegWriteString(HKEY_CLASSES_ROOT, ".fish", "", "y");
        ADD_FAILURE() << "no exception";
    } catch (const Registry::EHiveDamaged& e) {
        EXPECT_EQ(e.Line, 3);
        EXPECT_NE(e.Message.find(file), std::string::npos) << e.Message;
    }
    // Neither refused write may rewrite the hive, so the damaged text is still there in full for
    // someone to repair.
    EXPECT_EQ(ReadAll(file), damaged);

    // A folder that cannot be made: the write reports it.
    std::ofstream(dir_ / "blocked", std::ios::binary) << "a file where a folder should be";
    // "blocked" is a regular file, so no folder can be created beneath it. The returned value is
    // ignored on purpose: old_ still holds the folders from before the test, and TearDown goes
    // back to those.
    Registry::SetRegistryFolders({dir_ / "blocked/user", dir_ / "blocked/machine"});
    EXPECT_EQ(kitRegCreateKey(".fish", "y"), kitRegCannotWrite);
    EXPECT_THROW(kitRegWriteInteger(HKEY_CURRENT_USER, "K", "n", 1), Registry::ERegistryException);
}

}  // namespace

}  // namespace KitRegistryTestSource
