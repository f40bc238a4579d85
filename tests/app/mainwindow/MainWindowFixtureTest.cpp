// The shared fixture of the page tests: a main window whose tables are the sample tables.
#include "tests/app/MainWindowFixture.h"

#include "engine/dataset/Utzfds.h"

using MainWindowFixture = MainWindowOnSampleData;

TEST_F(MainWindowFixture, OpensTheSampleTablesWithTheSpeciesIndex)
{
    Utzfds::TTzDbf& fish = form_->TableFish();
    ASSERT_TRUE(fish.Active());
    ASSERT_TRUE(fish.FindExact("001-01"));
    EXPECT_EQ(fish.FieldByName("ID")->AsString(), "001-01");
    EXPECT_TRUE(form_->TableSightingSpecies().Active());
    EXPECT_TRUE(form_->TableSightingDetails().Active());
    EXPECT_EQ(form_->DataPaths[MediaFiles::dpPhoto], (TestPaths::SourceDir() / "data/photo").string() + "/");
}
