// Blend kernels and the blend transition: the anchors of each renderer, every renderer and
// depth against an independent numpy model on odd sizes, the equal-word statistics, an empty
// image, and full runs of the transition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "effects/teBlend.h"
#include "effects/teRender.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace BlendTestSource {

using namespace teBlend;
using Graphics::TPixelFormat;

namespace {

// Restores the processor flags a test changes.
struct TMmxFlags {
    // Copied when the object is constructed, so it must be declared before the test's first write
    // to either flag; declared later, it would put back the changed values.
    bool mmx = teRender::CpuHasMmx, ext = teRender::CpuHasMmxExt;
    // Runs on an early return from a failed ASSERT too. The flags are globals of teRender, so a
    // value left behind would choose the renderer for later tests in the same process.
    ~TMmxFlags()
    {
        teRender::CpuHasMmx = mmx;
        teRender::CpuHasMmxExt = ext;
    }
};

std::unique_ptr<TBitmap> MakeImage(TPixelFormat pf, int w, int h)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf);
    b->SetSize(w, h);
    return b;
}

// Fills every byte of the pixel memory, padding included.
void FillRandom(TBitmap& b, std::mt19937& rng)
{
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < b.BytesPerScanLine(); ++i)
            row[i] = static_cast<uint8_t>(rng());
    }
}

// Rows are joined from y = 0 downwards through ScanLine, whatever their order in memory, and with
// their full BytesPerScanLine, so stray writes into the padding show up as well.
std::vector<uint8_t> Block(const TBitmap& b)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y)
        v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.BytesPerScanLine());
    return v;
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Raw bytes without a header; the size and depth travel in the case line. The stream closes on
    // return, so the file is complete before the script starts.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Exit status 0 means the import worked; the redirection keeps Python's traceback out of the test
// log.
bool HaveNumpy() { return std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0; }

// The leftmost pixel is the highest bit and a clear bit is black: x = 4 tests mask 0x08. Only byte
// 0 of the row is read, so x must be 0 to 7.
bool PatternBlackAt(const TBitmap& p, int x, int y) { return (p.ScanLine(y)[0] & (0x80 >> x)) == 0; }

}  // namespace

TEST(BlendKernels, AnchorsOfTheFormulas)
{
    auto one = [](int level, uint8_t o, uint8_t n, bool simd, TPixelFormat pf = TPixelFormat::pf32bit) {
        // 32 bytes, so both the vector body and the scalar end see the value.
        std::vector<uint8_t> old(36, o), neu(36, n), d(36, 0);
        if (simd)
            BlendBytes(d.data(), neu.data(), old.data(), level, d.size());
        else
            BlendWords(d.data(), neu.data(), old.data(), level, d.size(), pf, false);
        // All pixels are alike, so all results must be too. -1 lies outside the byte range and
        // fails any expectation when the vector body and the tail disagree.
        for (uint8_t v : d)
            if (v != d[0])
                return -1;
        return int(d[0]);
    };
    // The fraction is rounded down, not towards zero: 200 - 100 * 1 / 256 = 199.6 gives 199, while
    // in the other direction 100.4 gives 100.
    EXPECT_EQ(one(1, 200, 100, true), 199);
    EXPECT_EQ(one(1, 100, 200, true), 100);
    EXPECT_EQ(one(128, 0, 255, true), 127);
    // The word and byte kernels differ by one here: 255 * 129 / 256 = 128.5 gives 128 in the byte
    // kernel, but the word kernel is held to 129.
    EXPECT_EQ(one(129, 0, 255, false, TPixelFormat::pf24bit), 129);
    EXPECT_EQ(one(129, 0, 255, true), 128);
    // 16-bit frame 16: level 128, halfway per channel, rounded down.
    const uint16_t white = 0xFFFF, black = 0;
    uint16_t o[2] = {black, white}, n[2] = {white, black}, d[2] = {};
    BlendWords(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(n), reinterpret_cast<uint8_t*>(o), 16, 4,
               TPixelFormat::pf16bit, false);
    // Half of 31 is 15.5 and half of 63 is 31.5, so 15, 31 and 15 in both directions. The 4 in the
    // call counts bytes, which makes two pixels.
    EXPECT_EQ(d[0], (15 << 11) | (31 << 5) | 15);
    EXPECT_EQ(d[1], (15 << 11) | (31 << 5) | 15);
    // Equal words are skipped only when asked.
    std::vector<uint8_t> same(16, 9), dest(16, 1);
    // The destination starts at 1 and both sources hold 9, so a skipped word stays 1 and a written
    // one becomes 9.
    BlendWords(dest.data(), same.data(), same.data(), 50, 16, TPixelFormat::pf32bit, true);
    EXPECT_EQ(dest, std::vector<uint8_t>(16, 1));
    BlendWords(dest.data(), same.data(), same.data(), 50, 16, TPixelFormat::pf32bit, false);
    EXPECT_EQ(dest, std::vector<uint8_t>(16, 9));
}

