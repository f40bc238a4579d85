// The main window's search page: its handlers and the state they keep.  What a species scores
// is SpeciesSearch's; here the controls are read into a description and the results put into
// the browser's results tree.
#include "app/mainwindow/Frm_main.h"

#include <QFile>

#include <cstring>

#include "app/search/Frm_bodyshp.h"
#include "app/search/Frm_tailshp.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/core/Cursors.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/text/QtText.h"

namespace Frm_main {

namespace {

using namespace SpeciesSearch;

constexpr int kUnknownBodyGlyph = Frm_bodyshp::kBodyGlyphBase, kUnknownTailGlyph = Frm_tailshp::kTailGlyphBase;
constexpr int kSearchResultsSort = 4;  // "Last search results" in the browser's sort list
constexpr char kBackspace = 8;
constexpr const char* kContributorsResource = ":/resources/contributors.txt";
// The index is the rank that SearchTaxonomyRank and SearchTaxonomyOf take, so the order must match
// the combo boxes listed in SearchTaxonomyOf.
constexpr const char* kTaxonomyFields[] = {"CLASS", "ORDER", "FAMILY", "GENUS"};

// The selection of the colour list as a row.
TColourRow ListedColours(const TListBox& list)
{
    TColourRow row{};
    for (int i = 0; i < kColourItems; ++i)
        row[static_cast<size_t>(i)] = list.Selected(i);
    return row;
}

// Selects exactly the items that are true in row.
void ShowColours(TListBox& list, const TColourRow& row)
{
    for (int i = 0; i < kColourItems; ++i)
        list.SetSelected(i, row[static_cast<size_t>(i)]);
}

// Ends a run however it ends: repainting, the flag, the progress bar, the keywords and the
// cursor come back.
class TRunEnd {
public:
    // Remembers the cursor of this moment, so the object must be made before the hourglass is set.
    explicit TRunEnd(TFMain& form) : form_(form), cursor_(Forms::Screen().Cursor()) {}
    ~TRunEnd()
    {
        // EndUpdate has to pair with a BeginUpdate. A run that fails before the tree was locked
        // leaves updating_ false and skips it.
        if (updating_)
            form_.Browser.TreeBrowserBySearch->Items()->EndUpdate();
        form_.Search().SearchInProgress = false;
        form_.ProgressBar->SetPosition(0);
        // With the list gone, ReadSearchCriteria goes back to splitting the text in the keyword
        // box.
        form_.Search().SearchKeywords.reset();
        Forms::Screen().SetCursor(cursor_);
    }
    TRunEnd(const TRunEnd&) = delete;
    TRunEnd& operator=(const TRunEnd&) = delete;
    void Updating() { updating_ = true; }

private:
    TFMain& form_;
    Cursors::TCursor cursor_;
    bool updating_ = false;
};

// The four group nodes get the run's species (in the order found) in place of the last run's.
void ReplaceGroups(THETreeView& tree, const TSearchResults& results)
{
    // Groups are matched to nodes by position alone: the first top-level node takes results group
    // 0, and so on. The walk stops early if the tree has fewer nodes.
    TTreeNode* group = tree.Items()->GetFirstNode();
    for (int g = 0; g < kMatchGroupCount && group; ++g, group = group->GetNextSibling()) {
        // Taking the first child afresh each time avoids stepping on from a deleted node. The
        // group nodes themselves stay.
        while (TTreeNode* child = group->GetFirstChild())
            tree.Items()->Delete(child);
        for (const std::string& name : results.Groups[static_cast<size_t>(g)])
            tree.Items()->AddChild(group, name);
    }
}

void NameGroups(THETreeView& tree)
{
    // The count in each caption is the node's present number of children, so this has to run after
    // ReplaceGroups has filled them.
    TTreeNode* group = tree.Items()->GetFirstNode();
    for (int g = 0; g < kMatchGroupCount && group; ++g, group = group->GetNextSibling())
        group->SetText(GroupNodeText(static_cast<TMatchGroup>(g), group->Count()));
}

}  // namespace

// --- the description on the page -----------------------------------------------------------

TSearchCriteria ReadSearchCriteria(TFMain& form)
{
    SearchPage::TSearchPage& page = form.Search();
    TSearchCriteria c;
    // The shape buttons carry the choice in their Tag, not in their caption; 0 stands for
    // "Unknown".
    c.BodyShape = static_cast<int>(page.BitBtnSrchBodyShape->Tag);
    c.TailShape = static_cast<int>(page.BitBtnSrchTailShape->Tag);
    c.Group = page.ComboSrchGroup->ItemIndex();
    c.CommonName = page.EditSrchCommonName->Text();
    c.Family = page.ComboSrchFamily->Text();
    c.Size = page.EditSrchSize->Text();
    // Centimetres is what remains when neither inches nor feet is checked; the depth below falls
    // back to metres in the same way.
    c.SizeUnit = page.RadioSrchSize_in->Checked() ? TSizeUnit::Inches
                 : page.RadioSrchSize_ft->Checked() ? TSizeUnit::Feet
                                                    : TSizeUnit::Centimetres;
    c.Depth = page.EditSrchDepth->Text();
    c.DepthUnit = page.RadioSrchDepth_ft->Checked() ? TDepthUnit::Feet : TDepthUnit::Metres;
    c.Habitat = page.ComboSrchHabitat->ItemIndex();
    c.SciClass = page.ComboSrchSciClass->Text();
    c.SciOrder = page.ComboSrchSciOrder->Text();
    c.SciFamily = page.ComboSrchSciFamily->Text();
    c.SciGenus = page.ComboSrchSciGenus->Text();
    const std::array<TComboBox*, kFeatureCount> features = {page.ComboSrchMouthType,  page.ComboSrchSnoutShape,
                                                            page.ComboSrchEyePlace,   page.ComboSrchBodyXSect,
                                                            page.ComboSrchNumDorsals, page.ComboSrchDorsalType};
    for (size_t i = 0; i < features.size(); ++i)
        c.Features[i] = features[i]->ItemIndex();
    c.Schooling = page.ComboSrchSchooling->ItemIndex();
    // These are the stored rows, not what the list box shows now. A selection just made in the
    // list reaches them through CountSearchCriteria or a switch between body and tail.
    c.Colours = page.SearchColours;
    const std::array<ListControls::TCheckListBox*, 3> traitLists = {page.ChkLstSrchMarkings, page.ChkLstSrchAnatomy,
                                                                    page.ChkLstSrchHabBehav};
    // The three lists are laid end to end in one array: item 2 of the third list lands at 2 *
    // kTraitsPerList + 2. The order of traitLists therefore fixes the meaning of each position.
    for (size_t list = 0; list < traitLists.size(); ++list)
        for (int item = 0; item < kTraitsPerList; ++item)
            c.Traits[list * kTraitsPerList + static_cast<size_t>(item)] = traitLists[list]->Checked(item);
    c.Photo = page.CheckSrchPhoto->Checked();
    c.Video = page.CheckSrchVideo->Checked();
    c.KeywordText = page.EditSrchKeywords->Text();
    // During a run the keywords were split once and kept in SearchKeywords; at other times they
    // are split from the box here.
    if (page.SearchKeywords) {
        for (int i = 0; i < page.SearchKeywords->Count(); ++i)
            c.Keywords.push_back((*page.SearchKeywords)[i]);
    } else {
        c.Keywords = SplitKeywords(c.KeywordText);
    }
    return c;
}

int CountSearchCriteria(TFMain& form)
{
    SearchPage::TSearchPage& page = form.Search();
    // The one list box serves both body and tail, so the checked radio button tells which row its
    // selection belongs to. Storing it first lets the criteria read below include it.
    const TColourPart shown = page.RadioSrchColourBody->Checked() ? cpBody : cpTail;
    page.SearchColours[shown] = ListedColours(*page.ListBoxSrchColour);
    return CountCriteria(ReadSearchCriteria(form));
}

int ScoreSpecies(TFMain& form)
{
    TMediaFileTexts texts(form.DataPaths);
    const TSpeciesSearch search(ReadSearchCriteria(form), texts);
    // The score is the number of criteria met: with 7 criteria and 2 misses it is 5. No value from
    // Misses means the species is ruled out and gives kExcluded. SearchCriteriaCount is not worked
    // out here; it is the figure left by the last ButtonSrchInitiateClick, so a changed page needs
    // a new count first.
    const std::optional<int> misses = search.Misses(TSpeciesFieldReader(form.TableFish()).Read());
    return misses ? form.Search().SearchCriteriaCount - *misses : kExcluded;
}

std::vector<std::string> ContributorNames()
{
    QFile file(kContributorsResource);
    // The list is a Qt resource built into the program, so failing to open it is raised as an
    // error instead of giving an empty list.
    if (!file.open(QIODevice::ReadOnly))
        throw Exceptions::Exception(std::string("The program's list of photo contributors is missing (") +
                                    kContributorsResource + ")");
    StringLists::TStringList lines;
    lines.SetText(file.readAll().toStdString());
    std::vector<std::string> names;
    // Trim only decides whether a line is blank; the name is kept with the spacing it has in the
    // list.
    for (int i = 0; i < lines.Count(); ++i)
        if (!Strings::Trim(lines[i]).empty())
            names.push_back(lines[i]);
    return names;
}

}  // namespace Frm_main

