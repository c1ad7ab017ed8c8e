// Loading: the dispatchers by file name, stream and memory, the per-format
// load cores around their codecs, the 12-byte stream header, the
// resolution defaults and the optional conversion to square pixels.
#include <algorithm>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/codecs/iecodecservices.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ioparams.h"
#include "image/proc/ieresample.h"
#include "image/tiff/ietiffread.h"

namespace ie {

namespace {

// Read access that lets others read too.
constexpr std::uint16_t ReadShared = fmOpenRead | fmShareDenyWrite;
constexpr std::int32_t TIFFViewSize = 8192;
constexpr std::int32_t JpegViewSize = 65536;
constexpr IESize StreamHeaderSize = 12;

struct TStreamHeader {
    std::string Id;  // the first five bytes up to the first zero
    std::int32_t Length = 0;
};

TStreamHeader ReadStreamHeader(TIEStream& s) {
    std::uint8_t b[StreamHeaderSize] = {};
    s.Read(b, StreamHeaderSize);
    TStreamHeader h;
    std::size_t n = 0;
    while (n < 5 && b[n] != 0) ++n;
    h.Id.assign(reinterpret_cast<const char*>(b), n);
    h.Length = static_cast<std::int32_t>(std::uint32_t{b[8]} | std::uint32_t{b[9]} << 8 |
                                         std::uint32_t{b[10]} << 16 | std::uint32_t{b[11]} << 24);
    return h;
}

// Runs a codec. A codec that fails, or raises, leaves no partial image
// behind: the buffer is emptied so that nothing half-decoded is taken for
// the page.
template <class F>
void RunCodec(TIEBitmap* bitmap, const bool& aborting, F&& codec) {
    try {
        codec();
    } catch (...) {
        if (bitmap) bitmap->FreeImage(true);
        throw;
    }
    if (aborting && bitmap) bitmap->FreeImage(true);
}

bool IsNotOffered(TIOFileTypeId id, bool byStream) {
    switch (id) {
        case ftGIF:
        case ftPCX:
        case ftICO:
        case ftCUR:
        case ftWMF:
        case ftEMF:
        case ftTGA:
        case ftPXM:
        case ftWBMP:
        case ftDCX:
        case ftRAW:
        case ftPSD:
        case ftIEV:
        case ftALL:
        case ftIEN:
        case ftDICOM: return true;
        case ftBMPRAW: return byStream;
        default: return false;
    }
}

bool IsWICId(TIOFileTypeId id) {
    return id == ftHDP || id == ftDDS || id == ftHEIF || id == ftWEBP || id == ftWICOther;
}

}  // namespace

// Runs the closing steps of a load (NotifyImageLoaded, DoFinishWork) on
// every path out of body, exceptions included, after body's streams are
// gone.
class TDirozIzIO::TLoadFrame {
public:
    template <class F>
    static auto Run(TDirozIzIO& io, F&& body) -> decltype(body()) {
        try {
            auto r = body();
            io.NotifyImageLoaded();
            io.DoFinishWork();
            return r;
        } catch (...) {
            io.NotifyImageLoaded();
            io.DoFinishWork();
            throw;
        }
    }
    // A load from a file of the caller's: the file is opened for shared
    // reading (Aborting set while it is) and handed to core.
    template <class F>
    static auto File(TDirozIzIO& io, const std::string& fileName, F&& core) {
        io.EnsureBitmap();
        io.fAborting = true;
        return Run(io, [&] {
            TIEWideFileStream file(fileName, ReadShared);
            return core(file);
        });
    }
    template <class F>
    static auto Stream(TDirozIzIO& io, F&& core) {
        io.EnsureBitmap();
        return Run(io, core);
    }
};

bool TDirozIzIO::StartCore(TProgressRec& progress) {
    fAborting = false;
    progress = MakeProgress();
    if (!MakeConsistentBitmap({})) return false;
    Params().ResetInfo();
    return true;
}

bool TDirozIzIO::FinishCore(const std::string& FileName, TIOFileTypeId Id) {
    if (fAutoAdjustDPI) AdjustToSquarePixels();
    Params().SetFileName(FileName);
    Params().SetFileType(Id);
    Update();
    ResetModified(false);
    return !fAborting;
}

void TDirozIzIO::ApplyResolutionDefaults() {
    TIOParams& p = Params();
    const auto& s = IEGlobalSettings();
    if (p.DpiX() < 2) p.SetDpiX(s.DefaultDPIX());
    if (p.DpiY() < 2) p.SetDpiY(s.DefaultDPIY());
}

void TDirozIzIO::FillAlphaFrom(std::unique_ptr<TIEBitmap>& mask) {
    if (!mask) return;
    if (!fAborting && mask->Width() == fIEBitmap->Width() && mask->Height() == fIEBitmap->Height())
        fIEBitmap->ReplaceAlphaChannel(std::move(mask));
    mask.reset();
}

// ---- dispatchers

bool TDirozIzIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
    fAborting = true;
    bool result = false;
    if (IEGetURLType(FileName) != 0) {
        // Files on the network are not loaded by this program.
        DoFinishWork();
        return false;
    }
    const TIOFileTypeId id =
        IEExtractFileExt(FileName, true) == ".avi" ? ftAVI : IEFileTypeFromFileName(FileName);
    if (id != 0) result = LoadFromFile(FileName, id);
    TIOFileTypeId detected = 0;
    if (bCheckUnknown && !result) {
        detected = IEDetectFileFormat(FileName, 0);
        if (detected != id) result = LoadFromFile(FileName, detected);
    }
    if (id == 0 && (!bCheckUnknown || detected == 0)) DoFinishWork();
    return result;
}

