// The application and window routines: the event pump of the delay, the walks over components
// and controls, the main form's task-bar entry, placing forms in the work area, the running
// copy found and asked forward through its socket (an independent Python listener plays the
// other copy), and shell icons from the icon theme.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <filesystem>
#include <fstream>

#include "components/Kitsysutils/Kitsysutils_SysInfo.h"
#include "components/Kitvclutils/Kitvclutils.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/core/InstanceGuard.h"
#include "framework/visual/text/QtText.h"
#include "framework/visual/controls/StdCtrls.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitvclutilsTestSource {

using namespace Kitvclutils;
using Types::TRect;

namespace {

class TDerivedButton : public StdCtrls::TButton {
    FG_CLASS(TDerivedButton, TButton)
public:
    using TButton::TButton;
};

TRect PrimaryWorkArea() { return QtText::FromQRect(QGuiApplication::primaryScreen()->availableGeometry()); }

// A main form for the task-bar routines, freed with the fixture.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Forms::DestroyApplication();
        Forms::Application().CreateForm(main_);
    }
    void TearDown() override { Forms::DestroyApplication(); }
    Forms::TForm* main_ = nullptr;
};

}  // namespace

TEST(KitDelay, PumpsWaitingEventsOnceForZeroAndWaitsOtherwise)
{
    int ran = 0;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
    kitDelay(0);
    EXPECT_EQ(ran, 1);

    QElapsedTimer timer;
    timer.start();
    kitDelay(60);
    EXPECT_GE(timer.elapsed(), 60);
}

