// Controls of the component library.  Each class comes as a custom class with the behaviour
// and a descendant that only publishes:
//  - TkitCustomControl, TkitGraphicControl: the bases of the library's self-drawing controls
//    (they add the About text that descendants publish and never store).
//  - TkitCustomEdit / TkitEdit: a single-line edit with text alignment and an optional flat
//    border (parent colour at rest, a sunken edge on hover and focus); EkitEdit is its
//    exception class.  TkitFlatLook is the flat look it shares with the combo box.
//  - TkitCustomComboBox / TkitComboBox: the flat combo box: flat border and button, items with
//    images, a wide list and the incremental key search.
//  - TkitCustomImageListBox / TkitImageListBox: a list box that draws its items: an image from
//    an image list beside word-wrapped text.
//  - TkitCustomGroupBox / TkitGroupBox: a group box whose caption is a check box that enables
//    the controls inside while checked.
//  - TkitCustomScrollBar / TkitScrollBar: a windowless scroll control of two arrow buttons.
//  - TkitCustomDatePanel / TkitDatePanel: a panel that edits a date in day, month and year
//    fields, ordered by a layout or the user's short date format.
//  - TkitCustomImage / TkitImage: the picture control of every photo of the program: on top
//    of TImage it draws the picture scaled into the client area with its aspect ratio kept
//    (Proportional) and centred (Center), draws a caption over the control, and can take its
//    picture from an image list.
// InitializeUnit registers the publishing and custom classes by name, so that window
// resources can create them.  User-interface thread.
//
// Sources, one idea each: kitControls.cpp (the image control, the start-up), kitControls_Edit
// (the bases, the flat look and the edit), kitControls_Combo, kitControls_Lists (image list box
// and check group box), kitControls_ScrollBar, kitControls_DatePanel, kitControls_ImageStore
// (the image control's stored properties).  The unit's folder also holds Kitgraphics (colours
// and drawing) and kitPropertyDesc (property descriptors), units of their own that the controls
// use.
//
// Decisions: docs/component-controls.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>

#include "components/kitComponents/kitComponents.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/ImgList.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace kitControls {

using Types::TRect;

class TkitCustomControl : public Controls::TCustomControl {
    FG_CLASS(TkitCustomControl, TCustomControl)
public:
    explicit TkitCustomControl(Classes::TComponent* owner) : TCustomControl(owner) {}
    // Stored nowhere and without behaviour.
    std::string About;
};

class TkitGraphicControl : public Controls::TGraphicControl {
    FG_CLASS(TkitGraphicControl, TGraphicControl)
public:
    explicit TkitGraphicControl(Classes::TComponent* owner) : TGraphicControl(owner) {}
    // Stored nowhere and without behaviour.
    std::string About;
};

// The edit's exception class (nothing raises it yet).
class EkitEdit : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// Reading order of a control.  Only bdRightToLeft mirrors the alignment.
enum class TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// Edit styles: the alignment of the text, and a multi-line window.
constexpr uint32_t ES_LEFT = 0, ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4;

// What the system version says about its edits: older systems (neither flag) align text only
// in multi-line windows.  The edits take the flags from Kitsysutils' version probe.
struct TEditSystem {
    bool Win98orHigher = true;
    bool Win2000orHigher = true;
};

// The edit styles of an edit with this alignment and reading order on this system.
uint32_t kitEditStyle(Controls::TAlignment alignment, bool rightToLeft, const TEditSystem& system);

// The three pixel rings of a flat border, from the outside in: the first is the sunken edge
// when the border is visible (drawn by DrawEdge), else a plain ring.
struct TFlatBorderRings {
    bool SunkenEdge;
    Colors::TColor Rings[3];  // Rings[0] is unused when SunkenEdge
};
// The rings of a flat border: visible (hovered or focused with FocusBorder), or at rest on a
// parent of parentColor (no parent: the button face).
TFlatBorderRings kitFlatBorderRings(bool visible, bool hasParent, Colors::TColor parentColor);
// Draws the rings along the inside of r.
void kitDrawFlatBorder(Graphics::TCanvas& canvas, const Types::TRect& r, const TFlatBorderRings& rings);
// The width of a flat border (its rings).
constexpr int kFlatBorderWidth = 3;

