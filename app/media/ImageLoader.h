// The image loader: turns a JPEG photo or a GIF sketch, map or diagram of the data folders into
// a bitmap that a picture takes over.  Every picture the program shows from its data folders
// comes through here (thumbnails, maps, glossary, detail window, slide-show preview, quiz, the
// picture windows).  A file that is missing or cannot be decoded is never shown as a black or
// empty picture: the picture gets a placeholder that says so and names the file, and a picture
// window is not opened for it (the user is told why instead).  User-interface thread (it
// decodes in the call).
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <memory>
#include <string>

#include "framework/visual/graphics/Graphics.h"

namespace ImageLoader {

// Decodes the picture file at path (".jpg"/".jpeg" or ".gif", or any kind TPicture reads) into
// a new bitmap; flags is kept for the callers' sake and means nothing.  An empty path, a
// missing, unreadable or damaged file gives an empty (0 x 0) bitmap, and why (words that
// follow "cannot be shown: ") in *why when why is given; never throws for them.
std::unique_ptr<Graphics::TBitmap> NViewLibLoad(const std::string& path, int flags = 0, std::string* why = nullptr);

// Loads path and hands the bitmap to picture, and OnChange tells the control to repaint.  A
// file that cannot be shown gives the picture the placeholder (PlaceholderFor); false then.
bool LoadIntoPicture(Graphics::TPicture& picture, const std::string& path);

// The picture shown in place of the file at path: dark grey, framed, "Picture not available"
// over the file's name.
std::unique_ptr<Graphics::TBitmap> PlaceholderFor(const std::string& path);

// The message for a picture that cannot be shown: "The picture PATH cannot be shown: WHY."
std::string CannotShowMessage(const std::string& path, const std::string& why);

}  // namespace ImageLoader
