// The captioned memo: its label is found, created, named after the memo, renamed with it,
// forgotten when someone else frees it, and kept beside the memo unless detached.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "engine/dataset/Atzmemo.h"
#include "framework/dataset/MemoryDataSets.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"
#include "tests/app/PictureChecks.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace AtzmemoTestSource {

using Atzmemo::TTzMemo;
using namespace Tzmsg;

namespace {

// The form is passed as both owner and parent of the memo, so the tests hold the memo as a plain
// pointer and the form alone in a unique_ptr. A test that deletes the memo must not use the
// pointer afterwards.
class TzMemoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<Forms::TForm>(nullptr);
        form->SetBounds(0, 0, 400, 240);
        memo = new TTzMemo(form.get());
        // The label's name is the memo's name plus "Caption", so the name is set before any test
        // gives a caption; "Notes" yields the "NotesCaption" that Label() looks up.
        memo->SetName("Notes");
        memo->SetParent(form.get());
        memo->SetBounds(120, 40, 200, 100);
    }
    // Searches the form by name instead of asking the memo, so a test can compare both answers.
    // The result is null when nothing has that name and also when the component found is not a
    // label.
    StdCtrls::TLabel* Label() const { return dynamic_cast<StdCtrls::TLabel*>(form->FindComponent("NotesCaption")); }

    std::unique_ptr<Forms::TForm> form;
    TTzMemo* memo = nullptr;
};

}  // namespace

TEST_F(TzMemoFixture, ACaptionCreatesALabelNamedAfterTheMemoAtTheLeft)
{
    // With no label yet, the position reads as detached and the caption as empty; asking for
    // either must not create a label.
    EXPECT_EQ(memo->CaptionPos(), cpDetached);
    EXPECT_EQ(memo->Caption(), "");
    EXPECT_EQ(memo->CaptionLabel(), nullptr);
    memo->SetCaption("Notes:");
    StdCtrls::TLabel* label = memo->CaptionLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label, Label());
    EXPECT_EQ(label->Owner(), form.get());
    EXPECT_EQ(label->Parent(), form.get());
    EXPECT_TRUE(label->AutoSize());
    EXPECT_EQ(memo->CaptionPos(), cpLeft);
    EXPECT_EQ(memo->Caption(), "Notes:");
    // The label's right edge ends 4 pixels before the memo's left edge at 120. Its width depends
    // on the font, so it is read from the label and not written as a number.
    EXPECT_EQ(label->Left(), 120 - 4 - label->Width());
    // The label sits 4 pixels below the memo's top: 40 + 4 = 44.
    EXPECT_EQ(label->Top(), 44);
    EXPECT_EQ(label->Alignment(), Controls::TAlignment::taRightJustify);

    // It follows the memo.
    memo->SetBounds(150, 60, 200, 100);
    EXPECT_EQ(label->Left(), 150 - 4 - label->Width());
    EXPECT_EQ(label->Top(), 64);

    // The empty caption frees it.
    const int count = form->ComponentCount();
    // One component fewer in the owner shows that the label is really deleted, not merely hidden
    // or emptied.
    memo->SetCaption("");
    EXPECT_EQ(memo->CaptionLabel(), nullptr);
    EXPECT_EQ(Label(), nullptr);
    EXPECT_EQ(form->ComponentCount(), count - 1);
    EXPECT_EQ(memo->Caption(), "");
}

TEST_F(TzMemoFixture, AnExistingLabelOfThatNameIsReusedAndStaysDetached)
{
    auto* existing = new StdCtrls::TLabel(form.get());
    existing->SetName("NotesCaption");
    existing->SetParent(form.get());
    existing->SetBounds(5, 7, 40, 13);
    // Counted after the label exists, so an unchanged count proves that the caption made no second
    // one.
    const int count = form->ComponentCount();
    memo->SetCaption("Remarks");
    EXPECT_EQ(memo->CaptionLabel(), existing);
    EXPECT_EQ(form->ComponentCount(), count);
    // A label that was found keeps the detached position, while a newly created one is put at
    // cpLeft.
    EXPECT_EQ(memo->CaptionPos(), cpDetached);
    EXPECT_EQ(existing->Left(), 5);
    memo->SetBounds(10, 10, 200, 100);
    EXPECT_EQ(existing->Left(), 5) << "a detached label stays where it was put";
    EXPECT_EQ(existing->Top(), 7);
    // Choosing a position attaches the label and moves it at once, without waiting for the memo to
    // move: left is the memo's 10, top is 10 + 100 + 4 = 114.
    memo->SetCaptionPos(cpBottomLeft);
    EXPECT_EQ(existing->Left(), 10);
    EXPECT_EQ(existing->Top(), 114);
}

TEST_F(TzMemoFixture, AComponentOfThatNameThatIsNoLabelIsNotTaken)
{
    // The edit has the same owner as the memo and occupies the label's name, so the lookup yields
    // no label and naming a new one collides.
    auto* edit = new StdCtrls::TEdit(form.get());
    edit->SetName("NotesCaption");
    const int count = form->ComponentCount();
    // The name is taken: no label can be made, and none is left half made.
    EXPECT_THROW(memo->SetCaption("Notes:"), Classes::EComponentError);
    EXPECT_EQ(memo->CaptionLabel(), nullptr);
    EXPECT_EQ(form->ComponentCount(), count);
    EXPECT_EQ(memo->Caption(), "");
}

