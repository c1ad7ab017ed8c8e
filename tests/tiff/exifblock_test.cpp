#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/io/ieexif.h"
#include "image/io/ioparams.h"
#include "image/tiff/ietiffexifblock.h"

namespace ie {
namespace {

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
    EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0II*\0", 10), 0);

    TIOParams back;
    ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), block.size(), back, true));
    EXPECT_TRUE(back.EXIF_HasEXIFData());
    EXPECT_EQ(back.EXIF_Make(), "Maker");
    EXPECT_EQ(back.EXIF_XPTitle(), "Tïtle");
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
    ASSERT_NE(back.EXIF_Bitmap(), nullptr);
    EXPECT_TRUE(back.EXIF_Bitmap()->IsEmpty());

    // The same block without its prefix, read as a TIFF-structured stream.
    TIEMemStream bare(block.data() + 6, static_cast<IESize>(block.size() - 6));
    TIOParams direct;
    EXPECT_TRUE(IELoadEXIFFromTIFFStream(bare, direct));
    EXPECT_EQ(direct.EXIF_InteropIndex(), "R98");
    EXPECT_EQ(bare.Position(), 0);
}

TEST(EXIFBlock, PrefixRequiredWhenAskedAndBadBlocksLeaveResetFields) {
    TIOParams p;
    p.SetEXIF_Make("kept");
    const char jfif[] = "JFIF\0\0\0\0\0\0";
    EXPECT_FALSE(IELoadEXIFFromBuffer(jfif, sizeof jfif, p, true));
    EXPECT_EQ(p.EXIF_Make(), "kept");

    const std::uint8_t junk[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_TRUE(IELoadEXIFFromBuffer(junk, sizeof junk, p, true));
    EXPECT_TRUE(p.EXIF_HasEXIFData());
    EXPECT_EQ(p.EXIF_Make(), "");
}

}  // namespace
}  // namespace ie
