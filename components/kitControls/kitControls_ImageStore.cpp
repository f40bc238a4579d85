// The image control's published properties in stored forms.
#include <array>
#include <string_view>
#include <vector>

#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/graphics/Colors.h"

namespace kitControls {

namespace {

using Strings::SameTextAscii;

// Reads and writes the image control's properties by name. Reading sends each value to its setter,
// hands Font lines to a helper that changes one attribute at a time, and leaves other names to the
// base class. Writing lets the base class go first and then adds only values that differ from the
// defaults, with the font written only when it is the control's own. The style table serves both
// directions, so a style that can be written can also be read back.
struct TFontStyleName {
    Graphics::TFontStyles Bit;
    std::string_view Name;
};
constexpr std::array<TFontStyleName, 4> kFontStyleNames{{{Graphics::fsBold, "fsBold"},
                                                          {Graphics::fsItalic, "fsItalic"},
                                                          {Graphics::fsUnderline, "fsUnderline"},
                                                          {Graphics::fsStrikeOut, "fsStrikeOut"}}};

// The published defaults that decide what is written.
constexpr bool kDefaultCaptionVisible = false, kDefaultCaptionWhenEmpty = true, kDefaultImageListAsIcon = true,
               kDefaultProportional = false;
constexpr int kDefaultImageIndex = 0;

// Combines the set's items into one bit mask: fsBold and fsItalic together give both bits, a
// repeated item changes nothing, and an empty set gives 0.
Graphics::TFontStyles ReadFontStyle(Classes::TReader& reader)
{
    Graphics::TFontStyles styles = 0;
    for (const std::string& item : reader.ReadSet()) {
        bool known = false;
        for (const TFontStyleName& s : kFontStyleNames)
            if (SameTextAscii(item, s.Name)) {
                styles |= s.Bit;
                known = true;
            }
        // A name outside the table is reported through the reader rather than silently dropped.
        if (!known)
            reader.PropertyError("'" + item + "' is not a font style");
    }
    return styles;
}

// Reads one Font.X line into the control's own font (the control then stops following its
// parent's font, as in the stored form the font was its own).
bool ReadFontProperty(TkitImage& image, std::string_view sub, Classes::TReader& reader)
{
    // Works on a copy of the current font, so one Font line changes one attribute and keeps those
    // set by earlier lines.
    Graphics::TFont font = image.Font();
    if (SameTextAscii(sub, "Name"))
        font.Name = reader.ReadString();
    else if (SameTextAscii(sub, "Height"))
        font.Height = reader.ReadInteger();
    else if (SameTextAscii(sub, "Size"))
        font.SetSize(reader.ReadInteger());
    else if (SameTextAscii(sub, "Color"))
        font.Color = Colors::ReadColorProperty(reader);
    else if (SameTextAscii(sub, "Style"))
        font.Style = ReadFontStyle(reader);
    else if (SameTextAscii(sub, "Charset")) {
        // Character sets do not apply to Unicode text: read and ignored.
        if (reader.ValueKind() == Classes::TReader::TValueKind::vaInteger)
            (void)reader.ReadInteger();
        else
            (void)reader.ReadIdent();
        // The value had to be consumed to bring the reader to the next property. Returning here
        // skips SetFont, so a Charset line alone does not give the control its own font.
        return true;
    } else
        return false;
    // Reached only for a recognised attribute; an unknown one has already returned false with the
    // control's font untouched.
    image.SetFont(font);
    return true;
}

}  // namespace

bool TkitImage::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    // Read only to move past the value: nothing is stored, and WriteProperties has no matching
    // line.
    if (SameTextAscii(name, "About"))
        (void)reader.ReadString();
    else if (SameTextAscii(name, "AutoSize"))
        SetAutoSize(reader.ReadBoolean());
    else if (SameTextAscii(name, "CaptionVisible"))
        SetCaptionVisible(reader.ReadBoolean());
    else if (SameTextAscii(name, "CaptionWhenEmpty"))
        SetCaptionWhenEmpty(reader.ReadBoolean());
    else if (SameTextAscii(name, "Center"))
        SetCenter(reader.ReadBoolean());
    else if (auto sub = Classes::SubProperty(name, "Font"); !sub.empty())
        return ReadFontProperty(*this, sub, reader);
    else if (SameTextAscii(name, "ImageIndex"))
        SetImageIndex(reader.ReadInteger());
    else if (SameTextAscii(name, "ImageListAsIcon"))
        SetImageListAsIcon(reader.ReadBoolean());
    else if (SameTextAscii(name, "IncrementalDisplay"))
        IncrementalDisplay = reader.ReadBoolean();
    else if (SameTextAscii(name, "ParentFont"))
        SetParentFont(reader.ReadBoolean());
    else if (SameTextAscii(name, "Proportional"))
        SetProportional(reader.ReadBoolean());
    else if (SameTextAscii(name, "Stretch"))
        SetStretch(reader.ReadBoolean());
    else if (SameTextAscii(name, "Transparent"))
        SetTransparent(reader.ReadBoolean());
    else
        return TkitCustomImage::ReadProperty(name, reader);
    return true;
}

// After the base class's part, the properties go out in alphabetical order. The default tests must
// match the control's initial values, because a property left out is not set on loading.
void TkitImage::WriteProperties(Classes::TWriter& writer) const
{
    TkitCustomImage::WriteProperties(writer);
    if (AutoSize())
        writer.WriteBoolean("AutoSize", true);
    if (CaptionVisible() != kDefaultCaptionVisible)
        writer.WriteBoolean("CaptionVisible", CaptionVisible());
    if (CaptionWhenEmpty() != kDefaultCaptionWhenEmpty)
        writer.WriteBoolean("CaptionWhenEmpty", CaptionWhenEmpty());
    if (Center())
        writer.WriteBoolean("Center", true);
    // A font taken from the parent is not stored, since reading any of these lines would make it
    // the control's own. Size is not written either: Height carries it.
    if (!ParentFont()) {
        const Graphics::TFont& font = Font();
        writer.WriteIdent("Font.Color", Colors::ColorToPropertyText(font.Color));
        writer.WriteInteger("Font.Height", font.Height);
        writer.WriteString("Font.Name", font.Name);
        std::vector<std::string> styles;
        for (const TFontStyleName& s : kFontStyleNames)
            if (font.Style & s.Bit)
                styles.emplace_back(s.Name);
        // Written even when no style is set, so an empty set is stored explicitly for a plain
        // font.
        writer.WriteSet("Font.Style", styles);
    }
    // Index 0 is the default and is left out, while -1 differs from it and is written.
    if (ImageIndex() != kDefaultImageIndex)
        writer.WriteInteger("ImageIndex", ImageIndex());
    if (ImageListAsIcon() != kDefaultImageListAsIcon)
        writer.WriteBoolean("ImageListAsIcon", ImageListAsIcon());
    if (IncrementalDisplay)
        writer.WriteBoolean("IncrementalDisplay", true);
    // Follows the same condition as the Font lines, so the two appear together or not at all.
    if (!ParentFont())
        writer.WriteBoolean("ParentFont", false);
    if (Proportional() != kDefaultProportional)
        writer.WriteBoolean("Proportional", Proportional());
    if (Stretch())
        writer.WriteBoolean("Stretch", true);
    if (Transparent())
        writer.WriteBoolean("Transparent", true);
}

}  // namespace kitControls
