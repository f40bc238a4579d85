// Record queries: free-text search, field peeks and pokes with the read cache, header data,
// counting, summing and locating by one field's value.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "engine/storage/Tzutils.h"
#include "tests/engine/WorkAreaFixture.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RecordQueryTestSource {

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

// The records are ANGEL, ABC, BASS, CABC (deleted), abcd, "GOBY     Z".  Each option set:
// the records that match, which Count counts, Locate finds first and Continue walks on to,
// ending at end of file (7).
TEST_F(RecordQueries, CountLocateAndContinueFollowTheOptions)
{
    struct Case {
        const char* spec;
        Variant value;
        std::vector<int32_t> matches;
    };
    const Case cases[] = {
        {"NAME", "AB", {2}},                          // the beginning of the field, case kept
        {"name", "ANGEL", {1}},                       // the field name in any case
        {"NAME NOCASE", "ab", {2, 5}},
        {"NAME", "ABCD", {}},
        {"NAME NOCASE", "ABCD", {5}},
        {"NAME EXACT", "ABC", {}},                    // the whole field, trailing blanks included
        {"NAME EXACT", "ABC       ", {2}},
        {"NAME EXACT NOCASE", "abc       ", {2}},
        {"NAME CONTAINED", "BC", {2, 4}},
        {"NAME NOCASE CONTAINED", "bc", {2, 4, 5}},
        {"NAME CONTAINED NOCASE", "OBY", {6}},        // options in any order
        {"NAME CONTAINED", "BC ", {2, 4}},            // trailing blanks dropped...
        {"NAME NOCASE CONTAINED", "BC ", {2, 4, 5}},
        {"NAME EXACT CONTAINED", "BC ", {2, 4}},      // ...unless EXACT keeps them
        {"NAME EXACT NOCASE CONTAINED", "Y     Z", {6}},
        {"  name  nocase ", "goby", {6}},
        {"QTY", 3, {3}},
        {"PRICE", 2.25, {2}},
        {"SEEN", true, {1, 2, 3, 4, 5, 6}},
        {"DAY", "05/17/24", {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " = " + c.value.AsString());
        Go(3);
        EXPECT_EQ(Count(c.spec, c.value), static_cast<int32_t>(c.matches.size()));
        EXPECT_EQ(RecNo(), 3);  // counting does not move
        std::vector<int32_t> found;
        for (Locate(c.spec, c.value); !dEOF() && found.size() <= c.matches.size(); Continue())
            found.push_back(RecNo());
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_EQ(found, c.matches);
        EXPECT_EQ(RecNo(), 7);
    }
    // After the last match: a further Continue stays at the end; without a Locate to go on
    // with, it is refused.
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

// Replace, DeleteRec and RecallRec (and Poke) update the cached copy of the record they write,
// so that Peek never shows the old bytes.
TEST_F(RecordQueries, PeekCacheFollowsTheWrites)
{
    Set_PeekCache_To(1000);
    ASSERT_EQ(Peek(1, 2), "ABC       ");  // fills the cache
    Go(2);
    ASSERT_TRUE(RLock());
    auto* name = static_cast<uint8_t*>(FieldAddress(1));
    name[0] = 4;
    std::memcpy(name + 1, "WRSE", 4);
    Replace();
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Peek(1, 2), "WRSE      ");
    DeleteRec();
    EXPECT_EQ(Peek(0, 2), "*");
    RecallRec();
    EXPECT_EQ(Peek(0, 2), " ");
    Poke("PO", 1, 2);
    EXPECT_EQ(Peek(1, 2), "POSE      ");
    EXPECT_EQ(Count("NAME", "POSE"), 1);
    Set_PeekCache_To(0);  // what the file holds
    EXPECT_EQ(Peek(1, 2), "POSE      ");
    EXPECT_EQ(Peek(0, 2), " ");
}

// Search upper-cases with the engine's own code page 1252 tables: the machine's locale (C,
// where no accented letter has a case, or UTF-8) changes nothing.  The table stores OEM text
// (\x82 and \xA4 are e acute and n tilde in code page 437); the search text is ANSI.
TEST_F(RecordQueries, SearchIgnoresTheMachinesLocale)
{
    std::string accented = Table("accent.dbf", {Record(false, "ANGEL", 1), Record(false, "\x82t\x82 \xA4u", 2)});
    ASSERT_EQ(UseIn(1, accented), 0);
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        if (!std::setlocale(LC_ALL, locale))
            continue;
        for (const char* wanted : {"\xC9T\xC9", "\xE9t\xE9", "\xD1U"}) {
            uint8_t field = 0;
            Go(1);
            Search(wanted, field, true);
            EXPECT_EQ(field, 1) << wanted;
            EXPECT_EQ(RecNo(), 2);
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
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

// Sum over a large table (every record, deleted ones too, with and without the read cache)
// equals the column sums that dbfread reads from the same file.
TEST_F(RecordQueries, SumOfTenThousandRecordsEqualsDbfreads)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 with dbfread is needed as the peer";
    constexpr int Records = 10000;
    std::vector<std::string> rows;
    for (int i = 1; i <= Records; ++i) {
        const int cents = (i * 7919) % 200000 - 100000;  // -1000.00 to 999.99
        char price[16];
        std::snprintf(price, sizeof price, "%s%d.%02d", cents < 0 ? "-" : "", std::abs(cents) / 100, std::abs(cents) % 100);
        rows.push_back(Record(i % 97 == 0, "N" + std::to_string(i), (i * 31) % 19999 - 9999, price));
    }
    std::string big = Table("big.dbf", rows);
    ASSERT_EQ(UseIn(1, big), 0);
    const std::string script = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1])
rows = list(t) + list(t.deleted)
print(sum(r['QTY'] for r in rows), repr(sum(r['PRICE'] for r in rows)))
)";
    int exitCode = -1;
    std::string out = PeerProcess::RunPython(script, "'" + big + "'", exitCode);
    ASSERT_EQ(exitCode, 0) << out;
    double qty = 0, price = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &qty, &price), 2) << out;
    for (uint16_t cache : {uint16_t{0}, uint16_t{65000}}) {
        SCOPED_TRACE(cache);
        Set_PeekCache_To(cache);
        EXPECT_DOUBLE_EQ(Sum("QTY"), qty);
        EXPECT_NEAR(Sum("PRICE"), price, 1e-6);
        EXPECT_EQ(Tzcommon::DBFError, 0);
    }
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

}  // namespace RecordQueryTestSource
