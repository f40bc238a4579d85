/*
 * Answers the library's questions about the running system by way of one replaceable set of
 * function objects. The routines in the unnamed namespace ask Linux, Qt, D-Bus or the console;
 * kitDesktopServices binds them into a set, and Services() holds the set in force. The exported
 * routines go through that set, test whether the member they need is filled, and turn its answer
 * into the Windows-style values callers expect, such as virtual-key states, input-locale handles
 * and version flags. State kept between calls is the set itself, the cached shell version, the
 * looping tone's file name, the console descriptor and the version flags. Replacing the set also
 * drops the cached shell version, while the flags change only when kitGetWindowsVersion runs.
 */
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/media/MMSystem.h"
#include "framework/runtime/files/FileModel.h"

namespace Kitsysutils {

bool IsWin95 = false, IsWin95OSR2 = false, IsWin98 = false, IsWin98SE = false, IsWinME = false, IsWinNT3 = false,
     IsWinNT4 = false, IsWin2K = false, IsWin2000 = false, IsWinXP = false, IsWin2003 = false, IsWin9x = false,
     IsWinNT = false, IsWin98orHigher = false, IsWin2000orHigher = false, IsWinXPorHigher = false;

namespace {

// Virtual-key codes the routines ask about.
constexpr int kVkShift = 16, kVkControl = 17, kVkMenu = 18, kVkCapital = 20, kVkNumLock = 144, kVkScroll = 145;
// The programmable interval timer's input clock; the speaker's divisor is this over the tone.
constexpr uint32_t kTimerClock = 1193181;
// 1193181 / 19 is 62799, which fits a uint16_t; 1193181 / 18 is 66287, which does not. Both ways
// of sounding a tone refuse anything lower before they compute the divisor.
constexpr uint32_t kLowestTone = 19;  // below it the divisor passes 16 bits
constexpr uint16_t kLanguageMask = 0xFFFF;
constexpr uint32_t kVariantFlags = 0xF0000000u;
constexpr uint32_t kVariantNumberMask = 0x0FFF;
constexpr int kLayoutKeyCount = 255;
// Eight hex digits, zero-padded: layout key 0x00010407 becomes the subkey "00010407".
constexpr const char* kLayoutKeyFormat = "System\\CurrentControlSet\\Control\\Keyboard Layouts\\%.8x";
constexpr const char* kProductOptionsKey = "System\\CurrentControlSet\\Control\\ProductOptions";
// Windows 95 family minor versions, and the NT major versions the probe knows.
constexpr int kMinor95 = 0, kMinor98 = 10, kMinorME = 90, kMajorNT3 = 3, kMajorNT4 = 4, kMajorNT5 = 5, kMinorXP = 1,
              kMinor2003 = 2;
// Scan-code bits of a keyboard message's second parameter.
constexpr int kScanShift = 16;
constexpr int32_t kScanMask = 0xFF;
constexpr int32_t kExtendedBit = 1 << 24;

// The services in force, made on first use (no work before main).
TkitSystemServices& Services()
{
    static TkitSystemServices services = kitDesktopServices();
    return services;
}
// Belongs to the services in force, so kitSetSystemServices must set it back to 0.
uint32_t gShellVersion = 0;  // 0 until read
std::string gToneFile;       // the looping tone's wave file while it plays

// An empty gToneFile means no tone file is held, so calling this twice, or before any tone, does
// nothing the second time. Clearing the name keeps a later call from removing a path this code no
// longer owns.
void RemoveToneFile()
{
    if (!gToneFile.empty())
        (void)FileModel::RemoveByRule(gToneFile);
    gToneFile.clear();
}

// ---- the desktop's services ----

TkitPlatformFacts UnamePlatformFacts()
{
    // Only the service-pack text is filled in here. Platform, version and shell version keep the
    // defaults of TkitPlatformFacts (NT, 5.2, 6.0), and if uname fails the text stays empty.
    TkitPlatformFacts facts;
    struct utsname u{};
    if (::uname(&u) == 0)
        facts.ServicePack = u.release;
    return facts;
}

// The optional keeps "not set" apart from "set but empty". kitExpandEnvStr depends on it: a set,
// empty variable vanishes from the text, while an unset one stays as written.
std::optional<std::string> Environment(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::string DomainName()
{
    if (const char* d = std::getenv("USERDOMAIN"))
        return d;
    // One byte less than the buffer is offered to getdomainname, so the zero-filled last byte ends
    // the string even when the name is cut short.
    char buf[256] = {};
    // Linux reports this text when no domain name has been set; it must not reach callers as a
    // workgroup.
    constexpr const char* kNoDomain = "(none)";
    if (::getdomainname(buf, sizeof buf - 1) == 0 && std::string(buf) != kNoDomain)
        return buf;
    return {};
}

Types::TRect ScreenWorkArea()
{
    // QGuiApplication can be queried only once it exists, and a session may have no screen; both
    // cases give the empty rectangle.
    if (!qGuiApp || !QGuiApplication::primaryScreen())
        return {};
    const QRect r = QGuiApplication::primaryScreen()->availableGeometry();
    // The right and bottom edges are exclusive here, whereas QRect::right() is left + width - 1. A
    // screen 1920 wide at 0 gives right = 1920, not 1919.
    return Types::Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

bool ModifierDown(int vk)
{
    if (!qGuiApp)
        return false;
    // Asks the window system for the present state, rather than the state as of the last event Qt
    // delivered, which is what keyboardModifiers() would give.
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    switch (vk) {
    case kVkShift: return m.testFlag(Qt::ShiftModifier);
    case kVkControl: return m.testFlag(Qt::ControlModifier);
    case kVkMenu: return m.testFlag(Qt::AltModifier);
    default: return false;
    }
}

// A lock key's state from the keyboards' LEDs (/sys/class/leds/<input>::capslock/brightness).
bool LockLedOn(int vk)
{
    const char* suffix = vk == kVkCapital ? "::capslock" : vk == kVkNumLock ? "::numlock" : vk == kVkScroll ? "::scrolllock" : nullptr;
    if (!suffix)
        return false;
    std::error_code ec;
    // Opening with an error code makes a missing directory an empty loop, so a machine without LED
    // entries reports every lock as off.
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/leds", ec)) {
        if (!e.path().filename().string().ends_with(suffix))
            continue;
        std::ifstream in(e.path() / "brightness");
        int level = 0;
        // One lit keyboard is enough. An unreadable or dark LED does not end the search, because
        // another keyboard may show the lock.
        if (in >> level && level > 0)
            return true;
    }
    return false;
}

// Key names of the standard keyboard by scan code, as the desktop's key dialogs show them.
std::string ScanCodeName(int32_t keyData)
{
    static const std::map<int, const char*> plain{
        {0x01, "Esc"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"}, {0x07, "6"}, {0x08, "7"},
        {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "-"}, {0x0D, "="}, {0x0E, "Backspace"}, {0x0F, "Tab"},
        {0x10, "Q"}, {0x11, "W"}, {0x12, "E"}, {0x13, "R"}, {0x14, "T"}, {0x15, "Y"}, {0x16, "U"}, {0x17, "I"},
        {0x18, "O"}, {0x19, "P"}, {0x1A, "["}, {0x1B, "]"}, {0x1C, "Enter"}, {0x1D, "Ctrl"}, {0x1E, "A"},
        {0x1F, "S"}, {0x20, "D"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"},
        {0x27, ";"}, {0x28, "'"}, {0x29, "`"}, {0x2A, "Shift"}, {0x2B, "\\"}, {0x2C, "Z"}, {0x2D, "X"},
        {0x2E, "C"}, {0x2F, "V"}, {0x30, "B"}, {0x31, "N"}, {0x32, "M"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
        {0x36, "Right Shift"}, {0x37, "Num *"}, {0x38, "Alt"}, {0x39, "Space"}, {0x3A, "Caps Lock"},
        {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"}, {0x41, "F7"},
        {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x45, "Pause"}, {0x46, "Scroll Lock"}, {0x47, "Num 7"},
        {0x48, "Num 8"}, {0x49, "Num 9"}, {0x4A, "Num -"}, {0x4B, "Num 4"}, {0x4C, "Num 5"}, {0x4D, "Num 6"},
        {0x4E, "Num +"}, {0x4F, "Num 1"}, {0x50, "Num 2"}, {0x51, "Num 3"}, {0x52, "Num 0"}, {0x53, "Num Del"},
        {0x54, "Sys Req"}, {0x56, "\\"}, {0x57, "F11"}, {0x58, "F12"}};
    // Keys that share a scan code with a key of the plain table and differ only in the extended
    // bit, plus the Windows and Application keys, which the plain table lacks.
    static const std::map<int, const char*> extended{
        {0x1C, "Num Enter"}, {0x1D, "Right Ctrl"}, {0x35, "Num /"}, {0x37, "Prnt Scrn"}, {0x38, "Right Alt"},
        {0x45, "Num Lock"}, {0x47, "Home"}, {0x48, "Up"}, {0x49, "Page Up"}, {0x4B, "Left"}, {0x4D, "Right"},
        {0x4F, "End"}, {0x50, "Down"}, {0x51, "Page Down"}, {0x52, "Insert"}, {0x53, "Delete"},
        {0x5B, "Left Windows"}, {0x5C, "Right Windows"}, {0x5D, "Application"}};
    // The mask drops the flag bits above the scan code, and any sign bits the shift brings in.
    // 0x001D0000 gives scan 0x1D in the plain table, "Ctrl"; 0x011D0000 also has bit 24 set and
    // gives "Right Ctrl". A code absent from the chosen table gives an empty name.
    const int scan = (keyData >> kScanShift) & kScanMask;
    const auto& table = (keyData & kExtendedBit) ? extended : plain;
    auto it = table.find(scan);
    return it == table.end() ? std::string() : it->second;
}

// The XKB layouts this desktop is configured with: XKB_DEFAULT_LAYOUT, else the system's
// keyboard settings (/etc/default/keyboard), else "us".
std::vector<TkitKeyboardLayout> ConfiguredLayouts()
{
    std::string layouts, variants;
    // The environment and the file are not mixed: once XKB_DEFAULT_LAYOUT is set, even to nothing,
    // the file is not read, and XKB_DEFAULT_VARIANT counts only together with it.
    if (const char* l = std::getenv("XKB_DEFAULT_LAYOUT")) {
        layouts = l;
        if (const char* v = std::getenv("XKB_DEFAULT_VARIANT"))
            variants = v;
    } else {
        std::ifstream in("/etc/default/keyboard");
        std::string line;
        // Gives the value of a KEY=value line, without its double quotes when they stand at both
        // ends: XKBLAYOUT="us,de" yields us,de. Lines for other keys, and commented lines, yield
        // nullopt. If a key occurs twice, the last line wins in the loop below.
        auto value = [](const std::string& l, const std::string& key) -> std::optional<std::string> {
            if (!l.starts_with(key + "="))
                return std::nullopt;
            std::string v = l.substr(key.size() + 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        };
        while (std::getline(in, line)) {
            if (auto v = value(line, "XKBLAYOUT"))
                layouts = *v;
            if (auto v = value(line, "XKBVARIANT"))
                variants = *v;
        }
    }
    if (layouts.empty())
        layouts = "us";
    return kitXkbLayouts(layouts, variants, "/usr/share/X11/xkb/rules/evdev.lst");
}

// Blocks the calling thread for up to half a second while it waits for the answer. No session bus,
// an error reply, a timeout or an empty reply all count as "not running".
bool DesktopScreenSaverActive()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                       "org.freedesktop.ScreenSaver", "GetActive");
    constexpr int kTimeoutMs = 500;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

// ---- the speaker ----

// The console's tone device, when this process may sound it; -1 otherwise.
int ConsoleToneDevice()
{
    // Opened once and kept for the life of the process; a failure is remembered too, so the choice
    // between console and audio output never changes between switching a tone on and off. The
    // trial KIOCSOUND with 0 makes no sound and shows whether the request is permitted, since
    // opening the device alone does not prove that.
    static const int fd = [] {
        int f = ::open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (f >= 0 && ::ioctl(f, KIOCSOUND, 0) != 0) {
            ::close(f);
            f = -1;
        }
        return f;
    }();
    return fd;
}

// A wave file of a tone: mono, 16-bit, whole periods filling about the given time.
std::string ToneWaveFile(uint32_t frequency, uint32_t milliseconds)
{
    constexpr uint32_t kRate = 22050;
    constexpr int16_t kAmplitude = 6000;
    constexpr uint32_t kMsPerSecond = 1000;
    // The period is a whole number of samples, so the pitch is rounded: 440 Hz gives 22050 / 440 =
    // 50 samples, which sounds at 441 Hz. At least two samples are needed for one high and one low
    // half.
    const uint32_t perPeriod = std::max<uint32_t>(2, kRate / std::max<uint32_t>(frequency, 1));
    // Whole periods let a looped file join end to start without a break in the wave. For 440 Hz
    // and 1000 ms this is 22050 / 50 = 441 periods, 22050 samples. The 64-bit product keeps long
    // durations from overflowing before the division, and a very short time still gets one period.
    const uint32_t periods = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{kRate} * milliseconds / kMsPerSecond / perPeriod));
    const uint32_t samples = periods * perPeriod;
    std::string wav;
    // Writes byte by byte, lowest first, as RIFF requires, whatever the byte order of the machine.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](uint16_t v) { wav += static_cast<char>(v & 0xFF); wav += static_cast<char>(v >> 8); };
    constexpr uint32_t kHeaderRest = 36, kFmtSize = 16;
    constexpr uint16_t kPcm = 1, kMono = 1, kBits = 16, kBytesPerSample = 2;
    wav += "RIFF"; u32(kHeaderRest + samples * kBytesPerSample); wav += "WAVEfmt ";
    u32(kFmtSize); u16(kPcm); u16(kMono); u32(kRate); u32(kRate * kBytesPerSample); u16(kBytesPerSample); u16(kBits);
    wav += "data"; u32(samples * kBytesPerSample);
    for (uint32_t i = 0; i < samples; ++i)  // a square wave, as the speaker makes
        u16(static_cast<uint16_t>((i % perPeriod) < perPeriod / 2 ? kAmplitude : -kAmplitude));
    // mkstemp creates the file and overwrites the six X characters in this string, so name then
    // holds the real path. The caller owns the file and must remove it.
    std::string name = kitGetTempDir() + "pelorin-tone-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    // A short write, as on a full disk, counts as failure; the partial file is removed and the
    // empty name tells the caller there is no tone to play.
    const bool ok = ::write(fd, wav.data(), wav.size()) == static_cast<ssize_t>(wav.size());
    ::close(fd);
    if (!ok) {
        (void)FileModel::RemoveByRule(name);
        return {};
    }
    return name;
}

// Starts a tone and returns at once; it lasts until SpeakerOffDevice or another tone. On the
// console the divisor goes straight to the driver, otherwise a one-second wave file is looped.
void SpeakerOnDevice(uint16_t divisor)
{
    if (const int fd = ConsoleToneDevice(); fd >= 0) {
        (void)::ioctl(fd, KIOCSOUND, static_cast<unsigned long>(divisor));
        return;
    }
    constexpr uint32_t kLoopMs = 1000;
    // Turns the divisor back into a frequency: 440 Hz arrives as 2711, and 1193181 / 2711 gives
    // 440 again. The lower bound of 1 avoids a division by zero.
    const std::string wav = ToneWaveFile(kTimerClock / std::max<uint16_t>(divisor, 1), kLoopMs);
    if (wav.empty())
        return;
    MMSystem::PlaySound(wav, MMSystem::SND_FILENAME | MMSystem::SND_ASYNC | MMSystem::SND_LOOP);
    // The order matters: the new sound starts first, then the old file goes, and only then is the
    // new name stored. Storing it earlier would make RemoveToneFile delete the file now playing.
    RemoveToneFile();  // the previous tone's, now stopped
    gToneFile = wav;
}

void SpeakerOffDevice()
{
    if (const int fd = ConsoleToneDevice(); fd >= 0) {
        (void)::ioctl(fd, KIOCSOUND, 0UL);
        return;
    }
    MMSystem::PlaySound(std::string(), MMSystem::SND_ASYNC);
    RemoveToneFile();
}

// Sounds one tone and returns when its time is over, on either path.
void SpeakerBeepDevice(uint32_t frequency, uint32_t milliseconds)
{
    if (frequency < kLowestTone)
        return;
    if (const int fd = ConsoleToneDevice(); fd >= 0) {
        // KDMKTONE takes the duration in the high word and the divisor in the low word: 440 Hz for
        // 200 ms is (200 << 16) | 2711, or 0x00C80A97. The frequency check above keeps the divisor
        // from spilling into the duration.
        const unsigned long tone = (static_cast<unsigned long>(milliseconds) << kScanShift) | (kTimerClock / frequency);
        (void)::ioctl(fd, KDMKTONE, tone);
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));  // the tone plays on its own
        return;
    }
    if (const std::string wav = ToneWaveFile(frequency, milliseconds); !wav.empty()) {
        // Played synchronously, because the file is removed right afterwards; an asynchronous call
        // could lose it while it is still being read.
        MMSystem::PlaySound(wav, MMSystem::SND_FILENAME | MMSystem::SND_SYNC);
        (void)FileModel::RemoveByRule(wav);
    }
}

std::string LayoutKey(uint32_t k)
{
    char key[96];
    // The formatted path is 58 characters long, well inside the buffer.
    std::snprintf(key, sizeof key, kLayoutKeyFormat, k);
    return key;
}

}  // namespace

// Only binds functions; the system is not asked anything until a member is called. A caller can
// therefore take this set, change one member and hand it to kitSetSystemServices.
TkitSystemServices kitDesktopServices()
{
    TkitSystemServices s;
    s.PlatformFacts = UnamePlatformFacts;
    s.EnvironmentVariable = Environment;
    s.Workgroup = DomainName;
    s.WorkArea = ScreenWorkArea;
    s.KeyDown = ModifierDown;
    s.LockOn = LockLedOn;
    s.KeyName = ScanCodeName;
    s.KeyboardLayouts = ConfiguredLayouts;
    s.ScreenSaverActive = DesktopScreenSaverActive;
    s.SpeakerOn = SpeakerOnDevice;
    s.SpeakerOff = SpeakerOffDevice;
    s.SpeakerBeep = SpeakerBeepDevice;
    return s;
}

TkitSystemServices kitSetSystemServices(TkitSystemServices services)
{
    // The old set is moved out before the new one is assigned, so the caller can pass it back
    // later to restore it. The version flags keep their values until kitGetWindowsVersion is
    // called again.
    TkitSystemServices old = std::move(Services());
    Services() = std::move(services);
    gShellVersion = 0;
    return old;
}

// Refers to the live set, not a snapshot: after kitSetSystemServices the same reference shows the
// new services.
const TkitSystemServices& kitSystemServices() { return Services(); }

uint16_t kitXkbLanguage(const std::string& layout)
{
    static const std::map<std::string, uint16_t> languages{
        {"us", 0x0409}, {"gb", 0x0809}, {"de", 0x0407}, {"at", 0x0C07}, {"ch", 0x0807}, {"fr", 0x040C},
        {"be", 0x080C}, {"ca", 0x0C0C}, {"es", 0x0C0A}, {"latam", 0x080A}, {"it", 0x0410}, {"nl", 0x0413},
        {"pt", 0x0816}, {"br", 0x0416}, {"se", 0x041D}, {"no", 0x0414}, {"dk", 0x0406}, {"fi", 0x040B},
        {"is", 0x040F}, {"ie", 0x1809}, {"ru", 0x0419}, {"ua", 0x0422}, {"pl", 0x0415}, {"cz", 0x0405},
        {"sk", 0x041B}, {"hu", 0x040E}, {"ro", 0x0418}, {"gr", 0x0408}, {"tr", 0x041F}, {"il", 0x040D},
        {"jp", 0x0411}, {"kr", 0x0412}, {"cn", 0x0804}, {"tw", 0x0404}, {"in", 0x0439}, {"ara", 0x0401},
        {"au", 0x0C09}, {"nz", 0x1409}, {"za", 0x1C09}};
    // The code must match exactly, in lower case and without a variant.
    auto it = languages.find(layout);
    return it == languages.end() ? 0 : it->second;
}

std::vector<TkitKeyboardLayout> kitXkbLayouts(const std::string& layouts, const std::string& variants,
                                             const std::string& evdevLst)
{
    // Display names: "! layout" lines "  code  Name", "! variant" lines "  variant  code: Name".
    std::map<std::string, std::string> layoutNames, variantNames;
    // If the file cannot be opened both maps stay empty, and the layouts are still listed, named
    // by their codes.
    std::ifstream in(evdevLst);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.starts_with("!")) {
            // Remembers which section the following lines belong to; lines of sections other than
            // "layout" and "variant" are read and dropped.
            section = Strings::Trim(line.substr(1));
            continue;
        }
        std::istringstream words(line);
        std::string code;
        if (!(words >> code))
            continue;
        std::string rest;
        std::getline(words, rest);
        rest = Strings::Trim(rest);
        if (section == "layout") {
            layoutNames.emplace(code, rest);
        } else if (section == "variant") {
            // A line "neo  de: German (Neo 2)" has the code neo and the rest "de: German (Neo 2)",
            // stored under "de(neo)". The layout must be part of the key because different layouts
            // use the same variant names.
            const size_t colon = rest.find(':');
            if (colon != std::string::npos)
                variantNames.emplace(rest.substr(0, colon) + "(" + code + ")", Strings::Trim(rest.substr(colon + 1)));
        }
    }
    StringLists::TStringList codes, kinds;
    kitParseString(layouts, ",", codes);
    kitParseString(variants, ",", kinds);
    std::vector<TkitKeyboardLayout> out;
    for (int i = 0; i < codes.Count(); ++i) {
        const std::string code = Strings::Trim(codes[i]);
        // Variants pair with layouts by position, and a variant list that is too short leaves the
        // remaining layouts plain. An empty layout entry is skipped but still uses up its
        // position, so later pairs do not shift.
        const std::string variant = i < kinds.Count() ? Strings::Trim(kinds[i]) : std::string();
        if (code.empty())
            continue;
        const uint32_t language = kitXkbLanguage(code);
        TkitKeyboardLayout l;
        if (variant.empty()) {
            // A plain layout repeats its language in both words: "de" gives 0x04070407.
            l.Handle = (language << 16) | language;
            auto it = layoutNames.find(code);
            l.Name = it == layoutNames.end() ? code : it->second;
        } else {
            // A variant has the top four bits set and its one-based list position below them:
            // "neo" as the second entry, for "de", gives 0xF0020407. The position keeps two
            // variants of one language apart.
            l.Handle = ((kVariantFlags >> 16 | static_cast<uint32_t>(i + 1)) << 16) | language;
            auto it = variantNames.find(code + "(" + variant + ")");
            l.Name = it == variantNames.end() ? code + " (" + variant + ")" : it->second;
        }
        // The names are UTF-8; the library's texts are code page 1252.
        std::string ansi;
        const QString u = QString::fromUtf8(l.Name.c_str());
        // Goes by whole code points, so a character beyond 16 bits becomes a single question mark
        // instead of two.
        for (char32_t cp : u.toUcs4()) {
            const int b = CodePages::UnicodeToAnsi(cp);
            ansi += b < 0 ? '?' : static_cast<char>(b);
        }
        l.Name = ansi;
        out.push_back(std::move(l));
    }
    return out;
}

