/*
 * Implements value objects that store themselves in a resource and tell their owner about changes.
 * A setter compares, stores and calls Invalidate, which runs the update routine and then OnChange;
 * reading a property mostly goes through the same setters and so notifies too. Each Assign copies
 * its own fields first and calls its base class last, because the base takes over the source's
 * handlers and runs the notification. The state-dependent classes keep four values in a fixed slot
 * order, which the name table, the reading and writing loops and CurrentSlot share.
 */
#include "components/kitControls/kitPropertyDesc.h"

#include <strings.h>

#include "framework/runtime/text/Strings.h"
#include "framework/visual/controls/Controls.h"

namespace kitPropertyDesc {

namespace {

// Indexed by the numeric value of TkitMarginsUnits when written, so the order must follow the
// enum.
constexpr std::string_view kUnitsNames[] = {"muPixels", "muInches", "muMillimeters", "muCentimeters"};
// Runs parallel to kStyleBits: entry i names bit i of that table. A new style needs an entry in
// both and a higher bound in the loops of ReadStyles and WriteStyles.
constexpr const char* kStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
constexpr Graphics::TFontStyles kStyleBits[] = {Graphics::fsBold, Graphics::fsItalic, Graphics::fsUnderline,
                                                Graphics::fsStrikeOut};
// The position in this table is the index into values_ and objects_ and the number CurrentSlot
// returns. The decoration template in the header has its own copies, which must keep the same
// order.
constexpr const char* kSlots[] = {"Normal", "Selected", "Active", "Disabled"};

// Builds the style mask by OR-ing one bit for each item, so order and repeated items do not matter
// and an empty set gives 0. Letter case is ignored: the items fsbold and fsItalic give fsBold |
// fsItalic.
Graphics::TFontStyles ReadStyles(Classes::TReader& reader)
{
    Graphics::TFontStyles styles = 0;
    for (const std::string& item : reader.ReadSet()) {
        bool known = false;
        for (size_t i = 0; i < 4; ++i)
            if (strcasecmp(item.c_str(), kStyleNames[i]) == 0) {
                styles |= kStyleBits[i];
                known = true;
            }
        // An unknown item is reported rather than dropped, so a misspelt style does not pass
        // unnoticed.
        if (!known)
            reader.PropertyError("'" + item + "' is not a font style");
    }
    return styles;
}

// The reverse of ReadStyles: items come out in table order, a mask of 0 yields an empty set, and
// bits outside the table are left out.
void WriteStyles(Classes::TWriter& writer, std::string_view name, Graphics::TFontStyles styles)
{
    std::vector<std::string> items;
    for (size_t i = 0; i < 4; ++i)
        if (styles & kStyleBits[i])
            items.emplace_back(kStyleNames[i]);
    writer.WriteSet(name, items);
}

// Slot of a state name ("Normal" 0 ... "Disabled" 3), else -1.
int SlotOf(const std::string& name)
{
    for (int i = 0; i < 4; ++i)
        if (Strings::SameTextAscii(name, kSlots[i]))
            return i;
    // Callers must test for -1 before using the result as an index; they take it as "not a slot
    // name" and pass the property on to the base class.
    return -1;
}

// The common body of the simple setters. An equal value returns early, so setting 10.0 twice
// notifies once. The field is stored before Invalidate, so the update routine and the handler see
// the new value. For a double, NaN compares unequal to itself, so setting NaN notifies each time.
template <class T>
void Change(T& field, const T& value, TkitPropertyDesc& desc)
{
    if (field == value)
        return;
    field = value;
    desc.Invalidate();
}

}  // namespace

void TkitPropertyDesc::Invalidate()
{
    // Copies: a handler may replace the descriptor's handlers.
    if (TUpdateProc update = updateProc_)
        update();
    // Read after the update routine has returned, so if that routine installs another handler, the
    // new one is called.
    if (Classes::TNotifyEvent change = onChange_)
        change(this);
}

// Reached last from the derived Assign methods, when their values are in place. A descriptor of
// another kind is accepted as well: no values are copied then, but the owner and the handlers
// still change hands.
void TkitPropertyDesc::Assign(const Classes::TPersistent& source)
{
    if (&source == this)
        return;
    if (const auto* s = dynamic_cast<const TkitPropertyDesc*>(&source)) {
        owner_ = s->owner_;
        onChange_ = s->onChange_;
        updateProc_ = s->updateProc_;
        // The notification is run on the source, so OnChange gets the source as sender, not this
        // object. The cast is needed because Invalidate is not const.
        const_cast<TkitPropertyDesc*>(s)->Invalidate();
        return;
    }
    TPersistent::Assign(source);
}

// ---- margins ----

TkitMarginsDesc::TkitMarginsDesc(Classes::TPersistent* owner, TUpdateProc updateProc, double left, double top,
                                 double right, double bottom, TkitMarginsUnits units)
    : TkitPropertyDesc(owner, std::move(updateProc)), left_(left), top_(top), right_(right), bottom_(bottom), units_(units)
{
}

void TkitMarginsDesc::SetLeft(double v) { Change(left_, v, *this); }
void TkitMarginsDesc::SetTop(double v) { Change(top_, v, *this); }
void TkitMarginsDesc::SetRight(double v) { Change(right_, v, *this); }
void TkitMarginsDesc::SetBottom(double v) { Change(bottom_, v, *this); }
void TkitMarginsDesc::SetUnits(TkitMarginsUnits v) { Change(units_, v, *this); }

// The fields are copied directly and not through the setters, so five changed values lead to one
// notification, the one made by the base class at the end.
void TkitMarginsDesc::Assign(const Classes::TPersistent& source)
{
    if (&source == this)
        return;
    if (const auto* s = dynamic_cast<const TkitMarginsDesc*>(&source)) {
        left_ = s->left_;
        top_ = s->top_;
        right_ = s->right_;
        bottom_ = s->bottom_;
        units_ = s->units_;
    }
    TkitPropertyDesc::Assign(source);
}

// Values go through the setters, so each one that differs from the stored value notifies during
// reading. Names are compared without regard to case, and an unknown name is left to the base
// class, whose result tells the caller whether it was taken.
bool TkitMarginsDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Left"))
        SetLeft(reader.ReadFloat());
    else if (Strings::SameTextAscii(name, "Top"))
        SetTop(reader.ReadFloat());
    else if (Strings::SameTextAscii(name, "Right"))
        SetRight(reader.ReadFloat());
    else if (Strings::SameTextAscii(name, "Bottom"))
        SetBottom(reader.ReadFloat());
    else if (Strings::SameTextAscii(name, "Units"))
        SetUnits(Controls::ReadEnumProperty<TkitMarginsUnits>(reader, kUnitsNames));
    else
        return TkitPropertyDesc::ReadProperty(name, reader);
    return true;
}

void TkitMarginsDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitPropertyDesc::WriteProperties(writer);
    writer.WriteFloat("Left", left_);
    writer.WriteFloat("Top", top_);
    writer.WriteFloat("Right", right_);
    writer.WriteFloat("Bottom", bottom_);
    // muPixels is the initial value of the field, so leaving it out loses nothing for a descriptor
    // that starts with the default.
    if (units_ != TkitMarginsUnits::muPixels)
        writer.WriteIdent("Units", kUnitsNames[static_cast<size_t>(units_)]);
}

// ---- text decoration ----

TkitTextDecorationDesc::TkitTextDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc, TColor color,
                                               Graphics::TFontStyles style)
    : TkitPropertyDesc(owner, std::move(updateProc)), color_(color), style_(style)
{
}

void TkitTextDecorationDesc::SetColor(TColor v) { Change(color_, v, *this); }
void TkitTextDecorationDesc::SetStyle(Graphics::TFontStyles v) { Change(style_, v, *this); }

// Color and style must be in place before the base call, which runs the update routine; copying
// them afterwards would let the owner redraw with the old values.
void TkitTextDecorationDesc::Assign(const Classes::TPersistent& source)
{
    if (&source == this)
        return;
    if (const auto* s = dynamic_cast<const TkitTextDecorationDesc*>(&source)) {
        color_ = s->color_;
        style_ = s->style_;
    }
    TkitPropertyDesc::Assign(source);
}

bool TkitTextDecorationDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Color"))
        SetColor(Controls::ReadColor(reader));
    else if (Strings::SameTextAscii(name, "Style"))
        SetStyle(ReadStyles(reader));
    else
        return TkitPropertyDesc::ReadProperty(name, reader);
    return true;
}

// Both values are written even when they equal the initial ones, so the stored form does not
// depend on the defaults of the class.
void TkitTextDecorationDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitPropertyDesc::WriteProperties(writer);
    Controls::WriteColor(writer, "Color", color_);
    WriteStyles(writer, "Style", style_);
}

