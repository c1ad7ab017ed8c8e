// PDF documents of raster pages written by our own writer against the same
// runs written through the PDF library: poppler's tools render the same
// pixels and read the same page sizes, images and information from both,
// qpdf finds nothing wrong, and the runs log the same lines. Fax pages of
// two resolutions, G3 in one and two dimensions and in several strips, a
// white-is-zero page, merged, one file per row and one per page, a merge
// with a PDF row and JPEG page images in row order, texts outside ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "job/jobsettingstable.h"
#include "job/outputs/pdfoutput.h"
#include "platform/pdf/vendorpdf.h"
#include "tests/job/jobtestrows.h"
#include "tests/support/minitiff.h"

namespace folio::job::test {
namespace {

namespace fs = std::filesystem;

// The whole file comes back as raw bytes. One that cannot be opened yields an empty string, not an
// error, so two missing files compare equal; callers that compare files have to check separately
// that something was there.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its exit status, standard output and error.
struct TToolRun {
    // This holds the value std::system returned, as it came. The tests only compare it with zero,
    // and -1 stands until a command has run.
    int Status = -1;
    std::string Out, Err;
};
// Every call writes to the same two files in dir, so both are read into the result before it
// returns; an earlier TToolRun stays valid after a later call. The output files sit beside the
// folders under test, not inside them, and so never show up in a listing of results.
TToolRun Tool(const std::string& dir, const std::string& command) {
    const std::string out = dir + "/tool.out", err = dir + "/tool.err";
    TToolRun r;
    // The redirections bind to the last command only. In a chain joined with && the earlier
    // commands write to the test's own output, while the status still covers the whole chain.
    r.Status = std::system((command + " >'" + out + "' 2>'" + err + "'").c_str());
    r.Out = ReadText(out);
    r.Err = ReadText(err);
    return r;
}

// A bilevel page of bars, 1 bit a pixel, set bits black (white is zero)
// unless blackIsZero.
folio::test::MiniTiffPage BarsPage(std::uint32_t w, std::uint32_t h, std::uint32_t dpi, bool blackIsZero, int seed) {
    folio::test::MiniTiffPage p;
    // Rows per strip equals the height, so the page is one strip, matching the single entry put in
    // strips below. The resolution is a fraction, dpi over 1.
    p.tags = {{256, {w}}, {257, {h}}, {258, {1}}, {259, {1}}, {262, {blackIsZero ? 1u : 0u}}, {277, {1}},
              {278, {h}}, {282, {dpi, 1}}, {283, {dpi, 1}}, {296, {2}}};
    // Rows are padded to whole bytes: 850 pixels take (850 + 7) / 8 = 107 bytes, or 856 bits. The
    // last 6 bits are never drawn on and keep the white fill of the next line in either polarity.
    const std::size_t row = (w + 7) / 8;
    std::vector<std::uint8_t> bits(row * h, blackIsZero ? 0xFF : 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Bars are 9 rows high and come every 36 rows. The seed shifts them: with 0 they start
            // at row 0, with 1 at row 27, with 2 at row 18. The right edge moves in by up to 96
            // pixels as y grows, so rows within a bar differ. The arithmetic is unsigned, so w has
            // to be larger than 96.
            const bool black = (y / 9 + static_cast<std::uint32_t>(seed)) % 4 == 0 && x > w / 8 && x < w - (y % 97);
            // A bit is set when the pixel is black and set means black, or white and set means
            // white. The leftmost pixel is the highest bit: x = 10 falls in byte 1 under mask
            // 0x20.
            if (black != blackIsZero) bits[y * row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            else bits[y * row + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
        }
    p.strips = {bits};
    return p;
}

// An 8-bit page of samples (3 for RGB, 1 for gray) in smooth ramps.
folio::test::MiniTiffPage RampPage(std::uint32_t w, std::uint32_t h, int samples) {
    folio::test::MiniTiffPage p;
    const auto n = static_cast<std::uint64_t>(samples);
    // Bits per sample needs one value for each sample, so RGB gets {8, 8, 8} and gray {8}.
    p.tags = {{256, {w}}, {257, {h}}, {258, std::vector<std::uint64_t>(n, 8)}, {259, {1}},
              {262, {samples == 3 ? 2u : 1u}}, {277, {n}}, {278, {h}}, {282, {96, 1}}, {283, {96, 1}}, {296, {2}}};
    std::vector<std::uint8_t> px;
    // Samples are interleaved and wrap at 256. At x = 10, y = 5 an RGB pixel is 25, 30, 35. The
    // values depend on position alone, so two pages of the same size and sample count would be
    // identical.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < samples; ++c) px.push_back(static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c)) & 0xFF));
    p.strips = {px};
    return p;
}

// Range is a page range of File and may run backwards, as "2-1" does. An empty Title is written to
// the cell like any other.
struct TRow {
    std::string File, Range, Title;
};
// Pages needs one entry for each output file, sorted by file name and not by row; the tests stop
// if the counts differ.
struct TCase {
    const char* Name;
    std::string_view Mode;
    const char* ImageFormat;
    std::vector<TRow> Rows;
    std::vector<int> Pages;  // of each output file, in name order
    bool AllDirect;          // every output written by our own writer alone
};

// The inputs are made once for the whole suite and shared through In. Tests only read them and
// write their results to scratch folders of their own.
class DirectPDF : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        In = new TempFolder;
        const std::string d = In->Path();
        using folio::test::WriteMiniTiff;
        // The two pages differ in physical size as well as resolution: 1200 by 1600 at 200 dpi is
        // 6 by 8 inches, 850 by 1100 at 100 dpi is 8.5 by 11.
        WriteMiniTiff(d + "/raw.tif", {BarsPage(1200, 1600, 200, false, 0), BarsPage(850, 1100, 100, false, 1)});
        WriteMiniTiff(d + "/rawinv.tif", {BarsPage(640, 480, 150, true, 2)});
        WriteMiniTiff(d + "/colour.tif", {RampPage(300, 200, 3)});
        WriteMiniTiff(d + "/gray.tif", {RampPage(200, 150, 1)});
        // No two of these pages share both size and sample count, so a page lost or out of order
        // shows in the image list.
        WriteMiniTiff(d + "/pages.tif", {RampPage(300, 200, 3), RampPage(310, 190, 3), RampPage(200, 150, 1),
                                         RampPage(290, 210, 3), RampPage(120, 90, 1)});
        // G4 in one strip and in several (coded again as one), G3 in one
        // and two dimensions, in several strips.
        const std::string cmd = "cd '" + d + "' && tiffcp -c g4 raw.tif g4.tif && tiffcp -c g4 -r 100 raw.tif g4s.tif" +
                                " && tiffcp -c g3 -r 200 raw.tif g3.tif && tiffcp -c g3:2d -r 64 raw.tif g32.tif" +
                                " && tiffcp -c g4 rawinv.tif inv.tif";
        // The chain stops at the first tiffcp that fails, so one status covers all the
        // conversions. With 100 rows a strip, the pages of g4s.tif have 16 and 11 strips; with 64,
        // those of g32.tif have 25 and 18.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        folio::pdf::TVendorPDF pdf;
        ASSERT_GT(pdf.NewDocument(), 0);
        // This is the second page, as the new document starts with one. The merge case asks for
        // pages 1-2 of doc.pdf and counts on both.
        pdf.NewPage();
        ASSERT_TRUE(pdf.SetPageDimensions(300, 400));
        ASSERT_TRUE(pdf.SaveToFile(d + "/doc.pdf")) << pdf.LastError();
    }
    static void TearDownTestSuite() {
        delete In;
        In = nullptr;
    }
    static TempFolder* In;
};
TempFolder* DirectPDF::In = nullptr;

// Ordinary lines and failures go into one list in the order they arrive. The prefix keeps a
// failure from comparing equal to a log line with the same text.
class TLines : public JobHost {
public:
    std::vector<std::string> Lines;
    void log(const std::string& line) override { Lines.push_back(line); }
    void failure(const std::string& line) override { Lines.push_back("failure: " + line); }
};

// The case run into out, through the PDF library alone or not; the log.
std::vector<std::string> RunCase(const TCase& c, const std::string& in, const std::string& out, bool libraryOnly,
                                 std::int64_t imageMemory = std::int64_t{256} << 20) {
    JobFixture f;
    for (const TRow& r : c.Rows) {
        const std::int32_t row = f.Add(in + "/" + r.File, "", r.Range);
        f.rows.SetCell(row, Col_Title, r.Title);
    }
    // The two settings are easily confused: "imageformat" takes the output mode, "pdfimageformat"
    // the coding of the page images.
    f.settings.SetText("imageformat", std::string(c.Mode));
    f.settings.SetText("savein", out);
    f.settings.SetText("pdfimageformat", c.ImageFormat);
    // Parentheses and the backslash have a meaning of their own inside a PDF string, and ö is
    // outside ASCII, so the name tests both escaping and encoding.
    f.settings.SetText("pdfauthorname", "Jörg (draft) \\ 2");
    for (const char* item : {"pdfallowprinting", "pdfallowcopy", "pdfallowediting"}) f.settings.SetText(item, "true");
    TempFolder work;
    f.job.temppath = work.Path() + "/";
    TLines host;
    // These two switches are not part of the job, so they are set just before it runs and put back
    // right after; otherwise the next run would inherit them. The figure restored has to match the
    // default argument above, 256 MiB.
    SetPDFStructureLibraryOnlyForTests(libraryOnly);
    SetPDFPageImageMemoryForTests(imageMemory);
    f.job.processfiles(host);
    SetPDFStructureLibraryOnlyForTests(false);
    SetPDFPageImageMemoryForTests(std::int64_t{256} << 20);
    // This has to come before work goes out of scope, while the folder can still be looked at.
    EXPECT_TRUE(fs::is_empty(work.Path())) << "work files left behind";
    return host.Lines;
}

// Despite the name, every entry is listed, and extracted images are listed with it too. Directory
// order is unspecified, hence the sort. A folder that does not exist throws.
std::vector<std::string> PDFsIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What pdfinfo reads, less what the two writers may write differently.
std::string Info(const TToolRun& r) {
    std::istringstream in(r.Out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("File size:", 0) != 0 && line.rfind("PDF version:", 0) != 0) kept += line + "\n";
    return kept;
}

// pdfimages -list without the object numbers and stored sizes.
std::string Images(const TToolRun& r) {
    std::istringstream in(r.Out);
    std::string line, kept;
    for (int n = 0; std::getline(in, line); ++n) {
        // The first two lines are the column heads and the rule beneath them.
        if (n < 2) continue;
        std::istringstream f(line);
        std::vector<std::string> col{std::istream_iterator<std::string>(f), {}};
        if (col.size() < 16) return "unexpected line: " + line;
        // Columns 10 and 11 are the object number and generation, 14 and 15 the stored size and
        // ratio. What stays includes page, width, height, coding and resolution.
        for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13}) kept += col[static_cast<std::size_t>(k)] + " ";
        kept += "\n";
    }
    return kept;
}

