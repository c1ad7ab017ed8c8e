#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/formats/tiff/codec/iepackbits.h"
#include "image/formats/tiff/codec/iepredictor.h"

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes PackRow(const Bytes& row) {
    Bytes out;
    TIEVectorSink sink(out);
    bool aborting = false;
    IEPackBitsEncodeRow(row.data(), row.size(), sink, aborting);
    EXPECT_FALSE(aborting);
    return out;
}

Bytes Repeat(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(PackBits, EncodesRunsOfFourOrMoreAndLiteralsOfAtMost128) {
    struct Case {
        const char* name;
        Bytes row;
        Bytes coded;
    };
    Bytes lit200(200);
    for (std::size_t i = 0; i < lit200.size(); ++i) lit200[i] = static_cast<std::uint8_t>(i);
    const std::vector<Case> cases = {
        {"130 equal bytes", Repeat(130, 9), {0x81, 9, 0x01, 9, 9}},
        {"1,1,1,2 stays literal", {1, 1, 1, 2}, {3, 1, 1, 1, 2}},
        {"1,1,1,1,2", {1, 1, 1, 1, 2}, {0xFD, 1, 0, 2}},
        {"empty row", {}, {}},
        {"literal split at 128", lit200,
         Cat({{127}, Bytes(lit200.begin(), lit200.begin() + 128), {71},
              Bytes(lit200.begin() + 128, lit200.end())})},
        {"literal, run, literal", {5, 6, 7, 7, 7, 7, 7, 8}, {1, 5, 6, 0xFC, 7, 0, 8}},
    };
    for (const auto& c : cases) EXPECT_EQ(PackRow(c.row), c.coded) << c.name;
}

TEST(PackBits, DecodesRowByRowWithTheCountRunningOn) {
    // row 1: a run that overflows the row (the rest is dropped), a no-op;
    // row 2: a literal cut off by the end of the data
    const Bytes block = {0xFB, 4, 0x80, 0x00, 1, 0x03, 2, 3};
    Bytes row(4, 0xEE);
    std::uint64_t consumed = 0;
    EXPECT_EQ(IEPackBitsDecodeRow(block.data(), block.size(), consumed, row.data(), 4, 1), 4u);
    EXPECT_EQ(row, (Bytes{4, 4, 4, 4}));
    EXPECT_EQ(consumed, 2u);
    row.assign(4, 0xEE);
    EXPECT_EQ(IEPackBitsDecodeRow(block.data(), block.size(), consumed, row.data(), 4, 1), 3u);
    EXPECT_EQ(row, (Bytes{1, 2, 3, 0xEE}));
    EXPECT_EQ(consumed, block.size());
    // nothing left: nothing written
    EXPECT_EQ(IEPackBitsDecodeRow(block.data(), block.size(), consumed, row.data(), 4, 1), 0u);
    // a run header as the last byte has no value to repeat
    const Bytes dangling = {0xFE};
    consumed = 0;
    EXPECT_EQ(IEPackBitsDecodeRow(dangling.data(), 1, consumed, row.data(), 4, 1), 0u);
}

TEST(PackBits, RoundTripsAndHonoursFillOrder2) {
    std::mt19937 rng(11);
    Bytes rows;
    for (int i = 0; i < 4000; ++i) {
        const std::uint8_t v = static_cast<std::uint8_t>(rng() % 5);
        rows.insert(rows.end(), rng() % 3 == 0 ? rng() % 9 + 1 : 1, v);
    }
    const std::size_t rowLen = 301;
    const std::size_t n = rows.size() / rowLen;
    Bytes block;
    for (std::size_t r = 0; r < n; ++r) {
        const Bytes coded = PackRow(Bytes(rows.begin() + r * rowLen, rows.begin() + (r + 1) * rowLen));
        block.insert(block.end(), coded.begin(), coded.end());
    }
    Bytes reversed = block;
    for (auto& b : reversed) {
        std::uint8_t x = 0;
        for (int i = 0; i < 8; ++i) x |= ((b >> i) & 1) << (7 - i);
        b = x;
    }
    for (int fillOrder : {1, 2}) {
        const Bytes& in = fillOrder == 1 ? block : reversed;
        std::uint64_t consumed = 0;
        Bytes out(n * rowLen);
        for (std::size_t r = 0; r < n; ++r)
            EXPECT_EQ(IEPackBitsDecodeRow(in.data(), in.size(), consumed, out.data() + r * rowLen, rowLen,
                                          fillOrder),
                      rowLen);
        EXPECT_EQ(consumed, in.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), rows.begin())) << fillOrder;
    }
}

