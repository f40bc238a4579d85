// The main window's reading pages over the sample data: the place trees and the maps they
// drive (dot, zoom map, the cut, the picture window), the glossary (its term list and icons,
// look-ups, the "000" picture, type-ahead, a missing definition), the anatomy plates, and the
// documents that the articles, keys and help open (seen through the recorder of the desktop).
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PictureChecks.h"

#include "app/detail/Frm_picdisp.h"
#include "app/media/ImageLoader.h"
#include "app/reference/ReferencePages.h"
#include "app/lookup/DivePlaces.h"
#include "app/lookup/GlossaryTerms.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/ShellApi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MainWindowReferenceTestSource {

using namespace Frm_main;

namespace {

using ComCtrls::TTreeNode;

// Lets the message loop run until done() holds (a tree reports a change 50 ms after it).
bool RunUntil(const std::function<bool()>& done)
{
    // The condition is tested before events are taken, so a state that already holds returns true
    // at once with no event processed.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The limit of ten seconds turns a change that never comes into false, which the callers
        // assert on, instead of a test that hangs.
        if (clock.elapsed() > 10000)
            return false;
        // Without a flag to wait for events, this returns as soon as the queue is empty, so the
        // loop keeps polling; 20 ms bounds one pass when events keep coming.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// GetNext steps down into children as well as along siblings, so a place is found at any depth.
// The text must match exactly, case included; the first match in tree order wins, and nullptr
// means that there is none.
TTreeNode* FindNode(ComCtrls::TTreeView* tree, const std::string& text)
{
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
        if (n->Text() == text)
            return n;
    return nullptr;
}

// Uses the same walk as FindNode, so the texts of a nested tree come out as one flat list, parents
// before their children.
std::vector<std::string> Texts(ComCtrls::TTreeView* tree)
{
    std::vector<std::string> texts;
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
        texts.push_back(n->Text());
    return texts;
}

// One common pixel format lets pictures that were made in different ways be compared with ==. An
// empty picture gives a null image, which differs from that of a loaded file.
QImage PictureOf(const Graphics::TPicture& picture)
{
    return picture.Graphic() ? picture.Graphic()->ToImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// The expected side of the picture comparisons: the file read by the image loader and brought to
// the same format as in PictureOf.
QImage FileImage(const std::string& path)
{
    return ImageLoader::NViewLibLoad(path)->ToImage().convertToFormat(QImage::Format_RGB32);
}

// Drops fonts and layout, so that comparisons look at the words alone.
std::string RichText(const RichEdit::TRichEdit* edit) { return edit->Document()->toPlainText().toStdString(); }

// The plain text of an RTF file as the rich edit shows it.
std::string FileText(const std::string& path)
{
    // The file passes through the same control class as the window's own text, so both sides of a
    // comparison have had their RTF read in the same way.
    RichEdit::TRichEdit edit(nullptr);
    edit.Lines().LoadFromFile(path);
    return RichText(&edit);
}

// sendEvent calls the widget's handlers before it returns, so the effects of a key can be checked
// on the next line. The event goes straight to w, whichever widget has the focus.
void SendKey(QWidget* w, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// Works for the letters a to z: 'c' gives Qt::Key_A + 2, which is Key_C. Another character would
// yield a key code that does not belong to its text.
void Type(StdCtrls::TEdit* edit, char c) { SendKey(edit->Editor(), Qt::Key_A + (c - 'a'), QString(QChar(c))); }

void ClickOn(QWidget* w)
{
    // A point in the widget's own coordinates, near its top left corner; mapToGlobal turns it into
    // the screen position that the event carries as well.
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The released button is the left one, but the set of buttons still held is empty by then,
    // hence LeftButton followed by NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The picture windows open now with this caption.
std::vector<Frm_picdisp::TFPictureDisplay*> PictureWindows(const std::string& caption)
{
    // The windows come in the order of the screen's form list. The caller gets plain pointers and
    // must delete windows that have no owner.
    std::vector<Frm_picdisp::TFPictureDisplay*> found;
    for (int i = 0; i < Forms::Screen().FormCount(); ++i)
        if (auto* w = dynamic_cast<Frm_picdisp::TFPictureDisplay*>(Forms::Screen().Forms(i)); w && w->Caption() == caption)
            found.push_back(w);
    return found;
}

class MainWindowReference : public MainWindowOnSampleData {
protected:
    // Builds the full path of a sample file, relative to the data directory in the source tree,
    // for comparison with what the window shows.
    std::string Data(const std::string& relative) const
    {
        return (TestPaths::SourceDir() / "data" / relative).string();
    }
    // Where the maps stand: zoom map number, dot corner and whether it shows, print button.
    struct MapsState {
        intptr_t map;
        int dotLeft, dotTop;
        bool dotShown, printEnabled;
        // Compares all five fields, so one EXPECT_EQ covers the map, the dot and the print button
        // together.
        bool operator==(const MapsState&) const = default;
    };
    // The number of the zoom map is read from the Tag of its image; the dot's place is its top
    // left corner, not its middle.
    MapsState Maps() const
    {
        return {form_->Reference().ImageMapZoom->Tag, form_->Reference().ShapeMapDot->Left(), form_->Reference().ShapeMapDot->Top(),
                form_->Reference().ShapeMapDot->Visible(), form_->Reference().ButtonMapsPrint->Enabled()};
    }
    // Selects the node and then calls the change handler itself, so the maps can be checked at
    // once without waiting for the tree's delayed report. A missing node ends this helper but not
    // the calling test, which goes on with the maps unchanged.
    void Choose(THETreeView* tree, const std::string& text)
    {
        TTreeNode* node = FindNode(tree, text);
        ASSERT_NE(node, nullptr) << text;
        tree->SetSelected(node);
        form_->Reference().TreeMapsChange(tree, node);
    }
    // Saves what the window looks like as "reference-<name>.png" in the output directory and hands
    // back the same image, so the caller's checks and the saved file show one state. A failed save
    // is reported, but the test goes on.
    QImage Shoot(const std::string& name)
    {
        QImage shot = PictureChecks::Render(form_);
        EXPECT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / ("reference-" + name + ".png")).string())));
        return shot;
    }
    void ShowPage(ComCtrls::TTabSheet* outer, ComCtrls::TTabSheet* inner)
    {
        // The form is shown first, then the outer page, then the page within it; the events taken
        // at the end let the paints and changes that are already queued happen before the caller
        // looks.
        form_->Show();
        form_->PCMain->SetActivePage(outer);
        inner->PageControl()->SetActivePage(inner);
        QApplication::processEvents();
    }
};

// ---- the place trees ----

TEST_F(MainWindowReference, RegionTreeHoldsTheEighteenRegionsWithTheirPlacesBelow)
{
    THETreeView* tree = form_->Reference().TreeMapsByRegion;
    // Counts the nodes of all levels, not just the regions at the top.
    EXPECT_EQ(tree->Items()->Count(), 176);
    std::vector<std::string> regions;
    // GetNextSibling stays on the level of the first node, so this collects the regions and none
    // of the places below them.
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNextSibling())
        regions.push_back(n->Text());
    const std::vector<std::string> expected = {
        "Bahamas", "Bay Islands (Honduras)", "Belize", "Bermuda", "Cayman Islands", "Central America (South)",
        "Cuba", "Dominican Republic", "Florida", "Gulf of Mexico", "Haiti", "Jamaica", "Lesser Antilles",
        "Puerto Rico", "South America (North Coast)", "Turks and Caicos Islands", "Virgin Islands",
        "Yucatan Peninsula"};
    EXPECT_EQ(regions, expected);
    // Islands under their island group, small islands under their main island.
    struct Path {
        const char* place;
        std::vector<std::string> ancestors;  // nearest first
    };
    for (const Path& p : {Path{"Bequia", {"The Grenadines", "Lesser Antilles"}},
                          Path{"Terre de Bas", {"Les Saintes", "Guadeloupe", "Lesser Antilles"}},
                          Path{"Guanaja", {"Bay Islands (Honduras)"}}, Path{"Key West", {"Florida Keys", "Florida"}},
                          Path{"Klein Bonaire", {"Bonaire", "South America (North Coast)"}},
                          Path{"Ilet Pinel", {"St. Maarten / St. Martin", "Lesser Antilles"}}}) {
        TTreeNode* node = FindNode(tree, p.place);
        ASSERT_NE(node, nullptr) << p.place;
        std::vector<std::string> up;
        // Climbs from the place to the top, nearest first: "Terre de Bas" gives "Les Saintes",
        // "Guadeloupe", "Lesser Antilles". The comparison therefore fails on a missing or an extra
        // level too.
        for (TTreeNode* a = node->Parent(); a; a = a->Parent())
            up.push_back(a->Text());
        EXPECT_EQ(up, p.ancestors) << p.place;
    }
    // Siblings in alphabetical order without regard to case.
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext()) {
        // The last node of a group has no next sibling and is passed over. Comparing neighbours is
        // enough to prove the order of the whole group, and the strict comparison also rules out
        // neighbours that differ in case alone.
        if (TTreeNode* next = n->GetNextSibling()) {
            EXPECT_LT(ComCtrls::AnsiCompareText(n->Text(), next->Text()), 0) << n->Text() << " / " << next->Text();
        }
    }
}

