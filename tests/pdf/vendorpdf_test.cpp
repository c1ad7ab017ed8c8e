// The call contract of TVendorPDF (a status, a reason, never an exception)
// and what the oracle scripts cannot see from outside: the encryption
// method after a refused open, in-memory rendering, render size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "platform/pdf/vendorpdf.h"

namespace {

using folio::pdf::TVendorPDF;

std::vector<std::string> OnePage(const std::string& catalogExtra, const std::string& pageExtra);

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

    // A one-page document of the given objects (from 1; object 1 the
    // catalog, 2 the page tree, 3 the page) saved at name.
    std::string Write(const char* name, const std::vector<std::string>& objects) {
        std::string out = "%PDF-1.7\n";
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            at.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t a : at) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        std::ofstream(Path(name), std::ios::binary) << out;
        return Path(name);
    }

    // A one-page document whose content is ops, Flate-coded (small, however
    // large ops are), saved at name.
    std::string WriteFlatePage(const char* name, const std::string& ops) {
        uLongf size = compressBound(static_cast<uLong>(ops.size()));
        std::string coded(size, '\0');
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(coded.data()), &size, reinterpret_cast<const Bytef*>(ops.data()),
                            static_cast<uLong>(ops.size()), 9),
                  Z_OK);
        coded.resize(size);
        std::vector<std::string> o = OnePage("", " /Contents 4 0 R");
        o.push_back("<< /Length " + std::to_string(coded.size()) + " /Filter /FlateDecode >>\nstream\n" + coded +
                    "\nendstream");
        return Write(name, o);
    }

    std::filesystem::path dir_;
};

// Catalog, page tree and a page drawing what content says with the given
// extra page entries; further objects from 4.
std::vector<std::string> OnePage(const std::string& catalogExtra, const std::string& pageExtra) {
    return {"<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100]" + pageExtra + " >>"};
}

// Forms that draw the next form twice, 40 deep, appended to o, the first of
// them the object after the last: hours of drawing for the library.
void AppendSlowForms(std::vector<std::string>& o) {
    const int first = static_cast<int>(o.size()) + 1;
    for (int k = 0; k < 40; ++k) {
        const bool last = k == 39;
        const std::string ops = last ? "0 0 1 1 re f" : "/X Do /X Do";
        const std::string next = " /Resources << /XObject << /X " + std::to_string(first + 1 + k) + " 0 R >> >>";
        o.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 200 100]" + (last ? std::string() : next) +
                    " /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
    }
}

// This thread's child processes: the PDF workers it started.
std::vector<int> Workers() {
    std::ifstream children("/proc/thread-self/children");
    std::vector<int> pids;
    for (int pid = 0; children >> pid;) pids.push_back(pid);
    return pids;
}

// Whether every worker this thread started that has ended is waited for
// within five seconds: none stays behind as a defunct child.
bool EndedWorkersAreCollected() {
    for (int tries = 0; tries < 500; ++tries) {
        bool defunct = false;
        for (int pid : Workers()) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t name = line.rfind(')');
            defunct |= name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'Z';
        }
        if (!defunct) return true;
        ::usleep(10'000);
    }
    return false;
}

// Kills this thread's child processes, the PDF workers among them; how many.
int KillWorkers() {
    std::ifstream children("/proc/thread-self/children");
    int killed = 0;
    for (int pid = 0; children >> pid;) killed += ::kill(pid, SIGKILL) == 0;
    return killed;
}

// What process pid holds in memory (VmRSS), in bytes; -1 once it is gone.
std::int64_t ResidentOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// A field tree `depth` levels deep from object 4 whose every field lists the
// same kid twice: 2^depth paths to its one widget.
std::vector<std::string> RepeatedFields(int depth, bool widgetAmongTopFields) {
    const int widget = 4 + depth;
    std::string top = "[4 0 R";
    if (widgetAmongTopFields) top += " " + std::to_string(widget) + " 0 R";
    std::vector<std::string> o =
        OnePage(" /AcroForm << /Fields " + top + "] >>", " /Annots [" + std::to_string(widget) + " 0 R]");
    for (int k = 0; k < depth; ++k) {
        const std::string kid = std::to_string(5 + k) + " 0 R";
        std::string f = "<< /Kids [" + kid + " " + kid + "]";
        f += k == 0 ? " /FT /Tx /T (r)" : " /Parent " + std::to_string(3 + k) + " 0 R";
        o.push_back(f + " >>");
    }
    o.push_back("<< /Parent " + std::to_string(widget - 1) + " 0 R /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>");
    return o;
}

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

