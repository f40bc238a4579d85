// The wipe frame by frame against an independent numpy model: every direction, reversed or
// not, bands of 0, 50, wider than the image and negative, on an odd size; each frame's bitmap,
// dirty rectangle and flushed surface.  Also the generator's first draws for the band.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "effects/teRender.h"
#include "effects/teWipe.h"
#include "framework/runtime/core/RtlRandom.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace WipeModelTestSource {

using teWipe::TWipeTransition;
using D = TransEff::TTEEffectDirection;
using Graphics::TBitmap;
using Graphics::TPixelFormat;

namespace {

class TWipeProbe : public TWipeTransition {
public:
    TWipeProbe() : TWipeTransition(nullptr) {}
    using TWipeTransition::DrawFrame;
    using TWipeTransition::FinalizeFrames;
    using TWipeTransition::InitializeFrames;
};

std::unique_ptr<TBitmap> Noise(int w, int h, std::mt19937& rng)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf32bit);
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b->ScanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = rng() | 0xFF000000u;  // opaque: the alpha byte is not part of the look
    }
    b->Modified();
    return b;
}

void Save(const std::string& path, const TBitmap& b)
{
    std::ofstream f(path, std::ios::binary);
    for (int y = 0; y < b.Height(); ++y)
        f.write(reinterpret_cast<const char*>(b.ScanLine(y)), static_cast<std::streamsize>(b.Width()) * 4);
}

}  // namespace

TEST(WipeModel, TheBandsGeneratorStartsWithTheKnownDraws)
{
    RtlRandom::RandSeed = 1642000;
    std::vector<int> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(RtlRandom::Random(100));
    EXPECT_EQ(first, (std::vector<int>{86, 75, 22, 97, 10}));
}

TEST(WipeModel, EveryDirectionAndBandMatchesTheModelFrameByFrame)
{
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "Debian's python3-numpy is not installed";
    constexpr int kW = 37, kH = 23;
    TestPaths::ScratchDir dir("wipe");
    std::ofstream cases(dir / "cases.txt");
    std::mt19937 rng(2718);
    int c = 0;
    for (int dirOrdinal = 1; dirOrdinal <= 10; ++dirOrdinal)
        for (bool reversed : {false, true})
            for (int band : {0, 50, 61, -5}) {
                const bool straight = dirOrdinal <= 4;
                if (!straight && band != 50)
                    continue;  // the band only counts on the straight directions
                auto oldImg = Noise(kW, kH, rng), newImg = Noise(kW, kH, rng);
                TBitmap surface;
                surface.Assign(*oldImg);
                TWipeProbe wipe;
                wipe.SetDirection(static_cast<D>(dirOrdinal));
                wipe.Reversed = reversed;
                wipe.SetBandWidth(band);
                std::unique_ptr<TBitmap> frame;
                if (wipe.NeedsWorkBitmap()) {
                    frame = std::make_unique<TBitmap>();
                    teRender::SetupWorkBitmap(*frame, {}, kW, kH, TPixelFormat::pf32bit);
                }
                TransEff::TTETransitionData data(kW, kH, wipe.NeedsOldImage() ? oldImg.get() : nullptr, newImg.get(),
                                                 frame.get(), &surface.Canvas(), TPixelFormat::pf32bit);
                const std::string stem = dir / ("w" + std::to_string(c++));
                Save(stem + ".old", *oldImg);
                Save(stem + ".new", *newImg);
                std::ofstream dirty(stem + ".dirty");
                RtlRandom::RandSeed = 99;  // the mask reseeds; offsets continue from there
                wipe.DirtyRect = Types::TRect{};
                int total = 0;
                wipe.InitializeFrames(data, total);
                for (int f = 1; f < total; ++f) {
                    wipe.DrawFrame(data, f, 1, total, f - 1);
                    const Types::TRect r = wipe.DirtyRect;
                    dirty << f << ' ' << r.Left << ' ' << r.Top << ' ' << r.Right << ' ' << r.Bottom << '\n';
                    if (frame) {
                        Save(stem + ".b" + std::to_string(f), *frame);
                        // What the flush does: the dirty area (all of it when none) to the window.
                        const Types::TRect area = r.IsEmpty() ? Types::Rect(0, 0, kW, kH) : r;
                        Graphics::BitBlt(surface.Canvas(), area.Left, area.Top, area.Width(), area.Height(),
                                         frame->Canvas(), area.Left, area.Top, Graphics::SRCCOPY);
                    }
                    wipe.DirtyRect = Types::TRect{};
                    Save(stem + ".s" + std::to_string(f), surface);
                }
                wipe.FinalizeFrames(data);
                cases << dirOrdinal << ' ' << reversed << ' ' << band << ' ' << kW << ' ' << kH << ' ' << total << ' '
                      << stem << '\n';
            }
    cases.close();
    const std::string script = (TestPaths::SourceDir() / "tests/effects/wipe_model.py").string();
    const auto model = TestCommands::RunCommand("/usr/bin/python3 " + TestCommands::ShellQuote(script) + " " +
                                                 TestCommands::ShellQuote(dir / "cases.txt"));
    EXPECT_EQ(model.Status, 0) << model.Output;
}

TEST(WipeModel, TheLineNextToTheUncoveredSideIsSolidOnlyWhenWipingRightOrDown)
{
    // Density 100 - i * 100 / B one way, i * 100 / B the other: the last line of a leftward or
    // upward band is 98 % dense with the default band of 50, not solid.
    auto blackIn = [](const TBitmap& m, int x0, int y0, int dx, int dy, int n) {
        int black = 0;
        for (int k = 0; k < n; ++k)
            black += m.Image().pixelIndex(x0 + k * dx, y0 + k * dy) == 0;
        return black;
    };
    TWipeProbe down, up, left;
    down.SetDirection(D::tedDown);
    up.SetDirection(D::tedUp);
    left.SetDirection(D::tedLeft);
    auto dm = down.CreateBandBitmap(475, 50), um = up.CreateBandBitmap(475, 50), lm = left.CreateBandBitmap(50, 375);
    EXPECT_EQ(blackIn(*dm, 0, 0, 1, 0, 475), 475);
    const int upLast = blackIn(*um, 0, 49, 1, 0, 475), leftLast = blackIn(*lm, 49, 0, 0, 1, 375);
    EXPECT_LT(upLast, 475);
    EXPECT_GT(upLast, 475 * 9 / 10);
    EXPECT_LT(leftLast, 375);
    EXPECT_GT(leftLast, 375 * 9 / 10);
}

}  // namespace WipeModelTestSource
