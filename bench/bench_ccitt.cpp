// Fax coding of a 100-page A4 document at 300 dpi (2480 x 3508, text-like
// content, fixed seeds), decoded and encoded as T.6.
//
// Besides the Google Benchmark runs, three modes serve bench/compare_ccitt.sh,
// which times libtiff's tiffcp on the same files:
//   bench_ccitt --make-pages OUT.tif       writes the document uncompressed
//   bench_ccitt --decode-tiff IN.tif OUT.tif  fax-coded pages -> uncompressed
//   bench_ccitt --encode-tiff IN.tif OUT.tif  uncompressed pages -> T.6
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <iostream>
#include <string>
#include <vector>

#include "image/formats/tiff/codec/ieccitt.h"
#include "tests/support/minitiff.h"
#include "tests/tiff/ccitt_test_util.h"

using namespace ie;
using folio::test::Bilevel;
using folio::test::MiniTiffPage;

namespace {

// Runs the same synthetic pages through the fax coder by two routes: benchmark loops that stay in
// memory, and three file modes, picked in main, that read or write TIFFs. The in-memory route
// builds its pages, and the coded copies the decoder needs, on first use and before the timed
// loops start. The file route pairs a reader that follows the chain of directories with a writer
// that appends one page at a time, and both conversions keep their buffers from page to page.
// Failures there are thrown as exceptions, which main does not catch.
constexpr std::uint32_t kWidth = 2480, kHeight = 3508, kPages = 100;

// Page i is made with seed 1000 + i, so encoding, decoding and --make-pages all work on identical
// input in every run.
const std::vector<Bilevel>& Document() {
    static const std::vector<Bilevel> pages = [] {
        std::vector<Bilevel> v;
        for (std::uint32_t i = 0; i < kPages; ++i) v.push_back(folio::test::MakeTextPage(kWidth, kHeight, 1000 + i));
        return v;
    }();
    return pages;
}

// Codes a page into out, which is emptied first and keeps its capacity: the
// file conversion reuses one buffer for every page, as tiffcp does.
void EncodePageInto(TIECCITTScheme scheme, const std::uint8_t* bits, std::uint32_t width, std::uint32_t height,
                    std::vector<std::uint8_t>& out) {
    out.clear();
    TIEVectorSink sink(out);
    bool aborting = false;
    // T.6 codes each row against the one above it, so a page needs an encoder of its own: one kept
    // from the previous page would start from the wrong reference row.
    TIECCITTEncoder enc(scheme, width);
    const std::size_t rowBytes = IECCITTRowBytes(width);
    for (std::uint32_t y = 0; y < height; ++y) enc.EncodeRow(bits + y * rowBytes, sink, aborting);
    // Finish still writes to the sink, so out is complete only after this call.
    enc.Finish(sink, aborting);
}

// Returns a new vector on each call, so the encode benchmark also times the growth of the output;
// EncodeTiff avoids that by calling EncodePageInto with a kept buffer.
std::vector<std::uint8_t> EncodePage(TIECCITTScheme scheme, const std::uint8_t* bits, std::uint32_t width,
                                     std::uint32_t height) {
    std::vector<std::uint8_t> out;
    EncodePageInto(scheme, bits, width, height, out);
    return out;
}

const std::vector<std::vector<std::uint8_t>>& CodedDocument() {
    static const std::vector<std::vector<std::uint8_t>> coded = [] {
        std::vector<std::vector<std::uint8_t>> v;
        for (const auto& p : Document()) v.push_back(EncodePage(TIECCITTScheme::ccT6, p.bits.data(), kWidth, kHeight));
        return v;
    }();
    return coded;
}

void BM_DecodeG4Document(benchmark::State& state) {
    const auto& coded = CodedDocument();
    std::vector<std::uint8_t> page(IECCITTRowBytes(kWidth) * kHeight);
    std::size_t bytes = 0;
    // Throughput is counted in coded bytes, not in decoded pixels; pages/s is the figure to set
    // beside the encode benchmark.
    for (const auto& c : coded) bytes += c.size();
    for (auto _ : state) {
        for (const auto& c : coded) {
            TIECCITTDecoder dec(TIECCITTScheme::ccT6, c.data(), c.size(), kWidth);
            for (std::uint32_t y = 0; y < kHeight; ++y) dec.DecodeRow(page.data() + y * IECCITTRowBytes(kWidth));
        }
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kPages),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeG4Document)->Unit(benchmark::kMillisecond);

void BM_EncodeG4Document(benchmark::State& state) {
    const auto& doc = Document();
    for (auto _ : state) {
        for (const auto& p : doc) benchmark::DoNotOptimize(EncodePage(TIECCITTScheme::ccT6, p.bits.data(), kWidth, kHeight));
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kPages),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeG4Document)->Unit(benchmark::kMillisecond);

// Describes a page held in a single strip: rows per strip (278) equals the height. Photometric 0
// means that 0 bits are white, and the resolutions are given as numerator and denominator, 300/1.
MiniTiffPage BilevelPage(std::uint32_t width, std::uint32_t height, std::uint64_t compression,
                         std::uint64_t photometric = 0) {
    MiniTiffPage p;
    p.tags = {{256, {width}}, {257, {height}}, {258, {1}}, {259, {compression}}, {262, {photometric}}, {277, {1}},
              {278, {height}}, {282, {300, 1}}, {283, {300, 1}}, {296, {2}}};
    return p;
}

// Copies every page before writing, unlike the conversions below, which hold one page at a time.
int MakePages(const std::string& out) {
    std::vector<MiniTiffPage> pages;
    for (const auto& b : Document()) {
        pages.push_back(BilevelPage(kWidth, kHeight, 1));
        pages.back().strips = {b.bits};
    }
    folio::test::WriteMiniTiff(out, pages);
    return 0;
}

// Writes bilevel pages one after another, as tiffcp does, rather than
// gathering the whole file in memory first.
class TPageFileWriter {
public:
    // A failed open throws here, so the destructor, which closes f_ without a test, never meets a
    // null file.
    explicit TPageFileWriter(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
        if (!f_) throw std::runtime_error("cannot write " + path);
        const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        Put(header, 8);
        // Bytes 4 to 7 of the header hold the offset of the first directory. They start as zero,
        // and the first AddPage fills them in through link_.
        link_ = 4;
    }
    ~TPageFileWriter() { std::fclose(f_); }

