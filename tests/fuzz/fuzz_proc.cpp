// Processor operations with extreme arguments on a small image made from the
// bytes: the outcome is the size rule's size, nothing at all, or an
// EIEException with the page exactly as it was. The colour, sharpen,
// shadow and keying operations and the image's own canvas and crop run with
// extreme counts, gains, radii, offsets and rectangles.
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/engine/ieengine.h"
#include "image/proc/ieproc.h"
#include "image/proc/ieresample.h"
#include "image/proc/ieshadow.h"

using namespace ie;

namespace {

// The first input byte picks one of these formats modulo the table's size, so entries can be added
// freely, though doing so changes what stored inputs mean.
const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

// Turns one byte into a side length, coordinate or tolerance. Bytes below 0xF4 give ordinary
// values from -20 to 139, so 200 becomes 200 % 160 - 20 = 20. The top twelve bytes pick the
// extremes, so 0xFB takes index 7, INT32_MIN.
std::int32_t Side(std::uint8_t b) {
    static const std::int32_t extremes[] = {0, -1, -2, 1, 2, -300, 1000, INT32_MIN, INT32_MAX, -INT32_MAX, 65, 3};
    return b < 0xF4 ? (b % 160) - 20 : extremes[(b - 0xF4) % 12];
}

// Copies the pixel bytes row by row for later comparison. Only the bytes holding pixels are taken,
// rounded up to whole bytes: 5 pixels at 1 bit need one byte, at 24 bits 15. Row padding is left
// out because its content means nothing. The alpha channel and the size are not part of the copy,
// so callers compare the size themselves.
std::vector<std::uint8_t> Snapshot(TIEBitmap& b) {
    std::vector<std::uint8_t> s;
    const std::int64_t bytes = (std::int64_t(b.Width()) * b.BitCount() + 7) / 8;
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        const std::uint8_t* r = b.GetScanLine(y);
        s.insert(s.end(), r, r + bytes);
    }
    return s;
}

}  // namespace

