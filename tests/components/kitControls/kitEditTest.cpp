// The flat edit: its edit styles, the three border states as a person sees them (offscreen
// grabs kept as PNGs), the colours of a disabled flat edit, dialog keys of a multi-line
// window, window resources and the registration of the unit's classes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>

#include "components/ComponentsStartup.h"
#include "components/Kitsysutils/Kitsysutils_SysInfo.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitEditTestSource {

using Controls::TAlignment;
using kitControls::TkitEdit;

namespace {

// Constants such as clBtnFace name a system colour, which ColorToRGB resolves to a real one. The
// parts are then regrouped for Qt. qRgb sets alpha to 255, as a pixel of an RGB32 image has it, so
// whole values can be compared.
QRgb Rgb(Colors::TColor c)
{
    const Colors::TColor v = Colors::ColorToRGB(c);
    return qRgb(Colors::GetRValue(v), Colors::GetGValue(v), Colors::GetBValue(v));
}

}  // namespace

TEST(kitEdit, EditStylesFollowAlignmentReadingOrderAndSystem)
{
    using kitControls::ES_CENTER, kitControls::ES_LEFT, kitControls::ES_MULTILINE, kitControls::ES_RIGHT;
    // The members are Win98orHigher and Win2000orHigher, in that order. Either one alone is enough
    // for a single-line window.
    const kitControls::TEditSystem old{false, false}, win98{true, false}, win2000{false, true};
    struct Case {
        TAlignment alignment;
        bool rtl;
        kitControls::TEditSystem system;
        uint32_t want;
    };
    // Right-to-left reading swaps left and right and leaves the centre alone. On the old system a
    // result other than left also needs ES_MULTILINE, so taLeftJustify read right to left becomes
    // ES_RIGHT | ES_MULTILINE, while plain left stays ES_LEFT.
    const Case cases[] = {
        {TAlignment::taLeftJustify, false, win98, ES_LEFT},
        {TAlignment::taRightJustify, false, win98, ES_RIGHT},
        {TAlignment::taCenter, false, win2000, ES_CENTER},
        {TAlignment::taLeftJustify, true, win2000, ES_RIGHT},
        {TAlignment::taRightJustify, true, win98, ES_LEFT},
        {TAlignment::taCenter, true, win98, ES_CENTER},
        {TAlignment::taLeftJustify, false, old, ES_LEFT},
        {TAlignment::taRightJustify, false, old, ES_RIGHT | ES_MULTILINE},
        {TAlignment::taCenter, false, old, ES_CENTER | ES_MULTILINE},
        {TAlignment::taLeftJustify, true, old, ES_RIGHT | ES_MULTILINE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kitControls::kitEditStyle(c.alignment, c.rtl, c.system), c.want)
            << static_cast<int>(c.alignment) << " rtl " << c.rtl << " flags " << c.system.Win98orHigher
            << c.system.Win2000orHigher;
}

class kitEditScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ComponentsStartup::StartComponents();
        form_ = new Forms::TForm(nullptr);
        form_->SetBounds(0, 0, 220, 100);
        // Blue differs from the window and button colours, so a ring painted in the parent's
        // colour can be told from the others.
        form_->SetColor(Colors::clBlue);
        edit_ = new TkitEdit(form_);
        edit_->SetParent(form_);
        edit_->SetBounds(20, 20, 150, 24);
        edit_->SetText("Queen angelfish");
        edit_->SetFlat(true);
        // A second edit gives the focus somewhere else to go; with the focus on the flat edit its
        // resting look could not be seen.
        other_ = new TkitEdit(form_);
        other_->SetParent(form_);
        other_->SetBounds(20, 60, 150, 24);
        form_->Show();
        // Qt gives a widget the focus in an active window, and the events that follow have to be
        // processed before a test can rely on it.
        QApplication::setActiveWindow(form_);
        QApplication::processEvents();
    }
    void TearDown() override { delete form_; }
    // The conversion to RGB32 gives each pixel a fixed alpha, which the comparison with Rgb needs.
    // The picture is of the whole form, so positions in it are the form's coordinates.
    QImage Shot(const char* name)
    {
        QImage shot = form_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QString::fromStdString((TestPaths::OutputDir() / name).string()));
        return shot;
    }
    // The colours of the three outer rings on the edit's left side, half-way down.
    std::array<QRgb, 3> LeftRings(const QImage& shot)
    {
        // Half-way down keeps clear of the corners, where two sides meet. For this edit the row is
        // 20 + 24 / 2 = 32 and the pixels are at 20, 21 and 22.
        const int y = edit_->Top() + edit_->Height() / 2;
        return {shot.pixel(edit_->Left(), y), shot.pixel(edit_->Left() + 1, y), shot.pixel(edit_->Left() + 2, y)};
    }
    void Hover()
    {
        // No real pointer moves in the test, so the event goes straight to the edit. The point (5,
        // 5) inside the edit is (25, 25) on the form, as the edit starts at (20, 20).
        QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
        QApplication::sendEvent(edit_, &enter);
    }
    void Unhover()
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(edit_, &leave);
    }
    Forms::TForm* form_ = nullptr;
    TkitEdit* edit_ = nullptr;
    TkitEdit* other_ = nullptr;
};

