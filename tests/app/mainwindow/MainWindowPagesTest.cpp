#include "app/search/Frm_bodyshp.h"
#include "app/mainwindow/Frm_main.h"
#include "app/printing/Frm_printer.h"
#include "app/startup/Frm_spsh.h"
#include "app/search/Frm_tailshp.h"
#include "app/printing/PrnUtils.h"
#include "app/startup/ProgramStartup.h"

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/text/RtfReader.h"
#include "app/reference/ReferencePages.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/controls/ListControls.h"
#include "tests/app/PictureChecks.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QContextMenuEvent>
#include <QTextDocument>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <set>

#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MainWindowPagesTestSource {

using namespace Frm_main;

namespace {

class NoTables : public MainTables::TMainTables {
public:
    void SetDbfFileName(MainTables::TMainTable, const std::string&) override {}
    void Open(MainTables::TMainTable) override {}
};

class MainWindowPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgramStartup::StartUnits();
        MainWindowSetup().ProgramFile = dir_ / "pelorin-guide";
        MainWindowSetup().MakeTables = [] { return std::make_unique<NoTables>(); };
        form_ = new TFMain(nullptr);
        FMain = form_;
    }
    void TearDown() override
    {
        delete form_;
        MainWindowSetup() = {};
        ProgramStartup::ShutDownUnits();
    }
    // What a mouse entering (or leaving) the control tells the application.
    static void Enter(QWidget* w)
    {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &e);
    }
    static void Leave(QWidget* w)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }

    // Opens the sheet as a user does: the window shown, the sheet's tab chosen on each level.
    void Open(ComCtrls::TTabSheet* sheet)
    {
        form_->Show();
        for (ComCtrls::TTabSheet* s = sheet; s && s->PageControl();
             s = dynamic_cast<ComCtrls::TTabSheet*>(s->PageControl()->Parent()))
            s->PageControl()->SetActivePage(s);
    }

    TestPaths::ScratchDir dir_{"pages"};
    TFMain* form_ = nullptr;
};

// The sheet a control lies on (nearest).
ComCtrls::TTabSheet* SheetOf(Controls::TControl* control)
{
    for (Controls::TWinControl* p = control->Parent(); p; p = p->Parent())
        if (auto* sheet = dynamic_cast<ComCtrls::TTabSheet*>(p))
            return sheet;
    return nullptr;
}

// Renders the window with the given pages in front.
QImage Shoot(TFMain& form, const std::string& name)
{
    QImage shot = PictureChecks::Render(&form);
    EXPECT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / ("main-" + name + ".png")).string())));
    return shot;
}

// A picture control's picture is there and not empty.
bool HasPicture(const ExtCtrls::TImage* image)
{
    const Graphics::TGraphic* g = image ? image->Picture().Graphic() : nullptr;
    return g && !g->Empty() && g->Width() > 0 && g->Height() > 0;
}

// The controls of class T placed (at any depth) on parent.
template <class T>
std::vector<T*> ControlsOn(Controls::TWinControl* parent)
{
    std::vector<T*> out;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        if (auto* t = dynamic_cast<T*>(parent->Controls(i)))
            out.push_back(t);
        if (auto* w = dynamic_cast<Controls::TWinControl*>(parent->Controls(i))) {
            std::vector<T*> inner = ControlsOn<T>(w);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

}  // namespace

TEST_F(MainWindowPages, TheSixDocumentsLoadIntoTheirRichEdits)
{
    form_->BuildAllPages();  // the rich edits are found by name; the documents still wait for their page
    for (const TRichTextDocument& doc : kRichTextDocuments) {
        auto* edit = dynamic_cast<RichEdit::TRichEdit*>(form_->FindComponent(doc.RichEdit));
        ASSERT_NE(edit, nullptr) << doc.RichEdit;
        ASSERT_NE(SheetOf(edit), nullptr) << doc.RichEdit;
        Open(SheetOf(edit));  // a document is read when its page is first shown
        // The same text as the reader makes of the resource on its own.
        QFile file(QString(":/resources/rcdata-%1.rtf").arg(doc.Resource));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QTextDocument expected;
        const RtfReader::TReadReport report =
            RtfReader::Read(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), expected);
        EXPECT_FALSE(report.repaired) << doc.RichEdit << ": " << report.problem;
        EXPECT_GT(edit->Lines().Count(), 3) << doc.RichEdit;
        EXPECT_EQ(edit->Document()->toPlainText(), expected.toPlainText()) << doc.RichEdit;
        EXPECT_TRUE(edit->Editor()->isReadOnly()) << doc.RichEdit;
    }
    EXPECT_EQ(form_->Reference().RichEditMaps->Parent(), form_->TSMaps);
    EXPECT_EQ(form_->About().RichEditAuthors->Parent(), form_->TabSheet6);
}

