/*
 * Rotates bitmaps by free angles in four ways: three shears, a nearest-pixel map with truncated
 * trigonometry, a bilinear or bicubic filter, and a rounded nearest-pixel map for any format.
 * IERotateEx chooses among them by mode and pixel format, and turns the alpha channel apart from
 * the pixels but by a matching method, so that both end up the same size. Apart from the shears,
 * the sampled methods walk the destination and compute the source position of each pixel, so no
 * holes appear. The in-place rotators build their result in a second bitmap and hand it over
 * through IESwitchImageInto as their last step, so an exception before that leaves the image as it
 * was.
 */
#include "image/proc/ierotation.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "image/buffer/iebits.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iegeometry.h"
#include "image/proc/iebandrunner.h"
#include "image/proc/ieflip.h"
#include "image/proc/ierotate.h"

namespace ie {

namespace {

constexpr double kPi = 3.141592653589793;

void AllocateOrThrow(TIEBitmap& b, std::int32_t w, std::int32_t h, TIEPixelFormat f) {
    if (!b.Allocate(w, h, f)) throw EIEException("Cannot allocate the rotated image");
}

// Reports a value when it differs from the last one (the first always).
struct TDedupProgress {
    // Held by reference, so the event has to outlive this object; the rotators keep it as a local
    // within the call that received the event.
    const TIEProgressEvent& event;
    void* sender;
    std::int32_t last = 0;
    // Tells a first value of 0 from the initial last of 0, which would otherwise be dropped as a
    // repeat.
    bool any = false;
    void Report(std::int32_t p) {
        if (!event) return;
        if (any && p == last) return;
        any = true;
        last = p;
        event(sender, p);
    }
};

// True for 0, for full turns and for negative multiples such as -270 as well; callers still have
// to tell these apart.
bool WholeQuarterTurns(double angle) noexcept { return std::trunc(angle) == angle && std::fmod(angle, 90.0) == 0.0; }

// ---- three shears

// Skew value split into its whole part and 4096-step weights.
struct TSkew {
    // Whole pixels to shift by.
    std::int64_t i;
    // f weighs the previous pixel and g the current one; f + g is 4096.
    std::int32_t f, g;
};
// Callers pass k >= 0, which keeps f in 0..4095. For k = 2.75 the result is i 2, f 3072, g 1024: a
// shift of two pixels, with three quarters of each result taken from the left neighbour.
TSkew SkewOf(double k) noexcept {
    const std::int64_t i = ieTrunc(k);
    const auto f = static_cast<std::int32_t>(ieTrunc((k - static_cast<double>(i)) * 4096.0));
    return {i, f, 4096 - f};
}

// Holds just N bytes with byte alignment, so that Shear can view a scan line as an array of these.
template <int N>
struct TPix {
    std::uint8_t c[N];
};

// Weighted mean of a (by f) and b (by g); the 2048 makes the division round to nearest. With f
// 3072 and g 1024, values 100 and 200 give 514048 / 4096, which is 125.
template <int N>
inline TPix<N> Blend(const TPix<N>& a, const TPix<N>& b, const TSkew& s) noexcept {
    TPix<N> r;
    for (int k = 0; k < N; ++k)
        r.c[k] = ieClampByte((static_cast<std::int64_t>(s.f) * a.c[k] + static_cast<std::int64_t>(s.g) * b.c[k] + 2048) / 4096);
    return r;
}

// A horizontal shear of one row: src's w pixels placed from column
// offset of dst's dw, each blended with its left neighbour by the skew's
// fraction when anti-aliased (the last one with the background too);
// columns outside dst are dropped.
template <int N>
void ShearRow(const TPix<N>* src, std::int32_t w, TPix<N>* dst, std::int64_t dw, std::int64_t offset, const TSkew& k,
              TPix<N> bg, bool AntiAlias) {
    // The first pixel has no left neighbour, so its edge fades into the background.
    TPix<N> prev = bg;
    for (std::int32_t c = 0; c < w; ++c) {
        const std::int64_t col = offset + c;
        // A dropped column does not update prev, so the first column kept after a cut on the left
        // also blends with the background.
        if (col < 0 || col >= dw) continue;
        if (AntiAlias) {
            dst[col] = Blend(prev, src[c], k);
            prev = src[c];
        } else {
            dst[col] = src[c];
        }
    }
    // A fractional shift spreads w pixels over w + 1 columns; this writes the extra one. With f =
    // 0 it would hold plain background, which the caller has already filled in.
    if (AntiAlias && k.f > 0 && offset + w < dw && offset + w >= 0) dst[offset + w] = Blend(prev, bg, k);
}

// The shear rotator on N-byte pixels; dedup selects the 24-bit progress
// rule (changed values only) over the plane rule (every row and column).
template <int N>
void Shear(TIEBitmap& image, double Angle, bool AntiAlias, TPix<N> bg, const TIEProgressEvent& OnProgress,
           void* Sender, bool dedup) {
    // The angle counts in thousandths of a degree; finer digits are cut off, so 0.0004 ends up as
    // no rotation.
    double a1000 = Angle * 1000.0;
    // A huge finite angle can overflow when multiplied by 1000, so whole turns are taken off
    // first.
    if (!std::isfinite(a1000)) a1000 = std::fmod(Angle, 360.0) * 1000.0;
    double d = std::fmod(std::trunc(a1000), 360000.0) / 1000.0;
    // Quarter turns are split off until d lies in -45..45, where the shears stay small. 200.5
    // gives turns 2 and d 20.5; -100 gives turns -1 and d -10.
    std::int32_t turns = 0;
    while (d > 45) d -= 90, ++turns;
    while (d < -45) d += 90, --turns;
    // Needed again in pass 3, when the output bitmap is allocated; empty for formats other than
    // ie8p, which makes the copy loop there do nothing.
    const std::vector<TRGB> palette = image.PixelFormat() == ie8p
                                          ? std::vector<TRGB>(image.PaletteBuffer(), image.PaletteBuffer() + image.PaletteLength())
                                          : std::vector<TRGB>();
    TIEBitmap T;
    T.AssignImage(&image);
    if (T.IsEmpty()) return;
    IERotateQuarterTurns(T, turns);
    // Nothing is left to shear, so the exact turn is the result and no pixel gets blended.
    if (d == 0) {
        IESwitchImageInto(T, image);
        return;
    }
    const double theta = d * kPi / 180.0;
    const std::int32_t W = T.Width(), H = T.Height();
    // A rotation equals a horizontal shear by tan(theta / 2), a vertical one by sin(theta) and the
    // first one again. Only magnitudes are kept here; the sign of theta decides from which end
    // each pass counts its lines.
    const double l = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    const double s = std::fabs(std::sin(theta));
    // Each pass widens the image by its largest shift plus one pixel for the fractional edge. U
    // rows and V columns at either side hold only background and are cut away. 100 x 50 turned by
    // 30 degrees gives W1 114, U 7, Hs 108, V 14, H2 94 and W3 112, against an exact size of about
    // 111.6 x 93.3.
    const std::int32_t W1 = ieRound32(H * l + W + 1);
    const std::int32_t U = ieRound32((W1 - W) * s);
    const std::int32_t Hs = ieRound32(W1 * s + H + 1);
    const std::int32_t V = ieRound32((Hs - H - U) * l);
    const std::int32_t H2 = ieRound32(static_cast<double>(Hs - 2 * U));
    const std::int32_t W3 = ieRound32(H2 * l + W1 - 2 * V + 1);
    // Percent per line over the H rows, W1 columns and H2 rows of the three passes; the last
    // report therefore stays just below 100.
    const double P = 100.0 / (static_cast<double>(H) + W1 + H2);
    TDedupProgress dp{OnProgress, Sender};
    const auto report = [&](double v) {
        const std::int32_t p = ieTrunc32(v);
        if (dedup)
            dp.Report(p);
        else if (OnProgress)
            OnProgress(Sender, p);
    };
    using Px = TPix<N>;
    std::vector<Px> B1, B2;
    try {
        // Both buffers start as background because the passes write only the cells their source
        // pixels reach.
        B1.assign(static_cast<std::size_t>(W1) * H, bg);
        B2.assign(static_cast<std::size_t>(W1) * H2, bg);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for rotation");
    }
    // Pass 1: horizontal shear of T into B1.
    for (std::int32_t r = 0; r < H; ++r) {
        // The skew is never negative: for a negative theta the rows count down from H instead,
        // which leans the shear the other way.
        const TSkew k = SkewOf(theta > 0 ? r * l : (H - r) * l);
        ShearRow(reinterpret_cast<const Px*>(T.GetScanLine(r)), W, B1.data() + static_cast<std::size_t>(r) * W1, W1,
                 k.i, k, bg, AntiAlias);
        report(P * r);
    }
    // Pass 2: vertical shear of B1 into B2.
    for (std::int32_t c = 0; c < W1; ++c) {
        // Runs opposite to the horizontal passes: with a positive theta the leftmost column moves
        // down the most.
        const TSkew k = SkewOf(theta > 0 ? (W1 - c) * s : c * s);
        // Subtracting U moves the cut rows to negative positions, where the loop below drops them.
        const std::int64_t o = k.i - U;
        Px prev = bg;
        // The same steps as ShearRow, but down a column, so neighbours lie W1 cells apart in the
        // buffers.
        for (std::int32_t r = 0; r < H; ++r) {
            const std::int64_t t = r + o;
            if (t < 0 || t >= H2) continue;
            const Px p = B1[static_cast<std::size_t>(r) * W1 + c];
            if (AntiAlias) {
                B2[static_cast<std::size_t>(t) * W1 + c] = Blend(prev, p, k);
                prev = p;
            } else {
                B2[static_cast<std::size_t>(t) * W1 + c] = p;
            }
        }
        if (AntiAlias && k.f > 0 && o + H < H2 && o + H >= 0) B2[static_cast<std::size_t>(o + H) * W1 + c] = Blend(prev, bg, k);
        report(P * (H + c));
    }
    // Swapping with an empty vector releases the memory before the output is allocated; clear()
    // would keep the capacity.
    std::vector<Px>().swap(B1);
    // Pass 3: horizontal shear of B2 into the image.
    TIEBitmap out;
    AllocateOrThrow(out, W3, H2, image.PixelFormat());
    for (std::size_t i = 0; i < palette.size(); ++i) out.SetPalette(static_cast<std::int32_t>(i), palette[i]);
    for (std::int32_t r = 0; r < H2; ++r) {
        Px* dst = reinterpret_cast<Px*>(out.GetScanLine(r));
        // ShearRow leaves uncovered columns alone, so the row has to be background before it runs.
        for (std::int32_t x = 0; x < W3; ++x) dst[x] = bg;
        const TSkew k = SkewOf(theta > 0 ? r * l : (H2 - r) * l);
        const std::int64_t o = k.i - V;
        ShearRow(B2.data() + static_cast<std::size_t>(r) * W1, W1, dst, W3, o, k, bg, AntiAlias);
        report(P * (H + W1 + r));
    }
    IESwitchImageInto(out, image);
}

// ---- truncated-trigonometry nearest rotation (1-bit and 8-bit planes)

// The exact branches: 90, -90/270, 180/-180; 0 for the sampled one.
int ExactBranch(double a) noexcept {
    // The comparison is exact and does not reduce the angle first: 360 or -270 gives 0 and is
    // sampled.
    if (a == 90) return 1;
    if (a == -90 || a == 270) return 2;
    if (a == 180 || a == -180) return 3;
    return 0;
}

// Maps destination pixels back to the source for IERotate1Bit and IERotate8Nearest. Because both
// use the same map, a 1-bit image and its 8-bit alpha of equal size pick the same source
// positions.
struct TNearestMap {
    std::int32_t W2, H2;
    // Column part of the source position, one entry for each of the W2 columns, so x must be in
    // 0..W2-1.
    std::vector<std::int32_t> cx, cy;
    double A, s, c, W, H;
    // Source of destination (x, y).
    void Source(std::int32_t x, std::int32_t y, std::int64_t& sx, std::int64_t& sy) const noexcept {
        // Row part and column part are truncated apart and then added, which can differ from
        // truncating the sum. For 10 x 10 at 45 degrees, destination (0, 0) gives 9.096 and
        // -4.596, so 9 - 4 = 5, where the sum 4.5 would give 4. The result may lie outside the
        // source; callers check the range.
        sx = ieTrunc((y - A) * s + W / 2 - 0.5) + cx[static_cast<std::size_t>(x)];
        sy = ieTrunc((y - A) * c + H / 2 - 0.5) + cy[static_cast<std::size_t>(x)];
    }
};

TNearestMap NearestMap(std::int32_t W, std::int32_t H, double Angle) {
    TNearestMap m;
    // The divisor is minus 180 / pi, so alpha is the angle in radians with its sign reversed.
    const double alpha = Angle / -57.29577951308232;
    // Cosine and sine are cut to four decimals, 0.7071 for 45 degrees. Both the result size and
    // the sampled positions follow from the cut values, so full precision here would change output
    // pixels.
    m.c = static_cast<double>(ieTrunc(std::cos(alpha) * 10000)) / 10000;
    m.s = static_cast<double>(ieTrunc(std::sin(alpha) * 10000)) / 10000;
    m.W = W;
    m.H = H;
    // A turned image is never narrower than a pixel.
    m.W2 = IEMax(1, ieTrunc32(std::fabs(W * m.c) + std::fabs(H * m.s)));
    m.H2 = IEMax(1, ieTrunc32(std::fabs(-W * m.s) + std::fabs(H * m.c)));
    // The centre in pixel indices: 14 rows are numbered 0..13 and have their middle at 6.5.
    m.A = m.H2 / 2.0 - 0.5;
    const double B = m.W2 / 2.0 - 0.5;
    m.cx.resize(static_cast<std::size_t>(m.W2));
    m.cy.resize(static_cast<std::size_t>(m.W2));
    for (std::int32_t x = 0; x < m.W2; ++x) {
        m.cx[static_cast<std::size_t>(x)] = ieTrunc32((x - B) * m.c);
        m.cy[static_cast<std::size_t>(x)] = ieTrunc32(-(x - B) * m.s);
    }
    return m;
}

// Bits run from the most significant down: x = 10 is byte 1, mask 0x20.
inline bool GetBit(const std::uint8_t* row, std::int64_t x) noexcept { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }
// Can only turn a bit on, so the destination rows must be zeroed before drawing.
inline void SetBit(std::uint8_t* row, std::int64_t x) noexcept { row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7)); }

