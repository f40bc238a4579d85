// The message and progress windows: the bar's arithmetic, a window that only grows, placement
// over the active window (or the screen), the border that follows the caption, and the eight
// caption positions beside a control.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "engine/dataset/Tzmsg.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TzmsgTestSource {

using namespace Tzmsg;

namespace {

// Pending events are handled first so that the picture shows the window as laid out and painted.
// The assertion leaves this helper alone, not the calling test: a picture that cannot be written
// marks the test as failed, but its remaining checks still run.
void Save(QWidget& w, const char* name)
{
    QApplication::processEvents();
    const QString path = QString::fromStdString((TestPaths::OutputDir() / name).string());
    ASSERT_TRUE(w.grab().save(path)) << name;
}

}  // namespace

TEST(TzProgressBar, LosesAMarkPerStepAndRefillsOnceEmpty)
{
    // The function works on plain strings, so the edges can be tested without a window: the last
    // mark gives an empty bar, and an empty bar gives a full one.
    const std::string full(kProgressSteps, kProgressMark);
    EXPECT_EQ(NextProgressBar(full), full.substr(1));
    EXPECT_EQ(NextProgressBar("|"), "");
    EXPECT_EQ(NextProgressBar(""), full);
}

// One full cycle takes 101 calls: 100 to empty the bar and one more to fill it again.
TEST(TzProgress100, HundredStepsEmptyTheBarAndTheNextRefillsIt)
{
    std::unique_ptr<TTzProgress100> p(new TTzProgress100(nullptr));
    EXPECT_EQ(p->Caption(), "Progress");
    EXPECT_EQ(p->Bar(), std::string(kProgressSteps, kProgressMark));
    EXPECT_TRUE(p->Visible());
    EXPECT_EQ(p->BorderStyle(), Forms::TFormBorderStyle::bsDialog);
    EXPECT_FALSE(p->FramePanel()->Visible());
    // The size is noted while the bar is full and compared after the refill, so that a shorter
    // text is seen not to have resized the window for good.
    const int width = p->Width(), height = p->Height();
    for (int i = 1; i <= 50; ++i)
        p->DoProgress();
    // Fifty of the hundred marks are gone, and the panel must show the same string that Bar
    // returns.
    EXPECT_EQ(p->Bar().size(), 50u);
    EXPECT_EQ(p->TextPanel()->Caption(), p->Bar());
    Save(*p, "tzprogress-half.png");
    for (int i = 51; i <= kProgressSteps; ++i)
        p->DoProgress();
    EXPECT_EQ(p->Bar(), "");
    // An empty bar shows as an empty line, not as the last mark.
    EXPECT_EQ(p->TextPanel()->Caption().find(kProgressMark), std::string::npos);
    // Step 101 starts from the empty bar and must give a full one.
    p->DoProgress();
    EXPECT_EQ(p->Bar(), std::string(kProgressSteps, kProgressMark));
    EXPECT_EQ(p->Width(), width);
    EXPECT_EQ(p->Height(), height);
    // A caption passed to the constructor takes the place of the default "Progress".
    std::unique_ptr<TTzProgress100> named(new TTzProgress100(nullptr, "Indexing FISH.NDX..."));
    EXPECT_EQ(named->Caption(), "Indexing FISH.NDX...");
}

TEST(TzMsg, TheWindowFitsItsTextAndOnlyGrows)
{
    std::unique_ptr<TTzMsg> m(new TTzMsg(nullptr));
    // Before the first Show the window is hidden and has no width; Show is what measures the text
    // and sets the size.
    EXPECT_FALSE(m->Visible());
    EXPECT_EQ(m->Width(), 0);
    EXPECT_EQ(m->FormStyle(), Forms::TFormStyle::fsStayOnTop);
    m->Show("Reading the species table, please wait");
    EXPECT_TRUE(m->Visible());
    EXPECT_EQ(m->BorderStyle(), Forms::TFormBorderStyle::bsNone);
    EXPECT_TRUE(m->FramePanel()->Visible());
    Graphics::TCanvas& c = m->Canvas();
    // The canvas measures with its own font, so it must be given the window's font first, or the
    // expected size would belong to another typeface. The window is the text's size plus 30 in
    // both directions.
    c.Font = m->Font();
    EXPECT_EQ(m->Width(), c.TextWidth("Reading the species table, please wait") + 30);
    EXPECT_EQ(m->Height(), c.TextHeight("X") + 30);
    Save(*m, "tzmsg.png");
    // Kept from the long message, as the shorter ones that follow must not make the window
    // narrower.
    const int width = m->Width();

    m->Show("Done");
    EXPECT_EQ(m->Width(), width);
    EXPECT_EQ(m->TextPanel()->Caption(), "Done");
    // An empty message shows the last one again.
    m->Show("");
    EXPECT_EQ(m->Message(), "Done");

    // A taller font grows the height only: the width stays what the long message needed.
    Graphics::TFont big = m->Font();
    // This is a copy of the window's font, so the new size has no effect until SetFont hands it
    // back.
    big.SetSize(24);
    m->SetFont(big);
    m->Show("Done");
    EXPECT_EQ(m->Width(), width);
    // Set again because the canvas still holds the smaller font from the first measurement.
    c.Font = m->Font();
    EXPECT_EQ(m->Height(), c.TextHeight("Done") + 30);

    m->Hide();
    EXPECT_FALSE(m->Visible());
}