TEST_F(MainWindowReference, EveryPlaceNodeIsAKeyAndBothTreesLeadToTheSamePositions)
{
    // Positions by the names of the region tree, as x, y and map number; the names of the other
    // tree are looked up in it below.
    std::map<std::string, std::tuple<int, int, int>> byPlainName;
    for (const std::string& text : Texts(form_->Reference().TreeMapsByRegion)) {
        // The map number starts at 0 for each name, so a look-up that sets nothing fails the check
        // instead of passing on the values of the name before.
        int x = 0, y = 0, map = 0;
        DivePlaces::LocatePlace(text, x, y, map);
        EXPECT_NE(map, 0) << text;
        byPlainName[text] = {x, y, map};
    }
    const std::vector<std::string> alpha = Texts(form_->Reference().TreeMapsByAlpha);
    ASSERT_EQ(alpha.size(), 176u);
    int bracketed = 0;
    for (const std::string& text : alpha) {
        EXPECT_EQ(form_->Reference().TreeMapsByAlpha->Items()->GetFirstNode()->Level(), 0);
        int x = 0, y = 0, map = 0;
        DivePlaces::LocatePlace(text, x, y, map);
        ASSERT_NE(map, 0) << text;
        // Searches from the end, so the last bracket counts. It is cut off just when the rest is a
        // name in the region tree; otherwise it is taken as part of the name and the whole text
        // must be found there.
        const std::size_t open = text.rfind(" (");
        if (open != std::string::npos)
            ++bracketed;
        // "Guanaja (Honduras)" stands for the region tree's "Guanaja".
        const std::string plain = open != std::string::npos && byPlainName.count(text.substr(0, open)) ? text.substr(0, open) : text;
        ASSERT_TRUE(byPlainName.count(plain)) << text;
        // The same place must have the same dot and the same zoom map, whichever tree it was
        // chosen in.
        EXPECT_EQ(byPlainName[plain], std::make_tuple(x, y, map)) << text;
    }
    EXPECT_EQ(bracketed, 155);
    // The list has no levels, so one comparison runs over all of it, with the same disregard of
    // case as among the siblings of the region tree.
    EXPECT_TRUE(std::is_sorted(alpha.begin(), alpha.end(), [](const std::string& a, const std::string& b) {
        return ComCtrls::AnsiCompareText(a, b) < 0;
    }));
}