void ClearRows(TIEBitmap& b) {
    for (std::int32_t y = 0; y < b.Height(); ++y) std::memset(b.GetScanLine(y), 0, static_cast<std::size_t>(b.RowLen()));
}

// Exact quarter and half turns of a plane or a 1-bit image.
void ExactTurn(TIEBitmap& b, int branch) {
    // branch must be 1, 2 or 3 as ExactBranch numbers them; with another value dst would stay
    // empty and still be switched into b.
    TIEBitmap dst;
    if (branch == 1) IERotatePlus90(b, dst);
    if (branch == 2) IERotateMinus90(b, dst);
    if (branch == 3) {
        dst.AssignImage(&b);
        // Mirroring in both directions amounts to a half turn.
        IEFlipBitmap(dst, fdHorizontal);
        IEFlipBitmap(dst, fdVertical);
    }
    IESwitchImageInto(dst, b);
}

// ---- filtered rotation

struct TFilterMap {
    std::int32_t W2, H2;
    std::vector<double> xc, xs;  // dx * cos, dx * sin per column
    // cx and cy are the source centre and dcy the vertical centre of the destination; the row
    // terms that go with xc and xs are worked out once per row in RotateFilteredCore.
    double cx, cy, dcy, cosT, sinT;
};

TFilterMap FilterMap(std::int32_t W, std::int32_t H, double Angle) {
    TFilterMap m;
    m.cx = (W - 1) / 2.0;
    m.cy = (H - 1) / 2.0;
    IEGetRotatedSize(W, H, TDPoint{m.cx, m.cy}, Angle, m.W2, m.H2);
    // A very thin image may come out as 0 pixels wide or high; at least one is kept.
    m.W2 = IEMax(1, m.W2);
    m.H2 = IEMax(1, m.H2);
    const double theta = Angle * kPi / 180.0;
    m.cosT = std::cos(theta);
    m.sinT = std::sin(theta);
    // A quarter turn must land every sample on a pixel centre: cos(pi / 2)
    // is not 0 in doubles, which put the positions a hair below the centre,
    // and the bilinear Trunc then came out one level short.
    if (std::fmod(Angle, 90.0) == 0) {
        const double q = std::fmod(Angle, 360.0) / 90.0;  // -3 .. 3, whole
        // fmod keeps the sign, so 4 is added before the remainder: -90 gives q = -1, quarter 3,
        // cosine 0 and sine -1.
        const int quarter = (static_cast<int>(q) + 4) % 4;
        static constexpr double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        m.cosT = kCos[quarter];
        m.sinT = kSin[quarter];
    }
    m.dcy = (m.H2 - 1) / 2.0;
    const double dcx = (m.W2 - 1) / 2.0;
    m.xc.resize(static_cast<std::size_t>(m.W2));
    m.xs.resize(static_cast<std::size_t>(m.W2));
    for (std::int32_t x = 0; x < m.W2; ++x) {
        const double dx = x - dcx;
        m.xc[static_cast<std::size_t>(x)] = dx * m.cosT;
        m.xs[static_cast<std::size_t>(x)] = dx * m.sinT;
    }
    return m;
}

