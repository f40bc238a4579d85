#include "framework/visual/media/MMSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/visual/media/MediaBackend.h"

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
    std::unique_ptr<QTemporaryFile> MemoryWave;  // the wave from memory that the backend has open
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
    Channel().MemoryWave.reset();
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
        static const bool cleanupRegistered = [] {
            qAddPostRoutine(FreeChannel);
            return true;
        }();
        (void)cleanupRegistered;
        c.Backend.reset();
        c.Playing = false;
        c.Backend = MediaBackend::MakeBackend(MediaBackend::TBackendRole::Sound);
        c.Generation = MediaBackend::FactoryGeneration();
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

// The RIFF header of a wave: "RIFF", the length of what follows (32-bit little-endian), "WAVE".
constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kRiffLengthOffset = 4, kRiffFormOffset = 8;
constexpr char kRiffTag[] = "RIFF", kWaveTag[] = "WAVE";
constexpr size_t kTagSize = 4;

// The bytes of the wave that starts data (its RIFF length, cut to what is there); empty when
// data is not a wave.
std::span<const uint8_t> WaveBytes(std::span<const uint8_t> data)
{
    if (data.size() < kRiffHeaderSize || std::memcmp(data.data(), kRiffTag, kTagSize) != 0 ||
        std::memcmp(data.data() + kRiffFormOffset, kWaveTag, kTagSize) != 0)
        return {};
    uint64_t length = 0;
    for (size_t i = 0; i < 4; ++i)
        length |= static_cast<uint64_t>(data[kRiffLengthOffset + i]) << (8 * i);
    return data.first(static_cast<size_t>(std::min<uint64_t>(data.size(), kRiffLengthOffset + 4 + length)));
}

// Stops what plays and plays path (which exists) by flags.
bool PlayPath(const std::string& path, uint32_t flags, std::unique_ptr<QTemporaryFile> memoryWave = nullptr)
{
    MediaBackend::TMediaBackend& backend = Backend();
    TSoundChannel& c = Channel();
    c.Playing = false;
    backend.Stop();
    backend.Open(path);
    // The backend has let go of the wave it had open: that file may go now.
    c.MemoryWave = std::move(memoryWave);
    c.Loop = (flags & SND_LOOP) && (flags & SND_ASYNC);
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

// A sound that plays and may not be interrupted.
bool Busy(uint32_t flags) { return (flags & SND_NOSTOP) && Channel().Playing; }

// The platform's system sound events and the sound theme's names for them.
struct TEventSound {
    const char* Alias;
    const char* ThemeName;
};
constexpr TEventSound kEventSounds[] = {
    {".Default", "bell"},
    {"SystemDefault", "bell"},
    {"SystemAsterisk", "dialog-information"},
    {"SystemExclamation", "dialog-warning"},
    {"SystemHand", "dialog-error"},
    {"SystemQuestion", "dialog-question"},
    {"SystemStart", "desktop-login"},
    {"SystemExit", "desktop-logout"},
    {"MailBeep", "message-new-email"},
    {"Minimize", "window-minimized"},
    {"Maximize", "window-maximized"},
    {"RestoreUp", "window-unmaximized"},
    {"Open", "window-new"},
    {"Close", "window-close"},
};
constexpr const char* kFallbackTheme = "freedesktop";
constexpr const char* kThemeSubfolder = "stereo";
constexpr const char* kSoundExtensions[] = {".wav", ".oga", ".ogg"};

// The theme the program chose; empty: the desktop's.
std::string& ChosenTheme()
{
    static std::string theme;
    return theme;
}

// The user's sound theme as GTK desktops store it ("gtk-sound-theme-name" in section
// "Settings" of $XDG_CONFIG_HOME/gtk-3.0/settings.ini); empty when none is set.
std::string DesktopTheme()
{
    const std::string config = XdgFolders::ConfigHome();
    if (config.empty())
        return {};
    // A file that cannot be read (or is no regular file, never waited on) or is damaged names
    // no theme.
    try {
        return IniFiles::TIniFile(config + "/gtk-3.0/settings.ini").ReadString("Settings", "gtk-sound-theme-name", "");
    } catch (const IniFiles::EIniFileError&) {
        return {};
    }
}

// The data folders of the sound themes, most important first.
std::vector<QString> SoundDataFolders()
{
    std::vector<QString> folders;
    if (const std::string home = XdgFolders::DataHome(); !home.empty())
        folders.push_back(QString::fromStdString(home));
    for (const std::string& dir : XdgFolders::DataDirs())
        folders.push_back(QString::fromStdString(dir));
    return folders;
}

}  // namespace

