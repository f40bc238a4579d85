// Common controls.  TProgressBar: a bar that shows Position between Min and Max (Qt's
// progress bar, without its percentage text).  TPageControl: a row of tabs over a framed
// area that shows one TTabSheet at a time.  TStatusBar: a line of sunken text panels.
// TUpDown: two arrow buttons, one over the other, that step a Position and report which was
// pressed.  TTreeView: a tree of TTreeNodes over Qt's tree widget, sortable level by level, with icons
// from an image list, and a change of selection reported at once or after ChangeDelay
// milliseconds (the last change wins), so that arrowing through a long tree does not load
// every node.  TListView: a list of captioned rows with icons over Qt's list widget, with
// multiple selection.  Both are drag sources (DragMode dmAutomatic) and drop targets: a drag
// from any control of the program is offered to DragOver (OnDragOver), and a drop that it
// accepts goes to DragDrop (OnDragDrop), with the source control and the point in the
// target's client coordinates.  A drop never moves or removes anything by itself; what it
// does is the handlers' affair.
// User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/controls/ImgList.h"

namespace ComCtrls {

using Classes::TNotifyEvent;
using Types::TRect;

class TProgressBar : public Controls::TWinControl {
    FG_CLASS(TProgressBar, TWinControl)
public:
    explicit TProgressBar(Classes::TComponent* owner);

    int Min() const { return min_; }
    void SetMin(int value);
    int Max() const { return max_; }
    void SetMax(int value);
    // Kept within Min..Max.
    int Position() const { return position_; }
    void SetPosition(int value);
    // The amount StepIt adds.
    int Step = 10;
    // Adds Step to Position; past Max the bar starts again from Min.
    void StepIt();
    // Adds delta to Position (kept within Min..Max).
    void StepBy(int delta) { SetPosition(position_ + delta); }

private:
    void Apply();
    QProgressBar* bar_;
    int min_ = 0, max_ = 100, position_ = 0;
};

class TPageControl;

// One page of a page control: its Caption is the tab's text.
class TTabSheet : public Controls::TWinControl {
    FG_CLASS(TTabSheet, TWinControl)
public:
    explicit TTabSheet(Classes::TComponent* owner);
    ~TTabSheet() override;

    TPageControl* PageControl() const { return pageControl_; }
    // Adds the sheet as the last page of pageControl (nullptr takes it out).
    void SetPageControl(TPageControl* pageControl);
    int PageIndex() const;
    // Whether the page's tab shows in the row of tabs (a hidden tab cannot be chosen).
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool visible);

protected:
    void TextChanged() override;

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
};

using TTabChangingEvent = std::function<void(Classes::TObject* sender, bool& allowChange)>;

class TPageControl : public Controls::TWinControl {
    FG_CLASS(TPageControl, TWinControl)
public:
    explicit TPageControl(Classes::TComponent* owner);
    ~TPageControl() override;

    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const { return pages_.at(static_cast<size_t>(index)); }
    TTabSheet* ActivePage() const;
    // Shows page (no OnChanging/OnChange: those answer the user's clicks).
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const { return active_; }
    void SetActivePageIndex(int index);
    // Tabs in several rows where they do not fit one (kept; the tabs scroll instead).
    bool MultiLine = false;
    // The area the pages fill, in the control's coordinates.
    TRect ClientRect() const override;

    // OnChanging may refuse a change of page asked for by the user; OnChange follows one.
    TTabChangingEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    void Paint() override;
    void Resize() override;
    void FontChanged() override;

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void PlacePages();
    void UserSelectsTab(int index);

    QTabBar* tabs_;
    std::vector<TTabSheet*> pages_;
    int active_ = -1;
    bool settingTab_ = false;  // the tab bar follows a change made in code
};

// A slider with tick marks: Position between Min and Max; OnChange follows every change.
class TTrackBar : public Controls::TWinControl {
    FG_CLASS(TTrackBar, TWinControl)
public:
    explicit TTrackBar(Classes::TComponent* owner);

    int Min() const { return slider_->minimum(); }
    void SetMin(int value) { slider_->setMinimum(value); }
    int Max() const { return slider_->maximum(); }
    void SetMax(int value) { slider_->setMaximum(value); }
    int Position() const { return slider_->value(); }
    // Kept within Min..Max.
    void SetPosition(int value) { slider_->setValue(value); }
    void SetPageSize(int value) { slider_->setPageStep(value); }
    void SetFrequency(int value) { slider_->setTickInterval(value); }
    QSlider* Slider() const { return slider_; }
    TNotifyEvent OnChange;

private:
    QSlider* slider_;
};

