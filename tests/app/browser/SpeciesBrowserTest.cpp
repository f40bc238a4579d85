// The species browser over the sample data: the stored trees and their icons, the thumbnail
// slots as species are chosen, Right-arrow photo stepping, the quick search with its buttons
// and the Enter key, the clicks on the thumbnails, and the photo windows tiled over the work
// area.  The sample's species with photos: 001-01 Doctorfish (10 and a video), 009-01 (2),
// 016-05 (1), 020-01 (3), 030-05 (5); 022-01 has a video only; 001-02 has only its sketch.
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PictureChecks.h"

#include "app/detail/Frm_picdisp.h"
#include "app/media/ImageLoader.h"
#include "app/browser/SpeciesBrowsing.h"
#include "app/lookup/FishNames.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/core/RuntimeHooks.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SpeciesBrowserTestSource {

using namespace Frm_main;
using namespace SpeciesBrowsing;

namespace {

const std::string kDoctorfish = "001-01";     // 10 photos and a video
const std::string kOceanSurgeon = "001-02";   // no photo, no video: its sketch
const std::string kBandedButterfly = "009-01";  // 2 photos
const std::string kFrenchGrunt = "016-05";    // 1 photo
const std::string kHogfish = "020-01";        // 3 photos
const std::string kEagleRay = "022-01";       // a video, no photo
const std::string kQueenAngel = "030-05";     // 5 photos

std::string CommonName(const std::string& code)
{
    for (const FishNames::SpeciesRow& row : FishNames::SpeciesRows())
        if (row.Code == code)
            return std::string(row.CommonName);
    ADD_FAILURE() << "no species " << code;
    return {};
}

std::vector<TTreeNode*> AllNodes(TTreeView* tree)
{
    std::vector<TTreeNode*> nodes;
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
        nodes.push_back(n);
    return nodes;
}

// The first node of the tree with this text (at this level, when one is given).
TTreeNode* Node(TTreeView* tree, const std::string& text, int level = -1)
{
    for (TTreeNode* n : AllNodes(tree))
        if (n->Text() == text && (level < 0 || n->Level() == level))
            return n;
    ADD_FAILURE() << "no node " << text << " in " << tree->Name();
    return nullptr;
}

TTreeNode* Child(TTreeNode* parent, const std::string& text)
{
    for (int i = 0; i < parent->Count(); ++i)
        if (parent->Item(i)->Text() == text)
            return parent->Item(i);
    ADD_FAILURE() << "no child " << text << " under " << parent->Text();
    return nullptr;
}

std::vector<std::string> Texts(const std::vector<TTreeNode*>& nodes)
{
    std::vector<std::string> out;
    for (TTreeNode* n : nodes)
        out.push_back(n->Text());
    return out;
}

std::vector<TTreeNode*> Children(TTreeNode* parent)
{
    std::vector<TTreeNode*> out;
    for (int i = 0; i < parent->Count(); ++i)
        out.push_back(parent->Item(i));
    return out;
}

std::vector<TTreeNode*> TopLevel(TTreeView* tree)
{
    std::vector<TTreeNode*> out;
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNextSibling())
        out.push_back(n);
    return out;
}

QImage Shown(kitControls::TkitImage* image) { return image->Picture().Bitmap().Image(); }
QImage Decoded(const std::string& path) { return ImageLoader::NViewLibLoad(path)->Image(); }