// ---- colour decoration ----

TkitColorDecorationDesc::TkitColorDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc, TColor color,
                                                 bool visible)
    : TkitPropertyDesc(owner, std::move(updateProc)), color_(color), visible_(visible)
{
}

void TkitColorDecorationDesc::SetColor(TColor v) { Change(color_, v, *this); }
void TkitColorDecorationDesc::SetVisible(bool v) { Change(visible_, v, *this); }

// A source of another descriptor class skips the copy but still reaches the base call, which
// changes owner and handlers and notifies.
void TkitColorDecorationDesc::Assign(const Classes::TPersistent& source)
{
    if (&source == this)
        return;
    if (const auto* s = dynamic_cast<const TkitColorDecorationDesc*>(&source)) {
        color_ = s->color_;
        visible_ = s->visible_;
    }
    TkitPropertyDesc::Assign(source);
}

bool TkitColorDecorationDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Color"))
        SetColor(Controls::ReadColor(reader));
    else if (Strings::SameTextAscii(name, "Visible"))
        SetVisible(reader.ReadBoolean());
    else
        return TkitPropertyDesc::ReadProperty(name, reader);
    return true;
}

void TkitColorDecorationDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitPropertyDesc::WriteProperties(writer);
    Controls::WriteColor(writer, "Color", color_);
    writer.WriteBoolean("Visible", visible_);
}

// ---- border decoration ----

TkitBorderDecorationDesc::TkitBorderDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc, bool visible,
                                                   TColor color, int sizeX, int sizeY)
    : TkitPropertyDesc(owner, std::move(updateProc)), color_(color), visible_(visible), sizeX_(sizeX), sizeY_(sizeY)
{
}

void TkitBorderDecorationDesc::SetVisible(bool v) { Change(visible_, v, *this); }
void TkitBorderDecorationDesc::SetColor(TColor v) { Change(color_, v, *this); }
void TkitBorderDecorationDesc::SetSizeX(int v) { Change(sizeX_, v, *this); }
void TkitBorderDecorationDesc::SetSizeY(int v) { Change(sizeY_, v, *this); }

// Four direct copies and one notification; calling the setters here would notify up to four times
// through the old handlers before the new ones were taken over.
void TkitBorderDecorationDesc::Assign(const Classes::TPersistent& source)
{
    if (&source == this)
        return;
    if (const auto* s = dynamic_cast<const TkitBorderDecorationDesc*>(&source)) {
        visible_ = s->visible_;
        color_ = s->color_;
        sizeX_ = s->sizeX_;
        sizeY_ = s->sizeY_;
    }
    TkitPropertyDesc::Assign(source);
}

bool TkitBorderDecorationDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Visible"))
        SetVisible(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Color"))
        SetColor(Controls::ReadColor(reader));
    else if (Strings::SameTextAscii(name, "SizeX"))
        SetSizeX(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "SizeY"))
        SetSizeY(reader.ReadInteger());
    else
        return TkitPropertyDesc::ReadProperty(name, reader);
    return true;
}

void TkitBorderDecorationDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitPropertyDesc::WriteProperties(writer);
    writer.WriteBoolean("Visible", visible_);
    Controls::WriteColor(writer, "Color", color_);
    // Each size is left out on its own when it is 1, the initial value in the class: sizes 1 and 3
    // write SizeY alone.
    if (sizeX_ != 1)
        writer.WriteInteger("SizeX", sizeX_);
    if (sizeY_ != 1)
        writer.WriteInteger("SizeY", sizeY_);
}

// ---- state-dependent descriptors ----

void TkitRunTimeDesc::SetRunTimeState(TkitRunTimeState value)
{
    if (value == state_)
        return;
    state_ = value;
    Invalidate();
}

void TkitRunTimeDesc::SetUseOnlyNormal(bool value)
{
    if (value == useOnlyNormal_)
        return;
    useOnlyNormal_ = value;
    Invalidate();
}

// Translates the state into a slot index. UseOnlyNormal overrides the state without changing it,
// so switching it off brings back the slot of the stored state: with rtsActive the result goes
// from 0 back to 2.
int TkitRunTimeDesc::CurrentSlot() const
{
    if (useOnlyNormal_)
        return 0;
    switch (state_) {
    case kitClasses::rtsNormal: return 0;
    case kitClasses::rtsSelected: return 1;
    case kitClasses::rtsActive: return 2;
    // States other than the three named above use the Disabled slot, so the result stays within 0
    // to 3 and can index the arrays unchecked.
    default: return 3;
    }
}

