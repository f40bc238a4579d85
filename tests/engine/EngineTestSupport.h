// Shared set-up of the engine tests: a freshly started engine with the United States country,
// AutoHalt off (so that an error is returned, not a halted test), and everything restored after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace EngineTest
