// Registered window messages: a number for a message name that every part of the program
// agrees on without a header in common (the tray icon and the component library both use
// "TaskbarCreated").  Numbers come from the platform's range for registered messages,
// 0xC000 to 0xFFFF; names compare without regard to ASCII case.  Program-wide, any thread.
//
// Decisions: docs/component-utilities.md, section "Start-up of the non-visual components".
#pragma once

#include <cstdint>
#include <string_view>

namespace WindowMessages {

constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The message number of name: the same for every call with that name during the run; 0 for
// an empty name or when the range is used up.
uint32_t RegisterWindowMessage(std::string_view name);

}  // namespace WindowMessages
