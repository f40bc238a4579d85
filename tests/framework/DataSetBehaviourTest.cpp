// The dataset's promises beyond plain navigation: suspended controls, the error events, the
// order of implicit posts and cancels, bookmarks, searching, record numbers, links of different
// window sizes and the field data link.
#include <gtest/gtest.h>

#include <functional>

#include "framework/dataset/DB.h"
#include "framework/dataset/MemoryDataSets.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DataSetBehaviourTestSource {

using namespace DB;
using MemoryDataSets::TMemoryDataSet;

namespace {

std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exceptions::Exception& e) {
        return e.Message;
    }
    return "(no exception)";
}

// A table of species: ID 1..n, NAME "Name1".., with a failure that can be switched on for the
// next post, edit or delete.
class Species : public TMemoryDataSet {
public:
    explicit Species(int rows)
    {
        FieldDefs().Add("ID", ftInteger);
        FieldDefs().Add("NAME", ftString, 20);
        Open();
        for (int i = 1; i <= rows; ++i) {
            Append();
            FieldByName("ID")->SetAsInteger(i);
            FieldByName("NAME")->SetAsString("Name" + std::to_string(i));
            Post();
        }
        First();
    }
    int Id() const { return FieldByName("ID")->AsInteger(); }

    int failures = 0;   // operations to fail before succeeding

protected:
    void InternalPost() override { Fail(); TMemoryDataSet::InternalPost(); }
    void InternalEdit() override { Fail(); TMemoryDataSet::InternalEdit(); }
    void InternalDelete() override { Fail(); TMemoryDataSet::InternalDelete(); }

private:
    void Fail()
    {
        if (failures > 0) {
            --failures;
            DatabaseError("Record locked by another user");
        }
    }
};

class CountingLink : public TDataLink {
public:
    int changed = 0, scrolled = 0, layout = 0, active = 0;

protected:
    void ActiveChanged() override { ++active; }
    void DataSetChanged() override { ++changed; }
    void DataSetScrolled(int) override { ++scrolled; }
    void LayoutChanged() override { ++layout; }
};

}  // namespace

TEST(Controls, SuspensionNestsBalancesAndSendsOneEventAtTheEnd)
{
    Species ds(12);
    TDataSource src(&ds);
    CountingLink link;
    link.SetDataSource(&src);
    ds.DisableControls();
    ds.DisableControls();
    ds.Next();
    ds.Last();
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    EXPECT_EQ(link.changed + link.scrolled, 0);
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(link.changed, 1);
    EXPECT_EQ(link.scrolled, 0);
    ds.EnableControls();   // one too many: ignored
    EXPECT_EQ(ds.DisableCount(), 0);
    EXPECT_EQ(link.changed, 1);

    // Closed and reopened while suspended: the links see the state change and a layout change.
    ds.DisableControls();
    ds.Close();
    ds.Open();
    EXPECT_EQ(link.active, 1);
    ds.EnableControls();
    EXPECT_EQ(link.layout, 1);
    EXPECT_EQ(ds.DisableCount(), 0);

    // A failing calculation still releases its own suspension.
    ds.Close();
    auto* calc = ds.AddField(std::make_unique<TIntegerField>());
    calc->SetFieldName("CALC");
    calc->FieldKind = fkCalculated;
    ds.AddField(std::make_unique<TIntegerField>())->SetFieldName("ID");
    ds.OnCalcFields = [](TDataSet& d) {
        if (d.FieldByName("ID")->AsInteger() == 3)
            DatabaseError("bad row");
    };
    ds.Open();
    EXPECT_EQ(MessageOf([&] { ds.MoveBy(5); }), "bad row");
    EXPECT_EQ(ds.DisableCount(), 0);
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(ErrorEvents, RetryAbortOrFailDecideWhatAFailingPostEditOrDeleteDoes)
{
    struct Row {
        const char* op;
        TDataAction action;
        const char* outcome;   // the exception's text, or "" when the operation went through
    };
    const Row rows[] = {
        {"Post", daRetry, ""},   {"Post", daAbort, "Operation aborted"},   {"Post", daFail, "Record locked by another user"},
        {"Edit", daRetry, ""},   {"Edit", daAbort, "Operation aborted"},   {"Edit", daFail, "Record locked by another user"},
        {"Delete", daRetry, ""}, {"Delete", daAbort, "Operation aborted"}, {"Delete", daFail, "Record locked by another user"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.op) + " " + std::to_string(r.action));
        Species ds(3);
        int calls = 0;
        TDataSetErrorEvent handler = [&](TDataSet& d, Exceptions::Exception& e, TDataAction& action) {
            EXPECT_EQ(&d, &ds);
            EXPECT_EQ(e.Message, "Record locked by another user");
            EXPECT_EQ(action, daFail);
            ++calls;
            action = r.action;
        };
        ds.OnPostError = ds.OnEditError = ds.OnDeleteError = handler;
        std::string op = r.op;
        if (op == "Post") {
            ds.Edit();
            ds.FieldByName("NAME")->SetAsString("changed");
        }
        ds.failures = 1;
        std::string outcome = MessageOf([&] {
            if (op == "Post") ds.Post();
            else if (op == "Edit") ds.Edit();
            else ds.Delete();
        });
        EXPECT_EQ(outcome, *r.outcome ? r.outcome : "(no exception)");
        EXPECT_EQ(calls, 1);
        bool done = !*r.outcome;
        if (op == "Post") {
            EXPECT_EQ(ds.State(), done ? dsBrowse : dsEdit);   // a failed post keeps the edit
            EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "changed");
        } else if (op == "Edit") {
            EXPECT_EQ(ds.State(), done ? dsEdit : dsBrowse);
        } else {
            EXPECT_EQ(ds.RecordCount(), done ? 2 : 3);
        }
    }
}

