#include "image/formats/tiff/ietiffexifblock.h"

#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/io/ieexif.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffread.h"
#include "image/formats/tiff/ietiffwrite.h"

namespace ie {

namespace {

constexpr std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

// The tags of the stream's page into params, without decoding (relative
// origin, alpha ignored); the thumbnail slot is emptied first. Returns the
// number of pages.
std::int32_t readTagsOnly(TIEStream& stream, TIOParams& params, TIEBitmap& thumb, bool exifBlock) {
    thumb.FreeImage(true);
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, true);
    std::int32_t numi = 0;
    IETIFFReadImage(&thumb, stream, numi, params, progress, true, nullptr, true, true, false, exifBlock);
    return numi;
}

// The tags a TIFF page of JPEG data has that an EXIF thumbnail may not:
// EXIF finds its thumbnail by JPEGInterchangeFormat alone.
bool StripTag(std::uint16_t tag) noexcept {
    switch (tag) {
        case 0x100:
        case 0x101:
        case 0x102:
        case 0x106:
        case 0x111:
        case 0x115:
        case 0x116:
        case 0x117:
        case 0x212: return true;
        default: return false;
    }
}

// Takes the strip and image tags out of the thumbnail's directory (the
// second), in place: its entries close up, the bytes after them go unused.
void KeepThumbnailTags(TIEMemoryStream& m) {
    std::uint8_t* b = m.Memory();
    const auto size = static_cast<std::uint64_t>(m.Size());
    if (b == nullptr || size < 8) return;
    const bool little = b[0] == 'I';
    const auto get = [&](std::uint64_t at, int bytes) -> std::uint64_t {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t{b[at + static_cast<std::uint64_t>(i)]} << (8 * (little ? i : bytes - 1 - i));
        return v;
    };
    const auto put = [&](std::uint64_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (little ? i : bytes - 1 - i)));
    };
    const std::uint64_t first = get(4, 4);
    if (first + 2 > size) return;
    const std::uint64_t firstEnd = first + 2 + 12 * get(first, 2);
    if (firstEnd + 4 > size) return;
    const std::uint64_t second = get(firstEnd, 4);
    if (second == 0 || second + 2 > size) return;
    const std::uint64_t count = get(second, 2);
    if (second + 2 + 12 * count + 4 > size) return;
    const std::uint64_t next = get(second + 2 + 12 * count, 4);
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = second + 2 + 12 * i;
        if (StripTag(static_cast<std::uint16_t>(get(at, 2)))) continue;
        if (kept != i) std::memmove(b + second + 2 + 12 * kept, b + at, 12);
        ++kept;
    }
    put(second, kept, 2);
    put(second + 2 + 12 * kept, next, 4);
}

}  // namespace

std::vector<std::uint8_t> IESaveEXIFToBuffer(TIOParams& Params, bool WithPrefix, std::vector<std::string>* LeftOut) {
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, true);
    // EXIF asks a JPEG's block for the place of its chroma samples; a source
    // without one gets EXIF's default, centred.
    if (WithPrefix && Params.EXIF_YCbCrPositioning() != 1 && Params.EXIF_YCbCrPositioning() != 2)
        Params.SetEXIF_YCbCrPositioning(1);
    TIEMemoryStream m;
    IETIFFWriteImage(m, false, nullptr, Params, progress);
    if (LeftOut) *LeftOut = std::move(progress.LeftOut);
    TIEBitmap* thumb = Params.EXIF_Bitmap();
    // The thumbnail is JPEG data, which codes 8-bit RGB here: a thumbnail of
    // another kind (two colours, CMYK, gray) would go out as TIFF strips,
    // which an EXIF thumbnail may not be.
    TIEBitmap rgb;
    if (thumb != nullptr && !thumb->IsEmpty() && thumb->PixelFormat() != ie24RGB) {
        rgb.AssignEx(thumb, false);
        rgb.RemoveAlphaChannel(false);
        rgb.SetPixelFormat(ie24RGB);
        thumb = &rgb;
    }
    if (thumb != nullptr && !thumb->IsEmpty()) {
        TIOParams t;
        t.SetSamplesPerPixel(3);
        t.SetBitsPerSample(8);
        // The thumbnail's directory gives the main image's resolution, not a
        // default a reader would take for the page's.
        if (Params.DpiX() > 0) t.SetDpiX(Params.DpiX());
        if (Params.DpiY() > 0) t.SetDpiY(Params.DpiY());
        t.SetImageIndex(1);
        t.SetTIFF_Compression(ioTIFF_OLDJPEG);
        m.SetPosition(0);
        IETIFFWriteImage(m, true, thumb, t, progress);
        KeepThumbnailTags(m);
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(m.Size()) + (WithPrefix ? 6 : 0));
    if (WithPrefix) out.assign(kPrefix, kPrefix + 6);
    const auto* p = static_cast<const std::uint8_t*>(m.Memory());
    out.insert(out.end(), p, p + m.Size());
    return out;
}

bool IELoadEXIFFromBuffer(const void* Buffer, std::size_t Size, TIOParams& Params, bool HasPrefix) {
    const auto* b = static_cast<const std::uint8_t*>(Buffer);
    if (HasPrefix) {
        if (Buffer == nullptr || Size < 6 || std::memcmp(b, "Exif", 5) != 0) return false;
        b += 6;
        Size -= 6;
    }
    TIEMemStream m(b, static_cast<IESize>(Size));
    TIOParams temp;
    TIEBitmap& thumb = Params.EnsureEXIF_Bitmap();
    std::int32_t numi = readTagsOnly(m, temp, thumb, true);
    IECopyEXIF(temp, Params, false);
    Params.SetEXIF_HasEXIFData(true);

    temp.SetImageIndex(1);
    m.SetPosition(0);
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, true);
    bool decoded = false;
    try {
        decoded = numi > 1 && IETIFFReadImage(&thumb, m, numi, temp, progress, false, nullptr, true, true, true, false);
    } catch (const EIEException&) {
        // A thumbnail the coders cannot decode is left out, as a damaged one is.
        decoded = false;
    }
    if (!decoded || aborting) thumb.FreeImage(true);
    if (!thumb.IsEmpty()) IEApplyOrientation(thumb, Params.TIFF_Orientation());
    return true;
}

bool IELoadEXIFFromTIFFStream(TIEStream& Stream, TIOParams& Params) {
    const IESize saved = Stream.Position();
    readTagsOnly(Stream, Params, Params.EnsureEXIF_Bitmap(), false);
    Stream.SetPosition(saved);
    return true;
}

}  // namespace ie