// The flat look that the edit and the combo box share: the switch, the pointer's hover, and the
// colours a flat control keeps aside while disabled (it shows its parent's colour then and gets
// its own back when enabled).  The control forwards its EnabledChanged, MouseEnter and
// MouseLeave here and redraws its border when told to.
class TkitFlatLook {
public:
    bool Flat() const { return flat_; }
    bool MouseInside() const { return mouseInside_; }
    // Switches control's look; false (nothing done) when value is the present look.  Toggling
    // Enabled around the switch runs the colour keeping of the old look, restoring it that of the
    // new one; an exception leaves the look and Enabled as they were.
    bool SetFlat(Controls::TControl& control, bool value);
    // The colour keeping when control's Enabled changed (nothing unless flat).
    void EnabledChanged(Controls::TControl& control);
    // The pointer entered (inside) or left the enabled control; true when the border must be
    // redrawn.
    bool SetMouseInside(const Controls::TControl& control, bool inside);
    // Draws the flat border of control along the inside of r: visible, or at rest in its parent's
    // colour.  Nothing while the control is read or destroyed.
    static void DrawBorder(Graphics::TCanvas& canvas, const Types::TRect& r, const Controls::TControl& control,
                           bool visible);

private:
    bool flat_ = false;
    bool mouseInside_ = false;
    Colors::TColor savedColor_ = Colors::clWindow;
    bool savedParentColor_ = false;
};

class TkitCustomEdit : public StdCtrls::TCustomEdit {
    FG_CLASS(TkitCustomEdit, TCustomEdit)
public:
    explicit TkitCustomEdit(Classes::TComponent* owner);

    // Stored nowhere and without behaviour.
    std::string About;

    Controls::TAlignment Alignment() const { return alignment_; }
    void SetAlignment(Controls::TAlignment value);
    bool Flat() const { return flatLook_.Flat(); }
    virtual void SetFlat(bool value);
    bool FocusBorder() const { return focusBorder_; }
    void SetFocusBorder(bool value);
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool value) { autoSelect_ = value; }
    TBiDiMode BiDiMode() const { return biDiMode_; }
    void SetBiDiMode(TBiDiMode value);
    bool UseRightToLeftAlignment() const { return biDiMode_ == TBiDiMode::bdRightToLeft; }
    // The edit styles in force (alignment, multi-line), fixed when the window was made.
    uint32_t EditStyle() const { return editStyle_; }

    // Hovered or focused, and FocusBorder.
    bool IsControlBorderVisible() const;
    bool MouseInside() const { return flatLook_.MouseInside(); }
    // The editor sits inside the flat border.
    Types::TRect ClientRect() const override;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    // Makes the window again with the present styles (alignment, frame, reading order).
    virtual void RecreateWnd();
    // Redraws the flat border (nothing unless Flat).
    virtual void UpdateNonClientArea();
    void Paint() override;
    void KeyPress(char& key) override;
    void DoEnter() override;
    void DoExit() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void EnabledChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Controls::TAlignment alignment_ = Controls::TAlignment::taLeftJustify;
    TkitFlatLook flatLook_;
    bool focusBorder_ = true;
    bool autoSelect_ = true;
    TBiDiMode biDiMode_ = TBiDiMode::bdLeftToRight;
    uint32_t editStyle_ = ES_LEFT;
};

class TkitEdit : public TkitCustomEdit {
    FG_CLASS(TkitEdit, TkitCustomEdit)
public:
    explicit TkitEdit(Classes::TComponent* owner) : TkitCustomEdit(owner) {}
};

// ---- flat combo box ----

enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
// The styles with an edit field (the others are lists).
inline bool IsEditStyle(TComboBoxStyle style)
{
    return style == TComboBoxStyle::csDropDown || style == TComboBoxStyle::csSimple;
}

