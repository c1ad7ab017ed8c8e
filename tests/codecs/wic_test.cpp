// The imaging component's reader and writer over the JPEG and PNG stand-in:
// round trips of every layout it writes, what it tells of a stream's type,
// single frames, hostile headers, the image kept by a failed load, and the
// EXIF block put into JPEG written behind other data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/wic/iewic.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/proc/ieformatconverter.h"
#include "image/proc/ieproc.h"

namespace {

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

// Seeded bytes in every row of a bitmap of the given format.
std::unique_ptr<TIEBitmap> Pattern(std::int32_t w, std::int32_t h, TIEPixelFormat pf) {
    // The seed restarts at 777 on each call, so equal sizes and formats give identical bitmaps,
    // and a failing case repeats exactly.
    auto b = std::make_unique<TIEBitmap>(w, h, pf);
    std::uint32_t seed = 777;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = b->GetScanLine(y);
        // RowLen covers the whole row, so bits or bytes beyond the last pixel get seeded too;
        // comparisons must therefore look at pixels alone.
        for (IESize x = 0; x < b->RowLen(); ++x) {
            // Unsigned arithmetic wraps modulo 2^32 by definition. The byte comes from bits 16 to
            // 23 because the low bits of such a generator repeat quickly (bit 0 merely
            // alternates). From 777 the first byte is 228.
            seed = seed * 1103515245u + 12345u;
            row[x] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
    return b;
}

// Compares size, format and pixels, but neither palettes nor an attached alpha channel; a test
// that cares about those must check them itself.
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    // This has to come first: the loops below take their bounds from a and use them to index b.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    // One-bit rows can end inside a byte. At width 13 the byte count below would be 13 * 1 / 8 =
    // 1, leaving five pixels unchecked, so these are compared one by one.
    if (a.PixelFormat() == ie1g) {
        for (std::int32_t y = 0; y < a.Height(); ++y)
            for (std::int32_t x = 0; x < a.Width(); ++x)
                if (a.GetPixels_ie1g(x, y) != b.GetPixels_ie1g(x, y)) return false;
        return true;
    }
    // Counts only the bytes the pixels fill, so row padding cannot cause a mismatch: 13 pixels of
    // ie24RGB make 39 bytes. The product is taken in 64 bits before dividing.
    const std::size_t bytes = static_cast<std::size_t>(static_cast<std::int64_t>(a.Width()) * a.BitCount() / 8);
    for (std::int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.GetScanLine(y), b.GetScanLine(y), bytes) != 0) return false;
    return true;
}

