// The work-area dataset: a table written by python3-dbf walked through the dataset equals what
// python3-dbfread reads; navigation flags; file names; dates, numbers and writes; selecting a
// closed dataset's area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/Timedate.h"
#include "framework/runtime/text/Numbers.h"
#include "tests/dataset/DataSetFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace WorkAreaDataSetTestSource {

namespace {

using namespace DataSetTest;
using Ucommon::TTzDataSet;

// Exposes the work-area operations for the flag tests.
class TProbeDbf : public TTestDbf {
public:
    using TTzDataSet::TziGetNextRecord;
    using TTzDataSet::TziGetPriorRecord;
    using TTzDataSet::TziGetRecord;
    using TTzDataSet::TziSetToBegin;
    using TTzDataSet::TziSetToEnd;
    using TTzDataSet::TziSetToSeqNo;
};

// The tests let an outside program write the table and read it back, so a mistake shared by the
// dataset's own reading and writing cannot hide. PeerTable makes the file and Live cuts the peer's
// listing down to what a dataset that hides deleted records should show.
class WorkAreaDataSetTest : public Fixture {
protected:
    // The peer's walk table; returns its path.
    std::string PeerTable(const std::string& name = "walk.dbf")
    {
        std::string path = dir / name;
        Peer("write", path);
        return path;
    }
    // The peer puts a star at the start of a deleted record's line. An empty line is tested for
    // first, as it has no first character to look at, and is kept.
    static std::vector<std::string> Live(const std::vector<std::string>& lines)
    {
        std::vector<std::string> live;
        for (const std::string& l : lines)
            if (l.empty() || l[0] != '*')
                live.push_back(l);
        return live;
    }
};

TEST_F(WorkAreaDataSetTest, WalkEqualsThePeerWithDeletedRecordsShownAndHidden)
{
    std::string path = PeerTable();
    // Read before the dataset opens the file, so the expected lines owe nothing to it. Records 2
    // and 5 of the seven are deleted.
    std::vector<std::string> expected = Peer("read", path);
    ASSERT_EQ(expected.size(), 7u);

    TTestDbf ds;
    ds.SetDbfFileName(path);
    ds.Open();
    EXPECT_EQ(Walk(ds), expected);
    EXPECT_EQ(ds.RecordCount(), 7);

    // Set on an open dataset, the switch must take effect at once, without reopening.
    ds.SetHideDeletedRecs(true);
    EXPECT_EQ(Walk(ds), Live(expected));

    // Hiding while a deleted record is current moves on to the next visible one.
    ds.SetHideDeletedRecs(false);
    // Record 2 is deleted, so hiding it must carry the dataset on to record 3, Chromis.
    ds.SetRecNo(2);
    ASSERT_TRUE(ds.GetActiveDeleted());
    ds.SetHideDeletedRecs(true);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Chromis");

    // Backwards as well.
    std::vector<std::string> back;
    // The loop adds a line before it moves, and Bof must turn true only when a move fails at the
    // first visible record; otherwise Angelfish would be missing from the list.
    for (ds.Last(); !ds.Bof(); ds.Prior())
        back.push_back(RecordLine(ds));
    std::vector<std::string> live = Live(expected);
    EXPECT_EQ(back, std::vector<std::string>(live.rbegin(), live.rend()));
}

TEST_F(WorkAreaDataSetTest, FieldsAreTypedFromTheTable)
{
    TTestDbf ds;
    ds.SetDbfFileName(PeerTable());
    ds.Open();
    // Numeric columns split by their decimals: QTY with none becomes an integer field, PRICE with
    // two becomes a float field. Size is the dataset's own figure and is 0 for logical and date
    // fields, while len is the table's view.
    struct Case {
        const char* name;
        DB::TFieldType type;
        int size;
        char d3;
        int len, dec;
    } cases[] = {
        {"NAME", DB::ftString, 12, 'C', 12, 0}, {"QTY", DB::ftInteger, 5, 'N', 5, 0},
        {"PRICE", DB::ftFloat, 8, 'N', 8, 2},   {"SEEN", DB::ftBoolean, 0, 'L', 1, 0},
        {"DAY", DB::ftDate, 0, 'D', 10, 0},   // the engine's date text, century on
    };
    ASSERT_EQ(ds.FieldCount(), 5);
    for (const Case& c : cases) {
        DB::TField* f = ds.FieldByName(c.name);
        EXPECT_EQ(f->DataType(), c.type) << c.name;
        EXPECT_EQ(f->Size(), c.size) << c.name;
        // The second argument is the answer for a field that cannot be looked up, as the call with
        // a null field below shows. Values such as '?' and -1 cannot be mistaken for real ones.
        EXPECT_EQ(ds.D3FieldType(f, '?'), c.d3) << c.name;
        EXPECT_EQ(ds.D3FieldLen(f, -1), c.len) << c.name;
        EXPECT_EQ(ds.D3FieldDec(f, -1), c.dec) << c.name;
    }
    // The data type alone does not prove the class, so the casts check that the dataset created
    // its own field classes.
    EXPECT_NE(dynamic_cast<Ucommon::TTzIntegerField*>(ds.FieldByName("QTY")), nullptr);
    EXPECT_NE(dynamic_cast<Ucommon::TTzFloatField*>(ds.FieldByName("PRICE")), nullptr);
    EXPECT_NE(dynamic_cast<Ucommon::TTzDateField*>(ds.FieldByName("DAY")), nullptr);
    // The editing length differs from the stored one: a logical field takes 1 character in the
    // table but 5 in an editor.
    EXPECT_EQ(ds.D3EditLen(ds.FieldByName("SEEN"), 0), 5);
    EXPECT_EQ(ds.D3FieldType(nullptr, '?'), '?');
    EXPECT_EQ(ds.NumberOfDbfFields(), 5);
    StringLists::TStringList lines;
    // True sorts the lines by name, so day comes first and price third although the table begins
    // with NAME. The lines have the form that DbfFields accepts.
    ds.GetCurrentFieldList(lines, true);
    ASSERT_EQ(lines.Count(), 5);
    EXPECT_EQ(lines[0], "day, D, 10, 0");
    EXPECT_EQ(lines[2], "price, N, 8, 2");
    EXPECT_EQ(Ucommon::GetDBaseType(ds.FieldByName("PRICE")), 'N');
    EXPECT_EQ(Ucommon::GetDBaseType(nullptr), ' ');
}

// The dataset has positions before the first and after the last record, yet the engine must stand
// on a real record throughout. Flags make up the difference: after Begin the area is already on
// record 1, but a read of the current record fails and the next Next returns 1, not 3.
TEST_F(WorkAreaDataSetTest, NavigationFlagsKeepTheAreaOnRealRecords)
{
    TProbeDbf ds;
    ds.SetDbfFileName(PeerTable());
    ds.Open();
    ds.SetHideDeletedRecs(true);   // visible: 1, 3, 4, 6, 7
    enum Op { Begin, End, Next, Prior, Current, SeqNo };
    // Code 0 means done, 1402 the beginning and 1403 the end. A number past the end, like 99,
    // leaves the area on record 7 with the end flag set. Number 0 moves nothing: the area stays on
    // 7, so the following Next runs into the end.
    struct Step {
        Op op;
        int arg;
        int code;
        int recNo;       // record read (0: none)
        int areaRecNo;   // where the engine stands afterwards
    } steps[] = {
        {Begin, 0, 0, 0, 1},      {Current, 0, 1402, 0, 1}, {Next, 0, 0, 1, 1},       {Next, 0, 0, 3, 3},
        {Prior, 0, 0, 1, 1},      {Prior, 0, 1402, 0, 1},   {Prior, 0, 1402, 0, 1},   {Next, 0, 0, 1, 1},
        {End, 0, 0, 0, 7},        {Current, 0, 1403, 0, 7}, {Prior, 0, 0, 7, 7},      {Next, 0, 1403, 0, 7},
        {Next, 0, 1403, 0, 7},    {Prior, 0, 0, 7, 7},      {Prior, 0, 0, 6, 6},      {SeqNo, 3, 0, 0, 3},
        {Current, 0, 0, 3, 3},    {SeqNo, 99, 0, 0, 7},     {Current, 0, 1403, 0, 7}, {Prior, 0, 0, 7, 7},
        {SeqNo, 0, 0, 0, 7},      {Next, 0, 1403, 0, 7},
    };
    const char* names[] = {"Begin", "End", "Next", "Prior", "Current", "SeqNo"};
    int i = 0;
    for (const Step& s : steps) {
        // Cleared for each step, so that a step which reads no record must leave the number at 0.
        int recNo = 0, code = 0;
        std::vector<char> buffer(256);
        switch (s.op) {
        case Begin: code = ds.TziSetToBegin(); break;
        case End: code = ds.TziSetToEnd(); break;
        case Next: code = ds.TziGetNextRecord(buffer.data(), recNo); break;
        case Prior: code = ds.TziGetPriorRecord(buffer.data(), recNo); break;
        case Current: code = ds.TziGetRecord(buffer.data(), recNo); break;
        case SeqNo: code = ds.TziSetToSeqNo(s.arg); break;
        }
        // The counter starts at 0 and the operation's name is added, so a failure can be found in
        // the table above.
        SCOPED_TRACE("step " + std::to_string(i++) + " " + names[s.op]);
        EXPECT_EQ(code, s.code);
        EXPECT_EQ(recNo, s.recNo);
        EXPECT_EQ(Dbf4::RecNo(), s.areaRecNo);
        // The engine's own end-of-file state must not be reached in any step; the end is known
        // from the dataset's flag alone.
        EXPECT_FALSE(Dbf4::dEOF());
    }
}

TEST_F(WorkAreaDataSetTest, FileNamesAreTrimmedAndGetTheirExtension)
{
    // The extension is added when the last part of the path has no dot. "fishdata." has one and is
    // left as it is, while the dot in the folder name v1.2 does not count. A blank name becomes
    // empty and gets no extension.
    struct Case {
        const char* in;
        const char* stored;
    } cases[] = {
        {"  fishdata  ", "fishdata.DBF"},
        {"fishdata.", "fishdata."},
        {"sighting.dbf", "sighting.dbf"},
        {"/data/v1.2/date-loc", "/data/v1.2/date-loc.DBF"},
        {"   ", ""},
    };
    TTestDbf ds;
    for (const Case& c : cases) {
        ds.SetDbfFileName(c.in);
        EXPECT_EQ(ds.DbfFileName(), c.stored) << c.in;
    }
    ds.SetDbfFileName("");
    // The open must be refused before the dataset becomes active. FAIL is reached only if no
    // exception came.
    try {
        ds.Open();
        FAIL();
    } catch (const Exceptions::Exception& e) {
        EXPECT_STREQ(e.what(), "Missing DbfFilename property");
    }
    EXPECT_FALSE(ds.Active());
}

TEST_F(WorkAreaDataSetTest, NewFileNameReopensAnOpenDataset)
{
    std::string first = PeerTable("first.dbf");
    std::string second = dir / "second";
    // The name will be given without an extension and completed with .DBF in upper case, so the
    // file is written under exactly that name for systems that tell the cases apart.
    Peer("write", second + ".DBF");
    TTestDbf ds;
    ds.SetDbfFileName(first);
    ds.Open();
    // Moved off the first record, so that finding record 1 afterwards proves the new table was
    // opened afresh.
    ds.SetRecNo(3);
    ds.SetDbfFileName(second);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.DbfFileName(), second + ".DBF");
    EXPECT_EQ(ds.RecNo(), 1);
    // Loading puts off the usual close and reopen on a change of name.
    ds.Loading = true;
    ds.SetDbfFileName(first);
    EXPECT_TRUE(ds.Active());   // while loading nothing closes
}

