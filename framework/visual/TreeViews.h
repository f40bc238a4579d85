// TTreeView: a tree of text nodes with icons from an image list, over Qt's tree widget.
// Nodes are TTreeNode handles made by the view; a change of selection is reported through
// OnChange, at once or after ChangeDelay milliseconds (the last change wins), so that
// arrowing through a long tree does not load every node.  Text is code page 1252.
// User-interface thread.
#pragma once

#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "framework/visual/Controls.h"
#include "framework/visual/ImgList.h"

namespace TreeViews {

class TTreeView;

// A node of a tree view; valid while its item is in the tree.
class TTreeNode {
public:
    TTreeNode(TTreeView* view, QTreeWidgetItem* item) : view_(view), item_(item) {}
    std::string Text() const;
    void SetText(const std::string& text);
    int ImageIndex() const;
    // The icon from the view's image list (-1: none).
    void SetImageIndex(int index);
    int Level() const;
    int Count() const { return item_->childCount(); }
    TTreeNode Item(int index) const { return {view_, item_->child(index)}; }
    bool HasParent() const { return item_->parent() != nullptr; }
    TTreeNode Parent() const { return {view_, item_->parent()}; }
    QTreeWidgetItem* Handle() const { return item_; }
    explicit operator bool() const { return item_ != nullptr; }
    friend bool operator==(const TTreeNode& a, const TTreeNode& b) { return a.item_ == b.item_; }

private:
    TTreeView* view_;
    QTreeWidgetItem* item_;
};

enum class TSortType { stNone, stData, stText, stBoth };

using TTVChangedEvent = std::function<void(Classes::TObject* sender, TTreeNode node)>;

class TTreeView : public Controls::TWinControl {
    FG_CLASS(TTreeView, TWinControl)
public:
    explicit TTreeView(Classes::TComponent* owner);
    ~TTreeView() override;

    // Adds a node as the last child of parent (a null node: the last root).
    TTreeNode Add(TTreeNode parent, const std::string& text, int imageIndex = 0);
    void Clear();
    // Every node in display order (parents before their children).
    std::vector<TTreeNode> AllNodes() const;
    int RootCount() const { return tree_->topLevelItemCount(); }
    TTreeNode Root(int index) const { return {const_cast<TTreeView*>(this), tree_->topLevelItem(index)}; }
    TTreeNode Selected() const;
    // Selects node (a null node clears the selection); reported like a user's choice.
    void SetSelected(TTreeNode node);

    ImgList::TCustomImageList* Images() const { return images_; }
    void SetImages(ImgList::TCustomImageList* images);
    bool ReadOnly = true;
    // Milliseconds between a change of selection and OnChange (0: at once).
    int ChangeDelay = 0;
    TSortType SortType = TSortType::stNone;
    // Sorts every level by text.
    void AlphaSort();
    QTreeWidget* Tree() const { return tree_; }

    TTVChangedEvent OnChange;

protected:
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;

private:
    friend class TTreeNode;
    void SelectionChanged();
    void FireChange();
    void RefreshIcons();

    QTreeWidget* tree_;
    ImgList::TCustomImageList* images_ = nullptr;
    QTimer changeTimer_;
};

}  // namespace TreeViews
