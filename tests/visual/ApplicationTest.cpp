// The application object: hooks into the runtime, message boxes, exceptions escaping event
// handlers, the busy cursor, the event pump and the screen; and controls laid out and drawn
// in an offscreen window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/StdCtrls.h"
#include "tests/common/TestPaths.h"

namespace rh = RuntimeHooks;

namespace {

void ClickAt(QWidget* w, int x, int y)
{
    QPointF p(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

}  // namespace

TEST(Application, AnExceptionInAnEventHandlerIsShownAndTheProgramGoesOn)
{
    Forms::TApplication& app = Forms::Application();
    app.SetTitle("Pelorin Guide");
    rh::ScriptedMessageBoxes boxes;
    auto* form = new Forms::TForm(&app);
    form->SetBounds(0, 0, 200, 100);
    auto* panel = new ExtCtrls::TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 80, 40);
    int clicks = 0;
    panel->OnClick = [&](Classes::TObject*) {
        ++clicks;
        throw Exceptions::EInOutError("Cannot open fishdata.dbf", 2);
    };
    form->Show();
    ClickAt(panel, 5, 5);
    ClickAt(panel, 6, 6);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[0].text, "Cannot open fishdata.dbf.");
    EXPECT_EQ(boxes.Log()[0].caption, "Pelorin Guide");
    EXPECT_EQ(boxes.Log()[0].flags & rh::MB_ICON_MASK, rh::MB_ICONERROR);
    delete form;
}

TEST(Application, MessageDialogsAreScriptableAndQtBoxesAnswer)
{
    Forms::Application();
    {
        rh::ScriptedMessageBoxes boxes({rh::IDNO});
        EXPECT_EQ(Dialogs::MessageDlg("Delete the play list?", Dialogs::TMsgDlgType::mtConfirmation,
                                      Dialogs::mbYes | Dialogs::mbNo),
                  Dialogs::mrNo);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_EQ(boxes.Log()[0].caption, "Confirm");
        EXPECT_EQ(boxes.Log()[0].flags, rh::MB_YESNO | rh::MB_ICONQUESTION);
    }
    // Offscreen there is no display: the runtime's box takes its default answer.
    EXPECT_FALSE(Forms::TApplication::HasDisplay());
    EXPECT_EQ(rh::MessageBox("Quit?", "Pelorin Guide", rh::MB_YESNO | rh::MB_DEFBUTTON2), rh::IDNO);
    // The real Qt box maps its buttons to the runtime's answers.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(Dialogs::QtMessageBox("Disk not ready", "Pelorin Guide", rh::MB_RETRYCANCEL | rh::MB_ICONWARNING), rh::IDRETRY);
}