bool TDirozIzIO::LoadFromFile(const std::string& FileName, TIOFileTypeId FileFormat) {
    if (fIEBitmap == nullptr && fDirozIzView == nullptr) return false;
    const auto fail = [this] {
        fAborting = true;
        DoFinishWork();
        return false;
    };
    if (FileName.empty() || IEGetURLType(FileName) != 0) return fail();
    if (FileFormat == 0) {
        FileFormat = IEDetectFileFormat(FileName, 0);
        if (FileFormat == 0) return fail();
    }
    if (FileFormat != ftIEN) EnsureBitmap();
    // Video and media files are not read by this program.
    if (FileFormat == ftAVI) return fail();
    if (fWicFastLoading &&
        (FileFormat == ftPNG || (FileFormat == ftJPEG && Params().JPEG_Scale() == ioJPEG_FULLSIZE)))
        return LoadFromFileWIC(FileName, FileFormat);
    const TIEFileFormatInfo* entry = IEGetFileFormatInfo(FileFormat);
    if (entry == nullptr) return fail();
    if (entry->InternalFormat) {
        switch (FileFormat) {
            case ftTIFF: LoadFromFileTIFF(FileName); return !fAborting;
            case ftJPEG: return LoadFromFileJpeg(FileName);
            case ftBMP: return LoadFromFileBMP(FileName);
            case ftPNG: return LoadFromFilePNG(FileName);
            case ftJP2: return LoadFromFileJP2(FileName);
            case ftJ2K: return LoadFromFileJ2K(FileName);
            default: break;
        }
        if (IsWICId(FileFormat)) return LoadFromFileWIC(FileName, FileFormat);
        if (IsNotOffered(FileFormat, false)) return fail();
    }
    return LoadByReadFunction(FileName, FileFormat);
}

bool TDirozIzIO::LoadFromFileAuto(const std::string& FileName) {
    return LoadFromFile(FileName, IEDetectFileFormat(FileName, 2));
}

bool TDirozIzIO::LoadFromFileFormat(const std::string& FileName, TIOFileTypeId FileFormat) {
    fAborting = true;
    if (FileFormat == 0) return false;
    return LoadFromFile(FileName, FileFormat);
}

bool TDirozIzIO::LoadFromStream(TIEStream& Stream, TIOFileTypeId FileFormat) {
    if (FileFormat == 0) FileFormat = IEDetectStreamFormat(Stream);
    if (FileFormat != ftIEN) EnsureBitmap();
    if (fWicFastLoading &&
        (FileFormat == ftPNG || (FileFormat == ftJPEG && Params().JPEG_Scale() == ioJPEG_FULLSIZE)))
        return LoadFromStreamWIC(Stream, FileFormat);
    const TIEFileFormatInfo* entry = IEGetFileFormatInfo(FileFormat);
    if (entry == nullptr) {
        fAborting = true;
        return false;
    }
    if (!entry->InternalFormat) return LoadByReadFunction(Stream, FileFormat);
    switch (FileFormat) {
        case ftTIFF: LoadFromStreamTIFF(Stream); return !fAborting;
        case ftJPEG: return LoadFromStreamJpeg(Stream);
        case ftBMP: return LoadFromStreamBMP(Stream);
        case ftPNG: return LoadFromStreamPNG(Stream);
        case ftJP2: return LoadFromStreamJP2(Stream);
        case ftJ2K: return LoadFromStreamJ2K(Stream);
        default: break;
    }
    if (IsWICId(FileFormat)) return LoadFromStreamWIC(Stream, FileFormat);
    if (IsNotOffered(FileFormat, true)) {
        fAborting = true;
        DoFinishWork();
    }
    return false;
}

