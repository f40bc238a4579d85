// The up-down control.
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <charconv>

#include "framework/runtime/Numbers.h"
#include "framework/visual/ComCtrls.h"
#include "framework/visual/QtText.h"

namespace ComCtrls {

namespace {

// Also sets the split between the two halves: a height of 21 gives the up half 10 pixels and the
// down half 11.
constexpr int kDefaultWidth = 17, kDefaultHeight = 21;

// Position as the associate shows it: with thousands separators when asked.
std::string PositionText(int value, bool thousands)
{
    // Widened before negating because the lowest int has no positive counterpart: -2147483648
    // yields the digits 2147483648, and the sign is put back at the end.
    std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    // Works from the right so an inserted separator never shifts a place still to come: 1234567
    // becomes 1234,567 at i = 4 and 1,234,567 at i = 1. A separator of zero leaves the digits
    // ungrouped.
    if (thousands && Numbers::FormatSettings.ThousandSeparator)
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
            digits.insert(static_cast<size_t>(i), 1, Numbers::FormatSettings.ThousandSeparator);
    return (value < 0 ? "-" : "") + digits;
}

// The number in the associate's text (separators ignored); false when there is none.
bool ParseText(const std::string& text, int& value)
{
    std::string digits;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c == '-' && digits.empty()))
            digits += c;
        else if (c != Numbers::FormatSettings.ThousandSeparator && c != ' ')
            return false;
    // On failure, as with a lone minus or a number too large for int, from_chars leaves value
    // untouched. Step relies on this to keep its starting value.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

}  // namespace

TUpDown::TUpDown(Classes::TComponent* owner) : TCustomControl(owner)
{
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
}

void TUpDown::SetMin(int value)
{
    min_ = value;
    if (position_ < min_)
        SetPosition(min_);
}

void TUpDown::SetMax(int value)
{
    max_ = value;
    if (position_ > max_)
        SetPosition(max_);
}

void TUpDown::SetPosition(int value)
{
    // The limits are put in order first because std::clamp needs low <= high; Min 10 with Max 0
    // works as the range 0 to 10.
    position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    ShowInAssociate();
}

int TUpDown::Position() const
{
    // A number typed into the associate wins while it lies within the limits. With limits 0 to
    // 100, the text "250" is ignored and the stored position is returned. Reading does not change
    // position_.
    int typed = 0;
    if (associate_ && ParseText(associate_->Text(), typed) && typed >= std::min(min_, max_) &&
        typed <= std::max(min_, max_))
        return typed;
    return position_;
}

void TUpDown::SetThousands(bool value)
{
    thousands_ = value;
    ShowInAssociate();
}

void TUpDown::SetAssociate(Controls::TWinControl* edit)
{
    // The notification moves along with the pointer, so only the current associate reports its
    // removal here. The new associate's text is replaced at once by the stored position.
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
        associate_->SetText(PositionText(position_, thousands_));
}

void TUpDown::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    // Forgetting a removed associate keeps ShowInAssociate, Position and Step from using a
    // destroyed control.
    TCustomControl::Notification(component, operation);
    if (operation == Classes::TOperation::opRemove && component == associate_)
        associate_ = nullptr;
}

void TUpDown::Step(bool up)
{
    // Counts from the number in the associate, even one outside the limits, and from position_
    // when the text is no number. With limits 0 to 100 and Increment 1, stepping up from a typed
    // 250 asks for 251 and ends at 100.
    int current = position_;
    if (associate_)
        ParseText(associate_->Text(), current);
    SetPosition(current + (up ? Increment : -Increment));
    if (OnChanging)
        OnChanging(this);
}

void TUpDown::MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y)
{
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != Controls::TMouseButton::mbLeft)
        return;
    // 1 stands for the upper half, -1 for the lower and 0 for neither; Paint uses the same split
    // and values to draw the pressed half sunken.
    pressed_ = y < Height() / 2 ? 1 : -1;
    Step(pressed_ > 0);
    Invalidate();
}

void TUpDown::MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y)
{
    TCustomControl::MouseUp(button, shift, x, y);
    pressed_ = 0;
    Invalidate();
}

void TUpDown::Paint()
{
    QPainter* painter = Canvas().WindowPainter();
    if (!painter)
        return;
    const int half = Height() / 2;
    const QRect halves[2] = {QRect(0, 0, Width(), half), QRect(0, half, Width(), Height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = halves[i];
        const bool down = pressed_ == (i == 0 ? 1 : -1);
        option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, painter, this);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &option, painter,
                               this);
    }
}

}  // namespace ComCtrls
