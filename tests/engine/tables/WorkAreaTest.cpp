// Work areas: selecting, opening by an open string, aliases, closing, reopening in another
// sharing mode, and reading fields through the typed record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/storage/Tzutils.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace WorkAreaTestSource {

using namespace Dbf4;
using WorkAreaFixture::Record;

namespace {

// Drives the work-area calls on small tables written to a test folder and checks what each call
// leaves behind. The calls share global state: Select and UseIn make an area current, and Use,
// Alias, RecNo and the field calls then act on that area, so the order of calls within a test
// matters. Failures are not thrown but left in DBFError and ErrorMessage, which is why nearly
// every step is followed by a look at one of them. Field checks follow the data from the stored
// record into the typed record and, through ImportData, back into the record buffer.
class WorkAreas : public WorkAreaFixture::Fixture {};

// Runs body with the current folder set to folder.
template <class F>
void InFolder(const std::string& folder, F body)
{
    // The former folder is remembered and put back once body returns, so that later relative paths
    // are not affected.
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    body();
    std::filesystem::current_path(old);
}

TEST_F(WorkAreas, UseSpecifications)
{
    std::string sighting = Table("sighting.dbf");
    Table("date-loc.dbf");
    struct Case {
        const char* spec;
        uint16_t error;
        bool open;
        const char* alias;
        bool exclusive;
    };
    // The rows show that clauses may come in either order and in either case, that words after the
    // alias are ignored, and that a blank specification is no error but leaves the area free.
    const Case cases[] = {
        {"sighting", 0, true, "SIGHTING", false},
        {"SIGHTING", 0, true, "SIGHTING", false},           // upper-cased name, lower-case file
        {"sighting.dbf", 0, true, "SIGHTING", false},
        {"sighting ALIAS sight", 0, true, "SIGHT", false},
        {"  sighting   alias sight   trailing words", 0, true, "SIGHT", false},
        {"sighting EXCLUSIVE", 0, true, "SIGHTING", true},
        {"sighting exclusive alias Sight", 0, true, "SIGHT", true},
        {"sighting ALIAS sight EXCLUSIVE", 0, true, "SIGHT", true},
        {"date-loc", 0, true, "DATE-LOC", false},
        {"  ", 0, false, "", false},
        {"sighting VIRTUAL FILE", Tzcommon::ecVirtualFileAbsent, false, "", false},
        {"Linked List sighting", Tzcommon::ecVirtualFileAbsent, false, "", false},
        {"nothere", FileModel::ioFileNotFound, false, "", false},
    };
    // A failed ASSERT inside the lambda returns from the lambda only, so InFolder still restores
    // the folder and the checks after it still run.
    InFolder(dir.path().string(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.spec);
            // Nothing closes the table between rows, so each Use also has to replace what the row
            // before left open.
            Select(1);
            Use(c.spec);
            EXPECT_EQ(Tzcommon::DBFError, c.error) << Tzcommon::ErrorMessage;
            ASSERT_EQ(SelectedArea() != nullptr, c.open);
            if (!c.open)
                continue;
            EXPECT_EQ(Alias().str(), c.alias);
            EXPECT_EQ(SelectedArea()->Exclusive, c.exclusive);
            // These rows all open the same file, and the path reported is the one on disk, even
            // where the specification was typed in capitals. The "DATE-LOC" row opens another
            // table and is passed over.
            if (std::string(c.alias).rfind("SIGHT", 0) == 0) {
                EXPECT_EQ(DBF(), sighting);
            }
            EXPECT_EQ(RecNo(), 1);
        }
    });
    // A clause word inside a longer word is part of the file name.
    Select(1);
    Use(dir / "sighting EXCLUSIVEX");
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioFileNotFound);
    EXPECT_EQ(SelectedArea(), nullptr);
}

