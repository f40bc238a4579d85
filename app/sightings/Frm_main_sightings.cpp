// The main window's sightings checklist: its controls and handlers.  The handlers ask the user, call
// the log's operations (SightingsLog) and put the buttons in step with what the tables hold.
#include "app/mainwindow/Frm_main.h"

#include <cstdio>
#include <vector>

#include "app/mainwindow/WindowLayout.h"
#include "app/startup/UserBoxes.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Dialogs.h"

namespace SightingsPage {

using namespace Frm_main;

namespace {

constexpr const char* kConfirmDeletionCaption = "Confirm Deletion";
constexpr uint32_t kConfirmDeletionFlags = RuntimeHooks::MB_YESNO | RuntimeHooks::MB_ICONQUESTION;
constexpr const char* kDeleteSightingQuestion =
    "Are you sure that you want to delete the selected sighting? It cannot be retrieved after deletion.";
constexpr const char* kDeleteSpeciesQuestion =
    "Are you sure that you want to delete the selected species? It cannot be retrieved after deletion.";
constexpr const char* kResetQuestion = "All your sightings data will be lost and the list will be reset. Proceed?";
// FormClose finds the %s by a string search and puts the exception's text there. The marker has to
// stay in the text: without it the replace would throw std::out_of_range.
constexpr const char* kUnsavedAtExitQuestion =
    "Your last change to the sightings log could not be saved:\n%s\n\nClose anyway and lose that change?";
constexpr const char* kBrowserName = "BNAME";

bool ConfirmDeletion(const char* question)
{
    // Any answer but Yes counts as a refusal. The callers put this test last in their conditions,
    // so the question comes up only when there is a row to delete.
    return UserBoxes::Box(question, kConfirmDeletionCaption, kConfirmDeletionFlags) == RuntimeHooks::IDYES;
}

std::vector<std::string> NodeTexts(TTreeView& tree)
{
    std::vector<std::string> texts;
    ComCtrls::TTreeNodes& nodes = *tree.Items();
    texts.reserve(static_cast<std::size_t>(nodes.Count()));
    for (TTreeNode* node = nodes.GetFirstNode(); node; node = node->GetNext())
        texts.push_back(node->Text());
    return texts;
}

// Puts the page's buttons in step when a handler ends, also when it ends by an exception.
class TButtonsFollow {
public:
    explicit TButtonsFollow(SightingsPage::TSightingsPage& page) : page_(page) {}
    // Destructors are noexcept by default and this one also runs while an exception unwinds, so
    // UpdateSightingButtons must let no exception out here: that would end the program.
    ~TButtonsFollow() { page_.UpdateSightingButtons(); }
    TButtonsFollow(const TButtonsFollow&) = delete;
    TButtonsFollow& operator=(const TButtonsFollow&) = delete;

private:
    SightingsPage::TSightingsPage& page_;
};

// The main window's progress bar back at its start when the object goes.
class TProgressShown {
public:
    explicit TProgressShown(ComCtrls::TProgressBar& bar) : bar_(bar) {}
    // The bar goes back also when the reset stops halfway by an exception.
    ~TProgressShown() { bar_.SetPosition(bar_.Min()); }
    // Paints the bar at once (the event loop does not turn meanwhile), only when it moves.
    void Show(int done, int total)
    {
        if (total <= 0)
            return;
        // Multiplied before dividing, since done / total alone is 0 in whole numbers until the
        // end. With a bar from 0 to 100 and 300 species, the first two steps give 0 and paint
        // nothing; the third gives 1.
        const int position = bar_.Min() + (bar_.Max() - bar_.Min()) * done / total;
        if (position == bar_.Position())
            return;
        bar_.SetPosition(position);
        bar_.Repaint();
    }
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;

private:
    ComCtrls::TProgressBar& bar_;
};

}  // namespace

void TSightingsPage::Build()
{
    using WindowLayout::B;
    using WindowLayout::Place;
    // The checklist with its view filter above, the chosen species' sightings below.
    Controls::TWinControl* log = form_.TSSightingsLog;
    LabelSightingCurrentSpecies = Place<TLabel>(&form_, log, "LabelSightingCurrentSpecies", B(4, 6, 104, 13),
                                                "Restrict Display to:");
    RadioSightingAll = Place<ListControls::TRadioButton>(&form_, log, "RadioSightingAll", B(112, 4, 84, 17), "All Species");
    RadioSightingSeen = Place<ListControls::TRadioButton>(&form_, log, "RadioSightingSeen", B(200, 4, 170, 17),
                                                          "Sighted Species (LOCKED)");
    RadioSightingUnseen = Place<ListControls::TRadioButton>(&form_, log, "RadioSightingUnseen", B(374, 4, 180, 17),
                                                            "Unsighted Species (LOCKED)");
    // The tags are the indexes SightingsLog::ViewFilter takes: 0 every row, 1 the sighted, 2 the
    // unsighted. A changed tag chooses another filter.
    RadioSightingAll->Tag = 0;
    RadioSightingSeen->Tag = 1;
    RadioSightingUnseen->Tag = 2;
    // Checked before the handlers are attached, so that this first choice cannot run
    // SetSightingFilter, which uses a grid that does not exist yet.
    RadioSightingAll->SetChecked(true);
    for (auto* r : {RadioSightingAll, RadioSightingSeen, RadioSightingUnseen})
        r->OnClick = [this](Classes::TObject* s) { SetSightingFilter(s); };

    struct Column {
        const char *field, *title;
        int width;
        Controls::TAlignment alignment;
        bool italic;
    };
    using Controls::TAlignment;
    const auto gridOf = [&](const char* name, DB::TDataSource* source, Types::TRect r, const std::vector<Column>& columns) {
        auto* grid = Place<Atzgrids::TTzGrid>(&form_, log, name, r);
        // The grid is tied to the form's data source and not to a table. BindSightingTables puts
        // the table behind that source, so the page can be built before or after the tables are
        // bound.
        grid->SetDataSource(source);
        grid->SetOptions(DBGrids::dgEditing | DBGrids::dgTitles | DBGrids::dgIndicator | DBGrids::dgColumnResize |
                         DBGrids::dgColLines | DBGrids::dgRowLines | DBGrids::dgTabs | DBGrids::dgAlwaysShowSelection |
                         DBGrids::dgConfirmDelete | DBGrids::dgCancelOnExit);
        grid->AutoAppend = false;
        // What the user entered is in the table once the cell is left: a crash or a kill loses
        // at most the cell being typed.
        grid->PostWhenCellLeft = true;
        grid->SetBooleanBox(Atzgrids::bbRButtonRed);
        for (const Column& c : columns) {
            DBGrids::TColumn* col = grid->Columns().Add();
            col->SetFieldName(c.field);
            col->Title().SetCaption(c.title);
            col->Title().SetAlignment(c.alignment);
            col->SetWidth(c.width);
            col->SetAlignment(c.alignment);
            if (c.italic) {
                // A copy of the form's font takes the italic style, so the form and the other
                // columns keep theirs.
                Graphics::TFont f = form_.Font();
                f.Style |= Graphics::fsItalic;
                col->SetFont(f);
            }
        }
        return grid;
    };
    const TAlignment left = TAlignment::taLeftJustify, centre = TAlignment::taCenter;
    DBGridSightingSpecies = gridOf("DBGridSightingSpecies", &form_.DataSourceSightingSpecies, B(4, 24, 604, 160),
                                   {{"CNAME", "Common Name", 171, left, false},
                                    {"SNAME", "Scientific Name", 180, left, true},
                                    {"JUV", "Juvenile", 60, centre, false},
                                    {"INT", "Intermediate", 78, centre, false},
                                    {"ADULT", "Adult", 45, centre, false},
                                    {"TOTAL", "Total #", 46, centre, false}});
    DBGridSightingSpecies->SetPopupMenu(form_.PopupMenuSightings);
    DBGridSightingSpecies->OnExit = [this](Classes::TObject* s) { DBGridSightingSpeciesExit(s); };
    ButtonSightingSpeciesAdd = Place<TButton>(&form_, log, "ButtonSightingSpeciesAdd", B(4, 188, 96, 23), "Add Species",
                                              "Creates a new species");
    ButtonSightingSpeciesDelete = Place<TButton>(&form_, log, "ButtonSightingSpeciesDelete", B(104, 188, 96, 23),
                                                 "Delete Species", "Deletes the currently selected species");
    ButtonPrintSightings = Place<TButton>(&form_, log, "ButtonPrintSightings", B(512, 188, 96, 23), "Print List",
                                          "Prints the current species list");
    LabelSightingDateList = Place<TLabel>(&form_, log, "LabelSightingDateList", B(4, 218, 300, 13),
                                          "Individual Sighting Dates and Details:");
    // No column shows the species name a sighting belongs to. TableSightingDetailsNewRecord fills
    // it in, and the filter on the current species finds the rows by it.
    DBGridSightingDetails = gridOf("DBGridSightingDetails", &form_.DataSourceSightingDetails, B(4, 234, 604, 108),
                                   {{"DATE", "Date", 90, left, false},
                                    {"LOCATION", "Location", 113, left, false},
                                    {"JUV", "J", 24, centre, false},
                                    {"INT", "I", 23, centre, false},
                                    {"ADULT", "A", 22, centre, false},
                                    {"OTHER", "Other", 65, left, false},
                                    {"TIME", "Time", 79, left, false},
                                    {"COMMENTS", "Comments", 163, left, false}});
    ButtonSightingAdd = Place<TButton>(&form_, log, "ButtonSightingAdd", B(4, 346, 96, 23), "Add Sighting",
                                       "Creates a new sighting entry");
    ButtonSightingDelete = Place<TButton>(&form_, log, "ButtonSightingDelete", B(104, 346, 96, 23), "Delete Sighting",
                                          "Deletes the currently selected sighting");
    ButtonSightingSpeciesAdd->OnClick = [this](Classes::TObject* s) { ButtonSightingSpeciesAddClick(s); };
    ButtonSightingSpeciesDelete->OnClick = [this](Classes::TObject* s) { ButtonSightingSpeciesDeleteClick(s); };
    ButtonPrintSightings->OnClick = [this](Classes::TObject* s) { form_.PrintSightings(s); };
    ButtonSightingAdd->OnClick = [this](Classes::TObject* s) { ButtonSightingAddClick(s); };
    ButtonSightingDelete->OnClick = [this](Classes::TObject* s) { ButtonSightingDeleteClick(s); };
}

void TSightingsPage::BindSightingTables()
{
    Utzfds::TTzDbf* species = form_.Tables().Component(MainTables::mtSightingSpecies);
    Utzfds::TTzDbf* details = form_.Tables().Component(MainTables::mtSightingDetails);
    // Both tables are bound or neither: the handlers work on the pair.
    if (!species || !details)
        return;
    // The events are set before the data sources receive the tables, so whatever attaching them
    // raises already finds its handlers. The sightings table gets no scroll handler, because
    // moving among the sightings changes no filter.
    species->AfterScroll = [this](DB::TDataSet& ds) { TableSightingSpeciesAfterScroll(ds); };
    species->AfterPost = [this](DB::TDataSet& ds) { TableSightingSpeciesAfterPost(ds); };
    species->OnNewRecord = [this](DB::TDataSet& ds) { TableSightingSpeciesNewRecord(ds); };
    details->OnNewRecord = [this](DB::TDataSet& ds) { TableSightingDetailsNewRecord(ds); };
    details->AfterPost = [this](DB::TDataSet& ds) { TableSightingDetailsAfterPost(ds); };
    // A refresh shows what other programs changed meanwhile.  It keeps the row it stood on
    // even when another program deleted it, so the species' sightings are read again, as a
    // click on the species reads them, and the buttons follow the rows that leaves.
    for (Utzfds::TTzDbf* table : {species, details})
        table->AfterRefresh = [this](DB::TDataSet& ds) {
            if (refollowing_)
                return;  // the reading again refreshes too
            // Cleared on both ways out below. Left set after a failed reading, it would make every
            // later refresh return at once, and the sightings would no longer follow it.
            refollowing_ = true;
            try {
                // The handler ignores its dataset argument, so a refresh of either table leads to
                // the checklist's current row.
                TableSightingSpeciesAfterScroll(ds);
            } catch (...) {
                refollowing_ = false;
                throw;
            }
            refollowing_ = false;
        };
    form_.DataSourceSightingSpecies.SetDataSet(species);
    form_.DataSourceSightingDetails.SetDataSet(details);
}

bool TSightingsPage::SightingTablesOpen()
{
    // Tables() is asked only once the form has tables. The handlers call this function before
    // SightingTables(), whose object requires both tables to be active.
    if (!form_.HasTables())
        return false;
    Utzfds::TTzDbf* species = form_.Tables().Component(MainTables::mtSightingSpecies);
    Utzfds::TTzDbf* details = form_.Tables().Component(MainTables::mtSightingDetails);
    return species && details && species->Active() && details->Active();
}

SightingsLog::TSightingsTables TSightingsPage::SightingTables()
{
    // A short-lived object around references to the two tables, made anew at each call; it keeps
    // no state between calls.
    return {form_.TableSightingSpecies(), form_.TableSightingDetails()};
}

void TSightingsPage::UpdateSightingButtons()
{
    if (!Built())
        return;  // the page's build takes the tables as they then stand
    // A log opened for reading only is shown as it is: nothing on the page changes it.
    const bool readOnly = form_.SightingsLogReadOnly();
    const bool open = SightingTablesOpen() && !readOnly;
    // Adding a species needs no row, so this button depends on the read-only state alone, and its
    // handler checks for itself that the tables are open. With an open, writable but empty
    // checklist it is enabled, while deleting a species and adding a sighting are not.
    ButtonSightingSpeciesAdd->SetEnabled(!readOnly);
    form_.MenuItemClearSightings->Enabled = !readOnly;
    // The grids are only locked here, never unlocked. SetSightingFilter decides about the species
    // grid in a writable log, and unlocking it here would open the filtered views to editing.
    if (readOnly) {
        DBGridSightingSpecies->SetReadOnly(true);
        DBGridSightingDetails->SetReadOnly(true);
    }
    // The test of open comes first, so SightingTables() is not called on closed tables. A row
    // still being inserted counts as a row.
    const bool species = open && SightingTables().ChecklistHasRows();
    ButtonSightingSpeciesDelete->SetEnabled(species);
    ButtonSightingAdd->SetEnabled(species);
    ButtonSightingDelete->SetEnabled(open && SightingTables().SightingsHaveRows());
}

void TSightingsPage::SelectAllSpeciesView()
{
    // The checked button stands for the filter in force, so nothing is filtered again when it is
    // already this one.
    if (RadioSightingAll->Checked())
        return;
    RadioSightingAll->SetChecked(true);
    // Applies the empty filter and unlocks the grid. It has to happen before a row is appended: a
    // new species without any count does not match the sighted view and would drop out of it.
    SetSightingFilter(RadioSightingAll);
}

void TSightingsPage::TableSightingSpeciesAfterScroll(DB::TDataSet&)
{
    // A scroll of the checklist while the sightings are closed has nothing to filter.
    if (!SightingTablesOpen())
        return;
    TButtonsFollow follow(*this);
    // Filters the sightings to the name in the checklist's current row, or to no rows when the
    // checklist is empty. A sighting still being typed is stored first.
    SightingTables().FollowCurrentSpecies();
}

void TSightingsPage::TableSightingSpeciesAfterPost(DB::TDataSet& dataSet)
{
    // Puts the posted row on the disk at once. A failed flush throws, and the sightings then keep
    // the filter they had. Reset and DeleteCurrentSpecies take this event off the checklist while
    // they write, so it does not run for each of their rows.
    SightingsLog::WriteThrough(form_.TableSightingSpecies());
    // A new or renamed row: its sightings are those of the name just stored.
    TableSightingSpeciesAfterScroll(dataSet);
}

void TSightingsPage::TableSightingDetailsAfterPost(DB::TDataSet&)
{
    // The sightings need no new filter after this, since the checklist row they follow has not
    // changed.
    SightingsLog::WriteThrough(form_.TableSightingDetails());
}

void TSightingsPage::TableSightingSpeciesNewRecord(DB::TDataSet&)
{
    if (!Built())
        return;  // a page built later starts on "All Species" with its buttons as the tables say
    // The row being inserted already counts, so both buttons apply at once. Deleting at this point
    // only cancels the insert, as nothing of the row is stored.
    ButtonSightingSpeciesDelete->SetEnabled(true);
    ButtonSightingAdd->SetEnabled(true);
    // The add button and the reset choose "All Species" before they append: filtering now
    // would drop the row being inserted.
    if (!RadioSightingAll->Checked()) {
        RadioSightingAll->SetChecked(true);
        DBGridSightingSpecies->SetReadOnly(false);
    }
}

void TSightingsPage::TableSightingDetailsNewRecord(DB::TDataSet& dataSet)
{
    if (Built())
        ButtonSightingDelete->SetEnabled(true);
    // The name is the only link between a sighting and its species. Without it the new row would
    // not match the filter of the current species and would vanish from the grid once posted. With
    // an empty checklist the field is left alone.
    if (SightingTablesOpen() && SightingTables().ChecklistHasRows())
        dataSet.FieldByName(SightingsLog::kName)->SetAsString(form_.TableSightingSpecies().GetCField(SightingsLog::kName));
}

void TSightingsPage::ButtonSightingSpeciesAddClick(Classes::TObject*)
{
    if (!SightingTablesOpen())
        return;
    // Comes before the append, so that the new row is inserted into an unfiltered and unlocked
    // grid.
    SelectAllSpeciesView();
    // The row is appended but not posted: it stays pending until something posts it, such as
    // leaving the grid. TableSightingSpeciesNewRecord sets the buttons meanwhile.
    SightingTables().AddSpecies();
    // The new row waits to be typed into: the grid takes the keys at once, and Return no longer
    // reaches the button beside it.
    if (DBGridSightingSpecies->CanFocus())
        DBGridSightingSpecies->SetFocus();
}

void TSightingsPage::ButtonSightingAddClick(Classes::TObject*)
{
    // A sighting belongs to a checklist row.
    if (!SightingTablesOpen() || !SightingTables().ChecklistHasRows())
        return;
    TButtonsFollow follow(*this);
    // Unlike a species, a sighting is posted as soon as it is appended. The new-record handler
    // gives it the species' name, the post handler writes it to the disk, and the user then edits
    // a stored row.
    SightingTables().AddSighting();
    if (DBGridSightingDetails->CanFocus())
        DBGridSightingDetails->SetFocus();
}

void TSightingsPage::ButtonSightingDeleteClick(Classes::TObject*)
{
    if (!SightingTablesOpen() || !SightingTables().SightingsHaveRows() || !ConfirmDeletion(kDeleteSightingQuestion))
        return;
    TButtonsFollow follow(*this);
    // A stored row is packed out of the file, or stays marked deleted when the pack is refused; a
    // row never posted is just dropped. The sightings are filtered again in either case.
    SightingTables().DeleteCurrentSighting();
}

void TSightingsPage::ButtonSightingSpeciesDeleteClick(Classes::TObject*)
{
    if (!SightingTablesOpen() || !SightingTables().ChecklistHasRows() || !ConfirmDeletion(kDeleteSpeciesQuestion))
        return;
    TButtonsFollow follow(*this);
    // The species' sightings go with it, unless another checklist row has the same name: with two
    // such rows the count is 2 and the sightings stay for the other one. A lock held by another
    // program on either table throws before any row is removed.
    SightingTables().DeleteCurrentSpecies();
}

void TSightingsPage::SetSightingFilter(Classes::TObject* sender)
{
    // The radio buttons and SelectAllSpeciesView all come through here, and only the Tag of the
    // sender is read. A null sender, or one that is no component, changes nothing.
    auto* button = dynamic_cast<Classes::TComponent*>(sender);
    if (!button || !SightingTablesOpen())
        return;
    const std::optional<SightingsLog::TViewFilter> view = SightingsLog::ViewFilter(static_cast<int>(button->Tag));
    // A tag outside 0 to 2 has no view, and the present filter and lock stay.
    if (!view)
        return;
    TButtonsFollow follow(*this);
    // Views 1 and 2 lock the grid, since a row edited there could stop matching its own filter.
    // View 0 unlocks it, unless the log itself is open for reading only.
    DBGridSightingSpecies->SetReadOnly(view->ReadOnly || form_.SightingsLogReadOnly());
    SightingTables().ApplyView(*view);
}

void TSightingsPage::DBGridSightingSpeciesExit(Classes::TObject*)
{
    // Posts only a row being edited or inserted. Its post handler then filters the sightings by
    // the stored name, so a species just typed or renamed has its name in the table before a
    // sighting is added to it.
    if (SightingTablesOpen())
        SightingTables().PostChecklist();
}

void TSightingsPage::MenuItemClearSightingsClick(Classes::TObject*)
{
    if (!SightingTablesOpen() ||
        UserBoxes::MessageDlg(kResetQuestion, Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbYes | Dialogs::mbNo) !=
            Dialogs::mrYes)
        return;
    Forms::TBusyCursor busy;
    TButtonsFollow follow(*this);
    // Reset clears both filters itself; this keeps the radio buttons and the grid's lock in
    // agreement with that.
    SelectAllSpeciesView();
    Utzfds::TTzDbf& fish = form_.TableFish();
    // The whole list is read before Reset empties a table, so a failure while reading the fish
    // table leaves the log as it was.
    const std::vector<SightingsLog::TChecklistEntry> entries = SightingsLog::ChecklistEntries(
        NodeTexts(*form_.Browser.TreeBrowserByAlpha),
        [&fish](const std::string& code) -> std::optional<SightingsLog::TChecklistEntry> {
            // FindExact moves the fish table to the row found, and the two fields are read from
            // there. A code without a row gives nullopt, and ChecklistEntries leaves that name
            // out.
            if (!fish.FindExact(code))
                return std::nullopt;
            return SightingsLog::TChecklistEntry{fish.FieldByName(kBrowserName)->AsString(),
                                                 fish.FieldByName(SightingsLog::kScientificName)->AsString()};
        });
    // Declared last, so it goes first: the bar returns to its start, then the buttons are set,
    // then the busy cursor ends.
    TProgressShown progress(*form_.ProgressBar);
    // Reset reports after each stored species, from 1 up to the total; an empty list reports
    // nothing and the bar stays still.
    SightingTables().Reset(entries, [&progress](int done, int total) { progress.Show(done, total); });
}


}  // namespace SightingsPage

