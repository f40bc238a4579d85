// The tray icon through a recording shell: the order of mouse events, when the popup menu
// opens, the default item of a double click, the tip and balloon cuts, the image cycle, the
// icon identifier, the re-add when the desktop's tray comes back (which leaves the main form
// alone), the shared minimise hook whatever order icons go in, the shell's failures, and the
// icon's properties read from and written to a window resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents_TrayIcon.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/forms/Forms.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitTrayIconTestSource {

using namespace kitComponents;

namespace {

// One request as the shell received it. Data is held by value, so an entry keeps what was sent at
// that moment even when the icon changes afterwards.
struct TShellCall {
    TkitTrayRequest Request;
    TkitNotifyIconData Data;
};

// The desktop as a log: adds of a shown icon and modifies or deletes of a missing one are
// refused, as the desktop does.
class TRecordingShell : public TkitTrayShell {
public:
    // The log belongs to the fixture and is held by reference, so this shell may not be used after
    // the fixture has gone. TearDown swaps it out before calls_ is destroyed.
    explicit TRecordingShell(std::vector<TShellCall>& log) : log_(log) {}
    bool NotifyIcon(TkitTrayRequest request, const TkitNotifyIconData& data) override
    {
        // The flag is cleared before the throw, so exactly one request fails and the next gets an
        // ordinary answer. The failed request never reaches the log.
        if (FailNext) {
            FailNext = false;
            throw std::runtime_error("shell gone");
        }
        // Logged before the answer is worked out, so refused requests are in the log as well. A
        // test that wants to know what is really in the tray must look at Shown().
        log_.push_back({request, data});
        // An icon is known by its window and identifier together: identifier 5 in two windows
        // makes two icons, and a new identifier for the same window is a different icon.
        const auto key = std::make_pair(data.Window, data.ID);
        switch (request) {
        case TkitTrayRequest::NIM_ADD: return Shown().insert(key).second;
        case TkitTrayRequest::NIM_MODIFY: return Shown().contains(key);
        case TkitTrayRequest::NIM_DELETE: return Shown().erase(key) > 0;
        }
        // Reached only by a request value outside the three cases above, which counts as refused.
        return false;
    }
    // The icons in the tray at present. It is static because the tests hand the shell over to
    // kitSetTrayShell and keep no pointer to it. It therefore outlasts a single test, and SetUp
    // has to empty it.
    static std::set<std::pair<TMessageWindow*, int>>& Shown()
    {
        static std::set<std::pair<TMessageWindow*, int>> shown;
        return shown;
    }
    // Makes the next request throw. SetUp does not reset it, so a test that sets it needs a
    // request that uses it up, or the failure moves on to a later test.
    static inline bool FailNext = false;

private:
    std::vector<TShellCall>& log_;
};

// Gives each test an empty tray, a recording shell and a fresh application whose form main_ is
// already shown. The shell goes in before the application is built, and in TearDown it comes out
// after the application has been destroyed, so tray requests made at either end land in calls_ and
// not on the desktop.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRecordingShell::Shown().clear();
        // The shell in use until now comes back as the result and is kept, so that TearDown can
        // reinstall it.
        previous_ = kitSetTrayShell(std::make_unique<TRecordingShell>(calls_));
        Forms::DestroyApplication();
        Forms::Application().CreateForm(main_);
        main_->Show();
    }
    void TearDown() override
    {
        // Must come before the shell is swapped back: icons owned by main_ may still be alive
        // here, and what they send while being freed belongs in the recording shell.
        Forms::DestroyApplication();
        kitSetTrayShell(std::move(previous_));
    }

    // Plays the desktop's part: the identifier travels in the second field and the mouse message
    // in the third. The identifier is read from the icon at the time of the call, so the message
    // still fits after SetIconID.
    static void Notify(TkitTrayIcon& icon, intptr_t code)
    {
        TMessage m{WM_TRAYICONNOTIFY, static_cast<uintptr_t>(icon.IconID()), code, 0};
        icon.WindowHandle()->Send(m);
    }
    // The events of icon as words, in order.
    void Record(TkitTrayIcon& icon)
    {
        // Buttons other than the left one are logged as "rdown" and "rup". The shift state is kept
        // for presses only, so shifts_[0] belongs to the first press and not to the first event.
        // The handlers capture the fixture, which outlives the icons of its tests.
        icon.OnMouseDown = [this](Classes::TObject*, Controls::TMouseButton b, Controls::TShiftState s, int, int) {
            events_.push_back(b == Controls::TMouseButton::mbLeft ? "down" : "rdown");
            shifts_.push_back(s);
        };
        icon.OnMouseUp = [this](Classes::TObject*, Controls::TMouseButton b, Controls::TShiftState, int, int) {
            events_.push_back(b == Controls::TMouseButton::mbLeft ? "up" : "rup");
        };
        icon.OnClick = [this](Classes::TObject*) { events_.push_back("click"); };
        icon.OnDblClick = [this](Classes::TObject*) { events_.push_back("dblclick"); };
        icon.OnPopupMenu = [this](Classes::TObject*) { events_.push_back("popup"); };
        icon.OnShow = [this](Classes::TObject*) { events_.push_back("show"); };
        icon.OnHide = [this](Classes::TObject*) { events_.push_back("hide"); };
        icon.OnMinimize = [this](Classes::TObject*) { events_.push_back("minimize"); };
    }
    // Counts requests made, whether or not the shell accepted them.
    int Count(TkitTrayRequest request) const
    {
        return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                              [&](const TShellCall& c) { return c.Request == request; }));
    }

    // Grows with each request, so a reference into it holds only until the icon next talks to the
    // shell.
    std::vector<TShellCall> calls_;
    std::unique_ptr<TkitTrayShell> previous_;
    Forms::TForm* main_ = nullptr;
    std::vector<std::string> events_;
    std::vector<Controls::TShiftState> shifts_;
};

