/*
 * Builds the small window for a print job, whose Cancel button only raises the Aborted flag: the
 * window stays open, and the job has to read the flag and stop by itself.
 */
#include "app/PrnUtils.h"

#include "app/Frm_main.h"

namespace PrnUtils {

TAbortDialog* AbortDialog = nullptr;

namespace {

constexpr int kClientWidth = 174, kClientHeight = 98;

}  // namespace

TAbortDialog::TAbortDialog(Classes::TComponent* owner) : TForm(owner)
{
    Frm_main::PrepareDialogWindow(*this, "AbortDialog", "Printing", Forms::TFormBorderStyle::bsDialog, Forms::biMaximize,
                                  kClientWidth, kClientHeight);
    SetFormStyle(Forms::TFormStyle::fsStayOnTop);
    btnCancel = new StdCtrls::TButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->SetParent(this);
    btnCancel->SetBounds(48, 32, 75, 25);
    btnCancel->SetCaption("&Cancel");
    // Makes Enter press Cancel as well.
    btnCancel->SetDefault(true);
    btnCancel->OnClick = [this](Classes::TObject* s) { btnCancelClick(s); };
}

// The flag stays 1 until other code clears it.
void TAbortDialog::btnCancelClick(Classes::TObject*) { Aborted = 1; }

}  // namespace PrnUtils