TEST_F(WorkAreas, VirtualFileMessageAndFreeArea)
{
    Table("sighting.dbf");
    UseIn(1, dir / "sighting");
    ASSERT_NE(SelectedArea(), nullptr);
    Use("sighting VIRTUAL FILE");
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecVirtualFileAbsent);
    // The message repeats the specification in upper case, whatever case the caller used.
    EXPECT_EQ(Tzcommon::ErrorMessage, "[USE(SIGHTING VIRTUAL FILE ,<@Buffer>,<size>)]");
    EXPECT_EQ(SelectedArea(), nullptr);  // the old table was closed first
}

TEST_F(WorkAreas, AliasClashRefusesSecondAreaAndKeepsFirst)
{
    std::string path = Table("sighting.dbf");
    Table("date-loc.dbf");
    ASSERT_EQ(UseIn(1, path + " ALIAS sight"), 0);
    // Aliases are compared without regard to case. The refused call still leaves area 2 selected,
    // only empty, as the null SelectedArea shows.
    EXPECT_EQ(UseIn(2, dir / "date-loc ALIAS SIGHT"), Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Alias name \"SIGHT\" already in use. [USE]");
    EXPECT_EQ(SelectedArea(), nullptr);
    // The lookup ignores both case and trailing blanks.
    EXPECT_EQ(WhichArea("sight  "), 1);
    Select(1);
    EXPECT_EQ(RecNo(), 1);

    // The same file under another alias is allowed.
    EXPECT_EQ(UseIn(2, path + " ALIAS other"), 0);
    Select(2);
    // A refused rename must leave the old alias in place, not an empty one.
    Set_Alias_To("sight");
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Alias().str(), "OTHER");
    Set_Alias_To("fresh ");
    EXPECT_EQ(Alias().str(), "FRESH");
    SelectAlias("Sight");
    EXPECT_EQ(CurrentArea(), 1);
    // A failed lookup keeps the current area, so later calls still act on area 1.
    SelectAlias("missing");
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Alias name \"missing\" not found. [SelectAlias]");
    EXPECT_EQ(CurrentArea(), 1);
    // The second argument names the calling routine and serves only to complete the message.
    EXPECT_TRUE(FileInUse(path, "CopyTo"));
    EXPECT_EQ(Tzcommon::DBFError, ecFileInUse);
    EXPECT_EQ(Tzcommon::ErrorMessage, "File: " + path + " is already in use. [CopyTo]");
}

TEST_F(WorkAreas, SelectZeroAndOutOfRange)
{
    std::string path = Table("sighting.dbf");
    // One file may be open in several areas at once, provided that each has its own alias.
    for (uint8_t n = 1; n <= 3; ++n)
        ASSERT_EQ(UseIn(n, path + " ALIAS A" + std::to_string(n)), 0);
    // Zero asks for a free area: with 1 to 3 taken, that is 4.
    Select(0);
    EXPECT_EQ(CurrentArea(), 4);
    EXPECT_EQ(Tzcommon::DBFError, 0);
    // A number out of range reports an error and leaves the selection where it was.
    Select(34);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Invalid workarea selected = [Select(34)]");
    EXPECT_EQ(CurrentArea(), 4);

    for (uint8_t n = 4; n <= UserAreaCount; ++n)
        ASSERT_EQ(UseIn(n, path + " ALIAS A" + std::to_string(n)), 0);
    // With no area left, the selection stays on the one that the last UseIn chose.
    Select(0);
    EXPECT_EQ(Tzcommon::ErrorMessage, "No free workarea available [Select(0)]");
    EXPECT_EQ(CurrentArea(), UserAreaCount);
    // Closing everything also brings the selection back to area 1.
    CloseDatabases();
    EXPECT_EQ(CurrentArea(), 1);
    for (uint8_t n = 1; n <= UserAreaCount; ++n)
        EXPECT_EQ(WorkArea[n], nullptr);
}

TEST_F(WorkAreas, RoutinesOnAFreeAreaReport215)
{
    Select(7);
    EXPECT_EQ(RecCount(), 0);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecNoDatabase);
    EXPECT_EQ(Tzcommon::ErrorMessage, "No database in use [RecCount]  WorkArea = 7");
    // A free area counts as being at both ends, so a loop that runs until dEOF stops at once.
    EXPECT_TRUE(dEOF());
    EXPECT_TRUE(dBOF());
    GoTop();
    EXPECT_EQ(Tzcommon::ErrorMessage, "No database in use [GoTop]  WorkArea = 7");
    EXPECT_FALSE(RLock());
    EXPECT_EQ(Alias().str(), "");
    EXPECT_EQ(DBF(), "");
}

