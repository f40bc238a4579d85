// The image list box (item heights, images by index or object, selection and layout as
// drawn) and the check group box (where its check box goes, which children it enables), each
// also through a window resource.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include "components/kitControls/kitControls.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"

using kitControls::TkitGroupBox;
using kitControls::TkitImageListBox;

namespace {

std::unique_ptr<Graphics::TBitmap> Solid(int w, int h, Colors::TColor colour)
{
    auto b = std::make_unique<Graphics::TBitmap>();
    b->SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    b->SetSize(w, h);
    b->Canvas().Brush.Color = colour;
    b->Canvas().FillRect(Types::Rect(0, 0, w, h));
    return b;
}

// The one-line text height of the font of control.
int LineHeight(const Controls::TControl& control)
{
    Graphics::TBitmap scratch;
    scratch.SetSize(1, 1);
    scratch.Canvas().Font = control.Font();
    Types::TRect r = Types::Rect(0, 0, 1000, 0);
    Graphics::DrawText(scratch.Canvas(), "Angelfish", r, Graphics::DT_CALCRECT | Graphics::DT_WORDBREAK);
    return r.Bottom;
}

class kitImageListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        images_.SetSize(32, 32);
        for (Colors::TColor c : {Colors::clRed, Colors::clLime, Colors::clBlue, Colors::clYellow, Colors::clFuchsia,
                                 Colors::clAqua, Colors::clOlive, Colors::clNavy, Colors::clTeal, Colors::clMaroon})
            images_.Add(*Solid(32, 32, c));
        box_ = new TkitImageListBox(nullptr);
        box_->SetBounds(0, 0, 200, 200);
        box_->SetItems({"Angelfish", "Butterflyfish", "Cardinalfish"});
    }
    void TearDown() override { delete box_; }
    // Draws item index into a white bitmap of w x h and returns it.
    QImage Draw(int index, int w, int h, kitControls::TOwnerDrawState state, const char* png)
    {
        Graphics::TBitmap shot;
        shot.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
        shot.SetSize(w, h);
        shot.Canvas().Brush.Color = Colors::clWhite;
        shot.Canvas().Font = box_->Font();
        box_->DrawItem(shot.Canvas(), index, Types::Rect(0, 0, w, h), state);
        QImage img = shot.Image().convertToFormat(QImage::Format_RGB32);
        img.save(QString::fromStdString((TestPaths::OutputDir() / png).string()));
        return img;
    }
    ImgList::TImageList images_{nullptr};
    TkitImageListBox* box_ = nullptr;
};

}  // namespace

TEST_F(kitImageListBoxTest, ItemHeightsAreTheTextsOrTheImagesPlusMargins)
{
    const int text = LineHeight(*box_);
    int h = 0;
    box_->MeasureItem(0, h);
    EXPECT_EQ(h, text + 4) << "one line and Margin 2";
    box_->SetImageList(&images_);
    box_->MeasureItem(0, h);
    EXPECT_EQ(h, 36) << "32-pixel images and Margin 2";
    box_->SetMargin(-3);
    EXPECT_EQ(box_->Margin(), 0);
    box_->MeasureItem(0, h);
    EXPECT_EQ(h, 32);
    // A text wider than the item wraps and makes it taller.
    box_->SetImageList(nullptr);
    box_->SetMargin(2);
    box_->SetItems({"a long name that cannot stand on one line of this list box at all"});
    box_->MeasureItem(0, h);
    EXPECT_GE(h, 2 * text + 4);
    // An index past the items keeps the height coming in.
    h = 99;
    box_->MeasureItem(5, h);
    EXPECT_EQ(h, 99);
}

