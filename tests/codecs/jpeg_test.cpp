// The JPEG bridges through the real codec plugin (found beside this
// program) and the JPEG stream routines on hand-built streams.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/buffer/ieicc.h"
#include "image/io/ieannot.h"
#include "image/io/iedirozizio.h"
#include "image/io/iemarkers.h"
#include "image/io/ioparams.h"

namespace {

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

// Puts the codec in place for the tests that decode or encode pages. The JpegInject test further
// down is a plain TEST and so runs without this set-up.
class Jpeg : public ::testing::Test {
protected:
    // gtest builds a new fixture for each TEST_F, so this runs again before every one of them and
    // no test depends on another having gone first.
    void SetUp() override { IEInstallJpegCodec(); }
};

// Copies the bytes out, so the result stays valid after the stream, usually a local of the caller,
// is gone.
Bytes Contents(TIEMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// A seeded colour image of odd size.
std::unique_ptr<TIEBitmap> Pattern(std::int32_t w, std::int32_t h, TIEPixelFormat pf = ie24RGB) {
    // Starts as ie24RGB whatever pf says, because the loop below fills w * 3 bytes in each row;
    // the wanted format is reached by conversion at the end.
    auto bp = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    TIEBitmap& b = *bp;
    std::uint32_t seed = 12345;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = b.GetScanLine(y);
        for (std::int32_t x = 0; x < w * 3; ++x) {
            // Unsigned arithmetic wraps by definition, so the sequence, and with it the image, is
            // the same on every platform.
            seed = seed * 1103515245u + 12345u;
            // A slope over byte position and row, with four bits of noise on top. For x = 0, y = 0
            // the seed gives 12, so the first byte is 0 ^ 12 = 12. x counts bytes, not pixels, so
            // the three channels of a pixel differ too.
            row[x] = static_cast<std::uint8_t>((x * 7 + y * 5) ^ ((seed >> 16) & 15));
        }
    }
    if (pf != ie24RGB) b.SetPixelFormat(pf);
    return bp;
}

// Writes b and returns the stream's bytes. An abort is passed on only when the caller gives a
// pointer for it; the bytes come back either way.
Bytes Encode(TIEBitmap& b, TIOParams& p, bool* aborted = nullptr) {
    TIEMemoryStream s;
    bool abort = false;
    TProgressRec pr;
    // The writer reports failure through this pointer, so the flag must outlive the call; it is
    // copied out afterwards.
    pr.Aborting = &abort;
    IEWriteJpegStream(s, b, p, pr, false);
    if (aborted) *aborted = abort;
    return Contents(s);
}

// Both input and result of Decode: what a test sets in params beforehand, such as the scale,
// steers the read, which then fills the same object.
struct TDecoded {
    TIEBitmap bitmap;
    TIOParams params;
    bool aborted = false;
    std::int32_t rows = 0;
    std::string cause;
};

// The flags map onto the reader's arguments: paramsOnly skips the pixels, native keeps the file's
// own pixel format, invert flips the CMYK values, and maxRows limits the rows stored, with -1 as
// the default for no limit.
void Decode(const Bytes& data, TDecoded& d, bool paramsOnly = false, bool native = false, bool invert = false,
            std::int32_t maxRows = -1) {
    TIEMemStream s(data.data(), static_cast<IESize>(data.size()));
    TProgressRec pr;
    // Points into d, so the test can look at the flag after pr has gone.
    pr.Aborting = &d.aborted;
    d.rows = IEReadJpegStream(s, nullptr, &d.bitmap, d.params, pr, paramsOnly, false, true, invert, true, true,
                              maxRows, native);
    d.cause = pr.Failure.Cause;
}

// Segments of a stream up to the start of scan: (code, payload).
std::vector<std::pair<int, Bytes>> Segments(const Bytes& b) {
    std::vector<std::pair<int, Bytes>> out;
    // Skips the two bytes of SOI, which carry no length.
    std::size_t p = 2;
    // A segment needs four bytes for its marker and length; the walk ends at the first place that
    // has fewer or does not start with FF.
    while (p + 4 <= b.size() && b[p] == 0xFF) {
        const int code = b[p + 1];
        // The length is big-endian and counts its own two bytes but not the marker. FF E0 00 07
        // gives len 7: five payload bytes from p + 4, and the next marker at p + 9.
        const std::size_t len = (std::size_t{b[p + 2]} << 8) | b[p + 3];
        out.emplace_back(code, Bytes(b.begin() + static_cast<long>(p + 4), b.begin() + static_cast<long>(p + 2 + len)));
        // After the scan header comes coded data without a length, so the walk cannot step over
        // it. The DA segment itself is still in the list.
        if (code == 0xDA) break;
        p += 2 + len;
    }
    return out;
}

TEST_F(Jpeg, RoundTripKeepsSizeAndColourClose) {
    auto srcp = Pattern(37, 23);
    TIEBitmap& src = *srcp;
    TIOParams p;
    // High quality and full-resolution chroma keep the loss small enough for a byte-by-byte
    // comparison of a noisy image.
    p.SetJPEG_Quality(95);
    p.SetJPEG_CromaSubsampling(ioJPEG_NONE);
    const Bytes jpg = Encode(src, p);
    TDecoded d;
    Decode(jpg, d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.rows, 23);
    // The size checks are ASSERTs because the loop below indexes rows and columns of the decoded
    // bitmap by these numbers.
    ASSERT_EQ(d.bitmap.Width(), 37);
    ASSERT_EQ(d.bitmap.Height(), 23);
    // Holds the largest difference of a single channel byte over the whole image. Swapped red and
    // blue would show up here as well.
    int worst = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37 * 3; ++x)
            worst = std::max(worst, std::abs(d.bitmap.GetScanLine(y)[x] - src.GetScanLine(y)[x]));
    EXPECT_LT(worst, 40);  // lossy, but blue stays blue and red stays red
    EXPECT_EQ(d.params.JPEG_ColorSpace(), ioJPEG_YCbCr);
    EXPECT_EQ(d.params.SamplesPerPixel(), 3);
}

