// The fax coder against libtiff: strips libtiff's tiffcp writes decode to the
// pixels tiffcp itself decodes, and strips we write, wrapped in a TIFF, decode
// in tiffcp to the pixels we coded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/formats/tiff/codec/ieccitt.h"
#include "tests/support/minitiff.h"
#include "tests/tiff/ccitt_test_util.h"

using namespace ie;
using namespace folio::test;
namespace fs = std::filesystem;

namespace {

// Gives each test a directory for the files it exchanges with convert and tiffcp, and turns TIFF
// files into pages by two routes: Pixels() lets tiffcp decode, Decode() uses our decoder. Both
// return set bits black and pad bits clear, so their results compare byte for byte. File names are
// reused, so a file lasts until the next call that writes it.
class CcittOracle : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("folio_ccitt_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs a tool; its stderr goes to a file that Failed() reports.
    int Run(const std::string& cmd) {
        lastCmd_ = cmd;
        // Each run overwrites stderr.txt, so its text must be read before the next tool is
        // started.
        return std::system((cmd + " 2>" + Path("stderr.txt")).c_str());
    }
    std::string LastError() const {
        const auto b = ReadFileBytes(Path("stderr.txt"));
        return lastCmd_ + ": " + std::string(b.begin(), b.end());
    }

    // Fixtures: our own text-like pages and an ImageMagick one, all odd sizes
    // and fixed seeds.
    std::vector<std::pair<std::string, Bilevel>> Fixtures() {
        std::vector<std::pair<std::string, Bilevel>> out;
        for (auto [w, h, seed] : {std::tuple{1001u, 77u, 7u}, {5000u, 21u, 11u}, {7u, 9u, 3u}, {1u, 5u, 2u}}) {
            Bilevel b = MakeTextPage(w, h, seed);
            b.ClearPadBits();
            out.emplace_back("text" + std::to_string(w) + "x" + std::to_string(h), b);
        }
        const std::string im = Path("im.tif");
        EXPECT_EQ(Run("convert -size 613x41 -seed 5 plasma:fractal -monochrome -type bilevel -depth 1 -compress none " + im), 0)
            << LastError();
        out.emplace_back("magick613x41", Pixels(im));
        return out;
    }

    void WriteUncompressed(const std::string& path, const Bilevel& b) {
        MiniTiffPage p;
        // Photometric 0 (tag 262) means white is zero, which matches a page's set bit black, so
        // the bits go in as they are. Tag 278 equal to the height makes a single strip.
        p.tags = {{256, {b.width}}, {257, {b.height}}, {258, {1}}, {259, {1}}, {262, {0}}, {277, {1}},
                  {278, {b.height}}, {282, {300, 1}}, {283, {300, 1}}, {296, {2}}};
        p.strips = {b.bits};
        WriteMiniTiff(path, {p});
    }

    // libtiff's own decoding of any bilevel TIFF, as a page with set bits black.
    Bilevel Pixels(const std::string& path) {
        const std::string plain = Path("plain.tif");
        // Gives uncompressed data, most significant bit first, whatever the input's coding and
        // fill order.
        EXPECT_EQ(Run("tiffcp -c none -f msb2lsb " + path + " " + plain), 0) << LastError();
        const auto pages = ReadMiniTiff(plain);
        EXPECT_EQ(pages.size(), 1u);
        const MiniTiffPage& p = pages.at(0);
        EXPECT_EQ(p.tag(258, 1), 1u);
        EXPECT_EQ(p.tag(259), 1u);
        Bilevel b{p.width(), p.height(), {}};
        for (const auto& s : p.strips) b.bits.insert(b.bits.end(), s.begin(), s.end());
        b.bits.resize(b.RowBytes() * b.height);
        // Photometric 1 means black is zero, so the bits are inverted to set bit black. That also
        // turns clear pad bits into set ones, so the clearing has to come afterwards.
        if (p.tag(262) == 1)
            for (auto& v : b.bits) v = static_cast<std::uint8_t>(~v);
        b.ClearPadBits();
        return b;
    }

    // Our decoding of a fax-coded TIFF, strip by strip.
    static Bilevel Decode(const std::string& path) {
        const auto pages = ReadMiniTiff(path);
        const MiniTiffPage& p = pages.at(0);
        const auto compression = p.tag(259);
        const auto t4 = p.tag(292);
        // Compression 2 is MH and 4 is T.6; other values are taken as T.4, where bit 0 of tag 292
        // chooses two-dimensional coding. Bit 2, passed to the decoder below, announces fill bits
        // before the ends of line.
        const TIECCITTScheme scheme = compression == 2   ? TIECCITTScheme::ccMH
                                      : compression == 4 ? TIECCITTScheme::ccT6
                                      : (t4 & 1)         ? TIECCITTScheme::ccT4TwoD
                                                         : TIECCITTScheme::ccT4OneD;
        Bilevel b{p.width(), p.height(), std::vector<std::uint8_t>(IECCITTRowBytes(p.width()) * p.height())};
        // Cut to the height in 64 bits before the cast, because a file may give more rows a strip
        // than the image has. A missing tag means one strip.
        const auto rps = static_cast<std::uint32_t>(std::min<std::uint64_t>(p.tag(278, p.height()), p.height()));
        std::uint32_t y = 0;
        for (const auto& strip : p.strips) {
            // Strips are coded independently, so each needs a new decoder, whose first row refers
            // to a white one.
            TIECCITTDecoder dec(scheme, strip.data(), strip.size(), b.width, static_cast<int>(p.tag(266, 1)),
                                (t4 & 4) != 0);
            // The second condition ends a short last strip: 77 rows at 16 a strip leave 77 - 64 =
            // 13.
            for (std::uint32_t r = 0; r < rps && y < b.height; ++r, ++y) {
                dec.DecodeRow(b.Row(y));
                // Inverting in place works only while the decoder does not go back to the caller's
                // earlier rows for its reference.
                for (std::size_t i = 0; i < b.RowBytes(); ++i) b.Row(y)[i] = static_cast<std::uint8_t>(~b.Row(y)[i]);
            }
        }
        b.ClearPadBits();
        return b;
    }

    fs::path dir_;
    std::string lastCmd_;
};

}  // namespace

