// dbftool eval: an expression compiled against a table file and evaluated on every record.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/DbfFixtures.h"

namespace {

using EngineTest::DbfTool;

// Runs the dbftool command line and checks its exit status and printed text. The fixture writes a
// small table into a scratch directory before each test, and the tests pass its path to the helper
// together with a quoted expression. A successful run prints one JSON line about the compiled
// code, then one line per record, deleted records included.
EngineTest::CommandResult Tool(const std::string& args) { return EngineTest::RunCommand(DbfTool + " " + args); }

class DbfToolEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbfFixtures::TableDef t;
        t.Fields = {{"CNAME", 'C', 12}, {"TOTAL", 'N', 3}, {"JUV", 'L', 1}, {"SEEN", 'D', 8}};
        // Code page 437: 0x94 is "ö", 0xE1 "ß".
        auto rec = [](char flag, std::string name, std::string total, char juv, std::string seen) {
            // Each part must fill its column exactly, since records have no separators. Names are
            // padded or cut to 12 characters; totals are right-aligned in 3, so "5" becomes "  5",
            // and must not be longer because the unsigned subtraction would wrap.
            name.resize(12, ' ');
            total.insert(0, 3 - total.size(), ' ');
            return std::string(1, flag) + name + total + juv + seen;
        };
        // The last name is split into two literals because "e" is a hex digit and would otherwise
        // become part of the \xE1 escape.
        t.Records = {rec(' ', "Queen Angel", "5", 'T', "20000101"), rec('*', "Blue Tang", "0", 'F', "        "),
                     rec(' ', "Gr\x94\xE1" "e", "12", ' ', "19991231")};
        path = dir / "FISH.DBF";
        DbfFixtures::WriteFile(path, DbfFixtures::Build(t));
    }

    TestPaths::ScratchDir dir{"eval"};
    std::string path;
};

TEST_F(DbfToolEval, PrintsTheCompiledExpressionThenOneValuePerRecord)
{
    EngineTest::CommandResult r = Tool("eval " + path + " \"UPPER(TRIM(CNAME)) + STR(TOTAL, 3)\"");
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_EQ(r.Output,
              "{\"expression\": \"UPPER(TRIM(CNAME)) + STR(TOTAL, 3)\", \"type\": \"C\", \"length\": 0, "
              "\"decimals\": 0, \"code\": \"PUSH 1; READ_C/1; TRIM/1; UPPER/1; PUSH 2; READ_N/1; PUSH 3; STR/2; "
              "CONCAT/2; END\"}\n"
              "{\"recno\": 1, \"value\": \"QUEEN ANGEL  5\"}\n"
              "{\"recno\": 2, \"value\": \"BLUE TANG  0\"}\n"
              "{\"recno\": 3, \"value\": \"GRÖßE 12\"}\n");
}

TEST_F(DbfToolEval, TypesAsJsonAndTextInTheTablesCodePage)
{
    // One value per record, in record order. For 10 / TOTAL the totals 5, 0 and 12 give 2, a
    // quoted row of asterisks and 0.83; a blank date stays blank in DTOS and becomes null as a
    // date.
    struct {
        const char* Expr;
        const char* Values;
    } cases[] = {
        {"JUV .OR. DELETED()", "true true false"},
        {"DTOS(SEEN + 1)", "\"20000102\" \"        \" \"20000101\""},
        {"SEEN - 1", "\"1999-12-31\" null \"1999-12-30\""},
        {"10 / TOTAL", "2 \"*************\" 0.83"},
        {"'ö' $ CNAME .AND. FISH->TOTAL > RECNO()", "false false true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expr);
        EngineTest::CommandResult r = Tool("eval " + path + " \"" + c.Expr + "\"");
        ASSERT_EQ(r.Status, 0) << r.Output;
        std::string values;
        std::size_t at = r.Output.find('\n');
        while ((at = r.Output.find("\"value\": ", at)) != std::string::npos) {
            // Nine is the length of the searched key with its quotes, colon and space, so the copy
            // starts at the value itself.
            at += 9;
            std::size_t end = r.Output.find("}\n", at);
            values += (values.empty() ? "" : " ") + r.Output.substr(at, end - at);
        }
        EXPECT_EQ(values, c.Values);
    }
}

TEST_F(DbfToolEval, BadExpressionOrFileFailsWithTheEngineMessage)
{
    EngineTest::CommandResult r = Tool("eval " + path + " \"CNAME ==\"");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Output.find("dbftool: cannot compile CNAME ==: Error # 351"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("Error in expression : Syntax error\r\n[CNAME ==]"), std::string::npos) << r.Output;

    r = Tool("eval " + (dir / "NONE.DBF") + " \"1\"");
    EXPECT_EQ(r.Status, 1);
    // Leaving out the expression gives status 2, unlike the status 1 of a failed compile or table.
    r = Tool("eval " + path);
    EXPECT_EQ(r.Status, 2);
}

}  // namespace
