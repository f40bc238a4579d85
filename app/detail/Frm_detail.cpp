// The species detail window TFDetail, and OpenSpeciesDetail, which opens one.
#include "app/detail/Frm_detail.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygon>
#include <QTabBar>

#include <array>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

#include "app/mainwindow/Frm_main.h"
#include "app/detail/Frm_picdisp.h"
#include "app/detail/Frm_video.h"
#include "app/media/ImageLoader.h"
#include "app/media/MediaFiles.h"
#include "app/media/PhotoCredits.h"
#include "app/startup/ErrorWords.h"
#include "app/mainwindow/WindowLayout.h"
#include "app/startup/UserBoxes.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/text/QtText.h"

namespace Frm_detail {

namespace {

using Frm_main::FMain;
using Types::TRect;

constexpr int kMinClientWidthDesigned = kClientWidth;
constexpr int kFactsHelpContext = 301, kDescriptionHelpContext = 303, kPagingHelpContext = 306;
// UpDownImagesClick goes by the direction of the click and not by the position, so the range just
// has to be wide enough that ordinary paging does not run into an end.
constexpr int kUpDownRange = 32000;
constexpr int kGlyphSize = 16;
constexpr Colors::TColor kGlyphTransparent = Colors::clOlive;  // the bottom-left pixel's colour
constexpr Colors::TColor kFrameGrey = Colors::clSilver;
// Top of the description pages and the gap kept below them; BuildDescriptionPages places by the
// first and FormResize computes the height from both.
constexpr int kDescriptionTop = 227, kDescriptionBottomMargin = 3;
constexpr int kButtonRowShift = 4;
constexpr int kFrameBorder = 4;  // with the panel's bevel: the rich edits sit 5 pixels in
constexpr const char* kLoopMode = "loop";
constexpr const char* kPagingHint = "Click up to view the next image; down to view the previous";
constexpr const char* kVideoCredit = "Video clips: Pelorin Guide sample footage";
constexpr const char* kPlateNote =
    "When multiple photographs are pictured on a single plate, they are described in clockwise order starting "
    "from the upper-left corner.";

enum class TGlyph { Print, Sound, Video, AllPhotos };

using WindowLayout::B;
using WindowLayout::Place;

// A grey frame: a lowered panel whose children lie on its grey face.
ExtCtrls::TPanel* Frame(Forms::TForm* form, Controls::TWinControl* parent, TRect bounds)
{
    auto* frame = Place<ExtCtrls::TPanel>(form, parent, nullptr, bounds);
    frame->SetBevelOuter(ExtCtrls::TPanelBevel::bvLowered);
    frame->SetColor(kFrameGrey);
    return frame;
}

// The four buttons' pictures: a printer, a loudspeaker, a film strip and a stack of photos,
// in colour or in grey for a disabled button.
void DrawGlyph(Graphics::TBitmap& bitmap, TGlyph glyph, bool enabled)
{
    bitmap.SetSize(kGlyphSize, kGlyphSize);
    Graphics::TCanvas& c = bitmap.Canvas();
    // The ground is filled with the transparent colour first. The drawings below stay clear of
    // column 0 and row 15, so the bottom-left pixel keeps that colour; a new glyph must leave it
    // alone too.
    c.Brush.Color = kGlyphTransparent;
    c.FillRect(B(0, 0, kGlyphSize, kGlyphSize));
    const QColor ink = enabled ? QColor(0, 0, 0) : QColor(128, 128, 128);
    const QColor paper = enabled ? QColor(255, 255, 255) : QColor(192, 192, 192);
    const QColor accent = enabled ? QColor(0, 0, 160) : QColor(160, 160, 160);
    c.PaintWithQt(B(0, 0, kGlyphSize, kGlyphSize), [&](QPainter& p) {
        p.setPen(ink);
        switch (glyph) {
        case TGlyph::Print:
            // The shapes are painted back to front, later ones covering earlier ones. With a
            // one-pixel pen drawRect reaches x + width and y + height, so (1, 6, 13, 5) covers
            // columns 1 to 14 and rows 6 to 11 of the 16.
            p.setBrush(paper);
            p.drawRect(4, 1, 7, 5);
            p.setBrush(accent);
            p.drawRect(1, 6, 13, 5);
            p.setBrush(paper);
            p.drawRect(4, 9, 7, 5);
            break;
        case TGlyph::Sound:
            p.setBrush(accent);
            p.drawPolygon(QPolygon({QPoint(2, 5), QPoint(5, 5), QPoint(9, 1), QPoint(9, 14), QPoint(5, 10),
                                    QPoint(2, 10)}));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree from three o'clock, so this runs from
            // 60 degrees below the horizontal to 60 above it, a wave opening away from the
            // speaker.
            p.drawArc(8, 4, 5, 7, -60 * 16, 120 * 16);
            p.drawArc(8, 1, 7, 13, -60 * 16, 120 * 16);
            break;
        case TGlyph::Video:
            p.setBrush(ink);
            p.drawRect(1, 2, 13, 11);
            p.setBrush(paper);
            // Gives x = 2, 5, 8 and 11: four perforations along each edge of the film.
            for (int x = 2; x < 14; x += 3) {
                p.drawRect(x, 3, 1, 1);
                p.drawRect(x, 11, 1, 1);
            }
            p.setBrush(accent);
            p.drawRect(3, 5, 9, 5);
            break;
        case TGlyph::AllPhotos:
            p.setBrush(paper);
            p.drawRect(5, 1, 9, 7);
            p.setBrush(accent);
            p.drawRect(3, 4, 9, 7);
            p.setBrush(paper);
            p.drawRect(1, 7, 9, 7);
            break;
        }
    }, false);
}

// Our tabs run wider than the ones the window was laid out for: captions in the narrow face
// of the window's font let the four fact tabs fit their row, and the description tabs end
// left of the buttons.
void NarrowTabs(ComCtrls::TPageControl& pages)
{
    // A copy of the font, given to the tab bar alone, so what lies on the pages keeps the window's
    // normal face.
    Graphics::TFont narrow = pages.Font();
    narrow.Name = Frm_main::kNarrowFontName;
    if (auto* tabs = pages.findChild<QTabBar*>())
        tabs->setFont(narrow.ToQFont());
}

// A tab sheet of pages, owned by owner, with its name and caption.
ComCtrls::TTabSheet* NewSheet(Classes::TComponent* owner, ComCtrls::TPageControl* pages, const char* name,
                              const char* caption)
{
    // The order in which sheets are made for a page control is the order of their tabs, and other
    // code here relies on index 0 being the first one.
    auto* s = new ComCtrls::TTabSheet(owner);
    s->SetName(name);
    s->setObjectName(name);
    s->SetCaption(caption);
    s->SetPageControl(pages);
    return s;
}

// Loads a description into edit; a file that cannot be read shows why in its place.
void LoadDescription(RichEdit::TRichEdit& edit, const std::string& path)
{
    try {
        edit.Lines().LoadFromFile(path);
    } catch (const std::exception& e) {
        // Add appends, so without this the message would stand below the text of the species shown
        // before.
        edit.Clear();
        edit.Lines().Add(e.what());
    }
}

// Runs work when the watched widget is shown (before it is painted).  The descriptions and
// pictures show a file's failure in their place; anything else is shown as a failed handler's.
class TFirstShowing : public QObject {
public:
    // The watch becomes a child of parent, but the caller still has to install it as the event
    // filter of the widget to be watched.
    TFirstShowing(QObject* parent, std::function<void()> work) : QObject(parent), work_(std::move(work)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Nothing here stops after the first time: work runs at each Show event. Doing the job
        // once is up to work itself, as LoadSketch does by returning when no path is pending.
        if (event->type() == QEvent::Show) {
            // Qt does not support exceptions that leave an event handler, so a failure has to be
            // caught and shown here.
            try {
                work_();
            } catch (const std::exception& e) {
                ErrorWords::Show(e);
            }
        }
        // False lets the event go on to the widget; true would swallow the Show event.
        return false;
    }

private:
    std::function<void()> work_;
};

// The window closed last, hidden, for the next species (see TFDetail::Keep).
QPointer<TFDetail> gKept;

// Puts the window out of reach of FindWindow and has it deleted once control is back in the
// event loop (a window torn down at once could still be in use further up the stack).
void Destroy(Forms::TCustomForm* window)
{
    window->SetCaption("");
    window->SetVisible(false);
    window->deleteLater();
}

}  // namespace

// ---- what the handlers decide

std::string SpeciesCaption(const std::string& sname, const std::string& cname) { return sname + " (" + cname + ")"; }

// Adding count first keeps the left side from going negative, since % keeps the sign in C++. With
// 5 photos, stepping back from 0 gives (0 + 5 - 1) % 5 = 4, and forward from 4 gives 10 % 5 = 0.
int PagedPhoto(int index, int count, int step)
{
    FG_REQUIRE(count > 0);
    return (index + count + step) % count;
}

// Turns the 0-based index into the number people read: index 2 of 5 photos gives "3 of 5".
std::string PhotoCounter(int index, int count) { return std::to_string(index + 1) + " of " + std::to_string(count); }

// A species without photos still shows one picture, so 0 counts as 1. FormShow compares the
// resulting text with "1 of 1" to decide whether paging is enabled; a change of wording here must
// be made there as well.
std::string FirstPhotoCounter(int images) { return "1 of " + std::to_string(images != 0 ? images : 1); }

// Runs parallel to FactFields: entry i is the title of field i, and an empty entry is a blank line
// in both. Both lists have 11 entries, and an entry added to one needs its partner at the same
// place in the other.
const std::vector<std::string>& FactTitles()
{
    static const std::vector<std::string> titles = {"Common Name:", "", "Scientific Name:", "", "Family:", "",
                                                    "Maximum Size:", "", "Depth Range:", "", "Abundance:"};
    return titles;
}

const std::vector<std::string>& FactFields()
{
    static const std::vector<std::string> fields = {"CNAME", "", "SNAME", "", "CFAMILY", "", "SIZE", "", "DEPTH",
                                                    "", "ABUNDANCE"};
    return fields;
}

// Parallel to TaxonomyFields in the same way, with blank lines after each pair of ranks.
const std::vector<std::string>& TaxonomyTitles()
{
    static const std::vector<std::string> titles = {"Class:",  "Subclass:",  "", "Order:", "Suborder:", "",
                                                    "Family:", "Subfamily:", "", "Genus:", "Species:"};
    return titles;
}

const std::vector<std::string>& TaxonomyFields()
{
    static const std::vector<std::string> fields = {"CLASS",  "SUBCLASS",  "", "ORDER", "SUBORDER", "",
                                                    "FAMILY", "SUBFAMILY", "", "GENUS", "SPECIES"};
    return fields;
}

// Joins with line breaks between the lines and none at the end: "a", "", "b" becomes "a", a blank
// line, "b". An empty list gives an empty text.
std::string LabelText(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

// ---- the window

TFDetail::TFDetail(Classes::TComponent* Owner) : TForm(Owner)
{
    SetName("FDetail");
    setObjectName("FDetail");
    // Set before the pages are built, because BuildFactsPages copies Font() to make its bold
    // titles.
    SetFont(Frm_main::WindowFont());
    SetBorderStyle(Forms::TFormBorderStyle::bsSizeable);
    SetBorderIcons(Forms::biSystemMenu | Forms::biMinimize);
    Position = Forms::TPosition::poDefault;
    ShowHint = true;
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    // Smallest and largest width are the same, so the window cannot be made wider or narrower;
    // FormShow sets this again from the real outer width.
    SetConstraints({kMinClientWidthDesigned, kClientWidth, kMinClientHeight, 0});

    BuildFactsPages();
    BuildDescriptionPages();
    // The buttons overlap the top strip of the description pages. Qt stacks later siblings above
    // earlier ones, so the row is built after those pages.
    BuildButtonRow();

    PanelImageMedium = Place<ExtCtrls::TPanel>(this, this, "PanelImageMedium", B(294, 4, 326, 246));
    PanelImageMedium->SetColor(Colors::clBlack);
    PanelImageMedium->SetBevelOuter(ExtCtrls::TPanelBevel::bvLowered);
    // The panel is 326 by 246, which leaves a 3 pixel rim around a 320 by 240 picture.
    ImageMedium = Place<kitControls::TkitImage>(this, PanelImageMedium, "ImageMedium", B(3, 3, 320, 240), "",
                                                "Click to open a large view of the photo");
    ImageMedium->SetCenter(true);
    ImageMedium->SetStretch(true);
    ImageMedium->SetProportional(true);
    ImageMedium->SetCaptionWhenEmpty(false);
    ImageMedium->SetCursor(Frm_main::crZoomThumb);
    // Mouse-up and not a click, because the handler needs to know the button: left opens a large
    // view, another one opens all photos.
    ImageMedium->OnMouseUp = [this](Classes::TObject* s, Controls::TMouseButton b, Controls::TShiftState sh, int x,
                                    int y) { ImageMediumMouseUp(s, b, sh, x, y); };

    OnShow = [this](Classes::TObject* s) { FormShow(s); };
    OnClose = [this](Classes::TObject* s, Forms::TCloseAction& action) { FormClose(s, action); };
    OnResize = [this](Classes::TObject* s) { FormResize(s); };
    // Runs when the controls built above exist. The taxonomy page and the family edit are made on
    // demand and do not exist yet at this point.
    Frm_main::FitTexts(this);
}

// Builds the four fact tabs, but leaves the costly parts for later: the taxonomy tab stays empty,
// and the sketch and the notes are read when their tabs are shown. FormShow just stores the paths
// for these.
void TFDetail::BuildFactsPages()
{
    PCFishFacts = Place<ComCtrls::TPageControl>(this, this, "PCFishFacts", B(3, 4, 283, 218));
    PCFishFacts->HelpContext = kFactsHelpContext;
    NarrowTabs(*PCFishFacts);
    auto sheet = [this](const char* name, const char* caption) { return NewSheet(this, PCFishFacts, name, caption); };
    TSFacts = sheet("TSFacts", "Quick Facts");
    TSTaxonomy = sheet("TSTaxonomy", "Taxonomy");
    TSSketch = sheet("TSSketch", "Sketch");
    TSVideoAndPhotoInfo = sheet("TSVideoAndPhotoInfo", "Photo Notes");
    PCFishFacts->SetActivePageIndex(0);
    // The watches hold this window and call its methods, so the destructor deletes them before the
    // pages come apart.
    sketchShowWatch_ = new TFirstShowing(TSSketch, [this] { LoadSketch(); });
    TSSketch->installEventFilter(sketchShowWatch_);
    // Called for its side effect: the first call builds the controls of the tab, later ones change
    // nothing.
    taxonomyShowWatch_ = new TFirstShowing(TSTaxonomy, [this] { TaxonomyPage(); });
    TSTaxonomy->installEventFilter(taxonomyShowWatch_);
    notesShowWatch_ = new TFirstShowing(TSVideoAndPhotoInfo, [this] { LoadPhotoNotes(); });
    TSVideoAndPhotoInfo->installEventFilter(notesShowWatch_);

    Graphics::TFont bold = Font();
    bold.Style |= Graphics::fsBold;

    ExtCtrls::TPanel* facts = Frame(this, TSFacts, B(0, 0, 273, 188));
    // Titles and data are two labels with the same top and height. Their lines match because both
    // texts have the same number of lines, so neither label may wrap.
    LabelFactsTitles = Place<StdCtrls::TLabel>(this, facts, "LabelFactsTitles", B(0, 21, 105, 150), "Common Name:");
    LabelFactsTitles->SetFont(bold);
    LabelFactsTitles->SetAlignment(Controls::TAlignment::taRightJustify);
    LabelFactsData = Place<StdCtrls::TLabel>(this, facts, "LabelFactsData", B(109, 21, 166, 150));

    TSSketch->SetCursor(Frm_main::crZoomIn);
    ExtCtrls::TPanel* sketch = Frame(this, TSSketch, B(0, 0, 273, 188));
    ImageSketch = Place<ExtCtrls::TImage>(this, sketch, "ImageSketch", B(16, 5, 240, 180), "",
                                          "Click to open a large view of the sketch");
    ImageSketch->SetStretch(true);
    ImageSketch->SetCursor(Frm_main::crZoomIn);
    ImageSketch->OnClick = [this](Classes::TObject* s) { ImageSketchClick(s); };

    ExtCtrls::TPanel* notes = Frame(this, TSVideoAndPhotoInfo, B(0, 0, 273, 120));
    RichEditPhotoNotes = Place<RichEdit::TRichEdit>(this, notes, "RichEditPhotoNotes", B(6, 6, 263, 110));
    RichEditPhotoNotes->SetColor(Colors::clWhite);
    RichEditPhotoNotes->Editor()->setFrameShape(QFrame::NoFrame);
    RichEditPhotoNotes->SetReadOnly(true);
    RichEditPhotoNotes->SetScrollBars(RichEdit::TScrollStyle::ssBoth);
    // Without wrapping a credit line stays whole, and a long one is reached with the horizontal
    // scroll bar.
    RichEditPhotoNotes->SetWordWrap(false);
    Label13 = Place<StdCtrls::TLabel>(this, TSVideoAndPhotoInfo, "Label13", B(8, 126, 257, 43), kPlateNote);
    Label13->SetWordWrap(true);
    Label1 = Place<StdCtrls::TLabel>(this, TSVideoAndPhotoInfo, "Label1", B(0, 173, 275, 17), kVideoCredit);
    Label1->SetAlignment(Controls::TAlignment::taCenter);
}

void TFDetail::BuildTaxonomyPage()
{
    // Creates the struct that marks the page as built. Calling this twice would put a second set
    // of controls on the tab, so TaxonomyPage is the way in.
    TTaxonomyPage& t = taxonomyPage_.emplace();
    Graphics::TFont bold = Font();
    bold.Style |= Graphics::fsBold;
    ExtCtrls::TPanel* taxonomy = Frame(this, TSTaxonomy, B(0, 0, 183, 188));
    t.LabelTaxonomyTitles = Place<StdCtrls::TLabel>(this, taxonomy, "LabelTaxonomyTitles", B(4, 21, 65, 150));
    t.LabelTaxonomyTitles->SetFont(bold);
    t.LabelTaxonomyTitles->SetAlignment(Controls::TAlignment::taRightJustify);
    t.LabelTaxonomyData = Place<StdCtrls::TLabel>(this, taxonomy, "LabelTaxonomyData", B(77, 21, 104, 150));
    t.Label2 = Place<StdCtrls::TLabel>(this, TSTaxonomy, "Label2", B(192, 9, 76, 25), "List members of the same:");
    t.Label2->SetAlignment(Controls::TAlignment::taCenter);
    t.Label2->SetWordWrap(true);
    // Each entry holds the address of a member pointer, so the loop can store the new button in
    // the struct through it.
    const std::array<std::tuple<StdCtrls::TButton**, const char*, const char*, int>, 4> buttons = {{
        {&t.ButtonTaxClass, "ButtonTaxClass", "CLASS", 43},
        {&t.ButtonTaxOrder, "ButtonTaxOrder", "ORDER", 81},
        {&t.ButtonTaxFamily, "ButtonTaxFamily", "FAMILY", 118},
        {&t.ButtonTaxGenus, "ButtonTaxGenus", "GENUS", 155},
    }};
    // The position in the table becomes the button's Tag: CLASS 0, ORDER 1, FAMILY 2, GENUS 3.
    // TaxonomyClick passes it to the search as the rank, so reordering the table changes what the
    // buttons look for.
    intptr_t rank = 0;
    for (auto [member, name, caption, top] : buttons) {
        *member = Place<StdCtrls::TButton>(this, TSTaxonomy, name, B(192, top, 76, 27), caption);
        (*member)->Tag = rank++;
        (*member)->OnClick = [this](Classes::TObject* s) { TaxonomyClick(s); };
    }

    t.LabelTaxonomyTitles->SetCaption(LabelText(TaxonomyTitles()));
    // FormShow usually ran before this page was built, so the data comes from the text it kept.
    t.LabelTaxonomyData->SetCaption(taxonomyText_);
}

const TFDetail::TTaxonomyPage& TFDetail::TaxonomyPage()
{
    // The page is built at the first request, normally when its tab is first shown, and then stays
    // for the life of the window, also while the window is kept for another species.
    if (!taxonomyPage_)
        BuildTaxonomyPage();
    return *taxonomyPage_;
}

void TFDetail::BuildDescriptionPages()
{
    PCDescText = Place<ComCtrls::TPageControl>(this, this, "PCDescText", B(3, kDescriptionTop, 617, 186));
    NarrowTabs(*PCDescText);
    auto sheet = [this](const char* name, const char* caption) { return NewSheet(this, PCDescText, name, caption); };
    // Made first so that it has index 0, which PCDescTextChange takes to mean the species page.
    TSDescSpecies = sheet("TSDescSpecies", "Species");
    TSDescFamily = sheet("TSDescFamily", "Family");
    // The species text is in front when the window opens, so its edit is built at once; the family
    // edit waits for its tab.
    RichEditDescSpecies = DescriptionEdit(TSDescSpecies, "RichEditDescSpecies");
    // The edit is asked for separately because LoadFamilyDescription returns early when no path is
    // pending, and the tab would then stay bare.
    familyShowWatch_ = new TFirstShowing(TSDescFamily, [this] {
        RichEditDescFamily();
        LoadFamilyDescription();
    });
    TSDescFamily->installEventFilter(familyShowWatch_);
    PCDescText->SetActivePage(TSDescSpecies);
    // Connected after the first page is chosen, so building the pages cannot reach the handler,
    // which needs a species record.
    PCDescText->OnChange = [this](Classes::TObject* s) { PCDescTextChange(s); };
}

RichEdit::TRichEdit* TFDetail::DescriptionEdit(ComCtrls::TTabSheet* sheet, const char* name)
{
    // The sizes here are provisional: alClient stretches the frame over the sheet and the edit
    // over the frame, and so both follow when FormResize changes the height.
    auto* frame = Frame(this, sheet, B(0, 0, 100, 100));
    frame->SetAlign(Controls::TAlign::alClient);
    frame->SetBorderWidth(kFrameBorder);
    auto* edit = Place<RichEdit::TRichEdit>(this, frame, name, B(5, 5, 599, 141));
    edit->SetAlign(Controls::TAlign::alClient);
    edit->SetColor(Colors::clWhite);
    edit->Editor()->setFrameShape(QFrame::NoFrame);
    edit->SetReadOnly(true);
    edit->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    edit->HelpContext = kDescriptionHelpContext;
    return edit;
}

RichEdit::TRichEdit& TFDetail::RichEditDescFamily()
{
    // Built at the first call. Code that should not create the edit, such as Keep, tests the
    // pointer instead of calling this.
    if (!richEditDescFamily_)
        richEditDescFamily_ = DescriptionEdit(TSDescFamily, "RichEditDescFamily");
    return *richEditDescFamily_;
}

void TFDetail::BuildButtonRow()
{
    // On the description tabs' strip, right of the two tabs (a little further right than
    // designed: our tabs end where the first button was meant to start).
    constexpr int x = kButtonRowShift;
    // The buttons are 24 wide and 28 apart, which leaves gaps of 4 pixels.
    ButtonDescPrint = Place<Buttons::TSpeedButton>(this, this, "ButtonDescPrint", B(x + 109, 228, 24, 24), "",
                                                   "Print the current text and image");
    ButtonPronunciation = Place<Buttons::TSpeedButton>(this, this, "ButtonPronunciation", B(x + 137, 228, 24, 24), "",
                                                       "Play the pronunciation of the scientific name");
    ButtonVideoOpen = Place<Buttons::TSpeedButton>(this, this, "ButtonVideoOpen", B(x + 165, 228, 24, 24), "",
                                                   "Play the associated video clip (if available)");
    ButtonOpenAll = Place<Buttons::TSpeedButton>(this, this, "ButtonOpenAll", B(x + 193, 228, 24, 24), "",
                                                 "Load all photos at once");
    // Starts at 4 + 219 = 223 and is 51 wide, so it ends at 274, exactly where the up-down control
    // begins.
    PanelCurrentImage =
        Place<ExtCtrls::TPanel>(this, this, "PanelCurrentImage", B(x + 219, 228, 51, 24), "", kPagingHint);
    PanelCurrentImage->SetBevelOuter(ExtCtrls::TPanelBevel::bvLowered);
    UpDownImages = Place<ComCtrls::TUpDown>(this, this, "UpDownImages", B(x + 270, 227, 16, 25), "", kPagingHint);
    UpDownImages->HelpContext = kPagingHelpContext;
    UpDownImages->Min = -kUpDownRange;
    UpDownImages->Max = kUpDownRange;
    UpDownImages->SetPosition(0);

    // These calls also draw the pictures for the first time. They come after the four buttons are
    // assigned, because EnableGlyphButton tells the buttons apart by comparing with the members.
    EnableGlyphButton(ButtonDescPrint, true);
    EnableGlyphButton(ButtonPronunciation, true);
    EnableGlyphButton(ButtonVideoOpen, true);
    EnableGlyphButton(ButtonOpenAll, true);
    ButtonDescPrint->OnClick = [this](Classes::TObject* s) { ButtonDescPrintClick(s); };
    ButtonPronunciation->OnClick = [this](Classes::TObject* s) { ButtonPronunciationClick(s); };
    ButtonVideoOpen->OnClick = [this](Classes::TObject* s) { ButtonVideoOpenClick(s); };
    ButtonOpenAll->OnClick = [this](Classes::TObject* s) { ButtonOpenAllClick(s); };
    UpDownImages->OnClick = [this](Classes::TObject* s, ComCtrls::TUDBtnType b) { UpDownImagesClick(s, b); };
}

void TFDetail::EnableGlyphButton(Buttons::TSpeedButton* button, bool enabled)
{
    // A button that is none of the first three gets the stack of photos, so a fifth button would
    // need its own case here.
    const TGlyph glyph = button == ButtonDescPrint       ? TGlyph::Print
                         : button == ButtonPronunciation ? TGlyph::Sound
                         : button == ButtonVideoOpen     ? TGlyph::Video
                                                         : TGlyph::AllPhotos;
    // The grey look is painted into the bitmap and does not follow from the enabled state. Calling
    // SetEnabled directly on one of these buttons would leave the wrong picture.
    DrawGlyph(button->Glyph(), glyph, enabled);
    button->SetEnabled(enabled);
    button->Invalidate();
}

// ---- helpers over the species record

SpeciesSource::TSpeciesSource& TFDetail::Source() const { return Species ? *Species : *FMain; }

// Reads the record of Code once per showing; Field, PhotoCount and the video flag then use the
// stored one. Code and Species must therefore be set before Show.
void TFDetail::ReadRecord() { record_ = Source().SpeciesRecord(Code); }

std::string TFDetail::Field(const char* name) const { return record_.Text(name); }

int TFDetail::PhotoCount() const { return record_.Images; }

std::string TFDetail::CaptionText() const { return SpeciesCaption(Field("SNAME"), Field("CNAME")); }

// Index 0 is used for the family's text, sound and picture, and 1 for those of the species. Photos
// count from 1 while ImageIndex counts from 0, hence the + 1 where a photo is asked for.
std::string TFDetail::Media(const char* kind, int index) const { return Source().MediaPath(Code, kind, index); }

// Decides between species and family: paging and the large view work on the species tab alone, and
// the pronunciation button picks its sound by it.
bool TFDetail::ShowsSpeciesText() const { return PCDescText->ActivePage() == TSDescSpecies; }

// ---- handlers

void TFDetail::FormShow(Classes::TObject*)
{
    // Comes first, because the caption, the photo count and the label texts below are taken from
    // this record.
    ReadRecord();
    Forms::TBusyCursor busy;
    SetCaption(CaptionText());
    LoadDescription(*RichEditDescSpecies, Media("rtf", 1));
    // Laid out when its tab is first shown: the window opens on the species text.
    pendingFamilyText_ = Media("rtf", 0);
    // A page that is already visible may get no further Show event, so its watch would not load
    // the new text.
    if (TSDescFamily->isVisible())
        LoadFamilyDescription();  // shown again on the family tab

    const int images = PhotoCount();
    // Without photos the sketch takes the place of the main picture. Nothing is set pending for
    // the sketch and notes tabs then, as both are hidden further down.
    if (images != 0) {
        const std::string photo = Media("jpg", 1);
        ImageLoader::LoadIntoPicture(ImageMedium->Picture(), photo);
        ShowPhotoNotes(photo);
        // Decoded when its tab is first shown: the window opens on the facts.
        pendingSketch_ = Media("gif", 1);
        if (TSSketch->isVisible())
            LoadSketch();
    } else {
        ImageLoader::LoadIntoPicture(ImageMedium->Picture(), Media("gif", 1));
    }
    // Goes by the record's flag and does not look for the file; ButtonVideoOpenClick checks that
    // when it is pressed.
    EnableGlyphButton(ButtonVideoOpen, record_.Video);

    std::vector<std::string> facts, taxonomy;
    // An empty name stands for a blank line and must not be looked up as a field.
    for (const std::string& field : FactFields())
        facts.push_back(field.empty() ? "" : Field(field.c_str()));
    for (const std::string& field : TaxonomyFields())
        taxonomy.push_back(field.empty() ? "" : Field(field.c_str()));
    LabelFactsTitles->SetCaption(LabelText(FactTitles()));
    LabelFactsData->SetCaption(LabelText(facts));
    // Kept as a member because the taxonomy page may not exist yet; BuildTaxonomyPage picks the
    // text up later.
    taxonomyText_ = LabelText(taxonomy);
    // A window used again may have the page from an earlier species, and then its label has to
    // change now.
    if (taxonomyPage_)
        taxonomyPage_->LabelTaxonomyData->SetCaption(taxonomyText_);

    // A kept window comes through here again, so the counter and the index are both set back to
    // the first photo.
    ImageIndex = 0;
    PanelCurrentImage->SetCaption(FirstPhotoCounter(images));
    UpDownImages->SetEnabled(PanelCurrentImage->Caption() != "1 of 1");
    EnableGlyphButton(ButtonOpenAll, images != 0);
    TSSketch->SetTabVisible(images != 0);
    TSVideoAndPhotoInfo->SetTabVisible(images != 0);

    // From now on the window only grows or shrinks in height.
    SetConstraints({Width(), Width(), kMinClientHeight, 0});
}

// The sheets are the parents of the watches and would delete them as well. Deleting a QObject
// first removes it from its parent, so none is deleted twice.
TFDetail::~TFDetail()
{
    // Pages are still shown and hidden while the window comes apart: the watches go first.
    delete familyShowWatch_;
    delete sketchShowWatch_;
    delete taxonomyShowWatch_;
    delete notesShowWatch_;
}

void TFDetail::LoadSketch()
{
    if (pendingSketch_.empty())
        return;
    // The path is taken out and cleared before loading, so a load that throws is not tried again
    // at each showing of the tab. The clear is needed because a moved-from string has an
    // unspecified content.
    const std::string path = std::move(pendingSketch_);
    pendingSketch_.clear();
    ImageLoader::LoadIntoPicture(ImageSketch->Picture(), path);
}

void TFDetail::ShowPhotoNotes(const std::string& photo)
{
    // A newer photo simply replaces the waiting one: paging through five photos with the notes tab
    // hidden formats the credit of the last one, once the tab is shown.
    pendingNotes_ = photo;
    if (TSVideoAndPhotoInfo->isVisible())
        LoadPhotoNotes();
}

void TFDetail::LoadPhotoNotes()
{
    if (pendingNotes_.empty())
        return;
    // Taken and cleared before formatting, as in LoadSketch, so a failure is reported once and not
    // at each showing.
    const std::string photo = std::move(pendingNotes_);
    pendingNotes_.clear();
    PhotoCredits::FormatPhotoCredit(photo, RichEditPhotoNotes->Lines());
}

void TFDetail::LoadFamilyDescription()
{
    if (pendingFamilyText_.empty())
        return;
    // The path can be cleared after the load here, since LoadDescription catches a read error and
    // writes it into the edit.
    LoadDescription(RichEditDescFamily(), pendingFamilyText_);
    pendingFamilyText_.clear();
}

// With a client height of 416 the pages get 416 - 227 - 3 = 186, the height they were placed with.
// In a very low window the result stops at 0 instead of going negative.
void TFDetail::FormResize(Classes::TObject*)
{
    // The description pages take the height the window gains.
    if (PCDescText)
        PCDescText->SetHeight(std::max(0, ClientHeight() - kDescriptionTop - kDescriptionBottomMargin));
}

void TFDetail::UpDownImagesClick(Classes::TObject*, ComCtrls::TUDBtnType Button)
{
    // On the family tab the picture belongs to the family, so paging through the species' photos
    // is ignored there.
    if (!ShowsSpeciesText())
        return;
    Forms::TBusyCursor busy;
    // PagedPhoto requires a positive count, so a species without photos ends here.
    const int count = PhotoCount();
    if (count <= 0)
        return;
    ImageIndex = PagedPhoto(ImageIndex, count, Button == ComCtrls::TUDBtnType::btNext ? 1 : -1);
    PanelCurrentImage->SetCaption(PhotoCounter(ImageIndex, count));
    const std::string photo = Media("jpg", ImageIndex + 1);
    ImageLoader::LoadIntoPicture(ImageMedium->Picture(), photo);
    ShowPhotoNotes(photo);
}

void TFDetail::PCDescTextChange(Classes::TObject*)
{
    Forms::Application().ProcessMessages();  // the new page shows before the picture loads
    // The path is worked out after the messages ran, because handling them may have changed the
    // active page.
    std::string path;
    // Back on the species tab the photo that was paged to last appears again, not the first one; a
    // species without photos gets its sketch.
    if (PCDescText->ActivePageIndex() == 0)
        path = PhotoCount() > 0 ? Media("jpg", ImageIndex + 1) : Media("gif", 1);
    else
        path = Media("gif", 0);
    ImageLoader::LoadIntoPicture(ImageMedium->Picture(), path);
}

void TFDetail::ImageSketchClick(Classes::TObject*)
{
    // The picture window carries the same caption as this one; closing with Ctrl held finds it by
    // that text.
    if (auto* window = Frm_picdisp::NewPictureWindowFor(Media("gif", 1), CaptionText()))
        window->Show();
}

void TFDetail::ImageMediumMouseUp(Classes::TObject*, Controls::TMouseButton Button, Controls::TShiftState, int, int)
{
    // Any button but the left opens all photos. The button's enabled state is tested because this
    // calls its handler directly, and it is disabled for a species without photos.
    if (Button != Controls::TMouseButton::mbLeft) {
        if (ButtonOpenAll->Enabled())
            ButtonOpenAllClick(ButtonOpenAll);
        return;
    }
    // The large view is offered for the species picture; a left click on the family picture does
    // nothing.
    if (!ShowsSpeciesText())
        return;
    Forms::TBusyCursor busy;
    const std::string path = PhotoCount() != 0 ? Media("jpg", ImageIndex + 1) : Media("gif", 1);
    auto* window = Frm_picdisp::NewPictureWindowFor(path, CaptionText());
    if (!window)
        return;
    window->Position = Forms::TPosition::poScreenCenter;
    window->Show();
    window->CentreOnScreen();  // again: showing fitted the window to the picture
}

void TFDetail::ButtonOpenAllClick(Classes::TObject*) { Frm_main::ShowSpeciesPicture(FMain, Code); }

void TFDetail::ButtonVideoOpenClick(Classes::TObject*)
{
    // A clip that is not there is named, as a missing photo or sound is: the player would only
    // open a black window.
    const std::string clip = Media("mpg", 1);
    if (std::optional<std::string> why = MediaFiles::WhyUnreadable(clip)) {
        (void)UserBoxes::Box("The video clip " + QtText::FileNameText(clip) + " cannot be played: " + *why + ".",
                                              "", RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONWARNING);
        return;
    }
    Forms::TBusyCursor busy;
    // Created without an owner, so the video window is not deleted together with this one.
    auto* video = new Frm_video::TFVideoPanel(nullptr);
    // The panel's corner in screen coordinates, so that the target rectangle lies exactly over the
    // photo.
    const Types::TPoint origin = PanelImageMedium->ClientToScreen(Types::Point(0, 0));
    video->TargetRect = Types::Bounds(origin.X, origin.Y, PanelImageMedium->Width(), PanelImageMedium->Height());
    video->WinMedia->settings().setMode(kLoopMode, true);
    video->WinMedia->SetURL(clip);
    // The shared caption is what lets FormClose find the video window when Ctrl is held.
    video->SetCaption(CaptionText());
    video->Show();
}

MPlayer::TMediaPlayer& TFDetail::MediaPlayer1()
{
    // Created at the first pronunciation and owned by this window, so many windows do without one.
    // It stays hidden, because the speed button is what starts it.
    if (!mediaPlayer_) {
        mediaPlayer_ = new MPlayer::TMediaPlayer(this);
        mediaPlayer_->SetName("MediaPlayer1");
        mediaPlayer_->SetParent(this);
        mediaPlayer_->SetVisibleButtons(MPlayer::ButtonBit(MPlayer::btPlay) | MPlayer::ButtonBit(MPlayer::btPause) |
                                        MPlayer::ButtonBit(MPlayer::btStop));
        mediaPlayer_->SetVisible(false);
    }
    return *mediaPlayer_;
}

void TFDetail::ButtonPronunciationClick(Classes::TObject*)
{
    // The species tab plays the species' name, the family tab that of the family.
    const std::string path = ShowsSpeciesText() ? Media("mp3", 1) : Media("mp3", 0);
    MPlayer::TMediaPlayer& player = MediaPlayer1();
    player.SetFileName(path);
    // Open acts on the file name set before it, and Play needs the opened device, so the three
    // calls keep this order.
    player.Open();
    player.Play();
}

void TFDetail::TaxonomyClick(Classes::TObject* Sender)
{
    // The Tag is a member of TComponent, so this cast is enough; a null or other sender is
    // ignored.
    const auto* button = dynamic_cast<const Classes::TComponent*>(Sender);
    if (!button)
        return;
    FMain->Search().SearchTaxonomyOf(static_cast<int>(button->Tag), record_);
    FMain->Show();
}

void TFDetail::FormClose(Classes::TObject*, Forms::TCloseAction& Action)
{
    const std::string caption = Caption();
    // An empty caption must not enter the loop: Destroy blanks the captions of the windows it is
    // given, so the search could find the same ones again without end.
    if ((Controls::KeyboardState() & Controls::ssCtrl) && !caption.empty()) {
        // Each window found is taken out of the search before the next look, so the loop ends
        // although the windows only go once control is back in the event loop.
        for (const char* windowClass : {kPictureWindowClass, kVideoWindowClass})
            while (Forms::TCustomForm* window = Forms::FindWindow(windowClass, caption))
                Destroy(window);
    }
    // Keep prepares the window for its next species and returns true, and then it is just hidden;
    // otherwise it is freed.
    Action = Keep() ? Forms::TCloseAction::caHide : Forms::TCloseAction::caFree;
}

bool TFDetail::Keep()
{
    // One window is kept at a time. When another already waits, this one is refused and FormClose
    // frees it.
    if (gKept && gKept != this)
        return false;
    // Out of reach of the look-ups by caption (picture windows, Ctrl+close) while kept.
    SetCaption("");
    if (mediaPlayer_)
        mediaPlayer_->Close();  // the name stops as it did when the window went
    // What a new window holds before its first show; FormShow fills the rest.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    // Back to the front tabs. FormShow then finds the family, sketch and notes tabs hidden and
    // puts off their loading, as in a new window.
    PCFishFacts->SetActivePageIndex(0);
    PCDescText->SetActivePage(TSDescSpecies);
    // The pending paths belong to the species just closed; left in place, a watch could load them
    // at the next showing of a tab.
    pendingNotes_.clear();
    RichEditPhotoNotes->Clear();
    pendingSketch_.clear();
    // An empty graphic removes the old sketch, which would otherwise stay in the picture until a
    // new one is loaded.
    ImageSketch->Picture().SetGraphic(std::unique_ptr<Graphics::TGraphic>());
    pendingFamilyText_.clear();
    // Tests the pointer itself, because RichEditDescFamily() would build the edit just to clear
    // it.
    if (richEditDescFamily_)
        richEditDescFamily_->Clear();
    UpDownImages->SetPosition(0);
    ImageIndex = 0;
    // Leaves a minimized or maximized state before the height is set, so that the height applies
    // to the normal window.
    SetWindowState(Forms::TWindowState::wsNormal);
    // The change of height reaches FormResize, which brings the description pages back to their
    // starting height.
    SetClientHeight(kClientHeight);
    // A QPointer becomes null by itself when the window is deleted, so a stale address cannot be
    // handed out later.
    gKept = this;
    return true;
}

TFDetail* TFDetail::TakeKeptWindow()
{
    // Null when no window is waiting. Clearing the slot hands the window to the caller and makes
    // room for the next one that is closed.
    TFDetail* kept = gKept.data();
    gKept.clear();
    return kept;
}

void InitializeUnit() { Classes::RegisterClass<TFDetail>(); }

}  // namespace Frm_detail

namespace Frm_main {

// Opens the detail window for a code, reusing the kept window if there is one. A new window has no
// owner; its life ends through FormClose, which hides it for reuse or has it freed.
void OpenSpeciesDetail(TFMain* form, const std::string& code)
{
    // A code the table does not hold would show another species under this code.
    try {
        (void)form->SpeciesRecord(code);
    } catch (const Exceptions::Exception&) {
        // Replaces whatever the look-up reported with a message that names the code. It is thrown
        // before a window is taken or made, so the kept one stays available.
        throw Exceptions::Exception("The species \"" + code +
                                    "\" is not in the species table (fishdata.dbf): its detail window cannot open.");
    }
    Frm_detail::TFDetail* detail = Frm_detail::TFDetail::TakeKeptWindow();
    if (!detail)
        detail = new Frm_detail::TFDetail(nullptr);
    // Both must be set before Show, because FormShow reads the record of Code through Species. In
    // a reused window they still hold the values of the species shown before.
    detail->Code = code;
    detail->Species = form;
    detail->Show();
}

}  // namespace Frm_main
