// Compiles and runs arbitrary expression texts against a small in-memory table, under every
// date style and a few pool and decimal settings, and feeds the same bytes to the BCD key
// reader.  Input: one settings byte, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/index/Tzndxlow.h"
#include "engine/index/Tzparser.h"
#include "tests/engine/ExpressionFixture.h"

// Sets the engine up from the first byte, evaluates the remaining text in a filled and an empty
// area, then gives that text to the validators, key converters and Soundex. The tables are static
// and outlive each input, so the cursor state the loop changes has to be put back before the next
// one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ExprTesting::MemoryTables tables = [] {
        ExprTesting::MemoryTables t;
        t.Areas[1] = ExprTesting::SightingArea();
        ExprTesting::MemoryArea empty = ExprTesting::SightingArea();
        empty.Alias = "EMPTY";
        empty.Records.clear();
        empty.RecNo = 0;
        t.Areas[2] = empty;
        return t;
    }();
    if (size == 0)
        return 0;
    uint8_t settings = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    ExprTesting::ResetEngine(&tables);
    Tzcommon::DateFormat = settings % 9;
    Tzcommon::CenturyOn = (settings & 0x10) != 0;
    // The settings share bits: 0xB5 gives date format 181 % 9 = 1, century on, 5 * 3 = 15 decimals
    // and pool size 3.
    Tzparser::SetDecimalsTo((settings >> 5) * 3);
    Tzparser::SetMemoPoolSize((settings & 0x80) ? 3 : 300);

    Tzparser::ExprHandle h = Tzparser::AssignExpr(text);
    if (h) {
        for (int area : {1, 2}) {
            tables.SelectedArea = area;
            // Area 2 has no records, so there each of these positions lies outside the table.
            for (uint32_t rec = 0; rec <= 4; ++rec) {
                tables.Areas[area].RecNo = rec;
                (void)Tzparser::SEvaluate(h);
                const void* r = Tzparser::Evaluate(h);
                // Only for these two types is the untyped result read as a double; a null result
                // is skipped.
                if (r && (h->ResultType == 'N' || h->ResultType == 'D')) {
                    Tzndxlow::BCDType key;
                    Tzndxlow::doubl2bcd(&key, *static_cast<const double*>(r), h->ResultDec);
                    (void)Tzndxlow::Internal2DBF(*static_cast<const double*>(r));
                }
            }
        }
        tables.SelectedArea = 1;
        tables.Areas[1].RecNo = 1;
        tables.Areas[2].RecNo = 0;
        Tzparser::DisposeExpr(h);
    }
    (void)Tzparser::ValidKeyExpr(text);
    (void)Tzparser::ValidLogicalExpr(text);

    Tzndxlow::BCDType key;
    // The length parameter is one byte: without the cap, 256 characters would wrap to length 0.
    Tzndxlow::chars2bcd(&key, text.data(), static_cast<uint8_t>(std::min<std::size_t>(text.size(), 255)), settings % 20);
    (void)Tzndxlow::CtoDInternal(text);
    std::string sx;
    Tzndxlow::Soundex(text, sx);
    return 0;
}