TEST_F(MainWindowReference, AMissingStoredTreeIsReportedByName)
{
    ComCtrls::TTreeView tree(nullptr);
    // The tree's name decides which file is looked for: here "tree-TreeNobodyStored.txt".
    tree.SetName("TreeNobodyStored");
    try {
        Hetreeview::LoadStoredTree(tree);
        // Reached only if the load did not throw; without it, a load that silently does nothing
        // would pass.
        FAIL() << "no error";
    } catch (const Exceptions::EFOpenError& e) {
        EXPECT_NE(e.Message.find("tree-TreeNobodyStored.txt"), std::string::npos) << e.Message;
    }
}

// ---- the maps ----

// The first region is chosen with the page and its map read when the maps page is first shown,
// there for its first paint; a cut or a delayed change would come after it.
TEST_F(MainWindowReference, TheMapsPageShowsTheFirstRegionWhenFirstShown)
{
    EXPECT_EQ(form_->Reference().TreeMapsByRegion->Selected(), form_->Reference().TreeMapsByRegion->Items()->GetFirstNode());
    QApplication::processEvents();
    // The first region is already selected but its map 39 is not yet loaded, so the checks after
    // the page is shown prove that showing it did the work.
    EXPECT_NE(form_->Reference().ImageMapZoom->Tag, 39);
    EXPECT_FALSE(form_->Reference().ButtonMapsPrint->Enabled());
    int cuts = 0;
    form_->TransCut->OnBeforeTransition = [&](Classes::TObject*) { ++cuts; };
    form_->Show();
    form_->PCMain->SetActivePage(form_->TSReference);
    form_->PCReference->SetActivePage(form_->TSMaps);  // no events taken in between
    // The dot is 9 wide, so taking off 4 puts its middle on the place, and 5 is added on both
    // axes: x 151 gives a left edge of 152, y 88 gives a top of 89.
    EXPECT_EQ(Maps(), (MapsState{39, 5 + 151 - 4, 5 + 88 - 4, true, true}));
    QElapsedTimer clock;  // longer than the place trees' delay
    clock.start();
    // At least 150 ms, three times the delay of 50 ms, so a change report still on its way would
    // arrive and be counted before the checks below.
    while (clock.elapsed() < 3 * 50)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(cuts, 0);
    // The handler refers to the local counter, while the form outlives the test body; it must be
    // taken off before the counter goes.
    form_->TransCut->OnBeforeTransition = nullptr;
    EXPECT_EQ(Maps(), (MapsState{39, 5 + 151 - 4, 5 + 88 - 4, true, true}));
    EXPECT_EQ(PictureOf(form_->Reference().ImageMapZoom->Picture()), FileImage(Data("map/039.gif")));
    EXPECT_EQ(form_->Reference().ImageMapLines->Picture().Width(), 32);  // the graphic between the maps
}