TEST(TzMsg, CentredOnTheActiveWindowOrTheScreen)
{
    // The form belongs to the application object, but the test deletes it by hand further down to
    // see what the message window does without it.
    auto* main = new Forms::TForm(&Forms::Application());
    main->SetBounds(100, 80, 600, 400);
    main->Show();
    // Activation reaches the screen object through events, so they are handled before the check.
    // Without the assertion a form that never became active would show up later as a puzzling
    // position.
    QApplication::setActiveWindow(main);
    QApplication::processEvents();
    ASSERT_EQ(Forms::Screen().ActiveForm(), main);

    std::unique_ptr<TTzMsg> m(new TTzMsg(nullptr));
    EXPECT_EQ(m->ReferenceForm(), main);
    m->Show("Packing");
    // Half the spare room is added to the form's corner: a message 200 wide over this form would
    // start at 100 + (600 - 200) / 2 = 300.
    EXPECT_EQ(m->Left(), 100 + (600 - m->Width()) / 2);
    EXPECT_EQ(m->Top(), 80 + (400 - m->Height()) / 2);

    // Its window gone, it centres on the screen.
    delete main;
    // The message window outlives the form, so it must drop its reference rather than keep a
    // pointer to a deleted object.
    EXPECT_EQ(m->ReferenceForm(), nullptr);
    // The longer text widens the window, and the expected place uses the new width, so the size
    // has to be settled before the position.
    m->Show("Packing the table of species seen this year");
    EXPECT_EQ(m->Left(), (Forms::Screen().Width() - m->Width()) / 2);
    EXPECT_EQ(m->Top(), (Forms::Screen().Height() - m->Height()) / 2);
}

TEST(TzMsg, TheBorderFollowsTheCaption)
{
    std::unique_ptr<TTzMsg> m(new TTzMsg(nullptr));
    m->SetCaption("A rather long caption for a short message");
    m->Show("ok");
    EXPECT_EQ(m->BorderStyle(), Forms::TFormBorderStyle::bsDialog);
    EXPECT_FALSE(m->FramePanel()->Visible());
    Graphics::TCanvas& c = m->Canvas();
    c.Font = m->Font();
    // The caption is measured in the System font, not in the font of the message. The check asks
    // for a minimum width because the caption, not the short text, sets the size here.
    c.Font.Name = "System";
    EXPECT_GE(m->Width(), c.TextWidth(m->Caption()));
    // Clearing the caption has to undo both changes at the next Show: the dialog border goes and
    // the frame panel returns.
    m->SetCaption("");
    m->Show("ok");
    EXPECT_EQ(m->BorderStyle(), Forms::TFormBorderStyle::bsNone);
    EXPECT_TRUE(m->FramePanel()->Visible());
}

TEST(LabelPlacement, EightPositionsBesideAControl)
{
    using Controls::TAlignment;
    // A control at (100, 50), 100 by 60; a label 31 by 13.
    const Types::TRect control = Types::Bounds(100, 50, 100, 60);
    // The expected numbers come from a gap of 4 and the sizes above. Right is 100 + 100 + 4 = 204,
    // below is 50 + 60 + 4 = 114, above is 50 - 13 - 4 = 33. Flush right gives 200 - 31 = 169, and
    // centred gives 100 + 69 / 2 = 134, the half being dropped.
    struct Case {
        TTzCaptionPosType pos;
        int left, top;
        TAlignment alignment;
    };
    const Case cases[] = {
        {cpLeft, 100 - 4 - 31, 54, TAlignment::taRightJustify},
        {cpRight, 204, 54, TAlignment::taLeftJustify},
        {cpTopLeft, 100, 50 - 13 - 4, TAlignment::taLeftJustify},
        {cpTopRight, 169, 33, TAlignment::taRightJustify},
        {cpBottomLeft, 100, 114, TAlignment::taLeftJustify},
        {cpBottomRight, 169, 114, TAlignment::taRightJustify},
        {cpTopCenter, 134, 33, TAlignment::taCenter},
        {cpBottomCenter, 134, 114, TAlignment::taCenter},
    };
    for (const Case& c : cases) {
        const TLabelPlacement p = LabelPlacement(c.pos, control, 31, 13);
        EXPECT_EQ(p.Left, c.left) << int(c.pos);
        EXPECT_EQ(p.Top, c.top) << int(c.pos);
        EXPECT_EQ(p.Alignment, c.alignment) << int(c.pos);
    }
    // Halves truncate towards zero when the label is wider than the control.
    EXPECT_EQ(LabelPlacement(cpTopCenter, control, 131, 13).Left, 100 + (-31) / 2);
}

TEST(LabelPlacement, AdjustLabelPosMovesARealLabelAndLeavesADetachedOneAlone)
{
    // The form is the owner of both controls, so they are created with plain new and go when the
    // form does.
    auto form = std::make_unique<Forms::TForm>(nullptr);
    auto* edit = new StdCtrls::TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(120, 40, 100, 21);
    auto* label = new StdCtrls::TLabel(form.get());
    label->SetParent(form.get());
    label->SetCaption("Name");
    // A known place away from the edit, so that any unwanted move shows; the size stays as the
    // caption made it.
    label->SetBounds(3, 5, label->Width(), label->Height());
    AdjustLabelPos(label, cpDetached, edit);
    EXPECT_EQ(label->Left(), 3);
    EXPECT_EQ(label->Top(), 5);
    // A missing label or a missing control must be accepted and change nothing, which the unmoved
    // label confirms.
    AdjustLabelPos(nullptr, cpLeft, edit);
    AdjustLabelPos(label, cpLeft, nullptr);
    EXPECT_EQ(label->Left(), 3);
    AdjustLabelPos(label, cpRight, edit);
    // The edit's right side is at 120 + 100 = 220, and the gap of 4 gives 224; the top is 40 + 4 =
    // 44.
    EXPECT_EQ(label->Left(), 224);
    EXPECT_EQ(label->Top(), 44);
    EXPECT_EQ(label->Alignment(), Controls::TAlignment::taLeftJustify);
}

}  // namespace TzmsgTestSource