void SendKey(QWidget* w, Qt::Key key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void Click(QWidget* w, Qt::MouseButton button)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

std::vector<Frm_picdisp::TFPictureDisplay*> PictureWindows()
{
    std::vector<Frm_picdisp::TFPictureDisplay*> out;
    for (int i = 0; i < Forms::Screen().FormCount(); ++i)
        if (auto* w = dynamic_cast<Frm_picdisp::TFPictureDisplay*>(Forms::Screen().Forms(i)))
            out.push_back(w);
    return out;
}

void ClosePictureWindows()
{
    for (Frm_picdisp::TFPictureDisplay* w : PictureWindows())
        w->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class SpeciesBrowser : public MainWindowOnSampleData {
protected:
    void SetUp() override
    {
        MainWindowOnSampleData::SetUp();
        // A choice reaches the handler at once instead of after the tree's change delay.
        for (THETreeView* tree : Trees())
            tree->ChangeDelay = 0;
    }
    void TearDown() override
    {
        ClosePictureWindows();
        SetWorkAreaSource(nullptr);
        MainWindowOnSampleData::TearDown();
    }

    std::vector<THETreeView*> Trees() const
    {
        return {form_->Browser.TreeBrowserByAlpha, form_->Browser.TreeBrowserBySciAlpha, form_->Browser.TreeBrowserByFamily,
                form_->Browser.TreeBrowserByGroup, form_->Browser.TreeBrowserBySearch};
    }
    // Selects the species in the common-name tree, as a user's click does.
    void Choose(const std::string& code) { form_->Browser.TreeBrowserByAlpha->SetSelected(Node(form_->Browser.TreeBrowserByAlpha, CommonName(code))); }
    std::string Photo(const std::string& code, int number) { return ZELPmedia(*form_, code, "jpg", number); }
    std::string Field(const std::string& code, const char* name)
    {
        EXPECT_TRUE(FindSpeciesByCode(form_, code)) << code;
        return form_->TableFish().FieldByName(name)->AsString();
    }
    void PressRight(TTreeView* tree) { SendKey(tree->TreeWidget(), Qt::Key_Right); }
};

}  // namespace

// ---- the stored trees

TEST_F(SpeciesBrowser, StoredTreesHoldEverySpeciesInTheirOrder)
{
    struct Expect {
        THETreeView* tree;
        int topLevel;      // nodes at level 0
        int speciesLevel;  // where the species stand
        int species;       // species nodes
    };
    const Expect expects[] = {
        {form_->Browser.TreeBrowserByAlpha, 827, 0, 827},
        {form_->Browser.TreeBrowserBySciAlpha, 820, 0, 820},  // the sample's distinct scientific names
        {form_->Browser.TreeBrowserByFamily, 109, 1, 827},
        {form_->Browser.TreeBrowserByGroup, 12, 1, 827},
        {form_->SlideShow().TreeShowSpecies, 109, 1, 827},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.tree->Name());
        EXPECT_EQ(static_cast<int>(TopLevel(e.tree).size()), e.topLevel);
        std::set<std::string> codes;
        int species = 0;
        for (TTreeNode* n : AllNodes(e.tree)) {
            if (n->Level() != e.speciesLevel)
                continue;
            ++species;
            const std::string code = FishNames::SpeciesCode(n->Text());
            EXPECT_NE(code, kNoSpecies) << n->Text();
            EXPECT_TRUE(codes.insert(code).second) << n->Text() << " names a species twice";
        }
        EXPECT_EQ(species, e.species);
        // Alphabetical wherever the tree is a list of names.
        const std::vector<TTreeNode*> top = TopLevel(e.tree);
        for (std::size_t i = 1; e.tree != form_->Browser.TreeBrowserByGroup && i < top.size(); ++i)
            EXPECT_LE(CodePages::AnsiLowerCase(top[i - 1]->Text()), CodePages::AnsiLowerCase(top[i]->Text()));
    }
    EXPECT_EQ(Texts(TopLevel(form_->Browser.TreeBrowserByAlpha)).front(), "Amberjack, Greater");
    const std::vector<std::string> families = Texts(TopLevel(form_->Browser.TreeBrowserByFamily));
    EXPECT_EQ(std::vector<std::string>(families.begin(), families.begin() + 2),
              (std::vector<std::string>{"Anchovies", "Angelfishes"}));
    EXPECT_EQ(Texts(TopLevel(form_->Browser.TreeBrowserByGroup)),
              (std::vector<std::string>{"1. Disks & Ovals/Colorful", "2. Silvery", "3. Sloping Head/Tapering Body",
                                        "4. Small Ovals", "5. Heavy Body/Large Lips",
                                        "6. Swim with Pectoral Fins/Obvious Scales", "7. Reddish/Big Eyes",
                                        "8. Small, Elongated Bottom-Dwellers", "9. Odd-Shaped Bottom-Dwellers",
                                        "10. Odd-Shaped Swimmers", "11. Eels", "12. Sharks & Rays"}));
    EXPECT_EQ(Texts(AllNodes(form_->Browser.TreeBrowserBySearch)), (std::vector<std::string>{"A)", "B)", "C)", "D)"}));

    // The show index lists each species' plates, its sketch and its video as the table counts them.
    TTreeNode* surgeonfishes = Node(form_->SlideShow().TreeShowSpecies, "Surgeonfishes", 0);
    EXPECT_EQ(Texts(Children(Child(surgeonfishes, "Doctorfish"))),
              (std::vector<std::string>{"Plate 01", "Plate 02", "Plate 03", "Plate 04", "Plate 05", "Plate 06",
                                        "Plate 07", "Plate 08", "Plate 09", "Plate 10", "Sketch", "Video"}));
    EXPECT_EQ(Texts(Children(Child(surgeonfishes, CommonName(kOceanSurgeon)))), (std::vector<std::string>{"Sketch"}));
    for (TTreeNode* species : AllNodes(form_->SlideShow().TreeShowSpecies)) {
        if (species->Level() != 1)
            continue;
        const std::string code = FishNames::SpeciesCode(species->Text());
        const int photos = std::stoi(Field(code, "IMAGES"));
        const bool video = form_->TableFish().FieldByName("VIDEO")->AsBoolean();
        ASSERT_EQ(species->Count(), photos + 1 + (video ? 1 : 0)) << species->Text();
    }
}

TEST_F(SpeciesBrowser, DecorationTellsSpeciesAndTheirMediaByIcon)
{
    const std::string doctorSci = "Acanthurus chirurgus";
    struct Case {
        THETreeView* tree;
        std::string text;
        int level;
        int icon;
    };
    const Case cases[] = {
        {form_->Browser.TreeBrowserByAlpha, "Doctorfish", 0, tiPhotosAndVideo},
        {form_->Browser.TreeBrowserByAlpha, CommonName(kBandedButterfly), 0, tiPhotosOrVideo},
        {form_->Browser.TreeBrowserByAlpha, CommonName(kEagleRay), 0, tiPhotosOrVideo},
        {form_->Browser.TreeBrowserByAlpha, CommonName(kOceanSurgeon), 0, tiNoMedia},
        {form_->Browser.TreeBrowserBySciAlpha, doctorSci, 0, tiPhotosAndVideo},
        {form_->Browser.TreeBrowserByFamily, "Surgeonfishes", 0, tiNotSpecies},
        {form_->Browser.TreeBrowserByFamily, "Doctorfish", 1, tiPhotosAndVideo},
        {form_->Browser.TreeBrowserByGroup, "12. Sharks & Rays", 0, tiNotSpecies},
        {form_->Browser.TreeBrowserByGroup, CommonName(kEagleRay), 1, tiPhotosOrVideo},
        {form_->Browser.TreeBrowserBySearch, "A)", 0, tiNotSpecies},
        {form_->SlideShow().TreeShowSpecies, "Surgeonfishes", 0, tiNotSpecies},
        {form_->SlideShow().TreeShowSpecies, CommonName(kOceanSurgeon), 1, tiNoMedia},
        {form_->SlideShow().TreeShowSpecies, "Plate 01", 2, tiPlate},
        {form_->SlideShow().TreeShowSpecies, "Sketch", 2, tiSketch},
        {form_->SlideShow().TreeShowSpecies, "Video", 2, tiVideo},
    };
    for (const Case& c : cases) {
        TTreeNode* n = Node(c.tree, c.text, c.level);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->ImageIndex(), c.icon) << c.tree->Name() << ": " << c.text;
    }
    // Nothing in the browser trees is left without its icon.
    for (THETreeView* tree : Trees())
        for (TTreeNode* n : AllNodes(tree))
            ASSERT_GE(n->ImageIndex(), tiNotSpecies) << tree->Name() << ": " << n->Text();

    // The rules themselves, media text tests in their order and case counting.
    EXPECT_EQ(SpeciesIcon(0, false), tiNoMedia);
    EXPECT_EQ(SpeciesIcon(3, false), tiPhotosOrVideo);
    EXPECT_EQ(SpeciesIcon(0, true), tiPhotosOrVideo);
    EXPECT_EQ(SpeciesIcon(3, true), tiPhotosAndVideo);
    EXPECT_EQ(MediaItemIcon("Sketch Video"), tiSketch);
    EXPECT_EQ(MediaItemIcon("video"), tiPlate);
}