TEST(ImplicitPost, MovingPostsAModifiedRecordAndCancelsAnUntouchedOne)
{
    Species ds(3);
    std::vector<std::string> log;
    ds.BeforePost = [&](TDataSet&) { log.push_back("BeforePost"); };
    ds.BeforeCancel = [&](TDataSet&) { log.push_back("BeforeCancel"); };
    ds.AfterScroll = [&](TDataSet&) { log.push_back("AfterScroll"); };
    ds.Edit();
    ds.Next();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeCancel", "AfterScroll"}));
    log.clear();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("Queen angelfish");
    ds.Next();
    EXPECT_EQ(log, (std::vector<std::string>{"BeforePost", "AfterScroll"}));
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Queen angelfish");

    // A new record that OnNewRecord filled but nobody touched is dropped by a move.
    ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("NAME")->SetAsString("default"); };
    ds.Append();
    EXPECT_FALSE(ds.Modified());
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 3);
    // ...and kept by an explicit Post, with Edit doing nothing on a record being inserted.
    ds.Append();
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "default");
}

TEST(NewRecord, AFailingOnNewRecordLeavesNoNewRecord)
{
    Species ds(2);
    ds.Next();
    ds.OnNewRecord = [](TDataSet&) { DatabaseError("no new rows today"); };
    EXPECT_EQ(MessageOf([&] { ds.Insert(); }), "no new rows today");
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.Id(), 2);
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(ReadOnlyAndClosed, RefusedWithTheirOwnMessages)
{
    Species ds(1);
    ds.ReadOnly = true;
    EXPECT_EQ(MessageOf([&] { ds.Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(MessageOf([&] { ds.Append(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), "Dataset not in edit or insert mode");
    ds.ReadOnly = false;
    ds.Delete();
    EXPECT_EQ(MessageOf([&] { ds.Delete(); }), "Cannot perform this operation on an empty dataset");
    ds.Close();
    EXPECT_EQ(MessageOf([&] { ds.RecordCount(); }), "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(MessageOf([&] { ds.Next(); }), "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(ds.FindField("ID"), nullptr);
}

TEST(Bookmarks, ReturnToTheMarkedRecordAndTellWhetherItStillExists)
{
    Species ds(12);
    ds.MoveBy(7);
    TDataSet::TBookmark mark = ds.GetBookmark();
    ASSERT_EQ(static_cast<int>(mark.size()), ds.BookmarkSize());
    ds.First();
    TDataSet::TBookmark first = ds.GetBookmark();
    EXPECT_LT(ds.CompareBookmarks(first.data(), mark.data()), 0);
    EXPECT_EQ(ds.CompareBookmarks(mark.data(), mark.data()), 0);
    ds.GotoBookmark(mark);
    EXPECT_EQ(ds.Id(), 8);
    EXPECT_TRUE(ds.BookmarkValid(mark.data()));
    ds.Append();
    EXPECT_TRUE(ds.GetBookmark().empty());   // a new record has no bookmark yet
    ds.Cancel();
    ds.GotoBookmark(mark);
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(mark.data()));
    EXPECT_EQ(MessageOf([&] { ds.GotoBookmark(mark); }), "Record not found");
    EXPECT_EQ(MessageOf([&] { ds.GotoBookmark(TDataSet::TBookmark{'x'}); }), "Invalid bookmark");
}

TEST(Searching, LocateMovesToTheMatchAndLookupReadsWithoutMoving)
{
    Species ds(12);
    ds.Next();
    EXPECT_TRUE(ds.Locate("name", Variant("name7"), loCaseInsensitive));
    EXPECT_EQ(ds.Id(), 7);
    EXPECT_FALSE(ds.Locate("NAME", Variant("name7"), 0));
    EXPECT_EQ(ds.Id(), 7);   // no match: no move
    EXPECT_TRUE(ds.Locate("NAME", Variant("Name1"), loPartialKey));
    EXPECT_EQ(ds.Id(), 1);   // "Name1" begins "Name1", "Name10"...: the first wins
    EXPECT_TRUE(ds.Locate("ID;NAME", Variant::Array({Variant(11), Variant("Name11")}), 0));
    EXPECT_EQ(ds.Id(), 11);
    EXPECT_FALSE(ds.Locate("ID;NAME", Variant::Array({Variant(11), Variant("Name12")}), 0));
    EXPECT_EQ(ds.Lookup("ID", Variant(4), "NAME").AsString(), "Name4");
    Variant both = ds.Lookup("NAME", Variant("Name5"), "ID;NAME");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both.Elements()[0].AsInteger(), 5);
    EXPECT_TRUE(ds.Lookup("ID", Variant(99), "NAME").IsNull());
    EXPECT_EQ(ds.Id(), 11);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.DisableCount(), 0);
    EXPECT_EQ(MessageOf([&] { ds.Locate("SIZE", Variant(1), 0); }), "Field 'SIZE' not found");
}

TEST(RecordNumbers, FollowTheRecordAndSettingOneMoves)
{
    Species ds(12);
    EXPECT_EQ(ds.RecNo(), 1);
    ds.SetRecNo(9);
    EXPECT_EQ(ds.Id(), 9);
    EXPECT_EQ(ds.RecNo(), 9);
    ds.SetRecNo(40);   // out of range: stays
    EXPECT_EQ(ds.RecNo(), 9);
    EXPECT_EQ(ds.RecordCount(), 12);
}

TEST(LinkWindows, ASmallLinkSlidesInsideTheLargestLinksWindow)
{
    Species ds(12);
    TDataSource src(&ds);
    CountingLink grid, small;
    grid.SetDataSource(&src);
    small.SetDataSource(&src);
    EXPECT_EQ(ds.BufferCount(), 1);
    grid.SetBufferCount(5);   // a grid showing five rows, set while open
    small.SetBufferCount(2);
    EXPECT_EQ(ds.BufferCount(), 5);
    EXPECT_EQ(grid.RecordCount(), 5);
    for (int i = 0; i < 11; ++i) {
        ds.Next();
        SCOPED_TRACE(i);
        EXPECT_GE(small.ActiveRecord(), 0);
        EXPECT_LT(small.ActiveRecord(), 2);
        EXPECT_EQ(small.RecordCount(), 2);
        EXPECT_GE(grid.ActiveRecord(), 0);
        EXPECT_LT(grid.ActiveRecord(), 5);
    }
    // Drawing another row: make it active, read it, put the active record back.
    int saved = grid.ActiveRecord();
    std::vector<int> ids;
    for (int r = 0; r < grid.RecordCount(); ++r) {
        grid.SetActiveRecord(r);
        ids.push_back(ds.Id());
    }
    grid.SetActiveRecord(7);   // outside the window: ignored
    EXPECT_EQ(ds.Id(), 12);
    grid.SetActiveRecord(saved);
    EXPECT_EQ(ids, (std::vector<int>{8, 9, 10, 11, 12}));
    EXPECT_EQ(ds.Id(), 12);
    // The window shrinks when the grid goes, keeping the active record.
    grid.SetDataSource(nullptr);
    small.SetDataSource(nullptr);
    EXPECT_EQ(ds.BufferCount(), 1);
    EXPECT_EQ(ds.Id(), 12);
    ds.Prior();
    EXPECT_EQ(ds.Id(), 11);
}

TEST(FieldDataLink, FollowsItsFieldAndWritesTheControlsValueOnPost)
{
    Species ds(3);
    TDataSource src(&ds);
    TFieldDataLink link;
    std::string shown;   // what the control shows
    int changes = 0;
    link.OnDataChange = [&] { ++changes; shown = link.Field() ? link.Field()->AsString() : ""; };
    link.OnUpdateData = [&] { link.Field()->SetAsString(shown); };
    link.SetDataSource(&src);
    link.SetFieldName("name");
    EXPECT_EQ(shown, "Name1");
    ds.Next();
    EXPECT_EQ(shown, "Name2");
    int before = changes;
    ds.Edit();
    ds.FieldByName("ID")->SetAsInteger(20);   // another field: the control stays
    EXPECT_EQ(changes, before + 1);            // (the record change of Edit only)
    shown = "typed";
    link.Modified();
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "typed");
    EXPECT_FALSE(link.IsModified());

    // The user types while browsing: Edit through the link (AutoEdit), and a read-only link refuses.
    EXPECT_TRUE(link.Edit());
    EXPECT_TRUE(link.Editing());
    EXPECT_TRUE(link.CanModify());
    ds.Cancel();
    link.SetReadOnly(true);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds.State(), dsBrowse);
    src.AutoEdit = false;
    link.SetReadOnly(false);
    EXPECT_FALSE(link.Edit());

    // Closing unbinds the field before the dataset destroys it; a disabled source hides the dataset.
    ds.Close();
    EXPECT_EQ(link.Field(), nullptr);
    ds.Open();
    EXPECT_NE(link.Field(), nullptr);
    src.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Field(), nullptr);
    src.SetEnabled(true);
    EXPECT_EQ(shown, "Name1");
}