template <int N>
void RotateFilteredCore(TIEBitmap& S, TIEBitmap& D, const TFilterMap& m, const std::uint8_t* bg, TIEAntialiasMode Mode,
                        const TIEProgressEvent* OnProgress, void* Sender) {
    const std::int32_t W = S.Width(), H = S.Height();
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(H));
    // Rows are read at random; a file-held source is read into memory once.
    const bool direct = S.Location() != ieFile;
    const std::size_t rowBytes = static_cast<std::size_t>(W) * N;
    // Must live as long as rows, which points into it when the source is held in a file.
    const std::vector<std::uint8_t> copy = direct ? std::vector<std::uint8_t>() : IERowsInMemory(S, rowBytes);
    for (std::int32_t y = 0; y < H; ++y)
        rows[static_cast<std::size_t>(y)] = direct ? S.GetScanLine(y) : copy.data() + rowBytes * y;
    // Positions outside the source read as the N background bytes, so the image's edges fade into
    // the background without special cases in the filters.
    const auto at = [&](std::int64_t x, std::int64_t y) -> const std::uint8_t* {
        if (x < 0 || x >= W || y < 0 || y >= H) return bg;
        return rows[static_cast<std::size_t>(y)] + x * N;
    };
    TIEAccessGuard dstAccess(D, {iedWrite});
    // Touches no shared state except its own destination row, which lets several threads run it at
    // once.
    const auto row = [&](std::int32_t y) {
        std::uint8_t* d = D.GetScanLine(y);
        const double dy = y - m.dcy;
        const double ys = dy * m.sinT, yc = dy * m.cosT;
        for (std::int32_t x = 0; x < m.W2; ++x) {
            // Rotates the offset from the destination centre back and adds the source centre. At
            // 90 degrees this is sx = cx - dy and sy = cy + dx, a counter-clockwise turn.
            const double sx = m.cx + m.xc[static_cast<std::size_t>(x)] - ys;
            const double sy = m.cy + m.xs[static_cast<std::size_t>(x)] + yc;
            // floor rather than truncation keeps the fractions in 0..1 left of and above the image
            // as well: -0.25 gives x0 = -1 and fx = 0.75.
            const double fx0 = std::floor(sx), fy0 = std::floor(sy);
            const std::int64_t x0 = ieClampToInt<std::int64_t>(fx0), y0 = ieClampToInt<std::int64_t>(fy0);
            const double fx = sx - fx0, fy = sy - fy0;
            std::uint8_t* o = d + static_cast<std::size_t>(x) * N;
            if (Mode == ierBicubic) {
                // Cubic weights for the pixels at -1, 0, 1 and 2 from x0. They add up to 1 for
                // every t; t = 0 gives 0, 1, 0, 0 and so the source pixel itself, t = 0.5 gives
                // -0.125, 0.625, 0.625, -0.125.
                const auto weights = [](double t, double w[4]) {
                    w[0] = -t * (1 - t) * (1 - t);
                    w[1] = 1 - 2 * t * t + t * t * t;
                    w[2] = t + t * t - t * t * t;
                    w[3] = t * t * (t - 1);
                };
                double wx[4], wy[4];
                weights(fx, wx);
                weights(fy, wy);
                for (int ch = 0; ch < N; ++ch) {
                    double sum = 0;
                    for (int j = 0; j < 4; ++j) {
                        double rowSum = 0;
                        for (int i = 0; i < 4; ++i) rowSum += wx[i] * at(x0 - 1 + i, y0 - 1 + j)[ch];
                        sum += wy[j] * rowSum;
                    }
                    // The negative outer weights can push the sum below 0 or above 255 next to
                    // sharp edges, hence the clamp.
                    o[ch] = ieClampByte(ieRound(sum));
                }
            } else {
                // Any mode other than ierBicubic is handled as bilinear.
                const std::uint8_t *p00 = at(x0, y0), *p10 = at(x0 + 1, y0), *p01 = at(x0, y0 + 1),
                                   *p11 = at(x0 + 1, y0 + 1);
                for (int ch = 0; ch < N; ++ch) {
                    const double top = p00[ch] + fx * (p10[ch] - p00[ch]);
                    const double bottom = p01[ch] + fx * (p11[ch] - p01[ch]);
                    // The fraction is cut, not rounded: 10.75 becomes 10.
                    o[ch] = ieClampByte(ieTrunc(top + fy * (bottom - top)));
                }
            }
        }
    };
    const auto report = [&](std::int32_t y) {
        // IERotateFiltered8 passes a null pointer and so runs without progress.
        if (OnProgress != nullptr && *OnProgress) (*OnProgress)(Sender, ieTrunc32(100.0 / m.H2 * y));
    };
    // Destination rows are independent: bands on worker threads when the
    // destination's rows can be written at once.
    const std::int32_t threads = D.Location() != ieFile ? IEGetProcessingThreadCount(m.W2, m.H2) : 1;
    IERunBands(m.H2, threads, row, report, report, report);
}

