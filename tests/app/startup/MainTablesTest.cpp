// The main window's three tables over the sample data: the settings of each component, the
// species index built on first open, and the engine's message when a table is missing.
#include "app/startup/MainTables.h"

#include "app/startup/ErrorWords.h"

#include "engine/dataset/Ucommon.h"
#include "engine/dataset/Utzfds.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/ReadOnlyFolder.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/ScopedUmask.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/DbfFixtures.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/framework/FileHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using MainTables::TDbfMainTables;

class DbfMainTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineStartup::StartEngine();
        Ucommon::Initialization();
        Ucommon::SilentMode(Ucommon::smOn);
        for (const char* name : MainTables::kTableFiles)
            std::filesystem::copy_file(TestPaths::SourceDir() / "data/database" / name, dir / name);
    }
    void TearDown() override
    {
        Ucommon::SilentMode(Ucommon::smOff);
        EngineStartup::ShutDownEngine();
    }
    TestPaths::ScratchDir dir{"main-tables"};
};

TEST_F(DbfMainTables, OpensTheSampleTablesAndFindsSpeciesByCode)
{
    std::string first, last;
    {
        TDbfMainTables tables;
        for (MainTables::TMainTable t : {MainTables::mtFish, MainTables::mtSightingDetails, MainTables::mtSightingSpecies}) {
            tables.SetDbfFileName(t, dir / MainTables::kTableFiles[t]);
            ASSERT_NO_THROW(tables.Open(t)) << MainTables::kTableFiles[t];
        }
        Utzfds::TTzDbf& fish = tables.Table(MainTables::mtFish);
        EXPECT_TRUE(fish.ReadOnly);
        EXPECT_TRUE(std::filesystem::exists(dir / "fishdata.mdx")) << "the species index is built on first open";
        fish.First();
        first = fish.FieldByName("ID")->AsString();
        fish.Last();
        last = fish.FieldByName("ID")->AsString();
        EXPECT_LT(first, last) << "the species table runs in code order";
        ASSERT_TRUE(fish.FindExact(first));
        EXPECT_EQ(fish.FieldByName("ID")->AsString(), first);
        ASSERT_TRUE(fish.FindNear(first.substr(0, 3)));
        EXPECT_EQ(fish.FieldByName("ID")->AsString(), first);
        EXPECT_FALSE(tables.Table(MainTables::mtSightingSpecies).ReadOnly);
    }
    // A second start opens the index that the first one built.
    TDbfMainTables again;
    again.SetDbfFileName(MainTables::mtFish, dir / "fishdata");
    ASSERT_NO_THROW(again.Open(MainTables::mtFish));
    ASSERT_TRUE(again.Table(MainTables::mtFish).FindExact(last));
}

