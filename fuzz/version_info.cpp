// Fuzz target: arbitrary bytes as a PE image holding version information, and as a version
// block on its own.  Whatever is read must come from inside the input; every refusal must be
// the version reader's own error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "components/kitClasses/kitClasses_FileVersionInfo.h"

namespace {

void ReadEverything(const std::string& block)
{
    try {
        kitClasses::TkitFileVersionInfo info(block, 0);
        size_t bytes = info.GetBinFileVersion().size() + info.GetBinProductVersion().size();
        (void)info.GetFileOS();
        for (int i = 0; i < info.GetLanguageCount(); ++i) {
            info.SetLanguageIndex(i);
            (void)info.GetLanguageNames(i);
            for (int key = 1; key <= kitClasses::CkitVersionKeyCount; ++key) {
                const std::string value = info.GetVersionKeyValue(key);
                if (value.size() > block.size())
                    std::abort();
            }
            (void)info.GetUserKey("Custom");
        }
        if (bytes == 0)
            std::abort();
    } catch (const kitClasses::EkitFileVersionInfo&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<std::string> block = kitClasses::TkitFileVersionInfo::VersionBlockOfImage({data, size});
    if (block) {
        if (block->size() > size)
            std::abort();
        ReadEverything(*block);
    }
    ReadEverything(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
