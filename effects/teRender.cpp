/*
 * Renders a window and its children into a bitmap and measures the display and processor the
 * effects adapt to. A registry maps class names to flags that say how a window's frame and inside
 * are painted. ResolveRenderEntry looks the class up, settles open choices and records a refresh
 * marker; TRenderWalk paints by those flags, parents before children; RefreshWindowTree afterwards
 * repaints what the markers ask for and drops them. Registry, markers and cached display format
 * are shared without locks. Registry lookups start the unit on demand, which needs a
 * QGuiApplication.
 */
#include "effects/teRender.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTextDocument>
#include <QScreen>
#include <QTextEdit>

#include <cstring>
#include <exception>
#include <strings.h>
#include <unordered_map>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TE_HAVE_CPUID 1
#endif

#include "framework/runtime/core/Preconditions.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/PaintRedirect.h"
#include "framework/visual/text/QtText.h"

namespace teRender {

using Controls::TControl;
using Controls::TWinControl;

// Stays 0 until a call with Refresh set measures the display; calls without Refresh return
// whatever was measured last.
int CachedBitsPerPixel = 0;
TPixelFormat CachedPixelFormat = TPixelFormat::pfDevice;
bool CpuHasMmx = false;
bool CpuHasMmxExt = false;

namespace {

constexpr int kPaletteDisplayBits = 8;
constexpr int kProbeSize = 10;
constexpr int kGreenLevels = 256;
// A 5-bit green channel keeps 32 distinct levels; more means a 6-bit one.
constexpr int kFiveBitGreenLevels = 32;
constexpr int kBitsPerByte = 8;
constexpr const char* kVersionText = "Version 3.3";

// 0 stands for no override, since ScreenBitsPerPixel accepts positive values alone.
int g_bitsOverride = 0;
// Format_Invalid stands for no override; the probe then measures a pixmap.
QImage::Format g_probeSurfaceOverride = QImage::Format_Invalid;
bool g_started = false;

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The class name of a window: its framework class, else its Qt class.
std::string WindowClassName(const QWidget* w)
{
    if (auto* c = dynamic_cast<const TControl*>(w))
        return c->ClassName();
    return w->metaObject()->className();
}

bool IsRenderWindowName(const std::string& name) { return SameText(name, kRenderWindowClassName); }

// The child windows of w from the bottom of the stacking order to the top.
std::vector<QWidget*> ChildWindowsOf(const QWidget* w)
{
    std::vector<QWidget*> out;
    // Qt keeps child widgets in stacking order, lowest first. Dialogs owned by w are among its
    // children too, but they are windows of their own on the screen and are left out.
    for (QObject* o : w->children())
        if (o->isWidgetType()) {
            auto* c = static_cast<QWidget*>(o);
            if (!c->isWindow())
                out.push_back(c);
        }
    return out;
}

}  // namespace

// ---- Display format and work bitmaps ---------------------------------------------------

void SetScreenBitsPerPixelOverride(int bits) { g_bitsOverride = bits; }
void SetHighColorProbeSurface(QImage::Format surface) { g_probeSurfaceOverride = surface; }

int ScreenBitsPerPixel(bool Refresh)
{
    if (Refresh) {
        // An override goes before the primary screen's depth; the device format serves when there
        // is no screen.
        if (g_bitsOverride > 0)
            CachedBitsPerPixel = g_bitsOverride;
        else if (QScreen* s = QGuiApplication::primaryScreen())
            CachedBitsPerPixel = s->depth();
        else
            CachedBitsPerPixel = Graphics::BitsPerPixel(Graphics::kDevicePixelFormat);
    }
    return CachedBitsPerPixel;
}

TPixelFormat ScreenPixelFormat(bool Refresh)
{
    switch (ScreenBitsPerPixel(Refresh)) {
    case 1: CachedPixelFormat = TPixelFormat::pf1bit; break;
    case 4: CachedPixelFormat = TPixelFormat::pf4bit; break;
    case 8: CachedPixelFormat = TPixelFormat::pf8bit; break;
    case 15: CachedPixelFormat = TPixelFormat::pf15bit; break;
    // A depth of 16 may mean 5 or 6 bits of green, so the channel is probed. Without Refresh the
    // cached answer stays, which saves 256 round trips per call.
    case 16:
        if (Refresh)
            CachedPixelFormat = ProbeHighColorFormat();
        break;
    case 24: CachedPixelFormat = TPixelFormat::pf24bit; break;
    case 32: CachedPixelFormat = TPixelFormat::pf32bit; break;
    // Depths not listed, such as 30, are treated as 24-bit.
    default: CachedPixelFormat = TPixelFormat::pf24bit; break;
    }
    return CachedPixelFormat;
}

TPixelFormat ProbeHighColorFormat(TGreenRoundTrip roundTrip, void* context)
{
    // Counts the distinct green levels that survive a round trip. last starts at 255, so reading 0
    // for g = 0 already counts as a change: a 5-bit channel gives 32 and a 6-bit one 64, and only
    // a count above 32 yields pf16bit.
    int count = 0, last = kGreenLevels - 1;
    for (int g = 0; g < kGreenLevels; ++g) {
        const int read = roundTrip(g, context);
        if (read != last)
            ++count;
        last = read;
    }
    return count > kFiveBitGreenLevels ? TPixelFormat::pf16bit : TPixelFormat::pf15bit;
}

TPixelFormat ProbeHighColorFormat()
{
    if (g_probeSurfaceOverride != QImage::Format_Invalid) {
        QImage surface(kProbeSize, kProbeSize, g_probeSurfaceOverride);
        return ProbeHighColorFormat(
            [](int g, void* ctx) {
                auto* img = static_cast<QImage*>(ctx);
                img->setPixel(1, 1, qRgb(0, g, 0));
                return qGreen(img->pixel(1, 1));
            },
            &surface);
    }
    // A pixmap is the display's own kind of bitmap: its pixels keep what the display keeps.
    QPixmap surface(kProbeSize, kProbeSize);
    return ProbeHighColorFormat(
        [](int g, void* ctx) {
            auto* pm = static_cast<QPixmap*>(ctx);
            {
                // The inner block ends the painter before toImage reads the pixmap.
                QPainter p(pm);
                p.fillRect(1, 1, 1, 1, QColor(0, g, 0));
            }
            return qGreen(pm->toImage().pixel(1, 1));
        },
        &surface);
}

int PixelFormatBits(TPixelFormat PixelFormat)
{
    switch (PixelFormat) {
    case TPixelFormat::pfDevice: return 0;
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    // 15-bit pixels are stored in 16 bits, so both formats give 16.
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    case TPixelFormat::pfCustom: {
        // Takes the cached screen format without measuring again. The test for pfCustom keeps the
        // call below from recursing without end.
        const TPixelFormat screen = ScreenPixelFormat(false);
        return screen == TPixelFormat::pfCustom ? 0 : PixelFormatBits(screen);
    }
    }
    return 0;
}

int ScanlineBytes(const Graphics::TGraphic& Graphic, TPixelFormat PixelFormat, int AlignBits)
{
    if (PixelFormat == TPixelFormat::pfDevice || PixelFormat == TPixelFormat::pfCustom || AlignBits <= 0)
        return 0;
    // Computed in 64 bits, so a wide image cannot overflow the product.
    const int64_t bits = int64_t{PixelFormatBits(PixelFormat)} * Graphic.Width();
    const int64_t align = AlignBits;
    // Rounds up to the next multiple of AlignBits, which must be a power of two for the mask to
    // work. Width 5 at 24 bits is 120 bits; with an alignment of 32 that becomes 128 bits, or 16
    // bytes.
    return static_cast<int>(((bits + align - 1) & ~(align - 1)) / kBitsPerByte);
}

bool IsPaletteDisplay(bool Refresh) { return ScreenBitsPerPixel(Refresh) == kPaletteDisplayBits; }
bool IsDirectColorDisplay(bool Refresh) { return ScreenBitsPerPixel(Refresh) > kPaletteDisplayBits; }

TPaletteColors SystemPaletteCopy()
{
    TBitmap probe;
    probe.SetPixelFormat(TPixelFormat::pf8bit);
    return probe.Palette();
}

void SetupWorkBitmap(TBitmap& Bitmap, const TPaletteColors& Palette, int Width, int Height, TPixelFormat PixelFormat)
{
    Bitmap.SetPixelFormat(PixelFormat);
    if (PixelFormat == TPixelFormat::pf1bit)
        Bitmap.SetMonochrome(true);
    // Our bitmaps keep a colour table only while they have pixels: size first, then palette.
    Bitmap.SetSize(Width, Height);
    if (PixelFormat == TPixelFormat::pf8bit && Width > 0 && Height > 0)
        Bitmap.SetPalette(Palette.empty() ? SystemPaletteCopy() : Palette);
}

std::unique_ptr<TBitmap> CreateSolidBitmap(TControl* Control, int Width, int Height, TColor Color,
                                           const TPaletteColors& Palette, TPixelFormat PixelFormat)
{
    auto bmp = std::make_unique<TBitmap>();
    SetupWorkBitmap(*bmp, Palette, Width, Height, PixelFormat);
    // clNone asks for the control's own colour; without a control it is passed on as it is.
    const TColor fill = Color == Colors::clNone && Control ? Control->Color() : Color;
    if (Width > 0 && Height > 0) {
        bmp->Canvas().Brush.Color = fill;
        bmp->Canvas().Brush.Style = Graphics::TBrushStyle::bsSolid;
        bmp->Canvas().Brush.Bitmap = nullptr;
        bmp->Canvas().FillRect(Types::Rect(0, 0, Width + 1, Height + 1));
    }
    return bmp;
}

namespace {
// A static inside a function exists from its first use, whatever order the program's other statics
// are built in.
TRealizeObserver& RealizeObserver()
{
    static TRealizeObserver observer;
    return observer;
}
}  // namespace

TRealizeObserver SetRealizeObserver(TRealizeObserver observer) { return std::exchange(RealizeObserver(), std::move(observer)); }

// Reports and realizes palettes depth first and returns whether one was found in the subtree. When
// the caller passes Background as false, the first palette found gets the foreground and those
// after it the background.
bool RealizeControlPalettes(TControl* Control, bool Background)
{
    bool result = false;
    if (!Control || !IsPaletteDisplay(false))
        return false;
    if (auto* owner = dynamic_cast<TPaletteOwner*>(Control)) {
        const TPaletteColors pal = owner->GetPalette();
        if (!pal.empty()) {
            result = true;
            if (RealizeObserver())
                RealizeObserver()(Control, pal, Background);
            // Set even without an observer, so the order of precedence does not depend on one
            // being installed.
            Background = true;
        }
    }
    // Children are taken from the last to the first, so among siblings the last visible one with a
    // palette has first claim on the foreground. Invisible children are skipped with their
    // subtrees.
    if (auto* win = dynamic_cast<TWinControl*>(Control))
        for (int i = win->ControlCount() - 1; i >= 0; --i) {
            TControl* child = win->Controls(i);
            if (child->Visible() && RealizeControlPalettes(child, Background)) {
                Background = true;
                result = true;
            }
        }
    return result;
}

TTEWinVersion WinVersionOf(const TSystemVersion& v)
{
    constexpr int kWin9xMajor = 4, kWin98Minor = 10, kWinMEMinor = 90, kWinXPMinor = 1,
                  kVistaMajor = 6;
    switch (v.Platform) {
    case TPlatformId::Win32s: return TTEWinVersion::teWin32s;
    case TPlatformId::Windows9x:
        if (v.Major == kWin9xMajor && v.Minor == 0)
            return TTEWinVersion::teWin95;
        if (v.Major == kWin9xMajor && v.Minor == kWin98Minor)
            return !v.ServicePack.empty() && v.ServicePack[0] == 'A' ? TTEWinVersion::teWin98SE : TTEWinVersion::teWin98;
        if (v.Major == kWin9xMajor && v.Minor == kWinMEMinor)
            return TTEWinVersion::teWinME;
        return TTEWinVersion::teWinUnknown;
    case TPlatformId::WindowsNT:
        if (v.Major <= kWin9xMajor)
            return TTEWinVersion::teWinNT;
        // Majors up to 4 and from 6 on are settled by now, so the minor tests below apply to major
        // 5: 5.0 is Windows 2000, 5.1 is XP and 5.2 counts as teWinFuture.
        if (v.Major >= kVistaMajor)
            return TTEWinVersion::teWinFuture;
        if (v.Minor == 0)
            return TTEWinVersion::teWin2000;
        if (v.Minor == kWinXPMinor)
            return TTEWinVersion::teWinXP;
        return v.Minor > kWinXPMinor ? TTEWinVersion::teWinFuture : TTEWinVersion::teWinUnknown;
    case TPlatformId::Other: break;
    }
    return TTEWinVersion::teWinUnknown;
}

// Fixed answer: the effects take the paths for the newest system, and IsWinXPOrLater() without an
// argument is true.
TTEWinVersion DetectWinVersion() { return TTEWinVersion::teWinFuture; }

bool IsWinXPOrLater(TTEWinVersion version)
{
    return version == TTEWinVersion::teWinXP || version == TTEWinVersion::teWinFuture;
}

bool IsWinXPOrLater() { return IsWinXPOrLater(DetectWinVersion()); }

namespace {

bool MachineCpuid(uint32_t leaf, TCpuidRegs& r, void*)
{
#ifdef TE_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when the processor does not offer the leaf; r is then left unchanged
    // and the caller sees false.
    if (!__get_cpuid(leaf, &a, &b, &c, &d))
        return false;
    r = TCpuidRegs{a, b, c, d};
    return true;
#else
    (void)leaf;
    (void)r;
    return false;
#endif
}

constexpr uint32_t Bit(int n) { return uint32_t{1} << n; }

}  // namespace

// Collects the feature bits in stages: leaf 0 gives the vendor and the highest standard leaf, leaf
// 1 the standard features, and the extended leaves the 3DNow! family. Each stage returns what is
// known so far when the next one is not offered, and a source that fails at leaf 0 gives 0.
uint32_t ProbeCpuFeatures(TCpuidSource source, void* context)
{
    constexpr uint32_t kExtendedBase = 0x80000000u, kExtendedFeatures = 0x80000001u;
    constexpr uint32_t kSignatureMask = 0xFFF, kK6First = 0x588, kK6Last = 0x5FF;
    constexpr int kTscBit = 4, kMtrrBit = 12, kCmovBit = 15, kMmxBit = 23, kSseBit = 25;
    constexpr int kAmdMmxExtBit = 22, k3DNowExtBit = 30, k3DNowBit = 31;
    constexpr int kVendorLength = 12;

    TCpuidRegs r;
    if (!source(0, r, context))
        return 0;
    uint32_t result = kCpuidPresent;
    char vendor[kVendorLength + 1] = {};
    // The vendor text comes in the register order EBX, EDX, ECX: "Auth", "enti", "cAMD". The
    // buffer's extra byte stays 0 as terminator.
    std::memcpy(vendor, &r.Ebx, 4);
    std::memcpy(vendor + 4, &r.Edx, 4);
    std::memcpy(vendor + 8, &r.Ecx, 4);
    // Eax holds the highest standard leaf; at 0 there is no leaf 1 to ask for features.
    if (r.Eax == 0)
        return result;
    result |= kCpuidStandard;
    TCpuidRegs f;
    source(1, f, context);
    const uint32_t signature = f.Eax;
    if (f.Edx & Bit(kTscBit)) result |= kCpuTsc;
    if (f.Edx & Bit(kMmxBit)) result |= kCpuMmx;
    if (f.Edx & Bit(kCmovBit)) result |= kCpuCmov;
    if (f.Edx & Bit(kMtrrBit)) result |= kCpuMtrr;
    // SSE includes the MMX extensions, so the one bit sets both flags.
    if (f.Edx & Bit(kSseBit)) result |= kCpuMmxExt | kCpuSse;
    TCpuidRegs x;
    // Eax of the base leaf is the highest extended leaf; unless it lies above the base, the
    // feature leaf 0x80000001 does not exist.
    if (!source(kExtendedBase, x, context) || x.Eax <= kExtendedBase)
        return result;
    result |= kCpuidExtended;
    TCpuidRegs e;
    source(kExtendedFeatures, e, context);
    if (e.Edx & Bit(k3DNowBit)) result |= kCpu3DNow;
    // The bits for the MMX and 3DNow! extensions are read for this vendor alone. The MMX one
    // matters for processors that have the extensions without SSE.
    if (std::string(vendor, kVendorLength) == "AuthenticAMD") {
        if (e.Edx & Bit(k3DNowExtBit)) result |= kCpu3DNowExt;
        if (!(result & kCpuMmxExt) && (e.Edx & Bit(kAmdMmxExtBit))) result |= kCpuMmxExt;
        // The low 12 bits hold family, model and stepping, one hex digit each. The range takes in
        // family 5 from model 8 stepping 8 on: 0x58C counts, 0x580 does not.
        const uint32_t sig = signature & kSignatureMask;
        if (sig >= kK6First && sig <= kK6Last) result |= kCpuK6;
    }
    return result;
}

uint32_t ProbeCpuFeatures() { return ProbeCpuFeatures(MachineCpuid, nullptr); }

void InitCpuFlags(uint32_t features)
{
    CpuHasMmx = (features & kCpuMmx) != 0;
    CpuHasMmxExt = (features & kCpuMmxExt) != 0;
}

void InitCpuFlags() { InitCpuFlags(ProbeCpuFeatures()); }

// Compares names without regard to case, starting with the class itself, so a registered name also
// covers the classes derived from it.
bool ClassOrAncestorNamed(const Classes::TClassInfo& cls, const std::string& Name)
{
    // TObject (the class without a parent) is never compared.
    for (const Classes::TClassInfo* c = &cls; c && c->Parent; c = c->Parent)
        if (strcasecmp(c->Name, Name.c_str()) == 0)
            return true;
    return false;
}

std::string EffectsVersion() { return kVersionText; }

TPoint ClientOffsetInWindow(TControl*) { return TPoint{}; }
TPoint ControlClientOrigin(TControl* Control) { return Control->ClientToScreen(TPoint{}); }
TRect ControlClientRect(TControl* Control) { return Control->ClientRect(); }
int ControlClientWidth(TControl* Control) { return ControlClientRect(Control).Width(); }
int ControlClientHeight(TControl* Control) { return ControlClientRect(Control).Height(); }
TPoint ControlScreenToClient(TControl* Control, TPoint P) { return Control->ScreenToClient(P); }
TPoint ControlClientToScreen(TControl* Control, TPoint P) { return Control->ClientToScreen(P); }

// ---- Render method registry -------------------------------------------------------------

namespace {

struct TRegistryState {
    std::vector<std::pair<std::string, TTERegControl>> entries;  // most recently registered first
    std::vector<std::pair<const Classes::TClassInfo*, uint16_t>> handlers;
};

// State behind all registrations. FinalizeUnit empties it, and the next start fills it again.
TRegistryState& Registry()
{
    static TRegistryState state;
    return state;
}

struct TMarkerSlot {
    QPointer<QWidget> window;  // null once the window is gone (the slot is then stale)
    TRefreshMarker marker;
};

// Keyed by the window's address, which a later window may get again; the QPointer in the slot
// tells the two apart.
std::unordered_map<const QWidget*, TMarkerSlot>& Markers()
{
    static std::unordered_map<const QWidget*, TMarkerSlot> markers;
    return markers;
}

// Lets the application register classes before start-up: the built-in entries go in first, so
// those of the application end up in front of them.
void EnsureStarted()
{
    if (!g_started)
        InitializeUnit();
}

// Turns one area's registration code into flags. The code is a method number with modifier bits
// added; the modifiers are taken off first, so what remains can index the tables below.
uint32_t AreaFlags(uint32_t code, bool client)
{
    constexpr uint32_t kModifiers = rcThroughBitmap | rcRefreshFocused | rcPaintCopy;
    uint32_t flags = 0;
    if (code & rcThroughBitmap)
        flags |= client ? rfClThroughBitmap : rfNcThroughBitmap;
    if (code & rcRefreshFocused)
        flags |= client ? rfClRefreshFocused : rfNcRefreshFocused;
    // Copying also asks for the refresh of a focused control, without the code having to carry
    // rcRefreshFocused.
    if (code & rcPaintCopy)
        flags |= client ? (rfClPaintCopy | rfClRefreshFocused) : (rfNcPaintCopy | rfNcRefreshFocused);
    const uint32_t method = code & ~kModifiers;
    // The handled bit stays unset, so DetectRenderMethods chooses no method for this area.
    if (method == rcNotHandled)
        return flags;
    // Code 2 gives rfNcPrint here and rfClPrint in the client table. Code 0, like a number past
    // the end, sets the handled bit without a method, which leaves the choice to
    // DetectRenderMethods. The two tables must keep the same length, as one bound check serves
    // both.
    static constexpr uint32_t kNonClientMethods[] = {0, rfNcPrintThenNcPaint, rfNcPrint, rfNcLibraryFrame, rfNcProc,
                                                     rfNcPrintRedirected};
    static constexpr uint32_t kClientMethods[] = {0, rfClEraseAndPaint, rfClPrint, rfClOleObject, rfClProc,
                                                  rfClRedirected};
    flags |= client ? rfClHandled : rfNcHandled;
    if (method < std::size(kClientMethods))
        flags |= client ? kClientMethods[method] : kNonClientMethods[method];
    return flags;
}

// Our rich text engine is Qt's: it renders formatted text onto any painter, as rich edit
// engines from version 5 on do.
int RichTextEngineMajorVersion() { return QT_VERSION_MAJOR; }
constexpr int kFormattingRichEditVersion = 5;

}  // namespace

uint32_t FlagsOfCodes(uint32_t NonClientCode, uint32_t ClientCode, bool RefreshNonClient, bool RefreshClient)
{
    uint32_t flags = AreaFlags(NonClientCode, false) | AreaFlags(ClientCode, true);
    if (RefreshNonClient)
        flags |= rfNcRefresh;
    if (RefreshClient)
        flags |= rfClRefresh;
    return flags;
}

void RegisterControlClassEx(const std::string& ClassName, uint32_t NonClientCode, uint32_t ClientCode,
                            bool RefreshNonClient, bool RefreshClient, TTEPaintProc NonClientProc,
                            TTEPaintProc ClientProc)
{
    EnsureStarted();
    const TTERegControl entry{FlagsOfCodes(NonClientCode, ClientCode, RefreshNonClient, RefreshClient), NonClientProc,
                              ClientProc};
    auto& entries = Registry().entries;
    // A name already known is replaced where it stands and keeps its place in the search order.
    for (auto& [name, e] : entries)
        if (strcasecmp(name.c_str(), ClassName.c_str()) == 0) {
            e = entry;
            return;
        }
    // New names go to the front, and FindRenderEntry takes the first match. A derived class must
    // therefore be registered after its ancestor, or the ancestor's entry hides it.
    entries.insert(entries.begin(), {ClassName, entry});
}

void RegisterControlClass(const std::string& ClassName, uint32_t NonClientCode, uint32_t ClientCode,
                          bool RefreshNonClient, bool RefreshClient)
{
    RegisterControlClassEx(ClassName, NonClientCode, ClientCode, RefreshNonClient, RefreshClient, nullptr, nullptr);
}

// Leaves Entry untouched when no registered name fits the class or an ancestor, so the caller's
// initial flags stand.
void FindRenderEntry(const Classes::TClassInfo& cls, TTERegControl& Entry)
{
    EnsureStarted();
    for (const auto& [name, e] : Registry().entries)
        if (ClassOrAncestorNamed(cls, name)) {
            Entry = e;
            return;
        }
}

std::vector<std::string> RegisteredClassNames()
{
    EnsureStarted();
    std::vector<std::string> out;
    for (const auto& [name, e] : Registry().entries)
        out.push_back(name);
    return out;
}

void DeclareMessageHandler(const Classes::TClassInfo& cls, uint16_t Msg)
{
    auto& h = Registry().handlers;
    if (std::find(h.begin(), h.end(), std::pair{&cls, Msg}) == h.end())
        h.emplace_back(&cls, Msg);
}

// Returns the class nearest to the control's own that was declared to handle Msg, with the
// control's class tried first. A null control, message 0 and numbers from kFirstRegisteredMessage
// on give null.
const Classes::TClassInfo* MessageHandlerClass(TControl* Control, uint16_t Msg)
{
    EnsureStarted();
    if (!Control || Msg == 0 || Msg >= kFirstRegisteredMessage)
        return nullptr;
    const auto& h = Registry().handlers;
    for (const Classes::TClassInfo* c = &Control->ClassInfo(); c; c = c->Parent)
        if (std::find(h.begin(), h.end(), std::pair{c, Msg}) != h.end())
            return c;
    return nullptr;
}

uint32_t DetectRenderMethods(TControl* Control, uint32_t Flags)
{
    // Which bits count as a non-client method for the automatic choice (the client bit 0x100
    // is counted too, the procedure bit 0x08 is not).
    constexpr uint32_t kNonClientMethodBits = 0x00400117, kClientMethodBits = rfClMethods | rfClPaintCopy;
    // An area is open when it is to be painted but names no method; a registered choice is not
    // overruled.
    const bool clientOpen = (Flags & rfClHandled) && !(Flags & kClientMethodBits);
    const bool nonClientOpen = (Flags & rfNcHandled) && !(Flags & kNonClientMethodBits);
    if (!clientOpen && !nonClientOpen)
        return Flags;
    const Classes::TClassInfo* printClass = MessageHandlerClass(Control, WM_PRINT);
    if (clientOpen)
        Flags |= printClass ? rfClPrint : rfClEraseAndPaint;
    if (nonClientOpen) {
        // InitializeUnit declares TWinControl for this message, so windowed controls find at least
        // that class. If it is the nearest one, the frame is the library's own. A more special
        // handler is printed; unless WM_PRINT is handled at the same class or below it, the
        // control is also marked for a refresh afterwards.
        const Classes::TClassInfo* ncClass = MessageHandlerClass(Control, WM_NCPAINT);
        if (!ncClass)
            Flags |= rfNcPrint;
        else if (strcasecmp(ncClass->Name, "TWinControl") == 0)
            Flags |= rfNcLibraryFrame;
        else if (printClass && printClass->InheritsFrom(*ncClass))
            Flags |= rfNcPrint;
        else
            Flags |= rfNcPrint | rfNcRefresh;
    }
    return Flags;
}

namespace {
bool HasFocus(TControl* c)
{
    auto* w = dynamic_cast<TWinControl*>(c);
    return w && w->Focused();
}
}  // namespace

void RecordRefreshMarker(TControl* Control, const TTERegControl& Entry)
{
    if (!Control)
        return;
    TRefreshMarker m{(Entry.Flags & rfNcRefresh) != 0, (Entry.Flags & rfClRefresh) != 0};
    // The focus bits count if the control has the focus at this moment, while it is being
    // rendered; RefreshTree later uses the stored result even if the focus has moved.
    if (HasFocus(Control)) {
        m.NonClient = m.NonClient || (Entry.Flags & rfNcRefreshFocused);
        m.Client = m.Client || (Entry.Flags & rfClRefreshFocused);
    }
    Markers()[Control] = TMarkerSlot{Control, m};
}

bool FindRefreshMarker(const QWidget* window, TRefreshMarker& marker)
{
    auto it = Markers().find(window);
    // A destroyed window leaves a null QPointer, so its slot does not answer for a new window at
    // the same address.
    if (it == Markers().end() || it->second.window.data() != window)
        return false;
    marker = it->second.marker;
    return true;
}

int RefreshMarkerCount() { return static_cast<int>(Markers().size()); }
void ClearRefreshMarkers() { Markers().clear(); }

TTERegControl ResolveRenderEntry(TControl* Control)
{
    TTERegControl entry;
    // A window that is not one of our controls gets fixed flags and no marker.
    if (!Control) {
        entry.Flags = kForeignWindowFlags;
        return entry;
    }
    FindRenderEntry(Control->ClassInfo(), entry);
    // Comes before the marker is recorded, because the automatic choice may add rfNcRefresh.
    entry.Flags = DetectRenderMethods(Control, entry.Flags);
    RecordRefreshMarker(Control, entry);
    return entry;
}

// ---- Area painting methods ----------------------------------------------------------------

namespace {

// Runs a paint; an exception thrown by our controls' painting (which may not unwind through
// the window system) is taken during the paint and thrown here, once paint has returned.
template <class Fn>
void PaintChecked(Fn&& paint)
{
    PaintRedirect::TPaintFailureCapture capture;
    paint();
    capture.RethrowCaptured();
}

// Puts the painter's state back when it goes.
class TSavedDC {
public:
    explicit TSavedDC(QPainter& dc) : dc_(dc) { dc_.save(); }
    ~TSavedDC() { dc_.restore(); }
    TSavedDC(const TSavedDC&) = delete;
    TSavedDC& operator=(const TSavedDC&) = delete;

private:
    QPainter& dc_;
};

// Switches a control's double buffering off while it lives.
class TDoubleBufferingOff {
public:
    explicit TDoubleBufferingOff(TControl* control) : control_(dynamic_cast<TWinControl*>(control))
    {
        // Remembers whether it switched anything, so a control that was not double buffered stays
        // that way. control_ is null for controls without a window, and then nothing happens.
        if (control_ && control_->DoubleBuffered) {
            control_->DoubleBuffered = false;
            switched_ = true;
        }
    }
    ~TDoubleBufferingOff()
    {
        if (switched_)
            control_->DoubleBuffered = true;
    }
    TDoubleBufferingOff(const TDoubleBufferingOff&) = delete;
    TDoubleBufferingOff& operator=(const TDoubleBufferingOff&) = delete;

private:
    TWinControl* control_;
    bool switched_ = false;
};

// Callers pass no DrawChildren flag, so render paints this one widget; the walk paints the
// children itself, each by its own entry.
void RenderOwnPainting(QPainter& dc, QWidget* w, QWidget::RenderFlags flags)
{
    PaintChecked([&] { w->render(&dc, QPoint(0, 0), QRegion(), flags); });
}

// Fills the window with its background, as the window system erases it before a paint.
void EraseBackground(QPainter& dc, QWidget* w)
{
    // Other child widgets get no fill: the parent's pixels, painted earlier, show through where
    // they do not paint.
    if (w->autoFillBackground() || w->isWindow()) {
        TSavedDC saved(dc);
        dc.fillRect(w->rect(), w->palette().brush(w->backgroundRole()));
    }
}

// A paint request as the window system sends it (the control paints "on its window"), with
// our painting redirected to dc.
void PaintOnOwnWindowRedirected(QPainter& dc, TControl* control)
{
    TSavedDC saved(dc);
    // Must live until sendEvent has returned, as the control paints during that call.
    PaintRedirect::TRedirectScope redirect(dc);
    PaintChecked([&] {
        QPaintEvent event(control->rect());
        QCoreApplication::sendEvent(control, &event);
    });
}

// The text editor that does a control's work, if any.
QTextEdit* TextEditorOf(TControl* control)
{
    auto* w = dynamic_cast<TWinControl*>(control);
    return w ? qobject_cast<QTextEdit*>(w->InnerWidget()) : nullptr;
}

}  // namespace

void PrintNonClient(QPainter& DC, TControl*, QWidget* Wnd)
{
    if (Wnd)
        RenderOwnPainting(DC, Wnd, QWidget::DrawWindowBackground);
}

void DrawFrameByClass(QPainter& DC, TControl* Control)
{
    // Our controls draw their frames in their own painting; there is no frame drawn apart.
    if (Control)
        PrintNonClient(DC, Control, Control);
}

void EraseAndPaint(QPainter& DC, TControl* Control, QWidget* Wnd)
{
    TDoubleBufferingOff unbuffered(Control);
    EraseBackground(DC, Wnd);
    // Rendered without DrawWindowBackground, since the background was laid just before.
    RenderOwnPainting(DC, Wnd, {});
}

void PrintClient(QPainter& DC, QWidget* Wnd) { RenderOwnPainting(DC, Wnd, QWidget::DrawWindowBackground); }

void PaintCopy(QPainter& DC, TControl* Control)
{
    if (Control)
        RenderOwnPainting(DC, Control, QWidget::DrawWindowBackground);
}

void DrawOleObject(QPainter&, TControl*) {}

void PaintClientRedirected(QPainter& DC, TControl* Control)
{
    if (!Control)
        return;
    TDoubleBufferingOff unbuffered(Control);
    EraseBackground(DC, Control);
    PaintOnOwnWindowRedirected(DC, Control);
}

void PaintNonClientRedirected(QPainter& DC, QWidget* Wnd)
{
    // Windows here have no frame apart from their own painting: a redirected paint of the
    // window paints it.
    if (auto* c = dynamic_cast<TControl*>(Wnd))
        PaintOnOwnWindowRedirected(DC, c);
}

// The client area is the whole window. WindowAreas compares this rectangle with the window's size
// to decide whether there is a frame to paint separately.
TRect ClientAreaInWindow(QWidget* Wnd) { return Types::Rect(0, 0, Wnd->width(), Wnd->height()); }

void PaintOldRichEdit(TControl* Control, QPainter& DC)
{
    if (Control)
        PrintClient(DC, Control);
}

void PaintRichEdit(TControl* Control, QPainter& DC) { RenderRichText(Control, DC, true); }

void RenderRichText(TControl* Control, QPainter& DC, bool EraseBackground)
{
    // A control without an inner text editor is printed as a whole; a null control paints nothing.
    QTextEdit* editor = TextEditorOf(Control);
    if (!editor) {
        if (Control)
            PrintClient(DC, Control);
        return;
    }
    QWidget* viewport = editor->viewport();
    const QPoint at = viewport->mapTo(Control, QPoint(0, 0));
    const QRect area(at, viewport->size());
    TSavedDC saved(DC);
    // Intersecting keeps the walk's clip, so the text stays inside both the viewport and the
    // visible part of the window.
    DC.setClipRect(area, Qt::IntersectClip);
    if (EraseBackground)
        DC.fillRect(area, Graphics::ToQColor(Colors::ColorToRGB(Control->Color())));
    // The document at the editor's scroll position.
    const int h = editor->horizontalScrollBar() ? editor->horizontalScrollBar()->value() : 0;
    const int v = editor->verticalScrollBar() ? editor->verticalScrollBar()->value() : 0;
    // Moves the scrolled-to point of the document to the viewport's corner: with the viewport at y
    // = 2 and a scroll value of 100 the shift is -98, so document line y = 100 lands at 2.
    DC.translate(at.x() - h, at.y() - v);
    editor->document()->drawContents(&DC, QRectF(h, v, area.width(), area.height()));
}

// Paints the frame and then the text over it. TwwCustomRichEdit registers it for both areas, and
// equal procedures make WindowAreas take a single pass.
void PaintFramedRichEdit(TControl* Control, QPainter& DC)
{
    if (!Control)
        return;
    bool useCopy = false;
    // Inside a grid or record panel an unfocused editor is painted by PaintCopy; with the focus,
    // or under another parent, it is printed.
    if (TControl* parent = Control->Parent())
        if (ClassOrAncestorNamed(parent->ClassInfo(), "TCustomGrid") ||
            ClassOrAncestorNamed(parent->ClassInfo(), "TwwRecordViewPanel"))
            useCopy = !HasFocus(Control);
    {
        // The block puts the painter back before the text is drawn, so the frame's paint cannot
        // shift or clip it.
        TSavedDC saved(DC);
        if (useCopy)
            PaintCopy(DC, Control);
        else
            PrintNonClient(DC, Control, Control);
    }
    RenderRichText(Control, DC, true);
}

// ---- Rendering controls into bitmaps ------------------------------------------------------

namespace {

// One walk: the painter over the work image, the device position of the current window's
// corner and the clip in device coordinates.
class TRenderWalk {
public:
    TRenderWalk(QPainter& dc, QWidget* stop, const QRegion& clip, QPoint origin)
        : dc_(dc), stop_(stop), clip_(clip), origin_(origin)
    {
    }

