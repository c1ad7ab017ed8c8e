// The single-pass bilinear and bicubic resampler: along an enlarged axis
// the source is sampled by interpolation, along a reduced axis the pieces a
// destination pixel shares with source pixels are averaged by their area.
// The reference walks the source once, each row read once; the fast form
// works destination row by destination row in bands over the worker
// threads, with the column and row weights worked out once, and gives the
// same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/proc/iebandrunner.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

// The cubic convolution kernel (a = -1) near and far from the sample.
inline double CubicNear(double u) noexcept { return u * u * u - 2 * u * u + 1; }
inline double CubicFar(double u) noexcept { return -u * u * u + 5 * u * u - 8 * u + 4; }

// The weights of the samples at 0, 1, 2 and -1, in the order they are summed.
struct TCubicWeights {
    double w[4];
    explicit TCubicWeights(double t) noexcept
        : w{CubicNear(std::fabs(t)), CubicNear(std::fabs(t - 1)), CubicFar(std::fabs(t - 2)), CubicFar(std::fabs(t + 1))} {}
};

}  // namespace

double IEBicubicInterpolate(double t, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3, double lo,
                            double hi) noexcept {
    const TCubicWeights c(t);
    double v = p1 * c.w[0];
    v += p2 * c.w[1];
    v += p3 * c.w[2];
    v += p0 * c.w[3];
    if (lo > v) v = lo;
    if (v > hi) v = hi;
    return v;
}

