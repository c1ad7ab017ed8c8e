// LayersMergeAll alone on an A4 300-dpi page: a page-sized caption layer
// with a translucent band and a 600 x 300 watermark, stamped the way the
// batch stamps them and merged. Building the layers is not timed.
#include <benchmark/benchmark.h>

#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/engine/ieengine.h"
#include "image/layers/iedirozizview.h"
#include "tests/layers/test_owner.h"

using namespace ie;

namespace {

constexpr int kW = 2480, kH = 3508;

struct Inputs {
    std::unique_ptr<TIEBitmap> pageNoise = layerstest::Noise(kW, kH, 1), wmNoise = layerstest::Noise(600, 300, 3);
    TIEBitmap& page = *pageNoise;
    TIEBitmap& watermark = *wmNoise;
    TIEBitmap caption{kW, kH, ie24RGB};
    Inputs() {
        caption.Fill(double(0x802010));
        caption.AlphaFill(0);
        caption.AlphaFillRect(200, 1500, 2279, 1899, 128);
    }
};

void stamp(TDirozIzView& v, TIEBitmap& picture, std::int32_t x, std::int32_t y) {
    TIELayer* l = v.GetLayer(v.LayersAdd(ielkImage, -1, -1, 0, 0));
    l->SetPosX(x);
    l->SetPosY(y);
    l->Bitmap()->Assign(static_cast<TIEBaseBitmap*>(&picture));
}

void BM_MergeCaptionAndWatermark(benchmark::State& state) {
    IEStartEngine();
    static Inputs in;
    TDirozIzView v;
    v.SetBackground(0xFFFFFF);
    for (auto _ : state) {
        state.PauseTiming();
        v.Assign(&in.page);
        stamp(v, in.caption, 0, 0);
        stamp(v, in.watermark, kW - 600, kH - 300);
        state.ResumeTiming();
        v.LayersMergeAll(false);
        benchmark::DoNotOptimize(v.IEBitmap());
    }
}
BENCHMARK(BM_MergeCaptionAndWatermark)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