TEST_F(Jpeg, DensityBecomesResolution) {
    // Unit 1 is dots per inch and is taken as it stands. Unit 2 is dots per centimetre: 28 * 2.54
    // = 71.12, reported as 71. Unit 0 gives only an aspect ratio, and its numbers pass through
    // unchanged.
    struct Case {
        std::uint8_t unit;
        std::uint16_t x, y;
        std::int32_t dpiX, dpiY;
    } cases[] = {{1, 72, 72, 72, 72}, {0, 1, 1, 1, 1}, {2, 28, 28, 71, 71}, {1, 300, 150, 300, 150}};
    auto srcp = Pattern(8, 8);
    TIEBitmap& src = *srcp;
    TIOParams p;
    const Bytes jpg = Encode(src, p);
    for (const auto& c : cases) {
        // A new copy for each case, so that patches do not add up.
        Bytes b = jpg;
        // JFIF APP0 right after SOI: FF E0 len "JFIF\0" ver(2) unit x(2) y(2)
        ASSERT_EQ(b[3], 0xE0);
        // Offset 13 is 2 for SOI, 2 for the marker, 2 for the length, 5 for the identifier and 2
        // for the version.
        b[13] = c.unit;
        // The densities are big-endian: 300 is 0x012C, stored as 01 2C.
        b[14] = c.x >> 8, b[15] = c.x & 0xFF, b[16] = c.y >> 8, b[17] = c.y & 0xFF;
        TDecoded d;
        // The density sits in the header, so a parameters-only read is enough.
        Decode(b, d, true);
        EXPECT_EQ(d.params.DpiX(), c.dpiX) << int(c.unit);
        EXPECT_EQ(d.params.DpiY(), c.dpiY) << int(c.unit);
    }
}

