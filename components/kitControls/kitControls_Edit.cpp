// The library's control bases, the flat look and the flat edit.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include "components/kitControls/Kitgraphics.h"
#include "components/Kitsysutils/Kitsysutils_SysInfo.h"
#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/text/QtText.h"

namespace kitControls {

namespace {

// Implements an edit control that wraps a Qt line editor and can draw its own flat border. Changes
// of alignment, reading direction or flatness go through RecreateWnd, which derives editStyle_ and
// applies the result to the editor; KeyPress later tests the same style bits. Focus events caught
// by eventFilter and the mouse handlers only cause a repaint, and Paint then picks the border from
// the current hover and focus state. TkitFlatLook holds the flat flag, the hover flag and the
// colours put aside while a flat control is disabled.
constexpr std::string_view kAlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
// Both name tables are indexed by the enum's numeric value in WriteProperties, so their order must
// follow the enum declarations.
constexpr std::string_view kBiDiModeNames[] = {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign",
                                               "bdRightToLeftReadingOnly"};

constexpr char kEnter = 13, kEscape = 27;

// Starts at the direct parent and climbs, so the nearest enclosing form wins. The control itself
// is not considered, and the result is null when no form is above it.
Forms::TCustomForm* ParentFormOf(Controls::TControl* control)
{
    for (Controls::TWinControl* p = control->Parent(); p; p = p->Parent())
        if (auto* form = dynamic_cast<Forms::TCustomForm*>(p))
            return form;
    return nullptr;
}

}  // namespace

// Right-to-left swaps left and right but leaves centre alone: taLeftJustify with rightToLeft gives
// ES_RIGHT. If neither system flag is set, any setting other than plain left-to-right
// taLeftJustify also gets ES_MULTILINE, which switches on the special key handling in KeyPress.
uint32_t kitEditStyle(Controls::TAlignment alignment, bool rightToLeft, const TEditSystem& system)
{
    using Controls::TAlignment;
    uint32_t style = 0;
    if (!system.Win98orHigher && !system.Win2000orHigher && (alignment != TAlignment::taLeftJustify || rightToLeft))
        style |= ES_MULTILINE;
    switch (alignment) {
    case TAlignment::taLeftJustify: style |= rightToLeft ? ES_RIGHT : ES_LEFT; break;
    case TAlignment::taRightJustify: style |= rightToLeft ? ES_LEFT : ES_RIGHT; break;
    case TAlignment::taCenter: style |= ES_CENTER; break;
    }
    return style;
}

// Chooses ring colours from the outside inwards. A hidden border paints the two outer rings in the
// parent's colour so that they blend into it, or in clBtnFace when there is no parent; the
// innermost ring is clWindow either way.
TFlatBorderRings kitFlatBorderRings(bool visible, bool hasParent, Colors::TColor parentColor)
{
    const Colors::TColor b = !visible && hasParent ? parentColor : Colors::clBtnFace;
    if (visible)
        return {true, {b, b, Colors::clWindow}};
    return {false, {b, b, Colors::clWindow}};
}

void kitDrawFlatBorder(Graphics::TCanvas& canvas, const Types::TRect& rect, const TFlatBorderRings& rings)
{
    Types::TRect r = rect;
    // BF_ADJUST makes DrawEdge shrink r itself, so only the other branch shrinks it by hand.
    // Either way the next ring starts one pixel further in: from (0,0,100,20) the second is
    // (1,1,99,19) and the third (2,2,98,18).
    if (rings.SunkenEdge)
        Graphics::DrawEdge(canvas, r, Graphics::BDR_SUNKENOUTER, Graphics::BF_RECT | Graphics::BF_ADJUST);
    else {
        Kitgraphics::kitFrameRect(canvas, r, rings.Rings[0]);
        Types::InflateRect(r, -1, -1);
    }
    Kitgraphics::kitFrameRect(canvas, r, rings.Rings[1]);
    Types::InflateRect(r, -1, -1);
    Kitgraphics::kitFrameRect(canvas, r, rings.Rings[2]);
}

// Returns true only when the flag changed. The control is enabled at the moment flat_ switches:
// leaving the disabled state under the old flag brings back saved colours, and going back to it
// under the new flag saves and replaces them if the control is now flat.
bool TkitFlatLook::SetFlat(Controls::TControl& control, bool value)
{
    if (value == flat_)
        return false;
    const bool wasEnabled = control.Enabled();
    try {
        control.SetEnabled(false);
        control.SetEnabled(true);
        // Assigned after both switches, so if one of them throws the old flag is still in place
        // when the handler restores Enabled.
        flat_ = value;
    } catch (...) {
        control.SetEnabled(wasEnabled);
        throw;
    }
    control.SetEnabled(wasEnabled);
    return true;
}

void TkitFlatLook::EnabledChanged(Controls::TControl& control)
{
    if (!flat_)
        return;
    if (control.Enabled()) {
        // The parent flag is restored after the colour, so its saved value stands whatever
        // SetColor did to it.
        control.SetColor(savedColor_);
        control.SetParentColor(savedParentColor_);
    } else {
        // Both values must be saved before SetParentColor(true), which replaces the control's
        // colour with the parent's.
        savedParentColor_ = control.ParentColor();
        savedColor_ = control.Color();
        control.SetParentColor(true);
    }
}

// The result tells the caller whether a repaint is needed. A disabled control ignores the mouse.
bool TkitFlatLook::SetMouseInside(const Controls::TControl& control, bool inside)
{
    if (inside == mouseInside_ || !control.Enabled())
        return false;
    mouseInside_ = inside;
    return true;
}

void TkitFlatLook::DrawBorder(Graphics::TCanvas& canvas, const Types::TRect& r, const Controls::TControl& control,
                              bool visible)
{
    if (control.InState(Classes::csLoading | Classes::csReading | Classes::csDestroying))
        return;
    const Controls::TWinControl* parent = control.Parent();
    kitDrawFlatBorder(canvas, r,
                      kitFlatBorderRings(visible, parent != nullptr, parent ? parent->Color() : Colors::clBtnFace));
}

TkitCustomEdit::TkitCustomEdit(Classes::TComponent* owner) : StdCtrls::TCustomEdit(owner)
{
    // The text is stored as Text, not as a caption.
    SetControlStyle(ControlStyle() & ~Controls::csSetCaption);
    // Applies the initial field values to the editor; the setters would not do it, as they return
    // early when the value is unchanged.
    RecreateWnd();
}

void TkitCustomEdit::SetAlignment(Controls::TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    RecreateWnd();
}

void TkitCustomEdit::SetBiDiMode(TBiDiMode value)
{
    if (value == biDiMode_)
        return;
    biDiMode_ = value;
    RecreateWnd();
}

void TkitCustomEdit::SetFocusBorder(bool value)
{
    if (value == focusBorder_)
        return;
    focusBorder_ = value;
    // The focus border affects only what Paint draws, so the editor needs no new setup.
    Invalidate();
}

void TkitCustomEdit::SetFlat(bool value)
{
    if (flatLook_.SetFlat(*this, value))
        RecreateWnd();
}

void TkitCustomEdit::RecreateWnd()
{
    editStyle_ = kitEditStyle(alignment_, UseRightToLeftAlignment(),
                              {Kitsysutils::IsWin98orHigher, Kitsysutils::IsWin2000orHigher});
    Qt::Alignment h = Qt::AlignLeft;
    // ES_LEFT has no bit to test, so left is what remains when neither the centre nor the right
    // bit is set.
    if (editStyle_ & ES_CENTER)
        h = Qt::AlignHCenter;
    else if (editStyle_ & ES_RIGHT)
        h = Qt::AlignRight;
    QLineEdit* editor = Editor();
    // kitEditStyle has already swapped the sides for right-to-left. AlignAbsolute keeps Qt from
    // mirroring them a second time under a right-to-left layout direction.
    editor->setAlignment(h | Qt::AlignAbsolute | Qt::AlignVCenter);
    editor->setLayoutDirection(biDiMode_ == TBiDiMode::bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
    // A flat edit draws its own border around a frameless editor.
    editor->setFrame(!flatLook_.Flat());
    editor->setGeometry(QtText::ToQRect(ClientRect()));
    Invalidate();
}

// A flat edit gives up kFlatBorderWidth on each side, which leaves the editor clear of the rings
// that Paint draws.
Types::TRect TkitCustomEdit::ClientRect() const
{
    Types::TRect r = Types::Rect(0, 0, Width(), Height());
    if (flatLook_.Flat())
        Types::InflateRect(r, -kFlatBorderWidth, -kFlatBorderWidth);
    return r;
}

bool TkitCustomEdit::IsControlBorderVisible() const { return (flatLook_.MouseInside() || Focused()) && focusBorder_; }

void TkitCustomEdit::UpdateNonClientArea()
{
    if (flatLook_.Flat())
        Invalidate();
}

void TkitCustomEdit::Paint()
{
    if (flatLook_.Flat())
        TkitFlatLook::DrawBorder(Canvas(), Types::Rect(0, 0, Width(), Height()), *this, IsControlBorderVisible());
}

void TkitCustomEdit::KeyPress(char& key)
{
    if ((editStyle_ & ES_MULTILINE) && (key == kEnter || key == kEscape)) {
        // The base handler receives key by reference and may change it, so the test for Enter
        // afterwards uses this copy.
        const char typed = key;
        // A multi-line window would keep these keys: hand them to the form as dialog keys.
        if (Forms::TCustomForm* form = ParentFormOf(this)) {
            QKeyEvent dialogKey(QEvent::KeyPress, typed == kEnter ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(form, &dialogKey);
        }
        StdCtrls::TCustomEdit::KeyPress(key);
        // Enter is used up here, while Escape keeps whatever value the base handler left.
        if (typed == kEnter)
            key = 0;
        return;
    }
    StdCtrls::TCustomEdit::KeyPress(key);
}

void TkitCustomEdit::DoEnter()
{
    StdCtrls::TCustomEdit::DoEnter();
    if (InDesignMode())
        return;
    UpdateNonClientArea();
    // With the left button down the focus came from a click, and selecting everything would
    // disturb the caret or selection being made with the mouse.
    if (autoSelect_ && alignment_ != Controls::TAlignment::taLeftJustify &&
        !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        SelectAll();
}

void TkitCustomEdit::DoExit()
{
    StdCtrls::TCustomEdit::DoExit();
    if (!InDesignMode())
        UpdateNonClientArea();
}

void TkitCustomEdit::MouseEnter()
{
    StdCtrls::TCustomEdit::MouseEnter();
    if (flatLook_.SetMouseInside(*this, true))
        UpdateNonClientArea();
}

void TkitCustomEdit::MouseLeave()
{
    StdCtrls::TCustomEdit::MouseLeave();
    if (flatLook_.SetMouseInside(*this, false))
        UpdateNonClientArea();
}

void TkitCustomEdit::EnabledChanged()
{
    StdCtrls::TCustomEdit::EnabledChanged();
    flatLook_.EnabledChanged(*this);
}

bool TkitCustomEdit::eventFilter(QObject* watched, QEvent* event)
{
    // The editor holds the focus for the edit: its focus changes are the edit's.
    if (watched == Editor()) {
        if (event->type() == QEvent::FocusIn)
            Safely([this] { DoEnter(); });
        else if (event->type() == QEvent::FocusOut)
            Safely([this] { DoExit(); });
    }
    // Focus events are only observed here; the base filter still sees them and decides whether
    // they go on to the editor.
    return StdCtrls::TCustomEdit::eventFilter(watched, event);
}

// Values pass through the setters, so a loaded value updates the editor as a change at run time
// does. Names not matched here go to the base class, whose result tells whether the property was
// known.
bool TkitCustomEdit::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Alignment"))
        SetAlignment(Controls::ReadEnumProperty<Controls::TAlignment>(reader, kAlignmentNames));
    else if (Strings::SameTextAscii(name, "Flat"))
        SetFlat(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "FocusBorder"))
        SetFocusBorder(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "AutoSelect"))
        SetAutoSelect(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "BiDiMode"))
        SetBiDiMode(Controls::ReadEnumProperty<TBiDiMode>(reader, kBiDiModeNames));
    else if (Strings::SameTextAscii(name, "MaxLength"))
        SetMaxLength(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "ReadOnly"))
        SetReadOnly(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Text"))
        SetText(reader.ReadString());
    else
        return StdCtrls::TCustomEdit::ReadProperty(name, reader);
    return true;
}

// Writes only departures from the defaults. A property left out keeps its initial value on
// loading, so each test here must agree with the field's initial value.
void TkitCustomEdit::WriteProperties(Classes::TWriter& writer) const
{
    StdCtrls::TCustomEdit::WriteProperties(writer);
    if (alignment_ != Controls::TAlignment::taLeftJustify)
        writer.WriteIdent("Alignment", kAlignmentNames[static_cast<size_t>(alignment_)]);
    if (flatLook_.Flat())
        writer.WriteBoolean("Flat", true);
    if (!focusBorder_)
        writer.WriteBoolean("FocusBorder", false);
    if (!autoSelect_)
        writer.WriteBoolean("AutoSelect", false);
    if (biDiMode_ != TBiDiMode::bdLeftToRight)
        writer.WriteIdent("BiDiMode", kBiDiModeNames[static_cast<size_t>(biDiMode_)]);
    if (MaxLength() != 0)
        writer.WriteInteger("MaxLength", MaxLength());
    if (ReadOnly())
        writer.WriteBoolean("ReadOnly", true);
    if (!Text().empty())
        writer.WriteString("Text", Text());
}

}  // namespace kitControls
