// The framework's tree view: node structure and order, deletion, sorting level by level
// (stable, OnCompare, a comparison that throws), the change event at once and after its delay,
// icons from an image list, and the printer's text file.
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/ImgList.h"
#include "framework/visual/graphics/Printers.h"

#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TreeViewTestSource {

using namespace ComCtrls;

namespace {

constexpr int kWaitLimitMs = 2000;  // a delayed change arrives well within this

// Runs the event loop until done() or the limit passes.
template <class F>
void PumpUntil(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < kWaitLimitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::vector<std::string> Texts(TTreeView& tree)
{
    std::vector<std::string> out;
    for (TTreeNode* n = tree.Items()->GetFirstNode(); n; n = n->GetNext())
        out.push_back(std::string(static_cast<std::size_t>(n->Level()), '.') + n->Text());
    return out;
}

}  // namespace

TEST(TreeView, NodesKeepTheirPlaceLevelAndOrder)
{
    TTreeView tree(nullptr);
    TTreeNodes& items = *tree.Items();
    TTreeNode* a = items.Add(nullptr, "A");
    TTreeNode* b = items.AddChild(a, "B");
    TTreeNode* c = items.Add(b, "C");  // sibling of B
    TTreeNode* d = items.AddChild(b, "D");
    TTreeNode* e = items.Add(a, "E");
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"A", ".B", "..D", ".C", "E"}));
    EXPECT_EQ(items.Count(), 5);
    EXPECT_EQ(items[2], d);
    EXPECT_EQ(d->AbsoluteIndex(), 2);
    EXPECT_EQ(c->Parent(), a);
    EXPECT_EQ(e->Parent(), nullptr);
    EXPECT_EQ(c->Index(), 1);
    EXPECT_EQ(b->GetNextSibling(), c);
    EXPECT_EQ(c->GetPrevSibling(), b);
    EXPECT_EQ(b->GetPrevSibling(), nullptr);
    EXPECT_EQ(a->Count(), 2);
    EXPECT_THROW(items.Item(5), Exceptions::Exception);
    EXPECT_THROW(items.Item(-1), Exceptions::Exception);
    items.Delete(b);
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"A", ".C", "E"}));
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.GetFirstNode(), nullptr);
}

// Nodes added in one insertion stand where adding them one by one puts them, below an existing
// node or at the top after the nodes there, and the walks and sibling steps find them; a list
// that names a parent after its child adds nothing.
TEST(TreeView, NodesAddedTogetherStandWhereAddingThemOneByOnePutsThem)
{
    TTreeView tree(nullptr);
    tree.show();  // the view lays the rows out as they arrive
    TTreeNodes& items = *tree.Items();
    TTreeNode* a = items.Add(nullptr, "A");
    items.AddChild(a, "A1");
    int data = 7;
    using N = TTreeNodes::TNewNode;
    const std::vector<TTreeNode*> under = items.AddNodes(a, {{TTreeNodes::kUnderTarget, "A2", &data}, {0, "A2x"}, {TTreeNodes::kUnderTarget, "A3", nullptr, 2}});
    const std::vector<TTreeNode*> top = items.AddNodes(nullptr, {{TTreeNodes::kUnderTarget, "B"}, {0, "B1"}, {1, "B1a"}, {0, "B2"}});
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"A", ".A1", ".A2", "..A2x", ".A3", "B", ".B1", "..B1a", ".B2"}));
    ASSERT_EQ(under.size(), 3u);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(under[0]->Data, &data);
    EXPECT_EQ(under[0]->Parent(), a);
    EXPECT_EQ(under[2]->Index(), 2);
    EXPECT_EQ(under[2]->ImageIndex(), 2);
    EXPECT_EQ(under[1]->ImageIndex(), -1);
    EXPECT_EQ(under[0]->GetNextSibling(), under[2]);
    EXPECT_EQ(top[3]->GetPrevSibling(), top[1]);
    EXPECT_EQ(top[0]->GetPrevSibling(), a);
    EXPECT_EQ(top[2]->Level(), 2);
    EXPECT_EQ(top[2]->AbsoluteIndex(), 7);
    EXPECT_EQ(items.Count(), 9);
    EXPECT_TRUE(items.AddNodes(nullptr, {}).empty());

    for (const std::vector<N>& wrong : {std::vector<N>{{1, "child first"}, {TTreeNodes::kUnderTarget, "parent"}},
                                        std::vector<N>{{TTreeNodes::kUnderTarget, "X"}, {-2, "Y"}},
                                        std::vector<N>{{0, "its own parent"}}}) {
        EXPECT_THROW(items.AddNodes(nullptr, wrong), Exceptions::Exception);
        EXPECT_EQ(items.Count(), 9);
    }
    items.Delete(top[1]);
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"A", ".A1", ".A2", "..A2x", ".A3", "B", ".B2"}));
}

