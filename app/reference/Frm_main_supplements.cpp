// The main window's learning tools: the articles, the ID tips, the case study and the two keys,
// built control by control (positions Left, Top, Width, Height in the parent's client
// coordinates), and their handlers, which open the documents or list a genus in the browser.
#include "app/reference/SupplementPage.h"

#include "app/mainwindow/Frm_main.h"
#include "app/mainwindow/WindowLayout.h"
#include "app/reference/ReferencePages.h"
#include "framework/visual/forms/ShellApi.h"

namespace SupplementPage {

using namespace Frm_main;

namespace {

using WindowLayout::B;
using WindowLayout::BoldOf;
using WindowLayout::Place;

}  // namespace

// Each step fills sheets of its own. The click handlers bound here keep a pointer to this object,
// which must therefore outlive the clicks.
void TSupplementPages::Build()
{
    // The pages' pictures are read when their page is first shown (the start shows none).
    BuildArticles();
    RichEditIDTips = form_.TextPage(form_.TSIDTips, "RichEditIDTips", "ButtonPrintTips", &ButtonPrintTips);
    BuildCaseStudy();
    BuildKeys();
}

// The number of titles decides how many articles are built. The notes and the three member arrays
// are indexed alongside, so they must be at least as long.
void TSupplementPages::BuildArticles()
{
    // Articles: two columns of four, each a picture, its title and a line about it.
    const auto& titles = ReferencePages::kArticleTitles;
    constexpr const char* kArticleHint = "Click to open in Adobe Reader";
    for (size_t i = 0; i < titles.size(); ++i) {
        // Fills the first column downwards, then the second. Article index 5 falls in column 1,
        // row 1, which gives left 310 and top 96.
        const int left = 4 + static_cast<int>(i / 4) * 306, top = 4 + static_cast<int>(i % 4) * 92;
        const std::string n = std::to_string(i);
        auto* image = Place<ExtCtrls::TImage>(&form_, form_.TSArticles, ("Image" + std::to_string(22 + i)).c_str(),
                                              B(left, top, 110, 86), "", kArticleHint);
        image->SetStretch(true);
        form_.PictureOnFirstShowing(form_.TSArticles, image, "article-" + std::to_string(i + 1));
        // With eight articles the titles are named Label41 to Label48 and the notes Label49 to
        // Label56. A ninth title would take the name of the first note.
        TLabel* title = Place<TLabel>(&form_, form_.TSArticles, ("Label" + std::to_string(41 + i)).c_str(),
                                      B(left + 116, top + 8, 184, 16), titles[i], kArticleHint);
        title->SetFont(BoldOf(form_.Font()));
        TLabel* note = Place<TLabel>(&form_, form_.TSArticles, ("Label" + std::to_string(49 + i)).c_str(),
                                     B(left + 116, top + 28, 184, 40), ReferencePages::kArticleNotes[i], kArticleHint);
        note->SetWordWrap(true);
        // Picture, title and note act as one link: the same Tag, cursor and handler, so it does
        // not matter which of them is clicked.
        for (Controls::TControl* c : std::initializer_list<Controls::TControl*>{image, title, note}) {
            // Article numbers start at 1, in step with the picture names. That leaves 0 free for
            // ImageArticleClick to use when it has no control.
            c->Tag = static_cast<intptr_t>(i + 1);
            c->SetCursor(Cursors::crHandPoint);
            c->OnClick = [this](Classes::TObject* s) { ImageArticleClick(s); };
        }
        ImageArticles[i] = image;
        LabelArticleTitles[i] = title;
        LabelArticleNotes[i] = note;
    }
}

void TSupplementPages::BuildCaseStudy()
{
    // The case study: its text, and two pictures with their captions beside it.
    RichEditMystery = Place<RichEdit::TRichEdit>(&form_, form_.TSCaseStudy, "RichEditMystery", B(4, 4, 384, 366));
    RichEditMystery->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    const std::array<const char*, 2> mysteryCaptions = {"Few markings make identification difficult",
                                                        "A prominent eye and peppering of spots"};
    // Captions and pictures are paired by position: the first caption goes with case-1, the second
    // with case-2. The tops are 4 and 188, and each caption ends 176 below its top, leaving 8
    // before the next picture.
    for (size_t i = 0; i < mysteryCaptions.size(); ++i) {
        const int top = 4 + static_cast<int>(i) * 184;
        auto* picture = Place<ExtCtrls::TImage>(&form_, form_.TSCaseStudy, ("ImageMystery" + std::to_string(i + 1)).c_str(),
                                                B(394, top, 214, 160));
        form_.PictureOnFirstShowing(form_.TSCaseStudy, picture, "case-" + std::to_string(i + 1));
        TLabel* caption = Place<TLabel>(&form_, form_.TSCaseStudy, nullptr, B(394, top + 163, 214, 13), mysteryCaptions[i]);
        caption->SetAlignment(Controls::TAlignment::taCenter);
    }
}

void TSupplementPages::BuildKeys()
{
    // The two keys: the key's picture, the species pictures that search the genus, a note.
    struct Key {
        ComCtrls::TTabSheet* sheet;
        const char* keyImage;
        const char* resource;  // the key's picture; its species pictures add "-1", "-2"...
        int species;
        const char* note;
        Classes::TNotifyEvent openKey, searchGenus;
    };
    // One row describes one key page, so the loop below needs no special cases. The table ends
    // with this function, but the controls receive copies of the handlers, and these capture this
    // object and nothing local.
    const std::array<Key, 2> keys = {{
        {form_.TabSheet1, "Image16", "key-triplefins", 5,
         "Click the key to open it in the PDF viewer. Click a species picture to list the triplefins "
         "(genus Enneanectes) in the browser.",
         [this](Classes::TObject* s) { ImageKeyTriplefinsClick(s); }, [this](Classes::TObject* s) { ImageTriplefinClick(s); }},
        {form_.TabSheet2, "ImageKeyAcanthemblemaria", "key-acanthemblemaria", 10,
         "Click the key to open it in the PDF viewer. Click a species picture to list the genus "
         "Acanthemblemaria in the browser.",
         [this](Classes::TObject* s) { ImageKeyAcanthemblemariaClick(s); },
         [this](Classes::TObject* s) { ImageAcanthemblemariaClick(s); }},
    }};
    for (const Key& k : keys) {
        auto* key = Place<ExtCtrls::TImage>(&form_, k.sheet, k.keyImage, B(4, 4, 280, 366), "",
                                            "Click to open the key in Adobe Reader");
        key->SetCursor(Cursors::crHandPoint);
        form_.PictureOnFirstShowing(k.sheet, key, k.resource);
        key->OnClick = k.openKey;
        // Five pictures stand in a column, so 5 species need one column and 10 need two. The rule
        // stops at two: more than 10 species would need another count here, or the note would
        // overlap the third column.
        const int columns = k.species > 5 ? 2 : 1;
        for (int i = 0; i < k.species; ++i) {
            // Index 7 gives column 1 and row 2, so the picture stands at left 396 and top 152.
            const int col = i / 5, row = i % 5;
            auto* pic = Place<ExtCtrls::TImage>(&form_, k.sheet, nullptr, B(290 + col * 106, 4 + row * 74, 100, 68), "",
                                                "Click to display these species in the Browser");
            form_.PictureOnFirstShowing(k.sheet, pic, std::string(k.resource) + "-" + std::to_string(i + 1));
            pic->SetCursor(Cursors::crHandPoint);
            pic->OnClick = k.searchGenus;
        }
        // The note takes the width left over up to 608: from 400 and 208 wide beside one column,
        // from 506 and 102 wide beside two.
        TLabel* note = Place<TLabel>(&form_, k.sheet, nullptr, B(290 + columns * 106 + 4, 4, 608 - (290 + columns * 106 + 4), 200),
                                     k.note);
        note->SetWordWrap(true);
    }
    // The loop keeps no pointers, so the two key pictures are found again by the names given in
    // the table. If a name changes in one place only, the cast yields null and the member stays
    // empty.
    Image16 = dynamic_cast<ExtCtrls::TImage*>(form_.FindComponent("Image16"));
    ImageKeyAcanthemblemaria = dynamic_cast<ExtCtrls::TImage*>(form_.FindComponent("ImageKeyAcanthemblemaria"));
}

void TSupplementPages::ImageArticleClick(Classes::TObject* sender)
{
    const auto* control = dynamic_cast<Controls::TControl*>(sender);
    // A sender that is not a control asks for article 0, a number that none of the pictures,
    // titles or notes carries.
    ShellApi::OpenDocument(ReferencePages::ArticlePath(form_.DataPaths, control ? control->Tag : 0));
}

void TSupplementPages::ImageKeyTriplefinsClick(Classes::TObject*)
{
    ShellApi::OpenDocument(ReferencePages::KeyPath(form_.DataPaths, ReferencePages::TKey::Triplefins));
}

void TSupplementPages::ImageKeyAcanthemblemariaClick(Classes::TObject*)
{
    ShellApi::OpenDocument(ReferencePages::KeyPath(form_.DataPaths, ReferencePages::TKey::Acanthemblemaria));
}

// The sender is not looked at: whichever species picture is clicked, the search is for the whole
// genus.
void TSupplementPages::ImageTriplefinClick(Classes::TObject*) { SearchGenus(ReferencePages::kTriplefinGenus); }

void TSupplementPages::ImageAcanthemblemariaClick(Classes::TObject*) { SearchGenus(ReferencePages::kAcanthemblemariaGenus); }

void TSupplementPages::SearchGenus(const std::string& genus)
{
    // The genus goes into the search form's own field, as if chosen there. The lambda holds its
    // captures by reference, so it may run only until this call returns.
    form_.Search().RunSearchShortcut([&] { form_.Search().ComboSrchSciGenus->SetText(genus); });
}

}  // namespace SupplementPage
