// Property descriptors: which changes notify and in what order, the value constructors, the
// layers of Assign, the state-dependent families (current value, object setters, decoration
// children), and descriptors nested in window resources.
#include <gtest/gtest.h>

#include <strings.h>

#include "components/kitControls/kitPropertyDesc.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitPropertyDescTestSource {

using namespace kitPropertyDesc;

namespace {

// What the notifications did, in order: "update:<owner>" and "change:<sender>".
struct TLog {
    std::vector<std::string> lines;
    std::map<const void*, std::string> names;
    TUpdateProc Update(const std::string& owner)
    {
        return [this, owner] { lines.push_back("update:" + owner); };
    }
    Classes::TNotifyEvent Change(const std::string& who)
    {
        return [this, who](Classes::TObject* sender) { lines.push_back(who + ":" + Name(sender)); };
    }
    std::string Name(const void* p) { return names.count(p) ? names[p] : "?"; }
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

}  // namespace

TEST(kitPropertyDesc, ASetterNotifiesOnceWhenTheValueChanges)
{
    TLog log;
    TkitMarginsDesc margins(nullptr, log.Update("form"));
    TkitTextDecorationDesc text(nullptr, log.Update("form"));
    TkitColorDecorationDesc colour(nullptr, log.Update("form"));
    TkitBorderDecorationDesc border(nullptr, log.Update("form"));
    for (TkitPropertyDesc* d : std::initializer_list<TkitPropertyDesc*>{&margins, &text, &colour, &border}) {
        log.names[d] = d->ClassName();
        d->SetOnChange(log.Change("change"));
    }
    struct Case {
        const char* what;
        std::function<void()> act;
        bool notifies;
    };
    const Case cases[] = {
        {"margin left 0 -> 0", [&] { margins.SetLeft(0); }, false},
        {"margin left -> 2.5", [&] { margins.SetLeft(2.5); }, true},
        {"margin left 2.5 again", [&] { margins.SetLeft(2.5); }, false},
        {"margin bottom -> -1e9", [&] { margins.SetBottom(-1e9); }, true},
        {"units -> mm", [&] { margins.SetUnits(TkitMarginsUnits::muMillimeters); }, true},
        {"text colour black again", [&] { text.SetColor(Colors::clBlack); }, false},
        {"text style bold", [&] { text.SetStyle(Graphics::fsBold); }, true},
        {"text style bold again", [&] { text.SetStyle(Graphics::fsBold); }, false},
        {"colour white again", [&] { colour.SetColor(Colors::clWhite); }, false},
        {"colour invisible", [&] { colour.SetVisible(false); }, true},
        {"border size -7", [&] { border.SetSizeX(-7); }, true},
        {"border size 1 again", [&] { border.SetSizeY(1); }, false},
        {"border colour shadow again", [&] { border.SetColor(Colors::clBtnShadow); }, false},
    };
    for (const Case& c : cases) {
        c.act();
        const std::vector<std::string> lines = log.Take();
        if (c.notifies) {
            ASSERT_EQ(lines.size(), 2u) << c.what;
            EXPECT_EQ(lines[0], "update:form") << c.what;
            EXPECT_EQ(lines[1].substr(0, 7), "change:") << c.what;
            EXPECT_NE(lines[1], "change:?") << c.what;
        } else {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
    }
    // Without handlers a change is silent.
    TkitMarginsDesc quiet(nullptr, nullptr);
    quiet.SetTop(4);
    EXPECT_EQ(quiet.Top(), 4);
}

TEST(kitPropertyDesc, ValueConstructorsStoreTheirArgumentsWithoutNotifying)
{
    TLog log;
    TkitMarginsDesc m(nullptr, log.Update("form"), 10, 20, 30, 40, TkitMarginsUnits::muMillimeters);
    EXPECT_EQ(m.Left(), 10);
    EXPECT_EQ(m.Top(), 20);
    EXPECT_EQ(m.Right(), 30);
    EXPECT_EQ(m.Bottom(), 40);
    EXPECT_EQ(m.Units(), TkitMarginsUnits::muMillimeters);
    TkitBorderDecorationDesc b(nullptr, log.Update("form"), false, Colors::clRed, 3, 4);
    EXPECT_FALSE(b.Visible());
    EXPECT_EQ(b.Color(), Colors::clRed);
    EXPECT_EQ(b.SizeX(), 3);
    EXPECT_EQ(b.SizeY(), 4);
    TkitBorderDecorationDesc plain(nullptr, nullptr);
    EXPECT_EQ(plain.Color(), static_cast<Colors::TColor>(0x80000010));
    EXPECT_TRUE(plain.Visible());
    EXPECT_TRUE(log.lines.empty());
}

TEST(kitPropertyDesc, AssignCopiesValuesThenTakesOverTheSourcesHandlers)
{
    TLog log;
    Classes::TPersistent ownerA, ownerB;
    TkitMarginsDesc a(&ownerA, log.Update("A's owner"), 1, 1, 1, 1, TkitMarginsUnits::muPixels);
    TkitMarginsDesc b(&ownerB, log.Update("B's owner"), 5, 6, 7, 8, TkitMarginsUnits::muInches);
    log.names[&a] = "A";
    log.names[&b] = "B";
    a.SetOnChange(log.Change("A's handler"));
    b.SetOnChange(log.Change("B's handler"));

    a.Assign(b);
    EXPECT_EQ(a.Left(), 5);
    EXPECT_EQ(a.Bottom(), 8);
    EXPECT_EQ(a.Units(), TkitMarginsUnits::muInches);
    EXPECT_EQ(a.Owner(), &ownerB);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"update:B's owner", "B's handler:B"}))
        << "the source's notification, not the destination's";
    a.SetTop(99);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"update:B's owner", "B's handler:A"}));

    // From itself: nothing.  From a non-descriptor: the framework's assignment error.
    a.Assign(a);
    EXPECT_TRUE(log.lines.empty());
    Classes::TPersistent other;
    EXPECT_THROW(a.Assign(other), Exceptions::EConvertError);

    // Another kind copies no values but takes the handlers and notifies through the source.
    TkitColorDecorationDesc colour(&ownerA, log.Update("A's owner"), Colors::clRed, false);
    log.names[&colour] = "colour";
    TkitBorderDecorationDesc border(&ownerB, log.Update("B's owner"));
    border.Assign(colour);
    EXPECT_EQ(border.Color(), Colors::clBtnShadow);
    EXPECT_TRUE(border.Visible());
    EXPECT_EQ(border.Owner(), &ownerA);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"update:A's owner"}));
}

