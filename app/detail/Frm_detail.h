// The species detail window TFDetail: everything the guide holds about one species, in a
// window of its own.  OpenSpeciesDetail (Frm_main) makes one without an owner for a species
// code, sets Code and shows it; any number may be open at once.  The window closed last is
// kept hidden, out of reach of FindWindow, and the next OpenSpeciesDetail shows it again for
// its species (building one costs more than filling it); any other closed window frees itself.  The window reads its species' record once, when it is shown, from its species source
// (the main window): it never moves the main window's table, so the browser stays where the
// user left it.  What the handlers decide (paging, counter, the text of the facts and
// taxonomy) lives in the plain functions below.  User-interface thread only.
//
// Decisions: docs/detail-window.md, section "Detail window".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/mainwindow/SpeciesSource.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/media/MPlayer.h"
#include "framework/visual/graphics/Printers.h"
#include "framework/visual/text/RichEdit.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_detail {

// The client area as designed; the window keeps this width and may only grow taller, down to
// kMinClientHeight.
constexpr int kClientWidth = 624, kClientHeight = 416, kMinClientHeight = 402;
constexpr const char* kPictureWindowClass = "TFPictureDisplay";
constexpr const char* kVideoWindowClass = "TFVideoPanel";

// The window's caption for a species: "SNAME (CNAME)".
std::string SpeciesCaption(const std::string& sname, const std::string& cname);
// The photo after paging by step (+1 up, -1 down) from index among count photos, round both
// ends.  REQUIRES: count > 0.
int PagedPhoto(int index, int count, int step);
// The counter under the picture: "k of n".
std::string PhotoCounter(int index, int count);
// The counter on show: "1 of n", or "1 of 1" for a species shown by its sketch.
std::string FirstPhotoCounter(int images);
// The quick facts' titles and the taxonomy's titles, one entry per label line ("" between
// groups); the values go on the same lines.
const std::vector<std::string>& FactTitles();
const std::vector<std::string>& TaxonomyTitles();
// The species fields whose values stand beside those titles ("" where a line is empty).
const std::vector<std::string>& FactFields();
const std::vector<std::string>& TaxonomyFields();
// The lines joined by line feeds, as a label shows them.
std::string LabelText(const std::vector<std::string>& lines);

class TFDetail : public Forms::TForm {
    FG_CLASS(TFDetail, TForm)
public:
    explicit TFDetail(Classes::TComponent* Owner);
    ~TFDetail() override;

    // The species shown; set once by the creator before Show.
    std::string Code;
    // Where the window reads its species (the main window when none is set).
    SpeciesSource::TSpeciesSource* Species = nullptr;
    // The 0-based photo in the main picture (photo file number ImageIndex + 1).
    int ImageIndex = 0;

    void FormShow(Classes::TObject* Sender);
    void FormClose(Classes::TObject* Sender, Forms::TCloseAction& Action);
    void FormResize(Classes::TObject* Sender);
    void UpDownImagesClick(Classes::TObject* Sender, ComCtrls::TUDBtnType Button);
    void PCDescTextChange(Classes::TObject* Sender);
    void ImageSketchClick(Classes::TObject* Sender);
    void ImageMediumMouseUp(Classes::TObject* Sender, Controls::TMouseButton Button, Controls::TShiftState Shift,
                            int X, int Y);
    void ButtonOpenAllClick(Classes::TObject* Sender);
    void ButtonVideoOpenClick(Classes::TObject* Sender);
    void ButtonPronunciationClick(Classes::TObject* Sender);
    void TaxonomyClick(Classes::TObject* Sender);
    // Prints the species page, or the family page while the Family tab is shown
    // (Frm_detail_print.cpp).
    void ButtonDescPrintClick(Classes::TObject* Sender);
    // The family description is read when its tab is first shown (a window opens on the
    // species text); this reads it now when that is still to come.
    void LoadFamilyDescription();
    // The sketch likewise is read when the Sketch tab is first shown; this reads it now when
    // that is still to come.
    void LoadSketch();
    // The photo notes likewise are filled when the Photo Notes tab is shown, for the photo on
    // show then; this fills them now when that is still to come.
    void LoadPhotoNotes();

    // The Taxonomy tab's controls, made when the tab is first shown.
    struct TTaxonomyPage {
        StdCtrls::TLabel *LabelTaxonomyTitles, *LabelTaxonomyData, *Label2;
        StdCtrls::TButton *ButtonTaxClass, *ButtonTaxOrder, *ButtonTaxFamily, *ButtonTaxGenus;
    };