    // Appends the strip, its directory and the resolution value, then points the previous link at
    // the new directory. The strip goes first because the directory records its offset.
    void AddPage(std::uint32_t width, std::uint32_t height, std::uint16_t compression, std::uint16_t photometric,
                 const std::uint8_t* strip, std::size_t size) {
        const auto stripAt = static_cast<std::uint32_t>(pos_);
        Put(strip, size);
        // A TIFF directory must begin at an even offset. A first strip of 101 bytes ends at 109,
        // so one pad byte moves the directory to 110.
        if (pos_ & 1) Put("", 1);
        const auto dirAt = static_cast<std::uint32_t>(pos_);
        // The directory takes 2 bytes of count, 12 entries of 12 bytes and a 4-byte link, 150 in
        // all; with dirAt 110 the resolution lies at 260. A new entry changes this sum, the array
        // size, the count written below and link_.
        const std::uint32_t resolutionAt = dirAt + 2 + 12 * 12 + 4;
        struct Entry {
            std::uint16_t tag, type;
            std::uint32_t count, value;
        };
        // Entries must stay in ascending tag order. Type 5 does not fit in an entry, so both
        // resolutions hold the offset of one shared 300/1 pair.
        const Entry entries[12] = {
            {256, 4, 1, width},        {257, 4, 1, height},    {258, 3, 1, 1},
            {259, 3, 1, compression},  {262, 3, 1, photometric}, {273, 4, 1, stripAt},
            {277, 3, 1, 1},            {278, 4, 1, height},    {279, 4, 1, static_cast<std::uint32_t>(size)},
            {282, 5, 1, resolutionAt}, {283, 5, 1, resolutionAt}, {296, 3, 1, 2}};
        std::vector<std::uint8_t> dir;
        // Emits the lowest byte first whatever the host's order, to match the 'II' header. A
        // 16-bit value written as 4 bytes thus lands in the first two, where readers look for it.
        auto put = [&](std::uint64_t v, int n) {
            for (int i = 0; i < n; ++i) dir.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        put(12, 2);
        for (const auto& e : entries) {
            put(e.tag, 2);
            put(e.type, 2);
            put(e.count, 4);
            put(e.value, 4);
        }
        put(0, 4);  // next directory, patched by the next page
        put(300, 4);
        put(1, 4);
        Put(dir.data(), dir.size());
        std::fseek(f_, static_cast<long>(link_), SEEK_SET);
        const std::uint8_t link[4] = {static_cast<std::uint8_t>(dirAt), static_cast<std::uint8_t>(dirAt >> 8),
                                      static_cast<std::uint8_t>(dirAt >> 16), static_cast<std::uint8_t>(dirAt >> 24)};
        // Written without Put, because pos_ counts appended bytes only and must keep naming the
        // end of the file.
        std::fwrite(link, 1, 4, f_);
        // Put writes at the current file position, so without this seek the next strip would
        // overwrite what follows the patched link.
        std::fseek(f_, static_cast<long>(pos_), SEEK_SET);
        link_ = dirAt + 2 + 12 * 12;
    }

private:
    void Put(const void* p, std::size_t n) {
        if (std::fwrite(p, 1, n, f_) != n) throw std::runtime_error("short write");
        pos_ += n;
    }
    std::FILE* f_;
    // pos_ is where the next append goes; link_ is the place of the 4-byte offset that the next
    // page fills in.
    std::uint64_t pos_ = 0, link_ = 0;
};

// Reads bilevel pages one after another, each strip straight from the file
// into a buffer kept from page to page, as tiffcp does: gathering the whole
// file in memory first cost more than the coding it was there to feed.
class TPageFileReader {
public:
    struct Page {
        std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
        std::uint32_t compression = 1, photometric = 0, fillOrder = 1, t4Options = 0;
        std::vector<std::uint64_t> offsets, counts;
    };

