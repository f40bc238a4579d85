// Fuzz target: arbitrary bytes as an executable image whose build time is read, and as Samba's
// "user.DOSATTRIB" value that is read and rewritten.  Nothing may be read past the input; a
// rewritten value must read back as the bits written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/Kitsysutils/Kitsysutils_FileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DateTimes::TDateTime dt = 0;
    if (Kitsysutils::kitGetImageBuildDateTime({data, size}, dt) && !(dt > 0))
        std::abort();  // a DOS date-time lies after 1980

    const std::string_view value(reinterpret_cast<const char*>(data), size);
    (void)Kitsysutils::kitParseDosAttrib(value);
    constexpr uint32_t kBits = 0x27;
    if (Kitsysutils::kitParseDosAttrib(Kitsysutils::kitUpdateDosAttrib(value, kBits)) != kBits)
        std::abort();
    return 0;
}