// A species table whose ID field has no width cannot be shown: the start stops with a message
// that names the file, and leaves no index behind (none that lacks its tag).
TEST_F(DbfMainTables, AFieldTheTableCannotHoldStopsTheStartNamingTheFileAndLeavesNoIndex)
{
    const std::filesystem::path table = dir / "fishdata.dbf";
    std::vector<char> bytes;
    {
        std::ifstream in(table, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The descriptor named "ID": its length byte becomes 0, and the record length loses those
    // bytes (a header that agrees with itself).
    std::size_t at = 32;
    while (at + 32 <= bytes.size() && bytes[at] != 0x0D && std::string(&bytes[at]) != "ID")
        at += 32;
    ASSERT_EQ(std::string(&bytes[at]), "ID");
    const int recordLength = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
    const int shorter = recordLength - static_cast<uint8_t>(bytes[at + 16]);
    bytes[10] = static_cast<char>(shorter & 0xFF);
    bytes[11] = static_cast<char>(shorter >> 8);
    bytes[at + 16] = 0;
    std::ofstream(table, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    TDbfMainTables tables;
    tables.SetDbfFileName(MainTables::mtFish, table.string());
    try {
        tables.Open(MainTables::mtFish);
        FAIL() << "a table without a field width opened";
    } catch (const std::exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(table.string()), std::string::npos) << message;
        EXPECT_NE(message.find("Invalid field size 0 for field 'ID'"), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "fishdata.mdx"));
}

// A species index that can be neither opened nor built (the disk is full as the start builds
// it) stops the start with the reason: the guide finds every species through it.  Once the
// disk has room, the same start builds it.
TEST_F(DbfMainTables, ASpeciesIndexThatCannotBeBuiltStopsTheStartNamingTheFullDisk)
{
    const std::string table = dir / "fishdata.dbf";
    {
        TDbfMainTables tables;
        tables.SetDbfFileName(MainTables::mtFish, table);
        FileModel::TFile::SimulateDiskFull(true);
        try {
            tables.Open(MainTables::mtFish);
            ADD_FAILURE() << "the species table opened without its index";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("The disk holding " + dir.path().string() + " is full"), std::string::npos) << message;
            EXPECT_NE(message.find("species index " + std::string(dir / "fishdata.mdx") + " cannot be built"), std::string::npos)
                << message;
        }
        FileModel::TFile::SimulateDiskFull(false);
        EXPECT_FALSE(tables.Table(MainTables::mtFish).Active());
    }
    TDbfMainTables tables;
    tables.SetDbfFileName(MainTables::mtFish, table);
    ASSERT_NO_THROW(tables.Open(MainTables::mtFish));
    EXPECT_TRUE(tables.Table(MainTables::mtFish).FindExact("001-01"));
}

// An installed copy's species table without its index, run by a user who could write its
// folder (root): the index is built in the user's cache folder and nothing is written beside
// the table; when the cache's disk is full the message names the cache folder as full, not the
// install's.
TEST_F(DbfMainTables, AShippedSpeciesTableBuildsItsIndexInTheCacheAndAFullCacheIsNamed)
{
    TestPaths::ScratchDir cacheDir("main-tables-cache");
    TestEnv::ScopedEnv cache("XDG_CACHE_HOME", cacheDir.path().string());
    const std::string table = dir / "fishdata.dbf";
    const std::filesystem::path indexes = cacheDir.path() / "pelorin-guide" / "indexes";
    const auto besideTable = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> shipped = besideTable();
    {
        TDbfMainTables tables;
        tables.SetDbfFileName(MainTables::mtFish, table);
        tables.KeepAsShipped(MainTables::mtFish);
        FileModel::TFile::SimulateDiskFull(true);
        try {
            tables.Open(MainTables::mtFish);
            ADD_FAILURE() << "the species table opened without its index";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("The disk holding your cache folder " + indexes.string() + " is full"), std::string::npos)
                << message;
            EXPECT_EQ(message.find("The disk holding " + dir.path().string()), std::string::npos) << message;
        }
        FileModel::TFile::SimulateDiskFull(false);
    }
    TDbfMainTables tables;
    tables.SetDbfFileName(MainTables::mtFish, table);
    tables.KeepAsShipped(MainTables::mtFish);
    ASSERT_NO_THROW(tables.Open(MainTables::mtFish));
    EXPECT_TRUE(tables.Table(MainTables::mtFish).FindExact("001-01"));
    tables.Table(MainTables::mtFish).Close();
    EXPECT_EQ(besideTable(), shipped);
    EXPECT_FALSE(std::filesystem::is_empty(indexes));
}

// A species index that can be neither opened nor built for another cause (its name taken by
// a folder) stops the start too: the message names the index and the table, and the box says
// it without the engine's routine names.
TEST_F(DbfMainTables, ASpeciesIndexThatCanBeNeitherOpenedNorBuiltStopsTheStart)
{
    const std::string table = dir / "fishdata.dbf", index = dir / "fishdata.mdx";
    std::filesystem::remove(index);
    std::filesystem::create_directories(std::filesystem::path(index) / "inside");
    TDbfMainTables tables;
    tables.SetDbfFileName(MainTables::mtFish, table);
    try {
        tables.Open(MainTables::mtFish);
        ADD_FAILURE() << "the species table opened without its index";
    } catch (const std::exception& e) {
        const std::string message = e.what(), shown = ErrorWords::ForUser(message);
        EXPECT_NE(message.find("The species index for " + table + " can be neither opened nor built"), std::string::npos)
            << message;
        EXPECT_NE(shown.find(index), std::string::npos) << shown;
        EXPECT_EQ(shown.find(" ["), std::string::npos) << shown;
    }
    EXPECT_FALSE(tables.Table(MainTables::mtFish).Active());
    EXPECT_TRUE(std::filesystem::is_directory(index));
}