TEST(kitRunTimeDesc, GetCurrentFollowsTheStateUnlessOnlyNormal)
{
    TLog log;
    TkitRunTimeColorDesc d(nullptr, log.Update("control"), Colors::clRed, Colors::clLime, Colors::clBlue, Colors::clGray);
    log.names[&d] = "d";
    d.SetOnChange(log.Change("change"));
    EXPECT_TRUE(log.lines.empty());
    struct Case {
        int state;
        bool onlyNormal;
        Colors::TColor want;
    };
    const Case cases[] = {
        {kitClasses::rtsNormal, false, Colors::clRed},     {kitClasses::rtsSelected, false, Colors::clLime},
        {kitClasses::rtsActive, false, Colors::clBlue},    {kitClasses::rtsDisabled, false, Colors::clGray},
        {7, false, Colors::clGray},                        {kitClasses::rtsSelected, true, Colors::clRed},
        {kitClasses::rtsDisabled, true, Colors::clRed},
    };
    for (const Case& c : cases) {
        d.SetUseOnlyNormal(c.onlyNormal);
        d.SetRunTimeState(static_cast<kitClasses::TkitRunTimeState>(c.state));
        EXPECT_EQ(d.GetCurrent(), c.want) << c.state << " " << c.onlyNormal;
    }
    log.Take();
    d.SetRunTimeState(d.RunTimeState());
    EXPECT_TRUE(log.lines.empty()) << "the same state again";
    d.SetSelected(Colors::clYellow);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"update:control", "change:d"})) << "only Normal, still notifies";

    // Assign between two of a family copies values and state, not UseOnlyNormal.
    TkitRunTimeColorDesc e(nullptr, nullptr);
    e.Assign(d);
    EXPECT_EQ(e.Selected(), Colors::clYellow);
    EXPECT_EQ(e.RunTimeState(), d.RunTimeState());
    EXPECT_FALSE(e.UseOnlyNormal());
}

TEST(kitRunTimeDesc, ObjectSettersCopyAnythingButTheirOwnObject)
{
    TLog log;
    TkitRunTimeFontDesc fonts(nullptr, log.Update("control"));
    log.names[&fonts] = "fonts";
    fonts.SetOnChange(log.Change("change"));
    fonts.SetNormal(fonts.GetCurrent());
    EXPECT_TRUE(log.lines.empty()) << "its own object";
    Graphics::TFont same = fonts.Normal();
    fonts.SetNormal(same);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"update:control", "change:fonts"})) << "equal contents still copy";
    fonts.GetCurrent().Height = -30;
    EXPECT_TRUE(log.lines.empty()) << "changes made to a font directly are not watched";

    TkitRunTimeBitmapDesc bitmaps(nullptr, log.Update("control"));
    Graphics::TBitmap red;
    red.SetSize(3, 2);
    bitmaps.SetActive(red);
    EXPECT_EQ(bitmaps.Active().Width(), 3);
    EXPECT_NE(&bitmaps.Active(), &red) << "the caller keeps its object";
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"update:control"}));
}

