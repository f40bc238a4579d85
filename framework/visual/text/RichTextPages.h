// The rich-text page run: prints a document over as many pages as it needs, one rectangle at
// a time.  Each call lays the document out at the rectangle's width for the device's
// resolution, draws the whole lines that fit from a start position down, and says where the
// next page starts.  Printing code calls it between starting and ending a print job; tests call
// it on an image.  Runs on the thread that owns the document.
//
// Decisions: docs/framework.md, section "Rich text".
#pragma once

#include <QRect>

class QPainter;
class QTextDocument;

namespace RichTextPages {

// The position after the document's last character: a run is over when a page returns it.
int TextLength(const QTextDocument& doc);

// Draws the lines of doc from position start (the start of a line, as returned by the
// previous page) that fit whole into rect, in device pixels of a device with dpiX x dpiY
// dots to the inch.  Returns the position of the first line not drawn, or TextLength(doc)
// when the rest fitted.  A line taller than rect is drawn cut to it, so every call advances
// and a run always ends.  Nothing is drawn outside rect.
// REQUIRES: dpiX > 0, dpiY > 0, and rect not empty; painter active.
int DrawPage(QPainter& painter, const QTextDocument& doc, int start, const QRect& rect, int dpiX, int dpiY);

// Where DrawPage would stop, without drawing: the position of the first line that does not fit.
int MeasurePage(const QTextDocument& doc, int start, const QRect& rect, int dpiX, int dpiY);

}  // namespace RichTextPages