// The search's use: a freshly filled results tree gets its icons and is sorted at every level.
TEST_F(SpeciesBrowser, DecorationWithSortOrdersEveryLevel)
{
    THETreeView* tree = form_->Browser.TreeBrowserBySearch;
    tree->Items()->Clear();
    TTreeNode* b = tree->Items()->Add(nullptr, "B) Close matches (2)");
    TTreeNode* a = tree->Items()->Add(nullptr, "A) Perfect matches (1)");
    a->SetImageIndex(tiNotSpecies);
    b->SetImageIndex(tiNotSpecies);
    tree->Items()->AddChild(b, "Hogfish");
    tree->Items()->AddChild(b, "Doctorfish");
    tree->Items()->AddChild(a, CommonName(kOceanSurgeon));
    form_->DecorateSpeciesTree(tree, true);
    EXPECT_EQ(Texts(AllNodes(tree)), (std::vector<std::string>{"A) Perfect matches (1)", CommonName(kOceanSurgeon),
                                                                "B) Close matches (2)", "Doctorfish", "Hogfish"}));
    std::vector<int> icons;
    for (TTreeNode* n : AllNodes(tree))
        icons.push_back(n->ImageIndex());
    EXPECT_EQ(icons, (std::vector<int>{tiNotSpecies, tiNoMedia, tiNotSpecies, tiPhotosAndVideo, tiPhotosOrVideo}));
}

TEST_F(SpeciesBrowser, DecorationGivesANameOfNoSpeciesNoMediaAndLeavesTheTableOnTheLastSpecies)
{
    THETreeView* tree = form_->Browser.TreeBrowserBySearch;
    tree->Items()->Clear();
    TTreeNode* group = tree->Items()->Add(nullptr, "A) Perfect matches (2)");
    tree->Items()->AddChild(group, "Doctorfish");
    tree->Items()->AddChild(group, "Name Nobody Knows");
    tree->Items()->AddChild(group, "Hogfish");
    form_->TableFish().First();
    form_->DecorateSpeciesTree(tree, false);
    std::vector<int> icons;
    for (TTreeNode* n : AllNodes(tree))
        icons.push_back(n->ImageIndex());
    // The unknown name is not given the media of whatever record the table stood on.
    EXPECT_EQ(icons[2], tiNoMedia);
    EXPECT_EQ(icons[1], tiPhotosAndVideo);
    EXPECT_EQ(form_->TableFish().FieldByName("ID")->AsString(), "020-01");
}

// The trees not on screen at the start are filled on their first use, with the icons a fill
// at the start gives, and without moving the species table under whatever reads them.
TEST_F(SpeciesBrowser, TreesFilledOnFirstUseLeaveTheSpeciesTableWhereItStood)
{
    const std::vector<THETreeView*> later = {form_->Browser.TreeBrowserBySciAlpha, form_->Browser.TreeBrowserByFamily,
                                             form_->Browser.TreeBrowserByGroup, form_->SlideShow().TreeShowSpecies};
    EXPECT_FALSE(form_->Browser.TreeBrowserByAlpha->FillPending());
    for (THETreeView* tree : later) {
        SCOPED_TRACE(tree->Name());
        ASSERT_TRUE(tree->FillPending());
        ASSERT_TRUE(FindSpeciesByCode(form_, kQueenAngel));
        const int count = tree->Items()->Count();
        EXPECT_FALSE(tree->FillPending());
        EXPECT_GT(count, 800);
        EXPECT_EQ(form_->TableFish().FieldByName("ID")->AsString(), kQueenAngel);
        // A second use finds the same nodes: the fill ran once.
        EXPECT_EQ(tree->Items()->Count(), count);
    }
    // Each holds what a tree filled at once holds, node for node with its icon.
    for (THETreeView* tree : later) {
        std::vector<std::pair<std::string, int>> deferred, atOnce;
        for (TTreeNode* n : AllNodes(tree))
            deferred.emplace_back(n->Text(), n->ImageIndex());
        form_->LoadSpeciesTree(tree, true);
        for (TTreeNode* n : AllNodes(tree))
            atOnce.emplace_back(n->Text(), n->ImageIndex());
        EXPECT_EQ(deferred, atOnce) << tree->Name();
    }
}

// The media of every species, from the one pass over the species table made at start, are those
// of the species' own record as the windows read it by key: photo counts and video flags for
// species with and without either; a code the table lacks has neither.
TEST_F(SpeciesBrowser, MediaOfThePassAreEachSpeciesOwnRecords)
{
    struct Case {
        std::string code;
        std::pair<int, bool> media;
    };
    const Case cases[] = {{kDoctorfish, {10, true}}, {kOceanSurgeon, {0, false}}, {kBandedButterfly, {2, false}},
                          {kFrenchGrunt, {1, false}}, {kEagleRay, {0, true}},     {kQueenAngel, {5, false}},
                          {"999-99", {0, false}}};
    for (const Case& c : cases)
        EXPECT_EQ(form_->SpeciesMedia(c.code), c.media) << c.code;
    int species = 0, withPhotos = 0, withVideo = 0;
    for (const FishNames::SpeciesRow& row : FishNames::SpeciesRows()) {
        const std::string code(row.Code);
        const SpeciesSource::TSpeciesRecord record = form_->SpeciesRecord(code);
        EXPECT_EQ(form_->SpeciesMedia(code), (std::pair<int, bool>{record.Images, record.Video})) << code;
        ++species;
        withPhotos += record.Images > 0;
        withVideo += record.Video;
    }
    EXPECT_EQ(species, 827);
    EXPECT_GT(withPhotos, 1);
    EXPECT_LT(withPhotos, species);
    EXPECT_GT(withVideo, 1);
}

