#include "image/proc/ieshadow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/buffer/iethreadpool.h"
#include "image/proc/iebandrunner.h"
#include "image/proc/iekernelmode.h"

namespace ie {

namespace {

constexpr std::int32_t kMaxHalf = 100;

void checkRadius(double Radius) {
    if (!std::isfinite(Radius)) throw EIEException("Blur radius is not a number");
}

std::int32_t channelsOf(TIEPixelFormat f) noexcept { return f == ie24RGB ? 3 : f == ie8g ? 1 : 0; }

std::vector<std::uint8_t> allocPlane(std::size_t bytes) {
    try {
        return std::vector<std::uint8_t>(bytes);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory to blur the image");
    }
}

// Threads only where rows are plain memory that several threads may touch.
std::int32_t threadsFor(TIEBitmap& b) {
    if (IEReferenceKernels() || b.Location() == ieFile) return 1;
    return IEGetProcessingThreadCount(b.Width(), b.Height());
}

// The tap loops below run over whole lines so that the compiler keeps many
// samples in flight; where the processor has wider integer multiplies a
// second copy uses them (the sums are the same integers either way). The
// kernel is symmetric, so each pair of taps at -j and +j costs one multiply.
IE_WIDE_CLONES void startAcc(std::int32_t* acc, const std::uint8_t* centre, std::int32_t w, std::int64_t len) {
    for (std::int64_t i = 0; i < len; ++i) acc[i] = 32768 + w * centre[i];
}

IE_WIDE_CLONES void addTapPair(std::int32_t* acc, const std::uint8_t* a, const std::uint8_t* b, std::int32_t w,
                               std::int64_t len) {
    for (std::int64_t i = 0; i < len; ++i) acc[i] += w * (std::int32_t{a[i]} + std::int32_t{b[i]});
}

IE_WIDE_CLONES void finishAcc(const std::int32_t* acc, std::uint8_t* out, std::int64_t len) {
    for (std::int64_t i = 0; i < len; ++i) out[i] = static_cast<std::uint8_t>(std::min(acc[i] >> 16, 255));
}

// One line of n samples of c interleaved channels through the kernel:
// pad holds the line with r edge copies on each side (n + 2r samples), out
// receives n samples.
void filterLine(const std::uint8_t* pad, std::uint8_t* out, std::int64_t n, std::int32_t c,
                const TIEGaussianKernel& k, std::int32_t* acc) {
    const std::int64_t len = n * c;
    const std::int32_t r = k.HalfSize;
    startAcc(acc, pad + std::int64_t(r) * c, k.Weights[kMaxHalf], len);
    for (std::int32_t j = 1; j <= r; ++j) {
        const std::int32_t w = k.Weights[static_cast<std::size_t>(kMaxHalf + j)];
        if (w != 0) addTapPair(acc, pad + std::int64_t(r - j) * c, pad + std::int64_t(r + j) * c, w, len);
    }
    finishAcc(acc, out, len);
}

// The line with r copies of its first and last sample on each side.
void padLine(const std::uint8_t* line, std::int64_t n, std::int32_t c, std::int32_t r, std::uint8_t* pad) {
    for (std::int32_t i = 0; i < r; ++i) std::memcpy(pad + std::int64_t(i) * c, line, static_cast<std::size_t>(c));
    std::memcpy(pad + std::int64_t(r) * c, line, static_cast<std::size_t>(n * c));
    for (std::int32_t i = 0; i < r; ++i)
        std::memcpy(pad + (std::int64_t(r) + n + i) * c, line + (n - 1) * c, static_cast<std::size_t>(c));
}

}  // namespace

TIEGaussianKernel IEGaussianKernel(double Sigma) {
    checkRadius(Sigma);
    TIEGaussianKernel k;
    std::array<double, 201> g{};
    double s = 0;
    for (std::int32_t j = -kMaxHalf; j <= kMaxHalf; ++j) {
        const double t = j / Sigma;
        g[static_cast<std::size_t>(j + kMaxHalf)] = std::exp(-(t * t) / 2);
        s += g[static_cast<std::size_t>(j + kMaxHalf)];
    }
    for (std::size_t i = 0; i < g.size(); ++i) k.Weights[i] = static_cast<std::int32_t>(ieRound(g[i] * 65536 / s));
    k.HalfSize = kMaxHalf;
    while (k.HalfSize > 1 && k.Weights[static_cast<std::size_t>(kMaxHalf + k.HalfSize)] == 0 &&
           k.Weights[static_cast<std::size_t>(kMaxHalf - k.HalfSize)] == 0)
        --k.HalfSize;
    return k;
}

void IEGaussianBlur(TIEBitmap& Bitmap, double Radius, const TIEProgressEvent& OnProgress, void* Sender) {
    checkRadius(Radius);
    const std::int32_t c = channelsOf(Bitmap.PixelFormat());
    if (Radius <= 0 || Bitmap.IsEmpty() || c == 0) return;
    if (IEReferenceKernels()) {
        IEGaussianBlurReference(Bitmap, Radius);
        if (OnProgress) OnProgress(Sender, 100);
        return;
    }
    const TIEGaussianKernel k = IEGaussianKernel(Radius);
    const std::int32_t r = k.HalfSize;
    const std::int64_t W = Bitmap.Width(), H = Bitmap.Height();
    const std::int64_t rowBytes = W * c;
    const double P = 100.0 / (double(W) + double(H));
    const std::int32_t threads = threadsFor(Bitmap);

    // Rows: the bitmap's rows filtered into one plane.
    std::vector<std::uint8_t> mid = allocPlane(static_cast<std::size_t>(rowBytes * H));
    {
        std::vector<std::vector<std::uint8_t>> pads(static_cast<std::size_t>(threads));
        std::vector<std::vector<std::int32_t>> accs(static_cast<std::size_t>(threads));
        const std::vector<TIERowBand> bands = IESplitRowBands(static_cast<std::int32_t>(H), threads);
        const auto bandOf = [&](std::int32_t y) { return IEBandOf(bands, y); };
        for (std::size_t b = 0; b < bands.size(); ++b) {
            pads[b].resize(static_cast<std::size_t>((W + 2 * r) * c));
            accs[b].resize(static_cast<std::size_t>(rowBytes));
        }
        IERunBands(
            static_cast<std::int32_t>(H), threads,
            [&](std::int32_t y) {
                const std::size_t b = bandOf(y);
                padLine(Bitmap.GetScanLine(y), W, c, r, pads[b].data());
                filterLine(pads[b].data(), mid.data() + rowBytes * y, W, c, k, accs[b].data());
            },
            [&](std::int32_t y) {
                if (OnProgress) OnProgress(Sender, ieTrunc32(P * y));
            },
            [&](std::int32_t y) {
                if (OnProgress) OnProgress(Sender, ieTrunc32(P * y));
            });
    }
    // Columns: each output row sums the taps of whole rows of the plane, the
    // rows above the first and below the last repeating the edge rows.
    {
        std::vector<std::vector<std::int32_t>> accs(static_cast<std::size_t>(threads));
        const std::vector<TIERowBand> bands = IESplitRowBands(static_cast<std::int32_t>(H), threads);
        for (auto& a : accs) a.resize(static_cast<std::size_t>(rowBytes));
        const auto bandOf = [&](std::int32_t y) { return IEBandOf(bands, y); };
        IERunBands(
            static_cast<std::int32_t>(H), threads,
            [&](std::int32_t y) {
                std::int32_t* acc = accs[bandOf(y)].data();
                const auto row = [&](std::int64_t sy) {
                    return mid.data() + rowBytes * std::clamp<std::int64_t>(sy, 0, H - 1);
                };
                startAcc(acc, row(y), k.Weights[kMaxHalf], rowBytes);
                for (std::int32_t j = 1; j <= r; ++j) {
                    const std::int32_t w = k.Weights[static_cast<std::size_t>(kMaxHalf + j)];
                    if (w != 0) addTapPair(acc, row(std::int64_t{y} - j), row(std::int64_t{y} + j), w, rowBytes);
                }
                finishAcc(acc, Bitmap.GetScanLine(y), rowBytes);
            },
            [](std::int32_t) {});
    }
    if (OnProgress) {
        std::int32_t last = -1;
        for (std::int64_t x = 0; x < W; ++x) {
            const std::int32_t p = ieTrunc32(P * double(x + H));
            if (p != last) OnProgress(Sender, p);
            last = p;
        }
    }
    Bitmap.Changed();
}

void IEGaussianBlurReference(TIEBitmap& Bitmap, double Radius) {
    checkRadius(Radius);
    const std::int32_t c = channelsOf(Bitmap.PixelFormat());
    if (Radius <= 0 || Bitmap.IsEmpty() || c == 0) return;
    const TIEGaussianKernel k = IEGaussianKernel(Radius);
    const std::int32_t r = k.HalfSize;
    const std::int64_t W = Bitmap.Width(), H = Bitmap.Height();
    const auto pass = [&](std::int64_t n, auto&& at) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(n));
        for (std::int64_t x = 0; x < n; ++x) line[static_cast<std::size_t>(x)] = at(x);
        for (std::int64_t x = 0; x < n; ++x) {
            std::int64_t acc = 32768;
            for (std::int32_t j = -r; j <= r; ++j)
                acc += std::int64_t{k.Weights[static_cast<std::size_t>(kMaxHalf + j)]} *
                       line[static_cast<std::size_t>(std::clamp<std::int64_t>(x + j, 0, n - 1))];
            at(x) = static_cast<std::uint8_t>(std::min<std::int64_t>(acc >> 16, 255));
        }
    };
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int32_t ch = 0; ch < c; ++ch) {
            std::uint8_t* row = Bitmap.GetScanLine(static_cast<std::int32_t>(y));
            pass(W, [&](std::int64_t x) -> std::uint8_t& { return row[x * c + ch]; });
        }
    for (std::int64_t x = 0; x < W; ++x)
        for (std::int32_t ch = 0; ch < c; ++ch)
            pass(H, [&](std::int64_t y) -> std::uint8_t& {
                return Bitmap.GetScanLine(static_cast<std::int32_t>(y))[x * c + ch];
            });
    Bitmap.Changed();
}

