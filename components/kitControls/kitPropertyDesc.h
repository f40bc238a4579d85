// Property descriptors: small stored value objects a control keeps as object-valued
// properties (margins, a text, colour or border decoration), and state-dependent descriptors
// that hold one value per visual state (normal, selected, active, disabled).
//
// A descriptor knows its owner and an update routine of it; every change made through a setter
// calls that routine, then raises the descriptor's OnChange with the descriptor as sender.
// Assign copies the values of a descriptor of the same kind and then takes over the source's
// owner and handlers, running the source's notification.  In resources a descriptor is written
// nested ("Margins.Left = 10.0").  Bitmaps and pictures of the state-dependent families are
// not written (the resource format has no binary data).  User-interface thread.
//
// Decisions: docs/component-controls.md, section "Property descriptors".
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "components/kitClasses/kitClasses.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/core/Cursors.h"
#include "framework/visual/graphics/Graphics.h"

namespace kitPropertyDesc {

using Colors::TColor;
using TUpdateProc = std::function<void()>;

// The base of all the descriptors: it holds who is to be told about a change, while derived
// classes hold the values. A derived setter stores its value first and then calls Invalidate; a
// derived Assign copies its values first and then calls this class's Assign.
class TkitPropertyDesc : public Classes::TPersistent {
    FG_CLASS(TkitPropertyDesc, TPersistent)
public:
    // Only stores its arguments; nothing is notified during construction.
    TkitPropertyDesc(Classes::TPersistent* owner, TUpdateProc updateProc)
        : owner_(owner), updateProc_(std::move(updateProc))
    {
    }

    Classes::TPersistent* Owner() const { return owner_; }
    // Lets a state-dependent descriptor hand a copy of its routine to the decorations it creates.
    const TUpdateProc& UpdateProc() const { return updateProc_; }
    const Classes::TNotifyEvent& OnChange() const { return onChange_; }
    // Replacing the handler does not raise it. The method is virtual because the decoration
    // families must pass the event on to their four objects.
    virtual void SetOnChange(Classes::TNotifyEvent event) { onChange_ = std::move(event); }
    // The change notification: UpdateProc, then OnChange with this descriptor as sender.
    virtual void Invalidate();
    // From a descriptor: takes over its owner and handlers and runs its notification; from
    // anything else the framework's assignment (EConvertError).
    void Assign(const Classes::TPersistent& source) override;

private:
    // A plain reference back, not ownership: this class does not delete it, and Assign replaces it
    // with the owner of the source.
    Classes::TPersistent* owner_;
    Classes::TNotifyEvent onChange_;
    TUpdateProc updateProc_;
};

// The numeric values index the table of unit names used for writing, so a new unit needs a name at
// the same position there.
enum class TkitMarginsUnits { muPixels, muInches, muMillimeters, muCentimeters };

// Four distances and a unit kept as one object-valued property. Values are not checked, so
// negative margins are stored as given.
class TkitMarginsDesc : public TkitPropertyDesc {
    FG_CLASS(TkitMarginsDesc, TkitPropertyDesc)
public:
    TkitMarginsDesc(Classes::TPersistent* owner, TUpdateProc updateProc) : TkitPropertyDesc(owner, std::move(updateProc)) {}
    // Takes the values as given, without notifying.
    TkitMarginsDesc(Classes::TPersistent* owner, TUpdateProc updateProc, double left, double top, double right,
                    double bottom, TkitMarginsUnits units);

    double Left() const { return left_; }
    void SetLeft(double v);
    double Top() const { return top_; }
    void SetTop(double v);
    double Right() const { return right_; }
    void SetRight(double v);
    double Bottom() const { return bottom_; }
    void SetBottom(double v);
    // Only stored: nothing is converted.
    TkitMarginsUnits Units() const { return units_; }
    // Changing the unit leaves the four numbers as they are: a left margin of 10 in pixels becomes
    // 10 in millimetres.
    void SetUnits(TkitMarginsUnits v);

    void Assign(const Classes::TPersistent& source) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    // The values a descriptor has when built without explicit margins; Units is written only when
    // it differs from muPixels.
    double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    TkitMarginsUnits units_ = TkitMarginsUnits::muPixels;
};

// Holds a text colour and a set of font styles. It serves as a property by itself and as the
// object for each state in TkitRunTimeTextDecorationDesc, which creates it through the
// two-argument constructor.
class TkitTextDecorationDesc : public TkitPropertyDesc {
    FG_CLASS(TkitTextDecorationDesc, TkitPropertyDesc)
public:
    TkitTextDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc)
        : TkitPropertyDesc(owner, std::move(updateProc))
    {
    }
    // Initialises the fields directly, so the update routine is not run for the starting values.
    TkitTextDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc, TColor color, Graphics::TFontStyles style);

    TColor Color() const { return color_; }
    void SetColor(TColor v);
    Graphics::TFontStyles Style() const { return style_; }
    void SetStyle(Graphics::TFontStyles v);

    void Assign(const Classes::TPersistent& source) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    TColor color_ = Colors::clBlack;
    // A bit mask of Graphics font style values; 0 means no style is set.
    Graphics::TFontStyles style_ = 0;
};

