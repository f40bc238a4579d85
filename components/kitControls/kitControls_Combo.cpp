// The flat combo box: flat border and button, items with images, a wide list and the
// incremental key search.
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

#include <algorithm>
#include <strings.h>

#include "components/kitControls/Kitgraphics.h"
#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/text/QtText.h"

namespace kitControls {

namespace {

// Wraps a Qt combo box: the control keeps the items, the style and the search text, while Qt keeps
// the chosen row and the edit text. Changes made by the program are pushed to the Qt box with
// syncing_ set, so that its signals are not taken for the user's actions. Painting comes back from
// Qt through paintEvent or the item delegate into DrawItem and DrawFlat. Typed characters are
// handled by KeyPress, which lets SelectItem find a row by its beginning. Items must be in place
// before an index is set, because rebuilding the list drops the choice.
constexpr std::string_view kStyleNames[] = {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed",
                                            "csOwnerDrawVariable"};
constexpr int kDefaultWidth = 145, kDefaultHeight = 21;
constexpr int kMinItemHeight = 7;
constexpr int kItemTextIndent = 2;     // text and images start this far into an item
constexpr int kButtonInset = 2;        // the button lies this far inside the client area
// Cancels the inset on both sides: two pixels left and two right, so the button ends up exactly as
// wide as GetButtonWidth says.
constexpr int kButtonExtra = 4;        // the button area is this much wider than the arrow
constexpr char kBackspace = 8, kTab = 9, kEscape = 27;

// The items separated by line ends, as a list is stored.
// DrawEdge, with the flat look (shadow outside, face inside) when flat.
void DrawEdgeLook(Graphics::TCanvas& canvas, Types::TRect r, uint32_t edge, uint32_t sides, bool flat)
{
    if (!flat) {
        Graphics::DrawEdge(canvas, r, edge, sides);
        return;
    }
    // Draws one ring, one pixel thick, on the wanted sides and then shrinks r, which is captured
    // by reference. The next ring therefore lies one pixel further in, even on sides that were not
    // drawn.
    auto ring = [&](Colors::TColor color) {
        const Types::TRect lines[] = {
            Types::Rect(r.Left, r.Top, r.Left + 1, r.Bottom), Types::Rect(r.Left, r.Top, r.Right, r.Top + 1),
            Types::Rect(r.Right - 1, r.Top, r.Right, r.Bottom), Types::Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom)};
        const uint32_t side[] = {Graphics::BF_LEFT, Graphics::BF_TOP, Graphics::BF_RIGHT, Graphics::BF_BOTTOM};
        for (int i = 0; i < 4; ++i)
            if (sides & side[i])
                Kitgraphics::kitFillRect(canvas, lines[i], color);
        Types::InflateRect(r, -1, -1);
    };
    // Raised and sunken flags give the same ring here. An edge with outer and inner flags gets
    // shadow outside and face inside; with only outer flags the second ring is left out.
    if (edge & (Graphics::BDR_RAISEDOUTER | Graphics::BDR_SUNKENOUTER))
        ring(Colors::clBtnShadow);
    if (edge & (Graphics::BDR_RAISEDINNER | Graphics::BDR_SUNKENINNER))
        ring(Colors::clBtnFace);
}

}  // namespace

// The Qt box: paints the flat look and owner-drawn items through the control, and tells the
// control when its list opens and closes.
class TFlatComboWidget : public QComboBox {
public:
    explicit TFlatComboWidget(TkitCustomComboBox* owner) : owner_(owner) {}
    bool Dropped() const { return dropped_; }

    // Runs for the user's click as well as for SetDroppedDown. OnDropDown comes before Qt opens
    // the list, so a handler can still fill in the items that will be shown.
    void showPopup() override
    {
        if (owner_->OnDropDown)
            Classes::SafeInvoke(owner_, [this] { owner_->OnDropDown(owner_); });
        dropped_ = true;
        QComboBox::showPopup();
        update();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        dropped_ = false;
        update();
    }
    // Keeps the edit field inside the flat border, left of the button.
    void PlaceEditField()
    {
        // Qt lays out the edit field for its own frame, which the flat look does not use. That is
        // why the field is placed again after each resize and show, once the base class has done
        // its layout.
        if (!lineEdit() || !owner_->Flat())
            return;
        const Types::TRect button = owner_->GetButtonRect();
        lineEdit()->setGeometry(QRect(kFlatBorderWidth, kFlatBorderWidth,
                                      std::max(0, button.Left - kFlatBorderWidth),
                                      std::max(0, height() - 2 * kFlatBorderWidth)));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QComboBox::resizeEvent(event);
        PlaceEditField();
    }
    void showEvent(QShowEvent* event) override
    {
        QComboBox::showEvent(event);
        PlaceEditField();
    }
    void paintEvent(QPaintEvent* event) override;

private:
    TkitCustomComboBox* owner_;
    // Read back through DroppedDown: while the list is open, a highlighted button gets the flat
    // edge instead of the raised or etched one.
    bool dropped_ = false;
};

