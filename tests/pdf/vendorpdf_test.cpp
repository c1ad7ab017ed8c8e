// The call contract of TVendorPDF (a status, a reason, never an exception)
// and what the oracle scripts cannot see from outside: the encryption
// method after a refused open, in-memory rendering, render size limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <unistd.h>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "platform/pdf/vendorpdf.h"

namespace {

using folio::pdf::TVendorPDF;

class PdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vendorpdf_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // A document of `pages` Letter pages saved at name.
    std::string Make(const char* name, int pages) {
        TVendorPDF pdf;
        EXPECT_GT(pdf.NewDocument(), 0);
        for (int i = 1; i < pages; ++i) EXPECT_EQ(pdf.NewPage(), i + 1);
        EXPECT_TRUE(pdf.SaveToFile(Path(name)));
        return Path(name);
    }

    std::filesystem::path dir_;
};

TEST_F(PdfTest, FailuresReturnTheFailureValueAndAReason) {
    TVendorPDF pdf;
    // Nothing open: each kind of result has its failure value.
    EXPECT_EQ(pdf.PageCount(), 0);
    EXPECT_FALSE(pdf.LastError().empty());
    EXPECT_FALSE(pdf.SelectPage(1));
    EXPECT_EQ(pdf.PageWidth(), 0.0);
    EXPECT_EQ(pdf.GetPageText(7), "");
    EXPECT_TRUE(pdf.Failed());
    EXPECT_EQ(pdf.LoadFromFile(Path("missing.pdf"), ""), 0);
    EXPECT_NE(pdf.LastError().find("LoadFromFile"), std::string::npos) << pdf.LastError();
    // The next successful call clears the reason.
    EXPECT_GT(pdf.NewDocument(), 0);
    EXPECT_TRUE(pdf.LastError().empty());
    EXPECT_EQ(pdf.PageCount(), 1);
    EXPECT_FALSE(pdf.Failed());
}

TEST_F(PdfTest, BadArgumentsFailWithoutChangingTheDocument) {
    TVendorPDF pdf;
    ASSERT_GT(pdf.NewDocument(), 0);
    EXPECT_FALSE(pdf.RotatePage(45));
    EXPECT_FALSE(pdf.SetPageDimensions(0, 100));
    EXPECT_FALSE(pdf.SetPageDimensions(1e12, 100));
    EXPECT_FALSE(pdf.SetOrigin(2));
    EXPECT_FALSE(pdf.SetTransparency(101));
    EXPECT_FALSE(pdf.SetInformation(7, "x"));
    EXPECT_FALSE(pdf.DrawCapturedPage(99, 0, 0, 10, 10));
    EXPECT_FALSE(pdf.DeletePages(1, 1));  // the only page
    EXPECT_FALSE(pdf.ExtractPageRanges("a-b,0,-3"));
    EXPECT_EQ(pdf.PageCount(), 1);
    EXPECT_DOUBLE_EQ(pdf.PageWidth(), 612);
    EXPECT_DOUBLE_EQ(pdf.PageHeight(), 792);
}

TEST_F(PdfTest, NewPageTakesTheLastSelectedPageSize) {
    TVendorPDF pdf;
    ASSERT_GT(pdf.NewDocument(), 0);
    ASSERT_TRUE(pdf.SetPageDimensions(300, 200));
    EXPECT_EQ(pdf.NewPage(), 2);
    EXPECT_EQ(pdf.SelectedPage(), 2);
    EXPECT_DOUBLE_EQ(pdf.PageWidth(), 300);
    EXPECT_DOUBLE_EQ(pdf.PageHeight(), 200);
    // Capturing the only page leaves none; a new page keeps its size.
    TVendorPDF one;
    ASSERT_GT(one.NewDocument(), 0);
    ASSERT_TRUE(one.SetPageDimensions(400, 500));
    const int c = one.CapturePage(1);
    ASSERT_GT(c, 0);
    EXPECT_EQ(one.PageCount(), 0);
    EXPECT_EQ(one.NewPage(), 1);
    EXPECT_DOUBLE_EQ(one.PageWidth(), 400);
    EXPECT_TRUE(one.DrawCapturedPage(c, 0, 0, one.PageWidth(), one.PageHeight()));
}