TEST(BlendKernels, DitherOrderAndEqualPercent)
{
    auto pattern = MakeImage(TPixelFormat::pf1bit, 8, 8);
    auto oldImg = MakeImage(TPixelFormat::pf32bit, 20, 20), newImg = MakeImage(TPixelFormat::pf32bit, 20, 20);
    oldImg->Canvas().Brush.Color = Colors::clRed;
    oldImg->Canvas().FillRect(Types::Rect(0, 0, 20, 20));
    newImg->Canvas().Brush.Color = Colors::clBlue;
    newImg->Canvas().FillRect(Types::Rect(0, 0, 20, 20));
    RenderDither(*oldImg, *newImg, 1, *pattern);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(PatternBlackAt(*pattern, x, y), x == 4 && y == 4) << x << "," << y;
    // The 8 x 8 pattern repeats over the image: 12 mod 8 = 4, so this pixel falls on the one black
    // cell (4, 4).
    EXPECT_EQ(oldImg->Canvas().Pixel(12, 12), Colors::clBlue);
    EXPECT_EQ(oldImg->Canvas().Pixel(0, 0), Colors::clRed);
    // Continues on the image and pattern of the first step; the second rank adds cell (0, 0),
    // which also covers pixel (16, 8).
    RenderDither(*oldImg, *newImg, 2, *pattern);
    EXPECT_TRUE(PatternBlackAt(*pattern, 0, 0));
    EXPECT_EQ(oldImg->Canvas().Pixel(16, 8), Colors::clBlue);
    EXPECT_EQ(oldImg->Canvas().Pixel(1, 0), Colors::clRed);
    // Every rank is one cell.
    auto full = MakeImage(TPixelFormat::pf1bit, 8, 8);
    for (int r = 1; r <= 64; ++r)
        SetDitherCell(*full, r);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(full->ScanLine(y)[0], 0) << y;
    EXPECT_EQ(ComputeEqualPercent(*newImg, *newImg, TPixelFormat::pf32bit), 100);
    EXPECT_EQ(ComputeEqualPercent(*newImg, *MakeImage(TPixelFormat::pf32bit, 20, 20), TPixelFormat::pf32bit), 0);
    // With no pixels to compare the answer is 0, not 100 and not a division by zero.
    EXPECT_EQ(ComputeEqualPercent(*MakeImage(TPixelFormat::pf32bit, 0, 5), *MakeImage(TPixelFormat::pf32bit, 0, 5),
                                  TPixelFormat::pf32bit), 0);
}

