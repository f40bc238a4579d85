// What the two shape pickers (Frm_tailshp, Frm_bodyshp) share: a modal dialog with an
// "&Unknown" and a "&Cancel" button and one picture with its name per shape, and the choice:
// a click writes the shape (glyph, caption, Tag) into a search-page button of the main window
// and closes the picker.  User-interface thread.
//
// Decisions: docs/application.md, section "The search".
#pragma once

#include <string>

#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/StdCtrls.h"

namespace ShapePickers {

class TShapePicker : public Forms::TForm {
    FG_CLASS(TShapePicker, TForm)
public:
    // A dialog window with this caption and client size (help context on it and its buttons).
    TShapePicker(Classes::TComponent* owner, const char* name, const char* caption, int clientWidth, int clientHeight);

protected:
    // The "&Unknown" (Tag 0, choosing) and "&Cancel" (closing) buttons at their left edges.
    void PlaceButtons(StdCtrls::TButton*& unknown, const char* unknownName, int unknownLeft, StdCtrls::TButton*& cancel,
                      const char* cancelName, int cancelLeft);
    // A picture with its name under it, both choosing shape tag.
    void PlaceShape(ExtCtrls::TImage*& image, const char* imageName, StdCtrls::TLabel*& label, const char* labelName,
                    int tag, int left, int top, int width, int labelWidth, int glyphResource, const std::string& text);
    // Writes the sender's shape into button (glyph glyphBase + Tag, caption captions[Tag]) and
    // closes; a Tag outside 0..count-1 changes nothing.
    void Choose(Classes::TObject* sender, Buttons::TSpeedButton* button, int glyphBase, const char* const* captions,
                int count);
    // What a click on a picture, a name or "&Unknown" does.
    virtual void ShapeClick(Classes::TObject* sender) = 0;
    virtual void CancelClick(Classes::TObject* sender) = 0;
};

}  // namespace ShapePickers
