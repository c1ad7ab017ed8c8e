#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/tiff/codec/iedeflate.h"

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Page(std::size_t n) {
    std::mt19937 rng(21);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i / 3) % 251 + rng() % 4);
    return b;
}

}  // namespace

TEST(Deflate, RowByRowEncoderMatchesWholeBufferAndInflatesBack) {
    const Bytes page = Page(300007);
    for (int zip : {0, 1, 2}) {
        Bytes streamed;
        TIEVectorSink sink(streamed);
        bool aborting = false;
        TIEDeflateEncoder enc(zip);
        for (std::size_t off = 0; off < page.size(); off += 1111)
            enc.Write(page.data() + off, std::min<std::size_t>(1111, page.size() - off), sink, aborting);
        enc.Finish(sink, aborting);
        EXPECT_FALSE(aborting);
        EXPECT_EQ(streamed, IEDeflateBuffer(page.data(), page.size(), zip)) << zip;
        Bytes back;
        IEInflateBuffer(streamed.data(), streamed.size(), back, page.size());
        EXPECT_EQ(back, page) << zip;
    }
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
