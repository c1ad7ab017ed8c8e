// TIEBitmap: drawing one image onto an ie24RGB image (clipping, position
// tables, one kernel per source layout, display adjustments, blend
// operations, transparency, opacity and alpha) and the alpha merge.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iemask.h"
#include "image/buffer/iepixelconv.h"
#include "image/buffer/ierenderhooks.h"
#include "image/buffer/ievirtualbitmaps.h"

namespace ie {

namespace {
using pixelconv::Load;
using pixelconv::Store;

// One set of function pointers serves all bitmaps in the program. RenderResampled and
// MergeWithAlpha test the entry they are about to call against nullptr and throw EIEException when
// it is absent, so drawing without resampling works with nothing installed.
TIERenderResamplers gResamplers;

// Stands for "no update rectangle": the run starts from plus and minus this value and is then cut
// down to the drawn area and the destination.
constexpr std::int32_t kNoUpdateLimit = 2147483646;

// What every kernel needs to know about one call.
struct RenderCtx {
    // Borrowed pointers: src is the bitmap being drawn and mask belongs to it, so the context must
    // not outlive the render call.
    TIEBitmap* src = nullptr;
    TIEMask* mask = nullptr;  // nullptr when absent or empty
    TIERenderOperation op = ielNormal;
    // Indexed by the alpha byte, with Transparency and Opacity already folded in, so a kernel
    // needs one lookup per pixel.
    std::array<std::uint8_t, 256> w{};  // weight by alpha byte
    bool adjust = false;                 // the format's adjustments change something
    // 8-bit adjusted samples (offsets, contrast, black/white) of red, green
    // and blue, and the same without the black/white stretch.
    std::array<std::array<std::uint8_t, 256>, 3> lut{}, lutNoBW{};
    std::array<std::uint8_t, 256> lutBW{};  // black/white stretch alone
    std::array<std::int32_t, 3> offset{};   // red, green, blue
    double contrastFactor = 1;
    // Kept as doubles because ie32f images compare them with fractional samples, while the 8-bit
    // and 16-bit stretches truncate them first.
    double black = 0, white = 0;
    bool bw = false, offsets = false, contrast = false;
    std::span<const TRGB> palette;
};

// Limits v to black..white and spreads that range over 0..255. With black 50 and white 200, v =
// 125 gives 75 / 150 * 255 = 127.5, stored as 127. Callers must check c.bw first, since equal
// limits would divide by zero.
std::uint8_t stretch8(std::int64_t v, const RenderCtx& c) noexcept {
    const std::int64_t B = ieTrunc(c.black), W = ieTrunc(c.white);
    v = std::min(std::max(v, B), W);
    return ieClampByte(ieTrunc((v - B) / (c.white - c.black) * 255));
}

// Works out the adjustments once per draw so that the kernels for 8-bit samples only look values
// up. The flags set here are what each layout's active() tests.
void buildLuts(RenderCtx& c, TIEBitmap& s) {
    const std::int32_t contrast = s.Contrast();
    // Negative contrast follows a square root and positive contrast is linear: -25 gives 1 - 5 /
    // 10 = 0.5, -100 gives 0, and 10 gives 2. Widening before the negation keeps the lowest 32-bit
    // value from overflowing.
    const double f = contrast < 0 ? 1 - std::sqrt(double(-std::int64_t{contrast})) / 10 : contrast / 10.0 + 1;
    // The factor in 16.16 fixed point, so the table loop can stay in integers.
    const std::int64_t k = ieTrunc(f * 65536);
    c.contrastFactor = f;
    c.black = s.BlackValue();
    c.white = s.WhiteValue();
    // Equal limits, such as both 0, switch the stretch off; this also guards the divisions by
    // white - black.
    c.bw = c.white != c.black;
    c.contrast = contrast != 0;
    c.offset = {s.GetChannelOffset(0), s.GetChannelOffset(1), s.GetChannelOffset(2)};
    c.offsets = s.EnableChannelOffset() && (c.offset[0] != 0 || c.offset[1] != 0 || c.offset[2] != 0);
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v) {
            // Contrast turns around 128, which stays put when the offset is 0. At factor 2, k is
            // 131072 and a sample of 150 becomes (150 - 128) * 2 + 128 = 172. The 64-bit product
            // leaves room for large offsets and factors.
            const std::uint8_t a = ieClampByte((std::int64_t{v} + c.offset[static_cast<std::size_t>(ch)] - 128) * k / 65536 + 128);
            c.lutNoBW[static_cast<std::size_t>(ch)][static_cast<std::size_t>(v)] = a;
            // The stretch comes after offset and contrast here, so the black and white limits
            // apply to the already adjusted sample.
            c.lut[static_cast<std::size_t>(ch)][static_cast<std::size_t>(v)] = c.bw ? stretch8(a, c) : a;
        }
    // Without a stretch this table is the identity, so a lookup in it is harmless whatever c.bw
    // says.
    for (int v = 0; v < 256; ++v) c.lutBW[static_cast<std::size_t>(v)] = c.bw ? stretch8(v, c) : static_cast<std::uint8_t>(v);
}

// --- Pixel layouts. get: the colour of source pixel sx of a row;
// adjusted: the same through the display adjustments the layout honours.

TRGB lutPixel(const std::array<std::array<std::uint8_t, 256>, 3>& l, TRGB p) noexcept {
    // Tables are ordered red, green, blue, while the pixel is built blue first; hence index 2 for
    // b and 0 for r.
    return TRGB{l[2][p.b], l[1][p.g], l[0][p.r]};
}

// The three constants steer kernel(): kOp lets the blend operation run, kMask makes the adjustment
// mask count, and kReuse permits copying a finished row when the next one has the same source row.
// This layout honours offset, contrast and stretch together through c.lut.
struct Px24 {
    static constexpr bool kOp = true, kMask = true, kReuse = true;
    static bool active(const RenderCtx& c, bool) { return c.offsets || c.contrast || c.bw; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) { return Load<TRGB>(r + 3 * IESize(sx)); }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t sy, const RenderCtx& c, bool) {
        return lutPixel(c.lut, get(r, sx, sy, c));
    }
};

// Black and white limits play no part in this layout: active() ignores c.bw and the lookup uses
// the tables without the stretch. Pixels are four bytes apart, but only the three colour bytes are
// loaded; the fourth does not affect the weight.
struct Px32 {
    static constexpr bool kOp = true, kMask = false, kReuse = true;
    static bool active(const RenderCtx& c, bool) { return c.offsets || c.contrast; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) { return Load<TRGB>(r + 4 * IESize(sx)); }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t sy, const RenderCtx& c, bool) {
        return lutPixel(c.lutNoBW, get(r, sx, sy, c));
    }
};

