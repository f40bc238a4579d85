// The primitive dataset bridge over a scripted in-memory store: result codes to exceptions,
// buffer layout, calculated fields, the state stack, bookmarks, Lookup and closed datasets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/dataset/Tzprimds.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PrimDatasetTestSource {

namespace {

using namespace DB;
using Tzprimds::TTzPrimDataset;

// A store of (ID, NAME) rows.  Record area: int32 ID, then NAME as 8 characters and a zero.
// Positions: 0 before the first row, 1..n a row, n + 1 after the last.
class FakeStore : public TTzPrimDataset {
public:
    // One stored row. Names that come in through the record area are at most 8 characters, because
    // FromArea reads no further.
    struct Row {
        int32_t id;
        std::string name;
    };
    static constexpr int NameSize = 8;
    // 4 + 8 + 1 = 13 bytes. The last one stays zero, so the name can be read as a C string even
    // when it fills all 8 characters.
    static constexpr uint16_t AreaSize = 4 + NameSize + 1;

    std::vector<Row> rows;
    int pos = 0;
    // The code that TziOpenDataset answers; a test sets it to something other than 0 to make Open
    // fail.
    int openCode = 0;
    int locateCalls = 0;

    // Closing has to happen here, while the overrides below still exist; in the base destructor
    // virtual calls would no longer reach this class.
    ~FakeStore() override { Close(); }

