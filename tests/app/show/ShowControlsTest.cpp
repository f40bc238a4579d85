// The slide-show window's decisions: the command of every character key, play or pause by
// the player's state, and the look the bar toggle gives.
#include "app/show/ShowControls.h"

#include <gtest/gtest.h>

#include <map>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ShowControlsTestSource {

using namespace ShowControls;

TEST(ShowControls, EveryCharacterKeyHasItsCommandOrNone)
{
    const std::map<char, TShowCommand> commands = {
        {27, TShowCommand::scClose},         {'Q', TShowCommand::scClose},
        {'<', TShowCommand::scPrevious},     {',', TShowCommand::scPrevious},
        {'>', TShowCommand::scNext},         {'.', TShowCommand::scNext},
        {'H', TShowCommand::scToggleBar},    {'h', TShowCommand::scToggleBar},
        {'P', TShowCommand::scPlayPause},    {'p', TShowCommand::scPlayPause},
        {'M', TShowCommand::scMute},         {'m', TShowCommand::scMute},
    };
    for (int c = -128; c < 128; ++c) {
        const char key = static_cast<char>(c);
        const auto it = commands.find(key);
        EXPECT_EQ(CommandOfKey(key), it == commands.end() ? TShowCommand::scNone : it->second) << c;
    }
    EXPECT_EQ(CommandOfKey('q'), TShowCommand::scNone);  // only the capital closes
}

TEST(ShowControls, PlayOrPauseFollowsThePlayState)
{
    EXPECT_EQ(PlayPauseFor(kPlayStatePaused), TTransport::trPlay);
    EXPECT_EQ(PlayPauseFor(kPlayStatePlaying), TTransport::trPause);
    for (int state : {0, 1, 4, 6, 10})  // undefined, stopped, scanning, buffering, ready
        EXPECT_EQ(PlayPauseFor(state), TTransport::trNone) << state;
}

TEST(ShowControls, BarToggleSwitchesBetweenFullAndNone)
{
    const TBarLook hidden = ToggledBar(kUiFull);
    EXPECT_EQ(hidden.UiMode, kUiNone);
    EXPECT_FALSE(hidden.NameVisible);
    EXPECT_EQ(hidden.Caption, "S&HOW");
    EXPECT_TRUE(hidden.Raised);
    for (const char* mode : {kUiNone, "mini", ""}) {
        const TBarLook shown = ToggledBar(mode);
        EXPECT_EQ(shown.UiMode, kUiFull);
        EXPECT_TRUE(shown.NameVisible);
        EXPECT_EQ(shown.Caption, "&HIDE");
        EXPECT_FALSE(shown.Raised);
    }
}

}  // namespace ShowControlsTestSource
