// The reason the I/O object keeps for a failed load, save or parameter
// read: set with the flag, naming page, cause and place; cleared by the
// next success; taken from an exception that leaves the operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffformat.h"
#include "tests/io/io_test_env.h"

using namespace ie;
using folio::test::TinyEntry;
using folio::test::TinyTiff;

namespace {

// A 3 x 2 gray page, uncompressed, strip at offset 200 of a 206-byte file.
std::vector<TinyEntry> Page(std::uint32_t compression, std::uint32_t width = 3, std::uint32_t height = 2) {
    return {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},  {259, 3, 1, compression},
            {262, 3, 1, 1},     {273, 4, 1, 200},    {277, 3, 1, 1},  {278, 4, 1, height},
            {279, 4, 1, 6}};
}

std::vector<std::uint8_t> File(const std::vector<TinyEntry>& entries) {
    std::vector<std::uint8_t> b = TinyTiff(entries);
    b.resize(206, 0x80);
    return b;
}

// A Deflate page whose zlib stream stops inside a stored block's header.
std::vector<std::uint8_t> CutDeflate() {
    std::vector<std::uint8_t> b = File(Page(8));
    const std::uint8_t cut[] = {0x78, 0x01, 0x01, 0x10, 0x00, 0xEF};
    std::copy(std::begin(cut), std::end(cut), b.begin() + 200);
    return b;
}

struct ReasonCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t page;
    const char* cause;  // part of the reason's text
};

// Shown by name in test listings rather than as bytes.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class FailureReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReason, LoadAndParameterReadSayWhy) {
    const ReasonCase& c = GetParam();
    TIEBitmap bitmap;
    auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    io->Params().SetTIFF_ImageIndex(c.page);
    TIEMemStream s(c.bytes.data(), static_cast<IESize>(c.bytes.size()));
    EXPECT_FALSE(io->LoadFromStream(s, ftTIFF));
    EXPECT_TRUE(io->Aborting());
    const TIEFailure& f = io->LastFailure();
    EXPECT_EQ(f.Page, c.page);
    EXPECT_NE(f.Cause.find(c.cause), std::string::npos) << f.Text();
    EXPECT_EQ(f.Text().find("page " + std::to_string(c.page) + ": "), 0u) << f.Text();
}

const ReasonCase kReasons[] = {
    {"UnsupportedCompression", File(Page(34925)), 0, "compression 34925 is not supported"},
    {"OversizedHeader", File(Page(1, 60000, 60000)), 0, "60000 x 60000 pixels need"},
    {"PagePastTheEnd", File(Page(1)), 3, "the file has 1 page"},
    {"TruncatedHeader", std::vector<std::uint8_t>{'I', 'I', 42, 0, 200, 0, 0, 0}, 0, "points past the end"},
};

INSTANTIATE_TEST_SUITE_P(Tiff, FailureReason, ::testing::ValuesIn(kReasons),
                         [](const auto& info) { return std::string(info.param.name); });

// zlib's errors pass to the caller as exceptions; the reason left behind
// names zlib's result and the page being read.
TEST(FailureReasonZlib, DeflateCutShortKeepsZlibsResult) {
    const std::vector<std::uint8_t> bytes = CutDeflate();
    TIEBitmap bitmap;
    auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    TIEMemStream s(bytes.data(), static_cast<IESize>(bytes.size()));
    EXPECT_THROW(io->LoadFromStream(s, ftTIFF), EIEZLibException);
    const TIEFailure& f = io->LastFailure();
    EXPECT_NE(f.Cause.find("zlib result -5"), std::string::npos) << f.Text();
    EXPECT_EQ(f.Page, 0) << f.Text();
}

TEST(FailureReasonLife, ClearedBySuccessAndNamesTheFile) {
    folio::test::TTempDir dir;
    const std::string good = dir.File("good.tif"), bad = dir.File("bad.tif"), cut = dir.File("cut.tif");
    const std::vector<std::uint8_t> cutBytes{'I', 'I', 42, 0, 200, 0, 0, 0};
    for (const auto& [name, bytes] :
         {std::pair{good, File(Page(1))}, std::pair{bad, File(Page(34925))}, std::pair{cut, cutBytes}}) {
        TIEWideFileStream out(name, fmCreate);
        out.WriteBuffer(bytes.data(), static_cast<IESize>(bytes.size()));
    }
    TIEBitmap bitmap;
    auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    EXPECT_EQ(LoadFromFileTIFF(*io, bad), -1);
    EXPECT_EQ(io->LastFailure().FileName, bad);
    EXPECT_EQ(io->LastFailure().Text(), "page 0 of " + bad + ": compression 34925 is not supported (LZMA)");
    EXPECT_FALSE(io->ParamsFromFile(cut, ftTIFF));
    EXPECT_EQ(io->LastFailure().FileName, cut);
    EXPECT_NE(io->LastFailure().Cause.find("points past the end"), std::string::npos) << io->LastFailure().Text();
    EXPECT_EQ(LoadFromFileTIFF(*io, good), 1);
    EXPECT_TRUE(io->LastFailure().Empty());
    EXPECT_FALSE(io->Aborting());
}

TEST(FailureReasonLife, ExceptionLeavesFlagAndReason) {
    folio::test::TTempDir dir;
    TIEBitmap bitmap;
    auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    const std::string missing = dir.File("missing.tif");
    EXPECT_THROW(LoadFromFileTIFF(*io, missing), std::exception);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(io->LastFailure().FileName, missing);
    EXPECT_FALSE(io->LastFailure().Empty());
}

}  // namespace
