// The display services of the renderer: pixel formats by depth and by the high-colour probe,
// the CPU feature word, scan-line sizes, work bitmaps of every format, palettes, versions.
#include <gtest/gtest.h>

#include <QScreen>
#include <QGuiApplication>

#include "effects/teRender.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DisplayFormatTestSource {

using namespace teRender;
using Graphics::TPixelFormat;

namespace {

// The tests change display settings that outlive their bodies, so FinalizeUnit runs after each
// one. It also runs when an ASSERT has left a body early, because gtest calls TearDown either way.
class DisplayFormat : public ::testing::Test {
protected:
    void TearDown() override { FinalizeUnit(); }
};

}  // namespace

// The format can fall back while the depth does not: for 48 bits the format is pf24bit, yet
// CachedBitsPerPixel still reads 48.
TEST_F(DisplayFormat, DepthsMapToPixelFormatsAndUnusualDepthsGive24Bits)
{
    const struct {
        int bits;
        TPixelFormat format;
    } cases[] = {{1, TPixelFormat::pf1bit},   {4, TPixelFormat::pf4bit},   {8, TPixelFormat::pf8bit},
                 {15, TPixelFormat::pf15bit}, {24, TPixelFormat::pf24bit}, {32, TPixelFormat::pf32bit},
                 {2, TPixelFormat::pf24bit},  {48, TPixelFormat::pf24bit}};
    for (const auto& c : cases) {
        SetScreenBitsPerPixelOverride(c.bits);
        // The refresh has to come first. It takes in the override just set, and the checks below
        // read the cached depth without refreshing it.
        EXPECT_EQ(ScreenPixelFormat(true), c.format) << c.bits;
        EXPECT_EQ(CachedBitsPerPixel, c.bits);
        EXPECT_EQ(IsPaletteDisplay(false), c.bits == 8);
        // Palette and direct colour are not opposites: depths 1, 2 and 4 answer false to both
        // questions, 8 only to the palette one, and 15 and above only to this one.
        EXPECT_EQ(IsDirectColorDisplay(false), c.bits > 8);
    }
}

// Sixteen bits per pixel is ambiguous, since green may hold five bits (RGB555) or six (RGB16,
// which is 565). The depth stays 16 throughout, so only the probe surface can change the answer.
TEST_F(DisplayFormat, SixteenBitScreensAreClassifiedByTheProbeOnlyOnRefresh)
{
    SetScreenBitsPerPixelOverride(16);
    SetHighColorProbeSurface(QImage::Format_RGB555);
    EXPECT_EQ(ScreenPixelFormat(true), TPixelFormat::pf15bit);
    // Swapping the surface does not itself drop the cached format; the new layout shows only at
    // the next call with true.
    SetHighColorProbeSurface(QImage::Format_RGB16);
    // Without a refresh the cached format stands.
    EXPECT_EQ(ScreenPixelFormat(false), TPixelFormat::pf15bit);
    EXPECT_EQ(ScreenPixelFormat(true), TPixelFormat::pf16bit);
    EXPECT_EQ(PixelFormatBits(TPixelFormat::pfCustom), 16);
}

TEST_F(DisplayFormat, ProbeCountsDistinctGreensAbove32AsSixBitGreen)
{
    // Round trips that keep n distinct green levels.
    auto levels = [](int n) {
        // A static needs no capture, so the inner lambda can use it and still convert to a plain
        // function pointer. The count travels this way because the context argument is null.
        static int keep;
        keep = n;
        // For g from 0 to 255 the integer division yields the values 0 to keep - 1. With keep 33,
        // g = 255 gives 8415 / 256 = 32, so 33 levels survive; with keep 32 it gives 31, so 32
        // survive.
        return ProbeHighColorFormat([](int g, void*) { return g * keep / 256; }, nullptr);
    };
    EXPECT_EQ(levels(32), TPixelFormat::pf15bit);
    // The smallest count that five bits cannot hold, which pins the threshold from above as 32
    // does from below.
    EXPECT_EQ(levels(33), TPixelFormat::pf16bit);
    EXPECT_EQ(levels(64), TPixelFormat::pf16bit);
    EXPECT_EQ(levels(256), TPixelFormat::pf16bit);
}