// ---- thumbnails

TEST_F(SpeciesBrowser, ChosenSpeciesFillTheSlotsInTurnAndTheLargeOneShowsTheLast)
{
    const std::string none = kNoSpecies;
    struct Step {
        std::string code;
        std::array<std::string, 3> shown;
        int next;
    };
    const Step steps[] = {
        {kDoctorfish, {kDoctorfish, none, none}, 1},
        {kHogfish, {kDoctorfish, kHogfish, none}, 2},
        {kDoctorfish, {kDoctorfish, kHogfish, none}, 2},  // already shown: the rotation stays
        {kQueenAngel, {kDoctorfish, kHogfish, kQueenAngel}, 0},
        {kFrenchGrunt, {kFrenchGrunt, kHogfish, kQueenAngel}, 1},  // the fourth overwrites slot 0
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        Choose(s.code);
        EXPECT_EQ(form_->Browser.ThumbCodes, s.shown);
        EXPECT_EQ(form_->Browser.NextThumbSlot, s.next);
        EXPECT_EQ(form_->Browser.LabelBigThumbFish->Caption(), s.code);
        EXPECT_EQ(form_->Browser.LabelThumbCommonName->Caption(), Field(s.code, "BNAME"));
        EXPECT_EQ(form_->Browser.LabelThumbSciName->Caption(), Field(s.code, "SNAME"));
        EXPECT_EQ(form_->Browser.LabelThumbSize->Caption(), Field(s.code, "SIZE"));
        EXPECT_EQ(form_->Browser.LabelThumbDepth->Caption(), Field(s.code, "DEPTH"));
        EXPECT_EQ(form_->Browser.LabelThumbAbundance->Caption(), Field(s.code, "ABUNDANCE"));
        EXPECT_EQ(Shown(form_->Browser.ImageThumbBig), Decoded(Photo(s.code, 1)));
    }
    // Each slot shows its own species' first photo and facts, with their prefixes.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& code = steps[4].shown[i];
        SCOPED_TRACE(code);
        EXPECT_EQ(Shown(form_->Browser.ImageThumbs[i]), Decoded(Photo(code, 1)));
        EXPECT_EQ(form_->Browser.LabelThumbCommonNames[i]->Caption(), "Common Name:  " + Field(code, "CNAME"));
        EXPECT_EQ(form_->Browser.LabelThumbSciNames[i]->Caption(), "Scientific Name:  " + Field(code, "SNAME"));
        EXPECT_EQ(form_->Browser.LabelThumbSizes[i]->Caption(), "Maximum Size:  " + Field(code, "SIZE"));
        EXPECT_EQ(form_->Browser.LabelThumbDepths[i]->Caption(), "Depth:  " + Field(code, "DEPTH"));
        EXPECT_EQ(form_->Browser.LabelThumbAbundances[i]->Caption(), "Abundance:  " + Field(code, "ABUNDANCE"));
        EXPECT_EQ(form_->Browser.ThumbPhotoCounts[i], std::stoi(Field(code, "IMAGES")));
    }
}

TEST_F(SpeciesBrowser, FamilyGroupAndResultNodesAndAFillingSearchChangeNoThumbnail)
{
    const std::array<std::string, 3> empty = {kNoSpecies, kNoSpecies, kNoSpecies};
    const QImage placeholder = Shown(form_->Browser.ImageThumbBig);
    ASSERT_FALSE(placeholder.isNull());
    form_->Browser.TreeBrowserByFamily->SetSelected(Node(form_->Browser.TreeBrowserByFamily, "Surgeonfishes"));
    form_->Browser.TreeBrowserByGroup->SetSelected(Node(form_->Browser.TreeBrowserByGroup, "11. Eels"));
    form_->Browser.TreeBrowserBySearch->SetSelected(Node(form_->Browser.TreeBrowserBySearch, "B)"));
    form_->Search().SearchInProgress = true;
    form_->Browser.TreeBrowserByFamily->SetSelected(Node(form_->Browser.TreeBrowserByFamily, "Doctorfish"));
    form_->Search().SearchInProgress = false;
    EXPECT_EQ(form_->Browser.ThumbCodes, empty);
    EXPECT_EQ(form_->Browser.LabelBigThumbFish->Caption(), kNoSpecies);
    EXPECT_EQ(Shown(form_->Browser.ImageThumbBig), placeholder);  // still the placeholder

    // A species node whose name the name table does not know shows no other species' facts.
    TTreeNode* stranger = form_->Browser.TreeBrowserBySearch->Items()->AddChild(Node(form_->Browser.TreeBrowserBySearch, "A)"), "No Such Fish");
    stranger->SetImageIndex(tiNoMedia);
    form_->Browser.TreeBrowserBySearch->SetSelected(stranger);
    EXPECT_EQ(form_->Browser.ThumbCodes, empty);
    EXPECT_EQ(form_->Browser.LabelBigThumbFish->Caption(), kNoSpecies);

    // A species of the family tree is chosen like one of any other tree.
    form_->Browser.TreeBrowserByFamily->SetSelected(Node(form_->Browser.TreeBrowserByFamily, CommonName(kEagleRay)));
    EXPECT_EQ(form_->Browser.ThumbCodes[0], kEagleRay);
}

