// The about pages (version, team, photo contributors, acknowledgements): their controls and the
// contributor list's handler, held by the main window (TFMain::About(), which builds it on first
// use).  Built and handled in Frm_main_about.cpp.  User-interface thread.
#pragma once

#include "framework/visual/controls/ListControls.h"
#include "framework/visual/text/RichEdit.h"

namespace Frm_main {
class TFMain;
}

namespace AboutPage {

class TAboutPages {
public:
    // The pages of form; their controls come with Build.
    explicit TAboutPages(Frm_main::TFMain& form) : form_(form) {}
    TAboutPages(const TAboutPages&) = delete;
    TAboutPages& operator=(const TAboutPages&) = delete;

    // Builds the pages' controls on the form's about sheets, owned by the form, and binds them.
    // Throws Exceptions::Exception when the program lacks its list of photo contributors.
    void Build();

    // A click on a contributor lists the species with that contributor's photos in the browser.
    void ListBoxContributorsClick(Classes::TObject* sender);

    RichEdit::TRichEdit* RichEditAuthors = nullptr;
    ListControls::TListBox* ListBoxContributors = nullptr;

private:
    Frm_main::TFMain& form_;
};

}  // namespace AboutPage
