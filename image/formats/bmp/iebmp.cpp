// The BMP reader and writer: headers of every version, palettes, the
// run-length formats and bit fields. All sizes from the file are taken in
// 64 bits and checked against what the stream holds before anything is
// allocated or read.
#include "image/formats/bmp/iebmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebits.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/ietwocolors.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/bridges/iewriteralpha.h"
#include "image/io/ioparams.h"
#include "image/proc/iequantizer.h"

namespace ie {

namespace {

constexpr std::uint16_t kBM = 0x4D42;
constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kCoreHeaderSize = 12;
constexpr std::int32_t kInfoHeaderSize = 40;
constexpr std::int32_t kOS2V2HeaderSize = 64;
constexpr std::int32_t kV4HeaderSize = 108;
constexpr std::int32_t kV5HeaderSize = 124;
constexpr std::uint32_t kBI_RGB = 0, kBI_RLE8 = 1, kBI_RLE4 = 2, kBI_BITFIELDS = 3, kBI_ALPHABITFIELDS = 6;

// The information headers that carry the bit fields themselves: 52 and 56
// bytes (red, green, blue; then alpha) and versions 4 and 5.
bool MasksInHeader(std::uint32_t hs) noexcept { return hs == 52 || hs == 56 || hs == 108 || hs == 124; }
// OS/2 version 2 headers run from 16 to 64 bytes; the Windows sizes among
// them are not theirs. Their compressions 3 and 4 are Huffman 1D and RLE24.
bool IsOS2V2Header(std::uint32_t hs) noexcept { return hs >= 16 && hs <= 64 && hs != 40 && hs != 52 && hs != 56; }
bool KnownHeaderSize(std::uint32_t hs) noexcept { return hs == 12 || (hs >= 16 && hs <= 64) || hs == 108 || hs == 124; }

std::uint16_t LE16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t LE32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) noexcept {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

IESize BMPRowBytes(std::int64_t width, std::int64_t bits) noexcept { return ((width * bits + 31) / 32) * 4; }

// Progress of a row loop: reports a percentage only when it changes.
struct TRowProgress {
    TProgressRec& rec;
    std::int32_t last = -1;
    void At(std::int64_t done) {
        rec.val = static_cast<std::int32_t>(done);
        rec.ReportChanged(last);
    }
};

// The position of the lowest set bit and the run of set bits from there.
struct TMaskShape {
    std::int32_t low = 0, width = 0;
};
TMaskShape ShapeOf(std::uint32_t mask) noexcept {
    if (mask == 0) return {};
    const std::int32_t low = std::countr_zero(mask);
    return {low, std::countr_one(mask >> low)};
}
TRGB MapColor(std::span<const TRGB> map, std::uint32_t index) noexcept {
    return index < map.size() ? map[index] : TRGB{};
}

void PutColor(std::uint8_t* p, TRGB c) noexcept { std::memcpy(p, &c, 3); }

}  // namespace

// ---- run-length decoding

void IEBMPDecodeRLE(TIEBitmap& bitmap, std::int32_t bits, std::span<const std::uint8_t> data,
                    std::span<const TRGB> colorMap, TProgressRec& progress, std::int32_t flip) {
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) return;
    const bool indices = bitmap.PixelFormat() == ie8p;
    TRowProgress report{progress};
    std::int64_t r = height - 1;
    std::int64_t x = 0;
    std::uint8_t* row = nullptr;
    const auto selectRow = [&] {
        const std::int64_t y = std::clamp<std::int64_t>(flip - r < 0 ? r - flip : flip - r, 0, height - 1);
        row = bitmap.GetScanLine(static_cast<std::int32_t>(y));
    };
    // One pixel; pixels past the row are dropped (writers pad runs to the
    // row's byte length, and those pixels are not part of the picture).
    const auto put = [&](std::uint8_t v) {
        if (x >= width) return;
        if (indices)
            row[x] = v;
        else
            PutColor(row + 3 * x, MapColor(colorMap, v));
        ++x;
    };
    selectRow();
    std::size_t p = 0;
    const std::size_t n = data.size();
    // Data ending before the end-of-bitmap code, or before the last row is
    // complete, leave the rest of the picture unknown: the page fails.
    const auto cut = [&] {
        if (r == 0 && x >= width) return;
        progress.Fail(IEDataEndsText(height - 1 - r, height));
    };
    while (p + 1 < n) {
        const std::uint8_t count = data[p], value = data[p + 1];
        p += 2;
        if (count != 0) {
            for (std::int32_t i = 0; i < count; ++i)
                put(bits == 4 ? static_cast<std::uint8_t>((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            if (--r < 0) return;
            x = 0;
            selectRow();
            report.At(height - r);
            if (progress.IsAborting()) return;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta
            if (p + 1 >= n) return cut();
            const std::int64_t dx = data[p], dy = data[p + 1];
            p += 2;
            r -= dy;
            x += dx;
            // A delta leaving the image ends the picture.
            if (r < 0 || x > width) return;
            selectRow();
        } else {  // literal run of value pixels
            const std::size_t bytes = bits == 4 ? (value + 1u) / 2 : value;
            for (std::int32_t i = 0; i < value; ++i) {
                const std::size_t at = p + (bits == 4 ? static_cast<std::size_t>(i) / 2 : static_cast<std::size_t>(i));
                if (at >= n) return cut();
                put(bits == 4 ? static_cast<std::uint8_t>((i & 1) ? data[at] & 0x0F : data[at] >> 4) : data[at]);
            }
            p += bytes + (bytes & 1);
        }
    }
    cut();
}

// ---- run-length encoding

namespace {

// The shared walk of both row encoders: runs of equal indices and literal
// pieces of at most 255 pixels, emitted through the format's writers.
template <typename Run, typename Literal>
void EncodeRow(std::span<const std::uint8_t> in, Run&& run, Literal&& literal) {
    const std::size_t count = in.size();
    std::size_t pos = 0, litStart = 0;
    const auto flush = [&] {
        while (litStart < pos) {
            const std::size_t k = std::min<std::size_t>(pos - litStart, 255);
            literal(in.subspan(litStart, k));
            litStart += k;
        }
    };
    while (pos < count) {
        if (pos - litStart > 255) flush();
        if (pos + 1 < count && in[pos] == in[pos + 1]) {
            flush();
            std::size_t i = pos + 2;
            while (i < count && in[i] == in[pos] && i - pos < 255) ++i;
            run(static_cast<std::uint8_t>(i - pos), in[pos]);
            litStart = pos = i;
        } else {
            ++pos;
        }
    }
    flush();
}

}  // namespace

IESize IEBMPEncodeRLE8Row(std::span<const std::uint8_t> indices, std::vector<std::uint8_t>& dest) {
    const std::size_t before = dest.size();
    EncodeRow(
        indices,
        [&](std::uint8_t n, std::uint8_t v) {
            dest.insert(dest.end(), {n, v});
        },
        [&](std::span<const std::uint8_t> lit) {
            if (lit.size() < 3) {
                for (std::uint8_t v : lit) dest.insert(dest.end(), {1, v});
                return;
            }
            dest.insert(dest.end(), {0, static_cast<std::uint8_t>(lit.size())});
            dest.insert(dest.end(), lit.begin(), lit.end());
            if (lit.size() & 1) dest.push_back(0);
        });
    dest.insert(dest.end(), {0, 0});
    return static_cast<IESize>(dest.size() - before);
}

IESize IEBMPEncodeRLE4Row(std::span<const std::uint8_t> indices, std::vector<std::uint8_t>& dest) {
    const std::size_t before = dest.size();
    const auto nib = [](std::uint8_t v) { return static_cast<std::uint8_t>(v & 0x0F); };
    EncodeRow(
        indices,
        [&](std::uint8_t n, std::uint8_t v) {
            dest.insert(dest.end(), {n, static_cast<std::uint8_t>(nib(v) * 17)});
        },
        [&](std::span<const std::uint8_t> lit) {
            if (lit.size() == 1) {
                dest.insert(dest.end(), {1, static_cast<std::uint8_t>(nib(lit[0]) << 4)});
                return;
            }
            if (lit.size() == 2) {
                dest.insert(dest.end(), {2, static_cast<std::uint8_t>((nib(lit[0]) << 4) | nib(lit[1]))});
                return;
            }
            dest.insert(dest.end(), {0, static_cast<std::uint8_t>(lit.size())});
            const std::size_t bytes = (lit.size() + 1) / 2;
            for (std::size_t i = 0; i < bytes; ++i) {
                const std::uint8_t hi = nib(lit[2 * i]);
                const std::uint8_t lo = 2 * i + 1 < lit.size() ? nib(lit[2 * i + 1]) : 0;
                dest.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
            }
            if (bytes & 1) dest.push_back(0);
        });
    dest.insert(dest.end(), {0, 0});
    return static_cast<IESize>(dest.size() - before);
}

// ---- reader

namespace {

struct TBMPHeader {
    std::uint32_t size = 0;  // of the information header
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0, imageSize = 0, ppmX = 0, ppmY = 0, colorsUsed = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    // A version 5 header's embedded colour profile: its offset from the
    // header's start and its size (0 for none).
    std::uint32_t profileAt = 0, profileSize = 0;
};

// Bit fields (with alpha or without) in a Windows header: OS/2 headers
// give compressions 3 and 4 other meanings.
bool HasBitFields(const TBMPHeader& h) noexcept {
    return (h.compression == kBI_BITFIELDS || h.compression == kBI_ALPHABITFIELDS) && !IsOS2V2Header(h.size);
}

// Reads the information header of size hs at the position (the stream's
// position is at its start). False when the stream ends inside it.
bool ReadInfoHeader(TIEStream& s, std::uint32_t hs, TBMPHeader& h, TIOParams& params) {
    h.size = hs;
    if (hs == static_cast<std::uint32_t>(kCoreHeaderSize)) {
        std::uint8_t b[kCoreHeaderSize];
        if (s.Read(b, kCoreHeaderSize) != kCoreHeaderSize) return false;
        params.SetBMP_Version(ioBMP_BMOS2V1);
        h.width = LE16(b + 4);
        h.height = LE16(b + 6);
        h.bits = LE16(b + 10);
        return true;
    }
    std::array<std::uint8_t, kV5HeaderSize> b{};
    const bool v45 = hs == static_cast<std::uint32_t>(kV4HeaderSize) || hs == static_cast<std::uint32_t>(kV5HeaderSize);
    const IESize take = v45 ? hs : std::min<IESize>(hs, kOS2V2HeaderSize);
    if (s.Read(b.data(), take) != take) return false;
    if (!v45 && hs > static_cast<std::uint32_t>(kOS2V2HeaderSize)) s.Seek(hs - kOS2V2HeaderSize, soCurrent);
    if (v45)
        params.SetBMP_Version(hs == static_cast<std::uint32_t>(kV4HeaderSize) ? ioBMP_V4 : ioBMP_V5);
    else
        params.SetBMP_Version(hs == static_cast<std::uint32_t>(kOS2V2HeaderSize)  ? ioBMP_BMOS2V2
                              : hs == static_cast<std::uint32_t>(kInfoHeaderSize) ? ioBMP_BM3
                                                                                  : ioBMP_BM);
    h.width = static_cast<std::int32_t>(LE32(b.data() + 4));
    h.height = static_cast<std::int32_t>(LE32(b.data() + 8));
    h.bits = LE16(b.data() + 14);
    h.compression = LE32(b.data() + 16);
    h.imageSize = LE32(b.data() + 20);
    h.ppmX = LE32(b.data() + 24);
    h.ppmY = LE32(b.data() + 28);
    h.colorsUsed = LE32(b.data() + 32);
    if (MasksInHeader(hs) && HasBitFields(h))
        for (std::uint32_t i = 0; i < (hs >= 56 ? 4u : 3u); ++i) h.masks[i] = LE32(b.data() + 40 + 4 * i);
    // Colour space 'MBED': the profile lies in the file. A linked profile
    // ('LINK') names a file elsewhere, which a picture's reader never opens.
    constexpr std::uint32_t kEmbedded = 0x4D424544;
    if (hs == static_cast<std::uint32_t>(kV5HeaderSize) && LE32(b.data() + 56) == kEmbedded) {
        h.profileAt = LE32(b.data() + 112);
        h.profileSize = LE32(b.data() + 116);
    }
    return true;
}

std::int32_t DpiOf(std::uint32_t ppm, std::int32_t fallback) {
    const std::int32_t dpi = ieRound32(static_cast<double>(ppm) / 100.0 * 2.54);
    return dpi == 0 ? fallback : dpi;
}

// How the rows of one file become bitmap rows, chosen once per image.
enum class TRowKind : std::uint8_t { Copy, Bits1, Index1, Index4, Index8, Fields16, Gray16, Fields32, Rle, Refused };

// What the headers say, read and checked: the picture's size, its colours
// and where its data lies.
struct TBMPFile {
    TBMPHeader h;
    std::vector<TRGB> colorMap;
    IESize start = 0, headerAt = 0, left = 0, compressedSize = 0;
    std::int32_t width = 0, height = 0, flip = 0;
};

// Reads the palette and, for the older headers, the bit fields that follow
// the information header of size hs.
void ReadColorsAndMasks(TIEStream& stream, std::uint32_t hs, TBMPHeader& h, std::vector<TRGB>& colorMap) {
    if (hs == static_cast<std::uint32_t>(kCoreHeaderSize)) {
        if (h.bits <= 8) {
            const std::size_t count = std::size_t{1} << h.bits;
            std::vector<std::uint8_t> b(count * 3);
            const IESize got = stream.Read(b.data(), static_cast<IESize>(b.size()));
            colorMap.resize(count);
            for (std::size_t i = 0; i < count && static_cast<IESize>(3 * i + 3) <= got; ++i)
                colorMap[i] = TRGB{b[3 * i], b[3 * i + 1], b[3 * i + 2]};
        }
        return;
    }
    std::uint32_t count = h.colorsUsed > 256 ? 0 : h.colorsUsed;
    if (count == 0 && h.bits <= 8) count = 1u << h.bits;
    if (count >= 1 && h.bits <= 8) {
        std::vector<std::uint8_t> b(std::size_t{count} * 4);
        const IESize got = stream.Read(b.data(), static_cast<IESize>(b.size()));
        colorMap.resize(count);
        for (std::size_t i = 0; i < count && static_cast<IESize>(4 * i + 4) <= got; ++i)
            colorMap[i] = TRGB{b[4 * i], b[4 * i + 1], b[4 * i + 2]};
    }
    // Three masks follow a 40-byte header, four with alpha bit fields.
    if (!MasksInHeader(hs) && HasBitFields(h) && (h.bits == 16 || h.bits == 32)) {
        std::uint8_t m[16] = {};
        const IESize want = h.compression == kBI_ALPHABITFIELDS ? 16 : 12;
        stream.Read(m, want);
        for (int i = 0; i < want / 4; ++i) h.masks[static_cast<std::size_t>(i)] = LE32(m + 4 * i);
    }
}

// The embedded colour profile into the parameters, when it lies wholly
// inside the stream; the stream's position is kept. A profile that does
// not is left out: the pixels do not depend on it.
void ReadEmbeddedProfile(TIEStream& stream, const TBMPFile& f, IESize streamSize, TIOParams& params) {
    const TBMPHeader& h = f.h;
    if (h.profileSize == 0 || f.headerAt < 0 || streamSize < 0) return;
    // Both terms are below 2^63 and 2^32: the sum cannot wrap.
    const std::uint64_t at = static_cast<std::uint64_t>(f.headerAt) + h.profileAt;
    const auto size = static_cast<std::uint64_t>(streamSize);
    // Profiles are kilobytes; a claim of more than 64 MB is no profile.
    constexpr std::uint32_t kMostProfileBytes = 1u << 26;
    if (at > size || h.profileSize > size - at || h.profileSize > kMostProfileBytes) return;
    const IESize back = stream.Position();
    std::vector<std::uint8_t> raw(h.profileSize);
    stream.Seek(static_cast<IESize>(at), soBeginning);
    if (stream.Read(raw.data(), static_cast<IESize>(raw.size())) == static_cast<IESize>(raw.size()))
        params.InputICCProfile().LoadFromBuffer(raw.data(), raw.size());
    stream.Seek(back, soBeginning);
}

// Tells the parameters what the headers say.
void DescribeBMP(const TBMPFile& f, TIOParams& params) {
    params.SetWidth(f.width);
    params.SetOriginalWidth(f.width);
    params.SetHeight(f.height);
    params.SetOriginalHeight(f.height);
    const auto& settings = IEGlobalSettings();
    params.SetDpiX(DpiOf(f.h.ppmX, settings.DefaultDPIX()));
    params.SetDpiY(DpiOf(f.h.ppmY, settings.DefaultDPIY()));
    params.SetImageCount(1);
    if (f.h.compression == kBI_RGB || HasBitFields(f.h))
        params.SetBMP_Compression(ioBMP_UNCOMPRESSED);
    else if (f.h.compression == kBI_RLE8 || f.h.compression == kBI_RLE4)
        params.SetBMP_Compression(ioBMP_RLE);
    switch (f.h.bits) {
        // A 1-bit palette of colours is described as the palette page it
        // is read as, so that writers keep its colours.
        case 1:
            params.SetBitsPerSample(IEBlackWhiteMap(f.colorMap) ? 1 : 8);
            params.SetSamplesPerPixel(1);
            break;
        case 4:
            params.SetBitsPerSample(4);
            params.SetSamplesPerPixel(1);
            break;
        case 8:
            params.SetBitsPerSample(8);
            params.SetSamplesPerPixel(1);
            break;
        case 16:
            params.SetBitsPerSample(5);
            params.SetSamplesPerPixel(3);
            break;
        case 24:
            params.SetBitsPerSample(8);
            params.SetSamplesPerPixel(3);
            break;
        case 32:
            params.SetBitsPerSample(8);
            params.SetSamplesPerPixel(4);
            break;
        default: break;
    }
}

// The header step: the file header, the information header, the palette
// and the masks, checked; leaves the stream at the pixel data. False when
// the page failed.
bool ReadBMPHeaders(TIEStream& stream, IESize dataSize, TIOParams& params, TProgressRec& progress, bool noFileHeader,
                    TBMPFile& f) {
    f.start = stream.Position();
    const IESize streamSize = stream.Size();
    std::uint16_t type = kBM;
    std::uint32_t fileSize = 0, offset = 0;
    if (params.IsResource() || noFileHeader) {
        fileSize = static_cast<std::uint32_t>(std::clamp<IESize>(streamSize, 0, 0xFFFFFFFF));
    } else {
        std::uint8_t fh[kFileHeaderSize];
        if (stream.Read(fh, kFileHeaderSize) != kFileHeaderSize)
            return progress.Fail("the BMP file header is cut", f.start), false;
        type = LE16(fh);
        fileSize = LE32(fh + 2);
        offset = LE32(fh + 10);
    }
    if (fileSize != 0 && dataSize < 1) dataSize = fileSize;
    if (type != kBM) return progress.Fail("not a BMP file (no \"BM\" signature)", f.start), false;

    f.headerAt = stream.Position();
    std::uint8_t hsBytes[4];
    if (stream.Read(hsBytes, 4) != 4) return progress.Fail("the BMP header is cut", f.headerAt), false;
    const std::uint32_t hs = LE32(hsBytes);
    if (streamSize < static_cast<IESize>(hs))
        return progress.Fail("the BMP header is larger than the file", f.headerAt), false;
    stream.Seek(f.headerAt, soBeginning);
    params.FreeColorMap();

    TBMPHeader& h = f.h;
    if (!ReadInfoHeader(stream, hs, h, params)) return progress.Fail("the BMP header is cut", f.headerAt), false;
    ReadColorsAndMasks(stream, hs, h, f.colorMap);
    if (!f.colorMap.empty()) params.SetColorMap(f.colorMap.data(), static_cast<std::int32_t>(f.colorMap.size()));

    if (h.width < 0) return progress.Fail("the BMP width is negative", f.headerAt + 4), false;
    if (h.height == INT32_MIN) return progress.Fail("the BMP height is out of range", f.headerAt + 8), false;
    if (h.height < 0) {
        h.height = -h.height;
        f.flip = static_cast<std::int32_t>(h.height - 1);
    }
    f.width = static_cast<std::int32_t>(h.width);
    f.height = static_cast<std::int32_t>(h.height);
    DescribeBMP(f, params);
    ReadEmbeddedProfile(stream, f, streamSize, params);

    if (offset != 0 && f.start + static_cast<IESize>(offset) != stream.Position())
        stream.Seek(f.start + static_cast<IESize>(offset), soBeginning);
    const IESize dataAt = stream.Position();
    f.left = std::max<IESize>(0, streamSize - dataAt);
    f.compressedSize = h.imageSize;
    if (dataSize > 0) f.compressedSize = dataSize - (dataAt - f.start);
    f.compressedSize = std::clamp<IESize>(f.compressedSize, 0, f.left);
    return true;
}

// How the rows are decoded: the row kind, the bitmap's layout and the
// masks' shapes, fixed before anything is allocated; or why they are not.
struct TBMPPlan {
    TRowKind kind = TRowKind::Refused;
    std::string refusal;
    std::int64_t refusalAt = 0;  // the field that says it, from the header's start
    TIEPixelFormat pf = ie24RGB;
    bool withAlpha = false;
    bool invert = false;  // a 1-bit palette of white then black
    std::array<std::uint32_t, 4> masks{};
    std::array<TMaskShape, 4> shape{};
};

std::string CompressionText(const TBMPHeader& h) {
    const bool os2 = IsOS2V2Header(h.size);
    const char* name = nullptr;
    switch (h.compression) {
        case kBI_RGB: name = "none"; break;
        case kBI_RLE8: name = "RLE8"; break;
        case kBI_RLE4: name = "RLE4"; break;
        case kBI_BITFIELDS: name = os2 ? "Huffman 1D" : "bit fields"; break;
        case 4: name = os2 ? "RLE24" : "embedded JPEG"; break;
        case 5: name = "embedded PNG"; break;
        case kBI_ALPHABITFIELDS: name = "alpha bit fields"; break;
        case 11: name = "CMYK"; break;
        case 12: name = "CMYK RLE8"; break;
        case 13: name = "CMYK RLE4"; break;
        default: break;
    }
    std::string text = "BMP compression " + std::to_string(h.compression);
    return name ? text + " (" + name + ")" : text;
}

// Bit fields decode only as runs of bits inside the pixel that do not
// share a bit, with some colour among them.
std::string MaskRefusal(const std::array<std::uint32_t, 4>& m, std::uint32_t bits) {
    const char* why = nullptr;
    std::uint32_t seen = 0;
    for (std::uint32_t mask : m) {
        const TMaskShape s = ShapeOf(mask);
        if (bits == 16 && mask > 0xFFFF)
            why = "a field is wider than the pixel";
        else if (std::popcount(mask) != s.width)
            why = "a field is not one run of bits";
        else if ((seen & mask) != 0)
            why = "fields overlap";
        if (why) break;
        seen |= mask;
    }
    if (!why && (m[0] | m[1] | m[2]) == 0) why = "no colour field is set";
    if (!why) return {};
    char text[160];
    std::snprintf(text, sizeof text,
                  "the BMP bit fields (red %08X, green %08X, blue %08X, alpha %08X) are not read: %s", m[0], m[1], m[2],
                  m[3], why);
    return text;
}

// The reader's table: the row kind of every header, depth and compression
// it decodes; any other combination is refused with its reason.
TBMPPlan PlanBMPRows(TBMPFile& f, bool native, bool ignoreAlpha) {
    TBMPHeader& h = f.h;
    TBMPPlan plan;
    const auto refuse = [&](std::string why, std::int64_t at) {
        plan.kind = TRowKind::Refused;
        plan.refusal = std::move(why);
        plan.refusalAt = at;
        return plan;
    };
    if (!KnownHeaderSize(h.size)) return refuse("BMP header size " + std::to_string(h.size) + " is not read", 0);
    const bool fields = HasBitFields(h);
    if (h.compression > kBI_RLE4 && !fields) return refuse(CompressionText(h) + " is not read", 16);
    if (h.bits == 16 && h.compression == kBI_RGB) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (h.bits == 32 && !fields) h.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    switch (h.bits) {
        case 1:
            // Only black and white (in either order) are the bilevel form;
            // any other map is a palette like those of deeper pictures.
            if (IEBlackWhiteMap(f.colorMap)) {
                plan.pf = ie1g;
                if (h.compression == kBI_RGB) plan.kind = TRowKind::Bits1;
            } else {
                if (native) plan.pf = ie8p;
                if (h.compression == kBI_RGB) plan.kind = TRowKind::Index1;
            }
            break;
        case 4:
            if (native) plan.pf = ie8p;
            if (h.compression == kBI_RGB) plan.kind = TRowKind::Index4;
            if (h.compression == kBI_RLE4) plan.kind = TRowKind::Rle;
            break;
        case 8:
            if (native) plan.pf = ie8p;
            if (h.compression == kBI_RGB) plan.kind = TRowKind::Index8;
            if (h.compression == kBI_RLE8) plan.kind = TRowKind::Rle;
            break;
        case 16:
            if (h.compression == kBI_RGB || fields) {
                const bool gray =
                    std::any_of(h.masks.begin(), h.masks.begin() + 3, [](std::uint32_t m) { return m == 0xFFFFFFFFu; });
                plan.kind = gray ? TRowKind::Gray16 : TRowKind::Fields16;
                // Colour words cannot live in a 16-bit gray image.
                if (gray && native) plan.pf = ie16g;
            }
            break;
        case 24:
            if (h.compression == kBI_RGB) plan.kind = TRowKind::Copy;
            break;
        case 32:
            if (h.compression == kBI_RGB || fields) plan.kind = TRowKind::Fields32;
            break;
        default: return refuse("BMP bit depth " + std::to_string(h.bits) + " is not read", 14);
    }
    // A compression the reader decodes at other depths.
    if (plan.kind == TRowKind::Refused)
        return refuse(CompressionText(h) + " is not read at " + std::to_string(h.bits) +
                          (h.bits == 1 ? " bit" : " bits") + " a pixel",
                      16);
    const bool colourFields = plan.kind == TRowKind::Fields16 || plan.kind == TRowKind::Fields32;
    if (std::string why = colourFields ? MaskRefusal(h.masks, h.bits) : std::string(); !why.empty())
        return refuse(std::move(why), MasksInHeader(h.size) ? 40 : h.size);
    plan.withAlpha = colourFields && h.masks[3] != 0 && !ignoreAlpha;
    plan.invert = f.colorMap.size() == 2 && f.colorMap[0] == TRGB{255, 255, 255} && f.colorMap[1] == TRGB{0, 0, 0};
    plan.masks = h.masks;
    for (std::size_t i = 0; i < 4; ++i) plan.shape[i] = ShapeOf(h.masks[i]);
    return plan;
}

// The plan step's refusal and allocation: the bitmap, sized and with its
// palette. False when the page failed.
bool AllocateBMP(const TBMPFile& f, const TBMPPlan& plan, TIEBitmap& bitmap, TProgressRec& progress) {
    const std::int32_t width = f.width, height = f.height;
    // Both sides are at most 2^31, so the product is compared by division:
    // a row of a wide 32-bit image times a tall height passes 2^63.
    const std::int64_t perRow = static_cast<std::int64_t>(IEBitmapRowLen(width, IEBitsPerPixelOf(plan.pf), 32)) +
                                (plan.withAlpha ? std::int64_t{width} : 0);
    const std::int64_t cap = IEDecodeCap(f.left);
    if (height > 0 && perRow > cap / height)
        return progress.Fail("the BMP's " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
                                 std::to_string(perRow) + " bytes a row, more than its data can hold",
                             f.headerAt),
               false;
    if (std::string refusal = IEPageMemoryRefusal(width, height, static_cast<std::uint64_t>(perRow) * height);
        !refusal.empty())
        return progress.Fail(std::move(refusal), f.headerAt), false;
    if (!bitmap.Allocate(width, height, plan.pf)) return progress.Fail("cannot allocate the BMP image"), false;
    if (plan.pf == ie8p) {
        for (std::size_t i = 0; i < f.colorMap.size() && i < 256; ++i)
            bitmap.SetPalette(static_cast<std::int32_t>(i), f.colorMap[i]);
        bitmap.SetPaletteUsed(1 << f.h.bits);
    }
    return true;
}

// ---- row functions: one file row (padding zeroed) into one bitmap row

struct TBMPRowArgs {
    const TBMPPlan& plan;
    std::span<const TRGB> colorMap;
    std::int32_t width = 0;
    std::size_t copyBytes = 0;            // the smaller of the file's and the bitmap's row
    bool allZero = true, allFull = true;  // of the alpha samples so far
};
using TBMPRowFn = void (*)(TBMPRowArgs&, const std::uint8_t* in, std::uint8_t* out, std::uint8_t* alpha);

void CopyRow(TBMPRowArgs& a, const std::uint8_t* in, std::uint8_t* out, std::uint8_t*) {
    std::memcpy(out, in, a.copyBytes);
}

void Bits1Row(TBMPRowArgs& a, const std::uint8_t* in, std::uint8_t* out, std::uint8_t*) {
    for (std::size_t i = 0; i < a.copyBytes; ++i) out[i] = a.plan.invert ? static_cast<std::uint8_t>(~in[i]) : in[i];
}

template <int Bits>
void IndexRow(TBMPRowArgs& a, const std::uint8_t* in, std::uint8_t* out, std::uint8_t*) {
    for (std::int32_t x = 0; x < a.width; ++x) {
        const std::uint8_t v = Bits == 8   ? in[x]
                               : Bits == 4 ? ((x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4)
                                           : (in[x / 8] >> (7 - (x & 7))) & 1;
        if (a.plan.pf == ie8p)
            out[x] = v;
        else
            PutColor(out + 3 * x, MapColor(a.colorMap, v));
    }
}

void Gray16Row(TBMPRowArgs& a, const std::uint8_t* in, std::uint8_t* out, std::uint8_t*) {
    for (std::int32_t x = 0; x < a.width; ++x) {
        if (a.plan.pf == ie16g)
            std::memcpy(out + 2 * x, in + 2 * x, 2);
        else
            std::memset(out + 3 * x, in[2 * x + 1], 3);
    }
}

// A field as a byte: a wider field keeps its top eight bits, a narrower
// one is shifted to the top (5 bits of 31 give 248).
std::uint8_t FieldByte(std::uint32_t w, std::uint32_t mask, TMaskShape s) noexcept {
    const std::uint32_t v = (w & mask) >> s.low;
    return static_cast<std::uint8_t>(s.width >= 8 ? v >> (s.width - 8) : v << (8 - s.width));
}
// Alpha narrower than a byte spans the whole range: its largest value is
// opaque.
std::uint8_t AlphaByte(std::uint32_t w, std::uint32_t mask, TMaskShape s) noexcept {
    if (s.width >= 8 || s.width == 0) return FieldByte(w, mask, s);
    const std::uint32_t top = (1u << s.width) - 1;
    return static_cast<std::uint8_t>((((w & mask) >> s.low) * 255 + top / 2) / top);
}

template <bool Wide>
void FieldsRow(TBMPRowArgs& a, const std::uint8_t* in, std::uint8_t* out, std::uint8_t* alpha) {
    const auto& m = a.plan.masks;
    const auto& s = a.plan.shape;
    for (std::int32_t x = 0; x < a.width; ++x) {
        const std::uint32_t w = Wide ? LE32(in + 4 * x) : LE16(in + 2 * x);
        out[3 * x + 2] = FieldByte(w, m[0], s[0]);
        out[3 * x + 1] = FieldByte(w, m[1], s[1]);
        out[3 * x + 0] = FieldByte(w, m[2], s[2]);
        if (alpha) {
            const std::uint8_t v = AlphaByte(w, m[3], s[3]);
            alpha[x] = v;
            a.allZero = a.allZero && v == 0;
            a.allFull = a.allFull && v == 255;
        }
    }
}

TBMPRowFn PickBMPRow(TRowKind kind) noexcept {
    switch (kind) {
        case TRowKind::Copy: return &CopyRow;
        case TRowKind::Bits1: return &Bits1Row;
        case TRowKind::Index1: return &IndexRow<1>;
        case TRowKind::Index4: return &IndexRow<4>;
        case TRowKind::Index8: return &IndexRow<8>;
        case TRowKind::Gray16: return &Gray16Row;
        case TRowKind::Fields16: return &FieldsRow<false>;
        case TRowKind::Fields32: return &FieldsRow<true>;
        case TRowKind::Rle:
        case TRowKind::Refused: break;
    }
    return nullptr;
}

// The row step for the uncompressed kinds: bottom row first, each read,
// decoded by the plan's row function and put where the orientation says.
void ReadBMPRows(TIEStream& stream, const TBMPFile& f, const TBMPPlan& plan, TIEBitmap& bitmap, TProgressRec& progress,
                 std::unique_ptr<TIEBitmap>& alphaMask) {
    const std::int32_t width = f.width, height = f.height;
    TRowProgress report{progress};
    std::unique_ptr<TIEBitmap> alpha;
    if (plan.withAlpha) {
        alpha = std::make_unique<TIEBitmap>(width, height, ie8g);
        for (std::int32_t y = 0; y < height; ++y) std::memset(alpha->GetScanLine(y), 255, alpha->RowLen());
    }
    const IESize rowBytes = BMPRowBytes(width, f.h.bits);
    const IESize pixelBytes = (static_cast<IESize>(width) * f.h.bits + 7) / 8;
    const IESize bmpRowLen = bitmap.RowLen();
    const TBMPRowFn decode = PickBMPRow(plan.kind);
    TBMPRowArgs args{plan, f.colorMap, width, static_cast<std::size_t>(std::min(rowBytes, bmpRowLen))};
    if (decode == nullptr) return progress.Fail("the BMP rows have no decoder");
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(rowBytes));
    for (std::int64_t r = height - 1; r >= 0; --r) {
        report.At(height - 1 - r);
        if (progress.IsAborting()) break;
        const auto y = static_cast<std::int32_t>(f.flip - r < 0 ? r - f.flip : f.flip - r);
        std::uint8_t* out = bitmap.GetScanLine(y);
        const IESize got = std::max<IESize>(0, stream.Read(buf.data(), rowBytes));
        // A row cut short is not the picture: the page fails with the rows
        // read. Only the last row's padding may be missing.
        if (got < pixelBytes) {
            progress.Fail(IEDataEndsText(height - 1 - r, height));
            break;
        }
        if (got < rowBytes) std::memset(buf.data() + got, 0, static_cast<std::size_t>(rowBytes - got));
        decode(args, buf.data(), out, alpha ? alpha->GetScanLine(y) : nullptr);
    }
    if (alpha && !args.allZero && !args.allFull) {
        alpha->SetFull(false);
        alphaMask = std::move(alpha);
    } else {
        alphaMask.reset();
    }
}

}  // namespace

void IEBMPReadStream(TIEStream& stream, TIEBitmap* bitmap, IESize dataSize, TIOParams& params, TProgressRec& progress,
                     bool paramsOnly, bool noFileHeader, std::unique_ptr<TIEBitmap>& alphaMask, bool ignoreAlpha) {
    TBMPFile f;
    if (!ReadBMPHeaders(stream, dataSize, params, progress, noFileHeader, f)) return;
    if (paramsOnly || bitmap == nullptr) return;
    // What the reader does not decode fails with its reason, never as a
    // blank picture.
    const TBMPPlan plan = PlanBMPRows(f, params.NativePixelFormat(), ignoreAlpha);
    if (plan.kind == TRowKind::Refused) return progress.Fail(plan.refusal, f.headerAt + plan.refusalAt);
    if (f.width == 0 || f.height == 0)
        return progress.Fail(
            "the BMP has no pixels (" + std::to_string(f.width) + " x " + std::to_string(f.height) + ")",
            f.headerAt + 4);
    if (!AllocateBMP(f, plan, *bitmap, progress)) return;
    progress.per1 = 100.0 / f.height;

    if (plan.kind == TRowKind::Rle) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(f.compressedSize));
        const IESize got = stream.Read(data.data(), f.compressedSize);
        data.resize(static_cast<std::size_t>(std::max<IESize>(got, 0)));
        // Pixels the runs skip (deltas, rows ended early) are index 0, in
        // either form.
        const TRGB background = MapColor(f.colorMap, 0);
        for (std::int32_t y = 0; y < f.height; ++y) {
            std::uint8_t* row = bitmap->GetScanLine(y);
            std::memset(row, 0, bitmap->RowLen());
            if (plan.pf != ie8p)
                for (std::int32_t x = 0; x < f.width; ++x) PutColor(row + 3 * x, background);
        }
        IEBMPDecodeRLE(*bitmap, static_cast<std::int32_t>(f.h.bits), data, f.colorMap, progress, f.flip);
    } else {
        ReadBMPRows(stream, f, plan, *bitmap, progress, alphaMask);
    }
    // The profile describes the pixels: it goes with the image.
    if (params.HasInputICCProfile()) bitmap->ColorProfile().Assign(params.InputICCProfile());
}

// ---- writer

namespace {

// The file and information headers of a written BMP, their sizes and
// offsets filled in once the pixels are written.
struct TBMPOutHeaders {
    std::array<std::uint8_t, kFileHeaderSize> fh{};
    std::vector<std::uint8_t> ih;
    std::int32_t hs = kInfoHeaderSize;
    bool core = false;
    std::string profile;  // the embedded colour profile of a version 5 header
};

// A BMP holds no EXIF, XMP or IPTC: what the page brought of them is
// named. EXIF counts by the fields only a source gives (the batch gives
// every page its own software and resolution).
void NameBMPLeftOut(TIOParams& params, TProgressRec& progress) {
    if (!params.EXIF_Make().empty() || !params.EXIF_Model().empty() || !params.EXIF_DateTimeOriginal().empty() ||
        !params.EXIF_GPSVersionID().empty())
        progress.LeftOut.push_back("EXIF data left out of the BMP");
    if (!params.XMP_Info().empty()) progress.LeftOut.push_back("XMP packet left out of the BMP");
    if (params.IPTC_Info().Count() > 0) progress.LeftOut.push_back("IPTC data left out of the BMP");
    if (!params.PNG_TextKeys().empty()) progress.LeftOut.push_back("PNG text left out of the BMP");
}

// The page's profile when one describes the samples stored (RGB, in a
// palette or not; none for two colours), and the header that holds it,
// version 5. The OS/2 headers have no room for it: it is named left out.
void PlanBMPProfile(TBMPOutHeaders& o, TIOParams& params, TProgressRec& progress, std::int32_t bits) {
    if (!params.HasInputICCProfile()) return;
    TIEICC scratch;
    const TIEICC* icc = IEProfileForStored(params.InputICCProfile(),
                                           bits == 1 ? TIEStoredColors::Bilevel : TIEStoredColors::RGB, scratch);
    if (icc == nullptr) return;
    if (o.core || params.BMP_Version() == ioBMP_BMOS2V2) {
        progress.LeftOut.push_back("colour profile left out of the BMP: its OS/2 header has no room for one");
        return;
    }
    const auto raw = icc->Raw();
    o.profile.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
}

void BuildBMPHeaders(TBMPOutHeaders& o, const TIOParams& params, TProgressRec& progress, std::int32_t width,
                     std::int32_t height, std::int32_t bits, bool rle) {
    Put16(o.fh.data(), kBM);
    o.hs = o.core                                  ? kCoreHeaderSize
           : params.BMP_Version() == ioBMP_BMOS2V2 ? kOS2V2HeaderSize
           : o.profile.empty()                     ? kInfoHeaderSize
                                                   : kV5HeaderSize;
    o.ih.assign(static_cast<std::size_t>(o.hs), 0);
    std::uint8_t* ih = o.ih.data();
    Put32(ih, static_cast<std::uint32_t>(o.hs));
    if (o.core) {
        Put16(ih + 4, static_cast<std::uint32_t>(width));
        Put16(ih + 6, static_cast<std::uint32_t>(height));
        Put16(ih + 8, 1);
        return;
    }
    Put32(ih + 4, static_cast<std::uint32_t>(width));
    Put32(ih + 8, static_cast<std::uint32_t>(height));
    Put16(ih + 12, 1);
    Put32(ih + 16, rle ? (bits == 4 ? kBI_RLE4 : kBI_RLE8) : kBI_RGB);
    // Pixels a metre in 31 bits: a resolution beyond that is left out
    // (0, no resolution) rather than written as another one.
    const double ppmX = std::round(params.DpiX() / 2.54 * 100), ppmY = std::round(params.DpiY() / 2.54 * 100);
    const bool fits = ppmX >= 0 && ppmY >= 0 && ppmX <= 0x7FFFFFFF && ppmY <= 0x7FFFFFFF;
    if (!fits)
        progress.LeftOut.push_back("resolution " + std::to_string(params.DpiX()) + " x " +
                                   std::to_string(params.DpiY()) + " dpi left out of the BMP");
    Put32(ih + 24, fits ? static_cast<std::uint32_t>(ppmX) : 0u);
    Put32(ih + 28, fits ? static_cast<std::uint32_t>(ppmY) : 0u);
    Put32(ih + 32, bits <= 8 ? 1u << bits : 0u);
    Put32(ih + 36, 1u << (bits % 32));
    if (!o.profile.empty()) {
        // Embedded, for pictures; where it lies and its size are filled in
        // once the pixels are written.
        constexpr std::uint32_t kEmbedded = 0x4D424544, kPictures = 4;
        Put32(ih + 56, kEmbedded);
        Put32(ih + 108, kPictures);
    }
}

// The working image (a copy when the rows must change layout) and the
// palette written for it.
TIEBitmap* BMPWorkImage(TIEBitmap& bitmap, std::int32_t bits, std::unique_ptr<TIEBitmap>& copy,
                        std::vector<TRGB>& palette) {
    TIEBitmap* work = &bitmap;
    const auto convertTo = [&](TIEPixelFormat f) {
        copy = std::make_unique<TIEBitmap>();
        copy->AssignEx(&bitmap, false);
        copy->SetPixelFormat(f);
        work = copy.get();
    };
    if (bits == 1) {
        TRGB c0{}, c1{};
        palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
        if (bitmap.PixelFormat() != ie1g) {
            if (auto two = IETwoColorsTo1Bit(bitmap, c0, c1)) {
                copy = std::move(two);
                work = copy.get();
                palette = {c0, c1};
            } else {
                convertTo(ie1g);
            }
        }
    } else if (bits == 4 || bits == 8) {
        const TIEPixelFormat pf = bitmap.PixelFormat();
        if (pf != ie8p && pf != ie24RGB && !(pf == ie8g && bits == 8)) convertTo(ie24RGB);
        palette.resize(std::size_t{1} << bits);
    } else if (bitmap.PixelFormat() != ie24RGB) {
        convertTo(ie24RGB);
    }
    return work;
}

// The index of each pixel of a row: its own byte while it names the same
// colour in the written palette, else the quantiser's answer (never a cut
// index).
void IndexBMPRow(const TIEBitmap& work, const std::uint8_t* row, std::span<const TRGB> palette, TIEQuantizer& quantizer,
                 std::vector<std::uint8_t>& indices) {
    const TIEPixelFormat wf = work.PixelFormat();
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(indices.size()); ++x) {
        TRGB c{};
        if (wf == ie24RGB) {
            std::memcpy(&c, row + 3 * x, 3);
        } else {
            const std::uint8_t v = row[x];
            c = wf == ie8p ? work.GetPalette(v) : TRGB{v, v, v};
            if (v < palette.size() && palette[v] == c) {
                indices[static_cast<std::size_t>(x)] = v;
                continue;
            }
        }
        indices[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(quantizer.GetRGBIndex(c));
    }
}

// The file row of bottom-up row r in out (zeroed beforehand); false when
// the row went out run-length coded already.
bool EncodeBMPRow(TIEStream& stream, bool& aborting, TIEBitmap& work, const TIEBitmap* alpha, TIEQuantizer* quantizer,
                  std::span<const TRGB> palette, std::int32_t bits, bool rle, std::int32_t r,
                  std::vector<std::uint8_t>& indices, std::vector<std::uint8_t>& coded,
                  std::vector<std::uint8_t>& out) {
    const std::uint8_t* row = work.GetScanLine(r);
    if (quantizer) {
        IndexBMPRow(work, row, palette, *quantizer, indices);
        if (rle) {
            coded.clear();
            if (bits == 8)
                IEBMPEncodeRLE8Row(indices, coded);
            else
                IEBMPEncodeRLE4Row(indices, coded);
            IESafeStreamWrite(stream, aborting, coded.data(), static_cast<IESize>(coded.size()));
            return false;
        }
        for (std::size_t x = 0; x < indices.size(); ++x) {
            const std::uint8_t v = indices[x];
            if (bits == 8)
                out[x] = v;
            else
                out[x / 2] |= static_cast<std::uint8_t>((x & 1) ? v & 0x0F : v << 4);
        }
    } else if (bits == 32) {
        const std::uint8_t* a = alpha ? const_cast<TIEBitmap*>(alpha)->GetScanLine(r) : nullptr;
        for (std::int32_t x = 0; x < work.Width(); ++x) {
            std::memcpy(&out[static_cast<std::size_t>(4 * x)], row + 3 * x, 3);
            out[static_cast<std::size_t>(4 * x + 3)] = a ? a[x] : 255;
        }
    } else {
        std::memcpy(out.data(), row, std::min(out.size(), static_cast<std::size_t>(work.RowLen())));
    }
    return true;
}

}  // namespace

void IEBMPWriteStream(TIEStream& target, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress, bool saveAlpha) {
    // Rows go to the file in whole blocks, not one write each.
    TIEBufferedWriteStream stream(target, 1 << 16);
    bool localAbort = false;
    bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) return progress.Fail("the image to write as BMP is empty");
    TBMPOutHeaders o;
    o.core = params.BMP_Version() == ioBMP_BMOS2V1;
    if (o.core && (width > 0xFFFF || height > 0xFFFF))
        return progress.Fail("the image is too large for a BMP core header");