enum class TUDBtnType { btNext, btPrev };
using TUDClickEvent = std::function<void(Classes::TObject* sender, TUDBtnType button)>;

// Two arrow buttons stacked in the control's height: the upper one (btNext) adds Increment to
// Position, the lower one (btPrev) takes it away, within Min..Max (round to the other end
// when Wrap); then OnClick tells which was pressed.
class TUpDown : public Controls::TWinControl {
    FG_CLASS(TUpDown, TWinControl)
public:
    explicit TUpDown(Classes::TComponent* owner);

    int Min = 0, Max = 100, Increment = 1;
    bool Wrap = false;
    // Thousands separators in the associated edit's text.
    bool Thousands = true;
    // The number in the associated edit when it holds one within Min..Max (what was typed
    // there, as the system's up-down reads its buddy), else the last position.
    int Position() const;
    // Kept within Min..Max; the associated edit shows it.
    void SetPosition(int value);
    // The edit that shows Position (nullptr: none); forgotten when it goes.
    Controls::TWinControl* Associate() const { return associate_; }
    void SetAssociate(Controls::TWinControl* edit);
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    // Presses a button as the user does (nothing while the control is disabled).
    void Press(TUDBtnType button);
    // Hides TControl's plain click: the buttons' click, with the button.
    TUDClickEvent OnClick;
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    void Resize() override;

private:
    void ShowInAssociate();
    QToolButton *up_, *down_;
    int position_ = 0;
    Controls::TWinControl* associate_ = nullptr;
};

struct TStatusPanel {
    std::string Text;
    int Width = 50;
};

class TStatusBar : public Controls::TWinControl {
    FG_CLASS(TStatusBar, TWinControl)
public:
    explicit TStatusBar(Classes::TComponent* owner);

    // The panels, left to right (the last one takes what is left of the width).
    std::vector<TStatusPanel>& Panels() { return panels_; }
    void SetPanelText(int index, const std::string& text);
    const std::string& PanelText(int index) const { return panels_.at(static_cast<size_t>(index)).Text; }
    // One panel of the whole width showing SimpleText in place of the panels.
    bool SimplePanel = false;
    std::string SimpleText;
    bool SizeGrip = true;

protected:
    void Paint() override;

private:
    std::vector<TStatusPanel> panels_;
};

// ---- Tree view --------------------------------------------------------------------------

class TTreeView;
class TTreeNodes;
class TTreeNode;

// The comparison of a sort: negative, zero or positive as node1 goes before, with or after node2.
using TTVCompare = std::function<int(TTreeNode* node1, TTreeNode* node2, int data)>;
using TTVCompareEvent =
    std::function<void(Classes::TObject* sender, TTreeNode* node1, TTreeNode* node2, int data, int& compare)>;
using TTVChangedEvent = std::function<void(Classes::TObject* sender, TTreeNode* node)>;

enum class TSortType { stNone, stData, stText, stBoth };
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// Asked while something is dragged over a control: set accept to take the drop.
using TDragOverEvent = std::function<void(Classes::TObject* sender, Classes::TObject* source, int x, int y,
                                          TDragState state, bool& accept)>;
// Told when something is dropped on a control whose drag-over accepted it.
using TDragDropEvent = std::function<void(Classes::TObject* sender, Classes::TObject* source, int x, int y)>;
// dmAutomatic: pressing on an item and moving the mouse starts a drag of the selection;
// dmManual: no drag starts from the control.
enum class TDragMode { dmManual, dmAutomatic };