// Works from the full 16-bit samples, so it computes each adjustment instead of using the 8-bit
// tables. The black/white stretch takes part in opaque draws only.
struct Px48 {
    static constexpr bool kOp = true, kMask = true, kReuse = false;
    static bool active(const RenderCtx& c, bool blended) { return c.offsets || c.contrast || (c.bw && !blended); }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) {
        const auto p = Load<TRGB48>(r + 6 * IESize(sx));
        // Without adjustments the high byte is the result: 0x80FF becomes 0x80, with no rounding.
        return TRGB{static_cast<std::uint8_t>(p.b >> 8), static_cast<std::uint8_t>(p.g >> 8), static_cast<std::uint8_t>(p.r >> 8)};
    }
    // The stretch runs before offset and contrast, the reverse of the 8-bit tables. With black 0,
    // white 32768 and no other change, v = 16384 becomes 32767 on the 0..65535 scale, and its high
    // byte is 127.
    static std::uint8_t sample(std::int64_t v, int ch, const RenderCtx& c, bool blended) {
        if (c.bw && !blended) {
            const std::int64_t B = ieTrunc(c.black), W = ieTrunc(c.white);
            v = ieTrunc((std::min(std::max(v, B), W) - B) / (c.white - c.black) * 65535);
        }
        // Contrast pivots on 32768, the middle of the 16-bit range. The value can leave that range
        // in either direction, so it is clamped after the shift down to 8 bits.
        const std::int64_t t = ieTrunc((v + c.offset[static_cast<std::size_t>(ch)] - 32768) * c.contrastFactor + 32768);
        return ieClampByte(t >> 8);
    }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx& c, bool blended) {
        const auto p = Load<TRGB48>(r + 6 * IESize(sx));
        return TRGB{sample(p.b, 2, c, blended), sample(p.g, 1, c, blended), sample(p.r, 0, c, blended)};
    }
};

TRGB gray(std::uint8_t g) noexcept { return TRGB{g, g, g}; }

// Gray layouts honour the black/white stretch but neither channel offsets, contrast nor the blend
// operation.
struct Px8g {
    static constexpr bool kOp = false, kMask = true, kReuse = false;
    static bool active(const RenderCtx& c, bool) { return c.bw; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) { return gray(r[sx]); }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx& c, bool) {
        return gray(c.lutBW[r[sx]]);
    }
};

// The limits are compared with the full 16-bit sample, so they are on the 0..65535 scale here,
// unlike for ie8g.
struct Px16g {
    static constexpr bool kOp = false, kMask = true, kReuse = false;
    static bool active(const RenderCtx& c, bool) { return c.bw; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) {
        return gray(static_cast<std::uint8_t>(Load<std::uint16_t>(r + 2 * IESize(sx)) >> 8));
    }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx& c, bool) {
        // With black 0 and white 65535, a sample of 32768 comes out as 127; stretch8 does the
        // reduction to 8 bits, so no separate shift is needed.
        return gray(stretch8(Load<std::uint16_t>(r + 2 * IESize(sx)), c));
    }
};

// Samples from 0 to 1 map to 0..255 and anything outside is cut to the nearer end, so 0.5 gives
// 127.
struct Px32f {
    static constexpr bool kOp = false, kMask = true, kReuse = false;
    static bool active(const RenderCtx& c, bool) { return c.bw; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) {
        const float v = Load<float>(r + 4 * IESize(sx));
        if (!(v >= 0)) return gray(0);  // below 0, or not a number
        if (v > 1) return gray(255);
        return gray(ieClampByte(ieTrunc(v * 255.0)));
    }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx& c, bool) {
        // The limits are used untruncated, because useful ones lie between 0 and 1. With black 0.2
        // and white 0.6, a sample of 0.3 is a quarter of the way and gives 63.
        const double v = std::min(std::max(double(Load<float>(r + 4 * IESize(sx))), c.black), c.white);
        return gray(ieClampByte(ieTrunc((v - c.black) / (c.white - c.black) * 255)));
    }
};

struct Px1g {
    static constexpr bool kOp = false, kMask = false, kReuse = true;
    static bool active(const RenderCtx&, bool) { return false; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) {
        // The leftmost pixel sits in the highest bit: pixel 10 is in byte 1 under mask 0x20. A set
        // bit is drawn white and a clear one black, without consulting a palette.
        return gray((r[sx >> 3] & (0x80u >> (sx & 7))) ? 255 : 0);
    }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t sy, const RenderCtx& c, bool) { return get(r, sx, sy, c); }
};

// A palette may hold fewer than 256 entries, so an index past its end yields a default TRGB
// instead of reading beyond the span.
struct Px8p {
    static constexpr bool kOp = false, kMask = false, kReuse = false;
    static bool active(const RenderCtx&, bool) { return false; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx& c) {
        const std::size_t i = r[sx];
        return i < c.palette.size() ? c.palette[i] : TRGB{};
    }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t sy, const RenderCtx& c, bool) { return get(r, sx, sy, c); }
};

struct PxLab {
    static constexpr bool kOp = false, kMask = false, kReuse = false;
    static bool active(const RenderCtx&, bool) { return false; }
    static TRGB get(const std::uint8_t* r, std::int32_t sx, std::int32_t, const RenderCtx&) {
        return IECIELabToRGB(Load<TCIELab>(r + 3 * IESize(sx)));
    }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t sy, const RenderCtx& c, bool) { return get(r, sx, sy, c); }
};

// A virtual source: every pixel comes from its pixel event.
struct PxVirtual {
    static constexpr bool kOp = true, kMask = false, kReuse = false;
    static bool active(const RenderCtx& c, bool) { return c.offsets || c.contrast; }
    static TRGB get(const std::uint8_t*, std::int32_t sx, std::int32_t sy, const RenderCtx& c) {
        // The pixel starts out as a default TRGB, so it has a defined value even when the event
        // leaves it alone. dispatch() checks that an event is assigned before this kernel runs.
        TRGB p{};
        c.src->OnRenderVirtualPixel()(c.src, sx, sy, &p);
        return p;
    }
    static TRGB adjusted(const std::uint8_t* r, std::int32_t sx, std::int32_t sy, const RenderCtx& c, bool) {
        return lutPixel(c.lutNoBW, get(r, sx, sy, c));
    }
};

