// The image buffer's canvas operations: canvas size with alignment, region
// moves and crops, with the alpha channel following the pixels.
#include <gtest/gtest.h>

#include <climits>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::FillPattern;

namespace {

// Pixel colours and alpha of a whole image, to compare before and after.
struct Snapshot {
    // Pixels are kept row by row, pixel (x, y) at y * w + x. An image without an alpha channel is
    // recorded as 255 throughout; it is asked first because AlphaChannel() makes a channel where
    // there is none.
    std::int32_t w = 0, h = 0;
    std::vector<TRGB> px;
    std::vector<std::uint8_t> alpha;
    explicit Snapshot(TIEBitmap& b) : w(b.Width()), h(b.Height()) {
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                px.push_back(b.GetPixels(x, y));
                alpha.push_back(b.HasAlphaChannel() ? b.AlphaChannel()->GetPixels_ie8(x, y) : 255);
            }
    }
    // No bounds are checked here: x and y must lie inside the image, which callers test first.
    TRGB at(std::int32_t x, std::int32_t y) const { return px[static_cast<std::size_t>(y * w + x)]; }
    std::uint8_t alphaAt(std::int32_t x, std::int32_t y) const { return alpha[static_cast<std::size_t>(y * w + x)]; }
};

bool same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// One function serves both directions, so the casts at its calls need both alignment enums to run
// in the order near side, centre, far side.
std::int32_t placed(std::int32_t oldSize, std::int32_t newSize, int align) {
    // Where old pixel 0 lands: 0, half the difference, or all of it.
    const std::int32_t d = newSize - oldSize;
    // Half an odd difference is rounded towards zero: growing from 3 to 8 puts two rows before the
    // old ones and three after, and shrinking from 7 to 4 gives -1, cutting one column on the left
    // and two on the right.
    return align == 0 ? 0 : align == 1 ? (d >= 0 ? d / 2 : -((-d) / 2)) : d;
}

TEST(BitmapGeometry, ResizePlacesTheOldPixelsByTheAlignments) {
    struct Case {
        TIEPixelFormat f;
        std::int32_t ow, oh, nw, nh;
        TIEHAlign ha;
        TIEVAlign va;
    };
    // Several cases grow one side while shrinking the other. The 1-bit ones move the pixels by 4
    // and by -11 columns, not by whole bytes, so the bits must be shifted within the row.
    const Case cases[] = {
        {ie24RGB, 5, 3, 9, 8, iehCenter, ievCenter}, {ie24RGB, 6, 5, 3, 2, iehRight, ievBottom},
        {ie24RGB, 7, 6, 4, 9, iehCenter, ievTop},    {ie8g, 5, 4, 8, 3, iehRight, ievCenter},
        {ie1g, 13, 5, 21, 4, iehCenter, ievBottom},  {ie1g, 20, 3, 9, 7, iehRight, ievTop},
        {ie32RGB, 4, 4, 4, 7, iehLeft, ievBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(IEPixelFormatName(c.f)) + " " + std::to_string(c.nw) + "x" + std::to_string(c.nh));
        TIEBitmap b(c.ow, c.oh, c.f);
        FillPattern(b, 7);
        // Another seed than the pixels have, so that alpha values taken from the wrong place show
        // up.
        FillPattern(*b.AlphaChannel(), 9);
        const Snapshot before(b);
        const double bg = c.f == ie24RGB || c.f == ie32RGB ? double(0x3020A0) : c.f == ie1g ? 1.0 : 77.0;
        b.Resize(c.nw, c.nh, bg, 40, c.ha, c.va);
        ASSERT_EQ(b.Width(), c.nw);
        ASSERT_EQ(b.Height(), c.nh);
        ASSERT_TRUE(b.HasAlphaChannel());
        // A single pixel filled with the same value in the same format tells which colour to
        // expect, whatever the format makes of that value.
        TIEBitmap bgPixel(1, 1, c.f);
        bgPixel.Fill(bg);
        const TRGB bgColour = bgPixel.GetPixels(0, 0);
        const std::int32_t dx = placed(c.ow, c.nw, static_cast<int>(c.ha));
        const std::int32_t dy = placed(c.oh, c.nh, static_cast<int>(c.va));
        const Snapshot after(b);
        for (std::int32_t y = 0; y < c.nh; ++y)
            for (std::int32_t x = 0; x < c.nw; ++x) {
                // Goes back from the new pixel to the old one it came from; where there is none,
                // the background colour and the alpha of 40 are expected.
                const std::int32_t sx = x - dx, sy = y - dy;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.ow && sy < c.oh;
                ASSERT_TRUE(same(after.at(x, y), inside ? before.at(sx, sy) : bgColour)) << x << "," << y;
                ASSERT_EQ(after.alphaAt(x, y), inside ? before.alphaAt(sx, sy) : 40) << x << "," << y;
            }
    }
}

