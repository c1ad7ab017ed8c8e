// The batch run through a recording host: page selection, the counters the
// captions read, the log order and how a run ends on a setting that is not
// a number; outputs that never replace each other or a listed document, rows
// that fail alone, ranges past a document's end and the reasons of failures;
// single-page PNG pages written while the next page is made.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iepartfile.h"
#include "image/buffer/iesettings.h"
#include "image/layers/iedirozizview.h"
#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "platform/pdf/vendorpdf.h"
#include "tests/job/jobtestrows.h"
#include "tests/support/minitiff.h"

namespace folio::job::test {
namespace {

// An uncompressed 8-bit gray TIFF of the given number of pages (3x2 unless
// told), each page a gray of its own from first.
void WriteGrayTiff(const std::string& path, int pages, int first = 0, std::uint32_t w = 3, std::uint32_t h = 2) {
    std::vector<folio::test::MiniTiffPage> out(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        auto& p = out[static_cast<std::size_t>(i)];
        p.tags = {{256, {w}}, {257, {h}}, {258, {8}}, {259, {1}}, {262, {1}}, {277, {1}}, {278, {h}}};
        p.strips = {std::vector<std::uint8_t>(std::size_t{w} * h, static_cast<std::uint8_t>(40 * (first + i)))};
    }
    folio::test::WriteMiniTiff(path, out);
}

// A run takes a file whose change time is not before its start for one
// another program made meanwhile; a file made just before the run may
// carry the very stamp the run starts at, so the run waits a tick.
void WaitUntilPast(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    timespec now{};
    for (;;) {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        ::usleep(1000);
    }
}

std::int64_t TiffPages(const std::string& path) {
    return static_cast<std::int64_t>(folio::test::ReadMiniTiff(path).size());
}

// The files of a folder (not its sub-folders) by name.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool LoggedStart(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// A PDF of pages Letter pages; locked with the user password "user" when
// asked.
void WritePDF(const std::string& path, int pages, bool locked = false) {
    folio::pdf::TVendorPDF pdf;
    ASSERT_GT(pdf.NewDocument(), 0);
    for (int i = 1; i < pages; ++i) pdf.NewPage();
    const std::string plain = locked ? path + ".plain.pdf" : path;
    ASSERT_TRUE(pdf.SaveToFile(plain)) << pdf.LastError();
    if (!locked) return;
    ASSERT_TRUE(pdf.EncryptFile(plain, path, "owner", "user", 2, pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)));
    std::filesystem::remove(plain);
}

struct PageSeen {
    std::int32_t CurrentPage, TotalPages, NowPage;
    bool Caption, Watermark;
};

class RecordingHost : public JobHost {
public:
    std::vector<std::string> Lines, Failures;
    std::vector<PageSeen> Pages;
    std::vector<bool> Running;
    JobState* State = nullptr;
    void log(const std::string& line) override { Lines.push_back(line); }
    void failure(const std::string& line) override { Failures.push_back(line); }
    void running(bool on) override { Running.push_back(on); }
    void preview(ie::TDirozIzView&, const TJobPage& page) override {
        Pages.push_back({page.OutputNumber, State->totalselectedpages, page.Number, page.Caption, page.Watermark});
    }
};

// Runs the fixture's rows in mode into the folder out.
RecordingHost RunJob(JobFixture& f, std::string_view mode, const std::string& out) {
    f.settings.SetText("imageformat", std::string(mode));
    f.settings.SetText("savein", out);
    RecordingHost host;
    host.State = &f.job;
    f.job.processfiles(host);
    return host;
}

TEST(ProcessFiles, MergedRunCountsPagesAcrossRowsAndSelectsTheLastOfTheRun) {
    TempFolder dir;
    JobFixture f;
    const std::string a = dir.Path() + "/a.tif", b = dir.Path() + "/b.tif", c = dir.Path() + "/c.tif";
    WriteGrayTiff(a, 2);
    WriteGrayTiff(b, 3);
    WriteGrayTiff(c, 1);
    f.Add(a, "2", "1-2");
    f.Add(b, "3", "3-1");
    f.Add(c, "1", "");
    f.settings.SetText("imageformat", std::string(kModeMergeTIFF));
    f.settings.SetText("savein", dir.Path() + "/out");
    f.settings.SetText("textat", "Last Page");
    f.settings.SetText("watermarkat", "Odd Pages");
    RecordingHost host;
    host.State = &f.job;
    f.job.processfiles(host);

    ASSERT_EQ(host.Pages.size(), 6u);
    const std::int32_t nowpages[] = {1, 2, 3, 2, 1, 1};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.Pages[i].CurrentPage, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(host.Pages[i].TotalPages, 6);
        EXPECT_EQ(host.Pages[i].NowPage, nowpages[i]);
        EXPECT_EQ(host.Pages[i].Caption, i == 5);
        EXPECT_EQ(host.Pages[i].Watermark, i % 2 == 0);
    }
    EXPECT_EQ(host.Running, (std::vector<bool>{true, false}));
    ASSERT_FALSE(host.Lines.empty());
    EXPECT_EQ(host.Lines.front(), "Processing a.tif");
    EXPECT_EQ(host.Lines.back(), "All Done.");
    // The job's own list holds the newest line first.
    EXPECT_EQ(f.job.Log().front(), "All Done.");
}