// The destination run and the source position of each of its columns/rows.
struct Run {
    // Ties the destination rectangle to the tables built for it. Column x reads source column
    // xlut[x - x1] and row y reads source row ylut[y - y1]; both bounds are inclusive. The
    // pointers are borrowed and must stay valid until the kernel returns.
    TIEBitmap* dst = nullptr;
    // Null means no per-pixel alpha; a blended draw then uses the weight for alpha 255 on every
    // pixel.
    TIEBitmap* alpha = nullptr;  // source alpha when it takes part
    const std::int32_t* xlut = nullptr;
    const std::int32_t* ylut = nullptr;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool reuse = false;  // solid background over a destination whose rows stay put
};

// Moves each channel w/256 of the way to the new colour: from 100 towards 200 with w = 128 adds
// 12800 >> 8 = 50, giving 150. As w ends at 255, the highest weight takes 0 towards 255 as far as
// 254; opaque draws store the colour directly instead.
inline void mix(std::uint8_t* d, TRGB t, int w) noexcept {
    d[0] = static_cast<std::uint8_t>(d[0] + (((t.b - d[0]) * w) >> 8));
    d[1] = static_cast<std::uint8_t>(d[1] + (((t.g - d[1]) * w) >> 8));
    d[2] = static_cast<std::uint8_t>(d[2] + (((t.r - d[2]) * w) >> 8));
}

// Draws the run for one layout. Per pixel it looks up the source position, finds the weight,
// fetches the colour with or without adjustments, applies the operation against the destination,
// then mixes or stores. Blended is a template parameter so that opaque draws carry no weight
// lookups.
template <class Px, bool Blended>
void kernel(const Run& run, const RenderCtx& c) {
    // Decided once per draw: without an effective adjustment the plain get() is used for every
    // pixel.
    const bool adjust = Px::active(c, Blended);
    const bool useOp = Px::kOp && c.op != ielNormal;
    const bool reuse = run.reuse && Px::kReuse;
    constexpr bool isVirtual = std::is_same_v<Px, PxVirtual>;
    const IESize rowLen = run.dst->RowLen();
    // The last destination row finished, kept as a raw pointer while further rows are fetched.
    // That is why run.reuse demands a destination whose rows do not move.
    std::uint8_t* prev = nullptr;
    for (std::int32_t y = run.y1; y <= run.y2; ++y) {
        const std::int32_t i = y - run.y1;
        const std::int32_t sy = run.ylut[i];
        std::uint8_t* drow = run.dst->GetScanLine(y);
        if (drow == nullptr) continue;
        // When enlarging, neighbouring rows often share a source row, and the finished one is
        // copied. The copy covers the full row length, including columns outside x1..x2, which is
        // why the solid background is a condition. Testing prev first also keeps ylut[i - 1] from
        // being read at i = 0.
        if (reuse && prev != nullptr && sy == run.ylut[i - 1]) {
            std::memcpy(drow, prev, static_cast<std::size_t>(rowLen));
            prev = drow;
            continue;
        }
        const std::uint8_t* srow = nullptr;
        // A virtual source has no row to fetch; srow stays null and PxVirtual does not touch it.
        if constexpr (!isVirtual) {
            srow = c.src->GetScanLine(sy);
            if (srow == nullptr) continue;
        }
        const std::uint8_t* arow = nullptr;
        if (Blended && run.alpha != nullptr) {
            arow = run.alpha->GetScanLine(sy);
            // A null alpha row here means the plane has no data for this row, which must not be
            // confused with having no plane at all, so the row is skipped.
            if (arow == nullptr) continue;
        }
        for (std::int32_t x = run.x1; x <= run.x2; ++x) {
            const std::int32_t sx = run.xlut[x - run.x1];
            int w = 255;
            if constexpr (Blended) {
                w = c.w[arow != nullptr ? arow[sx] : 255];
                // Zero weight leaves the destination byte for byte as it was and saves fetching
                // the colour, which for a virtual source means a call of its event.
                if (w == 0) continue;
            }
            std::uint8_t* d = drow + 3 * IESize(x);
            // Pixels outside the mask are still drawn, but with their plain colour: both the
            // adjustments and the blend operation are held back there. The mask is tested in
            // source coordinates.
            const bool inMask = !Px::kMask || c.mask == nullptr || c.mask->IsPointInside(sx, sy);
            TRGB t = adjust && inMask ? Px::adjusted(srow, sx, sy, c, Blended) : Px::get(srow, sx, sy, c);
            if (useOp && inMask) {
                // IEBlendPixel leaves its result in the second pixel, so a copy of the destination
                // goes in and comes back as the colour to draw. Weighting happens afterwards,
                // against the untouched destination.
                TRGB under = Load<TRGB>(d);
                IEBlendPixel(&t, &under, c.op, y);
                t = under;
            }
            if constexpr (Blended)
                mix(d, t, w);
            else
                Store(d, t);
        }
        prev = drow;
    }
}

// CMYK rows are converted as runs, through the installed CMYK transforms
// when there are any.
void kernelCMYK(const Run& run, const RenderCtx& c, bool blended) {
    // Unlike the pixel kernels, this path applies no display adjustments, mask or blend operation.
    // It gathers the source pixels of one row into a contiguous buffer, because scaling can repeat
    // or skip columns, and converts them in one call.
    const std::int32_t n = run.x2 - run.x1 + 1;
    std::vector<TCMYK> gathered(static_cast<std::size_t>(n));
    // Left empty for opaque draws, where a null pointer is passed on in place of weights.
    std::vector<std::int32_t> weights(blended ? static_cast<std::size_t>(n) : 0);
    for (std::int32_t y = run.y1; y <= run.y2; ++y) {
        const std::int32_t sy = run.ylut[y - run.y1];
        const std::uint8_t* srow = c.src->GetScanLine(sy);
        if (srow == nullptr) continue;
        for (std::int32_t j = 0; j < n; ++j)
            gathered[static_cast<std::size_t>(j)] = Load<TCMYK>(srow + 4 * IESize(run.xlut[j]));
        if (blended) {
            const std::uint8_t* arow = run.alpha != nullptr ? run.alpha->GetScanLine(sy) : nullptr;
            if (run.alpha != nullptr && arow == nullptr) continue;
            // The byte weight is scaled up by 1024 for the row converter: 128 becomes 131072 and
            // 255 becomes 261120.
            for (std::int32_t j = 0; j < n; ++j)
                weights[static_cast<std::size_t>(j)] = c.w[arow != nullptr ? arow[run.xlut[j]] : 255] * 1024;
        }
        std::uint8_t* drow = run.dst->GetScanLine(y);
        if (drow == nullptr) continue;
        IECMYKRowToRGB(gathered.data(), reinterpret_cast<TRGB*>(drow + 3 * IESize(run.x1)), n,
                       blended ? weights.data() : nullptr);
    }
}

