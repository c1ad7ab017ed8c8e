// The run's hold on its output folders: a bounded number of handles open
// however many folders it writes into, a folder let go and swapped
// meanwhile refused when the run comes back to it, no file reached through
// a link under its name, and the handles' names shown as the user's paths.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "job/outputhandles.h"
#include "tests/job/jobtestrows.h"

namespace folio::job {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(OutputHandles, ABoundedNumberOpenAndEveryFolderCheckedWhenOpenedAgain) {
    TempFolder tmp;
    const std::string root = tmp.Path() + "/out/";
    TOutputHandles handles;
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 300; ++i) handles.Open(root, root + "f" + std::to_string(i) + "/");
    EXPECT_LT(OpenDescriptors() - before, 64u);

    // Let go long ago, opened again beneath its parent: still the folder made.
    const std::string through = handles.Through(root + "f0/a.jpg");
    EXPECT_EQ(through.rfind("/proc/self/fd/", 0), 0u) << through;
    EXPECT_EQ(handles.Shown("Cannot create \"" + through + "\""), "Cannot create \"" + root + "f0/a.jpg\"");
    EXPECT_NO_THROW(handles.Open(root, root + "f0/"));

    // Let go, then swapped for another folder and for a link: neither is
    // written into, whether the run opens it or names a file in it.
    fs::rename(root + "f1", root + "f1.old");
    fs::create_directory(root + "f1");
    fs::rename(root + "f2", root + "f2.old");
    fs::create_directory_symlink(root + "f2.old", root + "f2");
    for (const std::string& folder : {root + "f1/", root + "f2/"}) {
        const std::string name = handles.Through(folder + "a.jpg");
        EXPECT_EQ(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600), -1) << name;
        EXPECT_EQ(handles.Shown(name), std::string(TOutputHandles::kReplacedFolder) + "/a.jpg");
        EXPECT_FALSE(handles.OpenFile(folder + "a.jpg", O_RDONLY)) << folder;
        EXPECT_THROW(handles.Open(root, folder), EOutputFolder) << folder;
    }
    EXPECT_TRUE(fs::is_empty(root + "f1"));
    EXPECT_TRUE(fs::is_empty(root + "f2.old"));
}

TEST(OutputHandles, AFileIsNeverReachedThroughALinkUnderItsName) {
    TempFolder tmp;
    const std::string root = tmp.Path() + "/out/";
    TOutputHandles handles;
    handles.Open(root, root);
    std::ofstream(root + "own.tif") << "own";
    std::ofstream(tmp.Path() + "/outside.tif") << "outside";
    fs::create_symlink(tmp.Path() + "/outside.tif", root + "link.tif");

    const TOutputFile own = handles.OpenFile(root + "own.tif", O_RDWR);
    ASSERT_TRUE(own);
    EXPECT_EQ(own.Id(), handles.FileId(root + "own.tif"));
    EXPECT_EQ(handles.Shown(own.Path() + ": cut short"), root + "own.tif: cut short");

    const TOutputFile link = handles.OpenFile(root + "link.tif", O_RDWR);
    EXPECT_FALSE(link);
    EXPECT_EQ(link.Error(), ELOOP);
    EXPECT_FALSE(handles.FileId(root + "link.tif").Known());
    // A folder never held is no output's.
    EXPECT_FALSE(handles.OpenFile(tmp.Path() + "/outside.tif", O_RDONLY));
}

}  // namespace
}  // namespace folio::job
