// The pages the start does not show are built when first shown or first reached (printing
// them): on the sample data, each then looks, tabs and hints as in a window that built every
// page at the start.
#include "app/printing/Frm_printer.h"
#include "framework/visual/graphics/Printers.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PictureChecks.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Frm_main::TFMain;
using TPage = Frm_main::TFMain::TPage;

namespace {

constexpr TPage kPages[] = {TPage::Search, TPage::Reference, TPage::Supplements, TPage::About,
                            TPage::Quiz,   TPage::SlideShow, TPage::Sightings};

// What a user meets on a page: its picture, the controls Tab walks through (the whole
// window's order, of what shows), the hints of its controls and the control with the focus.
struct TPageLook {
    QImage shot;
    std::vector<std::string> tabOrder, hints;
    std::string focus;
};

// A widget's name: its own, else its nearest named parent's with its class (a control's
// inner Qt widget takes the focus).
std::string NameOf(const QWidget* w)
{
    if (!w)
        return "(none)";
    std::string name = w->metaObject()->className();
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty())
            return p->objectName().toStdString() + (p == w ? "" : " > " + name);
    return name;
}

std::vector<std::string> TabOrder(QWidget* window)
{
    std::vector<std::string> order;
    QWidget* w = window;
    do {
        w = w->nextInFocusChain();
        if (w != window && w->window() == window && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            order.push_back(NameOf(w));
    } while (w != window);
    return order;
}

void CollectHints(Controls::TWinControl* parent, std::vector<std::string>& hints)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        Controls::TControl* c = parent->Controls(i);
        if (!c->Hint().empty())
            hints.push_back(NameOf(c) + ": " + c->Hint() + (c->ShowHint ? " (shown)" : ""));
        if (auto* inner = dynamic_cast<Controls::TWinControl*>(c))
            CollectHints(inner, hints);
    }
}

// Opens each sheet of the deferred pages as a user does, by its tabs, and takes its look.
std::map<std::string, TPageLook> LookOfEachPage(TFMain& form)
{
    std::map<std::string, TPageLook> looks;
    form.Show();
    for (ComCtrls::TPageControl* pages : {form.PCMain, form.PCReference, form.PCLearning, form.PCOtherTools, form.PCAuthors}) {
        for (int i = 0; i < pages->PageCount(); ++i) {
            ComCtrls::TTabSheet* sheet = pages->Pages(i);
            if (sheet == form.TSSpeciesBrowser || (pages == form.PCMain && sheet != form.TSSearchSettings))
                continue;  // the browser is built at start; the outer sheets show an inner one
            for (ComCtrls::TTabSheet* s = sheet; s && s->PageControl();
                 s = dynamic_cast<ComCtrls::TTabSheet*>(s->PageControl()->Parent()))
                s->PageControl()->SetActivePage(s);
            TPageLook& look = looks[sheet->objectName().toStdString()];
            look.shot = PictureChecks::Render(sheet);
            look.tabOrder = TabOrder(&form);
            CollectHints(sheet, look.hints);
            look.focus = NameOf(form.focusWidget());
        }
    }
    return looks;
}

class PagesOnFirstShowing : public MainWindowOnSampleData {
protected:
    void SetUp() override
    {
        MainWindowOnSampleData::SetUp();
        Printers::Printer().Refresh();
        savedOutput_ = Printers::Printer().OutputFileName;
        Printers::Printer().OutputFileName = dir_ / "page.pdf";
        Printers::Printer().SetPrinterIndex(Printers::Printer().Printers().IndexOf(Printers::kPdfFilePrinter));
    }
    void TearDown() override
    {
        Printers::Printer().Abort();
        Printers::Printer().OutputFileName = savedOutput_;
        Printers::Printer().Refresh();
        MainWindowOnSampleData::TearDown();
    }
    // Runs a print handler with the chooser answered by OK; true when a page was written.
    bool Print(const std::function<void()>& click)
    {
        const std::filesystem::path out = dir_ / "page.pdf";
        std::filesystem::remove(out);
        auto pending = std::make_shared<bool>(true);
        QTimer::singleShot(0, [pending] {
            if (auto* chooser = Frm_printer::FPrinter; *pending && chooser && chooser->isVisible())
                chooser->ButtonOK->Click();
        });
        click();
        *pending = false;
        return std::filesystem::exists(out);
    }
    // The window made anew with every page built and read at once.
    void RebuildAtOnce()
    {
        delete form_;
        form_ = new TFMain(nullptr);
        Frm_main::FMain = form_;
        form_->LoadAllPageContent();
    }
    void PrintTheOtherPages()
    {
        ASSERT_TRUE(Print([&] { form_->ButtonGlossaryPrintClick(nullptr); }));
        ASSERT_TRUE(Print([&] { form_->ButtonPrintAnatomyClick(nullptr); }));
        ASSERT_TRUE(Print([&] { form_->ButtonPrintTextualPage(form_->Supplements().ButtonPrintTips); }));
        ASSERT_TRUE(Print([&] { form_->PrintSightings(nullptr); }));
    }
    bool AnyBuilt(std::initializer_list<TPage> pages) const
    {
        for (TPage p : pages)
            if (form_->PageBuilt(p))
                return true;
        return false;
    }

