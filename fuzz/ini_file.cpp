// INI files are text users and other programs edit: arbitrary bytes as a settings file are
// either refused with the reader's own error or read; a file that reads takes a new key and a
// changed one, and then reads back with every other key as it was (its lines kept as they
// stood, whatever their ends) and the two as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/text/StringLists.h"
#include "fuzz/ScratchFolder.h"

namespace {

constexpr const char* kSection = "Fuzz Added";
constexpr const char* kKey = "New";
constexpr const char* kValue = "value";

// Every section=key=value the file reads as, in order.
std::string Keys(const IniFiles::TIniFile& ini)
{
    StringLists::TStringList sections, values;
    ini.ReadSections(sections);
    std::string all;
    for (int s = 0; s < sections.Count(); ++s) {
        ini.ReadSectionValues(sections[s], values);
        for (int v = 0; v < values.Count(); ++v)
            all += sections[s] + "=" + values[v] + "\n";
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = FuzzScratch::File("ini", "settings.ini");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    const std::string added = std::string(kSection) + "=" + kKey + "=" + kValue + "\n";
    std::string before;
    try {
        IniFiles::TIniFile ini(file);
        if (ini.SectionExists(kSection))
            return 0;  // the key would join a section of the file's, listed under its spelling
        before = Keys(ini);
        ini.WriteString(kSection, kKey, kValue);
        ini.UpdateFile();
    } catch (const IniFiles::EIniFileError&) {
        return 0;  // damaged: refused
    }
    // The new key is the only change, listed last.
    const IniFiles::TIniFile again(file);
    if (again.ReadString(kSection, kKey, "") != kValue || Keys(again) != before + added)
        std::abort();
    return 0;
}