    // Paints one window and, through WindowAreas, its children. origin_ must already be the
    // window's corner in the work image. clip_ is narrowed for this subtree and restored after it,
    // so siblings start from the parent's clip.
    void WindowInto(QWidget* w, bool useRegion, bool checkVisible, QRect r, TControl* control)
    {
        TControl* ctl = control ? control : dynamic_cast<TControl*>(w);
        // The transitions' own cover windows stay out of the picture, together with what they
        // contain.
        if (IsRenderWindowName(WindowClassName(w)))
            return;
        if (checkVisible && w->isHidden())
            return;
        // Resolved before the clip is tested, so a window wholly outside the picture still gets
        // its refresh marker.
        const TTERegControl entry = ResolveRenderEntry(ctl);
        const QRegion kept = clip_;
        QRegion shape(0, 0, w->width(), w->height());
        // An empty mask means that the window has no special shape, not that nothing of it shows.
        if (useRegion && !w->mask().isEmpty())
            shape &= w->mask();
        clip_ &= shape.translated(origin_);
        // Replaces the rectangle passed in by what the clip leaves, in window coordinates. With
        // origin x = -10, a window 100 wide and an image 50 wide, r runs from 10 to 60.
        r = clip_.boundingRect().translated(-origin_);
        if (!r.isEmpty())
            WindowAreas(ctl, w, entry, r);
        clip_ = kept;
    }

private:
    // Sets the painter to the current clip and origin for one paint.
    class TPaintState {
    public:
        TPaintState(QPainter& dc, const QRegion& clip, QPoint origin) : saved_(dc)
        {
            // The clip is in device coordinates, so it has to be set before the translation to the
            // window's corner.
            dc.resetTransform();
            dc.setClipRegion(clip);
            dc.translate(origin);
        }

