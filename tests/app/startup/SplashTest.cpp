#include "app/startup/Frm_spsh.h"

#include "tests/app/PictureChecks.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QProgressBar>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SplashTestSource {

using namespace Frm_spsh;

namespace {

// Builds the splash window into FSplash for one test and removes it after.
class SplashFixture : public ::testing::Test {
protected:
    void SetUp() override { FSplash = new TFSplash(nullptr); }
    void TearDown() override
    {
        delete FSplash;
        FSplash = nullptr;
    }
};

// Counts the paints of the widget it watches.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

TEST_F(SplashFixture, StartsWithTheLoadingCaptionAndAnEmptyBar)
{
    EXPECT_EQ(FSplash->LabelSplash->Caption(), "Loading database...");
    EXPECT_EQ(FSplash->ProgressBar1->Position(), 0);
    EXPECT_EQ(FSplash->ProgressBar1->Max(), 100);
    EXPECT_EQ(FSplash->ClientWidth(), 283);
    EXPECT_EQ(FSplash->ClientHeight(), 436);
    EXPECT_EQ(FSplash->Image1->Picture().Bitmap().Image().size(), QSize(283, 400));
}

TEST_F(SplashFixture, StagesStepTheBarToAHundredWithTheirCaptionsInOrder)
{
    const std::vector<std::pair<int, std::string>> expected = {
        {15, "Preparing windows..."},
        {30, "Initializing options..."},
        {40, "Sorting common names..."},
        {50, "Sorting scientific names..."},
        {60, "Sorting family names..."},
        {70, "Sorting identification groups..."},
        {80, "Sorting show index..."},
        {90, "Finishing up..."},
        {100, "Finishing up..."},
    };
    std::vector<std::pair<int, std::string>> seen;
    for (int stage = ssWindowBuilt; stage <= ssFormsCreated; ++stage) {
        SplashStep(static_cast<TStartupStageIndex>(stage));
        seen.emplace_back(FSplash->ProgressBar1->Position(), FSplash->LabelSplash->Caption());
    }
    EXPECT_EQ(seen, expected);

    QImage shot = PictureChecks::Render(FSplash);
    shot.save(QString::fromStdString((TestPaths::OutputDir() / "splash.png").string()));
}

// Each step paints what it changes once (the bar; the caption when it changes), and a step that
// changes nothing paints nothing.
TEST_F(SplashFixture, EachStepPaintsWhatItChangesOnce)
{
    PaintCount bar, caption;
    auto* barWidget = FSplash->ProgressBar1->findChild<QProgressBar*>();
    ASSERT_NE(barWidget, nullptr);
    FSplash->Show();
    QCoreApplication::processEvents();  // its first paint
    barWidget->installEventFilter(&bar);
    FSplash->LabelSplash->installEventFilter(&caption);
    std::string shown = FSplash->LabelSplash->Caption();
    for (int stage = ssWindowBuilt; stage <= ssFormsCreated; ++stage) {
        SCOPED_TRACE(stage);
        bar.paints = caption.paints = 0;
        SplashStep(static_cast<TStartupStageIndex>(stage));
        QCoreApplication::processEvents();  // nothing left to paint
        EXPECT_EQ(bar.paints, 1);
        EXPECT_EQ(caption.paints, FSplash->LabelSplash->Caption() != shown ? 1 : 0);
        shown = FSplash->LabelSplash->Caption();
    }
    bar.paints = caption.paints = 0;
    SplashStep(ssFormsCreated);  // the bar is full and the caption stays
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints + caption.paints, 0);
    EXPECT_EQ(FSplash->ProgressBar1->Position(), 100);
    barWidget->removeEventFilter(&bar);
    FSplash->LabelSplash->removeEventFilter(&caption);
}

// Stages marked together paint once (the bar and the caption), and leave the window as
// marking them one by one leaves it, pixel for pixel.
TEST_F(SplashFixture, StagesMarkedTogetherPaintOnceAndShowWhatStepsOneByOneShow)
{
    PaintCount bar, caption;
    TFSplash* together = FSplash;
    auto* oneByOne = new TFSplash(nullptr);
    for (TFSplash* splash : {together, oneByOne}) {
        FSplash = splash;
        splash->Show();
        QCoreApplication::processEvents();
        SplashStep(ssWindowBuilt);
        SplashStep(ssDataLoaded);
        SplashStep(ssOptionsSet);
    }
    FSplash = oneByOne;
    for (int stage = ssCommonNames; stage <= ssShowIndex; ++stage)
        SplashStep(static_cast<TStartupStageIndex>(stage));
    FSplash = together;
    together->ProgressBar1->findChild<QProgressBar*>()->installEventFilter(&bar);
    together->LabelSplash->installEventFilter(&caption);
    SplashSteps(ssCommonNames, ssShowIndex);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints, 1);
    EXPECT_EQ(caption.paints, 1);
    together->ProgressBar1->findChild<QProgressBar*>()->removeEventFilter(&bar);
    together->LabelSplash->removeEventFilter(&caption);
    for (TFSplash* splash : {together, oneByOne}) {
        EXPECT_EQ(splash->ProgressBar1->Position(), 90);
        EXPECT_EQ(splash->LabelSplash->Caption(), "Finishing up...");
    }
    const QImage a = PictureChecks::Render(together), b = PictureChecks::Render(oneByOne);
    EXPECT_EQ(a, b);
    delete oneByOne;
}

TEST(Splash, StepWithoutSplashWindowDoesNothing)
{
    ASSERT_EQ(FSplash, nullptr);
    SplashStep(ssWindowBuilt);  // start-up code also runs where no splash is shown
}

}  // namespace SplashTestSource
