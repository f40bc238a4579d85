// The main window's three tables as start-up needs them: a file name to set and an open
// that throws when the table cannot be opened.  TDbfMainTables holds the three table
// components with the main window's settings; TFileCheckTables only checks that each file can
// be read (for windows shown without the engine).  User-interface thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <array>
#include <memory>
#include <string>

namespace Utzfds {
class TTzDbf;
}

namespace MainTables {

enum TMainTable { mtFish, mtSightingDetails, mtSightingSpecies };
constexpr std::size_t kMainTableCount = mtSightingSpecies + 1;

// The file of each table in the Database folder.
constexpr std::array<const char*, kMainTableCount> kTableFiles = {"fishdata.dbf", "date-loc.dbf", "sighting.dbf"};

class TMainTables {
public:
    virtual ~TMainTables() = default;
    // Names the table's file (blanks trimmed; ".dbf" added when the name has no extension).
    virtual void SetDbfFileName(TMainTable table, const std::string& fileName) = 0;
    // Opens the table; throws Exceptions::Exception with a message a user can act on
    // ("Missing DbfFilename property" when no file name was set).
    virtual void Open(TMainTable table) = 0;
    // The table component, or nullptr where this kind of tables has none (a stand-in).
    virtual Utzfds::TTzDbf* Component(TMainTable) { return nullptr; }
    // Whether Open opened a sightings table for reading only, because its file cannot be
    // written (a read-only folder or file).
    virtual bool OpenedReadOnly(TMainTable) const { return false; }
    // The table is an installed copy's shipped one: Open writes nothing into its folder, even
    // where this user (root) could.  Before Open.
    virtual void KeepAsShipped(TMainTable) {}
};

// Checks that each named file exists and can be read; opens nothing.
class TFileCheckTables : public TMainTables {
public:
    void SetDbfFileName(TMainTable table, const std::string& fileName) override;
    void Open(TMainTable table) override;
    const std::string& FileName(TMainTable table) const { return names_[table]; }

private:
    std::array<std::string, kMainTableCount> names_;
};

// The three table components, named TableFish, TableSightingDetails and TableSightingSpecies:
// the species table read-only with its tag on UPPER(ID) (built when the index file is
// missing), the two sightings tables shared, without index, deleted records hidden, their writes
// raising the dataset's exception where the engine would halt (WritesRaise).  A
// sightings table whose file cannot be written is opened read-only (OpenedReadOnly); the
// species table in a folder that cannot be written is opened exclusive (no semaphore file),
// and its index, when that folder lacks one, is built in the user's cache folder
// (PrivateIndexFileFor); a shipped table (KeepAsShipped) is treated so whoever runs it.  A species index that can be neither opened nor built stops the open
// with the reason.
// REQUIRES: the engine is running (EngineStartup::StartEngine, then Ucommon::Initialization).
class TDbfMainTables : public TMainTables {
public:
    TDbfMainTables();
    ~TDbfMainTables() override;
    TDbfMainTables(const TDbfMainTables&) = delete;
    TDbfMainTables& operator=(const TDbfMainTables&) = delete;

    void SetDbfFileName(TMainTable table, const std::string& fileName) override;
    void Open(TMainTable table) override;
    Utzfds::TTzDbf& Table(TMainTable table) { return *tables_[table]; }
    Utzfds::TTzDbf* Component(TMainTable table) override { return tables_[table].get(); }
    bool OpenedReadOnly(TMainTable table) const override { return openedReadOnly_[table]; }
    void KeepAsShipped(TMainTable table) override { shipped_[table] = true; }

private:
    std::array<std::unique_ptr<Utzfds::TTzDbf>, kMainTableCount> tables_;
    std::array<bool, kMainTableCount> openedReadOnly_{};
    std::array<bool, kMainTableCount> shipped_{};
};

// Where the species index of the table at table is kept when the table's folder cannot be
// written (a read-only or packaged install without its index): in this user's cache folder,
// "pelorin-guide/indexes/" under XdgFolders::CacheHome, named after the table and its folder,
// so that two installs never share one.  Makes the folders, the cache folder among them, this
// user's alone (mode 0700) from the moment each exists, whatever the umask; throws
// Exceptions::Exception, saying what the user can do, when there is no such folder or it
// cannot be made.
std::string PrivateIndexFileFor(const std::string& table);

// The name rule of SetDbfFileName: blanks trimmed at both ends, ".dbf" added to a name
// without an extension (a name ending in "." keeps it as it is).
std::string NormalizeDbfFileName(const std::string& fileName);

}  // namespace MainTables
