// A window resource read by the program as it starts: the effects' and the component
// library's classes, the extra colour names and the image control's properties, read and
// written back unchanged by a test linked and started as the program is.
#include <gtest/gtest.h>

#include <string>

#include "app/startup/ProgramStartup.h"
#include "components/kitControls/kitControls.h"
#include "effects/TransEff.h"
#include "effects/teBlend.h"
#include "effects/teFuse.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"

namespace {

// In the writer's own order, so that a faithful read and write gives the same text.
constexpr const char* kResource =
    "object FGuide: TForm\n"
    "  Left = 0\n"
    "  Top = 0\n"
    "  Width = 400\n"
    "  Height = 300\n"
    "  Color = clBtnFace\n"
    "  Visible = False\n"
    "  TabStop = False\n"
    "  object RSTransitions: TTransitionList\n"
    "    object TransBlend: TBlendTransition\n"
    "      Milliseconds = 300\n"
    "    end\n"
    "    object TransFuse: TFuseTransition\n"
    "      Pass2Options.UseSolidColor = False\n"
    "      Pass2Options.SolidColor = clLightTurquoise\n"
    "      PassSetting = teTwoPasses\n"
    "      Milliseconds = 400\n"
    "      Reversed = True\n"
    "      Style = 8\n"
    "    end\n"
    "  end\n"
    "  object Frame: TPanel\n"
    "    Left = 10\n"
    "    Top = 20\n"
    "    Width = 340\n"
    "    Height = 260\n"
    "    Color = clBtnFace\n"
    "    TabStop = False\n"
    "    object ImgQuiz: TkitImage\n"
    "      Left = 10\n"
    "      Top = 10\n"
    "      Width = 320\n"
    "      Height = 240\n"
    "      Caption = 'No picture'\n"
    "      Color = clBtnFace\n"
    "      CaptionWhenEmpty = False\n"
    "      Center = True\n"
    "      Proportional = True\n"
    "      Stretch = True\n"
    "    end\n"
    "  end\n"
    "end\n";

class StoredForms : public ::testing::Test {
protected:
    void SetUp() override { ProgramStartup::StartUnits(); }
    void TearDown() override { ProgramStartup::ShutDownUnits(); }
};

}  // namespace

TEST_F(StoredForms, TheProgramReadsBlendFuseAndImageAndWritesThemBackUnchanged)
{
    Forms::TForm form(nullptr);
    Classes::ReadComponentResText(kResource, form, "guide.txt");

    auto& list = Classes::FindComponentAs<TransEff::TTransitionList>(form, "RSTransitions");
    auto& blend = Classes::FindComponentAs<teBlend::TBlendTransition>(form, "TransBlend");
    auto& fuse = Classes::FindComponentAs<teFuse::TFuseTransition>(form, "TransFuse");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetTransition(0), &blend);
    EXPECT_EQ(list.GetTransition(1), &fuse);
    EXPECT_EQ(blend.Milliseconds, 300);
    EXPECT_EQ(fuse.Pass2Options().SolidColor, static_cast<Colors::TColor>(0x00FFFFC0));
    EXPECT_FALSE(fuse.Pass2Options().UseSolidColor);
    EXPECT_EQ(fuse.Style(), 8);
    EXPECT_TRUE(fuse.Reversed);

    auto& frame = Classes::FindComponentAs<ExtCtrls::TPanel>(form, "Frame");
    auto& image = Classes::FindComponentAs<kitControls::TkitImage>(form, "ImgQuiz");
    EXPECT_EQ(frame.Parent(), &form);
    EXPECT_EQ(image.Parent(), &frame);
    EXPECT_EQ(image.BoundsRect(), Types::Rect(10, 10, 330, 250));
    EXPECT_TRUE(image.Proportional());
    EXPECT_TRUE(image.Center());
    EXPECT_TRUE(image.Stretch());
    EXPECT_FALSE(image.CaptionWhenEmpty());
    EXPECT_EQ(image.Caption(), "No picture");

    EXPECT_EQ(Classes::WriteComponentResText(form), kResource);
}

TEST_F(StoredForms, WithoutTheStartUpTheClassesAreUnknown)
{
    // What the program saw before its libraries started explicitly: the name is not found.
    Classes::UnRegisterClass(teBlend::TBlendTransition::StaticClass());
    Forms::TForm form(nullptr);
    EXPECT_THROW(Classes::ReadComponentResText(kResource, form, "guide.txt"), Classes::EClassNotFound);
    // The start-up registers it again.
    ProgramStartup::ShutDownUnits();
    ProgramStartup::StartUnits();
    Forms::TForm again(nullptr);
    EXPECT_NO_THROW(Classes::ReadComponentResText(kResource, again, "guide.txt"));
}