TEST_F(Jpeg, StartIsSearchedOver150Offsets) {
    auto srcp = Pattern(9, 9);
    TIEBitmap& src = *srcp;
    TIOParams p;
    const Bytes jpg = Encode(src, p);
    // 149 is the last lead that still works and 150 the first that fails, so the pair pins down
    // both sides of the limit.
    for (const std::size_t lead : {std::size_t{0}, std::size_t{149}, std::size_t{150}}) {
        // The filler holds no FF and so cannot be taken for a marker.
        Bytes b(lead, 0x11);
        b.insert(b.end(), jpg.begin(), jpg.end());
        TDecoded d;
        Decode(b, d);
        EXPECT_EQ(d.aborted, lead >= 150) << lead;
        EXPECT_EQ(d.rows, lead >= 150 ? 0 : 9) << lead;
    }
    // Without search only the position itself counts, and it reads as 0.
    Bytes b(100, 0);
    b.insert(b.end(), jpg.begin(), jpg.end());
    TIEMemStream s(b.data(), static_cast<IESize>(b.size()));
    // Stands exactly on the SOI, the only place where the call without search can succeed.
    s.Seek(100, soBeginning);
    EXPECT_EQ(IEJpegFindStart(s, false), 0);
    // The searching call gives the offset in the stream, 100, not the distance from the current
    // position, which would be 0.
    EXPECT_EQ(IEJpegFindStart(s, true), 100);
    // After both calls the stream still stands on the SOI, ready for a decoder.
    EXPECT_EQ(s.Position(), 100);
}

TEST_F(Jpeg, MarkersSkipTheFirstAPP0AndAreWrittenBackSorted) {
    auto srcp = Pattern(10, 6);
    TIEBitmap& src = *srcp;
    TIOParams p;
    const std::string jfxx = "JFXX\0\x10", iptc = "Photoshop 3.0", com = "a comment";
    // Added as ED, E0, FE, EE, so that the sorted order expected below differs from the order of
    // insertion.
    p.JPEG_MarkerList().AddMarker(0xED, iptc.data(), iptc.size());
    p.JPEG_MarkerList().AddMarker(0xE0, jfxx.data(), jfxx.size());
    p.JPEG_MarkerList().AddMarker(0xFE, com.data(), com.size());
    p.JPEG_MarkerList().AddMarker(0xEE, "Adobe", 5);
    const Bytes jpg = Encode(src, p);
    std::vector<int> codes;
    // Codes from E0 up are the APPn markers and the comment; tables, frame header and scan header
    // lie below and drop out.
    for (const auto& [code, data] : Segments(jpg))
        if (code >= 0xE0) codes.push_back(code);
    // Our own JFIF, then the list sorted by code; the kept APP14 is not
    // written (the encoder writes its own when it needs one).
    EXPECT_EQ(codes, (std::vector<int>{0xE0, 0xE0, 0xED, 0xFE}));
    TDecoded d;
    Decode(jpg, d, true);
    const TIEMarkerList& m = d.params.JPEG_MarkerList();
    // Four such segments were written and three come back. The JFIF one is left out of the list
    // because the encoder writes its own; kept, it would be doubled by a resave.
    ASSERT_EQ(m.Count(), 3);
    EXPECT_EQ(m.GetMarkerType(0), 0xE0);  // the JFXX one
    EXPECT_EQ(std::memcmp(m.GetMarkerData(0), "JFXX", 4), 0);
    EXPECT_EQ(m.GetMarkerType(1), 0xED);
    EXPECT_EQ(m.GetMarkerType(2), 0xFE);
}