TEST_F(WorkAreaDataSetTest, OpenFailureCarriesTheEngineMessage)
{
    TTestDbf ds;
    ds.SetDbfFileName(dir / "missing.dbf");
    try {
        ds.Open();
        FAIL();
    } catch (const Exceptions::Exception& e) {
        std::string text = e.what();
        // Searching backwards from position 0 can match at the start alone, so this tests the
        // prefix. The file name is looked for in lower case, as its spelling in the engine's
        // message may differ.
        EXPECT_EQ(text.rfind("Dataset error: Error # ", 0), 0u) << text;
        EXPECT_NE(Strings::LowerCaseAscii(text).find("missing.dbf"), std::string::npos) << text;
    }
    EXPECT_FALSE(ds.Active());
    // A failed open must not keep a work area.
    EXPECT_EQ(ds.WorkAreaNo(), 0);
}

// Engine calls act on whichever area is current, so a closed dataset that carried on after its
// error would move or write somebody else's table. Another table is opened in area 1 at record 2
// to catch that.
TEST_F(WorkAreaDataSetTest, ClosedDatasetStopsAfterRecordingItsError)
{
    std::string path = PeerTable();
    Dbf4::Select(1);
    Dbf4::Use(path);
    Dbf4::Go(2);
    ASSERT_EQ(Tzcommon::DBFError, 0);
    TTestDbf ds;   // never opened
    // The code comes back as the result and also stays in DBFError, and the application is asked
    // to terminate.
    EXPECT_EQ(ds.SafeGo(4), 1103);
    EXPECT_EQ(Tzcommon::DBFError, 1103);
    EXPECT_NE(Tzcommon::ErrorMessage.find("Database is not open [TestDbf.SafeGo]"), std::string::npos)
        << Tzcommon::ErrorMessage;
    EXPECT_TRUE(RuntimeHooks::ApplicationTerminating());
    // The other table was neither moved nor written.
    EXPECT_EQ(Dbf4::CurrentArea(), 1);
    EXPECT_EQ(Dbf4::RecNo(), 2);
    // Asked on a closed dataset, this answers true and leaves the current area alone, as the
    // record number checked next shows.
    EXPECT_TRUE(ds.s_IsEmptyDbf());
    EXPECT_EQ(Dbf4::RecNo(), 2);
    EXPECT_EQ(Peer("read", path).size(), 7u);
}

