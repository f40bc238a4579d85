// The table file format: headers of every layout, records, typed records, creation, the
// shared-table rules and the faults a damaged header must not turn into memory errors.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "engine/storage/Tzdbflow.h"
#include "tests/engine/EngineTestSupport.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"
#include "tests/common/GeneralNumbers.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/DbfFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TableFormatTestSource {

using namespace Tzdbflow;
using DbfFixtures::Def;
using DbfFixtures::FieldDef;
using DbfFixtures::TableDef;
namespace base = Tzcommon;

namespace {

// The tests' clock stands still on this day.
struct Today {
    int Year = 2026, Month = 3, Day = 7;
};

class TableFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineTest::StartUsEngine();
        Today d;
        DateTimes::SetClock([d] { return DateTimes::EncodeDate(d.Year, d.Month, d.Day); });
    }
    void TearDown() override
    {
        DateTimes::SetClock(nullptr);
        EngineStartup::ShutDownEngine();
        FileModel::FileMode = FileModel::fmOpenReadWrite;
    }

    std::string Write(const std::string& name, const TableDef& def)
    {
        std::string path = dir / name;
        DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
        return path;
    }
    // Opens path into table, its text in the OEM set when oem; returns the error word.
    int Open(dbfRecord& table, const std::string& path, uint8_t mode = FileModel::fmReadWriteExclusive,
             bool oem = false)
    {
        table.Clear();
        table.FileName = path;
        table.OemText = oem;
        FileModel::FileMode = mode;
        OpenDbf(table);
        return base::DBFError;
    }

    TestPaths::ScratchDir dir{"dbf"};
};

// Reads the slots of a typed record by field.
class Typed {
public:
    explicit Typed(const dbfRecord& t) : t_(t), bytes_(TypedRecordSize(t.Fields)) {}
    void Export() { ExportDataLow(t_, bytes_.data()); }
    void Import(dbfRecord& t) { ImportDataLow(t, bytes_.data()); }
    uint8_t* Slot(int field)
    {
        std::size_t at = 1;
        for (int i = 1; i < field; ++i)
            at += SlotSize(t_.Field(i));
        return bytes_.data() + at;
    }
    std::string Text(int field) { return std::string(reinterpret_cast<char*>(Slot(field)) + 1, Slot(field)[0]); }
    void SetText(int field, const std::string& s)
    {
        Slot(field)[0] = static_cast<uint8_t>(s.size());
        std::memcpy(Slot(field) + 1, s.data(), s.size());
    }
    int32_t Int(int field) { int32_t v; std::memcpy(&v, Slot(field), 4); return v; }
    void SetInt(int field, int32_t v) { std::memcpy(Slot(field), &v, 4); }
    double Real(int field) { double v; std::memcpy(&v, Slot(field), 8); return v; }
    void SetReal(int field, double v) { std::memcpy(Slot(field), &v, 8); }
    uint8_t Byte(int field) { return Slot(field)[0]; }
    uint8_t& Deleted() { return bytes_[0]; }

private:
    static std::size_t SlotSize(const FieldRecord& f)
    {
        FieldArray one{f};
        return TypedRecordSize(one) - 1;
    }
    const dbfRecord& t_;
    std::vector<uint8_t> bytes_;
};

std::string RecordText(const dbfRecord& t)
{
    return std::string(t.RecBuf.begin(), t.RecBuf.end());
}

// Reads records 1 to count forward, then back, then the jumps given; each must hold expected(i)
// after its deletion flag.
void ExpectRecordsBothWays(dbfRecord& t, int count, const std::function<std::string(int)>& expected,
                           std::initializer_list<int> jumps = {})
{
    const auto check = [&](int i) {
        GetDbfRecord(t, i);
        ASSERT_EQ(base::DBFError, 0);
        EXPECT_EQ(RecordText(t).substr(1), expected(i)) << "record " << i;
    };
    for (int i = 1; i <= count; ++i)
        check(i);
    for (int i = count; i >= 1; --i)
        check(i);
    for (const int i : jumps)
        check(i);
}

TableDef People()
{
    TableDef t;
    t.Fields = {{"NAME", 'C', 10}, {"AGE", 'N', 3}, {"PRICE", 'N', 8, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}};
    t.Records = {std::string(" ") + "Ann       " + " 42" + "  123.45" + "19991231" + "T",
                 std::string("*") + "Bob       " + "***" + "     abc" + "        " + "y",
                 std::string(" ") + "Cid       " + "   " + "        " + "        " + "?"};
    return t;
}

// ---- Creation ------------------------------------------------------------------------------

TEST_F(TableFormat, NewTableIsTheNinetyEightByteFile)
{
    FieldArray fields{Def(" name ", 'c', 20), Def("Flag", 'L', 7)};
    dbfRecord table;
    CreateDbf(table, dir / "NEW", 2, fields);
    ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    EXPECT_EQ(fields[0].Fldname.str(), "NAME");
    EXPECT_EQ(fields[0].FieldType, 'C');
    EXPECT_EQ(fields[1].FieldLen, 1);

    Today today;
    std::vector<uint8_t> want(98, 0);
    want[0] = 3;
    want[1] = static_cast<uint8_t>(today.Year - 1900);
    want[2] = static_cast<uint8_t>(today.Month);
    want[3] = static_cast<uint8_t>(today.Day);
    want[8] = 97;
    want[10] = 22;
    std::memcpy(&want[32], "NAME", 4);
    want[32 + 11] = 'C';
    want[32 + 16] = 20;
    std::memcpy(&want[64], "FLAG", 4);
    want[64 + 11] = 'L';
    want[64 + 16] = 1;
    want[96] = 0x0D;
    want[97] = 0x1A;
    EXPECT_EQ(DbfFixtures::ReadFile(dir / "NEW.DBF"), want);
    EXPECT_FALSE(std::filesystem::exists(dir / "NEW.DBT"));
}

TEST_F(TableFormat, Level7HeaderIs213BytesAndReopens)
{
    base::DefaultTZMemoType = VersionLevel7Memo;
    FieldArray fields{Def("A", 'C', 5), Def("B", 'N', 6, 2), Def("C", 'D', 0)};
    dbfRecord table;
    CreateDbf(table, dir / "L7.DBF", 3, fields);
    ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    auto bytes = DbfFixtures::ReadFile(dir / "L7.DBF");
    ASSERT_EQ(bytes.size(), 214u);
    EXPECT_EQ(bytes[0], VersionLevel7);
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 213);
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 1 + 5 + 6 + 8);
    EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 40), "DBWINWE0");
    EXPECT_EQ(std::string(bytes.begin() + 68 + 48, bytes.begin() + 68 + 49), "B");
    EXPECT_EQ(bytes[68 + 48 + 32], 'N');
    EXPECT_EQ(bytes[68 + 48 + 33], 6);
    EXPECT_EQ(bytes[68 + 48 + 34], 2);
    EXPECT_EQ(bytes[212], 0x0D);
    EXPECT_EQ(bytes[213], 0x1A);

    dbfRecord reopened;
    ASSERT_EQ(Open(reopened, dir / "L7.DBF"), 0) << base::ErrorMessage;
    EXPECT_EQ(reopened.NumFields, 3);
    EXPECT_EQ(reopened.Field(3).Fldname.str(), "C");
    EXPECT_EQ(reopened.Field(3).FieldOff, 12);
    EXPECT_TRUE(IsLevel7Dbf(reopened));
    CloseDbf(reopened);
}

TEST_F(TableFormat, FloatBecomesNumericForDbase3MemoType)
{
    base::DefaultTZMemoType = VersionDbase3Memo;
    FieldArray fields{Def("X", 'f', 8, 3)};
    dbfRecord table;
    CreateDbf(table, dir / "F.DBF", 1, fields);
    ASSERT_EQ(base::DBFError, 0);
    EXPECT_EQ(fields[0].FieldType, 'N');
    EXPECT_EQ(DbfFixtures::ReadFile(dir / "F.DBF")[32 + 11], 'N');
}