// Saved through the I/O object, the EXIF and annotation-object blocks of
// the parameters become markers (an old EXIF marker replaced, not kept
// beside); loading reads them back, turns the image upright when asked,
// and takes Adobe RGB from the interoperability index of a file without a
// profile, which the image then carries.
TEST_F(Jpeg, MetadataMarkersWrittenAndReadBack) {
    TDirozIzIO io;
    io.IEBitmap()->Assign(Pattern(12, 5).get());
    TIOParams& p = io.Params();
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("Maker");
    // Orientation 6 asks for a quarter turn, which swaps the sides, so a 12 x 5 page shows by its
    // width whether it was turned.
    p.SetEXIF_Orientation(6);
    p.SetEXIF_InteropIndex("R03");
    p.SetEXIF_InteropVersion("0100");
    // A 12-byte signature followed by three bytes of data; only those three are counted after
    // loading.
    const std::uint8_t objects[] = {'R', 'E', 'D', 'O', 'D', 'U', 'R', 'I', 'Z', 'O', 'V', 'O', 1, 2, 3};
    p.RedodUrIzovo().LoadFromBuffer(objects, sizeof objects);
    // The explicit length 6 keeps both zero bytes, where a plain literal would end at the first.
    const std::string stale = std::string("Exif\0\0", 6) + "stale";
    p.JPEG_MarkerList().AddMarker(0xE1, stale.data(), stale.size());
    TIEMemoryStream jpg;
    io.SaveToStream(jpg, ftJPEG);
    ASSERT_FALSE(io.Aborting());

    int exifMarkers = 0, objectMarkers = 0;
    for (const auto& [code, data] : Segments(Contents(jpg))) {
        if (code != 0xE1) continue;
        // "II" is the byte-order mark that opens the little-endian TIFF block after the EXIF
        // identifier. The comparison yields a bool, which adds 0 or 1.
        exifMarkers += std::memcmp(data.data(), "Exif\0\0II", 8) == 0;
        objectMarkers += std::memcmp(data.data(), "REDODURIZOVO", 12) == 0;
    }
    EXPECT_EQ(exifMarkers, 1);
    EXPECT_EQ(objectMarkers, 1);

    for (const bool upright : {false, true}) {
        // A new object for each pass, so nothing read in the first can satisfy the checks of the
        // second.
        TDirozIzIO back;
        back.Params().SetJPEG_EnableAdjustOrientation(upright);
        // Each load has to start from the beginning of the saved file; the save, and then the
        // first load, have moved the position.
        jpg.SetPosition(0);
        ASSERT_TRUE(back.LoadFromStream(jpg, ftJPEG));
        const TIOParams& q = back.Params();
        EXPECT_EQ(q.EXIF_Make(), "Maker");
        EXPECT_EQ(q.RedodUrIzovo().Data().size(), 3u);
        EXPECT_EQ(back.IEBitmap()->Width(), upright ? 5 : 12) << upright;
        // Once the pixels are turned the tag must say 1, or a viewer that honours it would turn
        // the page again.
        EXPECT_EQ(q.EXIF_Orientation(), upright ? 1 : 6);
        // No profile was given to the writer, so the one found here comes from the index "R03"
        // alone.
        ASSERT_TRUE(back.Params().HasInputICCProfile());
        EXPECT_EQ(back.Params().InputICCProfile().Description(), "Compatible with Adobe RGB (1998)");
        EXPECT_EQ(back.IEBitmap()->ColorProfile().Description(), "Compatible with Adobe RGB (1998)");
    }
}