std::int64_t IESoftShadowGrowth(double Radius, std::int32_t OffX, std::int32_t OffY) {
    checkRadius(Radius);
    const std::int64_t off = std::max(std::llabs(OffX), std::llabs(OffY));
    // A huge radius saturates rather than wrapping round to a small canvas.
    const std::int64_t blur = ieTrunc(Radius * 5);
    if (blur > INT64_MAX - 2 * off) return INT64_MAX;
    return std::max<std::int64_t>(2 * off + blur, 1);
}

namespace {

// A new canvas grown by g in each dimension, of the format the page will
// have, all 0 with alpha 0. It is made before the page is touched, so that a
// canvas out of range or out of memory raises with the page as it was.
void makeGrownCanvas(TIEBitmap& grown, TIEBitmap& Bitmap, std::int64_t g, TIEPixelFormat format) {
    const std::int64_t nw = std::int64_t{Bitmap.Width()} + g, nh = std::int64_t{Bitmap.Height()} + g;
    if (nw < 1 || nh < 1 || nw > INT32_MAX || nh > INT32_MAX) throw EIEException("Shadow canvas out of range");
    grown.SetMinFileSize(Bitmap.MinFileSize());
    if (!grown.Allocate(static_cast<std::int32_t>(nw), static_cast<std::int32_t>(nh), format))
        throw EIEException("Cannot allocate the shadow canvas");
    TIEBitmap* alpha = grown.AlphaChannel();
    if (alpha == nullptr || alpha->IsEmpty()) throw EIEException("Cannot allocate the shadow canvas");
    grown.Fill(0.0);
    alpha->Fill(0.0);
}

// The page centred on the grown canvas, which becomes the page.
void placeCentred(TIEBitmap& Bitmap, TIEBitmap& grown) {
    if (Bitmap.PixelFormat() == ie8p) Bitmap.CopyPaletteTo(&grown);
    // An image without alpha is opaque where it lies on the new canvas.
    Bitmap.AlphaChannel();
    // Resize's centring: the old block at (new - old) div 2.
    const auto off = static_cast<std::int32_t>((std::int64_t{grown.Width()} - Bitmap.Width()) / 2);
    const auto offY = static_cast<std::int32_t>((std::int64_t{grown.Height()} - Bitmap.Height()) / 2);
    Bitmap.CopyRectTo(&grown, 0, 0, off, offY, Bitmap.Width(), Bitmap.Height(), true);
    grown.AlphaChannel()->SetFull(false);
    auto newAlpha = grown.DetachAlphaChannel(false);
    Bitmap.DetachAlphaChannel(false);
    Bitmap.AssignImage(&grown);
    Bitmap.ReplaceAlphaChannel(std::move(newAlpha));
}

// The blur of an alpha plane that is 0 outside some box: it is blurred only
// over the box grown by the kernel's reach and a pixel of 0, whose edge then
// repeats the 0 that lies beyond it, so the result is the same as blurring
// the whole plane, and its cost follows the picture, not the canvas that a
// far offset makes.
void blurCoverage(TIEBitmap& S, double Radius) {
    if (Radius <= 0 || S.IsEmpty()) return;
    const std::int32_t W = S.Width(), H = S.Height();
    std::int32_t x1 = W, y1 = H, x2 = -1, y2 = -1;
    for (std::int32_t y = 0; y < H; ++y) {
        const std::uint8_t* row = S.GetScanLine(y);
        const std::uint8_t* first = std::find_if(row, row + W, [](std::uint8_t v) { return v != 0; });
        if (first == row + W) continue;
        const std::uint8_t* last = std::find_if(std::make_reverse_iterator(row + W), std::make_reverse_iterator(first),
                                                [](std::uint8_t v) { return v != 0; })
                                       .base();
        x1 = std::min(x1, static_cast<std::int32_t>(first - row));
        x2 = std::max(x2, static_cast<std::int32_t>(last - row - 1));
        y1 = std::min(y1, y);
        y2 = y;
    }
    if (x2 < 0) return;  // all 0: the blur leaves it so
    const std::int64_t reach = std::int64_t{IEGaussianKernel(Radius).HalfSize} + 1;
    const std::int32_t rx1 = static_cast<std::int32_t>(std::max<std::int64_t>(0, x1 - reach));
    const std::int32_t ry1 = static_cast<std::int32_t>(std::max<std::int64_t>(0, y1 - reach));
    const std::int32_t rx2 = static_cast<std::int32_t>(std::min<std::int64_t>(W - 1, x2 + reach));
    const std::int32_t ry2 = static_cast<std::int32_t>(std::min<std::int64_t>(H - 1, y2 + reach));
    const std::int32_t rw = rx2 - rx1 + 1, rh = ry2 - ry1 + 1;
    if (rw == W && rh == H) {
        IEGaussianBlur(S, Radius);
        return;
    }
    TIEBitmap box;
    if (!box.Allocate(rw, rh, S.PixelFormat())) throw EIEException("Not enough memory to blur the image");
    S.CopyRectTo(&box, rx1, ry1, 0, 0, rw, rh, false);
    IEGaussianBlur(box, Radius);
    box.CopyRectTo(&S, 0, 0, rx1, ry1, rw, rh, false);
    S.Changed();
}

}  // namespace