TEST(KitForEach, ComponentsAndControlsByClassInOrder)
{
    Classes::TComponent owner(nullptr);
    ExtCtrls::TPanel panel(&owner);
    panel.SetName("Panel");
    auto* b1 = new StdCtrls::TButton(&owner);
    auto* label = new StdCtrls::TLabel(&owner);
    auto* b2 = new TDerivedButton(&owner);
    for (Controls::TControl* c : {static_cast<Controls::TControl*>(b1), static_cast<Controls::TControl*>(label),
                                  static_cast<Controls::TControl*>(b2)})
        c->SetParent(&panel);

    std::vector<Classes::TObject*> seen;
    const TkitObjectProc record = [&](Classes::TObject* o) { seen.push_back(o); };
    kitForEachComponent(&owner, &StdCtrls::TButton::StaticClass(), record);
    EXPECT_EQ(seen, (std::vector<Classes::TObject*>{b1, b2}));

    seen.clear();
    kitForEachComponent(&owner, nullptr, record);
    EXPECT_EQ(seen.size(), 4u);  // the panel too

    seen.clear();
    kitForEachControl(&panel, &TDerivedButton::StaticClass(), record);
    EXPECT_EQ(seen, (std::vector<Classes::TObject*>{b2}));
    seen.clear();
    kitForEachControl(&panel, nullptr, record);
    EXPECT_EQ(seen, (std::vector<Classes::TObject*>{b1, label, b2}));

    // Nothing to walk, or nothing to call: no call and no crash.
    kitForEachComponent(nullptr, nullptr, record);
    kitForEachControl(&panel, nullptr, TkitObjectProc());
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MainFormTest, HideAndShowTakeTheTaskBarEntryWithTheForm)
{
    main_->Show();
    kitMainFormHide();
    EXPECT_FALSE(main_->Visible());
    EXPECT_FALSE(main_->ShowInTaskBar());
    EXPECT_TRUE(main_->windowFlags().testFlag(Qt::Tool));

    kitMainFormShow();
    EXPECT_TRUE(main_->Visible());
    EXPECT_TRUE(main_->isVisible());
    EXPECT_TRUE(main_->ShowInTaskBar());
    EXPECT_FALSE((main_->windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
}

TEST_F(MainFormTest, HidingAHiddenFormLeavesItsEntryAloneAndStillHidesIt)
{
    main_->SetVisible(false);
    kitApplicationTaskBarButtonHide();
    EXPECT_TRUE(main_->ShowInTaskBar());
    kitMainFormHide();
    EXPECT_FALSE(main_->Visible());
}

TEST_F(MainFormTest, ShowRestoresAMinimisedMainForm)
{
    main_->Show();
    main_->showMinimized();
    kitMainFormShow();
    EXPECT_FALSE(main_->isMinimized());
}

TEST(KitFormPlacing, CentreFitAndKeepInsideTheWorkArea)
{
    const TRect w = PrimaryWorkArea();
    ASSERT_GT(w.Width(), 300);
    Forms::TForm parent(nullptr), form(nullptr);
    parent.SetBorderStyle(Forms::TFormBorderStyle::bsNone);
    form.SetBorderStyle(Forms::TFormBorderStyle::bsNone);

    form.SetBounds(0, 0, 200, 100);
    kitFormCenterScreen(&form);
    EXPECT_EQ(form.Left(), w.Left + (w.Width() - 200) / 2);
    EXPECT_EQ(form.Top(), w.Top + (w.Height() - 100) / 2);

    // A parent at the right edge: the form ends at the area's right edge.
    parent.SetBounds(w.Right - 100, w.Top + 50, 100, 100);
    parent.Show();
    kitFormCenterForm(&form, &parent);
    EXPECT_EQ(form.Left() + form.Width(), w.Right);
    EXPECT_EQ(form.Top(), w.Top + 50 + (100 - 100) / 2);

    // A hidden parent: centred on the screen instead.
    parent.Hide();
    kitFormCenterForm(&form, &parent);
    EXPECT_EQ(form.Left(), w.Left + (w.Width() - 200) / 2);

    // Larger than the area: the top-left corner of the area, the size kept.
    form.SetBounds(w.Left + 40, w.Top + 40, w.Width() + 100, w.Height() + 100);
    kitFormFitToScreen(&form);
    EXPECT_EQ(form.Left(), w.Left);
    EXPECT_EQ(form.Top(), w.Top);
    EXPECT_EQ(form.Width(), w.Width() + 100);

    // Far outside every monitor: the nearest monitor's work area.
    EXPECT_EQ(kitGetWorkAreaRectByPoint(w.Right + 5000, w.Top + 10), w);
    EXPECT_EQ(kitGetWorkAreaRectByForm(nullptr), Kitsysutils::kitGetWorkAreaRect());

    kitFormCenterScreen(nullptr);  // nothing to place
    kitFormFitToScreen(nullptr);
}

TEST(KitPrevInstance, FoundAndAskedForwardThroughItsSocketButNeverItself)
{
    TestPaths::ScratchDir runtime("prev");
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    Forms::Application().SetTitle("Viewer");

    EXPECT_EQ(kitFindPrevInstance(), "");
    EXPECT_FALSE(kitActivatePrevInstance());

    {
        // This process's own listener is not another copy.
        InstanceGuard::TInstanceLock lock(kitApplicationInstanceIdentity());
        ASSERT_TRUE(lock.Acquired());
        InstanceGuard::TInstanceServer own(kitApplicationInstanceIdentity(), [] {});
        ASSERT_TRUE(own.Listen());
        EXPECT_EQ(kitFindPrevInstance(), "");
    }

    // Another copy: a listener in another process, written in Python.
    const std::string socket =
        (runtime.path() / (InstanceGuard::MarkerStem("Viewer.OneInstance.") + ".socket")).string();
    const std::string received = runtime / "received";
    QProcess peer;
    peer.start("/usr/bin/python3",
               {"-c",
                "import socket,sys\n"
                "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4)\n"
                "print('ready', flush=True)\n"
                "for _ in range(2):\n"
                "    c,_=s.accept(); data=c.recv(100); c.close()\n"
                "    if data: open(sys.argv[2],'wb').write(data); break\n",
                QString::fromStdString(socket), QString::fromStdString(received)});
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    EXPECT_EQ(kitFindPrevInstance(), socket);
    EXPECT_TRUE(kitActivatePrevInstance());
    ASSERT_TRUE(peer.waitForFinished(10000));
    std::ifstream in(received);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "come-forward");

    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(KitInstanceGuard, IdentitiesStayApartExactly)
{
    EXPECT_EQ(InstanceGuard::MarkerStem("KORVANE_ZELP"), "KORVANE_ZELP");
    // Paths that differ only in case are different programs on Linux.
    EXPECT_NE(InstanceGuard::MarkerStem("/opt/Apps/Viewer.OneInstance."),
              InstanceGuard::MarkerStem("/opt/apps/viewer.OneInstance."));
    const std::string stem = InstanceGuard::MarkerStem(std::string(300, 'x') + "/y");
    EXPECT_EQ(stem.find('/'), std::string::npos);
    EXPECT_LT(stem.size(), 40u);
}

TEST(KitShell32Icon, ThemeIconsBySizeAndEmptyForUnknownNumbers)
{
    Graphics::TIcon large, small;
    kitGetShell32Icon(3, &large, &small);  // a folder: the theme or Qt's own picture
    EXPECT_EQ(kitShell32IconName(3), "folder");
    if (!large.ToImage().isNull()) {
        EXPECT_EQ(large.Width(), 32);
        EXPECT_EQ(small.Width(), 16);
    }
    kitGetShell32Icon(9999, &large, nullptr);
    EXPECT_TRUE(large.ToImage().isNull());
    EXPECT_EQ(kitShell32IconName(9999), "");
}

}  // namespace KitvclutilsTestSource