// One flat colour over the whole bitmap, so that reading a single pixel is enough to tell which
// image an icon shows.
std::unique_ptr<Graphics::TBitmap> Swatch(QRgb colour)
{
    auto b = std::make_unique<Graphics::TBitmap>();
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    b->SetImage(image);
    return b;
}

}  // namespace

// A click needs a press before its release. Press, release, release gives "down", "up", "click"
// and then a lone "up", because the first release has used up the press.
TEST_F(TrayIconTest, LeftClickGivesDownUpClickAndAReleaseAloneNoClick)
{
    TkitTrayIcon icon(main_);
    Record(icon);
    icon.SetVisible(true);
    Notify(icon, WM_LBUTTONDOWN);
    Notify(icon, WM_LBUTTONUP);
    Notify(icon, WM_LBUTTONUP);
    EXPECT_EQ(events_, (std::vector<std::string>{"show", "down", "up", "click", "up"}));
    ASSERT_FALSE(shifts_.empty());
    EXPECT_TRUE(shifts_[0] & Controls::ssLeft);

    // Switched off: nothing reacts, and the icon stays.
    events_.clear();
    // Disabling mutes the mouse only. The icon keeps its place in the tray, hence the one entry
    // still in Shown().
    icon.SetEnabled(false);
    Notify(icon, WM_LBUTTONDOWN);
    Notify(icon, WM_LBUTTONUP);
    Notify(icon, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(icon.Visible());
    EXPECT_EQ(TRecordingShell::Shown().size(), 1u);
}

// The icon is never made visible here: mouse messages are handled whether or not it is in the
// tray.
TEST_F(TrayIconTest, PopupOpensOnRightReleaseAndOnLeftOnlyWhenAsked)
{
    Menus::ScriptedPopups popups;
    Menus::TPopupMenu menu(main_);
    auto* item = new Menus::TMenuItem(&menu);
    item->Caption = "Open";
    menu.Items().Add(item);
    TkitTrayIcon icon(main_);
    Record(icon);
    icon.SetPopupMenu(&menu);

    struct Case {
        bool autoPopup, popupByLeft;
        intptr_t release;
        bool opens;
    };
    // The right button needs AutoPopup alone, the left one needs AutoPopup and PopupByLeft
    // together. The last row shows that PopupByLeft cannot open the menu by itself.
    const Case cases[] = {
        {true, false, WM_RBUTTONUP, true},  {true, false, WM_LBUTTONUP, false}, {true, true, WM_LBUTTONUP, true},
        {false, false, WM_RBUTTONUP, false}, {false, true, WM_LBUTTONUP, false},
    };
    for (const Case& c : cases) {
        menu.AutoPopup = c.autoPopup;
        icon.PopupByLeft = c.popupByLeft;
        // The popup log runs on through all the cases, so each case looks only at its growth.
        const size_t before = popups.Log().size();
        Notify(icon, c.release);
        EXPECT_EQ(popups.Log().size() - before, c.opens ? 1u : 0u) << c.autoPopup << c.popupByLeft << c.release;
    }
    EXPECT_EQ(menu.PopupComponent, &icon);
    // Two of the five cases open the menu, the first and the third, and OnPopupMenu fires for just
    // those two.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "popup"), 2);
}

TEST_F(TrayIconTest, DoubleClickRunsTheDefaultItemOrTogglesTheMainForm)
{
    Menus::TPopupMenu menu(main_);
    auto* plain = new Menus::TMenuItem(&menu);
    auto* preferred = new Menus::TMenuItem(&menu);
    // This item is added second, so running simply the first item of the menu would leave
    // defaultRuns at 0.
    preferred->Default = true;
    int defaultRuns = 0;
    preferred->OnClick = [&](Classes::TObject*) { ++defaultRuns; };
    menu.Items().Add(plain);
    menu.Items().Add(preferred);
    TkitTrayIcon icon(main_);
    Record(icon);
    icon.MinimizeToTray = true;
    icon.SetPopupMenu(&menu);

    Notify(icon, WM_LBUTTONDBLCLK);
    EXPECT_EQ(defaultRuns, 1);
    EXPECT_TRUE(main_->Visible());  // the default item wins over the toggle

    icon.PopupByLeft = true;  // no default item now: the main form is toggled
    Notify(icon, WM_LBUTTONDBLCLK);
    EXPECT_EQ(defaultRuns, 1);
    EXPECT_FALSE(main_->Visible());
    Notify(icon, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(main_->Visible());
    // OnDblClick fires on all three double clicks, whether the default item ran or the form was
    // toggled.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "dblclick"), 3);
}

TEST_F(TrayIconTest, TipAndBalloonTextsAreCutToTheShellsLimits)
{
    TkitTrayIcon icon(main_);
    icon.SetVisible(true);
    // The icon is already in the tray, so a new hint goes out at once as a modify and the last log
    // entry carries the tip.
    icon.SetHint(std::string(200, 'h'));
    EXPECT_EQ(calls_.back().Request, TkitTrayRequest::NIM_MODIFY);
    EXPECT_EQ(calls_.back().Data.Tip, std::string(127, 'h'));
    // Characters, not bytes: a two-byte letter is never split.
    std::string wide;
    // 130 letters of two bytes make 260 bytes, and the expected tip is 127 letters, or 254 bytes.
    // A cut after 127 bytes would keep 63 letters and half of the next.
    for (int i = 0; i < 130; ++i)
        wide += "\xC3\xA9";
    icon.SetHint(wide);
    EXPECT_EQ(calls_.back().Data.Tip, wide.substr(0, 2 * 127));
    icon.SetShowHint(false);
    EXPECT_EQ(calls_.back().Data.Tip, "");

    icon.ShowCustomInfo(tiiWarning, std::string(100, 't'), std::string(300, 'x'));
    // A reference into calls_, good only until the next request. The Update below adds an entry
    // and may move the whole log, so the balloon must not be read after it.
    const TkitNotifyIconData& balloon = calls_.back().Data;
    // Exactly NIF_INFO and no other flag: the balloon request does not mark the tip, the picture
    // or the message as changed.
    EXPECT_EQ(balloon.Flags, NIF_INFO);
    EXPECT_EQ(balloon.InfoText, std::string(255, 'x'));
    EXPECT_EQ(balloon.InfoTitle, std::string(63, 't'));
    EXPECT_EQ(balloon.InfoFlags, tiiWarning);
    EXPECT_EQ(balloon.InfoTimeout, 10000u);
    // The next refresh does not repeat the balloon.
    icon.Update();
    EXPECT_EQ(calls_.back().Data.Flags, NIF_MESSAGE | NIF_TIP | NIF_ICON);
}

// Ticks are sent by hand as WM_TIMER messages, so the test does not wait for the 200 ms interval.
// The index starts at 0 and moves before the picture is sent, so four ticks over three images show
// 1, 2, 0, 1.
TEST_F(TrayIconTest, CyclingStepsThroughTheImagesAndWrapsAfterTheLast)
{
    ImgList::TCustomImageList images(main_);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (QRgb c : colours)
        images.Add(*Swatch(c));
    TkitTrayIcon icon(main_);
    int cycles = 0;
    icon.OnCycleIcons = [&](Classes::TObject*) { ++cycles; };
    icon.SetImageList(&images);
    icon.SetVisible(true);
    icon.SetCycleIcons(true);
    EXPECT_EQ(icon.CycleInterval(), 200u);

    std::vector<int> seen;
    for (int tick = 0; tick < 4; ++tick) {
        TMessage timer{WM_TIMER, kTimerId, 0, 0};
        icon.Perform(timer);
        seen.push_back(icon.ImageIndex());
        // The logged picture must match the index the icon reports, which proves that each step
        // reached the shell and did not only change the number.
        EXPECT_EQ(calls_.back().Data.Icon.pixel(8, 8), colours[icon.ImageIndex()]) << tick;
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(cycles, 4);
    // Seven lies beyond the three images. The next tick goes to 0, the start of the list; a plain
    // remainder, (7 + 1) % 3, would have given 2.
    icon.SetImageIndex(7);
    TMessage timer{WM_TIMER, kTimerId, 0, 0};
    icon.Perform(timer);
    EXPECT_EQ(icon.ImageIndex(), 0);
}

// The icon refers to its image list and menu without owning them. Both are deleted while the icon
// still lives, and its two pointers must turn null by themselves.
TEST_F(TrayIconTest, RemovedImageListAndMenuAreForgotten)
{
    TkitTrayIcon icon(main_);
    auto* images = new ImgList::TCustomImageList(main_);
    auto* menu = new Menus::TPopupMenu(main_);
    icon.SetImageList(images);
    icon.SetPopupMenu(menu);
    delete images;
    delete menu;
    EXPECT_EQ(icon.ImageList(), nullptr);
    EXPECT_EQ(icon.PopupMenu(), nullptr);
    Notify(icon, WM_RBUTTONUP);  // no menu to open, nothing freed touched
}

// The shell sees a new identifier as another icon. Without removing the old entry there would be
// two in the tray, so the count is checked as well as the identifier.
TEST_F(TrayIconTest, ChangingTheIdentifierLeavesOneIconUnderTheNewOne)
{
    TkitTrayIcon icon(main_);
    icon.SetVisible(true);
    icon.SetIconID(5);
    ASSERT_EQ(TRecordingShell::Shown().size(), 1u);
    EXPECT_EQ(TRecordingShell::Shown().begin()->second, 5);
}

TEST_F(TrayIconTest, ANewDesktopTrayGetsTheIconBackAndTheMinimisedFormStaysInTheTray)
{
    TkitTrayIcon icon(main_);
    Record(icon);
    icon.MinimizeToTray = true;
    main_->showMinimized();  // the shared hook hides the form and shows the icon
    EXPECT_FALSE(main_->Visible());
    EXPECT_TRUE(icon.Visible());
    EXPECT_EQ(events_, (std::vector<std::string>{"show", "minimize"}));

    // Events and requests of the minimising are dropped here, so what follows comes from the new
    // tray's message alone.
    events_.clear();
    calls_.clear();
    TMessage created{WM_TASKBARCREATED, 0, 0, 0};
    icon.Perform(created);
    // The recording shell still holds the old entry, and an add on top of it would be refused.
    // Deleting first makes the add succeed here, and on a tray that has lost the icon the refused
    // delete does no harm.
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0].Request, TkitTrayRequest::NIM_DELETE);
    EXPECT_EQ(calls_[1].Request, TkitTrayRequest::NIM_ADD);
    // The add must carry the picture again, as a new tray knows nothing of the icon.
    EXPECT_TRUE(calls_[1].Data.Flags & NIF_ICON);
    EXPECT_EQ(TRecordingShell::Shown().size(), 1u);
    EXPECT_FALSE(main_->Visible());  // still in the tray
    // Coming back to the tray is not a change of visibility for the program, so neither OnShow nor
    // OnMinimize fires again.
    EXPECT_TRUE(events_.empty());

    // A hidden icon stays absent.
    icon.SetVisible(false);
    // Cleared after SetVisible, so that requests sent by the hiding itself do not count.
    calls_.clear();
    icon.Perform(created);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(TrayIconTest, IconsMayGoInAnyOrderAndTheRestStillMinimise)
{
    // No owner, so the test alone decides when each icon is freed.
    auto* first = new TkitTrayIcon(nullptr);
    auto* second = new TkitTrayIcon(nullptr);
    auto* third = new TkitTrayIcon(nullptr);
    EXPECT_EQ(kitTrayHookCount(), 3);
    third->MinimizeToTray = true;
    int minimised = 0;
    third->OnMinimize = [&](Classes::TObject*) { ++minimised; };
    delete first;  // creation order, not the reverse
    delete second;
    // Each living icon counts as one user of the hook. With two gone the third must still hear of
    // the minimising, even though the icon that was created first no longer exists.
    EXPECT_EQ(kitTrayHookCount(), 1);
    main_->showMinimized();
    EXPECT_EQ(minimised, 1);
    EXPECT_TRUE(third->Visible());
    delete third;
    EXPECT_EQ(kitTrayHookCount(), 0);
    // The third icon was visible when deleted, so its destructor has to take it out of the tray.
    EXPECT_TRUE(TRecordingShell::Shown().empty());
}

// The shell throws a plain std::runtime_error. The caller gets an EkitTrayIcon instead, with a
// message built from the component's name and the method that failed.
TEST_F(TrayIconTest, AShellFailureNamesTheComponent)
{
    TkitTrayIcon icon(main_);
    icon.SetName("Tray1");
    TRecordingShell::FailNext = true;
    try {
        icon.InsertToTray();
        FAIL() << "no exception";
    } catch (const EkitTrayIcon& e) {
        EXPECT_STREQ(e.what(), "Tray1.InsertToTray failed");
    }
    // Set again, because the first failure used the flag up.
    TRecordingShell::FailNext = true;
    EXPECT_THROW(icon.DeleteFromTray(), EkitTrayIcon);
}

// Loaded is called by hand, as no resource is read here. The form is already on screen from SetUp,
// so the call has to hide it as well as clear ShowMainForm. The icon is owned by main_ and freed
// with it.
TEST_F(TrayIconTest, MinimizeOnStartKeepsTheMainFormHiddenAndShowsTheIcon)
{
    auto* icon = new TkitTrayIcon(main_);
    icon->MinimizeOnStart = true;
    icon->Loaded();
    EXPECT_FALSE(Forms::Application().ShowMainForm);
    EXPECT_FALSE(main_->Visible());
    EXPECT_TRUE(icon->Visible());
    Forms::Application().ShowMainForm = true;
}

// A window resource: a tray icon with every stored property away from its default, its
// image list after it in the text and its menu made before; and what a resource may get wrong.
class TFTrayHolder : public Classes::TComponent {
    // The root of the resource. The tests create it themselves and pass it to the reader, so it is
    // not among the registered classes.
    FG_CLASS(TFTrayHolder, TComponent)
public:
    using TComponent::TComponent;
};

// Adds to the tray fixture the classes the reader must create by name. They are registered after
// the base has been set up and removed before it is torn down.
class TrayIconStreamingTest : public TrayIconTest {
protected:
    void SetUp() override
    {
        TrayIconTest::SetUp();
        for (const Classes::TClassInfo* c : kClasses)
            Classes::RegisterClass(*c);
    }
    void TearDown() override
    {
        for (const Classes::TClassInfo* c : kClasses)
            Classes::UnRegisterClass(*c);
        TrayIconTest::TearDown();
    }
    // SetUp and TearDown walk this same list, so a class added here is both registered and
    // unregistered.
    static inline const std::vector<const Classes::TClassInfo*> kClasses = {
        &TkitTrayIcon::StaticClass(), &ImgList::TImageList::StaticClass(), &Menus::TPopupMenu::StaticClass()};

    // Puts trayLines into the tray object unchanged. Each line needs four leading spaces and a
    // line break at its end, because the tests compare the writer's whole output with this text.
    // The menu stands before the tray and the image list after it, so one reference points back
    // and the other forward.
    static std::string Resource(const std::string& trayLines)
    {
        return "object Holder: TFTrayHolder\n"
               "  object TrayMenu: TPopupMenu\n"
               "  end\n"
               "  object Tray: TkitTrayIcon\n" +
               trayLines +
               "  end\n"
               "  object Images: TImageList\n"
               "  end\n"
               "end\n";
    }
};

// A full round trip. The properties are listed in the order the writer uses, since the last check
// compares the complete text. MinimizeOnStart is left out, and must read as false and stay
// unwritten.
TEST_F(TrayIconStreamingTest, EveryPropertyReadsBackAndTheIconIsAddedOnceWithThem)
{
    const std::string text = Resource(
        "    CycleIcons = True\n"
        "    CycleInterval = 750\n"
        "    Enabled = False\n"
        "    Hint = 'Pelorin Guide: 3 sightings'\n"
        "    ImageList = Images\n"
        "    ImageIndex = 2\n"
        "    IconID = 7\n"
        "    MinimizeToTray = True\n"
        "    PopupMenu = TrayMenu\n"
        "    PopupByLeft = True\n"
        "    ShowHint = False\n"
        "    Visible = True\n"
        "    InfoText = 'The log was saved.'\n"
        "    InfoTitle = 'Sightings'\n"
        "    InfoTimeout = 4000\n"
        "    InfoType = tiiWarning\n");
    TFTrayHolder holder(main_);
    Classes::ReadComponentResText(text, holder, "tray");
    auto& tray = Classes::FindComponentAs<TkitTrayIcon>(holder, "Tray");
    EXPECT_TRUE(tray.CycleIcons());
    EXPECT_EQ(tray.CycleInterval(), 750u);
    EXPECT_FALSE(tray.Enabled());
    EXPECT_EQ(tray.Hint(), "Pelorin Guide: 3 sightings");
    EXPECT_EQ(tray.ImageList(), holder.FindComponent("Images")) << "found although it comes later in the text";
    EXPECT_EQ(tray.ImageIndex(), 2);
    EXPECT_EQ(tray.IconID(), 7);
    EXPECT_TRUE(tray.MinimizeToTray);
    EXPECT_FALSE(tray.MinimizeOnStart);
    EXPECT_EQ(tray.PopupMenu(), holder.FindComponent("TrayMenu"));
    EXPECT_TRUE(tray.PopupByLeft);
    EXPECT_FALSE(tray.ShowHint());
    EXPECT_TRUE(tray.Visible());
    EXPECT_EQ(tray.InfoText, "The log was saved.");
    EXPECT_EQ(tray.InfoTitle, "Sightings");
    EXPECT_EQ(tray.InfoTimeout, 4000);
    EXPECT_EQ(tray.InfoType, tiiWarning);

    // Shown once, when the whole window was read: under its own identifier, without a tip.
    ASSERT_EQ(Count(TkitTrayRequest::NIM_ADD), 1);
    // The assertion above guarantees that an add exists, so the iterator can be dereferenced.
    const auto add = std::find_if(calls_.begin(), calls_.end(),
                                  [](const TShellCall& c) { return c.Request == TkitTrayRequest::NIM_ADD; });
    EXPECT_EQ(add->Data.ID, 7);
    // The hint was read, but ShowHint is False, so the tip goes out empty.
    EXPECT_EQ(add->Data.Tip, "");
    EXPECT_TRUE(add->Data.Flags & NIF_ICON);

    EXPECT_EQ(Classes::WriteComponentResText(holder), text);
}

TEST_F(TrayIconStreamingTest, DefaultsWriteNothingAndAReferenceOutsideTheWindowIsNotWritten)
{
    TFTrayHolder holder(main_);
    Classes::ReadComponentResText(Resource(""), holder, "tray");
    auto& tray = Classes::FindComponentAs<TkitTrayIcon>(holder, "Tray");
    EXPECT_EQ(Count(TkitTrayRequest::NIM_ADD), 0);
    // It has a name, but holder does not contain it. A written reference could not be resolved
    // when the text is read back, so the writer leaves the property out.
    ImgList::TCustomImageList elsewhere(main_);  // owned by another window
    elsewhere.SetName("Elsewhere");
    tray.SetImageList(&elsewhere);
    EXPECT_EQ(Classes::WriteComponentResText(holder), Resource(""));
    // elsewhere is declared after holder and so destroyed first; the reference is dropped before
    // that happens.
    tray.SetImageList(nullptr);
}

TEST_F(TrayIconStreamingTest, ThePictureIsStoredWhileNoImageListGivesIt)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 0, 0));
    for (int i = 0; i < 16; ++i) {
        picture.setPixel(i, i, qRgba(200, 30, 40, 255));
        // With 16 columns the diagonals never share a pixel: row 0 has them at columns 0 and 15,
        // row 7 at 7 and 8. Their colours differ, so a mirrored or flipped picture would not
        // compare equal, and the clear background tests that transparency survives.
        picture.setPixel(15 - i, i, qRgba(10, 90, 220, 255));
    }
    Graphics::TIcon icon;
    icon.SetImage(picture);
    std::string text;
    {
        // This holder lives only inside the block, so the later one can get the picture from
        // nothing but the text.
        TFTrayHolder holder(main_);
        Classes::ReadComponentResText(Resource(""), holder, "tray");
        auto& tray = Classes::FindComponentAs<TkitTrayIcon>(holder, "Tray");
        tray.SetIcon(icon);
        text = Classes::WriteComponentResText(holder);
        EXPECT_NE(text.find("    Icon.Data = {"), std::string::npos) << text;
        // With an image list the list gives the picture, and only the list is stored.
        tray.SetImageList(&Classes::FindComponentAs<ImgList::TImageList>(holder, "Images"));
        EXPECT_EQ(Classes::WriteComponentResText(holder).find("Icon.Data"), std::string::npos);
    }
    TFTrayHolder holder(main_);
    Classes::ReadComponentResText(text, holder, "tray");
    auto& tray = Classes::FindComponentAs<TkitTrayIcon>(holder, "Tray");
    // Both sides are brought to the same pixel format first, so that the comparison is about the
    // pixels and not about how the icon stores them.
    EXPECT_EQ(tray.Icon().ToImage().convertToFormat(QImage::Format_ARGB32), picture);
    EXPECT_EQ(Classes::WriteComponentResText(holder), text);
}

