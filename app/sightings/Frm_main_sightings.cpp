// The main window's sightings checklist: its handlers.  They ask the user, call the log's
// operations (SightingsLog) and put the buttons in step with what the tables hold.
#include "app/mainwindow/Frm_main.h"

#include <vector>

#include "app/mainwindow/WindowLayout.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Dialogs.h"

namespace Frm_main {

namespace {

constexpr const char* kConfirmDeletionCaption = "Confirm Deletion";
constexpr uint32_t kConfirmDeletionFlags = RuntimeHooks::MB_YESNO | RuntimeHooks::MB_ICONQUESTION;
constexpr const char* kDeleteSightingQuestion =
    "Are you sure that you want to delete the selected sighting? It cannot be retrieved after deletion.";
constexpr const char* kDeleteSpeciesQuestion =
    "Are you sure that you want to delete the selected species? It cannot be retrieved after deletion.";
constexpr const char* kResetQuestion = "All your sightings data will be lost and the list will be reset. Proceed?";
constexpr const char* kUnsavedAtExitQuestion =
    "Your last change to the sightings log could not be saved:\n%s\n\nClose anyway and lose that change?";
constexpr const char* kBrowserName = "BNAME";

bool ConfirmDeletion(const char* question)
{
    return RuntimeHooks::MessageBox(question, kConfirmDeletionCaption, kConfirmDeletionFlags) == RuntimeHooks::IDYES;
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
    explicit TButtonsFollow(TFMain& form) : form_(form) {}
    ~TButtonsFollow() { form_.UpdateSightingButtons(); }
    TButtonsFollow(const TButtonsFollow&) = delete;
    TButtonsFollow& operator=(const TButtonsFollow&) = delete;

private:
    TFMain& form_;
};

// The main window's progress bar back at its start when the object goes.
class TProgressShown {
public:
    explicit TProgressShown(ComCtrls::TProgressBar& bar) : bar_(bar) {}
    ~TProgressShown() { bar_.SetPosition(bar_.Min()); }
    void Show(int done, int total)
    {
        if (total > 0)
            bar_.SetPosition(bar_.Min() + (bar_.Max() - bar_.Min()) * done / total);
        bar_.Repaint();
    }
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;

private:
    ComCtrls::TProgressBar& bar_;
};

}  // namespace

void TFMain::BuildSightingsPage()
{
    using WindowLayout::B;
    using WindowLayout::Place;
    // The checklist with its view filter above, the chosen species' sightings below.
    Controls::TWinControl* log = TSSightingsLog;
    Sightings.LabelSightingCurrentSpecies = Place<TLabel>(this, log, "LabelSightingCurrentSpecies", B(4, 6, 104, 13),
                                                "Restrict Display to:");
    Sightings.RadioSightingAll = Place<ListControls::TRadioButton>(this, log, "RadioSightingAll", B(112, 4, 84, 17), "All Species");
    Sightings.RadioSightingSeen = Place<ListControls::TRadioButton>(this, log, "RadioSightingSeen", B(200, 4, 170, 17),
                                                          "Sighted Species (LOCKED)");
    Sightings.RadioSightingUnseen = Place<ListControls::TRadioButton>(this, log, "RadioSightingUnseen", B(374, 4, 180, 17),
                                                            "Unsighted Species (LOCKED)");
    Sightings.RadioSightingAll->Tag = 0;
    Sightings.RadioSightingSeen->Tag = 1;
    Sightings.RadioSightingUnseen->Tag = 2;
    Sightings.RadioSightingAll->SetChecked(true);
    for (auto* r : {Sightings.RadioSightingAll, Sightings.RadioSightingSeen, Sightings.RadioSightingUnseen})
        r->OnClick = [this](Classes::TObject* s) { SetSightingFilter(s); };

    struct Column {
        const char *field, *title;
        int width;
        Controls::TAlignment alignment;
        bool italic;
    };
    using Controls::TAlignment;
    const auto gridOf = [&](const char* name, DB::TDataSource* source, Types::TRect r, const std::vector<Column>& columns) {
        auto* grid = Place<Atzgrids::TTzGrid>(this, log, name, r);
        grid->SetDataSource(source);
        grid->SetOptions(DBGrids::dgEditing | DBGrids::dgTitles | DBGrids::dgIndicator | DBGrids::dgColumnResize |
                         DBGrids::dgColLines | DBGrids::dgRowLines | DBGrids::dgTabs | DBGrids::dgAlwaysShowSelection |
                         DBGrids::dgConfirmDelete | DBGrids::dgCancelOnExit);
        grid->AutoAppend = false;
        grid->SetBooleanBox(Atzgrids::bbRButtonRed);
        for (const Column& c : columns) {
            DBGrids::TColumn* col = grid->Columns().Add();
            col->SetFieldName(c.field);
            col->Title().SetCaption(c.title);
            col->Title().SetAlignment(c.alignment);
            col->SetWidth(c.width);
            col->SetAlignment(c.alignment);
            if (c.italic) {
                Graphics::TFont f = Font();
                f.Style |= Graphics::fsItalic;
                col->SetFont(f);
            }
        }
        return grid;
    };
    const TAlignment left = TAlignment::taLeftJustify, centre = TAlignment::taCenter;
    Sightings.DBGridSightingSpecies = gridOf("DBGridSightingSpecies", &DataSourceSightingSpecies, B(4, 24, 604, 160),
                                   {{"CNAME", "Common Name", 171, left, false},
                                    {"SNAME", "Scientific Name", 180, left, true},
                                    {"JUV", "Juvenile", 60, centre, false},
                                    {"INT", "Intermediate", 78, centre, false},
                                    {"ADULT", "Adult", 45, centre, false},
                                    {"TOTAL", "Total #", 46, centre, false}});
    Sightings.DBGridSightingSpecies->SetPopupMenu(PopupMenuSightings);
    Sightings.DBGridSightingSpecies->OnExit = [this](Classes::TObject* s) { DBGridSightingSpeciesExit(s); };
    Sightings.ButtonSightingSpeciesAdd = Place<TButton>(this, log, "ButtonSightingSpeciesAdd", B(4, 188, 96, 23), "Add Species",
                                              "Creates a new species");
    Sightings.ButtonSightingSpeciesDelete = Place<TButton>(this, log, "ButtonSightingSpeciesDelete", B(104, 188, 96, 23),
                                                 "Delete Species", "Deletes the currently selected species");
    Sightings.ButtonPrintSightings = Place<TButton>(this, log, "ButtonPrintSightings", B(512, 188, 96, 23), "Print List",
                                          "Prints the current species list");
    Sightings.LabelSightingDateList = Place<TLabel>(this, log, "LabelSightingDateList", B(4, 218, 300, 13),
                                          "Individual Sighting Dates and Details:");
    Sightings.DBGridSightingDetails = gridOf("DBGridSightingDetails", &DataSourceSightingDetails, B(4, 234, 604, 108),
                                   {{"DATE", "Date", 90, left, false},
                                    {"LOCATION", "Location", 113, left, false},
                                    {"JUV", "J", 24, centre, false},
                                    {"INT", "I", 23, centre, false},
                                    {"ADULT", "A", 22, centre, false},
                                    {"OTHER", "Other", 65, left, false},
                                    {"TIME", "Time", 79, left, false},
                                    {"COMMENTS", "Comments", 163, left, false}});
    Sightings.ButtonSightingAdd = Place<TButton>(this, log, "ButtonSightingAdd", B(4, 346, 96, 23), "Add Sighting",
                                       "Creates a new sighting entry");
    Sightings.ButtonSightingDelete = Place<TButton>(this, log, "ButtonSightingDelete", B(104, 346, 96, 23), "Delete Sighting",
                                          "Deletes the currently selected sighting");
    Sightings.ButtonSightingSpeciesAdd->OnClick = [this](Classes::TObject* s) { ButtonSightingSpeciesAddClick(s); };
    Sightings.ButtonSightingSpeciesDelete->OnClick = [this](Classes::TObject* s) { ButtonSightingSpeciesDeleteClick(s); };
    Sightings.ButtonPrintSightings->OnClick = [this](Classes::TObject* s) { PrintSightings(s); };
    Sightings.ButtonSightingAdd->OnClick = [this](Classes::TObject* s) { ButtonSightingAddClick(s); };
    Sightings.ButtonSightingDelete->OnClick = [this](Classes::TObject* s) { ButtonSightingDeleteClick(s); };
}

void TFMain::BindSightingTables()
{
    Utzfds::TTzDbf* species = Tables().Component(MainTables::mtSightingSpecies);
    Utzfds::TTzDbf* details = Tables().Component(MainTables::mtSightingDetails);
    if (!species || !details)
        return;
    species->AfterScroll = [this](DB::TDataSet& ds) { TableSightingSpeciesAfterScroll(ds); };
    species->AfterPost = [this](DB::TDataSet& ds) { TableSightingSpeciesAfterPost(ds); };
    species->OnNewRecord = [this](DB::TDataSet& ds) { TableSightingSpeciesNewRecord(ds); };
    details->OnNewRecord = [this](DB::TDataSet& ds) { TableSightingDetailsNewRecord(ds); };
    details->AfterPost = [this](DB::TDataSet& ds) { TableSightingDetailsAfterPost(ds); };
    DataSourceSightingSpecies.SetDataSet(species);
    DataSourceSightingDetails.SetDataSet(details);
}

bool TFMain::SightingTablesOpen()
{
    if (!tables_)
        return false;
    Utzfds::TTzDbf* species = tables_->Component(MainTables::mtSightingSpecies);
    Utzfds::TTzDbf* details = tables_->Component(MainTables::mtSightingDetails);
    return species && details && species->Active() && details->Active();
}

SightingsLog::TSightingsTables TFMain::SightingTables()
{
    return {TableSightingSpecies(), TableSightingDetails()};
}

void TFMain::UpdateSightingButtons()
{
    const bool open = SightingTablesOpen();
    const bool species = open && SightingTables().ChecklistHasRows();
    Sightings.ButtonSightingSpeciesDelete->SetEnabled(species);
    Sightings.ButtonSightingAdd->SetEnabled(species);
    Sightings.ButtonSightingDelete->SetEnabled(open && SightingTables().SightingsHaveRows());
}

void TFMain::SelectAllSpeciesView()
{
    if (Sightings.RadioSightingAll->Checked())
        return;
    Sightings.RadioSightingAll->SetChecked(true);
    SetSightingFilter(Sightings.RadioSightingAll);
}

void TFMain::TableSightingSpeciesAfterScroll(DB::TDataSet&)
{
    if (!SightingTablesOpen())
        return;
    TButtonsFollow follow(*this);
    SightingTables().FollowCurrentSpecies();
}

void TFMain::TableSightingSpeciesAfterPost(DB::TDataSet& dataSet)
{
    SightingsLog::WriteThrough(TableSightingSpecies());
    // A new or renamed row: its sightings are those of the name just stored.
    TableSightingSpeciesAfterScroll(dataSet);
}

void TFMain::TableSightingDetailsAfterPost(DB::TDataSet&)
{
    SightingsLog::WriteThrough(TableSightingDetails());
}

void TFMain::TableSightingSpeciesNewRecord(DB::TDataSet&)
{
    Sightings.ButtonSightingSpeciesDelete->SetEnabled(true);
    Sightings.ButtonSightingAdd->SetEnabled(true);
    // The add button and the reset choose "All Species" before they append: filtering now
    // would drop the row being inserted.
    if (!Sightings.RadioSightingAll->Checked()) {
        Sightings.RadioSightingAll->SetChecked(true);
        Sightings.DBGridSightingSpecies->SetReadOnly(false);
    }
}

void TFMain::TableSightingDetailsNewRecord(DB::TDataSet& dataSet)
{
    Sightings.ButtonSightingDelete->SetEnabled(true);
    if (SightingTablesOpen() && SightingTables().ChecklistHasRows())
        dataSet.FieldByName(SightingsLog::kName)->SetAsString(TableSightingSpecies().GetCField(SightingsLog::kName));
}

void TFMain::ButtonSightingSpeciesAddClick(Classes::TObject*)
{
    if (!SightingTablesOpen())
        return;
    SelectAllSpeciesView();
    SightingTables().AddSpecies();
    // The new row waits to be typed into: the grid takes the keys at once, and Return no longer
    // reaches the button beside it.
    if (Sightings.DBGridSightingSpecies->CanFocus())
        Sightings.DBGridSightingSpecies->SetFocus();
}

void TFMain::ButtonSightingAddClick(Classes::TObject*)
{
    // A sighting belongs to a checklist row.
    if (!SightingTablesOpen() || !SightingTables().ChecklistHasRows())
        return;
    TButtonsFollow follow(*this);
    SightingTables().AddSighting();
    if (Sightings.DBGridSightingDetails->CanFocus())
        Sightings.DBGridSightingDetails->SetFocus();
}

void TFMain::ButtonSightingDeleteClick(Classes::TObject*)
{
    if (!SightingTablesOpen() || !SightingTables().SightingsHaveRows() || !ConfirmDeletion(kDeleteSightingQuestion))
        return;
    TButtonsFollow follow(*this);
    SightingTables().DeleteCurrentSighting();
}

void TFMain::ButtonSightingSpeciesDeleteClick(Classes::TObject*)
{
    if (!SightingTablesOpen() || !SightingTables().ChecklistHasRows() || !ConfirmDeletion(kDeleteSpeciesQuestion))
        return;
    TButtonsFollow follow(*this);
    SightingTables().DeleteCurrentSpecies();
}

void TFMain::SetSightingFilter(Classes::TObject* sender)
{
    auto* button = dynamic_cast<Classes::TComponent*>(sender);
    if (!button || !SightingTablesOpen())
        return;
    const std::optional<SightingsLog::TViewFilter> view = SightingsLog::ViewFilter(static_cast<int>(button->Tag));
    if (!view)
        return;
    TButtonsFollow follow(*this);
    Sightings.DBGridSightingSpecies->SetReadOnly(view->ReadOnly);
    SightingTables().ApplyView(*view);
}

void TFMain::DBGridSightingSpeciesExit(Classes::TObject*)
{
    if (SightingTablesOpen())
        SightingTables().PostChecklist();
}

void TFMain::MenuItemClearSightingsClick(Classes::TObject*)
{
    if (!SightingTablesOpen() ||
        Dialogs::MessageDlg(kResetQuestion, Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbYes | Dialogs::mbNo) !=
            Dialogs::mrYes)
        return;
    Forms::TBusyCursor busy;
    TButtonsFollow follow(*this);
    SelectAllSpeciesView();
    Utzfds::TTzDbf& fish = TableFish();
    const std::vector<SightingsLog::TChecklistEntry> entries = SightingsLog::ChecklistEntries(
        NodeTexts(*Browser.TreeBrowserByAlpha),
        [&fish](const std::string& code) -> std::optional<SightingsLog::TChecklistEntry> {
            if (!fish.FindExact(code))
                return std::nullopt;
            return SightingsLog::TChecklistEntry{fish.FieldByName(kBrowserName)->AsString(),
                                                 fish.FieldByName(SightingsLog::kScientificName)->AsString()};
        });
    TProgressShown progress(*ProgressBar);
    SightingTables().Reset(entries, [&progress](int done, int total) { progress.Show(done, total); });
}

void TFMain::FormClose(Classes::TObject*, Forms::TCloseAction& action)
{
    if (!SightingTablesOpen())
        return;
    try {
        SightingTables().PostPending();
    } catch (const std::exception& e) {
        std::string question = kUnsavedAtExitQuestion;
        question.replace(question.find("%s"), 2, e.what());
        if (RuntimeHooks::MessageBox(question, Forms::Application().Title(),
                                     RuntimeHooks::MB_YESNO | RuntimeHooks::MB_ICONWARNING | RuntimeHooks::MB_DEFBUTTON2) !=
            RuntimeHooks::IDYES) {
            action = Forms::TCloseAction::caNone;
            return;
        }
        SightingTables().CancelPending();
    }
}

}  // namespace Frm_main