    // Exposes the protected protocol to the tests.
    using TTzPrimDataset::GetRecord;
    using TTzPrimDataset::ActiveBuffer;
    int Store(int code) { return code; }
    std::string Name0() const { return ActiveBuffer() ? std::string(ActiveBuffer() + 4) : std::string(); }

protected:
    std::string DatasetError(int code) override { return "store error " + std::to_string(code); }
    void InternalInitFieldDefs() override
    {
        // Cleared first so that a second call does not list the fields twice. The order matters:
        // ID becomes field 1 and NAME field 2, and TziGetField and TziPutField tell them apart by
        // that number.
        FieldDefs().Clear();
        FieldDefs().Add("ID", ftInteger);
        FieldDefs().Add("NAME", ftString, NameSize);
    }
    // Stands before the first row, so that the next forward step lands on row 1; TziSetToEnd
    // mirrors it behind the last row.
    int TziSetToBegin() override { pos = 0; return 0; }
    int TziSetToEnd() override { pos = static_cast<int>(rows.size()) + 1; return 0; }
    int TziOpenDataset() override { return openCode; }
    int TziCloseDataset() override { return 0; }
    int TziGetRecordCount() override { return static_cast<int>(rows.size()); }
    int TziForceReread() override { return 0; }
    // The new row goes last and becomes the current one, so the dataset finds itself on the record
    // it has just written.
    int TziAppendRecord(char* b) override
    {
        rows.push_back(FromArea(b));
        pos = static_cast<int>(rows.size());
        return 0;
    }
    // The store has no insert position of its own, so an inserted row lands at the end as well.
    int TziInsertRecord(char* b) override { return TziAppendRecord(b); }
    // Needs a current row. The position keeps its number and so names the row that followed. After
    // the last row is deleted it steps back, from 4 to 3 of the three left; in an emptied store it
    // becomes 0, before the first row.
    int TziDeleteRecord() override
    {
        rows.erase(rows.begin() + (pos - 1));
        if (pos > static_cast<int>(rows.size()))
            pos = static_cast<int>(rows.size());
        return 0;
    }
    int TziInitRecord(char*) override { return 0; }
    int TziModifyRecord(char* b, bool) override
    {
        // Uses at(), so a position off the rows throws instead of writing outside the vector.
        rows.at(static_cast<std::size_t>(pos - 1)) = FromArea(b);
        return 0;
    }
    uint16_t TziGetRecordSize() override { return AreaSize; }
    Tzprimds::TziOpenType TziOpenMode() override { return Tzprimds::tziReadWrite; }
    // Reads the current row without moving. A null buffer just checks the position, and n is left
    // untouched when the answer is tziBof or tziEof.
    int TziGetRecord(char* b, int& n) override
    {
        if (pos < 1)
            return Tzprimds::tziBof;
        if (pos > static_cast<int>(rows.size()))
            return Tzprimds::tziEof;
        if (b)
            ToArea(rows[static_cast<std::size_t>(pos - 1)], b);
        n = pos;
        return 0;
    }
    int TziGetNextRecord(char* b, int& n) override
    {
        // Moves first, then reads. The position stops at n + 1: with 4 rows it goes from 4 to 5
        // and stays there on further calls, so a single step back reaches row 4 again.
        if (pos <= static_cast<int>(rows.size()))
            ++pos;
        return TziGetRecord(b, n);
    }
    int TziGetPriorRecord(char* b, int& n) override
    {
        // Stops at 0 in the same way, so one step forward from there gives row 1.
        if (pos >= 1)
            --pos;
        return TziGetRecord(b, n);
    }
    int TziGetField(TField* f, char* rec, char* dest, bool& blank) override
    {
        blank = false;
        // Without a destination the caller merely asks whether the field is blank, and this store
        // has no blank values.
        if (!dest)
            return 0;
        if (f->FieldNo() == 1)
            std::memcpy(dest, rec, 4);
        else
            std::strncpy(dest, rec + 4, NameSize + 1);
        // The copy above takes 9 bytes, the 8 of the name and its closing zero, so the destination
        // needs room for both.
        return 0;
    }
    int TziPutField(TField* f, char* rec, const char* src) override
    {
        if (f->FieldNo() == 1) {
            // A null source stores 0 for ID and an empty text for NAME, since the area has no
            // place for a null mark.
            int32_t v = 0;
            if (src)
                std::memcpy(&v, src, 4);
            std::memcpy(rec, &v, 4);
        } else {
            // The 9 bytes are cleared before at most 8 are copied. This keeps the closing zero and
            // removes the rest of a longer old name.
            std::memset(rec + 4, 0, NameSize + 1);
            if (src)
                std::strncpy(rec + 4, src, NameSize);
        }
        return 0;
    }
    int TziSetToSeqNo(int n) override
    {
        // A refused number returns before the position is changed, which
        // RefusedRecordNumberLeavesThePosition relies on. Numbers below 1 are answered with tziEof
        // too.
        if (n < 1 || n > static_cast<int>(rows.size()))
            return Tzprimds::tziEof;
        pos = n;
        return 0;
    }
    // Compares the value with ID whatever key fields or options are passed, so tests can search by
    // ID alone. The position moves only on a match and only when sync is set.
    bool TziLocateRecord(const std::string&, const Variant& v, TLocateOptions, bool sync) override
    {
        ++locateCalls;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == v.AsInteger()) {
                if (sync)
                    pos = static_cast<int>(i) + 1;
                return true;
            }
        return false;
    }
    // A bookmark is the position as a 4-byte integer. It names a place and not a row: after a
    // deletion before it, the same bookmark leads to a different row.
    uint16_t TziGetBookmarkSize() override { return 4; }
    int TziSetToBookmark(const void* b) override
    {
        int32_t n;
        // Copied bytewise, because the caller's buffer need not be aligned for an int32_t.
        std::memcpy(&n, b, 4);
        return TziSetToSeqNo(n);
    }
    int TziGetBookmark(char* d) override
    {
        int32_t n = pos;
        std::memcpy(d, &n, 4);
        return 0;
    }
    int TziCompareBookmarks(const void* a, const void* b, int& r) override
    {
        int32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        r = x < y ? -1 : x > y ? 1 : 0;
        return 0;
    }

private:
    static Row FromArea(const char* b)
    {
        Row r;
        std::memcpy(&r.id, b, 4);
        // strnlen keeps the read within the 8 name bytes even when no zero follows them.
        r.name = std::string(b + 4, strnlen(b + 4, NameSize));
        return r;
    }
    static void ToArea(const Row& r, char* b)
    {
        std::memcpy(b, &r.id, 4);
        // Clears what an earlier row left in the buffer; otherwise BASS written over CHROMIS would
        // read as BASSMIS.
        std::memset(b + 4, 0, NameSize + 1);
        std::memcpy(b + 4, r.name.data(), std::min<std::size_t>(r.name.size(), NameSize));
    }
};

