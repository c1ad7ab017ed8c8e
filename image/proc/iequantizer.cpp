/*
 * Builds a colour table for an image and then tells, colour by colour, which table entry stands
 * for it. The constructor does all the heavy work. It takes an 8-bit image's own palette, lists
 * the exact colours if they fit, reduces them by median cut or by a neural network if they don't,
 * or lays out a gray ramp for gray images. It records the choice in fStrategy, and GetRGBIndex
 * later branches on that and reads only tables built earlier. The table is also copied into
 * fColors, so lookups need neither the source image nor the caller's map.
 */
#include "image/proc/iequantizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iesettings.h"

namespace ie {

namespace {

// Packs a colour into 24 bits so that it can serve as a hash key: (1, 2, 3) gives 65536 + 512 + 3
// = 66051. The top byte stays zero, which BuildExactList relies on for its "no previous colour"
// mark.
constexpr std::uint32_t colorKey(TRGB c) noexcept {
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Median cut over 5-bit cells.

struct TIEQuantizer::TMedianCut {
    static constexpr int Cells = 32 * 32 * 32;
    // Also the limit of the inverse table, whose entries are single bytes.
    static constexpr int MaxBoxes = 256;
    // Score of a trial split that cannot be made.
    static constexpr double FailedSplit = 17523.6;

    // A box of cells in colour space. The histograms must cover exactly the cells inside the
    // bounds, and count must be their sum on each channel, because trialSplit derives one child by
    // subtracting the other from the parent.
    struct Box {
        // Squared deviation from the mean, summed over the three channels and divided by the pixel
        // count of the whole image rather than of the box. Errors of different boxes can therefore
        // be compared and added.
        double error = 0;
        std::array<double, 3> mean{};            // red, green, blue in 5-bit units
        std::int64_t count = 0;
        std::array<std::array<std::int64_t, 32>, 3> hist{};
        std::array<int, 3> lo{}, hi{};           // lo inclusive, hi exclusive
    };

    // Five bits per channel with red on top, so (31, 31, 31) is 32767, the last of the 32768
    // cells.
    static int cell(int r, int g, int b) noexcept { return (r << 10) | (g << 5) | b; }

    std::vector<std::uint32_t> histogram = std::vector<std::uint32_t>(Cells, 0);
    std::vector<Box> boxes = std::vector<Box>(MaxBoxes);
    // Box number for each cell. Cells outside the final boxes keep 0, so a colour the image does
    // not contain may be answered with entry 0 even if another is nearer.
    std::vector<std::uint8_t> inverse = std::vector<std::uint8_t>(Cells, 0);
    std::int64_t totalPixels = 0;
    int boxCount = 0;

    // Gets mean and error from the channel histograms alone, without visiting pixels: the squared
    // deviations of a channel are the sum of h*j*j minus mean*mean*count. An empty box leaves
    // early to avoid dividing by zero. totalPixels must be set before the first call.
    void stats(Box& b) const {
        if (b.count == 0) {
            b.error = 0;
            return;
        }
        double err = 0;
        for (int a = 0; a < 3; ++a) {
            double s1 = 0, s2 = 0;
            for (int j = b.lo[a]; j < b.hi[a]; ++j) {
                const double h = static_cast<double>(b.hist[a][j]);
                s1 += h * j;
                s2 += h * j * j;
            }
            const double m = s1 / static_cast<double>(b.count);
            b.mean[a] = m;
            err += s2 - m * m * static_cast<double>(b.count);
        }
        b.error = err / static_cast<double>(totalPixels);
    }

    // Channel histograms of the cells inside a box's bounds.
    void rebuildHistograms(Box& b) const {
        for (auto& h : b.hist) h.fill(0);
        for (int r = b.lo[0]; r < b.hi[0]; ++r)
            for (int g = b.lo[1]; g < b.hi[1]; ++g)
                for (int bl = b.lo[2]; bl < b.hi[2]; ++bl) {
                    const std::uint32_t n = histogram[static_cast<std::size_t>(cell(r, g, bl))];
                    if (n == 0) continue;
                    b.hist[0][r] += n;
                    b.hist[1][g] += n;
                    b.hist[2][bl] += n;
                }
    }

    // Tightens the bounds to the occupied bins, so that lo + 1 == hi means one single value on
    // that axis and trialSplit can refuse it at once. An empty histogram gives lo 32 and hi 1,
    // which makes loops over the box run zero times.
    static void shrink(Box& b) noexcept {
        for (int a = 0; a < 3; ++a) {
            int first = 32, last = 0;
            for (int j = 0; j < 32; ++j)
                if (b.hist[a][j] != 0) {
                    if (first == 32) first = j;
                    last = j;
                }
            b.lo[a] = first;
            b.hi[a] = first == 32 ? 1 : last + 1;
        }
    }

    // Tries to cut a box in two along one axis, filling c1 with the lower part and c2 with the
    // upper; the box itself stays as it is. On false the children may be half filled and must not
    // be used.
    bool trialSplit(const Box& box, int a, Box& c1, Box& c2) const {
        const int lo = box.lo[a], hi = box.hi[a];
        if (lo + 1 == hi) return false;
        const double m = box.mean[a];
        const std::int64_t n = box.count;
        // Only cuts between the midpoints of lo..mean and mean..hi are tried. With lo 0, hi 32 and
        // mean 10 these are 5 and 21.
        const int f = static_cast<int>(ieRound((m + lo) * 0.5));
        const int g = static_cast<int>(ieRound((m + hi) * 0.5));
        std::int64_t s = 0;
        for (int j = lo; j < f && j < 32; ++j) s += box.hist[a][j];
        int cut = f;
        // Starting at n leaves the second child empty when no cut is accepted, so the count test
        // below reports failure.
        std::int64_t t = n;
        double best = -1, moment = 0;
        // Bins past 31 are empty: a cut there would leave the second child
        // without pixels anyway.
        for (int u = f; u <= g && u < 32; ++u) {
            s += box.hist[a][u];
            // All pixels now lie at or below u, so the upper child would be empty and the score
            // would divide by zero. Later bins cannot change that.
            if (s == n) break;
            moment += u * static_cast<double>(box.hist[a][u]) / static_cast<double>(n);
            const double score = static_cast<double>(s) / static_cast<double>(n - s) * (m - moment) * (m - moment);
            if (score > best) {
                best = score;
                cut = u;
                t = s;
            }
        }
        c1 = box;
        c2 = box;
        c1.count = t;
        c2.count = n - t;
        if (c1.count == 0 || c2.count == 0) return false;
        c1.hi[a] = cut + 1;
        c2.lo[a] = cut + 1;
        // Only the lower child is counted from the cells. The upper one is the parent minus the
        // lower, which saves a second scan. Both must be complete before shrink and stats, which
        // read the histograms.
        rebuildHistograms(c1);
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < 32; ++j) c2.hist[ch][j] = box.hist[ch][j] - c1.hist[ch][j];
        shrink(c1);
        shrink(c2);
        stats(c1);
        stats(c2);
        return true;
    }

    // Tries all three axes and keeps the one whose two children have the smallest summed error,
    // with ties going to red, then green. The lower child replaces box k and the upper goes to
    // slot into. On false neither slot has changed.
    bool split(int k, int into) {
        Box& box = boxes[static_cast<std::size_t>(k)];
        if (box.error == 0 || box.count == 0) return false;
        std::array<Box, 3> first, second;
        std::array<double, 3> score{};
        // A real score cannot reach FailedSplit: values 0..31 have a variance of at most 15.5 *
        // 15.5 = 240.25 per channel, or 720.75 for all three.
        for (int a = 0; a < 3; ++a)
            score[a] = trialSplit(box, a, first[a], second[a]) ? first[a].error + second[a].error : FailedSplit;
        int win = -1;
        if (score[0] < FailedSplit && score[0] <= score[1] && score[0] <= score[2])
            win = 0;
        else if (score[1] < FailedSplit && score[1] <= score[0] && score[1] <= score[2])
            win = 1;
        else if (score[2] < FailedSplit)
            win = 2;
        if (win < 0) return false;
        boxes[static_cast<std::size_t>(k)] = first[win];
        boxes[static_cast<std::size_t>(into)] = second[win];
        return true;
    }

    // Counts the pixels into cells, then keeps splitting the box with the largest error until
    // wanted boxes exist or none can be split. It adds to histograms that start at zero, so it may
    // run only once per object. The map needs room for wanted entries.
    void build(const TIEQuantizerSource& src, std::span<TRGB> map, int wanted) {
        Box& b0 = boxes[0];
        for (std::int32_t y = 0; y < src.Height; ++y) {
            const TRGB* row = src.Row(y);
            for (std::int32_t x = 0; row != nullptr && x < src.Width; ++x) {
                const int r = row[x].r >> 3, g = row[x].g >> 3, b = row[x].b >> 3;
                ++histogram[static_cast<std::size_t>(cell(r, g, b))];
                ++b0.hist[0][r];
                ++b0.hist[1][g];
                ++b0.hist[2][b];
            }
        }
        totalPixels = static_cast<std::int64_t>(src.Width) * src.Height;
        b0.lo = {0, 0, 0};
        b0.hi = {32, 32, 32};
        b0.count = totalPixels;
        stats(b0);

        wanted = std::clamp(wanted, 1, MaxBoxes);
        int i = 1;
        while (i < wanted) {
            int pick = -1;
            double largest = 0;
            for (int k = 0; k < i; ++k)
                if (boxes[static_cast<std::size_t>(k)].error > largest) {
                    largest = boxes[static_cast<std::size_t>(k)].error;
                    pick = k;
                }
            // Every box has error 0, so more boxes would gain nothing and the table ends up
            // shorter than wanted.
            if (pick < 0) break;
            if (split(pick, i))
                ++i;
            else
                boxes[static_cast<std::size_t>(pick)].error = 0;
        }
        boxCount = i;

        for (int k = 0; k < boxCount; ++k) {
            const Box& b = boxes[static_cast<std::size_t>(k)];
            // Means return to 8 bits by multiplying by 8, so a mean of 15.6 becomes 16 and then
            // 128. The largest possible value is 31 * 8 = 248, which fits the byte.
            map[static_cast<std::size_t>(k)] =
                IEMakeRGB(static_cast<std::uint8_t>(ieRound(b.mean[0]) * 8), static_cast<std::uint8_t>(ieRound(b.mean[1]) * 8),
                          static_cast<std::uint8_t>(ieRound(b.mean[2]) * 8));
            for (int r = b.lo[0]; r < b.hi[0]; ++r)
                for (int g = b.lo[1]; g < b.hi[1]; ++g)
                    for (int bl = b.lo[2]; bl < b.hi[2]; ++bl)
                        inverse[static_cast<std::size_t>(cell(r, g, bl))] = static_cast<std::uint8_t>(k);
        }
    }

    int lookup(TRGB c) const noexcept { return inverse[static_cast<std::size_t>(cell(c.r >> 3, c.g >> 3, c.b >> 3))]; }
};

// ---------------------------------------------------------------------------
// The self-organising network of colour neurons.

std::int32_t IENeuQuantSampleFactor(std::int64_t pixels, std::int32_t quality) noexcept {
    // The factor n means that one pixel in n is used for learning. Quality -1 derives it from the
    // image size: 2000 pixels give 2 and 150000 give 15. Otherwise quality 100 gives 1, quality 50
    // gives 15 and quality 0 gives 30.
    std::int64_t f;
    if (quality == -1)
        f = pixels < 2000 ? 1 : ieRound(static_cast<double>(pixels - 2000) * 13.0 / 148000.0 + 2.0);
    else
        f = ieTrunc((100.0 - quality) / 100.0 * 29.0) + 1;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(f, 1, 30));
}

// Call order is init, learn, finish, then lookup. Up to finish the neurons hold channel values
// times 16, for finer steps; finish brings them back to 0..255 and sorts them by green, which
// lookup depends on.
struct TIEQuantizer::TNeuQuant {
    int n = 0;
    int initrad = 0, initradius = 0;
    int samplefac = 1;
    std::vector<std::array<std::int32_t, 4>> network;  // blue, green, red, position before sorting
    // For each green value, the position in the sorted network where lookup starts its walk.
    std::array<int, 256> netindex{};
    std::vector<std::uint32_t> bias;
    std::vector<std::int32_t> freq;
    std::vector<std::int64_t> radpower;

