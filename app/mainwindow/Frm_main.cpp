#include "app/mainwindow/Frm_main.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "app/startup/ErrorWords.h"
#include "app/startup/Frm_spsh.h"
#include "app/startup/StartSettings.h"
#include "app/startup/UserLog.h"
#include "app/startup/UserBoxes.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/files/Streams.h"

namespace Frm_main {

TFMain* FMain = nullptr;

namespace {

constexpr int kClientWidth = 632, kClientHeight = 453;
constexpr const char* kCaption = "Pelorin Guide";
constexpr int kMainHelpContext = 1;
constexpr int kFontHeight = -11;
constexpr const char* kFontName = "Liberation Sans";
// The status line lies over the bottom edge of the page control.
constexpr int kStatusLeft = 5, kStatusTop = 429, kStatusWidth = 622, kStatusHeight = 19;
constexpr int kStatusPanelWidth = 600;
constexpr int kProgressTop = 433, kProgressHeight = 13;
// The progress bar covers the right end of the status line, as wide as the browser's
// summary frame.
constexpr int kSummaryBevelWidth = 225;
constexpr int kProgressInset = 4;
constexpr const char* kTransitionsResource = "main-transitions.txt";
constexpr const char* kResourceFolder = ":/resources/";
constexpr Colors::TColor kTreeIconMask = Colors::clFuchsia;  // transparent in the tree icons

// Cursor file layout: a directory header, then one 16-byte entry per image whose fourth and
// fifth words hold the hot spot.
constexpr int kCurDirHeaderSize = 6, kCurEntrySize = 16, kCurHotSpotX = 4, kCurHotSpotY = 6;
constexpr uint16_t kCurTypeCursor = 2;

// A little-endian 16-bit number of a cursor file (checked long enough by its reader).
uint16_t CursorWord(const QByteArray& bytes, int at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

ComCtrls::TPageControl* NewPageControl(TFMain* form, Controls::TWinControl* parent, const char* name)
{
    auto* pc = new ComCtrls::TPageControl(form);
    pc->setObjectName(name);
    pc->SetParent(parent);
    pc->SetAlign(Controls::TAlign::alClient);
    return pc;
}

ComCtrls::TTabSheet* NewSheet(TFMain* form, ComCtrls::TPageControl* pc, const char* name, const char* caption)
{
    auto* sheet = new ComCtrls::TTabSheet(form);
    sheet->setObjectName(name);
    sheet->SetCaption(caption);
    sheet->SetPageControl(pc);
    return sheet;
}

// The sheet a control lies on (nearest), or nullptr.
ComCtrls::TTabSheet* SheetOf(Controls::TControl* control)
{
    for (Controls::TWinControl* p = control->Parent(); p; p = p->Parent())
        if (auto* sheet = dynamic_cast<ComCtrls::TTabSheet*>(p))
            return sheet;
    return nullptr;
}

// Item views lay their items out when they next take their events; those of a page built as
// it is shown must be whole for its first paint.  (Popup lists are windows of their own.)
void LayOutItemViews(QWidget* sheet)
{
    for (QAbstractItemView* view : sheet->findChildren<QAbstractItemView*>()) {
        if (view->window() != sheet->window())
            continue;
        view->doItemsLayout();
        QCoreApplication::sendPostedEvents(view, QEvent::MetaCall);
    }
}

// Watches the sheets with reading left for their first showing.  A failure is shown, as a
// failed handler's is; the page then stays without what failed.
class TPageShowWatch : public QObject {
public:
    explicit TPageShowWatch(TFMain* form) : QObject(form), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* sheet = dynamic_cast<ComCtrls::TTabSheet*>(watched)) {
                try {
                    form_->LoadPageContent(sheet);
                } catch (const std::exception& e) {
                    ErrorWords::Show(e);
                }
            }
        }
        return false;
    }

private:
    TFMain* form_;
};

}  // namespace

TMainWindowSetup& MainWindowSetup()
{
    static TMainWindowSetup setup;
    return setup;
}

