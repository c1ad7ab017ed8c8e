// Maker-note blocks: layouts found by signature, byte orders, offsets from
// the right origin, damaged blocks, writing back and relocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/io/ietagshandler.h"

using namespace ie;

namespace {

struct Bytes {
    bool little;
    std::vector<std::uint8_t> b;
    Bytes& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& n(std::uint64_t v, int w) {
        for (int i = 0; i < w; ++i) b.push_back(static_cast<std::uint8_t>(v >> (little ? 8 * i : 8 * (w - 1 - i))));
        return *this;
    }
    // tag, type, count, value field (already in this order)
    Bytes& entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        return n(tag, 2).n(type, 2).n(count, 4).n(value, 4);
    }
    Bytes& inlineEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const std::string& four) {
        n(tag, 2).n(type, 2).n(count, 4);
        return raw(four);
    }
};

// A stream holding prefix bytes and then the block, positioned at the block.
struct Placed {
    Placed(std::size_t prefix, const std::vector<std::uint8_t>& block) {
        std::vector<std::uint8_t> all(prefix, 0xEE);
        all.insert(all.end(), block.begin(), block.end());
        s.WriteBuffer(all.data(), static_cast<IESize>(all.size()));
        s.Seek(static_cast<IESize>(prefix), soBeginning);
    }
    std::vector<std::uint8_t> from(IESize pos) { return {s.Memory() + pos, s.Memory() + s.Size()}; }
    TIEMemoryStream s;
};

const std::string kNikon3("Nikon\0\x02\x10\0\0", 10);

// A Nikon block with its own big-endian TIFF header: offsets count from
// that header. Laid out the way the writer lays it out, so that it must
// come back byte for byte.
std::vector<std::uint8_t> NikonBlock() {
    Bytes b{false, {}};
    b.raw(kNikon3).raw("MM").n(42, 2).n(8, 4);
    b.n(3, 2);
    b.inlineEntry(1, IETIFF_UNDEFINED, 4, "0210");
    b.inlineEntry(2, IETIFF_SHORT, 2, std::string("\0\x01\0\xC8", 4));
    b.entry(0x84, IETIFF_RATIONAL, 1, 8 + 2 + 36 + 4);
    b.n(0, 4);
    b.n(18, 4).n(10, 4);
    return b.b;
}

}  // namespace

