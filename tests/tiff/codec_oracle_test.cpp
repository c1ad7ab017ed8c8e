// The strip codecs against libtiff: strips libtiff wrote decode to libtiff's
// own pixels, and strips we wrote decode in libtiff to the pixels we coded.
// Sources are made at test time by ImageMagick with a fixed seed, in odd
// sizes, with several rows per strip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/formats/tiff/codec/iedeflate.h"
#include "image/formats/tiff/codec/ielzw.h"
#include "image/formats/tiff/codec/iepackbits.h"
#include "image/formats/tiff/codec/iepredictor.h"
#include "tests/support/minitiff.h"

using namespace ie;
using namespace folio::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRowsPerStrip = 7;

struct Source {
    const char* name;
    const char* magick;  // convert options after the size and seed
};

const Source kSources[] = {
    {"rgb8", "plasma:fractal -depth 8"},
    {"gray8", "plasma:fractal -colorspace gray -depth 8"},
    {"rgb16", "plasma:fractal -depth 16"},
    {"gray16", "plasma:fractal -colorspace gray -depth 16"},
};

struct Scheme {
    const char* tiffcp;  // libtiff's name with options
    std::uint16_t compression;
    bool predictor;
};

const Scheme kSchemes[] = {
    {"lzw", 5, false},       {"lzw:2", 5, true},   {"packbits", 32773, false},
    {"zip", 8, false},       {"zip:2", 8, true},
};

void Shell(const std::string& cmd) {
    ASSERT_EQ(std::system((cmd + " 2>&1").c_str()), 0) << cmd;
}

std::uint64_t RowLen(const MiniTiffPage& p) {
    return (std::uint64_t(p.width()) * p.tag(277, 1) * p.tag(258, 1) + 7) / 8;
}

// All strips of a page laid end to end, cut to the image's size.
Bytes Pixels(const MiniTiffPage& p) {
    Bytes out;
    for (const auto& s : p.strips) out.insert(out.end(), s.begin(), s.end());
    out.resize(RowLen(p) * p.height());
    return out;
}

// One strip as the page reader decodes it: row by row, then the predictor.
Bytes DecodeStrip(const MiniTiffPage& p, const Bytes& strip, std::uint32_t rows) {
    const std::uint64_t rowLen = RowLen(p);
    const auto fillOrder = static_cast<std::int32_t>(p.tag(266, 1));
    Bytes out(rows * rowLen);
    switch (p.tag(259)) {
        case 5: {
            TIETIFFLZWDecodeHandle state;
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* row =
                    IETIFFLZWDecompress(strip.data(), strip.size(), rowLen, out.size(), state, fillOrder);
                if (!row) {
                    ADD_FAILURE() << "LZW row " << r << " failed";
                    return out;
                }
                std::copy(row, row + rowLen, out.begin() + r * rowLen);
            }
            IETIFFLZWDecompress(nullptr, 0, 0, 0, state, fillOrder);
            break;
        }
        case 32773: {
            std::uint64_t consumed = 0;
            for (std::uint32_t r = 0; r < rows; ++r)
                EXPECT_EQ(IEPackBitsDecodeRow(strip.data(), strip.size(), consumed,
                                              out.data() + r * rowLen, rowLen, fillOrder),
                          rowLen);
            break;
        }
        case 8:
        case 32946: {
            Bytes inflated;
            IEInflateBuffer(strip.data(), strip.size(), inflated, out.size());
            EXPECT_EQ(inflated.size(), out.size());
            std::copy(inflated.begin(), inflated.end(), out.begin());
            break;
        }
        default: ADD_FAILURE() << "compression " << p.tag(259);
    }
    if (p.tag(317, 1) == 2)
        for (std::uint32_t r = 0; r < rows; ++r)
            IETIFFUndoPredictor(out.data() + r * rowLen, rowLen, p.width(),
                                static_cast<std::int32_t>(p.tag(277, 1)),
                                static_cast<std::int32_t>(p.tag(258, 1)), p.bigEndian);
    return out;
}