TEST(ProcessFiles, PageSelectionCountsListPositionsInSinglePageAndOneToOneModes) {
    TempFolder dir;
    JobFixture f;
    const std::string a = dir.Path() + "/a.tif";
    WriteGrayTiff(a, 5);
    f.Add(a, "5", "4-1");
    f.settings.SetText("savein", dir.Path() + "/out");
    struct Case {
        std::string_view Mode, At;
        std::vector<bool> Want;
    };
    const Case cases[] = {
        {kModeSingleTIFF, "First Page", {true, false, false, false}},  // page 4 is the list's first
        {kModeSingleTIFF, "Odd Pages", {true, false, true, false}},
        {kModeSingleTIFF, "Last Page", {false, false, false, true}},
        {kModeOneToOneTIFF, "Odd Pages Except First Page", {false, false, true, false}},
        {kModeOneToOneTIFF, "Even Pages", {false, true, false, true}},
        {kModeOneToOneTIFF, "None", {false, false, false, false}},
        {kModeOneToOneTIFF, "All Pages", {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " / " + std::string(c.At));
        f.settings.SetText("imageformat", std::string(c.Mode));
        f.settings.SetText("textat", std::string(c.At));
        RecordingHost host;
        host.State = &f.job;
        f.job.processfiles(host);
        ASSERT_EQ(host.Pages.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(host.Pages[i].Caption, c.Want[i]) << "position " << i + 1;
    }
}

TEST(ProcessFiles, SettingThatIsNoNumberIsToldOnceAndTheRunGoesOnWithTheInitialValue) {
    TempFolder dir;
    JobFixture f;
    const std::string a = dir.Path() + "/a.tif";
    WriteGrayTiff(a, 2);
    f.Add(a, "2", "");
    f.settings.SetText("imageformat", std::string(kModeSingleTIFF));
    f.settings.SetText("savein", dir.Path() + "/out");
    f.settings.SetText("jpegquality", "lots");
    RecordingHost host;
    host.State = &f.job;
    f.job.processfiles(host);
    ASSERT_GE(host.Lines.size(), 2u);
    EXPECT_EQ(host.Lines.front(), "jpegquality 'lots' is not a number: 75 used");
    EXPECT_EQ(std::count(host.Lines.begin(), host.Lines.end(), host.Lines.front()), 1) << "told once, not per page";
    EXPECT_EQ(f.job.failures, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/out/a Page 0002.tif"));
    EXPECT_EQ(host.Lines.back(), "All Done.");
    EXPECT_FALSE(f.job.isprocessing);
    EXPECT_EQ(host.Running, (std::vector<bool>{true, false}));
}

TEST(ProcessFiles, RunStartsFromTheSearchedFolderTreeAndEachRowFromThePageDefaults) {
    TempFolder dir;
    const std::string root = dir.Path() + "/in/";
    std::filesystem::create_directories(root + "sub");
    std::filesystem::create_directories(root + "empty");
    WriteGrayTiff(root + "sub/x.tif", 1);
    TFileTimes old;
    old.Access.tv_sec = old.Modification.tv_sec = 1100000000;
    ASSERT_TRUE(ApplyFileTimes(root + "empty", old));

    JobFixture f;
    f.Add(root + "sub/x.tif", "1", "1", root);
    // A searched folder without documents still gets its place in the tree.
    f.rows.SetFolderLists({"{save||in}/sub/", "{save||in}/empty/"}, {root + "sub/", root + "empty/"});
    f.settings.SetText("imageformat", std::string(kModeSingleTIFF));
    f.settings.SetText("savein", dir.Path() + "/out");
    f.settings.SetChecked("keep_structure", true);

    struct PageHost : RecordingHost {
        std::vector<ie::IESize> MinFileSizes;
        void preview(ie::TDirozIzView& page, const TJobPage&) override {
            MinFileSizes.push_back(page.IEBitmap()->MinFileSize());
        }
    } host;
    host.State = &f.job;
    ie::IEGlobalSettings().SetEnableCMS(true);
    f.job.processfiles(host);
    const bool cms = ie::IEGlobalSettings().EnableCMS();
    ie::IEGlobalSettings().SetEnableCMS(false);

    EXPECT_FALSE(cms) << "rows run without colour management";
    EXPECT_EQ(host.MinFileSizes, (std::vector<ie::IESize>{20000000})) << "large pages are held in a file";
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() + "/out/sub/x.tif"));
    ASSERT_TRUE(std::filesystem::is_directory(dir.Path() + "/out/empty"));
    EXPECT_EQ(ReadFileTimes(dir.Path() + "/out/empty")->Modification.tv_sec, 1100000000);

    // Saving beside the sources builds no tree.
    std::filesystem::remove_all(dir.Path() + "/out");
    f.settings.SetChecked("savetoorginalfolder", true);
    f.job.processfiles(host);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/out/empty"));
}

// Within one run no output replaces a file the run wrote or a document of
// the list: the later one takes "name (n).ext" and says why on its Saving
// line. Sources stay byte for byte unless deleteoriginal removed them after
// all their pages were written. Files from before the run stay in the TIFF
// modes (the new file takes the "new_" prefix) and while sources are
// deleted ("name (n).ext"); otherwise they are replaced.
TEST(ProcessFiles, NoOutputReplacesAnEarlierOutputOrADocumentOfTheList) {
    struct Source {
        std::string Path;  // under the case's folder
        int Pages;
        std::string Range;
    };
    struct Case {
        std::string Name;
        std::string_view Mode;
        std::vector<Source> Sources;
        std::vector<std::pair<std::string, std::string>> Settings;
        std::string Out;  // folder the outputs land in, under the case's folder
        bool DeleteOriginal;
        std::map<std::string, std::int64_t> Outputs;  // name -> pages (TIFF) or 1
        std::vector<std::string> Lines;               // logged, "{dir}" standing for the case's folder
        std::vector<std::string> Deleted;
        std::vector<std::string> Earlier = {"a.tif"};  // files in "out" from before the run
    };
    const std::string sp = "Saving ";
    const std::string earlierText = "from before the run";
    const std::vector<std::uint8_t> kEarlier(earlierText.begin(), earlierText.end());
    const Case cases[] = {
        {"same name from two folders", kModeSingleTIFF, {{"d1/pic.tif", 1, "1"}, {"d2/pic.tif", 1, "1"}}, {}, "out",
         false, {{"pic.tif", 1}, {"pic (2).tif", 1}}, {sp + "pic (2).tif: pic.tif was written earlier in this run"}, {}},
        {"same file listed twice", kModeOneToOneTIFF, {{"a.tif", 2, "1-2"}, {"a.tif", 2, "1-2"}}, {}, "out", false,
         {{"a_new.tif", 2}, {"a_new (2).tif", 2}}, {sp + "a_new (2).tif: a_new.tif was written earlier in this run"}, {}},
        {"two extensions of one name", kModeSinglePNG, {{"pic.tif", 1, "1"}, {"pic.tiff", 1, "1"}}, {}, "out", false,
         {{"pic.png", 1}, {"pic (2).png", 1}}, {sp + "pic (2).png: pic.png was written earlier in this run"}, {}},
        {"template without a page number, deleteoriginal", kModeSingleTIFF, {{"a.tif", 3, "1-3"}, {"b.tif", 2, "1-2"}},
         {{"singlepagetiffnameformat", "page"}}, "out", true,
         {{"page.tif", 1}, {"page (2).tif", 1}, {"page (3).tif", 1}, {"page (4).tif", 1}, {"page (5).tif", 1}},
         {sp + "page (5).tif: page.tif was written earlier in this run"}, {"a.tif", "b.tif"}},
        {"merged name is a listed document", kModeMergeTIFF, {{"in/a.tif", 2, "1-2"}, {"in/merged.tif", 5, "1-5"}}, {},
         "in", false, {{"merged (2).tif", 7}},
         {"Merging and Saving {dir}/in/merged (2).tif: merged.tif is a document of this run's list"}, {}},
        {"source folder and the source's own name", kModeSingleTIFF, {{"in/pic.tif", 1, "1"}},
         {{"savein", "[source folder]"}}, "in", false, {{"pic (2).tif", 1}},
         {sp + "pic (2).tif: pic.tif is a document of this run's list"}, {}},
        {"one-to-one onto its own source, deleteoriginal", kModeOneToOneTIFF, {{"in/h.tif", 3, "1-3"}},
         {{"savein", "[source folder]"}, {"taggedsuffix", ""}}, "in", true, {{"h (2).tif", 3}},
         {sp + "h (2).tif: h.tif is a document of this run's list"}, {"in/h.tif"}},
        {"a file from before the run stays in the TIFF modes", kModeSingleTIFF, {{"a.tif", 1, "1"}}, {}, "out",
         false, {{"new_a.tif", 1}}, {sp + "new_a.tif: a.tif existed before this run"}, {}},
        {"a blank prefix is the default one", kModeSingleTIFF, {{"a.tif", 1, "1"}}, {{"taggedprefix", "  "}},
         "out", false, {{"new_a.tif", 1}}, {sp + "new_a.tif: a.tif existed before this run"}, {}},
        {"the prefixed name is taken too", kModeOneToOneTIFF, {{"a.tif", 2, "1-2"}}, {{"taggedsuffix", ""}}, "out",
         true, {{"new_a (2).tif", 2}}, {sp + "new_a (2).tif: a.tif existed before this run"}, {"a.tif"},
         {"a.tif", "new_a.tif"}},
        {"merged TIFF from before the run", kModeMergeTIFF, {{"a.tif", 1, "1"}, {"b.tif", 2, "1-2"}},
         {{"taggedprefix", "old-"}}, "out", true, {{"old-merged.tif", 3}},
         {"Merging and Saving {dir}/out/old-merged.tif: merged.tif existed before this run"}, {"a.tif", "b.tif"},
         {"merged.tif"}},
        {"other modes replace a file from before the run", kModeSinglePNG, {{"a.tif", 1, "1"}}, {}, "out", false,
         {{"a.png", 1}}, {"Saving a.png"}, {}, {"a.png"}},
        {"but not while sources are deleted", kModeSinglePNG, {{"a.tif", 1, "1"}}, {}, "out", true,
         {{"a (2).png", 1}}, {sp + "a (2).png: a.png existed before this run"}, {"a.tif"}, {"a.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder dir;
        JobFixture f;
        std::map<std::string, std::vector<std::uint8_t>> before;
        int grey = 0;
        for (const Source& src : c.Sources) {
            const std::string path = dir.Path() + "/" + src.Path;
            if (before.count(path) == 0) {
                std::filesystem::create_directories(std::filesystem::path(path).parent_path());
                WriteGrayTiff(path, src.Pages, grey);
                grey += src.Pages;
                before[path] = folio::test::ReadFileBytes(path);
            }
            f.Add(path, std::to_string(src.Pages), src.Range);
        }
        const std::string out = dir.Path() + "/" + c.Out;
        std::filesystem::create_directories(out);
        // Files of the outputs' names from before the run.
        if (c.Out == "out")
            for (const std::string& name : c.Earlier) {
                folio::test::WriteFileBytes(out + "/" + name, kEarlier);
                WaitUntilPast(out + "/" + name);
            }
        f.settings.SetText("colordepth", "As Is");
        std::string savein = out;
        for (const auto& [item, text] : c.Settings) {
            if (item == "savein") savein = text;
            else f.settings.SetText(item, text);
        }
        f.job.dodeleteall = c.DeleteOriginal;
        const RecordingHost host = RunJob(f, c.Mode, savein);

        EXPECT_EQ(f.job.failures, 0);
        EXPECT_TRUE(host.Failures.empty()) << host.Failures.front();
        std::map<std::string, std::int64_t> outputs;
        for (const std::string& name : FilesIn(out)) {
            const std::string path = out + "/" + name;
            if (before.count(path) != 0) continue;
            const bool earlier = c.Out == "out" && std::count(c.Earlier.begin(), c.Earlier.end(), name) != 0;
            if (earlier && c.Outputs.count(name) == 0) {
                EXPECT_EQ(folio::test::ReadFileBytes(path), kEarlier) << name << " from before the run changed";
                continue;
            }
            outputs[name] = name.ends_with(".tif") ? TiffPages(path) : 1;
        }
        EXPECT_EQ(outputs, c.Outputs);
        for (std::string line : c.Lines) {
            if (const auto at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir.Path());
            EXPECT_TRUE(Logged(host.Lines, line)) << line;
        }
        for (const auto& [path, bytes] : before) {
            // clang 14 cannot capture a structured binding.
            const std::string& source = path;
            const bool deleted = std::any_of(c.Deleted.begin(), c.Deleted.end(),
                                             [&](const std::string& d) { return source == dir.Path() + "/" + d; });
            EXPECT_EQ(std::filesystem::exists(path), !deleted) << path;
            if (!deleted) { EXPECT_EQ(folio::test::ReadFileBytes(path), bytes) << path << " changed"; }
        }
    }
}

// A row that cannot be read fails alone, naming its file and the reason;
// the others are converted and the merged file is announced by its name.
TEST(ProcessFiles, RowThatCannotBeReadFailsAloneWithItsReason) {
    for (std::string_view mode : {kModeSingleTIFF, kModeMergeTIFF}) {
        SCOPED_TRACE(mode);
        TempFolder dir;
        JobFixture f;
        const std::string d = dir.Path() + "/";
        WriteGrayTiff(d + "good1.tif", 2);
        WritePDF(d + "locked.pdf", 2, true);
        {
            std::FILE* cut = std::fopen((d + "cut.pdf").c_str(), "wb");
            std::fputs("%PDF-1.4 damaged", cut);
            std::fclose(cut);
        }
        WriteGrayTiff(d + "good2.tif", 1, 3);
        // Rows as the list leaves them: no page count for a PDF whose
        // password prompt was cancelled or that did not open.
        f.Add(d + "good1.tif", "2", "");
        f.Add(d + "locked.pdf", "", "");
        f.Add(d + "cut.pdf", "", "");
        f.Add(d + "good2.tif", "1", "");
        const RecordingHost host = RunJob(f, mode, d + "out");

        EXPECT_TRUE(Logged(host.Failures, "Error Loading locked.pdf: it is encrypted and no unlock password was given"));
        EXPECT_TRUE(LoggedStart(host.Failures, "Error Loading cut.pdf: ")) << ::testing::PrintToString(host.Failures);
        EXPECT_EQ(host.Failures.size(), 2u) << ::testing::PrintToString(host.Failures);
        EXPECT_EQ(f.job.failures, 2);
        std::int64_t pages = 0;
        for (const std::string& name : FilesIn(d + "out")) pages += TiffPages(d + "out/" + name);
        EXPECT_EQ(pages, 3);
        if (mode == kModeMergeTIFF) { EXPECT_TRUE(Logged(host.Lines, "Merging and Saving " + d + "out/merged.tif")); }
        EXPECT_EQ(host.Lines.back(), "All Done.");
    }
    // A run with no document writes nothing and says so.
    TempFolder dir;
    JobFixture f;
    const RecordingHost host = RunJob(f, kModeMergeTIFF, dir.Path() + "/out");
    EXPECT_EQ(host.Lines, (std::vector<std::string>{"Nothing to convert", "All Done."}));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/out"));
}

// Pages a range names past the document's end are logged once per row in
// every mode and make the run a failed one; the pages it has are written.
TEST(ProcessFiles, RangePastTheEndIsLoggedInEveryMode) {
    const std::string_view modes[] = {kModeSingleTIFF, kModeOneToOneTIFF, kModeMergeTIFF, kModeSinglePNG,
                                      kModeMergePDF,   kModeOneToOnePDF,  kModeSinglePDF};
    for (const bool pdfSource : {false, true}) {
        for (std::string_view mode : modes) {
            SCOPED_TRACE(std::string(mode) + (pdfSource ? " from a PDF" : " from a TIFF"));
            TempFolder dir;
            JobFixture f;
            const std::string src = dir.Path() + (pdfSource ? "/b.pdf" : "/b.tif");
            if (pdfSource) WritePDF(src, 4);
            else WriteGrayTiff(src, 4);
            f.Add(src, "4", "1,5-9,3");
            f.settings.SetText("colordepth", "As Is");
            const RecordingHost host = RunJob(f, mode, dir.Path() + "/out");
            const std::string name = pdfSource ? "b.pdf" : "b.tif";
            EXPECT_EQ(host.Failures, (std::vector<std::string>{name + " has 4 pages: pages 5-9 skipped"}));
            std::int64_t pages = 0;
            for (const std::string& out : FilesIn(dir.Path() + "/out")) {
                const std::string path = dir.Path() + "/out/" + out;
                if (out.ends_with(".tif")) {
                    pages += TiffPages(path);
                } else if (out.ends_with(".pdf")) {
                    folio::pdf::TVendorPDF pdf;
                    ASSERT_GT(pdf.LoadFromFile(path, ""), 0) << pdf.LastError();
                    pages += pdf.PageCount();
                } else {
                    ++pages;
                }
            }
            EXPECT_EQ(pages, 2);
        }
    }
}

// A page that loads as one pixel counts as empty, and the log says so; a
// page the loader refuses names the loader's reason.
TEST(ProcessFiles, FailedPageNamesItsSourcePageAndCause) {
    TempFolder dir;
    JobFixture f;
    WriteGrayTiff(dir.Path() + "/dot.tif", 1, 0, 1, 1);
    {
        folio::test::MiniTiffPage lzma;
        lzma.tags = {{256, {3}}, {257, {2}}, {258, {8}}, {259, {34925}}, {262, {1}}, {277, {1}}, {278, {2}}};
        lzma.strips = {std::vector<std::uint8_t>(6, 0)};
        folio::test::WriteMiniTiff(dir.Path() + "/two.tif", {lzma});
    }
    f.Add(dir.Path() + "/dot.tif", "1", "1");
    f.Add(dir.Path() + "/two.tif", "1", "1");
    const RecordingHost host = RunJob(f, kModeSingleTIFF, dir.Path() + "/out");
    ASSERT_EQ(host.Failures.size(), 2u) << ::testing::PrintToString(host.Lines);
    EXPECT_EQ(host.Failures[0], "Error Loading dot.tif page 1: a 1×1 image counts as empty");
    const std::string cut = "Error Loading two.tif page 1: ";
    EXPECT_TRUE(host.Failures[1].starts_with(cut)) << host.Failures[1];
    EXPECT_NE(host.Failures[1].find("34925"), std::string::npos) << host.Failures[1];
    EXPECT_EQ(f.job.failures, 2);
}

// Single-page PNG pages are written on a thread of their own while the next
// page is made; a job that may use one processor writes each page before the
// next. With a page in the middle that cannot be written, both runs log the
// same lines in the same order, fail that page alone, keep its source and
// write the other pages byte for byte alike.
TEST(ProcessFiles, PagesWrittenWhileTheNextIsMadeMatchARunOnOneProcessor) {
    TempFolder dir;
    const std::string out = dir.Path() + "/out";
    struct Result {
        std::vector<std::string> Lines, Failures;
        std::map<std::string, std::vector<std::uint8_t>> Files;
        bool KeptDoc = false, KeptOther = false;
    };
    auto run = [&](bool oneProcessor, const std::string& blocked) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // A folder where a page's file would go: that page cannot be written.
        if (!blocked.empty()) std::filesystem::create_directories(out + "/" + blocked);
        WriteGrayTiff(dir.Path() + "/doc.tif", 5, 0, 320, 240);
        WriteGrayTiff(dir.Path() + "/other.tif", 2, 5, 320, 240);
        JobFixture f;
        f.Add(dir.Path() + "/doc.tif", "5", "1-5");
        f.Add(dir.Path() + "/other.tif", "2", "1-2");
        f.settings.SetText("colordepth", "As Is");
        f.job.dodeleteall = true;
        cpu_set_t all;
        EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        if (oneProcessor) {
            cpu_set_t one;
            CPU_ZERO(&one);
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &all)) {
                    CPU_SET(c, &one);
                    break;
                }
            EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        }
        const RecordingHost host = RunJob(f, kModeSinglePNG, out);
        sched_setaffinity(0, sizeof all, &all);
        Result r{host.Lines, host.Failures, {}, std::filesystem::exists(dir.Path() + "/doc.tif"),
                 std::filesystem::exists(dir.Path() + "/other.tif")};
        for (const std::string& name : FilesIn(out)) r.Files[name] = folio::test::ReadFileBytes(out + "/" + name);
        return r;
    };
    const Result plain = run(true, {});
    ASSERT_EQ(plain.Files.size(), 7u);
    const std::string third = std::next(plain.Files.begin(), 2)->first;

    const Result one = run(true, third);
    const Result ahead = run(false, third);
    EXPECT_EQ(ahead.Lines, one.Lines);
    EXPECT_EQ(ahead.Failures, one.Failures);
    const std::string failure = "Error Saving " + out + "/" + third + " (doc.tif page 3): ";
    // The page's own failure, then its source kept for it.
    ASSERT_EQ(ahead.Failures.size(), 2u) << ::testing::PrintToString(ahead.Lines);
    EXPECT_TRUE(ahead.Failures[0].starts_with(failure)) << ahead.Failures[0];
    EXPECT_EQ(ahead.Failures[1], "doc.tif kept: page 3 failed");
    // Logged after the page before it was saved and before the page after it.
    const auto at = std::find(ahead.Lines.begin(), ahead.Lines.end(), ahead.Failures[0]);
    const std::string second = std::next(plain.Files.begin(), 1)->first;
    const std::string fourth = std::next(plain.Files.begin(), 3)->first;
    EXPECT_TRUE(Logged({ahead.Lines.begin(), at}, "Saving " + second)) << ::testing::PrintToString(ahead.Lines);
    EXPECT_TRUE(Logged({at, ahead.Lines.end()}, "Saving " + fourth)) << ::testing::PrintToString(ahead.Lines);
    // The failed page's source stays; the other row's, all written, goes.
    EXPECT_TRUE(ahead.KeptDoc);
    EXPECT_FALSE(ahead.KeptOther);
    EXPECT_EQ(one.KeptDoc, ahead.KeptDoc);
    EXPECT_EQ(one.KeptOther, ahead.KeptOther);
    std::map<std::string, std::vector<std::uint8_t>> written = plain.Files;
    written.erase(third);
    EXPECT_EQ(one.Files, written);
    EXPECT_TRUE(ahead.Files == written) << "the pages written ahead differ from the one-processor run's";
}


