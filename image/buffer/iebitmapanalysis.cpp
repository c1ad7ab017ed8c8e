// TIEBitmap: whole-image questions, value adjustments, alpha between the
// fourth byte and the alpha channel, and the RAW record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iemask.h"
#include "image/buffer/iepixelconv.h"
#include "image/buffer/iestream.h"

namespace ie {

namespace {
using pixelconv::Load;
using pixelconv::Store;

// Answers whole-image questions, bakes pending value settings into the pixels, and stores or
// restores a bitmap as one binary record. The questions stop at the first row that settles the
// answer. The adjustments read settings held in the bitmap, rewrite pixels that the adjustments
// mask lets through, then reset those settings so a repeated call does not apply them twice. The
// record's writer and loader share one field order, so a change to either side must be made in
// both, and in the size calculation too. Loading builds a temporary bitmap first and hands it over
// once the record has been read to its end.
IESize dataBytesOf(TIEBitmap& b) { return (IESize(b.Width()) * b.BitCount() + 7) / 8; }

// True when pred holds for the first data bytes of every row.
template <typename Pred>
bool allRows(TIEBitmap& b, Pred pred) {
    // The guard spans the whole scan, early returns included. An image with no rows passes any
    // predicate, while a row that cannot be fetched fails it.
    TIEAccessGuard guard(b, {iedRead});
    const IESize n = dataBytesOf(b);
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        const std::uint8_t* row = b.GetScanLine(y);
        if (row == nullptr || !pred(row, n)) return false;
    }
    return true;
}

// Whether value operations touch pixel (x, y): no mask, an empty mask, or a
// selected pixel.
struct MaskGate {
    TIEMask* m;
    explicit MaskGate(TIEBitmap& b) : m(b.AdjustmentsMaskOpt()) {
        // Dropping an empty mask here leaves one null test per pixel in the common case. The gate
        // keeps a plain pointer, so the mask must outlive it.
        if (m != nullptr && m->IsEmpty()) m = nullptr;
    }
    bool operator()(std::int32_t x, std::int32_t y) const { return m == nullptr || m->IsPointInside(x, y); }
};

}  // namespace

// An index outside 0 to 3 is ignored without notice. The enable flag is worked out again from all
// four offsets, so setting the last non-zero one back to 0 also switches it off.
void TIEBitmap::SetChannelOffset(int i, std::int32_t v) {
    if (i < 0 || i > 3) return;
    fChannelOffset[static_cast<std::size_t>(i)] = v;
    fEnableChannelOffset = std::any_of(fChannelOffset.begin(), fChannelOffset.end(), [](std::int32_t o) { return o != 0; });
    Changed();
}

// Creates the mask on first use. The bitmap keeps ownership, so callers must not delete the
// pointer. Code that only wants to look uses AdjustmentsMaskOpt, as MaskGate does, and copes with
// null.
TIEMask* TIEBitmap::AdjustmentsMask() {
    if (!fAdjustmentsMask) fAdjustmentsMask = std::make_unique<TIEMask>();
    return fAdjustmentsMask.get();
}

// ---------------------------------------------------------------------------
// Questions

bool TIEBitmap::IsAllBlack() {
    return allRows(*this, [](const std::uint8_t* r, IESize n) { return std::all_of(r, r + n, [](std::uint8_t v) { return v == 0; }); });
}

// Compares raw bytes with the very first one, not pixels with pixels. A 24-bit fill of 80, 80, 80
// counts as blank, but a fill of 0, 0, 255 does not. No pixels, or no first row, counts as blank.
bool TIEBitmap::IsBlank() {
    if (Height() <= 0 || Width() <= 0) return true;
    TIEAccessGuard guard(*this, {iedRead});
    const std::uint8_t* first = GetScanLine(0);
    if (first == nullptr) return true;
    const std::uint8_t v0 = first[0];
    return allRows(*this, [v0](const std::uint8_t* r, IESize n) {
        return std::all_of(r, r + n, [v0](std::uint8_t v) { return v == v0; });
    });
}