TEST_F(WorkAreaDataSetTest, WritesGoThroughTheTypedRecord)
{
    std::string path = PeerTable();
    {
        // The block ends the dataset's life before the peer reads, so the final check sees the
        // file as it is left after closing.
        TTestDbf ds;
        ds.SetDbfFileName(path);
        ds.SetHideDeletedRecs(true);
        ds.Open();
        ds.SetRecNo(3);
        ds.Edit();
        ds.FieldByName("NAME")->SetAsString("Chub");
        ds.FieldByName("QTY")->SetAsInteger(77);
        // 10.125 has an exact binary value and lies halfway between two prices, so it shows the
        // direction of the rounding: up, to 10.13.
        ds.FieldByName("PRICE")->SetAsFloat(10.125);   // rounded to the field's decimals
        ds.FieldByName("SEEN")->SetAsBoolean(false);
        // Clearing the date stores a blank, which the peer prints as nothing after the last bar.
        ds.FieldByName("DAY")->Clear();
        ds.Post();
        EXPECT_EQ(ds.FieldByName("PRICE")->AsFloat(), 10.13);
        EXPECT_TRUE(ds.FieldByName("DAY")->IsNull());

        // Inserting appends at the end, wherever the dataset stands.
        ds.SetRecNo(1);
        // Records keep their physical order, so an insert at record 1 still becomes record 8. The
        // counter shows one append, so the earlier edit was not taken for one.
        ds.Insert();
        ds.FieldByName("NAME")->SetAsString("Hamlet");
        ds.FieldByName("QTY")->SetAsInteger(8);
        ds.FieldByName("DAY")->SetAsDateTime(DateTimes::EncodeDate(2001, 9, 30));
        ds.Post();
        EXPECT_EQ(ds.RecNo(), 8);
        EXPECT_EQ(ds.appends, 1);

        // Deleting with deleted records hidden: the record stays shown, marked, and the next
        // move passes over it.
        ds.SetRecNo(4);
        ds.Delete();
        EXPECT_TRUE(ds.GetActiveDeleted());
        // Record 4 has just been marked and record 5 was deleted from the start, so the move lands
        // on 6. Going back passes over both again and ends at 3, now named Chub.
        ds.Next();
        EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Filefish");
        ds.Prior();
        EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Chub");
    }
    std::vector<std::string> lines = Peer("read", path);
    ASSERT_EQ(lines.size(), 8u);
    // Lines count from 0, so this is record 3. The last line belongs to the inserted record, whose
    // price and logical value were not set and read as 0.00 and F.
    EXPECT_EQ(lines[2], " Chub|77|10.13|F|");
    EXPECT_EQ(lines[3][0], '*');
    EXPECT_EQ(lines[7], " Hamlet|8|0.00|F|2001-09-30");
}

