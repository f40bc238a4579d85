/*
 * Builds the printer chooser's controls in code and links its list to the process-wide printer
 * object. Each time the window is shown the list is filled afresh and the current printer
 * selected; confirming writes the selected position back as the printer index. Cancelling writes
 * nothing, so the earlier choice stays.
 */
#include "app/printing/Frm_printer.h"

#include "app/mainwindow/Frm_main.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/graphics/Printers.h"

namespace Frm_printer {

TFPrinter* FPrinter = nullptr;

namespace {

constexpr int kClientWidth = 200, kClientHeight = 169;
constexpr int kHelpContext = 800;

}  // namespace

TFPrinter::TFPrinter(Classes::TComponent* owner) : TForm(owner)
{
    Frm_main::PrepareDialogWindow(*this, "FPrinter", "Print...", Forms::TFormBorderStyle::bsToolWindow, 0, kClientWidth,
                                  kClientHeight);
    HelpContext = kHelpContext;
    OnShow = [this](Classes::TObject* s) { FormShow(s); };

    ButtonOK = new StdCtrls::TButton(this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->SetParent(this);
    ButtonOK->SetBounds(40, 140, 75, 25);
    ButtonOK->SetCaption("OK");
    ButtonOK->SetDefault(true);
    // Closing is left to the modal result; the click handler only stores the choice.
    ButtonOK->ModalResult = Dialogs::mrOk;
    ButtonOK->OnClick = [this](Classes::TObject* s) { ButtonOKClick(s); };
    ButtonCancel = new StdCtrls::TButton(this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonCancel->SetParent(this);
    ButtonCancel->SetBounds(120, 140, 75, 25);
    ButtonCancel->SetCaption("Cancel");
    ButtonCancel->Cancel = true;
    ButtonCancel->ModalResult = Dialogs::mrCancel;
    Label1 = new StdCtrls::TLabel(this);
    Label1->setObjectName("Label1");
    Label1->SetParent(this);
    Label1->SetBounds(8, 6, 137, 13);
    Label1->SetCaption("Select the destination printer:");
    ListBoxPrinters = new ListControls::TListBox(this);
    ListBoxPrinters->setObjectName("ListBoxPrinters");
    ListBoxPrinters->SetParent(this);
    ListBoxPrinters->SetBounds(6, 25, 189, 108);
    ListBoxPrinters->HelpContext = kHelpContext;
    ListBoxPrinters->OnDblClick = [this](Classes::TObject* s) { ListBoxPrintersDblClick(s); };
}

void TFPrinter::ButtonOKClick(Classes::TObject*) { Printers::Printer().SetPrinterIndex(ListBoxPrinters->ItemIndex()); }

void TFPrinter::FormShow(Classes::TObject*)
{
    Printers::TPrinter& printer = Printers::Printer();
    std::vector<std::string> names;
    // The list keeps the printer object's order, because ButtonOKClick uses a list position
    // directly as a printer index. Sorting or filtering the names here would select the wrong
    // printer.
    for (int i = 0; i < printer.Printers().Count(); ++i)
        names.push_back(printer.Printers()[i]);
    ListBoxPrinters->SetItems(names);
    ListBoxPrinters->SetItemIndex(printer.PrinterIndex());
}

void TFPrinter::ListBoxPrintersDblClick(Classes::TObject* sender)
{
    // A double click does not pass through the OK button, so its modal result has to be set here,
    // after the choice is stored.
    ButtonOKClick(sender);
    SetModalResult(Dialogs::mrOk);
}

}  // namespace Frm_printer