// The state moves between families too: a colour descriptor given a Boolean one takes its state,
// though not its values. UseOnlyNormal keeps this object's own setting.
void TkitRunTimeDesc::Assign(const Classes::TPersistent& source)
{
    if (&source == this)
        return;
    if (const auto* s = dynamic_cast<const TkitRunTimeDesc*>(&source))
        state_ = s->state_;
    TkitPropertyDesc::Assign(source);
}

// The property name itself selects the slot: "Active" gives slot 2, and Set compares, stores and
// notifies.
bool TkitRunTimeBooleanDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    const int slot = SlotOf(name);
    if (slot < 0)
        return TkitRunTimeDesc::ReadProperty(name, reader);
    Set(slot, reader.ReadBoolean());
    return true;
}

// The four values are written without comparing them to a default. The state and UseOnlyNormal are
// not written by this class or by TkitRunTimeDesc.
void TkitRunTimeBooleanDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitRunTimeDesc::WriteProperties(writer);
    for (size_t i = 0; i < 4; ++i)
        writer.WriteBoolean(kSlots[i], values_[i]);
}

// Works like the Boolean version, with the colour decoded by Controls::ReadColor, the counterpart
// of the WriteColor used below.
bool TkitRunTimeColorDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    const int slot = SlotOf(name);
    if (slot < 0)
        return TkitRunTimeDesc::ReadProperty(name, reader);
    Set(slot, Controls::ReadColor(reader));
    return true;
}

void TkitRunTimeColorDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitRunTimeDesc::WriteProperties(writer);
    for (size_t i = 0; i < 4; ++i)
        Controls::WriteColor(writer, kSlots[i], values_[i]);
}

bool TkitRunTimeCursorDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    const int slot = SlotOf(name);
    if (slot < 0)
        return TkitRunTimeDesc::ReadProperty(name, reader);
    const int value = reader.ReadInteger();
    // The range is checked before the narrowing cast: -1 passes, 40000 is reported. The stored
    // number is the cursor's integer value, not a name.
    if (value < INT16_MIN || value > INT16_MAX)
        reader.PropertyError(std::to_string(value) + " is not a cursor");
    Set(slot, static_cast<Cursors::TCursor>(value));
    return true;
}

void TkitRunTimeCursorDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitRunTimeDesc::WriteProperties(writer);
    for (size_t i = 0; i < 4; ++i)
        writer.WriteInteger(kSlots[i], values_[i]);
}

// Delegates to the two-argument constructor first, because that one creates the four objects
// TakeValues copies into. The arguments are copied, so the caller keeps its bitmaps.
TkitRunTimeBitmapDesc::TkitRunTimeBitmapDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                             const Graphics::TBitmap& normal, const Graphics::TBitmap& selected,
                                             const Graphics::TBitmap& active, const Graphics::TBitmap& disabled)
    : TkitRunTimeBitmapDesc(owner, std::move(updateProc))
{
    TakeValues(normal, selected, active, disabled);
}

TkitRunTimePictureDesc::TkitRunTimePictureDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                               const Graphics::TPicture& normal, const Graphics::TPicture& selected,
                                               const Graphics::TPicture& active, const Graphics::TPicture& disabled)
    : TkitRunTimePictureDesc(owner, std::move(updateProc))
{
    TakeValues(normal, selected, active, disabled);
}

TkitRunTimeFontDesc::TkitRunTimeFontDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                         const Graphics::TFont& normal, const Graphics::TFont& selected,
                                         const Graphics::TFont& active, const Graphics::TFont& disabled)
    : TkitRunTimeFontDesc(owner, std::move(updateProc))
{
    TakeValues(normal, selected, active, disabled);
}

// Handles names of the form slot, dot, part: for "Selected.Height" the loop stops at slot 1 with
// the part "Height". The font is changed in place and not through Set, so this method does not
// call Invalidate.
bool TkitRunTimeFontDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    for (size_t i = 0; i < 4; ++i) {
        std::string_view sub = Classes::SubProperty(name, kSlots[i]);
        if (sub.empty())
            continue;
        Graphics::TFont& font = *objects_[i];
        const std::string part(sub);
        if (Strings::SameTextAscii(part, "Name"))
            font.Name = reader.ReadString();
        else if (Strings::SameTextAscii(part, "Height"))
            font.Height = reader.ReadInteger();
        else if (Strings::SameTextAscii(part, "Color"))
            font.Color = Controls::ReadColor(reader);
        else if (Strings::SameTextAscii(part, "Style"))
            font.Style = ReadStyles(reader);
        else
            return false;
        return true;
    }
    return TkitRunTimeDesc::ReadProperty(name, reader);
}

