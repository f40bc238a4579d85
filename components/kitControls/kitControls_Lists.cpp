// The image list box and the check group box.
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/text/QtText.h"

namespace kitControls {

namespace {

// Provides a list box that shows an image beside wrapped text and a group box headed by a check
// box. For the list, Qt asks the delegate for row sizes and painting, and the delegate calls back
// into MeasureItem and DrawItem, which the event handlers can replace. List setters that affect
// row height lay the rows out again, while the others only repaint. In the group box, caption and
// font changes go to UpdateCheckBox, and check state changes go to UpdateControls, which enables
// or disables the other child controls.
constexpr std::string_view kLayoutNames[] = {"tlTop", "tlCenter", "tlBottom"};
// WriteProperties picks names by the enum's numeric value, so the order here must follow the enum.
constexpr std::string_view kBiDiModeNames[] = {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign",
                                               "bdRightToLeftReadingOnly"};
constexpr int kTextIndent = 2;          // the text starts this far into an item
constexpr int kObjectRole = Qt::UserRole;  // where an item keeps its object slot
constexpr int kCheckBoxLeft = 8;        // the check box's place over the caption
constexpr int kCheckBoxGap = 5;         // between the check mark and its text, plus one

// Draws and measures the items through the control.
class TListDelegate : public QStyledItemDelegate {
public:
    // The delegate only points back to the control; its lifetime is tied to the Qt parent passed
    // on to the base class.
    TListDelegate(TkitCustomImageListBox* owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Each row gets a fresh canvas set up from the control, so the highlight colours DrawItem
        // puts on it cannot carry over to the next row.
        Graphics::TCanvas canvas;
        canvas.BeginPaint(painter, painter->device()->width(), painter->device()->height());
        canvas.Font = owner_->Font();
        canvas.Brush.Color = owner_->Color();
        TOwnerDrawState state = 0;
        if (option.state & QStyle::State_Selected)
            state |= odSelected;
        if (option.state & QStyle::State_HasFocus)
            state |= odFocused;
        if (!owner_->Enabled())
            state |= odDisabled;
        Classes::SafeInvoke(owner_, [&] { owner_->DrawItem(canvas, index.row(), QtText::FromQRect(option.rect), state); });
        canvas.EndPaint();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // One text line of the control's font is the starting height; it stands if MeasureItem
        // leaves the value alone, as it does for an index out of range.
        int height = QFontMetrics(owner_->Font().ToQFont()).height();
        Classes::SafeInvoke(owner_, [&] { owner_->MeasureItem(index.row(), height); });
        return QSize(owner_->ClientWidth(), height);
    }

private:
    TkitCustomImageListBox* owner_;
};

}  // namespace

// ---- image list box ----

TkitCustomImageListBox::TkitCustomImageListBox(Classes::TComponent* owner) : ListControls::TListBox(owner)
{
    imageChangeLink_.OnChange = [this](Classes::TObject* sender) { ImageListChange(sender); };
    List()->setItemDelegate(new TListDelegate(this, List()));
    // Wrapped text makes rows differ in height, so the view must not reuse one row's size for all.
    List()->setUniformItemSizes(false);
    List()->setWordWrap(true);
    List()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The link's callback captures this control, so it has to be unregistered before the control is
// gone, or a later image list change would call into a destroyed object.
TkitCustomImageListBox::~TkitCustomImageListBox()
{
    Destroying();
    if (imageList_)
        imageList_->UnRegisterChanges(&imageChangeLink_);
}

// No window is recreated: the new layout makes the view ask the delegate for row sizes again, and
// the repaint follows. Use it after any change that MeasureItem depends on.
void TkitCustomImageListBox::RecreateWnd()
{
    List()->doItemsLayout();
    List()->viewport()->update();
}

void TkitCustomImageListBox::SetImageLayout(StdCtrls::TTextLayout value)
{
    if (value == imageLayout_)
        return;
    imageLayout_ = value;
    Invalidate();
    // The layout only moves the image within its row, so row heights stay valid and a repaint is
    // enough.
    List()->viewport()->update();
}

void TkitCustomImageListBox::SetImageIndexByObject(bool value)
{
    if (value == imageIndexByObject_)
        return;
    imageIndexByObject_ = value;
    List()->viewport()->update();
}

void TkitCustomImageListBox::SetMargin(int value)
{
    // Clamped before the comparison, so -3 on a margin already at 0 counts as no change.
    value = std::max(0, value);
    if (value == margin_)
        return;
    margin_ = value;
    RecreateWnd();
}

void TkitCustomImageListBox::SetSpacing(int value)
{
    value = std::max(0, value);
    if (value == spacing_)
        return;
    // Spacing takes width from the text, which can change the wrapping and with it the row height,
    // hence the new layout.
    spacing_ = value;
    RecreateWnd();
}

void TkitCustomImageListBox::SetHideSelection(bool value)
{
    if (value == hideSelection_)
        return;
    hideSelection_ = value;
    List()->viewport()->update();
}

void TkitCustomImageListBox::SetImageListAsIcon(bool value)
{
    if (value == imageListAsIcon_)
        return;
    imageListAsIcon_ = value;
    List()->viewport()->update();
}

void TkitCustomImageListBox::SetBiDiMode(TBiDiMode value)
{
    if (value == biDiMode_)
        return;
    biDiMode_ = value;
    RecreateWnd();
}

void TkitCustomImageListBox::SetImageList(ImgList::TCustomImageList* value)
{
    if (!kitReplaceImageList(imageList_, value, imageChangeLink_, this))
        return;
    RecreateWnd();
}

void TkitCustomImageListBox::ImageListChange(Classes::TObject*) { List()->viewport()->update(); }

void TkitCustomImageListBox::FontChanged()
{
    ListControls::TListBox::FontChanged();
    RecreateWnd();
}

void TkitCustomImageListBox::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    ListControls::TListBox::Notification(component, operation);
    // Drops the pointer when the image list goes away. Without the test for a null component, a
    // null argument would match an unset list.
    if (operation == Classes::TOperation::opRemove && component && component == imageList_)
        SetImageList(nullptr);
}

// Gives 0 both for a row that does not exist and for one whose slot was never set, so callers
// cannot tell the two apart.
intptr_t TkitCustomImageListBox::ItemObject(int index) const
{
    const QListWidgetItem* item = List()->item(index);
    return item ? static_cast<intptr_t>(item->data(kObjectRole).toLongLong()) : 0;
}

void TkitCustomImageListBox::SetItemObject(int index, intptr_t value)
{
    if (QListWidgetItem* item = List()->item(index))
        item->setData(kObjectRole, QVariant::fromValue<qlonglong>(value));
}

// Maps a row to an image number. By row, row 3 uses image 3; by object, row 3 with 7 in its slot
// uses image 7, and an unset slot means image 0. A slot that is not a number or does not fit 32
// bits, such as 5000000000, gives -1, which DrawItem treats as no image.
int TkitCustomImageListBox::GetRealImageIndex(int index) const
{
    if (!imageIndexByObject_)
        return index;
    if (index < 0 || index >= Count())
        return -1;
    bool ok = true;
    const QVariant slot = List()->item(index)->data(kObjectRole);
    const long long value = slot.isValid() ? slot.toLongLong(&ok) : 0;
    if (!ok || value < INT32_MIN || value > INT32_MAX)
        return -1;
    return static_cast<int>(value);
}

// Drawing and measuring share these flags, so text wraps the same way in both. DT_NOPREFIX shows
// an ampersand as typed instead of underlining the next letter.
uint32_t TkitCustomImageListBox::TextFlags() const
{
    uint32_t flags = Graphics::DT_WORDBREAK | Graphics::DT_VCENTER | Graphics::DT_NOPREFIX;
    if (UseRightToLeftAlignment())
        flags |= Graphics::DT_RIGHT;
    return flags;
}

void TkitCustomImageListBox::DrawItem(Graphics::TCanvas& canvas, int index, const Types::TRect& rect,
                                      TOwnerDrawState state)
{
    // A handler takes over the whole row: no background, image, text or focus rectangle is drawn
    // here afterwards.
    if (OnDrawItem) {
        OnDrawItem(this, index, rect, state);
        return;
    }
    if (index < 0 || index >= Count())
        return;
    if ((state & odSelected) && !hideSelection_) {
        canvas.Brush.Color = Colors::clHighlight;
        canvas.Font.Color = Colors::clHighlightText;
    }
    canvas.FillRect(rect);
    const uint32_t flags = TextFlags();
    const std::string text = QtText::FromQString(List()->item(index)->text());
    // The indent goes on the side where reading starts, then the margin on all four sides. Left to
    // right with margin 2, a row of (0,0,200,20) leaves (4,2,198,18).
    Types::TRect r = rect;
    if (UseRightToLeftAlignment())
        r.Right -= kTextIndent;
    else
        r.Left += kTextIndent;
    Types::InflateRect(r, -margin_, -margin_);
    if (!imageList_) {
        Graphics::DrawText(canvas, text, r, flags);
        return;
    }
    const int h = r.Bottom - r.Top, ih = imageList_->Height();
    const int n = GetRealImageIndex(index);
    if (n >= 0 && n < imageList_->Count()) {
        // Centred by default: an image 16 high in a space of 20 starts 2 below the top, and one 20
        // high in a space of 16 starts 2 above it.
        int y = r.Top + (h - ih) / 2;
        if (imageLayout_ == StdCtrls::TTextLayout::tlTop)
            y = r.Top;
        else if (imageLayout_ == StdCtrls::TTextLayout::tlBottom)
            y = r.Bottom - ih;
        if (imageListAsIcon_) {
            imageList_->GetIcon(n, scratchIcon_);
            canvas.Draw(r.Left, y, scratchIcon_);
        } else {
            imageList_->Draw(canvas, r.Left, y, n, true);
        }
    }
    // The image's width is reserved even when the row has no valid image, so texts line up across
    // rows. With r.Left at 4, images 16 wide and spacing 4, the text starts at 24.
    Types::TRect textRect = Types::Rect(r.Left + imageList_->Width() + spacing_, r.Top, r.Right, r.Bottom);
    Graphics::DrawText(canvas, text, textRect, flags);
    if ((state & odFocused) && !hideSelection_)
        canvas.DrawFocusRect(rect);
}

void TkitCustomImageListBox::MeasureItem(int index, int& height)
{
    if (OnMeasureItem) {
        OnMeasureItem(this, index, height);
        return;
    }
    if (index < 0 || index >= Count())
        return;
    // The text gets what remains beside the image: a control 200 wide with images 16 wide, spacing
    // 4 and margin 2 leaves 176.
    const int w = imageList_ ? Width() - imageList_->Width() - spacing_ - 2 * margin_ : Width();
    Types::TRect r = Types::Rect(0, 0, w, height);
    // The bitmap only supplies a canvas with the right font. DT_CALCRECT draws nothing and instead
    // moves r.Bottom to the height the wrapped text needs.
    Graphics::TBitmap scratch;
    scratch.SetSize(1, 1);
    scratch.Canvas().Font = Font();
    Graphics::DrawText(scratch.Canvas(), QtText::FromQString(List()->item(index)->text()), r,
                       TextFlags() | Graphics::DT_CALCRECT);
    // The taller of text and image decides, with the margin above and below: text 32 high beside
    // an image 16 high with margin 2 gives 36.
    height = imageList_ ? std::max(r.Bottom, imageList_->Height()) + 2 * margin_ : r.Bottom + 2 * margin_;
}

bool TkitCustomImageListBox::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "ImageLayout"))
        SetImageLayout(Controls::ReadEnumProperty<StdCtrls::TTextLayout>(reader, kLayoutNames));
    else if (Strings::SameTextAscii(name, "ImageIndexByObject"))
        SetImageIndexByObject(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Margin"))
        SetMargin(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Spacing"))
        SetSpacing(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "HideSelection"))
        SetHideSelection(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "ImageListAsIcon"))
        SetImageListAsIcon(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "BiDiMode"))
        SetBiDiMode(Controls::ReadEnumProperty<TBiDiMode>(reader, kBiDiModeNames));
    else if (Strings::SameTextAscii(name, "Sorted"))
        SetSorted(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "MultiSelect"))
        SetMultiSelect(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Items.Text"))
        SetItems(kitSplitItemLines(reader.ReadString()));
    else
        return ListControls::TListBox::ReadProperty(name, reader);
    return true;
}

