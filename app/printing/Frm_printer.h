// The printer chooser: a small dialog listing the printers; OK (or a double click) makes the
// chosen one current.  Every print command shows it modally first.  Made once at start-up
// (FPrinter); user-interface thread.
//
// Decisions: docs/printing.md, section "Printing services".
#pragma once

#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_printer {

class TFPrinter : public Forms::TForm {
    FG_CLASS(TFPrinter, TForm)
public:
    explicit TFPrinter(Classes::TComponent* owner);

    // Makes the selected entry the printer object's current printer (none selected: the
    // default); the button's modal result then closes the window.
    void ButtonOKClick(Classes::TObject* sender);
    // Fills the list with the printer object's printers and selects the current one.
    void FormShow(Classes::TObject* sender);
    // OK on the entry clicked.
    void ListBoxPrintersDblClick(Classes::TObject* sender);

    StdCtrls::TButton* ButtonOK;
    StdCtrls::TButton* ButtonCancel;
    StdCtrls::TLabel* Label1;
    ListControls::TListBox* ListBoxPrinters;
};

extern TFPrinter* FPrinter;

}  // namespace Frm_printer
