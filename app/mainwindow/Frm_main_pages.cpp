// What the main window's pages share when they are built: the text pages' layout, the tool
// pages' order, and the labels widened to their text.  Each page builds its own controls
// (positions Left, Top, Width, Height in the parent's client coordinates); where a page's list
// gives no position the layout is ours (docs/layout-choices.md).
#include "app/mainwindow/Frm_main.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "app/mainwindow/WindowLayout.h"

#include "framework/visual/graphics/Colors.h"
#include "framework/visual/text/QtText.h"

#include <type_traits>

namespace Frm_main {

namespace {

using Types::TRect;
using Controls::TWinControl;

constexpr Colors::TColor kTitleRed = Colors::RGB(128, 0, 0);  // the text pages' titles
constexpr int kPageTitleHeight = -16;
constexpr int kItemTextMargin = 1;  // a choice list's text from its field's edges, each side

using WindowLayout::Place;
using WindowLayout::B;
using WindowLayout::BoldOf;


// Our font runs a little wider than the one the positions were made for: a label whose text
// does not fit grows away from the control it names (a right-aligned one to the left).
void FitLabel(TLabel* label)
{
    if (label->WordWrap())
        return;  // wrapped text runs down, not across
    const int text = QFontMetrics(label->Font().ToQFont()).horizontalAdvance(QtText::ToQString(label->Caption())) + 1;
    if (text <= label->Width())
        return;
    if (label->Alignment() == Controls::TAlignment::taRightJustify)
        label->SetBounds(label->Left() + label->Width() - text, label->Top(), text, label->Height());
    else
        label->SetWidth(text);
}

// The widest item of a choice list in font.
int WidestItem(const QComboBox& box, const QFont& font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (int i = 0; i < box.count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box.itemText(i)));
    return widest;
}

// The width a choice list of width x height shows its chosen item's text in: its field left
// of the arrow, less the style's margin around the text.
int ItemRoom(const QComboBox& box, int width, int height)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.rect = QRect(0, 0, width, height);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    return field.width() - 2 * kItemTextMargin;
}

// No item's text may hide under its list's arrow: a list whose longest item does not fit
// takes our font's narrow cut, and grows to the right by what is still missing, as far as its
// parent has room.  (An editable list's text is an edit of its own, which ends before the
// arrow and scrolls.)
void FitChoiceList(ListControls::TComboBox* list)
{
    const QComboBox& box = *list->Combo();
    if (box.isEditable())
        return;
    const int room = ItemRoom(box, list->Width(), list->Height());
    if (WidestItem(box, list->Font().ToQFont()) <= room)
        return;
    Graphics::TFont narrow = list->Font();
    narrow.Name = kNarrowFontName;
    list->SetFont(narrow);
    const int missing = WidestItem(box, narrow.ToQFont()) - room;
    const int spare = list->Parent() ? list->Parent()->ClientWidth() - list->Left() - list->Width() : 0;
    if (missing > 0)
        list->SetWidth(list->Width() + std::min(missing, std::max(spare, 0)));
}

// Fits one control's text, or the controls inside it (not past a tab sheet when sheets is
// false).
void FitText(Controls::TControl* control, bool sheets)
{
    if (auto* label = dynamic_cast<TLabel*>(control)) {
        FitLabel(label);
    } else if (auto* list = dynamic_cast<ListControls::TComboBox*>(control)) {
        FitChoiceList(list);
    } else if (sheets || dynamic_cast<ComCtrls::TTabSheet*>(control) == nullptr) {
        if (auto* inner = dynamic_cast<TWinControl*>(control))
            for (int i = 0; i < inner->ControlCount(); ++i)
                FitText(inner->Controls(i), sheets);
    }
}

}  // namespace

void FitTexts(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i)
        FitText(parent->Controls(i), true);
}

void FitTextsOutsideSheets(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i)
        FitText(parent->Controls(i), false);
}

RichEdit::TRichEdit* TFMain::TextPage(ComCtrls::TTabSheet* sheet, const char* editName, const char* printName,
                                      TButton** printButton)
{
    TLabel* title = Place<TLabel>(this, sheet, nullptr, B(6, 6, 440, 20), sheet->Caption());
    Graphics::TFont f = BoldOf(Font());
    f.Height = kPageTitleHeight;
    f.Color = kTitleRed;
    title->SetFont(f);
    *printButton = Place<TButton>(this, sheet, printName, B(532, 3, 76, 25), "Print", "Prints the current page");
    (*printButton)->OnClick = [this](Classes::TObject* s) { ButtonPrintTextualPage(s); };
    auto* edit = Place<RichEdit::TRichEdit>(this, sheet, editName, B(4, 32, 604, 338));
    edit->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    return edit;
}

}  // namespace Frm_main
