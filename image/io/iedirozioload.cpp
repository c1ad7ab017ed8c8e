// Loading: one dispatch for file names, streams and memory, the frame every
// format's loader runs in, loads by a registered reader of a format's own,
// the resolution defaults and the optional conversion to square pixels.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ioparams.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

// Read access that lets others read too.
constexpr std::uint16_t ReadShared = fmOpenRead | fmShareDenyWrite;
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

// The reason given for a type nothing here reads.
std::string NotReadText(TIOFileTypeId id) {
    const TIEFileFormatInfo* entry = IEGetFileFormatInfo(id);
    return (entry ? entry->FullName : std::string("this file type")) + " files are not read by this program";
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
};

bool TDirozIzIO::StartCore(TProgressRec& progress) {
    fAborting = false;
    progress = MakeProgress();
    if (!MakeConsistentBitmap({})) return false;
    Params().ResetInfo();
    // The colour space a JPEG was read in is that JPEG's: kept for a PNG or
    // TIFF read next, it made a JPEG written from their colour page gray.
    // A JPEG read sets its own again.
    Params().SetJPEG_ColorSpace(ioJPEG_YCbCr);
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
    const std::int32_t x = p.DpiX(), y = p.DpiY();
    // The picture's size as the file states it (a reading of parameters
    // alone leaves the image empty).
    const std::int64_t w = p.Width() > 0 || !fIEBitmap ? p.Width() : fIEBitmap->Width();
    const std::int64_t h = p.Height() > 0 || !fIEBitmap ? p.Height() : fIEBitmap->Height();
    const bool noX = IEDpiGivesNoPage(x, w, s.DefaultDPIX()), noY = IEDpiGivesNoPage(y, h, s.DefaultDPIY());
    // None stated (below 2) is the usual case and goes untold. One stated
    // that no page can have is told, and gives way on both sides, so the
    // page keeps the picture's shape.
    const bool stated = (noX && x >= 2) || (noY && y >= 2);
    if (noX || stated) p.SetDpiX(s.DefaultDPIX());
    if (noY || stated) p.SetDpiY(s.DefaultDPIY());
    if (stated) fDpiFallback = IEDpiFallbackText(x, y, p.DpiX(), p.DpiY());
}

// ---- dispatch

bool TDirozIzIO::LoadFailed(const std::string& FileName, std::string Cause) {
    fAborting = true;
    TIEFailure failure;
    failure.Cause = std::move(Cause);
    NoteFailure(std::move(failure), FileName, -1);
    DoFinishWork();
    return false;
}

void TDirozIzIO::NoteFailure(TIEFailure Failure, const std::string& FileName, std::int32_t Page) {
    if (Failure.Empty()) Failure.Cause = "the image data cannot be used";
    if (Failure.FileName.empty()) Failure.FileName = FileName;
    if (Failure.Page < 0) Failure.Page = Page;
    fFailure = std::move(Failure);
}

namespace {

// The reason an exception gives; running out of memory says so plainly.
// zlib's own name for a result, where it has one.
const char* ZlibResultName(int code) {
    switch (code) {
        case -2: return " (stream error)";
        case -3: return " (data error)";
        case -4: return " (out of memory)";
        case -5: return " (the data ends before the stream does)";
        case -6: return " (version error)";
        default: return "";
    }
}

TIEFailure FailureOf(const std::exception& e) {
    TIEFailure f;
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        f.Cause = "not enough memory";
    } else if (const auto* z = dynamic_cast<const EIEZLibException*>(&e); z && z->Code() != 0) {
        f.Cause =
            "the Deflate data cannot be decoded: zlib result " + std::to_string(z->Code()) + ZlibResultName(z->Code());
    } else {
        f.Cause = e.what();
    }
    return f;
}

}  // namespace

bool TDirozIzIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
    fAborting = true;
    fFailure = {};
    fDamage.clear();
    fDpiFallback.clear();
    bool result = false;
    if (IEGetURLType(FileName) != 0) {
        // Files on the network are not loaded by this program.
        DoFinishWork();
        return false;
    }
    const TIOFileTypeId id = IEExtractFileExt(FileName, true) == ".avi" ? ftAVI : IEFileTypeFromFileName(FileName);
    if (id != 0) result = LoadFromFile(FileName, id);
    TIOFileTypeId detected = 0;
    if (bCheckUnknown && !result) {
        detected = IEDetectFileFormat(FileName, 0);
        const TIEFailure byExtension = fFailure;
        if (detected != id) result = LoadFromFile(FileName, detected);
        // When the content names no type, what the extension's reader
        // found wrong is the better reason.
        if (!result && detected == 0 && !byExtension.Empty()) fFailure = byExtension;
    }
    if (id == 0 && (!bCheckUnknown || detected == 0)) {
        NoteFailure({}, FileName, -1);
        fFailure.Cause = IEFileExists(FileName) ? "the file type is not recognised" : "the file does not exist";
        DoFinishWork();
    }
    return result;
}

