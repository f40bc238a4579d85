/*
 * Plays one sound at a time through a lazily made media backend and tracks its state in a single
 * shared channel. PlaySound stops the old sound, opens the new one and starts it; the backend's
 * end and failure events come back through Finished, which repeats a loop or marks the channel
 * idle. A synchronous call runs a nested event loop until Finished quits it, so other events are
 * handled during the wait.
 */
#include "framework/visual/MMSystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <memory>

#include "framework/visual/MediaBackend.h"

namespace MMSystem {

namespace {

// The one sound channel.  Its backend is made on first use and again after a new backend
// factory was installed; it goes before the application object does.
struct TSoundChannel {
    std::unique_ptr<MediaBackend::TMediaBackend> Backend;
    int Generation = -1;
    bool Playing = false;
    bool Loop = false;
    QEventLoop* Waiting = nullptr;  // a synchronous call waits for the end
};

TSoundChannel& Channel()
{
    static TSoundChannel channel;
    return channel;
}

void FreeChannel()
{
    Channel().Backend.reset();
    Channel().Playing = false;
}

void Finished()
{
    TSoundChannel& c = Channel();
    if (c.Loop && c.Playing) {
        c.Backend->Play();
        return;
    }
    c.Playing = false;
    if (c.Waiting)
        c.Waiting->quit();
}

MediaBackend::TMediaBackend& Backend()
{
    TSoundChannel& c = Channel();
    if (!c.Backend || c.Generation != MediaBackend::FactoryGeneration()) {
        // The static makes the registration happen once, however often the backend is replaced.
        static const bool cleanupRegistered = [] {
            qAddPostRoutine(FreeChannel);
            return true;
        }();
        (void)cleanupRegistered;
        c.Backend.reset();
        c.Playing = false;
        c.Backend = MediaBackend::MakeBackend(MediaBackend::TBackendRole::Sound);
        c.Generation = MediaBackend::FactoryGeneration();
        // A failure clears Loop before finishing, otherwise Finished would start the failing sound
        // again and again.
        c.Backend->SetEvents({[] { Finished(); }, [](const std::string&) {
                                  Channel().Loop = false;
                                  Finished();
                              },
                              nullptr});
    }
    return *c.Backend;
}

bool Exists(const std::string& path)
{
    return QFile::exists(QFile::decodeName(QByteArray::fromStdString(path)));
}

}  // namespace

std::string WaveResourcePath(const std::string& name) { return kWaveResourcePrefix + name + kWaveResourceSuffix; }

bool PlaySound(const std::string& sound, uint32_t flags)
{
    // Must come before Playing is tested, since replacing the backend resets it.
    MediaBackend::TMediaBackend& backend = Backend();
    TSoundChannel& c = Channel();
    if (sound.empty()) {
        c.Playing = c.Loop = false;
        backend.Stop();
        return true;
    }
    if ((flags & SND_NOSTOP) && c.Playing)
        return false;
    // SND_RESOURCE has two bits set, so the whole mask is compared; 0x00000004 alone does not
    // select a resource.
    const bool resource = (flags & SND_RESOURCE) == SND_RESOURCE;
    const std::string path = resource ? WaveResourcePath(sound) : sound;
    // Tested before anything is stopped, so a missing sound leaves the current one playing.
    if (!Exists(path))
        return false;
    // Cleared before Stop so that an end reported during the switch cannot make Finished restart
    // the old loop.
    c.Playing = false;
    backend.Stop();
    backend.Open(path);
    // Looping needs SND_ASYNC because a synchronous wait for a repeating sound would not end.
    c.Loop = (flags & SND_LOOP) && (flags & SND_ASYNC);
    // Set before Play so that an end reported from inside Play is not overwritten; the test below
    // then skips the wait.
    c.Playing = true;
    backend.Play();
    if (!(flags & SND_ASYNC)) {
        QEventLoop wait;
        c.Waiting = &wait;
        if (c.Playing)
            wait.exec();
        c.Waiting = nullptr;
    }
    return true;
}

bool PlaySound(int resource, uint32_t flags) { return PlaySound(std::to_string(resource), flags | SND_RESOURCE); }

bool SoundPlaying() { return Channel().Playing; }

}  // namespace MMSystem
