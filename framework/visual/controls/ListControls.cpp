/*
 * Wraps Qt's combo box, list, check box and radio button as framework controls, and paints the
 * group box itself. Each wrapper creates its Qt widget, hands it to AdoptWidget and turns the
 * widget's signals into OnChange, Click or OnDblClick, run inside Safely. The items, selection and
 * check marks live in the Qt widget, so getters read them from there. Setters of the combo box,
 * check box and radio button raise syncing_ around the Qt call, so that a change made by code does
 * not run the handlers meant for the user's.
 */
#include "framework/visual/controls/ListControls.h"

#include <algorithm>

#include "framework/visual/text/QtText.h"

namespace ListControls {

using Types::TRect;

namespace {

constexpr int kComboWidth = 145, kComboHeight = 21;
constexpr int kListWidth = 121, kListHeight = 97;
constexpr int kCheckWidth = 97, kCheckHeight = 17;
constexpr int kGroupWidth = 185, kGroupHeight = 105;
constexpr int kGroupCaptionIndent = 8;  // the caption's left edge inside the frame

QStringList ToQStrings(const std::vector<std::string>& items)
{
    QStringList out;
    for (const std::string& s : items)
        out << QtText::ToQString(s);
    return out;
}

}  // namespace

TComboBox::TComboBox(Classes::TComponent* owner) : TWinControl(owner), combo_(new QComboBox)
{
    TabStop = true;
    SetColor(Colors::clWindow);
    AdoptWidget(combo_);
    SetBounds(0, 0, kComboWidth, kComboHeight);
    // The signal comes only when the index really changes, so picking the current item again does
    // not run OnChange.
    QObject::connect(combo_, &QComboBox::currentIndexChanged, combo_, [this](int) {
        if (!syncing_ && OnChange)
            Safely([this] { OnChange(this); });
    });
}

void TComboBox::SetItems(const std::vector<std::string>& items)
{
    syncing_ = true;
    combo_->clear();
    combo_->addItems(ToQStrings(items));
    // Qt selects the first item when items are added to an empty combo box; this puts the
    // selection back to none.
    combo_->setCurrentIndex(-1);
    syncing_ = false;
}

std::vector<std::string> TComboBox::Items() const
{
    std::vector<std::string> out;
    for (int i = 0; i < combo_->count(); ++i)
        out.push_back(QtText::FromQString(combo_->itemText(i)));
    return out;
}

void TComboBox::SetItemIndex(int index)
{
    syncing_ = true;
    // An index outside the items clears the selection: with 3 items, 5 becomes -1.
    combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
    syncing_ = false;
}

std::string TComboBox::Text() const { return QtText::FromQString(combo_->currentText()); }

void TComboBox::SetText(const std::string& text)
{
    syncing_ = true;
    // A combo box that is not editable only selects an item with this text, and stays as it was
    // when there is none.
    combo_->setCurrentText(QtText::ToQString(text));
    syncing_ = false;
}

TListBox::TListBox(Classes::TComponent* owner) : TWinControl(owner), list_(new QListWidget)
{
    TabStop = true;
    SetColor(Colors::clWindow);
    AdoptWidget(list_);
    SetBounds(0, 0, kListWidth, kListHeight);
    // itemClicked comes from the mouse and not from setCurrentRow, so SetItemIndex does not run
    // Click and no syncing_ flag is needed.
    QObject::connect(list_, &QListWidget::itemClicked, list_, [this](QListWidgetItem*) { Safely([this] { Click(); }); });
    QObject::connect(list_, &QListWidget::itemDoubleClicked, list_, [this](QListWidgetItem*) {
        Safely([this] {
            if (OnDblClick)
                OnDblClick(this);
        });
    });
}

void TListBox::SetItems(const std::vector<std::string>& items)
{
    list_->clear();
    list_->addItems(ToQStrings(items));
    // Indexes then count in sorted order: after setting "b", "a", index 0 is "a".
    if (sorted_)
        list_->sortItems();
}

std::vector<std::string> TListBox::Items() const
{
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i)
        out.push_back(QtText::FromQString(list_->item(i)->text()));
    return out;
}

void TListBox::SetSorted(bool value)
{
    sorted_ = value;
    // Turning sorting off leaves the items in their sorted order, as the order they were given in
    // is not kept.
    list_->setSortingEnabled(value);
    if (value)
        list_->sortItems();
}

