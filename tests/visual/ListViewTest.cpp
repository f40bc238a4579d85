// The framework's list view (items in order, insertion and deletion, multiple selection, the
// selection event held back by an update bracket, icons, the item under a point) and the drop
// targets of the list and tree views: what a drag over their viewport asks and tells.
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ImgList.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ListViewTestSource {

using namespace ComCtrls;

namespace {

std::vector<std::string> Captions(TListView& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Items()->Count(); ++i)
        out.push_back(list.Items()->Item(i)->Caption());
    return out;
}

TListItem* AddItem(TListView& list, const std::string& caption)
{
    TListItem* item = list.Items()->Add();
    item->SetCaption(caption);
    return item;
}

// Sends a drag event of the given type to a viewport at a point of the viewport; returns
// whether the event was accepted and with which action.
struct DropAnswer {
    bool accepted;
    Qt::DropAction action;
};
DropAnswer SendDrag(QWidget* viewport, QEvent::Type type, QPoint at)
{
    QMimeData mime;
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    if (type == QEvent::DragEnter) {
        QDragEnterEvent e(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
        return {e.isAccepted(), e.dropAction()};
    }
    if (type == QEvent::DragMove) {
        QDragMoveEvent e(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
        return {e.isAccepted(), e.dropAction()};
    }
    QDropEvent e(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
    return {e.isAccepted(), e.dropAction()};
}

}  // namespace

TEST(ListView, ItemsKeepTheOrderOfAddingAndInserting)
{
    TListView list(nullptr);
    AddItem(list, "b");
    AddItem(list, "d");
    list.Items()->Insert(0)->SetCaption("a");
    list.Items()->Insert(2)->SetCaption("c");
    list.Items()->Insert(4)->SetCaption("e");  // at Count(): the end
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(list.Items()->Item(3)->Index(), 3);

    list.Items()->Delete(1);
    list.Items()->Item(0)->Delete();
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(list.Items()->Item(2)->Index(), 2);

    EXPECT_THROW(list.Items()->Insert(4), Exceptions::EListError);
    EXPECT_THROW(list.Items()->Insert(-1), Exceptions::EListError);
    EXPECT_THROW(list.Items()->Item(3), Exceptions::EListError);
    EXPECT_THROW(list.Items()->Delete(-1), Exceptions::EListError);
    list.Items()->Clear();
    EXPECT_EQ(list.Items()->Count(), 0);
}

TEST(ListView, SelectionIsReportedLowestIndexFirst)
{
    TListView list(nullptr);
    list.SetMultiSelect(true);
    for (const char* c : {"0", "1", "2", "3", "4"})
        AddItem(list, c);
    EXPECT_EQ(list.Selected(), nullptr);
    EXPECT_EQ(list.SelCount(), 0);
    list.Items()->Item(4)->SetSelected(true);
    list.Items()->Item(1)->SetSelected(true);
    list.Items()->Item(3)->SetSelected(true);
    EXPECT_EQ(list.Selected(), list.Items()->Item(1));
    EXPECT_EQ(list.SelCount(), 3);
    std::vector<std::string> selected;
    for (TListItem* item : list.SelectedItems())
        selected.push_back(item->Caption());
    EXPECT_EQ(selected, (std::vector<std::string>{"1", "3", "4"}));

    // One selection at a time without MultiSelect.
    TListView single(nullptr);
    AddItem(single, "a");
    AddItem(single, "b");
    single.Items()->Item(0)->SetSelected(true);
    single.Items()->Item(1)->SetSelected(true);
    EXPECT_EQ(single.SelCount(), 1);
    EXPECT_EQ(single.Selected(), single.Items()->Item(1));
}

TEST(ListView, SelectionEventWaitsForTheEndOfAnUpdate)
{
    TListView list(nullptr);
    list.SetMultiSelect(true);
    for (const char* c : {"a", "b", "c"})
        AddItem(list, c);
    int events = 0;
    list.OnSelectItem = [&](Classes::TObject* sender, TListItem*, bool) {
        EXPECT_EQ(sender, &list);
        ++events;
    };
    list.Items()->Item(0)->SetSelected(true);
    EXPECT_EQ(events, 1);

    list.Items()->BeginUpdate();
    list.Items()->BeginUpdate();
    list.Items()->Item(1)->SetSelected(true);
    list.Items()->Item(0)->Delete();  // a selected item goes
    list.Items()->EndUpdate();
    EXPECT_EQ(events, 1);
    list.Items()->EndUpdate();
    EXPECT_EQ(events, 2);

    list.Items()->BeginUpdate();
    AddItem(list, "d");  // no change of selection: nothing to tell
    list.Items()->EndUpdate();
    EXPECT_EQ(events, 2);
}

TEST(ListView, IconsComeFromTheImageListAndGoWithIt)
{
    constexpr int kIconSize = 8;
    auto* images = new ImgList::TImageList(nullptr);
    images->SetSize(kIconSize, kIconSize);
    QImage red(kIconSize, kIconSize, QImage::Format_ARGB32);
    red.fill(Qt::red);
    Graphics::TBitmap icon;
    icon.SetImage(red);
    images->Add(icon);

    TListView list(nullptr);
    TListItem* shown = AddItem(list, "shown");
    TListItem* outside = AddItem(list, "outside");
    shown->SetImageIndex(0);
    outside->SetImageIndex(3);  // past the list's end: no icon
    auto iconOf = [&](TListItem* item) { return list.ListWidget()->item(item->Index())->icon(); };
    EXPECT_TRUE(iconOf(shown).isNull());  // no list yet
    list.SetSmallImages(images);
    EXPECT_FALSE(iconOf(shown).isNull());
    EXPECT_TRUE(iconOf(outside).isNull());
    TListItem* later = list.Items()->Insert(0);
    later->SetImageIndex(0);
    EXPECT_FALSE(iconOf(later).isNull());

    delete images;
    EXPECT_EQ(list.SmallImages(), nullptr);
    EXPECT_TRUE(iconOf(shown).isNull());
    EXPECT_EQ(shown->ImageIndex(), 0);
}

TEST(ListView, ItemUnderAPointIsNoneBelowTheLastItem)
{
    TListView list(nullptr);
    list.SetBounds(0, 0, 200, 300);
    for (const char* c : {"a", "b", "c"})
        AddItem(list, c);
    list.show();
    QApplication::processEvents();
    QListWidget* w = list.ListWidget();
    const QRect second = w->visualItemRect(w->item(1));
    const QPoint inControl = w->viewport()->mapTo(&list, second.center());
    EXPECT_EQ(list.GetItemAt(inControl.x(), inControl.y()), list.Items()->Item(1));
    const QRect last = w->visualItemRect(w->item(2));
    const QPoint below = w->viewport()->mapTo(&list, QPoint(last.center().x(), last.bottom() + 20));
    EXPECT_EQ(list.GetItemAt(below.x(), below.y()), nullptr);
}

TEST(ListView, DragModeDecidesWhetherDragsStartHere)
{
    TListView list(nullptr);
    TTreeView tree(nullptr);
    EXPECT_EQ(list.DragMode(), TDragMode::dmManual);
    EXPECT_FALSE(list.ListWidget()->dragEnabled());
    EXPECT_FALSE(tree.TreeWidget()->dragEnabled());
    list.SetDragMode(TDragMode::dmAutomatic);
    tree.SetDragMode(TDragMode::dmAutomatic);
    EXPECT_TRUE(list.ListWidget()->dragEnabled());
    EXPECT_TRUE(tree.TreeWidget()->dragEnabled());
    list.SetDragMode(TDragMode::dmManual);
    EXPECT_FALSE(list.ListWidget()->dragEnabled());
}

// Both views answer a drag the same way: entering, moving and dropping each ask the drag-over
// (with the point in the control's own coordinates), only a drop it accepts reaches the drop
// handler, and what is accepted is a copy, so that the view the drag left keeps its items.
// As everywhere in Qt, a drag refused on entering is not offered again until it re-enters.
TEST(DropTargets, OnlyAnAcceptedDropReachesTheDropHandler)
{
    TListView list(nullptr);
    TTreeView tree(nullptr);
    list.SetBounds(0, 0, 200, 200);
    tree.SetBounds(0, 0, 200, 200);
    struct Target {
        Controls::TControl* control;
        QWidget* viewport;
        TDragOverEvent* onDragOver;
        TDragDropEvent* onDragDrop;
    };
    for (const Target& t : {Target{&list, list.ListWidget()->viewport(), &list.OnDragOver, &list.OnDragDrop},
                            Target{&tree, tree.TreeWidget()->viewport(), &tree.OnDragOver, &tree.OnDragDrop}}) {
        SCOPED_TRACE(t.control->ClassName());
        bool accept = false;
        std::vector<TDragState> asked;
        std::vector<QPoint> askedAt, droppedAt;
        *t.onDragOver = [&](Classes::TObject* sender, Classes::TObject* source, int x, int y, TDragState state,
                            bool& a) {
            EXPECT_EQ(sender, t.control);
            EXPECT_EQ(source, nullptr);  // no control of the program started this drag
            asked.push_back(state);
            askedAt.emplace_back(x, y);
            a = accept;
        };
        *t.onDragDrop = [&](Classes::TObject* sender, Classes::TObject*, int x, int y) {
            EXPECT_EQ(sender, t.control);
            droppedAt.emplace_back(x, y);
        };
        const QPoint at(7, 5);
        const QPoint expected = t.viewport->mapTo(t.control, at);

        // Refused on entering: the drop goes nowhere.
        EXPECT_FALSE(SendDrag(t.viewport, QEvent::DragEnter, at).accepted);
        EXPECT_EQ(asked, std::vector<TDragState>{TDragState::dsDragEnter});
        EXPECT_FALSE(SendDrag(t.viewport, QEvent::Drop, at).accepted);
        EXPECT_TRUE(droppedAt.empty());

        // Accepted throughout: one drop, at the point in the control's coordinates.
        accept = true;
        asked.clear();
        for (QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove, QEvent::Drop}) {
            const DropAnswer a = SendDrag(t.viewport, type, at);
            EXPECT_TRUE(a.accepted) << type;
            EXPECT_EQ(a.action, Qt::CopyAction) << type;
        }
        EXPECT_EQ(asked, (std::vector<TDragState>{TDragState::dsDragEnter, TDragState::dsDragMove,
                                                  TDragState::dsDragMove}));
        ASSERT_EQ(droppedAt.size(), 1u);
        EXPECT_EQ(droppedAt[0], expected);
        for (const QPoint& p : askedAt)
            EXPECT_EQ(p, expected);

        // Accepted on entering, refused at the drop: the drop is asked again and goes nowhere.
        EXPECT_TRUE(SendDrag(t.viewport, QEvent::DragEnter, at).accepted);
        accept = false;
        EXPECT_FALSE(SendDrag(t.viewport, QEvent::Drop, at).accepted);
        EXPECT_EQ(droppedAt.size(), 1u);
    }
}

TEST(DropTargets, WithoutHandlersNothingIsAccepted)
{
    TListView list(nullptr);
    TTreeView tree(nullptr);
    EXPECT_FALSE(SendDrag(list.ListWidget()->viewport(), QEvent::DragEnter, QPoint(3, 3)).accepted);
    EXPECT_FALSE(SendDrag(tree.TreeWidget()->viewport(), QEvent::DragEnter, QPoint(3, 3)).accepted);
}

}  // namespace ListViewTestSource