TEST(Application, BusyCursorEventPumpAndScreen)
{
    Forms::Application();
    {
        Forms::TBusyCursor busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(Forms::Screen().Cursor(), Cursors::crHourGlass);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    rh::ProcessMessages();
    EXPECT_TRUE(ran);
    EXPECT_GT(Forms::Screen().Width(), 0);
    EXPECT_GT(Forms::Screen().Height(), 0);
    Types::TRect work = Forms::Screen().WorkAreaRect();
    EXPECT_LE(work.Width(), Forms::Screen().Width());
    Cursors::SetCursorImage(5, QCursor(Qt::CrossCursor));
    EXPECT_EQ(Cursors::ToQCursor(5).shape(), Qt::CrossCursor);
    EXPECT_THROW(Cursors::SetCursorImage(-3, QCursor()), Exceptions::Exception);
    EXPECT_EQ(Forms::GetLongHint("Search|Starts the search"), "Starts the search");
    EXPECT_EQ(Forms::GetShortHint("Search|Starts the search"), "Search");
}

// A cursor registered by its source is made on its first use, once; a source that fails gives
// the arrow; a cursor set later replaces one not made yet.
TEST(Application, ACursorFromASourceIsMadeOnFirstUseOnce)
{
    int made = 0;
    Cursors::SetCursorSource(91, [&] { ++made; return QCursor(Qt::CrossCursor); });
    EXPECT_TRUE(Cursors::HasCursor(91));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(Cursors::ToQCursor(91).shape(), Qt::CrossCursor);
    EXPECT_EQ(Cursors::ToQCursor(91).shape(), Qt::CrossCursor);
    EXPECT_EQ(made, 1);

    Cursors::SetCursorSource(92, []() -> QCursor { throw Exceptions::Exception("no picture"); });
    EXPECT_EQ(Cursors::ToQCursor(92).shape(), Qt::ArrowCursor);
    EXPECT_TRUE(Cursors::HasCursor(92));

    Cursors::SetCursorSource(93, [&] { ++made; return QCursor(Qt::CrossCursor); });
    Cursors::SetCursorImage(93, QCursor(Qt::IBeamCursor));
    EXPECT_EQ(Cursors::ToQCursor(93).shape(), Qt::IBeamCursor);
    EXPECT_EQ(made, 1);
    EXPECT_THROW(Cursors::SetCursorSource(0, [] { return QCursor(); }), Exceptions::Exception);
}

TEST(Application, ControlsAlignInheritFontsAndPaintOffscreen)
{
    auto* form = new Forms::TForm(&Forms::Application());
    form->SetBounds(0, 0, 240, 160);
    form->SetColor(Colors::clWhite);
    auto* top = new ExtCtrls::TPanel(form);
    top->SetParent(form);
    top->SetHeight(30);
    top->SetAlign(Controls::TAlign::alTop);
    top->SetCaption("Queen angelfish");
    auto* client = new ExtCtrls::TPanel(form);
    client->SetParent(form);
    client->SetAlign(Controls::TAlign::alClient);
    client->SetBevelOuter(ExtCtrls::TPanelBevel::bvLowered);
    auto* label = new StdCtrls::TLabel(form);
    label->SetParent(client);
    label->SetBounds(8, 8, 10, 10);
    label->SetCaption("Holacanthus ciliaris");
    form->Show();
    EXPECT_EQ(top->BoundsRect(), Types::Rect(0, 0, 240, 30));
    EXPECT_EQ(client->BoundsRect(), Types::Rect(0, 30, 240, 160));
    EXPECT_GT(label->Width(), 60);  // sized to its text
    Graphics::TFont big = form->Font();
    big.Height = -16;
    form->SetFont(big);
    EXPECT_EQ(label->Font().Height, -16);  // through the panel
    QImage shot = form->grab().toImage();
    shot.save(QString::fromStdString((TestPaths::OutputDir() / "controls-form.png").string()));
    EXPECT_EQ(shot.size(), QSize(240, 160));
    delete form;
}

namespace {

// A control whose work is done by a plain Qt widget, as wrapped editors are built.
class TWrapped : public Controls::TWinControl {
    FG_CLASS(TWrapped, TWinControl)
public:
    explicit TWrapped(Classes::TComponent* owner) : TWinControl(owner)
    {
        editor = new QWidget;
        editor->setFocusPolicy(Qt::StrongFocus);
        AdoptWidget(editor);
    }
    QWidget* editor;
};

}  // namespace

TEST(Application, AWrappedQtWidgetFillsTheControlAndFollowsItsFont)
{
    auto* form = new Forms::TForm(nullptr);
    form->SetBounds(0, 0, 200, 100);
    auto* w = new TWrapped(form);
    w->SetParent(form);
    w->SetBounds(10, 10, 120, 50);
    EXPECT_EQ(w->InnerWidget(), w->editor);
    EXPECT_EQ(w->editor->geometry(), QRect(0, 0, 120, 50));
    w->SetWidth(150);
    EXPECT_EQ(w->editor->width(), 150);
    Graphics::TFont f;
    f.Height = -20;
    w->SetFont(f);
    EXPECT_EQ(w->editor->font().pixelSize(), 20);
    w->SetEnabled(false);
    EXPECT_FALSE(w->editor->isEnabled());
    delete form;
}

// A window the window system resizes (a maximise, a drag on its frame) lays its aligned
// children and their wrapped widgets out in its new size, not in the one before.
TEST(Application, AlignedChildrenFollowEverySizeTheWindowSystemGives)
{
    constexpr int kBand = 20;
    auto* form = new Forms::TForm(nullptr);
    form->SetBounds(0, 0, 300, 200);
    std::vector<std::pair<Controls::TAlign, Controls::TControl*>> aligned;
    for (Controls::TAlign align : {Controls::TAlign::alTop, Controls::TAlign::alBottom, Controls::TAlign::alLeft,
                                   Controls::TAlign::alRight}) {
        auto* band = new ExtCtrls::TPanel(form);
        band->SetParent(form);
        band->SetBounds(0, 0, kBand, kBand);
        band->SetAlign(align);
        aligned.emplace_back(align, band);
    }
    auto* client = new TWrapped(form);
    client->SetParent(form);
    client->SetAlign(Controls::TAlign::alClient);
    form->Show();
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"resized", [&] { form->windowHandle()->resize(500, 260); }},
        {"resized again", [&] { form->windowHandle()->resize(220, 330); }},
        {"maximised", [&] { form->windowHandle()->setWindowState(Qt::WindowMaximized); }},
        {"restored", [&] { form->windowHandle()->setWindowState(Qt::WindowNoState); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const QSize before = form->size();
        step.act();
        QCoreApplication::processEvents();
        ASSERT_NE(form->size(), before) << "the window system did not resize the window";
        const int w = form->width(), h = form->height();
        EXPECT_EQ(form->BoundsRect().Width(), w);
        EXPECT_EQ(form->BoundsRect().Height(), h);
        const std::map<Controls::TAlign, Types::TRect> want = {
            {Controls::TAlign::alTop, Types::Rect(0, 0, w, kBand)},
            {Controls::TAlign::alBottom, Types::Rect(0, h - kBand, w, h)},
            {Controls::TAlign::alLeft, Types::Rect(0, kBand, kBand, h - kBand)},
            {Controls::TAlign::alRight, Types::Rect(w - kBand, kBand, w, h - kBand)},
        };
        for (const auto& [align, control] : aligned) {
            EXPECT_EQ(control->BoundsRect(), want.at(align)) << static_cast<int>(align);
            EXPECT_EQ(control->geometry(), QRect(control->Left(), control->Top(), control->Width(), control->Height()));
        }
        EXPECT_EQ(client->BoundsRect(), Types::Rect(kBand, kBand, w - kBand, h - kBand));
        EXPECT_EQ(client->editor->size(), QSize(w - 2 * kBand, h - 2 * kBand));
    }
    delete form;
}

TEST(Application, BitmapsFromResourcesAndPicturesFromMemory)
{
    TestPaths::ScratchDir dir("res");
    Graphics::TBitmap src;
    src.SetPixelFormat(Graphics::TPixelFormat::pf8bit);
    src.SetSize(5, 4);
    src.Canvas().SetPixel(1, 2, Colors::clRed);
    src.SaveToFile(dir / "species_icon.bmp");
    Graphics::AddResourceFolder(dir.path().string());
    Graphics::TBitmap res;
    res.LoadFromResourceName("SPECIES_ICON");
    EXPECT_EQ(res.PixelFormat(), Graphics::TPixelFormat::pf8bit);
    EXPECT_EQ(res.Canvas().Pixel(1, 2), Colors::clRed);
    EXPECT_THROW(res.LoadFromResourceName("NO_SUCH_BITMAP"), Graphics::EResNotFound);

    Streams::TMemoryStream mem;
    src.SaveToStream(mem);
    mem.SetPosition(0);
    Graphics::TPicture pic;
    pic.LoadFromStream(mem);
    EXPECT_EQ(pic.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(pic.Width(), 5);
    Streams::TStringStream junk("not a picture at all");
    EXPECT_THROW(pic.LoadFromStream(junk), Graphics::EInvalidGraphic);
}

TEST(Application, ButtonsCloseModalFormsAndEditsReportChanges)
{
    auto* form = new Forms::TForm(nullptr);
    form->SetBounds(0, 0, 200, 100);
    auto* ok = new StdCtrls::TButton(form);
    ok->SetParent(form);
    ok->SetCaption("&OK");
    ok->ModalResult = Dialogs::mrOk;
    auto* edit = new StdCtrls::TEdit(form);
    edit->SetParent(form);
    edit->SetTop(40);
    int changes = 0;
    edit->OnChange = [&](Classes::TObject*) { ++changes; };
    edit->SetText("Grouper");
    EXPECT_EQ(edit->Editor()->text(), "Grouper");
    EXPECT_EQ(changes, 1);
    edit->Editor()->setText("Snapper");  // as if typed
    EXPECT_EQ(edit->Text(), "Snapper");
    EXPECT_EQ(changes, 2);
    edit->SetMaxLength(3);
    EXPECT_EQ(edit->Editor()->maxLength(), 3);
    QTimer::singleShot(0, [ok] { ok->Button()->click(); });
    EXPECT_EQ(form->ShowModal(), Dialogs::mrOk);
    EXPECT_FALSE(form->isVisible());
    delete form;
}

TEST(Application, PaintToRendersAControlTreeIntoABitmapAsOnTheScreen)
{
    auto* form = new Forms::TForm(nullptr);
    form->SetBounds(0, 0, 160, 80);
    auto* panel = new ExtCtrls::TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 160, 80);
    panel->SetColor(Colors::clYellow);
    auto* label = new StdCtrls::TLabel(form);
    label->SetParent(panel);
    label->SetBounds(10, 10, 10, 10);
    label->SetCaption("Wrasse");
    Graphics::TBitmap bmp;
    bmp.SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    bmp.SetSize(160, 80);
    panel->PaintTo(bmp.Canvas(), 0, 0);  // never shown on the screen
    EXPECT_EQ(bmp.Canvas().Pixel(80, 60), Colors::clYellow);
    int ink = 0;
    for (int y = 10; y < 10 + label->Height(); ++y)
        for (int x = 10; x < 10 + label->Width(); ++x)
            ink += bmp.Canvas().Pixel(x, y) != Colors::clYellow;
    EXPECT_GT(ink, 10);
    form->Show();
    QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int differ = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 160; ++x)
            differ += Graphics::FromQColor(shot.pixelColor(x, y)) != bmp.Canvas().Pixel(x, y);
    EXPECT_EQ(differ, 0);
    delete form;
}

