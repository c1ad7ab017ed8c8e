/*
 * Pins down how the EXIF fields of TIOParams behave when set, read as text, converted, reset and
 * copied. Numeric setters are checked against the tag list, and text setters against the numbers
 * they should store. Later tests cover GPS splitting, date conversion, removal of the stored JPEG
 * marker and copying from one parameter set to another. Tests share no parameter object, and the
 * table-driven ones build a fresh one per row, so a value seen in a check comes from that test or
 * row alone. The exception is the C locale, which is process-wide and has to be put back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "image/io/iedictionary.h"
#include "image/io/ioparams.h"

using namespace ie;

namespace {
// Counts matches instead of testing for presence, so a tag listed twice shows up as 2.
int tagCount(const TIOParams& p, int tag) { return static_cast<int>(std::count(p.EXIF_Tags().begin(), p.EXIF_Tags().end(), tag)); }
}  // namespace

TEST(EXIFFields, TaggedSettersKeepTheTagList) {
    TIOParams p;
    // Setting the same value twice must leave one entry, and -1, the unset value, must take the
    // entry away again.
    p.SetEXIF_ExposureTime(0.004);
    p.SetEXIF_ExposureTime(0.004);
    EXPECT_EQ(tagCount(p, 33434), 1);
    p.SetEXIF_ExposureTime(-1);
    EXPECT_EQ(tagCount(p, 33434), 0);
    // NaN counts as a value here, unlike -1 for the exposure time or 0 for the image width, so
    // 37379 is listed.
    p.SetEXIF_BrightnessValue(NAN);
    EXPECT_EQ(tagCount(p, 37379), 1);
    p.SetEXIF_ExifImageWidth(640);
    p.SetEXIF_ExifImageWidth(0);
    EXPECT_EQ(tagCount(p, 40962), 0);
    // Plain setters do not list their tags.
    p.SetEXIF_Gamma(2.2);
    p.SetEXIF_SubjectLocationX(5);
    // The one entry left is 37379: 33434 and 40962 were removed above, and the last two setters
    // add nothing.
    EXPECT_EQ(p.EXIF_Tags().size(), 1u);
}

TEST(EXIFFields, TextFormsRead) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(TIOParams&);
        std::string (TIOParams::*get)() const;
        const char* text;
    };
    // Shutter speed and aperture are stored as base-2 logarithms. Shutter 8 means 2^-8 s, or
    // "1/256"; -2 means 2^2, or "4"; 6.906891 gives 2^6.906891, about 120, so "1/120". Aperture 3
    // means 2^(3/2) = 2.828, shown with one decimal as "f/2.8". An unset field reads as an empty
    // text, as does an f-number of 0.
    const Case cases[] = {
        {"exposure 0.004", [](TIOParams& p) { p.SetEXIF_ExposureTime(0.004); }, &TIOParams::EXIF_ExposureTime2, "1/250"},
        {"exposure 2", [](TIOParams& p) { p.SetEXIF_ExposureTime(2.0); }, &TIOParams::EXIF_ExposureTime2, "2"},
        {"exposure unset", [](TIOParams&) {}, &TIOParams::EXIF_ExposureTime2, ""},
        {"shutter 8", [](TIOParams& p) { p.SetEXIF_ShutterSpeedValue(8); }, &TIOParams::EXIF_ShutterSpeedValue2, "1/256"},
        {"shutter -2", [](TIOParams& p) { p.SetEXIF_ShutterSpeedValue(-2); }, &TIOParams::EXIF_ShutterSpeedValue2, "4"},
        {"shutter unset", [](TIOParams&) {}, &TIOParams::EXIF_ShutterSpeedValue2, ""},
        {"shutter 6.9", [](TIOParams& p) { p.SetEXIF_ShutterSpeedValue(6.906891); }, &TIOParams::EXIF_ShutterSpeedValue2, "1/120"},
        {"aperture 4", [](TIOParams& p) { p.SetEXIF_ApertureValue(4); }, &TIOParams::EXIF_ApertureValue2, "f/4"},
        {"aperture 3", [](TIOParams& p) { p.SetEXIF_ApertureValue(3); }, &TIOParams::EXIF_ApertureValue2, "f/2.8"},
        {"max aperture unset", [](TIOParams&) {}, &TIOParams::EXIF_MaxApertureValue2, ""},
        {"f-number 2.8", [](TIOParams& p) { p.SetEXIF_FNumber(2.8); }, &TIOParams::EXIF_FNumber2, "f/2.8"},
        {"f-number 0", [](TIOParams& p) { p.SetEXIF_FNumber(0); }, &TIOParams::EXIF_FNumber2, ""},
        {"x resolution", [](TIOParams& p) { p.SetEXIF_XResolution(300); }, &TIOParams::EXIF_XResolution2, "1/300"},
        {"y resolution 72.5", [](TIOParams& p) { p.SetEXIF_YResolution(72.5); }, &TIOParams::EXIF_YResolution2, "1/72.5"},
        {"resolution of a new set", [](TIOParams&) {}, &TIOParams::EXIF_XResolution2, ""},
    };
    for (const Case& c : cases) {
        TIOParams p;
        c.set(p);
        EXPECT_EQ((p.*c.get)(), c.text) << c.what;
    }
}

TEST(EXIFFields, TextFormsWrite) {
    TIOParams p;
    p.SetEXIF_ExposureTime2("1/125 seconds");
    EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime(), 0.008);
    p.SetEXIF_ExposureTime2("3 Second");
    EXPECT_EQ(p.EXIF_ExposureTime(), 3.0);
    // The text is turned back into the logarithm: -log2(1/256) = 8, and "4" below gives -log2(4) =
    // -2.
    p.SetEXIF_ShutterSpeedValue2("1/256");
    EXPECT_DOUBLE_EQ(p.EXIF_ShutterSpeedValue(), 8);
    p.SetEXIF_ShutterSpeedValue2("4");
    EXPECT_DOUBLE_EQ(p.EXIF_ShutterSpeedValue(), -2);
    // The aperture value is 2 * log2(4) = 4. The prefix may be a capital F, or be absent as in the
    // next case, where "2" gives 2 * log2(2) = 2.
    p.SetEXIF_ApertureValue2("F/4");
    EXPECT_DOUBLE_EQ(p.EXIF_ApertureValue(), 4);
    p.SetEXIF_MaxApertureValue2("2");
    EXPECT_DOUBLE_EQ(p.EXIF_MaxApertureValue(), 2);
    p.SetEXIF_FNumber2("f/5.6");
    EXPECT_DOUBLE_EQ(p.EXIF_FNumber(), 5.6);
    // Writing the resolution as text must also update DpiX, and the unit is not kept when the text
    // is read back.
    p.SetEXIF_XResolution2("1/300 inch");
    EXPECT_EQ(p.EXIF_XResolution(), 300);
    EXPECT_EQ(p.DpiX(), 300);
    EXPECT_EQ(p.EXIF_XResolution2(), "1/300");
    EXPECT_EQ(tagCount(p, 33434), 1);
}

TEST(EXIFFields, TextFormsRefuseWhatTheyCannotRead) {
    struct Case {
        void (TIOParams::*set)(std::string_view);
        const char* text;
        const char* message;  // empty: any number-conversion message
    };
    // A number without a slash is accepted as an exposure time if it is whole ("3 Second" above),
    // but "2.5" is refused. A resolution needs the fraction, so "300" fails as well.
    const Case cases[] = {
        {&TIOParams::SetEXIF_ExposureTime2, "2.5", ""},
        {&TIOParams::SetEXIF_ExposureTime2, "2/1/3", "Not a fraction"},
        {&TIOParams::SetEXIF_XResolution2, "300", "Not a fraction"},
        {&TIOParams::SetEXIF_XResolution2, "1/300 inch inch", ""},  // the unit is dropped only at the end
        {&TIOParams::SetEXIF_YResolution2, "1/abc", ""},
        {&TIOParams::SetEXIF_FNumber2, "", ""},
        {&TIOParams::SetEXIF_FNumber2, "f/2,8", ""},
    };
    for (const Case& c : cases) {
        TIOParams p;
        // Known values go in first, so that a setter which stores part of its result before
        // throwing is caught by the checks after the catch block.
        p.SetEXIF_XResolution(123);
        p.SetEXIF_ExposureTime(0.5);
        p.SetEXIF_FNumber(4);
        try {
            (p.*c.set)(c.text);
            // ADD_FAILURE does not end the test, so the value checks below still run for this row.
            // An exception of a type other than EIEConvertError is not caught here and fails the
            // test.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const EIEConvertError& e) {
            if (*c.message) { EXPECT_STREQ(e.what(), c.message) << c.text; }
        }
        EXPECT_EQ(p.EXIF_XResolution(), 123) << c.text;
        EXPECT_EQ(p.DpiX(), 123) << c.text;
        EXPECT_EQ(p.EXIF_ExposureTime(), 0.5) << c.text;
        EXPECT_EQ(p.EXIF_FNumber(), 4) << c.text;
    }
}

TEST(EXIFFields, TextFormsIgnoreTheLocale) {
    // A locale with a decimal comma must not change the texts.
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
    // Copied into a string because later setlocale calls may overwrite the buffer that the
    // returned pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* l : locales) std::setlocale(LC_ALL, l);
    TIOParams p;
    p.SetEXIF_FNumber2("f/2.8");
    p.SetEXIF_ApertureValue(3);
    p.SetEXIF_ShutterSpeedValue(-1.5);
    // The texts are taken while the changed locale is still in force and compared after it is
    // restored. Shutter -1.5 gives 2^1.5 = 2.828, hence "2.8".
    const std::string f = p.EXIF_FNumber2(), a = p.EXIF_ApertureValue2(), s = p.EXIF_ShutterSpeedValue2();
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(f, "f/2.8");
    EXPECT_EQ(a, "f/2.8");
    EXPECT_EQ(s, "2.8");
}

TEST(EXIFFields, GPSCoordinates) {
    TIOParams p;
    p.SetEXIF_GPSLatitude(0);
    EXPECT_EQ(p.EXIF_GPSVersionID(), "");
    p.SetEXIF_GPSLatitude(-33.5);
    EXPECT_EQ(p.EXIF_GPSLatitudeRef(), "S");
    EXPECT_EQ(p.EXIF_GPSLatitudeDegrees(), 33);
    EXPECT_EQ(p.EXIF_GPSLatitudeMinutes(), 30);
    EXPECT_EQ(p.EXIF_GPSVersionID(), "2.2.0.0");
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitude(), -33.5);
    // A version that is already present must survive the setting of another coordinate.
    p.SetEXIF_GPSVersionID("2.3.0.0");
    p.SetEXIF_GPSLongitude(151.25);
    EXPECT_EQ(p.EXIF_GPSLongitudeRef(), "E");
    EXPECT_EQ(p.EXIF_GPSVersionID(), "2.3.0.0");

    TIOParams q;
    EXPECT_EQ(q.EXIF_GPSLatitude_Str(), "");
    q.SetEXIF_GPSLatitudeDegrees(45);
    q.SetEXIF_GPSLatitudeMinutes(30);
    q.SetEXIF_GPSLatitudeSeconds(15.5);
    // The explicit length keeps the NUL inside the string. The text form must drop it and show the
    // letter in upper case.
    q.SetEXIF_GPSLatitudeRef(std::string("n\0", 2));
    EXPECT_EQ(q.EXIF_GPSLatitude_Str(), "45\u00B0 30' 15.5\" N");
    // Without seconds the fraction of the minutes gives them.
    q.SetEXIF_GPSLongitudeDegrees(8);
    q.SetEXIF_GPSLongitudeMinutes(12.25);
    q.SetEXIF_GPSLongitudeRef(" e ");
    EXPECT_EQ(q.EXIF_GPSLongitude_Str(), "8\u00B0 12' 15\" E");

    TIOParams r;
    // Fractional degrees move into the minutes: 10.5 becomes 10 and 30, and the given "S" stays.
    // For -20.25, which has no reference, the sign supplies "W" and leaves 20 and 15.
    r.SetEXIF_GPSDestLatitudeDegrees(10.5);
    r.SetEXIF_GPSDestLatitudeRef("S");
    r.SetEXIF_GPSLongitudeDegrees(-20.25);
    r.AdjustGPSCoordinates();
    EXPECT_EQ(r.EXIF_GPSDestLatitudeDegrees(), 10);
    EXPECT_EQ(r.EXIF_GPSDestLatitudeMinutes(), 30);
    EXPECT_EQ(r.EXIF_GPSDestLatitudeRef(), "S");
    EXPECT_EQ(r.EXIF_GPSLongitudeDegrees(), 20);
    EXPECT_EQ(r.EXIF_GPSLongitudeMinutes(), 15);
    EXPECT_EQ(r.EXIF_GPSLongitudeRef(), "W");
    // Groups the file did not have stay absent (no reference, so not written).
    EXPECT_EQ(r.EXIF_GPSLatitudeRef(), "");
    EXPECT_EQ(r.EXIF_GPSDestLongitudeRef(), "");
}

TEST(EXIFFields, DateTexts) {
    // The time of day is the fraction of the day: 13:45:10 is 49510 s, and 49510 / 86400 is about
    // 0.573.
    const TIEDateTime leap = IEEXIFTextToDateTime("2020:02:29 13:45:10");
    // 2020-02-29 is day 43890 after 1899-12-30.
    EXPECT_NEAR(leap, 43890 + (13 * 3600 + 45 * 60 + 10) / 86400.0, 1e-9);
    EXPECT_EQ(IEDateTimeToEXIFText(leap), "2020:02:29 13:45:10");
    // Texts that are blank, all zeros, wrongly separated or out of range give 0, the value for no
    // date. 2021 has no 29 February, and hour 24 is past the last valid hour.
    for (const char* none : {"", "   ", "0000:00:00 00:00:00", "2021:02:29 10:00:00", "2020:13:01 00:00:00",
                             "2020-02-29", "abcd:ef:gh ij:kl:mn", "2020:02:29 24:00:00"})
        EXPECT_EQ(IEEXIFTextToDateTime(none), 0) << none;
    EXPECT_EQ(IEDateTimeToEXIFText(0), "");

    TIOParams p;
    p.SetEXIF_DateTimeOriginal2(leap);
    EXPECT_EQ(p.EXIF_DateTimeOriginal(), "2020:02:29 13:45:10");
    p.SetEXIF_DateTimeDigitized("1999:12:31 23:59:59");
    EXPECT_EQ(IEDateTimeToEXIFText(p.EXIF_DateTimeDigitized2()), "1999:12:31 23:59:59");
    EXPECT_EQ(p.EXIF_DateTime2(), 0);
}

TEST(EXIFFields, ResetDeletesOnlyTheFirstEXIFMarker) {
    TIOParams p;
    // The lengths are explicit because the literals contain NULs. Byte 8, the last one, tells the
    // two blocks apart.
    const std::string exif1 = std::string("Exif\0\0II1", 9), exif2 = std::string("Exif\0\0II2", 9);
    const std::string xmp = std::string(IEXMPSignature) + "<x/>";
    // XMP uses the same 0xE1 marker type and comes first here, so the reset has to go by the
    // content of a marker, not by its type or position.
    p.JPEG_MarkerList().AddMarker(0xE1, xmp.data(), xmp.size());
    p.JPEG_MarkerList().AddMarker(0xE1, exif1.data(), exif1.size());
    p.JPEG_MarkerList().AddMarker(0xE1, exif2.data(), exif2.size());
    p.SetEXIF_Make("Maker");
    p.SetEXIF_FNumber(2.8);
    p.SetEXIF_HasEXIFData(true);
    p.SetDpi(200);
    p.SetTIFF_Orientation(6);
    p.ResetEXIF();
    ASSERT_EQ(p.JPEG_MarkerList().Count(), 2);
    // With the XMP marker still at index 0, index 1 must now hold the second EXIF block.
    EXPECT_EQ(p.JPEG_MarkerList().GetMarkerBytes(1)[8], '2');
    EXPECT_EQ(p.EXIF_Make(), "");
    EXPECT_EQ(p.EXIF_FNumber(), -1);
    EXPECT_FALSE(p.EXIF_HasEXIFData());
    EXPECT_TRUE(p.EXIF_Tags().empty());
    // The EXIF resolution and orientation are cleared, while the general DpiX and TIFF_Orientation
    // keep their values.
    EXPECT_EQ(p.EXIF_XResolution(), 0);
    EXPECT_EQ(p.EXIF_Orientation(), 0);
    EXPECT_EQ(p.DpiX(), 200);
    EXPECT_EQ(p.TIFF_Orientation(), 6);
}

TEST(EXIFFields, CopyGoesThroughTheSetters) {
    TIOParams src, dst;
    src.SetEXIF_GPSDestLongitudeRef("W");
    src.SetEXIF_GPSDestLatitudeRef("N");
    src.SetEXIF_Flash(1);
    // Since the source exposure time is still -1, copying it through the setter removes the tag
    // and replaces the 0.5 in dst. That leaves just 37385, from the flash.
    src.EXIF_Tags().push_back(33434);  // listed without a value
    src.SetEXIF_Orientation(8);
    src.SetEXIF_XResolution(96.5);
    src.EXIF_MakerNote();
    dst.SetEXIF_ExposureTime(0.5);
    IECopyEXIF(src, dst, true);
    EXPECT_EQ(dst.EXIF_GPSDestLongitudeRef(), "W");
    EXPECT_EQ(dst.EXIF_GPSDestLatitudeRef(), "N");
    EXPECT_EQ(dst.EXIF_Flash(), 1);
    EXPECT_EQ(dst.EXIF_ExposureTime(), -1);
    EXPECT_EQ(dst.EXIF_Tags(), std::vector<std::int32_t>{37385});
    EXPECT_EQ(dst.TIFF_Orientation(), 8);
    // DpiX holds a whole number, so 96.5 arrives there as 96 while the EXIF field keeps the
    // fraction.
    EXPECT_EQ(dst.DpiX(), 96);
    EXPECT_EQ(dst.EXIF_XResolution(), 96.5);
}

TEST(EXIFFields, EXIFBlockTest) {
    EXPECT_TRUE(IEIsEXIFBlock("Exif\0\0", 6));
    // Five bytes, the name and one NUL, are enough; four are too few. A null pointer must give
    // false even with a nonzero length.
    EXPECT_TRUE(IEIsEXIFBlock("Exif\0", 5));
    EXPECT_FALSE(IEIsEXIFBlock("Exif", 4));
    EXPECT_FALSE(IEIsEXIFBlock("JFIF\0", 5));
    EXPECT_FALSE(IEIsEXIFBlock(nullptr, 10));
}
