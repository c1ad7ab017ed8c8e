// Output folders: Save In, "[source folder]", the rebuilt sub-folder tree,
// the extract modes' own sub-folder and the times copied onto folders.
#include <gtest/gtest.h>

#include <fstream>

#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "tests/job/jobtestrows.h"

namespace folio::job {
namespace {

using test::JobFixture;
using test::TempFolder;
namespace fs = std::filesystem;

// Checks which folder the job picks for a row, and what it creates on disk, against real folders
// under a temporary one. Settings and rows live in memory, and outputfolder or keepstructuresetup
// turns them into folders. Old times set on a source act as markers that are read back from the
// folder made for it. The steps of a test share one fixture, so each setting stays in force until
// a later step changes it, and their order matters.
TFileTimes At(time_t seconds) {
    TFileTimes t;
    t.Access.tv_sec = t.Modification.tv_sec = seconds;
    return t;
}

time_t ModifiedAt(const std::string& path) { return ReadFileTimes(path).value().Modification.tv_sec; }

TEST(OutputFolders, SaveInSourceFolderAndOwnSubFolder) {
    TempFolder tmp;
    const std::string in = tmp.Path() + "/in/a/";
    fs::create_directories(in);
    std::ofstream(in + "x.tif") << "x";
    // The temporary stream above is closed by the end of its statement, so no late write can move
    // the time set here.
    ASSERT_TRUE(ApplyFileTimes(in + "x.tif", At(1000000000)));

    JobFixture f;
    const auto row = f.Add(in + "x.tif", "1", "1", tmp.Path() + "/in/");
    f.settings.SetText("savein", tmp.Path() + "/out");
    EXPECT_EQ(f.job.outputfolder(row), tmp.Path() + "/out/");
    EXPECT_TRUE(fs::is_directory(tmp.Path() + "/out"));

    // Written with capitals here and without them in the next test: both spellings must be
    // recognised.
    f.settings.SetText("savein", "[Source Folder]");
    EXPECT_EQ(f.job.outputfolder(row), in);

    // Only the extract modes make a folder per document.
    f.settings.SetChecked("extracttoownfolder", true);
    f.settings.SetText("imageformat", std::string(kModeMergeTIFF));
    EXPECT_EQ(f.job.outputfolder(row), in);
    f.settings.SetText("imageformat", std::string(kModeSingleJPEG));
    // Has to be set before the next call, which both makes the folder and stamps it.
    f.settings.SetChecked("retainorgdatetime", true);
    EXPECT_EQ(f.job.outputfolder(row), in + "x/");
    EXPECT_TRUE(fs::is_directory(in + "x"));
    EXPECT_EQ(ModifiedAt(in + "x"), 1000000000) << "the own folder takes the document's times";
}

TEST(OutputFolders, KeepStructure) {
    TempFolder tmp;
    const std::string root = tmp.Path() + "/in/";
    fs::create_directories(root + "a/b");
    // The rows' files are never created: the folder is worked out from the row's text alone.
    ASSERT_TRUE(ApplyFileTimes(root + "a/b", At(1200000000)));

    JobFixture f;
    f.settings.SetChecked("keep_structure", true);
    f.settings.SetText("savein", tmp.Path() + "/out");  // no trailing "/": still a folder of its own
    // The path less its root is what gets rebuilt: "a/b/" goes below "out/".
    const auto found = f.Add(root + "a/b/x.tif", "1", "1", root);
    const auto listed = f.Add(root + "a/b/y.tif", "1", "1");          // from a list file: no root
    const auto elsewhere = f.Add("/elsewhere/in/z.tif", "1", "1", root);  // root is no prefix
    EXPECT_EQ(f.job.outputfolder(found), tmp.Path() + "/out/a/b/");
    // Shows that the marker time is absent while retaining is off, which gives the last check of
    // this test its meaning.
    EXPECT_NE(ModifiedAt(tmp.Path() + "/out/a/b"), 1200000000);
    EXPECT_EQ(f.job.outputfolder(listed), tmp.Path() + "/out/");
    EXPECT_EQ(f.job.outputfolder(elsewhere), tmp.Path() + "/out/");

    f.settings.SetText("savein", "[source folder]");
    EXPECT_EQ(f.job.outputfolder(found), root + "a/b/") << "the source tree is not nested into itself";
    f.settings.SetText("savein", tmp.Path() + "/out");
    f.settings.SetChecked("retainorgdatetime", true);
    // Called for its effect only; the folder exists already from the first call and must still
    // take the times.
    f.job.outputfolder(found);
    EXPECT_EQ(ModifiedAt(tmp.Path() + "/out/a/b"), 1200000000) << "retained times go onto the rebuilt folder";
}

TEST(OutputFolders, KeepStructureSetUp) {
    TempFolder tmp;
    fs::create_directories(tmp.Path() + "/src/p/q");
    ASSERT_TRUE(ApplyFileTimes(tmp.Path() + "/src/p/q", At(1300000000)));
    // The placeholder stands for the Save In folder in either case, and the doubled slash still
    // leads to "out/p/q".
    const std::vector<std::string> links = {"{SAVE||IN}/p//q/", "{save||in}/r/"};
    // Paired with the links by position; the second source does not exist, yet its folder "r" must
    // still be made.
    const std::vector<std::string> sources = {tmp.Path() + "/src/p/q/", tmp.Path() + "/src/missing/"};

    JobFixture f;
    // The blanks around the path must be dropped, since the checks below look for "out" without
    // them.
    f.settings.SetText("savein", " " + tmp.Path() + "/out ");
    f.job.keepstructuresetup(links, sources);
    EXPECT_FALSE(fs::exists(tmp.Path() + "/out")) << "nothing without keep structure";

    f.settings.SetChecked("keep_structure", true);
    f.settings.SetChecked("savetoorginalfolder", true);
    f.job.keepstructuresetup(links, sources);
    EXPECT_FALSE(fs::exists(tmp.Path() + "/out")) << "nothing when saving to the original folders";

    f.settings.SetChecked("savetoorginalfolder", false);
    f.job.keepstructuresetup(links, sources);
    // The times are copied although this fixture never turns on retainorgdatetime.
    EXPECT_EQ(ModifiedAt(tmp.Path() + "/out/p/q"), 1300000000);
    EXPECT_TRUE(fs::is_directory(tmp.Path() + "/out/r"));
}

}  // namespace
}  // namespace folio::job