// One node of a tree view.  Nodes belong to their tree (TTreeNodes creates and deletes them);
// a pointer stays valid until its node or an ancestor is deleted or the tree is cleared.
class TTreeNode {
public:
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    TTreeNodes* Owner() const { return owner_; }
    TTreeView* TreeView() const;
    std::string Text() const;
    void SetText(const std::string& text);
    // The caller's value carried by the node (not owned).
    void* Data = nullptr;
    // The parent node (nullptr at the top level).
    TTreeNode* Parent() const;
    // 0 for a top-level node.
    int Level() const;
    // The position among its siblings.
    int Index() const;
    int Count() const;
    TTreeNode* Item(int index) const;
    bool HasChildren() const { return Count() > 0; }
    TTreeNode* GetFirstChild() const { return Count() ? Item(0) : nullptr; }
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    // The next node in full tree order (each node before its children), or nullptr.
    TTreeNode* GetNext() const;
    // The position in full tree order.
    int AbsoluteIndex() const;
    bool Expanded() const;
    void SetExpanded(bool value);
    void Expand(bool recurse);
    bool Selected() const;
    // Expands the node's ancestors and scrolls the tree until the node is in view.
    void MakeVisible();
    // The node's icon: an index into the tree's image list (-1: none).
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    // Sorts the children (not deeper) by compare, or when it is empty by the tree's default
    // comparison (OnCompare when assigned, else AnsiCompareStr of the texts).  Stable.
    bool CustomSort(const TTVCompare& compare, int data);
    bool AlphaSort() { return CustomSort(nullptr, 0); }
    // The Qt item showing the node.
    class QTreeWidgetItem* QtItem() const { return item_; }

private:
    friend class TTreeNodes;
    friend class TTreeView;
    TTreeNode(TTreeNodes* owner, QTreeWidgetItem* item) : owner_(owner), item_(item) {}
    // Shows the icon of imageIndex_ from the tree's current image list.
    void RefreshIcon();
    // The node's row among its siblings (RowGuess checked first, searched for when wrong).
    int RowInParent() const;
    // The node at row of the same parent as this one, told its row; nullptr past the ends.
    TTreeNode* SiblingAt(int row) const;
    TTreeNodes* owner_;
    QTreeWidgetItem* item_;
    int imageIndex_ = -1;
    // Where the node stood among its siblings when last seen: the step from a node to the next
    // hands it its row, so a walk in tree order never searches a sibling list (a search per
    // step made walks of long flat trees, such as the sort after a load, quadratic).
    mutable int rowGuess_ = -1;
};

// The nodes of a tree view.
class TTreeNodes {
public:
    explicit TTreeNodes(TTreeView* owner) : owner_(owner) {}
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    TTreeView* Owner() const { return owner_; }
    // Every node of the tree.
    int Count() const;
    // The node at index in full tree order; Exceptions::Exception outside 0 .. Count() - 1.
    TTreeNode* Item(int index) const;
    TTreeNode* operator[](int index) const { return Item(index); }
    TTreeNode* GetFirstNode() const;
    // A node after the last sibling of sibling (top level when sibling is nullptr).
    TTreeNode* Add(TTreeNode* sibling, const std::string& text) { return AddObject(sibling, text, nullptr); }
    TTreeNode* AddObject(TTreeNode* sibling, const std::string& text, void* data);
    // The last child of parent (a top-level node when parent is nullptr).
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text) { return AddChildObject(parent, text, nullptr); }
    TTreeNode* AddChildObject(TTreeNode* parent, const std::string& text, void* data);
    // One node of AddNodes: its parent as an index into the same list, or kUnderTarget for
    // the parent AddNodes is given; its text, data and icon (-1: none).
    static constexpr int kUnderTarget = -1;
    struct TNewNode {
        int Parent = kUnderTarget;
        std::string Text;
        void* Data = nullptr;
        int ImageIndex = -1;
    };
    // Adds the listed nodes, each after the children its parent has by then (the top level
    // when target is nullptr), as AddChildObject node by node would, but in one insertion
    // into the view: a tree of thousands of nodes is built in a fraction of the time.  The
    // new nodes in list order.  Throws Exceptions::Exception, adding nothing, when a node's
    // parent is not listed before it.
    std::vector<TTreeNode*> AddNodes(TTreeNode* target, const std::vector<TNewNode>& nodes);
    // Deletes node and its descendants.
    void Delete(TTreeNode* node);
    void Clear();
    // Holds back repainting until the matching EndUpdate (nested).
    void BeginUpdate();
    void EndUpdate();

private:
    TTreeView* owner_;
    int updateCount_ = 0;
};

// Holds back a tree's repainting for a scope (BeginUpdate, then EndUpdate however it ends).
class TUpdateHold {
public:
    explicit TUpdateHold(TTreeNodes* nodes) : nodes_(nodes) { nodes_->BeginUpdate(); }
    ~TUpdateHold() { nodes_->EndUpdate(); }
    TUpdateHold(const TUpdateHold&) = delete;
    TUpdateHold& operator=(const TUpdateHold&) = delete;

private:
    TTreeNodes* nodes_;
};

class TTreeView : public Controls::TWinControl {
    FG_CLASS(TTreeView, TWinControl)
public:
    explicit TTreeView(Classes::TComponent* owner);
    ~TTreeView() override;

