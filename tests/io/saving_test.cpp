// Saving through the I/O object and parameters-only reading.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iepartfile.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"
#include "image/formats/tiff/ietiffformat.h"
#include "image/io/iemarkers.h"
#include "image/io/ioparams.h"

namespace ie {
namespace {

namespace fs = std::filesystem;

// Gives a test its own directory under the system's temporary one, named after the run's random
// seed and the test, so tests of one run do not see each other's files and a listing of dir_ shows
// just what the test's own saves left behind.
class SavingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("folio-saving-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // An I/O object on a gray image of the given width.
    static std::unique_ptr<TDirozIzIO> Page(TIEBitmap& bmp, std::int32_t width, std::uint8_t seed) {
        bmp.Allocate(width, 5, ie8g);
        // Values wrap at 256 by the cast. With seed 90 the first row of a four pixel page is 90,
        // 97, 104, 111, and a row further down adds its y.
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < width; ++x) bmp.GetScanLine(y)[x] = static_cast<std::uint8_t>(seed + x * 7 + y);
        auto io = TDirozIzIO::CreateFromBitmap(&bmp);
        io->Params().UpdateBPSAndSPP(ie8g);
        io->Params().SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
        io->Params().SetTIFF_Compression(ioTIFF_LZW);
        io->Params().SetDpi(200);
        return io;
    }

    // Builds a TIFF of n pages 1..n pixels wide by saving and appending.
    std::string MultiPage(const std::string& name, std::int32_t n) {
        const std::string file = Path(name);
        // Page i is i + 1 pixels wide, so a reader can tell by the width alone which page it got.
        // The first page creates the file; a later one is inserted at index i, which equals the
        // number of pages so far and so puts it at the end, and the insert returns the new total.
        for (std::int32_t i = 0; i < n; ++i) {
            TIEBitmap bmp;
            auto io = Page(bmp, i + 1, static_cast<std::uint8_t>(i));
            if (i == 0) {
                SaveToFileTIFF(*io, file);
            } else {
                io->Params().SetTIFF_ImageIndex(i);
                EXPECT_EQ(InsertToFileTIFF(*io, file), i + 1);
            }
            EXPECT_FALSE(io->Aborting());
        }
        return file;
    }

    fs::path dir_;
};

// The largest file this process may write, for one scope: writes past it
// fail as on a full disk (EFBIG instead of ENOSPC), the signal ignored.
class TFileSizeLimit {
public:
    // The signal is ignored before the limit drops, because SIGXFSZ would by default end the
    // process instead of letting the write fail with EFBIG. Just the soft limit is lowered: the
    // hard one stays, so an unprivileged process may raise the soft limit again.
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &fKept);
        fSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = fKept;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &fKept);
        // The old handler comes back after the limit, so there is no moment with the low limit and
        // the default action together.
        std::signal(SIGXFSZ, fSignal);
    }

private:
    rlimit fKept{};
    void (*fSignal)(int) = nullptr;
};

// A write the system refuses fails the save with the system's reason: a new
// file leaves nothing under its name or beside it, a page inserted leaves
// the file as it was, its pages whole.
TEST_F(SavingTest, RefusedWritesLeaveWholeFiles) {
    const std::string file = MultiPage("grow.tif", 2);
    const auto before = fs::file_size(file);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    TIEBitmap bmp;
    // 4000 by 5 gray pixels make 20000 bytes uncompressed, far over the 1000 bytes the file may
    // still grow below, so the insert cannot complete.
    auto io = Page(bmp, 4000, 9);
    io->Params().SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
    {
        TFileSizeLimit limit(before + 1000);
        io->Params().SetTIFF_ImageIndex(2);
        InsertToFileTIFF(*io, file);
        EXPECT_TRUE(io->Aborting());
        EXPECT_EQ(io->LastFailure().Cause, IEErrorText(EFBIG));
        SaveToFileTIFF(*io, Path("new.tif"));
        EXPECT_TRUE(io->Aborting());
        EXPECT_EQ(io->LastFailure().Cause, IEErrorText(EFBIG));
    }
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), bytes) << "the insert was not undone";
    EXPECT_EQ(IETIFFFileFrameCount(file), 2);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"grow.tif"});
}