TEST_F(TableFormat, MemoTableGetsItsEmptyMemoFile)
{
    struct Case {
        uint8_t type;
        const char* ext;
        std::size_t size;
    } cases[] = {{VersionDbase3Memo, "DBT", 513}, {VersionDbase4Memo, "DBT", 24}, {VersionFoxMemo, "FPT", 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        base::DefaultTZMemoType = c.type;
        base::DefaultTZMemoBlockSize = c.type == VersionFoxMemo ? 64 : 512;
        FieldArray fields{Def("NOTE", 'M', 0), Def("ID", 'C', 4)};
        dbfRecord table;
        std::string name = dir / ("M" + std::to_string(c.type));
        CreateDbf(table, name, 2, fields);
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
        EXPECT_EQ(DbfFixtures::ReadFile(name + ".DBF")[0], c.type);
        auto memo = DbfFixtures::ReadFile(name + "." + c.ext);
        ASSERT_EQ(memo.size(), c.size);
        if (c.type == VersionDbase3Memo) {
            EXPECT_EQ(memo[0], 1);
            EXPECT_EQ(memo[512], 0x1A);
        }
        if (c.type == VersionDbase4Memo) {
            EXPECT_EQ(std::string(memo.begin() + 8, memo.begin() + 8 + 4), "M139");
            EXPECT_EQ(memo[18], 2);
            EXPECT_EQ(memo[19], 1);
            EXPECT_EQ(memo[20] | memo[21] << 8, 512);
        }
        if (c.type == VersionFoxMemo) {
            EXPECT_EQ(memo[3], 8);
            EXPECT_EQ(memo[7], 64);
        }
    }
}

TEST_F(TableFormat, CreationRefusesBadDefinitions)
{
    struct Case {
        const char* what;
        int count;
        FieldArray fields;
    } cases[] = {
        {"no fields", 0, {Def("A", 'C', 1)}},
        {"256 fields", 256, FieldArray(256, Def("A", 'C', 1))},
        {"more than given", 3, {Def("A", 'C', 1)}},
        {"empty name", 1, {Def("  ", 'C', 1)}},
        {"zero length", 1, {Def("A", 'N', 0)}},
        {"unknown type", 1, {Def("A", 'X', 1)}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        base::DBFError = 0;
        dbfRecord table;
        CreateDbf(table, dir / "BAD", c.count, c.fields);
        EXPECT_EQ(base::DBFError, ErrFieldType);
        EXPECT_FALSE(std::filesystem::exists(dir / "BAD.DBF"));
    }
}

// ---- Opening every layout ------------------------------------------------------------------

TEST_F(TableFormat, EveryAcceptedVersionOpensAndReads)
{
    for (uint8_t version : {0x02, 0x03, 0x83, 0x8B, 0xF5, 0x04, 0x8C}) {
        SCOPED_TRACE(version);
        TableDef def = People();
        def.Version = version;
        std::string path = Write("V" + std::to_string(version) + ".DBF", def);
        dbfRecord t;
        ASSERT_EQ(Open(t, path), 0) << base::ErrorMessage;
        EXPECT_EQ(t.NumFields, 5);
        EXPECT_EQ(t.NumRecs, 3);
        EXPECT_EQ(t.RecLen, 31);
        EXPECT_EQ(t.HeadLen, version == 2 ? 521 : (version == 4 || version == 0x8C ? 68 + 5 * 48 + 1 : 32 * 6 + 1));
        EXPECT_EQ(t.UpdateDate.str(), "20240517");
        EXPECT_EQ(t.WithMemo, (version & 0x80) != 0);
        EXPECT_EQ(t.RecNum, 1);
        GetDbfRecord(t, 2);
        ASSERT_EQ(base::DBFError, 0);
        EXPECT_EQ(RecordText(t), def.Records[1]);
        EXPECT_EQ(t.Field(4).Fldname.str(), "BORN");
        EXPECT_EQ(t.Field(4).FieldOff, 22);
        CloseDbf(t);
        EXPECT_EQ(base::DBFError, 0);
    }
}

TEST_F(TableFormat, CustomVersionBytesAreAcceptedWithDbase3Layout)
{
    TableDef def = People();
    def.Version = 0x31;
    std::string path = Write("C.DBF", def);
    dbfRecord t;
    EXPECT_EQ(Open(t, path), ErrNotDbf);
    CustomFileID = 0x31;
    ASSERT_EQ(Open(t, path), 0) << base::ErrorMessage;
    EXPECT_FALSE(t.WithMemo);
    CloseDbf(t);
    CustomFileID = 0;
    CustomFileWithMemo = 0x31;
    ASSERT_EQ(Open(t, path), 0);
    EXPECT_TRUE(t.WithMemo);
    CloseDbf(t);
}

TEST_F(TableFormat, MissingFileReportsTheRuntimeResult)
{
    dbfRecord t;
    EXPECT_EQ(Open(t, dir / "NOPE"), 2);
    EXPECT_EQ(t.FileName.str(), dir / "NOPE.DBF");
    EXPECT_NE(base::ErrorMessage.find("Failure to open "), std::string::npos);
    EXPECT_EQ(t.Status, NotOpen);
}

// Headers a damaged or crafted file may hold: each is refused with its code, and no field
// lies outside the record buffer.
TEST_F(TableFormat, MalformedHeadersAreRefused)
{
    using Bytes = std::vector<uint8_t>;
    auto good = [] { return DbfFixtures::Build(People()); };
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        int code;
    } cases[] = {
        {"empty file", [] { return Bytes(); }, ErrNotDbf},
        {"prolog of 31 bytes", [&] { Bytes b = good(); b.resize(31); return b; }, ErrNotDbf},
        {"version 0x30", [&] { Bytes b = good(); b[0] = 0x30; return b; }, ErrNotDbf},
        {"version 0x00", [&] { Bytes b = good(); b[0] = 0; return b; }, ErrNotDbf},
        {"header of 32 bytes: no field", [&] { Bytes b = good(); DbfFixtures::Put16(b, 8, 32); return b; }, ErrNotDbf},
        {"header length below the prolog", [&] { Bytes b = good(); DbfFixtures::Put16(b, 8, 5); return b; }, ErrNotDbf},
        {"more than 255 fields", [&] { Bytes b = good(); DbfFixtures::Put16(b, 8, 32 + 256 * 32 + 1); return b; }, ErrNotDbf},
        {"descriptors cut short", [&] { Bytes b = good(); b.resize(100); return b; }, ErrUnexpectedEof},
        {"record length past the fields", [&] { Bytes b = good(); DbfFixtures::Put16(b, 10, b[10] + 1); return b; }, ErrNotDbf},
        {"terminator first", [&] { Bytes b = good(); b[32] = 0x0D; return b; }, ErrCorrupted},
        {"unknown type", [&] { Bytes b = good(); b[32 + 11] = 'X'; return b; }, ErrFieldType},
        {"record count 0xFFFFFFFF", [&] { Bytes b = good(); DbfFixtures::Put32(b, 4, 0xFFFFFFFFu); return b; }, ErrNotDbf},
        {"record count above 2^31 - 1", [&] { Bytes b = good(); DbfFixtures::Put32(b, 4, 0x80000000u); return b; }, ErrNotDbf},
        {"record length 0", [&] { Bytes b = good(); DbfFixtures::Put16(b, 10, 0); return b; }, ErrNotDbf},
        {"fields past the record", [&] { Bytes b = good(); DbfFixtures::Put16(b, 10, 20); return b; }, ErrNotDbf},
        {"field length 255 in a short record", [&] { Bytes b = good(); b[32 + 16] = 255; return b; }, ErrNotDbf},
        {"level 7 without room for a field", [&] { Bytes b = good(); b[0] = 4; DbfFixtures::Put16(b, 8, 100); return b; }, ErrNotDbf},
        {"dBASE II under 521 bytes", [&] { TableDef d = People(); d.Version = 2; Bytes b = DbfFixtures::Build(d); b.resize(300); return b; }, ErrNotDbf},
        {"dBASE II without terminator", [&] { TableDef d = People(); d.Version = 2; Bytes b = DbfFixtures::Build(d);
             for (std::size_t i = 8; i < 520; i += 16) b[i] = 'A', b[i + 11] = 'C', b[i + 12] = 1;
             DbfFixtures::Put16(b, 6, 33); return b; }, ErrNotDbf},
        {"dBASE II without fields", [&] { TableDef d = People(); d.Version = 2; Bytes b = DbfFixtures::Build(d); b[8] = 0x0D; return b; }, ErrCorrupted},
        {"dBASE II fields past the record", [&] { TableDef d = People(); d.Version = 2; Bytes b = DbfFixtures::Build(d); DbfFixtures::Put16(b, 6, 3); return b; }, ErrNotDbf},
        {"typed record over 64 KB", [] {
             TableDef d;
             for (int i = 0; i < 255; ++i)
                 d.Fields.push_back({"D" + std::to_string(i), 'D', 255});
             return DbfFixtures::Build(d); }, ErrNotDbf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "BAD.DBF";
        DbfFixtures::WriteFile(path, c.make());
        base::DBFError = 0;
        dbfRecord t;
        EXPECT_EQ(Open(t, path), c.code) << base::ErrorMessage;
        if (c.code == ErrUnexpectedEof) {
            EXPECT_NE(base::ErrorMessage.find(path + " is damaged or cut short"), std::string::npos) << base::ErrorMessage;
        }
        EXPECT_EQ(t.Status, NotOpen);
        EXPECT_FALSE(t.DFile.IsOpen());
        EXPECT_TRUE(t.RecBuf.empty());
    }
}

// A program killed in a run of appends leaves whole records past the header's count (an
// exclusive table's header is written when it is flushed or closed).  Every open counts them,
// read-only ones too; each begins with a flag byte, blank or "*", so the end mark, what another
// program left after it and a record cut short are no records.  AutoFixRecCount takes the
// file's size instead.  A writable open whose count differs from the header's, made of records
// alone, writes it at its close, with or without the switch (the guide's tables have it on);
// one that counts a stray tail, and a read-only open, leave the file as it was.
TEST_F(TableFormat, OpenCountsTheWholeRecordsLeftPastTheHeadersCount)
{
    const TableDef people = People();  // 3 records of 31 bytes
    const std::string live = std::string(" ") + "Dan       " + "  7" + "    1.00" + "20240101" + "T";
    const std::string dead = "*" + live.substr(1);
    constexpr uint32_t kHeaderCount = 3;
    struct Case {
        const char* What;
        std::vector<std::string> Past;  // records after the three the header counts
        std::string Tail;               // bytes after them
        int32_t Counted;                // the count of an open without AutoFixRecCount
        int32_t BySize;                 // with it
    };
    const Case cases[] = {
        {"two records and the end mark", {live, dead}, "\x1A", 5, 5},
        {"two records, no end mark", {live, live}, "", 5, 5},
        {"a record and one cut short", {live}, live.substr(0, 20), 4, 4},
        {"the end mark and a record's worth after it", {}, "\x1A" + live.substr(1), 3, 4},
        {"a record, the end mark and more", {dead}, "\x1A" + live + live, 4, 6},
        {"nothing past the count", {}, "\x1A", 3, 3},
        // A cut append (the file's size kept, its last data lost): a flag byte and zeros, or
        // zeros alone, hold what no writer puts in a character, numeric, date or logical field.
        {"a cut append: a flag byte and zeros", {}, " " + std::string(30, '\0'), 3, 3},
        {"a record, then a cut append of zeros", {live}, std::string(31, '\0'), 4, 4},
        {"a record, a cut append and a record", {live}, " " + std::string(30, '\0') + live, 4, 4},
        {"a record whose date and flag were lost", {live}, live.substr(0, 22) + std::string(9, '\0'), 4, 4},
    };
    for (const bool autoFix : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (autoFix ? ", AutoFixRecCount on" : ""));
            TableDef def = people;
            def.EndMark = false;
            def.Records.insert(def.Records.end(), c.Past.begin(), c.Past.end());
            auto bytes = DbfFixtures::Build(def);
            DbfFixtures::Put32(bytes, 4, kHeaderCount);
            bytes.insert(bytes.end(), c.Tail.begin(), c.Tail.end());
            const std::string path = dir / "KILLED.DBF";
            DbfFixtures::WriteFile(path, bytes);
            AutoFixRecCount = autoFix;
            const int32_t count = autoFix ? c.BySize : c.Counted;

            dbfRecord t;
            ASSERT_EQ(Open(t, path, FileModel::fmReadShared), 0) << base::ErrorMessage;
            EXPECT_EQ(t.NumRecs, count);
            CloseDbf(t);
            EXPECT_EQ(DbfFixtures::ReadFile(path), bytes) << "a read-only open wrote";

            ASSERT_EQ(Open(t, path), 0) << base::ErrorMessage;
            EXPECT_EQ(t.NumRecs, count);
            if (c.Counted > 4) {
                GetDbfRecord(t, 5);
                EXPECT_EQ(std::string(t.RecBuf.begin(), t.RecBuf.end()), c.Past[1]);
            }
            CloseDbf(t);
            AutoFixRecCount = false;
            const auto after = DbfFixtures::ReadFile(path);
            const uint32_t written = count == c.Counted ? static_cast<uint32_t>(count) : kHeaderCount;
            EXPECT_EQ(DbfFixtures::Get32(after, 4), written) << "the header's count at the close";
        }
    }
}

