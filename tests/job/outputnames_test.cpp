// Output file names: padding, range texts, single-page templates with dates,
// one-file names and each mode's extension rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "tests/job/jobtestrows.h"

namespace folio::job {
namespace {

using test::JobFixture;
using test::TempFolder;

// A file whose modification time is local noon of the given day.
void MakeDatedFile(const std::string& path, int year, int month, int day) {
    // An ofstream creates no folders, so the parent is made first; without it the file would not
    // exist and ApplyFileTimes would have nothing to date.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
    std::tm tm{};
    // The struct tm counts years from 1900 and months from 0: 2019, 3, 4 is stored as 119, 2, 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // Noon lies far from both ends of the day, so a shift of an hour or so cannot change the date
    // that a name shows.
    tm.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving applies on that day; the zero
    // left by the initialiser would claim standard time.
    tm.tm_isdst = -1;
    TFileTimes t;
    t.Access.tv_sec = t.Modification.tv_sec = std::mktime(&tm);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // with a file of the wrong date.
    ASSERT_TRUE(ApplyFileTimes(path, t));
}

TEST(OutputNames, PaddingFoldersAndBaseNames) {
    JobFixture f;
    // zeropad returns only the zeros that go in front, not the padded number, so the digit is
    // appended here: width 4 gives "000" and then "7".
    EXPECT_EQ(f.job.zeropad(7) + "7", "0007");
    // Five digits already exceed the width of 4, so nothing is put in front and nothing is cut
    // off.
    EXPECT_EQ(f.job.zeropad(12345), "");
    f.settings.SetText("zeropadding", "1");
    EXPECT_EQ(f.job.zeropad(7), "");
    f.settings.SetText("zeropadding", "x");
    EXPECT_EQ(f.job.zeropad(7), "000") << "a padding off its list is the initial 4";
    f.settings.SetText("zeropadding", "2000000000");
    EXPECT_EQ(f.job.zeropad(7), "000") << "padding stays within a file name";

    struct {
        const char* path;
        const char* last;
    } folders[] = {{"/scans/2020/x.tif", "2020"}, {"/x.tif", ""}, {"a/x.tif", "a"}, {"x.tif", ""}};
    // Only the folder directly above the file counts: "/scans/2020/x.tif" gives "2020". A file in
    // the root folder and a path without a folder both give an empty text.
    for (const auto& c : folders) EXPECT_EQ(f.job.lastfoldername(f.Add(c.path, "1", "1")), c.last) << c.path;

    // Only the last dot starts the extension, and a dot in a folder's name does not count, so
    // README under "in.d" keeps its whole name.
    EXPECT_EQ(TBatchJob::filenamenoext("/in/report.final.tif"), "report.final");
    EXPECT_EQ(TBatchJob::filenamenoext("/in.d/README"), "README");
}

TEST(OutputNames, RangeTextForNames) {
    JobFixture f;
    // Each comma becomes a blank and each bound is padded on its own, which keeps spans readable
    // within a file name. A descending span keeps its order, and a trailing comma adds nothing.
    EXPECT_EQ(f.job.pagerangeforname("1-3,7,10-12"), "0001-0003 0007 0010-0012");
    EXPECT_EQ(f.job.pagerangeforname("9-3"), "0009-0003");
    EXPECT_EQ(f.job.pagerangeforname("2,"), "0002");
    f.settings.SetText("zeropadding", "2");
    EXPECT_EQ(f.job.pagerangeforname("1-3,5"), "01-03 05");
    EXPECT_EQ(f.job.pagerangeforname("a-3,x"), "a-03 x") << "bounds that are no numbers stay as written";
}

TEST(OutputNames, SinglePageTemplates) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    TempFolder tmp;
    // The folder "invoices" is there for {Subfolder} to pick up.
    const std::string inv = tmp.Path() + "/invoices/inv.pdf";
    MakeDatedFile(inv, 2019, 3, 4);
    JobFixture f;
    const auto row = f.Add(inv, "5", "1-5");
    f.settings.SetText("zeropadding", "3");
    // Placeholders match whatever their case, and the blanks around the template are trimmed. With
    // padding 3, page 2 becomes "002", and the date parts come from the file's modification time,
    // 4 March 2019.
    f.settings.SetText("singlepagetiffnameformat", " {FILENAME}_{pageno}_{Subfolder}_{YYYY}{MM}{DD} ");
    EXPECT_EQ(f.job.singlepagefilename("inv.pdf", ".jpg", 2, row), "inv_002_invoices_20190304.jpg");

