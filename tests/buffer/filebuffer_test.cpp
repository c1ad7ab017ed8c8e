/*
 * Exercises a byte store that can live in an unnamed temporary file or in memory. Callers allocate
 * it, map byte ranges as rows, release them and copy between stores or to streams. Most tests run
 * once for each kind, and their expectations branch on whether the store is viewed: a viewed row
 * is the file itself, while otherwise a row is a copy whose changes reach the store on release if
 * it was mapped for writing. The fixture points the process-wide temporary path at a private
 * folder and checks afterwards that nothing remains there. The last tests cover the temporary file
 * stream and the reuse of large stores.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <vector>

#include "image/buffer/iefilebuffer.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iesystem.h"

namespace fs = std::filesystem;
using namespace ie;

namespace {

// The parameter goes to AllocateFile as its third argument: true asks for a disk file, false for
// memory.
class RowStore : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A parameterised test name contains a slash, as in "Name/Disk", which would split the
        // path, so its hash is used. The process id keeps parallel runs apart.
        dir = fs::temp_directory_path() / ("ierowstore-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(std::hash<std::string>{}(
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name())));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The path is set with its trailing slash because temporary names are glued straight onto
        // it.
        IEGlobalSettings().SetDefTempPath(dir.string() + "/");
    }
    void TearDown() override {
        // The setting outlives the test, so it is reset before the next one can pick up a folder
        // that is about to go.
        IEGlobalSettings().SetDefTempPath("");
        // Has to come before remove_all, which would hide a leftover.
        EXPECT_TRUE(fs::is_empty(dir)) << "a temporary file was left behind";
        fs::remove_all(dir);
    }
    std::string Slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    fs::path dir;
};

}  // namespace

TEST_P(RowStore, RowsRoundTripThroughTheirAccess) {
    TIEFileBuffer store;
    EXPECT_FALSE(store.IsAllocated());
    ASSERT_TRUE(store.AllocateFile(4000, "IMG", GetParam()));
    EXPECT_TRUE(fs::is_empty(dir)) << "the file must have no name while it lives";
    if (GetParam()) {
        // FileName still reports the name the file was created under, although the folder no
        // longer lists it.
        EXPECT_TRUE(std::regex_match(fs::path(store.FileName()).filename().string(),
                                     std::regex(R"(IMG-[0-9A-F]{8}\.tmp)")))
            << store.FileName();
    }

    // Write-only: written back on release.
    std::uint8_t* row = store.Map(1000, 100, false, true);
    ASSERT_NE(row, nullptr);
    // Bytes 1000 to 1099 of the store become 1 to 100, which the later offsets rely on.
    std::iota(row, row + 100, 1);
    EXPECT_TRUE(store.UnMap(row));
    // Read-only: filled from the file; a copy's changes are not written
    // back, while a view is the file itself.
    EXPECT_EQ(store.IsViewed(), GetParam()) << "a reserved disk file is mapped whole";
    row = store.Map(1000, 100, true, false);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[99], 100);
    row[0] = 77;
    store.UnMap(row);
    // Starting one byte earlier shifts the row: row[0] is byte 999, never written and so zero, and
    // row[1] is byte 1000, which holds 77 in a view and still 1 behind a copy.
    row = store.Map(999, 3, true, true);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], store.IsViewed() ? 77 : 1);
    EXPECT_EQ(store.MappedCount(), 1u);
    // The last row is still mapped here, so deallocation has to release it as well.
    store.DeAllocate();
    EXPECT_EQ(store.MappedCount(), 0u);
    EXPECT_FALSE(store.IsAllocated());
    store.DeAllocate();  // nothing to do
}

TEST_P(RowStore, UnMapAllReleasesNewestFirst) {
    TIEFileBuffer store;
    ASSERT_TRUE(store.AllocateFile(16, "IMG", GetParam()));
    std::uint8_t* older = store.Map(0, 4, false, true);
    std::uint8_t* newer = store.Map(0, 4, false, true);
    if (store.IsViewed()) {
        EXPECT_EQ(older, newer) << "both name the same bytes of the file";
        EXPECT_EQ(store.MappedCount(), 2u);
        EXPECT_TRUE(store.UnMapAll());
        EXPECT_EQ(store.MappedCount(), 0u);
        return;
    }
    // Both rows cover bytes 0 to 3 in separate copies. Newest first means 0xBB is written back and
    // then overwritten by 0xAA; the other order would leave 0xBB.
    std::fill_n(older, 4, 0xAA);
    std::fill_n(newer, 4, 0xBB);
    EXPECT_TRUE(store.UnMapAll());
    std::uint8_t* r = store.Map(0, 4, true, false);
    EXPECT_EQ(r[0], 0xAA) << "the older mapping is written last";
    EXPECT_TRUE(store.UnMap(nullptr));
}

TEST_P(RowStore, ReadingPastTheEndFailsTheMapping) {
    TIEFileBuffer store;
    ASSERT_TRUE(store.AllocateFile(100, "IMG", GetParam()));
    // The range ends at byte 110 of a 100-byte store. After the resize to 200 the same range fits.
    EXPECT_EQ(store.Map(90, 20, true, false), nullptr);
    EXPECT_EQ(store.MappedCount(), 0u);
    EXPECT_NE(store.Map(90, 20, false, false), nullptr);  // not read: fine
    store.ReAllocateFile(200);
    EXPECT_NE(store.Map(90, 20, true, false), nullptr);
}

TEST_P(RowStore, CopiesBetweenStoresAndToStreams) {
    TIEFileBuffer a, b;
    const IESize size = 3 * 1048576 + 123;  // several chunks and a short one
    ASSERT_TRUE(a.AllocateFile(size, "IMG", GetParam()));
    // The second store is of the opposite kind, so the two runs cover disk to memory and memory to
    // disk.
    ASSERT_TRUE(b.AllocateFile(size, "IMG", !GetParam()));
    auto pattern = [&](size_t from) {
        std::vector<std::uint8_t> v(static_cast<size_t>(size), 0);
        // The shifted term changes the sequence every 2048 bytes: byte 0 is 0, while byte 2048 is
        // 14336 + 1, cut to eight bits, which is 1. Data displaced by 2048 bytes therefore does
        // not compare equal.
        for (size_t i = from; i < v.size(); ++i) v[i] = std::uint8_t(i * 7 + (i >> 11));
        return v;
    };
    auto data = pattern(0);
    ASSERT_TRUE(a.CopyFrom(0, data.data(), size));
    // This row is deliberately left mapped. CopyTo must write its ten zeros back before it reads,
    // hence the expected data is pattern(10), with zeros in front.
    std::uint8_t* pending = a.Map(0, 10, false, true);  // released by the copy
    std::fill_n(pending, 10, 0);
    ASSERT_TRUE(a.CopyTo(b, 0, size));
    EXPECT_EQ(a.MappedCount(), 0u);
    data = pattern(10);
    TIEMemoryStream out;
    b.CopyTo(out, 0, size);
    ASSERT_EQ(out.Size(), size);
    EXPECT_EQ(std::memcmp(out.Memory(), data.data(), data.size()), 0);

    // A store that was never allocated refuses copies in both directions by returning false.
    TIEFileBuffer empty;
    EXPECT_FALSE(empty.CopyTo(a, 0, 10));
    EXPECT_FALSE(empty.CopyFrom(0, data.data(), 10));
}

// Rows of a viewed file are the file's bytes: nothing is zeroed or copied
// on the way, writes are visible to copies before release, and a resize
// keeps the bytes and maps the new size.
TEST_P(RowStore, ViewedRowsAreTheFileItself) {
    TIEFileBuffer store;
    ASSERT_TRUE(store.AllocateFile(8192, "IMG", GetParam()));
    std::uint8_t* row = store.Map(4096, 8, false, true);
    // Bytes 4096 to 4103 become 10 to 17, so index 3 holds 13 in the checks below.
    std::iota(row, row + 8, 10);
    ASSERT_TRUE(store.UnMap(row));
    // Neither read nor written back: a copy starts as zeros and is dropped,
    // a view leaves the file as it was.
    row = store.Map(4096, 8, false, false);
    EXPECT_EQ(row[3], store.IsViewed() ? 13 : 0);
    row[3] = 99;
    TIEMemoryStream out;
    store.CopyTo(out, 4096, 8);
    EXPECT_EQ(store.MappedCount(), 0u) << "copying out releases every mapping";
    EXPECT_EQ(static_cast<const std::uint8_t*>(out.Memory())[3], store.IsViewed() ? 99 : 13);

    store.ReAllocateFile(3 * 4096);
    EXPECT_EQ(store.IsViewed(), GetParam());
    // The store grew from 8192 to 12288 bytes; these are its last eight, and they must read as
    // zeros.
    row = store.Map(3 * 4096 - 8, 8, true, true);
    ASSERT_NE(row, nullptr) << "the grown tail maps";
    EXPECT_EQ(row[7], 0);
    row = store.Map(4096, 8, true, false);
    EXPECT_EQ(row[0], 10) << "growing keeps the bytes";
    // Shrinking to 4100 bytes leaves four bytes from offset 4096, so mapping eight there fails and
    // mapping four succeeds. The rows still held are released by the resize, so their pointers
    // must not be used after it.
    store.ReAllocateFile(4096 + 4);
    EXPECT_EQ(store.MappedCount(), 0u);
    EXPECT_EQ(store.Map(4096, 8, true, false), nullptr) << "past the shrunk end";
    row = store.Map(4096, 4, true, false);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[3], store.IsViewed() ? 99 : 13);
}

// A view about to take a whole image has its file's pages in memory from the
// start, still reading as zeros.
class DiskRowStore : public RowStore {};

TEST_P(DiskRowStore, ALargeViewComesInAtOnce) {
    // Twice the threshold, so the size is clearly on the side where the pages are brought in up
    // front.
    const IESize size = IEPopulateThreshold * 2;
    TIEFileBuffer store;
    ASSERT_TRUE(store.AllocateFile(size, "IMG", true));
    ASSERT_TRUE(store.IsViewed());
    std::uint8_t* all = store.Map(0, size, true, false);
    ASSERT_NE(all, nullptr);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(static_cast<std::size_t>(size) / page);
    // mincore fills one byte per page, with the low bit set when the page is in memory. It has to
    // run before the zero check below, since reading the bytes would itself bring the pages in.
    ASSERT_EQ(mincore(all, static_cast<std::size_t>(size), resident.data()), 0);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char c) { return c & 1; }),
              static_cast<std::ptrdiff_t>(resident.size()));
    EXPECT_TRUE(std::all_of(all, all + size, [](std::uint8_t b) { return b == 0; }));
    ASSERT_TRUE(store.UnMap(all));
}

// Only a file store has a view.
INSTANTIATE_TEST_SUITE_P(Disk, DiskRowStore, ::testing::Values(true));

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, RowStore, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

TEST(TemporaryFile, RefusesMissingFoldersExistingFilesAndLinks) {
    const fs::path dir = fs::temp_directory_path() / ("ietmpfile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string missing = (dir / "nofolder" / "IMG-1.tmp").string();
    try {
        TIETemporaryFileStream s(missing);
        // Reached if the constructor does not throw; the message check in the handler would
        // otherwise be skipped silently.
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to create " + missing);
    }
    std::ofstream(dir / "victim") << "keep";
    fs::create_symlink(dir / "victim", dir / "link.tmp");
    // Neither a link nor an existing file may be opened or truncated, which the unchanged "keep"
    // proves afterwards.
    EXPECT_THROW(TIETemporaryFileStream((dir / "link.tmp").string()), EInOutError);
    EXPECT_THROW(TIETemporaryFileStream((dir / "victim").string()), EInOutError);
    std::ifstream f(dir / "victim");
    std::string content;
    f >> content;
    EXPECT_EQ(content, "keep");
    {
        TIETemporaryFileStream s((dir / "t.tmp").string());
        // The name is already gone once the constructor returns, yet writing through the open
        // stream still works.
        EXPECT_FALSE(fs::exists(dir / "t.tmp"));
        EXPECT_EQ(s.Write("abc", 3), 3);
        EXPECT_EQ(s.Size(), 3);
    }
    fs::remove_all(dir);
}

TEST(TemporaryFile, AllocationInAMissingFolderFails) {
    // There is no fixture here, so the test has to put the global path back itself at its end.
    IEGlobalSettings().SetDefTempPath("/nonexistent-folder-for-test/");
    TIEFileBuffer store;
    EXPECT_FALSE(store.AllocateFile(100, "IMG"));
    EXPECT_FALSE(store.IsAllocated());
    EXPECT_TRUE(store.AllocateFile(100, "IMG", false)) << "memory needs no folder";
    IEGlobalSettings().SetDefTempPath("");
}

// A large viewed store let go is kept for the thread's next store of the same
// size, descriptor and folder, cleared; any other store is a new file.
TEST(TemporaryFile, ALargeStoreLetGoServesTheNextOfItsSizeCleared) {
    // Earlier tests on this thread may have left a store behind; dropping it makes the first
    // allocation below a new file.
    IEReleaseParkedFileStores();
    const IESize size = IESize{6} << 20;
    std::string first;
    {
        TIEFileBuffer a;
        ASSERT_TRUE(a.AllocateFile(size, "IMG", true));
        ASSERT_TRUE(a.IsViewed());
        first = a.FileName();
        std::uint8_t* all = a.Map(0, size, true, true);
        ASSERT_NE(all, nullptr);
        // Non-zero bytes throughout, so that a store reused without clearing would fail the zero
        // check on b.
        std::memset(all, 0x5A, static_cast<std::size_t>(size));
        ASSERT_TRUE(a.UnMap(all));
    }
    TIEFileBuffer b;
    ASSERT_TRUE(b.AllocateFile(size, "IMG", true));
    // The name serves as the store's identity: the same name means the same file was handed out
    // again.
    EXPECT_EQ(b.FileName(), first);
    ASSERT_TRUE(b.IsViewed());
    std::uint8_t* all = b.Map(0, size, true, false);
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(std::all_of(all, all + size, [](std::uint8_t v) { return v == 0; }));
    ASSERT_TRUE(b.UnMap(all));
    b.DeAllocate();

    TIEFileBuffer other;
    ASSERT_TRUE(other.AllocateFile(size + 4096, "IMG", true));
    EXPECT_NE(other.FileName(), first) << "another size";
    // Allocates over a store that is still allocated, without a DeAllocate in between.
    ASSERT_TRUE(other.AllocateFile(size, "UND", true));
    EXPECT_NE(other.FileName(), first) << "another descriptor";
    other.DeAllocate();

    const fs::path folder = fs::temp_directory_path() / "folio-parked-test";
    fs::create_directories(folder);
    IEGlobalSettings().SetDefTempPath(folder.string() + "/");
    ASSERT_TRUE(other.AllocateFile(size, "IMG", true));
    EXPECT_NE(other.FileName(), first) << "another folder";
    other.DeAllocate();
    IEGlobalSettings().SetDefTempPath("");

    IEReleaseParkedFileStores();
    ASSERT_TRUE(other.AllocateFile(size, "IMG", true));
    EXPECT_NE(other.FileName(), first) << "released";
    other.DeAllocate();
    // Lets go of the store parked by the line above, so that no later test on this thread is
    // served from it.
    IEReleaseParkedFileStores();
    fs::remove_all(folder);
}