TEST_F(WorkAreas, TypedRecordBufferOfTheCaller)
{
    std::string path = Table("sighting.dbf");
    // The filler byte makes it visible which places the open call has really written.
    std::vector<uint8_t> mine(WorkAreaFixture::TypedSize, 0xEE);
    Select(1);
    Use(path, mine.data(), static_cast<uint16_t>(mine.size()));
    ASSERT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(TypedRecordSize(), WorkAreaFixture::TypedSize);
    EXPECT_EQ(FieldAddress(0), mine.data());
    // NAME starts at offset 1 with its length byte, and its ten characters follow from offset 2,
    // trailing blanks included.
    EXPECT_EQ(mine[1], 10);  // NAME as a short string
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&mine[2]), 10), "ANGEL     ");

    // A size off by a single byte, 37 against 36, is refused, and the area ends up free although
    // the table opened before was good.
    Use(path, mine.data(), WorkAreaFixture::TypedSize + 1);
    EXPECT_EQ(Tzcommon::DBFError, ecBufferSizeMismatch);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Database record/buffer size mismatch: " + path +
                                          " [USE()]\n\rRecord Size=36, Buffer Size=37");
    EXPECT_EQ(SelectedArea(), nullptr);

    // A missing buffer with a size and a buffer with size zero are the same error; pointer and
    // size have to be given together.
    Use(path, nullptr, 10);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Buffer is NIL or size is zero, attempting to open " + Tzutils::Upper(path) + "  [USE]");
    Use(path, mine.data(), 0);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
}

TEST_F(WorkAreas, EmptyTableOpensAtRecordZeroWithBofAndEof)
{
    std::string path = Table("empty.dbf", {});
    ASSERT_EQ(UseIn(1, path), 0);
    // An empty table has no record 1, so the position is 0 and both end flags are set at once.
    // Fields still read as blanks of their full width.
    EXPECT_EQ(RecNo(), 0);
    EXPECT_TRUE(dBOF());
    EXPECT_TRUE(dEOF());
    EXPECT_EQ(SField(1), std::string(10, ' '));
    GoTop();
    EXPECT_EQ(RecNo(), 0);
    // Moving on an empty table is an error, while GoTop simply stays at record 0.
    Skip(1);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecRequestBeyondRange);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Database \"" + path + "\" is empty. [SKIP]");
}

TEST_F(WorkAreas, ExclusiveAndReopen)
{
    std::string path = Table("fishdata.dbf");
    ASSERT_EQ(UseIn(1, path + " EXCLUSIVE"), 0);
    // A table that was opened with the EXCLUSIVE clause cannot be reopened as shared this way; the
    // call is refused and the position stays.
    EXPECT_EQ(ReOpenDbf(false), ReopenRefused);
    EXPECT_EQ(RecNo(), 1);
    // Exclusive keeps every other handle out, in this process too.
    EXPECT_EQ(UseIn(2, path + " ALIAS second"), FileModel::ioSharingViolation);
    EXPECT_EQ(SelectedArea(), nullptr);

    Select(1);
    // A plain Use replaces the exclusive table with a shared one, which lets area 2 open it as
    // well.
    Use(path);
    ASSERT_EQ(UseIn(2, path + " ALIAS second"), 0);
    Select(1);
    EXPECT_EQ(ReOpenDbf(true), FileModel::ioSharingViolation);  // area 2 has it open
    Select(2);
    // An empty specification closes the selected area, which removes the only other handle.
    Use("");
    Select(1);
    ASSERT_EQ(ReOpenDbf(true), 0);
    // The flag stays on for as long as the exclusive reopen is in force, and the shared reopen
    // below clears it.
    EXPECT_TRUE(ReopenDbfON);
    EXPECT_TRUE(SelectedArea()->Exclusive);
    EXPECT_EQ(UseIn(2, path + " ALIAS second"), FileModel::ioSharingViolation);
    // The refused UseIn has left area 2 selected, so area 1 must be chosen again before the
    // reopen.
    Select(1);
    ASSERT_EQ(ReOpenDbf(false), 0);
    EXPECT_FALSE(ReopenDbfON);
    EXPECT_FALSE(SelectedArea()->Exclusive);
    EXPECT_EQ(UseIn(2, path + " ALIAS second"), 0);
    Select(1);
    Skip(1);
    EXPECT_EQ(RecNo(), 2);  // the position survives the reopen

    // Exclusive mode and single-user mode open every table exclusive.
    CloseDatabases();
    // No clause is given here; the global setting alone makes the table exclusive.
    Set_Exclusive_On();
    ASSERT_EQ(UseIn(1, path), 0);
    EXPECT_TRUE(SelectedArea()->Exclusive);
    Set_Exclusive_Off();
    Use(path);
    EXPECT_FALSE(SelectedArea()->Exclusive);
    // Single-user mode has the same effect even though the exclusive setting has just been turned
    // off.
    Tzcommon::MultiUser = false;
    Use(path);
    EXPECT_TRUE(SelectedArea()->Exclusive);
}