std::string SoundThemeName()
{
    if (!ChosenTheme().empty())
        return ChosenTheme();
    const std::string desktop = DesktopTheme();
    return desktop.empty() || desktop.find('/') != std::string::npos ? kFallbackTheme : desktop;
}

void SetSoundThemeName(const std::string& theme) { ChosenTheme() = theme; }

std::string SoundThemeFile(const std::string& alias)
{
    std::string name = alias;
    for (const TEventSound& e : kEventSounds)
        if (QString::fromStdString(alias).compare(QLatin1String(e.Alias), Qt::CaseInsensitive) == 0)
            name = e.ThemeName;
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.')
        return {};
    std::vector<std::string> themes{SoundThemeName()};
    if (themes.front() != kFallbackTheme)
        themes.emplace_back(kFallbackTheme);
    const std::vector<QString> folders = SoundDataFolders();
    // "dialog-warning-auth", then "dialog-warning", then "dialog".
    for (std::string candidate = name; !candidate.empty();) {
        for (const std::string& theme : themes)
            for (const QString& folder : folders)
                for (const char* ext : kSoundExtensions) {
                    const QString path = folder + QLatin1Char('/') + QStringLiteral("sounds/") +
                                         QFile::decodeName(QByteArray::fromStdString(theme)) + QLatin1Char('/') +
                                         QLatin1String(kThemeSubfolder) + QLatin1Char('/') +
                                         QFile::decodeName(QByteArray::fromStdString(candidate)) + QLatin1String(ext);
                    if (QFile::exists(path))
                        return QFile::encodeName(path).toStdString();
                }
        const size_t dash = candidate.rfind('-');
        candidate = dash == std::string::npos ? std::string() : candidate.substr(0, dash);
    }
    return {};
}

std::string WaveResourcePath(const std::string& name) { return kWaveResourcePrefix + name + kWaveResourceSuffix; }

bool PlaySound(const std::string& sound, uint32_t flags)
{
    MediaBackend::TMediaBackend& backend = Backend();
    TSoundChannel& c = Channel();
    if (sound.empty()) {
        c.Playing = c.Loop = false;
        backend.Stop();
        return true;
    }
    if (Busy(flags))
        return false;
    const bool resource = (flags & SND_RESOURCE) == SND_RESOURCE;
    const bool alias = !resource && (flags & SND_ALIAS);
    const std::string path = resource ? WaveResourcePath(sound) : alias ? SoundThemeFile(sound) : sound;
    if (path.empty() || !Exists(path))
        return false;
    return PlayPath(path, flags);
}

bool PlaySound(std::span<const uint8_t> wave, uint32_t flags)
{
    if (Busy(flags))
        return false;
    const std::span<const uint8_t> bytes = WaveBytes(wave);
    if (bytes.empty())
        return false;
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/pelorin-sound-XXXXXX.wav"));
    if (!file->open() ||
        file->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file->flush())
        return false;
    const std::string path = QFile::encodeName(file->fileName()).toStdString();
    file->close();
    return PlayPath(path, flags, std::move(file));
}

bool PlaySound(int resource, uint32_t flags) { return PlaySound(std::to_string(resource), flags | SND_RESOURCE); }

bool SoundPlaying() { return Channel().Playing; }

}  // namespace MMSystem