    TIEMergedAlphaScope merged(bitmap, !saveAlpha);
    std::int32_t bits = 24;
    if (params.BitsPerSample() == 1 || params.BitsPerSample() == 4)
        bits = params.BitsPerSample();
    else if (params.SamplesPerPixel() == 1)
        bits = 8;
    else if (bitmap.HasAlphaChannel())
        bits = 32;
    const bool rle = params.BMP_Compression() == ioBMP_RLE && (bits == 4 || bits == 8);

    const IESize start = stream.Position();
    PlanBMPProfile(o, params, progress, bits);
    NameBMPLeftOut(params, progress);
    BuildBMPHeaders(o, params, progress, width, height, bits, rle);
    IESafeStreamWrite(stream, aborting, o.fh.data(), kFileHeaderSize);
    IESafeStreamWrite(stream, aborting, o.ih.data(), o.hs);

    std::unique_ptr<TIEBitmap> copy;
    std::vector<TRGB> palette;
    TIEBitmap* work = BMPWorkImage(bitmap, bits, copy, palette);
    std::unique_ptr<TIEQuantizer> quantizer;
    if (bits == 4 || bits == 8)
        quantizer = std::make_unique<TIEQuantizer>(*work, palette, static_cast<std::int32_t>(palette.size()));
    if (!palette.empty()) {
        std::vector<std::uint8_t> pb;
        for (const TRGB& c : palette) {
            pb.insert(pb.end(), {c.b, c.g, c.r});
            if (!o.core) pb.push_back(0);
        }
        IESafeStreamWrite(stream, aborting, pb.data(), static_cast<IESize>(pb.size()));
        params.SetColorMap(palette.data(), static_cast<std::int32_t>(palette.size()));
    }