TEST_F(WorkAreaDataSetTest, RestoringADeletedRecordClearsItsMark)
{
    std::string path = PeerTable();
    TTestDbf ds;
    ds.SetDbfFileName(path);
    ds.Open();
    int before = 0, after = 0;
    // Both events are counted to see that a restore fires them once each; the counts are checked
    // before the record is marked again.
    ds.BeforeRestore = [&](DB::TDataSet&) { ++before; };
    ds.AfterRestore = [&](DB::TDataSet&) { ++after; };
    ds.SetRecNo(2);
    ASSERT_TRUE(ds.GetActiveDeleted());
    // The engine grid finds the mark through the dataset it is linked to.
    auto* source = dynamic_cast<const Atzgrids::TDeletedRecordSource*>(static_cast<DB::TDataSet*>(&ds));
    // The grid knows the dataset by its general base class and asks for this interface by a cast.
    // A null result would mean that it could not show the marks.
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->GetActiveDeleted());
    ds.SetActiveDeleted(false);
    EXPECT_FALSE(ds.GetActiveDeleted());
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    // The same setter also marks a record. The peer reads while the dataset is still open, so the
    // mark must already be in the file.
    ds.SetActiveDeleted(true);
    EXPECT_EQ(Peer("read", path)[1][0], '*');
}