// Turns the run-time flag into the template parameter, so each layout gets one opaque and one
// blended loop.
template <class Px>
void runKernel(const Run& run, const RenderCtx& c, bool blended) {
    if (blended)
        kernel<Px, true>(run, c);
    else
        kernel<Px, false>(run, c);
}

void dispatch(TIEBitmap& src, const Run& run, const RenderCtx& c, bool blended, std::int32_t transparency,
              double opacity) {
    // Views hand out whole rows of their own; only other virtual images are
    // asked pixel by pixel.
    const bool rowView = dynamic_cast<TIEVirtualRotatedBitmap*>(&src) != nullptr ||
                         dynamic_cast<TIEVirtualClippedBitmap*>(&src) != nullptr;
    // Everything else, including a virtual image in another format, goes through GetScanLine in
    // the switch below.
    const bool isVirtual = src.IsVirtual() && src.PixelFormat() == ie24RGB && !rowView;
    if (isVirtual) {
        // The provider draws first and receives the run, the tables and the blend settings itself.
        // The pixel event is tested separately, so with both present its kernel draws over the
        // provider's output. Opaque draws pass the neutral values 255 and 1.0.
        if (TIEVirtualBitmapProvider* p = src.VirtualBitmapProvider())
            p->Render(&src, run.dst, run.dst->Width(), run.dst->Height(), run.x1, run.y1, run.x2, run.y2, run.xlut,
                      run.ylut, blended ? transparency : 255, c.op, blended ? opacity : 1.0);
        if (src.OnRenderVirtualPixel()) runKernel<PxVirtual>(run, c, blended);
        return;
    }
    switch (src.PixelFormat()) {
        case ie24RGB: runKernel<Px24>(run, c, blended); break;
        case ie32RGB: runKernel<Px32>(run, c, blended); break;
        case ie48RGB: runKernel<Px48>(run, c, blended); break;
        case ie8g: runKernel<Px8g>(run, c, blended); break;
        case ie16g: runKernel<Px16g>(run, c, blended); break;
        case ie32f: runKernel<Px32f>(run, c, blended); break;
        case ie1g: runKernel<Px1g>(run, c, blended); break;
        case ie8p:
            // Without a palette there are no colours to show, so the destination is left as it is.
            if (!c.palette.empty()) runKernel<Px8p>(run, c, blended);
            break;
        case ieCIELab: runKernel<PxLab>(run, c, blended); break;
        case ieCMYK: kernelCMYK(run, c, blended); break;
        default: break;
    }
}

// Source position tables of the run: handed in (entry 0 at xDst/yDst) or
// built here. Handed-in entries outside the source shorten the run.
struct Tables {
    // Owns the arrays that Run points into, so it has to stay alive, and unresized, until
    // dispatch() has returned.
    std::vector<std::int32_t> x, y;
};

// Pixels First .. First + Count - 1 of a 1-bit row as 24-bit black (0) and
// white (255).
void IESpreadBitsTo24(const std::uint8_t* Row, std::int64_t First, std::uint8_t* Dest, std::int64_t Count) {
    // Built on the first call and then shared: 256 entries of 24 bytes, each holding the eight
    // pixels of one source byte.
    static const auto kSpread = [] {
        std::array<std::array<std::uint8_t, 24>, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k) {
                const std::uint8_t c = (v & (0x80 >> k)) ? 255 : 0;
                t[v][3 * k] = t[v][3 * k + 1] = t[v][3 * k + 2] = c;
            }
        return t;
    }();
    std::int64_t i = 0;
    // Handles one pixel, for the ends of the run that do not fill a source byte.
    const auto one = [&](std::int64_t k) {
        const std::int64_t sx = First + k;
        const std::uint8_t c = (Row[sx >> 3] & (0x80u >> (sx & 7))) ? 255 : 0;
        Dest[3 * k] = Dest[3 * k + 1] = Dest[3 * k + 2] = c;
    };
    // Single pixels lead up to a byte boundary, whole bytes follow, and single pixels finish. With
    // First = 5 and Count = 20, pixels 0 to 2 go one by one, 3 to 18 as two bytes, and 19 alone.
    for (; i < Count && ((First + i) & 7) != 0; ++i) one(i);
    for (; i + 8 <= Count; i += 8) std::memcpy(Dest + 3 * i, kSpread[Row[(First + i) >> 3]].data(), 24);
    for (; i < Count; ++i) one(i);
}

// Clips one axis of a render: the destination run pd..pd+sd and the
// source run ps..ps+ss, z source pixels a destination pixel, to both sizes.
void ClipAxis(std::int64_t& pd, std::int64_t& sd, std::int64_t& ps, std::int64_t& ss, double z, std::int64_t DSize,
              std::int64_t SSize) {
    // A start left of or above the destination moves to 0, and the source start moves by the same
    // distance in source pixels. With pd = -10, sd = 100, ss = 200 and z = 2, the runs become
    // 0..90 and 20 further into the source, 180 long.
    if (pd < 0) {
        const std::int64_t d = -pd;
        pd = 0;
        sd -= d;
        const std::int64_t v = ieRound(d * z);
        ps += v;
        ss -= v;
    }
    // The far end is cut without moving either start. Truncating d * z cuts the source by no more
    // than the exact amount, so a partly used source pixel is kept.
    if (pd + sd > DSize) {
        const std::int64_t d = pd + sd - DSize;
        sd = DSize - pd;
        ss -= ieTrunc(d * z);
    }
    // A source start below 0 has no pixels to offer, so the destination start moves inwards
    // instead: ps = -5 at z = 0.5 shifts pd by 10. This follows the destination steps because
    // those can change ps.
    if (ps < 0) {
        const std::int64_t d = -ps;
        ps = 0;
        ss -= d;
        const std::int64_t v = ieRound(d / z);
        pd += v;
        sd -= v;
    }
    if (ps + ss > SSize) {
        const std::int64_t d = ps + ss - SSize;
        ss = SSize - ps;
        sd -= ieTrunc(d / z);
    }
    // A run that misses the image has a negative length by now; clamping makes it 0, which the
    // caller takes as nothing to draw.
    pd = std::clamp<std::int64_t>(pd, 0, DSize - 1);
    sd = std::clamp<std::int64_t>(sd, 0, DSize);
    ps = std::clamp<std::int64_t>(ps, 0, SSize - 1);
    ss = std::clamp<std::int64_t>(ss, 0, SSize);
}

