// Tables written by the engine read the same in independent readers (dbfread, XBase, GDAL,
// dbf), and tables those write read the same through dbftool.  Values are compared, not
// bytes; the comparing is done by tests/engine/peers/dbf_peers.py.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/storage/Tzdbflow.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/DbfFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TablePeerTestSource {

using namespace Tzdbflow;
using DbfFixtures::Def;
namespace base = Tzcommon;

namespace {

using EngineTest::CommandResult;
using EngineTest::Quote;
using EngineTest::RunCommand;

const std::string& Python = EngineTest::DebianPython;
const std::string PeerScript = (TestPaths::SourceDir() / "tests/engine/peers/dbf_peers.py").string();
using EngineTest::DbfTool;

// One test record, in the order in which WriteWithEngine lays out the typed bytes. ExpectedJson
// repeats the same values as a reader should report them, so a change to a value here needs the
// same change there.
struct Row {
    bool Deleted;
    std::string Name;  // ANSI 1252, as the typed record holds it
    int32_t Age;
    double Price, Rate;
    std::string Born;  // date text, style 0 without century
    bool Ok;
    const char* ExpectedJson;  // the values a reader should see
};

// The rows cover an ordinary record, a deleted one with accented letters and a leap day, and a
// blank one. Age 1234 needs four digits but AGE is three wide, so the table holds "***" instead of
// a number. The blank date text must come back as null, while the zero numbers stay 0.
const Row Rows[] = {
    {false, "Ann", 42, 123.45, 0.125, "12/31/99", true,
     R"({"NAME": "Ann", "AGE": 42, "PRICE": 123.45, "RATE": 0.125, "BORN": "1999-12-31", "OK": true})"},
    {true, "B\xE9 \xD1u", 1234, -0.5, -3.25, "02/29/24", false,
     R"({"NAME": "Bé Ñu", "AGE": "***", "PRICE": -0.5, "RATE": -3.25, "BORN": "2024-02-29", "OK": false})"},
    {false, "", 0, 0, 0, "  /  /  ", false,
     R"({"NAME": "", "AGE": 0, "PRICE": 0, "RATE": 0, "BORN": null, "OK": false})"},
};

// The parameter is the version byte the table must carry in its first header byte. The engine is
// started and shut down around each version, so no run inherits an open engine from the one
// before.
class TablePeers : public ::testing::TestWithParam<uint8_t> {
protected:
    void SetUp() override { EngineTest::StartUsEngine(); }
    void TearDown() override { EngineStartup::ShutDownEngine(); }
    TestPaths::ScratchDir dir{"peer"};
};

// Writes the rows above with the engine as a table of the given version.
std::string WriteWithEngine(const TestPaths::ScratchDir& dir, uint8_t version)
{
    bool memo = version != VersionDbase3;
    // This setting is global and outlives the call, so it is assigned for tables without a memo
    // field too. Otherwise the choice made for an earlier version would still be in force when
    // CreateDbf runs.
    base::DefaultTZMemoType = memo ? version : VersionDbase4Memo;
    FieldArray fields{Def("NAME", 'C', 10), Def("AGE", 'N', 3),  Def("PRICE", 'N', 8, 2), Def("RATE", 'F', 10, 4),
                      Def("BORN", 'D', 8),  Def("OK", 'L', 1)};
    // The memo field goes last, which lets the typed record below simply end with its four bytes.
    if (memo)
        fields.push_back(Def("NOTE", 'M', 10));
    std::string path = dir / "ENGINE.DBF";
    dbfRecord table;
    CreateDbf(table, path, static_cast<int>(fields.size()), fields);
    EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
    table.Clear();
    // The name and the OemText flag are set after Clear and before OpenDbf. With OemText on, the
    // ANSI names of the rows are stored as OEM text, which is what the readers are then expected
    // to decode.
    table.FileName = path;
    table.OemText = true;
    OpenDbf(table);
    EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
    // Confirms that the chosen field list and memo type really gave the version under test, since
    // the later comparisons would pass for another version as well.
    EXPECT_EQ(table.HeadProlog[0], version);
    // The typed record is packed: deleted flag at 0, NAME at 1, AGE at 12, PRICE at 16, RATE at
    // 24, BORN at 32, OK at 43 and, with a memo, NOTE at 44. That makes 44 bytes without the memo
    // and 48 with it.
    std::vector<uint8_t> typed(TypedRecordSize(table.Fields));
    for (const Row& row : Rows) {
        uint8_t* p = typed.data();
        *p++ = row.Deleted;
        *p = static_cast<uint8_t>(row.Name.size());
        // A text slot is a length byte followed by the characters. The buffer is reused between
        // rows and not cleared, so for the blank third row the letters of the second are still
        // there, and the length 0 alone makes the name empty.
        std::memcpy(p + 1, row.Name.data(), row.Name.size());
        p += 11;
        std::memcpy(p, &row.Age, 4), p += 4;
        std::memcpy(p, &row.Price, 8), p += 8;
        std::memcpy(p, &row.Rate, 8), p += 8;
        *p = static_cast<uint8_t>(row.Born.size());
        std::memcpy(p + 1, row.Born.data(), row.Born.size());
        // The date slot also takes 11 bytes, a length byte and room for ten characters, although
        // the text used here has eight.
        p += 11;
        *p++ = row.Ok;
        if (memo) {
            // Memo number 0 means that the record has no memo, which dbftool must show as null.
            int32_t none = 0;
            std::memcpy(p, &none, 4);
        }
        // ImportDataLow converts the typed bytes into the table's record and AppendDbf then adds
        // it. DBFError must stay 0 even for the row whose age does not fit.
        ImportDataLow(table, typed.data());
        AppendDbf(table);
        EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
    }
    // The table has to be closed before the path is handed back, because other processes read the
    // file next.
    CloseDbf(table);
    EXPECT_EQ(base::DBFError, 0) << base::ErrorMessage;
    return path;
}

TEST_P(TablePeers, EngineTablesReadTheSameInPeers)
{
    uint8_t version = GetParam();
    std::string path = WriteWithEngine(dir, version);
    std::string expected = dir / "expected.jsonl";
    {
        // The inner block closes the stream, so the expected lines are on disk before the Python
        // script opens them. There is one line per record, deleted ones included.
        std::ofstream out(expected);
        for (const Row& row : Rows)
            out << "{\"deleted\": " << (row.Deleted ? "true" : "false") << ", \"values\": " << row.ExpectedJson
                << "}\n";
    }
    CommandResult r = RunCommand(Python + " " + Quote(PeerScript) + " read " + Quote(path) + " " + Quote(expected));
    EXPECT_EQ(r.Status, 0) << r.Output;

    // dbftool shows the same, the overflow as its text and the empty memo as null.
    CommandResult dump = RunCommand(Quote(DbfTool) + " dump " + Quote(path));
    ASSERT_EQ(dump.Status, 0) << dump.Output;
    // Only the start of the second record is matched, as the rest of the line differs between
    // tables with and without a memo.
    EXPECT_NE(dump.Output.find(R"("recno": 2, "deleted": true, "NAME": "Bé Ñu", "AGE": "***")"), std::string::npos)
        << dump.Output;
    if (version != VersionDbase3) {
        EXPECT_NE(dump.Output.find(R"("NOTE": null})"), std::string::npos) << dump.Output;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, TablePeers, ::testing::Values(0x03, 0x83, 0x8B, 0xF5));

// The script makes the tables, runs dbftool on them and compares the values itself, so its exit
// status is the whole verdict and its output explains a failure.
TEST(TablePeerTables, PeerTablesReadTheSameThroughDbftool)
{
    TestPaths::ScratchDir dir{"peerw"};
    CommandResult r = RunCommand(Python + " " + Quote(PeerScript) + " write " + Quote(DbfTool) + " " + Quote(dir.path()));
    EXPECT_EQ(r.Status, 0) << r.Output;
}

TEST(TablePeerTables, VisualFoxProTableIsRefused)
{
    TestPaths::ScratchDir dir{"vfp"};
    std::string path = dir / "vfp.dbf";
    CommandResult made = RunCommand(Python + " -c \"import dbf; t = dbf.Table('" + path +
                             "', 'NAME C(10); N N(5,0)', dbf_type='vfp'); t.open(dbf.READ_WRITE); "
                             "t.append(('x', 1)); t.close()\"");
    ASSERT_EQ(made.Status, 0) << made.Output;
    // Makes sure the Python library really wrote a Visual FoxPro table, so that the refusal below
    // is caused by the version byte 0x30.
    ASSERT_EQ(DbfFixtures::ReadFile(path)[0], 0x30);
    EngineTest::StartUsEngine();
    dbfRecord t;
    t.FileName = path;
    OpenDbf(t);
    EXPECT_EQ(base::DBFError, ErrNotDbf);
    // This test has no fixture, so it stops the engine itself. The same refusal is then checked
    // through dbftool, which runs as a process of its own.
    EngineStartup::ShutDownEngine();
    CommandResult info = RunCommand(Quote(DbfTool) + " info " + Quote(path));
    EXPECT_EQ(info.Status, 1);
    EXPECT_NE(info.Output.find("Error # 210 (Not a dBASE data file)"), std::string::npos) << info.Output;
}

TEST(TablePeerTables, DbftoolInfoDescribesTheHeader)
{
    TestPaths::ScratchDir dir{"info"};
    DbfFixtures::TableDef def;
    def.Version = 0x8B;
    def.Fields = {{"NAME", 'C', 10}, {"PRICE", 'N', 8, 2}, {"NOTE", 'M', 10}};
    def.Records = {" x", " y"};
    auto bytes = DbfFixtures::Build(def);
    // Byte 29 of the header is the language driver, so 0x57 must appear as 87 in the output. The
    // other figures follow from the fields: 32 + 3 * 32 + 1 = 129 header bytes, and 1 + 10 + 8 +
    // 10 = 29 bytes per record with the deleted flag.
    bytes[29] = 0x57;
    DbfFixtures::WriteFile(dir / "I.DBF", bytes);
    CommandResult r = RunCommand(Quote(DbfTool) + " info " + Quote(dir / "I.DBF"));
    ASSERT_EQ(r.Status, 0) << r.Output;
    EXPECT_EQ(r.Output,
              R"({"version": 139, "records": 2, "header_length": 129, "record_length": 29, "last_update": "2024-05-17", )"
              R"("language_driver": 87, "fields": [{"name": "NAME", "type": "C", "length": 10, "decimals": 0}, )"
              R"({"name": "PRICE", "type": "N", "length": 8, "decimals": 2}, )"
              R"({"name": "NOTE", "type": "M", "length": 10, "decimals": 0}]})"
              "\n");
}

TEST(TablePeerTables, DbftoolFailsCleanlyOnBadFiles)
{
    TestPaths::ScratchDir dir{"bad"};
    DbfFixtures::WriteFile(dir / "SHORT.DBF", {0x03, 0x01});
    DbfFixtures::TableDef def;
    def.Fields = {{"A", 'C', 4}};
    def.Records = {" abcd", " efgh"};
    std::filesystem::create_directory(dir / "FOLDER.DBF");
    auto cut = DbfFixtures::Build(def);
    // A record here is five bytes long, so taking four bytes off the end leaves the second one
    // incomplete while the header still announces two.
    cut.erase(cut.end() - 4, cut.end());
    DbfFixtures::WriteFile(dir / "CUT.DBF", cut);
    // Status 1 stands for a file that cannot be read and 2 for a wrong command line. The case with
    // code page 850 uses the damaged table on purpose: the bad option must be reported, not the
    // early end of file.
    struct Case {
        std::string args;
        int status;
        const char* text;
    } cases[] = {
        {"info " + Quote(dir / "MISSING.DBF"), 1, "Error # 2 (File not found)"},
        {"dump " + Quote(dir / "SHORT.DBF"), 1, "Prolog is less than 32 bytes"},
        {"dump " + Quote(dir / "CUT.DBF"), 1, "Error # 213 (End of file found unexpectedly)"},
        {"info " + Quote(dir / "FOLDER.DBF"), 1, "Error # 5 (File access denied)"},
        {"dump " + Quote(dir / "CUT.DBF") + " --codepage 850", 2, "437 or 1252"},
        {"frobnicate x", 2, "unknown command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunCommand(Quote(DbfTool) + " " + c.args);
        EXPECT_EQ(r.Status, c.status) << r.Output;
        EXPECT_NE(r.Output.find(c.text), std::string::npos) << r.Output;
    }
}

TEST(TablePeerTables, DbftoolDumpConvertsTheCodePage)
{
    TestPaths::ScratchDir dir{"cp"};
    DbfFixtures::TableDef def;
    def.Fields = {{"T", 'C', 3}, {"N", 'N', 6, 1}, {"L", 'L', 1}, {"D", 'D', 8}, {"Q", 'C', 2}};
    // The bytes 0x82 and 0xE9 are "éΘ" in code page 437 and "‚é" in 1252, so the two dumps must
    // differ. February 30 is passed through as written, and the quote and backslash must be
    // escaped in the JSON.
    def.Records = {std::string(" \x82\xE9 ") + "  -1.5" + "N" + "20240230" + "\"\\"};
    DbfFixtures::WriteFile(dir / "CP.DBF", DbfFixtures::Build(def));
    CommandResult oem = RunCommand(Quote(DbfTool) + " dump " + Quote(dir / "CP.DBF"));
    EXPECT_EQ(oem.Output, R"({"recno": 1, "deleted": false, "T": "éΘ", "N": -1.5, "L": false, "D": "2024-02-30", "Q": "\"\\"})"
                          "\n");
    CommandResult ansi = RunCommand(Quote(DbfTool) + " dump " + Quote(dir / "CP.DBF") + " --codepage 1252");
    EXPECT_NE(ansi.Output.find(R"("T": "‚é")"), std::string::npos) << ansi.Output;
}

}  // namespace

}  // namespace TablePeerTestSource