// An empty or blank Save In names no folder: the run says so and writes
// nothing, neither at the filesystem's root nor the searched tree there.
TEST(ProcessFiles, EmptySaveInIsRefusedAndNothingIsWritten) {
    TempFolder dir;
    const std::string stem = "emptysavein" + std::to_string(::getpid());
    const std::string source = dir.Path() + "/" + stem + ".tif";
    WriteGrayTiff(source, 1);
    for (const char* savein : {"", "   "})
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string("Save In \"") + savein + "\", keep structure " + (keep ? "on" : "off"));
            JobFixture f;
            f.Add(source, "1", "", dir.Path() + "/");
            f.rows.SetFolderLists({"{save||in}" + stem + "dir/"}, {dir.Path()});
            f.settings.SetChecked("keep_structure", keep);
            const RecordingHost host = RunJob(f, kModeSinglePNG, savein);
            EXPECT_EQ(host.Failures,
                      (std::vector<std::string>{"Error The Save In Folder does not Exist: Save In is empty"}));
            EXPECT_EQ(host.Lines.back(), "All Done.");
            EXPECT_EQ(host.Running, (std::vector<bool>{true, false}));
            EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{stem + ".tif"});
            for (const std::string& root : {std::string("/"), std::filesystem::current_path().string() + "/"})
                for (const auto& e : std::filesystem::directory_iterator(root))
                    EXPECT_EQ(e.path().filename().string().find(stem), std::string::npos) << e.path();
        }
}

