/*
 * Implements the common controls: progress bar, tab pages, up-down arrows, status bar, track bar,
 * tree view and list view. Qt signals come back through lambdas, which run the program's handlers
 * inside Safely. In the tree and the list the Qt item owns the program's node or item object, so
 * deleting Qt items is what frees them. Both views share the code that answers drag events, and
 * both can hold back selection reports: the tree with a timer, the list until its update block
 * ends.
 */
#include "framework/visual/controls/ComCtrls.h"

#include <QCollator>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>

#include "framework/runtime/text/Numbers.h"
#include "framework/visual/text/QtText.h"

namespace ComCtrls {

namespace {
constexpr int kDefaultWidth = 150, kDefaultHeight = 16;
}

TProgressBar::TProgressBar(Classes::TComponent* owner) : TWinControl(owner), bar_(new QProgressBar)
{
    bar_->setTextVisible(false);
    AdoptWidget(bar_);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
    Apply();
}

void TProgressBar::SetMin(int value)
{
    // A minimum above the maximum pulls the maximum up with it: SetMin(150) on 0 to 100 gives 150
    // to 150. Apply relies on this, as std::clamp needs its lower bound not above the upper.
    min_ = value;
    max_ = std::max(max_, min_);
    Apply();
}

void TProgressBar::SetMax(int value)
{
    // The mirror of SetMin: SetMax(-5) on 0 to 100 gives -5 to -5.
    max_ = value;
    min_ = std::min(min_, max_);
    Apply();
}

void TProgressBar::SetPosition(int value)
{
    position_ = value;
    Apply();
}

void TProgressBar::StepIt()
{
    // Going past the maximum wraps round: on 0 to 100, position 95 with Step 10 gives 105 and so 0
    // + 5 % 100 = 5. Landing exactly on 100 stays there. An empty range is left out because the
    // remainder would divide by zero, and a negative step stops at the minimum through the clamp
    // in Apply.
    int next = position_ + Step;
    if (next > max_ && max_ > min_)
        next = min_ + (next - max_) % (max_ - min_);
    SetPosition(next);
}

void TProgressBar::Apply()
{
    // The position is brought into range first, and the bar gets its range before its value, since
    // Qt ignores a value outside the current range.
    position_ = std::clamp(position_, min_, max_);
    bar_->setRange(min_, max_);
    bar_->setValue(position_);
}

}  // namespace ComCtrls

namespace ComCtrls {

namespace {
constexpr int kPageFrame = 4;     // raised frame around the page area, and its inner margin
constexpr int kStatusGap = 2;     // between status panels
constexpr int kStatusTextIndent = 3;
}  // namespace

// A sheet starts hidden; the page control shows it when it becomes the active page.
TTabSheet::TTabSheet(Classes::TComponent* owner) : TWinControl(owner) { SetVisible(false); }

// Leaves the page control, so that its list keeps no pointer to a destroyed sheet.
TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* pageControl)
{
    if (pageControl == pageControl_)
        return;
    // The old control lets go before the new one takes the sheet, because RemovePage clears the
    // parent that InsertPage sets.
    if (pageControl_)
        pageControl_->RemovePage(this);
    pageControl_ = pageControl;
    if (pageControl_)
        pageControl_->InsertPage(this);
}

int TTabSheet::PageIndex() const
{
    if (!pageControl_)
        return -1;
    const auto& pages = pageControl_->pages_;
    // The position in the page list is also the tab's index, as InsertPage and RemovePage change
    // the list and the tab bar together.
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetTabVisible(bool visible)
{
    tabVisible_ = visible;
    if (pageControl_)
        pageControl_->tabs_->setTabVisible(PageIndex(), visible);
}

void TTabSheet::TextChanged()
{
    if (pageControl_)
        pageControl_->tabs_->setTabText(PageIndex(), QtText::ToQString(Caption()));
    TWinControl::TextChanged();
}

TPageControl::TPageControl(Classes::TComponent* owner) : TWinControl(owner), tabs_(new QTabBar(this))
{
    TabStop = true;
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setFont(Font().ToQFont());
    // Qt sends this signal for moves made by code too. settingTab_ is raised around those, so what
    // gets through is the user's choice.
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this](int index) {
        if (!settingTab_)
            Safely([this, index] { UserSelectsTab(index); });
    });
}

TPageControl::~TPageControl()
{
    // A sheet destroyed after this point would otherwise call RemovePage on a control that is
    // gone.
    for (TTabSheet* page : pages_)
        page->pageControl_ = nullptr;
}

TTabSheet* TPageControl::ActivePage() const { return active_ >= 0 ? pages_[static_cast<size_t>(active_)] : nullptr; }

void TPageControl::SetActivePage(TTabSheet* page)
{
    // A page that is not in this control, or null, selects no page.
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    SetActivePageIndex(it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin()));
}

void TPageControl::SetActivePageIndex(int index)
{
    // An index out of range is ignored; -1 is allowed and hides all the pages.
    if (index < -1 || index >= PageCount())
        return;
    active_ = index;
    settingTab_ = true;
    tabs_->setCurrentIndex(index);
    settingTab_ = false;
    for (int i = 0; i < PageCount(); ++i)
        pages_[static_cast<size_t>(i)]->SetVisible(i == active_);
    PlacePages();
}