// A fill left for the first use runs once, when the nodes are first asked for or FillNow is
// called; one that throws passes its error to that caller and is not run again.
TEST(TreeView, AFillLeftForTheFirstUseRunsOnceWhenTheNodesAreFirstAskedFor)
{
    struct Case {
        const char* name;
        bool byFillNow;  // else by Items()
        bool throws;
    };
    for (const Case& c : {Case{"Items", false, false}, Case{"FillNow", true, false}, Case{"throwing", false, true}}) {
        SCOPED_TRACE(c.name);
        TTreeView tree(nullptr);
        int runs = 0;
        tree.FillOnFirstUse([&] {
            ++runs;
            TTreeNode* a = tree.Items()->Add(nullptr, "A");  // the fill reaches the nodes too
            tree.Items()->AddChild(a, "B");
            if (c.throws)
                throw Exceptions::Exception("no stored tree");
        });
        EXPECT_TRUE(tree.FillPending());
        EXPECT_EQ(runs, 0);
        if (c.throws)
            EXPECT_THROW(tree.Items(), Exceptions::Exception);
        else if (c.byFillNow)
            tree.FillNow();
        else
            EXPECT_EQ(tree.Items()->Count(), 2);
        EXPECT_FALSE(tree.FillPending());
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(Texts(tree), (std::vector<std::string>{"A", ".B"}));
        tree.FillNow();
        EXPECT_EQ(tree.Items()->Count(), 2);
        EXPECT_EQ(runs, 1);
    }
    // A fill never asked for never runs.
    int runs = 0;
    {
        TTreeView tree(nullptr);
        tree.FillOnFirstUse([&] { ++runs; });
    }
    EXPECT_EQ(runs, 0);
}

TEST(TreeView, SortsOnlyWithAWindowAndOneLevelAtATime)
{
    TTreeView tree(nullptr);
    TTreeNodes& items = *tree.Items();
    TTreeNode* b = items.Add(nullptr, "b");
    items.AddChild(b, "z");
    items.AddChild(b, "y");
    items.Add(nullptr, "a");
    EXPECT_FALSE(tree.AlphaSort());
    tree.HandleNeeded();
    ASSERT_TRUE(tree.AlphaSort());
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"a", "b", ".z", ".y"}));
    ASSERT_TRUE(b->AlphaSort());
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"a", "b", ".y", ".z"}));

    // Equal keys keep their order; the comparison sees the data given.
    items.Clear();
    for (const char* t : {"x2", "y1", "x1", "y2"})
        items.Add(nullptr, t);
    const TTVCompare byFirst = [](TTreeNode* n1, TTreeNode* n2, int data) {
        return n1->Text()[data] - n2->Text()[data];
    };
    ASSERT_TRUE(tree.CustomSort(byFirst, 0));
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"x2", "x1", "y1", "y2"}));

    // A comparison that throws leaves every node in the tree and reports the error.
    tree.OnCompare = [](Classes::TObject*, TTreeNode*, TTreeNode*, int, int&) {
        throw Exceptions::Exception("compare failed");
    };
    EXPECT_THROW(tree.AlphaSort(), Exceptions::Exception);
    EXPECT_EQ(items.Count(), 4);
}

