#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/formats/tiff/codec/ielzw.h"

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Hand-made code streams: each code at the width the caller says.
class CodeWriter {
public:
    void Put(std::uint32_t code, int width) {
        acc_ = acc_ << width | code;
        bits_ += width;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
        }
    }
    Bytes Done() {
        if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
        bits_ = 0;
        return out_;
    }

private:
    std::uint64_t acc_ = 0;
    int bits_ = 0;
    Bytes out_;
};

Bytes Encode(const Bytes& data, std::size_t rowLen) {
    Bytes out;
    TIEVectorSink sink(out);
    TIETIFFLZWEncodeHandle state;
    bool aborting = false;
    for (std::size_t off = 0; off < data.size(); off += rowLen)
        IETIFFLZWCompress(data.data() + off, std::min(rowLen, data.size() - off), sink, state, aborting);
    IETIFFLZWCompress(nullptr, 0, sink, state, aborting);
    EXPECT_FALSE(aborting);
    EXPECT_FALSE(state);
    return out;
}

// Pulls every row through the reader's row-at-a-time entry point.
Bytes DecodeRows(const Bytes& code, std::size_t rowLen, std::size_t rows, int fillOrder = 1) {
    Bytes out;
    TIETIFFLZWDecodeHandle state;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row =
            IETIFFLZWDecompress(code.data(), code.size(), rowLen, rowLen * rows, state, fillOrder);
        if (!row) {
            ADD_FAILURE() << "row " << r << " failed";
            break;
        }
        out.insert(out.end(), row, row + rowLen);
    }
    IETIFFLZWDecompress(nullptr, 0, 0, 0, state, fillOrder);
    EXPECT_FALSE(state);
    return out;
}

// The codes of a stream, tracking the width as a decoder must.
std::vector<std::uint32_t> Codes(const Bytes& code) {
    std::vector<std::uint32_t> codes;
    std::uint64_t pos = 0;
    int width = 9;
    std::uint32_t count = 258;
    bool first = true;
    while (pos + width <= code.size() * 8) {
        std::uint32_t c = 0;
        for (int i = 0; i < width; ++i, ++pos) c = c << 1 | ((code[pos / 8] >> (7 - pos % 8)) & 1);
        codes.push_back(c);
        if (c == 257) break;
        if (c == 256) {
            count = 258;
            width = 9;
            first = true;
            continue;
        }
        if (!first && ++count == (1u << width) - 1 && width < 12) ++width;
        first = false;
    }
    return codes;
}

Bytes Noise(std::size_t n, unsigned seed, int levels) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng() % levels);
    return b;
}

}  // namespace

TEST(Lzw, ShortRowWhenEndOfInformationComesFirst) {
    CodeWriter w;
    w.Put(256, 9);
    w.Put('A', 9);
    w.Put('B', 9);
    w.Put(258, 9);  // "AB"
    w.Put(257, 9);
    const Bytes code = w.Done();
    TIETIFFLZWDecodeHandle state;
    const std::uint8_t* row = IETIFFLZWDecompress(code.data(), code.size(), 6, 12, state, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Bytes(row, row + 6), (Bytes{'A', 'B', 'A', 'B', 0, 0}));
    // the block is over: later rows hold nothing decoded
    row = IETIFFLZWDecompress(code.data(), code.size(), 6, 12, state, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Bytes(row, row + 6), Bytes(6, 0));
    EXPECT_EQ(IETIFFLZWDecompress(code.data(), code.size(), 6, 12, state, 1), nullptr);
}

