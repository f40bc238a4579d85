// The dataset's window of record buffers as a data link sees it: for each operation, the
// events (dataset events and link notifications in one log) and Bof, Eof, RecNo and the link's
// row, over in-memory tables of 0, 1 and 12 rows with windows of 1 and 5 buffers.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/dataset/DB.h"
#include "framework/dataset/MemoryDataSets.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DataSetNavigationTestSource {

using namespace DB;
using MemoryDataSets::TMemoryDataSet;

namespace {

// A link that writes every notification into a shared log.
class RecordingLink : public TDataLink {
public:
    // The link keeps a reference to the caller's log, so the log has to exist before the link and
    // outlive it.
    explicit RecordingLink(std::vector<std::string>& log) : log_(log) {}

protected:
    void ActiveChanged() override { log_.push_back("L:active"); }
    void CheckBrowseMode() override { log_.push_back("L:check"); }
    void DataSetChanged() override { log_.push_back("L:changed"); }
    // The distance is how far the window of buffers moved, not how far the cursor did. In a
    // five-buffer window over rows 1 to 5, going from row 2 to row 8 shifts the window to rows 4
    // to 8, which is logged as 3.
    void DataSetScrolled(int distance) override { log_.push_back("L:scrolled " + std::to_string(distance)); }
    void EditingChanged() override { log_.push_back("L:editing"); }
    void LayoutChanged() override { log_.push_back("L:layout"); }
    // The field is ignored, so the log shows that a value changed but not which one.
    void RecordChanged(TField*) override { log_.push_back("L:record"); }
    void UpdateData() override { log_.push_back("L:update"); }

private:
    std::vector<std::string>& log_;
};

void DefineTable(TMemoryDataSet& ds)
{
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 10);
}

// Appends rows with IDs from 1 to rows and names "row1", "row2" and so on. DefineTable has to run
// first, because the fields are looked up by name. With zero rows the table is only opened and
// closed.
void Fill(TMemoryDataSet& ds, int rows)
{
    ds.Open();
    for (int i = 1; i <= rows; ++i) {
        ds.Append();
        ds.FieldByName("ID")->SetAsInteger(i);
        ds.FieldByName("NAME")->SetAsString("row" + std::to_string(i));
        ds.Post();
    }
    // Closed again so that a case can begin with its own "Open" step. The rows outlive the close,
    // as the RecNo values expected after "Last" show.
    ds.Close();
}

struct Step {
    const char* op;
    const char* log;     // the events, in order, separated by single blanks
    // RecNo counts from 1 but linkRow from 0. RecNo reads -1 on a new, unposted record or an empty
    // table, and 0 stands for a closed dataset. "F F 8 4/5" is therefore record 8, shown in the
    // last of five link rows.
    const char* state;   // "Bof Eof RecNo linkRow/linkRows", Bof and Eof as T or F
};

// The steps run in order on one dataset, so each expected state builds on the steps before it.
// Inserting or removing a step in the middle can change what the later ones should expect.
struct Case {
    int rows;
    int window;
    std::vector<Step> steps;
};

class Harness {
public:
    // Rows are filled in before the link is attached and the handlers are set, so nothing from the
    // setup reaches the log. Passing log_ to link_ here relies on log_ being declared first, since
    // members are built in declaration order.
    Harness(int rows, int window) : link_(log_)
    {
        DefineTable(ds_);
        Fill(ds_, rows);
        source_.SetDataSet(&ds_);
        link_.SetBufferCount(window);
        link_.SetDataSource(&source_);
        // Builds a handler that appends the given name to the log. The handlers capture this, so a
        // Harness must stay where it was built; a copy's handlers would still write into the
        // original's log.
        auto rec = [this](const char* name) { return [this, name](TDataSet&) { log_.push_back(name); }; };
        ds_.BeforeOpen = rec("BeforeOpen");
        ds_.AfterOpen = rec("AfterOpen");
        ds_.BeforeClose = rec("BeforeClose");
        ds_.AfterClose = rec("AfterClose");
        ds_.BeforeScroll = rec("BeforeScroll");
        ds_.AfterScroll = rec("AfterScroll");
        ds_.BeforeEdit = rec("BeforeEdit");
        ds_.AfterEdit = rec("AfterEdit");
        ds_.BeforeInsert = rec("BeforeInsert");
        ds_.AfterInsert = rec("AfterInsert");
        ds_.BeforePost = rec("BeforePost");
        ds_.AfterPost = rec("AfterPost");
        ds_.BeforeCancel = rec("BeforeCancel");
        ds_.AfterCancel = rec("AfterCancel");
        ds_.BeforeDelete = rec("BeforeDelete");
        ds_.AfterDelete = rec("AfterDelete");
        ds_.BeforeRefresh = rec("BeforeRefresh");
        ds_.AfterRefresh = rec("AfterRefresh");
        ds_.OnNewRecord = rec("NewRecord");
    }

