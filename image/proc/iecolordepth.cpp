/*
 * Carries whole bitmaps between colour depths row by row: to 24-bit rows, to 1 bit by dither or
 * threshold, and from 24 bits to a limited palette. The threshold converter first settles its
 * level from a gray histogram when asked to, then writes the bits; the in-place 1-bit converters
 * fill a separate image and hand it to replaceWithOneBit. The 24-bit row helpers take runs of
 * eight equal pixels at once and are bypassed when IEReferenceKernels() is true. The palette
 * reducers let TIEQuantizer fill a palette, then look colours up through a TIEIndexMemo made for
 * that one call.
 */
#include "image/proc/iecolordepth.h"

#include <array>
#include <bit>
#include <new>
#include <span>
#include <cstring>
#include <memory>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ietbitmap.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/iequantizer.h"
#include "image/proc/ierowcores.h"

namespace ie {

namespace {

// The span looks into the bitmap's own palette buffer and owns nothing, so it must not be kept
// once that buffer changes. A bitmap without a palette gives an empty span.
std::span<const TRGB> paletteOf(TIEBitmap& b) {
    if (b.PaletteBuffer() == nullptr) return {};
    return {b.PaletteBuffer(), static_cast<std::size_t>(b.PaletteLength())};
}

// Progress after row y of h rows, as the 1-bit converters report it.
struct RowProgress {
    TProgressRec* rec;
    double per1 = 0;
    RowProgress(TProgressRec* r, std::int32_t h) : rec(r) {
        // The extra half row keeps the divisor above zero when h is 0 and the last report below
        // 100: with h = 4 the step is 22.22, and the rows report 22, 44, 66 and 88.
        per1 = 100.0 / (h + 0.5);
        if (rec != nullptr) rec->per1 = per1;
    }
    void done(std::int32_t y) const {
        if (rec != nullptr && rec->fOnProgress) rec->fOnProgress(rec->Sender, ieTrunc32(per1 * (y + 1)));
    }
};

// Bitmap takes image's pixels as a 1-bit image, keeping its alpha channel,
// events and attributes.
void replaceWithOneBit(TIEBitmap& Bitmap, TIEBitmap& image) {
    // The alpha channel is taken off before Allocate and put back after the copy, so that setting
    // up the 1-bit pixels cannot disturb it.
    auto alpha = Bitmap.DetachAlphaChannel(false);
    Bitmap.Allocate(image.Width(), image.Height(), ie1g);
    // Only the shorter of the two row lengths is copied, so neither buffer is overrun should the
    // rows be padded differently.
    const auto n = static_cast<std::size_t>(std::min(Bitmap.RowLen(), image.RowLen()));
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        const std::uint8_t* s = image.GetRow(y);
        std::uint8_t* d = Bitmap.GetScanLine(y);
        if (s != nullptr && d != nullptr) std::memcpy(d, s, n);
        image.FreeRow(y);
    }
    if (alpha) Bitmap.ReplaceAlphaChannel(std::move(alpha));
    Bitmap.Changed();
}

// The threshold of 24-bit pixels, eight to a byte: a page has long runs of
// one colour, so a pixel like the one before takes its bit. The bits past
// the row's end in its last byte stay as they were.
void ThresholdRow24(const TRGB* p, std::uint8_t* d, std::int32_t w, std::int32_t threshold,
                    const TIEGrayWeights& weights) {
    // last, lastBit and run describe the same colour and change together below. They carry over
    // from one group of eight to the next, so a long run asks for its threshold bit only once.
    TRGB last = p[0];
    std::uint32_t lastBit = IEThresholdPixelToBit(last, threshold, weights) ? 1 : 0;
    std::array<TRGB, 8> run;  // `last` eight times
    run.fill(last);
    for (std::int32_t x0 = 0; x0 < w; x0 += 8) {
        const std::int32_t n = std::min(8, w - x0);
        // The count is tested first, since memcmp on a shorter last group would read past the
        // row's end. A whole run can then be written as one byte without looking at its pixels.
        if (n == 8 && std::memcmp(p + x0, run.data(), sizeof run) == 0) {
            d[x0 >> 3] = lastBit != 0 ? 0xFF : 0x00;
            continue;
        }
        std::uint32_t bits = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            const TRGB c = p[x0 + k];
            if (!(c == last)) {
                last = c;
                run.fill(c);
                lastBit = IEThresholdPixelToBit(c, threshold, weights) ? 1 : 0;
            }
            bits |= lastBit << (7 - k);
        }
        // For n = 3 keep is 0x1F: the three pixels fill the top three bits and the low five
        // survive. For n = 8 keep is 0 and the whole byte is replaced.
        const auto keep = static_cast<std::uint8_t>(n == 8 ? 0 : 0xFFu >> n);
        d[x0 >> 3] = static_cast<std::uint8_t>((d[x0 >> 3] & keep) | bits);
    }
}

