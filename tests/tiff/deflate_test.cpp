#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>
#include <random>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/formats/tiff/codec/iedeflate.h"

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Page(std::size_t n) {
    std::mt19937 rng(21);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i / 3) % 251 + rng() % 4);
    return b;
}

// The page through the encoder in pieces of 1,111 bytes.
Bytes EncodeInPieces(const Bytes& page, int zip, std::uint64_t wholeLimit) {
    Bytes streamed;
    TIEVectorSink sink(streamed);
    bool aborting = false;
    TIEDeflateEncoder enc(zip, wholeLimit);
    for (std::size_t off = 0; off < page.size(); off += 1111)
        enc.Write(page.data() + off, std::min<std::size_t>(1111, page.size() - off), sink, aborting);
    enc.Finish(sink, aborting);
    EXPECT_FALSE(aborting);
    return streamed;
}

}  // namespace

TEST(Deflate, RowByRowEncoderMatchesWholeBufferAndInflatesBack) {
    const Bytes page = Page(300007);
    for (int zip : {0, 1, 2}) {
        const Bytes streamed = EncodeInPieces(page, zip, kIEDeflateWholeLimit);
        EXPECT_EQ(streamed, IEDeflateBuffer(page.data(), page.size(), zip)) << zip;
        Bytes back;
        IEInflateBuffer(streamed.data(), streamed.size(), back, page.size());
        EXPECT_EQ(back, page) << zip;
    }
}

TEST(Deflate, StripsPastTheHeldSizeStreamThroughZlib) {
    const Bytes page = Page(300007);
    for (int zip : {0, 1, 2}) {
        const Bytes streamed = EncodeInPieces(page, zip, 100000);
        uLongf size = compressBound(page.size());
        Bytes want(size);
        ASSERT_EQ(compress2(want.data(), &size, page.data(), page.size(), IEDeflateLevel(zip)), Z_OK);
        want.resize(size);
        EXPECT_EQ(streamed, want) << zip;
    }
}

// A coded block holds one whole zlib stream and nothing after it: zlib
// takes every byte of it and gives the input back. Past 128 MB it is
// zlib's own stream; the room each starts in is the coder's worst case.
TEST(Deflate, CodedBlocksHoldTheStreamAndNothingMore) {
    struct Case {
        const char* name;
        Bytes input;
        int level;
    };
    std::mt19937 rng(5);
    Bytes noise(70001);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    const Case cases[] = {
        {"empty", {}, 6},
        {"one byte", {42}, 1},
        {"a page at the fast level", Page(300007), 1},
        {"a page at the default level", Page(300007), 6},
        {"a page at the best level", Page(300007), 9},
        {"noise, larger coded than it was", noise, 6},
        {"past the whole-block limit", Bytes(kIEDeflateWholeLimit + 4097, 3), 1},
    };
    for (const Case& c : cases) {
        const TIEMallocBytes z = IEDeflateAtLevel(c.input.data(), c.input.size(), c.level);
        ASSERT_TRUE(z.Bytes) << c.name;
        Bytes back(c.input.size() + 1);
        uLongf backSize = back.size();
        uLong taken = z.Size;
        ASSERT_EQ(uncompress2(back.data(), &backSize, z.Bytes.get(), &taken), Z_OK) << c.name;
        EXPECT_EQ(taken, z.Size) << c.name;
        back.resize(backSize);
        EXPECT_TRUE(back == c.input) << c.name;
        if (c.input.size() > kIEDeflateWholeLimit) {
            uLongf size = compressBound(c.input.size());
            Bytes want(size);
            ASSERT_EQ(compress2(want.data(), &size, c.input.data(), c.input.size(), c.level), Z_OK);
            want.resize(size);
            EXPECT_TRUE(Bytes(z.Bytes.get(), z.Bytes.get() + z.Size) == want);
        }
    }
    for (int level : {0, 10, -1}) EXPECT_THROW(IEDeflateAtLevel(noise.data(), noise.size(), level), EIEZLibException);
}

TEST(Deflate, InflateStopsAtTheExpectedSize) {
    const Bytes page(1 << 20, 7);  // a tiny stream for a large output
    const Bytes z = IEDeflateBuffer(page.data(), page.size(), 1);
    Bytes out;
    IEInflateBuffer(z.data(), z.size(), out, 1000);
    EXPECT_EQ(out, Bytes(1000, 7));
    IEInflateBuffer(z.data(), z.size(), out, page.size() * 2, 10);
    EXPECT_EQ(out, page);
}

