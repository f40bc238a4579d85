// Transitions: the abstract transition component, its render window, the run of a transition,
// the flicker-free cut and the transition list.
//
// A caller prepares a transition on a control and a rectangle (Prepare): a render window of
// ours is placed over the area and shows its present look, so the control may change beneath
// it unseen.  Execute then renders the control's new look, lets the concrete effect draw the
// change on the render window (at once, or frame by frame) and removes the window.  At most one
// transition of the program is prepared at a time.  Execute blocks the user-interface thread
// for the length of the effect and always ends unprepared, with OnAfterTransition called.
//
// Qt keeps no pixels of a window that is covered, so the render window paints from a surface
// bitmap of its own: what the screen showed when it was placed, then what the effect draws.
// User-interface thread only.
//
// Decisions: docs/effects.md, section "Transitions".
#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/teChrono.h"
#include "effects/teRender.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/graphics/Graphics.h"

namespace TransEff {

using Graphics::TBitmap;
using Graphics::TPixelFormat;
using Types::TRect;

enum class TTEEffectDirection : uint8_t {
    tedNone, tedRight, tedLeft, tedDown, tedUp, tedDownRight, tedDownLeft, tedUpRight, tedUpLeft, tedIn, tedOut
};
// A set of directions, one bit per direction.
using TTEEffectDirections = uint32_t;
constexpr TTEEffectDirections DirectionBit(TTEEffectDirection d) { return 1u << static_cast<int>(d); }
constexpr TTEEffectDirections kAllDirections = (1u << (static_cast<int>(TTEEffectDirection::tedOut) + 1)) - 1;

enum class TTEPassSettingType : uint8_t { teOnePass, teTwoPasses, tePaletteDependent };

// The names stored forms use, by ordinal.
constexpr std::array<std::string_view, 11> kDirectionNames{
    "tedNone", "tedRight", "tedLeft", "tedDown", "tedUp", "tedDownRight", "tedDownLeft", "tedUpRight", "tedUpLeft", "tedIn", "tedOut"};
constexpr std::array<std::string_view, 3> kPassSettingNames{"teOnePass", "teTwoPasses", "tePaletteDependent"};

// The options of the second pass of a two-pass run.
class TTEPass2OptionsType : public Classes::TPersistent {
    FG_CLASS(TTEPass2OptionsType, TPersistent)
public:
    bool DistributedTime = false;  // the passes share Milliseconds
    bool Reversed = false;         // the first pass plays reversed
    bool UseSolidColor = true;     // the intermediate image is one colour (else the control's look)
    Colors::TColor SolidColor = Colors::clNone;  // clNone: the control's colour

    // Copies the four options from another TTEPass2OptionsType; throws EConvertError otherwise.
    void Assign(const Classes::TPersistent& source) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

// The window that covers a prepared area.  It shows its surface; the effects draw on the
// surface's canvas and ShowArea puts what changed on the screen.
class TTERenderWindow : public Controls::TCustomControl {
    FG_CLASS(TTERenderWindow, TCustomControl)
public:
    explicit TTERenderWindow(Classes::TComponent* owner);

    // The palette last realised into the window (8-bit displays), empty when none.
    teRender::TPaletteColors Palette;
    TBitmap& Surface() { return surface_; }
    // Shows r of the surface now (the whole window for an empty r).
    void ShowArea(const TRect& r);
    // Whether the window had to paint itself since the flag was last cleared.
    bool PaintReceived = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBitmap surface_;
};

// One pass handed to an effect.
class TTETransitionData : public Classes::TObject {
    FG_CLASS(TTETransitionData, TObject)
public:
    TTETransitionData(int width, int height, TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* bitmap,
                      Graphics::TCanvas* canvas, TPixelFormat pixelFormat);
    // The canvas a frame is drawn on: the frame bitmap's, else the render window's.
    Graphics::TCanvas& DrawCanvas() const;

    TBitmap* Bitmap;  // the frame bitmap, or nullptr (not owned)
    TBitmap* SrcBmp;  // the image the pass starts from, or nullptr (not owned)
    TBitmap* DstBmp;  // the image the pass ends on (not owned)
    Graphics::TCanvas* Canvas;  // the render window's (not owned)
    int Width, Height;
    TPixelFormat PixelFormat;
    bool HighColor;  // more than 8 bits per pixel
};

// Rectangles a frame changed (no effect of this system adds any).
class TFCDirtyRects {
public:
    int Count() const { return static_cast<int>(rects_.size()); }
    TRect GetRect(int index) const { return rects_.at(static_cast<size_t>(index)); }
    void Add(const TRect& r) { rects_.push_back(r); }
    void Clear() { rects_.clear(); }
    bool ClearAfterFlush = true;
    TRect Bounds;

private:
    std::vector<TRect> rects_;
};

class TTransitionEffect;
class TTransitionList;
class TInputHold;
using TTEAbortQueryEvent = std::function<void(Classes::TObject* sender, TTransitionEffect* transition, bool& abort)>;

// True while any transition of the program is prepared.
bool TransitionPrepared();

class TTransitionEffect : public Classes::TComponent {
    FG_CLASS(TTransitionEffect, TComponent)
public:
    explicit TTransitionEffect(Classes::TComponent* owner);
    ~TTransitionEffect() override;