namespace Frm_main {

void TFMain::FormClose(Classes::TObject*, Forms::TCloseAction& action)
{
    if (!sightings_.SightingTablesOpen())  // the tables, built page or not
        return;
    try {
        // Posts the checklist's pending row before the sightings' and does nothing when neither is
        // being edited.
        sightings_.SightingTables().PostPending();
    } catch (const std::exception& e) {
        std::string question = SightingsPage::kUnsavedAtExitQuestion;
        question.replace(question.find("%s"), 2, e.what());
        // The second button, No, is the default, so pressing Return keeps the window open and the
        // change with it.
        if (UserBoxes::Box(question, Forms::Application().Title(),
                                     RuntimeHooks::MB_YESNO | RuntimeHooks::MB_ICONWARNING | RuntimeHooks::MB_DEFBUTTON2) !=
            RuntimeHooks::IDYES) {
            // The close is called off with the row still pending, so the user can correct it or
            // try again.
            action = Forms::TCloseAction::caNone;
            return;
        }
        // Drops the refused row, so that no edit is pending when the tables are closed later.
        sightings_.SightingTables().CancelPending();
    }
}

void TFMain::StorePendingEditsAtEnd()
{
    if (!sightings_.SightingTablesOpen())
        return;
    // A row another program moved is offered again on its new place: one more post stores it.
    constexpr int kTries = 2;
    // Every pass returns or continues. After a first failure with a row still pending, attempt 1
    // is below 2 and the post is tried again; a second failure is reported, the row is dropped and
    // the function returns.
    for (int attempt = 1;; ++attempt) {
        try {
            sightings_.SightingTables().PostPending();
            return;
        } catch (const std::exception& e) {
            // When nothing is pending any more, the failure came after the row was posted, for
            // instance at the flush. Another pass would then post nothing and return as if all had
            // gone well, so the failure is reported instead.
            if (attempt < kTries && sightings_.SightingTables().HasPending())
                continue;
            std::fprintf(stderr, "%s: your last change to the sightings log could not be saved: %s\n",
                         Forms::Application().Title().c_str(), e.what());
            sightings_.SightingTables().CancelPending();
            return;
        }
    }
}

void TFMain::CloseTablesAtEnd()
{
    if (!tables_)
        return;
    // The last header write of a table may be refused (a full disk): that is told, and the
    // program still ends in order, its other tables closed and their semaphore files left.
    Tzcommon::TAutoHaltOff quiet;
    for (MainTables::TMainTable t : {MainTables::mtSightingDetails, MainTables::mtSightingSpecies, MainTables::mtFish}) {
        // A table that is missing or was never opened is passed over, and the others are still
        // closed.
        Utzfds::TTzDbf* table = tables_->Component(t);
        if (!table || !table->Active())
            continue;
        // DBFError is shared by the whole engine, so it is cleared before each close: a code found
        // afterwards belongs to this table.
        Tzcommon::DBFError = 0;
        try {
            table->Close();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s could not be closed cleanly: %s\n", Forms::Application().Title().c_str(),
                         MainTables::kTableFiles[t], e.what());
        }
        // A failed close can show in two ways, as an exception or as a code left in DBFError while
        // halting is off, and both are reported with the table's file name.
        if (Tzcommon::DBFError != 0)
            std::fprintf(stderr, "%s: %s could not be closed cleanly: %s\n", Forms::Application().Title().c_str(),
                         MainTables::kTableFiles[t], Tzcommon::TzLastErrorMessage().c_str());
        Tzcommon::DBFError = 0;
    }
}

}  // namespace Frm_main