namespace {

// Lengths of the pieces an axis of src pixels is cut into by the source and
// the destination pixel boundaries (ratio r source pixels per destination
// pixel).
std::vector<double> StepTable(std::int32_t src, std::int32_t dst, double r) {
    std::vector<double> t(static_cast<std::size_t>(src) + dst);
    double pos = 0, acc = 0;
    std::int64_t k = 0;
    for (double& e : t) {
        if (static_cast<double>(k) + 1 + 0.0001 >= pos + r) {
            pos += r;
            e = pos - acc;
        } else {
            ++k;
            e = static_cast<double>(k) - acc;
        }
        acc += e;
    }
    return t;
}

// One piece of the column walk: where it samples (fx, the source column kc
// and its neighbours), its length and the destination column it adds to.
struct TPiece {
    double fx, step;
    std::int32_t kc, left, right, right2, dcol;
};

// The column walk is the same for every source row: its pieces once.
std::vector<TPiece> ColumnPieces(std::int32_t sW, std::int32_t dW, double xr) {
    const std::vector<double> steps = StepTable(sW, dW, xr);
    std::vector<TPiece> pieces;
    std::int32_t k = 0, dcol = 0;
    std::size_t piece = 0;
    double xpos = 0;
    while (dcol < dW) {
        TPiece pc{};
        bool colDone;
        if (k + 1 + 0.0001 >= xpos + xr) {
            xpos += xr;
            pc.fx = xpos - k;
            colDone = true;
        } else {
            pc.fx = 1.0;
            colDone = false;
        }
        pc.step = piece < steps.size() ? steps[piece] : 0.0;
        ++piece;
        pc.kc = IEMin(k, sW - 1);
        pc.left = pc.kc == 0 ? 0 : pc.kc - 1;
        pc.right = pc.kc >= sW - 1 ? pc.kc : pc.kc + 1;
        pc.right2 = pc.kc + 1 >= sW - 1 ? pc.right : pc.kc + 2;
        pc.dcol = dcol;
        pieces.push_back(pc);
        if (colDone)
            ++dcol;
        else
            ++k;
    }
    return pieces;
}

// Source rows around the current one, each read once from the bitmap.
template <typename T>
class TRowWindow {
public:
    TRowWindow(TIEBitmap& src, TIEBitmap* alpha, std::int32_t channels)
        : fSrc(src), fAlpha(alpha), fSamples(static_cast<std::size_t>(src.Width()) * channels) {
        for (auto& b : fRows) b.resize(fSamples);
        for (auto& a : fAlphaRows) a.assign(static_cast<std::size_t>(src.Width()), 1.0);
    }
    const T* Row(std::int32_t r) { return fRows[Load(r)].data(); }
    const double* AlphaRow(std::int32_t r) { return fAlphaRows[Load(r)].data(); }

private:
    std::size_t Load(std::int32_t r) {
        const auto slot = static_cast<std::size_t>(r & 3);
        if (fLoaded[slot] != r) {
            std::memcpy(fRows[slot].data(), fSrc.GetScanLine(r), fSamples * sizeof(T));
            if (fAlpha != nullptr) {
                const std::uint8_t* a = fAlpha->GetScanLine(r);
                for (std::size_t x = 0; x < fAlphaRows[slot].size(); ++x) fAlphaRows[slot][x] = a[x] / 255.0;
            }
            fLoaded[slot] = r;
        }
        return slot;
    }
    TIEBitmap& fSrc;
    TIEBitmap* fAlpha;
    std::size_t fSamples;
    std::vector<T> fRows[4];
    std::vector<double> fAlphaRows[4];
    std::int32_t fLoaded[4] = {-1, -1, -1, -1};
};

// The walk down the source rows: each call gives the next pass, the source
// row j it reads with its neighbours, where it samples (fy), its height
// (wy) and whether it completes a destination row.
class TRowWalk {
public:
    struct TPass {
        std::int32_t rows[4];  // prev, cur, next, next2
        double fy, wy;
        bool rowDone;
    };
    TRowWalk(std::int32_t sH, double yr) : fLast(sH - 1), fYr(yr) {}
    TPass Next() noexcept {
        TPass p{};
        if (fJ + 1 + 0.0001 >= fYpos + fYr) {
            fYpos += fYr;
            p.fy = fYpos - fJ;
            p.wy = fYpos - fYacc;
            p.rowDone = true;
        } else {
            p.wy = (fJ + 1) - fYacc;
            p.fy = 1.0;
            p.rowDone = false;
        }
        fYacc += p.wy;
        const std::int32_t jr = IEMin(fJ, fLast);
        p.rows[0] = jr == 0 ? 0 : jr - 1;
        p.rows[1] = jr;
        p.rows[2] = jr >= fLast ? jr : jr + 1;
        p.rows[3] = jr + 1 >= fLast ? p.rows[2] : jr + 2;
        if (!p.rowDone) ++fJ;
        return p;
    }

private:
    std::int32_t fLast, fJ = 0;
    double fYr, fYpos = 0, fYacc = 0;
};

// The neighbour (of cur[k], cur[right], next[k], next[right]) whose colour
// wins at an alpha edge, or -1 where the four alphas are equal.
inline std::int32_t AlphaPick(const double* const alphas[2], const TPiece& pc) noexcept {
    const double a[4] = {alphas[0][pc.kc], alphas[0][pc.right], alphas[1][pc.kc], alphas[1][pc.right]};
    std::int32_t chosen = -1;
    if (!(a[0] == a[1] && a[1] == a[2] && a[2] == a[3]))
        for (int n = 0; n < 4; ++n)
            for (int m = 0; m < 4; ++m)
                if (a[n] > a[m]) chosen = n;
    return chosen;
}

// One channel's sample of a piece in every case but bicubic enlargement both
// ways (whose horizontal values are cached per row).
template <typename T>
inline double Sample(const T* const rows[4], const TPiece& pc, std::int32_t ch, std::int32_t C, int st,
                     std::int32_t Mode, double fy, std::int32_t chosen, double maxv) noexcept {
    const auto at = [&](const T* row, std::int32_t x) -> std::int32_t { return row[static_cast<std::size_t>(x) * C + ch]; };
    const T* cur = rows[1];
    const T* next = rows[2];
    const double fx = pc.fx;
    const std::int32_t kc = pc.kc, right = pc.right;
    if (st == 3) return at(cur, kc);
    if (Mode == 1) {
        if (st == 1) return IEBicubicInterpolate(fx, at(cur, pc.left), at(cur, kc), at(cur, right), at(cur, pc.right2), 0, maxv);
        return IEBicubicInterpolate(fy, at(rows[0], kc), at(cur, kc), at(next, kc), at(rows[3], kc), 0, maxv);
    }
    if (st == 0) {
        double p00 = at(cur, kc), p10 = at(cur, right), p01 = at(next, kc), p11 = at(next, right);
        if (chosen >= 0) {
            const double pick[4] = {p00, p10, p01, p11};
            p00 = p10 = p01 = p11 = pick[chosen];
        }
        return (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
    }
    if (st == 1) return (1 - fx) * at(cur, kc) + fx * at(cur, right);
    return (1 - fy) * at(cur, kc) + fy * at(next, kc);
}

// The geometry both forms share.
struct TBilinearSetup {
    std::int32_t sW, sH, dW, dH, C, Mode;
    double xr, yr, inv;
    int st;  // 0 enlarging both ways, 1 only x enlarged, 2 only y enlarged, 3 neither
    bool alphaRule;
    TIEBitmap* alpha;

    TBilinearSetup(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, std::int32_t channels, std::int32_t mode,
                   bool eightBit)
        : sW(Src.Width()), sH(Src.Height()), dW(Dst.Width()), dH(Dst.Height()), C(channels), Mode(mode) {
        xr = static_cast<double>(sW) / dW;
        yr = static_cast<double>(sH) / dH;
        inv = 1.0 / (xr * yr);
        st = (xr < 1 ? 0 : 2) + (yr < 1 ? 0 : 1);
        if (SrcAlpha != nullptr && (SrcAlpha->Width() != sW || SrcAlpha->Height() != sH)) SrcAlpha = nullptr;
        alphaRule = eightBit && Mode == 0 && st == 0 && C == 3;
        alpha = alphaRule ? SrcAlpha : nullptr;
    }
};

template <typename T>
constexpr double kMaxSample = sizeof(T) == 1 ? 255.0 : 65535.0;

// The reference: one pass over the source, one accumulator row, every piece
// of every pass.
template <typename T>
void BilinearBicubic(TIEBitmap& Src, TIEBitmap& Dst, const TBilinearSetup& g, const TIEProgressEvent& OnProgress,
                     void* Sender) {
    const std::int32_t C = g.C, Mode = g.Mode, dH = g.dH;
    const int st = g.st;
    constexpr double maxv = kMaxSample<T>;
    std::vector<TPiece> pieces;
    std::vector<double> acc;
    std::vector<T> out;
    try {
        pieces = ColumnPieces(g.sW, g.dW, g.xr);
        acc.assign(static_cast<std::size_t>(g.dW) * C, 0.0);
        out.resize(static_cast<std::size_t>(g.dW) * C);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
    TRowWindow<T> win(Src, g.alpha, C);
    TIEAccessGuard srcAccess(Src, {iedRead});
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    // Bicubic enlargement both ways: each source row's rounded horizontal
    // values per piece, computed once per row.
    std::vector<std::int32_t> hCache[4];
    std::int32_t hRow[4] = {-1, -1, -1, -1};
    const auto horizontal = [&](std::int32_t r) -> const std::int32_t* {
        const auto slot = static_cast<std::size_t>(r & 3);
        if (hRow[slot] != r) {
            const T* row = win.Row(r);
            hCache[slot].resize(pieces.size() * C);
            for (std::size_t p = 0; p < pieces.size(); ++p)
                for (std::int32_t ch = 0; ch < C; ++ch) {
                    const auto at = [&](std::int32_t x) -> std::int32_t { return row[static_cast<std::size_t>(x) * C + ch]; };
                    const TPiece& pc = pieces[p];
                    hCache[slot][p * C + ch] = static_cast<std::int32_t>(ieRound(IEBicubicInterpolate(
                        pc.fx, at(pc.left), at(pc.kc), at(pc.right), at(pc.right2), 0, maxv)));
                }
            hRow[slot] = r;
        }
        return hCache[slot].data();
    };
    TRowWalk walk(g.sH, g.yr);
    std::int32_t rowsLeft = dH;
    while (rowsLeft > 0) {
        const TRowWalk::TPass pass = walk.Next();
        const double fy = pass.fy, wy = pass.wy;
        const T* rows[4] = {win.Row(pass.rows[0]), win.Row(pass.rows[1]), win.Row(pass.rows[2]), win.Row(pass.rows[3])};
        const double* alphas[2] = {win.AlphaRow(pass.rows[1]), win.AlphaRow(pass.rows[2])};
        const std::int32_t* hRows[4] = {};
        if (Mode == 1 && st == 0)
            for (int n = 0; n < 4; ++n) hRows[n] = horizontal(pass.rows[n]);

        for (const TPiece& pc : pieces) {
            const double weight = pc.step * wy;
            const std::int32_t chosen = g.alphaRule ? AlphaPick(alphas, pc) : -1;
            double* accPix = acc.data() + static_cast<std::size_t>(pc.dcol) * C;
            const std::size_t hAt = static_cast<std::size_t>(&pc - pieces.data()) * C;
            for (std::int32_t ch = 0; ch < C; ++ch) {
                double v;
                if (Mode == 1 && st == 0)
                    v = IEBicubicInterpolate(fy, hRows[0][hAt + ch], hRows[1][hAt + ch], hRows[2][hAt + ch],
                                             hRows[3][hAt + ch], 0, maxv);
                else
                    v = Sample<T>(rows, pc, ch, C, st, Mode, fy, chosen, maxv);
                accPix[ch] += v * weight;
            }
        }
        if (pass.rowDone) {
            for (std::size_t i = 0; i < acc.size(); ++i) {
                const std::int64_t r = ieRound(acc[i] * g.inv);
                out[i] = static_cast<T>(r < 0 ? 0 : (r > static_cast<std::int64_t>(maxv) ? static_cast<std::int64_t>(maxv) : r));
            }
            std::memcpy(Dst.GetScanLine(dH - rowsLeft), out.data(), out.size() * sizeof(T));
            std::fill(acc.begin(), acc.end(), 0.0);
            --rowsLeft;
            if (OnProgress) OnProgress(Sender, ieTrunc32(static_cast<double>(dH - rowsLeft) / dH * 100));
        }
    }
}

// ---- the fast form: the same sums in the same order, destination row by
// destination row in bands over the worker threads. Passes of zero height
// and pieces of zero length are left out: each adds an exact zero.

// The passes of every destination row: row y's are [first[y], first[y + 1]).
struct TRowPlan {
    std::vector<TRowWalk::TPass> passes;
    std::vector<std::size_t> first;
};

TRowPlan PlanRows(const TBilinearSetup& g) {
    TRowPlan plan;
    plan.first.reserve(static_cast<std::size_t>(g.dH) + 1);
    plan.first.push_back(0);
    TRowWalk walk(g.sH, g.yr);
    for (std::int32_t y = 0; y < g.dH;) {
        const TRowWalk::TPass pass = walk.Next();
        if (pass.wy != 0) plan.passes.push_back(pass);
        if (pass.rowDone) {
            plan.first.push_back(plan.passes.size());
            ++y;
        }
    }
    return plan;
}

// Four doubles, read and written wherever they lie. Typedefs, not alias
// declarations: clang ignores a lowered alignment written on an alias and
// keeps the vector's own, so a row not aligned to 32 bytes was read as if
// it were.
typedef double TV4d __attribute__((vector_size(32), aligned(8), may_alias));
typedef std::int32_t TV4i __attribute__((vector_size(16)));
typedef std::uint8_t TV4b __attribute__((vector_size(4), aligned(1), may_alias));
typedef std::uint16_t TV4w __attribute__((vector_size(8), aligned(2), may_alias));

// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51
// to an integer, halves to even, as nearbyint does in the default mode.
constexpr double kRoundBias = 6755399441055744.0;

// v[i] = the cubic of h0..h3[i] with weights w (IEBicubicInterpolate's
// sum), clamped to 0..maxv.
IE_WIDE_CLONES void CubicLine(const double* h0, const double* h1, const double* h2, const double* h3, const double* w,
                              double maxv, double* v, std::size_t n) {
    const TV4d w0 = {w[0], w[0], w[0], w[0]}, w1 = {w[1], w[1], w[1], w[1]}, w2 = {w[2], w[2], w[2], w[2]},
               w3 = {w[3], w[3], w[3], w[3]}, lo = {0, 0, 0, 0}, hi = {maxv, maxv, maxv, maxv};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        TV4d s = *reinterpret_cast<const TV4d*>(h1 + i) * w0;
        s += *reinterpret_cast<const TV4d*>(h2 + i) * w1;
        s += *reinterpret_cast<const TV4d*>(h3 + i) * w2;
        s += *reinterpret_cast<const TV4d*>(h0 + i) * w3;
        s = lo > s ? lo : s;
        s = s > hi ? hi : s;
        *reinterpret_cast<TV4d*>(v + i) = s;
    }
    for (; i < n; ++i) {
        double s = h1[i] * w[0];
        s += h2[i] * w[1];
        s += h3[i] * w[2];
        s += h0[i] * w[3];
        if (0 > s) s = 0;
        if (s > maxv) s = maxv;
        v[i] = s;
    }
}

// acc[i] (+)= v[i] * (step[i] * wy): the first pass of a row assigns.
IE_WIDE_CLONES void AddScaled(double* acc, const double* v, const double* step, double wy, bool first,
                              std::size_t n) {
    const TV4d wv = {wy, wy, wy, wy};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        TV4d s = *reinterpret_cast<const TV4d*>(v + i) * (*reinterpret_cast<const TV4d*>(step + i) * wv);
        if (!first) s = *reinterpret_cast<const TV4d*>(acc + i) + s;
        *reinterpret_cast<TV4d*>(acc + i) = s;
    }
    for (; i < n; ++i) acc[i] = first ? v[i] * (step[i] * wy) : acc[i] + v[i] * (step[i] * wy);
}

// out[i] = acc[i] * inv clamped to 0..maxv and rounded.
template <typename O, typename V>
__attribute__((always_inline)) inline void FinishBody(const double* acc, double inv, double maxv, O* out,
                                                      std::size_t n) {
    const TV4d iv = {inv, inv, inv, inv}, lo = {0, 0, 0, 0}, hi = {maxv, maxv, maxv, maxv},
               bias = {kRoundBias, kRoundBias, kRoundBias, kRoundBias};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        TV4d x = *reinterpret_cast<const TV4d*>(acc + i) * iv;
        x = x < lo ? lo : x;
        x = x > hi ? hi : x;
        x = (x + bias) - bias;
        *reinterpret_cast<V*>(out + i) = __builtin_convertvector(__builtin_convertvector(x, TV4i), V);
    }
    for (; i < n; ++i) {
        double x = acc[i] * inv;
        x = x < 0 ? 0 : x;
        x = x > maxv ? maxv : x;
        out[i] = static_cast<O>(static_cast<std::int32_t>((x + kRoundBias) - kRoundBias));
    }
}

