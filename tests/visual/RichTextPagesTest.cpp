// The rich-text page run: pages split a long text at line boundaries, losing and repeating
// nothing, each page as full as it can be; the split does not depend on the device's
// resolution; nothing is drawn outside the rectangle; every run ends.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "framework/visual/text/RichTextPages.h"
#include "framework/visual/text/RtfReader.h"
#include "tests/common/TestPaths.h"

namespace {

// The tests cut a long generated document into pages with RichTextPages::MeasurePage and DrawPage
// and check the cuts against a line layout made without them. LongRtf supplies the text, LinesAt
// lists its lines at 96 dots to the inch, and PageStarts follows the page run by feeding each
// returned position back in as the next start. Positions are document character offsets
// throughout, so page starts and line starts compare directly. Further tests look at drawn pixels,
// an empty document, a rectangle lower than a line and a start in mid-line.
constexpr int kPrinterDpi = 300;

// Forty paragraphs of different lengths, sizes and spacing: text that needs several pages.
std::string LongRtf()
{
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Liberation Serif;}{\\f1\\fswiss Liberation Sans;}}\n";
    const char* words = "The queen angelfish keeps to the reef edge, where sponges and gorgonians give it food and shelter. ";
    for (int p = 0; p < 40; ++p) {
        // The remainders make the properties change at different rates: space after runs from 0 to
        // 180 twips, every fifth paragraph is centred, and the two fonts alternate.
        rtf += "\\pard\\sa" + std::to_string(60 * (p % 4)) + (p % 5 == 0 ? "\\qc" : "\\qj") + "\\f" + std::to_string(p % 2)
               + "\\fs" + std::to_string(18 + 4 * (p % 5)) + " {\\b " + std::to_string(p + 1) + ".} ";
        // Since 7 and 9 share no factor, any nine paragraphs in a row have all lengths from 1 to 9
        // sentences; p = 0 gives 1, p = 1 gives 8.
        for (int w = 0; w < 1 + (p * 7) % 9; ++w)
            rtf += words;
        if (p % 6 == 3)
            rtf += "\\line A second line in the same paragraph.";
        rtf += "\\par\n";
    }
    return rtf + "}";
}

struct Line {
    int start;
    double top;
    double bottom;
};

// The lines of the document laid out at a width in inches, measured independently of the
// page run: a plain layout of a copy at 96 dots to the inch.
std::vector<Line> LinesAt(const QTextDocument& doc, double widthInches)
{
    std::unique_ptr<QTextDocument> copy(doc.clone());
    // 3780 dots per metre is 96.012 to the inch, which Qt rounds to 96, so the heights come out in
    // 96ths of an inch.
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(3780);
    device.setDotsPerMeterY(3780);
    copy->documentLayout()->setPaintDevice(&device);
    copy->setUseDesignMetrics(true);
    // Qt's default margin would narrow the text and move the line breaks.
    copy->setDocumentMargin(0);
    copy->setTextWidth(widthInches * 96);
    (void)copy->documentLayout()->documentSize();
    std::vector<Line> lines;
    for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* l = b.layout();
        for (int i = 0; i < l->lineCount(); ++i) {
            const QTextLine line = l->lineAt(i);
            // A line's y counts from its block's layout, so the block's position is added to get a
            // height in the document.
            const double top = l->position().y() + line.y();
            lines.push_back({b.position() + line.textStart(), top, top + line.height()});
        }
    }
    return lines;
}

std::vector<int> PageStarts(const QTextDocument& doc, const QRect& rect, int dpi)
{
    std::vector<int> starts;
    int start = 0;
    const int end = RichTextPages::TextLength(doc);
    // The limit of 1000 ends the loop even if a page does not advance; the check after it then
    // fails, as it does if the last page overshoots the end.
    while (start < end && starts.size() < 1000) {
        starts.push_back(start);
        start = RichTextPages::MeasurePage(doc, start, rect, dpi, dpi);
    }
    EXPECT_EQ(start, end);
    return starts;
}

class PageRun : public ::testing::Test {
protected:
    void SetUp() override { (void)RtfReader::Read(LongRtf(), doc); }
    QTextDocument doc;
    // A page's text rectangle: 6.5 by 3 inches at the printer's resolution.
    const QRect rect{150, 600, 6 * kPrinterDpi + kPrinterDpi / 2, 3 * kPrinterDpi};
};