// Dates travel through the engine's own date texts in its current style and century, so a
// framework short date format that the style cannot read no longer blanks them.
TEST_F(WorkAreaDataSetTest, DatesSurviveEveryStyleAndForeignShortFormats)
{
    // The short formats are chosen to disagree with the engine's style: style 5 is dd.mm.yyyy, but
    // its row puts the month first. The row without the century has just two digits to carry, so
    // 24 and 31 must come back as 2024 and 2031.
    struct Case {
        uint8_t style;
        bool century;
        const char* shortFormat;
    } cases[] = {
        {0, true, "yyyy-MM-dd"},
        {5, true, "M/d/yy"},
        {1, true, "dd.MM.yyyy"},
        {2, false, "yyyy/MM/dd"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortFormat);
        // Each round writes to its table, so it gets a file of its own.
        std::string path = PeerTable("dates" + std::to_string(round++) + ".dbf");
        // These settings are shared by the whole program and must stand before the open, as the
        // date text's length and order depend on them.
        Tzcommon::CenturyOn = c.century;
        Tzcommon::Set_Date(c.style);
        Numbers::FormatSettings.ShortDateFormat = c.shortFormat;
        {
            TTestDbf ds;
            ds.SetDbfFileName(path);
            ds.Open();
            DB::TField* day = ds.FieldByName("DAY");
            int y, m, d;
            ASSERT_TRUE(DateTimes::DecodeDate(day->AsDateTime(), y, m, d));
            // The date is folded into one number for the comparison: 2024 * 10000 + 5 * 100 + 17.
            EXPECT_EQ(y * 10000 + m * 100 + d, 20240517);
            ds.Edit();
            day->SetAsDateTime(DateTimes::EncodeDate(2031, 12, 24));
            ds.Post();
            // Record 4 has a blank date, which must stay null under any style and not turn into a
            // real day.
            ds.SetRecNo(4);
            EXPECT_TRUE(day->IsNull());
        }
        EXPECT_EQ(Peer("read", path)[0], " Angelfish|1|1.25|T|2031-12-24");
    }
    // The last round turns the century off, so it is put back on.
    Tzcommon::Set_Century_On();
}

TEST_F(WorkAreaDataSetTest, DateFieldTextInTheEngineStyle)
{
    Tzcommon::Set_Date(5);   // dd.mm.yyyy
    TTestDbf ds;
    ds.SetDbfFileName(PeerTable());
    ds.Open();
    DB::TField* day = ds.FieldByName("DAY");
    ds.Edit();
    // Day and month are both below 13, so a wrong order would still give a valid date. Only day
    // first yields 20250403.
    day->SetAsString("03.04.2025");
    int y, m, d;
    DateTimes::DecodeDate(day->AsDateTime(), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20250403);
    day->SetAsString("  .  .    ");   // the style's blank date clears the field
    EXPECT_TRUE(day->IsNull());
    EXPECT_THROW(day->SetAsString("no date"), Exceptions::EConvertError);
    // The edits were made to test the conversion; cancelling keeps them out of the table.
    ds.Cancel();
    // With false an impossible day such as 31 February gives 0 without an exception. An empty text
    // gives 0 even with true.
    EXPECT_EQ(Ucommon::TzStrToDatePrim("31.02.2024", false), 0);
    EXPECT_EQ(Ucommon::TzStrToDatePrim("", true), 0);
}