// Refuses infinities as well as NaN, before a rotator derives sizes or indices from the angle.
void CheckAngle(double Angle) {
    if (!std::isfinite(Angle)) throw EIEException("Rotation angle is not a number");
}

}  // namespace

// Page takes over Result's image but keeps its own alpha flag and event handlers, which are
// therefore read before SwitchTo and put back after it. The black and white values come from
// Result instead.
void IESwitchImageInto(TIEBitmap& Result, TIEBitmap& Page) {
    TIEBitmapNotifyEvent onChanged = Page.OnChanged();
    TIEProgressEvent onProgress = Page.OnProgress();
    const double black = Result.BlackValue(), white = Result.WhiteValue();
    const bool isAlpha = Page.IsAlpha();
    Result.SwitchTo(&Page);
    Page.SetIsAlpha(isAlpha);
    Page.SetOnChanged(std::move(onChanged));
    Page.SetOnProgress(std::move(onProgress));
    Page.SetBlackValue(black);
    Page.SetWhiteValue(white);
}

// Returns the rows packed without padding, so row y starts at rowBytes * y. rowBytes must not
// exceed the length of a scan line in b.
std::vector<std::uint8_t> IERowsInMemory(TIEBitmap& b, std::size_t rowBytes) {
    std::vector<std::uint8_t> all;
    try {
        all.resize(rowBytes * static_cast<std::size_t>(b.Height()));
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for the image's rows");
    }
    for (std::int32_t y = 0; y < b.Height(); ++y) std::memcpy(all.data() + rowBytes * y, b.GetScanLine(y), rowBytes);
    return all;
}