    private:
        TSavedDC saved_;
    };

    template <class Fn>
    void Paint(bool throughBitmap, QSize size, Fn&& paint)
    {
        TPaintState state(dc_, clip_, origin_);
        if (!throughBitmap) {
            paint(dc_);
            return;
        }
        // For painters that disturb a shared surface or ignore its clip: they draw into a picture
        // of their own, and the clip takes effect when that is copied. Pixels they leave out
        // arrive black.
        QImage temp(size, QImage::Format_RGB32);
        temp.fill(Qt::black);
        {
            QPainter tp(&temp);
            paint(tp);
        }
        dc_.drawImage(0, 0, temp);
    }

    void WindowAreas(TControl* ctl, QWidget* w, const TTERegControl& resolved, const QRect& r)
    {
        uint32_t flags = resolved.Flags;
        // A focused control with methods for both areas is painted by those methods instead of the
        // copy. Otherwise the method bits are cleared, because NonClientArea tests them before
        // rfPaintCopy.
        if (flags & rfPaintCopy) {
            if ((flags & rfNcMethods) && (flags & rfClMethods) && HasFocus(ctl))
                flags &= ~rfPaintCopy;
            else
                flags &= ~rfAllMethods;
        }
        TTERegControl entry = resolved;
        entry.Flags = flags;
        const bool ncHandled = flags & rfNcHandled, clHandled = flags & rfClHandled;
        // One pass covers both areas when the same procedure is registered for each, or when the
        // control is copied; NonClientArea then paints the whole window.
        const bool onePass = (ncHandled && clHandled && entry.NonClientProc && entry.NonClientProc == entry.ClientProc) ||
                             (flags & rfPaintCopy);
        const QSize size = w->size();
        const TRect client = ClientAreaInWindow(w);
        const QRect clientQ = QtText::ToQRect(client);
        {
            const QRegion kept = clip_;
            clip_ &= QRegion(clientQ).translated(origin_);
            // A window painted in one pass paints before its children, which lie over it.
            if (onePass)
                Paint(flags & (rfNcThroughBitmap | rfClThroughBitmap), size,
                      [&](QPainter& dc) { NonClientArea(dc, ctl, w, entry); });
            else if (clHandled)
                Paint(flags & rfClThroughBitmap, clientQ.size(), [&](QPainter& dc) { ClientArea(dc, ctl, w, entry); });
            // Runs inside the client clip, so children cannot paint over a frame. It also runs
            // when the client area itself is not handled.
            ChildWindows(w, r);
            clip_ = kept;
        }
        const bool hasFrame = clientQ != QRect(QPoint(0, 0), size);
        if (!onePass && ncHandled && hasFrame) {
            const QRegion kept = clip_;
            // Cuts the client area out of the clip, so the frame paint cannot overwrite the inside
            // and the children already drawn.
            clip_ -= QRegion(clientQ).translated(origin_);
            Paint(flags & rfNcThroughBitmap, size, [&](QPainter& dc) { NonClientArea(dc, ctl, w, entry); });
            clip_ = kept;
        }
    }