TEST_F(WorkAreas, FieldAccess)
{
    // The second record is marked deleted and has a negative quantity and an empty date, so
    // Skip(1) later reaches different values in each field.
    std::string path = Table("sighting.dbf", {Record(false, "ANGEL", 42, "3.5", 'T', "20240517"),
                                              Record(true, "BASS", -7, "1234.25", 'N', "        ")});
    ASSERT_EQ(UseIn(1, path), 0);
    EXPECT_EQ(FieldCount(), 5);
    EXPECT_EQ(Field(2).str(), "QTY");
    EXPECT_EQ(FieldNo("price  "), 3);
    EXPECT_EQ(FieldNo("nope"), 0);
    EXPECT_EQ(FieldType(4), 'L');
    EXPECT_EQ(FieldLen(1), 10);
    EXPECT_EQ(FieldLen(5), 8);
    Tzcommon::Set_Century_On();
    // The reported length of a date follows the display style: 8 characters for "05/17/24" and 10
    // once the century is shown.
    EXPECT_EQ(FieldLen(5), 10);
    Tzcommon::Set_Century_Off();
    EXPECT_EQ(FieldDec(3), 2);
    EXPECT_EQ(RecSize(), WorkAreaFixture::RecordLength);

    EXPECT_EQ(SField(1), "ANGEL     ");
    EXPECT_EQ(SField(2), "   42");
    // The stored "3.5" comes back with the field's two decimals, right-aligned in its width of 8.
    EXPECT_EQ(SField(3), "    3.50");
    EXPECT_EQ(SField(4), "Y");
    EXPECT_EQ(SField(5), "05/17/24");
    EXPECT_FALSE(Deleted());
    // The symbol is applied when the field is read, so changing it needs no reopening of the
    // table.
    Tzcommon::DecimalSymbol = ',';
    EXPECT_EQ(SField(3), "    3,50");
    Tzcommon::DecimalSymbol = '.';

    Skip(1);
    EXPECT_TRUE(Deleted());
    EXPECT_EQ(SField(2), "   -7");
    EXPECT_EQ(SField(3), " 1234.25");
    EXPECT_EQ(SField(4), "N");

    struct Bad {
        std::function<void()> call;
        const char* message;
    };
    // The last row expects the name FieldAddress because SField reports a bad number through that
    // call's message and returns an empty text.
    const Bad bad[] = {
        {[] { Field(0); }, "Invalid field number. [Field(0)]"},
        {[] { FieldType(6); }, "Invalid field number. [FieldType(6)]"},
        {[] { FieldLen(9); }, "Invalid field number. [FieldLen(9)]"},
        {[] { FieldDec(0); }, "Invalid field number. [FieldDec(0)]"},
        {[] { EXPECT_EQ(FieldAddress(6), nullptr); }, "Invalid field number. [FieldAddress(6)]"},
        {[] { EXPECT_EQ(SField(7), ""); }, "Invalid field number. [FieldAddress(7)]"},
    };
    for (const Bad& b : bad) {
        // Cleared before each call so that the code left by the previous row cannot satisfy the
        // check.
        Tzcommon::DBFError = 0;
        b.call();
        EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
        EXPECT_EQ(Tzcommon::ErrorMessage, b.message);
    }

    // With every slot handed out, a field number out of range is refused all the same, and
    // each field's address is its slot's.
    auto* whole = static_cast<uint8_t*>(FieldAddress(0));
    ASSERT_NE(whole, nullptr);
    // The value 256 matters because cut down to one byte it would be 0, which stands for the whole
    // record and would be accepted.
    for (const int n : {6, -1, 256}) {
        Tzcommon::DBFError = 0;
        EXPECT_EQ(FieldAddress(n), nullptr) << n;
        EXPECT_EQ(Tzcommon::ErrorMessage, "Invalid field number. [FieldAddress(" + std::to_string(n) + ")]");
    }
    // NAME takes a length byte and ten characters from offset 1, so QTY starts at 12 as a 4-byte
    // integer, PRICE at 16 as an 8-byte double and SEEN at 24 as one byte. DAY at 25 leaves 11
    // bytes up to the size of 36, room for a length byte and a ten-character date.
    const std::size_t slots[] = {1, 12, 16, 24, 25};  // NAME C10, QTY N5, PRICE N8.2, SEEN L, DAY D8
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(FieldAddress(n), whole + slots[n - 1]) << n;
    EXPECT_EQ(FieldAddress(0), whole);
    Select(9);
    Tzcommon::DBFError = 0;
    EXPECT_EQ(FieldAddress(1), nullptr);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecNoDatabase);
    Select(1);

    // Typed record into the record buffer and back.
    *static_cast<int32_t*>(FieldAddress(2)) = 123;
    ImportData();
    // Offset 11 skips the deletion mark and the ten characters of NAME. The number is stored
    // right-aligned in its five places.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(SelectedArea()->Table.RecBuf.data()) + 11, 5), "  123");
    ClearRecord();
    EXPECT_EQ(SField(1), std::string(10, ' '));
    Skip(0);  // reads the record again: the change was never written
    EXPECT_EQ(SField(2), "   -7");
}

