// Feeds arbitrary bytes to the JPEG and GIF readers and to the picture loader that picks a
// reader by the data's first bytes.  Every failure must be an EInvalidGraphic.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/runtime/files/Streams.h"
#include "framework/visual/graphics/Graphics.h"
#include "framework/visual/graphics/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        QImage img = ImageCodecs::DecodeJpeg(data, size);
        (void)img.pixel(0, 0);
    } catch (const Graphics::EInvalidGraphic&) {
    }
    try {
        QImage img = ImageCodecs::DecodeGif(data, size);
        (void)img.pixelIndex(img.width() - 1, img.height() - 1);
    } catch (const Graphics::EInvalidGraphic&) {
    }
    try {
        Streams::TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
        Graphics::TPicture picture;
        picture.LoadFromStream(stream);
        Graphics::TBitmap bitmap;
        bitmap.Assign(picture);
    } catch (const Graphics::EInvalidGraphic&) {
    }
    return 0;
}
