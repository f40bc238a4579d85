// Record queries: free-text search, field peeks and pokes with the read cache, header data,
// counting, summing and locating by one field's value.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/Tzutils.h"
#include "tests/engine/WorkAreaFixture.h"

using namespace Dbf4;
using Variants::Variant;
using WorkAreaFixture::Record;

namespace {

class RecordQueries : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        path = Table("sighting.dbf", {Record(false, "ANGEL", 1, "1.50"), Record(false, "ABC", 2, "2.25"),
                                      Record(false, "BASS", 3, "3.00"), Record(true, "CABC", 4, "4.00"),
                                      Record(false, "abcd", 5, "5.25"), Record(false, "GOBY     Z", 7, "0.00")});
        ASSERT_EQ(UseIn(1, path), 0);
    }
    void TearDown() override
    {
        Tzutils::Set_Search_To(nullptr);
        Set_PeekCache_To(0);
        WorkAreaFixture::Fixture::TearDown();
    }
    std::string path;
};

TEST_F(RecordQueries, SearchFindsTextInAcceptedRecordsOnly)
{
    uint8_t field = 3;
    Search("   ", field, true);
    EXPECT_EQ(field, 3);  // blanks: nothing happens

    field = 0;
    Search("bc", field, true);
    EXPECT_EQ(field, 1);
    EXPECT_EQ(RecNo(), 2);
    Search("BC", field, false);  // after the current record; CABC is deleted but shown
    EXPECT_EQ(RecNo(), 4);
    SetIgnoreDel(true);
    Go(2);
    field = 0;
    Search("BC", field, false);
    EXPECT_EQ(RecNo(), 5);  // abcd: case ignored, CABC hidden

    // A text that only occurs across NAME and QTY is no hit; the scan goes on and finds nothing.
    Go(1);
    field = 0;
    Search("Z    7", field, true);
    EXPECT_EQ(field, 0);
    EXPECT_EQ(RecNo(), 1);  // back where it started

    // A wanted field restricts the search; above the count means any field.
    field = 2;
    Search("ANGEL", field, true);
    EXPECT_EQ(field, 0);
    field = 9;
    Search("ANGEL", field, true);
    EXPECT_EQ(field, 1);

    // The search callback may decline a hit.
    int offered = 0;
    Tzutils::Set_Search_To([&] {
        ++offered;
        EXPECT_EQ(SearchField, 1);
        Tzutils::ExitSearch = RecNo() == 5;
    });
    field = 0;
    Search("BC", field, true);
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(RecNo(), 5);
    EXPECT_EQ(field, 1);
}

TEST_F(RecordQueries, PeekReadsStoredBytesWithOrWithoutCache)
{
    for (uint16_t cache : {uint16_t{0}, uint16_t{10}, uint16_t{70}, uint16_t{60000}}) {
        SCOPED_TRACE(cache);
        Set_PeekCache_To(cache);
        EXPECT_EQ(Peek(1, 1), "ANGEL     ");
        EXPECT_EQ(Peek(2, 3), "    3");
        EXPECT_EQ(Peek(0, 4), "*");
        EXPECT_EQ(Peek(0, 3), " ");
        EXPECT_EQ(Peek(3, 6), "    0.00");
        EXPECT_EQ(Peek(1, 0), "");
        EXPECT_EQ(Peek(1, 7), "");
        EXPECT_EQ(Peek(6, 1), "");
        EXPECT_EQ(Tzcommon::DBFError, 0);
        EXPECT_EQ(RecNo(), 1);  // the pointer never moves
    }
}

TEST_F(RecordQueries, PokeWritesAtMostTheFieldAndNeedsItsLock)
{
    Set_PeekCache_To(100);
    EXPECT_EQ(Peek(1, 2), "ABC       ");  // fills the cache
    Poke("XY", 1, 2);
    EXPECT_EQ(Tzcommon::DBFError, ecRecordNotLocked);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Record not locked [Poke(XY,1,2)]");
    Go(2);
    ASSERT_TRUE(RLock());
    Poke("XY", 1, 2);
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(Peek(1, 2), "XYC       ");  // the tail keeps its bytes; the cache follows
    Poke("0123456789ABCDEF", 1, 2);
    Set_PeekCache_To(0);
    EXPECT_EQ(Peek(1, 2), "0123456789");
    EXPECT_EQ(Peek(2, 2), "    2");
    Unlock();
    ASSERT_TRUE(FLock());
    Poke("*", 0, 9);  // outside the table: ignored
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(RecCount(), 6);
}

