// The single-pass bilinear and bicubic resampler: each source row is read
// once; along an enlarged axis the source is sampled by interpolation,
// along a reduced axis the pieces a destination pixel shares with source
// pixels are averaged by their area.
#include <cmath>
#include <cstring>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/proc/ieresample.h"

namespace ie {

double IEBicubicInterpolate(double t, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3, double lo,
                            double hi) noexcept {
    const auto W1 = [](double u) { return u * u * u - 2 * u * u + 1; };
    const auto W2 = [](double u) { return -u * u * u + 5 * u * u - 8 * u + 4; };
    double v = p1 * W1(std::fabs(t));
    v += p2 * W1(std::fabs(t - 1));
    v += p3 * W2(std::fabs(t - 2));
    v += p0 * W2(std::fabs(t + 1));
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

template <typename T>
void BilinearBicubic(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, std::int32_t C, std::int32_t Mode,
                     const TIEProgressEvent& OnProgress, void* Sender) {
    const std::int32_t sW = Src.Width(), sH = Src.Height(), dW = Dst.Width(), dH = Dst.Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) return;
    constexpr double maxv = sizeof(T) == 1 ? 255.0 : 65535.0;
    if (SrcAlpha != nullptr && (SrcAlpha->Width() != sW || SrcAlpha->Height() != sH)) SrcAlpha = nullptr;
    const double xr = static_cast<double>(sW) / dW, yr = static_cast<double>(sH) / dH;
    // 0 enlarging both ways, 1 only x enlarged, 2 only y enlarged, 3 neither.
    const int st = (xr < 1 ? 0 : 2) + (yr < 1 ? 0 : 1);
    const bool alphaRule = sizeof(T) == 1 && Mode == 0 && st == 0 && C == 3;
    std::vector<double> steps;
    std::vector<double> acc;
    std::vector<T> out;
    try {
        steps = StepTable(sW, dW, xr);
        acc.assign(static_cast<std::size_t>(dW) * C, 0.0);
        out.resize(static_cast<std::size_t>(dW) * C);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
    TRowWindow<T> win(Src, alphaRule ? SrcAlpha : nullptr, C);
    TIEAccessGuard srcAccess(Src, {iedRead});
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    // The column walk is the same for every source row: its pieces once.
    struct TPiece {
        double fx, step;
        std::int32_t kc, left, right, right2, dcol;
    };
    std::vector<TPiece> pieces;
    {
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
    }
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
    const double inv = 1.0 / (xr * yr);
    std::int32_t j = 0, rowsLeft = dH;
    double ypos = 0, yacc = 0;
    while (rowsLeft > 0) {
        double fy, wy;
        bool rowDone;
        if (j + 1 + 0.0001 >= ypos + yr) {
            ypos += yr;
            fy = ypos - j;
            wy = ypos - yacc;
            rowDone = true;
        } else {
            wy = (j + 1) - yacc;
            fy = 1.0;
            rowDone = false;
        }
        yacc += wy;
        const std::int32_t last = sH - 1;
        const std::int32_t jr = IEMin(j, last);
        const std::int32_t rPrev = jr == 0 ? 0 : jr - 1;
        const std::int32_t rNext = jr >= last ? jr : jr + 1;
        const std::int32_t rNext2 = jr + 1 >= last ? rNext : jr + 2;
        const T* rows[4] = {win.Row(rPrev), win.Row(jr), win.Row(rNext), win.Row(rNext2)};
        const double* alphas[2] = {win.AlphaRow(jr), win.AlphaRow(rNext)};
        const T* cur = rows[1];
        const T* next = rows[2];
        const std::int32_t* hRows[4] = {};
        if (Mode == 1 && st == 0) {
            hRows[0] = horizontal(rPrev);
            hRows[1] = horizontal(jr);
            hRows[2] = horizontal(rNext);
            hRows[3] = horizontal(rNext2);
        }

        for (const TPiece& pc : pieces) {
            const double fx = pc.fx;
            const double weight = pc.step * wy;
            const std::int32_t kc = pc.kc, left = pc.left, right = pc.right, right2 = pc.right2;
            std::int32_t chosen = -1;  // the neighbour whose colour wins at an alpha edge
            if (alphaRule) {
                const double a[4] = {alphas[0][kc], alphas[0][right], alphas[1][kc], alphas[1][right]};
                if (!(a[0] == a[1] && a[1] == a[2] && a[2] == a[3]))
                    for (int n = 0; n < 4; ++n)
                        for (int m = 0; m < 4; ++m)
                            if (a[n] > a[m]) chosen = n;
            }
            double* accPix = acc.data() + static_cast<std::size_t>(pc.dcol) * C;
            const std::size_t hAt = static_cast<std::size_t>(&pc - pieces.data()) * C;
            for (std::int32_t ch = 0; ch < C; ++ch) {
                const auto at = [&](const T* row, std::int32_t x) -> std::int32_t { return row[static_cast<std::size_t>(x) * C + ch]; };
                double v;
                if (st == 3) {
                    v = at(cur, kc);
                } else if (Mode == 1) {
                    if (st == 0) {
                        v = IEBicubicInterpolate(fy, hRows[0][hAt + ch], hRows[1][hAt + ch], hRows[2][hAt + ch],
                                                 hRows[3][hAt + ch], 0, maxv);
                    } else if (st == 1) {
                        v = IEBicubicInterpolate(fx, at(cur, left), at(cur, kc), at(cur, right), at(cur, right2), 0, maxv);
                    } else {
                        v = IEBicubicInterpolate(fy, at(rows[0], kc), at(cur, kc), at(next, kc), at(rows[3], kc), 0, maxv);
                    }
                } else {
                    if (st == 0) {
                        double p00 = at(cur, kc), p10 = at(cur, right), p01 = at(next, kc), p11 = at(next, right);
                        if (chosen >= 0) {
                            const double pick[4] = {p00, p10, p01, p11};
                            p00 = p10 = p01 = p11 = pick[chosen];
                        }
                        v = (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11);
                    } else if (st == 1) {
                        v = (1 - fx) * at(cur, kc) + fx * at(cur, right);
                    } else {
                        v = (1 - fy) * at(cur, kc) + fy * at(next, kc);
                    }
                }
                accPix[ch] += v * weight;
            }
        }
        if (rowDone) {
            for (std::size_t i = 0; i < acc.size(); ++i) {
                const std::int64_t r = ieRound(acc[i] * inv);
                out[i] = static_cast<T>(r < 0 ? 0 : (r > static_cast<std::int64_t>(maxv) ? static_cast<std::int64_t>(maxv) : r));
            }
            std::memcpy(Dst.GetScanLine(dH - rowsLeft), out.data(), out.size() * sizeof(T));
            std::fill(acc.begin(), acc.end(), 0.0);
            --rowsLeft;
            if (OnProgress) OnProgress(Sender, ieTrunc32(static_cast<double>(dH - rowsLeft) / dH * 100));
        } else {
            ++j;
        }
    }
}

}  // namespace

void IEResampleBilinearBicubic8(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, std::int32_t Mode,
                                const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEPixelFormat pf = Src.PixelFormat();
    const std::int32_t C = pf == ie8g ? 1 : (pf == ie24RGB ? 3 : (pf == ie32RGB ? 4 : 0));
    if (C == 0 || Dst.PixelFormat() != pf) return;
    BilinearBicubic<std::uint8_t>(Src, Dst, SrcAlpha, C, Mode, OnProgress, Sender);
}

void IEResampleBilinearBicubic16(TIEBitmap& Src, TIEBitmap& Dst, std::int32_t Mode, const TIEProgressEvent& OnProgress,
                                 void* Sender) {
    const TIEPixelFormat pf = Src.PixelFormat();
    const std::int32_t C = pf == ie16g ? 1 : (pf == ie48RGB ? 3 : 0);
    if (C == 0 || Dst.PixelFormat() != pf) return;
    BilinearBicubic<std::uint16_t>(Src, Dst, nullptr, C, Mode, OnProgress, Sender);
}

}  // namespace ie