TEST_F(DirectPDF, WritesWhatThePDFLibraryWritesForTheSameRun) {
    // Page counts follow from the ranges: the first case gives 2 + 1 + 2 + 2 + 1 = 8. In the
    // second the two-page file comes second, because g4 sorts between g3 and inv.
    const TCase cases[] = {
        {"fax pages of two resolutions, G3 in one and two dimensions and strips, white is zero, merged",
         kModeMergePDF, "TIFF G4",
         {{"g4.tif", "1-2", "Zoë (draft) \\ 1"}, {"g3.tif", "2", "second"}, {"g32.tif", "1-2", ""},
          {"g4s.tif", "2-1", ""}, {"inv.tif", "1", ""}},
         {8}, true},
        {"one file per row, a title outside PDFDocEncoding", kModeOneToOnePDF, "TIFF G4",
         {{"g4.tif", "1-2", "Ωmega – 5 €"}, {"inv.tif", "1", "(x)\ty"}, {"g3.tif", "1", "þÿ read as it is"}},
         {1, 2, 1}, true},
        {"a PDF row and JPEG page images among fax rows keep row order", kModeMergePDF, "JPEG",
         {{"g4.tif", "2", ""}, {"doc.pdf", "1-2", ""}, {"colour.tif", "1", ""}, {"g3.tif", "1", ""}},
         {5}, false},
        {"JPEG page images merged", kModeMergePDF, "JPEG", {{"colour.tif", "1", "c"}, {"gray.tif", "1", "g"}}, {2},
         true},
        {"PNG page images in single-page files", kModeSinglePDF, "PNG",
         {{"colour.tif", "1", ""}, {"gray.tif", "1", ""}, {"g4.tif", "1", ""}}, {1, 1, 1}, true},
    };
    const std::string in = In->Path();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder scratch;
        const std::string s = scratch.Path(), out = s + "/out", lib = s + "/lib";
        const std::vector<std::string> libraryLog = RunCase(c, in, out, true);
        // Both runs save to the same path, so a path in the log cannot make the logs differ.
        // Moving the first result away also leaves the second run a fresh folder.
        fs::rename(out, lib);
        const std::vector<std::string> directLog = RunCase(c, in, out, false);
        EXPECT_EQ(directLog, libraryLog);
        const std::vector<std::string> names = PDFsIn(out);
        ASSERT_EQ(names, PDFsIn(lib));
        ASSERT_EQ(names.size(), c.Pages.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            SCOPED_TRACE(names[k]);
            const std::string ours = "'" + out + "/" + names[k] + "'", theirs = "'" + lib + "/" + names[k] + "'";
            if (c.AllDirect) {
                EXPECT_NE(ReadText(out + "/" + names[k]).find("/Im1 Do"), std::string::npos)
                    << "not written by our own writer";
            }
            const TToolRun check = Tool(s, "qpdf --check " + ours);
            EXPECT_EQ(check.Status, 0) << check.Out << check.Err;
            EXPECT_EQ(check.Out.find("WARNING"), std::string::npos) << check.Out;
            // Given a page range, pdfinfo prints the size of each page, not just the first, which
            // brings all of them into the comparison. 99 is simply past the longest document here.
            const TToolRun info = Tool(s, "pdfinfo -f 1 -l 99 " + ours);
            EXPECT_EQ(info.Err, "");
            EXPECT_NE(info.Out.find("Pages:           " + std::to_string(c.Pages[k]) + "\n"), std::string::npos)
                << info.Out;
            EXPECT_EQ(Info(info), Info(Tool(s, "pdfinfo -f 1 -l 99 " + theirs)));
            const TToolRun images = Tool(s, "pdfimages -list " + ours);
            EXPECT_EQ(images.Err, "");
            EXPECT_EQ(Images(images), Images(Tool(s, "pdfimages -list " + theirs)));
            const TToolRun ourPixels = Tool(s, "pdftoppm -r 40 -gray " + ours + " '" + s + "/ours'");
            EXPECT_EQ(ourPixels.Err, "");
            ASSERT_EQ(Tool(s, "pdftoppm -r 40 -gray " + theirs + " '" + s + "/theirs'").Status, 0);
            for (int p = 1; p <= c.Pages[k]; ++p) {
                // pdftoppm pads page numbers to the width of the last one, so these names hold
                // only for documents of fewer than ten pages.
                const std::string page = "-" + std::to_string(p) + ".pgm";
                EXPECT_EQ(ReadText(s + "/ours" + page), ReadText(s + "/theirs" + page)) << "page " << p;
                // Two renderings that are both missing would pass the comparison above as equal
                // empty strings.
                EXPECT_FALSE(ReadText(s + "/ours" + page).empty()) << "page " << p;
            }
        }
    }
}