    void init(int neurons, std::int64_t pixels, std::int32_t quality) {
        n = neurons;
        initrad = n >> 3;
        // The radius is kept in 64ths so that it can shrink by small steps. 256 neurons start at
        // 32 * 64 = 2048.
        initradius = initrad << 6;
        samplefac = IENeuQuantSampleFactor(pixels, quality);
        network.assign(static_cast<std::size_t>(n), {});
        bias.assign(static_cast<std::size_t>(n), 0);
        freq.assign(static_cast<std::size_t>(n), 65536 / n);
        radpower.assign(static_cast<std::size_t>(std::max(initrad, 1)), 0);
        for (int i = 0; i < n; ++i) {
            // Spreads the neurons evenly along the gray diagonal. Of 256 neurons, number 128
            // starts at 2048, which is 128 in 8-bit terms.
            const std::int32_t v = (i << 12) / n;
            network[static_cast<std::size_t>(i)] = {v, v, v, 0};
        }
    }

    // Finds two neurons in one pass: the nearest by summed channel distance, and the one with the
    // smallest distance after its bias is subtracted. The first has its freq and bias adjusted,
    // the second is returned. With n at least 1 both are found. Arguments are on the times-16
    // scale.
    int contest(int b, int g, int r) {
        std::int64_t bestd = INT64_MAX, bestbiasd = INT64_MAX;
        int bestpos = -1, bestbiaspos = -1;
        for (int i = 0; i < n; ++i) {
            auto& nu = network[static_cast<std::size_t>(i)];
            const std::int64_t dist = std::abs(nu[0] - b) + std::abs(nu[1] - g) + std::abs(nu[2] - r);
            if (dist < bestd) {
                bestd = dist;
                bestpos = i;
            }
            const std::int64_t biasdist = dist - static_cast<std::int64_t>(bias[static_cast<std::size_t>(i)] >> 12);
            if (biasdist < bestbiasd) {
                bestbiasd = biasdist;
                bestbiaspos = i;
            }
            const std::int32_t betafreq = freq[static_cast<std::size_t>(i)] >> 10;
            freq[static_cast<std::size_t>(i)] -= betafreq;
            bias[static_cast<std::size_t>(i)] += static_cast<std::uint32_t>(betafreq) << 10;
        }
        freq[static_cast<std::size_t>(bestpos)] += 64;
        bias[static_cast<std::size_t>(bestpos)] -= 65536u;
        return bestbiaspos;
    }

