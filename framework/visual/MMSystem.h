// PlaySound: the program's short sounds (a right or wrong quiz answer) from its own wave
// resources or from wave files.  There is one sound channel: a new sound stops the one that
// plays.  Sounds play through MediaBackend (role Sound).  User-interface thread only.
//
// Decisions: docs/framework.md, section "Media: sounds, videos and slide shows".
#pragma once

#include <cstdint>
#include <string>

namespace MMSystem {

// Flags of PlaySound, as the program passes them.
constexpr uint32_t SND_SYNC = 0x0000;       // return when the sound has ended
constexpr uint32_t SND_ASYNC = 0x0001;      // return at once
constexpr uint32_t SND_NODEFAULT = 0x0002;  // kept for callers: a missing sound is always silent
constexpr uint32_t SND_LOOP = 0x0008;       // repeat until the next PlaySound (with SND_ASYNC)
constexpr uint32_t SND_NOSTOP = 0x0010;     // do not interrupt a sound that plays: fail instead
constexpr uint32_t SND_FILENAME = 0x00020000;
constexpr uint32_t SND_RESOURCE = 0x00040004;

// Where the program's wave resources are: the Qt resource ":/resources/wave-" + name + ".wav".
constexpr const char* kWaveResourcePrefix = ":/resources/wave-";
constexpr const char* kWaveResourceSuffix = ".wav";
std::string WaveResourcePath(const std::string& name);

// Plays the wave sound named by sound: with SND_RESOURCE a wave resource of the program by
// name (or number as text), otherwise a wave file.  The sound that plays is stopped first
// (with SND_NOSTOP, a sound that plays is left alone and the call fails).  An empty sound
// stops the one that plays and succeeds.  Returns false, playing nothing, when the resource
// or file does not exist.  Without SND_ASYNC it returns when the sound has ended (or failed).
bool PlaySound(const std::string& sound, uint32_t flags);
// The same for a resource given by number (SND_RESOURCE implied).
bool PlaySound(int resource, uint32_t flags);

// True while a sound plays (started and neither ended, failed nor stopped).
bool SoundPlaying();

}  // namespace MMSystem
