// Parameters-only reading: the I/O object's parameters filled from a file
// or stream by the readers' parameter modes. No pixels are decoded, for
// files and streams alike.
#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {
// Reads a file's parameters through one core, ReadParamsCore, to which the public entries pass a
// file name or a stream plus a type, 0 asking for detection. The core settles the type, resets the
// parameter set, and lets the format's record or else its registered read function fill it. The
// format reports trouble through the progress record, which points at fAborting; the core turns
// that into a false result and a reason in fFailure. An exception is noted the same way and passed
// on.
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
    // Refused before a stream is built over the memory, so the parameters stay as they were.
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
        // Detection answers 0 for what it cannot read; it raises nothing.
        Format = Stream ? IEDetectStreamFormat(*Stream) : IEDetectFileFormat(FileName, 2);
    }
    TIOParams& p = Params();
    // Cleared before the type is judged, so that the Empty() test near the end sees only a reason
    // from this call.
    fFailure = {};
    if (Format == 0) {
        p.SetFileType(0);
        NoteFailure({}, FileName, -1);
        // Filled in after NoteFailure, which would otherwise replace it. A stream is tested first,
        // since its FileName is empty and says nothing about existence.
        fFailure.Cause = Stream != nullptr || IEFileExists(FileName) ? "the file type is not recognised"
                                                                     : "the file does not exist";
        DoFinishWork();
        return false;
    }
    p.SetFileType(Format);
    p.ResetInfo({});
    fAborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &fAborting, false);
    try {
        // Declared ahead of the file, so that a failed open also counts as an abort.
        TIEAbortOnUnwind failed(fAborting);
        std::unique_ptr<TIEWideFileStream> file;
        // Declared before the view, which reads through it and must be destroyed first. For a
        // caller's stream it stays null, and the format is handed a null file.
        if (Stream == nullptr) file = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
        TIEBufferedReadStream view(Stream ? *Stream : *file, ViewSize, IEGlobalSettings().UseRelativeStreams());
        if (const TIEFormatRecord* r = IEFormatRecord(p.FileType()); r && r->ReadParams) {
            TIEFormatParams read{view, fIEBitmap, p, progress, this, file.get()};
            result = r->ReadParams(read);
        } else {
            // A registered reader of the format's own, in its preview mode;
            // the markers of formats this program does not read say no.
            const TIEFileFormatInfo* entry = IEGetFileFormatInfo(p.FileType());
            if (entry == nullptr || entry->ReadFunction == nullptr || entry->ReadFunction == &IEPlaceholderRead)
                result = false;
            else
                entry->ReadFunction(view, fIEBitmap, p, progress, true);
        }
    } catch (const std::exception& e) {
        TIEFailure failure;
        failure.Cause = e.what();
        NoteFailure(std::move(failure), FileName, -1);
        throw;
    }
    if (fAborting) NoteFailure(std::move(progress.Failure), FileName, -1);
    // The flag overrules the reader's own answer: a read that returned true but aborted still ends
    // as false with type 0.
    if (fAborting) {
        p.SetFileType(0);
        result = false;
    }
    // Catches a refusal that came without a reason, such as a type whose entry holds only the
    // placeholder reader.
    if (!result && fFailure.Empty()) {
        NoteFailure({}, FileName, -1);
        fFailure.Cause = "the parameters of this file type cannot be read";
    }
    if (Stream == nullptr) p.SetFileName(FileName);
    DoFinishWork();
    return result;
}

}  // namespace ie
