// Fuzz target: opens arbitrary bytes as a table through the work-area dataset and walks it both
// ways, reading every field as the controls would (text, numbers, dates through the engine's
// date texts).  Crashes, leaks and out-of-bounds accesses are bugs; a refused open is the
// expected outcome for most inputs.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/dataset/Ucommon.h"
#include "fuzz/ScratchFolder.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/runtime/core/Exceptions.h"

namespace {

// A crafted record count must not make one input run for minutes.
constexpr int MaxRecordsPerInput = 512;

const std::string& ScratchFile()
{
    static const std::string path = FuzzScratch::File("dataset", "walk.dbf");
    return path;
}

// Opens read-only and never writes.
class TReadOnlyDbf : public Ucommon::TTzDataSet {
public:
    ~TReadOnlyDbf() override { Close(); }

protected:
    bool OpenDbfRunTime(const std::string& fileName) override
    {
        Dbf4::Use(fileName);
        return Tzcommon::DBFError == 0;
    }
    void s_AppendWithLock() override {}
    void s_DeleteWithLock() override {}
    void s_RestoreWithLock() override {}
    void s_ReplaceWithLock() override {}
};

void ReadFields(DB::TDataSet& ds)
{
    for (int i = 0; i < ds.FieldCount(); ++i) {
        DB::TField* f = ds.Fields()[i];
        (void)f->IsNull();
        if (!f->IsBlob())
            (void)f->DisplayText();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(ScratchFile().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    static const bool started = [] {
        EngineStartup::StartEngine();
        Ucommon::SilentMode(Ucommon::smOn);
        return true;
    }();
    (void)started;
    Tzcommon::AutoHalt = false;
    Tzcommon::DBFError = 0;
    // The last byte picks the options, so that the fuzzer reaches both sides of each.
    uint8_t options = size > 0 ? data[size - 1] : 0;
    Tzdbflow::AutoFixRecCount = (options & 1) != 0;
    Tzcommon::CenturyOn = (options & 2) != 0;
    Tzcommon::Set_Date(static_cast<uint8_t>((options >> 2) % 9));

    TReadOnlyDbf ds;
    ds.SetHideDeletedRecs((options & 0x40) != 0);
    ds.TableLanguage = (options & 0x80) != 0 ? Ucommon::tlAnsi : Ucommon::tlOem;
    ds.SetDbfFileName(ScratchFile());
    try {
        ds.Open();
        int n = 0;
        for (ds.First(); !ds.Eof() && n < MaxRecordsPerInput; ds.Next(), ++n)
            ReadFields(ds);
        n = 0;
        for (ds.Last(); !ds.Bof() && n < MaxRecordsPerInput; ds.Prior(), ++n)
            ReadFields(ds);
        ds.Close();
    } catch (const Exceptions::Exception&) {
        // Refused tables and unreadable values end here.
    }
    Dbf4::CloseDatabases();
    std::remove(ScratchFile().c_str());
    return 0;
}