// A step from a node to its sibling remembers the sibling's row, so that walks of long flat
// trees stay linear; the memory is a guess, so every step and position stays right after the
// siblings move (a sort, a deletion, items moved by Qt itself).
TEST(TreeView, SiblingStepsStayRightAfterTheSiblingsMove)
{
    TTreeView tree(nullptr);
    tree.HandleNeeded();
    TTreeNodes& items = *tree.Items();
    for (int i = 0; i < 40; ++i)
        items.Add(nullptr, std::string(1, static_cast<char>('A' + (i * 7) % 26)) + std::to_string(i));
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        QTreeWidgetItem* root = items.GetFirstNode()->QtItem()->treeWidget()->invisibleRootItem();
        int row = 0;
        TTreeNode* previous = nullptr;
        for (TTreeNode* n = items.GetFirstNode(); n; n = n->GetNextSibling(), ++row) {
            ASSERT_LT(row, root->childCount());
            EXPECT_EQ(n->QtItem(), root->child(row));
            EXPECT_EQ(n->Index(), row);
            EXPECT_EQ(n->GetPrevSibling(), previous);
            previous = n;
        }
        EXPECT_EQ(row, root->childCount());
        // Backwards from the last, as the tree is now.
        for (TTreeNode* n = previous; n; n = n->GetPrevSibling())
            EXPECT_EQ(n->Index(), --row);
        EXPECT_EQ(row, 0);
    };
    check("as added");
    ASSERT_TRUE(tree.AlphaSort());
    check("sorted");
    items.Delete(items.GetFirstNode()->GetNextSibling()->GetNextSibling());
    check("the third deleted");
    QTreeWidgetItem* root = items.GetFirstNode()->QtItem()->treeWidget()->invisibleRootItem();
    root->insertChild(0, root->takeChild(root->childCount() - 1));
    check("the last moved to the front by Qt");
}

