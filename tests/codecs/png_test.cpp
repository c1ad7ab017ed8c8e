// The PNG bridges through the real codec plugin: what a parameters-only
// read fills, progress over interlaced passes, a target that refuses bytes,
// and the profile a page carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/formats/png/iepng.h"
#include "image/io/ioparams.h"

namespace {

using namespace ie;
using Bytes = std::vector<std::uint8_t>;

// Installs the codec before each test, so that any of them can be run alone.
class Png : public ::testing::Test {
protected:
    void SetUp() override { IEInstallPNGCodec(); }
};

// A seeded image of odd size, ie8p with 7 colours.
std::unique_ptr<TIEBitmap> Palette7() {
    // The index for a pixel is (x * 3 + y * 5) % 7. As 3 and 7 share no factor, seven neighbouring
    // pixels use all seven colours, so every row does.
    auto bp = std::make_unique<TIEBitmap>(29, 17, ie8p);
    TIEBitmap& b = *bp;
    for (int i = 0; i < 7; ++i)
        b.SetPalette(i, TRGB{static_cast<std::uint8_t>(i * 30), static_cast<std::uint8_t>(200 - i * 20),
                             static_cast<std::uint8_t>(i * i * 5)});
    b.SetPaletteUsed(7);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 29; ++x) b.GetScanLine(y)[x] = static_cast<std::uint8_t>((x * 3 + y * 5) % 7);
    return bp;
}

// The file written; what the writer left out goes to leftOut when given.
Bytes Write(TIEBitmap& b, TIOParams& p, std::vector<std::string>* leftOut = nullptr) {
    TIEMemoryStream s;
    bool aborted = false;
    TProgressRec pr;
    pr.Aborting = &aborted;
    IEPNGWriteStream(s, b, p, pr, nullptr);
    // The helper is for writes that must succeed. The test with the refusing target calls the
    // writer itself for that reason.
    EXPECT_FALSE(aborted);
    if (leftOut) *leftOut = pr.LeftOut;
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

TEST_F(Png, ParamsOnlyFillsEverythingWithoutPixels) {
    auto srcp = Palette7();
    TIEBitmap& src = *srcp;
    TIOParams p;
    // One sample of 8 bits asks for a palette file; the interlaced test leaves these unset and
    // gets 24-bit rows.
    p.SetBitsPerSample(8);
    p.SetSamplesPerPixel(1);
    // PNG stores whole pixels per metre. 150 dpi is about 5905.5 of them, so the value has to
    // survive a rounding to be read as 150 again.
    p.SetDpi(150);
    p.PNG_TextKeys() = {"Title", "Author"};
    p.PNG_TextValues() = {"Seven", "Us"};
    const Bytes file = Write(src, p);

    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    TIEBitmap out;
    TIOParams q;
    bool aborted = false;
    TProgressRec pr;
    pr.Aborting = &aborted;
    IEPNGReadStream(s, &out, q, pr, true);
    EXPECT_FALSE(aborted);
    // The bitmap stays empty although one was passed in; the size is found in the parameters only.
    EXPECT_EQ(out.Width(), 0);
    EXPECT_EQ(q.Width(), 29);
    EXPECT_EQ(q.Height(), 17);
    EXPECT_EQ(q.DpiX(), 150);
    // The map has all 256 entries, not just the seven in use.
    EXPECT_EQ(q.ColorMapCount(), 256);
    EXPECT_EQ(q.ColorMap()[3], src.GetPalette(3));
    EXPECT_EQ(q.PNG_TextKeys(), (TIEStringList{"Title", "Author"}));
    EXPECT_EQ(q.PNG_TextValues(), (TIEStringList{"Seven", "Us"}));
}

TEST_F(Png, InterlacedProgressRunsOverAllPasses) {
    auto srcp = Palette7();
    TIEBitmap& src = *srcp;
    TIOParams p;
    p.SetPNG_Interlaced(true);
    const Bytes file = Write(src, p);
    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    TIEBitmap out;
    TIOParams q;
    q.SetNativePixelFormat(true);
    bool aborted = false;
    std::vector<std::int32_t> seen;
    TProgressRec pr;
    pr.Aborting = &aborted;
    // Records each percentage reported, in order, for the checks below.
    pr.fOnProgress = [&](void*, std::int32_t per) { seen.push_back(per); };
    IEPNGReadStream(s, &out, q, pr, false);
    ASSERT_FALSE(aborted);
    EXPECT_TRUE(q.PNG_Interlaced());
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // Interlacing goes over the image in seven passes. A percentage counted for each pass alone
    // would fall back at the start of the next and break the order.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // 24-bit rows written from the palette come back as those colours.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 29; ++x) {
            TRGB c;
            std::memcpy(&c, out.GetScanLine(y) + 3 * x, 3);
            ASSERT_EQ(c, src.GetPalette(src.GetScanLine(y)[x]));
        }
}

