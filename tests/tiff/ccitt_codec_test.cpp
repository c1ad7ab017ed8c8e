/*
 * Checks the fax encoder and decoder against each other, against bit strings written out by hand
 * and against damaged input. Pages have a set bit black, while the decoder returns rows with a set
 * bit white, so one side is inverted before a decoded row is compared with a page. The helpers use
 * one encoder or decoder per strip and go through its rows from top to bottom, because the
 * two-dimensional schemes code a row against the one above.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/formats/tiff/codec/ieccitt.h"
#include "tests/tiff/ccitt_test_util.h"

using namespace ie;
using folio::test::Bilevel;
using folio::test::BitsFromText;
using folio::test::MakeTextPage;

namespace {

const char* Name(TIECCITTScheme s) {
    switch (s) {
        case TIECCITTScheme::ccMH: return "MH";
        case TIECCITTScheme::ccT4OneD: return "T4-1D";
        case TIECCITTScheme::ccT4TwoD: return "T4-2D";
        case TIECCITTScheme::ccT6: return "T6";
    }
    return "?";
}

constexpr TIECCITTScheme kAllSchemes[] = {TIECCITTScheme::ccMH, TIECCITTScheme::ccT4OneD,
                                          TIECCITTScheme::ccT4TwoD, TIECCITTScheme::ccT6};

// Codes rows y0 to y0 + rows - 1 as one strip with a fresh encoder. The caller keeps the range
// inside the page, since Row() does not check it.
std::vector<std::uint8_t> EncodeRows(TIECCITTScheme scheme, const Bilevel& page, std::uint32_t y0, std::uint32_t rows,
                                     int fillOrder) {
    std::vector<std::uint8_t> out;
    TIEVectorSink sink(out);
    bool aborting = false;
    TIECCITTEncoder enc(scheme, page.width, fillOrder);
    for (std::uint32_t y = y0; y < y0 + rows; ++y) enc.EncodeRow(page.Row(y), sink, aborting);
    // Needed even for a strip of no rows: the two-dimensional T.4 case expects 000000000001 1
    // 000000000001 from this call alone.
    enc.Finish(sink, aborting);
    EXPECT_FALSE(aborting);
    return out;
}

// Decodes into a page in the encoder's sense (set bit black), pad bits clear.
Bilevel DecodeRows(TIECCITTScheme scheme, const std::vector<std::uint8_t>& data, std::uint32_t width,
                   std::uint32_t rows, int fillOrder, bool fillBeforeEOL = false) {
    Bilevel page{width, rows, std::vector<std::uint8_t>((width + 7) / 8 * static_cast<std::size_t>(rows))};
    TIECCITTDecoder dec(scheme, data.data(), data.size(), width, fillOrder, fillBeforeEOL);
    for (std::uint32_t y = 0; y < rows; ++y) {
        // Exactly one row of storage, so that a write past it is caught.
        std::vector<std::uint8_t> row(page.RowBytes());
        dec.DecodeRow(row.data());
        // The decoder sets white bits, the page black ones: a decoded 0xE0 becomes 0x1F, three
        // white pixels and five black.
        for (std::size_t i = 0; i < row.size(); ++i) page.Row(y)[i] = static_cast<std::uint8_t>(~row[i]);
    }
    page.ClearPadBits();
    return page;
}

// Mirrors the bits within each byte and leaves the byte order alone, which turns fill order 1 data
// into fill order 2 and back: 0xB0, or 10110000, becomes 0x0D, or 00001101.
std::vector<std::uint8_t> Reversed(std::vector<std::uint8_t> v) {
    for (auto& b : v) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i) & 1) << (7 - i));
        b = r;
    }
    return v;
}

std::string Hex(const std::vector<std::uint8_t>& v) {
    std::string s;
    for (auto b : v) {
        static const char* d = "0123456789ABCDEF";
        s += d[b >> 4];
        s += d[b & 15];
        s += ' ';
    }
    return s;
}

}  // namespace

// Known codings, bit for bit; each also decodes back to its rows.
TEST(CcittEncode, WritesTheCodesOfTheStandard) {
    struct Case {
        const char* what;
        TIECCITTScheme scheme;
        std::uint32_t width;
        std::vector<std::uint8_t> rows;  // set bit black
        const char* bits;
    };
    // In the pass mode case the upper row is 4 white, 4 black, 8 white and the lower one 12 white,
    // 4 black. The pass code 0001 moves past the black run above to column 8, so the horizontal
    // code that follows counts just 12 - 8 = 4 white (1011) and then 4 black (011).
    const Case cases[] = {
        {"white run of 3000: make-up 2560, make-up 384, terminating 56", TIECCITTScheme::ccMH, 3000,
         std::vector<std::uint8_t>(375, 0), "000000011111 00110111 01011001"},
        {"a row starting black begins with white 0", TIECCITTScheme::ccMH, 8, {0xFF}, "00110101 000101"},
        {"each MH row ends on a byte boundary", TIECCITTScheme::ccMH, 5, {0x00, 0x18}, "1100 0000  1000 11"},
        {"T.4 one-dimensional rows start with end of line", TIECCITTScheme::ccT4OneD, 5, {0x00, 0x18},
         "000000000001 1100  000000000001 1000 11"},
        {"T.4 two-dimensional strip of no rows", TIECCITTScheme::ccT4TwoD, 8, {}, "000000000001 1 000000000001"},
        {"T.4 two-dimensional: first row 1D, then 2D against it", TIECCITTScheme::ccT4TwoD, 8, {0x1F, 0x1F},
         "000000000001 1 1000 0011  000000000001 0 1 1  000000000001"},
        {"T.6: vertical, horizontal, end of facsimile block", TIECCITTScheme::ccT6, 8, {0x00, 0x1F},
         "1  001 1000 0011  000000000001 000000000001"},
        {"T.6: pass mode", TIECCITTScheme::ccT6, 16, {0x0F, 0x00, 0x00, 0x0F},
         "001 1011 011 1  0001 001 1011 011  000000000001 000000000001"},
    };
    for (const auto& c : cases) {
        const auto rowCount = static_cast<std::uint32_t>(c.rows.size() / ((c.width + 7) / 8));
        const Bilevel page{c.width, rowCount, c.rows};
        const auto got = EncodeRows(c.scheme, page, 0, rowCount, 1);
        // BitsFromText fills the last byte with zeros, so this also checks that the encoder pads
        // with zeros and adds no byte after them.
        EXPECT_EQ(Hex(got), Hex(BitsFromText(c.bits))) << c.what;
        EXPECT_EQ(DecodeRows(c.scheme, got, c.width, rowCount, 1).bits, c.rows) << c.what;
    }
}

// Streams as other writers and damaged files present them.
TEST(CcittDecode, ReadsCodedRows) {
    // The rows are the decoder's own output, without the inversion DecodeRows applies, and include
    // the pad bits, which are expected white: a white row of width 12 is FF FF.
    struct Case {
        const char* what;
        TIECCITTScheme scheme;
        std::uint32_t width;
        const char* bits;
        std::vector<std::uint8_t> rows;  // as decoded: set bit white
    };
    // In the first uncompressed mode case the entry code 0000001111 is followed by 1 for a black
    // pixel, 01 for white then black, and 000001 for five white, giving 01011111 or 0x5F. Where an
    // end of line cuts a row short, the colour in force runs on to the edge: 4 white, then black
    // to column 16, gives F0 00.
    const Case cases[] = {
        {"an end of line before a 1D row is passed over", TIECCITTScheme::ccT4OneD, 8,
         "000000000001 000000000001 1000 0011", {0xE0}},
        {"end of line with fill zeros before it", TIECCITTScheme::ccT4OneD, 8, "0000000 000000000001 1000 0011",
         {0xE0}},
        {"an end of line inside a 1D row ends it; black runs on", TIECCITTScheme::ccT4OneD, 16,
         "1011 000000000001  101010", {0xF0, 0x00, 0xFF, 0xFF}},
        {"eight to ten zeros and a one are passed over", TIECCITTScheme::ccT4OneD, 8, "0000000001 1000 0011",
         {0xE0}},
        {"T.4 2D row introduced by end of line and 1 is one-dimensional", TIECCITTScheme::ccT4TwoD, 8,
         "000000000001 1 1000 0011  000000000001 0 1 1", {0xE0, 0xE0}},
        {"T.4 2D end of line inside a row ends it and starts the next", TIECCITTScheme::ccT4TwoD, 8,
         "000000000001 1 1000 0011  000000000001 0 010  000000000001 1 10011", {0xE0, 0xC0, 0xFF}},
        {"fill before a T.4 2D end of line", TIECCITTScheme::ccT4TwoD, 8,
         "000000000001 1 1000 0011 00000  000000000001 0 1 1", {0xE0, 0xE0}},
        {"T.6 uncompressed mode", TIECCITTScheme::ccT6, 8, "0000001111 1 01 000001", {0x5F}},
        {"T.6 uncompressed mode exit code and tag bit", TIECCITTScheme::ccT6, 8,
         "0000001111 01 00000001 1 011 0011", {0xA0}},
        {"data ending inside a 2D row leaves the rest white", TIECCITTScheme::ccT6, 16, "001 1011 0011 010",
         {0xF0, 0x7F}},
        {"MH rows start on byte boundaries", TIECCITTScheme::ccMH, 8, "10011 000  00110101 000101",
         {0xFF, 0x00}},
        {"no data: white rows", TIECCITTScheme::ccT6, 12, "", {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        const auto data = BitsFromText(c.bits);
        const std::size_t rowBytes = (c.width + 7) / 8;
        const auto rowCount = static_cast<std::uint32_t>(c.rows.size() / rowBytes);
        for (int fillOrder : {1, 2}) {
            const auto input = fillOrder == 1 ? data : Reversed(data);
            TIECCITTDecoder dec(c.scheme, input.data(), input.size(), c.width, fillOrder);
            std::vector<std::uint8_t> got;
            for (std::uint32_t y = 0; y < rowCount; ++y) {
                // The pattern 0x5A is neither white nor black, so a byte the decoder fails to
                // write shows up in the comparison.
                std::vector<std::uint8_t> row(rowBytes, 0x5A);
                dec.DecodeRow(row.data());
                got.insert(got.end(), row.begin(), row.end());
            }
            EXPECT_EQ(Hex(got), Hex(c.rows)) << c.what << ", fill order " << fillOrder;
        }
    }
}

// Codes that no coder makes mark the data damaged (the run codes of both
// colours leave no pattern of fewer than eight zeros unused, so it is the
// modes that tell); what real writers leave
// (fill of any length before an end of line, an end of line or the data's
// end inside a row, a missing return to control) does not.
TEST(CcittDecode, DamageIsCodesNoCoderMakes) {
    // More rows may be asked for than the bits hold, since running out of data must not count as
    // damage.
    struct Case {
        const char* what;
        TIECCITTScheme scheme;
        std::uint32_t width, rows;
        const char* bits;
        bool damaged;
    };
    // In the last case b1 is 8 because the first row refers to a white one. The two runs reach
    // column 7, and the vertical code then asks for a change at 8 - 3 = 5, left of it.
    const Case cases[] = {
        {"a 1D row, then nothing", TIECCITTScheme::ccT4OneD, 8, 3, "000000000001 1000 0011", false},
        {"long fill before an end of line", TIECCITTScheme::ccT4OneD, 8, 1,
         "0000000000000000000000000000000000000000 000000000001 1000 0011", false},
        {"an end of line inside a 1D row", TIECCITTScheme::ccT4OneD, 16, 1, "1011 000000000001 101010", false},
        {"data ending inside a 2D row", TIECCITTScheme::ccT6, 16, 2, "001 1011 0011 010", false},
        {"a white code cut by the data's end", TIECCITTScheme::ccT4OneD, 8, 1, "1000 00000001", false},
        {"an extension other than uncompressed mode", TIECCITTScheme::ccT6, 8, 1, "0000001000 1 1 1 1 1 1 1 1", true},
        // Horizontal: white 6, black 1; then vertical left 3 from b1 = 8.
        {"a change left of the one before it", TIECCITTScheme::ccT6, 8, 1, "001 1110 010 0000010", true},
    };
    for (const auto& c : cases) {
        const auto data = BitsFromText(c.bits);
        TIECCITTDecoder dec(c.scheme, data.data(), data.size(), c.width);
        std::vector<std::uint8_t> row((c.width + 7) / 8);
        for (std::uint32_t y = 0; y < c.rows; ++y) dec.DecodeRow(row.data());
        EXPECT_EQ(dec.Damaged(), c.damaged) << c.what;
    }
}

// Pages of every scheme and fill order come back as they went in, including
// rows narrower than a byte, odd widths and runs beyond the longest make-up
// code; fill order 2 is fill order 1 with every byte reversed.
TEST(CcittRoundTrip, PagesSurviveEveryScheme) {
    // Widths 2563 and 5000 exceed the longest make-up code, 2560, so even a blank row takes
    // several codes: 2563 is 2560 plus a terminating 3.
    for (std::uint32_t width : {1u, 4u, 5u, 6u, 7u, 8u, 9u, 31u, 1001u, 2563u, 5000u}) {
        const Bilevel page = [&] {
            Bilevel p = MakeTextPage(width, 61, width);
            p.ClearPadBits();
            return p;
        }();
        for (auto scheme : kAllSchemes) {
            const auto fo1 = EncodeRows(scheme, page, 0, page.height, 1);
            const auto fo2 = EncodeRows(scheme, page, 0, page.height, 2);
            EXPECT_EQ(fo2, Reversed(fo1)) << Name(scheme) << " width " << width;
            EXPECT_EQ(DecodeRows(scheme, fo1, width, page.height, 1).bits, page.bits)
                << Name(scheme) << " width " << width;
            EXPECT_EQ(DecodeRows(scheme, fo2, width, page.height, 2).bits, page.bits)
                << Name(scheme) << " width " << width << " fill order 2";
        }
    }
}

// The runs add up to 2701 x 2700 = 7,292,700 pixels, a width that must stay within
// kIECCITTMaxWidth or the coder throws. The second row stays white: the two-dimensional schemes
// have to get past the changes above it, and the others code one white run of the full width.
TEST(CcittRoundTrip, EveryRunLengthOfBothColours) {
    // One row holding white and black runs of every length from 0 to 2700.
    std::vector<std::int32_t> runs;
    // Even entries are white and odd ones black: 0 and 2700, 1 and 2699, up to 2700 and 0. The row
    // thus starts black, after a white run of 0.
    for (std::int32_t r = 0; r <= 2700; ++r) {
        runs.push_back(r);
        runs.push_back(2700 - r);
    }
    std::uint32_t width = 0;
    for (auto r : runs) width += static_cast<std::uint32_t>(r);
    Bilevel page{width, 2, std::vector<std::uint8_t>(((width + 7) / 8) * 2)};
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i % 2) {
            for (std::int32_t k = 0; k < runs[i]; ++k) page.Set(x + static_cast<std::uint32_t>(k), 0);
        }
        x += static_cast<std::uint32_t>(runs[i]);
    }
    for (auto scheme : kAllSchemes) {
        const auto data = EncodeRows(scheme, page, 0, 2, 1);
        EXPECT_EQ(DecodeRows(scheme, data, width, 2, 1).bits, page.bits) << Name(scheme);
    }
}

// The one-call forms keep their position and reference row in the caller.
TEST(CcittDecode, OneCallFormsContinueWhereTheyStopped) {
    const Bilevel page = MakeTextPage(203, 9, 5);
    const auto mh = EncodeRows(TIECCITTScheme::ccMH, page, 0, page.height, 1);
    const auto t4 = EncodeRows(TIECCITTScheme::ccT4OneD, page, 0, page.height, 1);
    const auto g4 = EncodeRows(TIECCITTScheme::ccT6, page, 0, page.height, 1);
    // The row above the first counts as white, and white is a set bit in the decoder's sense, so
    // ref starts as 0xFF.
    std::vector<std::uint8_t> want(page.RowBytes()), row(page.RowBytes()), ref(page.RowBytes(), 0xFF);
    // MH keeps a byte position, since its rows end on byte boundaries, and its call returns the
    // bytes used, to be added. The other two take a bit position from the start of the data and
    // return the one to pass next.
    std::size_t cursor = 0;
    std::uint64_t bit1d = 0, bit2d = 0;
    auto expectRow = [&](std::uint32_t y, const char* what) {
        for (std::size_t i = 0; i < row.size(); ++i) want[i] = static_cast<std::uint8_t>(~page.Row(y)[i]);
        // Pad bits are expected white: at width 203 the last byte holds 203 % 8 = 3 pixels, and
        // 0xFF >> 3 = 0x1F sets the other five.
        if (page.width % 8) want.back() |= static_cast<std::uint8_t>(0xFF >> (page.width % 8));
        EXPECT_EQ(row, want) << what << " row " << y;
    };
    for (std::uint32_t y = 0; y < page.height; ++y) {
        cursor += IECCITTDecodeMH(row.data(), mh.data() + cursor, mh.size() - cursor, page.width, 1);
        expectRow(y, "MH");
        bit1d = IECCITTDecode1DRow(row.data(), t4.data(), t4.size(), page.width, bit1d, 1);
        expectRow(y, "T.4");
        bit2d = IECCITTDecode2D(row.data(), g4.data(), g4.size(), page.width, ref.data(), bit2d, 1, false);
        expectRow(y, "T.6");
        // The call must leave the decoded row in ref, ready as the reference for the next one.
        EXPECT_EQ(ref, row);
    }
    EXPECT_EQ(cursor, mh.size());
}

// Whatever the bytes, a decoder stays inside its input and its one row, and
// comes back.
TEST(CcittDecode, HostileDataStaysInBounds) {
    std::mt19937 rng(1234);
    const Bilevel page = MakeTextPage(777, 40, 9);
    for (auto scheme : kAllSchemes) {
        const auto good = EncodeRows(scheme, page, 0, page.height, 1);
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<std::uint8_t> data;
            if (trial % 3 == 0) {  // random bytes
                data.resize(rng() % 300);
                for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            } else if (trial % 3 == 1) {  // a good strip cut short
                data.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(rng() % good.size()));
            } else {  // a good strip with flipped bits
                data = good;
                for (int k = 0; k < 5; ++k) data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
            // Odd trials keep the page's width but read the bits in the reverse of the order they
            // were coded in. Even ones keep the bit order but take a width of 1 to 70, so that
            // runs overshoot the row.
            const std::uint32_t width = trial % 2 ? page.width : 1 + rng() % 70;
            TIECCITTDecoder dec(scheme, data.data(), data.size(), width, 1 + trial % 2, trial % 4 == 0);
            // Asking for 50 rows where the page has 40 makes the decoder go on after its data has
            // run out.
            for (int y = 0; y < 50; ++y) {
                std::vector<std::uint8_t> row(IECCITTRowBytes(width));
                dec.DecodeRow(row.data());
                // Pad bits must be white even on damaged input: width 777 leaves one pixel in the
                // last byte and so a mask of 0x7F.
                const int pad = width % 8 ? 0xFF >> (width % 8) : 0;
                ASSERT_EQ(row.back() & pad, pad);
            }
        }
    }
}

// The flag belongs to the caller and goes through each call, so the encoder must raise it on a
// failed write and heed it afterwards: three rows and Finish together reach the sink once.
TEST(CcittEncode, ShortWriteRaisesTheAbortFlagAndStops) {
    struct FailingSink final : TIECodecSink {
        int writes = 0;
        bool Write(const void*, std::size_t) override {
            ++writes;
            return false;
        }
    } sink;
    const Bilevel page = MakeTextPage(100, 3, 1);
    bool aborting = false;
    TIECCITTEncoder enc(TIECCITTScheme::ccT6, page.width);
    for (std::uint32_t y = 0; y < page.height; ++y) enc.EncodeRow(page.Row(y), sink, aborting);
    enc.Finish(sink, aborting);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(sink.writes, 1);
}

// The limit is checked on construction, before a row is asked for, by decoder and encoder alike.
TEST(CcittDecode, RefusesRowsWiderThanItCanCount) {
    const std::uint8_t data[1] = {0};
    EXPECT_THROW(TIECCITTDecoder(TIECCITTScheme::ccT6, data, 1, kIECCITTMaxWidth + 1), EIEException);
    EXPECT_THROW(TIECCITTEncoder(TIECCITTScheme::ccT6, kIECCITTMaxWidth + 1), EIEException);
}
