// Display services and control rendering for the transitions.
//
//  - The display: bits per pixel and the matching pixel format (with the 15/16-bit probe),
//    the CPU's multimedia features, scan-line sizes, work bitmaps of every format, the palette
//    that 8-bit work bitmaps get, and the realising of a control tree's palettes.
//  - The screen: copying a screen area into a bitmap, and the test whether an area of a
//    control can be trusted on the screen (nothing of ours lies over it).
//  - Rendering: a control and its child windows drawn into a bitmap by a walk over the window
//    tree in stacking order, each window painted with the method that the render registry
//    names for its class (resolved by class name and ancestry), and the repaint pass after a
//    transition over the windows that the registry marks.
//
// A "device context" here is a QPainter whose origin is the top left corner of the area being
// painted and whose clip is already set.  Qt widgets have no non-client area (a form's frame
// belongs to the window manager), so a window's client area is its whole rectangle and its
// client coordinates are its window coordinates.
//
// Everything runs on the user-interface thread; the caches, the registry and the refresh
// markers are plain unit state.  InitializeUnit runs on first use; FinalizeUnit resets
// everything (tests).
//
// Decisions: docs/effects.md, section "Display services and rendering for the transitions".
#pragma once

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/visual/core/Classes.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/graphics/Graphics.h"