void TPageControl::UserSelectsTab(int index)
{
    bool allow = true;
    if (OnChanging) {
        // The tab bar has moved to the clicked tab already; it shows the page on view until
        // the change is allowed (OnChanging may ask the user, and the screen is drawn meanwhile).
        settingTab_ = true;
        tabs_->setCurrentIndex(active_);
        settingTab_ = false;
        OnChanging(this, allow);
    }
    // After a refusal nothing needs undoing, for the tab bar was put back on the old page before
    // the question.
    if (!allow)
        return;
    // Also moves the tab bar forward again after OnChanging. OnChange is called here and not in
    // SetActivePageIndex, so a page chosen by code is not reported.
    SetActivePageIndex(index);
    if (OnChange)
        OnChange(this);
}

TRect TPageControl::ClientRect() const
{
    // The size hint gives the tab height even before the bar has been placed. With tabs 22 high, a
    // control of 200 by 100 leaves the area from (4, 26) to (196, 96).
    const int top = tabs_->sizeHint().height();
    return Types::Rect(kPageFrame, top + kPageFrame, Width() - kPageFrame, Height() - kPageFrame);
}

void TPageControl::InsertPage(TTabSheet* page)
{
    pages_.push_back(page);
    page->SetParent(this);
    // Adding the first tab makes Qt select it and send its signal, which must not count as a
    // choice by the user.
    settingTab_ = true;
    const int tab = tabs_->addTab(QtText::ToQString(page->Caption()));
    tabs_->setTabVisible(tab, page->TabVisible());
    settingTab_ = false;
    // The first page becomes the active one by itself; later ones wait hidden.
    if (active_ < 0)
        SetActivePageIndex(0);
    else
        page->SetVisible(false);
    PlacePages();
}

void TPageControl::RemovePage(TTabSheet* page)
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return;
    const int index = static_cast<int>(it - pages_.begin());
    pages_.erase(it);
    // Removing the current tab makes Qt choose another and send its signal, which is silenced
    // here.
    settingTab_ = true;
    tabs_->removeTab(index);
    settingTab_ = false;
    page->SetParent(nullptr);
    if (active_ >= PageCount() || active_ == index)
        SetActivePageIndex(PageCount() > 0 ? std::min(index, PageCount() - 1) : -1);
}

void TPageControl::PlacePages()
{
    tabs_->setGeometry(0, 0, Width(), tabs_->sizeHint().height());
    const TRect area = ClientRect();
    // The hidden pages are placed too, so that showing one needs no new layout.
    for (TTabSheet* page : pages_)
        page->SetBounds(area.Left, area.Top, area.Width(), area.Height());
}

void TPageControl::Resize()
{
    PlacePages();
    TWinControl::Resize();
}

void TPageControl::FontChanged()
{
    // The tab height follows the font, so the page area moves with it.
    tabs_->setFont(Font().ToQFont());
    PlacePages();
    TWinControl::FontChanged();
}

void TPageControl::Paint()
{
    Graphics::TCanvas& canvas = Canvas();
    canvas.Brush.Color = Color();
    canvas.FillRect(Types::Rect(0, 0, Width(), Height()));
    TRect frame = Types::Rect(0, tabs_->sizeHint().height(), Width(), Height());
    Graphics::DrawEdge(canvas, frame, Graphics::EDGE_RAISED, Graphics::BF_RECT);
}

TUpDown::TUpDown(Classes::TComponent* owner)
    : TWinControl(owner), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // The arrows take no focus, so a click leaves it where it was, for instance in the
        // associated edit. Held down, a button repeats its clicked signal, and each one runs
        // Press.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    QObject::connect(up_, &QToolButton::clicked, up_, [this] { Safely([this] { Press(TUDBtnType::btNext); }); });
    QObject::connect(down_, &QToolButton::clicked, down_, [this] { Safely([this] { Press(TUDBtnType::btPrev); }); });
}

namespace {

// Position as an associated edit shows it: with thousands separators when asked.
std::string UpDownText(int value, bool thousands)
{
    // Widened before the sign is turned, because the lowest int has no positive counterpart in
    // int.
    std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    if (thousands && Numbers::FormatSettings.ThousandSeparator)
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
            digits.insert(static_cast<size_t>(i), 1, Numbers::FormatSettings.ThousandSeparator);
    return (value < 0 ? "-" : "") + digits;
}

// The number in an associated edit's text (separators ignored); false when it holds none.
bool ParseUpDownText(const std::string& text, int& value)
{
    std::string digits;
    // Keeps digits and a leading minus, skips separators and spaces, and gives up at other
    // characters: "1,250" becomes 1250, while "12a" and "1-2" are refused.
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c == '-' && digits.empty()))
            digits += c;
        else if (c != Numbers::FormatSettings.ThousandSeparator && c != ' ')
            return false;
    // A lone minus sign or a number too large for int fails here, and value then keeps what it
    // had.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

int TUpDown::Position() const
{
    int typed = 0;
    // What the user has typed counts as the position without an event from the edit. Text that is
    // no number or lies out of range falls back to the last position set.
    if (associate_ && ParseUpDownText(associate_->Text(), typed) && typed >= Min && typed <= std::max(Min, Max))
        return typed;
    return position_;
}

void TUpDown::SetPosition(int value)
{
    // The upper bound is never below Min, as std::clamp requires; with Max below Min the position
    // becomes Min.
    position_ = std::clamp(value, Min, std::max(Min, Max));
    ShowInAssociate();
}

void TUpDown::SetAssociate(Controls::TWinControl* edit)
{
    // Free notification lets this control forget the edit when the edit is destroyed first.
    if (associate_)
        associate_->RemoveFreeNotification(this);
    associate_ = edit;
    if (associate_) {
        associate_->FreeNotification(this);
        ShowInAssociate();
    }
}

void TUpDown::ShowInAssociate()
{
    if (associate_)
        associate_->SetText(UpDownText(position_, Thousands));
}