    // ---- published ----
    bool AbortOnClick = false;
    bool AbortOnEscape = false;
    bool Enabled() const { return enabled_; }
    // Storing False unprepares.
    void SetEnabled(bool value);
    bool FlickerFreeWhenDisabled = false;
    TTEPass2OptionsType& Pass2Options() { return pass2Options_; }
    TTEPassSettingType PassSetting = TTEPassSettingType::teOnePass;
    // Always "Version 3.3"; storing does nothing.
    std::string Version() const;
    void SetVersion(const std::string&) {}
    TTEAbortQueryEvent OnAbortQuery;
    Classes::TNotifyEvent OnAfterTransition, OnBeforeTransition, OnEndTransition, OnStartTransition;

    // ---- run-time state ----
    TTEEffectDirection Direction() const { return direction_; }
    // Stores value only when it is one of AllowedDirections.
    void SetDirection(TTEEffectDirection value);
    TTEEffectDirections AllowedDirections() const { return allowed_; }
    bool Reversed = false;
    int Milliseconds = 0;  // running time; 0 or less: frame by frame without timing
    const int AbortCheckInterval = 300;
    bool Aborted() const { return aborted_; }
    bool Prepared() const { return prepared_; }
    bool SecondPass() const { return secondPass_; }
    TBitmap* OldImage() const { return oldImage_.get(); }
    TBitmap* Pass2Image() const { return pass2Image_.get(); }
    TBitmap* NewImage() const { return newImage_.get(); }
    // The windowed control that hosts the render window, or nullptr.
    Controls::TWinControl* Control() const { return control_; }
    TRect ControlRect() const { return controlRect_; }
    TRect ScreenRect() const { return screenRect_; }
    TTERenderWindow* RenderWindow() const { return renderWindow_; }
    teChrono::TTEChrono Chrono;

    // Frame-flush state of the frame loops.
    TBitmap* FrameBitmap = nullptr;
    TRect DirtyRect;  // all zero: the whole frame bitmap
    std::unique_ptr<TFCDirtyRects> DirtyRects;

    // ---- membership of a transition list ----
    TTransitionList* TransitionList() const { return list_; }
    // Leaves the present list and joins list (nullptr: none).
    void SetTransitionList(TTransitionList* list);
    bool HasParent() const override { return list_ != nullptr; }
    Classes::TComponent* GetParentComponent() const override;
    // Outside loading, a transition list given here becomes the list this transition names.
    void SetParentComponent(Classes::TComponent* value) override;
    // Reads the transition; read nested in a transition list, it then joins that list (so the
    // list's order is the order of the resource).
    void ReadState(Classes::TReader& reader) override;

    // ---- stored forms: the published properties (Version is read and ignored, never written) ----
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

    // ---- what the effects tell the base ----
    virtual TTEEffectDirection ReversedDirection() const;
    virtual int BitmapWidth(int width) const { return width; }
    virtual TPixelFormat GetPixelFormat() const;
    virtual bool NeedsNewImage() const { return true; }
    virtual bool NeedsOldImage() const { return true; }
    virtual bool RenderOldImageWhenCovered() const { return true; }
    virtual bool NeedsWorkBitmap() const { return false; }
    virtual bool WorkOnOldImage() const { return false; }
    virtual std::string Description() const { return ClassName(); }
    virtual std::string EditorClass() const { return "TTransitionEffectEditor"; }
    virtual bool AnimateFirstPass() const { return true; }

    // Places the render window over rect (in control's client coordinates) and takes the old
    // look.  False, with nothing placed, when the transition is not active, another one is
    // prepared, or no window of control or its ancestors is visible.
    bool Prepare(Controls::TControl* control, const TRect& rect);
    // Releases a preparation (harmless when there is none).
    void UnPrepare();
    // Plays the change on the prepared area and ends unprepared; see the header.
    void Execute();
    void Assign(const Classes::TPersistent& source) override;