    void ChildWindows(QWidget* w, const QRect& r)
    {
        for (QWidget* child : ChildWindowsOf(w)) {
            // Leaves out the stop window and the siblings stacked above it. The break ends this
            // level alone; higher siblings of the parent are still painted.
            if (child == stop_)
                break;
            // isHidden looks at the child's own state, so a child that is merely waiting for its
            // parent to be shown is painted.
            if (child->isHidden())
                continue;
            const QRect g = child->geometry();
            const QRect cr = (g & r).translated(-g.topLeft());
            if (cr.isEmpty())
                continue;
            origin_ += g.topLeft();
            // origin_ is put back on both ways out, as each level adds its offset to the same
            // field.
            try {
                WindowInto(child, true, true, cr, nullptr);
            } catch (...) {
                origin_ -= g.topLeft();
                throw;
            }
            origin_ -= g.topLeft();
        }
    }

    // The first matching bit wins, so print goes before a registered procedure, and the copy is
    // reached when none of the tests above it applies. rfNcLibraryFrame has no test of its own and
    // ends in DrawFrameByClass.
    static void NonClientArea(QPainter& dc, TControl* ctl, QWidget* w, const TTERegControl& e)
    {
        TSavedDC saved(dc);
        if (e.Flags & rfNcPrint)
            PrintNonClient(dc, ctl, w);
        else if (e.Flags & rfNcPrintThenNcPaint)
            PrintNonClient(dc, ctl, w);
        else if ((e.Flags & rfNcProc) && e.NonClientProc && ctl)
            e.NonClientProc(ctl, dc);
        else if (e.Flags & rfNcPrintRedirected) {
            PrintNonClient(dc, ctl, w);
            PaintNonClientRedirected(dc, w);
        } else if (e.Flags & rfPaintCopy)
            PaintCopy(dc, ctl);
        else
            DrawFrameByClass(dc, ctl);
    }

