// The typed record as callers see it when only some of its slots are handed out, and the
// record reader that reads single fields straight from the record as stored: both must give
// what a typed record filled whole on every read gives, and no write may lose a field that no
// caller looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "engine/index/Tzndx.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TypedRecordTestSource {

using namespace Dbf4;
using WorkAreaFixture::Record;

namespace {

class TypedRecord : public WorkAreaFixture::Fixture {};

// NAME C 10, QTY N 12 0, PRICE N 10 3, SEEN L 1, DAY D 8: numbers in every form a file may hold.
std::vector<DbfFixtures::FieldDef> WideFields()
{
    return {{"NAME", 'C', 10}, {"QTY", 'N', 12}, {"PRICE", 'N', 10, 3}, {"SEEN", 'L', 1}, {"DAY", 'D', 8}};
}
constexpr uint16_t WideTypedSize = 1 + 11 + 4 + 8 + 1 + 11;

std::string Wide(char flag, const std::string& name, const std::string& qty, const std::string& price, char seen,
                 const std::string& day)
{
    using WorkAreaFixture::Pad;
    return std::string(1, flag) + Pad(name, 10) + Pad(qty, 12, true) + Pad(price, 10, true) + std::string(1, seen) +
           Pad(day, 8);
}

std::vector<std::string> WideRecords()
{
    return {
        Wide(' ', "ANGEL", "1", "1.500", 'T', "20240517"),
        Wide('*', "BASS", "-42", "-0.250", 'F', "19991231"),
        Wide(' ', "", "", "", ' ', ""),                            // blank fields
        Wide(' ', "CHROMIS", "007", "12.5", 'y', "2001 2 3"),      // leading zero, short places
        Wide(' ', "DAMSEL", "99999999999", "1e3", 't', "00000000"),  // beyond 32 bits; exponent
        Wide(' ', "E\xC4" "FISH", "***", "   .750", 'N', "2024051"),  // a byte above ASCII; no number
        Wide(' ', "FILEFISH", "-2147483649", "-99999.999", 'Y', "18000101"),
    };
}

std::string WideTable(const std::string& path)
{
    DbfFixtures::TableDef def;
    def.Fields = WideFields();
    def.Records = WideRecords();
    DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
    return path;
}

template <class T>
T At(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string ShortString(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Every field as the reader gives it against the typed record that the caller's own buffer
// receives whole on every read, over every record, in several date styles.
TEST_F(TypedRecord, ReaderGivesWhatTheTypedRecordHolds)
{
    const std::string path = WideTable(dir / "wide.dbf");
    std::vector<uint8_t> typed(WideTypedSize);
    struct Style {
        uint8_t format;
        bool century;
    };
    for (const Style style : {Style{0, false}, Style{1, true}, Style{3, false}, Style{4, true}}) {
        SCOPED_TRACE(static_cast<int>(style.format));
        Tzcommon::Set_Date(style.format);
        style.century ? Tzcommon::Set_Century_On() : Tzcommon::Set_Century_Off();
        Select(1);
        Use(path, typed.data(), WideTypedSize);
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        SetIgnoreDel(false);
        const TRecordReader r;
        int seen = 0;
        for (GoTop(); !dEOF(); Skip(1), ++seen) {
            SCOPED_TRACE(RecNo());
            const std::string stored = WideRecords()[static_cast<std::size_t>(RecNo() - 1)];
            EXPECT_EQ(r.Deleted(), typed[0] != 0);
            EXPECT_EQ(r.Text(1), ShortString(static_cast<uint8_t*>(FieldAddress(1))));
            EXPECT_EQ(r.Text(2), stored.substr(11, 12));
            EXPECT_EQ(r.Integer(2), At<int32_t>(static_cast<uint8_t*>(FieldAddress(2))));
            EXPECT_EQ(r.Number(2), At<int32_t>(static_cast<uint8_t*>(FieldAddress(2))));
            EXPECT_EQ(r.Number(3), At<double>(static_cast<uint8_t*>(FieldAddress(3))));
            EXPECT_EQ(r.Logical(4), *static_cast<uint8_t*>(FieldAddress(4)) != 0);
            char date[Tzdbflow::MaxDateTextLength];
            EXPECT_EQ(r.DateText(5, date), ShortString(static_cast<uint8_t*>(FieldAddress(5))));
        }
        EXPECT_EQ(seen, 7);
        CloseWorkArea();
    }
}

// Reads that do not fit the field, and a reader whose table has gone.
TEST_F(TypedRecord, ReaderOutsideItsFields)
{
    const std::string path = WideTable(dir / "wide.dbf");
    {
        Select(1);
        Use("");  // nothing open in area 1
        Tzcommon::DBFError = 0;
        const TRecordReader none;
        EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecNoDatabase);
        EXPECT_EQ(none.Text(1), "");
        EXPECT_FALSE(none.Deleted());
    }
    ASSERT_EQ(UseIn(1, path), 0);
    SetIgnoreDel(false);
    Go(2);
    const TRecordReader r;
    char date[Tzdbflow::MaxDateTextLength];
    struct Case {
        const char* what;
        int field;
        std::string text;
        double number;
        int32_t integer;
        bool logical;
        std::string dateText;
    };
    const Case cases[] = {
        {"field 0", 0, "", 0, 0, false, ""},
        {"field -1", -1, "", 0, 0, false, ""},
        {"past the last", 6, "", 0, 0, false, ""},
        {"text", 1, "BASS      ", 0, 0, false, ""},
        {"integer", 2, "         -42", -42, -42, false, ""},
        {"places", 3, "    -0.250", -0.25, 0, false, ""},  // Integer of a field with places: truncated
        {"logical", 4, "F", 0, 0, false, ""},
        {"date", 5, "19991231", 0, 0, false, "12/31/99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.Text(c.field), c.text);
        EXPECT_EQ(r.Number(c.field), c.number);
        EXPECT_EQ(r.Integer(c.field), c.integer);
        EXPECT_EQ(r.Logical(c.field), c.logical);
        EXPECT_EQ(r.DateText(c.field, date), c.dateText);
    }
    EXPECT_TRUE(r.Deleted());
    Go(1);
    EXPECT_TRUE(r.Logical(4));
    EXPECT_EQ(r.Text(1), "ANGEL     ");
    CloseWorkArea();
    EXPECT_EQ(r.Text(1), "");
    EXPECT_EQ(r.Number(3), 0);
    EXPECT_FALSE(r.Deleted());
}

// An engine-owned typed record of which the caller took some slots: those follow every move,
// a slot taken later shows the current record at once, and the field texts of the others are
// the current record's.
TEST_F(TypedRecord, SlotsHandedOutFollowEveryMove)
{
    ASSERT_EQ(UseIn(1, Table("sighting.dbf")), 0);
    SetIgnoreDel(false);
    const auto* qty = static_cast<const uint8_t*>(FieldAddress(2));
    const std::vector<std::string> names = {"ANGEL", "BASS", "CHROMIS", "DAMSEL", "XRAY", "FILEFISH", "GOBY", "HAMLET"};
    for (int32_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        Go(n);
        EXPECT_EQ(At<int32_t>(qty), n);
        EXPECT_EQ(Tzcommon::Trim(SField(1)), names[static_cast<std::size_t>(n - 1)]);
        EXPECT_EQ(Deleted(), n == 2 || n == 3 || n == 7);
    }
}

// Only some slots handed out: a slot taken after moves, and the others read as text.
TEST_F(TypedRecord, SlotTakenLateShowsTheCurrentRecord)
{
    ASSERT_EQ(UseIn(1, Table("sighting.dbf")), 0);
    const auto* qty = static_cast<const uint8_t*>(FieldAddress(2));
    Go(6);
    Skip(-1);  // record 5 (4 is the one before it that is not deleted)
    ASSERT_EQ(RecNo(), 5);
    EXPECT_EQ(At<int32_t>(qty), 5);
    const auto* name = static_cast<const uint8_t*>(FieldAddress(1));
    EXPECT_EQ(ShortString(name), "XRAY      ");
    EXPECT_EQ(SField(3), "    1.50");
    Skip(1);
    EXPECT_EQ(ShortString(name), "FILEFISH  ");
    EXPECT_EQ(At<int32_t>(qty), 6);
}

// Writes take the whole typed record: the slots the caller never took still carry the
// current record's values, with and without an index to keep in step.
TEST_F(TypedRecord, WritesKeepTheFieldsNobodyTook)
{
    const std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path + " EXCLUSIVE"), 0);
    SetIgnoreDel(false);
    auto* name = static_cast<uint8_t*>(FieldAddress(1));
    const auto setName = [&](const std::string& text) {
        name[0] = static_cast<uint8_t>(text.size());
        std::memcpy(name + 1, text.data(), text.size());
    };
    Go(4);
    setName("ZEBRA");
    Replace();
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Peek(1, 4), "ZEBRA     ");
    EXPECT_EQ(Peek(2, 4), "    4");
    EXPECT_EQ(Peek(3, 4), "    1.50");

