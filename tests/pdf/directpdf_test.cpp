// Our own PDF writer for image pages, with what the batch never hands it
// (an alpha mask, inverted CMYK inks) against TVendorPDF's page of the same
// image; and the TIFF fax file a row reads once against the reader that
// opens the file for every page, on good and on damaged directory chains;
// and how both writers end a write their caller stops; and what the close
// of their work file for page images costs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"
#include "platform/pdf/directpdf.h"
#include "platform/pdf/vendorpdf.h"
#include "tests/support/minitiff.h"

namespace {

using folio::pdf::TDirectPDF;
using folio::pdf::TPDFRawImage;
using folio::pdf::TVendorPDF;
namespace fs = std::filesystem;

class DirectPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "directpdf-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs command in the folder; its standard output (error in err).
    std::string Run(const std::string& command, std::string* err = nullptr) const {
        const int status = std::system(("cd '" + dir_ + "' && " + command + " >tool.out 2>tool.err").c_str());
        EXPECT_EQ(status, 0) << command << ": " << Read("tool.err");
        if (err != nullptr) *err = Read("tool.err");
        return Read("tool.out");
    }
    std::string dir_;
};

// A write the caller stops fails with "stopped" and nothing else; one the
// system refused first (a full device) keeps that cause, even when the stop
// is asked for afterwards, in both writers.
TEST_F(DirectPdfTest, AStopEndsAWriteButNeverHidesARefusalBeforeIt) {
    Run("convert -size 700x600 -seed 5 plasma: -depth 8 page.png");
    for (const bool library : {false, true}) {
        SCOPED_TRACE(library ? "library" : "direct");
        for (const bool full : {false, true}) {
            SCOPED_TRACE(full ? "full device" : "plain file");
            const int fd = full ? ::open("/dev/full", O_WRONLY | O_CLOEXEC)
                                : ::open(Path("out.part").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            // Every ask stops, but for the library's first into the full
            // device. Both writers write the file's head before they ask, and
            // the full device refuses it.
            int asked = 0;
            const TDirectPDF::TWriteProgress progress = [&asked, full, library](std::int64_t, std::int64_t) {
                return full && library && ++asked == 1;
            };
            std::string reason;
            if (library) {
                TVendorPDF pdf;
                ASSERT_GT(pdf.NewDocument(), 0) << pdf.LastError();
                ASSERT_GT(pdf.AddImageFromFile(Path("page.png"), 0), 0) << pdf.LastError();
                ASSERT_TRUE(pdf.DrawImage(0, 0, 525, 450)) << pdf.LastError();
                pdf.SetWriteProgress(progress);
                EXPECT_FALSE(pdf.SaveToOpenFile(fd, "/there/out.part"));
                reason = pdf.LastError();
            } else {
                TDirectPDF direct;
                direct.AddPage(folio::pdf::PDFReadImageFile(Path("page.png"), false), 525, 450);
                direct.AddPage(folio::pdf::PDFReadImageFile(Path("page.png"), false), 525, 450);
                EXPECT_FALSE(TDirectPDF::SaveToOpenFile({&direct}, fd, "/there/out.part", reason, progress));
            }
            ::close(fd);
            if (full)
                EXPECT_NE(reason.find("cannot write /there/out.part: No space left on device"), std::string::npos)
                    << reason;
            else
                EXPECT_TRUE(reason == "stopped" || reason == "SaveToFile: stopped") << reason;
        }
    }
}

// Bytes this process has read from files so far (the kernel's count).
std::int64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A stop ends the library's write where it is, whatever it writes and
// however it is protected: the write fails with "stopped" having read little
// more of its sources, where a write that ran on into nothing would read them
// all; nothing takes the file's name and no part file is left beside it.
TEST_F(DirectPdfTest, AStopEndsTheLibrarysWriteBeforeItReadsTheRest) {
    constexpr int kSources = 10;
    Run("convert -size 700x700 xc: +noise Random -depth 8 noise.png");
    for (int i = 0; i < kSources; ++i) {
        TVendorPDF pdf;
        ASSERT_GT(pdf.NewDocument(), 0) << pdf.LastError();
        ASSERT_GT(pdf.AddImageFromFile(Path("noise.png"), 0), 0) << pdf.LastError();
        ASSERT_TRUE(pdf.DrawImage(0, 0, 525, 525)) << pdf.LastError();
        ASSERT_TRUE(pdf.SaveToFile(Path("s" + std::to_string(i) + ".pdf"))) << pdf.LastError();
    }
    const std::int64_t source = static_cast<std::int64_t>(fs::file_size(Path("s0.pdf")));
    {
        TVendorPDF pdf;
        for (int i = 0; i < kSources; ++i)
            ASSERT_TRUE(pdf.AddToFileList("all", Path("s" + std::to_string(i) + ".pdf")));
        ASSERT_TRUE(pdf.MergeFileListFast("all", Path("whole.pdf"))) << pdf.LastError();
    }
    // How each write is made: into Path("out.pdf") through pdf.
    using TWrite = std::function<bool(TVendorPDF&)>;
    const auto merged = [&](int strength) -> TWrite {
        return [&, strength](TVendorPDF& pdf) {
            for (int i = 0; i < kSources; ++i) pdf.AddToFileList("l", Path("s" + std::to_string(i) + ".pdf"));
            if (strength < 0) return pdf.MergeFileListFast("l", Path("out.pdf"));
            return pdf.MergeFileListFast("l", Path("out.pdf"), "owner", "", strength, -3904);
        };
    };
    const struct {
        const char* what;
        TWrite write;
    } cases[] = {
        {"merged, open", merged(-1)},
        {"merged, RC4 40-bit", merged(0)},
        {"merged, RC4 128-bit", merged(1)},
        {"merged, AES 128-bit", merged(2)},
        {"merged, AES 256-bit", merged(3)},
        {"a file protected",
         [&](TVendorPDF& pdf) { return pdf.EncryptFile(Path("whole.pdf"), Path("out.pdf"), "owner", "", 0, -3904); }},
        {"a loaded document saved protected",
         [&](TVendorPDF& pdf) {
             EXPECT_GT(pdf.LoadFromFile(Path("whole.pdf"), ""), 0) << pdf.LastError();
             pdf.Encrypt("owner", "", 3, -3904);
             const int fd = ::open(Path("out.pdf").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             const bool ok = pdf.SaveToOpenFile(fd, Path("out.pdf"));
             ::close(fd);
             fs::remove(Path("out.pdf"));
             return ok;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVendorPDF pdf;
        // The first ask once the output holds bytes is the stop.
        const auto begun = [&] {
            for (const auto& e : fs::directory_iterator(dir_)) {
                const std::string name = e.path().filename().string();
                if ((name == "out.pdf" || name.rfind(".folio-", 0) == 0) && fs::file_size(e.path()) > 0) return true;
            }
            return false;
        };
        std::int64_t readAtStop = -1;
        pdf.SetWriteProgress([&](std::int64_t, std::int64_t) {
            if (readAtStop < 0 && begun()) readAtStop = BytesRead();
            return readAtStop < 0;
        });
        EXPECT_FALSE(c.write(pdf));
        const std::int64_t after = BytesRead();
        EXPECT_NE(pdf.LastError().find("stopped"), std::string::npos) << pdf.LastError();
        ASSERT_GE(readAtStop, 0) << "the write never asked";
        EXPECT_LT(after - readAtStop, 2 * source) << "read after the stop, of " << kSources << " sources of " << source;
        EXPECT_FALSE(fs::exists(Path("out.pdf")));
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().rfind(".folio-", 0), std::string::npos) << e.path();
    }
}

// Each image on a page of its own, written by both: the same pixels, the
// same image list, and nothing for the tools to complain of.
TEST_F(DirectPdfTest, MaskedAndInvertedImagesShowAsTheLibrarysPagesShowThem) {
    Run("convert -size 120x80 gradient:red-blue \\( -size 120x80 radial-gradient:white-black \\) "
        "-alpha off -compose copy_opacity -composite alpha.png");
    Run("convert -size 100x60 gradient:yellow-navy -colorspace cmyk -quality 90 cmyk.jpg");
    Run("convert -size 90x70 gradient:white-black -depth 8 gray.png");
    for (const char* name : {"alpha.png", "cmyk.jpg", "gray.png"}) {
        SCOPED_TRACE(name);
        TPDFRawImage raw = folio::pdf::PDFReadImageFile(Path(name), true);
        const double w = raw.width * 0.75, h = raw.height * 0.75;
        TDirectPDF direct;
        direct.AddPage(std::move(raw), w, h);
        direct.SetInformation(2, name);
        std::string reason;
        ASSERT_TRUE(direct.Save(Path("ours.pdf"), reason)) << reason;

        TVendorPDF pdf;
        ASSERT_GT(pdf.NewDocument(), 0);
        ASSERT_GT(pdf.AddImageFromFile(Path(name), 6), 0) << pdf.LastError();
        ASSERT_TRUE(pdf.SetPageDimensions(w, h));
        ASSERT_TRUE(pdf.DrawImage(0, 0, w, h)) << pdf.LastError();
        ASSERT_TRUE(pdf.SaveToFile(Path("theirs.pdf"))) << pdf.LastError();

        EXPECT_EQ(Run("qpdf --check ours.pdf").find("WARNING"), std::string::npos);
        std::string err;
        const std::string list = Run("pdfimages -list ours.pdf | awk 'NR > 2 {print $3, $4, $5, $6, $7, $8, $9}'", &err);
        EXPECT_EQ(err, "");
        EXPECT_EQ(list, Run("pdfimages -list theirs.pdf | awk 'NR > 2 {print $3, $4, $5, $6, $7, $8, $9}'"));
        EXPECT_EQ(std::string(name) == "alpha.png", list.find("smask") != std::string::npos) << list;
        Run("pdftoppm -r 96 ours.pdf ours", &err);
        EXPECT_EQ(err, "");
        Run("pdftoppm -r 96 theirs.pdf theirs");
        EXPECT_FALSE(Read("ours-1.ppm").empty());
        EXPECT_EQ(Read("ours-1.ppm"), Read("theirs-1.ppm"));
        EXPECT_NE(Run("pdfinfo ours.pdf").find("Title:           " + std::string(name) + "\n"), std::string::npos);
    }
}

// A 1-bit page of its own pattern, white is zero.
folio::test::MiniTiffPage Page(std::uint32_t w, std::uint32_t h, int seed) {
    folio::test::MiniTiffPage p;
    p.tags = {{256, {w}}, {257, {h}}, {258, {1}}, {259, {1}}, {262, {0}}, {277, {1}},
              {278, {h}}, {282, {static_cast<std::uint64_t>(100 + seed), 1}}, {283, {100, 1}}, {296, {2}}};
    std::vector<std::uint8_t> bits(((w + 7) / 8) * h, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (i / 7 + static_cast<std::size_t>(seed)) % 5 == 0 ? 0xF0 : 0;
    p.strips = {bits};
    return p;
}

std::uint32_t U32(const std::string& d, std::size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= d.size()) std::memcpy(&v, d.data() + at, 4);
    return v;
}

// Page index of a file read both ways: the image's bytes and size and the
// resolution, or the reason.
std::string Both(const std::string& file, folio::pdf::TPDFTIFFFaxFile* once, int index, std::string& perPage) {
    auto describe = [](const auto& read) {
        try {
            double x = 0, y = 0;
            const TPDFRawImage im = read(x, y);
            return std::to_string(im.width) + "x" + std::to_string(im.height) + " " + std::to_string(x) + " " +
                   std::to_string(y) + " " + std::to_string(im.faxK) + " " + std::to_string(im.invert) + " " +
                   std::string(im.data.View());
        } catch (const std::exception& e) {
            return std::string("failed: ") + e.what();
        }
    };
    perPage = describe([&](double& x, double& y) { return folio::pdf::PDFReadTIFFFaxPage(file, index, x, y); });
    if (once == nullptr) return "failed: the file did not open";
    return describe([&](double& x, double& y) { return once->Page(index, x, y); });
}

// The file read once gives every page as the per-page reader does, in any
// order, and refuses what it refuses, whatever byte of the directories is
// damaged; a chain that loops back ends.
TEST_F(DirectPdfTest, FaxFileReadOnceGivesThePagesThePerPageReaderGives) {
    folio::test::WriteMiniTiff(Path("raw.tif"), {Page(64, 40, 0), Page(48, 30, 1), Page(80, 20, 2)});
    Run("tiffcp -c g4 raw.tif g4.tif");
    const std::string g4 = Read("g4.tif");
    // The directories' offsets, in chain order.
    std::vector<std::size_t> ifds;
    for (std::size_t at = U32(g4, 4); at != 0 && at + 2 <= g4.size() && ifds.size() < 3;) {
        ifds.push_back(at);
        const std::size_t n = static_cast<std::uint8_t>(g4[at]) | static_cast<std::uint8_t>(g4[at + 1]) << 8;
        at = U32(g4, at + 2 + n * 12);
    }
    ASSERT_EQ(ifds.size(), 3u);
    auto linkAt = [&](std::size_t ifd) {
        const std::size_t n = static_cast<std::uint8_t>(g4[ifd]) | static_cast<std::uint8_t>(g4[ifd + 1]) << 8;
        return ifd + 2 + n * 12;
    };
    std::vector<std::string> files = {g4};
    // The last directory linked back to the first, and the second to itself.
    for (const auto& [from, to] : {std::pair{ifds[2], ifds[0]}, std::pair{ifds[1], ifds[1]}}) {
        std::string d = g4;
        const auto v = static_cast<std::uint32_t>(to);
        std::memcpy(d.data() + linkAt(from), &v, 4);
        files.push_back(d);
    }
    // Every byte of the header and the directories flipped in turn.
    for (std::size_t i = 0; i < g4.size(); ++i) {
        const bool inIFD = i < 8 || std::any_of(ifds.begin(), ifds.end(), [&](std::size_t f) {
                               return i >= f && i < linkAt(f) + 4;
                           });
        if (!inIFD) continue;
        std::string d = g4;
        d[i] = static_cast<char>(d[i] ^ 0x5A);
        files.push_back(d);
    }
    int good = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string file = Path("f" + std::to_string(k) + ".tif");
        std::ofstream(file, std::ios::binary).write(files[k].data(), static_cast<std::streamsize>(files[k].size()));
        std::unique_ptr<folio::pdf::TPDFTIFFFaxFile> once;
        std::string opened;
        try {
            once = std::make_unique<folio::pdf::TPDFTIFFFaxFile>(file);
        } catch (const std::exception& e) {
            opened = e.what();
        }
        for (int index : {2, 0, 1, 3, -1}) {
            SCOPED_TRACE("file " + std::to_string(k) + " page " + std::to_string(index));
            std::string perPage;
            const std::string got = Both(file, once.get(), index, perPage);
            if (once == nullptr) {
                EXPECT_EQ(perPage.rfind("failed: ", 0), 0u) << "opened: " << opened;
                continue;
            }
            EXPECT_EQ(got, perPage);
            good += got.rfind("failed", 0) != 0;
        }
        if (k == 0) {
            EXPECT_EQ(good, 3);
        }
    }
}

// Whether every byte of the file waits in memory for the disk to take it in
// its own time (ext4's delayed allocation); false once any is placed.
bool AllStillDelayed(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    constexpr unsigned kExtents = 64;
    std::vector<unsigned char> room(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(room.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = kExtents;
    const bool read = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    if (!read || map->fm_mapped_extents == 0) return false;
    for (unsigned k = 0; k < map->fm_mapped_extents; ++k)
        if ((map->fm_extents[k].fe_flags & FIEMAP_EXTENT_DELALLOC) == 0) return false;
    return true;
}

// The work file that holds a document's page images past its memory, and a
// file our streams create, are closed without their data forced onto the
// disk: on ext4 a file cut to nothing before it is written is written out
// whole in its close, seconds for a run's page images at the end or the
// stop of a run that deletes them next. An empty file is opened as it is;
// one that holds bytes is still cut to none.
TEST_F(DirectPdfTest, AWorkFileIsClosedWithoutWaitingForTheDisk) {
    Run("convert -size 1200x900 xc: -seed 7 +noise Random -depth 8 page.png");
    const std::string data = Read("page.png");
    // Each writer fills the file named, which exists already, then closes it.
    struct TCase {
        const char* what;
        std::function<void(const std::string&)> fill;
    };
    const std::vector<TCase> cases = {
        {"the direct writer's page images",
         [&](const std::string& file) {
             TDirectPDF direct;
             direct.KeepInMemory(0, [file] { return file; });
             direct.AddPage(folio::pdf::PDFReadImageFile(Path("page.png"), false), 864, 648);
         }},
        {"the library's page images",
         [&](const std::string& file) {
             TVendorPDF pdf;
             ASSERT_GT(pdf.NewDocument(), 0) << pdf.LastError();
             ASSERT_TRUE(pdf.KeepImagesInMemory(0, file)) << pdf.LastError();
             ASSERT_GT(pdf.AddImageFromMemory(data.data(), static_cast<std::int64_t>(data.size()), 0), 0)
                 << pdf.LastError();
         }},
        {"a stream created by name",
         [&](const std::string& file) {
             ie::TIEWideFileStream stream(file, ie::fmCreate);
             stream.WriteBuffer(data.data(), static_cast<ie::IESize>(data.size()));
         }},
    };
    // Where nothing is delayed (tmpfs) nothing is forced either: the work
    // files go where the file system delays writes, the temporary folder or
    // else the build's, and a machine with neither cannot run this test.
    const auto delays = [&data](const std::string& folder) {
        const std::string file = folder + "/plain.dat";
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool wrote = ::pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
        const bool delayed = wrote && AllStillDelayed(file);
        ::close(fd);
        ::unlink(file.c_str());
        return delayed;
    };
    std::string built = (fs::current_path() / "workfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(built.data()), nullptr);
    const std::shared_ptr<void> removeBuilt(nullptr, [built](void*) { fs::remove_all(built); });
    const std::string folder = delays(dir_) ? dir_ : built;
    ASSERT_TRUE(folder == dir_ || delays(built))
        << "neither " << dir_ << " nor " << built << " is on a file system that delays writes (ext4, XFS, Btrfs)";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The system may write data out of its own accord at any moment; a
        // close that forces it does so every time.
        bool delayed = false;
        for (int attempt = 0; attempt < 3 && !delayed; ++attempt) {
            const std::string file = folder + "/empty" + std::to_string(attempt) + ".dat";
            fs::remove(file);
            ::close(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            c.fill(file);
            EXPECT_GE(fs::file_size(file), data.size() / 2);
            delayed = AllStillDelayed(file);
        }
        EXPECT_TRUE(delayed) << "the close forced the file's data onto the disk";
        // A file that held more bytes keeps only those written.
        const std::string held = folder + "/held.dat";
        std::ofstream(held, std::ios::binary) << std::string(data.size() * 3, 'x');
        c.fill(held);
        EXPECT_LT(fs::file_size(held), data.size() * 2);
        std::ifstream in(held, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept.find("xxxxxxxx"), std::string::npos);
    }
}

}  // namespace
