// run_sharer TABLE [--append N] [--hold]: one program of several that share TABLE (RunRecords'
// layout): opens it shared with its production index, appends N records after the last (each
// under the append lock, flushed), and with --hold prints "holding" and keeps the table open
// until its standard input closes; then closes it.  Exit 0; 1 with the engine's error code and
// message on standard error.  The shared-folder tests run it as other users (setpriv) beside
// each other, and hold a table open with it while a pack or zap asks for the table alone.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "tests/engine/RunRecords.h"

namespace {

int Fail(const std::string& what)
{
    std::fprintf(stderr, "run_sharer: %s: %u %s\n", what.c_str(), Tzcommon::DBFError, Tzcommon::ErrorMessage.c_str());
    return 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: run_sharer TABLE [--append N] [--hold]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string table = argv[1];
    int32_t appends = 0;
    bool hold = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--append" && i + 1 < argc)
            appends = std::stoi(argv[++i]);
        else if (arg == "--hold")
            hold = true;
        else
            return Usage();
    }
    EngineStartup::StartEngine();
    Tzcommon::AutoHalt = false;
    Tzcommon::MultiUser = true;
    Dbf4::Select(1);
    Dbf4::Use(table);
    if (Tzcommon::DBFError != 0)
        return Fail("open");
    if (!Tzndx::SetIndexTo("") || Tzcommon::DBFError != 0)
        return Fail("index");
    Dbf4::WorkAreaType* area = Dbf4::SelectedArea();
    for (int32_t i = 0; i < appends; ++i) {
        if (!Dbf4::ALock())
            return Fail("append lock");
        const int32_t r = Dbf4::RecCount() + 1;
        const std::string stored = RunRecords::Stored(r);
        std::memcpy(area->Table.RecBuf.data(), stored.data(), stored.size());
        Tzdbflow::ExportDataLow(area->Table, area->TypedRecord);
        Dbf4::Append();
        if (Tzcommon::DBFError != 0)
            return Fail("append " + std::to_string(r));
        Dbf4::FlushDbf();
        Dbf4::Unlock();
    }
    if (hold) {
        std::printf("holding\n");
        std::fflush(stdout);
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    Dbf4::CloseDatabases();
    if (Tzcommon::DBFError != 0)
        return Fail("close");
    EngineStartup::ShutDownEngine();
    return 0;
}