// The start on a damaged species table or index: a table that ends inside its header stops it
// with a message naming the file as damaged or cut short; one cut after its header opens
// empty and says the same; an index that leads round in a circle is built again and the user
// is told which index and table.
TEST_F(DbfMainTables, ADamagedSpeciesTableOrIndexIsNamedToTheUser)
{
    const std::string table = dir / "fishdata.dbf", index = dir / "fishdata.mdx";
    const std::vector<uint8_t> sound = DbfFixtures::ReadFile(table);
    const std::size_t headerLength = static_cast<std::size_t>(sound[8] | sound[9] << 8);
    Ucommon::SilentMode(Ucommon::smOff);
    {
        DbfFixtures::WriteFile(table, std::vector<uint8_t>(sound.begin(), sound.begin() + 100));
        TDbfMainTables tables;
        tables.SetDbfFileName(MainTables::mtFish, table);
        try {
            tables.Open(MainTables::mtFish);
            ADD_FAILURE() << "a table cut inside its header opened";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(table + " is damaged or cut short"), std::string::npos) << e.what();
        }
    }
    {
        DbfFixtures::WriteFile(table, std::vector<uint8_t>(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(headerLength)));
        RuntimeHooks::ScriptedMessageBoxes boxes;
        TDbfMainTables tables;
        tables.SetDbfFileName(MainTables::mtFish, table);
        ASSERT_NO_THROW(tables.Open(MainTables::mtFish));
        EXPECT_EQ(tables.Table(MainTables::mtFish).RecordCount(), 0);
        ASSERT_EQ(boxes.Log().size(), 1u);
        EXPECT_NE(boxes.Log()[0].text.find(table + " is damaged or cut short"), std::string::npos) << boxes.Log()[0].text;
    }
    DbfFixtures::WriteFile(table, sound);
    std::filesystem::remove(index);
    {
        TDbfMainTables tables;  // builds the index
        tables.SetDbfFileName(MainTables::mtFish, table);
        ASSERT_NO_THROW(tables.Open(MainTables::mtFish));
    }
    auto damaged = DbfFixtures::ReadFile(index);
    const IndexFixtures::TagLayout tag = IndexFixtures::LayoutOf(damaged);
    ASSERT_GE(tag.Children.size(), 3u);
    Mdxformat::Put32(&damaged[tag.EntryOffset(tag.Root, 1)], tag.Root);
    DbfFixtures::WriteFile(index, damaged);
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TDbfMainTables tables;
    tables.SetDbfFileName(MainTables::mtFish, table);
    ASSERT_NO_THROW(tables.Open(MainTables::mtFish));
    EXPECT_TRUE(tables.Table(MainTables::mtFish).FindExact("001-01"));
    ASSERT_EQ(boxes.Log().size(), 1u);
    for (const std::string& part : {"The index " + index + " was damaged", std::string("(a loop)"),
                                    "built again from the records of " + table})
        EXPECT_NE(boxes.Log()[0].text.find(part), std::string::npos) << boxes.Log()[0].text;
}

// A species index whose damage the engine reports with its routine's name: the notice says
// which index and table in the user's words, and the program's log keeps the routine.
TEST_F(DbfMainTables, ADamagedIndexNoticeLeavesTheRoutineToTheLog)
{
    const std::string table = dir / "fishdata.dbf", index = dir / "fishdata.mdx";
    {
        TDbfMainTables tables;  // builds the index
        tables.SetDbfFileName(MainTables::mtFish, table);
        ASSERT_NO_THROW(tables.Open(MainTables::mtFish));
    }
    auto damaged = DbfFixtures::ReadFile(index);
    ASSERT_GT(damaged.size(), 1024u);
    std::fill(damaged.begin() + 512, damaged.begin() + 1024, uint8_t{0xEE});
    DbfFixtures::WriteFile(index, damaged);
    Ucommon::SilentMode(Ucommon::smOff);
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TDbfMainTables tables;
    tables.SetDbfFileName(MainTables::mtFish, table);
    testing::internal::CaptureStderr();
    tables.Open(MainTables::mtFish);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(tables.Table(MainTables::mtFish).FindExact("001-01"));
    ASSERT_EQ(boxes.Log().size(), 1u);
    const std::string& told = boxes.Log()[0].text;
    for (const std::string& part : {"The index " + index + " was damaged", "built again from the records of " + table})
        EXPECT_NE(told.find(part), std::string::npos) << told;
    EXPECT_EQ(told.find(" ["), std::string::npos) << told;
    EXPECT_NE(log.find("The index " + index + " was damaged"), std::string::npos) << log;
    EXPECT_NE(log.find(" ["), std::string::npos) << log;
}

