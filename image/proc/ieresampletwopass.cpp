// The separable filtered resampler: a horizontal pass from the source rows
// into a work plane of destination width and source height, then a vertical
// pass into the destination. One template serves 24-bit pixels (three byte
// channels, banded over worker threads, with progress) and the single-channel
// 8-bit and 16-bit planes of the gray resamplers.
#include <algorithm>
#include <cstring>
#include <new>

#include "image/buffer/ieexception.h"
#include "image/buffer/ieworkbitmap.h"
#include "image/proc/iebandrunner.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

// What the two passes do with a weight sum of 0: the 24-bit horizontal pass
// divides by 256, every other pass shifts the unsigned 32-bit sum right by 8.
enum class TZeroSum : std::uint8_t { Divide256, Shift8 };

template <typename T>
constexpr std::int64_t kMaxSample = sizeof(T) == 1 ? 255 : 65535;

// The 64-bit parameter holds both signed quotients and unsigned 32-bit values without changing
// their sign. Clamping is needed because kernels with negative lobes can push a result below 0 or
// above the sample maximum.
template <typename T>
inline T ClampSample(std::int64_t v) noexcept {
    return static_cast<T>(v < 0 ? 0 : (v > kMaxSample<T> ? kMaxSample<T> : v));
}

template <typename T>
inline T Finish(std::int32_t sum, std::int32_t weightSum, TZeroSum zero) noexcept {
    if (weightSum == 0) {
        if (zero == TZeroSum::Divide256) return ClampSample<T>(sum / 256);
        return ClampSample<T>(static_cast<std::uint32_t>(sum) >> 8);
    }
    // Dividing by the actual weight sum keeps flat areas flat although the weights were rounded.
    // Three weights of 85 over samples of 200 give 51000 / 255 = 200, where a fixed 256 would give
    // 199.
    return ClampSample<T>(sum / weightSum);
}

// One source row of C channels of T into one work row.
template <typename T, int C>
void HorizontalRow(const T* src, T* work, const TIEContributors& c, std::int32_t dW, TZeroSum zero) noexcept {
    const std::int32_t* pix = c.Pixel.data();
    const std::int32_t* wt = c.Weight.data();
    for (std::int32_t i = 0; i < dW; ++i) {
        std::int32_t s[C] = {};
        // The contributors of pixel i are the half-open range Start[i] to Start[i + 1], which is
        // why Start has one entry more than there are pixels. The indices in Pixel were already
        // reflected into the source row, so no bounds test is made here.
        for (std::int32_t k = c.Start[static_cast<std::size_t>(i)]; k < c.Start[static_cast<std::size_t>(i) + 1]; ++k) {
            const T* p = src + static_cast<std::ptrdiff_t>(pix[k]) * C;
            const std::int32_t w = wt[k];
            for (int ch = 0; ch < C; ++ch) s[ch] += w * static_cast<std::int32_t>(p[ch]);
        }
        const std::int32_t sw = c.WeightSum[static_cast<std::size_t>(i)];
        for (int ch = 0; ch < C; ++ch) work[static_cast<std::ptrdiff_t>(i) * C + ch] = Finish<T>(s[ch], sw, zero);
    }
}

// One destination row from the work rows its contributors name. acc holds
// samples (dW * C) integers.
template <typename T>
void VerticalRow(TIEWorkBitmap& work, std::int32_t y, const TIEContributors& c, std::int32_t samples, T* dst,
                 std::int32_t* acc, TZeroSum zero) noexcept {
    // The buffer is reused for each row of a band, so the sums of the previous row must be
    // cleared.
    std::fill(acc, acc + samples, 0);
    for (std::int32_t k = c.Start[static_cast<std::size_t>(y)]; k < c.Start[static_cast<std::size_t>(y) + 1]; ++k) {
        const T* row = reinterpret_cast<const T*>(work.GetScanline(c.Pixel[static_cast<std::size_t>(k)]));
        const std::int32_t w = c.Weight[static_cast<std::size_t>(k)];
        // Whole work rows are added one after another, so memory is read along the rows rather
        // than down the columns.
        for (std::int32_t x = 0; x < samples; ++x) acc[x] += w * static_cast<std::int32_t>(row[x]);
    }
    const std::int32_t sw = c.WeightSum[static_cast<std::size_t>(y)];
    if (sw == 0) {
        for (std::int32_t x = 0; x < samples; ++x) dst[x] = Finish<T>(acc[x], 0, zero);
    } else {
        for (std::int32_t x = 0; x < samples; ++x) dst[x] = ClampSample<T>(acc[x] / sw);
    }
}

// Decides whether a pass may use several threads: a bitmap that is located in a file or is virtual
// gets a thread count of 1.
bool RowsSharable(const TIEBitmap& b) noexcept { return b.Location() != ieFile && !b.IsVirtual(); }

// Passes a percentage on only when it differs from the last one sent. A null or empty event makes
// it silent, and Again does nothing until a first report was made. Each pass has its own instance,
// so the second may repeat the figure the first ended with.
struct TPassProgress {
    const TIEProgressEvent* event = nullptr;
    void* sender = nullptr;
    std::int32_t last = -1;
    bool any = false;
    void Report(std::int32_t p) {
        if (event == nullptr || !*event) return;
        if (any && p == last) return;
        any = true;
        last = p;
        (*event)(sender, p);
    }
    // The last report made again (a stop is heard in it).
    void Again() {
        if (event != nullptr && *event && any) (*event)(sender, last);
    }
};

