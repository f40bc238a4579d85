#include "app/media/ImageLoader.h"

#include "framework/runtime/core/Exceptions.h"

namespace ImageLoader {

std::unique_ptr<Graphics::TBitmap> NViewLibLoad(const std::string& path, int /*flags*/)
{
    auto bitmap = std::make_unique<Graphics::TBitmap>();
    if (path.empty())
        return bitmap;
    try {
        Graphics::TPicture picture;
        picture.LoadFromFile(path);
        if (const Graphics::TGraphic* graphic = picture.Graphic(); graphic && !graphic->Empty())
            graphic->CopyToBitmap(*bitmap);
    } catch (const Exceptions::Exception&) {
        // A missing or damaged picture shows as the control's background; the callers test nothing.
        bitmap = std::make_unique<Graphics::TBitmap>();
    }
    return bitmap;
}

void LoadIntoPicture(Graphics::TPicture& picture, const std::string& path)
{
    picture.SetGraphic(NViewLibLoad(path));
}

}  // namespace ImageLoader