TEST_F(WorkAreaDataSetTest, EmptyTableOpensAtEofAndTakesAnAppend)
{
    std::string path = dir / "empty.dbf";
    TTestDbf ds;
    ds.SetDbfFileName(path);
    ds.DbfFields().Add("name, C, 10, 0");
    ds.DbfFields().Add("qty, N, 4, 0");
    // The same dataset first creates the file from its field lines and then opens it; the open
    // needs no other preparation.
    ASSERT_TRUE(ds.CreateTheDatabase());
    ds.Open();
    // With no records the dataset is at its end and empty at once, but it must still accept an
    // append.
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecordCount(), 0);
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("Sergeant");
    ds.FieldByName("QTY")->SetAsInteger(12);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    // Moving to the first record makes the checks below read the row after a navigation, not
    // straight after the post.
    ds.First();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Sergeant");
    EXPECT_EQ(ds.FieldByName("QTY")->AsInteger(), 12);
}

}  // namespace

namespace {

using namespace DataSetTest;

// These tests move or change the work area directly through the engine and then see what the
// dataset makes of it. Each needs a single table, so the file name is fixed.
class WorkAreaSyncTest : public Fixture {
protected:
    std::string PeerTable()
    {
        std::string path = dir / "sync.dbf";
        Peer("write", path);
        return path;
    }
};

TEST_F(WorkAreaSyncTest, SyncControlsFollowsTheWorkArea)
{
    TTestDbf ds;
    ds.SetDbfFileName(PeerTable());
    ds.Open();
    // The handler is set after the open, so the count covers the synchronisation alone.
    int scrolls = 0;
    ds.AfterScroll = [&](DB::TDataSet&) { ++scrolls; };
    ds.Edit();
    // Direct engine calls act on the current area, so the dataset's area must be selected before
    // Go.
    ASSERT_TRUE(ds.SelectThisArea("test"));
    Dbf4::Go(6);
    // The dataset takes over the area's record 6, gives up the edit in progress and reports one
    // scroll.
    ds.SyncControls();
    EXPECT_EQ(ds.State(), DB::dsBrowse);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Filefish");
    EXPECT_EQ(ds.RecNo(), 6);
    EXPECT_EQ(scrolls, 1);
    // Going on to Goby, record 7, shows that the dataset's own position moved too and not just the
    // displayed values.
    ds.Next();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Goby");

    // With an engine error pending nothing moves.
    Dbf4::Go(1);
    // Any code other than 0 would do as a pending error. The area now stands on record 1, but the
    // dataset must keep showing Goby.
    Tzcommon::DBFError = 212;
    ds.SyncControls();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Goby");
    // Cleared before the dataset is destroyed, so its closing does not run under the made-up
    // error.
    Tzcommon::DBFError = 0;
}

TEST_F(WorkAreaSyncTest, SyncBuffersShowTheAreaWithoutMovingTheDataset)
{
    TTestDbf ds;
    ds.SetDbfFileName(PeerTable());
    ds.Open();
    ASSERT_TRUE(ds.SelectThisArea("test"));
    Dbf4::Go(3);
    // The fields show record 3 of the area while the dataset still counts itself on record 1.
    // SyncBuffersX brings its own record back, so the two calls belong together in this order.
    ds.SyncBuffers();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Chromis");
    ds.SyncBuffersX();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Angelfish");
}

TEST_F(WorkAreaSyncTest, RefreshingControlsEditsTheTypedRecord)
{
    TTestDbf ds;
    ds.SetDbfFileName(PeerTable());
    ds.Open();
    // Puts the dataset into edit mode; the matching End call takes over what has changed in the
    // typed record in between.
    ds.BeginRefreshingControls();
    EXPECT_EQ(ds.State(), DB::dsEdit);
    ASSERT_TRUE(ds.SelectThisArea("test"));
    // A command changes the typed record behind the dataset's back...
    int32_t qty = 4321;
    // The typed record holds QTY as a 32-bit integer, so exactly four bytes are copied to the
    // field's address. This goes round the dataset, which learns of the change only in
    // EndRefreshingControls.
    std::memcpy(Dbf4::FieldAddress(Dbf4::FieldNo("QTY")), &qty, sizeof qty);
    ds.EndRefreshingControls();
    // ...and the controls see it as an unsaved change.
    EXPECT_EQ(ds.FieldByName("QTY")->AsInteger(), 4321);
    // The changed value must count as modified, so that the post writes it to the file.
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(Peer("read", ds.DbfFileName())[0], " Angelfish|4321|1.25|T|2024-05-17");
}

TEST_F(WorkAreaSyncTest, AllRecordsHiddenLooksEmpty)
{
    std::string path = dir / "gone.dbf";
    {
        // The first dataset does not hide deleted records, so it can mark one and still step on to
        // the next. It is gone before the second one opens the file.
        TTestDbf ds;
        ds.SetDbfFileName(path);
        ds.DbfFields().Add("name, C, 10, 0");
        ASSERT_TRUE(ds.CreateTheDatabase());
        ds.Open();
        for (const char* n : {"a", "b"}) {
            ds.Append();
            ds.FieldByName("NAME")->SetAsString(n);
            ds.Post();
        }
        for (ds.First(); !ds.Eof(); ds.Next())
            ds.Delete();
    }
    TTestDbf ds;
    ds.SetDbfFileName(path);
    ds.SetHideDeletedRecs(true);
    ds.Open();
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.IsEmpty());
    // The search from the other end must find nothing either, and must not settle on a hidden
    // record.
    ds.Last();
    EXPECT_TRUE(ds.IsEmpty());
    ds.Append();
    ds.FieldByName("NAME")->SetAsString("c");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "c");
    // The two hidden records still take up numbers 1 and 2, so the new one is 3.
    EXPECT_EQ(ds.RecNo(), 3);
}

