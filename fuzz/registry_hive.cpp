// Registry hive files are text anyone can edit: reading one never crashes, and a hive that
// reads is written back as text that reads to the same keys and values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/runtime/files/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Registry::THive hive;
    try {
        hive = Registry::THive::Parse(text, "fuzz.ini");
    } catch (const Registry::EHiveDamaged&) {
        return 0;
    }
    const std::string written = hive.Text("HKEY_CURRENT_USER");
    const Registry::THive again = Registry::THive::Parse(written, "again.ini");
    if (again.Text("HKEY_CURRENT_USER") != written || again.Keys().size() != hive.Keys().size())
        std::abort();
    return 0;
}