TEST_F(DisplayFormat, ThisMachinesScreenAndProcessor)
{
    InitializeUnit();
    QScreen* s = QGuiApplication::primaryScreen();
    // Stops the test here on failure, because the next check dereferences the pointer.
    ASSERT_NE(s, nullptr);
    // No override is set in this test, so the refreshed depth has to agree with what Qt reports
    // for the primary screen.
    EXPECT_EQ(ScreenBitsPerPixel(true), s->depth());
    const TPixelFormat f = ScreenPixelFormat(true);
    EXPECT_NE(f, TPixelFormat::pfDevice);
    std::printf("screen: %d bits per pixel, format %d\n", CachedBitsPerPixel, static_cast<int>(f));
    const uint32_t features = ProbeCpuFeatures();
    std::printf("CPU feature word: 0x%04X\n", features);
#if defined(__x86_64__)
    // Every x86-64 processor has CPUID, TSC, CMOV, MMX and SSE.
    const uint32_t baseline = kCpuidPresent | kCpuidStandard | kCpuidExtended | kCpuTsc | kCpuMmx | kCpuCmov |
                              kCpuMmxExt | kCpuSse;
    // Masked, because a processor may report more than the baseline and those extra bits must not
    // fail the test.
    EXPECT_EQ(features & baseline, baseline);
    // Nothing in this test passes the word to InitCpuFlags, so both flags must have been filled in
    // before this point.
    EXPECT_TRUE(CpuHasMmx);
    EXPECT_TRUE(CpuHasMmxExt);
#endif
}

namespace {

// The answers a pretend processor gives to CPUID. The case table fills it by position, so
// reordering the fields would silently change the meaning of its rows; fields a row leaves out
// keep these defaults.
struct TScriptedCpu {
    bool cpuid = true;
    // Must hold at least 12 characters, as ScriptedCpuid copies exactly that many bytes out of it.
    std::string vendor = "GenuineIntel";
    // The default maxExtended names only the leaf that reports the limit, so a row without
    // extended values describes a processor with no feature leaf at 0x80000001.
    uint32_t maxLeaf = 1, signature = 0, edx1 = 0, maxExtended = 0x80000000u, edxExt = 0;
};

// Stands in for the CPUID instruction and reads its answers from the TScriptedCpu behind ctx.
// False means the instruction does not exist, and r is then left untouched.
bool ScriptedCpuid(uint32_t leaf, TCpuidRegs& r, void* ctx)
{
    const auto& cpu = *static_cast<TScriptedCpu*>(ctx);
    if (!cpu.cpuid)
        return false;
    // Cleared first, so registers a leaf does not set, and leaves not handled below, read as zero.
    r = {};
    if (leaf == 0) {
        r.Eax = cpu.maxLeaf;
        // CPUID returns the vendor in the order EBX, EDX, ECX: "GenuineIntel" is split into
        // "Genu", "ineI" and "ntel".
        std::memcpy(&r.Ebx, cpu.vendor.data(), 4);
        std::memcpy(&r.Edx, cpu.vendor.data() + 4, 4);
        std::memcpy(&r.Ecx, cpu.vendor.data() + 8, 4);
    } else if (leaf == 1) {
        r.Eax = cpu.signature;
        r.Edx = cpu.edx1;
    } else if (leaf == 0x80000000u) {
        r.Eax = cpu.maxExtended;
    } else if (leaf == 0x80000001u) {
        r.Edx = cpu.edxExt;
    }
    return true;
}

}  // namespace

