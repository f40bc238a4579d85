// What the main window's pages share when they are built: the text pages' layout, the tool
// pages' order, and the labels widened to their text.  Each page builds its own controls
// (positions Left, Top, Width, Height in the parent's client coordinates); where a page's list
// gives no position the layout is ours (docs/layout-choices.md).
#include "app/mainwindow/Frm_main.h"

#include <QFontMetrics>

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

}  // namespace

void FitLabels(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        if (auto* label = dynamic_cast<TLabel*>(parent->Controls(i)))
            FitLabel(label);
        else if (auto* inner = dynamic_cast<TWinControl*>(parent->Controls(i)))
            FitLabels(inner);
    }
}

void FitLabelsOutsideSheets(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        Controls::TControl* control = parent->Controls(i);
        if (auto* label = dynamic_cast<TLabel*>(control))
            FitLabel(label);
        else if (dynamic_cast<ComCtrls::TTabSheet*>(control) == nullptr)
            if (auto* inner = dynamic_cast<TWinControl*>(control))
                FitLabelsOutsideSheets(inner);
    }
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
