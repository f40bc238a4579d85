// Fuzz target: arbitrary bytes as the user's mimeapps.list, given a default application and
// then relieved of it.  Setting must leave exactly one line for the type in a defaults
// section, setting twice must change nothing more, and removing must leave none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/kitComponents/kitComponents_FileAssociation.h"

namespace {

constexpr const char* kMimeType = "application/x-abcfile";
constexpr const char* kDesktopId = "kit-abcfile.desktop";

// Lines "type=..." inside "[Default Applications]" sections.
int DefaultLines(const std::string& text)
{
    const std::string key = std::string(kMimeType) + "=";
    int count = 0;
    bool inDefaults = false;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.front() == '[')
            inDefaults = line == "[Default Applications]";
        else if (inDefaults && line.compare(0, key.size(), key) == 0)
            ++count;
        start = end == std::string::npos ? text.size() : end + 1;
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