void TUpDown::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TWinControl::Notification(component, operation);
    if (operation == Classes::TOperation::opRemove && component == associate_)
        associate_ = nullptr;
}

void TUpDown::Press(TUDBtnType button)
{
    if (!Enabled())
        return;
    const int step = button == TUDBtnType::btNext ? Increment : -Increment;
    // Starts from the typed number if there is a valid one. With 0 to 100, Increment 5 and 97 in
    // the edit, btNext gives 102, so the position becomes 100, or 0 with Wrap; the excess is not
    // carried over.
    const int next = Position() + step;
    if (next > Max)
        position_ = Wrap ? Min : Max;
    else if (next < Min)
        position_ = Wrap ? Max : Min;
    else
        position_ = next;
    ShowInAssociate();
    // Called last, so the handler finds the new position in place and in the edit.
    if (OnClick)
        OnClick(this, button);
}

void TUpDown::Resize()
{
    const int half = Height() / 2;
    // With an odd height the lower button gets the extra pixel: 25 splits into 12 and 13.
    up_->setGeometry(0, 0, Width(), half);
    down_->setGeometry(0, half, Width(), Height() - half);
    TWinControl::Resize();
}

TStatusBar::TStatusBar(Classes::TComponent* owner) : TWinControl(owner) {}

void TStatusBar::SetPanelText(int index, const std::string& text)
{
    // An index without a panel, negative ones included, makes at() throw std::out_of_range.
    panels_.at(static_cast<size_t>(index)).Text = text;
    Invalidate();
}

void TStatusBar::Paint()
{
    Graphics::TCanvas& canvas = Canvas();
    canvas.Brush.Color = Color();
    canvas.FillRect(Types::Rect(0, 0, Width(), Height()));
    canvas.Font = Font();
    // BF_ADJUST shrinks r to the inside of the edge, so the text is indented from there.
    // DT_NOPREFIX shows an ampersand as it is, and text too long for the panel ends in an
    // ellipsis.
    auto panel = [&](int left, int right, const std::string& text) {
        TRect r = Types::Rect(left, 0, right, Height());
        Graphics::DrawEdge(canvas, r, Graphics::BDR_SUNKENOUTER, Graphics::BF_RECT | Graphics::BF_ADJUST);
        r.Left += kStatusTextIndent;
        Graphics::DrawText(canvas, text, r, Graphics::DT_LEFT | Graphics::DT_VCENTER | Graphics::DT_SINGLELINE |
                                                Graphics::DT_NOPREFIX | Graphics::DT_END_ELLIPSIS);
    };
    if (SimplePanel) {
        panel(0, Width(), SimpleText);
        return;
    }
    int left = 0;
    for (size_t i = 0; i < panels_.size(); ++i) {
        const bool last = i + 1 == panels_.size();
        // The last panel takes the remaining width whatever its own: in a bar of 300, panels of
        // 100 and 50 cover 0 to 100 and 102 to 300.
        const int right = last ? Width() : left + panels_[i].Width;
        panel(left, right, panels_[i].Text);
        left = right + kStatusGap;
    }
}

TTrackBar::TTrackBar(Classes::TComponent* owner) : TWinControl(owner), slider_(new QSlider(Qt::Horizontal))
{
    TabStop = true;
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setRange(0, 10);
    slider_->setPageStep(2);
    slider_->setTickInterval(1);
    AdoptWidget(slider_);
    SetBounds(0, 0, 150, 45);
    // Qt sends this for changes made by code as well, so OnChange reports both kinds.
    QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int) {
        if (OnChange)
            Safely([this] { OnChange(this); });
    });
}

}  // namespace ComCtrls

// ---- Tree view --------------------------------------------------------------------------