TEST_F(PageRun, SplitsAtLineBoundariesLosingAndRepeatingNothing)
{
    const std::vector<int> starts = PageStarts(doc, rect, kPrinterDpi);
    ASSERT_GE(starts.size(), 4u);
    const std::vector<Line> lines = LinesAt(doc, 6.5);
    // Three inches in the 96ths that LinesAt uses, 288, whatever the printer's resolution.
    const double pageHeight = 3.0 * 96;
    std::set<int> lineStarts;
    for (const Line& l : lines)
        lineStarts.insert(l.start);
    // Walk the lines page by page: each line belongs to exactly one page, in order.
    std::size_t li = 0;
    for (std::size_t p = 0; p < starts.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        ASSERT_TRUE(lineStarts.count(starts[p])) << "page starts inside a line, at " << starts[p];
        ASSERT_EQ(lines[li].start, starts[p]) << "a line was lost or repeated";
        // Heights on a page count from the top of its first line.
        const double top = lines[li].top;
        const int next = p + 1 < starts.size() ? starts[p + 1] : RichTextPages::TextLength(doc);
        std::size_t onPage = 0;
        while (li < lines.size() && lines[li].start < next) {
            EXPECT_LE(lines[li].bottom - top, pageHeight + 1e-6) << "a line overflows the page";
            ++li;
            ++onPage;
        }
        EXPECT_GT(onPage, 0u);
        if (li < lines.size()) {
            // The line that opens the next page, measured from this page's top, must reach below
            // the rectangle, or the page was cut too early.
            EXPECT_GT(lines[li].bottom - top, pageHeight) << "the next line would have fitted";
        }
    }
    EXPECT_EQ(li, lines.size());
}

TEST_F(PageRun, SplitDoesNotDependOnResolution)
{
    // Position, size and resolution all double, so the rectangle is still 6.5 by 3 inches (3900 by
    // 1800 dots at 600) and the starts must be identical.
    const QRect at600(rect.x() * 2, rect.y() * 2, rect.width() * 2, rect.height() * 2);
    EXPECT_EQ(PageStarts(doc, at600, 2 * kPrinterDpi), PageStarts(doc, rect, kPrinterDpi));
}

TEST_F(PageRun, DrawsInsideTheRectangleOnly)
{
    // Letter paper at a tenth of the printer's resolution keeps the images small.
    const int dpi = 60;
    // At 60 dots to the inch this is again 6.5 by 3 inches, one inch from the left edge and one
    // and a half from the top.
    const QRect text(60, 90, 390, 180);
    QImage page(510, 660, QImage::Format_RGB32);
    int start = 0;
    int pages = 0;
    while (start < RichTextPages::TextLength(doc) && pages < 100) {
        page.fill(Qt::white);
        QPainter painter(&page);
        const int next = RichTextPages::DrawPage(painter, doc, start, text, dpi, dpi);
        // Painting must be finished before the image's pixels are read.
        painter.end();
        EXPECT_GT(next, start);
        EXPECT_EQ(next, RichTextPages::MeasurePage(doc, start, text, dpi, dpi));
        start = next;
        ++pages;
        int inked = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixel(x, y) != qRgb(255, 255, 255)) {
                    // The rectangle covers x 60 to 449 and y 90 to 269. The assertion stops at the
                    // first stray pixel instead of reporting thousands.
                    ASSERT_TRUE(text.contains(x, y)) << "ink at " << x << "," << y << " on page " << pages;
                    ++inked;
                }
        EXPECT_GT(inked, 0) << "page " << pages << " is blank";
        if (pages <= 2)
            page.save(QString::fromStdString((TestPaths::OutputDir() / ("rich-text-page-" + std::to_string(pages) + ".png")).string()));
    }
    EXPECT_GE(pages, 3);
}

TEST(PageRunEdges, EmptyDocumentPrintsNothing)
{
    QTextDocument doc;
    (void)RtfReader::Read("{\\rtf1}", doc);
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    EXPECT_EQ(RichTextPages::DrawPage(painter, doc, 0, QRect(0, 0, 100, 100), 96, 96), 0);
    painter.end();
    EXPECT_EQ(RichTextPages::TextLength(doc), 0);
}

TEST(PageRunEdges, RectangleLowerThanALineStillEnds)
{
    QTextDocument doc;
    (void)RtfReader::Read("{\\rtf1\\fs48 one\\par two\\par three}", doc);
    // Three pixels cannot hold a 24-point line, so each page must take one line anyway or the run
    // would never advance. "one" and "two" take four positions each with their paragraph ends,
    // hence 0, 4 and 8.
    const QRect sliver(0, 0, 400, 3);
    const std::vector<int> starts = PageStarts(doc, sliver, 96);
    EXPECT_EQ(starts, (std::vector<int>{0, 4, 8}));
}

TEST(PageRunEdges, StartInsideALineBeginsAtThatLine)
{
    QTextDocument doc;
    (void)RtfReader::Read("{\\rtf1 alpha\\par beta\\par gamma}", doc);
    // Twenty pixels hold one line but not two. "alpha" starts at 0, "beta" at 6 and "gamma" at 11,
    // and the text ends at 16; starting at 2 still gives 6, as starting at 0 would.
    const QRect oneLine(0, 0, 400, 20);
    EXPECT_EQ(RichTextPages::MeasurePage(doc, 2, oneLine, 96, 96), 6);
    EXPECT_EQ(RichTextPages::MeasurePage(doc, 6, oneLine, 96, 96), 11);
    EXPECT_EQ(RichTextPages::MeasurePage(doc, 11, oneLine, 96, 96), 16);
}

}  // namespace