TEST_F(SpeciesBrowser, SpeciesWithoutPhotoShowsItsSketchAndAMissingPictureShowsThePlaceholder)
{
    Choose(kOceanSurgeon);
    const QImage sketch = Decoded(ZELPmedia(*form_, kOceanSurgeon, "gif", 1));
    ASSERT_FALSE(sketch.isNull());
    EXPECT_EQ(Shown(form_->Browser.ImageThumbs[0]), sketch);
    EXPECT_EQ(Shown(form_->Browser.ImageThumbBig), sketch);

    // Neither photo nor sketch to be found: the pictures show the placeholder, which names the
    // sketch looked for last; the facts are still shown.
    TestPaths::ScratchDir nowhere{"no-sketches"};
    form_->DataPaths[MediaFiles::dpSketch] = nowhere.path().string() + "/";
    Choose(kEagleRay);
    const QImage placeholder = ImageLoader::PlaceholderFor(ZELPmedia(*form_, kEagleRay, "gif", 1))->Image();
    EXPECT_EQ(Shown(form_->Browser.ImageThumbs[1]), placeholder);
    EXPECT_EQ(Shown(form_->Browser.ImageThumbBig), placeholder);
    EXPECT_EQ(form_->Browser.LabelThumbCommonNames[1]->Caption(), "Common Name:  " + CommonName(kEagleRay));
    EXPECT_EQ(form_->Browser.LabelThumbCommonName->Caption(), CommonName(kEagleRay));
}

// ---- Right arrow

TEST_F(SpeciesBrowser, RightArrowStepsThroughThePhotosOfTheSelectedSpecies)
{
    struct Case {
        std::string code;
        std::vector<int> photos;  // the photo shown after each press (1-based)
    };
    const Case cases[] = {
        {kHogfish, {2, 3, 1, 2}},
        {kFrenchGrunt, {1, 1}},  // one photo: reloaded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Choose(c.code);
        const auto slot = static_cast<std::size_t>(form_->Browser.NextThumbSlot == 0 ? 2 : form_->Browser.NextThumbSlot - 1);
        for (int photo : c.photos) {
            PressRight(form_->Browser.TreeBrowserByAlpha);
            EXPECT_EQ(form_->Browser.ThumbPhotoNumbers[slot], photo - 1);
            EXPECT_EQ(Shown(form_->Browser.ImageThumbs[slot]), Decoded(Photo(c.code, photo)));
            EXPECT_EQ(Shown(form_->Browser.ImageThumbBig), Decoded(Photo(c.code, photo)));
        }
        // The labels keep the species; the key went on to the tree, which kept its node.
        EXPECT_EQ(form_->Browser.LabelThumbCommonNames[slot]->Caption(), "Common Name:  " + CommonName(c.code));
        EXPECT_EQ(form_->Browser.TreeBrowserByAlpha->Selected()->Text(), CommonName(c.code));
    }
    // Ten photos come round to the first after ten presses.
    Choose(kDoctorfish);
    for (int i = 0; i < 10; ++i)
        PressRight(form_->Browser.TreeBrowserByAlpha);
    EXPECT_EQ(form_->Browser.ThumbPhotoNumbers[2], 0);
    EXPECT_EQ(Shown(form_->Browser.ImageThumbs[2]), Decoded(Photo(kDoctorfish, 1)));
}

TEST_F(SpeciesBrowser, RightArrowLeavesSketchOnlySpeciesAndSpeciesInNoSlotAlone)
{
    // A species with only its sketch: nothing to step.
    Choose(kOceanSurgeon);
    const QImage sketch = Shown(form_->Browser.ImageThumbs[0]);
    PressRight(form_->Browser.TreeBrowserByAlpha);
    EXPECT_EQ(form_->Browser.ThumbPhotoNumbers[0], 0);
    EXPECT_EQ(Shown(form_->Browser.ImageThumbs[0]), sketch);

    // A species chosen while a search filled the trees is in no slot: the third slot's species
    // keeps its own photo, and the large thumbnail its species.
    Choose(kHogfish);
    Choose(kQueenAngel);
    form_->Search().SearchInProgress = true;
    Choose(kDoctorfish);
    form_->Search().SearchInProgress = false;
    PressRight(form_->Browser.TreeBrowserByAlpha);
    EXPECT_EQ(form_->Browser.ThumbPhotoNumbers[2], 0);
    EXPECT_EQ(Shown(form_->Browser.ImageThumbs[2]), Decoded(Photo(kQueenAngel, 1)));
    EXPECT_EQ(Shown(form_->Browser.ImageThumbBig), Decoded(Photo(kQueenAngel, 1)));

    // A species in a slot while the large thumbnail shows another: only its slot steps.
    form_->Browser.TreeBrowserBySciAlpha->SetSelected(Node(form_->Browser.TreeBrowserBySciAlpha, Field(kHogfish, "SNAME")));
    form_->Browser.TreeBrowserByAlpha->SetSelected(Node(form_->Browser.TreeBrowserByAlpha, CommonName(kQueenAngel)));
    form_->Browser.TreeBrowserByAlpha->SetSelected(Node(form_->Browser.TreeBrowserByAlpha, CommonName(kHogfish)));
    form_->Browser.TreeBrowserBySciAlpha->SetSelected(Node(form_->Browser.TreeBrowserBySciAlpha, Field(kQueenAngel, "SNAME")));
    ASSERT_EQ(form_->Browser.LabelBigThumbFish->Caption(), kQueenAngel);
    PressRight(form_->Browser.TreeBrowserByAlpha);  // Hogfish, selected in the tree behind
    EXPECT_EQ(form_->Browser.ThumbPhotoNumbers[1], 1);
    EXPECT_EQ(Shown(form_->Browser.ImageThumbs[1]), Decoded(Photo(kHogfish, 2)));
    EXPECT_EQ(Shown(form_->Browser.ImageThumbBig), Decoded(Photo(kQueenAngel, 1)));
}