namespace teRender {

using Colors::TColor;
using Graphics::TBitmap;
using Graphics::TPixelFormat;
using Types::TPoint;
using Types::TRect;

// The colours of a palette; an empty list stands for "no palette".
using TPaletteColors = std::vector<TColor>;

// ---- Display format and work bitmaps ---------------------------------------------------

// Last measured bits per pixel of the screen, and the pixel format last classified.
extern int CachedBitsPerPixel;
extern TPixelFormat CachedPixelFormat;
// The processor has MMX (feature bit 0x20) / the extended MMX instructions (bit 0x200).
extern bool CpuHasMmx;
extern bool CpuHasMmxExt;

// Bits per pixel of the screen; Refresh measures again (or takes the test override).
int ScreenBitsPerPixel(bool Refresh);
// Makes the screen measure as bits bits per pixel on every refresh (0 ends the override), so
// that tests can drive the palette and 8-bit paths.
void SetScreenBitsPerPixelOverride(int bits);
// Makes the high-colour probe round-trip through an image of this format instead of the
// display's own pixmaps (QImage::Format_Invalid ends the override).
void SetHighColorProbeSurface(QImage::Format surface);
// The screen's pixel format from ScreenBitsPerPixel(Refresh); 16 bits are classified by the
// probe on a refresh and otherwise keep the cached format; unknown depths give pf24bit.
TPixelFormat ScreenPixelFormat(bool Refresh);
// pf15bit or pf16bit: counts the distinct green levels that survive a round trip of the 256
// pure greens through a pixel of the display's own format.
TPixelFormat ProbeHighColorFormat();
// The same probe with the round trip given: more than 32 distinct greens mean a 6-bit channel.
using TGreenRoundTrip = int (*)(int green, void* context);
TPixelFormat ProbeHighColorFormat(TGreenRoundTrip roundTrip, void* context);
// Bits per pixel of a format (pfDevice 0, pf15bit 16, pfCustom: the screen's current format).
int PixelFormatBits(TPixelFormat PixelFormat);
// Bytes of one row of graphic's width in PixelFormat, the bit length rounded up to AlignBits
// (a power of two); 0 for pfDevice and pfCustom.
int ScanlineBytes(const Graphics::TGraphic& Graphic, TPixelFormat PixelFormat, int AlignBits);
bool IsPaletteDisplay(bool Refresh);
bool IsDirectColorDisplay(bool Refresh);
// The display's palette, as 8-bit work bitmaps get it: the framework's default 8-bit palette
// (256 distinct colours, black first and white last).
TPaletteColors SystemPaletteCopy();
// Gives bitmap its format, its palette (pf8bit only: Palette, or the system palette when
// Palette is empty) and its size, in this order.  Throws Graphics::EInvalidGraphicOperation for
// formats that bitmaps cannot hold (pf4bit, pfCustom).
void SetupWorkBitmap(TBitmap& Bitmap, const TPaletteColors& Palette, int Width, int Height, TPixelFormat PixelFormat);
// A new bitmap set up as above and filled with Color (clNone: Control's Color).
std::unique_ptr<TBitmap> CreateSolidBitmap(Controls::TControl* Control, int Width, int Height, TColor Color,
                                           const TPaletteColors& Palette, TPixelFormat PixelFormat);

// Controls that carry a palette of their own implement this (the realising pass asks them).
class TPaletteOwner {
public:
    virtual ~TPaletteOwner() = default;
    // The control's palette; empty when it has none.
    virtual TPaletteColors GetPalette() const = 0;
};
// What realising a palette does on this system: Qt maps colours itself, so the pass only
// reports (control, palette, in the background?) to this observer, if any.
using TRealizeObserver = std::function<void(Controls::TControl* control, const TPaletteColors& palette, bool background)>;
TRealizeObserver SetRealizeObserver(TRealizeObserver observer);
// On palette displays, realises the palettes of Control and its visible children (last child
// first): the first one in the foreground unless Background, the others in the background.
// True when any palette was realised; nothing on other displays.
bool RealizeControlPalettes(Controls::TControl* Control, bool Background);

enum class TTEWinVersion : uint8_t {
    teWin32s, teWin95, teWin98, teWin98SE, teWinNT, teWin2000, teWinME, teWinXP, teWinFuture, teWinUnknown
};
// The system family and version numbers a version check reads.
enum class TPlatformId { Win32s, Windows9x, WindowsNT, Other };
struct TSystemVersion {
    TPlatformId Platform = TPlatformId::Other;
    int Major = 0, Minor = 0;
    std::string ServicePack;
};
// The enumeration value of a system version.
TTEWinVersion WinVersionOf(const TSystemVersion& version);
// This system's: a current desktop with a compositing window system, which the transitions
// treat as the newest family (teWinFuture).
TTEWinVersion DetectWinVersion();
// True for XP and the newer family; IsWinXPOrLater() asks about this system's version.
bool IsWinXPOrLater(TTEWinVersion version);
bool IsWinXPOrLater();

// The CPUID registers that the feature probe reads, by leaf.  A source answers false when the
// instruction or the leaf is not available.
struct TCpuidRegs {
    uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};
using TCpuidSource = bool (*)(uint32_t leaf, TCpuidRegs& regs, void* context);
// The feature word (0x1 CPUID runs, 0x2 standard leaves, 0x4 extended leaves, 0x10 TSC, 0x20
// MMX, 0x40 CMOV, 0x80 3DNow!, 0x100 extended 3DNow!, 0x200 SSE or AMD's MMX extensions, 0x400
// SSE, 0x800 AMD K6 signature, 0x1000 MTRR) of this processor, or from source.
uint32_t ProbeCpuFeatures();
uint32_t ProbeCpuFeatures(TCpuidSource source, void* context);
// Sets CpuHasMmx and CpuHasMmxExt from the feature word (this processor's, or the given one).
void InitCpuFlags();
void InitCpuFlags(uint32_t features);

// CPU feature bits.
constexpr uint32_t kCpuidPresent = 0x0001, kCpuidStandard = 0x0002, kCpuidExtended = 0x0004, kCpuTsc = 0x0010,
                   kCpuMmx = 0x0020, kCpuCmov = 0x0040, kCpu3DNow = 0x0080, kCpu3DNowExt = 0x0100,
                   kCpuMmxExt = 0x0200, kCpuSse = 0x0400, kCpuK6 = 0x0800, kCpuMtrr = 0x1000;

// True when cls or an ancestor below TObject is named Name (ASCII case-insensitive).
bool ClassOrAncestorNamed(const Classes::TClassInfo& cls, const std::string& Name);
// The library's version text, "Version 3.3".
std::string EffectsVersion();

// Where the client area starts inside the control's window ((0, 0) here: see the header).
TPoint ClientOffsetInWindow(Controls::TControl* Control);
TPoint ControlClientOrigin(Controls::TControl* Control);
TRect ControlClientRect(Controls::TControl* Control);
int ControlClientWidth(Controls::TControl* Control);
int ControlClientHeight(Controls::TControl* Control);
TPoint ControlScreenToClient(Controls::TControl* Control, TPoint P);
TPoint ControlClientToScreen(Controls::TControl* Control, TPoint P);

// ---- Screen capture and occlusion -------------------------------------------------------

// The class name of the transitions' own cover window (the renderer and the occlusion test
// leave windows of this class out).
inline constexpr const char* kRenderWindowClassName = "TTERenderWindow";

// A new bitmap of R's size in PixelFormat with the screen's pixels of R (screen coordinates).
// Where the platform lets us read the screen (X11) it is grabbed; elsewhere our own visible
// top-level windows are rendered into it over black.
std::unique_ptr<TBitmap> CaptureScreenRect(const TRect& R, TPixelFormat PixelFormat);
// True when screen area R cannot be trusted to show Control: it leaves the screen, leaves the
// client area of Control (when windowed) or of a windowed ancestor, meets a visible sibling of
// one of them (render windows aside), or meets another visible top-level window of ours.
// False for nullptr.
bool IsControlCovered(Controls::TControl* Control, const TRect& R);

// ---- Render method registry -------------------------------------------------------------

// Custom painting of one area of a control into dc.
using TTEPaintProc = void (*)(Controls::TControl* Control, QPainter& DC);

// Flag bits of a registry entry.
constexpr uint32_t rfNcPrint = 0x00000001, rfNcPrintThenNcPaint = 0x00000002, rfNcLibraryFrame = 0x00000004,
                   rfNcProc = 0x00000008, rfNcPrintRedirected = 0x00000010, rfClPrint = 0x00000020,
                   rfClEraseAndPaint = 0x00000040, rfClOleObject = 0x00000080, rfClProc = 0x00000100,
                   rfClRedirected = 0x00000200, rfNcPaintCopy = 0x00400000, rfClPaintCopy = 0x00800000,
                   rfNcThroughBitmap = 0x01000000, rfClThroughBitmap = 0x02000000, rfNcHandled = 0x04000000,
                   rfClHandled = 0x08000000, rfNcRefreshFocused = 0x10000000, rfClRefreshFocused = 0x20000000,
                   rfNcRefresh = 0x40000000, rfClRefresh = 0x80000000;
constexpr uint32_t rfNcMethods = 0x0000001F, rfClMethods = 0x000003E0, rfAllMethods = 0x000003FF,
                   rfPaintCopy = rfNcPaintCopy | rfClPaintCopy;
// Code modifiers and the "area not handled" code of RegisterControlClassEx.
constexpr uint32_t rcThroughBitmap = 0x40000000, rcRefreshFocused = 0x20000000, rcPaintCopy = 0x10000000,
                   rcNotHandled = 0x80000000;
// The entry of a window that belongs to no framework control.
constexpr uint32_t kForeignWindowFlags = 0x0C000041;

struct TTERegControl {
    uint32_t Flags = 0;
    TTEPaintProc NonClientProc = nullptr;
    TTEPaintProc ClientProc = nullptr;
};

// Registers (or re-registers) a class name: the codes become the entry's flags (see the .cpp).
void RegisterControlClassEx(const std::string& ClassName, uint32_t NonClientCode, uint32_t ClientCode,
                            bool RefreshNonClient, bool RefreshClient, TTEPaintProc NonClientProc,
                            TTEPaintProc ClientProc);
void RegisterControlClass(const std::string& ClassName, uint32_t NonClientCode, uint32_t ClientCode,
                          bool RefreshNonClient, bool RefreshClient);
// The flags that RegisterControlClassEx stores for these codes.
uint32_t FlagsOfCodes(uint32_t NonClientCode, uint32_t ClientCode, bool RefreshNonClient, bool RefreshClient);
// Copies into Entry the most recently registered entry whose name is cls's or an ancestor's;
// Entry stays as it was when none is.
void FindRenderEntry(const Classes::TClassInfo& cls, TTERegControl& Entry);
// The registered names, most recent first.
std::vector<std::string> RegisteredClassNames();

// Message numbers that classes may declare handlers for (the automatic method choice asks).
constexpr uint16_t WM_NCPAINT = 0x0085, WM_PRINT = 0x0317;
constexpr uint16_t kFirstRegisteredMessage = 0xC000;
// Declares that cls handles msg itself (the framework's TWinControl handles WM_NCPAINT).
void DeclareMessageHandler(const Classes::TClassInfo& cls, uint16_t Msg);
// The most derived class in Control's ancestry that declared a handler of Msg, or nullptr
// (also for Msg 0 and registered messages).
const Classes::TClassInfo* MessageHandlerClass(Controls::TControl* Control, uint16_t Msg);
// Flags completed by the automatic choice for a handled area without a method.
uint32_t DetectRenderMethods(Controls::TControl* Control, uint32_t Flags);

// Refresh markers: which areas of a rendered window the repaint pass after a transition
// repaints.  The renderer keeps them in its own table (never in the controls' Tag or
// HelpContext); the repaint pass reads them and clears the table.
struct TRefreshMarker {
    bool NonClient = false;
    bool Client = false;
};
void RecordRefreshMarker(Controls::TControl* Control, const TTERegControl& Entry);
// The marker recorded for window, if any.
bool FindRefreshMarker(const QWidget* window, TRefreshMarker& marker);
int RefreshMarkerCount();
void ClearRefreshMarkers();
// The entry the renderer uses for one window (Control nullptr: a foreign window), with the
// automatic choice applied and the refresh marker recorded.
TTERegControl ResolveRenderEntry(Controls::TControl* Control);

// ---- Area painting methods ----------------------------------------------------------------

// Each draws window wnd (Control: its framework control or nullptr) into DC, whose origin is
// the window's corner and whose clip is set.  An exception escaping the control's painting
// passes on to the caller after the method's own state is restored.
void PrintNonClient(QPainter& DC, Controls::TControl* Control, QWidget* Wnd);
void DrawFrameByClass(QPainter& DC, Controls::TControl* Control);
// Erases with the window's background and paints it; DoubleBuffered is off meanwhile and back
// on every way out.
void EraseAndPaint(QPainter& DC, Controls::TControl* Control, QWidget* Wnd);
void PrintClient(QPainter& DC, QWidget* Wnd);
// Paints the whole window in one pass.
void PaintCopy(QPainter& DC, Controls::TControl* Control);
// Nothing: there are no OLE objects on this system.
void DrawOleObject(QPainter& DC, Controls::TControl* Control);
// Erases, then has the control paint as for the screen with its painting redirected to DC.
void PaintClientRedirected(QPainter& DC, Controls::TControl* Control);
void PaintNonClientRedirected(QPainter& DC, QWidget* Wnd);
// The client area in window coordinates (the whole window here).
TRect ClientAreaInWindow(QWidget* Wnd);
// Rich text renderers (registered for rich edit classes): the text document of the control's
// inner text editor drawn at its scroll position; other controls are printed.
void PaintOldRichEdit(Controls::TControl* Control, QPainter& DC);
void PaintRichEdit(Controls::TControl* Control, QPainter& DC);
void RenderRichText(Controls::TControl* Control, QPainter& DC, bool EraseBackground);
void PaintFramedRichEdit(Controls::TControl* Control, QPainter& DC);

// ---- Rendering controls into bitmaps ------------------------------------------------------

// Control's window and its visible children drawn into a new bitmap of R's size (R in the
// control's coordinates); nullptr when Control is not windowed.
std::unique_ptr<TBitmap> RenderControlToBitmap(Controls::TControl* Control, const TRect& R,
                                               bool RectIsClientRelative, bool UseWindowRegion,
                                               TPixelFormat PixelFormat);
// Wnd and its visible child windows, in stacking order, drawn into a new bitmap of R's size.
// The walk leaves out render windows and stops at StopWnd (which, with every sibling above it,
// is not drawn).  UseWindowRegion clips Wnd to its mask; children always are.
std::unique_ptr<TBitmap> RenderWindowToBitmap(QWidget* Wnd, QWidget* StopWnd, Controls::TControl* Control,
                                              const TRect& R, bool RectIsClientRelative, bool UseWindowRegion,
                                              TPixelFormat PixelFormat);
// The repaint pass after a transition: the visible windows from Wnd down whose marker (or,
// without one, whose registry entry) asks for it are repainted; the marker table is cleared.
void RefreshWindowTree(QWidget* Wnd);

// ---- Unit start-up ------------------------------------------------------------------------

// Measures the display, reads the CPU flags and fills the registry with its thirteen entries
// (runs on first use of the registry).  REQUIRES: a QGuiApplication exists.
void InitializeUnit();
// Empties the registry, the markers and the overrides.
void FinalizeUnit();

}  // namespace teRender