// The source position of each destination column (or row) first..last
// of a run starting at d: the handed-in table's entry, else the scaled
// position from s, inside the source's size.
void SourcePositions(std::vector<std::int32_t>& out, std::int64_t first, std::int64_t last, std::int64_t d, double z,
                     std::int64_t s, std::int64_t size, const std::vector<std::int32_t>* table) {
    out.resize(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t x = first; x <= last; ++x) {
        // Table entries are counted from d, not from first, so a run that begins later still finds
        // its own entries. Computed positions round down: at z = 0.5 and s = 10, the fourth column
        // reads 11.5, that is 11.
        std::int64_t v = table ? (*table)[static_cast<std::size_t>(x - d)] : ieTrunc((x - d) * z + s);
        // Clamping keeps every position inside the source, including negative or too large entries
        // within a handed-in table, so the kernels can index rows without checks.
        out[static_cast<std::size_t>(x - first)] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, size - 1));
    }
}

// Destination columns x1..x2 of rows y1..y2 from the source at its own
// size, starting at source column sx0 and row y + dy: 24-bit rows copied,
// 1-bit ones spread to black and white.
void CopyRunRows(TIEBitmap& src, TIEBitmap& dst, bool spreadBits, std::int64_t x1, std::int64_t x2, std::int64_t y1,
                 std::int64_t y2, std::int64_t sx0, std::int64_t dy) {
    const std::int64_t n = x2 - x1 + 1;
    for (std::int64_t y = y1; y <= y2; ++y) {
        const std::uint8_t* s = src.GetScanLine(static_cast<std::int32_t>(y + dy));
        std::uint8_t* d = dst.GetScanLine(static_cast<std::int32_t>(y));
        if (s == nullptr || d == nullptr) continue;
        // The column offset is in pixels for bits and in 3-byte steps for colours. memmove is used
        // for the latter because source and destination may overlap when an image is drawn onto
        // itself.
        if (spreadBits)
            IESpreadBitsTo24(s, sx0, d + 3 * x1, n);
        else
            std::memmove(d + 3 * x1, s + 3 * sx0, static_cast<std::size_t>(n * 3));
    }
    dst.Changed();
}

// Handed-in tables stop the run from p1 to p2 where they end or leave the
// source; the table starts at d.
void EndRunAtTable(const std::vector<std::int32_t>& lut, std::int64_t d, std::int64_t p1, std::int64_t& p2,
                   std::int64_t sourceSize) {
    // The last usable destination pixel is d + size - 1: a table of 50 entries starting at 10 ends
    // the run at 59. Entries are then dropped from the end while they lie beyond the source. p2
    // can fall below p1, which the caller has to test again.
    const std::int64_t off = p1 - d;
    p2 = std::min<std::int64_t>(p2, d + std::int64_t(lut.size()) - 1);
    while (p2 >= p1 && lut[static_cast<std::size_t>(off + p2 - p1)] >= sourceSize) --p2;
}

}  // namespace

// Replaces the whole set at once; entries left null in r become unavailable even if they were
// installed before.
void IESetRenderResamplers(const TIERenderResamplers& r) noexcept { gResamplers = r; }
const TIERenderResamplers& IERenderResamplers() noexcept { return gResamplers; }

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                                    std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                                    std::int32_t dySrc, bool bEnableAlpha, std::int32_t Transparency,
                                    TResampleFilter Filter, TIERenderOperation RenderOperation, double Opacity) {
    // No position tables and no update rectangle, and the background is not taken as solid, so
    // finished rows are not duplicated.
    RenderToTIEBitmap(Dest, nullptr, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                      bEnableAlpha, false, Transparency, Filter, true, RenderOperation, Opacity);
}