// ---- choosing a tree and the quick search

TEST_F(SpeciesBrowser, ChoosingATreeBringsItToTheFrontAndFoldsFamiliesAndGroups)
{
    auto inFront = [&] {
        THETreeView* front = nullptr;
        for (QObject* child : form_->TSSpeciesBrowser->children())  // the last one lies on top
            for (THETreeView* tree : Trees())
                if (child == tree)
                    front = tree;
        return front;
    };
    EXPECT_EQ(inFront(), form_->Browser.TreeBrowserByAlpha);
    Node(form_->Browser.TreeBrowserByFamily, "Surgeonfishes")->SetExpanded(true);
    Node(form_->Browser.TreeBrowserByGroup, "11. Eels")->SetExpanded(true);
    form_->Browser.TreeBrowserBySearch->Items()->AddChild(Node(form_->Browser.TreeBrowserBySearch, "A)"), "Doctorfish");
    Node(form_->Browser.TreeBrowserBySearch, "A)")->SetExpanded(true);
    for (int item : {2, 3, 4, 1, 0}) {
        form_->Browser.ComboBrowseSort->SetItemIndex(item);
        form_->Browser.ChooseSort(form_->Browser.ComboBrowseSort);
        EXPECT_EQ(inFront(), Trees()[static_cast<std::size_t>(item)]);
    }
    EXPECT_FALSE(Node(form_->Browser.TreeBrowserByFamily, "Surgeonfishes")->Expanded());
    EXPECT_FALSE(Node(form_->Browser.TreeBrowserByGroup, "11. Eels")->Expanded());
    EXPECT_TRUE(Node(form_->Browser.TreeBrowserBySearch, "A)")->Expanded());
}

TEST_F(SpeciesBrowser, QuickSearchFindsTheFirstMatchThenTheNextAndWraps)
{
    THETreeView* tree = form_->Browser.TreeBrowserByAlpha;
    ASSERT_EQ(tree->Selected(), nullptr);
    form_->Browser.EditBrowserFind->SetText("ANGEL");
    struct Step {
        TButton* button;
        std::string selected;
    };
    const Step steps[] = {
        {form_->Browser.ButtonBrowserFind, "Angel Shark, Atlantic"},
        {form_->Browser.ButtonBrowserFindNext, "Angelfish, Blue"},
        {form_->Browser.ButtonBrowserFindNext, "Angelfish, Flameback Pygmy"},
        {form_->Browser.ButtonBrowserFind, "Angel Shark, Atlantic"},
    };
    for (const Step& s : steps) {
        s.button->Click();
        ASSERT_NE(tree->Selected(), nullptr);
        EXPECT_EQ(tree->Selected()->Text(), s.selected);
    }
    EXPECT_EQ(form_->Browser.LabelBigThumbFish->Caption(), FishNames::SpeciesCode("Angel Shark, Atlantic"));  // chosen as by a click

    // From the last node, Next wraps to the top.
    tree->SetSelected(AllNodes(tree).back());
    form_->Browser.EditBrowserFind->SetText("amberjack");
    form_->Browser.ButtonBrowserFindNext->Click();
    EXPECT_EQ(tree->Selected()->Text(), "Amberjack, Greater");

    // In the family tree the families take part, and a species is opened up to be seen.
    form_->Browser.ComboBrowseSort->SetItemIndex(2);
    form_->Browser.ChooseSort(form_->Browser.ComboBrowseSort);
    form_->Browser.EditBrowserFind->SetText("surgeon");
    form_->Browser.ButtonBrowserFind->Click();
    EXPECT_EQ(form_->Browser.TreeBrowserByFamily->Selected()->Text(), "Surgeonfishes");
    form_->Browser.EditBrowserFind->SetText("doctor");
    form_->Browser.ButtonBrowserFindNext->Click();
    EXPECT_EQ(form_->Browser.TreeBrowserByFamily->Selected()->Text(), "Doctorfish");
    EXPECT_TRUE(Node(form_->Browser.TreeBrowserByFamily, "Surgeonfishes")->Expanded());
}

TEST_F(SpeciesBrowser, QuickSearchWithoutMatchSaysSoAndKeepsTheSelection)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    THETreeView* tree = form_->Browser.TreeBrowserBySciAlpha;
    form_->Browser.ComboBrowseSort->SetItemIndex(1);
    form_->Browser.ChooseSort(form_->Browser.ComboBrowseSort);
    TTreeNode* chosen = Node(tree, "Acanthurus chirurgus");
    tree->SetSelected(chosen);
    form_->Browser.EditBrowserFind->SetText("Doctorfish");  // a common name: not in this tree
    form_->Browser.ButtonBrowserFindNext->Click();
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Search text not found.");
    EXPECT_EQ(tree->Selected(), chosen);

    // An empty results tree: nothing to search, said the same way.
    form_->Browser.ComboBrowseSort->SetItemIndex(4);
    form_->Browser.TreeBrowserBySearch->Items()->Clear();
    form_->Browser.ButtonBrowserFind->Click();
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[1].text, "Search text not found.");
}

TEST_F(SpeciesBrowser, EnterInTheFindFieldFindsThenFindsNextUntilTheTextChanges)
{
    QWidget* editor = form_->Browser.EditBrowserFind->InnerWidget();
    EXPECT_EQ(form_->Browser.EditBrowserFind->Text(), "Quick search...");
    Click(editor, Qt::LeftButton);  // a click empties the field, every time
    EXPECT_EQ(form_->Browser.EditBrowserFind->Text(), "");
    form_->Browser.EditBrowserFind->SetText("angel");
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"", "Angel Shark, Atlantic"},
        {"", "Angelfish, Blue"},
        {"angelfish", "Angelfish, Blue"},  // a new text: Enter finds from the top again
        {"", "Angelfish, Flameback Pygmy"},
    };
    for (const auto& [text, selected] : steps) {
        if (!text.empty())
            form_->Browser.EditBrowserFind->SetText(text);
        SendKey(editor, Qt::Key_Return, "\r");
        ASSERT_NE(form_->Browser.TreeBrowserByAlpha->Selected(), nullptr);
        EXPECT_EQ(form_->Browser.TreeBrowserByAlpha->Selected()->Text(), selected);
    }
    Click(editor, Qt::LeftButton);
    EXPECT_EQ(form_->Browser.EditBrowserFind->Text(), "");
}

