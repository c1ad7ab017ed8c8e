// The batch run through a recording host: page selection, the counters the
// captions read, the log order and how a run ends on a setting that is not
// a number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/layers/iedirozizview.h"
#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "tests/job/jobtestrows.h"
#include "tests/support/minitiff.h"

namespace folio::job::test {
namespace {

// An uncompressed 8-bit gray TIFF of the given number of 3x2 pages.
void WriteGrayTiff(const std::string& path, int pages) {
    std::vector<folio::test::MiniTiffPage> out(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        auto& p = out[static_cast<std::size_t>(i)];
        p.tags = {{256, {3}}, {257, {2}}, {258, {8}}, {259, {1}}, {262, {1}}, {277, {1}}, {278, {2}}};
        p.strips = {std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(40 * i))};
    }
    folio::test::WriteMiniTiff(path, out);
}

struct PageSeen {
    std::int32_t CurrentPage, TotalPages, NowPage;
    bool Caption, Watermark;
};

class RecordingHost : public JobHost {
public:
    std::vector<std::string> Lines;
    std::vector<PageSeen> Pages;
    std::vector<bool> Running;
    JobState* State = nullptr;
    void log(const std::string& line) override { Lines.push_back(line); }
    void running(bool on) override { Running.push_back(on); }
    void preview(ie::TDirozIzView&) override {
        Pages.push_back({State->currentpageno, State->totalselectedpages, State->nowpage, State->doproceed,
                         State->doproceedwatermark});
    }
};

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
    EXPECT_EQ(f.job.currentpageno, 0);  // reset after the run's last page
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

TEST(ProcessFiles, SettingThatIsNoNumberEndsTheRunWithOneLine) {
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
    EXPECT_EQ(host.Lines[host.Lines.size() - 2].rfind("Error ", 0), 0u) << host.Lines[host.Lines.size() - 2];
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
        void preview(ie::TDirozIzView& page) override { MinFileSizes.push_back(page.IEBitmap()->MinFileSize()); }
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

}  // namespace
}  // namespace folio::job::test
