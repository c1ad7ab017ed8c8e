// Saving through the I/O object: one dispatch by file type for files and
// streams, the frame every format's saver runs in, and saves by a
// registered writer of a format's own.
#include <memory>
#include <optional>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

constexpr std::uint16_t CreateMode = fmCreate;
constexpr std::uint16_t ReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;

// Formats of the imaging pack that this program neither reads nor writes.
bool IsPackFormat(TIOFileTypeId id) {
    switch (id) {
        case ftPCX: case ftDCX: case ftGIF: case ftTGA: case ftPXM: case ftICO: case ftWBMP: case ftPS:
        case ftPDF: case ftPSD: case ftHDP: case ftDICOM: case ftIEN: case ftSVG: case ftALL: case ftIEV:
            return true;
        default: return false;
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

// ---- dispatch

void TDirozIzIO::SaveToFile(const std::string& FileName, TIOFileTypeId ImageFormat) {
    if (FileName.empty()) return;
    TIOFileTypeId id = SaveType(*this, ImageFormat > 0 ? ImageFormat : IEFileTypeFromExtensionList(FileName, false));
    if (id == ftWICOther) {
        // The type the imaging component writes is the one the extension
        // names among the types it does not take over.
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
        if (const TIEFormatRecord* wic = IEFormatRecord(ftWICOther); wic && wic->Save)
            RunSave(*wic, FileName, nullptr, chosen, ismCreate);
        else
            Refuse(FileName, chosen);
        return;
    }
    SaveDispatch(FileName, nullptr, ImageFormat > 0 ? ImageFormat : id, ImageFormat <= 0);
}

void TDirozIzIO::SaveToStream(TIEStream& Stream, TIOFileTypeId FileType) {
    SaveDispatch(std::string(), &Stream, SaveType(*this, FileType), false);
}

// The format's record when it has a saver, else a registered writer of the
// format's own; the imaging pack's formats are refused.
void TDirozIzIO::SaveDispatch(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id,
                              bool ByExtension) {
    if (const TIEFormatRecord* r = IEFormatRecord(Id); r && r->Save) {
        RunSave(*r, FileName, Stream, Id, ismCreate);
        return;
    }
    if (IsPackFormat(Id)) {
        Refuse(FileName, Id);
        return;
    }
    SaveByWriteFunction(Stream, FileName, Id, ByExtension);
}

// ---- the frame of a format's saver

void TDirozIzIO::Refuse(const std::string& FileName, TIOFileTypeId Id) {
    fAborting = true;
    const TIEFileFormatInfo* entry = IEGetFileFormatInfo(Id);
    TIEFailure failure;
    failure.Cause = (entry ? entry->FullName : std::string("this file type")) + " files are not written by this program";
    NoteFailure(std::move(failure), FileName, -1);
}

std::int32_t TDirozIzIO::SaveFormat(TIOFileTypeId Id, const std::string& FileName, TIEFormatSaveMode Mode) {
    const TIEFormatRecord* r = IEFormatRecord(Id);
    if (r == nullptr || r->Save == nullptr) {
        Refuse(FileName, Id);
        return 0;
    }
    return RunSave(*r, FileName, nullptr, Id, Mode);
}

std::int32_t TDirozIzIO::SaveFormat(TIOFileTypeId Id, TIEStream& Stream, TIEFormatSaveMode Mode) {
    const TIEFormatRecord* r = IEFormatRecord(Id);
    if (r == nullptr || r->Save == nullptr) {
        Refuse(std::string(), Id);
        return 0;
    }
    return RunSave(*r, std::string(), &Stream, Id, Mode);
}

std::int32_t TDirozIzIO::RunSave(const TIEFormatRecord& Record, const std::string& FileName, TIEStream* Stream,
                                 TIOFileTypeId Id, TIEFormatSaveMode Mode) {
    EnsureBitmap();
    TIEFinishWork finish(*this);
    fFailure = {};
    fLeftOut.clear();
    try {
        TIEAbortOnUnwind failed(fAborting);
        fAborting = false;
        TProgressRec progress = MakeProgress();
        if (!MakeConsistentBitmap({})) {
            fAborting = true;
            NoteFailure({}, FileName, -1);
            fFailure.Cause = "the image cannot be brought to a pixel format to save";
            return 0;
        }
        std::optional<TIEWideFileStream> file;
        if (Stream == nullptr) file.emplace(FileName, Mode == ismInsert ? ReadWriteExclusive : CreateMode);
        TIEFormatSave save{*this, Stream ? *Stream : *file, Stream == nullptr, Id, progress, Mode};
        Record.Save(save);
        fLeftOut = std::move(progress.LeftOut);
        if (fAborting) NoteFailure(std::move(progress.Failure), FileName, -1);
        if (Stream == nullptr && Mode == ismCreate) {
            Params().SetFileName(FileName);
            Params().SetFileType(Id);
        }
        return save.Pages;
    } catch (const std::exception& e) {
        TIEFailure failure;
        failure.Cause = e.what();
        NoteFailure(std::move(failure), FileName, -1);
        throw;
    }
}

// A format known only to the registry: its write function, on a converted
// buffer when the format takes neither 24-bit colour nor 1-bit pages.
void TDirozIzIO::SaveByWriteFunction(TIEStream* Stream, const std::string& FileName, TIOFileTypeId Id,
                                     bool ByExtension) {
    const TIEFileFormatInfo* entry =
        ByExtension ? IEGetFileFormatInfoByExtension(IEExtractFileExt(FileName, false)) : IEGetFileFormatInfo(Id);
    if (entry == nullptr || entry->WriteFunction == nullptr) {
        Refuse(FileName, Id);
        return;
    }
    fFailure = {};
    fAborting = false;
    TIEFinishWork finish(*this);
    TIEAbortOnUnwind failed(fAborting);
    TProgressRec progress = MakeProgress();
    if (!MakeConsistentBitmap({})) {
        fAborting = Stream == nullptr;
        return;
    }
    if (fIEBitmap->PixelFormat() != ie24RGB && fIEBitmap->PixelFormat() != ie1g) fIEBitmap->SetPixelFormat(ie24RGB);
    if (Stream != nullptr) {
        Params().SetFileType(entry->FileType);
        entry->WriteFunction(*Stream, fIEBitmap, Params(), progress);
        if (fAborting) NoteFailure(std::move(progress.Failure), FileName, -1);
        return;
    }
    TIEWideFileStream file(FileName, CreateMode);
    Params().SetFileName(FileName);
    Params().SetFileType(entry->FileType);
    entry->WriteFunction(file, fIEBitmap, Params(), progress);
    if (fAborting) NoteFailure(std::move(progress.Failure), FileName, -1);
    Params().SetFileName(FileName);
    Params().SetFileType(entry->FileType);
}

// ---- saves of one format

void TDirozIzIO::SaveToFileJpeg(const std::string& FileName) { SaveFormat(ftJPEG, FileName); }
void TDirozIzIO::SaveToStreamJpeg(TIEStream& Stream) { SaveFormat(ftJPEG, Stream); }
void TDirozIzIO::SaveToFileBMP(const std::string& FileName) { SaveFormat(ftBMP, FileName); }
void TDirozIzIO::SaveToStreamBMP(TIEStream& Stream) { SaveFormat(ftBMP, Stream); }
void TDirozIzIO::SaveToFilePNG(const std::string& FileName) { SaveFormat(ftPNG, FileName); }
void TDirozIzIO::SaveToStreamPNG(TIEStream& Stream) { SaveFormat(ftPNG, Stream); }
void TDirozIzIO::SaveToFileJP2(const std::string& FileName) { SaveFormat(ftJP2, FileName); }
void TDirozIzIO::SaveToStreamJP2(TIEStream& Stream) { SaveFormat(ftJP2, Stream); }
void TDirozIzIO::SaveToFileJ2K(const std::string& FileName) { SaveFormat(ftJ2K, FileName); }
void TDirozIzIO::SaveToStreamJ2K(TIEStream& Stream) { SaveFormat(ftJ2K, Stream); }

// The imaging component writes several types through one record.
void TDirozIzIO::SaveToFileWIC(const std::string& FileName, TIOFileTypeId FileFormat) {
    const TIEFormatRecord* wic = IEFormatRecord(ftWICOther);
    if (wic == nullptr || wic->Save == nullptr) {
        Refuse(FileName, FileFormat);
        return;
    }
    RunSave(*wic, FileName, nullptr, FileFormat, ismCreate);
}

void TDirozIzIO::SaveToStreamWIC(TIEStream& Stream, TIOFileTypeId FileFormat) {
    const TIEFormatRecord* wic = IEFormatRecord(ftWICOther);
    if (wic == nullptr || wic->Save == nullptr) {
        Refuse(std::string(), FileFormat);
        return;
    }
    RunSave(*wic, std::string(), &Stream, FileFormat, ismCreate);
}

}  // namespace ie