void IERotate24Shear(TIEBitmap& Bitmap, double Angle, bool AntiAlias, TRGB Background,
                     const TIEProgressEvent& OnProgress, void* Sender) {
    CheckAngle(Angle);
    if (Angle == 0) return;
    if (Bitmap.PixelFormat() == ie1g) {
        TProgressRec rec;
        IEMakeProgressRec(rec, Sender, OnProgress, nullptr);
        // A 1-bit image cannot be blended and is sampled instead. Its background is white only if
        // none of the three channels is 0: (255, 255, 0) counts as black.
        IERotate1Bit(Bitmap, Angle, Background.r != 0 && Background.g != 0 && Background.b != 0, rec);
        return;
    }
    // Other formats are left unchanged without an error, so the caller has to pick the format.
    if (Bitmap.PixelFormat() != ie24RGB) return;
    // Pixels are stored blue first.
    TPix<3> bg{{Background.b, Background.g, Background.r}};
    Shear<3>(Bitmap, Angle, AntiAlias, bg, OnProgress, Sender, true);
}

void IERotate8Shear(TIEBitmap& Plane, double Angle, bool AntiAlias, std::uint8_t Background,
                    const TIEProgressEvent& OnProgress, void* Sender) {
    CheckAngle(Angle);
    if (Angle == 0 || (Plane.PixelFormat() != ie8g && Plane.PixelFormat() != ie8p)) return;
    // With dedup false, progress fires for every row and column, so the same percentage can
    // repeat.
    Shear<1>(Plane, Angle, AntiAlias, TPix<1>{{Background}}, OnProgress, Sender, false);
}