    bool IsActive() const { return FlickerFreeWhenDisabled || enabled_; }
    int PassCount() const;
    bool ActualReversed() const;
    TTEEffectDirection ActualDirection() const;

    // Polls the abort sources (throttled: only after AbortCheckInterval ms since the last poll).
    void CheckAbort(bool throttled);
    // Copies what the frame changed from the frame bitmap to the render window.
    void FlushDirtyRect();
    // Copies image onto the render window whole and shows it.
    void ShowFinalPicture(TBitmap& image);

protected:
    // Draws the pass; the base has none.
    virtual void ExecuteEffect(TTETransitionData& data) = 0;
    void SetAllowedDirections(TTEEffectDirections directions) { allowed_ = directions; }

private:
    friend class TTransitionList;
    bool PlaceRenderWindow(Controls::TControl* control, const TRect& rect);
    void RemoveRenderWindow();
    // The control's look over the prepared rectangle, rendered (the palettes realised first on
    // palette displays when asked) or copied from the screen.
    std::unique_ptr<TBitmap> RenderControlLook(bool realizePalettes = true);
    std::unique_ptr<TBitmap> CaptureScreenLook();
    void MakePass2Image();
    // Returns the frame bitmap that Execute created (owned), or nullptr.
    std::unique_ptr<TBitmap> PrepareFrameBitmap(TBitmap*& frame);
    void RunPasses();
    void RunEffect(TTETransitionData& data, bool startEvent, bool endEvent);
    void Notify(const Classes::TNotifyEvent& event);

    bool enabled_ = true;
    // The user's input, held from Prepare to the end (see TransEff.cpp).
    std::unique_ptr<TInputHold> inputHold_;
    TTEPass2OptionsType pass2Options_;
    TTEEffectDirection direction_ = TTEEffectDirection::tedNone;
    TTEEffectDirections allowed_ = DirectionBit(TTEEffectDirection::tedNone);
    bool aborted_ = false;
    bool prepared_ = false;
    bool secondPass_ = false;
    TTransitionList* list_ = nullptr;
    std::unique_ptr<TBitmap> oldImage_, pass2Image_, newImage_;
    // Guarded: a control freed while prepared leaves null pointers, not dangling ones.
    QPointer<Controls::TWinControl> control_;
    TRect controlRect_, screenRect_;
    QPointer<TTERenderWindow> renderWindow_;
    QMetaObject::Connection hostWatch_;  // unprepares when the host window is freed
    std::unique_ptr<QObject> abortWatch_;  // catches clicks and Escape while Execute runs
};

// The instant cut: the new look replaces the old in one step, without flicker.
class TFlickerFreeTransition : public TTransitionEffect {
    FG_CLASS(TFlickerFreeTransition, TTransitionEffect)
public:
    explicit TFlickerFreeTransition(Classes::TComponent* owner) : TTransitionEffect(owner) {}
    std::string Description() const override { return "Flicker free cut"; }
    bool NeedsOldImage() const override { return false; }
    TPixelFormat GetPixelFormat() const override { return TPixelFormat::pfDevice; }

protected:
    void ExecuteEffect(TTETransitionData& data) override;
};

// Transitions kept together and picked by index.  Destroying the list frees the transitions
// still in it, the last one first.
class TTransitionList : public Classes::TComponent {
    FG_CLASS(TTransitionList, TComponent)
public:
    explicit TTransitionList(Classes::TComponent* owner) : TComponent(owner) {}
    ~TTransitionList() override;

    std::string Version() const;
    void SetVersion(const std::string&) {}
    int Count() const { return static_cast<int>(transitions_.size()); }
    // The transition at index (from 0); throws EListError outside the list.
    TTransitionEffect* GetTransition(int index) const;
    void AddTransition(TTransitionEffect* transition);
    void RemoveTransition(TTransitionEffect* transition);
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    // Calls proc with each transition owned by root, in order (what a stored form writes).
    void GetChildren(const Classes::TGetChildProc& proc, const Classes::TComponent* root) const override;
    // Version is read and ignored, and never written.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;

private:
    std::vector<TTransitionEffect*> transitions_;
};

// An index outside a list.
class EListError : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// Makes a transition class known (and creatable by name for stored forms).
void RegisterTransition(const Classes::TClassInfo& cls);
template <class T>
void RegisterTransition() { RegisterTransition(T::StaticClass()); }
// The registered transition classes, in order.
const std::vector<const Classes::TClassInfo*>& TransitionClasses();

// Unit start-up: registers the cut and the transition list for stored forms.
void InitializeUnit();

}  // namespace TransEff