// Writes bitmap through the component; the stream's bytes.
Bytes Write(TIEBitmap& bitmap, TIOFileTypeId type, TIOParams& params) {
    TIEMemoryStream s;
    bool aborting = false;
    TProgressRec pr;
    IEMakeEmptyProgressRec(pr, &aborting, false);
    IEWICWriteStream(s, bitmap, params, pr, type);
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void. After a
    // failure the caller still receives whatever bytes were written.
    EXPECT_FALSE(aborting) << pr.Failure.Cause;
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

// Outcome of one read, kept apart from the progress record, which ends with the call that made it.
struct TRead {
    bool aborting = false;
    std::string cause;
};

TRead Read(const Bytes& data, TIEBitmap& bitmap, TIOParams& params, bool paramsOnly = false) {
    TIEMemStream s(data.data(), static_cast<IESize>(data.size()));
    TRead r;
    TProgressRec pr;
    // The record is given the address of r.aborting, so the flag raised during the read lands
    // directly in the result.
    IEMakeEmptyProgressRec(pr, &r.aborting, false);
    // ftWICOther names no particular format, so the same call serves PNG and JPEG data and the
    // content has to decide.
    IEWICReadStream(s, ftWICOther, &bitmap, params, pr, paramsOnly);
    r.cause = pr.Failure.Cause;
    return r;
}

TEST(WIC, PNGRoundTripsEveryLayoutItWrites) {
    for (TIEPixelFormat pf : {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}) {
        auto src = Pattern(13, 7, pf);
        TIOParams wp;
        const Bytes png = Write(*src, ftPNG, wp);
        EXPECT_EQ(wp.WIC_CodecInfo().FriendlyName, "PNG Encoder");
        TIEBitmap back;
        TIOParams rp;
        // Asks for the layout stored in the file; SamePixels fails on a different pixel format
        // even when the colours agree.
        rp.SetNativePixelFormat(true);
        EXPECT_FALSE(Read(png, back, rp).aborting) << IEPixelFormatName(pf);
        EXPECT_TRUE(SamePixels(*src, back)) << IEPixelFormatName(pf);
    }
}

TEST(WIC, PNGAlphaComesBackAsChannelOrAsFourthByte) {
    auto src = Pattern(9, 5, ie24RGB);
    auto alpha = Pattern(9, 5, ie8g);
    src->AlphaChannel()->AssignImage(alpha.get());
    TIOParams wp;
    const Bytes png = Write(*src, ftPNG, wp);
    // Both modes must fill the separate alpha channel. Native mode also keeps alpha inside the
    // pixel, which makes the pixel stride 4 bytes instead of 3.
    for (bool native : {false, true}) {
        TIEBitmap back;
        TIOParams rp;
        rp.SetNativePixelFormat(native);
        ASSERT_FALSE(Read(png, back, rp).aborting);
        EXPECT_EQ(back.PixelFormat(), native ? ie32RGB : ie24RGB);
        ASSERT_TRUE(back.HasAlphaChannel());
        EXPECT_TRUE(SamePixels(*alpha, *back.AlphaChannel()));
        for (std::int32_t x = 0; x < 9; ++x) {
            // The two rows have different strides in native mode: for x = 4 the source pixel
            // starts at byte 12 and the one read back at byte 16.
            const std::uint8_t* s = src->GetScanLine(2) + 3 * x;
            const std::uint8_t* b = back.GetScanLine(2) + (native ? 4 : 3) * x;
            EXPECT_EQ(std::memcmp(s, b, 3), 0);
            if (native) {
                EXPECT_EQ(b[3], alpha->GetScanLine(2)[x]);
            }
        }
    }
}

TEST(WIC, PaletteKeepsItsColoursNativeOrNot) {
    auto src = std::make_unique<TIEBitmap>(6, 4, ie8p);
    // Entries become (0, 7, 200), (40, 7, 200), (80, 7, 200) and (120, 7, 200); only the first
    // component tells them apart.
    for (int i = 0; i < 4; ++i) src->SetPalette(i, TRGB{static_cast<std::uint8_t>(40 * i), 7, 200});
    src->SetPaletteUsed(4);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 6; ++x) src->GetScanLine(y)[x] = static_cast<std::uint8_t>((x + y) % 4);
    TIOParams wp;
    const Bytes png = Write(*src, ftPNG, wp);
    for (bool native : {false, true}) {
        TIEBitmap back;
        TIOParams rp;
        rp.SetNativePixelFormat(native);
        ASSERT_FALSE(Read(png, back, rp).aborting);
        // Indices are expanded to colours in both modes, so native does not mean ie8p here.
        ASSERT_EQ(back.PixelFormat(), ie24RGB);
        // Pixel (2, 1) holds index (2 + 1) % 4 = 3, whose first component is 40 * 3 = 120.
        const std::uint8_t* p = back.GetScanLine(1) + 3 * 2;  // index 3
        EXPECT_EQ(p[0], 120);
        EXPECT_EQ(p[1], 7);
        EXPECT_EQ(p[2], 200);
    }
}