namespace ComCtrls {

namespace {

constexpr int kTreeDefaultWidth = 121, kTreeDefaultHeight = 97;

// The Qt item of a node: it owns the node, so Qt's deletion of a subtree frees its nodes,
// and it orders itself by the sort in progress.
class NodeItem : public QTreeWidgetItem {
public:
    std::unique_ptr<TTreeNode> node;
    bool operator<(const QTreeWidgetItem& other) const override;
};

// The comparison of the sort running now (sorts do not nest: a comparison cannot sort).
struct TSortRun {
    const TTVCompare* compare = nullptr;
    int data = 0;
    std::exception_ptr failure;  // the first exception a comparison threw
};
// Qt's sort calls only operator< and has no room for an argument, so the comparison reaches it
// through this pointer. Null means that no sort is running.
TSortRun* gSortRun = nullptr;

bool NodeItem::operator<(const QTreeWidgetItem& other) const
{
    // After a failure the remaining comparisons answer false without calling the program again, so
    // Qt's sort can finish.
    if (!gSortRun || gSortRun->failure)
        return false;
    try {
        return (*gSortRun->compare)(node.get(), TTreeView::NodeOf(&other), gSortRun->data) < 0;
    } catch (...) {
        // The exception is kept rather than let through Qt's sorting code; SortChildren throws it
        // on when the sort is over.
        gSortRun->failure = std::current_exception();
        return false;
    }
}

QTreeWidgetItem* ChildAt(QTreeWidgetItem* item, int index) { return item->child(index); }

}  // namespace

// ---- Dragging between the program's controls

namespace {

bool IsDropEvent(const QEvent* event)
{
    const QEvent::Type type = event->type();
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

// The program's control a drag came from: the nearest control up the parents of Qt's source.
Classes::TObject* DragSourceOf(const QDropEvent* event)
{
    // Qt names the widget that started the drag, which may be an inner one such as the Qt tree. A
    // drag from another program has no source here and gives null.
    for (QObject* o = event->source(); o; o = o->parent())
        if (auto* control = dynamic_cast<Controls::TControl*>(o))
            return control;
    return nullptr;
}

using TAskDragOver = std::function<void(Classes::TObject* source, int x, int y, TDragState state, bool& accept)>;
using TTellDragDrop = std::function<void(Classes::TObject* source, int x, int y)>;

// Answers a drag event over a view's viewport for the control that shows it: enter and move
// ask over; a drop asks over once more and, when it is accepted, goes to drop.  Accepted
// drags are copies, so that the view the drag came from never removes what was dragged out.
void AnswerDropEvent(Controls::TControl* control, QWidget* viewport, QDropEvent* event, const TAskDragOver& over,
                     const TTellDragDrop& drop)
{
    Classes::TObject* source = DragSourceOf(event);
    // The event counts from the viewport's corner, while the handlers get coordinates of the
    // control.
    const QPoint p = viewport->mapTo(control, event->position().toPoint());
    // The last question before a drop is asked as dsDragMove.
    const TDragState state = event->type() == QEvent::DragEnter ? TDragState::dsDragEnter : TDragState::dsDragMove;
    bool accept = false;
    over(source, p.x(), p.y(), state, accept);
    if (!accept) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (event->type() == QEvent::Drop)
        drop(source, p.x(), p.y());
}

}  // namespace

// ---- TTreeNode

TTreeView* TTreeNode::TreeView() const { return owner_->Owner(); }

std::string TTreeNode::Text() const { return QtText::FromQString(item_->text(0)); }

void TTreeNode::SetText(const std::string& text) { item_->setText(0, QtText::ToQString(text)); }

// A top-level item has no parent in Qt, so this gives null for a root.
TTreeNode* TTreeNode::Parent() const { return TTreeView::NodeOf(item_->parent()); }

int TTreeNode::Level() const
{
    int level = 0;
    for (QTreeWidgetItem* p = item_->parent(); p; p = p->parent())
        ++level;
    return level;
}

int TTreeNode::Index() const { return RowInParent(); }

int TTreeNode::RowInParent() const
{
    // Top-level items are children of the invisible root, though Qt reports no parent for them.
    QTreeWidgetItem* parent = item_->parent() ? item_->parent() : item_->treeWidget()->invisibleRootItem();
    // rowGuess_ is only a hint, because inserting, deleting and sorting move items. It is used
    // when the item really stands at that row; otherwise the row is searched for and remembered.
    if (rowGuess_ < 0 || rowGuess_ >= parent->childCount() || parent->child(rowGuess_) != item_)
        rowGuess_ = parent->indexOfChild(item_);
    return rowGuess_;
}

TTreeNode* TTreeNode::SiblingAt(int row) const
{
    QTreeWidgetItem* parent = item_->parent() ? item_->parent() : item_->treeWidget()->invisibleRootItem();
    // Qt gives null for a row past the end, which is how a walk along the siblings stops.
    TTreeNode* sibling = row >= 0 ? TTreeView::NodeOf(parent->child(row)) : nullptr;
    // The row is known here, so stepping on from the sibling needs no search.
    if (sibling)
        sibling->rowGuess_ = row;
    return sibling;
}

int TTreeNode::Count() const { return item_->childCount(); }

TTreeNode* TTreeNode::Item(int index) const
{
    TTreeNode* child = TTreeView::NodeOf(ChildAt(item_, index));
    if (child)
        child->rowGuess_ = index;
    return child;
}

TTreeNode* TTreeNode::GetNextSibling() const { return SiblingAt(RowInParent() + 1); }

TTreeNode* TTreeNode::GetPrevSibling() const { return SiblingAt(RowInParent() - 1); }

TTreeNode* TTreeNode::GetNext() const
{
    // Display order: the first child, or else the next sibling of the nearest node upwards that
    // has one. For A with children B and C, followed by D, the walk is A, B, C, D and then null.
    if (Count())
        return Item(0);
    for (const TTreeNode* n = this; n; n = n->Parent())
        if (TTreeNode* sibling = n->GetNextSibling())
            return sibling;
    return nullptr;
}

int TTreeNode::AbsoluteIndex() const
{
    int index = 0;
    // Walks from the first root, so the cost grows with the position; the first root has index 0.
    for (TTreeNode* n = owner_->GetFirstNode(); n && n != this; n = n->GetNext())
        ++index;
    return index;
}

bool TTreeNode::Expanded() const { return item_->isExpanded(); }
void TTreeNode::SetExpanded(bool value) { item_->setExpanded(value); }

void TTreeNode::Expand(bool recurse)
{
    SetExpanded(true);
    if (recurse)
        for (int i = 0; i < Count(); ++i)
            Item(i)->Expand(true);
}

bool TTreeNode::Selected() const { return item_->isSelected(); }

void TTreeNode::MakeVisible()
{
    // All the ancestors are opened first, since an item inside a closed branch has no place to
    // scroll to.
    for (QTreeWidgetItem* p = item_->parent(); p; p = p->parent())
        p->setExpanded(true);
    item_->treeWidget()->scrollToItem(item_);
}

void TTreeNode::SetImageIndex(int index)
{
    // Remembered even when no image matches now, so that a list set later can supply the icon.
    imageIndex_ = index;
    RefreshIcon();
}

void TTreeNode::RefreshIcon()
{
    ImgList::TCustomImageList* images = TreeView()->Images();
    if (images && imageIndex_ >= 0 && imageIndex_ < images->Count())
        item_->setIcon(0, images->Icon(imageIndex_));
    else
        item_->setIcon(0, QIcon());
}

bool TTreeNode::CustomSort(const TTVCompare& compare, int data)
{
    TreeView()->SortChildren(item_, compare, data);
    return true;
}

// ---- TTreeNodes

int TTreeNodes::Count() const
{
    // Counts nodes of all levels by a walk through the whole tree.
    QTreeWidgetItemIterator it(owner_->Tree());
    int count = 0;
    for (; *it; ++it)
        ++count;
    return count;
}

TTreeNode* TTreeNodes::Item(int index) const
{
    QTreeWidgetItemIterator it(owner_->Tree());
    // The walk ends early at the last node, which leaves a null item for an index too high. A
    // negative index never moves from the first node, so it is tested separately below.
    for (int i = 0; *it && i < index; ++i)
        ++it;
    TTreeNode* node = TTreeView::NodeOf(*it);
    if (!node || index < 0)
        throw Exceptions::Exception("Tree node index out of range: " + std::to_string(index));
    return node;
}

TTreeNode* TTreeNodes::GetFirstNode() const
{
    TTreeNode* first = TTreeView::NodeOf(owner_->Tree()->topLevelItem(0));
    if (first)
        first->rowGuess_ = 0;
    return first;
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const std::string& text, void* data)
{
    // The new node becomes the last child of the sibling's parent, not the sibling's neighbour; a
    // null sibling adds a root.
    return AddChildObject(sibling ? sibling->Parent() : nullptr, text, data);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const std::string& text, void* data)
{
    QTreeWidgetItem* p = parent ? parent->item_ : owner_->Tree()->invisibleRootItem();
    return owner_->MakeNode(p, p->childCount(), text, data);
}

std::vector<TTreeNode*> TTreeNodes::AddNodes(TTreeNode* target, const std::vector<TNewNode>& nodes)
{
    // The whole list is checked before anything is built, so a bad entry leaves the tree
    // unchanged. A parent must come earlier because the loop below looks it up in added: entry 2
    // may name 0 or 1, but not 2 or 3.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].Parent != kUnderTarget && (nodes[i].Parent < 0 || static_cast<std::size_t>(nodes[i].Parent) >= i))
            throw Exceptions::Exception("Tree node " + std::to_string(i) + " names a parent not listed before it");
    // The items are joined while outside the view, where adding a child is a list append;
    // the view then takes the new subtrees in one insertion (one row change to lay out
    // rather than one per node).
    std::vector<TTreeNode*> added;
    added.reserve(nodes.size());
    QList<QTreeWidgetItem*> top;
    QTreeWidgetItem* into = target ? target->item_ : owner_->Tree()->invisibleRootItem();
    const int base = into->childCount();
    try {
        for (const TNewNode& spec : nodes) {
            // Held by the pointer until a parent or the top list takes it, so an exception in
            // between frees the item with its node.
            auto item = std::make_unique<NodeItem>();
            item->node.reset(new TTreeNode(this, item.get()));
            item->node->Data = spec.Data;
            item->setText(0, QtText::ToQString(spec.Text));
            // Works outside the tree, since the icon comes from the view through owner_ and not
            // from the item's widget.
            if (spec.ImageIndex >= 0)
                item->node->SetImageIndex(spec.ImageIndex);
            added.push_back(item->node.get());
            if (spec.Parent == kUnderTarget) {
                // The row it will have after insertion: under a target with 3 children, the second
                // top entry gets 3 + 1 = 4.
                item->node->rowGuess_ = base + static_cast<int>(top.size());
                top.push_back(item.release());
            } else {
                QTreeWidgetItem* parent = added[static_cast<std::size_t>(spec.Parent)]->item_;
                item->node->rowGuess_ = parent->childCount();
                parent->addChild(item.release());
            }
        }
    } catch (...) {
        qDeleteAll(top);  // each takes its subtree with it
        throw;
    }
    // The target takes over the items here; until now the top list was their only holder.
    into->addChildren(top);
    return added;
}

void TTreeNodes::Delete(TTreeNode* node)
{
    // The node is freed with its item, so pointers to it and to its descendants are invalid
    // afterwards.
    if (node)
        delete node->item_;  // Qt takes the item out and deletes its subtree with their nodes
}

void TTreeNodes::Clear() { owner_->Tree()->clear(); }

void TTreeNodes::BeginUpdate()
{
    // Calls may nest: only the outermost pair switches painting off and on.
    if (updateCount_++ == 0)
        owner_->Tree()->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, so the count cannot fall below zero.
    if (updateCount_ > 0 && --updateCount_ == 0)
        owner_->Tree()->setUpdatesEnabled(true);
}

// ---- TTreeView

TTreeView::TTreeView(Classes::TComponent* owner) : TWinControl(owner), items_(this)
{
    SetBounds(0, 0, kTreeDefaultWidth, kTreeDefaultHeight);
    SetColor(Colors::clWindow);
    TabStop = true;
    changeTimer_.setSingleShot(true);
    QObject::connect(&changeTimer_, &QTimer::timeout, this, [this] { FireChange(); });
}

TTreeView::~TTreeView()
{
    // No report may start while the view is being taken down: the timer is stopped, and the
    // filters and connections that lead back here are removed while the tree still exists. A view
    // whose tree was never made has none of these.
    changeTimer_.stop();
    Destroying();
    if (!tree_)
        return;
    tree_->viewport()->removeEventFilter(this);
    tree_->removeEventFilter(this);
    QObject::disconnect(tree_, nullptr, this, nullptr);
}

QTreeWidget* TTreeView::Tree() const
{
    // The Qt tree is made at its first use. Const queries come this way too, hence the cast.
    if (!tree_)
        const_cast<TTreeView*>(this)->MakeTree();
    return tree_;
}

void TTreeView::MakeTree()
{
    // Set before the rest, so that a call of Tree() during the setup finds this widget instead of
    // making a second one.
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setUniformRowHeights(true);  // keeps long trees fast to lay out
    tree_->setDragEnabled(dragMode_ == TDragMode::dmAutomatic);
    // Two filters are needed, because drop events arrive at the viewport and key events at the
    // tree itself.
    tree_->viewport()->installEventFilter(this);
    tree_->installEventFilter(this);
    tree_->viewport()->setAcceptDrops(true);
    // Made after the controls placed beside the view, the tree would come last in the tab
    // order: it takes the place right after its view, where a tree made with it stands.
    setFocusPolicy(tree_->focusPolicy());
    QWidget::setTabOrder(this, tree_);
    // Takes the font and colour set so far.
    AdoptWidget(tree_);
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem*, QTreeWidgetItem*) { SelectionChanged(); });
    QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem*, int) { Safely([this] { DblClick(); }); });
}