// A cut append is no record for any count, and the next append takes its place: no reader is
// handed its zeros, and the header never counts them (dbfread refuses a table whose counted
// record holds them).  The count of a table others may append to stops before it as well.
TEST_F(TableFormat, ACutAppendIsNoRecordAndTheNextAppendTakesItsPlace)
{
    const std::string live = std::string(" ") + "Dan       " + "  7" + "    1.00" + "20240101" + "T";
    for (const bool autoFix : {false, true}) {
        SCOPED_TRACE(autoFix ? "AutoFixRecCount on" : "AutoFixRecCount off");
        TableDef def = People();
        def.EndMark = false;
        auto bytes = DbfFixtures::Build(def);
        const std::string cut = " " + std::string(30, '\0');
        bytes.insert(bytes.end(), cut.begin(), cut.end());
        const std::string path = dir / "CUT.DBF";
        DbfFixtures::WriteFile(path, bytes);
        AutoFixRecCount = autoFix;
        dbfRecord t;
        ASSERT_EQ(Open(t, path), 0) << base::ErrorMessage;
        EXPECT_EQ(t.NumRecs, 3);
        EXPECT_EQ(RecordsHeld(t, static_cast<int64_t>(bytes.size())), 3) << "the count of a shared table";
        std::copy(live.begin(), live.end(), t.RecBuf.begin());
        AppendDbf(t);
        ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
        EXPECT_EQ(t.RecNum, 4);
        CloseDbf(t);
        AutoFixRecCount = false;
        const auto after = DbfFixtures::ReadFile(path);
        EXPECT_EQ(DbfFixtures::Get32(after, 4), 4u);
        ASSERT_EQ(Open(t, path, FileModel::fmReadShared), 0) << base::ErrorMessage;
        EXPECT_EQ(t.NumRecs, 4);
        GetDbfRecord(t, 4);
        EXPECT_EQ(std::string(t.RecBuf.begin(), t.RecBuf.end()), live);
        CloseDbf(t);
    }
}

// With AutoFixRecCount the count is the file's, also when the header counts more.
TEST_F(TableFormat, AutoFixRecCountTakesTheFileSize)
{
    TableDef def = People();
    for (int i = 0; i < 9; ++i)
        def.Records.push_back(" x");
    auto bytes = DbfFixtures::Build(def);  // 12 records
    DbfFixtures::Put32(bytes, 4, 14);
    DbfFixtures::WriteFile(dir / "FIX.DBF", bytes);
    dbfRecord t;
    AutoFixRecCount = true;
    ASSERT_EQ(Open(t, dir / "FIX.DBF"), 0);
    EXPECT_EQ(t.NumRecs, 12);
    CloseDbf(t);
}