bool TIEBitmap::IsGrayScale() {
    switch (PixelFormat()) {
        case ie8p:
            // The palette decides here, whether or not a pixel uses a given entry; the pixel rows
            // are not read.
            return std::all_of(fRGBPalette.begin(), fRGBPalette.end(), [](TRGB c) { return c.b == c.g && c.g == c.r; });
        case ie24RGB:
        case ie32RGB: {
            // The step only skips the fourth byte of ie32RGB; that byte takes no part in the
            // comparison.
            const int step = PixelFormat() == ie24RGB ? 3 : 4;
            const std::int32_t w = Width();
            return allRows(*this, [w, step](const std::uint8_t* r, IESize) {
                for (std::int32_t x = 0; x < w; ++x, r += step)
                    if (r[0] != r[1] || r[1] != r[2]) return false;
                return true;
            });
        }
        case ie48RGB: {
            const std::int32_t w = Width();
            return allRows(*this, [w](const std::uint8_t* r, IESize) {
                for (std::int32_t x = 0; x < w; ++x) {
                    const auto p = Load<TRGB48>(r + 6 * x);
                    if (p.r != p.g || p.g != p.b) return false;
                }
                return true;
            });
        }
        default: return true;
    }
}

// Returns inclusive corners: a single visible pixel at (3, 2) gives {3, 2, 3, 2}. When the alpha
// channel holds only zeros the result is inverted, for example {10, 5, -1, -1} for a 10 by 5
// image, so callers must check right against left before using it. Without an alpha channel the
// full image is returned.
TRect IEGetNonTransparentRect(TIEBitmap& Bitmap) {
    const std::int32_t W = Bitmap.Width(), H = Bitmap.Height();
    TRect r{0, 0, W - 1, H - 1};
    if (!Bitmap.HasAlphaChannel()) return r;
    TIEBitmap* a = Bitmap.AlphaChannel();
    TIEAccessGuard guard(*a, {iedRead});
    // Per column and per row: does it hold a non-zero alpha byte?
    std::vector<std::uint8_t> colSeen(static_cast<std::size_t>(std::max(W, 0)), 0);
    std::int32_t top = H, bottom = -1;
    for (std::int32_t y = 0; y < H && y < a->Height(); ++y) {
        const std::uint8_t* row = a->GetScanLine(y);
        if (row == nullptr) continue;
        bool any = false;
        const std::int32_t w = std::min(W, a->Width());
        // Mostly whole rows are transparent: those are told by words.
        std::int32_t first = 0;
        // Skips eight zero bytes at a time and leaves first at the first word that holds
        // something, or at the tail. With w = 20 and a zero row it stops at 16, and the byte loop
        // below checks 16 to 19. The copy through memcpy avoids an unaligned read.
        for (std::uint64_t word = 0; first + 8 <= w; first += 8) {
            std::memcpy(&word, row + first, 8);
            if (word != 0) break;
        }
        for (std::int32_t x = first; x < w; ++x)
            if (row[x] != 0) {
                colSeen[static_cast<std::size_t>(x)] = 1;
                any = true;
            }
        if (any) {
            top = std::min(top, y);
            // Rows are visited downwards, so the latest row with content is the lowest so far and
            // needs no comparison.
            bottom = y;
        }
    }
    std::int32_t left = W, right = -1;
    for (std::int32_t x = 0; x < W; ++x)
        if (colSeen[static_cast<std::size_t>(x)]) {
            left = std::min(left, x);
            right = x;
        }
    return TRect{left, top, right, bottom};
}

// ---------------------------------------------------------------------------
// Value adjustments