// A cleared record's typed form shows every field blank in the date style of the moment,
// whatever record and style were there before.
TEST_F(WorkAreas, ClearedRecordIsBlankInTheDateStyleOfTheMoment)
{
    std::string path = Table("sighting.dbf", {Record(true, "ANGEL", 42, "3.5", 'T', "20240517")});
    ASSERT_EQ(UseIn(1, path), 0);
    struct Case {
        uint8_t style;
        bool century;
        const char* date;
    };
    // The order switches between separators and between 8 and 10 characters, and comes back to the
    // first style, so a separator or length left over from an earlier row would show.
    const Case cases[] = {
        {0, false, "  /  /  "}, {3, false, "  -  -  "}, {3, true, "  -  -    "},
        {1, false, "  .  .  "}, {0, true, "  /  /    "}, {0, false, "  /  /  "},
    };
    // Slots handed out one by one, then the whole record's (every read fills every slot).
    for (const bool whole : {false, true}) {
        if (whole) {
            ASSERT_NE(FieldAddress(0), nullptr);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.date) + (whole ? ", whole record" : ""));
            Tzcommon::DateFormat = c.style;
            Tzcommon::CenturyOn = c.century;
            // Reads the record again so that there is something to blank: it is marked deleted and
            // all its fields are filled.
            GoTop();
            ASSERT_EQ(SField(1), "ANGEL     ");
            ClearRecord();
            EXPECT_FALSE(Deleted());
            EXPECT_EQ(SField(1), std::string(10, ' '));
            EXPECT_EQ(*static_cast<const int32_t*>(FieldAddress(2)), 0);
            EXPECT_EQ(*static_cast<const double*>(FieldAddress(3)), 0.0);
            EXPECT_EQ(*static_cast<const uint8_t*>(FieldAddress(4)), 0);
            // The date is a short string, with its length in the first byte and the characters
            // after it, so its length must change with the century setting too.
            const auto* date = static_cast<const uint8_t*>(FieldAddress(5));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(date + 1), date[0]), c.date);
        }
    }
    // These settings are global, so they are put back to the plain style.
    Tzcommon::DateFormat = 0;
    Tzcommon::CenturyOn = false;
}