TEST(WIC, StreamTypesByContentAndExtension) {
    auto src = Pattern(8, 8, ie24RGB);
    TIOParams wp;
    const Bytes jpeg = Write(*src, ftJPEG, wp);
    const Bytes png = Write(*src, ftPNG, wp);
    const Bytes junk(64, 'x');
    // A specific type must match the content, while ftWICOther accepts either format but not the
    // 64 junk bytes.
    struct Case {
        const Bytes* data;
        TIOFileTypeId type;
        bool yes;
    } cases[] = {{&jpeg, ftJPEG, true}, {&jpeg, ftPNG, false}, {&jpeg, ftWEBP, false}, {&jpeg, ftWICOther, true},
                 {&png, ftPNG, true},   {&png, ftJPEG, false},  {&junk, ftWICOther, false}};
    for (const Case& c : cases) {
        TIEMemStream s(c.data->data(), static_cast<IESize>(c.data->size()));
        s.Seek(0, soBeginning);
        EXPECT_EQ(IEWICCheckStream(s, c.type), c.yes) << c.type;
        // Checking a type must not consume the stream, so that a read can follow from the same
        // place.
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(WIC, OneFrameOnly) {
    auto src = Pattern(5, 3, ie24RGB);
    TIOParams wp;
    const Bytes png = Write(*src, ftPNG, wp);
    TIEBitmap back;
    TIOParams rp;
    // Indices start at 0, so 1 asks for a second frame that the file lacks. The image count is
    // still reported although the read fails.
    rp.SetImageIndex(1);
    const TRead r = Read(png, back, rp);
    EXPECT_TRUE(r.aborting);
    EXPECT_NE(r.cause.find("frame 1"), std::string::npos);
    EXPECT_EQ(rp.ImageCount(), 1);
    EXPECT_TRUE(back.IsEmpty());
}

TEST(WIC, ParametersOnlyDecodeNothing) {
    auto src = Pattern(21, 11, ie16g);
    TIOParams wp;
    // The two resolutions differ so that swapped axes would show. PNG stores whole pixels per
    // metre, and 150 dpi is about 5905.5, so getting exactly 150 back depends on rounding.
    wp.SetDpiX(150);
    wp.SetDpiY(300);
    const Bytes png = Write(*src, ftPNG, wp);
    TIEBitmap back;
    TIOParams rp;
    ASSERT_FALSE(Read(png, back, rp, true).aborting);
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(rp.Width(), 21);
    EXPECT_EQ(rp.Height(), 11);
    EXPECT_EQ(rp.BitsPerSample(), 16);
    EXPECT_EQ(rp.DpiX(), 150);
    EXPECT_EQ(rp.DpiY(), 300);
    EXPECT_EQ(rp.FileType(), ftPNG);
}

// A header that claims far more pixels than its bytes can hold fails before
// anything is allocated, and so does data cut short while decoding.
TEST(WIC, HostileAndShortData) {
    auto src = Pattern(40, 30, ie24RGB);
    TIOParams wp;
    Bytes png = Write(*src, ftPNG, wp);
    Bytes huge = png;
    // IHDR width at offset 16, height at 20 (big-endian), CRC at 29.
    const std::uint8_t big[4] = {0x00, 0x10, 0x00, 0x00};
    // The bytes read as 0x00100000 = 1048576. With both sides set to this the header claims 2^40
    // pixels. Offset 16 follows the 8-byte signature and the chunk's length and type, 4 bytes
    // each.
    std::memcpy(&huge[16], big, 4);
    std::memcpy(&huge[20], big, 4);
    TIEBitmap back;
    TIOParams rp;
    TRead r = Read(huge, back, rp);
    EXPECT_TRUE(r.aborting);
    EXPECT_FALSE(r.cause.empty());
    EXPECT_TRUE(back.IsEmpty());

    const Bytes jpeg = Write(*src, ftJPEG, wp);
    // The cast gives both list elements the same pointer type, since png is not const and jpeg is;
    // without it the list's type could not be deduced.
    for (const Bytes* full : {static_cast<const Bytes*>(&png), &jpeg}) {
        const Bytes cut(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(full->size() / 2));
        TIOParams cp;
        r = Read(cut, back, cp);
        EXPECT_TRUE(r.aborting);
        EXPECT_FALSE(r.cause.empty());
        EXPECT_TRUE(back.IsEmpty());
    }
}

// A failed load keeps the image held before; into an empty image it is the
// component's loading error.
TEST(WIC, FailedLoadKeepsTheImage) {
    auto src = Pattern(12, 9, ie24RGB);
    TIOParams wp;
    const Bytes png = Write(*src, ftPNG, wp);
    // The closing IEND chunk takes 12 bytes, so dropping 30 also damages what stands before it,
    // while the header stays intact.
    const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() - 30));
    TDirozIzIO io;
    TIEMemStream good(png.data(), static_cast<IESize>(png.size()));
    ASSERT_TRUE(io.LoadFromStreamWIC(good, ftPNG));
    TIEMemStream bad(cut.data(), static_cast<IESize>(cut.size()));
    EXPECT_FALSE(io.LoadFromStreamWIC(bad, ftPNG));
    EXPECT_FALSE(io.LastFailure().Empty());
    EXPECT_TRUE(SamePixels(*src, *io.IEBitmap()));

    TDirozIzIO empty;
    // Emptied explicitly, so there is no earlier image to fall back on and the failure is thrown
    // instead of returned as false.
    empty.IEBitmap()->FreeImage(true);
    TIEMemStream bad2(cut.data(), static_cast<IESize>(cut.size()));
    try {
        empty.LoadFromStreamWIC(bad2, ftPNG);
        ADD_FAILURE() << "no error";
    } catch (const EIEException& e) {
        // The component's loading error, with its reason.
        EXPECT_TRUE(std::string(e.what()).starts_with("WIC Loading Error: ")) << e.what();
    }
}

