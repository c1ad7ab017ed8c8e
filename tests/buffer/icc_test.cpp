/*
 * Exercises the ICC profile class from loading to pixel conversion. A profile gets its bytes from
 * a built-in, a buffer or a stream; its texts and colour space are then read from those bytes, and
 * Transform or ConvertBitmap runs pixels from it to a second profile. The transform is kept inside
 * the source profile between calls, so several checks depend on the calls before them. Hand-made
 * profiles test the tag parsing, and the last test covers the global CMYK conversion switched by
 * the shared settings.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"

namespace ie {
namespace {

// One built-in profile with the texts it must report. The colour space signatures are four
// characters long, so the padding space in "RGB " or "Lab " is part of the expected value.
struct BuiltinCase {
    void (TIEICC::*assign)();
    const char* description;
    const char* space;
    const char* pcs;
};

TEST(ICC, BuiltInProfilesOpenWithTheirTexts) {
    const BuiltinCase cases[] = {
        {&TIEICC::Assign_sRGBProfile, "sRGB IEC61966-2.1", "RGB ", "XYZ "},
        {&TIEICC::Assign_AdobeRGB1998, "Compatible with Adobe RGB (1998)", "RGB ", "XYZ "},
        {&TIEICC::Assign_CMYKProfile, "Fogra27L CMYK Coated Press", "CMYK", "Lab "},
    };
    for (const auto& c : cases) {
        TIEICC icc;
        (icc.*c.assign)();
        EXPECT_TRUE(icc.IsValid()) << c.description;
        EXPECT_EQ(icc.Description(), c.description);
        EXPECT_EQ(icc.InputColorSpace(), c.space);
        EXPECT_EQ(icc.OutputColorSpace(), c.pcs);
        EXPECT_FALSE(icc.Copyright().empty());
    }
    TIEICC none;
    none.Assign_sRGBProfile();
    // The XYZ assignment leaves the profile without bytes. sRGB is loaded first so that the test
    // sees it being cleared rather than just never filled.
    none.Assign_XYZProfile();
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.IsValid());
    TIEICC copy;
    copy.Assign_sRGBProfile();
    copy.Assign(none);  // from an empty profile: empty
    EXPECT_TRUE(copy.IsEmpty());
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Most significant byte first, the byte order of ICC files: 2 is stored as 0, 0, 0, 2. Nothing
    // checks the bounds, so the buffer must reach at + 4.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A profile header with a tag table of the given entries (signature,
// offset, size) and the tag data laid out by the caller.
std::vector<std::uint8_t> fakeProfile(std::size_t size, std::uint32_t count,
                                      std::vector<std::array<std::uint32_t, 3>> entries) {
    std::vector<std::uint8_t> b(size, 0);
    // The colour space goes to bytes 16..19 and the connection space to 20..23.
    std::memcpy(b.data() + 16, "RGB XYZ ", 8);
    put32(b, 128, count);
    // Entries start at 132 and take 12 bytes each, so entry 1 begins at 144. The size passed in
    // must cover them, whatever count claims.
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (int k = 0; k < 3; ++k) put32(b, 132 + 12 * i + 4 * k, entries[i][k]);
    return b;
}

constexpr std::uint32_t sig(const char* s) {
    // Each char passes through uint8_t first, since a negative char would otherwise set the upper
    // bits. "desc" becomes 0x64657363.
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint8_t(s[3]);
}

TEST(ICC, TextsAreTakenOnlyFromInsideTheBytes) {
    // Entry 0: a description whose text ends inside the data; entry 1 a
    // copyright with no terminating zero before the end of the profile.
    auto b = fakeProfile(220, 2, {{sig("desc"), 160, 30}, {sig("cprt"), 200, 20}});
    // The text of a description starts 12 bytes into its data; five bytes are copied so that the
    // terminating zero is included.
    std::memcpy(b.data() + 160 + 12, "Test", 5);
    std::memset(b.data() + 208, 'x', 12);
    TIEICC icc;
    icc.LoadFromBuffer(b.data(), b.size());
    EXPECT_FALSE(icc.IsValid());  // not a profile the engine takes
    EXPECT_EQ(icc.Description(), "Test");
    EXPECT_EQ(icc.Copyright(), "");
    EXPECT_EQ(icc.InputColorSpace(), "RGB ");

    // A table that claims more entries than the bytes hold, and an entry
    // whose data would run past the end: nothing is read beyond the bytes.
    const struct {
        std::uint32_t count;
        std::array<std::uint32_t, 3> entry;
    } hostile[] = {{1000, {sig("desc"), 150, 20}}, {1, {sig("desc"), 150, 0xFFFFFFF0u}}, {1, {sig("desc"), 0xFFFFFFF0u, 8}}};
    // The profile has 150 bytes, with its single entry at 132..143. A thousand entries would need
    // 12132 bytes. In the second case offset plus size wraps in 32 bits to 134, which looks as if
    // it were inside; the third starts far past the end.
    for (const auto& h : hostile) {
        auto p = fakeProfile(150, h.count, {h.entry});
        TIEICC t;
        t.LoadFromBuffer(p.data(), p.size());
        EXPECT_EQ(t.Description(), "");
    }
}

TEST(ICC, CheckTransformMatchesLayoutAndColourSpace) {
    TIEICC srgb, cmyk, empty;
    srgb.Assign_sRGBProfile();
    cmyk.Assign_CMYKProfile();
    EXPECT_TRUE(srgb.CheckTransform(iecmsBGR));
    EXPECT_TRUE(srgb.CheckTransform(iecmsRGB48));
    EXPECT_FALSE(srgb.CheckTransform(iecmsGray8));
    EXPECT_TRUE(cmyk.CheckTransform(iecmsCMYK6));
    // The input colour space decides: Lab is the connection space of this profile, yet a Lab
    // layout is refused.
    EXPECT_FALSE(cmyk.CheckTransform(iecmsCIELab));
    // An empty profile has no colour space to contradict the layout.
    EXPECT_TRUE(empty.CheckTransform(iecmsGray8));
    EXPECT_FALSE(srgb.CheckTransform(std::int32_t{10}));
}

TEST(ICC, TransformsRowsThroughTheEngine) {
    TIEICC srgb, cmyk, adobe;
    srgb.Assign_sRGBProfile();
    cmyk.Assign_CMYKProfile();
    adobe.Assign_AdobeRGB1998();

    // sRGB to itself keeps the pixels (b, g, r bytes).
    const std::uint8_t bgr[] = {10, 200, 30, 255, 255, 255, 0, 0, 0};
    std::uint8_t out[9] = {};
    TIEICC self;
    self.Assign_sRGBProfile();
    // The last argument counts pixels, not bytes. One level of tolerance allows for rounding in
    // the engine.
    ASSERT_TRUE(srgb.Transform(self, iecmsBGR, iecmsBGR, 0, 0, bgr, out, 3));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], bgr[i], 1) << i;
    EXPECT_TRUE(srgb.IsTransforming());

    // Another destination with the same numbers gets its own transform.
    std::uint8_t toAdobe[9] = {};
    ASSERT_TRUE(srgb.Transform(adobe, iecmsBGR, iecmsBGR, 0, 0, bgr, toAdobe, 3));
    // The profile still holds the transform to sRGB made above with the same layouts. Were it
    // reused, both outputs would be equal and this difference 0.
    EXPECT_GT(std::abs(toAdobe[1] - out[1]) + std::abs(toAdobe[2] - out[2]), 10);

    // CMYK as stored: 0 is full ink, 255 none.
    const std::uint8_t inks[] = {0, 0, 0, 0, 255, 255, 255, 255};
    std::uint8_t rgb[6] = {};
    ASSERT_TRUE(cmyk.Transform(srgb, iecmsCMYK, iecmsBGR, 0, 0, inks, rgb, 2));
    for (int i = 0; i < 3; ++i) EXPECT_LT(rgb[i], 40);
    for (int i = 3; i < 6; ++i) EXPECT_GT(rgb[i], 240);

    // A layout with no narrowing leaves the output alone.
    std::uint8_t untouched[3] = {7, 7, 7};
    // The call still reports success, so the return value alone does not tell whether pixels were
    // written.
    EXPECT_TRUE(srgb.Transform(self, iecmsBGR, iecmsRGB, 0, 0, bgr, untouched, 1));
    EXPECT_EQ(untouched[0], 7);

    srgb.FreeTransform();
    EXPECT_FALSE(srgb.IsTransforming());
    // Freeing the transform does not take back the record that the profile has been applied.
    EXPECT_TRUE(srgb.Applied());
    TIEICC empty;
    EXPECT_FALSE(empty.Transform(srgb, iecmsBGR, iecmsBGR, 0, 0, bgr, out, 1));
}

TEST(ICC, ConvertBitmapTakesTheNewFormat) {
    TIEBitmap b(3, 2, ie24RGB);
    // A row has 3 pixels of 3 bytes, so 9 bytes make it white.
    for (std::int32_t y = 0; y < 2; ++y) std::memset(b.GetScanLine(y), 255, 9);
    TIEICC srgb, cmyk;
    srgb.Assign_sRGBProfile();
    cmyk.Assign_CMYKProfile();
    ASSERT_TRUE(srgb.ConvertBitmap(b, ieCMYK, cmyk));
    EXPECT_EQ(b.PixelFormat(), ieCMYK);
    EXPECT_EQ(b.Width(), 3);
    for (int k = 0; k < 4; ++k) EXPECT_GT(b.GetScanLine(1)[k], 250);  // white: no ink
    EXPECT_TRUE(srgb.Applied());
    TIEBitmap one(1, 1, ie1g);
    // A one-bit bitmap is refused as a source.
    EXPECT_FALSE(srgb.ConvertBitmap(one, ie24RGB, cmyk));
}

TEST(ICC, StreamsKeepTheBytesAndRefuseShortLengths) {
    TIEICC srgb;
    srgb.Assign_sRGBProfile();
    TIEMemoryStream m;
    srgb.SaveToStream(m, false);
    // Writing leaves the position at the end, so it must go back before loading.
    m.SetPosition(0);
    TIEICC back;
    back.LoadFromStream(m, false);
    ASSERT_TRUE(back.IsValid());
    EXPECT_TRUE(std::equal(back.Raw().begin(), back.Raw().end(), srgb.Raw().begin(), srgb.Raw().end()));

    // The length announces 1000 bytes but 4 follow; the load must end with an empty profile rather
    // than a partial one.
    const std::int32_t tooLong = 1000;
    TIEMemoryStream s;
    s.WriteBuffer(&tooLong, 4);
    s.WriteBuffer("abcd", 4);
    s.SetPosition(0);
    TIEICC none;
    none.LoadFromStream(s, false);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(ICC, CMYKPixelsGoThroughThePressProfileWhenAsked) {
    auto& s = IEGlobalSettings();
    const bool saved = s.UseCMYKProfile();
    // The setting is global, so the old value is put back at the end for the tests that follow.
    s.SetUseCMYKProfile(true);
    ASSERT_TRUE(IEInitCMYKTransforms());
    std::vector<TCMYK> row;
    for (int i = 0; i < 600; ++i)
        row.push_back(TCMYK{std::uint8_t(i * 7), std::uint8_t(i * 13), std::uint8_t(i * 29), std::uint8_t(255 - i % 256)});
    std::vector<TRGB> rgb(row.size());
    IECMYKRowToRGB(row.data(), rgb.data(), static_cast<std::int32_t>(row.size()));
    bool differsFromFormula = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(rgb[i], IECMYKToRGB(row[i])) << i;  // the row form is the pixel form
        differsFromFormula |= !(rgb[i] == IECMYKToRGBFormula(row[i]));
    }
    // Without this the test could pass with the profile never in use, as both forms would agree on
    // the formula.
    EXPECT_TRUE(differsFromFormula);
    const TRGB paper = IECMYKToRGB(TCMYK{255, 255, 255, 255});
    EXPECT_GT(paper.r, 240);
    EXPECT_GT(paper.g, 240);
    EXPECT_GT(paper.b, 240);
    const TCMYK white = IERGBToCMYK(IEMakeRGB(255, 255, 255));
    EXPECT_GT(white.k, 250);
    s.SetUseCMYKProfile(saved);
}

}  // namespace
}  // namespace ie