    // Moves a neuron the fraction rate / scale of the way towards the colour. At rate 1024 and
    // scale 1024 it lands exactly on it.
    static void move(std::array<std::int32_t, 4>& nu, std::int64_t rate, std::int64_t scale, int b, int g, int r) {
        nu[0] -= static_cast<std::int32_t>(rate * (nu[0] - b) / scale);
        nu[1] -= static_cast<std::int32_t>(rate * (nu[1] - g) / scale);
        nu[2] -= static_cast<std::int32_t>(rate * (nu[2] - r) / scale);
    }

    // Pulls the neurons on both sides of j, up to distance rad - 1, by weights that fall with
    // distance. The bounds are exclusive and held to the network: n 256, j 2 and rad 32 move 3..33
    // upwards and 1..0 downwards. j itself is left to the caller.
    void moveNeighbours(int rad, int j, int b, int g, int r) {
        const int lo = std::max(j - rad, -1), hi = std::min(j + rad, n);
        int up = j + 1, down = j - 1;
        for (int k = 1; up < hi || down > lo; ++k) {
            const std::int64_t a = radpower[static_cast<std::size_t>(k)];
            if (up < hi) move(network[static_cast<std::size_t>(up++)], a, 262144, b, g, r);
            if (down > lo) move(network[static_cast<std::size_t>(down--)], a, 262144, b, g, r);
        }
    }