// Whether a library whose file name contains name is loaded in this process.
bool Mapped(const char* name, const std::string& process = "self") {
    std::ifstream maps("/proc/" + process + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// The document module loads with the first call that needs a document; what
// was set before then holds after it, and objects made before it loaded
// work with those made after.
TEST_F(PdfTest, TheDocumentModuleLoadsOnFirstUse) {
    // Run alone (as ctest runs each test), nothing has loaded it yet.
    const bool loadedBefore = Mapped("libfoliopdfdoc");
    TVendorPDF early, pdf;
    pdf.SetRenderPixelLimit(10'000);
    EXPECT_EQ(pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1), -4);
    EXPECT_TRUE(pdf.ClearFileList("l"));
    EXPECT_EQ(pdf.FileListCount("l"), 0);
    EXPECT_TRUE(pdf.CompressImages(1));
    EXPECT_EQ(pdf.SelectedDocument(), 0);
    EXPECT_FALSE(pdf.Failed());
    // A source that never held a document gives nothing to list.
    EXPECT_FALSE(pdf.AddDocumentToFileList("l", early));
    EXPECT_EQ(pdf.LastError(), "AddDocumentToFileList: no document is open");
    if (!loadedBefore) {
        EXPECT_FALSE(Mapped("libqpdf")) << "loaded by calls that need no document";
    }

    ASSERT_GT(pdf.LoadFromFile(Make("letter.pdf", 1), ""), 0) << pdf.LastError();
    EXPECT_TRUE(Mapped("libfoliopdfdoc"));
    ie::TIEBitmap bmp;
    EXPECT_FALSE(pdf.RenderPage(72, 1, bmp));  // 612 x 792 pixels
    EXPECT_NE(pdf.LastError().find("too large"), std::string::npos) << pdf.LastError();
    EXPECT_TRUE(early.AddDocumentToFileList("l", pdf)) << early.LastError();
    EXPECT_TRUE(early.MergeFileListFast("l", Path("merged.pdf"))) << early.LastError();
    EXPECT_EQ(early.LoadFromFile(Path("merged.pdf"), ""), 1);
    EXPECT_EQ(early.PageCount(), 1);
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
        ASSERT_TRUE(
            w.EncryptFile(plain, locked, "owner", "user", c.strength, w.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)));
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

// A worker whose document is let go gives back the memory its page came
// through: the area it shares with the program, and the heap the page
// took, though the document itself rests in it for a while.
TEST_F(PdfTest, AWorkerLetGoGivesItsPagesMemoryBack) {
    const std::string f = Make("letter.pdf", 1);
    int worker = -1;
    std::int64_t busy = 0;
    {
        TVendorPDF pdf;
        ASSERT_GT(pdf.LoadFromFile(f, ""), 0);
        ie::TIEBitmap bmp;
        ASSERT_TRUE(pdf.RenderPage(300, 1, bmp)) << pdf.LastError();  // 2550 x 3300, 25 MB
        for (int pid : Workers())
            if (const std::int64_t held = ResidentOf(pid); held > busy) busy = held, worker = pid;
        ASSERT_GT(worker, 0);
    }
    // The worker hears it is let go in its own time.
    constexpr std::int64_t kPage = std::int64_t{2550} * 3300 * 3;
    std::int64_t now = busy;
    for (int tries = 0; tries < 500 && busy - now < kPage; ++tries) {
        ::usleep(10'000);
        now = ResidentOf(worker);
    }
    EXPECT_GE(busy - now, kPage) << "the idle worker holds " << now << " bytes, " << busy << " while busy";
}

// A quick open and a page drawn from it read the document in a worker,
// which keeps it for the page: this process never loads the drawing
// module, and the page count comes from the worker's reading.
TEST_F(PdfTest, AQuickOpenReadsTheDocumentInItsWorker) {
    TVendorPDF pdf;
    const int h = pdf.DAOpenFile(Make("three.pdf", 3), "");
    ASSERT_GT(h, 0) << pdf.LastError();
    EXPECT_EQ(pdf.DAGetPageCount(h), 3);
    EXPECT_EQ(pdf.DAFindPage(h, 3), 3);
    EXPECT_EQ(pdf.DAFindPage(h, 4), 0);
    const std::vector<int> opened = Workers();
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_TRUE(pdf.DARenderPageToFile(h, 2, 5, 36, Path("p2.png"))) << pdf.LastError();
    EXPECT_EQ(Workers(), opened) << "the worker that opened the document draws its page";
    EXPECT_TRUE(pdf.DACloseFile(h));
    // A name for one of this process's descriptors opens the very file.
    const int fd = ::open(Path("three.pdf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int viaFd = pdf.DAOpenFile("/proc/self/fd/" + std::to_string(fd), "");
    ::close(fd);
    ASSERT_GT(viaFd, 0) << pdf.LastError();
    EXPECT_EQ(pdf.DAGetPageCount(viaFd), 3);
    EXPECT_FALSE(Mapped("libfoliopdfdraw")) << "the drawing module was loaded in the program";
}

// A worker keeps a document the program let go for the next request that
// names the same file: a listed document's look, then its pages. Whatever
// became of the file in between, the next request reads what the file
// holds now.
TEST_F(PdfTest, ADocumentLetGoIsReadAgainOnceItsFileChanges) {
    const auto pngSize = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        unsigned char head[24] = {};
        in.read(reinterpret_cast<char*>(head), sizeof head);
        const auto at = [&](int i) { return (head[i] << 24) | (head[i + 1] << 16) | (head[i + 2] << 8) | head[i + 3]; };
        return std::to_string(at(16)) + "x" + std::to_string(at(20));
    };
    const std::vector<std::string> wide = OnePage("", "");
    std::vector<std::string> tall = wide;  // the same bytes but for the page's box
    tall[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>";
    std::vector<std::string> two = wide;
    two[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    two.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        int pages;
        const char* size;
    };
    const auto rewrite = [&](const std::vector<std::string>& objects) {
        return [&, objects](const std::string& path) {
            const std::string made = Write("made.pdf", objects);
            std::ifstream in(made, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;  // the same file, written anew
        };
    };
    const std::vector<Case> cases = {
        {"left as it was", [](const std::string&) {}, 1, "200x100"},
        {"rewritten in place, the same size", rewrite(tall), 1, "100x200"},
        {"rewritten in place, longer", rewrite(two), 2, "200x100"},
        {"replaced by another file",
         [&](const std::string& path) { ASSERT_EQ(std::rename(Write("other.pdf", two).c_str(), path.c_str()), 0); }, 2,
         "200x100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc = Write("doc.pdf", wide);
        TVendorPDF pdf;
        const int first = pdf.DAOpenFile(doc, "");
        ASSERT_GT(first, 0) << pdf.LastError();
        EXPECT_EQ(pdf.DAGetPageCount(first), 1);
        ASSERT_TRUE(pdf.DARenderPageToFile(first, 1, 5, 72, Path("first.png"))) << pdf.LastError();
        EXPECT_EQ(pngSize(Path("first.png")), "200x100");
        const std::vector<int> worker = Workers();
        EXPECT_TRUE(pdf.DACloseFile(first));
        c.change(doc);
        const int again = pdf.DAOpenFile(doc, "");
        ASSERT_GT(again, 0) << pdf.LastError();
        EXPECT_EQ(Workers(), worker) << "the same worker reads it";
        EXPECT_EQ(pdf.DAGetPageCount(again), c.pages);
        ASSERT_TRUE(pdf.DARenderPageToFile(again, 1, 5, 72, Path("again.png"))) << pdf.LastError();
        EXPECT_EQ(pngSize(Path("again.png")), c.size);
        EXPECT_TRUE(pdf.DACloseFile(again));
    }
}

// Pages are drawn by workers that load poppler and never cairo or the X
// client libraries; text is stamped by the program with cairo, which never
// loads poppler to stamp.
TEST_F(PdfTest, WorkersDrawWithoutCairoAndStampsWithoutPoppler) {
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Make("one.pdf", 1), ""), 0) << pdf.LastError();
    ie::TIEBitmap bmp;
    ASSERT_TRUE(pdf.RenderPage(36, 1, bmp)) << pdf.LastError();
    const std::vector<int> workers = Workers();
    ASSERT_FALSE(workers.empty());
    for (int pid : workers) {
        const std::string worker = std::to_string(pid);
        EXPECT_TRUE(Mapped("libpoppler", worker)) << "worker " << pid;
        for (const char* unused : {"libfoliopdfstamp", "libcairo", "libX11", "libxcb"})
            EXPECT_FALSE(Mapped(unused, worker)) << "worker " << pid << " loaded " << unused;
    }
    ASSERT_GT(pdf.AddTrueTypeFont("DejaVu Sans", 1), 0) << pdf.LastError();
    ASSERT_TRUE(pdf.SetTextSize(20));
    ASSERT_TRUE(pdf.DrawText(72, 72, "Hg")) << pdf.LastError();
    EXPECT_TRUE(Mapped("libfoliopdfstamp"));
    EXPECT_FALSE(Mapped("libpoppler")) << "the program loaded the renderer to stamp text";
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

// A document listed in memory merges into the bytes its saved file would
// give: raw samples, content streams and empty pages coded as saving codes
// them, one document or several; a protected document, or one whose images
// went to its work file, is refused.
TEST_F(PdfTest, DocumentsListedInMemoryMergeAsTheirSavedFiles) {
    const auto withoutId = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty()) << file;
        return std::regex_replace(bytes, std::regex("/ID ?\\[ ?<[0-9a-f]*> ?<[0-9a-f]*> ?\\]"), "");
    };
    // Document k: an RGB page of samples, an empty page, and on the
    // second document a bilevel page as well.
    const auto make = [&](TVendorPDF& pdf, int k) {
        ASSERT_GT(pdf.NewDocument(), 0);
        ie::TIEBitmap bmp(37, 23, ie::ie24RGB);
        bmp.Fill(0xFFFFFF);
        for (int y = 2; y < 20; ++y)
            bmp.SetPixels_ie24RGB(y + k, y, ie::CreateRGB(200, static_cast<std::uint8_t>(y * 9), 0));
        auto io = ie::TDirozIzIO::CreateFromBitmap(&bmp);
        ie::TIEMemoryStream bytes;
        io->SaveToStream(bytes, ie::ftBMP);
        const int id = pdf.AddImageFromMemory(bytes.Memory(), bytes.GetSize(), 0);
        ASSERT_GT(id, 0) << pdf.LastError();
        EXPECT_EQ(pdf.ImageDataBytes(), 37 * 23 * 3);
        EXPECT_TRUE(pdf.DrawImage(10, 10, 37, 23)) << pdf.LastError();
        EXPECT_EQ(pdf.NewPage(), 2);
        if (k == 2) {
            ie::TIEBitmap bw(40, 30, ie::ie1g);
            bw.Fill(0xFFFFFF);
            bw.GetScanLine(7)[1] = 0;
            auto bio = ie::TDirozIzIO::CreateFromBitmap(&bw);
            ie::TIEMemoryStream g4;
            bio->Params().SetTIFF_Compression(ie::ioTIFF_G4FAX);
            bio->SaveToStream(g4, ie::ftTIFF);
            EXPECT_EQ(pdf.NewPage(), 3);
            EXPECT_GT(pdf.AddImageFromMemory(g4.Memory(), g4.GetSize(), 0), 0) << pdf.LastError();
            EXPECT_TRUE(pdf.DrawImage(0, 0, 40, 30)) << pdf.LastError();
        }
        EXPECT_TRUE(pdf.SetInformation(1, "Author " + std::to_string(k)));
    };
    for (const int count : {1, 3}) {
        TVendorPDF byFile, inMemory;
        for (int k = 1; k <= count; ++k) {
            TVendorPDF doc;
            make(doc, k);
            const std::string file = Path(("doc" + std::to_string(k) + ".pdf").c_str());
            ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError();
            EXPECT_TRUE(byFile.AddToFileList("l", file));
            TVendorPDF fresh;
            make(fresh, k);
            EXPECT_TRUE(inMemory.AddDocumentToFileList("l", fresh)) << inMemory.LastError();
        }
        EXPECT_EQ(inMemory.FileListCount("l"), count);
        ASSERT_TRUE(byFile.MergeFileListFast("l", Path("files.pdf"))) << byFile.LastError();
        ASSERT_TRUE(inMemory.MergeFileListFast("l", Path("memory.pdf"))) << inMemory.LastError();
        EXPECT_EQ(withoutId(Path("memory.pdf")), withoutId(Path("files.pdf"))) << count << " documents";
    }
    TVendorPDF guarded, list;
    make(guarded, 1);
    ASSERT_TRUE(guarded.Encrypt("owner", "", 3, guarded.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)));
    EXPECT_FALSE(list.AddDocumentToFileList("l", guarded));
    // Images in the work file would come back into memory for the merge.
    TVendorPDF aside;
    ASSERT_GT(aside.NewDocument(), 0);
    { std::ofstream touch(Path("aside.dat")); }
    ASSERT_TRUE(aside.KeepImagesInMemory(0, Path("aside.dat")));
    ie::TIEBitmap bmp(37, 23, ie::ie24RGB);
    bmp.Fill(0x00FF00);
    ie::TIEMemoryStream bytes;
    ie::TDirozIzIO::CreateFromBitmap(&bmp)->SaveToStream(bytes, ie::ftBMP);
    ASSERT_GT(aside.AddImageFromMemory(bytes.Memory(), bytes.GetSize(), 0), 0) << aside.LastError();
    EXPECT_EQ(aside.ImageDataBytes(), 0);
    EXPECT_FALSE(list.AddDocumentToFileList("l", aside));
    EXPECT_EQ(list.FileListCount("l"), 0);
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
        std::ofstream(Path(name.c_str()), std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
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

// A document saved into a file the caller holds open (its own part file):
// the bytes a save by name writes, protected or not, the file left open and
// nothing made beside it; a write the system refuses fails with its cause,
// naming the file.
TEST_F(PdfTest, SavingIntoAnOpenFileWritesWhatASaveWrites) {
    namespace fs = std::filesystem;
    const auto withoutId = [](const std::string& bytes) {
        return std::regex_replace(bytes, std::regex("/ID \\[<[0-9a-f]*><[0-9a-f]*>\\]"), "");
    };
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "protected" : "unprotected");
        TVendorPDF pdf;
        ASSERT_GT(pdf.LoadFromFile(Make("three.pdf", 3), ""), 0) << pdf.LastError();
        if (protect) {
            ASSERT_TRUE(pdf.Encrypt("owner", "user", 1, pdf.EncodePermissions(1, 0, 0, 0, 0, 0, 0, 1)));
        }
        const std::string name = Path("open.part");
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(pdf.SaveToOpenFile(fd, name)) << pdf.LastError();
        EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the file stays open";
        ::close(fd);
        std::ifstream in(name, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!protect) {
            std::string saved;
            ASSERT_TRUE(pdf.SaveToString(saved)) << pdf.LastError();
            EXPECT_EQ(withoutId(written), withoutId(saved));
        }
        TVendorPDF back;
        ASSERT_GT(back.LoadFromFile(name, protect ? "user" : ""), 0) << back.LastError();
        EXPECT_EQ(back.PageCount(), 3);
        EXPECT_EQ(back.EncryptionAlgorithm(), protect ? 2 : 0);
        // The source, the file written and nothing else.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
        fs::remove(name);
    }
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Make("three.pdf", 3), ""), 0) << pdf.LastError();
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(pdf.SaveToOpenFile(full, "/there/out.part"));
    ::close(full);
    EXPECT_NE(pdf.LastError().find("SaveToFile: cannot write /there/out.part: No space left on device"),
              std::string::npos)
        << pdf.LastError();
}

// The rendering library builds a form's fields by following every path
// through their tree: a tree that lists a field twice is refused before it
// sees the document, in every call that reads pages.
TEST_F(PdfTest, FieldTreesThatRepeatAFieldAreRefusedBeforeRendering) {
    const std::string hostile = Write("repeated.pdf", RepeatedFields(40, false));
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(hostile, ""), 0) << pdf.LastError();
    ie::TIEBitmap bmp;
    EXPECT_FALSE(pdf.RenderPage(72, 1, bmp));
    EXPECT_NE(pdf.LastError().find("lists field 5 0 R more than once"), std::string::npos) << pdf.LastError();
    ASSERT_TRUE(pdf.SelectPage(1));
    EXPECT_EQ(pdf.GetPageText(7), "");
    EXPECT_NE(pdf.LastError().find("more than once"), std::string::npos) << pdf.LastError();
    EXPECT_FALSE(pdf.RenderPageToFile(72, 1, 5, Path("r.png")));
    EXPECT_FALSE(std::filesystem::exists(Path("r.png")));
    const int h = pdf.DAOpenFile(hostile, "");
    ASSERT_GT(h, 0) << pdf.LastError();
    EXPECT_EQ(pdf.DAGetPageCount(h), 1);
    EXPECT_FALSE(pdf.DARenderPageToFile(h, 1, 5, 72, Path("d.png")));
    EXPECT_NE(pdf.LastError().find("more than once"), std::string::npos) << pdf.LastError();

    // The widget listed among the top fields as well is a maker's slip, not
    // a repeat: with one kid per field the tree renders.
    std::vector<std::string> sloppy = RepeatedFields(3, true);
    for (std::size_t i = 3; i + 1 < sloppy.size(); ++i) {
        const std::string kid = std::to_string(i + 2) + " 0 R";
        sloppy[i].replace(sloppy[i].find(kid + " " + kid), 2 * kid.size() + 1, kid);
    }
    ASSERT_GT(pdf.LoadFromFile(Write("sloppy.pdf", sloppy), ""), 0);
    EXPECT_TRUE(pdf.RenderPage(72, 1, bmp)) << pdf.LastError();
    EXPECT_EQ(bmp.Width(), 200);
}