class PrimDatasetTest : public ::testing::Test {
protected:
    // Fills the rows but leaves the dataset closed, so each test decides when to open it and some
    // can check the closed state.
    void SetUp() override { ds.rows = {{10, "ANGEL"}, {20, "BASS"}, {30, "CHROMIS"}, {40, "DAMSEL"}}; }
    std::vector<int> WalkIds()
    {
        std::vector<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids.push_back(ds.FieldByName("ID")->AsInteger());
        return ids;
    }
    FakeStore ds;
};

TEST_F(PrimDatasetTest, CheckTurnsCodesIntoTheirTexts)
{
    // The first four codes have texts of the bridge itself, while 5 is passed on to the store's
    // DatasetError and its text follows the common prefix.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {1401, "Dataset error: 1401"},
        {1402, "Dataset error: 1402"},
        {1403, "Dataset error: 1403"},
        {1404, "Missing DbfFilename property"},
        {5, "Dataset error: store error 5"},
    };
    EXPECT_NO_THROW(ds.Check(0));
    for (const Case& c : cases) {
        try {
            ds.Check(c.code);
            ADD_FAILURE() << "no exception for " << c.code;
        } catch (const Tzprimds::EDatasetError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST_F(PrimDatasetTest, FailedOpenRaisesAndStaysClosed)
{
    ds.openCode = Tzprimds::tziNoFileName;
    EXPECT_THROW(
        {
            try {
                ds.Open();
            } catch (const Exceptions::Exception& e) {
                EXPECT_STREQ(e.what(), "Missing DbfFilename property");
                // Thrown again so that the inner block checks the text and EXPECT_THROW around it
                // the type.
                throw;
            }
        },
        Tzprimds::EDatasetError);
    EXPECT_FALSE(ds.Active());
    // After the failure the same object must open normally, so the failed attempt may leave
    // nothing half open.
    ds.openCode = 0;
    ds.Open();
    EXPECT_TRUE(ds.Active());
}

TEST_F(PrimDatasetTest, ClosedDatasetRefusesCountsAndAnswersBookmarkQueries)
{
    EXPECT_THROW(ds.RecordCount(), EDatabaseError);
    EXPECT_THROW(ds.RecNo(), EDatabaseError);
    int32_t a = 1, b = 2;
    EXPECT_FALSE(ds.BookmarkValid(&a));
    // These two would compare as -1 in an open dataset, so 0 shows that the store is not asked
    // while closed. Null is still settled without it: two nulls are equal, and a null sorts after
    // a real bookmark.
    EXPECT_EQ(ds.CompareBookmarks(&a, &b), 0);
    EXPECT_EQ(ds.CompareBookmarks(nullptr, nullptr), 0);
    EXPECT_EQ(ds.CompareBookmarks(&a, nullptr), -1);
    EXPECT_EQ(ds.CompareBookmarks(nullptr, &a), 1);
}

TEST_F(PrimDatasetTest, WalksBothWaysAndKnowsRecordNumbers)
{
    ds.Open();
    EXPECT_EQ(WalkIds(), (std::vector<int>{10, 20, 30, 40}));
    std::vector<int> back;
    for (ds.Last(); !ds.Bof(); ds.Prior())
        back.push_back(ds.FieldByName("ID")->AsInteger());
    EXPECT_EQ(back, (std::vector<int>{40, 30, 20, 10}));
    // Stepping back from the first record raises Bof but keeps that record current, so the number
    // is 1 and not 0.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.RecordCount(), 4);
    int32_t a = 1, b = 3;
    EXPECT_EQ(ds.CompareBookmarks(&a, &b), -1);
    EXPECT_TRUE(ds.BookmarkValid(&b));
    // Only 4 rows exist, so the store refuses position 9 and the bookmark counts as not valid.
    int32_t beyond = 9;
    EXPECT_FALSE(ds.BookmarkValid(&beyond));
}

TEST_F(PrimDatasetTest, ReadingPastTheEndIsEofNotAnError)
{
    ds.Open();
    ds.Last();
    std::vector<char> buffer(64);
    // One step from the last row takes the store to position 5, whose tziEof must come back as
    // grEOF and not as an exception.
    EXPECT_EQ(ds.GetRecord(buffer.data(), gmNext, true), grEOF);
    ds.First();
    EXPECT_EQ(ds.GetRecord(buffer.data(), gmPrior, true), grBOF);
}

TEST_F(PrimDatasetTest, RefusedRecordNumberLeavesThePosition)
{
    ds.Open();
    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 30);
    // The store answers this with an error code, but the request is dropped quietly and the
    // current record stays as it was.
    EXPECT_NO_THROW(ds.SetRecNo(99));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 30);
}