std::string kitGetEnvVar(const std::string& Name)
{
    if (!Services().EnvironmentVariable || Name.empty())
        return {};
    return Services().EnvironmentVariable(Name).value_or(std::string());
}

// Scans left to right for pairs of percent signs. Values are appended without being scanned again,
// so a percent sign inside a value is not expanded and a variable that mentions itself cannot
// loop.
std::string kitExpandEnvStr(const std::string& S)
{
    std::string out;
    size_t i = 0;
    while (i < S.size()) {
        const size_t open = S.find('%', i);
        if (open == std::string::npos)
            break;
        const size_t close = S.find('%', open + 1);
        if (close == std::string::npos)
            break;
        const std::string name = S.substr(open + 1, close - open - 1);
        std::optional<std::string> value;
        if (!name.empty() && Services().EnvironmentVariable)
            value = Services().EnvironmentVariable(name);
        if (value) {
            out += S.substr(i, open - i) + *value;
            i = close + 1;
        } else {
            // Not a variable: the first '%' stays, and the second may open a reference.
            out += S.substr(i, close - i);
            // Continues at the second percent sign, not after it. With NOPE unset and HOME set to
            // /root, "%NOPE%HOME%" copies "%NOPE", then reads "%HOME%" and ends as "%NOPE/root".
            // Since close is always past i, the loop ends.
            i = close;
        }
    }
    // Takes the rest after the last reference, including a lone percent sign with no partner.
    out += S.substr(i);
    return out;
}

