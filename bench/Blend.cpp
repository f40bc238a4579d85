// One blend frame of a 640 x 480 32-bit image, the transitions' hot path (about 250 frames a
// second), beside pixman's weighted sum of the same size (an OVER through a constant mask,
// dest = new * a + dest * (1 - a)), single-threaded.  BM_BlendVsPeer times both in one run and
// reports ours / peer as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "effects/teBlend.h"

#ifdef FG_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// Each workload builds its own TImages and then blends frame after frame at a level that steps
// from 1 to 254 and wraps to 1, so the end levels 0 and 255 are not timed. The teBlend calls take
// the new and old images as separate inputs beside dest, while the pixman frame blends the new
// image into whatever dest already holds.
constexpr int kWidth = 640, kHeight = 480, kBytesPerPixel = 4;
constexpr size_t kBytes = size_t{kWidth} * kHeight * kBytesPerPixel;

struct TImages {
    std::vector<uint32_t> oldImage, newImage, dest;
    TImages() : oldImage(kBytes / 4), newImage(kBytes / 4), dest(kBytes / 4)
    {
        // The fixed seed gives every run and every workload the same pixels.
        std::mt19937 rng(1);
        for (size_t i = 0; i < oldImage.size(); ++i) {
            oldImage[i] = rng() | 0xFF000000u;
            newImage[i] = rng() | 0xFF000000u;
        }
        // The pixman side is given no old image, so dest has to start as one.
        dest = oldImage;
    }
    uint8_t* D() { return reinterpret_cast<uint8_t*>(dest.data()); }
    const uint8_t* N() const { return reinterpret_cast<const uint8_t*>(newImage.data()); }
    const uint8_t* O() const { return reinterpret_cast<const uint8_t*>(oldImage.data()); }
};

void OurFrame(TImages& im, int level) { teBlend::BlendBytes(im.D(), im.N(), im.O(), level, kBytes); }

void BM_BlendFrame(benchmark::State& state)
{
    TImages im;
    int level = 1;
    for (auto _ : state) {
        OurFrame(im, level);
        benchmark::ClobberMemory();
        level = level == 254 ? 1 : level + 1;
    }
    // Counts the bytes of one frame, 1,228,800, per iteration, not the sum of the buffers touched.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_BlendFrame);

void BM_BlendFrameInteger(benchmark::State& state)
{
    TImages im;
    int level = 1;
    for (auto _ : state) {
        teBlend::BlendWords(im.D(), im.N(), im.O(), level, kBytes, Graphics::TPixelFormat::pf32bit, false);
        benchmark::ClobberMemory();
        level = level == 254 ? 1 : level + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_BlendFrameInteger);

#ifdef FG_HAVE_PIXMAN
struct TPixman {
    pixman_image_t *src, *dst, *mask = nullptr;
    explicit TPixman(TImages& im)
    {
        // Wraps the vectors' own memory without copying it, so the TImages must outlive this
        // object. The x8 format ignores the top byte and reads as opaque, leaving the mask alone
        // to set the weight.
        src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, im.newImage.data(), kWidth * kBytesPerPixel);
        dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, im.dest.data(), kWidth * kBytesPerPixel);
    }
    ~TPixman()
    {
        pixman_image_unref(src);
        pixman_image_unref(dst);
        if (mask)
            pixman_image_unref(mask);
    }
    void Frame(int level)
    {
        // Drops the previous frame's mask; the last one is left to the destructor.
        if (mask)
            pixman_image_unref(mask);
        // Widens the 8-bit level to pixman's 16-bit channel: 1 gives 257, 254 gives 65278 and 255
        // would give exactly 65535.
        const uint16_t a = static_cast<uint16_t>(level * 0x101 > 0xFFFF ? 0xFFFF : level * 0x101);
        const pixman_color_t c{a, a, a, a};
        mask = pixman_image_create_solid_fill(&c);
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    }
};

void BM_PixmanWeightedSum(benchmark::State& state)
{
    TImages im;
    TPixman px(im);
    int level = 1;
    for (auto _ : state) {
        px.Frame(level);
        benchmark::ClobberMemory();
        level = level == 254 ? 1 : level + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_PixmanWeightedSum);

void BM_BlendVsPeer(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    TImages im;
    TPixman px(im);
    double ours = 0, peer = 0;
    int level = 1;
    for (auto _ : state) {
        auto t0 = Clock::now();
        OurFrame(im, level);
        // Ends our interval and starts the peer's, so both blend at the same level, back to back,
        // into the same dest.
        auto t1 = Clock::now();
        px.Frame(level);
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
        level = level == 254 ? 1 : level + 1;
    }
    // Below 1 means ours is faster: totals of 0.05 s and 0.10 s over 500 iterations give 0.5, 100
    // us and 200 us.
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.counters["ours_us"] = ours / static_cast<double>(state.iterations()) * 1e6;
    state.counters["peer_us"] = peer / static_cast<double>(state.iterations()) * 1e6;
}
// A fixed count covers every level at least once: 254 iterations, then 246 more.
BENCHMARK(BM_BlendVsPeer)->Iterations(500);
#endif

}  // namespace

BENCHMARK_MAIN();
