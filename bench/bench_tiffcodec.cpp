// TIFF strip codecs on a 24-bit A4 page at 300 dpi (2480 x 3508), with
// photo-like content made here from a fixed seed: LZW and Deflate, with and
// without the horizontal predictor, decoding as the page reader does (row by
// row, then the predictor) and encoding as the page writer does.
//
//   bench_tiffcodec [benchmark flags]
//   bench_tiffcodec --write-pages=DIR   writes DIR/page.tif (uncompressed) and
//       DIR/page_{lzw,lzw2,zip,zip2}.tif coded by us, for the side-by-side
//       script to time libtiff on the same work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/formats/tiff/codec/iedeflate.h"
#include "image/formats/tiff/codec/ielzw.h"
#include "image/formats/tiff/codec/iepredictor.h"

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds one synthetic RGB page and times how fast the strip codecs code and decode it, or writes
// it out as TIFF files. The page is made once and shared; EncodePage turns it into strips, which
// feed both the decoding benchmark and the files. Coder and decoder must cut the page alike, so
// both take their strip height from the same helper. The decoding run ends with a comparison
// against the page, outside the timed loop.
constexpr std::uint32_t kWidth = 2480;
constexpr std::uint32_t kHeight = 3508;
// 2480 * 3 = 7440 bytes, with no padding between rows. The 64-bit type also keeps the y * kRowLen
// offsets below from being computed in 32 bits.
constexpr std::uint64_t kRowLen = kWidth * 3;
// the page writer's strip size: about 512 KB of rows
constexpr std::uint32_t kRowsPerStrip = kHeight / (kHeight * ((kRowLen + 3) / 4 * 4) / 0x80000);

// Smooth shapes, edges and grain, so the coders see what a scanned photo
// gives them rather than flat colour or pure noise.
const Bytes& Page() {
    // Built on the first call and kept, so later calls cost next to nothing. The generator's
    // numbers are fixed by the standard but the distribution's are not, so the grain may differ
    // between standard libraries.
    static const Bytes page = [] {
        Bytes p(kRowLen * kHeight);
        std::mt19937 rng(20240607);
        std::uniform_int_distribution<int> grain(-6, 6);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const double fx = x / 2480.0, fy = y / 3508.0;
                const double base = 120 + 70 * std::sin(6.1 * fx + 2.3 * fy) * std::cos(4.7 * fy - 1.1 * fx);
                // A filled disc with a hard edge, added to red and blue but not to green, so the
                // channels do not simply follow one another.
                const double ring = std::hypot(fx - 0.4, fy - 0.55) < 0.2 ? 50 : 0;
                const double c[3] = {base + ring, base * 0.8 + 40 * std::sin(9 * fy), 200 - base * 0.6 + ring};
                for (int k = 0; k < 3; ++k) {
                    const int v = static_cast<int>(c[k]) + grain(rng);
                    // The clamp matters at the dark end: green can come down to 50 * 0.8 - 40 = 0,
                    // and grain of -6 would then wrap to 250.
                    p[y * kRowLen + x * 3 + k] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
        return p;
    }();
    return page;
}

// The values double as the benchmark's first argument, where 0 and 1 read as the "deflate" flag.
enum Codec { kLZW, kDeflate };

// Deflate codes the page as a single strip. For LZW, 3508 * 7440 = 26,099,520 bytes over 524,288
// gives 49, and 3508 / 49 gives 71 rows: 49 full strips and a last one of 29 rows.
std::uint32_t RowsPerStrip(Codec codec) { return codec == kDeflate ? kHeight : kRowsPerStrip; }

std::vector<Bytes> EncodePage(Codec codec, bool predictor) {
    const Bytes& page = Page();
    const std::uint32_t rps = RowsPerStrip(codec);
    std::vector<Bytes> strips;
    // The predictor works in place, so it gets a copy of the row; the shared page must stay as it
    // is for later runs and for the comparison.
    Bytes row(kRowLen);
    bool aborting = false;
    for (std::uint32_t first = 0; first < kHeight; first += rps) {
        Bytes strip;
        TIEVectorSink sink(strip);
        // Coder state is made anew for each strip, so that a strip can be decoded without the ones
        // before it.
        TIETIFFLZWEncodeHandle lzw;
        std::unique_ptr<TIEDeflateEncoder> zip;
        if (codec == kDeflate) zip = std::make_unique<TIEDeflateEncoder>(1);
        for (std::uint32_t y = first; y < std::min(kHeight, first + rps); ++y) {
            const std::uint8_t* src = page.data() + y * kRowLen;
            if (predictor) {
                std::memcpy(row.data(), src, kRowLen);
                IETIFFApplyPredictor(row.data(), kRowLen, kWidth, 3, 8, false);
                src = row.data();
            }
            if (codec == kLZW) IETIFFLZWCompress(src, kRowLen, sink, lzw, aborting);
            else zip->Write(src, kRowLen, sink, aborting);
        }
        // Ends the strip with a call that carries no data. It must come before the strip is moved
        // into the list, as the sink still writes to it.
        if (codec == kLZW) IETIFFLZWCompress(nullptr, 0, sink, lzw, aborting);
        else zip->Finish(sink, aborting);
        strips.push_back(std::move(strip));
    }
    return strips;
}

// Decodes every strip row by row into `out` (the page).
void DecodePage(Codec codec, bool predictor, const std::vector<Bytes>& strips, Bytes& out) {
    const std::uint32_t rps = RowsPerStrip(codec);
    Bytes inflated;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const std::uint32_t first = static_cast<std::uint32_t>(i) * rps;
        const std::uint32_t rows = std::min(rps, kHeight - first);
        const Bytes& s = strips[i];
        TIETIFFLZWDecodeHandle lzw;
        // Deflate is inflated a whole strip at a time and its rows are then read by offset, while
        // LZW hands out one row per call and keeps its place in the handle.
        if (codec == kDeflate) IEInflateBuffer(s.data(), s.size(), inflated, rows * kRowLen, rows * kRowLen);
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* dst = out.data() + (first + r) * kRowLen;
            const std::uint8_t* row = codec == kLZW
                ? IETIFFLZWDecompress(s.data(), s.size(), kRowLen, rows * kRowLen, lzw, 1)
                : inflated.data() + r * kRowLen;
            // The row goes to the page first, because the predictor is undone in place and the
            // decoder's own row is to be left alone.
            std::memcpy(dst, row, kRowLen);
            if (predictor) IETIFFUndoPredictor(dst, kRowLen, kWidth, 3, 8, false);
        }
        IETIFFLZWDecompress(nullptr, 0, 0, 0, lzw, 1);
    }
}

