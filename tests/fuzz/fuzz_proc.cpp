// Processor operations with extreme arguments on a small image made from the
// bytes: the outcome is the size rule's size, nothing at all, or an
// EIEException with the page exactly as it was.
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/proc/ieproc.h"
#include "image/proc/ieresample.h"

using namespace ie;

namespace {

const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

std::int32_t Side(std::uint8_t b) {
    static const std::int32_t extremes[] = {0, -1, -2, 1, 2, -300, 1000, INT32_MIN, INT32_MAX, -INT32_MAX, 65, 3};
    return b < 0xF4 ? (b % 160) - 20 : extremes[(b - 0xF4) % 12];
}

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
    data += 8;
    size -= 8;

    TIEBitmap b(w, h, pf);
    if (b.IsEmpty()) return 0;
    const std::int64_t rowBytes = (std::int64_t(w) * b.BitCount() + 7) / 8;
    std::size_t at = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* r = b.GetScanLine(y);
        for (std::int64_t i = 0; i < rowBytes; ++i) r[i] = size ? data[at++ % size] : 0;
    }
    if (pf == ie32f)  // keep floats finite: the pixel reader takes them as 0..1
        for (std::int32_t y = 0; y < h; ++y) {
            float* r = reinterpret_cast<float*>(b.GetScanLine(y));
            for (std::int32_t x = 0; x < w; ++x)
                if (!(r[x] >= 0.0f && r[x] <= 1.0f)) r[x] = 0.5f;
        }
    if (alpha && pf != ie1g) {
        TIEBitmap* a = b.AlphaChannel();
        for (std::int32_t y = 0; y < h; ++y) std::memset(a->GetScanLine(y), size ? data[y % size] : 7, std::size_t(w));
    }
    const std::vector<std::uint8_t> before = Snapshot(b);
    const TIEPixelFormat formatBefore = b.PixelFormat();

    TDirozIzProc proc((mode & 1) ? &b : nullptr);
    proc.SetAttachedIEBitmap(&b);
    if (mode & 0x80) {
        // Turning and mirroring: a non-finite angle raises with the page as
        // it was; every other angle, mode and format turns.
        const double angles[] = {0.0, 90.0, -90.0, 180.0, 270.0, -270.0, 450.0, 1e-4, 1e300, -1e300, 33.3, -7.0,
                                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 45.0};
        const double angle = angles[angleFromWidth ? (nw & 15) : (nh & 15)];
        const auto aa = static_cast<TIEAntialiasMode>((mode >> 1) & 3);
        try {
            if ((mode & 0x40) != 0)
                proc.Flip(static_cast<TFlipDir>((mode >> 3) % 3));
            else
                proc.Rotate(angle, aa, (mode & 8) ? 0xFFFFFF : 0);
        } catch (const EIEException&) {
            if (std::isfinite(angle)) std::abort();
            if (b.Width() != w || b.Height() != h || Snapshot(b) != before) std::abort();
        }
        return 0;
    }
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
    const bool nothing = (nw == w && nh == h) || (nw < 0 && nh < 0);
    if (nothing) {
        if (Snapshot(b) != before) std::abort();
    } else if (ruleThrew || b.Width() != ew || b.Height() != eh) {
        std::abort();
    }
    return 0;
}