namespace SearchPage {

using namespace Frm_main;

// --- the run and the reset -----------------------------------------------------------------

void TSearchPage::ButtonSrchInitiateClick(Classes::TObject*)
{
    // Declared first so that its destructor undoes the steps below on a normal return and on an
    // exception alike.
    TRunEnd end(form_);
    Forms::Screen().SetCursor(Cursors::crHourGlass);
    // Must come before the criteria are read for the search, because it also stores the list box's
    // colours in SearchColours. Without it the run would use the colours of the last switch or
    // reset.
    SearchCriteriaCount = CountSearchCriteria(form_);
    SearchKeywords = std::make_unique<StringLists::TStringList>();
    for (const std::string& keyword : SplitKeywords(EditSrchKeywords->Text()))
        SearchKeywords->Add(keyword);
    form_.Browser.TreeBrowserBySearch->Items()->BeginUpdate();
    // Told only after BeginUpdate has returned, so that the destructor's EndUpdate has a partner.
    end.Updating();
    SearchInProgress = true;

    // The whole table is scored before the tree changes: a run that fails keeps the last
    // results.
    TMediaFileTexts texts(form_.DataPaths);
    const TSpeciesSearch search(ReadSearchCriteria(form_), texts);
    // No family reported yet. The callback redraws the bar only when the number changes, so
    // reports of 3, 3, 3, 4 paint it twice.
    int shown = -1;
    const TSearchResults results = RunSpeciesSearch(form_.TableFish(), search, [this, &shown](int family) {
        if (family == shown)
            return;
        shown = family;
        form_.ProgressBar->SetPosition(family);
        form_.ProgressBar->Repaint();  // a run takes no messages: the bar paints itself
    });
    ReplaceGroups(*form_.Browser.TreeBrowserBySearch, results);
    // Works on the species nodes just added, so it follows ReplaceGroups. The tree is still locked
    // here, and stays so until the function returns and TRunEnd releases it.
    form_.DecorateSpeciesTree(form_.Browser.TreeBrowserBySearch, true);
    NameGroups(*form_.Browser.TreeBrowserBySearch);
    if (TTreeNode* perfect = form_.Browser.TreeBrowserBySearch->Items()->GetFirstNode())
        perfect->Expand(false);

    form_.Browser.ShowBrowserTree(form_.Browser.TreeBrowserBySearch);
    form_.Browser.ComboBrowseSort->SetItemIndex(kSearchResultsSort);
    form_.PCMain->SetActivePage(form_.TSSpeciesBrowser);
}

void TSearchPage::ButtonSrchResetClick(Classes::TObject*)
{
    // Picture, caption and Tag go back together: the first two are what the user sees, while the
    // Tag is what ReadSearchCriteria takes. The glyphs are the base numbers, which belong to Tag
    // 0.
    for (auto [button, glyph] : {std::pair{BitBtnSrchTailShape, kUnknownTailGlyph},
                                 std::pair{BitBtnSrchBodyShape, kUnknownBodyGlyph}}) {
        button->Glyph().LoadFromResourceName("bitmap-" + std::to_string(glyph));
        button->SetCaption(kUnknown);
        button->Tag = 0;
    }
    EditSrchCommonName->SetText("");
    ComboSrchFamily->SetItemIndex(0);
    ComboSrchGroup->SetItemIndex(0);
    EditSrchSize->SetText("");
    EditSrchDepth->SetText("");
    RadioSrchSize_in->SetChecked(true);
    RadioSrchDepth_ft->SetChecked(true);
    ComboSrchHabitat->SetItemIndex(0);
    for (TComboBox* rank : {ComboSrchSciOrder, ComboSrchSciFamily, ComboSrchSciGenus, ComboSrchSciClass})
        rank->SetText(kUnknown);
    for (TComboBox* feature : {ComboSrchMouthType, ComboSrchSnoutShape, ComboSrchEyePlace, ComboSrchBodyXSect,
                               ComboSrchNumDorsals, ComboSrchDorsalType, ComboSrchSchooling})
        feature->SetItemIndex(0);
    CheckSrchVideo->SetChecked(false);
    CheckSrchPhoto->SetChecked(false);
    EditSrchKeywords->SetText("");
    // The handler is called for its exchange of rows, which only makes sense if the list was
    // showing the tail colours.
    if (!RadioSrchColourBody->Checked()) {
        RadioSrchColourBody->SetChecked(true);
        RadioSrchColourBodyClick(RadioSrchColourBody);
    }
    // The neutral colours are set after the switch above, since its handler copies the list's
    // selection into SearchColours and would otherwise bring old tail colours back.
    ShowColours(*ListBoxSrchColour, kNeutralColourRow);
    SearchColours = {kNeutralColourRow, kNeutralColourRow};
    for (ListControls::TCheckListBox* list : {ChkLstSrchMarkings, ChkLstSrchAnatomy, ChkLstSrchHabBehav})
        for (int i = 0; i < kTraitsPerList; ++i)
            list->SetChecked(i, false);
}

// --- the page's small handlers -------------------------------------------------------------

void TSearchPage::BitBtnSrchBodyShapeClick(Classes::TObject*)
{
    Frm_bodyshp::BodyShapes().ShowModal();  // the picker writes the choice into the button
}

void TSearchPage::BitBtnSrchTailShapeClick(Classes::TObject*)
{
    Frm_tailshp::TailShapes().ShowModal();
}

void TSearchPage::RadioSrchColourBodyClick(Classes::TObject*)
{
    // Takes for granted that the list has been showing the tail row: that selection is saved
    // before the body row replaces it. Called while the body row is showing, it would store body
    // colours as the tail's.
    SearchColours[cpTail] = ListedColours(*ListBoxSrchColour);
    ShowColours(*ListBoxSrchColour, SearchColours[cpBody]);
}

void TSearchPage::RadioSrchColourTailClick(Classes::TObject*)
{
    // The mirror of the body handler: the list must still hold the body row when this runs.
    SearchColours[cpBody] = ListedColours(*ListBoxSrchColour);
    ShowColours(*ListBoxSrchColour, SearchColours[cpTail]);
}

void TSearchPage::LimitNumericalInput(Classes::TObject*, char& key)
{
    // strchr also finds the terminating zero of a string, so without the test for 0 an empty key
    // would pass as a decimal mark.
    if ((key >= '0' && key <= '9') || key == kBackspace || (key != 0 && std::strchr(SpeciesSearch::kDecimalMarks, key)))
        return;
    // The key comes by reference, and setting it to 0 discards the character.
    key = 0;
    Dialogs::MessageBeep(RuntimeHooks::MB_ICONWARNING);
    // The beep alone does not say what the box wants.
    form_.StatusBar->SetPanelText(0, kMeasureHint);
}

// --- shortcuts from other pages and windows ------------------------------------------------

void TSearchPage::RunSearchShortcut(const std::function<void()>& setCriterion)
{
    // Clears the page first so that the shortcut's criterion is the only one in force, not added
    // to what the user had entered. The reset touches the page's controls and not the results
    // tree, so the species found stay listed after the final reset.
    ButtonSrchResetClick(nullptr);
    setCriterion();
    try {
        ButtonSrchInitiateClick(nullptr);
    } catch (...) {
        // A failed run must not leave the shortcut's criterion on the page; the exception then
        // goes on to the caller.
        ButtonSrchResetClick(nullptr);
        throw;
    }
    ButtonSrchResetClick(nullptr);
}


void TSearchPage::SearchTaxonomyRank(int rank)
{
    if (rank < 0 || rank >= static_cast<int>(std::size(kTaxonomyFields)))
        return;
    SpeciesSource::TSpeciesRecord species;
    // Only the field of the wanted rank is copied from the table, as SearchTaxonomyOf reads no
    // other.
    species.Fields[kTaxonomyFields[rank]] = form_.TableFish().FieldByName(kTaxonomyFields[rank])->AsString();
    SearchTaxonomyOf(rank, species);
}

void TSearchPage::SearchTaxonomyOf(int rank, const SpeciesSource::TSpeciesRecord& species)
{
    const std::array<TComboBox*, 4> boxes = {ComboSrchSciClass, ComboSrchSciOrder, ComboSrchSciFamily,
                                             ComboSrchSciGenus};
    if (rank < 0 || rank >= static_cast<int>(boxes.size()))
        return;
    // Rank 2 takes the text of FAMILY and puts it into ComboSrchSciFamily. The name is fetched
    // before the reset and the run begin. The lambda may capture by reference because
    // RunSearchShortcut calls it before returning.
    const std::string name = species.Text(kTaxonomyFields[rank]);
    RunSearchShortcut([&] { boxes[static_cast<size_t>(rank)]->SetText(name); });
}

}  // namespace SearchPage