TEST_F(TrayIconStreamingTest, ABadValueOrReferenceIsRefusedNamingItAndNothingIsLeft)
{
    struct TCase {
        const char* Lines;
        const char* Message;  // a part of the message
    };
    // The first three rows are references: an unknown name, then a component of the wrong class
    // for each property. The others are values that cannot be taken. 4294967296 is one more than
    // 32 unsigned bits can hold and would become 0 if merely cut down.
    const TCase cases[] = {
        {"    ImageList = Pictures\n", "property ImageList of Tray names Pictures, which the window does not hold"},
        {"    ImageList = TrayMenu\n", "names TrayMenu, a TPopupMenu, not an image list"},
        {"    PopupMenu = Images\n", "names Images, a TImageList, not a popup menu"},
        {"    InfoType = tiiQuestion\n", "InfoType"},
        {"    CycleInterval = -1\n", "CycleInterval"},
        {"    CycleInterval = 4294967296\n", "CycleInterval"},
        {"    Visible = 'yes'\n", "Visible"},
        {"    Icon.Data = {0001}\n", "Icon.Data"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Lines);
        TFTrayHolder holder(main_);
        try {
            Classes::ReadComponentResText(Resource(c.Lines), holder, "tray");
            // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and
            // skip the remaining cases.
            ADD_FAILURE() << "read";
        } catch (const Classes::EReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
        // The menu comes before the tray in the text, so it already exists when a tray property is
        // refused. It must be freed too, not only the tray.
        EXPECT_EQ(holder.ComponentCount(), 0);
        EXPECT_TRUE(TRecordingShell::Shown().empty()) << "no icon left in the tray";
    }
}

}  // namespace kitTrayIconTestSource