    std::string savedOutput_;
};

}  // namespace

// Shown, the window builds the browser only; each print handler builds the page it prints
// and reads what that page shows; every page opened afterwards, printed first or not, shows
// what the window built at once shows, with the same tab order, hints and focus.
TEST_F(PagesOnFirstShowing, EachPageLooksAndTabsAsOneBuiltAtTheStartAlsoWhenPrintedFirst)
{
    form_->Show();
    QApplication::processEvents();
    for (TPage p : kPages)
        EXPECT_FALSE(form_->PageBuilt(p)) << static_cast<int>(p);

    // The handlers the print buttons run, on pages never shown (the window built at once
    // prints them too: the chooser leaves the focus where it closes).
    ASSERT_TRUE(Print([&] { form_->ButtonMapsPrintClick(nullptr); }));
    EXPECT_TRUE(form_->PageBuilt(TPage::Reference));
    EXPECT_FALSE(AnyBuilt({TPage::Search, TPage::Supplements, TPage::About, TPage::Quiz, TPage::SlideShow, TPage::Sightings}));
    PrintTheOtherPages();
    EXPECT_FALSE(AnyBuilt({TPage::Search, TPage::About, TPage::Quiz, TPage::SlideShow}));
    for (ComCtrls::TTabSheet* printed : {form_->TSMaps, form_->TSGlossary, form_->TSAnatomy, form_->TSIDTips})
        EXPECT_FALSE(form_->PageContentPending(printed)) << printed->objectName().toStdString();

    const std::map<std::string, TPageLook> lazy = LookOfEachPage(*form_);
    for (TPage p : kPages)
        EXPECT_TRUE(form_->PageBuilt(p)) << static_cast<int>(p);
    RebuildAtOnce();
    form_->Show();
    ASSERT_TRUE(Print([&] { form_->ButtonMapsPrintClick(nullptr); }));
    PrintTheOtherPages();
    const std::map<std::string, TPageLook> atOnce = LookOfEachPage(*form_);

    ASSERT_EQ(lazy.size(), 18u);  // the search sheet and the seventeen inner sheets of the other pages
    ASSERT_EQ(atOnce.size(), lazy.size());
    for (const auto& [name, look] : lazy) {
        SCOPED_TRACE(name);
        const TPageLook& twin = atOnce.at(name);
        ASSERT_EQ(look.shot.size(), twin.shot.size());
        if (look.shot != twin.shot) {
            ADD_FAILURE() << "the page differs from the one built at the start";
            look.shot.save(QString::fromStdString((TestPaths::OutputDir() / ("first-shown-" + name + ".png")).string()));
            twin.shot.save(QString::fromStdString((TestPaths::OutputDir() / ("built-at-start-" + name + ".png")).string()));
        }
        EXPECT_EQ(look.tabOrder, twin.tabOrder);
        EXPECT_GT(look.tabOrder.size(), 1u);  // the tab row and the page's own controls
        EXPECT_EQ(look.hints, twin.hints);
        EXPECT_EQ(look.focus, twin.focus);
    }
}

// What reaches a page from outside builds it first, once, with the state the start gives it:
// the search page reset, the quiz's families all chosen, the show index filled on showing.
TEST_F(PagesOnFirstShowing, APageReachedFromOutsideIsBuiltOnceWithItsStartState)
{
    ASSERT_FALSE(form_->PageBuilt(TPage::Search));
    EXPECT_FALSE(form_->SearchInProgress());  // asked without building the page
    EXPECT_FALSE(form_->PageBuilt(TPage::Search));
    SearchPage::TSearchPage& search = form_->Search();
    EXPECT_TRUE(form_->PageBuilt(TPage::Search));
    EXPECT_EQ(&form_->Search(), &search);
    ComCtrls::TTabSheet* sheet = form_->TSSearchSettings;
    const int controls = sheet->ControlCount();
    form_->LoadPageContent(sheet);  // its first showing's work: nothing built twice
    EXPECT_EQ(sheet->ControlCount(), controls);
    EXPECT_EQ(search.EditSrchCommonName->Text(), "");
    EXPECT_EQ(search.ComboSrchFamily->ItemIndex(), 0);
    EXPECT_EQ(search.ComboSrchSciGenus->Text(), "Unknown");
    EXPECT_TRUE(search.RadioSrchSize_in->Checked());

    QuizPage::TQuizPage& quiz = form_->Quiz();
    ASSERT_GT(quiz.ListBoxQuizFamilies->Count(), 100);
    for (int i = 0; i < quiz.ListBoxQuizFamilies->Count(); ++i)
        ASSERT_TRUE(quiz.ListBoxQuizFamilies->Selected(i)) << i;

    SlideShowPage::TSlideShowPage& show = form_->SlideShow();
    EXPECT_TRUE(show.TreeShowSpecies->FillPending());
    form_->Show();
    form_->PCMain->SetActivePage(form_->TSOtherTools);
    form_->PCOtherTools->SetActivePage(form_->TSSlideShow);
    EXPECT_FALSE(show.TreeShowSpecies->FillPending());
    EXPECT_GT(show.TreeShowSpecies->TreeWidget()->topLevelItemCount(), 100);
}
