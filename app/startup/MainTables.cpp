#include "app/startup/MainTables.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>


#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"
#include "engine/dataset/Ucommon.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/XdgFolders.h"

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
// The private indexes' place in the user's cache folder, and their names' parts.
constexpr const char* kCacheSubfolder = "pelorin-guide/indexes";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr const char* kIndexExtension = ".mdx";
constexpr int kHashDigits = 16;
// FNV-1a, 64 bits: a stable name for a table's folder, the same in every run.
constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ULL, kFnvPrime = 1099511628211ULL;

uint64_t PathHash(std::string_view path)
{
    uint64_t hash = kFnvOffsetBasis;
    for (const char c : path) {
        hash ^= static_cast<uint8_t>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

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
            t->PrivateIndexFile = [table = t.get()] { return PrivateIndexFileFor(table->DbfFileName()); };
        } else {
            t->SetHideDeletedRecs(true);
            // The log is written by every road the page offers (the grids' posts and keys
            // included): a write that fails is a box, never the end of the program.
            t->WritesRaise = true;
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
    const bool shipped = shipped_[table];
    if (!t.ReadOnly && (shipped || !FileModel::Writable(file))) {
        t.ReadOnly = true;
        openedReadOnly_[table] = true;
    }
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const bool folderWritten = !shipped && FileModel::Writable(folder);
    t.KeepFolderAsShipped = shipped;
    // Shared opens of an indexed table log into a semaphore file beside it, which a folder
    // this program cannot write cannot take.  The species table, only ever read, is then
    // opened exclusive: on a file open for reading that is a read lock, so other readers
    // still get in, and no semaphore file is needed.
    if (table == mtFish && !folderWritten)
        t.SetExclusive(true);
    t.Open();
    // Every species is found through its index: a table without one cannot serve the guide.
    if (table == mtFish && t.Mdx().empty()) {
        const std::string why = Tzcommon::ErrorMessage;
        const bool diskFull = Tzcommon::TzLastErrorMessage().starts_with(Tzcommon::ErrorCodeText(Tzcommon::ecDiskWrite));
        t.Close();
        if (diskFull) {
            // Where the index was being built: beside the table, or in the user's cache.
            const std::filesystem::path path(file);
            std::filesystem::path index = path.parent_path() / (path.stem().string() + kIndexExtension);
            std::string where;
            if (!folderWritten) {
                try {
                    index = PrivateIndexFileFor(file);
                    where = "your cache folder ";
                } catch (const Exceptions::Exception&) {
                }
            }
            throw Exceptions::Exception("The disk holding " + where + index.parent_path().string() +
                                        " is full: the species index " + index.string() +
                                        " cannot be built there. Free some space on it and start the guide again.");
        }
        throw Exceptions::Exception("The species index for " + file + " can be neither opened nor built" +
                                    (why.empty() ? std::string(".") : ": " + why));
    }
}

namespace {

// Makes folder and the folders above it that are missing, each this user's alone from the
// moment it exists (as the freedesktop rule makes a missing cache home): made with the umask's
// mode and narrowed afterwards, it would stand open to others meanwhile.
std::error_code MakePrivateFolders(const std::filesystem::path& folder)
{
    if (folder.empty())
        return {};
    if (const int failure = FileModel::MakeFolders(folder.string(), kPrivateFolderMode); failure != 0)
        return {failure, std::generic_category()};
    return {};
}

}  // namespace

std::string PrivateIndexFileFor(const std::string& table)
{
    namespace fs = std::filesystem;
    const fs::path file = fs::absolute(FileModel::ResolvePath(table)).lexically_normal();
    const std::string cache = XdgFolders::CacheHome();
    const std::string cannot = "The species index of " + file.string() + " is missing or damaged, and its folder " +
                               file.parent_path().string() + " cannot be written by this user";
    if (cache.empty())
        throw Exceptions::Exception(cannot + "; nor is there a cache folder to build it in (HOME and XDG_CACHE_HOME are "
                                             "not set). Set XDG_CACHE_HOME to a folder you may write, or ask whoever "
                                             "installed the guide to build the index (start it once as a user who may "
                                             "write that folder).");
    const fs::path folder = fs::path(cache) / kCacheSubfolder;
    std::error_code ec = MakePrivateFolders(folder);
    if (ec || !FileModel::Writable(folder.string())) {
        const std::string why = ec ? ec.message() : std::strerror(EACCES);
        throw Exceptions::Exception(cannot + ", nor can it be built in your cache folder " + folder.string() + " (" + why +
                                    "). Make that folder writable for you, set XDG_CACHE_HOME to a folder you may "
                                    "write, or ask whoever installed the guide to build the index (start it once as a "
                                    "user who may write " + file.parent_path().string() + ").");
    }
    // The caches of other users stay out of reach: the folders are this user's alone.
    (void)FileModel::SetModeByRule(folder.string(), kPrivateFolderMode);
    (void)FileModel::SetModeByRule(folder.parent_path().string(), kPrivateFolderMode);
    char hash[kHashDigits + 1];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(PathHash(file.string())));
    return (folder / (file.stem().string() + "-" + hash + kIndexExtension)).string();
}

}  // namespace MainTables