void IERotate1Bit(TIEBitmap& Bitmap, double Angle, bool WhiteBackground, TProgressRec& Progress) {
    CheckAngle(Angle);
    if (Bitmap.PixelFormat() != ie1g || Bitmap.IsEmpty()) return;
    if (const int branch = ExactBranch(Angle)) {
        ExactTurn(Bitmap, branch);
        return;
    }
    const std::int32_t W = Bitmap.Width(), H = Bitmap.Height();
    const TNearestMap m = NearestMap(W, H, Angle);
    TIEBitmap dst;
    dst.SetLocation(ieMemory);
    AllocateOrThrow(dst, m.W2, m.H2, ie1g);
    // Background pixels are skipped below unless they are white, so the rows have to start at
    // zero.
    ClearRows(dst);
    // Rounded up to whole bytes: 10 pixels take 2.
    const std::size_t rowBytes = static_cast<std::size_t>((W + 7) / 8);
    const std::vector<std::uint8_t> src = IERowsInMemory(Bitmap, rowBytes);
    // Written into the caller's record, which keeps the value after the call.
    Progress.per1 = 100.0 / m.H2;
    TDedupProgress dp{Progress.fOnProgress, Progress.Sender};
    for (std::int32_t y = 0; y < m.H2; ++y) {
        std::uint8_t* d = dst.GetScanLine(y);
        for (std::int32_t x = 0; x < m.W2; ++x) {
            std::int64_t sx, sy;
            m.Source(x, y, sx, sy);
            if (sx >= 0 && sx < W && sy >= 0 && sy < H) {
                if (GetBit(src.data() + rowBytes * static_cast<std::size_t>(sy), sx)) SetBit(d, x);
            } else if (WhiteBackground) {
                SetBit(d, x);
            }
        }
        dp.Report(ieTrunc32(Progress.per1 * y));
    }
    IESwitchImageInto(dst, Bitmap);
}

void IERotate8Nearest(TIEBitmap& Plane, double Angle, std::uint8_t Background) {
    CheckAngle(Angle);
    const TIEPixelFormat pf = Plane.PixelFormat();
    // Other formats and empty planes are left as they are, without an error.
    if ((pf != ie8g && pf != ie8p) || Plane.IsEmpty()) return;
    if (const int branch = ExactBranch(Angle)) {
        ExactTurn(Plane, branch);
        return;
    }
    const std::int32_t W = Plane.Width(), H = Plane.Height();
    const TNearestMap m = NearestMap(W, H, Angle);
    TIEBitmap dst;
    dst.SetLocation(ieMemory);
    AllocateOrThrow(dst, m.W2, m.H2, pf);
    Plane.CopyPaletteTo(&dst);
    const std::vector<std::uint8_t> src = IERowsInMemory(Plane, static_cast<std::size_t>(W));
    for (std::int32_t y = 0; y < m.H2; ++y) {
        std::uint8_t* d = dst.GetScanLine(y);
        for (std::int32_t x = 0; x < m.W2; ++x) {
            std::int64_t sx, sy;
            m.Source(x, y, sx, sy);
            // Source positions outside the plane take the background value.
            d[x] = (sx >= 0 && sx < W && sy >= 0 && sy < H) ? src[static_cast<std::size_t>(sy) * W + sx] : Background;
        }
    }
    IESwitchImageInto(dst, Plane);
}

