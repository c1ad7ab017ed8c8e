#include "image/formats/jpeg/iejpegformat.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/bridges/ieparamsread.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/formats/tiff/ietiffexifblock.h"
#include "image/formats/tiff/ietiffpages.h"
#include "image/io/ieannot.h"
#include "image/io/iedirozizio.h"
#include "image/io/ieexif.h"
#include "image/io/iefileformats.h"
#include "image/io/ieformatrecord.h"
#include "image/io/iemarkers.h"
#include "image/io/iexmpedit.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

constexpr std::int32_t JpegViewSize = 65536;
constexpr std::uint8_t APP13 = 237;
constexpr std::uint8_t APP1 = 225;

// Puts the resolution into the Photoshop resolution resource of an APP13
// marker, when the marker holds one with room for it.
void UpdatePhotoshopResolution(TIEMarkerList& markers, std::int32_t dpiX, std::int32_t dpiY) {
    const int idx = markers.IndexOf(APP13);
    if (idx < 0) return;
    const auto bytes = markers.GetMarkerBytes(idx);
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    static const std::uint8_t sig[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
    for (std::size_t at = 0; at + 6 <= data.size(); ++at) {
        if (std::memcmp(data.data() + at, sig, 6) != 0) continue;
        std::size_t p = at + 6;
        if (p + 2 > data.size()) return;
        p += 2 + ((static_cast<std::size_t>(data[p]) << 8) | data[p + 1]);
        if (p + 4 > data.size()) return;
        const std::uint32_t size = (std::uint32_t{data[p]} << 24) | (std::uint32_t{data[p + 1]} << 16) |
                                   (std::uint32_t{data[p + 2]} << 8) | data[p + 3];
        p += 4;
        if (size < 16 || p + 16 > data.size()) return;
        const auto put32 = [&data](std::size_t q, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) data[q + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        };
        const auto put16 = [&data](std::size_t q, std::uint16_t v) {
            data[q] = static_cast<std::uint8_t>(v >> 8);
            data[q + 1] = static_cast<std::uint8_t>(v);
        };
        put32(p, static_cast<std::uint32_t>(dpiX) << 16);
        put16(p + 4, 1);
        put16(p + 6, 1);
        put32(p + 8, static_cast<std::uint32_t>(dpiY) << 16);
        put16(p + 12, 1);
        put16(p + 14, 1);
        markers.SetMarker(idx, APP13, data.data(), data.size());
        return;
    }
}

// Deletes the first APP1 marker whose data the test accepts.
template <class Test>
void DeleteFirstAPP1(TIEMarkerList& markers, Test&& holds) {
    for (int i = 0; i < markers.Count(); ++i) {
        if (markers.GetMarkerType(i) == APP1 && holds(markers.GetMarkerBytes(i))) {
            markers.DeleteMarker(i);
            return;
        }
    }
}

// The most data one marker segment holds.
constexpr std::size_t kMostSegmentData = 65533;

// A text the EXIF block carries, by its name in messages.
struct TEXIFText {
    const char* name;
    std::string (*get)(const TIOParams&);
    void (*set)(TIOParams&, const std::string&);
};

// Adds a field to the texts when it is one; its getter and setter are
// generic lambdas, made into functions only for a text.
template <class Type>
struct TTextsOf {
    template <class Get, class Set>
    static void Add(std::vector<TEXIFText>&, const char*, Get, Set) {}
};
template <>
struct TTextsOf<std::string> {
    template <class Get, class Set>
    static void Add(std::vector<TEXIFText>& t, const char* name, Get get, Set set) {
        t.push_back({name, static_cast<std::string (*)(const TIOParams&)>(get),
                     static_cast<void (*)(TIOParams&, const std::string&)>(set)});
    }
};

const std::vector<TEXIFText>& EXIFTexts() {
    static const std::vector<TEXIFText> texts = [] {
        std::vector<TEXIFText> t;
        // Each named without its "EXIF_" or "TIFF_".
#define IE_EXIF_TEXT(Type, Name, Reset)                                    \
    TTextsOf<Type>::Add(                                                   \
        t, &#Name[5], [](const auto& p) { return std::string(p.Name()); }, \
        [](auto& p, const std::string& v) { p.Set##Name(v); });
        IE_EXIF_DIRECT_FIELDS(IE_EXIF_TEXT)
        IE_EXIF_TEXT(std::string, TIFF_ImageDescription, {})
        IE_EXIF_TEXT(std::string, TIFF_DocumentName, {})
        IE_EXIF_TEXT(std::string, TIFF_PageName, {})
#undef IE_EXIF_TEXT
        return t;
    }();
    return texts;
}

// The EXIF block of p as one segment holds it: a block larger than that
// leaves out its longest texts, longest first, each named, until it fits
// (the rest of the block and the pixels still go); p is left as it was.
std::vector<std::uint8_t> SegmentEXIF(TIOParams& p, std::vector<std::string>& leftOut) {
    std::vector<std::string> gone;
    std::vector<std::uint8_t> exif = IESaveEXIFToBuffer(p, true, &gone);
    std::vector<std::pair<const TEXIFText*, std::string>> cleared;
    while (exif.size() > kMostSegmentData) {
        const TEXIFText* longest = nullptr;
        std::size_t most = 0;
        for (const TEXIFText& t : EXIFTexts())
            if (const std::size_t n = t.get(p).size(); n > most) {
                most = n;
                longest = &t;
            }
        if (longest == nullptr) {
            leftOut.push_back("EXIF data left out of the JPEG: its " + std::to_string(exif.size()) +
                              " bytes pass a segment's " + std::to_string(kMostSegmentData));
            exif.clear();
            break;
        }
        leftOut.push_back(std::string("EXIF ") + longest->name + " of " + std::to_string(most) +
                          " bytes left out of the JPEG: a segment holds " + std::to_string(kMostSegmentData));
        cleared.emplace_back(longest, longest->get(p));
        longest->set(p, std::string());
        exif = IESaveEXIFToBuffer(p, true, &gone);
    }
    for (auto it = cleared.rbegin(); it != cleared.rend(); ++it) it->first->set(p, it->second);
    for (const std::string& g : gone) leftOut.push_back(g + " left out of the JPEG");
    return exif;
}

// The metadata blocks of the parameters become the markers the JPEG writer
// writes: each replaces the first marker of its kind.
void PrepareJpegMarkers(TIOParams& p, std::vector<std::string>& leftOut) {
    TIEMarkerList& markers = p.JPEG_MarkerList();
    UpdatePhotoshopResolution(markers, p.DpiX(), p.DpiY());

    std::vector<std::uint8_t> iptc;
    if (p.IPTC_Info().UserChanged() || (p.IPTC_Info().Count() > 0 && markers.Count() == 0))
        iptc = p.IPTC_Info().SaveToStandardBuffer(true);
    const int app13 = markers.IndexOf(APP13);
    if (!iptc.empty()) {
        if (app13 >= 0)
            markers.SetMarker(app13, APP13, iptc.data(), iptc.size());
        else
            markers.AddMarker(APP13, iptc.data(), iptc.size());
    } else if (app13 >= 0 && p.IPTC_Info().UserChanged()) {
        // Only records the user cleared are dropped; an untouched block also
        // carries the other Photoshop resources of the file.
        markers.DeleteMarker(app13);
    }

    if (p.EXIF_HasEXIFData()) {
        const std::vector<std::uint8_t> exif = SegmentEXIF(p, leftOut);
        DeleteFirstAPP1(markers, [](std::span<const std::uint8_t> d) { return IEIsEXIFBlock(d.data(), d.size()); });
        if (!exif.empty()) markers.AddMarker(APP1, exif.data(), exif.size());
    }

    // A PNG's texts have no place of their own here: they go into the XMP.
    IECarryPNGTextInXMP(p, "JPEG", leftOut);
    // The packet is written again whole from the parameters, with the
    // extended part of its own when one marker cannot hold it: the source's
    // pieces go.
    DeleteFirstAPP1(markers,
                    [](std::span<const std::uint8_t> d) { return IEFindXMPPacket(d.data(), d.size()) != nullptr; });
    for (int i = markers.Count() - 1; i >= 0; --i)
        if (markers.GetMarkerType(i) == APP1 && IEIsXMPExtensionMarker(markers.GetMarkerBytes(i)))
            markers.DeleteMarker(i);
    if (!p.XMP_Info().empty()) {
        std::vector<std::string> dropped;
        const std::vector<std::vector<std::uint8_t>> xmp = IEBuildXMPJpegMarkers(p.XMP_Info(), &dropped);
        for (const std::vector<std::uint8_t>& m : xmp) markers.AddMarker(APP1, m.data(), m.size());
        for (const std::string& d : dropped) leftOut.push_back(d + " left out of the JPEG");
        if (xmp.empty())
            leftOut.push_back("XMP packet left out of the JPEG: no split of its " +
                              std::to_string(p.XMP_Info().size()) + " bytes fits the JPEG's segments");
    }

    DeleteFirstAPP1(markers, [](std::span<const std::uint8_t> d) {
        bool vect = false;
        return TIERedodUrIzovo::BufferContainsRedodUrIzovo(d.data(), d.size(), vect);
    });
    if (!p.RedodUrIzovo().IsEmpty()) {
        const std::vector<std::uint8_t> objects = p.RedodUrIzovo().SaveToBuffer();
        markers.AddMarker(APP1, objects.data(), objects.size());
    }
}

// ---- JPEG

bool IsJpeg(TIEStream& s, TIOFileTypeId) { return IEJpegFindStart(s, true) >= 0; }

// A camera RAW file's maker header says it is no JPEG, whatever preview it
// carries.
TIOFileTypeId DetectJpeg(TIEStream& s, TIOFileTypeId id) {
    return !IETestRawMakerHeader(s) && IsJpeg(s, id) ? ftJPEG : 0;
}

// A stream may carry the 12-byte "JFIF" frame; the stream is then left
// after the framed length.
void ReadJpeg(TDirozIzIO& io, TIEStream& stream, bool headerCheck, TProgressRec& progress) {
    bool header = false;
    IESize noted = 0;
    std::int32_t dataLength = 0;
    if (headerCheck) {
        noted = stream.Position();
        const TIEStreamHeader h = IEReadStreamHeader(stream);
        if (h.Id == "JFIF") {
            header = true;
            dataLength = h.Length;
        } else {
            stream.Seek(noted, soBeginning);
        }
    }
    TIOParams& p = io.Params();
    IEReadJpegStream(stream, nullptr, io.IEBitmap(), p, progress, false, false, -1, p.NativePixelFormat());
    if (header) stream.Seek(noted + dataLength + IEStreamHeaderSize, soBeginning);
}

void LoadJpeg(TIEFormatLoad& load) {
    if (load.FromFile) {
        TIEBufferedReadStream view(load.Stream, JpegViewSize, true);
        ReadJpeg(load.IO, view, false, load.Progress);
    } else {
        ReadJpeg(load.IO, load.Stream, true, load.Progress);
    }
}

void SaveJpeg(TIEFormatSave& save) {
    TIEBitmap& bitmap = *save.IO.IEBitmap();
    if (bitmap.PixelFormat() != ie24RGB && bitmap.PixelFormat() != ie1g) bitmap.SetPixelFormat(ie24RGB);
    const bool withHeader = !save.ToFile && save.IO.StreamHeaders();
    const IESize start = withHeader ? IEReserveStreamHeader(save.Stream) : 0;
    // The EXIF block tells the size of the image in this file, which a
    // resize or a crop since the load has changed.
    if (save.IO.Params().EXIF_HasEXIFData()) {
        save.IO.Params().SetEXIF_ExifImageWidth(bitmap.Width());
        save.IO.Params().SetEXIF_ExifImageHeight(bitmap.Height());
    }
    PrepareJpegMarkers(save.IO.Params(), save.Progress.LeftOut);
    IEWriteJpegStream(save.Stream, bitmap, save.IO.Params(), save.Progress);
    if (withHeader) IEWriteStreamHeader(save.Stream, start, "JFIF");
}

bool JpegParams(TIEFormatParams& r) {
    return IEParamsOrMissingLibrary(r.Params, [&] {
        IEReadJpegStream(r.Stream, nullptr, r.Bitmap, r.Params, r.Progress, true, false, -1,
                         r.Params.NativePixelFormat());
    });
}

}  // namespace

void IEInstallJpegFormat() {
    // The bridge brings the codec plugin's loader with it.
    IEInstallJpegCodec();
    // Asked late: a search over the first 150 bytes would also find the
    // previews other formats carry near their start.
    IEInstallFormat({.FileType = ftJPEG,
                     .IsFormat = &IsJpeg,
                     .Detect = &DetectJpeg,
                     .DetectPriority = 1400,
                     .Load = &LoadJpeg,
                     .Save = &SaveJpeg,
                     .ReadParams = &JpegParams});
}

bool InjectJpegEXIF(TDirozIzIO& IO, const std::string& FileName) {
    IO.SetAborting(false);
    TIEFinishWork finish(IO);
    TProgressRec progress = IO.MakeProgress();
    TIEMemoryStream input, output;
    {
        TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        IECopyStream(input, file, 0);
    }
    output.SetSize(input.Size());
    output.SetPosition(0);
    input.SetPosition(0);
    const bool ok = IEJpegInjectEXIF(input, output, IO.Params(), progress);
    output.SetSize(output.Position());
    if (ok) IEReplaceFile(FileName, output.Memory(), output.Size());
    return ok;
}

bool InjectJpegEXIFStream(TDirozIzIO& IO, TIEStream& InputStream, TIEStream& OutputStream) {
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, nullptr, false);
    return IEJpegInjectEXIF(InputStream, OutputStream, IO.Params(), progress);
}

}  // namespace ie