    explicit TPageFileReader(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
        if (!f_) throw std::runtime_error("cannot read " + path);
        std::uint8_t header[8];
        Get(0, header, 8);
        // The byte order has to be settled before the first call of Number, which depends on be_.
        if (header[0] == 'M' && header[1] == 'M') be_ = true;
        else if (header[0] != 'I' || header[1] != 'I') throw std::runtime_error(path + " is not a TIFF");
        if (Number(header + 2, 2) != 42) throw std::runtime_error(path + " is not a classic TIFF");
        next_ = Number(header + 4, 4);
    }
    ~TPageFileReader() { std::fclose(f_); }

    // The next page's tags; false after the last page.
    bool Next(Page& p) {
        if (next_ == 0) return false;
        // A directory that links back to an earlier one would never reach a zero link; the cap
        // turns that into an error.
        if (++pages_ > 100000) throw std::runtime_error("directory loop");
        std::uint8_t n[2];
        Get(next_, n, 2);
        const std::uint64_t count = Number(n, 2);
        // Reads all entries and the link behind them at once. The count has 16 bits, so this is at
        // most 786,424 bytes.
        std::vector<std::uint8_t> dir(count * 12 + 4);
        Get(next_ + 2, dir.data(), dir.size());
        // Clears what the previous page left, so that a missing tag falls back to its default
        // instead of inheriting a value.
        p = Page{};
        // Without tag 278 the whole page is one strip; the height then ends the row loop in
        // DecodeTiff.
        p.rowsPerStrip = 0xFFFFFFFFu;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = dir.data() + i * 12;
            const auto tag = Number(e, 2), type = Number(e + 2, 2), values = Number(e + 4, 4);
            const std::uint64_t size = type == 3 ? 2 : type == 4 ? 4 : 0;
            // Only 16-bit and 32-bit integers are read; other types, such as the resolution, have
            // size 0 here and are skipped. The limit on values keeps raw within 64 MiB.
            if (size == 0 || values == 0 || values > (1u << 24)) continue;
            std::vector<std::uint8_t> raw(values * size);
            // Values of up to 4 bytes sit in the entry itself, longer ones at the offset it holds:
            // two 16-bit values are inline, three are not.
            if (raw.size() <= 4) std::memcpy(raw.data(), e + 8, raw.size());
            else Get(Number(e + 8, 4), raw.data(), raw.size());
            auto value = [&](std::uint64_t k) { return Number(raw.data() + k * size, static_cast<int>(size)); };
            auto one = static_cast<std::uint32_t>(value(0));
            switch (tag) {
                case 256: p.width = one; break;
                case 257: p.height = one; break;
                case 259: p.compression = one; break;
                case 262: p.photometric = one; break;
                case 266: p.fillOrder = one; break;
                case 278: p.rowsPerStrip = one; break;
                case 292: p.t4Options = one; break;
                case 273:
                case 279: {
                    auto& v = tag == 273 ? p.offsets : p.counts;
                    for (std::uint64_t k = 0; k < values; ++k) v.push_back(value(k));
                    break;
                }
                default: break;
            }
        }
        // Strip uses one index for both lists, so they must be equally long.
        if (p.offsets.size() != p.counts.size()) throw std::runtime_error("strip offsets and counts differ");
        next_ = Number(dir.data() + count * 12, 4);
        return true;
    }