// The state of an item being drawn.
using TOwnerDrawState = uint32_t;
constexpr TOwnerDrawState odSelected = 0x1, odGrayed = 0x2, odDisabled = 0x4, odChecked = 0x8, odFocused = 0x10,
                          odComboBoxEdit = 0x1000;
using TDrawItemEvent = std::function<void(Controls::TWinControl* control, int index, const Types::TRect& rect,
                                          TOwnerDrawState state)>;
using TMeasureItemEvent = std::function<void(Controls::TWinControl* control, int index, int& height)>;

// The millisecond pause after which a list's key search starts anew.
constexpr uint32_t kSearchPauseMs = 500;

class TFlatComboWidget;

class TkitCustomComboBox : public Controls::TWinControl {
    FG_CLASS(TkitCustomComboBox, TWinControl)
public:
    explicit TkitCustomComboBox(Classes::TComponent* owner);
    ~TkitCustomComboBox() override;

    // Stored nowhere and without behaviour.
    std::string About;

    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle value);
    // Replaces the items (sorted when Sorted); the selection is cleared.
    void SetItems(const std::vector<std::string>& items);
    const std::vector<std::string>& Items() const { return items_; }
    int ItemCount() const { return static_cast<int>(items_.size()); }
    void AddItem(const std::string& item);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    // -1: nothing chosen.  Setting it runs no event.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The edit field's text, or the chosen item's.
    std::string Text() const;
    // An edit style shows text as typed; a list chooses the item with this text.
    void SetText(const std::string& text);
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int value);
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int value);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int value);
    // The width of the dropped list (0: the control's width).
    int ListWidth() const { return listWidth_; }
    void SetListWidth(int value);
    bool DroppedDown() const;
    void SetDroppedDown(bool value);

    bool Flat() const { return flatLook_.Flat(); }
    void SetFlat(bool value);
    bool Etched() const { return etched_; }
    void SetEtched(bool value);
    bool FocusBorder() const { return focusBorder_; }
    void SetFocusBorder(bool value);
    ImgList::TCustomImageList* ImageList() const { return imageList_; }
    virtual void SetImageList(ImgList::TCustomImageList* value);
    bool ImageListAsIcon() const { return imageListAsIcon_; }
    void SetImageListAsIcon(bool value);
    bool AutoComplete() const { return autoComplete_; }
    void SetAutoComplete(bool value) { autoComplete_ = value; }
    bool AutoDropDown() const { return autoDropDown_; }
    void SetAutoDropDown(bool value) { autoDropDown_ = value; }
    // The text the key search matches.
    const std::string& SearchText() const { return searchText_; }

    // Hovered or focused, and FocusBorder (the control border); the button's border shows
    // when hovered or focused whatever FocusBorder says.
    bool IsControlBorderVisible() const;
    bool IsButtonBorderVisible() const;
    // The width of the drop-down button (the system's scroll-bar width).
    virtual int GetButtonWidth() const;
    // The button's area in the client rectangle.
    virtual Types::TRect GetButtonRect() const;
    // The smallest item height: the font's height plus 2 (at least 7), at least the images'.
    virtual int GetMinItemHeight() const;
    // Draws item index into rect on canvas (OnDrawItem when assigned).
    virtual void DrawItem(Graphics::TCanvas& canvas, int index, const Types::TRect& rect, TOwnerDrawState state);
    // Selects the first item beginning with s (without regard to case); see the key search.
    bool SelectItem(const std::string& s);
    // Whether items are drawn by DrawItem (owner-draw styles, an image list or OnDrawItem).
    bool IsOwnerDrawn() const;
    // The Qt box inside.
    QComboBox* Combo() const;

    Classes::TNotifyEvent OnChange, OnSelect, OnDropDown;
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    void Loaded() override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    friend class TFlatComboWidget;
    virtual void Change();
    virtual void Select();
    void KeyPress(char& key) override;
    virtual void UpdateItemHeight();
    virtual void RecreateWnd();
    void ImageListChange(Classes::TObject* sender);
    // Draws the button and the border over what the box painted.
    virtual void DrawFlat(Graphics::TCanvas& canvas);
    virtual void UpdateNonClientArea();
    void EnabledChanged() override;
    void FontChanged() override;
    void MouseEnter() override;
    void MouseLeave() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The user chose item index from the list.
    void ListChosen(int index);