    const IESize pixelsAt = stream.Position();
    const IESize rowBytes = BMPRowBytes(width, bits);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rowBytes));
    std::vector<std::uint8_t> indices, coded;
    if (quantizer) indices.resize(static_cast<std::size_t>(width));
    const TIEBitmap* alpha = saveAlpha ? bitmap.AlphaChannelOpt() : nullptr;
    progress.per1 = 100.0 / height;
    TRowProgress report{progress};
    for (std::int32_t r = height - 1; r >= 0 && !aborting; --r) {
        report.At(height - 1 - r);
        if (aborting) break;
        std::fill(out.begin(), out.end(), 0);
        if (EncodeBMPRow(stream, aborting, *work, alpha, quantizer.get(), palette, bits, rle && !o.core, r, indices,
                         coded, out))
            IESafeStreamWrite(stream, aborting, out.data(), rowBytes);
    }
    if (quantizer && params.BMP_Compression() == ioBMP_RLE) {
        static constexpr std::uint8_t kEndOfBitmap[2] = {0, 1};
        IESafeStreamWrite(stream, aborting, kEndOfBitmap, 2);
    }
    const IESize pixelsEnd = stream.Position();
    // The profile follows the pixels, its place counted from the header.
    if (!o.profile.empty()) {
        IESafeStreamWrite(stream, aborting, o.profile.data(), static_cast<IESize>(o.profile.size()));
        Put32(o.ih.data() + 112, static_cast<std::uint32_t>(pixelsEnd - start - kFileHeaderSize));
        Put32(o.ih.data() + 116, static_cast<std::uint32_t>(o.profile.size()));
    }
    if (aborting) {
        if (progress.Failure.Empty()) progress.Fail("cannot write the BMP data");
        return;
    }
    const IESize end = stream.Position();
    Put32(o.fh.data() + 2, static_cast<std::uint32_t>(end - start));
    Put32(o.fh.data() + 10, static_cast<std::uint32_t>(pixelsAt - start));
    if (o.core)
        Put16(o.ih.data() + 10, static_cast<std::uint32_t>(bits));
    else {
        Put16(o.ih.data() + 14, static_cast<std::uint32_t>(bits));
        Put32(o.ih.data() + 20, static_cast<std::uint32_t>(pixelsEnd - pixelsAt));
    }
    stream.Seek(start, soBeginning);
    IESafeStreamWrite(stream, aborting, o.fh.data(), kFileHeaderSize);
    IESafeStreamWrite(stream, aborting, o.ih.data(), o.hs);
    stream.Seek(end, soBeginning);
    if (!stream.Flush() || stream.Failed()) {
        aborting = true;
        progress.Fail("cannot write the BMP data");
    }
}

// ---- installation

namespace {

void ReadForIO(TIEStream& stream, TIEBitmap* bitmap, IESize length, TIOParams& params, TProgressRec& progress,
               bool paramsOnly, std::unique_ptr<TIEBitmap>& alphaMask, bool ignoreAlpha) {
    IEBMPReadStream(stream, bitmap, length, params, progress, paramsOnly, false, alphaMask, ignoreAlpha);
}

}  // namespace

void IEInstallBMPCodec() {
    IECodecBridges().ReadBMPStream = &ReadForIO;
    IECodecWriters().WriteBMPStream = &IEBMPWriteStream;
}

}  // namespace ie