    // Weights fall as the square of the distance grows and carry an extra factor of 256, so
    // moveNeighbours divides by 1024 * 256 = 262144. A rad of 0 skips the loop, and with it the
    // division by zero.
    void setRadPower(int rad, std::int64_t alpha) {
        for (int k = 0; k < rad; ++k)
            radpower[static_cast<std::size_t>(k)] =
                alpha * ((static_cast<std::int64_t>(rad * rad - k * k) << 8) / (rad * rad));
    }

    void learn(const TIEQuantizerSource& src) {
        const std::int64_t pixels = static_cast<std::int64_t>(src.Width) * src.Height;
        const std::int64_t lengthcount = pixels * 3;
        const int alphadec = 30 + (samplefac - 1) / 3;
        const std::int64_t samplepixels = lengthcount / (3 * samplefac);
        // Rate and radius are lowered after every delta samples, about a hundred times in a run.
        // The minimum of 1 keeps the modulo below valid for tiny images.
        const std::int64_t delta = std::max<std::int64_t>(samplepixels / 100, 1);
        std::int64_t alpha = 1024;
        int radius = initradius;
        // Converts back to whole neurons. A radius of 1 would reach no neighbour, so it counts as
        // 0 and only the winner moves.
        auto radOf = [](int radius_) { const int r = radius_ >> 6; return r <= 1 ? 0 : r; };
        int rad = radOf(radius);
        setRadPower(rad, alpha);
        // The walk jumps through the image by a prime that does not divide its size, so samples
        // are scattered and do not soon repeat. 503 is the fallback when the size is a multiple of
        // the other three.
        std::int64_t step = 503;
        if (lengthcount % 499 != 0)
            step = 499;
        else if (lengthcount % 491 != 0)
            step = 491;
        else if (lengthcount % 487 != 0)
            step = 487;
        // Images smaller than the step wrap more than once per step.
        step %= pixels;

        std::int64_t pos = 0;
        for (std::int64_t i = 0; i < samplepixels; ++i) {
            if (const TRGB* row = src.Row(static_cast<std::int32_t>(pos / src.Width))) {
                const TRGB p = row[pos % src.Width];
                const int b = p.b << 4, g = p.g << 4, r = p.r << 4;
                const int j = contest(b, g, r);
                move(network[static_cast<std::size_t>(j)], alpha, 1024, b, g, r);
                if (rad != 0) moveNeighbours(rad, j, b, g, r);
            }
            pos += step;
            if (pos >= pixels) pos -= pixels;
            if ((i + 1) % delta == 0) {
                alpha -= alpha / alphadec;
                radius -= radius / 30;
                rad = radOf(radius);
                setRadPower(rad, alpha);
            }
        }
    }