private:
    void DrawButtonFlat(Graphics::TCanvas& canvas);
    void DrawButtonBorder(Graphics::TCanvas& canvas);
    void DrawControlBorder(Graphics::TCanvas& canvas);
    // The edit field's selection (both 0 for a list style).
    std::pair<int, int> EditSelection() const;
    void SetEditSelection(int start, int end);
    void SetTextQuietly(const std::string& text);
    void SetCurrentQuietly(int index);
    void RebuildItems();

    TFlatComboWidget* combo_;
    TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
    std::vector<std::string> items_;
    bool sorted_ = false;
    int dropDownCount_ = 8;
    int maxLength_ = 0;
    int itemHeight_ = 0;
    TkitFlatLook flatLook_;
    bool etched_ = false;
    bool focusBorder_ = true;
    bool updatingItemHeight_ = false;  // UpdateItemHeight is assigning ItemHeight
    int listWidth_ = 0;
    bool imageListAsIcon_ = true;
    uint32_t lastKeyTime_ = 0;  // tick count of the last search key
    bool autoComplete_ = true;
    bool autoDropDown_ = false;
    std::string searchText_;
    Graphics::TIcon scratchIcon_;
    ImgList::TChangeLink imageChangeLink_;
    ImgList::TCustomImageList* imageList_ = nullptr;
    bool syncing_ = false;  // the box changes by code: no events
    QObject* connectedEdit_ = nullptr;  // the edit field whose typing raises Change
};

class TkitComboBox : public TkitCustomComboBox {
    FG_CLASS(TkitComboBox, TkitCustomComboBox)
public:
    explicit TkitComboBox(Classes::TComponent* owner) : TkitCustomComboBox(owner) {}
};

// ---- image list box ----

// A list box whose items it draws itself: an image from an image list beside word-wrapped
// text, each item as tall as its text or its image needs (Qt draws and measures the items
// through a delegate).
class TkitCustomImageListBox : public ListControls::TListBox {
    FG_CLASS(TkitCustomImageListBox, TListBox)
public:
    explicit TkitCustomImageListBox(Classes::TComponent* owner);
    ~TkitCustomImageListBox() override;

    // Stored nowhere and without behaviour.
    std::string About;

    StdCtrls::TTextLayout ImageLayout() const { return imageLayout_; }
    void SetImageLayout(StdCtrls::TTextLayout value);
    bool ImageIndexByObject() const { return imageIndexByObject_; }
    void SetImageIndexByObject(bool value);
    int Margin() const { return margin_; }
    // A negative value becomes 0; the items are measured again.
    void SetMargin(int value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool value);
    bool ImageListAsIcon() const { return imageListAsIcon_; }
    void SetImageListAsIcon(bool value);
    ImgList::TCustomImageList* ImageList() const { return imageList_; }
    void SetImageList(ImgList::TCustomImageList* value);
    TBiDiMode BiDiMode() const { return biDiMode_; }
    void SetBiDiMode(TBiDiMode value);
    bool UseRightToLeftAlignment() const { return biDiMode_ == TBiDiMode::bdRightToLeft; }

    // The object slot of item index (0 when none was set).
    intptr_t ItemObject(int index) const;
    void SetItemObject(int index, intptr_t value);
    // The image of item index: the index itself, or the item's object slot with
    // ImageIndexByObject (-1 outside the items).
    virtual int GetRealImageIndex(int index) const;