TFMain::TFMain(Classes::TComponent* owner)
    : TForm(owner), Browser(*this), search_(*this), reference_(*this), supplements_(*this), about_(*this),
      quiz_(*this), slideShow_(*this), sightings_(*this)
{
    using Frm_spsh::SplashStep;
    using namespace MainTables;
    setObjectName("FMain");
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    SetBorderStyle(Forms::TFormBorderStyle::bsSingle);
    SetBorderIcons(Forms::biSystemMenu | Forms::biMinimize);
    Position = Forms::TPosition::poScreenCenter;
    SetCaption(kCaption);
    HelpContext = kMainHelpContext;
    BuildFrame();
    SplashStep(Frm_spsh::ssWindowBuilt);

    // The quiz draws from the C library's generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    const TMainWindowSetup& setup = MainWindowSetup();
    const std::string programFile = setup.ProgramFile.empty() ? Forms::Application().ExeName() : setup.ProgramFile;
    DataPaths = MediaFiles::LoadDataPaths(programFile);
    Forms::Application().OnHint = [this](Classes::TObject* sender) { AppHint(sender); };
    Forms::Application().OnException = [](Classes::TObject*, const std::exception& e) { ErrorWords::Show(e); };
    Forms::Application().OnHelp = [this](Classes::TObject* sender) { AppHelp(sender); };

    try {
        tables_ = setup.MakeTables ? setup.MakeTables() : std::make_unique<TFileCheckTables>();
        sightings_.BindSightingTables();
        // An installed copy's data stays as shipped, whoever runs it.
        const bool shipped = UserLog::ShippedFolder(programFile, DataPaths[MediaFiles::dpDatabase]);
        const UserLog::TLogPlace log = UserLog::SightingsLogFolder(DataPaths[MediaFiles::dpDatabase], shipped);
        SightingsLogFolder = log.Folder;
        if (shipped) {
            tables_->KeepAsShipped(mtFish);
            if (SightingsLogFolder == DataPaths[MediaFiles::dpDatabase])
                for (TMainTable t : {mtSightingDetails, mtSightingSpecies})
                    tables_->KeepAsShipped(t);
        }
        tables_->SetDbfFileName(mtFish, DataPaths[MediaFiles::dpDatabase] + kTableFiles[mtFish]);
        for (TMainTable t : {mtSightingDetails, mtSightingSpecies})
            tables_->SetDbfFileName(t, SightingsLogFolder + kTableFiles[t]);
        for (TMainTable t : {mtFish, mtSightingDetails, mtSightingSpecies}) {
            try {
                tables_->Open(t);
            } catch (const std::exception&) {
                // A table in a folder that is not there: the settings file is what is wrong.
                if (std::optional<std::string> why = StartSettings::WhyFolderIsMissing(programFile, DataPaths, MediaFiles::dpDatabase))
                    throw Exceptions::Exception(*why);
                throw;
            }
        }
        if (log.Notice)
            startNotices_.push_back(*log.Notice);
        else if (SightingsLogReadOnly())
            startNotices_.push_back(ReadOnlyLogNotice());
        // Said before the user meets empty pictures and documents that do not open.
        if (std::optional<std::string> missing = StartSettings::MissingFoldersNotice(programFile, DataPaths))
            startNotices_.push_back(*missing);

        Browser.NextThumbSlot = 0;
        Browser.ThumbCodes.fill(kNoSpecies);
        RegisterCursors();
        CheckRichTextDocuments();
        SplashStep(Frm_spsh::ssDataLoaded);

        SetControlDefaults();
        // Each tree's stage shows its caption first ("Sorting common names..." comes with the
        // options stage); the last one ends on "Finishing up...".  The tree on screen is
        // filled with its icons now, the others when first used (brought to the front, read,
        // their page shown): they are a third of the start's work and may never be opened.
        // The show index comes with its page (SetPageDefaults).
        SplashStep(Frm_spsh::ssOptionsSet);
        LoadSpeciesTree(Browser.TreeBrowserByAlpha, true);
        for (THETreeView* tree : {Browser.TreeBrowserBySciAlpha, Browser.TreeBrowserByFamily, Browser.TreeBrowserByGroup})
            FillSpeciesTreeOnFirstUse(tree);
        // Those stages take no time now: one paint for all of them.
        Frm_spsh::SplashSteps(Frm_spsh::ssCommonNames, Frm_spsh::ssShowIndex);
    } catch (...) {
        // No window comes of a failed construction: the application must not call into it.
        Forms::Application().OnHint = nullptr;
        Forms::Application().OnException = nullptr;
        Forms::Application().OnHelp = nullptr;
        throw;
    }
}

