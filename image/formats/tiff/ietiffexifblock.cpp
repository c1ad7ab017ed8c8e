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

}  // namespace

std::vector<std::uint8_t> IESaveEXIFToBuffer(TIOParams& Params, bool WithPrefix, std::vector<std::string>* LeftOut) {
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, true);
    TIEMemoryStream m;
    IETIFFWriteImage(m, false, nullptr, Params, progress);
    if (LeftOut) *LeftOut = std::move(progress.LeftOut);
    TIEBitmap* thumb = Params.EXIF_Bitmap();
    if (thumb != nullptr && !thumb->IsEmpty()) {
        TIOParams t;
        // The thumbnail's directory gives the main image's resolution, not a
        // default a reader would take for the page's.
        if (Params.DpiX() > 0) t.SetDpiX(Params.DpiX());
        if (Params.DpiY() > 0) t.SetDpiY(Params.DpiY());
        t.SetImageIndex(1);
        t.SetTIFF_Compression(ioTIFF_OLDJPEG);
        m.SetPosition(0);
        IETIFFWriteImage(m, true, thumb, t, progress);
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
