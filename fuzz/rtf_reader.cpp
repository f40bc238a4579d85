// Fuzz target: arbitrary bytes to the RTF reader, then a page of the result measured at a
// small width, so that the document it builds is also laid out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QGuiApplication>
#include <QRect>
#include <QTextDocument>

#include "framework/visual/text/RichTextPages.h"
#include "framework/visual/text/RtfReader.h"

namespace {

// Laying out is slower than reading; larger inputs are only read.
constexpr std::size_t kMaxLaidOutInput = 64 * 1024;
constexpr int kPageDpi = 96;
const QRect kPage(0, 0, 300, 400);

void EnsureApplication()
{
    static QGuiApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "rtf_reader";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureApplication();
    QTextDocument doc;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RtfReader::TReadReport report = RtfReader::Read(bytes, doc);
    if (report.repaired && report.problem.empty())
        std::abort();  // a mended read must say what it mended
    if (size <= kMaxLaidOutInput) {
        const int next = RichTextPages::MeasurePage(doc, 0, kPage, kPageDpi, kPageDpi);
        if (next < 0 || next > RichTextPages::TextLength(doc))
            std::abort();
        if (RichTextPages::TextLength(doc) > 0 && next == 0)
            std::abort();  // every page advances
    }
    return 0;
}