TEST_F(MainWindowReference, APlaceSetsTheDotAndTheZoomMapInEitherTree)
{
    struct Case {
        bool alphabetical;
        const char* place;
        int x, y, map;
    };
    // Guanaja stands here under both of its names, with the same numbers, so the two trees are
    // held to one result. The positions are those of the place; the shifts are added in the check.
    const std::vector<Case> cases = {
        {false, "Bay Islands (Honduras)", 77, 142, 53}, {false, "Guanaja", 78, 142, 53},
        {true, "Guanaja (Honduras)", 78, 142, 53},     {false, "Bermuda", 223, 25, 54},
        {true, "Bequia (Grenadines)", 263, 158, 15},   {false, "Cozumel", 78, 113, 2},
        {true, "Lower Florida Keys", 116, 86, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        Choose(c.alphabetical ? form_->Reference().TreeMapsByAlpha : form_->Reference().TreeMapsByRegion, c.place);
        // For Bermuda, x 223 and y 25 give a dot corner at 224 and 26, with map 54.
        EXPECT_EQ(Maps(), (MapsState{c.map, 5 + c.x - 4, 5 + c.y - 4, true, true}));
        EXPECT_EQ(form_->Reference().ShapeMapDot->Width(), 9);
        char file[16];
        // Pads the number to three digits, so map 5 reads "map/005.gif"; that takes 12 bytes with
        // its ending zero and fits the buffer.
        std::snprintf(file, sizeof file, "map/%.3d.gif", c.map);
        EXPECT_EQ(PictureOf(form_->Reference().ImageMapZoom->Picture()), FileImage(Data(file)));
    }
}

TEST_F(MainWindowReference, ANameThePlaceTableLacksChangesNothing)
{
    // Starts from a known place, so that "nothing changed" is measured against a map and a dot
    // that are really there.
    Choose(form_->Reference().TreeMapsByRegion, "Cozumel");
    const MapsState before = Maps();
    const QImage zoom = PictureOf(form_->Reference().ImageMapZoom->Picture());
    // With no parent given, the new node goes to the top level. It is in the tree, but the place
    // table has no entry for it.
    TTreeNode* stranger = form_->Reference().TreeMapsByRegion->Items()->AddChild(nullptr, "Atlantis");
    form_->Reference().TreeMapsByRegion->SetSelected(stranger);
    form_->Reference().TreeMapsChange(form_->Reference().TreeMapsByRegion, stranger);
    EXPECT_EQ(Maps(), before);
    EXPECT_EQ(PictureOf(form_->Reference().ImageMapZoom->Picture()), zoom);
}

// A zoom map that is not there: the dot still moves, the zoom map shows the placeholder that
// names its file, and a click on it opens no Map Window but says why.
TEST_F(MainWindowReference, AMissingZoomMapShowsThePlaceholderAndStillMovesTheDot)
{
    TestPaths::ScratchDir empty("no-maps");
    // The directory is swapped before the place is chosen, so the map is looked for in the empty
    // one.
    form_->DataPaths[MediaFiles::dpMap] = empty.path().string() + "/";
    Choose(form_->Reference().TreeMapsByRegion, "Guanaja");
    // The dot follows the place table and not the file: 78 + 5 - 4 is 79 and 142 + 5 - 4 is 143.
    EXPECT_EQ(Maps(), (MapsState{53, 79, 143, true, true}));
    const std::string map = ReferencePages::ZoomMapPath(form_->DataPaths, 53);
    // The placeholder names its file, so the expected one must be made for exactly the same path.
    EXPECT_EQ(PictureOf(form_->Reference().ImageMapZoom->Picture()),
              ImageLoader::PlaceholderFor(map)->ToImage().convertToFormat(QImage::Format_RGB32));
    // Must exist before the click: it takes the message box and keeps its text in a log, so no
    // real box waits for an answer.
    RuntimeHooks::ScriptedMessageBoxes boxes;
    const int windows = Forms::Screen().FormCount();
    form_->Reference().ImageMapZoomClick(form_->Reference().ImageMapZoom);
    EXPECT_EQ(Forms::Screen().FormCount(), windows) << "a Map Window opened on nothing";
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, ImageLoader::CannotShowMessage(map, "the file does not exist"));
}

