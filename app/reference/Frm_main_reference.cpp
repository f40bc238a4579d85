// The main window's reading pages: the maps, the glossary, the anatomy plates, the documents of
// the learning tools and the help handler.  What they decide lives in ReferencePages.
#include "app/mainwindow/Frm_main.h"

#include "app/detail/Frm_picdisp.h"
#include "app/media/ImageLoader.h"
#include "app/reference/ReferencePages.h"
#include "app/lookup/DivePlaces.h"
#include "app/lookup/GlossaryTerms.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/forms/ShellApi.h"

namespace Frm_main {

namespace {

constexpr char kBackspace = 8;

}  // namespace

void TFMain::LoadReferenceTrees()
{
    for (TTreeView* tree : std::initializer_list<TTreeView*>{Reference.TreeGlossary, Reference.TreeMapsByRegion, Reference.TreeMapsByAlpha})
        Hetreeview::LoadStoredTree(*tree);
}

// ---- maps ----

void TFMain::TreeMapsChange(Classes::TObject*, TTreeNode* node)
{
    if (!node)
        return;
    Forms::TBusyCursor busy;
    int x = 0, y = 0, map = 0;
    DivePlaces::LocatePlace(node->Text(), x, y, map);
    if (map == 0)
        return;  // not a place of the table: the maps stay as they are
    // The cut holds the old look on screen while dot and zoom map change beneath it.
    TransCut->Prepare(TSMaps, TSMaps->ClientRect());
    try {
        Reference.ButtonMapsPrint->SetEnabled(true);
        Reference.ImageMapZoom->SetEnabled(true);
        Reference.ImageMapZoom->Tag = map;
        const Types::TPoint dot = ReferencePages::MapDotTopLeft(Reference.ImageMapFixed->Left(), Reference.ImageMapFixed->Top(), x, y);
        Reference.ShapeMapDot->SetBounds(dot.X, dot.Y, ReferencePages::kMapDotSize, ReferencePages::kMapDotSize);
        Reference.ShapeMapDot->Show();
        ImageLoader::LoadIntoPicture(Reference.ImageMapZoom->Picture(), ReferencePages::ZoomMapPath(DataPaths, map));
    } catch (...) {
        TransCut->UnPrepare();
        throw;
    }
    TransCut->Execute();
}

void TFMain::ImageMapZoomClick(Classes::TObject*)
{
    Forms::TBusyCursor busy;
    auto* window = new Frm_picdisp::TFPictureDisplay(nullptr);
    ImageLoader::LoadIntoPicture(window->Image->Picture(),
                                 ReferencePages::ZoomMapPath(DataPaths, static_cast<int>(Reference.ImageMapZoom->Tag)));
    window->SetCaption(ReferencePages::kMapWindowCaption);
    window->Show();
}

void TFMain::ButtonMapsTreeClick(Classes::TObject*) { Reference.TreeMapsByRegion->BringToFront(); }

void TFMain::ButtonMapsListClick(Classes::TObject*) { Reference.TreeMapsByAlpha->BringToFront(); }

// ---- glossary ----

void TFMain::MarkGlossaryDiagrams()
{
    for (TTreeNode* node = Reference.TreeGlossary->Items()->GetFirstNode(); node; node = node->GetNext()) {
        const std::string code = GlossaryTerms::GlossaryCode(node->Text());
        const bool diagram = FileModel::FileExists(ReferencePages::GlossaryDiagramPath(DataPaths, code));
        node->SetImageIndex(diagram ? ReferencePages::kGlossaryDiagramIcon : ReferencePages::kGlossaryTextOnlyIcon);
    }
}

void TFMain::TreeGlossaryChange(Classes::TObject*, TTreeNode* node)
{
    if (!node)
        return;
    Forms::TBusyCursor busy;
    const std::string code = GlossaryTerms::GlossaryCode(node->Text());
    ImageLoader::LoadIntoPicture(Reference.ImageGlossary->Picture(), ReferencePages::GlossaryPicturePath(DataPaths, code));
    const std::string text = ReferencePages::GlossaryTextPath(DataPaths, code);
    try {
        Reference.RichEditGlossary->Lines().LoadFromFile(text);
    } catch (const Exceptions::Exception& e) {
        // The old definition must not stand beside the new term's picture.
        Reference.RichEditGlossary->Clear();
        Reference.RichEditGlossary->Lines().Add("The definition of \"" + node->Text() + "\" cannot be shown: " + e.Message);
    }
}

void TFMain::EditGlossaryFindClick(Classes::TObject*) { Reference.EditGlossaryFind->SetText(""); }

void TFMain::EditGlossaryFindChange(Classes::TObject*)
{
    if (glossaryFindBusy_)
        return;  // our own completion of the field, not typing
    std::vector<std::string> terms;
    for (TTreeNode* node = Reference.TreeGlossary->Items()->GetFirstNode(); node; node = node->GetNext())
        terms.push_back(node->Text());
    const int caret = Reference.EditGlossaryFind->SelStart();
    const int match = ReferencePages::FirstTermWithPrefix(terms, Reference.EditGlossaryFind->Text(), caret);
    if (match < 0)
        return;
    Reference.TreeGlossary->SetSelected(Reference.TreeGlossary->Items()->Item(match));
    glossaryFindBusy_ = true;
    Reference.EditGlossaryFind->SetText(terms[static_cast<std::size_t>(match)]);
    glossaryFindBusy_ = false;
    Reference.EditGlossaryFind->SetSelStart(caret);
}

void TFMain::EditGlossaryFindKeyPress(Classes::TObject*, char& key)
{
    // One Backspace clears the whole entry; the key then acts on the empty field.
    if (key == kBackspace)
        Reference.EditGlossaryFind->SetText("");
}

// ---- anatomy ----

void TFMain::AnatomyChange(Classes::TObject* sender)
{
    const auto* button = dynamic_cast<Controls::TControl*>(sender);
    if (!button)
        return;
    Forms::TBusyCursor busy;
    Reference.ImageAnatomy->Picture().Bitmap().LoadFromResourceName(ReferencePages::AnatomyPlateResource(button->Tag));
}

// ---- documents and the genus shortcuts ----

void TFMain::ImageArticleClick(Classes::TObject* sender)
{
    const auto* control = dynamic_cast<Controls::TControl*>(sender);
    ShellApi::OpenDocument(ReferencePages::ArticlePath(DataPaths, control ? control->Tag : 0));
}

void TFMain::ImageKeyTriplefinsClick(Classes::TObject*)
{
    ShellApi::OpenDocument(ReferencePages::KeyPath(DataPaths, ReferencePages::TKey::Triplefins));
}

void TFMain::ImageKeyAcanthemblemariaClick(Classes::TObject*)
{
    ShellApi::OpenDocument(ReferencePages::KeyPath(DataPaths, ReferencePages::TKey::Acanthemblemaria));
}

void TFMain::ImageTriplefinClick(Classes::TObject*) { SearchGenus(ReferencePages::kTriplefinGenus); }

void TFMain::ImageAcanthemblemariaClick(Classes::TObject*) { SearchGenus(ReferencePages::kAcanthemblemariaGenus); }

void TFMain::SearchGenus(const std::string& genus)
{
    RunSearchShortcut([&] { Search.ComboSrchSciGenus->SetText(genus); });
}

void TFMain::AppHelp(Classes::TObject*) { ShellApi::OpenDocument(ReferencePages::UserManualPath(DataPaths)); }

}  // namespace Frm_main