// The channel sums of a 24-bit row.
void SumRow24(const TRGB* p, std::int32_t w, std::uint64_t& r, std::uint64_t& g, std::uint64_t& b) {
    // The row is summed in locals and added to r, g and b at the end, so the caller must have set
    // those beforehand. p[0] is read before the loop, so w must be at least 1; IEAverageRGB
    // returns early for narrower images.
    std::uint64_t sr = 0, sg = 0, sb = 0;
    // Runs of eight like pixels, as pages mostly are, are added at once.
    std::array<TRGB, 8> run;
    run.fill(p[0]);
    std::int32_t x = 0;
    while (x < w) {
        // A run may start at any x here, not only at a multiple of eight as in ThresholdRow24,
        // because a pixel outside a run moves x on by just one.
        if (x + 8 <= w && std::memcmp(p + x, run.data(), sizeof run) == 0) {
            sr += 8u * run[0].r;
            sg += 8u * run[0].g;
            sb += 8u * run[0].b;
            x += 8;
            continue;
        }
        sr += p[x].r;
        sg += p[x].g;
        sb += p[x].b;
        if (!(p[x] == run[0])) run.fill(p[x]);
        ++x;
    }
    r += sr;
    g += sg;
    b += sb;
}

// The gray of every pixel of a 24-bit row counted as the threshold reads
// it; runs of eight like pixels are counted at once.
void GrayCountRow24(const TRGB* p, std::int32_t w, const TIEGrayWeights& weights,
                    std::array<std::uint64_t, 256>& counts) {
    std::array<TRGB, 8> run;
    run.fill(p[0]);
    // gray belongs to the colour held in run and must be renewed with it, or the next run of eight
    // would be counted in the wrong bin.
    std::uint8_t gray = weights.Gray(p[0]);
    std::int32_t x = 0;
    while (x < w) {
        if (x + 8 <= w && std::memcmp(p + x, run.data(), sizeof run) == 0) {
            counts[gray] += 8;
            x += 8;
            continue;
        }
        if (!(p[x] == run[0])) {
            run.fill(p[x]);
            gray = weights.Gray(p[x]);
        }
        ++counts[gray];
        ++x;
    }
}

// The automatic threshold: the level splitting the gray histogram of the
// pixels, each gray taken as the threshold will take it, into its two main
// tones. The average gray it replaces put a light tint under black text on
// the dark side, and so the text was lost in it.
std::int32_t AutomaticThreshold(TIEBitmap& Source, const TIEGrayWeights& weights) {
    // Every pixel goes through weights.Gray here, also in ie8g and ie16g images, whereas
    // IEGrayHistogram takes the stored levels of those two formats directly.
    std::array<std::uint64_t, 256> counts{};
    const std::int32_t w = Source.Width(), h = Source.Height();
    const TIEPixelFormat f = Source.PixelFormat();
    const auto palette = paletteOf(Source);
    const bool rgbRows = f == ie24RGB && !IEReferenceKernels();
    // The test of w keeps an empty row away from GrayCountRow24, which reads its first pixel at
    // once.
    for (std::int32_t y = 0; y < h && w > 0; ++y) {
        const std::uint8_t* s = Source.GetRow(y);
        if (s == nullptr) continue;
        if (rgbRows)
            GrayCountRow24(reinterpret_cast<const TRGB*>(s), w, weights, counts);
        else
            for (std::int32_t x = 0; x < w; ++x) ++counts[weights.Gray(IERowPixelToRGB(s, f, x, palette))];
        Source.FreeRow(y);
    }
    return IEOtsuThreshold(counts);
}

}  // namespace

