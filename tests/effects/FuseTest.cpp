// The fuse: styles, reversal and the random style; every style, reversed or not, frame by
// frame against an independent numpy model of the pattern drawings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "effects/teBlend.h"
#include "effects/teFuse.h"
#include "framework/runtime/core/RtlRandom.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace FuseTestSource {

using namespace teFuse;
using Graphics::TBitmap;
using Graphics::TPixelFormat;

namespace {

// Runs the frames of a fuse below the widget level and records each frame bitmap.
class TFuseProbe : public TFuseTransition {
public:
    TFuseProbe() : TFuseTransition(nullptr) {}
    std::vector<std::vector<uint8_t>> frames;
    int total = 0;
    // Draws frames step, 2 * step and so on below total, which InitializeFrames fills in. Frame
    // total itself is not drawn, so 64 frames at step 1 record 63 pictures. The old image is
    // overwritten on the way, and a caller that needs it later must copy it first.
    void RunFrames(TBitmap& oldImage, TBitmap& newImage, int step = 1)
    {
        // The old image is passed a second time as the bitmap to draw on, so each frame builds on
        // the one before.
        TransEff::TTETransitionData data(oldImage.Width(), oldImage.Height(), &oldImage, &newImage, &oldImage, nullptr,
                                         TPixelFormat::pf32bit);
        InitializeFrames(data, total);
        for (int f = step; f < total; f += step) {
            // The last argument is the frame drawn before this one. With step 3 and 8 frames the
            // calls are for frame 3 after 0, then 6 after 3.
            DrawFrame(data, f, step, total, f - step);
            std::vector<uint8_t> bytes;
            for (int y = 0; y < oldImage.Height(); ++y)
                bytes.insert(bytes.end(), oldImage.ScanLine(y), oldImage.ScanLine(y) + oldImage.BytesPerScanLine());
            frames.push_back(std::move(bytes));
        }
        FinalizeFrames(data);
    }
};

// Random bytes make old and new pixels differ almost everywhere, so a cell drawn from the wrong
// picture shows. The caller's generator is advanced, which keeps the pictures repeatable for a
// fixed seed.
std::unique_ptr<TBitmap> Noise(int w, int h, std::mt19937& rng)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf32bit);
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < b->BytesPerScanLine(); ++i)
            b->ScanLine(y)[i] = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace

TEST(Fuse, StylesFrameCountsReversalAndTheSpiral)
{
    TFuseTransition fuse(nullptr);
    EXPECT_EQ(fuse.Style(), 1);
    EXPECT_EQ(fuse.FrameCount(), 64);
    fuse.SetStyle(14);  // ignored
    EXPECT_EQ(fuse.Style(), 1);
    fuse.Reversed = true;
    // Style 1 is its own reverse, while 2 turns into 3 and 9 into 8. Style() keeps the number that
    // was set; only ActualStyle() follows Reversed.
    EXPECT_EQ(fuse.ActualStyle(), 1);
    fuse.SetStyle(2);
    EXPECT_EQ(fuse.ActualStyle(), 3);
    EXPECT_EQ(fuse.FrameCount(), 8);
    fuse.SetStyle(9);
    EXPECT_EQ(fuse.ActualStyle(), 8);
    fuse.Reversed = false;
    EXPECT_EQ(fuse.Description(), "Fuse");
    // The spiral: frame 1 is cell (4, 3), frame 2 adds (4, 4).
    EXPECT_EQ(StyleElementCells(8, 1, 64), (std::vector<std::pair<int, int>>{{4, 3}}));
    // An element lists only the cells it adds, so (4, 3) from the first one is not repeated.
    EXPECT_EQ(StyleElementCells(8, 2, 64), (std::vector<std::pair<int, int>>{{4, 4}}));
    // Every style covers the whole tile once, each cell exactly once.
    for (int style = 1; style <= kMaxStyle; ++style) {
        const int total = (style == 1 || style == 8 || style == 9) ? 64 : 8;
        // Indexed row first, although the cells come as (x, y). A gap would leave 0 here and an
        // overlap would leave 2.
        int seen[8][8] = {};
        for (int i = 1; i <= total; ++i)
            for (auto [x, y] : StyleElementCells(style, i, total))
                ++seen[y][x];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(seen[y][x], 1) << style << " " << x << "," << y;
    }
}