TEST_F(MainWindowReference, EachChangeOfPlaceRunsTheCutOnceOverTheShownMapsPage)
{
    ShowPage(form_->TSReference, form_->TSMaps);
    // Counting starts after the map of the start-up choice is in place, so that change cannot be
    // taken for the one made below.
    ASSERT_TRUE(RunUntil([&] { return form_->Reference().ImageMapZoom->Tag == 39; }));  // the start-up choice
    int runs = 0;
    bool preparedOnTheMapsPage = false;
    form_->TransCut->OnBeforeTransition = [&](Classes::TObject*) {
        ++runs;
        // Prepared over the whole maps page (hosted by its page control).
        const Types::TPoint corner = form_->TSMaps->ClientToScreen(Types::Point(0, 0));
        // The page's rectangle in screen coordinates, since the transition reports its own area in
        // those.
        const Types::TRect page = Types::Bounds(corner.X, corner.Y, form_->TSMaps->Width(), form_->TSMaps->Height());
        preparedOnTheMapsPage = form_->TransCut->Prepared() && form_->TransCut->ScreenRect() == page;
    };
    form_->Reference().ButtonMapsList->Click();
    TTreeNode* node = FindNode(form_->Reference().TreeMapsByAlpha, "Roatan (Honduras)");
    ASSERT_NE(node, nullptr);
    // Here the handler is not called by hand, as Choose does: the selection has to reach it
    // through the tree's own delayed report, hence the wait that follows.
    form_->Reference().TreeMapsByAlpha->SetSelected(node);
    ASSERT_TRUE(RunUntil([&] { return runs > 0; }));
    // Gives a second run that is already queued the chance to happen before the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(preparedOnTheMapsPage);
    // Prepared holds during the run but must be given up afterwards.
    EXPECT_FALSE(form_->TransCut->Prepared());
    EXPECT_EQ(form_->Reference().ImageMapZoom->Tag, 53);
    Shoot("maps");

    // A name the table lacks runs no cut.
    TTreeNode* stranger = form_->Reference().TreeMapsByAlpha->Items()->AddChild(nullptr, "Atlantis");
    form_->Reference().TreeMapsByAlpha->SetSelected(stranger);
    form_->Reference().TreeMapsChange(form_->Reference().TreeMapsByAlpha, stranger);
    EXPECT_EQ(runs, 1);
    form_->TransCut->OnBeforeTransition = nullptr;
}

TEST_F(MainWindowReference, TreeAndListButtonsBringTheirTreeToTheFrontAndKeepTheMaps)
{
    ShowPage(form_->TSReference, form_->TSMaps);
    Choose(form_->Reference().TreeMapsByRegion, "Utila");
    const MapsState before = Maps();
    TTreeNode* regionChoice = form_->Reference().TreeMapsByRegion->Selected();
    // The tree's middle in the coordinates of the maps page, which is also what childAt expects.
    // The same point is probed for both trees.
    const QPoint middle = form_->Reference().TreeMapsByRegion->geometry().center();
    auto inFront = [&]() -> QWidget* {
        // childAt gives the innermost widget at the point, which may be a part inside a tree, so
        // the search climbs through the parents until it meets one of the two trees.
        for (QWidget* w = form_->TSMaps->childAt(middle); w; w = w->parentWidget())
            if (w == form_->Reference().TreeMapsByRegion || w == form_->Reference().TreeMapsByAlpha)
                return w;
        return nullptr;
    };
    EXPECT_EQ(inFront(), static_cast<QWidget*>(form_->Reference().TreeMapsByRegion));
    form_->Reference().ButtonMapsList->Click();
    EXPECT_EQ(inFront(), static_cast<QWidget*>(form_->Reference().TreeMapsByAlpha));
    EXPECT_TRUE(form_->Reference().ButtonMapsList->Down());
    EXPECT_FALSE(form_->Reference().ButtonMapsTree->Down());
    form_->Reference().ButtonMapsTree->Click();
    EXPECT_EQ(inFront(), static_cast<QWidget*>(form_->Reference().TreeMapsByRegion));
    // Changing which tree is in front is not a choice of place: the maps and the selection of the
    // region tree stay as they were.
    EXPECT_EQ(Maps(), before);
    EXPECT_EQ(form_->Reference().TreeMapsByRegion->Selected(), regionChoice);
}

TEST_F(MainWindowReference, ClickingTheZoomMapOpensItFullSizeInAMapWindow)
{
    // Before any choice the stored map number 5 holds.
    ASSERT_EQ(form_->Reference().ImageMapZoom->Tag, 5);
    form_->Reference().ImageMapZoom->Click();
    // The first window stays open meanwhile; it must keep map 5 although the main window goes on
    // to map 54.
    Choose(form_->Reference().TreeMapsByRegion, "Bermuda");
    form_->Reference().ImageMapZoom->Click();
    const auto windows = PictureWindows(ReferencePages::kMapWindowCaption);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(PictureOf(windows[0]->Image->Picture()), FileImage(Data("map/005.gif")));
    EXPECT_EQ(PictureOf(windows[1]->Image->Picture()), FileImage(Data("map/054.gif")));
    EXPECT_TRUE(windows[1]->Visible());
    // No form will delete a window without an owner, so the test does it below.
    EXPECT_EQ(windows[1]->Owner(), nullptr);
    for (auto* w : windows)
        delete w;
}