bool TFMain::SightingsLogReadOnly() const
{
    return tables_ && (tables_->OpenedReadOnly(MainTables::mtSightingDetails) ||
                       tables_->OpenedReadOnly(MainTables::mtSightingSpecies));
}

std::string TFMain::ReadOnlyLogNotice() const
{
    return "The sightings log in " + SightingsLogFolder +
           " is open for reading only: its folder or files cannot be written. Your sightings are shown "
           "and can be printed, but none can be added, changed or deleted.";
}

void TFMain::ShowStartNotices()
{
    if (noticesShown_ || startNotices_.empty())
        return;
    noticesShown_ = true;
    // After the window's first paint: the notice is about the window the user sees.
    QTimer::singleShot(0, this, [this] {
        for (const std::string& notice : startNotices_) {
            std::fprintf(stderr, "%s: %s\n", Forms::Application().Title().c_str(), notice.c_str());
            UserBoxes::Box(notice, "", RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONINFORMATION);
        }
    });
}

void TFMain::RegisterCursors()
{
    // Each file is read and its header checked now, so a damaged build fails at start; the
    // picture is decoded when the cursor is first set on a control.
    for (int n = 1; n <= kOwnCursorCount; ++n) {
        const std::string path = std::string(kResourceFolder) + "cursor-" + std::to_string(n) + ".cur";
        Cursors::SetCursorSource(n + 1, [path, bytes = ReadCursorBytes(path)] { return DecodeCursor(bytes, path); });
    }
}

namespace {

QString DocumentPath(const TRichTextDocument& doc)
{
    return QString(kResourceFolder) + "rcdata-" + QString::number(doc.Resource) + ".rtf";
}

Exceptions::Exception MissingDocument(const TRichTextDocument& doc)
{
    return Exceptions::Exception(std::string("The program's document ") + std::to_string(doc.Resource) + " is missing");
}

}  // namespace

void TFMain::CheckRichTextDocuments()
{
    // The documents sit on pages not shown at start: each is read and laid out when its page
    // is first shown; that it is there is checked now, so a program without it does not start.
    for (const TRichTextDocument& doc : kRichTextDocuments)
        if (!QFile::exists(DocumentPath(doc)))
            throw MissingDocument(doc);
}

void TFMain::ReadDocumentsOnFirstShowing()
{
    for (size_t i = 0; i < kRichTextDocuments.size(); ++i) {
        const TRichTextDocument& doc = kRichTextDocuments[i];
        auto* edit = dynamic_cast<RichEdit::TRichEdit*>(FindComponent(doc.RichEdit));
        if (documentBound_[i] || !edit)
            continue;  // its reading is registered already, or its page is not built yet
        documentBound_[i] = true;
        OnFirstShowing(SheetOf(edit), [edit, path = DocumentPath(doc), missing = [doc] { return MissingDocument(doc); }] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw missing();
            const QByteArray bytes = file.readAll();
            Streams::TMemoryStream stream;
            stream.WriteBuffer(bytes.constData(), static_cast<int64_t>(bytes.size()));
            stream.SetPosition(0);
            edit->Lines().LoadFromStream(stream);
        });
    }
}

void TFMain::OnFirstShowing(ComCtrls::TTabSheet* sheet, std::function<void()> work)
{
    if (!sheet) {
        work();  // on no page: nothing to wait for
        return;
    }
    if (!pageShowWatch_)
        pageShowWatch_ = new TPageShowWatch(this);
    std::vector<std::function<void()>>& pending = pageContent_[sheet];
    if (pending.empty())
        sheet->installEventFilter(pageShowWatch_);
    pending.push_back(std::move(work));
}

void TFMain::PictureOnFirstShowing(ComCtrls::TTabSheet* sheet, ExtCtrls::TImage* image, std::string resource)
{
    OnFirstShowing(sheet, [image, resource = std::move(resource)] {
        image->Picture().Bitmap().LoadFromResourceName(resource);
    });
}