// How a block's codes end tells the reader whether its rows are the file's:
// a code the table does not hold yet is damage; end of information or the
// end of the data before the last row leaves rows short; codes that fill
// every row need no end of information.
TEST(Lzw, HowTheCodesEndTellsDamageFromShortRows) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> codes;  // 9 bits each
        bool shortRow, damaged;
    };
    const Case cases[] = {
        {"whole, with end of information", {256, 'A', 'B', 258, 'C', 'D', 257}, false, false},
        {"whole, no end of information", {256, 'A', 'B', 258, 'C', 'D'}, false, false},
        {"end of information in the last row", {256, 'A', 'B', 258, 'C', 257}, true, false},
        {"data end in the last row", {256, 'A', 'B', 258, 'C'}, true, false},
        {"a code past the table", {256, 'A', 'B', 300, 'C', 'D', 257}, true, true},
        {"first code past the table, no Clear", {260, 'A', 'B', 'A', 'B', 'C', 'D', 257}, true, true},
    };
    for (const Case& c : cases) {
        CodeWriter w;
        for (const std::uint32_t code : c.codes) w.Put(code, 9);
        const Bytes code = w.Done();
        TIETIFFLZWDecodeHandle state;
        bool shortRow = false;
        for (int r = 0; r < 2; ++r) {
            ASSERT_NE(IETIFFLZWDecompress(code.data(), code.size(), 3, 6, state, 1), nullptr) << c.what;
            shortRow = shortRow || IETIFFLZWRowShort(state);
        }
        EXPECT_EQ(shortRow, c.shortRow) << c.what;
        EXPECT_EQ(IETIFFLZWDamaged(state), c.damaged) << c.what;
    }
}

TEST(Lzw, WidthGrowsOneCodeEarly) {
    // 254 byte codes after Clear define entries 258..510; the count is then
    // 511, and the next code is 10 bits wide.
    CodeWriter w;
    w.Put(256, 9);
    Bytes expect;
    for (int i = 0; i < 254; ++i) {
        w.Put(i, 9);
        expect.push_back(static_cast<std::uint8_t>(i));
    }
    w.Put('X', 10);
    w.Put(258, 10);  // entry 258 = bytes 0, 1
    w.Put(257, 10);
    expect.push_back('X');
    expect.push_back(0);
    expect.push_back(1);
    const Bytes code = w.Done();
    Bytes out(expect.size() + 5, 0xEE);
    const auto r = IETIFFLZWDecodeBlock(code.data(), code.size(), out.data(), out.size(), 1);
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(r.produced, expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
    EXPECT_EQ(out.back(), 0);  // the rest is zeroed
}

TEST(Lzw, CorruptStreamsFailOrStopInsideTheirBuffers) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, int>> codes;
        bool failed;
        Bytes decoded;
    };
    const std::vector<Case> cases = {
        {"code after Clear not in the table", {{256, 9}, {300, 9}}, true, {}},
        {"code above the table count ends the block", {{256, 9}, {'a', 9}, {'b', 9}, {400, 9}, {'c', 9}},
         false, {'a', 'b'}},
        {"no Clear at the start", {{'q', 9}, {'r', 9}, {258, 9}}, false, {'q', 'r', 'q', 'r'}},
        {"no Clear, first long code ends", {{258, 9}, {'r', 9}}, false, {}},
        {"Clear twice", {{256, 9}, {256, 9}, {'z', 9}, {257, 9}}, false, {'z'}},
        {"self-referencing code", {{256, 9}, {'k', 9}, {258, 9}, {259, 9}}, false,
         {'k', 'k', 'k', 'k', 'k', 'k'}},
    };
    for (const auto& c : cases) {
        CodeWriter w;
        for (auto [code, width] : c.codes) w.Put(code, width);
        const Bytes code = w.Done();
        Bytes out(16, 0xEE);
        const auto r = IETIFFLZWDecodeBlock(code.data(), code.size(), out.data(), out.size(), 1);
        EXPECT_EQ(r.failed, c.failed) << c.name;
        if (!c.failed) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + r.produced), c.decoded) << c.name;
        }
    }
}