// A header counting more records than the file holds (a file cut short) is read with the whole
// records there are, whatever AutoFixRecCount says, and the count it gave is kept for the
// caller to report; an append then follows the last whole record.
TEST_F(TableFormat, AHeaderCountingRecordsTheFileLacksIsReadWithTheWholeRecords)
{
    for (bool autoFix : {false, true}) {
        SCOPED_TRACE(autoFix ? "AutoFixRecCount on" : "off");
        TableDef def = People();
        for (int i = 0; i < 9; ++i)
            def.Records.push_back(" x");
        auto bytes = DbfFixtures::Build(def);  // 12 records
        DbfFixtures::Put32(bytes, 4, 5000);
        bytes.resize(bytes.size() - 1 - DbfFixtures::RecordLength(def) / 2);  // half of record 12 and the end mark cut
        DbfFixtures::WriteFile(dir / "CUT.DBF", bytes);
        AutoFixRecCount = autoFix;
        dbfRecord t;
        ASSERT_EQ(Open(t, dir / "CUT.DBF"), 0);
        AutoFixRecCount = false;
        EXPECT_EQ(t.NumRecs, 11);
        EXPECT_EQ(t.CountBeyondFile, 5000);
        GetDbfRecord(t, 11);
        EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
        GetDbfRecord(t, 1);
        AppendDbf(t);
        FlushAfterAppend(t);
        EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
        CloseDbf(t);
        ASSERT_EQ(Open(t, dir / "CUT.DBF"), 0);
        EXPECT_EQ(t.NumRecs, 12);
        EXPECT_EQ(t.CountBeyondFile, 0);
        EXPECT_EQ(std::filesystem::file_size(dir / "CUT.DBF"), t.HeadLen + 12u * t.RecLen + 1);
        CloseDbf(t);
    }
}

// ---- Records -------------------------------------------------------------------------------

TEST_F(TableFormat, RecordNumbersOutsideTheTableAreRefused)
{
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("R.DBF", People())), 0);
    GetDbfRecord(t, 2);
    for (int32_t n : {0, 4, -1, std::numeric_limits<int32_t>::min()}) {
        base::DBFError = 0;
        GetDbfRecord(t, n);
        EXPECT_EQ(base::DBFError, ErrBeyondRange);
        EXPECT_EQ(t.RecNum, 2);
    }
    base::DBFError = 0;
    PutDbfRecord(t, 0);
    EXPECT_EQ(base::DBFError, ErrBeyondRange);
    CloseDbf(t);
}

// The file cut short under the open table (by another program).
TEST_F(TableFormat, ShortRecordReadIs213)
{
    auto bytes = DbfFixtures::Build(People());
    DbfFixtures::WriteFile(dir / "S.DBF", bytes);
    dbfRecord t;
    ASSERT_EQ(Open(t, dir / "S.DBF"), 0);
    std::filesystem::resize_file(dir / "S.DBF", bytes.size() - 10);
    GetDbfRecord(t, 3);
    EXPECT_EQ(base::DBFError, ErrUnexpectedEof);
    CloseDbf(t);
}

TEST_F(TableFormat, TypedRecordReadsEveryType)
{
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("T.DBF", People())), 0);
    EXPECT_EQ(TypedRecordSize(t.Fields), 1u + 11 + 4 + 8 + 11 + 1);
    Typed r(t);
    GetDbfRecord(t, 1);
    r.Export();
    EXPECT_EQ(r.Deleted(), 0);
    EXPECT_EQ(r.Text(1), "Ann       ");
    EXPECT_EQ(r.Int(2), 42);
    EXPECT_DOUBLE_EQ(r.Real(3), 123.45);
    EXPECT_EQ(r.Text(4), "12/31/99");
    EXPECT_EQ(r.Byte(5), 1);
    base::CenturyOn = true;
    for (auto [style, text] : {std::pair{0, "12/31/1999"}, {1, "1999.12.31"}, {2, "31/12/1999"}, {3, "31-12-1999"},
                               {5, "31.12.1999"}}) {
        base::DateFormat = static_cast<uint8_t>(style);
        r.Export();
        EXPECT_EQ(r.Text(4), text);
    }
    base::DateFormat = 0;
    GetDbfRecord(t, 2);
    r.Export();
    EXPECT_EQ(r.Deleted(), 1);
    EXPECT_EQ(r.Int(2), 0);        // "***"
    EXPECT_DOUBLE_EQ(r.Real(3), 0);  // "abc"
    EXPECT_EQ(r.Text(4), "  /  /    ");
    EXPECT_EQ(r.Byte(5), 1);       // "y"
    CloseDbf(t);
}

TEST_F(TableFormat, TypedRecordWritesEveryType)
{
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("W.DBF", People())), 0);
    Typed r(t);
    GetDbfRecord(t, 2);
    r.Export();
    r.Import(t);
    EXPECT_EQ(RecordText(t), std::string("*Bob       ") + "  0" + "    0.00" + "        " + "T");  // "y" becomes "T"
    r.Deleted() = 0;
    r.SetText(1, "Zoe Longer Than Ten");
    r.SetInt(2, 1234);  // does not fit 3 places
    r.SetReal(3, -5.126);
    r.SetText(4, "02/29/00");
    r.Slot(5)[0] = 0;
    r.Import(t);
    EXPECT_EQ(RecordText(t), std::string(" Zoe Longer") + "***" + "   -5.13" + "20000229" + "F");
    r.SetText(4, "2/9/1");  // not in normal form: the date check completes it
    r.Import(t);
    EXPECT_EQ(RecordText(t).substr(22, 8), "20010209");
    r.SetText(4, "2/30/1");  // no such day: stored as no date
    r.Import(t);
    EXPECT_EQ(RecordText(t).substr(22, 8), "        ");
    r.SetText(4, "  /  /  ");
    r.Import(t);
    EXPECT_EQ(RecordText(t).substr(22, 8), "        ");
    base::CenturyOn = true;
    base::DateFormat = 3;
    r.SetText(4, "24-12-1987");
    r.Import(t);
    EXPECT_EQ(RecordText(t).substr(22, 8), "19871224");
    base::CenturyOn = false;
    base::DateFormat = 1;
    r.SetText(4, "87.12.24");
    r.Import(t);
    EXPECT_EQ(RecordText(t).substr(22, 8), "19871224");
    CloseDbf(t);
}

// A two-digit year written takes its century from the window that starts at the Epoch.
TEST_F(TableFormat, TwoDigitYearsWrittenTakeTheWindowsCentury)
{
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("EPOCH.DBF", People())), 0);
    Typed r(t);
    GetDbfRecord(t, 1);
    r.Export();
    const uint16_t savedEpoch = base::Epoch;
    base::CenturyOn = false;
    base::DateFormat = 0;
    struct Case {
        uint16_t Epoch;
        const char* Text;
        const char* Stored;
    } cases[] = {{1956, "03/04/55", "20550304"}, {1956, "03/04/56", "19560304"}, {1956, "12/31/99", "19991231"},
                 {2050, "01/02/49", "21490102"}, {2050, "01/02/50", "20500102"}, {1900, "07/08/00", "19000708"},
                 {1999, "07/08/98", "20980708"}, {12050, "05/06/49", "12490506"}, {12050, "05/06/50", "12500506"}};
    for (const Case& c : cases) {
        base::Epoch = c.Epoch;
        r.SetText(4, c.Text);
        r.Import(t);
        EXPECT_EQ(RecordText(t).substr(22, 8), c.Stored) << c.Epoch << " " << c.Text;
    }
    base::Epoch = savedEpoch;
    CloseDbf(t);
}

TEST_F(TableFormat, LargeIntegersAreKeptUnlessChanged)
{
    TableDef def;
    def.Fields = {{"BIG", 'N', 12}, {"NEG", 'N', 12}};
    def.Records = {"  99999999999-88888888888"};
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("BIG.DBF", def)), 0);
    GetDbfRecord(t, 1);
    Typed r(t);
    r.Export();
    EXPECT_EQ(r.Int(1), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(r.Int(2), std::numeric_limits<int32_t>::min());
    r.Import(t);
    EXPECT_EQ(RecordText(t), "  99999999999-88888888888");
    r.SetInt(1, 7);
    r.Import(t);
    EXPECT_EQ(RecordText(t), "            7-88888888888");
    CloseDbf(t);
}

using GeneralNumbers::GeneralInt;
using GeneralNumbers::GeneralReal;

// What writing a number puts in a field of the length: its text right-aligned, or "*" when it
// does not fit.
std::string Written(const std::string& text, std::size_t length)
{
    return text.size() > length ? std::string(length, '*') : std::string(length - text.size(), ' ') + text;
}