Bytes DecodePage(const MiniTiffPage& p) {
    const auto rps = static_cast<std::uint32_t>(p.tag(278, p.height()));
    Bytes out;
    for (std::size_t i = 0; i < p.strips.size(); ++i) {
        const std::uint32_t rows = std::min<std::uint32_t>(rps, p.height() - i * rps);
        const Bytes s = DecodeStrip(p, p.strips[i], rows);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Our strips for the pixels of `ref`, as the page writer would code them.
MiniTiffPage EncodePage(const MiniTiffPage& ref, const Scheme& scheme) {
    const std::uint64_t rowLen = RowLen(ref);
    const auto samples = static_cast<std::int32_t>(ref.tag(277, 1));
    const auto bits = static_cast<std::int32_t>(ref.tag(258, 1));
    const Bytes pixels = Pixels(ref);
    const bool deflate = scheme.compression == 8;
    const std::uint32_t rps = deflate ? ref.height() : kRowsPerStrip;

    MiniTiffPage out;
    for (std::uint16_t t : {256, 257, 258, 262, 277}) out.tags[t] = ref.tags.at(t);
    out.tags[259] = {deflate ? 32946u : scheme.compression};
    out.tags[278] = {rps};
    out.tags[284] = {1};
    if (scheme.predictor) out.tags[317] = {2};

    bool aborting = false;
    Bytes row(rowLen);
    for (std::uint32_t first = 0; first < ref.height(); first += rps) {
        Bytes strip;
        TIEVectorSink sink(strip);
        TIETIFFLZWEncodeHandle lzw;
        std::unique_ptr<TIEDeflateEncoder> zip;
        if (deflate) zip = std::make_unique<TIEDeflateEncoder>(1);
        for (std::uint32_t r = first; r < std::min(ref.height(), first + rps); ++r) {
            std::copy_n(pixels.begin() + r * rowLen, rowLen, row.begin());
            if (scheme.predictor) IETIFFApplyPredictor(row.data(), rowLen, ref.width(), samples, bits, false);
            if (scheme.compression == 5) IETIFFLZWCompress(row.data(), rowLen, sink, lzw, aborting);
            else if (deflate) zip->Write(row.data(), rowLen, sink, aborting);
            else IEPackBitsEncodeRow(row.data(), rowLen, sink, aborting);
        }
        if (scheme.compression == 5) IETIFFLZWCompress(nullptr, 0, sink, lzw, aborting);
        if (deflate) zip->Finish(sink, aborting);
        out.strips.push_back(std::move(strip));
    }
    EXPECT_FALSE(aborting);
    return out;
}

// A strip in the early LZW form as writers before 1992 coded it: codes
// least significant bit first, the width raised when the next free code
// passes 2^width (one code later than the common form) and, as in the
// compress program those writers came from, no Clear once the table is
// full: the codes go on naming the entries there are. pastFull counts the
// codes written with the table full.
Bytes EncodeOldStyleLzw(const Bytes& data, int& pastFull) {
    std::unordered_map<std::uint32_t, std::uint32_t> table;
    Bytes out;
    std::uint64_t acc = 0;
    int bits = 0, width = 9;
    std::uint32_t next = 258;
    const auto put = [&](std::uint32_t code) {
        acc |= std::uint64_t(code) << bits;
        bits += width;
        for (; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<std::uint8_t>(acc));
    };
    put(256);
    std::uint32_t prefix = data.at(0);
    for (std::size_t i = 1; i < data.size(); ++i) {
        const std::uint32_t key = prefix << 8 | data[i];
        if (const auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (next > (1u << width) - 1 && width < 12) ++width;
        if (next < 4096) table[key] = next++;
        else ++pastFull;
        prefix = data[i];
    }
    put(prefix);
    put(257);
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

class CodecOracle : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("folio_tiffcodec_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // An uncompressed little-endian source image, 97 x 61.
    std::string MakeSource(const Source& s) {
        const std::string path = Path(std::string(s.name) + ".tif");
        Shell(std::string("convert -size 97x61 -seed 7 ") + s.magick + " -compress none " + path);
        return path;
    }

    fs::path dir_;
};

}  // namespace

TEST_F(CodecOracle, LibtiffStripsDecodeToLibtiffPixels) {
    for (const auto& src : kSources) {
        const std::string in = MakeSource(src);
        for (const auto& scheme : kSchemes) {
            for (const char* order : {"-L", "-B"}) {
                const std::string tag = std::string(src.name) + " " + scheme.tiffcp + " " + order;
                const std::string comp = Path("comp.tif"), ref = Path("ref.tif");
                Shell("tiffcp -c " + std::string(scheme.tiffcp) + " -r 7 " + order + " " + in + " " + comp);
                Shell("tiffcp -c none " + std::string(order) + " " + comp + " " + ref);
                const auto c = ReadMiniTiff(comp);
                const auto r = ReadMiniTiff(ref);
                ASSERT_EQ(c.size(), 1u);
                ASSERT_EQ(c[0].tag(259), scheme.compression) << tag;
                ASSERT_GT(c[0].strips.size(), 5u) << tag;
                EXPECT_EQ(DecodePage(c[0]), Pixels(r[0])) << tag;
            }
        }
    }
}

TEST_F(CodecOracle, LibtiffFillOrder2StripsDecode) {
    const std::string in = MakeSource(kSources[1]);
    for (const char* scheme : {"lzw", "packbits"}) {
        const std::string comp = Path("comp.tif"), ref = Path("ref.tif");
        Shell("tiffcp -f lsb2msb -c " + std::string(scheme) + " -r 7 " + in + " " + comp);
        Shell("tiffcp -f msb2lsb -c none " + comp + " " + ref);
        const auto c = ReadMiniTiff(comp);
        ASSERT_EQ(c[0].tag(266), 2u);
        EXPECT_EQ(DecodePage(c[0]), Pixels(ReadMiniTiff(ref)[0])) << scheme;
    }
}

TEST_F(CodecOracle, OurStripsDecodeInLibtiff) {
    for (const auto& src : kSources) {
        const std::string in = MakeSource(src);
        const auto ref = ReadMiniTiff(in);
        ASSERT_FALSE(ref[0].bigEndian);
        for (const auto& scheme : kSchemes) {
            const std::string tag = std::string(src.name) + " " + scheme.tiffcp;
            const std::string ours = Path("ours.tif"), back = Path("back.tif");
            const MiniTiffPage page = EncodePage(ref[0], scheme);
            WriteMiniTiff(ours, {page});
            Shell("tiffcp -c none -L " + ours + " " + back);
            EXPECT_EQ(Pixels(ReadMiniTiff(back)[0]), Pixels(ref[0])) << tag;
            // and our own reader agrees
            EXPECT_EQ(DecodePage(ReadMiniTiff(ours)[0]), Pixels(ref[0])) << tag;
        }
    }
}

// A 512 x 384 RGB page of old-style LZW strips of 5 rows, noisier strip by
// strip, so that the later ones fill the table and go on coding with it:
// libtiff reads every strip, and so must we, to the same pixels.
TEST_F(CodecOracle, OldStyleLzwStripsDecodeAsInLibtiff) {
    constexpr std::uint32_t kW = 512, kH = 384, kRps = 5, kRowLen = kW * 3;
    Bytes pixels(std::size_t(kRowLen) * kH);
    std::mt19937 rng(47);
    for (std::uint32_t y = 0; y < kH; ++y) {
        const std::uint32_t strip = y / kRps, levels = 2 + strip / 2;
        for (std::uint32_t x = 0; x < kRowLen; ++x)
            pixels[std::size_t(y) * kRowLen + x] = static_cast<std::uint8_t>(strip * 3 + rng() % levels);
    }
    MiniTiffPage page;
    page.tags = {{256, {kW}}, {257, {kH}}, {258, {8, 8, 8}}, {259, {5}}, {262, {2}},
                 {277, {3}},  {278, {kRps}}, {284, {1}}};
    int stripsPastFull = 0;
    for (std::uint32_t y = 0; y < kH; y += kRps) {
        const auto from = pixels.begin() + std::ptrdiff_t(y) * kRowLen;
        const Bytes rows(from, from + std::ptrdiff_t(std::min(kRps, kH - y)) * kRowLen);
        int pastFull = 0;
        page.strips.push_back(EncodeOldStyleLzw(rows, pastFull));
        if (pastFull > 0) ++stripsPastFull;
    }
    ASSERT_GT(stripsPastFull, 10) << "the fixture never fills the table";
    EXPECT_EQ(DecodePage(page), pixels);
    const std::string old = Path("old.tif"), back = Path("back.tif");
    WriteMiniTiff(old, {page});
    Shell("tiffcp -c none " + old + " " + back);
    EXPECT_EQ(Pixels(ReadMiniTiff(back)[0]), pixels) << "the fixture is not what libtiff reads";
}
