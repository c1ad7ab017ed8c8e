// Saving through the I/O object: dispatch by file type, the TIFF savers
// (new file, inserted page, replaced page), the JPEG core with its metadata
// markers, and the BMP, PNG, JPEG 2000 and imaging-component savers.
#include <cstring>
#include <memory>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/codecs/iecodecwriters.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/iemarkers.h"
#include "image/io/ioparams.h"
#include "image/tiff/ietiffpages.h"
#include "image/tiff/ietiffwrite.h"

namespace ie {

namespace {

constexpr std::uint16_t CreateMode = fmCreate;
constexpr std::uint16_t ReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;
constexpr std::uint8_t APP13 = 237;
constexpr std::uint8_t APP1 = 225;

// Runs DoFinishWork on every path out of a saver, exceptions included.
class TFinishWork {
public:
    explicit TFinishWork(TDirozIzIO& io) : fIO(io) {}
    ~TFinishWork() {
        try {
            fIO.DoFinishWork();
        } catch (...) {
        }
    }
    TFinishWork(const TFinishWork&) = delete;
    TFinishWork& operator=(const TFinishWork&) = delete;

private:
    TDirozIzIO& fIO;
};

// Formats of the imaging pack that this program neither reads nor writes.
bool IsPackFormat(TIOFileTypeId id) {
    switch (id) {
        case ftPCX: case ftDCX: case ftGIF: case ftTGA: case ftPXM: case ftICO: case ftWBMP: case ftPS:
        case ftPDF: case ftPSD: case ftHDP: case ftDICOM: case ftIEN: case ftSVG: case ftALL: case ftIEV:
            return true;
        default: return false;
    }
}

// Writes the 12-byte frame of a stream image: the id, four zero bytes and
// the length of what follows.
void WriteStreamHeader(TIEStream& stream, IESize start, const char id[4]) {
    const IESize end = stream.Position();
    stream.Seek(start, soBeginning);
    std::uint8_t h[12] = {};
    std::memcpy(h, id, 4);
    const auto length = static_cast<std::uint32_t>(end - start - 12);
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    stream.WriteBuffer(h, 12);
    stream.Seek(end, soBeginning);
}

IESize ReserveStreamHeader(TIEStream& stream) {
    const IESize start = stream.Position();
    const std::uint8_t zeros[12] = {};
    stream.WriteBuffer(zeros, 12);
    return start;
}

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

// The type a save writes: the one asked for, else the parameters', else
// JPEG. Every type but those that need no image wants a buffer.
TIOFileTypeId SaveType(TDirozIzIO& io, TIOFileTypeId id) {
    if (id == 0) id = io.Params().FileType();
    if (id == 0) id = ftJPEG;
    if (id != ftPDF && id != ftIEN && id != ftSVG) io.EnsureBitmap();
    return id;
}

}  // namespace

// ---- dispatchers

void TDirozIzIO::SaveToFile(const std::string& FileName, TIOFileTypeId ImageFormat) {
    if (FileName.empty()) return;
    const TIOFileTypeId id =
        SaveType(*this, ImageFormat > 0 ? ImageFormat : IEFileTypeFromExtensionList(FileName, false));
    switch (id) {
        case ftJPEG: SaveToFileJpeg(FileName); return;
        case ftJP2: SaveToFileJP2(FileName); return;
        case ftJ2K: SaveToFileJ2K(FileName); return;
        case ftTIFF: SaveToFileTIFF(FileName); return;
        case ftPNG: SaveToFilePNG(FileName); return;
        case ftBMP: SaveToFileBMP(FileName); return;
        case ftDDS: SaveToFileWIC(FileName, ftDDS); return;
        case ftWICOther: {
            auto& settings = IEGlobalSettings();
            const std::string kept = settings.WICFileTypes();
            settings.SetWICFileTypes("-");
            TIOFileTypeId chosen = 0;
            try {
                chosen = IEFileTypeFromExtensionList(FileName, false);
            } catch (...) {
                settings.SetWICFileTypes(kept);
                throw;
            }
            settings.SetWICFileTypes(kept);
            SaveToFileWIC(FileName, chosen);
            return;
        }
        default: break;
    }
    if (IsPackFormat(id)) {
        fAborting = true;
        return;
    }
    SaveByWriteFunction(nullptr, FileName, ImageFormat > 0 ? ImageFormat : id, ImageFormat <= 0);
}

void TDirozIzIO::SaveToStream(TIEStream& Stream, TIOFileTypeId FileType) {
    const TIOFileTypeId id = SaveType(*this, FileType);
    switch (id) {
        case ftTIFF: SaveToStreamTIFF(Stream); return;
        case ftJPEG: SaveToStreamJpeg(Stream); return;
        case ftBMP: SaveToStreamBMP(Stream); return;
        case ftPNG: SaveToStreamPNG(Stream); return;
        case ftJP2: SaveToStreamJP2(Stream); return;
        case ftJ2K: SaveToStreamJ2K(Stream); return;
        case ftDDS:
        case ftWICOther: SaveToStreamWIC(Stream, id); return;
        default: break;
    }
    if (IsPackFormat(id)) {
        fAborting = true;
        return;
    }
    SaveByWriteFunction(&Stream, std::string(), id, false);
}

// A format known only to the registry: its write function, on a converted
// buffer when the format takes neither 24-bit colour nor 1-bit pages.
void TDirozIzIO::SaveByWriteFunction(TIEStream* Stream, const std::string& FileName, TIOFileTypeId Id,
                                     bool ByExtension) {
    const TIEFileFormatInfo* entry =
        ByExtension ? IEGetFileFormatInfoByExtension(IEExtractFileExt(FileName, false)) : IEGetFileFormatInfo(Id);
    if (entry == nullptr || entry->WriteFunction == nullptr) {
        fAborting = true;
        return;
    }
    fAborting = Stream == nullptr;
    TFinishWork finish(*this);
    TProgressRec progress = MakeProgress();
    if (!MakeConsistentBitmap({})) return;
    if (fIEBitmap->PixelFormat() != ie24RGB && fIEBitmap->PixelFormat() != ie1g) fIEBitmap->SetPixelFormat(ie24RGB);
    if (Stream != nullptr) {
        Params().SetFileType(entry->FileType);
        entry->WriteFunction(*Stream, fIEBitmap, Params(), progress);
        return;
    }
    TIEWideFileStream file(FileName, CreateMode);
    fAborting = false;
    Params().SetFileName(FileName);
    Params().SetFileType(entry->FileType);
    entry->WriteFunction(file, fIEBitmap, Params(), progress);
    Params().SetFileName(FileName);
    Params().SetFileType(entry->FileType);
}

// ---- TIFF

void TDirozIzIO::SaveToFileTIFF(const std::string& FileName) {
    EnsureBitmap();
    fAborting = true;
    TFinishWork finish(*this);
    TProgressRec progress = MakeProgress();
    if (!MakeConsistentBitmap({})) return;
    TIEWideFileStream file(FileName, CreateMode);
    fAborting = false;
    IETIFFWriteImage(file, false, fIEBitmap, Params(), progress);
    Params().SetFileName(FileName);
    Params().SetFileType(ftTIFF);
}

void TDirozIzIO::SaveToStreamTIFF(TIEStream& Stream) {
    EnsureBitmap();
    fAborting = false;
    TFinishWork finish(*this);
    TProgressRec progress = MakeProgress();
    if (!MakeConsistentBitmap({})) return;
    const IESize start = fStreamHeaders ? ReserveStreamHeader(Stream) : 0;
    IETIFFWriteImage(Stream, false, fIEBitmap, Params(), progress);
    if (fStreamHeaders) WriteStreamHeader(Stream, start, "TIFF");
}

std::int32_t TDirozIzIO::InsertTIFFCore(TIEStream& Stream) {
    TProgressRec progress = MakeProgress();
    fAborting = false;
    return IETIFFWriteImage(Stream, true, fIEBitmap, Params(), progress);
}

std::int32_t TDirozIzIO::InsertToFileTIFF(const std::string& FileName) {
    fAborting = true;
    TFinishWork finish(*this);
    if (!MakeConsistentBitmap({})) return 0;
    TIEWideFileStream file(FileName, ReadWriteExclusive);
    return InsertTIFFCore(file);
}

std::int32_t TDirozIzIO::InsertToStreamTIFF(TIEStream& Stream) {
    fAborting = true;
    TFinishWork finish(*this);
    if (!MakeConsistentBitmap({})) return 0;
    Stream.SetPosition(0);
    return InsertTIFFCore(Stream);
}

std::int32_t TDirozIzIO::ReplaceFileTIFF(const std::string& FileName) {
    IEDeleteTIFFFilePage(FileName, Params().TIFF_ImageIndex());
    return InsertToFileTIFF(FileName);
}

std::int32_t TDirozIzIO::ReplaceStreamTIFF(TIEStream& Stream) {
    const IESize pos = Stream.Position();
    IETIFFDeletePage(Stream, Params().TIFF_ImageIndex());
    Stream.SetPosition(pos);
    return InsertToStreamTIFF(Stream);
}

// ---- JPEG

void TDirozIzIO::PrepareJpegMarkers() {
    TIOParams& p = Params();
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

    for (int i = 0; i < markers.Count(); ++i) {
        if (markers.GetMarkerType(i) != APP1) continue;
        const auto data = markers.GetMarkerBytes(i);
        if (IEFindXMPPacket(data.data(), data.size()) != nullptr) {
            markers.DeleteMarker(i);
            break;
        }
    }
    if (!p.XMP_Info().empty()) {
        const std::vector<std::uint8_t> xmp = IEBuildXMPJpegMarker(p);
        if (!xmp.empty()) markers.AddMarker(APP1, xmp.data(), xmp.size());
    }
}

void TDirozIzIO::SaveJpegCore(TIEStream& Stream, bool WithHeader) {
    fAborting = false;
    TFinishWork finish(*this);
    if (!MakeConsistentBitmap({})) return;
    if (fIEBitmap->PixelFormat() != ie24RGB && fIEBitmap->PixelFormat() != ie1g) fIEBitmap->SetPixelFormat(ie24RGB);
    const IESize start = WithHeader ? ReserveStreamHeader(Stream) : 0;
    PrepareJpegMarkers();
    TProgressRec progress = MakeProgress();
    IEWriteJpegStream(Stream, *fIEBitmap, Params(), progress);
    if (WithHeader) WriteStreamHeader(Stream, start, "JFIF");
}

void TDirozIzIO::SaveToFileJpeg(const std::string& FileName) {
    EnsureBitmap();
    TIEWideFileStream file(FileName, CreateMode);
    SaveJpegCore(file, false);
    Params().SetFileName(FileName);
    Params().SetFileType(ftJPEG);
}

void TDirozIzIO::SaveToStreamJpeg(TIEStream& Stream) {
    EnsureBitmap();
    SaveJpegCore(Stream, fStreamHeaders);
}

bool TDirozIzIO::InjectJpegEXIF(const std::string& FileName) {
    fAborting = false;
    TFinishWork finish(*this);
    TProgressRec progress = MakeProgress();
    TIEMemoryStream input, output;
    {
        TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        IECopyStream(input, file, 0);
    }
    output.SetSize(input.Size());
    output.SetPosition(0);
    input.SetPosition(0);
    const bool ok = IEJpegInjectEXIF(input, output, Params(), progress);
    output.SetSize(output.Position());
    if (ok) {
        TIEWideFileStream file(FileName, CreateMode);
        file.WriteBuffer(output.Memory(), output.Size());
    }
    return ok;
}

bool TDirozIzIO::InjectJpegEXIFStream(TIEStream& InputStream, TIEStream& OutputStream) {
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, nullptr, false);
    return IEJpegInjectEXIF(InputStream, OutputStream, Params(), progress);
}

