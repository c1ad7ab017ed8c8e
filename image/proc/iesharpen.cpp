/*
 * Sharpens a rectangle of a 24- or 32-bit bitmap by moving each colour byte away from the mean of
 * its surroundings. The source rows are first copied, so means come from unsharpened pixels while
 * results go straight into the bitmap. A mean comes either from direct sums or from BoxBand, which
 * reuses column sums from row to row and so needs its rows in increasing order. Both divide the
 * same sums by the same counts, and a lookup table then turns each value and its mean into the
 * output byte.
 */
#include "image/proc/iesharpen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/buffer/iethreadpool.h"
#include "image/proc/iebandrunner.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ierotation.h"

namespace ie {

namespace {

// Result of a channel value p whose mean is m, at Table[p * 511 + (p - m +
// 255)]: the gain's double expression truncated and held to 0..255, built
// once per call so that no pixel computes it.
std::vector<std::uint8_t> resultTable(std::int32_t Intensity) {
    const double gain = Intensity / 10.0;
    // Value and mean both lie in 0..255, so their difference has 511 possible values and the
    // largest index is 255 * 511 + 510 = 130815. With Intensity 10 the gain is 1: value 200 over
    // mean 180 reads entry 102475, which holds 220.
    std::vector<std::uint8_t> t(256 * 511);
    for (std::int32_t p = 0; p < 256; ++p)
        for (std::int32_t d = -255; d <= 255; ++d)
            t[static_cast<std::size_t>(p * 511 + d + 255)] =
                static_cast<std::uint8_t>(std::clamp<std::int64_t>(ieTrunc(p + gain * d), 0, 255));
    return t;
}

struct Window {
    std::int64_t lo, hi;  // inclusive, clipped to 0..n-1
};
// Clipping shortens the window at the edges: c = 1, half = 2, n = 10 gives 0..3, not -1..3.
inline Window window(std::int64_t c, std::int64_t half, std::int64_t n) noexcept {
    return {std::max<std::int64_t>(0, c - half), std::min<std::int64_t>(n - 1, c + half)};
}

// Rows Y1..yLast of one band by box sums: column sums over the window's
// rows kept from row to row, prefix sums across each row.
class BoxBand {
public:
    // Keeps a reference to the row table, which must outlive this object. The prefix arrays have
    // one entry more than the row, and that first entry stays 0 so a window starting at column 0
    // needs no special case.
    BoxBand(const std::vector<const std::uint8_t*>& rows, std::int32_t W, std::int32_t H, std::int32_t k,
            std::int64_t half)
        : fRows(rows), fW(W), fH(H), fK(k), fHalf(half), fV(static_cast<std::size_t>(W) * 3),
          fPV(static_cast<std::size_t>(W + 1) * 3), fPR(static_cast<std::size_t>(W + 1) * 3) {}

