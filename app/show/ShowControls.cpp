/*
 * Turns a key, a play state or a bar mode into the decision the show window carries out; the
 * functions share no state and do not call each other.
 */
#include "app/show/ShowControls.h"

namespace ShowControls {

TShowCommand CommandOfKey(char key)
{
    switch (key) {
    case kEscape:
    case 'Q': return TShowCommand::scClose;
    case '<':
    case ',': return TShowCommand::scPrevious;
    case '>':
    case '.': return TShowCommand::scNext;
    case 'H':
    case 'h': return TShowCommand::scToggleBar;
    case 'P':
    case 'p': return TShowCommand::scPlayPause;
    case 'M':
    case 'm': return TShowCommand::scMute;
    default: return TShowCommand::scNone;
    }
}

TTransport PlayPauseFor(int playState)
{
    if (playState == kPlayStatePaused)
        return TTransport::trPlay;
    if (playState == kPlayStatePlaying)
        return TTransport::trPause;
    return TTransport::trNone;
}

TBarLook ToggledBar(const std::string& uiMode)
{
    // Only the exact text "full" hides the bar, so from an unknown mode the first toggle gives
    // "full" and the second "none".
    if (uiMode == kUiFull)
        return {kUiNone, false, "S&HOW", true};
    return {kUiFull, true, "&HIDE", false};
}

}  // namespace ShowControls
