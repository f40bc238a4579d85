// PlaySound: short sounds from the program's own wave resources, from wave files, from a wave
// held in memory, or by the name of a system sound event (an alias such as ".Default" or
// "SystemExclamation", looked up in the desktop's sound theme).  There is one sound channel: a
// new sound stops the one that plays.  Sounds play through MediaBackend (role Sound); a wave
// in memory is handed to it as a private temporary file that lives while it is the channel's
// sound.  User-interface thread only.
//
// Decisions: docs/framework.md, section "Media: sounds, videos and slide shows"; docs/files-and-shell.md, section
// "Sounds".
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace MMSystem {

// Flags of PlaySound, as the program passes them.
constexpr uint32_t SND_SYNC = 0x0000;       // return when the sound has ended
constexpr uint32_t SND_ASYNC = 0x0001;      // return at once
constexpr uint32_t SND_NODEFAULT = 0x0002;  // kept for callers: a missing sound is always silent
constexpr uint32_t SND_LOOP = 0x0008;       // repeat until the next PlaySound (with SND_ASYNC)
constexpr uint32_t SND_MEMORY = 0x0004;     // the sound is a wave in memory
constexpr uint32_t SND_NOSTOP = 0x0010;     // do not interrupt a sound that plays: fail instead
constexpr uint32_t SND_NOWAIT = 0x2000;     // kept for callers: the channel is never busy
constexpr uint32_t SND_ALIAS = 0x00010000;  // the sound is a system sound event's name
constexpr uint32_t SND_FILENAME = 0x00020000;
constexpr uint32_t SND_RESOURCE = 0x00040004;  // holds the SND_MEMORY bit: test it whole

// Where the program's wave resources are: the Qt resource ":/resources/wave-" + name + ".wav".
constexpr const char* kWaveResourcePrefix = ":/resources/wave-";
constexpr const char* kWaveResourceSuffix = ".wav";
std::string WaveResourcePath(const std::string& name);

// Plays the wave sound named by sound: with SND_RESOURCE a wave resource of the program by
// name (or number as text), with SND_ALIAS a system sound event (SoundThemeFile), otherwise a
// wave file.  The sound that plays is stopped first
// (with SND_NOSTOP, a sound that plays is left alone and the call fails).  An empty sound
// stops the one that plays and succeeds.  Returns false, playing nothing, when the resource
// or file does not exist.  Without SND_ASYNC it returns when the sound has ended (or failed).
bool PlaySound(const std::string& sound, uint32_t flags);
// The same for a resource given by number (SND_RESOURCE implied).
bool PlaySound(int resource, uint32_t flags);
// The same for a wave held in memory (SND_MEMORY implied): the bytes of a RIFF WAVE file,
// copied before the call returns, so the caller may free them at once.  False, playing
// nothing, when they do not begin with a RIFF WAVE header.
bool PlaySound(std::span<const uint8_t> wave, uint32_t flags);

// The freedesktop sound theme that aliases are looked up in: the
// one the program set, else the user's desktop setting (GTK's "gtk-sound-theme-name" in
// $XDG_CONFIG_HOME/gtk-3.0/settings.ini), else "freedesktop", the fallback of every theme.
std::string SoundThemeName();
// An empty theme goes back to the desktop's.
void SetSoundThemeName(const std::string& theme);
// The sound file of a system sound event: the platform's event names map to the sound theme's
// names (".Default" to "bell", "SystemExclamation" to "dialog-warning", ...); another alias
// is taken as a theme name itself.  Searched in sounds/<theme>/stereo/ under $XDG_DATA_HOME
// and each of $XDG_DATA_DIRS, in the theme and then in "freedesktop", as .wav, .oga or .ogg,
// dropping trailing "-parts" of the name until one is found.  Empty when there is none.
std::string SoundThemeFile(const std::string& alias);

// True while a sound plays (started and neither ended, failed nor stopped).
bool SoundPlaying();

}  // namespace MMSystem
