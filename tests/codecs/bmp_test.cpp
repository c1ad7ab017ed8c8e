// The BMP reader and writer on hand-built files: run-length coding, header
// variants, bit fields, and hostile sizes and runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/formats/bmp/iebmp.h"
#include "image/io/ioparams.h"

namespace {

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

Bytes RLE8(const Bytes& in) {
    Bytes out;
    IEBMPEncodeRLE8Row(in, out);
    return out;
}
Bytes RLE4(const Bytes& in) {
    Bytes out;
    IEBMPEncodeRLE4Row(in, out);
    return out;
}

TEST(BmpRle, EncodesRowsAsPublished) {
    EXPECT_EQ(RLE8({5, 5, 5, 7, 8, 9, 4}), (Bytes{3, 5, 0, 4, 7, 8, 9, 4, 0, 0}));
    EXPECT_EQ(RLE8({1, 2}), (Bytes{1, 1, 1, 2, 0, 0}));
    EXPECT_EQ(RLE8(Bytes(300, 9)), (Bytes{255, 9, 45, 9, 0, 0}));
    EXPECT_EQ(RLE8({1, 2, 3}), (Bytes{0, 3, 1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(RLE4({1, 2, 3}), (Bytes{0, 3, 0x12, 0x30, 0, 0}));
    EXPECT_EQ(RLE4({1, 2}), (Bytes{2, 0x12, 0, 0}));
    EXPECT_EQ(RLE4({7}), (Bytes{1, 0x70, 0, 0}));
    EXPECT_EQ(RLE4({4, 4, 4}), (Bytes{3, 0x44, 0, 0}));
}

// Little-endian writers for hand-built files.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}

// A BMP with a 40-byte header; the masks (when given) follow it.
Bytes Info(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression, const Bytes& palette,
           const Bytes& pixels, std::uint32_t imageSize = 0) {
    Bytes b{'B', 'M'};
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, static_cast<std::uint32_t>(14 + 40 + palette.size()));
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(w));
    Put32(b, static_cast<std::uint32_t>(h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    Put32(b, imageSize);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

struct TRead {
    TIEBitmap bitmap;
    TIOParams params;
    std::unique_ptr<TIEBitmap> alpha;
    bool aborted = false;
};

std::unique_ptr<TRead> Read(const Bytes& file, bool native = false, bool ignoreAlpha = false) {
    auto r = std::make_unique<TRead>();
    r->params.SetNativePixelFormat(native);
    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    TProgressRec pr;
    pr.Aborting = &r->aborted;
    IEBMPReadStream(s, &r->bitmap, 0, r->params, pr, false, false, r->alpha, ignoreAlpha);
    return r;
}

Bytes Gray4Palette() {
    Bytes p;
    for (int i = 0; i < 16; ++i) p.insert(p.end(), {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(i * 16),
                                                    static_cast<std::uint8_t>(i * 16), 0});
    return p;
}

TEST(BmpRead, TopDownRowsLandInFileOrder) {
    Bytes px;
    for (int y = 0; y < 3; ++y) {
        px.insert(px.end(), {static_cast<std::uint8_t>(y), 0, 0});
        px.push_back(0);  // row padding
    }
    auto r = Read(Info(1, -3, 24, 0, {}, px));
    ASSERT_FALSE(r->aborted);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(r->bitmap.GetScanLine(y)[0], y);
}

TEST(BmpRead, SixteenBitFields) {
    // 5-5-5 without masks, 5-6-5 with bit fields: full red, full green.
    Bytes px555, px565;
    Put16(px555, 0x7C00);
    Put16(px555, 0x03E0);
    Put16(px565, 0xF800);
    Put16(px565, 0x07E0);
    Bytes masks;
    Put32(masks, 0xF800);
    Put32(masks, 0x07E0);
    Put32(masks, 0x001F);
    auto a = Read(Info(2, 1, 16, 0, {}, px555));
    auto b = Read(Info(2, 1, 16, 3, masks, px565));
    const std::uint8_t* ra = a->bitmap.GetScanLine(0);
    const std::uint8_t* rb = b->bitmap.GetScanLine(0);
    EXPECT_EQ((Bytes{ra, ra + 6}), (Bytes{0, 0, 0xF8, 0, 0xF8, 0}));
    EXPECT_EQ((Bytes{rb, rb + 6}), (Bytes{0, 0, 0xF8, 0, 0xFC, 0}));
}

TEST(BmpRead, ThirtyTwoBitAlphaOnlyWhenItSaysSomething) {
    Bytes half, zero;
    for (std::uint8_t a : {std::uint8_t{0x80}, std::uint8_t{0xFF}}) half.insert(half.end(), {1, 2, 3, a});
    for (int i = 0; i < 2; ++i) zero.insert(zero.end(), {1, 2, 3, 0});
    auto a = Read(Info(2, 1, 32, 0, {}, half));
    ASSERT_TRUE(a->alpha);
    EXPECT_EQ(a->alpha->GetScanLine(0)[0], 0x80);
    EXPECT_FALSE(Read(Info(2, 1, 32, 0, {}, zero))->alpha);
    EXPECT_FALSE(Read(Info(2, 1, 32, 0, {}, half), false, true)->alpha);
}

TEST(BmpRead, RunsStayInsideTheImage) {
    // Rows of 3 pixels: an over-long run, a literal past the row whose
    // bytes the data do not hold (the data end early: the page fails), a
    // delta that leaves the image, indices past the palette.
    const std::pair<Bytes, bool> cases[] = {
        {{200, 1, 0, 1}, false},
        {{0, 200, 1, 2, 3}, true},
        {{2, 1, 0, 2, 250, 250, 5, 5}, false},
        {{3, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 15}, false},
    };
    for (const auto& [rle, cut] : cases) {
        auto r = Read(Info(3, 2, 4, 2, Gray4Palette(), rle, static_cast<std::uint32_t>(rle.size())));
        EXPECT_EQ(r->aborted, cut);
        auto n = Read(Info(3, 2, 8, 1, Gray4Palette(), rle, static_cast<std::uint32_t>(rle.size())), true);
        EXPECT_EQ(n->aborted, cut);
    }
    // Index 15 of an RLE8 file whose palette has 16 entries, index 200 none.
    auto r = Read(Info(2, 1, 8, 1, Gray4Palette(), {1, 15, 1, 200, 0, 1}, 6));
    const std::uint8_t* row = r->bitmap.GetScanLine(0);
    EXPECT_EQ((Bytes{row, row + 6}), (Bytes{240, 240, 240, 0, 0, 0}));
}

TEST(BmpRead, DepthsWithoutRowsLeaveTheImageBlack) {
    // No bits a pixel, and 65535 of them: nothing to decode, nothing read.
    for (std::uint16_t bits : {std::uint16_t{0}, std::uint16_t{65535}}) {
        auto r = Read(Info(9, 6, bits, 0, {}, Bytes(24, 0xFF)));
        ASSERT_FALSE(r->aborted) << bits;
        EXPECT_EQ(r->bitmap.GetScanLine(5)[0], 0) << bits;
    }
}

TEST(BmpRead, HostileHeadersFail) {
    const Bytes cases[] = {
        Info(-5, 5, 24, 0, {}, {}),
        Info(5, INT32_MIN, 24, 0, {}, {}),
        // 60000 x 60000 at 24 bits from a few bytes of data.
        Info(60000, 60000, 24, 0, {}, Bytes(16, 0)),
        {'B', 'X', 0, 0},
        {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0},
    };
    for (const Bytes& file : cases) {
        auto r = Read(file);
        EXPECT_TRUE(r->aborted);
    }
}

TEST(BmpWrite, RoundTripsEveryDepthAndCompression) {
    TIEBitmap src(37, 11, ie24RGB);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            const std::uint8_t v = static_cast<std::uint8_t>(((x / 3) * 5 + y) % 16 * 16);
            std::memset(src.GetScanLine(y) + 3 * x, v, 3);
        }
    for (std::int32_t bits : {4, 8}) {
        for (auto c : {ioBMP_UNCOMPRESSED, ioBMP_RLE}) {
            TIOParams p;
            p.SetBitsPerSample(bits);
            p.SetSamplesPerPixel(1);
            p.SetBMP_Compression(c);
            TIEMemoryStream s;
            bool aborted = false;
            TProgressRec pr;
            pr.Aborting = &aborted;
            IEBMPWriteStream(s, src, p, pr, false);
            ASSERT_FALSE(aborted);
            auto r = Read(Bytes(s.Memory(), s.Memory() + s.Size()));
            ASSERT_FALSE(r->aborted);
            for (int y = 0; y < 11; ++y)
                EXPECT_EQ(std::memcmp(r->bitmap.GetScanLine(y), src.GetScanLine(y), 37 * 3), 0)
                    << bits << " bits, row " << y;
        }
    }
}

}  // namespace