TEST(Application, HintsReachTheApplicationAndRunEndsOnTerminate)
{
    Forms::TApplication& app = Forms::Application();
    std::vector<std::string> hints;
    app.OnHint = [&](Classes::TObject*) { hints.push_back(app.Hint()); };
    auto* form = new Forms::TForm(&app);
    auto* panel = new ExtCtrls::TPanel(form);
    panel->SetParent(form);
    panel->SetHint("Search|Starts the search with the chosen colours");
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(panel, &enter);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0], "Starts the search with the chosen colours");
    app.OnHint = nullptr;

    QTimer::singleShot(0, [&] { app.Terminate(); });
    app.Run();  // returns once terminated
    EXPECT_TRUE(app.Terminated());
    EXPECT_TRUE(RuntimeHooks::ApplicationTerminating());
    RuntimeHooks::SetApplicationTerminating(false);
    delete form;
    // A terminated application stays so (its modal loops end at once): the tests after this one
    // get a new one.
    Forms::DestroyApplication();
}

// A session that ends the program (SIGTERM reaches Terminate, which raises the terminating
// flag and ends the open dialogs) must not wait for a user: a box open at that moment ends
// with the answer that changes nothing, and a box asked for later is not shown at all.  Should
// a box stay up, a helper answers it with its affirmative button after two seconds, which the
// test tells from the right answer.  (The program's own test sends the signal for real.)
TEST(Application, AnEndingProgramEndsTheMessageBoxThatIsOpenWithTheAnswerThatChangesNothing)
{
    Forms::Application();
    auto terminate = [] {
        rh::SetApplicationTerminating(true);
        Dialogs::EndOpenDialogs();
    };
    QTimer affirm;
    QObject::connect(&affirm, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Retry})
                    if (QAbstractButton* button = box->button(b)) {
                        button->click();
                        return;
                    }
    });
    affirm.start(2000);
    struct Case {
        uint32_t Flags;
        int Answer;
    };
    for (const Case& c : {Case{rh::MB_YESNO, rh::IDNO}, Case{rh::MB_YESNOCANCEL, rh::IDCANCEL},
                          Case{rh::MB_OKCANCEL, rh::IDCANCEL}, Case{rh::MB_ABORTRETRYIGNORE, rh::IDABORT}}) {
        SCOPED_TRACE(c.Flags);
        QTimer::singleShot(0, terminate);
        EXPECT_EQ(Dialogs::QtMessageBox("Delete this sighting?", "Pelorin Guide", c.Flags), c.Answer);
        EXPECT_EQ(Dialogs::QtMessageBox("And this one?", "Pelorin Guide", c.Flags), c.Answer);
        RuntimeHooks::SetApplicationTerminating(false);
    }
}

