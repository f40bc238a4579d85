// Kitsysutils' questions about the running system: environment variables, the workgroup, the
// desktop work area, the modifier and lock keys, key names, the keyboard layouts, the screen
// saver, a tone on the speaker, and the version probe with its family flags.
//
// On Linux the version probe answers as the newest platform the flags know (the NT family,
// version 5.2, every "or higher" flag true), as the transitions' version stand-in does; the
// kernel release (uname) stands in the service-pack text.  Each system service sits behind
// TkitSystemServices, which tests replace.  User-interface thread.
//
// Decisions: docs/linux-platform.md, section "System information".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/runtime/text/StringLists.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/core/Types.h"

namespace Kitsysutils {

enum TkitWindowsVersion {
    wvUnknown, wvWinNT3, wvWin95, wvWin95OSR2, wvWinNT4, wvWin98, wvWin98SE, wvWinME, wvWin2000, wvWinXP, wvWin2003
};
enum TkitNtProductType { ptUnknown = 0, ptWorkStation = 1, ptServer = 2, ptAdvancedServer = 3 };

// The version flags, false until the probe runs (at the library's start-up).
extern bool IsWin95, IsWin95OSR2, IsWin98, IsWin98SE, IsWinME, IsWinNT3, IsWinNT4, IsWin2K, IsWin2000, IsWinXP,
    IsWin2003, IsWin9x, IsWinNT, IsWin98orHigher, IsWin2000orHigher, IsWinXPorHigher;

// Platform identifiers of the version facts.
inline constexpr int kitPlatformWin9x = 1;
inline constexpr int kitPlatformNT = 2;

// What the version probe reads.
struct TkitPlatformFacts {
    int PlatformId = kitPlatformNT;
    int Major = 5, Minor = 2;
    std::string ServicePack;  // the kernel release on Linux
    uint32_t ShellVersion = 0x00060000;  // major in the high word, minor in the low
};

// An installed keyboard layout: its input-locale handle (language identifier in the low word,
// a layout variant in the high word) and its display name.
struct TkitKeyboardLayout {
    uint32_t Handle = 0;
    std::string Name;
};

// The system services the routines below ask.  A member left empty answers "nothing" (an
// empty text, false, no layouts, an empty rectangle, silence).
struct TkitSystemServices {
    std::function<TkitPlatformFacts()> PlatformFacts;
    // The value of an environment variable; nullopt when it is not set.
    std::function<std::optional<std::string>(const std::string& name)> EnvironmentVariable;
    std::function<std::string()> Workgroup;  // before upper-casing
    std::function<Types::TRect()> WorkArea;
    // Whether a key (a virtual-key code: 16 Shift, 17 Ctrl, 18 Alt) is down, and whether a lock
    // (20 Caps, 144 Num, 145 Scroll) is on.
    std::function<bool(int virtualKey)> KeyDown;
    std::function<bool(int virtualKey)> LockOn;
    // The display name of a key by its keyboard-message word (scan code in bits 16 to 23,
    // extended-key flag in bit 24).
    std::function<std::string(int32_t keyData)> KeyName;
    std::function<std::vector<TkitKeyboardLayout>()> KeyboardLayouts;
    std::function<bool()> ScreenSaverActive;
    // The speaker: a continuous tone by the timer divisor (1193181 / frequency), silence, and
    // a tone of a frequency for a time in milliseconds.
    std::function<void(uint16_t divisor)> SpeakerOn;
    std::function<void()> SpeakerOff;
    std::function<void(uint32_t frequency, uint32_t milliseconds)> SpeakerBeep;
};

// The services of this system: environment, domain name, Qt's screen and keyboard state, the
// XKB layouts configured (names from evdev.lst), org.freedesktop.ScreenSaver on the session
// bus, and the speaker (the console's tone device where it can be written, else a tone through
// the audio output).
TkitSystemServices kitDesktopServices();
// Replaces the services; returns the ones in force before.
TkitSystemServices kitSetSystemServices(TkitSystemServices services);
const TkitSystemServices& kitSystemServices();

// The XKB layouts named by a comma-separated layout and variant list ("us,de" and ",neo"), with
// display names from an evdev.lst file; layouts the file does not name are listed by code.
std::vector<TkitKeyboardLayout> kitXkbLayouts(const std::string& layouts, const std::string& variants,
                                             const std::string& evdevLst);
// The language identifier of an XKB layout code ("de" gives 0x0407); 0 when unknown.
uint16_t kitXkbLanguage(const std::string& layout);

// The value of an environment variable; empty when it is not set.
std::string kitGetEnvVar(const std::string& Name);
// S with each %NAME% of a set variable replaced by its value; other text as it is.
std::string kitExpandEnvStr(const std::string& S);
// The workgroup or domain, upper-cased (USERDOMAIN, else the system's domain name).
std::string kitGetWorkgroupName();
Types::TRect kitGetWorkAreaRect();
Controls::TShiftState kitGetShiftState();
std::string kitGetKeyText(int32_t Key);
// The number of the layout key that describes the layout of an input-locale handle: the
// language identifier, or for a variant the layout key under HKEY_LOCAL_MACHINE (System, then
// CurrentControlSet, Control, Keyboard Layouts) whose "layout id" names the variant.
int32_t kitGetLayoutID(int32_t Layout);
// Appends one line per installed layout: its name, with the handle as the line's object.
void kitGetKeyboardLayoutList(StringLists::TStrings* List);
bool kitIsCapsLock();
bool kitIsNumLock();
bool kitIsScrollLock();
bool kitIsScreenSaverRunning();
// A continuous tone (nothing below 19 Hz), silence, and a tone for Duration milliseconds.
void kitSound(uint32_t Freq);
void kitNoSound();
void kitSpeakerBeep(uint32_t Freq, uint32_t Duration);
// Determines the version from the platform facts and writes the flags.
TkitWindowsVersion kitGetWindowsVersion();
TkitNtProductType kitNtProductType();
// The shell version, major in the high word; 0 when unknown.
uint32_t kitGetShellVersion();

}  // namespace Kitsysutils
