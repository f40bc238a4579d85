// Shared set-up of the work-area dataset tests: a started engine (AutoHalt off, century on), a
// scratch folder, the peer script, and a small concrete dataset that opens its table
// exclusive and writes without locks (the table components add the locking).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/dataset/Ucommon.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"

namespace DataSetTest {

class TTestDbf : public Ucommon::TTzDataSet {
public:
    TTestDbf() { Name = "TestDbf"; }
    ~TTestDbf() override { Close(); }
    int appends = 0;

protected:
    bool OpenDbfRunTime(const std::string& fileName) override
    {
        Dbf4::Use(fileName + " EXCLUSIVE");
        return Tzcommon::DBFError == 0;
    }
    void s_AppendWithLock() override
    {
        ++appends;
        Dbf4::Append();
    }
    void s_DeleteWithLock() override { Dbf4::DeleteRec(); }
    void s_RestoreWithLock() override { Dbf4::RecallRec(); }
    void s_ReplaceWithLock() override { Dbf4::Replace(); }
};

// Runs a Python script of tests/dataset with arguments (each quoted); its output lines (its
// errors go to the test's own).
inline std::vector<std::string> RunPeerScript(const std::string& scriptName, const std::vector<std::string>& args)
{
    std::string command =
        "/usr/bin/python3 " + TestCommands::ShellQuote((TestPaths::SourceDir() / "tests/dataset" / scriptName).string());
    for (const std::string& a : args)
        command += " " + TestCommands::ShellQuote(a);
    TestCommands::CommandResult r = TestCommands::RunCommand(command);
    EXPECT_EQ(r.Status, 0) << r.Output;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < r.Output.size()) {
        std::size_t end = r.Output.find('\n', start);
        if (end == std::string::npos)
            end = r.Output.size();
        lines.push_back(r.Output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs tests/dataset/peer.py.
inline std::vector<std::string> Peer(const std::string& command, const std::string& table)
{
    return RunPeerScript("peer.py", {command, table});
}

// Runs tests/dataset/tables_peer.py (the field guide's tables written and read by Python).
inline std::vector<std::string> TablesPeer(const std::vector<std::string>& args)
{
    return RunPeerScript("tables_peer.py", args);
}

class Fixture : public EngineTest::EngineFixture {
protected:
    void SetUp() override
    {
        EngineTest::EngineFixture::SetUp();
        Tzcommon::Set_Century_On();
        Ucommon::SilentMode(Ucommon::smOn);
    }
    void TearDown() override
    {
        Dbf4::CloseDatabases();
        Ucommon::SilentMode(Ucommon::smOff);
        RuntimeHooks::SetApplicationTerminating(false);
        EngineTest::EngineFixture::TearDown();
    }
    TestPaths::ScratchDir dir{"dataset"};
};

// A record of the walk table as the peer prints it.
inline std::string RecordLine(TTestDbf& ds)
{
    auto text = [&](const char* name) { return ds.FieldByName(name)->AsString(); };
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", ds.FieldByName("PRICE")->AsFloat());
    std::string day;
    if (!ds.FieldByName("DAY")->IsNull()) {
        int y, m, d;
        DateTimes::DecodeDate(ds.FieldByName("DAY")->AsDateTime(), y, m, d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
        day = buf;
    }
    return std::string(ds.GetActiveDeleted() ? "*" : " ") + text("NAME") + "|" + text("QTY") + "|" + price + "|" +
           (ds.FieldByName("SEEN")->AsBoolean() ? "T" : "F") + "|" + day;
}

inline std::vector<std::string> Walk(TTestDbf& ds)
{
    std::vector<std::string> lines;
    for (ds.First(); !ds.Eof(); ds.Next())
        lines.push_back(RecordLine(ds));
    return lines;
}

}  // namespace DataSetTest