// Makes the tree at the latest when the view is shown, so that an empty view has one too.
void TTreeView::showEvent(QShowEvent* event)
{
    (void)Tree();
    TWinControl::showEvent(event);
}

void TTreeView::SelectionChanged()
{
    // Deleting the nodes changes the current item as well, and the program must not hear of that
    // during destruction.
    if (InState(Classes::csDestroying))
        return;
    if (ChangeDelay > 0)
        changeTimer_.start(ChangeDelay);  // restarts: only the last change of a run is reported
    else
        FireChange();
}

// Reports the node selected now, not the one selected when the delay began.
void TTreeView::FireChange()
{
    if (OnChange)
        Safely([this] { OnChange(this, Selected()); });
}

void TTreeView::SetImages(ImgList::TCustomImageList* images)
{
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
    // The list is being destroyed: the pointer goes first, so the refresh finds no list and clears
    // the icons.
    if (operation == Classes::TOperation::opRemove && component == images_) {
        images_ = nullptr;
        RefreshIcons();
    }
}

void TTreeView::RefreshIcons()
{
    if (!tree_)
        return;  // no nodes before the tree is made
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (TTreeNode* node = NodeOf(*it))
            node->RefreshIcon();
}

TTreeNode* TTreeView::NodeOf(const QTreeWidgetItem* item)
{
    // Null, and an item that is not a NodeItem, such as the invisible root, give null.
    auto* nodeItem = dynamic_cast<const NodeItem*>(item);
    return nodeItem ? nodeItem->node.get() : nullptr;
}

