// The species detail window on the sample data: what it shows on opening, paging through the
// photos with their credits (beside rdjpgcom), the description tabs, the pictures and the
// sound, the taxonomy searches, the video window, the Ctrl+close cascade, every way into it
// from the browser, its size rules, and the faults it mends (an unknown code, a description
// that cannot be read, the cascade that never ended).  Pictures of the window go to the test
// output folder.
#include "tests/app/MainWindowFixture.h"

#include "app/detail/Frm_detail.h"
#include "app/detail/Frm_picdisp.h"
#include "app/detail/Frm_video.h"
#include "app/media/ImageLoader.h"
#include "app/lookup/FishNames.h"
#include "engine/dataset/Utzfds.h"
#include "tests/app/CreditPeer.h"
#include "tests/app/CtrlHeld.h"
#include "tests/app/PictureChecks.h"
#include "tests/app/SearchResults.h"
#include "tests/common/RecordingMediaBackend.h"
#include "tests/common/SoundCheck.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace DetailWindowTestSource {

using namespace Frm_main;
using Frm_detail::TFDetail;
using Frm_picdisp::TFPictureDisplay;
using Frm_video::TFVideoPanel;

namespace {

// The expected counters, tab states and window counts below follow from the numbers beside these
// codes: change a species or the sample data, and the literals such as "1 of 10" must change with
// it. The part before the hyphen also leads to the family's files, so 001-01 shares 001-00.mp3 and
// 001-00.rtf.
constexpr const char* kDoctorfish = "001-01";  // 10 photos, a video, a sound
constexpr const char* kHogfish = "020-01";     // 3 photos, no video
constexpr const char* kGrunt = "016-05";       // 1 photo
constexpr const char* kEagleRay = "022-01";    // no photo, a video

// A closed window is deleted through a posted DeferredDelete event, and processEvents() called
// straight from a test does not deliver those. Sending them by hand makes the deletion happen
// here, so that a QPointer or a window count checked next sees the result.
void DeleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }


// Hidden windows are listed too, so a closed window that is kept for reuse still appears when no
// caption is asked for. A null caption matches every window of the class. The pointers are copied
// out of the screen's list, which lets a caller delete the windows while walking the result.
std::vector<Forms::TCustomForm*> Windows(const std::string& className, const std::string* caption = nullptr)
{
    std::vector<Forms::TCustomForm*> found;
    for (int i = 0; i < Forms::Screen().FormCount(); ++i) {
        Forms::TCustomForm* f = Forms::Screen().Forms(i);
        if (f->ClassName() == className && (!caption || f->Caption() == *caption))
            found.push_back(f);
    }
    return found;
}

// A kept window has an empty caption, so it does not count for the species it showed last.
int Count(const std::string& className, const std::string& caption) { return static_cast<int>(Windows(className, &caption).size()); }

// A plain vector lets a test compare the lines with the expected ones in a single check, order and
// number included.
std::vector<std::string> LinesOf(const StringLists::TStrings& lines)
{
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i)
        out.push_back(lines.Get(i));
    return out;
}

// QImage's comparison also compares the formats, so both sides are brought to RGB32 here and in
// FileImage. A picture without a graphic gives a null image. Two null images are equal, which is
// why several tests also check that what is shown is not null.
QImage Shown(const Graphics::TPicture& picture)
{
    return picture.Graphic() ? picture.Graphic()->ToImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// The expected image comes through the app's own ImageLoader, so a match tells that the right file
// is on show; it does not judge the decoding itself.
QImage FileImage(const std::string& path)
{
    return ImageLoader::NViewLibLoad(path)->ToImage().convertToFormat(QImage::Format_RGB32);
}

// Pending layout and paint events are run first, or the shot could show the state before the last
// change. A failed save is reported but the shot is still returned, so the pixel checks of the
// caller go on. A name used twice overwrites the earlier picture.
QImage Render(QWidget* w, const std::string& name)
{
    QCoreApplication::processEvents();
    QImage shot = PictureChecks::Render(w);
    EXPECT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / name).string())));
    return shot;
}

// The tests drive the real main form, form_, and find the windows it opens through the screen's
// list. Those windows belong to no test, so whatever a test leaves open is removed in TearDown.
class DetailWindow : public MainWindowOnSampleData {
protected:
    // Windows already closed go through their posted deletion first. What is left, shown or
    // hidden, is then deleted directly, the kept detail window among them, so that the next test
    // does not begin with a window used by this one. All this comes before the base class takes
    // its own part down.
    void TearDown() override
    {
        DeleteClosedWindows();
        for (const char* cls : {"TFDetail", "TFPictureDisplay", "TFVideoPanel"})
            for (Forms::TCustomForm* w : Windows(cls))
                delete w;
        MainWindowOnSampleData::TearDown();
    }

    // Opens the detail window of code as the browser does, and returns it: the one more
    // window on show (a new one, or the one kept from the last close).
    TFDetail* Open(const std::string& code)
    {
        // The kept window is in the screen's list before the call as well, but hidden. Comparing
        // the shown windows before and after therefore finds a reused window just as it finds a
        // new one, where comparing all existing windows would miss it.
        const auto before = ShownWindows("TFDetail");
        OpenSpeciesDetail(form_, code);
        const auto after = ShownWindows("TFDetail");
        // This has to be an EXPECT: an ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_EQ(after.size(), before.size() + 1);
        QCoreApplication::processEvents();
        for (Forms::TCustomForm* w : after)
            if (std::find(before.begin(), before.end(), w) == before.end())
                return static_cast<TFDetail*>(w);
        // Reached when no further window came on show; the callers check for null before they use
        // the result.
        return nullptr;
    }
    // Visibility is what tells a window in use from the one kept after a close.
    static std::vector<Forms::TCustomForm*> ShownWindows(const std::string& className)
    {
        std::vector<Forms::TCustomForm*> shown = Windows(className);
        std::erase_if(shown, [](Forms::TCustomForm* w) { return !w->isVisible(); });
        return shown;
    }

    // Reading a field moves the browser's table to that species, and it stays there. A test that
    // checks where the browser's record stands must not call this, nor CaptionOf, between setting
    // the record and checking it.
    std::string Record(const std::string& code, const char* field)
    {
        EXPECT_TRUE(FindSpeciesByCode(form_, code)) << code;
        return form_->TableFish().FieldByName(field)->AsString();
    }
    // Builds the caption from the table, for example "Acanthurus chirurgus (Doctorfish)" for
    // 001-01. It moves the browser's record, as Record does.
    std::string CaptionOf(const std::string& code) { return Record(code, "SNAME") + " (" + Record(code, "CNAME") + ")"; }
    // Index 1 is the species' first file of a kind and index 0 the family's: for 001-01, "mp3"
    // with 0 ends in /001-00.mp3. The folder is read from form_ at the time of the call, so a test
    // that points DataPaths elsewhere gets the path in the new folder.
    std::string Media(const std::string& code, const char* kind, int index) { return ZELPmedia(*form_, code, kind, index); }

    // The upper button goes to the next photo and the lower one to the previous. click() on a
    // disabled Qt button does nothing, so this also serves to show that paging is off.
    static void Page(TFDetail* d, ComCtrls::TUDBtnType button)
    {
        (button == ComCtrls::TUDBtnType::btNext ? d->UpDownImages->UpButton() : d->UpDownImages->DownButton())->click();
    }
    // Chooses a description tab as the user does (through the tab row).
    static void ChooseDescription(TFDetail* d, int tab)
    {
        // Choosing the tab that is already current sends no change signal, so nothing is loaded or
        // redrawn by it.
        d->PCDescText->findChild<QTabBar*>()->setCurrentIndex(tab);
    }

    // As a member of the fixture this outlives TearDown, so the windows deleted there still find
    // the recording backend in place. Its log gives the files opened and the plays started, in
    // order.
    RecordingMediaBackends media_;
};

}  // namespace

