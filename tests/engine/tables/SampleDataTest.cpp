// The shipped sample tables open and read with the engine's own table layer, read-only and
// shared as the program opens them.
#include <string>

#include "tests/engine/EngineTestSupport.h"

#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Exceptions.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SampleDataTestSource {

using namespace Tzdbflow;

namespace {

class SampleData : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        FileModel::FileMode = FileModel::fmOpenReadWrite;
        EngineTest::EngineFixture::TearDown();
    }
    // Opens a table of data/database read-only; returns the error word.
    int Open(dbfRecord& table, const std::string& name)
    {
        table.Clear();
        table.FileName = (TestPaths::SourceDir() / "data" / "database" / name).string();
        table.OemText = true;
        FileModel::FileMode = FileModel::fmReadShared;
        OpenDbf(table);
        return Tzcommon::DBFError;
    }
    std::string FieldText(const dbfRecord& table, int field)
    {
        const FieldRecord& f = table.Field(field);
        return std::string(reinterpret_cast<const char*>(table.RecBuf.data()) + f.FieldOff, f.FieldLen);
    }
};

}  // namespace

TEST_F(SampleData, SpeciesTableReadsEveryRecordInCodeOrder)
{
    dbfRecord table;
    ASSERT_EQ(Open(table, "fishdata.dbf"), 0);
    ASSERT_EQ(table.NumRecs, 827);
    ASSERT_EQ(table.NumFields, 64);
    EXPECT_EQ(table.Field(1).Fldname.str(), "ID");
    EXPECT_EQ(table.Field(1).FieldLen, 6);
    EXPECT_EQ(table.Field(64).Fldname.str(), "GROUP");
    EXPECT_EQ(table.Field(64).FieldType, 'N');
    EXPECT_FALSE(table.WithMemo);
    std::string previous;
    for (int32_t n = 1; n <= table.NumRecs; ++n) {
        GetDbfRecord(table, n);
        ASSERT_EQ(Tzcommon::DBFError, 0) << "record " << n;
        std::string id = FieldText(table, 1);
        ASSERT_EQ(id.size(), 6u);
        EXPECT_EQ(id[3], '-') << id;
        EXPECT_LT(previous, id);
        previous = id;
    }
    EXPECT_EQ(previous, "109-04");
    table.Status = NotUpdated;
    CloseDbf(table);
}

TEST_F(SampleData, SightingsTablesAreEmpty)
{
    for (const char* name : {"sighting.dbf", "date-loc.dbf"}) {
        dbfRecord table;
        ASSERT_EQ(Open(table, name), 0) << name;
        EXPECT_EQ(table.NumRecs, 0) << name;
        EXPECT_EQ(table.Field(1).Fldname.str(), "CNAME") << name;
        table.Status = NotUpdated;
        CloseDbf(table);
    }
}

}  // namespace SampleDataTestSource