// Runs 5 codings, 2 fill orders and 2 strip heights for each page. 100000 rows exceed the height
// of every fixture and so ask for one strip, while 16 splits the taller pages.
TEST_F(CcittOracle, DecodesWhatLibtiffWrites) {
    for (const auto& [name, page] : Fixtures()) {
        const std::string src = Path("src.tif"), coded = Path("coded.tif");
        WriteUncompressed(src, page);
        for (const char* codec : {"g3:1d", "g3:1d:fill", "g3:2d", "g3:2d:fill", "g4"})
            for (const char* fill : {"msb2lsb", "lsb2msb"})
                for (const char* rows : {"100000", "16"}) {
                    const std::string what = name + " " + codec + " " + fill + " rows " + rows;
                    // Stops the test on failure, because coded.tif could still hold the previous
                    // combination's strips.
                    ASSERT_EQ(Run(std::string("tiffcp -c ") + codec + " -f " + fill + " -r " + rows + " " + src + " " +
                                  coded),
                              0)
                        << LastError();
                    const Bilevel got = Decode(coded);
                    EXPECT_EQ(got.bits, page.bits) << what;
                    // Comparing with libtiff's decoding of the same file tells an error in our
                    // decoder from a file that does not hold the source pixels.
                    EXPECT_EQ(got.bits, Pixels(coded).bits) << what;
                }
    }
}

TEST_F(CcittOracle, LibtiffReadsWhatWeWrite) {
    // The compression goes into tag 259 and the options into tag 292, which is written for T.4
    // alone.
    struct Form {
        const char* name;
        TIECCITTScheme scheme;
        std::uint64_t compression, t4Options;
    };
    const Form forms[] = {{"MH", TIECCITTScheme::ccMH, 2, 0},
                          {"T.4 1D", TIECCITTScheme::ccT4OneD, 3, 0},
                          {"T.4 2D", TIECCITTScheme::ccT4TwoD, 3, 1},
                          {"T.6", TIECCITTScheme::ccT6, 4, 0}};
    for (const auto& [name, page] : Fixtures()) {
        for (const auto& form : forms)
            for (int fillOrder : {1, 2})
                for (std::uint32_t rps : {page.height, 16u}) {
                    const std::string what = name + " " + form.name + " fill order " + std::to_string(fillOrder) +
                                             " rows " + std::to_string(rps);
                    MiniTiffPage p;
                    p.tags = {{256, {page.width}}, {257, {page.height}}, {258, {1}}, {259, {form.compression}},
                              {262, {0}}, {266, {static_cast<std::uint64_t>(fillOrder)}}, {277, {1}}, {278, {rps}},
                              {282, {300, 1}}, {283, {300, 1}}, {296, {2}}};
                    if (form.compression == 3) p.tags[292] = {form.t4Options};
                    for (std::uint32_t y = 0; y < page.height; y += rps) {
                        std::vector<std::uint8_t> strip;
                        TIEVectorSink sink(strip);
                        bool aborting = false;
                        TIECCITTEncoder enc(form.scheme, page.width, fillOrder);
                        for (std::uint32_t r = y; r < std::min(page.height, y + rps); ++r)
                            enc.EncodeRow(page.Row(r), sink, aborting);
                        enc.Finish(sink, aborting);
                        p.strips.push_back(strip);
                    }
                    const std::string ours = Path("ours.tif");
                    WriteMiniTiff(ours, {p});
                    const Bilevel back = Pixels(ours);
                    // tiffcp can warn about a bad row and still exit with 0, so its error output
                    // must be empty too. The text is from the run inside Pixels(), so no other
                    // tool may be started in between.
                    EXPECT_EQ(ReadFileBytes(Path("stderr.txt")).size(), 0u) << what << ": " << LastError();
                    EXPECT_EQ(back.bits, page.bits) << what;
                    EXPECT_EQ(Decode(ours).bits, page.bits) << what;
                }
    }
}