TEST_F(RecordQueries, HeaderDataSurvivesTheHeaderRewrite)
{
    ASSERT_TRUE(FLock());
    const char data[13] = "ABCDEFGHIJKL";
    PutInDBF(data, 13);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Data cannot be larger than 12 bytes [PutInDBF].");
    ClearRecord();
    Append();  // the header is rewritten at close
    SetProductionIndex(true);
    EXPECT_TRUE(HasProductionIndex());
    Use("");
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[16]), 12), "ABCDEFGHIJKL");
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(bytes[4], 7);

    ASSERT_EQ(UseIn(1, path), 0);
    char back[12] = {};
    GetFromDBF(back, 12);
    EXPECT_EQ(std::string(back, 12), "ABCDEFGHIJKL");
    EXPECT_TRUE(HasProductionIndex());
    PutInDBF(data, 4);
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioAccessDenied);  // a shared table needs its file lock
}

TEST_F(RecordQueries, LocateMatchesTheBeginningUnlessToldOtherwise)
{
    struct Case {
        const char* spec;
        const char* value;
        int32_t found;  // 7: end of file
    };
    const Case cases[] = {
        {"name", "AB", 2},
        {"NAME EXACT", "ABC", 7},
        {"NAME EXACT", "ABC       ", 2},
        {"NAME CONTAINED", "BC", 2},
        {"NAME NOCASE", "ABCD", 5},
        {"NAME", "ABCD", 7},
        {"NAME NOCASE CONTAINED", "OBY", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " " + c.value);
        Locate(c.spec, c.value);
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_EQ(RecNo(), c.found);
        EXPECT_EQ(dEOF(), c.found == 7);
    }
    Locate("QTY", 3);
    EXPECT_EQ(RecNo(), 3);
    Locate("PRICE", 2.25);
    EXPECT_EQ(RecNo(), 2);

    Locate("NAME CONTAINED", "BC");
    EXPECT_EQ(RecNo(), 2);
    Continue();
    EXPECT_EQ(RecNo(), 4);
    Continue();
    EXPECT_EQ(RecNo(), 7);  // no further match: end of file
    Continue();
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");

    // A rejected field list leaves the error word set and the position alone.
    Go(3);
    Locate("", "x");
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "No field name specified [Locate/Count/Sum]");
    Locate("WEIGHT", "x");
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Unrecognized field name [Locate/Count/Sum(WEIGHT)]");
    EXPECT_EQ(Count("WEIGHT", "x"), 0);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(RecNo(), 3);
}

TEST_F(RecordQueries, CountAndSum)
{
    EXPECT_EQ(Count("NAME CONTAINED", "BC"), 2);
    EXPECT_EQ(Count("NAME NOCASE CONTAINED", "BC"), 3);
    EXPECT_EQ(Count("SEEN", true), 6);
    EXPECT_EQ(Count("DAY", "05/17/24"), 6);
    EXPECT_EQ(RecNo(), 1);
    EXPECT_DOUBLE_EQ(Sum("QTY"), 22);
    EXPECT_DOUBLE_EQ(Sum("PRICE"), 16);
    Tzcommon::DecimalSymbol = ',';
    EXPECT_DOUBLE_EQ(Sum("PRICE"), 16);
    Tzcommon::DecimalSymbol = '.';
    SetIgnoreDel(true);
    Go(3);
    EXPECT_DOUBLE_EQ(Sum("QTY"), 18);  // walks the accepted records, then comes back
    EXPECT_EQ(RecNo(), 3);
    EXPECT_DOUBLE_EQ(Sum("NAME"), 0);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Cannot sum non-numeric data [SUM(NAME)]");
}

TEST_F(RecordQueries, LocateValidTriesTheFieldsInTurn)
{
    Go(6);
    EXPECT_TRUE(LocateValid("QTY;NAME", Variant::Array({Variant(3), Variant("ABC")}), false, false, true));
    EXPECT_EQ(RecNo(), 3);
    EXPECT_TRUE(LocateValid("QTY;NAME", Variant::Array({Variant(99), Variant("ABC")}), false, false, true));
    EXPECT_EQ(RecNo(), 2);
    EXPECT_FALSE(LocateValid("QTY;NAME", Variant::Array({Variant(99), Variant("ZZZ")}), false, false, true));
    EXPECT_EQ(RecNo(), 2);  // kept
    Go(5);
    EXPECT_TRUE(LocateValid("NAME", Variant("abc"), true, false, false));
    EXPECT_EQ(RecNo(), 5);  // found, but the cursor is not moved
    SetIgnoreDel(true);
    Go(1);
    EXPECT_TRUE(LocateValid("NAME", Variant("CAB"), false, false, true) == false);
    EXPECT_TRUE(LocateValid("NAME", Variant("ABC"), true, false, true));
    EXPECT_EQ(RecNo(), 2);
    EXPECT_TRUE(LocateValid("NAME", Variant("ABCD"), true, true, true) == false);
    EXPECT_EQ(PeekVFile(1, 1, false), "");
    EXPECT_EQ(Tzcommon::DBFError, ecDiskTableOnly);
}

}  // namespace