// A colour with a visibility flag. Both are only stored and reported: switching Visible off keeps
// the colour, so switching it on again restores the former look.
class TkitColorDecorationDesc : public TkitPropertyDesc {
    FG_CLASS(TkitColorDecorationDesc, TkitPropertyDesc)
public:
    TkitColorDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc)
        : TkitPropertyDesc(owner, std::move(updateProc))
    {
    }
    TkitColorDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc, TColor color, bool visible);

    TColor Color() const { return color_; }
    void SetColor(TColor v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);

    // Copies colour and visibility, then hands over to the base class, so the receiver ends up
    // with the source's owner and handlers too.
    void Assign(const Classes::TPersistent& source) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    TColor color_ = Colors::clWhite;
    bool visible_ = true;
};

// A border described by visibility, colour and a separate thickness for each direction. Sizes are
// not limited to positive numbers here, so code that draws with them has to cope with 0 or less.
class TkitBorderDecorationDesc : public TkitPropertyDesc {
    FG_CLASS(TkitBorderDecorationDesc, TkitPropertyDesc)
public:
    TkitBorderDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc)
        : TkitPropertyDesc(owner, std::move(updateProc))
    {
    }
    TkitBorderDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc, bool visible, TColor color, int sizeX,
                             int sizeY);

    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    TColor Color() const { return color_; }
    void SetColor(TColor v);
    int SizeX() const { return sizeX_; }
    void SetSizeX(int v);
    int SizeY() const { return sizeY_; }
    void SetSizeY(int v);

    void Assign(const Classes::TPersistent& source) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    TColor color_ = Colors::clBtnShadow;
    bool visible_ = true;
    // WriteProperties leaves a size out when it equals 1, so a change of these initial values has
    // to be made there as well.
    int sizeX_ = 1, sizeY_ = 1;
};

// ---- state-dependent descriptors ----

using kitClasses::TkitRunTimeState;

// Adds the visual state that selects one of four slots; the slots themselves live in the derived
// templates. Both setters are virtual and notify when their value changes, since either can change
// which slot is in force.
class TkitRunTimeDesc : public TkitPropertyDesc {
    FG_CLASS(TkitRunTimeDesc, TkitPropertyDesc)
public:
    using TkitPropertyDesc::TkitPropertyDesc;

    TkitRunTimeState RunTimeState() const { return state_; }
    // Changes the selection, not the stored values: the four slots stay as they are.
    virtual void SetRunTimeState(TkitRunTimeState value);
    bool UseOnlyNormal() const { return useOnlyNormal_; }
    virtual void SetUseOnlyNormal(bool value);
    // The slot GetCurrent answers: 0 Normal, 1 Selected, 2 Active, 3 Disabled.
    int CurrentSlot() const;

    // Copies the state of another state-dependent descriptor (not UseOnlyNormal).
    void Assign(const Classes::TPersistent& source) override;

private:
    TkitRunTimeState state_ = kitClasses::rtsNormal;
    // Not copied by Assign, so a receiver keeps its own choice.
    bool useOnlyNormal_ = false;
};

// The families of plain values (Boolean, colour, cursor): four values in the descriptor.
template <class Self, class V>
class TkitRunTimePlainDesc : public TkitRunTimeDesc {
public:
    // Leaves the four slots value-initialised: false for Boolean, zero for the numeric types.
    TkitRunTimePlainDesc(Classes::TPersistent* owner, TUpdateProc updateProc) : TkitRunTimeDesc(owner, std::move(updateProc)) {}
    // The order of the arguments is the slot order. They go straight into the array, so no
    // notification is made.
    TkitRunTimePlainDesc(Classes::TPersistent* owner, TUpdateProc updateProc, V normal, V selected, V active, V disabled)
        : TkitRunTimeDesc(owner, std::move(updateProc)), values_{normal, selected, active, disabled}
    {
    }