TTreeNode* TTreeView::MakeNode(QTreeWidgetItem* parent, int index, const std::string& text, void* data)
{
    auto* item = new NodeItem;
    // The node and text are in place before the item enters the tree, so a signal raised by the
    // insertion finds a complete node.
    item->node.reset(new TTreeNode(&items_, item));
    item->node->Data = data;
    item->setText(0, QtText::ToQString(text));
    parent->insertChild(index, item);
    item->node->rowGuess_ = index;
    return item->node.get();
}

void TTreeView::FillOnFirstUse(std::function<void()> fill) { pendingFill_ = std::move(fill); }

void TTreeView::FillNow()
{
    // Taken out first: the fill reaches the nodes through Items() itself.
    const std::function<void()> fill = std::move(pendingFill_);
    // A moved-from std::function may still hold something, so it is emptied explicitly. Without
    // this the fill could run again from within itself.
    pendingFill_ = nullptr;
    if (fill)
        fill();
}

TTreeNode* TTreeView::Selected() const { return NodeOf(Tree()->currentItem()); }

void TTreeView::SetSelected(TTreeNode* node) { Tree()->setCurrentItem(node ? node->item_ : nullptr); }

// The item at the viewport's corner is the first row in view; an empty tree gives null.
TTreeNode* TTreeView::TopItem() const { return NodeOf(Tree()->itemAt(0, 0)); }

TTreeNode* TTreeView::GetNodeAt(int x, int y) const
{
    // Tree() has made the tree by the time the next line uses tree_ directly.
    const QPoint p = Tree()->viewport()->mapFrom(this, QPoint(x, y));
    return NodeOf(tree_->itemAt(p));
}

// True once Qt has created the window behind this widget.
bool TTreeView::HandleAllocated() const { return testAttribute(Qt::WA_WState_Created); }

void TTreeView::HandleNeeded()
{
    if (!HandleAllocated())
        create();
}

void TTreeView::SetSortType(TSortType value)
{
    if (value == sortType_)
        return;
    sortType_ = value;
    // Sorting by data needs the program's comparison, so stData without OnCompare leaves the order
    // as it is, as does stNone.
    if (value == TSortType::stText || value == TSortType::stBoth ||
        (value == TSortType::stData && OnCompare))
        AlphaSort();
}

bool TTreeView::CustomSort(const TTVCompare& compare, int data)
{
    // Before the window exists nothing is sorted, and the caller learns this from the result.
    if (!HandleAllocated())
        return false;
    SortChildren(Tree()->invisibleRootItem(), compare, data);
    return true;
}

int TTreeView::DefaultCompare(TTreeNode* node1, TTreeNode* node2, int data)
{
    if (OnCompare) {
        // A handler that leaves result alone declares the two nodes equal.
        int result = 0;
        OnCompare(this, node1, node2, data, result);
        return result;
    }
    return AnsiCompareStr(node1->Text(), node2->Text());
}