TEST(Application, APaintThatFailsIsReportedOnceAfterThePaint)
{
    rh::ScriptedMessageBoxes boxes;
    Forms::Application();
    auto* form = new Forms::TForm(nullptr);
    form->SetBounds(0, 0, 100, 60);
    auto* box = new ExtCtrls::TPaintBox(form);
    box->SetParent(form);
    box->SetBounds(0, 0, 50, 50);
    bool fail = true;
    box->OnPaint = [&](Classes::TObject*) {
        if (fail)
            throw Exceptions::Exception("Map tile missing");
        box->Canvas().Brush.Color = Colors::clRed;
        box->Canvas().FillRect(Types::Rect(0, 0, 50, 50));
    };
    form->Show();
    form->grab();
    form->grab();
    EXPECT_TRUE(boxes.Log().empty());  // nothing inside the paint
    rh::ProcessMessages();
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Map tile missing.");
    fail = false;
    QImage ok = form->grab().toImage();
    EXPECT_EQ(ok.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    delete form;
}

TEST(Application, TimersTickOnTheEventLoopUntilDisabled)
{
    ExtCtrls::TTimer timer(nullptr);
    int ticks = 0;
    timer.SetInterval(5);
    timer.OnTimer = [&](Classes::TObject*) {
        if (++ticks == 3)
            timer.SetEnabled(false);
    };
    QElapsedTimer clock;
    clock.start();
    while (ticks < 3 && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ticks, 3);
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 40)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ticks, 3);
}