    // {TotalPages} is the row's page count of 5, padded like a page number. {YYY} gives the full
    // year just as {YYYY} does, and only {YY} shortens it.
    f.settings.SetText("singlepagetiffnameformat", "{filenamenoext}-{TotalPages}-{MMMM}-{MMM}-{DDDD}-{DDD}-{YY}-{YYY}");
    EXPECT_EQ(f.job.singlepagefilename("inv.pdf", ".png", 2, row), "inv-005-March-Mar-Monday-Mon-19-2019.png");
    // A real EXIF date wins; one that is no date falls back to the file's.
    EXPECT_EQ(f.job.singlepagefilename("inv.pdf", ".png", 2, row, "2021:12:25 10:11:12"),
              "inv-005-December-Dec-Saturday-Sat-21-2021.png");
    // Each text breaks a different rule: a zero month and day, 29 February in a year that is no
    // leap year, hour 24, missing seconds, and a letter among the digits.
    for (const char* notADate : {"0000:00:00 00:00:00", "2021:02:29 10:11:12", "2021:12:25 24:00:00",
                                 "2021:12:25 10:11", "2021:1x:25 10:11:12"})
        EXPECT_EQ(f.job.singlepagefilename("inv.pdf", ".png", 2, row, notADate),
                  "inv-005-March-Mar-Monday-Mon-19-2019.png")
            << notADate;