TEST(Lzw, TableThatWouldPassItsEndFails) {
    // codes without a Clear until the table is full: the add past 4,096
    // entries is a failure
    CodeWriter w;
    w.Put(256, 9);
    std::uint32_t count = 258;
    int width = 9;
    for (int i = 0; i < 3900; ++i) {
        w.Put(i % 200, width);
        if (i > 0 && ++count == (1u << width) - 1 && width < 12) ++width;
    }
    const Bytes code = w.Done();
    Bytes out(5000);
    const auto r = IETIFFLZWDecodeBlock(code.data(), code.size(), out.data(), out.size(), 1);
    EXPECT_TRUE(r.failed);
}

TEST(Lzw, DecoderNeverWritesPastTheExpectedSize) {
    const Bytes data(10000, 'x');  // long runs make long strings
    const Bytes code = Encode(data, data.size());
    for (std::size_t cap : {1u, 17u, 100u, 4099u}) {
        Bytes out(cap + 64, 0xEE);
        const auto r = IETIFFLZWDecodeBlock(code.data(), code.size(), out.data(), cap, 1);
        EXPECT_EQ(r.produced, cap);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + cap), Bytes(cap, 'x'));
        EXPECT_EQ(Bytes(out.begin() + cap, out.end()), Bytes(64, 0xEE)) << cap;
    }
    // truncated input: stops at its end, rows after it stay zero
    const Bytes noise = Noise(3000, 5, 256);
    Bytes cut = Encode(noise, 300);
    cut.resize(cut.size() / 2);
    const Bytes rows = DecodeRows(cut, 300, 10);
    std::size_t same = 0;
    while (same < rows.size() && rows[same] == noise[same]) ++same;
    EXPECT_GT(same, 1000u);
    EXPECT_EQ(Bytes(rows.end() - 300, rows.end()), Bytes(300, 0));
}

TEST(Lzw, RoundTripsThroughRowsAndBlocks) {
    struct Case {
        const char* name;
        Bytes data;
        std::size_t rowLen;
    };
    Bytes ramp(30000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i / 7 + (i % 131));
    const std::vector<Case> cases = {
        {"one byte", {42}, 1},
        {"noise, odd rows", Noise(50001, 1, 256), 333},
        {"few levels, many clears", Noise(200000, 2, 4), 997},
        {"runs", Bytes(70000, 0), 700},
        {"ramp", ramp, 3000},
    };
    for (const auto& c : cases) {
        const Bytes code = Encode(c.data, c.rowLen);
        const std::size_t rows = c.data.size() / c.rowLen;
        const Bytes byRow = DecodeRows(code, c.rowLen, rows);
        EXPECT_TRUE(std::equal(byRow.begin(), byRow.end(), c.data.begin())) << c.name;
        Bytes whole(c.data.size());
        const auto r = IETIFFLZWDecodeBlock(code.data(), code.size(), whole.data(), whole.size(), 1);
        EXPECT_FALSE(r.failed) << c.name;
        EXPECT_EQ(whole, c.data) << c.name;
    }
}

// The row buffer of a block passes to the thread's next block: a block that
// ends early after a larger one of other bytes shows zeros past its end, and
// a block that outgrows the buffer it was handed still decodes whole.
TEST(Lzw, BlockAfterALargerOneShowsNothingOfIt) {
    Bytes ones = Noise(40000, 5, 255);
    for (auto& b : ones) ++b;
    ASSERT_EQ(DecodeRows(Encode(ones, 400), 400, 100), ones);
    CodeWriter w;
    w.Put(256, 9);
    w.Put('A', 9);
    w.Put('B', 9);
    w.Put(257, 9);
    const Bytes shortCode = w.Done();
    Bytes want(4000, 0);
    want[0] = 'A';
    want[1] = 'B';
    EXPECT_EQ(DecodeRows(shortCode, 1000, 4), want);
    const Bytes bigger = Noise(300000, 6, 7);
    EXPECT_EQ(DecodeRows(Encode(bigger, 3000), 3000, 100), bigger);
}