namespace {

void TypeKey(QWidget* w, int key, const QString& text)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(Application, TypedKeysReachAnEditsHandlersOnceAndEnterPressesTheDefaultButton)
{
    Forms::TForm form(nullptr);
    ExtCtrls::TPanel shown(&form), hidden(&form);
    for (ExtCtrls::TPanel* p : {&shown, &hidden})
        p->SetParent(&form);
    hidden.SetVisible(false);
    auto* edit = new StdCtrls::TEdit(&form);
    edit->SetParent(&shown);
    std::string pressed;
    int downs = 0;
    edit->OnKeyPress = [&](Classes::TObject*, char& key) {
        pressed += key == '\r' ? 'E' : key;
        if (key == 'x')
            key = 0;  // dropped
    };
    edit->OnKeyDown = [&](Classes::TObject*, uint16_t&, Controls::TShiftState) { ++downs; };
    int searches = 0, hiddenClicks = 0;
    auto* other = new StdCtrls::TButton(&form);  // default, but on a page not shown
    other->SetParent(&hidden);
    other->SetDefault(true);
    other->OnClick = [&](Classes::TObject*) { ++hiddenClicks; };
    auto* search = new StdCtrls::TButton(&form);
    search->SetParent(&shown);
    search->SetDefault(true);
    search->OnClick = [&](Classes::TObject*) { ++searches; };

    TypeKey(edit->Editor(), Qt::Key_A, "a");
    TypeKey(edit->Editor(), Qt::Key_X, "x");
    TypeKey(edit->Editor(), Qt::Key_B, "b");
    EXPECT_EQ(edit->Text(), "ab");
    EXPECT_EQ(pressed, "axb");
    EXPECT_EQ(downs, 3);
    TypeKey(edit->Editor(), Qt::Key_Return, "\r");  // the editor passes Enter on to the form
    EXPECT_EQ(pressed, "axbE");                      // once, not again on its way
    EXPECT_EQ(downs, 4);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(hiddenClicks, 0);
    search->SetEnabled(false);
    TypeKey(edit->Editor(), Qt::Key_Return, "\r");
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(hiddenClicks, 0);
}

TEST(Application, MessageBeepSoundsThroughTheHook)
{
    std::vector<uint32_t> beeps;
    Dialogs::TBeepHook previous = Dialogs::SetBeepHook([&](uint32_t type) { beeps.push_back(type); });
    Dialogs::MessageBeep(RuntimeHooks::MB_ICONWARNING);
    Dialogs::MessageBeep(RuntimeHooks::MB_OK);
    EXPECT_EQ(beeps, (std::vector<uint32_t>{0x30, 0x0}));
    EXPECT_FALSE(Dialogs::SetBeepHook(previous) == nullptr);
}

TEST(Application, AModalWindowThatFreesItselfOnClosingLivesUntilItsCallerReturns)
{
    auto* form = new Forms::TForm(nullptr);
    form->SetBounds(0, 0, 120, 80);
    form->OnClose = [](Classes::TObject*, Forms::TCloseAction& action) { action = Forms::TCloseAction::caFree; };
    QPointer<Forms::TForm> alive(form);
    QTimer::singleShot(0, [form] {
        form->Close();
        // More events in the same loop: the window must not go under the modal loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    EXPECT_EQ(form->ShowModal(), Dialogs::mrCancel);
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(Application, ASizeableFormKeepsItsSizeWithinItsConstraints)
{
    Forms::TForm form(nullptr);
    form.SetBounds(10, 10, 300, 200);
    form.SetConstraints({250, 250, 150, 0});
    EXPECT_EQ(form.Width(), 250);  // held to the limits at once
    EXPECT_EQ(form.Height(), 200);
    form.Show();
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    for (const Case& c : std::vector<Case>{{400, 500, 250, 500}, {100, 100, 250, 150}, {250, 180, 250, 180}}) {
        form.SetBounds(form.Left(), form.Top(), c.width, c.height);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Width(), c.wantWidth);
        EXPECT_EQ(form.Height(), c.wantHeight);
        EXPECT_EQ(form.width(), c.wantWidth);  // the window itself, not only the record
        EXPECT_EQ(form.height(), c.wantHeight);
    }
    // The window system's resizing is held to the same limits.
    EXPECT_EQ(form.minimumWidth(), 250);
    EXPECT_EQ(form.maximumWidth(), 250);
    EXPECT_EQ(form.minimumHeight(), 150);
    form.SetConstraints({});
    form.SetBounds(form.Left(), form.Top(), 400, 100);
    EXPECT_EQ(form.Width(), 400);
}

// An error that comes while an error box is open (the key pressed again, another handler of
// the same fault) is not stacked over it: the same message is not shown again, another one is
// shown once the open box is closed.
TEST(Application, OneErrorBoxAtATime)
{
    Forms::TApplication& app = Forms::Application();
    std::vector<std::string> shown;
    int open = 0, mostOpen = 0;
    std::vector<std::string> comingWhileOpen;
    rh::MessageBoxHandler previous = rh::SetMessageBoxHandler([&](const std::string& text, const std::string&, uint32_t) {
        shown.push_back(text);
        mostOpen = std::max(mostOpen, ++open);
        // What arrives while this box waits for its OK.
        std::vector<std::string> coming = std::move(comingWhileOpen);
        for (const std::string& message : coming)
            app.HandleException(nullptr, Exceptions::Exception(message));
        --open;
        return rh::IDOK;
    });
    comingWhileOpen = {"'12ab3' is not a valid integer value for field 'TOTAL'", "Cannot write sighting.dbf",
                       "'12ab3' is not a valid integer value for field 'TOTAL'"};
    app.HandleException(nullptr, Exceptions::Exception("'12ab3' is not a valid integer value for field 'TOTAL'"));
    rh::SetMessageBoxHandler(std::move(previous));
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"'12ab3' is not a valid integer value for field 'TOTAL'.",
                                               "Cannot write sighting.dbf."}));
    // Once closed, the same error shows again when it comes again.
    rh::ScriptedMessageBoxes boxes;
    app.HandleException(nullptr, Exceptions::Exception("Cannot write sighting.dbf"));
    EXPECT_EQ(boxes.Log().size(), 1u);
}