// The format conversions the colour operations make need the engine started.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IEStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const TIEPixelFormat pf = kFormats[data[0] % std::size(kFormats)];
    const std::int32_t w = data[1] % 64 + 1, h = data[2] % 64 + 1;
    const bool alpha = data[3] & 1;
    const bool aspect = data[3] & 2;
    const auto filter = static_cast<TResampleFilter>(data[4] % 18);
    const std::int32_t nw = Side(data[5]), nh = Side(data[6]);
    const std::uint8_t mode = data[7];
    const bool angleFromWidth = data[0] % 16 == 0;
    // The eight header bytes are consumed here. From now on data and size describe the payload,
    // which may be empty, hence the size tests before each later access.
    data += 8;
    size -= 8;

    TIEBitmap b(w, h, pf);
    if (b.IsEmpty()) return 0;
    const std::int64_t rowBytes = (std::int64_t(w) * b.BitCount() + 7) / 8;
    std::size_t at = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* r = b.GetScanLine(y);
        // The payload repeats across the whole image, so a few bytes are enough to fill every row.
        for (std::int64_t i = 0; i < rowBytes; ++i) r[i] = size ? data[at++ % size] : 0;
    }
    if (pf == ie32f)  // keep floats finite: the pixel reader takes them as 0..1
        for (std::int32_t y = 0; y < h; ++y) {
            float* r = reinterpret_cast<float*>(b.GetScanLine(y));
            // The test is negated so that NaN, for which both comparisons are false, is replaced
            // too.
            for (std::int32_t x = 0; x < w; ++x)
                if (!(r[x] >= 0.0f && r[x] <= 1.0f)) r[x] = 0.5f;
        }
    if (alpha && pf != ie1g) {
        TIEBitmap* a = b.AlphaChannel();
        // Each alpha row gets a single value, one byte per pixel, taken from the payload byte with
        // the row's number.
        for (std::int32_t y = 0; y < h; ++y) std::memset(a->GetScanLine(y), size ? data[y % size] : 7, std::size_t(w));
    }
    // The reference copy has to be taken after the last change to the pixels and before the first
    // operation, as all the untouched-page checks compare with it.
    const std::vector<std::uint8_t> before = Snapshot(b);
    const TIEPixelFormat formatBefore = b.PixelFormat();

    TDirozIzProc proc((mode & 1) ? &b : nullptr);
    proc.SetAttachedIEBitmap(&b);
    // Bit 0x80 of the mode selects turning and mirroring, and otherwise 0x20 selects the colour,
    // shadow and canvas operations. With neither set, the image is resampled. The remaining bits
    // are reused with a different meaning in each branch.
    if (mode & 0x80) {
        // Turning and mirroring: a non-finite angle raises with the page as
        // it was; every other angle, mode and format turns.
        const double angles[] = {0.0, 90.0, -90.0, 180.0, 270.0, -270.0, 450.0, 1e-4, 1e300, -1e300, 33.3, -7.0,
                                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 45.0};
        // Masking with 15 matches the table's sixteen entries and also gives a valid index for
        // negative sides: -1 & 15 is 15, which is 45 degrees.
        const double angle = angles[angleFromWidth ? (nw & 15) : (nh & 15)];
        const auto aa = static_cast<TIEAntialiasMode>((mode >> 1) & 3);
        try {
            if ((mode & 0x40) != 0)
                proc.Flip(static_cast<TFlipDir>((mode >> 3) % 3));
            else
                proc.Rotate(angle, aa, (mode & 8) ? 0xFFFFFF : 0);
        } catch (const EIEException&) {
            // A finite angle, even 1e300, must not raise. For NaN or an infinity the exception is
            // accepted, but the size and pixels must be unchanged.
            if (std::isfinite(angle)) std::abort();
            if (b.Width() != w || b.Height() != h || Snapshot(b) != before) std::abort();
        }
        return 0;
    }
    if (mode & 0x20) {
        const std::uint8_t d0 = size > 0 ? data[0] : 0, d5 = size > 5 ? data[5] : 0, d6 = size > 6 ? data[6] : 0;
        static const std::int32_t colours[] = {-1, 0, 1, 2, 3, 16, 255, 256, 257, 1024, 1025, 2000};
        static const std::int32_t gains[] = {0, 10, -10, 20, 8, 4, 1, INT32_MIN, INT32_MAX, 1 << 30, -7, 3};
        static const double radii[] = {0.0, std::numeric_limits<double>::quiet_NaN(), 1e9, 1.0, 2.5, -1.0,
                                       std::numeric_limits<double>::infinity(), 0.2};
        static const std::int32_t offsets[] = {0, 3, -4, 100, INT32_MIN, INT32_MAX, -1, 1};
        // Mixing in the mode varies the value even without a payload. Multiplied by 0x10101 below,
        // it repeats in all three colour bytes: 0x80 becomes 0x808080.
        const std::uint8_t pick = static_cast<std::uint8_t>(d0 ^ mode);
        // Mode bits 2 to 4 choose the radius, so mode 0x24 takes index 1, NaN.
        const double radius = radii[(mode >> 2) & 7];
        // Kept outside the try block because whether an exception was allowed is decided after it,
        // from the operation and the radius.
        bool threw = false;
        try {
            switch ((d5 ^ d6) % 9) {
                // The cast to unsigned keeps the index non-negative: a width of -1 becomes
                // 4294967295, whose remainder by 12 is 3, so two colours are requested.
                case 0: proc.ConvertTo(colours[static_cast<std::uint32_t>(nw) % 12], static_cast<TIEDitherMethod>(mode % 3)); break;
                case 1: proc.ConvertToBWThreshold(Side(d6)); break;
                case 2: proc.Sharpen(gains[d5 % 12], gains[d6 % 12]); break;
                case 3: IEGaussianBlur(b, radius); break;
                case 4:
                    proc.AddSoftShadow(radius, offsets[d5 & 7], offsets[d6 & 7], (mode & 0x40) != 0,
                                       pick * 0x10101, gains[d5 % 12], Side(d6));
                    break;
                case 5:
                    proc.SetTransparentColors(IEMakeRGB(pick, 0, 40), IEMakeRGB(255, d6, 200), Side(d5));
                    break;
                case 6: proc.SetTransparentColors(IEMakeRGB(pick, 9, 200), Side(d5), gains[d6 % 12]); break;
                case 7:
                    // Canvases above 4194304 pixels are skipped to keep memory use small. The
                    // sides are widened before std::abs because the absolute value of INT32_MIN
                    // does not fit in 32 bits.
                    if (std::abs(std::int64_t{nw}) * std::abs(std::int64_t{nh}) > (std::int64_t{1} << 22)) return 0;
                    b.Resize(nw, nh, double(pick), Side(d6), static_cast<TIEHAlign>(mode % 3),
                             static_cast<TIEVAlign>((mode >> 2) % 3));
                    break;
                default: {
                    const std::int32_t x1 = Side(d5), y1 = Side(d6);
                    // The sum wraps to a byte before it is mapped: 250 + 10 becomes 4, which gives
                    // -16. The second corner may therefore lie before the first.
                    const std::int32_t x2 = Side(static_cast<std::uint8_t>(d5 + pick));
                    const std::int32_t y2 = Side(static_cast<std::uint8_t>(d6 ^ pick));
                    const std::int64_t area = (std::int64_t{x2} - x1 + 1) * (std::int64_t{y2} - y1 + 1);
                    if (x2 >= x1 && y2 >= y1 && area > (std::int64_t{1} << 22) && area < (std::int64_t{1} << 62)) return 0;
                    b.Crop(x1, y1, x2, y2, (mode & 0x40) ? clNone : pick * 0x10101);
                }
            }
        } catch (const EIEException&) {
            threw = true;
            // The format is compared as well as the bytes, since a conversion that fails halfway
            // could leave the page in another format.
            if (b.Width() != w || b.Height() != h || b.PixelFormat() != formatBefore || Snapshot(b) != before)
                std::abort();
        }
        // Only a radius that is not a number, a canvas or crop beyond the
        // 32-bit range, or a negative canvas may raise.
        if (threw && std::isfinite(radius) && (d5 ^ d6) % 9 < 7 &&
            !((d5 ^ d6) % 9 == 4 && (mode & 0x40)))
            std::abort();
        return 0;
    }
    // The rule works on copies and leaves the expected size in them. Resample below still gets the
    // raw request, so it has to reach the same result by itself.
    std::int32_t ew = nw, eh = nh;
    bool ruleThrew = false;
    try {
        IECalcResampleSize(ew, eh, w, h, aspect);
    } catch (const EIEException&) {
        ruleThrew = true;
    }
    // Sizes the rule accepts but no test machine can hold are not worth an
    // allocation failure.
    if (!ruleThrew && std::int64_t(std::abs(std::int64_t(ew))) * std::abs(std::int64_t(eh)) > (std::int64_t{1} << 22))
        return 0;
    try {
        // Scaling by a factor has no expected size to compare and returns at once. If it raises,
        // the handler below still checks that the page is unchanged.
        if (mode & 2) {
            const double scales[] = {0.0, 0.5, 1e-9, -0.25, 3.0, 1e300, -1e300, 0.013};
            proc.Resample(scales[(mode >> 2) % std::size(scales)], filter);
            return 0;
        }
        proc.Resample(nw, nh, filter, aspect);
    } catch (const EIEException&) {
        if (b.Width() != w || b.Height() != h || b.PixelFormat() != formatBefore || Snapshot(b) != before) std::abort();
        return 0;
    }
    // Asking for the current size, or for two negative sides such as -1 by -2, must leave the
    // pixels alone. This is tested before the rule's outcome, so it holds even when the rule
    // raised. Otherwise a normal return requires that the rule accepted the request and that the
    // bitmap has exactly its size.
    const bool nothing = (nw == w && nh == h) || (nw < 0 && nh < 0);
    if (nothing) {
        if (Snapshot(b) != before) std::abort();
    } else if (ruleThrew || b.Width() != ew || b.Height() != eh) {
        std::abort();
    }
    return 0;
}