TEST(Predictor, UndoesDifferencesPerSampleInTheFilesByteOrder) {
    // 8 bits, 3 samples
    Bytes rgb = {10, 20, 30, 1, 2, 3, 0xFF, 0xFF, 0xFF};
    IETIFFUndoPredictor(rgb.data(), rgb.size(), 3, 3, 8, false);
    EXPECT_EQ(rgb, (Bytes{10, 20, 30, 11, 22, 33, 10, 21, 32}));
    // 16 bits, 1 sample, big-endian: 0x01FF then +0x0001 then +0xFFFF (wraps)
    Bytes be = {0x01, 0xFF, 0x00, 0x01, 0xFF, 0xFF};
    IETIFFUndoPredictor(be.data(), be.size(), 3, 1, 16, true);
    EXPECT_EQ(be, (Bytes{0x01, 0xFF, 0x02, 0x00, 0x01, 0xFF}));
    // the same values little-endian
    Bytes le = {0xFF, 0x01, 0x01, 0x00, 0xFF, 0xFF};
    IETIFFUndoPredictor(le.data(), le.size(), 3, 1, 16, false);
    EXPECT_EQ(le, (Bytes{0xFF, 0x01, 0x00, 0x02, 0xFF, 0x01}));
    // 32-bit samples (floating-point ones too) as integers, carries across
    // their bytes: 0x000000FF + 0x00000001, and 0xFFFFFFFF + 2 wraps to 1
    Bytes wide = {0xFF, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    IETIFFUndoPredictor(wide.data(), wide.size(), 3, 1, 32, false);
    EXPECT_EQ(wide, (Bytes{0xFF, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0, 0}));
    Bytes wideBe = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2};
    IETIFFUndoPredictor(wideBe.data(), wideBe.size(), 2, 1, 32, true);
    EXPECT_EQ(wideBe, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}));
    // 64-bit: the carry runs through all eight bytes
    Bytes dbl = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0, 0, 0, 0, 0, 0, 0};
    IETIFFUndoPredictor(dbl.data(), dbl.size(), 2, 1, 64, false);
    EXPECT_EQ(dbl, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0x10}));
}

// 1.0 and 2.0 as 32-bit floats (3F800000, 40000000): shuffled into planes of
// their bytes, most significant first, then each byte less the byte before.
TEST(Predictor, UndoesTheFloatingPointPredictorIntoTheFilesByteOrder) {
    const Bytes coded = {0x3F, 0x01, 0x40, 0x80, 0, 0, 0, 0};
    std::vector<std::uint8_t> scratch;
    Bytes le = coded;
    IETIFFUndoFloatPredictor(le.data(), le.size(), 2, 1, 32, false, scratch);
    EXPECT_EQ(le, (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}));
    Bytes be = coded;
    IETIFFUndoFloatPredictor(be.data(), be.size(), 2, 1, 32, true, scratch);
    EXPECT_EQ(be, (Bytes{0x3F, 0x80, 0, 0, 0x40, 0, 0, 0}));
    // two samples a pixel: the bytes are differenced two apart
    Bytes two = {0x3F, 0x40, 0x41, 0xC0, 0x80, 0, 0, 0};
    IETIFFUndoFloatPredictor(two.data(), two.size(), 1, 2, 32, true, scratch);
    EXPECT_EQ(two, (Bytes{0x3F, 0x80, 0, 0, 0x40, 0, 0, 0}));
}

TEST(Predictor, ApplyThenUndoIsIdentityAndStaysInsideTheRow) {
    std::mt19937 rng(3);
    for (int bits : {8, 16, 32, 64}) {
        for (int samples : {1, 2, 3, 4, 5}) {
            for (bool big : {false, true}) {
                const std::size_t pixels = 37;
                const std::size_t rowBytes = pixels * samples * bits / 8;
                Bytes row(rowBytes + 8);
                for (auto& b : row) b = static_cast<std::uint8_t>(rng());
                const Bytes original = row;
                // ask for more pixels than the row holds: only the row changes
                IETIFFApplyPredictor(row.data(), rowBytes, pixels + 5, samples, bits, big);
                EXPECT_NE(row, original);
                EXPECT_TRUE(std::equal(row.begin() + rowBytes, row.end(), original.begin() + rowBytes));
                IETIFFUndoPredictor(row.data(), rowBytes, pixels + 5, samples, bits, big);
                EXPECT_EQ(row, original) << bits << " bits, " << samples << " samples";
                if (bits == 8) continue;
                std::vector<std::uint8_t> scratch;
                IETIFFApplyFloatPredictor(row.data(), rowBytes, pixels + 5, samples, bits, big, scratch);
                EXPECT_NE(row, original);
                EXPECT_TRUE(std::equal(row.begin() + rowBytes, row.end(), original.begin() + rowBytes));
                IETIFFUndoFloatPredictor(row.data(), rowBytes, pixels + 5, samples, bits, big, scratch);
                EXPECT_EQ(row, original) << bits << "-bit floating point, " << samples << " samples";
            }
        }
    }
}

// The wide form takes whole pixels 16 bytes at a time and the rest one by
// one: rows shorter than a block, ending inside or just after one, and a
// page row, each with random differences and padding past the pixels,
// give the bytes the one-at-a-time form gives.
TEST(Predictor, WideUndoMatchesTheReferenceByteForByte) {
    std::mt19937 rng(11);
    for (int samples : {1, 3, 4}) {
        for (std::size_t pixels : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{6}, std::size_t{16},
                                   std::size_t{17}, std::size_t{21}, std::size_t{100}, std::size_t{2480}}) {
            const std::size_t rowBytes = pixels * samples + 7;  // padding the predictor leaves alone
            Bytes row(rowBytes);
            for (auto& b : row) b = static_cast<std::uint8_t>(rng());
            Bytes reference = row;
            IETIFFUndoPredictor(row.data(), rowBytes, pixels, samples, 8, false);
            IETIFFUndoPredictorReference(reference.data(), rowBytes, pixels, samples, 8, false);
            EXPECT_EQ(row, reference) << samples << " samples, " << pixels << " pixels";
        }
    }
}