IE_WIDE_CLONES void FinishLine(const double* acc, double inv, std::uint8_t* out, std::size_t n) {
    FinishBody<std::uint8_t, TV4b>(acc, inv, 255, out, n);
}

IE_WIDE_CLONES void FinishLine(const double* acc, double inv, std::uint16_t* out, std::size_t n) {
    FinishBody<std::uint16_t, TV4w>(acc, inv, 65535, out, n);
}

inline double RoundHalfEven(double v) noexcept { return (v + kRoundBias) - kRoundBias; }

bool RowsSharable(const TIEBitmap* b) noexcept { return b == nullptr || (b->Location() != ieFile && !b->IsVirtual()); }

// What every row shares, made once: the column pieces that weigh
// something, each sample's piece length and accumulator entry, the bicubic
// weights of each piece's fx, and the rows' passes.
struct TColumnPlan {
    std::vector<TPiece> pieces;
    std::vector<TCubicWeights> xw;
    std::vector<double> stepAt;
    std::vector<std::size_t> accAt;
    TRowPlan rows;
    std::size_t n = 0;  // samples of a row's pieces
    // Enlarging: one piece per destination column, summed in place.
    bool oneToOne = false;
};

TColumnPlan PlanColumns(const TBilinearSetup& g, bool cubicBoth, std::size_t accN) {
    const std::int32_t C = g.C;
    TColumnPlan p;
    try {
        for (const TPiece& pc : ColumnPieces(g.sW, g.dW, g.xr))
            if (pc.step != 0) p.pieces.push_back(pc);
        p.rows = PlanRows(g);
        p.n = p.pieces.size() * C;
        p.stepAt.resize(p.n);
        p.accAt.resize(p.n);
        for (std::size_t q = 0; q < p.pieces.size(); ++q)
            for (std::int32_t ch = 0; ch < C; ++ch) {
                p.stepAt[q * C + ch] = p.pieces[q].step;
                p.accAt[q * C + ch] = static_cast<std::size_t>(p.pieces[q].dcol) * C + ch;
            }
        if (cubicBoth)
            for (const TPiece& pc : p.pieces) p.xw.emplace_back(pc.fx);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
    p.oneToOne = p.n == accN;
    for (std::size_t q = 0; p.oneToOne && q < p.pieces.size(); ++q)
        p.oneToOne = p.pieces[q].dcol == static_cast<std::int32_t>(q);
    return p;
}

// A band's own rows and sums, which no other band's rows touch.
template <typename T>
struct TResampleBand {
    TRowWindow<T> win;
    std::vector<double> h[4];  // bicubic: rounded horizontal values of four source rows
    std::int32_t hRow[4] = {-1, -1, -1, -1};
    std::vector<double> v, acc;
    std::vector<T> out;
    TResampleBand(TIEBitmap& src, TIEBitmap* alpha, std::int32_t c) : win(src, alpha, c) {}
};

// count bands; cubicN samples of horizontal values each where both passes
// are bicubic, none otherwise.
template <typename T>
std::vector<std::unique_ptr<TResampleBand<T>>> MakeBands(TIEBitmap& Src, const TBilinearSetup& g, std::size_t count,
                                                         std::size_t cubicN, std::size_t accN) {
    std::vector<std::unique_ptr<TResampleBand<T>>> state;
    try {
        for (std::size_t b = 0; b < count; ++b) {
            auto band = std::make_unique<TResampleBand<T>>(Src, g.alpha, g.C);
            if (cubicN > 0) {
                for (auto& h : band->h) h.resize(cubicN);
                band->v.resize(cubicN);
            }
            band->acc.resize(accN);
            band->out.resize(accN);
            state.push_back(std::move(band));
        }
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
    return state;
}

template <typename T>
void BilinearBicubicRows(TIEBitmap& Src, TIEBitmap& Dst, const TBilinearSetup& g, const TIEProgressEvent& OnProgress,
                         void* Sender) {
    const std::int32_t C = g.C;
    const bool cubicBoth = g.Mode == 1 && g.st == 0;
    constexpr double maxv = kMaxSample<T>;
    const std::size_t accN = static_cast<std::size_t>(g.dW) * C;
    const TColumnPlan cols = PlanColumns(g, cubicBoth, accN);
    const std::vector<TPiece>& pieces = cols.pieces;
    const std::vector<TCubicWeights>& xw = cols.xw;
    const std::vector<double>& stepAt = cols.stepAt;
    const std::vector<std::size_t>& accAt = cols.accAt;
    const TRowPlan& plan = cols.rows;
    const std::size_t n = cols.n;
    const bool oneToOne = cols.oneToOne;

    const std::int32_t threads = RowsSharable(&Src) && RowsSharable(&Dst) && RowsSharable(g.alpha)
                                     ? IEGetProcessingThreadCount(g.dW, g.dH)
                                     : 1;
    const std::vector<TIERowBand> bands = IESplitRowBands(g.dH, threads);
    using TBand = TResampleBand<T>;
    const std::vector<std::unique_ptr<TBand>> state = MakeBands<T>(Src, g, bands.size(), cubicBoth ? n : 0, accN);
    TIEAccessGuard srcAccess(Src, {iedRead});
    TIEAccessGuard dstAccess(Dst, {iedWrite});

    const auto horizontal = [&](TBand& b, std::int32_t r) -> const double* {
        const auto slot = static_cast<std::size_t>(r & 3);
        if (b.hRow[slot] != r) {
            const T* row = b.win.Row(r);
            double* h = b.h[slot].data();
            for (std::size_t q = 0; q < pieces.size(); ++q) {
                const TPiece& pc = pieces[q];
                const double* w = xw[q].w;
                for (std::int32_t ch = 0; ch < C; ++ch) {
                    const auto at = [&](std::int32_t x) -> double { return row[static_cast<std::size_t>(x) * C + ch]; };
                    double s = at(pc.kc) * w[0];
                    s += at(pc.right) * w[1];
                    s += at(pc.right2) * w[2];
                    s += at(pc.left) * w[3];
                    if (0 > s) s = 0;
                    if (s > maxv) s = maxv;
                    h[q * C + ch] = RoundHalfEven(s);
                }
            }
            b.hRow[slot] = r;
        }
        return b.h[slot].data();
    };

    const auto row = [&](std::int32_t y) {
        TBand& b = *state[IEBandOf(bands, y)];
        double* acc = b.acc.data();
        const std::size_t p0 = plan.first[static_cast<std::size_t>(y)], p1 = plan.first[static_cast<std::size_t>(y) + 1];
        const bool assign = cubicBoth && oneToOne && p0 < p1;
        if (!assign) std::fill(b.acc.begin(), b.acc.end(), 0.0);
        for (std::size_t p = p0; p < p1; ++p) {
            const TRowWalk::TPass& pass = plan.passes[p];
            const double wy = pass.wy;
            if (cubicBoth) {
                const double* h[4];
                for (int k = 0; k < 4; ++k) h[k] = horizontal(b, pass.rows[k]);
                const TCubicWeights cw(pass.fy);
                CubicLine(h[0], h[1], h[2], h[3], cw.w, maxv, b.v.data(), n);
                if (oneToOne) {
                    AddScaled(acc, b.v.data(), stepAt.data(), wy, assign && p == p0, n);
                } else {
                    const double* v = b.v.data();
                    for (std::size_t i = 0; i < n; ++i) acc[accAt[i]] += v[i] * (stepAt[i] * wy);
                }
                continue;
            }
            const T* rows[4];
            for (int k = 0; k < 4; ++k) rows[k] = b.win.Row(pass.rows[k]);
            const double* alphas[2] = {b.win.AlphaRow(pass.rows[1]), b.win.AlphaRow(pass.rows[2])};
            for (const TPiece& pc : pieces) {
                const double weight = pc.step * wy;
                const std::int32_t chosen = g.alphaRule ? AlphaPick(alphas, pc) : -1;
                double* accPix = acc + static_cast<std::size_t>(pc.dcol) * C;
                for (std::int32_t ch = 0; ch < C; ++ch)
                    accPix[ch] += Sample<T>(rows, pc, ch, C, g.st, g.Mode, pass.fy, chosen, maxv) * weight;
            }
        }
        FinishLine(acc, g.inv, b.out.data(), accN);
        std::memcpy(Dst.GetScanLine(y), b.out.data(), accN * sizeof(T));
    };
    const auto report = [&](std::int32_t y) {
        if (OnProgress) OnProgress(Sender, ieTrunc32(static_cast<double>(y + 1) / g.dH * 100));
    };
    IERunBands(g.dH, threads, row, report, report, report);
}

template <typename T>
void Run(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, std::int32_t C, std::int32_t Mode,
         const TIEProgressEvent& OnProgress, void* Sender) {
    if (Src.Width() <= 0 || Src.Height() <= 0 || Dst.Width() <= 0 || Dst.Height() <= 0) return;
    const TBilinearSetup g(Src, Dst, SrcAlpha, C, Mode, sizeof(T) == 1);
    if (IEReferenceKernels())
        BilinearBicubic<T>(Src, Dst, g, OnProgress, Sender);
    else
        BilinearBicubicRows<T>(Src, Dst, g, OnProgress, Sender);
}

}  // namespace

void IEResampleBilinearBicubic8(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, std::int32_t Mode,
                                const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEPixelFormat pf = Src.PixelFormat();
    const std::int32_t C = pf == ie8g ? 1 : (pf == ie24RGB ? 3 : (pf == ie32RGB ? 4 : 0));
    if (C == 0 || Dst.PixelFormat() != pf) return;
    Run<std::uint8_t>(Src, Dst, SrcAlpha, C, Mode, OnProgress, Sender);
}

void IEResampleBilinearBicubic16(TIEBitmap& Src, TIEBitmap& Dst, std::int32_t Mode, const TIEProgressEvent& OnProgress,
                                 void* Sender) {
    const TIEPixelFormat pf = Src.PixelFormat();
    const std::int32_t C = pf == ie16g ? 1 : (pf == ie48RGB ? 3 : 0);
    if (C == 0 || Dst.PixelFormat() != pf) return;
    Run<std::uint16_t>(Src, Dst, nullptr, C, Mode, OnProgress, Sender);
}

}  // namespace ie
