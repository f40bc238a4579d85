// The date panel.
#include <QLocale>

#include <algorithm>
#include <cctype>

#include "components/Kitsysutils/Kitsysutils_Strings.h"
#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/text/QtText.h"

namespace kitControls {

namespace {

// A panel that edits a date through a day edit, a month box and a year edit, the two edits each
// paired with an up-down. The day and year live in the up-down positions and the month in month_;
// SetDate spreads a date over these and GetDate puts it together again. Edits reach the change
// handlers, which fit the day to its month and then raise the events, unless updating_ is set.
// Placing goes through UpdateControls, which runs the one-time InitControls first and is guarded
// by placing_ and layoutSuspended_. The property reader and writer at the end store the settings
// that differ from their defaults, and the date.
constexpr std::string_view kLayoutNames[] = {"dplSystemDefault", "dplDMY", "dplMDY", "dplYMD", "dplYDM"};
constexpr int kDefaultWidth = 200;
constexpr int kHeightOverFont = 5;       // a new panel is this much taller than its font size
constexpr int kEditTextPadding = 10;     // an edit is this much wider than its widest text
constexpr int kMonthBoxMinExtra = 20;    // the month box keeps the scroll width plus this
constexpr int kMonths = 12, kMaxDay = 31, kMaxYear = 9999;
// The digit counts set both the longest text an edit takes and the width UpdateWidths measures for
// it.
constexpr int kDayDigits = 2, kYearDigits = 4;
constexpr char kFirstControlChar = 1, kLastControlChar = 31;

// The default branch answers 31 for the long months and also for a month outside 1 to 12, such as
// the 0 that month_ holds when the box has no selection.
int DaysInMonth(int month, int year)
{
    switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return DateTimes::IsLeapYear(year) ? 29 : 28;
    default: return kMaxDay;
    }
}

// The first number of text, as the day field holds it; false when it holds none.
bool ParseInt(const std::string& text, int& value)
{
    // The whole text must be digits, so "12a" and an empty text are refused and value keeps what
    // it had. Nine digits at most keep std::stoi within the range of a 32-bit int.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoi(text);
    return true;
}

}  // namespace

// Reduces a date format to the order of its day, month and year letters. "yyyy-MM-dd" becomes
// "yyyymmdd", then "ymd" once the repeats are folded, which gives dplYMD. An order not tested for
// falls back to dplDMY, so the result is never dplSystemDefault.
TkitDatePanelLayout kitResolveDateLayout(const std::string& shortDateFormat)
{
    std::string lower = shortDateFormat;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string letters = Kitsysutils::kitLeaveCharSet(Kitsysutils::kitCharSet("dmy"), lower);
    Kitsysutils::kitReplaceSubStrings(letters, "dd", "d");
    Kitsysutils::kitReplaceSubStrings(letters, "mm", "m");
    // Folding pairs takes two rounds for a four-letter year: "yyyy" to "yy", then "yy" to "y".
    Kitsysutils::kitReplaceSubStrings(letters, "yy", "y");
    Kitsysutils::kitReplaceSubStrings(letters, "yy", "y");
    if (letters == "mdy")
        return TkitDatePanelLayout::dplMDY;
    if (letters == "ymd")
        return TkitDatePanelLayout::dplYMD;
    if (letters == "ydm")
        return TkitDatePanelLayout::dplYDM;
    return TkitDatePanelLayout::dplDMY;
}

// Returns width unchanged when the month box still has room beside the other fields, else a larger
// width. With width 100, no border, space 4, groups of 40 and 50 and a scroll width of 16, the
// month needs 36 but only 100 - 44 - 54 = 2 is left, so the answer is 36 + 98 = 134.
int kitDatePanelMinWidth(int width, int border, int space, int dayGroup, int yearGroup, int scrollWidth)
{
    // A hidden field comes in as a group of 0 and takes its gap away with it.
    const int dayTerm = dayGroup > 0 ? dayGroup + space : 0;
    const int yearTerm = yearGroup > 0 ? yearGroup + space : 0;
    const int need = scrollWidth + kMonthBoxMinExtra + 2 * border;
    if (need > width - dayTerm - yearTerm)
        return need + dayTerm + yearTerm + 2 * border;
    return width;
}

