// What the media plugin ("libpelorin-media.so", framework/visual/plugins/media) gives the
// program: the real backends, on Qt Multimedia.  MediaBackend loads it (Plugins::Interface)
// when a player first opens something, so the program starts without the media libraries.
//
// Decisions: docs/framework.md, section "Services loaded when first used".
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "framework/visual/media/MediaBackend.h"

namespace MediaPlugin {

inline constexpr const char* kFileName = "libpelorin-media.so";
// Raised whenever this interface or MediaBackend::TMediaBackend changes.
inline constexpr int kInterfaceVersion = 1;

// The program's text of a Qt string (its code page), for the messages of failures.
using TTextOf = std::string (*)(const QString& text);

// How a backend reports to its player: report runs from the event loop of context's thread,
// unless generation (the backend's count of files opened) has moved on by then, or context
// has gone.
inline void PostUnlessReplaced(QObject& context, const int& generation, std::function<void()> report)
{
    const int posted = generation;
    QMetaObject::invokeMethod(
        &context,
        [&generation, posted, report = std::move(report)] {
            if (generation == posted)
                report();
        },
        Qt::QueuedConnection);
}

struct TMediaInterface {
    // A backend of a player; pauseStops: a pause stops (PlaySound's short sounds).
    std::unique_ptr<MediaBackend::TMediaBackend> (*MakeBackend)(bool pauseStops, TTextOf textOf);
};

}  // namespace MediaPlugin