TEST_F(kitEditScreen, TheThreeBorderStates)
{
    // Focus alone raises the border, so it is moved away before the resting look is taken.
    other_->SetFocus();
    QApplication::processEvents();
    ASSERT_FALSE(edit_->Focused());
    const QRgb blue = Rgb(Colors::clBlue), face = Rgb(Colors::clBtnFace), window = Rgb(Colors::clWindow),
               shadow = Rgb(Colors::clBtnShadow), highlight = Rgb(Colors::clBtnHighlight);

    // At rest: parent colour, parent colour, window colour.
    QImage rest = Shot("kitedit-flat-rest.png");
    EXPECT_EQ(LeftRings(rest), (std::array<QRgb, 3>{blue, blue, window}));
    // The last row is 20 + 24 - 1 = 43, and column 60 lies well inside the edit, away from the
    // left and right borders.
    const int bottom = edit_->Top() + edit_->Height() - 1, mid = edit_->Left() + 40;
    EXPECT_EQ(rest.pixel(mid, bottom), blue);

    // Hovered: a sunken edge (shadow top and left, highlight bottom and right), button face,
    // window colour.
    Hover();
    ASSERT_TRUE(edit_->MouseInside());
    QImage hover = Shot("kitedit-flat-hover.png");
    EXPECT_EQ(LeftRings(hover), (std::array<QRgb, 3>{shadow, face, window}));
    EXPECT_EQ(hover.pixel(mid, edit_->Top()), shadow);
    EXPECT_EQ(hover.pixel(mid, bottom), highlight);
    EXPECT_EQ(hover.pixel(mid, bottom - 1), face);
    Unhover();
    // The resting look has to come back once the pointer has left, with nothing of the sunken edge
    // remaining.
    EXPECT_EQ(LeftRings(Shot("kitedit-flat-left.png")), (std::array<QRgb, 3>{blue, blue, window}));

    // Focused: the same raised look as hovered.
    edit_->SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(edit_->Focused());
    EXPECT_EQ(LeftRings(Shot("kitedit-flat-focus.png")), (std::array<QRgb, 3>{shadow, face, window}));

    // FocusBorder false: never the sunken edge.
    edit_->SetFocusBorder(false);
    // The edit still has the focus from above, so both reasons for the raised look now hold at
    // once and are still overruled.
    Hover();
    EXPECT_EQ(LeftRings(Shot("kitedit-flat-nofocusborder.png")), (std::array<QRgb, 3>{blue, blue, window}));
}