    Go(6);
    setName("NEWFISH");
    Append();
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    ASSERT_EQ(RecNo(), 9);
    EXPECT_EQ(Peek(1, 9), "NEWFISH   ");
    EXPECT_EQ(Peek(2, 9), "    6");
    EXPECT_EQ(Peek(5, 9), "20240517");

    // With a tag on NAME the replace reads the record again for its old keys, then writes
    // the caller's record.
    ASSERT_TRUE(Tzndx::IndexOnOne("NAME", dir / "sighting.mdx")) << Tzcommon::ErrorMessage;
    auto* qty = static_cast<uint8_t*>(FieldAddress(2));
    Go(8);
    const int32_t twelve = 12;
    std::memcpy(qty, &twelve, sizeof twelve);
    Replace();
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Peek(1, 8), "HAMLET    ");
    EXPECT_EQ(Peek(2, 8), "   12");
    Tzndx::Find("HAMLET");
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(RecNo(), 8);
    CloseWorkArea();
    ExpectPeersRead(path,
                    {{"ANGEL", 1}, {"BASS", 2}, {"CHROMIS", 3}, {"ZEBRA", 4}, {"XRAY", 5}, {"FILEFISH", 6}, {"GOBY", 7},
                     {"HAMLET", 12}, {"NEWFISH", 6}},
                    {false, true, true, false, false, false, true, false, false});
}

// A read that fails halfway (the file cut short by another program) leaves the record
// buffer as it was, so the slots filled later still show the last good record.  Shared, so
// that the record is read alone, not from a block read ahead.
TEST_F(TypedRecord, FailedReadKeepsTheLastGoodRecord)
{
    const std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    const auto* qty = static_cast<const uint8_t*>(FieldAddress(2));
    Go(4);
    // Record 8 keeps its flag, NAME and one digit of QTY.
    const off_t cut = WorkAreaFixture::HeaderLength + 7 * WorkAreaFixture::RecordLength + 12;
    ASSERT_EQ(::truncate(path.c_str(), cut), 0);
    Go(8);
    EXPECT_NE(Tzcommon::DBFError, 0);
    EXPECT_EQ(RecNo(), 4);
    EXPECT_EQ(At<int32_t>(qty), 4);
    EXPECT_EQ(Tzcommon::Trim(SField(1)), "DAMSEL");
    EXPECT_EQ(SField(3), "    1.50");
}

}  // namespace

}  // namespace TypedRecordTestSource
