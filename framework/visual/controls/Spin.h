// TSpinEdit: a number field with up and down arrows, kept within MinValue..MaxValue.  Its
// Value is its text read as a number; a text that is no number reads as 0.  Code sets it
// through SetValue, which brings it into range.  User-interface thread.
//
// Decisions: docs/framework.md, section "Menus, file dialogs and the choice controls".
#pragma once

#include <QSpinBox>

#include "framework/runtime/core/Preconditions.h"
#include "framework/visual/controls/Controls.h"

namespace Spin {

class TSpinEdit : public Controls::TWinControl {
    FG_CLASS(TSpinEdit, TWinControl)
public:
    explicit TSpinEdit(Classes::TComponent* owner);

    int MinValue() const { return box_->minimum(); }
    int MaxValue() const { return box_->maximum(); }
    // REQUIRES: minValue <= maxValue.
    void SetRange(int minValue, int maxValue)
    {
        FG_REQUIRE(minValue <= maxValue);
        box_->setRange(minValue, maxValue);
    }
    int Value() const { return box_->value(); }
    void SetValue(int value) { box_->setValue(value); }
    QSpinBox* Box() const { return box_; }
    Classes::TNotifyEvent OnChange;

private:
    QSpinBox* box_;
};

}  // namespace Spin