    static void ClientArea(QPainter& dc, TControl* ctl, QWidget* w, const TTERegControl& e)
    {
        TSavedDC saved(dc);
        if (e.Flags & rfClPrint)
            PrintClient(dc, w);
        else if (e.Flags & rfClEraseAndPaint)
            EraseAndPaint(dc, ctl, w);
        else if (e.Flags & rfClProc) {
            // An entry for a procedure that names none, or a window without a control, paints
            // nothing here.
            if (e.ClientProc && ctl)
                e.ClientProc(ctl, dc);
        } else if (e.Flags & rfClRedirected)
            PaintClientRedirected(dc, ctl);
        else
            DrawOleObject(dc, ctl);
    }

    QPainter& dc_;
    QWidget* stop_;
    QRegion clip_;
    QPoint origin_;
};

// Copies a 32-bit image into a bitmap of another format (nearest palette entries).
void CopyImageInto(const QImage& image, TBitmap& target)
{
    if (image.width() <= 0 || image.height() <= 0)
        return;
    TBitmap source;
    source.SetImage(image);
    Graphics::BitBlt(target.Canvas(), 0, 0, image.width(), image.height(), source.Canvas(), 0, 0, Graphics::SRCCOPY);
}

}  // namespace

// Paints the part R of Wnd and its children up to StopWnd. The result has the size of R in any
// case; a window that is not visible, or is itself the stop window, gives a black picture.
std::unique_ptr<TBitmap> RenderWindowToBitmap(QWidget* Wnd, QWidget* StopWnd, TControl* Control, const TRect& R,
                                              bool RectIsClientRelative, bool UseWindowRegion,
                                              TPixelFormat PixelFormat)
{
    (void)RectIsClientRelative;  // client and window coordinates coincide here
    auto bmp = std::make_unique<TBitmap>();
    SetupWorkBitmap(*bmp, {}, R.Width(), R.Height(), PixelFormat);
    if (!Wnd || R.IsEmpty())
        return bmp;
    // The walk paints in 32 bits whatever the target format is; the conversion follows in one step
    // at the end.
    QImage work(R.Width(), R.Height(), QImage::Format_RGB32);
    work.fill(Qt::black);
    {
        QPainter dc(&work);
        if (Wnd != StopWnd && Wnd->isVisible()) {
            // The negative origin puts the window's point (R.Left, R.Top) at pixel (0, 0).
            TRenderWalk walk(dc, StopWnd, QRegion(0, 0, R.Width(), R.Height()), QPoint(-R.Left, -R.Top));
            walk.WindowInto(Wnd, UseWindowRegion, false, QtText::ToQRect(R), Control);
        }
    }
    // The painter's block has ended, so the image is complete and no longer being painted on.
    CopyImageInto(work, *bmp);
    return bmp;
}

std::unique_ptr<TBitmap> RenderControlToBitmap(TControl* Control, const TRect& R, bool RectIsClientRelative,
                                               bool UseWindowRegion, TPixelFormat PixelFormat)
{
    // Null and controls without a window of their own give no bitmap at all, so callers must test
    // the result.
    if (!dynamic_cast<TWinControl*>(Control))
        return nullptr;
    return RenderWindowToBitmap(Control, nullptr, Control, R, RectIsClientRelative, UseWindowRegion, PixelFormat);
}

namespace {

void RepaintWithDescendants(QWidget* w)
{
    w->update();
    for (QWidget* c : w->findChildren<QWidget*>())
        if (!c->isWindow())
            c->update();
}

void RefreshTree(QWidget* w)
{
    // An invisible window ends the descent; markers below it are cleared by RefreshWindowTree.
    if (!w->isVisible())
        return;
    if (auto* ctl = dynamic_cast<TControl*>(w)) {
        TRefreshMarker m;
        // The marker from rendering goes first. Without one the answer is worked out by the same
        // rules, but not recorded.
        if (!FindRefreshMarker(w, m)) {
            TTERegControl e;
            FindRenderEntry(ctl->ClassInfo(), e);
            e.Flags = DetectRenderMethods(ctl, e.Flags);
            m.NonClient = e.Flags & rfNcRefresh;
            m.Client = e.Flags & rfClRefresh;
            if (HasFocus(ctl)) {
                m.NonClient = m.NonClient || (e.Flags & rfNcRefreshFocused);
                m.Client = m.Client || (e.Flags & rfClRefreshFocused);
            }
        }
        Markers().erase(w);
        // Qt windows have no frame apart from their painting: either area repaints the window.
        if (m.NonClient && !m.Client)
            w->update();
        if (m.Client) {
            auto* win = dynamic_cast<TWinControl*>(ctl);
            // With child controls the window alone is updated, as the descent below decides for
            // each child. Without them, inner Qt widgets carry no markers and are repainted along
            // with it.
            if (win && win->ControlCount() > 0)
                w->update();
            else
                RepaintWithDescendants(w);
        }
    }
    for (QWidget* child : ChildWindowsOf(w))
        RefreshTree(child);
}

}  // namespace

void RefreshWindowTree(QWidget* Wnd)
{
    if (Wnd)
        RefreshTree(Wnd);
    // Markers of windows the pass did not reach (hidden ones) go too: none outlives a transition.
    ClearRefreshMarkers();
}

// ---- Screen capture and occlusion -------------------------------------------------------

namespace {

// The screen is read directly on X11 alone; elsewhere CaptureScreenRect draws our own windows
// instead, so other programs' windows are missing from the picture.
bool CanReadScreen() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool IsShownTopLevel(QWidget* w)
{
    // Qt still calls a minimized window visible, hence the separate test.
    return w->isWindow() && w->isVisible() && !w->isMinimized() && !IsRenderWindowName(WindowClassName(w));
}

// Our own visible windows rendered over black, as the screen would show them (windows later in
// the application's list, and the active one last, lie above the others).
QImage RenderOwnWindows(const QRect& area)
{
    QImage out(area.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsShownTopLevel(w) && w != QApplication::activeWindow())
            windows.push_back(w);
    if (QWidget* active = QApplication::activeWindow(); active && IsShownTopLevel(active))
        windows.push_back(active);
    QPainter p(&out);
    for (QWidget* w : windows) {
        const QRect g = w->geometry();
        const QRect part = g & area;
        if (part.isEmpty())
            continue;
        // The same part seen from the window's corner: a window at x = 100 and an area starting at
        // 150 give local x = 50, drawn at x = 0 of the result.
        const QRect local = part.translated(-g.topLeft());
        auto bmp = RenderWindowToBitmap(w, nullptr, dynamic_cast<TControl*>(w), QtText::FromQRect(local), false, false,
                                        TPixelFormat::pf32bit);
        p.drawImage(part.topLeft() - area.topLeft(), bmp->Image());
        // The walk leaves the transitions' cover windows out, but the screen shows them.
        for (QWidget* cover : w->findChildren<QWidget*>())
            if (cover->isVisible() && IsRenderWindowName(WindowClassName(cover))) {
                // The cover's corner in the result: its place in the window, plus the window's
                // place on the screen, less the area's corner.
                const QPoint at = cover->mapTo(w, QPoint(0, 0)) + g.topLeft() - area.topLeft();
                p.save();
                p.setClipRect(part.translated(-area.topLeft()));
                cover->render(&p, at, QRegion(), QWidget::DrawWindowBackground);
                p.restore();
            }
    }
    return out;
}

TRect ScreenRectOf(TControl* parent, const TRect& r)
{
    const TPoint a = parent->ClientToScreen(Types::Point(r.Left, r.Top));
    return Types::Rect(a.X, a.Y, a.X + r.Width(), a.Y + r.Height());
}

bool Contains(const TRect& outer, const TRect& inner)
{
    // An empty rectangle lies in any other, so an empty R does not count as covered by the
    // containment tests.
    return inner.IsEmpty() || (inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
                               inner.Bottom <= outer.Bottom);
}

bool Meets(const TRect& a, const TRect& b) { return !Types::IntersectRect(a, b).IsEmpty(); }

}  // namespace

std::unique_ptr<TBitmap> CaptureScreenRect(const TRect& R, TPixelFormat PixelFormat)
{
    auto bmp = std::make_unique<TBitmap>();
    SetupWorkBitmap(*bmp, {}, R.Width(), R.Height(), PixelFormat);
    if (R.IsEmpty())
        return bmp;
    const QRect area = QtText::ToQRect(R);
    QImage shot;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (CanReadScreen() && screen) {
        shot = QImage(area.size(), QImage::Format_RGB32);
        shot.fill(Qt::black);
        // What lies outside the primary screen is not grabbed and stays black.
        const QRect part = area & screen->geometry();
        if (!part.isEmpty()) {
            // grabWindow counts from the screen's own corner, not from that of the whole desktop.
            const QRect rel = part.translated(-screen->geometry().topLeft());
            const QImage grabbed = screen->grabWindow(0, rel.x(), rel.y(), rel.width(), rel.height()).toImage();
            QPainter p(&shot);
            p.drawImage(part.topLeft() - area.topLeft(), grabbed);
        }
    } else {
        shot = RenderOwnWindows(area);
    }
    CopyImageInto(shot.convertToFormat(QImage::Format_RGB32), *bmp);
    return bmp;
}

// Answers whether R, in screen coordinates, may not be fully visible as part of the control. It
// leans towards true: a rectangle that might be covered is reported as covered. A null control
// gives false.
bool IsControlCovered(TControl* Control, const TRect& R)
{
    if (!Control)
        return false;
    const Forms::TScreen& screen = Forms::Screen();
    if (!Contains(Types::Rect(0, 0, screen.Width(), screen.Height()), R))
        return true;
    // A control without a window is drawn on its parent's, so the climb starts there.
    TControl* w = dynamic_cast<TWinControl*>(Control) ? Control : Control->Parent();
    while (w && w->Parent()) {
        TWinControl* p = w->Parent();
        for (int i = 0; i < p->ControlCount(); ++i) {
            TControl* k = p->Controls(i);
            if (k == w) {
                // R reaching past w, or past an ancestor met on the way up, is cut off there and
                // so not fully visible.
                if (!Contains(ScreenRectOf(w, Types::Rect(0, 0, w->Width(), w->Height())), R))
                    return true;
            } else if (k->Visible() && k->ClassName() != kRenderWindowClassName) {
                if (Meets(ScreenRectOf(p, k->BoundsRect()), R))
                    return true;
            }
        }
        w = p;
    }
    // Other windows of ours: Qt does not tell their stacking order, so any that meets R counts.
    QWidget* form = Control->window();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != form && IsShownTopLevel(top) && Meets(QtText::FromQRect(top->frameGeometry()), R))
            return true;
    return false;
}