// Each row turns scripted registers into a feature word. The K6-2 and Cyrix rows share signature
// 0x58C and extended bit 22, but only the AMD one gains 0x200 and 0x800, so those bits depend on
// the vendor. The Pentium III row expects 0x200 without any extended leaf.
TEST_F(DisplayFormat, CpuFeatureWordFromCpuidRegisters)
{
    // Bit positions in EDX of leaf 1, not in the resulting word: MMX is bit 23 here but 0x20 in
    // the expected values.
    constexpr uint32_t kTsc = 1u << 4, kMtrr = 1u << 12, kCmov = 1u << 15, kMmx = 1u << 23, kSse = 1u << 25;
    const struct {
        const char* what;
        TScriptedCpu cpu;
        uint32_t expected;
    } cases[] = {
        {"no CPUID", {false}, 0},
        {"no standard leaves", {true, "GenuineIntel", 0}, kCpuidPresent},
        {"Pentium MMX", {true, "GenuineIntel", 1, 0x543, kTsc | kMmx}, 0x1 | 0x2 | 0x10 | 0x20},
        {"Pentium III", {true, "GenuineIntel", 2, 0x673, kTsc | kMmx | kCmov | kSse | kMtrr},
         0x1 | 0x2 | 0x10 | 0x20 | 0x40 | 0x200 | 0x400 | 0x1000},
        {"AMD K6-2", {true, "AuthenticAMD", 1, 0x58C, kTsc | kMmx, 0x80000001u, (1u << 31) | (1u << 22)},
         0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x80 | 0x200 | 0x800},
        {"Athlon", {true, "AuthenticAMD", 1, 0x621, kTsc | kMmx | kCmov, 0x80000001u, (1u << 31) | (1u << 30)},
         0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100},
        {"AMD bits on another vendor", {true, "CyrixInstead", 1, 0x58C, kMmx, 0x80000001u, (1u << 30) | (1u << 22)},
         0x1 | 0x2 | 0x4 | 0x20},
    };
    // Copied rather than referenced, because the table is const and the probe takes its context as
    // a pointer to non-const.
    for (auto c : cases) {
        const uint32_t word = ProbeCpuFeatures(ScriptedCpuid, &c.cpu);
        EXPECT_EQ(word, c.expected) << c.what;
        // Overwrites the flags on every row, so a flag left set by an earlier row would show up as
        // a failure in a later one.
        InitCpuFlags(word);
        EXPECT_EQ(CpuHasMmx, (c.expected & 0x20) != 0) << c.what;
        EXPECT_EQ(CpuHasMmxExt, (c.expected & 0x200) != 0) << c.what;
    }
}

TEST_F(DisplayFormat, ScanLineSizes)
{
    // Widths are rounded up to whole alignment units in bits, then turned into bytes. One 24-bit
    // pixel fills 32 bits, or 4 bytes; 33 one-bit pixels need 64 bits, or 8 bytes; seven 4-bit
    // pixels take 28 bits, which 16-bit alignment raises to 32, or 4 bytes. Formats without a
    // fixed depth give 0.
    const struct {
        int width;
        TPixelFormat format;
        int align, bytes;
    } cases[] = {{1, TPixelFormat::pf24bit, 32, 4},  {33, TPixelFormat::pf1bit, 32, 8},  {10, TPixelFormat::pfDevice, 32, 0},
                 {10, TPixelFormat::pfCustom, 32, 0}, {3, TPixelFormat::pf15bit, 32, 8}, {5, TPixelFormat::pf8bit, 8, 5},
                 {7, TPixelFormat::pf4bit, 16, 4},    {3, TPixelFormat::pf32bit, 32, 12}};
    for (const auto& c : cases) {
        Graphics::TBitmap bmp;
        // Only the size is set on the bitmap; the format under test goes in as an argument.
        bmp.SetSize(c.width, 1);
        EXPECT_EQ(ScanlineBytes(bmp, c.format, c.align), c.bytes) << c.width << " " << static_cast<int>(c.format);
    }
}