void TTreeView::SortChildren(QTreeWidgetItem* parent, const TTVCompare& compare, int data)
{
    // The running sort is shared by all trees, so a comparison that tries to sort a different tree
    // is refused too.
    if (gSortRun)
        throw Controls::EInvalidOperation("A tree cannot be sorted while it is being sorted");
    const TTVCompare byDefault = [this](TTreeNode* a, TTreeNode* b, int d) { return DefaultCompare(a, b, d); };
    // The run and the default comparison live in this call, and gSortRun points at them only while
    // Qt sorts.
    TSortRun run{compare ? &compare : &byDefault, data, nullptr};
    gSortRun = &run;
    parent->sortChildren(0, Qt::AscendingOrder);
    // Cleared before the exception is passed on; otherwise later sorts would be refused and the
    // pointer would outlive the run.
    gSortRun = nullptr;
    if (run.failure)
        std::rethrow_exception(run.failure);
}

void TTreeView::DragOver(Classes::TObject* source, int x, int y, TDragState state, bool& accept)
{
    // Without a handler the drag is refused.
    accept = false;
    if (OnDragOver)
        OnDragOver(this, source, x, y, state, accept);
}

void TTreeView::ScrollLines(int lines)
{
    // Positive counts scroll down and negative ones up, one step of the scroll bar for each line.
    QScrollBar* bar = Tree()->verticalScrollBar();
    for (int i = 0; i < std::abs(lines); ++i)
        bar->triggerAction(lines > 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
}

void TTreeView::DragDrop(Classes::TObject* source, int x, int y)
{
    if (OnDragDrop)
        OnDragDrop(this, source, x, y);
}

void TTreeView::SetDragMode(TDragMode mode)
{
    dragMode_ = mode;
    // Without a tree the mode is only remembered, and MakeTree applies it.
    if (tree_)
        tree_->setDragEnabled(mode == TDragMode::dmAutomatic);
}

bool TTreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (!tree_)
        return TWinControl::eventFilter(watched, event);
    // Keys are offered to the program before the tree acts on them; a true result keeps them from
    // the tree.
    if (watched == tree_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return ForwardKey(static_cast<QKeyEvent*>(event));
    if (watched != tree_->viewport() || !IsDropEvent(event))
        return TWinControl::eventFilter(watched, event);
    AnswerDropEvent(this, tree_->viewport(), static_cast<QDropEvent*>(event),
                    [this](Classes::TObject* source, int x, int y, TDragState state, bool& accept) {
                        Safely([&] { DragOver(source, x, y, state, accept); });
                    },
                    [this](Classes::TObject* source, int x, int y) { Safely([&] { DragDrop(source, x, y); }); });
    // The drop event counts as handled whether it was accepted or not, so the Qt tree's own drop
    // handling does not run.
    return true;
}

bool TTreeView::ForwardKey(QKeyEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return DispatchKey(event);
    // A key with no virtual key code is not reported. A release still goes on to the tree
    // afterwards.
    if (uint16_t key = VirtualKeyOf(event))
        Safely([&] { KeyUp(key, ShiftOf(event->modifiers(), Qt::NoButton)); });
    return false;
}

// A key the tree leaves unused travels up to this widget after the filter has already offered it
// to the program. Going straight to QWidget passes over TWinControl's own key handling.
void TTreeView::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
void TTreeView::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }

// ---- Comparisons