// Callers must read the pixels through the returned pointer, not through Dest: for ie24RGB it
// points into the bitmap, and Dest stays unfilled unless CopyRow is set. When the row is
// unavailable or the format is not handled, Dest comes back with whatever it held before.
const TRGB* IEConvertRowTo24(TIEBitmap& Bitmap, std::int32_t Row, TRGB* Dest, bool CopyRow) {
    const std::int32_t w = Bitmap.Width();
    const TIEPixelFormat f = Bitmap.PixelFormat();
    if (f != ie1g && f != ie8p && f != ie8g && f != ie16g && f != ie24RGB) return Dest;
    const std::uint8_t* row = Bitmap.GetScanLine(Row);
    if (row == nullptr) return Dest;
    const TIEGrayStretch stretch{Bitmap.BlackValue(), Bitmap.WhiteValue()};
    switch (f) {
        case ie1g: IEExpand1BitRowTo24(row, Dest, w); break;
        case ie8p: IEPaletteRowTo24(row, paletteOf(Bitmap), Dest, w); break;
        case ie8g: IEGray8RowTo24(row, Dest, w, stretch); break;
        case ie16g: IEGray16RowTo24(reinterpret_cast<const std::uint16_t*>(row), Dest, w, stretch); break;
        default:
            if (CopyRow) std::memcpy(Dest, row, static_cast<std::size_t>(w) * 3);
            return reinterpret_cast<const TRGB*>(row);
    }
    return Dest;
}

void IEConvertTo1BitOrdered(TIEBitmap& Bitmap, TProgressRec* Progress) {
    if (Bitmap.PixelFormat() != ie24RGB) return;
    const std::int32_t w = Bitmap.Width(), h = Bitmap.Height();
    // The bits go to a separate image because Bitmap must keep its 24-bit pixels until the last
    // row has been read; replaceWithOneBit then changes its format in one step.
    TIEBitmap oneBit(w, h, ie1g);
    const auto weights = TIEGrayWeights::Current();
    const RowProgress progress(Progress, h);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = Bitmap.GetRow(y);
        std::uint8_t* d = oneBit.GetScanLine(y);
        if (s != nullptr && d != nullptr) IEOrderedDitherRow24(reinterpret_cast<const TRGB*>(s), d, w, y, weights);
        Bitmap.FreeRow(y);
        progress.done(y);
    }
    replaceWithOneBit(Bitmap, oneBit);
}

void IEConvertTo1BitThreshold(TIEBitmap& Source, TIEBitmap& Dest, std::int32_t Threshold, TProgressRec* Progress) {
    // Allocating Dest would discard the pixels still to be read if both were the same bitmap;
    // IEConvertTo1BitThresholdInPlace covers that case with a temporary image.
    if (&Source == &Dest) return;
    // A 1-bit source is assigned as it is: Threshold has no effect and Progress is not called.
    if (Source.PixelFormat() == ie1g) {
        Dest.AssignImage(&Source);
        return;
    }
    const std::int32_t w = Source.Width(), h = Source.Height();
    // A Dest that already fits keeps its buffer. Each pixel's bit is then set or cleared
    // explicitly, so its old contents show only in the padding bits and in rows that could not be
    // fetched.
    if (Dest.PixelFormat() != ie1g || Dest.Width() != w || Dest.Height() != h) Dest.Allocate(w, h, ie1g);
    const auto weights = TIEGrayWeights::Current();
    if (Threshold == -2) {
        std::array<std::uint64_t, 256> histogram{};
        IEGrayHistogram(Source, histogram);
        Threshold = IEMaxEntropyThreshold(histogram);
    }
    // A -2 still standing means no level scored (at most two gray levels):
    // as a threshold it would make every pixel white, while the automatic
    // one separates them.
    if (Threshold == -1 || Threshold == -2) Threshold = AutomaticThreshold(Source, weights);
    const auto palette = paletteOf(Source);
    const TIEPixelFormat f = Source.PixelFormat();
    const RowProgress progress(Progress, h);
    const bool rgbRows = f == ie24RGB && !IEReferenceKernels();
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = Source.GetRow(y);
        std::uint8_t* d = Dest.GetScanLine(y);
        if (rgbRows && s != nullptr && d != nullptr) {
            ThresholdRow24(reinterpret_cast<const TRGB*>(s), d, w, Threshold, weights);
            Source.FreeRow(y);
            progress.done(y);
            continue;
        }
        // A missing row on either side makes the loop run zero times, yet progress still advances.
        // Bits run from the most significant down: x = 10 lands in byte 1 with mask 0x20.
        for (std::int32_t x = 0; s != nullptr && d != nullptr && x < w; ++x) {
            const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
            if (IEThresholdPixelToBit(IERowPixelToRGB(s, f, x, palette), Threshold, weights))
                d[x >> 3] |= mask;
            else
                d[x >> 3] &= static_cast<std::uint8_t>(~mask);
        }
        Source.FreeRow(y);
        progress.done(y);
    }
    Dest.Changed();
}