TEST_F(MainWindowPages, OwnCursorsImageListPopupAndFileDialogsAreSetUp)
{
    struct Cursor {
        Cursors::TCursor number;
        int hotX, hotY;
    };
    for (Cursor c : {Cursor{crZoomIn, 6, 6}, Cursor{crZoomThumb, 6, 6}, Cursor{crHandOpen, 8, 8}, Cursor{crHandClosed, 8, 8}}) {
        ASSERT_TRUE(Cursors::HasCursor(c.number)) << c.number;
        const QCursor q = Cursors::ToQCursor(c.number);
        EXPECT_EQ(q.hotSpot(), QPoint(c.hotX, c.hotY)) << c.number;
        EXPECT_EQ(q.pixmap().size(), QSize(32, 32)) << c.number;
    }
    EXPECT_EQ(form_->Browser.ImageThumbs[0]->Cursor(), crZoomThumb);
    EXPECT_EQ(form_->Reference().ImageMapZoom->Cursor(), crZoomIn);

    // The transitions come from the window's resource text.
    ASSERT_EQ(form_->RSTransitions->Count(), 2);
    EXPECT_EQ(form_->RSTransitions->GetTransition(1), form_->TransWipe);
    EXPECT_EQ(form_->TransWipe->Milliseconds, 1000);
    EXPECT_EQ(form_->TransWipe->Direction(), TransEff::TTEEffectDirection::tedDown);
    EXPECT_EQ(form_->TransWipe->Owner(), form_);

    EXPECT_EQ(form_->ImgLstTags->Count(), kTreeIconCount);
    EXPECT_EQ(form_->ImgLstTags->DrawingStyle, ImgList::TDrawingStyle::dsTransparent);
    EXPECT_EQ(qAlpha(form_->ImgLstTags->Image(0).pixel(0, 0)), 0);  // magenta is see-through

    ASSERT_EQ(form_->PopupMenuSightings->Items().Count(), 1);
    EXPECT_EQ(form_->PopupMenuSightings->Items().Items(0), form_->MenuItemClearSightings);
    EXPECT_EQ(form_->MenuItemClearSightings->Caption, "Clear all data...");
    EXPECT_EQ(form_->MenuItemClearSightings->Hint, "Clears all user data");
    EXPECT_EQ(form_->Sightings().DBGridSightingSpecies->PopupMenu(), form_->PopupMenuSightings);
    {
        Menus::ScriptedPopups popups({"Clear all data..."});
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(50, 60));
        QApplication::sendEvent(form_->Sightings().DBGridSightingSpecies, &event);
        ASSERT_EQ(popups.Log().size(), 1u);
        EXPECT_EQ(popups.Log()[0].Captions, (std::vector<std::string>{"Clear all data..."}));
    }

    struct Dialog {
        Dialogs::TOpenDialog* dialog;
        bool save;
        const char *ext, *filter, *title;
        Dialogs::TOpenOptions options;
    };
    using namespace Dialogs;
    for (const Dialog& d : {
             Dialog{form_->SDSavePlayList, true, "ply", "Playlist (*.ply)|*.ply", "Save Playlist...",
                    ofOverwritePrompt | ofHideReadOnly},
             Dialog{form_->OpenPlayList, false, "ply", "Play List (*.ply)|*.ply", "Open Current Play List",
                    ofHideReadOnly | ofPathMustExist | ofFileMustExist},
             Dialog{form_->SDExportPlayList, true, "asx", "Windows Media Metafile (*.asx)|*.asx", "Export to ASX...",
                    ofOverwritePrompt | ofHideReadOnly},
         }) {
        EXPECT_EQ(dynamic_cast<TSaveDialog*>(d.dialog) != nullptr, d.save) << d.title;
        EXPECT_EQ(d.dialog->DefaultExt, d.ext);
        EXPECT_EQ(d.dialog->Filter, d.filter);
        EXPECT_EQ(d.dialog->Title, d.title);
        EXPECT_EQ(d.dialog->Options, d.options) << d.title;
    }
    // Scripted, the export dialog adds its extension.
    Dialogs::ScriptedFileDialogs script({(dir_.path() / "show").string()});
    ASSERT_TRUE(form_->SDExportPlayList->Execute());
    EXPECT_EQ(form_->SDExportPlayList->FileName, (dir_.path() / "show.asx").string());
}

