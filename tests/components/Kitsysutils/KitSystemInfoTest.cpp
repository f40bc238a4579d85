// The component library's system information through injected platform facts and services:
// the version table, the speaker through a recording backend, keyboard layouts from an
// evdev.lst fixture, environment, workgroup, keys, screen saver and work area.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitSystemInfoTestSource {

namespace {

using namespace Kitsysutils;

// Installs services for one test (everything else answers "nothing") and restores the old.
class SystemInfo : public ::testing::Test {
protected:
    // Puts a fake platform around one test: registry access goes to a scratch folder and the
    // services answer from the fixture's own fields. The lambdas hold this and read those fields
    // when called, so a test may change facts_ or env_ at any time without installing the services
    // again.
    void SetUp() override
    {
        oldFolders_ = Registry::SetRegistryFolders({dir_ / "user", dir_ / "machine"});
        TkitSystemServices s;
        s.PlatformFacts = [this] { return facts_; };
        // An unset name gives nullopt and a name set to nothing gives an empty string. The two
        // must stay apart, because the expansion test leaves %UNSET% as it stands but replaces
        // %EMPTY% with nothing.
        s.EnvironmentVariable = [this](const std::string& name) -> std::optional<std::string> {
            for (const auto& [n, v] : env_)
                if (n == name)
                    return v;
            return std::nullopt;
        };
        s.SpeakerOn = [this](uint16_t divisor) { speaker_.push_back("on " + std::to_string(divisor)); };
        s.SpeakerOff = [this] { speaker_.push_back("off"); };
        s.SpeakerBeep = [this](uint32_t f, uint32_t ms) {
            speaker_.push_back("beep " + std::to_string(f) + " " + std::to_string(ms));
        };
        old_ = kitSetSystemServices(std::move(s));
    }
    // The order matters: the old services go back first, so that the closing
    // kitGetWindowsVersion() sets the global IsWin flags from them and not from the facts the last
    // test left behind.
    void TearDown() override
    {
        kitSetSystemServices(std::move(old_));
        Registry::SetRegistryFolders(oldFolders_);
        kitGetWindowsVersion();
    }

