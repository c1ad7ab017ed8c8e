// Lossless flips and quarter turns of a page-sized image (A4 at 300 dpi),
// per pixel format; bytes are the image's pixel bytes per operation.
#include <benchmark/benchmark.h>

#include "image/buffer/iebitmap.h"
#include "image/proc/ieflip.h"
#include "image/proc/ierotate.h"

namespace {

// Times flips and quarter turns on one cached noise page per pixel format. The benchmark argument
// picks the format, Page builds that bitmap on first use, and later benchmarks share it, so the
// fill stays outside the timed loops. The flips work on the shared bitmap itself, and each pass
// starts from the result of the one before.
constexpr std::int32_t kW = 2481, kH = 3507;

ie::TIEBitmap& Page(ie::TIEPixelFormat f) {
    static ie::TIEBitmap pages[ie::IEPixelFormatCount];
    ie::TIEBitmap& b = pages[static_cast<int>(f)];
    if (b.IsEmpty()) {
        b.SetMinFileSize(ie::IESize(1) << 40);  // keep it in memory
        b.Allocate(kW, kH, f);
        std::uint32_t seed = 1;
        for (std::int32_t y = 0; y < kH; ++y) {
            std::uint8_t* row = b.GetScanLine(y);
            for (ie::IESize i = 0; i < b.RowLen(); ++i) row[i] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        }
    }
    return b;
}

// The division drops a partial byte: at 1 bit, 2481 pixels count as 310 bytes a row.
void SetBytes(benchmark::State& state, ie::TIEBitmap& b) {
    state.SetBytesProcessed(state.iterations() * (std::int64_t(b.Width()) * b.BitCount() / 8) * b.Height());
}

// The benchmark arguments index this array, so a new format also needs wider ranges in the
// registrations below.
const ie::TIEPixelFormat kFormats[] = {ie::ie1g, ie::ie8g, ie::ie24RGB, ie::ie48RGB};

void BM_FlipHorizontal(benchmark::State& state) {
    ie::TIEBitmap& b = Page(kFormats[state.range(0)]);
    for (auto _ : state) ie::IEFlipBitmap(b, ie::fdHorizontal);
    SetBytes(state, b);
}
BENCHMARK(BM_FlipHorizontal)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_FlipVertical(benchmark::State& state) {
    ie::TIEBitmap& b = Page(kFormats[state.range(0)]);
    for (auto _ : state) ie::IEFlipBitmap(b, ie::fdVertical);
    SetBytes(state, b);
}
BENCHMARK(BM_FlipVertical)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Second argument: 0 counter-clockwise, 1 clockwise.
void BM_QuarterTurn(benchmark::State& state) {
    ie::TIEBitmap& b = Page(kFormats[state.range(0)]);
    // Lives outside the loop, so every turn writes to the same destination object.
    ie::TIEBitmap dest;
    dest.SetMinFileSize(ie::IESize(1) << 40);
    const auto turn = state.range(1) == 0 ? ie::IERotatePlus90 : ie::IERotateMinus90;
    for (auto _ : state) turn(b, dest);
    SetBytes(state, b);
}
BENCHMARK(BM_QuarterTurn)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