TkitCustomDatePanel::TkitCustomDatePanel(Classes::TComponent* owner) : ExtCtrls::TCustomPanel(owner)
{
    SetControlStyle(ControlStyle() & ~(Controls::csAcceptsControls | Controls::csSetCaption));
    SetCaption("");
    SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
    SetBevelInner(ExtCtrls::TPanelBevel::bvNone);
    SetBounds(Left(), Top(), kDefaultWidth, Font().Size() + kHeightOverFont);
    dayEdit_ = new TkitEdit(this);
    dayUpDown_ = new ComCtrls::TUpDown(this);
    monthBox_ = new TkitComboBox(this);
    yearEdit_ = new TkitEdit(this);
    yearUpDown_ = new ComCtrls::TUpDown(this);
    // The ranges are opened before SetDate, so that today's day and year are not cut by a smaller
    // limit.
    dayUpDown_->Max = kMaxDay;
    yearUpDown_->Max = kMaxYear;
    SetDate(DateTimes::Now());
    // These setters pass straight on to the child controls, so they can run only after those have
    // been made.
    SetEtched(false);
    SetFlat(false);
    SetFocusBorder(true);
}

void TkitCustomDatePanel::Loaded()
{
    // Setting up and placing the controls may set off their change handlers; while updating_ is
    // true these raise no events. The flag is cleared on the failing path too, or the panel would
    // stay silent from then on.
    updating_ = true;
    try {
        InitControls();
        ExtCtrls::TCustomPanel::Loaded();
        UpdateControls();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TkitCustomDatePanel::Resize()
{
    ExtCtrls::TCustomPanel::Resize();
    InitControls();
    UpdateControls();
}

void TkitCustomDatePanel::InitControls()
{
    if (initialised_)
        return;
    // Set before the work starts, because SetControlsLayout below calls UpdateControls, which
    // calls back into this method.
    initialised_ = true;
    dayEdit_->SetParent(this);
    dayEdit_->SetMaxLength(kDayDigits);
    dayEdit_->SetWidth(kEditTextPadding);
    dayUpDown_->SetParent(this);
    dayUpDown_->Min = 1;
    dayUpDown_->Max = kMaxDay;
    dayUpDown_->Thousands = false;
    monthBox_->SetParent(this);
    monthBox_->SetStyle(TComboBoxStyle::csDropDownList);
    monthBox_->SetDropDownCount(kMonths);
    yearEdit_->SetParent(this);
    yearEdit_->SetMaxLength(kYearDigits);
    yearEdit_->SetWidth(kEditTextPadding);
    yearUpDown_->SetParent(this);
    // Year 0 does not exist: a date in it could not be made, and Date would answer today.
    yearUpDown_->Min = 1;
    yearUpDown_->Max = kMaxYear;
    yearUpDown_->Thousands = false;
    // Passing the present value again has the system default resolved into resolvedLayout_. The
    // edits still have their provisional widths here, so any placing done by this call is repeated
    // by the caller.
    SetControlsLayout(controlsLayout_);
    InitMonthNames();
    // The date is read before the edits are tied to the up-downs and put back afterwards, so that
    // it does not depend on what the tying does to the positions.
    const int day = Day(), year = Year();
    dayUpDown_->SetAssociate(dayEdit_);
    yearUpDown_->SetAssociate(yearEdit_);
    dayUpDown_->SetPosition(day);
    yearUpDown_->SetPosition(year);
    // The handlers are connected last, so the positions and the month index set above do not pass
    // through them. In design mode they are not connected at all.
    if (!InDesignMode()) {
        monthBox_->SetItemIndex(month_ - 1);
        dayEdit_->OnChange = [this](Classes::TObject* sender) { DoChangeDay(sender); };
        dayEdit_->OnKeyPress = [this](Classes::TObject* sender, char& key) { DoKeyPressDay(sender, key); };
        monthBox_->OnChange = [this](Classes::TObject* sender) { DoChangeMonth(sender); };
        monthBox_->OnClick = [this](Classes::TObject* sender) { DoClickMonth(sender); };
        yearEdit_->OnChange = [this](Classes::TObject* sender) { DoChangeYear(sender); };
        yearEdit_->OnKeyPress = [this](Classes::TObject* sender, char& key) { DoKeyPressYear(sender, key); };
    }
    UpdateWidths();
}

void TkitCustomDatePanel::InitMonthNames()
{
    // Names already in the box are kept and only the missing ones are added: with three names
    // present, the loop starts at month 4. Twelve or more names are left alone.
    if (InDesignMode() || monthBox_->ItemCount() >= kMonths)
        return;
    std::vector<std::string> names = monthBox_->Items();
    const QLocale locale;
    for (int m = static_cast<int>(names.size()) + 1; m <= kMonths; ++m)
        names.push_back(QtText::FromQString(locale.monthName(m, QLocale::LongFormat)));
    // The selection is remembered across the replacement of the list and set again after it.
    const int index = monthBox_->ItemIndex();
    monthBox_->SetItems(names);
    monthBox_->SetItemIndex(index);
}

// Sizes the edits for two and four digits in the current font. If each 8 advances 7 pixels, the
// day edit is 14 + 10 = 24 wide and the year edit 28 + 10 = 38. It only sets widths; moving the
// neighbours is left to a later UpdateControls.
void TkitCustomDatePanel::UpdateWidths()
{
    const QFontMetrics metrics(Font().ToQFont());
    dayEdit_->SetWidth(metrics.horizontalAdvance(QString(kDayDigits, '8')) + kEditTextPadding);
    yearEdit_->SetWidth(metrics.horizontalAdvance(QString(kYearDigits, '8')) + kEditTextPadding);
    dayUpDown_->SetWidth(kitScrollBarExtent());
    yearUpDown_->SetWidth(dayUpDown_->Width());
}

int TkitCustomDatePanel::Day() const { return dayUpDown_->Position(); }

void TkitCustomDatePanel::SetDay(int value)
{
    // The cap of an earlier month must not cut the new day: ValidateDay sets the month's.
    dayUpDown_->Max = kMaxDay;
    dayUpDown_->SetPosition(value);
}

int TkitCustomDatePanel::Year() const { return yearUpDown_->Position(); }

void TkitCustomDatePanel::SetYear(int value) { yearUpDown_->SetPosition(value); }

// month_ counts from 1 and the box from 0. The value is not checked here, and in design mode only
// month_ changes.
void TkitCustomDatePanel::SetMonth(int value)
{
    month_ = value;
    if (!InDesignMode())
        monthBox_->SetItemIndex(month_ - 1);
}

std::string TkitCustomDatePanel::MonthName() const { return monthBox_->Text(); }

void TkitCustomDatePanel::SetDate(DateTimes::TDateTime value)
{
    int year = 0, month = 0, day = 0;
    DateTimes::DecodeDate(value, year, month, day);
    // The former value is put back rather than false, so a call made while updating_ is already
    // set leaves it set.
    const bool saved = updating_;
    updating_ = true;
    try {
        // The month and year go first, so that the day is capped by the new month, not the old.
        month_ = month;
        // The handlers still run ValidateDay while updating_ is set, so the old day may be cut for
        // a moment. SetDay then opens the range to 31 again and sets the wanted day.
        SetYear(year);
        SetDay(day);
        SetMonth(month);
    } catch (...) {
        updating_ = saved;
        throw;
    }
    updating_ = saved;
    // One OnChange stands for all three fields. It is raised even if the date is the same as
    // before, but not inside an outer update.
    DoChange();
}

// A day, month and year that form no date, such as month_ 0 with nothing selected, give the
// present moment instead of an error.
DateTimes::TDateTime TkitCustomDatePanel::GetDate() const
{
    DateTimes::TDateTime date = 0;
    if (DateTimes::TryEncodeDate(Year(), month_, Day(), date))
        return date;
    return DateTimes::Now();
}

void TkitCustomDatePanel::HideShowControl(Controls::TControl& control, bool show)
{
    control.SetVisible(show);
    control.SetEnabled(show);
}

// A hidden day keeps its up-down position, so it still counts in GetDate.
void TkitCustomDatePanel::SetEditDay(bool value)
{
    if (value == editDay_)
        return;
    editDay_ = value;
    // Layout is held back while the two controls change, so that UpdateControls does not place a
    // half-changed pair; it runs once when both are done.
    layoutSuspended_ = true;
    HideShowControl(*dayEdit_, value);
    HideShowControl(*dayUpDown_, value);
    layoutSuspended_ = false;
    UpdateControls();
}

void TkitCustomDatePanel::SetEditMonth(bool value)
{
    if (value == editMonth_)
        return;
    editMonth_ = value;
    layoutSuspended_ = true;
    HideShowControl(*monthBox_, value);
    layoutSuspended_ = false;
    UpdateControls();
}

void TkitCustomDatePanel::SetEditYear(bool value)
{
    if (value == editYear_)
        return;
    editYear_ = value;
    layoutSuspended_ = true;
    HideShowControl(*yearEdit_, value);
    HideShowControl(*yearUpDown_, value);
    layoutSuspended_ = false;
    UpdateControls();
}

void TkitCustomDatePanel::SetControlsSpace(int value)
{
    if (value == controlsSpace_)
        return;
    controlsSpace_ = value;
    UpdateControls();
}

// There is no early return for an equal value, because InitControls relies on this call to resolve
// the layout. controlsLayout_ keeps the choice as made, for WriteProperties, while resolvedLayout_
// is what UpdateControls places by.
void TkitCustomDatePanel::SetControlsLayout(TkitDatePanelLayout value)
{
    controlsLayout_ = value;
    resolvedLayout_ = value == TkitDatePanelLayout::dplSystemDefault
                          ? kitResolveDateLayout(Numbers::FormatSettings.ShortDateFormat)
                          : value;
    UpdateControls();
}

bool TkitCustomDatePanel::Etched() const { return monthBox_->Etched(); }

void TkitCustomDatePanel::SetEtched(bool value) { monthBox_->SetEtched(value); }

// The setter gives all three fields the same value, so the day edit can answer for them;
// FocusBorder works the same way.
bool TkitCustomDatePanel::Flat() const { return dayEdit_->Flat(); }

void TkitCustomDatePanel::SetFlat(bool value)
{
    dayEdit_->SetFlat(value);
    monthBox_->SetFlat(value);
    yearEdit_->SetFlat(value);
}

bool TkitCustomDatePanel::FocusBorder() const { return dayEdit_->FocusBorder(); }

void TkitCustomDatePanel::SetFocusBorder(bool value)
{
    dayEdit_->SetFocusBorder(value);
    monthBox_->SetFocusBorder(value);
    yearEdit_->SetFocusBorder(value);
}

std::vector<std::string> TkitCustomDatePanel::MonthNames() const { return monthBox_->Items(); }

void TkitCustomDatePanel::SetMonthNames(const std::vector<std::string>& names)
{
    monthBox_->SetItems(names);
    // The new list is matched to month_ again, so changing the names does not change the date.
    if (!InDesignMode())
        monthBox_->SetItemIndex(month_ - 1);
}

// Brings the day into the range of the current month and year and writes it back to the edit. A
// day of 31 becomes 30 in April and 28 in February 2023.
void TkitCustomDatePanel::ValidateDay()
{
    int day = 0;
    // An empty or unreadable text falls back to the last position, which has to be read before Max
    // is lowered below.
    if (!ParseInt(dayEdit_->Text(), day))
        day = dayUpDown_->Position();
    const int last = DaysInMonth(month_, Year());
    dayUpDown_->Max = last;
    // A day of 0 would make Date answer today: the day is at least 1.
    day = std::clamp(day, 1, last);
    // Writing the text can lead through DoChangeDay back into this method; the day is in range by
    // then, so the same text results.
    dayEdit_->SetText(std::to_string(day));
}

void TkitCustomDatePanel::DoChange()
{
    if (!updating_ && OnChange)
        OnChange(this);
}

// The day is corrected even during an update, but events are raised only outside one: first the
// day's own, then the general one. A handler therefore sees a day that fits its month.
void TkitCustomDatePanel::DoChangeDay(Classes::TObject* sender)
{
    ValidateDay();
    if (updating_)
        return;
    if (OnChangeDay)
        OnChangeDay(sender);
    DoChange();
}

void TkitCustomDatePanel::DoChangeMonth(Classes::TObject* sender)
{
    // No selection is index -1 and gives month 0. month_ is taken over even during an update.
    month_ = monthBox_->ItemIndex() + 1;
    if (updating_)
        return;
    // A shorter month can cut the day: going from 31 March to April leaves 30.
    ValidateDay();
    if (OnChangeMonth)
        OnChangeMonth(sender);
    DoChange();
}

void TkitCustomDatePanel::DoChangeYear(Classes::TObject* sender)
{
    // The year matters for 29 February: going from 2024 to 2023 makes it 28.
    ValidateDay();
    if (updating_)
        return;
    if (OnChangeYear)
        OnChangeYear(sender);
    DoChange();
}

// Unlike the change handlers, this one does not look at updating_ and does not raise OnChange.
void TkitCustomDatePanel::DoClickMonth(Classes::TObject* sender)
{
    ValidateDay();
    if (OnClickMonth)
        OnClickMonth(sender);
}

void TkitCustomDatePanel::DoKeyPressDay(Classes::TObject* sender, char& key)
{
    if (InState(Classes::csLoading))
        return;
    // The user's handler goes first and may replace the key, so the filter below also applies to
    // the key it leaves.
    if (OnKeyPressDay)
        OnKeyPressDay(sender, key);
    // Digits pass, and so do the control characters 1 to 31, which keeps Backspace (8) working.
    // Any other key becomes 0, which cancels it.
    if (!((key >= kFirstControlChar && key <= kLastControlChar) || (key >= '0' && key <= '9')))
        key = 0;
}

void TkitCustomDatePanel::DoKeyPressYear(Classes::TObject* sender, char& key)
{
    if (InState(Classes::csLoading))
        return;
    if (OnKeyPressYear)
        OnKeyPressYear(sender, key);
    if (!((key >= kFirstControlChar && key <= kLastControlChar) || (key >= '0' && key <= '9')))
        key = 0;
}

void TkitCustomDatePanel::EnabledChanged()
{
    ExtCtrls::TCustomPanel::EnabledChanged();
    const bool enabled = Enabled();
    for (Controls::TControl* c : {static_cast<Controls::TControl*>(dayEdit_), static_cast<Controls::TControl*>(dayUpDown_),
                                  static_cast<Controls::TControl*>(monthBox_), static_cast<Controls::TControl*>(yearEdit_),
                                  static_cast<Controls::TControl*>(yearUpDown_)})
        c->SetEnabled(enabled);
    // The up-downs are left out here: only the three text fields take the window colour, or the
    // panel's own when disabled.
    for (Controls::TControl* c : {static_cast<Controls::TControl*>(dayEdit_), static_cast<Controls::TControl*>(monthBox_),
                                  static_cast<Controls::TControl*>(yearEdit_)})
        c->SetColor(enabled ? Colors::clWindow : Color());
}

void TkitCustomDatePanel::FontChanged()
{
    ExtCtrls::TCustomPanel::FontChanged();
    // Before the constructor has made the edits there is nothing to measure or place.
    if (!dayEdit_)
        return;
    UpdateWidths();
    UpdateControls();
}

void TkitCustomDatePanel::SetTabOrder(std::vector<Controls::TWinControl*> order)
{
    tabOrder_ = std::move(order);
    // Qt links two widgets at a time, so the list is chained pair by pair: three entries make two
    // calls, first to second and second to third.
    for (size_t i = 1; i < tabOrder_.size(); ++i)
        QWidget::setTabOrder(tabOrder_[i - 1], tabOrder_[i]);
}

void TkitCustomDatePanel::UpdateControls()
{
    // SetWidth and SetHeight below can come back here through Resize; placing_ stops that second
    // run.
    if (layoutSuspended_ || placing_ || !dayEdit_)
        return;
    placing_ = true;
    try {
        // This must come before the widths are read, since the first call is what gives the edits
        // their measured widths.
        InitControls();
        const int b = BorderWidth(), s = controlsSpace_;
        const int dayGroup = editDay_ ? dayEdit_->Width() + dayUpDown_->Width() : 0;
        const int yearGroup = editYear_ ? yearEdit_->Width() + yearUpDown_->Width() : 0;
        // The rule is applied once, and not where the parent sets the width (top, bottom and
        // client alignment): there the fields share what there is.
        const Controls::TAlign align = Align();
        const bool widthHeld = align == Controls::TAlign::alTop || align == Controls::TAlign::alBottom ||
                               align == Controls::TAlign::alClient;
        const int grown = kitDatePanelMinWidth(Width(), b, s, dayGroup, yearGroup, kitScrollBarExtent());
        if (grown != Width() && !widthHeld)
            SetWidth(grown);
        // Read again, because the panel may just have grown.
        const int w = Width();
        int h = Height() - 2 * b;
        // The panel is made tall enough for the month box. With height 20, border 2 and a box of
        // 24, the inner height of 16 becomes 24 and the panel 28, which puts the box at top 2. The
        // edits stretch to the inner height, while the box keeps its own.
        if (h < monthBox_->Height()) {
            h = monthBox_->Height();
            SetHeight(h + 2 * b);
        }
        const int boxTop = (Height() - monthBox_->Height()) / 2;
        auto placeDay = [&](int editLeft) {
            if (!editDay_)
                return;
            dayEdit_->SetBounds(editLeft, b, dayEdit_->Width(), h);
            dayUpDown_->SetBounds(editLeft + dayEdit_->Width(), b, dayUpDown_->Width(), h);
        };
        auto placeYear = [&](int editLeft) {
            if (!editYear_)
                return;
            yearEdit_->SetBounds(editLeft, b, yearEdit_->Width(), h);
            yearUpDown_->SetBounds(editLeft + yearEdit_->Width(), b, yearUpDown_->Width(), h);
        };
        // Takes the two edges rather than a width, as the month box fills whatever the other
        // fields leave.
        auto placeMonth = [&](int left, int right) { monthBox_->SetBounds(left, boxTop, right - left, monthBox_->Height()); };
        auto dayRight = [&] { return dayUpDown_->Left() + dayUpDown_->Width(); };
        auto yearRight = [&] { return yearUpDown_->Left() + yearUpDown_->Width(); };
        // In each layout the day and year are placed before the month, whose edges are read from
        // them. Where the day and year are neighbours, the one at the panel's edge goes first.
        switch (resolvedLayout_) {
        case TkitDatePanelLayout::dplMDY:
            placeYear(w - b - yearGroup);
            // With width 200, no border, space 4 and groups of 40 and 54, the year starts at 146,
            // the day at 142 - 40 = 102, and the month runs from 0 to 98.
            placeDay((editYear_ ? yearEdit_->Left() - s : w - b) - dayGroup);
            placeMonth(b, editDay_ ? dayEdit_->Left() - s : editYear_ ? yearEdit_->Left() - s : w - b);
            SetTabOrder({monthBox_, dayEdit_, yearEdit_});
            break;
        case TkitDatePanelLayout::dplYMD:
            placeDay(w - b - dayGroup);
            placeYear(b);
            placeMonth(editYear_ ? yearRight() + s : b, editDay_ ? dayEdit_->Left() - s : w - b);
            SetTabOrder({yearEdit_, monthBox_, dayEdit_});
            break;
        case TkitDatePanelLayout::dplYDM:
            placeYear(b);
            placeDay(editYear_ ? yearRight() + s : b);
            // The month starts after its nearest visible neighbour: the day, else the year, else
            // the border.
            placeMonth(editDay_ ? dayRight() + s : editYear_ ? yearRight() + s : b, w - b);
            SetTabOrder({yearEdit_, dayEdit_, monthBox_});
            break;
        default:
            // Day, month, year is also the order for any value not named above.
            placeDay(b);
            placeYear(w - b - yearGroup);
            placeMonth(editDay_ ? dayRight() + s : b, editYear_ ? yearEdit_->Left() - s : w - b);
            SetTabOrder({dayEdit_, monthBox_, yearEdit_});
            break;
        }
    } catch (...) {
        placing_ = false;
        throw;
    }
    placing_ = false;
}

// Returns true for a property handled here and passes other names to the base class. Values go
// through the setters, so the controls follow at once.
bool TkitCustomDatePanel::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Date"))
        SetDate(reader.ReadFloat());
    else if (Strings::SameTextAscii(name, "ControlsSpace"))
        SetControlsSpace(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "ControlsLayout"))
        SetControlsLayout(Controls::ReadEnumProperty<TkitDatePanelLayout>(reader, kLayoutNames));
    else if (Strings::SameTextAscii(name, "EditDay"))
        SetEditDay(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "EditMonth"))
        SetEditMonth(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "EditYear"))
        SetEditYear(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Etched"))
        SetEtched(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Flat"))
        SetFlat(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "FocusBorder"))
        SetFocusBorder(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "BorderWidth"))
        SetBorderWidth(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "MonthNames.Text")) {
        std::vector<std::string> names;
        const std::string text = reader.ReadString();
        // Splits at each line break and steps over its two characters. "Jan\r\nFeb\r\n" gives Jan
        // from 0 to 3 and Feb from 5 to 8, then start is 10, the length, and the loop ends without
        // an empty last name. A last line with no break is taken as well.
        for (size_t start = 0, end; start < text.size(); start = end + 2) {
            end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            names.push_back(text.substr(start, end - start));
        }
        SetMonthNames(names);
    } else
        return ExtCtrls::TCustomPanel::ReadProperty(name, reader);
    return true;
}