// Pages copied out of one loaded document into documents of their own: in
// list order with repeats, each copy a page of its own, the source as it
// was; a closed document takes its captures with it.
TEST_F(PdfTest, PagesCopiedOutOfADocumentLeaveTheSourceAsItIs) {
    {
        TVendorPDF maker;
        ASSERT_GT(maker.NewDocument(), 0);
        for (int k = 1; k <= 4; ++k) {
            if (k > 1) {
                ASSERT_EQ(maker.NewPage(), k);
            }
            ASSERT_TRUE(maker.SetPageDimensions(100.0 * k, 50));
        }
        ASSERT_TRUE(maker.SaveToFile(Path("four.pdf")));
    }
    TVendorPDF pdf;
    const int source = pdf.LoadFromFile(Path("four.pdf"), "");
    ASSERT_GT(source, 0) << pdf.LastError();
    struct Case {
        const char* range;
        std::vector<double> widths;  // empty: refused
    };
    const Case cases[] = {{"3,1,3", {300, 100, 300}}, {"4-2", {400, 300, 200}}, {"2", {200}}, {"9", {}}, {"x", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const int copy = pdf.NewDocumentFromPages(source, c.range);
        if (c.widths.empty()) {
            EXPECT_EQ(copy, 0);
            EXPECT_NE(pdf.LastError().find("names no page"), std::string::npos) << pdf.LastError();
            continue;
        }
        ASSERT_GT(copy, 0) << pdf.LastError();
        EXPECT_EQ(pdf.SelectedDocument(), copy);
        ASSERT_EQ(pdf.PageCount(), static_cast<int>(c.widths.size()));
        // A repeat is its own page: turning the first leaves the other.
        ASSERT_TRUE(pdf.SelectPage(1));
        ASSERT_TRUE(pdf.RotatePage(90));
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            ASSERT_TRUE(pdf.SelectPage(static_cast<int>(i) + 1));
            EXPECT_EQ(pdf.PageWidth(), i == 0 ? 50 : c.widths[i]) << "page " << i + 1;
        }
        ASSERT_TRUE(pdf.SaveToFile(Path("copy.pdf"))) << pdf.LastError();
        TVendorPDF back;
        ASSERT_GT(back.LoadFromFile(Path("copy.pdf"), ""), 0) << back.LastError();
        EXPECT_EQ(back.PageCount(), static_cast<int>(c.widths.size()));
        const int capture = pdf.CapturePage(1);
        EXPECT_TRUE(pdf.CloseDocument(copy)) << pdf.LastError();
        EXPECT_EQ(pdf.SelectedDocument(), 0);
        EXPECT_FALSE(pdf.SelectDocument(copy));
        EXPECT_FALSE(pdf.CloseDocument(copy));
        ASSERT_TRUE(pdf.SelectDocument(source));
        if (capture != 0) {
            EXPECT_FALSE(pdf.DrawCapturedPage(capture, 0, 0, 10, 10));
        }
        ASSERT_EQ(pdf.PageCount(), 4);
        for (int k = 1; k <= 4; ++k) {
            ASSERT_TRUE(pdf.SelectPage(k));
            EXPECT_EQ(pdf.PageWidth(), 100.0 * k);
        }
    }
}