    // Strip k of the page into out (resized to it, never cleared).
    void Strip(const Page& p, std::size_t k, std::vector<std::uint8_t>& out) {
        out.resize(p.counts[k]);
        Get(p.offsets[k], out.data(), out.size());
    }

private:
    // Takes the highest byte first. The bytes 2C 01 give 300 in a little-endian file and 11265 in
    // a big-endian one.
    std::uint64_t Number(const std::uint8_t* b, int n) const {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | b[be_ ? i : n - 1 - i];
        return v;
    }
    // Seeks on every call, so callers may read in any order; a short read throws rather than
    // leaving part of the buffer stale.
    void Get(std::uint64_t at, void* to, std::size_t n) {
        if (std::fseek(f_, static_cast<long>(at), SEEK_SET) != 0 || std::fread(to, 1, n, f_) != n)
            throw std::runtime_error("the file ends early");
    }
    std::FILE* f_;
    bool be_ = false;
    std::uint64_t next_ = 0, pages_ = 0;
};

// Whole files in and out, as tiffcp works, so that the times compare.
int DecodeTiff(const std::string& in, const std::string& out) {
    TPageFileReader reader(in);
    TPageFileWriter writer(out);
    std::vector<std::uint8_t> bits, strip;
    TPageFileReader::Page p;
    while (reader.Next(p)) {
        const std::uint32_t t4 = p.t4Options;
        // Compression 3 covers both T.4 forms, and bit 0 of the T4 options tells them apart.
        const TIECCITTScheme scheme = p.compression == 2   ? TIECCITTScheme::ccMH
                                      : p.compression == 4 ? TIECCITTScheme::ccT6
                                      : (t4 & 1)           ? TIECCITTScheme::ccT4TwoD
                                                           : TIECCITTScheme::ccT4OneD;
        const std::size_t rowBytes = IECCITTRowBytes(p.width);
        bits.resize(rowBytes * p.height);
        std::uint32_t y = 0;
        for (std::size_t k = 0; k < p.offsets.size(); ++k) {
            reader.Strip(p, k, strip);
            // Strips are coded independently, so each gets a new decoder. Bit 2 of the options
            // says that fill bits align the end-of-line codes to bytes.
            TIECCITTDecoder dec(scheme, strip.data(), strip.size(), p.width, static_cast<int>(p.fillOrder),
                                (t4 & 4) != 0);
            // r counts rows within the strip while y runs on through the page: 3508 rows in strips
            // of 1000 are read as 1000, 1000, 1000 and 508.
            for (std::uint32_t r = 0; r < p.rowsPerStrip && y < p.height; ++r, ++y)
                dec.DecodeRow(bits.data() + y * rowBytes);
        }
        // Decoded rows have white set: stored as they are, that is BlackIsZero.
        writer.AddPage(p.width, p.height, 1, 1, bits.data(), bits.size());
    }
    return 0;
}

int EncodeTiff(const std::string& in, const std::string& out) {
    TPageFileReader reader(in);
    TPageFileWriter writer(out);
    std::vector<std::uint8_t> bits, strip, coded;
    TPageFileReader::Page p;
    while (reader.Next(p)) {
        const std::size_t size = IECCITTRowBytes(p.width) * p.height;
        // The output is one strip per page, so several input strips must be joined first; a single
        // one is read straight into bits without the extra copy.
        if (p.offsets.size() == 1) {
            reader.Strip(p, 0, bits);
        } else {
            bits.clear();
            for (std::size_t k = 0; k < p.offsets.size(); ++k) {
                reader.Strip(p, k, strip);
                bits.insert(bits.end(), strip.begin(), strip.end());
            }
        }
        // The page is written with photometric 0, where 1 bits are black, so input with 1 as white
        // is inverted: F0 becomes 0F.
        if (p.photometric == 1)
            for (auto& v : bits) v = static_cast<std::uint8_t>(~v);
        // Must follow the inversion: rows missing from a short page are added as zeros, which is
        // white, and would turn black if inverted afterwards.
        bits.resize(size);
        EncodePageInto(TIECCITTScheme::ccT6, bits.data(), p.width, p.height, coded);
        writer.AddPage(p.width, p.height, 4, 0, coded.data(), coded.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A mode is taken only with its exact number of arguments; anything else goes on to Google
    // Benchmark.
    if (argc == 3 && std::strcmp(argv[1], "--make-pages") == 0) return MakePages(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--decode-tiff") == 0) return DecodeTiff(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--encode-tiff") == 0) return EncodeTiff(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