void IEAddSoftShadow(TIEBitmap& Bitmap, double Radius, std::int32_t OffX, std::int32_t OffY,
                     std::int32_t Intensity, bool AdaptSize, TRGB ShadowColor, std::int32_t AlphaThreshold,
                     const TIEProgressEvent& OnProgress, void* Sender) {
    checkRadius(Radius);
    if (Bitmap.IsEmpty()) return;
    // A palette page could not show the shadow's colours blended with its
    // own: it is composited as 24-bit, its alpha kept.
    const TIEPixelFormat format = Bitmap.PixelFormat() == ie8p ? ie24RGB : Bitmap.PixelFormat();
    TIEBitmap grown;
    if (AdaptSize) makeGrownCanvas(grown, Bitmap, IESoftShadowGrowth(Radius, OffX, OffY), format);
    if (Bitmap.PixelFormat() != format) Bitmap.SetPixelFormat(format);
    if (AdaptSize) placeCentred(Bitmap, grown);
    TIEBitmap* S = Bitmap.AlphaChannel();
    if (S == nullptr) return;
    S->SetFull(false);
    const std::int32_t W = Bitmap.Width(), H = Bitmap.Height();

    // A: the image's own coverage, thresholded.
    TIEBitmap A(S);
    if (A.IsEmpty()) throw EIEException("Cannot allocate the shadow mask");
    if (AlphaThreshold > 0)
        for (std::int32_t y = 0; y < H; ++y) {
            std::uint8_t* row = A.GetScanLine(y);
            for (std::int32_t x = 0; x < W; ++x)
                if (row[x] < AlphaThreshold) row[x] = 0;
        }
    if (OnProgress)
        IEGaussianBlur(*S, Radius, OnProgress, Sender);
    else
        blurCoverage(*S, Radius);
    if (OffX != 0 || OffY != 0) S->MoveRegion(0, 0, W - 1, H - 1, OffX, OffY, 0.0, true);

    const double c = 3 - 2 * std::clamp(Intensity, 0, 100) / 100.0;
    const bool scaled = c != 1;
    const auto shadowAlpha = [&](std::uint8_t s) -> std::uint8_t {
        return scaled ? static_cast<std::uint8_t>(ieTrunc(s / c)) : s;
    };
    const TIEPixelFormat f = Bitmap.PixelFormat();
    if (f == ie24RGB) {
        const std::uint8_t shade[3] = {ShadowColor.b, ShadowColor.g, ShadowColor.r};
        for (std::int32_t y = 0; y < H; ++y) {
            const std::uint8_t* arow = A.GetScanLine(y);
            std::uint8_t* srow = S->GetScanLine(y);
            std::uint8_t* px = Bitmap.GetScanLine(y);
            for (std::int32_t x = 0; x < W; ++x, px += 3) {
                const std::uint8_t a = arow[x], s = srow[x];
                if (a == 0 && s != 0) {
                    std::memcpy(px, shade, 3);
                    srow[x] = shadowAlpha(s);
                } else if (a > 0 && a < 255) {
                    const double fa = a / 255.0, fs = s / 255.0;
                    for (int ch = 0; ch < 3; ++ch) {
                        const double q = static_cast<double>(ieTrunc(shade[ch] * fs + (1 - fs) * px[ch]));
                        px[ch] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(ieTrunc(px[ch] * fa + (1 - fa) * q), 0, 255));
                    }
                    srow[x] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(ieTrunc((fa + fs * (1 - fa)) * 255), 0, 255));
                } else {
                    srow[x] = a;
                }
            }
        }
    } else if (f == ie1g) {
        for (std::int32_t y = 0; y < H; ++y) {
            const std::uint8_t* arow = A.GetScanLine(y);
            std::uint8_t* srow = S->GetScanLine(y);
            std::uint8_t* px = Bitmap.GetScanLine(y);
            for (std::int32_t x = 0; x < W; ++x) {
                const std::uint8_t a = arow[x], s = srow[x];
                if (a != 0 || s == 0) {
                    srow[x] = a;
                } else {
                    px[x >> 3] = static_cast<std::uint8_t>(px[x >> 3] & ~(0x80u >> (x & 7)));
                    srow[x] = shadowAlpha(s);
                }
            }
        }
    }
    // Other formats keep the moved shadow mask as their alpha: what they
    // should get is not settled, and no caller passes them.
    S->SyncFull();
    Bitmap.Changed();
}