// A page tree that lists a node twice, by one page under two entries or by
// a loop back to a tree node, is refused when the document is opened.
TEST_F(PdfTest, PageTreesThatListANodeTwiceAreRefusedOnOpen) {
    struct Case {
        const char* name;
        const char* pages;
    };
    const Case cases[] = {{"twice.pdf", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"},
                          {"loop.pdf", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = OnePage("", "");
        objects[1] = c.pages;
        TVendorPDF pdf;
        EXPECT_EQ(pdf.LoadFromFile(Write(c.name, objects), ""), 0);
        EXPECT_NE(pdf.LastError().find("more than once: refused"), std::string::npos) << pdf.LastError();
    }
    TVendorPDF pdf;
    EXPECT_GT(pdf.LoadFromFile(Write("once.pdf", OnePage("", "")), ""), 0) << pdf.LastError();
}

// A document loaded as far as its first pages is those pages of the whole
// load, in its order, and counts no further; damage of the tree up to them
// is refused as the whole load refuses it, damage past them once a call
// needs the whole document. Pages 3 to 7 are 100, 200, ... points wide, so
// the width a page renders at tells which it is.
TEST_F(PdfTest, ADocumentLoadedAsFarAsItsFirstPagesIsThoseOfTheWholeLoad) {
    auto page = [](int parent, int width, const std::string& extra = "") {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " + std::to_string(width) +
               " 100]" + extra + " >>";
    };
    // Objects 1 (the catalog) to 7 (pages) and what follows, with the root
    // of the tree as given.
    auto tree = [&](const std::string& root, std::vector<std::string> more = {}) {
        std::vector<std::string> o{"<< /Type /Catalog /Pages 2 0 R >>", root};
        for (int k = 3; k <= 7; ++k) o.push_back(page(2, 100 * (k - 2)));
        o.insert(o.end(), more.begin(), more.end());
        return o;
    };
    // A chain of kids 1100 nodes deep (objects 8 on) down to page 3.
    std::vector<std::string> deep;
    for (int k = 0; k < 1100; ++k) {
        const std::string kid = k == 1099 ? "3 0 R" : std::to_string(9 + k) + " 0 R";
        deep.push_back("<< /Type /Pages /Kids [" + kid + "] /Count 1 >>");
    }
    // Page 3's resources, a chain of dictionaries 1100 deep (objects 8 on).
    std::vector<std::string> nested;
    for (int k = 0; k < 1100; ++k) nested.push_back("<< /N " + std::to_string(9 + k) + " 0 R >>");
    nested.back() = "<< >>";
    std::vector<std::string> deepObjects = tree("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", nested);
    deepObjects[2] = page(2, 100, " /Resources 8 0 R");
    std::vector<std::string> crops = tree("<< /Type /Pages /Kids [8 0 R 5 0 R] /Count 3 >>",
                                          {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /CropBox [0 0 0 0] >>"});
    crops[2] = page(8, 100);
    crops[3] = page(8, 200);
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        int first;             // the pages loaded
        bool damagePastFirst;  // the whole load refuses what the first pages do not reach
        bool mended = false;   // a tree the library mends: read whole, and counted so
    };
    const std::vector<Case> cases = {
        {"plain", tree("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"), 2, false},
        {"count above the pages", tree("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 4 >>"), 4, false},
        {"count below the pages", tree("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 1 >>"), 2, false},
        {"page asked past the end", tree("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 >>"), 5, false},
        {"node whose count lies",
         tree("<< /Type /Pages /Kids [8 0 R 5 0 R] /Count 9 >>",
              {"<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 7 >>"}),
         3, false},
        {"kid that is no page first", tree("<< /Type /Pages /Kids [40 0 R 3 0 R 4 0 R] /Count 3 >>"), 1, false, true},
        {"page inheriting a crop with no area", crops, 2, false},
        {"loop past the first pages", tree("<< /Type /Pages /Kids [3 0 R 4 0 R 2 0 R] /Count 3 >>"), 2, true},
        {"repeat past the first pages", tree("<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>"), 2, true},
        {"repeat within the first pages", tree("<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>"), 2, false},
        {"loop within the first pages", tree("<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>"), 1, false},
        {"tree too deep before the first page", tree("<< /Type /Pages /Kids [8 0 R] /Count 1 >>", deep), 1, false},
        {"first page's objects too deep", deepObjects, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("tree.pdf", c.objects);
        TVendorPDF whole, first;
        const bool loaded = whole.LoadFromFile(file, "") > 0;
        const bool firstLoaded = first.LoadFirstPages(file, "", c.first) > 0;
        if (!loaded) {
            ASSERT_FALSE(whole.LastCause().empty());
            if (!c.damagePastFirst) {
                EXPECT_FALSE(firstLoaded);
                EXPECT_EQ(first.LastCause(), whole.LastCause());
                continue;
            }
            // Told as soon as a call needs the whole document; the
            // document's information and XMP packet need none of its pages.
            ASSERT_TRUE(firstLoaded) << first.LastError();
            EXPECT_EQ(first.GetMetadata(), "");
            EXPECT_EQ(first.GetInformation(1), "");
            EXPECT_TRUE(first.InformationNames().empty());
            EXPECT_FALSE(first.Failed()) << first.LastError();
            std::string bytes;
            EXPECT_FALSE(first.SaveToString(bytes));
            EXPECT_EQ(first.LastCause(), whole.LastCause());
            continue;
        }
        EXPECT_FALSE(c.damagePastFirst);
        ASSERT_TRUE(firstLoaded) << first.LastError();
        const int count = whole.PageCount();
        EXPECT_EQ(first.PageCount(), c.mended ? count : std::min(count, c.first));
        // The notes of what was mended are the pages' own, as far as read.
        std::vector<std::string> notes = whole.LoadNotes();
        notes.resize(std::min(notes.size(), static_cast<std::size_t>(first.PageCount())));
        EXPECT_EQ(first.LoadNotes(), notes);
        for (int p = 1; p <= first.PageCount(); ++p) {
            // The renderer's own reading of the file decides both alike.
            ie::TIEBitmap a, b;
            const bool drawn = whole.RenderPage(72, p, a);
            EXPECT_EQ(first.RenderPage(72, p, b), drawn) << "page " << p;
            EXPECT_EQ(first.LastCause(), whole.LastCause()) << "page " << p;
            if (drawn) {
                EXPECT_EQ(b.Width(), a.Width()) << "page " << p;
            }
        }
        // Read whole, it is the whole load's document.
        std::string bytes;
        EXPECT_TRUE(first.SaveToString(bytes)) << first.LastError();
        EXPECT_EQ(first.PageCount(), count);
    }
}

// Forms that draw the next form twice, 40 deep: hours of drawing for the
// library. The page fails at the time limit or when asked to stop, and the
// same object goes on to render the next document.
TEST_F(PdfTest, SlowPagesFailAtTheTimeLimitOrOnStop) {
    std::vector<std::string> o = OnePage("", " /Contents 4 0 R /Resources << /XObject << /X 5 0 R >> >>");
    o.push_back("<< /Length 5 >>\nstream\n/X Do\nendstream");
    AppendSlowForms(o);
    const std::string slow = Write("slow.pdf", o);
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(slow, ""), 0) << pdf.LastError();
    pdf.SetRenderTimeLimit(0.5);
    ie::TIEBitmap bmp;
    EXPECT_FALSE(pdf.RenderPage(72, 1, bmp));
    EXPECT_EQ(pdf.LastError(), "RenderPage: took longer than 0.5 s to render");
    ASSERT_TRUE(pdf.SelectPage(1));
    EXPECT_EQ(pdf.GetPageText(7), "");
    EXPECT_EQ(pdf.LastError(), "GetPageText: took longer than 0.5 s to render");
    EXPECT_FALSE(pdf.RenderPageToFile(72, 1, 5, Path("s.png")));
    EXPECT_FALSE(std::filesystem::exists(Path("s.png"))) << "a page cut short leaves no file";

    pdf.SetRenderTimeLimit(600);
    int asked = 0;
    pdf.SetRenderStop([&] { return ++asked == 3; });
    EXPECT_FALSE(pdf.RenderPage(72, 1, bmp));
    EXPECT_EQ(pdf.LastError(), "RenderPage: stopped");
    EXPECT_EQ(asked, 3);

    ASSERT_GT(pdf.LoadFromFile(Make("next.pdf", 1), ""), 0);
    EXPECT_TRUE(pdf.RenderPage(72, 1, bmp)) << pdf.LastError();
    EXPECT_EQ(bmp.Width(), 612);
    EXPECT_EQ(bmp.GetScanLine(400)[300], 255);
}

// A worker that dies between pages (killed from outside here) fails the
// next page with a reason, never the program, and the page after that gets
// a new worker.
TEST_F(PdfTest, AWorkerThatDiesFailsOnePage) {
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Make("two.pdf", 2), ""), 0);
    ie::TIEBitmap bmp;
    ASSERT_TRUE(pdf.RenderPage(36, 1, bmp)) << pdf.LastError();
    ASSERT_GT(KillWorkers(), 0) << "no worker process";
    EXPECT_FALSE(pdf.RenderPage(36, 2, bmp));
    EXPECT_NE(pdf.LastError().find("the PDF library failed on the page"), std::string::npos) << pdf.LastError();
    EXPECT_TRUE(pdf.RenderPage(36, 2, bmp)) << pdf.LastError();
    EXPECT_EQ(bmp.Width(), 306);
}

// A worker killed while it draws a page fails that page with the signal
// that ended it; the next document is lent a new worker and converts.
TEST_F(PdfTest, AWorkerKilledMidPageFailsThatPageOnly) {
    std::vector<std::string> o = OnePage("", " /Contents 4 0 R /Resources << /XObject << /X 5 0 R >> >>");
    o.push_back("<< /Length 5 >>\nstream\n/X Do\nendstream");
    AppendSlowForms(o);
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Write("slow.pdf", o), ""), 0) << pdf.LastError();
    pdf.SetRenderTimeLimit(60);
    const pid_t self = ::gettid();
    std::thread killer([self] {
        // Once the page is under way: the worker has said it is ready and
        // gone on to the page, which takes hours.
        ::usleep(500'000);
        std::ifstream children("/proc/self/task/" + std::to_string(self) + "/children");
        for (int pid = 0; children >> pid;) ::kill(pid, SIGKILL);
    });
    ie::TIEBitmap bmp;
    EXPECT_FALSE(pdf.RenderPage(72, 1, bmp));
    killer.join();
    EXPECT_EQ(pdf.LastError(), "RenderPage: the PDF library failed on the page (signal 9)");
    ASSERT_GT(pdf.LoadFromFile(Make("next.pdf", 1), ""), 0);
    EXPECT_TRUE(pdf.RenderPage(72, 1, bmp)) << pdf.LastError();
    EXPECT_EQ(bmp.Width(), 612);
}