// With colour management on, the rows of a file with an embedded profile
// go through it to the output profile (exactly what the profile's own
// transform gives for the plain rows); the applied profile's markers are
// dropped, so a resave does not embed it again.
TEST_F(Jpeg, EmbeddedProfileAppliedWhenColourManaged) {
    auto srcp = Pattern(9, 4);
    TIOParams p;
    p.InputICCProfile().Assign_AdobeRGB1998();
    const Bytes jpg = Encode(*srcp, p);
    TDecoded plain;
    Decode(jpg, plain);
    ASSERT_FALSE(plain.aborted);
    // IndexOf gives a negative number for a code that is not in the list. Without colour
    // management the APP2 marker stays there for a resave.
    EXPECT_EQ(plain.params.JPEG_MarkerList().IndexOf(0xE2) >= 0, true);

    auto& settings = IEGlobalSettings();
    // The setting is global to the process. It is put back right after the decode and before the
    // next ASSERT, because a failing ASSERT leaves the test at once and later tests would run with
    // colour management on.
    const bool saved = settings.EnableCMS();
    settings.SetEnableCMS(true);
    TDecoded managed;
    Decode(jpg, managed);
    settings.SetEnableCMS(saved);
    ASSERT_FALSE(managed.aborted);
    EXPECT_LT(managed.params.JPEG_MarkerList().IndexOf(0xE2), 0);
    EXPECT_TRUE(managed.params.InputICCProfile().Applied());

    // The expected rows are worked out separately: the plain decode is sent through Adobe RGB to
    // sRGB, 9 pixels of three bytes at a time, and must match the managed decode exactly.
    TIEICC adobe, srgb;
    adobe.Assign_AdobeRGB1998();
    srgb.Assign_sRGBProfile();
    // Guards the comparison: if the transform changed nothing, the rows would be equal even if no
    // profile had been applied.
    bool differs = false;
    for (int y = 0; y < 4; ++y) {
        std::uint8_t want[9 * 3];
        ASSERT_TRUE(adobe.Transform(srgb, iecmsBGR, iecmsBGR, 0, 0, plain.bitmap.GetScanLine(y), want, 9));
        EXPECT_EQ(std::memcmp(want, managed.bitmap.GetScanLine(y), sizeof want), 0) << y;
        differs = differs || std::memcmp(want, plain.bitmap.GetScanLine(y), sizeof want) != 0;
    }
    EXPECT_TRUE(differs);
}

TEST_F(Jpeg, ScaleChoices) {
    // The page is 300 x 225.
    auto srcp = Pattern(2400 / 8, 1800 / 8);
    TIEBitmap& src = *srcp;
    TIOParams p;
    const Bytes jpg = Encode(src, p);
    // For ioJPEG_AUTOCALC w and h are the wanted size. With 38 x 38, a scale of 8 would leave only
    // 29 rows, while 4 gives 75 x 57. A target larger than the page, or one with a side of 0,
    // gives full size.
    struct Case {
        TIOJPEGScale scale;
        std::int32_t w, h;
        std::int32_t used;
    } cases[] = {{ioJPEG_FULLSIZE, 0, 0, 1},  {ioJPEG_HALF, 0, 0, 2},       {ioJPEG_EIGHTH, 0, 0, 8},
                 {ioJPEG_AUTOCALC, 38, 38, 4}, {ioJPEG_AUTOCALC, 500, 500, 1}, {ioJPEG_AUTOCALC, 0, 10, 1}};
    for (const auto& c : cases) {
        TDecoded d;
        // The scale and wanted size must be set before Decode, since the read replaces Width and
        // Height with those of the file.
        d.params.SetJPEG_Scale(c.scale);
        d.params.SetWidth(c.w);
        d.params.SetHeight(c.h);
        Decode(jpg, d);
        EXPECT_EQ(d.params.JPEG_Scale_Used(), c.used);
        // A scaled side is rounded up: 300 / 8 = 37.5 becomes 38.
        EXPECT_EQ(d.bitmap.Width(), (300 + c.used - 1) / c.used);
        // A parameters-only read reports the full size with the scale used.
        TDecoded po;
        po.params.SetJPEG_Scale(c.scale);
        po.params.SetWidth(c.w);
        po.params.SetHeight(c.h);
        Decode(jpg, po, true);
        EXPECT_EQ(po.params.Width(), 300);
        EXPECT_EQ(po.params.JPEG_Scale_Used(), c.used);
        EXPECT_TRUE(po.bitmap.IsEmpty());
    }
}