void BM_Encode(benchmark::State& state) {
    const auto codec = static_cast<Codec>(state.range(0));
    const bool predictor = state.range(1) != 0;
    // Makes the page before the clock starts; otherwise the first iteration would pay for it.
    Page();
    for (auto _ : state) benchmark::DoNotOptimize(EncodePage(codec, predictor));
    // Counts uncompressed bytes, so the rates of the codecs compare whatever size they code to.
    state.SetBytesProcessed(state.iterations() * Page().size());
}

void BM_Decode(benchmark::State& state) {
    const auto codec = static_cast<Codec>(state.range(0));
    const bool predictor = state.range(1) != 0;
    const auto strips = EncodePage(codec, predictor);
    Bytes out(Page().size());
    for (auto _ : state) {
        DecodePage(codec, predictor, strips, out);
        // Makes the compiler treat the decoded page as read, so the writes into it cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    // Checks what the last iteration left in the buffer.
    if (out != Page()) state.SkipWithError("decoded page differs");
    state.SetBytesProcessed(state.iterations() * Page().size());
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"deflate", "predictor"})->Args({kLZW, 0})->Args({kLZW, 1})->Args({kDeflate, 0})->Args({kDeflate, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Decode)->Apply(Args);
BENCHMARK(BM_Encode)->Apply(Args);

// A little-endian RGB TIFF with the given strips, for libtiff's tools.
bool WriteTiff(const std::string& path, std::uint16_t compression, bool predictor, std::uint32_t rps,
               const std::vector<Bytes>& strips) {
    // The last four bytes hold the directory's offset, filled in once the strips and arrays before
    // it are written.
    Bytes f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put16 = [&](Bytes& b, std::uint32_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8 & 0xFF); };
    // Low half first: 0x12345678 goes out as 78 56 34 12.
    auto put32 = [&](Bytes& b, std::uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); };
    std::vector<std::uint32_t> offsets, counts;
    for (const auto& s : strips) {
        offsets.push_back(static_cast<std::uint32_t>(f.size()));
        counts.push_back(static_cast<std::uint32_t>(s.size()));
        f.insert(f.end(), s.begin(), s.end());
        // Keeps the next strip on an even offset, as TIFF asks. The count was taken before, so it
        // leaves the pad byte out.
        if (f.size() % 2) f.push_back(0);
    }
    auto array = [&](const std::vector<std::uint32_t>& v) {
        const auto at = static_cast<std::uint32_t>(f.size());
        for (auto x : v) put32(f, x);
        return at;
    };
    const std::uint32_t offAt = array(offsets), cntAt = array(counts);
    // An empty array writes nothing and returns the current offset, which is where the three
    // 16-bit sample depths go next.
    const std::uint32_t bpsAt = array({});
    put16(f, 8), put16(f, 8), put16(f, 8);
    const std::uint32_t n = static_cast<std::uint32_t>(strips.size());
    struct Entry { std::uint16_t tag, type; std::uint32_t count, value; };
    // Entries must stand in rising tag order, which is why 317 can simply be added at the end. A
    // single strip's offset and length fit in the entry itself; with more strips the entry points
    // to the array.
    std::vector<Entry> e = {{256, 4, 1, kWidth}, {257, 4, 1, kHeight}, {258, 3, 3, bpsAt},
                            {259, 3, 1, compression}, {262, 3, 1, 2}, {273, 4, n, n == 1 ? offsets[0] : offAt},
                            {277, 3, 1, 3}, {278, 4, 1, rps}, {279, 4, n, n == 1 ? counts[0] : cntAt},
                            {284, 3, 1, 1}};
    if (predictor) e.push_back({317, 3, 1, 2});
    const auto ifd = static_cast<std::uint32_t>(f.size());
    f[4] = ifd & 0xFF, f[5] = ifd >> 8 & 0xFF, f[6] = ifd >> 16 & 0xFF, f[7] = ifd >> 24;
    put16(f, static_cast<std::uint32_t>(e.size()));
    for (const auto& x : e) {
        put16(f, x.tag), put16(f, x.type), put32(f, x.count);
        // A lone 16-bit value fills the first half of the four-byte field. Tag 258 has the same
        // type but three values, so it takes the other branch and writes an offset.
        if (x.type == 3 && x.count == 1) put16(f, x.value), put16(f, 0);
        else put32(f, x.value);
    }
    // A zero link to the next directory marks the page as the last.
    put32(f, 0);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    // The close comes first in the test so that it happens even after a short write, and because
    // buffered data may fail only then.
    return std::fclose(out) == 0 && ok;
}

