// The program's tree control: bold items, whole-tree sorting, the indented text it loads
// and saves (also malformed), auto-scroll while dragging, and printing to the PDF printer.
#include "app/browser/Hetreeview.h"

#include "tests/common/TestPaths.h"
#include "tests/app/PictureChecks.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/Printers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TreeViewComponentTestSource {

using namespace Hetreeview;
using ComCtrls::TDragState;

namespace {

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<Forms::TForm>(nullptr);
        form->SetBounds(0, 0, 220, 180);
        tree = new THETreeView(form.get());
        tree->SetParent(form.get());
        tree->SetBounds(0, 0, 200, 160);
    }
    // Rebuilds the tree from text lines (LF-separated).
    void Load(const std::string& text)
    {
        StringLists::TStringList lines;
        lines.SetText(text);
        tree->SetItemList(&lines);
    }
    std::vector<std::string> Saved()
    {
        StringLists::TStringList lines;
        tree->GetItemList(&lines);
        std::vector<std::string> out;
        for (int i = 0; i < lines.Count(); ++i)
            out.push_back(lines[i]);
        return out;
    }
    // Each node as "parent-text>text" in full tree order ("-" for the top level).
    std::vector<std::string> Shape()
    {
        std::vector<std::string> out;
        for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
            out.push_back((n->Parent() ? n->Parent()->Text() : std::string("-")) + ">" + n->Text());
        return out;
    }
    std::unique_ptr<Forms::TForm> form;
    THETreeView* tree = nullptr;  // owned by form
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST_F(TreeFixture, IndentedLinesBuildTheTreeAndSaveBackOneBlankPerLevel)
{
    struct Case {
        const char* text;
        std::vector<std::string> shape;
        std::vector<std::string> saved;
    };
    const std::vector<Case> cases = {
        {"A\n B\n  C\n D\n", {"->A", "A>B", "B>C", "A>D"}, {"A", " B", "  C", " D"}},
        // A tab and a blank are one level each, in any mix.
        {"A\n\tB\n\t C\n", {"->A", "A>B", "B>C"}, {"A", " B", "  C"}},
        // Ctrl-Z alone on a line ends the list.
        {"A\n B\n\x1a\nC\n", {"->A", "A>B"}, {"A", " B"}},
        // Only a line of just Ctrl-Z ends it.
        {"A\n\x1a" "x\n", {"->A", "->\x1a" "x"}, {"A", "\x1a" "x"}},
        // An indented first line is a top-level node; a line at its level is its sibling.
        {" A\n B\n", {"->A", "->B"}, {"A", "B"}},
        // Going back up several levels at once.
        {"A\n B\n  C\n   D\nE\n", {"->A", "A>B", "B>C", "C>D", "->E"}, {"A", " B", "  C", "   D", "E"}},
        {"", {}, {}},
        // Blank lines are nodes with empty texts; a line of blanks is an indented empty node.
        {"A\n\n", {"->A", "->"}, {"A", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Load(c.text);
        EXPECT_EQ(Shape(), c.shape);
        EXPECT_EQ(Saved(), c.saved);
    }
}

TEST_F(TreeFixture, LinesTooDeepFailAndKeepTheNodesBuiltBefore)
{
    struct Case {
        const char* text;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"A\n   B\n", {"->A"}},
        {"  A\n", {}},
        {" A\nB\n", {"->A"}},
        {"A\n B\n   C\nD\n", {"->A", "A>B"}},
        {"\t\t\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tree->SetSortType(TSortType::stText);
        try {
            Load(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ETreeViewError& e) {
            EXPECT_STREQ(e.what(), "Invalid TreeNode Level");
        }
        EXPECT_EQ(Shape(), c.kept);
        EXPECT_EQ(tree->SortType(), TSortType::stText);
        tree->SetSortType(TSortType::stNone);
    }
}

TEST_F(TreeFixture, LineObjectsBecomeNodeData)
{
    int a = 1, b = 2;
    StringLists::TStringList lines;
    lines.AddObject("A", &a);
    lines.AddObject(" B", &b);
    tree->SetItemList(&lines);
    EXPECT_EQ(tree->Items()->Item(0)->Data, &a);
    EXPECT_EQ(tree->Items()->Item(1)->Data, &b);
}

TEST_F(TreeFixture, FilesRoundTripAndAMissingFileIsAFileError)
{
    TestPaths::ScratchDir dir("tree");
    Load("Fishes\n Angelfish\n  Queen angelfish\n  French angelfish\n Grunts\n");
    tree->SaveToFile(dir / "tree.txt");
    EXPECT_EQ(ReadFile(dir / "tree.txt"), "Fishes\r\n Angelfish\r\n  Queen angelfish\r\n  French angelfish\r\n Grunts\r\n");
    THETreeView other(nullptr);
    other.LoadFromFile(dir / "tree.txt");
    StringLists::TStringList back;
    other.GetItemList(&back);
    EXPECT_EQ(back.Text(), "Fishes\r\n Angelfish\r\n  Queen angelfish\r\n  French angelfish\r\n Grunts\r\n");
    EXPECT_THROW(other.LoadFromFile(dir / "missing.txt"), Exceptions::EFOpenError);
    EXPECT_EQ(other.Items()->Count(), 5);  // a failed open leaves the tree alone
    // Repainting resumes after a failed load.
    std::ofstream(dir / "bad.txt") << "A\n   B\n";
    EXPECT_THROW(other.LoadFromFile(dir / "bad.txt"), ETreeViewError);
    EXPECT_TRUE(other.TreeWidget()->updatesEnabled());
    EXPECT_THROW(other.SaveToFile(dir / "no/such/folder/t.txt"), Exceptions::EFCreateError);
}

TEST_F(TreeFixture, BoldIsPerItemAndNullNodesAreHarmless)
{
    Load("A\n B\nC\n");
    TTreeNode* a = tree->Items()->Item(0);
    TTreeNode* b = tree->Items()->Item(1);
    tree->SetItemBold(b, true);
    EXPECT_FALSE(tree->IsItemBold(a));
    EXPECT_TRUE(tree->IsItemBold(b));
    tree->SetItemBold(b, false);
    EXPECT_FALSE(tree->IsItemBold(b));
    tree->SetItemBold(nullptr, true);
    EXPECT_FALSE(tree->IsItemBold(nullptr));
    // Bold stays with its node through a sort.
    tree->SetItemBold(a, true);
    tree->HandleNeeded();
    Load("b\na\n c\n");
    tree->SetItemBold(tree->Items()->Item(0), true);  // "b"
    ASSERT_TRUE(tree->AlphaSort());
    EXPECT_EQ(tree->Items()->Item(2)->Text(), "b");
    EXPECT_TRUE(tree->IsItemBold(tree->Items()->Item(2)));
}

TEST_F(TreeFixture, SortsTheTopIgnoringCaseAndDeeperLevelsByTheDefaultComparison)
{
    const char* text = "delta\nBravo\n z\n Y\n x\nalpha\n b\n A\n a\nCharlie\n";
    Load(text);
    EXPECT_FALSE(tree->AlphaSort());  // no window yet: nothing sorted
    EXPECT_EQ(Shape().front(), "->delta");
    tree->HandleNeeded();
    ASSERT_TRUE(tree->AlphaSort());
    const std::vector<std::string> sorted = {"->alpha", "alpha>a", "alpha>A", "alpha>b", "->Bravo", "Bravo>x",
                                             "Bravo>Y", "Bravo>z", "->Charlie", "->delta"};
    EXPECT_EQ(Shape(), sorted);

    // A comparison of the caller's reaches every level; data is handed through.
    int seenData = 0;
    ASSERT_TRUE(tree->CustomSort(
        [&](TTreeNode* n1, TTreeNode* n2, int data) {
            seenData = data;
            return ComCtrls::AnsiCompareStr(n2->Text(), n1->Text());
        },
        7));
    EXPECT_EQ(seenData, 7);
    EXPECT_EQ(Shape(), (std::vector<std::string>{"->delta", "->Charlie", "->Bravo", "Bravo>z", "Bravo>Y", "Bravo>x",
                                                 "->alpha", "alpha>b", "alpha>A", "alpha>a"}));

    // The tree's OnCompare decides the deeper levels of an AlphaSort.
    tree->OnCompare = [](Classes::TObject*, TTreeNode* n1, TTreeNode* n2, int, int& compare) {
        compare = static_cast<int>(n1->Text().size()) - static_cast<int>(n2->Text().size());
    };
    Load("r\n ccc\n a\n bb\n");
    ASSERT_TRUE(tree->AlphaSort());
    EXPECT_EQ(Saved(), (std::vector<std::string>{"r", " a", " bb", " ccc"}));
}

TEST_F(TreeFixture, SortTypeSortsOnceWhenSetAndNotWhileLoading)
{
    struct Case {
        TSortType type;
        bool withHandler;
        bool sorts;
    };
    const std::vector<Case> cases = {
        {TSortType::stNone, false, false}, {TSortType::stText, false, true}, {TSortType::stBoth, false, true},
        {TSortType::stData, false, false}, {TSortType::stData, true, true},
    };
    tree->HandleNeeded();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        tree->SetSortType(TSortType::stNone);
        tree->OnCompare = nullptr;
        if (c.withHandler)
            tree->OnCompare = [](Classes::TObject*, TTreeNode* n1, TTreeNode* n2, int, int& compare) {
                compare = ComCtrls::AnsiCompareStr(n1->Text(), n2->Text());
            };
        Load("c\na\nb\n");
        tree->SetSortType(c.type);
        const std::vector<std::string> sorted = {"a", "b", "c"}, unsorted = {"c", "a", "b"};
        EXPECT_EQ(Saved(), c.sorts ? sorted : unsorted);
    }
    // Set before the window exists, nothing sorts (as when a window is built from its resource).
    THETreeView fresh(nullptr);
    StringLists::TStringList lines;
    lines.SetText("c\na\n");
    fresh.SetItemList(&lines);
    fresh.SetSortType(TSortType::stText);
    EXPECT_EQ(fresh.Items()->GetFirstNode()->Text(), "c");
    // With the window there, a load ends sorted once (sort type restored after the rebuild).
    tree->OnCompare = nullptr;
    Load("c\n z\n y\na\n");
    EXPECT_EQ(Saved(), (std::vector<std::string>{"c", " z", " y", "a"}));  // stData with no handler: no sort
    tree->SetSortType(TSortType::stText);
    Load("c\n z\n y\na\n");
    EXPECT_EQ(Saved(), (std::vector<std::string>{"a", "c", " y", " z"}));
}

TEST_F(TreeFixture, AcceptedDragNearAnEdgeScrollsOneLinePerNotification)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "Species " + std::to_string(i) + "\n";
    Load(text);
    form->Show();
    QCoreApplication::processEvents();
    QScrollBar* bar = tree->TreeWidget()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3) << tree->TreeWidget()->width() << "x" << tree->TreeWidget()->height() << " vis " << tree->TreeWidget()->isVisible();
    bool accept = false;
    tree->OnDragOver = [&](Classes::TObject*, Classes::TObject*, int, int, TDragState, bool& a) { a = accept; };

    struct Case {
        bool accept;
        int y;
        int delta;
    };
    const int h = tree->Height();
    const std::vector<Case> cases = {
        {true, h - 5, 1}, {true, h - 19, 1}, {true, h - 20, 0}, {true, h, 0}, {true, h / 2, 0},
        {false, h - 5, 0}, {true, 5, -1}, {true, 19, -1}, {true, 20, 0}, {false, 5, 0},
    };
    bar->setValue(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        accept = c.accept;
        const int before = bar->value();
        bool accepted = false;
        tree->DragOver(nullptr, 10, c.y, TDragState::dsDragMove, accepted);
        EXPECT_EQ(accepted, c.accept);
        EXPECT_EQ(bar->value(), before);  // posted: nothing yet
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), before + c.delta);
    }
}

