// A lossless page image coded as the page is made takes the kind its
// pixels are (gray, indexed up to 256 colours, RGB past them), keeps an
// alpha channel that is not wholly opaque as a soft mask, and decodes to
// the page's own pixels, whether its samples were copied or made where
// they lie.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/formats/tiff/codec/iedeflate.h"
#include "platform/pdf/vendorpdfcall.h"

namespace {

using folio::pdf::TPDFPageProfiles;
using folio::pdf::TPDFRawImage;

// The page has 1200 pixels, enough for each colour of the largest set painted here (999) to occur
// at least once, so the count a case names is the count its page really has.
constexpr int kW = 40, kH = 30;

// The caller passes the size it expects and must check the size that comes back before indexing
// into it, as nothing here does.
std::vector<std::uint8_t> Inflated(const folio::pdf::TPDFBytes& coded, std::size_t size) {
    std::vector<std::uint8_t> out;
    ie::IEInflateBuffer(reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size(), out, size);
    return out;
}

// The colour of pixel i as the PDF image gives it.
ie::TRGB ColourAt(const TPDFRawImage& im, const std::vector<std::uint8_t>& samples, std::size_t i) {
    // The palette is tried before the colour space because an indexed image also names /DeviceRGB,
    // yet has one byte a pixel, not three.
    if (!im.palette.empty()) {
        // Palette entries are three bytes, red first, so sample 2 starts at byte 6; TRGB is filled
        // blue first, hence the reversed order.
        const auto* p = reinterpret_cast<const std::uint8_t*>(im.palette.data()) + 3 * samples[i];
        return ie::TRGB{p[2], p[1], p[0]};
    }
    if (std::string(im.colorSpace) == "/DeviceGray") return ie::TRGB{samples[i], samples[i], samples[i]};
    return ie::TRGB{samples[3 * i + 2], samples[3 * i + 1], samples[3 * i]};
}

// An 8-bit RGB page whose pixel (x, y) is colour(x, y).
void Paint(ie::TIEBitmap& bmp, const std::function<ie::TRGB(int, int)>& colour) {
    bmp.Allocate(kW, kH, ie::ie24RGB);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const ie::TRGB c = colour(x, y);
            // Rows are stepped through GetScanLine rather than by 3 * kW, so no padding or row
            // order is assumed.
            std::uint8_t* p = bmp.GetScanLine(y) + 3 * x;
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
}

struct TKindCase {
    const char* name;
    std::function<void(ie::TIEBitmap&)> make;
    TPDFPageProfiles profiles;
    const char* colorSpace;
    int paletteColours;  // 0: not indexed; -1: indexed, of the colours it has
    bool mask;
};

TEST(FlatePageImage, TakesTheKindItsPixelsAreAndDecodesToThem) {
    const TPDFPageProfiles none;
    TPDFPageProfiles rgbOnly;
    rgbOnly.RGB = "an RGB profile";
    auto gray = [](int x, int y) {
        // The sum reaches 360 and wraps (360 becomes 104), so there are many grays but never more
        // than 256, and they still fit a palette when only an RGB profile is given.
        const auto v = static_cast<std::uint8_t>(x * 7 + y * 3);
        return ie::TRGB{v, v, v};
    };
    // n distinct colours, none gray.
    auto colours = [](int n) {
        return [n](int x, int y) {
            // Counting runs on across rows and starts over after n. With n = 257, pixel 256 gets
            // 0, 1, 200 and differs from pixel 0 only in its second byte, which makes it the
            // colour that no longer fits a palette.
            const int i = (y * kW + x) % n;
            return ie::TRGB{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 200};
        };
    };
    const TKindCase cases[] = {
        {"gray as RGB", [&](ie::TIEBitmap& b) { Paint(b, gray); }, none, "/DeviceGray", 0, false},
        {"gray with an RGB profile", [&](ie::TIEBitmap& b) { Paint(b, gray); }, rgbOnly, "/DeviceRGB", -1, false},
        {"one colour", [&](ie::TIEBitmap& b) { Paint(b, colours(1)); }, none, "/DeviceRGB", 1, false},
        {"256 colours", [&](ie::TIEBitmap& b) { Paint(b, colours(256)); }, none, "/DeviceRGB", 256, false},
        {"257 colours", [&](ie::TIEBitmap& b) { Paint(b, colours(257)); }, none, "/DeviceRGB", 0, false},
        {"RGB, alpha wholly opaque",
         [&](ie::TIEBitmap& b) {
             Paint(b, colours(999));
             // The call alone gives the page its alpha channel; left wholly opaque, it must yield
             // no soft mask.
             b.AlphaChannel();
         },
         none, "/DeviceRGB", 0, false},
        {"gray, one pixel less than opaque",
         [&](ie::TIEBitmap& b) {
             Paint(b, gray);
             // The smallest step below opaque, in the last pixel of the last row: a search for
             // transparency that stops early or allows a tolerance would miss it.
             b.AlphaChannel()->GetScanLine(kH - 1)[kW - 1] = 254;
         },
         none, "/DeviceGray", 0, true},
        {"8-bit gray",
         [&](ie::TIEBitmap& b) {
             b.Allocate(kW, kH, ie::ie8g);
             for (int y = 0; y < kH; ++y)
                 for (int x = 0; x < kW; ++x) b.GetScanLine(y)[x] = static_cast<std::uint8_t>(x + y);
         },
         none, "/DeviceGray", 0, false},
        {"palette",
         [&](ie::TIEBitmap& b) {
             b.Allocate(kW, kH, ie::ie8p);
             b.SetPaletteUsed(5);
             for (int i = 0; i < 5; ++i)
                 b.SetPalette(i, ie::TRGB{static_cast<std::uint8_t>(i * 50), 10, static_cast<std::uint8_t>(255 - i)});
             // The remainder uses all five entries, so the palette expected in the PDF has 5
             // colours, or 15 bytes.
             for (int y = 0; y < kH; ++y)
                 for (int x = 0; x < kW; ++x) b.GetScanLine(y)[x] = static_cast<std::uint8_t>((x + y) % 5);
         },
         none, "/DeviceRGB", 5, false},
    };
    for (const TKindCase& c : cases)
        for (const bool spend : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (spend ? ", made where the rows lie" : ", copied"));
            // Both bitmaps are new for each pass, since a page whose samples are made in place may
            // no longer hold its pixels afterwards.
            ie::TIEBitmap page, original;
            c.make(page);
            // The copy must be taken before the call below; all later comparisons are with it, not
            // with the page.
            original.AssignEx(&page, false);
            const TPDFRawImage im = folio::pdf::PDFFlatePageImage(page, c.profiles, spend);
            EXPECT_EQ(im.filter, TPDFRawImage::Flate);
            EXPECT_STREQ(im.colorSpace, c.colorSpace);
            // A negative count asks only that a palette exists, as the case does not fix how many
            // grays its page has.
            if (c.paletteColours < 0)
                EXPECT_FALSE(im.palette.empty());
            else
                EXPECT_EQ(im.palette.size(), 3 * static_cast<std::size_t>(c.paletteColours));
            EXPECT_EQ(im.profile, std::string(c.colorSpace) == "/DeviceGray" ? c.profiles.Gray : c.profiles.RGB);
            // Three bytes a pixel only for RGB without a palette, 3600 in all; gray and indexed
            // pages give 1200.
            const std::size_t bytes = im.palette.empty() && std::string(im.colorSpace) == "/DeviceRGB" ? 3 : 1;
            const auto samples = Inflated(im.data, bytes * kW * kH);
            // Stops the test on a short or long result, since ColourAt reads samples without
            // checking bounds.
            ASSERT_EQ(samples.size(), bytes * kW * kH);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const ie::TRGB want = original.GetPixels(x, y);
                    ASSERT_EQ(ColourAt(im, samples, static_cast<std::size_t>(y * kW + x)), want) << x << ", " << y;
                }
            EXPECT_EQ(!im.softMask.empty(), c.mask);
            if (c.mask) {
                EXPECT_TRUE(im.maskFlate);
                const auto alpha = Inflated(im.softMask, kW * kH);
                // The mask has one byte a pixel whatever the colour samples take, so 1200 here,
                // and is compared with the alpha of the copy.
                ASSERT_EQ(alpha.size(), std::size_t{kW * kH});
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        ASSERT_EQ(alpha[static_cast<std::size_t>(y * kW + x)],
                                  original.AlphaChannel()->GetScanLine(y)[x]);
            }
        }
}

}  // namespace