// Every writer, whatever it buffers, fails a save the system refuses with
// the system's reason, and leaves nothing under the file's name.
TEST_F(SavingTest, EveryWriterFailsARefusedWriteWithItsReason) {
    for (const char* name : {"page.png", "page.bmp", "page.jpg", "page.tif"}) {
        SCOPED_TRACE(name);
        TIEBitmap bmp;
        auto io = Page(bmp, 4000, 3);
        // Noise, so that no coding brings it under the limit.
        std::uint32_t state = 12345;
        // The generator starts from the same state for each format, so the formats get the same
        // pixels. The top byte is taken because the low bits of a generator modulo 2^32 repeat
        // after short periods, which a compressor could use.
        for (std::int32_t y = 0; y < bmp.Height(); ++y)
            for (std::int32_t x = 0; x < bmp.Width(); ++x) {
                state = state * 1664525u + 1013904223u;
                bmp.GetScanLine(y)[x] = static_cast<std::uint8_t>(state >> 24);
            }
        io->Params().SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
        {
            TFileSizeLimit limit(1000);
            io->SaveToFile(Path(name), 0);
        }
        EXPECT_TRUE(io->Aborting());
        EXPECT_EQ(io->LastFailure().Cause, IEErrorText(EFBIG));
        EXPECT_FALSE(fs::exists(Path(name)));
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
        // The message is evaluated just when the check fails, so front() is not called on an empty
        // vector.
        EXPECT_TRUE(left.empty()) << left.front();
        // Leftovers of one format are removed, or they would fail the next format's listing too.
        for (const auto& f : left) fs::remove(dir_ / f);
    }
}

TEST_F(SavingTest, SaveToFileDispatch) {
    TIEBitmap bmp;
    auto io = Page(bmp, 4, 0);
    int finished = 0;
    io->SetOnFinishWork([&finished](void*) { ++finished; });
    io->SaveToFile("", 0);
    EXPECT_EQ(finished, 0);

    io->SaveToFile(Path("page.tif"), 0);
    EXPECT_EQ(io->Params().FileType(), ftTIFF);
    EXPECT_EQ(io->Params().FileName(), Path("page.tif"));
    EXPECT_EQ(finished, 1);
    TDirozIzIO reader;
    EXPECT_TRUE(reader.ParamsFromFile(Path("page.tif"), false));
    EXPECT_EQ(reader.Params().TIFF_ImageCount(), 1);

    // No extension and no file type: JPEG (the codec plugin lies beside
    // the test program).
    io->Params().SetFileType(0);
    io->SaveToFile(Path("noext"), 0);
    EXPECT_EQ(io->Params().FileType(), ftJPEG);
    TDirozIzIO jpeg;
    EXPECT_TRUE(jpeg.ParamsFromFile(Path("noext"), false));
    EXPECT_EQ(jpeg.Params().FileType(), ftJPEG);
}

TEST_F(SavingTest, AppendingAndReplacingPages) {
    const std::string file = MultiPage("multi.tif", 3);
    TDirozIzIO reader;
    ASSERT_TRUE(reader.ParamsFromFile(file, false));
    EXPECT_EQ(reader.Params().TIFF_ImageCount(), 3);
    EXPECT_EQ(reader.Params().ImageCount(), 3);

    TIEBitmap bmp;
    auto io = Page(bmp, 9, 50);
    io->Params().SetTIFF_ImageIndex(1);
    // Replacing swaps the page at index 1 and keeps the total: the widths go from 1, 2, 3 to 1, 9,
    // 3.
    EXPECT_EQ(ReplaceFileTIFF(*io, file), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        reader.Params().SetTIFF_ImageIndex(i);
        ASSERT_TRUE(reader.ParamsFromFile(file, ftTIFF));
        EXPECT_EQ(reader.Params().Width(), i == 1 ? 9 : i + 1) << "page " << i;
    }
}

TEST_F(SavingTest, StreamHeaderFramesTheTIFFData) {
    TIEBitmap bmp;
    auto io = Page(bmp, 6, 3);
    io->SetStreamHeaders(true);
    TIEMemoryStream s;
    s.WriteBuffer("xyz", 3);
    SaveToStreamTIFF(*io, s);
    s.WriteBuffer("after", 5);
    ASSERT_GT(s.Size(), 20);
    // Behind the three foreign bytes come 8 signature bytes, a 4 byte length, the TIFF data and
    // then "after". The length counts the TIFF data alone, which is why 3, 12 and 5 are taken off
    // the stream's size below.
    const std::uint8_t* m = s.Memory() + 3;
    EXPECT_EQ(std::memcmp(m, "TIFF\0\0\0\0", 8), 0);
    std::uint32_t length = 0;
    std::memcpy(&length, m + 8, 4);
    EXPECT_EQ(static_cast<IESize>(length), s.Size() - 3 - 12 - 5);

    TIEBitmap back;
    auto loader = TDirozIzIO::CreateFromBitmap(&back);
    loader->SetStreamHeaders(true);
    s.SetPosition(3);
    EXPECT_GE(LoadFromStreamTIFF(*loader, s), 1);
    // Loading must stop where the length says, right before "after", not at the end of the stream
    // or at the last byte the decoder happened to read.
    EXPECT_EQ(s.Position(), s.Size() - 5);
    EXPECT_EQ(back.Width(), 6);
    EXPECT_EQ(back.GetPixels(4, 2).r, bmp.GetScanLine(2)[4]);
}

