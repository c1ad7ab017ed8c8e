// Text drawn on an A4 300-dpi 24-bit page (2480 x 3508): 120 lines of 70
// characters in DejaVu Sans with an em of 18 pixels, through the image's
// platform canvas.
//
// Besides the Google Benchmark run, one mode serves bench/compare_text.sh,
// which times ImageMagick drawing the same lines with the same font file:
//   bench_text --page [OUT.pam]   draws the page once (and writes it)
//   bench_text --plain            makes the white page and its canvas only
//   bench_text --lines            prints the lines, one per line
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "image/engine/ieengine.h"

using namespace ie;

namespace {

constexpr std::int32_t kWidth = 2480, kHeight = 3508, kLines = 120, kColumns = 70, kEm = 18;
constexpr std::int32_t kLeft = 100, kTop = 100, kPitch = 27;

// Words of plain prose, fixed: the same text on both sides.
const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = [] {
        static const char* words[] = {"folio", "scale", "convert", "page", "document", "batch", "image", "text",
                                      "caption", "water", "mark", "quality", "render", "output", "input", "file"};
        std::vector<std::string> v;
        std::uint32_t seed = 12345;
        for (int i = 0; i < kLines; ++i) {
            std::string s;
            while (s.size() < kColumns) {
                seed = seed * 1103515245u + 12345u;
                if (!s.empty()) s += ' ';
                s += words[(seed >> 16) % 16];
            }
            s.resize(kColumns);
            v.push_back(s);
        }
        return v;
    }();
    return lines;
}

void DrawPage(TIEBitmap& page) {
    TCanvas* c = page.Canvas();
    c->Font().SetName("DejaVu Sans");
    c->Font().SetHeight(-kEm);
    c->Font().SetColor(clBlack);
    c->Brush().SetStyle(bsClear);
    for (int i = 0; i < kLines; ++i) c->TextOut(kLeft, kTop + i * kPitch, Lines()[i]);
}

void BM_TextPage(benchmark::State& state) {
    TIEBitmap page(kWidth, kHeight, ie24RGB);
    for (auto _ : state) DrawPage(page);
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    IEStartEngine();
    if (argc >= 2 && std::strcmp(argv[1], "--lines") == 0) {
        for (const auto& l : Lines()) std::printf("%s\n", l.c_str());
        return 0;
    }
    const bool plain = argc >= 2 && std::strcmp(argv[1], "--plain") == 0;
    if (plain || (argc >= 2 && std::strcmp(argv[1], "--page") == 0)) {
        TIEBitmap page(kWidth, kHeight, ie24RGB);
        page.Fill(0xFFFFFF);
        // The page moves to platform storage for its canvas on both runs:
        // only the text differs.
        page.Canvas();
        if (!plain) DrawPage(page);
        if (argc >= 3) {
            std::FILE* f = std::fopen(argv[2], "wb");
            if (!f) return 1;
            std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
            for (int y = 0; y < kHeight; ++y) {
                const std::uint8_t* r = page.GetScanLine(y);
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint8_t px[3] = {r[3 * x + 2], r[3 * x + 1], r[3 * x]};
                    std::fwrite(px, 1, 3, f);
                }
            }
            std::fclose(f);
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