TEST(Fuse, RandomStyleIsDrawnPerRunAndStepsDrawEverySkippedElement)
{
    std::mt19937 rng(7);
    auto o = Noise(16, 16, rng), n = Noise(16, 16, rng);
    TFuseProbe fuse;
    fuse.SetStyle(0);
    fuse.RunFrames(*o, *n);
    // The drawn style is unknown, but a style has either 8 or 64 frames.
    EXPECT_GE(fuse.total, 8);
    EXPECT_EQ(fuse.RandomStyle, 0);  // cleared after a one-pass run
    // Three elements per step: the frame after the first step shows rows 0 to 2 of each band.
    TFuseProbe rows;
    rows.SetStyle(2);
    auto o2 = Noise(16, 16, rng), n2 = Noise(16, 16, rng);
    auto keepOld = std::make_unique<TBitmap>();
    // Copied before the run, because RunFrames draws over o2 and the untouched rows are compared
    // with the original below.
    keepOld->Assign(*o2);
    rows.RunFrames(*o2, *n2, 3);
    // The loop reads frames[0], so an empty list has to end the test here.
    ASSERT_FALSE(rows.frames.empty());
    const int stride = o2->BytesPerScanLine();
    for (int y = 0; y < 16; ++y) {
        // The pattern repeats every 8 rows: row 10 is 2 within its band and already new, row 11 is
        // 3 and still old.
        const uint8_t* want = (y % 8) < 3 ? n2->ScanLine(y) : keepOld->ScanLine(y);
        EXPECT_TRUE(std::equal(want, want + stride, rows.frames[0].begin() + y * stride)) << y;
    }
}

TEST(Fuse, EveryStyleMatchesTheModelFrameByFrame)
{
    // Tries the import itself, so a missing interpreter and a missing numpy both lead to the skip.
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "Debian's python3-numpy is not installed";
    TestPaths::ScratchDir dir("fuse");
    std::ofstream cases(dir / "cases.txt");
    std::mt19937 rng(1642);
    auto save = [](const std::string& path, const uint8_t* p, size_t n) {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
    };
    auto rows = [](const TBitmap& b) {
        std::vector<uint8_t> v;
        for (int y = 0; y < b.Height(); ++y)
            v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.BytesPerScanLine());
        return v;
    };
    int c = 0;
    for (int style = 1; style <= kMaxStyle; ++style)
        for (bool reversed : {false, true}) {
            // Neither side is a multiple of 8: 37 leaves 5 columns and 23 leaves 7 rows, so tiles
            // cut off at the right and bottom edges are compared too.
            auto o = Noise(37, 23, rng), n = Noise(37, 23, rng);
            const std::string stem = dir / ("s" + std::to_string(c++));
            // Taken before RunFrames, which destroys the old picture the model has to start from.
            const auto ob = rows(*o), nb = rows(*n);
            save(stem + ".old", ob.data(), ob.size());
            save(stem + ".new", nb.data(), nb.size());
            TFuseProbe fuse;
            fuse.SetStyle(static_cast<uint16_t>(style));
            fuse.Reversed = reversed;
            fuse.RunFrames(*o, *n);
            // Files are numbered from 1, which matches the frame numbers because the run uses step
            // 1.
            for (size_t f = 0; f < fuse.frames.size(); ++f)
                save(stem + ".f" + std::to_string(f + 1), fuse.frames[f].data(), fuse.frames[f].size());
            // Written after the run, since total is known only then. The stride goes along so that
            // the rows in the raw files can be found.
            cases << style << ' ' << reversed << " 37 23 " << o->BytesPerScanLine() << ' ' << stem << ' ' << fuse.total
                  << '\n';
        }
    // Flushes the list to disk; the model process started below would otherwise read an incomplete
    // file.
    cases.close();
    const std::string script = (TestPaths::SourceDir() / "tests/effects/fuse_model.py").string();
    const auto model = TestCommands::RunCommand("/usr/bin/python3 " + TestCommands::ShellQuote(script) + " " +
                                                 TestCommands::ShellQuote(dir / "cases.txt"));
    // The comparison happens in the script, so its output is the only account of which frame
    // differed.
    EXPECT_EQ(model.Status, 0) << model.Output;
}

}  // namespace FuseTestSource