// A block of tens of megabytes is handed out through a window that slides
// past rows the table no longer names: every row, the one the codes end in
// and the zero ones after it included, is what decoding the whole block at
// once gives.
TEST(Lzw, RowsOfABlockPastTheWindowMatchTheWholeBlock) {
    const std::size_t rowLen = 10007, rows = 2500;  // some 25 MB
    Bytes data = Noise(rowLen * rows, 11, 3);
    for (std::size_t i = 0; i < data.size(); i += 4096 * 7) std::fill_n(data.begin() + i, 2048, 0);
    const Bytes code = Encode(data, rowLen);
    for (const double kept : {1.0, 0.7}) {
        const Bytes cut(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(code.size() * kept));
        Bytes whole(data.size());
        IETIFFLZWDecodeBlock(cut.data(), cut.size(), whole.data(), whole.size(), 1);
        if (kept == 1.0) {
            ASSERT_EQ(whole, data);
        }
        EXPECT_EQ(DecodeRows(cut, rowLen, rows), whole) << "codes kept: " << kept;
    }
}

// A strip of one repeated byte codes at better than 1,000 to 1: its rows are
// had without a buffer the size of the strip.
TEST(Lzw, StripClaimingFarMoreThanItsCodesTakesAWindowOfIt) {
    const std::size_t rowLen = 12500, rows = 16000;  // 200 MB
    Bytes code;
    {
        TIEVectorSink sink(code);
        TIETIFFLZWEncodeHandle state;
        bool aborting = false;
        const Bytes zeros(rowLen * 400, 0);
        for (std::size_t r = 0; r < rows; r += 400) IETIFFLZWCompress(zeros.data(), zeros.size(), sink, state, aborting);
        IETIFFLZWCompress(nullptr, 0, sink, state, aborting);
    }
    ASSERT_LT(code.size(), rowLen * rows / 1000);
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    std::size_t most = before;
    TIETIFFLZWDecodeHandle state;
    std::size_t nonZero = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = IETIFFLZWDecompress(code.data(), code.size(), rowLen, rowLen * rows, state, 1);
        ASSERT_NE(row, nullptr) << "row " << r;
        nonZero += static_cast<std::size_t>(std::count_if(row, row + rowLen, [](std::uint8_t b) { return b != 0; }));
        if (r % 256 == 0) most = std::max(most, mallinfo2().uordblks + mallinfo2().hblkhd);
    }
    IETIFFLZWDecompress(nullptr, 0, 0, 0, state, 1);
    EXPECT_EQ(nonZero, 0u);
    EXPECT_LT(most - before, std::size_t{64} << 20) << "the strip is " << rowLen * rows << " bytes";
}

TEST(Lzw, EncoderClearsBeforeCode4094AndIgnoresCallBoundaries) {
    const Bytes data = Noise(120000, 3, 256);
    const Bytes perRow = Encode(data, 1000);
    EXPECT_EQ(Encode(data, data.size()), perRow);
    EXPECT_EQ(Encode(data, 7), perRow);
    const auto codes = Codes(perRow);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 256u);
    EXPECT_EQ(codes.back(), 257u);
    EXPECT_GT(std::count(codes.begin(), codes.end(), 256u), 5);
    EXPECT_LE(*std::max_element(codes.begin(), codes.end()), 4093u);
}

TEST(Lzw, FillOrder2ReversesInputBits) {
    const Bytes data = Noise(5000, 4, 16);
    Bytes code = Encode(data, 500);
    for (auto& b : code) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
        b = r;
    }
    EXPECT_EQ(DecodeRows(code, 500, 10, 2), data);
}

TEST(Lzw, EncoderReportsShortWrites) {
    struct FailingSink : TIECodecSink {
        bool Write(const void*, std::size_t) override { return false; }
    } sink;
    TIETIFFLZWEncodeHandle state;
    bool aborting = false;
    const Bytes data = Noise(2000, 6, 256);
    IETIFFLZWCompress(data.data(), data.size(), sink, state, aborting);
    IETIFFLZWCompress(nullptr, 0, sink, state, aborting);
    EXPECT_TRUE(aborting);
}