    // Draws item index into rect on canvas (OnDrawItem when assigned).
    virtual void DrawItem(Graphics::TCanvas& canvas, int index, const Types::TRect& rect, TOwnerDrawState state);
    // The height of item index given height coming in (OnMeasureItem when assigned).
    virtual void MeasureItem(int index, int& height);

    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    // Measures and draws every item again.
    virtual void RecreateWnd();
    void ImageListChange(Classes::TObject* sender);
    void FontChanged() override;

private:
    uint32_t TextFlags() const;

    StdCtrls::TTextLayout imageLayout_ = StdCtrls::TTextLayout::tlCenter;
    bool imageIndexByObject_ = false;
    int margin_ = 2;
    int spacing_ = 4;
    bool hideSelection_ = false;
    bool imageListAsIcon_ = true;
    TBiDiMode biDiMode_ = TBiDiMode::bdLeftToRight;
    ImgList::TCustomImageList* imageList_ = nullptr;
    ImgList::TChangeLink imageChangeLink_;
    Graphics::TIcon scratchIcon_;
};

class TkitImageListBox : public TkitCustomImageListBox {
    FG_CLASS(TkitImageListBox, TkitCustomImageListBox)
public:
    explicit TkitImageListBox(Classes::TComponent* owner) : TkitCustomImageListBox(owner) {}
};

// ---- check group box ----

// Where the check box of a group box goes for a caption of this size and a box of this size.
Types::TRect kitGroupCheckBoxBounds(Types::TSize caption, Types::TSize box);

// A group box whose caption is a check box that enables the controls inside while checked.
class TkitCustomGroupBox : public ListControls::TGroupBox {
    FG_CLASS(TkitCustomGroupBox, TGroupBox)
public:
    explicit TkitCustomGroupBox(Classes::TComponent* owner);

    // Stored nowhere and without behaviour.
    std::string About;

    bool AutoDisableControls() const { return autoDisableControls_; }
    void SetAutoDisableControls(bool value);
    bool CheckBoxChecked() const { return checkBox_->Checked(); }
    void SetCheckBoxChecked(bool value);
    bool CheckBoxVisible() const { return checkBox_->Visible(); }
    void SetCheckBoxVisible(bool value);
    ListControls::TCheckBox* CheckBox() const { return checkBox_; }
    // The size of the check mark's box.
    virtual Types::TSize GetCheckBoxSize() const { return {kCheckMarkSize, kCheckMarkSize}; }
    // Puts the check box over the caption with the caption's text.
    virtual void UpdateCheckBox();
    // Enables or disables the direct children by the check box (with AutoDisableControls).
    virtual void UpdateControls();

    Classes::TNotifyEvent OnCheckBoxClick;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

    static constexpr int kCheckMarkSize = 13;

protected:
    virtual void CheckBoxClickEvent(Classes::TObject* sender);
    void Paint() override;
    void TextChanged() override;
    void FontChanged() override;

private:
    ListControls::TCheckBox* checkBox_;
    bool autoDisableControls_ = true;
};

class TkitGroupBox : public TkitCustomGroupBox {
    FG_CLASS(TkitGroupBox, TkitCustomGroupBox)
public:
    explicit TkitGroupBox(Classes::TComponent* owner) : TkitCustomGroupBox(owner) {}
};

// ---- graphic scroll bar ----

enum class TScrollBarKind { sbHorizontal, sbVertical };

// The system's scroll-bar width (and arrow-button length), from the style.
int kitScrollBarExtent();
// The size of each button along a bar of this length: half the space between the margins when
// two full buttons do not fit, 0 when there is no space; a non-zero size includes the margin.
int kitScrollButtonSize(int length, int margin, int buttonLength);
// The rectangle of the first or second button of a bar of this size and kind.
Types::TRect kitScrollButtonRect(bool first, TScrollBarKind kind, int width, int height, int margin, int size);

// A windowless scroll control of two arrow buttons: a press steps Position toward Min or Max,
// holding repeats the step on a timer while the pointer stays over the button.
class TkitCustomScrollBar : public TkitGraphicControl {
    FG_CLASS(TkitCustomScrollBar, TkitGraphicControl)
public:
    static constexpr uint32_t kDefaultTimerInterval = 100;