    // Writes the colour map first and sorts afterwards. Each neuron keeps its map position in its
    // fourth element, so the order of the map is unaffected by the sort.
    void finish(std::span<TRGB> map) {
        for (int i = 0; i < n; ++i) {
            auto& nu = network[static_cast<std::size_t>(i)];
            // Adding 8 before the shift rounds to the nearest 8-bit value instead of cutting down.
            for (int c = 0; c < 3; ++c) nu[c] = std::clamp((nu[c] + 8) >> 4, 0, 255);
            nu[3] = i;
            map[static_cast<std::size_t>(i)] = TRGB{static_cast<std::uint8_t>(nu[0]), static_cast<std::uint8_t>(nu[1]),
                                                    static_cast<std::uint8_t>(nu[2])};
        }
        // Selection sort by green that fills netindex on the way. A green value in use points to
        // about the middle of its run, and a gap points to the next higher neuron. Sorted greens
        // 10, 10, 40 give 0 for 0..9, 1 for 10, and 2 for everything above.
        int previous = 0, start = 0;
        for (int i = 0; i < n; ++i) {
            int smallpos = i;
            int smallval = network[static_cast<std::size_t>(i)][1];
            for (int j = i + 1; j < n; ++j)
                if (network[static_cast<std::size_t>(j)][1] < smallval) {
                    smallpos = j;
                    smallval = network[static_cast<std::size_t>(j)][1];
                }
            std::swap(network[static_cast<std::size_t>(i)], network[static_cast<std::size_t>(smallpos)]);
            if (smallval != previous) {
                netindex[static_cast<std::size_t>(previous)] = (start + i) / 2;
                for (int u = previous + 1; u < smallval; ++u) netindex[static_cast<std::size_t>(u)] = i;
                previous = smallval;
                start = i;
            }
        }
        // Closes the last run and sends all higher greens to the last neuron, so every green from
        // 0 to 255 has a valid start.
        netindex[static_cast<std::size_t>(previous)] = (start + n - 1) / 2;
        for (int u = previous + 1; u < 256; ++u) netindex[static_cast<std::size_t>(u)] = n - 1;
    }

