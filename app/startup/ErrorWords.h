// How the program tells a failure: the box says the cause in the user's words (the file, what
// failed, what to do), the program's log keeps the whole text, the engine's routine names
// included.  Every error box of the running program goes through Show (the application's
// exception handler, the start's failure, a page's failed first showing).  User-interface thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace ErrorWords {

// The text for a box: without the routine names of engine contexts and the dataset layer's
// "Dataset error: " prefix, with what to do added for a full disk.
std::string ForUser(std::string_view text);
// Writes e's whole text to the program's log and shows ForUser of it in the error box.
void Show(const std::exception& e);

}  // namespace ErrorWords