// oneBit already has the right size and format, so the converter fills it without allocating
// again. The special levels -1 and -2 work here too, as Threshold is passed on unchanged.
void IEConvertTo1BitThresholdInPlace(TIEBitmap& Bitmap, std::int32_t Threshold, TProgressRec* Progress) {
    if (Bitmap.PixelFormat() != ie24RGB) return;
    TIEBitmap oneBit(Bitmap.Width(), Bitmap.Height(), ie1g);
    IEConvertTo1BitThreshold(Bitmap, oneBit, Threshold, Progress);
    replaceWithOneBit(Bitmap, oneBit);
}

void IEGrayHistogram(TIEBitmap& Bitmap, std::array<std::uint64_t, 256>& Histogram) {
    Histogram.fill(0);
    const std::int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const TIEPixelFormat f = Bitmap.PixelFormat();
    if (w <= 0 || h <= 0 || f == ienull) return;
    const auto weights = TIEGrayWeights::Current();
    const auto palette = paletteOf(Bitmap);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = Bitmap.GetScanLine(y);
        // Rows that cannot be fetched are left out, so the bins may add up to less than w * h.
        if (s == nullptr) continue;
        if (f == ie1g) {
            std::uint64_t white = 0;
            // Whole bytes are counted with popcount and the remaining pixels one by one, so
            // padding bits never count as white. For w = 10 that is one byte and then pixels 8 and
            // 9.
            for (std::int32_t i = 0; i < w / 8; ++i) white += static_cast<std::uint64_t>(std::popcount(s[i]));
            for (std::int32_t x = w / 8 * 8; x < w; ++x) white += (s[x >> 3] & (0x80u >> (x & 7))) ? 1 : 0;
            Histogram[1] += white;
            Histogram[0] += static_cast<std::uint64_t>(w) - white;
            continue;
        }
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t g;
            switch (f) {
                case ie8g: g = s[x]; break;
                // The second byte of a little-endian 16-bit sample is its high byte, so 0xAB12 is
                // counted as level 0xAB.
                case ie16g: g = s[2 * x + 1]; break;
                case ie32f: g = IERowPixelToRGB(s, f, x, palette).r; break;
                default: g = weights.Gray(IERowPixelToRGB(s, f, x, palette)); break;
            }
            ++Histogram[g];
        }
    }
}