// Much of this window is filled late, so the order of the checks matters: each "still empty" check
// has to stand before the line that first shows the tab or calls the accessor that makes it.
TEST_F(DetailWindow, ShowsTheSpeciesCaptionFactsTaxonomyAndFirstPhoto)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption(), "Acanthurus chirurgus (Doctorfish)");
    // The literal above pins the sample data, and this line pins the rule that builds the caption
    // from the scientific and the common name.
    EXPECT_EQ(d->Caption(), CaptionOf(kDoctorfish));
    EXPECT_EQ(d->PanelCurrentImage->Caption(), "1 of 10");
    EXPECT_TRUE(d->UpDownImages->Enabled());
    EXPECT_TRUE(d->ButtonOpenAll->Enabled());
    EXPECT_TRUE(d->ButtonVideoOpen->Enabled());
    EXPECT_TRUE(d->ButtonPronunciation->Enabled());
    EXPECT_TRUE(d->TSSketch->TabVisible());
    EXPECT_TRUE(d->TSVideoAndPhotoInfo->TabVisible());
    EXPECT_EQ(d->PCFishFacts->ActivePage(), d->TSFacts);
    EXPECT_EQ(d->PCDescText->ActivePage(), d->TSDescSpecies);

    const std::string photo = Media(kDoctorfish, "jpg", 1);
    EXPECT_EQ(Shown(d->ImageMedium->Picture()), FileImage(photo));
    // The sketch is decoded when its tab is first shown.
    EXPECT_TRUE(Shown(d->ImageSketch->Picture()).isNull());
    // The tabs are chosen by their place in the row: 0 facts, 1 taxonomy, 2 sketch, 3 photo notes.
    // The ASSERT on the active page after it catches a changed order before the content is judged.
    d->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(2);
    ASSERT_EQ(d->PCFishFacts->ActivePage(), d->TSSketch);
    EXPECT_EQ(Shown(d->ImageSketch->Picture()), FileImage(Media(kDoctorfish, "gif", 1)));
    // The photo notes are filled when their tab is first shown.
    EXPECT_EQ(d->RichEditPhotoNotes->Lines().Count(), 0);
    d->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(3);
    ASSERT_EQ(d->PCFishFacts->ActivePage(), d->TSVideoAndPhotoInfo);
    EXPECT_EQ(LinesOf(d->RichEditPhotoNotes->Lines()), CreditPeer::CreditLines(photo));
    // Without this, a window that shows no credits and a reader that finds none would agree with
    // each other and pass.
    EXPECT_FALSE(d->RichEditPhotoNotes->Lines().Count() == 0);
    d->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(0);

    // Titles and data are two separate labels that line up only by their line breaks. Both must
    // therefore have the same six entries with one blank line between them; a missing break would
    // put each later value beside the wrong title.
    EXPECT_EQ(d->LabelFactsTitles->Caption(),
              "Common Name:\n\nScientific Name:\n\nFamily:\n\nMaximum Size:\n\nDepth Range:\n\nAbundance:");
    const std::string facts = Record(kDoctorfish, "CNAME") + "\n\n" + Record(kDoctorfish, "SNAME") + "\n\n" +
                              Record(kDoctorfish, "CFAMILY") + "\n\n" + Record(kDoctorfish, "SIZE") + "\n\n" +
                              Record(kDoctorfish, "DEPTH") + "\n\n" + Record(kDoctorfish, "ABUNDANCE");
    EXPECT_EQ(d->LabelFactsData->Caption(), facts);
    // The Taxonomy tab has not been chosen in this test: TaxonomyPage() makes its controls when
    // they are asked for, so the labels can be read all the same.
    EXPECT_EQ(d->TaxonomyPage().LabelTaxonomyTitles->Caption(),
              "Class:\nSubclass:\n\nOrder:\nSuborder:\n\nFamily:\nSubfamily:\n\nGenus:\nSpecies:");
    // The ranks go in pairs, each rank with its sub-rank and the genus with the species: one line
    // break inside a pair and two between pairs, as in the titles.
    const std::string taxonomy = Record(kDoctorfish, "CLASS") + "\n" + Record(kDoctorfish, "SUBCLASS") + "\n\n" +
                                 Record(kDoctorfish, "ORDER") + "\n" + Record(kDoctorfish, "SUBORDER") + "\n\n" +
                                 Record(kDoctorfish, "FAMILY") + "\n" + Record(kDoctorfish, "SUBFAMILY") + "\n\n" +
                                 Record(kDoctorfish, "GENUS") + "\n" + Record(kDoctorfish, "SPECIES");
    EXPECT_EQ(d->TaxonomyPage().LabelTaxonomyData->Caption(), taxonomy);
    // The family text is read when its tab is first shown.
    EXPECT_TRUE(d->RichEditDescFamily().Document()->isEmpty());
    // The emptiness check above called RichEditDescFamily(), which makes the edit but does not
    // read the text; choosing the tab does.
    d->PCDescText->findChild<QTabBar*>()->setCurrentIndex(1);
    ASSERT_EQ(d->PCDescText->ActivePage(), d->TSDescFamily);
    // Both edits filled from the same file would pass the two checks for text that follow; this
    // one tells them apart.
    EXPECT_NE(d->RichEditDescSpecies->Document()->toPlainText().toStdString(),
              d->RichEditDescFamily().Document()->toPlainText().toStdString());
    EXPECT_FALSE(d->RichEditDescSpecies->Document()->isEmpty());
    EXPECT_FALSE(d->RichEditDescFamily().Document()->isEmpty());
    // Whatever cursor was set during the loading must be back to the default at the end.
    EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
}

TEST_F(DetailWindow, PagingWrapsBothWaysAndTheNotesFollowThePhoto)
{
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    // With the notes tab on show, each page step has to refill the notes at once, so the loop can
    // compare them after every click.
    d->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(3);  // the notes in sight
    using B = ComCtrls::TUDBtnType;
    // Starting at photo 1 of 3, the steps go 2, 3 and round to 1, then back round to 3, 2 and 1.
    // That crosses the end once in each direction and leaves the window where it began.
    const std::vector<std::pair<B, int>> steps = {{B::btNext, 2}, {B::btNext, 3}, {B::btNext, 1},
                                                   {B::btPrev, 3}, {B::btPrev, 2}, {B::btPrev, 1}};
    for (const auto& [button, photo] : steps) {
        SCOPED_TRACE(photo);
        Page(d, button);
        // ImageIndex counts from 0 while the counter and the file index count from 1: photo 3 is
        // ImageIndex 2, "3 of 3" and file index 3.
        EXPECT_EQ(d->ImageIndex, photo - 1);
        EXPECT_EQ(d->PanelCurrentImage->Caption(), std::to_string(photo) + " of 3");
        const std::string path = Media(kHogfish, "jpg", photo);
        EXPECT_EQ(Shown(d->ImageMedium->Picture()), FileImage(path));
        EXPECT_EQ(LinesOf(d->RichEditPhotoNotes->Lines()), CreditPeer::CreditLines(path));
    }
    // Photo 10 of the Doctorfish carries two credits: six lines.  Paged to while the notes
    // were out of sight, they show its credits when their tab is shown.
    TFDetail* doctor = Open(kDoctorfish);
    // One step back from the first photo wraps to the tenth. The notes tab has not been shown in
    // this window yet, so nothing of photo 1 or 10 has been written there before the next lines
    // choose it.
    Page(doctor, B::btPrev);
    EXPECT_EQ(doctor->PanelCurrentImage->Caption(), "10 of 10");
    doctor->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(3);
    EXPECT_EQ(LinesOf(doctor->RichEditPhotoNotes->Lines()), CreditPeer::CreditLines(Media(kDoctorfish, "jpg", 10)));
    EXPECT_EQ(doctor->RichEditPhotoNotes->Lines().Count(), 6);
}

// Three rules are checked over four species: paging needs more than one photo, while the
// all-photos button and the photo tabs need at least one, and the video button needs a clip. The
// windows stay open together, so each case gets its own.
TEST_F(DetailWindow, PhotoCountDecidesTabsPagingAndAllPhotos)
{
    struct Case {
        const char* code;
        const char* counter;
        bool paging, allPhotos, photoTabs, video;
    };
    // The Grunt marks the border between the rules: with one photo there is nothing to page to,
    // yet the all-photos button and both photo tabs are on. The Eagle Ray still counts "1 of 1",
    // because its sketch stands in the photo's place.
    const std::vector<Case> cases = {
        {kDoctorfish, "1 of 10", true, true, true, true},
        {kHogfish, "1 of 3", true, true, true, false},
        {kGrunt, "1 of 1", false, true, true, false},
        {kEagleRay, "1 of 1", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TFDetail* d = Open(c.code);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->PanelCurrentImage->Caption(), c.counter);
        EXPECT_EQ(d->UpDownImages->Enabled(), c.paging);
        EXPECT_EQ(d->ButtonOpenAll->Enabled(), c.allPhotos);
        EXPECT_EQ(d->TSSketch->TabVisible(), c.photoTabs);
        EXPECT_EQ(d->TSVideoAndPhotoInfo->TabVisible(), c.photoTabs);
        // The page's own property and the tab in the Qt row are separate states; the user sees the
        // row, so it is checked as well.
        EXPECT_EQ(d->PCFishFacts->findChild<QTabBar*>()->isTabVisible(d->TSSketch->PageIndex()), c.photoTabs);
        EXPECT_EQ(d->ButtonVideoOpen->Enabled(), c.video);
        EXPECT_TRUE(d->ButtonPronunciation->Enabled());
    }
}

