// JPEG coding through the I/O object, in memory, without the start-up of a
// program: decoding a JPEG file, encoding a page at quality 80, and decoding
// a JPEG-compressed TIFF page. The inputs are the side-by-side script's:
//
//   FOLIO_JPEG_BENCH_DIR=DIR bench_jpeg [benchmark flags]
//
// reads DIR/page.jpg, DIR/page.ppm (binary 8-bit) and DIR/pagej.tif. The
// codec plugin is found as every program finds it (beside the program or
// through an absolute LD_LIBRARY_PATH entry).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/engine/ieengine.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "tests/support/pam.h"

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Input(const char* name) {
    const char* dir = std::getenv("FOLIO_JPEG_BENCH_DIR");
    if (dir == nullptr) throw std::runtime_error("FOLIO_JPEG_BENCH_DIR is not set");
    std::ifstream f(std::string(dir) + "/" + name, std::ios::binary);
    if (!f) throw std::runtime_error(std::string("cannot read ") + dir + "/" + name);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Decode(benchmark::State& state, const char* name, TIOFileTypeId type) {
    const Bytes data = Input(name);
    for (auto _ : state) {
        TDirozIzIO io;
        io.Params().SetTIFF_ImageIndex(0);
        TIEMemStream s(data.data(), static_cast<IESize>(data.size()));
        if (!io.LoadFromStream(s, type)) state.SkipWithError("the page did not load");
        benchmark::DoNotOptimize(io.IEBitmap()->GetScanLine(0));
    }
}

void BM_DecodeJpeg(benchmark::State& state) { Decode(state, "page.jpg", ftJPEG); }
void BM_DecodeJpegTiff(benchmark::State& state) { Decode(state, "pagej.tif", ftTIFF); }

void BM_EncodeJpeg(benchmark::State& state) {
    const Bytes ppm = Input("page.ppm");
    const folio::test::PamImage pam = folio::test::ParsePam(ppm);
    TIEBitmap page(pam.width, pam.height, ie24RGB);
    for (std::int32_t y = 0; y < pam.height; ++y) {
        std::uint8_t* row = page.GetScanLine(y);
        for (std::int32_t x = 0; x < pam.width; ++x)
            for (int k = 0; k < 3; ++k)
                row[3 * x + k] = static_cast<std::uint8_t>(pam.at(x, y, 2 - k));
    }
    for (auto _ : state) {
        auto io = TDirozIzIO::CreateFromBitmap(&page);
        io->Params().SetJPEG_Quality(80);
        TIEMemoryStream out;
        io->SaveToStream(out, ftJPEG);
        if (io->Aborting()) state.SkipWithError("the page was not written");
        benchmark::DoNotOptimize(out.Memory());
    }
}

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpegTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    IEStartEngine();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
