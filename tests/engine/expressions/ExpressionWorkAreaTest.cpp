// Expressions over the work areas: a filter and a while-condition given as expression texts,
// fields of the selected and of an aliased area, and a table closed under a compiled one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/index/Tzparser.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ExpressionWorkAreaTestSource {

using namespace Dbf4;

namespace {

class ExpressionWorkAreas : public WorkAreaFixture::Fixture {
protected:
    std::vector<std::string> Walk()
    {
        std::vector<std::string> names;
        for (GoTop(); !dEOF(); Skip(1))
            names.push_back(Tzcommon::Trim(SField(1)));
        return names;
    }
};

TEST_F(ExpressionWorkAreas, FilterTextChoosesTheRecordsOfAWalk)
{
    ASSERT_EQ(UseIn(1, Table("sighting.dbf") + " ALIAS SIGHT"), 0) << Tzcommon::ErrorMessage;
    Set_Filter_To("QTY > 2 .AND. TRIM(NAME) # 'XRAY' .AND. .NOT. DELETED()");
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_TRUE(IsFilterOn());
    EXPECT_EQ(Walk(), (std::vector<std::string>{"DAMSEL", "FILEFISH", "HAMLET"}));
    // "#" negates the exact "==": the blank-padded field differs from the short text.
    Set_Filter_To("QTY > 2 .AND. NAME # 'XRAY' .AND. .NOT. DELETED()");
    EXPECT_EQ(Walk(), (std::vector<std::string>{"DAMSEL", "XRAY", "FILEFISH", "HAMLET"}));

    Set_Filter_To("NAME = 'G' .OR. UPPER(LEFT(NAME, 2)) == 'BA'");
    EXPECT_EQ(Walk(), (std::vector<std::string>{"BASS", "GOBY"}));

    Set_Filter_To("   ");  // blank text: no filter
    EXPECT_FALSE(IsFilterOn());
    EXPECT_EQ(Walk().size(), 8u);

    // A text that does not compile leaves no filter and the compiler's error.
    Set_Filter_To("QTY >");
    EXPECT_EQ(Tzcommon::DBFError, 351);
    EXPECT_FALSE(IsFilterOn());
}

TEST_F(ExpressionWorkAreas, WhileConditionEndsTheBlock)
{
    ASSERT_EQ(UseIn(1, Table("sighting.dbf")), 0) << Tzcommon::ErrorMessage;
    Set_While_To("QTY < 4");
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Walk(), (std::vector<std::string>{"ANGEL", "BASS", "CHROMIS"}));
}

TEST_F(ExpressionWorkAreas, FieldsOfTheSelectedAndOfAnAliasedArea)
{
    ASSERT_EQ(UseIn(1, Table("sighting.dbf") + " ALIAS SIGHT"), 0);
    ASSERT_EQ(UseIn(2, Table("other.dbf", {WorkAreaFixture::Record(false, "ZEBRA", 42, "9.99", 'F', "19991231")})), 0);
    Select(1);
    Go(4);
    EXPECT_EQ(Tzparser::iEvaluate("TRIM(NAME) + '/' + TRIM(OTHER->NAME) + STR(QTY + OTHER->QTY, 4)"), "DAMSEL/ZEBRA  46");
    EXPECT_EQ(Tzparser::iEvaluate("DTOS(OTHER->DAY) + IIF(SEEN, 'Y', 'N') + STR(RECNO(), 2)"), "19991231Y 4");
    EXPECT_EQ(Tzparser::iEvaluate("PRICE * 2"), "         3.00");

    // Plain names follow the area selected at run time.
    Tzparser::ExprHandle h = Tzparser::AssignExpr("TRIM(NAME)");
    ASSERT_NE(h, nullptr);
    Select(2);
    EXPECT_EQ(Tzparser::SEvaluate(h), "ZEBRA");
    // A closed table reads blank under a compiled expression.
    CloseWorkArea();
    EXPECT_EQ(Tzparser::SEvaluate(h), "");
    Tzparser::DisposeExpr(h);
    EXPECT_EQ(Tzparser::AssignExpr("OTHER->NAME"), nullptr);
}

}  // namespace

}  // namespace ExpressionWorkAreaTestSource