// With no photo the sketch, file index 1 of kind "gif", takes the place of the photo, and a left
// click on it opens that sketch in a picture window.
TEST_F(DetailWindow, ASpeciesWithoutPhotosShowsItsSketch)
{
    TFDetail* d = Open(kEagleRay);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Shown(d->ImageMedium->Picture()), FileImage(Media(kEagleRay, "gif", 1)));
    // Two null images would have passed the comparison above, so the sketch must also be there.
    EXPECT_FALSE(Shown(d->ImageMedium->Picture()).isNull());
    EXPECT_EQ(d->RichEditPhotoNotes->Lines().Count(), 0);
    const std::string caption = d->Caption();

    Page(d, ComCtrls::TUDBtnType::btNext);  // disabled: nothing moves
    EXPECT_EQ(d->PanelCurrentImage->Caption(), "1 of 1");
    // A button other than the left asks for all photos; this species has none, so no window may
    // open, not even one with the sketch.
    d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbRight, 0, 5, 5);
    EXPECT_EQ(Count("TFPictureDisplay", caption), 0);

    d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbLeft, 0, 5, 5);
    const auto pictures = Windows("TFPictureDisplay", &caption);
    ASSERT_EQ(pictures.size(), 1u);
    auto* window = static_cast<TFPictureDisplay*>(pictures[0]);
    EXPECT_EQ(Shown(window->Image->Picture()), FileImage(Media(kEagleRay, "gif", 1)));
    const Types::TRect area = Forms::Screen().WorkAreaRect();
    // The window must stand in the middle of the work area. Halving odd widths and heights drops a
    // pixel on either side, hence the tolerance of 2.
    EXPECT_NEAR(window->Left() + window->Width() / 2, area.Left + area.Width() / 2, 2);
    EXPECT_NEAR(window->Top() + window->Height() / 2, area.Top + area.Height() / 2, 2);
    Render(d, "detail-window-sketch-only.png");
}

TEST_F(DetailWindow, FamilyTabShowsTheFamilySketchAndPlaysTheFamilySound)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    // Photo 2 is chosen on purpose: the return to the species tab at the end must bring back that
    // photo, and a window that fell back to photo 1 would be caught.
    Page(d, ComCtrls::TUDBtnType::btNext);
    ASSERT_EQ(d->ImageIndex, 1);

    // The same speaker button is pressed on each description tab: here on the species tab, where
    // it opens file index 1, and below on the family tab, where it opens index 0.
    d->ButtonPronunciationClick(d->ButtonPronunciation);
    ChooseDescription(d, 1);
    EXPECT_EQ(d->PCDescText->ActivePage(), d->TSDescFamily);
    EXPECT_EQ(Shown(d->ImageMedium->Picture()), FileImage(Media(kDoctorfish, "gif", 0)));
    d->ButtonPronunciation->Click();
    std::vector<std::string> opened;
    // A log line has the player's name, then ": open " and the path. The mark is 7 characters
    // long, so find() + 7 is where the path begins. Lines without it, such as those for "play",
    // are passed over.
    for (const std::string& line : media_.Log())
        if (line.find(": open ") != std::string::npos)
            opened.push_back(line.substr(line.find(": open ") + 7));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], Media(kDoctorfish, "mp3", 1));
    EXPECT_EQ(opened[1], Media(kDoctorfish, "mp3", 0));
    EXPECT_TRUE(opened[1].ends_with("/001-00.mp3"));
    // The last entry, with the player's name cut off, shows that the family's sound was started
    // after it was opened.
    EXPECT_EQ(media_.Log().back().substr(media_.Log().back().find(": ") + 2), "play");

    // Paging and clicks on the picture do nothing on the family tab.
    Page(d, ComCtrls::TUDBtnType::btNext);
    // Still index 1, photo 2, after the click above: the family tab shows the family's sketch, and
    // a page step there must not move the photo unseen.
    EXPECT_EQ(d->ImageIndex, 1);
    EXPECT_EQ(d->PanelCurrentImage->Caption(), "2 of 10");
    d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_EQ(Count("TFPictureDisplay", d->Caption()), 0);

    ChooseDescription(d, 0);
    EXPECT_EQ(Shown(d->ImageMedium->Picture()), FileImage(Media(kDoctorfish, "jpg", 2)));
}

// The speaker button on the real backend: the name is heard on the sound server, or passes in
// silence without one; either way the play ends and the window stays.
TEST_F(DetailWindow, RealSoundThePronunciationIsHeardOrPassesInSilence)
{
    FG_REQUIRE_SOUND_MODE();
    SoundCheck::RealBackends real;
    // The recording has to run before the button is pressed, or the start of a short sound could
    // be missed.
    SoundCheck::MonitorRecording heard("pronunciation");
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    bool ended = false;
    // Notification is switched on and the handler set before the click, so that the end of even a
    // very short play is reported to this test.
    d->MediaPlayer1().Notify = true;
    d->MediaPlayer1().OnNotify = [&](Classes::TObject*) { ended = true; };
    d->ButtonPronunciation->Click();
    EXPECT_EQ(d->MediaPlayer1().Mode(), MPlayer::TMPModes::mpPlaying);
    // Without a sound server there is nothing to record, so this check is left to the server mode;
    // the end of the play is awaited in either mode.
    if (SoundCheck::Mode() == SoundCheck::TMode::Server) {
        EXPECT_TRUE(heard.HeardSomething()) << "the pronunciation did not reach the sound server";
    }
    ASSERT_TRUE(SoundCheck::WaitFor([&] { return ended; })) << "the pronunciation never ended";
    EXPECT_EQ(d->MediaPlayer1().NotifyValue(), MPlayer::TMPNotifyValues::nvSuccessful);
    EXPECT_TRUE(d->isVisible());
    // A second click plays it again.
    ended = false;
    // Notify is set anew for the second play, as is the custom with this player in the VCL, where
    // it holds for the next command and not for those after it.
    d->MediaPlayer1().Notify = true;
    d->ButtonPronunciation->Click();
    EXPECT_TRUE(SoundCheck::WaitFor([&] { return ended; }));
}

