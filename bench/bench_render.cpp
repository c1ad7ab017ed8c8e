// Drawing one image onto another, timed in-process:
//   bench_render                       Google Benchmark runs
//   bench_render --write-inputs DIR    A4 300-dpi inputs for the reference
//                                      tool: base.ppm, layer.ppm, layer_alpha.pgm
//                                      (alpha already at opacity 0.5), page.ppm
//   bench_render --time composite|rotate45
//                                      best of 5 wall times in seconds
// composite: a page-sized layer with a gradient alpha drawn at opacity 0.5;
// rotate45: the 45-degree view of the page drawn 1:1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ievirtualbitmaps.h"

using namespace ie;

namespace {

// Times two drawing operations, a half-opaque layer over a page and a 45-degree view of a page,
// either under Google Benchmark or as a plain best-of-five. Both ways call the same two functions
// on the same Inputs, whose noise comes from fixed seeds. The files from --write-inputs are made
// from such a fresh Inputs too, so an outside tool starts from the same pixels.
constexpr int kW = 2480, kH = 3508;

// Fills whole rows, RowLen bytes each, with a repeatable sequence; the two seeds in Inputs keep
// base and layer different.
void pattern(TIEBitmap& b, std::uint32_t seed) {
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* r = b.GetScanLine(y);
        for (IESize i = 0; i < b.RowLen(); ++i) {
            seed = seed * 1103515245u + 12345u;
            r[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
}

struct Inputs {
    TIEBitmap base{kW, kH, ie24RGB}, layer{kW, kH, ie24RGB};
    Inputs() {
        pattern(base, 1);
        pattern(layer, 2);
        layer.AlphaFill(0, 255, gdHorizontal);
        layer.AlphaChannel()->SetFull(false);
    }
};

// Draws into in.base, so each repeat blends over the previous result, not over the original page.
void composite(Inputs& in) {
    in.layer.RenderToTIEBitmapEx(&in.base, 0, 0, kW, kH, 0, 0, kW, kH, true, 255, rfNone, ielNormal, 0.5);
}

void rotate45(Inputs& in, TIEBitmap& out) {
    TIEVirtualRotatedBitmap view(&in.base, 45, clWhite, false);
    // Only the first call allocates; later ones find the width already right. The view itself is
    // built anew each time and is part of the measured work.
    if (out.Width() != view.Width()) out.Allocate(view.Width(), view.Height(), ie24RGB);
    view.RenderToTIEBitmapEx(&out, 0, 0, view.Width(), view.Height(), 0, 0, view.Width(), view.Height(), false, 255,
                             rfNone, ielNormal, 1.0);
}

void BM_Composite(benchmark::State& st) {
    Inputs in;
    for (auto _ : st) composite(in);
}
BENCHMARK(BM_Composite)->Unit(benchmark::kMillisecond);

void BM_Rotate45(benchmark::State& st) {
    Inputs in;
    TIEBitmap out;
    for (auto _ : st) rotate45(in, out);
}
BENCHMARK(BM_Rotate45)->Unit(benchmark::kMillisecond);

void writeNetpbm(const std::string& path, TIEBitmap& b, bool alpha) {
    std::ofstream f(path, std::ios::binary);
    f << (alpha ? "P5\n" : "P6\n") << b.Width() << ' ' << b.Height() << "\n255\n";
    std::string row;
    for (int y = 0; y < b.Height(); ++y) {
        row.clear();
        if (alpha) {
            const std::uint8_t* a = b.AlphaChannel()->GetScanLine(y);
            // Halving applies the 0.5 that composite passes as opacity, so full alpha 255 is
            // stored as 127.
            for (int x = 0; x < b.Width(); ++x) row.push_back(static_cast<char>(a[x] / 2));
        } else {
            // Pixels are stored blue first while PPM wants red first, so the three bytes are
            // written in reverse order.
            const std::uint8_t* p = b.GetScanLine(y);
            for (int x = 0; x < b.Width(); ++x)
                row += {static_cast<char>(p[3 * x + 2]), static_cast<char>(p[3 * x + 1]), static_cast<char>(p[3 * x])};
        }
        f.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

template <typename F>
double best(F f) {
    // Starts far above any expected time, so the first run replaces it. Taking the minimum drops
    // runs slowed by the first allocation or by other load.
    double b = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto s = std::chrono::steady_clock::now();
        f();
        b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count());
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-inputs") {
        Inputs in;
        const std::string dir = argv[2];
        writeNetpbm(dir + "/base.ppm", in.base, false);
        writeNetpbm(dir + "/layer.ppm", in.layer, false);
        writeNetpbm(dir + "/layer_alpha.pgm", in.layer, true);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--time") {
        Inputs in;
        TIEBitmap out;
        const std::string what = argv[2];
        // Any word other than composite selects the rotation.
        const double t = what == "composite" ? best([&] { composite(in); }) : best([&] { rotate45(in, out); });
        std::printf("%.3f\n", t);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