TEST_F(PrimDatasetTest, EditsAndAppendsReachTheStore)
{
    ds.Open();
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("BARRACUDA");   // cut to 8
    ds.Post();
    // Looks into the store directly, so the cut name cannot come from the dataset's own buffer.
    EXPECT_EQ(ds.rows[1].name, "BARRACUD");
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(50);
    ds.FieldByName("NAME")->SetAsString("EEL");
    ds.Post();
    // An assertion that stops the test, because the next line reads the fifth row.
    ASSERT_EQ(ds.rows.size(), 5u);
    EXPECT_EQ(ds.rows[4].id, 50);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 50);
    EXPECT_EQ(WalkIds(), (std::vector<int>{10, 20, 30, 40, 50}));
    ds.SetRecNo(1);
    ds.Delete();
    EXPECT_EQ(WalkIds(), (std::vector<int>{20, 30, 40, 50}));
}

TEST_F(PrimDatasetTest, WritingOutsideEditIsRefusedBeforeTheStore)
{
    ds.Open();
    try {
        // Still in browse mode, so the state is what refuses the write here. The second attempt is
        // made in edit mode, where the field's own ReadOnly is the reason.
        ds.FieldByName("NAME")->SetAsString("X");
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
    }
    ds.FieldByName("NAME")->ReadOnly = true;
    ds.Edit();
    try {
        ds.FieldByName("NAME")->SetAsString("X");
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'NAME' cannot be modified");
    }
    ds.Cancel();
    EXPECT_EQ(ds.rows[0].name, "ANGEL");
}

TEST_F(PrimDatasetTest, TwoPushedStatesComeBackInOrder)
{
    ds.Open();
    ASSERT_EQ(ds.DisableCount(), 0);
    ds.PushState();   // record 1, browse, not modified
    ds.Next();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("CHANGED");
    ASSERT_TRUE(ds.Modified());
    // The second push saves a record in the middle of an edit. Each push also disables the
    // controls once more, so the count rises along with the stack.
    ds.PushState();   // record 2, edit, modified, the changed buffer
    EXPECT_EQ(ds.PushedStateCount(), 2);
    EXPECT_EQ(ds.DisableCount(), 2);

    ds.PopState();
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_TRUE(ds.Modified());
    EXPECT_EQ(ds.RecNo(), 2);
    // This text was not posted, so it can come only from the saved buffer and not from a fresh
    // read of the store.
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "CHANGED");
    EXPECT_EQ(ds.DisableCount(), 1);

    ds.PopState();
    EXPECT_EQ(ds.State(), dsBrowse);
    // The unposted change of record 2 must not leak into the state pushed first, which was
    // browsing record 1 unmodified.
    EXPECT_FALSE(ds.Modified());
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "ANGEL");
    EXPECT_EQ(ds.DisableCount(), 0);
    EXPECT_EQ(ds.PushedStateCount(), 0);

    ds.PopState();   // nothing left: nothing happens
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.DisableCount(), 0);
}