TEST_F(DbfMainTables, AMissingTableRaisesTheEnginesMessage)
{
    std::filesystem::remove(dir / "sighting.dbf");
    TDbfMainTables tables;
    tables.SetDbfFileName(MainTables::mtSightingSpecies, dir / "sighting.dbf");
    try {
        tables.Open(MainTables::mtSightingSpecies);
        FAIL() << "opened a missing table";
    } catch (const Exceptions::Exception& e) {
        EXPECT_NE(e.Message.find(dir / "sighting.dbf"), std::string::npos) << e.Message;
    }
    TDbfMainTables unnamed;
    EXPECT_THROW(unnamed.Open(MainTables::mtFish), Exceptions::Exception);
}

// On a read-only folder (a mount, not a mode: root writes past modes) the species table opens
// as always and the two sightings tables open for reading only: their rows are read, a write
// is refused, and OpenedReadOnly says which.
TEST_F(DbfMainTables, OnAReadOnlyFolderTheSightingsTablesOpenForReading)
{
    {
        // The species index is built while the folder can be written, as on a first start.
        TDbfMainTables first;
        first.SetDbfFileName(MainTables::mtFish, dir / "fishdata.dbf");
        first.Open(MainTables::mtFish);
    }
    TestPaths::ScratchDir viewFolder("read-only-view");
    TestFolders::ReadOnlyFolder view(dir.path(), viewFolder.path() / "database");
    if (!view.Made())
        GTEST_SKIP() << view.Why();
    const std::filesystem::path database = viewFolder.path() / "database";
    EXPECT_FALSE(FileModel::Writable(database / "sighting.dbf"));
    EXPECT_FALSE(FileModel::Writable(database));
    EXPECT_TRUE(FileModel::Writable(dir / "sighting.dbf"));
    EXPECT_TRUE(FileModel::Writable(database / "no-such-table.dbf"));
    TDbfMainTables tables;
    for (MainTables::TMainTable t : {MainTables::mtFish, MainTables::mtSightingDetails, MainTables::mtSightingSpecies}) {
        tables.SetDbfFileName(t, database / MainTables::kTableFiles[t]);
        ASSERT_NO_THROW(tables.Open(t)) << MainTables::kTableFiles[t];
    }
    EXPECT_FALSE(tables.OpenedReadOnly(MainTables::mtFish));
    EXPECT_TRUE(tables.OpenedReadOnly(MainTables::mtSightingDetails));
    EXPECT_TRUE(tables.OpenedReadOnly(MainTables::mtSightingSpecies));
    Utzfds::TTzDbf& checklist = tables.Table(MainTables::mtSightingSpecies);
    EXPECT_TRUE(checklist.ReadOnly);
    EXPECT_TRUE(checklist.Active());
    EXPECT_FALSE(checklist.CanModify());
    EXPECT_ANY_THROW(checklist.Append());
    ASSERT_TRUE(tables.Table(MainTables::mtFish).FindExact("001-01"));
    // Another program may open the species table and its index for reading meanwhile.
    for (const char* file : {"fishdata.dbf", "fishdata.mdx"}) {
        FileModel::TFile reader;
        EXPECT_EQ(reader.Open((database / file).string(), FileModel::fmReadShared), 0) << file;
    }
}