void TFMain::LoadPageContent(ComCtrls::TTabSheet* sheet)
{
    // Until none is left: building a page adds the reading of its sheets, this one's too.
    for (auto found = pageContent_.find(sheet); found != pageContent_.end(); found = pageContent_.find(sheet)) {
        // Taken out first: the work runs once even when it fails or shows the page itself.
        const std::vector<std::function<void()>> work = std::move(found->second);
        pageContent_.erase(found);
        sheet->removeEventFilter(pageShowWatch_);
        for (const std::function<void()>& w : work)
            w();
    }
}

bool TFMain::PageContentPending(const ComCtrls::TTabSheet* sheet) const { return pageContent_.count(sheet) != 0; }

void TFMain::LoadAllPageContent()
{
    BuildAllPages();
    while (!pageContent_.empty())
        LoadPageContent(const_cast<ComCtrls::TTabSheet*>(pageContent_.begin()->first));
}

void TFMain::SetControlDefaults()
{
    Browser.ComboBrowseSort->SetItemIndex(0);
    ProgressBar->SetLeft(StatusBar->Left() + StatusBar->Width() - Browser.BevelSummary1->Width());
    ProgressBar->SetWidth(Browser.BevelSummary1->Width() - kProgressInset);
}

void TFMain::BuildPagesOnFirstShowing()
{
    // The sheets a user can open a page by; an outer sheet shows its inner sheet first.
    const std::array<std::pair<TPage, std::vector<ComCtrls::TTabSheet*>>, kDeferredPageCount> sheets = {{
        {TPage::Search, {TSSearchSettings}},
        {TPage::Reference, {TSGlossary, TSAnatomy, TSMaps, TSNomenclature, TSBibliography}},
        {TPage::Supplements, {TSArticles, TSIDTips, TSCaseStudy, TabSheet1, TabSheet2}},
        {TPage::About, {TabSheet5, TabSheet6, TabSheet3, TabSheet4}},
        {TPage::Quiz, {TSQuiz}},
        {TPage::SlideShow, {TSSlideShow}},
        {TPage::Sightings, {TSSightingsLog}},
    }};
    for (const auto& [page, onSheets] : sheets)
        for (ComCtrls::TTabSheet* sheet : onSheets)
            OnFirstShowing(sheet, [this, page, sheet] {
                BuildPage(page);
                LayOutItemViews(sheet);
            });
}

void TFMain::BuildAllPages()
{
    for (int page = 0; page < kDeferredPageCount; ++page)
        BuildPage(static_cast<TPage>(page));
}

void TFMain::BuildPage(TPage page)
{
    const auto index = static_cast<size_t>(page);
    if (pageBuilt_[index])
        return;
    // Marked first: a builder reaching its page through the window gets it as it stands.
    pageBuilt_[index] = true;
    switch (page) {
    case TPage::Search: search_.Build(); break;
    case TPage::Reference: reference_.Build(); break;
    case TPage::Supplements: supplements_.Build(); break;
    case TPage::About: about_.Build(); break;
    case TPage::Quiz: quiz_.Build(); break;
    case TPage::SlideShow: slideShow_.Build(); break;
    case TPage::Sightings: sightings_.Build(); break;
    }
    SetPageDefaults(page);
    ReadDocumentsOnFirstShowing();
}