TEST(MakerNote, OwnHeaderGivesOrderAndOriginAndRoundTrips) {
    const auto block = NikonBlock();
    Placed p(37, block);
    TIETagsHandler h;
    ASSERT_TRUE(h.ReadFromStream(p.s, static_cast<std::int32_t>(block.size()), true, 0, true));
    EXPECT_EQ(h.EXIFMakerInfo().headerType, 1);
    EXPECT_FALSE(h.IFD().LittleEndian);
    EXPECT_EQ(h.GetString(1), "0210");
    EXPECT_EQ(h.GetIntegerIndexed(2, 0), 1);
    EXPECT_EQ(h.GetIntegerIndexed(2, 1), 200);
    EXPECT_DOUBLE_EQ(h.GetRational(0x84, 0), 1.8);
    EXPECT_EQ(h.GetDataType(2), IETIFF_RATIONAL);

    TIETagsHandler copy;
    copy.Assign(h);
    TIEMemoryStream out;
    const std::uint8_t lead[5] = {};
    out.WriteBuffer(lead, 5);
    EXPECT_EQ(copy.WriteToStream(out, 0), static_cast<std::int32_t>(block.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(out.Memory() + 5, out.Memory() + out.Size()), block);
}

TEST(MakerNote, LayoutsByteOrdersAndDamage) {
    // FUJIFILM: a little-endian offset to the directory, offsets from the
    // block's first byte, little-endian whatever the file.
    Bytes fuji{true, {}};
    fuji.raw("FUJIFILM").n(12, 4).n(1, 2).entry(0x1000, IETIFF_ASCII, 8, 12 + 2 + 12 + 4).n(0, 4).raw("NORMAL ").n(0, 1);
    {
        Placed p(3, fuji.b);
        TIETagsHandler h;
        ASSERT_TRUE(h.ReadFromStream(p.s, static_cast<std::int32_t>(fuji.b.size()), false, 0, true));
        EXPECT_TRUE(h.IFD().LittleEndian);
        EXPECT_EQ(h.GetString(0x1000), "NORMAL ");
        TIEMemoryStream out;
        EXPECT_EQ(h.WriteToStream(out, 0), static_cast<std::int32_t>(fuji.b.size()));
        EXPECT_EQ(std::vector<std::uint8_t>(out.Memory(), out.Memory() + out.Size()), fuji.b);
    }
    // A block with no header of its own in a big-endian file: offsets count
    // from the file, and it is written back big-endian.
    const IESize at = 40;
    Bytes sony{false, {}};
    sony.raw(std::string("SONY DSC \0\0\0", 12)).n(2, 2);
    sony.inlineEntry(0xB020, IETIFF_SHORT, 1, std::string("\x01\x02\0\0", 4));
    sony.entry(0xB021, IETIFF_LONG, 2, static_cast<std::uint32_t>(at + 12 + 2 + 24 + 4));
    sony.n(0, 4).n(0xFFFFFFFFu, 4).n(7, 4);
    {
        Placed p(static_cast<std::size_t>(at), sony.b);
        TIETagsHandler h;
        ASSERT_TRUE(h.ReadFromStream(p.s, static_cast<std::int32_t>(sony.b.size()), false, 0, true));
        EXPECT_EQ(h.GetInteger(0xB020), 0x0102);
        EXPECT_EQ(h.GetIntegerIndexed(0xB021, 0), 0xFFFFFFFFll);
        EXPECT_EQ(h.GetIntegerIndexed(0xB021, 1), 7);
        p.s.Seek(at, soBeginning);
        EXPECT_EQ(h.WriteToStream(p.s, 0), static_cast<std::int32_t>(sony.b.size()));
        EXPECT_EQ(p.from(at), sony.b) << "byte order kept";
    }
    // Damage: too many entries; a value reaching past the block.
    Bytes many{true, {}};
    many.raw("FUJIFILM").n(12, 4).n(300, 2);
    many.b.resize(12 * 300 + 20, 0);
    Bytes outside{true, {}};
    outside.raw("FUJIFILM").n(12, 4).n(1, 2).entry(0x1000, IETIFF_ASCII, 100, 20).n(0, 4);
    {
        Placed p(0, many.b);
        TIETagsHandler h;
        EXPECT_FALSE(h.ReadFromStream(p.s, static_cast<std::int32_t>(many.b.size()), true, 0, false));
        EXPECT_EQ(h.UnparsedDataLength(), static_cast<std::int32_t>(many.b.size())) << "raw bytes kept";
        EXPECT_FALSE(h.IFD().HasIFD());
        p.s.Seek(0, soBeginning);
        EXPECT_FALSE(h.ReadFromStream(p.s, static_cast<std::int32_t>(many.b.size()), true, 0, true));
        EXPECT_TRUE(h.IsEmpty());
    }
    {
        Placed p(0, outside.b);
        TIETagsHandler h;
        ASSERT_TRUE(h.ReadFromStream(p.s, static_cast<std::int32_t>(outside.b.size()), true, 0, true));
        EXPECT_TRUE(h.TagExists(0x1000));
        EXPECT_EQ(h.TagLength(0x1000), 0);
    }
}

TEST(MakerNote, TooLargeToWriteBackWritesNothing) {
    Bytes big{true, {}};
    big.raw("FUJIFILM").n(12, 4).n(1, 2).entry(0x1000, IETIFF_UNDEFINED, 70000, 12 + 2 + 12 + 4).n(0, 4);
    big.b.resize(big.b.size() + 70000, 0x55);
    Placed p(0, big.b);
    TIETagsHandler h;
    ASSERT_TRUE(h.ReadFromStream(p.s, static_cast<std::int32_t>(big.b.size()), true, 0, true));
    TIEMemoryStream out;
    EXPECT_EQ(h.WriteToStream(out, 0), 0);
    EXPECT_EQ(out.Size(), 0);
}

TEST(MakerNote, RelocatorMovesFileRelativeOffsetsOnly) {
    // The block sits at position 40 of a data stream and moves by 1000; it
    // was kept big-endian although the file being written is little-endian.
    const IESize at = 40;
    Bytes sony{false, {}};
    sony.raw(std::string("SONY DSC \0\0\0", 12)).n(2, 2);
    sony.inlineEntry(0xB020, IETIFF_SHORT, 1, std::string("\x01\x02\0\0", 4));
    sony.entry(0xB021, IETIFF_LONG, 2, static_cast<std::uint32_t>(at + 12 + 2 + 24 + 4));
    sony.n(0, 4).n(5, 4).n(7, 4);
    Placed p(static_cast<std::size_t>(at), sony.b);
    TIETagsHandlerRelocator(p.s, at, 1000, true).Relocate();
    auto moved = p.from(at);
    EXPECT_EQ(std::vector<std::uint8_t>(moved.begin(), moved.begin() + 26),
              std::vector<std::uint8_t>(sony.b.begin(), sony.b.begin() + 26))
        << "inline entry untouched";
    const std::uint32_t off = (moved[34] << 24) | (moved[35] << 16) | (moved[36] << 8) | moved[37];
    EXPECT_EQ(off, at + 42 + 1000);

    // Offsets counted from the block's own header stay as they are.
    const auto nikon = NikonBlock();
    Placed q(static_cast<std::size_t>(at), nikon);
    TIETagsHandlerRelocator(q.s, at, 1000, true).Relocate();
    EXPECT_EQ(q.from(at), nikon);
}