TEST_F(PrimDatasetTest, ClosingDropsPushedStatesAndFreesTheControls)
{
    ds.Open();
    ds.PushState();
    ds.PushState();
    // Closing gives back both disables along with the two states; without that, the controls would
    // stay disabled with no state left to pop.
    ds.Close();
    EXPECT_EQ(ds.PushedStateCount(), 0);
    EXPECT_EQ(ds.DisableCount(), 0);
}

TEST_F(PrimDatasetTest, SaveSlotKeepsTheLastPush)
{
    ds.Open();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("FIRST");
    ds.PushActiveBuffer();
    ds.FieldByName("NAME")->SetAsString("SECOND");
    // There is one slot and not a stack: this push replaces FIRST, so the pop after THIRD brings
    // back SECOND.
    ds.PushActiveBuffer();
    ds.FieldByName("NAME")->SetAsString("THIRD");
    ds.PopActiveBuffer();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "SECOND");
    // The store's TziInitRecord writes nothing, so the emptied name is the work of the bridge.
    ds.InitActiveBuffer();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "");
    ds.Cancel();
}

TEST_F(PrimDatasetTest, CalculatedFieldsKeepNullAndValues)
{
    // The field list is built by hand before Open, because the store's definitions know nothing of
    // TWICE.
    auto* id = ds.AddField(std::make_unique<TIntegerField>());
    id->SetFieldName("ID");
    auto* name = ds.AddField(std::make_unique<TStringField>(8));
    name->SetFieldName("NAME");
    auto calc = std::make_unique<TIntegerField>();
    calc->SetFieldName("TWICE");
    // Marks the value as coming from OnCalcFields; the 13-byte record area has no bytes for it.
    calc->FieldKind = fkCalculated;
    TField* twice = ds.AddField(std::move(calc));
    ds.OnCalcFields = [](TDataSet& d) {
        int v = d.FieldByName("ID")->AsInteger();
        // IDs 10, 20 and 30 give 20, null and 60. The null between two values shows that neither
        // the value nor the null mark is carried over from the record before.
        if (v % 20 == 0)
            d.FieldByName("TWICE")->Clear();
        else
            d.FieldByName("TWICE")->SetAsInteger(2 * v);
    };
    ds.Open();
    EXPECT_EQ(twice->AsInteger(), 20);
    EXPECT_FALSE(twice->IsNull());
    ds.Next();
    EXPECT_TRUE(twice->IsNull());
    ds.Next();
    EXPECT_EQ(twice->AsInteger(), 60);
}

TEST_F(PrimDatasetTest, LookupReadsTheMatchWithoutMoving)
{
    ds.Open();
    ds.SetRecNo(2);
    // A search without a match answers a null Variant and raises nothing.
    Variant none = ds.Lookup("ID", Variant(99), "NAME");
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(ds.RecNo(), 2);
    Variant name = ds.Lookup("ID", Variant(40), "NAME");
    EXPECT_EQ(name.AsString(), "DAMSEL");
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "BASS");
    // Checks the store's own position as well: if Lookup had left it on row 4, this step would run
    // past the end instead of reaching ID 30.
    ds.Next();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 30);
}

TEST_F(PrimDatasetTest, LocateAndFindMove)
{
    ds.Open();
    EXPECT_TRUE(ds.Locate("ID", Variant(30), 0));
    EXPECT_EQ(ds.RecNo(), 3);
    // A failed search stays on record 3 and does not go to either end.
    EXPECT_FALSE(ds.Locate("ID", Variant(31), 0));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 40);
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 10);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 20);
}

}  // namespace

}  // namespace PrimDatasetTestSource