namespace {

// The hash coder written plainly, one code and one bit at a time: the
// optimised encoder must give exactly this stream. Keys are kept apart from
// codes, and the probe loop stops at an empty slot or at the key of the
// string "\0\0" (key 0) exactly as the classic coder does, so that the
// occasional loss of that string from the table is reproduced too.
// clears, when given, collects the input offset of the byte that ended the
// string written just before each Clear after the first.
Bytes ReferenceEncode(const Bytes& data, std::vector<std::size_t>* clears = nullptr) {
    constexpr int kHashSize = 5003;
    std::vector<std::int32_t> key(kHashSize, -1);
    std::vector<std::uint16_t> code(kHashSize, 0);
    CodeWriter w;
    int width = 9;
    std::uint32_t freeCode = 258;
    auto put = [&](std::uint32_t c) {
        w.Put(c, width);
        if (c == 256) width = 9;
        else if (freeCode >= (1u << width) - 1 && width < 12) ++width;
    };
    put(256);
    std::int32_t ent = -1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::int32_t c = data[i];
        if (ent < 0) {
            ent = c;
            continue;
        }
        const std::int32_t k = (c << 12) + ent;
        std::int32_t h = (c << 4) ^ ent;
        bool found = key[h] == k;
        if (!found && key[h] >= 0) {
            const std::int32_t step = h == 0 ? 1 : kHashSize - h;
            do {
                h -= step;
                if (h < 0) h += kHashSize;
                found = key[h] == k;
            } while (!found && key[h] > 0);
        }
        if (found) {
            ent = code[h];
            continue;
        }
        put(static_cast<std::uint32_t>(ent));
        ent = c;
        if (freeCode > 4093) {
            std::fill(key.begin(), key.end(), -1);
            freeCode = 258;
            put(256);
            if (clears) clears->push_back(i);
        } else {
            key[h] = k;
            code[h] = static_cast<std::uint16_t>(freeCode++);
        }
    }
    if (ent >= 0) put(static_cast<std::uint32_t>(ent));
    put(257);
    return w.Done();
}

// Seeded data of the kinds that exercise the coder differently: noise
// (short strings, frequent Clears), zero-heavy data (the "\0\0" string and
// its key 0; the pairs 16,1 / 32,2 / 48,3 hash to slot 0 as well, which
// pushes key 0 onto the probe path of later strings), long runs, small
// alphabets (long strings) and 16-bit samples with a slowly changing high
// byte, and photographic rows (smooth shading under grain, where nearly
// every lookup misses).
Bytes MakeData(int kind, std::size_t n, std::mt19937& rng) {
    Bytes d(n);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < n; ++i) {
        switch (kind) {
            case 0: d[i] = static_cast<std::uint8_t>(byte(rng)); break;
            case 1: {
                static constexpr std::uint8_t kPick[] = {0, 0, 0, 1, 2, 3, 16, 32, 48};
                d[i] = rng() % 8 == 0 ? static_cast<std::uint8_t>(byte(rng)) : kPick[rng() % 9];
                break;
            }
            case 2: d[i] = i > 0 && rng() % 50 != 0 ? d[i - 1] : static_cast<std::uint8_t>(byte(rng) & 0xF0); break;
            case 3: d[i] = static_cast<std::uint8_t>(rng() % 3); break;
            case 4: d[i] = i % 2 == 0 ? static_cast<std::uint8_t>(i / 4000) : static_cast<std::uint8_t>(byte(rng)); break;
            default: d[i] = static_cast<std::uint8_t>(100 + 60 * std::sin(i % 3000 / 500.0 + i / 3000 / 40.0) + rng() % 13); break;
        }
    }
    return d;
}

}  // namespace