// Windows whose place is the system's default are shown in a cascade over the work area: each
// on the first place that no shown window has its corner on, a column further right once a
// run reaches the area's edge, and the corner when no place is left.
TEST(Application, DefaultPlacedWindowsCascadeSoThatNoneLiesExactlyOverAnother)
{
    using Types::Point;
    const Types::TRect area = Types::Bounds(0, 20, 1000, 600);
    struct Case {
        const char* what;
        int width, height;
        std::vector<Types::TPoint> taken;
        Types::TPoint place;
    };
    const std::vector<Case> cases = {
        {"the first window", 400, 300, {}, Point(0, 20)},
        {"the next one", 400, 300, {Point(0, 20), Point(25, 45)}, Point(50, 70)},
        {"a place freed by a closed window", 400, 300, {Point(0, 20), Point(50, 70)}, Point(25, 45)},
        // 600 - 300 = 300 down: places 0..12 of 25 pixels fit, the 14th starts a column.
        {"past the bottom", 400, 300, {}, Point(25, 20)},
        {"a window larger than the area", 1200, 300, {Point(0, 20)}, Point(0, 20)},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "past the bottom")
            for (int i = 0; i <= 12; ++i)
                c.taken.push_back(Point(25 * i, 20 + 25 * i));
        EXPECT_EQ(Forms::CascadePlace(area, c.width, c.height, 25, c.taken), c.place);
    }
    // Thirty windows of 400 x 300 on this area: thirty places.
    std::vector<Types::TPoint> taken;
    for (int i = 0; i < 30; ++i)
        taken.push_back(Forms::CascadePlace(area, 400, 300, 25, taken));
    std::vector<Types::TPoint> sorted = taken;
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return std::pair(a.X, a.Y) < std::pair(b.X, b.Y); });
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const Types::TPoint& p : taken)
        EXPECT_TRUE(p.X + 400 <= area.Right && p.Y + 300 <= area.Bottom) << p.X << "," << p.Y;
}

