#include "app/PrnUtils.h"

#include "app/Frm_main.h"

namespace PrnUtils {

TAbortDialog* AbortDialog = nullptr;

namespace {

constexpr int kClientWidth = 174, kClientHeight = 98;

}  // namespace

TAbortDialog::TAbortDialog(Classes::TComponent* owner) : TForm(owner)
{
    setObjectName("AbortDialog");
    SetFont(Frm_main::WindowFont());
    SetCaption("Printing");
    SetBorderStyle(Forms::TFormBorderStyle::bsDialog);
    SetBorderIcons(Forms::biMaximize);
    SetFormStyle(Forms::TFormStyle::fsStayOnTop);
    Position = Forms::TPosition::poScreenCenter;
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    btnCancel = new StdCtrls::TButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->SetParent(this);
    btnCancel->SetBounds(48, 32, 75, 25);
    btnCancel->SetCaption("&Cancel");
    btnCancel->SetDefault(true);
    btnCancel->OnClick = [this](Classes::TObject* s) { btnCancelClick(s); };
}

void TAbortDialog::btnCancelClick(Classes::TObject*) { Aborted = 1; }

}  // namespace PrnUtils