    // Performs one step, named by its text. Except for "MoveBy ", which takes a signed count after
    // its seven-character prefix ("MoveBy -3" gives -3), names must match exactly. An unknown name
    // fails the test through FAIL(), which needs a function returning void.
    void Run(const std::string& op)
    {
        // Cleared first, so that the log holds just the events of this step.
        log_.clear();
        if (op == "Open") ds_.Open();
        else if (op == "Close") ds_.Close();
        else if (op == "Next") ds_.Next();
        else if (op == "Prior") ds_.Prior();
        else if (op == "First") ds_.First();
        else if (op == "Last") ds_.Last();
        else if (op.rfind("MoveBy ", 0) == 0) ds_.MoveBy(std::stoi(op.substr(7)));
        else if (op == "Edit") ds_.Edit();
        else if (op == "Post") ds_.Post();
        else if (op == "Cancel") ds_.Cancel();
        else if (op == "Append") ds_.Append();
        else if (op == "Insert") ds_.Insert();
        else if (op == "Delete") ds_.Delete();
        else if (op == "Refresh") ds_.Refresh();
        else if (op == "SetName") ds_.FieldByName("NAME")->SetAsString("new");
        else if (op == "DisabledNext") {
            // While controls are disabled the dataset's own events still fire, but the link hears
            // nothing. EnableControls then sends a single L:changed, even on an empty table where
            // Next moved nothing.
            ds_.DisableControls();
            ds_.Next();
            ds_.EnableControls();
        } else
            FAIL() << "unknown step " << op;
    }

    // Joins the entries with single blanks to match the form of Step::log. A step without any
    // events would give an empty string.
    std::string Log() const
    {
        std::string s;
        for (const std::string& e : log_)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }

    // RecNo is asked for only while the dataset is active; a closed one is written as 0. Bof, Eof
    // and the link's rows are read in either state, giving "T T 0 0/0" after a close.
    std::string State() const
    {
        std::ostringstream s;
        s << (ds_.Bof() ? 'T' : 'F') << ' ' << (ds_.Eof() ? 'T' : 'F') << ' ' << (ds_.Active() ? ds_.RecNo() : 0)
          << ' ' << link_.ActiveRecord() << '/' << link_.RecordCount();
        return s.str();
    }

    // The declaration order matters: link_ comes last, so it is built after the log it refers to
    // and destroyed before it.
    TMemoryDataSet ds_;
    TDataSource source_;
    std::vector<std::string> log_;
    RecordingLink link_;
};

// The cursor moved without shifting the window. It also covers a move that only sets a flag: with
// one row, Next stays on record 1 but turns Eof on.
const char* const kScroll0 = "L:check BeforeScroll L:scrolled 0 AfterScroll";
// First and Last announce a changed dataset instead of a scroll distance, even when the table is
// empty.
const char* const kJump = "L:check BeforeScroll L:changed AfterScroll";
// Opening reports AfterScroll with no BeforeScroll ahead of it.
const char* const kOpen = "BeforeOpen L:active AfterOpen AfterScroll";
const char* const kEdit = "L:check BeforeEdit L:editing L:record AfterEdit";
// L:update comes before BeforePost, so a link can hand over its pending input before the record is
// posted.
const char* const kPost = "L:update L:check BeforePost L:editing L:changed AfterPost";
// NewRecord falls between L:editing and L:changed, so values set in that event are in place when
// the link is told to reread. Edit on an empty table gives this same sequence, because it starts a
// new record.
const char* const kNew = "L:check BeforeInsert BeforeScroll L:editing NewRecord L:changed AfterInsert AfterScroll";
const char* const kCancelNew = "L:check BeforeCancel BeforeScroll L:editing L:changed AfterCancel AfterScroll";
const char* const kDelete = "L:check BeforeDelete BeforeScroll L:changed AfterDelete AfterScroll";
// A refresh keeps the position and raises no scroll events.
const char* const kRefresh = "BeforeRefresh L:check L:changed AfterRefresh";
const char* const kClose = "BeforeClose L:active AfterClose";
// There is no L:check here, unlike in an ordinary Next, and the L:changed comes from
// EnableControls.
const char* const kDisabledNext = "BeforeScroll AfterScroll L:changed";