// JPEG written behind other bytes: they stay, and the EXIF block follows
// the first APP0; the quality is the JPEG saver's.
TEST(WIC, JpegBehindOtherDataGetsItsEXIF) {
    auto src = Pattern(16, 16, ie24RGB);
    TIOParams p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("Folio");
    TIEMemoryStream s;
    // Leaves the stream position at 6, so the JPEG must start there and the EXIF insertion must
    // count from that point, not from zero.
    s.WriteBuffer("PREFIX", 6);
    bool aborting = false;
    TProgressRec pr;
    IEMakeEmptyProgressRec(pr, &aborting, false);
    IEWICWriteStream(s, *src, p, pr, ftJPEG);
    ASSERT_FALSE(aborting) << pr.Failure.Cause;
    const std::uint8_t* m = s.Memory();
    EXPECT_EQ(std::memcmp(m, "PREFIX", 6), 0);
    ASSERT_GT(s.Size(), 40);
    EXPECT_EQ(m[6], 0xFF);
    EXPECT_EQ(m[7], 0xD8);
    EXPECT_EQ(m[9], 0xE0);
    // Skips the 6-byte prefix, the 2-byte SOI and the 2-byte APP0 marker, then the segment length,
    // which is big-endian and includes its own two bytes. A length of 16 puts APP1 at 26.
    const std::size_t app1 = 8 + 2 + ((std::size_t{m[10]} << 8) | m[11]);
    EXPECT_EQ(m[app1], 0xFF);
    EXPECT_EQ(m[app1 + 1], 0xE1);
    // The identifier follows APP1's marker and length, two bytes each.
    EXPECT_EQ(std::memcmp(m + app1 + 4, "Exif", 4), 0);

    // The prefix is cut off because Read starts at the first byte it is given.
    const Bytes jpeg(m + 6, m + s.Size());
    TIEBitmap back;
    TIOParams rp;
    ASSERT_FALSE(Read(jpeg, back, rp).aborting);
    EXPECT_EQ(rp.EXIF_Make(), "Folio");
    EXPECT_EQ(rp.WIC_CodecInfo().FriendlyName, "JPEG Decoder");
}

TEST(WIC, SwitchedOffReadsAndWritesNothing) {
    auto& settings = IEGlobalSettings();
    // The settings are shared by the whole process, so the function is saved here and put back
    // right after the write, before other tests can see it missing.
    const TIEWICAvailableFunc saved = settings.WICAvailableFunc();
    settings.SetWICAvailableFunc(nullptr);
    auto src = Pattern(4, 4, ie24RGB);
    TIEMemoryStream s;
    bool aborting = false;
    TProgressRec pr;
    IEMakeEmptyProgressRec(pr, &aborting, false);
    TIOParams p;
    IEWICWriteStream(s, *src, p, pr, ftPNG);
    settings.SetWICAvailableFunc(saved);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(s.Size(), 0);
}

}  // namespace

using namespace ie;

// The processor's pixel-format conversions reach the component's converter
// once the engine has started.
TEST(WIC, ProcessorConvertsThroughTheComponent) {
    ASSERT_NE(IEFormatConverter(), nullptr);
    // Left half black, right half white, in both rows: the values lie at the extremes, and the
    // checks below take one pixel from each half and each row.
    TIEBitmap b(8, 2, ie24RGB);
    for (int x = 0; x < 8; ++x) {
        const std::uint8_t v = x < 4 ? 0 : 255;
        b.SetPixels_ie24RGB(x, 0, IEMakeRGB(v, v, v));
        b.SetPixels_ie24RGB(x, 1, IEMakeRGB(v, v, v));
    }
    TDirozIzProc proc;
    // The processor works on b itself, so the new format and pixels are read from b after the
    // conversion.
    proc.SetAttachedIEBitmap(&b);
    ASSERT_TRUE(proc.ConvertTo(ie1g, ieptFixedBW, iedtSolid));
    ASSERT_EQ(b.PixelFormat(), ie1g);
    EXPECT_FALSE(b.GetPixels_ie1g(0, 0));
    EXPECT_TRUE(b.GetPixels_ie1g(7, 1));
}
