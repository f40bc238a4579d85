// Fuzz target: arbitrary bytes as the user's mimeapps.list, given a default application and
// then relieved of it.  Setting must leave exactly one line for the type in a defaults
// section, setting twice must change nothing more, and removing must leave none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/kitComponents/kitComponents_FileAssociation.h"
#include "framework/runtime/text/Strings.h"

namespace {

constexpr const char* kMimeType = "application/x-abcfile";
constexpr const char* kDesktopId = "kit-abcfile.desktop";

// Lines "type=..." inside "[Default Applications]" sections; lines end at CR LF, LF or CR.
int DefaultLines(const std::string& text)
{
    const std::string key = std::string(kMimeType) + "=";
    int count = 0;
    bool inDefaults = false;
    for (const Strings::TTextLine& line : Strings::SplitLines(text)) {
        if (!line.Text.empty() && line.Text.front() == '[')
            inDefaults = line.Text == "[Default Applications]";
        else if (inDefaults && line.Text.starts_with(key))
            ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string set = kitComponents::kitSetMimeAppsDefault(text, kMimeType, kDesktopId);
    if (DefaultLines(set) != 1)
        std::abort();
    if (kitComponents::kitSetMimeAppsDefault(set, kMimeType, kDesktopId) != set)
        std::abort();
    if (DefaultLines(kitComponents::kitSetMimeAppsDefault(set, kMimeType, "")) != 0)
        std::abort();
    return 0;
}
