/*
 * Checks how a colour quantizer chooses its method, fills a palette and maps colours to palette
 * indexes. Most tests build a small image in a vector and hand it over as a source whose Row
 * callback yields pixel rows. The constructor picks the strategy and writes the caller's map,
 * after which GetRGBIndex answers for single colours. The choice also depends on process-wide
 * settings, so tests that change them hold a SettingsGuard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "image/buffer/iecolor.h"
#include "image/buffer/iesettings.h"
#include "image/proc/iequantizer.h"

namespace ie {
namespace {

// A 24-bit image held in a vector, rows top first.
struct Image {
    std::int32_t w = 0, h = 0;
    std::vector<TRGB> px;
    Image(std::int32_t w_, std::int32_t h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_) {}
    TRGB& at(std::int32_t x, std::int32_t y) { return px[static_cast<std::size_t>(y) * w + x]; }
    TIEQuantizerSource source(bool gray = false) const {
        TIEQuantizerSource s;
        s.Width = w;
        s.Height = h;
        s.PixelFormat = ie24RGB;
        s.GrayScale = gray;
        // The callback points into this Image, which therefore has to stay alive and in place for
        // as long as the source may be read.
        s.Row = [this](std::int32_t y) { return px.data() + static_cast<std::size_t>(y) * w; };
        return s;
    }
};

// Distinct colours, none gray, spread over the cube.
std::vector<TRGB> distinctColours(int n) {
    std::vector<TRGB> out;
    std::mt19937 rng(1234);
    std::set<std::uint32_t> seen;
    while (static_cast<int>(out.size()) < n) {
        const TRGB c = IEMakeRGB(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                 static_cast<std::uint8_t>(rng()));
        // Grays are left out, so an image built from these colours is never a gray one.
        if (c.r == c.g && c.g == c.b) continue;
        if (seen.insert((c.r << 16) | (c.g << 8) | c.b).second) out.push_back(c);
    }
    return out;
}

Image tiled(const std::vector<TRGB>& colours, std::int32_t w, std::int32_t h) {
    Image img(w, h);
    // The colours repeat in list order. The image holds all of them only if it has at least as
    // many pixels: 37 x 23 = 851 is plenty for 200.
    for (std::size_t i = 0; i < img.px.size(); ++i) img.px[i] = colours[i % colours.size()];
    return img;
}

// Restores the colour-reduction settings a test changes.
struct SettingsGuard {
    // Read when the guard is created, so it must be declared before a test changes a setting. The
    // destructor also runs when a failed ASSERT leaves the test early, which keeps later tests
    // independent.
    std::int32_t algorithm = IEGlobalSettings().ColorReductionAlgorithm();
    std::int32_t quality = IEGlobalSettings().ColorReductionQuality();
    ~SettingsGuard() {
        IEGlobalSettings().SetColorReductionAlgorithm(algorithm);
        IEGlobalSettings().SetColorReductionQuality(quality);
    }
};

TEST(Quantizer, FewColoursGiveTheExactListInOrderOfAppearance) {
    const auto colours = distinctColours(200);
    const Image img = tiled(colours, 37, 23);
    std::vector<TRGB> map(256);
    TIEQuantizer q(img.source(), map, 256);
    EXPECT_EQ(q.Strategy(), iqsExact);
    EXPECT_EQ(q.FoundColors(), 200);
    // The exact list follows the first appearance of each colour, and tiled() lays them out in
    // list order. Only the first 200 of the 256 entries are compared.
    EXPECT_TRUE(std::equal(colours.begin(), colours.end(), map.begin()));
    for (std::size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(q.GetRGBIndex(colours[i]), static_cast<int>(i));
    // A colour the image does not hold gets its nearest entry, never -1.
    TRGB other = colours[5];
    other.r ^= 1;
    const int idx = q.GetRGBIndex(other);
    ASSERT_GE(idx, 0);
    ASSERT_LT(idx, 200);
}

TEST(Quantizer, MethodFollowsTheColourCountAndTheSetting) {
    SettingsGuard guard;
    // 300 colours exceed every count asked for below, so the exact list is never possible and the
    // setting has to decide.
    const Image img = tiled(distinctColours(300), 40, 30);
    std::vector<TRGB> map(256);
    struct Case {
        std::int32_t algorithm, ncol;
        TIEQuantizerStrategy expected;
    };
    // With -1 the count decides: 100 colours take median cut, 150 the neural network. 0 and 1
    // force one method whatever the count, and the unknown value 7 behaves like 0.
    for (const Case c : {Case{-1, 100, iqsMedianCut}, Case{-1, 150, iqsNeuQuant}, Case{0, 100, iqsNeuQuant},
                         Case{1, 200, iqsMedianCut}, Case{7, 100, iqsNeuQuant}}) {
        IEGlobalSettings().SetColorReductionAlgorithm(c.algorithm);
        TIEQuantizer q(img.source(), map, c.ncol);
        EXPECT_EQ(q.Strategy(), c.expected) << c.algorithm << " " << c.ncol;
    }
}

TEST(Quantizer, GrayImagesGetARamp) {
    Image img(3, 1);
    std::vector<TRGB> map(16);
    // The ramp depends on the gray flag and the number of entries, not on the pixels: three of
    // them still give all 16 levels.
    TIEQuantizer q(img.source(true), map, 16);
    EXPECT_TRUE(q.GrayScale());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(map[static_cast<std::size_t>(i)], (TRGB{std::uint8_t(16 * i), std::uint8_t(16 * i), std::uint8_t(16 * i)}));
    // Levels are 256 / 16 = 16 apart and the index is cut: 200 / 16 = 12.5 gives 12, and 255 gives
    // 15, the last entry.
    EXPECT_EQ(q.GetRGBIndex(IEMakeRGB(200, 200, 200)), 12);
    EXPECT_EQ(q.GetRGBIndex(IEMakeRGB(255, 255, 255)), 15);
    // Three levels: Trunc(256 / 3 * i).
    std::vector<TRGB> three(3);
    TIEQuantizer q3(img.source(true), three, 3);
    EXPECT_EQ(three[1].r, 85);
    EXPECT_EQ(three[2].r, 170);
}

TEST(Quantizer, PaletteImagesAnswerFromTheirPalette) {
    const std::vector<TRGB> palette{IEMakeRGB(0, 0, 0), IEMakeRGB(255, 255, 255), IEMakeRGB(200, 10, 10)};
    // Row stays unset, because a palette source is answered from its palette without reading
    // pixels.
    TIEQuantizerSource s;
    s.Width = s.Height = 1;
    s.PixelFormat = ie8p;
    s.GrayScale = false;
    s.Palette = palette;
    std::vector<TRGB> map(8, TRGB{9, 9, 9});
    TIEQuantizer q(s, map, 3);
    EXPECT_EQ(q.Strategy(), iqsPalette);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), map.begin()));
    // Only three entries were asked for, so the filler behind them must survive.
    EXPECT_EQ(map[3], (TRGB{9, 9, 9}));
    EXPECT_EQ(q.GetRGBIndex(palette[2]), 2);
    EXPECT_EQ(q.GetRGBIndex(IEMakeRGB(190, 20, 20)), 2);  // nearest, not past the palette
    // A gray palette image still answers by its own palette order.
    const std::vector<TRGB> grays{IEMakeRGB(255, 255, 255), IEMakeRGB(0, 0, 0)};
    s.Palette = grays;
    s.GrayScale = true;
    TIEQuantizer g(s, map, 2);
    // White comes first in this palette. A ramp would put black at 0, so the answer 1 proves that
    // the palette's own order wins over the gray flag.
    EXPECT_EQ(g.GetRGBIndex(IEMakeRGB(0, 0, 0)), 1);
}

TEST(Quantizer, MedianCutPalettesAreMultiplesOfEightAndIndicesStayInside) {
    SettingsGuard guard;
    IEGlobalSettings().SetColorReductionAlgorithm(1);
    Image img(97, 61);
    for (std::int32_t y = 0; y < img.h; ++y)
        for (std::int32_t x = 0; x < img.w; ++x)
            img.at(x, y) = IEMakeRGB(static_cast<std::uint8_t>(x * 255 / 96), static_cast<std::uint8_t>(y * 4),
                                     static_cast<std::uint8_t>((x * y) & 255));
    // The last count is above 256, yet median cut must not report more than 256 colours even when
    // the map has room for 1024.
    for (const std::int32_t ncol : {2, 16, 100, 256, 1024}) {
        // The filler 1 is no multiple of eight, so an entry counted as found but never written
        // fails the check below.
        std::vector<TRGB> map(1024, TRGB{1, 1, 1});
        TIEQuantizer q(img.source(), map, ncol);
        ASSERT_EQ(q.Strategy(), iqsMedianCut);
        EXPECT_GE(q.FoundColors(), 2);
        EXPECT_LE(q.FoundColors(), std::min(ncol, 256));
        for (int i = 0; i < q.FoundColors(); ++i) {
            const TRGB c = map[static_cast<std::size_t>(i)];
            EXPECT_TRUE(c.r % 8 == 0 && c.g % 8 == 0 && c.b % 8 == 0) << i;
        }
        for (const TRGB& p : img.px) {
            const int idx = q.GetRGBIndex(p);
            ASSERT_GE(idx, 0);
            ASSERT_LT(idx, q.FoundColors());
        }
    }
}

TEST(Quantizer, MedianCutOfOneCellMakesOneBox) {
    SettingsGuard guard;
    IEGlobalSettings().SetColorReductionAlgorithm(1);
    Image img(8, 8);
    // 64 different colours, too many for an exact list of 16, but red and green run only from 0 to
    // 7 and blue is 3. All agree in their upper five bits, so they fall into one cell that cannot
    // be split.
    for (std::int32_t i = 0; i < 64; ++i) img.px[static_cast<std::size_t>(i)] = IEMakeRGB(i & 7, (i >> 3) & 7, 3);
    std::vector<TRGB> map(16, TRGB{1, 1, 1});
    TIEQuantizer q(img.source(), map, 16);
    EXPECT_EQ(q.Strategy(), iqsMedianCut);
    EXPECT_EQ(q.FoundColors(), 1);
    // The one entry is the cell's multiple of eight, 0, and not the average of its colours. The
    // next entry keeps its filler, as a single colour was found.
    EXPECT_EQ(map[0], IEMakeRGB(0, 0, 0));
    EXPECT_EQ(map[1], (TRGB{1, 1, 1}));
}

TEST(Quantizer, SampleFactorFollowsQualityAndSize) {
    // A quality of -1 leaves the factor to the pixel count, which moves it from 1 for tiny images
    // to 30 for large ones. A quality of 0 to 100 runs the other way, from 30 down to 1, and 1000
    // acts like 100.
    EXPECT_EQ(IENeuQuantSampleFactor(1999, -1), 1);
    EXPECT_EQ(IENeuQuantSampleFactor(1000 * 1000, -1), 30);
    EXPECT_EQ(IENeuQuantSampleFactor(150000, -1), 15);
    EXPECT_EQ(IENeuQuantSampleFactor(5000, 100), 1);
    EXPECT_EQ(IENeuQuantSampleFactor(5000, 0), 30);
    EXPECT_EQ(IENeuQuantSampleFactor(5000, 50), 15);
    EXPECT_EQ(IENeuQuantSampleFactor(5000, 1000), 1);
}

// Every pixel of an image of clustered colours maps to an entry near it.
TEST(Quantizer, NeuralNetworkFindsClusters) {
    SettingsGuard guard;
    IEGlobalSettings().SetColorReductionAlgorithm(0);
    const std::vector<TRGB> centres{IEMakeRGB(200, 30, 30), IEMakeRGB(30, 200, 30), IEMakeRGB(30, 30, 200),
                                    IEMakeRGB(220, 220, 40)};
    Image img(150, 40);
    std::mt19937 rng(7);
    for (auto& p : img.px) {
        const TRGB c = centres[rng() % 4];
        // One statement each: the order of a call's arguments is the
        // compiler's, and the image must be the same whatever builds it.
        const auto db = rng() % 5, dg = rng() % 5, dr = rng() % 5;
        p = IEMakeRGB(static_cast<std::uint8_t>(c.r + dr), static_cast<std::uint8_t>(c.g + dg),
                      static_cast<std::uint8_t>(c.b + db));
    }
    std::vector<TRGB> map(8);
    TIEQuantizer q(img.source(), map, 8);
    ASSERT_EQ(q.Strategy(), iqsNeuQuant);
    for (const TRGB& p : img.px) {
        const int idx = q.GetRGBIndex(p);
        ASSERT_GE(idx, 0);
        ASSERT_LT(idx, 8);
        const TRGB e = map[static_cast<std::size_t>(idx)];
        // A pixel lies at most 4 + 4 + 4 = 12 from its centre, summed over the channels. The limit
        // of 24 leaves the trained entry some room but is far below the distance between clusters.
        EXPECT_LE(std::abs(e.r - p.r) + std::abs(e.g - p.g) + std::abs(e.b - p.b), 24);
    }
}

// Images smaller than the sampling step, up to a page at 150 dpi, by both
// methods: the sampler stays inside and every index is in the palette.
TEST(Quantizer, EveryImageSizeFromOnePixelToAPage) {
    SettingsGuard guard;
    std::mt19937 rng(99);
    for (const std::int32_t algorithm : {0, 1}) {
        IEGlobalSettings().SetColorReductionAlgorithm(algorithm);
        for (const auto& [w, h] : std::vector<std::pair<int, int>>{
                 {1, 1}, {2, 1}, {3, 1}, {1, 498}, {499, 1}, {997, 1}, {31, 17}, {1240, 1754}}) {
            Image img(w, h);
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x)
                    img.at(x, y) = IEMakeRGB(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                             static_cast<std::uint8_t>(rng()));
            // Fewer colours than the image holds, so that the exact list gives up.
            const std::int32_t ncol = std::clamp(w * h - 1, 1, 64);
            std::vector<TRGB> map(64);
            TIEQuantizer q(img.source(), map, ncol);
            // A single pixel has one colour, which fits the one entry asked for, so the exact list
            // is allowed there.
            if (w * h > 1) {
                EXPECT_NE(q.Strategy(), iqsExact);
            }
            // Looks at about 50 rows of a tall image, every 35th of 1754, to keep the run short;
            // small images are checked in full.
            for (std::int32_t y = 0; y < h; y += std::max(1, h / 50))
                for (std::int32_t x = 0; x < w; ++x) {
                    const int idx = q.GetRGBIndex(img.at(x, y));
                    ASSERT_GE(idx, 0);
                    ASSERT_LT(idx, q.NCol());
                }
        }
    }
}

TEST(Quantizer, ColourCountIsLimitedByTheMapAndTheMaximum) {
    const Image img = tiled(distinctColours(40), 10, 10);
    std::vector<TRGB> small(4);
    // 256 colours are asked for, but the map has room for 4, and its size wins.
    TIEQuantizer q(img.source(), small, 256);
    EXPECT_EQ(q.NCol(), 4);
    std::vector<TRGB> none;
    TIEQuantizer empty(img.source(), none, 16);
    EXPECT_EQ(empty.NCol(), 0);
    // With an empty map the answer is still 0, which is no valid entry: a caller has to check NCol
    // before using the index.
    EXPECT_EQ(empty.GetRGBIndex(IEMakeRGB(1, 2, 3)), 0);
    std::vector<TRGB> big(5000);
    // Here the map has room for all 5000, so only the class's own maximum can lower the count.
    TIEQuantizer capped(img.source(), big, 5000);
    EXPECT_EQ(capped.NCol(), TIEQuantizer::MaxColors);
}

}  // namespace
}  // namespace ie