    explicit TkitCustomScrollBar(Classes::TComponent* owner);
    ~TkitCustomScrollBar() override;

    int Position() const { return position_; }
    void SetPosition(int value);
    int Min() const { return min_; }
    void SetMin(int value);
    int Max() const { return max_; }
    void SetMax(int value);
    TScrollBarKind Kind() const { return kind_; }
    void SetKind(TScrollBarKind value);
    bool HideButtons() const { return hideButtons_; }
    void SetHideButtons(bool value);
    int Margin() const { return margin_; }
    void SetMargin(int value);
    void SetAutoSize(bool value) override;
    bool Transparent() const { return !(ControlStyle() & Controls::csOpaque); }
    void SetTransparent(bool value);
    uint32_t TimerInterval() const;
    void SetTimerInterval(uint32_t value);
    // The length of a full arrow button (from the system by InitAutoSize).
    int ButtonLength() const { return buttonLength_; }

    // The first (toward Min) or second button's rectangle (empty when there is no room).
    virtual Types::TRect GetButtonRect(bool first) const;
    // One step of the pressed button; false at the end of the range.
    virtual bool DoPosition();
    // Which button is held, and whether it shows pressed (the pointer is over it).
    bool Pressing() const { return capturing_; }
    bool FirstButtonPressed() const { return firstButton_; }
    bool ShownPressed() const { return shownPressed_; }
    kitComponents::TkitCustomTimer& RepeatTimer() { return *repeatTimer_; }

    Classes::TNotifyEvent OnChange;

    void Loaded() override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    // Takes the button length and the bar's thickness from the system (with AutoSize).
    virtual void InitAutoSize();
    virtual void DrawButton(bool first, bool pressed);
    // A repeat tick: one step while the pointer is over the pressed button.
    virtual void OnTimer(Classes::TObject* sender);
    void Paint() override;
    void Resize() override;
    void MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void MouseMove(Controls::TShiftState shift, int x, int y) override;
    void MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;

private:
    bool InPressedButton(int x, int y) const;

    int buttonLength_ = 0;
    bool hideButtons_ = true;
    TScrollBarKind kind_ = TScrollBarKind::sbVertical;
    int margin_ = 0;
    int max_ = 100;
    int min_ = 0;
    int position_ = 0;
    kitComponents::TkitCustomTimer* repeatTimer_;
    bool firstButton_ = false;
    bool shownPressed_ = false;
    bool capturing_ = false;  // a left press on a button holds the mouse
    Types::TPoint lastMouse_{};  // where the pointer was last seen while held
};

class TkitScrollBar : public TkitCustomScrollBar {
    FG_CLASS(TkitScrollBar, TkitCustomScrollBar)
public:
    explicit TkitScrollBar(Classes::TComponent* owner) : TkitCustomScrollBar(owner) {}
};

// ---- date panel ----

enum class TkitDatePanelLayout { dplSystemDefault, dplDMY, dplMDY, dplYMD, dplYDM };

// The field order of a short date format ("M/d/yyyy" gives dplMDY); anything unrecognised
// gives dplDMY.
TkitDatePanelLayout kitResolveDateLayout(const std::string& shortDateFormat);
// The width a date panel grows to so that its month box keeps scrollWidth + 20 pixels beside
// the shown groups (dayGroup and yearGroup are 0 for hidden ones), or width when that fits.
int kitDatePanelMinWidth(int width, int border, int space, int dayGroup, int yearGroup, int scrollWidth);

// A borderless panel that edits a date in three fields: day (an edit with an up-down), month
// (a drop-down list of the month names) and year (an edit with an up-down), ordered by a
// layout or the user's short date format; the day is kept within the month's length.
class TkitCustomDatePanel : public ExtCtrls::TCustomPanel {
    FG_CLASS(TkitCustomDatePanel, TCustomPanel)
public:
    static constexpr int kDefaultControlsSpace = 8;

    explicit TkitCustomDatePanel(Classes::TComponent* owner);

    // Stored nowhere and without behaviour.
    std::string About;

