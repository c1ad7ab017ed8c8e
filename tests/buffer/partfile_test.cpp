// Part files: an output takes its name only whole, replaces a file only when
// asked to, and leaves nothing behind when it does not take a name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/buffer/iepartfile.h"

namespace fs = std::filesystem;
using namespace ie;

namespace {

class PartFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("folio-partfile-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static bool Write(TIEPartFile& part, const std::string& text) {
        return ::write(part.Fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The part files in the folder.
    int Parts() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += IEIsPartFileName(e.path().filename().string());
        return n;
    }
    int Entries() const { return static_cast<int>(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir;
};

// Whether an existing target is replaced or keeps the name, and what is
// left in the folder either way.
TEST_F(PartFile, CommitReplacesOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool targetExists;
        TIECommit how;
        int result;
        const char* targetAfter;
        int partsLeft;
    };
    const Case cases[] = {
        {"new name, replace", false, TIECommit::Replace, 0, "new", 0},
        {"new name, no replace", false, TIECommit::NoReplace, 0, "new", 0},
        {"taken name, replace", true, TIECommit::Replace, 0, "new", 0},
        // The part stays, whole, for the next name the caller tries.
        {"taken name, no replace", true, TIECommit::NoReplace, EEXIST, "old", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string target = (dir / "out.tif").string();
        if (c.targetExists) Put(target, "old");
        TIEPartFile part;
        ASSERT_EQ(part.Create(target), 0);
        ASSERT_TRUE(Write(part, "new"));
        EXPECT_EQ(Slurp(target), c.targetExists ? "old" : "") << "the target changed before the commit";
        EXPECT_EQ(part.Commit(target, c.how), c.result);
        EXPECT_EQ(Slurp(target), c.targetAfter);
        EXPECT_EQ(Parts(), c.partsLeft);
        if (c.result == EEXIST) {
            const std::string other = (dir / "out (2).tif").string();
            EXPECT_EQ(part.Commit(other, TIECommit::NoReplace), 0);
            EXPECT_EQ(Slurp(other), "new");
            EXPECT_EQ(Parts(), 0);
        }
        EXPECT_EQ(part.Id(), IEFileIdOf(c.result == 0 ? target : (dir / "out (2).tif").string()))
            << "the identity is that of the file committed";
    }
}

// A commit by path without replace leaves a file under the name, and the
// part, as they were.
TEST_F(PartFile, CommitOfAPathWithoutReplaceNeverTouchesAnExistingFile) {
    const std::string target = (dir / "a.jpg").string();
    const std::string part = (dir / ".folio-abcdef.part").string();
    Put(target, "theirs");
    Put(part, "ours");
    EXPECT_EQ(IECommitFile(part, target, TIECommit::NoReplace), EEXIST);
    EXPECT_EQ(Slurp(target), "theirs");
    EXPECT_EQ(Slurp(part), "ours");
}

// A part file that never takes a name is gone with its object, whether the
// write failed or the caller gave up; one handed over and not taken too.
TEST_F(PartFile, UncommittedPartsLeaveNothing) {
    const std::string target = (dir / "doc.pdf").string();
    {
        TIEPartFile part;
        ASSERT_EQ(part.Create(target), 0);
        ASSERT_TRUE(Write(part, "half a document"));
        EXPECT_EQ(Parts(), 1);
    }
    EXPECT_EQ(Entries(), 0);
    {
        TIEPartHandover handover;
        ASSERT_EQ(TIEPartHandover::Current(), &handover);
        TIEPartFile part;
        ASSERT_EQ(part.Create(target), 0);
        ASSERT_EQ(part.Close(), 0);
        handover.Hand(part.Release());
        EXPECT_EQ(Parts(), 1);
    }
    EXPECT_EQ(TIEPartHandover::Current(), nullptr);
    EXPECT_EQ(Entries(), 0);
}

// The part's name has one short length whatever the target's, so a target
// whose name is as long as the system allows still gets one beside it.
TEST_F(PartFile, PartNameFitsBesideTheLongestName) {
    const std::string target = (dir / (std::string(251, 'x') + ".pdf")).string();
    TIEPartFile part;
    ASSERT_EQ(part.Create(target), 0);
    const std::string name = fs::path(part.Name()).filename().string();
    EXPECT_TRUE(IEIsPartFileName(name)) << name;
    EXPECT_EQ(fs::path(part.Name()).parent_path(), dir);
    ASSERT_TRUE(Write(part, "%PDF"));
    EXPECT_EQ(part.Commit(target, TIECommit::NoReplace), 0);
    EXPECT_EQ(Slurp(target), "%PDF");
}

// A replaced file keeps its mode (a private file stays private), and a
// link planted under the target's name is replaced, not written through.
TEST_F(PartFile, ReplacementKeepsModeAndDoesNotFollowLinks) {
    const std::string target = (dir / "private.tif").string();
    Put(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(IEWriteWholeFile(target, "new", 3), 0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Slurp(target), "new");

    const std::string victim = (dir / "victim").string();
    const std::string link = (dir / "linked.tif").string();
    Put(victim, "keep");
    fs::create_symlink(victim, link);
    ASSERT_EQ(IEWriteWholeFile(link, "new", 3), 0);
    EXPECT_EQ(Slurp(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(link), "new");
}

}  // namespace

// Where the file system refuses rename-without-replace (and links), the name
// is claimed exclusively before the rename: a taken name stays its owner's,
// and a rename that fails after the claim leaves nothing under the name.
TEST_F(PartFile, WithoutRenameNoReplaceANameIsClaimedAndNeverLeftEmpty) {
    struct Refused {
        ~Refused() { IEFileSystemRefusals() = {}; }
    } restore;
    struct Case {
        const char* name;
        bool links;         // the file system refuses links too
        bool targetExists;  // "theirs" under the name before
        bool partGone;      // the part vanished: the rename itself fails
        int result;
    };
    const Case cases[] = {
        {"link claims a new name", false, false, false, 0},
        {"link finds the name taken", false, true, false, EEXIST},
        {"link of a vanished part", false, false, true, ENOENT},
        {"exclusive create claims a new name", true, false, false, 0},
        {"exclusive create finds the name taken", true, true, false, EEXIST},
        {"rename after the claim fails", true, false, true, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        IEFileSystemRefusals() = {true, c.links};
        const std::string target = (dir / "out.pdf").string();
        const std::string part = (dir / ".folio-abcdef.part").string();
        if (c.targetExists) Put(target, "theirs");
        if (!c.partGone) Put(part, "ours");
        EXPECT_EQ(IECommitFile(part, target, TIECommit::NoReplace), c.result);
        if (c.result == 0) {
            EXPECT_EQ(Slurp(target), "ours");
            EXPECT_EQ(Entries(), 1) << "the part is gone once named";
        } else if (c.targetExists) {
            EXPECT_EQ(Slurp(target), "theirs");
            EXPECT_EQ(Slurp(part), "ours") << "the part stays for another name";
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "a placeholder was left under the name";
        }
    }
    // A folder takes its name the same way: never over another folder, even
    // an empty one, which a plain rename would replace.
    IEFileSystemRefusals() = {true, true};
    const std::string from = (dir / "fresh").string(), to = (dir / "run-x").string();
    fs::create_directories(from + "/inside");
    fs::create_directories(to);
    EXPECT_EQ(IERenameFolderNoReplace(from, to), EEXIST);
    EXPECT_TRUE(fs::exists(from + "/inside"));
    fs::remove(to);
    EXPECT_EQ(IERenameFolderNoReplace(from, to), 0);
    EXPECT_TRUE(fs::exists(to + "/inside"));
    EXPECT_EQ(IERenameFolderNoReplace(from, (dir / "run-y").string()), ENOENT);
    EXPECT_FALSE(fs::exists(dir / "run-y")) << "a claimed folder was left under the name";
}