// Stored numbers of many forms, plain and not, in fields with and without decimals and of
// lengths on both sides of the quick reading's limits, read as the general reading reads them
// and written back as the general writer writes their values.
TEST_F(TableFormat, StoredNumbersReadAndWriteBackAsTheGeneralReadingDoes)
{
    struct Layout {
        uint8_t Length, Decimals;
    };
    const std::vector<Layout> layouts = {{12, 2}, {8, 0}, {4, 0},  {10, 3}, {16, 2}, {17, 0}, {20, 4},
                                         {5, 4},  {9, 0}, {14, 6}, {9, 1},  {16, 0}, {15, 7}, {7, 0}};
    // Texts of each field length: fixed awkward ones and random ones of the plain form.
    const auto textsFor = [](Layout l) {
        const std::size_t n = l.Length;
        std::vector<std::string> texts = {std::string(n, ' '), std::string(n, '*'), std::string(n, '0'),
                                          std::string(n, '9'), Written("-0", n), Written("0", n),
                                          Written("-", n), Written(".", n), Written("1.5E2", n),
                                          Written("+7", n), Written("7 ", n), Written("00012", n),
                                          Written("1.", n), Written(".5", n), Written("-.25", n),
                                          Written("12-3", n), std::string("7") + std::string(n - 1, ' '),
                                          // bytes beside the digits and the blank in the code table
                                          Written("1!3", n), Written("9\xFA", n), Written("\xFA" "9", n),
                                          Written("1 2", n), Written("0/", n), Written(":1", n),
                                          std::string(n - 1, ' ') + "\x10", Written(std::string(1, '\0') + "1", n)};
        if (l.Decimals > 0 && std::size_t{l.Decimals} + 1 < n) {
            // a point where the places want it, with blanks or no digits around it
            texts.push_back(std::string(n - l.Decimals - 1, ' ') + "." + std::string(l.Decimals, ' '));
            texts.push_back(std::string(n - l.Decimals - 1, ' ') + "." + std::string(l.Decimals, '5'));
            texts.push_back(std::string(n - l.Decimals - 2, ' ') + "1." + std::string(l.Decimals - 1, '5') + " ");
            texts.push_back(std::string(n - l.Decimals - 1, '9') + "." + std::string(l.Decimals, '9'));
        }
        // a blank among the digits, at every place of the whole part
        const std::size_t whole = l.Decimals > 0 && std::size_t{l.Decimals} + 1 < n ? n - l.Decimals - 1 : n;
        for (std::size_t k = 1; k + 1 < whole; ++k) {
            std::string t(whole, '3');
            t[k] = ' ';
            texts.push_back(whole < n ? t + "." + std::string(l.Decimals, '4') : t);
        }
        std::mt19937 random(l.Length * 31u + l.Decimals);
        for (int i = 0; i < 400; ++i) {
            const std::size_t digits = 1 + random() % n;
            std::string t;
            for (std::size_t k = 0; k < digits; ++k)
                t += static_cast<char>('0' + random() % 10);
            if (l.Decimals > 0 && random() % 4 != 0 && t.size() > l.Decimals)
                t.insert(t.size() - l.Decimals, ".");
            if (random() % 3 == 0)
                t.insert(0, "-");
            if (random() % 5 == 0 && t.size() > 1)
                t.erase(0, 1);  // "-.5", ".25" and the like
            texts.push_back(Written(t, n));
        }
        return texts;
    };
    // The field first in its record, and after a text (the bytes before it must not count).
    for (const Layout& l : layouts)
      for (const uint8_t lead : {uint8_t{0}, uint8_t{15}}) {
        TableDef def;
        def.Fields = {{"N", 'N', l.Length, l.Decimals}};
        if (lead > 0)
            def.Fields.insert(def.Fields.begin(), {"T", 'C', lead});
        const int field = lead > 0 ? 2 : 1;
        const std::vector<std::string> texts = textsFor(l);
        for (const std::string& text : texts)
            def.Records.push_back(" " + std::string(lead, '7') + text);
        dbfRecord t;
        ASSERT_EQ(Open(t, Write("NUM.DBF", def)), 0);
        Typed r(t);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string& text = texts[i];
            SCOPED_TRACE("N(" + std::to_string(l.Length) + "," + std::to_string(l.Decimals) + ") \"" + text + "\" after " +
                         std::to_string(lead));
            GetDbfRecord(t, static_cast<int32_t>(i + 1));
            r.Export();
            std::string written;
            if (l.Decimals > 0) {
                const double expected = GeneralReal(text);
                EXPECT_EQ(std::memcmp(&expected, r.Slot(field), sizeof expected), 0) << r.Real(field) << " read, " << expected;
                EXPECT_EQ(StoredNumber(t, t.Field(field)), expected);
                written = Written(Numbers::FormatFixed(expected, 0, l.Decimals), l.Length);
            } else {
                const int32_t expected = GeneralInt(text);
                EXPECT_EQ(r.Int(field), expected);
                EXPECT_EQ(StoredInteger(t, t.Field(field)), expected);
                const double value = GeneralReal(text);
                const bool tooLarge = std::trunc(value) != expected;  // kept as it stands unless changed
                written = tooLarge ? text : Written(std::to_string(expected), l.Length);
            }
            r.Import(t);
            EXPECT_EQ(RecordText(t).substr(1 + lead), written);
        }
        CloseDbf(t);
      }
}

// The reading of a plain stored number one character at a time (blanks, digits, the point
// where the places want it), as the engine read it before its whole digits were read eight at
// a time: the value of such a text, or nothing for any other text.
std::optional<double> DigitByDigit(const std::string& text, std::size_t decimals)
{
    const std::size_t n = text.size();
    if (n > 16 || (decimals > 0 && decimals + 1 >= n))
        return std::nullopt;
    std::size_t i = 0;
    const std::size_t whole = decimals > 0 ? n - decimals - 1 : n;
    while (i < whole && text[i] == ' ')
        ++i;
    uint64_t m = 0;
    for (; i < n; ++i) {
        if (i == whole) {
            if (text[i] != '.')
                return std::nullopt;
            continue;
        }
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (digit >= 10)
            return std::nullopt;
        m = m * 10 + digit;
    }
    return static_cast<double>(m) / std::pow(10.0, static_cast<double>(decimals));
}

// Every byte value at every place of the digits and of the blanks before them, in fields of
// the lengths around eight whole digits (where the digits are read as one word or one at a
// time), first in the record and after other bytes: each reads as the character-by-character
// reading and the general reading read it.
TEST_F(TableFormat, StoredNumbersReadAsTheCharacterByCharacterReadingForEveryByte)
{
    struct Layout {
        uint8_t Length, Decimals;
    };
    const Layout layouts[] = {{8, 0}, {9, 0}, {7, 0}, {16, 0}, {11, 2}, {12, 2}, {10, 1}, {16, 7}, {13, 4}, {15, 3}};
    for (const Layout& l : layouts) {
        const std::size_t n = l.Length, whole = l.Decimals > 0 ? n - l.Decimals - 1 : n;
        for (const std::size_t lead : {std::size_t{1}, std::size_t{9}}) {
            FieldRecord f;
            f.FieldType = 'N';
            f.FieldLen = l.Length;
            f.FieldDec = l.Decimals;
            f.FieldOff = static_cast<uint16_t>(lead);
            dbfRecord t;
            t.RecBuf.assign(lead + n + 1, static_cast<uint8_t>('7'));  // digits around the field
            // Texts of every digit count, the last digit count the whole part's width.
            for (std::size_t digits = 1; digits <= whole; ++digits) {
                std::string base(whole - digits, ' ');
                for (std::size_t k = 0; k < digits; ++k)
                    base += static_cast<char>('1' + (k * 7 + digits) % 9);
                if (l.Decimals > 0)
                    base += "." + std::string(l.Decimals, '5');
                for (std::size_t at = 0; at < whole; ++at)
                    for (int b = 0; b < 256; ++b) {
                        std::string text = base;
                        text[at] = static_cast<char>(b);
                        std::copy(text.begin(), text.end(), t.RecBuf.begin() + static_cast<std::ptrdiff_t>(lead));
                        const std::optional<double> plain = DigitByDigit(text, l.Decimals);
                        const double general = GeneralReal(text);
                        SCOPED_TRACE("N(" + std::to_string(n) + "," + std::to_string(l.Decimals) + ") \"" + text +
                                     "\" byte " + std::to_string(b) + " after " + std::to_string(lead));
                        if (plain) {
                            ASSERT_EQ(*plain, general);  // the two readings agree where both apply
                        }
                        if (l.Decimals > 0) {
                            const double read = StoredNumber(t, f);
                            ASSERT_EQ(std::memcmp(&read, &general, sizeof read), 0) << read << " read, " << general;
                        } else {
                            ASSERT_EQ(StoredInteger(t, f), GeneralInt(text));
                        }
                    }
            }
        }
    }
}