    // The means of every column x of row y (3 per pixel) into Mean; rows
    // must come in increasing order.
    void Means(std::int32_t y, std::int32_t X1, std::int32_t X2, std::int32_t* Mean) {
        const Window rw = window(y, fHalf, fH);
        if (!fStarted) {
            std::fill(fV.begin(), fV.end(), 0);
            for (std::int64_t r = rw.lo; r <= rw.hi; ++r) addRow(r, 1);
            fStarted = true;
        } else {
            // Only rows leaving or entering the window are touched. If y skips ahead beyond the
            // old window, the rows in between are subtracted here and added below, so they cancel
            // out.
            for (std::int64_t r = fTop; r < rw.lo; ++r) addRow(r, -1);
            for (std::int64_t r = fBottom + 1; r <= rw.hi; ++r) addRow(r, 1);
        }
        fTop = rw.lo;
        fBottom = rw.hi;
        const std::uint8_t* row = fRows[static_cast<std::size_t>(y)];
        for (std::int32_t x = 0; x < fW; ++x)
            for (int c = 0; c < 3; ++c) {
                // Entry x + 1 holds the sum of columns 0..x, which makes any column range the
                // difference of two entries.
                fPV[(x + 1) * 3 + c] = fPV[x * 3 + c] + fV[x * 3 + c];
                fPR[(x + 1) * 3 + c] = fPR[x * 3 + c] + row[std::int64_t{x} * fK + c];
            }
        // hi - lo is one less than the rows in the window, which leaves out the centre's row; the
        // columns are counted likewise. A full 3 x 3 window thus gives 2 * 2 = 4, its corners.
        const std::int64_t rows = rw.hi - rw.lo;
        for (std::int32_t x = X1; x < X2; ++x) {
            const Window cw = window(x, fHalf, fW);
            const std::int64_t count = rows * (cw.hi - cw.lo);
            for (int c = 0; c < 3; ++c) {
                // Happens when the image is one pixel wide or high, as the window then holds only
                // the centre's row or column.
                if (count == 0) {
                    Mean[(x - X1) * 3 + c] = 0;
                    continue;
                }
                const std::int64_t box = fPV[(cw.hi + 1) * 3 + c] - fPV[cw.lo * 3 + c];
                const std::int64_t inRow = fPR[(cw.hi + 1) * 3 + c] - fPR[cw.lo * 3 + c];
                // The centre pixel lies in both its row and its column and is subtracted twice, so
                // it is added back once.
                const std::int64_t sum = box - inRow - fV[x * 3 + c] + row[std::int64_t{x} * fK + c];
                Mean[(x - X1) * 3 + c] = static_cast<std::int32_t>(sum / count);
            }
        }
    }

private:
    void addRow(std::int64_t r, std::int64_t sign) {
        const std::uint8_t* row = fRows[static_cast<std::size_t>(r)];
        for (std::int32_t x = 0; x < fW; ++x)
            for (int c = 0; c < 3; ++c) fV[x * 3 + c] += sign * row[std::int64_t{x} * fK + c];
    }

    // Borrowed, not copied.
    const std::vector<const std::uint8_t*>& fRows;
    std::int32_t fW, fH, fK;
    std::int64_t fHalf;
    // Running sum of each column over rows fTop..fBottom, then prefix sums of those and of the
    // current row; three interleaved channels each.
    std::vector<std::int64_t> fV, fPV, fPR;
    bool fStarted = false;
    std::int64_t fTop = 0, fBottom = -1;
};

}  // namespace

void IENeighbourhoodMean(const std::uint8_t* const* Rows, std::int32_t Width, std::int32_t Height, std::int32_t k,
                         std::int32_t x, std::int32_t y, std::int32_t Half, std::int32_t Mean[3]) {
    const Window rw = window(y, Half, Height), cw = window(x, Half, Width);
    std::int64_t sum[3] = {0, 0, 0};
    for (std::int64_t r = rw.lo; r <= rw.hi; ++r) {
        if (r == y) continue;
        for (std::int64_t c = cw.lo; c <= cw.hi; ++c) {
            if (c == x) continue;
            for (int ch = 0; ch < 3; ++ch) sum[ch] += Rows[r][c * k + ch];
        }
    }
    // Matches the pixels the loops visit: a full 5 x 5 window gives 4 * 4 = 16.
    const std::int64_t count = (rw.hi - rw.lo) * (cw.hi - cw.lo);
    for (int ch = 0; ch < 3; ++ch) Mean[ch] = count != 0 ? static_cast<std::int32_t>(sum[ch] / count) : 0;
}

void IESharpenBitmap(TIEBitmap& Bitmap, std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                     std::int32_t Intensity, std::int32_t Neighbourhood, const TIEProgressEvent& OnProgress,
                     void* Sender) {
    const TIEPixelFormat f = Bitmap.PixelFormat();
    if ((f != ie24RGB && f != ie32RGB) || Bitmap.IsEmpty()) return;
    const std::int32_t W = Bitmap.Width(), H = Bitmap.Height();
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, W);  // exclusive here
    Y2 = std::min(Y2, H);
    // Past this point there is at least one row, so the divisor of P below is at least 0.5.
    if (X1 >= X2 || Y1 >= Y2) return;
    const std::int32_t k = f == ie32RGB ? 4 : 3;
    // Pascal's div truncates towards zero; a negative half leaves every
    // window empty, so every mean is 0, as a half of 0 does.
    const std::int64_t half = Neighbourhood / 2;
    const std::vector<std::uint8_t> table = resultTable(Intensity);
    const double P = 100.0 / (double(Y2 - 1) - Y1 + 0.5);