TEST_F(kitImageListBoxTest, ImagesByIndexOrByObjectAndTheirLayout)
{
    box_->SetImageList(&images_);
    box_->SetImageListAsIcon(false);
    struct Case {
        StdCtrls::TTextLayout layout;
        int imageTop;
    };
    // An item 60 high: R is 2..58 (Margin 2), 56 high; the image is 32 high.
    for (const Case& c : {Case{StdCtrls::TTextLayout::tlTop, 2}, Case{StdCtrls::TTextLayout::tlCenter, 2 + 12},
                          Case{StdCtrls::TTextLayout::tlBottom, 58 - 32}}) {
        box_->SetImageLayout(c.layout);
        QImage img = Draw(1, 200, 60, 0, "kitimagelistbox-layout.png");
        EXPECT_EQ(img.pixel(4, c.imageTop), qRgb(0, 255, 0)) << static_cast<int>(c.layout);
        EXPECT_EQ(img.pixel(4, c.imageTop - 1), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(4, c.imageTop + 31), qRgb(0, 255, 0));
        EXPECT_EQ(img.pixel(3, c.imageTop), qRgb(255, 255, 255)) << "left edge at 2 + Margin";
    }

    box_->SetImageIndexByObject(true);
    box_->SetItemObject(0, 5);
    box_->SetItemObject(1, 40);
    EXPECT_EQ(box_->GetRealImageIndex(0), 5);
    EXPECT_EQ(box_->GetRealImageIndex(2), 0) << "an empty slot is 0";
    EXPECT_EQ(box_->GetRealImageIndex(3), -1);
    EXPECT_EQ(box_->GetRealImageIndex(-1), -1);
    QImage five = Draw(0, 200, 40, 0, "kitimagelistbox-object.png");
    EXPECT_EQ(five.pixel(10, 20), qRgb(0, 255, 255)) << "image 5 (aqua)";
    QImage none = Draw(1, 200, 40, 0, "kitimagelistbox-noimage.png");
    int firstInk = 200;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (none.pixel(x, y) != qRgb(255, 255, 255))
                firstInk = std::min(firstInk, x);
    EXPECT_GE(firstInk, 4 + 32 + 4) << "no image, but the text still starts after the image column";
}

TEST_F(kitImageListBoxTest, SelectionColoursAndFocusUnlessHidden)
{
    const QRgb highlight = [] {
        const Colors::TColor c = Colors::ColorToRGB(Colors::clHighlight);
        return qRgb(Colors::GetRValue(c), Colors::GetGValue(c), Colors::GetBValue(c));
    }();
    QImage selected = Draw(0, 200, 30, kitControls::odSelected | kitControls::odFocused, "kitimagelistbox-selected.png");
    EXPECT_EQ(selected.pixel(150, 15), highlight);
    box_->SetHideSelection(true);
    QImage hidden = Draw(0, 200, 30, kitControls::odSelected | kitControls::odFocused, "kitimagelistbox-hidden.png");
    EXPECT_EQ(hidden.pixel(150, 15), qRgb(255, 255, 255));
    EXPECT_EQ(hidden.pixel(0, 0), qRgb(255, 255, 255)) << "no focus rectangle";
}

TEST_F(kitImageListBoxTest, TheListShowsItemsOfTheirOwnHeights)
{
    Forms::TForm form(nullptr);
    form.SetBounds(0, 0, 240, 220);
    box_->SetParent(&form);
    box_->SetImageList(&images_);
    box_->SetItems({"Angelfish", "Butterflyfish with a name long enough to wrap onto two lines", "Cardinalfish"});
    form.Show();
    QApplication::processEvents();
    QListWidget* list = box_->List();
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 36);
    EXPECT_EQ(list->visualItemRect(list->item(2)).height(), 36);
    QImage shot = form.grab().toImage();
    shot.save(QString::fromStdString((TestPaths::OutputDir() / "kitimagelistbox-form.png").string()));
    box_->SetParent(nullptr);
}

TEST(kitGroupBoxTest, TheCheckBoxSitsOverTheCaption)
{
    EXPECT_EQ(kitControls::kitGroupCheckBoxBounds({60, 13}, {13, 13}), Types::Bounds(8, 0, 79, 13));
    EXPECT_EQ(kitControls::kitGroupCheckBoxBounds({40, 16}, {13, 13}), Types::Bounds(8, 0, 59, 16));
    TkitGroupBox box(nullptr);
    box.SetCaption("Habitat");
    EXPECT_EQ(box.CheckBox()->Caption(), "Habitat");
    EXPECT_EQ(box.CheckBox()->Left(), 8);
    EXPECT_EQ(box.CheckBox()->Top(), 0);
}