const std::vector<Case>& Cases()
{
    // In the first case, the two "MoveBy -3" steps show both outcomes. From record 12 in row 4 the
    // cursor reaches record 9 in row 1 and the window stays put. Three further back would be row
    // -2, so the window shifts by -2 and record 6 lands in row 0. With one buffer, every change of
    // record shifts the window by the full distance.
    static const std::vector<Case> cases = {
        {12, 5, {
            {"Open", kOpen, "T F 1 0/5"},
            {"Next", kScroll0, "F F 2 1/5"},
            {"MoveBy 6", "L:check BeforeScroll L:scrolled 3 AfterScroll", "F F 8 4/5"},
            {"Prior", kScroll0, "F F 7 3/5"},
            {"Last", kJump, "F T 12 4/5"},
            {"Next", "L:check", "F T 12 4/5"},
            {"First", kJump, "T F 1 0/5"},
            {"Prior", "L:check", "T F 1 0/5"},
            {"DisabledNext", kDisabledNext, "F F 2 1/5"},
            {"Edit", kEdit, "F F 2 1/5"},
            {"SetName", "L:record", "F F 2 1/5"},
            {"Post", kPost, "F F 2 1/5"},
            {"Last", kJump, "F T 12 4/5"},
            {"Append", kNew, "F T -1 4/5"},
            {"Cancel", kCancelNew, "F F 12 4/5"},
            {"Insert", kNew, "F F -1 4/5"},
            {"SetName", "L:record", "F F -1 4/5"},
            {"Post", kPost, "F F 12 4/5"},
            {"Delete", kDelete, "F F 12 4/5"},
            {"Refresh", kRefresh, "F F 12 4/5"},
            {"MoveBy -3", kScroll0, "F F 9 1/5"},
            {"MoveBy -3", "L:check BeforeScroll L:scrolled -2 AfterScroll", "F F 6 0/5"},
            {"Close", kClose, "T T 0 0/0"},
        }},
        {12, 1, {
            {"Open", kOpen, "T F 1 0/1"},
            {"Next", "L:check BeforeScroll L:scrolled 1 AfterScroll", "F F 2 0/1"},
            {"MoveBy 6", "L:check BeforeScroll L:scrolled 6 AfterScroll", "F F 8 0/1"},
            {"Prior", "L:check BeforeScroll L:scrolled -1 AfterScroll", "F F 7 0/1"},
            {"Last", kJump, "F T 12 0/1"},
            {"Next", "L:check", "F T 12 0/1"},
            {"First", kJump, "T F 1 0/1"},
            {"Prior", "L:check", "T F 1 0/1"},
            {"DisabledNext", kDisabledNext, "F F 2 0/1"},
            {"Edit", kEdit, "F F 2 0/1"},
            {"SetName", "L:record", "F F 2 0/1"},
            {"Post", kPost, "F F 2 0/1"},
            {"Last", kJump, "F T 12 0/1"},
            {"Append", kNew, "F T -1 0/1"},
            {"Cancel", kCancelNew, "F F 12 0/1"},
            {"Insert", kNew, "F F -1 0/1"},
            {"SetName", "L:record", "F F -1 0/1"},
            {"Post", kPost, "F F 12 0/1"},
            {"Delete", kDelete, "F F 12 0/1"},
            {"Refresh", kRefresh, "F F 12 0/1"},
            {"MoveBy -3", "L:check BeforeScroll L:scrolled -3 AfterScroll", "F F 9 0/1"},
            {"MoveBy -3", "L:check BeforeScroll L:scrolled -3 AfterScroll", "F F 6 0/1"},
            {"Close", kClose, "T T 0 0/0"},
        }},
        {1, 5, {
            {"Open", kOpen, "T F 1 0/1"},
            {"Next", kScroll0, "F T 1 0/1"},
            {"MoveBy 6", "L:check", "F T 1 0/1"},
            {"Prior", kScroll0, "T F 1 0/1"},
            {"Last", kJump, "F T 1 0/1"},
            {"First", kJump, "T F 1 0/1"},
            {"Edit", kEdit, "T F 1 0/1"},
            {"SetName", "L:record", "T F 1 0/1"},
            {"Post", kPost, "F F 1 0/1"},
            {"Append", kNew, "F T -1 1/2"},
            {"Cancel", kCancelNew, "F F 1 0/1"},
            {"Insert", kNew, "F F -1 0/2"},
            {"SetName", "L:record", "F F -1 0/2"},
            {"Post", kPost, "F F 1 0/2"},
            {"Delete", kDelete, "F F 1 0/1"},
            {"Refresh", kRefresh, "F F 1 0/1"},
            {"MoveBy -3", kScroll0, "T F 1 0/1"},
            {"MoveBy -3", "L:check", "T F 1 0/1"},
            {"Close", kClose, "T T 0 0/0"},
        }},
        {1, 1, {
            {"Open", kOpen, "T F 1 0/1"},
            {"Next", kScroll0, "F T 1 0/1"},
            {"Prior", kScroll0, "T F 1 0/1"},
            {"Append", kNew, "F T -1 0/1"},
            {"SetName", "L:record", "F T -1 0/1"},
            {"Post", kPost, "F F 2 0/1"},
            {"First", kJump, "T F 1 0/1"},
            {"Next", "L:check BeforeScroll L:scrolled 1 AfterScroll", "F F 2 0/1"},
            {"Next", kScroll0, "F T 2 0/1"},
            {"Delete", kDelete, "F F 1 0/1"},
            {"Close", kClose, "T T 0 0/0"},
        }},
        {0, 5, {
            {"Open", kOpen, "T T -1 0/0"},
            {"Next", "L:check", "T T -1 0/0"},
            {"Prior", "L:check", "T T -1 0/0"},
            {"Last", kJump, "T T -1 0/0"},
            {"First", kJump, "T T -1 0/0"},
            {"Edit", kNew, "T T -1 0/1"},
            {"SetName", "L:record", "T T -1 0/1"},
            {"Post", kPost, "F F 1 0/1"},
            {"Delete", kDelete, "T T -1 0/0"},
            {"Append", kNew, "F T -1 0/1"},
            {"Cancel", kCancelNew, "T T -1 0/0"},
            {"Insert", kNew, "T T -1 0/1"},
            {"Cancel", kCancelNew, "T T -1 0/0"},
            {"Refresh", kRefresh, "T T -1 0/0"},
            {"DisabledNext", "L:changed", "T T -1 0/0"},
            {"Close", kClose, "T T 0 0/0"},
        }},
        {0, 1, {
            {"Open", kOpen, "T T -1 0/0"},
            {"Append", kNew, "F T -1 0/1"},
            {"Post", kPost, "F F 1 0/1"},
            {"Insert", kNew, "F F -1 0/1"},
            {"Post", kPost, "F F 1 0/1"},
            {"Next", "L:check BeforeScroll L:scrolled 1 AfterScroll", "F F 2 0/1"},
            {"Close", kClose, "T T 0 0/0"},
        }},
    };
    return cases;
}

}  // namespace

TEST(DataSetWindow, EventsAndPositionAfterEachOperationMatchTheTable)
{
    for (const Case& c : Cases()) {
        // A fresh harness for each case, so no rows, position or log entries carry over.
        Harness h(c.rows, c.window);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Names the case and step in a failure message, since operations such as "Next" occur
            // many times in the tables.
            SCOPED_TRACE(std::to_string(c.rows) + " rows, window " + std::to_string(c.window) + ", step " +
                         std::to_string(i) + " " + s.op);
            h.Run(s.op);
            // These checks do not stop the case, so after one mismatch the later steps still run,
            // and may fail as a consequence.
            EXPECT_EQ(h.Log(), s.log);
            EXPECT_EQ(h.State(), s.state);
        }
        // Each DisableControls must have been matched by an EnableControls by the end of the case.
        EXPECT_EQ(h.ds_.DisableCount(), 0);
    }
}

}  // namespace DataSetNavigationTestSource