namespace {

// Draws the list's items through the control when it draws them itself.
class TItemDelegate : public QStyledItemDelegate {
public:
    TItemDelegate(TkitCustomComboBox* owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!owner_->IsOwnerDrawn()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        Graphics::TCanvas canvas;
        canvas.BeginPaint(painter, painter->device()->width(), painter->device()->height());
        canvas.Font = owner_->Font();
        // DrawItem fills the row with the brush it is given, so the colours for the selection have
        // to be on the canvas before the call.
        TOwnerDrawState state = 0;
        if (option.state & QStyle::State_Selected) {
            state |= odSelected;
            canvas.Brush.Color = Colors::clHighlight;
            canvas.Font.Color = Colors::clHighlightText;
        } else {
            canvas.Brush.Color = owner_->Color();
        }
        if (option.state & QStyle::State_HasFocus)
            state |= odFocused;
        if (!owner_->Enabled())
            state |= odDisabled;
        Classes::SafeInvoke(owner_, [&] { owner_->DrawItem(canvas, index.row(), QtText::FromQRect(option.rect), state); });
        canvas.EndPaint();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (!owner_->IsOwnerDrawn())
            return size;
        // Starts from the common item height, so a variable item whose handler changes nothing is
        // as high as the others. The width stays the one Qt measured.
        int height = owner_->ItemHeight();
        if (owner_->Style() == TComboBoxStyle::csOwnerDrawVariable && owner_->OnMeasureItem)
            owner_->OnMeasureItem(owner_, index.row(), height);
        return QSize(size.width(), height);
    }

private:
    TkitCustomComboBox* owner_;
};

}  // namespace

// Chooses between three ways of painting. Qt does it all for a box that is not flat and has either
// an edit field or no drawing of its own; a list style with its own drawing gets Qt's frame around
// DrawItem; a flat box is painted here completely.
void TFlatComboWidget::paintEvent(QPaintEvent* event)
{
    const bool editStyle = IsEditStyle(owner_->Style());
    if (!owner_->Flat() && (!owner_->IsOwnerDrawn() || editStyle)) {
        QComboBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    Graphics::TCanvas canvas;
    canvas.BeginPaint(&painter, width(), height());
    canvas.Font = owner_->Font();
    canvas.Brush.Color = owner_->Color();
    try {
        Types::TRect textRect;
        if (!owner_->Flat()) {
            // Qt's frame and button; the chosen item is drawn by the control.
            QStyleOptionComboBox option;
            initStyleOption(&option);
            // Text and icon are emptied so that Qt paints only the frame and button, and nothing
            // shows beneath the item drawn below.
            option.currentText.clear();
            option.currentIcon = QIcon();
            style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
            textRect = QtText::FromQRect(style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                  QStyle::SC_ComboBoxEditField, this));
        } else {
            Kitgraphics::kitFillRect(canvas, Types::Rect(0, 0, width(), height()), owner_->Color());
            textRect = Types::Rect(kFlatBorderWidth, kFlatBorderWidth, owner_->GetButtonRect().Left, height() - kFlatBorderWidth);
        }
        // With an edit style the edit field shows the text itself. With a list style and no chosen
        // row, nothing but the background is left.
        if (!editStyle && currentIndex() >= 0) {
            TOwnerDrawState state = odComboBoxEdit;
            if (hasFocus()) {
                state |= odSelected | odFocused;
                canvas.Brush.Color = Colors::clHighlight;
                canvas.Font.Color = Colors::clHighlightText;
            }
            owner_->DrawItem(canvas, currentIndex(), textRect, state);
        }
        if (owner_->Flat()) {
            // The focused item may have left the highlight text colour on the canvas, so the font
            // is set again before the border is drawn.
            canvas.Font = owner_->Font();
            owner_->DrawFlat(canvas);
            if (owner_->Style() != TComboBoxStyle::csSimple) {
                // The arrow comes last because DrawFlat fills the inside of the button and would
                // cover it. It gets the button less two pixels on each side, the same area as that
                // fill.
                Types::TRect arrow = owner_->GetButtonRect();
                Types::InflateRect(arrow, -kButtonInset, -kButtonInset);
                QStyleOption option;
                option.initFrom(this);
                option.rect = QtText::ToQRect(arrow);
                style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
            }
        }
    } catch (...) {
        // The canvas paints on a painter that lives in this function, so painting is ended before
        // the exception leaves, just as on the normal way out.
        canvas.EndPaint();
        throw;
    }
    canvas.EndPaint();
}