// Every date style, with and without the century, as the typed record's date text.
TEST_F(TableFormat, DatesReadInEveryStyle)
{
    TableDef def;
    def.Fields = {{"D", 'D', 8}};
    def.Records = {" 19870624", "         "};
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("DATES.DBF", def)), 0);
    Typed r(t);
    for (const bool century : {false, true}) {
        base::CenturyOn = century;
        const std::string year = century ? "1987" : "87", none = century ? "    " : "  ";
        // Past the last style a date reads as DD/MM/YY.
        for (int style : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255}) {
            SCOPED_TRACE("style " + std::to_string(style) + (century ? " with the century" : ""));
            base::DateFormat = static_cast<uint8_t>(style);
            const char sep = style == 0 || style == 2 || style > 8 ? '/' : style == 3 ? '-' : '.';
            const auto text = [&](const std::string& y, const std::string& m, const std::string& d) {
                if (style == 0)
                    return m + sep + d + sep + y;
                if (style == 1)
                    return y + sep + m + sep + d;
                return d + sep + m + sep + y;
            };
            // The typed record's slot and the reading of the one field give the same text.
            char out[MaxDateTextLength];
            GetDbfRecord(t, 1);
            r.Export();
            EXPECT_EQ(r.Text(1), text(year, "06", "24"));
            EXPECT_EQ(StoredDateText(t, t.Field(1), out), text(year, "06", "24"));
            GetDbfRecord(t, 2);
            r.Export();
            EXPECT_EQ(r.Text(1), text(none, "  ", "  "));
            EXPECT_EQ(StoredDateText(t, t.Field(1), out), text(none, "  ", "  "));
        }
    }
    CloseDbf(t);
}

// A pass in order over an OEM table reads its records in blocks; the blocks that hold a byte
// above ASCII and those that do not both give every record in the ANSI set, forward and back.
TEST_F(TableFormat, RecordsReadInBlocksComeInTheAnsiSet)
{
    TableDef def;
    def.Fields = {{"NAME", 'C', 8}, {"N", 'N', 5}};
    const int count = 3000;  // several blocks; only some hold OEM letters
    for (int i = 1; i <= count; ++i)
        def.Records.push_back(std::string(" ") + (i % 997 == 0 ? "\x82t\x81" "de   " : "plain   ") +
                              Written(std::to_string(i), 5));
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("BLOCKS.DBF", def), FileModel::fmReadWriteExclusive, true), 0);
    ExpectRecordsBothWays(t, count, [](int i) {
        return (i % 997 == 0 ? "\xE9t\xFC" "de   " : "plain   ") + Written(std::to_string(i), 5);
    });
    CloseDbf(t);
}

// A ciphered OEM table read in order comes from the blocks read ahead like any other: every
// record deciphered once and in the ANSI set, forward and back, and a jump back into a block
// held gives the same record again.
TEST_F(TableFormat, RecordsReadInBlocksAreDecipheredOnce)
{
    TableDef def;
    def.Fields = {{"NAME", 'C', 8}, {"N", 'N', 5}};
    const int count = 2000;
    const auto stored = [](int i) {
        std::string r = (i % 7 == 0 ? "\x82t\x81" "de   " : "plain   ") + Written(std::to_string(i), 5);
        for (char& c : r)
            c = static_cast<char>(c ^ 0x11);  // the cipher below; the flag byte is not ciphered
        return " " + r;
    };
    for (int i = 1; i <= count; ++i)
        def.Records.push_back(stored(i));
    dbfRecord t;
    t.Clear();
    t.FileName = Write("CIPHERED.DBF", def);
    t.OemText = true;
    t.Decrypt = [](uint8_t* p, uint16_t n) { for (uint16_t k = 0; k < n; ++k) p[k] ^= 0x11; };
    FileModel::FileMode = FileModel::fmReadWriteExclusive;
    OpenDbf(t);
    ASSERT_EQ(base::DBFError, 0);
    ExpectRecordsBothWays(t, count, [](int i) {
        return (i % 7 == 0 ? "\xE9t\xFC" "de   " : "plain   ") + Written(std::to_string(i), 5);
    }, {5, 9, 6, 7, 7, 700, 650});
    t.Status = NotUpdated;
    CloseDbf(t);
}

// A memo field reads as the block number it holds between blanks (a minus sign for a dBASE III
// binary memo), blanks and 0 as none; text that is no number, or one beyond 32 bits, as the
// reference that names no block, which every memo reader refuses.  Written back, no memo is
// blanks, a new number is right-aligned, and a field that holds its reference already, readable
// or not, keeps its bytes.
TEST_F(TableFormat, MemoReferencesReadAsTheirBlocksAndUnreadableOnesStayAsStored)
{
    struct Case {
        std::string Stored;
        int32_t Block;
        std::string Written;  // empty: as stored
    };
    const Case cases[] = {
        {"          ", 0, "          "},
        {"         0", 0, "          "},
        {std::string(10, '\0'), 0, "          "},
        {"        17", 17, ""},
        {"17        ", 17, ""},
        {"0000000017", 17, ""},
        {"       -17", -17, ""},
        {"2147483647", 2147483647, ""},
        {"12\xFF" "ab     ", BadMemoReference, ""},
        {"    1 2   ", BadMemoReference, ""},
        {"      +17 ", BadMemoReference, ""},
        {"9999999999", BadMemoReference, ""},
        {"-2147483649", BadMemoReference, ""},
    };
    TableDef def;
    def.Version = 0x83;
    std::string record = " ";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        def.Fields.push_back({"M" + std::to_string(i), 'M', static_cast<uint8_t>(cases[i].Stored.size())});
        record += cases[i].Stored;
    }
    def.Records = {record};
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("MEMO.DBF", def)), 0);
    GetDbfRecord(t, 1);
    Typed r(t);
    r.Export();
    std::string written = " ";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(r.Int(static_cast<int>(i) + 1), cases[i].Block) << testing::PrintToString(cases[i].Stored);
        written += cases[i].Written.empty() ? cases[i].Stored : cases[i].Written;
    }
    r.Import(t);
    EXPECT_EQ(RecordText(t), written);
    // A new block goes in right-aligned, also over a field that held no number.
    r.SetInt(4, 18);
    r.SetInt(9, 5);
    r.Import(t);
    EXPECT_EQ(RecordText(t).substr(1 + 30, 10), "        18");
    EXPECT_EQ(RecordText(t).substr(1 + 80, 10), "         5");
    CloseDbf(t);
}

TEST_F(TableFormat, DateFieldOfOtherLengthStaysInItsSlot)
{
    TableDef def;
    def.Fields = {{"D", 'D', 4}, {"E", 'D', 12}, {"X", 'C', 1}};
    def.Records = {" 1999200102030000Q"};
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("ODD.DBF", def)), 0);
    GetDbfRecord(t, 1);
    Typed r(t);
    base::CenturyOn = true;
    r.Export();
    EXPECT_EQ(r.Text(1), "  /  /");  // a 4-byte field's slot holds 6 characters
    EXPECT_EQ(r.Text(2), "02/03/2001");
    EXPECT_EQ(r.Text(3), "Q");
    r.Import(t);
    EXPECT_EQ(RecordText(t).back(), 'Q');
    CloseDbf(t);
}

