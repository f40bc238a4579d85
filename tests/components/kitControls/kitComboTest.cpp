// The flat combo box: the incremental key search with its 500 ms pause (on a clock the test
// sets), backspace, the edit styles' completion, the drop-down on typing, item heights and
// drawing with images, the flat border as seen, and window resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"

using kitControls::TComboBoxStyle;
using kitControls::TkitComboBox;

namespace {

QRgb Rgb(Colors::TColor c)
{
    const Colors::TColor v = Colors::ColorToRGB(c);
    return qRgb(Colors::GetRValue(v), Colors::GetGValue(v), Colors::GetBValue(v));
}

class kitCombo : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = DateTimes::SetTickSource([this] { return now_; });
        form_ = new Forms::TForm(nullptr);
        form_->SetBounds(0, 0, 240, 120);
        form_->SetColor(Colors::clBlue);
        box_ = new TkitComboBox(form_);
        box_->SetParent(form_);
        box_->SetBounds(20, 20, 160, 24);
        box_->SetItems({"Apple", "Apricot", "Banana"});
        box_->OnChange = [this](Classes::TObject*) { ++changes_; };
        box_->OnClick = [this](Classes::TObject*) { ++clicks_; };
        form_->Show();
        QApplication::setActiveWindow(form_);
    }
    void TearDown() override
    {
        delete form_;
        DateTimes::SetTickSource(std::move(previous_));
    }
    // Types ch at time t (ms) into the box's focused part; true when the box took the key.
    bool Type(char ch, uint32_t t)
    {
        now_ = t;
        QWidget* target = box_->Combo()->lineEdit() ? static_cast<QWidget*>(box_->Combo()->lineEdit()) : box_->Combo();
        const int qtKey = ch == 8 ? Qt::Key_Backspace : ch == 9 ? Qt::Key_Tab : Qt::Key_A + (std::tolower(ch) - 'a');
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(QChar(ch)));
        QApplication::sendEvent(target, &press);
        return press.isAccepted() && lastTaken_;
    }
    std::string Selected() const
    {
        const QLineEdit* e = box_->Combo()->lineEdit();
        return e ? e->selectedText().toStdString() : std::string();
    }

    uint32_t now_ = 100000;
    DateTimes::TTickSource previous_;
    Forms::TForm* form_ = nullptr;
    TkitComboBox* box_ = nullptr;
    int changes_ = 0, clicks_ = 0;
    bool lastTaken_ = true;
};

}  // namespace

TEST_F(kitCombo, AListSearchesWhatWasTypedWithinHalfASecond)
{
    box_->SetStyle(TComboBoxStyle::csDropDownList);
    int selects = 0;
    box_->OnSelect = [&](Classes::TObject*) { ++selects; };
    std::vector<int> seen;
    box_->OnKeyPress = [&](Classes::TObject*, char& key) { seen.push_back(key); };

    Type('a', 1000);
    EXPECT_EQ(box_->ItemIndex(), 0);
    Type('p', 1100);
    Type('r', 1200);
    EXPECT_EQ(box_->ItemIndex(), 1) << "Apricot after the third key";
    EXPECT_EQ(box_->SearchText(), "apr");
    // A 600 ms pause starts a new search.
    Type('b', 1800);
    EXPECT_EQ(box_->ItemIndex(), 2);
    EXPECT_EQ(box_->SearchText(), "b");
    EXPECT_EQ(selects, 3) << "each change of item selects once (Apple, Apricot, Banana)";
    EXPECT_EQ(clicks_, 3);
    EXPECT_EQ(seen, (std::vector<int>{'a', 'p', 'r', 'b'})) << "OnKeyPress sees every key first";

    // A key that matches nothing passes on and keeps the search text.
    Type('z', 1900);
    EXPECT_EQ(box_->SearchText(), "b");
    EXPECT_EQ(box_->ItemIndex(), 2);

    // Backspace removes the last search character and raises Change.
    const int changes = changes_;
    Type(8, 2000);
    EXPECT_EQ(box_->SearchText(), "");
    EXPECT_EQ(changes_, changes + 1);
}

TEST_F(kitCombo, ThePauseIsMeasuredOnTheWrappingTickCount)
{
    box_->SetStyle(TComboBoxStyle::csDropDownList);
    struct Case {
        uint32_t first, second;
        bool sameSearch;
    };
    const Case cases[] = {
        {5000, 5499, true},            // 499 ms: one search
        {5000, 5500, false},           // 500 ms: a new one
        {0xFFFFFF00u, 0x000000F0u, true},   // 496 ms across the wrap
        {0xFFFFFF00u, 0x00000200u, false},  // 768 ms across the wrap
    };
    for (const Case& c : cases) {
        Type('a', c.first - kitControls::kSearchPauseMs);  // settle: a fresh search
        Type('a', c.first);
        ASSERT_EQ(box_->SearchText(), "a");
        // Within the pause "ap" (Apple again); after it a new search for "b" (Banana).
        Type(c.sameSearch ? 'p' : 'b', c.second);
        EXPECT_EQ(box_->SearchText(), c.sameSearch ? "ap" : "b") << c.first << " -> " << c.second;
    }
}