void TFMain::SetPageDefaults(TPage page)
{
    switch (page) {
    case TPage::Search:
        search_.SearchInProgress = false;
        search_.ButtonSrchResetClick(this);
        break;
    case TPage::Reference: {
        ReferencePage::TReferencePage& reference = reference_;
        reference.MarkGlossaryDiagrams();
        // The glossary's first term, the first map and the first anatomy plate are chosen now
        // and read when their page is first shown.
        if (TTreeNode* first = reference.TreeGlossary->Items()->GetFirstNode()) {
            const ComCtrls::TTVChangedEvent change = std::move(reference.TreeGlossary->OnChange);
            reference.TreeGlossary->OnChange = nullptr;
            reference.TreeGlossary->SetSelected(first);
            reference.TreeGlossary->OnChange = change;
            // The term selected by then: a choice made before the page shows stands.
            OnFirstShowing(TSGlossary,
                           [&reference] { reference.TreeGlossaryChange(reference.TreeGlossary, reference.TreeGlossary->Selected()); });
        }
        if (TTreeNode* first = reference.TreeMapsByRegion->Items()->GetFirstNode()) {
            // Chosen silently, the delay too (a delayed change would run the cut later on).
            THETreeView* places = reference.TreeMapsByRegion;
            const ComCtrls::TTVChangedEvent change = std::move(places->OnChange);
            const int delay = std::exchange(places->ChangeDelay, 0);
            places->OnChange = nullptr;
            places->SetSelected(first);
            places->OnChange = change;
            places->ChangeDelay = delay;
            OnFirstShowing(TSMaps, [&reference] {
                const Graphics::TGraphic* map = reference.ImageMapZoom->Picture().Graphic();
                if (!map || map->Empty())  // no place chosen before the page showed
                    reference.ShowPlaceMap(reference.TreeMapsByRegion->Selected());
            });
        }
        OnFirstShowing(TSAnatomy, [&reference] {
            const Graphics::TGraphic* plate = reference.ImageAnatomy->Picture().Graphic();
            if (!plate || plate->Empty())  // no plate chosen before the page showed
                reference.AnatomyChange(reference.SpeedButAnats[0]);
        });
        break;
    }
    case TPage::Quiz:
        // Every family is chosen, in one selection: item by item, each merged into the last.
        quiz_.ListBoxQuizFamilies->List()->selectAll();
        break;
    case TPage::SlideShow:
        FillSpeciesTreeOnFirstUse(slideShow_.TreeShowSpecies);
        OnFirstShowing(TSSlideShow, [this] { slideShow_.TreeShowSpecies->FillNow(); });
        break;
    case TPage::Sightings:
        sightings_.UpdateSightingButtons();  // the tables were opened before the page was there
        break;
    case TPage::Supplements:
    case TPage::About:
        break;
    }
}

QByteArray ReadCursorBytes(const std::string& resourcePath)
{
    QFile file(QString::fromStdString(resourcePath));
    if (!file.open(QIODevice::ReadOnly))
        throw Graphics::EInvalidGraphic("Cursor file not found: " + resourcePath);
    QByteArray bytes = file.readAll();
    if (bytes.size() < kCurDirHeaderSize + kCurEntrySize || CursorWord(bytes, 2) != kCurTypeCursor ||
        CursorWord(bytes, 4) == 0)
        throw Graphics::EInvalidGraphic("Not a cursor file: " + resourcePath);
    return bytes;
}

QCursor DecodeCursor(const QByteArray& bytes, const std::string& resourcePath)
{
    const QImage image = QImage::fromData(bytes, "CUR");
    if (image.isNull())
        throw Graphics::EInvalidGraphic("Cannot read the cursor image of " + resourcePath);
    return QCursor(QPixmap::fromImage(image), CursorWord(bytes, kCurDirHeaderSize + kCurHotSpotX),
                   CursorWord(bytes, kCurDirHeaderSize + kCurHotSpotY));
}

QCursor ReadCursorFile(const std::string& resourcePath)
{
    return DecodeCursor(ReadCursorBytes(resourcePath), resourcePath);
}

TFMain::~TFMain()
{
    // Sheets are still shown and hidden while the window comes apart: the watch goes first.
    delete pageShowWatch_;
    pageShowWatch_ = nullptr;
    if (FMain == this)
        FMain = nullptr;
    Forms::Application().OnHint = nullptr;  // the handlers point at this window
    Forms::Application().OnException = nullptr;
    Forms::Application().OnHelp = nullptr;
}

void PrepareDialogWindow(Forms::TForm& form, const char* name, const char* caption, Forms::TFormBorderStyle border,
                         Forms::TBorderIcons icons, int clientWidth, int clientHeight)
{
    form.setObjectName(name);
    form.SetFont(WindowFont());
    form.SetCaption(caption);
    form.SetBorderStyle(border);
    form.SetBorderIcons(icons);
    form.Position = Forms::TPosition::poScreenCenter;
    form.SetClientWidth(clientWidth);
    form.SetClientHeight(clientHeight);
}

Graphics::TFont WindowFont()
{
    Graphics::TFont font;
    font.Name = kFontName;
    font.Height = kFontHeight;
    return font;
}