TEST_F(WorkAreaSyncTest, TwoDigitYearsTakeTheEpochWindow)
{
    Tzcommon::Set_Century_Off();
    Tzcommon::Set_Date(0);
    // Two-digit years fall between 1956 and 2055: 56 becomes 1956 and 55 becomes 2055. The blank
    // date in the style's form gives 0.
    struct Case {
        const char* text;
        int ymd;
    } cases[] = {{"05/17/24", 20240517}, {"05/17/56", 19560517}, {"12/31/55", 20551231}, {"  /  /  ", 0}};
    for (const Case& c : cases) {
        DB::TDateTime t = Ucommon::TzStrToDatePrim(c.text, false);
        int ymd = 0;
        // Zero stands for no date, so it is not decoded and the expected number stays 0.
        if (t != 0) {
            int y, m, d;
            DateTimes::DecodeDate(t, y, m, d);
            ymd = y * 10000 + m * 100 + d;
        }
        EXPECT_EQ(ymd, c.ymd) << c.text;
    }
}

TEST_F(WorkAreaSyncTest, DataLinkAsksTheDatasetForTheTablesView)
{
    TTestDbf ds;
    ds.SetDbfFileName(PeerTable());
    DB::TDataSource source(&ds);
    Ucommon::TTzDataLink link;
    link.SetDataSource(&source);
    // Three rows are kept for drawing, so that row 1 exists when the link switches to it below.
    // The link is set up before the open and must pick up the table from there.
    link.SetBufferCount(3);
    ds.Open();
    // The link answers for the field set last, which is why the same questions are asked again
    // after switching to SEEN.
    link.SetTzField(ds.FieldByName("PRICE"));
    EXPECT_EQ(link.D3FieldType(), 'N');
    EXPECT_EQ(link.D3FieldDec(), 2);
    EXPECT_EQ(link.D3FieldLen(), 8);
    EXPECT_EQ(link.D3EditLen(), 8);
    link.SetTzField(ds.FieldByName("SEEN"));
    EXPECT_EQ(link.D3EditLen(), 5);
    // Drawing another row passes that row to the typed record.
    link.SwitchActiveRecord(1);
    ASSERT_TRUE(ds.SelectThisArea("test"));
    // Row 1 is record 2, Bass, which shows because deleted records are not hidden here. Just the
    // beginning is compared, as the column is 12 wide and longer than the name.
    EXPECT_EQ(Dbf4::SField(Dbf4::FieldNo("NAME")).substr(0, 4), "Bass");
    // Switching back must bring row 0 into the typed record again, or code that runs after the
    // drawing would read the wrong fish.
    link.SwitchActiveRecord(0);
    EXPECT_EQ(Dbf4::SField(Dbf4::FieldNo("NAME")).substr(0, 9), "Angelfish");
}

}  // namespace

}  // namespace WorkAreaDataSetTestSource
