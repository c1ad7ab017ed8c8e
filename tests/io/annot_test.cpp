/*
 * Checks annotation data at the byte level. Small helpers append little-endian blocks to one
 * shared vector, so the order of their calls is the layout of the buffer: two leading 32-bit
 * values, then for each mark an attribute block followed by its named blocks. Some tests load such
 * hand-made buffers and look at the marks that come out. Others build marks in memory, save them
 * and load the bytes into a second object. The last test covers a second container, recognised by
 * a twelve-character signature.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/io/ieannot.h"

namespace ie {
namespace {

// The cast to unsigned comes before the shift, so a negative value goes out as its two's
// complement bytes: -20 becomes EC FF FF FF.
void put32(std::vector<std::uint8_t>& b, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// The length field is a fixed 12, covering just the 8-byte name and the 4-byte data size; the data
// length has to be read from that size. extraField adds the 4 bytes that go with a second header
// value of 0.
void named(std::vector<std::uint8_t>& b, std::int32_t type, const char* name, const std::vector<std::uint8_t>& data,
           bool extraField = false) {
    put32(b, type);
    put32(b, 12);
    char n[8] = {};
    std::memcpy(n, name, std::min<std::size_t>(std::strlen(name), sizeof n));  // a fixed field, not a C string
    b.insert(b.end(), n, n + 8);
    put32(b, static_cast<std::int32_t>(data.size()));
    if (extraField) put32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
}

// The mark type fills bytes 0 to 3 of the 164 and the font height bytes 48 to 51.
void attrib(std::vector<std::uint8_t>& b, std::int32_t type, std::int32_t fontHeight = 0) {
    put32(b, 5);
    put32(b, 164);
    std::vector<std::uint8_t> a(164, 0);
    for (int i = 0; i < 4; ++i) {
        a[i] = static_cast<std::uint8_t>(type >> (8 * i));
        a[48 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(fontHeight) >> (8 * i));
    }
    a[20] = 0x40;  // a colour byte, to see the record kept whole
    b.insert(b.end(), a.begin(), a.end());
}

// The third value is the creation scale, the fourth the text length without its closing zero:
// "Note" gives 16 + 4 + 1 = 21 bytes.
std::vector<std::uint8_t> textBlock(std::int32_t scale, const std::string& text) {
    std::vector<std::uint8_t> t;
    for (std::int32_t v : {0, 1000, scale, static_cast<std::int32_t>(text.size())}) put32(t, v);
    t.insert(t.end(), text.begin(), text.end());
    t.push_back(0);
    return t;
}

TEST(ImagingAnnot, LineMarkSavesToItsBlocksAndLoadsBack) {
    TIEImagingAnnot a;
    TIEImagingObject& line = a.AddObject();
    line.setField(0, 3);
    line.attrib[20] = 0x7F;
    line.points = {{10, -20}, {300, 400}};
    const auto buf = a.SaveToStandardBuffer();
    // A fixed total shows a block added, dropped or resized by the saver even when the loader
    // would still accept it.
    EXPECT_EQ(buf.size(), 312u);

    TIEImagingAnnot back;
    back.LoadFromStandardBuffer(buf.data(), buf.size());
    ASSERT_EQ(back.ObjectsCount(), 1);
    EXPECT_EQ(back.GetObject(0).Type(), 3);
    EXPECT_EQ(back.GetObject(0).attrib, line.attrib);
    EXPECT_EQ(back.GetObject(0).points, line.points);
    EXPECT_EQ(back.SaveToStandardBuffer(), buf);
    EXPECT_TRUE(TIEImagingAnnot().SaveToStandardBuffer().empty());
}

TEST(ImagingAnnot, TextHeightIsRescaledOnceFromTheCreationScale) {
    // The rows follow height * 7500 / scale: -20 * 7500 / 15000 = -10 and 13 * 7500 / 3750 = 26. A
    // scale of 0 leaves the height alone.
    struct Case {
        std::int32_t scale, height, expected;
    } cases[] = {{7500, -20, -20}, {0, -20, -20}, {15000, -20, -10}, {3750, 13, 26}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> b;
        put32(b, 0);
        put32(b, 1);
        attrib(b, 7, c.height);
        named(b, 6, "OiAnText", textBlock(c.scale, "Note"));
        TIEImagingAnnot a;
        a.LoadFromStandardBuffer(b.data(), b.size());
        ASSERT_EQ(a.ObjectsCount(), 1);
        EXPECT_EQ(a.GetObject(0).FontHeight(), c.expected) << c.scale;
        EXPECT_EQ(a.GetObject(0).text, "Note");
    }
    // Saved and loaded again, the height stays.
    TIEImagingAnnot t;
    TIEImagingObject& o = t.AddObject();
    o.setField(0, 8);
    o.SetFontHeight(-20);
    o.hasText = true;
    o.text = "abc";
    const auto buf = t.SaveToStandardBuffer();
    TIEImagingAnnot back;
    back.LoadFromStandardBuffer(buf.data(), buf.size());
    ASSERT_EQ(back.ObjectsCount(), 1);
    EXPECT_EQ(back.GetObject(0).FontHeight(), -20);
}

TEST(ImagingAnnot, LayoutFlagZeroAndUnknownBlockTypes) {
    std::vector<std::uint8_t> b;
    put32(b, 0);
    put32(b, 0);  // flag 0: every named block has 4 more bytes
    named(b, 2, "OiGroup", {'0', 0}, true);
    // The 12 that follows is not a data length to skip: doing so would swallow the start of the
    // attribute block behind it.
    put32(b, 9);  // an unknown block type: its 8 bytes only
    put32(b, 12);
    attrib(b, 4);
    std::vector<std::uint8_t> pts;
    for (std::int32_t v : {0, 1, 5, 6}) put32(pts, v);
    named(b, 6, "OiAnoDat", pts, true);
    attrib(b, 11);  // attributes only
    TIEImagingAnnot a;
    a.LoadFromStandardBuffer(b.data(), b.size());
    ASSERT_EQ(a.ObjectsCount(), 2);
    EXPECT_EQ(a.GetObject(0).points, (std::vector<TIEAnnotPoint>{{5, 6}}));
    EXPECT_EQ(a.GetObject(1).Type(), 11);
}

TEST(ImagingAnnot, DataReachingPastTheBufferDropsTheMark) {
    // Point counts beyond the block, a text without its zero, and every
    // truncation of a good buffer: nothing read outside, no broken mark kept.
    std::vector<std::uint8_t> b;
    put32(b, 0);
    put32(b, 1);
    attrib(b, 3);
    std::vector<std::uint8_t> pts;
    // The count claims 0x10000000 points where one is present; at 8 bytes each that is 2^31 bytes,
    // which overflows a signed 32-bit product.
    for (std::int32_t v : {0, 0x10000000, 1, 2}) put32(pts, v);
    named(b, 6, "OiAnoDat", pts);
    attrib(b, 7);
    std::vector<std::uint8_t> t = textBlock(7500, "xyz");
    // The stored length still says 3 and the three letters are there; the missing zero alone must
    // drop the mark.
    t.pop_back();
    named(b, 6, "OiAnText", t);
    TIEImagingAnnot a;
    a.LoadFromStandardBuffer(b.data(), b.size());
    EXPECT_EQ(a.ObjectsCount(), 0);

    TIEImagingAnnot good;
    TIEImagingObject& o = good.AddObject();
    o.setField(0, 3);
    o.points = {{1, 1}, {2, 2}};
    TIEImagingObject& img = good.AddObject();
    img.setField(0, 1);
    img.image = std::make_unique<TIEBitmap>(5, 3, ie24RGB);
    const auto full = good.SaveToStandardBuffer();
    for (std::size_t n = 0; n < full.size(); ++n) {
        // A vector of exactly n bytes ends where the cut is, so an address sanitizer catches a
        // read beyond it.
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        TIEImagingAnnot c;
        c.LoadFromStandardBuffer(cut.data(), cut.size());
        EXPECT_LE(c.ObjectsCount(), 2);
        for (std::int32_t i = 0; i < c.ObjectsCount(); ++i)
            if (c.GetObject(i).Type() == 3) {
                EXPECT_NE(c.GetObject(i).points.size(), 1u);  // all or none
            }
    }
}

TEST(ImagingAnnot, EmbeddedImagesTravelAsPackedBitmaps) {
    for (const TIEPixelFormat f : {ie1g, ie24RGB}) {
        TIEImagingAnnot a;
        TIEImagingObject& o = a.AddObject();
        o.setField(0, 1);
        o.image = std::make_unique<TIEBitmap>(13, 5, f);
        for (std::int32_t y = 0; y < 5; ++y) {
            std::uint8_t* row = o.image->GetScanLine(y);
            // 13 pixels take 2 bytes at 1 bit each, with three bits left over, and 39 bytes at 24
            // bits.
            const std::int32_t n = f == ie1g ? 2 : 39;
            for (std::int32_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(y * 31 + i * 7);
            if (f == ie1g) row[1] &= 0xF8;  // padding bits stay clear
        }
        const auto buf = a.SaveToStandardBuffer();
        TIEImagingAnnot back;
        back.LoadFromStandardBuffer(buf.data(), buf.size());
        ASSERT_EQ(back.ObjectsCount(), 1);
        const TIEBitmap* img = back.GetObject(0).image.get();
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(img->PixelFormat(), f);
        ASSERT_EQ(img->Width(), 13);
        for (std::int32_t y = 0; y < 5; ++y)
            EXPECT_EQ(std::memcmp(const_cast<TIEBitmap*>(img)->GetScanLine(y), o.image->GetScanLine(y), f == ie1g ? 2 : 39), 0)
                << y;
    }
}

TEST(RedodUrIzovo, SignatureChoosesTheKindAndFramesTheData) {
    TIERedodUrIzovo r;
    r.SetIEVectObjects(false);
    const std::vector<std::uint8_t> data(100, 0x5A);
    r.SetData(data);
    const auto buf = r.SaveToBuffer();
    // 12 signature bytes and 100 data bytes: no length is stored, so the data runs to the end of
    // the buffer.
    ASSERT_EQ(buf.size(), 112u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 12), "ZUVADEVADEVE");
    TIERedodUrIzovo back;
    back.LoadFromBuffer(buf.data(), buf.size());
    EXPECT_FALSE(back.IEVectObjects());
    EXPECT_TRUE(std::equal(back.Data().begin(), back.Data().end(), data.begin(), data.end()));

    bool vect = false;
    EXPECT_FALSE(TIERedodUrIzovo::BufferContainsRedodUrIzovo("REDODURIZOV", 11, vect));
    EXPECT_TRUE(TIERedodUrIzovo::BufferContainsRedodUrIzovo("REDODURIZOVO", 12, vect));
    EXPECT_TRUE(vect);
    // The object still holds the earlier data here; a buffer without a signature must clear it.
    back.LoadFromBuffer("no signature here", 17);
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_TRUE(back.SaveToBuffer().empty());
}

}  // namespace
}  // namespace ie