// Writes four entries for each font, sixteen in all, with dotted names such as "Normal.Height"
// that ReadProperty takes apart again.
void TkitRunTimeFontDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitRunTimeDesc::WriteProperties(writer);
    for (size_t i = 0; i < 4; ++i) {
        const Graphics::TFont& font = *objects_[i];
        const std::string slot = kSlots[i];
        writer.WriteString(slot + ".Name", font.Name);
        writer.WriteInteger(slot + ".Height", font.Height);
        Controls::WriteColor(writer, slot + ".Color", font.Color);
        WriteStyles(writer, slot + ".Style", font.Style);
    }
}

TkitRunTimeTextDecorationDesc::TkitRunTimeTextDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                                             const TkitTextDecorationDesc& normal,
                                                             const TkitTextDecorationDesc& selected,
                                                             const TkitTextDecorationDesc& active,
                                                             const TkitTextDecorationDesc& disabled)
    : TkitRunTimeTextDecorationDesc(owner, std::move(updateProc))
{
    // Copying goes through Assign of each decoration, which also takes over the owner and handlers
    // of the given one and runs its notification.
    TakeValues(normal, selected, active, disabled);
}

TkitRunTimeColorDecorationDesc::TkitRunTimeColorDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                                               const TkitColorDecorationDesc& normal,
                                                               const TkitColorDecorationDesc& selected,
                                                               const TkitColorDecorationDesc& active,
                                                               const TkitColorDecorationDesc& disabled)
    : TkitRunTimeColorDecorationDesc(owner, std::move(updateProc))
{
    TakeValues(normal, selected, active, disabled);
}

// These sizes belong to the descriptor as a whole, one pair for all four states, so a change
// notifies from here and not from a decoration.
void TkitRunTimeColorDecorationDesc::SetSizeX(int v) { Change(sizeX_, v, *this); }
void TkitRunTimeColorDecorationDesc::SetSizeY(int v) { Change(sizeY_, v, *this); }

// The sizes are copied before the inherited Assign, which copies the four decorations, then the
// state, then owner and handlers. Each of these decoration copies notifies and so does the final
// step, so one call leads to five notifications, and all of them come after the sizes are set.
void TkitRunTimeColorDecorationDesc::Assign(const Classes::TPersistent& source)
{
    if (&source == this)
        return;
    if (const auto* s = dynamic_cast<const TkitRunTimeColorDecorationDesc*>(&source)) {
        sizeX_ = s->sizeX_;
        sizeY_ = s->sizeY_;
    }
    TkitRunTimeDecorationDesc::Assign(source);
}

// The bare names "SizeX" and "SizeY" are taken here; dotted names such as "Normal.Color" fall
// through to the decoration template.
bool TkitRunTimeColorDecorationDesc::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "SizeX"))
        SetSizeX(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "SizeY"))
        SetSizeY(reader.ReadInteger());
    else
        return TkitRunTimeDecorationDesc::ReadProperty(name, reader);
    return true;
}

void TkitRunTimeColorDecorationDesc::WriteProperties(Classes::TWriter& writer) const
{
    TkitRunTimeDecorationDesc::WriteProperties(writer);
    // Left out when 1, which is the initial value of both fields.
    if (sizeX_ != 1)
        writer.WriteInteger("SizeX", sizeX_);
    if (sizeY_ != 1)
        writer.WriteInteger("SizeY", sizeY_);
}

TkitRunTimeBorderDecorationDesc::TkitRunTimeBorderDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                                                 const TkitBorderDecorationDesc& normal,
                                                                 const TkitBorderDecorationDesc& selected,
                                                                 const TkitBorderDecorationDesc& active,
                                                                 const TkitBorderDecorationDesc& disabled)
    : TkitRunTimeBorderDecorationDesc(owner, std::move(updateProc))
{
    // The decorations created by the delegated constructor are filled, not replaced, so references
    // to them stay good. Their own SizeX and SizeY are copied along with colour and visibility.
    TakeValues(normal, selected, active, disabled);
}

}  // namespace kitPropertyDesc