TEST_F(Jpeg, CMYKNativeInvertedOrConverted) {
    auto srcp = Pattern(11, 5);
    TIEBitmap& src = *srcp;
    TIOParams p;
    p.SetJPEG_ColorSpace(ioJPEG_CMYK);
    p.SetJPEG_Quality(100);
    const Bytes jpg = Encode(src, p);
    // All three are decoded from the same bytes, so the losses of the encoder are the same in each
    // and the inversion can be compared exactly.
    TDecoded plain, inverted, rgb;
    Decode(jpg, plain, false, true);
    Decode(jpg, inverted, false, true, true);
    // Without the native flag a CMYK file is converted to 24-bit RGB.
    Decode(jpg, rgb, false, false);
    ASSERT_EQ(plain.bitmap.PixelFormat(), ieCMYK);
    ASSERT_EQ(rgb.bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(plain.params.JPEG_ColorSpace(), ioJPEG_CMYK);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 11 * 4; ++x)
            ASSERT_EQ(inverted.bitmap.GetScanLine(y)[x], 255 - plain.bitmap.GetScanLine(y)[x]) << x << "," << y;
}

TEST_F(Jpeg, CutStreamKeepsRowsAndAborts) {
    auto srcp = Pattern(64, 64);
    TIEBitmap& src = *srcp;
    TIOParams p;
    const Bytes jpg = Encode(src, p);
    // Half of the file: the headers and some of the coded rows survive, the end marker does not.
    const Bytes cut(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 2));
    TDecoded d;
    Decode(cut, d);
    // The coder would fill the missing end with gray and only warn: the
    // page fails instead, with the whole rows before the cut.
    EXPECT_TRUE(d.aborted);
    EXPECT_GT(d.rows, 0);
    EXPECT_LT(d.rows, 64);
    // The cause names the same number of rows that the call returned.
    EXPECT_EQ(d.cause, "the data ends after " + std::to_string(d.rows) + " of 64 rows");
    EXPECT_GT(d.params.JPEG_WarningTot(), 0);
    // Asking for more rows than the image has fails after storing them all.
    TDecoded few;
    // Stopping at the row limit is not a failure: ten of the 64 rows are stored and the flag stays
    // clear.
    Decode(jpg, few, false, false, false, 10);
    EXPECT_EQ(few.rows, 10);
    EXPECT_FALSE(few.aborted);
    // A frame header whose length of 3 leaves one payload byte, too few for even the image size,
    // so the read fails before any row.
    const Bytes garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x00};
    TDecoded g;
    Decode(garbage, g);
    EXPECT_TRUE(g.aborted);
    EXPECT_EQ(g.rows, 0);
}

TEST_F(Jpeg, WriterEdges) {
    TIOParams p;
    TIEBitmap empty;
    bool aborted = false;
    // An image without pixels leaves the stream with no bytes at all, not with a bare header.
    EXPECT_TRUE(Encode(empty, p, &aborted).empty());
    EXPECT_TRUE(aborted);

    // An alpha channel is merged over white for writing, then kept.
    auto withAlphap = Pattern(7, 7);
    TIEBitmap& withAlpha = *withAlphap;
    // One byte per pixel; zero everywhere makes the whole image transparent.
    TIEBitmap* a = withAlpha.AlphaChannel();
    for (int y = 0; y < 7; ++y) std::memset(a->GetScanLine(y), 0, 7);
    // Row 3 as it was, 7 pixels of 3 bytes, to show that the merge does not stay in the caller's
    // image.
    const Bytes before(withAlpha.GetScanLine(3), withAlpha.GetScanLine(3) + 21);
    const Bytes jpg = Encode(withAlpha, p, &aborted);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(withAlpha.HasAlphaChannel());
    EXPECT_EQ(Bytes(withAlpha.GetScanLine(3), withAlpha.GetScanLine(3) + 21), before);
    TDecoded d;
    Decode(jpg, d);
    // Slightly less than 255 is allowed for JPEG loss.
    EXPECT_GE(d.bitmap.GetScanLine(3)[0], 250);  // transparent over white

    // A palette image is written from a copy; the caller's stays as it was.
    auto palp = Pattern(9, 4, ie8p);
    TIEBitmap& pal = *palp;
    Encode(pal, p, &aborted);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(pal.PixelFormat(), ie8p);

    // Gray output weighs red as red.
    TIEBitmap red(4, 4, ie24RGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) red.GetScanLine(y)[3 * x + 2] = 255;
    TIOParams g;
    g.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
    g.SetJPEG_Quality(100);
    TDecoded gd;
    // The native read keeps the single gray channel, so the weighted value can be read directly.
    Decode(Encode(red, g), gd, false, true);
    ASSERT_EQ(gd.bitmap.PixelFormat(), ie8g);
    EXPECT_NEAR(gd.bitmap.GetScanLine(2)[2], 76, 1);
}