    // The nodes; a fill left for the first use (FillOnFirstUse) runs first.
    TTreeNodes* Items()
    {
        if (pendingFill_)
            FillNow();
        return &items_;
    }
    // Leaves the filling of the tree to the first use of its nodes (Items(), and so every
    // operation on them) or to FillNow: a tree the user may never open costs nothing until
    // then.  Replaces a fill still pending.  The fill runs once, even when it throws; its
    // exception passes to the caller that asked for the nodes.
    void FillOnFirstUse(std::function<void()> fill);
    // Runs the pending fill now (nothing when none).
    void FillNow();
    bool FillPending() const { return static_cast<bool>(pendingFill_); }
    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* node);
    TTreeNode* TopItem() const;
    // The node under client point (x, y), or nullptr.
    TTreeNode* GetNodeAt(int x, int y) const;
    // The node shown by a Qt item of this tree (nullptr for none).
    static TTreeNode* NodeOf(const QTreeWidgetItem* item);

    // Whether the window system has made the control's window; sorts only run then.
    bool HandleAllocated() const;
    // Makes the control's window now.
    void HandleNeeded();

    // Sorts the top level by text when set to stText or stBoth, and by OnCompare when set to
    // stData with a handler; the order is not kept up as nodes are added later.
    TSortType SortType() const { return sortType_; }
    void SetSortType(TSortType value);
    // Sorts the top-level nodes by the default comparison; false before the window exists.
    bool AlphaSort() { return CustomSort(nullptr, 0); }
    // Sorts the top-level nodes by compare (the default comparison when empty); false before
    // the window exists.
    virtual bool CustomSort(const TTVCompare& compare, int data);
    // The comparison used when a sort is given none.
    int DefaultCompare(TTreeNode* node1, TTreeNode* node2, int data);

    // Told while something is dragged over the tree; the base asks OnDragOver (refusing
    // when there is no handler).  Source is the control the drag came from (may be null).
    virtual void DragOver(Classes::TObject* source, int x, int y, TDragState state, bool& accept);
    // Told when an accepted drag is dropped on the tree; the base runs OnDragDrop.
    virtual void DragDrop(Classes::TObject* source, int x, int y);
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode mode);

    // The image list the nodes' icons come from (nullptr: no icons; not owned).
    ImgList::TCustomImageList* Images() const { return images_; }
    void SetImages(ImgList::TCustomImageList* images);
    // Milliseconds between a change of selection and OnChange (0: at once); a change within
    // the delay replaces the pending one.
    int ChangeDelay = 0;

    // The Qt widget showing the nodes (made now when not yet made).
    QTreeWidget* TreeWidget() const { return Tree(); }
    // Scrolls the list by lines (negative: up).
    void ScrollLines(int lines);

    TTVChangedEvent OnChange;
    TTVCompareEvent OnCompare;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

protected:
    // Drags over the nodes go to DragOver; the tree's keys reach OnKeyDown, OnKeyPress and
    // OnKeyUp before the tree acts on them, and a key or character a handler sets to 0 does
    // not reach it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The keys have been told in eventFilter: what the tree leaves goes on to the parent.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // A tree shown for the first time makes its Qt tree.
    void showEvent(QShowEvent* event) override;
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    // The Qt tree, made on the first reach of anything it holds or shows (its nodes, its
    // selection, its widget) or when the view is first shown: a view kept hidden and unused,
    // such as a sort order never chosen, costs no Qt tree.  Every use goes through here.
    QTreeWidget* Tree() const;
    void MakeTree();
    // Tells a key event of the tree to the control's key events; true when a handler
    // swallowed it.
    bool ForwardKey(QKeyEvent* event);
    void SelectionChanged();
    void FireChange();
    void RefreshIcons();
    // Reorders the children of parent (nullptr: the top level) by compare.
    void SortChildren(QTreeWidgetItem* parent, const TTVCompare& compare, int data);
    TTreeNode* MakeNode(QTreeWidgetItem* parent, int index, const std::string& text, void* data);

    QTreeWidget* tree_ = nullptr;  // made by Tree()
    TTreeNodes items_;
    std::function<void()> pendingFill_;
    TSortType sortType_ = TSortType::stNone;
    ImgList::TCustomImageList* images_ = nullptr;
    QTimer changeTimer_;
    TDragMode dragMode_ = TDragMode::dmManual;
};

// ---- List view --------------------------------------------------------------------------

class TListView;
class TListItems;

