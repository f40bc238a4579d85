// Printing services shared by every print command.  For now the abort window of a print job:
// TAbortDialog, a small always-on-top window whose "&Cancel" sets Aborted.  Made once at
// start-up (AbortDialog); user-interface thread.
#pragma once

#include <cstdint>

#include "framework/visual/Forms.h"
#include "framework/visual/StdCtrls.h"

namespace PrnUtils {

class TAbortDialog : public Forms::TForm {
    FG_CLASS(TAbortDialog, TForm)
public:
    explicit TAbortDialog(Classes::TComponent* owner);

    // Asks the running job to stop.
    void btnCancelClick(Classes::TObject* sender);

    StdCtrls::TButton* btnCancel;
    int32_t Aborted = 0;  // 1 once Cancel was pressed
};

extern TAbortDialog* AbortDialog;

}  // namespace PrnUtils
