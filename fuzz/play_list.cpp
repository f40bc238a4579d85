// Feeds arbitrary bytes to the play-list file reader.  A file is either refused with the
// reader's own error or read; whatever was read writes to a file that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/show/PlayLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlayLists::TPlayListFile file;
    try {
        file = PlayLists::ParsePlayList(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const PlayLists::EPlayListError&) {
        return 0;
    }
    if (file.Options.Delay < PlayLists::kDelayMin || file.Options.Delay > PlayLists::kDelayMax)
        std::abort();
    const PlayLists::TPlayListFile again = PlayLists::ParsePlayList(PlayLists::PlayListText(file.Options, file.Captions));
    if (!(again.Options == file.Options) || again.Captions != file.Captions || again.EarlierSeries)
        std::abort();
    return 0;
}