void IESetAlphaInColorRange(TIEBitmap& Bitmap, std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                            TRGB MinColor, TRGB MaxColor, std::int32_t Alpha, const TIEProgressEvent& OnProgress,
                            void* Sender) {
    const TIEPixelFormat f = Bitmap.PixelFormat();
    if ((f != ie24RGB && f != ie32RGB && f != ie1g) || Bitmap.IsEmpty()) return;
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, Bitmap.Width());                   // exclusive
    const std::int32_t yLast = std::min(Y2, Bitmap.Height()) - 1;  // inclusive
    const auto value = static_cast<std::uint8_t>(std::clamp(Alpha, 0, 255));
    TIEBitmap* alpha = Bitmap.AlphaChannel();
    if (alpha == nullptr) return;
    const double P = 100.0 / (double(yLast) - Y1 + 0.5);
    const std::int32_t k = f == ie32RGB ? 4 : 3;
    const bool keyWhite = MinColor.r != 0;
    for (std::int32_t y = Y1; y <= yLast; ++y) {
        const std::uint8_t* row = Bitmap.GetScanLine(y);
        std::uint8_t* arow = alpha->GetScanLine(y);
        for (std::int32_t x = X1; x < X2; ++x) {
            if (f == ie1g) {
                const bool white = (row[x >> 3] & (0x80u >> (x & 7))) != 0;
                if (white == keyWhite) arow[x] = value;
                continue;
            }
            const std::uint8_t* p = row + std::int64_t{x} * k;
            if (p[0] >= MinColor.b && p[0] <= MaxColor.b && p[1] >= MinColor.g && p[1] <= MaxColor.g &&
                p[2] >= MinColor.r && p[2] <= MaxColor.r)
                arow[x] = value;
        }
        if (OnProgress) OnProgress(Sender, ieTrunc32(P * (double(y) - Y1 + 1)));
    }
    if (f == ie32RGB) Bitmap.SynchronizeRGBA(false, false);
    alpha->SyncFull();
    Bitmap.Changed();
}

}  // namespace ie