TEST_F(TableFormat, WritesGoBackToTheFile)
{
    std::string path = Write("RW.DBF", People());
    dbfRecord t;
    ASSERT_EQ(Open(t, path), 0);
    GetDbfRecord(t, 3);
    t.RecBuf[1] = 'D';
    PutDbfRecord(t, 3);
    EXPECT_EQ(t.Status, Updated);
    t.RecBuf[0] = '*';
    PutDbfField(t, 1, 1);
    CloseDbf(t);
    ASSERT_EQ(base::DBFError, 0);
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[193], '*');
    EXPECT_EQ(bytes[194], 'A');  // only the flag of record 1 was written
    EXPECT_EQ(bytes[193 + 2 * 31 + 1], 'D');
    Today today;
    EXPECT_EQ(bytes[1], today.Year - 1900);
    EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(TableFormat, AppendWritesRecordHeaderAndEndMark)
{
    std::string path = Write("AP.DBF", People());
    dbfRecord t;
    ASSERT_EQ(Open(t, path), 0);
    std::memcpy(t.RecBuf.data(), " New", 4);
    AppendDbf(t);
    ASSERT_EQ(base::DBFError, 0);
    EXPECT_EQ(t.NumRecs, 4);
    EXPECT_EQ(t.RecNum, 4);
    EXPECT_EQ(t.Status, Appended);
    FlushAfterAppend(t);
    EXPECT_EQ(t.Status, NotUpdated);
    auto bytes = DbfFixtures::ReadFile(path);
    ASSERT_EQ(bytes.size(), 193u + 4 * 31 + 1);
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(std::string(bytes.begin() + 193 + 3 * 31, bytes.begin() + 193 + 3 * 31 + 4), " New");
    EXPECT_EQ(bytes.back(), 0x1A);
    CloseDbf(t);
}

TEST_F(TableFormat, HeaderRewriteKeepsBytesOthersChanged)
{
    std::string path = Write("KEEP.DBF", People());
    dbfRecord t;
    ASSERT_EQ(Open(t, path), 0);
    {
        auto bytes = DbfFixtures::ReadFile(path);
        bytes[20] = 1;  // another program changed a byte of the preserved block meanwhile
        bytes[12] = 0x55;
        DbfFixtures::WriteFile(path, bytes);
    }
    GetDbfRecord(t, 1);
    PutDbfRecord(t, 1);
    CloseDbf(t);
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[20], 1);
    EXPECT_EQ(bytes[12], 0);  // bytes 12-15 are ours as read at open
}

TEST_F(TableFormat, Dbase2KeepsItsDateOrderAndRecordLimit)
{
    TableDef def = People();
    def.Version = 2;
    std::string path = Write("D2.DBF", def);
    dbfRecord t;
    ASSERT_EQ(Open(t, path), 0);
    EXPECT_TRUE(IsDbase2File(t));
    AppendDbf(t);
    CloseDbf(t);
    ASSERT_EQ(base::DBFError, 0);
    Today today;
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[1] | bytes[2] << 8, 4);
    EXPECT_EQ(bytes[3], today.Month);
    EXPECT_EQ(bytes[4], today.Day);
    EXPECT_EQ(bytes[5], today.Year - 1900);
    EXPECT_EQ(bytes[6], 31);
    EXPECT_EQ(bytes.size(), 521u + 4 * 31 + 1);

    // A file that holds the most records a dBASE II header can count.
    bytes.pop_back();
    bytes.resize(521u + 65535u * 31, ' ');
    bytes.push_back(0x1A);
    DbfFixtures::Put16(bytes, 1, 65535);
    DbfFixtures::WriteFile(path, bytes);
    ASSERT_EQ(Open(t, path), 0);
    AppendDbf(t);
    EXPECT_EQ(base::DBFError, ErrBeyondRange);
    EXPECT_EQ(t.NumRecs, 65535);
    CloseDbf(t);
    EXPECT_EQ(DbfFixtures::ReadFile(path).size(), bytes.size());
}

TEST_F(TableFormat, FailedAppendLeavesNoPhantomRecord)
{
    std::string path = Write("FULL.DBF", People());
    auto before = DbfFixtures::ReadFile(path);
    dbfRecord t;
    ASSERT_EQ(Open(t, path), 0);
    std::memcpy(t.RecBuf.data(), " Lost", 5);
    for (std::size_t allowed : {0u, 10u}) {
        SCOPED_TRACE(allowed);
        WriteLimitHook = [allowed](std::size_t) { return allowed; };
        base::DBFError = 0;
        AppendDbf(t);
        EXPECT_EQ(base::DBFError, FileModel::ioWriteError);
        EXPECT_EQ(t.NumRecs, 3);
        EXPECT_EQ(t.Status, NotUpdated);
        EXPECT_EQ(DbfFixtures::ReadFile(path), before);
    }
    WriteLimitHook = nullptr;
    FileModel::TFile::SimulateDiskFull(true);
    base::DBFError = 0;
    AppendDbf(t);
    FileModel::TFile::SimulateDiskFull(false);
    EXPECT_EQ(base::DBFError, FileModel::ioWriteError);
    EXPECT_EQ(t.NumRecs, 3);
    EXPECT_EQ(DbfFixtures::ReadFile(path), before);
    // A full disk that refuses even the end mark's way back: the file ends with its last
    // record, so no reader takes the start of the lost one for a record.
    FileModel::InjectFault(FileModel::TFault::ShortWrite, 10);
    base::DBFError = 0;
    AppendDbf(t);
    FileModel::InjectFault(FileModel::TFault::None);
    EXPECT_EQ(base::DBFError, FileModel::ioWriteError);
    EXPECT_EQ(t.NumRecs, 3);
    EXPECT_EQ(DbfFixtures::ReadFile(path), std::vector<uint8_t>(before.begin(), before.end() - 1));
    base::DBFError = 0;
    AppendDbf(t);
    EXPECT_EQ(base::DBFError, 0);
    CloseDbf(t);
    auto after = DbfFixtures::ReadFile(path);
    EXPECT_EQ(after.size(), before.size() + 31);
    EXPECT_EQ(after[4], 4);
}

// Another program appends records to a shared table while this one has it open.
class OtherProgramAppends : public TSharedWriteLock {
public:
    OtherProgramAppends(std::string path, int records, uint16_t recLen) : path_(std::move(path)), records_(records), recLen_(recLen) {}
    bool Acquire(dbfRecord&) override
    {
        ++acquired;
        if (records_ == 0)
            return true;
        int fd = ::open(path_.c_str(), O_RDWR);
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end > 0) {
            char last = 0;
            if (::pread(fd, &last, 1, end - 1) == 1 && last == 0x1A)
                --end;  // the other program writes over the end mark
        }
        std::string recs;
        for (int i = 0; i < records_; ++i)
            recs += " Other" + std::string(recLen_ - 6, ' ');
        EXPECT_EQ(::pwrite(fd, recs.data(), recs.size(), end), static_cast<ssize_t>(recs.size()));
        EXPECT_EQ(::ftruncate(fd, end + static_cast<off_t>(recs.size())), 0);
        ::close(fd);
        records_ = 0;
        return true;
    }
    void Release(dbfRecord&) override { ++released; }
    int acquired = 0, released = 0;

private:
    std::string path_;
    int records_;
    uint16_t recLen_;
};