// Stores departures from the defaults, with 2 for the margin and 4 for the spacing, which must
// equal the fields' initial values. Items are stored as text lines only, so the object slots are
// not part of what this method writes.
void TkitCustomImageListBox::WriteProperties(Classes::TWriter& writer) const
{
    ListControls::TListBox::WriteProperties(writer);
    if (hideSelection_)
        writer.WriteBoolean("HideSelection", true);
    if (imageIndexByObject_)
        writer.WriteBoolean("ImageIndexByObject", true);
    if (imageLayout_ != StdCtrls::TTextLayout::tlCenter)
        writer.WriteIdent("ImageLayout", kLayoutNames[static_cast<size_t>(imageLayout_)]);
    if (!imageListAsIcon_)
        writer.WriteBoolean("ImageListAsIcon", false);
    if (margin_ != 2)
        writer.WriteInteger("Margin", margin_);
    if (spacing_ != 4)
        writer.WriteInteger("Spacing", spacing_);
    if (biDiMode_ != TBiDiMode::bdLeftToRight)
        writer.WriteIdent("BiDiMode", kBiDiModeNames[static_cast<size_t>(biDiMode_)]);
    if (MultiSelect())
        writer.WriteBoolean("MultiSelect", true);
    if (Sorted())
        writer.WriteBoolean("Sorted", true);
    if (Count() > 0)
        writer.WriteString("Items.Text", kitJoinItemLines(Items()));
}