TEST_F(WorkAreas, MemoTableOpensWithoutTheAbsentMemoUnit)
{
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Memo});
    Tzcommon::AutoHalt = false;
    DbfFixtures::TableDef def;
    // In the dBase header 83 hexadecimal marks a table that has a memo file.
    def.Version = 0x83;
    def.Fields = {{"NAME", 'C', 10}, {"NOTES", 'M', 10}};
    // Each text is one record of 21 characters: the deletion mark, ten for NAME and ten for the
    // memo's block number, aligned to the right. Block 7 reads as "MEMO" and block 0 as "none",
    // without the memo text being needed.
    def.Records = {" ANGEL              7", " BASS               0"};
    std::string path = dir / "memo.dbf";
    DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
    ASSERT_EQ(UseIn(1, path), 0);
    EXPECT_EQ(SField(2), "MEMO");
    Skip(1);
    EXPECT_EQ(SField(2), "none");
}

// A memo unit that refuses to open any memo file.
class RefusingMemo : public TMemoRoutines {
public:
    void OpenMemo(const std::string& name) override
    {
        // The method returns nothing, so the refusal can reach the caller only through the global
        // error state.
        opened = name;
        Tzcommon::SetError(FileModel::ioFileNotFound, "no memo");
    }
    // Counted so that the test can see whether the failed open is followed by a close.
    void CloseMemo() override { ++closed; }
    void PackMemo() override {}
    int32_t RewriteMemo(uint8_t, int) override { return 0; }
    void MemoFileInfo(std::string&, uint8_t&, uint16_t&) override {}
    void MemoLines(int32_t, std::vector<std::string>&) override {}
    int32_t CopyMemo(uint8_t, int32_t) override { return 0; }
    int32_t AddMemo(const std::string&) override { return 0; }
    std::string opened;
    int closed = 0;
};

TEST_F(WorkAreas, MemoOpenFailureFreesTheArea)
{
    DbfFixtures::TableDef def;
    def.Version = 0x83;
    def.Fields = {{"NAME", 'C', 10}, {"NOTES", 'M', 10}};
    def.Records = {" ANGEL              7"};
    std::string path = dir / "memo.dbf";
    DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
    RefusingMemo memo;
    // The registry is given the address of a local object, so it must be cleared again before this
    // function ends.
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Memo, &memo);
    Select(1);
    Use(path + " ALIAS m");
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Memo, nullptr);
    // The memo unit receives the table's path without its extension.
    EXPECT_EQ(memo.opened, dir / "memo");
    // The close is called once even though the open failed, so a memo unit must put up with that.
    EXPECT_EQ(memo.closed, 1);
    // The memo unit's error code is kept, while its text "no memo" gives way to the message of
    // USE.
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioFileNotFound);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Problem opening memo file [USE(" + path + ",<@Buffer>,16)]");
    EXPECT_EQ(SelectedArea(), nullptr);
}

TEST_F(WorkAreas, EngineShutDownClosesEveryArea)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(5, path), 0);
    EngineStartup::ShutDownEngine();
    EXPECT_EQ(WorkArea[5], nullptr);
    FileModel::TFile f;
    // An exclusive open succeeds only when no other handle is left, so this checks the file itself
    // and not merely the cleared area entry.
    EXPECT_EQ(f.Open(path, FileModel::fmReadWriteExclusive), 0);  // nobody holds it any more
    // The engine was shut down in the middle of the test, so it is started again for whatever runs
    // afterwards.
    EngineTest::StartUsEngine();
}

}  // namespace

}  // namespace WorkAreaTestSource
