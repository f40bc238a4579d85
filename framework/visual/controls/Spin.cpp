/*
 * Sets up the number field around a Qt spin box and reports each change of its value, by the user
 * or by SetValue, through OnChange.
 */
#include "framework/visual/controls/Spin.h"

namespace Spin {

namespace {

constexpr int kDefaultWidth = 121, kDefaultHeight = 22;

}  // namespace

TSpinEdit::TSpinEdit(Classes::TComponent* owner) : TWinControl(owner), box_(new QSpinBox)
{
    TabStop = true;
    SetColor(Colors::clWindow);
    // The range that holds until SetRange is called.
    box_->setRange(0, 100);
    AdoptWidget(box_);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
    QObject::connect(box_, &QSpinBox::valueChanged, box_, [this](int) {
        if (OnChange)
            Safely([this] { OnChange(this); });
    });
}

}  // namespace Spin