// A taxonomy button searches by the rank of the window's own species and shows the result in the
// browser's search tree. The expected groups come from a separate oracle query on the same rank
// and value.
TEST_F(DetailWindow, EachTaxonomyButtonListsItsRankInTheBrowser)
{
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    struct Case {
        StdCtrls::TButton* button;
        const char* field;
        const char* oracleKey;
    };
    const std::vector<Case> cases = {{d->TaxonomyPage().ButtonTaxClass, "CLASS", "class"},
                                     {d->TaxonomyPage().ButtonTaxOrder, "ORDER", "order"},
                                     {d->TaxonomyPage().ButtonTaxFamily, "FAMILY", "sfamily"},
                                     {d->TaxonomyPage().ButtonTaxGenus, "GENUS", "genus"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string value = Record(kHogfish, c.field);
        // Record above left the table on the Hogfish, which would hide a button that reads the
        // browser's record. Moving it to the Doctorfish makes such a button search for the wrong
        // value.
        ASSERT_TRUE(FindSpeciesByCode(form_, kDoctorfish));  // another window moved the shared record
        // Another page and another sort order are set first, so that the checks for the browser
        // page and for sort order 4 can pass only if this click changed them.
        form_->PCMain->SetActivePage(form_->TSReference);
        form_->Browser.ComboBrowseSort->SetItemIndex(0);
        c.button->Click();
        const SearchResults::Groups groups = SearchResults::TreeGroups(*form_);
        // The oracle takes a small JSON query with a single key, for the order of the shape
        // {"order": "value"}. Its key for the family is "sfamily", which is why the table has a
        // column of its own for these keys.
        EXPECT_EQ(groups, SearchResults::OracleGroups(*form_, std::string(R"({")") + c.oracleKey + R"(": ")" + value + R"("})"));
        // Two empty results would be equal too, so the first group must hold something.
        EXPECT_FALSE(groups[0].empty());
        EXPECT_EQ(form_->PCMain->ActivePage(), form_->TSSpeciesBrowser);
        EXPECT_EQ(form_->Browser.ComboBrowseSort->ItemIndex(), 4);
        // The search by button must leave the four scientific choices of the search page at
        // "Unknown", so that it does not narrow a search the user makes there later.
        EXPECT_EQ(form_->Search().ComboSrchSciClass->Text(), "Unknown");
        EXPECT_EQ(form_->Search().ComboSrchSciOrder->Text(), "Unknown");
        EXPECT_EQ(form_->Search().ComboSrchSciFamily->Text(), "Unknown");
        EXPECT_EQ(form_->Search().ComboSrchSciGenus->Text(), "Unknown");
        EXPECT_TRUE(form_->isVisible());
    }
}

TEST_F(DetailWindow, VideoWindowPlaysTheClipInALoopOverThePicture)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    d->ButtonVideoOpen->Click();
    QCoreApplication::processEvents();
    const auto videos = Windows("TFVideoPanel", &d->Caption());
    ASSERT_EQ(videos.size(), 1u);
    auto* v = static_cast<TFVideoPanel*>(videos[0]);
    // Both corners are taken to screen coordinates, since the video is a window of its own. It
    // must cover the picture panel with its client area, so it is that corner which is compared,
    // not the outer one of the frame.
    const Types::TPoint panel = d->PanelImageMedium->ClientToScreen(Types::Point(0, 0));
    const Types::TPoint client = v->ClientToScreen(Types::Point(0, 0));
    EXPECT_EQ(client.X, panel.X);
    EXPECT_EQ(client.Y, panel.Y);
    EXPECT_EQ(v->TargetRect.Left, panel.X);
    EXPECT_EQ(v->TargetRect.Top, panel.Y);
    EXPECT_EQ(v->ClientWidth(), Frm_video::kClientWidth);
    EXPECT_EQ(v->ClientHeight(), Frm_video::kClientHeight);
    EXPECT_EQ(v->WinMedia->Width(), v->ClientWidth());
    EXPECT_EQ(v->WinMedia->Height(), v->ClientHeight());
    EXPECT_EQ(v->FormStyle(), Forms::TFormStyle::fsStayOnTop);
    EXPECT_TRUE(v->WinMedia->settings().getMode("loop"));
    EXPECT_EQ(v->WinMedia->URL(), Media(kDoctorfish, "mpg", 1));
    EXPECT_TRUE(v->WinMedia->stretchToFit());
    EXPECT_EQ(v->WinMedia->uiMode(), "full");
    // The log of player1 must have the clip opened and the play directly after it.
    const std::vector<std::string> plays = media_.PlaysOf("player1");
    const auto opened = std::find(plays.begin(), plays.end(), "open " + Media(kDoctorfish, "mpg", 1));
    ASSERT_NE(opened, plays.end());
    // An "open" in last place would leave opened + 1 at the end of the list, which must not be
    // read; the ASSERT stops the test before that.
    ASSERT_NE(opened + 1, plays.end());
    EXPECT_EQ(*(opened + 1), "play");

    // The end of the clip starts it again.
    media_.Find("player1")->End();
    QCoreApplication::processEvents();
    EXPECT_EQ(media_.PlaysOf("player1").back(), "play");
    EXPECT_EQ(v->WinMedia->playState(), WinMedia::wmppsPlaying);

    // A larger window keeps the player filling it.
    v->SetBounds(v->Left(), v->Top(), 400, 350);
    EXPECT_EQ(v->WinMedia->Width(), 400);
    EXPECT_EQ(v->WinMedia->Height(), 350);

    // Every click opens one more.
    d->ButtonVideoOpenClick(d->ButtonVideoOpen);
    EXPECT_EQ(Count("TFVideoPanel", d->Caption()), 2);

    // A left click leaves the video open, a right click closes it.
    QPointer<TFVideoPanel> first = v;
    v->WinMediaClick(v->WinMedia, WinMedia::kLeftButton, 0, 10, 10);
    // The posted deletions are run after the left click as well; otherwise a window wrongly closed
    // by it would still seem to be there.
    DeleteClosedWindows();
    EXPECT_FALSE(first.isNull());
    v->WinMediaClick(v->WinMedia, WinMedia::kRightButton, 0, 10, 10);
    DeleteClosedWindows();
    EXPECT_TRUE(first.isNull());
    // Two videos of this species were open, and the right click takes away just the one it was
    // made on.
    EXPECT_EQ(Count("TFVideoPanel", d->Caption()), 1);
}

// Here the file is there and the player fails after the window has opened, so the window stays. In
// the next test the file is missing, and the window must not open in the first place.
TEST_F(DetailWindow, AClipThatCannotPlayLeavesTheVideoWindowOpenAndEmpty)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    d->ButtonVideoOpenClick(d->ButtonVideoOpen);
    media_.Find("player1")->Fail("The file cannot be played");
    QCoreApplication::processEvents();
    const auto videos = Windows("TFVideoPanel", &d->Caption());
    ASSERT_EQ(videos.size(), 1u);
    auto* v = static_cast<TFVideoPanel*>(videos[0]);
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(v->WinMedia->Picture().isNull());
}

// A clip that is not there (its folder gone, the file taken away) is named in a box, as a
// missing picture is; no black video window opens.
TEST_F(DetailWindow, AMissingVideoClipIsNamedAndOpensNoWindow)
{
    TestPaths::ScratchDir clips("detail-clips");
    const std::string kept = form_->DataPaths[MediaFiles::dpVideo];
    // The folder "gone" is not created, so every file in it is missing. The slash at the end is
    // needed because file names are appended to these paths as they are.
    form_->DataPaths[MediaFiles::dpVideo] = (clips.path() / "gone").string() + "/";
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    {
        // The boxes are caught and logged instead of waiting for a user. The inner scope ends this
        // log before the second one is set up below.
        RuntimeHooks::ScriptedMessageBoxes boxes;
        d->ButtonVideoOpenClick(d->ButtonVideoOpen);
        QCoreApplication::processEvents();
        EXPECT_EQ(Count("TFVideoPanel", d->Caption()), 0) << "a black window opened";
        ASSERT_EQ(boxes.Log().size(), 1u);
        // Media is called while the path is changed, so the message must name the file in the
        // missing folder, which is the one the window looked for.
        EXPECT_EQ(boxes.Log()[0].text,
                  "The video clip " + Media(kDoctorfish, "mpg", 1) + " cannot be played: the file does not exist.");
    }
    // Where the clip is, the window opens without a word.
    form_->DataPaths[MediaFiles::dpVideo] = kept;
    RuntimeHooks::ScriptedMessageBoxes none;
    d->ButtonVideoOpenClick(d->ButtonVideoOpen);
    QCoreApplication::processEvents();
    EXPECT_EQ(Count("TFVideoPanel", d->Caption()), 1);
    EXPECT_TRUE(none.Log().empty());
}

// The cascade finds its windows by class and caption. The same setup is closed twice: without Ctrl
// the two pictures and two videos stay, with Ctrl they go, and in both passes everything with
// another caption must remain.
TEST_F(DetailWindow, CtrlCloseClosesEveryPictureAndVideoWindowOfTheSpeciesOnly)
{
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        TFDetail* d = Open(kDoctorfish);
        ASSERT_NE(d, nullptr);
        const std::string caption = d->Caption();
        // The sketch and the photo give two picture windows, and two clicks on the video button
        // give two videos, so a cascade that stopped after the first of a kind would be noticed.
        d->ImageSketchClick(d->ImageSketch);
        d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbLeft, 0, 5, 5);
        d->ButtonVideoOpenClick(d->ButtonVideoOpen);
        d->ButtonVideoOpenClick(d->ButtonVideoOpen);
        EXPECT_EQ(Count("TFPictureDisplay", caption), 2);
        EXPECT_EQ(Count("TFVideoPanel", caption), 2);

        TFDetail* other = Open(kHogfish);
        other->ImageSketchClick(other->ImageSketch);
        // This picture window belongs to no species. It is of the class the cascade closes, but
        // has another caption, so it must survive.
        auto* map = new TFPictureDisplay(nullptr);
        map->SetCaption("Map Window");
        map->Show();
        const std::string otherCaption = other->Caption();

        QPointer<TFDetail> closing = d;
        {
            // Ctrl is held down just for the close: the object presses it while it lives, and a
            // null pointer stands for the pass without it. The block ends before the checks, so
            // the key does not reach the clean-up.
            std::unique_ptr<CtrlHeld> held = ctrl ? std::make_unique<CtrlHeld>() : nullptr;
            d->Close();
        }
        DeleteClosedWindows();
        // Gone, or kept for the next species: hidden and found by no caption.
        EXPECT_TRUE(closing.isNull() || (!closing->isVisible() && closing->Caption().empty()));
        EXPECT_EQ(Count("TFDetail", caption), 0);
        EXPECT_EQ(Count("TFPictureDisplay", caption), ctrl ? 0 : 2);
        EXPECT_EQ(Count("TFVideoPanel", caption), ctrl ? 0 : 2);
        EXPECT_EQ(Count("TFPictureDisplay", otherCaption), 1);
        EXPECT_EQ(Count("TFDetail", otherCaption), 1);
        EXPECT_EQ(Count("TFPictureDisplay", "Map Window"), 1);
        // The second pass needs an empty screen: the two pictures and two videos left by the pass
        // without Ctrl would otherwise add to its own and give 4 where 2 are expected.
        for (const char* cls : {"TFDetail", "TFPictureDisplay", "TFVideoPanel"})
            for (Forms::TCustomForm* w : Windows(cls))
                delete w;
    }
}