    // The means read the image as it was: a copy of its rows.
    const std::size_t rowBytes = static_cast<std::size_t>(W) * static_cast<std::size_t>(k);
    const std::vector<std::uint8_t> source = IERowsInMemory(Bitmap, rowBytes);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(H));
    // These point into source, which must keep its size and place while they are used.
    for (std::int32_t y = 0; y < H; ++y) rows[static_cast<std::size_t>(y)] = source.data() + rowBytes * y;

    // Writes just the three colour bytes of a pixel, so the fourth byte of a 32-bit pixel is left
    // as it was.
    const auto writeRow = [&](std::int32_t y, const std::int32_t* mean) {
        std::uint8_t* out = Bitmap.GetScanLine(y);
        const std::uint8_t* in = rows[static_cast<std::size_t>(y)];
        for (std::int32_t x = X1; x < X2; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::int64_t i = std::int64_t{x} * k + c;
                const std::int32_t p = in[i], m = mean[(x - X1) * 3 + c];
                out[i] = table[static_cast<std::size_t>(p * 511 + (p - m) + 255)];
            }
    };
    const auto report = [&](std::int32_t y) {
        if (OnProgress) OnProgress(Sender, ieTrunc32(P * (double(y) - Y1 + 1)));
    };

    // With half <= 0 the means keep their initial zeros, so each value is raised by gain times
    // itself: at Intensity 10, 100 becomes 200.
    if (IEReferenceKernels() || half <= 0) {
        std::vector<std::int32_t> mean(static_cast<std::size_t>(X2 - X1) * 3, 0);
        for (std::int32_t y = Y1; y < Y2; ++y) {
            if (half > 0)
                for (std::int32_t x = X1; x < X2; ++x)
                    IENeighbourhoodMean(rows.data(), W, H, k, x, y, static_cast<std::int32_t>(std::min<std::int64_t>(half, INT32_MAX)),
                                        mean.data() + std::int64_t{x - X1} * 3);
            writeRow(y, mean.data());
            report(y);
        }
        Bitmap.Changed();
        return;
    }

    const std::int32_t threads = Bitmap.Location() == ieFile ? 1 : IEGetProcessingThreadCount(W, Y2 - Y1);
    const std::vector<TIERowBand> bands = IESplitRowBands(Y2 - Y1, threads);
    // Each band has its own running sums and mean buffer, since the sums depend on the band's
    // previous row and bands may run at the same time.
    std::vector<std::unique_ptr<BoxBand>> boxes;
    std::vector<std::vector<std::int32_t>> means;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        boxes.push_back(std::make_unique<BoxBand>(rows, W, H, k, half));
        means.emplace_back(static_cast<std::size_t>(X2 - X1) * 3);
    }
    const auto bandOf = [&](std::int32_t i) { return IEBandOf(bands, i); };
    IERunBands(
        Y2 - Y1, threads,
        [&](std::int32_t i) {
            // i counts from Y1, as the bands do, while BoxBand and the bitmap take image rows.
            const std::size_t b = bandOf(i);
            boxes[b]->Means(Y1 + i, X1, X2, means[b].data());
            writeRow(Y1 + i, means[b].data());
        },
        [&](std::int32_t i) { report(Y1 + i); }, [&](std::int32_t i) { report(Y1 + i); },
        [&](std::int32_t i) { report(Y1 + i); });
    Bitmap.Changed();
}

}  // namespace ie