// ---- BMP, PNG, JPEG 2000, imaging component

void TDirozIzIO::SaveBMPCore(TIEStream& Stream) {
    fAborting = false;
    TFinishWork finish(*this);
    TProgressRec progress = MakeProgress();
    if (MakeConsistentBitmap({}))
        IEWriteBMPStream(Stream, *fIEBitmap, Params(), progress, Params().BMP_HandleTransparency());
}

void TDirozIzIO::SaveToFileBMP(const std::string& FileName) {
    EnsureBitmap();
    fAborting = true;
    TIEWideFileStream file(FileName, CreateMode);
    SaveBMPCore(file);
    Params().SetFileName(FileName);
    Params().SetFileType(ftBMP);
}

void TDirozIzIO::SaveToStreamBMP(TIEStream& Stream) {
    EnsureBitmap();
    SaveBMPCore(Stream);
}

void TDirozIzIO::SavePNGCore(TIEStream& Stream) {
    TProgressRec progress = MakeProgress();
    IEWritePNGStream(Stream, *fIEBitmap, Params(), progress, fIEBitmap->AlphaChannelOpt());
}

void TDirozIzIO::SaveToFilePNG(const std::string& FileName) {
    EnsureBitmap();
    fAborting = true;
    TFinishWork finish(*this);
    if (!MakeConsistentBitmap({})) return;
    TIEWideFileStream file(FileName, CreateMode);
    fAborting = false;
    SavePNGCore(file);
    Params().SetFileName(FileName);
    Params().SetFileType(ftPNG);
}