TEST_F(TreeFixture, PrintsTitleAndTwoBlanksPerLevelToThePrinter)
{
    Printers::TPrinter& printer = Printers::Printer();
    const std::string pdf = (TestPaths::OutputDir() / "tree-print.pdf").string();
    printer.OutputFileName = pdf;
    // Each print is read from the file it went to: a printout never replaces the one before.
    const auto print = [&] {
        std::filesystem::remove(pdf);
        tree->Print();
        EXPECT_EQ(printer.LastPrintout(), pdf);
    };
    Load("Reef fishes\n Angelfishes\n  Queen angelfish\n Grunts\n");
    tree->PrintOutTitle = "  Checklist  ";
    print();
    const std::string txt = pdf + ".txt";
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0);
    const std::string printed = ReadFile(txt);
    EXPECT_NE(printed.find("Checklist"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Reef fishes\n  Angelfishes\n    Queen angelfish\n  Grunts"), std::string::npos) << printed;
    EXPECT_FALSE(printer.Printing());

    // A blank title prints no title line.
    tree->PrintOutTitle = "   ";
    print();
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(txt).rfind("Reef fishes", 0), 0u) << ReadFile(txt);

    // Long trees go on to further pages.
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "Line " + std::to_string(i) + "\n";
    Load(many);
    print();
    ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' | grep -q '^Pages: *[2-9]'").c_str()), 0);
}