TEST_F(DisplayFormat, WorkBitmapsOfEveryFormat)
{
    const TPixelFormat formats[] = {TPixelFormat::pfDevice, TPixelFormat::pf1bit,  TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                                    TPixelFormat::pf16bit,  TPixelFormat::pf24bit, TPixelFormat::pf32bit};
    for (TPixelFormat f : formats) {
        Graphics::TBitmap bmp;
        // Width 13 makes the row padding matter: 24-bit rows hold 39 bytes and are padded to 40,
        // 8-bit rows hold 13 and are padded to 16.
        SetupWorkBitmap(bmp, {}, 13, 7, f);
        EXPECT_EQ(bmp.Width(), 13);
        EXPECT_EQ(bmp.Height(), 7);
        // pfDevice is replaced by a concrete format on creation. The row check below needs that
        // stored format, because ScanlineBytes answers 0 for pfDevice.
        const TPixelFormat stored = f == TPixelFormat::pfDevice ? Graphics::kDevicePixelFormat : f;
        EXPECT_EQ(bmp.PixelFormat(), stored);
        EXPECT_EQ(bmp.Monochrome(), f == TPixelFormat::pf1bit);
        // Rows are laid out as the effects compute them (32-bit aligned).
        EXPECT_EQ(bmp.BytesPerScanLine(), ScanlineBytes(bmp, stored, 32)) << static_cast<int>(f);
        // Rows follow each other downwards in memory without gaps, so the difference is positive
        // and equals one stride.
        EXPECT_EQ(bmp.ScanLine(1) - bmp.ScanLine(0), bmp.BytesPerScanLine());
    }
    // An 8-bit bitmap gets the system palette, or the one given; other formats ignore it.
    Graphics::TBitmap eight;
    SetupWorkBitmap(eight, {}, 4, 4, TPixelFormat::pf8bit);
    EXPECT_EQ(eight.Palette(), SystemPaletteCopy());
    EXPECT_EQ(SystemPaletteCopy().size(), 256u);
    const TPaletteColors own = {Colors::clRed, Colors::clBlue, Colors::clLime};
    SetupWorkBitmap(eight, own, 4, 4, TPixelFormat::pf8bit);
    // The three entries stay as given; a short palette is not filled up to 256.
    EXPECT_EQ(eight.Palette(), own);
    Graphics::TBitmap direct;
    SetupWorkBitmap(direct, own, 4, 4, TPixelFormat::pf24bit);
    EXPECT_TRUE(direct.Palette().empty());
    // Formats no bitmap can hold are refused with a message.
    for (TPixelFormat f : {TPixelFormat::pf4bit, TPixelFormat::pfCustom}) {
        Graphics::TBitmap none;
        EXPECT_THROW(SetupWorkBitmap(none, {}, 4, 4, f), Graphics::EInvalidGraphicOperation);
    }
}

TEST_F(DisplayFormat, SolidBitmapTakesTheControlsColourForNone)
{
    ExtCtrls::TPanel panel(nullptr);
    panel.SetColor(Colors::clYellow);
    for (TPixelFormat f : {TPixelFormat::pf8bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit}) {
        auto own = CreateSolidBitmap(&panel, 5, 3, Colors::clNone, {}, f);
        // The last pixel of the 5 by 3 bitmap, so the fill must reach the far corner. In 8 bits
        // this also needs the exact colour in the default palette.
        EXPECT_EQ(own->Canvas().Pixel(4, 2), Colors::clYellow);
        auto given = CreateSolidBitmap(&panel, 5, 3, Colors::clRed, {}, f);
        EXPECT_EQ(given->Canvas().Pixel(0, 0), Colors::clRed);
        EXPECT_EQ(given->PixelFormat(), f);
    }
}

namespace {

// A panel that supplies a palette through TPaletteOwner. The plain panel at the top of the tree
// does not implement it and never appears in the log.
class TPalettedPanel : public ExtCtrls::TPanel, public TPaletteOwner {
public:
    explicit TPalettedPanel(Classes::TComponent* owner, TPaletteColors palette)
        : ExtCtrls::TPanel(owner), palette_(std::move(palette))
    {
    }
    TPaletteColors GetPalette() const override { return palette_; }

private:
    TPaletteColors palette_;
};

}  // namespace