TEST(Lifetime, ADataSourceOrDataSetDestroyedFirstDetachesItsLinks)
{
    TDataLink link;
    {
        Species ds(2);
        {
            TDataSource src(&ds);
            link.SetDataSource(&src);
            EXPECT_TRUE(link.Active());
        }
        EXPECT_EQ(link.DataSource(), nullptr);
        EXPECT_FALSE(link.Active());
        TDataSource src2(&ds);
        link.SetDataSource(&src2);
        EXPECT_TRUE(link.Active());
        link.SetDataSource(nullptr);
    }
    EXPECT_FALSE(link.Active());
}

namespace {
// The IDs of the rows a link shows (0 for the new row).
std::vector<int> Rows(TDataLink& link, Species& ds)
{
    std::vector<int> ids;
    int saved = link.ActiveRecord();
    for (int r = 0; r < link.RecordCount(); ++r) {
        link.SetActiveRecord(r);
        ids.push_back(ds.FieldByName("ID")->IsNull() ? 0 : ds.Id());
    }
    link.SetActiveRecord(saved);
    return ids;
}
}  // namespace

TEST(InsertedRow, StandsBeforeTheActiveRecordInTheWindowAndInTheTableAfterPost)
{
    Species ds(12);
    TDataSource src(&ds);
    CountingLink grid;
    grid.SetBufferCount(5);
    grid.SetDataSource(&src);
    ds.Last();
    ds.Insert();
    EXPECT_EQ(Rows(grid, ds), (std::vector<int>{8, 9, 10, 11, 0}));   // 12 left the full window
    // The grid grows while the row is new: the record after the new row is the one it stands before.
    grid.SetBufferCount(7);
    EXPECT_EQ(Rows(grid, ds), (std::vector<int>{7, 8, 9, 10, 11, 0, 12}));
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Cancel();
    EXPECT_EQ(Rows(grid, ds), (std::vector<int>{6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(ds.Id(), 12);

    ds.SetRecNo(3);
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(100);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.Id(), 100);
    ds.Next();
    EXPECT_EQ(ds.Id(), 3);
    EXPECT_EQ(ds.RecordCount(), 13);
}

}  // namespace DataSetBehaviourTestSource
