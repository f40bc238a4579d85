/*
 * Builds progress bar, tab sheets, page control, status bar and track bar on the TWinControl base.
 * The progress bar and track bar wrap a Qt widget, the status bar paints itself, and the page
 * control combines a QTabBar with its own painted frame. A page control and its sheets point at
 * each other: SetPageControl on the sheet drives both sides, and the order of pages_ must match
 * the order of the tabs. The flag settingTab_ separates tab changes made by code from those made
 * by the user.
 */
#include "framework/visual/ComCtrls.h"

#include <algorithm>

#include "framework/visual/QtText.h"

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
    // A minimum above the maximum pulls the maximum up with it: on a range of 0 to 100,
    // SetMin(150) leaves 150 to 150. SetMax does the reverse, so min_ <= max_ holds for the clamp
    // in Apply.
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
    // Wraps past the end and keeps the overshoot: with range 0 to 100, position 95 and Step 10,
    // next is 105 and becomes 5. An empty range skips the wrap, which would divide by zero, and
    // Apply clamps instead.
    if (next > max_ && max_ > min_)
        next = min_ + (next - max_) % (max_ - min_);
    SetPosition(next);
}

void TProgressBar::Apply()
{
    position_ = std::clamp(position_, min_, max_);
    // The range goes first because QProgressBar ignores a value outside its current range.
    bar_->setRange(min_, max_);
    bar_->setValue(position_);
}

}  // namespace ComCtrls

namespace ComCtrls {

namespace {
constexpr int kPageFrame = 4;     // raised frame around the page area, and its inner margin
constexpr int kStatusGap = 2;     // between status panels
constexpr int kStatusTextIndent = 3;
}  // namespace

// Stays hidden until a page control makes it the active page.
TTabSheet::TTabSheet(Classes::TComponent* owner) : TWinControl(owner) { SetVisible(false); }

TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* pageControl)
{
    if (pageControl == pageControl_)
        return;
    // The old control must let go before pageControl_ changes. RemovePage and InsertPage update
    // only the control's side and leave pageControl_ to this method.
    if (pageControl_)
        pageControl_->RemovePage(this);
    pageControl_ = pageControl;
    if (pageControl_)
        pageControl_->InsertPage(this);
}

int TTabSheet::PageIndex() const
{
    if (!pageControl_)
        return -1;
    const auto& pages = pageControl_->pages_;
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::TextChanged()
{
    if (pageControl_)
        pageControl_->tabs_->setTabText(PageIndex(), QtText::ToQString(Caption()));
    TWinControl::TextChanged();
}

TPageControl::TPageControl(Classes::TComponent* owner) : TWinControl(owner), tabs_(new QTabBar(this))
{
    TabStop = true;
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setFont(Font().ToQFont());
    // Qt emits currentChanged for changes made by code too, so settingTab_ is set around each such
    // change and only the user's choices get through.
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this](int index) {
        if (!settingTab_)
            Safely([this, index] { UserSelectsTab(index); });
    });
}

TPageControl::~TPageControl()
{
    // Sheets may be destroyed after the control; with the link cleared, their destructor's
    // SetPageControl(nullptr) returns at once.
    for (TTabSheet* page : pages_)
        page->pageControl_ = nullptr;
}

TTabSheet* TPageControl::ActivePage() const { return active_ >= 0 ? pages_[static_cast<size_t>(active_)] : nullptr; }

void TPageControl::SetActivePage(TTabSheet* page)
{
    // A null page, or one that belongs elsewhere, is not found and becomes index -1, meaning no
    // active page.
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    SetActivePageIndex(it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin()));
}

void TPageControl::SetActivePageIndex(int index)
{
    if (index < -1 || index >= PageCount())
        return;
    active_ = index;
    settingTab_ = true;
    tabs_->setCurrentIndex(index);
    settingTab_ = false;
    for (int i = 0; i < PageCount(); ++i)
        pages_[static_cast<size_t>(i)]->SetVisible(i == active_);
    PlacePages();
}

void TPageControl::UserSelectsTab(int index)
{
    // The tab bar has already moved when this runs, but active_ still names the page being left,
    // so OnChanging can read it through ActivePage. A refusal moves the tab back to active_.
    // OnChange follows only a user's choice, not a call to SetActivePageIndex.
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    if (!allow) {
        settingTab_ = true;
        tabs_->setCurrentIndex(active_);
        settingTab_ = false;
        return;
    }
    SetActivePageIndex(index);
    if (OnChange)
        OnChange(this);
}

TRect TPageControl::ClientRect() const
{
    // Uses the tab bar's size hint rather than its present geometry, so the result holds before
    // PlacePages has run. With tabs 25 high in a control of 200 by 100, the area is left 4, top
    // 29, right 196, bottom 96.
    const int top = tabs_->sizeHint().height();
    return Types::Rect(kPageFrame, top + kPageFrame, Width() - kPageFrame, Height() - kPageFrame);
}