TEST_F(kitCombo, AnEditStyleCompletesTheTypedTextAndSelectsTheTail)
{
    box_->SetStyle(TComboBoxStyle::csDropDown);
    box_->Combo()->lineEdit()->setFocus();
    Type('a', 1000);
    Type('p', 5000);  // pauses do not matter to edit styles
    EXPECT_EQ(box_->Text(), "apple");
    EXPECT_EQ(Selected(), "ple");
    Type('r', 5100);
    EXPECT_EQ(box_->Text(), "apricot");
    EXPECT_EQ(Selected(), "icot");
    EXPECT_EQ(box_->ItemIndex(), 1);

    // Backspace deletes the selection and clears the list's choice.
    const int changes = changes_;
    Type(8, 5200);
    EXPECT_EQ(box_->Text(), "apr");
    EXPECT_EQ(box_->ItemIndex(), -1);
    EXPECT_EQ(box_->Combo()->lineEdit()->cursorPosition(), 3);
    EXPECT_EQ(changes_, changes + 1);
    // Without a selection it deletes the character before the caret.
    Type(8, 5300);
    EXPECT_EQ(box_->Text(), "ap");
    EXPECT_EQ(box_->SearchText(), "ap");

    // An empty candidate clears the choice.
    EXPECT_FALSE(box_->SelectItem(""));
    EXPECT_EQ(box_->ItemIndex(), -1);
}

TEST_F(kitCombo, ChoosingFromTheListWithoutOnSelectRaisesChange)
{
    box_->SetStyle(TComboBoxStyle::csDropDownList);
    box_->SetItemIndex(1);
    EXPECT_EQ(changes_, 0) << "setting ItemIndex in code raises nothing";
    emit box_->Combo()->activated(1);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(clicks_, 1);
    int selects = 0;
    box_->OnSelect = [&](Classes::TObject*) { ++selects; };
    emit box_->Combo()->activated(2);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(changes_, 1);
}

TEST_F(kitCombo, AutoDropDownOpensOnTypingAndTabClosesIt)
{
    box_->SetStyle(TComboBoxStyle::csDropDownList);
    box_->SetAutoDropDown(true);
    Type('b', 1000);
    EXPECT_TRUE(box_->DroppedDown());
    Type(9, 1100);
    EXPECT_FALSE(box_->DroppedDown());
}

TEST_F(kitCombo, ItemHeightsButtonAndImages)
{
    EXPECT_GE(box_->GetMinItemHeight(), 7);
    EXPECT_EQ(box_->ItemHeight(), box_->GetMinItemHeight());
    ImgList::TImageList images(nullptr);
    images.SetSize(32, 32);
    Graphics::TBitmap red;
    red.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    red.SetSize(32, 32);
    red.Canvas().Brush.Color = Colors::clRed;
    red.Canvas().FillRect(Types::Rect(0, 0, 32, 32));
    images.Add(red);
    box_->SetImageList(&images);
    EXPECT_EQ(box_->GetMinItemHeight(), 32);
    EXPECT_EQ(box_->ItemHeight(), 32);

    const int bw = box_->GetButtonWidth();
    EXPECT_EQ(box_->GetButtonRect(), Types::Rect(160 - bw - 4 + 2, 2, 158, 22));

    // Item 0 has its image; item 1 (past the last image) is text indented by width + 4.
    Graphics::TBitmap shot;
    shot.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    shot.SetSize(200, 80);
    Graphics::TCanvas& c = shot.Canvas();
    c.Brush.Color = Colors::clWhite;
    c.Font.Color = Colors::clBlack;
    box_->DrawItem(c, 0, Types::Rect(0, 0, 200, 40), 0);
    box_->DrawItem(c, 1, Types::Rect(0, 40, 200, 80), 0);
    shot.Image().save(QString::fromStdString((TestPaths::OutputDir() / "kitcombo-items.png").string()));
    const QImage img = shot.Image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(2, 20), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(33, 20), qRgb(255, 0, 0));
    EXPECT_NE(img.pixel(34, 20), qRgb(255, 0, 0));
    int firstInk = 200;
    for (int y = 40; y < 80; ++y)
        for (int x = 0; x < 200; ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255))
                firstInk = std::min(firstInk, x);
    EXPECT_GE(firstInk, 36) << "text starts after the image column";
    EXPECT_LT(firstInk, 44);
    box_->SetImageList(nullptr);
}