TEST(BlendKernels, AnEmptyImageRendersNothing)
{
    TMmxFlags keep;
    for (bool mmx : {true, false})
        for (TPixelFormat pf : {TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
            teRender::CpuHasMmx = mmx;
            // Width 0 with height 7: there are rows to walk, but none holds a pixel.
            auto d = MakeImage(pf, 0, 7), n = MakeImage(pf, 0, 7), o = MakeImage(pf, 0, 7);
            EXPECT_NO_THROW(RenderBlendFrame(*d, *n, *o, 100, 5, pf, nullptr));
        }
}

TEST(BlendKernels, EveryRendererMatchesTheModelOnOddSizes)
{
    if (!HaveNumpy())
        GTEST_SKIP() << "Debian's python3-numpy is not installed";
    TMmxFlags keep;
    TestPaths::ScratchDir dir("blend");
    std::ofstream cases(dir / "cases.txt");
    // A fixed seed gives the same images on every run, so a failing case can be repeated.
    std::mt19937 rng(20261212);
    // Numbers the files across both loops, so no case overwrites another: 1088 blends, then 15
    // dithers.
    int n = 0;
    struct TDepth {
        TPixelFormat pf;
        int bits;
        std::vector<int> levels;
    };
    // The levels crowd around the midpoint, 16 for the 15 and 16 bit depths and 128 for the
    // others, and near both ends.
    const std::vector<TDepth> depths = {
        {TPixelFormat::pf15bit, 15, {1, 7, 15, 16, 17, 30, 31}},
        {TPixelFormat::pf16bit, 16, {1, 7, 15, 16, 17, 30, 31}},
        {TPixelFormat::pf24bit, 24, {1, 2, 77, 127, 128, 129, 130, 200, 253, 254}},
        {TPixelFormat::pf32bit, 32, {1, 2, 77, 127, 128, 129, 130, 200, 253, 254}},
    };
    for (const auto& depth : depths)
        for (auto [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{5, 3}, std::pair{64, 9}})
            for (bool mmx : {true, false})
                for (int equal : {0, 9, 10, 60})
                    for (int level : depth.levels) {
                        teRender::CpuHasMmx = mmx;
                        teRender::CpuHasMmxExt = mmx;
                        auto o = MakeImage(depth.pf, w, h), nw = MakeImage(depth.pf, w, h), d = MakeImage(depth.pf, w, h);
                        FillRandom(*o, rng);
                        FillRandom(*nw, rng);
                        // A random destination makes words left alone by the skip recognisable;
                        // its content is saved before rendering for the model to compare.
                        FillRandom(*d, rng);
                        // Some words equal in both images, so that the skip has work.
                        for (int y = 0; y < h; y += 2)
                            std::copy(o->ScanLine(y), o->ScanLine(y) + o->BytesPerScanLine(), nw->ScanLine(y));
                        const std::string stem = dir / ("c" + std::to_string(n++));
                        Save(stem + ".old", Block(*o));
                        Save(stem + ".new", Block(*nw));
                        Save(stem + ".before", Block(*d));
                        RenderBlendFrame(*d, *nw, *o, equal, level, depth.pf, nullptr);
                        Save(stem + ".after", Block(*d));
                        // The model gets the skip as 0 or 1: it applies from 10 percent equal
                        // words on, hence the pair 9 and 10 among the inputs.
                        cases << "blend " << depth.bits << ' ' << mmx << ' ' << level << ' ' << (equal >= 10) << ' ' << w
                              << ' ' << h << ' ' << stem << '\n';
                    }
    for (TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit})
        for (int level : {1, 2, 13, 63, 64}) {
            auto o = MakeImage(pf, 37, 23), nw = MakeImage(pf, 37, 23);
            FillRandom(*o, rng);
            FillRandom(*nw, rng);
            auto pattern = MakeImage(TPixelFormat::pf1bit, 8, 8);
            const std::string stem = dir / ("c" + std::to_string(n++));
            Save(stem + ".old", Block(*o));
            Save(stem + ".new", Block(*nw));
            Save(stem + ".before", Block(*o));
            // The old image is also the destination, so its state before equals the old look, and
            // passing a pattern selects the dither. The pattern is new for each case, so no cells
            // carry over.
            RenderBlendFrame(*o, *nw, *o, 0, level, pf, pattern.get());
            Save(stem + ".after", Block(*o));
            cases << "dither " << Graphics::BitsPerPixel(pf) << " 0 " << level << " 0 37 23 " << stem << '\n';
        }
    // Flushes the list; otherwise its last lines could still sit in the buffer when the script
    // reads it.
    cases.close();
    const std::string script = (TestPaths::SourceDir() / "tests/effects/blend_model.py").string();
    const auto model = TestCommands::RunCommand("/usr/bin/python3 " + TestCommands::ShellQuote(script) + " " +
                                                 TestCommands::ShellQuote(dir / "cases.txt"));
    EXPECT_EQ(model.Status, 0) << model.Output;
}

}  // namespace BlendTestSource