std::string kitGetWorkgroupName()
{
    return CodePages::AnsiUpperCase(Services().Workgroup ? Services().Workgroup() : std::string());
}

Types::TRect kitGetWorkAreaRect() { return Services().WorkArea ? Services().WorkArea() : Types::TRect{}; }

Controls::TShiftState kitGetShiftState()
{
    Controls::TShiftState s = 0;
    if (!Services().KeyDown)
        return s;
    if (Services().KeyDown(kVkShift))
        s |= Controls::ssShift;
    if (Services().KeyDown(kVkControl))
        s |= Controls::ssCtrl;
    if (Services().KeyDown(kVkMenu))
        s |= Controls::ssAlt;
    return s;
}

std::string kitGetKeyText(int32_t Key) { return Services().KeyName ? Services().KeyName(Key) : std::string(); }

int32_t kitGetLayoutID(int32_t Layout)
{
    // Variant handles are negative as int32_t; the unsigned form makes the shift below bring in
    // zeros.
    const auto handle = static_cast<uint32_t>(Layout);
    const uint32_t language = handle & kLanguageMask;
    // With the top four bits clear the language is the whole answer: 0x04070407 gives 0x0407,
    // without touching the registry.
    if ((handle & kVariantFlags) == 0)
        return static_cast<int32_t>(language);
    char wanted[8];
    // The variant number as four hex digits, the form it is compared in: 0xF0020407 gives "0002".
    std::snprintf(wanted, sizeof wanted, "%.4x", (handle >> 16) & kVariantNumberMask);
    for (uint32_t i = 1; i <= kLayoutKeyCount; ++i) {
        // Tries the keys of this language in turn, 00010407, 00020407 and so on for German, and
        // returns the first whose "layout id" matches. If none does, the plain language is the
        // answer, after as many as 255 registry reads.
        const uint32_t k = (i << 16) | language;
        try {
            if (kitRegReadStringDef(Registry::HKEY_LOCAL_MACHINE, LayoutKey(k), "layout id", "") == wanted)
                return static_cast<int32_t>(k);
        } catch (const Registry::ERegistryException&) {
            return static_cast<int32_t>(language);  // a damaged or odd registry knows no variant
        }
    }
    return static_cast<int32_t>(language);
}