TEST_F(DisplayFormat, PalettesAreRealisedOnlyOnPaletteDisplaysFirstOneInTheForeground)
{
    ExtCtrls::TPanel top(nullptr);
    auto* first = new TPalettedPanel(&top, {Colors::clRed});
    first->SetParent(&top);
    auto* hidden = new TPalettedPanel(&top, {Colors::clGreen});
    hidden->SetParent(&top);
    hidden->SetVisible(false);
    auto* last = new TPalettedPanel(&top, {Colors::clBlue});
    last->SetParent(&top);
    std::vector<std::pair<TColor, bool>> log;
    // Each panel's one-colour palette identifies it in the log. The log is captured by reference,
    // so the observer must not be called once this test has returned.
    SetRealizeObserver([&](Controls::TControl*, const TPaletteColors& p, bool background) {
        log.emplace_back(p.at(0), background);
    });
    SetScreenBitsPerPixelOverride(32);
    // The override takes effect through this refresh; without it the palette code would go on
    // using the depth cached before.
    ScreenBitsPerPixel(true);
    EXPECT_FALSE(RealizeControlPalettes(&top, false));
    EXPECT_TRUE(log.empty());
    SetScreenBitsPerPixelOverride(8);
    ScreenBitsPerPixel(true);
    EXPECT_TRUE(RealizeControlPalettes(&top, false));
    // Children from the last to the first; hidden ones are left out.
    const std::vector<std::pair<TColor, bool>> expected = {{Colors::clBlue, false}, {Colors::clRed, true}};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(RealizeControlPalettes(nullptr, false));
}

TEST_F(DisplayFormat, VersionsClassNamesAndLibraryVersion)
{
    using V = TTEWinVersion;
    using P = TPlatformId;
    // The platform is decided before the numbers: 4.0 is teWin95 on Windows9x but teWinNT on
    // WindowsNT. A minor version between known releases, such as 4.3, or a negative one gives
    // teWinUnknown.
    const struct {
        TSystemVersion v;
        V expected;
    } cases[] = {
        {{P::Win32s, 3, 11, ""}, V::teWin32s},    {{P::Windows9x, 4, 0, ""}, V::teWin95},
        {{P::Windows9x, 4, 10, " A "}, V::teWin98}, {{P::Windows9x, 4, 10, "A"}, V::teWin98SE},
        {{P::Windows9x, 4, 10, ""}, V::teWin98},  {{P::Windows9x, 4, 90, ""}, V::teWinME},
        {{P::Windows9x, 4, 3, ""}, V::teWinUnknown}, {{P::WindowsNT, 4, 0, ""}, V::teWinNT},
        {{P::WindowsNT, 3, 51, ""}, V::teWinNT},  {{P::WindowsNT, 5, 0, ""}, V::teWin2000},
        {{P::WindowsNT, 5, 1, ""}, V::teWinXP},   {{P::WindowsNT, 5, 2, ""}, V::teWinFuture},
        {{P::WindowsNT, 6, 0, ""}, V::teWinFuture}, {{P::WindowsNT, 5, -1, ""}, V::teWinUnknown},
        {{P::Other, 1, 0, ""}, V::teWinUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinVersionOf(c.v), c.expected) << c.v.Major << "." << c.v.Minor;
        // Only XP and what came after it count as XP or later.
        const bool xpOrLater = c.v.Platform == P::WindowsNT && (c.v.Major > 5 || (c.v.Major == 5 && c.v.Minor >= 1));
        EXPECT_EQ(IsWinXPOrLater(WinVersionOf(c.v)), xpOrLater) << c.v.Major << "." << c.v.Minor;
    }
    EXPECT_FALSE(IsWinXPOrLater(V::teWinUnknown));
    // This system answers as the newest family the transitions know.
    EXPECT_EQ(DetectWinVersion(), V::teWinFuture);
    EXPECT_TRUE(IsWinXPOrLater());

    EXPECT_TRUE(ClassOrAncestorNamed(Forms::TForm::StaticClass(), "TWinControl"));
    // Names are compared without regard to case.
    EXPECT_TRUE(ClassOrAncestorNamed(Forms::TForm::StaticClass(), "tform"));
    // The root class never matches, not even when it is the class being asked about, as the next
    // line shows.
    EXPECT_FALSE(ClassOrAncestorNamed(Forms::TForm::StaticClass(), "TObject"));
    EXPECT_FALSE(ClassOrAncestorNamed(Classes::TObject::StaticClass(), "TObject"));
    EXPECT_FALSE(ClassOrAncestorNamed(Forms::TForm::StaticClass(), "TGraphicControl"));
    EXPECT_EQ(EffectsVersion(), "Version 3.3");
}

}  // namespace DisplayFormatTestSource