TkitCustomComboBox::TkitCustomComboBox(Classes::TComponent* owner)
    : TWinControl(owner), combo_(new TFlatComboWidget(this))
{
    imageChangeLink_.OnChange = [this](Classes::TObject* sender) { ImageListChange(sender); };
    TabStop = true;
    SetColor(Colors::clWindow);
    AdoptWidget(combo_);
    combo_->setItemDelegate(new TItemDelegate(this, combo_));
    combo_->installEventFilter(this);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
    // Qt sends activated only for a choice by the user, even when the same row is picked again.
    // Rows set by the program do not arrive here.
    QObject::connect(combo_, &QComboBox::activated, combo_, [this](int index) {
        if (!syncing_)
            Safely([this, index] { ListChosen(index); });
    });
    RecreateWnd();
}

TkitCustomComboBox::~TkitCustomComboBox()
{
    Destroying();
    // The image list holds the address of a link that is a member of this control, so the link
    // must be taken off before the member goes away.
    if (imageList_)
        imageList_->UnRegisterChanges(&imageChangeLink_);
}

QComboBox* TkitCustomComboBox::Combo() const { return combo_; }

// Brings the Qt box in line with the stored settings; it does not create a new widget. It can run
// repeatedly, and the constructor calls it last to apply the initial values.
void TkitCustomComboBox::RecreateWnd()
{
    syncing_ = true;
    // Read before setEditable, because switching to a list style destroys the edit field and its
    // text with it.
    const std::string text = Text();
    combo_->setEditable(IsEditStyle(style_));
    if (QLineEdit* edit = combo_->lineEdit()) {
        edit->installEventFilter(this);
        edit->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
        // With a chosen row, Qt gives a new edit field that row's text. Without one, the text
        // existed only in the old field or was empty, and has to be put back.
        if (combo_->currentIndex() < 0)
            edit->setText(QtText::ToQString(text));
        // Installing the event filter again does no harm, but a second connect would report each
        // typed change twice. The field already connected is remembered for that reason.
        if (edit != connectedEdit_) {
            connectedEdit_ = edit;
            QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString&) {
                if (!syncing_)
                    Safely([this] { Change(); });
            });
        }
    }
    combo_->setFrame(!flatLook_.Flat());
    combo_->setMaxVisibleItems(std::max(1, dropDownCount_));
    combo_->view()->setMinimumWidth(listWidth_);
    syncing_ = false;
    UpdateItemHeight();
    combo_->PlaceEditField();
    Invalidate();
    combo_->update();
}

void TkitCustomComboBox::SetStyle(TComboBoxStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    RecreateWnd();
}

// Fills the Qt box so that its row numbers match the positions in items_, which ItemIndex, Text
// and DrawItem rely on. Nothing is chosen afterwards, but an edit style keeps its text.
void TkitCustomComboBox::RebuildItems()
{
    syncing_ = true;
    const std::string text = IsEditStyle(style_) ? Text() : std::string();
    combo_->clear();
    for (const std::string& s : items_)
        combo_->addItem(QtText::ToQString(s));
    // Qt chooses the first row by itself when an empty box gets items. Taking that back also
    // empties the edit field, so the saved text must be written after this line.
    combo_->setCurrentIndex(-1);
    if (combo_->lineEdit())
        combo_->lineEdit()->setText(QtText::ToQString(text));
    syncing_ = false;
}

