// Choice controls over Qt's widgets: TComboBox (a drop-down list), TListBox (a list with
// single or multiple selection, in columns if asked), TCheckBox and TRadioButton, and
// TGroupBox (a captioned frame holding other controls).  Items are code-page-1252 text.
// Setting ItemIndex or Checked in code runs no change event (a user's choice does), as the
// callers expect.  User-interface thread.
//
// Decisions: docs/framework.md, section "Menus, file dialogs and the choice controls".
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>

#include <string>
#include <vector>

#include "framework/visual/controls/Controls.h"

namespace ListControls {

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public Controls::TWinControl {
    FG_CLASS(TComboBox, TWinControl)
public:
    explicit TComboBox(Classes::TComponent* owner);

    TComboBoxStyle Style = TComboBoxStyle::csDropDownList;
    // Replaces the items (the selection is cleared).
    void SetItems(const std::vector<std::string>& items);
    std::vector<std::string> Items() const;
    int ItemCount() const { return combo_->count(); }
    // -1: nothing chosen.
    int ItemIndex() const { return combo_->currentIndex(); }
    void SetItemIndex(int index);
    // The text shown: an editable box's edit text, otherwise the chosen item's ("" for none).
    // Hides the control's caption, which a combo box does not show.
    std::string Text() const;
    // An editable box shows text as if typed; a list chooses the item with this text (case
    // counting), and keeps its choice when it has none.  Runs no change event.
    void SetText(const std::string& text);
    QComboBox* Combo() const { return combo_; }
    // Runs when the user chooses another item.
    Classes::TNotifyEvent OnChange;

private:
    QComboBox* combo_;
    bool syncing_ = false;
};

class TListBox : public Controls::TWinControl {
    FG_CLASS(TListBox, TWinControl)
public:
    explicit TListBox(Classes::TComponent* owner);

    // Replaces the items (kept in order, or sorted when Sorted).
    void SetItems(const std::vector<std::string>& items);
    std::vector<std::string> Items() const;
    int Count() const { return list_->count(); }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    // Columns of items side by side (0: one column that scrolls down).
    int Columns() const { return columns_; }
    void SetColumns(int value);
    int ItemIndex() const { return list_->currentRow(); }
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    int SelCount() const;
    QListWidget* List() const { return list_; }

private:
    QListWidget* list_;
    bool sorted_ = false, multiSelect_ = false;
    int columns_ = 0;
};

// A list box whose items carry check boxes.
class TCheckListBox : public TListBox {
    FG_CLASS(TCheckListBox, TListBox)
public:
    explicit TCheckListBox(Classes::TComponent* owner) : TListBox(owner) {}
    // Replaces the items, all unchecked.
    void SetItems(const std::vector<std::string>& items);
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
};

class TCheckBox : public Controls::TWinControl {
    FG_CLASS(TCheckBox, TWinControl)
public:
    explicit TCheckBox(Classes::TComponent* owner);

    bool Checked() const { return box_->isChecked(); }
    void SetChecked(bool value);
    QCheckBox* Box() const { return box_; }

protected:
    void TextChanged() override;

private:
    QCheckBox* box_;
    bool syncing_ = false;
};

class TRadioButton : public Controls::TWinControl {
    FG_CLASS(TRadioButton, TWinControl)
public:
    explicit TRadioButton(Classes::TComponent* owner);

    bool Checked() const { return button_->isChecked(); }
    void SetChecked(bool value);

protected:
    void TextChanged() override;

private:
    QRadioButton* button_;
    bool syncing_ = false;
};

// A frame with its caption in the top edge; children lie inside it.
class TGroupBox : public Controls::TCustomControl {
    FG_CLASS(TGroupBox, TCustomControl)
public:
    explicit TGroupBox(Classes::TComponent* owner);

protected:
    void Paint() override;
};

}  // namespace ListControls