    const V& Normal() const { return values_[0]; }
    void SetNormal(V v) { Set(0, v); }
    const V& Selected() const { return values_[1]; }
    void SetSelected(V v) { Set(1, v); }
    const V& Active() const { return values_[2]; }
    void SetActive(V v) { Set(2, v); }
    const V& Disabled() const { return values_[3]; }
    void SetDisabled(V v) { Set(3, v); }
    // The result refers to the slot chosen at the time of the call: a later Set on that slot shows
    // through it, but a later change of state does not move it to another slot.
    const V& GetCurrent() const { return values_[static_cast<size_t>(CurrentSlot())]; }

    // Self is the concrete family, so values are copied only from the same family. Given another
    // state-dependent descriptor, the four values stay and the base call still takes its state,
    // owner and handlers.
    void Assign(const Classes::TPersistent& source) override
    {
        if (&source == this)
            return;
        if (const auto* s = dynamic_cast<const Self*>(&source))
            values_ = s->values_;
        TkitRunTimeDesc::Assign(source);
    }

protected:
    // The common body of the four setters and of ReadProperty. The slot must be 0 to 3, since the
    // array access is not checked; ReadProperty therefore rejects -1 first. An equal value returns
    // without notifying.
    void Set(int slot, V v)
    {
        if (values_[static_cast<size_t>(slot)] == v)
            return;
        values_[static_cast<size_t>(slot)] = v;
        Invalidate();
    }
    std::array<V, 4> values_{};
};

// One Boolean for each visual state. The template between this class and TkitRunTimeDesc carries
// no FG_CLASS, so the parent named below is TkitRunTimeDesc.
class TkitRunTimeBooleanDesc : public TkitRunTimePlainDesc<TkitRunTimeBooleanDesc, bool> {
    FG_CLASS(TkitRunTimeBooleanDesc, TkitRunTimeDesc)
public:
    using TkitRunTimePlainDesc::TkitRunTimePlainDesc;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

// One colour for each visual state, stored under the plain slot names, so "Selected" is itself the
// property and has no parts.
class TkitRunTimeColorDesc : public TkitRunTimePlainDesc<TkitRunTimeColorDesc, TColor> {
    FG_CLASS(TkitRunTimeColorDesc, TkitRunTimeDesc)
public:
    using TkitRunTimePlainDesc::TkitRunTimePlainDesc;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

// One cursor for each visual state, stored as a number. Reading accepts the signed 16-bit range
// before converting to TCursor.
class TkitRunTimeCursorDesc : public TkitRunTimePlainDesc<TkitRunTimeCursorDesc, Cursors::TCursor> {
    FG_CLASS(TkitRunTimeCursorDesc, TkitRunTimeDesc)
public:
    using TkitRunTimePlainDesc::TkitRunTimePlainDesc;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

// The families of objects: four objects owned by the descriptor; a setter copies the given
// object into its own (unless it is its own) and notifies, without comparing contents.
template <class Self, class O>
class TkitRunTimeObjectDesc : public TkitRunTimeDesc {
public:
    // By now the base classes are complete but Self is not, so the objects come from a static
    // function of Self that gets the base part as its argument. After this loop none of the four
    // pointers is null, which the accessors rely on.
    TkitRunTimeObjectDesc(Classes::TPersistent* owner, TUpdateProc updateProc) : TkitRunTimeDesc(owner, std::move(updateProc))
    {
        for (auto& o : objects_)
            o = Self::MakeObject(this);
    }

    // Gives direct access to the owned object even from a const descriptor. A change made through
    // this reference bypasses Set, so this descriptor's Invalidate is not called for it.
    O& Normal() const { return *objects_[0]; }
    void SetNormal(const O& v) { Set(0, v); }
    O& Selected() const { return *objects_[1]; }
    void SetSelected(const O& v) { Set(1, v); }
    O& Active() const { return *objects_[2]; }
    void SetActive(const O& v) { Set(2, v); }
    O& Disabled() const { return *objects_[3]; }
    void SetDisabled(const O& v) { Set(3, v); }
    // The object in force, still owned by the descriptor.
    O& GetCurrent() const { return *objects_[static_cast<size_t>(CurrentSlot())]; }