// ---- the glossary ----

TEST_F(MainWindowReference, TermListHoldsTheTermsAlphabeticallyWithTheirDiagramIcons)
{
    const std::vector<std::string> terms = Texts(form_->Reference().TreeGlossary);
    ASSERT_EQ(terms.size(), GlossaryTerms::TermCount);
    EXPECT_EQ(terms.front(), "abdominal");
    EXPECT_EQ(terms.back(), "vomer");
    // A set drops repeats, so equal sizes mean that no term is listed twice.
    EXPECT_EQ(std::set<std::string>(terms.begin(), terms.end()).size(), terms.size());
    int green = 0, red = 0;
    for (TTreeNode* n = form_->Reference().TreeGlossary->Items()->GetFirstNode(); n; n = n->GetNext()) {
        const std::string code = GlossaryTerms::GlossaryCode(n->Text());
        // "000" stands for no entry; its file is the common picture, so a listed term must not
        // have that code.
        ASSERT_NE(code, "000") << n->Text();
        EXPECT_EQ(n->Level(), 0);
        const bool diagram = std::filesystem::exists(Data("glossary/" + code + ".gif"));
        // The files on disk decide which icon is expected: 3 for a term with a diagram, 1 for a
        // term with text only. The totals below add up to 169 terms.
        EXPECT_EQ(n->ImageIndex(), diagram ? 3 : 1) << n->Text();
        (diagram ? green : red)++;
    }
    EXPECT_EQ(green, 117);
    EXPECT_EQ(red, 52);
}

TEST_F(MainWindowReference, ATermShowsItsDiagramOrTheCommonPictureAndItsOwnDefinition)
{
    // Start-up chooses the first term; its page shows it once opened.
    EXPECT_EQ(form_->Reference().TreeGlossary->Selected()->Text(), "abdominal");
    // The first term is selected at start-up, but its picture and text are not loaded until the
    // page is opened.
    EXPECT_TRUE(form_->PageContentPending(form_->TSGlossary));
    ShowPage(form_->TSReference, form_->TSGlossary);
    EXPECT_FALSE(form_->PageContentPending(form_->TSGlossary));
    EXPECT_EQ(PictureOf(form_->Reference().ImageGlossary->Picture()), FileImage(Data("glossary/001.gif")));
    EXPECT_EQ(RichText(form_->Reference().RichEditGlossary), FileText(Data("glossary/001.rtf")));

    int textOnlyTerms = 0;
    for (TTreeNode* n = form_->Reference().TreeGlossary->Items()->GetFirstNode(); n; n = n->GetNext()) {
        const std::string code = GlossaryTerms::GlossaryCode(n->Text());
        const bool diagram = std::filesystem::exists(Data("glossary/" + code + ".gif"));
        // The counter goes up after the comparison, so it lets 0, 1 and 2 through: the first three
        // terms without a diagram are checked and later ones skipped. Terms with a diagram do not
        // touch it, because && stops before it.
        if (!diagram && textOnlyTerms++ > 2)
            continue;  // a few of each kind
        // Of the terms with a diagram, those at positions 0, 20, 40 and so on are checked.
        if (diagram && n->Index() % 20 != 0)
            continue;
        SCOPED_TRACE(n->Text());
        form_->Reference().TreeGlossary->SetSelected(n);
        // Checked right after the selection, with no events taken in between, so the term list has
        // to react at once, unlike the place trees. A term with text only shows "000.gif" but
        // still its own definition.
        EXPECT_EQ(PictureOf(form_->Reference().ImageGlossary->Picture()),
                  FileImage(Data("glossary/" + (diagram ? code : std::string("000")) + ".gif")));
        EXPECT_EQ(RichText(form_->Reference().RichEditGlossary), FileText(Data("glossary/" + code + ".rtf")));
    }
    EXPECT_GT(textOnlyTerms, 0);
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
}

TEST_F(MainWindowReference, AMissingDefinitionSaysSoInPlaceOfTheOldOne)
{
    TestPaths::ScratchDir dir("glossary");
    // Pictures alone are copied, so the diagram can be shown and the definition is the one thing
    // missing.
    std::filesystem::copy_file(Data("glossary/000.gif"), dir.path() / "000.gif");
    std::filesystem::copy_file(Data("glossary/002.gif"), dir.path() / "002.gif");
    form_->DataPaths[MediaFiles::dpGlossary] = dir.path().string() + "/";
    TTreeNode* node = FindNode(form_->Reference().TreeGlossary, "adipose eyelid");  // 002
    ASSERT_NE(node, nullptr);
    form_->Reference().TreeGlossary->SetSelected(node);
    EXPECT_EQ(PictureOf(form_->Reference().ImageGlossary->Picture()), FileImage(Data("glossary/002.gif")));
    const std::string shown = RichText(form_->Reference().RichEditGlossary);
    // The message must name both the term and, below, its file; the text of the term shown before
    // must not stay under the new picture.
    EXPECT_NE(shown.find("The definition of \"adipose eyelid\" cannot be shown"), std::string::npos) << shown;
    EXPECT_NE(shown.find("002.rtf"), std::string::npos) << shown;
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
}