void IERotateFiltered24(TIEBitmap& Source, TIEBitmap& Dest, double Angle, TColor BackgroundColor,
                        TIEAntialiasMode Mode, const TIEProgressEvent& OnProgress, void* Sender) {
    CheckAngle(Angle);
    // Dest is left untouched here; the in-place variants recognise this case by their temporary
    // still being empty.
    if (Source.IsEmpty()) return;
    const TFilterMap m = FilterMap(Source.Width(), Source.Height(), Angle);
    // Dest is allocated before Source is read, so the two must be different bitmaps.
    AllocateOrThrow(Dest, m.W2, m.H2, ie24RGB);
    const TRGB c = IEColorToRGB(BackgroundColor);
    const std::uint8_t bg[3] = {c.b, c.g, c.r};
    RotateFilteredCore<3>(Source, Dest, m, bg, Mode, &OnProgress, Sender);
}

void IERotateFiltered8(TIEBitmap& Source, TIEBitmap& Dest, double Angle, std::uint8_t Background,
                       TIEAntialiasMode Mode) {
    CheckAngle(Angle);
    if (Source.IsEmpty()) return;
    const TFilterMap m = FilterMap(Source.Width(), Source.Height(), Angle);
    AllocateOrThrow(Dest, m.W2, m.H2, Source.PixelFormat());
    RotateFilteredCore<1>(Source, Dest, m, &Background, Mode, nullptr, nullptr);
}

void IERotateFiltered(TIEBitmap& Source, TIEBitmap& Dest, double Angle, TColor BackgroundColor,
                      TIEAntialiasMode Mode, const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEPixelFormat pf = Source.PixelFormat();
    if (pf == ie8p || pf == ie8g) {
        // For 8-bit images only the lowest byte of the colour is used, as the raw pixel value.
        IERotateFiltered8(Source, Dest, Angle, static_cast<std::uint8_t>(BackgroundColor), Mode);
    } else if (pf == ie24RGB) {
        IERotateFiltered24(Source, Dest, Angle, BackgroundColor, Mode, OnProgress, Sender);
    } else {
        // Remaining formats are filtered through a 24-bit copy, so Dest becomes ie24RGB whatever
        // the source was.
        TIEBitmap copy(Source.Width(), Source.Height(), ie24RGB);
        if (copy.IsEmpty()) throw EIEException("Cannot allocate the rotated image");
        copy.CopyAndConvertFormat(&Source);
        copy.RemoveAlphaChannel();
        IERotateFiltered24(copy, Dest, Angle, BackgroundColor, Mode, OnProgress, Sender);
    }
}

void IERotateFilteredInPlace(TIEBitmap& Bitmap, double Angle, TColor BackgroundColor, TIEAntialiasMode Mode,
                             const TIEProgressEvent& OnProgress, void* Sender) {
    TIEBitmap t;
    IERotateFiltered(Bitmap, t, Angle, BackgroundColor, Mode, OnProgress, Sender);
    // An empty t means the source was empty, and Bitmap is kept.
    if (!t.IsEmpty()) IESwitchImageInto(t, Bitmap);
}

void IERotateFilteredAlphaInPlace(TIEBitmap& Plane, double Angle, std::uint8_t Background, TIEAntialiasMode Mode) {
    TIEBitmap t;
    IERotateFiltered8(Plane, t, Angle, Background, Mode);
    if (t.IsEmpty()) return;
    IESwitchImageInto(t, Plane);
}

