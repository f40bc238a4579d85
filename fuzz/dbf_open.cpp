// Fuzz target: opens arbitrary bytes as a table file and exports every record to the typed
// record and back, as the work-area layer would.  Any crash, leak or out-of-bounds access
// is a bug; refusals with an engine error are the expected outcome for most inputs.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Exceptions.h"
#include "fuzz/ScratchFolder.h"

namespace {

// Enough to walk any real table; a crafted count must not make one input run for minutes.
constexpr int32_t MaxRecordsPerInput = 4096;

const std::string& ScratchFile()
{
    static const std::string path = FuzzScratch::File("dbf", "table.dbf");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Tzdbflow;
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    static const bool started = [] {
        EngineStartup::StartEngine();
        return true;
    }();
    (void)started;
    Tzdbflow::Initialization();
    Tzcommon::AutoHalt = false;
    Tzcommon::DBFError = 0;
    FileModel::FileMode = FileModel::fmReadShared;
    // The last byte picks the options, so that the fuzzer reaches both sides of each.
    uint8_t options = size > 0 ? data[size - 1] : 0;
    AutoFixRecCount = (options & 1) != 0;
    Tzcommon::CenturyOn = (options & 2) != 0;
    Tzcommon::DateFormat = static_cast<uint8_t>((options >> 2) % 9);

    dbfRecord table;
    table.FileName = ScratchFile();
    table.OemText = (options & 0x40) != 0;
    try {
        OpenDbf(table);
        if (Tzcommon::DBFError == 0) {
            std::vector<uint8_t> typed(TypedRecordSize(table.Fields));
            for (int32_t n = 1; n <= table.NumRecs && n <= MaxRecordsPerInput; ++n) {
                GetDbfRecord(table, n);
                if (Tzcommon::DBFError != 0)
                    break;
                ExportDataLow(table, typed.data());
                ImportDataLow(table, typed.data());
            }
            table.Status = NotUpdated;  // read-only: nothing goes back to the file
            CloseDbf(table);
        }
    } catch (const Exceptions::EInOutError&) {
    }
    return 0;
}