bool TDirozIzIO::LoadFromStreamFormat(TIEStream& Stream, TIOFileTypeId FileFormat) {
    return LoadFromStream(Stream, FileFormat);
}

void TDirozIzIO::LoadFromBuffer(const void* Buffer, IESize BufferSize, TIOFileTypeId Format) {
    if (Buffer != nullptr && BufferSize > 0) {
        TIEMemStream stream(Buffer, BufferSize);
        LoadFromStream(stream, Format);
    } else {
        fAborting = true;
    }
}

namespace {

// The reader of a format read by a registered reader of its own, after
// forgetting what the parameters said about the last file. A placeholder
// reader reads nothing: it counts as none rather than report an empty
// image as loaded.
TIEReadImageStream ForeignReader(TIOParams& p, TIOFileTypeId id) {
    p.ResetInfo();
    p.SetFileName("");
    p.SetFileType(0);
    const TIEFileFormatInfo* entry = IEGetFileFormatInfo(id);
    if (entry == nullptr || entry->ReadFunction == &IEPlaceholderRead) return nullptr;
    return entry->ReadFunction;
}

}  // namespace

bool TDirozIzIO::LoadByReadFunction(const std::string& FileName, TIOFileTypeId Id) {
    fAborting = true;
    const TIEReadImageStream read = ForeignReader(Params(), Id);
    if (read == nullptr) {
        DoFinishWork();
        return false;
    }
    TProgressRec progress = MakeProgress();
    return TLoadFrame::Run(*this, [&] {
        if (!MakeConsistentBitmap({})) return false;
        fAborting = true;
        TIEWideFileStream file(FileName, ReadShared);
        fAborting = false;
        Params().SetFileName(FileName);
        Params().SetFileType(Id);
        RunCodec(fIEBitmap, fAborting, [&] { read(file, fIEBitmap, Params(), progress, false); });
        if (fAutoAdjustDPI) AdjustToSquarePixels();
        Update();
        ResetModified(false);
        return !fAborting;
    });
}

bool TDirozIzIO::LoadByReadFunction(TIEStream& Stream, TIOFileTypeId Id) {
    const TIEReadImageStream read = ForeignReader(Params(), Id);
    if (read == nullptr) {
        fAborting = true;
        DoFinishWork();
        return false;
    }
    fAborting = false;
    TProgressRec progress = MakeProgress();
    return TLoadFrame::Run(*this, [&] {
        if (!MakeConsistentBitmap({})) return !fAborting;
        Params().SetFileType(Id);
        RunCodec(fIEBitmap, fAborting, [&] { read(Stream, fIEBitmap, Params(), progress, false); });
        if (fAutoAdjustDPI) AdjustToSquarePixels();
        const bool result = !fAborting;
        Update();
        ResetModified(false);
        return result;
    });
}

// ---- TIFF

std::int32_t TDirozIzIO::LoadTIFFCore(TIEStream& Stream, bool WithHeader, const std::string& FileName) {
    TIEBufferedReadStream view(Stream, TIFFViewSize, IEGlobalSettings().UseRelativeStreams());
    TProgressRec progress;
    if (!StartCore(progress)) return 0;
    IESize afterHeader = 0;
    std::int32_t dataLength = 0;
    if (WithHeader) {
        const TStreamHeader h = ReadStreamHeader(view);
        afterHeader = view.Position();
        if (h.Id != "TIFF") {
            fAborting = true;
            return 0;
        }
        dataLength = h.Length;
    }
    fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    std::unique_ptr<TIEBitmap> alpha;
    std::int32_t pages = 0;
    RunCodec(fIEBitmap, fAborting, [&] {
        IETIFFReadImage(fIEBitmap, view, pages, Params(), progress, false, &alpha, !WithHeader, false, false, false);
    });
    ApplyResolutionDefaults();
    FillAlphaFrom(alpha);
    if (WithHeader) view.Seek(afterHeader + dataLength, soBeginning);
    FinishCore(FileName, ftTIFF);
    return pages;
}

std::int32_t TDirozIzIO::LoadFromFileTIFF(const std::string& FileName) {
    const std::int32_t pages = TLoadFrame::File(
        *this, FileName, [&](TIEStream& file) { return LoadTIFFCore(file, false, FileName); });
    return fAborting ? -1 : pages;
}

std::int32_t TDirozIzIO::LoadFromStreamTIFF(TIEStream& Stream) {
    const std::int32_t pages =
        TLoadFrame::Stream(*this, [&] { return LoadTIFFCore(Stream, fStreamHeaders, std::string()); });
    return fAborting ? -1 : pages;
}

