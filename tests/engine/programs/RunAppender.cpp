// run_appender TABLE FIRST COUNT [PAGES]: appends records FIRST to FIRST + COUNT - 1 of
// RunRecords to TABLE, opened exclusive with its production index when it has one, and closes
// it.  PAGES lowers the index's kept-page budget, so that short runs reach its write-backs.
// Exit 0; 1 with the engine's message when an append fails or lands on another number.
// The crash tests run it under strace and kill it at a chosen system call.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzdbflow.h"
#include "tests/engine/RunRecords.h"

namespace {

int Fail(const std::string& what)
{
    std::fprintf(stderr, "run_appender: %s: %u %s\n", what.c_str(), Tzcommon::DBFError, Tzcommon::ErrorMessage.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: run_appender TABLE FIRST COUNT [PAGES]\n");
        return 2;
    }
    const std::string table = argv[1];
    const int32_t first = std::stoi(argv[2]);
    const int32_t count = std::stoi(argv[3]);
    EngineStartup::StartEngine();
    Tzcommon::AutoHalt = false;
    if (argc == 5)
        Tzndx::SetPageBudget(std::stoul(argv[4]));
    Dbf4::Select(1);
    Dbf4::Use(table + " EXCLUSIVE");
    if (Tzcommon::DBFError != 0)
        return Fail("open");
    const std::string index = table.substr(0, table.size() - 3) + "mdx";
    if (std::filesystem::exists(index) && !Tzndx::SetIndexTo(""))
        return Fail("index");
    Dbf4::WorkAreaType* area = Dbf4::SelectedArea();
    for (int32_t r = first; r < first + count; ++r) {
        const std::string stored = RunRecords::Stored(r);
        std::memcpy(area->Table.RecBuf.data(), stored.data(), stored.size());
        Tzdbflow::ExportDataLow(area->Table, area->TypedRecord);
        Dbf4::Append();
        if (Tzcommon::DBFError != 0 || Dbf4::RecNo() != r)
            return Fail("append " + std::to_string(r));
    }
    Dbf4::CloseDatabases();
    if (Tzcommon::DBFError != 0)
        return Fail("close");
    EngineStartup::ShutDownEngine();
    return 0;
}
