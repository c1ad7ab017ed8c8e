#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/minitiff.h"

using namespace folio::test;

// The test container must itself be right, or every codec test built on it
// proves nothing: libtiff's tiffinfo reads what it writes, and it reads back
// what it wrote.
TEST(MiniTiffSupport, WritesFilesLibtiffAcceptsAndReadsThemBack) {
    const auto dir = std::filesystem::temp_directory_path() / "folio_minitiff_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "gray.tif").string();
    MiniTiffPage p;
    p.tags = {{256, {5}}, {257, {3}}, {258, {8}}, {259, {1}}, {262, {1}}, {277, {1}}, {278, {2}},
              {282, {300, 1}}, {283, {300, 1}}, {296, {2}}};
    p.strips = {std::vector<std::uint8_t>(10, 7), std::vector<std::uint8_t>(5, 9)};
    WriteMiniTiff(path, {p, p});
    ASSERT_EQ(std::system(("tiffinfo -D " + path + " >/dev/null 2>&1").c_str()), 0);
    const auto pages = ReadMiniTiff(path);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].width(), 5u);
    EXPECT_EQ(pages[1].strips, p.strips);
    EXPECT_EQ(pages[0].tags.at(282), (std::vector<std::uint64_t>{300, 1}));
    std::filesystem::remove_all(dir);
}