TEST_F(TableFormat, SharedAppendGoesAfterOtherProgramsRecords)
{
    std::string path = Write("SH.DBF", People());
    dbfRecord t;
    ASSERT_EQ(Open(t, path, FileModel::fmReadWriteShared), 0);
    EXPECT_TRUE(IsSharedTable(t));
    OtherProgramAppends other(path, 2, t.RecLen);
    t.SharedLock = &other;
    std::memcpy(t.RecBuf.data(), " Mine", 5);
    AppendDbf(t);
    ASSERT_EQ(base::DBFError, 0);
    EXPECT_EQ(other.acquired, 1);
    EXPECT_EQ(other.released, 1);
    EXPECT_EQ(t.NumRecs, 6);
    EXPECT_EQ(t.RecNum, 6);
    CloseDbf(t);
    auto bytes = DbfFixtures::ReadFile(path);
    ASSERT_EQ(bytes.size(), 193u + 6 * 31 + 1);
    EXPECT_EQ(std::string(bytes.begin() + 193 + 3 * 31, bytes.begin() + 193 + 3 * 31 + 6), " Other");
    EXPECT_EQ(std::string(bytes.begin() + 193 + 5 * 31, bytes.begin() + 193 + 5 * 31 + 5), " Mine");
    EXPECT_EQ(bytes[4], 6);
    EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(TableFormat, SharedHeaderRewriteTakesTheLargerCountAndSparesOthersRecords)
{
    std::string path = Write("SH2.DBF", People());
    dbfRecord t;
    ASSERT_EQ(Open(t, path, FileModel::fmReadWriteShared), 0);
    std::memcpy(t.RecBuf.data(), " Mine", 5);
    AppendDbf(t);  // without a lock object: still recounted
    ASSERT_EQ(base::DBFError, 0);
    // The other program appends after our record and has not written its end mark yet.
    OtherProgramAppends other(path, 1, t.RecLen);
    t.SharedLock = &other;
    auto sizeBefore = DbfFixtures::ReadFile(path).size();
    FlushAfterAppend(t);
    ASSERT_EQ(base::DBFError, 0);
    EXPECT_EQ(t.NumRecs, 5);
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(bytes[4], 5);
    EXPECT_EQ(sizeBefore, 193u + 4 * 31);  // our record replaced the end mark
    EXPECT_EQ(bytes.size(), 193u + 5 * 31 + 1);
    EXPECT_EQ(std::string(bytes.begin() + 193 + 4 * 31, bytes.begin() + 193 + 4 * 31 + 6), " Other");
    EXPECT_EQ(bytes.back(), 0x1A);
    CloseDbf(t);
}

TEST_F(TableFormat, SharedEndMarkNeverLandsOnAnotherProgramsPartialRecord)
{
    std::string path = Write("SH4.DBF", People());
    dbfRecord t;
    ASSERT_EQ(Open(t, path, FileModel::fmReadWriteShared), 0);
    AppendDbf(t);
    ASSERT_EQ(base::DBFError, 0);
    auto bytes = DbfFixtures::ReadFile(path);
    const std::string partial = " Half-writ";
    bytes.insert(bytes.end(), partial.begin(), partial.end());
    DbfFixtures::WriteFile(path, bytes);
    FlushAfterAppend(t);
    ASSERT_EQ(base::DBFError, 0);
    auto after = DbfFixtures::ReadFile(path);
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_EQ(std::string(after.end() - 10, after.end()), partial);
    EXPECT_EQ(after[4], 4);
    CloseDbf(t);
}

TEST_F(TableFormat, RefusedSharedLockCancelsTheAppend)
{
    struct Refuse : TSharedWriteLock {
        bool Acquire(dbfRecord&) override { base::SetError(1200, "Record not locked [Append]"); return false; }
        void Release(dbfRecord&) override { ADD_FAILURE() << "released a lock never held"; }
    } refuse;
    std::string path = Write("SH3.DBF", People());
    auto before = DbfFixtures::ReadFile(path);
    dbfRecord t;
    ASSERT_EQ(Open(t, path, FileModel::fmReadWriteShared), 0);
    t.SharedLock = &refuse;
    AppendDbf(t);
    EXPECT_EQ(base::DBFError, 1200);
    EXPECT_EQ(t.NumRecs, 3);
    t.SharedLock = nullptr;
    CloseDbf(t);
    EXPECT_EQ(DbfFixtures::ReadFile(path), before);
}

// ---- Character set and cipher ----------------------------------------------------------------

TEST_F(TableFormat, OemTextRoundTripsAndFlagsStayRaw)
{
    TableDef def;
    def.Fields = {{"NAME", 'C', 6}};
    // OEM 437: 0x82 e-acute, 0x81 u-umlaut, 0xA4 n-tilde; the flag byte 0x82 must not change.
    def.Records = {"\x82\x82\x81\xA4" "ab ", std::string(7, ' ')};
    std::string path = Write("OEM.DBF", def);
    auto before = DbfFixtures::ReadFile(path);
    dbfRecord t;
    ASSERT_EQ(Open(t, path, FileModel::fmOpenReadWrite, true), 0);
    GetDbfRecord(t, 1);
    EXPECT_EQ(RecordText(t), "\x82\xE9\xFC\xF1" "ab ");  // ANSI 1252 in memory
    PutDbfRecord(t, 1);
    GetDbfRecord(t, 2);
    PutDbfRecord(t, 2);
    t.Status = NotUpdated;  // compare record bytes only, not the header date
    CloseDbf(t);
    EXPECT_EQ(DbfFixtures::ReadFile(path), before);
}

// A write stores OEM text and leaves the record buffer in ANSI as the caller filled it, for an
// append and a rewrite alike, whether the record holds a letter above ASCII or none.
TEST_F(TableFormat, OemWritesLeaveTheBufferAsTheCallerFilledIt)
{
    TableDef def;
    def.Fields = {{"NAME", 'C', 6}};
    def.Records = {" abcdef"};
    dbfRecord t;
    ASSERT_EQ(Open(t, Write("OEMW.DBF", def), FileModel::fmOpenReadWrite, true), 0);
    struct Case {
        std::string Ansi, Oem;  // the record in memory and as stored
    } cases[] = {{" \xE9\xFC\xF1" "ab ", " \x82\x81\xA4" "ab "}, {" plain ", " plain "}, {"*\xC7" "abcd\xE7", "*\x80" "abcd\x87"}};
    int recNo = 1;
    for (const Case& c : cases) {
        for (bool append : {true, false}) {
            std::memcpy(t.RecBuf.data(), c.Ansi.data(), t.RecLen);
            if (append) {
                AppendDbf(t);
                recNo = t.NumRecs;
            } else {
                PutDbfRecord(t, recNo);
            }
            ASSERT_EQ(base::DBFError, 0);
            EXPECT_EQ(RecordText(t), c.Ansi) << (append ? "append " : "rewrite ") << recNo;
            std::vector<uint8_t> stored;
            ASSERT_TRUE(StoredRecordNow(t, recNo, stored));
            EXPECT_EQ(std::string(stored.begin(), stored.end()), c.Oem) << recNo;
            GetDbfRecord(t, recNo);
            EXPECT_EQ(RecordText(t), c.Ansi) << recNo;
        }
    }
    CloseDbf(t);
}

TEST_F(TableFormat, CipherRunsAfterOemOnWriteAndBeforeItOnRead)
{
    TableDef def;
    def.Fields = {{"NAME", 'C', 4}};
    def.Records = {" abcd"};
    std::string path = Write("CIPH.DBF", def);
    dbfRecord t;
    ASSERT_EQ(Open(t, path), 0);
    t.Encrypt = [](uint8_t* p, uint16_t n) { for (uint16_t i = 0; i < n; ++i) p[i] ^= 0x20; };
    t.Decrypt = t.Encrypt;
    GetDbfRecord(t, 1);
    EXPECT_EQ(RecordText(t), " ABCD");
    t.RecBuf[1] = 'X';
    PutDbfRecord(t, 1);
    EXPECT_EQ(RecordText(t), " XBCD");
    CloseDbf(t);
    auto bytes = DbfFixtures::ReadFile(path);
    EXPECT_EQ(std::string(bytes.begin() + 65, bytes.begin() + 70), " xbcd");
}

TEST_F(TableFormat, FileNameHelpers)
{
    EXPECT_EQ(FilenameWOExtOnly("/data/db/Sighting.dbf").str(), "Sighting");
    EXPECT_EQ(FilenameWOExtOnly("C:\\DATA\\A.B.DBF").str(), "A.B");
    EXPECT_EQ(MemoExtension(VersionFoxMemo), "FPT");
    EXPECT_EQ(MemoExtension(VersionDbase3Memo), "DBT");
    base::DefaultTZMemoType = VersionFoxMemo;
    EXPECT_EQ(MemoExtension(0x30), "FPT");
    base::DefaultTZMemoType = VersionDbase4Memo;
    EXPECT_EQ(flipLong(0x01020304), 0x04030201);
    EXPECT_EQ(flipWord(0x0102), 0x0201);
}

}  // namespace

}  // namespace TableFormatTestSource