void TPageControl::InsertPage(TTabSheet* page)
{
    pages_.push_back(page);
    page->SetParent(this);
    // QTabBar makes the first tab added current and signals it; without the flag that would look
    // like a user's choice.
    settingTab_ = true;
    tabs_->addTab(QtText::ToQString(page->Caption()));
    settingTab_ = false;
    if (active_ < 0)
        SetActivePageIndex(0);
    else
        page->SetVisible(false);
    PlacePages();
}

void TPageControl::RemovePage(TTabSheet* page)
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return;
    const int index = static_cast<int>(it - pages_.begin());
    pages_.erase(it);
    // Taking out the current tab makes QTabBar select another and signal it, so the flag is needed
    // here as well. The page left pages_ just before, which keeps both lists in step.
    settingTab_ = true;
    tabs_->removeTab(index);
    settingTab_ = false;
    page->SetParent(nullptr);
    if (active_ >= PageCount() || active_ == index)
        SetActivePageIndex(PageCount() > 0 ? std::min(index, PageCount() - 1) : -1);
}

void TPageControl::PlacePages()
{
    tabs_->setGeometry(0, 0, Width(), tabs_->sizeHint().height());
    const TRect area = ClientRect();
    // Hidden pages are sized too, so each one fits the area already when it is shown.
    for (TTabSheet* page : pages_)
        page->SetBounds(area.Left, area.Top, area.Width(), area.Height());
}

void TPageControl::Resize()
{
    PlacePages();
    TWinControl::Resize();
}

void TPageControl::FontChanged()
{
    tabs_->setFont(Font().ToQFont());
    // A new font can change the height of the tabs, and with it the page area, so this comes after
    // setFont.
    PlacePages();
    TWinControl::FontChanged();
}

void TPageControl::Paint()
{
    Graphics::TCanvas& canvas = Canvas();
    canvas.Brush.Color = Color();
    canvas.FillRect(Types::Rect(0, 0, Width(), Height()));
    TRect frame = Types::Rect(0, tabs_->sizeHint().height(), Width(), Height());
    Graphics::DrawEdge(canvas, frame, Graphics::EDGE_RAISED, Graphics::BF_RECT);
}

TStatusBar::TStatusBar(Classes::TComponent* owner) : TWinControl(owner) {}

void TStatusBar::SetPanelText(int index, const std::string& text)
{
    // An index outside the panels throws std::out_of_range.
    panels_.at(static_cast<size_t>(index)).Text = text;
    Invalidate();
}

void TStatusBar::Paint()
{
    Graphics::TCanvas& canvas = Canvas();
    canvas.Brush.Color = Color();
    canvas.FillRect(Types::Rect(0, 0, Width(), Height()));
    canvas.Font = Font();
    auto panel = [&](int left, int right, const std::string& text) {
        TRect r = Types::Rect(left, 0, right, Height());
        Graphics::DrawEdge(canvas, r, Graphics::BDR_SUNKENOUTER, Graphics::BF_RECT | Graphics::BF_ADJUST);
        r.Left += kStatusTextIndent;
        Graphics::DrawText(canvas, text, r, Graphics::DT_LEFT | Graphics::DT_VCENTER | Graphics::DT_SINGLELINE |
                                                Graphics::DT_NOPREFIX | Graphics::DT_END_ELLIPSIS);
    };
    // SimpleText takes the whole width; the panels keep their texts for when SimplePanel is turned
    // off.
    if (SimplePanel) {
        panel(0, Width(), SimpleText);
        return;
    }
    int left = 0;
    for (size_t i = 0; i < panels_.size(); ++i) {
        // The last panel ignores its own Width and runs to the right edge. Widths of 50 and 80 in
        // a bar of 300 give 0 to 50 and, after the gap, 52 to 300.
        const bool last = i + 1 == panels_.size();
        const int right = last ? Width() : left + panels_[i].Width;
        panel(left, right, panels_[i].Text);
        left = right + kStatusGap;
    }
}

TTrackBar::TTrackBar(Classes::TComponent* owner) : TWinControl(owner), slider_(new QSlider(Qt::Horizontal))
{
    TabStop = true;
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setRange(0, 10);
    slider_->setPageStep(2);
    slider_->setTickInterval(1);
    AdoptWidget(slider_);
    SetBounds(0, 0, 150, 45);
    // Connected after the range is set, so construction raises no OnChange. Later changes of value
    // raise it whether the user or code made them, and OnChange is looked up at each signal, so it
    // can be assigned at any time.
    QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int) {
        if (OnChange)
            Safely([this] { OnChange(this); });
    });
}

}  // namespace ComCtrls