    // Copies contents object by object and keeps this descriptor's own four objects, so nothing is
    // shared with the source afterwards and earlier references stay good.
    void Assign(const Classes::TPersistent& source) override
    {
        if (&source == this)
            return;
        if (const auto* s = dynamic_cast<const Self*>(&source))
            for (size_t i = 0; i < objects_.size(); ++i)
                Self::CopyObject(*objects_[i], *s->objects_[i]);
        TkitRunTimeDesc::Assign(source);
    }

protected:
    // The value constructor's part: copies the four objects in (no notification of its own).
    void TakeValues(const O& normal, const O& selected, const O& active, const O& disabled)
    {
        // Listed in slot order, so that index i matches objects_[i].
        const O* given[] = {&normal, &selected, &active, &disabled};
        for (size_t i = 0; i < objects_.size(); ++i)
            Self::CopyObject(*objects_[i], *given[i]);
    }
    void Set(int slot, const O& v)
    {
        O& own = *objects_[static_cast<size_t>(slot)];
        // Passing a descriptor's own object back, as in SetNormal(Normal()), does nothing at all.
        // Another object with equal contents is still copied and notified.
        if (&own == &v)
            return;
        Self::CopyObject(own, v);
        Invalidate();
    }
    // Sole ownership: the objects are destroyed with the descriptor, and references from the
    // accessors end with it.
    std::array<std::unique_ptr<O>, 4> objects_;
};

// A bitmap for each visual state. It overrides neither ReadProperty nor WriteProperties, so the
// bitmaps have to be set by code.
class TkitRunTimeBitmapDesc : public TkitRunTimeObjectDesc<TkitRunTimeBitmapDesc, Graphics::TBitmap> {
    FG_CLASS(TkitRunTimeBitmapDesc, TkitRunTimeDesc)
public:
    TkitRunTimeBitmapDesc(Classes::TPersistent* owner, TUpdateProc updateProc) : TkitRunTimeObjectDesc(owner, std::move(updateProc)) {}
    TkitRunTimeBitmapDesc(Classes::TPersistent* owner, TUpdateProc updateProc, const Graphics::TBitmap& normal,
                          const Graphics::TBitmap& selected, const Graphics::TBitmap& active,
                          const Graphics::TBitmap& disabled);
    // The parent argument is unused because a bitmap needs no owner; the parameter is there since
    // the template calls MakeObject the same way for each family.
    static std::unique_ptr<Graphics::TBitmap> MakeObject(TkitRunTimeDesc*) { return std::make_unique<Graphics::TBitmap>(); }
    static void CopyObject(Graphics::TBitmap& to, const Graphics::TBitmap& from) { to.Assign(from); }
};

// Same scheme as the bitmap family, with TPicture as the object; copying goes through
// TPicture::Assign.
class TkitRunTimePictureDesc : public TkitRunTimeObjectDesc<TkitRunTimePictureDesc, Graphics::TPicture> {
    FG_CLASS(TkitRunTimePictureDesc, TkitRunTimeDesc)
public:
    TkitRunTimePictureDesc(Classes::TPersistent* owner, TUpdateProc updateProc) : TkitRunTimeObjectDesc(owner, std::move(updateProc)) {}
    TkitRunTimePictureDesc(Classes::TPersistent* owner, TUpdateProc updateProc, const Graphics::TPicture& normal,
                           const Graphics::TPicture& selected, const Graphics::TPicture& active,
                           const Graphics::TPicture& disabled);
    static std::unique_ptr<Graphics::TPicture> MakeObject(TkitRunTimeDesc*) { return std::make_unique<Graphics::TPicture>(); }
    static void CopyObject(Graphics::TPicture& to, const Graphics::TPicture& from) { to.Assign(from); }
};

// A font for each visual state. Unlike the bitmap and picture families it is stored in resources,
// by name, height, colour and style; other font attributes are not written.
class TkitRunTimeFontDesc : public TkitRunTimeObjectDesc<TkitRunTimeFontDesc, Graphics::TFont> {
    FG_CLASS(TkitRunTimeFontDesc, TkitRunTimeDesc)
public:
    TkitRunTimeFontDesc(Classes::TPersistent* owner, TUpdateProc updateProc) : TkitRunTimeObjectDesc(owner, std::move(updateProc)) {}
    TkitRunTimeFontDesc(Classes::TPersistent* owner, TUpdateProc updateProc, const Graphics::TFont& normal,
                        const Graphics::TFont& selected, const Graphics::TFont& active, const Graphics::TFont& disabled);
    static std::unique_ptr<Graphics::TFont> MakeObject(TkitRunTimeDesc*) { return std::make_unique<Graphics::TFont>(); }
    // Plain assignment is used here where the other families call Assign.
    static void CopyObject(Graphics::TFont& to, const Graphics::TFont& from) { to = from; }
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

// The decoration families: four decorations made with this descriptor as their owner and its
// update routine; their own setters notify through the event this descriptor passes on.
template <class Self, class D>
class TkitRunTimeDecorationDesc : public TkitRunTimeObjectDesc<Self, D> {
public:
    using Base = TkitRunTimeObjectDesc<Self, D>;
    TkitRunTimeDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc) : Base(owner, std::move(updateProc)) {}
    // The routine is taken from self because the constructor argument has already been moved into
    // the base class by this time. Each decoration gets its own copy, so a later change to one
    // runs the owner's update routine directly, without passing through Invalidate of this
    // descriptor.
    static std::unique_ptr<D> MakeObject(TkitRunTimeDesc* self) { return std::make_unique<D>(self, self->UpdateProc()); }
    // Assign of a decoration also takes over the owner and handlers of from and runs its
    // notification, so copying is more than a transfer of values here.
    static void CopyObject(D& to, const D& from) { to.Assign(from); }
    // Each decoration gets the same event, so when one changes, the handler receives that
    // decoration as sender; it receives this descriptor when the state or UseOnlyNormal changes.
    void SetOnChange(Classes::TNotifyEvent event) override
    {
        TkitRunTimeDesc::SetOnChange(event);
        for (auto& o : this->objects_)
            o->SetOnChange(event);
    }
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override
    {
        // Must keep the slot order used for objects_, and the same names as the table in
        // WriteProperties, or stored values would be read into another state.
        static constexpr const char* kSlots[] = {"Normal", "Selected", "Active", "Disabled"};
        for (size_t i = 0; i < 4; ++i)
            if (std::string_view sub = Classes::SubProperty(name, kSlots[i]); !sub.empty())
                return this->objects_[i]->ReadProperty(std::string(sub), reader);
        return Base::ReadProperty(name, reader);
    }
    void WriteProperties(Classes::TWriter& writer) const override
    {
        // Base properties come first, then one nested group for each state, written by the
        // decoration itself.
        Base::WriteProperties(writer);
        static constexpr const char* kSlots[] = {"Normal", "Selected", "Active", "Disabled"};
        for (size_t i = 0; i < 4; ++i)
            writer.WriteNested(kSlots[i], *this->objects_[i]);
    }
};

// A text decoration for each visual state; reading, writing and copying come from the template and
// from TkitTextDecorationDesc.
class TkitRunTimeTextDecorationDesc
    : public TkitRunTimeDecorationDesc<TkitRunTimeTextDecorationDesc, TkitTextDecorationDesc> {
    FG_CLASS(TkitRunTimeTextDecorationDesc, TkitRunTimeDesc)
public:
    using TkitRunTimeDecorationDesc::TkitRunTimeDecorationDesc;
    TkitRunTimeTextDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                  const TkitTextDecorationDesc& normal, const TkitTextDecorationDesc& selected,
                                  const TkitTextDecorationDesc& active, const TkitTextDecorationDesc& disabled);
};

// A colour decoration for each visual state plus one pair of sizes common to all states. The sizes
// are the reason this family overrides Assign, ReadProperty and WriteProperties, each of which
// handles them and leaves the rest to the template.
class TkitRunTimeColorDecorationDesc
    : public TkitRunTimeDecorationDesc<TkitRunTimeColorDecorationDesc, TkitColorDecorationDesc> {
    FG_CLASS(TkitRunTimeColorDecorationDesc, TkitRunTimeDesc)
public:
    using TkitRunTimeDecorationDesc::TkitRunTimeDecorationDesc;
    TkitRunTimeColorDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                   const TkitColorDecorationDesc& normal, const TkitColorDecorationDesc& selected,
                                   const TkitColorDecorationDesc& active, const TkitColorDecorationDesc& disabled);

    int SizeX() const { return sizeX_; }
    // Notifies with this descriptor as sender, unlike a change inside one of the decorations.
    void SetSizeX(int v);
    int SizeY() const { return sizeY_; }
    void SetSizeY(int v);

    void Assign(const Classes::TPersistent& source) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    int sizeY_ = 1, sizeX_ = 1;
};

// A border decoration for each visual state. Sizes belong to the single decorations here, so they
// may differ between states and are stored as "Normal.SizeX" rather than as a bare "SizeX".
class TkitRunTimeBorderDecorationDesc
    : public TkitRunTimeDecorationDesc<TkitRunTimeBorderDecorationDesc, TkitBorderDecorationDesc> {
    FG_CLASS(TkitRunTimeBorderDecorationDesc, TkitRunTimeDesc)
public:
    using TkitRunTimeDecorationDesc::TkitRunTimeDecorationDesc;
    TkitRunTimeBorderDecorationDesc(Classes::TPersistent* owner, TUpdateProc updateProc,
                                    const TkitBorderDecorationDesc& normal, const TkitBorderDecorationDesc& selected,
                                    const TkitBorderDecorationDesc& active, const TkitBorderDecorationDesc& disabled);
};

}  // namespace kitPropertyDesc