void TDirozIzIO::SaveToStreamPNG(TIEStream& Stream) {
    EnsureBitmap();
    fAborting = false;
    TFinishWork finish(*this);
    if (!MakeConsistentBitmap({})) return;
    SavePNGCore(Stream);
}

void TDirozIzIO::SaveJ2000Core(TIEStream& Stream, std::int32_t Codec) {
    EnsureBitmap();
    fAborting = false;
    TProgressRec progress = MakeProgress();
    TIEPixelFormatSet allowed;
    for (TIEPixelFormat f : {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}) allowed.include(f);
    if (!MakeConsistentBitmap({})) return;
    if (!fIEBitmap->CheckFormat(allowed, true)) return;
    IEWriteJ2000Stream(Stream, *fIEBitmap, Params(), progress, Codec);
}

void TDirozIzIO::SaveToStreamJP2(TIEStream& Stream) {
    EnsureBitmap();
    TFinishWork finish(*this);
    SaveJ2000Core(Stream, 0);
}

void TDirozIzIO::SaveToStreamJ2K(TIEStream& Stream) {
    EnsureBitmap();
    TFinishWork finish(*this);
    SaveJ2000Core(Stream, 1);
}

void TDirozIzIO::SaveToFileJ2000(const std::string& FileName, std::int32_t Codec, TIOFileTypeId FileType) {
    EnsureBitmap();
    fAborting = true;
    TFinishWork finish(*this);
    TIEWideFileStream file(FileName, CreateMode);
    fAborting = false;
    SaveJ2000Core(file, Codec);
    Params().SetFileName(FileName);
    Params().SetFileType(FileType);
}

void TDirozIzIO::SaveToFileJP2(const std::string& FileName) { SaveToFileJ2000(FileName, 0, ftJP2); }

void TDirozIzIO::SaveToFileJ2K(const std::string& FileName) { SaveToFileJ2000(FileName, 1, ftJ2K); }

void TDirozIzIO::SaveToFileWIC(const std::string& FileName, TIOFileTypeId FileFormat) {
    EnsureBitmap();
    fAborting = true;
    TFinishWork finish(*this);
    if (!MakeConsistentBitmap({})) return;
    TIEWideFileStream file(FileName, CreateMode);
    fAborting = false;
    TProgressRec progress = MakeProgress();
    IEWICWriteStream(file, *fIEBitmap, Params(), progress, FileFormat);
    Params().SetFileName(FileName);
    Params().SetFileType(FileFormat);
}

void TDirozIzIO::SaveToStreamWIC(TIEStream& Stream, TIOFileTypeId FileFormat) {
    EnsureBitmap();
    fAborting = false;
    TFinishWork finish(*this);
    if (!MakeConsistentBitmap({})) return;
    TProgressRec progress = MakeProgress();
    IEWICWriteStream(Stream, *fIEBitmap, Params(), progress, FileFormat);
}

}  // namespace ie