// ---- Unit start-up ------------------------------------------------------------------------

void InitializeUnit()
{
    if (g_started)
        return;
    // Measuring the display needs the application object, so the first registry call must come
    // after it is created.
    FG_REQUIRE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr);
    // Set before the registrations below, since they call EnsureStarted, which would otherwise
    // start the unit again without end.
    g_started = true;
    ScreenPixelFormat(true);
    InitCpuFlags();
    // Gives DetectRenderMethods a class to find for plain windowed controls, which leads them to
    // rfNcLibraryFrame.
    DeclareMessageHandler(TWinControl::StaticClass(), WM_NCPAINT);
    struct TStartEntry {
        const char* name;
        uint32_t nonClient, client;
        bool refreshNonClient, refreshClient;
        TTEPaintProc nonClientProc, clientProc;
    };
    const TTEPaintProc richEdit =
        RichTextEngineMajorVersion() >= kFormattingRichEditVersion ? PaintRichEdit : PaintOldRichEdit;
    // General classes come first: each registration goes to the front, so TCustomRichEdit is found
    // before TWinControl, and TWinControl before TControl. The numbers index the tables in
    // AreaFlags: 2, 1 prints the frame and erases and paints the inside. TWPRichText gives a
    // modifier without a number, so its client method is chosen automatically.
    const TStartEntry start[] = {
        {"TControl", 2, 1, false, false, nullptr, nullptr},
        {"TWinControl", 2, 1, false, false, nullptr, nullptr},
        {"TCustomListBox", 2, 2, false, false, nullptr, nullptr},
        {"TAnimate", 2, 2, false, false, nullptr, nullptr},
        {"TOleControl", rcNotHandled, 3, true, true, nullptr, nullptr},
        {"TCustomRichEdit", 2, 4, false, false, nullptr, richEdit},
        {"TdxInplaceEdit", rcPaintCopy, rcPaintCopy, false, false, nullptr, nullptr},
        {"TCustomdxBarControl", 5, rcThroughBitmap | 1, true, false, nullptr, nullptr},
        {"TCustomdxTreeList", 5, rcThroughBitmap | 1, true, false, nullptr, nullptr},
        {"TwwDBGrid", 2, 1, false, false, nullptr, nullptr},
        {"TwwCustomMaskEdit", 2, rcRefreshFocused | 1, false, false, nullptr, nullptr},
        {"TwwCustomRichEdit", 4, 4, false, false, PaintFramedRichEdit, PaintFramedRichEdit},
        {"TWPRichText", 2, rcThroughBitmap, false, false, nullptr, nullptr},
    };
    for (const TStartEntry& e : start)
        RegisterControlClassEx(e.name, e.nonClient, e.client, e.refreshNonClient, e.refreshClient, e.nonClientProc,
                               e.clientProc);
}

void FinalizeUnit()
{
    Registry().entries.clear();
    Registry().handlers.clear();
    ClearRefreshMarkers();
    g_bitsOverride = 0;
    g_probeSurfaceOverride = QImage::Format_Invalid;
    // The display's measurement goes with the unit too, so what runs after a shut-down sees the
    // state of a program that never started it (a format measured under an override stayed).
    CachedBitsPerPixel = 0;
    CachedPixelFormat = TPixelFormat::pfDevice;
    SetRealizeObserver(nullptr);
    // The next registry call that checks the start runs InitializeUnit again and rebuilds the
    // built-in entries; the application's own registrations are gone.
    g_started = false;
}

}  // namespace teRender