void TkitCustomComboBox::SetItems(const std::vector<std::string>& items)
{
    items_ = items;
    // The order ignores case, and items that differ only in case keep their given order: "b", "A",
    // "a" becomes "A", "a", "b".
    if (sorted_)
        std::stable_sort(items_.begin(), items_.end(),
                         [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    RebuildItems();
}

void TkitCustomComboBox::AddItem(const std::string& item)
{
    std::vector<std::string> items = items_;
    items.push_back(item);
    // The rebuild drops the choice and sorting can move the item, so it is remembered by its text.
    // In a sorted list of "a" and "c" with "c" chosen, adding "b" moves the choice from 1 to 2.
    // With duplicates, a list style chooses the first equal item.
    const int index = ItemIndex();
    const std::string chosen = index >= 0 ? items_[static_cast<size_t>(index)] : std::string();
    SetItems(items);
    if (index >= 0)
        SetText(chosen);
}

void TkitCustomComboBox::SetSorted(bool value)
{
    if (value == sorted_)
        return;
    sorted_ = value;
    // Switching sorting off leaves the items in their present order. Switching it on rebuilds the
    // list and so drops the chosen row.
    if (sorted_)
        SetItems(items_);
}

int TkitCustomComboBox::ItemIndex() const { return combo_->currentIndex(); }

void TkitCustomComboBox::SetCurrentQuietly(int index)
{
    // syncing_ is a plain flag and is cleared at the end, not restored. Code that holds it itself
    // must not call this in between, or its protection ends early.
    syncing_ = true;
    // An index outside the list means no choice, so 5 in a list of three items becomes -1.
    combo_->setCurrentIndex(index >= 0 && index < ItemCount() ? index : -1);
    syncing_ = false;
}

void TkitCustomComboBox::SetItemIndex(int index)
{
    SetCurrentQuietly(index);
    combo_->update();
}

std::string TkitCustomComboBox::Text() const
{
    if (combo_->lineEdit())
        return QtText::FromQString(combo_->lineEdit()->text());
    const int index = ItemIndex();
    return index >= 0 ? items_[static_cast<size_t>(index)] : std::string();
}

void TkitCustomComboBox::SetTextQuietly(const std::string& text)
{
    syncing_ = true;
    if (combo_->lineEdit())
        combo_->lineEdit()->setText(QtText::ToQString(text));
    syncing_ = false;
}

void TkitCustomComboBox::SetText(const std::string& text)
{
    if (combo_->lineEdit()) {
        SetTextQuietly(text);
        return;
    }
    // A list style can show only its items. The match is exact, including case, and a text that is
    // not found leaves the choice as it was.
    const auto found = std::find(items_.begin(), items_.end(), text);
    if (found != items_.end())
        SetItemIndex(static_cast<int>(found - items_.begin()));
}

void TkitCustomComboBox::SetDropDownCount(int value)
{
    // The value is stored as given, and only Qt gets at least one row. With 0 the property stays 0
    // and the list shows one row.
    dropDownCount_ = value;
    combo_->setMaxVisibleItems(std::max(1, value));
}

void TkitCustomComboBox::SetMaxLength(int value)
{
    maxLength_ = std::max(0, value);
    if (combo_->lineEdit())
        combo_->lineEdit()->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TkitCustomComboBox::SetItemHeight(int value)
{
    if (value <= 0)
        return;
    // Holds only until the next UpdateItemHeight, which replaces it with the measured height after
    // a change of font, images, style or flat look and after loading.
    itemHeight_ = value;
    combo_->update();
}

void TkitCustomComboBox::SetListWidth(int value)
{
    listWidth_ = std::max(0, value);
    combo_->view()->setMinimumWidth(listWidth_);
}

bool TkitCustomComboBox::DroppedDown() const { return combo_->Dropped(); }

void TkitCustomComboBox::SetDroppedDown(bool value)
{
    if (value == DroppedDown())
        return;
    if (value)
        combo_->showPopup();
    else
        combo_->hidePopup();
}

void TkitCustomComboBox::SetFlat(bool value)
{
    if (flatLook_.SetFlat(*this, value))
        RecreateWnd();
}

void TkitCustomComboBox::SetEtched(bool value)
{
    if (value == etched_)
        return;
    etched_ = value;
    UpdateNonClientArea();
}

void TkitCustomComboBox::SetFocusBorder(bool value)
{
    if (value == focusBorder_)
        return;
    focusBorder_ = value;
    UpdateNonClientArea();
}

void TkitCustomComboBox::SetImageListAsIcon(bool value)
{
    if (value == imageListAsIcon_)
        return;
    imageListAsIcon_ = value;
    combo_->update();
}

void TkitCustomComboBox::SetImageList(ImgList::TCustomImageList* value)
{
    if (!kitReplaceImageList(imageList_, value, imageChangeLink_, this))
        return;
    RecreateWnd();
}

void TkitCustomComboBox::ImageListChange(Classes::TObject*)
{
    UpdateItemHeight();
    combo_->update();
}

void TkitCustomComboBox::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TWinControl::Notification(component, operation);
    // An image list that is being destroyed is let go here, otherwise imageList_ would point to a
    // dead object at the next paint.
    if (operation == Classes::TOperation::opRemove && component && component == imageList_)
        SetImageList(nullptr);
}

void TkitCustomComboBox::Loaded()
{
    TWinControl::Loaded();
    UpdateItemHeight();
    Invalidate();
}

// An image list or an OnDrawItem handler is enough, whatever the style. For edit styles this
// concerns the rows of the list only, as paintEvent leaves their box to the edit field.
bool TkitCustomComboBox::IsOwnerDrawn() const
{
    return style_ == TComboBoxStyle::csOwnerDrawFixed || style_ == TComboBoxStyle::csOwnerDrawVariable ||
           imageList_ != nullptr || static_cast<bool>(OnDrawItem);
}

int TkitCustomComboBox::GetMinItemHeight() const
{
    // The largest of the fixed minimum, the font height plus two, and the image height. A font 15
    // high gives 17; images 16 high leave it at 17, images 24 high raise it to 24.
    int h = std::max(kMinItemHeight, QFontMetrics(Font().ToQFont()).height() + 2);
    if (imageList_)
        h = std::max(h, imageList_->Height());
    return h;
}

void TkitCustomComboBox::UpdateItemHeight()
{
    const int h = GetMinItemHeight();
    updatingItemHeight_ = true;
    itemHeight_ = h;
    updatingItemHeight_ = false;
    // The list measures its items again.
    combo_->view()->doItemsLayout();
}

void TkitCustomComboBox::FontChanged()
{
    TWinControl::FontChanged();
    UpdateItemHeight();
}

int TkitCustomComboBox::GetButtonWidth() const
{
    return combo_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo_);
}

Types::TRect TkitCustomComboBox::GetButtonRect() const
{
    // Measured from the right edge. In a client area of 145 by 21 with a scroll bar 16 wide, Left
    // starts at 125, and after the inset the button spans 127 to 143 across and 2 to 19 down.
    Types::TRect r = ClientRect();
    r.Left = r.Right - GetButtonWidth() - kButtonExtra;
    Types::InflateRect(r, -kButtonInset, -kButtonInset);
    return r;
}

bool TkitCustomComboBox::IsControlBorderVisible() const { return IsButtonBorderVisible() && focusBorder_; }

bool TkitCustomComboBox::IsButtonBorderVisible() const { return flatLook_.MouseInside() || combo_->hasFocus(); }

// Draws one item, both for rows of the list and for the closed box. The caller sets brush, font
// and rectangle. An OnDrawItem handler replaces all of it, including the check of the index.
void TkitCustomComboBox::DrawItem(Graphics::TCanvas& canvas, int index, const Types::TRect& rect,
                                  TOwnerDrawState state)
{
    if (OnDrawItem) {
        OnDrawItem(this, index, rect, state);
        return;
    }
    if (index < 0 || index >= ItemCount())
        return;
    canvas.FillRect(rect);
    const std::string& text = items_[static_cast<size_t>(index)];
    canvas.BkMode = Graphics::TRANSPARENT;
    if (!imageList_) {
        canvas.TextOut(rect.Left + kItemTextIndent, rect.Top, text);
        return;
    }
    const int th = canvas.TextHeight(text), ih = imageList_->Height();
    // Image and text are centred on the higher of the two, not on the rectangle. With an image 16
    // high and text 13 high, the image starts at the top and the text one pixel lower.
    const int m = std::max(ih, th);
    int x = rect.Left + kItemTextIndent;
    if (index < imageList_->Count()) {
        const int y = rect.Top + (m - ih) / 2;
        if (imageListAsIcon_) {
            imageList_->GetIcon(index, scratchIcon_);
            canvas.Draw(x, y, scratchIcon_);
        } else {
            imageList_->Draw(canvas, x, y, index, true);
        }
    }
    // Also applied to items beyond the last image, so that all texts line up. With images 16 wide
    // the text starts 20 pixels from the left edge.
    x += imageList_->Width() + kItemTextIndent;
    canvas.TextOut(x, rect.Top + (m - th) / 2, text);
}

void TkitCustomComboBox::DrawFlat(Graphics::TCanvas& canvas)
{
    // The control border first: the button's rings lie over its innermost ring.
    DrawControlBorder(canvas);
    DrawButtonFlat(canvas);
}

void TkitCustomComboBox::DrawControlBorder(Graphics::TCanvas& canvas)
{
    TkitFlatLook::DrawBorder(canvas, ClientRect(), *this, IsControlBorderVisible());
}

void TkitCustomComboBox::DrawButtonFlat(Graphics::TCanvas& canvas)
{
    if (style_ == TComboBoxStyle::csSimple)
        return;
    DrawEdgeLook(canvas, GetButtonRect(), Graphics::BDR_RAISEDOUTER | Graphics::BDR_SUNKENOUTER,
                 Graphics::BF_LEFT | Graphics::BF_RIGHT, true);
    DrawButtonBorder(canvas);
}

void TkitCustomComboBox::DrawButtonBorder(Graphics::TCanvas& canvas)
{
    if (style_ == TComboBoxStyle::csSimple)
        return;
    Types::TRect r = GetButtonRect();
    // Only the two outer rings of the button: the arrow inside stays.
    Types::TRect inner = r;
    // This inside is filled with the face colour in both cases below, so whoever calls this has to
    // draw the arrow afterwards, as paintEvent does.
    Types::InflateRect(inner, -kButtonInset, -kButtonInset);
    if (!IsButtonBorderVisible()) {
        Kitgraphics::kitFrameRect(canvas, r, Colors::clBtnHighlight);
        Types::InflateRect(r, -1, -1);
        Kitgraphics::kitFrameRect(canvas, r, Colors::clBtnFace);
        Kitgraphics::kitFillRect(canvas, inner, Colors::clBtnFace);
    } else {
        Kitgraphics::kitFillRect(canvas, inner, Colors::clBtnFace);
        DrawEdgeLook(canvas, r, etched_ ? Graphics::EDGE_ETCHED : Graphics::EDGE_RAISED, Graphics::BF_RECT,
                     DroppedDown());
    }
}

void TkitCustomComboBox::UpdateNonClientArea()
{
    // Border and button depend on mouse and focus only in the flat look; otherwise there is
    // nothing of the control's own to repaint.
    if (flatLook_.Flat())
        combo_->update();
}

void TkitCustomComboBox::EnabledChanged()
{
    TWinControl::EnabledChanged();
    flatLook_.EnabledChanged(*this);
}

void TkitCustomComboBox::MouseEnter()
{
    TWinControl::MouseEnter();
    if (flatLook_.SetMouseInside(*this, true))
        UpdateNonClientArea();
}

void TkitCustomComboBox::MouseLeave()
{
    TWinControl::MouseLeave();
    if (flatLook_.SetMouseInside(*this, false))
        UpdateNonClientArea();
}

// Watches the box and its edit field. Returning true for a key keeps it from the widget, while
// focus events return false so that Qt still handles them.
bool TkitCustomComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != combo_ && watched != combo_->lineEdit())
        return TWinControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // The box and its edit field type for the control.
        return DispatchKey(static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
        // Counted for the box alone, so that an event of the edit field does not report entering
        // or leaving a second time.
        if (watched == combo_)
            Safely([this] {
                DoEnter();
                UpdateNonClientArea();
            });
        return false;
    case QEvent::FocusOut:
        if (watched == combo_)
            Safely([this] {
                DoExit();
                UpdateNonClientArea();
            });
        return false;
    default:
        return false;
    }
}

void TkitCustomComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

// A choice reaches OnChange only when there is no OnSelect handler; with one, OnSelect is called
// in its place.
void TkitCustomComboBox::Select()
{
    if (OnSelect)
        OnSelect(this);
    else
        Change();
}

void TkitCustomComboBox::ListChosen(int)
{
    // A choice from the list reports Select before Click, whereas SelectItem reports Click first.
    Select();
    Click();
}

std::pair<int, int> TkitCustomComboBox::EditSelection() const
{
    const QLineEdit* edit = combo_->lineEdit();
    if (!edit)
        return {0, 0};
    // Without a selection both ends are the caret, so callers test for a selection with end
    // greater than start. List styles give 0 and 0 and never pass that test.
    if (!edit->hasSelectedText())
        return {edit->cursorPosition(), edit->cursorPosition()};
    const int start = edit->selectionStart();
    return {start, start + static_cast<int>(edit->selectedText().size())};
}

void TkitCustomComboBox::SetEditSelection(int start, int end)
{
    if (QLineEdit* edit = combo_->lineEdit()) {
        if (end > start)
            edit->setSelection(start, end - start);
        else
            edit->setCursorPosition(start);
    }
}

// Chooses the first item that begins with s, ignoring case, and returns whether there was one. An
// empty s clears the choice, reports a change and returns false.
bool TkitCustomComboBox::SelectItem(const std::string& s)
{
    if (s.empty()) {
        SetCurrentQuietly(-1);
        Change();
        return false;
    }
    const QString wanted = QtText::ToQString(s);
    int found = -1;
    for (int i = 0; i < ItemCount() && found < 0; ++i)
        if (QtText::ToQString(items_[static_cast<size_t>(i)]).startsWith(wanted, Qt::CaseInsensitive))
            found = i;
    if (found < 0)
        return false;
    // Compared before the row is set, since afterwards the two would always be equal.
    const bool changed = found != ItemIndex();
    SetCurrentQuietly(found);
    if (IsEditStyle(style_)) {
        const std::string& item = items_[static_cast<size_t>(found)];
        // The typed characters keep their case; the completed tail is selected.
        const std::string text = s + (item.size() > s.size() ? item.substr(s.size()) : std::string());
        // Choosing the row has just put the item's own text into the field, so the typed form is
        // written after it. Typing "ap" with an item "Apple" gives "apple" with positions 2 to 5
        // selected, and the next key replaces that tail.
        SetTextQuietly(text);
        SetEditSelection(static_cast<int>(s.size()), static_cast<int>(text.size()));
    } else {
        searchText_ = s;
    }
    combo_->update();
    // Further letters that lead to the same item report nothing, so typing "a" and then "p" for
    // "Apple" gives one Click and one Select.
    if (changed) {
        Click();
        Select();
    }
    return true;
}