TEST(BitmapGeometry, ResizeBySidesAddsAndRemoves) {
    TIEBitmap b(4, 3, ie8g);
    FillPattern(b, 3);
    const Snapshot before(b);
    // The four counts are left, top, right and bottom; negative ones remove.
    b.Resize(10, 0, 0, 0, 200.0, 255);
    ASSERT_EQ(b.Width(), 14);
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixels_ie8(x, y), 200);
        for (std::int32_t x = 0; x < 4; ++x) EXPECT_TRUE(same(b.GetPixels(10 + x, y), before.at(x, y)));
    }
    // The width becomes 14 - 10 - 2 = 2 and the height 3 - 1 + 1 = 3. This takes off the ten added
    // columns, so new (1, 0) is old (1, 1), and the last row is the added one.
    b.Resize(-10, -1, -2, 1, 5.0, 255);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 3);
    EXPECT_TRUE(same(b.GetPixels(1, 0), before.at(1, 1)));
    EXPECT_EQ(b.GetPixels_ie8(0, 2), 5);

    // Removing everything leaves the summed size, all background.
    TIEBitmap c(4, 4, ie24RGB);
    FillPattern(c, 1);
    c.AlphaChannel();
    // All four old columns go and six new ones come, so no old pixel may survive in colour or
    // alpha.
    c.Resize(-4, 0, 6, 0, double(0x0000FF), 0);
    ASSERT_EQ(c.Width(), 6);
    for (std::int32_t x = 0; x < 6; ++x) {
        EXPECT_TRUE(same(c.GetPixels(x, 3), IEMakeRGB(255, 0, 0)));
        EXPECT_EQ(c.AlphaChannel()->GetPixels_ie8(x, 3), 0);
    }
    // The width would be 6 - 7 = -1. Both refusals must come before anything is changed, as the
    // width checked after them shows.
    EXPECT_THROW(c.Resize(-7, 0, 0, 0, 0.0, 0), EIEException);
    EXPECT_THROW(c.Resize(-1, 3, 0.0), EIEException);
    EXPECT_EQ(c.Width(), 6);
}

TEST(BitmapGeometry, CropKeepsTheRectangleAndFillsWhatLiesOutside) {
    TIEBitmap b(4, 4, ie24RGB);
    FillPattern(b, 5);
    b.AlphaChannel()->Fill(128.0);
    const Snapshot before(b);
    // Both corners belong to the rectangle, so -2 to 5 makes 8 pixels, and old (0, 0) lands at (2,
    // 2). With a fill colour the outside becomes opaque, while the inside keeps its 128.
    b.Crop(-2, -2, 5, 5, 0x0000FF);
    ASSERT_EQ(b.Width(), 8);
    ASSERT_EQ(b.Height(), 8);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            EXPECT_TRUE(same(b.GetPixels(x, y), inside ? before.at(x - 2, y - 2) : IEMakeRGB(255, 0, 0)));
            EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(x, y), inside ? 128 : 255);
        }
    // Without a fill colour the outside is transparent.
    TIEBitmap n(3, 3, ie24RGB);
    n.AlphaChannel();
    // Columns 1 to 4 are asked of an image that ends at 2: new column 3 is old column 4, outside
    // and transparent, and new (1, 1) is old (2, 2).
    n.Crop(1, 1, 4, 2, clNone);
    ASSERT_EQ(n.Width(), 4);
    EXPECT_EQ(n.AlphaChannel()->GetPixels_ie8(3, 0), 0);
    EXPECT_EQ(n.AlphaChannel()->GetPixels_ie8(1, 1), 255);

    // Inverted, whole-image and huge rectangles.
    b.Crop(5, 0, 4, 7, 0);
    b.Crop(0, 0, 7, 7, 0);
    EXPECT_EQ(b.Width(), 8);
    // This width is 2 to the power of 32, too large for a 32-bit count; it must be refused, not
    // wrapped to a small number.
    EXPECT_THROW(b.Crop(INT_MIN, 0, INT_MAX, 3, 0), EIEException);
    EXPECT_EQ(b.Width(), 8);
}

TEST(BitmapGeometry, CropOfAPaletteImageKeepsThePalette) {
    TIEBitmap b(6, 2, ie8p);
    b.SetPalette(3, IEMakeRGB(1, 2, 3));
    b.Fill(3.0);
    b.Crop(2, 0, 3, 1, clNone);
    ASSERT_EQ(b.PixelFormat(), ie8p);
    // The colour is looked up through entry 3, so a crop that kept the indexes but lost the
    // palette would fail here.
    EXPECT_TRUE(same(b.GetPixels(1, 1), IEMakeRGB(1, 2, 3)));
}

TEST(BitmapGeometry, MoveRegionClipsAndFillsTheSource) {
    TIEBitmap b(5, 4, ie8g);
    // Each value tells where it came from: 23 was at x = 3, y = 2.
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) b.SetPixels_ie8(x, y, static_cast<std::uint8_t>(10 * y + x));
    // The whole image moves two columns left and one down, over itself, so the result must come
    // from the old values and not from pixels already overwritten: (0, 1) gets the 2 of (2, 0).
    // Two columns and the last row fall off, and the uncovered places become 99.
    b.MoveRegion(0, 0, 4, 3, -2, 1, 99.0, true);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            const std::int32_t sx = x + 2, sy = y - 1;
            const bool moved = sx < 5 && sy >= 0;
            EXPECT_EQ(b.GetPixels_ie8(x, y), moved ? 10 * sy + sx : 99) << x << "," << y;
        }
    // Destinations far outside move nothing in; the source still fills.
    b.MoveRegion(0, 0, 1, 1, INT_MAX, INT_MIN, 7.0, true);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 7);
}

}  // namespace