TEST_F(Jpeg, ProfileChunksRoundTrip) {
    Bytes profile(70000);
    // i * 31 alone repeats every 256 bytes, and 32000 is a multiple of 256, so the first two
    // chunks would be equal. The i >> 9 term makes them differ, and a wrong order shows.
    for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    // An RGB profile, so that the RGB pages written below carry it.
    std::memcpy(profile.data() + 16, "RGB ", 4);
    TIOParams p;
    p.InputICCProfile().LoadFromBuffer(profile.data(), profile.size());
    // Splits the profile into APP2 markers in the list: 70000 bytes become 32000 + 32000 + 6000.
    IEJpegWriteICCProfile(p);
    const TIEMarkerList& m = p.JPEG_MarkerList();
    ASSERT_EQ(m.Count(), 3);
    const std::size_t sizes[] = {32000, 32000, 6000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.GetMarkerType(i), 0xE2);
        // The 14 extra bytes are the 12-byte identifier with its closing zero, the chunk number,
        // counted from 1, and the number of chunks.
        EXPECT_EQ(m.GetMarkerLength(i), sizes[i] + 14);
        EXPECT_EQ(m.GetMarkerData(i)[12], i + 1);
        EXPECT_EQ(m.GetMarkerData(i)[13], 3);
    }
    // Read back from chunks out of order, with a stray chunk numbered 0 and
    // a repeated one; the walk stops at the frame header.
    auto seg = [](Bytes& b, int code, const std::uint8_t* data, std::size_t n) {
        // The length field counts itself: the first chunk has 32014 bytes, so 32016 is written, as
        // 7D 10.
        const std::size_t len = n + 2;
        b.insert(b.end(), {0xFF, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(len >> 8),
                           static_cast<std::uint8_t>(len)});
        b.insert(b.end(), data, data + n);
    };
    Bytes jpg = {0xFF, 0xD8};
    Bytes zero(m.GetMarkerData(0), m.GetMarkerData(0) + 100);
    // Chunk numbers start at 1, so this one belongs nowhere and must not reach the profile.
    zero[12] = 0;
    seg(jpg, 0xE2, m.GetMarkerData(1), m.GetMarkerLength(1));
    seg(jpg, 0xE2, zero.data(), zero.size());
    // The same bytes under APP1, a marker that does not carry profile chunks.
    seg(jpg, 0xE1, zero.data(), zero.size());
    seg(jpg, 0xE2, m.GetMarkerData(0), m.GetMarkerLength(0));
    // Chunk 1 again, but cut to 200 bytes; it must neither replace the whole one nor be added to
    // it.
    seg(jpg, 0xE2, m.GetMarkerData(0), 200);
    seg(jpg, 0xE2, m.GetMarkerData(2), m.GetMarkerLength(2));
    jpg.insert(jpg.end(), {0xFF, 0xC0, 0x00, 0x02});
    TIEMemStream s(jpg.data(), static_cast<IESize>(jpg.size()));
    TIOParams r;
    IEJpegReadICCProfile(s, r);
    // The stream is left where it was, so the caller can go on to decode the page.
    EXPECT_EQ(s.Position(), 0);
    const auto raw = r.InputICCProfile().Raw();
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), profile);

    // Written by the writer and read back whole.
    auto srcp = Pattern(5, 5);
    TIEBitmap& src = *srcp;
    TIOParams w;
    w.InputICCProfile().LoadFromBuffer(profile.data(), profile.size());
    // No separate call for the profile here: the page writer makes the chunks from the parameters
    // itself.
    const Bytes written = Encode(src, w);
    TDecoded d;
    Decode(written, d, true);
    const auto back = d.params.InputICCProfile().Raw();
    EXPECT_EQ(Bytes(back.begin(), back.end()), profile);

    // An applied profile writes none and leaves the APP2 markers alone.
    TIOParams applied;
    applied.JPEG_MarkerList().AddMarker(0xE2, "x", 1);
    applied.InputICCProfile().LoadFromBuffer(profile.data(), 100);
    // Applied means that the pixels have already been converted by this profile, so embedding it
    // would make a reader convert them twice.
    applied.InputICCProfile().SetApplied(true);
    const Bytes out = Encode(src, applied);
    int app2 = 0;
    for (const auto& [code, data] : Segments(out)) app2 += code == 0xE2;
    EXPECT_EQ(app2, 1);
}

