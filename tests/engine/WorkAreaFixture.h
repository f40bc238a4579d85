// Shared set-up of the work-area tests: a started engine, a scratch folder, and a small
// sightings-like table written byte by byte (independent of the engine's own writer).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/DbfFixtures.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/framework/PeerProcess.h"

namespace WorkAreaFixture {

// NAME C 10, QTY N 5 0, PRICE N 8 2, SEEN L 1, DAY D 8: typed record 1 + 11 + 4 + 8 + 1 + 11.
inline std::vector<DbfFixtures::FieldDef> Fields()
{
    return {{"NAME", 'C', 10}, {"QTY", 'N', 5}, {"PRICE", 'N', 8, 2}, {"SEEN", 'L', 1}, {"DAY", 'D', 8}};
}
constexpr uint16_t TypedSize = 36;
constexpr uint16_t HeaderLength = 32 + 5 * 32 + 1;  // 193
constexpr uint16_t RecordLength = 1 + 10 + 5 + 8 + 1 + 8;  // 33

inline std::string Pad(std::string s, std::size_t n, bool right = false)
{
    if (s.size() < n)
        s = right ? std::string(n - s.size(), ' ') + s : s + std::string(n - s.size(), ' ');
    return s.substr(0, n);
}

inline std::string Record(bool deleted, const std::string& name, int qty, const std::string& price = "1.50",
                          char seen = 'T', const std::string& day = "20240517")
{
    return std::string(1, deleted ? '*' : ' ') + Pad(name, 10) + Pad(std::to_string(qty), 5, true) + Pad(price, 8, true) +
           std::string(1, seen) + Pad(day, 8);
}

// Records 1 to 8; 2, 3 and 7 are deleted; 5 is named XRAY (the filter's outcast).
inline std::vector<std::string> NavigationRecords()
{
    return {Record(false, "ANGEL", 1),  Record(true, "BASS", 2),   Record(true, "CHROMIS", 3), Record(false, "DAMSEL", 4),
            Record(false, "XRAY", 5),   Record(false, "FILEFISH", 6), Record(true, "GOBY", 7),  Record(false, "HAMLET", 8)};
}

inline void WriteTable(const std::string& path, const std::vector<std::string>& records)
{
    DbfFixtures::TableDef def;
    def.Fields = Fields();
    def.Records = records;
    DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
}

// A started engine (AutoHalt off) with a scratch folder; everything restored afterwards.
class Fixture : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        Dbf4::CloseDatabases();
        RuntimeHooks::SetEventPump(nullptr);
        RuntimeHooks::SetApplicationTerminating(false);
        EngineTest::EngineFixture::TearDown();
    }
    // Writes name (lower case on disk) with the records; returns its full path.
    std::string Table(const std::string& name, const std::vector<std::string>& records = NavigationRecords())
    {
        std::string path = dir / name;
        WriteTable(path, records);
        return path;
    }
    // Opens a table into area n with the given clauses; returns the error word.
    int UseIn(uint8_t area, const std::string& spec)
    {
        Dbf4::Select(area);
        Dbf4::Use(spec);
        return Tzcommon::DBFError;
    }

    // The table opened exclusive with its production index counts total records, its tags list
    // exactly those records' keys, and dbftool check accepts the pair; everything closed after.
    void ExpectTagsWhole(const std::string& table, int32_t total)
    {
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Dbf4::RecCount(), total);
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseDatabases();
        auto check = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
        EXPECT_EQ(check.Status, 0) << check.Output;
    }

    // The records as independent readers see them: NAME and QTY of each, with the flag.
    // peers: all that can read the table, or the ones named ("dbfread,dbf").
    void ExpectPeersRead(const std::string& p, const std::vector<std::pair<std::string, int>>& rows,
                         const std::vector<bool>& deleted, const std::string& peers = "")
    {
        if (!PeerProcess::PythonAvailable())
            return;
        std::string expected = dir / "expected.jsonl";
        {
            std::ofstream out(expected);
            for (std::size_t i = 0; i < rows.size(); ++i)
                out << R"({"deleted": )" << (deleted[i] ? "true" : "false") << R"(, "values": {"NAME": ")"
                    << rows[i].first << R"(", "QTY": )" << rows[i].second << "}}\n";
        }
        std::string script = (TestPaths::SourceDir() / "tests/engine/peers/dbf_peers.py").string();
        auto result = EngineTest::RunCommand(EngineTest::DebianPython + " " + EngineTest::Quote(script) + " read " +
                                             EngineTest::Quote(p) + " " + EngineTest::Quote(expected) +
                                             (peers.empty() ? "" : " " + peers));
        EXPECT_EQ(result.Status, 0) << result.Output;
    }

    TestPaths::ScratchDir dir{"wa"};
};

}  // namespace WorkAreaFixture