// A document whose page images pass what it may keep in memory sends the
// rest through a work file: the same pages, images, pixels and
// information as one kept whole in memory, protected or not.
TEST_F(DirectPDF, PagesPastTheMemoryBudgetComeOutTheSame) {
    // The merged case gives 5 + 1 + 3 = 9 pages. With one file per row, gray sorts before pages,
    // hence {1, 5}.
    const TCase cases[] = {
        {"merged", kModeMergePDF, "PNG", {{"pages.tif", "1-5", "t"}, {"colour.tif", "1", ""}, {"pages.tif", "4-2", ""}},
         {9}, true},
        {"one file per row", kModeOneToOnePDF, "PNG", {{"pages.tif", "1-5", "t"}, {"gray.tif", "1", ""}}, {1, 5},
         true},
    };
    // Everything past the first byte, and past a page or two.
    const std::int64_t budgets[] = {1, 200000};
    const std::string in = In->Path();
    for (const TCase& c : cases)
        for (const bool libraryOnly : {false, true})
            for (const std::int64_t budget : budgets) {
                SCOPED_TRACE(std::string(c.Name) + (libraryOnly ? ", PDF library" : ", own writer") + ", budget " +
                             std::to_string(budget));
                TempFolder scratch;
                const std::string s = scratch.Path(), out = s + "/out", whole = s + "/whole";
                // The reference comes from the same writer with the default budget, so the budget
                // is the only difference between the two runs.
                const std::vector<std::string> wholeLog = RunCase(c, in, out, libraryOnly);
                fs::rename(out, whole);
                // The log has to match too, so going through a work file must not be reported.
                // RunCase also checks that no such file is left.
                EXPECT_EQ(RunCase(c, in, out, libraryOnly, budget), wholeLog);
                const std::vector<std::string> names = PDFsIn(out);
                ASSERT_EQ(names, PDFsIn(whole));
                ASSERT_EQ(names.size(), c.Pages.size());
                for (std::size_t k = 0; k < names.size(); ++k) {
                    SCOPED_TRACE(names[k]);
                    const std::string ours = "'" + out + "/" + names[k] + "'", theirs = "'" + whole + "/" + names[k] + "'";
                    const TToolRun check = Tool(s, "qpdf --check " + ours);
                    EXPECT_EQ(check.Status, 0) << check.Out << check.Err;
                    const TToolRun info = Tool(s, "pdfinfo " + ours);
                    EXPECT_NE(info.Out.find("Pages:           " + std::to_string(c.Pages[k]) + "\n"),
                              std::string::npos)
                        << info.Out;
                    EXPECT_EQ(Info(info), Info(Tool(s, "pdfinfo " + theirs)));
                    EXPECT_EQ(Images(Tool(s, "pdfimages -list " + ours)), Images(Tool(s, "pdfimages -list " + theirs)));
                    ASSERT_EQ(Tool(s, "mkdir -p '" + s + "/a' '" + s + "/b' && pdfimages " + ours + " '" + s +
                                          "/a/i' && pdfimages " + theirs + " '" + s + "/b/i'")
                                  .Status,
                              0);
                    const std::vector<std::string> extracted = PDFsIn(s + "/a");
                    EXPECT_EQ(extracted, PDFsIn(s + "/b"));
                    // Each page carries exactly one image, so the number of extracted files equals
                    // the page count.
                    EXPECT_EQ(extracted.size(), static_cast<std::size_t>(c.Pages[k]));
                    for (const std::string& e : extracted)
                        EXPECT_EQ(ReadText(s + "/a/" + e), ReadText(s + "/b/" + e)) << e;
                    // The next output file extracts into the same two folders, where images left
                    // over from this one would be listed and counted.
                    fs::remove_all(s + "/a");
                    fs::remove_all(s + "/b");
                }
            }
}

}  // namespace
}  // namespace folio::job::test