// ---- JPEG

bool TDirozIzIO::LoadJpegCore(TIEStream& Stream, bool HeaderCheck, const std::string& FileName) {
    TProgressRec progress;
    if (!StartCore(progress)) return !fAborting;
    bool header = false;
    IESize noted = 0;
    std::int32_t dataLength = 0;
    if (HeaderCheck) {
        noted = Stream.Position();
        const TStreamHeader h = ReadStreamHeader(Stream);
        if (h.Id == "JFIF") {
            header = true;
            dataLength = h.Length;
        } else {
            Stream.Seek(noted, soBeginning);
        }
    }
    fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    RunCodec(fIEBitmap, fAborting, [&] {
        IEReadJpegStream(Stream, nullptr, fIEBitmap, Params(), progress, false, false, -1,
                         Params().NativePixelFormat());
    });
    ApplyResolutionDefaults();
    if (header) Stream.Seek(noted + dataLength + StreamHeaderSize, soBeginning);
    return FinishCore(FileName, ftJPEG);
}

bool TDirozIzIO::LoadFromFileJpeg(const std::string& FileName) {
    return TLoadFrame::File(*this, FileName, [&](TIEStream& file) {
        TIEBufferedReadStream view(file, JpegViewSize, true);
        return LoadJpegCore(view, false, FileName);
    });
}

bool TDirozIzIO::LoadFromStreamJpeg(TIEStream& Stream) {
    return TLoadFrame::Stream(*this, [&] { return LoadJpegCore(Stream, true, std::string()); });
}

// ---- BMP

bool TDirozIzIO::LoadBMPCore(TIEStream& Stream, const std::string& FileName) {
    TProgressRec progress;
    if (!StartCore(progress)) return !fAborting;
    fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    std::unique_ptr<TIEBitmap> alpha;
    RunCodec(fIEBitmap, fAborting, [&] {
        IEReadBMPStream(Stream, fIEBitmap, 0, Params(), progress, false, alpha, !Params().BMP_HandleTransparency());
    });
    ApplyResolutionDefaults();
    FillAlphaFrom(alpha);
    return FinishCore(FileName, ftBMP);
}

bool TDirozIzIO::LoadFromFileBMP(const std::string& FileName) {
    return TLoadFrame::File(*this, FileName, [&](TIEStream& file) { return LoadBMPCore(file, FileName); });
}

bool TDirozIzIO::LoadFromStreamBMP(TIEStream& Stream) {
    return TLoadFrame::Stream(*this, [&] { return LoadBMPCore(Stream, std::string()); });
}

// ---- PNG

bool TDirozIzIO::LoadPNGCore(TIEStream& Stream, const std::string& FileName) {
    TProgressRec progress;
    if (!StartCore(progress)) return !fAborting;
    Params().SetPNG_Background(IEColorToRGB(Background()));
    fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    RunCodec(fIEBitmap, fAborting, [&] { IEReadPNGStream(Stream, fIEBitmap, Params(), progress, false); });
    ApplyResolutionDefaults();
    SetBackground(IERGBToColor(Params().PNG_Background()));
    return FinishCore(FileName, ftPNG);
}

bool TDirozIzIO::LoadFromFilePNG(const std::string& FileName) {
    return TLoadFrame::File(*this, FileName, [&](TIEStream& file) { return LoadPNGCore(file, FileName); });
}

bool TDirozIzIO::LoadFromStreamPNG(TIEStream& Stream) {
    return TLoadFrame::Stream(*this, [&] { return LoadPNGCore(Stream, std::string()); });
}

// ---- JPEG 2000

bool TDirozIzIO::LoadJ2000Core(TIEStream& Stream, const std::string& FileName, TIOFileTypeId Id) {
    EnsureBitmap();
    TProgressRec progress;
    if (!StartCore(progress)) return false;
    fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    RunCodec(fIEBitmap, fAborting, [&] { IEReadJ2000Stream(Stream, fIEBitmap, Params(), progress, false); });
    ApplyResolutionDefaults();
    if (fAutoAdjustDPI) AdjustToSquarePixels();
    Params().SetFileName(FileName);
    Params().SetFileType(Id);
    return !fAborting;
}

bool TDirozIzIO::LoadJ2000File(const std::string& FileName, TIOFileTypeId Id) {
    EnsureBitmap();
    return TLoadFrame::Run(*this, [&] {
        fAborting = true;
        TIEWideFileStream file(FileName, ReadShared);
        fAborting = false;
        const bool result = LoadJ2000Core(file, FileName, Id);
        Update();
        ResetModified(false);
        return result;
    });
}

