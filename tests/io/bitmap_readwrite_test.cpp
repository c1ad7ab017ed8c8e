// The image buffer's own loading and saving shortcuts over a temporary I/O
// object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/io/ioparams.h"
#include "tests/buffer/bitmap_helpers.h"

namespace ie {
namespace {

namespace fs = std::filesystem;

TEST(BitmapReadWrite, WritesAndReadsAFileWithItsParameters) {
    // The process id in the name keeps parallel runs from writing into, or removing, each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("folio-bitmapio-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "page.tif").string();

    TIEBitmap b(7, 5, ie24RGB);
    buffertest::FillPattern(b, 3);
    ASSERT_TRUE(b.Write(path));
    EXPECT_EQ(b.Filename(), path);
    EXPECT_EQ(b.FileType(), 1);

    TIEBitmap c;
    TIOParams params;
    int progress = 0;
    // The handler sits on the bitmap, which has to pass it on to the I/O object that works for
    // this one call; a count of zero below would mean that the link is lost.
    c.SetOnProgress([&](void*, std::int32_t) { ++progress; });
    ASSERT_TRUE(c.Read(path, &params));
    EXPECT_EQ(c.Filename(), path);
    EXPECT_EQ(c.FileType(), 1);
    EXPECT_EQ(params.Width(), 7);
    EXPECT_EQ(params.FileType(), 1);
    EXPECT_EQ(buffertest::AllRowBytes(c), buffertest::AllRowBytes(b));
    EXPECT_GT(progress, 0);

    // A file that is not an image reads as a failure.
    const std::string junk = (dir / "junk.tif").string();
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        std::fputs("not an image at all", f);
        std::fclose(f);
    }
    TIEBitmap d;
    // No parameter set is given here, so the call has to manage with null, and the bad file
    // answers false instead of raising.
    EXPECT_FALSE(d.Read(junk, nullptr, false));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ie
