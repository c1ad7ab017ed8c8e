// Files read or grown page after page with a memo of their chain: the memo
// speaks for the file only while it is the file it saw, so a file another
// writer changed, or one moved over it, is read and grown as it now stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/formats/tiff/ietiffformat.h"
#include "image/io/iedirozizio.h"
#include "image/io/ietiffifd.h"
#include "image/io/ioparams.h"

namespace ie {
namespace {

// Pages told apart by their widths.
void SetPage(TDirozIzIO& io, std::int32_t width) {
    io.IEBitmap()->Allocate(width, 3, ie8g);
    io.IEBitmap()->Fill(static_cast<double>(width * 9 % 256));
    io.Params().SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
}

// The file written page by page, without a memo.
void WriteFile(const std::string& file, const std::vector<std::int32_t>& widths) {
    TIEBitmap bitmap;
    const auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        SetPage(*io, widths[i]);
        io->Params().SetTIFF_ImageIndex(static_cast<std::int32_t>(i));
        if (i == 0)
            SaveToFileTIFF(*io, file);
        else
            InsertToFileTIFF(*io, file);
        ASSERT_FALSE(io->Aborting()) << io->LastFailure().Text();
    }
}

// The widths of the file's pages, read without a memo.
std::vector<std::int32_t> Widths(const std::string& file) {
    TIEBitmap bitmap;
    const auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    std::vector<std::int32_t> widths;
    for (std::int32_t i = 0;; ++i) {
        io->Params().SetTIFF_ImageIndex(i);
        const std::int32_t pages = LoadFromFileTIFF(*io, file);
        if (pages < 0 || i >= pages) break;
        widths.push_back(bitmap.Width());
    }
    return widths;
}

std::string TempFile(const char* name) { return ::testing::TempDir() + "/" + name; }

TEST(TIFFPageByPage, GrowingAFileAnotherWriterAddedToKeepsEveryPage) {
    const std::string file = TempFile("folio-grown.tif");
    TIEBitmap bitmap;
    const auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    TIETIFFChainMemo memo;
    auto grow = [&](std::int32_t width, std::int32_t index) {
        SetPage(*io, width);
        io->Params().SetTIFF_ImageIndex(index);
        const TIETIFFChainScope scope(*io, memo);
        return InsertToFileTIFF(*io, file);
    };
    WriteFile(file, {1});
    EXPECT_EQ(grow(2, 1), 2);
    EXPECT_EQ(grow(3, 2), 3);
    // Another writer adds a page behind the memo's back: the link the memo
    // holds no longer ends the chain.
    {
        TIEBitmap other;
        const auto writer = TDirozIzIO::CreateFromBitmap(&other);
        SetPage(*writer, 4);
        writer->Params().SetTIFF_ImageIndex(3);
        EXPECT_EQ(InsertToFileTIFF(*writer, file), 4);
    }
    EXPECT_EQ(grow(5, 10), 5);
    EXPECT_EQ(grow(6, 10), 6);
    EXPECT_EQ(Widths(file), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    std::remove(file.c_str());
}

TEST(TIFFPageByPage, ReadingAFileReplacedMidwayReadsTheNewOne) {
    const std::string file = TempFile("folio-read.tif");
    const std::string other = TempFile("folio-read-other.tif");
    WriteFile(file, {1, 2, 3});
    // The same first page, so the same first directory; wider pages after
    // it, so every later directory lies elsewhere.
    WriteFile(other, {1, 60, 70, 80});
    TIEBitmap bitmap;
    const auto io = TDirozIzIO::CreateFromBitmap(&bitmap);
    TIETIFFChainMemo memo;
    auto read = [&](std::int32_t index, std::int32_t& width) {
        io->Params().SetTIFF_ImageIndex(index);
        const TIETIFFChainScope scope(*io, memo);
        const std::int32_t pages = LoadFromFileTIFF(*io, file);
        width = io->Aborting() ? -1 : bitmap.Width();
        return pages;
    };
    std::int32_t width = 0;
    EXPECT_EQ(read(0, width), 3);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(read(2, width), 3);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(read(3, width), -1) << "a page past the end";
    ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
    EXPECT_EQ(read(2, width), 4);
    EXPECT_EQ(width, 70);
    EXPECT_EQ(read(3, width), 4);
    EXPECT_EQ(width, 80);
    std::remove(file.c_str());
}

}  // namespace
}  // namespace ie
