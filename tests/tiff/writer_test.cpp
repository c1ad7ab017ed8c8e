// The TIFF page writer: stored forms it chooses, tags, placement of pages
// in new and existing files, failures; page deletion and content tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <memory>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/ietiffifd.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffcontent.h"
#include "image/formats/tiff/ietiffpages.h"
#include "image/formats/tiff/ietiffread.h"
#include "image/formats/tiff/ietiffwrite.h"

namespace ie {
namespace {

// Pairs the value IETIFFWriteImage returns with the abort flag it raises through the progress
// record. Both are needed to judge a write: one cut short can still return 1, so the value alone
// does not prove success.
struct WriteResult {
    std::int32_t result = 0;
    bool aborting = false;
};

// Writes at the stream's present position without rewinding, so a caller that inserts into an
// existing file seeks to 0 first. With ins set the page joins the file's chain, otherwise a new
// file is begun. A null bmp writes a directory without an image. The parameters go by reference
// because the writer may change them.
WriteResult Write(TIEStream& s, bool ins, TIEBitmap* bmp, TIOParams& p) {
    WriteResult r;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &r.aborting, true);
    r.result = IETIFFWriteImage(s, ins, bmp, p, progress);
    return r;
}

// Rewinds the stream and opens the directory at index, storing the number of pages in count when
// that is given. A failed open is only recorded as a test failure and the reader is still
// returned, since ASSERT macros cannot be used in a function that returns a value. The reader
// works on the stream, which has to outlive it.
std::unique_ptr<TIETIFFIFDReader> Page(TIEStream& s, std::int32_t index, std::int32_t* count = nullptr) {
    auto r = std::make_unique<TIETIFFIFDReader>();
    std::int32_t n = 0;
    s.SetPosition(0);
    EXPECT_TRUE(IETIFFOpenIFDReader(s, n, index, *r));
    if (count) *count = n;
    return r;
}

// Fills an image with repeatable noise from a linear congruential generator, so equal arguments
// give equal images. The noise compresses poorly, which the tests with a limited stream count on.
// Whole rows of RowLen() bytes are filled, whatever the pixel format.
std::unique_ptr<TIEBitmap> Pattern(std::int32_t w, std::int32_t h, TIEPixelFormat pf, std::uint32_t seed = 7) {
    auto b = std::make_unique<TIEBitmap>(w, h, pf);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = b->GetScanLine(y);
        for (IESize i = 0; i < b->RowLen(); ++i) {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 23 are taken because the low bits of a generator modulo 2^32 repeat after
            // short periods. From seed 7 the first state is 3429651764, and the first byte is 108.
            row[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
    return b;
}

// Sets the four parameters that ask for a stored form. The writer may store another one, and spp
// does not count alpha: a request for 3 samples on an image with alpha is stored with 4.
void Request(TIOParams& p, std::int32_t spp, std::int32_t bps, TIOTIFFPhotometInterpret pi, TIOTIFFCompression c) {
    p.SetSamplesPerPixel(spp);
    p.SetBitsPerSample(bps);
    p.SetTIFF_PhotometInterpret(pi);
    p.SetTIFF_Compression(c);
}

// Gives -1 when the directory has no such tag, so an expected -1 in these tests means that the tag
// must be absent.
std::int64_t Tag(TIETIFFIFDReader& r, std::uint16_t tag, std::int64_t idx = 0) { return r.ReadInteger(tag, idx, -1); }

// Asks for black-is-zero with G4 and expects compression 4 with photometric 0 (white is zero),
// fill order 1 and one plane. The second half asks for the reverse with LZW and gets photometric
// 1, so for bilevel pages the compression decides the polarity and the request does not.
TEST(TIFFWriter, FaxPageIsStoredWhiteIsZeroFromACopy) {
    auto bmp = Pattern(40, 9, ie1g);
    // Turning the polarity means inverting bits, so the first row is saved here to show later that
    // the inversion was not done in the caller's bitmap.
    const std::vector<std::uint8_t> before(bmp->GetScanLine(0), bmp->GetScanLine(0) + bmp->RowLen());
    TIOParams p;
    Request(p, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_G4FAX);
    TIEMemoryStream s;
    ASSERT_FALSE(Write(s, false, bmp.get(), p).aborting);
    auto r = Page(s, 0);
    EXPECT_EQ(Tag(*r, 259), 4);
    EXPECT_EQ(Tag(*r, 262), 0);
    EXPECT_EQ(Tag(*r, 266), 1);
    EXPECT_EQ(Tag(*r, 284), 1);
    EXPECT_LT(r->FindTAG(292), 0) << "T4Options belongs to G3 pages";
    EXPECT_EQ(Tag(*r, 293), 0);
    EXPECT_EQ(Tag(*r, 327), 0);
    EXPECT_EQ(std::memcmp(before.data(), bmp->GetScanLine(0), before.size()), 0) << "the caller's image changed";

    // LZW on one-bit samples gets neither a predictor (317) nor a fill order (266), although LZW
    // on 8-bit colour does get a predictor.
    TIOParams q;
    Request(q, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_LZW);
    TIEMemoryStream t;
    Write(t, false, bmp.get(), q);
    auto l = Page(t, 0);
    EXPECT_EQ(Tag(*l, 259), 5);
    EXPECT_EQ(Tag(*l, 262), 1);
    EXPECT_LT(l->FindTAG(317), 0);
    EXPECT_LT(l->FindTAG(266), 0);
}

// One request and the page expected from it. In the tag fields -1 means absent. bitsCount is how
// many values tag 258 holds and bits0 is the first of them. colorMapCount is the length of tag
// 320, three values for each palette entry: 3 * 256 = 768 at 8 bits, 3 * 16 = 48 at 4 bits.
// writtenBack is the compression left in the parameters, which can differ from the one stored.
struct FormCase {
    const char* name;
    TIEPixelFormat pf;
    bool alpha;
    std::int32_t spp, bps;
    TIOTIFFPhotometInterpret pi;
    TIOTIFFCompression comp;
    std::int64_t tag259, tag262, tag277, bitsCount, bits0, tag317, tag338, colorMapCount;
    TIOTIFFCompression writtenBack;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class StoredForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(StoredForm, TagsAndParametersWrittenBack) {
    const FormCase& c = GetParam();
    auto bmp = Pattern(23, 11, c.pf);
    // The alpha is partly transparent and its full flag is cleared, so it cannot pass for an
    // opaque channel that could be dropped. These cases expect one extra sample, marked 2
    // (unassociated alpha) in tag 338; the others expect no tag 338.
    if (c.alpha) {
        TIEBitmap* a = bmp->AlphaChannel();
        a->Fill(100.0);
        a->SetFull(false);
    }
    TIOParams p;
    Request(p, c.spp, c.bps, c.pi, c.comp);
    TIEMemoryStream s;
    ASSERT_FALSE(Write(s, false, bmp.get(), p).aborting);
    auto r = Page(s, 0);
    EXPECT_EQ(Tag(*r, 259), c.tag259);
    EXPECT_EQ(Tag(*r, 262), c.tag262);
    EXPECT_EQ(Tag(*r, 277), c.tag277);
    EXPECT_EQ(r->GetDataNum(r->FindTAG(258)), c.bitsCount);
    EXPECT_EQ(Tag(*r, 258), c.bits0);
    EXPECT_EQ(Tag(*r, 317), c.tag317);
    EXPECT_EQ(Tag(*r, 338), c.tag338);
    // FindTAG gives a negative index for a missing tag, which must not reach GetDataNum, so
    // absence is turned into -1 here.
    const std::int32_t cm = r->FindTAG(320);
    EXPECT_EQ(cm < 0 ? -1 : r->GetDataNum(cm), c.colorMapCount);
    // Checked apart from tag 259 because the two can disagree: colour asked with G4 is stored
    // uncompressed, yet the parameters still say G4.
    EXPECT_EQ(p.TIFF_Compression(), c.writtenBack);
}

// The rows pin how the choices interact. Predictor 2 appears only for 8-bit LZW colour without
// alpha; 16-bit samples and alpha both turn it off. Deflate is stored as 32946 for RGB but dropped
// for a palette, where ZIP is kept. A palette request on an image with alpha becomes uncompressed
// RGBA. The case name becomes the test's suffix, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    TIFFWriter, StoredForm,
    ::testing::Values(
        FormCase{"ColourWithFaxIsUncompressedRGB", ie24RGB, false, 3, 8, ioTIFF_RGB, ioTIFF_G4FAX, 1, 2, 3, 3, 8, -1,
                 -1, -1, ioTIFF_G4FAX},
        FormCase{"LZWColourIsPredicted", ie24RGB, false, 3, 8, ioTIFF_RGB, ioTIFF_LZW, 5, 2, 3, 3, 8, 2, -1, -1,
                 ioTIFF_LZW},
        FormCase{"PaletteWithDeflateIsUncompressed", ie24RGB, false, 1, 8, ioTIFF_RGBPALETTE, ioTIFF_DEFLATE, 1, 3, 1,
                 1, 8, -1, -1, 768, ioTIFF_UNCOMPRESSED},
        FormCase{"PaletteWithZipKeepsZip", ie24RGB, false, 1, 8, ioTIFF_RGBPALETTE, ioTIFF_ZIP, 32946, 3, 1, 1, 8, -1,
                 -1, 768, ioTIFF_ZIP},
        FormCase{"FourBitPalette", ie24RGB, false, 1, 4, ioTIFF_RGBPALETTE, ioTIFF_PACKBITS, 32773, 3, 1, 1, 4, -1,
                 -1, 48, ioTIFF_PACKBITS},
        FormCase{"SixteenBitColour", ie48RGB, false, 3, 16, ioTIFF_RGB, ioTIFF_LZW, 5, 2, 3, 3, 16, -1, -1, -1,
                 ioTIFF_LZW},
        FormCase{"AlphaIsUnassociatedWithoutPredictor", ie24RGB, true, 3, 8, ioTIFF_RGB, ioTIFF_LZW, 5, 2, 4, 4, 8,
                 -1, 2, -1, ioTIFF_LZW},
        FormCase{"AlphaWithDeflate", ie24RGB, true, 3, 8, ioTIFF_RGB, ioTIFF_DEFLATE, 32946, 2, 4, 4, 8, -1, 2, -1,
                 ioTIFF_DEFLATE},
        FormCase{"FaxOnColourFallsBackToUncompressedKeepingAlpha", ie24RGB, true, 3, 8, ioTIFF_RGB, ioTIFF_G3FAX2D, 1, 2, 4, 4, 8, -1, 2, -1,
                 ioTIFF_G3FAX2D},
        FormCase{"CMYKAlphaFollowsInk", ieCMYK, true, 4, 8, ioTIFF_CMYK, ioTIFF_PACKBITS, 32773, 5, 5, 5, 8, -1, 2, -1,
                 ioTIFF_PACKBITS},
        FormCase{"PaletteRequestWithAlphaBecomesRGBA", ie24RGB, true, 1, 8, ioTIFF_RGBPALETTE, ioTIFF_LZW, 1, 2, 4, 4,
                 8, -1, 2, -1, ioTIFF_UNCOMPRESSED},
        FormCase{"GrayAskedAsColourIsColour", ie8g, false, 3, 8, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, 1, 2, 3, 3, 8, -1,
                 -1, -1, ioTIFF_UNCOMPRESSED},
        FormCase{"SixteenBitGray", ie16g, false, 1, 16, ioTIFF_BLACKISZERO, ioTIFF_ZIP, 32946, 1, 1, 1, 16, -1, -1,
                 -1, ioTIFF_ZIP}),
    [](const auto& info) { return std::string(info.param.name); });

// The image holds exactly two colours and neither is pure black or white, so the writer has to
// decide which becomes black. At 16 pixels a row fills two bytes and leaves no padding bits to
// allow for.
TEST(TIFFWriter, TwoColourPageAskedBilevelStoresTheDarkerColourAsBlack) {
    TIEBitmap bmp(16, 2, ie24RGB);
    for (std::int32_t x = 0; x < 16; ++x)
        for (std::int32_t y = 0; y < 2; ++y)
            bmp.SetPixels_ie24RGB(x, y, x < 4 ? TRGB{0, 0, 200} : TRGB{250, 240, 230});  // red first, then pale
    TIOParams p;
    Request(p, 1, 1, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED);
    TIEMemoryStream s;
    Write(s, false, &bmp, p);
    auto r = Page(s, 0);
    EXPECT_EQ(Tag(*r, 258), 1);
    EXPECT_EQ(Tag(*r, 262), 1);
    std::uint8_t row[2];
    // Tag 273 holds the offset of the first strip. The page is uncompressed, so the bytes there
    // are the packed pixels themselves.
    s.SetPosition(Tag(*r, 273));
    s.ReadBuffer(row, 2);
    // The leftmost pixel is the highest bit, and with photometric 1 a zero bit is black: four dark
    // pixels followed by four light ones give 0000 1111.
    EXPECT_EQ(row[0], 0x0F);  // four dark pixels, then light
    EXPECT_EQ(row[1], 0xFF);
}

// The requested count only sets the rows per strip, by whole division: 10 rows / 3 strips = 3
// rows. The strips then hold 3, 3, 3 and 1 rows, so the file gets 4 strips and not the 3 asked
// for. The offsets (273) and byte counts (279) must agree on that number.
TEST(TIFFWriter, StripCountGivesRowsPerStripAndARemainder) {
    auto bmp = Pattern(5, 10, ie8g);
    TIOParams p;
    Request(p, 1, 8, ioTIFF_BLACKISZERO, ioTIFF_PACKBITS);
    p.SetTIFF_StripCount(3);
    TIEMemoryStream s;
    Write(s, false, bmp.get(), p);
    auto r = Page(s, 0);
    EXPECT_EQ(Tag(*r, 278), 3);
    EXPECT_EQ(r->GetDataNum(r->FindTAG(273)), 4);
    EXPECT_EQ(r->GetDataNum(r->FindTAG(279)), 4);
}

TEST(TIFFWriter, PageNumberTag) {
    const struct {
        std::int32_t number, count;
        // A page number of -1 leaves the tag out, so both values read as -1. Number 0 is a real
        // page and is written. With a count of -1 the second value is stored in 16 bits and reads
        // back as 65535.
        std::int64_t first, second;
    } cases[] = {{-1, -1, -1, -1}, {0, -1, 0, 65535}, {2, 7, 2, 7}};
    for (const auto& c : cases) {
        auto bmp = Pattern(3, 3, ie8g);
        TIOParams p;
        Request(p, 1, 8, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED);
        p.SetTIFF_PageNumber(c.number);
        p.SetTIFF_PageCount(c.count);
        TIEMemoryStream s;
        Write(s, false, bmp.get(), p);
        auto r = Page(s, 0);
        EXPECT_EQ(Tag(*r, 297, 0), c.first) << c.number << "," << c.count;
        EXPECT_EQ(Tag(*r, 297, 1), c.second) << c.number << "," << c.count;
    }
}

// A three-page file whose pages are 1, 2 and 3 pixels wide.
void ThreePages(TIEStream& s) {
    // The first pass starts a new file and the later ones insert at index i, which is the end of
    // the chain at that moment. The width identifies a page in the tests that move or delete
    // pages.
    for (std::int32_t i = 0; i < 3; ++i) {
        auto bmp = Pattern(i + 1, 4, ie8g);
        TIOParams p;
        Request(p, 1, 8, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED);
        p.SetTIFF_ImageIndex(i);
        s.SetPosition(0);
        const WriteResult w = Write(s, i > 0, bmp.get(), p);
        // The value returned is the number of pages now in the file. A failed ASSERT leaves only
        // this helper, and the calling test goes on with whatever was written.
        ASSERT_EQ(w.result, i + 1);
        ASSERT_FALSE(w.aborting);
    }
}

// The new page is 9 pixels wide, a width no other page has, so the list of widths shows the order
// of the chain. Index 3 equals the number of pages and appends; index 10 lies past the end and
// appends too.
TEST(TIFFWriter, InsertingPlacesThePageByIndex) {
    const struct {
        std::int32_t index;
        std::vector<std::int64_t> widths;
    } cases[] = {{0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}}, {3, {1, 2, 3, 9}}, {10, {1, 2, 3, 9}}};
    for (const auto& c : cases) {
        TIEMemoryStream s;
        ThreePages(s);
        auto bmp = Pattern(9, 4, ie24RGB);
        TIOParams p;
        p.SetTIFF_ImageIndex(c.index);
        s.SetPosition(0);
        const WriteResult w = Write(s, true, bmp.get(), p);
        EXPECT_EQ(w.result, 4);
        std::int32_t count = 0;
        // Only the count is wanted here; the reader is dropped at once.
        Page(s, 0, &count);
        ASSERT_EQ(count, 4);
        for (std::int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Tag(*Page(s, i), 256), c.widths[static_cast<std::size_t>(i)]) << "index " << c.index;
    }
}

// The 16 bytes form a big-endian header whose first directory, at offset 8, has no entries and no
// successor. Inserting into it must return 0 and raise the abort flag without adding a byte.
TEST(TIFFWriter, BigEndianFilesRefusePages) {
    TIEMemoryStream s;
    const std::uint8_t mm[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    s.WriteBuffer(mm, sizeof mm);
    auto bmp = Pattern(4, 4, ie24RGB);
    TIOParams p;
    s.SetPosition(0);
    const WriteResult w = Write(s, true, bmp.get(), p);
    EXPECT_EQ(w.result, 0);
    EXPECT_TRUE(w.aborting);
    EXPECT_EQ(s.Size(), static_cast<IESize>(sizeof mm));
}

// A stream that takes only so many bytes.
class TLimitedStream final : public TIEStream {
public:
    // The limit is a position in the stream and not a total of bytes written, so rewriting data
    // below it still succeeds after the stream has run full. The memory stream and the limit are
    // public so that a test can inspect the bytes and move the limit between writes.
    explicit TLimitedStream(IESize limit) : fLimit(limit) {}
    IESize Read(void* b, IESize n) override { return fMem.Read(b, n); }
    IESize Write(const void* b, IESize n) override {
        // With a limit of 5000 and the position at 4990, a write of 20 bytes stores 10 and returns
        // 10. The lower bound of 0 matters once the position lies beyond the limit, where the
        // difference would be a negative length.
        const IESize room = std::max<IESize>(0, fLimit - fMem.Position());
        return fMem.Write(b, std::min(n, room));
    }
    IESize Seek(IESize o, TSeekOrigin origin) override { return fMem.Seek(o, origin); }
    IESize GetSize() override { return fMem.Size(); }
    TIEMemoryStream fMem;
    IESize fLimit;
};

// The image has 200 * 200 * 3 = 120000 bytes of noise against room for 5000, so the write fails
// among the pixels. The return value is 1 even so, and only the abort flag reports the failure.
TEST(TIFFWriter, ShortWriteAbortsWithoutADirectory) {
    auto bmp = Pattern(200, 200, ie24RGB);
    TIOParams p;
    TLimitedStream s(5000);
    const WriteResult w = Write(s, false, bmp.get(), p);
    EXPECT_TRUE(w.aborting);
    EXPECT_EQ(w.result, 1);
    // Zeroed first, so the comparison is also well defined if fewer than four bytes were stored.
    // The stream would still accept a header at offset 0, so its absence is the writer's doing and
    // not the limit's.
    std::uint8_t h[4] = {};
    s.fMem.SetPosition(0);
    s.fMem.Read(h, 4);
    EXPECT_NE(std::memcmp(h, "II*", 3), 0) << "a header was written for a page without directory";

    // Appending that fails leaves the pages that were there linked as before.
    TLimitedStream t(1 << 30);
    // The limit is wide open while the three pages are built, then lowered to 3000 bytes past
    // their end so that only the insertion fails. Index 0 is the hardest place: the new page would
    // become the head of the chain, and linking it too early could lose all three old pages.
    ThreePages(t);
    t.fLimit = t.Size() + 3000;
    TIOParams q;
    q.SetTIFF_ImageIndex(0);
    t.SetPosition(0);
    EXPECT_TRUE(Write(t, true, bmp.get(), q).aborting);
    t.SetPosition(0);
    EXPECT_EQ(IETIFFCountPages(t), 3);
}

// LZW strips coded on several threads make the same file as one thread,
// for every stored form whose rows may be built on threads and for those
// that are not (they stay on one thread); a short write still aborts.
TEST(TIFFWriter, LZWStripsOnThreadsMatchOneThread) {
    struct Case {
        TIEPixelFormat pf;
        std::int32_t spp, bps;
        TIOTIFFPhotometInterpret pi;
        bool alpha;
    };
    const Case cases[] = {
        {ie8g, 1, 8, ioTIFF_BLACKISZERO, false}, {ie24RGB, 3, 8, ioTIFF_RGB, false},
        {ie24RGB, 3, 8, ioTIFF_RGB, true},       {ie48RGB, 3, 16, ioTIFF_RGB, false},
        {ie16g, 1, 16, ioTIFF_BLACKISZERO, false}, {ieCMYK, 4, 8, ioTIFF_CMYK, false},
        {ie24RGB, 4, 8, ioTIFF_CMYK, false},
    };
    // These settings are global to the process, so their values are kept here and put back after
    // each write to leave other tests unaffected.
    auto& g = IEGlobalSettings();
    const std::int32_t savedThreads = g.ImageProcMaxThreads();
    const auto savedMin = g.ImageProcThreadsMinSize();
    // Builds its own bitmap from a fixed seed on every call, so the runs with one and with four
    // threads start from equal pixels and equal parameters.
    const auto save = [&](const Case& c, std::int32_t threads, TIEStream& s) {
        auto bmp = Pattern(301, 97, c.pf, 11);
        if (c.alpha) {
            TIEBitmap* a = bmp->AlphaChannel();
            // A diagonal ramp that wraps at 256: the far corner, 300 + 96 = 396, is stored as 140.
            // Neighbouring pixels and rows differ, so rows mixed up between threads would show in
            // the alpha as well.
            for (std::int32_t y = 0; y < a->Height(); ++y)
                for (std::int32_t x = 0; x < a->Width(); ++x) a->GetScanLine(y)[x] = static_cast<std::uint8_t>(x + y);
        }
        TIOParams p;
        Request(p, c.spp, c.bps, c.pi, ioTIFF_LZW);
        p.SetTIFF_StripCount(9);
        g.SetImageProcMaxThreads(threads);
        // The least image size for threading is lowered to 1, so that an image of 301 x 97 is not
        // kept on one thread for being small.
        g.SetImageProcThreadsMinSize(1);
        const WriteResult w = Write(s, false, bmp.get(), p);
        // Put back before the result is returned, so a failing ASSERT in the caller cannot leave
        // the changed settings behind.
        g.SetImageProcMaxThreads(savedThreads);
        g.SetImageProcThreadsMinSize(savedMin);
        return w;
    };
    for (const Case& c : cases) {
        TIEMemoryStream one, many;
        ASSERT_FALSE(save(c, 1, one).aborting);
        ASSERT_FALSE(save(c, 4, many).aborting);
        // This has to be an ASSERT, since the comparison below reads one.Size() bytes from both
        // buffers and would run past a shorter second one.
        ASSERT_EQ(one.Size(), many.Size()) << static_cast<int>(c.pf) << " " << static_cast<int>(c.pi);
        EXPECT_EQ(std::memcmp(one.Memory(), many.Memory(), static_cast<std::size_t>(one.Size())), 0) << static_cast<int>(c.pf) << " " << static_cast<int>(c.pi);
        auto r = Page(many, 0);
        EXPECT_EQ(Tag(*r, 259), 5);
        // 97 rows / 9 strips asked = 10 rows per strip, which makes nine full strips and one of 7
        // rows. With ten strips there is work to share among four threads.
        EXPECT_EQ(r->GetDataNum(r->FindTAG(273)), 10);
    }
    // The RGB case has 301 * 97 * 3 = 87591 bytes of noise, far more than fits in 4000, so the
    // stream runs full while strips are being coded on threads.
    TLimitedStream cut(4000);
    EXPECT_TRUE(save(cases[1], 4, cut).aborting);
}

TEST(TIFFWriter, DirectoryWithoutImageComesFirstWithItsValuesAfterIt) {
    TIOParams p;
    p.SetDpiX(150);
    p.SetDpiY(75);
    p.SetTIFF_ImageDescription("a page without pixels");
    TIEMemoryStream s;
    Write(s, false, nullptr, p);
    auto r = Page(s, 0);
    // Offset 8 is directly after the header. With no strips to write, the directory comes first
    // and the resolution and description values follow it.
    EXPECT_EQ(r->LoadedOffset(), 8u);
    EXPECT_DOUBLE_EQ(r->ReadRational(282, 0, 0), 150);
    EXPECT_DOUBLE_EQ(r->ReadRational(283, 0, 0), 75);
    EXPECT_EQ(r->ReadString(270, true), "a page without pixels");
    EXPECT_LT(r->FindTAG(256), 0);
}

// Opens the directory that a pointer tag of parent refers to, such as 34665 for EXIF or 34853 for
// GPS. The reader gets its stream by hand because ReadIFD is called directly. A missing tag gives
// offset 0, where the file header lies and no directory can be.
std::unique_ptr<TIETIFFIFDReader> SubIFD(TIEStream& s, TIETIFFIFDReader& parent, std::uint16_t tag) {
    auto r = std::make_unique<TIETIFFIFDReader>();
    r->Stream = &s;
    std::int32_t n = 0;
    EXPECT_TRUE(r->ReadIFD(0, static_cast<std::uint64_t>(parent.ReadInteger(tag, 0, 0)), n));
    return r;
}

// Only the EXIF flag is set and every field keeps its reset value. The page then gets orientation
// 1 and resolution unit 2 (inch), but no resolution and no GPS pointer, as there is nothing to put
// in them.
TEST(TIFFWriter, ExifDataWithResetFieldsWritesTheMinimalDirectories) {
    auto bmp = Pattern(3, 3, ie8g);
    TIOParams p;
    p.SetEXIF_HasEXIFData(true);
    Request(p, 1, 8, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED);
    TIEMemoryStream s;
    Write(s, false, bmp.get(), p);
    auto r = Page(s, 0);
    EXPECT_EQ(Tag(*r, 274), 1);
    EXPECT_EQ(Tag(*r, 296), 2);
    EXPECT_LT(r->FindTAG(282), 0);
    EXPECT_LT(r->FindTAG(34853), 0);
    auto ex = SubIFD(s, *r, 34665);
    // What EXIF requires of every EXIF directory, and nothing else.
    ASSERT_EQ(ex->NumTags, 3);
    EXPECT_EQ(ex->Entries()[0].IdTag, 36864);
    // An empty version is written as the version of the fields written.
    EXPECT_EQ(ex->Entries()[0].DataNum, 4u);
    EXPECT_EQ(ex->GetDataType(0), IETIFF_UNDEFINED);
    EXPECT_EQ(ex->ReadString(40960, false), "0100");
    EXPECT_EQ(ex->ReadInteger(40961, 0, 0), 1) << "a page of no given colour space is sRGB";
}

// Listed values other than 1 come out as 0xFFFF, the EXIF code for uncalibrated: 2 is written as
// 0xFFFF. A colour space that was never set becomes 1. Each case is written both as a page and as
// a block without a bitmap, since only the block carries the pixel dimensions.
TEST(TIFFWriter, ExifColorSpaceAndJPEGOnlyFields) {
    auto bmp = Pattern(3, 3, ie8g);
    struct Case {
        std::int32_t Given;  // -1: not listed
        std::int64_t Written;
    } cases[] = {{-1, 1}, {1, 1}, {0xFFFF, 0xFFFF}, {2, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Given);
        TIOParams p;
        p.SetEXIF_HasEXIFData(true);
        p.SetEXIF_ExifImageWidth(3);
        p.SetEXIF_ExifImageHeight(3);
        if (c.Given != -1) p.SetEXIF_ColorSpace(c.Given);
        Request(p, 1, 8, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED);
        TIEMemoryStream page, block;
        Write(page, false, bmp.get(), p);
        Write(block, false, nullptr, p);
        // The parent reader is a temporary that lives until the end of this statement. That is
        // long enough, because SubIFD takes only an offset from it and the new reader refers to
        // the stream.
        auto pageExif = SubIFD(page, *Page(page, 0), 34665);
        auto blockExif = SubIFD(block, *Page(block, 0), 34665);
        EXPECT_EQ(pageExif->ReadInteger(40961, 0, 0), c.Written);
        EXPECT_EQ(blockExif->ReadInteger(40961, 0, 0), c.Written);
        // The pixel dimensions are JPEG fields: a TIFF page has its own.
        EXPECT_LT(pageExif->FindTAG(40962), 0);
        EXPECT_EQ(blockExif->ReadInteger(40962, 0, 0), 3);
    }
}

TEST(TIFFWriter, VersionFieldsAreFourUndefinedBytes) {
    auto bmp = Pattern(3, 3, ie8g);
    TIOParams p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_ExifVersion("0230");
    p.SetEXIF_FlashPixVersion("0100");
    p.SetEXIF_InteropIndex("R98");
    p.SetEXIF_InteropVersion("0100");
    Request(p, 1, 8, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED);
    TIEMemoryStream s;
    Write(s, false, bmp.get(), p);
    auto r = Page(s, 0);
    auto ex = SubIFD(s, *r, 34665);
    // The Interoperability directory goes into EXIF blocks (written without
    // a bitmap), never into a TIFF page, whose readers do not know it.
    EXPECT_LT(ex->FindTAG(40965), 0);
    TIEMemoryStream block;
    Write(block, false, nullptr, p);
    auto blockMain = Page(block, 0);
    auto blockExif = SubIFD(block, *blockMain, 34665);
    auto interop = SubIFD(block, *blockExif, 40965);
    // Each row names its directory because tag numbers mean something only within one: tag 2 is
    // the version in the Interoperability directory. The EXIF directory is the page's, the
    // Interoperability one the block's.
    const struct {
        TIETIFFIFDReader* dir;
        std::uint16_t tag;
        const char* text;
    } cases[] = {{ex.get(), 36864, "0230"}, {ex.get(), 40960, "0100"}, {interop.get(), 2, "0100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::int32_t t = c.dir->FindTAG(c.tag);
        ASSERT_GE(t, 0);
        EXPECT_EQ(c.dir->GetDataType(t), IETIFF_UNDEFINED);
        EXPECT_EQ(c.dir->GetDataNum(t), 4);
        EXPECT_EQ(c.dir->ReadString(c.tag, false), c.text);
    }
    // Read back into parameters unchanged.
    s.SetPosition(0);
    TIEBitmap back;
    TIOParams q;
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, true);
    std::int32_t pages = 0;
    ASSERT_TRUE(IETIFFReadImage(&back, s, pages, q, progress, false, nullptr, true, false, false, false));
    EXPECT_EQ(q.EXIF_ExifVersion(), "0230");
    EXPECT_EQ(q.EXIF_FlashPixVersion(), "0100");
}

// The bias is negative and needs a signed rational, while the exposure time is an unsigned one.
// Since -1/3 is stored as a fraction of integers, it is compared with a tolerance. Only index 0 of
// the ISO ratings is set, so just one value is written.
TEST(TIFFWriter, ExifValuesTypesAndGPS) {
    auto bmp = Pattern(3, 3, ie8g);
    TIOParams p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_ExposureBiasValue(-1.0 / 3);
    p.SetEXIF_ExposureTime(1.0 / 250);
    p.SetEXIF_ISOSpeedRatings(0, 100);
    p.SetEXIF_Make("Foldcam");
    p.SetEXIF_GPSVersionID("2.2.0.0");
    p.SetEXIF_UserComment("hi");
    p.SetDpi(300);
    TIEMemoryStream s;
    Write(s, false, bmp.get(), p);
    auto r = Page(s, 0);
    EXPECT_EQ(r->ReadString(271, true), "Foldcam");
    EXPECT_DOUBLE_EQ(r->ReadRational(282, 0, 0), 300);
    auto ex = SubIFD(s, *r, 34665);
    const std::int32_t bias = ex->FindTAG(37380);
    ASSERT_GE(bias, 0);
    EXPECT_EQ(ex->GetDataType(bias), IETIFF_SRATIONAL);
    EXPECT_NEAR(ex->ReadRational(37380, 0, 0), -1.0 / 3, 1e-6);
    EXPECT_EQ(ex->GetDataType(ex->FindTAG(33434)), IETIFF_RATIONAL);
    EXPECT_EQ(ex->GetDataNum(ex->FindTAG(34855)), 1);
    EXPECT_EQ(ex->ReadInteger(34855, 0, 0), 100);
    EXPECT_EQ(ex->GetDataNum(ex->FindTAG(37510)), 14);  // "UNICODE\0", two UTF-16 units, two zero bytes
    auto gps = SubIFD(s, *r, 34853);
    std::vector<std::uint16_t> tags;
    for (const auto& e : gps->Entries()) tags.push_back(e.IdTag);
    // Only the version: the time stamp, status, measure mode and precision
    // hold their reset values, so nothing is written for them.
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(gps->ReadInteger(0, 1, -1), 2);
}

// The return value is the number of pages left. An empty list keeps all 3, and removing page 1
// leaves widths 1 and 3. Indexes past the end are ignored, so asking for 5 and 7 still gives 2.
// Data that are not TIFF give 0 and stay at their 22 bytes.
TEST(TIFFPages, DeletionKeepsByteOrderAndCountsPagesKept) {
    TIEMemoryStream s;
    ThreePages(s);
    s.SetPosition(0);
    const std::int32_t none = IETIFFDeletePages(s, nullptr, 0);
    EXPECT_EQ(none, 3);
    s.SetPosition(0);
    EXPECT_EQ(IETIFFDeletePage(s, 1), 2);
    EXPECT_EQ(Tag(*Page(s, 1), 256), 3);
    const std::int32_t missing[] = {5, 7};
    s.SetPosition(0);
    EXPECT_EQ(IETIFFDeletePages(s, missing, 2), 2);

    TIEMemoryStream junk;
    junk.WriteBuffer("not a tiff file at all", 22);
    junk.SetPosition(0);
    EXPECT_EQ(IETIFFDeletePage(junk, 0), 0);
    EXPECT_EQ(junk.Size(), 22);
    EXPECT_EQ(IETIFFCountPages(junk), 0);
}

// The page count reads the directory chain through a buffer; it must count
// what a reader walking the stream itself counts, wherever the directories
// lie (far apart, so the buffer is refilled), however the chain ends, and
// for a TIFF that starts inside the stream, which it leaves where it was.
TEST(TIFFPages, CountThroughTheBufferMatchesTheWalkOverTheStream) {
    // Each directory has one entry and takes 2 + 12 + 4 = 18 bytes, so offsets 8, 26, 44 are
    // directly adjacent. Offset 30004 falls on the type field of the entry at 30000, whose value 3
    // would be taken for an entry count. The expected number of pages comes from the reader and is
    // not listed here.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> at;  // directory offsets in chain order
        std::uint32_t lastNext;         // the last directory's next offset
    };
    const std::vector<Case> cases = {
        {"close together", {8, 26, 44, 62, 80}, 0},
        {"far apart", {8, 20000, 41000, 70000, 90000}, 0},
        {"backwards", {90000, 60000, 30000, 8}, 0},
        {"loop to the first", {8, 30000, 60000}, 8},
        {"loop to itself", {8, 30000}, 30000},
        {"next past the end", {8, 30000}, 0x7fffffff},
        {"next odd and inside an entry", {8, 30000}, 30004},
    };
    // Offsets in a TIFF count from its own header, so with 100 bytes in front the directory at 8
    // lies at stream position 108.
    for (const std::uint32_t prefix : {0u, 100u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", prefix " + std::to_string(prefix));
            // The gaps hold 0xAB and not zeros, so a read at a wrong place meets nonsense instead
            // of a clean end of chain.
            std::vector<std::uint8_t> file(prefix + 100000, 0xAB);
            // Both helpers copy the host's byte order, which matches the "II" header on a
            // little-endian machine.
            auto put16 = [&](std::uint32_t at, std::uint16_t v) { std::memcpy(&file[prefix + at], &v, 2); };
            auto put32 = [&](std::uint32_t at, std::uint32_t v) { std::memcpy(&file[prefix + at], &v, 4); };
            std::memcpy(&file[prefix], "II*\0", 4);
            put32(4, c.at.front());
            for (std::size_t i = 0; i < c.at.size(); ++i) {
                const std::uint32_t d = c.at[i];
                put16(d, 1);
                put16(d + 2, 256);  // ImageWidth, SHORT, 1, value 1
                put16(d + 4, 3);
                put32(d + 6, 1);
                put32(d + 10, 1);
                put32(d + 14, i + 1 < c.at.size() ? c.at[i + 1] : c.lastNext);
            }
            TIEMemoryStream s;
            s.WriteBuffer(file.data(), static_cast<IESize>(file.size()));
            s.SetPosition(prefix);
            TIETIFFIFDReader reader;
            std::int32_t direct = 0;
            IETIFFOpenIFDReader(s, direct, 0, reader);
            s.SetPosition(prefix);
            EXPECT_EQ(IETIFFCountPages(s), direct);
            EXPECT_EQ(s.Position(), static_cast<IESize>(prefix));
            // Without this, the two counts could agree by both finding nothing.
            EXPECT_GE(direct, 1);
        }
    }
}

TEST(TIFFPages, DecodeCapSettingBoundsReadsAndRebuilds) {
    TIEMemoryStream s;
    ThreePages(s);
    // Reads the third page, 3 x 4 gray pixels, into a fresh bitmap and tells whether that worked,
    // so the same read can be tried with and without the cap.
    auto read = [&s] {
        s.SetPosition(0);
        TIEBitmap bitmap;
        TIOParams params;
        params.SetTIFF_ImageIndex(2);
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        std::int32_t pages = 0;
        return IETIFFReadImage(&bitmap, s, pages, params, progress, false, nullptr, true, false, false, false);
    };
    // Holds the global cap for one scope and sets it to 0 at the end, even when the scope is left
    // early. With 0 the same read and deletion succeed again.
    struct Cap {
        explicit Cap(std::int64_t v) { IEGlobalSettings().SetMaxDecodedBytes(v); }
        ~Cap() { IEGlobalSettings().SetMaxDecodedBytes(0); }
    };
    const IESize size = s.Size();
    {
        // Below the third page's 12 bytes of samples.
        Cap cap(8);
        EXPECT_FALSE(read());
        s.SetPosition(0);
        // Page 1 is the one removed, but the rebuild has to keep the third page, whose 12 bytes
        // exceed the cap of 8. The deletion therefore returns 0 and the stream keeps its size.
        EXPECT_EQ(IETIFFDeletePage(s, 1), 0);
        EXPECT_EQ(s.Size(), size);
    }
    EXPECT_TRUE(read());
    s.SetPosition(0);
    EXPECT_EQ(IETIFFDeletePage(s, 1), 2);
}

TEST(TIFFPages, FileDeletionReplacesTheFileWhole) {
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/folio-delete-pages.tif";
    {
        // The inner scope closes the file before the deletion opens it by name.
        TIEMemoryStream s;
        ThreePages(s);
        TIEWideFileStream f(file, fmCreate);
        f.WriteBuffer(s.Memory(), s.Size());
    }
    // The indexes refer to the file as it was and need not be sorted. Removing 2 and 0 leaves the
    // page of width 2; if the list were applied to a shrinking chain, another order could remove
    // the wrong page.
    EXPECT_EQ(IEDeleteTIFFFilePages(file, {2, 0}), 1);
    {
        TIEWideFileStream f(file, fmOpenRead);
        EXPECT_EQ(IETIFFCountPages(f), 1);
        EXPECT_EQ(Tag(*Page(f, 0), 256), 2);
    }
    // Data that cannot be rebuilt leave the file as it was.
    {
        TIEWideFileStream f(file, fmCreate);
        // The length 8 is given because the text contains a zero byte that would otherwise end it.
        // The header looks valid, but its first directory offset is 0x7FFFFFFF, far past the end.
        // With the 17 characters behind it the file has 25 bytes, the size checked below.
        const std::string junk = std::string("II*\0\xff\xff\xff\x7f", 8) + "no directory here";
        f.WriteBuffer(junk.data(), static_cast<IESize>(junk.size()));
    }
    EXPECT_EQ(IEDeleteTIFFFilePage(file, 0), 0);
    TIEWideFileStream f(file, fmOpenRead);
    EXPECT_EQ(f.Size(), 25);
    std::remove(file.c_str());
}

TEST(TIFFPages, BigEndianDeletion) {
    // Two one-strip pages, 2x1 8-bit gray, written by hand big-endian.
    std::vector<std::uint8_t> f = {'M', 'M', 0, 42, 0, 0, 0, 12, 0xAB, 0xCD, 0xEF, 0x01};
    auto dir = [&f](std::uint32_t strip, std::uint32_t next) {
        // The 0 for tag 273 only holds the place; the loop puts the strip argument there. The tags
        // are in ascending order, as TIFF requires.
        const std::uint16_t tags[][2] = {{256, 2}, {257, 1}, {258, 8}, {273, 0}, {279, 2}};
        f.push_back(0);
        f.push_back(5);
        for (const auto& t : tags) {
            const std::uint32_t v = t[0] == 273 ? strip : t[1];
            const std::uint8_t e[12] = {std::uint8_t(t[0] >> 8), std::uint8_t(t[0]), 0, 4, 0, 0, 0, 1,
                                        std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
            f.insert(f.end(), e, e + 12);
        }
        for (int i = 3; i >= 0; --i) f.push_back(std::uint8_t(next >> (8 * i)));
    };
    // A directory takes 2 + 5 * 12 + 4 = 66 bytes, so the second one begins at 12 + 66 = 78. Its
    // own link of 0 ends the chain.
    dir(8, 12 + 66);
    dir(10, 0);
    TIEMemoryStream s;
    s.WriteBuffer(f.data(), static_cast<IESize>(f.size()));
    s.SetPosition(0);
    EXPECT_EQ(IETIFFDeletePage(s, 0), 1);
    s.SetPosition(0);
    std::uint8_t h[2];
    s.ReadBuffer(h, 2);
    EXPECT_EQ(h[0], 'M');
    auto r = Page(s, 0);
    EXPECT_FALSE(r->LittleEndian);
    std::uint8_t strip[2];
    // The rebuild may move the strip, so its offset is read from the new directory and not assumed
    // to be 10.
    s.SetPosition(r->ReadInteger(273, 0, 0));
    s.ReadBuffer(strip, 2);
    EXPECT_EQ(strip[0], 0xEF);
    EXPECT_EQ(strip[1], 0x01);
}

TEST(TIFFPages, SharedSubDirectoriesAreCopiedOnce) {
    // Page 0 lists one sub-directory 2,000 times; that one lists a leaf
    // 2,000 times. Copied once per pointer the rebuild would need 4 million
    // leaves; shared, it stays the size of the file.
    constexpr std::uint32_t kRefs = 2000;
    // The first directory's offset is left 0 here, because the pages are appended last, and is
    // filled in once page0 is known.
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put32 = [&f](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto append32 = [&f](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // A directory of LONG entries; returns its offset and where its link is.
    auto dir = [&](std::vector<std::array<std::uint32_t, 3>> entries) {
        const auto at = static_cast<std::uint32_t>(f.size());
        f.push_back(static_cast<std::uint8_t>(entries.size()));
        f.push_back(0);
        for (const auto& [tag, count, value] : entries) {
            f.push_back(static_cast<std::uint8_t>(tag));
            f.push_back(static_cast<std::uint8_t>(tag >> 8));
            f.push_back(4);
            f.push_back(0);
            append32(count);
            append32(value);
        }
        append32(0);
        // The link is the last four bytes of the directory, written as 0. A page with a successor
        // has it patched later, and the others stay the end of their chain.
        return std::pair{at, f.size() - 4};
    };
    auto pointers = [&](std::uint32_t target) {
        const auto at = static_cast<std::uint32_t>(f.size());
        for (std::uint32_t i = 0; i < kRefs; ++i) append32(target);
        return at;
    };
    const std::uint32_t leaf = dir({{256, 1, 7}}).first;
    // The pointer list is evaluated as an argument, so it is already in the file when dir notes
    // its own offset. Were it appended from inside dir, it would land in the middle of the
    // directory.
    const std::uint32_t middle = dir({{330, kRefs, pointers(leaf)}}).first;
    const std::uint32_t subs = pointers(middle);
    const auto strip = static_cast<std::uint32_t>(f.size());
    f.insert(f.end(), {1, 2, 3, 4});
    const auto [page0, link0] = dir({{256, 2, 2}, {257, 1, 2}, {258, 1, 8}, {273, 1, strip}, {279, 1, 4}, {330, kRefs, subs}});
    const auto [page1, link1] = dir({{256, 1, 2}, {257, 1, 2}, {258, 1, 8}, {273, 1, strip}, {279, 1, 2}});
    put32(4, page0);
    put32(link0, page1);

    TIEMemoryStream s;
    s.WriteBuffer(f.data(), static_cast<IESize>(f.size()));
    s.SetPosition(0);
    ASSERT_EQ(IETIFFDeletePage(s, 1), 1);
    // The input is about 16 KB, so the limit is about 32 KB. Four million leaves of 18 bytes each
    // would take 72 MB.
    EXPECT_LT(s.Size(), 2 * static_cast<IESize>(f.size()));
    auto r = Page(s, 0);
    ASSERT_EQ(r->GetDataNum(r->FindTAG(330)), kRefs);
    // The first and the last pointer have to be equal, which shows that one copy serves the whole
    // list.
    const std::int64_t sub = r->ReadInteger(330, 0, 0);
    EXPECT_EQ(r->ReadInteger(330, kRefs - 1, 0), sub);
    TIETIFFIFDReader mid;
    mid.Stream = &s;
    std::int32_t n = 0;
    ASSERT_TRUE(mid.ReadIFD(0, static_cast<std::uint64_t>(sub), n));
    TIETIFFIFDReader leafCopy;
    leafCopy.Stream = &s;
    // Follows the last pointer of the middle directory as well, so sharing is checked on both
    // levels. The 7 read from the leaf shows that its content was copied along with the pointers.
    ASSERT_TRUE(leafCopy.ReadIFD(0, static_cast<std::uint64_t>(mid.ReadInteger(330, kRefs - 1, 0)), n));
    EXPECT_EQ(leafCopy.ReadInteger(256, 0, 0), 7);
}

TEST(TIFFPages, ContentTests) {
    TIEMemoryStream s;
    ThreePages(s);
    s.SetPosition(0);
    EXPECT_TRUE(IEIsTIFFStream(s));
    EXPECT_FALSE(IEIsCameraRAWTIFFStream(s));
    EXPECT_FALSE(IEIsHDPhotoStream(s));
    EXPECT_EQ(s.Position(), 0);

    TIEMemoryStream tiny;
    // Twenty bytes keep the valid header but cannot hold a page's directory, so the signature
    // alone must not be enough to count as TIFF.
    tiny.WriteBuffer(s.Memory(), 20);
    tiny.SetPosition(0);
    EXPECT_FALSE(IEIsTIFFStream(tiny));
}

}  // namespace
}  // namespace ie
