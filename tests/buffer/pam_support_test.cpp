/*
 * Checks the PAM/PNM test support against itself: images are encoded and parsed back, broken input
 * has to throw, and 8-bit samples kept as bytes have to agree with the same samples widened to 16
 * bits. The last test streams images from a file through a row reader into a row writer, then
 * compares the re-encoded copy with the bytes it started from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/support/pam.h"

using folio::test::PamImage;

TEST(PamSupport, RoundTripsAndReadsPnm) {
    PamImage img{3, 2, 3, 65535, "RGB", {}, {}};
    // The values climb to 17 * 3000 = 51000, so a reader or writer that kept only one byte of a
    // sample would fail.
    for (int i = 0; i < 18; ++i) img.samples.push_back(static_cast<std::uint16_t>(i * 3000));
    const PamImage back = folio::test::ParsePam(folio::test::EncodePam(img));
    EXPECT_EQ(back.samples, img.samples);
    EXPECT_EQ(back.tupltype, "RGB");

    // P4 packs eight pixels to a byte, highest bit first, and a set bit is black. Nine pixels need
    // two bytes, and the second 0x80 holds pixel 8.
    const std::string pbm = "P4\n# c\n9 1\n\x80\x80";
    const PamImage b = folio::test::ParsePam(std::vector<std::uint8_t>(pbm.begin(), pbm.end()));
    EXPECT_EQ(b.at(0, 0, 0), 0);  // black
    EXPECT_EQ(b.at(1, 0, 0), 1);
    EXPECT_EQ(b.at(8, 0, 0), 0);
    const std::string truncated = "P5 4 4 255\n\x01";
    EXPECT_THROW(folio::test::ParsePam(std::vector<std::uint8_t>(truncated.begin(), truncated.end())), std::runtime_error);
}

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// Binary 8-bit rasters are held as bytes; every way of reading them must give
// the values a 16-bit store gives, and write the same file back.
TEST(PamSupport, NarrowSamplesReadAndWriteAsWideOnes) {
    struct Case {
        const char* name;
        std::string header;
        int width, height, depth;
    };
    const Case cases[] = {
        {"P5", "P5\n# gray\n3 2\n255\n", 3, 2, 1},
        {"P6", "P6 3 2 255\n", 3, 2, 3},
        {"P7 RGB_ALPHA", "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 3, 2, 4},
        {"P7 maxval 100", "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 100\nTUPLTYPE GRAYSCALE\nENDHDR\n", 3, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = Bytes(c.header);
        std::vector<std::uint8_t> raster;
        // The modulus keeps samples at 100 or below, so the same formula is valid for the case
        // whose maxval is 100.
        for (int i = 0; i < c.width * c.height * c.depth; ++i) raster.push_back(static_cast<std::uint8_t>(i * 37 % 101));
        file.insert(file.end(), raster.begin(), raster.end());
        file.push_back(0x7F);  // bytes after the raster are not samples

        // The same bytes go in once as an lvalue and once as a temporary, to cover both ways of
        // passing them.
        const PamImage copied = folio::test::ParsePam(file);
        const PamImage moved = folio::test::ParsePam(std::vector<std::uint8_t>(file));
        ASSERT_TRUE(copied.isNarrow());
        ASSERT_TRUE(moved.isNarrow());
        // Widening happens on a copy so that the byte-backed original is still there to compare
        // with.
        PamImage wide = copied;
        wide.widen();
        EXPECT_FALSE(wide.isNarrow());
        ASSERT_EQ(wide.samples.size(), raster.size());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < c.depth; ++k) {
                    const std::uint16_t want = raster[wide.index(x, y, k)];
                    EXPECT_EQ(copied.at(x, y, k), want);
                    EXPECT_EQ(moved.at(x, y, k), want);
                    EXPECT_EQ(wide.at(x, y, k), want);
                }
        EXPECT_TRUE(copied.sameSamples(wide));
        EXPECT_TRUE(wide.sameSamples(moved));
        EXPECT_EQ(folio::test::EncodePam(copied), folio::test::EncodePam(wide));

        // The writable accessor widens, so a change is kept.
        PamImage edited = moved;
        // The old value differs from 7 in each case: with one sample per pixel, index 4 holds 4 *
        // 37 % 101 = 47.
        edited.at(1, 1, 0) = 7;
        EXPECT_FALSE(edited.isNarrow());
        EXPECT_EQ(edited.at(1, 1, 0), 7);
        EXPECT_FALSE(edited.sameSamples(moved));

        // Files round-trip through the direct reader and writer.
        const std::string path = ::testing::TempDir() + "pam_narrow.pam";
        folio::test::WritePam(path, moved);
        const PamImage back = folio::test::ReadPam(path);
        EXPECT_TRUE(back.sameSamples(wide));
        EXPECT_EQ(back.maxval, wide.maxval);
        EXPECT_EQ(back.depth, c.depth);

        // Cuts the extra 0x7F and the last sample too, leaving the raster one byte short.
        file.resize(c.header.size() + raster.size() - 1);
        EXPECT_THROW(folio::test::ParsePam(file), std::runtime_error);
        EXPECT_THROW(folio::test::ParsePam(std::vector<std::uint8_t>(file)), std::runtime_error);
    }
    EXPECT_THROW(folio::test::ParsePam(Bytes("P6 3 2 255")), std::runtime_error);  // no byte after the header
}

// Row by row through blocks of a fixed size: rows that straddle a block's
// end, rows larger than a block and a file too short for its header must all
// come out as the whole-file reader sees them.
TEST(PamSupport, RowReaderAndWriterAcrossBlocks) {
    struct Case {
        const char* name;
        int width, height, depth;
        bool truncate;
    };
    // A 1001-pixel RGB row is 3003 bytes, and 700 of them come to 2,102,100; one row of the widest
    // image is 400,000 bytes.
    const Case cases[] = {
        {"rows straddle blocks", 1001, 700, 3, false},
        {"row larger than a block", 100000, 3, 4, false},
        {"small file", 5, 3, 1, false},
        {"truncated raster", 1001, 700, 3, true},
    };
    const std::string path = ::testing::TempDir() + "pam_rows.pam";
    const std::string copy = ::testing::TempDir() + "pam_rows_copy.pam";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PamImage img{c.width, c.height, c.depth, 255, c.depth == 1 ? "GRAYSCALE" : (c.depth == 3 ? "RGB" : "RGB_ALPHA"),
                     {}, {}};
        // The cast comes first so the product is computed in size_t, not int.
        img.narrow.resize(static_cast<std::size_t>(c.width) * c.height * c.depth);
        // The pattern repeats after 251 bytes, and 3003 is not a multiple of that, so neighbouring
        // rows start at different points and a row out of place is noticed.
        for (std::size_t i = 0; i < img.narrow.size(); ++i) img.narrow[i] = static_cast<std::uint8_t>(i * 131 % 251);
        std::vector<std::uint8_t> file = folio::test::EncodePam(img);
        if (c.truncate) file.resize(file.size() - 1);
        {
            // Leaving this block closes the file, which flushes it before the reader opens the
            // path.
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
            ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f.get()), file.size());
        }
        folio::test::PamRowReader reader(path);
        ASSERT_TRUE(reader.byteRows());
        ASSERT_EQ(reader.rowBytes(), static_cast<std::size_t>(c.width) * c.depth);
        folio::test::PamRowWriter writer(copy, reader.header());
        std::vector<std::uint8_t> row(reader.rowBytes());
        const auto readAll = [&] {
            for (int y = 0; y < c.height; ++y) {
                // Both ways of reading, in turn.
                if (y % 2) {
                    reader.readRow(row.data());
                    writer.writeRow(row.data(), row.size());
                } else {
                    // The reader's row is copied straight into the space the writer hands out,
                    // before either is asked for its next row.
                    const std::uint8_t* r = reader.nextRow();
                    std::memcpy(writer.nextRow(row.size()), r, row.size());
                }
            }
        };
        // Only the last byte is gone, so the reader must open normally and the throw must come
        // from reading rows.
        if (c.truncate) {
            EXPECT_THROW(readAll(), std::runtime_error);
            continue;
        }
        readAll();
        writer.finish();
        EXPECT_EQ(folio::test::EncodePam(folio::test::ReadPam(copy)), file);
    }
}