// The cascade also starts from a video window, not just from the detail window. Ctrl stays down
// during the whole close, for the windows closed by the cascade too, so the test gets past it only
// if the cascade comes to an end.
TEST_F(DetailWindow, CtrlCloseOfAVideoWindowClosesTheSpeciesWindowsToo)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    const std::string caption = d->Caption();
    d->ImageSketchClick(d->ImageSketch);
    d->ButtonVideoOpenClick(d->ButtonVideoOpen);
    d->ButtonVideoOpenClick(d->ButtonVideoOpen);
    auto* video = Windows("TFVideoPanel", &caption).front();
    {
        CtrlHeld held;
        video->Close();
    }
    DeleteClosedWindows();
    EXPECT_EQ(Count("TFPictureDisplay", caption), 0);
    EXPECT_EQ(Count("TFVideoPanel", caption), 0);
    EXPECT_EQ(Count("TFDetail", caption), 1);  // the detail window is no picture or video
}

TEST_F(DetailWindow, PictureClicksOpenPictureWindowsOfTheSpecies)
{
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    const std::string caption = d->Caption();
    // One step back from photo 1 wraps to photo 3, so the click that follows must open the photo
    // on show and not simply the first.
    Page(d, ComCtrls::TUDBtnType::btPrev);  // photo 3
    d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbLeft, 0, 5, 5);
    auto windows = Windows("TFPictureDisplay", &caption);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(Shown(static_cast<TFPictureDisplay*>(windows[0])->Image->Picture()), FileImage(Media(kHogfish, "jpg", 3)));

    d->ImageSketch->Click();
    windows = Windows("TFPictureDisplay", &caption);
    ASSERT_EQ(windows.size(), 2u);
    // The sketch's window is expected after the photo's: the list gives the older window first.
    EXPECT_EQ(Shown(static_cast<TFPictureDisplay*>(windows[1])->Image->Picture()), FileImage(Media(kHogfish, "gif", 1)));

    // Another button on the picture, or the button, opens all three photos.
    d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbRight, 0, 5, 5);
    // The counts add up: the photo and the sketch make 2, all three photos make 5, and three more
    // by the button make 8. Windows already open are not reused.
    EXPECT_EQ(Count("TFPictureDisplay", caption), 5);
    d->ButtonOpenAll->Click();
    EXPECT_EQ(Count("TFPictureDisplay", caption), 8);
}

TEST_F(DetailWindow, TwoWindowsEachKeepTheirOwnSpecies)
{
    TFDetail* doctor = Open(kDoctorfish);
    TFDetail* hog = Open(kHogfish);
    ASSERT_TRUE(doctor && hog);
    EXPECT_NE(doctor->Caption(), hog->Caption());
    // The Doctorfish's window pages its own ten though the Hogfish's opened after it.
    Page(doctor, ComCtrls::TUDBtnType::btPrev);
    EXPECT_EQ(doctor->PanelCurrentImage->Caption(), "10 of 10");
    EXPECT_EQ(Shown(doctor->ImageMedium->Picture()), FileImage(Media(kDoctorfish, "jpg", 10)));
    Page(hog, ComCtrls::TUDBtnType::btPrev);
    EXPECT_EQ(hog->PanelCurrentImage->Caption(), "3 of 3");
    doctor->ButtonVideoOpenClick(doctor->ButtonVideoOpen);
    EXPECT_EQ(Count("TFVideoPanel", CaptionOf(kDoctorfish)), 1);
    // Neither window moves the browser's record: each reads its own species.
    ASSERT_TRUE(FindSpeciesByCode(form_, kGrunt));
    // Both windows stand on their last photo, so one step forward wraps each to its first: 3 to 1
    // for the Hogfish and 10 to 1 for the Doctorfish.
    Page(hog, ComCtrls::TUDBtnType::btNext);
    Page(doctor, ComCtrls::TUDBtnType::btNext);
    EXPECT_EQ(hog->PanelCurrentImage->Caption(), "1 of 3");
    EXPECT_EQ(doctor->PanelCurrentImage->Caption(), "1 of 10");
    EXPECT_EQ(form_->TableFish().FieldByName("ID")->AsString(), kGrunt);
}
// The browser's table and its large thumbnail belong to what the user is looking at. Each use of a
// detail window is a step of its own, and the browser's species, record number and thumbnail are
// compared after each.
TEST_F(DetailWindow, OpeningPagingAndUsingAWindowLeaveTheBrowsersSpeciesWhereItWas)
{
    // The user looks at the Grunt in the browser, then opens and works the Hogfish's window.
    ShowThumbnail(form_, 99, kGrunt);
    ASSERT_EQ(form_->TableFish().FieldByName("ID")->AsString(), kGrunt);
    const int browsed = form_->TableFish().RecNo();
    const std::string bigThumb = form_->Browser.LabelBigThumbFish->Caption();
    TFDetail* d = Open(kHogfish);
    ASSERT_NE(d, nullptr);
    // The first step is empty, so the state left by opening the window is checked by the same
    // code. The name of the step goes into the trace and tells which one moved the record.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"opened", [] {}},
        {"paged up", [&] { Page(d, ComCtrls::TUDBtnType::btNext); }},
        {"paged down", [&] { Page(d, ComCtrls::TUDBtnType::btPrev); }},
        {"family tab", [&] { ChooseDescription(d, 1); }},
        {"species tab", [&] { ChooseDescription(d, 0); }},
        {"picture clicked", [&] { d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbLeft, 0, 1, 1); }},
        {"all photos", [&] { d->ButtonOpenAllClick(d->ButtonOpenAll); }},
        {"activated", [&] { d->activateWindow(); QCoreApplication::processEvents(); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        QCoreApplication::processEvents();
        EXPECT_EQ(form_->TableFish().FieldByName("ID")->AsString(), kGrunt);
        EXPECT_EQ(form_->TableFish().RecNo(), browsed);
        EXPECT_EQ(form_->Browser.LabelBigThumbFish->Caption(), bigThumb);
    }
    // What the window shows is still the Hogfish's own.
    EXPECT_EQ(d->Caption(), CaptionOf(kHogfish));
    EXPECT_EQ(d->PanelCurrentImage->Caption(), "1 of 3");
    EXPECT_EQ(Count("TFPictureDisplay", CaptionOf(kHogfish)), 4);  // the picture, then its three photos
}