TEST_F(PdfTest, RefusedOpenStillTellsTheEncryption) {
    const std::string plain = Make("plain.pdf", 2);
    struct Case {
        int strength;
        int algorithm;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        const std::string locked = Path("locked.pdf");
        TVendorPDF w;
        ASSERT_TRUE(w.EncryptFile(plain, locked, "owner", "user", c.strength, w.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)));
        TVendorPDF r;
        EXPECT_EQ(r.DAOpenFile(locked, ""), 0);
        EXPECT_EQ(r.LastError().rfind("DAOpenFile: encrypted", 0), 0u) << r.LastError();
        EXPECT_EQ(r.EncryptionAlgorithm(), c.algorithm);
        const int h = r.DAOpenFile(locked, "user");
        ASSERT_GT(h, 0) << r.LastError();
        EXPECT_EQ(r.DAGetPageCount(h), 2);
        EXPECT_EQ(r.EncryptionAlgorithm(), c.algorithm);
        EXPECT_TRUE(r.DACloseFile(h));
        EXPECT_FALSE(r.DACloseFile(h));
        // A full load with the password sees the same method.
        EXPECT_GT(r.LoadFromFile(locked, "user"), 0) << r.LastError();
        EXPECT_EQ(r.EncryptionAlgorithm(), c.algorithm);
        EXPECT_EQ(r.LoadFromFile(locked, "bad"), 0);
    }
    TVendorPDF r;
    EXPECT_GT(r.DAOpenFile(plain, ""), 0);
    EXPECT_EQ(r.EncryptionAlgorithm(), 0);
}

TEST_F(PdfTest, RenderInMemoryMatchesTheFileSizeAndRespectsTheLimit) {
    const std::string f = Make("letter.pdf", 1);
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(f, ""), 0);
    ie::TIEBitmap bmp;
    ASSERT_TRUE(pdf.RenderPage(150, 1, bmp)) << pdf.LastError();
    EXPECT_EQ(bmp.Width(), 1275);
    EXPECT_EQ(bmp.Height(), 1650);
    EXPECT_EQ(bmp.PixelFormat(), ie::ie24RGB);
    EXPECT_EQ(bmp.GetScanLine(800)[600], 255);  // white paper
    // A page changed after loading renders its current state.
    ASSERT_TRUE(pdf.SetPageDimensions(100, 50));
    ASSERT_TRUE(pdf.RenderPage(72, 1, bmp));
    EXPECT_EQ(bmp.Width(), 100);
    EXPECT_EQ(bmp.Height(), 50);
    pdf.SetRenderPixelLimit(4'000'000);
    EXPECT_FALSE(pdf.RenderPage(3000, 1, bmp));  // 4167 x 2084
    EXPECT_NE(pdf.LastError().find("too large"), std::string::npos) << pdf.LastError();
    EXPECT_FALSE(pdf.RenderPage(0, 1, bmp));
    EXPECT_FALSE(pdf.RenderPage(72, 2, bmp));
    EXPECT_FALSE(pdf.RenderPageToFile(72, 1, 4, Path("x.png")));
}

TEST_F(PdfTest, DamagedFilesFailToOpen) {
    const std::string junk = Path("junk.pdf");
    {
        std::ofstream out(junk, std::ios::binary);
        std::srand(7);
        for (int i = 0; i < 4000; ++i) out.put(static_cast<char>(std::rand() & 0xFF));
    }
    TVendorPDF pdf;
    EXPECT_EQ(pdf.DAOpenFile(junk, ""), 0);
    EXPECT_EQ(pdf.LastError().rfind("DAOpenFile: damaged", 0), 0u) << pdf.LastError();
    EXPECT_EQ(pdf.EncryptionAlgorithm(), 0);
    EXPECT_EQ(pdf.LoadFromFile(junk, ""), 0);
    EXPECT_EQ(pdf.AddImageFromFile(junk, 0), 0);
}

