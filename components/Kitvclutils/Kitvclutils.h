// The component library's application and window routines: a delay that keeps the windows
// alive, walks over an owner's components and a parent's controls, the main form's task-bar
// entry and visibility, the screen area that holds a form and the placing of forms in it, the
// running copy of the program, and icons of the desktop's icon theme.
//
// There is no separate application window here: the task-bar routines act on the main form.
// The monitors and their work areas come from the window system's screens; a running copy is
// found through its single-instance socket (framework/visual/core/InstanceGuard.h) under the
// identity "<application title>.OneInstance.", which a single-instance component with no
// identifier of its own also uses.  User-interface thread only.
//
// Sources: Kitvclutils.cpp (these routines).  Parts with a header of their own: Kitvclutils_Copy
// (one-call copies), Kitvclutils_Folders, Kitvclutils_Shell (addresses and mail) and
// Kitvclutils_Shortcuts; Kitvclconsts holds the library's messages.
//
// Decisions: docs/desktop-integration.md.
#pragma once

#include <functional>
#include <string>

#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/Graphics.h"

namespace Kitvclutils {

using TkitObjectProc = std::function<void(Classes::TObject* Sender)>;

// Lets the windows handle their events for at least Milliseconds (at least once, also for 0).
void kitDelay(unsigned Milliseconds);
// Calls Proc with each component Owner owns, in order; with a ClassFilter only with those of
// that class or a descendant.  Nothing for a null Owner or an empty Proc.
void kitForEachComponent(Classes::TComponent* Owner, const Classes::TClassInfo* ClassFilter, const TkitObjectProc& Proc);
// The same over Parent's direct child controls.
void kitForEachControl(Controls::TWinControl* Parent, const Classes::TClassInfo* ClassFilter, const TkitObjectProc& Proc);

// The main form's task-bar entry: shown, or (while the form is listed) taken out of the task
// bar.  Nothing without a main form.
void kitApplicationTaskBarButtonShow();
void kitApplicationTaskBarButtonHide();
// Task-bar entry and main form shown, or hidden.
void kitMainFormShow();
void kitMainFormHide();

// The work area (the screen without panels and docks) of the monitor that holds most of Form,
// or the nearest one; the primary work area for a null Form or when there is no monitor.
Types::TRect kitGetWorkAreaRectByForm(const Forms::TCustomForm* Form);
// The same for the monitor of the point (X, Y).
Types::TRect kitGetWorkAreaRectByPoint(int X, int Y);
// Centres Form in its work area.  Nothing for a null Form.
void kitFormCenterScreen(Forms::TCustomForm* Form);
// Centres Form over ParentForm, kept inside ParentForm's work area (left and top edges first
// when it is larger); on the screen when ParentForm is null or hidden.
void kitFormCenterForm(Forms::TCustomForm* Form, const Forms::TCustomForm* ParentForm);
// Moves Form into its work area without changing its size (left and top edges first).
void kitFormFitToScreen(Forms::TCustomForm* Form);

// The identity under which the single-instance routines find a copy of this program: the
// application's title followed by ".OneInstance.".
std::string kitApplicationInstanceIdentity();
// The socket of another running copy of Identity (of the application when empty) that
// listens, or "" when there is none (this process's own listener does not count).
std::string kitFindPrevInstance(const std::string& Identity = {});
// Asks that copy to come forward (restored when minimised, else raised); false when there is
// none.
bool kitActivatePrevInstance(const std::string& Identity = {});

// Fills LargeIcon (32 pixels) and SmallIcon (16 pixels), either of which may be null, with
// the icon theme's picture for the shell library's icon number Index (0 document, 3 folder,
// 8 hard disk, 15 computer, 31 empty waste basket and the others of the table in the source);
// an unknown number or a missing theme icon leaves them empty.  Never throws.
void kitGetShell32Icon(int Index, Graphics::TIcon* LargeIcon, Graphics::TIcon* SmallIcon);
// The theme icon name kitGetShell32Icon uses for Index, or "" for an unknown number.
std::string kitShell32IconName(int Index);

}  // namespace Kitvclutils

// The unit's shell half: folders, shortcuts, documents, addresses and mail.
#include "components/Kitvclutils/Kitvclutils_Folders.h"
#include "components/Kitvclutils/Kitvclutils_Shortcuts.h"
#include "components/Kitvclutils/Kitvclutils_Shell.h"
#include "components/Kitvclutils/Kitvclutils_Copy.h"
