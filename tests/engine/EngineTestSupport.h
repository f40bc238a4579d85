// Shared set-up of the engine tests: a freshly started engine with the United States country,
// AutoHalt off (so that an error is returned, not a halted test), and everything restored after.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"

namespace EngineTest {

// Sets an environment variable for the scope (nullptr unsets it), restoring the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// Starts the engine as an English (United States) user would, with AutoHalt off and Epoch 1956.
inline void StartUsEngine()
{
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "en_US.UTF-8");
    EngineStartup::StartEngine();
    Tzcommon::AutoHalt = false;
    Tzcommon::Epoch = 1956;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { StartUsEngine(); }
    void TearDown() override { EngineStartup::ShutDownEngine(); }
};

// Runs tests/engine/oracle.py (Python's own libraries as an independent peer) with the given
// arguments and input lines; returns its output lines.  Fails the test when it cannot run.
inline std::vector<std::string> RunOracle(const std::string& args, const std::vector<std::string>& input)
{
    TestPaths::ScratchDir dir("oracle");
    std::string in = dir / "in.txt", out = dir / "out.txt";
    {
        std::ofstream f(in, std::ios::binary);
        for (const std::string& line : input)
            f << line << '\n';
    }
    std::string script = (TestPaths::SourceDir() / "tests/engine/oracle.py").string();
    std::string cmd = "/usr/bin/python3 '" + script + "' " + args + " < '" + in + "' > '" + out + "'";
    std::vector<std::string> lines;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "oracle failed: " << cmd;
        return lines;
    }
    std::ifstream f(out, std::ios::binary);
    for (std::string line; std::getline(f, line);)
        lines.push_back(line);
    return lines;
}

// Runs a shell command; its exit status (-1 when it did not exit normally) and its standard
// output and error together.
using TestCommands::CommandResult;

inline CommandResult RunCommand(const std::string& command)
{
    return TestCommands::RunCommand(command + " 2>&1");
}

// Debian's Python (it sees the peer modules; the first python3 on PATH may not), and the
// dbftool of this build.
inline const std::string DebianPython = "/usr/bin/python3";
inline const std::string DbfTool = TestPaths::BinaryDir().string() + "/tools/dbftool";

// A shell word in single quotes.  REQUIRES: s holds no single quote.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The names of the tags of table's production index in tag-table order, as `dbftool tags`
// reads them from the file; empty when it cannot.
inline std::vector<std::string> TagNames(const std::string& table)
{
    const CommandResult tags = TestCommands::RunCommand(DbfTool + " tags " + Quote(table) + " 2>/dev/null");
    std::vector<std::string> names;
    const std::string field = "{\"name\": \"";
    for (std::size_t at = tags.Output.find(field); at != std::string::npos; at = tags.Output.find(field, at)) {
        at += field.size();
        names.push_back(tags.Output.substr(at, tags.Output.find('"', at) - at));
    }
    return names;
}

inline std::string Hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

}  // namespace EngineTest
