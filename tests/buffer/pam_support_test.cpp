#include <gtest/gtest.h>

#include "tests/support/pam.h"

using folio::test::PamImage;

TEST(PamSupport, RoundTripsAndReadsPnm) {
    PamImage img{3, 2, 3, 65535, "RGB", {}};
    for (int i = 0; i < 18; ++i) img.samples.push_back(static_cast<std::uint16_t>(i * 3000));
    const PamImage back = folio::test::ParsePam(folio::test::EncodePam(img));
    EXPECT_EQ(back.samples, img.samples);
    EXPECT_EQ(back.tupltype, "RGB");

    const std::string pbm = "P4\n# c\n9 1\n\x80\x80";
    const PamImage b = folio::test::ParsePam(std::vector<std::uint8_t>(pbm.begin(), pbm.end()));
    EXPECT_EQ(b.at(0, 0, 0), 0);  // black
    EXPECT_EQ(b.at(1, 0, 0), 1);
    EXPECT_EQ(b.at(8, 0, 0), 0);
    const std::string truncated = "P5 4 4 255\n\x01";
    EXPECT_THROW(folio::test::ParsePam(std::vector<std::uint8_t>(truncated.begin(), truncated.end())), std::runtime_error);
}