// Apart from the date, a property is written only when it differs from its default, so the tests
// on Etched, Flat and FocusBorder have to agree with the values the constructor sets.
void TkitCustomDatePanel::WriteProperties(Classes::TWriter& writer) const
{
    ExtCtrls::TCustomPanel::WriteProperties(writer);
    if (BorderWidth() != 0)
        writer.WriteInteger("BorderWidth", BorderWidth());
    if (controlsSpace_ != kDefaultControlsSpace)
        writer.WriteInteger("ControlsSpace", controlsSpace_);
    // The enum value is the index into kLayoutNames, so the table must keep the order of the enum.
    if (controlsLayout_ != TkitDatePanelLayout::dplSystemDefault)
        writer.WriteIdent("ControlsLayout", kLayoutNames[static_cast<size_t>(controlsLayout_)]);
    if (!editDay_)
        writer.WriteBoolean("EditDay", false);
    if (!editMonth_)
        writer.WriteBoolean("EditMonth", false);
    if (!editYear_)
        writer.WriteBoolean("EditYear", false);
    if (Etched())
        writer.WriteBoolean("Etched", true);
    if (Flat())
        writer.WriteBoolean("Flat", true);
    if (!FocusBorder())
        writer.WriteBoolean("FocusBorder", false);
    // Names of their own only: the locale's come back by themselves.
    std::vector<std::string> localeNames;
    const QLocale locale;
    for (int m = 1; m <= kMonths; ++m)
        localeNames.push_back(QtText::FromQString(locale.monthName(m, QLocale::LongFormat)));
    const std::vector<std::string> names = MonthNames();
    // The lists are compared as a whole: one name that differs from the locale's stores them all.
    if (!names.empty() && names != localeNames) {
        std::string text;
        // Each name ends with the line break that ReadProperty splits at.
        for (const std::string& n : names)
            text += n + "\r\n";
        writer.WriteString("MonthNames.Text", text);
    }
    writer.WriteFloat("Date", GetDate());
}

}  // namespace kitControls
