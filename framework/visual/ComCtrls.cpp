#include "framework/visual/ComCtrls.h"

#include <algorithm>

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
    min_ = value;
    max_ = std::max(max_, min_);
    Apply();
}

void TProgressBar::SetMax(int value)
{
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
    int next = position_ + Step;
    if (next > max_ && max_ > min_)
        next = min_ + (next - max_) % (max_ - min_);
    SetPosition(next);
}

void TProgressBar::Apply()
{
    position_ = std::clamp(position_, min_, max_);
    bar_->setRange(min_, max_);
    bar_->setValue(position_);
}

}  // namespace ComCtrls