std::unique_ptr<TIEWorkBitmap> NewWork(std::int32_t w, std::int32_t h, std::int32_t bits) {
    try {
        return std::make_unique<TIEWorkBitmap>(w, h, bits);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
}

// The pointers are borrowed and must stay valid until TwoPass returns. The callers fill the fields
// by position, so their order matters.
struct TTwoPassJob {
    TIEBitmap* src;
    TIEBitmap* dst;
    const TIEFilterEntry* filter;
    TZeroSum horizontalZero;
    bool threaded;
    const TIEProgressEvent* onProgress;
    void* sender;
};

template <typename T, int C>
void TwoPass(const TTwoPassJob& job) {
    TIEBitmap& S = *job.src;
    TIEBitmap& D = *job.dst;
    const std::int32_t sW = S.Width(), sH = S.Height(), dW = D.Width(), dH = D.Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) return;
    TIEAccessGuard srcAccess(S, {iedRead});
    TIEAccessGuard dstAccess(D, {iedWrite});
    const TIEContributors horiz = IEBuildContributors(sW, dW, IEResampleScale(sW, dW), *job.filter);
    auto work = NewWork(dW, sH, static_cast<std::int32_t>(8 * sizeof(T) * C));
    // The extra 0.5 keeps the figure below 100: with 100 source and 100 destination rows, the last
    // row gives 200 * 100 / 200.5, reported as 99.
    const double per1 = 100.0 / (static_cast<double>(sH) + dH + 0.5);
    const bool progress = job.onProgress != nullptr && *job.onProgress;

    const std::int32_t hThreads = job.threaded && RowsSharable(S) ? IEGetProcessingThreadCount(sW, sH) : 1;
    {
        TPassProgress pp{job.onProgress, job.sender};
        const auto row = [&](std::int32_t y) {
            HorizontalRow<T, C>(reinterpret_cast<const T*>(S.GetScanLine(y)),
                                reinterpret_cast<T*>(work->GetScanline(y)), horiz, dW, job.horizontalZero);
        };
        // Each call writes only its own work row and just reads the shared lists, so rows can run
        // in parallel without a lock. All of them must be done before the vertical pass, which may
        // read work rows from any band.
        IERunBands(
            sH, hThreads, row,
            [&](std::int32_t y) {
                // Counts the bands as advancing together: row 10 with 4 threads stands for 41
                // finished rows.
                if (progress) pp.Report(ieTrunc32(per1 * (static_cast<double>(y) * hThreads + 1)));
            },
            {}, [&](std::int32_t) { pp.Again(); });
    }

    const TIEContributors vert = IEBuildContributors(sH, dH, IEResampleScale(sH, dH), *job.filter);
    const std::int32_t samples = dW * C;
    const std::int32_t vThreads = job.threaded && RowsSharable(D) ? IEGetProcessingThreadCount(dW, dH) : 1;
    // Each band sums into its own buffer, since a shared one would mix rows computed at the same
    // time. The buffers are sized before the rows start, so a failed allocation is turned into
    // EIEException here.
    std::vector<std::vector<std::int32_t>> accs(static_cast<std::size_t>(vThreads));
    try {
        for (auto& a : accs) a.resize(static_cast<std::size_t>(samples));
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
    // This split has to agree with the bands IERunBands works in, or two threads could land on the
    // same accumulator.
    const std::vector<TIERowBand> bands = IESplitRowBands(dH, vThreads);
    // Searches from the last band down. With bands starting at 0, 25, 50 and 75, row 60 is below
    // 75 but not below 50, so it gives index 2.
    const auto bandOf = [&](std::int32_t y) {
        std::size_t b = bands.size() - 1;
        while (b > 0 && y < bands[b].startY) --b;
        return b;
    };
    TPassProgress pp{job.onProgress, job.sender};
    const auto report = [&](std::int32_t y) {
        // Adding sH continues from where the horizontal pass stopped: with 100 source and 300
        // destination rows, the first row here reports 25.
        if (progress) pp.Report(ieTrunc32(per1 * (static_cast<double>(y) + sH + 1)));
    };
    IERunBands(
        dH, vThreads,
        [&](std::int32_t y) {
            VerticalRow<T>(*work, y, vert, samples, reinterpret_cast<T*>(D.GetScanLine(y)),
                           accs[bandOf(y)].data(), TZeroSum::Shift8);
        },
        report, report, [&](std::int32_t) { pp.Again(); });
}

}  // namespace

void IEResampleTableFilter24(TIEBitmap& S, TIEBitmap& Dst, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                             void* Sender) {
    const TIEFilterEntry* f = IEResampleFilterEntry(Filter);
    if (f == nullptr) throw EIEException("Not a table filter");
    TwoPass<std::uint8_t, 3>({&S, &Dst, f, TZeroSum::Divide256, true, &OnProgress, Sender});
}

void IEResampleTableFilterGray(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter) {
    const TIEFilterEntry* f = IEResampleFilterEntry(Filter);
    if (f == nullptr) throw EIEException("Not a table filter");
    if (Src.Width() <= 0 || Src.Height() <= 0) return;
    if (Src.Width() == 1 && Src.Height() == 1) {
        IEResampleFillOnePixel(Src, Dst);
        return;
    }
    // Gray planes run on one thread and without progress.
    const TTwoPassJob job{&Src, &Dst, f, TZeroSum::Shift8, false, nullptr, nullptr};
    // The sample type is taken from Src alone and Dst is written with the same type, so both must
    // have the same sample size. IEResampleTwoPass calls the gray resamplers only when the two
    // formats match.
    if (Src.PixelFormat() == ie16g)
        TwoPass<std::uint16_t, 1>(job);
    else
        TwoPass<std::uint8_t, 1>(job);
}

}  // namespace ie
