// Orientation values against ImageMagick: an image is tagged with each value
// in a TIFF, the tool turns it upright, and the engine must give the same
// pixels from the untagged source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "tests/support/pam.h"

using namespace ie;
namespace fs = std::filesystem;
using folio::test::PamImage;
using folio::test::ReadPam;

namespace {

struct Kind {
    const char* name;
    const char* make;  // options that turn random noise into this kind of image
    const char* ext;
    TIEPixelFormat format;
};

const Kind kKinds[] = {
    {"bilevel", "-colorspace Gray -threshold 50%", "pbm", ie1g},
    {"gray8", "-colorspace Gray -depth 8", "pgm", ie8g},
    {"rgb24", "-depth 8", "ppm", ie24RGB},
    {"rgb48", "-depth 16", "ppm", ie48RGB},
};

// The tool's names of the eight values, in order.
const char* const kOrientNames[] = {"TopLeft",  "TopRight", "BottomRight", "BottomLeft",
                                    "LeftTop",  "RightTop", "RightBottom", "LeftBottom"};

// A missing tool fails the command, and with it the test.
::testing::AssertionResult Shell(const std::string& cmd) {
    if (std::system((cmd + " 2>&1").c_str()) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << cmd;
}

// Sample c of a pixel as the tool's file holds it.
std::uint32_t Sample(TIEBitmap& b, std::int32_t x, std::int32_t y, int c) {
    const std::uint8_t* row = b.GetScanLine(y);
    switch (b.PixelFormat()) {
        case ie1g: return (row[x / 8] >> (7 - x % 8)) & 1;
        case ie8g: return row[x];
        case ie24RGB: return row[3 * x + 2 - c];  // stored b, g, r
        case ie48RGB: {
            TRGB48 p;
            std::memcpy(&p, row + 6 * std::int64_t(x), sizeof p);
            return c == 0 ? p.r : c == 1 ? p.g : p.b;
        }
        default: return 0;
    }
}

void CopyIn(const PamImage& img, TIEBitmap& b) {
    for (std::int32_t y = 0; y < img.height; ++y) {
        std::uint8_t* row = b.GetScanLine(y);
        for (std::int32_t x = 0; x < img.width; ++x) {
            switch (b.PixelFormat()) {
                case ie1g:
                    if (img.at(x, y, 0) != 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                    break;
                case ie8g: row[x] = std::uint8_t(img.at(x, y, 0)); break;
                case ie24RGB:
                    for (int c = 0; c < 3; ++c) row[3 * x + 2 - c] = std::uint8_t(img.at(x, y, c));
                    break;
                case ie48RGB: {
                    const TRGB48 p{img.at(x, y, 0), img.at(x, y, 1), img.at(x, y, 2)};
                    std::memcpy(row + 6 * std::int64_t(x), &p, sizeof p);
                    break;
                }
                default: break;
            }
        }
    }
}

class OrientationOracle : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ieorient-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string At(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

}  // namespace

TEST_F(OrientationOracle, EveryValueMatchesTheTool) {
    for (const Kind& k : kKinds) {
        const std::string src = At(std::string(k.name) + "." + k.ext);
        // 37 x 23: odd in both directions and not a whole number of bytes
        // of bits.
        ASSERT_TRUE(Shell("convert -seed 4242 -size 37x23 xc: +noise Random " + std::string(k.make) + " " + src));
        const PamImage stored = ReadPam(src);
        ASSERT_EQ(stored.width, 37);
        for (int o = 1; o <= 8; ++o) {
            const std::string what = std::string(k.name) + " orientation " + std::to_string(o);
            const std::string tif = At("tagged.tif"), ref = At(std::string("upright.") + k.ext);
            ASSERT_TRUE(Shell("convert " + src + " -orient " + kOrientNames[o - 1] + " " + tif));
            ASSERT_TRUE(Shell("convert " + tif + " -auto-orient " + (k.format == ie48RGB ? "-depth 16 " : "") + ref));
            const PamImage want = ReadPam(ref);

            TIEBitmap image(stored.width, stored.height, k.format);
            image.Fill(0);
            CopyIn(stored, image);
            IEApplyOrientation(image, o);
            ASSERT_EQ(image.Width(), want.width) << what;
            ASSERT_EQ(image.Height(), want.height) << what;
            int bad = 0;
            for (std::int32_t y = 0; y < want.height && bad < 5; ++y)
                for (std::int32_t x = 0; x < want.width && bad < 5; ++x)
                    for (int c = 0; c < want.depth; ++c)
                        if (Sample(image, x, y, c) != want.at(x, y, c)) {
                            ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") channel " << c;
                            ++bad;
                        }
        }
    }
}
