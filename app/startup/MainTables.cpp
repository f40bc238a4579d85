#include "app/startup/MainTables.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"
#include "engine/dataset/Ucommon.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/files/FileModel.h"

namespace MainTables {

std::string NormalizeDbfFileName(const std::string& fileName)
{
    const std::size_t first = fileName.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    std::string name = fileName.substr(first, fileName.find_last_not_of(' ') - first + 1);
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        name += ".dbf";
    return name;
}

void TFileCheckTables::SetDbfFileName(TMainTable table, const std::string& fileName)
{
    names_[table] = NormalizeDbfFileName(fileName);
}

void TFileCheckTables::Open(TMainTable table)
{
    const std::string& name = names_[table];
    if (name.empty())
        throw Exceptions::Exception("Missing DbfFilename property");
    const std::filesystem::path path = FileModel::ResolvePath(name);
    if (!std::filesystem::is_regular_file(path))
        throw Exceptions::Exception("Cannot open " + path.filename().string() + ": file not found in " +
                                    path.parent_path().string());
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Exceptions::Exception("Cannot open " + path.string() + ": " + std::strerror(errno));
}

namespace {

constexpr std::array<const char*, kMainTableCount> kComponentNames = {"TableFish", "TableSightingDetails",
                                                                       "TableSightingSpecies"};
constexpr const char* kSpeciesTag = "ID,F,F,UPPER(ID)";

}  // namespace

TDbfMainTables::TDbfMainTables()
{
    FG_REQUIRE(EngineStartup::EngineRunning());
    for (std::size_t i = 0; i < kMainTableCount; ++i) {
        auto t = std::make_unique<Utzfds::TTzDbf>();
        t->Name = kComponentNames[i];
        t->TableLanguage = Ucommon::tlOem;
        t->ShowProgress = false;
        t->CreateIndex = Utzfds::ciNotFound;
        t->CreateIfNotFound = false;
        t->SetExclusive(false);
        t->AutoFixRecCount = true;
        t->AutoCalcFields = false;
        // Every species is found through its index, and a sightings table's index (one that
        // another program made) must follow its records: a damaged one is built again at start.
        t->CheckIndexAtOpen = true;
        if (i == mtFish) {
            t->ReadOnly = true;
            t->IndexList().Add(kSpeciesTag);
            t->IndexList().Add("");
        } else {
            t->SetHideDeletedRecs(true);
        }
        tables_[i] = std::move(t);
    }
}

TDbfMainTables::~TDbfMainTables() = default;

void TDbfMainTables::SetDbfFileName(TMainTable table, const std::string& fileName)
{
    tables_[table]->SetDbfFileName(fileName);
}

void TDbfMainTables::Open(TMainTable table)
{
    // Start-up reports a table it cannot open through the dataset layer's exception (shown by
    // the entry function, which then ends with status 1) rather than the engine's halt.
    Tzcommon::TAutoHaltOff quiet;
    Utzfds::TTzDbf& t = *tables_[table];
    const std::string file = FileModel::ResolvePath(NormalizeDbfFileName(t.DbfFileName()));
    // A sightings log the user cannot write (a read-only folder, a CD) is opened for reading:
    // the guide, which only reads the rest, still starts.
    if (!t.ReadOnly && !Writable(file)) {
        t.ReadOnly = true;
        openedReadOnly_[table] = true;
    }
    // Shared opens of an indexed table log into a semaphore file beside it, which a folder
    // this program cannot write cannot take.  The species table, only ever read, is then
    // opened exclusive: on a file open for reading that is a read lock, so other readers
    // still get in, and no semaphore file is needed.
    if (table == mtFish && !Writable(std::filesystem::path(file).parent_path().string()))
        t.SetExclusive(true);
    t.Open();
}

bool Writable(const std::string& path)
{
    if (::access(path.c_str(), W_OK) == 0)
        return true;
    return errno != EROFS && errno != EACCES && errno != EPERM;
}

}  // namespace MainTables
