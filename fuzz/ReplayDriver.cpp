// Stand-in for libFuzzer where the compiler has none (g++): feeds every file named on the
// command line (or every file of a named folder) to the target, then a number of seeded
// random mutations of them (--runs=N, default 1000), so that CTest can run each fuzz target
// briefly under the sanitizers.  A real fuzzing run uses the libFuzzer build.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Mutate(std::vector<uint8_t>& buf, std::mt19937& rng)
{
    const int kinds = 5;
    switch (rng() % kinds) {
    case 0:  // flip bytes
        if (!buf.empty())
            for (int i = 0, n = 1 + rng() % 8; i < n; ++i)
                buf[rng() % buf.size()] = static_cast<uint8_t>(rng());
        break;
    case 1:  // truncate
        if (!buf.empty())
            buf.resize(rng() % buf.size());
        break;
    case 2:  // insert random bytes
        for (int i = 0, n = 1 + rng() % 16; i < n; ++i)
            buf.insert(buf.begin() + (buf.empty() ? 0 : rng() % (buf.size() + 1)), static_cast<uint8_t>(rng()));
        break;
    case 3:  // interesting values
        if (buf.size() >= 4) {
            static const uint32_t vals[] = {0, 1, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000u, 0xffffffffu};
            uint32_t v = vals[rng() % (sizeof vals / sizeof vals[0])];
            std::memcpy(&buf[rng() % (buf.size() - 3)], &v, 4);
        }
        break;
    default:  // duplicate a slice
        if (buf.size() > 1) {
            size_t a = rng() % buf.size(), len = 1 + rng() % (buf.size() - a);
            std::vector<uint8_t> slice(buf.begin() + a, buf.begin() + a + len);
            buf.insert(buf.begin() + rng() % buf.size(), slice.begin(), slice.end());
        }
        break;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    long runs = 1000;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::atol(argv[i] + 7);
            continue;
        }
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> files;
            for (auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (auto& f : files)
                seeds.push_back(ReadFile(f));
        } else if (std::filesystem::exists(p)) {
            seeds.push_back(ReadFile(p));
        }
    }
    if (seeds.empty())
        seeds.emplace_back();
    for (auto& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(12345);
    for (long r = 0; r < runs; ++r) {
        std::vector<uint8_t> buf = seeds[rng() % seeds.size()];
        for (int m = 0, n = 1 + rng() % 4; m < n; ++m)
            Mutate(buf, rng);
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::cout << "replayed " << seeds.size() << " seeds and " << runs << " mutations\n";
    return 0;
}