    DateTimes::TDateTime Date() const { return GetDate(); }
    void SetDate(DateTimes::TDateTime value);
    int Day() const;
    void SetDay(int value);
    int Month() const { return month_; }
    void SetMonth(int value);
    int Year() const;
    void SetYear(int value);
    std::string MonthName() const;

    bool EditDay() const { return editDay_; }
    void SetEditDay(bool value);
    bool EditMonth() const { return editMonth_; }
    void SetEditMonth(bool value);
    bool EditYear() const { return editYear_; }
    void SetEditYear(bool value);
    int ControlsSpace() const { return controlsSpace_; }
    virtual void SetControlsSpace(int value);
    TkitDatePanelLayout ControlsLayout() const { return controlsLayout_; }
    virtual void SetControlsLayout(TkitDatePanelLayout value);
    // The layout in force (never dplSystemDefault).
    TkitDatePanelLayout ResolvedLayout() const { return resolvedLayout_; }
    bool Etched() const;
    void SetEtched(bool value);
    bool Flat() const;
    void SetFlat(bool value);
    bool FocusBorder() const;
    void SetFocusBorder(bool value);
    std::vector<std::string> MonthNames() const;
    void SetMonthNames(const std::vector<std::string>& names);

    TkitEdit& DayEdit() const { return *dayEdit_; }
    TkitEdit& YearEdit() const { return *yearEdit_; }
    TkitComboBox& MonthBox() const { return *monthBox_; }
    ComCtrls::TUpDown& DayUpDown() const { return *dayUpDown_; }
    ComCtrls::TUpDown& YearUpDown() const { return *yearUpDown_; }
    // The fields in tab order.
    const std::vector<Controls::TWinControl*>& TabOrderList() const { return tabOrder_; }

    Classes::TNotifyEvent OnChange, OnChangeDate, OnChangeYear, OnChangeDay, OnChangeMonth, OnClickMonth;
    Controls::TKeyPressEvent OnKeyPressDay, OnKeyPressYear;

    void Loaded() override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

    // Places the fields (see the class comment); nothing while the layout is suspended.
    virtual void UpdateControls();

protected:
    virtual void InitMonthNames();
    virtual void InitControls();
    virtual void UpdateWidths();
    // Keeps the day within 1 and the month's length.
    virtual void ValidateDay();
    virtual void DoChange();
    virtual void DoChangeDay(Classes::TObject* sender);
    virtual void DoChangeMonth(Classes::TObject* sender);
    virtual void DoChangeYear(Classes::TObject* sender);
    virtual void DoClickMonth(Classes::TObject* sender);
    virtual void DoKeyPressDay(Classes::TObject* sender, char& key);
    virtual void DoKeyPressYear(Classes::TObject* sender, char& key);
    virtual DateTimes::TDateTime GetDate() const;
    void Resize() override;
    void EnabledChanged() override;
    void FontChanged() override;

private:
    void HideShowControl(Controls::TControl& control, bool show);
    void SetTabOrder(std::vector<Controls::TWinControl*> order);

    int controlsSpace_ = kDefaultControlsSpace;
    int month_ = 1;
    bool editDay_ = true, editMonth_ = true, editYear_ = true;
    bool initialised_ = false;
    bool updating_ = true;         // the change events are held back
    bool layoutSuspended_ = false;
    bool placing_ = false;         // UpdateControls is running
    TkitDatePanelLayout controlsLayout_ = TkitDatePanelLayout::dplSystemDefault;
    TkitDatePanelLayout resolvedLayout_ = TkitDatePanelLayout::dplDMY;
    TkitComboBox* monthBox_ = nullptr;
    TkitEdit* yearEdit_ = nullptr;
    TkitEdit* dayEdit_ = nullptr;
    ComCtrls::TUpDown* dayUpDown_ = nullptr;
    ComCtrls::TUpDown* yearUpDown_ = nullptr;
    std::vector<Controls::TWinControl*> tabOrder_;
};

