// The field guide's main window over the sample data for the benchmarks, as the program
// builds it: the units started, the three tables copied into a scratch Database folder (the
// species index is built there on the first open), every other data folder the checkout's
// data/ tree, through an INI file beside a stand-in program file.  Run from the checkout's root.
#pragma once

#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/mainwindow/Frm_main.h"
#include "app/startup/MainTables.h"
#include "app/media/MediaFiles.h"
#include "app/startup/ProgramStartup.h"
#include "app/lookup/FishNames.h"
#include "engine/dataset/Ucommon.h"
#include "engine/dataset/Utzfds.h"

namespace BenchGuide {

namespace fs = std::filesystem;

// Points the main window's set-up at the program folder (its INI file and tables).
inline void UseProgramFolder(const fs::path& folder)
{
    Frm_main::MainWindowSetup().ProgramFile = folder / "pelorin-guide";
    Frm_main::MainWindowSetup().MakeTables = [] { return std::make_unique<MainTables::TDbfMainTables>(); };
}

// Writes the program folder (INI, Database copy) under folder.
inline void WriteProgramFolder(const fs::path& folder)
{
    const fs::path data = fs::current_path() / "data";
    fs::create_directories(folder / "database");
    for (const char* name : MainTables::kTableFiles)
        fs::copy_file(data / "database" / name, folder / "database" / name, fs::copy_options::overwrite_existing);
    if (fs::exists(data / "database" / "credits"))
        fs::copy(data / "database" / "credits", folder / "database" / "credits",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    std::ofstream ini(folder / "pelorin-guide.ini");
    ini << "[" << MediaFiles::kDataPathSection << "]\n";
    for (std::size_t i = 0; i < MediaFiles::kDataPathCount; ++i) {
        std::string key = MediaFiles::kDataPathKeys[i];
        std::string lower = key;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const fs::path path = i == MediaFiles::dpDatabase ? folder / "database" : data / lower;
        ini << key << "=" << path.string() << "/\n";
    }
}

// Fills the empty table file path with rows (each a record's bytes after its deletion flag),
// keeping its header and field descriptors.
inline void FillTable(const fs::path& path, const std::vector<std::string>& rows)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    const std::size_t headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    std::string out = bytes.substr(0, headerLength);
    const auto count = static_cast<uint32_t>(rows.size());
    for (int b = 0; b < 4; ++b)
        out[4 + static_cast<std::size_t>(b)] = static_cast<char>(count >> (8 * b) & 0xFF);
    for (const std::string& row : rows)
        out += " " + row;
    out += '\x1A';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

inline std::string Padded(std::string_view text, std::size_t width)
{
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

// A sightings log of every species (one in three sighted) and sightings sightings spread over
// the sighted ones, written into the program folder's two sightings tables.
inline void WriteSightingsLog(const fs::path& folder, int sightings)
{
    constexpr std::size_t kName = 35, kText = 20, kComments = 254, kTotal = 5;
    const auto species = FishNames::SpeciesRows();
    std::vector<std::string> checklist, details;
    std::vector<std::string> sighted;
    for (std::size_t i = 0; i < species.size(); ++i) {
        const bool seen = i % 3 == 0;
        const std::string total = seen ? std::to_string(1 + i % 7) : "0";
        checklist.push_back(Padded(species[i].CommonName, kName) + Padded(species[i].ScientificName, kName) +
                            (seen ? "T" : "F") + "F" + (seen ? "T" : "F") + std::string(kTotal - total.size(), ' ') +
                            total);
        if (seen)
            sighted.emplace_back(species[i].CommonName);
    }
    for (int k = 0; k < sightings; ++k)
        details.push_back(Padded(sighted[static_cast<std::size_t>(k) % sighted.size()], kName) +
                          Padded("2026-0" + std::to_string(1 + k % 9) + "-1" + std::to_string(k % 10), kText) +
                          Padded("Reef " + std::to_string(k % 40), kText) + "FFT" + Padded("", kText) +
                          Padded("10:" + std::to_string(10 + k % 50), kText) +
                          Padded("Seen on dive " + std::to_string(k), kComments));
    FillTable(folder / "database" / MainTables::kTableFiles[MainTables::mtSightingSpecies], checklist);
    FillTable(folder / "database" / MainTables::kTableFiles[MainTables::mtSightingDetails], details);
}

constexpr int kBenchSightings = 5000;

// The program folder of the benchmarks' main window.
inline fs::path ProgramFolder() { return fs::temp_directory_path() / "pelorin-bench-guide"; }

// The main window, made once per process and kept, with a sightings log of every species and
// kBenchSightings sightings.
inline Frm_main::TFMain& MainWindow()
{
    static Frm_main::TFMain* form = [] {
        ProgramStartup::StartUnits();
        Ucommon::SilentMode(Ucommon::smOn);
        const fs::path folder = ProgramFolder();
        WriteProgramFolder(folder);
        WriteSightingsLog(folder, kBenchSightings);
        UseProgramFolder(folder);
        auto* made = new Frm_main::TFMain(nullptr);
        Frm_main::FMain = made;
        made->Show();
        return made;
    }();
    return *form;
}

// Writes the benchmarks' sightings log into the main window's tables again (after a reset),
// the tables closed meanwhile and opened again as the window opens them, the sightings first.
inline void RestoreSightingsLog(Frm_main::TFMain& form)
{
    form.Table(MainTables::mtSightingSpecies).Close();
    form.Table(MainTables::mtSightingDetails).Close();
    WriteSightingsLog(ProgramFolder(), kBenchSightings);
    form.Table(MainTables::mtSightingDetails).Open();
    form.Table(MainTables::mtSightingSpecies).Open();
}

}  // namespace BenchGuide
