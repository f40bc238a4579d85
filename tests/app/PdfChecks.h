// What a printed page holds, read back with poppler-utils as a user's tools read it: the
// pictures it carries (pdfimages), where they stand on the page (pdftohtml's image boxes), and
// the page as pixels (pdftoppm); and how far two pictures are apart, for pictures that went
// through the PDF's JPEG compression.
#pragma once

#include "framework/visual/graphics/Printers.h"
#include "tests/common/TestCommands.h"

#include <QImage>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace PdfChecks {

// Gives every name a printout of target may take a file of its own (holding its number), so
// that a job to the PDF entry fails once drawn, when it is put in place.
inline void TakeEveryPrintoutName(const std::string& target)
{
    for (int n = 1; n <= Printers::kMostPrintoutNames; ++n)
        std::ofstream(Printers::PrintoutName(target, n)) << n;
}

// The pictures of page 1 of pdf in the order it draws them, written as PNG files into folder.
inline std::vector<QImage> Pictures(const std::string& pdf, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::string prefix = (folder / "picture").string();
    TestCommands::RunCommand("pdfimages -f 1 -l 1 -png " + TestCommands::ShellQuote(pdf) + " " +
                             TestCommands::ShellQuote(prefix) + " 2>/dev/null");
    std::vector<QImage> pictures;
    for (int n = 0;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "-%03d.png", n);
        const QImage image(QString::fromStdString(prefix + name));
        if (image.isNull())
            break;
        pictures.push_back(image.convertToFormat(QImage::Format_RGB32));
    }
    return pictures;
}

// Where the pictures of page 1 stand, in pixels of a rendering at dpi (Render), in drawing order.
inline std::vector<QRect> PictureBoxes(const std::string& pdf, const std::filesystem::path& folder, int dpi)
{
    std::filesystem::create_directories(folder);
    const double zoom = dpi / 72.0;
    // pdftohtml writes the pictures beside its output: it runs in the folder.
    const std::string command = "cd " + TestCommands::ShellQuote(folder.string()) +
                                " && pdftohtml -q -xml -stdout -f 1 -l 1 -zoom " + std::to_string(zoom) + " " +
                                TestCommands::ShellQuote(pdf) + " boxes";
    const std::string xml = TestCommands::RunCommand(command).Output;
    std::vector<QRect> boxes;
    std::istringstream lines(xml);
    for (std::string line; std::getline(lines, line);) {
        int top = 0, left = 0, width = 0, height = 0;
        if (std::sscanf(line.c_str(), "<image top=\"%d\" left=\"%d\" width=\"%d\" height=\"%d\"", &top, &left, &width,
                        &height) == 4)
            boxes.emplace_back(left, top, width, height);
    }
    return boxes;
}

// Page 1 rendered at dpi.
inline QImage Render(const std::string& pdf, const std::filesystem::path& folder, int dpi)
{
    std::filesystem::create_directories(folder);
    const std::string prefix = (folder / "page").string();
    TestCommands::RunCommand("pdftoppm -f 1 -l 1 -r " + std::to_string(dpi) + " -png -singlefile " +
                             TestCommands::ShellQuote(pdf) + " " + TestCommands::ShellQuote(prefix));
    return QImage(QString::fromStdString(prefix + ".png")).convertToFormat(QImage::Format_RGB32);
}

// The mean difference of a and b per colour channel (0 to 255), b scaled to a's size first.
inline double MeanDifference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y =
        b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// Whether the pixel at p of page is ink (close to black).
inline bool Dark(const QImage& page, QPoint p)
{
    constexpr int kDark = 96;
    return page.rect().contains(p) && qGray(page.pixel(p)) < kDark;
}

}  // namespace PdfChecks