// Does the incremental search for one typed character. The inherited handling runs first and may
// set the key to 0, which ends the matter. Setting it to 0 here likewise marks the key as used, so
// the edit field does not apply it again.
void TkitCustomComboBox::KeyPress(char& key)
{
    TWinControl::KeyPress(key);
    if (!autoComplete_ || key == 0)
        return;
    const bool editStyle = IsEditStyle(style_);
    if (!editStyle) {
        // List styles have no edit field, so the typed characters collect in searchText_ and a
        // long enough pause starts a new search. A last key at 0xFFFFFF00 and one now at 0x100 are
        // 0x200, or 512, ticks apart despite the wrap.
        const uint32_t now = DateTimes::GetTickCount();
        // Unsigned difference: the tick count wraps.
        if (static_cast<uint32_t>(now - lastKeyTime_) >= kSearchPauseMs)
            searchText_.clear();
        lastKeyTime_ = now;
    } else {
        // An edit style searches with what the field shows, so changes made by mouse or program
        // are taken into account.
        searchText_ = Text();
    }
    const auto [selStart, selEnd] = EditSelection();
    switch (key) {
    case kBackspace: {
        const std::string text = Text();
        // Removes only the selection: after "ap" was completed to "apple", the first backspace
        // leaves "ap" with the caret at 2.
        if (selEnd > selStart) {
            std::string shorter = text;
            shorter.erase(static_cast<size_t>(selStart), static_cast<size_t>(selEnd - selStart));
            SetCurrentQuietly(-1);
            SetTextQuietly(shorter);
            SetEditSelection(selStart, selStart);
        } else if (editStyle && !text.empty()) {
            // Caret and text are read before the choice is cleared, because clearing it empties
            // the field. At caret 3, "abcd" becomes "abd" with the caret at 2; at caret 0 the text
            // is put back unchanged.
            const int caret = combo_->lineEdit()->cursorPosition();
            SetCurrentQuietly(-1);
            if (caret > 0) {
                SetTextQuietly(text.substr(0, static_cast<size_t>(caret - 1)) + text.substr(static_cast<size_t>(caret)));
                SetEditSelection(caret - 1, caret - 1);
            } else {
                SetTextQuietly(text);
                SetEditSelection(0, 0);
            }
            searchText_ = Text();
        } else if (!searchText_.empty()) {
            // In a list style only the search text gets shorter; the chosen row stays.
            searchText_.pop_back();
        }
        key = 0;
        Change();
        return;
    }
    case kTab:
        // The key itself is left alone here, and also for Escape, so later handling still gets it.
        if (autoDropDown_ && DroppedDown())
            SetDroppedDown(false);
        return;
    case kEscape:
        return;
    default: {
        if (autoDropDown_ && !DroppedDown())
            SetDroppedDown(true);
        const std::string kept = searchText_;
        // A selected tail was added by the completion and is not part of what was typed. From
        // "apple" with "ple" selected, typing "r" searches for "apr", not "appler".
        std::string candidate = selEnd > selStart ? searchText_.substr(0, std::min<size_t>(selStart, searchText_.size()))
                                                  : searchText_;
        candidate += key;
        // On a match SelectItem has already written the text, so the key is used up. Without one
        // the search text stays as it was and the key goes on to the edit field.
        if (SelectItem(candidate))
            key = 0;
        else
            searchText_ = kept;
        return;
    }
    }
}