    JobFixture d;  // defaults
    EXPECT_EQ(d.job.singlepagefilename("scan.tif", ".tif", 3, d.Add(tmp.Path() + "/scan.tif", "12", "")),
              "scan Page 0003.tif");
    // A document of one page gets no page part, as there is nothing to tell apart: "one.jpg"
    // rather than "one Page 0001.jpg".
    EXPECT_EQ(d.job.singlepagefilename("one.tif", ".jpg", 1, d.Add(tmp.Path() + "/one.tif", "1", "1")), "one.jpg");
    EXPECT_EQ(d.job.singlepagefilename("README", ".tif", 2, d.Add(tmp.Path() + "/README", "2", "")),
              "README Page 0002.tif");
    EXPECT_EQ(d.job.singlepagefilename("résumé.tif", ".tif", 2, d.Add(tmp.Path() + "/résumé.tif", "2", "")),
              "résumé Page 0002.tif");
}

TEST(OutputNames, OneFileNames) {
    JobFixture f;
    struct {
        const char* pages;
        const char* range;
        const char* name;
    } cases[] = {
        {"40", "1-40", "book_new.tif"},
        {"40", "7", "book_new Page 0007.tif"},
        {"40", "1-5,9", "book_new Pages 0001-0005 0009.tif"},
        {"10", "1-5,6-10", "book_new Pages 0001-0005 0006-0010.tif"},
        {"1", "1", "book_new.tif"},
        {"10", "10-1", "book_new.tif"},
    };
    // The page part appears only when the range is not the whole document as one span. "1-40" and
    // even the reversed "10-1" leave it out, while "1-5,6-10" is spelled out although it covers
    // all ten pages. One page is named "Page", several "Pages".
    for (const auto& c : cases) {
        const auto row = f.Add("/in/book.tif", c.pages, c.range);
        EXPECT_EQ(f.job.onefiletiffname(row, f.job.getpagelist(row)), c.name) << c.range;
    }
    const auto row = f.Add("/in/book.pdf", "40", "7");
    // A blank suffix counts as none, so the default "_new" disappears from the name; Pagetextname
    // replaces the word "Page".
    f.settings.SetText("taggedsuffix", "  ");
    f.settings.SetText("Pagetextname", "Seite");
    EXPECT_EQ(f.job.onefilepdfname(row, f.job.getpagelist(row)), "book Seite 0007.pdf");
}

TEST(OutputNames, ModesAndExtensions) {
    struct Case {
        std::string_view mode;
        const char* source;
        bool useOrgExt;
        const char* name;
    } cases[] = {
        {kModeSingleTIFF, "/in/A.TIFF", true, "A Page 0001.TIFF"},
        {kModeSingleTIFF, "/in/B.pdf", true, "B Page 0001.tif"},
        {kModeSingleTIFF, "/in/A.TIFF", false, "A Page 0001.tiff"},  // tiffext set to ".tiff" below
        {kModeSingleJPEG, "/in/C.JPEG", true, "C Page 0001.JPEG"},
        {kModeSingleJPEG, "/in/C.png", false, "C Page 0001.JPE"},  // jpgext ".JPE"
        {kModeSinglePNG, "/in/D.PNG", true, "D Page 0001.PNG"},
        {kModeSingleBMP, "/in/D.tif", true, "D Page 0001.bmp"},
        {kModeSingleJPEG2000, "/in/E.JP2", true, "E Page 0001.JP2"},
        {kModeSinglePDF, "/in/F.PDF", true, "F Page 0001.PDF"},
        {kModeOneToOneTIFF, "/in/G.TIF", true, "G_new Page 0001.TIF"},
        {kModeOneFileTIFF, "/in/G.TIF", false, "G_new Page 0001.tiff"},
        {kModeOneToOnePDF, "/in/H.Pdf", true, "H_new Page 0001.Pdf"},
        {kModeOneFilePDF, "/in/H.tif", true, "H_new Page 0001.pdf"},
        {kModeText, "/in/I.pdf", true, "I_new Page 0001.txt"},
        {kModeMergeTIFF, "/in/doc.TIFF", true, "doc_new.TIFF"},
        {kModeMergePDF, "/in/doc.tif", true, "doc_new.pdf"},
        {"no such mode", "/in/doc.tif", true, ""},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case matters because a merged name stays with its job until it
        // is reset; a shared job could hand the name of one merge mode to the next.
        JobFixture f;
        f.settings.SetText("imageformat", std::string(c.mode));
        // When on, the source's extension is kept in its own spelling, but only if it fits the
        // output format: A.TIFF stays ".TIFF", while B.pdf becomes the plain ".tif" and not the
        // ".tiff" set below. When off, tiffext and jpgext decide.
        f.settings.SetChecked("useorgfileext", c.useOrgExt);
        f.settings.SetText("tiffext", ".tiff");
        f.settings.SetText("jpgext", ".JPE");
        // One page out of three, so the single-page and one-file names carry "Page 0001"; the
        // merge modes leave the page part out.
        const auto row = f.Add(c.source, "3", "1");
        EXPECT_EQ(f.job.outputfilename(row, f.job.getpagelist(row), 1), c.name) << c.mode << " " << c.source;
    }
}

TEST(OutputNames, MergedNameIsMadeOncePerRun) {
    JobFixture f;
    f.settings.SetText("imageformat", std::string(kModeMergeTIFF));
    f.settings.SetText("taggedsuffix", "_x");
    const auto doc = f.Add("/in/doc.tif", "2", "1-2");
    // With a single row and the filename template untouched, the merged file is named after its
    // document plus the suffix.
    EXPECT_EQ(f.job.outputfilename(doc, f.job.getpagelist(doc), 1), "doc_x.tif");

    JobFixture g;
    g.settings.SetText("imageformat", std::string(kModeMergeTIFF));
    g.settings.SetText("multitifffilename", "{OrgFirstFilename}-{ORGLASTFILENAME}.tif");
    g.Add("/in/first.tif", "1", "1");
    const auto second = g.Add("/in/second.TIFF", "1", "1");
    g.Add("/in/last.tif", "1", "1");
    // Set by hand because processfiles does not run here; the two placeholders of the template
    // take these values, again whatever their case.
    g.job.firstname = "first";
    g.job.lastname = "last";
    // The first row's spelling decides, for every row of the run.
    EXPECT_EQ(g.job.outputfilename(second, {"1"}, 1), "first-last.tif");
    EXPECT_EQ(g.job.outputfilename(0, {"1"}, 1), "first-last.tif");
    // Without the reset the job would go on returning "first-last.tif" and the new template would
    // have no effect.
    g.job.ResetMergedName();
    g.settings.SetText("multitifffilename", "  ");
    EXPECT_EQ(g.job.outputfilename(0, {"1"}, 1), "merged.tif");
    g.job.ResetMergedName();
    g.settings.SetText("imageformat", std::string(kModeMergePDF));
    // The extension written in the template gives way to the mode's: "last.tif" becomes
    // "last.pdf".
    g.settings.SetText("multitifffilename", "{OrgLastFilename}.tif");
    EXPECT_EQ(g.job.outputfilename(0, {"1"}, 1), "last.pdf");
}

TEST(OutputNames, NameHoldingANulByteIsRefusedWithoutReplacingWhatItIsCutTo) {
    TempFolder dir;
    JobFixture f;
    f.settings.SetText("imageformat", std::string(kModeSinglePNG));
    const std::string doc = dir.Path() + "/a.png";
    std::ofstream(doc) << "document";
    f.Add(doc, "1", "1");
    f.job.notelistdocuments();
    using namespace std::string_literals;
    // The s suffix keeps the NUL and the text behind it in the string. A system call that takes a
    // C string would stop at the NUL and see only "/a.png", which is the listed document itself.
    const std::string cut = dir.Path() + "/a.png\0b.png"s;
    std::string note, reason;
    // Claiming returns the name unchanged; the refusal comes only when the output is committed.
    EXPECT_EQ(f.job.claimoutput(cut, note), cut);
    const std::string part = dir.Path() + "/.folio-abcdef.part";
    std::ofstream(part) << "output";
    // An empty result means that nothing was put in place, and the cause is handed back through
    // reason.
    EXPECT_EQ(f.job.commitoutput(part, cut, true, note, reason), "");
    EXPECT_EQ(reason, "the file name holds a NUL byte");
    std::ifstream in(doc);
    std::string held;
    std::getline(in, held);
    EXPECT_EQ(held, "document");
    // The temporary file is removed on refusal too, so a failed commit leaves nothing behind in
    // the output folder.
    EXPECT_FALSE(std::filesystem::exists(part));
}

}  // namespace
}  // namespace folio::job
