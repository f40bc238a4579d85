// Fuzz target: arbitrary bytes to the ASX play-list reader; whatever it accepts must have been
// read from inside the input, and every refusal must be its own error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/visual/media/AsxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)AsxReader::LooksLikeAsx(text);
    long long ms = 0;
    (void)AsxReader::ParseAsxDuration(text.substr(0, 32), ms);
    try {
        const AsxReader::TAsxPlaylist list = AsxReader::ParseAsx(text);
        std::size_t bytes = list.Title.size();
        for (const AsxReader::TAsxEntry& entry : list.Entries) {
            if (entry.Refs.empty() || entry.DurationMs < AsxReader::kNoDuration)
                std::abort();
            bytes += entry.Title.size();
            for (const std::string& ref : entry.Refs)
                bytes += ref.size();
        }
        // Decoding only shortens text: what was read cannot outgrow the input.
        if (bytes > size)
            std::abort();
    } catch (const AsxReader::EAsxError&) {
    }
    return 0;
}