TEST_F(MainWindowPages, ControlDefaultsAndTheProgressBarOverTheStatusLine)
{
    EXPECT_EQ(form_->Browser.ComboBrowseSort->ItemIndex(), 0);
    EXPECT_EQ(form_->Browser.ComboBrowseSort->Items()[0], "Common name");
    EXPECT_EQ(form_->Browser.BevelSummary1->Width(), 225);
    EXPECT_EQ(form_->ProgressBar->Left(), 402);
    EXPECT_EQ(form_->ProgressBar->Width(), 221);
    EXPECT_EQ(form_->Search().BitBtnSrchBodyShape->Caption(), "Unknown");
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Caption(), "Unknown");
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Glyph().Width(), 110);
    EXPECT_EQ(form_->Search().ComboSrchHabitat->ItemCount(), 16);
    EXPECT_EQ(form_->Search().ListBoxSrchColour->Count(), 11);
    EXPECT_EQ(form_->Search().ChkLstSrchHabBehav->Items().back(), "Live w/ Invertebrate");
    EXPECT_EQ(form_->Browser.TreeBrowserBySearch->Items()->Count(), 4);
    for (THETreeView* t : {form_->Browser.TreeBrowserByAlpha, form_->Browser.TreeBrowserBySciAlpha, form_->Browser.TreeBrowserByFamily,
                           form_->Browser.TreeBrowserByGroup, form_->Browser.TreeBrowserBySearch, form_->SlideShow().TreeShowSpecies,
                           form_->Reference().TreeMapsByRegion, form_->Reference().TreeMapsByAlpha}) {
        const std::string name = t->objectName().toStdString();
        EXPECT_EQ(t->ChangeDelay, 50) << name;
        // Only the search results and the two place trees carry a text sort.
        const bool sorted = t == form_->Browser.TreeBrowserBySearch || t == form_->Reference().TreeMapsByAlpha || t == form_->Reference().TreeMapsByRegion;
        EXPECT_EQ(t->SortType(), sorted ? ComCtrls::TSortType::stText : ComCtrls::TSortType::stNone) << name;
    }
    EXPECT_EQ(form_->Reference().TreeGlossary->ChangeDelay, 0);
}

TEST_F(MainWindowPages, StatusLineShowsTheHintUnderTheMouseInAnyWindow)
{
    Enter(form_->Search().ButtonSrchReset);
    EXPECT_EQ(form_->StatusBar->PanelText(0), "Clears all search fields");
    // A label inside a group box that has no hint of its own: the nearest parent's (none).
    Enter(form_->TSSearchSettings);
    EXPECT_EQ(form_->StatusBar->PanelText(0), kReadyHint);
    Enter(form_->Search().ButtonSrchInitiate);
    EXPECT_EQ(form_->StatusBar->PanelText(0), "Begins searching the database");
    Leave(form_->Search().ButtonSrchInitiate);  // back over the page, which has no hint
    EXPECT_EQ(form_->StatusBar->PanelText(0), kReadyHint);

    // Another window's control: the hint handler is the application's.
    Forms::TForm other(nullptr);
    StdCtrls::TButton button(&other);
    button.SetParent(&other);
    button.SetHint("Short|Shown in the main window's status line");
    Enter(&button);
    EXPECT_EQ(form_->StatusBar->PanelText(0), "Shown in the main window's status line");

    // A menu item's hint while it is highlighted.
    std::unique_ptr<QMenu> menu = form_->PopupMenuSightings->BuildQMenu();
    menu->actions()[0]->hover();
    EXPECT_EQ(form_->StatusBar->PanelText(0), "Clears all user data");
}