TEST(Lzw, EncoderMatchesThePlainHashCoderByteForByte) {
    std::mt19937 rng(20240611);
    for (int kind = 0; kind < 6; ++kind) {
        for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{1000}, std::size_t{300000}}) {
            const Bytes data = MakeData(kind, n, rng);
            const Bytes want = ReferenceEncode(data);
            // odd row lengths put string and buffer boundaries everywhere
            for (std::size_t rowLen : {std::size_t{1}, std::size_t{7}, std::size_t{4099}, n}) {
                if (rowLen == 1 && n > 1000) continue;
                ASSERT_EQ(Encode(data, rowLen), want) << "kind " << kind << " size " << n << " row " << rowLen;
            }
        }
    }
}

// The encoder may look strings up in a table of its own only while the
// string "\0\0" is not filed: from then on the layout of the classic table
// decides which strings it loses. So the first zero pair is put everywhere
// that matters (the start, inside a table, around a Clear, nowhere), followed
// by zero-heavy data that keeps key 0 on the probe paths or by zero-free
// data that lets the next table go without it.
TEST(Lzw, EncoderMatchesThePlainHashCoderWhereverTheFirstZeroPairFalls) {
    std::mt19937 rng(7);
    Bytes zeroFree(30000);
    for (auto& b : zeroFree) b = static_cast<std::uint8_t>(1 + rng() % 255);
    std::vector<std::size_t> clears;
    ReferenceEncode(zeroFree, &clears);
    ASSERT_GE(clears.size(), 3u);
    std::vector<std::size_t> at = {0, 1, 2, 500, clears[0] / 2, clears[1] + 900};
    for (std::size_t c : {clears[0], clears[1]})
        for (std::size_t k = c - 3; k <= c + 3; ++k) at.push_back(k);
    const Bytes zeroHeavy = MakeData(1, 20000, rng);
    const Bytes moreZeroFree(zeroFree.rbegin(), zeroFree.rbegin() + 20000);
    for (const Bytes* tail : {&zeroHeavy, &moreZeroFree}) {
        for (std::size_t pos : at) {
            Bytes data(zeroFree.begin(), zeroFree.begin() + static_cast<std::ptrdiff_t>(pos));
            data.push_back(0);
            data.push_back(0);
            data.insert(data.end(), tail->begin(), tail->end());
            const Bytes want = ReferenceEncode(data);
            for (std::size_t rowLen : {std::size_t{7}, data.size()})
                ASSERT_EQ(Encode(data, rowLen), want)
                    << "pair at " << pos << (tail == &zeroHeavy ? " zero-heavy" : " zero-free") << " row " << rowLen;
        }
    }
    EXPECT_EQ(Encode(zeroFree, 1000), ReferenceEncode(zeroFree));
}

// A strip's coder state is kept for the thread's next strip, also when a
// write failed half way: whatever it had filed must not reach the next strip.
TEST(Lzw, StripAfterAnAbandonedStripCodesAsANewOne) {
    std::mt19937 rng(99);
    const Bytes zeroFree = [&] {
        Bytes d(20000);
        for (auto& b : d) b = static_cast<std::uint8_t>(1 + rng() % 255);
        return d;
    }();
    const Bytes zeroHeavy = MakeData(1, 20000, rng);
    const Bytes next = MakeData(5, 50000, rng);
    const Bytes want = ReferenceEncode(next);
    // abandoned in the sparse table, in the classic one, and right after a Clear
    for (const auto& [abandoned, len] : {std::pair{&zeroFree, std::size_t{3000}}, std::pair{&zeroHeavy, std::size_t{3000}},
                                         std::pair{&zeroFree, std::size_t{20000}}}) {
        Bytes out;
        TIEVectorSink sink(out);
        bool aborting = false;
        {
            TIETIFFLZWEncodeHandle state;
            IETIFFLZWCompress(abandoned->data(), len, sink, state, aborting);
        }
        ASSERT_EQ(Encode(next, 4099), want) << (abandoned == &zeroFree ? "zero-free " : "zero-heavy ") << len;
    }
}