void TIEBitmap::AutoCalcBWValues() {
    // Measures the smallest and largest sample and stores them as the black and white values for
    // StretchValues to use later. Pixels stay as they are, and the adjustments mask is not
    // consulted. Other formats return with the old values kept.
    const TIEPixelFormat f = PixelFormat();
    if (f != ie8g && f != ie16g && f != ie24RGB && f != ie32f) return;
    double lo = 255, hi = -255;
    if (f == ie16g) lo = 65535, hi = -65535;
    if (f == ie32f) lo = 1e8, hi = -1e8;
    TIEAccessGuard guard(*this, {iedRead});
    // The three channels of ie24RGB are pooled into one range, so a later stretch applies the same
    // scale to each and does not shift them separately.
    const std::int64_t samples = std::int64_t{Width()} * (f == ie24RGB ? 3 : 1);
    for (std::int32_t y = 0; y < Height(); ++y) {
        const std::uint8_t* row = GetScanLine(y);
        if (row == nullptr) continue;
        for (std::int64_t i = 0; i < samples; ++i) {
            double v = 0;
            if (f == ie16g)
                v = Load<std::uint16_t>(row + 2 * i);
            else if (f == ie32f)
                v = Load<float>(row + 4 * i);
            else
                v = row[i];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    fBlackValue = lo;
    fWhiteValue = hi;
}

// Maps the range from black to white onto the full range of the format. With black 50 and white
// 200, an 8-bit sample of 110 becomes (110 - 50) / 150 * 255 = 102, while samples under 50 become
// 0 and those over 200 become 255. Equal black and white values mean there is nothing to do, which
// also avoids dividing by zero.
void TIEBitmap::StretchValues() {
    const double D = fWhiteValue - fBlackValue;
    if (D == 0) return;
    const TIEPixelFormat f = PixelFormat();
    // The integer formats clamp against these whole-number limits, but the division still uses the
    // unrounded D. The float branch clamps against the original values instead.
    const std::int64_t B = ieTrunc(fBlackValue), W = ieTrunc(fWhiteValue);
    const MaskGate inside(*this);
    const auto stretchInt = [&](std::int64_t v, double scale) {
        v = std::min(std::max(v, B), W);
        return ieTrunc((v - B) / D * scale);
    };
    for (std::int32_t y = 0; (f == ie8g || f == ie24RGB || f == ie16g || f == ie32f) && y < Height(); ++y) {
        std::uint8_t* row = GetScanLine(y);
        if (row == nullptr) continue;
        for (std::int32_t x = 0; x < Width(); ++x) {
            if (!inside(x, y)) continue;
            if (f == ie8g) {
                row[x] = ieClampByte(stretchInt(row[x], 255));
            } else if (f == ie24RGB) {
                for (int c = 0; c < 3; ++c) row[3 * x + c] = ieClampByte(stretchInt(row[3 * x + c], 255));
            } else if (f == ie16g) {
                Store(row + 2 * x, ieClampWord(stretchInt(Load<std::uint16_t>(row + 2 * x), 65535)));
            } else {
                const double v = std::min(std::max(double(Load<float>(row + 4 * x)), fBlackValue), fWhiteValue);
                // Float samples end up between 0 and 1, not between 0 and 255.
                Store(row + 4 * x, static_cast<float>((v - fBlackValue) / D));
            }
        }
    }
    // Equal values make the next call return at once, so the stretch is not applied a second time.
    // This reset also happens for formats the loop skipped.
    fBlackValue = fWhiteValue = 0;
    Changed();
}

// Rescales ie32f samples so that the smallest becomes 0 and the largest 1: in an image spanning -1
// to 3, a sample of 1 becomes 0.5. The range comes from the whole image even when a mask limits
// which pixels are rewritten.
void TIEBitmap::Normalize() {
    if (PixelFormat() == ie32f && !IsEmpty()) {
        double a = INFINITY, b = -INFINITY;
        {
            // The read guard ends with this inner block, before the rows are fetched again for
            // writing.
            TIEAccessGuard guard(*this, {iedRead});
            for (std::int32_t y = 0; y < Height(); ++y) {
                const std::uint8_t* row = GetScanLine(y);
                for (std::int32_t x = 0; row != nullptr && x < Width(); ++x) {
                    const double v = Load<float>(row + 4 * x);
                    // The argument order matters: a NaN sample compares false, so std::min and
                    // std::max return the running value and the NaN does not spoil the range.
                    a = std::min(a, v);
                    b = std::max(b, v);
                }
            }
        }
        const MaskGate inside(*this);
        // Skips a flat image, which would divide by zero, a range that is not finite, and an image
        // that already spans exactly 0 to 1. If no sample was usable, a and b are still infinite
        // and the finite test catches that.
        if (b - a != 0 && std::isfinite(b - a) && (a != 0 || b != 1)) {
            for (std::int32_t y = 0; y < Height(); ++y) {
                std::uint8_t* row = GetScanLine(y);
                for (std::int32_t x = 0; row != nullptr && x < Width(); ++x)
                    if (inside(x, y)) Store(row + 4 * x, static_cast<float>((Load<float>(row + 4 * x) - a) / (b - a)));
            }
        }
    }
    Changed();
}

void TIEBitmap::FixContrast() {
    const TIEPixelFormat f = PixelFormat();
    // Positive contrast grows linearly, so 10 gives a factor of 2. Negative contrast follows a
    // square root: -25 gives 0.5 and -100 gives 0, which turns everything mid-grey. Widening to 64
    // bits before negating keeps the lowest 32-bit value from overflowing.
    const double factor = fContrast < 0 ? 1 - std::sqrt(double(-std::int64_t{fContrast})) / 10 : fContrast / 10.0 + 1;
    const MaskGate inside(*this);
    if (fContrast != 0 && (f == ie24RGB || f == ie32RGB || f == ie48RGB)) {
        // The 8-bit path works in fixed point with 16 fractional bits. A factor of 2 gives k =
        // 131072, and a sample of 150 becomes 131072 * 22 / 65536 + 128 = 172. The value 128 is
        // the pivot and does not move.
        const std::int64_t k = ieTrunc(factor * 65536);
        const int step = f == ie24RGB ? 3 : 4;
        for (std::int32_t y = 0; y < Height(); ++y) {
            std::uint8_t* row = GetScanLine(y);
            for (std::int32_t x = 0; row != nullptr && x < Width(); ++x) {
                if (!inside(x, y)) continue;
                if (f == ie48RGB) {
                    for (int c = 0; c < 3; ++c) {
                        std::uint8_t* p = row + 6 * x + 2 * c;
                        // The 16-bit path pivots on 32768 and uses the floating factor directly:
                        // at a factor of 2, 40000 becomes 47232.
                        Store(p, ieClampWord(ieTrunc((Load<std::uint16_t>(p) - 32768.0) * factor + 32768)));
                    }
                } else {
                    for (int c = 0; c < 3; ++c) {
                        std::uint8_t& v = row[step * x + c];
                        v = ieClampByte(k * (v - 128) / 65536 + 128);
                    }
                }
            }
        }
    }
    fContrast = 0;
    Changed();
}

void TIEBitmap::FixChannelOffset() {
    const TIEPixelFormat f = PixelFormat();
    const MaskGate inside(*this);
    if (f == ie24RGB || f == ie32RGB || f == ie48RGB) {
        // Offsets are indexed red, green, blue, while the 8-bit pixels below hold blue first,
        // hence the crossed use of offB and offR. The 64-bit type lets a large offset be added
        // without overflow before the result is clamped.
        const std::int64_t offR = fChannelOffset[0], offG = fChannelOffset[1], offB = fChannelOffset[2];
        const int step = f == ie24RGB ? 3 : 4;
        for (std::int32_t y = 0; y < Height(); ++y) {
            std::uint8_t* row = GetScanLine(y);
            for (std::int32_t x = 0; row != nullptr && x < Width(); ++x) {
                if (!inside(x, y)) continue;
                if (f == ie48RGB) {
                    auto p = Load<TRGB48>(row + 6 * x);
                    // Offsets are added in raw 16-bit units, so the same setting shifts a 48-bit
                    // image far less visibly than an 8-bit-per-channel one.
                    p.r = ieClampWord(p.r + offR);
                    p.g = ieClampWord(p.g + offG);
                    p.b = ieClampWord(p.b + offB);
                    Store(row + 6 * x, p);
                } else {
                    std::uint8_t* p = row + step * x;
                    p[0] = ieClampByte(p[0] + offB);
                    p[1] = ieClampByte(p[1] + offG);
                    p[2] = ieClampByte(p[2] + offR);
                }
            }
        }
    }
    // Clears all four entries, including index 3, which the loop above does not apply, so that the
    // disabled flag agrees with the array.
    fChannelOffset.fill(0);
    fEnableChannelOffset = false;
    Changed();
}

// Copies alpha one way or the other, depending on RGBAtoAlpha. Either direction needs an ie32RGB
// bitmap at the time of the copy; otherwise no alpha moves, though Changed is still called.
void TIEBitmap::SynchronizeRGBA(bool RGBAtoAlpha, bool UpdatePixelFormat) {
    if (RGBAtoAlpha) {
        if (PixelFormat() == ie32RGB && AlphaChannel() != nullptr) {
            TIEBitmap* a = fAlphaChannel.get();
            // Stays true only while each copied byte is 255, so a single 254 marks the alpha
            // channel as not full.
            bool full = true;
            for (std::int32_t y = 0; y < Height(); ++y) {
                const std::uint8_t* s = GetScanLine(y);
                std::uint8_t* d = a->GetScanLine(y);
                for (std::int32_t x = 0; s != nullptr && d != nullptr && x < Width(); ++x) {
                    d[x] = s[4 * x + 3];
                    full = full && d[x] == 255;
                }
            }
            a->SetFull(full);
            // Must follow the copy, because a 24-bit pixel has no fourth byte left to read.
            if (UpdatePixelFormat) SetPixelFormat(ie24RGB);
        }
    } else {
        // Must precede the copy, so that there is a fourth byte to receive the alpha.
        if (UpdatePixelFormat && PixelFormat() != ie32RGB) SetPixelFormat(ie32RGB);
        if (PixelFormat() == ie32RGB && AlphaChannel() != nullptr) {
            TIEBitmap* a = fAlphaChannel.get();
            for (std::int32_t y = 0; y < Height(); ++y) {
                const std::uint8_t* s = a->GetScanLine(y);
                std::uint8_t* d = GetScanLine(y);
                for (std::int32_t x = 0; s != nullptr && d != nullptr && x < Width(); ++x) d[4 * x + 3] = s[x];
            }
        }
    }
    Changed();
}

// ---------------------------------------------------------------------------
// RAW record

namespace {

// Exactly twelve characters without a terminating zero, so it must be handled by size with memcmp
// and not as a C string.
constexpr char kRawSignature[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
// Formats numbered above this are refused on load although the writer does not check them. Raise
// the bound if such a format is to survive a round trip.
constexpr std::int32_t kRawMaxFormat = static_cast<std::int32_t>(ie32RGB);
// Row alignments a record may name, in bits.
constexpr std::int32_t kRawMaxAlignment = 4096;

// Writes into a buffer or a stream, advancing.
class RawWriter {
public:
    RawWriter(std::uint8_t* buffer, TIEStream* stream) : fBuffer(buffer), fStream(stream) {}
    // A buffer takes precedence over a stream. The buffer's length is unknown here, so the caller
    // must have provided enough room, whereas a short stream write throws.
    void put(const void* p, IESize n) {
        if (n <= 0) return;
        if (fBuffer != nullptr) {
            std::memcpy(fBuffer, p, static_cast<std::size_t>(n));
            fBuffer += n;
        } else if (fStream != nullptr && fStream->Write(p, n) != n) {
            throw EWriteError("Stream write error");
        }
    }
    template <typename T>
    void value(T v) {
        // Writes the value's bytes as they lie in memory, so numbers in the record have the byte
        // order of the machine that saved it.
        put(&v, sizeof v);
    }
    // Grows a sized stream ahead of a block of n bytes.
    void reserve(IESize n, bool streamHasSize) {
        if (fBuffer != nullptr || fStream == nullptr || !streamHasSize) return;
        try {
            const IESize want = fStream->Position() + n;
            if (fStream->Size() < want) {
                // The position is saved and put back, since resizing may move it and the rows must
                // continue where the header ended.
                const IESize pos = fStream->Position();
                fStream->SetSize(want);
                fStream->SetPosition(pos);
            }
        } catch (const EIEException&) {
            // Growing is only a hint for the writes that follow; they report
            // their own failure.
        }
    }

private:
    std::uint8_t* fBuffer;
    TIEStream* fStream;
};

// Reads from a buffer of known length or a stream; every read is checked
// against what remains.
class RawReader {
public:
    RawReader(const std::uint8_t* buffer, IESize length, TIEStream* stream) : fBuffer(buffer), fStream(stream) {
        if (buffer != nullptr) {
            fRemaining = length;
        } else if (stream != nullptr && stream->HasKnownSize()) {
            fRemaining = stream->Size() - stream->Position();
        }
    }
    // What is left, or -1 when a stream does not know its size.
    IESize remaining() const noexcept { return fRemaining; }
    bool get(void* p, IESize n) {
        // Checked before anything is copied, so a refused request leaves the buffer position and
        // the remaining count unchanged.
        if (n < 0 || (fRemaining >= 0 && n > fRemaining)) return false;
        if (n == 0) return true;
        if (fBuffer != nullptr) {
            std::memcpy(p, fBuffer, static_cast<std::size_t>(n));
            fBuffer += n;
        } else if (fStream == nullptr || fStream->Read(p, n) != n) {
            return false;
        }
        if (fRemaining >= 0) fRemaining -= n;
        return true;
    }
    template <typename T>
    bool value(T& v) {
        return get(&v, sizeof v);
    }

private:
    const std::uint8_t* fBuffer;
    TIEStream* fStream;
    IESize fRemaining = -1;
};

// The largest block of rows a record may ask for when its stream cannot say
// how much it holds.
constexpr IESize kRawMaxUnsizedBytes = IESize{1} << 32;

}  // namespace

// The 76 covers the fixed fields: 12 for the signature, 8 for version and palette count, 8 for
// width and height, 2 for format and full flag, 4 for palette use, 16 for black and white, 16 for
// offsets, 1 for their flag, 8 for contrast and alignment, and 1 for the alpha flag. An alpha
// channel adds its rows and one byte for its own full flag. Two rows of 32 bytes with no palette
// or alpha take 140.
IESize TIEBitmap::CalcRAWSize() {
    IESize n = 3 * IESize(PaletteLength()) + RowLen() * Height() + 76;
    if (HasAlphaChannel()) n += fAlphaChannel->RowLen() * fAlphaChannel->Height() + 1;
    return n;
}

// The buffer, when given, must hold at least CalcRAWSize bytes. A failed stream write throws and
// leaves a partial record behind.
void TIEBitmap::SaveRAWToBufferOrStream(void* Buffer, TIEStream* Stream, bool StreamHasSize) {
    RawWriter w(static_cast<std::uint8_t*>(Buffer), Stream);
    TIEAccessGuard guard(*this, {iedRead});
    w.put(kRawSignature, sizeof kRawSignature);
    w.value<std::int32_t>(0);
    w.value<std::int32_t>(PaletteLength());
    w.put(fRGBPalette.data(), 3 * IESize(fRGBPalette.size()));
    w.value<std::int32_t>(Width());
    w.value<std::int32_t>(Height());
    w.value<std::uint8_t>(static_cast<std::uint8_t>(PixelFormat()));
    w.value<std::uint8_t>(fFull ? 1 : 0);
    w.value<std::int32_t>(fPaletteUsed);
    w.value<double>(fBlackValue);
    w.value<double>(fWhiteValue);
    for (std::int32_t o : fChannelOffset) w.value<std::int32_t>(o);
    w.value<std::uint8_t>(fEnableChannelOffset ? 1 : 0);
    w.value<std::int32_t>(fContrast);
    w.value<std::int32_t>(fBitAlignment);
    w.reserve(RowLen() * Height(), StreamHasSize);
    std::vector<std::uint8_t> zeros;
    for (std::int32_t y = 0; y < Height(); ++y) {
        const std::uint8_t* row = GetScanLine(y);
        // A missing row is written as zeros, since the loader expects exactly Height rows of
        // RowLen bytes and would otherwise read later fields from the wrong place.
        if (row == nullptr) {
            zeros.assign(static_cast<std::size_t>(RowLen()), 0);
            row = zeros.data();
        }
        w.put(row, RowLen());
    }
    TIEBitmap* a = fAlphaChannel.get();
    w.value<std::uint8_t>(a != nullptr ? 1 : 0);
    if (a == nullptr) return;
    TIEAccessGuard ga(*a, {iedRead});
    w.reserve(a->RowLen() * a->Height(), StreamHasSize);
    for (std::int32_t y = 0; y < a->Height(); ++y) {
        const std::uint8_t* row = a->GetScanLine(y);
        if (row == nullptr) {
            zeros.assign(static_cast<std::size_t>(a->RowLen()), 0);
            row = zeros.data();
        }
        w.put(row, a->RowLen());
    }
    w.value<std::uint8_t>(a->Full() ? 1 : 0);
}

// Returns false on a malformed or short record, leaving this bitmap's pixels and settings
// untouched, although a stream will have moved on. The exception is a negative version, which also
// clears fModified.
bool TIEBitmap::LoadRAWFromBufferOrStream(const void* Buffer, IESize BufferLength, TIEStream* Stream) {
    RawReader r(static_cast<const std::uint8_t*>(Buffer), BufferLength, Stream);
    char sig[sizeof kRawSignature];
    if (!r.get(sig, sizeof sig) || std::memcmp(sig, kRawSignature, sizeof sig) != 0) return false;
    std::int32_t version = 0, paletteCount = 0;
    if (!r.value(version)) return false;
    if (version < 0) {
        fModified = false;
        return false;
    }
    // The count is bounded before it sizes the vector, so a damaged record cannot ask for a huge
    // palette.
    if (!r.value(paletteCount) || paletteCount < 0 || paletteCount > 256) return false;
    std::vector<TRGB> palette(static_cast<std::size_t>(paletteCount));
    if (!r.get(palette.data(), 3 * IESize(paletteCount))) return false;
    std::int32_t width = 0, height = 0, paletteUsed = 0, contrast = 0, alignment = 0;
    std::uint8_t format = 0, full = 0, enableOffset = 0, alphaFlag = 0;
    double black = 0, white = 0;
    std::array<std::int32_t, 4> offsets{};
    if (!r.value(width) || !r.value(height) || !r.value(format) || !r.value(full) || !r.value(paletteUsed) ||
        !r.value(black) || !r.value(white))
        return false;
    for (auto& o : offsets)
        if (!r.value(o)) return false;
    if (!r.value(enableOffset) || !r.value(contrast) || !r.value(alignment)) return false;
    if (width < 0 || height < 0 || format > kRawMaxFormat || alignment < 1 || alignment > kRawMaxAlignment) return false;
    const auto pf = static_cast<TIEPixelFormat>(format);
    const bool empty = width == 0 || height == 0;
    if (pf == ienull && !empty) return false;
    const IESize rowLen = IEBitmapRowLen(width, IEBitsPerPixelOf(pf), alignment);
    IESize rowBytes = 0;
    // The multiplication is checked for overflow, and the product is compared with what is left,
    // before any pixel memory is requested. A record claiming 100 rows of 32 bytes with 500 bytes
    // remaining is turned down here.
    if (ieMulOverflows(rowLen, height, rowBytes)) return false;
    const IESize limit = r.remaining() >= 0 ? r.remaining() : kRawMaxUnsizedBytes;
    if (rowBytes > limit) return false;

    TIEBitmap tmp;
    tmp.SetLocation(fLocation);
    // Alignment has to be set before Allocate, because the row length depends on it and must match
    // the one worked out from the record.
    tmp.SetBitAlignment(alignment);
    if (!empty && !tmp.Allocate(width, height, pf)) return false;
    // Rows are read straight into the bitmap's memory, so its row length must equal the record's.
    if (!empty && tmp.RowLen() != rowLen) return false;
    for (std::int32_t y = 0; !empty && y < height; ++y) {
        std::uint8_t* row = tmp.GetScanLine(y);
        if (row == nullptr || !r.get(row, rowLen)) return false;
    }
    if (!r.value(alphaFlag) || alphaFlag > 1) return false;
    std::uint8_t alphaFull = 0;
    if (alphaFlag == 1) {
        if (empty) return false;
        TIEBitmap* a = tmp.AlphaChannel();
        if (a == nullptr) return false;
        IESize alphaBytes = 0;
        if (ieMulOverflows(a->RowLen(), a->Height(), alphaBytes) || (r.remaining() >= 0 && alphaBytes > r.remaining()))
            return false;
        for (std::int32_t y = 0; y < a->Height(); ++y) {
            std::uint8_t* row = a->GetScanLine(y);
            if (row == nullptr || !r.get(row, a->RowLen())) return false;
        }
        if (!r.value(alphaFull)) return false;
        // The flag follows the alpha rows in the record, so it can be set only after they have
        // been read.
        a->SetFull(alphaFull != 0);
    }
    if (paletteCount > 0) tmp.fRGBPalette = std::move(palette);

    // The record is whole: the image takes it over, keeping its own events.
    const auto onChanged = fOnChanged;
    const auto onProgress = fOnProgress;
    const bool isAlpha = fIsAlpha;
    tmp.SetFull(full != 0);
    // The events and the alpha role belong to this object and not to the record, so they are
    // copied to tmp before the takeover.
    tmp.fOnChanged = onChanged;
    tmp.fOnProgress = onProgress;
    tmp.fIsAlpha = isAlpha;
    // Nothing was allocated in tmp for an empty record, so this image is freed and given the
    // format and alignment directly; derived values are recomputed once both are in place.
    if (empty) {
        FreeImage(true);
        fBitAlignment = alignment;
        fPixelFormat = pf;
        RecomputeDerived();
        if (paletteCount > 0) fRGBPalette = tmp.fRGBPalette;
    } else {
        tmp.SwitchTo(this);
    }
    // Set after either branch, so that freeing or switching cannot overwrite the values read from
    // the record.
    fFull = full != 0;
    fPaletteUsed = paletteUsed;
    fBlackValue = black;
    fWhiteValue = white;
    fChannelOffset = offsets;
    fEnableChannelOffset = enableOffset != 0;
    fContrast = contrast;
    fModified = false;
    return true;
}

}  // namespace ie