void IEAverageRGB(TIEBitmap& Bitmap, std::int32_t& R, std::int32_t& G, std::int32_t& B) {
    // The outputs get their fallback first and are overwritten only at the very end, so an early
    // return, also for a row that cannot be fetched, leaves 128 in all three.
    R = G = B = 128;
    const std::int32_t w = Bitmap.Width(), h = Bitmap.Height();
    if (w <= 0 || h <= 0 || Bitmap.PixelFormat() == ienull) return;
    const TIEPixelFormat f = Bitmap.PixelFormat();
    const auto palette = paletteOf(Bitmap);
    std::uint64_t r = 0, g = 0, b = 0;
    const bool rgbRows = f == ie24RGB && !IEReferenceKernels();
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = Bitmap.GetScanLine(y);
        if (s == nullptr) return;
        std::uint64_t rr = 0, gg = 0, bb = 0;
        if (rgbRows) {
            SumRow24(reinterpret_cast<const TRGB*>(s), w, rr, gg, bb);
            // Integer division drops the fraction for each row and once more over the rows. Rows
            // of 1, 2 and 2, 3 give means 1 and 2, and so a result of 1, although the mean over
            // the four pixels is 2.
            r += rr / static_cast<std::uint64_t>(w);
            g += gg / static_cast<std::uint64_t>(w);
            b += bb / static_cast<std::uint64_t>(w);
            continue;
        }
        for (std::int32_t x = 0; x < w; ++x) {
            const TRGB c = IERowPixelToRGB(s, f, x, palette);
            rr += c.r;
            gg += c.g;
            bb += c.b;
        }
        r += rr / static_cast<std::uint64_t>(w);
        g += gg / static_cast<std::uint64_t>(w);
        b += bb / static_cast<std::uint64_t>(w);
    }
    R = static_cast<std::int32_t>(r / static_cast<std::uint64_t>(h));
    G = static_cast<std::int32_t>(g / static_cast<std::uint64_t>(h));
    B = static_cast<std::int32_t>(b / static_cast<std::uint64_t>(h));
}

namespace {

// The palette entry standing for each colour, asked of the quantiser (or
// the nearest-entry search) once per distinct colour: a page has far fewer
// colours than pixels. Pages of 256 blues per red and green, made on first
// use; -1 for not asked yet.
class TIEIndexMemo {
public:
    // Only the table of 65536 page pointers is made up front; a page of 256 indices is added when
    // its red and green pair first turns up.
    TIEIndexMemo() : fPages(std::size_t{1} << 16) {}
    template <typename Ask>
    std::int32_t Get(TRGB c, Ask&& ask) {
        // Red is the high byte of the page number and green the low one: red 1 with green 2 is
        // page 258.
        auto& page = fPages[(std::size_t{c.r} << 8) | c.g];
        if (!page) {
            page = std::make_unique<std::array<std::int16_t, 256>>();
            page->fill(-1);
        }
        std::int16_t& slot = (*page)[c.b];
        // A remembered answer is never asked for again, so one memo serves one palette only. The
        // answers must be 0 or more, since a negative one would read as not asked, and the largest
        // palette allowed here, 1024 entries, fits the 16 bits easily.
        if (slot < 0) slot = static_cast<std::int16_t>(ask(c));
        return slot;
    }

private:
    std::vector<std::unique_ptr<std::array<std::int16_t, 256>>> fPages;
};

}  // namespace

void IEQuantizeToColors(TIEBitmap& Bitmap, std::int32_t NumColors, TRGB* OutPalette,
                        const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap.PixelFormat() != ie24RGB || Bitmap.IsEmpty() || NumColors < 1 || NumColors > TIEQuantizer::MaxColors)
        return;
    std::vector<TRGB> scratch;
    // The quantiser needs somewhere to put its palette even if the caller does not want it, so
    // scratch stands in and must live as long as the span below.
    if (OutPalette == nullptr) scratch.resize(static_cast<std::size_t>(NumColors));
    const std::span<TRGB> palette(OutPalette != nullptr ? OutPalette : scratch.data(), static_cast<std::size_t>(NumColors));
    // The quantiser is built from the whole image before the first row is overwritten, since the
    // loop below replaces the very pixels it is built from.
    const TIEQuantizer quantizer(Bitmap, palette, NumColors);
    TIEIndexMemo memo;
    const std::int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const double per = 100.0 / (h + 0.5);
    for (std::int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (std::int32_t x = 0; row != nullptr && x < w; ++x)
            row[x] = palette[static_cast<std::size_t>(memo.Get(row[x], [&](TRGB c) { return quantizer.GetRGBIndex(c); }))];
        if (OnProgress) OnProgress(Sender, ieTrunc32(per * (y + 1)));
    }
    Bitmap.Changed();
}

