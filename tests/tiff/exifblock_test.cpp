/*
 * Checks that EXIF fields survive being saved to a block and loaded again, and that they can
 * replace the EXIF of a page inside an existing TIFF stream without disturbing its pixels. One
 * helper sets a known group of fields, another writes a small page to memory with whatever
 * parameters it is given, and a third loads EXIF from raw TIFF bytes. The injection test chains
 * all three: write a page with old fields, inject new ones, reload and compare. The remaining
 * tests cover input that must be refused or only partly read, and the colour profile a page hands
 * to its image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/iestream.h"
#include "image/io/ieexif.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffexifblock.h"
#include "image/formats/tiff/ietiffpages.h"
#include "image/formats/tiff/ietiffread.h"
#include "image/formats/tiff/ietiffwrite.h"
#include "image/buffer/ieprogress.h"

namespace ie {
namespace {

// The values are picked to expose mix-ups: text outside ASCII, a negative number, and a different
// letter for each of the three GPS references. Only entries 0 to 2 of the subject area are set, so
// entry 3 shows what an unset one reads as.
void fill(TIOParams& p) {
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("Maker");
    p.SetEXIF_XPTitle("Tïtle");
    p.SetEXIF_ExposureBiasValue(-0.7);
    p.SetEXIF_ISOSpeedRatings(0, 100);
    p.SetEXIF_SubjectArea(0, 10);
    p.SetEXIF_SubjectArea(1, 20);
    p.SetEXIF_SubjectArea(2, 30);
    p.SetEXIF_UserComment("Grüße");
    p.SetEXIF_GPSVersionID("2.2.0.0");
    p.SetEXIF_GPSLatitudeRef("S");
    p.SetEXIF_GPSLatitudeDegrees(33);
    p.SetEXIF_GPSLatitudeMinutes(30);
    p.SetEXIF_GPSDestLongitudeRef("W");
    p.SetEXIF_GPSDestLongitudeDegrees(20);
    p.SetEXIF_GPSDestLatitudeRef("N");
    p.SetEXIF_GPSDestLatitudeDegrees(10);
    p.SetEXIF_InteropIndex("R98");
    p.SetEXIF_InteropVersion("0100");
}

TEST(EXIFBlock, BuiltWithPrefixAndLoadedBack) {
    TIOParams src;
    fill(src);
    const auto block = IESaveEXIFToBuffer(src, true);
    ASSERT_GT(block.size(), 10u);
    // Six prefix bytes, then the little-endian TIFF mark II, 42, 0. The comparison is by memcmp
    // with a length because the zero bytes would end a string comparison early.
    EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0II*\0", 10), 0);

    TIOParams back;
    ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), block.size(), back, true));
    EXPECT_TRUE(back.EXIF_HasEXIFData());
    EXPECT_EQ(back.EXIF_Make(), "Maker");
    EXPECT_EQ(back.EXIF_XPTitle(), "Tïtle");
    // EXIF keeps this value as a signed fraction, so the sign and the division both have to come
    // back right.
    EXPECT_DOUBLE_EQ(back.EXIF_ExposureBiasValue(), -0.7);
    EXPECT_EQ(back.EXIF_ISOSpeedRatings(0), 100);
    EXPECT_EQ(back.EXIF_SubjectArea(2), 30);
    EXPECT_EQ(back.EXIF_SubjectArea(3), -1);
    EXPECT_EQ(back.EXIF_UserComment(), "Grüße");
    EXPECT_EQ(back.EXIF_GPSLatitudeRef(), "S");
    EXPECT_DOUBLE_EQ(back.EXIF_GPSLatitudeMinutes(), 30);
    EXPECT_EQ(back.EXIF_GPSDestLongitudeRef(), "W");  // each reference to its own field
    EXPECT_EQ(back.EXIF_GPSDestLatitudeRef(), "N");
    EXPECT_EQ(back.EXIF_InteropIndex(), "R98");
    // Fatal if null, since the next line dereferences the pointer.
    ASSERT_NE(back.EXIF_Bitmap(), nullptr);
    EXPECT_TRUE(back.EXIF_Bitmap()->IsEmpty());

    // The same block without its prefix, read as a TIFF-structured stream.
    TIEMemStream bare(block.data() + 6, static_cast<IESize>(block.size() - 6));
    TIOParams direct;
    EXPECT_TRUE(IELoadEXIFFromTIFFStream(bare, direct));
    EXPECT_EQ(direct.EXIF_InteropIndex(), "R98");
    // Loading leaves the stream where it stood before the call.
    EXPECT_EQ(bare.Position(), 0);
}

TEST(EXIFBlock, PrefixRequiredWhenAskedAndBadBlocksLeaveResetFields) {
    TIOParams p;
    p.SetEXIF_Make("kept");
    // Eleven bytes with the terminator, so the refusal comes from the wrong prefix and not from an
    // empty block.
    const char jfif[] = "JFIF\0\0\0\0\0\0";
    EXPECT_FALSE(IELoadEXIFFromBuffer(jfif, sizeof jfif, p, true));
    EXPECT_EQ(p.EXIF_Make(), "kept");

    // The prefix and byte order mark are good, but the directory offset reads 0x7FFFFFFF in a
    // block of 14 bytes. The load still returns true, and the earlier "kept" is cleared.
    const std::uint8_t junk[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_TRUE(IELoadEXIFFromBuffer(junk, sizeof junk, p, true));
    EXPECT_TRUE(p.EXIF_HasEXIFData());
    EXPECT_EQ(p.EXIF_Make(), "");
}

// A one-page TIFF of a small image carrying the given EXIF fields.
std::vector<std::uint8_t> tiffWith(TIOParams& p) {
    TIEBitmap b(5, 3, ie24RGB);
    // Five RGB pixels make 15 bytes a row. The largest value is 14 * 16 + 2 = 226, so nothing
    // wraps and all 45 bytes differ.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x) b.GetScanLine(y)[x] = static_cast<std::uint8_t>(x * 16 + y);
    TIEMemoryStream m;
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, true);
    IETIFFWriteImage(m, false, &b, p, progress);
    // Copies the bytes out, as the stream's memory goes away with it on return.
    return {m.Memory(), m.Memory() + m.Size()};
}

// The load's result is dropped; a failure shows up in the fields the caller checks.
void readBack(const std::uint8_t* data, std::size_t size, TIOParams& p) {
    TIEMemStream m(data, static_cast<IESize>(size));
    IELoadEXIFFromTIFFStream(m, p);
}

TEST(EXIFInjection, ReplacesThePagesEXIFInPlaceAndRemovesWhatTheBlockLacks) {
    TIOParams old;
    old.SetEXIF_HasEXIFData(true);
    old.SetEXIF_Make("Old maker");
    old.SetEXIF_Copyright("old (c)");
    old.SetEXIF_ImageDescription("the page");
    const std::vector<std::uint8_t> target = tiffWith(old);

    TIOParams fresh;
    fill(fresh);
    // The same stream as input and output, after 7 bytes of other data.
    TIEMemoryStream s;
    s.WriteBuffer("prefix!", 7);
    s.WriteBuffer(target.data(), static_cast<IESize>(target.size()));
    // The TIFF starts at the current position, so its offsets count from byte 7, not from the
    // start of the stream.
    s.Seek(7, soBeginning);
    ASSERT_TRUE(IETIFFInjectEXIF(s, s, 0, fresh));
    ASSERT_EQ(std::memcmp(s.Memory(), "prefix!", 7), 0);
    TIOParams got;
    readBack(s.Memory() + 7, static_cast<std::size_t>(s.Size() - 7), got);
    EXPECT_EQ(got.EXIF_Make(), "Maker");
    EXPECT_EQ(got.EXIF_Copyright(), "");  // absent from the block: removed
    EXPECT_EQ(got.EXIF_ImageDescription(), "the page");  // not EXIF data: kept
    EXPECT_EQ(got.EXIF_UserComment(), "Grüße");
    EXPECT_EQ(got.EXIF_GPSLatitudeRef(), "S");
    EXPECT_EQ(got.EXIF_InteropIndex(), "R98");

    // The pixels are those of the target.
    TIEMemStream in(s.Memory() + 7, s.Size() - 7), before(target.data(), static_cast<IESize>(target.size()));
    TIEBitmap a, b;
    TIOParams pa, pb;
    bool abort = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &abort, true);
    std::int32_t n = 0;
    ASSERT_TRUE(IETIFFReadImage(&a, in, n, pa, progress, false, nullptr, true, false, false, false));
    ASSERT_TRUE(IETIFFReadImage(&b, before, n, pb, progress, false, nullptr, true, false, false, false));
    // Compares the 15 pixel bytes of each row and leaves out any padding after them.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(a.GetScanLine(y), b.GetScanLine(y), 15), 0);
}

// The page's profile goes with its image; a parameters-only read leaves
// the image alone.
TEST(PageProfile, TheImageCarriesTheProfileOfItsPage) {
    TIOParams written;
    written.InputICCProfile().Assign_AdobeRGB1998();
    const std::vector<std::uint8_t> file = tiffWith(written);
    for (const bool paramsOnly : {false, true}) {
        TIEMemStream in(file.data(), static_cast<IESize>(file.size()));
        TIEBitmap image;
        TIOParams p;
        bool abort = false;
        TProgressRec progress;
        IEMakeEmptyProgressRec(progress, &abort, true);
        std::int32_t n = 0;
        ASSERT_TRUE(IETIFFReadImage(&image, in, n, p, progress, paramsOnly, nullptr, true, false, false, false));
        EXPECT_EQ(image.HasColorProfile(), !paramsOnly);
        if (!paramsOnly) {
            EXPECT_EQ(image.ColorProfile().Description(), "Compatible with Adobe RGB (1998)");
        }
    }
}

TEST(EXIFInjection, RefusesDataThatAreNotTIFF) {
    TIOParams p;
    fill(p);
    // Starts with a JPEG marker where a TIFF has its byte order mark. The output must stay empty,
    // so the refusal has to come before anything is written.
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    TIEMemStream in(jpeg, sizeof jpeg);
    TIEMemoryStream out;
    EXPECT_FALSE(IETIFFInjectEXIF(in, out, 0, p));
    EXPECT_EQ(out.Size(), 0);
}

}  // namespace
}  // namespace ie