int WritePages(const std::string& dir) {
    std::vector<Bytes> raw;
    for (std::uint32_t y = 0; y < kHeight; y += kRowsPerStrip) {
        const std::uint32_t rows = std::min(kRowsPerStrip, kHeight - y);
        raw.emplace_back(Page().begin() + y * kRowLen, Page().begin() + (y + rows) * kRowLen);
    }
    bool ok = WriteTiff(dir + "/page.tif", 1, false, kRowsPerStrip, raw);
    // After a failure the remaining pages are neither coded nor written. The rows per strip given
    // here must match what EncodePage used for the codec.
    ok = ok && WriteTiff(dir + "/page_lzw.tif", 5, false, kRowsPerStrip, EncodePage(kLZW, false));
    ok = ok && WriteTiff(dir + "/page_lzw2.tif", 5, true, kRowsPerStrip, EncodePage(kLZW, true));
    ok = ok && WriteTiff(dir + "/page_zip.tif", 32946, false, kHeight, EncodePage(kDeflate, false));
    ok = ok && WriteTiff(dir + "/page_zip2.tif", 32946, true, kHeight, EncodePage(kDeflate, true));
    if (!ok) std::fprintf(stderr, "cannot write pages to %s\n", dir.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string flag = "--write-pages=";
    // Taken only as the sole argument; next to others it goes on to the benchmark library, which
    // reports it as unknown.
    if (argc == 2 && std::strncmp(argv[1], flag.c_str(), flag.size()) == 0)
        return WritePages(argv[1] + flag.size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
