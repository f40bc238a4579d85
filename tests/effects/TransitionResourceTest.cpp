// The transition list read from and written to window resources: the main window's list, the
// published properties of each transition class, order and membership, and refused texts.
#include <gtest/gtest.h>

#include <string>

#include "effects/EffectsStartup.h"
#include "effects/TransEff.h"
#include "effects/teBlend.h"
#include "effects/teFuse.h"
#include "effects/teWipe.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/Streams.h"
#include "framework/visual/core/Classes.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TransitionResourceTestSource {

using namespace TransEff;
using D = TTEEffectDirection;

namespace {

// Stands for the main window: the resource names its class.
class TFMain : public Classes::TComponent {
    FG_CLASS(TFMain, TComponent)
public:
    using TComponent::TComponent;
};

std::string MainResourcePath() { return (TestPaths::SourceDir() / "app/resources/main-transitions.txt").string(); }

std::string Wrap(const std::string& listBody)
{
    return "object FMain: TFMain\n  object RSTransitions: TTransitionList\n" + listBody + "  end\nend\n";
}

// Stored forms find the transitions by name once the effects have started, as in the program.
class TransitionResource : public ::testing::Test {
protected:
    // Runs before each test, so when all tests share one process StartEffects is called repeatedly
    // and has to bear that.
    void SetUp() override { EffectsStartup::StartEffects(); }
};

}  // namespace

TEST_F(TransitionResource, MainWindowListGivesTheCutThenTheWipe)
{
    TFMain form(nullptr);
    Classes::ReadComponentResFile(MainResourcePath(), form);
    auto& list = Classes::FindComponentAs<TTransitionList>(form, "RSTransitions");
    auto& cut = Classes::FindComponentAs<TFlickerFreeTransition>(form, "TransCut");
    auto& wipe = Classes::FindComponentAs<teWipe::TWipeTransition>(form, "TransWipe");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetTransition(0), &cut);
    EXPECT_EQ(list.GetTransition(1), &wipe);
    EXPECT_EQ(cut.TransitionList(), &list);
    EXPECT_EQ(wipe.GetParentComponent(), &list);
    EXPECT_EQ(wipe.Owner(), &form);  // the window owns them; the list frees what is left in it
    EXPECT_EQ(wipe.Milliseconds, 1000);
    EXPECT_EQ(wipe.Direction(), D::tedDown);
    EXPECT_EQ(wipe.GetBandWidth(), 50);
    EXPECT_FALSE(wipe.Reversed);
    EXPECT_TRUE(wipe.Enabled());
    EXPECT_EQ(wipe.PassSetting, TTEPassSettingType::teOnePass);
    EXPECT_TRUE(cut.Enabled());
    EXPECT_FALSE(cut.InState(Classes::csLoading | Classes::csReading));
    // Two entries give the valid indexes 0 and 1; the first one beyond throws and does not return
    // null.
    EXPECT_THROW(list.GetTransition(2), EListError);

    // Written back, the text is the resource itself: Version and the defaults are not written,
    // the transitions appear once, nested in the list.
    Streams::TFileStream file(MainResourcePath(), Streams::fmOpenRead | Streams::fmShareDenyNone);
    // The whole file is compared, so the resource has to be kept exactly as the writer formats it:
    // a property written out at its default value fails here even though it reads well.
    EXPECT_EQ(Classes::WriteComponentResText(form), file.ReadAll());
}

TEST_F(TransitionResource, OrderFollowsTheResource)
{
    TFMain form(nullptr);
    // The names are out of alphabetical order and the classes are mixed, so neither sorting by
    // name nor grouping by class could give C, A, B.
    Classes::ReadComponentResText(Wrap("    object C: TWipeTransition\n    end\n"
                                       "    object A: TFlickerFreeTransition\n    end\n"
                                       "    object B: TFuseTransition\n    end\n"),
                                  form, "order");
    auto& list = Classes::FindComponentAs<TTransitionList>(form, "RSTransitions");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetTransition(0)->Name(), "C");
    EXPECT_EQ(list.GetTransition(1)->Name(), "A");
    EXPECT_EQ(list.GetTransition(2)->Name(), "B");
    // Deleting a transition takes it out of the list by itself, and it must also leave the form,
    // which would otherwise free it a second time at the end of the test.
    delete list.GetTransition(1);  // the others move down
    EXPECT_EQ(list.GetTransition(1)->Name(), "B");
}