TEST_F(kitEditScreen, ADisabledFlatEditTakesItsParentsColourUntilEnabled)
{
    edit_->SetColor(Colors::clYellow);
    edit_->SetEnabled(false);
    // The colour is taken over through ParentColor, so the yellow has to be kept elsewhere until
    // the edit is enabled.
    EXPECT_TRUE(edit_->ParentColor());
    EXPECT_EQ(edit_->Color(), Colors::clBlue);
    // The text starts at the left, so a point 8 pixels from the right edge, at (162, 32), shows
    // background and not a letter.
    const int x = edit_->Left() + edit_->Width() - 8, y = edit_->Top() + edit_->Height() / 2;
    EXPECT_EQ(Shot("kitedit-flat-disabled.png").pixel(x, y), Rgb(Colors::clBlue));
    edit_->SetEnabled(true);
    EXPECT_FALSE(edit_->ParentColor());
    EXPECT_EQ(edit_->Color(), Colors::clYellow);
    EXPECT_EQ(Shot("kitedit-flat-enabled.png").pixel(x, y), Rgb(Colors::clYellow));

    // Making a disabled edit flat or not keeps its own colour for when it is enabled again.
    edit_->SetEnabled(false);
    // Without the flat look the edit shows its own yellow at once, although it is still disabled;
    // the change must not enable it on the way.
    edit_->SetFlat(false);
    EXPECT_FALSE(edit_->Enabled());
    EXPECT_EQ(edit_->Color(), Colors::clYellow);
}

TEST_F(kitEditScreen, AMultiLineWindowHandsEnterAndEscapeToTheForm)
{
    auto* ok = new StdCtrls::TButton(form_);
    ok->SetParent(form_);
    ok->SetBounds(180, 20, 30, 24);
    ok->SetDefault(true);
    int clicks = 0;
    ok->OnClick = [&](Classes::TObject*) { ++clicks; };
    std::vector<int> pressed;
    edit_->OnKeyPress = [&](Classes::TObject*, char& key) { pressed.push_back(key); };

    // A system older than both flags.
    const bool win98 = Kitsysutils::IsWin98orHigher, win2000 = Kitsysutils::IsWin2000orHigher;
    // These flags are shared by the whole program. They matter while SetAlignment works out the
    // style, so they are changed just around that call.
    Kitsysutils::IsWin98orHigher = Kitsysutils::IsWin2000orHigher = false;
    edit_->SetAlignment(TAlignment::taRightJustify);
    // The flags are put back before the ASSERT below, which leaves the test when it fails and
    // would otherwise pass the old system on to later tests.
    Kitsysutils::IsWin98orHigher = win98;
    Kitsysutils::IsWin2000orHigher = win2000;
    ASSERT_TRUE(edit_->EditStyle() & kitControls::ES_MULTILINE);

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // The key goes to the inner editor, where a person's typing arrives, so it takes the whole way
    // through the edit to the form.
    QApplication::sendEvent(edit_->Editor(), &enter);
    EXPECT_EQ(clicks, 1) << "the form pressed its default button";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QApplication::sendEvent(edit_->Editor(), &escape);
    // Handing the keys to the form does not hide them from the edit's own handler: it sees Enter
    // as 13 and Escape as 27.
    EXPECT_EQ(pressed, (std::vector<int>{13, 27}));
    // Escape does not press the default button, so the count stays at the one click from Enter.
    EXPECT_EQ(clicks, 1);

    // On a newer system the window is single-line.
    edit_->SetAlignment(TAlignment::taCenter);
    // A new alignment works the style out afresh from the restored flags, so ES_MULTILINE from the
    // earlier call does not linger.
    EXPECT_EQ(edit_->EditStyle(), kitControls::ES_CENTER);
}