    // Walks outwards from the start position in both directions. The neurons are sorted by green,
    // so once green alone is as far off as the best total, nothing further that way can win.
    // Usable only after finish.
    int lookup(TRGB c) const noexcept {
        const int b = c.b, g = c.g, r = c.r;
        // More than the largest possible distance, 3 * 255 = 765, so the first neuron looked at is
        // accepted.
        int best = -1, bestd = 1000;
        // Looks at one neuron whose green lies greenDistance away; false when
        // that distance alone is no better, which ends the walk that way.
        const auto consider = [&](const std::array<std::int32_t, 4>& nu, int greenDistance) {
            if (greenDistance >= bestd) return false;
            int d = std::abs(greenDistance) + std::abs(nu[0] - b);
            if (d < bestd) {
                d += std::abs(nu[2] - r);
                if (d < bestd) {
                    bestd = d;
                    best = nu[3];
                }
            }
            return true;
        };
        int i = netindex[static_cast<std::size_t>(g)], j = i - 1;
        while (i < n || j >= 0) {
            if (i < n) {
                const auto& nu = network[static_cast<std::size_t>(i)];
                // Setting i to n, or j to -1 below, closes that direction while the other may go
                // on.
                i = consider(nu, nu[1] - g) ? i + 1 : n;
            }
            if (j >= 0) {
                const auto& nu = network[static_cast<std::size_t>(j)];
                j = consider(nu, g - nu[1]) ? j - 1 : -1;
            }
        }
        return best < 0 ? 0 : best;
    }
};

// ---------------------------------------------------------------------------

TIEQuantizer::TIEQuantizer(const TIEQuantizerSource& Source, std::span<TRGB> ColorMap, std::int32_t NCol) {
    fGrayScale = Source.GrayScale;
    // Bounded by the map size as well, so no strategy writes past the caller's buffer.
    fNCol = std::min<std::int64_t>({NCol, static_cast<std::int64_t>(ColorMap.size()), MaxColors});
    if (fNCol < 1) {
        fNCol = 0;
        return;
    }
    // The exact list and median cut may lower this later. The other strategies fill all fNCol
    // entries.
    fFoundColors = fNCol;
    const bool pixelsReadable =
        Source.Width > 0 && Source.Height > 0 && static_cast<bool>(Source.Row) && Source.PixelFormat == ie24RGB;

    if (Source.PixelFormat == ie8p) {
        // The palette image answers from its own palette, gray or not.
        fStrategy = iqsPalette;
        for (std::int32_t i = 0; i < fNCol; ++i)
            ColorMap[static_cast<std::size_t>(i)] =
                static_cast<std::size_t>(i) < Source.Palette.size() ? Source.Palette[static_cast<std::size_t>(i)] : TRGB{};
    } else if (!fGrayScale && pixelsReadable) {
        // Exact colours are tried first because they lose nothing. A failed attempt leaves the map
        // untouched for the reduction that follows.
        if (BuildExactList(Source, ColorMap)) {
            fStrategy = iqsExact;
        } else {
            const auto& settings = IEGlobalSettings();
            const std::int32_t algorithm = settings.ColorReductionAlgorithm();
            // Setting 1 forces median cut. Setting -1 decides by table size: 127 colours still use
            // median cut, 128 use the network. Any other value means the network.
            const bool medianCut = algorithm == 1 || (algorithm == -1 && fNCol < 128);
            if (medianCut) {
                fStrategy = iqsMedianCut;
                fMedianCut = std::make_unique<TMedianCut>();
                fMedianCut->build(Source, ColorMap, fNCol);
                fFoundColors = fMedianCut->boxCount;
            } else {
                fStrategy = iqsNeuQuant;
                fNeuQuant = std::make_unique<TNeuQuant>();
                fNeuQuant->init(fNCol, static_cast<std::int64_t>(Source.Width) * Source.Height,
                                settings.ColorReductionQuality());
                fNeuQuant->learn(Source);
                fNeuQuant->finish(ColorMap);
            }
        }
    } else if (fGrayScale) {
        fStrategy = iqsGrayRamp;
        for (std::int32_t i = 0; i < fNCol; ++i) {
            // Each entry is the lower end of its gray band: 4 colours give 0, 64, 128 and 192.
            // This matches the division in GetRGBIndex, where gray 200 gives 200 * 4 / 256 = 3.
            const auto v = static_cast<std::uint8_t>(ieTrunc(256.0 / fNCol * i));
            ColorMap[static_cast<std::size_t>(i)] = TRGB{v, v, v};
        }
    }
    fColors.assign(ColorMap.begin(), ColorMap.begin() + fFoundColors);
}

TIEQuantizer::TIEQuantizer(TIEBitmap& SrcBitmap, std::span<TRGB> ColorMap, std::int32_t NCol)
    : TIEQuantizer(IEQuantizerSourceOf(SrcBitmap), ColorMap, NCol) {}

// Defined here, after the two nested structs, because destroying the members that own them needs
// their complete types.
TIEQuantizer::~TIEQuantizer() = default;

namespace {

// Stops at the first coloured pixel. An 8-bit image is judged by its whole palette, including
// entries no pixel uses, and a missing palette counts as gray. Formats not listed are taken as
// gray without looking at pixels.
bool holdsOnlyGray(TIEBitmap& b) {
    const auto gray = [](TRGB c) { return c.r == c.g && c.g == c.b; };
    switch (b.PixelFormat()) {
        case ie8p: {
            const TRGB* p = b.PaletteBuffer();
            return p == nullptr || std::all_of(p, p + b.PaletteLength(), gray);
        }
        case ie24RGB:
        case ie48RGB:
        case ie32RGB: {
            const int stride = b.BitCount() / 8;
            for (std::int32_t y = 0; y < b.Height(); ++y) {
                const std::uint8_t* row = b.GetScanLine(y);
                if (row == nullptr) continue;
                for (std::int32_t x = 0; x < b.Width(); ++x) {
                    const std::uint8_t* p = row + std::int64_t(x) * stride;
                    // Six bytes per pixel means 16-bit channels, compared as byte pairs so that
                    // alignment does not matter. With 32-bit pixels the fourth byte is ignored.
                    const bool same = stride == 6 ? (std::memcmp(p, p + 2, 2) == 0 && std::memcmp(p, p + 4, 2) == 0)
                                                  : (p[0] == p[1] && p[1] == p[2]);
                    if (!same) return false;
                }
            }
            return true;
        }
        default: return true;
    }
}

}  // namespace

// The result borrows from the bitmap: Palette views its buffer and Row holds a reference to it.
// The bitmap must outlive the source and keep its palette meanwhile. Row is set for 24-bit images
// only, so callers must test it first.
TIEQuantizerSource IEQuantizerSourceOf(TIEBitmap& Bitmap) {
    TIEQuantizerSource s;
    s.Width = Bitmap.Width();
    s.Height = Bitmap.Height();
    s.PixelFormat = Bitmap.PixelFormat();
    s.GrayScale = holdsOnlyGray(Bitmap);
    if (Bitmap.PaletteBuffer() != nullptr)
        s.Palette = std::span<const TRGB>(Bitmap.PaletteBuffer(), static_cast<std::size_t>(Bitmap.PaletteLength()));
    if (s.PixelFormat == ie24RGB)
        s.Row = [&Bitmap](std::int32_t y) { return reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y)); };
    return s;
}