TEST(kitRunTimeDesc, DecorationChildrenNotifyThroughTheSharedHandlers)
{
    TLog log;
    TkitRunTimeTextDecorationDesc d(nullptr, log.Update("control"));
    log.names[&d] = "parent";
    log.names[&d.Selected()] = "selected child";
    d.SetOnChange(log.Change("change"));
    EXPECT_EQ(d.Selected().Owner(), &d);

    d.Selected().SetStyle(Graphics::fsItalic);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"update:control", "change:selected child"}))
        << "once each, with the child as sender; the parent's own notification does not run";

    // Setting a child from another decoration: that decoration's notification, then the parent's.
    TkitTextDecorationDesc given(nullptr, log.Update("other"), Colors::clRed, Graphics::fsBold);
    log.names[&given] = "given";
    given.SetOnChange(log.Change("given's handler"));
    d.SetActive(given);
    EXPECT_EQ(d.Active().Color(), Colors::clRed);
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"update:other", "given's handler:given", "update:control", "change:parent"}));

    TkitRunTimeColorDecorationDesc c(nullptr, nullptr);
    EXPECT_EQ(c.SizeX(), 1);
    EXPECT_EQ(c.SizeY(), 1);
    EXPECT_EQ(c.Disabled().Color(), Colors::clWhite);
    TkitRunTimeBorderDecorationDesc b(nullptr, nullptr);
    EXPECT_EQ(b.Normal().Color(), Colors::clBtnShadow);
}

namespace {

// A component holding descriptors as its stored sub-properties.
class TDecorated : public Classes::TComponent {
    FG_CLASS(TDecorated, TComponent)
public:
    explicit TDecorated(Classes::TComponent* owner) : TComponent(owner) {}
    TkitMarginsDesc Margins{this, [this] { ++updates; }};
    TkitBorderDecorationDesc Border{this, [this] { ++updates; }};
    TkitRunTimeColorDesc Colors{this, [this] { ++updates; }};
    TkitRunTimeTextDecorationDesc Texts{this, [this] { ++updates; }};
    TkitRunTimeFontDesc Fonts{this, [this] { ++updates; }};
    TkitRunTimeColorDecorationDesc Marks{this, [this] { ++updates; }};
    int updates = 0;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override
    {
        for (auto [prefix, desc] : Parts())
            if (std::string_view sub = Classes::SubProperty(name, prefix); !sub.empty())
                return desc->ReadProperty(std::string(sub), reader);
        return TComponent::ReadProperty(name, reader);
    }
    void WriteProperties(Classes::TWriter& writer) const override
    {
        TComponent::WriteProperties(writer);
        for (auto [prefix, desc] : const_cast<TDecorated*>(this)->Parts())
            writer.WriteNested(prefix, *desc);
    }

private:
    std::vector<std::pair<const char*, TkitPropertyDesc*>> Parts()
    {
        return {{"Margins", &Margins}, {"Border", &Border}, {"Colors", &Colors},
                {"Texts", &Texts},     {"Fonts", &Fonts},   {"Marks", &Marks}};
    }
};

}  // namespace

TEST(kitPropertyDescResource, DescriptorsReadAndWriteNestedUnchanged)
{
    Classes::RegisterClass<TDecorated>();
    TDecorated a(nullptr);
    a.SetName("Decorated");
    a.Margins.SetLeft(10.5);
    a.Margins.SetUnits(TkitMarginsUnits::muCentimeters);
    a.Border.SetSizeY(3);
    a.Border.SetVisible(false);
    a.Colors.SetActive(Colors::clNavy);
    a.Texts.Disabled().SetStyle(Graphics::fsBold | Graphics::fsStrikeOut);
    a.Texts.Normal().SetColor(Colors::clRed);
    Graphics::TFont font;
    font.Name = "DejaVu Sans";
    font.Height = -14;
    a.Fonts.SetSelected(font);
    a.Marks.SetSizeX(4);
    a.Marks.Active().SetVisible(false);
    const std::string text = Classes::WriteComponentResText(a);
    EXPECT_NE(text.find("Margins.Left = 10.5"), std::string::npos) << text;
    EXPECT_NE(text.find("Texts.Disabled.Style = [fsBold, fsStrikeOut]"), std::string::npos) << text;
    EXPECT_NE(text.find("Margins.Top = 0.0"), std::string::npos) << "margins have no default: always stored";

    TDecorated b(nullptr);
    Classes::ReadComponentResText(text, b, "decorated");
    EXPECT_EQ(Classes::WriteComponentResText(b), text);
    EXPECT_EQ(b.Margins.Left(), 10.5);
    EXPECT_EQ(b.Border.SizeY(), 3);
    EXPECT_EQ(b.Colors.Active(), Colors::clNavy);
    EXPECT_EQ(b.Texts.Disabled().Style(), Graphics::fsBold | Graphics::fsStrikeOut);
    EXPECT_EQ(b.Fonts.Selected().Name, "DejaVu Sans");
    EXPECT_EQ(b.Marks.SizeX(), 4);
    EXPECT_FALSE(b.Marks.Active().Visible());
    EXPECT_GT(b.updates, 0) << "reading went through the setters";
}

}  // namespace kitPropertyDescTestSource