class TkitDatePanel : public TkitCustomDatePanel {
    FG_CLASS(TkitDatePanel, TkitCustomDatePanel)
public:
    explicit TkitDatePanel(Classes::TComponent* owner) : TkitCustomDatePanel(owner) {}
};

// Where the image control draws a picture of size picture in a client area of size client:
// stretched to it (proportional: scaled to fit with the aspect ratio kept; a picture larger
// than the area is scaled down even unstretched), centred or at the corner.  An empty picture
// takes the whole area when stretched.  Quotients are truncated from 80-bit arithmetic.
TRect kitPicturePlace(Types::TSize picture, Types::TSize client, bool stretch, bool proportional, bool center);

class TkitCustomImage : public ExtCtrls::TImage {
    FG_CLASS(TkitCustomImage, TImage)
public:
    explicit TkitCustomImage(Classes::TComponent* owner);
    ~TkitCustomImage() override;

    // Stored nowhere and without behaviour.
    std::string About;

    bool CaptionVisible() const { return captionVisible_; }
    void SetCaptionVisible(bool value);
    // The caption shows on an empty picture.
    bool CaptionWhenEmpty() const { return captionWhenEmpty_; }
    void SetCaptionWhenEmpty(bool value);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int value);
    bool ImageListAsIcon() const { return imageListAsIcon_; }
    void SetImageListAsIcon(bool value);
    ImgList::TCustomImageList* ImageList() const { return imageList_; }
    void SetImageList(ImgList::TCustomImageList* value);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool value);

    // Where the picture is drawn, in client coordinates (see the class comment).
    TRect DestRect() const override;
    // False exactly when the picture comes from the image list (it is then not stored).
    bool IsPictureStored() const;
    // Copies image ImageIndex of ImageList into Picture (nothing when the index is outside).
    virtual void SetPictureFromImageList();
    virtual void ImageListChange(Classes::TObject* sender);
    // The canvas the control draws on.
    virtual Graphics::TCanvas& GetRealCanvas() { return Canvas(); }

    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;

protected:
    void Paint() override;
    void PictureChanged(Classes::TObject* sender) override;
    bool PictureCoversControl() const override;
    void TextChanged() override;

private:
    void PaintCaption();

    bool drawingProportional_ = false;  // inside Paint, drawing in proportional mode
    bool captionWhenEmpty_ = true;
    bool captionVisible_ = false;
    int imageIndex_ = 0;
    ImgList::TChangeLink imageChangeLink_;
    bool imageListAsIcon_ = true;
    bool proportional_ = false;
    ImgList::TCustomImageList* imageList_ = nullptr;
};

class TkitImage : public TkitCustomImage {
    FG_CLASS(TkitImage, TkitCustomImage)
public:
    explicit TkitImage(Classes::TComponent* owner) : TkitCustomImage(owner) {}

    // Stored forms read and write the published properties: the control's common ones (bounds,
    // Caption, Enabled, Visible, Align, ShowHint...), then AutoSize, CaptionVisible,
    // CaptionWhenEmpty, Center, Font (Name, Height or Size, Color, Style; Charset is read and
    // ignored), ImageIndex, ImageListAsIcon, IncrementalDisplay, ParentFont, Proportional,
    // Stretch and Transparent, each written when it differs from its default.  About is read and never written.  The
    // picture's data and the references (ImageList, PopupMenu) are not stored.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
};

// The item list of a stored form's "Items.Text": each item followed by CR LF, and back (CR LF,
// CR or LF end an item).
std::string kitJoinItemLines(const std::vector<std::string>& items);
std::vector<std::string> kitSplitItemLines(const std::string& text);

// Puts value into an image-list slot of owner: the change link and the free notification move
// from the old list to the new one.  False (nothing done) when value is already there.
bool kitReplaceImageList(ImgList::TCustomImageList*& slot, ImgList::TCustomImageList* value,
                         ImgList::TChangeLink& link, Classes::TComponent* owner);

// Registers the unit's classes by name (program start).
void InitializeUnit();

}  // namespace kitControls