void TFMain::BuildFrame()
{
    SetFont(WindowFont());

    PCMain = NewPageControl(this, this, "PCMain");
    TSSpeciesBrowser = NewSheet(this, PCMain, "TSSpeciesBrowser", "BROWSER");
    TSSearchSettings = NewSheet(this, PCMain, "TSSearchSettings", "SEARCH");
    TSReference = NewSheet(this, PCMain, "TSReference", "REFERENCE");
    TSLearningTools = NewSheet(this, PCMain, "TSLearningTools", "SUPPLEMENTS");
    TSOtherTools = NewSheet(this, PCMain, "TSOtherTools", "TOOLS");
    TSAbout = NewSheet(this, PCMain, "TSAbout", "ABOUT THIS SOFTWARE");

    PCThumbs = NewPageControl(this, TSSpeciesBrowser, "PCThumbs");
    TSManyThumb = NewSheet(this, PCThumbs, "TSManyThumb", "Multiple Thumbnails");
    TSOneThumb = NewSheet(this, PCThumbs, "TSOneThumb", "Single Thumbnail");

    PCReference = NewPageControl(this, TSReference, "PCReference");
    TSGlossary = NewSheet(this, PCReference, "TSGlossary", "Glossary of Terms and Definitions");
    TSAnatomy = NewSheet(this, PCReference, "TSAnatomy", "Anatomical Drawings");
    TSMaps = NewSheet(this, PCReference, "TSMaps", "Regional Maps");
    TSNomenclature = NewSheet(this, PCReference, "TSNomenclature", "Nomenclature");
    TSBibliography = NewSheet(this, PCReference, "TSBibliography", "Bibliography");

    PCLearning = NewPageControl(this, TSLearningTools, "PCLearning");
    TSArticles = NewSheet(this, PCLearning, "TSArticles", "Articles");
    TSIDTips = NewSheet(this, PCLearning, "TSIDTips", "Fish ID Tips");
    TSCaseStudy = NewSheet(this, PCLearning, "TSCaseStudy", "Case Study: A Mystery Eel");
    TabSheet1 = NewSheet(this, PCLearning, "TabSheet1", "Key: Triplefins");
    TabSheet2 = NewSheet(this, PCLearning, "TabSheet2", "Key: West Atlantic Acanthemblemaria");

    PCOtherTools = NewPageControl(this, TSOtherTools, "PCOtherTools");
    TSQuiz = NewSheet(this, PCOtherTools, "TSQuiz", "Fish Quiz");
    TSSlideShow = NewSheet(this, PCOtherTools, "TSSlideShow", "Multimedia Show");
    TSSightingsLog = NewSheet(this, PCOtherTools, "TSSightingsLog", "Sighting Log");

    PCAuthors = NewPageControl(this, TSAbout, "PCAuthors");
    PCAuthors->MultiLine = true;
    TabSheet5 = NewSheet(this, PCAuthors, "TabSheet5", "Version Information");
    TabSheet6 = NewSheet(this, PCAuthors, "TabSheet6", "The Korvane Team");
    TabSheet3 = NewSheet(this, PCAuthors, "TabSheet3", "Contributing Photographers");
    TabSheet4 = NewSheet(this, PCAuthors, "TabSheet4", "Acknowledgements");

    PCMain->SetActivePage(TSSpeciesBrowser);

    StatusBar = new ComCtrls::TStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->SetParent(this);
    StatusBar->SetBounds(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
    StatusBar->SizeGrip = false;
    StatusBar->Panels().push_back({kReadyHint, kStatusPanelWidth});
    StatusBar->BringToFront();

    ProgressBar = new ComCtrls::TProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->SetParent(this);
    ProgressBar->SetBounds(StatusBar->Left() + StatusBar->Width() - kSummaryBevelWidth, kProgressTop,
                           kSummaryBevelWidth - kProgressInset, kProgressHeight);
    ProgressBar->BringToFront();

    // The transition list and its effects come from the window's resource text.
    Forms::ReadComponentRes(std::string(kResourceFolder) + kTransitionsResource, *this);
    RSTransitions = &Classes::FindComponentAs<TransEff::TTransitionList>(*this, "RSTransitions");
    TransCut = &Classes::FindComponentAs<TransEff::TFlickerFreeTransition>(*this, "TransCut");
    TransWipe = &Classes::FindComponentAs<teWipe::TWipeTransition>(*this, "TransWipe");

    ImgLstTags = new ImgList::TImageList(this);
    ImgLstTags->SetName("ImgLstTags");
    ImgLstTags->DrawingStyle = ImgList::TDrawingStyle::dsTransparent;
    for (int i = 0; i < kTreeIconCount; ++i) {
        Graphics::TBitmap icon;
        icon.LoadFromResourceName("treeicon-" + std::to_string(i));
        ImgLstTags->AddMasked(icon, kTreeIconMask);
    }

    PopupMenuSightings = new Menus::TPopupMenu(this);
    PopupMenuSightings->SetName("PopupMenuSightings");
    MenuItemClearSightings = new Menus::TMenuItem(this);
    MenuItemClearSightings->SetName("MenuItemClearSightings");
    MenuItemClearSightings->Caption = "Clear all data...";
    MenuItemClearSightings->Hint = "Clears all user data";
    MenuItemClearSightings->OnClick = [this](Classes::TObject* s) { Sightings().MenuItemClearSightingsClick(s); };
    PopupMenuSightings->Items().Add(MenuItemClearSightings);

    const auto fileDialog = [this](auto* dialog, const char* name, const char* ext, const char* filter,
                                   Dialogs::TOpenOptions options, const char* title) {
        dialog->SetName(name);
        dialog->DefaultExt = ext;
        dialog->Filter = filter;
        dialog->Options = options;
        dialog->Title = title;
        return dialog;
    };
    using namespace Dialogs;
    SDSavePlayList = fileDialog(new TSaveDialog(this), "SDSavePlayList", "ply", "Playlist (*.ply)|*.ply",
                                ofOverwritePrompt | ofHideReadOnly, "Save Playlist...");
    OpenPlayList = fileDialog(new TOpenDialog(this), "OpenPlayList", "ply", "Play List (*.ply)|*.ply",
                              ofHideReadOnly | ofPathMustExist | ofFileMustExist, "Open Current Play List");
    SDExportPlayList = fileDialog(new TSaveDialog(this), "SDExportPlayList", "asx",
                                  "Windows Media Metafile (*.asx)|*.asx", ofOverwritePrompt | ofHideReadOnly,
                                  "Export to ASX...");

    Browser.Build();
    BuildPagesOnFirstShowing();
    PCMain->OnChange = [this](Classes::TObject* s) { PCMainChange(s); };
    PCMain->OnChanging = [this](Classes::TObject* s, bool& allow) { PCPageChanging(s, allow); };
    PCOtherTools->OnChanging = PCMain->OnChanging;
    OnClose = [this](Classes::TObject* s, Forms::TCloseAction& action) { FormClose(s, action); };
    OnShow = [this](Classes::TObject*) { ShowStartNotices(); };
    FitTextsOnFirstShowing();
}

void TFMain::FitTextsOnFirstShowing()
{
    // Measuring a text is dear and the start shows one page of the thirty: a sheet's labels
    // are fitted as it is first shown, before it paints, and what prints or reads a page not
    // shown has them fitted with its other pending work (LoadPageContent).
    FitTextsOutsideSheets(this);
    for (QWidget* widget : findChildren<QWidget*>())  // the control classes have no Qt type of their own
        if (auto* sheet = dynamic_cast<ComCtrls::TTabSheet*>(widget))
            OnFirstShowing(sheet, [sheet] { FitTextsOutsideSheets(sheet); });
}


Utzfds::TTzDbf& TFMain::Table(MainTables::TMainTable table)
{
    Utzfds::TTzDbf* component = tables_ ? tables_->Component(table) : nullptr;
    if (!component)
        throw Exceptions::Exception(std::string("The table ") + MainTables::kTableFiles[table] + " is not open");
    return *component;
}

void TFMain::AppHint(Classes::TObject*)
{
    const std::string& hint = Forms::Application().Hint();
    StatusBar->SetPanelText(0, hint.empty() ? kReadyHint : hint);
}

std::string ZELPmedia(const TFMain& form, const std::string& code, const std::string& kind, int index)
{
    return MediaFiles::ZELPmedia(form.DataPaths, code, kind, index);
}

}  // namespace Frm_main