// A window centred on the screen or on another window stands centred, its caption not above or
// left of the work area; where a shown window already has that place (a second picture of the
// same size) it goes a step down and right, then up and left, never out of the area.
TEST(Application, CentredWindowsStandCentredButNeverExactlyOverAnother)
{
    using Types::Point;
    const Types::TRect area = Types::Bounds(0, 20, 1000, 600);
    const Types::TPoint centre = Point(300, 170);  // a 400 x 300 frame centred on the area
    struct Case {
        const char* what;
        Types::TRect around;
        int width, height;
        std::vector<Types::TPoint> taken;
        Types::TPoint place;
    };
    const std::vector<Case> cases = {
        {"the first window", area, 400, 300, {}, centre},
        {"one of another size there", area, 400, 300, {Point(299, 170)}, centre},
        {"the second of the size", area, 400, 300, {centre}, Point(325, 195)},
        {"the third", area, 400, 300, {centre, Point(325, 195)}, Point(275, 145)},
        {"the fourth", area, 400, 300, {centre, Point(325, 195), Point(275, 145)}, Point(350, 220)},
        {"centred on a window near the top", Types::Bounds(100, 0, 200, 100), 400, 300, {}, Point(0, 20)},
        {"the second there", Types::Bounds(100, 0, 200, 100), 400, 300, {Point(0, 20)}, Point(25, 45)},
        // Centred on a window at the bottom right, a frame sticks out; the next goes up and left
        // until it fits.
        {"centred on a window at the bottom right", Types::Bounds(800, 500, 200, 120), 400, 300, {}, Point(700, 410)},
        {"the second there", Types::Bounds(800, 500, 200, 120), 400, 300, {Point(700, 410)}, Point(600, 310)},
        {"as large as the area, taken: no other place", area, 1000, 600, {Point(0, 20)}, Point(0, 20)},
        {"larger than the area, taken", area, 1200, 700, {Point(0, 20)}, Point(0, 20)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Forms::CentredPlace(area, c.around, c.width, c.height, 25, c.taken), c.place) << c.what;
    // Twenty windows of one size, each centred while the others stand: thirteen places on the
    // diagonal through the centre, then the cascade's; twenty places, all in the area.
    std::vector<Types::TPoint> taken;
    for (int i = 0; i < 20; ++i)
        taken.push_back(Forms::CentredPlace(area, area, 400, 300, 25, taken));
    std::vector<Types::TPoint> sorted = taken;
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return std::pair(a.X, a.Y) < std::pair(b.X, b.Y); });
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const Types::TPoint& p : taken)
        EXPECT_TRUE(p.X >= area.Left && p.Y >= area.Top && p.X + 400 <= area.Right && p.Y + 300 <= area.Bottom)
            << p.X << "," << p.Y;
}