// ---- clicks on the thumbnails and the photo windows

TEST_F(SpeciesBrowser, OtherButtonOnAThumbnailOpensThePhotosOfItsSpecies)
{
    // Empty slots and a species without photos open nothing.
    for (auto* image : form_->Browser.ImageThumbs)
        Click(image, Qt::RightButton);
    Click(form_->Browser.ImageThumbBig, Qt::RightButton);
    EXPECT_TRUE(PictureWindows().empty());
    Choose(kOceanSurgeon);
    Click(form_->Browser.ImageThumbs[0], Qt::RightButton);
    EXPECT_TRUE(PictureWindows().empty());

    Choose(kHogfish);
    Choose(kBandedButterfly);
    struct Case {
        QWidget* image;
        std::string code;
        std::size_t photos;
    };
    const Case cases[] = {
        {form_->Browser.ImageThumbs[1], kHogfish, 3},
        {form_->Browser.ImageThumbs[2], kBandedButterfly, 2},
        {form_->Browser.ImageThumbBig, kBandedButterfly, 2},
    };
    for (const Case& c : cases) {
        Click(c.image, Qt::MiddleButton);
        const auto windows = PictureWindows();
        ASSERT_EQ(windows.size(), c.photos);
        for (auto* w : windows)
            EXPECT_EQ(w->Caption(), Field(c.code, "SNAME") + " (" + Field(c.code, "CNAME") + ")");
        ClosePictureWindows();
    }
}

TEST_F(SpeciesBrowser, PhotoWindowsTileTheWorkArea)
{
    SetWorkAreaSource([] { return TWorkArea{0, 0, 1280, 1024}; });
    ShowSpeciesPicture(form_, kQueenAngel);
    const auto windows = PictureWindows();
    ASSERT_EQ(windows.size(), 5u);
    const std::vector<Types::TPoint> origins = {{0, 0}, {427, 0}, {854, 0}, {0, 512}, {427, 512}};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        // Each tile's frame, caption bar and borders included, is its cell.
        EXPECT_EQ(windows[i]->FrameRect(), Types::Bounds(origins[i].X, origins[i].Y, 427, 512));
        const Forms::TFrameMargins m = windows[i]->FrameMargins();
        EXPECT_EQ(windows[i]->Left(), origins[i].X + m.Left);
        EXPECT_EQ(windows[i]->ClientWidth(), 427 - m.Left - m.Right);
        const Graphics::TGraphic* photo = windows[i]->Image->Picture().Graphic();
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->ToImage().convertToFormat(QImage::Format_RGB32),
                  Decoded(Photo(kQueenAngel, static_cast<int>(i) + 1)).convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(SpeciesBrowser, PhotoWindowsOpenForThePhotosThatLoadAndNameTheOthers)
{
    // A photo folder holding only the second of Hogfish's three photos.
    TestPaths::ScratchDir photos{"some-photos"};
    std::filesystem::copy_file(Photo(kHogfish, 2), photos.path() / "020-01-02.jpg");
    form_->DataPaths[MediaFiles::dpPhoto] = photos.path().string() + "/";
    SetWorkAreaSource([] { return TWorkArea{0, 0, 799, 599}; });
    try {
        ShowSpeciesPicture(form_, kHogfish);
        ADD_FAILURE() << "the missing photos were not reported";
    } catch (const Exceptions::Exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Lachnolaimus maximus (Hogfish)"), std::string::npos) << message;
        EXPECT_NE(message.find("020-01-01.jpg"), std::string::npos) << message;
        EXPECT_NE(message.find("020-01-03.jpg"), std::string::npos) << message;
        EXPECT_EQ(message.find("020-01-02.jpg"), std::string::npos) << message;
    }
    const auto windows = PictureWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->FrameRect().Left, 400);  // the second photo's cell
    EXPECT_EQ(windows[0]->FrameRect().Top, 0);
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
}

TEST(PhotoTiles, CellsAndPlacesFollowThePhotoCount)
{
    const TWorkArea area{0, 0, 1280, 1024};  // 1281 x 1025
    struct Case {
        int photos, columns, rows;
    };
    const Case cases[] = {{0, 2, 2},  {1, 2, 2},  {4, 2, 2},  {5, 3, 2},  {6, 3, 2},  {7, 3, 3},  {9, 3, 3},
                          {10, 4, 3}, {12, 4, 3}, {13, 4, 4}, {16, 4, 4}, {17, 5, 4}, {20, 5, 4}, {21, 5, 5},
                          {25, 5, 5}, {26, 6, 5}, {30, 6, 5}, {31, 6, 6}, {40, 6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photos);
        const TPhotoTiles tiles = TilePhotos(c.photos, area);
        EXPECT_EQ(tiles.CellWidth, 1281 / c.columns);
        EXPECT_EQ(tiles.CellHeight, 1025 / c.rows);
        ASSERT_EQ(static_cast<int>(tiles.Origins.size()), c.photos);
        for (int k = 0; k < c.photos; ++k) {
            EXPECT_EQ(tiles.Origins[static_cast<std::size_t>(k)].X, (k % c.columns) * tiles.CellWidth);
            EXPECT_EQ(tiles.Origins[static_cast<std::size_t>(k)].Y, (k / c.columns) * tiles.CellHeight);
        }
    }
    // A work area that does not start at the corner, and a row that ends where a cell no
    // longer fits.
    const TPhotoTiles shifted = TilePhotos(3, TWorkArea{100, 50, 100 + 599, 50 + 399});
    EXPECT_EQ(shifted.Origins, (std::vector<Types::TPoint>{{100, 50}, {400, 50}, {100, 250}}));
}