TEST(JpegInject, PlacesTheBlockAfterTheFirstAPP0OrAPP1) {
    // The pieces below are put together into input and expected output. Each length field counts
    // its own two bytes but not the marker.
    const Bytes soi = {0xFF, 0xD8};
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x07, 'J', 'F', 'I', 'F', 0};
    const Bytes oldExif = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
    // An APP1 that does not begin with the EXIF identifier, so it must be kept, and the new block
    // goes behind it.
    const Bytes xmp = {0xFF, 0xE1, 0x00, 0x05, 'h', 't', 't'};
    const Bytes dqt = {0xFF, 0xDB, 0x00, 0x03, 0x42};
    // Beyond the header the scan holds a stuffed FF 00, a restart marker, the end marker and a
    // trailing byte. All of it must be copied as it stands, not parsed as segments.
    const Bytes scan = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9, 0xAB};
    const Bytes block = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
    // 0x0A is the 8 bytes of the block plus the 2 of the length.
    const Bytes newExif = {0xFF, 0xE1, 0x00, 0x0A, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // ok is the value returned. It is false when there was no place for the block, though the file
    // is still copied whole, and when the walk meets something it cannot follow, which leaves only
    // the SOI written. An empty block just removes the old EXIF.
    struct Case {
        const char* name;
        Bytes in, block, out;
        bool ok;
    } cases[] = {
        {"JFIF and EXIF", cat({soi, app0, oldExif, dqt, scan}), block, cat({soi, app0, newExif, dqt, scan}), true},
        {"XMP only", cat({soi, xmp, dqt, scan}), block, cat({soi, xmp, newExif, dqt, scan}), true},
        {"no APP0 or APP1", cat({soi, dqt, scan}), block, cat({soi, dqt, scan}), false},
        {"no block drops the old", cat({soi, app0, oldExif, dqt, scan}), {}, cat({soi, app0, dqt, scan}), true},
        {"fill byte before a marker", cat({soi, {0xFF}, app0, dqt}), block, cat({soi}), false},
    };
    for (const auto& c : cases) {
        TIEMemStream in(c.in.data(), static_cast<IESize>(c.in.size()));
        TIEMemoryStream out;
        TProgressRec pr;
        EXPECT_EQ(IEJpegInjectEXIFBlock(in, out, c.block, pr), c.ok) << c.name;
        // The output is compared even where false is expected, since what is left in the target
        // then is fixed too.
        EXPECT_EQ(Contents(out), c.out) << c.name;
    }
}

}  // namespace
