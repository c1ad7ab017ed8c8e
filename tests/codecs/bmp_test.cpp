// The BMP reader and writer on hand-built files: run-length coding, header
// variants, bit fields, and hostile sizes and runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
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
// Input has one index per byte here too; the encoder packs two into a byte, the first in the high
// half.
Bytes RLE4(const Bytes& in) {
    Bytes out;
    IEBMPEncodeRLE4Row(in, out);
    return out;
}

TEST(BmpRle, EncodesRowsAsPublished) {
    // The run of three becomes 3, 5. The four differing pixels become a literal, 0, 4 and the
    // indices, which is even and needs no padding. The closing 0, 0 ends the row.
    EXPECT_EQ(RLE8({5, 5, 5, 7, 8, 9, 4}), (Bytes{3, 5, 0, 4, 7, 8, 9, 4, 0, 0}));
    // A literal cannot be shorter than 3, because 0, 1 and 0, 2 are the end-of-bitmap and delta
    // codes. Two differing pixels are therefore two runs of one.
    EXPECT_EQ(RLE8({1, 2}), (Bytes{1, 1, 1, 2, 0, 0}));
    // A run's count is one byte, so 300 pixels split into 255 and 45.
    EXPECT_EQ(RLE8(Bytes(300, 9)), (Bytes{255, 9, 45, 9, 0, 0}));
    // Three literal bytes are padded with a zero to an even length. The same three pixels in RLE4
    // fill two bytes and need no padding.
    EXPECT_EQ(RLE8({1, 2, 3}), (Bytes{0, 3, 1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(RLE4({1, 2, 3}), (Bytes{0, 3, 0x12, 0x30, 0, 0}));
    // An RLE4 run alternates between the two halves of its byte, so two differing pixels fit in
    // one run.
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
    // Put16 keeps just the low 16 bits, so v needs no mask.
    Put16(b, v);
    Put16(b, v >> 16);
}

// A BMP with a 40-byte header; the masks (when given) follow it.
Bytes Info(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression, const Bytes& palette,
           const Bytes& pixels, std::uint32_t imageSize = 0) {
    Bytes b{'B', 'M'};
    // The file size is left at 0, and files built here are still expected to decode.
    Put32(b, 0);
    Put32(b, 0);
    // The pixels start after the 14-byte file header, the 40-byte info header and whatever stands
    // in palette, masks included.
    Put32(b, static_cast<std::uint32_t>(14 + 40 + palette.size()));
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(w));
    // A negative height marks rows stored from the top down; the cast keeps its two's complement
    // bits.
    Put32(b, static_cast<std::uint32_t>(h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    Put32(b, imageSize);
    Put32(b, 0);
    Put32(b, 0);
    // The number of colours used stays 0 even when an 8-bit file carries 16 entries, so only the
    // pixel offset reveals the short palette.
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

// With native off, the tests expect rows of three bytes a pixel, blue first, whatever the depth of
// the file. Alpha comes back as a bitmap of its own.
std::unique_ptr<TRead> Read(const Bytes& file, bool native = false, bool ignoreAlpha = false) {
    auto r = std::make_unique<TRead>();
    r->params.SetNativePixelFormat(native);
    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    TProgressRec pr;
    // The reader reports failure through this pointer. The flag belongs to the returned result, so
    // the outcome is still there when pr is gone.
    pr.Aborting = &r->aborted;
    IEBMPReadStream(s, &r->bitmap, 0, r->params, pr, false, false, r->alpha, ignoreAlpha);
    return r;
}

Bytes Gray4Palette() {
    Bytes p;
    // Entry i is the grey 16 * i, so entry 15 is 240. The fourth byte of an entry is unused.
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
    // Each row holds its own number in the blue byte, so a reader that flipped a file of height -3
    // would return 2 in row 0.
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
    // Fields are widened by shifting alone: a full 5-bit field is 31 << 3 = 0xF8, not 0xFF. The
    // 6-bit green below gives 63 << 2 = 0xFC.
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
    // Alpha that is 0 in every pixel is taken as an unused byte. Otherwise such a picture would be
    // wholly transparent.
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
        // The same bytes are read as RLE4 and then, in native format, as RLE8, since both use the
        // same escape codes. Only the literal that promises 200 pixels and has 3 bytes left must
        // fail; runs and deltas that go too far are cut off.
        auto r = Read(Info(3, 2, 4, 2, Gray4Palette(), rle, static_cast<std::uint32_t>(rle.size())));
        EXPECT_EQ(r->aborted, cut);
        auto n = Read(Info(3, 2, 8, 1, Gray4Palette(), rle, static_cast<std::uint32_t>(rle.size())), true);
        EXPECT_EQ(n->aborted, cut);
    }
    // Index 15 of an RLE8 file whose palette has 16 entries, index 200 none.
    auto r = Read(Info(2, 1, 8, 1, Gray4Palette(), {1, 15, 1, 200, 0, 1}, 6));
    const std::uint8_t* row = r->bitmap.GetScanLine(0);
    // Index 15 gives the grey 240. Index 200 lies past the 16 entries and must come out black, not
    // as bytes from behind the palette.
    EXPECT_EQ((Bytes{row, row + 6}), (Bytes{240, 240, 240, 0, 0, 0}));
}

// The reader's table: the headers, depths and compressions it decodes.
// Every other combination must fail with its reason, never hand on a
// picture it did not fill.
bool Decoded(std::uint32_t hs, std::uint16_t bits, std::uint32_t compression) {
    // Sizes from 16 to 64 other than 40, 52 and 56 are the OS/2 family. There compression 3 means
    // Huffman coding, not bit fields, so (40, 16, 3) is decoded and (64, 16, 3) is not.
    const bool os2 = hs >= 16 && hs <= 64 && hs != 40 && hs != 52 && hs != 56;
    const bool known = hs == 12 || (hs >= 16 && hs <= 64) || hs == 108 || hs == 124;
    const bool depth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!known || !depth) return false;
    // Headers of fewer than 20 bytes end before the compression field.
    if (compression == 0 || hs < 20) return true;
    if (compression == 1) return bits == 8;
    if (compression == 2) return bits == 4;
    if (compression == 3 || compression == 6) return !os2 && (bits == 16 || bits == 32);
    return false;
}

// A 5 x 3 file of any header size, depth and compression: no pixel and no
// palette entry is black, run-length data where the pair has them, sound
// 16- or 32-bit fields (5-6-5 or 4-4-4-4, 8-8-8-8) in or after the header.
Bytes AnyBMP(std::uint32_t hs, std::uint16_t bits, std::uint32_t compression, bool topDown) {
    constexpr std::int32_t kW = 5, kH = 3;
    // Masks are written only where the depth can have them; other depths with compression 3 or 6
    // are files the reader must refuse.
    const bool fields = (compression == 3 || compression == 6) && (bits == 16 || bits == 32);
    // Four bits per field, with alpha in the top four bits only for compression 6.
    const std::uint32_t masks16[4] = {0x0F00, 0x00F0, 0x000F, compression == 6 ? 0xF000u : 0u};
    const std::uint32_t masks32[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const std::uint32_t* masks = bits == 16 ? masks16 : masks32;
    Bytes pixels;
    // Headers of fewer than 20 bytes hold no compression: their rows are plain.
    const bool rle = hs >= 20 && ((compression == 1 && bits == 8) || (compression == 2 && bits == 4));
    if (rle) {
        for (int y = 0; y < kH; ++y)
            pixels.insert(pixels.end(), {kW, static_cast<std::uint8_t>(bits == 8 ? 7 : 0x77), 0, 0});
        // Each row above is one run of five pixels and an end-of-line code; 0, 1 then ends the
        // bitmap.
        pixels.insert(pixels.end(), {0, 1});
    } else {
        // Rows are padded to 4 bytes: at 24 bits, 5 pixels are 120 bits and take 16 bytes, of
        // which the loop below fills 15 and leaves the padding 0.
        const std::size_t row = ((kW * std::size_t{bits} + 31) / 32) * 4;
        for (int y = 0; y < kH; ++y) {
            Bytes r(row, 0);
            for (std::size_t i = 0; i < (kW * std::size_t{bits} + 7) / 8; ++i) r[i] = 0x77;
            pixels.insert(pixels.end(), r.begin(), r.end());
        }
    }
    Bytes info;
    Put32(info, hs);
    // The 12-byte header has 16-bit sizes and no field after the bit depth.
    if (hs == 12) {
        Put16(info, kW);
        Put16(info, kH);
        Put16(info, 1);
        Put16(info, bits);
    } else {
        Put32(info, kW);
        Put32(info, static_cast<std::uint32_t>(topDown ? -kH : kH));
        Put16(info, 1);
        Put16(info, bits);
        Put32(info, compression);
        Put32(info, static_cast<std::uint32_t>(pixels.size()));
        for (int i = 0; i < 4; ++i) Put32(info, 0);
        if (hs == 52 || hs == 56 || hs == 108 || hs == 124)
            for (int i = 0; i < 4; ++i) Put32(info, fields ? masks[i] : 0);
        // Cuts or pads the fields to the stated size. At 16 the header ends right after the bit
        // depth, at 52 the fourth mask falls away, and from 64 on zeros fill the rest.
        info.resize(std::max<std::size_t>(hs, 4), 0);
    }
    // Headers that have no room for masks are followed by them, four for compression 6 and three
    // for compression 3. The pixel offset counts them through info.size().
    if (fields && hs != 52 && hs != 56 && hs != 108 && hs != 124)
        for (int i = 0; i < (compression == 6 ? 4 : 3); ++i) Put32(info, masks[i]);
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i) {
            info.insert(info.end(), {0x40, 0x80, 0xC0});
            // Palette entries are three bytes after the 12-byte header and four after the others.
            if (hs != 12) info.push_back(0);
        }
    Bytes b{'B', 'M'};
    Put32(b, static_cast<std::uint32_t>(14 + info.size() + pixels.size()));
    Put32(b, 0);
    Put32(b, static_cast<std::uint32_t>(14 + info.size()));
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TEST(BmpRead, EveryCombinationDecodesOrFailsWithItsReason) {
    const std::uint32_t headers[] = {8, 12, 16, 20, 40, 52, 56, 64, 100, 108, 124, 200};
    const std::uint16_t depths[] = {0, 1, 2, 4, 8, 16, 24, 32, 48};
    const std::uint32_t compressions[] = {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13};
    for (std::uint32_t hs : headers)
        for (std::uint16_t bits : depths)
            for (std::uint32_t c : compressions)
                for (bool topDown : {false, true}) {
                    // The core header has neither a compression nor a sign.
                    if (hs == 12 && (c != 0 || topDown)) continue;
                    const std::string what = "header " + std::to_string(hs) + ", " + std::to_string(bits) +
                                             " bits, compression " + std::to_string(c) + (topDown ? ", top-down" : "");
                    for (bool native : {false, true}) {
                        // A fresh result for every read, so pixels of an earlier file cannot pass
                        // for decoded ones.
                        auto r = std::make_unique<TRead>();
                        r->params.SetNativePixelFormat(native);
                        const Bytes file = AnyBMP(hs, bits, c, topDown);
                        TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
                        TProgressRec pr;
                        pr.Aborting = &r->aborted;
                        IEBMPReadStream(s, &r->bitmap, 0, r->params, pr, false, false, r->alpha, false);
                        // A refusal must both set the flag and give a cause; one without the other
                        // fails the test.
                        if (!Decoded(hs, bits, c)) {
                            EXPECT_TRUE(r->aborted) << what;
                            EXPECT_FALSE(pr.Failure.Cause.empty()) << what;
                            continue;
                        }
                        ASSERT_FALSE(r->aborted) << what << ": " << pr.Failure.Cause;
                        ASSERT_EQ(r->bitmap.Width(), 5) << what;
                        // 0x77 bytes and runs of index 7 are never black.
                        for (int y = 0; y < 3; ++y) {
                            const std::uint8_t* row = r->bitmap.GetScanLine(y);
                            const auto rowBits =
                                static_cast<std::size_t>(IEBitsPerPixelOf(r->bitmap.PixelFormat())) * 5;
                            // The row must not be all zeros, as it would be if the reader had
                            // never filled it. Only bytes holding pixels are counted: 15 at 24
                            // bits, 1 at 1 bit.
                            EXPECT_NE(std::count(row, row + (rowBits + 7) / 8, 0),
                                      static_cast<std::ptrdiff_t>((rowBits + 7) / 8))
                                << what << ", row " << y;
                        }
                    }
                }
}

TEST(BmpRead, RefusalsSayWhatIsNotRead) {
    const std::pair<Bytes, std::string> cases[] = {
        {AnyBMP(40, 24, 5, false), "BMP compression 5 (embedded PNG) is not read"},
        {AnyBMP(40, 24, 4, false), "BMP compression 4 (embedded JPEG) is not read"},
        {AnyBMP(40, 8, 2, false), "BMP compression 2 (RLE4) is not read at 8 bits a pixel"},
        {AnyBMP(40, 1, 1, false), "BMP compression 1 (RLE8) is not read at 1 bit a pixel"},
        {AnyBMP(64, 1, 3, false), "BMP compression 3 (Huffman 1D) is not read"},
        {AnyBMP(40, 2, 0, false), "BMP bit depth 2 is not read"},
        {AnyBMP(100, 24, 0, false), "BMP header size 100 is not read"},
        {Info(5, 0, 24, 0, {}, {}), "the BMP has no pixels (5 x 0)"},
        {Info(1, 1, 16, 3, Bytes{0x00, 0xFF, 0, 0, 0xF0, 0x0F, 0, 0, 0x1F, 0, 0, 0}, Bytes(4, 1)),
         "the BMP bit fields (red 0000FF00, green 00000FF0, blue 0000001F, alpha 00000000) are not read: fields "
         "overlap"},
        {Info(1, 1, 16, 3, Bytes{0x01, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, Bytes(4, 1)),
         "a field is not one run of bits"},
        {Info(1, 1, 16, 3, Bytes(12, 0), Bytes(4, 1)), "no colour field is set"},
        {Info(1, 1, 16, 3, Bytes{0, 0, 0xFF, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, Bytes(4, 1)),
         "a field is wider than the pixel"},
    };
    // The expected text need only occur within the cause. Red 0xFF00 and green 0x0FF0 share
    // 0x0F00; red 0xF801 has a gap between its top five bits and bit 0; red 0xFF0000 lies above a
    // 16-bit pixel.
    for (const auto& [file, cause] : cases) {
        TIEBitmap bitmap;
        TIOParams params;
        std::unique_ptr<TIEBitmap> alpha;
        bool aborted = false;
        TProgressRec pr;
        pr.Aborting = &aborted;
        TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
        IEBMPReadStream(s, &bitmap, 0, params, pr, false, false, alpha, true);
        EXPECT_TRUE(aborted) << cause;
        EXPECT_NE(pr.Failure.Cause.find(cause), std::string::npos) << pr.Failure.Cause;
    }
}

TEST(BmpRead, AlphaBitFieldsCarryTheirAlpha) {
    // 4-4-4-4 words: alpha 15 and 0 over red 15; 8-8-8-8 with alpha 0x80.
    Bytes m16, m32, px16, px32;
    // The masks go in the order red, green, blue, alpha.
    for (std::uint32_t m : {0x0F00u, 0x00F0u, 0x000Fu, 0xF000u}) Put32(m16, m);
    for (std::uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) Put32(m32, m);
    Put16(px16, 0xFF00);
    Put16(px16, 0x0F00);
    Put32(px32, 0x80102030);
    Put32(px32, 0xFF405060);
    auto a = Read(Info(2, 1, 16, 6, m16, px16));
    ASSERT_FALSE(a->aborted);
    ASSERT_TRUE(a->alpha);
    const std::uint8_t* row = a->bitmap.GetScanLine(0);
    // Red 15 becomes 0xF0 by shifting, while alpha 15 becomes the full 255, so an opaque pixel
    // stays fully opaque. The second pixel keeps its red although its alpha is 0.
    EXPECT_EQ((Bytes{row, row + 6}), (Bytes{0, 0, 0xF0, 0, 0, 0xF0}));
    EXPECT_EQ((Bytes{a->alpha->GetScanLine(0), a->alpha->GetScanLine(0) + 2}), (Bytes{255, 0}));
    auto b = Read(Info(2, 1, 32, 6, m32, px32));
    ASSERT_FALSE(b->aborted);
    ASSERT_TRUE(b->alpha);
    row = b->bitmap.GetScanLine(0);
    // 0x80102030 is alpha 0x80, red 0x10, green 0x20 and blue 0x30, and the row holds it blue
    // first.
    EXPECT_EQ((Bytes{row, row + 6}), (Bytes{0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
    EXPECT_EQ((Bytes{b->alpha->GetScanLine(0), b->alpha->GetScanLine(0) + 2}), (Bytes{0x80, 0xFF}));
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
    // A height of INT32_MIN has no positive counterpart in 32 bits, and 60000 x 60000 x 3 is 10.8
    // billion bytes against 16 in the file. The last two have a wrong signature and a header size
    // of 65535 with nothing behind it.
    for (const Bytes& file : cases) {
        auto r = Read(file);
        EXPECT_TRUE(r->aborted);
    }
}

TEST(BmpWrite, RoundTripsEveryDepthAndCompression) {
    TIEBitmap src(37, 11, ie24RGB);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            // Only multiples of 16 from 0 to 240 occur, so 4 bits can hold the picture without
            // loss. For x = 4, y = 2 the value is (1 * 5 + 2) * 16 = 112. Width 37 gives twelve
            // runs of three pixels and a single one at the end, and an odd count for 4-bit
            // packing.
            const std::uint8_t v = static_cast<std::uint8_t>(((x / 3) * 5 + y) % 16 * 16);
            // Equal blue, green and red make the pixel grey, which suits the single sample per
            // pixel set below.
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
            // Reads back exactly the bytes written. The rows are then compared over 37 * 3 = 111
            // bytes, which leaves row padding out.
            auto r = Read(Bytes(s.Memory(), s.Memory() + s.Size()));
            ASSERT_FALSE(r->aborted);
            for (int y = 0; y < 11; ++y)
                EXPECT_EQ(std::memcmp(r->bitmap.GetScanLine(y), src.GetScanLine(y), 37 * 3), 0)
                    << bits << " bits, row " << y;
        }
    }
}

}  // namespace
