/*
 * Decodes a picture file through Graphics::TPicture and reports failure as an empty bitmap plus a
 * reason, not as an exception the caller must catch. LoadIntoPicture runs that decode first and
 * tests the result for emptiness; a failed decode leads to PlaceholderFor, which draws its picture
 * from the path alone and does not open the file. No state is kept between calls.
 */
#include "app/media/ImageLoader.h"

#include "app/media/MediaFiles.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <filesystem>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/text/QtText.h"

namespace ImageLoader {

namespace {

// The placeholder: the detail window's picture size, so that it fills the picture controls
// as a photo does; grey enough to be told from a dark photo, with a lighter frame.
constexpr int kPlaceholderWidth = 320, kPlaceholderHeight = 240;
constexpr QRgb kPlaceholderFace = qRgb(64, 64, 64), kPlaceholderInk = qRgb(224, 224, 224);
constexpr int kPlaceholderFrame = 6, kPlaceholderMargin = 16;
constexpr int kTitlePointSize = 16, kNamePointSize = 11;
constexpr const char* kPlaceholderTitle = "Picture not available";
constexpr const char* kFontFamily = "Liberation Sans";

}  // namespace

std::unique_ptr<Graphics::TBitmap> NViewLibLoad(const std::string& path, int /*flags*/, std::string* why)
{
    auto bitmap = std::make_unique<Graphics::TBitmap>();
    // Hands back a new empty bitmap, so nothing a broken-off copy left in the local one reaches
    // the caller.
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return std::make_unique<Graphics::TBitmap>();
    };
    // Asked before decoding, so that a missing or forbidden file is explained in these words and
    // not in the decoder's.
    if (std::optional<std::string> unreadable = MediaFiles::WhyUnreadable(path))
        return fail(*unreadable);
    try {
        Graphics::TPicture picture;
        picture.LoadFromFile(path);
        if (const Graphics::TGraphic* graphic = picture.Graphic(); graphic && !graphic->Empty())
            graphic->CopyToBitmap(*bitmap);
        else
            return fail("it holds no picture");
    } catch (const Exceptions::Exception& e) {
        return fail(e.what());
    }
    // Cleared on success, so that a string reused over several loads does not keep an older
    // reason.
    if (why)
        why->clear();
    return bitmap;
}

std::unique_ptr<Graphics::TBitmap> PlaceholderFor(const std::string& path)
{
    QImage image(kPlaceholderWidth, kPlaceholderHeight, QImage::Format_RGB32);
    image.fill(kPlaceholderFace);
    {
        QPainter p(&image);
        p.setPen(QPen(QColor(kPlaceholderInk), 1));
        // A one-pixel outline covers one pixel more than the rectangle's width: 320 - 12 - 1 = 307
        // spans columns 6 to 313 and leaves 6 free on both sides.
        p.drawRect(QRect(kPlaceholderFrame, kPlaceholderFrame, kPlaceholderWidth - 2 * kPlaceholderFrame - 1,
                         kPlaceholderHeight - 2 * kPlaceholderFrame - 1));
        const QRect text(kPlaceholderMargin, kPlaceholderMargin, kPlaceholderWidth - 2 * kPlaceholderMargin,
                         kPlaceholderHeight - 2 * kPlaceholderMargin);
        QFont title(kFontFamily);
        title.setPointSize(kTitlePointSize);
        title.setBold(true);
        p.setFont(title);
        p.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignHCenter | Qt::AlignBottom, kPlaceholderTitle);
        QFont name(kFontFamily);
        name.setPointSize(kNamePointSize);
        p.setFont(name);
        const QString file = QtText::ToQtFileName(std::filesystem::path(path).filename().string());
        // The name starts where the title's half ends; it may break anywhere because a file name
        // need not contain spaces.
        p.drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                   file);
    }
    auto bitmap = std::make_unique<Graphics::TBitmap>();
    bitmap->SetImage(image);
    return bitmap;
}

bool LoadIntoPicture(Graphics::TPicture& picture, const std::string& path)
{
    std::unique_ptr<Graphics::TBitmap> bitmap = NViewLibLoad(path);
    // Must be read before the next line, which moves the bitmap away.
    const bool loaded = !bitmap->Empty();
    picture.SetGraphic(loaded ? std::move(bitmap) : PlaceholderFor(path));
    return loaded;
}

std::string CannotShowMessage(const std::string& path, const std::string& why)
{
    return "The picture " + QtText::FileNameText(path) + " cannot be shown: " + why + ".";
}

}  // namespace ImageLoader