TEST_F(TreeFixture, PrintRefusesWithoutPrinterOrNodesBeforeAnyJob)
{
    Printers::TPrinter& printer = Printers::Printer();
    TestPaths::ScratchDir dir("prn");
    printer.OutputFileName = dir / "out.pdf";
    try {
        tree->Print();
        ADD_FAILURE();
    } catch (const ETreeViewError& e) {
        EXPECT_STREQ(e.what(), "Nothing to print");
    }
    Load("A\n");
    StringLists::TStringList saved;
    saved.Assign(printer.Printers());
    printer.Printers().Clear();
    try {
        tree->Print();
        ADD_FAILURE();
    } catch (const ETreeViewError& e) {
        EXPECT_STREQ(e.what(), "No default printer selected");
    }
    printer.Printers().Assign(saved);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    // An output that cannot be written is the printer's input/output error, and no job stays open.
    printer.OutputFileName = dir / "no/such/folder/out.pdf";
    EXPECT_THROW(tree->Print(), Exceptions::EInOutError);
    EXPECT_FALSE(printer.Printing());
}

TEST_F(TreeFixture, RendersBoldItemsForALook)
{
    Load("Angelfishes\n Queen angelfish\n French angelfish\nGrunts\n Bluestriped grunt\n");
    tree->SetItemBold(tree->Items()->Item(0), true);
    tree->SetItemBold(tree->Items()->Item(3), true);
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
        n->SetExpanded(true);
    form->Show();
    QCoreApplication::processEvents();
    const QImage shot = PictureChecks::Render(tree);
    EXPECT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / "tree-view.png").string())));
    // The bold items are drawn heavier: the same tree with them plain has less ink.
    tree->SetItemBold(tree->Items()->Item(0), false);
    tree->SetItemBold(tree->Items()->Item(3), false);
    QCoreApplication::processEvents();
    const QImage plain = PictureChecks::Render(tree);
    EXPECT_GT(PictureChecks::Ink(shot, shot.rect()), PictureChecks::Ink(plain, plain.rect()) + 20);
    EXPECT_GT(PictureChecks::Ink(plain, plain.rect()), 200);  // five items written
}