TEST(kitGroupBoxTest, TheCheckBoxEnablesTheDirectChildren)
{
    Forms::TForm form(nullptr);
    form.SetBounds(0, 0, 260, 180);
    auto* group = new TkitGroupBox(&form);
    group->SetParent(&form);
    group->SetBounds(10, 10, 220, 140);
    group->SetCaption("Search by depth");
    auto* edit = new kitControls::TkitEdit(&form);
    edit->SetParent(group);
    edit->SetBounds(10, 30, 100, 22);
    auto* panel = new ExtCtrls::TPanel(&form);
    panel->SetParent(group);
    panel->SetBounds(10, 60, 150, 60);
    auto* inner = new StdCtrls::TLabel(&form);
    inner->SetParent(panel);
    int clicks = 0;
    group->OnCheckBoxClick = [&](Classes::TObject* sender) {
        ++clicks;
        EXPECT_EQ(sender, group);
    };
    form.Show();

    // A click on the check box unchecks it: the direct children go, the panel's own stay.
    group->CheckBox()->Box()->click();
    EXPECT_FALSE(group->CheckBoxChecked());
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(edit->Enabled());
    EXPECT_FALSE(panel->Enabled());
    EXPECT_TRUE(inner->Enabled());
    EXPECT_TRUE(group->CheckBox()->Enabled());
    QImage shot = form.grab().toImage();
    shot.save(QString::fromStdString((TestPaths::OutputDir() / "kitgroupbox-unchecked.png").string()));

    group->SetCheckBoxChecked(true);
    EXPECT_TRUE(edit->Enabled());
    // Without its check box the group follows its own Enabled only.
    group->SetCheckBoxVisible(false);
    group->SetCheckBoxChecked(false);
    EXPECT_TRUE(edit->Enabled());
    // A disabled group box with a checked box disables its children.
    group->SetCheckBoxVisible(true);
    group->SetEnabled(false);
    group->SetCheckBoxChecked(true);
    EXPECT_FALSE(edit->Enabled());
    // AutoDisableControls false: a click only changes the mark and tells.
    group->SetEnabled(true);
    group->SetCheckBoxChecked(true);
    group->SetAutoDisableControls(false);
    group->CheckBox()->Box()->click();
    EXPECT_FALSE(group->CheckBoxChecked());
    EXPECT_TRUE(edit->Enabled());
    EXPECT_EQ(clicks, 2);
}

TEST(kitListsResource, ReadsAndWritesWindowResourcesUnchanged)
{
    kitControls::InitializeUnit();
    Forms::TForm form(nullptr);
    form.SetName("FormLists");
    auto* group = new TkitGroupBox(&form);
    group->SetName("GroupDepth");
    group->SetParent(&form);
    group->SetCaption("Depth");
    group->SetAutoDisableControls(false);
    group->SetCheckBoxChecked(false);
    auto* list = new TkitImageListBox(&form);
    list->SetName("ListFishes");
    list->SetParent(group);
    list->SetItems({"Angelfish", "Goby"});
    list->SetMargin(5);
    list->SetSpacing(0);
    list->SetImageLayout(StdCtrls::TTextLayout::tlBottom);
    list->SetHideSelection(true);
    list->SetImageIndexByObject(true);
    const std::string text = Classes::WriteComponentResText(form);
    Forms::TForm copy(nullptr);
    Classes::ReadComponentResText(text, copy, "lists");
    EXPECT_EQ(Classes::WriteComponentResText(copy), text);
    auto& rg = Classes::FindComponentAs<TkitGroupBox>(copy, "GroupDepth");
    EXPECT_FALSE(rg.CheckBoxChecked());
    EXPECT_FALSE(rg.AutoDisableControls());
    EXPECT_EQ(rg.CheckBox()->Caption(), "Depth");
    auto& rl = Classes::FindComponentAs<TkitImageListBox>(copy, "ListFishes");
    EXPECT_EQ(rl.Parent(), &rg);
    EXPECT_EQ(rl.Items(), list->Items());
    EXPECT_EQ(rl.Margin(), 5);
    EXPECT_EQ(rl.Spacing(), 0);
    EXPECT_EQ(rl.ImageLayout(), StdCtrls::TTextLayout::tlBottom);
}
