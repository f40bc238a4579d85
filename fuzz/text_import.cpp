// Fuzz target: arbitrary text appended to a small table through the SDF and delimited
// importers (the first byte picks the importer and the delimited settings).  Any crash, leak
// or out-of-bounds access is a bug; engine errors are expected outcomes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/core/Exceptions.h"
#include "fuzz/ScratchFolder.h"

namespace {

const std::string& Scratch(const char* ext)
{
    // The base is worked out once, but path is shared by all calls and overwritten by each, so a
    // caller must copy the result before asking for another extension.
    static const std::string base = FuzzScratch::File("text", "import");
    static std::string path;
    path = base + ext;
    return path;
}

// Low byte first, as the DBF header stores its 16-bit numbers: 193 becomes C1 00.
void Put16(std::string& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// An empty table: NAME C 8, QTY N 5, DAY D 8, OK L 1, AMT N 7 2.
std::string EmptyTable()
{
    struct F {
        const char* name;
        char type;
        uint8_t len, dec;
    } fields[] = {{"NAME", 'C', 8, 0}, {"QTY", 'N', 5, 0}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"AMT", 'N', 7, 2}};
    constexpr std::size_t Prolog = 32, Descriptor = 32;
    const std::size_t count = std::size(fields);
    // 32 + 5 * 32 + 1 = 193 bytes; the last one is for the 0x0D that ends the field descriptors.
    std::string b(Prolog + count * Descriptor + 1, '\0');
    b[0] = 0x03;
    b[1] = 124, b[2] = 5, b[3] = 17;
    // Starts at 1 for the deletion mark before the fields: 1 + 8 + 5 + 8 + 1 + 7 = 30.
    unsigned recLen = 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::string d(Descriptor, '\0');
        d.replace(0, std::string(fields[i].name).size(), fields[i].name);
        d[11] = fields[i].type;
        d[16] = static_cast<char>(fields[i].len);
        d[17] = static_cast<char>(fields[i].dec);
        b.replace(Prolog + i * Descriptor, Descriptor, d);
        recLen += fields[i].len;
    }
    Put16(b, 8, static_cast<unsigned>(b.size()));
    Put16(b, 10, recLen);
    b.back() = 0x0D;
    // The end-of-file mark is added after the header length was taken from b.size(), so it isn't
    // counted there.
    return b + "\x1A";
}

void Write(const std::string& path, const uint8_t* data, std::size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        EngineStartup::StartEngine();
        return true;
    }();
    (void)started;
    Tzcommon::AutoHalt = false;
    Tzcommon::DBFError = 0;
    const uint8_t options = size > 0 ? data[0] : 0;
    static const std::string table = EmptyTable();
    const std::string dbf = Scratch(".dbf");
    // Written afresh for each input, so records appended by an earlier one can't affect this run.
    Write(dbf, reinterpret_cast<const uint8_t*>(table.data()), table.size());
    const std::string text = Scratch(".txt");
    // The option byte is not part of the text; an empty input gives an empty text and options 0.
    Write(text, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);

    Tzcommon::CenturyOn = (options & 2) != 0;
    Dbf4::Select(1);
    Dbf4::Use(dbf + " EXCLUSIVE");
    if (Tzcommon::DBFError == 0) {
        try {
            if (options & 1) {
                Dbf4::AppendFromSDF(text);
            } else {
                // Options 12, for example, has bits 4 and 8 set: fields split at semicolons, a
                // blank as the quote, and the minimum buffer.
                Dbf4::SetAsciiDelimited((options & 4) ? ';' : ',', (options & 8) ? ' ' : '"',
                                        (options & 16) ? 0 : Dbf4::MinDelimitedBuffer);
                Dbf4::AppendFromDelimitedPrim(text, (options & 32) != 0);
            }
        } catch (const Exceptions::EInOutError&) {
        }
        // Reached after a caught EInOutError too, so the table is closed before its file is
        // removed.
        Dbf4::CloseWorkArea();
    }
    std::remove(dbf.c_str());
    std::remove(text.c_str());
    return 0;
}