// A read-only install whose species index was never built, started by a user who may not
// write its folder (a child that gives up root: the folder refuses it with EACCES, as a
// package's folder refuses every user but root).  The index is built in the user's cache
// folder, found there at the next start, and the species are found by code; the folder itself
// is left untouched.  Where the cache folder cannot be written either, the start stops with
// words that say what to do.
TEST_F(DbfMainTables, AFolderTheUserMayNotWriteGetsItsSpeciesIndexBuiltInTheUsersCacheFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to hand the folders to another user";
    constexpr uid_t kNobody = 65534;
    TestPaths::ScratchDir cache("user-cache"), locked("locked-cache");
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(::chown(cache.path().c_str(), kNobody, kNobody), 0);
    ::chmod(locked.path().c_str(), 0755);  // root's: the user may enter but not write
    ASSERT_FALSE(std::filesystem::exists(dir / "fishdata.mdx"));
    const std::string report = cache / "report.txt";
    // Each step that fails writes its number and what it found to the report and ends there.
    const int failed = FileHelpers::RunInChild([&] {
        std::ofstream out(report);
        const auto fail = [&](int step, const std::string& what) {
            out << what;
            return step;
        };
        if (!FileHelpers::GiveUpRoot() || ::geteuid() == 0)
            return fail(1, "could not give up root");
        if (FileModel::Writable(dir.path().string()))
            return fail(2, "the table's folder counts as writable for this user");
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        std::string built;
        for (int start = 1; start <= 2; ++start) {
            TDbfMainTables tables;
            tables.SetDbfFileName(MainTables::mtFish, dir / "fishdata.dbf");
            try {
                tables.Open(MainTables::mtFish);
            } catch (const std::exception& e) {
                return fail(3, e.what());
            }
            Utzfds::TTzDbf& fish = tables.Table(MainTables::mtFish);
            if (!fish.FindExact("016-05") || fish.FieldByName("ID")->AsString() != "016-05")
                return fail(4, "species 016-05 not found through the index " + fish.Mdx());
            const std::filesystem::path index = fish.Mdx();
            if (index.parent_path() != cache.path() / "pelorin-guide" / "indexes" || index.extension() != ".mdx")
                return fail(5, "the index is " + index.string());
            if (start == 1)
                built = index.string() + " " + std::to_string(std::filesystem::last_write_time(index).time_since_epoch().count());
            else if (built != index.string() + " " + std::to_string(std::filesystem::last_write_time(index).time_since_epoch().count()))
                return fail(6, "the second start built the index again: " + built);
        }
        if (std::filesystem::exists(dir / "fishdata.mdx"))
            return fail(7, "an index was made beside the table");
        ::setenv("XDG_CACHE_HOME", locked.path().c_str(), 1);
        TDbfMainTables tables;
        tables.SetDbfFileName(MainTables::mtFish, dir / "fishdata.dbf");
        try {
            tables.Open(MainTables::mtFish);
            return fail(8, "opened without a writable cache folder");
        } catch (const std::exception& e) {
            out << e.what();
        }
        return 0;
    });
    std::ifstream in(report);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(failed, 0) << said;
    for (const std::string& part : {"The species index of " + (dir / "fishdata.dbf") + " is missing or damaged",
                                    "its folder " + dir.path().string() + " cannot be written by this user",
                                    "nor can it be built in your cache folder " + (locked / "pelorin-guide/indexes"),
                                    std::string("set XDG_CACHE_HOME to a folder you may write")})
        EXPECT_NE(said.find(part), std::string::npos) << part << "\nin: " << said;
}

// The folders of the private indexes, and a cache home made for them, are this user's alone
// from the start whatever the umask: none stands open to other users, not even for a moment.
TEST(PrivateIndexes, TheirFoldersAreMadePrivateWhateverTheUmask)
{
    TestPaths::ScratchDir root("private-indexes");
    const std::filesystem::path cache = root.path() / "cache" / "home";  // neither exists yet
    TestEnv::ScopedEnv cacheHome("XDG_CACHE_HOME", cache.string());
    const TestEnv::ScopedUmask openMask(0);
    const std::filesystem::path index = MainTables::PrivateIndexFileFor((root.path() / "db" / "fishdata.dbf").string());
    EXPECT_EQ(index.parent_path(), cache / "pelorin-guide" / "indexes");
    for (const std::filesystem::path& folder :
         {root.path() / "cache", cache, cache / "pelorin-guide", cache / "pelorin-guide" / "indexes"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

}  // namespace