    ComCtrls::TPageControl* PCFishFacts;
    ComCtrls::TTabSheet *TSFacts, *TSTaxonomy, *TSSketch, *TSVideoAndPhotoInfo;
    StdCtrls::TLabel *LabelFactsTitles, *LabelFactsData;
    // The Taxonomy tab's controls, made now if its tab has not been shown yet (most windows
    // are closed without it).
    const TTaxonomyPage& TaxonomyPage();
    ExtCtrls::TImage* ImageSketch;
    RichEdit::TRichEdit* RichEditPhotoNotes;
    StdCtrls::TLabel *Label13, *Label1;
    ComCtrls::TPageControl* PCDescText;
    ComCtrls::TTabSheet *TSDescSpecies, *TSDescFamily;
    RichEdit::TRichEdit* RichEditDescSpecies;
    // The family description's rich edit, made now if the Family tab has not been shown yet
    // (its text is still read by LoadFamilyDescription).
    RichEdit::TRichEdit& RichEditDescFamily();
    Buttons::TSpeedButton *ButtonDescPrint, *ButtonPronunciation, *ButtonVideoOpen, *ButtonOpenAll;
    ExtCtrls::TPanel* PanelCurrentImage;
    ComCtrls::TUpDown* UpDownImages;
    ExtCtrls::TPanel* PanelImageMedium;
    kitControls::TkitImage* ImageMedium;
    // The pronunciation's player, made when first used (most windows never play a name).
    MPlayer::TMediaPlayer& MediaPlayer1();

    // The kept window, taken out of keeping (nullptr when none): set Code and Species, then
    // Show it, as a new one.
    static TFDetail* TakeKeptWindow();

private:
    MPlayer::TMediaPlayer* mediaPlayer_ = nullptr;
    std::optional<TTaxonomyPage> taxonomyPage_;
    std::string taxonomyText_;  // the values the Taxonomy tab shows, kept until it is made
    RichEdit::TRichEdit* richEditDescFamily_ = nullptr;
    QObject* taxonomyShowWatch_ = nullptr;  // makes the Taxonomy tab's controls when it is shown
    std::string pendingNotes_;              // the photo whose credits the notes are still to show
    QObject* notesShowWatch_ = nullptr;
    std::string pendingFamilyText_;  // the family description's file while it is unread
    QObject* familyShowWatch_ = nullptr;  // reads it when its tab is shown
    std::string pendingSketch_;           // the sketch's file while it is unread
    QObject* sketchShowWatch_ = nullptr;
    SpeciesSource::TSpeciesRecord record_;  // Code's record, read when the window is shown
    void BuildFactsPages();
    void BuildTaxonomyPage();
    void BuildDescriptionPages();
    // A description's grey frame and read-only rich edit on sheet.
    RichEdit::TRichEdit* DescriptionEdit(ComCtrls::TTabSheet* sheet, const char* name);
    void BuildButtonRow();
    SpeciesSource::TSpeciesSource& Source() const;
    // Reads Code's record (FormShow).
    void ReadRecord();
    // The notes are to show the credits of photo: now if their tab is shown, else when it is.
    void ShowPhotoNotes(const std::string& photo);
    // A field of the species' record, as text.
    std::string Field(const char* name) const;
    int PhotoCount() const;
    std::string CaptionText() const;
    std::string Media(const char* kind, int index) const;
    bool ShowsSpeciesText() const;
    // A page's parts between the heading and the description; return the description's
    // first-page rectangle.  REQUIRES (each): a print job runs.
    Types::TRect PrintSpeciesPage(Graphics::TCanvas& canvas, const Printers::TPageMeasurements& m, int textHeight);
    Types::TRect PrintFamilyPage(Graphics::TCanvas& canvas, const Printers::TPageMeasurements& m, int textHeight);
    // The button's glyph, drawn enabled or greyed, and the button enabled to match.
    void EnableGlyphButton(Buttons::TSpeedButton* button, bool enabled);
    // Brings the closed window back to what a new one holds before its first show (the tabs,
    // the pictures and texts made on first showing, the focus, the size), keeps it for the
    // next species and answers true; false when another window is kept already.
    bool Keep();
};

// Registers the class by name (program start).
void InitializeUnit();

}  // namespace Frm_detail
