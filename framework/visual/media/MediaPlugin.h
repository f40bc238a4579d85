// What the media plugin ("libpelorin-media.so", framework/visual/plugins/media) gives the
// program: the real backends, on Qt Multimedia.  MediaBackend loads it (Plugins::Interface)
// when a player first opens something, so the program starts without the media libraries.
//
// Decisions: docs/framework.md, section "Services loaded when first used".
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "framework/visual/media/MediaBackend.h"

namespace MediaPlugin {

inline constexpr const char* kFileName = "libpelorin-media.so";
// Raised whenever this interface or MediaBackend::TMediaBackend changes.
inline constexpr int kInterfaceVersion = 1;

// The program's text of a Qt string (its code page), for the messages of failures.
using TTextOf = std::string (*)(const QString& text);

struct TMediaInterface {
    // A backend of a player; pauseStops: a pause stops (PlaySound's short sounds).
    std::unique_ptr<MediaBackend::TMediaBackend> (*MakeBackend)(bool pauseStops, TTextOf textOf);
};

}  // namespace MediaPlugin
