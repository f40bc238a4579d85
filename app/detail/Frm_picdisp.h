// The picture window: one photo, sketch or zoom map shown large in a window of its own.
// Callers create it without an owner, put a picture into Image and a caption on it, may
// size and place it, and show it; it then lives by itself: it fits its client area to the
// picture's shape when shown, grows and shrinks with '+' ('=') and '-', moves when the
// picture is dragged (the window system takes over once the mouse has moved the drag
// distance, so a double click stays the window's), maximises on a double click and restores
// on the next, closes on a right click and frees itself when closed.  The picture control
// covers the whole client area at every size, so a double click on the black around the
// picture is one on the picture.  Closing one with Ctrl held closes every picture and video
// window with the same caption (the species caption, or "Map Window").  User-interface thread
// only.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include "components/kitControls/kitControls.h"
#include "framework/visual/forms/Forms.h"

#include <optional>
#include <string>

namespace Frm_picdisp {

constexpr int kClientSize = 640;       // the client area's width and height before fitting
constexpr int kHelpContext = 302;
constexpr Cursors::TCursor kDragCursor = 4;  // the program's open hand
constexpr double kZoomIn = 1.25;
constexpr double kZoomOut = 0.8;
constexpr const char* kVideoWindowClass = "TFVideoPanel";

// The client size that shows a picture of aspect (width / height) in a client area of
// width x height: the width stays for a wide picture and the height follows; otherwise the
// width is scaled.  Both truncated.  A zero aspect (an empty picture) keeps the size.
Types::TSize FitToAspect(int width, int height, float aspect);
// The client size after a zoom key: the width scaled by factor, the height following it by
// aspect (truncated); an empty picture scales both.
Types::TSize ZoomedSize(int width, int height, float aspect, double factor);

// Where the window shows a picture of size picture in a client area of size client, at every
// size the window takes (fitted, zoomed, maximised, resized by the window manager): scaled to
// fit with its aspect ratio kept and centred, the rest of the area black.
Types::TRect PictureRect(Types::TSize picture, Types::TSize client);

// Whether the mouse, pressed at from and now at to, has moved far enough to start a drag
// (threshold in pixels, along both axes together, as Qt measures its drag distance).
bool IsDrag(Types::TPoint from, Types::TPoint to, int threshold);

class TFPictureDisplay : public Forms::TForm {
    FG_CLASS(TFPictureDisplay, TForm)
public:
    explicit TFPictureDisplay(Classes::TComponent* Owner);

    kitControls::TkitImage* Image;
    // The picture's width divided by its height, set when the window is shown (0 for an
    // empty picture).
    float Aspect = 0.0f;

    void FormShow(Classes::TObject* Sender);
    void FormKeyPress(Classes::TObject* Sender, char& Key);
    void ImageMouseDown(Classes::TObject* Sender, Controls::TMouseButton Button, Controls::TShiftState Shift, int X,
                        int Y);
    void ImageMouseMove(Classes::TObject* Sender, Controls::TShiftState Shift, int X, int Y);
    void ImageDblClick(Classes::TObject* Sender);
    void ImageMouseUp(Classes::TObject* Sender, Controls::TMouseButton Button, Controls::TShiftState Shift, int X,
                      int Y);
    void FormClose(Classes::TObject* Sender, Forms::TCloseAction& Action);

private:
    std::optional<Types::TPoint> dragFrom_;  // where the left button went down, until a drag or its release
};

// A new picture window (no owner, not shown yet) holding the picture file at path, with its
// caption; nullptr, after telling the user why in a box, when the file cannot be shown: no
// window opens on nothing.
TFPictureDisplay* NewPictureWindowFor(const std::string& path, const std::string& caption);

// Registers the class by name (program start).
void InitializeUnit();

}  // namespace Frm_picdisp
