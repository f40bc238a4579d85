// The main window's three tables as start-up needs them: a file name to set and an open
// that throws when the table cannot be opened.  The table component implements this; until
// then TFileCheckTables stands in for it and only checks that each file can be read.
// User-interface thread.
#pragma once

#include <array>
#include <memory>
#include <string>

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
    // Opens the table; throws Exceptions::Exception with a message a user can act on.
    // REQUIRES: its file name is set.
    virtual void Open(TMainTable table) = 0;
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

// The name rule of SetDbfFileName: blanks trimmed at both ends, ".dbf" added to a name
// without an extension (a name ending in "." keeps it as it is).
std::string NormalizeDbfFileName(const std::string& fileName);

}  // namespace MainTables
