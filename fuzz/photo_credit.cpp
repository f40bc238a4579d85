// Feeds arbitrary bytes to the photo-credit reader.  Whatever the bytes, it returns a text
// without a zero byte (the reader stops at one), and the text formats into lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/media/PhotoCredits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = PhotoCredits::CreditTextOfJpeg(std::string_view(reinterpret_cast<const char*>(data), size));
    if (text.find('\0') != std::string::npos || text.size() > size)
        std::abort();
    (void)PhotoCredits::CreditLines(text);
    return 0;
}
