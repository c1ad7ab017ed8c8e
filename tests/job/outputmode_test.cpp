// The output mode and the page choices read from their texts, and a run
// that keeps the mode it started with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "job/jobsettingstable.h"
#include "job/outputmode.h"
#include "tests/job/jobtestrows.h"
#include "tests/support/minitiff.h"

namespace folio::job::test {
namespace {

TEST(OutputMode, EveryModeTextAndTheTextsThatNameNone) {
    struct Case {
        std::string_view Text;
        TOutputMode Want;
    };
    const Case cases[] = {
        {kModeMergeTIFF, {ogMerge, ofTIFF, false}},
        {kModeOneToOneTIFF, {ogOneToOne, ofTIFF, true}},
        {kModeSingleTIFF, {ogSinglePages, ofTIFF, true}},
        {kModeMergePDF, {ogMerge, ofPDF, false}},
        {kModeOneToOnePDF, {ogOneToOne, ofPDF, true}},
        {kModeSinglePDF, {ogSinglePages, ofPDF, true}},
        {kModeSingleJPEG, {ogSinglePages, ofJPEG, true}},
        {kModeSinglePNG, {ogSinglePages, ofPNG, true}},
        {kModeSingleBMP, {ogSinglePages, ofBMP, true}},
        {kModeText, {ogText, ofText, true}},
        // The texts a stored setting may hold besides the list's.
        {kModeOneFileTIFF, {ogOneToOne, ofTIFF, false}},
        {kModeOneFilePDF, {ogOneToOne, ofPDF, false}},
        {kModeSingleJPEG2000, {ogSinglePages, ofJPEG2000, true}},
        // No mode: a format's or a group's name within a text is not one.
        {"", {}},
        {"Merge All Documents to a Single PDF", {}},
        {"merge all documents to a single pdf file", {}},
        {"Extract to Multiple Single Page TIFF ", {}},
        {"PDF", {}},
    };
    for (const Case& c : cases) {
        const TOutputMode got = OutputModeOf(c.Text);
        EXPECT_EQ(got, c.Want) << "\"" << c.Text << "\"";
        EXPECT_EQ(got.Known(), c.Want.Group != ogNone) << "\"" << c.Text << "\"";
    }
    // Every entry the list offers is a mode.
    for (std::string_view text : OutputModes()) EXPECT_TRUE(OutputModeOf(text).Known()) << text;
}

// The window's list, the settings' choices and the parse all read one table:
// a row added there is offered, stored and run alike.
TEST(OutputMode, TheListIsTheTablesListedRows) {
    std::vector<std::string_view> listed, seen;
    for (const TOutputModeRow& row : OutputModeTable()) {
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), row.Text) == seen.end()) << row.Text << " is there twice";
        seen.push_back(row.Text);
        EXPECT_TRUE(row.Mode.Known()) << row.Text;
        if (row.Listed) listed.push_back(row.Text);
    }
    const std::span<const std::string_view> list = OutputModes();
    EXPECT_EQ(std::vector<std::string_view>(list.begin(), list.end()), listed);
    const TSettingsItemDef* item = FindSettingsItem("imageformat");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(std::equal(item->Choices.begin(), item->Choices.end(), list.begin(), list.end()));
    EXPECT_EQ(item->Initial, kModeMergeTIFF);
}

TEST(PageChoice, TextsAndThePositionsTheyTake) {
    struct Case {
        std::string_view Text;
        TPageChoice Want;
        std::vector<bool> Takes;  // positions 1..5 of an output of 5
    };
    const Case cases[] = {
        {"None", pcNone, {false, false, false, false, false}},
        {"All Pages", pcAll, {true, true, true, true, true}},
        {"First Page", pcFirst, {true, false, false, false, false}},
        {"Last Page", pcLast, {false, false, false, false, true}},
        {"Odd Pages", pcOdd, {true, false, true, false, true}},
        {"Even Pages", pcEven, {false, true, false, true, false}},
        {"Odd Pages Except First Page", pcOddExceptFirst, {false, false, true, false, true}},
        {"odd pages", pcNone, {false, false, false, false, false}},
        {"", pcNone, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const TPageChoice got = PageChoiceOf(c.Text);
        EXPECT_EQ(got, c.Want) << "\"" << c.Text << "\"";
        for (std::int64_t p = 1; p <= 5; ++p)
            EXPECT_EQ(PageChosen(got, p, 5), c.Takes[static_cast<std::size_t>(p - 1)])
                << "\"" << c.Text << "\" position " << p;
    }
}

void WriteGrayTiff(const std::string& path, int pages) {
    std::vector<folio::test::MiniTiffPage> out(static_cast<std::size_t>(pages));
    for (auto& p : out) {
        p.tags = {{256, {3}}, {257, {2}}, {258, {8}}, {259, {1}}, {262, {1}}, {277, {1}}, {278, {2}}};
        p.strips = {std::vector<std::uint8_t>(6, 90)};
    }
    folio::test::WriteMiniTiff(path, out);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Changes the mode text while the run goes, as a window left editable would.
class ModeChangingHost : public JobHost {
public:
    explicit ModeChangingHost(TMemorySettings& settings) : fSettings(settings) {}
    std::vector<std::string> Lines;
    void log(const std::string& line) override { Lines.push_back(line); }
    void pump(JobState& state) override {
        (void)state;
        fSettings.SetText("imageformat", std::string(kModeSinglePNG));
    }

private:
    TMemorySettings& fSettings;
};

TEST(OutputMode, ARunKeepsTheModeItStartedWith) {
    TempFolder dir;
    JobFixture f;
    WriteGrayTiff(dir.Path() + "/a.tif", 2);
    f.Add(dir.Path() + "/a.tif", "2", "1-2");
    f.settings.SetText("imageformat", std::string(kModeSingleTIFF));
    f.settings.SetText("savein", dir.Path() + "/out");
    ModeChangingHost host(f.settings);
    f.job.processfiles(host);
    EXPECT_EQ(FilesIn(dir.Path() + "/out"), (std::vector<std::string>{"a Page 0001.tif", "a Page 0002.tif"}));
    EXPECT_EQ(f.job.failures, 0);
}

// A text that only contains a format's name is no mode: every row says so
// and nothing is written (it once ran as a PDF mode whose files had no name).
TEST(OutputMode, ATextThatNamesNoModeFailsEveryRowAndWritesNothing) {
    TempFolder dir;
    JobFixture f;
    WriteGrayTiff(dir.Path() + "/a.tif", 1);
    WriteGrayTiff(dir.Path() + "/b.tif", 1);
    f.Add(dir.Path() + "/a.tif", "1", "1");
    f.Add(dir.Path() + "/b.tif", "1", "1");
    struct Host : JobHost {
        std::vector<std::string> Lines;
        void log(const std::string& line) override { Lines.push_back(line); }
    };
    for (const std::string mode : {"Merge My PDF", "Extract to PDF", "Some TIFF"}) {
        SCOPED_TRACE(mode);
        f.settings.SetText("imageformat", mode);
        f.settings.SetText("savein", dir.Path() + "/out");
        Host host;
        f.job.processfiles(host);
        const std::string error = "Error unknown output mode \"" + mode + "\"";
        EXPECT_EQ(std::count(host.Lines.begin(), host.Lines.end(), error), 2);
        EXPECT_EQ(f.job.failures, 2);
        EXPECT_EQ(host.Lines.back(), "All Done.");
        EXPECT_TRUE(FilesIn(dir.Path() + "/out").empty());
    }
}

}  // namespace
}  // namespace folio::job::test