bool TDirozIzIO::LoadJ2000Stream(TIEStream& Stream, TIOFileTypeId Id) {
    EnsureBitmap();
    return TLoadFrame::Run(*this, [&] {
        const bool result = LoadJ2000Core(Stream, std::string(), Id);
        Update();
        ResetModified(false);
        return result;
    });
}

bool TDirozIzIO::LoadFromFileJP2(const std::string& FileName) { return LoadJ2000File(FileName, ftJP2); }
bool TDirozIzIO::LoadFromStreamJP2(TIEStream& Stream) { return LoadJ2000Stream(Stream, ftJP2); }
bool TDirozIzIO::LoadFromFileJ2K(const std::string& FileName) { return LoadJ2000File(FileName, ftJ2K); }
bool TDirozIzIO::LoadFromStreamJ2K(TIEStream& Stream) { return LoadJ2000Stream(Stream, ftJ2K); }

// ---- imaging component

bool TDirozIzIO::LoadWICCore(TIEStream& Stream, TIOFileTypeId FileFormat, const std::string& FileName) {
    TProgressRec progress;
    if (!StartCore(progress)) return !fAborting;
    fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    if (FileFormat == 0) FileFormat = IEDetectStreamFormat(Stream);
    // The decoder replaces the image; starting empty makes a decoder that
    // produced nothing show as the empty result it is.
    fIEBitmap->FreeImage(true);
    RunCodec(fIEBitmap, fAborting,
             [&] { IEWICReadStream(Stream, FileFormat, fIEBitmap, Params(), progress, false); });
    if (fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) throw EIEException("WIC Loading Error");
    ApplyResolutionDefaults();
    if (fAutoAdjustDPI) AdjustToSquarePixels();
    Params().SetFileName(FileName);
    Update();
    ResetModified(false);
    return !fAborting;
}

bool TDirozIzIO::LoadFromFileWIC(const std::string& FileName, TIOFileTypeId FileFormat) {
    return TLoadFrame::File(*this, FileName,
                            [&](TIEStream& file) { return LoadWICCore(file, FileFormat, FileName); });
}

bool TDirozIzIO::LoadFromStreamWIC(TIEStream& Stream, TIOFileTypeId FileFormat) {
    return TLoadFrame::Stream(*this, [&] { return LoadWICCore(Stream, FileFormat, std::string()); });
}

// ---- square pixels

void TDirozIzIO::AdjustToSquarePixels() {
    if (!fAutoAdjustDPI || !MakeConsistentBitmap({})) return;
    TIOParams& p = Params();
    const std::int32_t dx = p.DpiX(), dy = p.DpiY();
    if (dx == dy || dx <= 0 || dy <= 0) return;
    if (fIEBitmap->Width() <= 0 || fIEBitmap->Height() <= 0 || p.Width() <= 0 || p.Height() <= 0) return;
    std::int32_t w = p.Width(), h = p.Height();
    if (p.Width() > p.Height()) {
        h = ieTrunc32(static_cast<double>(p.Height()) / dy * dx);
        p.SetDpiY(dx);
        p.SetHeight(h);
    } else {
        w = ieTrunc32(static_cast<double>(p.Width()) / dx * dy);
        p.SetDpiX(dy);
        p.SetWidth(w);
    }
    if (w < 1 || h < 1) return;
    std::unique_ptr<TIEBitmap> alpha;
    if (fIEBitmap->HasAlphaChannel()) alpha = fIEBitmap->DetachAlphaChannel(false);
    TIEBitmap resized;
    if (fFilteredAdjustDPI) {
        if (fIEBitmap->PixelFormat() != ie24RGB) fIEBitmap->SetPixelFormat(ie24RGB);
        if (!resized.Allocate(w, h, ie24RGB)) throw EIEException("Cannot allocate the resized image");
        IEResampleTwoPass(*fIEBitmap, resized, nullptr, IEGlobalSettings().DefaultResampleFilter(), {}, nullptr, nullptr);
    } else {
        if (!resized.Allocate(w, h, fIEBitmap->PixelFormat())) throw EIEException("Cannot allocate the resized image");
        IEStretchNearest(*fIEBitmap, resized);
    }
    fIEBitmap->AssignEx(&resized, false);
    if (alpha) {
        TIEBitmap* plane = fIEBitmap->AlphaChannel();
        if (plane) {
            plane->Allocate(w, h, ie8g);
            IEStretchNearest(*alpha, *plane);
        }
    }
}

}  // namespace ie
