// Common controls.  TProgressBar: a bar that shows Position between Min and Max (Qt's
// progress bar, without its percentage text).  TPageControl: a row of tabs over a framed
// area that shows one TTabSheet at a time.  TStatusBar: a line of sunken text panels.
// User-interface thread.
#pragma once

#include <QProgressBar>
#include <QSlider>
#include <QTabBar>

#include <string>
#include <vector>

#include "framework/visual/Controls.h"

namespace ComCtrls {

using Classes::TNotifyEvent;
using Types::TRect;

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

class TPageControl;

// One page of a page control: its Caption is the tab's text.
class TTabSheet : public Controls::TWinControl {
    FG_CLASS(TTabSheet, TWinControl)
public:
    explicit TTabSheet(Classes::TComponent* owner);
    ~TTabSheet() override;

    TPageControl* PageControl() const { return pageControl_; }
    // Adds the sheet as the last page of pageControl (nullptr takes it out).
    void SetPageControl(TPageControl* pageControl);
    int PageIndex() const;

protected:
    void TextChanged() override;

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
};

using TTabChangingEvent = std::function<void(Classes::TObject* sender, bool& allowChange)>;

class TPageControl : public Controls::TWinControl {
    FG_CLASS(TPageControl, TWinControl)
public:
    explicit TPageControl(Classes::TComponent* owner);
    ~TPageControl() override;

    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const { return pages_.at(static_cast<size_t>(index)); }
    TTabSheet* ActivePage() const;
    // Shows page (no OnChanging/OnChange: those answer the user's clicks).
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const { return active_; }
    void SetActivePageIndex(int index);
    // Tabs in several rows where they do not fit one (kept; the tabs scroll instead).
    bool MultiLine = false;
    // The area the pages fill, in the control's coordinates.
    TRect ClientRect() const override;

    // OnChanging may refuse a change of page asked for by the user; OnChange follows one.
    TTabChangingEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    void Paint() override;
    void Resize() override;
    void FontChanged() override;

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void PlacePages();
    void UserSelectsTab(int index);

    QTabBar* tabs_;
    std::vector<TTabSheet*> pages_;
    int active_ = -1;
    bool settingTab_ = false;  // the tab bar follows a change made in code
};

// A slider with tick marks: Position between Min and Max; OnChange follows every change.
class TTrackBar : public Controls::TWinControl {
    FG_CLASS(TTrackBar, TWinControl)
public:
    explicit TTrackBar(Classes::TComponent* owner);

    int Min() const { return slider_->minimum(); }
    void SetMin(int value) { slider_->setMinimum(value); }
    int Max() const { return slider_->maximum(); }
    void SetMax(int value) { slider_->setMaximum(value); }
    int Position() const { return slider_->value(); }
    // Kept within Min..Max.
    void SetPosition(int value) { slider_->setValue(value); }
    void SetPageSize(int value) { slider_->setPageStep(value); }
    void SetFrequency(int value) { slider_->setTickInterval(value); }
    QSlider* Slider() const { return slider_; }
    TNotifyEvent OnChange;

private:
    QSlider* slider_;
};

struct TStatusPanel {
    std::string Text;
    int Width = 50;
};

class TStatusBar : public Controls::TWinControl {
    FG_CLASS(TStatusBar, TWinControl)
public:
    explicit TStatusBar(Classes::TComponent* owner);

    // The panels, left to right (the last one takes what is left of the width).
    std::vector<TStatusPanel>& Panels() { return panels_; }
    void SetPanelText(int index, const std::string& text);
    const std::string& PanelText(int index) const { return panels_.at(static_cast<size_t>(index)).Text; }
    // One panel of the whole width showing SimpleText in place of the panels.
    bool SimplePanel = false;
    std::string SimpleText;
    bool SizeGrip = true;

protected:
    void Paint() override;

private:
    std::vector<TStatusPanel> panels_;
};

}  // namespace ComCtrls