// A page whose work grows its worker past the pixel memory budget fails as
// too large to render, its worker ended; the next page, within the budget,
// is drawn by another. The page here is one path of two million points in
// a content stream of 12 MB, coded small.
// The pixel memory budget, set for a test and restored after it.
struct TBudgetOf24MB {
    std::int64_t was = ie::IEGlobalSettings().PixelMemoryBudget();
    TBudgetOf24MB() { ie::IEGlobalSettings().SetPixelMemoryBudget(std::int64_t{24} << 20); }
    ~TBudgetOf24MB() { ie::IEGlobalSettings().SetPixelMemoryBudget(was); }
};

TEST_F(PdfTest, APagePastTheMemoryBudgetIsTooLargeToRender) {
    std::string ops = "0 0 m\n";
    for (int k = 0; k < 2'000'000; ++k) ops += k % 2 != 0 ? "1 1 l\n" : "2 0 l\n";
    ops += "f\n";
    const std::string big = WriteFlatePage("big.pdf", ops);
    TBudgetOf24MB budget;
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(big, ""), 0) << pdf.LastError();
    ie::TIEBitmap bmp;
    const bool drawn = pdf.RenderPage(72, 1, bmp);
    const std::string said = pdf.LastError();
    EXPECT_FALSE(drawn);
    EXPECT_NE(said.find("too large to render"), std::string::npos) << said;
    EXPECT_NE(said.find("24 MB"), std::string::npos) << said;
    ASSERT_GT(pdf.LoadFromFile(Make("next.pdf", 1), ""), 0);
    EXPECT_TRUE(pdf.RenderPage(72, 1, bmp)) << pdf.LastError();
}