// A run begins where its caller says, before it read its documents: a file
// another run made in Save In after that, even before the pages began, is
// kept, and the page takes " (2)"; one from before the start is replaced.
TEST(ProcessFiles, FileMadeAfterTheGivenStartIsKeptOneFromBeforeIsReplaced) {
    TempFolder dir;
    const std::string out = dir.Path() + "/out/";
    std::filesystem::create_directories(out);
    WriteGrayTiff(dir.Path() + "/a.tif", 1);
    WriteGrayTiff(dir.Path() + "/b.tif", 1);
    const std::string kOther = "another run's page";
    ie::IEWriteWholeFile(out + "a.png", kOther.data(), kOther.size());
    WaitUntilPast(out + "a.png");
    JobFixture f;
    f.job.SetRunStart(TBatchJob::RunClock());
    ie::IEWriteWholeFile(out + "b.png", kOther.data(), kOther.size());
    // The pages begin on a later tick than b.png's stamp.
    WaitUntilPast(out + "b.png");
    f.Add(dir.Path() + "/a.tif", "1", "", dir.Path() + "/");
    f.Add(dir.Path() + "/b.tif", "1", "", dir.Path() + "/");
    const RecordingHost host = RunJob(f, kModeSinglePNG, out);
    EXPECT_TRUE(host.Failures.empty()) << host.Failures.front();
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"a.png", "b (2).png", "b.png"}));
    EXPECT_NE(std::filesystem::file_size(out + "a.png"), kOther.size());
    EXPECT_EQ(std::filesystem::file_size(out + "b.png"), kOther.size());
    EXPECT_TRUE(Logged(host.Lines, "Saving b (2).png: b.png was made by another program meanwhile"));
}

