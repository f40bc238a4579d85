// Common controls.  TProgressBar: a bar that shows Position between Min and Max (Qt's
// progress bar, without its percentage text).  User-interface thread.
#pragma once

#include <QProgressBar>

#include "framework/visual/Controls.h"

namespace ComCtrls {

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

}  // namespace ComCtrls
