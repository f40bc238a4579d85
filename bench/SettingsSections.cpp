// Listing a long section: the keys of one section of an INI file (TIniFile::ReadSection) and
// the values of one registry key (TRegistry::GetValueNames, the hive read and parsed), each
// from its file, beside the floor of reading the same file and splitting it into a list of its
// lines, which any listing does at least.  The sides run in turn within each repetition, their
// order rotated from one repetition to the next, so a busy machine weighs on all of them alike;
// for each size the program prints the median time of each side and its floor's, and the ratio
// of each side to its floor in the same repetition as min, median and max, and the load average
// at the start and the end.  A listing linear in its keys keeps its ratio flat as the size grows (before,
// each key was compared with every key listed before it: 50,000 keys took 15 s).
//
//   bench_SettingsSections [REPETITIONS [SIZE...]]     (default: 7 repetitions; 10000 50000 100000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/runtime/text/Strings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRepetitions = 7;
const std::vector<int> kDefaultSizes = {10000, 50000, 100000};
constexpr const char* kSection = "Keys";
constexpr const char* kRegistryKey = "Software\\Keys";

double Milliseconds(const std::function<int()>& work, int& count)
{
    const auto start = Clock::now();
    count = work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: the file read and split into a list of its lines.
int ReadLines(const std::string& file)
{
    std::string bytes;
    if (FileModel::ReadWholeFile(file, bytes) != FileModel::ioOk)
        std::abort();
    StringLists::TStringList lines;
    for (const Strings::TTextLine& line : Strings::SplitLines(bytes))
        lines.Add(std::string(line.Text));
    return lines.Count();
}

struct TStats {
    double Min, Median, Max;
};
TStats Stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : kDefaultRepetitions;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = kDefaultSizes;
    const fs::path dir = fs::temp_directory_path() / ("pelorin-bench-sections-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Registry::SetRegistryFolders({dir.string(), dir.string()});
    const std::string ini = (dir / "long.ini").string();
    const std::string hive = Registry::HiveFileName(Registry::HKEY_CURRENT_USER);

    const auto load = [] {
        double one = 0;
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &one) != 1)
                one = -1;
            std::fclose(f);
        }
        return one;
    };
    std::printf("load average at the start: %.1f\n", load());
    std::printf("%-8s %-9s %12s %12s %22s\n", "keys", "side", "median ms", "floor ms", "ratio min/median/max");
    for (const int n : sizes) {
        // The files: the section (or key) of n keys between two short ones.
        std::string text = "[Before]\nA=1\n\n[Keys]\n";
        Registry::THive h;
        h.CreateKey("Before");
        Registry::TRegKey& key = h.CreateKey(kRegistryKey);
        for (int i = 0; i < n; ++i) {
            const std::string name = "key" + std::to_string(i);
            text += name + "=value " + std::to_string(i) + "\n";
            Registry::TRegValue v;
            v.Name = name;
            v.Bytes = "value " + std::to_string(i);
            key.Values.push_back(std::move(v));
        }
        text += "\n[After]\nZ=1\n";
        if (FileModel::WriteWholeFile(ini, text) != FileModel::ioOk ||
            FileModel::WriteWholeFile(hive, h.Text(Registry::RootKeyName(Registry::HKEY_CURRENT_USER))) != FileModel::ioOk)
            return 1;

        // The four sides, their order rotated from one repetition to the next.
        const std::vector<std::function<int()>> sides = {
            [&] { return ReadLines(ini); },
            [&] {
                StringLists::TStringList names;
                IniFiles::TIniFile(ini).ReadSection(kSection, names);
                return names.Count();
            },
            [&] { return ReadLines(hive); },
            [&] {
                Registry::TRegistry reg;
                StringLists::TStringList names;
                if (reg.OpenKey(kRegistryKey, false))
                    reg.GetValueNames(names);
                return names.Count();
            },
        };
        std::vector<std::vector<double>> ms(sides.size());
        std::vector<double> iniRatio, regRatio;
        for (int r = 0; r < repetitions; ++r) {
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const std::size_t side = (k + static_cast<std::size_t>(r)) % sides.size();
                int count = 0;
                ms[side].push_back(Milliseconds(sides[side], count));
                if (side % 2 == 1 && count != n)
                    return 2;  // a listing that missed keys
            }
            iniRatio.push_back(ms[1].back() / ms[0].back());
            regRatio.push_back(ms[3].back() / ms[2].back());
        }
        const std::vector<double>&iniFloorMs = ms[0], &iniMs = ms[1], &regFloorMs = ms[2], &regMs = ms[3];
        const auto row = [&](const char* side, const std::vector<double>& ms, const std::vector<double>& floor,
                             const std::vector<double>& ratio) {
            const TStats r = Stats(ratio);
            std::printf("%-8d %-9s %12.1f %12.1f %8.1f /%6.1f /%6.1f\n", n, side, Stats(ms).Median,
                        Stats(floor).Median, r.Min, r.Median, r.Max);
        };
        row("ini", iniMs, iniFloorMs, iniRatio);
        row("registry", regMs, regFloorMs, regRatio);
    }
    std::printf("load average at the end: %.1f\n", load());
    fs::remove_all(dir);
    return 0;
}