TEST_F(MainWindowPages, ShapePickersWriteTheirChoiceIntoTheSearchButtons)
{
    Frm_tailshp::TFTailShapes tails(nullptr);
    Frm_bodyshp::TFBodyShapes bodies(nullptr);
    EXPECT_EQ(tails.ClientWidth(), 471);
    EXPECT_EQ(tails.ClientHeight(), 226);
    EXPECT_EQ(bodies.ClientWidth(), 353);
    EXPECT_EQ(bodies.ClientHeight(), 323);

    tails.ImageTails[4]->Click();  // Tag 5
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Caption(), "Forked");
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Tag, 5);
    tails.LabelTails[0]->Click();  // the label chooses what its picture does
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Caption(), "Asymmetric");
    tails.ButtonTailCancel->Click();
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Tag, 1);  // cancel keeps the choice
    tails.ButtonTailUnknown->Click();
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Caption(), "Unknown");
    EXPECT_EQ(form_->Search().BitBtnSrchTailShape->Tag, 0);

    EXPECT_EQ(bodies.LabelBodies[0]->Caption(), "Slender / Elongate");
    bodies.LabelBodies[0]->Click();
    EXPECT_EQ(form_->Search().BitBtnSrchBodyShape->Caption(), "Slender");
    EXPECT_EQ(bodies.ImageBodies[5]->objectName(), "ImageBody4");  // holds Tag 6
    bodies.ImageBodies[5]->Click();
    EXPECT_EQ(form_->Search().BitBtnSrchBodyShape->Caption(), "Eel-like");
    EXPECT_EQ(form_->Search().BitBtnSrchBodyShape->Tag, 6);

    PrnUtils::TAbortDialog abort(nullptr);
    EXPECT_EQ(abort.Aborted, 0);
    abort.btnCancel->Click();
    EXPECT_EQ(abort.Aborted, 1);
    Frm_printer::TFPrinter printer(nullptr);
    EXPECT_EQ(printer.ClientWidth(), 200);
    EXPECT_EQ(printer.ClientHeight(), 169);
    EXPECT_EQ(printer.Label1->Caption(), "Select the destination printer:");

    // For a person to look at.
    for (Forms::TForm* f : std::initializer_list<Forms::TForm*>{&tails, &bodies, &printer, &abort}) {
        f->Show();
        QImage shot = PictureChecks::Render(f);
        shot.save(QString::fromStdString((TestPaths::OutputDir() / (f->objectName().toStdString() + ".png")).string()));
        f->Hide();
    }
}

TEST_F(MainWindowPages, ThumbnailsStartWithThePlaceholderPicture)
{
    for (kitControls::TkitImage* image :
         {form_->Browser.ImageThumbs[0], form_->Browser.ImageThumbs[1], form_->Browser.ImageThumbs[2], form_->Browser.ImageThumbBig}) {
        SCOPED_TRACE(image->Name());
        EXPECT_TRUE(HasPicture(image));
        EXPECT_EQ(image->Picture().Width(), 160);
        EXPECT_EQ(image->Picture().Height(), 120);
    }
}