// Lists the distinct colours in order of first appearance and gives up at the first one beyond
// fNCol; exactly fNCol colours still succeed. The map and the members are written only on success.
bool TIEQuantizer::BuildExactList(const TIEQuantizerSource& Source, std::span<TRGB> ColorMap) {
    std::vector<TRGB> found;
    std::unordered_map<std::uint32_t, std::int32_t> index;
    found.reserve(static_cast<std::size_t>(fNCol));
    for (std::int32_t y = 0; y < Source.Height; ++y) {
        const TRGB* row = Source.Row(y);
        // No packed colour can have this value, so the first pixel of a row is always looked up.
        // After that, runs of one colour skip the hash search.
        std::uint32_t lastKey = 0xFFFFFFFFu;
        for (std::int32_t x = 0; row != nullptr && x < Source.Width; ++x) {
            const std::uint32_t key = colorKey(row[x]);
            if (key == lastKey) continue;
            lastKey = key;
            if (index.contains(key)) continue;
            if (static_cast<std::int32_t>(found.size()) == fNCol) return false;
            index.emplace(key, static_cast<std::int32_t>(found.size()));
            found.push_back(row[x]);
        }
    }
    std::copy(found.begin(), found.end(), ColorMap.begin());
    fFoundColors = static_cast<std::int32_t>(found.size());
    fExact = std::move(index);
    return true;
}

// Answers from the tables of the chosen strategy. An exact or palette table falls back to the
// nearest entry for a colour it lacks, and among equal palette entries the lowest index wins.
std::int32_t TIEQuantizer::GetRGBIndex(TRGB cl) const {
    const auto nearest = [&] {
        return static_cast<std::int32_t>(IENearestPaletteIndex(cl, fColors, static_cast<int>(fColors.size())));
    };
    switch (fStrategy) {
        case iqsExact: {
            const auto it = fExact.find(colorKey(cl));
            return it != fExact.end() ? it->second : nearest();
        }
        case iqsGrayRamp:
            // Red alone is enough because the ramp serves gray images. As red is at most 255, the
            // result stays below fNCol.
            return static_cast<std::int32_t>(std::int64_t{cl.r} * fNCol / 256);
        case iqsMedianCut:
            return fMedianCut->lookup(cl);
        case iqsNeuQuant:
            return fNeuQuant->lookup(cl);
        case iqsPalette: {
            for (std::size_t i = 0; i < fColors.size(); ++i)
                if (IEEqualRGB(fColors[i], cl)) return static_cast<std::int32_t>(i);
            return nearest();
        }
        case iqsNone:
            break;
    }
    return 0;
}

}  // namespace ie