void IERotateGeneric(TIEBitmap& Bitmap, double Angle, TColor BackgroundColor, const TIEProgressEvent& OnProgress,
                     void* Sender) {
    CheckAngle(Angle);
    if (Bitmap.IsEmpty()) return;
    const TIEPixelFormat pf = Bitmap.PixelFormat();
    if (WholeQuarterTurns(Angle)) {
        // Reduces the angle to less than one turn but keeps its sign, so each direction is
        // compared twice: 450 gives 90, and -270 is the same turn as 90.
        const double q = std::fmod(std::trunc(Angle), 360.0);
        if (q == 90 || q == -270) ExactTurn(Bitmap, 1);
        else if (q == 270 || q == -90) ExactTurn(Bitmap, 2);
        else if (q == 180 || q == -180) ExactTurn(Bitmap, 3);
        // Full turns match none of the cases and leave the image unchanged.
        return;
    }
    const std::int32_t W = Bitmap.Width(), H = Bitmap.Height();
    const double theta = Angle * kPi / 180.0;
    const std::int32_t W2 = IEMax(1, ieRound32(std::fabs(W * std::cos(theta)) + std::fabs(H * std::sin(theta))));
    const std::int32_t H2 = IEMax(1, ieRound32(std::fabs(W * std::sin(theta)) + std::fabs(H * std::cos(theta))));
    // Whole bytes per pixel, 6 for a 48-bit format; 0 marks a 1-bit image, which is copied bit by
    // bit.
    const std::int32_t k = Bitmap.BitCount() / 8;
    TIEBitmap dst;
    AllocateOrThrow(dst, W2, H2, pf);
    Bitmap.CopyPaletteTo(&dst);
    // A 1-bit result starts at zero whatever BackgroundColor says; other formats are filled with
    // that colour.
    if (k > 0)
        dst.Fill(static_cast<double>(BackgroundColor));
    else
        ClearRows(dst);
    // The pointers from GetRow are used until the last destination row is done, so FreeRow follows
    // only after the loop and before the image is switched.
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(H));
    for (std::int32_t y = 0; y < H; ++y) rows[static_cast<std::size_t>(y)] = Bitmap.GetRow(y);
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, dcx = (W2 - 1) / 2.0, dcy = (H2 - 1) / 2.0;
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    std::vector<double> xc(static_cast<std::size_t>(W2)), xs(static_cast<std::size_t>(W2));
    for (std::int32_t x = 0; x < W2; ++x) {
        xc[static_cast<std::size_t>(x)] = (x - dcx) * cosT;
        xs[static_cast<std::size_t>(x)] = (x - dcx) * sinT;
    }
    TDedupProgress dp{OnProgress, Sender};
    for (std::int32_t y = 0; y < H2; ++y) {
        std::uint8_t* d = dst.GetScanLine(y);
        const double dy = y - dcy;
        for (std::int32_t x = 0; x < W2; ++x) {
            // Rounds to the nearest source pixel, where the map for 1-bit and 8-bit planes
            // truncates.
            const std::int64_t sx = ieRound(cx + xc[static_cast<std::size_t>(x)] - dy * sinT);
            const std::int64_t sy = ieRound(cy + xs[static_cast<std::size_t>(x)] + dy * cosT);
            // The destination already holds the background, so nothing needs writing.
            if (sx < 0 || sx >= W || sy < 0 || sy >= H) continue;
            const std::uint8_t* s = rows[static_cast<std::size_t>(sy)];
            if (k == 0) {
                if (GetBit(s, sx)) SetBit(d, x);
            } else {
                std::memcpy(d + static_cast<std::size_t>(x) * k, s + sx * k, static_cast<std::size_t>(k));
            }
        }
        dp.Report(ieTrunc32(100.0 / H2 * y));
    }
    for (std::int32_t y = 0; y < H; ++y) Bitmap.FreeRow(y);
    IESwitchImageInto(dst, Bitmap);
}

void IERotateEx(TIEBitmap& Bitmap, double Angle, TIEAntialiasMode Mode, TColor BackgroundColor,
                const TIEProgressEvent& OnProgress, void* Sender) {
    CheckAngle(Angle);
    if (Angle == 0 || Bitmap.IsEmpty()) return;
    const TIEPixelFormat pf = Bitmap.PixelFormat();
    std::unique_ptr<TIEBitmap> alpha;
    // Taken off so that it can be turned by itself, with 0 as the value of the newly uncovered
    // corners.
    if (Bitmap.HasAlphaChannel()) alpha = Bitmap.DetachAlphaChannel(false);
    try {
        // Shears serve 24-bit images for whole quarter turns and ierFast; a 1-bit image comes here
        // in any mode but ierNone and is sampled by IERotate1Bit. Other 24-bit cases are filtered,
        // and what remains, such as 8-bit images or ierNone, goes to IERotateGeneric.
        if (Mode != ierNone && (pf == ie24RGB || pf == ie1g) && (WholeQuarterTurns(Angle) || Mode == ierFast || pf == ie1g)) {
            IERotate24Shear(Bitmap, Angle, true, IEColorToRGB(BackgroundColor), OnProgress, Sender);
            if (alpha && pf == ie1g)
                IERotate8Nearest(*alpha, Angle, 0);
            else if (alpha)
                IERotate8Shear(*alpha, Angle, true, 0, OnProgress, Sender);
        } else if (Mode != ierNone && pf == ie24RGB) {
            IERotateFilteredInPlace(Bitmap, Angle, BackgroundColor, Mode, OnProgress, Sender);
            // Same angle and mode as the pixels, so that the alpha keeps matching them in size and
            // position.
            if (alpha) IERotateFilteredAlphaInPlace(*alpha, Angle, 0, Mode);
        } else {
            IERotateGeneric(Bitmap, Angle, BackgroundColor, OnProgress, Sender);
            if (alpha) IERotateGeneric(*alpha, Angle, 0);
        }
    } catch (...) {
        // The image is unchanged on the failing paths (each rotator switches
        // its result in only at the end); its alpha channel goes back too.
        if (alpha) Bitmap.ReplaceAlphaChannel(std::move(alpha));
        throw;
    }
    if (alpha) {
        alpha->SetIsAlpha(true);
        alpha->SyncFull();
        Bitmap.ReplaceAlphaChannel(std::move(alpha));
    }
    // Comes after the alpha is attached again, so the change is announced once, for the finished
    // image.
    Bitmap.Changed();
}

}  // namespace ie