TEST_F(DetailWindow, KeepsItsWidthAndGrowsOnlyInHeight)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ClientWidth(), Frm_detail::kClientWidth);
    EXPECT_EQ(d->ClientHeight(), Frm_detail::kClientHeight);
    // The gap under the description is noted first: if it is the same after the window grows, the
    // description has taken up the added height and did not just stay at its place.
    const int width = d->Width(), descBottomGap = d->ClientHeight() - d->PCDescText->Top() - d->PCDescText->Height();
    // Both directions are asked for at once. The 100 pixels of width must be refused and the 120
    // of height granted in full, so the client height grows by exactly 120.
    d->SetBounds(d->Left(), d->Top(), width + 100, d->Height() + 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(d->Width(), width);
    EXPECT_EQ(d->ClientHeight(), Frm_detail::kClientHeight + 120);
    EXPECT_EQ(d->ClientHeight() - d->PCDescText->Top() - d->PCDescText->Height(), descBottomGap);
    EXPECT_GT(d->RichEditDescSpecies->Height(), 141 + 100);
    // Far too small on purpose: the width must hold against shrinking too, and the height must
    // stop at its minimum.
    d->SetBounds(d->Left(), d->Top(), width - 100, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(d->Width(), width);
    EXPECT_EQ(d->ClientHeight(), Frm_detail::kMinClientHeight);
}

TEST_F(DetailWindow, RendersPhotoFactsAndDescription)
{
    TFDetail* d = Open(kDoctorfish);
    ASSERT_NE(d, nullptr);
    const QImage shot = Render(d, "detail-window.png");
    // The checks below take positions in the window as pixel positions in the shot, which holds
    // only while the shot has the window's own size.
    ASSERT_EQ(shot.width(), Frm_detail::kClientWidth);
    // The photo fills the picture's middle (the panel around it is black).
    const QPoint picture = d->ImageMedium->mapTo(d, QPoint(d->ImageMedium->width() / 2, d->ImageMedium->height() / 2));
    EXPECT_NE(shot.pixel(picture), qRgb(0, 0, 0));
    // The sample photos are as large as the picture: it shows each pixel for pixel, the first
    // and, paged to, the next and back again.
    const QRect photoArea(d->ImageMedium->mapTo(d, QPoint(0, 0)), d->ImageMedium->size());
    EXPECT_EQ(shot.copy(photoArea), FileImage(Media(kDoctorfish, "jpg", 1)));
    // One step forward and one back: the second shot must show photo 1 again, so a picture area
    // that was not repainted after paging would fail on one of the two.
    for (auto [button, photo] : {std::pair{ComCtrls::TUDBtnType::btNext, 2}, std::pair{ComCtrls::TUDBtnType::btPrev, 1}}) {
        Page(d, button);
        EXPECT_EQ(Render(d, "detail-window-paged.png").copy(photoArea), FileImage(Media(kDoctorfish, "jpg", photo))) << photo;
    }
    // The description: white paper with dark text on it.
    const QRect text(d->RichEditDescSpecies->mapTo(d, QPoint(0, 0)), d->RichEditDescSpecies->size());
    int white = 0, dark = 0;
    for (int y = text.top(); y < text.bottom(); ++y)
        for (int x = text.left(); x < text.right(); ++x) {
            // Gray above 245 counts as paper and below 100 as ink. The smoothed edges of the
            // letters lie between and count as neither.
            const int g = qGray(shot.pixel(x, y));
            white += g > 245;
            dark += g < 100;
        }
    // More than half of the area must be paper and over 200 pixels ink, so an all-black box fails
    // on the first check and an empty white one on the second.
    EXPECT_GT(white, text.width() * text.height() / 2);
    EXPECT_GT(dark, 200);
    // The facts: bold titles in their frame.
    const QRect facts(d->LabelFactsTitles->mapTo(d, QPoint(0, 0)), d->LabelFactsTitles->size());
    int ink = 0;
    for (int y = facts.top(); y < facts.bottom(); ++y)
        for (int x = facts.left(); x < facts.right(); ++x)
            ink += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(ink, 100);
    // Each row of tabs fits its control without scroll arrows; the button row sits right of
    // the description tabs, clear of them.
    for (ComCtrls::TPageControl* pages : {d->PCFishFacts, d->PCDescText}) {
        QTabBar* bar = pages->findChild<QTabBar*>();
        // The right edge of the last tab tells the width of the whole row; beyond the width of the
        // control, Qt would add its scroll arrows.
        EXPECT_LE(bar->tabRect(bar->count() - 1).right(), pages->Width()) << pages->Name();
    }
    QTabBar* tabs = d->PCDescText->findChild<QTabBar*>();
    // The tab's edge is measured within its row and has to be brought to the window's coordinates
    // before it can be compared with the button's left edge.
    const int tabsRight = tabs->mapTo(d, tabs->tabRect(tabs->count() - 1).topRight()).x();
    EXPECT_LT(tabsRight, d->ButtonDescPrint->Left());
}

// The Taxonomy tab's controls and the family description's edit are made, and the photo notes
// filled, when their tab is first shown; a window that did all of it before it showed must
// look the same, pixel for pixel, on each tab.
TEST_F(DetailWindow, TabsMadeOnFirstShowingLookLikeTabsMadeAtOnce)
{
    TFDetail* later = Open(kDoctorfish);
    ASSERT_NE(later, nullptr);
    // The controls are looked up by object name and not through the accessors, since the accessors
    // would make them and spoil the comparison.
    EXPECT_EQ(later->findChild<QObject*>("ButtonTaxGenus"), nullptr);
    EXPECT_EQ(later->findChild<QObject*>("RichEditDescFamily"), nullptr);
    // This window is built directly, with its code set before Show(), as showing it loads the
    // species. It has no owner; TearDown finds it in the screen's list and deletes it.
    auto* atOnce = new TFDetail(nullptr);
    atOnce->Code = kDoctorfish;
    // The two accessors are called just for their effect: they make the controls before the window
    // is shown.
    atOnce->TaxonomyPage();
    atOnce->RichEditDescFamily();
    atOnce->Show();
    atOnce->LoadPhotoNotes();
    QCoreApplication::processEvents();

    struct Case {
        const char* name;
        int factsTab, descriptionTab;
    };
    // The first case makes the taxonomy controls in the later window, the second its family edit,
    // and the third shows both together once they are made. The last fills the photo notes.
    for (const Case& c : std::vector<Case>{{"taxonomy", 1, 0}, {"family", 0, 1}, {"both", 1, 1}, {"notes", 3, 0}}) {
        SCOPED_TRACE(c.name);
        QImage shots[2];
        int i = 0;
        for (TFDetail* d : {later, atOnce}) {
            d->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(c.factsTab);
            ChooseDescription(d, c.descriptionTab);
            // Only one window is active at a time, and an active one can be drawn differently from
            // an inactive one, so each is made active before its own shot.
            QApplication::setActiveWindow(d);
            shots[i] = Render(d, std::string("detail-tabs-") + c.name + (i ? "-at-once.png" : "-later.png"));
            ++i;
        }
        // Two failed shots would be equal, so they must not be null.
        ASSERT_FALSE(shots[0].isNull());
        EXPECT_EQ(shots[0], shots[1]);
    }
    // What the made tabs show, on the window that made them late.
    EXPECT_NE(later->findChild<QObject*>("ButtonTaxGenus"), nullptr);
    EXPECT_EQ(later->TaxonomyPage().LabelTaxonomyData->Caption(), atOnce->TaxonomyPage().LabelTaxonomyData->Caption());
    EXPECT_FALSE(later->RichEditDescFamily().Document()->isEmpty());
}

TEST_F(DetailWindow, EveryBrowserPathOpensADetailWindow)
{
    // The five trees: a double click on a species.
    form_->Search().SearchTaxonomyRank(2);  // fills the results tree
    const std::array<THETreeView*, 5> trees = {form_->Browser.TreeBrowserByAlpha, form_->Browser.TreeBrowserBySciAlpha,
                                               form_->Browser.TreeBrowserByFamily, form_->Browser.TreeBrowserByGroup,
                                               form_->Browser.TreeBrowserBySearch};
    for (THETreeView* tree : trees) {
        SCOPED_TRACE(tree->Name());
        TTreeNode* node = tree->Items()->GetFirstNode();
        // Nodes with image 0 are passed over, as they are not species; the walk stops at the first
        // node with another image.
        while (node && node->ImageIndex() == 0)
            node = node->GetNext();
        ASSERT_NE(node, nullptr);
        tree->SetSelected(node);
        const std::string caption = CaptionOf(FishNames::SpeciesCode(node->Text()));
        // The same species may come first in more than one tree, so each double click is measured
        // against the count just before it.
        const int before = Count("TFDetail", caption);
        ASSERT_TRUE(tree->OnDblClick);
        tree->OnDblClick(tree);
        EXPECT_EQ(Count("TFDetail", caption), before + 1);
    }
    // A user's double click with the mouse on "Doctorfish", twice: two windows.
    const std::string doctor = CaptionOf(kDoctorfish);
    // Setting the index in code does not tell the browser of a choice, so ChooseSort is called as
    // the box would do it. This brings the alphabetical tree on show, which the mouse events below
    // need.
    form_->Browser.ComboBrowseSort->SetItemIndex(0);
    form_->Browser.ChooseSort(form_->Browser.ComboBrowseSort);
    form_->Show();
    for (int i = 0; i < 2; ++i) {
        for (TTreeNode* n = form_->Browser.TreeBrowserByAlpha->Items()->GetFirstNode(); n; n = n->GetNext())
            if (n->Text() == "Doctorfish") {
                form_->Browser.TreeBrowserByAlpha->SetSelected(n);
                n->MakeVisible();
            }
        auto* tree = form_->Browser.TreeBrowserByAlpha->findChild<QTreeWidget*>();
        ASSERT_NE(tree, nullptr);
        QCoreApplication::processEvents();
        // The centre of the current item is taken after the events have run, when the selected
        // node has been scrolled into view. An empty rectangle would mean that it is not visible
        // and that the click would miss it.
        const QPoint at = tree->visualItemRect(tree->currentItem()).center();
        ASSERT_FALSE(tree->visualItemRect(tree->currentItem()).isEmpty());
        // Qt reports a double click as press, release, double click and release. On a release the
        // button is no longer among those held down, hence NoButton in that place.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tree->viewport(), &e);
        }
        // This count starts from zero, so it also relies on none of the five trees above having
        // opened a Doctorfish window.
        EXPECT_EQ(Count("TFDetail", doctor), i + 1);
    }
    for (Forms::TCustomForm* w : Windows("TFDetail", &doctor))
        Render(w, "detail-window-from-browser.png");

    // The thumbnails: a left click opens the detail window, another button the photos.
    form_->Browser.ThumbCodes = {kGrunt, kHogfish, kEagleRay};
    form_->Browser.ImageThumbs[0]->OnMouseUp(form_->Browser.ImageThumbs[0], Controls::TMouseButton::mbLeft, 0, 1, 1);
    form_->Browser.ImageThumbs[1]->OnMouseUp(form_->Browser.ImageThumbs[1], Controls::TMouseButton::mbLeft, 0, 1, 1);
    form_->Browser.ImageThumbs[2]->OnMouseUp(form_->Browser.ImageThumbs[2], Controls::TMouseButton::mbLeft, 0, 1, 1);
    EXPECT_EQ(Count("TFDetail", CaptionOf(kGrunt)), 1);
    EXPECT_EQ(Count("TFDetail", CaptionOf(kHogfish)), 1);
    EXPECT_EQ(Count("TFDetail", CaptionOf(kEagleRay)), 1);
    form_->Browser.ImageThumbs[0]->OnMouseUp(form_->Browser.ImageThumbs[0], Controls::TMouseButton::mbRight, 0, 1, 1);
    // The Grunt has a single photo, so opening all its photos gives one picture window, and the
    // number of its detail windows stays as it was.
    EXPECT_EQ(Count("TFPictureDisplay", CaptionOf(kGrunt)), 1);
    EXPECT_EQ(Count("TFDetail", CaptionOf(kGrunt)), 1);

    // The large thumbnail: its picture and each of its nine labels.
    form_->Browser.LabelBigThumbFish->SetCaption(kHogfish);
    form_->Browser.ImageThumbBig->OnMouseUp(form_->Browser.ImageThumbBig, Controls::TMouseButton::mbLeft, 0, 1, 1);
    EXPECT_EQ(Count("TFDetail", CaptionOf(kHogfish)), 2);
    std::vector<StdCtrls::TLabel*> labels = {form_->Browser.LabelThumbCommonName, form_->Browser.LabelThumbSciName,
                                             form_->Browser.LabelThumbSize, form_->Browser.LabelThumbDepth,
                                             form_->Browser.LabelThumbAbundance};
    labels.insert(labels.end(), form_->Browser.LabelBigThumbCaptions.begin(), form_->Browser.LabelBigThumbCaptions.end());
    for (StdCtrls::TLabel* label : labels)
        label->Click();
    // Each label must open one more window: with nine labels after the 2 already there, that makes
    // 11.
    EXPECT_EQ(Count("TFDetail", CaptionOf(kHogfish)), 2 + static_cast<int>(labels.size()));
    // Nothing chosen yet: nothing opens.
    form_->Browser.LabelBigThumbFish->SetCaption(kNoSpecies);
    form_->Browser.LabelThumbSciName->Click();
    EXPECT_EQ(Count("TFDetail", CaptionOf(kHogfish)), 2 + static_cast<int>(labels.size()));
}