// Rows added while a run goes (many, past what the run's state was sized
// for) wait for the next run: the run converts and counts the rows it
// began with, in every kind of mode, an unknown one included.
TEST(ProcessFiles, RowsAddedDuringARunWaitForTheNextRun) {
    TempFolder dir;
    const std::string first = dir.Path() + "/first.tif", late = dir.Path() + "/late.tif";
    WriteGrayTiff(first, 2);
    WriteGrayTiff(late, 1);
    struct GrowingHost : RecordingHost {
        JobFixture* Fixture = nullptr;
        std::string Late;
        std::vector<std::pair<std::int64_t, std::int64_t>> Progress;
        void progress(std::int64_t position, std::int64_t maximum) override { Progress.emplace_back(position, maximum); }
        void pump(JobState&) override {
            if (Fixture->rows.RowCount() > 1) return;
            for (int i = 0; i < 100; ++i) Fixture->Add(Late, "1", "");
        }
    };
    for (const std::string_view mode : {kModeSingleTIFF, kModeMergeTIFF, kModeMergePDF, kModeOneToOnePDF,
                                        std::string_view("No Such Mode")}) {
        SCOPED_TRACE(std::string(mode));
        const std::string out = dir.Path() + "/out" + std::to_string(mode.size());
        JobFixture f;
        f.Add(first, "2", "");
        f.settings.SetText("imageformat", std::string(mode));
        f.settings.SetText("savein", out);
        GrowingHost host;
        host.State = &f.job;
        host.Fixture = &f;
        host.Late = late;
        f.job.processfiles(host);
        EXPECT_EQ(f.rows.RowCount(), 101);
        EXPECT_EQ(host.Lines.back(), "All Done.");
        const bool known = mode != "No Such Mode";
        EXPECT_EQ(host.Failures.size(), known ? 0u : 1u) << ::testing::PrintToString(host.Failures);
        ASSERT_FALSE(host.Progress.empty());
        for (const auto& [position, maximum] : host.Progress) {
            EXPECT_LE(position, maximum);
            EXPECT_EQ(maximum, 2);
        }
        EXPECT_EQ(host.Progress.back().first, 2);
        for (const std::string& name : FilesIn(out)) EXPECT_EQ(name.find("late"), std::string::npos) << name;
        EXPECT_EQ(FilesIn(out).empty(), !known);
    }
}

}  // namespace
}  // namespace folio::job::test