TEST(kitEdit, ReadsAndWritesWindowResourcesUnchanged)
{
    ComponentsStartup::StartComponents();
    Forms::TForm form(nullptr);
    form.SetName("FormEdits");
    auto* a = new TkitEdit(&form);
    a->SetName("EditName");
    a->SetParent(&form);
    a->SetBounds(8, 16, 140, 22);
    // The apostrophes test the quoting: the text format puts strings between the same characters,
    // so they must survive both writing and reading.
    a->SetText("it's a 'quote'");
    a->SetAlignment(TAlignment::taCenter);
    a->SetFlat(true);
    a->SetFocusBorder(false);
    a->SetMaxLength(30);
    auto* b = new TkitEdit(&form);
    b->SetName("EditPlain");
    b->SetParent(&form);
    b->SetBiDiMode(kitControls::TBiDiMode::bdRightToLeft);
    b->SetAutoSelect(false);
    b->SetReadOnly(true);
    // This edit is not flat, so disabling it leaves its yellow in place, and that is the colour
    // expected back from the copy.
    b->SetColor(Colors::clYellow);
    b->SetEnabled(false);
    const std::string text = Classes::WriteComponentResText(form);
    EXPECT_NE(text.find("Alignment = taCenter"), std::string::npos) << text;
    EXPECT_NE(text.find("Flat = True"), std::string::npos) << text;
    EXPECT_EQ(text.find("About"), std::string::npos) << "About is never stored";

    Forms::TForm copy(nullptr);
    Classes::ReadComponentResText(text, copy, "edits");
    // The copy's form was given no name, so equal texts also show that the form's own properties
    // were read.
    EXPECT_EQ(Classes::WriteComponentResText(copy), text);
    auto& ra = Classes::FindComponentAs<TkitEdit>(copy, "EditName");
    EXPECT_EQ(ra.Parent(), &copy);
    EXPECT_EQ(ra.Text(), "it's a 'quote'");
    EXPECT_EQ(ra.Alignment(), TAlignment::taCenter);
    EXPECT_TRUE(ra.Flat());
    EXPECT_FALSE(ra.FocusBorder());
    EXPECT_EQ(ra.MaxLength(), 30);
    EXPECT_EQ(ra.BoundsRect(), Types::Bounds(8, 16, 140, 22));
    auto& rb = Classes::FindComponentAs<TkitEdit>(copy, "EditPlain");
    EXPECT_EQ(rb.BiDiMode(), kitControls::TBiDiMode::bdRightToLeft);
    // No alignment was set on this edit; ES_RIGHT comes from the default left alignment turned
    // round by the right-to-left mode.
    EXPECT_EQ(rb.EditStyle(), kitControls::ES_RIGHT);
    EXPECT_FALSE(rb.AutoSelect());
    EXPECT_TRUE(rb.ReadOnly());
    EXPECT_FALSE(rb.Enabled());
    EXPECT_EQ(rb.Color(), Colors::clYellow);
}

TEST(kitControlsUnit, TheLibrarysStartUpRegistersEveryControlClassOnce)
{
    ComponentsStartup::StartComponents();
    kitControls::InitializeUnit();  // a second registration changes nothing
    // TPanel and TUpDown are in the list although they do not carry the kit prefix: the start-up
    // has to make them known by name as well.
    for (const char* name : {"TkitCustomEdit", "TkitEdit", "TkitCustomComboBox", "TkitComboBox",
                             "TkitCustomImageListBox", "TkitImageListBox", "TkitCustomImage", "TkitImage",
                             "TkitCustomGroupBox", "TkitGroupBox", "TkitCustomScrollBar", "TkitScrollBar",
                             "TkitCustomDatePanel", "TkitDatePanel", "TPanel", "TUpDown"})
        EXPECT_NE(Classes::GetClass(name), nullptr) << name;
    // The addresses are compared: looking the name up has to give the class's own description, not
    // a second one made by the repeated registration.
    EXPECT_EQ(Classes::GetClass("TkitDatePanel"), &kitControls::TkitDatePanel::StaticClass());
    // Inheritance is asked by name, so the chain of ancestors has to be linked correctly in the
    // registered descriptions, apart from the C++ base classes.
    EXPECT_TRUE(Classes::FindClass("TkitEdit").InheritsFrom("TCustomEdit"));
    EXPECT_TRUE(Classes::FindClass("TkitScrollBar").InheritsFrom("TkitGraphicControl"));
}

}  // namespace kitEditTestSource