TEST_F(MainWindowReference, TypingSelectsTheFirstTermThatBeginsWithWhatStandsLeftOfTheCaret)
{
    StdCtrls::TEdit* find = form_->Reference().EditGlossaryFind;
    EXPECT_EQ(find->Text(), "Type here to find a term...");
    // The prompt is ordinary text in the field; the first click removes it, otherwise the letters
    // would be typed into it.
    ClickOn(find->Editor());
    EXPECT_EQ(find->Text(), "");
    struct Step {
        char typed;
        const char* term;
        int caret;
    };
    // The completed term stays in the field with the caret behind the typed part. After 'c' it
    // reads "c|alcareous"; 'a' makes it "ca|alcareous", and "ca" still finds "calcareous"; 'n'
    // makes "can", which moves on to "canine teeth".
    for (Step s : {Step{'c', "calcareous", 1}, Step{'a', "calcareous", 2}, Step{'n', "canine teeth", 3}}) {
        SCOPED_TRACE(s.typed);
        Type(find, s.typed);
        EXPECT_EQ(find->Text(), s.term);
        EXPECT_EQ(find->SelStart(), s.caret);
        // The completed rest is not selected, so the next letter is inserted in front of it rather
        // than replacing it.
        EXPECT_FALSE(find->Editor()->hasSelectedText());
        EXPECT_EQ(form_->Reference().TreeGlossary->Selected()->Text(), s.term);
    }
    EXPECT_EQ(RichText(form_->Reference().RichEditGlossary), FileText(Data("glossary/015.rtf")));

    // With the caret in the middle of a completed term, only the text left of it counts.
    find->SetSelStart(2);  // "ca|nine teeth"
    Type(find, 'u');       // "cau": caudal fin
    EXPECT_EQ(find->Text(), "caudal fin");
    EXPECT_EQ(find->SelStart(), 3);
    EXPECT_EQ(form_->Reference().TreeGlossary->Selected()->Text(), "caudal fin");

    // No term begins so: the field keeps what was typed, the selection stays.
    Type(find, 'q');
    // The 'q' goes in at caret 3, which turns "cau|dal fin" into "cauq|dal fin"; as no term begins
    // with "cauq", the field is not completed again.
    EXPECT_EQ(find->Text(), "cauqdal fin");
    EXPECT_EQ(form_->Reference().TreeGlossary->Selected()->Text(), "caudal fin");

    // One Backspace clears the whole entry.
    SendKey(find->Editor(), Qt::Key_Backspace, QString(QChar(8)));
    EXPECT_EQ(find->Text(), "");
    // Clearing the field is no search, so the last term found stays selected.
    EXPECT_EQ(form_->Reference().TreeGlossary->Selected()->Text(), "caudal fin");
}

// ---- anatomy ----

TEST_F(MainWindowReference, EachAnatomyButtonShowsItsPlateAndIsTheOneDown)
{
    // Reads the expected plate from the program's resources by number, in the same pixel format as
    // PictureOf.
    auto plate = [](int resource) {
        Graphics::TBitmap b;
        b.LoadFromResourceName("bitmap-" + std::to_string(resource));
        return b.ToImage().convertToFormat(QImage::Format_RGB32);
    };
    ShowPage(form_->TSReference, form_->TSAnatomy);
    EXPECT_EQ(PictureOf(form_->Reference().ImageAnatomy->Picture()), plate(700));  // start-up, shown once opened
    // The start-up plate 700 is on show, so the round begins with another one, and no number
    // follows itself: each click has to change the picture.
    for (int i : {5, 2, 0, 4, 1, 3}) {
        SCOPED_TRACE(i);
        form_->Reference().SpeedButAnats[static_cast<std::size_t>(i)]->Click();
        const QImage shown = PictureOf(form_->Reference().ImageAnatomy->Picture());
        EXPECT_EQ(shown, plate(700 + i));
        EXPECT_EQ(shown.size(), QSize(489, 366));
        // Looks at all six buttons after each click, so one that stays down from the click before
        // is noticed.
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(form_->Reference().SpeedButAnats[static_cast<std::size_t>(j)]->Down(), j == i) << j;
    }
}

// ---- documents ----