TEST_F(TzMemoFixture, RenamedWithTheMemoAndForgottenWhenFreedElsewhere)
{
    memo->SetCaption("Notes:");
    memo->SetName("Remarks");
    EXPECT_EQ(memo->CaptionLabel()->Name(), "RemarksCaption");
    // Label() still asks for "NotesCaption", so null here shows that the label was renamed and no
    // copy stayed under the old name.
    EXPECT_EQ(Label(), nullptr);

    // Deletes the label behind the memo's back. The memo has to drop its pointer when this
    // happens, or the calls below would reach freed memory.
    delete memo->CaptionLabel();
    EXPECT_EQ(memo->CaptionLabel(), nullptr);
    EXPECT_EQ(memo->Caption(), "");
    memo->SetBounds(0, 0, 50, 50);  // no label to move, nothing touched

    // The memo can make a label again after losing one, and builds its name from the current name,
    // not from the one it had at first.
    memo->SetCaption("Again");
    ASSERT_NE(memo->CaptionLabel(), nullptr);
    EXPECT_EQ(memo->CaptionLabel()->Name(), "RemarksCaption");
}

TEST_F(TzMemoFixture, TheMemoFreedFirstLeavesTheLabelSound)
{
    memo->SetCaption("Notes:");
    StdCtrls::TLabel* label = memo->CaptionLabel();
    delete memo;
    // The label belongs to the form, not to the memo, so deleting the memo leaves it in place.
    EXPECT_EQ(Label(), label);
    delete label;  // would touch the freed memo if it still listened
}

TEST_F(TzMemoFixture, AFoundLabelMovesToTheMemosParentUnlessDetached)
{
    auto* panel = new ExtCtrls::TPanel(form.get());
    panel->SetParent(form.get());
    auto* label = new StdCtrls::TLabel(form.get());
    label->SetName("NotesCaption");
    label->SetParent(panel);
    // Setting a position is enough to find the label; no caption is assigned in this test. The
    // label must leave the panel because its coordinates count from its parent, and only under the
    // memo's own parent do they line up with the memo.
    memo->SetCaptionPos(cpTopLeft);
    EXPECT_EQ(memo->CaptionLabel(), label);
    EXPECT_EQ(label->Parent(), form.get());
    EXPECT_EQ(label->Left(), 120);
    EXPECT_EQ(label->Top(), 40 - label->Height() - 4);
}

TEST_F(TzMemoFixture, TopCenterOfAHundredWideMemo)
{
    memo->SetBounds(120, 40, 100, 100);
    memo->SetCaption("Notes:");
    // Automatic sizing is switched off first so that the width stays 31 whatever the font.
    // Centring gives (100 - 31) / 2 = 34.5, cut to 34, hence a left edge of 154.
    memo->CaptionLabel()->SetAutoSize(false);
    memo->CaptionLabel()->SetWidth(31);
    memo->SetCaptionPos(cpTopCenter);
    EXPECT_EQ(memo->CaptionLabel()->Left(), 120 + 34);
    EXPECT_EQ(memo->CaptionLabel()->Alignment(), Controls::TAlignment::taCenter);
}

TEST_F(TzMemoFixture, RenderingWithAFieldAndACaptionAbove)
{
    MemoryDataSets::TMemoryDataSet table;
    table.FieldDefs().Add("NOTES", DB::ftMemo);
    table.Open();
    table.Append();
    table.FieldByName("NOTES")->SetAsString("Five dark bars.\r\nSchools over reefs.");
    table.Post();
    DB::TDataSource source;
    source.SetDataSet(&table);
    memo->SetDataSource(&source);
    memo->SetDataField("NOTES");
    memo->SetCaption("Field notes");
    memo->SetCaptionPos(cpTopLeft);
    // The form must be shown and its pending events handled before the grab, so that the picture
    // holds the laid out controls.
    form->Show();
    QApplication::processEvents();
    const QString path = QString::fromStdString((TestPaths::OutputDir() / "tzmemo.png").string());
    const QImage shot = form->grab().toImage();
    ASSERT_TRUE(shot.save(path));
    // The caption is written above the memo, and the field's text inside it.
    Controls::TControl* caption = memo->CaptionLabel();
    EXPECT_LE(caption->Top() + caption->Height(), memo->Top());
    // The limits are lower bounds, since the exact amount drawn varies with the font.
    EXPECT_GT(PictureChecks::Ink(shot, caption, form.get()), 20);
    EXPECT_GT(PictureChecks::Ink(shot, memo, form.get()), 150);
    // The table and the source are locals and die before the fixture's form, so the memo is
    // unhooked from the source while both still exist.
    memo->SetDataSource(nullptr);
}

}  // namespace AtzmemoTestSource