// ---- a look at the page

TEST_F(SpeciesBrowser, BrowserPageIsRenderedWithSpeciesChosen)
{
    form_->Show();
    // Before any choice every thumbnail shows the placeholder.
    std::map<ComCtrls::TTabSheet*, QImage> placeholders;
    for (ComCtrls::TTabSheet* sheet : {form_->TSManyThumb, form_->TSOneThumb}) {
        form_->PCThumbs->SetActivePage(sheet);
        placeholders[sheet] = PictureChecks::Render(form_);
    }
    Choose(kHogfish);
    Choose(kOceanSurgeon);
    Choose(kDoctorfish);
    // Where a chosen species stands, its photo has taken the placeholder's place.
    const auto showsPhoto = [&](const QImage& shot, ComCtrls::TTabSheet* sheet, const QWidget* image) {
        const QRect area = PictureChecks::AreaIn(image, form_);
        return shot.copy(area) != placeholders[sheet].copy(area);
    };
    for (ComCtrls::TTabSheet* sheet : {form_->TSManyThumb, form_->TSOneThumb}) {
        form_->PCThumbs->SetActivePage(sheet);
        const QImage shot = PictureChecks::Render(form_);
        ASSERT_TRUE(shot.save(QString::fromStdString(
            (TestPaths::OutputDir() / ("browser-" + sheet->objectName().toStdString() + ".png")).string())));
        // A photo (many colours) where each thumbnail stands, and the names beside it.
        if (sheet == form_->TSManyThumb) {
            int photos = 0;
            for (size_t i = 0; i < form_->Browser.ImageThumbs.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_GT(PictureChecks::Colours(shot, form_->Browser.ImageThumbs[i], form_), 100);
                EXPECT_GT(PictureChecks::Ink(shot, form_->Browser.LabelThumbCommonNames[i], form_), 30);
                if (form_->Browser.ThumbCodes[i].empty())
                    continue;
                ++photos;
                EXPECT_TRUE(showsPhoto(shot, sheet, form_->Browser.ImageThumbs[i])) << form_->Browser.ThumbCodes[i];
            }
            EXPECT_EQ(photos, 3);
        } else {
            EXPECT_GT(PictureChecks::Colours(shot, form_->Browser.ImageThumbBig, form_), 100);
            EXPECT_TRUE(showsPhoto(shot, sheet, form_->Browser.ImageThumbBig));
            EXPECT_GT(PictureChecks::Ink(shot, form_->Browser.LabelThumbCommonName, form_), 30);
        }
    }
}

// ---- a species table cut in the middle of a record

namespace {

// The sample's last three species, in record order.
const std::string kLastWhole = "109-02";
const std::string kCut = "109-03";     // its record is cut in half
const std::string kPastCut = "109-04"; // its record is gone

class SpeciesBrowserOnCutTable : public SpeciesBrowser {
protected:
    void PrepareDatabase(const std::filesystem::path& database) override
    {
        const std::filesystem::path table = database / "fishdata.dbf";
        std::ifstream in(table, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto u16 = [&](std::size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
        const std::size_t headLen = u16(kHeaderLengthAt);
        const std::size_t recLen = u16(kRecordLengthAt);
        const std::size_t cutRecord = 826;  // 109-03, the last record but one of 827
        bytes.resize(headLen + (cutRecord - 1) * recLen + recLen / 2);
        std::ofstream(table, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static constexpr std::size_t kHeaderLengthAt = 8;
    static constexpr std::size_t kRecordLengthAt = 10;
};

}  // namespace

// Choosing a species whose record is cut (or lies past the cut) shows no other species'
// facts: the labels stay empty, while a whole record still shows its own.
TEST_F(SpeciesBrowserOnCutTable, SpeciesMissingFromACutTableShowsNoOtherSpeciesFacts)
{
    Choose(kLastWhole);
    const std::string lastCommon = form_->Browser.LabelThumbCommonName->Caption();
    EXPECT_FALSE(lastCommon.empty());
    EXPECT_EQ(form_->Browser.LabelThumbSciName->Caption(), Field(kLastWhole, "SNAME"));
    for (const std::string& code : {kCut, kPastCut}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(FindSpeciesByCode(form_, code));
        Choose(code);
        EXPECT_EQ(form_->Browser.LabelBigThumbFish->Caption(), code);
        for (auto* label : {form_->Browser.LabelThumbCommonName, form_->Browser.LabelThumbSciName, form_->Browser.LabelThumbSize,
                            form_->Browser.LabelThumbDepth, form_->Browser.LabelThumbAbundance})
            EXPECT_EQ(label->Caption(), "") << label->Name();
        const int slot = static_cast<int>(std::find(form_->Browser.ThumbCodes.begin(), form_->Browser.ThumbCodes.end(), code) -
                                          form_->Browser.ThumbCodes.begin());
        ASSERT_LT(slot, 3);
        const auto i = static_cast<size_t>(slot);
        EXPECT_EQ(form_->Browser.LabelThumbCommonNames[i]->Caption(), "Common Name:  ");
        EXPECT_EQ(form_->Browser.LabelThumbSciNames[i]->Caption(), "Scientific Name:  ");
        EXPECT_EQ(form_->Browser.ThumbPhotoCounts[i], 0);
        // The photo windows are refused with a message instead of showing another species.
        EXPECT_THROW(ShowSpeciesPicture(form_, code), Exceptions::Exception);
        EXPECT_TRUE(PictureWindows().empty());
        // The icon says "no media" rather than the last record's.
        EXPECT_EQ(form_->SpeciesMedia(code), (std::pair<int, bool>{0, false}));
    }
}

}  // namespace SpeciesBrowserTestSource