// Every published property of every transition class survives a write and a read.
TEST_F(TransitionResource, EveryPublishedPropertyRoundTrips)
{
    TFMain form(nullptr);
    auto* list = new TTransitionList(&form);
    list->SetName("Effects");
    // Since a property at its default is not written, a value has to differ from the default to be
    // tested at all; a new published property needs a line here and a check below.
    auto* cut = new TFlickerFreeTransition(&form);
    cut->SetName("Cut");
    cut->AbortOnClick = true;
    cut->AbortOnEscape = true;
    cut->SetEnabled(false);
    cut->FlickerFreeWhenDisabled = true;
    cut->PassSetting = TTEPassSettingType::tePaletteDependent;
    cut->Pass2Options().DistributedTime = true;
    cut->Pass2Options().Reversed = true;
    cut->Pass2Options().UseSolidColor = false;
    cut->Pass2Options().SolidColor = Colors::clRed;
    cut->Tag = -5;
    auto* wipe = new teWipe::TWipeTransition(&form);
    wipe->SetName("Wipe");
    wipe->Milliseconds = 750;
    wipe->SetDirection(D::tedUpLeft);
    wipe->SetBandWidth(20);  // a corner direction has no band: written as 0
    wipe->Reversed = true;
    auto* fuse = new teFuse::TFuseTransition(&form);
    fuse->SetName("Fuse");
    fuse->SetStyle(0);
    fuse->Reversed = true;
    auto* blend = new teBlend::TBlendTransition(&form);
    blend->SetName("Blend");
    blend->Pass2Options().SolidColor = Colors::RGB(1, 2, 3);
    blend->PassSetting = TTEPassSettingType::teTwoPasses;
    // The order of joining, not of creation, decides the place in the list: the cut was created
    // first but joins second, so it is expected at index 1. The casts give the braces one common
    // type.
    for (TTransitionEffect* t : {static_cast<TTransitionEffect*>(wipe), static_cast<TTransitionEffect*>(cut),
                                 static_cast<TTransitionEffect*>(fuse), static_cast<TTransitionEffect*>(blend)})
        t->SetTransitionList(list);
    const std::string text = Classes::WriteComponentResText(form);
    EXPECT_EQ(text.find("Version"), std::string::npos) << text;
    // Six spaces are the indent of a property at this depth: form, list and transition add two
    // each.
    EXPECT_NE(text.find("      BandWidth = 0\n"), std::string::npos) << text;

    TFMain again(nullptr);
    Classes::ReadComponentResText(text, again, "written");
    // Equal texts alone prove little, because a property that the writer leaves out would be
    // missing from both; the checks of the single values below close that gap.
    EXPECT_EQ(Classes::WriteComponentResText(again), text);
    auto& list2 = Classes::FindComponentAs<TTransitionList>(again, "Effects");
    ASSERT_EQ(list2.Count(), 4);
    EXPECT_EQ(list2.GetTransition(0)->Name(), "Wipe");
    auto* cut2 = dynamic_cast<TFlickerFreeTransition*>(list2.GetTransition(1));
    ASSERT_NE(cut2, nullptr);
    EXPECT_TRUE(cut2->AbortOnClick);
    EXPECT_TRUE(cut2->AbortOnEscape);
    EXPECT_FALSE(cut2->Enabled());
    EXPECT_TRUE(cut2->FlickerFreeWhenDisabled);
    EXPECT_EQ(cut2->PassSetting, TTEPassSettingType::tePaletteDependent);
    EXPECT_TRUE(cut2->Pass2Options().DistributedTime);
    EXPECT_TRUE(cut2->Pass2Options().Reversed);
    EXPECT_FALSE(cut2->Pass2Options().UseSolidColor);
    EXPECT_EQ(cut2->Pass2Options().SolidColor, Colors::clRed);
    EXPECT_EQ(cut2->Tag, -5);
    auto& wipe2 = Classes::FindComponentAs<teWipe::TWipeTransition>(again, "Wipe");
    EXPECT_EQ(wipe2.Milliseconds, 750);
    EXPECT_EQ(wipe2.Direction(), D::tedUpLeft);
    EXPECT_TRUE(wipe2.Reversed);
    EXPECT_EQ(wipe2.GetBandWidth(), 0);
    auto& fuse2 = Classes::FindComponentAs<teFuse::TFuseTransition>(again, "Fuse");
    EXPECT_EQ(fuse2.Style(), 0);
    EXPECT_TRUE(fuse2.Reversed);
    auto& blend2 = Classes::FindComponentAs<teBlend::TBlendTransition>(again, "Blend");
    EXPECT_EQ(blend2.Pass2Options().SolidColor, Colors::RGB(1, 2, 3));
    EXPECT_EQ(blend2.PassSetting, TTEPassSettingType::teTwoPasses);
}

