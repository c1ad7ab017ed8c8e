// The per-instance work folder: private, locked while its owner lives,
// removed by its owner, and swept by the next instance only when stale.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/cli/workfolder.h"
#include "image/buffer/iepartfile.h"

namespace folio::app {
namespace {

namespace fs = std::filesystem;

struct TempBase {
    std::string Path;
    TempBase() {
        std::string p = fs::temp_directory_path().string() + "/workfolder-test-XXXXXX";
        Path = ::mkdtemp(p.data());
    }
    ~TempBase() { fs::remove_all(Path); }
};

TEST(WorkFolder, PrivateLockedAndRemovedByItsOwner) {
    TempBase base;
    std::string kept;
    {
        TWorkFolder a(base.Path);
        TWorkFolder b(base.Path);
        EXPECT_NE(a.Path(), b.Path());
        ASSERT_TRUE(a.Path().ends_with("/"));
        EXPECT_EQ(fs::path(a.Path().substr(0, a.Path().size() - 1)).filename().string().substr(0, 4), "run-");
        struct stat st {};
        ASSERT_EQ(::stat(a.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::ofstream(a.Path() + "tempt.tif") << "x";
        // A second instance starting now leaves both live folders alone.
        EXPECT_EQ(RemoveStaleWorkFolders(base.Path), 0);
        EXPECT_TRUE(fs::exists(a.Path() + "tempt.tif"));
        kept = a.Path();
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::is_empty(base.Path));
}

TEST(WorkFolder, StaleFoldersAreSweptOthersAreNot) {
    TempBase base;
    // Left by an instance that was killed: no lock holds it.
    fs::create_directories(base.Path + "/run-dead01/sub");
    std::ofstream(base.Path + "/run-dead01/sub/renderpage1.png") << "x";
    // Not ours by name: never touched.
    fs::create_directories(base.Path + "/keepme");
    // A link named like a work folder is not followed into its target.
    fs::create_directories(base.Path + "/elsewhere");
    std::ofstream(base.Path + "/elsewhere/precious") << "x";
    fs::create_directory_symlink(base.Path + "/elsewhere", base.Path + "/run-link01");
    TWorkFolder live(base.Path);
    EXPECT_FALSE(fs::exists(base.Path + "/run-dead01"));
    EXPECT_TRUE(fs::exists(base.Path + "/keepme"));
    EXPECT_TRUE(fs::exists(base.Path + "/elsewhere/precious"));
    EXPECT_TRUE(fs::exists(live.Path()));
}

// On a file system that refuses rename-without-replace the work folder is
// still made, named and locked, and removed by its owner.
TEST(WorkFolder, MadeWhereRenameWithoutReplaceIsRefused) {
    TempBase base;
    struct Refused {
        Refused() { ie::IEFileSystemRefusals().RenameNoReplace = true; }
        ~Refused() { ie::IEFileSystemRefusals() = {}; }
    } refused;
    std::string kept;
    {
        TWorkFolder a(base.Path);
        kept = a.Path();
        EXPECT_EQ(fs::path(kept.substr(0, kept.size() - 1)).filename().string().substr(0, 4), "run-");
        EXPECT_TRUE(fs::is_directory(kept));
        EXPECT_EQ(RemoveStaleWorkFolders(base.Path), 0) << "the folder is not locked under its name";
        EXPECT_EQ(std::distance(fs::directory_iterator(base.Path), {}), 1);
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::is_empty(base.Path));
}

}  // namespace
}  // namespace folio::app