// Appends without clearing, so earlier lines of the list remain. The object of each line is the
// handle itself stored in a pointer; it must be cast back to a number, never dereferenced or
// freed.
void kitGetKeyboardLayoutList(StringLists::TStrings* List)
{
    if (!List || !Services().KeyboardLayouts)
        return;
    for (const auto& l : Services().KeyboardLayouts())
        if (!l.Name.empty())
            List->AddObject(l.Name, reinterpret_cast<void*>(static_cast<uintptr_t>(l.Handle)));
}

bool kitIsCapsLock() { return Services().LockOn && Services().LockOn(kVkCapital); }
bool kitIsNumLock() { return Services().LockOn && Services().LockOn(kVkNumLock); }
bool kitIsScrollLock() { return Services().LockOn && Services().LockOn(kVkScroll); }

bool kitIsScreenSaverRunning() { return Services().ScreenSaverActive && Services().ScreenSaverActive(); }

void kitSound(uint32_t Freq)
{
    if (Freq < kLowestTone || !Services().SpeakerOn)
        return;
    Services().SpeakerOn(static_cast<uint16_t>(kTimerClock / Freq));
}

void kitNoSound()
{
    if (Services().SpeakerOff)
        Services().SpeakerOff();
}

// Waits for Duration on the 9x platform, where the tone is switched on and off by hand; on NT the
// service does the timing. With no platform facts the platform is 0 and the call returns at once,
// silent.
void kitSpeakerBeep(uint32_t Freq, uint32_t Duration)
{
    const int platform = Services().PlatformFacts ? Services().PlatformFacts().PlatformId : 0;
    if (platform == kitPlatformWin9x) {
        kitSound(Freq);
        std::this_thread::sleep_for(std::chrono::milliseconds(Duration));
        kitNoSound();
    } else if (platform == kitPlatformNT && Services().SpeakerBeep) {
        Services().SpeakerBeep(Freq, Duration);
    }
}