void IEErrorDiffusionToPalette(TIEBitmap& Source, TIEBitmap& Dest, std::int32_t NumColors) {
    if (Source.PixelFormat() != ie24RGB || Source.IsEmpty() || NumColors < 1 || NumColors > 256 || &Source == &Dest)
        return;
    // The quantiser in the block below is built just to fill this palette and is dropped at once;
    // the pixels are matched by nearest entry instead.
    std::vector<TRGB> palette(static_cast<std::size_t>(NumColors));
    { const TIEQuantizer quantizer(Source, palette, NumColors); }
    const std::int32_t w = Source.Width(), h = Source.Height();
    if (!Dest.Allocate(w, h, ie8p)) throw EIEException("Cannot allocate the palette image");
    Dest.SetPaletteUsed(NumColors);
    for (std::int32_t i = 0; i < NumColors; ++i) Dest.SetPalette(i, palette[static_cast<std::size_t>(i)]);
    TIEIndexMemo memo;
    // The colours looked up here already carry error from their neighbours, so they need not occur
    // in Source at all.
    const auto nearest = [&](TRGB c) { return IENearestPaletteIndex(c, palette, NumColors); };
    const auto wpx = static_cast<std::size_t>(w);
    // Error is added to copies of two rows, which leaves Source unchanged. current is the row
    // being written and next the one below it, already loaded so that it can collect error.
    std::vector<TRGB> current(wpx), next(wpx);
    const auto load = [&](std::vector<TRGB>& buffer, std::int32_t y) {
        const std::uint8_t* row = Source.GetScanLine(y);
        if (row == nullptr) throw EIEException("Image row not available");
        std::memcpy(buffer.data(), row, wpx * sizeof(TRGB));
    };
    load(current, 0);
    if (h > 1) load(next, 1);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* d = Dest.GetScanLine(y);
        const bool below = y + 1 < h;
        for (std::int32_t x = 0; x < w; ++x) {
            const auto i = static_cast<std::size_t>(x);
            const std::int32_t index = memo.Get(current[i], nearest);
            d[x] = static_cast<std::uint8_t>(index);
            const TRGB p = palette[static_cast<std::size_t>(index)];
            const auto spread = [&](std::uint8_t TRGB::*ch) {
                // The error may be negative, and each share is cut toward zero. An error of 100
                // gives 43 to the right and 18, 31 and 6 below, 98 in all; the rest is dropped.
                // Shares that would fall outside the image are skipped.
                const std::int32_t e = std::int32_t{current[i].*ch} - std::int32_t{p.*ch};
                if (x + 1 < w) IEClampAdd(current[i + 1].*ch, e * 7 / 16);
                if (below) {
                    if (x >= 1) IEClampAdd(next[i - 1].*ch, e * 3 / 16);
                    IEClampAdd(next[i].*ch, e * 5 / 16);
                    if (x + 1 < w) IEClampAdd(next[i + 1].*ch, e / 16);
                }
            };
            spread(&TRGB::r);
            spread(&TRGB::g);
            spread(&TRGB::b);
        }
        // After the swap current is the row below with its collected error, so only next is loaded
        // afresh. Past the last row nothing is loaded; next then holds old pixels, which the test
        // of below keeps from being used.
        std::swap(current, next);
        if (y + 2 < h) load(next, y + 2);
    }
    Dest.Changed();
}

void IEConvertTBitmap1To24(TBitmap& Source, TBitmap& Dest, TProgressRec* Progress) {
    if (Source.PixelFormat() != pf1bit || &Source == &Dest) return;
    // Shrinking to 1 x 1 first leaves the format change next to nothing to carry over; the real
    // size follows once the format is set. The former picture in Dest is lost.
    Dest.SetSize(1, 1);
    Dest.SetPixelFormat(pf24bit);
    Dest.SetSize(Source.Width(), Source.Height());
    const RowProgress progress(Progress, Source.Height());
    for (std::int32_t y = 0; y < Source.Height(); ++y) {
        IEExpand1BitRowTo24(Source.ScanLine(y), reinterpret_cast<TRGB*>(Dest.ScanLine(y)), Source.Width());
        progress.done(y);
    }
}

}  // namespace ie
