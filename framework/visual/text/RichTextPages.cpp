#include "framework/visual/text/RichTextPages.h"

#include <algorithm>
#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "framework/visual/text/RtfReader.h"
#include "framework/runtime/core/Preconditions.h"

namespace RichTextPages {

namespace {

// The document is laid out in its own units (96 to the inch) and the painter scaled to the
// device, so that line breaks do not depend on the printer's resolution.
constexpr int kLayoutDpi = RtfReader::kDocumentPixelsPerInch;
constexpr double kMetresPerInch = 0.0254;
// Rounding slack when comparing a line's bottom with the page's.
constexpr double kFitTolerance = 1e-6;
// How far inside the page's band a line must reach to be drawn on the page (layout units).
constexpr double kEdgeSlack = 0.01;

QPaintDevice& LayoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMetre = qRound(kLayoutDpi / kMetresPerInch);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return device;
}

// What one page holds: the document laid out at the page's width, the band of it that the
// page shows (in layout units), and where the next page starts.
struct PagePlan {
    std::unique_ptr<QTextDocument> layout;
    double top = 0;
    double bottom = 0;
    double width = 0;
    int next = 0;
    bool empty = true;
};

PagePlan Plan(const QTextDocument& doc, int start, const QRect& rect, int dpiX, int dpiY)
{
    FG_REQUIRE(dpiX > 0 && dpiY > 0 && !rect.isEmpty());
    PagePlan plan;
    const int length = TextLength(doc);
    plan.next = length;
    if (start >= length || dpiX <= 0 || dpiY <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return plan;
    start = std::max(start, 0);

    plan.layout.reset(doc.clone());
    QTextDocument& copy = *plan.layout;
    copy.documentLayout()->setPaintDevice(&LayoutDevice());
    copy.setUseDesignMetrics(true);
    copy.setDocumentMargin(0);
    plan.width = static_cast<double>(rect.width()) * kLayoutDpi / dpiX;
    copy.setTextWidth(plan.width);
    (void)copy.documentLayout()->documentSize();  // lays out every block now

    const double height = static_cast<double>(rect.height()) * kLayoutDpi / dpiY;
    bool started = false;
    for (QTextBlock block = copy.findBlock(start); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!lines)
            continue;
        const double blockY = lines->position().y();
        const int blockEnd = block.position() + block.length();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const int lineStart = block.position() + line.textStart();
            const bool last = i == lines->lineCount() - 1;
            const int lineEnd = last ? blockEnd : lineStart + line.textLength();
            if (!started) {
                if (start >= lineEnd)
                    continue;
                started = true;
                plan.top = blockY + line.y();
            }
            const double lineBottom = blockY + line.y() + line.height();
            if (lineBottom - plan.top > height + kFitTolerance) {
                if (plan.empty) {
                    // Too tall for any page: show what fits of it rather than never ending.
                    plan.bottom = plan.top + height;
                    plan.empty = false;
                    plan.next = std::min(lineEnd, length);
                    return plan;
                }
                plan.next = lineStart;
                return plan;
            }
            plan.bottom = lineBottom;
            plan.empty = false;
        }
    }
    plan.next = length;
    return plan;
}

}  // namespace

int TextLength(const QTextDocument& doc)
{
    return std::max(0, doc.characterCount() - 1);
}

int MeasurePage(const QTextDocument& doc, int start, const QRect& rect, int dpiX, int dpiY)
{
    return Plan(doc, start, rect, dpiX, dpiY).next;
}

int DrawPage(QPainter& painter, const QTextDocument& doc, int start, const QRect& rect, int dpiX, int dpiY)
{
    PagePlan plan = Plan(doc, start, rect, dpiX, dpiY);
    if (plan.empty)
        return plan.next;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    painter.scale(static_cast<double>(dpiX) / kLayoutDpi, static_cast<double>(dpiY) / kLayoutDpi);
    painter.translate(0, -plan.top);
    // Only the lines of this page: the next line may overlap the last one's band.
    const QRectF band(0, plan.top, plan.width, plan.bottom - plan.top);
    painter.setClipRect(band, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext context;
    // Lines that only touch the band are the neighbouring pages' lines: leave them out of this
    // page altogether, not just out of sight (a PDF reader would still find clipped text).
    context.clip = band.adjusted(0, kEdgeSlack, 0, -kEdgeSlack);
    context.palette.setColor(QPalette::Text, Qt::black);
    plan.layout->documentLayout()->draw(&painter, context);
    painter.restore();
    return plan.next;
}

}  // namespace RichTextPages