void TListBox::SetMultiSelect(bool value)
{
    multiSelect_ = value;
    list_->setSelectionMode(value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TListBox::SetColumns(int value)
{
    columns_ = std::max(0, value);
    // Items run down a column and on into the next, as many columns as the width takes.
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(columns_ > 0);
    // The column width is taken from Width() at the time of this call: at width 121, 3 columns get
    // (121 - 4) / 3 = 39 pixels each. The lower limit of 1 keeps the grid size valid when the
    // division gives 0.
    if (columns_ > 0)
        list_->setGridSize(QSize(std::max(1, (Width() - 4) / columns_), list_->fontMetrics().height() + 1));
}

void TListBox::SetItemIndex(int index) { list_->setCurrentRow(index >= 0 && index < list_->count() ? index : -1); }

bool TListBox::Selected(int index) const
{
    // Qt returns null for an index outside the list, which reads as not selected.
    const QListWidgetItem* item = list_->item(index);
    return item && item->isSelected();
}

void TListBox::SetSelected(int index, bool selected)
{
    if (QListWidgetItem* item = list_->item(index))
        item->setSelected(selected);
}

int TListBox::SelCount() const { return static_cast<int>(list_->selectedItems().size()); }

void TCheckListBox::SetItems(const std::vector<std::string>& items)
{
    TListBox::SetItems(items);
    // An item shows a check box only once it has a check state, so each one is given a state here.
    // The marks belong to the items, so setting new items starts them all unchecked.
    for (int i = 0; i < List()->count(); ++i) {
        QListWidgetItem* item = List()->item(i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool TCheckListBox::Checked(int index) const
{
    const QListWidgetItem* item = List()->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked)
{
    if (QListWidgetItem* item = List()->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

TCheckBox::TCheckBox(Classes::TComponent* owner) : TWinControl(owner), box_(new QCheckBox)
{
    TabStop = true;
    AdoptWidget(box_);
    SetBounds(0, 0, kCheckWidth, kCheckHeight);
    QObject::connect(box_, &QCheckBox::toggled, box_, [this](bool) {
        // Reached when the user toggles the box, by mouse or keyboard; SetChecked is held back by
        // syncing_.
        if (!syncing_)
            Safely([this] { Click(); });
    });
}

void TCheckBox::SetChecked(bool value)
{
    syncing_ = true;
    box_->setChecked(value);
    syncing_ = false;
}

void TCheckBox::TextChanged()
{
    box_->setText(QtText::ToQString(Caption()));
    TWinControl::TextChanged();
}

TRadioButton::TRadioButton(Classes::TComponent* owner) : TWinControl(owner), button_(new QRadioButton)
{
    TabStop = true;
    AdoptWidget(button_);
    SetBounds(0, 0, kCheckWidth, kCheckHeight);
    // Each button is alone in its wrapper, so the group's exclusivity is kept here: checking
    // one clears its siblings under the same parent.
    button_->setAutoExclusive(false);
    QObject::connect(button_, &QRadioButton::toggled, button_, [this](bool on) {
        if (syncing_)
            return;
        // A click checks a radio button, never unchecks it; checking one clears its siblings.
        SetChecked(true);
        if (on)
            Safely([this] { Click(); });
    });
}

void TRadioButton::SetChecked(bool value)
{
    syncing_ = true;
    button_->setChecked(value);
    syncing_ = false;
    if (!value || !Parent())
        return;
    // Only direct children of the same parent form a group, so two independent groups need two
    // parents. A sibling's SetChecked(false) returns before this loop, which ends the recursion,
    // and its own syncing_ keeps its Click from running.
    for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other && other != this)
            if (other->Checked())
                other->SetChecked(false);
}

void TRadioButton::TextChanged()
{
    button_->setText(QtText::ToQString(Caption()));
    TWinControl::TextChanged();
}

TGroupBox::TGroupBox(Classes::TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, kGroupWidth, kGroupHeight); }

void TGroupBox::Paint()
{
    Graphics::TCanvas& c = Canvas();
    c.Font = Font();
    // Measured on a fixed character, so the frame sits at the same height with or without a
    // caption.
    const int textHeight = c.TextHeight("0");
    // The frame's top edge runs through the middle of the caption: a text height of 13 puts it at
    // 6.
    TRect r = Types::Rect(0, textHeight / 2, Width(), Height());
    c.Brush.Color = Color();
    c.FillRect(Types::Rect(0, 0, Width(), Height()));
    Graphics::DrawEdge(c, r, Graphics::EDGE_ETCHED, Graphics::BF_RECT);
    if (Caption().empty())
        return;
    const std::string text = Caption();
    TRect t = Types::Bounds(kGroupCaptionIndent, 0, c.TextWidth(text) + 2, textHeight);
    // Wipes the frame's line behind the caption, so this must follow DrawEdge. The rectangle is 2
    // pixels wider than the text, which leaves about one pixel free on either side.
    c.FillRect(t);
    Graphics::DrawText(c, text, t, Graphics::DT_SINGLELINE | Graphics::DT_CENTER);
}

}  // namespace ListControls