TEST_F(SavingTest, ParamsOnlyReading) {
    const std::string file = MultiPage("twelve.tif", 12);
    // The buffer is never decoded into.
    TIEBitmap bmp;
    auto io = Page(bmp, 4, 90);
    const std::vector<std::uint8_t> before(bmp.GetScanLine(0), bmp.GetScanLine(0) + 4);
    EXPECT_TRUE(io->ParamsFromFile(file, false));
    EXPECT_EQ(io->Params().TIFF_ImageCount(), 12);
    EXPECT_EQ(io->Params().FileType(), ftTIFF);
    EXPECT_EQ(io->Params().DpiX(), 200);
    EXPECT_EQ(bmp.Width(), 4);
    EXPECT_EQ(std::memcmp(before.data(), bmp.GetScanLine(0), 4), 0);

    fs::copy_file(file, Path("tiff-named.jpg"));
    TDirozIzIO other;
    EXPECT_TRUE(other.ParamsFromFile(Path("tiff-named.jpg"), false));
    EXPECT_EQ(other.Params().FileType(), ftTIFF);

    // The temporary stream is closed at the end of this statement, so the words are on disk before
    // the next line reads them.
    std::ofstream(Path("junk.tif")) << "this is not an image of any kind, only words";
    EXPECT_FALSE(other.ParamsFromFile(Path("junk.tif"), false));
    // The ftTIFF of the file read before must not survive a failed read.
    EXPECT_EQ(other.Params().FileType(), 0);

    int finished = 0;
    other.SetOnFinishWork([&finished](void*) { ++finished; });
    // Unlike a save with an empty name, a failed read still raises the finish event.
    EXPECT_FALSE(other.ParamsFromFile(Path("missing.tif"), false));
    EXPECT_EQ(finished, 1);

    // Start marker, one JFIF segment of 16 bytes and end marker: recognizable as JPEG but with no
    // frame, so there is no width or height to read.
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                 0xFF, 0xD9};
    EXPECT_FALSE(other.ParamsFromBuffer(jpeg, sizeof jpeg, 0));  // no codec library: no exception either
    EXPECT_EQ(other.Params().FileType(), 0);

    EXPECT_FALSE(other.ParamsFromBuffer(jpeg, 0, 0));
    EXPECT_TRUE(other.Aborting());

    TIEWideFileStream stream(file, fmOpenRead);
    EXPECT_TRUE(other.ParamsFromStream(stream, 0));
    EXPECT_EQ(other.Params().TIFF_ImageCount(), 12);
}

TEST_F(SavingTest, JpegMarkersTakeTheResolution) {
    TIEBitmap bmp;
    auto io = Page(bmp, 4, 0);
    io->Params().SetDpiX(150);
    io->Params().SetDpiY(72);
    // A Photoshop block with one resolution resource (empty name, 16 bytes).
    std::vector<std::uint8_t> app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                                       '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
    // The block is 26 bytes of signature and resource header plus these 16 zeroed bytes of
    // resource data, 42 in all; the save has to fill the zeroed part in.
    app13.resize(app13.size() + 16, 0);
    io->Params().JPEG_MarkerList().AddMarker(237, app13.data(), app13.size());
    TIEMemoryStream s;
    io->Params().IPTC_Info().SetUserChanged(false);  // as read from a file
    io->SaveToStreamJpeg(s);
    EXPECT_FALSE(io->Aborting());
    // The save updates the marker list of the params itself, so the result is read there and not
    // from the stream.
    const auto data = io->Params().JPEG_MarkerList().GetMarkerBytes(io->Params().JPEG_MarkerList().IndexOf(237));
    ASSERT_EQ(data.size(), app13.size());
    // The resource data starts behind the 26 header bytes. The fields are big-endian: at 0 and 8
    // stand the whole parts of the two resolutions as 16.16 numbers, so 150 is 00 96 00 00.
    const std::uint8_t* r = data.data() + 26;
    EXPECT_EQ((r[0] << 8) | r[1], 150);
    EXPECT_EQ((r[4] << 8) | r[5], 1);
    EXPECT_EQ((r[8] << 8) | r[9], 72);
    EXPECT_EQ((r[14] << 8) | r[15], 1);
}

}  // namespace
}  // namespace ie
