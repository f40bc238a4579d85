// What the slide-show window does with the user's keys and with its bar button, as plain
// decisions the window carries out on its players: single character keys steer the show,
// "P" plays or pauses by the player's state, and the bar toggle switches between the full
// control bar with the name panel and neither.  Plain functions; any thread.
//
// Decisions: docs/slide-show.md, section "The window".
#pragma once

#include <string>

namespace ShowControls {

enum class TShowCommand { scNone, scClose, scPrevious, scNext, scToggleBar, scPlayPause, scMute };

constexpr char kEscape = 27;
// The command of a character key, compared exactly: Esc and "Q" close ("q" does not), "<" or
// "," go back, ">" or "." go on, "H" or "h" toggle the bar, "P" or "p" play or pause, "M" or
// "m" mute or unmute; any other key does nothing.
TShowCommand CommandOfKey(char key);

// The player's play states that "P" knows.
constexpr int kPlayStatePaused = 2, kPlayStatePlaying = 3;
enum class TTransport { trNone, trPlay, trPause };
// Paused: play; playing: pause; in any other state (stopped, buffering...) nothing.
TTransport PlayPauseFor(int playState);

// The player's user-interface modes.
constexpr const char* kUiFull = "full";
constexpr const char* kUiNone = "none";

// The look of the bar after a toggle from the player's present mode.
struct TBarLook {
    std::string UiMode;    // the player's mode
    bool NameVisible;      // the panel naming the item on show
    std::string Caption;   // the toggle button's caption ("&" marks the underlined key)
    bool Raised;           // its bevel: raised, else lowered
};
// From "full": no bar, no name, "S&HOW" raised; from anything else: the full bar, the name,
// "&HIDE" lowered.
TBarLook ToggledBar(const std::string& uiMode);

}  // namespace ShowControls
