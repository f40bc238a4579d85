// The main window's about pages: the version, the team, the photo contributors (a click on one
// searches that contributor's photos) and the acknowledgements.
#include "app/reference/AboutPage.h"

#include "app/mainwindow/Frm_main.h"
#include "app/mainwindow/WindowLayout.h"

namespace AboutPage {

using namespace Frm_main;

namespace {

using WindowLayout::B;
using WindowLayout::BoldOf;
using WindowLayout::Place;

// The about pages' texts: the sample edition's own.
constexpr const char* kAboutTitle = "Pelorin Guide";
constexpr const char* kAboutEdition = "Reef fishes of the tropical western Atlantic: an interactive field guide";
constexpr const char* kAboutBuild = "Sample data edition, build 1.0";
constexpr const char* kAboutCoverCaption = "Cover: a barred reef fish over a coral garden (sample picture)";
// The blank line in the middle is part of the text. It parts the notice on the sample data from
// the terms of use inside the one label that shows both.
constexpr const char* kAboutNotices =
    "The texts, pictures, sounds and clips of this edition are sample data made by the program's own "
    "generator; they are not a reference to the region's fishes, so do not use them to identify a fish. "
    "The species codes and names, the glossary terms and the map numbers are the program's own.\n\n"
    "Pelorin Guide is free software: you may copy, change and pass it on.";
constexpr const char* kAboutTeamCaption = "The Korvane team on a survey dive (sample picture)";
constexpr const char* kAboutThanksLabel = "With thanks to:";
constexpr const char* kAboutAdviceLabel = "For scientific advice:";
// These lists live as long as the program. Build points at them rather than copying them into its
// table of acknowledgement columns.
const std::vector<std::string> kAboutThanks = {"The reef survey volunteers", "The dive centres of the sample sites",
                                               "The island marine parks", "Everyone who sent in a sighting"};
const std::vector<std::string> kAboutAdvice = {"Dr. Ines Marlow", "Dr. Paul Achterberg", "The regional fish names committee"};

}  // namespace

// Fills four sheets from fixed rectangles. Only the authors' text and the contributor list are
// kept in members; the other controls are reached through the form alone. ListBoxContributorsClick
// uses ListBoxContributors unchecked, so it relies on Build having run.
void TAboutPages::Build()
{
    // Version information: title, edition and build on the left with the logo, the cover
    // picture with its caption on the right, the notices below.
    Place<TLabel>(&form_, form_.TabSheet5, "LabelVersionTitle", B(8, 8, 348, 24), kAboutTitle)->SetFont([&] {
        // The lambda runs at once. It sets the size on its own bold copy of the form's font, so
        // the form's font keeps its height.
        Graphics::TFont f = BoldOf(form_.Font());
        f.Height = -20;
        return f;
    }());
    Place<TLabel>(&form_, form_.TabSheet5, "LabelVersionEdition", B(8, 40, 348, 32), kAboutEdition)->SetWordWrap(true);
    Place<TLabel>(&form_, form_.TabSheet5, "LabelVersionBuild", B(8, 80, 348, 16), kAboutBuild);
    auto* logo = Place<ExtCtrls::TImage>(&form_, form_.TabSheet5, "ImageVersionLogo", B(8, 110, 120, 60));
    // The image is placed empty and tied to its sheet, so the picture is read when that sheet is
    // first shown, not while the controls are built.
    form_.PictureOnFirstShowing(form_.TabSheet5, logo, "about-logo");
    // The cover begins 8 beyond the text column (8 + 348 = 356) and ends at 604, which is also the
    // right edge of the notices below (8 + 596).
    auto* cover = Place<ExtCtrls::TImage>(&form_, form_.TabSheet5, "ImageVersionCover", B(364, 8, 240, 180));
    form_.PictureOnFirstShowing(form_.TabSheet5, cover, "about-cover");
    Place<TLabel>(&form_, form_.TabSheet5, "LabelVersionCover", B(364, 192, 240, 28), kAboutCoverCaption)->SetWordWrap(true);
    Place<TLabel>(&form_, form_.TabSheet5, "LabelVersionNotices", B(8, 232, 596, 120), kAboutNotices)->SetWordWrap(true);

    // The team: the group photograph with its caption beside the authors' text.
    auto* team = Place<ExtCtrls::TImage>(&form_, form_.TabSheet6, "ImageTeam", B(4, 4, 300, 200));
    form_.PictureOnFirstShowing(form_.TabSheet6, team, "about-team");
    Place<TLabel>(&form_, form_.TabSheet6, "LabelTeam", B(4, 208, 300, 30), kAboutTeamCaption)->SetWordWrap(true);
    RichEditAuthors = Place<RichEdit::TRichEdit>(&form_, form_.TabSheet6, "RichEditAuthors", B(312, 4, 296, 366));
    RichEditAuthors->SetScrollBars(RichEdit::TScrollStyle::ssVertical);

    Place<TLabel>(&form_, form_.TabSheet3, "LabelContributors", B(4, 4, 604, 28),
                  "The following individuals and organizations have contributed photographs to this project. "
                  "To see a list of all of the species to which a particular individual has contributed, click "
                  "the name to conduct a search. The results will appear in the browser.")
        ->SetWordWrap(true);
    ListBoxContributors = Place<TListBox>(&form_, form_.TabSheet3, "ListBoxContributors", B(4, 38, 604, 332), "",
                                          "Click a name to find that contributor's photos");
    ListBoxContributors->SetColumns(4);
    // The list orders the names itself, so an item's index need not be its place in
    // ContributorNames(). The click handler therefore reads the name back from the list.
    ListBoxContributors->SetSorted(true);
    ListBoxContributors->SetItems(ContributorNames());
    // The handler keeps a pointer to this object, so the object must live as long as the list box
    // can be clicked.
    ListBoxContributors->OnClick = [this](Classes::TObject* s) { ListBoxContributorsClick(s); };

    // Acknowledgements: two labels, each over its list of names.
    const std::array<std::pair<const char*, const std::vector<std::string>*>, 2> lists = {
        {{kAboutThanksLabel, &kAboutThanks}, {kAboutAdviceLabel, &kAboutAdvice}}};
    for (size_t i = 0; i < lists.size(); ++i) {
        // The first column starts at 4 and the second at 310. At a width of 298 they leave a gap
        // of 8 and end at 608, like the contributor list.
        const int left = 4 + static_cast<int>(i) * 306;
        Place<TLabel>(&form_, form_.TabSheet4, i == 0 ? "LabelAcknowledgements" : "LabelAdvice", B(left, 4, 298, 13),
                      lists[i].first);
        TListBox* names = Place<TListBox>(&form_, form_.TabSheet4, i == 0 ? "ListBoxThanks" : "ListBoxAdvice",
                                          B(left, 20, 298, 350));
        names->SetItems(*lists[i].second);
    }
}

void TAboutPages::ListBoxContributorsClick(Classes::TObject*)
{
    // The index is negative when no name is selected, as it is after this handler has cleared the
    // selection. It must be tested before it is used to index the items.
    const int item = ListBoxContributors->ItemIndex();
    if (item < 0)
        return;
    // A copy, so the name does not depend on the list while the search runs. An entry Reef Club
    // becomes the keyword "@Reef Club", quotes included. The lambda below holds the copy by
    // reference, so it may run only until this function returns.
    const std::string name = ListBoxContributors->Items()[static_cast<size_t>(item)];
    // The quotes keep a name with blanks one keyword; "@" searches the credits files alone.
    form_.Search().RunSearchShortcut([this, &name] { form_.Search().EditSrchKeywords->SetText("\"@" + name + "\""); });
    // Leaves no name highlighted once the search is started, so the list reads as a set of links
    // and the same name can be chosen afresh.
    ListBoxContributors->SetItemIndex(-1);
}

}  // namespace AboutPage