TEST_F(MainWindowReference, ArticlesKeysAndHelpOpenTheirDocuments)
{
    // Both recorders must be in place before the first click: one takes the documents instead of
    // the desktop, the other takes error messages.
    ShellApi::TRecordedDocuments desktop;
    RuntimeHooks::ScriptedMessageBoxes boxes;
    form_->Supplements().LabelArticleNotes[4]->Click();  // Tag 5, by its description
    form_->Supplements().ImageArticles[0]->Click();
    form_->Supplements().LabelArticleTitles[7]->Click();
    form_->Supplements().Image16->Click();
    form_->Supplements().ImageKeyAcanthemblemaria->Click();
    // F1 anywhere in the window asks for help.
    SendKey(form_->Reference().TreeMapsByRegion->TreeWidget(), Qt::Key_F1, QString());
    SendKey(form_->Reference().EditGlossaryFind->Editor(), Qt::Key_F1, QString());
    const std::vector<std::string> expected = {
        Data("supplement/article/More Than Meets the Eye.pdf"), Data("supplement/article/A Tale of Two Horns.pdf"),
        Data("supplement/article/Tropical West Atlantic Exotics.pdf"), Data("supplement/key/triplefins.pdf"),
        Data("supplement/key/acanthemblemaria.pdf"), Data("documentation/user_manual.pdf"),
        Data("documentation/user_manual.pdf")};
    // The order counts as well: the two requests for the manual come last, one for each F1.
    EXPECT_EQ(desktop.Opened(), expected);
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(MainWindowReference, ADocumentThatCannotBeOpenedIsReportedNotIgnored)
{
    ShellApi::TRecordedDocuments desktop;
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TestPaths::ScratchDir empty("no-documents");
    // The manual is looked for in an empty directory, so the request fails before anything is
    // handed to the desktop, as the empty list below shows.
    form_->DataPaths[MediaFiles::dpDocumentation] = empty.path().string() + "/";
    form_->AppHelp(form_);
    EXPECT_TRUE(desktop.Opened().empty());
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_NE(boxes.Log()[0].text.find("user_manual.pdf: the file does not exist"), std::string::npos)
        << boxes.Log()[0].text;

    // The desktop has no viewer for it.
    desktop.Accept = false;
    form_->Supplements().Image16->Click();
    ASSERT_EQ(desktop.Opened().size(), 1u);
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_NE(boxes.Log()[1].text.find("triplefins.pdf: no program is set up"), std::string::npos)
        << boxes.Log()[1].text;
}

// ---- a look at the pages ----

TEST_F(MainWindowReference, GlossaryAndAnatomyPagesAreRenderedForALook)
{
    ShowPage(form_->TSReference, form_->TSGlossary);
    using PictureChecks::AreaIn;
    // A term with a diagram comes first, to give the later picture something to differ from.
    form_->Reference().TreeGlossary->SetSelected(FindNode(form_->Reference().TreeGlossary, "caudal fin"));
    QApplication::processEvents();
    const QImage diagram = Shoot("glossary");
    // The term's diagram where the picture stands, its definition in the text beside it.
    EXPECT_GT(PictureChecks::Colours(diagram, form_->Reference().ImageGlossary, form_), 4);
    EXPECT_GT(PictureChecks::Ink(diagram, form_->Reference().RichEditGlossary, form_), 50);
    form_->Reference().TreeGlossary->SetSelected(FindNode(form_->Reference().TreeGlossary, "ciguatera poisoning"));
    QApplication::processEvents();
    const QImage textOnly = Shoot("glossary-text-only");
    // A term with text only shows the common picture, not the last term's diagram.
    const QRect picture = AreaIn(form_->Reference().ImageGlossary, form_);
    // Compares the same rectangle of the two window images; equal pixels would mean that the old
    // diagram was still standing there.
    EXPECT_NE(textOnly.copy(picture), diagram.copy(picture));
    // Differing from the diagram is not enough, as a blank area would differ too, so some colours
    // must be there.
    EXPECT_GT(PictureChecks::Colours(textOnly, picture), 2);
    EXPECT_GT(PictureChecks::Ink(textOnly, form_->Reference().RichEditGlossary, form_), 50);
    ShowPage(form_->TSReference, form_->TSAnatomy);
    form_->Reference().SpeedButAnats[2]->Click();
    QApplication::processEvents();
    const QImage plate = Shoot("anatomy");
    // Low limits that tell a drawn plate from an empty area; the exact pixels are compared in the
    // test of the anatomy buttons.
    EXPECT_GT(PictureChecks::Colours(plate, form_->Reference().ImageAnatomy, form_), 4);
    EXPECT_GT(PictureChecks::Ink(plate, form_->Reference().ImageAnatomy, form_), 1000);
}

}  // namespace

}  // namespace MainWindowReferenceTestSource