TEST_F(DetailWindow, AnUnknownCodeIsRefusedAndOpensNothing)
{
    const std::size_t before = Windows("TFDetail").size();
    // A well-formed code of no species, an empty code, and the beginning of a real one: a search
    // by the first characters would take "001-0" for 001-01.
    for (const char* code : {"999-99", "", "001-0"}) {
        SCOPED_TRACE(code);
        try {
            OpenSpeciesDetail(form_, code);
            // Reached when no exception came; the test then fails here but still goes on to the
            // other codes.
            ADD_FAILURE() << "opened";
        } catch (const Exceptions::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("not in the species table"), std::string::npos) << e.what();
        }
        // A window that was made before the code was refused might still wait for its deletion, so
        // that is run first. The count takes in hidden windows, so a leftover out of sight would
        // be found.
        DeleteClosedWindows();
        EXPECT_EQ(Windows("TFDetail").size(), before);
    }
}

TEST_F(DetailWindow, AnUnreadableDescriptionShowsWhyAndTheRestStillShows)
{
    TestPaths::ScratchDir texts("detail-texts");
    const std::filesystem::path source = form_->DataPaths[MediaFiles::dpText];
    // The folder gets just two texts: the family's for the Doctorfish and the species' own for the
    // Hogfish. Each of the two species thus lacks one text and has the other.
    for (const char* name : {"001-00.rtf", "020-01.rtf"})
        std::filesystem::copy_file(source / name, texts.path() / name);
    form_->DataPaths[MediaFiles::dpText] = texts.path().string() + "/";
    struct Case {
        const char* code;
        bool speciesText, familyText;
    };
    for (const Case& c : std::vector<Case>{{kDoctorfish, false, true}, {kHogfish, true, false}}) {
        SCOPED_TRACE(c.code);
        TFDetail* d = Open(c.code);
        ASSERT_NE(d, nullptr);
        d->PCDescText->findChild<QTabBar*>()->setCurrentIndex(1);  // the family text is read when shown
        const std::string species = d->RichEditDescSpecies->Document()->toPlainText().toStdString();
        const std::string family = d->RichEditDescFamily().Document()->toPlainText().toStdString();
        const std::string missingSpecies = Media(c.code, "rtf", 1), missingFamily = Media(c.code, "rtf", 0);
        // The path of a missing text must appear in its edit, and must not appear when the text
        // was read. The two sides are compared as truth values, so one line checks both cases.
        EXPECT_EQ(species.find(missingSpecies) != std::string::npos, !c.speciesText) << species;
        EXPECT_EQ(family.find(missingFamily) != std::string::npos, !c.familyText) << family;
        EXPECT_FALSE(species.empty());
        EXPECT_FALSE(family.empty());
        // The steps after the descriptions ran.
        EXPECT_EQ(d->PanelCurrentImage->Caption(), "1 of " + Record(c.code, "IMAGES"));
        EXPECT_FALSE(d->TaxonomyPage().LabelTaxonomyData->Caption().empty());
        EXPECT_FALSE(Shown(d->ImageMedium->Picture()).isNull());
        EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crDefault);
    }
}

