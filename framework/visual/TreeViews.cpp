/*
 * Wraps a Qt tree widget as a control whose nodes are small handles of view and item. Text and
 * image index live in the Qt item, so copies of a handle agree without further bookkeeping.
 * Selection signals go through SelectionChanged, which calls FireChange at once or by a timer;
 * FireChange then reads the selection afresh. A new or vanished image list sets the icons of the
 * existing nodes again.
 */
#include "framework/visual/TreeViews.h"

#include <QHeaderView>
#include <QPixmap>

#include "framework/visual/QtText.h"

namespace TreeViews {

namespace {

constexpr int kImageRole = Qt::UserRole + 1;  // the node's image index
constexpr int kDefaultWidth = 121, kDefaultHeight = 97;

void Collect(QTreeWidgetItem* item, TTreeView* view, std::vector<TTreeNode>& out)
{
    // Adding the item before its children gives display order.
    out.emplace_back(view, item);
    for (int i = 0; i < item->childCount(); ++i)
        Collect(item->child(i), view, out);
}

}  // namespace

std::string TTreeNode::Text() const { return QtText::FromQString(item_->text(0)); }
void TTreeNode::SetText(const std::string& text) { item_->setText(0, QtText::ToQString(text)); }
int TTreeNode::ImageIndex() const { return item_->data(0, kImageRole).toInt(); }

void TTreeNode::SetImageIndex(int index)
{
    // Kept even when no image matches, so that RefreshIcons can show the icon once a suitable list
    // is set.
    item_->setData(0, kImageRole, index);
    ImgList::TCustomImageList* images = view_->Images();
    if (images && index >= 0 && index < images->Count())
        item_->setIcon(0, QIcon(QPixmap::fromImage(images->Image(index))));
    else
        item_->setIcon(0, QIcon());
}

int TTreeNode::Level() const
{
    int level = 0;
    for (QTreeWidgetItem* p = item_->parent(); p; p = p->parent())
        ++level;
    return level;
}

TTreeView::TTreeView(Classes::TComponent* owner) : TWinControl(owner), tree_(new QTreeWidget)
{
    TabStop = true;
    SetColor(Colors::clWindow);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setUniformRowHeights(true);
    AdoptWidget(tree_);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
    changeTimer_.setSingleShot(true);
    QObject::connect(&changeTimer_, &QTimer::timeout, tree_, [this] { FireChange(); });
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_,
                     [this](QTreeWidgetItem*, QTreeWidgetItem*) { SelectionChanged(); });
    QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, tree_, [this](QTreeWidgetItem*, int) {
        Safely([this] {
            if (OnDblClick)
                OnDblClick(this);
        });
    });
}

TTreeView::~TTreeView()
{
    // The timer's connection is not among those cut below, so it is stopped by hand. The tree's
    // connections use the tree itself as receiver, which is why it is disconnected from itself.
    changeTimer_.stop();
    Destroying();
    QObject::disconnect(tree_, nullptr, tree_, nullptr);
}

TTreeNode TTreeView::Add(TTreeNode parent, const std::string& text, int imageIndex)
{
    auto* item = parent ? new QTreeWidgetItem(parent.Handle()) : new QTreeWidgetItem(tree_);
    TTreeNode node(this, item);
    node.SetText(text);
    node.SetImageIndex(imageIndex);
    return node;
}

void TTreeView::Clear() { tree_->clear(); }

std::vector<TTreeNode> TTreeView::AllNodes() const
{
    std::vector<TTreeNode> out;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        Collect(tree_->topLevelItem(i), const_cast<TTreeView*>(this), out);
    return out;
}

// The handle is null when the tree has no current item.
TTreeNode TTreeView::Selected() const { return {const_cast<TTreeView*>(this), tree_->currentItem()}; }

void TTreeView::SetSelected(TTreeNode node) { tree_->setCurrentItem(node.Handle()); }

void TTreeView::SetImages(ImgList::TCustomImageList* images)
{
    // The view asks each list in use to report its destruction, and withdraws from the old one
    // before taking the new.
    if (images_)
        images_->RemoveFreeNotification(this);
    images_ = images;
    if (images_)
        images_->FreeNotification(this);
    RefreshIcons();
}

void TTreeView::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TWinControl::Notification(component, operation);
    // The list is being destroyed: the pointer is dropped before the icons are set again, so they
    // become empty.
    if (operation == Classes::TOperation::opRemove && component == images_) {
        images_ = nullptr;
        RefreshIcons();
    }
}

void TTreeView::RefreshIcons()
{
    // Setting the stored index again rebuilds the icon from the present list.
    for (TTreeNode node : AllNodes())
        node.SetImageIndex(node.ImageIndex());
}

void TTreeView::AlphaSort() { tree_->sortItems(0, Qt::AscendingOrder); }

void TTreeView::SelectionChanged()
{
    if (InState(Classes::csDestroying))
        return;
    // Starting a running timer restarts it: with a delay of 200, changes at 0 and 150 ms give one
    // report at 350 ms.
    if (ChangeDelay > 0)
        changeTimer_.start(ChangeDelay);
    else
        FireChange();
}

void TTreeView::FireChange()
{
    if (OnChange)
        Safely([this] { OnChange(this, Selected()); });
}

}  // namespace TreeViews