    TkitPlatformFacts facts_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<std::string> speaker_;
    TkitSystemServices old_;
    TestPaths::ScratchDir dir_{"sysinfo"};
    Registry::TRegistryFolders oldFolders_;
};

struct VersionCase {
    int platform, major, minor;
    const char* servicePack;
    TkitWindowsVersion want;
};

TEST_F(SystemInfo, VersionTableAndFlags)
{
    // A Win9x service pack matches with blanks around it (" B " is OSR2) but not in lower case ("
    // b" is plain Win95). NT 5.3 falls back to wvWin2000, while NT 6.0, Win9x 4.3 and platform 0
    // give wvUnknown.
    const VersionCase cases[] = {
        {kitPlatformNT, 5, 0, "", wvWin2000},     {kitPlatformNT, 5, 3, "", wvWin2000},
        {kitPlatformNT, 5, 1, "", wvWinXP},       {kitPlatformNT, 5, 2, "", wvWin2003},
        {kitPlatformNT, 6, 0, "", wvUnknown},     {kitPlatformNT, 4, 0, "", wvWinNT4},
        {kitPlatformNT, 3, 51, "", wvWinNT3},     {kitPlatformWin9x, 4, 0, " B ", wvWin95OSR2},
        {kitPlatformWin9x, 4, 0, " C", wvWin95},  {kitPlatformWin9x, 4, 0, " b", wvWin95},
        {kitPlatformWin9x, 4, 10, "A", wvWin98SE}, {kitPlatformWin9x, 4, 10, "", wvWin98},
        {kitPlatformWin9x, 4, 90, "", wvWinME},   {kitPlatformWin9x, 4, 3, "", wvUnknown},
        {0, 5, 1, "", wvUnknown},
    };
    for (const auto& c : cases) {
        facts_ = TkitPlatformFacts{c.platform, c.major, c.minor, c.servicePack, 0};
        const TkitWindowsVersion v = kitGetWindowsVersion();
        EXPECT_EQ(v, c.want) << c.platform << " " << c.major << "." << c.minor << " '" << c.servicePack << "'";
        const bool single[] = {IsWin95, IsWin95OSR2, IsWin98, IsWin98SE, IsWinME, IsWinNT3,
                               IsWinNT4, IsWin2K, IsWinXP, IsWin2003};
        // Runs parallel to single: entry i here must name the version that flag i there stands
        // for. A new version needs an entry at the same place in both arrays.
        const TkitWindowsVersion of[] = {wvWin95, wvWin95OSR2, wvWin98, wvWin98SE, wvWinME,
                                         wvWinNT3, wvWinNT4, wvWin2000, wvWinXP, wvWin2003};
        // Checks every flag on each probe, so one left standing from the case before would show.
        // For wvUnknown all of them must be false.
        for (size_t i = 0; i < std::size(of); ++i)
            EXPECT_EQ(single[i], v == of[i]) << "flag " << i << " for " << v;
        EXPECT_EQ(IsWin2000, IsWin2K);
        // The "or higher" flags rely on the order of the enum, with wvUnknown counted as higher by
        // its own test. NT 6.0, which the table does not know, therefore still answers true to all
        // three.
        EXPECT_EQ(IsWin98orHigher, v >= wvWin98 || v == wvUnknown) << v;
        EXPECT_EQ(IsWin2000orHigher, v >= wvWin2000 || v == wvUnknown) << v;
        EXPECT_EQ(IsWinXPorHigher, v >= wvWinXP || v == wvUnknown) << v;
    }
    // The family flags are only ever set: both are true after probing both families.
    EXPECT_TRUE(IsWinNT);
    EXPECT_TRUE(IsWin9x);
    // NT 4.0 sorts below wvWin98 in the enum, so IsWin98orHigher is false for it although it
    // belongs to the NT family.
    facts_ = TkitPlatformFacts{kitPlatformNT, 4, 0, "", 0};
    kitGetWindowsVersion();
    EXPECT_TRUE(IsWinNT4);
    EXPECT_FALSE(IsWin98orHigher);
}

TEST(SystemInfoOnLinux, AnswersAsTheNewestPlatformWithTheKernelRelease)
{
    const TkitPlatformFacts facts = kitDesktopServices().PlatformFacts();
    struct utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(facts.ServicePack, u.release);
    // This test has no fixture, so it keeps the previous services itself. From here on it uses
    // EXPECT and not ASSERT, so a failed check still reaches the line that puts them back.
    const TkitSystemServices old = kitSetSystemServices(kitDesktopServices());
    EXPECT_EQ(kitGetWindowsVersion(), wvWin2003);
    EXPECT_TRUE(IsWinNT && IsWin98orHigher && IsWin2000orHigher && IsWinXPorHigher);
    EXPECT_EQ(kitGetShellVersion(), 0x00060000u);
    kitSetSystemServices(old);
}

TEST_F(SystemInfo, SpeakerThroughTheRecordingBackend)
{
    // The divisors fit a clock of about 1.193 MHz divided by the frequency: 19 Hz gives 62799 and
    // 1000 Hz gives 1193. 18 Hz would need about 66288, more than the 65535 a uint16_t holds, so
    // the speaker is not touched.
    kitSound(18);
    EXPECT_TRUE(speaker_.empty());
    kitSound(19);
    kitSound(1000);
    kitNoSound();
    EXPECT_EQ(speaker_, (std::vector<std::string>{"on 62799", "on 1193", "off"}));
    EXPECT_EQ(1193, 0x04A9);  // low byte 0xA9, high byte 0x04

    speaker_.clear();
    // The platform picks the path at each call: NT hands frequency and duration to SpeakerBeep,
    // Win9x switches the speaker on with a divisor and off again, and platform 0 does nothing.
    // Three calls thus leave three records.
    facts_.PlatformId = kitPlatformNT;
    kitSpeakerBeep(440, 5);
    facts_.PlatformId = kitPlatformWin9x;
    kitSpeakerBeep(1000, 1);
    facts_.PlatformId = 0;
    kitSpeakerBeep(1000, 1);
    EXPECT_EQ(speaker_, (std::vector<std::string>{"beep 440 5", "on 1193", "off"}));
}

TEST_F(SystemInfo, KeyboardLayoutsFromEvdevLst)
{
    const std::string lst = (TestPaths::SourceDir() / "tests/components/fixtures/evdev.lst").string();
    // Layouts and variants pair up by position: us has an empty variant, de takes neo, fr takes
    // bepo, and zz has no entry left.
    const auto layouts = kitXkbLayouts("us,de,fr,zz", ",neo,bepo", lst);
    ASSERT_EQ(layouts.size(), 4u);
    EXPECT_EQ(layouts[0].Name, "English (US)");
    EXPECT_EQ(layouts[0].Handle, 0x04090409u);
    EXPECT_EQ(layouts[1].Name, "German (Neo 2, \xc4\xd6\xdc)");  // UTF-8 in the file, 1252 here
    // The low word is the language, 0x0407, as in a plain layout. The high word, 0xF002, marks a
    // variant and carries its number, 2, which kitGetLayoutID looks up further down.
    EXPECT_EQ(layouts[1].Handle, 0xF0020407u);
    EXPECT_EQ(layouts[2].Name, "French (BEPO)");
    EXPECT_EQ(layouts[3].Name, "zz");  // a layout the file does not name keeps its code
    EXPECT_EQ(layouts[3].Handle, 0u);

    TkitSystemServices s = kitSystemServices();
    // The lambda refers to a local of this test, so it must not be called once the body has ended.
    // TearDown replaces the services before it probes anything.
    s.KeyboardLayouts = [&] { return layouts; };
    kitSetSystemServices(s);
    // A null list is accepted and the call simply returns.
    kitGetKeyboardLayoutList(nullptr);
    StringLists::TStringList list{"kept"};
    kitGetKeyboardLayoutList(&list);
    kitGetKeyboardLayoutList(&list);  // appended again
    // One entry was there before and each of the two calls adds four: 1 + 4 + 4 = 9. The second
    // round therefore begins at index 5.
    ASSERT_EQ(list.Count(), 9);
    EXPECT_EQ(list[0], "kept");
    EXPECT_EQ(list[2], "German (Neo 2, \xc4\xd6\xdc)");
    // The layout's handle travels in the object slot of its list entry as a number cast to a
    // pointer; it points at nothing and must not be followed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list.GetObject(2)), 0xF0020407u);
    EXPECT_EQ(list[5], "English (US)");

    // The layout key of a handle: its language, or for a variant the key whose "layout id"
    // names the variant's number.
    EXPECT_EQ(kitGetLayoutID(0x04090409), 0x0409);
    EXPECT_EQ(kitGetLayoutID(static_cast<int32_t>(0xF0020407u)), 0x0407);  // no key names it
    const std::string base = "System\\CurrentControlSet\\Control\\Keyboard Layouts\\";
    // A key of the same language but with another id, so the lookup has to compare "layout id" and
    // cannot take the first key ending in 0407.
    kitRegWriteString(Registry::HKEY_LOCAL_MACHINE, base + "00010407", "layout id", "0001");
    kitRegWriteString(Registry::HKEY_LOCAL_MACHINE, base + "00030407", "layout id", "0002");
    // The answer is the matching key's own name read as a hexadecimal number, "00030407", and not
    // the "layout id" stored in it.
    EXPECT_EQ(kitGetLayoutID(static_cast<int32_t>(0xF0020407u)), 0x00030407);
    kitRegWriteString(Registry::HKEY_LOCAL_MACHINE, base + "00030407", "layout id", "0002X");
    EXPECT_EQ(kitGetLayoutID(static_cast<int32_t>(0xF0020407u)), 0x0407);  // exact match only
}

TEST_F(SystemInfo, EnvironmentWorkgroupAndExpansion)
{
    env_ = {{"HOME", "/home/ann"}, {"USERDOMAIN", "corp"}, {"EMPTY", ""}};
    EXPECT_EQ(kitGetEnvVar("HOME"), "/home/ann");
    EXPECT_EQ(kitGetEnvVar("UNSET"), "");
    struct Case {
        const char* text;
        const char* want;
    };
    // A percent sign that closes no known name stays in the text and can still open the next one.
    // In "100% of %HOME%" the second sign ends the unknown name " of " and then begins HOME; in
    // "%%HOME%" the first sign is left over.
    const Case cases[] = {
        {"%HOME%/guide", "/home/ann/guide"},
        {"%UNSET%/x", "%UNSET%/x"},
        {"100% of %HOME%", "100% of /home/ann"},
        {"%%HOME%", "%/home/ann"},
        {"[%EMPTY%]", "[]"},
        {"no refs", "no refs"},
        {"%HOME", "%HOME"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kitExpandEnvStr(c.text), c.want) << c.text;

    TkitSystemServices s = kitSystemServices();
    s.Workgroup = [] { return std::string("corp.example"); };
    kitSetSystemServices(s);
    EXPECT_EQ(kitGetWorkgroupName(), "CORP.EXAMPLE");
    // USERDOMAIN is still "corp" in env_, so the empty name below shows that the environment does
    // not stand in for a missing workgroup service.
    s.Workgroup = nullptr;
    kitSetSystemServices(s);
    EXPECT_EQ(kitGetWorkgroupName(), "");
}

TEST_F(SystemInfo, KeysScreenSaverWorkAreaAndProductType)
{
    TkitSystemServices s = kitSystemServices();
    std::vector<int> down{16, 18}, locks{144};
    // Captures the vectors by reference, so assigning down later changes the pressed keys without
    // another kitSetSystemServices.
    s.KeyDown = [&](int vk) { return std::find(down.begin(), down.end(), vk) != down.end(); };
    s.LockOn = [&](int vk) { return std::find(locks.begin(), locks.end(), vk) != locks.end(); };
    s.ScreenSaverActive = [] { return true; };
    s.WorkArea = [] { return Types::Rect(0, 32, 1920, 1080); };
    s.KeyName = kitDesktopServices().KeyName;
    kitSetSystemServices(s);
    EXPECT_EQ(kitGetShiftState(), Controls::ssShift | Controls::ssAlt);
    down = {17};
    EXPECT_EQ(kitGetShiftState(), Controls::ssCtrl);
    EXPECT_FALSE(kitIsCapsLock());
    EXPECT_TRUE(kitIsNumLock());
    EXPECT_FALSE(kitIsScrollLock());
    EXPECT_TRUE(kitIsScreenSaverRunning());
    EXPECT_EQ(kitGetWorkAreaRect(), Types::Rect(0, 32, 1920, 1080));
    struct KeyCase {
        int32_t data;
        const char* name;
    };
    // The scan code sits in bits 16 to 23 and bit 24 marks an extended key, which is how 0x1C is
    // Enter without it and Num Enter with it. A code without a name gives an empty string.
    const KeyCase keys[] = {{0x1C << 16, "Enter"}, {(0x1C << 16) | (1 << 24), "Num Enter"}, {0x1E << 16, "A"},
                            {0x3B << 16, "F1"},    {(0x48 << 16) | (1 << 24), "Up"},        {0x7F << 16, ""}};
    for (const auto& k : keys)
        EXPECT_EQ(kitGetKeyText(k.data), k.name) << std::hex << k.data;

    kitSetSystemServices(TkitSystemServices{});  // no services at all: every answer is "nothing"
    EXPECT_EQ(kitGetShiftState(), 0u);
    EXPECT_FALSE(kitIsCapsLock() || kitIsScreenSaverRunning());
    EXPECT_EQ(kitGetKeyText(0x1C << 16), "");
    EXPECT_EQ(kitGetWindowsVersion(), wvUnknown);
    EXPECT_EQ(kitGetShellVersion(), 0u);

    // The product type comes from the registry and not from the services, so it can be tested with
    // none installed. The scratch registry has no ProductType yet, hence ptUnknown.
    EXPECT_EQ(kitNtProductType(), ptUnknown);
    const char* key = "System\\CurrentControlSet\\Control\\ProductOptions";
    const std::pair<const char*, TkitNtProductType> types[] = {
        {"winnt", ptWorkStation}, {"ServerNT", ptServer}, {"LANMANNT", ptAdvancedServer}, {"Other", ptUnknown}};
    for (const auto& [text, want] : types) {
        kitRegWriteString(Registry::HKEY_LOCAL_MACHINE, key, "ProductType", text);
        EXPECT_EQ(kitNtProductType(), want) << text;
    }
}

}  // namespace

}  // namespace KitSystemInfoTestSource
