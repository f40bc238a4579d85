// The image loader: turns a JPEG photo or a GIF sketch, map or diagram of the data folders into
// a bitmap that a picture takes over.  Every picture the program shows from its data folders
// comes through here (thumbnails, maps, glossary, detail window, slide-show preview, quiz).
// Callers do not test the result: a file that is missing or cannot be decoded gives an empty
// bitmap, so the control shows its background.  User-interface thread (it decodes in the call).
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <memory>
#include <string>

#include "framework/visual/graphics/Graphics.h"

namespace ImageLoader {

// Decodes the picture file at path (".jpg"/".jpeg" or ".gif", or any kind TPicture reads) into
// a new bitmap; flags is kept for the callers' sake and means nothing.  An empty path, a
// missing, unreadable or damaged file gives an empty (0 x 0) bitmap; never throws for them.
std::unique_ptr<Graphics::TBitmap> NViewLibLoad(const std::string& path, int flags = 0);

// Loads path and hands the bitmap to picture: its graphic becomes that bitmap (empty on
// failure), and OnChange tells the control to repaint.
void LoadIntoPicture(Graphics::TPicture& picture, const std::string& path);

}  // namespace ImageLoader