namespace {

int Compare(const std::string& a, const std::string& b, Qt::CaseSensitivity cs)
{
    // Made once: building a collator costs far more than a comparison.  A process left in
    // the C locale would compare bytes; the program's texts are English, so it collates as
    // English there.
    static const QLocale locale =
        QLocale::system().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale::system();
    static QCollator sensitive(locale), insensitive = [] {
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    QCollator& collator = cs == Qt::CaseSensitive ? sensitive : insensitive;
    // The texts are turned into Unicode first, so that accented letters sort by the language's
    // rules and not by byte value.
    const int r = collator.compare(QtText::ToQString(a), QtText::ToQString(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

int AnsiCompareStr(const std::string& a, const std::string& b) { return Compare(a, b, Qt::CaseSensitive); }

int AnsiCompareText(const std::string& a, const std::string& b) { return Compare(a, b, Qt::CaseInsensitive); }

}  // namespace ComCtrls

// ---- List view --------------------------------------------------------------------------

namespace ComCtrls {

namespace {

constexpr int kListViewDefaultWidth = 250, kListViewDefaultHeight = 150;

// The Qt item of a list item: it owns the item, so Qt's deletion frees it.
class ListEntry : public QListWidgetItem {
public:
    std::unique_ptr<TListItem> item;
};

}  // namespace

// ---- TListItem

std::string TListItem::Caption() const { return QtText::FromQString(item_->text()); }

void TListItem::SetCaption(const std::string& caption) { item_->setText(QtText::ToQString(caption)); }

void TListItem::SetImageIndex(int index)
{
    imageIndex_ = index;
    RefreshIcon();
}

void TListItem::RefreshIcon()
{
    ImgList::TCustomImageList* images = owner_->Owner()->SmallImages();
    if (images && imageIndex_ >= 0 && imageIndex_ < images->Count())
        item_->setIcon(images->Icon(imageIndex_));
    else
        item_->setIcon(QIcon());
}

int TListItem::Index() const { return item_->listWidget()->row(item_); }

bool TListItem::Selected() const { return item_->isSelected(); }

void TListItem::SetSelected(bool value) { item_->setSelected(value); }

// This object is destroyed by the call, so nothing may touch it afterwards.
void TListItem::Delete() { delete item_; }  // the Qt item owns this one

// ---- TListItems

int TListItems::Count() const { return owner_->list_->count(); }

TListItem* TListItems::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw Exceptions::EListError("List index out of bounds (" + std::to_string(index) + ")");
    return TListView::ItemOf(owner_->list_->item(index));
}

TListItem* TListItems::Insert(int index)
{
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > Count())
        throw Exceptions::EListError("List index out of bounds (" + std::to_string(index) + ")");
    auto* entry = new ListEntry;
    entry->item.reset(new TListItem(this, entry));
    owner_->list_->insertItem(index, entry);
    return entry->item.get();
}

void TListItems::Clear() { owner_->list_->clear(); }

void TListItems::BeginUpdate()
{
    if (updateCount_++ == 0)
        owner_->list_->setUpdatesEnabled(false);
}

void TListItems::EndUpdate()
{
    // Ignores a surplus call, and waits for the outermost one of a nested set.
    if (updateCount_ == 0 || --updateCount_ > 0)
        return;
    owner_->list_->setUpdatesEnabled(true);
    // The selection changes made during the update are reported once, after painting is on again.
    if (owner_->selectionPending_)
        owner_->SelectionChanged();
}

// ---- TListView

TListView::TListView(Classes::TComponent* owner) : TWinControl(owner), list_(new QListWidget), items_(this)
{
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);  // keeps thousands of rows fast to lay out
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With a move, Qt would remove the dragged rows from the list they came from.
    list_->setDefaultDropAction(Qt::CopyAction);
    list_->viewport()->installEventFilter(this);
    list_->viewport()->setAcceptDrops(true);
    AdoptWidget(list_);
    SetBounds(0, 0, kListViewDefaultWidth, kListViewDefaultHeight);
    SetColor(Colors::clWindow);
    TabStop = true;
    QObject::connect(list_, &QListWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
}

TListView::~TListView()
{
    // Unlike the tree, the list exists from the constructor on, so no test for it is needed.
    Destroying();
    list_->viewport()->removeEventFilter(this);
    QObject::disconnect(list_, nullptr, this, nullptr);
}

void TListView::SetMultiSelect(bool value)
{
    multiSelect_ = value;
    list_->setSelectionMode(value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

TListItem* TListView::ItemOf(const QListWidgetItem* item)
{
    auto* entry = dynamic_cast<const ListEntry*>(item);
    return entry ? entry->item.get() : nullptr;
}

std::vector<TListItem*> TListView::SelectedItems() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    // Qt gives the selected rows in no particular order; the result follows the list from top to
    // bottom.
    std::sort(rows.begin(), rows.end());
    std::vector<TListItem*> items;
    items.reserve(rows.size());
    for (int row : rows)
        items.push_back(ItemOf(list_->item(row)));
    return items;
}

TListItem* TListView::Selected() const
{
    // With several rows selected this is the topmost, whatever the order of choosing: 5 and then 2
    // gives the item in row 2.
    int lowest = -1;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
        if (lowest < 0 || index.row() < lowest)
            lowest = index.row();
    return lowest < 0 ? nullptr : ItemOf(list_->item(lowest));
}

int TListView::SelCount() const { return static_cast<int>(list_->selectionModel()->selectedIndexes().size()); }

TListItem* TListView::GetItemAt(int x, int y) const
{
    const QPoint p = list_->viewport()->mapFrom(this, QPoint(x, y));
    return ItemOf(list_->itemAt(p));
}

void TListView::SetSmallImages(ImgList::TCustomImageList* images)
{
    if (images_)
        images_->RemoveFreeNotification(this);
    images_ = images;
    if (images_)
        images_->FreeNotification(this);
    // The items store only an index, so a new list means new icons for those already there.
    RefreshIcons();
}

void TListView::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TWinControl::Notification(component, operation);
    if (operation == Classes::TOperation::opRemove && component == images_) {
        images_ = nullptr;
        RefreshIcons();
    }
}

void TListView::RefreshIcons()
{
    for (int i = 0; i < list_->count(); ++i)
        if (TListItem* item = ItemOf(list_->item(i)))
            item->RefreshIcon();
}

void TListView::SelectionChanged()
{
    if (InState(Classes::csDestroying))
        return;
    // Inside an update block the change is only noted, and EndUpdate calls this method again.
    if (items_.Updating()) {
        selectionPending_ = true;
        return;
    }
    selectionPending_ = false;
    if (!OnSelectItem)
        return;
    // The item reported is the current one, which may just have been deselected; the last argument
    // tells which. With no current item the handler gets null and false.
    TListItem* current = ItemOf(list_->currentItem());
    Safely([&] { OnSelectItem(this, current, current && current->Selected()); });
}

void TListView::SetDragMode(TDragMode mode)
{
    dragMode_ = mode;
    list_->setDragEnabled(mode == TDragMode::dmAutomatic);
}

void TListView::DragOver(Classes::TObject* source, int x, int y, TDragState state, bool& accept)
{
    accept = false;
    if (OnDragOver)
        OnDragOver(this, source, x, y, state, accept);
}

void TListView::DragDrop(Classes::TObject* source, int x, int y)
{
    if (OnDragDrop)
        OnDragDrop(this, source, x, y);
}

bool TListView::eventFilter(QObject* watched, QEvent* event)
{
    // Only drag events over the viewport are answered here; the rest take the base class's way.
    if (watched != list_->viewport() || !IsDropEvent(event))
        return TWinControl::eventFilter(watched, event);
    AnswerDropEvent(this, list_->viewport(), static_cast<QDropEvent*>(event),
                    [this](Classes::TObject* source, int x, int y, TDragState state, bool& accept) {
                        Safely([&] { DragOver(source, x, y, state, accept); });
                    },
                    [this](Classes::TObject* source, int x, int y) { Safely([&] { DragDrop(source, x, y); }); });
    return true;
}

}  // namespace ComCtrls