TEST_F(MainWindowPages, AboutPagesHoldTheirTextsPicturesAndLists)
{
    EXPECT_EQ(form_->TabSheet5->Caption(), "Version Information");
    EXPECT_EQ(form_->TabSheet6->Caption(), "The Korvane Team");
    EXPECT_EQ(form_->TabSheet3->Caption(), "Contributing Photographers");
    EXPECT_EQ(form_->TabSheet4->Caption(), "Acknowledgements");
    form_->BuildAllPages();  // the controls are found by name
    const auto text = [&](const char* name) { return Classes::FindComponentAs<TLabel>(*form_, name).Caption(); };
    EXPECT_EQ(text("LabelVersionTitle"), "Pelorin Guide");
    for (const char* name : {"LabelVersionEdition", "LabelVersionBuild", "LabelVersionCover", "LabelVersionNotices",
                             "LabelTeam", "LabelContributors", "LabelAcknowledgements", "LabelAdvice"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(text(name).size(), 10u);
    }
    EXPECT_NE(text("LabelVersionNotices").find("not a reference"), std::string::npos);
    for (const char* name : {"ImageVersionCover", "ImageVersionLogo", "ImageTeam"}) {
        SCOPED_TRACE(name);
        auto& image = Classes::FindComponentAs<ExtCtrls::TImage>(*form_, name);
        Open(SheetOf(&image));  // pictures are read when their page is first shown
        EXPECT_TRUE(HasPicture(&image));
    }
    EXPECT_EQ(Classes::FindComponentAs<TLabel>(*form_, "LabelAcknowledgements").Caption(), "With thanks to:");
    for (const char* name : {"ListBoxThanks", "ListBoxAdvice"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(Classes::FindComponentAs<TListBox>(*form_, name).Count(), 3);
    }
    EXPECT_GE(form_->About().ListBoxContributors->Count(), 8);
}

TEST_F(MainWindowPages, ArticlesAndKeysShowTheirPicturesAndDescriptions)
{
    std::vector<std::string> notes;
    Open(form_->TSArticles);  // pictures are read when their page is first shown
    for (size_t i = 0; i < form_->Supplements().ImageArticles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(HasPicture(form_->Supplements().ImageArticles[i]));
        EXPECT_EQ(form_->Supplements().LabelArticleTitles[i]->Caption(), ReferencePages::kArticleTitles[i]);
        notes.push_back(form_->Supplements().LabelArticleNotes[i]->Caption());
        EXPECT_GT(notes.back().size(), 20u);
    }
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(std::unique(notes.begin(), notes.end()), notes.end()) << "each article has a line of its own";
    // Each key: its own picture, and a picture of each species of the genus.
    const std::pair<ComCtrls::TTabSheet*, size_t> keys[] = {{form_->TabSheet1, 1 + 5}, {form_->TabSheet2, 1 + 10}};
    for (const auto& [sheet, pictures] : keys) {
        SCOPED_TRACE(sheet->Caption());
        Open(sheet);
        const std::vector<ExtCtrls::TImage*> images = ControlsOn<ExtCtrls::TImage>(sheet);
        EXPECT_EQ(images.size(), pictures);
        for (ExtCtrls::TImage* image : images)
            EXPECT_TRUE(HasPicture(image));
    }
    EXPECT_TRUE(HasPicture(form_->Supplements().Image16));
    EXPECT_TRUE(HasPicture(form_->Supplements().ImageKeyAcanthemblemaria));
}

TEST_F(MainWindowPages, EveryInnerPageIsRenderedForALook)
{
    // Pictures that stay empty until the user chooses a term, a map or a play-list item.
    const std::set<std::string> kFilledOnAChoice = {"ImageGlossary", "ImageMapZoom", "ImageShowPreview"};
    form_->Show();
    struct Inner {
        ComCtrls::TTabSheet* outer;
        ComCtrls::TPageControl* pages;
    };
    for (Inner in : {Inner{form_->TSSpeciesBrowser, form_->PCThumbs}, Inner{form_->TSReference, form_->PCReference},
                     Inner{form_->TSLearningTools, form_->PCLearning}, Inner{form_->TSOtherTools, form_->PCOtherTools},
                     Inner{form_->TSAbout, form_->PCAuthors}}) {
        form_->PCMain->SetActivePage(in.outer);
        for (int i = 0; i < in.pages->PageCount(); ++i) {
            in.pages->SetActivePageIndex(i);
            ComCtrls::TTabSheet* page = in.pages->Pages(i);
            const QImage shot = Shoot(*form_, "page-" + page->objectName().toStdString());
            SCOPED_TRACE(page->Caption());
            // Every pixel is some control's: none shows what the screen held before.
            EXPECT_EQ(PictureChecks::Unpainted(form_), 0);
            // Every caption of the page is written where its label stands, and every picture
            // is there and shows more than two colours.
            int labels = 0, pictures = 0;
            for (TLabel* label : ControlsOn<TLabel>(page)) {
                if (!label->Visible() || label->Caption().empty())
                    continue;
                ++labels;
                EXPECT_GT(PictureChecks::Ink(shot, label, form_), 10) << label->Name() << " '" << label->Caption() << "'";
            }
            for (ExtCtrls::TImage* image : ControlsOn<ExtCtrls::TImage>(page)) {
                if (!image->Visible() || kFilledOnAChoice.contains(image->Name()))
                    continue;
                EXPECT_TRUE(HasPicture(image)) << image->Name() << " has no picture";
                ++pictures;
                EXPECT_GT(PictureChecks::Colours(shot, image, form_), 2) << image->Name();
            }
            // A page of controls without captions or pictures (trees, lists, texts) still shows them.
            if (labels + pictures == 0) {
                EXPECT_GT(PictureChecks::Ink(shot, page, form_), 500) << page->Caption();
            }
        }
    }
}

// No item of any list hides under the list's arrow: each list, showing its widest item,
// leaves a column of its field free of ink right of the text.
TEST_F(MainWindowPages, EveryListShowsItsWidestItemClearOfItsArrow)
{
    form_->Show();
    form_->LoadAllPageContent();
    int lists = 0;
    for (QWidget* widget : form_->findChildren<QWidget*>()) {
        auto* list = dynamic_cast<ListControls::TComboBox*>(widget);
        // An editable list's text is an edit of its own that ends before the arrow.
        if (!list || list->ItemCount() == 0 || list->Combo()->isEditable())
            continue;
        ++lists;
        QComboBox* box = list->Combo();
        const QFontMetrics metrics(box->font());
        int widest = 0;
        for (int i = 1; i < box->count(); ++i)
            if (metrics.horizontalAdvance(box->itemText(i)) > metrics.horizontalAdvance(box->itemText(widest)))
                widest = i;
        const int was = box->currentIndex();
        box->setCurrentIndex(widest);
        const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        int lastInk = -1;
        for (int x = field.left(); x <= field.right(); ++x)
            for (int y = field.top(); y <= field.bottom(); ++y)
                if (qGray(shot.pixel(x, y)) < 128)
                    lastInk = x;
        SCOPED_TRACE(list->Name() + " showing '" + box->itemText(widest).toStdString() + "'");
        shot.save(QString::fromStdString((TestPaths::OutputDir() / ("list-" + list->Name() + ".png")).string()));
        EXPECT_GT(lastInk, field.left()) << "no text";
        EXPECT_LT(lastInk, field.right()) << "the text runs to the arrow (field " << field.left() << ".." << field.right() << ")";
        box->setCurrentIndex(was);
    }
    EXPECT_GE(lists, 10);
}

// The start reads the pictures and documents of the pages it does not show only when a page is
// first opened: each page opened afterwards shows what it shows in a window that read
// everything at once.
TEST_F(MainWindowPages, EachPageOpenedAfterTheStartShowsWhatAWindowReadAtOnceShows)
{
    ASSERT_TRUE(form_->PageContentPending(form_->TSArticles));
    ASSERT_TRUE(form_->PageContentPending(form_->TSBibliography));
    TFMain eager(nullptr);
    eager.LoadAllPageContent();
    FMain = form_;
    ASSERT_FALSE(eager.PageContentPending(eager.TSArticles));
    form_->Show();
    eager.Show();
    int compared = 0;
    for (ComCtrls::TPageControl* pages : {form_->PCMain, form_->PCThumbs, form_->PCReference, form_->PCLearning,
                                          form_->PCOtherTools, form_->PCAuthors}) {
        for (int i = 0; i < pages->PageCount(); ++i) {
            ComCtrls::TTabSheet* sheet = pages->Pages(i);
            auto* twin = eager.findChild<ComCtrls::TTabSheet*>(sheet->objectName());
            ASSERT_NE(twin, nullptr) << sheet->objectName().toStdString();
            const std::string name = sheet->objectName().toStdString();
            SCOPED_TRACE(name);
            Open(sheet);
            for (ComCtrls::TTabSheet* s = twin; s && s->PageControl();
                 s = dynamic_cast<ComCtrls::TTabSheet*>(s->PageControl()->Parent()))
                s->PageControl()->SetActivePage(s);
            EXPECT_FALSE(form_->PageContentPending(sheet));
            const QImage lazy = PictureChecks::Render(sheet), atOnce = PictureChecks::Render(twin);
            ASSERT_EQ(lazy.size(), atOnce.size());
            if (lazy != atOnce) {
                ADD_FAILURE() << "the page differs from the one read at once";
                lazy.save(QString::fromStdString((TestPaths::OutputDir() / ("lazy-" + name + ".png")).string()));
                atOnce.save(QString::fromStdString((TestPaths::OutputDir() / ("at-once-" + name + ".png")).string()));
            }
            ++compared;
        }
    }
    EXPECT_GE(compared, 20);
}

// The species trees the start does not show are filled when first chosen: each browser tree
// chosen afterwards shows what a window that filled every tree at once shows, and the show
// page's tree comes with its page.
TEST_F(MainWindowPages, EachSpeciesTreeChosenAfterTheStartShowsWhatAWindowFilledAtOnceShows)
{
    TFMain eager(nullptr);
    eager.LoadAllPageContent();
    for (QWidget* widget : eager.findChildren<QWidget*>())
        if (auto* tree = dynamic_cast<THETreeView*>(widget))
            tree->FillNow();
    FMain = form_;
    ASSERT_TRUE(form_->Browser.TreeBrowserByFamily->FillPending());
    ASSERT_TRUE(form_->SlideShow().TreeShowSpecies->FillPending());
    form_->Show();
    eager.Show();
    const int choices = form_->Browser.ComboBrowseSort->ItemCount();
    EXPECT_EQ(choices, 5);
    for (int item = choices - 1; item >= 0; --item) {
        SCOPED_TRACE(form_->Browser.ComboBrowseSort->Items()[static_cast<size_t>(item)]);
        for (TFMain* window : {form_, &eager}) {
            window->Browser.ComboBrowseSort->SetItemIndex(item);
            window->Browser.ChooseSort(window->Browser.ComboBrowseSort);
        }
        EXPECT_FALSE(form_->Browser.ChosenBrowserTree()->FillPending());
        const QImage lazy = PictureChecks::Render(form_->TSSpeciesBrowser);
        const QImage atOnce = PictureChecks::Render(eager.TSSpeciesBrowser);
        ASSERT_EQ(lazy.size(), atOnce.size());
        EXPECT_TRUE(lazy == atOnce) << "the chosen tree differs from the one filled at once";
        if (form_->Browser.ChosenBrowserTree() != form_->Browser.TreeBrowserBySearch) {  // that one holds a line
            EXPECT_GT(PictureChecks::Ink(lazy, form_->Browser.ChosenBrowserTree(), form_->TSSpeciesBrowser), 500);
        }
    }
    Open(form_->TSSlideShow);
    EXPECT_FALSE(form_->SlideShow().TreeShowSpecies->FillPending());
    EXPECT_EQ(form_->SlideShow().TreeShowSpecies->TreeWidget()->topLevelItemCount(),
              eager.SlideShow().TreeShowSpecies->TreeWidget()->topLevelItemCount());
    EXPECT_GT(form_->SlideShow().TreeShowSpecies->TreeWidget()->topLevelItemCount(), 100);
}

// The start makes a Qt tree for the species tree on screen only: the others wait hidden, with
// no Qt tree, until reached (made then, filled, still hidden) or chosen (shown alone).
TEST_F(MainWindowPages, TheSpeciesTreesNotChosenWaitHiddenWithoutAQtTreeUntilReached)
{
    form_->Show();
    const auto qtTree = [](THETreeView* tree) { return tree->findChild<QTreeWidget*>(); };
    EXPECT_TRUE(form_->Browser.TreeBrowserByAlpha->isVisible());
    EXPECT_NE(qtTree(form_->Browser.TreeBrowserByAlpha), nullptr);
    for (THETreeView* tree : {form_->Browser.TreeBrowserBySciAlpha, form_->Browser.TreeBrowserByFamily,
                              form_->Browser.TreeBrowserByGroup, form_->Browser.TreeBrowserBySearch}) {
        SCOPED_TRACE(tree->Name());
        EXPECT_FALSE(tree->isVisible());
        EXPECT_EQ(qtTree(tree), nullptr);
    }
    // Reached before it is shown (as a search or the quiz reaches it): made and filled.
    THETreeView* family = form_->Browser.TreeBrowserByFamily;
    EXPECT_GT(family->Items()->Count(), 100);
    EXPECT_NE(qtTree(family), nullptr);
    EXPECT_EQ(family->TreeWidget(), qtTree(family));
    EXPECT_FALSE(family->isVisible());
    // Chosen: shown alone, and the keyboard reaches it.
    form_->Browser.ComboBrowseSort->SetItemIndex(2);
    form_->Browser.ChooseSort(form_->Browser.ComboBrowseSort);
    for (THETreeView* tree : {form_->Browser.TreeBrowserByAlpha, form_->Browser.TreeBrowserBySciAlpha,
                              form_->Browser.TreeBrowserByFamily, form_->Browser.TreeBrowserByGroup,
                              form_->Browser.TreeBrowserBySearch})
        EXPECT_EQ(tree->isVisible(), tree == family) << tree->Name();
    EXPECT_TRUE(family->CanFocus());
    EXPECT_EQ(qtTree(form_->Browser.TreeBrowserBySciAlpha), nullptr);
}

// The program's start whose main window cannot be made ends with the error and without the
// splash window (which stays on top of everything, the error message too).
TEST(MainWindowFailure, AFailedStartTakesTheSplashWindowAway)
{
    class RefusingTables : public NoTables {
    public:
        void Open(MainTables::TMainTable) override { throw Exceptions::Exception("Cannot open fishdata.dbf"); }
    };
    TestPaths::ScratchDir dir("failed-start");
    MainWindowSetup().ProgramFile = dir / "pelorin-guide";
    MainWindowSetup().MakeTables = [] { return std::make_unique<RefusingTables>(); };
    FMain = nullptr;
    int splashShown = 0;
    bool splashThere = false;
    EXPECT_THROW(ProgramStartup::StartProgram("Pelorin Guide",
                                              [&] {
                                                  ++splashShown;
                                                  splashThere = Frm_spsh::FSplash && Frm_spsh::FSplash->isVisible();
                                              }),
                 Exceptions::Exception);
    MainWindowSetup() = {};
    EXPECT_EQ(splashShown, 1);
    EXPECT_TRUE(splashThere);
    EXPECT_EQ(Frm_spsh::FSplash, nullptr);
    EXPECT_EQ(FMain, nullptr);
    ProgramStartup::ShutDownUnits();
}

TEST(MainWindowFailure, AFailedConstructionLeavesNoHandlerPointingAtTheWindow)
{
    class RefusingTables : public NoTables {
    public:
        void Open(MainTables::TMainTable) override { throw Exceptions::Exception("Cannot open fishdata.dbf"); }
    };
    TestPaths::ScratchDir dir("failed");
    MainWindowSetup().ProgramFile = dir / "pelorin-guide";
    MainWindowSetup().MakeTables = [] { return std::make_unique<RefusingTables>(); };
    EXPECT_THROW(TFMain form(nullptr), Exceptions::Exception);
    MainWindowSetup() = {};
    EXPECT_FALSE(Forms::Application().OnHint);
    EXPECT_FALSE(Forms::Application().OnHelp);
    Forms::Application().SetHint("after the failure");  // would reach the freed window before
    Forms::Application().SetHint("");
}

}  // namespace MainWindowPagesTestSource