// The check of a page has a memory budget of its own, counted once the page
// is drawn: a page the renderer draws within the budget but whose check
// cannot hold what it must decode fails as too large to check, never as
// damage of its data. The page here draws a content stream of 64 MB of
// white space, which the renderer reads as it goes and the check holds
// whole to read it for inline pictures.
TEST_F(PdfTest, ACheckPastTheMemoryBudgetIsTooLargeToCheck) {
    const std::string wide = WriteFlatePage("wide.pdf", std::string(std::size_t{64} << 20, ' '));
    TBudgetOf24MB budget;
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(wide, ""), 0) << pdf.LastError();
    ie::TIEBitmap bmp;
    const bool drawn = pdf.RenderPage(72, 1, bmp);
    const std::string said = pdf.LastError();
    EXPECT_FALSE(drawn);
    EXPECT_NE(said.find("too large to check: the check of the page needs more memory than the budget of 24 MB"),
              std::string::npos)
        << said;
    EXPECT_EQ(pdf.StreamDamage(), "") << "a budget run out is no damage";
}

// Workers are kept for the process and lent to one document at a time: a
// document that closes gives its worker to the next, a page that ended its
// worker is lent a new one, and a page without a time limit is still
// rendered by a worker.
TEST_F(PdfTest, WorkersAreKeptAndLentToTheNextDocument) {
    ie::TIEBitmap bmp;
    {
        TVendorPDF pdf;
        ASSERT_GT(pdf.LoadFromFile(Make("one.pdf", 2), ""), 0);
        ASSERT_TRUE(pdf.RenderPage(36, 1, bmp)) << pdf.LastError();
    }
    const std::vector<int> kept = Workers();
    ASSERT_FALSE(kept.empty());
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Make("two.pdf", 2), ""), 0);
    ASSERT_TRUE(pdf.SelectPage(2));
    (void)pdf.GetPageText(7);
    EXPECT_FALSE(pdf.Failed()) << pdf.LastError();
    ASSERT_TRUE(pdf.RenderPage(36, 2, bmp)) << pdf.LastError();
    EXPECT_EQ(Workers(), kept) << "a closed document's worker serves the next";
    ASSERT_GT(KillWorkers(), 0) << "no worker process";
    EXPECT_FALSE(pdf.RenderPage(36, 2, bmp));
    EXPECT_TRUE(pdf.RenderPage(36, 2, bmp)) << pdf.LastError();
    const std::vector<int> now = Workers();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), now[0]), 0);
    pdf.SetRenderTimeLimit(0);
    EXPECT_TRUE(pdf.RenderPage(36, 1, bmp)) << pdf.LastError();
    EXPECT_EQ(Workers(), now) << "without a time limit the page is still drawn in the worker";
}