// ---- check group box ----

Types::TRect kitGroupCheckBoxBounds(Types::TSize caption, Types::TSize box)
{
    // The width covers the caption, the gap and the check mark, plus one pixel; the height is the
    // taller of the two. A caption of 60 by 15 with a box of 13 by 13 gives 79 by 15, placed at
    // (8,0).
    return Types::Bounds(kCheckBoxLeft, 0, caption.cx + kCheckBoxGap + box.cx + 1, std::max(caption.cy, box.cy));
}

TkitCustomGroupBox::TkitCustomGroupBox(Classes::TComponent* owner)
    : ListControls::TGroupBox(owner), checkBox_(new ListControls::TCheckBox(this))
{
    checkBox_->SetParent(this);
    checkBox_->SetVisible(true);
    checkBox_->SetParentFont(true);
    checkBox_->SetChecked(true);
    // Connected after the initial SetChecked, so setting up the check box does not run the click
    // handling.
    checkBox_->OnClick = [this](Classes::TObject* sender) { CheckBoxClickEvent(sender); };
    UpdateCheckBox();
}

// Copies the group's caption to the check box and sizes it to fit the text in the group's font. It
// must run again whenever the caption, the font or the check box size changes.
void TkitCustomGroupBox::UpdateCheckBox()
{
    checkBox_->SetCaption(Caption());
    const QFontMetrics metrics(Font().ToQFont());
    const Types::TSize text{metrics.horizontalAdvance(QtText::ToQString(Caption())), metrics.height()};
    const Types::TRect r = kitGroupCheckBoxBounds(text, GetCheckBoxSize());
    checkBox_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

// Gives every child except the check box the same state, overwriting any Enabled value set on a
// child by itself. With the check box visible, children need both the check mark and an enabled
// group; with it hidden, only the group counts.
void TkitCustomGroupBox::UpdateControls()
{
    if (!autoDisableControls_)
        return;
    bool enabled = Enabled();
    if (checkBox_->Visible())
        enabled = checkBox_->Checked() && Enabled();
    for (int i = 0; i < ControlCount(); ++i)
        if (Controls(i) != checkBox_)
            Controls(i)->SetEnabled(enabled);
    Invalidate();
}

void TkitCustomGroupBox::CheckBoxClickEvent(Classes::TObject*)
{
    // Runs before the event, so a handler sees the children in their new state and can still
    // adjust individual ones.
    UpdateControls();
    if (OnCheckBoxClick)
        OnCheckBoxClick(this);
}

void TkitCustomGroupBox::SetAutoDisableControls(bool value)
{
    autoDisableControls_ = value;
    // Switching the option on applies the current state at once. Switching it off makes
    // UpdateControls return early, so the children stay as they last were.
    UpdateControls();
}

void TkitCustomGroupBox::SetCheckBoxChecked(bool value)
{
    checkBox_->SetChecked(value);
    UpdateControls();
}

void TkitCustomGroupBox::SetCheckBoxVisible(bool value)
{
    checkBox_->SetVisible(value);
    UpdateCheckBox();
    Invalidate();
}

void TkitCustomGroupBox::Paint()
{
    ListControls::TGroupBox::Paint();
    // Repeated at each paint, so a change in the result of GetCheckBoxSize is picked up without a
    // caption or font change.
    UpdateCheckBox();
}

void TkitCustomGroupBox::TextChanged()
{
    UpdateCheckBox();
    ListControls::TGroupBox::TextChanged();
}

void TkitCustomGroupBox::FontChanged()
{
    ListControls::TGroupBox::FontChanged();
    // Comes after the base class has handled the new font, since the bounds are measured with it.
    UpdateCheckBox();
}

// The setters act at once, so loading a check state updates the children that exist at that
// moment.
bool TkitCustomGroupBox::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "AutoDisableControls"))
        SetAutoDisableControls(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "CheckBoxChecked"))
        SetCheckBoxChecked(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "CheckBoxVisible"))
        SetCheckBoxVisible(reader.ReadBoolean());
    else
        return ListControls::TGroupBox::ReadProperty(name, reader);
    return true;
}

// All three options count as true by default, so only false is ever written for them.
void TkitCustomGroupBox::WriteProperties(Classes::TWriter& writer) const
{
    ListControls::TGroupBox::WriteProperties(writer);
    if (!autoDisableControls_)
        writer.WriteBoolean("AutoDisableControls", false);
    if (!CheckBoxChecked())
        writer.WriteBoolean("CheckBoxChecked", false);
    if (!CheckBoxVisible())
        writer.WriteBoolean("CheckBoxVisible", false);
}

}  // namespace kitControls