TkitWindowsVersion kitGetWindowsVersion()
{
    // The zeros are spelled out because a default TkitPlatformFacts would claim NT 5.2; without
    // the service the version must come out as wvUnknown.
    const TkitPlatformFacts f = Services().PlatformFacts ? Services().PlatformFacts() : TkitPlatformFacts{0, 0, 0, {}, 0};
    TkitWindowsVersion v = wvUnknown;
    if (f.PlatformId == kitPlatformWin9x) {
        IsWin9x = true;
        // Trimmed because the text may carry spaces around the letter that tells the second
        // editions apart: " B" with minor 0 is wvWin95OSR2.
        const std::string sp = Strings::Trim(f.ServicePack);
        if (f.Minor == kMinor95)
            v = sp == "B" ? wvWin95OSR2 : wvWin95;
        else if (f.Minor == kMinor98)
            v = sp == "A" ? wvWin98SE : wvWin98;
        else if (f.Minor == kMinorME)
            v = wvWinME;
    } else if (f.PlatformId == kitPlatformNT) {
        IsWinNT = true;
        if (f.Major == kMajorNT3)
            v = wvWinNT3;
        else if (f.Major == kMajorNT4)
            v = wvWinNT4;
        else if (f.Major == kMajorNT5)
            v = f.Minor == kMinorXP ? wvWinXP : f.Minor == kMinor2003 ? wvWin2003 : wvWin2000;
    }
    IsWin95 = v == wvWin95;
    IsWin95OSR2 = v == wvWin95OSR2;
    IsWin98 = v == wvWin98;
    IsWin98SE = v == wvWin98SE;
    IsWinME = v == wvWinME;
    IsWinNT3 = v == wvWinNT3;
    IsWinNT4 = v == wvWinNT4;
    IsWin2K = IsWin2000 = v == wvWin2000;
    IsWinXP = v == wvWinXP;
    IsWin2003 = v == wvWin2003;
    // These comparisons rely on the order of TkitWindowsVersion, where wvWinNT4 stands before
    // wvWin98 and wvWinME before wvWin2000; a new enumerator must be placed accordingly. wvUnknown
    // is the lowest value, so it is tested separately: NT with major version 6 is unknown to the
    // probe and counts as higher than everything named.
    IsWin98orHigher = v >= wvWin98 || v == wvUnknown;
    IsWin2000orHigher = v >= wvWin2000 || v == wvUnknown;
    IsWinXPorHigher = v >= wvWinXP || v == wvUnknown;
    return v;
}

// Compares without regard to case. A registry error and an unrecognised text both end as
// ptUnknown, so callers need not catch anything for the registry's own exception type.
TkitNtProductType kitNtProductType()
{
    std::string type;
    try {
        type = kitRegReadStringDef(Registry::HKEY_LOCAL_MACHINE, kProductOptionsKey, "ProductType", "");
    } catch (const Registry::ERegistryException&) {
        return ptUnknown;
    }
    if (Strings::SameTextAscii(type, "WinNT"))
        return ptWorkStation;
    if (Strings::SameTextAscii(type, "ServerNT"))
        return ptServer;
    if (Strings::SameTextAscii(type, "LanmanNT"))
        return ptAdvancedServer;
    return ptUnknown;
}

uint32_t kitGetShellVersion()
{
    // Asked once and then kept. As 0 also means "not read yet", a service that answers 0 is asked
    // again on each call.
    if (gShellVersion == 0 && Services().PlatformFacts)
        gShellVersion = Services().PlatformFacts().ShellVersion;
    return gShellVersion;
}

}  // namespace Kitsysutils