// Workers let go once a run that ends the program has read its documents
// end by themselves, none killed, while the program goes on; a page asked
// for later is drawn by a new worker, and the ended ones are collected.
TEST_F(PdfTest, IdleWorkersLetGoEndByThemselvesAndAreCollected) {
    ie::TIEBitmap bmp;
    {
        TVendorPDF pdf;
        ASSERT_GT(pdf.LoadFromFile(Make("one.pdf", 1), ""), 0);
        ASSERT_TRUE(pdf.RenderPage(36, 1, bmp)) << pdf.LastError();
    }
    const std::vector<int> kept = Workers();
    ASSERT_FALSE(kept.empty());
    folio::pdf::PDFLetIdleWorkersGo();
    for (int pid : kept) {
        siginfo_t ended{};
        // Looked at, left to be collected.
        for (int tries = 0; tries < 500 && ended.si_pid != pid; ++tries) {
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
            if (ended.si_pid != pid) ::usleep(10'000);
        }
        ASSERT_EQ(ended.si_pid, pid) << "a worker let go is still running";
        EXPECT_EQ(ended.si_code, CLD_EXITED) << "ended by signal " << ended.si_status;
        EXPECT_EQ(ended.si_status, 0);
    }
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Make("two.pdf", 1), ""), 0);
    ASSERT_TRUE(pdf.RenderPage(36, 1, bmp)) << pdf.LastError();
    const std::vector<int> now = Workers();
    ASSERT_FALSE(now.empty());
    for (int pid : kept) EXPECT_EQ(std::count(now.begin(), now.end(), pid), 0) << "worker " << pid << " not collected";
    EXPECT_TRUE(EndedWorkersAreCollected());
}

