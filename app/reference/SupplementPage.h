// The learning tools' pages (articles, ID tips, the case study and the two keys): their controls
// and handlers, held by the main window (TFMain::Supplements(), which builds it on first
// use).  Built and handled in Frm_main_supplements.cpp; the articles' and keys' files are
// ReferencePages' affair. User-interface thread.
#pragma once

#include <array>
#include <string>

#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/StdCtrls.h"
#include "framework/visual/text/RichEdit.h"

namespace Frm_main {
class TFMain;
}

namespace SupplementPage {

class TSupplementPages {
public:
    // The pages of form; their controls come with Build.
    explicit TSupplementPages(Frm_main::TFMain& form) : form_(form) {}
    TSupplementPages(const TSupplementPages&) = delete;
    TSupplementPages& operator=(const TSupplementPages&) = delete;

    // Builds the pages' controls on the form's learning sheets, owned by the form, and binds
    // them; the pictures are read when their page is first shown.
    void Build();

    // An article's picture, title or note (its Tag is the article's number): opens the article.
    void ImageArticleClick(Classes::TObject* sender);
    // The keys' pictures open the keys.
    void ImageKeyTriplefinsClick(Classes::TObject* sender);
    void ImageKeyAcanthemblemariaClick(Classes::TObject* sender);
    // The species pictures of the two key pages: list the genus in the browser.
    void ImageTriplefinClick(Classes::TObject* sender);
    void ImageAcanthemblemariaClick(Classes::TObject* sender);

    std::array<ExtCtrls::TImage*, 8> ImageArticles{};  // Image22..29
    std::array<StdCtrls::TLabel*, 8> LabelArticleTitles{}, LabelArticleNotes{};  // Label41..48, Label49..56
    RichEdit::TRichEdit *RichEditIDTips = nullptr, *RichEditMystery = nullptr;
    StdCtrls::TButton* ButtonPrintTips = nullptr;
    ExtCtrls::TImage *Image16 = nullptr, *ImageKeyAcanthemblemaria = nullptr;

private:
    Frm_main::TFMain& form_;

    void BuildArticles();
    void BuildCaseStudy();
    void BuildKeys();
    // Resets the search, sets the genus, runs the search and resets again: the browser then
    // lists the genus.
    void SearchGenus(const std::string& genus);
};

}  // namespace SupplementPage