// Clips first, then chooses a path: resampling through a temporary image, a plain row copy,
// spreading of 1-bit rows, or a kernel fed with position tables. Each later step relies on the
// clipped run, so the order matters. A null destination is ignored, while one in another format
// throws.
void TIEBitmap::RenderToTIEBitmap(TIEBitmap* ABitmap, std::vector<std::int32_t>* XLUT,
                                  std::vector<std::int32_t>* YLUT, const TRect* UpdRect, std::int32_t xDst,
                                  std::int32_t yDst, std::int32_t dxDst, std::int32_t dyDst, std::int32_t xSrc,
                                  std::int32_t ySrc, std::int32_t dxSrc, std::int32_t dySrc, bool EnableAlpha,
                                  bool SolidBackground, std::int32_t Transparency, TResampleFilter Filter,
                                  bool FreeTables, TIERenderOperation RenderOperation, double Opacity) {
    if (ABitmap == nullptr) return;
    if (ABitmap->PixelFormat() != ie24RGB)
        throw EIEException("Rendering needs an ie24RGB destination, not " +
                           std::string(IEPixelFormatName(ABitmap->PixelFormat())));
    TIEBitmap& dst = *ABitmap;
    const std::int64_t DW = dst.Width(), DH = dst.Height(), SW = Width(), SH = Height();
    // A. Clipping, in 64 bits so that no size can wrap.
    std::int64_t xd = xDst, yd = yDst, dxd = dxDst, dyd = dyDst, xs = xSrc, ys = ySrc, dxs = dxSrc, dys = dySrc;
    // Leaves before the scale is computed, so the divisions below cannot meet a zero size.
    if (dxd <= 0 || dyd <= 0 || dxs <= 0 || dys <= 0 || yd > DH - 1 || xd > DW - 1 || SW <= 0 || SH <= 0) return;
    // Taken from the requested sizes before clipping; computing it afterwards would let the
    // rounding of the clip change the scale of the visible part.
    const double zy = double(dys) / double(dyd), zx = double(dxs) / double(dxd);
    ClipAxis(yd, dyd, ys, dys, zy, DH, SH);
    ClipAxis(xd, dxd, xs, dxs, zx, DW, SW);
    if (dxd == 0 || dyd == 0 || dxs == 0 || dys == 0) return;
    if (PixelFormat() == ienull) return;

    TIEAccessGuard access(*this, {iedRead});
    // Compares the clipped sizes; when they match, the filter has nothing to do and the draw goes
    // on as with rfNone.
    if (Filter != rfNone && (dxs != dxd || dys != dyd)) {
        RenderResampled(dst, UpdRect, xd, yd, dxd, dyd, xs, ys, dxs, dys, zx, zy, EnableAlpha, SolidBackground,
                        Transparency, Filter, RenderOperation, Opacity);
        return;
    }

    // B1. The destination run.
    std::int64_t x1 = -kNoUpdateLimit, y1 = -kNoUpdateLimit, x2 = kNoUpdateLimit, y2 = kNoUpdateLimit;
    // UpdRect is in destination coordinates, with Right and Bottom included in the area.
    if (UpdRect != nullptr) x1 = UpdRect->Left, y1 = UpdRect->Top, x2 = UpdRect->Right, y2 = UpdRect->Bottom;
    x1 = std::clamp<std::int64_t>(std::max(x1, xd), 0, DW - 1);
    y1 = std::clamp<std::int64_t>(std::max(y1, yd), 0, DH - 1);
    x2 = std::clamp<std::int64_t>(std::min(x2, std::min(xd + dxd - 1, DW - 1)), 0, DW - 1);
    y2 = std::clamp<std::int64_t>(std::min(y2, std::min(yd + dyd - 1, DH - 1)), 0, DH - 1);
    if (x1 > x2 || y1 > y2) return;
    // An empty vector counts as no table: positions are computed, and may be handed back through
    // it at the end.
    const bool tableX = XLUT != nullptr && !XLUT->empty(), tableY = YLUT != nullptr && !YLUT->empty();
    if (tableX) EndRunAtTable(*XLUT, xd, x1, x2, SW);
    if (tableY) EndRunAtTable(*YLUT, yd, y1, y2, SH);
    if (x1 > x2 || y1 > y2) return;
    // Scale in 14-bit fixed point, where 16384 means one to one. Truncation lets a ratio just
    // above 1 count as well: 20001 / 20000 also gives 16384.
    const std::int64_t xScale = ieTrunc(double(dxs) / double(dxd) * 16384), yScale = ieTrunc(double(dys) / double(dyd) * 16384);

    // B2, B3. Alpha and weights.
    TIEBitmap* alpha = nullptr;
    if (EnableAlpha && HasAlphaChannel()) {
        TIEBitmap* a = AlphaChannel();
        // An alpha plane marked full changes nothing, so it is left out and the draw can take the
        // quicker opaque paths.
        if (a != nullptr && !a->Full()) alpha = a;
    }
    const std::int32_t T = std::clamp(Transparency, 0, 255);
    // Anything that is not above 0, including not-a-number, becomes 0.
    const double O = Opacity >= 1.0 ? 1.0 : (Opacity > 0 ? Opacity : 0.0);
    const bool blended = T < 255 || O < 1.0 || alpha != nullptr;

    RenderCtx c;
    c.src = this;
    c.op = RenderOperation;
    // Transparency caps the alpha rather than multiplying it, and Opacity then scales the result.
    // With T = 200 and O = 0.5, alpha 255 gives 100 while alpha 50 gives 25.
    for (int a = 0; a < 256; ++a) c.w[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(ieTrunc(std::min(T, a) * O));
    buildLuts(c, *this);
    if (fAdjustmentsMask && !fAdjustmentsMask->IsEmpty()) c.mask = fAdjustmentsMask.get();
    c.palette = std::span<const TRGB>(fRGBPalette.data(), fRGBPalette.size());

    // Raw rows can be copied when no pixel would change on the way: same scale and format, nothing
    // to blend or adjust, and no operation.
    const bool blockCopy = xScale == 16384 && yScale == 16384 && PixelFormat() == ie24RGB && !IsVirtual() && !blended &&
                           !c.offsets && !c.contrast && RenderOperation == ielNormal && fBlackValue == 0 &&
                           fWhiteValue == 0;
    // The source start follows the cut made by the update rectangle: with xd = 10, x1 = 25 and xs
    // = 5, copying begins at source column 20.
    if (blockCopy) return CopyRunRows(*this, dst, false, x1, x2, y1, y2, xs + (x1 - xd), ys - yd);

    // A 1-bit image at its own size, opaque: its rows are spread to black
    // and white, eight pixels a byte, as the pixel kernel writes them one
    // by one.
    if (dxs == dxd && dys == dyd && PixelFormat() == ie1g && !IsVirtual() && !blended && !tableX && !tableY)
        return CopyRunRows(*this, dst, true, x1, x2, y1, y2, xs + (x1 - xd), ys - yd);

    // B4. Source positions.
    Tables t;
    // Built after the run has its final bounds, so each table has exactly one entry per drawn
    // column or row.
    SourcePositions(t.x, x1, x2, xd, zx, xs, SW, tableX ? XLUT : nullptr);
    SourcePositions(t.y, y1, y2, yd, zy, ys, SH, tableY ? YLUT : nullptr);
    // The kernels index the alpha plane with source positions, so a plane smaller than the image
    // would be read out of bounds. Dropping it leaves blended as decided above, and the weight for
    // alpha 255 then applies throughout.
    if (alpha != nullptr && (alpha->Width() < SW || alpha->Height() < SH)) alpha = nullptr;

    Run run;
    run.dst = &dst;
    run.alpha = alpha;
    run.xlut = t.x.data();
    run.ylut = t.y.data();
    run.x1 = static_cast<std::int32_t>(x1);
    run.y1 = static_cast<std::int32_t>(y1);
    run.x2 = static_cast<std::int32_t>(x2);
    run.y2 = static_cast<std::int32_t>(y2);
    // A file-based destination is excluded because the kernel keeps a pointer to the previous row.
    // 24-bit opaque draws with a black/white stretch also render each row anew.
    run.reuse = SolidBackground && dst.Location() != ieFile && !(PixelFormat() == ie24RGB && c.bw && !blended);
    dispatch(*this, run, c, blended, T, O);

    // With FreeTables false the caller's empty vectors receive the positions just built; tables
    // that were handed in filled stay unchanged.
    if (!FreeTables) {
        if (XLUT != nullptr && !tableX) XLUT->assign(t.x.begin(), t.x.end());
        if (YLUT != nullptr && !tableY) YLUT->assign(t.y.begin(), t.y.end());
    }
    dst.Changed();
}

// Resamples the needed part of the source into a temporary image of the clipped destination size,
// then draws that image at one to one. Blending, adjustments and the update rectangle are thus
// left to the ordinary render.
void TIEBitmap::RenderResampled(TIEBitmap& dst, const TRect* UpdRect, std::int64_t xd, std::int64_t yd,
                                std::int64_t dxd, std::int64_t dyd, std::int64_t xs, std::int64_t ys,
                                std::int64_t dxs, std::int64_t dys, double zx, double zy, bool EnableAlpha,
                                bool SolidBackground, std::int32_t Transparency, TResampleFilter Filter,
                                TIERenderOperation RenderOperation, double Opacity) {
    const TIERenderResamplers& rs = gResamplers;
    // Turns a missing resampler into an exception before its null pointer could be called; a 1-bit
    // source gets its own message.
    const auto need = [this](bool ok) {
        if (ok) return;
        if (PixelFormat() == ie1g)
            throw EIEException("A 1-bit image cannot be drawn with a resampling filter at another size; draw it with rfNone");
        throw EIEException("Drawing with a resampling filter needs the processing resamplers (IEInstallRenderResamplers)");
    };
    const std::int64_t DW = dst.Width(), DH = dst.Height(), SW = Width(), SH = Height();
    const auto w32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    std::unique_ptr<TIEBitmap> tmp;
    const bool wantAlpha = EnableAlpha && HasAlphaChannel();
    // A 1-bit source that is not widened, and needs neither alpha nor a projecting filter, is
    // averaged straight to 24-bit. The rectangle passed along has inclusive edges.
    if (PixelFormat() == ie1g && dxs >= dxd && !wantAlpha && Filter != rfProjectBW && Filter != rfProjectWB) {
        need(rs.OneBitAveraged != nullptr);
        tmp = std::make_unique<TIEBitmap>(w32(dxd), w32(dyd), ie24RGB);
        rs.OneBitAveraged(*this, *tmp, TRect{w32(xs), w32(ys), w32(xs + dxs - 1), w32(ys + dys - 1)});
    } else {
        const std::int64_t ex = std::min(xd + dxd - 1, DW - 1), ey = std::min(yd + dyd - 1, DH - 1);
        const std::int64_t x1 = std::clamp<std::int64_t>(xd, 0, DW - 1), y1 = std::clamp<std::int64_t>(yd, 0, DH - 1);
        const std::int64_t x2 = std::clamp<std::int64_t>(ex, 0, DW - 1), y2 = std::clamp<std::int64_t>(ey, 0, DH - 1);
        const auto srcCol = [&](std::int64_t x) { return std::clamp<std::int64_t>(ieTrunc((x - xd) * zx + xs), 0, SW - 1); };
        const auto srcRow = [&](std::int64_t y) { return std::clamp<std::int64_t>(ieTrunc((y - yd) * zy + ys), 0, SH - 1); };
        // Number of source columns and rows the visible destination spans. For 300 columns drawn
        // as 100, the last one starts at 297, so 298 columns are taken.
        const std::int64_t cw = srcCol(x2) - srcCol(x1) + 1, ch = srcRow(y2) - srcRow(y1) + 1;
        // Update area relative to the temporary image's corner; right and bottom of -1 go to the
        // resamplers when there is no update rectangle.
        TRect rel{0, 0, -1, -1};
        if (UpdRect != nullptr)
            rel = TRect{w32(UpdRect->Left - xd), w32(UpdRect->Top - yd), w32(UpdRect->Right - xd), w32(UpdRect->Bottom - yd)};
        const TRect need_rect{w32(xs), w32(ys), w32(std::min(xs + cw - 1, SW - 1)), w32(std::min(ys + ch - 1, SH - 1))};
        if (PixelFormat() != ie1g) {
            need(rs.TwoPass != nullptr);
            // Presents just the needed rectangle as an image of its own, so the resampler can
            // count source positions from 0.
            TIEVirtualClippedBitmap view(this, need_rect, false);
            // Keeps the source's pixel format, so the final draw picks the same layout and honours
            // the same adjustments.
            tmp = std::make_unique<TIEBitmap>(w32(dxd), w32(dyd), PixelFormat());
            rs.TwoPass(view, *tmp, Filter, rel);
            if (wantAlpha) {
                need(rs.Gray8 != nullptr);
                rs.Gray8(*view.AlphaChannel(), *tmp->AlphaChannel(), Filter, rel);
                // Carrying the full flag over lets the final draw skip an alpha plane that has no
                // effect.
                tmp->AlphaChannel()->SetFull(AlphaChannel()->Full());
            }
        } else {
            need(rs.OneBit != nullptr);
            TIEBitmap part(need_rect.Right - need_rect.Left + 1, need_rect.Bottom - need_rect.Top + 1, ie1g);
            CopyRectTo(&part, need_rect.Left, need_rect.Top, 0, 0, part.Width(), part.Height(), false);
            // Projecting filters keep the result at one bit per pixel; the others produce
            // intermediate shades and need a 24-bit target.
            const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
            tmp = std::make_unique<TIEBitmap>(w32(dxd), w32(dyd), project ? ie1g : ie24RGB);
            rs.OneBit(part, *tmp, Filter);
            if (wantAlpha) {
                need(rs.Gray8 != nullptr);
                TIEVirtualClippedBitmap view(this, need_rect, false);
                rs.Gray8(*view.AlphaChannel(), *tmp->AlphaChannel(), Filter, rel);
                tmp->AlphaChannel()->SetFull(AlphaChannel()->Full());
            }
        }
    }
    // The resamplers worked on unadjusted pixels, so the temporary image takes over the display
    // settings and the final draw applies them once, after resampling.
    for (int i = 0; i < 4; ++i) tmp->fChannelOffset[static_cast<std::size_t>(i)] = fChannelOffset[static_cast<std::size_t>(i)];
    tmp->fEnableChannelOffset = fEnableChannelOffset;
    tmp->fContrast = fContrast;
    tmp->fWhiteValue = fWhiteValue;
    tmp->fBlackValue = fBlackValue;
    // Source and destination sizes are equal and the filter is rfNone, so this call cannot come
    // back here. The update rectangle is passed in destination coordinates again.
    tmp->RenderToTIEBitmap(&dst, nullptr, nullptr, UpdRect, w32(xd), w32(yd), w32(dxd), w32(dyd), 0, 0, w32(dxd),
                           w32(dyd), EnableAlpha, SolidBackground, Transparency, rfNone, true, RenderOperation, Opacity);
}

// ---------------------------------------------------------------------------
// Alpha merge

void TIEBitmap::MergeWithAlpha(TIEBitmap* Bitmap, std::int32_t DstX, std::int32_t DstY, std::int32_t DstWidth,
                               std::int32_t DstHeight, std::int32_t Transparency, TResampleFilter ResampleFilter,
                               TIERenderOperation Operation, bool Resample, std::int32_t SrcX, std::int32_t SrcY,
                               double Opacity) {
    // Merging an image into itself is refused, as pixels would be read after they had been
    // changed.
    if (Bitmap == nullptr || Bitmap == this) return;
    // -1 asks for the source's own size.
    if (DstWidth == -1) DstWidth = Bitmap->Width();
    if (DstHeight == -1) DstHeight = Bitmap->Height();
    std::unique_ptr<TIEBitmap> resampled;
    TIEBitmap* src = Bitmap;
    // With Resample off, a different size merely limits the merged area; source pixels are still
    // taken one to one from SrcX, SrcY.
    if (Resample && (DstWidth != Bitmap->Width() || DstHeight != Bitmap->Height())) {
        if (gResamplers.Bitmap == nullptr)
            throw EIEException("Merging at another size needs the processing resampler, which is not installed");
        resampled = std::make_unique<TIEBitmap>(DstWidth, DstHeight, Bitmap->PixelFormat());
        gResamplers.Bitmap(*Bitmap, *resampled, ResampleFilter);
        src = resampled.get();
    }
    const TIEPixelFormat sf = src->PixelFormat();
    if (sf != ie24RGB && sf != ie32RGB) return;
    // An alpha plane has no alpha of its own to merge into, so calling this on one does nothing.
    TIEBitmap* da = fIsAlpha ? nullptr : AlphaChannel();
    if (da == nullptr) return;
    // A 24-bit source takes its alpha from the separate plane, and without one counts as opaque. A
    // 32-bit source uses the fourth byte of each pixel.
    TIEBitmap* sa = sf == ie24RGB && src->HasAlphaChannel() ? src->AlphaChannel() : nullptr;
    const double O = Opacity >= 1.0 ? 1.0 : (Opacity > 0 ? Opacity : 0.0);
    const std::int32_t T = std::clamp(Transparency, 0, 255);
    // The sums are made in 64 bits, since position plus size could overflow 32.
    const std::int64_t yEnd = std::min<std::int64_t>(Height(), std::int64_t{DstY} + DstHeight);
    const std::int64_t xEnd = std::min<std::int64_t>(Width(), std::int64_t{DstX} + DstWidth);
    const std::int64_t SW = src->Width(), SH = src->Height();
    // 24-bit destinations are written through the row pointer; other formats go through GetPixels
    // and SetPixels, pixel by pixel.
    const bool direct = PixelFormat() == ie24RGB;
    TIEAccessGuard access(*src, {iedRead});
    std::vector<std::uint8_t> srow, sarow;
    for (std::int64_t y = std::max(DstY, 0); y < yEnd; ++y) {
        const std::int64_t sy = std::int64_t{SrcY} + y - DstY;
        if (sy < 0 || sy >= SH) continue;  // the source side is clipped too
        const std::uint8_t* s = src->GetScanLine(static_cast<std::int32_t>(sy));
        if (s == nullptr) continue;
        // Works on a copy of the row, so fetching destination rows afterwards cannot disturb the
        // source bytes.
        srow.assign(s, s + src->RowLen());
        const std::uint8_t* sap = nullptr;
        if (sa != nullptr && sy < sa->Height()) {
            const std::uint8_t* p = sa->GetScanLine(static_cast<std::int32_t>(sy));
            if (p != nullptr) {
                // A plane narrower than the image yields a shorter copy; columns past its end keep
                // the opaque default of 255.
                sarow.assign(p, p + std::min<IESize>(sa->RowLen(), SW));
                sap = sarow.data();
            }
        }
        std::uint8_t* arow = da->GetScanLine(static_cast<std::int32_t>(y));
        std::uint8_t* drow = direct ? GetScanLine(static_cast<std::int32_t>(y)) : nullptr;
        if (arow == nullptr || (direct && drow == nullptr)) continue;
        for (std::int64_t x = std::max(DstX, 0); x < xEnd; ++x) {
            const std::int64_t sx = std::int64_t{SrcX} + x - DstX;
            if (sx < 0 || sx >= SW) continue;
            TRGB sp{};
            int salpha = 255;
            if (sf == ie24RGB) {
                sp = Load<TRGB>(srow.data() + 3 * sx);
                if (sap != nullptr && sx < static_cast<std::int64_t>(sarow.size())) salpha = sap[sx];
            } else {
                const auto p = Load<TRGBA>(srow.data() + 4 * sx);
                sp = TRGB{p.b, p.g, p.r};
                salpha = p.a;
            }
            const auto xi = static_cast<std::int32_t>(x), yi = static_cast<std::int32_t>(y);
            std::uint8_t* dp = direct ? drow + 3 * x : nullptr;
            const TRGB D = direct ? Load<TRGB>(dp) : GetPixels(xi, yi);
            // L is the source's share, M what it leaves of the destination's alpha, and A the
            // combined alpha. With source alpha 255, T = 51, O = 1 and destination alpha 255, L is
            // 0.2, M 0.8 and A 1, so 200 over 100 gives 120. Over destination alpha 0, A is 0.2
            // and the colour is 200 itself.
            const double L = std::min(salpha, T) / 255.0 * O;
            const double M = (1 - L) * (arow[x] / 255.0);
            const double A = L + M;
            // C enters as the destination colour and leaves as the result of the operation; D
            // stays untouched for the weighted sum.
            TRGB C = D;
            if (sf == ie24RGB)
                IEBlendPixel(&sp, &C, Operation, yi);
            else
                IEBlendPixelCall(&sp, &C, Operation, yi);
            TRGB out = C;
            // When both sides are fully transparent there is nothing to divide by, and the
            // operation's colour is stored as it is.
            if (A != 0) {
                out.r = ieClampByte(ieRound((L * C.r + M * D.r) / A));
                out.g = ieClampByte(ieRound((L * C.g + M * D.g) / A));
                out.b = ieClampByte(ieRound((L * C.b + M * D.b) / A));
            }
            if (direct) {
                Store(dp, out);
                // A single pixel other than white is enough to clear the image's full flag.
                if (!IEEqualRGB(out, TRGB{255, 255, 255})) fFull = false;
            } else {
                SetPixels(xi, yi, out);
            }
            // Written last, because M was computed from the old value. The plane's full flag is
            // cleared as soon as one pixel falls below 255; otherwise later draws would skip the
            // plane.
            arow[x] = ieClampByte(ieRound(A * 255));
            if (arow[x] != 255) da->SetFull(false);
        }
    }
    Changed();
}

}  // namespace ie