// Takes the first Limit bytes, then nothing.
class TFullStream : public TIEStream {
public:
    explicit TFullStream(IESize limit) : fLimit(limit) {}
    IESize Read(void* buffer, IESize count) override { return fData.Read(buffer, count); }
    IESize Write(const void* buffer, IESize count) override {
        // With a limit of 100 and the position at 90, a write of 40 bytes stores 10 and returns
        // 10; the short count is the only sign of trouble. Beyond the limit the room is 0, never
        // negative.
        const IESize room = std::max<IESize>(0, fLimit - fData.Position());
        return fData.Write(buffer, std::min(count, room));
    }
    IESize Seek(IESize offset, TSeekOrigin origin) override { return fData.Seek(offset, origin); }

private:
    TIEMemoryStream fData;
    IESize fLimit;
};

TEST_F(Png, ATargetThatRefusesBytesSetsTheFlag) {
    auto srcp = Palette7();
    TIEBitmap& src = *srcp;
    src.SetPixelFormat(ie24RGB);
    TIOParams p;
    // 100 bytes have room for the signature (8) and the header chunk (25), so the refusal comes
    // after writing has begun.
    TFullStream s(100);
    bool aborted = false;
    TProgressRec pr;
    pr.Aborting = &aborted;
    // The failure must come back through the flag, not as an exception reaching the caller.
    EXPECT_NO_THROW(IEPNGWriteStream(s, src, p, pr, nullptr));
    EXPECT_TRUE(aborted);
}

// An RGB page carries its profile in an iCCP chunk; a profile libpng
// refuses (a header and nothing else) is left out and named, and the page
// is still written.
TEST_F(Png, ProfileGoesIntoICCPOrIsNamedAsLeftOut) {
    std::vector<std::uint8_t> bare(300);
    // The length is big-endian in bytes 0 to 3: 1 * 256 + 44 = 300.
    bare[2] = 1, bare[3] = 44;  // its length, 300
    // Bytes 16 to 23 name the colour space and the connection space, and "acsp" at 36 is the
    // signature of an ICC profile; the rest stays zero.
    std::memcpy(&bare[16], "RGB XYZ ", 8);
    std::memcpy(&bare[36], "acsp", 4);
    for (const bool real : {true, false}) {
        SCOPED_TRACE(real ? "sRGB" : "bare header");
        TIEBitmap src(9, 7, ie24RGB);
        src.Fill(TRGBA{10, 200, 30, 255});
        TIOParams p;
        if (real)
            p.InputICCProfile().Assign_sRGBProfile();
        else
            p.InputICCProfile().LoadFromBuffer(bare.data(), bare.size());
        std::vector<std::string> leftOut;
        const Bytes written = Write(src, p, &leftOut);
        // Built from iterators, so zero bytes do not end the string and find can search the whole
        // file for chunk names.
        const std::string file(written.begin(), written.end());
        EXPECT_EQ(file.find("iCCP") != std::string::npos, real);
        EXPECT_EQ(leftOut.size(), real ? 0u : 1u);
        if (!real) {
            EXPECT_NE(leftOut.front().find("colour profile left out of the PNG"), std::string::npos);
        }
        // IEND is the closing chunk, so finding it shows the file was finished in both cases.
        EXPECT_NE(file.find("IEND"), std::string::npos);
    }
}

}  // namespace