// A photo or sketch that cannot be loaded (its folder missing, the file damaged) shows the
// placeholder, which says so and names the file, never a black or empty picture; a click on
// it opens no picture window, and a box says which file and why.
TEST_F(DetailWindow, APictureThatCannotBeLoadedShowsThePlaceholderAndOpensNoWindow)
{
    TestPaths::ScratchDir pictures("detail-pictures");
    // The file has the right name but is no picture, so it is found and then fails in decoding,
    // unlike the files in the folder that does not exist.
    std::ofstream(pictures.path() / "020-01-01.jpg") << "not a jpeg";  // Hogfish's first photo, damaged
    struct Case {
        const char* what;
        MediaFiles::TDataPath folder;
        std::string replacement;  // where the folder now points
        const char* code;
        std::string file;  // the file the placeholder names
        std::string why;
    };
    // The reason is left empty for the damaged photo, so that the test does not depend on the
    // decoder's own wording; the box is then checked up to the colon and the space after it.
    const std::vector<Case> cases = {
        {"a missing photo folder", MediaFiles::dpPhoto, (pictures.path() / "gone").string() + "/", kGrunt,
         "016-05-01.jpg", "the file does not exist"},
        {"a damaged photo", MediaFiles::dpPhoto, pictures.path().string() + "/", kHogfish, "020-01-01.jpg", ""},
        {"a missing sketch folder", MediaFiles::dpSketch, (pictures.path() / "gone").string() + "/", kEagleRay,
         "022-01-00.gif", "the file does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = form_->DataPaths[c.folder];
        form_->DataPaths[c.folder] = c.replacement;
        RuntimeHooks::ScriptedMessageBoxes boxes;
        TFDetail* d = Open(c.code);
        ASSERT_NE(d, nullptr);
        const QImage shown = Shown(d->ImageMedium->Picture());
        // The placeholder has the path drawn into it, so equal pixels also show that it names the
        // right file.
        EXPECT_EQ(shown, ImageLoader::PlaceholderFor(c.replacement + c.file)->ToImage().convertToFormat(QImage::Format_RGB32));
        EXPECT_NE(qGray(shown.pixel(shown.width() / 4, shown.height() / 4)), 0) << "a black picture";
        Render(d, std::string("detail-placeholder-") + c.code + ".png");
        const std::string caption = d->Caption();
        d->ImageMediumMouseUp(d->ImageMedium, Controls::TMouseButton::mbLeft, 0, 5, 5);
        EXPECT_EQ(Count("TFPictureDisplay", caption), 0) << "a window opened on nothing";
        // The log was set up before the window was opened, so a count of one also says that
        // opening raised no box: the single box comes from the click.
        ASSERT_EQ(boxes.Log().size(), 1u);
        // rfind with position 0 finds the text only at the very start, so this checks how the
        // message begins and leaves its end free.
        EXPECT_EQ(boxes.Log()[0].text.rfind("The picture " + c.replacement + c.file + " cannot be shown: " + c.why, 0), 0u)
            << boxes.Log()[0].text;
        // The window is closed before the folder is put back. It may be kept and shown again for
        // the next species, so the later cases also check the placeholder in a window that has
        // been used.
        d->Close();
        DeleteClosedWindows();
        form_->DataPaths[c.folder] = kept;
    }
}

// The window closed last is kept and shown again for the next species; it must show what a
// new window of that species shows, pixel for pixel, on each tab, although it was paged,
// scrolled, made taller, left on other tabs and had its Taxonomy, Family, Sketch and Photo
// Notes tabs made.  Species with and without photos follow each other.
TEST_F(DetailWindow, AKeptWindowShowsWhatANewWindowShows)
{
    struct Case {
        const char* used;
        const char* next;
    };
    struct Tabs {
        const char* name;
        int factsTab, descriptionTab;
    };
    // "first" is the window as it opens, before any tab is chosen. The others then walk through
    // the tabs, and "facts" comes back to the opening tabs after all of them have been shown.
    const std::vector<Tabs> tabs = {{"first", 0, 0}, {"taxonomy", 1, 0}, {"family", 0, 1},
                                    {"sketch", 2, 0}, {"notes", 3, 1}, {"facts", 0, 0}};
    auto scrollToEnd = [](RichEdit::TRichEdit& edit) {
        QScrollBar* bar = edit.Editor()->verticalScrollBar();
        bar->setValue(bar->maximum());
    };
    // The pairs form a chain: from photos to photos, from photos to none, and from none back to
    // photos. The last two make the sketch and notes tabs vanish and come back in the same window.
    for (const Case& c : std::vector<Case>{{kDoctorfish, kHogfish}, {kHogfish, kEagleRay}, {kEagleRay, kDoctorfish}}) {
        SCOPED_TRACE(std::string(c.used) + " then " + c.next);
        TFDetail* used = Open(c.used);
        ASSERT_NE(used, nullptr);
        // Each visible tab is shown once, so that its contents are made and could remain behind.
        // The Eagle Ray's sketch and notes tabs are hidden and are passed over.
        for (int tab = 1; tab < 4; ++tab)
            if (used->PCFishFacts->Pages(tab)->TabVisible())
                used->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(tab);
        // One step back puts the photo index at the last photo, so an index that was not set back
        // to 0 would show in the next species.
        if (used->UpDownImages->Enabled())
            Page(used, ComCtrls::TUDBtnType::btPrev);
        scrollToEnd(*used->RichEditDescSpecies);
        ChooseDescription(used, 1);
        scrollToEnd(used->RichEditDescFamily());
        used->PCFishFacts->findChild<QTabBar*>()->setFocus();
        used->SetBounds(used->Left(), used->Top(), used->Width(), used->Height() + 60);
        QCoreApplication::processEvents();
        const std::string usedCaption = used->Caption();
        QPointer<TFDetail> kept = used;
        used->Close();
        DeleteClosedWindows();
        // After the deletions have run, the window must still exist, hidden and without its
        // caption, so that neither a search by caption nor a cascade takes it for an open one.
        ASSERT_FALSE(kept.isNull());
        EXPECT_FALSE(kept->isVisible());
        EXPECT_EQ(Count("TFDetail", usedCaption), 0);
        EXPECT_EQ(Forms::FindWindow("TFDetail", usedCaption), nullptr);

        TFDetail* reused = Open(c.next);
        ASSERT_EQ(reused, used);
        // Built directly and not through Open, so it is certain to be a new window. Code and
        // Species must be set before Show(), which loads from them.
        auto* fresh = new TFDetail(nullptr);
        fresh->Code = c.next;
        fresh->Species = form_;
        fresh->Show();
        QCoreApplication::processEvents();
        EXPECT_EQ(reused->Caption(), CaptionOf(c.next));
        EXPECT_EQ(reused->Caption(), fresh->Caption());
        EXPECT_EQ(reused->ClientHeight(), fresh->ClientHeight());
        EXPECT_EQ(reused->PanelCurrentImage->Caption(), fresh->PanelCurrentImage->Caption());
        EXPECT_EQ(reused->ImageIndex, 0);
        EXPECT_EQ(Shown(reused->ImageMedium->Picture()), Shown(fresh->ImageMedium->Picture()));
        for (const Tabs& t : tabs) {
            SCOPED_TRACE(t.name);
            // The Eagle Ray has no sketch or notes tab to compare, so those two are left out for
            // it.
            if (!fresh->PCFishFacts->Pages(t.factsTab)->TabVisible())
                continue;
            QImage shots[2];
            int i = 0;
            for (TFDetail* d : {reused, fresh}) {
                // For "first" no tab is chosen, so the shot shows on which tabs the kept window
                // opens by itself.
                if (t.name != std::string("first")) {
                    d->PCFishFacts->findChild<QTabBar*>()->setCurrentIndex(t.factsTab);
                    ChooseDescription(d, t.descriptionTab);
                }
                QApplication::setActiveWindow(d);
                shots[i] = Render(d, std::string("detail-kept-") + c.next + "-" + t.name + (i ? "-new.png" : "-kept.png"));
                ++i;
            }
            EXPECT_EQ(reused->PCFishFacts->ActivePageIndex(), fresh->PCFishFacts->ActivePageIndex());
            EXPECT_EQ(reused->PCDescText->ActivePageIndex(), fresh->PCDescText->ActivePageIndex());
            EXPECT_EQ(reused->RichEditDescSpecies->Editor()->verticalScrollBar()->value(), 0);
            ASSERT_FALSE(shots[0].isNull());
            if (t.name == std::string("sketch")) {
                // Qt's smooth scaling of the stretched sketch was seen to differ in its last
                // column between the two windows now and then (after other tests had run): the
                // sketch is compared by its picture, the rest of the tab by its pixels.
                EXPECT_EQ(Shown(reused->ImageSketch->Picture()), Shown(fresh->ImageSketch->Picture()));
                EXPECT_FALSE(Shown(reused->ImageSketch->Picture()).isNull());
                // The area of the sketch is painted over with the same colour in both shots, so
                // that the comparison below covers the rest of the tab. QRect's bottom() and
                // right() are the last row and column inside it, hence the <= in the loops.
                const QRect sketch(reused->ImageSketch->mapTo(reused, QPoint(0, 0)), reused->ImageSketch->size());
                for (QImage& shot : shots)
                    for (int y = sketch.top(); y <= sketch.bottom(); ++y)
                        for (int x = sketch.left(); x <= sketch.right(); ++x)
                            shot.setPixel(x, y, qRgb(255, 0, 255));
            }
            EXPECT_EQ(shots[0], shots[1]);
        }
        EXPECT_EQ(LinesOf(reused->RichEditPhotoNotes->Lines()), LinesOf(fresh->RichEditPhotoNotes->Lines()));
        EXPECT_EQ(Shown(reused->ImageSketch->Picture()), Shown(fresh->ImageSketch->Picture()));
        // The new one goes, the kept one is kept again for the next case.
        QPointer<TFDetail> gone = fresh;
        // The order matters: the window closed first is the one kept. Closing the reused one first
        // keeps it for the next case, and the new one is then deleted.
        reused->Close();
        fresh->Close();
        DeleteClosedWindows();
        EXPECT_TRUE(gone.isNull());
        EXPECT_FALSE(kept.isNull());
    }
}

// One window at most is kept: the first of several closed; a kept window comes back once,
// and a window kept while the sound played stops it.
TEST_F(DetailWindow, OnlyOneClosedWindowIsKept)
{
    TFDetail* a = Open(kDoctorfish);
    TFDetail* b = Open(kHogfish);
    TFDetail* c = Open(kGrunt);
    ASSERT_TRUE(a && b && c);
    // The sound is started in the window that will be the one kept. Deletion does not end its
    // play, so the close itself has to stop it.
    a->ButtonPronunciation->Click();
    ASSERT_EQ(a->MediaPlayer1().Mode(), MPlayer::TMPModes::mpPlaying);
    QPointer<TFDetail> pa = a, pb = b, pc = c;
    // The first window closed takes the one free place; the other two find it taken and are
    // deleted.
    for (TFDetail* d : {a, b, c})
        d->Close();
    DeleteClosedWindows();
    EXPECT_FALSE(pa.isNull());
    EXPECT_TRUE(pb.isNull());
    EXPECT_TRUE(pc.isNull());
    EXPECT_NE(a->MediaPlayer1().Mode(), MPlayer::TMPModes::mpPlaying);
    EXPECT_EQ(Windows("TFDetail").size(), 1u);
    TFDetail* again = Open(kEagleRay);
    // The kept window comes back although it showed the Doctorfish before: it is reused for
    // whatever species is asked for next.
    EXPECT_EQ(again, a);
    TFDetail* another = Open(kGrunt);
    // The kept window is in use again by now, so this call must make a new one and not take it
    // away from the Eagle Ray.
    EXPECT_NE(another, a);
    EXPECT_EQ(Count("TFDetail", CaptionOf(kEagleRay)), 1);
    EXPECT_EQ(Count("TFDetail", CaptionOf(kGrunt)), 1);
}

}  // namespace DetailWindowTestSource