TEST(TreeView, ComparisonsFollowTheLocaleWithAndWithoutCase)
{
    struct Case {
        const char* a;
        const char* b;
        int str, text;
    };
    const std::vector<Case> cases = {
        {"a", "B", -1, -1},
        {"a", "A", -1, 0},
        {"Grunt", "grunt", 1, 0},
        {"\xe9" "cole", "ecole", 1, 1},  // accents count, case or not
        {"\xc9" "cole", "\xe9" "cole", 1, 0},
        {"", "a", -1, -1},
        {"b", "a", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(AnsiCompareStr(c.a, c.b), c.str);
        EXPECT_EQ(AnsiCompareText(c.a, c.b) == 0, c.text == 0);
        if (c.text != 0) {
            EXPECT_EQ(AnsiCompareText(c.a, c.b), c.text);
        }
    }
}

TEST(TreeView, ChangeEventTellsTheSelectedNode)
{
    TTreeView tree(nullptr);
    TTreeNode* a = tree.Items()->Add(nullptr, "A");
    TTreeNode* b = tree.Items()->Add(nullptr, "B");
    std::vector<TTreeNode*> seen;
    tree.OnChange = [&](Classes::TObject*, TTreeNode* n) { seen.push_back(n); };
    tree.SetSelected(b);
    tree.SetSelected(a);
    EXPECT_EQ(seen, (std::vector<TTreeNode*>{b, a}));
    EXPECT_EQ(tree.Selected(), a);
    EXPECT_TRUE(a->Selected());
}

TEST(TreeView, ChangeDelayReportsOnlyTheLastChange)
{
    TTreeView tree(nullptr);
    std::vector<std::string> reported;
    tree.OnChange = [&](Classes::TObject*, TTreeNode* node) { reported.push_back(node ? node->Text() : "(none)"); };
    TTreeNode* family = tree.Items()->Add(nullptr, "Angelfishes");
    TTreeNode* species = tree.Items()->AddChild(family, "Angelfish, French");
    species->SetImageIndex(3);
    TTreeNode* anchovies = tree.Items()->Add(nullptr, "Anchovies");
    EXPECT_EQ(species->Level(), 1);
    EXPECT_EQ(species->Parent()->Text(), "Angelfishes");
    EXPECT_EQ(species->ImageIndex(), 3);
    EXPECT_EQ(family->ImageIndex(), -1);
    EXPECT_EQ(tree.Items()->Count(), 3);

    tree.SetSelected(family);  // no delay: at once
    EXPECT_EQ(reported, (std::vector<std::string>{"Angelfishes"}));

    tree.ChangeDelay = 20;
    tree.SetSelected(species);
    tree.SetSelected(anchovies);
    EXPECT_EQ(reported.size(), 1u);
    PumpUntil([&] { return reported.size() >= 2; });
    QApplication::processEvents(QEventLoop::AllEvents, 50);  // a stray second report would land here
    EXPECT_EQ(reported, (std::vector<std::string>{"Angelfishes", "Anchovies"}));

    tree.HandleNeeded();
    ASSERT_TRUE(tree.AlphaSort());
    EXPECT_EQ(tree.Items()->GetFirstNode()->Text(), "Anchovies");
}

TEST(TreeView, PendingChangeDiesWithTheTree)
{
    int reports = 0;
    auto* tree = new TTreeView(nullptr);
    tree->ChangeDelay = 20;
    tree->OnChange = [&](Classes::TObject*, TTreeNode*) { ++reports; };
    tree->SetSelected(tree->Items()->Add(nullptr, "A"));
    delete tree;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(reports, 0);
}

TEST(TreeView, IconsFollowTheImageList)
{
    constexpr int kIconSize = 8;
    auto* images = new ImgList::TImageList(nullptr);
    images->SetSize(kIconSize, kIconSize);
    QImage red(kIconSize, kIconSize, QImage::Format_ARGB32);
    red.fill(Qt::red);
    Graphics::TBitmap icon;
    icon.SetImage(red);
    images->Add(icon);

    TTreeView tree(nullptr);
    TTreeNode* shown = tree.Items()->Add(nullptr, "shown");
    TTreeNode* outside = tree.Items()->Add(nullptr, "outside");
    shown->SetImageIndex(0);
    outside->SetImageIndex(5);  // past the list's end: no icon
    EXPECT_TRUE(shown->QtItem()->icon(0).isNull());  // no list yet

    tree.SetImages(images);
    EXPECT_EQ(tree.Images(), images);
    EXPECT_FALSE(shown->QtItem()->icon(0).isNull());
    EXPECT_TRUE(outside->QtItem()->icon(0).isNull());
    TTreeNode* later = tree.Items()->Add(nullptr, "later");
    later->SetImageIndex(0);
    EXPECT_FALSE(later->QtItem()->icon(0).isNull());

    delete images;  // the tree lets go of a list that is freed
    EXPECT_EQ(tree.Images(), nullptr);
    EXPECT_TRUE(shown->QtItem()->icon(0).isNull());
    EXPECT_EQ(shown->ImageIndex(), 0);
}

// Nodes of one image share its icon; a change of the list gives icons made anew.
TEST(TreeView, NodesShareTheListsIconsAndAChangedListShowsItsNewImages)
{
    constexpr int kIconSize = 8;
    ImgList::TImageList images(nullptr);
    images.SetSize(kIconSize, kIconSize);
    const auto add = [&](Qt::GlobalColor colour) {
        QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
        image.fill(colour);
        Graphics::TBitmap bitmap;
        bitmap.SetImage(image);
        images.Add(bitmap);
    };
    const auto colourOf = [](const QIcon& icon) {
        return icon.pixmap(kIconSize, kIconSize).toImage().pixelColor(kIconSize / 2, kIconSize / 2);
    };
    add(Qt::red);
    add(Qt::blue);

    TTreeView tree(nullptr);
    tree.SetImages(&images);
    TTreeNode* a = tree.Items()->Add(nullptr, "a");
    TTreeNode* b = tree.Items()->Add(nullptr, "b");
    a->SetImageIndex(1);
    b->SetImageIndex(1);
    EXPECT_EQ(a->QtItem()->icon(0).cacheKey(), b->QtItem()->icon(0).cacheKey());
    EXPECT_EQ(colourOf(a->QtItem()->icon(0)), QColor(Qt::blue));

    // The list changes under the same indexes: the icons asked for afterwards are the new ones.
    images.Delete(0);
    add(Qt::green);
    EXPECT_EQ(colourOf(images.Icon(0)), QColor(Qt::blue));
    EXPECT_EQ(colourOf(images.Icon(1)), QColor(Qt::green));
    b->SetImageIndex(1);
    EXPECT_EQ(colourOf(b->QtItem()->icon(0)), QColor(Qt::green));
    images.Clear();
    EXPECT_THROW((void)images.Icon(0), Controls::EInvalidOperation);
}

TEST(TreeView, DoubleClickOnANodeReachesOnDblClick)
{
    TTreeView tree(nullptr);
    TTreeNode* a = tree.Items()->Add(nullptr, "A");
    int clicks = 0;
    tree.OnDblClick = [&](Classes::TObject* sender) {
        EXPECT_EQ(sender, &tree);
        ++clicks;
    };
    tree.TreeWidget()->itemDoubleClicked(a->QtItem(), 0);
    EXPECT_EQ(clicks, 1);
}

// What the tree's keys do to its events and to the tree itself, with a handler that lets
// them pass or swallows them.
TEST(TreeView, KeysReachTheEventsFirstAndASwallowedKeyStopsThere)
{
    struct Case {
        const char* what;
        bool swallowDown;
        bool moves;  // Down arrow moved the selection to the second node
    };
    const Case cases[] = {
        {"passed on", false, true},
        {"Down set to 0 in OnKeyDown", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTreeView tree(nullptr);
        TTreeNode* a = tree.Items()->Add(nullptr, "A");
        TTreeNode* b = tree.Items()->Add(nullptr, "B");
        tree.SetSelected(a);
        std::vector<std::string> seen;
        tree.OnKeyDown = [&](Classes::TObject* sender, uint16_t& key, Controls::TShiftState shift) {
            EXPECT_EQ(sender, &tree);
            seen.push_back("down " + std::to_string(key) + (shift & Controls::ssShift ? " shift" : ""));
            if (c.swallowDown && key == Controls::VK_DOWN)
                key = 0;
        };
        tree.OnKeyPress = [&](Classes::TObject*, char& ch) { seen.push_back(std::string("press ") + ch); };
        tree.OnKeyUp = [&](Classes::TObject*, uint16_t& key, Controls::TShiftState) {
            seen.push_back("up " + std::to_string(key));
        };
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(tree.TreeWidget(), &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(tree.TreeWidget(), &up);
        EXPECT_EQ(seen, (std::vector<std::string>{"down " + std::to_string(Controls::VK_DOWN),
                                                  "up " + std::to_string(Controls::VK_DOWN)}));
        EXPECT_EQ(tree.Selected(), c.moves ? b : a);

        // Return, which the tree leaves to its parent: told once all the same.
        seen.clear();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier, "\r");
        QApplication::sendEvent(tree.TreeWidget(), &enter);
        EXPECT_EQ(seen, (std::vector<std::string>{"down " + std::to_string(Controls::VK_RETURN) + " shift", "press \r"}));
    }
}

TEST(TreeView, MakeVisibleOpensTheNodesAbove)
{
    TTreeView tree(nullptr);
    TTreeNode* top = tree.Items()->Add(nullptr, "top");
    TTreeNode* middle = tree.Items()->AddChild(top, "middle");
    TTreeNode* leaf = tree.Items()->AddChild(middle, "leaf");
    TTreeNode* other = tree.Items()->Add(nullptr, "other");
    tree.Items()->AddChild(other, "closed");
    leaf->MakeVisible();
    EXPECT_TRUE(top->Expanded());
    EXPECT_TRUE(middle->Expanded());
    EXPECT_FALSE(leaf->Expanded());
    EXPECT_FALSE(other->Expanded());
}

TEST(TreeView, FindWindowMatchesClassAndCaption)
{
    Forms::TForm one(nullptr), two(nullptr);
    one.SetCaption("Map Window");
    two.SetCaption("Other");
    EXPECT_EQ(Forms::FindWindow("TForm", "Map Window"), &one);
    EXPECT_EQ(Forms::FindWindow("TForm", "Other"), &two);
    EXPECT_EQ(Forms::FindWindow("TFPictureDisplay", "Map Window"), nullptr);
    EXPECT_EQ(Forms::FindWindow("TForm", "Nothing"), nullptr);
}

TEST(Printer, TextFileWritesLinesDownThePagesInTheFontInForce)
{
    Printers::TPrinter& printer = Printers::Printer();
    const std::string pdf = (TestPaths::OutputDir() / "printer-text.pdf").string();
    printer.OutputFileName = pdf;
    TextFiles::TTextFile prn;
    Printers::AssignPrn(prn);
    ASSERT_EQ(prn.Rewrite(), 0);
    EXPECT_TRUE(printer.Printing());
    printer.Canvas().Font.SetSize(10);
    ASSERT_EQ(prn.Write("first "), 0);
    ASSERT_EQ(prn.WriteLn("line"), 0);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(prn.WriteLn("row " + std::to_string(i)), 0);
    ASSERT_EQ(prn.Write("unfinished"), 0);
    ASSERT_EQ(prn.Close(), 0);
    EXPECT_FALSE(printer.Printing());
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + pdf + ".txt'").c_str()), 0);
    std::ifstream in(pdf + ".txt");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_EQ(text.rfind("first line\nrow 0\n", 0), 0u) << text;
    EXPECT_NE(text.find("row 119\nunfinished"), std::string::npos);
    EXPECT_NE(text.find('\f'), std::string::npos);  // more than one page

    // No printer, or an output that cannot be written: the open fails, no job stays.
    printer.OutputFileName = "/no/such/folder/x.pdf";
    EXPECT_NE(prn.Rewrite(), 0);
    EXPECT_FALSE(printer.Printing());
    EXPECT_THROW(printer.EndDoc(), Printers::EPrinter);
    printer.OutputFileName = pdf;
}

}  // namespace TreeViewTestSource