TEST_F(TransitionResource, VersionIsReadAndIgnored)
{
    TFMain form(nullptr);
    // tedNone is a known name, so the text is accepted and the wipe stays at tedRight; a name that
    // does not exist, such as tedSideways in the next test, refuses the whole text.
    Classes::ReadComponentResText(Wrap("    Version = 'Version 9.9'\n"
                                       "    object W: TWipeTransition\n      Version = 'x'\n      Direction = tedNone\n    end\n"),
                                  form, "version");
    auto& list = Classes::FindComponentAs<TTransitionList>(form, "RSTransitions");
    // The value comes from the class: neither 'Version 9.9' nor the wipe's 'x' replaces it.
    EXPECT_EQ(list.Version(), "Version 3.3");
    auto* wipe = dynamic_cast<teWipe::TWipeTransition*>(list.GetTransition(0));
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(wipe->Version(), "Version 3.3");
    EXPECT_EQ(wipe->Direction(), D::tedRight);  // a direction the wipe does not allow is ignored
}

// A refused text names the line, the property and the class, and leaves the window as it was:
// no list, no transition.
TEST_F(TransitionResource, RefusedTextsLeaveNoTransition)
{
    struct TCase {
        const char* what;
        std::string text;
        // The expected message from the line number on; it may stop early, as it is only searched
        // for within the whole message.
        std::string inMessage;
    };
    const TCase cases[] = {
        {"direction on the cut (published by the wipe only)",
         Wrap("    object TransCut: TFlickerFreeTransition\n      Direction = tedDown\n    end\n"),
         "line 4: property Direction does not exist in TFlickerFreeTransition (TransCut)"},
        {"milliseconds on the cut", Wrap("    object TransCut: TFlickerFreeTransition\n      Milliseconds = 5\n    end\n"),
         "line 4: property Milliseconds does not exist in TFlickerFreeTransition"},
        {"unknown direction",
         Wrap("    object TransCut: TFlickerFreeTransition\n    end\n    object TransWipe: TWipeTransition\n"
              "      Direction = tedSideways\n    end\n"),
         "line 6: invalid value for property Direction of TWipeTransition (TransWipe): 'tedSideways' is not one of"},
        {"bad band width", Wrap("    object TransWipe: TWipeTransition\n      BandWidth = wide\n    end\n"),
         "line 4: invalid value for property BandWidth of TWipeTransition (TransWipe): an integer expected"},
        {"bad colour", Wrap("    object T: TWipeTransition\n      Pass2Options.SolidColor = clNoSuchColour\n    end\n"),
         "line 4: invalid value for property Pass2Options.SolidColor"},
        {"style out of range", Wrap("    object F: TFuseTransition\n      Style = 70000\n    end\n"),
         "line 4: invalid value for property Style of TFuseTransition (F)"},
        {"unknown transition class", Wrap("    object TransCut: TFlickerFreeTransition\n    end\n    object X: TSpinTransition\n    end\n"),
         "line 5: Class TSpinTransition not found"},
        {"the abstract base is not a registered class", Wrap("    object X: TTransitionEffect\n    end\n"),
         "line 3: Class TTransitionEffect not found"},
        {"missing end", "object FMain: TFMain\n  object RSTransitions: TTransitionList\n    object T: TWipeTransition\n  end\nend\n",
         "line 6: 'end' expected for TFMain (FMain)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new form for each case, so a component left behind by one cannot be blamed on the
        // next.
        TFMain form(nullptr);
        try {
            Classes::ReadComponentResText(c.text, form, "main-transitions.txt");
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const Exceptions::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("main-transitions.txt, " + c.inMessage), std::string::npos) << e.what();
        }
        EXPECT_EQ(form.ComponentCount(), 0);
    }
}

}  // namespace TransitionResourceTestSource