TEST(Deflate, CutShortRaisesErrorCorruptEndsQuietly) {
    const Bytes page = Page(50000);
    const Bytes z = IEDeflateBuffer(page.data(), page.size(), 1);
    Bytes out;
    try {
        IEInflateBuffer(z.data(), z.size() / 2, out, page.size());
        ADD_FAILURE() << "no exception";
    } catch (const EIEZLibException& e) {
        EXPECT_STREQ(e.what(), "Error");
    }
    // a bad block type in the first block header: zlib reports a data error
    Bytes bad = z;
    bad[2] |= 0x06;
    EXPECT_NO_THROW(IEInflateBuffer(bad.data(), bad.size(), out, page.size()));
    EXPECT_LT(out.size(), page.size());
    // not a zlib stream at all
    const Bytes junk = {1, 2, 3, 4};
    EXPECT_NO_THROW(IEInflateBuffer(junk.data(), junk.size(), out, 100));
    EXPECT_TRUE(out.empty());
}

// Inflating into the rows tells a fault in the data from data that are
// whole. A wrong check value is a fault even where every row comes out (as
// libtiff fails such a strip); one the rows asked for stop short of, with
// more of the stream left unread, is never met.
TEST(Deflate, InflateIntoTellsDamage) {
    const Bytes page = Page(50000);
    const Bytes z = IEDeflateBuffer(page.data(), page.size(), 1);
    Bytes bad = z;
    bad[2] |= 0x06;  // a bad block type
    Bytes badSum = z;
    badSum.back() ^= 0xFF;
    struct Case {
        const char* what;
        const Bytes& data;
        std::size_t capacity;
        bool damaged;
    };
    const Case cases[] = {{"whole", z, page.size(), false},
                          {"bad block type", bad, page.size(), true},
                          {"bad check value", badSum, page.size(), true},
                          {"bad check value, room to spare", badSum, page.size() + 100, true},
                          {"bad check value, fewer rows asked for", badSum, page.size() / 2, false}};
    for (const Case& c : cases) {
        Bytes into(c.capacity);
        bool damaged = !c.damaged;
        const std::uint64_t n = IEInflateInto(c.data.data(), c.data.size(), into.data(), into.size(), &damaged);
        EXPECT_EQ(damaged, c.damaged) << c.what;
        if (c.data.data() != bad.data()) {
            EXPECT_EQ(n, std::min(c.capacity, page.size())) << c.what;
        }
    }
}

namespace {

// zlib inflating into one buffer of maxSize bytes: the bytes the block
// decoder must give whichever library decodes it; nullopt where zlib cannot
// finish a cut stream.
std::optional<Bytes> ZlibReference(const Bytes& z, std::size_t maxSize) {
    Bytes out(maxSize);
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<Bytef*>(z.data());
    zs.avail_in = static_cast<uInt>(z.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&zs, Z_FINISH);
    out.resize(maxSize - zs.avail_out);
    inflateEnd(&zs);
    if (r == Z_BUF_ERROR && zs.avail_out != 0) return std::nullopt;
    return out;
}

}  // namespace

TEST(Deflate, WholeBlocksGiveZlibsBytesWhateverTheDamage) {
    const Bytes page = Page(200003);
    const Bytes z = IEDeflateBuffer(page.data(), page.size(), 1);
    struct Case {
        const char* name;
        std::size_t at;  // byte to spoil, or past the end for none
        std::size_t maxSize;
        std::size_t keep;  // bytes of the stream kept
    };
    const std::size_t none = z.size();
    const Case cases[] = {
        {"intact", none, page.size(), z.size()},
        {"intact, larger buffer", none, page.size() + 4096, z.size()},
        {"more output than expected", none, page.size() / 3, z.size()},
        {"wrong checksum", z.size() - 2, page.size(), z.size()},
        {"spoilt in the middle", z.size() / 2, page.size(), z.size()},
        {"preset dictionary flag", 1, page.size(), z.size()},
        {"cut short", none, page.size(), z.size() * 2 / 3},
    };
    for (const Case& c : cases) {
        Bytes in(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(c.keep));
        if (c.at == 1) {
            // the dictionary flag set, the header check bits made right again
            const int flags = (in[1] | 0x20) & 0xE0;
            in[1] = static_cast<std::uint8_t>(flags + (31 - (in[0] * 256 + flags) % 31) % 31);
        } else if (c.at < in.size()) {
            in[c.at] ^= 0x5A;
        }
        const std::optional<Bytes> want = ZlibReference(in, c.maxSize);
        Bytes out;
        // Inflating in place starts from whatever the memory held.
        Bytes into(c.maxSize, 0xA5);
        if (!want) {
            EXPECT_THROW(IEInflateBuffer(in.data(), in.size(), out, c.maxSize), EIEZLibException) << c.name;
            EXPECT_THROW(IEInflateInto(in.data(), in.size(), into.data(), into.size()), EIEZLibException) << c.name;
            continue;
        }
        IEInflateBuffer(in.data(), in.size(), out, c.maxSize);
        EXPECT_EQ(out, *want) << c.name;
        into.resize(IEInflateInto(in.data(), in.size(), into.data(), into.size()));
        EXPECT_EQ(into, *want) << c.name;
    }
}