bool TDirozIzIO::LoadFromFile(const std::string& FileName, TIOFileTypeId FileFormat) {
    if (fIEBitmap == nullptr && fDirozIzView == nullptr) return false;
    fFailure = {};
    if (FileName.empty()) return LoadFailed(FileName, "no file name");
    if (IEGetURLType(FileName) != 0) return LoadFailed(FileName, "files on the network are not loaded");
    if (FileFormat == 0) {
        FileFormat = IEDetectFileFormat(FileName, 0);
        if (FileFormat == 0)
            return LoadFailed(FileName,
                              IEFileExists(FileName) ? "the file type is not recognised" : "the file does not exist");
    }
    return LoadDispatch(FileName, nullptr, FileFormat);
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
    fFailure = {};
    if (FileFormat == 0) FileFormat = IEDetectStreamFormat(Stream);
    return LoadDispatch(std::string(), &Stream, FileFormat);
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

// Files and streams take the same route: the imaging component when fast
// loading asks for it, the format's record, else a registered reader of the
// format's own.
bool TDirozIzIO::LoadDispatch(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id) {
    const bool byStream = Stream != nullptr;
    if (Id != ftIEN) EnsureBitmap();
    // Video and media files are not read by this program.
    if (Id == ftAVI && !byStream) return LoadFailed(FileName, "video files are not loaded");
    if (fWicFastLoading && (Id == ftPNG || (Id == ftJPEG && Params().JPEG_Scale() == ioJPEG_FULLSIZE)))
        if (const TIEFormatRecord* wic = IEFormatRecord(ftWICOther); wic && wic->Load)
            return RunLoad(*wic, FileName, Stream, Id, nullptr);
    const TIEFileFormatInfo* entry = IEGetFileFormatInfo(Id);
    if (entry == nullptr) {
        if (byStream) {
            fAborting = true;
            NoteFailure({}, FileName, -1);
            fFailure.Cause = "the image type is not recognised";
            return false;
        }
        return LoadFailed(FileName, "the file type is not recognised");
    }
    if (entry->InternalFormat) {
        if (const TIEFormatRecord* r = IEFormatRecord(Id); r && r->Load)
            return RunLoad(*r, FileName, Stream, Id, nullptr);
        if (IsNotOffered(Id, byStream)) return LoadFailed(FileName, NotReadText(Id));
    }
    return LoadByReadFunction(FileName, Stream, Id);
}

// ---- the frame of a format's loader

bool TDirozIzIO::LoadFormat(TIOFileTypeId Id, const std::string& FileName, std::int32_t* Pages) {
    fFailure = {};
    const TIEFormatRecord* r = IEFormatRecord(Id);
    if (r == nullptr || r->Load == nullptr) return LoadFailed(FileName, NotReadText(Id));
    return RunLoad(*r, FileName, nullptr, Id, Pages);
}

bool TDirozIzIO::LoadFormat(TIOFileTypeId Id, TIEStream& Stream, std::int32_t* Pages) {
    fFailure = {};
    const TIEFormatRecord* r = IEFormatRecord(Id);
    if (r == nullptr || r->Load == nullptr) return LoadFailed(std::string(), NotReadText(Id));
    return RunLoad(*r, std::string(), &Stream, Id, Pages);
}

bool TDirozIzIO::RunLoad(const TIEFormatRecord& Record, const std::string& FileName, TIEStream* Stream,
                         TIOFileTypeId Id, std::int32_t* Pages) {
    EnsureBitmap();
    fFailure = {};
    fDamage.clear();
    fDpiFallback.clear();
    const std::string& name = Stream ? std::string() : FileName;
    std::int32_t page = -1;
    try {
        return TLoadFrame::Run(*this, [&] {
            TIEAbortOnUnwind failed(fAborting);
            std::optional<TIEWideFileStream> file;
            if (Stream == nullptr) file.emplace(FileName, ReadShared);
            TProgressRec progress;
            if (!StartCore(progress)) return !fAborting;
            fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
            TIEFormatLoad load{*this, Stream ? *Stream : *file, name, Stream == nullptr, Id, progress};
            RunCodec(Record.KeepsImageOnFailure ? nullptr : fIEBitmap, fAborting, [&] {
                // The page being read is named by the reason even when the
                // loader ends with an exception.
                struct TKeepPage {
                    std::int32_t& to;
                    const TIEFormatLoad& from;
                    ~TKeepPage() { to = from.Page; }
                } keep{page, load};
                Record.Load(load);
            });
            ApplyResolutionDefaults();
            if (Pages) *Pages = load.Pages;
            fDamage = std::move(progress.Damage);
            if (fAborting) NoteFailure(std::move(progress.Failure), name, page);
            return FinishCore(name, Id);
        });
    } catch (const std::exception& e) {
        NoteFailure(FailureOf(e), name, page);
        throw;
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

bool TDirozIzIO::LoadByReadFunction(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id) {
    const TIEReadImageStream read = ForeignReader(Params(), Id);
    if (read == nullptr) return LoadFailed(FileName, NotReadText(Id));
    fAborting = false;
    TProgressRec progress = MakeProgress();
    return TLoadFrame::Run(*this, [&] {
        TIEAbortOnUnwind failed(fAborting);
        if (!MakeConsistentBitmap({})) return !fAborting;
        std::optional<TIEWideFileStream> file;
        if (Stream == nullptr) {
            file.emplace(FileName, ReadShared);
            Params().SetFileName(FileName);
        }
        Params().SetFileType(Id);
        RunCodec(fIEBitmap, fAborting, [&] { read(Stream ? *Stream : *file, fIEBitmap, Params(), progress, false); });
        if (fAutoAdjustDPI) AdjustToSquarePixels();
        const bool result = !fAborting;
        if (fAborting) NoteFailure(std::move(progress.Failure), Stream ? std::string() : FileName, -1);
        Update();
        ResetModified(false);
        return result;
    });
}

// ---- loads of one format

bool TDirozIzIO::LoadFromFileJpeg(const std::string& FileName) { return LoadFormat(ftJPEG, FileName); }
bool TDirozIzIO::LoadFromStreamJpeg(TIEStream& Stream) { return LoadFormat(ftJPEG, Stream); }
bool TDirozIzIO::LoadFromFileBMP(const std::string& FileName) { return LoadFormat(ftBMP, FileName); }
bool TDirozIzIO::LoadFromStreamBMP(TIEStream& Stream) { return LoadFormat(ftBMP, Stream); }
bool TDirozIzIO::LoadFromFilePNG(const std::string& FileName) { return LoadFormat(ftPNG, FileName); }
bool TDirozIzIO::LoadFromStreamPNG(TIEStream& Stream) { return LoadFormat(ftPNG, Stream); }
bool TDirozIzIO::LoadFromFileJP2(const std::string& FileName) { return LoadFormat(ftJP2, FileName); }
bool TDirozIzIO::LoadFromStreamJP2(TIEStream& Stream) { return LoadFormat(ftJP2, Stream); }
bool TDirozIzIO::LoadFromFileJ2K(const std::string& FileName) { return LoadFormat(ftJ2K, FileName); }
bool TDirozIzIO::LoadFromStreamJ2K(TIEStream& Stream) { return LoadFormat(ftJ2K, Stream); }

// The imaging component decodes several types through one record.
bool TDirozIzIO::LoadFromFileWIC(const std::string& FileName, TIOFileTypeId FileFormat) {
    fFailure = {};
    const TIEFormatRecord* wic = IEFormatRecord(ftWICOther);
    if (wic == nullptr || wic->Load == nullptr) return LoadFailed(FileName, NotReadText(ftWICOther));
    return RunLoad(*wic, FileName, nullptr, FileFormat, nullptr);
}

bool TDirozIzIO::LoadFromStreamWIC(TIEStream& Stream, TIOFileTypeId FileFormat) {
    fFailure = {};
    const TIEFormatRecord* wic = IEFormatRecord(ftWICOther);
    if (wic == nullptr || wic->Load == nullptr) return LoadFailed(std::string(), NotReadText(ftWICOther));
    return RunLoad(*wic, std::string(), &Stream, FileFormat, nullptr);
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
        IEResampleTwoPass(*fIEBitmap, resized, nullptr, IEGlobalSettings().DefaultResampleFilter(), {}, nullptr,
                          nullptr);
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