// A page image handed over as bytes makes the document that the same bytes
// make from a file: G4 strips passed through, other fax codings and colour
// decoded by the engine; bytes that are no image fail with a reason.
TEST_F(PdfTest, ImageFromMemoryMakesTheDocumentItsFileMakes) {
    struct Case {
        const char* name;
        ie::TIEPixelFormat format;
        ie::TIOTIFFCompression compression;
    };
    const Case cases[] = {
        {"g4.tif", ie::ie1g, ie::ioTIFF_G4FAX},
        {"g3.tif", ie::ie1g, ie::ioTIFF_G3FAX2D},
        {"rgb.tif", ie::ie24RGB, ie::ioTIFF_UNCOMPRESSED},
    };
    // The documents compared without their file identifiers, which differ
    // from save to save.
    const auto saved = [](TVendorPDF& pdf) {
        std::string out;
        EXPECT_TRUE(pdf.SaveToString(out)) << pdf.LastError();
        return std::regex_replace(out, std::regex("/ID \\[<[0-9a-f]*><[0-9a-f]*>\\]"), "");
    };
    const auto place = [&](TVendorPDF& pdf, int id) {
        EXPECT_GT(id, 0) << pdf.LastError();
        EXPECT_TRUE(pdf.SetPageDimensions(pdf.ImageWidth(), pdf.ImageHeight()));
        EXPECT_TRUE(pdf.FitImage(0, 0, pdf.ImageWidth(), pdf.ImageHeight(), 0, 0, 0)) << pdf.LastError();
        return saved(pdf);
    };
    for (const Case& c : cases) {
        ie::TIEBitmap bmp(45, 29, c.format);
        bmp.Fill(0xFFFFFF);
        for (int y = 3; y < 20; ++y)
            for (int x = y; x < 40; x += 3) {
                if (c.format == ie::ie1g)
                    bmp.GetScanLine(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
                else
                    bmp.SetPixels_ie24RGB(x, y, ie::CreateRGB(static_cast<std::uint8_t>(x * 5), 0, 0));
            }
        auto io = ie::TDirozIzIO::CreateFromBitmap(&bmp);
        io->Params().SetTIFF_Compression(c.compression);
        ie::TIEMemoryStream bytes;
        io->SaveToStream(bytes, ie::ftTIFF);
        ASSERT_FALSE(io->Aborting()) << c.name;
        const std::string file = Path(c.name);
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.Memory()), static_cast<std::streamsize>(bytes.GetSize()));
        }
        TVendorPDF fromFile, fromMemory;
        ASSERT_GT(fromFile.NewDocument(), 0);
        ASSERT_GT(fromMemory.NewDocument(), 0);
        const std::string want = place(fromFile, fromFile.AddImageFromFile(file, 0));
        const std::string got = place(fromMemory, fromMemory.AddImageFromMemory(bytes.Memory(), bytes.GetSize(), 0));
        EXPECT_EQ(fromMemory.ImageWidth(), 45) << c.name;
        EXPECT_EQ(got, want) << c.name;
    }
    TVendorPDF pdf;
    ASSERT_GT(pdf.NewDocument(), 0);
    const std::string junk = "II*\0not a directory at all";
    EXPECT_EQ(pdf.AddImageFromMemory(junk.data(), static_cast<std::int64_t>(junk.size()), 0), 0);
    EXPECT_EQ(pdf.LastError().rfind("AddImageFromMemory: the image cannot be read", 0), 0u) << pdf.LastError();
    EXPECT_EQ(pdf.AddImageFromMemory(junk.data(), 0, 0), 0);
    EXPECT_EQ(pdf.AddImageFromMemory(junk.data(), static_cast<std::int64_t>(junk.size()), 3), 0);
}