// The worker renders the page the caller names as next while the caller
// works on this one. What arrives is always the page asked for: one asked
// ahead and then not wanted never stands in for another, and the time limit
// and a worker's death fail the page made ahead as they fail any other.
TEST_F(PdfTest, APageRenderedAheadIsThePageAskedFor) {
    // Pages told apart by their size, the first black; the third is forms
    // that draw the next form twice, 40 deep: hours of drawing.
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 6 0 R >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 7 0 R"
                                  " /Resources << /XObject << /X 8 0 R >> >> >>",
                                  "<< /Length 25 >>\nstream\n0 0 0 rg 0 0 200 100 re f\nendstream",
                                  "<< /Length 5 >>\nstream\n/X Do\nendstream"};
    AppendSlowForms(o);
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Write("three.pdf", o), ""), 0) << pdf.LastError();
    pdf.SetRenderTimeLimit(60);
    std::set<int> seen;
    const auto note = [&] {
        for (int pid : Workers()) seen.insert(pid);
    };
    ie::TIEBitmap bmp;
    const auto expectPage = [&](int page) {
        const int sizes[2][2] = {{200, 100}, {100, 200}};
        EXPECT_EQ(bmp.Width(), sizes[page - 1][0]) << "page " << page;
        EXPECT_EQ(bmp.Height(), sizes[page - 1][1]) << "page " << page;
        if (bmp.Height() > 10) {
            EXPECT_EQ(bmp.GetScanLine(10)[30], page == 1 ? 0 : 255) << "page " << page;
        }
    };
    struct Step {
        int page, next;
    };
    // In order, then a page other than the one named next.
    for (const Step& s : {Step{1, 2}, Step{2, 0}, Step{1, 2}, Step{1, 0}}) {
        ASSERT_TRUE(pdf.RenderPage(72, s.page, bmp, s.next)) << pdf.LastError();
        note();
        expectPage(s.page);
    }
    EXPECT_EQ(seen.size(), 2u) << "a page not wanted after all ends the worker that was making it";

    // Text asked for instead; a page rendered without a limit while the
    // worker had the page named next.
    ASSERT_TRUE(pdf.RenderPage(72, 1, bmp, 2)) << pdf.LastError();
    ASSERT_TRUE(pdf.SelectPage(2));
    EXPECT_EQ(pdf.GetPageText(7), "\f") << "the page's text, as the library gives an empty page's";
    EXPECT_FALSE(pdf.Failed()) << pdf.LastError();
    ASSERT_TRUE(pdf.RenderPage(72, 1, bmp, 2)) << pdf.LastError();
    pdf.SetRenderTimeLimit(0);
    ASSERT_TRUE(pdf.RenderPage(72, 2, bmp)) << pdf.LastError();
    expectPage(2);

    // The limit in force when the page is asked for is the one it keeps to.
    pdf.SetRenderTimeLimit(60);
    ASSERT_TRUE(pdf.RenderPage(72, 2, bmp, 3)) << pdf.LastError();
    pdf.SetRenderTimeLimit(0.5);
    EXPECT_FALSE(pdf.RenderPage(72, 3, bmp));
    EXPECT_EQ(pdf.LastError(), "RenderPage: took longer than 0.5 s to render");
    EXPECT_TRUE(EndedWorkersAreCollected());
    pdf.SetRenderTimeLimit(60);
    ASSERT_TRUE(pdf.RenderPage(72, 2, bmp, 3)) << pdf.LastError();
    ASSERT_GT(KillWorkers(), 0) << "no worker process";
    EXPECT_FALSE(pdf.RenderPage(72, 3, bmp));
    EXPECT_NE(pdf.LastError().find("the PDF library failed on the page"), std::string::npos) << pdf.LastError();
    ASSERT_TRUE(pdf.RenderPage(72, 1, bmp)) << pdf.LastError();
    expectPage(1);
}

// A page's text read ahead is the text of the page asked for: in order, a
// page other than the one named next, and a picture asked for instead.
TEST_F(PdfTest, APageTextReadAheadIsThePageAskedFor) {
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
    for (int k = 0; k < 3; ++k)
        o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(7 + k) +
                    " 0 R /Resources << /Font << /F 6 0 R >> >> >>");
    o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int k = 1; k <= 3; ++k) {
        const std::string content = "BT /F 12 Tf 20 50 Td (Words of page " + std::to_string(k) + ") Tj ET";
        o.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    TVendorPDF pdf;
    ASSERT_GT(pdf.LoadFromFile(Write("words.pdf", o), ""), 0) << pdf.LastError();
    struct Step {
        int page, next;
    };
    for (const Step& s : {Step{1, 2}, Step{2, 3}, Step{3, 0}, Step{1, 2}, Step{3, 2}, Step{2, 3}}) {
        ASSERT_TRUE(pdf.SelectPage(s.page));
        const std::string text = pdf.GetPageText(7, s.next);
        EXPECT_FALSE(pdf.Failed()) << pdf.LastError();
        EXPECT_NE(text.find("Words of page " + std::to_string(s.page)), std::string::npos)
            << "page " << s.page << ": " << text;
    }
    ie::TIEBitmap bmp;
    ASSERT_TRUE(pdf.RenderPage(72, 3, bmp)) << pdf.LastError();
    EXPECT_EQ(bmp.Width(), 200);
}

}  // namespace