// Texts the indented format cannot hold are refused when the tree is saved, with a message
// naming the item, and nothing is written: a top-level Ctrl-Z would otherwise reload as the
// end of the list (an empty tree), a line break as two nodes, a leading blank as a deeper one.
TEST_F(TreeFixture, SavingRefusesTextsThatWouldNotLoadBack)
{
    TestPaths::ScratchDir dir("tree-refused");
    struct Case {
        const char* what;
        std::string text;
        bool underParent;
    } cases[] = {
        {"Ctrl-Z at the top", std::string(1, kEndOfList), false},
        {"line feed", "Queen\nangelfish", true},
        {"carriage return", "Queen\rangelfish", false},
        {"leading blank", " Grunt", true},
        {"leading tab", "\tGrunt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load("Fishes\n Angelfish\n");
        TTreeNode* parent = c.underParent ? tree->Items()->Item(0) : nullptr;
        tree->Items()->AddChild(parent, c.text);
        const std::string path = dir / "tree.txt";
        std::ofstream(path) << "before";
        try {
            tree->SaveToFile(path);
            ADD_FAILURE() << "saved";
        } catch (const ETreeViewError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot be saved"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(path), "before");
        StringLists::TStringList lines;
        lines.Add("kept");
        EXPECT_THROW(tree->GetItemList(&lines), ETreeViewError);
        EXPECT_EQ(lines.Count(), 1);
    }
    // Ctrl-Z below the top level is indented, so it saves and loads back.
    Load("Fishes\n");
    tree->Items()->AddChild(tree->Items()->Item(0), std::string(1, kEndOfList));
    tree->SaveToFile(dir / "deep.txt");
    THETreeView other(nullptr);
    other.LoadFromFile(dir / "deep.txt");
    ASSERT_EQ(other.Items()->Count(), 2);
    EXPECT_EQ(other.Items()->Item(1)->Text(), std::string(1, kEndOfList));
    // An indented first line puts its level at the top, so a Ctrl-Z line beside it would be a
    // top-level end mark once saved: loading refuses it (a loaded tree always saves).
    try {
        Load(" Fishes\n " + std::string(1, kEndOfList) + "\n");
        ADD_FAILURE() << "loaded";
    } catch (const ETreeViewError& e) {
        EXPECT_STREQ(e.what(), "The tree text cannot be loaded: the item on line 2 is the end-of-list mark (Ctrl-Z) on "
                               "a line of its own at the top of the tree.");
    }
    EXPECT_EQ(Shape(), std::vector<std::string>{"->Fishes"});
    EXPECT_EQ(Saved(), std::vector<std::string>{"Fishes"});
}

}  // namespace TreeViewComponentTestSource