TEST_F(kitCombo, AFlatBoxShowsTheEditsBorderAndAButton)
{
    box_->SetStyle(TComboBoxStyle::csDropDownList);
    box_->SetItemIndex(2);
    box_->SetFlat(true);
    auto shot = [&](const char* name) {
        QImage img = form_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        img.save(QString::fromStdString((TestPaths::OutputDir() / name).string()));
        return img;
    };
    const int y = box_->Top() + box_->Height() / 2;
    QImage rest = shot("kitcombo-flat-rest.png");
    EXPECT_EQ(rest.pixel(box_->Left(), y), Rgb(Colors::clBlue));
    EXPECT_EQ(rest.pixel(box_->Left() + 1, y), Rgb(Colors::clBlue));
    EXPECT_EQ(rest.pixel(box_->Left() + 2, y), Rgb(Colors::clWindow));
    const Types::TRect button = box_->GetButtonRect();
    EXPECT_EQ(rest.pixel(box_->Left() + button.Left, y), Rgb(Colors::clBtnHighlight)) << "the resting button";

    QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
    QApplication::sendEvent(box_, &enter);
    QImage hover = shot("kitcombo-flat-hover.png");
    EXPECT_EQ(hover.pixel(box_->Left(), y), Rgb(Colors::clBtnShadow));
    EXPECT_EQ(hover.pixel(box_->Left() + 1, y), Rgb(Colors::clBtnFace));
}

// The box keeps its colours through the flat look as the edit does, whichever of the look and
// the state changes first: disabled and flat it shows its parent's colour, enabled its own.
TEST_F(kitCombo, ADisabledFlatBoxTakesItsParentsColourUntilEnabled)
{
    struct TCase {
        const char* Order;
        bool FlatFirst;
    };
    for (const TCase& c : {TCase{"flat, then disabled", true}, TCase{"disabled, then flat", false}}) {
        SCOPED_TRACE(c.Order);
        box_->SetFlat(false);
        box_->SetEnabled(true);
        box_->SetColor(Colors::clYellow);
        if (c.FlatFirst) {
            box_->SetFlat(true);
            box_->SetEnabled(false);
        } else {
            box_->SetEnabled(false);
            box_->SetFlat(true);
        }
        EXPECT_FALSE(box_->Enabled());
        EXPECT_TRUE(box_->ParentColor());
        EXPECT_EQ(box_->Color(), Colors::clBlue);
        box_->SetEnabled(true);
        EXPECT_FALSE(box_->ParentColor());
        EXPECT_EQ(box_->Color(), Colors::clYellow);
    }
    // Leaving the flat look while disabled gives the box its own colour back at once.
    box_->SetEnabled(false);
    ASSERT_EQ(box_->Color(), Colors::clBlue);
    box_->SetFlat(false);
    EXPECT_FALSE(box_->Enabled());
    EXPECT_FALSE(box_->ParentColor());
    EXPECT_EQ(box_->Color(), Colors::clYellow);
}

TEST(kitComboResource, ReadsAndWritesWindowResourcesUnchanged)
{
    kitControls::InitializeUnit();
    Forms::TForm form(nullptr);
    form.SetName("FormCombos");
    auto* a = new TkitComboBox(&form);
    a->SetName("ComboMonth");
    a->SetParent(&form);
    a->SetStyle(TComboBoxStyle::csDropDownList);
    a->SetItems({"January", "February", "it's March"});
    a->SetItemIndex(2);
    a->SetFlat(true);
    a->SetEtched(true);
    a->SetDropDownCount(12);
    a->SetListWidth(200);
    auto* b = new TkitComboBox(&form);
    b->SetName("ComboFree");
    b->SetParent(&form);
    b->SetText("typed");
    b->SetAutoComplete(false);
    b->SetAutoDropDown(true);
    b->SetMaxLength(9);
    const std::string text = Classes::WriteComponentResText(form);
    Forms::TForm copy(nullptr);
    Classes::ReadComponentResText(text, copy, "combos");
    EXPECT_EQ(Classes::WriteComponentResText(copy), text);
    auto& ra = Classes::FindComponentAs<TkitComboBox>(copy, "ComboMonth");
    EXPECT_EQ(ra.Items(), a->Items());
    EXPECT_EQ(ra.ItemIndex(), 2);
    EXPECT_EQ(ra.Text(), "it's March");
    EXPECT_TRUE(ra.Flat());
    EXPECT_TRUE(ra.Etched());
    EXPECT_EQ(ra.ListWidth(), 200);
    auto& rb = Classes::FindComponentAs<TkitComboBox>(copy, "ComboFree");
    EXPECT_EQ(rb.Text(), "typed");
    EXPECT_FALSE(rb.AutoComplete());
    EXPECT_TRUE(rb.AutoDropDown());
    EXPECT_EQ(rb.MaxLength(), 9);
}