// A bilevel fax page of a TIFF file is taken with its strips as stored;
// any other page, and directories whose strips lie outside the file, are
// refused with a reason and nothing read out of bounds.
TEST_F(PdfTest, FaxImageFromTIFFTakesOnlyWholeFaxStrips) {
    const auto save = [&](const char* name, ie::TIEPixelFormat format, ie::TIOTIFFCompression compression) {
        ie::TIEBitmap bmp(45, 29, format);
        bmp.Fill(0xFFFFFF);
        auto io = ie::TDirozIzIO::CreateFromBitmap(&bmp);
        io->Params().SetTIFF_Compression(compression);
        io->Params().SetDpiX(200);
        io->Params().SetDpiY(100);
        if (format == ie::ie1g) {
            io->Params().SetSamplesPerPixel(1);
            io->Params().SetBitsPerSample(1);
        }
        ie::TIEMemoryStream bytes;
        io->SaveToStream(bytes, ie::ftTIFF);
        EXPECT_FALSE(io->Aborting()) << name;
        return std::string(reinterpret_cast<const char*>(bytes.Memory()), static_cast<std::size_t>(bytes.GetSize()));
    };
    // Every version under a name of its own: a file rewritten within the
    // same clock tick at the same size would be taken for the one read before.
    const auto write = [&](const std::string& name, const std::string& data) {
        std::ofstream(Path(name.c_str()), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return Path(name.c_str());
    };
    const std::string g4 = save("g4.tif", ie::ie1g, ie::ioTIFF_G4FAX);
    ASSERT_EQ(g4.substr(0, 4), std::string("II*\0", 4));
    TVendorPDF pdf;
    ASSERT_GT(pdf.NewDocument(), 0);
    double dx = 0, dy = 0;
    EXPECT_GT(pdf.AddFaxImageFromTIFF(write("g4.tif", g4), 0, dx, dy), 0) << pdf.LastError();
    EXPECT_EQ(pdf.ImageWidth(), 45);
    EXPECT_EQ(pdf.ImageHeight(), 29);
    EXPECT_EQ(dx, 200);
    EXPECT_EQ(dy, 100);
    EXPECT_EQ(pdf.AddFaxImageFromTIFF(Path("g4.tif"), 1, dx, dy), 0);
    EXPECT_NE(pdf.LastError().find("no such TIFF page"), std::string::npos) << pdf.LastError();
    EXPECT_EQ(pdf.AddFaxImageFromTIFF(write("rgb.tif", save("rgb.tif", ie::ie24RGB, ie::ioTIFF_LZW)), 0, dx, dy), 0);
    EXPECT_NE(pdf.LastError().find("no bilevel fax page"), std::string::npos) << pdf.LastError();

    // The strip's offset and byte count (one strip: values held in the entry).
    const auto u32 = [](const std::string& d, std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, d.data() + at, 4);
        return v;
    };
    const std::size_t ifd = u32(g4, 4);
    std::size_t offsetAt = 0, countAt = 0;
    const std::size_t entries = static_cast<std::uint8_t>(g4[ifd]) | static_cast<std::uint8_t>(g4[ifd + 1]) << 8;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        const int tag = static_cast<std::uint8_t>(g4[at]) | static_cast<std::uint8_t>(g4[at + 1]) << 8;
        if (tag == 273) offsetAt = at + 8;
        if (tag == 279) countAt = at + 8;
    }
    ASSERT_TRUE(offsetAt != 0 && countAt != 0);
    const auto patched = [&](std::size_t at, std::uint32_t v) {
        std::string d = g4;
        std::memcpy(d.data() + at, &v, 4);
        return d;
    };
    int k = 0;
    for (const std::string& bad : {patched(offsetAt, static_cast<std::uint32_t>(g4.size())),
                                   patched(countAt, static_cast<std::uint32_t>(g4.size())),
                                   patched(offsetAt, 0xFFFFFFF0u), patched(countAt, 0xFFFFFFF0u)}) {
        EXPECT_EQ(pdf.AddFaxImageFromTIFF(write("bad" + std::to_string(k++) + ".tif", bad), 0, dx, dy), 0);
        EXPECT_NE(pdf.LastError().find("outside the file"), std::string::npos) << pdf.LastError();
    }
    // Any byte of the header and directory changed: an image or a reason,
    // never more.
    for (std::size_t i = 0; i < g4.size(); i += (i < 8 || i >= ifd) ? 1 : 7) {
        std::string d = g4;
        d[i] = static_cast<char>(d[i] ^ 0xA5);
        if (pdf.AddFaxImageFromTIFF(write("flip" + std::to_string(i) + ".tif", d), 0, dx, dy) == 0) {
            EXPECT_FALSE(pdf.LastError().empty());
        } else {
            EXPECT_GE(pdf.ImageWidth(), 1);
        }
    }
}

// Saving goes through a part file beside the target. In a shared folder a
// link planted under the part file's name must not be written through, and
// a work file made private stays private when it is saved over.
TEST_F(PdfTest, SavingWritesNoPlantedLinkAndKeepsTheMode) {
    const std::string victim = Path("victim.txt");
    { std::ofstream(victim) << "keep me"; }
    const std::string target = Path("out.pdf");
    // The name the part file once had: the target plus the process id.
    std::filesystem::create_symlink(victim, target + ".part" + std::to_string(::getpid()));
    Make("out.pdf", 1);
    std::ifstream in(victim);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(target));

    namespace fs = std::filesystem;
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    Make("out.pdf", 2);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    TVendorPDF pdf;
    EXPECT_GT(pdf.LoadFromFile(target, ""), 0);
    EXPECT_EQ(pdf.PageCount(), 2);
    // Nothing but the documents and the planted link is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

}  // namespace
