// A main window over the sample data: the engine started, the three tables copied into a
// scratch Database folder and opened through their components, every other data folder the
// checkout's data/ tree (read only), through an INI file beside a stand-in program file.
// Tests of the pages derive from it.
#pragma once

#include "app/mainwindow/Frm_main.h"
#include "app/startup/MainTables.h"
#include "app/media/MediaFiles.h"

#include "app/startup/ProgramStartup.h"
#include "engine/dataset/Ucommon.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

class MainWindowOnSampleData : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgramStartup::StartUnits();
        Ucommon::SilentMode(Ucommon::smOn);
        const std::filesystem::path data = TestPaths::SourceDir() / "data";
        std::filesystem::create_directories(dir_.path() / "database");
        for (const char* name : MainTables::kTableFiles)
            std::filesystem::copy_file(data / "database" / name, dir_.path() / "database" / name);
        PrepareDatabase(dir_.path() / "database");
        {
            std::ofstream ini(dir_ / "pelorin-guide.ini");
            ini << "[" << MediaFiles::kDataPathSection << "]\n";
            for (std::size_t i = 0; i < MediaFiles::kDataPathCount; ++i) {
                const std::string key = MediaFiles::kDataPathKeys[i];
                const std::filesystem::path folder =
                    DataFolder(i, i == MediaFiles::dpDatabase ? dir_.path() / "database" : data / Lower(key));
                ini << key << "=" << folder.string() << "/\n";
            }
        }
        Frm_main::MainWindowSetup().ProgramFile = dir_ / "pelorin-guide";
        Frm_main::MainWindowSetup().MakeTables = [] { return std::make_unique<MainTables::TDbfMainTables>(); };
        form_ = new Frm_main::TFMain(nullptr);
        Frm_main::FMain = form_;
    }
    void TearDown() override
    {
        delete form_;
        Frm_main::FMain = nullptr;
        Frm_main::MainWindowSetup() = {};
        Ucommon::SilentMode(Ucommon::smOff);
        ProgramStartup::ShutDownUnits();
        // A dataset used while closed marks the application as ending; the next test starts
        // afresh (a modal window would not wait otherwise).
        RuntimeHooks::SetApplicationTerminating(false);
    }

    // Changes the copied tables before the window opens them (a test of damaged files).
    virtual void PrepareDatabase(const std::filesystem::path&) {}
    // The folder the settings file names for data folder key (a test of missing folders).
    virtual std::filesystem::path DataFolder(std::size_t /*key*/, const std::filesystem::path& standard) const
    {
        return standard;
    }

    static std::string Lower(std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    }

    TestPaths::ScratchDir dir_{"main-window"};  // the program's folder; tables in database/
    Frm_main::TFMain* form_ = nullptr;
};