// One row of a list view: a caption and an icon.  Items belong to their list (TListItems
// creates and deletes them); a pointer stays valid until its item is deleted or the list
// cleared.
class TListItem {
public:
    TListItem(const TListItem&) = delete;
    TListItem& operator=(const TListItem&) = delete;

    TListItems* Owner() const { return owner_; }
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // The item's icon: an index into the list view's image list (-1: none).
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    // The position in the list.
    int Index() const;
    bool Selected() const;
    void SetSelected(bool value);
    // Takes the item out of its list and frees it.
    void Delete();
    // The caller's value carried by the item (not owned).
    void* Data = nullptr;

private:
    friend class TListItems;
    friend class TListView;
    TListItem(TListItems* owner, QListWidgetItem* item) : owner_(owner), item_(item) {}
    void RefreshIcon();
    TListItems* owner_;
    QListWidgetItem* item_;
    int imageIndex_ = -1;
};

// The items of a list view, in their order.
class TListItems {
public:
    explicit TListItems(TListView* owner) : owner_(owner) {}
    TListItems(const TListItems&) = delete;
    TListItems& operator=(const TListItems&) = delete;

    TListView* Owner() const { return owner_; }
    int Count() const;
    // The item at index; throws Exceptions::EListError outside 0..Count()-1.
    TListItem* Item(int index) const;
    TListItem* operator[](int index) const { return Item(index); }
    // A new item without caption or icon at the end.
    TListItem* Add() { return Insert(Count()); }
    // A new item at index, before the item that stood there (index Count(): at the end);
    // throws Exceptions::EListError outside 0..Count().
    TListItem* Insert(int index);
    // Deletes the item at index; throws Exceptions::EListError outside 0..Count()-1.
    void Delete(int index) { Item(index)->Delete(); }
    void Clear();
    // Holds back repainting and OnSelectItem until the matching EndUpdate (nested); a
    // selection changed meanwhile is reported once, at the end.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updateCount_ > 0; }

private:
    TListView* owner_;
    int updateCount_ = 0;
};

// Told after the selection of a list view changed: item is the current item (the one clicked
// or set last; may be null) and selected whether it is selected now.
using TLVSelectItemEvent = std::function<void(Classes::TObject* sender, TListItem* item, bool selected)>;

// A list of captioned rows, one column without header, read only (the report view of the
// component model's list view), with icons from an image list and single or multiple
// selection (Ctrl and Shift with the mouse).
class TListView : public Controls::TWinControl {
    FG_CLASS(TListView, TWinControl)
public:
    explicit TListView(Classes::TComponent* owner);
    ~TListView() override;

    TListItems* Items() { return &items_; }
    const TListItems* Items() const { return &items_; }
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    // The selected item of lowest index, or nullptr.
    TListItem* Selected() const;
    int SelCount() const;
    // The selected items, lowest index first.
    std::vector<TListItem*> SelectedItems() const;
    // The item under client point (x, y), or nullptr (also below the last item).
    TListItem* GetItemAt(int x, int y) const;
    // The item shown by a Qt item of this list (nullptr for none).
    static TListItem* ItemOf(const QListWidgetItem* item);

    // The image list of the items' icons (nullptr: no icons; not owned).
    ImgList::TCustomImageList* SmallImages() const { return images_; }
    void SetSmallImages(ImgList::TCustomImageList* images);

    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode mode);
    // Told while something is dragged over the list; the base asks OnDragOver (refusing
    // when there is no handler).
    virtual void DragOver(Classes::TObject* source, int x, int y, TDragState state, bool& accept);
    // Told when an accepted drag is dropped on the list; the base runs OnDragDrop.
    virtual void DragDrop(Classes::TObject* source, int x, int y);

    QListWidget* ListWidget() const { return list_; }

    TLVSelectItemEvent OnSelectItem;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;

private:
    friend class TListItem;
    friend class TListItems;
    void SelectionChanged();
    void RefreshIcons();

    QListWidget* list_;
    TListItems items_;
    bool multiSelect_ = false;
    bool selectionPending_ = false;  // changed inside an update bracket, not yet reported
    ImgList::TCustomImageList* images_ = nullptr;
    TDragMode dragMode_ = TDragMode::dmManual;
};

// Locale-aware comparisons of single-byte texts: with and without regard to case.
int AnsiCompareStr(const std::string& a, const std::string& b);
int AnsiCompareText(const std::string& a, const std::string& b);

}  // namespace ComCtrls
