// Parameters-only reading: the I/O object's parameters filled from a file
// or stream by the readers' parameter modes. No pixels are decoded, for
// files and streams alike.
#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/codecs/iecodecservices.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ioparams.h"
#include "image/tiff/ietiffread.h"

namespace ie {

namespace {
constexpr std::int32_t ViewSize = 8192;
}

bool TDirozIzIO::ParamsFromFile(const std::string& FileName, bool bUseExtension) {
    return ReadParamsCore(FileName, nullptr, bUseExtension ? IEFileTypeFromFileName(FileName) : 0);
}

bool TDirozIzIO::ParamsFromFile(const std::string& FileName, TIOFileTypeId Format) {
    return ReadParamsCore(FileName, nullptr, Format);
}

bool TDirozIzIO::ParamsFromFileFormat(const std::string& FileName, TIOFileTypeId Format) {
    return ReadParamsCore(FileName, nullptr, Format);
}

bool TDirozIzIO::ParamsFromStream(TIEStream& Stream, TIOFileTypeId Format) {
    return ReadParamsCore(std::string(), &Stream, Format);
}

bool TDirozIzIO::ParamsFromStreamFormat(TIEStream& Stream, TIOFileTypeId Format) {
    return ReadParamsCore(std::string(), &Stream, Format);
}

bool TDirozIzIO::ParamsFromBuffer(const void* Buffer, IESize BufferSize, TIOFileTypeId Format) {
    if (Buffer == nullptr || BufferSize <= 0) {
        fAborting = true;
        return false;
    }
    TIEMemStream stream(Buffer, BufferSize);
    return ParamsFromStream(stream, Format);
}

bool TDirozIzIO::ReadParamsCore(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Format) {
    bool result = true;
    if (Format == 0) {
        try {
            Format = Stream ? IEDetectStreamFormat(*Stream) : IEDetectFileFormat(FileName, 2);
        } catch (...) {
            Format = 0;
        }
    }
    TIOParams& p = Params();
    if (Format == 0) {
        p.SetFileType(0);
        DoFinishWork();
        return false;
    }
    p.SetFileType(Format);
    p.ResetInfo({});
    fAborting = true;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &fAborting, false);
    try {
        std::unique_ptr<TIEWideFileStream> file;
        if (Stream == nullptr) file = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
        TIEBufferedReadStream view(Stream ? *Stream : *file, ViewSize, IEGlobalSettings().UseRelativeStreams());
        fAborting = false;
        switch (p.FileType()) {
            case ftTIFF: {
                std::int32_t pages = 0;
                std::unique_ptr<TIEBitmap> alpha;
                IETIFFReadImage(fIEBitmap, view, pages, p, progress, true, &alpha, true, true, false, false);
                p.SetImageCount(pages);
                break;
            }
            case ftJPEG:
                IEReadJpegStream(view, nullptr, fIEBitmap, p, progress, true, false, -1, p.NativePixelFormat());
                break;
            case ftBMP: {
                std::unique_ptr<TIEBitmap> alpha;
                IEReadBMPStream(view, fIEBitmap, view.Size(), p, progress, true, alpha, true);
                break;
            }
            case ftPNG: IEReadPNGStream(view, fIEBitmap, p, progress, true); break;
            case ftJP2:
            case ftJ2K: IEReadJ2000Stream(view, fIEBitmap, p, progress, true); break;
            case ftHDP:
            case ftDDS:
            case ftHEIF:
            case ftWEBP:
            case ftWICOther:
                // Streams are read in parameter mode too: nothing here decodes pixels.
                IEWICReadStream(view, p.FileType(), fIEBitmap, p, progress, true);
                break;
            case ftGIF: case ftPCX: case ftICO: case ftCUR: case ftWMF: case ftEMF: case ftTGA: case ftPXM:
            case ftWBMP: case ftDCX: case ftRAW: case ftPSD: case ftIEN: case ftDICOM:
                result = false;
                break;
            default: {
                const TIEFileFormatInfo* entry = IEGetFileFormatInfo(p.FileType());
                if (entry == nullptr || entry->ReadFunction == nullptr)
                    result = false;
                else
                    entry->ReadFunction(view, fIEBitmap, p, progress, true);
                break;
            }
        }
    } catch (const std::exception& e) {
        if (IECodecLibMissingMessage() != e.what()) throw;
        p.SetFileType(0);
        result = false;
    }
    if (fAborting) {
        p.SetFileType(0);
        result = false;
    }
    if (Stream == nullptr) p.SetFileName(FileName);
    DoFinishWork();
    return result;
}

}  // namespace ie