// Applies values through the setters in the order they arrive, so their side effects count: items
// must come before the index, and sorting after the index would drop the choice. Names not known
// here go to the base class.
bool TkitCustomComboBox::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Style"))
        SetStyle(Controls::ReadEnumProperty<TComboBoxStyle>(reader, kStyleNames));
    else if (Strings::SameTextAscii(name, "Items.Text"))
        SetItems(kitSplitItemLines(reader.ReadString()));
    else if (Strings::SameTextAscii(name, "ItemIndex"))
        SetItemIndex(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Text"))
        SetText(reader.ReadString());
    else if (Strings::SameTextAscii(name, "Sorted"))
        SetSorted(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "AutoComplete"))
        SetAutoComplete(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "AutoDropDown"))
        SetAutoDropDown(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "DropDownCount"))
        SetDropDownCount(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Etched"))
        SetEtched(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Flat"))
        SetFlat(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "FocusBorder"))
        SetFocusBorder(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "ImageListAsIcon"))
        SetImageListAsIcon(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "ItemHeight"))
        SetItemHeight(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "ListWidth"))
        SetListWidth(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "MaxLength"))
        SetMaxLength(reader.ReadInteger());
    else
        return TWinControl::ReadProperty(name, reader);
    return true;
}

// Writes only what differs from the values tested here, so those must match the state of a new
// control, or a changed setting would be lost on reloading. The order serves ReadProperty: style
// and sorting first, then items, index and text.
void TkitCustomComboBox::WriteProperties(Classes::TWriter& writer) const
{
    TWinControl::WriteProperties(writer);
    // The name is looked up by the enum's number, so kStyleNames has to keep the order of
    // TComboBoxStyle.
    if (style_ != TComboBoxStyle::csDropDown)
        writer.WriteIdent("Style", kStyleNames[static_cast<size_t>(style_)]);
    if (sorted_)
        writer.WriteBoolean("Sorted", true);
    if (!items_.empty())
        writer.WriteString("Items.Text", kitJoinItemLines(items_));
    if (ItemIndex() >= 0)
        writer.WriteInteger("ItemIndex", ItemIndex());
    // Written after the index because choosing a row fills the edit field with that item's text,
    // and a different typed text has to replace it.
    if (IsEditStyle(style_) && !Text().empty())
        writer.WriteString("Text", Text());
    if (!autoComplete_)
        writer.WriteBoolean("AutoComplete", false);
    if (autoDropDown_)
        writer.WriteBoolean("AutoDropDown", true);
    if (dropDownCount_ != 8)
        writer.WriteInteger("DropDownCount", dropDownCount_);
    if (etched_)
        writer.WriteBoolean("Etched", true);
    if (flatLook_.Flat())
        writer.WriteBoolean("Flat", true);
    if (!focusBorder_)
        writer.WriteBoolean("FocusBorder", false);
    if (!imageListAsIcon_)
        writer.WriteBoolean("ImageListAsIcon", false);
    if (listWidth_ != 0)
        writer.WriteInteger("ListWidth", listWidth_);
    if (maxLength_ != 0)
        writer.WriteInteger("MaxLength", maxLength_);
}

}  // namespace kitControls
